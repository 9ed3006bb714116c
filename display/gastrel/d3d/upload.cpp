// The 3D engine holds one register state for all contexts: before each drawing command the drawing
// context's whole state goes into the ring. Also the render-target rebinding and the clear.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

float as_float(ULONG ul) {
    float f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

// e^x without the C library: halve x until small, sum the series, square back.
float exp_of(float x) {
    // Halving brings x within half of zero, where twelve terms are enough, and each halving is
    // undone by one squaring. For -4, three halvings give -0.5, the series gives 0.6065, and
    // squaring three times gives about 0.0183.
    int k = 0;
    double y = x;
    while (y < -0.5 || y > 0.5) y /= 2, ++k;
    double sum = 1, term = 1;
    for (int i = 1; i < 12; ++i) term *= y / i, sum += term;
    while (k-- > 0) sum *= sum;
    return static_cast<float>(sum);
}

// Without mapped registers the result is 0, so callers that modify and write back start from an
// empty value.
ULONG reg_read(const D3DDEVICEDATA* pDev, ULONG ulOffset) {
    return pDev->pjMmio ? READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(pDev->pjMmio + ulOffset)) : 0;
}

D3DTEXTUREDATA* texture_of(D3DCONTEXTDATA* pCtx, ULONG s) {
    PVOID p = pD3DLookupHandle(pCtx->aStage[s].hTexture, pCtx);
    return bD3DIsVidTexture(p) ? static_cast<D3DTEXTUREDATA*>(p) : nullptr;
}

// A texture unit's control word, size and level offsets.
ULONG texture_unit(D3DCONTEXTDATA* pCtx, ULONG s, const D3DTEXTUREDATA* pTex, ULONG* pulLevels) {
    std::fill(pulLevels, pulLevels + D3D_MAX_LEVELS, 0u);
    if (!pTex) return 0;
    ULONG& T = pCtx->aulHwState[4 + s];
    vD3DSetField(&T, 16, 4, pTex->ulTexelCode);
    if (pCtx->pDevice->ulChipClass && pTex->ulTexelCode == 0) vD3DSetField(&T, 26, 2, pTex->ulDxtClass);
    vD3DSetField(&T, 7, 1, pTex->bSingleLevel);
    ULONG m = TSS(pCtx, s, D3DTSS_MAXMIPLEVEL);
    // A top level at or beyond the texture's level count is treated as 0, which also keeps the
    // subtraction below from wrapping.
    if (m == pTex->ulLevelCount || m >= pTex->ulLevelCount) m = 0;
    ULONG ulSize = pTex->ulFormatWord;
    if (m) {
        ulSize &= 0xF000;
        for (ULONG at : {8u, 4u, 0u}) {
            const ULONG f = (pTex->ulFormatWord >> at) & 0xF;
            // Each of the three low four-bit fields drops by the number of skipped levels and
            // stops at 0, while the top four bits stay. With two levels skipped, 0x3881 becomes
            // 0x3660.
            ulSize |= (f > m ? f - m : 0) << at;
        }
    }
    const ULONG c = pTex->ulLevelCount - m;
    // Fewer offsets are copied when levels are skipped; the remaining slots keep the zeros filled
    // in at the start. The second condition keeps the read inside the offset array.
    for (ULONG i = 0; i < c && pTex->ulLastLevel + i < D3D_MAX_LEVELS; ++i) pulLevels[i] = pTex->aulLevelOffset[pTex->ulLastLevel + i];
    return ulSize;
}

// Modifies the register's current content so that bits not handled here survive.
ULONG ulD3D3dCntl(D3DCONTEXTDATA* pCtx, const D3DTEXTUREDATA* pTex0, const D3DTEXTUREDATA* pTex1) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    ULONG ul = reg_read(pDev, 0x1A00);
    ul &= ~((1u << 27) | (1u << 3));
    ul |= 1u << 1;
    const BOOL bUnit0 = pCtx->bTex0On && pTex0, bUnit1 = pCtx->bTex1On && pTex1;
    // Bit 30 is cleared only when unit 0 has a texture without alpha and unit 1 adds no alpha of
    // its own. A unit counts as running only if its flag is set and its handle resolved.
    const BOOL bNoAlpha = bUnit0 && !pTex0->bAlpha && (!bUnit1 || !pTex1->bAlpha);
    ul = bNoAlpha ? ul & ~(1u << 30) : ul | (1u << 30);
    if (pDev->ulChipClass == 0) {
        const BOOL bMip = pTex0 && pCtx->aulRenderState[D3DRS_TEXTUREMIN] == D3DFILTER_MIPLINEAR;
        ul = bMip ? ul | 0x10 : ul & ~0x10u;
    }
    return ul;
}

// Only updates the shadow word; the caller writes it to the register. A nonzero chip class needs a
// single bit, and the fill mode is encoded for class 0 alone.
VOID vD3DSetupWord(D3DCONTEXTDATA* pCtx) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    if (pDev->ulChipClass) {
        pCtx->ulHwMisc2 |= 1u << 18;
        return;
    }
    const ULONG* rs = pCtx->aulRenderState;
    ULONG f = rs[D3DRS_FILLMODE];
    const BOOL bStreamPoints = (pCtx->ulLastDp2Op == 52 || pCtx->ulLastDp2Op == 53 || pCtx->ulLastDp2Op == 59 || pCtx->ulLastDp2Op == 60) &&
                               pCtx->ulLastPrimType == D3DPT_POINTLIST;
    const BOOL bBig = (pCtx->ulFvf & D3DFVF_PSIZE) || as_float(rs[D3DRS_POINTSIZE]) > 1.0f || rs[D3DRS_POINTSPRITEENABLE];
    // Points larger than a pixel, or drawn as sprites, cover an area, so they take the solid fill
    // value 3.
    if ((f == D3DFILL_POINT || bStreamPoints) && bBig) f = 3;
    // The two-bit mode is written twice side by side and moved up by one: solid, 3, becomes 15 and
    // then 30, while wireframe, 2, becomes 10 and then 20.
    vD3DSetField(&pCtx->ulHwMisc2, 0, 5, ((f | f << 2) & 15) << 1);
}

// The stages run in order up to the first disabled one: the third stage's functions reach the
// engine only while the first two are on.
ULONG ulThirdStage(D3DCONTEXTDATA* pCtx, ULONG ulHw2) {
    const BOOL bOn = TSS(pCtx, 0, D3DTSS_COLOROP) != D3DTOP_DISABLE && TSS(pCtx, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE;
    // Masks a copy, leaving the shadow word intact, so the third stage comes back by itself when
    // the earlier ones are enabled. The cleared bits, 6 and 14 to 20, are those that stage2 sets.
    return bOn ? ulHw2 : ulHw2 & ~((0x7Fu << 14) | (1u << 6));
}

// Builds a packet that writes one register and returns the position after it, so calls can be
// chained. The header holds the register's dword index: 0x1BC4 becomes 0x6F1.
ULONG* type0(ULONG* pul, ULONG ulRegister, ULONG ulValue) {
    pul[0] = ulRegister >> 2;
    pul[1] = ulValue;
    return pul + 2;
}

// 16-bit conversions of a clear colour by the target's texel code.
ULONG fill_colour(ULONG ulCode, ULONG c) {
    const ULONG A = c >> 24, R = (c >> 16) & 0xFF, G = (c >> 8) & 0xFF, B = c & 0xFF;
    switch (ulCode) {
    case 3: return ((A != 0) << 15) | ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
    case 4: return ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
    case 15: {
        auto q = [](ULONG v) { return static_cast<ULONG>(static_cast<float>(v) * 0.0625f); };
        return (q(A) << 12) | (q(R) << 8) | (q(G) << 4) | q(B);
    }
    default: return c;
    }
}

// Queues one rectangle fill of eight dwords, or nothing if the ring has no room. Corners hold y in
// the upper half and x in the lower, so x 16 and y 32 pack to 0x00200010. The rectangle must
// already be clipped, because negative values would corrupt the packing.
void paint(D3DCONTEXTDATA* pCtx, const D3DSURFDATA* pSd, ULONG ulPitchOffset, const D3DRECT& rc, ULONG ulFill, BOOL bWhole) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    ULONG* pul = pD3DPm4Reserve(8, pDev->pPm4Cursor, pDev);
    if (!pul) return;
    const ULONG tl = (static_cast<ULONG>(rc.y1) << 16) | (static_cast<ULONG>(rc.x1) & 0xFFFF);
    // A whole-surface fill takes the surface's own size word in place of the packed corner.
    const ULONG br = bWhole ? pSd->ulSize : (static_cast<ULONG>(rc.y2) << 16) | (static_cast<ULONG>(rc.x2) & 0xFFFF);
    pul[0] = 0xC0069100;
    pul[1] = (pSd->ulTexelFormat & ~0x40000000u) | 0x32F030DA;
    pul[2] = ulPitchOffset;
    pul[3] = tl, pul[4] = br;
    pul[5] = ulFill;
    pul[6] = tl, pul[7] = br;
    vD3DPm4Submit(8, pDev->pPm4Cursor, pDev);
}

// Must see the rectangle before clipping: one that is larger than the surface is not counted as
// whole, although it clips to the full area.
BOOL bWholeSurface(const D3DRECT& rc, const D3DSURFHANDLEDATA* pObj) {
    return rc.x1 == 0 && rc.y1 == 0 && static_cast<ULONG>(rc.x2) == pObj->cx && static_cast<ULONG>(rc.y2) == pObj->cy;
}

// A rectangle clipped to the surface; FALSE when nothing of it is left.
BOOL bClip(D3DRECT* prc, const D3DSURFHANDLEDATA* pObj) {
    prc->x1 = std::max(prc->x1, 0L), prc->y1 = std::max(prc->y1, 0L);
    prc->x2 = std::min(prc->x2, static_cast<LONG>(pObj->cx)), prc->y2 = std::min(prc->y2, static_cast<LONG>(pObj->cy));
    return prc->x1 < prc->x2 && prc->y1 < prc->y2;
}

}  // namespace

VOID vD3DEmitState(D3DCONTEXTDATA* pCtx, ULONG* pbFull) {
    *pbFull = 1;
    vD3DUploadState(pCtx);
}

// Sends the whole state in a fixed order and stops early if the ring cannot supply space. Shadow
// words are completed before they are copied, because a later change would not reach the engine
// until the next upload.
VOID vD3DUploadState(D3DCONTEXTDATA* pCtx) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    D3DTEXTUREDATA* pTex0 = texture_of(pCtx, 0);
    D3DTEXTUREDATA* pTex1 = texture_of(pCtx, 1);
    D3DSURFHANDLEDATA* pRt = pD3DRenderTargetObject(pCtx);
    D3DSURFHANDLEDATA* pZ = pD3DZBufferObject(pCtx);
    ULONG* hw = pCtx->aulHwState;
    const ULONG* rs = pCtx->aulRenderState;
    hw[2] |= 1u << 23;
    if (pDev->bDither) vD3DSetField(&hw[2], 8, 1, pTex0 || rs[D3DRS_DITHERENABLE]);
    pDev->pHwOwner = pCtx;

    ULONG* pul = pD3DPm4Reserve(2, pDev->pPm4Cursor, pDev);
    if (!pul) return;
    // Sent as a packet of its own, since its value depends on the resolved textures and on the
    // register's present content.
    type0(pul, 0x1A00, ulD3D3dCntl(pCtx, pTex0, pTex1));
    vD3DPm4Submit(2, pDev->pPm4Cursor, pDev);
    if (pDev->ulChipClass && pDev->pjMmio) WRITE_REGISTER_ULONG(reinterpret_cast<ULONG*>(pDev->pjMmio + 0x7A4), reg_read(pDev, 0x7A4) | 8);

    D3DSURFDATA* pRtSd = pRt ? pRt->pSurfData : nullptr;
    D3DSURFDATA* pZSd = pZ ? pZ->pSurfData : nullptr;
    // A surface's memory address can differ from the one last seen, so the derived pitch and
    // offset are recomputed when it does. If it is unchanged, the values stored by
    // vD3DSetRenderTarget remain valid.
    if (pRtSd && pRtSd->ulAddress != pCtx->ulRtAddress) {
        pCtx->ulRtAddress = pRtSd->ulAddress;
        pCtx->ulDstPitchOffset = ulD3DDstPitchOffset(pRtSd);
    }
    if (pZSd && pZSd->ulAddress != pCtx->ulZAddress) {
        pCtx->ulZAddress = pZSd->ulAddress;
        pCtx->ulZOffset = pZSd->ulOffset;
    }
    if (pRtSd && (pRtSd->ulFlags & 0x4)) vD3DWriteRegister(pCtx, 0x1720, 1);

    // The count must match the dwords written below exactly. With 11 level slots the first packet
    // takes 1 + 15 + 11 = 27, the second 1 + 7 + 11 = 19 and the last register 2, so 48; a nonzero
    // chip class adds one more register, making 50.
    const ULONG cdw = pDev->ulChipClass ? 50 : 48;
    pul = pD3DPm4Reserve(cdw, pDev->pPm4Cursor, pDev);
    if (!pul) return;
    ULONG aulLevels0[D3D_MAX_LEVELS], aulLevels1[D3D_MAX_LEVELS];
    // Both calls must precede the packing, as they complete words 4 and 5 of the shadow state.
    const ULONG ulSize1 = texture_unit(pCtx, 1, pTex1, aulLevels1);
    const ULONG ulSize0 = texture_unit(pCtx, 0, pTex0, aulLevels0);
    ULONG ulKey = 0, ulKeyMask = 0;
    // Keying needs both the render state and a key on the surface itself. Otherwise the bit is
    // cleared explicitly, as the shadow word may still carry it from an earlier texture.
    if (pTex0 && rs[D3DRS_COLORKEYENABLE] && (pTex0->ulLclFlags & DDRAWISURF_HASCKEYSRCBLT)) {
        ulKey = pTex0->ulColorKey, ulKeyMask = 0xFFFFFFFF;
        hw[2] |= 1u << 12;
    } else {
        hw[2] &= ~(1u << 12);
    }
    // The header 0x190720 announces 26 dwords from dword register 0x720, and 0x110740 below
    // announces 18 from 0x740. The order of the values is the register order, so inserting or
    // moving one shifts everything after it.
    ULONG* p = pul;
    *p++ = 0x190720;
    *p++ = pCtx->ulDstPitchOffset;
    *p++ = pCtx->ulDpCntl;
    *p++ = (static_cast<ULONG>(pCtx->rcClip.top) << 16) + static_cast<ULONG>(pCtx->rcClip.left);
    *p++ = pCtx->ulScissorBR;
    *p++ = pCtx->ulZOffset;
    *p++ = pCtx->ulZPitch;
    *p++ = hw[0];
    *p++ = (ulThirdStage(pCtx, hw[2]) & pDev->ulHw2AndMask) | pDev->ulHw2OrMask;
    *p++ = hw[3];
    *p++ = ulKey;
    *p++ = ulKeyMask;
    *p++ = rs[D3DRS_FOGCOLOR];
    *p++ = hw[4];
    *p++ = hw[6];
    *p++ = (ulSize1 << 16) | (ulSize0 & 0xFFFF);
    // Every slot is sent, including the zeros of an unused unit, because the packet length is
    // fixed.
    for (ULONG ul : aulLevels0) *p++ = ul;
    *p++ = 0x110740;
    *p++ = hw[5];
    *p++ = hw[7];
    for (ULONG ul : aulLevels1) *p++ = ul;
    *p++ = rs[D3DRS_TEXTUREFACTOR];
    *p++ = TSS(pCtx, 0, D3DTSS_BORDERCOLOR);
    *p++ = TSS(pCtx, 1, D3DTSS_BORDERCOLOR);
    *p++ = hw[1];
    *p++ = rs[D3DRS_PLANEMASK];
    p = type0(p, 0x1BC4, pCtx->ulHwMisc);
    if (pDev->ulChipClass) p = type0(p, 0x1804, hw[8]);
    vD3DPm4Submit(cdw, pDev->pPm4Cursor, pDev);
    pDev->ulCullMode = rs[D3DRS_CULLMODE];

    // Must come before the register write, which sends the word this call updates.
    vD3DSetupWord(pCtx);
    vD3DWriteRegister(pCtx, 0x071C, pCtx->ulHwMisc2);
    pDev->ulSetupValue = 8;
    vD3DWriteRegister(pCtx, 0x1BCC, (8u << 16) | 8);
    // The table is large, so it is loaded only when bit 7 of word 2 is set and the device's copy
    // is marked stale.
    if ((hw[2] & 0x80) && pDev->bFogTableStale) {
        vD3DLoadFogTable(pCtx);
        pDev->bFogTableStale = FALSE;
    }
}

// Each handle is resolved separately, and one that is unknown, names a texture or has no surface
// data is recorded as 0. The context fields are updated even when the ring has no space, so the
// next state upload still carries the new surfaces.
VOID vD3DSetRenderTarget(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2SETRENDERTARGET* pEntry) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    PVOID pRtObj = pD3DLookupHandle(pEntry->hRenderTarget, pCtx);
    auto* pRt = pRtObj && !bD3DIsVidTexture(pRtObj) ? static_cast<D3DSURFHANDLEDATA*>(pRtObj) : nullptr;
    if (pRt && pRt->pSurfData) {
        D3DSURFDATA* pSd = pRt->pSurfData;
        pCtx->hRenderTarget = pEntry->hRenderTarget;
        pCtx->ulRtCntl = 0x30720;
        pCtx->ulDstPitchOffset = ulD3DDstPitchOffset(pSd);
        pCtx->ulScissorBR = (static_cast<ULONG>(pCtx->rcClip.bottom) << 16) | static_cast<ULONG>(pCtx->rcClip.right);
        pCtx->rtWidth = pRt->cx, pCtx->rtHeight = pRt->cy;
        // Bits 8 to 11 are replaced with the target's own format bits; the rest of the constant is
        // kept.
        pCtx->ulDpCntl = (0x78CC33D2 & ~0xF00u) | (pSd->ulTexelFormat & 0xF00);
        if (ULONG* pul = pD3DPm4Reserve(5, pDev->pPm4Cursor, pDev)) {
            pul[0] = pCtx->ulRtCntl;
            pul[1] = pCtx->ulDstPitchOffset;
            pul[2] = pCtx->ulDpCntl;
            pul[3] = 0;
            pul[4] = pCtx->ulScissorBR;
            vD3DPm4Submit(5, pDev->pPm4Cursor, pDev);
        }
        // Remembering the address lets the upload see that its derived values are current.
        pCtx->ulRtAddress = pSd->ulAddress;
    } else {
        pCtx->hRenderTarget = 0;
    }
    PVOID pZObj = pD3DLookupHandle(pEntry->hZBuffer, pCtx);
    auto* pZ = pZObj && !bD3DIsVidTexture(pZObj) ? static_cast<D3DSURFHANDLEDATA*>(pZObj) : nullptr;
    if (pZ && pZ->pSurfData) {
        D3DSURFDATA* pSd = pZ->pSurfData;
        pCtx->hZBuffer = pEntry->hZBuffer;
        pCtx->ulZOffset = pSd->ulOffset;
        // Bit 16 of the pitch word marks a tiled depth buffer.
        pCtx->ulZPitch = pSd->ulPitch8 + ((pSd->ulFlags & SD_TILED) ? 0x10000 : 0);
        vD3DSetField(&pCtx->aulHwState[0], 1, 2, pZ->ulZFormat);
        if (ULONG* pul = pD3DPm4Reserve(3, pDev->pPm4Cursor, pDev)) {
            pul[0] = 0x10724;
            pul[1] = pCtx->ulZOffset;
            pul[2] = pCtx->ulZPitch;
            vD3DPm4Submit(3, pDev->pPm4Cursor, pDev);
        }
        pCtx->ulZAddress = pSd->ulAddress;
    } else {
        pCtx->hZBuffer = 0;
    }
}

// Fills the colour target first, then depth and stencil, and finally flushes the ring. Only the
// fixed part of the command is copied at the start; rectangles are read one by one from the stream
// behind it.
VOID vD3DClear(D3DCONTEXTDATA* pCtx, const BYTE* pjClear, ULONG cRects) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    D3DHAL_DP2CLEAR head;
    std::memcpy(&head, pjClear, offsetof(D3DHAL_DP2CLEAR, Rects));
    const D3DHAL_DP2CLEAR* pClear = &head;
    const BYTE* pjRects = pjClear + offsetof(D3DHAL_DP2CLEAR, Rects);
    // Register 0x16CC limits which bits a fill may change. All bits are opened here, narrowed for
    // depth-only or stencil-only clears, and opened again at the end so that later work is not
    // restricted.
    vD3DWriteRegister(pCtx, 0x16CC, 0xFFFFFFFF);
    const DWORD fl = pClear->dwFlags;
    D3DSURFHANDLEDATA* pRt = pD3DRenderTargetObject(pCtx);
    if ((fl & D3DCLEAR_TARGET) && pRt && pRt->pSurfData) {
        D3DSURFDATA* pSd = pRt->pSurfData;
        if (pSd->ulFlags & 0x4) vD3DWriteRegister(pCtx, 0x1720, 1);
        const ULONG ulFill = fill_colour(pSd->ulTexelFormat >> 8, pClear->dwFillColor);
        for (ULONG i = 0; i < cRects; ++i) {
            D3DRECT rc;
            std::memcpy(&rc, pjRects + i * sizeof rc, sizeof rc);
            // Rectangles come from the application: only the surface's own pixels are painted.
            const BOOL bWhole = bWholeSurface(rc, pRt);
            if (!bClip(&rc, pRt)) continue;
            ULONG po = ulD3DDstPitchOffset(pSd);
            if (bWhole && (pSd->ulFlags & SD_TILED)) po &= ~0x80000000u;
            paint(pCtx, pSd, po, rc, ulFill, bWhole);
        }
    }
    D3DSURFHANDLEDATA* pZ = pD3DZBufferObject(pCtx);
    D3DSURFDATA* pZSd = pZ ? pZ->pSurfData : nullptr;
    if (pZSd && pZSd->ulAddress && (fl & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        // The application's depth: below 0 or not a number clears to the nearest depth, as it has no
        // fill of its own (and converting either to an integer is undefined).
        const float d = pClear->dvFillDepth > 0.0f ? pClear->dvFillDepth : 0.0f;
        ULONG ulFill;
        const BOOL bBoth = (fl & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        if (bBoth) {
            // Depth takes the low 24 bits and stencil the top 8: depth 0.5 with stencil 1 gives
            // 0x01800000. Depth 1 is handled apart because 16777216 needs a 25th bit and would be
            // masked to 0.
            ulFill = (d >= 1.0f ? 0xFFFFFF : static_cast<ULONG>(d * 16777216.0f) & 0xFFFFFF) | (pClear->dwFillStencil << 24);
        } else if (fl & D3DCLEAR_ZBUFFER) {
            // Narrowing the mask keeps the stencil bits that share the same dwords.
            vD3DWriteRegister(pCtx, 0x16CC, pZ->ulZMask);
            // cZBits includes the stencil, so 32 bits with 8 of stencil leave a depth of 24.
            const ULONG depth = pZ->cZBits - pZ->cStencilBits;
            if (depth == 24) {
                ulFill = d >= 1.0f ? 0xFFFFFF : static_cast<ULONG>(d * 16777216.0f) & 0xFFFFFF;
            } else if (depth == 32) {
                // The multiplication is done in double and the low eight bits are cleared, so 0.5
                // gives 0x80000000. A depth of 1 would reach 2^32, which does not fit, hence the
                // separate case.
                ulFill = d >= 1.0f ? 0xFFFFFF00 : static_cast<ULONG>(static_cast<double>(d) * 4294967296.0) & 0xFFFFFF00;
            } else {
                ulFill = d >= 1.0f ? 0xFFFF : static_cast<ULONG>(d * 65536.0f) & 0xFFFF;
            }
        } else {
            vD3DWriteRegister(pCtx, 0x16CC, 0xFF000000);
            ulFill = pClear->dwFillStencil << 24;
        }
        for (ULONG i = 0; i < cRects; ++i) {
            D3DRECT rc;
            std::memcpy(&rc, pjRects + i * sizeof rc, sizeof rc);
            const BOOL bWhole = bWholeSurface(rc, pZ);
            if (!bClip(&rc, pZ)) continue;
            ULONG po = ulD3DDstPitchOffset(pZSd);
            if (bWhole && (pZSd->ulFlags & SD_TILED) && !bBoth && (fl & D3DCLEAR_ZBUFFER)) po &= ~((1u << 21) | 0x80000000u);
            paint(pCtx, pZSd, po, rc, ulFill, FALSE);
        }
    }
    vD3DWriteRegister(pCtx, 0x16CC, 0xFFFFFFFF);
    vD3DPm4Flush(pDev->pPm4Cursor, pDev);
}

// Fills the 256-entry fog table for the current mode. With fog off or an unknown mode it returns
// before reserving ring space and the loaded table stays as it is.
VOID vD3DLoadFogTable(D3DCONTEXTDATA* pCtx) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const ULONG* rs = pCtx->aulRenderState;
    const ULONG mode = rs[D3DRS_FOGTABLEMODE];
    if (mode == D3DFOG_NONE || mode > D3DFOG_LINEAR) return;
    // 259 dwords are two for register 0x1A14, one packet header and 256 table entries.
    ULONG* pul = pD3DPm4Reserve(259, pDev->pPm4Cursor, pDev);
    if (!pul) return;
    pul[0] = 0x1A14 >> 2;
    pul[1] = 0;
    pul[2] = 0x00FF8686;
    const float density = as_float(rs[D3DRS_FOGDENSITY]), start = as_float(rs[D3DRS_FOGSTART]), end = as_float(rs[D3DRS_FOGEND]);
    const LONG s = static_cast<LONG>(start * 255.0f + 0.5f), e = static_cast<LONG>(end * 255.0f + 0.5f);
    const LONG lo = std::min(s, e), hi = std::max(s, e);
    for (LONG i = 0; i < 256; ++i) {
        ULONG v;
        if (mode == D3DFOG_LINEAR) {
            // With start 0.25 and end 0.75 the limits are 64 and 191: entry 64 is 255, entry 128
            // is 127 and entry 192 is 0. If start equals end the limits coincide and each entry
            // takes one of the first two branches, so the division by zero is not reached.
            v = i <= lo ? 255 : i > hi ? 0 : static_cast<ULONG>(static_cast<LONG>((end * 255.0f - static_cast<float>(i)) / (end - start) + 0.5f));
        } else {
            const float d = static_cast<float>(i) * density / 255.0f;
            // With density 2 the last entry has d = 2, giving 35 in the exponential mode and 5 in
            // the squared one. Adding 0.5 rounds to the nearest integer.
            v = static_cast<ULONG>(static_cast<LONG>(exp_of(mode == D3DFOG_EXP ? -d : -d * d) * 255.0f + 0.5f));
        }
        pul[3 + i] = v;
    }
    vD3DPm4Submit(259, pDev->pPm4Cursor, pDev);
}
