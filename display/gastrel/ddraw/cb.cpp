// DirectDraw's command buffers: borrowed from the queue server's DMA pool while DirectDraw is its
// client, handed back as submitted lists; otherwise DirectDraw writes into the primary ring. Also the
// registration itself and the command-ring services of the Direct3D library.
#include <algorithm>

#include "gastrel/ddraw/ddraw.h"
#include "gastrel/ring/pm4.h"

namespace {

// A null pHw gives a null device, so callers can test one result for both cases.
PDEV* ppdevOfHw(HWCONTEXT* pHw) { return pHw ? pHw->ppdev : nullptr; }

// One allocation request; 0 or a queue-server status.
ULONG ulAlloc(PDEV* ppdev, ULONG fl, ULONG cj, QSALLOCLIST* pList) {
    *pList = {};
    // The list is cleared and filled in afresh on each call, so AllocCB can reuse one structure
    // for its retries.
    pList->dwSize = sizeof *pList;
    pList->dwFlags = fl;
    pList->hclient = ulAddress(ppdev->hQSClient);
    pList->dwBytes = cj;
    return ppdev->qsiDd.pfnAllocList(pList);
}

// Gives back a list that was not submitted. Failure is only logged, as the callers have nothing to
// undo.
VOID vFree(PDEV* ppdev, ULONG hList) {
    QSFREELIST fr{};
    fr.dwSize = sizeof fr;
    fr.hclient = ulAddress(ppdev->hQSClient);
    fr.hInList = hList;
    if (ppdev->qsiDd.pfnFreeList(&fr)) vDebugPrint(DL_FAIL, "FlushCB - Failed to Free list");
}

VOID vClearCB(PDEV* ppdev) {
    // A null write pointer is what AllocCB, SubmitCB and FlushCB take as having no buffer.
    ppdev->pulCBWrite = nullptr;
    ppdev->cdwCBTotal = 0;
    ppdev->cdwCBFree = 0;
}

}  // namespace

// Fetches the server's functions, registers the client, then reads its limits, each step needing
// the one before. STAT_DD_QS is set last, so a failure leaves DirectDraw writing into the primary
// ring. A repeated call returns at once.
BOOL bDdEnableQS(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_DD_QS) return TRUE;
    ppdev->qsiDd = {};
    ppdev->qsiDd.dwSize = sizeof(QSINTERFACE);
    if (uQSGetInterface(&ppdev->qsiDd, QS_INTERFACE_VERSION)) {
        vDebugPrint(0x20, "Failed to initialize queue server fcn ptrs");
        return FALSE;
    }
    if (ppdev->qsiDd.pfnRegisterClient(ppdev, &ppdev->hQSClient)) {
        vDebugPrint(0x10, "bDdEnableQS - Failed to register client!");
        return FALSE;
    }
    ppdev->qsCapsDd = {};
    ppdev->qsCapsDd.dwSize = sizeof(QSCAPS);
    if (uQSQueryCaps(ppdev, &ppdev->qsCapsDd) || !ppdev->qsCapsDd.dwCaps || !ppdev->qsCapsDd.cjDMABlock) {
        // A client that cannot be used is not kept registered.
        vDebugPrint(0x20, "Failed to query caps of queue server");
        ppdev->qsiDd.pfnUnregisterClient(ppdev->hQSClient);
        ppdev->hQSClient = nullptr;
        return FALSE;
    }
    ppdev->cjCBDefault = ppdev->qsCapsDd.cjDMABlock;
    // SubmitCB flushes once the free space is down to this limit, so a limit above the block size
    // is pulled to 1024 below it: with a block of 65536, a limit of 100000 becomes 64512.
    if (static_cast<LONG>(ppdev->ulCmdBufferLimit) > static_cast<LONG>(ppdev->cjCBDefault))
        ppdev->ulCmdBufferLimit = ppdev->cjCBDefault - 1024;
    ppdev->flStatus |= STAT_DD_QS;
    return TRUE;
}

VOID vDdDisableQS(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_DD_QS) {
        if (ppdev->qsiDd.pfnUnregisterClient(ppdev->hQSClient)) vDebugPrint(DL_FAIL, "vDdDisableQS - failed to unregister client");
        ppdev->hQSClient = nullptr;
    }
    // From here on pulDdReserve and vDdSubmit go to the primary ring.
    ppdev->flStatus &= ~STAT_DD_QS;
}

// Returns room for cdw dwords, or null. The write position moves only in SubmitCB, so a second
// call before that hands out the same memory.
ULONG* AllocCB(HWCONTEXT* pHw, ULONG cdw) {
    PDEV* ppdev = ppdevOfHw(pHw);
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "AllocCB - Null pHw Pointer eh!");
        return nullptr;
    }
    if (ppdev->pulCBWrite && static_cast<LONG>(cdw) <= ppdev->cdwCBFree) {
        // SubmitCB checks the written length against this number.
        ppdev->cdwCBReserved = cdw;
        return ppdev->pulCBWrite;
    }
    // The current buffer is too small for the request, so it is submitted, or freed if unused,
    // before another is asked for.
    FlushCB(pHw);
    ppdev->cdwCBReserved = cdw;
    const ULONG cjWanted = cdw * 4;
    QSALLOCLIST list{};
    // A shortage is waited out while the engine retires lists, but not past the chip's answer time.
    BOOL bGot = FALSE;
    vPollChip("AllocCB - queue server gave no buffer in time", [&]() -> bool {
        // At least a default block is requested, so that many packets can share it: 14 dwords are
        // 56 bytes, yet a default of 65536 asks for 65536. A smaller grant is still accepted if it
        // holds the request.
        ULONG ul = ulAlloc(ppdev, 0, std::max(cjWanted, ppdev->cjCBDefault), &list);
        if (ul == QS_OK) {
            if (list.dwBytes < ppdev->cjCBDefault) vDebugPrint(DL_FAIL, "AllocCB - QS Alloc Failed!! ");
            bGot = list.dwBytes >= cjWanted;
            return true;
        }
        // Only a shortage is worth waiting for; any other status ends the polling with no buffer.
        if (ul != QSERR_NO_RUN) {
            vDebugPrint(DL_FAIL, "AllocCB - Major Queue Server problem!!!");
            return true;
        }
        vDebugPrint(0x20, "AllocCB -  Out of memory");
        // Under shortage the largest free piece is tried. It must be larger than the request,
        // otherwise it goes back and the polling continues.
        if (ulAlloc(ppdev, QSF_LARGEST, cjWanted, &list) == QS_OK) {
            if (list.dwBytes > cjWanted) {
                bGot = TRUE;
                return true;
            }
            vFree(ppdev, list.hOutList);
        }
        return false;
    });
    if (!bGot) return nullptr;
    ppdev->cdwCBTotal = list.dwBytes / 4;
    ppdev->cdwCBFree = static_cast<LONG>(list.dwBytes / 4);
    ppdev->pulCBWrite = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(list.pvList));
    ppdev->hCBList = list.hOutList;
    return ppdev->pulCBWrite;
}

// Takes the position just past the last dword written. Using less than was reserved is normal: of
// 14 dwords reserved and 7 written, the other 7 stay free and the next packet follows directly.
VOID SubmitCB(HWCONTEXT* pHw, ULONG* pulEnd) {
    PDEV* ppdev = ppdevOfHw(pHw);
    if (!pulEnd || !pHw || !ppdev || !ppdev->pulCBWrite) {
        vDebugPrint(DL_FAIL, !pulEnd ? "SubmitCB - Null pCB Pointer eh!" : !pHw ? "SubmitCB -  Null pHw Pointer eh!"
                                     : !ppdev ? "SubmitCB -  Null ppdev Pointer eh!" : "SubmitCB -  We don't have a CB!");
        return;
    }
    LONG cdw = static_cast<LONG>(pulEnd - ppdev->pulCBWrite);
    if (cdw < 0 || cdw > static_cast<LONG>(ppdev->cdwCBReserved) || cdw > ppdev->cdwCBFree) {
        // What lies outside the reservation is not accounted: it would run past the buffer.
        vDebugPrint(DL_FAIL, "entries consumed exceeds space allocated");
        return;
    }
    ppdev->cdwCBFree -= cdw;
    if (ppdev->cdwCBFree < 1) vDebugPrint(DL_FAIL, "SubmitCB - Out of memory!");
    ppdev->pulCBWrite += cdw;
    // A buffer that is nearly full is handed over now; with MPCAPS_SUBMIT_EACH every submission
    // is.
    if (ppdev->cdwCBFree <= static_cast<LONG>(ppdev->ulCmdBufferLimit) || (ppdev->flMiniportCaps & MPCAPS_SUBMIT_EACH)) FlushCB(pHw);
}

VOID FlushCB(HWCONTEXT* pHw) {
    PDEV* ppdev = ppdevOfHw(pHw);
    if (!ppdev) {
        vDebugPrint(DL_FAIL, pHw ? "FlushCB - Null ppdev Pointer eh!" : "FlushCB - Null pHw Pointer eh!");
        return;
    }
    if (!ppdev->pulCBWrite) return;
    // Total less free is what has been submitted into the buffer, in dwords; the server wants
    // bytes.
    const ULONG cjUsed = (ppdev->cdwCBTotal - static_cast<ULONG>(ppdev->cdwCBFree)) * 4;
    // An untouched buffer has nothing to run, so it is freed instead of submitted.
    if (cjUsed == 0) {
        vFree(ppdev, ppdev->hCBList);
        vClearCB(ppdev);
        return;
    }
    QSSUBMITLIST sub{};
    sub.dwSize = sizeof sub;
    sub.hclient = ulAddress(ppdev->hQSClient);
    sub.hInList = ppdev->hCBList;
    sub.dwBytes = cjUsed;
    if (ppdev->qsiDd.pfnSubmitList(&sub)) {
        vDebugPrint(DL_FAIL, "FlushCB - Failed to Submit list");
        return;
    }
    vClearCB(ppdev);
}

// Must be paired with vDdSubmit, and STAT_DD_QS must not change in between, because both use it to
// choose between command buffer and ring.
ULONG* pulDdReserve(PDEV* ppdev, ULONG cdw) {
    if (ppdev->flStatus & STAT_DD_QS) return AllocCB(ppdev->pHw, cdw);
    // The ring is asked first whether it holds the packet, so a full ring gives null and the
    // caller can report it.
    if (!bPM4RingHolds(ppdev->pHw, static_cast<LONG>(cdw))) return nullptr;
    return pulPM4Reserve(ppdev->pHw, static_cast<LONG>(cdw));
}

VOID vDdSubmit(PDEV* ppdev, ULONG* pulEnd) {
    if (ppdev->flStatus & STAT_DD_QS)
        SubmitCB(ppdev->pHw, pulEnd);
    else
        vPM4Submit(ppdev->pHw, pulEnd);
}

VOID vDdIdleEngine(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_DD_QS) {
        // The server cannot wait for packets it has not been given, so the buffer is flushed
        // before synchronizing.
        FlushCB(ppdev->pHw);
        uQSSynchronize(ppdev);
    } else {
        vPM4Synchronize(ppdev->pHw);
    }
}

BOOL bDdEngineBusy(PDEV* ppdev) {
    // Packets still in the command buffer count as the engine's: they are handed over first.
    if (ppdev->flStatus & STAT_DD_QS) FlushCB(ppdev->pHw);
    return (ulReadRegister(ppdev->pHw, REG_CP_STATUS) & CP_BUSY) != 0;
}

ULONG ulHSLQueryMaxPM4AllocSize(PDEV* ppdev) {
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "ulHSLQueryMaxPM4AllocSize - Null pDevice pointer");
        return 0;
    }
    // The largest request, in dwords, that pHSLPM4Alloc accepts.
    return static_cast<ULONG>(ppdev->pHw->lMaxAlloc);
}

// Reserves in the primary ring even while DirectDraw uses command buffers, so the result belongs
// with vHSLPM4Submit and not with vDdSubmit.
ULONG* pHSLPM4Alloc(PDEV* ppdev, ULONG cdw) {
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "pHSLPM4Alloc - Null pDevice pointer");
        return nullptr;
    }
    if (static_cast<LONG>(cdw) > ppdev->pHw->lMaxAlloc) return nullptr;
    return pulPM4Reserve(ppdev->pHw, static_cast<LONG>(cdw));
}

VOID vHSLPM4Submit(PDEV* ppdev, ULONG* pulEnd) {
    if (!ppdev || !pulEnd) {
        vDebugPrint(DL_FAIL, !ppdev ? "vHSLPM4Submit - Null pDevice pointer" : "vHSLPM4Submit - Null pRing pointer");
        return;
    }
    vPM4Submit(ppdev->pHw, pulEnd);
}

BOOL bHSLIdleEngine(PDEV* ppdev) {
    // Covers both paths, flushing the command buffer first when there is one.
    vDdIdleEngine(ppdev);
    return TRUE;
}
