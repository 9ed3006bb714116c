// The render-state handler: each state into its shadow, the state flags and the dirty words; the
// few states translated at once go straight into their register images.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// The filler value that Direct3D enums end with; bOutside accepts it beside the real range unless
// its last argument is false.
constexpr ULONG kForce = 0x7FFFFFFF;
constexpr ULONG kCullField = 0x4000000;
constexpr ULONG kMonoEnable = 11;  // the engine never culls: field 26-27 stays 01

// Both bounds are inclusive: bOutside(9, 1, 8) is true and bOutside(8, 1, 8) is false. 0x7FFFFFFF
// passes by default, but not for the fill and shade modes, which hand in false.
bool bOutside(ULONG v, ULONG lo, ULONG hi, bool bForceOk = true) { return (v < lo || v > hi) && !(bForceOk && v == kForce); }

// Sets or clears a state flag; true when it changed.
bool bFlag(D3DCONTEXT* pctx, ULONG fl, ULONG value) {
    // Any nonzero value counts as on. Comparing the word before and after lets callers mark work
    // just for a real change.
    const ULONG was = pctx->dwStateFlags;
    if (value) pctx->dwStateFlags |= fl;
    else pctx->dwStateFlags &= ~fl;
    return was != pctx->dwStateFlags;
}

VOID vBit(ULONG& image, ULONG bit, bool bOn) {
    if (bOn) image |= bit;
    else image &= ~bit;
}

// Float states arrive as a bit pattern in a ULONG, so the bits are copied, not converted:
// 0x3F800000 gives 1.0f.
FLOAT fOf(ULONG v) {
    FLOAT f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A retired texture state that maps onto a stage-0 state.
VOID vStage0(D3DCONTEXT* pctx, ULONG tss, ULONG value, ULONG dirty) {
    // An unchanged value sets no dirty bit, so the state update does not translate stage 0 again
    // for it.
    if (pctx->dwTss[0][tss] == value) return;
    pctx->dwTss[0][tss] = value;
    pctx->dwTexDirty[0] |= dirty;
}

}  // namespace

// Returns 1 for a value outside its range, before anything is stored, and 0 otherwise, also for
// states it does not know. Shadows marked in dwDirty or dwTexDirty wait for vD3DRebuildState; a
// bit written straight into a register image needs its RD_ bit in dwRegDirty, which is what makes
// vSend run.
ULONG ulSetRenderState(D3DCONTEXT* pctx, ULONG state, ULONG value) {
    ULONG& pixel = reg3d(pctx, R_PIXEL);
    ULONG& clip1 = reg3d(pctx, R_CLIP1);
    switch (state) {
    case D3DRS_TEXTUREHANDLE: {
        // While this flag is clear, vNewTexture switches unit 1 off when stage 0 gets a new
        // texture.
        pctx->dwStateFlags &= ~SF_STAGE_STATES;
        ULONG& h = pctx->dwTss[0][D3DTSS_TEXTUREMAP];
        if (h != value) {
            // Going from no texture to one also marks the operands, because the untextured paths
            // of the state update overwrite unit 0's selectors and operations. The test needs the
            // old handle, so h is stored afterwards.
            pctx->dwTexDirty[0] |= TD_HANDLE | (h == 0 && value ? TD_OPERANDS : 0);
            h = value;
        }
        break;
    }
    case D3DRS_ANTIALIAS:
    case D3DRS_EDGEANTIALIAS:
        if (pctx->dwAntialias == value) break;
        pctx->dwRegDirty |= RD_DEST;
        pctx->dwAntialias = value;
        bFlag(pctx, SF_ANTIALIAS, value);
        pctx->dwDirty |= DIRTY_ANTIALIAS;
        break;
    case D3DRS_TEXTUREADDRESS:
        if (pctx->dwTss[0][D3DTSS_ADDRESS] == value) break;
        // The state update builds the address bits from the U and V modes alone, so the combined
        // mode has to be copied into both.
        pctx->dwTss[0][D3DTSS_ADDRESS] = pctx->dwTss[0][D3DTSS_ADDRESSU] = pctx->dwTss[0][D3DTSS_ADDRESSV] = value;
        pctx->dwTexDirty[0] |= TD_ADDRESS;
        break;
    // The old wrap switches are bits 0 (U) and 1 (V) of the same word that D3DRS_WRAP0 replaces as
    // a whole.
    case D3DRS_WRAPU: vBit(pctx->dwWrap[0], 1, value != 0); break;
    case D3DRS_WRAPV: vBit(pctx->dwWrap[0], 2, value != 0); break;
    case D3DRS_ZENABLE:
        if (pctx->dwZEnable == value) break;
        if (!pctx->pZBuffer) {
            // Without a depth buffer the shadow stays 0, so the same request made again once a
            // buffer is bound is not skipped as redundant. pZBuffer is the pointer the last state
            // update looked up.
            pctx->dwZEnable = 0;
            pctx->dwDirty |= DIRTY_ZCTRL;
            break;
        }
        pctx->dwZEnable = value;
        pctx->dwDirty |= DIRTY_ZCTRL | DIRTY_ZADDR;
        // Both flags go first so that at most one is set afterwards; a value other than USEW or
        // TRUE leaves depth testing off.
        pctx->dwStateFlags &= ~(SF_WBUFFER | SF_ZBUFFER);
        if (value == D3DZB_USEW) pctx->dwStateFlags |= SF_WBUFFER;
        else if (value == D3DZB_TRUE) pctx->dwStateFlags |= SF_ZBUFFER;
        break;
    case D3DRS_FILLMODE:
        if (bOutside(value, 1, 3, false)) return 1;
        pctx->dwFillMode = value;
        break;
    case D3DRS_SHADEMODE:
        if (pctx->dwShadeMode == value) break;
        if (bOutside(value, 1, 3, false)) return 1;
        pctx->dwShadeMode = value;
        // The bit follows the lowest bit of the mode: flat (1) sets it, Gouraud (2) clears it,
        // Phong (3) sets it.
        vBit(pixel, 0x10000000, value & 1);
        pctx->dwRegDirty |= RD_PIXEL;
        break;
    case kMonoEnable:
        if (value) {
            // Turning mono on takes specular away; turning it off does not bring specular back,
            // which needs D3DRS_SPECULARENABLE again.
            pctx->dwStateFlags &= ~SF_SPECULAR;
            pixel &= ~0x20000000u;
            pctx->dwRegDirty |= RD_PIXEL;
        }
        break;
    case D3DRS_ZWRITEENABLE:
        if (bFlag(pctx, SF_ZWRITE, value)) pctx->dwDirty |= DIRTY_ZCTRL;
        break;
    case D3DRS_ALPHATESTENABLE:
        bFlag(pctx, SF_ALPHATEST, value);
        pctx->dwDirty |= DIRTY_ALPHATEST;
        break;
    case D3DRS_TEXTUREMAG:
        if (bOutside(value, 1, 6)) return 1;
        vStage0(pctx, D3DTSS_MAGFILTER, value == D3DFILTER_LINEAR ? 2 : 1, TD_MAGFILTER);
        break;
    case D3DRS_TEXTUREMIN: {
        if (bOutside(value, 1, 6)) return 1;
        // Splits the old combined filter into separate minification and mip filters: 2 gives 2 and
        // 1, 4 gives 2 and 2, 6 gives 2 and 3. Entry 0 serves kForce, which would otherwise index
        // far past the tables.
        static const ULONG kMin[7] = {1, 1, 2, 1, 2, 1, 2}, kMip[7] = {1, 1, 1, 2, 2, 3, 3};
        const ULONG i = value == kForce ? 0 : value;
        vStage0(pctx, D3DTSS_MINFILTER, kMin[i], TD_MINFILTER);
        vStage0(pctx, D3DTSS_MIPFILTER, kMip[i], TD_MIPFILTER);
        break;
    }
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: {
        ULONG& shadow = state == D3DRS_SRCBLEND ? pctx->dwSrcBlend : pctx->dwDestBlend;
        if (shadow == value) break;
        if (bOutside(value, 1, 13)) return 1;
        shadow = value;
        pctx->dwDirty |= DIRTY_BLEND;
        break;
    }
    case D3DRS_TEXTUREMAPBLEND:
        if (bOutside(value, 1, 8)) return 1;
        pctx->dwTexMapBlend = value;
        pctx->dwDirty |= DIRTY_TEXMAPBLEND;
        // From here ulStageOperand takes stage 0's operands from dwStage0Ops, until the state
        // update finds stage 1 in use and drops the flag.
        pctx->dwStateFlags |= SF_TEXMAPBLEND;
        break;
    case D3DRS_CULLMODE:
        if (pctx->dwCullMode == value) break;
        if (bOutside(value, 1, 3)) return 1;
        pctx->dwCullMode = value;
        clip1 = (clip1 & ~0xC000000u) | kCullField;
        pctx->dwRegDirty |= RD_CLIP1;
        break;
    case D3DRS_ZFUNC:
        if (pctx->dwZFunc == value) break;
        if (bOutside(value, 1, 8)) return 1;
        pctx->dwZFunc = value;
        pctx->dwDirty |= DIRTY_ZFUNC;
        break;
    case D3DRS_ALPHAREF:
        if (pctx->dwAlphaRef == value) break;
        pctx->dwAlphaRef = value;
        pctx->dwRegDirty |= RD_CLIP0;
        pctx->dwDirty |= DIRTY_ALPHAREF;
        break;
    case D3DRS_ALPHAFUNC:
        if (pctx->dwAlphaFunc == value) break;
        if (bOutside(value, 1, 8)) return 1;
        pctx->dwAlphaFunc = value;
        // The field holds the function less one: GREATEREQUAL (7) becomes 6, or 0x60000000.
        // DIRTY_ALPHAREF is marked as well because vAlphaTest must decide again whether a keyed
        // texture replaces this function.
        clip1 = (clip1 & ~0x70000000u) | (((value - 1) & 7) << 28);
        pctx->dwRegDirty |= RD_CLIP1;
        pctx->dwDirty |= DIRTY_ALPHAREF;
        break;
    case D3DRS_DITHERENABLE:
        if (!bFlag(pctx, SF_DITHER, value)) break;
        vBit(clip1, 0x1000000, value != 0);
        pctx->dwRegDirty |= RD_CLIP1;
        break;
    case D3DRS_ALPHABLENDENABLE:
        if (bFlag(pctx, SF_BLEND, value)) pctx->dwDirty |= DIRTY_BLEND;
        break;
    case D3DRS_FOGENABLE:
        if (bFlag(pctx, SF_FOG, value)) pctx->dwDirty |= DIRTY_FOGCTRL;
        break;
    case D3DRS_SPECULARENABLE:
        if (!bFlag(pctx, SF_SPECULAR, value)) break;
        vBit(pixel, 0x20000000, value != 0);
        pctx->dwRegDirty |= RD_PIXEL;
        break;
    case D3DRS_ZVISIBLE:
        bFlag(pctx, SF_ZVISIBLE, value);
        pctx->dwDirty |= DIRTY_ZCTRL;
        break;
    case D3DRS_FOGCOLOR:
        if (pctx->dwFogColor == value) break;
        pctx->dwFogColor = value;
        // Just the low 24 bits are colour; the fog enable and mode bits above them must survive,
        // and the value's top byte is dropped.
        reg3d(pctx, R_FOGCTRL) = (reg3d(pctx, R_FOGCTRL) & ~0xFFFFFFu) | (value & 0xFFFFFF);
        pctx->dwRegDirty |= RD_FOGCTRL;
        break;
    case D3DRS_FOGTABLEMODE:
        if (pctx->dwFogTableMode == value) break;
        if (bOutside(value, 0, 3)) return 1;
        pctx->dwFogTableMode = value;
        pctx->dwDirty |= DIRTY_FOGCTRL;
        break;
    case D3DRS_FOGSTART:
        pctx->fFogStart = fOf(value);
        pctx->dwDirty |= DIRTY_FOGTABLE | DIRTY_ZCTRL;
        break;
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        (state == D3DRS_FOGEND ? pctx->fFogEnd : pctx->fFogDensity) = fOf(value);
        pctx->dwDirty |= DIRTY_FOGTABLE | DIRTY_FOGCTRL;
        break;
    case D3DRS_COLORKEYENABLE:
        if (bFlag(pctx, SF_COLORKEY, value)) pctx->dwDirty |= DIRTY_COLORKEY;
        break;
    case D3DRS_TEXTUREADDRESSU:
        if (bOutside(value, 1, 4)) return 1;
        vStage0(pctx, D3DTSS_ADDRESSU, value, TD_ADDRESSU);
        break;
    case D3DRS_TEXTUREADDRESSV: vStage0(pctx, D3DTSS_ADDRESSV, value, TD_ADDRESSV); break;
    case D3DRS_MIPMAPLODBIAS: vStage0(pctx, D3DTSS_MIPMAPLODBIAS, value, TD_LODBIAS); break;
    case D3DRS_STENCILENABLE:
        bFlag(pctx, SF_STENCIL, value);
        pctx->dwDirty |= DIRTY_STENCIL;
        break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: {
        // The order must follow the consecutive state numbers from STENCILFAIL to
        // STENCILWRITEMASK, since the state's distance from the first is the index: STENCILREF
        // lies 4 further and reaches dwStencilRef.
        ULONG* const apul[] = {&pctx->dwStencilFail, &pctx->dwStencilZFail, &pctx->dwStencilPass, &pctx->dwStencilFunc,
                               &pctx->dwStencilRef, &pctx->dwStencilMask, &pctx->dwStencilWriteMask};
        *apul[state - D3DRS_STENCILFAIL] = value;
        pctx->dwDirty |= DIRTY_STENCIL;
        break;
    }
    case D3DRS_TEXTUREFACTOR:
        pctx->dwTextureFactor = value;
        pctx->dwDirty |= DIRTY_TEXFACTOR;
        break;
    case D3DRS_SCENECAPTURE:
        if (value == 0 && ulConfig(pctx->ppdev, CFG_PLATFORM) == PLATFORM_XP && pctx->ppdev->cBitsPerPel == 32)
            vWaitForIdle(pctx->ppdev);
        break;
    // The point states are shadowed without a dirty bit; ulLodBias reads the size and the sprite
    // switch whenever it next runs.
    case D3DRS_POINTSIZE: pctx->fPointSize = fOf(value); break;
    case D3DRS_POINTSIZE_MIN: pctx->fPointSizeMin = fOf(value); break;
    case D3DRS_POINTSPRITEENABLE: pctx->dwPointSpriteEnable = value; break;
    case D3DRS_POINTSCALEENABLE: pctx->dwPointScaleEnable = value; break;
    case D3DRS_POINTSCALE_A: pctx->fPointScaleA = fOf(value); break;
    case D3DRS_POINTSCALE_B: pctx->fPointScaleB = fOf(value); break;
    case D3DRS_POINTSCALE_C: pctx->fPointScaleC = fOf(value); break;
    case D3DRS_POINTSIZE_MAX: pctx->fPointSizeMax = fOf(value); break;
    default:
        if (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) pctx->dwWrap[state - D3DRS_WRAP0] = value;
        break;
    }
    return 0;
}
