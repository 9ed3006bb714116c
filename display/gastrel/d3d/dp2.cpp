// DrawPrimitives2: the two walkers over the runtime's command buffer, each command checked against
// the buffer and the vertex count before its handler runs.
#include <cstring>

#include "dx/d3ddp2.h"
#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

// Carries one pass over a command buffer: walk fills it from the call's data, step reads it and
// hands back the address of the next command, and the draw cases turn it into a D3DPRIMSRC. The
// pointers stay fixed for the whole pass, while cVertices is recomputed when the vertex format
// changes and bFull is passed by address to the state code.
struct WALK {
    D3DHAL_DRAWPRIMITIVES2DATA* pd;
    D3DCONTEXTDATA* pCtx;
    const BYTE* pjBase;   // the command buffer
    const BYTE* pjEnd;    // the end of the command range
    const BYTE* pjVertex; // vertex 0
    const BYTE* pjUser;   // the call's user-memory vertices (null: none)
    // Byte length counted from pjUser, not from pjVertex, so it includes dwVertexOffset; walk caps
    // it at 0xFFFFFFFF instead of letting it wrap.
    ULONG cjUser;
    ULONG cVertices;      // vertices addressable from the base
    ULONGLONG cjVertices; // bytes from the base (all of memory when the runtime names no size)
    ULONG bFull;          // every drawing command uploads the whole register state
    // Fixed for the pass. When a render state command changes the perspective setting, this walk
    // ends and the other one continues.
    BOOL bAffine;
};

// Reads through memcpy because records follow each other without padding: a two-byte payload
// leaves the next command at an address that is not a multiple of four.
ULONG u16(const BYTE* pj) {
    WORD w;
    std::memcpy(&w, pj, 2);
    return w;
}

ULONG u32(const BYTE* pj) {
    ULONG ul;
    std::memcpy(&ul, pj, 4);
    return ul;
}

// Rounds up the offset from the buffer base, not the address itself. An immediate line list whose
// command starts at offset 6 has its payload at 10, so its vertices are read from 12. The result
// can lie past the range, so callers pass it to bFits before reading.
const BYTE* align4(const BYTE* pj, const BYTE* pjBase) {
    return pjBase + ((static_cast<ULONG>(pj - pjBase) + 3) & ~3u);
}

// Room for cj bytes from pj inside the command range.
BOOL bFits(const WALK& w, const BYTE* pj, ULONGLONG cj) { return pj <= w.pjEnd && cj <= static_cast<ULONGLONG>(w.pjEnd - pj); }

// Vertex size is taken from the context at the moment of the call, so build the source after any
// command that may change the format. The caller chooses the base: the call's vertex buffer, that
// buffer moved on by a base index, or vertices held in the command stream.
D3DPRIMSRC source(const WALK& w, const BYTE* pjVertices) {
    return {w.pCtx, pjVertices, w.pCtx->ulInVtxSize, w.bAffine ? 0u : 1u, static_cast<ULONG>(w.bAffine), 0};
}

// Describes triangle records for tri_vertex and tri_edges, which receive it as an untyped pointer.
// It lives on the stack of step, so the triangle routine may use it only during the call.
struct INDEXED {
    const BYTE* pj;  // index records
    ULONG cjRecord;  // bytes per triangle
    ULONG iBase;
    BOOL bFlags;     // an edge-flag word follows the three indices
};

// Finds corner i of triangle k. With 8-byte records, corner 1 of triangle 2 is read at byte 2 * 8
// + 2 = 18. No bound is tested here; bTriIndicesBelow must have accepted the records first.
ULONG tri_vertex(PVOID pv, ULONG k, ULONG i) {
    const auto* p = static_cast<const INDEXED*>(pv);
    return p->iBase + u16(p->pj + k * p->cjRecord + 2 * i);
}

// The flag word sits at byte 6 of an 8-byte record. Records of 6 bytes have no such word, and
// reading it there would pick up the first index of the next triangle, so bFlags has to agree with
// cjRecord.
ULONG tri_edges(PVOID pv, ULONG k, ULONG) {
    const auto* p = static_cast<const INDEXED*>(pv);
    return p->bFlags ? u16(p->pj + k * p->cjRecord + 6) : 0x700;
}

// Tests the sum of base and index, the vertex that is really fetched: base 100 with index 5 needs
// at least 106 vertices. Callers run it before drawing, so a command with one bad index draws
// nothing at all.
BOOL bIndicesBelow(const WALK& w, const BYTE* pj, ULONG cIndices, ULONG cjStep, ULONG iBase) {
    for (ULONG i = 0; i < cIndices; ++i)
        if (iBase + u16(pj + i * cjStep) >= w.cVertices) return FALSE;
    return TRUE;
}

// Looks at the three indices only and steps over whatever else the record holds, so an edge-flag
// word is not mistaken for a vertex number.
BOOL bTriIndicesBelow(const WALK& w, const BYTE* pj, ULONG cTris, ULONG cjRecord, ULONG iBase) {
    for (ULONG k = 0; k < cTris; ++k)
        for (ULONG i = 0; i < 3; ++i)
            if (iBase + u16(pj + k * cjRecord + 2 * i) >= w.cVertices) return FALSE;
    return TRUE;
}

// The vertices the call's buffer holds in the current vertex format.
void bound_vertices(WALK& w) {
    // Starts from the count the runtime gave and lowers it to the whole vertices that fit: 1000
    // bytes at 32 bytes each give 31, even if the call claims 40. A vertex size of 0 skips the
    // division. Starting again from dwVertexLength lets the count grow back when a later format is
    // smaller.
    w.cVertices = w.pd->dwVertexLength;
    const ULONG cj = w.pCtx->ulInVtxSize;
    if (cj && w.cjVertices / cj < w.cVertices) w.cVertices = static_cast<ULONG>(w.cjVertices / cj);
}

// The offset is measured from the start of the command buffer, not from dwCommandOffset, so it
// means the same when a walk was started halfway by a render state change. Callers pair it with a
// null return, which ends the loop in walk.
void fail(WALK& w, const BYTE* pjCmd, HRESULT hr) {
    w.pd->ddrval = hr;
    w.pd->dwErrorOffset = static_cast<DWORD>(pjCmd - w.pjBase);
}

// Must agree with the switch in step. An operation accepted here but without a case there fails as
// unparsed, and one with a case but not listed here never reaches it. The group that returns
// !bAffine is handled by the perspective walker only; in the affine one those operations take the
// same path as an unknown command.
BOOL bOpInWalker(ULONG op, BOOL bAffine) {
    switch (op) {
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_INDEXEDTRIANGLELIST: case D3DDP2OP_RENDERSTATE:
    case D3DDP2OP_LINELIST: case D3DDP2OP_LINESTRIP: case D3DDP2OP_INDEXEDLINESTRIP: case D3DDP2OP_TRIANGLELIST:
    case D3DDP2OP_TRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_TRIANGLEFAN: case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: case D3DDP2OP_TEXTURESTAGESTATE: case D3DDP2OP_INDEXEDTRIANGLE2:
    case D3DDP2OP_INDEXEDLINELIST2: case D3DDP2OP_SETPALETTE: case D3DDP2OP_UPDATEPALETTE: case D3DDP2OP_SETRENDERTARGET:
    case D3DDP2OP_CLEAR: case D3DDP2OP_SETPIXELSHADER: case D3DDP2OP_SETPIXELSHADERCONST:
        return TRUE;
    case D3DDP2OP_STATESET: case D3DDP2OP_TEXBLT: return TRUE;
    case D3DDP2OP_VIEWPORTINFO: case D3DDP2OP_SETVERTEXSHADER: case D3DDP2OP_SETSTREAMSOURCE: case D3DDP2OP_SETSTREAMSOURCEUM:
    case D3DDP2OP_SETINDICES: case D3DDP2OP_DRAWPRIMITIVE: case D3DDP2OP_DRAWINDEXEDPRIMITIVE: case D3DDP2OP_CLIPPEDTRIANGLEFAN:
    case D3DDP2OP_DRAWPRIMITIVE2: case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
        return !bAffine;
    default: return FALSE;
    }
}

// One command; returns the next one, or null when the walk stops.
const BYTE* step(WALK& w, const BYTE* pjCmd) {
    D3DCONTEXTDATA* pCtx = w.pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    if (!bFits(w, pjCmd, sizeof(D3DHAL_DP2COMMAND))) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
    D3DHAL_DP2COMMAND cmd;
    std::memcpy(&cmd, pjCmd, sizeof cmd);
    // The count comes from a 16-bit field, so products such as 36 * n stay far below 32 bits: at
    // most 36 * 65535 = 2359260. Products with the vertex size have no such limit and are widened
    // before they are checked.
    const ULONG op = cmd.bCommand, n = cmd.wPrimitiveCount;
    const BYTE* pj = pjCmd + sizeof(D3DHAL_DP2COMMAND);
    pCtx->ulLastDp2Op = op;
    if (!bOpInWalker(op, w.bAffine)) {
        // The runtime hands over this parser through bD3DGetDriverInfo. It reports where the next
        // command starts, which lets the walk step over a command it cannot size itself; without a
        // parser the walk stops here.
        auto pfn = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(pDev->pfnParseUnknownCommand);
        LPVOID pvNext = nullptr;
        const HRESULT hr = pfn ? pfn(const_cast<BYTE*>(pjCmd), &pvNext) : D3DERR_COMMAND_UNPARSED;
        if (hr != DD_OK) return fail(w, pjCmd, hr), nullptr;
        const auto* pjNext = static_cast<const BYTE*>(pvNext);
        // The parser's answer must move on inside the range.
        if (pjNext <= pjCmd || pjNext > w.pjEnd) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        return pjNext;
    }
    // Read once per command. The cases that can change the format call bound_vertices and return
    // without using this value again.
    const ULONG cjVertex = pCtx->ulInVtxSize;
    auto draw = [&]() { vD3DEmitState(pCtx, &w.bFull); };
    // Compares the last vertex touched, in 64 bits so the sum cannot wrap. First 10 with count 6
    // touches up to 15 and needs 16 vertices. A count of 0 is accepted before the subtraction,
    // which would otherwise turn into a huge number.
    auto range_ok = [&](ULONGLONG first, ULONGLONG count) { return count == 0 || first + count - 1 < w.cVertices; };
    switch (op) {
    case D3DDP2OP_POINTS: {
        // The pattern of the cases: prove that the payload lies in the range, check what it refers
        // to, act, then return the address behind it. A break leads to the common failure at the
        // end of the function.
        if (!bFits(w, pj, 4ull * n)) break;
        // Each record is a count followed by a first vertex. All are checked before the first is
        // drawn, so a bad record late in the list does not leave half of the points on the screen.
        for (ULONG i = 0; i < n; ++i)
            if (u16(pj + 4 * i) && !range_ok(u16(pj + 4 * i + 2), u16(pj + 4 * i))) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        draw();
        const D3DPRIMSRC src = source(w, w.pjVertex);
        for (ULONG i = 0; i < n; ++i) vD3DPoints(&src, u16(pj + 4 * i + 2), u16(pj + 4 * i));
        return pj + 4 * n;
    }
    case D3DDP2OP_INDEXEDLINELIST:
        if (!bFits(w, pj, 4ull * n)) break;
        // Two indices per line, two bytes each, which is why the payload is 4 * n bytes and 2 * n
        // indices are tested.
        if (!bIndicesBelow(w, pj, 2 * n, 2, 0)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        draw();
        {
            const D3DPRIMSRC src = source(w, w.pjVertex);
            vD3DLines(&src, reinterpret_cast<const WORD*>(pj), n, 0);
        }
        return pj + 4 * n;
    case D3DDP2OP_INDEXEDTRIANGLELIST: {
        if (!bFits(w, pj, 8ull * n)) break;
        if (!bTriIndicesBelow(w, pj, n, 8, 0)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        draw();
        INDEXED ix = {pj, 8, 0, TRUE};
        const D3DPRIMSRC src = source(w, w.pjVertex);
        vD3DTriangles(&src, n, tri_vertex, &ix, tri_edges, ulD3DFillCode(pCtx), FALSE);
        return pj + 8 * n;
    }
    case D3DDP2OP_RENDERSTATE: {
        // These states are applied first and only then is the perspective setting compared,
        // because this very command may have changed it.
        if (!bFits(w, pj, 8ull * n)) break;
        vD3DSetRenderStates(pCtx, pj, n);
        vD3DUpdateTexCoordLayout(pCtx);
        // The switch happens after the whole command, so the second walker starts at the next
        // command and no state is applied twice.
        const BYTE* pjNext = pj + 8 * n;
        const BOOL bAffineNow = pCtx->aulRenderState[D3DRS_TEXTUREPERSPECTIVE] == 0;
        if (bAffineNow != w.bAffine) {
            // The other walker takes the rest of the buffer.
            const DWORD dwOffset = w.pd->dwCommandOffset, dwLength = w.pd->dwCommandLength;
            // The remaining range is passed through the call's own data. With the range ending at
            // 400 and the next command at 120, the other walker gets offset 120 and length 280. It
            // sets up a new WALK from these fields, and both are put back afterwards so the caller
            // finds its data unchanged.
            w.pd->dwCommandOffset = static_cast<DWORD>(pjNext - w.pjBase);
            w.pd->dwCommandLength = static_cast<DWORD>(w.pjEnd - pjNext);
            bAffineNow ? vD3DDp2ExecuteAffine(w.pd) : vD3DDp2ExecutePerspective(w.pd);
            w.pd->dwCommandOffset = dwOffset, w.pd->dwCommandLength = dwLength;
            // Null here means finished, not failed: the nested walk has consumed the rest, and
            // ddrval already holds its result.
            return nullptr;
        }
        return pjNext;
    }
    case D3DDP2OP_LINELIST:
    case D3DDP2OP_LINESTRIP:
    case D3DDP2OP_TRIANGLELIST:
    case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: {
        if (!bFits(w, pj, 2)) break;
        const ULONG first = u16(pj);
        // Vertices needed for n primitives: with n = 4 a line list takes 8, a line strip 5, a
        // triangle list 12, and a strip or fan 6. The 64-bit constants keep the sum in the width
        // range_ok expects.
        const ULONGLONG count = op == D3DDP2OP_LINELIST ? 2ull * n : op == D3DDP2OP_LINESTRIP ? n + 1ull
                                : op == D3DDP2OP_TRIANGLELIST ? 3ull * n : n + 2ull;
        if (n && !range_ok(first, count)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        // With no primitives nothing is drawn and no state is emitted, but the two bytes of the
        // start vertex are still part of the command and are skipped.
        if (n) {
            draw();
            const D3DPRIMSRC src = source(w, w.pjVertex);
            if (op == D3DDP2OP_LINELIST) {
                vD3DLines(&src, nullptr, n, first);
            } else if (op == D3DDP2OP_LINESTRIP) {
                vD3DLineStrip(&src, nullptr, n, first);
            } else {
                // One vertex callback serves three topologies; the second member tells it which: 0
                // for a list, 1 for a strip, 2 for a fan.
                D3DSERIES sr = {first, op == D3DDP2OP_TRIANGLELIST ? 0u : op == D3DDP2OP_TRIANGLESTRIP ? 1u : 2u};
                vD3DTriangles(&src, n, ulD3DSeriesVertex, &sr, ulD3DAllEdges, 0, FALSE);
            }
        }
        return pj + 2;
    }
    case D3DDP2OP_INDEXEDLINESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLEFAN: {
        // Strips and fans share vertices, so n lines need n + 1 indices and n triangles n + 2. The
        // 2 extra bytes in the size check are the base index in front of them.
        const ULONG cIndices = op == D3DDP2OP_INDEXEDLINESTRIP ? n + 1 : n + 2;
        if (!bFits(w, pj, 2 + 2ull * cIndices)) break;
        const ULONG iBase = u16(pj);
        const BYTE* pjIdx = pj + 2;
        if (!bIndicesBelow(w, pjIdx, cIndices, 2, iBase)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        if (n) {
            draw();
            // The base index moves the vertex pointer, so the indices are then used as they stand.
            // Base 100 with 32-byte vertices starts 3200 bytes further on. Passing iBase to the
            // primitive routine as well would add it twice.
            const D3DPRIMSRC src = source(w, w.pjVertex + static_cast<size_t>(iBase) * cjVertex);
            if (op == D3DDP2OP_INDEXEDLINESTRIP) {
                vD3DLineStrip(&src, reinterpret_cast<const WORD*>(pjIdx), n, 0);
            } else {
                D3DINDEXLIST il = {pjIdx, 0, op == D3DDP2OP_INDEXEDTRIANGLEFAN};
                vD3DTriangles(&src, n, ulD3DIndexVertex, &il, ulD3DAllEdges, 0, op == D3DDP2OP_INDEXEDTRIANGLESTRIP);
            }
        }
        return pjIdx + 2 * cIndices;
    }
    case D3DDP2OP_TRIANGLEFAN_IMM: {
        if (!bFits(w, pj, 4)) break;
        // The edge flags come before the vertices, and the alignment applies after them: for a
        // command at offset 6 the flags are at 10 and the vertices at 16, not 14.
        const ULONG flEdges = u32(pj);
        const BYTE* pjV = align4(pj + 4, w.pjBase);
        // This bound replaces the test against cVertices, since immediate vertices lie in the
        // command stream and not in the call's vertex buffer.
        if (!bFits(w, pjV, static_cast<ULONGLONG>(n + 2) * cjVertex)) break;
        if (n) {
            draw();
            const D3DPRIMSRC src = source(w, pjV);
            vD3DTriangleFanImm(&src, n, flEdges);
        }
        return pjV + static_cast<size_t>(n + 2) * cjVertex;
    }
    case D3DDP2OP_LINELIST_IMM: {
        const BYTE* pjV = align4(pj, w.pjBase);
        if (!bFits(w, pjV, 2ull * n * cjVertex)) break;
        if (n) {
            draw();
            D3DPRIMSRC src = source(w, pjV);
            // Marked after source has built the record, because source has no way to tell stream
            // vertices from those of the call's buffer.
            src.bImmediate = TRUE;
            vD3DLines(&src, nullptr, n, 0);
        }
        return pjV + static_cast<size_t>(2 * n) * cjVertex;
    }
    case D3DDP2OP_TEXTURESTAGESTATE: {
        if (!bFits(w, pj, 8ull * n)) break;
        // Takes the command from its header, not from the payload, and so finds the count there
        // itself. It also returns the address of the next command.
        const BYTE* pjNext = ulD3DSetTextureStageStates(pCtx, pjCmd);
        vD3DUpdateTexCoordLayout(pCtx);
        return pjNext;
    }
    case D3DDP2OP_INDEXEDTRIANGLE2: {
        if (!bFits(w, pj, 2 + 6ull * n)) break;
        const ULONG iBase = u16(pj);
        if (!bTriIndicesBelow(w, pj + 2, n, 6, iBase)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        if (n) {
            draw();
            // The base is 0 because the vertex pointer below already contains it; the check above
            // used the real base, since it works on vertex numbers from the start of the buffer.
            INDEXED ix = {pj + 2, 6, 0, FALSE};
            const D3DPRIMSRC src = source(w, w.pjVertex + static_cast<size_t>(iBase) * cjVertex);
            vD3DTriangles(&src, n, tri_vertex, &ix, ulD3DAllEdges, ulD3DFillCode(pCtx), FALSE);
        }
        return pj + 2 + 6 * n;
    }
    case D3DDP2OP_INDEXEDLINELIST2: {
        if (!bFits(w, pj, 2 + 4ull * n)) break;
        const ULONG iBase = u16(pj);
        if (!bIndicesBelow(w, pj + 2, 2 * n, 2, iBase)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
        if (n) {
            draw();
            const D3DPRIMSRC src = source(w, w.pjVertex);
            // Unlike the triangle case, the base goes in as an argument and the vertex pointer
            // stays at vertex 0. Either way is right as long as the base is applied once.
            vD3DLines(&src, reinterpret_cast<const WORD*>(pj + 2), n, iBase);
        }
        return pj + 2 + 4 * n;
    }
    case D3DDP2OP_VIEWPORTINFO:
        if (!bFits(w, pj, 16ull * n)) break;
        if (n) {
            D3DHAL_DP2VIEWPORTINFO vp;
            std::memcpy(&vp, pj, sizeof vp);
            // A changed clip rectangle requests a full state upload, which the next call of draw
            // passes on to vD3DEmitState.
            if (bD3DUpdateClipRect(pCtx, &vp)) w.bFull = 1;
        }
        return pj + 16 * n;
    case D3DDP2OP_STATESET:
        if (!bFits(w, pj, 12ull * n)) break;
        vD3DDp2StateSet(pCtx, pj, n, &w.bFull);
        bound_vertices(w);  // an executed block may set another vertex format
        return pj + 12 * n;
    case D3DDP2OP_TEXBLT:
        if (!bFits(w, pj, 36ull * n)) break;
        for (ULONG i = 0; i < n; ++i) {
            D3DHAL_DP2TEXBLT blt;
            std::memcpy(&blt, pj + 36 * i, sizeof blt);
            // The adjusted source rectangle goes back into the request.
            const HRESULT hr = ulD3DTexBlt(pCtx, &blt);
            std::memcpy(const_cast<BYTE*>(pj) + 36 * i, &blt, sizeof blt);
            if (hr != DD_OK) return fail(w, pjCmd, hr), nullptr;
        }
        return pj + 36 * n;
    case D3DDP2OP_SETVERTEXSHADER:
        // A handle a record: the command is as long as its count says, and the last handle stays bound.
        if (!bFits(w, pj, 4ull * n)) break;
        if (n) {
            vD3DSetVertexShader(pDev, pCtx, u32(pj + 4 * (n - 1)));
            // cVertices was computed for the previous vertex size, so it has to be redone before a
            // later draw in this buffer is checked against it.
            bound_vertices(w);
        }
        return pj + 4 * n;
    case D3DDP2OP_SETSTREAMSOURCE:
        if (!bFits(w, pj, 12ull * n)) break;
        for (ULONG i = 0; i < n; ++i) vD3DSetStreamSource(pDev, pCtx, u32(pj + 12 * i), u32(pj + 12 * i + 4), u32(pj + 12 * i + 8));
        return pj + 12 * n;
    case D3DDP2OP_SETSTREAMSOURCEUM:
        if (!bFits(w, pj, 8ull * n)) break;
        // The user-memory pointer and length come from the call, not from the record; the record
        // supplies two words only.
        for (ULONG i = 0; i < n; ++i) vD3DSetStreamSourceUM(pCtx, u32(pj + 8 * i), u32(pj + 8 * i + 4), w.pjUser, w.cjUser);
        return pj + 8 * n;
    case D3DDP2OP_SETINDICES:
        if (!bFits(w, pj, 8ull * n)) break;
        for (ULONG i = 0; i < n; ++i) vD3DSetIndices(pDev, pCtx, u32(pj + 8 * i), u32(pj + 8 * i + 4));
        return pj + 8 * n;
    case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_DRAWPRIMITIVE2:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN:
        if (!bFits(w, pj, 12ull * n)) break;
        for (ULONG i = 0; i < n; ++i) {
            const BYTE* e = pj + 12 * i;
            HRESULT hr;
            if (op == D3DDP2OP_CLIPPEDTRIANGLEFAN) {
                const ULONG flEdges = u32(e + 4);
                hr = ulD3DDrawPrimitive(pCtx, D3DPT_TRIANGLEFAN, u32(e), u32(e + 8), &flEdges);
            } else {
                // The two operations differ in unit: one names a start vertex, the other a byte
                // offset. Start vertex 10 with 32-byte vertices becomes byte 320, and the
                // multiplication is done in 64 bits so a large start vertex cannot wrap to a small
                // offset.
                const ULONGLONG cjFirst = op == D3DDP2OP_DRAWPRIMITIVE ? ULONGLONG(u32(e + 4)) * cjVertex : u32(e + 4);
                hr = ulD3DDrawPrimitive(pCtx, u32(e), cjFirst, u32(e + 8), nullptr);
            }
            // Records before the failing one have already been passed to the draw routine;
            // dwErrorOffset names the command, not the record inside it.
            if (hr != DD_OK) return fail(w, pjCmd, hr), nullptr;
        }
        return pj + 12 * n;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
        if (!bFits(w, pj, 24ull * n)) break;
        for (ULONG i = 0; i < n; ++i) {
            const BYTE* e = pj + 24 * i;
            // The base is signed: 0xFFFFFFFE means -2, which with 32-byte vertices is -64 bytes.
            // It is narrowed to LONG before it is widened, because widening the unsigned word
            // directly would give a large positive base.
            const LONGLONG base = static_cast<LONG>(u32(e + 4)), first = u32(e + 16);
            const BOOL bBytes = op == D3DDP2OP_DRAWINDEXEDPRIMITIVE2;
            const HRESULT hr = ulD3DDrawIndexedPrimitive(pCtx, u32(e), bBytes ? base : base * cjVertex,
                                                         bBytes ? first : first * pCtx->ulIndexStride, u32(e + 20));
            if (hr != DD_OK) return fail(w, pjCmd, hr), nullptr;
        }
        return pj + 24 * n;
    case D3DDP2OP_SETPALETTE: {
        const ULONG cj = 12 + 12 * (n ? n - 1 : 0);
        if (!bFits(w, pj, cj)) break;
        return pj + cj;
    }
    case D3DDP2OP_UPDATEPALETTE:
        for (ULONG i = 0; i < n; ++i) {
            // The length is known only by walking the records: 8 bytes, then 4 for each entry
            // counted at byte 6. A record with 2 entries takes 16 bytes. Both parts are checked
            // before pj moves, so the count is never read from outside the range.
            if (!bFits(w, pj, 8)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
            const ULONG c = u16(pj + 6);
            if (!bFits(w, pj + 8, 4ull * c)) return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
            pj += 8 + 4 * c;
        }
        return pj;
    case D3DDP2OP_SETRENDERTARGET:
        if (!bFits(w, pj, 8ull * n)) break;
        if (n) {
            D3DHAL_DP2SETRENDERTARGET rt;
            // Only the last record takes effect, as each would replace the target set by the one
            // before.
            std::memcpy(&rt, pj + 8 * (n - 1), sizeof rt);
            vD3DSetRenderTarget(pCtx, &rt);
        }
        return pj + 8 * n;
    case D3DDP2OP_CLEAR:
        // A fixed 16-byte part comes before the rectangles and is present even with none, so n = 0
        // still takes 16 bytes and n = 2 takes 48.
        if (!bFits(w, pj, 16 + 16ull * n)) break;
        vD3DClear(pCtx, pj, n);
        return pj + 16 + 16 * n;
    case D3DDP2OP_SETPIXELSHADER:
        if (!bFits(w, pj, 4ull * n)) break;
        return pj + 4 * n;
    case D3DDP2OP_SETPIXELSHADERCONST: {
        // The total size depends on a count inside the payload, so the first 8 bytes must be
        // proved readable before that count is used. The size is formed in 64 bits because the
        // count is a full 32-bit word.
        if (!bFits(w, pj, 8)) break;
        const ULONGLONG cj = 8ull * (n + 2ull * u32(pj + 4));
        if (!bFits(w, pj, cj)) break;
        return pj + cj;
    }
    default: break;
    }
    // The command or its entries reach past the range.
    return fail(w, pjCmd, D3DERR_COMMAND_UNPARSED), nullptr;
}

void walk(D3DHAL_DRAWPRIMITIVES2DATA* pd, BOOL bAffine) {
    // Set first so that a walk that meets no error reports success; from here on only a failure
    // changes it. A nested walk does the same for the rest of the buffer.
    pd->ddrval = DD_OK;
    ULONG iSlot;
    auto* pCtx = reinterpret_cast<D3DCONTEXTDATA*>(pd->dwhContext);
    // The handle is a pointer supplied by the caller, so it is searched among the live contexts
    // before anything behind it is read.
    if (!pD3DFindContextDevice(pCtx, &iSlot)) {
        pd->ddrval = D3DHAL_CONTEXT_BAD;
        return;
    }
    const DD_SURFACE_GLOBAL* pCmdGbl = pd->lpDDCommands ? pd->lpDDCommands->lpGbl : nullptr;
    const BYTE* pjBase = pCmdGbl ? reinterpret_cast<const BYTE*>(pCmdGbl->fpVidMem) : nullptr;
    const BYTE* pjVertices;
    // Stays at the maximum for user memory and for surfaces without a size; bound_vertices is then
    // limited by dwVertexLength alone.
    ULONGLONG cjVertices = ~0ull;
    if (pd->dwFlags & D3DHALDP2_USERMEMVERTICES) {
        pjVertices = pd->lpVertices ? static_cast<const BYTE*>(pd->lpVertices) + pd->dwVertexOffset : nullptr;
    } else {
        const DD_SURFACE_GLOBAL* g = pd->lpDDVertex ? pd->lpDDVertex->lpGbl : nullptr;
        pjVertices = g && g->fpVidMem ? reinterpret_cast<const BYTE*>(g->fpVidMem) + pd->dwVertexOffset : nullptr;
        // The offset is taken off the size because pjVertices already includes it. An offset at or
        // past the end gives 0 bytes instead of an unsigned wrap, so no vertex passes the checks.
        if (g && g->dwLinearSize) cjVertices = g->dwLinearSize > pd->dwVertexOffset ? g->dwLinearSize - pd->dwVertexOffset : 0;
    }
    if (!pjBase || !pjVertices) {
        pd->ddrval = DDERR_CANTLOCKSURFACE;
        return;
    }
    // The range must lie inside the command buffer.
    const ULONGLONG ullEnd = ULONGLONG(pd->dwCommandOffset) + pd->dwCommandLength;
    if (pCmdGbl->dwLinearSize && ullEnd > pCmdGbl->dwLinearSize) {
        pd->ddrval = D3DERR_COMMAND_UNPARSED;
        pd->dwErrorOffset = pd->dwCommandOffset;
        return;
    }
    const BOOL bUser = (pd->dwFlags & D3DHALDP2_USERMEMVERTICES) && pd->lpVertices;
    // Measured from lpVertices and therefore includes the offset: offset 64 plus 10 vertices of 32
    // bytes is 384.
    const ULONGLONG cjUser = bUser ? pd->dwVertexOffset + ULONGLONG(pd->dwVertexLength) * pCtx->ulInVtxSize : 0;
    WALK w = {pd, pCtx, pjBase, pjBase + ullEnd, pjVertices, bUser ? static_cast<const BYTE*>(pd->lpVertices) : nullptr,
              static_cast<ULONG>(cjUser > 0xFFFFFFFFull ? 0xFFFFFFFFull : cjUser), 0, cjVertices, 1, bAffine};
    // Needs cjVertices and the current vertex size, and must come before the loop, because the
    // WALK starts with 0 vertices and would reject every indexed draw.
    bound_vertices(w);
    vD3DRefreshStreams(pCtx, w.pjUser, w.cjUser);
    // step returns an address no further than pjEnd, or null. The loop ends on either, and ddrval
    // tells success from failure.
    for (const BYTE* pj = pjBase + pd->dwCommandOffset; pj && pj < w.pjEnd;) pj = step(w, pj);
}

}  // namespace

// Both entry points run the same code and differ only in the flag. The render state command calls
// them as well, so they must work from the fields of the call alone.
VOID vD3DDp2ExecutePerspective(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d) { walk(pdp2d, FALSE); }
VOID vD3DDp2ExecuteAffine(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d) { walk(pdp2d, TRUE); }

// Errors travel in ddrval; the return value is DDHAL_DRIVER_HANDLED on every path.
DWORD APIENTRY DrawPrimitives2(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d) {
    ULONG iSlot;
    auto* pCtx = reinterpret_cast<D3DCONTEXTDATA*>(pdp2d->dwhContext);
    D3DDEVICEDATA* pDev = pD3DFindContextDevice(pCtx, &iSlot);
    if (!pDev) {
        pdp2d->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    vD3DPm4Flush(pDev->pPm4Cursor, pDev);
    if (!pdp2d->lpDDCommands || !pdp2d->lpDDCommands->lpGbl || !pdp2d->lpDDCommands->lpGbl->fpVidMem) {
        pdp2d->ddrval = DDERR_CANTLOCKSURFACE;
        return DDHAL_DRIVER_HANDLED;
    }
    // The vertex type has to be in force before the walk starts, since the vertex size limits what
    // each draw may address. A refused type is reported at the start of the command range.
    if (ulD3DSetFvf(pCtx, pdp2d->dwVertexType) != DD_OK) {
        pdp2d->ddrval = D3DERR_COMMAND_UNPARSED;
        pdp2d->dwErrorOffset = pdp2d->dwCommandOffset;
        return DDHAL_DRIVER_HANDLED;
    }
    // The affine walker is the starting choice only for chips with a nonzero class whose context
    // has perspective switched off; otherwise the perspective walker begins.
    if (pDev->ulChipClass && pCtx->aulRenderState[D3DRS_TEXTUREPERSPECTIVE] == 0) {
        vD3DDp2ExecuteAffine(pdp2d);
    } else {
        vD3DDp2ExecutePerspective(pdp2d);
    }
    return DDHAL_DRIVER_HANDLED;
}
