// Render states: each state the chip needs becomes bits of the context's register images, and the
// groups it touched are marked for the next state send.
#include "cordix/d3d/d3d.h"

namespace {

// Direct3D compare functions run from 1 to 8, so entry 0 is a filler. Callers turn anything above
// 8 into 8 before indexing, which yields code 7, and every code fits the three-bit fields it is
// written to.
constexpr BYTE kCompare[9] = {0, 0, 1, 3, 2, 5, 6, 4, 7};
constexpr BYTE kShade[4] = {0, 1, 2, 2};
// Entries 7 and 8 repeat the codes of 4 and 5, so the wrapping increment and decrement share the
// codes of the saturating ones. Callers send values above 8 to entry 0.
constexpr BYTE kStencilOp[9] = {0, 0, 1, 2, 3, 4, 5, 3, 4};

// The value is masked after the shift, so an oversized one loses its high bits instead of spilling
// into its neighbours. With shift 4 and 3 bits the mask is 0x70: v = 5 puts in 0x50, v = 9 leaves
// 0x10. The width must stay below 32 for the mask's own shift to be defined.
ULONG ulField(ULONG w, ULONG shift, ULONG bits, ULONG v) {
    const ULONG mask = ((1u << bits) - 1) << shift;
    return (w & ~mask) | ((v << shift) & mask);
}

ULONG ulBit(ULONG w, ULONG bit, BOOL on) { return on ? w | (1u << bit) : w & ~(1u << bit); }

// Source factor 2 (one) with destination factor 1 (zero) simply replaces the target, so that pair
// turns blending off even when it is enabled. The states are read from aulRS, which must already
// hold the new value. Dithering also relies on the control group being marked here.
VOID vBlendCheck(D3DCONTEXTDATA* ctx) {
    const ULONG* rs = ctx->aulRS;
    const BOOL on = rs[D3DRS_ALPHABLENDENABLE] && !(rs[D3DRS_SRCBLEND] == 2 && rs[D3DRS_DESTBLEND] == 1);
    REG(ctx, 0x70F) = ulBit(REG(ctx, 0x70F), 0, on) | 0x10;
    ctx->flDirty |= D3DDIRTY_CONTROL;
}

// The plane mask of the channel bits (1 red, 2 green, 4 blue, 8 alpha) in the target's format.
ULONG ulChannelMask(ULONG ulFormat, ULONG v) {
    struct M {
        ULONG r, g, b, a;
    };
    // The 16-bit formats repeat their mask in both halves of the word, so one word covers two
    // pixels. Format 4 with v = 5 gives 0xF800F800 | 0x001F001F = 0xF81FF81F; with v = 8 it gives
    // 0, as that format has no alpha bits.
    M m;
    switch (ulFormat) {
    case 3: m = {0x7C007C00, 0x03E003E0, 0x001F001F, 0x80008000}; break;
    case 4: m = {0xF800F800, 0x07E007E0, 0x001F001F, 0}; break;
    case 6: m = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}; break;
    case 15: m = {0x0F000F00, 0x00F000F0, 0x000F000F, 0xF000F000}; break;
    // An unlisted format, including the 0 passed when no target is found, leaves every plane
    // writable whatever v says.
    default: return 0xFFFFFFFF;
    }
    return ((v & 1) ? m.r : 0) | ((v & 2) ? m.g : 0) | ((v & 4) ? m.b : 0) | ((v & 8) ? m.a : 0);
}

}  // namespace

D3DSURFOBJ* pD3DSurface(D3DCONTEXTDATA* ctx, DWORD h) {
    return static_cast<D3DSURFOBJ*>(pD3DLookupHandle(ctx->pDevice, ctx->pLcl, h, 1));
}

D3DSURFOBJ* pD3DBuffer(D3DCONTEXTDATA* ctx, DWORD h) {
    D3DSURFOBJ* o = pD3DSurface(ctx, h);
    return o && (o->dwCaps & DDSCAPS_EXECUTEBUFFER) && o->fpVidMem ? o : nullptr;
}

// Works from aulRS[n] and not from an argument, so the caller stores the value first, and n must
// be a valid index there.
VOID vApplyRenderState(D3DCONTEXTDATA* ctx, ULONG n) {
    const ULONG v = ctx->aulRS[n];
    // A reference, so each change to zc below lands in the register image at once.
    ULONG& zc = REG(ctx, 0x70B);
    if (ctx->tcl.bBuilt) vD3DTclRenderState(ctx, n);
    if (n >= D3DRS_STIPPLEPATTERN00 && n < D3DRS_STIPPLEPATTERN00 + 32) ctx->flDirty |= D3DDIRTY_STIPPLE;
    switch (n) {
    case D3DRS_ZENABLE: {
        REG(ctx, 0x70F) = ulBit(REG(ctx, 0x70F), 8, v != 0);
        if (D3DSURFOBJ* z = pD3DSurface(ctx, ctx->hZ)) {
            // The device offers no W buffer: a W request buffers Z.
            zc = ulField(zc, 0, 4, ulZFormatCode(z));
        }
        ctx->flDirty |= D3DDIRTY_CONTROL | D3DDIRTY_ZSTENCIL | D3DDIRTY_714;
        break;
    }
    case D3DRS_SHADEMODE: {
        // The code is repeated in three two-bit fields: 2 becomes 2 | 8 | 32 = 0x2A, placed from
        // bit 8 up. A mode above 3 is treated as 2.
        const ULONG c = kShade[v > 3 ? 2 : v];
        REG(ctx, 0x713) = ulField(REG(ctx, 0x713), 8, 6, c | c << 2 | c << 4);
        ctx->flDirty |= D3DDIRTY_SETUP;
        break;
    }
    case D3DRS_ZWRITEENABLE:
        zc = ulBit(zc, 30, v != 0);
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
        break;
    case D3DRS_ALPHATESTENABLE:
        REG(ctx, 0x70E) = ulBit(REG(ctx, 0x70E), 23, v != 0);
        ctx->flDirty |= D3DDIRTY_PIPELINE;
        break;
    case D3DRS_SRCBLEND:
        REG(ctx, 0x708) = ulField(REG(ctx, 0x708), 16, 6, v);
        ctx->flDirty |= D3DDIRTY_BLEND;
        vBlendCheck(ctx);
        break;
    case D3DRS_DESTBLEND:
        // 12 and 13 are Direct3D's BOTH modes, which choose both factors at once. They go to the
        // source field at bit 16, and the destination field at bit 24 keeps its old value.
        if (v == 12 || v == 13) REG(ctx, 0x708) = ulField(REG(ctx, 0x708), 16, 6, v);
        else REG(ctx, 0x708) = ulField(REG(ctx, 0x708), 24, 6, v);
        ctx->flDirty |= D3DDIRTY_BLEND;
        vBlendCheck(ctx);
        break;
    case D3DRS_DITHERENABLE:
        REG(ctx, 0x70F) = ulBit(REG(ctx, 0x70F), 2, v != 0);
        vBlendCheck(ctx);
        break;
    case D3DRS_ALPHABLENDENABLE: vBlendCheck(ctx); break;
    case D3DRS_LINEPATTERN: {
        const ULONG repeat = v & 0xFFFF, pattern = v >> 16;
        const BOOL on = repeat >= 1 && repeat <= 256 && pattern != 0xFFFF;
        REG(ctx, 0x70E) = ulBit(REG(ctx, 0x70E), 2, on);
        // 0xF0F00003 means repeat 3 and pattern 0xF0F0, stored as 0x03F0F0 under the kept top
        // byte. A repeat of 256 is stored as 0 in its eight bits. A solid pattern or a repeat out
        // of range switches stippling off and leaves the old word.
        if (on) ctx->ulLineStipple = (ctx->ulLineStipple & ~0xFFFFFFu) | pattern | (repeat & 0xFF) << 16;
        ctx->flDirty |= D3DDIRTY_PIPELINE | D3DDIRTY_LINESTIPPLE;
        break;
    }
    case D3DRS_STIPPLEENABLE:
        REG(ctx, 0x70E) = ulBit(REG(ctx, 0x70E), 0, v != 0);
        ctx->flDirty |= D3DDIRTY_PIPELINE | (v ? D3DDIRTY_STIPPLE : 0);
        break;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX: vD3DPointState(ctx); break;
    case D3DRS_CULLMODE: {
        // Held apart from the 0x713 image because vD3DDrawSprites sends 0x1E in these bits for its
        // quads and then puts ulSetupCull back.
        const ULONG bits = v == 2 ? 0x19 : v == 3 ? 0x18 : 0x1E;
        if (bits != ctx->ulSetupCull) ctx->flDirty |= D3DDIRTY_SETUP;
        ctx->ulSetupCull = bits;
        break;
    }
    case D3DRS_ZFUNC:
        zc = ulField(zc, 4, 3, kCompare[v < 9 ? v : 8]);
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
        break;
    case D3DRS_ALPHAREF:
        ctx->ulAlphaTest = ulField(ctx->ulAlphaTest, 0, 8, v);
        ctx->flDirty |= D3DDIRTY_ALPHATEST;
        break;
    case D3DRS_ALPHAFUNC:
        ctx->ulAlphaTest = ulField(ctx->ulAlphaTest, 8, 3, kCompare[v < 9 ? v : 8]);
        ctx->flDirty |= D3DDIRTY_ALPHATEST;
        break;
    case D3DRS_SPECULARENABLE:
        REG(ctx, 0x70E) = ulBit(REG(ctx, 0x70E), 21, v != 0);
        ctx->flDirty |= D3DDIRTY_PIPELINE;
        break;
    case D3DRS_FOGENABLE:
        REG(ctx, 0x70E) = ulBit(REG(ctx, 0x70E), 22, v != 0);
        ctx->flDirty |= D3DDIRTY_PIPELINE | D3DDIRTY_FOGTABLE;
        ctx->ulHwFormat = 0;
        break;
    case D3DRS_FOGCOLOR:
        // The colour shares ulFog with the table fog flag in bit 24, so each of the two writes
        // must keep the other's bits.
        ctx->ulFog = (ctx->ulFog & ~0xFFFFFFu) | (v & 0xFFFFFF);
        ctx->flDirty |= D3DDIRTY_FOG;
        break;
    case D3DRS_FOGTABLEMODE:
        ctx->ulFog = ulBit(ctx->ulFog, 24, bD3DTableFog(ctx));
        ctx->flDirty |= D3DDIRTY_FOG | D3DDIRTY_FOGTABLE;
        ctx->ulHwFormat = 0;
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: ctx->flDirty |= D3DDIRTY_FOGTABLE; break;
    case D3DRS_TEXTUREFACTOR:
        // Every unit's combiner reads the factor from its own word.
        for (ULONG n = 0; n < 3; ++n) REG(ctx, D3DREG_UNIT(n, 5)) = v, ctx->flDirty |= D3DDIRTY_UNIT0 << n;
        break;
    case D3DRS_STENCILENABLE:
        REG(ctx, 0x70F) = ulBit(REG(ctx, 0x70F), 7, v != 0);
        zc = ulBit(zc, 29, v != 0);
        ctx->flDirty |= D3DDIRTY_CONTROL | D3DDIRTY_ZSTENCIL;
        break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: {
        const ULONG shift = n == D3DRS_STENCILFAIL ? 16 : n == D3DRS_STENCILZFAIL ? 24 : 20;
        const ULONG code = kStencilOp[v < 9 ? v : 0];
        zc = ulField(zc, shift, 3, code);
        if (code && n != D3DRS_STENCILPASS) zc &= ~0x100u;
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
        break;
    }
    case D3DRS_STENCILFUNC:
        zc = ulField(zc, 12, 3, kCompare[v < 9 ? v : 8]);
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
        break;
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: {
        const ULONG shift = n == D3DRS_STENCILREF ? 0 : n == D3DRS_STENCILMASK ? 16 : 24;
        ctx->ulStencil = ulField(ctx->ulStencil, shift, 8, v);
        ctx->flDirty |= D3DDIRTY_STENCIL;
        break;
    }
    case D3DRS_ANTIALIAS:
    case D3DRS_MULTISAMPLEANTIALIAS: vD3DAntiAliasState(ctx, n); break;
    case D3DRS_COLORWRITEENABLE: {
        D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
        // The mask depends on the target's format as well as on v, so it holds only for the target
        // bound at this moment.
        ctx->ulPlaneMask = ulChannelMask(t ? t->ulTargetFormat : 0, v);
        ctx->ulColorMaskCtl = ulBit(ctx->ulColorMaskCtl, 16, v == 6 || v == 9);
        ctx->flDirty |= D3DDIRTY_PLANEMASK;
        break;
    }
    default: break;
    }
}

// State 0 ends the batch with an error, but the records before it have already been stored and
// applied; nothing is rolled back.
HRESULT hrRenderStates(D3DCONTEXTDATA* ctx, const D3DHAL_DP2RENDERSTATE* p, ULONG c, LPDWORD lpdwRStates) {
    for (ULONG i = 0; i < c; ++i) {
        const ULONG n = p[i].RenderState, v = p[i].dwState;
        if (n == 0) return E_INVALIDARG;
        if (n <= D3D_TRACKED_STATES) {
            // Bit n - 1 belongs to state n, so state 33 is bit 0 of word 1. While it is set, new
            // values are dropped before they reach the mirror or aulRS.
            if (ctx->aulOverride[(n - 1) / 32] & (1u << ((n - 1) % 32))) continue;
            // The runtime's mirror holds D3D_RENDER_STATES words: a state past it is not stored there.
            if (lpdwRStates && n < D3D_RENDER_STATES) lpdwRStates[n] = v;
            // An unchanged value is skipped to save resending its group; TEXTUREMAPBLEND alone
            // goes through even when equal.
            if (n == D3DRS_TEXTUREMAPBLEND || (n < D3D_RENDER_STATE_COUNT && v != ctx->aulRS[n])) {
                ctx->aulRS[n] = v;
                vApplyRenderState(ctx, n);
            }
        } else if (n - 257 < D3D_TRACKED_STATES) {
            // An override switch; a state beyond the override bits switches nothing.
            const ULONG b = n - 257;
            // State 289 gives b = 32, which is word 1, bit 0: the bit tested above for state 33. A
            // state below 257 that reaches the unsigned subtraction wraps to a huge number and
            // fails the range test.
            ctx->aulOverride[b / 32] = ulBit(ctx->aulOverride[b / 32], b % 32, v != 0);
        }
    }
    return D3D_OK;
}
