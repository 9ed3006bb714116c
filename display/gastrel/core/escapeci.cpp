// The private control interface uMXDCECI: register access inside the controllers' windows, chip and
// processor identification, registry values through the driver's own buffers, rotation, mouse
// orientation, events, the miniport's notification request and the queue server's client requests.
#include "gastrel/core/escape.h"
#include "sharedcore/escapeci.h"
#include "sharedcore/miniport.h"

#define IOCTL_KEL_QUERY_WS_DATA 0x2321B4

// The board maker's PCI vendor identifier.
#define GASTREL_VENDOR_ID 0x7D12u

namespace {

BYTE* pjMapped(HWCONTEXT* pHw) { return pHw && (pHw->flHw & HW_MAPPED) ? pHw->pjMMIO : nullptr; }

ULONG ulQueryWSData(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    vDebugPrint(0x4000020, "uMXDCECI - MXDCECI_QUERYWSDATA");
    if (!(ppdev->flAsicCaps2 & 0x1000)) return CI_UNSUPPORTED;
    if (!pvIn || cjIn < 16) return CI_BAD_INPUT;
    if (!pvOut || cjOut != 256) return QSERR_BAD_ESCAPE;
    if (dwForwardRequest(ppdev->hDriver, IOCTL_KEL_QUERY_WS_DATA, pvIn, 16, pvOut, 256) == NO_ERROR) return CI_OK;
    vDebugPrint(0x10001, "Unable to set desired state");
    return 0xFFFFFFFF;
}

// The queue-server rows: their results go out inverted, as the escapes' do.
ULONG ulQueueServerRow(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (ulCode == 0x400300) {
        if (!(ppdev->flStatus & STAT_DMA)) return QS_ESCAPE_RESULT(0x10);
        if (!pvIn || cjIn < 4) return 122;
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulEscWord(pvIn, 0), TRUE));
    }
    return QS_ESCAPE_RESULT(ulQSEscape(ppdev, eQSFunctionOf(ulCode), cjIn, pvIn, cjOut, pvOut));
}

// The rows of this driver's own: identification, addresses, chipset, rotation block, workstation
// data, the queue server's rows and the unknown codes.
ULONG ulOwnRows(PVOID pv, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* ppdev = static_cast<PDEV*>(pv);
    switch (ulCode) {
    case 0x400103:
        return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) {
            vGetAsicId({GASTREL_VENDOR_ID << 16 | (ppdev->ulPciDeviceId & 0xFFFF), ppdev->ulAsicFamily, ppdev->ulRevisionId,
                        ppdev->pHw->cjVideoMemory, ppdev->ulMemoryType, ppdev->ulMiniportInfo7},
                       pul);
            return CI_OK;
        });
    case 0x400104:
        if (bSecondaryPresent(ppdev)) return CI_BAD_OUTPUT;
        return ulFixedOut(cjIn, cjOut, pvOut, 96, [ppdev](ULONG* pul) {
            vGetAccessRanges({ppdev->pHw->pjMMIO, ppdev->pHw->pjVideoMemory, ppdev->PM4AddressSpace,
                              static_cast<ULONG>(ppdev->rclScreen.right), static_cast<ULONG>(ppdev->rclScreen.bottom),
                              ppdev->cjPelSize, bRotationOn(ppdev), ppdev->RotationInfo.ulRotation},
                             pul);
            return CI_OK;
        });
    case 0x400105:
        return ulFixedOut(cjIn, cjOut, pvOut, 88, [ppdev](ULONG* pul) {
            return ulChipsetIdentification(ppdev->hDriver, (ppdev->flDisable & DIS_CHIPSET_CAPS) != 0, pul);
        });
    case 0x40010E:
        return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) {
            DSURF* pdsurf = ppdev->pdsurfScreen;
            vGetRotation(static_cast<ULONG>(pdsurf ? pdsurf->cx : 0), static_cast<ULONG>(pdsurf ? pdsurf->cy : 0),
                         ppdev->cjPelSize * 8, ppdev->RotationInfo.ulRotation, pul);
            return ppdev->RotationInfo.ulRotation > 3 ? CI_BAD_ARGUMENT : CI_OK;
        });
    case 0x400119: return ulQueryWSData(ppdev, cjIn, pvIn, cjOut, pvOut);
    default:
        if (ulCode >= 0x400300 && ulCode <= 0x40030E) return ulQueueServerRow(ppdev, ulCode, cjIn, pvIn, cjOut, pvOut);
        vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - unknown code 0x%lX", ulCode);
        return CI_UNSUPPORTED;
    }
}

}  // namespace

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    HWCONTEXT* pHw2 = bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr;
    CIMAP map = {ppdev->hDriver, {pjMapped(ppdev->pHw), pjMapped(pHw2)}, ppdev->cOverlaySurfaces,
                 &ppdev->RotationInfo.ulRotation, &ppdev->RotationInfo.ulMouseOrientation};
    return ulCIDispatch(map, ulCode, cjIn, pvIn, cjOut, pvOut, ulOwnRows, ppdev);
}
