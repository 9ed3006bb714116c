// The private control interface uMXDCECI: register access inside the controllers' windows, chip and
// processor identification, registry values copied through the driver's own buffers, rotation, mouse
// orientation, events, play-frames counting, the miniport's notification request and the queue
// server's client requests.
#include "cordix/core/escape.h"
#include "cordix/core/miniport.h"
#include "cordix/core/playframes.h"
#include "sharedcore/escapeci.h"

#include <cstring>

#define IOCTL_KEL_QUERY_WS_DATA 0x2321B4
// The board maker's PCI vendor identifier.
#define CORDIX_VENDOR_ID 0x7CD0u

namespace {

ULONG ulWord(const VOID* pv, ULONG i) { return ulEscWord(pv, i); }

ULONG ulPlayFrames(PDEV* ppdev, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    ULONG* pf = ppdev->aulPlayFrames;
    ULONG fl = ulWord(pvIn, 3);
    if (!(fl & 0x80000000)) {
        if (fl & PLAYFRAMES_ARM_TARGET) {
            pf[PF_FLAGS] |= fl;
        } else {
            if (fl & PLAYFRAMES_RECORD_TARGET) pf[PF_CAPTURE_TARGET] = pf[PF_CAPTURE_SOURCE] = 0;
            pf[PF_COUNTDOWN] = ulWord(pvIn, 1);
            pf[PF_FLAGS] = fl | PLAYFRAMES_START_PENDING;
        }
        pf[PF_ANSWER] = ulWord(pvIn, 2);
        return CI_OK;
    }
    if (!pvOut || cjOut != 64) return CI_BAD_OUTPUT;
    LONGLONG liStart = static_cast<LONGLONG>(ULONGLONG{pf[PF_START + 1]} << 32 | pf[PF_START]);
    LONGLONG liEnd = static_cast<LONGLONG>(ULONGLONG{pf[PF_END + 1]} << 32 | pf[PF_END]);
    LONGLONG liFrequency = 0;
    EngQueryPerformanceFrequency(&liFrequency);
    std::memset(pvOut, 0, 64);
    static_cast<ULONG*>(pvOut)[2] = liFrequency ? static_cast<ULONG>((liEnd - liStart) * 1000 / liFrequency) : 0;
    if (pf[PF_COUNTDOWN]) return pf[PF_COUNTDOWN];
    return (pf[PF_FLAGS] & PLAYFRAMES_CAPTURED) ? 0 : 1;
}

ULONG ulFrameDrawn(PDEV* ppdev) {
    ULONG* pf = ppdev->aulPlayFrames;
    if (!(pf[PF_FLAGS] & PLAYFRAMES_COUNT_DRAWN) || !pf[PF_COUNTDOWN]) return CI_OK;
    return --pf[PF_COUNTDOWN] == 0 ? pf[PF_ANSWER] : CI_OK;
}

// The queue-server rows: their results go out inverted, as the escapes' do.
ULONG ulQueueServerRow(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (ulCode == 0x400300) {
        if (!(ppdev->flStatus & STAT_PM4)) return QS_ESCAPE_RESULT(0x10);
        if (!pvIn || cjIn < 4) return 122;
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulWord(pvIn, 0), FALSE));
    }
    return QS_ESCAPE_RESULT(ulQSEscape(ppdev, eQSFunctionOf(ulCode), cjIn, pvIn, cjOut, pvOut));
}

BYTE* pjRegistersOf(HWCONTEXT* pHw) { return pHw && (pHw->dPM4Flags & PM4_REGISTERS) ? pHw->pjRegisters : nullptr; }

// The rows of this driver's own: identification, addresses, chipset, rotation block, play frames,
// workstation data, the queue server's rows and the unknown codes.
ULONG ulOwnRows(PVOID pv, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* ppdev = static_cast<PDEV*>(pv);
    switch (ulCode) {
    case 0x400103:
        return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) {
            vGetAsicId({(ppdev->ulVersionWord3 & 0xFFFF) | CORDIX_VENDOR_ID << 16, ppdev->ulChipFamily, ppdev->ulVersionWord4,
                        ppdev->pHw->cjVideoMemory, ppdev->ulVersionWord6, ppdev->ulVersionWord7},
                       pul);
            return CI_OK;
        });
    case 0x400104:
        if (!(ppdev->flCaps2 & CAPS2_NO_SECONDARY)) return CI_BAD_OUTPUT;
        return ulFixedOut(cjIn, cjOut, pvOut, 96, [ppdev](ULONG* pul) {
            vGetAccessRanges({ppdev->pHw->pjRegisters, ppdev->pHw->pjVideoMemory, ppdev->AddressSpace,
                              static_cast<ULONG>(ppdev->rclScreen.right), static_cast<ULONG>(ppdev->rclScreen.bottom),
                              ppdev->cjPixel, !(ppdev->flCaps & CAPS_NO_ROTATION), ppdev->rotation.ulRotation},
                             pul);
            return CI_OK;
        });
    case 0x400105:
        return ulFixedOut(cjIn, cjOut, pvOut, 88,
                          [ppdev](ULONG* pul) { return ulChipsetIdentification(ppdev->hDriver, (ppdev->flCaps & 0x800000) != 0, pul); });
    case 0x40010E:
        return ulFixedOut(cjIn, cjOut, pvOut, 64, [ppdev](ULONG* pul) {
            vGetRotation(static_cast<ULONG>(ppdev->pdsurfScreen ? ppdev->pdsurfScreen->cx : 0),
                         static_cast<ULONG>(ppdev->pdsurfScreen ? ppdev->pdsurfScreen->cy : 0), ppdev->cjPixel * 8,
                         ppdev->rotation.ulRotation, pul);
            return CI_OK;
        });
    case 0x400117:
        if (!pvIn || cjIn != 64) return CI_BAD_INPUT;
        return ulPlayFrames(ppdev, pvIn, cjOut, pvOut);
    case 0x400118: return ulFrameDrawn(ppdev);
    case 0x400119:
        if (!(ppdev->flMiniportCaps2 & 0x1000)) return CI_UNSUPPORTED;
        if (!pvIn || cjIn < 16 || !pvOut || cjOut != 256) return QSERR_BAD_ESCAPE;
        if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_QUERY_WS_DATA, pvIn, 16, pvOut, 256)) return CI_OK;
        vDebugPrint(0x10001, "uMXDCECI - MXDCECI_QUERYWSDATA failed");
        return 0xFFFFFFFF;
    default:
        if (ulCode >= 0x400300 && ulCode <= 0x40030E) return ulQueueServerRow(ppdev, ulCode, cjIn, pvIn, cjOut, pvOut);
        vDebugPrint(DA_CORE | DL_ESCAPE, "uMXDCECI - unknown code 0x%lX", ulCode);
        return CI_UNSUPPORTED;
    }
}

}  // namespace

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    HWCONTEXT* pHw2 = bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr;
    CIMAP map = {ppdev->hDriver, {pjRegistersOf(ppdev->pHw), pjRegistersOf(pHw2)}, ppdev->cOverlaySurfaces,
                 &ppdev->rotation.ulRotation, &ppdev->rotation.ulMouseOrientation};
    return ulCIDispatch(map, ulCode, cjIn, pvIn, cjOut, pvOut, ulOwnRows, ppdev);
}
