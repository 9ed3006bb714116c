// Texture binding preparation: the descriptor, address and format words of a record, its colour key
// in the engine's form, and the texels rewritten where a key becomes transparent alpha.
#include "fenwyr/d3d/d3d.h"

namespace {

// Turns a surface record into the words the engine needs to sample it. vPrepareTexture runs
// vPrepare once and marks the record with TS_PREPARED, so later calls return at once until that
// mark is cleared. vPrepare works in a fixed order: sizes and format first, then a CPU view of the
// texels, then the colour key, whose handling depends on the format, and last the descriptor and
// address. Applying a key can overwrite the texels themselves, so that step is bounded by the
// bytes known to lie behind the view.
constexpr ULONG kPrivFullChain = 0x80000000, kPrivPartChain = 0x40000000;
constexpr ULONG kCopyWindowBytes = 0x1000000;

// The table is read up to index 2048; larger sizes are held at 11, the logarithm of 2048.
ULONG ulLog2(ULONG n) { return n <= 2048 ? ajLog2[n] : 11; }

BOOL bFourCC(const DDPIXELFORMAT& pf, char c) {
    return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', c);
}

// Formats 4 and 5 share one engine format, as do 2 and 3. Anything else gets the caller's
// fallback.
ULONG ulCompressedFormat(const DDPIXELFORMAT& pf, ULONG ulOther) {
    if (bFourCC(pf, '4') || bFourCC(pf, '5')) return TF_DXT5;
    if (bFourCC(pf, '2') || bFourCC(pf, '3')) return TF_DXT3;
    return ulOther;
}

// Each texel equal to the key loses its alpha; without alpha in the format every other texel gains it.
template <class T>
VOID vKeyToAlpha(BYTE* pj, ULONG w, ULONG h, ULONG cjStep, T key, T alpha, BOOL bHasAlpha) {
    // With alpha in the format only key texels change, and a texel of zero has no alpha to lose,
    // so the walk would do nothing.
    if (bHasAlpha && !key) return;
    for (ULONG y = 0; y < h; ++y) {
        T* p = reinterpret_cast<T*>(pj + y * cjStep);
        for (ULONG x = 0; x < w; ++x) {
            // The whole texel is compared, alpha bits included. A second pass over the same texels
            // changes nothing as long as the key has no alpha bits.
            if (p[x] == key) p[x] = static_cast<T>(p[x] & ~alpha);
            else if (!bHasAlpha) p[x] = static_cast<T>(p[x] | alpha);
        }
    }
}

// `cjReach`: the bytes behind pjBase the walk may touch.
VOID vRewriteTexels(const SURFHANDLE* psh, BYTE* pjBase, ULONG cjReach, ULONG cjStep, ULONG key, ULONG cBits, ULONG alpha) {
    // Computed in 64 bits so that large sizes cannot wrap past the test. For 64 x 64 texels of 32
    // bits with a step of 256, the last byte needed is 63 * 256 + 256 = 16384. The height is
    // tested first because zero minus one would wrap.
    const unsigned long long cjRow = 1ull * psh->ulWidth * (cBits / 8);
    if (!pjBase || !psh->ulHeight || cjRow > cjStep ||
        1ull * (psh->ulHeight - 1) * cjStep + cjRow > cjReach)
        return;
    const BOOL bHasAlpha = !(psh->flTexState & TS_NO_ALPHA);
    if (cBits == 32) vKeyToAlpha<ULONG>(pjBase, psh->ulWidth, psh->ulHeight, cjStep, key, alpha, bHasAlpha);
    else vKeyToAlpha<USHORT>(pjBase, psh->ulWidth, psh->ulHeight, cjStep, static_cast<USHORT>(key),
                             static_cast<USHORT>(alpha), bHasAlpha);
}

VOID vPrepare(D3DCONTEXT* pctx, SURFHANDLE* r) {
    PDEV* ppdev = pctx->ppdev;
    r->dwLog2Width = ulLog2(r->ulWidth);
    r->dwLog2Height = ulLog2(r->ulHeight);
    r->dwLog2Max = r->dwLog2Width > r->dwLog2Height ? r->dwLog2Width : r->dwLog2Height;
    const DDPIXELFORMAT& pf = r->ddpf;
    switch (r->cBitsPerTexel) {
    case 0:
    case 4: r->ulHwFormat = ulCompressedFormat(pf, TF_DXT1); break;
    // Without a matching FourCC, an 8-bit record keeps the format it already had.
    case 8: r->ulHwFormat = ulCompressedFormat(pf, r->ulHwFormat); break;
    case 16:
        if (pf.dwGBitMask == 0x7E0) {
            r->ulHwFormat = TF_565;
        } else if (pf.dwGBitMask == 0x3E0) {
            r->ulHwFormat = TF_1555;
            // Tells vRewriteTexels that the top bit is free, so texels other than the key are made
            // opaque.
            if (!pf.dwRGBAlphaBitMask) r->flTexState |= TS_NO_ALPHA;
        } else {
            r->ulHwFormat = TF_4444;
        }
        break;
    case 32:
        r->ulHwFormat = TF_8888;
        if (!pf.dwRGBAlphaBitMask) r->flTexState |= TS_NO_ALPHA;
        break;
    default: break;
    }
    r->bFullChain = 0;
    SURFPRIV* psp = r->psp;
    // Without private data only sizes and format are set; the key, descriptor and address stay as
    // they were.
    if (!psp) return;

    r->pTexData = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(r->fpVidMem));
    ULONG cjStep = static_cast<ULONG>(r->lPitch), cjReach = 0;
    if (psp->flPriv & SP_LOCAL) {
        if (psp->ulLockSlot == SLOT_NONE) {
            const ULONG off = r->fpVidMem - static_cast<ULONG>(ppdev->fpPrimary);
            r->pTexData = ppdev->pjFrameBuffer + off;
            // An offset beyond video memory leaves a reach of zero, which makes vRewriteTexels
            // refuse the walk.
            cjReach = off < ppdev->cjVideoMemory ? ppdev->cjVideoMemory - off : 0;
        } else {
            // The aperture is bound to this surface again before its window address is taken.
            vRebindCopyAperture(ppdev, psp);
            r->pTexData = pjCopyWindow(ppdev, psp);
            cjReach = kCopyWindowBytes;
        }
    } else if ((psp->flPriv & SP_NONLOCAL) && psp->ulSmallOffset) {
        cjStep = r->cBitsPerTexel & ~7u;
    }
    // A chain counts as full when its levels were found to differ or were never judged. Only a
    // check that found no difference, or AC1_NO_EMULATION, gives 0.
    r->bFullChain = ((psp->flPriv & kPrivFullChain) || !(psp->flPriv & kPrivPartChain)) &&
                    !(ppdev->flAppCompat1 & AC1_NO_EMULATION);

    ULONG k = 0, kHigh = 0;
    if (!bGetRecordColorKey(r, &k, &kHigh)) {
        pctx->dwDirty |= DIRTY_COLORKEY;
        r->flTexState &= ~TS_KEYED;
    } else {
        const BOOL bKeying = (pctx->dwStateFlags & SF_COLORKEY) != 0;
        const BOOL bKeyInAlpha = (ppdev->flAppCompat1 & AC1_KEY_IN_ALPHA) != 0;
        // The rewrite goes to the user copy when there is one, and its reach is then that copy's
        // level size instead of the frame buffer's.
        BYTE* pjTexels = psp->pvUser ? static_cast<BYTE*>(psp->pvUser) : r->pTexData;
        if (psp->pvUser) cjReach = psp->cjLevel;
        switch (r->ulHwFormat) {
        case TF_DXT1:  // the surface code never sets the spare word that would take the key from a palette
        case TF_565:
            r->flTexState |= TS_KEY_REGISTER;
            r->dwColorKey = k;
            break;
        case TF_8888:
            // Texels are overwritten only while keying is on, since the alpha they had is lost.
            if (bKeying) vRewriteTexels(r, pjTexels, cjReach, cjStep, k, 32, 0xFF000000);
            r->flTexState |= TS_KEY_IN_ALPHA;
            break;
        case TF_1555:
            // Moves red and green up one bit into 565 positions, with the low green bit zero:
            // 0x7C1F becomes 0xF81F.
            if (!bKeyInAlpha) r->dwColorKey = ((k & 0x7FE0) << 1) | (k & 0x1F);
            else if (bKeying) vRewriteTexels(r, pjTexels, cjReach, cjStep, k, 16, 0x8000);
            r->flTexState |= TS_KEY_IN_ALPHA;
            break;
        case TF_4444:
            // Each 4-bit channel goes to the top of its 565 field: 0xF0F becomes 0xF01E.
            if (!bKeyInAlpha) r->dwColorKey = ((k & 0xF00) << 4) | ((k & 0xF0) << 3) | ((k & 0xF) << 1);
            else if (bKeying) vRewriteTexels(r, pjTexels, cjReach, cjStep, k, 16, 0xF000);
            r->flTexState |= TS_KEY_IN_ALPHA;
            break;
        default: break;
        }
    }
    // A 256 x 64 texture has logarithms 8 and 6, so the low byte is 0x68; the format sits above
    // it.
    r->dwTexDesc = (r->dwLog2Width & 0xF) | ((r->dwLog2Height & 0xF) << 4) | ((r->ulHwFormat & 0xF) << 8);
    r->dwTexAddr = ulTextureAddress(pctx, r);
}

}  // namespace

BOOL bGetLocalColorKey(const DD_SURFACE_LOCAL* plcl, ULONG* pulLow, ULONG* pulHigh) {
    if (!(plcl->dwFlags & DDRAWISURF_HASCKEYSRCBLT)) return FALSE;
    *pulLow = plcl->ddckCKSrcBlt.dwColorSpaceLowValue;
    *pulHigh = plcl->ddckCKSrcBlt.dwColorSpaceHighValue;
    return TRUE;
}

// The outputs are written only on TRUE. vPrepare starts them at zero for that reason.
BOOL bGetRecordColorKey(const SURFHANDLE* psh, ULONG* pulLow, ULONG* pulHigh) {
    if (!(psh->ulLocalFlags & DDRAWISURF_HASCKEYSRCBLT)) return FALSE;
    *pulLow = psh->ulKeyLow;
    *pulHigh = psh->ulKeyHigh;
    return TRUE;
}

ULONG ulTextureAddress(const D3DCONTEXT* pctx, const SURFHANDLE* psh) {
    if (psh->psp && (psh->psp->flPriv & SP_NONLOCAL)) {
        // An address already stored in the record wins; otherwise the surface's offset within its
        // heap is added to the GART base.
        const ULONG a = psh->ulNonLocalAddress ? psh->ulNonLocalAddress
                                               : pctx->ppdev->fpGartDevice + (psh->fpHeapOffset - psh->fpHeapStart);
        // The low bits mark a non-local address; local ones have their low three bits cleared.
        return 3 | a;
    }
    return ulHandleOffset(psh) & ~7u;
}

BOOL bTexturePalettised(const SURFHANDLE* psh) {
    return psh && psh->cBitsPerTexel == 8 && (psh->ddpf.dwFlags & DDPF_PALETTEINDEXED8);
}

VOID vPrepareTexture(D3DCONTEXT* pctx, SURFHANDLE* psh) {
    // The flag works once: it is consumed here and forces the address and the rest to be derived
    // again.
    if (psh->psp && (psh->psp->flPriv & SP_NONLOCAL_NEW)) {
        psh->psp->flPriv &= ~SP_NONLOCAL_NEW;
        psh->flTexState &= ~TS_PREPARED;
    }
    if (psh->flTexState & TS_PREPARED) return;
    psh->flTexState |= TS_PREPARED;
    vPrepare(pctx, psh);
}
