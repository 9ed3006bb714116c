// Committing and releasing the AGP pages under a block; a page stays committed while any block on it is.
#include "cordix/core/miniport.h"
#include "cordix/core/pdev.h"
#include "sharedcore/agp.h"

namespace {

enum { FIRST_PAGE = 1, LAST_PAGE = 2 };

BOOL bCommitted(const CH* pch) { return !(pch->flags & CH_SENTINEL) && (pch->flags & CH_COMMITTED); }

// Whether another committed block lies on the block's first or last page.
BOOL bAGPPageShared(CH* pch, int iWhich) {
    ULONG ulPage = pch->pHeap->ppdev->ulPageSize;
    CH* pSentinel = pch->pHeap->pAddressList;
    if (iWhich == FIRST_PAGE) {
        ULONG ulFirst = pch->pjLinear & ~(ulPage - 1);
        CH* p = pch->pAddrPrev;
        for (; p != pSentinel && p->pjLinear >= ulFirst; p = p->pAddrPrev)
            if (bCommitted(p)) return TRUE;
        return p != pSentinel && p->pjLinear + p->cjSize > ulFirst && bCommitted(p);
    }
    ULONG ulLast = (pch->pjLinear + pch->cjSize - 1) & ~(ulPage - 1);
    for (CH* p = pch->pAddrNext; p != pSentinel && p->pjLinear < ulLast + ulPage; p = p->pAddrNext)
        if (bCommitted(p)) return TRUE;
    return FALSE;
}

BOOL bAGPPages(CH* pch, DWORD code, const AGPMESSAGES& m) {
    PDEV* ppdev = pch->pHeap->ppdev;
    ULONG ulPage = ppdev->ulPageSize;
    if (ulPage == 0 || (ulPage & (ulPage - 1))) return FALSE;
    ULONG ulStart = bAGPPageShared(pch, FIRST_PAGE) ? ulAlignUp(pch->pjLinear, ulPage) : pch->pjLinear & ~(ulPage - 1);
    ULONG ulEnd = pch->pjLinear + pch->cjSize;
    ulEnd = bAGPPageShared(pch, LAST_PAGE) ? ulEnd & ~(ulPage - 1) : ulAlignUp(ulEnd, ulPage);
    return bAGPPageRequest(ppdev->hDriver, code, ulStart, ulEnd, ulPage, ppdev->heapAgp.pjBase, m);
}

}  // namespace

BOOL bAGPCommitCH(CH* pch) {
    return bAGPPages(pch, IOCTL_KEL_AGP_COMMIT, gAgpCommitMessages);
}

BOOL bAGPFreeCH(CH* pch) {
    pch->flags &= ~CH_COMMITTED;
    return bAGPPages(pch, IOCTL_KEL_AGP_FREE, gAgpFreeMessages);
}
