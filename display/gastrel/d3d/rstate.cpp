// Render states: each value kept in the context and translated into the engine's control words,
// a few written to registers at once, and the override mask that freezes a state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gastrel/d3d/d3d.h"

namespace {

// Copies the bits rather than converting the number, because states such as the mip bias carry a
// float inside a ULONG. Going through memcpy keeps this clear of the aliasing rules.
float as_float(ULONG ul) {
    float f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

// State n sits at bit n - 1, so state 33 is bit 0 of word 1. State 0 and numbers above 256 have no
// bit and count as not overridden.
BOOL bOverridden(const D3DCONTEXTDATA* pCtx, ULONG n) {
    return n >= 1 && n <= 256 && (pCtx->aulOverride[(n - 1) / 32] >> ((n - 1) % 32) & 1);
}

void set_override(D3DCONTEXTDATA* pCtx, ULONG n, BOOL bOn) {
    if (n < 1 || n > 256) return;
    const ULONG bit = 1u << ((n - 1) % 32);
    bOn ? pCtx->aulOverride[(n - 1) / 32] |= bit : pCtx->aulOverride[(n - 1) / 32] &= ~bit;
}

// Flips the bit instead of setting it from a value. That works only because vD3DSetRenderStates
// drops a value equal to the kept one, so a flip stands for a change; applying the same value
// twice would undo the first.
void toggle(D3DCONTEXTDATA* pCtx, ULONG iWord, ULONG bit) { pCtx->aulHwState[iWord] ^= 1u << bit; }

void shading(D3DCONTEXTDATA* pCtx) {
    const D3DXLAT& x = pCtx->pDevice->aulXlat;
    ULONG m = pCtx->aulRenderState[D3DRS_SHADEMODE];
    // Flat shading with fog on is programmed as Gouraud. Only the local m changes, so the kept
    // state still says flat and the fog case in apply() can undo this later.
    if (m == D3DSHADE_FLAT && pCtx->aulRenderState[D3DRS_FOGENABLE]) m = D3DSHADE_GOURAUD;
    if (m > 2) m = 2;
    vD3DSetField(&pCtx->ulHwMisc2, 5, 2, x.aulShadeA[m]);
    vD3DSetField(&pCtx->ulHwMisc, 3, 3, x.aulShadeB[m]);
    if (pCtx->aulRenderState[D3DRS_SPECULARENABLE]) vD3DSetField(&pCtx->aulHwState[2], 11, 1, m == 1 ? 0 : 1);
}

// TEXTUREMAPBLEND through the stage states of stage 0 (the device's ready command).
void texture_map_blend(D3DCONTEXTDATA* pCtx, ULONG ulBlend) {
    // The blend mode is rewritten as a stage-state command prepared in the device: entry 2 takes
    // the colour operation, entry 4 the alpha operation, and n limits how many entries are read.
    // D3DTBLEND_MODULATE, for example, gives MODULATE for colour, SELECTARG1 for alpha and 7
    // entries. Unlisted modes pass both first arguments through with 6.
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    ULONG c = D3DTOP_SELECTARG1, a = D3DTOP_SELECTARG1, n = 6;
    switch (ulBlend) {
    case D3DTBLEND_MODULATE:
    case D3DTBLEND_MODULATEMASK:
        c = D3DTOP_MODULATE, a = D3DTOP_SELECTARG1, n = 7;
        if (pCtx->bOffscreenTarget) pCtx->ulBlendEmuCount = 1;
        break;
    case D3DTBLEND_DECALALPHA: c = D3DTOP_BLENDTEXTUREALPHA, a = D3DTOP_SELECTARG2, n = 8; break;
    case D3DTBLEND_MODULATEALPHA: c = D3DTOP_MODULATE, a = D3DTOP_MODULATE, n = 8; break;
    case D3DTBLEND_ADD: c = D3DTOP_ADD, a = D3DTOP_SELECTARG2, n = 8; break;
    default: break;
    }
    pDev->BlendEmu.aEntry[2].dwValue = c;
    pDev->BlendEmu.aEntry[4].dwValue = a;
    pDev->BlendEmu.cmd.wStateCount = static_cast<WORD>(n);
    ulD3DSetTextureStageStates(pCtx, reinterpret_cast<const BYTE*>(&pDev->BlendEmu.cmd));
}

// The render-state form of the stage-0 alpha fix-up.
void texture_handle_alpha(D3DCONTEXTDATA* pCtx, const D3DTEXTUREDATA* pTex) {
    // The fix-up applies only while stage 0 takes its alpha straight from the texture; any other
    // alpha setup keeps the field as it is.
    if (TSS(pCtx, 0, D3DTSS_ALPHAOP) != D3DTOP_SELECTARG1 || TSS(pCtx, 0, D3DTSS_ALPHAARG1) != D3DTA_TEXTURE) return;
    if (!pTex->bAlpha) {
        if (TSS(pCtx, 0, D3DTSS_COLOROP) == D3DTOP_MODULATE) vD3DSetField(&pCtx->aulHwState[6], 14, 4, 2);
    } else {
        vD3DSetField(&pCtx->aulHwState[6], 14, 4, 1);
    }
}

void texture_handle(D3DCONTEXTDATA* pCtx, ULONG h) {
    // The handle is kept even if the lookup then fails, since vD3DSetRenderStates copies it back
    // into the render states at the end of a batch.
    pCtx->aStage[0].hTexture = h;
    PVOID pObject = pD3DLookupHandle(h, pCtx);
    if (!h || !bD3DIsVidTexture(pObject)) {
        vD3DEnableUnit(pCtx, 0, FALSE);
        return;
    }
    texture_handle_alpha(pCtx, static_cast<D3DTEXTUREDATA*>(pObject));
    if (TSS(pCtx, 0, D3DTSS_COLOROP) != D3DTOP_DISABLE) {
        vD3DEnableUnit(pCtx, 0, TRUE);
        // Stage 1 is switched on from here only after stage 0 is, and only if it has a texture and
        // an operation of its own.
        if (pCtx->aStage[1].hTexture && TSS(pCtx, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE) vD3DEnableUnit(pCtx, 1, TRUE);
    }
}

void address_u(D3DCONTEXTDATA* pCtx, ULONG v) {
    // The address modes count from 1 and the two-bit field from 0, so mode 1 is stored as 0 and
    // mode 4 as 3.
    vD3DSetField(&pCtx->aulHwState[4], 8, 2, v - 1);
}
void address_v(D3DCONTEXTDATA* pCtx, ULONG v) {
    vD3DSetField(&pCtx->aulHwState[4], 11, 2, v - 1);
}

// States after which the wrap masks must be worked out again. The caller only remembers that one
// was seen and updates once per batch.
BOOL bWrapRelevant(ULONG n) {
    return n == D3DRS_WRAPU || n == D3DRS_WRAPV || (n >= D3DRS_WRAP0 && n <= D3DRS_WRAP7) || n == D3DRS_TEXTUREADDRESS ||
           n == D3DRS_TEXTUREADDRESSU || n == D3DRS_TEXTUREADDRESSV;
}

// Runs after the new value is stored in aulRenderState, so helpers such as shading() that read the
// kept states already see it.
void apply(D3DCONTEXTDATA* pCtx, ULONG n, ULONG v) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const D3DXLAT& x = pDev->aulXlat;
    ULONG* rs = pCtx->aulRenderState;
    ULONG* hw = pCtx->aulHwState;
    switch (n) {
    case D3DRS_TEXTUREHANDLE: texture_handle(pCtx, v); break;
    case D3DRS_TEXTUREADDRESS:
        TSS(pCtx, 0, D3DTSS_ADDRESS) = v;
        // The combined address mode is passed on to U and V. An axis that already has this value
        // is left alone, along with its stage state and control word.
        if (rs[D3DRS_TEXTUREADDRESSU] != v) rs[D3DRS_TEXTUREADDRESSU] = TSS(pCtx, 0, D3DTSS_ADDRESSU) = v, address_u(pCtx, v);
        if (rs[D3DRS_TEXTUREADDRESSV] != v) rs[D3DRS_TEXTUREADDRESSV] = TSS(pCtx, 0, D3DTSS_ADDRESSV) = v, address_v(pCtx, v);
        break;
    case D3DRS_TEXTUREPERSPECTIVE:
        if (pDev->ulChipClass == 0) toggle(pCtx, 4, 14);
        break;
    // WRAPU and WRAPV each own one bit of the same word that D3DRS_WRAP0 replaces as a whole, so
    // the neighbouring bit has to be preserved.
    case D3DRS_WRAPU: pCtx->aulWrap[0] = (pCtx->aulWrap[0] & ~1u) | (v ? 1 : 0); break;
    case D3DRS_WRAPV: pCtx->aulWrap[0] = (pCtx->aulWrap[0] & ~2u) | (v ? 2 : 0); break;
    case D3DRS_ZENABLE: toggle(pCtx, 2, 0); break;
    case D3DRS_FILLMODE: vD3DSetField(&pCtx->ulHwMisc, 7, 2, x.aulFill[v & 3]); break;
    case D3DRS_SHADEMODE: shading(pCtx); break;
    case D3DRS_PLANEMASK: vD3DWriteRegister(pCtx, 0x1D44, v); break;
    case D3DRS_ZWRITEENABLE: toggle(pCtx, 2, 1); break;
    case D3DRS_ALPHATESTENABLE: toggle(pCtx, 2, 10); break;
    case D3DRS_TEXTUREMAG: {
        const BOOL bLinear = v == D3DFILTER_LINEAR || v == D3DFILTER_MIPLINEAR || v == D3DFILTER_LINEARMIPLINEAR;
        TSS(pCtx, 0, D3DTSS_MAGFILTER) = bLinear ? 2 : 1;
        vD3DSetField(&hw[4], 4, 3, bLinear ? 1 : 0);
        break;
    }
    case D3DRS_TEXTUREMIN:
        vD3DSetField(&hw[4], 1, 3, v - 1);
        // This byte of word 2 is also written by D3DRS_MIPMAPLODBIAS, so whichever of the two
        // states changed last decides it.
        vD3DSetField(&hw[2], 24, 8, v == D3DFILTER_MIPNEAREST || v == D3DFILTER_MIPLINEAR ? 0x7F : 0x0F);
        // One legacy filter number is split into two stage filters: odd values give a minification
        // filter of 1, even ones 2, and each pair of values moves the mip filter up by one. So 1
        // gives 1 and 0, 4 gives 2 and 1, and 5 gives 1 and 2.
        TSS(pCtx, 0, D3DTSS_MINFILTER) = 2 - (v & 1);
        TSS(pCtx, 0, D3DTSS_MIPFILTER) = (v >> 1) - 1 + (v & 1);
        break;
    case D3DRS_SRCBLEND: vD3DSetField(&hw[3], 16, 4, v - 1); break;
    case D3DRS_DESTBLEND: vD3DSetField(&hw[3], 20, 4, v - 1); break;
    case D3DRS_CULLMODE: pDev->ulCullMode = v; break;
    // The comparison is capped at 8 before it is used as a table index.
    case D3DRS_ZFUNC: vD3DSetField(&hw[0], 4, 3, x.aulCompare[std::min<ULONG>(v, 8)]); break;
    case D3DRS_ALPHAREF: vD3DSetField(&hw[3], 0, 8, v & 0xFF); break;
    case D3DRS_ALPHAFUNC: vD3DSetField(&hw[3], 24, 3, x.aulCompare[std::min<ULONG>(v, 8)]); break;
    case D3DRS_DITHERENABLE: toggle(pCtx, 2, 8); break;
    case D3DRS_ALPHABLENDENABLE: toggle(pCtx, 2, 9); break;
    case D3DRS_FOGENABLE:
        toggle(pCtx, 2, 7);
        // Flat shading depends on fog, so a fog change must redo the shade fields by the same rule
        // as shading(). Other shade modes are unaffected.
        if (rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT) {
            vD3DSetField(&pCtx->ulHwMisc2, 5, 2, v ? 2 : 1);
            vD3DSetField(&pCtx->ulHwMisc, 3, 3, v ? 4 : 1);
        }
        break;
    case D3DRS_SPECULARENABLE:
        // Turning specular on under flat shading leaves the bit alone. A later shade-mode change
        // sets it in shading(), which reads the kept enable.
        if (!(v && rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT)) vD3DSetField(&hw[2], 11, 1, v & 1);
        break;
    case D3DRS_FOGCOLOR: vD3DWriteRegister(pCtx, 0x1CAC, v); break;
    case D3DRS_FOGTABLEMODE:
        vD3DSetField(&hw[3], 14, 1, x.aulTableFog[v & 3]);
        if (v) pDev->bFogTableStale = TRUE;
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        // With table fog off, new parameters need no rebuild; switching the mode on marks the
        // table stale anyway.
        if (rs[D3DRS_FOGTABLEMODE]) pDev->bFogTableStale = TRUE;
        break;
    case D3DRS_COLORKEYENABLE: toggle(pCtx, 2, 12); break;
    case D3DRS_BORDERCOLOR:
        TSS(pCtx, 0, D3DTSS_BORDERCOLOR) = v;
        vD3DWriteRegister(pCtx, 0x1D38, v);
        break;
    case D3DRS_TEXTUREADDRESSU:
        TSS(pCtx, 0, D3DTSS_ADDRESS) = TSS(pCtx, 0, D3DTSS_ADDRESSU) = rs[D3DRS_TEXTUREADDRESS] = v;
        address_u(pCtx, v);
        break;
    case D3DRS_TEXTUREADDRESSV:
        TSS(pCtx, 0, D3DTSS_ADDRESSV) = v;
        address_v(pCtx, v);
        break;
    case D3DRS_MIPMAPLODBIAS:
        TSS(pCtx, 0, D3DTSS_MIPMAPLODBIAS) = v;
        vD3DSetField(&hw[2], 24, 8, ulD3DLodByte(as_float(v)));
        break;
    case D3DRS_ANISOTROPY:
        TSS(pCtx, 0, D3DTSS_MAXANISOTROPY) = v;
        vD3DSetField(&hw[8], 8, 4, v - 1);
        break;
    case D3DRS_STENCILENABLE: toggle(pCtx, 2, 3); break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: {
        // Chip class 0 translates the operation through a table, others take the number less one.
        // The three operations share word 0 at bits 16 (fail), 20 (pass) and 24 (depth fail).
        const ULONG code = pDev->ulChipClass ? v - 1 : x.aulStencilOp[std::min<ULONG>(v, 8)];
        const ULONG at = n == D3DRS_STENCILFAIL ? 16 : n == D3DRS_STENCILZFAIL ? 24 : 20;
        vD3DSetField(&hw[0], at, 3, code);
        break;
    }
    case D3DRS_STENCILFUNC: vD3DSetField(&hw[0], 12, 3, x.aulCompare[std::min<ULONG>(v, 8)]); break;
    case D3DRS_STENCILREF: vD3DSetField(&hw[1], 0, 8, v); break;
    case D3DRS_STENCILMASK: vD3DSetField(&hw[1], 16, 8, v); break;
    case D3DRS_STENCILWRITEMASK: vD3DSetField(&hw[1], 24, 8, v); break;
    case D3DRS_TEXTUREFACTOR: vD3DWriteRegister(pCtx, 0x1D34, v); break;
    default:
        if (n >= D3DRS_WRAP0 && n <= D3DRS_WRAP7) pCtx->aulWrap[n - D3DRS_WRAP0] = v;
        break;
    }
}

}  // namespace

// Replaces cBits bits starting at iLow and keeps the rest. A value too wide is cut, not spilled
// into neighbours: 9 in a 3-bit field at bit 4 has mask 0x70 and stores 0x10. The full-width case
// is separate because shifting a 32-bit one by 32 is undefined.
VOID vD3DSetField(ULONG* pul, ULONG iLow, ULONG cBits, ULONG ulValue) {
    const ULONG mask = (cBits >= 32 ? 0xFFFFFFFF : ((1u << cBits) - 1)) << iLow;
    *pul = (*pul & ~mask) | ((ulValue << iLow) & mask);
}

namespace {
// The low byte of the integer part. A float past a LONG's range is a multiple of 256, so its low
// byte is 0 (as is NaN's); converting it would overflow.
ULONG ulLowByte(float f) {
    // The negated less-than also catches NaN, for which the comparison is false.
    if (!(std::fabs(f) < 2147483648.0f)) return 0;
    return static_cast<ULONG>(static_cast<LONG>(f)) & 0xFF;
}
}  // namespace

// Zero bias has its own code, 15. A negative bias is scaled by 127, so -0.5 gives 63; a positive
// one falls from a cap of 255, so 0.5 gives 207 and 1.0 gives 128. Results outside a byte keep
// just their low eight bits, so 2.0 gives -30, stored as 226.
ULONG ulD3DLodByte(float b) {
    if (b == 0.0f) return 15;
    if (b < 0.0f) return ulLowByte(-127.0f * b);
    return ulLowByte(std::min(158.0f * (1.0f - b) + 128.0f, 255.0f));
}

VOID vD3DSetRenderStates(D3DCONTEXTDATA* pCtx, const BYTE* pjEntries, ULONG cEntries) {
    BOOL bWrap = FALSE;
    for (ULONG i = 0; i < cEntries; ++i) {
        D3DHAL_DP2RENDERSTATE e;
        std::memcpy(&e, pjEntries + i * sizeof e, sizeof e);
        const ULONG n = e.RenderState, v = e.dwState;
        if (pCtx->ulRecording == D3D_RECORDING) {
            // Nothing is applied while a block records, kept or not.
            bD3DStateSetRecordRenderState(pCtx, n, v);
            continue;
        }
        // A replay passes the block's whole array, where unrecorded entries are zero. State 0 must
        // therefore be skipped here, while in an ordinary batch it ends the loop below.
        if (pCtx->ulRecording == D3D_EXECUTING && (n == 0 || !bD3DStateSetMarkedRenderState(pCtx, n))) continue;
        if (n == 0) break;
        if (n > 256) {
            // Override control of state n - 256; a number past the mask has no bit.
            set_override(pCtx, n - 256, v != 0);
            continue;
        }
        // The override test comes before the value is stored, so a frozen state keeps both its old
        // value and its hardware setting. The range test protects the aulRenderState index.
        if (bOverridden(pCtx, n) || n >= D3D_TRACKED_STATES) continue;
        // Unchanged values must stop here because several states are applied by flipping a bit.
        // D3DTBLEND_MODULATE is exempt, so its stage states are sent again each time.
        if (!(n == D3DRS_TEXTUREMAPBLEND && v == D3DTBLEND_MODULATE) && pCtx->aulRenderState[n] == v) continue;
        pCtx->aulRenderState[n] = v;
        if (n == D3DRS_TEXTUREMAPBLEND) {
            texture_map_blend(pCtx, v);
        } else {
            apply(pCtx, n, v);
        }
        bWrap = bWrap || bWrapRelevant(n);
    }
    if (bWrap) vD3DUpdateWrapMasks(pCtx);
    // The handle bound to stage 0 is the one that counts, so the next TEXTUREHANDLE is compared
    // with what is really bound.
    pCtx->aulRenderState[D3DRS_TEXTUREHANDLE] = pCtx->aStage[0].hTexture;
}
