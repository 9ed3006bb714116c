// MapMemory: the DirectDraw process's views of the frame buffer and of the five aperture windows,
// one record per process for Lock to find them by.
#include "jorvak/core/entries.h"
#include "jorvak/ddraw/ddraw.h"

namespace {

// Answers DirectDraw's requests to map or unmap video memory for a process by having the miniport
// share or unshare each range. In true color a map builds a record of the frame buffer view and
// the window views, links it into the PDEV's list and returns the first window's address, by which
// an unmap finds the record again. In other modes there is a single view and no record, so its
// address is enough to undo it.
constexpr ULONG kWindowSize = 0x1000000;
constexpr ULONG kWindows = 5;

ULONG ulShare(PDEV* ppdev, HANDLE hProcess, ULONG ulOffset, ULONG cjSize) {
    VIDEO_SHARE_MEMORY share = {hProcess, ulOffset, cjSize, nullptr};
    VIDEO_SHARE_MEMORY_INFORMATION info = {};
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, sizeof share, &info, sizeof info)) return 0;
    return ulAddr(info.VirtualAddress);
}

BOOL bUnshare(PDEV* ppdev, HANDLE hProcess, ULONG ulAddress) {
    VIDEO_SHARE_MEMORY share = {hProcess, 0, 0, pFromAddr<VOID>(ulAddress)};
    return bMiniportRequest(ppdev, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, sizeof share, nullptr, 0);
}

// Gives back a record's views up to the first it does not hold; TRUE when all were held.
BOOL bUnshareRecord(PDEV* ppdev, HANDLE hProcess, MAPREC* pRec) {
    if (pRec->ulPrimary) bUnshare(ppdev, hProcess, pRec->ulPrimary);
    // MapMemory fills the windows in order into zeroed memory, so the first zero marks the end of
    // what is held.
    for (ULONG ul : pRec->aulWindow) {
        if (!ul) return FALSE;
        bUnshare(ppdev, hProcess, ul);
    }
    return TRUE;
}

}  // namespace

MAPREC* pFindMapRec(PDEV* ppdev, ULONG ulAddress) {
    for (MAPREC* p = ppdev->pMapRecs; p; p = p->pNext)
        if (ulAddress && p->aulWindow[0] == ulAddress) return p;
    return nullptr;
}

VOID vUnlinkMapRec(PDEV* ppdev, MAPREC* pRec) {
    // Walking the links rather than the records lets the head be removed like any other; a record
    // not in the list changes nothing.
    for (MAPREC** pp = &ppdev->pMapRecs; *pp; pp = &(*pp)->pNext)
        if (*pp == pRec) {
            *pp = pRec->pNext;
            return;
        }
}

VOID vFreeMapRecs(PDEV* ppdev) {
    while (MAPREC* p = ppdev->pMapRecs) {
        ppdev->pMapRecs = p->pNext;
        bUnshareRecord(ppdev, nullptr, p);
        EngFreeMem(p);
    }
}

DWORD APIENTRY MapMemory(PDD_MAPMEMORYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    ULONG fpProcess = static_cast<ULONG>(pd->fpProcess);
    // Failure is the default: the return value is DDHAL_DRIVER_HANDLED on each path, so ddRVal
    // alone carries the outcome.
    pd->ddRVal = E_FAIL;
    if (!ppdev->bTrueColor) {
        if (pd->bMap) {
            // The size is rounded up to 64 KB: 600 lines of 800 bytes are 0x75300, shared as
            // 0x80000.
            ULONG cj = (ppdev->cyMemory * static_cast<ULONG>(ppdev->lDelta) + 0xFFFF) & ~0xFFFFu;
            ULONG ul = ulShare(ppdev, pd->hProcess, ppdev->ulPrimaryOffset, cj);
            if (ul) {
                pd->fpProcess = ul;
                pd->ddRVal = DD_OK;
            }
        } else if (fpProcess && bUnshare(ppdev, pd->hProcess, fpProcess)) {
            pd->ddRVal = DD_OK;
        }
        return DDHAL_DRIVER_HANDLED;
    }
    if (!pd->bMap) {
        MAPREC* pRec = pFindMapRec(ppdev, fpProcess);
        if (pRec) {
            vUnlinkMapRec(ppdev, pRec);
            if (bUnshareRecord(ppdev, pd->hProcess, pRec)) pd->ddRVal = DD_OK;
            EngFreeMem(pRec);
        }
        return DDHAL_DRIVER_HANDLED;
    }
    auto* pRec = static_cast<MAPREC*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(MAPREC), ALLOC_TAG));
    if (!pRec) return DDHAL_DRIVER_HANDLED;
    pRec->ulPrimary = ulShare(ppdev, pd->hProcess, ppdev->ulPrimaryOffset, ppdev->cjVideoMemory);
    BOOL bOk = pRec->ulPrimary != 0;
    for (ULONG i = 0; bOk && i < kWindows; ++i) bOk = (pRec->aulWindow[i] = ulShare(ppdev, pd->hProcess, APERTURE_WINDOW(i), kWindowSize)) != 0;
    if (!bOk) {
        EngFreeMem(pRec);
        return DDHAL_DRIVER_HANDLED;
    }
    pRec->pNext = ppdev->pMapRecs;
    ppdev->pMapRecs = pRec;
    // This address is the key pFindMapRec compares, so it must stay window 0.
    pd->fpProcess = pRec->aulWindow[0];
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
