// Queue-server command lists: allocated as runs of the DMA pool, submitted to the rings (executed
// indirectly or copied), freed at once or when their stamp comes back; and the time-stamp queries.
#include "cordix/ring/dmapool.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qs.h"
#include "cordix/ring/qswindow.h"
#include "nt/cpu.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries a command list from allocation to reuse of its memory. uQSAllocList takes a run of
// blocks and names it by handle, uQSSubmitList puts it on one or both rings under a new stamp, and
// the run then stays with the client or joins its pool's submitted list with flags for the stamps
// it waits on. uQSFreeList gives back runs that the client kept or did not submit. Both draw
// stamps from the one counter ppdev->liTimeStamp, and the queries compare a stamp with what each
// controller last reported.
const ULONG kScissorReset[5] = {0x9BC, 0, 0xC0011E00, 0, 0x1FFF1FFF};
constexpr ULONG kIndirectPacket = 0x000101CE;

ULONG ulExit(PCSTR pszName, ULONG ul) {
    vDebugPrint(DA_CORE | DL_ENTRY, "%s - EXIT (return 0x%lX)", pszName, ul);
    return ul;
}

ULONG* pulPut(ULONG* p, const ULONG* pul, ULONG c) {
    std::memcpy(p, pul, c * sizeof(ULONG));
    return p + c;
}

ULONGLONG liStampOf(ULONG ulLow, ULONG ulHigh) { return ULONGLONG{ulHigh} << 32 | ulLow; }

// Settles which controllers a request means: the secondary alone if only that is named, otherwise
// the primary is added. So 0 becomes 0x200, 0x400 stays 0x400 and 0x600 stays 0x600.
ULONG flTargets(ULONG fl) { return (fl & QSF_SECONDARY) && !(fl & QSF_PRIMARY) ? fl : fl | QSF_PRIMARY; }

// Pool 0, block 5 gives 0x00010005. Adding 1 to the pool number keeps a valid handle from being 0,
// which callers use for no list.
QS_HLIST hlistOf(PDEV* ppdev, DMABLOCK* pRun) {
    return static_cast<ULONG>(pRun->pPool - ppdev->aPools + 1) << 16 | pRun->wBlockIndex;
}

// The run a list handle names, when it is a run the client holds.
DMABLOCK* pdmabFromHandle(PDEV* ppdev, QSCLIENT* pClient, QS_HLIST hlist) {
    // A handle with 0 in its high half wraps to 0xFFFFFFFF here and fails the range check below.
    ULONG iPool = (hlist >> 16) - 1, iBlock = hlist & 0xFFFF;
    if (iPool >= DMA_POOLS) return nullptr;
    DMAPOOL* pPool = &ppdev->aPools[iPool];
    if (!(pPool->dFlags & DMAPOOL_ALLOCATED) || iBlock >= pPool->dBlockCount) return nullptr;
    DMABLOCK* pRun = &pPool->pDMABlocks[iBlock];
    // The handle carries no generation, so it is judged by the run's present state: it must start
    // here, be allocated and belong to this client. Clearing hOwner is therefore what ends a
    // handle's use once its run is given up.
    if (!(pRun->flags & DMAB_RUN_START) || !(pRun->flags & DMAB_ALLOCATED) || pRun->hOwner != pClient) return nullptr;
    return pRun;
}

ULONG cjRun(PDEV* ppdev, DMABLOCK* pRun) { return pRun->wRunBlocks * ppdev->dDMABlockSize; }

// One pass of a list: the scissor for a clip rectangle (or none), the engine idle, then the list.
VOID vQSSubmitPass(HWCONTEXT* pHw, QSALLOCLIST* pReq, QSCLIENT* pClient, DMABLOCK* pRun, const RECTL* prcl, ULONG a,
                   ULONG d, ULONG cjSkip) {
    PDEV* ppdev = pHw->ppdev;
    BOOL bTiming = (pClient->flags & QSC_TIMING) != 0;
    ULONG* p;
    if (prcl) {
        // Left and top are held at 0 or more, right and bottom at 1 or more, so that the inclusive
        // corner b - 1, r - 1 below cannot go negative. With xOrigin 100, a rectangle from 90 to
        // 140 gives l = 0 and r = 40, and its last column is 39.
        auto lClamp = [](LONG l, LONG lMin) { return static_cast<ULONG>(std::max(l, lMin)) & 0xFFFF; };
        ULONG l = lClamp(prcl->left - pReq->xOrigin, 0), t = lClamp(prcl->top - pReq->yOrigin, 0);
        ULONG r = lClamp(prcl->right - pReq->xOrigin, 1), b = lClamp(prcl->bottom - pReq->yOrigin, 1);
        // Six words of scissor, six of idle and three of indirect packet make 15; the branch
        // without a rectangle needs 5 + 6 + 3 = 14.
        p = PM4_RESERVE(pHw, 15);
        *p++ = kScissorReset[2];
        *p++ = t << 16 | l;
        *p++ = b << 16 | r;
        *p++ = ppdev->aulIndirectWords[2] | 0x10000;
        *p++ = t << 16 | l;
        *p++ = ((b - 1) & 0xFFFF) << 16 | ((r - 1) & 0xFFFF);
    } else {
        p = PM4_RESERVE(pHw, 14);
        p = pulPut(p, kScissorReset, 5);
    }
    p = pulPut(p, gaulPM4IdleWords, 6);
    ULONGLONG liStart = bTiming ? PlatReadTimeStampCounter() : 0;
    // Copying needs a reservation of its own, so the setup words are committed first. The copy
    // starts cjSkip bytes into the run, because the bus address a, which already includes the
    // skip, is not used on this path.
    if (ppdev->dQSCaps & QSCAPS_COPY_LISTS) {
        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
        p = PM4_RESERVE(pHw, static_cast<LONG>(d));
        PM4_COMMIT(pHw, pulPut(p, reinterpret_cast<const ULONG*>(pjDMARunBuffer(pRun->pPool, pRun) + cjSkip), d),
                   pClient->hclient);
    } else {
        *p++ = kIndirectPacket;
        *p++ = a;
        *p++ = d;
        PM4_COMMIT(pHw, p, pClient->hclient);
    }
    // Waiting for idle makes the measured time cover the execution of the list and not just its
    // queuing. vQSSubmitToRing also idles the ring beforehand, so earlier work is not counted in.
    if (bTiming) {
        PM4_IDLE(pHw);
        pClient->liElapsed += PlatReadTimeStampCounter() - liStart;
    }
}

// Puts one list on one ring: the passes, then the stamp packets, then a scissor reset.
// uQSSubmitList calls it once per target controller, after choosing the stamp and settling the
// flags.
VOID vQSSubmitToRing(HWCONTEXT* pHw, QSALLOCLIST* pReq, QSCLIENT* pClient, DMABLOCK* pRun) {
    PDEV* ppdev = pHw->ppdev;
    if (pClient->flags & QSC_TIMING) PM4_IDLE(pHw);
    ULONG a = ulDMARunBusAddress(pRun->pPool, pRun);
    // By now cjBytes holds a count of DWORDs, not bytes; uQSSubmitList converted it before the
    // call.
    ULONG d = pReq->cjBytes;
    ULONG cjSkip = 0;
    // The preamble may be left out only while this client is still the ring's last owner; after
    // another owner the full list is run. The offset is in bytes and d in DWORDs: skipping 64
    // bytes of a 100-DWORD list leaves d = 84.
    if ((pReq->flags & QSF_SKIP_PREAMBLE) && pHw->dRingOwner == pClient->hclient) {
        cjSkip = pReq->dwListOffset;
        a += cjSkip;
        d -= cjSkip / 4;
    }
    QSWINDOW* pWindow = pClient->pWindow;
    if ((pClient->flags & (QSC_WINDOW | QSC_WINDOW_DELETED)) == QSC_WINDOW && pWindow) {
        ULONG* p = PM4_RESERVE(pHw, 2);
        *p++ = ppdev->aulIndirectWords[0];
        *p++ = ppdev->aulIndirectWords[1];
        PM4_COMMIT(pHw, p, pClient->hclient);
        // The whole list runs once for each clip rectangle. With no rectangles it does not run at
        // all, yet the stamps below are still sent, so the run can be released.
        for (ULONG i = 0; i < pWindow->cRects; ++i) vQSSubmitPass(pHw, pReq, pClient, pRun, &pWindow->arcl[i], a, d, cjSkip);
    } else {
        vQSSubmitPass(pHw, pReq, pClient, pRun, nullptr, a, d, cjSkip);
    }

    ULONG* p;
    CDX_ASSERT(pReq->flags & (QSF_CONSUME | QSF_RETIRE), "uQSSubmitList - Error no timestamp flags set!");
    p = PM4_RESERVE(pHw, 10);
    if (pReq->flags & QSF_CONSUME) {
        // bTimeStampConsumed compares against this value to tell whether a consume packet for a
        // given stamp was ever sent on this ring.
        pHw->liConsumeStampSent = ppdev->liTimeStamp;
        p = pulConsumePacket(p, ppdev->liTimeStamp);
    }
    if (pReq->flags & QSF_RETIRE) {
        pHw->liRetireStampSent = ppdev->liTimeStamp;
        p = pulRetirePacket(p, ppdev->liTimeStamp);
    }
    PM4_COMMIT(pHw, p, pClient->hclient);
    // The last pass may have left its clip rectangle set, so the scissor is reset for whoever uses
    // the ring next.
    p = PM4_RESERVE(pHw, 5);
    PM4_COMMIT(pHw, pulPut(p, kScissorReset, 5), pClient->hclient);
}

VOID vRefreshRetired(HWCONTEXT* pHw) {
    pHw->liLastReadRetired = liStampOf(ulReadRegister(pHw, REG_RETIRED_LOW), ulReadRegister(pHw, REG_RETIRED_HIGH));
}
VOID vRefreshConsumed(HWCONTEXT* pHw) {
    pHw->liLastReadConsumed = liStampOf(ulReadRegister(pHw, REG_CONSUMED_LOW), ulReadRegister(pHw, REG_CONSUMED_HIGH));
}

// The volatile read makes each call fetch the value from memory again; without it a waiting loop
// could go on testing an old copy.
BOOL bRetiredNow(HWCONTEXT* pHw, ULONGLONG li) {
    return !bStampAbove(li, *static_cast<volatile ULONGLONG*>(&pHw->liLastReadRetired));
}
// A retired stamp counts as consumed too. That matters for lists sent with a retire packet only,
// whose stamp is never reported as consumed itself.
BOOL bConsumedNow(HWCONTEXT* pHw, ULONGLONG li) {
    return bRetiredNow(pHw, li) || !bStampAbove(li, *static_cast<volatile ULONGLONG*>(&pHw->liLastReadConsumed));
}

// Waits for a stamp as every chip wait does: a chip that stops answering ends the wait with a failed
// check. The status read lets the chip's time pass while written-back stamps are awaited.
template <typename F>
VOID vWaitForStamp(HWCONTEXT* pHw, PCSTR pszStuck, F bCheck) {
    vPollChip(pszStuck, [pHw, &bCheck] {
        if (bCheck()) return true;
        ulReadRegister(pHw, REG_ENGINE_STATUS);
        return false;
    });
}

// The checks the two stamp queries share; QS_OK leaves the controllers to ask in *pfl.
ULONG ulStampQueryChecks(QSCLIENT* pClient, ULONG* pfl) {
    // The client is tested first, so callers can pass the result of pqscFromHandle straight in,
    // NULL included.
    if (!pClient || !pClient->ppdev) return QSERR_BAD_CLIENT;
    PDEV* ppdev = pClient->ppdev;
    if (ppdev->dQSCaps & QSCAPS_NO_TIMESTAMPS) return QSERR_UNSUPPORTED;
    if ((*pfl & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return QSERR_NO_SECONDARY;
    if (!bQSEnabled(ppdev)) return QSERR_UNAVAILABLE;
    *pfl = flTargets(*pfl);
    return QS_OK;
}

// Answers for all the controllers asked about: the stamp counts as reached only if each of them
// has reached it. With the hardware off, it reports QS_OK without asking the chip.
template <typename F>
ULONG ulStampQuery(QS_HCLIENT hclient, ULONG fl, ULONGLONG li, F bReached) {
    QSCLIENT* pClient = pqscFromHandle(hclient);
    ULONG ul = ulStampQueryChecks(pClient, &fl);
    if (ul != QS_OK || (pClient->ppdev->dQSState & QSSTATE_HW_OFF)) return ul;
    PDEV* ppdev = pClient->ppdev;
    if ((fl & QSF_SECONDARY) && !bReached(ppdev->pHwSecondary, fl, li)) return QSERR_NOT_REACHED;
    if ((fl & QSF_PRIMARY) && !bReached(ppdev->pHw, fl, li)) return QSERR_NOT_REACHED;
    return QS_OK;
}

}  // namespace

// Goes from cheap to costly: the value already in memory, one fresh check, then a wait if QSF_WAIT
// is set. The last line tests again, because a wait can also end with the stamp not reached.
BOOL bTimeStampRetired(HWCONTEXT* pHw, ULONG fl, ULONGLONG li) {
    if (bRetiredNow(pHw, li)) return TRUE;
    auto bCheck = [pHw, li] {
        // Boards without write-back do not update liLastReadRetired on their own, so it has to be
        // read from the registers; on the others the check just looks at memory again.
        if (pHw->ppdev->flCaps & CAPS_NO_TS_WRITEBACK) vRefreshRetired(pHw);
        BOOL b = bRetiredNow(pHw, li);
        vDebugPrint(DA_CORE | DL_DECISION, b ? "uQSTimeStampRetired - Checked HW" : "uQSTimeStampRetired - Has Not Retired");
        return b;
    };
    if (bCheck()) return TRUE;
    if (fl & QSF_WAIT) vWaitForStamp(pHw, "uQSTimeStampRetired - the stamp did not retire", bCheck);
    return bRetiredNow(pHw, li);
}

BOOL bTimeStampConsumed(HWCONTEXT* pHw, ULONG fl, ULONGLONG li) {
    if (bConsumedNow(pHw, li)) return TRUE;
    auto bCheck = [pHw, li] {
        if (pHw->ppdev->flCaps & CAPS_NO_TS_WRITEBACK) {
            // No consume packet has gone out for a stamp above the last one sent, so only the
            // retired register can answer. If 40 was the last consume stamp and li is 42 from a
            // retire-only list, reading the consumed register would not help.
            if (bStampAbove(li, pHw->liConsumeStampSent)) vRefreshRetired(pHw);
            else vRefreshConsumed(pHw);
        }
        BOOL b = bConsumedNow(pHw, li);
        vDebugPrint(DA_CORE | DL_DECISION,
                    b ? "uQSTimeStampConsumed - Checked HW" : "uQSTimeStampConsumed - Has Not Been Consumed");
        return b;
    };
    if (bCheck()) return TRUE;
    if (fl & QSF_WAIT) vWaitForStamp(pHw, "uQSTimeStampConsumed - the stamp was not consumed", bCheck);
    return bConsumedNow(pHw, li);
}

ULONG uQSTimeStampRetired(QS_HCLIENT hclient, ULONG fl, ULONG ulLow, ULONG ulHigh) {
    return ulStampQuery(hclient, fl, liStampOf(ulLow, ulHigh), bTimeStampRetired);
}

ULONG uQSTimeStampConsumed(QS_HCLIENT hclient, ULONG fl, ULONG ulLow, ULONG ulHigh) {
    return ulStampQuery(hclient, fl, liStampOf(ulLow, ulHigh), bTimeStampConsumed);
}

// Asks the primary controller alone, and with flags of 0 it does not wait.
ULONG uQSTimeStampElapsed(QS_HCLIENT hclient, ULONG ulLow, ULONG ulHigh) {
    QSCLIENT* pClient = pqscFromHandle(hclient);
    if (!pClient) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSTimeStampElapsed - bad client handle");
        return QSERR_BAD_CLIENT;
    }
    PDEV* ppdev = pClient->ppdev;
    if (!ppdev) return QSERR_BAD_CLIENT;
    if (!bQSEnabled(ppdev)) return QSERR_UNAVAILABLE;
    if (ppdev->dQSState & QSSTATE_HW_OFF) return QS_OK;
    return bTimeStampRetired(ppdev->pHw, 0, liStampOf(ulLow, ulHigh)) ? QS_OK : QSERR_NOT_REACHED;
}

// Takes a run from pool 0 and returns its handle, its address in the client's own mapping, its bus
// address and its real size. A failure after the size checks leaves hOutList and pvList at 0.
ULONG uQSAllocList(QSALLOCLIST* pList) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSAllocList - ENTRY");
    if (pList->dwSize != sizeof(QSALLOCLIST) || pList->cjBytes == 0) return ulExit("uQSAllocList", QSERR_BAD_PARAMETERS);
    QSCLIENT* pClient = pqscFromHandle(pList->hclient);
    PDEV* ppdev = pClient ? pClient->ppdev : nullptr;
    if (!ppdev) return ulExit("uQSAllocList", QSERR_BAD_CLIENT);
    if (!bQSEnabled(ppdev) || !ppdev->dTotalDMABlocks) return ulExit("uQSAllocList", QSERR_UNAVAILABLE);
    ULONG cjBlock = ppdev->dDMABlockSize;
    if (pList->cjBytes > cjBlock * ppdev->dTotalDMABlocks) return ulExit("uQSAllocList", QSERR_TOO_LARGE);
    // Rounds up to whole DWORDs, so 4097 becomes 4100. The limit is tested before this, so the
    // addition works on a size already bounded by the pools.
    pList->cjBytes = (pList->cjBytes + 3) & ~3u;
    vDebugPrint(DA_CORE | DL_DECISION, "uQSAllocList - hclient 0x%lX wants alloc of %iK", pList->hclient,
                static_cast<int>(pList->cjBytes / 1024));
    pList->hOutList = 0;
    pList->pvList = 0;

    DMAPOOL* pPool = &ppdev->aPools[0];
    // The block count is rounded up: with 4096-byte blocks, 4100 bytes need two. cjBytes is then
    // overwritten with the size of the run received, which here would be 8192.
    DMABLOCK* pRun = pdmabAllocateRun(pPool, (pList->cjBytes + cjBlock - 1) / cjBlock,
                                      (pList->flags & QSF_ALLOC_LARGEST) != 0, pClient);
    if (!pRun) {
        pList->cjBytes = 0;
        return ulExit("uQSAllocList", QSERR_NO_DMA_MEMORY);
    }
    pList->cjBytes = cjRun(ppdev, pRun);
    pClient->cBlocksHeld += pRun->wRunBlocks;
    pList->hOutList = hlistOf(ppdev, pRun);
    // An offset from the start of the pool's memory. Adding the client's own base below gives an
    // address valid in that client, whether it is a process mapping or the driver's address.
    ULONG ulOffset = pPool->dMapOffset + pRun->wBlockIndex * cjBlock;
    if (pPool->dFlags & DMAPOOL_NONLOCAL) {
        CDX_ASSERT(!(pPool->dFlags & DMAPOOL_LOCAL), "uQSAllocList - must be non local pool!");
        pList->pvList = pClient->pDMABufferNonLocal + ulOffset;
    } else {
        CDX_ASSERT(pPool->dFlags & DMAPOOL_LOCAL, "uQSAllocList - must be local pool!");
        pList->pvList = pClient->pDMABufferLocal + ulOffset;
    }
    // On return this field holds the run's bus address, but uQSSubmitList reads the same field as
    // the length of the preamble to skip. A caller that sets QSF_SKIP_PREAMBLE has to store its
    // offset here first.
    pList->dwListOffset = ulDMARunBusAddress(pPool, pRun);
    // Of the two controllers' retired stamps the one further behind is returned, so the caller
    // learns a stamp that both have passed.
    ULONGLONG li = ppdev->pHw->liLastReadRetired;
    if (bSecondaryPresent(ppdev) && bStampAbove(li, ppdev->pHwSecondary->liLastReadRetired))
        li = ppdev->pHwSecondary->liLastReadRetired;
    pList->ulTimeStampLow = static_cast<ULONG>(li);
    pList->ulTimeStampHigh = static_cast<ULONG>(li >> 32);
    vDebugPrint(DA_CORE | DL_DECISION, "uQSAllocList - hOutList = 0x%lX", pList->hOutList);
    return ulExit("uQSAllocList", QS_OK);
}

// Checks the request, sends the list under one new stamp, then settles who holds the run. The
// structure is also output: flags, cjBytes and the stamp are rewritten when the list is sent, so a
// caller reusing it must set them again.
ULONG uQSSubmitList(QSALLOCLIST* pList) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSSubmitList - ENTRY");
    if (pList->dwSize != sizeof(QSALLOCLIST)) return ulExit("uQSSubmitList", QSERR_BAD_PARAMETERS);
    if (pList->cjBytes & 3) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSSubmitList - list size is not DWORD aligned");
        return ulExit("uQSSubmitList", QSERR_MISALIGNED);
    }
    pList->flags = flTargets(pList->flags);
    if ((pList->flags & QSF_SKIP_PREAMBLE) && (pList->dwListOffset & 3)) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSSubmitList - dwListOffset is not DWORD aligned!");
        return ulExit("uQSSubmitList", QSERR_MISALIGNED);
    }
    QSCLIENT* pClient = pqscFromHandle(pList->hclient);
    PDEV* ppdev = pClient ? pClient->ppdev : nullptr;
    if (!ppdev) return ulExit("uQSSubmitList", QSERR_BAD_CLIENT);
    ULONG fl = pList->flags;
    if ((fl & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return ulExit("uQSSubmitList", QSERR_NO_SECONDARY);
    if ((fl & QSF_FLIPS) && (ppdev->dQSCaps & QSCAPS_NO_FLIPS)) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSSubmitList - flipping not supported!");
        return ulExit("uQSSubmitList", QSERR_UNSUPPORTED);
    }
    if (!ppdev->dTotalDMABlocks || !bQSEnabled(ppdev)) return ulExit("uQSSubmitList", QSERR_UNAVAILABLE);
    if (!pList->hInList && !(fl & QSF_FLIPS)) return ulExit("uQSSubmitList", QSERR_BAD_PARAMETERS);
    if ((fl & QSF_WINDOW_SUPPORT) && (pClient->flags & QSC_WINDOW) && !(ppdev->flStatus & 0x80000))
        return ulExit("uQSSubmitList", QSERR_NO_WINDOW_SUPPORT);
    if (!pList->hInList) return ulExit("uQSSubmitList", QS_OK);

    vDebugPrint(DA_CORE | DL_DECISION, "uQSSubmitList - hclient 0x%lX submitting hInList = 0x%lX", pList->hclient,
                pList->hInList);
    DMABLOCK* pRun = pClient->cBlocksHeld ? pdmabFromHandle(ppdev, pClient, pList->hInList) : nullptr;
    if (!pClient->cBlocksHeld) vDebugPrint(DA_CORE | DL_DECISION, "uQSSubmitList - Client has no lists allocated!");
    if (!pRun) return ulExit("uQSSubmitList", QSERR_NOT_OWNER);
    // The chip reads only the client's own run: a list that with its filler word would outgrow the
    // run, or a preamble past the list, is refused; a list copied into the ring fits one reservation.
    ULONG cjPadded = (pList->cjBytes + 7) & ~7u;
    if (cjPadded > cjRun(ppdev, pRun) || ((fl & QSF_SKIP_PREAMBLE) && pList->dwListOffset > pList->cjBytes))
        return ulExit("uQSSubmitList", QSERR_BAD_PARAMETERS);
    if ((ppdev->dQSCaps & QSCAPS_COPY_LISTS) && cjPadded / 4 > static_cast<ULONG>(ppdev->pHw->iMaxAlloc))
        return ulExit("uQSSubmitList", QSERR_TOO_LARGE);

    // An empty list, or one submitted with the hardware off, gets no stamp and reaches no ring,
    // but its run is still kept or given up below.
    BOOL bSent = pList->cjBytes && !(ppdev->dQSState & QSSTATE_HW_OFF);
    ULONG cjUsed = pList->cjBytes;
    if (bSent) {
        ULONG d = pList->cjBytes / 4;
        // An odd list is filled up by one word: with 12 bytes, d is 3, the filler goes into word 3
        // and d becomes 4.
        if (d & 1) reinterpret_cast<ULONG*>(pjDMARunBuffer(pRun->pPool, pRun))[d++] = PM4_TYPE2;
        // From here on cjBytes counts DWORDs, as vQSSubmitToRing expects; cjUsed keeps the size in
        // bytes for trimming the run.
        pList->cjBytes = d;
        cjUsed = d * 4;
        if ((ppdev->dQSCaps & QSCAPS_NO_TIMESTAMPS) && (fl & QSF_CONSUME)) fl = (fl & ~QSF_CONSUME) | QSF_RETIRE;
        // Only a plain consume request stays without a retire stamp. Neither flag gives retire,
        // and both flags stay as they are, so at least one stamp packet is sent with each list.
        if ((fl & (QSF_CONSUME | QSF_RETIRE)) != QSF_CONSUME) fl |= QSF_RETIRE;
        if (ppdev->dQSCaps & QSCAPS_NO_PREAMBLE_SKIP) fl &= ~QSF_SKIP_PREAMBLE;
        pList->flags = fl;
        // Advanced once, before either ring is written, so that both controllers carry the same
        // stamp and the run needs to remember only one value.
        vQSNextTimeStamp(&ppdev->liTimeStamp);
        if (fl & QSF_SECONDARY) vQSSubmitToRing(ppdev->pHwSecondary, pList, pClient, pRun);
        if (fl & QSF_PRIMARY) vQSSubmitToRing(ppdev->pHw, pList, pClient, pRun);
        pRun->liTimeStamp = ppdev->liTimeStamp;
        pList->ulTimeStampLow = static_cast<ULONG>(ppdev->liTimeStamp);
        pList->ulTimeStampHigh = static_cast<ULONG>(ppdev->liTimeStamp >> 32);
    }

    // A kept run stays the client's own: it still counts in cBlocksHeld and can be submitted or
    // freed later under the same handle.
    if (fl & QSF_KEEP) {
        pRun->flags |= DMAB_SUBMITTED;
    } else {
        // Taken off before the trim, because trimming changes wRunBlocks while the client was
        // charged for the full run.
        pClient->cBlocksHeld -= pRun->wRunBlocks;
        DMAPOOL* pPool = pRun->pPool;
        ULONG cBlocks = (cjUsed + ppdev->dDMABlockSize - 1) / ppdev->dDMABlockSize;
        vTrimDMARun(pPool, pRun, cjUsed);
        // When nothing was used, the trim has given back the whole run and there is nothing left
        // to queue. Otherwise, with 4096-byte blocks, 5000 used bytes keep two blocks waiting for
        // the stamp.
        if (cBlocks) {
            pRun->hOwner = nullptr;
            // The flags record which stamp the run waits for on which controller; a list sent to
            // both needs both controllers to pass it.
            if (fl & QSF_CONSUME) pRun->flags |= ((fl & QSF_SECONDARY) ? DMAB_WAIT_CONSUMED2 : 0) |
                                                 ((fl & QSF_PRIMARY) ? DMAB_WAIT_CONSUMED : 0);
            if (fl & QSF_RETIRE) pRun->flags |= ((fl & QSF_SECONDARY) ? DMAB_WAIT_RETIRED2 : 0) |
                                                ((fl & QSF_PRIMARY) ? DMAB_WAIT_RETIRED : 0);
            vInsertSubmittedDMABlock(pPool, pRun);
        }
    }
    if ((ppdev->dQSState & QSSTATE_SYNCHRONOUS) && !(ppdev->dQSState & QSSTATE_HW_OFF)) {
        PM4_IDLE(ppdev->pHw);
        if (bSecondaryPresent(ppdev)) PM4_IDLE(ppdev->pHwSecondary);
    }
    return ulExit("uQSSubmitList", QS_OK);
}

// Gives a run back in one of three ways: behind a fresh stamp sent now, at once, or behind a stamp
// named by the caller. QSF_FREE_TAIL can shorten the run before any of them.
ULONG uQSFreeList(QSALLOCLIST* pList) {
    vDebugPrint(DA_CORE | DL_ENTRY, "uQSFreeList - ENTRY");
    if (pList->dwSize != sizeof(QSALLOCLIST)) return ulExit("uQSFreeList", QSERR_BAD_PARAMETERS);
    if (!pList->hInList) return ulExit("uQSFreeList", QSERR_NOT_OWNER);
    QSCLIENT* pClient = pqscFromHandle(pList->hclient);
    PDEV* ppdev = pClient ? pClient->ppdev : nullptr;
    if (!ppdev) return ulExit("uQSFreeList", QSERR_BAD_CLIENT);
    if (!pClient->cBlocksHeld) {
        vDebugPrint(DA_CORE | DL_DECISION, "uQSFreeList - Client has no lists allocated!");
        return ulExit("uQSFreeList", QSERR_NOT_OWNER);
    }
    ULONG fl = pList->flags;
    // Without time-stamp support for clients the request is turned into QSF_FREE_CONSUME, which
    // still takes the stamped branch below.
    if ((ppdev->dQSCaps & QSCAPS_NO_TIMESTAMPS) && (fl & (QSF_CONSUME | QSF_RETIRE)))
        fl = (fl & ~(QSF_CONSUME | QSF_RETIRE)) | QSF_FREE_CONSUME;
    if (ppdev->dQSCaps & QSCAPS_NO_TAIL_RETURN) fl &= ~QSF_FREE_TAIL;
    if ((fl & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return ulExit("uQSFreeList", QSERR_NO_SECONDARY);
    fl = flTargets(fl);
    BOOL bUsable = ppdev->dTotalDMABlocks && bQSEnabled(ppdev);
    // With no usable pool, a plain or tail free goes on to fail as QSERR_NOT_OWNER, since no run
    // is looked up; other requests report QSERR_UNAVAILABLE.
    if (!bUsable && (fl & ~(QSF_FREE_TAIL | QSF_PRIMARY | QSF_SECONDARY))) return ulExit("uQSFreeList", QSERR_UNAVAILABLE);
    DMABLOCK* pRun = bUsable ? pdmabFromHandle(ppdev, pClient, pList->hInList) : nullptr;
    if (!pRun) return ulExit("uQSFreeList", QSERR_NOT_OWNER);

    vDebugPrint(DA_CORE | DL_DECISION, "uQSFreeList - hclient 0x%lX freeing hInList = 0x%lX", pList->hclient,
                pList->hInList);
    DMAPOOL* pPool = pRun->pPool;
    pClient->cBlocksHeld -= pRun->wRunBlocks;
    pRun->hOwner = nullptr;
    if (fl & QSF_FREE_TAIL) {
        // The client's size is capped at the run's own. A size of 0 leaves nothing to queue, so
        // the work ends after the trim.
        ULONG cjUsed = std::min(pList->cjBytes, cjRun(ppdev, pRun));
        vTrimDMARun(pPool, pRun, cjUsed);
        if (cjUsed == 0) return ulExit("uQSFreeList", QS_OK);
    }
    // Whichever of the three flags is set, the run waits for a consume stamp on each target
    // controller. With the hardware off no stamp could come back, so the request falls through to
    // the branches below.
    if ((fl & (QSF_CONSUME | QSF_RETIRE | QSF_FREE_CONSUME)) && !(ppdev->dQSState & QSSTATE_HW_OFF)) {
        vQSNextTimeStamp(&ppdev->liTimeStamp);
        CDX_ASSERT(fl & (QSF_PRIMARY | QSF_SECONDARY), "uQSFreeList - Error no target device specified!");
        for (HWCONTEXT* pHw : {ppdev->pHwSecondary, ppdev->pHw}) {
            BOOL bSecondary = pHw == ppdev->pHwSecondary;
            // Tests the flag before pHw is used, so a controller that was not asked for is not
            // touched.
            if (!(fl & (bSecondary ? QSF_SECONDARY : QSF_PRIMARY))) continue;
            ULONG* p = PM4_RESERVE(pHw, 10);
            pHw->liConsumeStampSent = ppdev->liTimeStamp;
            p = pulConsumePacket(p, ppdev->liTimeStamp);
            pRun->flags |= bSecondary ? DMAB_WAIT_CONSUMED2 : DMAB_WAIT_CONSUMED;
            PM4_COMMIT(pHw, p, pClient->hclient);
        }
        pRun->liTimeStamp = ppdev->liTimeStamp;
        vInsertSubmittedDMABlock(pPool, pRun);
    } else if (!(fl & QSF_FREE_WAIT)) {
        vInsertFreeDMABlock(pPool, pRun);
    } else {
        CDX_ASSERT(fl & (QSF_PRIMARY | QSF_SECONDARY), "uQSFreeList - Error no target device specified!");
        // The caller's stamp can be older than those of runs already queued, hence the flag for a
        // sorted insert. No packet is sent: the stamp must belong to work submitted earlier, and
        // the run waits for it to retire.
        pRun->liTimeStamp = liStampOf(pList->ulTimeStampLow, pList->ulTimeStampHigh);
        pRun->flags |= DMAB_SORTED_INSERT | ((fl & QSF_SECONDARY) ? DMAB_WAIT_RETIRED2 : 0) |
                       ((fl & QSF_PRIMARY) ? DMAB_WAIT_RETIRED : 0);
        vInsertSubmittedDMABlock(pPool, pRun);
    }
    return ulExit("uQSFreeList", QS_OK);
}
