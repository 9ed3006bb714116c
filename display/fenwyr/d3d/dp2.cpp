// DrawPrimitives2: the command run walked record by record, every command's data bounds-checked
// against the run and every vertex index against the call's vertex count, states kept in the
// context, primitives handed to the renderer the fill mode selects.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// The triangle kinds handed to the renderers; the values equal the D3DPT_TRIANGLELIST,
// D3DPT_TRIANGLESTRIP and D3DPT_TRIANGLEFAN numbers of Direct3D.
constexpr ULONG kList = 4, kStrip = 5, kFan = 6;
constexpr ULONG kTexStageAll = 0x1F707F;
constexpr ULONG kIdleEveryCommand = 0x80000;

// Fields in the run can lie at any address, so they are copied out bytewise rather than read
// through a cast pointer; ulAt does the same for 32 bits.
USHORT usAt(const BYTE* p) {
    USHORT us;
    std::memcpy(&us, p, 2);
    return us;
}
ULONG ulAt(const BYTE* p) {
    ULONG ul;
    std::memcpy(&ul, p, 4);
    return ul;
}

// What the commands of one call share. vl describes the call's own vertices and serves the older
// primitive commands; the stream draws use pctx->vlStream instead.
struct Walk {
    D3DCONTEXT* pctx;
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pd;
    const BYTE* pjBase;
    const BYTE* pjEnd;   // one past the command run
    const BYTE* pjUser;      // the call's user-memory vertices, or null
    const BYTE* pjVertices;  // the call's vertices, or null
    VERTEXLAYOUT vl;
    ULONG cjUser = 0;  // bytes of the user-memory vertices at the call's own vertex size
    // Compares against the bytes left instead of forming p + cj, so a huge cj cannot wrap past the
    // end. The p <= pjEnd test comes first because an aligned or advanced pointer may already be
    // beyond the run, and the difference would then turn into a large unsigned number. With 6
    // bytes left, cj = 6 fits and cj = 8 does not.
    bool bFits(const BYTE* p, ULONG cj) const { return p <= pjEnd && cj <= static_cast<ULONG>(pjEnd - p); }
    // Does no checking: an index taken from the run has to pass bVertexOk before the address is
    // used.
    const BYTE* vertex(ULONG i) const { return pjVertices + i * vl.cjStride; }
    // Without call vertices every index fails, so a primitive command that tests its indices ends
    // in a parse error instead of reading from null.
    bool bVertexOk(ULONG i) const { return pjVertices && i < pd->dwVertexLength; }
    VOID prepare() { vPrepareDraw(pctx, &vl); }
};

// Restores the cull mode when a line or point command ends, on every path.
struct CullNone {
    D3DCONTEXT* pctx;
    ULONG saved;
    explicit CullNone(D3DCONTEXT* p) : pctx(p), saved(p->dwCullMode) { p->dwCullMode = D3DCULL_NONE; }
    ~CullNone() { pctx->dwCullMode = saved; }
};

// Applies one stage state: range check, filter translation, recording, then the two copies in the
// context. dwTssIn keeps the value as it was set, dwTss the value in effect, and the two can
// differ after stage 0 loses its texture. Stages from 2 up and unknown states are ignored without
// an error.
VOID vTextureStageState(D3DCONTEXT* pctx, ULONG s, ULONG tss, ULONG v) {
    if (s >= 2 || tss >= TSS_STATES) return;
    // Translation comes before recording, so a recorded state already holds the converted filter
    // value.
    if (pctx->dwInterfaceVersion > 3 && (tss == D3DTSS_MAGFILTER || tss == D3DTSS_MINFILTER || tss == D3DTSS_MIPFILTER))
        v = ulDx8FilterToDx7(tss, v);
    // While the state is being recorded, neither copy in the context changes.
    if (bRecordStageState(pctx, s, tss, v)) return;
    pctx->dwTssIn[s][tss] = v;
    if (tss == D3DTSS_ADDRESS) pctx->dwTssIn[s][D3DTSS_ADDRESSU] = pctx->dwTssIn[s][D3DTSS_ADDRESSV] = v;
    ULONG* t = pctx->dwTss[s];
    if (tss == D3DTSS_TEXTUREMAP) {
        // Going from no texture to a texture also marks the operands dirty, not just the handle;
        // replacing one texture by another does not.
        if (t[0] == 0 && v) pctx->dwTexDirty[s] |= TD_OPERANDS;
        // Stage 1 does not stay textured without stage 0: its effective handle is cleared and
        // marked dirty. dwTssIn[1] is left alone and still holds the handle that was set.
        if (s == 0 && v == 0 && pctx->dwTss[1][0]) {
            pctx->dwTss[1][0] = 0;
            pctx->dwTexDirty[1] |= TD_HANDLE;
        }
    }
    // A stage state that sets colour or alpha operations or arguments directly ends the mode in
    // which SF_TEXMAPBLEND stands.
    if (tss >= D3DTSS_COLOROP && tss <= D3DTSS_ALPHAARG2) pctx->dwStateFlags &= ~SF_TEXMAPBLEND;
    // An unchanged value costs nothing, except for the texture handle, which is marked dirty even
    // when the same one is set again.
    if (t[tss] != v || tss == D3DTSS_TEXTUREMAP) {
        t[tss] = v;
        if (tss == D3DTSS_ADDRESS) t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = v;
        // One dirty bit per state number, with bit 0 added for any change. State 5, for example,
        // sets bits 5 and 0.
        pctx->dwTexDirty[s] |= (1u << tss) | 1;
    }
    // Both stages are recomputed from dwTss. An index of 8 or more falls back to the stage's own
    // number: a value of 9 on stage 1 gives coordinate set 1, on stage 0 set 0.
    if (tss == D3DTSS_TEXCOORDINDEX) {
        pctx->dwTexCoordIndex[0] = pctx->dwTss[0][D3DTSS_TEXCOORDINDEX] >= 8 ? 0 : pctx->dwTss[0][D3DTSS_TEXCOORDINDEX];
        pctx->dwTexCoordIndex[1] = pctx->dwTss[1][D3DTSS_TEXCOORDINDEX] >= 8 ? 1 : pctx->dwTss[1][D3DTSS_TEXCOORDINDEX];
    }
}

// Sets one render state. For an execute buffer, numbers 257 to 512 are not states but switches
// that lock states 1 to 256 against later changes from such buffers; other calls skip the whole
// override step.
VOID vRenderState(Walk& w, ULONG state, ULONG value) {
    D3DCONTEXT* pctx = w.pctx;
    if (w.pd->dwFlags & D3DHALDP2_EXECUTEBUFFER) {
        if (state > 512) return;
        // The caller's table takes the value even when an override below keeps it from taking
        // effect.
        if (w.pd->lpdwRStates) w.pd->lpdwRStates[state] = value;
        if (state > 256) {
            // The override for state k arrives as state 256 + k and uses bit k - 1. State 264
            // gives n = 7, which is bit 7 of word 0, and a later set of state 8 tests (8 - 1) = 7,
            // the same bit.
            const ULONG n = state - 257;
            if (value) pctx->dwOverride[n / 32] |= 1u << (n % 32);
            else pctx->dwOverride[n / 32] &= ~(1u << (n % 32));
            return;
        }
        if (state >= 1 && (pctx->dwOverride[(state - 1) / 32] & (1u << ((state - 1) % 32)))) return;
    }
    // Recording is asked first; numbers from 256 up get no further, which keeps the index into
    // dwRenderState below 256.
    if (bRecordRenderState(pctx, state, value) || state >= 256) return;
    pctx->dwRenderState[state] = value;
    ulSetRenderState(pctx, state, value);
}

// The shift of the W range: log2 of the integer part of W far, rounded up.
ULONG ulWShift(FLOAT wFar) {
    ULONG v = static_cast<ULONG>(static_cast<long long>(wFar));
    ULONG k = 0;
    bool bDropped = false;
    while (v > 1) {
        bDropped |= (v & 1) != 0;
        v >>= 1, ++k;
    }
    return k + (bDropped ? 1 : 0);
}

// One command; the next command's address in *ppjNext. S_OK or the failure for ddrval.
HRESULT hrCommand(Walk& w, const BYTE* pj, const BYTE** ppjNext) {
    D3DCONTEXT* pctx = w.pctx;
    const BYTE op = pj[0];
    // The count has 16 bits, so the products of count and a fixed record size below stay far
    // within 32 bits; sizes read from the data itself need more care.
    const ULONG count = usAt(pj + 2);
    const BYTE* data = pj + 4;
    const ULONG stride = w.vl.cjStride;
    auto need = [&](ULONG cj) { return w.bFits(data, cj); };
    // Only moves the pointer; each use relies on a preceding need() that covers the same bytes.
    auto next = [&](ULONG cj) {
        *ppjNext = data + cj;
        return S_OK;
    };
    switch (op) {
    case D3DDP2OP_POINTS: {
        if (!need(4 * count)) return D3DERR_COMMAND_UNPARSED;
        CullNone cull(pctx);
        w.prepare();
        for (ULONG r = 0; r < count; ++r) {
            const ULONG n = usAt(data + 4 * r), s = usAt(data + 4 * r + 2);
            // The vertices of a record are contiguous, so testing the first and the last covers
            // those between. For s = 10 and n = 4 these are 10 and 13.
            if (!w.bVertexOk(s) || !w.bVertexOk(s + n - 1)) return D3DERR_COMMAND_UNPARSED;
            for (ULONG i = 0; i < n; ++i) vDrawPoint(pctx, w.vertex(s + i), &w.vl, w.vertex(s + i));
        }
        return next(4 * count);
    }
    case D3DDP2OP_INDEXEDLINELIST:
    case D3DDP2OP_INDEXEDLINELIST2: {
        // The second form puts a 16-bit start vertex ahead of the index pairs; the first form has
        // none and counts from vertex 0.
        const ULONG head = op == D3DDP2OP_INDEXEDLINELIST2 ? 2 : 0;
        if (!need(head + 4 * count)) return D3DERR_COMMAND_UNPARSED;
        const ULONG s = head ? usAt(data) : 0;
        CullNone cull(pctx);
        w.prepare();
        for (ULONG r = 0; r < count; ++r) {
            // The start is added before the check, so the sum is what gets tested: start 100 and
            // index 5 need vertex 105 to exist.
            const ULONG a = s + usAt(data + head + 4 * r), b = s + usAt(data + head + 4 * r + 2);
            if (!w.bVertexOk(a) || !w.bVertexOk(b)) return D3DERR_COMMAND_UNPARSED;
            vDrawLine(pctx, w.vertex(a), w.vertex(b), w.vertex(a), &w.vl);
        }
        return next(head + 4 * count);
    }
    case D3DDP2OP_INDEXEDTRIANGLELIST: {
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        // All records are checked before anything is drawn, so a bad index rejects the whole list.
        // Each record is 8 bytes, of which the first three 16-bit words are the indices.
        for (ULONG r = 0; r < count; ++r)
            for (ULONG k = 0; k < 3; ++k)
                if (!w.bVertexOk(usAt(data + 8 * r + 2 * k))) return D3DERR_COMMAND_UNPARSED;
        w.prepare();
        // The records are u16 aligned in the run; the renderers read them as such.
        alignas(4) USHORT aus[4 * 256];
        // The aligned buffer holds 256 records, so longer lists are drawn in groups: 600 triangles
        // go out as 256, 256 and 88.
        for (ULONG r0 = 0; r0 < count; r0 += 256) {
            const ULONG c = count - r0 < 256 ? count - r0 : 256;
            std::memcpy(aus, data + 8 * r0, 8 * c);
            vRenderIdxList(pctx, c, w.pjVertices, aus, &w.vl);
        }
        return next(8 * count);
    }
    case D3DDP2OP_LINELIST:
    case D3DDP2OP_LINESTRIP: {
        if (!need(2)) return D3DERR_COMMAND_UNPARSED;
        const ULONG s = usAt(data);
        const bool bList = op == D3DDP2OP_LINELIST;
        // The last vertex touched: 3 lines from s = 10 reach vertex 15 as a list (10 + 6 - 1) and
        // vertex 13 as a strip (10 + 3). With count 0 the list formula is meaningless, hence the
        // count test before it is used.
        const ULONG last = bList ? s + 2 * count - 1 : s + count;
        if (count && (!w.bVertexOk(s) || !w.bVertexOk(last))) return D3DERR_COMMAND_UNPARSED;
        CullNone cull(pctx);
        w.prepare();
        for (ULONG i = 0; i < count; ++i) {
            const ULONG a = bList ? s + 2 * i : s + i;
            vDrawLine(pctx, w.vertex(a), w.vertex(a + 1), w.vertex(a), &w.vl);
        }
        return next(2);
    }
    case D3DDP2OP_INDEXEDLINESTRIP: {
        // A strip of count lines has count + 1 indices, after the 16-bit start vertex.
        if (!need(2 + 2 * (count + 1))) return D3DERR_COMMAND_UNPARSED;
        const ULONG s = usAt(data);
        CullNone cull(pctx);
        w.prepare();
        for (ULONG i = 0; i < count; ++i) {
            const ULONG a = s + usAt(data + 2 + 2 * i), b = s + usAt(data + 4 + 2 * i);
            if (!w.bVertexOk(a) || !w.bVertexOk(b)) return D3DERR_COMMAND_UNPARSED;
            vDrawLine(pctx, w.vertex(a), w.vertex(b), w.vertex(a), &w.vl);
        }
        return next(2 + 2 * (count + 1));
    }
    case D3DDP2OP_TRIANGLELIST:
    case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: {
        if (!need(2)) return D3DERR_COMMAND_UNPARSED;
        const ULONG s = usAt(data);
        const ULONG type = op == D3DDP2OP_TRIANGLELIST ? kList : op == D3DDP2OP_TRIANGLESTRIP ? kStrip : kFan;
        // The renderer is given vertices, not triangles: 10 triangles are 30 vertices as a list
        // and 12 as a strip or fan.
        const ULONG c = type == kList ? 3 * count : count + 2;
        const bool bTested = type == kFan || count != 0;
        if (bTested && (!w.bVertexOk(s) || !w.bVertexOk(s + c - 1))) return D3DERR_COMMAND_UNPARSED;
        w.prepare();
        // This fan form carries no flags word of its own, so all bits are passed set; the inline
        // fan passes the word from the run.
        vRenderTriangles(pctx, type, c, w.vertex(s), type == kFan ? 0xFFFFFFFF : 0, &w.vl, FALSE);
        return next(2);
    }
    case D3DDP2OP_INDEXEDTRIANGLESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_INDEXEDTRIANGLE2: {
        const bool bList = op == D3DDP2OP_INDEXEDTRIANGLE2;
        const ULONG c = bList ? 3 * count : count + 2;
        if (!need(2 + 2 * c)) return D3DERR_COMMAND_UNPARSED;
        const ULONG s = usAt(data);
        // The indices are tested with the start added, because the renderer below gets vertex(s)
        // as its base and the indices unshifted.
        if (bList || count)
            for (ULONG i = 0; i < c; ++i)
                if (!w.bVertexOk(s + usAt(data + 2 + 2 * i))) return D3DERR_COMMAND_UNPARSED;
        w.prepare();
        // The indices may lie at any alignment in the run: the renderers get an aligned copy.
        auto* pus = c ? static_cast<USHORT*>(EngAllocMem(0, 2 * c, ALLOC_TAG)) : nullptr;
        // Null here means an empty list or a failed allocation; in both cases nothing is drawn and
        // the walk goes on with the next command.
        if (pus) {
            std::memcpy(pus, data + 2, 2 * c);
            vRenderIndexed(pctx, bList ? kList : op == D3DDP2OP_INDEXEDTRIANGLESTRIP ? kStrip : kFan, c, w.vertex(s), pus, &w.vl);
            EngFreeMem(pus);
        }
        return next(2 + 2 * c);
    }
    case D3DDP2OP_TRIANGLEFAN_IMM:
    case D3DDP2OP_LINELIST_IMM: {
        const bool bFan = op == D3DDP2OP_TRIANGLEFAN_IMM;
        const ULONG_PTR at = reinterpret_cast<ULONG_PTR>(pj);
        // Inline vertices begin at a 4-byte boundary measured from the command's address, not from
        // the data. If pj is 2 past a boundary, pjAligned is pj + 2 and a fan's vertices start at
        // pj + 10, while its flags are still read at pj + 4.
        const BYTE* pjAligned = reinterpret_cast<const BYTE*>((at + 3) & ~ULONG_PTR(3));
        const BYTE* pjVertices = pjAligned + (bFan ? 8 : 4);
        // An inline line list carries two vertices a line, as the runtime writes it.
        const ULONG c = bFan ? count + 2 : 2 * count;
        // The flags and the vertices are tested separately, since alignment may leave a gap
        // between them. No vertex count of the call applies here: the vertices lie in the run, so
        // its end is their limit.
        if (!need(bFan ? 4 : 0) || !w.bFits(pjVertices, c * stride)) return D3DERR_COMMAND_UNPARSED;
        const ULONG fl = bFan ? ulAt(data) : 0;
        if (bFan) {
            w.prepare();
            vRenderTriangles(pctx, kFan, c, pjVertices, fl, &w.vl, TRUE);
        } else {
            CullNone cull(pctx);
            w.prepare();
            for (ULONG i = 0; i < count; ++i) {
                const BYTE* a = pjVertices + 2 * i * stride;
                vDrawLine(pctx, a, a + stride, a, &w.vl);
            }
        }
        *ppjNext = pjVertices + c * stride;
        return S_OK;
    }
    case D3DDP2OP_RENDERSTATE:
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        for (ULONG r = 0; r < count; ++r) vRenderState(w, ulAt(data + 8 * r), ulAt(data + 8 * r + 4));
        return next(8 * count);
    case D3DDP2OP_TEXTURESTAGESTATE:
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        // Set even when the count is 0, and before the states are applied.
        pctx->dwStateFlags |= SF_STAGE_STATES;
        for (ULONG r = 0; r < count; ++r)
            vTextureStageState(pctx, usAt(data + 8 * r), usAt(data + 8 * r + 2), ulAt(data + 8 * r + 4));
        return next(8 * count);
    case D3DDP2OP_VIEWPORTINFO:
        if (!need(16 * count)) return D3DERR_COMMAND_UNPARSED;
        // Only the first record is used, though all of them are stepped over; the target is marked
        // dirty in any case.
        if (count) {
            pctx->dwViewportX = ulAt(data), pctx->dwViewportY = ulAt(data + 4);
            pctx->dwViewportWidth = ulAt(data + 8), pctx->dwViewportHeight = ulAt(data + 12);
        }
        pctx->dwDirty |= DIRTY_TARGET;
        return next(16 * count);
    case D3DDP2OP_WINFO:
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        if (count) {
            std::memcpy(&pctx->fWNear, data, 4), std::memcpy(&pctx->fWFar, data + 4, 4);
            // The shift is derived from W far and must be recomputed whenever fWFar changes.
            pctx->dwWShift = ulWShift(pctx->fWFar);
        }
        pctx->dwDirty |= DIRTY_ZCTRL | DIRTY_FOGTABLE;
        pctx->dwStateFlags |= SF_WRANGE;
        return next(8 * count);
    // Palette commands change nothing here; their length is still checked so that the walk lands
    // on the next command.
    case D3DDP2OP_SETPALETTE: return need(12 * count) ? next(12 * count) : D3DERR_COMMAND_UNPARSED;
    case D3DDP2OP_UPDATEPALETTE: {
        if (!need(8)) return D3DERR_COMMAND_UNPARSED;
        // The fixed 8 bytes had to be checked first, as the entry count is read from them. 256
        // entries make 8 + 1024 = 1032 bytes.
        const ULONG cj = 8 + 4 * usAt(data + 6);
        return need(cj) ? next(cj) : D3DERR_COMMAND_UNPARSED;
    }
    case D3DDP2OP_SETRENDERTARGET: {
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        if (count) {
            // Each record would replace the one before, so only the last is set.
            const BYTE* r = data + 8 * (count - 1);
            if (HRESULT hr = hrSetRenderTarget(pctx, ulAt(r), ulAt(r + 4))) return hr;
        }
        return next(8 * count);
    }
    case D3DDP2OP_CLEAR: {
        const ULONG cj = 16 + 16 * count;
        if (!need(cj)) return D3DERR_COMMAND_UNPARSED;
        FLOAT depth;
        std::memcpy(&depth, data + 8, 4);
        D3DRECT arc[64] = {};
        // The rectangles go to the clear in groups; a run of them is outside input of any length.
        // A clear that cannot find its surfaces is reported, not passed over.
        for (ULONG r0 = 0; r0 < count; r0 += 64) {
            // 130 rectangles make three clears of 64, 64 and 2. A failure stops at that group,
            // with the earlier groups already cleared.
            const ULONG c = count - r0 < 64 ? count - r0 : 64;
            std::memcpy(arc, data + 16 + 16 * r0, 16 * c);
            if (HRESULT hr = hrClear(pctx, ulAt(data), ulAt(data + 4), depth, ulAt(data + 12), arc, c)) return hr;
        }
        // The loop above does not run for a count of 0, so a clear without rectangles needs its
        // own call.
        if (count == 0)
            if (HRESULT hr = hrClear(pctx, ulAt(data), ulAt(data + 4), depth, ulAt(data + 12), arc, 0)) return hr;
        return next(cj);
    }
    case D3DDP2OP_DELETEVERTEXSHADER:
    case D3DDP2OP_DELETEPIXELSHADER: return need(4 * count) ? next(4 * count) : D3DERR_COMMAND_UNPARSED;
    case D3DDP2OP_SETPIXELSHADER: return need(4) ? next(4) : D3DERR_COMMAND_UNPARSED;
    case D3DDP2OP_SETVERTEXSHADER:
        // A handle a record: the runtime writes one, but the command's length is its count's, and
        // the last handle is the one left bound.
        if (!need(4 * count)) return D3DERR_COMMAND_UNPARSED;
        if (count)
            if (HRESULT hr = hrBindVertexShader(pctx, ulAt(data + 4 * (count - 1)))) return hr;
        return next(4 * count);
    case D3DDP2OP_CREATEVERTEXSHADER:
    case D3DDP2OP_SETVERTEXSHADERCONST:
    case D3DDP2OP_CREATEPIXELSHADER:
    case D3DDP2OP_SETPIXELSHADERCONST: {
        // Records of their own size: a header, then its declaration and code or constants.
        const BYTE* p = data;
        for (ULONG r = 0; r < count; ++r) {
            const ULONG head = op == D3DDP2OP_CREATEVERTEXSHADER ? 12 : 8;
            if (!w.bFits(p, head)) return D3DERR_COMMAND_UNPARSED;
            // Sizes come from the run, so they are summed in 64 bits. A constant count of
            // 0x10000000 times 16 would be 0 in 32 bits and pass the test below; in 64 bits it is
            // 4 GB and fails.
            unsigned long long cj;
            if (op == D3DDP2OP_CREATEVERTEXSHADER) cj = 0ull + ulAt(p + 4) + ulAt(p + 8);
            else if (op == D3DDP2OP_CREATEPIXELSHADER) cj = ulAt(p + 4);
            else cj = 16ull * ulAt(p + 4);
            // Subtracting head cannot go below zero, because bFits(p, head) has just held.
            if (cj > static_cast<ULONG>(w.pjEnd - p) - head) return D3DERR_COMMAND_UNPARSED;
            p += head + cj;
        }
        *ppjNext = p;
        return S_OK;
    }
    case D3DDP2OP_BUFFERBLT: return need(24 * count) ? next(24 * count) : D3DERR_COMMAND_UNPARSED;
    case D3DDP2OP_STATESET:
        if (!need(12 * count)) return D3DERR_COMMAND_UNPARSED;
        // Records are 12 bytes, but only the first two words are passed on.
        for (ULONG r = 0; r < count; ++r) vStateSet(pctx, ulAt(data + 12 * r), ulAt(data + 12 * r + 4));
        return next(12 * count);
    case D3DDP2OP_SETSTREAMSOURCE:
        if (!need(12 * count)) return D3DERR_COMMAND_UNPARSED;
        for (ULONG r = 0; r < count; ++r) vSetStreamSource(pctx, ulAt(data + 12 * r), ulAt(data + 12 * r + 4), ulAt(data + 12 * r + 8));
        return next(12 * count);
    case D3DDP2OP_SETSTREAMSOURCEUM:
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        for (ULONG r = 0; r < count; ++r)
            vSetStreamSourceUM(pctx, ulAt(data + 8 * r), ulAt(data + 8 * r + 4), w.pjUser, w.pd->dwVertexLength, w.cjUser);
        return next(8 * count);
    case D3DDP2OP_SETINDICES:
        if (!need(8 * count)) return D3DERR_COMMAND_UNPARSED;
        for (ULONG r = 0; r < count; ++r) vSetIndices(pctx, ulAt(data + 8 * r), ulAt(data + 8 * r + 4));
        return next(8 * count);
    case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_DRAWPRIMITIVE2:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2: {
        const bool bIndexed = op == D3DDP2OP_DRAWINDEXEDPRIMITIVE || op == D3DDP2OP_DRAWINDEXEDPRIMITIVE2;
        const ULONG cj = bIndexed ? 24 : 12;
        if (!need(cj * count)) return D3DERR_COMMAND_UNPARSED;
        // Prepared once for all records, with the stream layout rather than the call's own vertex
        // layout.
        vPrepareDraw(pctx, &pctx->vlStream);
        const VERTEXLAYOUT* pvl = &pctx->vlStream;
        for (ULONG r = 0; r < count; ++r) {
            const BYTE* p = data + cj * r;
            const ULONG a = ulAt(p), b = ulAt(p + 4), c = ulAt(p + 8);
            HRESULT hr = S_OK;
            switch (op) {
            case D3DDP2OP_DRAWPRIMITIVE: hr = hrDrawPrimitive(pctx, a, b, c, pvl); break;
            case D3DDP2OP_DRAWPRIMITIVE2: hr = hrDrawPrimitive2(pctx, a, b, c, pvl, 0, FALSE); break;
            case D3DDP2OP_CLIPPEDTRIANGLEFAN: hr = hrDrawClippedTriangleFan(pctx, a, b, c, pvl); break;
            case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
                // The second word is a signed base added to indices, so it may be negative.
                hr = hrDrawIndexedPrimitive(pctx, a, static_cast<LONG>(b), ulAt(p + 16), ulAt(p + 20), pvl);
                break;
            default: hr = hrDrawIndexedPrimitive2(pctx, a, static_cast<LONG>(b), ulAt(p + 16), ulAt(p + 20), pvl); break;
            }
            if (hr) return hr;
        }
        return next(cj * count);
    }
    case D3DDP2OP_DRAWRECTPATCH:
    case D3DDP2OP_DRAWTRIPATCH: {
        // The chip draws no patches; each record still carries its own trailing data.
        const bool bRect = op == D3DDP2OP_DRAWRECTPATCH;
        const ULONG cjSegs = bRect ? 16 : 12, cjInfo = bRect ? 28 : 16;
        const BYTE* p = data;
        for (ULONG r = 0; r < count; ++r) {
            if (!w.bFits(p, 8)) return D3DERR_COMMAND_UNPARSED;
            const ULONG fl = ulAt(p + 4);
            // Flag bits 1 and 2 each announce a trailing block. A rectangle patch with both takes
            // 8 + 16 + 28 = 52 bytes, a triangle patch 8 + 12 + 16 = 36.
            const ULONG cj = 8 + ((fl & 1) ? cjSegs : 0) + ((fl & 2) ? cjInfo : 0);
            if (!w.bFits(p, cj)) return D3DERR_COMMAND_UNPARSED;
            p += cj;
        }
        vPrepareDraw(pctx, &pctx->vlStream);
        *ppjNext = p;
        return S_OK;
    }
    case D3DDP2OP_TEXBLT: {
        if (!need(sizeof(D3DHAL_DP2TEXBLT) * count)) return D3DERR_COMMAND_UNPARSED;
        for (ULONG i = 0; i < count; ++i) {
            D3DHAL_DP2TEXBLT tb;
            // Copied into a local so that the blit gets an aligned structure whatever the record's
            // address.
            std::memcpy(&tb, data + sizeof tb * i, sizeof tb);
            if (HRESULT hr = hrTexBlt(pctx, &tb)) return hr;
        }
        return next(sizeof(D3DHAL_DP2TEXBLT) * count);
    }
    default: break;
    }
    // The caller takes E_NOTIMPL from here as an unknown command and passes it to the runtime's
    // parser, so a helper whose result is returned above should not use that code for an ordinary
    // failure.
    return E_NOTIMPL;  // not a command of the table: the runtime's parser
}

}  // namespace

// Reports through ddrval and returns DDHAL_DRIVER_HANDLED on every path. The order matters:
// context, command buffer, target, vertices, then the walk, since commands rely on all of them.
DWORD APIENTRY DrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pd) {
    D3DCONTEXT* pctx = pctxOf(pd->dwhContext);
    if (!pctx) {
        pd->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    PDEV* ppdev = pctx->ppdev;
    const BYTE* pjBase = pd->lpDDCommands ? reinterpret_cast<const BYTE*>(pd->lpDDCommands->lpGbl->fpVidMem) : nullptr;
    if (!pjBase) {
        pd->ddrval = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    Walk w{pctx, pd, pjBase, nullptr, nullptr, nullptr, {}};
    const BYTE* pj = pjBase + pd->dwCommandOffset;
    w.pjEnd = pj + pd->dwCommandLength;
    // The length test keeps an empty run from being read. A run that opens by setting its target
    // skips the lookup below, so a lost or stale old target does not fail the call.
    const bool bFirstIsTarget = pd->dwCommandLength >= 1 && pj[0] == D3DDP2OP_SETRENDERTARGET;
    if (!bFirstIsTarget) {
        pctx->bForceResend = 0;
        SURFHANDLE* pt = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
        SURFHANDLE* pz = pSurfHandleLookup(pctx->dwZHandle, pctx);
        // A missing target ends the call, but a missing Z buffer does not: pz may be null and is
        // stored as such.
        if (!pt || (ppdev->flRenderTargetLost & 1)) {
            pd->ddrval = DDERR_SURFACELOST;
            return DDHAL_DRIVER_HANDLED;
        }
        // Handles are looked up afresh for each call and compared with the cached pointers; a
        // difference in either forces the texture stages dirty and the context to be validated
        // again.
        if (pt != pctx->pTarget) pctx->pTarget = pt, pctx->bForceResend = 1;
        if (pz != pctx->pZBuffer) pctx->pZBuffer = pz, pctx->bForceResend = 1;
        if (pctx->bForceResend) {
            pctx->dwTexDirty[0] = pctx->dwTexDirty[1] = kTexStageAll;
            vD3DValidateContext(pctx);
        }
    }
    const BYTE* pjVertices;
    if (pd->dwFlags & D3DHALDP2_USERMEMVERTICES) {
        pjVertices = pd->lpVertices ? static_cast<const BYTE*>(pd->lpVertices) + pd->dwVertexOffset : nullptr;
        w.pjUser = pjVertices;
    } else {
        pjVertices = pd->lpDDVertex ? reinterpret_cast<const BYTE*>(pd->lpDDVertex->lpGbl->fpVidMem) + pd->dwVertexOffset : nullptr;
        // Undoes the offset added to a null base, which would otherwise pass for a real address.
        if (pd->lpDDVertex && !pd->lpDDVertex->lpGbl->fpVidMem) pjVertices = nullptr;
    }
    w.pjVertices = pjVertices;
    // Up to version 3 the call's vertices are the only source, so they are required and become
    // stream 0. Later versions may draw from streams alone and can come without them.
    if (pctx->dwInterfaceVersion <= 3) {
        if (!pjVertices) {
            pd->ddrval = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
        pctx->pVertexData = pjVertices;
        pctx->dwVertexShader = pd->dwVertexType;
        if (hrDecodeFVF(pd->dwVertexType, &w.vl)) {
            pd->ddrval = D3DERR_COMMAND_UNPARSED;
            pd->dwErrorOffset = pd->dwCommandOffset;
            return DDHAL_DRIVER_HANDLED;
        }
        pctx->dwFVF = pd->dwVertexType;
        // Stream 0 shares the base now: its draws must stay within the call's vertices.
        const unsigned long long cj = 1ull * pd->dwVertexLength * w.vl.cjStride;
        // A size beyond 32 bits is stored as 0 rather than cut down to some unrelated smaller
        // number.
        pctx->dwStreamBytes = cj > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(cj);
        pctx->dwStreamVertexCount = pd->dwVertexLength;
    } else if (pjVertices) {
        // The older primitive commands still draw from the call's vertices; stream 0 keeps its own.
        if (hrDecodeFVF(pd->dwVertexType, &w.vl) == S_OK) pctx->dwFVF = pd->dwVertexType;
    }
    w.vl.pjStart = pjVertices;
    // Has to wait until the vertex type is decoded, because the stride comes from there.
    if (w.pjUser) {
        const unsigned long long cjUser = 1ull * pd->dwVertexLength * w.vl.cjStride;
        w.cjUser = cjUser > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(cjUser);
    }
    w.vl.pjEnd = w.vl.pjStart + pd->dwVertexLength * w.vl.cjStride;

    pd->ddrval = D3D_OK;
    while (pj < w.pjEnd) {
        if (!bDxCmdBufferMode(ppdev) && (ppdev->flDriver & kIdleEveryCommand)) vWaitForIdle(ppdev);
        const BYTE* pjNext = nullptr;
        // A tail shorter than the 4-byte header is a parse error, and hrCommand can read the
        // header untested.
        HRESULT hr = w.bFits(pj, 4) ? hrCommand(w, pj, &pjNext) : D3DERR_COMMAND_UNPARSED;
        if (hr == E_NOTIMPL) {
            auto pfn = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(ppdev->pfnParseUnknownCommand);
            LPVOID pvNext = nullptr;
            hr = pfn ? pfn(const_cast<BYTE*>(pj), &pvNext) : D3DERR_COMMAND_UNPARSED;
            pjNext = static_cast<const BYTE*>(pvNext);
            // The parser's answer is outside input: it must move on within the run.
            if (hr == S_OK && (pjNext <= pj || pjNext > w.pjEnd)) hr = D3DERR_COMMAND_UNPARSED;
        }
        if (hr != S_OK) {
            pd->ddrval = hr;
            // Measured from the start of the buffer, so it includes dwCommandOffset. Commands
            // before the failing one keep their effect.
            pd->dwErrorOffset = static_cast<DWORD>(pj - pjBase);
            break;
        }
        // Runs after every successful command. For a stage flagged in bStageDefault the dirty bits
        // are replaced, not added to, and the flag is cleared so that this happens once.
        for (ULONG s = 0; s < 2; ++s) {
            if (!pctx->bStageDefault[s]) continue;
            pctx->bStageDefault[s] = 0;
            pctx->dwTexDirty[s] = (pctx->dwTexDirty[s] & TD_ADDRESS) ? 0x706E : 0x6E;
        }
        pj = pjNext;
    }
    return DDHAL_DRIVER_HANDLED;
}
