// The primitive commands of DrawPrimitives2: vertices found by index or taken from the command
// itself, tested against the vertex count and the end of the data, triangles culled and drawn solid,
// as edges or as points, and every pass of the stage compiler drawn over the same primitives.
#include <cstring>
#include <initializer_list>
#include <algorithm>
#include <optional>

#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kWrapMask = 0x03FFFFFF;

// Which edges of a triangle a wireframe draws: the list order (P, Q), (Q, R), (R, P) or the fan order
// (P, R), (Q, P), (Q, R), each edge by its bit.
enum class EDGES { List, Fan };

struct DRAW {
    DP2RUN& run;
    D3DCONTEXT* ctx;
    const D3DHAL_DP2COMMAND* cmd;
    const BYTE* data;
    CMDBATCH* batch;  // the batched path's pass, else the vertex registers
    PRIM result = PRIM::Ok;

    const BYTE* vertex(LONG i) const { return run.pjVertices + size_t(i) * ctx->ulVertexStride; }
    // Whether `bytes` from p lie inside the command data.
    BOOL fits(const BYTE* p, size_t bytes) const { return p >= data && p <= run.pjEnd && size_t(run.pjEnd - p) >= bytes; }
    BOOL refuse(PRIM why) {
        result = why;
        return FALSE;
    }
    BOOL index_ok(LONG i) { return (i >= 0 && i < run.lVertexCount) || refuse(PRIM::BadIndex); }
    USHORT u16(const BYTE* p) const {
        USHORT v;
        std::memcpy(&v, p, 2);
        return v;
    }

    VOID point(const BYTE* v) {
        if (!batch) return vEmitPoint(ctx, v, run.regs);
        batch->vUnit();
        batch->vPoint(v);
    }
    // A line of a line command; edges of triangles are counted by their triangle.
    VOID line(const BYTE* a, const BYTE* b) {
        if (batch) batch->vUnit();
        edge(a, b);
    }
    VOID strip_line(const BYTE* a, const BYTE* b) {
        if (!batch) return vEmitLine(ctx, a, b, run.regs);
        batch->vUnit();
        batch->vStripLine(a, b);
    }
    VOID edge(const BYTE* a, const BYTE* b) {
        if (batch) batch->vLine(a, b);
        else vEmitLine(ctx, a, b, run.regs);
    }
    VOID triangle(const BYTE* p, const BYTE* q, const BYTE* r, EDGES order, ULONG edges) {
        gpvVertexP = p, gpvVertexQ = q, gpvVertexR = r;
        const BOOL visible = usTriangleWinding() != ctx->ulCullMode;
        if (batch && batch->bRuns()) return batch->vRunTriangle(visible);
        if (!visible) return;
        if (batch) batch->vUnit();
        switch (ctx->ulFillMode) {
        case D3DFILL_POINT:
            for (const BYTE* v : {p, q, r}) {
                if (batch) batch->vPoint(v);
                else vEmitPoint(ctx, v, run.regs);
            }
            break;
        case D3DFILL_WIREFRAME:
            if (order == EDGES::List) {
                if (edges & 1) edge(p, q);
                if (edges & 2) edge(q, r);
                if (edges & 4) edge(r, p);
            } else {
                if (edges & 1) edge(p, r);
                if (edges & 2) edge(q, p);
                if (edges & 4) edge(q, r);
            }
            break;
        default:
            if (batch) batch->vTriangle();
            else vEmitTriangle(ctx, run.regs);
            break;
        }
    }

    // One pass over the command's data.
    BOOL pass();
    BOOL points();
    BOOL listed(ULONG perEntry, BOOL bBase, BOOL bLine, BOOL bFlags);
    BOOL sequential();
    BOOL indexed_sequence();
    BOOL immediate();
};

BOOL DRAW::points() {
    const BYTE* p = data;
    for (ULONG k = 0; k < cmd->wPrimitiveCount; ++k, p += 4) {
        if (!fits(p, 4)) return refuse(PRIM::Unparsed);
        const LONG c = u16(p), s = u16(p + 2);
        if (!c) continue;  // an empty entry draws nothing
        if (!index_ok(s) || !index_ok(s + c - 1)) return FALSE;
        for (LONG i = s; i < s + c; ++i) point(vertex(i));
    }
    return TRUE;
}

// Lists of entries: two or three indices each, after an optional base, with optional edge flags.
BOOL DRAW::listed(ULONG perEntry, BOOL bBase, BOOL bLine, BOOL bFlags) {
    const BYTE* p = data;
    LONG base = 0;
    if (bBase) {
        if (!fits(p, 2)) return refuse(PRIM::Unparsed);
        base = u16(p);
        p += 2;
    }
    for (ULONG k = 0; k < cmd->wPrimitiveCount; ++k, p += perEntry) {
        if (!fits(p, perEntry)) return refuse(PRIM::Unparsed);
        LONG v[3] = {base + u16(p), base + u16(p + 2), bLine ? 0 : base + u16(p + 4)};
        for (ULONG i = 0; i < (bLine ? 2u : 3u); ++i)
            if (!index_ok(v[i])) return FALSE;
        if (bLine) line(vertex(v[0]), vertex(v[1]));
        else triangle(vertex(v[0]), vertex(v[1]), vertex(v[2]), EDGES::List, bFlags ? u16(p + 6) >> 8 & 7 : 7);
    }
    return TRUE;
}

BOOL DRAW::sequential() {
    if (!fits(data, 2)) return refuse(PRIM::Unparsed);
    const LONG s = u16(data), n = cmd->wPrimitiveCount, L = run.lVertexCount;
    if (!n) return TRUE;
    LONG last;
    switch (cmd->bCommand) {
    case D3DDP2OP_LINELIST: last = s - 1 + 2 * n; break;
    case D3DDP2OP_LINESTRIP: last = s + n; break;
    case D3DDP2OP_TRIANGLELIST: last = s + 3 * n - 1; break;
    default: last = s + n + 1; break;
    }
    if (s >= L || last < 0 || last >= L) return refuse(PRIM::BadIndex);
    for (LONG k = 0; k < n; ++k) {
        switch (cmd->bCommand) {
        case D3DDP2OP_LINELIST: line(vertex(s + 2 * k), vertex(s + 2 * k + 1)); break;
        case D3DDP2OP_LINESTRIP: strip_line(vertex(s + k), vertex(s + k + 1)); break;
        case D3DDP2OP_TRIANGLELIST: triangle(vertex(s + 3 * k), vertex(s + 3 * k + 1), vertex(s + 3 * k + 2), EDGES::List, 7); break;
        case D3DDP2OP_TRIANGLESTRIP:
            if (k & 1) triangle(vertex(s + k), vertex(s + k + 2), vertex(s + k + 1), EDGES::List, 7);
            else triangle(vertex(s + k), vertex(s + k + 1), vertex(s + k + 2), EDGES::List, 7);
            break;
        default: triangle(vertex(s + k + 1), vertex(s + k + 2), vertex(s), EDGES::Fan, 7); break;
        }
    }
    return TRUE;
}

// Strips and fans by index: a base, then the indices one at a time.
BOOL DRAW::indexed_sequence() {
    if (!fits(data, 2)) return refuse(PRIM::Unparsed);
    const LONG base = u16(data), n = cmd->wPrimitiveCount;
    const BYTE* idx = data + 2;
    auto fetch = [&](LONG k, LONG* v) {
        if (!fits(idx + 2 * k, 2)) return refuse(PRIM::Unparsed);
        *v = base + u16(idx + 2 * k);
        return index_ok(*v);
    };
    LONG a, b, c;
    if (cmd->bCommand == D3DDP2OP_INDEXEDLINESTRIP) {
        if (n && !fetch(0, &a)) return FALSE;
        for (LONG k = 0; k < n; ++k, a = b) {
            if (!fetch(k + 1, &b)) return FALSE;
            strip_line(vertex(a), vertex(b));
        }
        return TRUE;
    }
    if (!n) return TRUE;
    if (!fetch(0, &a) || !fetch(1, &b)) return FALSE;
    const LONG first = a;
    for (LONG k = 0; k < n; ++k) {
        if (!fetch(k + 2, &c)) return FALSE;
        if (cmd->bCommand == D3DDP2OP_INDEXEDTRIANGLEFAN) {
            triangle(vertex(b), vertex(c), vertex(first), EDGES::Fan, 7);
            b = c;
        } else {
            // Strip: (v(k), v(k+1), v(k+2)), the last two exchanged on odd k.
            if (k & 1) triangle(vertex(a), vertex(c), vertex(b), EDGES::List, 7);
            else triangle(vertex(a), vertex(b), vertex(c), EDGES::List, 7);
            a = b, b = c;
        }
    }
    return TRUE;
}

// Vertices inside the command: a fan with its edge flags, or connected lines.
BOOL DRAW::immediate() {
    const BOOL bFan = cmd->bCommand == D3DDP2OP_TRIANGLEFAN_IMM;
    const BYTE* fixed = data + (bFan ? 4 : 0);
    if (bFan && !fits(data, 4)) return refuse(PRIM::Unparsed);
    ULONG flags = 0;
    if (bFan) std::memcpy(&flags, data, 4);
    const ULONG stride = ctx->ulVertexStride;
    const BYTE* v0 = fixed + ((4 - (reinterpret_cast<ULONG_PTR>(fixed) & 3)) & 3);
    // A line list carries two vertices per line, as the runtime lays it out.
    const ULONG n = cmd->wPrimitiveCount, count = bFan ? n + 2 : 2 * n;
    auto at = [&](ULONG k) { return v0 + size_t(k) * stride; };
    for (ULONG k = 0; k < count; ++k)
        if (!fits(at(k), stride)) return refuse(PRIM::Unparsed);
    if (!bFan) {
        for (ULONG k = 0; k < n; ++k) line(at(2 * k), at(2 * k + 1));
        return TRUE;
    }
    auto bit = [&](ULONG k) { return k < 32 ? (flags >> k) & 1 : 0u; };
    for (ULONG k = 0; k < n; ++k) {
        ULONG edges = (k == 0 ? bit(0) : 0) | bit(k + 1) << 1 | (k + 1 == n ? bit(n + 1) << 2 : 0);
        triangle(at(k + 1), at(k + 2), at(0), EDGES::Fan, edges);
    }
    return TRUE;
}

BOOL DRAW::pass() {
    switch (cmd->bCommand) {
    case D3DDP2OP_POINTS: return points();
    case D3DDP2OP_INDEXEDLINELIST: return listed(4, FALSE, TRUE, FALSE);
    case D3DDP2OP_INDEXEDLINELIST2: return listed(4, TRUE, TRUE, FALSE);
    case D3DDP2OP_INDEXEDTRIANGLELIST: return listed(8, FALSE, FALSE, TRUE);
    case D3DDP2OP_INDEXEDTRIANGLE2: return listed(6, TRUE, FALSE, FALSE);
    case D3DDP2OP_INDEXEDLINESTRIP: case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN:
        return indexed_sequence();
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: return immediate();
    default: return sequential();
    }
}

ULONG ulClassOf(BYTE op) {
    switch (op) {
    case D3DDP2OP_POINTS: return D3DPC_POINTS;
    case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_LINELIST: case D3DDP2OP_LINELIST_IMM: case D3DDP2OP_INDEXEDLINELIST2:
        return D3DPC_LINELIST;
    case D3DDP2OP_LINESTRIP: case D3DDP2OP_INDEXEDLINESTRIP: return D3DPC_LINESTRIP;
    case D3DDP2OP_TRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLESTRIP: return D3DPC_TRIANGLESTRIP;
    case D3DDP2OP_TRIANGLEFAN: case D3DDP2OP_INDEXEDTRIANGLEFAN: case D3DDP2OP_TRIANGLEFAN_IMM: return D3DPC_TRIANGLEFAN;
    default: return D3DPC_TRIANGLELIST;
    }
}
}  // namespace

PRIM primDrawCommand(DP2RUN& run, const D3DHAL_DP2COMMAND* cmd) {
    D3DCONTEXT* ctx = run.ctx;
    const ULONG cls = ulClassOf(cmd->bCommand);
    ctx->ulD3dStateFlags = (ctx->ulD3dStateFlags & ~D3DSF_CLASS_MASK) | cls;
    ctx->bDrawnPrimitive = 1;
    gul3DActivity = 2;
    if (cmd->bCommand == D3DDP2OP_INDEXEDTRIANGLE2)
        vDetectBenchmarkScene(ctx, cmd->wPrimitiveCount, run.pjVertices, ULONG_PTR(run.lVertexCount) * ctx->ulVertexStride);
    vD3dCompileTextureStages(ctx);
    vD3dBuildStageRegisters(ctx);
    USHORT stage = 0;
    bD3dSetupFirstPass(ctx, &stage);
    stage += 2;
    if (cls == D3DPC_LINELIST || cls == D3DPC_LINESTRIP) {
        if (ctx->ulD3dStateFlags & D3DSF_LINE_PATTERN) {
            ULONG& e2 = ctx->ppdev->pGlobal->aulShadow3D[IMG_ENGINE2];
            e2 |= 0x100;
            vWriteEngineReg(run.regs + gausImageReg[IMG_ENGINE2], e2);
        }
    }
    ULONG& engine = ctx->ppdev->pGlobal->aulShadow3D[IMG_ENGINE];
    engine = ulTexWrapBits(ctx) | (engine & kWrapMask);
    vWriteEngineReg(run.regs + gausImageReg[IMG_ENGINE], engine);
    for (;;) {
        std::optional<CMDBATCH> batch;
        if (run.bBatched) batch.emplace(ctx, cmd->bCommand);
        DRAW d{run, ctx, cmd, reinterpret_cast<const BYTE*>(cmd + 1), batch ? &*batch : nullptr};
        BOOL ok = d.pass();
        // A batch cut short by bad data is left unstarted.
        if (ok && batch) batch->vFinish();
        vD3dEndPrimitives(ctx);
        if (!ok) return d.result;
        if (!bD3dSetupNextPass(ctx, stage++)) return PRIM::Ok;
    }
}
