// The hardware vertex of an FVF code: its size, the chip's input and output vertex-format words and
// the coordinate routing; the transform-path switch; the register overrides of "HwProfiling" and the
// defaults they are returned to.
#include "cordix/d3d/d3d.h"

namespace {

constexpr ULONG kInvalidArg = 0x80070057;
constexpr ULONG kNone = 0xFFFFFFFF;

// The two-component and three-component bits of coordinate sets 0, 1 and 2 in the format words.
constexpr ULONG kSet2[3] = {0x80, 0x100, 0x400};
constexpr ULONG kSet3[3] = {0x4000, 0x200, 0x800};

ULONG ulSizeCode(DWORD dwFVF, ULONG set) { return (dwFVF >> (16 + 2 * set)) & 3; }
BOOL bThreeComponents(DWORD dwFVF, ULONG set) { return ulSizeCode(dwFVF, set) == 1; }

}  // namespace

ULONG ulD3DFvfStride(DWORD dwFVF) {
    const ULONG cSets = (dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (cSets > 8) return 0;
    // Sets of two, three, four or one float by their size codes.
    static constexpr ULONG kFloats[4] = {2, 3, 4, 1};
    // The position: three floats, with an rhw or up to five blend weights after them.
    const ULONG pos = dwFVF & D3DFVF_POSITION_MASK;
    ULONG cj = pos == D3DFVF_XYZRHW ? 16 : pos >= D3DFVF_XYZB1 ? 12 + 4 * ((pos - D3DFVF_XYZB1) / 2 + 1) : 12;
    cj += ((dwFVF & D3DFVF_NORMAL) ? 12 : 0) + ((dwFVF & D3DFVF_PSIZE) ? 4 : 0) + ((dwFVF & D3DFVF_DIFFUSE) ? 4 : 0) +
          ((dwFVF & D3DFVF_SPECULAR) ? 4 : 0);
    for (ULONG i = 0; i < cSets; ++i) cj += 4 * kFloats[ulSizeCode(dwFVF, i)];
    return cj;
}

namespace {

ULONG* pOne(ULONG* p, ULONG reg, ULONG v) {
    *p++ = reg;
    *p++ = v;
    return p;
}

// The missing-colour flags of format word w: bit 3 no diffuse, bit 6 no specular.
ULONG ulMissing(const D3DCONTEXTDATA* ctx, ULONG w) {
    ULONG m = 0;
    if ((ctx->ulOutMask & 0x40) && !(w & 0x40)) m |= 0x40;
    if ((ctx->ulOutMask & 0x8) && !(w & 0x8)) m |= 0x8;
    return m;
}

}  // namespace

BOOL bD3DVertexFormat(D3DCONTEXTDATA* ctx, DWORD dwFVF) {
    if (ctx->ulHwFormat && dwFVF == ctx->dwFVF) return TRUE;
    ULONG cj, cjEmitted, D;
    return hrD3DSetupVertexFormat(ctx, dwFVF, &cj, &cjEmitted, &D) == D3D_OK;
}

VOID vD3DTclOff(D3DCONTEXTDATA* ctx) {
    const BOOL bSwitch = ctx->ulTclMode != 0;
    if (bSwitch) ctx->flDirty |= D3DDIRTY_TCLPATH;
    ctx->ulTclMode = 0;
    if (!bSwitch) return;
    // The units read the stages' own sets again, not the transform unit's.
    for (ULONG s = 0; s < 8; ++s) {
        ctx->abStageChanged[s] = 1;
        vD3DUpdateStageUnit(ctx, s);
    }
}

VOID vD3DTclOn(D3DCONTEXTDATA* ctx) {
    if (ctx->ulTclMode != 1) ctx->flDirty |= D3DDIRTY_TCLPATH, ctx->tcl.flUpload |= D3DTCLU_CONTROL;
    ctx->ulTclMode = 1;
}

HRESULT hrD3DSetupVertexFormat(D3DCONTEXTDATA* ctx, DWORD dwFVF, ULONG* pcjVertex, ULONG* pcjEmitted, ULONG* pulFormat) {
    const ULONG pos = dwFVF & D3DFVF_POSITION_MASK;
    const ULONG n = (dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // More than eight sets have no size bits: the code is refused before they are read.
    if (n > 8 || (dwFVF & 0xE001) || (pos == D3DFVF_XYZRHW && (dwFVF & D3DFVF_NORMAL)) ||
        (pos != D3DFVF_XYZ && pos != D3DFVF_XYZRHW && pos != D3DFVF_XYZB1 && pos != D3DFVF_XYZB2 && pos != D3DFVF_XYZB3))
        return kInvalidArg;
    // Untransformed vertices need the transform unit; blended ones carry one to three weights.
    const BOOL bTcl = pos != D3DFVF_XYZRHW;
    if (bTcl && !ctx->tcl.bBuilt) return kInvalidArg;
    const ULONG* rs = ctx->aulRS;
    const ULONG cWeights = pos >= D3DFVF_XYZB1 ? (pos - D3DFVF_XYZRHW) / 2 : 0;
    ULONG cj = bTcl ? 12 + 4 * cWeights : 16, D = bTcl ? 0x80000000 | cWeights << 15 : 0x80000001, O = 0x80000001, R = bTcl ? 1 : 0;
    if (bTcl) {
        vD3DTclOn(ctx);
        // The model-view-projection images of the matrices the weights use.
        ctx->tcl.flUpload |= ctx->tcl.flChanged & (((D3DTCLU_MVP0 << (cWeights + 1)) - D3DTCLU_MVP0));
    } else {
        vD3DTclOff(ctx);
    }
    ctx->iPointSizeDw = ctx->iDiffuseDw = kNone;
    if (bTcl && (dwFVF & D3DFVF_NORMAL)) cj += 12, D |= 0x40000;
    if (dwFVF & D3DFVF_PSIZE) {
        // Transformed, the size stays with its vertex; the emitters read it only from screen-space ones.
        if (!bTcl) ctx->iPointSizeDw = cj / 4;
        cj += 4, D |= bTcl ? 0x1 : 0x8000;
    }
    if (rs[D3DRS_LIGHTING]) R |= 6, O = 0x80000049;
    if (dwFVF & D3DFVF_DIFFUSE) {
        ctx->iDiffuseDw = cj / 4;
        cj += 4, D |= 0x8, O |= 0x8;
    }
    if (dwFVF & D3DFVF_SPECULAR) cj += 4, D |= 0x40, O |= 0x40;
    if (rs[D3DRS_FOGENABLE]) {
        const BOOL bVertexFog = rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE;
        O |= 0x40;
        R = ((dwFVF & D3DFVF_SPECULAR) && !bVertexFog) ? R & ~4u : R | 4;
        if (!bVertexFog && !(dwFVF & D3DFVF_SPECULAR)) {
            REG(ctx, 0x713) &= ~0xC000u;
        } else {
            REG(ctx, 0x713) = (REG(ctx, 0x713) | 0x8000) & ~0x4000u;
        }
    } else {
        REG(ctx, 0x713) = (REG(ctx, 0x713) | 0x8000) & ~0x4000u;
    }
    ctx->flDirty |= D3DDIRTY_SETUP;
    ctx->cBaseDw = cj / 4;
    if (n == 1) {
        if (bThreeComponents(dwFVF, 0)) cj += 12, D |= kSet3[0], O |= kSet3[0];
        else cj += 8, D |= kSet2[0];
        O |= kSet2[0];
    } else if (n == 2) {
        O |= kSet2[0] | kSet2[1];
        for (ULONG set = 0; set < 2; ++set) {
            if (bThreeComponents(dwFVF, set)) cj += 12, D |= kSet3[set];
            else cj += 8, D |= kSet2[set];
        }
    } else if (n >= 3) {
        O |= 0x580, D |= 0x580;
        cj += 8 * n;
        for (ULONG set = 0; set < 3; ++set)
            if (ulSizeCode(dwFVF, set)) cj += 4, D |= kSet3[set];
    }
    // Tweening's second position (three floats, or four) and second normal follow the coordinate
    // sets: the arrays of a declared shader deliver its registers in order, and they come last.
    if (bTcl && (ctx->ulTween & 1)) {
        cj += 12, D |= 0x18000000;
        if (ctx->ulTween & 2) cj += 4, D |= 0x20000000;
        if (ctx->ulTween & 4) cj += 12, D |= 0x40000000;
    }
    if (bTcl) {
        if (bD3DRouteTexCoords(ctx, n, &O, &R)) vD3DSelectTexCoordSets(ctx);
        // A generation word left on is rebuilt without the stages that no longer use it.
        else if (ctx->tcl.aulTexGen[1] & 0x77) ctx->tcl.flUpload |= D3DTCLU_TEXMATRIX0;
    }
    // After the sets, the three-component sizes of sets 0-2 mark the output word.
    if (n == 0)
        for (ULONG set = 0; set < 3; ++set)
            if (bThreeComponents(dwFVF, set)) O |= kSet3[set];
    // The stage compilation substitutes constants for the colours the vertex lacks.
    const ULONG m = ulMissing(ctx, bTcl ? O : D);
    const BOOL bMissingChanged = m != ctx->ulMissingColours;
    ctx->ulMissingColours = m;
    if (bMissingChanged) {
        vApplyRenderState(ctx, D3DRS_SPECULARENABLE);
        ctx->cStages = ulD3DCompileStages(ctx, 8, 3);
        vD3DBalanceBlendStages(ctx);
    }
    if (bTcl) ctx->tcl.flUpload |= D3DTCLU_CONTROL | D3DTCLU_LIGHTCTL;
    ctx->ulOutFormat = O;
    ctx->ulRouting = R;
    ctx->dwFVF = dwFVF;
    ctx->cjHwVertex = cj;
    ctx->cjStride = ulD3DFvfStride(dwFVF);
    ctx->ulHwFormat = D;
    // Arrays that deliver another size are sent again.
    if (cj != ctx->cjEmitted && ctx->ulInterface >= 4) ctx->flDirty |= D3DDIRTY_ARRAYS;
    ctx->cjEmitted = cj;
    *pcjVertex = cj;
    *pcjEmitted = cj;
    *pulFormat = D;
    return D3D_OK;
}

BOOL bD3DRouteTexCoords(D3DCONTEXTDATA* ctx, ULONG cSets, ULONG* pO, ULONG* pR) {
    BOOL bFed = FALSE;
    for (ULONG s = 0; s < 4; ++s) {
        const ULONG* st = ctx->aaulStage[s] + 1;
        if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        const ULONG flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
        const BOOL bThree = flags == D3DTTFF_COUNT3 || flags == (D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
        // Without coordinates in the vertex, every textured stage takes the unit's own.
        const BOOL bFedHere = cSets == 0 ? pStageTexture(ctx, s) != nullptr : bD3DStageFedByTcl(ctx, s);
        const ULONG shift = 16 + 4 * s;
        *pR = (*pR & ~(0xFu << shift)) | (bFedHere ? 8 + s : st[D3DTSS_TEXCOORDINDEX] & 0xF) << shift;
        if (!bFedHere) continue;
        bFed = TRUE;
        ctx->tcl.flUpload |= D3DTCLU_TEXMATRIX0 << s;
        if (s == 3) continue;
        if (cSets == 0) {
            *pO |= kSet2[s] | (bThree ? kSet3[s] : 0);
            if (ctx->iVolumeStage == LONG(s)) *pO &= ~kSet3[s], *pR |= 0xA000000, *pO |= kSet2[2];
        } else if (bThree && ctx->iVolumeStage < 0) {
            *pO |= kSet3[s];
        }
    }
    return bFed;
}

ULONG ulD3DWriteRegisterList(D3DCONTEXTDATA* ctx, ULONG fl) {
    const D3DDEVICEDATA* pDev = ctx->pDevice;
    ULONG* const p0 = pReserveWordsRaw(50, ctx->pcb);
    ULONG* p = p0;
    const ULONG i713 = REG(ctx, 0x713) & ~0x1Eu;
    switch (fl & 0xF) {
    case 1:
        vD3DTclOff(ctx);
        p = pOne(p, 0x896, 0);
        p = pOne(p, 0x895, 0);
        p = pOne(p, 0x713, i713);
        break;
    case 2:
        p = pOne(p, 0x895, 0);
        p = pOne(p, 0x713, i713);
        break;
    case 3: p = pOne(p, 0x711, 0); break;
    case 4: p = pOne(p, 0xC98, 1); break;
    default: break;
    }
    if (const ULONG m = (fl >> 4) & 0xFF) {
        const ULONG cut = m < 11 ? m : 11;
        for (ULONG u = 0; u < 3; ++u) {
            if (!(ctx->flTexDirty & (1u << u))) continue;
            ULONG f = REG(ctx, D3DREG_UNIT(u, 1));
            const ULONG w = (f >> 8) & 0xF, h = (f >> 12) & 0xF;
            f = (f & ~0xFF00u) | (w < cut ? w : cut) << 8 | (h < cut ? h : cut) << 12;
            p = pOne(p, D3DREG_UNIT(u, 1), f);
        }
    }
    if (const ULONG v = (fl >> 12) & 3) p = pOne(p, 0xB58, v);
    if (fl & 0x10000) p = pOne(p, 0x70E, REG(ctx, 0x70E) & ~0x70u);
    if (fl & 0xE0000) {
        ULONG c = REG(ctx, 0x70F);
        if (fl & 0x20000) c &= ~0x100u;
        if (fl & 0x40000) c &= ~0x80u;
        if (fl & 0x80000) c &= ~0x1u;
        p = pOne(p, 0x70F, c);
    }
    if (fl & 0x100000) {
        ULONG c = pDev->ulSavedC94 | 0x2000000;
        if (pDev->s.DisableZCacheModeWC != 0xFFFFFFFF) c = (c & ~0x8000000u) | (pDev->s.DisableZCacheModeWC & 1) << 27;
        p = pOne(p, 0xC94, c);
        p = pOne(p, 0x9A5, 32);
    }
    if (p == p0) return 0;
    uCommitWords(p, 0, ctx->pcb);
    return ULONG(p - p0);
}

VOID vD3DResetEngineRegisters(D3DCONTEXTDATA* ctx) {
    ULONG* p = pReserveWordsRaw(8, ctx->pcb);
    p = pOne(p, 0xC98, 0);
    p = pOne(p, 0x9A5, 0);
    p = pOne(p, 0xC94, ctx->pDevice->ulSavedC94);
    p = pOne(p, 0xB58, 0);
    uCommitWords(p, 0, ctx->pcb);
}
