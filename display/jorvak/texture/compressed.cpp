// Compressed textures: 4 x 4 blocks in rows of blocks, in video memory as the application gives them.
// A level smaller than a block fills the block by repeating its texels' codes, so that whichever of
// the block's texels the engine fetches holds the level's own.
#include "jorvak/texture/tiling.h"

#include "jorvak/fifo/fifo.h"

#include <cstring>

namespace {

// The sixteen codes of `bits` bits at `pj` (reading order), the columns from cx on and the rows
// from cy on copied from the first ones.
VOID vRepeatCodes(BYTE* pj, ULONG bits, ULONG cx, ULONG cy) {
    if (cx >= 4 && cy >= 4) return;
    ULONGLONG v = 0;
    ULONG cj = 2 * bits;  // sixteen codes
    std::memcpy(&v, pj, cj);
    const ULONGLONG field = (1ull << bits) - 1;
    auto get = [&](ULONG x, ULONG y) { return (v >> ((4 * y + x) * bits)) & field; };
    auto put = [&](ULONG x, ULONG y, ULONGLONG c) {
        ULONG s = (4 * y + x) * bits;
        v = (v & ~(field << s)) | (c << s);
    };
    for (ULONG y = 0; y < 4; ++y)
        for (ULONG x = cx; x < 4; ++x) put(x, y, get(x % cx, y));
    for (ULONG y = cy; y < 4; ++y)
        for (ULONG x = 0; x < 4; ++x) put(x, y, get(x, y % cy));
    std::memcpy(pj, &v, cj);
}

// The colour codes sit in the last four bytes of every block; DXT2/3 put sixteen 4-bit alphas before
// the colours, DXT4/5 two alphas and sixteen 3-bit codes.
VOID vFillBlock(BYTE* pjBlock, ULONG cx, ULONG cy, DWORD dwFourCC) {
    ULONG cjBlock = dwFourCC == MAKEFOURCC('D', 'X', 'T', '1') ? 8 : 16;
    vRepeatCodes(pjBlock + cjBlock - 4, 2, cx, cy);
    if (dwFourCC == MAKEFOURCC('D', 'X', 'T', '2') || dwFourCC == MAKEFOURCC('D', 'X', 'T', '3'))
        vRepeatCodes(pjBlock, 4, cx, cy);
    else if (cjBlock == 16)
        vRepeatCodes(pjBlock + 2, 3, cx, cy);
}

}  // namespace

ULONG cjTextureBlock(const DDPIXELFORMAT& pf) {
    if (!(pf.dwFlags & DDPF_FOURCC)) return 0;
    switch (pf.dwFourCC) {
    case MAKEFOURCC('D', 'X', 'T', '1'): return 8;
    case MAKEFOURCC('D', 'X', 'T', '2'):
    case MAKEFOURCC('D', 'X', 'T', '3'):
    case MAKEFOURCC('D', 'X', 'T', '4'):
    case MAKEFOURCC('D', 'X', 'T', '5'): return 16;
    default: return 0;
    }
}

ULONG cjBlockRow(ULONG cx, ULONG cjBlock) { return (cx + 3) / 4 * cjBlock; }
ULONG cBlockRows(ULONG cy) { return (cy + 3) / 4; }

HRESULT hrUploadBlocks(const BYTE* pjSrc, LONG lPitch, SURFPRIV* p, const DDPIXELFORMAT& pf, ULONG cxTex, ULONG cx,
                       ULONG cy, PDEV* ppdev) {
    p->flState |= SURF_UPLOADED;
    ULONG cjBlock = cjTextureBlock(pf);
    if (!cjBlock) return E_NOTIMPL;
    ULONG cjRow = cjBlockRow(cx, cjBlock), cjTexRow = cjBlockRow(cxTex, cjBlock);
    vWaitForIdle(ppdev);
    BYTE* pjDst = pjTexels(ppdev, p);
    for (ULONG r = 0; r < cBlockRows(cy); ++r) std::memcpy(pjDst + r * cjTexRow, pjSrc + r * lPitch, cjRow);
    if (cx < 4 || cy < 4) {
        // A level one block wide or high: every block of it is filled alike.
        for (ULONG r = 0; r < cBlockRows(cy); ++r)
            for (ULONG b = 0; b < cjRow / cjBlock; ++b)
                vFillBlock(pjDst + r * cjTexRow + b * cjBlock, cx < 4 ? cx : 4, cy < 4 ? cy : 4, pf.dwFourCC);
    }
    return DD_OK;
}

VOID vReadBlocks(BYTE* pjDst, LONG lPitch, const SURFPRIV* p, const DDPIXELFORMAT& pf, ULONG cx, ULONG cy, PDEV* ppdev) {
    ULONG cjRow = cjBlockRow(cx, cjTextureBlock(pf));
    vWaitForIdle(ppdev);
    const BYTE* pjSrc = pjTexels(ppdev, p);
    for (ULONG r = 0; r < cBlockRows(cy); ++r, pjDst += lPitch, pjSrc += cjRow) std::memcpy(pjDst, pjSrc, cjRow);
}
