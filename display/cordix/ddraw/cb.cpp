// DirectDraw's command buffers: membership of the queue server, command lists taken and filled
// through its interface, and the choice between a list and the ring for each packet group.
#include <cstring>

#include "cordix/ddraw/ddraw.h"
#include "cordix/ring/pm4.h"

namespace {

// Gives null if any link of the chain is missing, so callers test one pointer.
DDPDEV* pddOfHw(HWCONTEXT* pHw) { return pHw && pHw->ppdev ? pHw->ppdev->pDirectDraw : nullptr; }

// The structure is cleared first, so the fields not set here reach the queue server as zero.
ULONG uAskList(DDPDEV* pdd, QSALLOCLIST* pList, ULONG fl, ULONG cj) {
    std::memset(pList, 0, sizeof *pList);
    pList->dwSize = sizeof *pList;
    pList->flags = fl;
    pList->hclient = pdd->hClient;
    pList->cjBytes = cj;
    return pdd->qsInterface.pfnAllocList(pList);
}

// The server counts in bytes and this code in dwords: a list of 16384 bytes gives 4096 free. The
// previous list's state is overwritten.
VOID vTakeList(DDPDEV* pdd, const QSALLOCLIST& list) {
    pdd->cdwList = list.cjBytes / 4;
    pdd->cdwFree = static_cast<LONG>(pdd->cdwList);
    pdd->pulCBWrite = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(list.pvList));
    pdd->hList = list.hOutList;
}

}  // namespace

// Calling it again once enabled is harmless. STAT_DD_QS is set only after every step has
// succeeded, and until then pDdBeginPackets keeps using the ring.
BOOL bDdEnableQS(PDEV* ppdev) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    if (ppdev->flStatus & STAT_DD_QS) return TRUE;
    pdd->qsInterface.dwSize = sizeof pdd->qsInterface;
    if (uQSGetInterface(&pdd->qsInterface, QS_VERSION) != QS_OK) {
        vDebugPrint(DL_DECISION, "Failed to initialize queue server fcn ptrs");
        return FALSE;
    }
    if (pdd->qsInterface.pfnRegisterClient(ppdev, &pdd->hClient) != QS_OK) {
        vDebugPrint(DL_DECISION, "bDdEnableQS - Failed to register client!");
        return FALSE;
    }
    pdd->qsCaps.dwSize = sizeof pdd->qsCaps;
    if (pdd->qsInterface.pfnQueryCaps(ppdev, &pdd->qsCaps) != QS_OK || pdd->qsCaps.flCaps == 0) {
        vDebugPrint(DL_DECISION, "Failed to query caps of queue server");
        // A client that will never submit is taken back at once.
        pdd->qsInterface.pfnUnregisterClient(pdd->hClient);
        pdd->hClient = 0;
        return FALSE;
    }
    pdd->cjPreferredList = pdd->qsCaps.cjBlock;
    // The watermark must stay within one list: with blocks of 65536 bytes, a watermark of 100000
    // becomes 64512.
    if (ppdev->ulWatermark8 > pdd->cjPreferredList) ppdev->ulWatermark8 = pdd->cjPreferredList - 1024;
    ppdev->flStatus |= STAT_DD_QS;
    return TRUE;
}

// Clearing the flag sends later packet groups back to the ring.
VOID vDdDisableQS(PDEV* ppdev) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    if (!(ppdev->flStatus & STAT_DD_QS) || !pdd) return;
    ULONG u = pdd->qsInterface.pfnUnregisterClient(pdd->hClient);
    CDX_ASSERT(u == QS_OK, "vDdDisableQS - failed to unregister client");
    pdd->hClient = 0;
    pdd->pulCBWrite = nullptr;
    pdd->cdwFree = 0;
    pdd->cdwList = 0;
    ppdev->flStatus &= ~STAT_DD_QS;
}

// Returns the write position without moving it; only SubmitCB advances it. Two calls with no
// SubmitCB between them can therefore return the same address.
ULONG* AllocCB(HWCONTEXT* pHw, ULONG cdw) {
    DDPDEV* pdd = pddOfHw(pHw);
    if (!pdd) {
        CDX_ASSERT(FALSE, "AllocCB - Null pHw Pointer eh!");
        return nullptr;
    }
    if (pdd->cdwFree < static_cast<LONG>(cdw)) {
        const ULONG cjNeed = cdw * 4;
        QSALLOCLIST list;
        // Starts as a failure, so that polling which ends without a grant is seen as one below.
        ULONG u = QSERR_NO_DMA_MEMORY;
        // Memory comes back only as the chip retires lists: a chip that stops ends the asking with
        // no list, not a spin.
        vPollChip("AllocCB - no list came free", [&] {
            u = uAskList(pdd, &list, 0, cjNeed > pdd->cjPreferredList ? cjNeed : pdd->cjPreferredList);
            if (u == QS_OK) {
                CDX_ASSERT(list.cjBytes >= pdd->cjPreferredList, "AllocCB - QS Alloc Failed!! ");
                return true;
            }
            // Any error other than lack of memory ends the polling, since waiting for the chip
            // would not cure it.
            if (u != QSERR_NO_DMA_MEMORY) return true;
            vDebugPrint(DL_DECISION, "AllocCB -  Out of memory");
            // When a normal list is not to be had, the largest one available is tried. It must be
            // larger than the need; one of exactly cjNeed bytes is given back as well.
            if (uAskList(pdd, &list, QSF_ALLOC_LARGEST, cjNeed) != QS_OK) return false;
            if (list.cjBytes > cjNeed) {
                u = QS_OK;
                return true;
            }
            QSALLOCLIST back;
            std::memset(&back, 0, sizeof back);
            back.dwSize = sizeof back;
            back.hclient = pdd->hClient;
            // The handle that came out of the allocation goes back in as hInList. Without this,
            // each further round of polling would hold on to another list.
            back.hInList = list.hOutList;
            pdd->qsInterface.pfnFreeList(&back);
            return false;
        });
        if (u != QS_OK) {
            // Nothing was granted: the caller gets no list rather than an address the queue server
            // never handed out.
            if (u != QSERR_NO_DMA_MEMORY) CDX_ASSERT(FALSE, "AllocCB - Major Queue Server problem!!!");
            return nullptr;
        }
        vTakeList(pdd, list);
    }
    // Kept so that SubmitCB can check that the caller wrote no more than it asked for.
    pdd->cdwReserved = cdw;
    return pdd->pulCBWrite;
}

// Despite its name this only does the accounting: it moves the write position and returns the
// bytes used, or 0 without a list. vDdCommitPackets hands the list to the server.
ULONG SubmitCB(HWCONTEXT* pHw, ULONG* pulEnd) {
    DDPDEV* pdd = pddOfHw(pHw);
    if (!pulEnd) CDX_ASSERT(FALSE, "SubmitCB - Null pCB Pointer eh!");
    if (!pHw) CDX_ASSERT(FALSE, "SubmitCB -  Null pHw Pointer eh!");
    if (pHw && !pHw->ppdev) CDX_ASSERT(FALSE, "SubmitCB -  Null ppdev Pointer eh!");
    if (!pulEnd || !pdd || !pdd->pulCBWrite) {
        if (pdd && !pdd->pulCBWrite) CDX_ASSERT(FALSE, "SubmitCB -  We don't have a CB!");
        return 0;
    }
    ULONG cdw = static_cast<ULONG>(pulEnd - pdd->pulCBWrite);
    CDX_ASSERT(cdw <= pdd->cdwReserved, "entries consumed exceeds space allocated");
    pdd->cdwFree -= static_cast<LONG>(cdw);
    CDX_ASSERT(pdd->cdwFree >= 1, "SubmitCB - Out of memory!");
    pdd->pulCBWrite += cdw;
    return cdw * 4;
}

// Null means there was no room, and the caller must then write and commit nothing. STAT_DD_QS must
// not change before the matching commit, which reads it again to choose the same path.
ULONG* pDdBeginPackets(PDEV* ppdev, ULONG cdw, ULONG** ppulStart) {
    *ppulStart = (ppdev->flStatus & STAT_DD_QS) ? AllocCB(ppdev->pHw, cdw) : PM4_RESERVE(ppdev->pHw, static_cast<LONG>(cdw));
    return *ppulStart;
}

VOID vDdCommitPackets(CH* pchSrc, CH* pchDst, PDEV* ppdev, ULONG cdwWritten, ULONG** ppulStart) {
    (void)pchSrc;
    (void)pchDst;
    // The group may be shorter than what was reserved; the end is taken from the dwords really
    // written.
    ULONG* pulEnd = *ppulStart + cdwWritten;
    if (!(ppdev->flStatus & STAT_DD_QS)) {
        PM4_COMMIT(ppdev->pHw, pulEnd, PM4_OWNER_DISP);
        return;
    }
    SubmitCB(ppdev->pHw, pulEnd);
    // A list the client keeps is never run: the packet group is handed to the chip at once, and the
    // next group takes a fresh list.
    DDPDEV* pdd = ppdev->pDirectDraw;
    QSALLOCLIST list;
    std::memset(&list, 0, sizeof list);
    list.dwSize = sizeof list;
    list.hclient = pdd->hClient;
    list.hInList = pdd->hList;
    // Only the used part is submitted: a list of 4096 dwords with 4081 free gives 15 dwords, or 60
    // bytes.
    list.cjBytes = (pdd->cdwList - static_cast<ULONG>(pdd->cdwFree)) * 4;
    list.flags = QSF_RETIRE;
    if (pdd->qsInterface.pfnSubmitList(&list) != QS_OK) CDX_ASSERT(FALSE, "vDdCommitPackets - list not submitted");
    pdd->pulCBWrite = nullptr;
    // With nothing free, the next AllocCB for at least one dword has to ask for a new list.
    pdd->cdwFree = 0;
    pdd->cdwList = 0;
    pdd->hList = 0;
}
