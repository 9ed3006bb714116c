// The batched path: vertices written in the engine's format into the AGP command buffer the miniport
// allocated, and the engine started once per batch of up to 128 KB to fetch them by itself.
#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kFetchReg = 0x89E4, kCountReg = 0x89EC, kGoReg = 0x89F0, kCmdReg = 0x89F4, kCutReg = 0x8B54;
// A batch may start at most 0xE0000 into the buffer; adding 0x20000 gives exactly 1 MB, so a batch
// begun at the last start still ends within that megabyte.
constexpr ULONG kBatchBytes = 0x20000, kLastStart = 0xE0000;
enum : ULONG { HW_POINTS = 0, HW_LINES = 4, HW_LINESTRIP = 5, HW_TRIANGLES = 8, HW_STRIP = 9, HW_FAN = 10 };

VIDEO_GLOBAL_VARIABLE* pGlobal() { return gppdevD3D->pGlobal; }
// Names the point and line operations; anything else counts as triangles and so obeys the fill
// mode.
BOOL bTriangleOp(BYTE op) {
    switch (op) {
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_LINELIST: case D3DDP2OP_LINELIST_IMM:
    case D3DDP2OP_INDEXEDLINELIST2: case D3DDP2OP_LINESTRIP: case D3DDP2OP_INDEXEDLINESTRIP:
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Records the position, diffuse, rhw and specular words per vertex. The base of 4 is x, y, z and
// diffuse, so a format with rhw and specular gives 6. vVertex must write just as many, or the
// engine reads every following vertex shifted.
HRESULT hrSetBatchVertexFormat(D3DCONTEXT* ctx, DWORD dwFVF) {
    if (dwFVF == ctx->dwFVF) return S_OK;
    const HRESULT hr = hrD3dSetVertexFormat(ctx, dwFVF);
    if (hr != S_OK) return hr;
    ULONG& word = ctx->aulImage[IMG_PRIM];
    word = (word & ~0x07800000u) | 0x08000000 | 0x01000000;
    ULONG base = 4;
    if (dwFVF & D3DFVF_XYZRHW) word |= 0x04000000, ++base;
    if (dwFVF & D3DFVF_SPECULAR) word |= 0x00800000, ++base;
    ctx->ulBatchBaseWords = base;
    return S_OK;
}

// Returns how many of the three coordinate slots point at a set the vertex has; each adds two
// words per vertex. With slots 0 and 2 in use, used is 5 and m is 2, which gives 0x600000 | 0x10.
ULONG ulSetTexCoordSets(D3DCONTEXT* ctx) {
    ULONG used = 0, m = 0;
    for (ULONG s = 0; s < 3; ++s)
        if (ctx->aulCoordSlot[s] < ctx->ulTexCoordCount) used |= 1u << s, ++m;
    static constexpr ULONG kSets[4] = {0, 0x400000, 0x600000, 0x700000};
    // Which stages the second and third pairs feed, by the set of stages used.
    static constexpr ULONG kPairs[8] = {0, 0, 0, 0x40, 0, 0x10, 0x10, 0x60};
    ULONG& word = ctx->aulImage[IMG_PRIM];
    word = (word & ~0x007F03F0u) | kSets[m] | kPairs[used];
    return m;
}

// The engine moves this register while it is read. Three readings that do not fall are taken as
// consistent and the middle one is returned; otherwise it reads again.
ULONG ulReadCmdBufFetchAddress(BYTE* pjMmio) {
    for (;;) {
        const ULONG r1 = ulReadReg32(pjMmio + kFetchReg), r2 = ulReadReg32(pjMmio + kFetchReg), r3 = ulReadReg32(pjMmio + kFetchReg);
        if (r1 <= r2 && r2 <= r3) return r2;
    }
}

// Finds room for a full batch, waits until the engine is clear of it and points the fetch register
// at it. The start is rounded up to 16 bytes: an offset of 0xE0004 becomes 0xE0010, which is past
// the last start, so writing goes back to offset 0.
ULONG* pReserveCmdBufBatch(BYTE* pjMmio) {
    VIDEO_GLOBAL_VARIABLE* g = pGlobal();
    ULONG write = (g->ulCmdBufWrite + 15) & ~15u;
    if (write - g->ulCmdBufKernel > kLastStart) write = g->ulCmdBufKernel;
    // Write only where the engine is not fetching; an engine that stays busy there counts as hung.
    Deadline deadline;
    for (;;) {
        // The register holds a bus address and is moved into the kernel range to compare with
        // write. The unsigned difference covers both sides: a fetch at 0x10000 with write at
        // 0x20000 wraps to a huge value and passes, while a fetch at 0x30000 is inside the batch
        // and waits.
        const ULONG fetch = ulReadCmdBufFetchAddress(pjMmio) + g->ulCmdBufKernel - g->ulCmdBufBus;
        if (fetch - write >= kBatchBytes || bEngineIdle(gppdevD3D) || deadline.bExpired("3D fetch stays in the batch"))
            break;
    }
    gpfnQueueReserve(1);
    vReg32(pjMmio + kFetchReg, write - g->ulCmdBufKernel + g->ulCmdBufBus);
    g->ulCmdBufWrite = write;
    return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(write));
}

// Chooses the engine primitive and how many units fit in one batch. The fixed limits assume the
// longest vertex, 12 words or 48 bytes, of which 2730 fit: 910 triangles, 1365 lines, 2729 strip
// lines, or 455 wireframe triangles of six vertices.
CMDBATCH::CMDBATCH(D3DCONTEXT* ctx, BYTE op) : ctx_(ctx), pjMmio_(ctx->ppdev->pjMmio) {
    const ULONG m = ulSetTexCoordSets(ctx);
    ulWords_ = ctx->ulBatchBaseWords + 2 * m;
    const ULONG d = ulWords_;
    const BOOL bFill = bTriangleOp(op);
    const BOOL bPoint = bFill && ctx->ulFillMode == D3DFILL_POINT;
    const BOOL bWire = bFill && ctx->ulFillMode == D3DFILL_WIREFRAME;
    bEdges_ = bWire;
    bStrip_ = op == D3DDP2OP_TRIANGLESTRIP || op == D3DDP2OP_INDEXEDTRIANGLESTRIP;
    bFan_ = op == D3DDP2OP_TRIANGLEFAN || op == D3DDP2OP_INDEXEDTRIANGLEFAN || op == D3DDP2OP_TRIANGLEFAN_IMM;
    bRuns_ = (bStrip_ || bFan_) && !bPoint && !bWire;
    ULONG hw = HW_TRIANGLES;
    if (op == D3DDP2OP_POINTS || bPoint) {
        hw = HW_POINTS;
        ulLimit_ = op == D3DDP2OP_POINTS ? kBatchBytes / (4 * d) : 910;
    } else if (op == D3DDP2OP_LINESTRIP || op == D3DDP2OP_INDEXEDLINESTRIP) {
        hw = HW_LINESTRIP, ulLimit_ = 2729;
    } else if (!bFill) {
        hw = HW_LINES;
        // Lines go in groups; a group that would pass the batch's end starts a new batch.
        const ULONG group = 384 / d / 2;
        // With 7 words per vertex a group is 27 lines and 86 groups fit, so the limit is 2322
        // lines or 130032 bytes.
        ulLimit_ = op == D3DDP2OP_LINELIST_IMM ? 1365 : group * (kBatchBytes / (8 * d * group));
    } else if (bWire) {
        hw = HW_LINES, ulLimit_ = op == D3DDP2OP_TRIANGLEFAN_IMM ? 682 : 455;
    } else if (bRuns_) {
        hw = bStrip_ ? HW_STRIP : HW_FAN;
        // A run of n triangles needs n + 2 vertices, hence the 2 taken off.
        ulLimit_ = op == D3DDP2OP_INDEXEDTRIANGLESTRIP ? 2728 : kBatchBytes / (4 * d) - 2;
    } else {
        ulLimit_ = 910;
    }
    ULONG& word = ctx->aulImage[IMG_PRIM];
    word = (word & 0x0FFFFFF0u) | d << 28 | hw;
    ulWord_ = word;
    // These changes go into ulWord_ alone, so the context's image keeps the shading bits for later
    // batches.
    if (bWire) ulWord_ = (word & ~0x300Bu) | 0x4004;
    // Flat fans take their colour from the engine's second vertex, the fan's first after its pivot.
    else if (hw == HW_FAN && ctx->dwShadeMode == D3DSHADE_FLAT) ulWord_ = (word & ~0x5005u) | 0x200A;
}

VOID CMDBATCH::vReserve() {
    pulStart_ = pulWrite_ = pReserveCmdBufBatch(pjMmio_);
    cUnits_ = cPrims_ = 0;
}

// The go register comes last because it starts the fetch with the count and command already set.
// Clearing cPrims_ makes a second call do nothing.
VOID CMDBATCH::vStart(BOOL bCut) {
    if (!cPrims_) return;
    const ULONG words = static_cast<ULONG>(pulWrite_ - pulStart_);
    gpfnQueueReserve(bCut ? 4 : 3);
    vWriteEngineReg(pjMmio_ + kCountReg, words | 0x50000000);
    vWriteEngineReg(pjMmio_ + kCmdReg, ulWord_);
    vWriteEngineReg(pjMmio_ + kGoReg, 0xFFFFFFFF);
    if (bCut) vWriteEngineReg(pjMmio_ + kCutReg, 0xFFFFFFFF);
    cPrims_ = 0;
}

// Word order and count must agree with ulWords_. pvColor supplies just the diffuse colour, so an
// edge can borrow another vertex's; without a diffuse field the colour is opaque white.
VOID CMDBATCH::vVertex(const BYTE* pv, const BYTE* pvColor) {
    const D3DCONTEXT* c = ctx_;
    ULONG* w = pulWrite_;
    *w++ = ulVertexWord(pv, 0);
    *w++ = ulVertexWord(pv, 4);
    *w++ = c->ulRhwOffset && c->ulZEnable == D3D_ZBUFFER_W ? ulVertexWord(pv, c->ulRhwOffset) : ulVertexWord(pv, 8);
    if (c->ulRhwOffset) *w++ = ulVertexWord(pv, c->ulRhwOffset);
    *w++ = c->ulDiffuseOffset ? ulVertexWord(pvColor, c->ulDiffuseOffset) : 0xFFFFFFFF;
    if (c->ulSpecularOffset) *w++ = ulVertexWord(pv, c->ulSpecularOffset);
    for (ULONG s = 0; s < 3; ++s) {
        const ULONG set = c->aulCoordSlot[s];
        if (set >= c->ulTexCoordCount) continue;
        *w++ = ulTexCoordWord(c, pv, set, 0);
        *w++ = ulTexCoordWord(c, pv, set, 1);
    }
    pulWrite_ = w;
    // The next reservation starts from this position, so it has to follow every vertex.
    pGlobal()->ulCmdBufWrite = static_cast<ULONG>(ulAddr(w));
}

// To be called before a unit's vertices are written. Units are counted apart from primitives
// because one wireframe triangle is one unit but several lines.
VOID CMDBATCH::vUnit() {
    if (!pulStart_) vReserve();
    if (cUnits_ == ulLimit_) {
        vStart(FALSE);
        vReserve();
    }
    ++cUnits_;
}

VOID CMDBATCH::vPoint(const BYTE* pv) {
    vVertex(pv, pv);
    ++cPrims_;
}

VOID CMDBATCH::vLine(const BYTE* pvA, const BYTE* pvB) {
    // Edges of flat triangles carry the colour of the triangle's first vertex.
    const BOOL bP = bEdges_ && ctx_->dwShadeMode == D3DSHADE_FLAT;
    vVertex(pvA, bP ? gpvVertexP : pvA);
    vVertex(pvB, bP ? gpvVertexP : pvB);
    ++cPrims_;
}

VOID CMDBATCH::vStripLine(const BYTE* pvA, const BYTE* pvB) {
    // In a new batch cPrims_ is 0, so the joining vertex is written again and the strip continues
    // without a gap.
    if (!cPrims_) vVertex(pvA, pvA);
    vVertex(pvB, pvB);
    ++cPrims_;
}

VOID CMDBATCH::vTriangle() {
    vVertex(gpvVertexP, gpvVertexP);
    vVertex(gpvVertexQ, gpvVertexQ);
    vVertex(gpvVertexR, gpvVertexR);
    ++cPrims_;
}

// Draws strips and fans as runs, one vertex per further triangle. For a strip with visibility 1,
// 1, 0, 1, 1, triangles 0 and 1 share a batch, 3 gets one to itself because it is odd, and 4 opens
// another.
VOID CMDBATCH::vRunTriangle(BOOL bVisible) {
    // Hidden triangles are counted too, since the winding of a strip depends on the position in
    // the whole strip.
    const ULONG k = ulTriangle_++;
    if (!bVisible) {
        if (bOpen_) bCut_ = TRUE;
        bOpen_ = FALSE;
        return;
    }
    if (bOpen_ && cUnits_ < ulLimit_ && !bLone_) {
        // One new vertex: the strip's third (second where an odd triangle's two are exchanged), the fan's second.
        const BYTE* pv = bFan_ || (k & 1) ? gpvVertexQ : gpvVertexR;
        vVertex(pv, pv);
        ++cUnits_, ++cPrims_;
        return;
    }
    // The cut register is written when the earlier run ended at a hidden triangle, at the limit or
    // after a lone triangle.
    if (pulStart_) vStart(bCut_ || bOpen_);
    vReserve();
    if (bFan_) {
        // The fan's pivot goes first, which makes P the second vertex that the constructor's
        // flat-shading bits refer to.
        vVertex(gpvVertexR, gpvVertexR);
        vVertex(gpvVertexP, gpvVertexP);
        vVertex(gpvVertexQ, gpvVertexQ);
        ++cPrims_;
    } else {
        vTriangle();
    }
    cUnits_ = 1;
    bOpen_ = TRUE, bCut_ = FALSE;
    // A strip's run keeps the engine's alternation only from an even triangle.
    bLone_ = bStrip_ && (k & 1);
}

VOID CMDBATCH::vFinish() {
    // The last batch is still waiting here; without this call its primitives would not be drawn.
    if (pulStart_) vStart(FALSE);
}
