// State sets: a context records render and texture-stage states under a handle and later replays,
// captures or deletes them; each set is one record of every state's value and membership bit.
#include <cstring>

#include "dx/d3ddp2.h"
#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kTableStep = 1024;
// As many sets as the surface tables hold handles: a table past this is refused, not allocated.
constexpr ULONG kMaxSets = 1u << 20;
constexpr ULONG kRecordingFlag = D3DSF_RECORDING;

VOID vSetStateBit(ULONG* pulMask, ULONG bit) { pulMask[bit / 32] |= 1u << (bit % 32); }
BOOL bStateBit(const ULONG* pulMask, ULONG bit) { return (pulMask[bit / 32] >> (bit % 32)) & 1; }

VOID vStoreStateSet(D3DCONTEXT* ctx, ULONG handle, STATESET* set) {
    if (!handle || handle > kMaxSets) {
        EngFreeMem(set);
        return;
    }
    if (handle > ctx->cStateSets) {
        ULONG n = (handle + kTableStep - 1) / kTableStep * kTableStep;
        auto* table = static_cast<STATESET**>(EngAllocMem(FL_ZERO_MEMORY, n * sizeof(STATESET*), ALLOC_TAG));
        if (!table) {
            EngFreeMem(set);
            return;
        }
        if (ctx->ppStateSets) {
            std::memcpy(table, ctx->ppStateSets, ctx->cStateSets * sizeof(STATESET*));
            EngFreeMem(ctx->ppStateSets);
        }
        ctx->ppStateSets = table;
        ctx->cStateSets = n;
    }
    // A handle begun and ended again replaces its set.
    if (ctx->ppStateSets[handle - 1]) EngFreeMem(ctx->ppStateSets[handle - 1]);
    ctx->ppStateSets[handle - 1] = set;
}
}  // namespace

STATESET* pStateSetFromHandle(const D3DCONTEXT* ctx, ULONG handle) {
    return handle && handle <= ctx->cStateSets ? ctx->ppStateSets[handle - 1] : nullptr;
}

STATESET* pBeginStateSet(D3DCONTEXT* ctx, ULONG handle) {
    auto* set = static_cast<STATESET*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(STATESET), ALLOC_TAG));
    if (!set) return nullptr;
    // A set still open is dropped: only the newest one is recorded.
    if (ctx->pRecording) EngFreeMem(ctx->pRecording);
    set->ulHandle = handle;
    ctx->pRecording = set;
    ctx->ulD3dStateFlags |= kRecordingFlag;
    return set;
}

VOID vEndStateSet(D3DCONTEXT* ctx) {
    if (ctx->pRecording) vStoreStateSet(ctx, ctx->pRecording->ulHandle, ctx->pRecording);
    ctx->pRecording = nullptr;
    ctx->ulD3dStateFlags &= ~kRecordingFlag;
}

BOOL bDeleteStateSet(D3DCONTEXT* ctx, ULONG handle) {
    STATESET* set = pStateSetFromHandle(ctx, handle);
    if (!set) return FALSE;
    ctx->ppStateSets[handle - 1] = nullptr;
    EngFreeMem(set);
    return TRUE;
}

VOID vExecuteStateSet(D3DCONTEXT* ctx, ULONG handle) {
    const STATESET* set = pStateSetFromHandle(ctx, handle);
    if (!set) return;
    for (ULONG i = 0; i < D3D_RENDER_STATES; ++i) {
        if (!bStateBit(set->aulRenderMask, i)) continue;
        ctx->adwRenderState[i] = set->adwRenderState[i];
        bD3dSetRenderState(i, set->adwRenderState[i], ctx);
    }
    // Ascending by state: ADDRESS comes before the ADDRESSU and ADDRESSV it sets.
    for (ULONG t = 0; t < D3D_STAGE_STATES; ++t)
        for (ULONG s = 0; s < D3D_STAGES; ++s) {
            if (!((set->aulStageMask[s] >> t) & 1)) continue;
            DWORD v = set->adwStageState[s][t];
            DWORD* stage = ctx->adwStageState[s];
            if (t == D3DTSS_ADDRESS) {
                stage[D3DTSS_ADDRESS] = stage[D3DTSS_ADDRESSU] = stage[D3DTSS_ADDRESSV] = v;
                ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
            }
            if (stage[t] != v) {
                stage[t] = v;
                ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED | D3DSF_TEXTURED;
            }
        }
}

STATESET* pCaptureStateSet(D3DCONTEXT* ctx, ULONG handle) {
    STATESET* set = pStateSetFromHandle(ctx, handle);
    if (!set) return nullptr;
    for (ULONG i = 0; i < D3D_RENDER_STATES; ++i)
        if (bStateBit(set->aulRenderMask, i)) set->adwRenderState[i] = ctx->adwRenderState[i];
    for (ULONG s = 0; s < D3D_STAGES; ++s)
        for (ULONG t = 0; t < D3D_STAGE_STATES; ++t)
            if ((set->aulStageMask[s] >> t) & 1) set->adwStageState[s][t] = ctx->adwStageState[s][t];
    return set;
}

VOID vD3dStateSetCommand(D3DCONTEXT* ctx, const D3DHAL_DP2STATESET* pEntries, ULONG count) {
    vDebugPrint(0, "D3DDP2OP_STATESET  \n");
    for (ULONG i = 0; i < count; ++i) {
        const D3DHAL_DP2STATESET& e = pEntries[i];
        switch (e.dwOperation) {
        case D3DHAL_STATESETBEGIN: pBeginStateSet(ctx, e.dwParam); break;
        case D3DHAL_STATESETEND: vEndStateSet(ctx); break;
        case D3DHAL_STATESETDELETE: bDeleteStateSet(ctx, e.dwParam); break;
        case D3DHAL_STATESETEXECUTE: vExecuteStateSet(ctx, e.dwParam); break;
        case D3DHAL_STATESETCAPTURE: pCaptureStateSet(ctx, e.dwParam); break;
        default: vDebugPrint(0, "D3DDP2OP_STATESET has invalid dwOperation %08lx\n", e.dwOperation); break;
        }
    }
}

BOOL bRecordRenderState(D3DCONTEXT* ctx, DWORD state, DWORD value) {
    STATESET* set = ctx->pRecording;
    if (!set) return FALSE;
    if (state < D3D_RENDER_STATES) {
        set->adwRenderState[state] = value;
        vSetStateBit(set->aulRenderMask, state);
    }
    return TRUE;
}

BOOL bRecordStageState(D3DCONTEXT* ctx, DWORD stage, DWORD state, DWORD value) {
    STATESET* set = ctx->pRecording;
    if (!set) return FALSE;
    if (stage < D3D_STAGES && state < D3D_STAGE_STATES) {
        set->adwStageState[stage][state] = value;
        set->aulStageMask[stage] |= 1u << state;
    }
    return TRUE;
}

VOID vFreeStateSets(D3DCONTEXT* ctx) {
    if (ctx->pRecording) EngFreeMem(ctx->pRecording);
    for (ULONG i = 0; i < ctx->cStateSets; ++i)
        if (ctx->ppStateSets[i]) EngFreeMem(ctx->ppStateSets[i]);
    if (ctx->ppStateSets) EngFreeMem(ctx->ppStateSets);
    ctx->pRecording = nullptr;
    ctx->ppStateSets = nullptr;
    ctx->cStateSets = 0;
    ctx->ulD3dStateFlags &= ~kRecordingFlag;
}
