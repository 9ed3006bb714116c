// The state check before every draw and the writer of the 3D engine's state registers: each
// register group is composed from the context and sent only when it changed, or when another
// context or the OpenGL client driver used the engine since.
#include "jorvak/core/regs.h"
#include "jorvak/d3d/d3d.h"
#include "jorvak/texture/tiling.h"
#include "jorvak/fifo/fifo.h"

namespace {

// Every batch opens with this word, which is the leading 1 in the word count that
// vD3DWriteStateRegisters reserves.
constexpr ULONG kBatchStart = 0xC0010000;
constexpr ULONG kHigh8MB = 0x800000;
constexpr BYTE kCrtcHighBank = 0xCB;
constexpr ULONG kKeyedFactors = 0x31280;  // source alpha over inverse, test on, greater than 0

// Indexes into aulDrawRegs, and below into aulTexRegs. The order must follow the register numbers,
// because the batch writer sends the images by index from 0x30 and 0x18 upwards.
enum { R30, R31, R32, R33, R34, R35, R36 };
enum { R18, R19, R1A, R1B, R1C };

// A null texture counts as not keyed, so callers need no test of their own.
BOOL bKeyedTexture(const SURFHANDLE* p) { return p && (p->flKey & (TEXKEY_ALPHA | TEXKEY_RECORDED)); }

// Factor fields of the drawing-control register.
ULONG ulFactors(const D3DCTX* c) {
    // Blend factors count from 1 and the register's from 0. Sources 9 and 10 fold onto 2 and 3.
    // Source 5 with destination 6 gives 4 << 10 | 5 << 7 = 0x1280.
    ULONG src = c->ulSrcBlend == 9 ? 2 : c->ulSrcBlend == 10 ? 3 : c->ulSrcBlend - 1;
    return (src & 7) << 10 | ((c->ulDestBlend - 1) & 7) << 7;
}
// Reference in bits 18-25, function less one in bits 14-16: function 5 with reference 0 gives
// 0x10000. The enable bit 0x20000 is left to the caller.
ULONG ulAlphaFields(const D3DCTX* c) { return (c->ulAlphaRef & 0xFF) << 18 | ((c->ulAlphaFunc - 1) & 7) << 14; }

// The texture blend: the derived code, or the legacy blend with its rules.
ULONG ulTextureBlend(const D3DCTX* c, const SURFHANDLE* pTex) {
    // The derived code counts only while both flags are set; setting the legacy TEXTUREMAPBLEND
    // state clears CTXF_BLEND_NEWER and so brings back the rules below.
    if ((c->flState & CTXF_STAGES_IN_USE) && (c->flState & CTXF_BLEND_NEWER)) return c->aulStageDerived[DRV_BLEND];
    if (pTex && (pTex->ulFormat == TEXFMT_8BIT || pTex->ulFormat == TEXFMT_565) && c->ulTexBlend == TBLEND_MODULATE &&
        (c->flState & CTXF_ALPHABLEND)) {
        // Modulation on these two formats becomes code 3 while blending, the code the stage
        // translation uses when colour and alpha are both modulated. An active colour key on a
        // keyed texture prevents that unless the application flag allows it.
        BOOL bKeyBlocks = (c->flState & CTXF_COLORKEY) && bKeyedTexture(pTex) &&
                          !(c->ppdev->flAppFlags & APP_KEYED_MODULATE_ALPHA);
        if (!bKeyBlocks) return 3;
    }
    return c->ulTexBlend == TBLEND_DECAL ? 6 : c->ulTexBlend - 1;
}

// Composes register 31 and may also change the context: see the CTXF_ALPHABLEND line below.
// ulTextureControl reads the finished word, so this one has to be composed first.
ULONG ulDrawControl(D3DCTX* c, const SURFHANDLE* pTex) {
    // Only the low bit of the shade mode counts: 2 leaves 0x20 clear, 1 and 3 set it.
    ULONG r = 0x60000004 | (c->ulShadeMode & 1) << 5;
    if (c->flState & CTXF_DITHER) r |= 0x1;
    if (c->flState & CTXF_SPECULAR) r |= 0x40;
    if (c->ulTexMin == 5) r |= 0x2;
    ULONG blend = ulTextureBlend(c, pTex);
    ULONG fl = c->flState;
    const ULONG* d = c->aulStageDerived;
    ULONG fields;
    // With the values vD3DTranslateStage stores for an ADD stage, operation 2 and argument 1, the
    // factor fields come to 0x400, source one and destination zero.
    if ((fl & CTXF_STAGES_IN_USE) && d[DRV_ALPHA_PATH]) {
        fields = ((d[DRV_ALPHA_OP] - 1) & 7) << 10 | ((d[DRV_ALPHA_ARG] - 1) & 7) << 7 | ulAlphaFields(c) |
                 (fl & CTXF_ALPHATEST ? 0x20000 : 0);
    } else {
        BOOL bTest = fl & CTXF_ALPHATEST, bBlend = fl & CTXF_ALPHABLEND, bKey = fl & CTXF_COLORKEY;
        BOOL bKeyed = bKeyedTexture(pTex);
        // Keying without blending. A keyed texture gets fixed factors and a fixed test in place of
        // the application's, and blend 3 drops back to 1. Otherwise an enabled test is replaced by
        // greater than 0 (0x30000) with opaque factors (0x400).
        if (bKey && !bBlend) {
            if (bKeyed) {
                fields = kKeyedFactors;
                if (blend == 3) blend = 1;
            } else {
                fields = bTest ? 0x30400 : ulAlphaFields(c) | 0x400;
            }
        } else if (bKey) {
            // With blending on, the application's factors stay; a keyed texture still forces the
            // test to greater than 0, whatever reference and function are set.
            fields = ulFactors(c) | (bKeyed ? 0x30000 : ulAlphaFields(c) | (bTest ? 0x20000 : 0));
        } else if (bBlend) {
            fields = ulFactors(c) | ulAlphaFields(c) | (bTest ? 0x20000 : 0);
        } else {
            fields = ulAlphaFields(c) | 0x400 | (bTest ? 0x20000 : 0);
            BOOL bDerived = (fl & CTXF_STAGES_IN_USE) && (fl & CTXF_BLEND_NEWER);
            // Alpha-decal blends need blending: on at the next state check.
            if (!bTest && (bDerived ? d[DRV_BLEND] == 2 : c->ulTexBlend == TBLEND_DECALALPHA)) c->flState |= CTXF_ALPHABLEND;
        }
        if (bBlend) {
            // Factors 12 and 13 stand for a pair, so one of them on either side replaces both
            // fields: 12 gives 0x1280, the pair 5 and 6, and 13 gives 0x1600, the pair 6 and 5. If
            // both occur, 13 wins because it is tested last.
            if (c->ulSrcBlend == 12 || c->ulDestBlend == 12) fields = (fields & ~0x1F80u) | 0x1280;
            if (c->ulSrcBlend == 13 || c->ulDestBlend == 13) fields = (fields & ~0x1F80u) | 0x1600;
        }
    }
    return r | (blend & 7) << 26 | fields;
}

// The legacy filter of a texture, and whether mip-mapping stays on.
ULONG ulLegacyFilter(const D3DCTX* c, const SURFHANDLE* pTex, BOOL* pbMip) {
    // Indexed by the minification filter, 1 to 6; entry 0 is a filler.
    static const ULONG kMin[] = {0, 0, 1, 0, 1, 3, 3};
    static const BOOL kMinMip[] = {FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE};
    ULONG min = c->ulTexMin <= 6 ? kMin[c->ulTexMin] : 0;
    ULONG mag = c->ulTexMag == 2 ? 1 : 0;
    *pbMip = c->ulTexMin <= 6 && kMinMip[c->ulTexMin];
    // One filter field serves both directions, so size decides: up to 16x16 magnification wins, at
    // exactly 256x256 minification, otherwise the higher code. Minification 1 with magnification 2
    // gives 1 at 64x64 but 0 at 256x256.
    if (pTex->cx <= 16 && pTex->cy <= 16) return mag;
    if (pTex->cx == 256 && pTex->cy == 256) return min;
    return min > mag ? min : mag;
}

ULONG ulTextureControl(D3DCTX* c, const SURFHANDLE* pTex, ULONG ulDraw) {
    BOOL bBlend = c->flState & CTXF_ALPHABLEND;
    if (!pTex) return bBlend ? 0x100004 : 0x4;
    BOOL bDerived = c->flState & CTXF_STAGES_IN_USE;
    const ULONG* d = c->aulStageDerived;
    BOOL bMip;
    ULONG filter = bDerived ? d[DRV_FILTER] : ulLegacyFilter(c, pTex, &bMip);
    // The legacy call fills bMip itself; on the derived path it has no value until this line.
    if (bDerived) bMip = d[DRV_MIP];
    BOOL bHasChain = (pTex->flCaps & DDSCAPS_MIPMAP) && pTex->cMipLevels > 1;
    if (!bHasChain || (c->ppdev->flOptions & OPT_NO_MIPMAP) || c->ulTexMag > 2) bMip = FALSE;
    // Cleared on each composition, so the flag tells whether the current filter 3 comes from the
    // option rather than from the application's state.
    c->bForcedFilter = FALSE;
    if ((c->ppdev->flOptions & OPT_FORCE_TRILINEAR) && bMip && filter < 3) {
        filter = 3;
        c->bForcedFilter = TRUE;
    }
    // Bit 0x4 switches mip-mapping off, hence the inverted test. The nine-bit LOD bias follows in
    // bits 3-11.
    ULONG r = (filter & 3) | (bMip ? 0 : 0x4);
    r |= ((bDerived ? d[DRV_LODBIAS] : c->ulLodBiasCode) & 0x1FF) << 3;
    if (bDerived) {
        ULONG wrap = c->aulWrap[c->ulCoordSet & 7];
        // Wrap bits 0 and 1 land in bits 12 and 13, and address codes 1 and 2 become 0x4000 and
        // 0x8000, the same places the legacy branch uses.
        r |= (wrap & 1) << 12 | (wrap & 2) << 12 | (d[DRV_ADDRESS] & 3) << 14 | (d[DRV_BLEND_VALID] ? 0x10000 : 0);
    } else {
        if (c->flState & CTXF_WRAPU) r |= 0x1000;
        if (c->flState & CTXF_WRAPV) r |= 0x2000;
        if (c->ulTexAddress == TADDRESS_CLAMP) r |= 0x4000;
        if (c->ulTexAddress == TADDRESS_MIRROR) r |= 0x8000;
        r |= 0x10000;
    }
    if (c->flState & CTXF_SECOND_PASS) r |= 0x20000;
    // Looks into the drawing-control word: texture blend 3 together with a destination factor
    // field other than zero.
    if (((ulDraw >> 26) & 7) == 3 && (ulDraw & 0x380)) r |= 0x80000;
    BOOL bAlpha = !(pTex->flKey & TEXKEY_NO_ALPHA) && pTex->ulFormat != TEXFMT_8BIT && pTex->ulFormat != TEXFMT_565;
    if ((bKeyedTexture(pTex) && (c->flState & CTXF_COLORKEY)) ||
        ((c->flState & (CTXF_ALPHABLEND | CTXF_ALPHATEST)) && bAlpha))
        r |= 0x100000;
    return r;
}

// The first mip level the stage's MAXMIPLEVEL lets the engine use.
VOID vFirstMipLevel(D3DCTX* c, const SURFHANDLE* pTex) {
    ULONG m = c->aulStage[D3DTSS_MAXMIPLEVEL];
    if (!(pTex->flCaps & DDSCAPS_MIPMAP) || !m || !pTex->cMipLevels) return;
    // The level is limited by the chain's last level and by ulLog2Max; the walk below also stops
    // early if a link is missing.
    ULONG k = m < pTex->cMipLevels - 1 ? m : pTex->cMipLevels - 1;
    if (k > pTex->ulLog2Max) k = pTex->ulLog2Max;
    const SURFHANDLE* pLevel = pTex;
    for (ULONG i = 0; i < k && pLevel->pNextLevel; ++i) pLevel = pLevel->pNextLevel;
    ULONG w = pTex->ulTexDesc & 0xFF, h = (pTex->ulTexDesc >> 8) & 0xFF;
    // Each level down takes one off both size fields, stopping at 0: fields 8 and 6 at level 7
    // become 1 and 0.
    w = w > k ? w - k : 0;
    h = h > k ? h - k : 0;
    c->aulTexRegs[R1B] = (pTex->ulTexDesc & ~0xFFFFu) | h << 8 | w;
    c->aulTexRegs[R1A] = ulD3DTextureAddress(pLevel);
    // With at most two levels left the filter bits are cleared: four levels starting at level 2
    // leave two.
    if (pTex->cMipLevels - k <= 2) c->aulTexRegs[R1C] &= ~3u;
    c->aulTexRegs[R1C] = (c->aulTexRegs[R1C] & ~(0x1FFu << 3)) | ulD3DLodBiasCode(c->aulStage[D3DTSS_MIPMAPLODBIAS], c) << 3;
    // These images were changed behind vSet's comparison, so the groups are marked by hand;
    // otherwise an earlier step's "unchanged" would keep them from being sent.
    c->flDirty |= DIRTY_TEXADDR | DIRTY_TEXDESC | DIRTY_TEXCTL;
}

// Bits 4-5 (Z) or 6-7 (render target) of CR CB: the buffer lies in the upper 8 MB.
VOID vHighBank(PDEV* ppdev, BYTE jBits, BOOL bHigh) {
    // The semaphore covers the whole read-modify-write, since the Z and target bits share one
    // register. The engine is idled only when the value really changes.
    EngAcquireSemaphore(ppdev->hsemDevice);
    BYTE j = jReadCrtc(ppdev, kCrtcHighBank);
    BYTE jNew = bHigh ? j | jBits : j & ~jBits;
    if (jNew != j) {
        vWaitForIdle(ppdev);
        vWriteCrtc(ppdev, kCrtcHighBank, jNew);
    }
    EngReleaseSemaphore(ppdev->hsemDevice);
}

// Keeps bit `fl` of the dirty mask only when the image changed (or every group is written).
VOID vSet(D3DCTX* c, ULONG& ulImage, ULONG ulNew, ULONG fl, BOOL bUpload) {
    // Can only clear a dirty bit, never set one. During a full upload an equal image proves
    // nothing, because the engine may hold another context's values, so the bit stays.
    if ((c->flDirty & fl) && ulImage == ulNew && !bUpload) c->flDirty &= ~fl;
    ulImage = ulNew;
}

}  // namespace

ULONG ulD3DSurfaceOffset(const SURFHANDLE* p) { return p->pPriv ? p->ulVideoOffset : p->ppdev->ulPrimaryOffset; }

// Each step settles its own dirty bits, and whatever remains is sent at the end. The order
// matters: the texture is chosen first, drawing control precedes texture control, and the mip
// level step overwrites images from steps 4 and 5.
VOID vD3DWriteStateRegisters(D3DCTX* c) {
    PDEV* ppdev = c->ppdev;
    BOOL bUpload = ppdev->pShared->ulStateUpload == 1;

    // 1. The texture the stage (or the legacy handle) names; one without private record is none.
    SURFHANDLE* pTex = c->pTexture;
    if (c->flState & CTXF_STAGES_IN_USE) {
        pTex = pD3DHandleRecord(c->pHandles, c->aulStageDerived[DRV_HANDLE]);
        ULONG cSets = (c->ulFvf >> 8) & 0xF;
        // An index beyond the vertex format's texture sets falls back to set 0: format 0x1C4
        // carries one set, so index 1 becomes 0.
        c->ulCoordSet = c->aulStage[D3DTSS_TEXCOORDINDEX] < cSets ? c->aulStage[D3DTSS_TEXCOORDINDEX] : 0;
        c->pTexture = pTex;
    }
    if (pTex && !pTex->pPriv) pTex = nullptr;

    ULONG* t = c->aulTexRegs;
    ULONG* r = c->aulDrawRegs;
    // 2. Fog.
    if (c->flDirty & DIRTY_FOG) {
        ULONG fog = (c->ulFogColor & 0xFFFFFF) | (c->ulFogShift & 7) << 24;
        if (c->flState & CTXF_FOG) fog |= 0x10000000 | (c->ulFogTableMode == 0 ? 0x20000000 : 0);
        vSet(c, r[R30], fog, DIRTY_FOG, bUpload);
    }
    // 3. Drawing control.
    if (c->flDirty & DIRTY_DRAW) vSet(c, r[R31], ulDrawControl(c, pTex), DIRTY_DRAW, bUpload);
    // 4. Texture registers.
    if (!pTex) {
        // DIRTY_TEXCTL is left alone, so the control register still receives its no-texture word.
        c->flDirty &= ~(DIRTY_TEX18 | DIRTY_TEXKEY | DIRTY_TEXADDR | DIRTY_TEXDESC);
    } else if (c->flDirty & (DIRTY_TEX18 | DIRTY_TEXKEY | DIRTY_TEXADDR | DIRTY_TEXDESC)) {
        vD3DPrepareTexture(c, pTex);
        c->flDirty &= ~DIRTY_TEX18;
        if ((pTex->flKey & TEXKEY_RECORDED) && (c->flState & CTXF_COLORKEY) && (t[R19] != pTex->ulKeyUsed || bUpload)) {
            t[R19] = pTex->ulKeyUsed;
            c->flDirty |= DIRTY_TEXKEY;
        } else {
            c->flDirty &= ~DIRTY_TEXKEY;
        }
        // The address is not compared with its image: it goes out whenever this branch runs.
        t[R1A] = pTex->ulTexAddress;
        c->flDirty |= DIRTY_TEXADDR;
        BOOL bDescSame = t[R1B] == pTex->ulTexDesc && !bUpload;
        t[R1B] = pTex->ulTexDesc;
        c->flDirty = bDescSame ? c->flDirty & ~DIRTY_TEXDESC : c->flDirty | DIRTY_TEXDESC;
    }
    // 5. Texture control, 6. the first mip level.
    if (c->flDirty & DIRTY_TEXCTL) {
        vSet(c, t[R1C], ulTextureControl(c, pTex, r[R31]), DIRTY_TEXCTL, bUpload);
        // Has to follow both the descriptor step and the composition of R1C, since it replaces
        // parts of their results.
        if (pTex) vFirstMipLevel(c, pTex);
    }
    // 7. Z.
    SURFHANDLE* pZ = c->pZ;
    if (pZ && (c->flState & CTXF_ZENABLE)) {
        ULONG ulZ = ulD3DSurfaceOffset(pZ);
        if (ulZ != c->ulZOffset || (c->flDirty & DIRTY_ZADDR)) {
            c->ulZOffset = ulZ;
            // The offset is held in 2 KB units. For 16-bit Z the width goes to bits 25-30 in units
            // of 64 pixels, rounded up: 640 gives 10, or 0x14000000.
            ULONG z = (ulZ >> 11) & 0x1FFF;
            if (pZ->cBits == 16) z |= ((pZ->cx + 63) << 19) & 0x7E000000;
            r[R33] = z;
            c->flDirty |= DIRTY_ZADDR;
            vHighBank(ppdev, 0x30, ulZ >= kHigh8MB);
        }
    } else {
        c->flDirty &= ~DIRTY_ZADDR;
    }
    if (c->flDirty & DIRTY_ZCTL) {
        // Clears the function, write and enable bits before setting them again. Function 4 with
        // writing and Z enabled adds 0x10033; without a Z buffer only the function remains.
        ULONG z = (r[R32] & ~0x10037u) | ((c->ulZFunc - 1) & 7);
        if (pZ) {
            if (c->flState & CTXF_ZWRITE) z |= 0x10;
            if (c->flState & CTXF_ZENABLE) z |= 0x10020;
        }
        vSet(c, r[R32], z, DIRTY_ZCTL, bUpload);
    }
    // 8. The render target and its clip.
    if ((c->flDirty & DIRTY_TARGET) && c->pTarget) {
        SURFHANDLE* p = c->pTarget;
        ULONG ulOff = ulD3DSurfaceOffset(p);
        // Remembered so that vD3DValidateState notices when the surface has moved.
        c->ulTargetAddress = ulOff;
        ULONG rt = (ulOff >> 3) & 0x1FFF00;
        // The pitch counts 32 pixels at 32 bits and 64 otherwise, rounded up: a width of 1024
        // gives 32 or 16.
        rt |= p->cBits == 32 ? (((p->cx + 31) >> 5) & 0x7F) | 0x20000000 : ((p->cx + 63) >> 6) & 0x7F;
        vHighBank(ppdev, 0xC0, ulOff >= kHigh8MB);
        BOOL bLower = (ppdev->flOptions & OPT_CLIP_LOWER) != 0;
        ULONG tl = bLower ? 0x10000 : 0, br = ((p->cy - 1) & 0xFFF) << 16 | ((p->cx - 1) & 0xFFF);
        const ULONG* v = c->aulViewport;
        if (v[2] && v[3] && (v[2] != p->cx || v[3] != p->cy)) {
            // Corners are inclusive: a viewport at 10,20 of 100x50 ends at 109,69. An empty
            // viewport or one of the target's own size keeps the full-surface clip.
            tl = (v[1] + (bLower ? 1 : 0)) << 16 | v[0];
            br = (v[1] - 1 + v[3]) << 16 | (v[0] - 1 + v[2]);
        }
        // Three images share one dirty bit, so they are compared together instead of through vSet.
        BOOL bSame = r[R34] == rt && r[R35] == tl && r[R36] == br && !bUpload;
        r[R34] = rt;
        r[R35] = tl;
        r[R36] = br;
        if (bSame) c->flDirty &= ~DIRTY_TARGET;
    } else {
        c->flDirty &= ~DIRTY_TARGET;
    }
    // 9. A new texture address may have to wait for the engine.
    if ((ppdev->flD3D & D3D_WAIT_TEXTURE_ADDRESS) && (c->flDirty & DIRTY_TEXADDR) && (t[R1A] & 2)) vWaitForIdle(ppdev);

    // 10. Out.
    ULONG fl = c->flDirty & 0x7CFE;
    if (!fl) return;
    // Must match the words written below exactly: a header plus its registers for each group.
    // Drawing control and texture control alone need 1 + 2 + 2 = 5; everything needs 1 + 8 + 6 =
    // 15.
    ULONG n = 1 + ((fl & 0xFE) == DIRTY_DRAW ? 2 : (fl & 0xFE) ? 8 : 0);
    ULONG flTex = fl & 0x7C00;
    n += flTex == DIRTY_TEXCTL ? 2 : flTex == 0x7000 ? 4 : flTex ? 6 : 0;
    vFifoReserve(ppdev, n);
    vFifoWrite(ppdev, kBatchStart);
    if ((fl & 0xFE) == DIRTY_DRAW) {
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x31));
        vFifoWrite(ppdev, r[R31]);
    } else if (fl & 0xFE) {
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(7, 0x30));
        // A single changed group other than drawing control sends all seven images, so the clean
        // ones have to be current too.
        for (ULONG i = 0; i < 7; ++i) vFifoWrite(ppdev, r[i]);
    }
    if (flTex == DIRTY_TEXCTL) {
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x1C));
        vFifoWrite(ppdev, t[R1C]);
    } else if (flTex == 0x7000) {
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(3, 0x1A));
        for (ULONG i = R1A; i <= R1C; ++i) vFifoWrite(ppdev, t[i]);
    } else if (flTex) {
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(5, 0x18));
        for (ULONG i = 0; i < 5; ++i) vFifoWrite(ppdev, t[i]);
    }
    c->flLastWrite = fl;
    c->flDirty &= ~fl;
}

VOID vD3DValidateState(D3DCTX* c) {
    PDEV* ppdev = c->ppdev;
    SHAREDBLOCK* pShared = ppdev->pShared;
    // Both marks are needed: DIRTY_ALL has the groups composed again, and ulStateUpload keeps vSet
    // from dropping those whose image happens to match.
    if (pShared->pCurrentContext != c || c->bTargetChanged) {
        c->flDirty = DIRTY_ALL;
        pShared->pCurrentContext = c;
        pShared->ulStateUpload = 1;
        c->bTargetChanged = FALSE;
    }
    GLSHAREDBLOCK* pGl = pGlShared(ppdev);
    if (pGl->cGlClients) {
        // The client driver programs the engine itself: every group is written again.
        c->flDirty = DIRTY_ALL;
        pGl->ulOwner = 0xFFFFFFFF;
        pShared->ulStateUpload = 1;
    }
    if ((c->flDirty & DIRTY_FOGTABLE) && (c->flState & CTXF_FOG) && c->ulFogTableMode) vD3DLoadFogTable(c);
    if (c->pTarget && ulD3DSurfaceOffset(c->pTarget) != c->ulTargetAddress) c->flDirty |= DIRTY_TARGET;
    if (c->flDirty & 0x7CFE) vD3DWriteStateRegisters(c);
    // Reset only after the writer, which reads it to decide whether equal images may be skipped.
    pShared->ulStateUpload = 0;
}
