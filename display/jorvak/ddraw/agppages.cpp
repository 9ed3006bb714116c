// Blocks of pages from the miniport's AGP reserve, for AGP textures, AGP overlays and the decoder's
// buffer alike: one request, one count in the PDEV, one release.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/ddraw/ddraw.h"

namespace {
constexpr ULONG IOCTL_PAGES_ALLOC = 0x2325C0, IOCTL_PAGES_FREE = 0x2325C4;
}  // namespace

BOOL bAllocAgpBlock(PDEV* ppdev, SURFPRIV* p, ULONG cPages) {
    std::memset(p->aulAgpBlock, 0, sizeof p->aulAgpBlock);
    p->aulAgpBlock[AGP_BLOCK_PAGES] = cPages;
    if (!bMiniportRequest(ppdev, IOCTL_PAGES_ALLOC, p->aulAgpBlock, sizeof p->aulAgpBlock, p->aulAgpBlock,
                          sizeof p->aulAgpBlock)) {
        p->aulAgpBlock[AGP_BLOCK_TAKEN] = 0;
        return FALSE;
    }
    // The block is given back by the count asked, whatever the answer says.
    BOOL bWhole = p->aulAgpBlock[AGP_BLOCK_PAGES] >= cPages;
    p->aulAgpBlock[AGP_BLOCK_PAGES] = cPages;
    ppdev->cAgpPages += cPages;
    if (bWhole && p->aulAgpBlock[AGP_BLOCK_LINEAR]) return TRUE;
    vReleaseAgpBlock(ppdev, p);  // a short block, or pages the processor cannot reach, hold nothing
    return FALSE;
}

VOID vReleaseAgpBlock(PDEV* ppdev, SURFPRIV* p) {
    if (!p->aulAgpBlock[AGP_BLOCK_TAKEN]) return;
    ULONG c = p->aulAgpBlock[AGP_BLOCK_PAGES];
    ppdev->cAgpPages -= c <= ppdev->cAgpPages ? c : ppdev->cAgpPages;
    bMiniportRequest(ppdev, IOCTL_PAGES_FREE, p->aulAgpBlock, sizeof p->aulAgpBlock, nullptr, 0);
    p->aulAgpBlock[AGP_BLOCK_TAKEN] = 0;
}
