// Preparing a texture for drawing: its format code, size codes, address and description words, and
// a source colour key turned into alpha where the format has room for it.
#include "jorvak/texture/tiling.h"

#include <cstring>

namespace {

constexpr ULONG kOptNoKeyConversion = 0x2000;
constexpr ULONG kKeyRegisterResend = 0x12345678;  // no key looks like this: the next write sends the key

// Zero stands for a side of 1 and also for one that is not a power of two or exceeds 2048: 256
// gives 8, 300 gives 0.
ULONG ulLog2(ULONG n) {
    if (n < 2 || n > 2048 || (n & (n - 1))) return 0;
    return static_cast<ULONG>(__builtin_ctz(n));
}

// Among the 16-bit formats only the green mask decides, and a mask that is neither 0x7E0 nor 0x3E0
// counts as 4444.
ULONG ulFormat(const SURFHANDLE* p) {
    if (p->ddpf.dwFlags & DDPF_FOURCC) {
        switch (p->ddpf.dwFourCC) {
        case MAKEFOURCC('D', 'X', 'T', '2'):
        case MAKEFOURCC('D', 'X', 'T', '3'): return TEXFMT_DXT23;
        case MAKEFOURCC('D', 'X', 'T', '4'):
        case MAKEFOURCC('D', 'X', 'T', '5'): return TEXFMT_DXT45;
        default: return TEXFMT_DXT1;
        }
    }
    if (p->cBits == 32) return TEXFMT_8888;
    return p->ddpf.dwGBitMask == 0x7E0 ? TEXFMT_565 : p->ddpf.dwGBitMask == 0x3E0 ? TEXFMT_1555 : TEXFMT_4444;
}

BOOL bKeyable(ULONG ulFmt) { return ulFmt == TEXFMT_8888 || ulFmt == TEXFMT_1555 || ulFmt == TEXFMT_4444; }

// Key texels get no alpha; without an alpha channel every other texel gets full alpha.
template <typename T>
VOID vKeyTexels(BYTE* pj, ULONG cTexels, T colour, T alpha, T key, BOOL bNoAlpha) {
    for (ULONG i = 0; i < cTexels; ++i) {
        T v;
        std::memcpy(&v, pj + i * sizeof v, sizeof v);
        // Alpha is left out of the comparison and the colour bits are kept, so keying again with
        // the same key changes nothing more. In 1555 with key 0x7C00, texel 0xFC00 becomes 0x7C00;
        // without an alpha channel, 0x001F becomes 0x801F.
        if ((v & colour) == (key & colour)) v = static_cast<T>(v & ~alpha);
        else if (bNoAlpha) v = static_cast<T>(v | alpha);
        std::memcpy(pj + i * sizeof v, &v, sizeof v);
    }
}

// Every texel of the tiled block is keyed: order does not matter, and the padding is never sampled.
VOID vKey(PDEV* ppdev, SURFHANDLE* p) {
    BOOL bNoAlpha = (p->flKey & TEXKEY_NO_ALPHA) != 0;
    ULONG key = p->ckSrcBlt.dwColorSpaceLowValue;
    if (!bNoAlpha && !key) return;
    BYTE* pj = pjTexels(ppdev, p->pPriv);
    ULONG cj = cjTiledSize(p->cx, p->cy, p->cBits);
    switch (p->ulFormat) {
    case TEXFMT_8888: vKeyTexels<ULONG>(pj, cj / 4, 0xFFFFFF, 0xFF000000, key, bNoAlpha); break;
    case TEXFMT_1555: vKeyTexels<USHORT>(pj, cj / 2, 0x7FFF, 0x8000, static_cast<USHORT>(key), bNoAlpha); break;
    // Both callers ask bKeysNow first, which admits three formats, so what is left here is 4444.
    default: vKeyTexels<USHORT>(pj, cj / 2, 0x0FFF, 0xF000, static_cast<USHORT>(key), bNoAlpha); break;
    }
}

BOOL bKeysNow(const D3DCTX* ctx, const SURFHANDLE* p) {
    return (p->flLocal & DDRAWISURF_HASCKEYSRCBLT) && (ctx->flState & CTXF_COLORKEY) &&
           !(ctx->ppdev->flOptions & kOptNoKeyConversion) && bKeyable(p->ulFormat);
}

// Relies on the ulFormat and flKey that vTextureSetup stored, so the texture must have been
// prepared before.
VOID vTextureRekey(D3DCTX* ctx, SURFHANDLE* p) {
    ctx->aulTexRegs[1] = kKeyRegisterResend;
    if (bKeysNow(ctx, p)) vKey(ctx->ppdev, p);
}

VOID vTextureSetup(D3DCTX* ctx, SURFHANDLE* p) {
    SURFPRIV* pp = p->pPriv;
    p->ulLog2Width = ulLog2(p->cx);
    p->ulLog2Height = ulLog2(p->cy);
    p->ulFormat = ulFormat(p);
    BOOL bAlphaMask = (p->ddpf.dwFlags & DDPF_ALPHAPIXELS) && p->ddpf.dwRGBAlphaBitMask;
    // Assigned afresh, which drops the flags of an earlier setup, and before vKey, which reads
    // TEXKEY_NO_ALPHA from it.
    p->flKey = ((p->ulFormat == TEXFMT_1555 || p->ulFormat == TEXFMT_8888) && !bAlphaMask) ? TEXKEY_NO_ALPHA : 0;
    p->bTwoPass = (pp->flState & (SURF_BOX_TESTED | SURF_NOT_BOX_FILTERED)) != SURF_BOX_TESTED;
    if (p->flLocal & DDRAWISURF_HASCKEYSRCBLT) {
        ctx->aulTexRegs[1] = kKeyRegisterResend;
        if (bKeyable(p->ulFormat)) {
            if (bKeysNow(ctx, p)) vKey(ctx->ppdev, p);
            p->flKey |= TEXKEY_ALPHA;
        } else if (p->ulFormat == TEXFMT_565 || p->ulFormat == TEXFMT_DXT1) {
            // These formats are not keyed in memory: the texels stay as they are and the key value
            // is kept beside them.
            p->ulKeyUsed = p->ckSrcBlt.dwColorSpaceLowValue;
            p->flKey |= TEXKEY_RECORDED;
        }
    }
    // A 256 x 64 texture has 6 in the height byte and 8 in the width byte, so its low sixteen bits
    // are 0x0608.
    p->ulTexDesc = p->ulFormat << 16 | p->ulLog2Height << 8 | p->ulLog2Width;
    ctx->flDirty |= DIRTY_TEXDESC;
    p->ulTexAddress = ulD3DTextureAddress(p);
}

}  // namespace

ULONG ulD3DTextureAddress(const SURFHANDLE* p) {
    if (!p->pPriv || !(p->pPriv->flState & SURF_AGP)) return p->ulVideoOffset & ~7u;
    // An address already set wins; otherwise it is the heap's base plus the surface's distance
    // from the heap's start.
    ULONG ul = p->ulAgpAddress ? p->ulAgpAddress : p->ppdev->ulAgpHeapBase + p->fpHeapOffset - p->fpHeapStart;
    return ul | 3;
}

VOID vD3DPrepareTexture(D3DCTX* ctx, SURFHANDLE* p) {
    SURFPRIV* pp = p->pPriv;
    if (!bTiledTexture(pp, p->flCaps)) return;
    if (p->bPrepared) vTextureRekey(ctx, p);
    // New contents, such as levels from vGenerateMipChain, void the earlier setup; the flag is
    // cleared here so that one change causes one new setup.
    if (pp->flState & SURF_CONTENTS_CHANGED) {
        pp->flState &= ~SURF_CONTENTS_CHANGED;
        p->bPrepared = FALSE;
    }
    if (!p->bPrepared) {
        p->bPrepared = TRUE;
        vTextureSetup(ctx, p);
    }
}
