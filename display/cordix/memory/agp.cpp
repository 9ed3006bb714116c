// Committing and releasing the AGP pages under a block; a page stays committed while any block on it is.
#include "cordix/core/miniport.h"
#include "cordix/core/pdev.h"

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

struct Messages {
    PCSTR pszRange, pszStart, pszEnd, pszMultiple, pszSize, pszFailed;
};

BOOL bAGPPages(CH* pch, DWORD code, const Messages& m) {
    PDEV* ppdev = pch->pHeap->ppdev;
    ULONG ulPage = ppdev->ulPageSize;
    if (ulPage == 0 || (ulPage & (ulPage - 1))) return FALSE;
    ULONG ulStart = bAGPPageShared(pch, FIRST_PAGE) ? ulAlignUp(pch->pjLinear, ulPage) : pch->pjLinear & ~(ulPage - 1);
    ULONG ulEnd = pch->pjLinear + pch->cjSize;
    ulEnd = bAGPPageShared(pch, LAST_PAGE) ? ulEnd & ~(ulPage - 1) : ulAlignUp(ulEnd, ulPage);
    if (ulStart >= ulEnd) return TRUE;
    ULONG cj = ulEnd - ulStart;
    CDX_ASSERT(ulStart >= ppdev->heapAgp.pjBase, m.pszRange);
    CDX_ASSERT(!(ulStart & (ulPage - 1)), m.pszStart);
    CDX_ASSERT(!(ulEnd & (ulPage - 1)), m.pszEnd);
    CDX_ASSERT(!(cj & (ulPage - 1)), m.pszMultiple);
    CDX_ASSERT(cj < 0x2000000, m.pszSize);
    ULONG aul[6] = {0, 0, ulStart, 0, 0, cj};
    if (!bMiniportRequest(ppdev->hDriver, code, aul, sizeof aul, nullptr, 0)) {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "%s", m.pszFailed);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL bAGPCommitCH(CH* pch) {
    static const Messages m = {"bAGPCommitCH: AGP pOffset is not in AGP range", "bAGPCommitCH: AGP start offset is not aligned",
                               "bAGPCommitCH: AGP end offset is not aligned", "bAGPCommitCH: AllocSize is not multiples of 4k",
                               "bAGPCommitCH: AllocSize exceeds 32MB", "bAGPCommitCH - failed to commit AGP memory"};
    return bAGPPages(pch, IOCTL_KEL_AGP_COMMIT, m);
}

BOOL bAGPFreeCH(CH* pch) {
    static const Messages m = {"bAGPFreeCH: AGP pOffset is not in AGP range", "bAGPFreeCH: AGP start offset is not aligned",
                               "bAGPFreeCH: AGP end offset is not aligned", "bAGPFreeCH: AllocSize is not multiples of 4k",
                               "bAGPFreeCH: AllocSize exceeds 32MB", "bAGPFreeCH - failed to free AGP memory"};
    pch->flags &= ~CH_COMMITTED;
    return bAGPPages(pch, IOCTL_KEL_AGP_FREE, m);
}
