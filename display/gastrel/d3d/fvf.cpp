// What a context's state means before drawing: the multi-texture check, the vertex layouts in and
// out, the clip rectangle, and the small helpers over the command-ring services.
#include <cstring>

#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

// Derives from a context's render and texture-stage state what the 3D engine will be given, and
// wraps the ring calls that deliver it. ulD3DSetFvf turns a vertex format into an input layout and
// a hardware layout, then calls vD3DUpdateTexCoordLayout, which places the coordinate sets and may
// add or drop hardware coordinates, relying on fields the first has filled.
// ValidateTextureStageState stands apart and answers whether the texture stages can run in one
// pass. Ring writes follow one order, reserve, fill and submit, with the cursor carrying the start
// of the reservation from one call to the next.
float as_float(ULONG ul) {
    float f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

ULONG sel(ULONG arg) { return arg & D3DTA_SELECTMASK; }
BOOL bModified(ULONG arg) { return (arg & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) != 0; }

// Checks stage 0 or 1 and returns the error of the first rule broken, so the order of the tests
// decides which code the application sees. The caller has already ruled out a disabled colour
// operation.
HRESULT validate_stage(D3DCONTEXTDATA* pCtx, ULONG s, ULONG ulClass) {
    const ULONG op = TSS(pCtx, s, D3DTSS_COLOROP), a1 = TSS(pCtx, s, D3DTSS_COLORARG1), a2 = TSS(pCtx, s, D3DTSS_COLORARG2);
    if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE || op == D3DTOP_DOTPRODUCT3)
        return D3DERR_UNSUPPORTEDCOLOROPERATION;
    // These four operations are refused on chip class 0 only; other classes go on to the argument
    // tests.
    if (ulClass == 0 && (op == D3DTOP_SUBTRACT || op == D3DTOP_ADDSMOOTH || op == D3DTOP_MODULATECOLOR_ADDALPHA ||
                         op == D3DTOP_MODULATEINVCOLOR_ADDALPHA))
        return D3DERR_UNSUPPORTEDCOLOROPERATION;
    // Argument 1 may be complemented but not alpha-replicated, while argument 2 may carry neither
    // modifier.
    if ((a1 & D3DTA_ALPHAREPLICATE) || bModified(a2)) return D3DERR_UNSUPPORTEDCOLORARG;
    // Colour argument 1 has to be the texture; chips of a nonzero class also take the texture
    // factor there.
    if (sel(a1) != D3DTA_TEXTURE && !(ulClass && sel(a1) == D3DTA_TFACTOR)) return D3DERR_UNSUPPORTEDCOLORARG;
    if (sel(a2) == D3DTA_TEXTURE) return D3DERR_UNSUPPORTEDCOLORARG;
    const ULONG aop = TSS(pCtx, s, D3DTSS_ALPHAOP), aa1 = TSS(pCtx, s, D3DTSS_ALPHAARG1), aa2 = TSS(pCtx, s, D3DTSS_ALPHAARG2);
    if (aop != D3DTOP_DISABLE) {
        if ((aa1 & D3DTA_ALPHAREPLICATE) || bModified(aa2) || aop == D3DTOP_BLENDTEXTUREALPHA) return D3DERR_UNSUPPORTEDALPHAARG;
        // With argument 1 fixed to the texture, the equality test is what keeps the texture out of
        // argument 2.
        if (sel(aa1) != D3DTA_TEXTURE || sel(aa1) == sel(aa2)) return D3DERR_UNSUPPORTEDCOLORARG;
    }
    return DD_OK;
}

// Stage 2 has no texture argument here: it may only combine the current colour with the diffuse
// one, so its rules are narrower than those of validate_stage.
HRESULT validate_stage2(D3DCONTEXTDATA* pCtx, ULONG ulClass) {
    const ULONG op = TSS(pCtx, 2, D3DTSS_COLOROP);
    if (op == D3DTOP_DISABLE) return DD_OK;
    const BOOL bOp = (op >= D3DTOP_SELECTARG1 && op <= D3DTOP_ADDSIGNED) || op == D3DTOP_BLENDDIFFUSEALPHA ||
                     op == D3DTOP_BLENDFACTORALPHA || op == D3DTOP_BLENDCURRENTALPHA || (ulClass && op == D3DTOP_SUBTRACT);
    if (!bOp) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    const ULONG a1 = TSS(pCtx, 2, D3DTSS_COLORARG1), a2 = TSS(pCtx, 2, D3DTSS_COLORARG2);
    // The whole argument is compared, not just its selector, so a complement or alpha-replicate
    // bit fails here too.
    if (a1 != D3DTA_CURRENT || a2 != D3DTA_DIFFUSE) return D3DERR_UNSUPPORTEDCOLORARG;
    const ULONG aop = TSS(pCtx, 2, D3DTSS_ALPHAOP);
    if (aop == D3DTOP_DISABLE) return DD_OK;
    const ULONG aa1 = TSS(pCtx, 2, D3DTSS_ALPHAARG1), aa2 = TSS(pCtx, 2, D3DTSS_ALPHAARG2);
    // Modifiers are tested before the exact comparison below so that they report the alpha
    // argument error instead of the colour argument one.
    if (bModified(aa1) || bModified(aa2)) return D3DERR_UNSUPPORTEDALPHAARG;
    if (aa1 != D3DTA_CURRENT || aa2 != D3DTA_DIFFUSE) return D3DERR_UNSUPPORTEDCOLORARG;
    if (aop < D3DTOP_SELECTARG1 || aop > D3DTOP_ADDSIGNED) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    return DD_OK;
}

// Bytes of coordinate set i by its size code.
ULONG set_bytes(DWORD fvf, ULONG i) {
    // Indexed by the two-bit size code of the vertex format: code 0 is two floats, 1 three, 2 four
    // and 3 one. A set with code 1 thus takes 12 bytes.
    static const ULONG kValues[4] = {2, 3, 4, 1};
    return 4 * kValues[(fvf >> (16 + 2 * i)) & 3];
}

BOOL bWide(DWORD fvf, ULONG i) { return ((fvf >> (16 + 2 * i)) & 1) != 0; }

ULONG set_count(DWORD fvf) { return (fvf >> 8) & 0xF; }

void set_extra(D3DCONTEXTDATA* pCtx, BOOL bOn) {
    // Leaving when the flag already matches keeps the sizes right, since the steps below add or
    // subtract a dword and would count it twice.
    if (bOn == ((pCtx->ulHwVtxFmt & HV_EXTRA) != 0)) return;
    if (bOn) {
        pCtx->ulHwVtxFmt |= HV_EXTRA, pCtx->ulHwVtxBytes += 4, pCtx->ulHwVtxDwords += 1;
        pCtx->ulHwMisc |= 0x200;
        pCtx->aulHwState[5] |= 0x8000;
    } else {
        pCtx->ulHwVtxFmt &= ~HV_EXTRA, pCtx->ulHwVtxBytes -= 4, pCtx->ulHwVtxDwords -= 1;
        pCtx->ulHwMisc &= ~0x200u;
        pCtx->aulHwState[5] &= ~0x8000u;
    }
}

}  // namespace

// The verdict travels in ddrval; the return value is DDHAL_DRIVER_HANDLED even for a bad context.
// The pass count is written on success only.
DWORD APIENTRY ValidateTextureStageState(D3DHAL_VALIDATETEXTURESTAGESTATEDATA* pvtssd) {
    ULONG iSlot;
    auto* pCtx = reinterpret_cast<D3DCONTEXTDATA*>(pvtssd->dwhContext);
    D3DDEVICEDATA* pDev = pD3DFindContextDevice(pCtx, &iSlot);
    if (!pDev) {
        pvtssd->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    HRESULT hr = DD_OK;
    ULONG s = 0;
    // A disabled stage ends the loop early with s below 2. If stage 0 is disabled, nothing is
    // checked and the state passes.
    for (; s < 2 && hr == DD_OK; ++s) {
        if (TSS(pCtx, s, D3DTSS_COLOROP) == D3DTOP_DISABLE) break;
        hr = validate_stage(pCtx, s, pDev->ulChipClass);
    }
    // Stage 2 counts once stages 0 and 1 are both on.
    if (hr == DD_OK && s == 2) hr = validate_stage2(pCtx, pDev->ulChipClass);
    pvtssd->ddrval = hr;
    if (hr == DD_OK) pvtssd->dwNumPasses = 1;
    return DDHAL_DRIVER_HANDLED;
}

// Returns E_INVALIDARG for a format it cannot draw, before any field has changed. A format of zero
// keeps the current layout.
HRESULT ulD3DSetFvf(D3DCONTEXTDATA* pCtx, DWORD dwFvf) {
    if (dwFvf == 0) return DD_OK;
    if ((dwFvf & (D3DFVF_RESERVED0 | D3DFVF_NORMAL | 0xE000)) || !(dwFvf & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return E_INVALIDARG;
    // The input layout depends on the format alone and is kept when that is unchanged. The texture
    // part further down also depends on stage state, so it is rebuilt on each call.
    if (dwFvf != pCtx->ulFvf) {
        pCtx->ulFvf = dwFvf;
        ULONG cjIn = 12, cjHw = 12, ulFmt = 0;
        if (dwFvf & D3DFVF_XYZRHW) cjIn = cjHw = 16, ulFmt |= HV_W;
        pCtx->ulInPsizeOffset = 0;
        // The point size takes room in the input vertex but none in the hardware vertex, which is
        // why cjIn and cjHw part here.
        if (dwFvf & D3DFVF_PSIZE) pCtx->ulInPsizeOffset = cjIn, cjIn += 4;
        if (dwFvf & D3DFVF_DIFFUSE) cjIn += 4, cjHw += 4, ulFmt |= HV_DIFFUSE;
        if (dwFvf & D3DFVF_SPECULAR) cjIn += 4, cjHw += 4, ulFmt |= HV_SPECULAR;
        pCtx->ulInColorEnd = cjIn;
        // Offsets of texture coordinates are counted in dwords. For XYZRHW, diffuse and one
        // two-float set, cjIn is 20 here, the base is 5 and the full input vertex is 28 bytes.
        pCtx->ulInTexBase = cjIn / 4;
        for (ULONG i = 0; i < set_count(dwFvf); ++i) cjIn += set_bytes(dwFvf, i);
        pCtx->ulInVtxSize = cjIn;
        pCtx->ulHwVtxFmt = ulFmt;
        pCtx->ulHwVtxBytes = cjHw;
        pCtx->ulHwVtxDwords = cjHw / 4;
    }
    ULONG cSets = set_count(dwFvf);
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    // When the stage check agrees and the vertex has a single set, the hardware vertex is laid out
    // with two sets; fix_triangle and coords fill the second.
    pDev->bDupTexCoord = bD3DTwoStageTexCoordsStraight(pCtx) && cSets == 1;
    if (pDev->bDupTexCoord) cSets = 2;
    // Start again from position and colours, dropping what an earlier call added. The extra flag
    // and its two state bits are cleared together, because set_extra trusts the flag to tell
    // whether the bits are set.
    pCtx->ulHwVtxFmt &= ~(HV_TEX0 | HV_TEX1 | HV_EXTRA);
    pCtx->ulHwVtxBytes = 12 + ((pCtx->ulHwVtxFmt & HV_W) ? 4 : 0) + ((pCtx->ulHwVtxFmt & HV_DIFFUSE) ? 4 : 0) +
                         ((pCtx->ulHwVtxFmt & HV_SPECULAR) ? 4 : 0);
    pCtx->ulHwMisc &= ~0x200u;
    pCtx->aulHwState[5] &= ~0x8000u;
    // A hardware set is a pair of floats, 8 bytes, whatever the input set holds. Input sets beyond
    // the second add nothing to the hardware vertex.
    if (cSets == 1) {
        pCtx->ulHwVtxFmt |= HV_TEX0, pCtx->ulHwVtxBytes += 8;
        pCtx->aulHwState[5] &= ~1u;
    } else if (cSets >= 2) {
        pCtx->ulHwVtxFmt |= HV_TEX0 | HV_TEX1, pCtx->ulHwVtxBytes += 16;
        pCtx->aulHwState[5] |= 1u;
    }
    pCtx->ulHwVtxDwords = pCtx->ulHwVtxBytes / 4;
    vD3DUpdateTexCoordLayout(pCtx);
    return DD_OK;
}

// Needs ulFvf, ulInTexBase and the hardware format already in place. It adjusts them for point
// drawing and for projected textures, and finds where each stage reads its coordinates.
VOID vD3DUpdateTexCoordLayout(D3DCONTEXTDATA* pCtx) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const DWORD fvf = pCtx->ulFvf;
    const float fSize = as_float(pCtx->aulRenderState[D3DRS_POINTSIZE]);
    const BOOL bSprites = pCtx->aulRenderState[D3DRS_POINTSPRITEENABLE] != 0;
    // A vertex without coordinates still needs a hardware pair when points become squares, since
    // point_quad generates coordinates. A size of 1.0 or more, or sprites, adds the 8 bytes; a
    // smaller size takes them away again.
    if (set_count(fvf) == 0 && !(fvf & D3DFVF_PSIZE) && fvf) {
        if (fSize < 1.0f && !bSprites) {
            if (pCtx->ulHwVtxFmt & HV_TEX0) pCtx->ulHwVtxFmt &= ~HV_TEX0, pCtx->ulHwVtxBytes -= 8, pCtx->ulHwVtxDwords -= 2;
        } else if (!(pCtx->ulHwVtxFmt & HV_TEX0)) {
            pCtx->ulHwVtxFmt |= HV_TEX0, pCtx->ulHwVtxBytes += 8, pCtx->ulHwVtxDwords += 2;
            pCtx->aulHwState[5] &= ~1u;
        }
    }
    // Only points the renderers grow into squares take the solid fill; one-pixel points (the default
    // size) stay with the engine's point fill, or point-filled triangles would be drawn filled.
    if (pCtx->aulRenderState[D3DRS_FILLMODE] == D3DFILL_POINT && ((fvf & D3DFVF_PSIZE) || fSize > 1.0f || bSprites)) {
        pDev->bPointMode = TRUE;
        vD3DSetField(&pCtx->ulHwMisc, 7, 2, pDev->ulPointModeWord);
    }
    ULONG aulOffset[2] = {0, 0}, aulSet[2] = {0, 0};
    for (ULONG s = 0; s < 2; ++s) {
        // The low half holds the set number and the high half the generation flags, which are
        // masked off. Numbers above 7 fall back to set 0, which also keeps the shifts in set_bytes
        // and bWide below 32.
        aulSet[s] = TSS(pCtx, s, D3DTSS_TEXCOORDINDEX) & 0xFFFF;
        if (aulSet[s] > 7) aulSet[s] = 0;
        // Sets may differ in size, so the offset is the sum of those before it. If set 0 has three
        // floats, a stage reading set 1 gets 3, or dword 8 of the vertex with a base of 5.
        for (ULONG i = 0; i < aulSet[s]; ++i) aulOffset[s] += set_bytes(fvf, i) / 4;
    }
    pDev->aulTexCoordOffset[0] = pCtx->ulInTexBase + aulOffset[0];
    // With fewer than two sets both stages share an offset; fix_triangle recognises the shared set
    // by comparing the two.
    pDev->aulTexCoordOffset[1] = set_count(fvf) >= 2 ? pCtx->ulInTexBase + aulOffset[1] : pDev->aulTexCoordOffset[0];
    pCtx->bTexSet0Wide = bWide(fvf, aulSet[0]);
    pCtx->bTexSet1Wide = bWide(fvf, aulSet[1]);
    const BOOL P0 = pCtx->bStage0Projected, P1 = pCtx->bStage1Projected;
    if (pCtx->bTexSet0Wide && P0 && !P1) {
        set_extra(pCtx, set_count(fvf) >= 2);
        // Set after set_extra, which may just have cleared this bit. With a single set the bit is
        // wanted although no extra dword is sent.
        pCtx->ulHwMisc |= 0x200;
    } else {
        // Two projected stages need the extra value only when they read different sets; on the
        // same set one divisor serves both.
        set_extra(pCtx, (pCtx->bTexSet1Wide && P1 && !P0) || (pCtx->bTexSet0Wide && pCtx->bTexSet1Wide && P0 && P1 && aulSet[0] != aulSet[1]));
    }
}

// Returns TRUE when the packed bottom-right word has changed. While a state block is being
// recorded the viewport goes into the block, and the live rectangle stays as it is.
BOOL bD3DUpdateClipRect(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2VIEWPORTINFO* pVp) {
    if (pCtx->ulRecording == D3D_RECORDING) {
        bD3DStateSetRecordViewport(pCtx, pVp);
        return FALSE;
    }
    const LONG l = static_cast<LONG>(pVp->dwX), t = static_cast<LONG>(pVp->dwY);
    // The edges are inclusive: a 640 by 480 viewport at the origin gives 639 and 479, packed below
    // as 0x01DF027F.
    const LONG r = static_cast<LONG>(pVp->dwX + pVp->dwWidth) - 1, b = static_cast<LONG>(pVp->dwY + pVp->dwHeight) - 1;
    RECTL& rc = pCtx->rcClip;
    rc.left = l, rc.top = t;
    if (r < static_cast<LONG>(pCtx->rtWidth)) rc.right = r;
    if (b < static_cast<LONG>(pCtx->rtHeight)) rc.bottom = b;
    const ULONG ul = (static_cast<ULONG>(rc.bottom) << 16) | (static_cast<ULONG>(rc.right) & 0xFFFF);
    if (ul == pCtx->ulScissorBR) return FALSE;
    pCtx->ulScissorBR = ul;
    return TRUE;
}

// Returns nullptr when the ring has no room and leaves the cursor untouched, so callers must test
// the result before writing. The cursor may be null, but then vD3DPm4Submit has nothing to submit.
ULONG* pD3DPm4Reserve(ULONG cdw, D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev) {
    ULONG* pul = pHSLPM4Alloc(pDev->ppdev, cdw);
    if (!pul) {
        vDebugPrint(DL_FAIL, "pD3DPm4Reserve - no room for %lu dwords", cdw);
        return nullptr;
    }
    if (pCursor) pCursor->pulStart = pul, pCursor->cdwReserved = cdw;
    return pul;
}

// cdw is the count actually written, which may be less than was reserved. Clearing the start makes
// a second submit without a new reserve do nothing.
VOID vD3DPm4Submit(ULONG cdw, D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev) {
    if (!pCursor || !pCursor->pulStart) return;
    vHSLPM4Submit(pDev->ppdev, pCursor->pulStart + cdw);
    pCursor->pulStart = nullptr;
}

VOID vD3DPm4Flush(D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev) {
    ULONG* pul = pD3DPm4Reserve(8, pCursor, pDev);
    if (!pul) return;
    // The same two register and value pairs are written twice, 4 dwords a round, which fills the 8
    // reserved.
    for (ULONG i = 0; i < 2; ++i) {
        pul[4 * i + 0] = 0x5D2, pul[4 * i + 1] = 0x100;
        pul[4 * i + 2] = 0x5C7, pul[4 * i + 3] = 0;
    }
    vD3DPm4Submit(8, pCursor, pDev);
}

VOID vD3DWriteRegister(D3DCONTEXTDATA* pCtx, ULONG ulRegister, ULONG ulValue) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    ULONG* pul = pD3DPm4Reserve(2, pDev->pPm4Cursor, pDev);
    if (!pul) return;
    // The ring takes a dword index, the caller gives a byte offset: 0x1748 becomes 0x5D2. If the
    // reservation failed the write is dropped without a sign to the caller.
    pul[0] = ulRegister >> 2;
    pul[1] = ulValue;
    vD3DPm4Submit(2, pDev->pPm4Cursor, pDev);
}
