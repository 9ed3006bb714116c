// Vertex stream 0, the index buffer and the vertex shader of the newer interface, and the draws that
// read them. Every vertex and index a draw names is tested against its buffer before anything of the
// draw is sent: the buffers' contents are the application's.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// These values are also passed on unchanged to vRenderTriangles and vRenderIndexed.
constexpr ULONG kPointList = 1, kLineList = 2, kLineStrip = 3, kList = 4, kStrip = 5, kFan = 6;

// Vertices a draw of `type` with `count` primitives reads (0 for the types it does not draw).
unsigned long long cVertices(ULONG type, ULONG count) {
    switch (type) {
    case kPointList: return count % 65536;
    case kLineList: return 2ull * count;
    case kLineStrip: return count ? count + 1ull : 0;
    case kList: return 3ull * count;
    case kStrip:
    case kFan: return count + 2ull;
    default: return 0;
    }
}

// The stream must supply at least as many bytes per vertex as the layout reads. Draws that fail
// this test return S_OK without drawing.
bool bStreamReady(const D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl) {
    return pctx->dwStreamStride && pvl->cjStride && pctx->dwStreamStride >= pvl->cjStride && pctx->pVertexData;
}

// A vertex at byte `pos` of stream 0 lies whole inside the bound buffer.
bool bVertexInStream(const D3DCONTEXT* pctx, long long pos, ULONG stride) {
    // The sign is tested first, as a negative position would turn into a huge unsigned one. With
    // 100 bytes and a stride of 32, position 68 is the last that passes.
    return pos >= 0 && static_cast<unsigned long long>(pos) + stride <= pctx->dwStreamBytes;
}

// Copies the bytes because an index offset need not be aligned. Two-byte indices are
// zero-extended; other strides read four bytes.
ULONG ulIndexAt(const BYTE* pj, ULONG stride) {
    if (stride == 2) {
        USHORT us;
        std::memcpy(&us, pj, 2);
        return us;
    }
    ULONG ul;
    std::memcpy(&ul, pj, 4);
    return ul;
}

}  // namespace

VOID vSetVertexShader(D3DCONTEXT* pctx, ULONG handle) {
    if (pctx->bRecording) {
        // Recorded without a check; the handle is judged when the block is executed. Without the
        // flag, execute and capture would pass over the slot.
        if (ULONG* pb = static_cast<ULONG*>(pctx->pRecordBlock)) pb[3] = handle, pb[SB_FLAGS] |= SB_HAS_SHADER;
        return;
    }
    // Zero and odd handles leave the current shader as it was.
    if (handle && !(handle & 1)) pctx->dwVertexShader = handle;
}

HRESULT hrBindVertexShader(D3DCONTEXT* pctx, ULONG handle) {
    vSetVertexShader(pctx, handle);
    // While recording, the handle has only gone into the block, so the layout in use must stay
    // untouched.
    if (pctx->bRecording) return S_OK;
    if (hrDecodeFVF(handle, &pctx->vlStream)) return D3DERR_COMMAND_UNPARSED;
    // Reached only after a successful decode, so a rejected handle leaves dwFVF as it was.
    pctx->dwFVF = handle;
    pctx->bAddDiffuse = pctx->bAddSpecular = 0;
    return S_OK;
}

VOID vSetStreamSource(D3DCONTEXT* pctx, ULONG stream, ULONG handle, ULONG stride) {
    if (pctx->bRecording) {
        ULONG* pb = static_cast<ULONG*>(pctx->pRecordBlock);
        if (!pb || stream > 15) return;
        // Each stream has three dwords in the block: number, handle and stride. All 16 streams can
        // be recorded, though outside a recording only stream 0 is bound.
        ULONG* r = pb + SB_STREAMS + 3 * stream;
        r[0] = stream, r[1] = handle, r[2] = stride;
        pb[SB_FLAGS] |= SB_HAS_STREAM0 << stream;
        return;
    }
    const SURFHANDLE* psh = stream == 0 ? pSurfHandleLookup(handle, pctx) : nullptr;
    // A handle that is not found, or another stream, leaves the previous binding in place.
    if (!psh) return;
    pctx->pVertexData = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(psh->fpBuffer));
    pctx->dwStreamStride = stride;
    // Stride 0 leaves a stream that bStreamReady refuses, and the test also guards the division
    // below. A 1000-byte buffer at stride 32 counts 31 vertices, while the byte size stays 1000.
    pctx->dwStreamBytes = stride ? psh->cjBuffer : 0;
    pctx->dwStreamVertexCount = stride ? psh->cjBuffer / stride : 0;
    if (stride) pctx->dwStreamHandle = handle;
}

// Binds the caller's own memory as stream 0. Only the pointer is kept, so the memory must last as
// long as draws use it.
VOID vSetStreamSourceUM(D3DCONTEXT* pctx, ULONG stream, ULONG stride, const BYTE* pjUser, ULONG count, ULONG cjUser) {
    if (stream != 0) return;
    pctx->pVertexData = pjUser;
    pctx->dwStreamStride = stride;
    pctx->dwStreamVertexCount = count;
    // The stride comes with the commands; the call's memory ends where its own vertices do.
    const unsigned long long cj = 1ull * stride * count;
    // With stride 32 and count 100 the product is 3200; if cjUser is 2000, the stream ends at
    // 2000. The product is formed in 64 bits so it cannot wrap before the comparison.
    pctx->dwStreamBytes = cj > cjUser ? cjUser : static_cast<ULONG>(cj);
}

VOID vSetIndices(D3DCONTEXT* pctx, ULONG handle, ULONG stride) {
    if (pctx->bRecording) {
        if (ULONG* pb = static_cast<ULONG*>(pctx->pRecordBlock)) pb[4] = handle, pb[5] = stride, pb[SB_FLAGS] |= SB_HAS_INDICES;
        return;
    }
    const SURFHANDLE* psh = pSurfHandleLookup(handle, pctx);
    if (!psh) return;
    pctx->pIndexData = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(psh->fpBuffer));
    pctx->dwIndexBytes = psh->cjBuffer;
    // Stored as given; the indexed draws take 2 as two-byte indices and anything else as four-byte
    // ones.
    pctx->dwIndexStride = stride;
    pctx->dwIndexHandle = handle;
}

// The offset is in bytes from the start of the stream. The vertex range is tested as a whole
// before the first primitive goes out, so a rejected draw sends nothing.
HRESULT hrDrawPrimitive2(D3DCONTEXT* pctx, ULONG type, ULONG offset, ULONG count, const VERTEXLAYOUT* pvl, ULONG fl, BOOL bImm) {
    if (!bStreamReady(pctx, pvl)) return S_OK;
    const unsigned long long n = cVertices(type, count);
    if (n == 0) return S_OK;
    const ULONG stride = pvl->cjStride;
    // n makes the sum 64 bits wide. Ten list triangles at stride 32 take 960 bytes, so from offset
    // 64 the stream must hold at least 1024.
    if (offset + n * stride > pctx->dwStreamBytes) return D3DERR_COMMAND_UNPARSED;
    const BYTE* pv = pctx->pVertexData + offset;
    // The product fits 32 bits, since the test above holds every vertex below dwStreamBytes.
    auto at = [&](ULONG i) { return pv + i * stride; };
    switch (type) {
    case kPointList:
        for (ULONG i = 0; i < n; ++i) vDrawPoint(pctx, at(i), pvl, at(i));
        break;
    case kLineList:
    case kLineStrip: {
        const ULONG step = type == kLineList ? 2 : 1;
        for (ULONG i = 0; i < count; ++i) vDrawLine(pctx, at(step * i), at(step * i + 1), at(step * i), pvl);
        break;
    }
    default: vRenderTriangles(pctx, type, static_cast<ULONG>(n), pv, fl, pvl, bImm); break;
    }
    return S_OK;
}

HRESULT hrDrawPrimitive(D3DCONTEXT* pctx, ULONG type, ULONG start, ULONG count, const VERTEXLAYOUT* pvl) {
    const unsigned long long offset = 1ull * start * pvl->cjStride;
    // Caught here because the cast below would drop the high bits and could bring a far start back
    // into range. An unready stream still gives S_OK, as it does in hrDrawPrimitive2.
    if (offset > 0xFFFFFFFFull) return bStreamReady(pctx, pvl) ? D3DERR_COMMAND_UNPARSED : S_OK;
    return hrDrawPrimitive2(pctx, type, static_cast<ULONG>(offset), count, pvl, 0, FALSE);
}

// A fan whose offset is already in bytes; fl and the immediate flag go through to
// vRenderTriangles.
HRESULT hrDrawClippedTriangleFan(D3DCONTEXT* pctx, ULONG offset, ULONG fl, ULONG count, const VERTEXLAYOUT* pvl) {
    return hrDrawPrimitive2(pctx, kFan, offset, count, pvl, fl, TRUE);
}

// voffset and ioffset are in bytes, and voffset may be negative as long as the indices bring each
// vertex back into the stream. Point lists are not drawn indexed and return S_OK.
HRESULT hrDrawIndexedPrimitive2(D3DCONTEXT* pctx, ULONG type, LONG voffset, ULONG ioffset, ULONG count, const VERTEXLAYOUT* pvl) {
    if (!bStreamReady(pctx, pvl) || !pctx->pIndexData) return S_OK;
    const unsigned long long n = type == kPointList ? 0 : cVertices(type, count);
    if (n == 0) return S_OK;
    // Two-byte indices, or else four: read each at its own width.
    const ULONG istride = pctx->dwIndexStride == 2 ? 2 : 4;
    if (ioffset + n * istride > pctx->dwIndexBytes) return D3DERR_COMMAND_UNPARSED;
    const ULONG stride = pvl->cjStride;
    const BYTE* pji = pctx->pIndexData + ioffset;
    // Starting from the extremes, the first index sets both bounds; n is at least 1 here, so both
    // get set.
    ULONG lo = 0xFFFFFFFF, hi = 0;
    for (ULONG k = 0; k < n; ++k) {
        const ULONG i = ulIndexAt(pji + k * istride, istride);
        // Done in 64-bit signed arithmetic, so a negative voffset or a large index cannot wrap
        // into range.
        if (!bVertexInStream(pctx, voffset + static_cast<long long>(i) * stride, stride)) return D3DERR_COMMAND_UNPARSED;
        lo = i < lo ? i : lo, hi = i > hi ? i : hi;
    }
    // The renderers take 16-bit indices from a base: the draw's indices must lie within 65,536 vertices.
    if (hi - lo > 0xFFFF) return D3DERR_COMMAND_UNPARSED;
    // The base moves to the lowest vertex used, so indices 70000 to 70002 become 0 to 2 and fit 16
    // bits. The offsets are summed before the pointer is touched: voffset -320 with lo 10 at
    // stride 32 lands on byte 0.
    const BYTE* pv = pctx->pVertexData + (voffset + static_cast<long long>(lo) * stride);
    // 2 * n fits a ULONG, because n indices of at least two bytes each passed the test against
    // dwIndexBytes. If memory runs out, the draw is dropped and S_OK returned.
    auto* pus = static_cast<USHORT*>(EngAllocMem(0, static_cast<ULONG>(2 * n), ALLOC_TAG));
    if (!pus) return S_OK;
    for (ULONG k = 0; k < n; ++k) pus[k] = static_cast<USHORT>(ulIndexAt(pji + k * istride, istride) - lo);
    auto at = [&](ULONG k) { return pv + pus[k] * stride; };
    switch (type) {
    case kLineList:
    case kLineStrip: {
        // The step counts positions in the index list, not vertices; `at` turns each position into
        // a vertex through pus.
        const ULONG step = type == kLineList ? 2 : 1;
        for (ULONG i = 0; i < count; ++i) vDrawLine(pctx, at(step * i), at(step * i + 1), at(step * i), pvl);
        break;
    }
    default: vRenderIndexed(pctx, type, static_cast<ULONG>(n), pv, pus, pvl); break;
    }
    EngFreeMem(pus);
    return S_OK;
}

// Turns a base vertex and a start index into byte offsets: base -10 at stride 32 gives -320, and
// start 6 with two-byte indices gives 12.
HRESULT hrDrawIndexedPrimitive(D3DCONTEXT* pctx, ULONG type, LONG base, ULONG start, ULONG count, const VERTEXLAYOUT* pvl) {
    const long long voffset = 1ll * base * pvl->cjStride;
    const unsigned long long ioffset = 1ull * start * (pctx->dwIndexStride == 2 ? 2 : 4);
    // Offsets that do not fit the parameters of hrDrawIndexedPrimitive2 are refused before the
    // casts can cut them. With no stream or index buffer ready the answer stays S_OK, as it is
    // there.
    if (voffset < -0x80000000ll || voffset > 0x7FFFFFFFll || ioffset > 0xFFFFFFFFull)
        return bStreamReady(pctx, pvl) && pctx->pIndexData ? D3DERR_COMMAND_UNPARSED : S_OK;
    return hrDrawIndexedPrimitive2(pctx, type, static_cast<LONG>(voffset), static_cast<ULONG>(ioffset), count, pvl);
}
