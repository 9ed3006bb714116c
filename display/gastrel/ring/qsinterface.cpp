// The queue server's entry table for clients inside the driver.
#include "gastrel/ring/qs.h"

namespace {
ULONG uRegisterDriverClient(PDEV* ppdev, QSCLIENT** phclient) { return uQSRegisterClient(ppdev, phclient, FALSE); }
}  // namespace

ULONG uQSReserved() { return QS_OK; }

ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion) {
    if (!pInterface || pInterface->dwSize != sizeof(QSINTERFACE) || ulVersion != QS_INTERFACE_VERSION) return QSERR_BAD_PARAMETERS;
    pInterface->pfnAllocList = uQSAllocList;
    pInterface->pfnFreeList = uQSFreeList;
    pInterface->pfnReserved = uQSReserved;
    pInterface->pfnQueryCaps = uQSQueryCaps;
    pInterface->pfnRegisterClient = uRegisterDriverClient;
    pInterface->pfnRegisterHWND = uQSRegisterHWND;
    pInterface->pfnSubmitList = uQSSubmitList;
    pInterface->pfnSynchronize = uQSSynchronize;
    pInterface->pfnTimeStampElapsed = uQSTimeStampElapsed;
    pInterface->pfnUnregisterClient = uQSUnregisterClient;
    pInterface->pfnUnregisterHWND = uQSUnregisterHWND;
    pInterface->pfnTimeStampConsumed = uQSTimeStampConsumed;
    pInterface->pfnTimeStampRetired = uQSTimeStampRetired;
    pInterface->pfnDebug = uQSDebug;
    return QS_OK;
}
