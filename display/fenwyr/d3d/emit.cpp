// The vertex emitters: one vertex of a draw packet into the FIFO in the packet's word order (x, y,
// z, w, diffuse, specular, the stage pairs), one emitter for each combination of the components a
// layout has, and two that test the components vertex by vertex.
#include <array>
#include <cstring>
#include <utility>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kOne = 0x3F800000, kWBufferOne = 0x3F7FFFEF;
constexpr ULONG kDefaultDiffuse = 0xFFFFFFFF, kDefaultSpecular = 0;
constexpr double kZClampLimit = 0.9994;

ULONG ulAt(const BYTE* pv, ULONG off) {
    ULONG ul;
    std::memcpy(&ul, pv + off, 4);
    return ul;
}

// x, y, z as they stand, then w.
VOID vPosition(PDEV* ppdev, const BYTE* pv, ULONG w) {
    volatile ULONG* pul = ppdev->pulFifo;
    vFifoWriteDword(pul, 0, ulAt(pv, 0)), vFifoWriteDword(pul, 4, ulAt(pv, 4)), vFifoWriteDword(pul, 8, ulAt(pv, 8));
    vFifoWriteDword(pul, 0, w);
}

ULONG ulW(const D3DCONTEXT* pctx, const BYTE* pv, const VERTEXLAYOUT* pvl) {
    const ULONG rhw = ulAt(pv, pvl->ulRhw);
    // 1.0 and the floats just above it read as "no depth" to a W buffer.
    if ((pctx->dwStateFlags & SF_WBUFFER) && rhw >= kOne && rhw <= kOne + 7) return kWBufferOne;
    return rhw;
}

VOID vColoursAndPairs(D3DCONTEXT* pctx, const BYTE* pv, const VERTEXLAYOUT* pvl, ULONG t0, ULONG t1, bool bDiffuse,
                      bool bSpecular, bool bPair0, bool bPair1) {
    volatile ULONG* pul = pctx->ppdev->pulFifo;
    if (bDiffuse) vFifoWriteDword(pul, 0, ulAt(pv, pvl->ulDiffuse));
    else if (pctx->bAddDiffuse) vFifoWriteDword(pul, 0, kDefaultDiffuse);
    if (bSpecular) vFifoWriteDword(pul, 0, ulAt(pv, pvl->ulSpecular));
    else if (pctx->bAddSpecular) vFifoWriteDword(pul, 0, kDefaultSpecular);
    if (bPair0) vFifoWriteDword(pul, 0, ulAt(pv, t0)), vFifoWriteDword(pul, 0, ulAt(pv, t0 + 4));
    if (bPair1) vFifoWriteDword(pul, 0, ulAt(pv, t1)), vFifoWriteDword(pul, 0, ulAt(pv, t1 + 4));
}

template <ULONG N>
VOID vEmit(D3DCONTEXT* pctx, const BYTE* pv, const VERTEXLAYOUT* pvl, ULONG t0, ULONG t1) {
    vPosition(pctx->ppdev, pv, (N & 1) ? ulW(pctx, pv, pvl) : kOne);
    vColoursAndPairs(pctx, pv, pvl, t0, t1, N & 2, N & 4, N & 8, N & 16);
}

template <ULONG... N>
constexpr std::array<PFN_EMITVERTEX, sizeof...(N)> table(std::integer_sequence<ULONG, N...>) {
    return {vEmit<N>...};
}

}  // namespace

PFN_EMITVERTEX VertexEmitters[32] = {};
static const bool bEmittersFilled = [] {
    const auto t = table(std::make_integer_sequence<ULONG, 32>{});
    std::copy(t.begin(), t.end(), VertexEmitters);
    return true;
}();

VOID vEmitVertexAny(D3DCONTEXT* pctx, const BYTE* pv, const VERTEXLAYOUT* pvl, ULONG t0, ULONG t1) {
    const bool bW = (pctx->dwStateFlags & SF_VERTEX_W) && pvl->ulRhw;
    vPosition(pctx->ppdev, pv, bW ? ulW(pctx, pv, pvl) : kOne);
    vColoursAndPairs(pctx, pv, pvl, t0, t1, pvl->ulDiffuse, pvl->ulSpecular, bStageTextured(pctx, 0), bStageTextured(pctx, 1));
}

VOID vEmitVertexZClamp(D3DCONTEXT* pctx, const BYTE* pv, const VERTEXLAYOUT* pvl, ULONG t0, ULONG t1) {
    PDEV* ppdev = pctx->ppdev;
    if (!(pctx->dwStateFlags & SF_VERTEX_W) || !pvl->ulRhw) {
        vPosition(ppdev, pv, kOne);
    } else {
        FLOAT z;
        std::memcpy(&z, pv + 8, 4);
        volatile ULONG* pul = ppdev->pulFifo;
        vFifoWriteDword(pul, 0, ulAt(pv, 0)), vFifoWriteDword(pul, 4, ulAt(pv, 4));
        vFifoWriteDword(pul, 8, static_cast<double>(z) > kZClampLimit ? kOne : ulAt(pv, 8));
        vFifoWriteDword(pul, 12, ulAt(pv, pvl->ulRhw));
    }
    vColoursAndPairs(pctx, pv, pvl, t0, t1, pvl->ulDiffuse, pvl->ulSpecular, bStageTextured(pctx, 0), bStageTextured(pctx, 1));
}
