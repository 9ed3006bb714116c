// DrawPrimitives2: the walk over one call's command buffer. Every command's data, every vertex index
// and every vertex range is checked against the buffers the runtime handed over before it is used.
#include <cstring>

#include "jorvak/d3d/dp2.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/texture/tiling.h"

namespace {

// Executes one DrawPrimitives2 call. The entry point clamps the command and vertex ranges to their
// surfaces, chooses the vertex layout and then takes the commands one by one: legacy primitives go
// to hrLegacy, records of fixed size to hrCommand, and data of variable length is measured and
// stepped over. State commands change the context, and vD3DValidateState runs before each drawing
// command so that the draw sees them. The first error ends the walk and reports the offset of its
// command; what earlier commands did stays done.
constexpr HRESULT kUnparsed = D3DERR_COMMAND_UNPARSED;
constexpr ULONG kCullNone = 1;
constexpr ULONG kShadeFlat = 1;
constexpr ULONG kStateWInfo = 0x1000000;  // WINFO was given (the bit the stage's LOD bias shares)

// The bounds and the vertex format of one call, handed to every helper. DrawPrimitives2 fills it
// before the first command, and the checks below measure against pjEnd and cVertices.
struct WALK {
    D3DCTX* c;
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pd;
    const BYTE* pjBase;  // the command surface
    const BYTE* pjStart; // this call's first command
    const BYTE* pjEnd;   // the end of this call's commands
    const BYTE* pjVertices;
    // Vertices from pjVertices on; lowered when the vertex buffer holds fewer than the call
    // claims.
    ULONG cVertices;
    const VERTEXLAYOUT* pLayout;
    // The format is exactly FVF_TLVERTEX, which selects the TL drawing routines.
    BOOL bTL;
    BOOL bLayoutBad;  // the call's vertex format does not decode
};

// Null for a null surface or one without a global part; DrawPrimitives2 turns that into
// E_INVALIDARG.
const BYTE* pjAddress(const DD_SURFACE_LOCAL* p) {
    return p && p->lpGbl ? reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(p->lpGbl->fpVidMem)) : nullptr;
}

// Compares against the bytes left instead of adding cj to the pointer, so a huge cj cannot wrap.
// The first test must come first: with pj past the end the difference would be negative.
BOOL bFits(const WALK& w, const BYTE* pj, ULONG cj) { return pj <= w.pjEnd && cj <= static_cast<ULONG>(w.pjEnd - pj); }

// Copies through memcpy, because command data and vertex words need not be aligned for T.
template <typename T>
T read(const BYTE* pj) {
    T t;
    std::memcpy(&t, pj, sizeof t);
    return t;
}

// Subtracts rather than adds, so first + c cannot overflow. With 100 vertices, first 98 and c 2
// pass, while c 3 fails.
BOOL bRange(const WALK& w, ULONG first, ULONG c) { return first <= w.cVertices && c <= w.cVertices - first; }

// Checks c records of cjStep bytes before any of them is drawn. An 8-byte record holds three
// indices and a flag word that must not be read as an index; records of 4 and 2 bytes hold two and
// one. The base counts too: base 90 and index 10 fail with 100 vertices.
BOOL bIndices(const WALK& w, const BYTE* pj, ULONG c, ULONG cjStep, ULONG ulBase) {
    for (ULONG i = 0; i < c; ++i)
        for (ULONG k = 0; k < (cjStep == 8 ? 3u : cjStep / 2); ++k)
            if (ulBase + read<USHORT>(pj + i * cjStep + 2 * k) >= w.cVertices) return FALSE;
    return TRUE;
}

// Maps fill modes 1 to 3 to table columns 0 to 2. A value outside that range takes column 2, so it
// cannot index past the table.
ULONG iFill(const D3DCTX* c) { return c->ulFillMode >= 1 && c->ulFillMode <= 3 ? c->ulFillMode - 1 : 2; }

// A run through the table group; `group` names the TL group, the generic one lies three further.
VOID vRender(const WALK& w, ULONG group, PRIM p) {
    // The callers may leave pLayout null in the PRIM, since it is filled here.
    p.pLayout = w.pLayout;
    g_apfnRender[w.bTL ? group : group + 3][iFill(w.c)](w.c, p);
}

// The caller must have checked both vertices.
VOID vLine(const WALK& w, const BYTE* a, const BYTE* b) {
    if (w.bTL) vDrawLineTL(w.c, a, b);
    else vDrawLine(w.c, a, b, w.pLayout);
}

// No range check here: i must have passed bRange or bIndices.
const BYTE* pjVertex(const WALK& w, ULONG i) { return w.pjVertices + i * w.pLayout->cjStride; }

// Legacy points and lines are drawn with culling off.
struct CULLOFF {
    D3DCTX* c;
    ULONG ul;
    // The destructor puts the application's cull mode back on every way out of the scope, so the
    // change does not leak into the next command.
    explicit CULLOFF(D3DCTX* p) : c(p), ul(p->ulCullMode) { p->ulCullMode = kCullNone; }
    ~CULLOFF() { c->ulCullMode = ul; }
};

// ---- render and stage states

VOID vRenderStates(WALK& w, const BYTE* pj, ULONG c) {
    D3DCTX* ctx = w.c;
    BOOL bExecute = (w.pd->dwFlags & D3DHALDP2_EXECUTEBUFFER) != 0;
    for (ULONG i = 0; i < c; ++i) {
        ULONG s = read<ULONG>(pj + 8 * i), v = read<ULONG>(pj + 8 * i + 4);
        if (bExecute) {
            if (s > 512) continue;
            // The runtime's mirror holds the first 256 states only.
            if (s < D3D_RENDER_STATES && w.pd->lpdwRStates) w.pd->lpdwRStates[s] = v;
            // Bit n - 1 stands for state n. Number 263 gives b = 6, the bit of state 7, and the
            // test below finds it again with s - 1 = 6. The limit of 512 keeps b at or below 255,
            // inside the eight words.
            if (s > 256) {
                ULONG b = s - 257;
                if (v) ctx->aulOverride[b >> 5] |= 1u << (b & 31);
                else ctx->aulOverride[b >> 5] &= ~(1u << (b & 31));
                continue;
            }
            // State 0 has no override bit, and s - 1 would wrap for it.
            if (s >= 1 && (ctx->aulOverride[(s - 1) >> 5] >> ((s - 1) & 31) & 1)) continue;
        }
        // Bounds the index into aulRenderState. Outside an execute buffer this is the sole range
        // test.
        if (s >= 256) continue;
        // While a state block is being recorded, the value goes into the block and the context's
        // current state stays as it is.
        if (bD3DRecording(ctx)) {
            vD3DRecordRenderState(ctx, s, v);
            continue;
        }
        ctx->aulRenderState[s] = v;
        vD3DSetRenderState(ctx, s, v);
    }
}

// Each entry is a 16-bit stage, a 16-bit state and a 32-bit value. Entries for stages other than
// 0, or with a state beyond the 29-entry arrays, are skipped without an error.
VOID vStageStates(WALK& w, const BYTE* pj, ULONG c) {
    D3DCTX* ctx = w.c;
    ctx->flState |= CTXF_STAGES_IN_USE;
    for (ULONG i = 0; i < c; ++i) {
        auto stage = read<USHORT>(pj + 8 * i), state = read<USHORT>(pj + 8 * i + 2);
        ULONG v = read<ULONG>(pj + 8 * i + 4);
        if (stage != 0 || state >= 29) continue;
        // Interfaces above 3 send the newer filter codes, which are translated first so that what
        // is recorded or stored has one form.
        if (ctx->ulInterface > 3 && state >= D3DTSS_MAGFILTER && state <= D3DTSS_MIPFILTER) v = ulD3DFilterFromDx8(state, v);
        if (bD3DRecording(ctx)) vD3DRecordStageState(ctx, state, v);
        else vD3DStoreStageState(ctx, state, v, FALSE);
    }
    // Translated once after all entries, since the derived parameters combine several states.
    if (ctx->flStageChange & STAGE_CHANGED) {
        vD3DTranslateStage(ctx);
        // DIRTY_DRAW and the five texture groups, 0x400 to 0x4000.
        ctx->flDirty |= 0x7C04;
    }
}

// ---- targets and clears

HRESULT hrSetRenderTarget(WALK& w, const BYTE* pj, ULONG c) {
    if (!c) return DD_OK;
    D3DCTX* ctx = w.c;
    auto h = read<D3DHAL_DP2SETRENDERTARGET>(pj + 8 * (c - 1));
    SURFHANDLE* pT = h.hRenderTarget ? pD3DHandleRecord(ctx->pHandles, h.hRenderTarget) : nullptr;
    SURFHANDLE* pZ = h.hZBuffer ? pD3DHandleRecord(ctx->pHandles, h.hZBuffer) : nullptr;
    if (!pT || (pT->flCaps & DDSCAPS_SYSTEMMEMORY) || (pZ && (pZ->flCaps & DDSCAPS_SYSTEMMEMORY))) return E_INVALIDARG;
    ctx->flDirty |= DIRTY_TARGET | (pZ ? DIRTY_ZADDR : 0);
    ctx->dwTargetHandle = h.hRenderTarget;
    ctx->pTarget = pT;
    ctx->dwZHandle = pZ ? h.hZBuffer : 0;
    ctx->pZ = pZ;
    return DD_OK;
}

// Every bit that some channel of the format uses; vClear drops the rest of the colour.
ULONG ulOrMasks(const DDPIXELFORMAT& pf) { return pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask | pf.dwRGBAlphaBitMask; }

// Fills each rectangle with ulValue through the engine. A nonzero ulMask limits which bits are
// written; 0 means the whole pixel and sends no mask commands.
VOID vClearSurface(D3DCTX* ctx, const SURFHANDLE* p, ULONG ulValue, ULONG ulMask, const BYTE* pRects, ULONG c) {
    PDEV* ppdev = ctx->ppdev;
    ULONG bpp = p->cBits;
    // Rows are rounded up to 128 bytes: 100 pixels of 16 bits are 200 bytes and give 256. The
    // descriptor below wants this in pixels, here 128.
    ULONG pitch = ((p->cx * bpp / 8) + 127) & ~127u;
    ULONG desc = ((bpp / 16 + 1) << 24) | (bpp << 16) | (bpp ? pitch / (bpp / 8) : 0);
    ULONG off = ulD3DSurfaceOffset(p);
    for (ULONG i = 0; i < c; ++i) {
        auto r = read<D3DRECT>(pRects + i * sizeof(D3DRECT));
        // Rectangles are kept inside the surface: the engine has no clip of its own here.
        if (r.x1 < 0) r.x1 = 0;
        if (r.y1 < 0) r.y1 = 0;
        if (r.x2 > static_cast<LONG>(p->cx)) r.x2 = static_cast<LONG>(p->cx);
        if (r.y2 > static_cast<LONG>(p->cy)) r.y2 = static_cast<LONG>(p->cy);
        // Skips rectangles that are empty, inverted or wholly outside. The sizes sent below are
        // therefore at least 1.
        if (r.x2 <= r.x1 || r.y2 <= r.y1) continue;
        vFifoReserve(ppdev, ulMask ? 20 : 16);
        if (ulMask) {
            vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0xD7));
            vFifoWrite(ppdev, ulMask);
        }
        vFifoWrite(ppdev, 0x4BCC8C00);
        vFifoWrite(ppdev, off);
        vFifoWrite(ppdev, desc);
        vFifoWrite(ppdev, ulValue);
        // Position and size are packed with y in the high half: x 8, y 2 gives 0x00020008.
        vFifoWrite(ppdev, static_cast<ULONG>(r.y1) << 16 | static_cast<ULONG>(r.x1));
        vFifoWrite(ppdev, static_cast<ULONG>(r.y2 - r.y1) << 16 | static_cast<ULONG>(r.x2 - r.x1));
        if (ulMask) {
            // Register 0xD7 goes back to all ones after each rectangle, so the mask does not carry
            // over into later drawing.
            vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0xD7));
            vFifoWrite(ppdev, 0xFFFFFFFF);
        }
    }
}

// The data is a 16-byte head (flags, colour, depth and one more word) followed by c rectangles.
// Both surfaces are looked up by handle again, so a stale cached pointer is not used.
VOID vClear(WALK& w, const BYTE* pj, ULONG c) {
    D3DCTX* ctx = w.c;
    auto flags = read<ULONG>(pj), colour = read<ULONG>(pj + 4);
    auto depth = read<FLOAT>(pj + 8);
    const BYTE* pRects = pj + 16;
    if (flags & D3DCLEAR_TARGET) {
        SURFHANDLE* p = pD3DHandleRecord(ctx->pHandles, ctx->dwTargetHandle);
        if (!p) return;
        ULONG v = colour;
        // Packs 8-bit channels into 5, 6 and 5 bits by dropping their low bits: 0x00FF8040 becomes
        // 0xF800 | 0x400 | 0x8 = 0xFC08.
        if (p->cBits == 16) v = ((colour >> 8) & 0xF800) | ((colour >> 5) & 0x7E0) | ((colour >> 3) & 0x1F);
        vClearSurface(ctx, p, v & ulOrMasks(p->ddpf), 0, pRects, c);
    }
    if ((flags & D3DCLEAR_ZBUFFER) && ctx->dwZHandle) {
        SURFHANDLE* p = pD3DHandleRecord(ctx->pHandles, ctx->dwZHandle);
        if (!p) return;
        if (!(depth >= 0.0f)) depth = 0.0f;  // NaN too
        if (depth > 1.0f) depth = 1.0f;
        if (p->cBits == 16) {
            // Scales by the format's own depth mask: with 0xFFFF a depth of 0.5 gives 32767.5,
            // truncated to 0x7FFF.
            FLOAT f = static_cast<FLOAT>(p->ddpf.dwZBitMask) * depth;
            ULONG v = f >= 65535.0f ? 0xFFFF : static_cast<ULONG>(f);
            vClearSurface(ctx, p, v, 0, pRects, c);
        } else {
            // 24 bits of depth below whatever the top byte holds.
            vClearSurface(ctx, p, static_cast<ULONG>(depth * 16777215.0f), 0x00FFFFFF, pRects, c);
        }
    }
}

// ---- streams of the newer interface

BOOL bStreamUsable(const D3DCTX* c) {
    const VERTEXLAYOUT* l = reinterpret_cast<const VERTEXLAYOUT*>(c->ajShaderLayout);
    return c->pjStreamBase && c->ulStreamStride && c->ulStreamStride >= l->cjStride && l->cjStride;
}

// Draws `count` primitives of `type` from stream 0 at byte `off`; indexed when `pus` is given
// (16-bit indices relative to `off`).
HRESULT hrStreamDraw(WALK& w, ULONG type, ULONG off, ULONG count, const USHORT* pus, ULONG cIndices, ULONG flEdges,
                     BOOL bEdgeWord) {
    D3DCTX* ctx = w.c;
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return kUnparsed;
    // A draw without a usable stream or with no primitives is skipped and counts as done, so the
    // walk goes on.
    if (!bStreamUsable(ctx) || !count) return DD_OK;
    const VERTEXLAYOUT* l = pShaderLayout(ctx);
    // Vertices needed by count primitives: 10 triangles take 30 as a list and 12 as a strip or
    // fan.
    ULONG n = type == D3DPT_POINTLIST ? count : type == D3DPT_LINELIST ? 2 * count : type == D3DPT_LINESTRIP ? count + 1
            : type == D3DPT_TRIANGLELIST ? 3 * count : count + 2;
    // The products above can wrap for a huge count, so this test has to come before n is used.
    if (count > 0x10000) return kUnparsed;
    ULONG stride = ctx->ulStreamStride;
    if (off > ctx->cjStream) return kUnparsed;
    // Whole vertices from off to the end of the stream: 1000 bytes, off 100 and stride 32 leave
    // 900 / 32 = 28, so the highest index allowed is 27.
    ULONG cAvail = (ctx->cjStream - off) / stride;
    if (pus) {
        if (n > cIndices) return kUnparsed;
        for (ULONG i = 0; i < n; ++i)
            if (pus[i] >= cAvail) return kUnparsed;
    } else if (n > cAvail) {
        return kUnparsed;
    }
    const BYTE* pjV = ctx->pjStreamBase + off;
    // A copy takes the stream's stride in place of the decoded one. The context's own layout keeps
    // its stride, which bStreamUsable needs for the next draw.
    VERTEXLAYOUT layout = *l;
    layout.cjStride = stride;
    auto at = [&](ULONG k) { return pjV + (pus ? pus[k] : k) * stride; };
    if (type == D3DPT_POINTLIST) {
        for (ULONG i = 0; i < n; ++i) vDrawPoint(ctx, at(i), &layout, at(i));
    } else if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) {
        ULONG step = type == D3DPT_LINELIST ? 2 : 1;
        // The test on i + 1 keeps the second end of the line inside the n vertices already
        // checked.
        for (ULONG i = 0; i + 1 < n; i += step) vDrawLine(ctx, at(i), at(i + 1), &layout);
    } else {
        PRIM p{type, n, pjV, pus, &layout, flEdges, bEdgeWord, FALSE};
        g_apfnRender[pus ? RT_INDEXED_STRIP : RT_LIST][iFill(ctx)](ctx, p);
    }
    return DD_OK;
}

// Indexed stream draws: the indices (16 or 32 bits) taken into 16-bit ones relative to the base.
HRESULT hrStreamIndexed(WALK& w, ULONG type, LONG lBaseOff, ULONG ulIndexOff, ULONG count) {
    D3DCTX* ctx = w.c;
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return kUnparsed;
    if (!bStreamUsable(ctx) || !count || !ctx->pjIndexBase) return DD_OK;
    ULONG cjIndex = ctx->ulIndexStride == 4 ? 4 : 2;
    if (lBaseOff < 0 || ulIndexOff > ctx->cjIndices) return kUnparsed;
    // Only whole indices between the offset and the end of the index buffer count.
    ULONG cIndices = (ctx->cjIndices - ulIndexOff) / cjIndex;
    ULONG n = type == D3DPT_POINTLIST ? count : type == D3DPT_LINELIST ? 2 * count : type == D3DPT_LINESTRIP ? count + 1
            : type == D3DPT_TRIANGLELIST ? 3 * count : count + 2;
    // Also keeps the allocation below small, as n is at most 3 * 0x10000.
    if (count > 0x10000 || n > cIndices) return kUnparsed;
    auto* pus = static_cast<USHORT*>(EngAllocMem(0, n * sizeof(USHORT), ALLOC_TAG));
    if (!pus) return E_OUTOFMEMORY;
    const BYTE* pjI = ctx->pjIndexBase + ulIndexOff;
    HRESULT hr = DD_OK;
    for (ULONG i = 0; i < n && hr == DD_OK; ++i) {
        ULONG v = cjIndex == 4 ? read<ULONG>(pjI + 4 * i) : read<USHORT>(pjI + 2 * i);
        // An index that does not fit 16 bits refuses the whole draw; cut short, it would name
        // another vertex. The loop ends there, and the array is still freed below.
        if (v > 0xFFFF) hr = kUnparsed;
        pus[i] = static_cast<USHORT>(v);
    }
    if (hr == DD_OK) hr = hrStreamDraw(w, type, static_cast<ULONG>(lBaseOff), count, pus, n, EDGES_ALL, FALSE);
    EngFreeMem(pus);
    return hr;
}

// ---- the legacy primitives

HRESULT hrLegacy(WALK& w, ULONG op, const BYTE* pj, ULONG c, ULONG* pcj) {
    D3DCTX* ctx = w.c;
    if (w.bLayoutBad) return kUnparsed;
    // Records the length and tests it in one step, so a command that passes has also set *pcj.
    auto need = [&](ULONG cj) { *pcj = cj; return bFits(w, pj, cj); };
    switch (op) {
    case D3DDP2OP_POINTS: {
        if (!need(4 * c)) return kUnparsed;
        // Each record is a 16-bit count followed by a 16-bit first vertex. All are checked in a
        // pass of their own before drawing starts.
        for (ULONG i = 0; i < c; ++i)
            if (!bRange(w, read<USHORT>(pj + 4 * i + 2), read<USHORT>(pj + 4 * i))) return kUnparsed;
        CULLOFF off(ctx);
        for (ULONG i = 0; i < c; ++i) {
            ULONG n = read<USHORT>(pj + 4 * i), s = read<USHORT>(pj + 4 * i + 2);
            for (ULONG k = s; k < s + n; ++k) {
                if (w.bTL) vDrawPointTL(ctx, pjVertex(w, k), pjVertex(w, k));
                else vDrawPoint(ctx, pjVertex(w, k), w.pLayout, pjVertex(w, k));
            }
        }
        return DD_OK;
    }
    case D3DDP2OP_INDEXEDLINELIST: {
        if (!need(4 * c) || !bIndices(w, pj, c, 4, 0)) return kUnparsed;
        CULLOFF off(ctx);
        for (ULONG i = 0; i < c; ++i) vLine(w, pjVertex(w, read<USHORT>(pj + 4 * i)), pjVertex(w, read<USHORT>(pj + 4 * i + 2)));
        return DD_OK;
    }
    case D3DDP2OP_INDEXEDTRIANGLELIST: {
        if (!need(8 * c) || !bIndices(w, pj, c, 8, 0)) return kUnparsed;
        vRender(w, RT_TL_INDEXED_LIST, {PRIM_LIST, 3 * c, w.pjVertices, reinterpret_cast<const USHORT*>(pj), nullptr, 0, FALSE, TRUE});
        return DD_OK;
    }
    case D3DDP2OP_LINELIST:
    case D3DDP2OP_LINESTRIP: {
        if (!need(2)) return kUnparsed;
        // The data is just the first vertex. Five lines take 10 vertices as a list and 6 as a
        // strip.
        ULONG s = read<USHORT>(pj), n = op == D3DDP2OP_LINELIST ? 2 * c : c + 1;
        if (!bRange(w, s, n)) return kUnparsed;
        CULLOFF off(ctx);
        for (ULONG k = 0; k + 1 < n; k += op == D3DDP2OP_LINELIST ? 2 : 1) vLine(w, pjVertex(w, s + k), pjVertex(w, s + k + 1));
        return DD_OK;
    }
    case D3DDP2OP_INDEXEDLINESTRIP:
    case D3DDP2OP_INDEXEDLINELIST2: {
        BOOL bStrip = op == D3DDP2OP_INDEXEDLINESTRIP;
        // The data is a base vertex and then n indices relative to it, 2 + 2 * n bytes: a strip of
        // 3 lines has 4 indices and takes 10 bytes.
        ULONG n = bStrip ? c + 1 : 2 * c;
        if (!need(2 + 2 * n)) return kUnparsed;
        ULONG base = read<USHORT>(pj);
        if (!bIndices(w, pj + 2, n, 2, base)) return kUnparsed;
        CULLOFF off(ctx);
        for (ULONG k = 0; k + 1 < n; k += bStrip ? 1 : 2)
            vLine(w, pjVertex(w, base + read<USHORT>(pj + 2 + 2 * k)), pjVertex(w, base + read<USHORT>(pj + 4 + 2 * k)));
        return DD_OK;
    }
    case D3DDP2OP_TRIANGLELIST:
    case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: {
        if (!need(2)) return kUnparsed;
        // Vertices are consecutive from s, so one range check covers the whole run.
        ULONG s = read<USHORT>(pj), n = op == D3DDP2OP_TRIANGLELIST ? 3 * c : c + 2;
        if (!bRange(w, s, n)) return kUnparsed;
        ULONG type = op == D3DDP2OP_TRIANGLELIST ? PRIM_LIST : op == D3DDP2OP_TRIANGLESTRIP ? PRIM_STRIP : PRIM_FAN;
        vRender(w, RT_TL_LIST, {type, n, pjVertex(w, s), nullptr, nullptr, EDGES_ALL, FALSE, FALSE});
        return DD_OK;
    }
    case D3DDP2OP_INDEXEDTRIANGLESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_INDEXEDTRIANGLE2: {
        BOOL bList = op == D3DDP2OP_INDEXEDTRIANGLE2;
        ULONG n = bList ? 3 * c : c + 2;
        if (!need(2 + 2 * n)) return kUnparsed;
        ULONG base = read<USHORT>(pj);
        if (!bIndices(w, pj + 2, n, 2, base)) return kUnparsed;
        ULONG type = bList ? PRIM_LIST : op == D3DDP2OP_INDEXEDTRIANGLESTRIP ? PRIM_STRIP : PRIM_FAN;
        // The vertex pointer already includes the base, so the indices go on unchanged. The layout
        // is set here because the list case below calls the table without vRender.
        PRIM p{type, n, pjVertex(w, base), reinterpret_cast<const USHORT*>(pj + 2), w.pLayout, EDGES_ALL, FALSE, FALSE};
        if (!bList) {
            vRender(w, RT_TL_INDEXED_STRIP, p);
            return DD_OK;
        }
        // TL lists join into strips unless every triangle takes its own first vertex's colour.
        g_apfnRender[w.bTL && ctx->ulShadeMode != kShadeFlat ? RT_TL_INDEXED_STRIP : RT_INDEXED_STRIP][iFill(ctx)](ctx, p);
        return DD_OK;
    }
    case D3DDP2OP_TRIANGLEFAN_IMM:
    case D3DDP2OP_LINELIST_IMM: {
        // The vertices follow inline from the next four-byte boundary of the commands; a line list
        // takes two a line, as the runtime writes it.
        BOOL bFan = op == D3DDP2OP_TRIANGLEFAN_IMM;
        // A fan starts with a word of edge flags; a line list has no head.
        ULONG cjHead = bFan ? 4 : 0;
        if (!bFits(w, pj, cjHead)) return kUnparsed;
        ULONG at = static_cast<ULONG>(pj + cjHead - w.pjStart);
        // Rounds up from the call's first command, not from the address: data ending its head at
        // offset 10 has its vertices at 12. The skipped bytes are counted in *pcj, or the next
        // command would be read from the wrong place.
        const BYTE* pjV = w.pjStart + ((at + 3) & ~3u);
        // Cannot overflow: c is a 16-bit count, and a decoded vertex is at most 156 bytes.
        ULONG n = bFan ? c + 2 : 2 * c, cjV = n * w.pLayout->cjStride;
        if (!bFits(w, pjV, cjV)) return kUnparsed;
        *pcj = static_cast<ULONG>(pjV - pj) + cjV;
        if (bFan) {
            vRender(w, RT_TL_LIST, {PRIM_FAN, n, pjV, nullptr, nullptr, read<ULONG>(pj), TRUE, FALSE});
        } else {
            CULLOFF off(ctx);
            for (ULONG k = 0; k + 1 < n; k += 2) vLine(w, pjV + k * w.pLayout->cjStride, pjV + (k + 1) * w.pLayout->cjStride);
        }
        return DD_OK;
    }
    default: return kUnparsed;
    }
}

BOOL bStreamDraw(ULONG op) {
    return op == D3DDP2OP_DRAWPRIMITIVE || op == D3DDP2OP_DRAWINDEXEDPRIMITIVE || op == D3DDP2OP_CLIPPEDTRIANGLEFAN ||
           op == D3DDP2OP_DRAWPRIMITIVE2 || op == D3DDP2OP_DRAWINDEXEDPRIMITIVE2;
}

// The numeric ranges match the cases of hrLegacy. Number 25, the texture stage states, lies in the
// gap and is handled as a fixed record.
BOOL bLegacyPrimitive(ULONG op) {
    return (op >= 1 && op <= 3) || (op >= 15 && op <= 24) || op == 26 || op == 27;
}

// Bytes of a command's data whose length the data itself gives; 0 with *pbBad when it does not fit.
ULONG cjVariable(const WALK& w, ULONG op, const BYTE* pj, ULONG c, BOOL* pbBad) {
    ULONG cj = 0;
    for (ULONG i = 0; i < c; ++i) {
        ULONG head = op == D3DDP2OP_CREATEVERTEXSHADER ? 12 : 8;
        if (!bFits(w, pj + cj, head)) break;
        ULONG body;
        const BYTE* h = pj + cj;
        switch (op) {
        case D3DDP2OP_CREATEVERTEXSHADER: {
            ULONG a = read<ULONG>(h + 4), b = read<ULONG>(h + 8);
            // Limits both parts so that their sum cannot wrap to a small number. ~0 marks a size
            // to be refused.
            body = a > 0x10000000 || b > 0x10000000 ? ~0u : a + b;
            break;
        }
        case D3DDP2OP_CREATEPIXELSHADER: body = read<ULONG>(h + 4); break;
        // The entry count is the 16-bit word at offset 6, with 4 bytes an entry.
        case D3DDP2OP_UPDATEPALETTE: body = 4u * read<USHORT>(h + 6); break;
        case D3DDP2OP_SETVERTEXSHADERCONST:
        case D3DDP2OP_SETPIXELSHADERCONST: {
            ULONG n = read<ULONG>(h + 4);
            // Each constant is four floats, 16 bytes. The limit keeps the product from wrapping.
            body = n > 0x1000000 ? ~0u : 16 * n;
            break;
        }
        default: {  // the patches
            ULONG fl = read<ULONG>(h + 4);
            BOOL bRect = op == D3DDP2OP_DRAWRECTPATCH;
            // Flag bits 1 and 2 say which optional parts follow. A rectangle patch with both has
            // 16 + 28 = 44 bytes, a triangle patch 12 + 16 = 28.
            body = ((fl & 1) ? (bRect ? 16 : 12) : 0) + ((fl & 2) ? (bRect ? 28 : 16) : 0);
            break;
        }
        }
        if (body == ~0u || !bFits(w, h + head, body)) break;
        cj += head + body;
        if (i + 1 == c) return cj;
    }
    *pbBad = c != 0;
    return 0;
}

// Fixed record sizes of the commands this walker knows (0: variable or unknown).
ULONG cjRecord(ULONG op) {
    switch (op) {
    case D3DDP2OP_RENDERSTATE:
    case D3DDP2OP_TEXTURESTAGESTATE:
    case D3DDP2OP_WINFO:
    case D3DDP2OP_SETRENDERTARGET:
    case D3DDP2OP_SETSTREAMSOURCEUM:
    case D3DDP2OP_SETINDICES: return 8;
    case D3DDP2OP_VIEWPORTINFO:
    case D3DDP2OP_CLEAR: return 16;
    case D3DDP2OP_SETPALETTE:
    case D3DDP2OP_STATESET:
    case D3DDP2OP_SETSTREAMSOURCE:
    case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN:
    case D3DDP2OP_DRAWPRIMITIVE2: return 12;
    case D3DDP2OP_TEXBLT: return sizeof(D3DHAL_DP2TEXBLT);
    case D3DDP2OP_DELETEVERTEXSHADER:
    case D3DDP2OP_SETVERTEXSHADER:
    case D3DDP2OP_DELETEPIXELSHADER:
    case D3DDP2OP_SETPIXELSHADER: return 4;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
    case D3DDP2OP_BUFFERBLT: return 24;
    default: return 0;
    }
}

BOOL bVariable(ULONG op) {
    return op == D3DDP2OP_UPDATEPALETTE || op == D3DDP2OP_CREATEVERTEXSHADER || op == D3DDP2OP_SETVERTEXSHADERCONST ||
           op == D3DDP2OP_CREATEPIXELSHADER || op == D3DDP2OP_SETPIXELSHADERCONST || op == D3DDP2OP_DRAWRECTPATCH ||
           op == D3DDP2OP_DRAWTRIPATCH;
}

// One command of known length; DD_OK or the error that ends the walk.
HRESULT hrCommand(WALK& w, ULONG op, const BYTE* pj, ULONG c) {
    D3DCTX* ctx = w.c;
    switch (op) {
    case D3DDP2OP_RENDERSTATE: vRenderStates(w, pj, c); break;
    case D3DDP2OP_TEXTURESTAGESTATE: vStageStates(w, pj, c); break;
    case D3DDP2OP_VIEWPORTINFO:
        // Each viewport replaces the one before, so only the last is copied.
        if (c) std::memcpy(ctx->aulViewport, pj + 16 * (c - 1), 16);
        ctx->flDirty |= DIRTY_TARGET;
        vD3DValidateState(ctx);
        break;
    case D3DDP2OP_WINFO:
        if (!c) break;
        ctx->fWNear = read<FLOAT>(pj);
        ctx->fWFar = read<FLOAT>(pj + 4);
        // After the new W range is stored, since the table is rebuilt from the context.
        if ((ctx->flState & CTXF_FOG) && ctx->ulFogTableMode) vD3DLoadFogTable(ctx);
        ctx->flState |= kStateWInfo;
        break;
    case D3DDP2OP_STATESET:
        for (ULONG i = 0; i < c; ++i) vD3DStateSet(ctx, read<ULONG>(pj + 12 * i), read<ULONG>(pj + 12 * i + 4));
        break;
    case D3DDP2OP_SETRENDERTARGET: return hrSetRenderTarget(w, pj, c);
    case D3DDP2OP_CLEAR: vClear(w, pj, c); break;
    case D3DDP2OP_SETVERTEXSHADER:
        for (ULONG i = 0; i < c; ++i) {
            ULONG h = read<ULONG>(pj + 4 * i);
            if (bD3DRecording(ctx)) {
                vD3DRecordVertexShader(ctx, h);
                // The recorded handle is still decoded, so a format that cannot be drawn ends the
                // walk here and not when the block is applied.
                VERTEXLAYOUT l;
                if (!bD3DDecodeFvf(h, &l)) return kUnparsed;
            } else if (!bD3DSetVertexShader(ctx, h)) {
                return kUnparsed;
            }
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCE:
        for (ULONG i = 0; i < c; ++i) {
            ULONG s = read<ULONG>(pj + 12 * i), h = read<ULONG>(pj + 12 * i + 4), st = read<ULONG>(pj + 12 * i + 8);
            if (bD3DRecording(ctx)) vD3DRecordStream(ctx, s, h, st);
            else vD3DBindStream(ctx, s, h, st);
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCEUM:
        for (ULONG i = 0; i < c; ++i) {
            // Only stream 0 exists here; entries for others are ignored.
            if (read<ULONG>(pj + 8 * i) != 0) continue;
            ULONG st = read<ULONG>(pj + 8 * i + 4);
            ctx->ulStreamHandle = 0;
            // Binds the call's own vertices as the stream. No handle belongs to them, hence the 0
            // above.
            ctx->pjStreamBase = const_cast<BYTE*>(w.pjVertices);
            ctx->ulStreamStride = st;
            // A product that would overflow gives an empty stream, so draws from it are refused.
            // 100 vertices with stride 32 give 3200 bytes.
            ctx->cjStream = st && w.cVertices <= 0xFFFFFFFF / st ? st * w.cVertices : 0;
            ctx->cStreamVertices = st ? w.cVertices : 0;
        }
        break;
    case D3DDP2OP_SETINDICES:
        for (ULONG i = 0; i < c; ++i) {
            ULONG h = read<ULONG>(pj + 8 * i), st = read<ULONG>(pj + 8 * i + 4);
            if (bD3DRecording(ctx)) vD3DRecordIndices(ctx, h, st);
            else vD3DBindIndices(ctx, h, st);
        }
        break;
    case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_DRAWPRIMITIVE2:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN:
        for (ULONG i = 0; i < c; ++i) {
            const BYTE* r = pj + 12 * i;
            HRESULT hr;
            if (op == D3DDP2OP_CLIPPEDTRIANGLEFAN) {
                hr = hrStreamDraw(w, D3DPT_TRIANGLEFAN, read<ULONG>(r), read<ULONG>(r + 8), nullptr, 0, read<ULONG>(r + 4), TRUE);
            } else {
                ULONG start = read<ULONG>(r + 4);
                // The first form counts in vertices, the second already in bytes. Start 10 with
                // stride 32 becomes 320; a product too large for 32 bits becomes ~0, which the
                // range tests of hrStreamDraw refuse.
                if (op == D3DDP2OP_DRAWPRIMITIVE) start = start > 0xFFFFFFFF / (ctx->ulStreamStride ? ctx->ulStreamStride : 1) ? ~0u : start * ctx->ulStreamStride;
                hr = hrStreamDraw(w, read<ULONG>(r), start, read<ULONG>(r + 8), nullptr, 0, 0, FALSE);
            }
            if (hr != DD_OK) return hr;
        }
        break;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
        for (ULONG i = 0; i < c; ++i) {
            auto d = read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(pj + 24 * i);
            LONG lBase = d.BaseVertexIndex;
            ULONG ulIndex = d.StartIndex;
            // As with the plain draws, this form counts in vertices and indices and the second in
            // bytes: base 10 with stride 32 becomes 320, and start 6 with 16-bit indices becomes
            // 12.
            if (op == D3DDP2OP_DRAWINDEXEDPRIMITIVE) {
                LONGLONG b = static_cast<LONGLONG>(lBase) * ctx->ulStreamStride;
                ULONGLONG s = static_cast<ULONGLONG>(ulIndex) * (ctx->ulIndexStride == 4 ? 4 : 2);
                // Computed in 64 bits. A negative or too large base becomes -1, which
                // hrStreamIndexed refuses.
                lBase = b < 0 || b > 0x7FFFFFFF ? -1 : static_cast<LONG>(b);
                ulIndex = s > 0xFFFFFFFF ? ~0u : static_cast<ULONG>(s);
            }
            HRESULT hr = hrStreamIndexed(w, d.primType, lBase, ulIndex, d.PrimitiveCount);
            if (hr != DD_OK) return hr;
        }
        break;
    case D3DDP2OP_TEXBLT:
        // A bad handle ends only its own entry.
        for (ULONG i = 0; i < c; ++i) {
            auto t = read<D3DHAL_DP2TEXBLT>(pj + sizeof(D3DHAL_DP2TEXBLT) * i);
            // The result is dropped on purpose of the loop: later entries are still copied.
            hrTexBlt(ctx, &t);
        }
        break;
    default: break;  // skipped: shaders, constants, palettes, patches, buffer copies
    }
    return DD_OK;
}

// Looks the render target (and Z) up again; FALSE when the target no longer resolves.
BOOL bRefreshTarget(D3DCTX* ctx) {
    SURFHANDLE* pT = pD3DHandleRecord(ctx->pHandles, ctx->dwTargetHandle);
    if (!pT) return FALSE;
    BOOL bChanged = FALSE;
    if (pT != ctx->pTarget) {
        ctx->pTarget = pT;
        if (!(ctx->flState & CTXF_STAGES_IN_USE)) ctx->pTexture = nullptr;
        ctx->bTargetChanged = TRUE;
        bChanged = TRUE;
    }
    // A Z handle that no longer resolves is no failure: the context goes on without Z and keeps
    // the handle, so a later call can find it again.
    SURFHANDLE* pZ = ctx->dwZHandle ? pD3DHandleRecord(ctx->pHandles, ctx->dwZHandle) : nullptr;
    if (pZ != ctx->pZ) {
        ctx->pZ = pZ;
        bChanged = TRUE;
    }
    if (bChanged) vD3DValidateState(ctx);
    return TRUE;
}

// With two alternate buffers the vertex buffer is handed its next one, so the application fills that
// while the engine still reads the last.
VOID vSwapVertexBuffer(PDEV* ppdev, LPD3DNTHAL_DRAWPRIMITIVES2DATA pd) {
    DD_SURFACE_GLOBAL* pGbl = pd->lpDDVertex ? pd->lpDDVertex->lpGbl : nullptr;
    auto* p = pGbl ? reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1) : nullptr;
    if (!p || !(ppdev->flOptions & OPT_ALT_VERTEX_BUFFERS) || !p->aulAltVertexBuffer[0] || !p->aulAltVertexBuffer[1]) return;
    // Alternates between entries 0 and 1.
    p->iAltVertexBuffer = (p->iAltVertexBuffer + 1) & 1;
    pGbl->fpVidMem = p->aulAltVertexBuffer[p->iAltVertexBuffer];
    pd->dwFlags |= D3DHALDP2_VIDMEMVERTEXBUF;
}

}  // namespace

// Turns a vertex format word into byte offsets and a stride. An offset of 0 means the component is
// absent, as the position occupies the start. Both failures leave cjStride at 0, which other code
// tests. Example: XYZRHW with diffuse, specular and one 2-float texture set puts them at 16, 20
// and 24, with stride 32.
BOOL bD3DDecodeFvf(ULONG f, VERTEXLAYOUT* l) {
    std::memset(l, 0, sizeof *l);
    if ((f & 0xE011) || !(f & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return FALSE;
    ULONG off = 12;
    if (f & D3DFVF_XYZRHW) {
        l->offRhw = 12;
        off = 16;
    }
    if (f & D3DFVF_PSIZE) l->offPointSize = off, off += 4;
    if (f & D3DFVF_DIFFUSE) l->offDiffuse = off, off += 4;
    if (f & D3DFVF_SPECULAR) l->offSpecular = off, off += 4;
    l->offFirstTex = off;
    ULONG cSets = (f >> 8) & 0xF;
    if (cSets > 8) return FALSE;
    // Floats in a texture set, indexed by its two-bit code from bit 16 up: code 0 is two floats
    // and code 3 is one.
    static const ULONG kFloats[4] = {2, 3, 4, 1};
    for (ULONG i = 0; i < cSets; ++i) {
        l->aoffTex[i] = off;
        off += f < 0x10000 ? 8 : 4 * kFloats[(f >> (16 + 2 * i)) & 3];
    }
    l->cjStride = off;
    return TRUE;
}

// A handle without a record leaves a null base, and a stride of 0 an empty stream. Neither is an
// error here; bStreamUsable then makes the draws do nothing.
VOID vD3DBindStream(D3DCTX* c, ULONG ulStream, ULONG ulHandle, ULONG ulStride) {
    if (ulStream != 0) return;
    SURFHANDLE* p = pD3DHandleRecord(c->pHandles, ulHandle);
    c->ulStreamHandle = ulHandle;
    c->pjStreamBase = p ? reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(p->ulBufferAddress)) : nullptr;
    c->ulStreamStride = ulStride;
    c->cjStream = p && ulStride ? p->cjBuffer : 0;
    c->cStreamVertices = ulStride ? c->cjStream / ulStride : 0;
}

// The stride is stored as given; the draws take 4 as 32-bit indices and anything else as 16-bit.
VOID vD3DBindIndices(D3DCTX* c, ULONG ulHandle, ULONG ulStride) {
    SURFHANDLE* p = pD3DHandleRecord(c->pHandles, ulHandle);
    c->ulIndexHandle = ulHandle;
    c->pjIndexBase = p ? reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(p->ulBufferAddress)) : nullptr;
    c->cjIndices = p ? p->cjBuffer : 0;
    c->ulIndexStride = ulStride;
}

BOOL bD3DSetVertexShader(D3DCTX* c, ULONG ulHandle) {
    VERTEXLAYOUT l;
    // Decoded into a local first, so a refused handle leaves the current layout and format
    // untouched.
    if (!bD3DDecodeFvf(ulHandle, &l)) return FALSE;
    if (ulHandle && !(ulHandle & 1)) c->ulVertexShader = ulHandle;
    std::memcpy(c->ajShaderLayout, &l, sizeof l);
    c->ulFvf = ulHandle;
    return TRUE;
}

// Keeps the value as received and the working copy that vD3DTranslateStage reads. The caller must
// have checked that s is below 29.
VOID vD3DStoreStageState(D3DCTX* c, ULONG s, ULONG v, BOOL bFromBlock) {
    c->aulStageReceived[s] = v;
    if (!bFromBlock && s == D3DTSS_ADDRESS) c->aulStageReceived[D3DTSS_ADDRESSU] = c->aulStageReceived[D3DTSS_ADDRESSV] = v;
    if (s >= D3DTSS_COLOROP && s <= D3DTSS_ALPHAARG2) c->flState |= CTXF_BLEND_NEWER;
    else if (s >= D3DTSS_ADDRESS && s <= D3DTSS_ADDRESSV) c->flState |= CTXF_ADDRESS_NEWER;
    else if (s >= D3DTSS_MAGFILTER && s <= D3DTSS_MIPFILTER) c->flState |= CTXF_FILTER_NEWER;
    else if (s == D3DTSS_MIPMAPLODBIAS) c->flState |= CTXF_LODBIAS_NEWER;
    // A block's values are taken whether or not they differ; the stream's only when they do.
    if (bFromBlock || c->aulStage[s] != v || s == D3DTSS_TEXTUREMAP) {
        c->aulStage[s] = v;
        if (!bFromBlock && s == D3DTSS_ADDRESS) c->aulStage[D3DTSS_ADDRESSU] = c->aulStage[D3DTSS_ADDRESSV] = v;
        // Tells vStageStates that the derived parameters have to be computed again.
        c->flStageChange |= STAGE_CHANGED;
    }
}

DWORD APIENTRY DrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pd) {
    auto* ctx = reinterpret_cast<D3DCTX*>(pd->dwhContext);
    PDEV* ppdev = ctx->ppdev;
    ctx->ulStage = 0;
    if (pGlShared(ppdev)->bD3DSuspended) return DDHAL_DRIVER_HANDLED;
    const BYTE* pjBase = pjAddress(pd->lpDDCommands);
    BOOL bUser = (pd->dwFlags & D3DHALDP2_USERMEMVERTICES) != 0;
    const BYTE* pjV = bUser ? static_cast<const BYTE*>(pd->lpVertices) : pjAddress(pd->lpDDVertex);
    if (!pjBase || !pjV) {
        pd->ddrval = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // The commands end where the call says, but never past the command surface.
    ULONG cjCommands = pd->lpDDCommands->lpGbl->dwLinearSize;
    // Both ends are clamped without adding first, so nothing wraps. In a 4096-byte surface, offset
    // 4000 and length 200 leave 96 bytes, and the end becomes 4096.
    ULONG ulStart = pd->dwCommandOffset < cjCommands ? pd->dwCommandOffset : cjCommands;
    ULONG ulEnd = pd->dwCommandLength < cjCommands - ulStart ? ulStart + pd->dwCommandLength : cjCommands;
    WALK w{ctx, pd, pjBase, pjBase + ulStart, pjBase + ulEnd, pjV + pd->dwVertexOffset, pd->dwVertexLength, nullptr, FALSE, FALSE};
    const BYTE* pj = w.pjStart;
    pd->ddrval = DD_OK;
    // The old target may be gone when the call begins by setting a new one, so the lookup is
    // skipped then. Otherwise a target that does not resolve ends the call before any command
    // runs.
    if (!(bFits(w, pj, sizeof(D3DHAL_DP2COMMAND)) && pj[0] == D3DDP2OP_SETRENDERTARGET) && !bRefreshTarget(ctx)) {
        pd->ddrval = DDERR_SURFACELOST;
        pd->dwErrorOffset = pd->dwCommandOffset;
        return DDHAL_DRIVER_HANDLED;
    }
    VERTEXLAYOUT layout;
    // Interfaces 1 to 3 send the vertex format with every call; the others use the layout kept in
    // the context by the last vertex shader command.
    if (ctx->ulInterface >= 1 && ctx->ulInterface <= 3) {
        w.bLayoutBad = !bD3DDecodeFvf(pd->dwVertexType, &layout);
        ctx->ulFvf = pd->dwVertexType;
        ctx->pjVertexBase = const_cast<BYTE*>(w.pjVertices);
        w.pLayout = &layout;
    } else {
        w.pLayout = pShaderLayout(ctx);
        w.bLayoutBad = !w.pLayout->cjStride;
    }
    // Read after the branch above, which may just have replaced ulFvf.
    w.bTL = ctx->ulFvf == FVF_TLVERTEX;
    if (w.bTL) w.pLayout = &g_TLLayout;
    // Nor do the vertices reach past a vertex buffer.
    if (!bUser && w.pLayout->cjStride) {
        ULONG cj = pd->lpDDVertex->lpGbl->dwLinearSize, off = pd->dwVertexOffset;
        // Whole vertices behind the offset: a 1000-byte buffer with offset 64 and stride 32 holds
        // 29. An offset past the end gives 0, so every nonempty range is refused.
        ULONG c = off < cj ? (cj - off) / w.pLayout->cjStride : 0;
        if (c < w.cVertices) w.cVertices = c;
    }
    if (w.bLayoutBad && ctx->ulInterface >= 1 && ctx->ulInterface <= 3 && bFits(w, pj, 1)) {
        pd->ddrval = kUnparsed;
        pd->dwErrorOffset = pd->dwCommandOffset;
        return DDHAL_DRIVER_HANDLED;
    }
    while (bFits(w, pj, 1) && pj < w.pjEnd) {
        // Measured from the start of the command surface, like dwCommandOffset, and not from this
        // call's first command.
        ULONG ulOffset = static_cast<ULONG>(pj - pjBase);
        HRESULT hr = DD_OK;
        if (!bFits(w, pj, sizeof(D3DHAL_DP2COMMAND))) {
            hr = kUnparsed;
        } else {
            // The header is an operation byte, a byte not read here and a 16-bit count.
            ULONG op = pj[0], c = read<USHORT>(pj + 2);
            const BYTE* pjData = pj + sizeof(D3DHAL_DP2COMMAND);
            ULONG cj = 0;
            BOOL bBad = FALSE;
            if (bLegacyPrimitive(op)) {
                // Done for each draw, since state commands before it in the same buffer may have
                // made registers dirty.
                vD3DValidateState(ctx);
                hr = hrLegacy(w, op, pjData, c, &cj);
            } else if (ULONG r = cjRecord(op)) {
                cj = op == D3DDP2OP_CLEAR ? 16 + r * c : r * c;  // a clear's head, then its rectangles
                if (!bFits(w, pjData, cj)) hr = kUnparsed;
                else {
                    if (bStreamDraw(op)) vD3DValidateState(ctx);
                    hr = hrCommand(w, op, pjData, c);
                }
            } else if (bVariable(op)) {
                // These commands have no effect here; their length is needed to reach the next
                // one.
                cj = cjVariable(w, op, pjData, c, &bBad);
                if (bBad) hr = kUnparsed;
            } else {
                auto pfn = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(ppdev->pfnParseUnknownCommand);
                LPVOID pNext = nullptr;
                hr = pfn ? pfn(const_cast<BYTE*>(pj), &pNext) : kUnparsed;
                auto* pjNext = static_cast<const BYTE*>(pNext);
                // The callback's pointer must lie behind this header and within the call. The
                // lower bound also guarantees progress, so the loop cannot stay on one command.
                if (hr == DD_OK && (pjNext < pjData || pjNext > w.pjEnd)) hr = kUnparsed;
                if (hr == DD_OK) cj = static_cast<ULONG>(pjNext - pjData);
            }
            if (hr == DD_OK) pj = pjData + cj;
        }
        if (hr != DD_OK) {
            pd->ddrval = hr;
            pd->dwErrorOffset = ulOffset;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    // Reached only when every command succeeded, because errors return above.
    if ((pd->dwFlags & D3DHALDP2_SWAPVERTEXBUFFER) && !bUser) vSwapVertexBuffer(ppdev, pd);
    return DDHAL_DRIVER_HANDLED;
}
