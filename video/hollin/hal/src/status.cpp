// The status word's merge rule and the one routine through which errors enter the board.
#include "hollin/hal/src/internal.h"

ULONG HALMergeStatus(ULONG oldStatus, ULONG newStatus) {
    if (oldStatus == 0) {
        return newStatus;
    }
    if (HALIsWarning(oldStatus)) {
        return HALIsErrorHeld(newStatus) ? newStatus : oldStatus;
    }
    return oldStatus;
}

ULONG HALReportError(PHALBOARD pBoard, ULONG status) {
    hal::trace(pBoard, HAL_TRACE_ERROR, "Status Error : ", HAL_TRACE_ULONG, &status);
    pBoard->ulStatus = HALMergeStatus(pBoard->ulStatus, status);
    return pBoard->ulStatus;
}

const HALCORETBL HALCoreTbl = {
    HALMergeStatus, HALReportError, HALSaveVGARegisters, HALRestoreVGARegisters, HALReadPInS,
};
