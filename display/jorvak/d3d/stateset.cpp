// State blocks: recorded in full, kept compacted to the states they mark, executed and captured.
#include <cstring>

#include "jorvak/d3d/dp2.h"

namespace {

constexpr ULONG kStreams = 16;
constexpr ULONG kTableStep = 1024;
constexpr ULONG kMaxHandle = 0xFFFFFF;

struct SBSTREAM {
    ULONG ulStream, ulHandle, ulStride;
};
struct SBHEAD {
    ULONG ulHandle;
    BOOL bCompact;
    ULONG flMask;  // SBM_*
    ULONG ulVertexShader;
    ULONG ulIndexHandle, ulIndexStride;
    SBSTREAM aStreams[kStreams];
};
struct SBPAIR {
    ULONG ulIndex, ulValue;
};

}  // namespace

// The full form, while recording (and kept when compaction would not save room).
struct STATEBLOCK {
    SBHEAD head;
    ULONG aulRender[256];
    ULONG aulStage[29];
    ULONG aulRenderMask[8];
    ULONG flStageMask;
};

namespace {

// The compact form: the head, the counts, then render-state pairs in ascending order and stage pairs.
struct COMPACTBLOCK {
    SBHEAD head;
    ULONG cRender, cStage;
    SBPAIR aPairs[1];
};

BOOL bMarked(const ULONG* pulMask, ULONG i) { return (pulMask[i >> 5] >> (i & 31)) & 1; }

STATEBLOCK* pCompacted(STATEBLOCK* pFull) {
    ULONG cRender = 0, cStage = 0;
    for (ULONG i = 0; i < 256; ++i) cRender += bMarked(pFull->aulRenderMask, i);
    for (ULONG i = 0; i < SB_STAGE_STATES; ++i) cStage += (pFull->flStageMask >> i) & 1;
    ULONG cj = offsetof(COMPACTBLOCK, aPairs) + (cRender + cStage) * sizeof(SBPAIR);
    if (cj >= sizeof(STATEBLOCK)) return pFull;
    auto* p = static_cast<COMPACTBLOCK*>(EngAllocMem(FL_ZERO_MEMORY, cj, ALLOC_TAG));
    if (!p) return pFull;
    p->head = pFull->head;
    p->head.bCompact = TRUE;
    p->cRender = cRender;
    p->cStage = cStage;
    SBPAIR* pp = p->aPairs;
    for (ULONG i = 0; i < 256; ++i)
        if (bMarked(pFull->aulRenderMask, i)) *pp++ = {i, pFull->aulRender[i]};
    for (ULONG i = 0; i < SB_STAGE_STATES; ++i)
        if ((pFull->flStageMask >> i) & 1) *pp++ = {i, pFull->aulStage[i]};
    EngFreeMem(pFull);
    return reinterpret_cast<STATEBLOCK*>(p);
}

// Visits every marked render state and stage state of either form; `pul` lets capture write back.
template <typename F>
VOID vEachState(STATEBLOCK* pBlock, F f) {
    if (pBlock->head.bCompact) {
        auto* p = reinterpret_cast<COMPACTBLOCK*>(pBlock);
        for (ULONG i = 0; i < p->cRender + p->cStage; ++i) f(i >= p->cRender, p->aPairs[i].ulIndex, &p->aPairs[i].ulValue);
        return;
    }
    for (ULONG i = 0; i < 256; ++i)
        if (bMarked(pBlock->aulRenderMask, i)) f(FALSE, i, &pBlock->aulRender[i]);
    for (ULONG i = 0; i < SB_STAGE_STATES; ++i)
        if ((pBlock->flStageMask >> i) & 1) f(TRUE, i, &pBlock->aulStage[i]);
}

VOID vEnd(D3DCTX* pCtx) {
    STATEBLOCK* p = pCtx->pRecording;
    pCtx->pRecording = nullptr;
    pCtx->bRecording = FALSE;
    if (!p) return;
    ULONG h = p->head.ulHandle;
    // Handles past kMaxHandle are not kept: the table's size could not be computed without wrapping.
    if (!h || h > kMaxHandle) {
        EngFreeMem(p);
        return;
    }
    if (h > pCtx->cStateBlocks) {
        ULONG c = (h / kTableStep + 1) * kTableStep;
        auto** pp = static_cast<STATEBLOCK**>(EngAllocMem(FL_ZERO_MEMORY, c * sizeof(STATEBLOCK*), ALLOC_TAG));
        if (!pp) {
            EngFreeMem(p);
            return;
        }
        if (pCtx->ppStateBlocks) {
            std::memcpy(pp, pCtx->ppStateBlocks, pCtx->cStateBlocks * sizeof(STATEBLOCK*));
            EngFreeMem(pCtx->ppStateBlocks);
        }
        pCtx->ppStateBlocks = pp;
        pCtx->cStateBlocks = c;
    }
    STATEBLOCK*& slot = pCtx->ppStateBlocks[h - 1];
    if (slot) EngFreeMem(slot);
    slot = pCompacted(p);
}

VOID vExecute(D3DCTX* pCtx, STATEBLOCK* pBlock) {
    vEachState(pBlock, [&](BOOL bStage, ULONG i, ULONG* pul) {
        if (bStage) {
            vD3DStoreStageState(pCtx, i, *pul, TRUE);
        } else {
            pCtx->aulRenderState[i] = *pul;
            vD3DSetRenderState(pCtx, i, *pul);
        }
    });
    vD3DTranslateStage(pCtx);
    pCtx->flDirty |= 0x7C04;
    const SBHEAD& h = pBlock->head;
    if (h.flMask & SBM_INDICES) vD3DBindIndices(pCtx, h.ulIndexHandle, h.ulIndexStride);
    for (ULONG n = 0; n < kStreams; ++n)
        if (h.flMask & SBM_STREAM(n)) vD3DBindStream(pCtx, h.aStreams[n].ulStream, h.aStreams[n].ulHandle, h.aStreams[n].ulStride);
    if (h.flMask & SBM_VERTEX_SHADER) bD3DSetVertexShader(pCtx, h.ulVertexShader);
}

VOID vCapture(D3DCTX* pCtx, STATEBLOCK* pBlock) {
    vEachState(pBlock, [&](BOOL bStage, ULONG i, ULONG* pul) { *pul = bStage ? pCtx->aulStageReceived[i] : pCtx->aulRenderState[i]; });
    SBHEAD& h = pBlock->head;
    if (h.flMask & SBM_INDICES) h.ulIndexHandle = pCtx->ulIndexHandle, h.ulIndexStride = pCtx->ulIndexStride;
    for (ULONG n = 0; n < kStreams; ++n)
        if (h.flMask & SBM_STREAM(n)) h.aStreams[n].ulHandle = pCtx->ulStreamHandle, h.aStreams[n].ulStride = pCtx->ulStreamStride;
    if (h.flMask & SBM_VERTEX_SHADER) h.ulVertexShader = pCtx->ulVertexShader;
}

}  // namespace

BOOL bD3DRecording(const D3DCTX* pCtx) { return pCtx->bRecording && pCtx->pRecording; }

VOID vD3DRecordRenderState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue) {
    if (ulState >= 256) return;
    pCtx->pRecording->aulRender[ulState] = ulValue;
    pCtx->pRecording->aulRenderMask[ulState >> 5] |= 1u << (ulState & 31);
}

VOID vD3DRecordStageState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue) {
    if (ulState >= 29) return;
    pCtx->pRecording->aulStage[ulState] = ulValue;
    pCtx->pRecording->flStageMask |= 1u << ulState;
}

VOID vD3DRecordStream(D3DCTX* pCtx, ULONG ulStream, ULONG ulHandle, ULONG ulStride) {
    if (ulStream >= kStreams) return;
    pCtx->pRecording->head.aStreams[ulStream] = {ulStream, ulHandle, ulStride};
    pCtx->pRecording->head.flMask |= SBM_STREAM(ulStream);
}

VOID vD3DRecordIndices(D3DCTX* pCtx, ULONG ulHandle, ULONG ulStride) {
    pCtx->pRecording->head.ulIndexHandle = ulHandle;
    pCtx->pRecording->head.ulIndexStride = ulStride;
    pCtx->pRecording->head.flMask |= SBM_INDICES;
}

VOID vD3DRecordVertexShader(D3DCTX* pCtx, ULONG ulHandle) {
    pCtx->pRecording->head.ulVertexShader = ulHandle;
    pCtx->pRecording->head.flMask |= SBM_VERTEX_SHADER;
}

VOID vD3DStateSet(D3DCTX* pCtx, ULONG ulOperation, ULONG ulHandle) {
    if (ulOperation == D3DHAL_STATESETBEGIN) {
        if (pCtx->pRecording) EngFreeMem(pCtx->pRecording);
        pCtx->pRecording = static_cast<STATEBLOCK*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(STATEBLOCK), ALLOC_TAG));
        pCtx->bRecording = pCtx->pRecording != nullptr;
        if (pCtx->pRecording) pCtx->pRecording->head.ulHandle = ulHandle;
        return;
    }
    if (ulOperation == D3DHAL_STATESETEND) {
        vEnd(pCtx);
        return;
    }
    if (!ulHandle || ulHandle > pCtx->cStateBlocks || !pCtx->ppStateBlocks[ulHandle - 1]) return;
    STATEBLOCK*& p = pCtx->ppStateBlocks[ulHandle - 1];
    switch (ulOperation) {
    case D3DHAL_STATESETDELETE:
        EngFreeMem(p);
        p = nullptr;
        break;
    case D3DHAL_STATESETEXECUTE: vExecute(pCtx, p); break;
    case D3DHAL_STATESETCAPTURE: vCapture(pCtx, p); break;
    default: break;
    }
}
