// The state send: the register groups the handlers marked, written as type-0 packets before the next
// drawing packet and at the start of every command list.
#include "cordix/d3d/d3d.h"

namespace {

ULONG* pRun(ULONG* p, ULONG reg, const ULONG* pul, ULONG c) {
    *p++ = (c - 1) << 16 | reg;
    for (ULONG i = 0; i < c; ++i) *p++ = pul[i];
    return p;
}

ULONG* pOne(ULONG* p, ULONG reg, ULONG v) { return pRun(p, reg, &v, 1); }

}  // namespace

ULONG uStateWords(D3DCONTEXTDATA* ctx) {
    return 0x102 + (ctx->aulRS[D3DRS_STIPPLEENABLE] ? 0x40 : 0) + (ctx->aulRS[D3DRS_FOGTABLEMODE] ? 0x200 : 0) + 11;
}

VOID vEmitDirtyState(D3DCONTEXTDATA* ctx) {
    if (!ctx->pcb) return;
    if (ctx->tcl.bBuilt) {
        // A switch of the vertex path moves the viewport terms; transformed draws need the unit's images.
        if (ctx->flDirty & D3DDIRTY_TCLPATH) vD3DTclViewportMode(ctx);
        if (ctx->ulTclMode == 1) vD3DTclUpload(ctx);
    }
    if (!ctx->flDirty) return;
    ctx->flDirty |= D3DDIRTY_SETUP;
    ULONG* p = pReserveWordsRaw(uStateWords(ctx), ctx->pcb);
    const ULONG f = ctx->flDirty;
    if (f & D3DDIRTY_PIPELINE) p = pOne(p, 0x70E, REG(ctx, 0x70E));
    if (f & D3DDIRTY_CONTROL) p = pOne(p, 0x70F, REG(ctx, 0x70F));
    if (f & D3DDIRTY_COLOR) {
        p = pRun(p, 0x710, &REG(ctx, 0x710), 3);
        p = pOne(p, 0x9B0, 0);
    }
    if (f & D3DDIRTY_SETUP) p = pOne(p, 0x713, (REG(ctx, 0x713) & ~0x1Fu) | ctx->ulSetupCull);
    if (f & D3DDIRTY_714) p = pOne(p, 0x714, REG(ctx, 0x714));
    if (f & D3DDIRTY_ZSTENCIL) {
        if (bD3DSecondZRegisters(ctx->pDevice)) {
            p = pRun(p, 0x709, &REG(ctx, 0x709), 3);
            p = pRun(p, 0xC8C, &REG(ctx, 0x70C), 2);
        } else {
            p = pRun(p, 0x709, &REG(ctx, 0x709), 5);
        }
        p = pOne(p, 0x710, REG(ctx, 0x710));
    }
    if (f & D3DDIRTY_BLEND) p = pOne(p, 0x708, REG(ctx, 0x708));
    for (ULONG n = 0; n < 3; ++n) {
        if (!(f & (D3DDIRTY_UNIT0 << n))) continue;
        p = pRun(p, D3DREG_UNIT(n, 0), &REG(ctx, D3DREG_UNIT(n, 0)), 6);
        const ULONG aul[2] = {ctx->aUnitImg[n].ulSize, ctx->aUnitImg[n].ulPitch};
        p = pRun(p, 0x741 + 2 * n, aul, 2);
    }
    if ((f & D3DDIRTY_STIPPLE) && ctx->aulRS[D3DRS_STIPPLEENABLE]) {
        // The pattern's first row, then its 32 rows into the one data register.
        p = pOne(p, 0x732, 0);
        *p++ = 0x8000 | 31u << 16 | 0x733;
        for (ULONG i = 0; i < 32; ++i) *p++ = ctx->aulRS[D3DRS_STIPPLEPATTERN00 + i];
    }
    if (f & D3DDIRTY_LINESTIPPLE) p = pOne(p, 0x734, ctx->ulLineStipple);
    if (f & D3DDIRTY_FOG) p = pOne(p, 0x706, ctx->ulFog);
    if ((f & D3DDIRTY_FOGTABLE) && bD3DTableFog(ctx) && ctx->aulRS[D3DRS_FOGENABLE]) {
        // The table's start, then its 256 entries into the one data register.
        p = pOne(p, 0x754, 0);
        *p++ = 0x8000 | 255u << 16 | 0x755;
        vBuildFogTable(ctx, p);
        p += 256;
    }
    if (f & D3DDIRTY_VIEWPORT) {
        ULONG aul[10] = {};
        for (ULONG i = 0; i < 6; ++i) aul[i] = ulBitsOf(ctx->tcl.afViewport[i]);
        p = pRun(p, 0x766, aul, 10);
    }
    if (f & D3DDIRTY_ALPHATEST) p = pOne(p, 0x705, ctx->ulAlphaTest);
    if (f & D3DDIRTY_STENCIL) p = pOne(p, 0x75F, ctx->ulStencil);
    if (f & D3DDIRTY_PLANEMASK) {
        const ULONG aul[2] = {ctx->ulColorMaskCtl, ctx->ulPlaneMask};
        p = pRun(p, 0x760, aul, 2);
        if (ctx->pDevice->s.EnablePlaneMaskWorkaround) p = pOne(p, 0xC96, ctx->ulPlaneMask);
    }
    uCommitWords(p, 0, ctx->pcb);
    ctx->flDirty = 0;
    if (const ULONG fl = ctx->pDevice->s.HwProfiling) ulD3DWriteRegisterList(ctx, fl);
}
