// Command lists of queue-server clients: a run of the DMA pool allocated, filled by the client,
// submitted to the rings behind a stamp, and reclaimed once the engine has passed the stamp.
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"
#include "gastrel/core/window.h"
#include "nt/cpu.h"

#include <algorithm>
#include <cstring>

#define QS_LEVEL DL_DECISION
#define REG_INDIRECT_ADDRESS 0x738

namespace {

constexpr ULONG kFullClip = 0x1FFF1FFF;  // the scissors' bottom-right corner of the whole space

ULONGLONG liStamp(ULONG ulLow, ULONG ulHigh) { return ULONGLONG{ulHigh} << 32 | ulLow; }

VOID vReadStamps(HWCONTEXT* pHw) {
    pHw->liLastReadConsumed = liStamp(ulReadRegister(pHw, REG_STAMP_LOW), ulReadRegister(pHw, REG_STAMP_HIGH));
    pHw->liLastReadRetired = pHw->liLastReadConsumed;
}


VOID vFreeRun(DMAPOOL* pPool, DMABLOCK* pRun) {
    vUnlinkDMABlock(pRun);
    vInsertFreeDMABlock(pPool, pRun);
}

// Submitted runs the engines are done with go back to the free list: all of them when both engines
// are idle or submission is suspended, else those from the head whose stamps the engines passed.
VOID vReclaim(PDEV* ppdev, DMAPOOL* pPool) {
    BOOL bSecondary = bSecondaryPresent(ppdev);
    DMABLOCK* pHead = pSubmittedHead(pPool);
    BOOL bAll = (ppdev->flQS & QS_SUSPENDED) ||
                (!(ulReadRegister(ppdev->pHw, REG_CP_STATUS) & CP_BUSY) &&
                 (!bSecondary || !(ulReadRegister(ppdev->pHwSecondary, REG_CP_STATUS) & CP_BUSY)));
    if (!bAll) {
        vReadStamps(ppdev->pHw);
        if (bSecondary) vReadStamps(ppdev->pHwSecondary);
    }
    while (pHead->pNext != pHead) {
        DMABLOCK* pRun = pHead->pNext;
        if (!bAll) {
            if (!(pRun->flBlock & DMAB_SUBMITTED)) vDebugPrint(DL_FAIL, "uQSAllocList - cleaning block never submitted!");
            if ((pRun->flBlock & DMAB_STAMP_PRIMARY) && !bStampReached(ppdev->pHw->liLastReadConsumed, pRun->liTimeStamp)) break;
            if (pRun->flBlock & DMAB_STAMP_SECONDARY) {
                if (!bSecondary) {
                    vDebugPrint(DL_FAIL, "uQSAllocList - Error Nimbra not supported!");
                    break;
                }
                if (!bStampReached(ppdev->pHwSecondary->liLastReadConsumed, pRun->liTimeStamp)) break;
            }
        }
        vFreeRun(pPool, pRun);
    }
}

DMABLOCK* pFirstFit(DMAPOOL* pPool, ULONG n) {
    DMABLOCK* pHead = pFreeHead(pPool);
    for (DMABLOCK* p = pHead->pNext; p != pHead; p = p->pNext)
        if (p->wBlocks >= n) return p;
    return nullptr;
}

DMABLOCK* pLargest(DMAPOOL* pPool) {
    DMABLOCK* pHead = pFreeHead(pPool);
    DMABLOCK* pBest = nullptr;
    for (DMABLOCK* p = pHead->pNext; p != pHead; p = p->pNext)
        if (!pBest || p->wBlocks > pBest->wBlocks) pBest = p;
    return pBest;
}

// The client's device when the queue server runs for it: the status otherwise.
ULONG ulRunning(PDEV* ppdev) {
    return (ppdev->flStatus & STAT_ENABLED) && ppdev->dTotalDMABlocks ? QS_OK : QSERR_NOT_RUNNING;
}

// A stamp packet on one ring, owned by the client.
VOID vWriteStamp(HWCONTEXT* pHw, QSCLIENT* pClient) {
    ULONGLONG li = pHw->ppdev->liLastTimeStamp;
    ULONG* p = pulPM4Reserve(pHw, 8);
    *p++ = PM4_TIMESTAMP;
    *p++ = static_cast<ULONG>(li);
    *p++ = static_cast<ULONG>(li >> 32);
    pHw->liLastSentConsumed = pHw->liLastSentRetired = li;
    vPM4Submit(pHw, p);
    pHw->ulOwner = ulAddress(pClient);
}

ULONG* pulClipReset(ULONG* p) {
    *p++ = 0x00000598;  // register 0x1660
    *p++ = 0;
    *p++ = 0xC0011E00;  // scissors: the whole space
    *p++ = 0;
    *p++ = kFullClip;
    return p;
}

// With the debug switch's synchronous mode both rings are drained after every submission.
VOID vSynchronousAfterSubmit(PDEV* ppdev) {
    if (!(ppdev->flQS & QS_SYNCHRONOUS) || (ppdev->flQS & QS_SUSPENDED)) return;
    vPM4Synchronize(ppdev->pHw);
    if (bSecondaryPresent(ppdev)) vPM4Synchronize(ppdev->pHwSecondary);
}

}  // namespace

ULONG uQSAllocList(QSALLOCLIST* pList) {
    vDebugPrint(QS_LEVEL, "uQSAllocList - ENTRY");
    ULONG ul = [pList]() -> ULONG {
        if (!pList || pList->dwSize != sizeof(QSALLOCLIST) || !pList->dwBytes) return QSERR_BAD_PARAMETERS;
        auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(pList->hclient));
        if (!pClient || !pClient->ppdev) return QSERR_BAD_CLIENT;
        PDEV* ppdev = pClient->ppdev;
        if (ULONG u = ulRunning(ppdev)) return u;
        ULONG cjBlock = ppdev->ulDmaBlockSize;
        ULONGLONG cjWanted = (ULONGLONG{pList->dwBytes} + 3) & ~3ull;
        if (cjWanted > ULONGLONG{cjBlock} * ppdev->dTotalDMABlocks) return QSERR_TOO_LARGE;
        pList->dwBytes = static_cast<ULONG>(cjWanted);
        vDebugPrint(QS_LEVEL, "uQSAllocList - hclient 0x%lX wants alloc of %luK", pList->hclient, pList->dwBytes >> 10);
        ULONG n = static_cast<ULONG>((cjWanted + cjBlock - 1) / cjBlock);
        pList->hOutList = 0;
        pList->pvList = 0;
        DMAPOOL* pPool = &ppdev->aDmaPool[0];
        DMABLOCK* pRun = pFirstFit(pPool, n);
        if (!pRun) {
            vReclaim(ppdev, pPool);
            pRun = pFirstFit(pPool, n);
        }
        if (!pRun && (pList->dwFlags & QSF_LARGEST)) pRun = pLargest(pPool);
        if (!pRun) {
            pList->dwBytes = 0;
            return QSERR_NO_RUN;
        }
        vUnlinkDMABlock(pRun);
        if (pRun->wBlocks > n) {
            DMABLOCK* pRest = pRun + n;
            pRest->wBlocks = static_cast<USHORT>(pRun->wBlocks - n);
            pRun->wBlocks = static_cast<USHORT>(n);
            vInsertFreeDMABlock(pPool, pRest);
        }
        pRun->hclient = pClient;
        vInsertAllocatedDMABlock(pPool, pRun);
        pList->dwBytes = ulRunBytes(pRun);
        pClient->cBlocks += pRun->wBlocks;
        pList->hOutList = ulAddress(pRun);
        if (!(pPool->dFlags & DMAPOOL_NONLOCAL)) vDebugPrint(DL_FAIL, "uQSAllocList - must be non local pool!");
        pList->pvList = ulRunOffset(pRun) + pPool->dClientOffset + pClient->pDMABufferNonLocal;
        pList->dwListAddress = ulRunOffset(pRun) + pPool->dEngineAddress;
        ULONGLONG li = ppdev->pHw->liLastReadConsumed;
        if (bSecondaryPresent(ppdev)) li = std::min(li, ppdev->pHwSecondary->liLastReadConsumed);
        pList->liTimeStampLow = static_cast<ULONG>(li);
        pList->liTimeStampHigh = static_cast<ULONG>(li >> 32);
        vDebugPrint(QS_LEVEL, "uQSAllocList - hOutList = 0x%lX", pList->hOutList);
        return QS_OK;
    }();
    vDebugPrint(QS_LEVEL, "uQSAllocList - EXIT (return 0x%lX)", ul);
    return ul;
}

VOID vQSSubmitToRing(HWCONTEXT* pHw, QSSUBMITLIST* pList, QSCLIENT* pClient, DMABLOCK* pRun) {
    PDEV* ppdev = pHw->ppdev;
    DMAPOOL* pPool = pRun->pDmaPool;
    ULONG ulAddr = ulRunOffset(pRun) + pPool->dEngineAddress;
    ULONG cWords = pList->dwBytes;
    ULONG cjSkip = 0;
    BOOL bTiming = (pClient->flClient & QSC_TIMING) != 0;
    if (bTiming) vPM4Synchronize(pHw);
    if ((pList->dwFlags & QSF_OFFSET) && pHw->ulOwner == ulAddress(pClient)) {
        // The client's state set-up at the list's start is still in the engine.
        cjSkip = pList->dwListOffset;
        ulAddr += cjSkip;
        cWords -= cjSkip / 4;
    }
    BOOL bCopy = (ppdev->flQSCaps & QSCAPS_COPY_LISTS) != 0;
    // One pass: the list called (or copied) behind the clip packets already in p.
    auto vPass = [&](ULONG* p) {
        ULONGLONG liStart = bTiming ? PlatReadTimeStampCounter() : 0;
        *p++ = 0x000005D2;  // engine caches flushed
        *p++ = 0x100;
        *p++ = 0x000005C7;
        *p++ = 0;
        if (!bCopy) {
            *p++ = 0x000005C7;
            *p++ = 0;
            *p++ = 0x000101CE;  // registers 0x738 and 0x73C: the indirect buffer runs
            *p++ = ulAddr;
            *p++ = cWords;
            *p++ = 0x000005C7;
            *p++ = 0;
            vPM4Submit(pHw, p);
        } else {
            vPM4Submit(pHw, p);
            // The list is copied into the ring in pieces the ring can take at once.
            const ULONG* pulList = reinterpret_cast<const ULONG*>(pPool->pvLinear + ulRunOffset(pRun) + cjSkip);
            for (ULONG i = 0; i < cWords;) {
                ULONG c = std::min<ULONG>(cWords - i, static_cast<ULONG>(std::max<LONG>(pHw->lMaxAlloc, 1)));
                ULONG* q = pulPM4Reserve(pHw, static_cast<LONG>(c));
                std::memcpy(q, pulList + i, c * 4);
                vPM4Submit(pHw, q + c);
                i += c;
            }
        }
        if (bTiming) {
            vPM4Synchronize(pHw);
            pClient->liDebugTicks += PlatReadTimeStampCounter() - liStart;
        }
    };
    const auto* pRecord = (pClient->flClient & (QSC_WINDOW | QSC_WINDOW_GONE)) == QSC_WINDOW
                              ? static_cast<const WNDRECORD*>(pClient->pWindow)
                              : nullptr;
    ULONG* p;
    if (pRecord) {
        // The list is in the window's coordinates: once per visible rectangle, scissored to it.
        p = pulPM4Reserve(pHw, 2);
        *p++ = 0x00000598;  // register 0x1660
        *p++ = 0x10;
        vPM4Submit(pHw, p);
        for (ULONG i = 0; i < std::min<ULONG>(pRecord->cRects, WND_RECTS); ++i) {
            const RECTL& r = pRecord->arcl[i];
            LONG x0 = std::max<LONG>(r.left - pList->lXOrigin, 0), y0 = std::max<LONG>(r.top - pList->lYOrigin, 0);
            LONG x1 = r.right - pList->lXOrigin, y1 = r.bottom - pList->lYOrigin;
            // A rectangle the origin moves off the space shows nothing: no pass, rather than a
            // scissor on the first row or column.
            if (x1 <= x0 || y1 <= y0) continue;
            p = pulPM4Reserve(pHw, 19);
            *p++ = 0xC0011E00;
            *p++ = static_cast<ULONG>(y0) << 16 | (static_cast<ULONG>(x0) & 0xFFFF);
            *p++ = static_cast<ULONG>(y1 - 1) << 16 | (static_cast<ULONG>(x1 - 1) & 0xFFFF);
            *p++ = 0x000305A1;  // registers 0x1684 to 0x1690
            *p++ = static_cast<ULONG>(x0);
            *p++ = static_cast<ULONG>(x1 - 1);
            *p++ = static_cast<ULONG>(y0);
            *p++ = static_cast<ULONG>(y1 - 1);
            vPass(p);
        }
    } else {
        p = pulPM4Reserve(pHw, 16);
        vPass(pulClipReset(p));
    }
    pHw->ulOwner = ulAddress(pClient);
    if (!(pList->dwFlags & (QSF_CONSUME | QSF_RETIRE))) vDebugPrint(DL_FAIL, "uQSSubmitList - Error no timestamp flags set!");
    ULONGLONG li = ppdev->liLastTimeStamp;
    p = pulPM4Reserve(pHw, 8);
    for (ULONG fl : {QSF_CONSUME, QSF_RETIRE}) {
        if (!(pList->dwFlags & fl)) continue;
        *p++ = PM4_TIMESTAMP;
        *p++ = static_cast<ULONG>(li);
        *p++ = static_cast<ULONG>(li >> 32);
    }
    pHw->liLastSentConsumed = pHw->liLastSentRetired = li;
    vPM4Submit(pHw, p);
    p = pulPM4Reserve(pHw, 5);
    vPM4Submit(pHw, pulClipReset(p));
    pHw->ulOwner = ulAddress(pClient);
}

ULONG uQSSubmitList(QSSUBMITLIST* pList) {
    vDebugPrint(QS_LEVEL, "uQSSubmitList - ENTRY");
    ULONG ul = [pList]() -> ULONG {
        if (!pList || pList->dwSize != sizeof(QSSUBMITLIST)) return QSERR_BAD_PARAMETERS;
        if (pList->dwBytes & 3) {
            vDebugPrint(QS_LEVEL, "uQSSubmitList - list size is not DWORD aligned");
            return QSERR_MISALIGNED;
        }
        if ((pList->dwFlags & (QSF_PRIMARY | QSF_SECONDARY)) != QSF_SECONDARY) pList->dwFlags |= QSF_PRIMARY;
        if ((pList->dwFlags & QSF_OFFSET) && (pList->dwListOffset & 3)) {
            vDebugPrint(QS_LEVEL, "uQSSubmitList - dwListOffset is not DWORD aligned!");
            return QSERR_MISALIGNED;
        }
        auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(pList->hclient));
        if (!pClient || !pClient->ppdev) return QSERR_BAD_CLIENT;
        PDEV* ppdev = pClient->ppdev;
        if ((pList->dwFlags & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return QSERR_NO_SECONDARY;
        if ((pList->dwFlags & QSF_FLIPS) && (ppdev->flQSCaps & QSCAPS_NO_FLIPS)) {
            vDebugPrint(QS_LEVEL, "uQSSubmitList - flipping not supported!");
            return QSERR_UNSUPPORTED;
        }
        if (ULONG u = ulRunning(ppdev)) return u;
        if (!pList->hInList && !(pList->dwFlags & QSF_FLIPS)) return QSERR_BAD_PARAMETERS;
        if ((pList->dwFlags & QSF_WINDOWED) && (pClient->flClient & QSC_WINDOW)) return QSERR_WINDOW_CLIENT;
        // The flip flags ask nothing of the rings themselves: a request that carries only them has no
        // list to send.
        if (!pList->hInList) {
            vSynchronousAfterSubmit(ppdev);
            return QS_OK;
        }
        vDebugPrint(QS_LEVEL, "uQSSubmitList - hclient 0x%lX submitting hInList = 0x%lX", pList->hclient, pList->hInList);
        if (!pClient->cBlocks) {
            vDebugPrint(QS_LEVEL, "uQSSubmitList - Client has no lists allocated!");
            return QSERR_NOT_OWNER;
        }
        DMABLOCK* pRun = pRunOfHandle(ppdev, pList->hInList);
        if (!pRun || pRun->hclient != pClient || !(pRun->flBlock & DMAB_ALLOCATED)) return QSERR_NOT_OWNER;
        // The list, its filler and its offset lie within the run.
        ULONG cjList = pList->dwBytes + ((pList->dwBytes / 4) & 1) * 4;
        if (pList->dwBytes > ulRunBytes(pRun) || cjList > ulRunBytes(pRun)) return QSERR_BAD_PARAMETERS;
        if ((pList->dwFlags & QSF_OFFSET) && pList->dwListOffset > pList->dwBytes) return QSERR_BAD_PARAMETERS;
        DMAPOOL* pPool = pRun->pDmaPool;
        if (pList->dwBytes && !(ppdev->flQS & QS_SUSPENDED)) {
            ULONG cWords = pList->dwBytes / 4;
            if (cWords & 1) {
                reinterpret_cast<ULONG*>(pPool->pvLinear + ulRunOffset(pRun))[cWords] = PM4_TYPE2;
                ++cWords;
            }
            pList->dwBytes = cWords;
            if ((ppdev->flQSCaps & QSCAPS_MERGED_STAMPS) && (pList->dwFlags & (QSF_CONSUME | QSF_RETIRE)))
                pList->dwFlags = (pList->dwFlags & ~QSF_CONSUME) | QSF_RETIRE;
            if ((pList->dwFlags & (QSF_CONSUME | QSF_RETIRE)) != QSF_CONSUME) pList->dwFlags |= QSF_RETIRE;
            if (ppdev->flQSCaps & QSCAPS_NO_OFFSETS) pList->dwFlags &= ~QSF_OFFSET;
            vQSNextTimeStamp(&ppdev->liLastTimeStamp);
            if (pList->dwFlags & QSF_SECONDARY) vQSSubmitToRing(ppdev->pHwSecondary, pList, pClient, pRun);
            if (pList->dwFlags & QSF_PRIMARY) vQSSubmitToRing(ppdev->pHw, pList, pClient, pRun);
            pRun->liTimeStamp = ppdev->liLastTimeStamp;
            pList->liTimeStampLow = static_cast<ULONG>(ppdev->liLastTimeStamp);
            pList->liTimeStampHigh = static_cast<ULONG>(ppdev->liLastTimeStamp >> 32);
        } else {
            pList->dwBytes /= 4;
        }
        if (!(pList->dwFlags & QSF_KEEP)) {
            pClient->cBlocks -= pRun->wBlocks;
            pRun->hclient = nullptr;
            if (bTrimDMARun(pPool, pRun, pList->dwBytes * 4)) {
                vUnlinkDMABlock(pRun);
                ULONG fl = 0;
                if (pList->dwFlags & QSF_CONSUME)
                    fl |= (pList->dwFlags & QSF_SECONDARY ? DMAB_CONSUMED_SECONDARY : 0) | (pList->dwFlags & QSF_PRIMARY ? DMAB_CONSUMED_PRIMARY : 0);
                if (pList->dwFlags & QSF_RETIRE)
                    fl |= (pList->dwFlags & QSF_SECONDARY ? DMAB_RETIRED_SECONDARY : 0) | (pList->dwFlags & QSF_PRIMARY ? DMAB_RETIRED_PRIMARY : 0);
                pRun->flBlock = fl;
                vInsertSubmittedDMABlock(pPool, pRun);
            }
        } else {
            pRun->flBlock |= DMAB_SUBMITTED;
        }
        vSynchronousAfterSubmit(ppdev);
        return QS_OK;
    }();
    vDebugPrint(QS_LEVEL, "uQSSubmitList - EXIT (return 0x%lX)", ul);
    return ul;
}

ULONG uQSFreeList(QSFREELIST* pList) {
    vDebugPrint(QS_LEVEL, "uQSFreeList - ENTRY");
    ULONG ul = [pList]() -> ULONG {
        if (!pList || pList->dwSize != sizeof(QSFREELIST)) return QSERR_BAD_PARAMETERS;
        if (!pList->hInList) return QSERR_NOT_OWNER;
        auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(pList->hclient));
        if (!pClient || !pClient->ppdev) return QSERR_BAD_CLIENT;
        PDEV* ppdev = pClient->ppdev;
        if (!pClient->cBlocks) {
            vDebugPrint(QS_LEVEL, "uQSFreeList - Client has no lists allocated!");
            return QSERR_NOT_OWNER;
        }
        ULONG fl = pList->dwFlags;
        if ((ppdev->flQSCaps & QSCAPS_MERGED_STAMPS) && (fl & (QSF_CONSUME | QSF_RETIRE)))
            fl = (fl & ~(QSF_CONSUME | QSF_RETIRE)) | QSF_FREE_STAMP;
        if (ppdev->flQSCaps & QSCAPS_NO_TRIM) fl &= ~QSF_TRIM;
        if ((fl & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return QSERR_NO_SECONDARY;
        if ((fl & (QSF_PRIMARY | QSF_SECONDARY)) != QSF_SECONDARY) fl |= QSF_PRIMARY;
        if (ULONG u = ulRunning(ppdev)) return u;
        DMABLOCK* pRun = pRunOfHandle(ppdev, pList->hInList);
        if (!pRun || pRun->hclient != pClient || !(pRun->flBlock & DMAB_ALLOCATED)) return QSERR_NOT_OWNER;
        vDebugPrint(QS_LEVEL, "uQSFreeList - hclient 0x%lX freeing hInList = 0x%lX", pList->hclient, pList->hInList);
        DMAPOOL* pPool = pRun->pDmaPool;
        pClient->cBlocks -= pRun->wBlocks;
        pRun->hclient = nullptr;
        if ((fl & QSF_TRIM) && !bTrimDMARun(pPool, pRun, pList->dwBytes)) return QS_OK;
        vUnlinkDMABlock(pRun);
        if (!(fl & (QSF_FREE_STAMP | QSF_CONSUME | QSF_RETIRE))) {
            if (!(fl & QSF_CALLER_STAMP)) {
                vInsertFreeDMABlock(pPool, pRun);
                return QS_OK;
            }
            pRun->liTimeStamp = liStamp(pList->liTimeStampLow, pList->liTimeStampHigh);
            pRun->flBlock = DMAB_BY_STAMP | (fl & QSF_SECONDARY ? DMAB_RETIRED_SECONDARY : 0) | (fl & QSF_PRIMARY ? DMAB_RETIRED_PRIMARY : 0);
            vInsertSubmittedDMABlock(pPool, pRun);
            return QS_OK;
        }
        pRun->flBlock = 0;
        if (!(ppdev->flQS & QS_SUSPENDED)) {
            vQSNextTimeStamp(&ppdev->liLastTimeStamp);
            if (fl & QSF_SECONDARY) {
                vWriteStamp(ppdev->pHwSecondary, pClient);
                pRun->flBlock |= DMAB_CONSUMED_SECONDARY;
            }
            if (fl & QSF_PRIMARY) {
                vWriteStamp(ppdev->pHw, pClient);
                pRun->flBlock |= DMAB_CONSUMED_PRIMARY;
            }
        }
        pRun->liTimeStamp = ppdev->liLastTimeStamp;
        vInsertSubmittedDMABlock(pPool, pRun);
        return QS_OK;
    }();
    vDebugPrint(QS_LEVEL, "uQSFreeList - EXIT (return 0x%lX)", ul);
    return ul;
}

BOOL bQSTimeStampReached(HWCONTEXT* pHw, ULONG fl, ULONG ulLow, ULONG ulHigh) {
    ULONGLONG li = liStamp(ulLow, ulHigh);
    BOOL b = bStampReached(pHw->liLastReadConsumed, li);
    auto bCheck = [&] {
        if (bStampReached(pHw->liLastReadConsumed, li)) return TRUE;
        vReadStamps(pHw);
        BOOL bNow = bStampReached(pHw->liLastReadConsumed, li);
        vDebugPrint(QS_LEVEL, bNow ? "uQSTimeStampRetired - Checked HW" : "uQSTimeStampRetired - Has Not Retired");
        return bNow;
    };
    if (b) return TRUE;
    if (!(fl & QSF_WAIT)) return bCheck();
    // A wait for a stamp the engine never reaches ends as a chip that does not answer.
    vPollChip("uQSTimeStampRetired - stamp not reached", [&] { return (b = bCheck()) != FALSE; });
    return b;
}

VOID vQSFreeClientBlocks(PDEV* ppdev, QSCLIENT* pClient) {
    if (!ppdev->dTotalDMABlocks) return;
    for (DMAPOOL& pool : ppdev->aDmaPool) {
        if (!(pool.dFlags & DMAPOOL_ALLOCATED)) continue;
        DMABLOCK* pHead = pAllocatedHead(&pool);
        for (DMABLOCK* p = pHead->pNext; p != pHead;) {
            DMABLOCK* pNext = p->pNext;
            if (p->hclient == pClient) {
                pClient->cBlocks -= p->wBlocks;
                vFreeRun(&pool, p);
            }
            p = pNext;
        }
    }
}
