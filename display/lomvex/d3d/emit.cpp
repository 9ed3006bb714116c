// The 3D engine's register interface: the vertex format, the point, line and triangle emitters, the
// winding test, and the upload of a context's register images through the shadow all contexts share.
#include <initializer_list>
#include <bit>
#include <cstring>

#include "lomvex/d3d/d3d.h"

// Turns vertices into writes of the engine's memory-mapped registers and keeps those registers in
// step with the current context. A draw writes the primitive word, fills one vertex slot per
// corner and ends with the fire register. The offsets stored by hrD3dSetVertexFormat decide which
// words reach a slot, so a format has to be set before anything is emitted. Triangles arrive
// through the three global vertex pointers, which must be set before the winding test or the
// triangle emitter runs. Queue room is reserved ahead of the writes that use it.
const BYTE* gpvVertexP;
const BYTE* gpvVertexQ;
const BYTE* gpvVertexR;

namespace {
constexpr ULONG kSlotA = 0x8800, kSlotB = 0x8830, kSlotC = 0x8860;
constexpr ULONG kPrimReg = 0x89F8, kFireReg = 0x89FC;
constexpr ULONG kFvfRefused = 0xF031;

ULONG& ulShadow(ULONG word) { return gppdevD3D->pGlobal->aulShadow3D[word]; }

// The current primitive kind: triangle kinds have the lowest bit set, 25 is a fan.
ULONG ulKind(const D3DCONTEXT* ctx) { return ctx->ulD3dStateFlags >> 27; }
BOOL bTriangleKind(const D3DCONTEXT* ctx) { return (ulKind(ctx) & 1) != 0; }
BOOL bFlat(const D3DCONTEXT* ctx) { return ctx->dwShadeMode == D3DSHADE_FLAT; }

// Reserves no queue room itself: the emitter must have done so for up to 13 writes. A separate
// pvColor lets flat shading give all corners the diffuse colour of one vertex while each keeps its
// own position.
VOID vFillSlot(const D3DCONTEXT* ctx, BYTE* regs, ULONG slot, const BYTE* pv, const BYTE* pvColor) {
    BYTE* r = regs + slot;
    // Offset 0 means the format lacks the component; a real one cannot lie there because the
    // position fills the first 12 bytes.
    if (ctx->ulSpecularOffset) vReg32(r + 0x00, ulVertexWord(pv, ctx->ulSpecularOffset));
    vReg32(r + 0x04, ulVertexWord(pv, 8));
    vReg32(r + 0x08, ulVertexWord(pv, 0));
    vReg32(r + 0x0C, ulVertexWord(pv, 4));
    // Without a diffuse component the vertex is opaque white.
    vReg32(r + 0x10, ctx->ulDiffuseOffset ? ulVertexWord(pvColor, ctx->ulDiffuseOffset) : 0xFFFFFFFF);
    if (ctx->ulRhwOffset) {
        ULONG rhw = ulVertexWord(pv, ctx->ulRhwOffset);
        vReg32(r + 0x14, rhw);
        // With w buffering the depth register takes rhw instead of z, so this has to follow the z
        // write above.
        if (ctx->ulZEnable == D3D_ZBUFFER_W) vReg32(r + 0x04, rhw);
    }
    for (ULONG s = 0; s < 3; ++s) {
        ULONG set = ctx->aulCoordSlot[s];
        // A stage that names a set the format does not have leaves its registers as they were.
        if (set >= ctx->ulTexCoordCount) continue;
        vReg32(r + 0x18 + 8 * s, ulTexCoordWord(ctx, pv, set, 0));
        vReg32(r + 0x1C + 8 * s, ulTexCoordWord(ctx, pv, set, 1));
    }
}

VOID vFire() { vReg32(gppdevD3D->pjMmio + kFireReg, 0xFFFFFFFF); }

// Single registers and pairs of the upload, written only when they differ from the shadow.
VOID vPairIfChanged(BYTE* regs, const ULONG* img, ULONG a, ULONG b) {
    // One differing word is enough to send both, and both shadow entries then follow.
    if (img[a] == ulShadow(a) && img[b] == ulShadow(b)) return;
    gpfnQueueReserve(2);
    vReg32(regs + gausImageReg[a], img[a]);
    vReg32(regs + gausImageReg[b], img[b]);
    ulShadow(a) = img[a], ulShadow(b) = img[b];
}
VOID vShiftedIfChanged(BYTE* regs, const ULONG* img, ULONG word, ULONG shift) {
    if (img[word] == ulShadow(word)) return;
    gpfnQueueReserve(1);
    // Only the register gets the shifted value. The shadow keeps the unshifted image, so the next
    // compare is like with like: 0x1000 with shift 1 is written as 0x800 and remembered as 0x1000.
    vReg32(regs + gausImageReg[word], img[word] >> shift);
    ulShadow(word) = img[word];
}

// The compare field of 0x8A08 mirrored for w, which grows where z shrinks.
ULONG ulMirrorCompare(ULONG zset) {
    // Exchanges bits 0 and 2 of the field: 1 becomes 4, 3 becomes 6, while 0, 2, 5 and 7 stay.
    // Applying it twice gives the first value back.
    static constexpr ULONG kMirror[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (zset & ~0x70000u) | kMirror[(zset >> 16) & 7] << 16;
}
}  // namespace

HRESULT hrD3dSetVertexFormat(D3DCONTEXT* ctx, DWORD dwFVF) {
    if (dwFVF == ctx->dwFVF) return S_OK;
    // The refusal comes before the first store, so a rejected format leaves the context as it was.
    if ((dwFVF & kFvfRefused) || !(dwFVF & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return E_INVALIDARG;
    ULONG stride = 12;
    ctx->ulRhwOffset = ctx->ulDiffuseOffset = ctx->ulSpecularOffset = ctx->ulTexCoordOffset = 0;
    // Components are laid out in this fixed order, each at the stride reached so far. For 0x1C4
    // (rhw, diffuse, specular, one set of two floats) the offsets are 12, 16 and 20, the
    // coordinates start at 24 and the stride is 32.
    if (dwFVF & D3DFVF_XYZRHW) ctx->ulRhwOffset = 12, stride = 16;
    if (dwFVF & D3DFVF_DIFFUSE) ctx->ulDiffuseOffset = stride, stride += 4;
    if (dwFVF & D3DFVF_SPECULAR) ctx->ulSpecularOffset = stride, stride += 4;
    ULONG count = (dwFVF >> 8) & 0xF;
    if (count) {
        ctx->ulTexCoordOffset = stride;
        // Size code 0 means two floats, so with all codes zero every set takes 8 bytes.
        if (!(dwFVF >> 16)) {
            stride += 8 * count;
        } else {
            // Indexed by the two-bit size code of a set: code 3 is a single float, codes 1 and 2
            // are three and four.
            static constexpr ULONG kFloats[4] = {2, 3, 4, 1};
            for (ULONG i = 0; i < count; ++i) stride += 4 * kFloats[(dwFVF >> (16 + 2 * i)) & 3];
        }
    }
    ctx->ulTexCoordCount = count;
    ctx->bFvfTexCoords = count != 0;
    ctx->ulVertexStride = stride;
    ctx->dwFVF = dwFVF;
    return S_OK;
}

// Sets of other sizes than two floats are still read as pairs at 8 bytes each: never past the vertex.
ULONG ulTexCoordWord(const D3DCONTEXT* ctx, const BYTE* pv, ULONG set, ULONG k) {
    const ULONG offset = ctx->ulTexCoordOffset + 8 * set + 4 * k;
    // With coordinates at 24 and one set of a single float the stride is 28: k = 0 reads the word
    // at 24, and k = 1 would end at 32 and yields zero.
    return offset + 4 <= ctx->ulVertexStride ? ulVertexWord(pv, offset) : 0;
}

VOID vEmitPoint(D3DCONTEXT* ctx, const BYTE* pv, BYTE* regs) {
    // Covers the primitive word, the slot and the fire write. Each further slot adds 18, hence 39
    // for a line and 57 for a triangle; a new register in vFillSlot must still fit.
    gpfnQueueReserve(21);
    vReg32(regs + kPrimReg, ctx->aulImage[IMG_PRIMCTL] | 0x60000);
    // A flat-shaded fan drawn as points takes its colour from gpvVertexP, which DRAW::triangle
    // sets before it emits the corners.
    vFillSlot(ctx, regs, kSlotA, pv, bFlat(ctx) && ulKind(ctx) == 25 ? gpvVertexP : pv);
    vFire();
}

VOID vEmitLine(D3DCONTEXT* ctx, const BYTE* pvA, const BYTE* pvB, BYTE* regs) {
    gpfnQueueReserve(39);
    ULONG cmd = ctx->aulImage[IMG_PRIMCTL] | 0x60001;
    // Changed in the local copy only, so the context's image still serves filled triangles.
    if (bTriangleKind(ctx)) cmd = (cmd & ~0x03000000u) | 0x04000000;
    vReg32(regs + kPrimReg, cmd);
    BOOL bP = bFlat(ctx) && bTriangleKind(ctx);
    vFillSlot(ctx, regs, kSlotA, pvA, bP ? gpvVertexP : pvA);
    vFillSlot(ctx, regs, kSlotB, pvB, bP ? gpvVertexP : pvB);
    vFire();
}

VOID vEmitTriangle(D3DCONTEXT* ctx, BYTE* regs) {
    gpfnQueueReserve(57);
    vReg32(regs + kPrimReg, ctx->aulImage[IMG_PRIMCTL] | 0x60002);
    BOOL bF = bFlat(ctx);
    // The corners go in as Q, P, R, and under flat shading P colours all three.
    vFillSlot(ctx, regs, kSlotA, gpvVertexQ, bF ? gpvVertexP : gpvVertexQ);
    vFillSlot(ctx, regs, kSlotB, gpvVertexP, gpvVertexP);
    vFillSlot(ctx, regs, kSlotC, gpvVertexR, bF ? gpvVertexP : gpvVertexR);
    vFire();
}

USHORT usTriangleWinding() {
    auto f = [](const BYTE* pv, ULONG i) { return std::bit_cast<float>(ulVertexWord(pv, 4 * i)); };
    float px = f(gpvVertexP, 0), py = f(gpvVertexP, 1);
    // The cross product of the edges from P to Q and from P to R. With P (0,0), Q (1,0) and R
    // (0,1) it is 1, which is clockwise as y grows downward. A triangle of no area gives 0 and
    // counts as clockwise too.
    float d = (f(gpvVertexR, 1) - py) * (f(gpvVertexQ, 0) - px) - (f(gpvVertexQ, 1) - py) * (f(gpvVertexR, 0) - px);
    return d < 0.0f ? D3DCULL_CCW : D3DCULL_CW;
}

// Writes without a look at the shadow; a caller that changes a shadowed register updates the
// shadow itself.
VOID vWriteEngineReg(BYTE* pReg, ULONG value) {
    gpfnQueueReserve(1);
    vReg32(pReg, value);
}

// primDrawCommand calls this after each pass, including one that bad data cut short.
VOID vD3dEndPrimitives(D3DCONTEXT*) {
    gpfnQueueReserve(2);
    vReg32(gppdevD3D->pjMmio + 0x8B50, 0xFFFFFFFF);
    vReg32(gppdevD3D->pjMmio + 0x8B60, 0xFFFFFFFF);
}

VOID vUploadIfChanged(D3DCONTEXT* ctx, BYTE* regs, ULONG word) { vShiftedIfChanged(regs, ctx->aulImage, word, 0); }

VOID vD3dUploadHwState(D3DCONTEXT* ctx, BYTE* regs) {
    ULONG* img = ctx->aulImage;
    vShiftedIfChanged(regs, img, IMG_DSTADDR, 1);
    vUploadIfChanged(ctx, regs, IMG_DSTSET);
    // Without a Z address both Z registers and their shadow entries are left alone.
    if (img[IMG_ZADDR]) {
        vShiftedIfChanged(regs, img, IMG_ZADDR, 2);
        vUploadIfChanged(ctx, regs, IMG_ZSET);
    }
    vUploadIfChanged(ctx, regs, IMG_ALPHATEST);
    vPairIfChanged(regs, img, IMG_CLIPY, IMG_CLIPX);
    vPairIfChanged(regs, img, IMG_STENCILFUNC, IMG_STENCILOPS);
    vUploadIfChanged(ctx, regs, IMG_Z2);
    vUploadIfChanged(ctx, regs, IMG_FBBLEND);
    if (ctx->hTexture0) bLoadTextureUnit0(ctx->hTexture0, ctx, regs);
    else img[IMG_ENGINE] &= ~0x01000000u;
    if (ctx->hTexture1) bLoadTextureUnit1(ctx->hTexture1, ctx, regs);
    else img[IMG_ENGINE] &= ~0x02000000u;
    vUploadIfChanged(ctx, regs, IMG_TFACTOR);
    img[IMG_ENGINE2] &= ~0x08u;

    // A reference, so the edits below land in the shadow while the image keeps the context's own
    // bits. The word is only stored here: primDrawCommand adds the wrap bits and writes it to the
    // register.
    ULONG& engine = ulShadow(IMG_ENGINE);
    engine = img[IMG_ENGINE];
    if (!ctx->pZLcl) engine &= ~0x00100000u;
    // Bits 0 and 1 are not left set together: 3 becomes 2.
    if ((img[IMG_ENGINE] & 3) == 3) engine &= ~1u;

    ULONG& engine2 = ulShadow(IMG_ENGINE2);
    engine2 = img[IMG_ENGINE2];
    if (ctx->ulFillMode == D3DFILL_WIREFRAME && (ctx->ulD3dStateFlags & D3DSF_LINE_PATTERN)) engine2 |= 0x100;
    if (!(engine & 0x100) && (!ctx->hTexture0 || !ctx->hTexture1)) {
        gpfnQueueReserve(2);
        BYTE* r = gppdevD3D->pjMmio + 0x8A04;
        // The same register is written twice, first with bit 16 set and then clear, so the order
        // matters and the bit ends up clear.
        vReg32(r, engine2 | 0x10000);
        vReg32(r, engine2 & ~0x10000u);
    } else {
        engine2 &= ~0x80u;
        vWriteEngineReg(regs + 0x8A04, engine2);
    }
    for (ULONG w : {IMG_MODE, IMG_FOGEND, IMG_FOGSCALE, IMG_FOGDENSITY}) vUploadIfChanged(ctx, regs, w);
    if (ctx->ulZEnable == D3D_ZBUFFER_W) {
        ULONG& zset = ulShadow(IMG_ZSET);
        zset = ulMirrorCompare(zset);
        vWriteEngineReg(regs + 0x8A08, zset);
    }
    vLoadBlendUnit(ctx, regs, ctx->hTexture0 ? pSurfRec(ctx->hTexture0, ctx) : nullptr,
                   ctx->hTexture1 ? pSurfRec(ctx->hTexture1, ctx) : nullptr);
}
