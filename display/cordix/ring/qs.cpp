// The queue server of a device: on with its first client (the DMA pool built, the controllers in
// indirect bus-master mode), off after its last; capabilities, synchronisation, the debug entry and
// the hand-over of clients and pool at a device reset.
#include "cordix/core/miniport.h"
#include "cordix/ring/dmapool.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qs.h"
#include "cordix/ring/qswindow.h"

#include <cstring>

#define IOCTL_KEL_GET_QS_CAPS 0x232118

namespace {

VOID vIdleBoth(PDEV* ppdev) {
    PM4_IDLE(ppdev->pHw);
    if (!(ppdev->dQSCaps & QSCAPS_NO_SECONDARY)) PM4_IDLE(ppdev->pHwSecondary);
}

// Both controllers back into the mode dQSState names (secondary first).
VOID vReassertControllers(PDEV* ppdev) {
    if (!(ppdev->dQSCaps & QSCAPS_NO_SECONDARY)) vAssertPM4(ppdev->pHwSecondary, TRUE);
    vAssertPM4(ppdev->pHw, TRUE);
}

VOID vFreePools(PDEV* ppdev) {
    for (DMAPOOL& pool : ppdev->aPools) vFreeDMAPool(&pool);
}

}  // namespace

VOID vRefreshQSCaps(PDEV* ppdev) {
    ULONG ul = 0;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_QS_CAPS, nullptr, 0, &ul, sizeof ul)) ul = QSCAPS_UNAVAILABLE;
    ul |= bSecondaryPresent(ppdev) ? QSCAPS_NO_LOCAL : QSCAPS_NO_SECONDARY;
    if ((ul & QSCAPS_NO_LOCAL) && (ul & QSCAPS_NO_NONLOCAL)) ul |= QSCAPS_UNAVAILABLE;
    ppdev->dQSCaps = ul;
}

BOOL bEnableQS(PDEV* ppdev) {
    vRefreshQSCaps(ppdev);
    if (ppdev->dQSCaps & QSCAPS_UNAVAILABLE) return FALSE;
    if (ppdev->dTotalDMABlocks == 0) {
        if (!AllocatePM4Indirect(ppdev)) return FALSE;
        DMAPOOL* pPool = &ppdev->aPools[0];
        ULONG* ib = ppdev->IndirectBuffer;
        if (!bAllocateDMAPool(pPool, ib[0], ib[2], reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ib[1])), 0)) {
            FreePM4Indirect(ppdev);
            return FALSE;
        }
        pPool->dFlags |= DMAPOOL_NONLOCAL;
    }
    ppdev->dQSState |= QSSTATE_ENABLED;
    vAssertPM4(ppdev->pHw, TRUE);
    if (!(ppdev->dQSCaps & QSCAPS_NO_SECONDARY)) vAssertPM4(ppdev->pHwSecondary, TRUE);
    return TRUE;
}

VOID vDisableQS(PDEV* ppdev) {
    if (!bQSEnabled(ppdev)) return;
    for (QSCLIENT* pClient : ppdev->apQSClients)
        if (pClient && pClient->hProcessObj && EngDeleteDriverObj(pClient->hProcessObj, FALSE, FALSE))
            pClient->hProcessObj = nullptr;
    vFreePools(ppdev);
    // Their runs went with the pool.
    for (QSCLIENT* pClient : ppdev->apQSClients)
        if (pClient) pClient->cBlocksHeld = 0;
    ppdev->dQSState &= ~(QSSTATE_ENABLED | QSSTATE_HW_OFF);
    if (ppdev->pHw->dPM4Flags & PM4_ACTIVE) vReassertControllers(ppdev);
    FreePM4Indirect(ppdev);
    CDX_ASSERT(ppdev->dTotalDMABlocks == 0, "vDisableQS - dTotalDMABlocks != 0, some blocks remaining?");
}

ULONG uQSSynchronize(PDEV* ppdev) {
    if (!bQSDeviceValid(ppdev)) return QSERR_BAD_PARAMETERS;
    if (bQSEnabled(ppdev) && !(ppdev->dQSState & QSSTATE_HW_OFF)) vIdleBoth(ppdev);
    return QS_OK;
}

ULONG uQSQueryCaps(PDEV* ppdev, QSCAPS* pCaps) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSQueryCaps - ENTRY");
    if (!pCaps || pCaps->dwSize != sizeof(QSCAPS) || !bQSDeviceValid(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSQueryCaps - failed bogus parameters");
        return QSERR_BAD_PARAMETERS;
    }
    std::memset(pCaps, 0, sizeof *pCaps);
    pCaps->dwSize = sizeof(QSCAPS);
    if (!bQSEnabled(ppdev)) vRefreshQSCaps(ppdev);
    ULONG c = ppdev->dQSCaps;
    if (ppdev->flStatus & STAT_PM4) {
        ULONG fl = 0x80 | 0xC0000;
        pCaps->cjBlock = ppdev->dDMABlockSize;
        pCaps->cjLocalPool = ppdev->pHw->cjVideoMemory;
        if (!(c & QSCAPS_NO_TAIL_RETURN)) fl |= 0x100;
        if (!(c & QSCAPS_NO_DEBUG)) fl |= 0x8000;
        if (!(c & QSCAPS_NO_NONLOCAL)) {
            fl |= 0x1000;
            pCaps->cjNonLocalPool = ppdev->IndirectBuffer[0];
        }
        if (!(c & QSCAPS_NO_LOCAL)) fl |= 0x800;
        if (!(c & QSCAPS_NO_TIMESTAMPS)) fl |= 0x4000;
        if (!(c & QSCAPS_NO_PREAMBLE_SKIP)) fl |= 0x2000;
        if (!(c & QSCAPS_NO_FLIPS)) fl |= 0x200;
        BOOL bPci = (ppdev->flCaps & CAPS_PCI_BOARD) != 0;
        if ((bPci && (ppdev->flCaps2 & 0x4) && !(ppdev->flCaps2 & 0x1)) || (!bPci && !(ppdev->flOptions2 & 0x10)))
            fl |= 0x4;
        fl |= (ppdev->flStatus & STAT_AGP_HEAP) ? 0x2 : 0x1;
        if (!(c & QSCAPS_NO_SECONDARY)) fl |= 0x400;
        if (gulProcessorFeatures & 0x1000) fl |= 0x20000;
        pCaps->flCaps = fl;
    }
    pCaps->ulDeviceId = ppdev->ulVersionWord3;
    pCaps->ulRevisionId = ppdev->ulVersionWord4;
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSQueryCaps - EXIT (return 0x%lX)", ULONG{QS_OK});
    return QS_OK;
}

ULONG uQSDebug(QSDEBUG* pDebug) {
    if (!pDebug || pDebug->dwSize != sizeof(QSDEBUG)) return QSERR_BAD_PARAMETERS;
    QSCLIENT* pClient = pqscFromHandle(pDebug->hclient);
    if (!pClient) return QSERR_BAD_PARAMETERS;
    PDEV* ppdev = pClient->ppdev;
    if (!ppdev) return QSERR_BAD_CLIENT;
    if (ppdev->dQSCaps & QSCAPS_NO_DEBUG) return QSERR_UNSUPPORTED;
    if (pDebug->flags & 0x2) ppdev->dQSState &= ~QSSTATE_HW_OFF;
    if (pDebug->flags & 0x1) ppdev->dQSState |= QSSTATE_HW_OFF;
    if (pDebug->flags & 0x20) ppdev->dQSState &= ~QSSTATE_SYNCHRONOUS;
    if (pDebug->flags & 0x10) ppdev->dQSState |= QSSTATE_SYNCHRONOUS;
    if (pDebug->flags & 0x400) {
        if (!(pClient->flags & QSC_TIMING)) {
            pClient->flags |= QSC_TIMING;
            pClient->liElapsed = 0;
        }
    } else if ((pDebug->flags & 0x800) && (pClient->flags & QSC_TIMING)) {
        pClient->flags &= ~QSC_TIMING;
        pDebug->ulElapsedLow = static_cast<ULONG>(pClient->liElapsed);
        pDebug->ulElapsedHigh = static_cast<ULONG>(pClient->liElapsed >> 32);
    }
    return QS_OK;
}

VOID vResetQS(PDEV* ppdevOld, PDEV* ppdevNew) {
    vMoveQSWindows(ppdevOld, ppdevNew);
    if (!(ppdevNew->flStatus & STAT_PM4) || !bQSEnabled(ppdevOld)) return;
    if (bQSEnabled(ppdevNew) && ppdevNew->dTotalDMABlocks) {
        for (QSCLIENT* pClient : ppdevNew->apQSClients) {
            if (!pClient) continue;
            CDX_ASSERT(!(pClient->flags & QSC_PROCESS), "vResetQS - How did a ring3 client get in here already?");
            vFreeClientDMABlocks(ppdevNew, pClient);
        }
        vFreePools(ppdevNew);
        FreePM4Indirect(ppdevNew);
    }
    ppdevNew->dQSCaps = ppdevOld->dQSCaps;
    if (!AllocatePM4Indirect(ppdevNew)) return;
    for (QSCLIENT*& pClient : ppdevOld->apQSClients) {
        if (!pClient) continue;
        if (!(pClient->flags & QSC_PROCESS)) {
            vFreeClientDMABlocks(ppdevOld, pClient);
            continue;
        }
        LONG iSlot = 0;
        while (iSlot < QS_MAX_CLIENTS && ppdevNew->apQSClients[iSlot]) ++iSlot;
        if (iSlot == QS_MAX_CLIENTS) {
            CDX_ASSERT(FALSE, "vResetQS - too many clients to copy!");
            continue;
        }
        pClient->ppdev = ppdevNew;
        pClient->iSlot = iSlot;
        ppdevNew->apQSClients[iSlot] = pClient;
        ++ppdevNew->cQSClients;
        --ppdevOld->cQSClients;
        pClient = nullptr;
    }
    if (ppdevNew->cQSClients) {
        for (ULONG i = 0; i < DMA_POOLS; ++i) {
            DMAPOOL& pool = ppdevNew->aPools[i];
            pool = ppdevOld->aPools[i];
            std::memset(&ppdevOld->aPools[i], 0, sizeof(DMAPOOL));
            ppdevOld->aPools[i].ppdev = ppdevOld;
            pool.ppdev = ppdevNew;
            if (!(pool.dFlags & DMAPOOL_ALLOCATED)) continue;
            CDX_ASSERT(pool.pDMABlocks, "vResetQS - DMA pool is allocate but has no blocks!");
            if (pool.pDMABlocks)
                for (ULONG b = 0; b < pool.dBlockCount + 3; ++b) pool.pDMABlocks[b].pPool = &pool;
        }
        ppdevNew->dTotalDMABlocks = ppdevOld->dTotalDMABlocks;
        ppdevOld->dTotalDMABlocks = 0;
        ppdevNew->dQSState |= QSSTATE_ENABLED;
        vReassertControllers(ppdevNew);
    }
}
