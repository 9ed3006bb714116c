// What the queue server offers its clients, as the miniport and the device's flags say, and the
// synchronisation of both rings.
#include "gastrel/ring/qs.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

// Works out a device's capability flags, turns them into the record a client asks for, and waits
// for the command rings on request. The flags live in flQSCaps, which client registration and the
// time-stamp queries read too. A capability query refreshes them only while the queue server is
// stopped, so it does not change them under running clients.
#define IOCTL_KEL_QS_CAPS 0x232118

namespace {
BOOL bGoodDevice(PDEV* ppdev) { return ppdev && ppdev->ulSize == PDEV_SIZE; }
}  // namespace

VOID vQueryQSCaps(PDEV* ppdev) {
    ULONG ul = 0;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_QS_CAPS, nullptr, 0, &ul, sizeof ul)) ul = QSCAPS_UNAVAILABLE;
    ul |= QSCAPS_NO_LOCAL;  // no local DMA area is offered
    if (!bSecondaryPresent(ppdev)) ul |= QSCAPS_NO_SECONDARY;
    // With the local area always ruled out, a missing non-local buffer leaves no DMA area at all:
    // with a secondary present, a miniport answer of 0x2 becomes 0x3 and then 0x80000003.
    if ((ul & (QSCAPS_NO_LOCAL | QSCAPS_NO_NONLOCAL)) == (QSCAPS_NO_LOCAL | QSCAPS_NO_NONLOCAL)) ul |= QSCAPS_UNAVAILABLE;
    ppdev->flQSCaps = ul;
}

ULONG uQSQueryCaps(PDEV* ppdev, QSCAPS* pCaps) {
    if (!pCaps || pCaps->dwSize != sizeof(QSCAPS) || !bGoodDevice(ppdev)) {
        vDebugPrint(0x20, "uQSQueryCaps - failed bogus parameters");
        return QSERR_BAD_PARAMETERS;
    }
    *pCaps = {};
    if (!(ppdev->flQS & QS_RUNNING)) vQueryQSCaps(ppdev);
    FLONG q = ppdev->flQSCaps;
    // Without DMA the call still succeeds, but only the size and the device ids are filled in.
    if (ppdev->flStatus & STAT_DMA) {
        pCaps->cjDMABlock = ppdev->ulDmaBlockSize;
        pCaps->cjLocalMemory = ppdev->pHw->cjVideoMemory;
        ULONG c = ((ppdev->flStatus & STAT_AGP) ? 0x2 : 0x1) | 0x80 | 0x40000 | 0x80000;
        BOOL bList;
        if (ppdev->flDisable & DIS_DMA_MAPPING)
            bList = !(ppdev->flDisable2 & 0x1) && (ppdev->flDisable2 & 0x4);
        else
            bList = !(ppdev->flMiniportCaps2 & 0x10);
        if (bList) c |= 0x4;
        static const struct {
            FLONG flQSCaps;
            ULONG ulCap;
        } kClear[] = {{0x40, 0x100}, {0x100, 0x200}, {0x20, 0x400}, {0x1, 0x800}, {0x2, 0x1000}, {0x4, 0x2000}, {0x10, 0x4000}, {0x8, 0x8000}};
        // The flags say what is missing and the caps what is present, so each clear bit adds its
        // cap: q = 0x21 adds 0xF300, leaving out 0x400 and 0x800.
        for (const auto& k : kClear)
            if (!(q & k.flQSCaps)) c |= k.ulCap;
        if (ppdev->flAsicCaps2 & 0x1000) c |= 0x20000;
        pCaps->dwCaps = c;
        if (!(q & QSCAPS_NO_NONLOCAL)) pCaps->cjNonLocalDMA = ppdev->IndirectBuffer[0];
    }
    pCaps->dwSize = sizeof(QSCAPS);
    pCaps->ulDeviceId = ppdev->ulPciDeviceId;
    pCaps->ulRevisionId = ppdev->ulRevisionId;
    return QS_OK;
}

ULONG uQSSynchronize(PDEV* ppdev) {
    if (!bGoodDevice(ppdev)) {
        vDebugPrint(0x20, "uQSRegisterClient - bad physical device");
        return QSERR_BAD_PARAMETERS;
    }
    // A disabled or suspended device reports success without waiting on either ring.
    if (!(ppdev->flStatus & STAT_ENABLED) || (ppdev->flQS & QS_SUSPENDED)) return QS_OK;
    vPM4Synchronize(ppdev->pHw);
    if (bSecondaryPresent(ppdev)) vPM4Synchronize(ppdev->pHwSecondary);
    return QS_OK;
}
