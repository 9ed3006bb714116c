// Texture-stage states: stages 0 and 1 drive the two texture units and their combiners, stage 2
// the engine's last colour and alpha step.
#include <cstring>

#include "gastrel/d3d/d3d.h"

namespace {

// Floats arrive as raw 32-bit words. Copying the bits keeps the value and the aliasing rules,
// where a numeric cast would convert the integer.
float as_float(ULONG ul) {
    float f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

// The index can be a value taken from the command stream, so anything above 24 yields 0 instead of
// reading past the table.
ULONG at(const ULONG* table, ULONG v) { return v < 25 ? table[v] : 0; }
// Modifier bits are dropped and a selector above D3DTA_TFACTOR falls back to 0. For example 0x12,
// a complemented texture argument, gives 2, while 4 gives 0.
ULONG arg_index(ULONG v) { return (v & D3DTA_SELECTMASK) <= D3DTA_TFACTOR ? (v & D3DTA_SELECTMASK) : 0; }

D3DTEXTUREDATA* texture_of(D3DCONTEXTDATA* pCtx, ULONG s) {
    PVOID p = pD3DLookupHandle(pCtx->aStage[s].hTexture, pCtx);
    return bD3DIsVidTexture(p) ? static_cast<D3DTEXTUREDATA*>(p) : nullptr;
}

// A short-lived view of stage 0 or 1, built for one state entry and owning nothing. Its accessors
// return references into the context, so writes through them land directly in the shadow words
// that the state upload later sends. It must not be built for stage 2, whose index would reach the
// words of other units.
struct Stage {
    D3DCONTEXTDATA* pCtx;
    ULONG s;
    ULONG& W() { return pCtx->aulHwState[6 + s]; }
    ULONG& T() { return pCtx->aulHwState[4 + s]; }
    ULONG& tss(ULONG n) { return TSS(pCtx, s, n); }
    ULONG& flags() { return pCtx->aStage[s].flCombine; }
    const D3DXLAT& x() { return pCtx->pDevice->aulXlat; }
    ULONG chip() { return pCtx->pDevice->ulChipClass; }
    BOOL color_on() { return tss(D3DTSS_COLOROP) != D3DTOP_DISABLE; }

    // A stage that outputs just the texture factor gets its unit's enable bit set even with no
    // texture bound. The methods that use this rule call it last, once the new state is stored.
    void force_rule() {
        const ULONG op = tss(D3DTSS_COLOROP);
        if ((op == D3DTOP_SELECTARG1 && (tss(D3DTSS_COLORARG1) & 0xF) == D3DTA_TFACTOR) ||
            (op == D3DTOP_SELECTARG2 && (tss(D3DTSS_COLORARG2) & 0xF) == D3DTA_TFACTOR))
            vD3DForceStageTexEnable(pCtx, s);
    }
    // Undoes an earlier force_rule before the state is evaluated again, so that a forced bit does
    // not outlive the combination that asked for it. A bit that was not forced is left alone.
    void unforce() {
        if (flags() & SC_FORCED_ON) vD3DClearStageTexEnable(pCtx, s);
    }
    void diffuse_form() {
        vD3DSetField(&W(), 0, 4, 2);
        vD3DSetField(&W(), 10, 4, 4);
        flags() |= SC_COLOR_DIFFUSE;
    }
    void tfactor_form() {
        vD3DSetField(&W(), 0, 4, 2);
        vD3DSetField(&W(), 10, 4, 2);
        flags() |= SC_COLOR_TFACTOR;
    }
    // Returns from a special form to the general one by rebuilding both fields from the stored
    // operation and second argument. This relies on the new value being in its slot before the
    // handler runs.
    void leave_forms() {
        flags() &= ~(SC_COLOR_DIFFUSE | SC_COLOR_TFACTOR);
        vD3DSetField(&W(), 0, 4, at(x().aulColorFn, tss(D3DTSS_COLOROP)));
        vD3DSetField(&W(), 10, 4, x().aulColorArg2[s ? 1 : 0][arg_index(tss(D3DTSS_COLORARG2))]);
    }
    // While the colour operation is disabled the alpha function field is left as it is; color_op
    // fills it in again when the stage comes back on.
    void alpha_fn() {
        if (color_on()) vD3DSetField(&W(), 14, 4, at(x().aulAlphaFn, tss(D3DTSS_ALPHAOP) & 0xF));
    }
    // Reads row 0 of the alpha argument table because both callers reach it for stage 0 alone.
    void leave_alpha_diffuse() {
        pCtx->bAlphaSelDiffuse = 0;
        vD3DSetField(&W(), 25, 3, x().aulAlphaArg2[0][arg_index(tss(D3DTSS_ALPHAARG2))]);
    }

    // Binds a texture and decides which units run. Unit 1 may run only while stage 0 is enabled,
    // so a texture arriving on stage 0 can also switch unit 1 on. A handle that does not resolve
    // to a video-memory texture turns the unit off.
    void texture_map(ULONG v) {
        unforce();
        pCtx->aStage[s].hTexture = v;
        D3DTEXTUREDATA* pTex = texture_of(pCtx, s);
        if (!pTex) {
            vD3DEnableUnit(pCtx, s, FALSE);
        } else if (s == 0) {
            if (color_on()) {
                vD3DEnableUnit(pCtx, 0, TRUE);
                if (pCtx->aStage[1].hTexture && TSS(pCtx, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE) vD3DEnableUnit(pCtx, 1, TRUE);
            }
        } else if (TSS(pCtx, 0, D3DTSS_COLOROP) != D3DTOP_DISABLE && color_on()) {
            vD3DEnableUnit(pCtx, 1, TRUE);
        }
        if (s == 0) {
            // The older single-texture render state mirrors stage 0.
            pCtx->aulRenderState[D3DRS_TEXTUREHANDLE] = v;
            if (pTex) alpha_fixup(pTex);
        }
        // Has to follow the unit switching above, since disabling a unit clears the same enable
        // bit that forcing sets.
        force_rule();
    }
    // With blend emulation active, modulated colour and alpha taken from the texture, the alpha
    // function depends on whether the texture has alpha at all: 1 if it does, 2 if not.
    // bAlphaForcedDiffuse remembers the second choice so that the table's function can be restored
    // once the combination no longer holds.
    void alpha_fixup(const D3DTEXTUREDATA* pTex) {
        if (pCtx->ulBlendEmuCount && tss(D3DTSS_COLOROP) == D3DTOP_MODULATE && tss(D3DTSS_ALPHAOP) == D3DTOP_SELECTARG1 &&
            tss(D3DTSS_ALPHAARG1) == D3DTA_TEXTURE) {
            vD3DSetField(&W(), 14, 4, pTex->bAlpha ? 1 : 2);
            if (!pTex->bAlpha) pCtx->bAlphaForcedDiffuse = 1;
        } else if (pCtx->bAlphaForcedDiffuse) {
            pCtx->bAlphaForcedDiffuse = 0;
            alpha_fn();
        }
    }
    // Needs the previous operation as well as the new one, because units and the alpha function
    // change only when the stage crosses between disabled and enabled.
    void color_op(ULONG v, ULONG old) {
        unforce();
        if (v == D3DTOP_DISABLE) {
            // A disabled stage ends the chain, so disabling stage 0 stops both units while
            // disabling stage 1 stops only its own.
            vD3DEnableUnit(pCtx, 1, FALSE);
            if (s == 0) vD3DEnableUnit(pCtx, 0, FALSE);
            if (tss(D3DTSS_ALPHAOP) != D3DTOP_DISABLE) vD3DSetField(&W(), 14, 4, 0);
        } else if (old == D3DTOP_DISABLE) {
            if (s == 0 && pCtx->aStage[0].hTexture) vD3DEnableUnit(pCtx, 0, TRUE);
            if (s == 1 && TSS(pCtx, 0, D3DTSS_COLOROP) != D3DTOP_DISABLE && texture_of(pCtx, 1)) vD3DEnableUnit(pCtx, 1, TRUE);
            // Alpha operations set while colour was disabled were only stored; this brings the
            // field up to date.
            if (tss(D3DTSS_ALPHAOP) != D3DTOP_DISABLE) vD3DSetField(&W(), 14, 4, at(x().aulAlphaFn, tss(D3DTSS_ALPHAOP) & 0xF));
        }
        const ULONG a1 = tss(D3DTSS_COLORARG1) & 0xF;
        if (v == D3DTOP_SELECTARG1 && a1 == D3DTA_DIFFUSE) {
            diffuse_form();
        } else if (chip() == 0 && v == D3DTOP_SELECTARG1 && a1 == D3DTA_TFACTOR) {
            tfactor_form();
        } else {
            leave_forms();
            const BOOL bExt = v == D3DTOP_SUBTRACT || v == D3DTOP_ADDSMOOTH || v == D3DTOP_MODULATECOLOR_ADDALPHA ||
                              v == D3DTOP_MODULATEINVCOLOR_ADDALPHA;
            if (chip()) {
                // Cleared before it may be set again below. Going from one of the two modulate-add
                // operations to the other therefore writes 4 and then 6, and ends at 6 with the
                // flag set.
                if (flags() & SC_MODULATE_ADD) flags() &= ~SC_MODULATE_ADD, vD3DSetField(&W(), 4, 4, 4);
                vD3DSetField(&W(), 8, 1, bExt);
                if (v == D3DTOP_MODULATECOLOR_ADDALPHA || v == D3DTOP_MODULATEINVCOLOR_ADDALPHA)
                    flags() |= SC_MODULATE_ADD, vD3DSetField(&W(), 4, 4, 6);
            } else {
                vD3DSetField(&W(), 8, 1, 0);
            }
            vD3DSetField(&W(), 0, 4, at(x().aulColorFn, v));
        }
        force_rule();
    }
    void color_arg1(ULONG v) {
        unforce();
        const ULONG op = tss(D3DTSS_COLOROP);
        if ((v & 0xF) == D3DTA_DIFFUSE && op == D3DTOP_SELECTARG1) {
            diffuse_form();
        } else if (chip() == 0 && (v & 0xF) == D3DTA_TFACTOR && op == D3DTOP_SELECTARG1) {
            tfactor_form();
        } else {
            leave_forms();
            const BOOL bComp = (v & D3DTA_COMPLEMENT) != 0;
            // Bits 4 to 7 select the first argument and its complement. A complemented texture
            // gives 5 and a plain one 4; the texture factor on a nonzero chip class gives 1 or 0
            // instead.
            vD3DSetField(&W(), 4, 4, chip() && (v & 0xF) == D3DTA_TFACTOR ? (bComp ? 1 : 0) : (bComp ? 5 : 4));
        }
        force_rule();
    }
    void color_arg2(ULONG v) {
        unforce();
        vD3DSetField(&W(), 10, 4, x().aulColorArg2[s ? 1 : 0][arg_index(v)]);
        force_rule();
    }
    // Stage 0 has special cases tried in order, each returning early so that the table lookup at
    // the end does not overwrite its field. Stage 1 goes straight to the lookup.
    void alpha_op(ULONG v) {
        if (s == 0) {
            if (v == D3DTOP_SELECTARG1 && (tss(D3DTSS_ALPHAARG1) & 0xF) == D3DTA_DIFFUSE) {
                vD3DSetField(&W(), 14, 4, 2);
                vD3DSetField(&W(), 25, 3, 2);
                // Recorded so that a later change of operation or argument knows the
                // second-argument field was overridden and must be rebuilt.
                pCtx->bAlphaSelDiffuse = 1;
                return;
            }
            if (v == D3DTOP_SELECTARG1 && pCtx->ulBlendEmuCount) {
                D3DTEXTUREDATA* pTex = texture_of(pCtx, 0);
                if (pCtx->ulBlendEmuCount == 1 && tss(D3DTSS_COLOROP) == D3DTOP_MODULATE && tss(D3DTSS_ALPHAARG1) == D3DTA_TEXTURE &&
                    (!pCtx->aStage[0].hTexture || !pTex || !pTex->bAlpha)) {
                    vD3DSetField(&W(), 14, 4, 2);
                    leave_alpha_diffuse();
                    return;
                }
                // Once nonzero, the counter alternates between 1 and 2 here and does not return to
                // 0.
                pCtx->ulBlendEmuCount = pCtx->ulBlendEmuCount == 1 ? 2 : 1;
            }
            if (pCtx->bAlphaSelDiffuse) leave_alpha_diffuse();
            if (v == D3DTOP_DISABLE) {
                vD3DSetField(&W(), 14, 4, 2);
                return;
            }
        }
        if (color_on()) vD3DSetField(&W(), 14, 4, at(x().aulAlphaFn, v & 0xF));
    }
    // The argument may arrive before or after the operation, so the diffuse selection is detected
    // here as well as in alpha_op.
    void alpha_arg1(ULONG v) {
        if (s == 0) {
            if ((v & 0xF) == D3DTA_DIFFUSE && tss(D3DTSS_ALPHAOP) == D3DTOP_SELECTARG1) {
                vD3DSetField(&W(), 14, 4, 2);
                vD3DSetField(&W(), 25, 3, 2);
                pCtx->bAlphaSelDiffuse = 1;
                return;
            }
            if (pCtx->bAlphaSelDiffuse) {
                leave_alpha_diffuse();
                alpha_fn();
            }
        }
        vD3DSetField(&W(), 18, 4, (v & D3DTA_COMPLEMENT) ? 7 : 6);
    }
    // D3DTSS_ADDRESS sets both directions at once, but a direction that already has the value is
    // skipped. Stage 0 is also mirrored into the older render states.
    void address(ULONG n, ULONG v) {
        ULONG* rs = pCtx->aulRenderState;
        if (n == D3DTSS_ADDRESS && s == 0) rs[D3DRS_TEXTUREADDRESS] = rs[D3DRS_TEXTUREADDRESSU] = rs[D3DRS_TEXTUREADDRESSV] = v;
        const BOOL bU = n == D3DTSS_ADDRESS ? tss(D3DTSS_ADDRESSU) != v : n == D3DTSS_ADDRESSU;
        const BOOL bV = n == D3DTSS_ADDRESS ? tss(D3DTSS_ADDRESSV) != v : n == D3DTSS_ADDRESSV;
        if (bU) {
            tss(D3DTSS_ADDRESSU) = v;
            // Address modes count from 1 and the two-bit field from 0, so wrap, 1, is stored as 0
            // and clamp, 3, as 2.
            vD3DSetField(&T(), 8, 2, v - 1);
            if (s == 0) rs[D3DRS_TEXTUREADDRESSU] = v, TSS(pCtx, 0, D3DTSS_ADDRESS) = rs[D3DRS_TEXTUREADDRESS] = v;
        }
        if (bV) {
            tss(D3DTSS_ADDRESSV) = v;
            vD3DSetField(&T(), 11, 2, v - 1);
            if (s == 0) rs[D3DRS_TEXTUREADDRESSV] = v;
        }
    }
    // The render state counts from 1, the field from 0. A linear minification filter, 2, with a
    // stored mip filter of 1 gives code 2 - 1 + 2 * 1 = 3 and a render state of 4.
    void min_mip(ULONG code) {
        vD3DSetField(&T(), 1, 3, code);
        if (s == 0) pCtx->aulRenderState[D3DRS_TEXTUREMIN] = code + 1;
    }
    // Depends on D3DRS_TEXTUREMIN, so it must run after min_mip has updated it.
    void lod_byte() {
        const ULONG min = pCtx->aulRenderState[D3DRS_TEXTUREMIN];
        vD3DSetField(&pCtx->aulHwState[2], 24, 8, min == 3 || min == 4 ? 0x37 : ulD3DLodByte(as_float(tss(D3DTSS_MIPMAPLODBIAS))));
    }

    // Expects the new value already in its slot, except for D3DTSS_TEXTUREMAP, where texture_map
    // stores the handle itself.
    void apply(ULONG n, ULONG v, ULONG old) {
        switch (n) {
        case D3DTSS_TEXTUREMAP: texture_map(v); break;
        case D3DTSS_COLOROP: color_op(v, old); break;
        case D3DTSS_COLORARG1: color_arg1(v); break;
        case D3DTSS_COLORARG2: color_arg2(v); break;
        case D3DTSS_ALPHAOP: alpha_op(v); break;
        case D3DTSS_ALPHAARG1: alpha_arg1(v); break;
        case D3DTSS_ALPHAARG2: vD3DSetField(&W(), 25, 3, x().aulAlphaArg2[s ? 1 : 0][arg_index(v)]); break;
        case D3DTSS_TEXCOORDINDEX: vD3DUpdateWrapMasks(pCtx); break;
        case D3DTSS_ADDRESS:
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV: address(n, v); vD3DUpdateWrapMasks(pCtx); break;
        case D3DTSS_BORDERCOLOR:
            if (s == 0) pCtx->aulRenderState[D3DRS_BORDERCOLOR] = v;
            vD3DWriteRegister(pCtx, s ? 0x1D3C : 0x1D38, v);
            break;
        case D3DTSS_MAGFILTER:
            vD3DSetField(&T(), 4, 3, v > 1 ? 1 : 0);
            if (s == 0) pCtx->aulRenderState[D3DRS_TEXTUREMAG] = v > 1 ? 2 : 1;
            break;
        case D3DTSS_MINFILTER:
            min_mip(v == D3DTFN_ANISOTROPIC && chip() ? 5 : v - 1 + 2 * tss(D3DTSS_MIPFILTER));
            break;
        case D3DTSS_MIPFILTER:
            min_mip(tss(D3DTSS_MINFILTER) - 1 + 2 * v);
            if (pCtx->bOffscreenTarget) lod_byte();
            break;
        case D3DTSS_MIPMAPLODBIAS:
            pCtx->aulRenderState[D3DRS_MIPMAPLODBIAS] = v;
            // One byte serves both units, so the stage that sets its bias last decides.
            vD3DSetField(&pCtx->aulHwState[2], 24, 8, ulD3DLodByte(as_float(v)));
            break;
        case D3DTSS_MAXANISOTROPY:
            pCtx->aulRenderState[D3DRS_ANISOTROPY] = v;
            vD3DSetField(&pCtx->aulHwState[8], 8, 4, v - 1);
            break;
        case D3DTSS_TEXTURETRANSFORMFLAGS: {
            // Projection counts only with exactly three coordinates: a projected count of 4 leaves
            // the flag at 0.
            const ULONG p = (v & D3DTTFF_PROJECTED) && (v & 0xF) == 3;
            (s ? pCtx->bStage1Projected : pCtx->bStage0Projected) = p;
            break;
        }
        default: break;
        }
    }
};

// Stage 2 has no texture unit; its functions live in word 2. Alpha is held at 0 while colour is
// disabled and restored from the stored operation when colour comes back, so an alpha change in
// between is only remembered.
void stage2(D3DCONTEXTDATA* pCtx, ULONG n, ULONG v, ULONG old) {
    const D3DXLAT& x = pCtx->pDevice->aulXlat;
    ULONG& hw2 = pCtx->aulHwState[2];
    const ULONG aop = TSS(pCtx, 2, D3DTSS_ALPHAOP);
    if (n == D3DTSS_COLOROP) {
        vD3DSetField(&hw2, 14, 4, at(x.aulStage2ColorFn, v));
        vD3DSetField(&hw2, 6, 1, pCtx->pDevice->ulChipClass && v == D3DTOP_SUBTRACT);
        if (v == D3DTOP_DISABLE && aop != D3DTOP_DISABLE) vD3DSetField(&hw2, 18, 3, 0);
        if (old == D3DTOP_DISABLE && v != D3DTOP_DISABLE) vD3DSetField(&hw2, 18, 3, at(x.aulStage2AlphaFn, aop));
    } else if (n == D3DTSS_ALPHAOP && TSS(pCtx, 2, D3DTSS_COLOROP) != D3DTOP_DISABLE) {
        vD3DSetField(&hw2, 18, 3, at(x.aulStage2AlphaFn, v));
    }
}

}  // namespace

// Keeps the flag and the enable bit, 4 for unit 0 and 5 for unit 1, in step.
VOID vD3DEnableUnit(D3DCONTEXTDATA* pCtx, ULONG s, BOOL bOn) {
    (s ? pCtx->bTex1On : pCtx->bTex0On) = bOn;
    vD3DSetField(&pCtx->aulHwState[2], 4 + s, 1, bOn);
}

// Sets the enable bit without touching bTex0On or bTex1On, so code that tests those flags does not
// take the unit for a textured one.
VOID vD3DForceStageTexEnable(D3DCONTEXTDATA* pCtx, ULONG s) {
    pCtx->aulHwState[2] |= 0x10u << s;
    pCtx->aStage[s].flCombine |= SC_FORCED_ON;
}

VOID vD3DClearStageTexEnable(D3DCONTEXTDATA* pCtx, ULONG s) {
    pCtx->aulHwState[2] &= ~(0x10u << s);
    pCtx->aStage[s].flCombine &= ~SC_FORCED_ON;
}

VOID vD3DMarkTextureChanged(D3DCONTEXTDATA* pCtx, ULONG h) {
    for (ULONG s = 0; s < 2; ++s)
        if (pCtx->aStage[s].hTexture == h) {
            pCtx->bTexturesChanged = 1;
            pCtx->aulHwState[2] |= 0x10u << s;
        }
}

// Rebuilds both masks from nothing. If stage 1 uses a coordinate set whose wrap value is 3 and
// wraps in both directions, each mask gains bit 1, value 2.
VOID vD3DUpdateWrapMasks(D3DCONTEXTDATA* pCtx) {
    pCtx->ulWrapUMask = pCtx->ulWrapVMask = 0;
    for (ULONG s = 0; s < 3; ++s) {
        const ULONG set = TSS(pCtx, s, D3DTSS_TEXCOORDINDEX) & 7, wrap = pCtx->aulWrap[set];
        if (TSS(pCtx, s, D3DTSS_ADDRESSU) == D3DTADDRESS_WRAP && (wrap & 1)) pCtx->ulWrapUMask |= 1u << s;
        if (TSS(pCtx, s, D3DTSS_ADDRESSV) == D3DTADDRESS_WRAP && (wrap & 2)) pCtx->ulWrapVMask |= 1u << s;
    }
}

// Applies a run of entries and returns the position of the next command, counting skipped entries
// too. Headers and entries are copied out, so the stream needs no particular alignment.
const BYTE* ulD3DSetTextureStageStates(D3DCONTEXTDATA* pCtx, const BYTE* pjCmd) {
    D3DHAL_DP2COMMAND cmd;
    std::memcpy(&cmd, pjCmd, sizeof cmd);
    const BYTE* pjEntry = pjCmd + sizeof cmd;
    for (ULONG i = 0; i < cmd.wStateCount; ++i) {
        D3DHAL_DP2TEXTURESTAGESTATE e;
        std::memcpy(&e, pjEntry + i * sizeof e, sizeof e);
        const ULONG s = e.wStage, n = e.TSState;
        ULONG v = e.dwValue;
        // Stages past the engine's three and numbers without a place in a stage are ignored.
        if (s > 2 || n >= D3D_TSS_COUNT) continue;
        // While a state set is being recorded, entries go into it and the live state stays
        // untouched.
        if (pCtx->ulRecording == D3D_RECORDING) {
            bD3DStateSetRecordStageState(pCtx, s, n, v);
            continue;
        }
        if (pCtx->ulRecording == D3D_EXECUTING && (n == 0 || !bD3DStateSetMarkedStageState(pCtx, s, n))) continue;
        // Normalised before the comparison below, so that the slot and the new value are compared
        // in the same form.
        if (n == D3DTSS_MIPFILTER && pCtx->ulCreateArg < 4 && v) --v;
        if (n == D3DTSS_TEXCOORDINDEX) v &= 0xFFFF;
        ULONG& slot = n == D3DTSS_TEXTUREMAP ? pCtx->aStage[s].hTexture : TSS(pCtx, s, n);
        if (slot == v) continue;
        const ULONG old = slot;
        if (s == 2) {
            slot = v;
            stage2(pCtx, n, v, old);
            continue;
        }
        // Stored before the handler runs, because the handlers read the current state back through
        // the slots.
        if (n != D3DTSS_TEXTUREMAP) slot = v;
        Stage{pCtx, s}.apply(n, v, old);
    }
    pCtx->aulRenderState[D3DRS_TEXTUREHANDLE] = pCtx->aStage[0].hTexture;
    return pjEntry + cmd.wStateCount * sizeof(D3DHAL_DP2TEXTURESTAGESTATE);
}
