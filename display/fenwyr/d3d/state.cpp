// The state update: the dirty words turned into the images of the engine's 3D registers, in a fixed
// order, and the changed register groups sent through the FIFO in one or two blocks.
#include <cmath>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kFamily7F02 = 0x7F02;
constexpr ULONG kVendorNoDefault = 0x10CF;

constexpr ULONG kCtrlKey = 0x100000, kCtrlNoAlpha = 0x200000, kCtrlMipmap = 0x4;
constexpr ULONG kDescTwoUnits = 0x1000000, kDescUnit0 = 0x2000000, kDescUnit1 = 0x4000000, kDescPalette = 0x80000000;

// Needs both a keyed record and the application's colour-key switch; a null texture is not keyed.
bool bKeyedOn(const D3DCONTEXT* pctx, const SURFHANDLE* pt) {
    return pt && (pt->flTexState & TS_KEYED) && (pctx->dwStateFlags & SF_COLORKEY);
}

// A keyed record's key in its unit's half of the key register.
VOID vPutKey(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt, ULONG& M) {
    ULONG& k = reg3d(pctx, R_TEXKEY);
    // Unit 0 owns the low 16 bits and unit 1 the high 16, so loading one key leaves the other
    // alone.
    const ULONG shift = 16 * s;
    k = (k & ~(0xFFFFu << shift)) | ((pt->dwColorKey & 0xFFFF) << shift);
    M |= RD_KEYS;
}

bool bOpDisabled(const D3DCONTEXT* pctx, ULONG s) {
    // Asks for the effective operands, so under the old texture-map blend stage 1 counts as
    // disabled whatever dwTss holds.
    return ulStageOperand(pctx, s, D3DTSS_COLOROP) == D3DTOP_DISABLE && ulStageOperand(pctx, s, D3DTSS_ALPHAOP) == D3DTOP_DISABLE;
}

// Texture alpha is used unless the format has none and no key is turned into it.
VOID vTexAlphaBit(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt) {
    ULONG& c = reg3d(pctx, R_TEXCTRL0 + s);
    // A set bit means that texture alpha is used, despite the constant's name.
    c = (pt->flTexState & TS_NO_ALPHA) && !bKeyedOn(pctx, pt) ? c & ~kCtrlNoAlpha : c | kCtrlNoAlpha;
}

VOID vNewTexture(D3DCONTEXT* pctx, ULONG s, SURFHANDLE* const* ptex, ULONG& M) {
    SURFHANDLE* pt = ptex[s];
    // Marked here so that vAlphaTest still runs in this same update: the texture step comes before
    // dwDirty is examined.
    pctx->dwDirty |= DIRTY_COLORKEY;
    vPrepareTexture(pctx, pt);
    ULONG& desc = reg3d(pctx, R_TEXDESC);
    const ULONG was = desc;
    // One palette bit serves both units, so both bindings decide it.
    desc = bTexturePalettised(ptex[0]) || bTexturePalettised(ptex[1]) ? desc | kDescPalette : desc & ~kDescPalette;
    if (desc != was) M |= RD_TEXDESC;
    if (pt->flTexState & TS_KEYED) vPutKey(pctx, s, pt, M);
    reg3d(pctx, R_TEXADDR0 + s) = pt->dwTexAddr | 2;
    M |= (RD_TEXADDR0 << s) | RD_TEXDESC;
    if (s == 0) {
        desc = (desc & ~0xFFFu) | (pt->dwTexDesc & 0xFFF) | kDescUnit0;
        // With only the old texture handle state in use, a second unit left over from earlier
        // stage states must not stay on.
        if (!(pctx->dwStateFlags & SF_STAGE_STATES)) desc &= ~kDescUnit1;
        M |= RD_TEXCTRL0;
    } else {
        desc = (desc & ~0xFFF000u) | ((pt->dwTexDesc & 0xFFF) << 12);
        // Binding a texture to stage 1 does not enable unit 1 while both of its operations are
        // disabled.
        desc = bOpDisabled(pctx, 1) ? desc & ~kDescUnit1 : desc | kDescUnit1;
        M |= RD_TEXCTRL1;
    }
    vTexAlphaBit(pctx, s, pt);
    // The level count and the bias depend on the texture, so the filter and bias steps of
    // vStageTexture have to run again; they follow this call and see these bits.
    pctx->dwTexDirty[s] |= TD_MIPFILTER | TD_LODBIAS;
}

ULONG ulLessOne(ULONG v) { return v ? v - 1 : 0; }

// Leaves TD_MAXLEVEL and TD_LODBIAS set for the steps after it in vStageTexture. A null texture is
// allowed and gets no mipmapping.
VOID vFilters(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt, ULONG& M) {
    ULONG& td = pctx->dwTexDirty[s];
    const ULONG* t = pctx->dwTss[s];
    ULONG& c = reg3d(pctx, R_TEXCTRL0 + s);
    td &= ~TD_FILTERS;
    M |= RD_TEXCTRL0 << s;
    ULONG mag = t[D3DTSS_MAGFILTER] < 2 ? t[D3DTSS_MAGFILTER] : 2, mn = t[D3DTSS_MINFILTER] < 2 ? t[D3DTSS_MINFILTER] : 2;
    c &= ~kCtrlMipmap;
    if (pt && (pt->ulCaps & DDSCAPS_MIPMAP)) {
        const ULONG mip = t[D3DTSS_MIPFILTER];
        if (mip == 3 || mip == 2) {
            c |= kCtrlMipmap;
            // Linear mip filtering overrides the minification filter, since code 3 stands for both
            // in the control word.
            if (mip == 3) mn = 3;
            td |= TD_MAXLEVEL;
        }
        td |= TD_LODBIAS;
    }
    const ULONG desc = reg3d(pctx, R_TEXDESC) >> (12 * s);
    ULONG f;
    if (mn == 3) f = 3;
    else if (!(pctx->ppdev->flAppCompat1 & AC1_FILTER_MAX)) f = (desc & 0xF) < 5 && ((desc >> 4) & 0xF) < 5 ? ulLessOne(mag) : ulLessOne(mn);
    else f = ulLessOne(mn > mag ? mn : mag);
    const ULONG ac2 = pctx->ppdev->flAppCompat2;
    if (ac2 & AC2_NO_MIPMAP) c &= ~kCtrlMipmap;
    // Raising point to bilinear comes first, so with both bits set the small-point case below is
    // not reached.
    if ((ac2 & AC2_BILINEAR_POINT) && f == 0) f = 1;
    if ((ac2 & AC2_SMALL_POINT) && f == 0) {
        if (pt && pt->ulWidth == 4 && pt->ulHeight == 4) pctx->dwStateFlags |= SF_SMALL_POINT;
        else pctx->dwStateFlags &= ~SF_SMALL_POINT;
    }
    c = (c & ~3u) | (f & 3);
}

// Wrap is 0, clamp is 1, and other modes, mirror among them, share 2.
ULONG ulAddressField(ULONG mode) { return mode == D3DTADDRESS_WRAP ? 0 : mode == D3DTADDRESS_CLAMP ? 1 : 2; }

// One stage of the state update's texture step.
VOID vStageTexture(D3DCONTEXT* pctx, ULONG s, SURFHANDLE* const* ptex, ULONG& M) {
    SURFHANDLE* pt = ptex[s];
    ULONG& td = pctx->dwTexDirty[s];
    if (pt) {
        pt->pTexData = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pt->fpVidMem));
        const ULONG word = ulTextureAddress(pctx, pt);
        // A texture's address can change while its handle stays the same, so it is compared on
        // each update, before the early return for a stage with no dirty bits.
        if (word != pt->dwTexAddr) {
            pt->dwTexAddr = word;
            reg3d(pctx, R_TEXADDR0 + s) = word | 2;
            M |= RD_TEXADDR0 << s;
        }
        if (!td && !bTexturePalettised(pt) && !(pctx->dwDirty & DIRTY_TEXMAPBLEND)) return;
    } else if (!td) {
        return;
    }
    ULONG& desc = reg3d(pctx, R_TEXDESC);
    if (!pt) {
        if (td & TD_HANDLE) {
            td &= ~TD_HANDLE;
            pctx->dwDirty |= DIRTY_COLORKEY;
            if (s == 0) {
                desc &= ~kDescUnit0;
                // Unit 0 selects the diffuse colour and alpha.
                ULONG& b = reg3d(pctx, R_TEXBLEND0);
                // 2 << 9 is the 0x400 of SELECTARG1 and 2 << 22 the same for alpha. With the
                // selectors at 1 the unit passes diffuse colour and alpha.
                b = (b & ~(0x1FFFu | 0x1FF0000u)) | 1 | (1 << 2) | (2 << 9) | (1 << 16) | (1 << 18) | (2 << 22);
                M |= RD_TEXBLEND0;
            } else {
                desc &= ~kDescUnit1;
            }
            M |= RD_TEXDESC;
            if (!ptex[0] && !ptex[1]) desc &= ~kDescPalette;
        }
    } else if (!(td & TD_HANDLE)) {
        // Same texture, but the colour-key switch may have changed, and that decides whether its
        // alpha counts.
        vTexAlphaBit(pctx, s, pt);
        M |= RD_TEXCTRL0 << s;
    } else {
        td &= ~TD_HANDLE;
        vNewTexture(pctx, s, ptex, M);
    }
    ULONG& c = reg3d(pctx, R_TEXCTRL0 + s);
    // The order matters: a new texture marks the mip filter, vFilters marks bias and level count,
    // and the steps below consume those marks in this same pass.
    if (td & TD_FILTERS) vFilters(pctx, s, pt, M);
    if (td & TD_ADDRESS) {
        td &= ~TD_ADDRESS;
        M |= RD_TEXCTRL0 << s;
        // U sits at bits 16-17 and V at 18-19; wrap in U with clamp in V gives 0x40000.
        c = (c & ~0xF0000u) | (ulAddressField(pctx->dwTss[s][D3DTSS_ADDRESSU]) << 16) |
            (ulAddressField(pctx->dwTss[s][D3DTSS_ADDRESSV]) << 18);
    }
    if ((td & TD_LODBIAS) && pt) {
        td &= ~TD_LODBIAS;
        c = (c & ~(0x1FFu << 3)) | (ulLodBias(pctx, s, pt->ulWidth, pt->ulHeight, 0.0f) << 3);
        M |= (RD_TEXCTRL0 << s) | RD_CLIP0;
    }
    if ((td & TD_MAXLEVEL) && pt) {
        td &= ~TD_MAXLEVEL;
        // The field holds the highest level number: nine levels give 8, or 0x8000. A count of zero
        // also gives 0.
        c = (c & ~0xF000u) | ((ulLessOne(pt->cLevelMipMaps) & 0xF) << 12);
        M |= RD_TEXCTRL0 << s;
    }
}

// A stage without texture whose arguments name one passes the colour and alpha on.
bool bDefaultTexture(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt, ULONG& M) {
    // A true result means the stage's blend image is already complete, and the caller must skip
    // vTranslateStage, which would overwrite it.
    if (pt) return false;
    bool bNamed = false;
    for (ULONG tss : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
        if ((ulStageOperand(pctx, s, tss) & D3DTA_SELECTMASK) == D3DTA_TEXTURE) bNamed = true;
    ULONG& b = reg3d(pctx, R_TEXBLEND0 + s);
    // When the first colour argument is the texture factor, the stage still has a usable source
    // and is translated normally.
    if (!bNamed || (ulStageOperand(pctx, s, D3DTSS_COLORARG1) & D3DTA_SELECTMASK) == D3DTA_TFACTOR) return false;
    pctx->bStageDefault[s] = 1;
    const ULONG arg2 = s == 0 ? 1 : 0;
    // Selects the second argument for colour and alpha: diffuse at stage 0, the previous result at
    // stage 1. The modifiers of those arguments are cleared so that the value is not inverted.
    b = (b & ~(0x7FE0u | 0x1Cu | 0x7E00000u | (7u << 18))) | 0x900 | (arg2 << 2) | (1u << 21) | (1u << 24) | (arg2 << 18);
    reg3d(pctx, R_TEXCTRL0 + s) &= ~((1u << 25) | (1u << 27) | (1u << 31));
    M |= RD_TEXCTRL0 << s;
    return true;
}

VOID vTranslateStage(D3DCONTEXT* pctx, ULONG s, ULONG& M) {
    const ULONG td = pctx->dwTexDirty[s];
    for (ULONG tss : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
        if (td & (1u << tss)) vStageArgument(pctx, s, tss, &M);
    PDEV* ppdev = pctx->ppdev;
    const ULONG op = ulStageOperand(pctx, s, D3DTSS_COLOROP);
    if (!(ppdev->ulSubsystemVendor == kVendorNoDefault && (ppdev->flAppCompat2 & AC2_NO_DEFAULT_COLOUR)) &&
        op != D3DTOP_DISABLE) {
        const ULONG a1 = ulStageOperand(pctx, s, D3DTSS_COLORARG1) & D3DTA_SELECTMASK;
        const ULONG a2 = ulStageOperand(pctx, s, D3DTSS_COLORARG2) & D3DTA_SELECTMASK;
        // An argument names a colour that the vertex format does not carry, so a flag notes that
        // it has to be added.
        if (!(pctx->dwFVF & D3DFVF_DIFFUSE) && (a1 == D3DTA_DIFFUSE || a2 == D3DTA_DIFFUSE)) pctx->bAddDiffuse = 1;
        // Just the second argument is checked, since ulSelector can express specular in that row
        // alone.
        if (!(pctx->dwFVF & D3DFVF_SPECULAR) && a2 == D3DTA_SPECULAR) pctx->bAddSpecular = 1;
    }
    if (td & TD_COLOROP) vStageColorOp(pctx, s, &M);
    if (td & TD_ALPHAOP) vStageAlphaOp(pctx, s, &M);
}

// The two-stage emulation: both units on one mipmapped texture for trilinear filtering.
bool bEmulationPossible(D3DCONTEXT* pctx, SURFHANDLE* const* ptex) {
    // Reads the mipmap bit that vFilters sets, so the answer is meaningful after the texture step
    // and not before. A texture on stage 1 rules the emulation out, as unit 1 is then taken.
    return ptex[0] && pctx->dwTss[0][D3DTSS_MIPFILTER] == 3 && ptex[0]->bFullChain &&
           (reg3d(pctx, R_TEXCTRL0) & kCtrlMipmap) && !ptex[1];
}

bool bTargetHasAlpha(const SURFHANDLE* pt) { return pt->ddpf.dwRGBBitCount == 32 && pt->ddpf.dwRGBAlphaBitMask != 0; }

// The W range carries depth: W buffering, or table fog with a usable shift.
bool bWRangeInUse(const D3DCONTEXT* pctx) {
    if (pctx->dwStateFlags & SF_WBUFFER) return true;
    // Table fog needs W as well, but just with a shift from 1 to 15 and without the compatibility
    // bit against it.
    return (pctx->dwStateFlags & SF_FOG) && pctx->dwFogTableMode != D3DFOG_NONE && pctx->dwWShift >= 1 &&
           pctx->dwWShift <= 15 && !(pctx->ppdev->flAppCompat1 & AC1_NO_W);
}

VOID vDestination(D3DCONTEXT* pctx, ULONG& M) {
    SURFHANDLE* pt = pctx->pTarget;
    pctx->dwDirty &= ~DIRTY_TARGET;
    // The blend factors depend on whether the target has alpha, so a new target makes vBlend run
    // right after this.
    pctx->dwDirty |= DIRTY_BLEND;
    M |= RD_CLIP0 | RD_CLIP1 | RD_DEST;
    pctx->dwTargetId = pt->fpVidMem;
    const bool b32 = pt->ddpf.dwRGBBitCount == 32;
    const SURFPRIV* psp = pt->psp;
    if (!(psp && (psp->flPriv & SP_NONLOCAL) && !(psp->flPriv & 0x2000000))) {
        // The pitch counts blocks of 32 pixels at 32 bits and 64 pixels otherwise, 128 bytes
        // either way at 16 bits: a width of 640 gives 20 or 10.
        const ULONG pitch = b32 ? (pt->ulWidth + 31) / 32 : (pt->ulWidth + 63) / 64;
        reg3d(pctx, R_DEST) = (((ulHandleOffset(pt) / 2048) & 0x3FFF) << 8) | (pitch & 0x7F) | (b32 ? 0x80000000 : 0);
    }
    ULONG left = (pctx->ppdev->flAppCompat1 & AC1_CLIP_LEFT) ? 1 : 0, top = (pctx->ppdev->flAppCompat1 & AC1_CLIP_TOP) ? 1 : 0;
    ULONG right = pt->ulWidth - 1, bottom = pt->ulHeight - 1;
    // A viewport covering exactly the whole target keeps the full rectangle and its compatibility
    // insets; another viewport replaces all four edges. Right and bottom are inclusive, so 640 by
    // 480 ends at 639 and 479.
    if (!(pctx->dwViewportX == 0 && pctx->dwViewportY == 0 && pctx->dwViewportWidth == pt->ulWidth &&
          pctx->dwViewportHeight == pt->ulHeight)) {
        left = pctx->dwViewportX, top = pctx->dwViewportY;
        right = pctx->dwViewportX + pctx->dwViewportWidth - 1, bottom = pctx->dwViewportY + pctx->dwViewportHeight - 1;
    }
    ULONG& c0 = reg3d(pctx, R_CLIP0);
    ULONG& c1 = reg3d(pctx, R_CLIP1);
    // The mask spares bit 11 and the top byte. In the first word these are the bias bit and the
    // alpha reference, in the second the filter hint, dither, cull and alpha-test bits.
    c0 = (c0 & ~0xFFF7FFu) | (left & 0x7FF) | ((top & 0xFFF) << 12);
    c1 = (c1 & ~0xFFF7FFu) | (right & 0x7FF) | ((bottom & 0xFFF) << 12);
}

VOID vBlend(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_BLEND;
    M |= RD_PIXEL;
    ULONG& px = reg3d(pctx, R_PIXEL);
    ULONG src, dst, ext = 0;
    const ULONG s = pctx->dwSrcBlend, d = pctx->dwDestBlend;
    const ULONG dev = pctx->ppdev->ulDeviceId;
    if (!(pctx->dwStateFlags & SF_BLEND)) {
        // Factor codes are the D3DBLEND value less one, so blending off is ONE (1) for the source
        // and ZERO (0) for the destination.
        src = 1, dst = 0;
    } else if (s == D3DBLEND_BOTHSRCALPHA || d == D3DBLEND_BOTHSRCALPHA) {
        // Either factor naming the BOTH form sets the pair: source alpha (4) with inverse source
        // alpha (5); the next case swaps them.
        src = 4, dst = 5;
    } else if (s == D3DBLEND_BOTHINVSRCALPHA || d == D3DBLEND_BOTHINVSRCALPHA) {
        src = 5, dst = 4;
    } else {
        dst = d - 1;
        if (pctx->ppdev->ulFamilyId == kFamily7F02) {
            src = (s == 9 || s == 10) ? s - 7 : (s == 3 || s == 4) ? s - 2 : s - 1;
            ext = px & 0x300;
        } else {
            // Codes 8 and above do not fit the three-bit field, so bit 0x100 extends the
            // destination and 0x200 the source: a destination of DESTCOLOR (9) is 8, stored as 0
            // with 0x100.
            if (d == 9 || d == 10 || (d == 11 && dev == DEVICE_7F09)) ext |= 0x100;
            switch (s) {
            case 9: src = 2; break;
            case 10: src = 3; break;
            case 3: src = 0, ext |= 0x200; break;
            case 4: src = 1, ext |= 0x200; break;
            default: src = s - 1; if (s == 11 && dev == DEVICE_7F09) ext |= 0x200; break;
            }
        }
        // A target without alpha is treated as having alpha 1: DESTALPHA becomes ONE and
        // INVDESTALPHA becomes ZERO. SRCALPHASAT, the minimum of source alpha and one less
        // destination alpha, becomes ZERO.
        if (!bTargetHasAlpha(pctx->pTarget)) {
            if (s == D3DBLEND_DESTALPHA) src = 1;
            else if (s == D3DBLEND_INVDESTALPHA) src = 0;
            else if (s == D3DBLEND_SRCALPHASAT) src = 0, ext &= ~0x200u;
            if (d == D3DBLEND_DESTALPHA) dst = 1;
            else if (d == D3DBLEND_INVDESTALPHA) dst = 0;
            else if (d == D3DBLEND_SRCALPHASAT) dst = 0, ext &= ~0x100u;
        }
    }
    px = (px & ~0x377u) | (dst & 7) | ((src & 7) << 4) | ext | 0x40000000;
}

VOID vAlphaTest(D3DCONTEXT* pctx, SURFHANDLE* const* ptex, ULONG& M) {
    pctx->dwDirty &= ~(DIRTY_ALPHATEST | DIRTY_ALPHAREF | DIRTY_COLORKEY);
    M |= RD_CLIP0 | RD_CLIP1 | RD_TEXCTRL0 | RD_TEXCTRL1 | RD_PIXEL;
    bool bKeyed = false;
    for (ULONG s = 0; s < 2; ++s) {
        ULONG& c = reg3d(pctx, R_TEXCTRL0 + s);
        c &= ~kCtrlKey;
        if (!bKeyedOn(pctx, ptex[s])) continue;
        vPutKey(pctx, s, ptex[s], M);
        // A 32-bit unit's key went into its alpha: the alpha test below does the keying.
        if (ptex[s]->ulHwFormat != TF_8888) c |= kCtrlKey;
        bKeyed = true;
    }
    ULONG& c0 = reg3d(pctx, R_CLIP0);
    ULONG& c1 = reg3d(pctx, R_CLIP1);
    // A keyed texture takes over the alpha test: enabled, reference 0, function GREATER, so texels
    // of alpha 0 are dropped. With the compatibility bit the application's reference and enable
    // count again, but the function stays GREATER.
    const bool bAppTest = !bKeyed || (pctx->ppdev->flAppCompat2 & AC2_KEY_ALPHA_TEST);
    const ULONG ref = bAppTest ? pctx->dwAlphaRef & 0xFF : 0;
    const bool bTest = bAppTest ? (pctx->dwStateFlags & SF_ALPHATEST) != 0 : true;
    const ULONG fn = bKeyed ? D3DCMP_GREATER - 1 : (pctx->dwAlphaFunc - 1) & 7;
    c0 = (c0 & 0x00FFFFFF) | (ref << 24);
    // Bit 31 enables the test and bits 28-30 hold the function less one; a keyed texture with its
    // test on gives 0xC0000000.
    c1 = (c1 & ~0xF0000000u) | (bTest ? 0x80000000 : 0) | (fn << 28);
}

VOID vFogControl(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_FOGCTRL;
    M |= RD_FOGCTRL;
    ULONG& f = reg3d(pctx, R_FOGCTRL);
    f &= ~0x30FFFFFFu;
    // Bit 28 turns fog on; bit 29 is added when there is no table mode and the fog comes from the
    // vertices.
    if (pctx->dwStateFlags & SF_FOG) f |= 0x10000000 | (pctx->dwFogTableMode == D3DFOG_NONE ? 0x20000000 : 0);
    f |= pctx->dwFogColor & 0xFFFFFF;
}

VOID vZAddress(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_ZADDR;
    // vZControl has to follow a change of depth buffer, and does so later in the same update.
    pctx->dwDirty |= DIRTY_ZCTRL;
    M |= RD_ZADDR;
    if (SURFHANDLE* pz = pctx->pZBuffer) {
        const bool b16 = pz->ddpf.dwZBufferBitDepth == 16;
        const ULONG pitch = b16 ? (pz->ulWidth + 63) / 64 : (pz->ulWidth + 31) / 32;
        reg3d(pctx, R_ZADDR) = ((ulHandleOffset(pz) / 2048) & 0x3FFF) | ((pitch & 0x3F) << 25) | (b16 ? 0 : 0x80000000);
        // A 16-bit depth buffer has no stencil, so vStencil must not take an earlier programming
        // as still in force.
        if (b16) pctx->dwStateFlags &= ~SF_STENCIL_PROGRAMMED;
    }
}

VOID vZControl(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_ZCTRL;
    ULONG& z = reg3d(pctx, R_ZCTRL);
    ULONG& px = reg3d(pctx, R_PIXEL);
    if (!pctx->pZBuffer) {
        z &= ~0x1000020u;
        px &= ~0x8000000u;
    } else {
        // The compare function is read back from the image, so DIRTY_ZFUNC has to be handled
        // before this call. Codes 1 and 3 are LESS and LESSEQUAL, stored less one.
        const ULONG fn = z & 7;
        if ((pctx->flZClearSkip & 1) && (fn == 1 || fn == 3)) z |= 0x1000000;
        else z &= ~0x1000000u;
        if (pctx->dwStateFlags & (SF_ZBUFFER | SF_WBUFFER)) z |= 0x20;
        else z &= ~0x20u;
        if (pctx->dwStateFlags & SF_ZWRITE) px |= 0x8000000;
        else px &= ~0x8000000u;
    }
    px |= 0x80000000;
    // The fog table depends on whether W is in use, so it is rebuilt after this step in the same
    // update.
    pctx->dwDirty |= DIRTY_FOGTABLE;
    z &= ~(0x7F80u | 0xC0000000u);
    // The shift goes to bits 7-14. Without a usable W range bit 31 is set instead, which the
    // filter hint in vD3DRebuildState tests later.
    if (bWRangeInUse(pctx)) z |= ((pctx->dwWShift & 0xFF) << 7) | ((pctx->dwStateFlags & SF_WRANGE) ? 0 : 0x40000000);
    else z |= 0x80000000;
    M |= RD_ZCTRL | RD_PIXEL;
}

VOID vStencil(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_STENCIL;
    M |= RD_STENCIL | RD_ZCTRL;
    ULONG& z = reg3d(pctx, R_ZCTRL);
    z = (z & ~0xFF0000u) | ((pctx->dwStencilRef & 0xFF) << 16);
    ULONG& s = reg3d(pctx, R_STENCIL);
    // Functions and operations are stored less one: ALWAYS (8) becomes 7 and KEEP (1) becomes 0.
    // The reference value is not here but in bits 16-23 of the Z control.
    const ULONG image = ((pctx->dwStencilFunc - 1) & 7) | ((pctx->dwStencilMask & 0xFF) << 4) |
                        ((pctx->dwStencilWriteMask & 0xFF) << 12) | (((pctx->dwStencilFail - 1) & 7) << 20) |
                        (((pctx->dwStencilZFail - 1) & 7) << 23) | (((pctx->dwStencilPass - 1) & 7) << 26);
    if (pctx->dwStateFlags & SF_STENCIL) {
        s = image | 0x8;
        pctx->dwStateFlags |= SF_STENCIL_PROGRAMMED;
    } else if (pctx->dwStateFlags & SF_STENCIL_PROGRAMMED) {
        // Stencil was programmed before and is now off: by the layout above, this image has the
        // enable bit, ALWAYS, full masks and KEEP three times, so the buffer's contents stay.
        s = 0xFFFFF;
    } else {
        s = image;
    }
}

VOID vSend(D3DCONTEXT* pctx) {
    PDEV* ppdev = pctx->ppdev;
    auto words = [&](ULONG reg, ULONG n) {
        // One header, then the n consecutive register images starting at `reg`.
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_LOAD(reg, n));
        for (ULONG r = reg; r < reg + n; ++r) vFifoWriteDword(ppdev->pulFifo, 0, reg3d(pctx, r));
    };
    // The short form applies when the dirty word equals this set exactly; one further bit sends
    // the long form. It takes 12 words: a wait, a header and ten registers.
    if (pctx->dwRegDirty == RD_SHORT_BLOCK) {
        if (!vFifoReserve(ppdev, 12)) return;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        words(R_PIXEL, 10);
    } else {
        // The long form needs at most 23 of these words. If no room can be had, dwRegDirty keeps
        // its bits, so the next update tries again.
        if (!vFifoReserve(ppdev, 24)) return;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        words(R_PIXEL, 10);
        words(R_FOGCTRL, 7);
        if (pctx->dwRegDirty & RD_TEXFACTOR) words(R_TEXFACTOR, 1);
    }
    pctx->dwRegDirty = 0;
}

}  // namespace

ULONG ulHandleOffset(const SURFHANDLE* psh) { return psh->psp ? psh->ulNodeOffset : 0; }

// Works in a fixed order: bindings, texture stages, register groups, corrections that span several
// registers, then the send. M collects the changed groups. Earlier steps set dirty bits that later
// ones consume, so the order cannot be changed freely.
VOID vD3DRebuildState(D3DCONTEXT* pctx) {
    ULONG M = 0;
    // Bindings that cannot be used are dropped on every call.
    for (ULONG s = 0; s < 2; ++s) {
        ULONG& h = pctx->dwTss[s][D3DTSS_TEXTUREMAP];
        if (h) {
            SURFHANDLE* pt = pSurfHandleLookup(h, pctx);
            if (!pt || !pt->fpVidMem) h = 0;
        }
    }
    SURFHANDLE* ptex[2] = {pSurfHandleLookup(pctx->dwTss[0][D3DTSS_TEXTUREMAP], pctx),
                           pSurfHandleLookup(pctx->dwTss[1][D3DTSS_TEXTUREMAP], pctx)};
    // There is one palette bit for both units, so of two palettised textures the second is
    // unbound.
    if (bTexturePalettised(ptex[0]) && bTexturePalettised(ptex[1])) pctx->dwTss[1][D3DTSS_TEXTUREMAP] = 0, ptex[1] = nullptr;
    // Copies of the dirty words at entry: the steps below clear bits as they work, and later
    // decisions need to know what was dirty at the start.
    const ULONG T0 = pctx->dwTexDirty[0];
    const ULONG D0 = pctx->dwDirty;
    if (pctx->dwDirty || pctx->dwTexDirty[0] || pctx->dwTexDirty[1]) {
        for (ULONG s = 0; s < 2; ++s) vStageTexture(pctx, s, ptex, M);
        if (ptex[0] && (pctx->dwStateFlags & SF_TEXMAPBLEND) &&
            ((pctx->dwDirty & DIRTY_TEXMAPBLEND) || (D0 & DIRTY_COLORKEY) || (T0 & TD_HANDLE))) {
            pctx->dwDirty &= ~DIRTY_TEXMAPBLEND;
            // Stage 1 is read from dwTss directly, because ulStageOperand reports it as disabled
            // for as long as the flag is set.
            if (!ptex[1] && pctx->dwTss[1][D3DTSS_COLOROP] == D3DTOP_DISABLE && pctx->dwTss[1][D3DTSS_ALPHAOP] == D3DTOP_DISABLE) {
                vTextureMapBlend(pctx, ptex[0]);
            } else {
                // Stage 1 is really in use, so the old blend gives way to the stage states, and
                // stage 0's operands are marked to be translated again from dwTss.
                pctx->dwStateFlags &= ~SF_TEXMAPBLEND;
                pctx->dwTexDirty[0] |= TD_OPERANDS;
            }
        }
        const bool E = bEmulationPossible(pctx, ptex), bOn = (pctx->flTexEmulation & 1) != 0;
        // While the emulation is on and remains possible, unit 0 keeps its blend word, which the
        // emulation may have altered.
        if (!bDefaultTexture(pctx, 0, ptex[0], M) && !(E && bOn)) vTranslateStage(pctx, 0, M);
        if (!bOn && !(reg3d(pctx, R_TEXDESC) & kDescUnit1)) {
            if (!bDefaultTexture(pctx, 1, ptex[1], M)) vTranslateStage(pctx, 1, M);
        } else if (!E) {
            vTranslateStage(pctx, 1, M);
        }
    }
    if (pctx->dwDirty) {
        pctx->pTarget = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
        if ((pctx->dwDirty & DIRTY_TARGET) && pctx->pTarget) vDestination(pctx, M);
        if ((pctx->dwDirty & DIRTY_BLEND) && pctx->pTarget) vBlend(pctx, M);
        if (pctx->dwDirty & (DIRTY_ALPHATEST | DIRTY_ALPHAREF | DIRTY_COLORKEY)) vAlphaTest(pctx, ptex, M);
        if (pctx->dwDirty & DIRTY_FOGCTRL) vFogControl(pctx, M);
        // Looked up before the depth steps use it; it is also the pointer that ulSetRenderState
        // tests for D3DRS_ZENABLE.
        pctx->pZBuffer = pSurfHandleLookup(pctx->dwZHandle, pctx);
        if (pctx->dwDirty & DIRTY_ZADDR) vZAddress(pctx, M);
        if (pctx->dwDirty & DIRTY_ZFUNC) {
            pctx->dwDirty &= ~DIRTY_ZFUNC;
            M |= RD_ZCTRL;
            reg3d(pctx, R_ZCTRL) = (reg3d(pctx, R_ZCTRL) & ~7u) | ((pctx->dwZFunc - 1) & 7);
        }
        if (pctx->dwDirty & DIRTY_ZCTRL) vZControl(pctx, M);
        if (pctx->dwDirty & DIRTY_FOGTABLE) {
            pctx->dwDirty &= ~DIRTY_FOGTABLE;
            // Comes after vZControl, which marks the table for rebuilding.
            vFogTable(pctx, bWRangeInUse(pctx));
        }
        ULONG& c1 = reg3d(pctx, R_CLIP1);
        ULONG& px = reg3d(pctx, R_PIXEL);
        // This and the next three steps rebuild from the shadows the bits that ulSetRenderState
        // otherwise writes into the images at once.
        if (pctx->dwDirty & DIRTY_CULL) M |= RD_CLIP1, c1 = (c1 & ~0xC000000u) | 0x4000000;
        if (pctx->dwDirty & DIRTY_DITHER) {
            M |= RD_CLIP1;
            c1 = (pctx->dwStateFlags & SF_DITHER) ? c1 | 0x1000000 : c1 & ~0x1000000u;
        }
        if (pctx->dwDirty & DIRTY_SHADE) {
            M |= RD_PIXEL;
            px = (pctx->dwShadeMode & 1) ? px | 0x10000000 : px & ~0x10000000u;
        }
        if (pctx->dwDirty & DIRTY_SPECULAR) {
            M |= RD_PIXEL;
            const bool bOn = (pctx->dwStateFlags & SF_SPECULAR) && !(pctx->ppdev->flAppCompat1 & AC1_NO_SPECULAR);
            px = bOn ? px | 0x20000000 : px & ~0x20000000u;
        }
        if (pctx->dwDirty & DIRTY_TEXDESC) M |= RD_TEXDESC;
        if (pctx->dwDirty & DIRTY_ANTIALIAS) M |= RD_DEST;
        if (pctx->dwDirty & DIRTY_STENCIL) vStencil(pctx, M);
        if (pctx->dwDirty & DIRTY_TEXFACTOR) {
            M |= RD_TEXFACTOR;
            reg3d(pctx, R_TEXFACTOR) = pctx->dwTextureFactor;
        }
        pctx->dwDirty &= ~(DIRTY_CULL | DIRTY_DITHER | DIRTY_SHADE | DIRTY_SPECULAR | DIRTY_TEXDESC | DIRTY_ANTIALIAS |
                           DIRTY_TEXFACTOR);
        // With no target, vDestination and vBlend could not run; their bits are dropped here and
        // not carried to the next call.
        if (!pctx->pTarget) pctx->dwDirty &= ~(DIRTY_TARGET | DIRTY_BLEND);
    }
    ULONG& px = reg3d(pctx, R_PIXEL);
    // Uses the copy from entry because vAlphaTest and vBlend have cleared these bits by now.
    if (D0 & (DIRTY_ALPHATEST | DIRTY_BLEND | DIRTY_COLORKEY)) {
        const ULONG was = px;
        px = (pctx->dwStateFlags & (SF_ALPHATEST | SF_COLORKEY)) ? px | 0x2000000 : px & ~0x2000000u;
        if (px != was) M |= RD_PIXEL;
    }
    if (M & (RD_ZCTRL | RD_PIXEL | RD_TEXCTRL0)) {
        ULONG& c1 = reg3d(pctx, R_CLIP1);
        const bool bDepth = (reg3d(pctx, R_ZCTRL) & 0x20) != 0;
        const ULONG* t0 = pctx->dwTss[0];
        // The hint holds in two cases: no depth test and no texture on either stage, or a depth
        // test of GREATEREQUAL (7, stored as 6) with a W range in use and stage 0 filtering below
        // 2 without linear mips.
        bool bHint = (!bDepth && !bStageTextured(pctx, 0) && !bStageTextured(pctx, 1)) ||
                     (bDepth && t0[D3DTSS_MAGFILTER] < 2 && t0[D3DTSS_MINFILTER] < 2 &&
                      !(t0[D3DTSS_MINFILTER] == 1 && t0[D3DTSS_MIPFILTER] == 3) && !(reg3d(pctx, R_ZCTRL) & 0x80000000) &&
                      (reg3d(pctx, R_ZCTRL) & 7) == 6);
        if (pctx->ppdev->flAppCompat1 & AC1_NO_FILTER_HINT) bHint = false;
        c1 = bHint ? c1 | 0x800 : c1 & ~0x800u;
        M |= RD_CLIP1;
    }
    // The emulation is reconsidered when stage 0's texture or filters were dirty at entry, and is
    // switched just when what is possible differs from what is on.
    if (T0 & (TD_HANDLE | TD_FILTERS)) {
        const bool E = bEmulationPossible(pctx, ptex), bOn = (pctx->flTexEmulation & 1) != 0;
        if (E && !bOn) vTwoStageEmulation(pctx, TRUE);
        else if (!E && bOn) vTwoStageEmulation(pctx, FALSE);
    }
    ULONG& c0 = reg3d(pctx, R_TEXCTRL0);
    const ULONG* t0 = pctx->dwTss[0];
    if ((pctx->ppdev->flAppCompat1 & AC1_KEY_IN_ALPHA) && (c0 & kCtrlKey) && ptex[0] && (ptex[0]->flTexState & TS_KEY_IN_ALPHA) &&
        ((t0[D3DTSS_ALPHAARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (t0[D3DTSS_ALPHAARG2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE)) {
        // Has to come after vAlphaTest, which sets the key bit: here the key is already in the
        // texture's alpha and an alpha argument uses it.
        c0 &= ~kCtrlKey;
        M |= RD_TEXCTRL0;
    }
    // Level skipping starts from the address, filter and level count that the texture step left in
    // the images, so it must come after that step.
    if (ptex[0] && pctx->dwTss[0][D3DTSS_MAXMIPLEVEL]) vSkipLevels(pctx, 0, ptex[0]), M |= RD_CLIP0 | RD_TEXADDR0 | RD_TEXCTRL0;
    if (ptex[1] && pctx->dwTss[1][D3DTSS_MAXMIPLEVEL]) vSkipLevels(pctx, 1, ptex[1]), M |= RD_CLIP0 | RD_TEXADDR1 | RD_TEXCTRL1;
    ULONG& desc = reg3d(pctx, R_TEXDESC);
    const bool bOn = (pctx->flTexEmulation & 1) != 0, bUnit1 = (desc & kDescUnit1) != 0;
    // Keeps the two-unit bit in line with its users, the emulation or an enabled unit 1. An
    // enabled unit 1 whose two operations are disabled is taken out together with the bit.
    if ((bOn || bUnit1) && !(desc & kDescTwoUnits)) {
        desc |= kDescTwoUnits, M |= RD_TEXDESC;
    } else if (bUnit1 && bOpDisabled(pctx, 1)) {
        desc &= ~(kDescUnit1 | kDescTwoUnits), M |= RD_TEXDESC;
    } else if (!(bOn || bUnit1) && (desc & kDescTwoUnits)) {
        desc &= ~kDescTwoUnits, M |= RD_TEXDESC;
    }
    pctx->dwTexDirty[0] = pctx->dwTexDirty[1] = 0;
    // Joins the groups found here with those that ulSetRenderState and the emulation marked
    // directly; nothing is sent if the union is empty.
    pctx->dwRegDirty |= M;
    if (pctx->dwRegDirty) vSend(pctx);
}
