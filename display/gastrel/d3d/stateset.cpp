// State blocks: the runtime records groups of render and stage states (and the viewport) under a
// handle and replays or captures them later. A record belongs to one handle at a time: taking a
// stored block for a new recording, deleting it or destroying the context leaves no slot pointing
// at a freed or shared record.
#include <cstring>

#include "gastrel/d3d/d3d.h"

namespace {

// Render states in ranges {first, last}, per block type 1 to 3.
struct RANGE {
    ULONG first, last;
};
constexpr RANGE kAll[] = {{7, 10}, {14, 16}, {19, 20}, {22, 29}, {33, 38}, {40, 40}, {47, 48}, {52, 60}, {128, 137}, {139, 143},
                          {145, 148}, {151, 164}, {166, 168}, {170, 171}};
constexpr RANGE kPixel[] = {{7, 10}, {14, 16}, {19, 20}, {23, 27}, {33, 33}, {36, 38}, {40, 40}, {47, 47}, {52, 60}, {128, 135},
                            {168, 168}, {171, 171}};
constexpr RANGE kVertex[] = {{9, 9}, {22, 22}, {28, 29}, {34, 38}, {48, 48}, {136, 137}, {139, 143}, {145, 148}, {151, 164}, {166, 167},
                             {170, 170}};

// A number in a gap between ranges is refused: in kAll, 39 lies between 33 to 38 and 40, so the
// result is FALSE.
template <size_t N>
BOOL bIn(const RANGE (&r)[N], ULONG n) {
    for (const RANGE& x : r)
        if (n >= x.first && n <= x.last) return TRUE;
    return FALSE;
}

void free_record(D3DCONTEXTDATA* pCtx, STATEBLOCK* p) {
    // Whatever slot names the record forgets it before it goes.
    for (PVOID& slot : pCtx->apStateBlock)
        if (slot == p) slot = nullptr;
    // Freeing the record that is being made also ends the recording, so later states are applied
    // again rather than written into freed memory.
    if (pCtx->pRecordBlock == p) pCtx->pRecordBlock = nullptr, pCtx->ulRecording = D3D_NOT_RECORDING;
    bDdHslSharedMemFree(p);
}

// Gives null both for an empty slot and for a handle past the table, so callers need one test for
// the two.
STATEBLOCK* stored(D3DCONTEXTDATA* pCtx, ULONG h) { return h < D3D_STATE_BLOCKS ? static_cast<STATEBLOCK*>(pCtx->apStateBlock[h]) : nullptr; }

// Reuses a record where it can: first the one still being recorded, whatever its handle, then the
// block stored under h, and only then new memory. A handle out of range or a failed allocation
// returns before any state is changed.
void begin(D3DCONTEXTDATA* pCtx, ULONG h, ULONG type) {
    if (h >= D3D_STATE_BLOCKS) return;
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p) p = stored(pCtx, h);
    if (!p) p = static_cast<STATEBLOCK*>(pDdHslSharedMemCalloc(sizeof(STATEBLOCK)));
    if (!p) return;
    // The record is being made again: no stored slot keeps it meanwhile.
    for (PVOID& slot : pCtx->apStateBlock)
        if (slot == p) slot = nullptr;
    // A reused record still holds its old values and marks, so it is cleared before the handle,
    // type and command header are filled in.
    std::memset(p, 0, sizeof *p);
    p->ulHandle = h;
    p->ulType = type;
    // The header is prepared once here so that execute() can pass TssCmd directly as a stage-state
    // command. Its count covers all slots, marked or not.
    p->TssCmd.bCommand = D3DDP2OP_TEXTURESTAGESTATE;
    p->TssCmd.wStateCount = D3D_STATE_TSS_SLOTS;
    pCtx->ulRecording = 0;
    pCtx->pRecordBlock = p;
}

void end(D3DCONTEXTDATA* pCtx) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p) return;
    // A block stored before under this handle gives way to the new one.
    if (STATEBLOCK* old = stored(pCtx, p->ulHandle); old && old != p) free_record(pCtx, old);
    // begin() has checked the handle against the table size, so it can be used as an index here.
    // Until this point the new block can't be found by its handle.
    pCtx->apStateBlock[p->ulHandle] = p;
    pCtx->pRecordBlock = nullptr;
    pCtx->ulRecording = D3D_NOT_RECORDING;
}

// A recording open under this handle is dropped first, which also ends it, and the call stops
// there. Otherwise the stored block goes; an unknown handle does nothing.
void remove(D3DCONTEXTDATA* pCtx, ULONG h) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (p && p->ulHandle == h) return free_record(pCtx, p);
    if (STATEBLOCK* s = stored(pCtx, h)) free_record(pCtx, s);
}

// Replays a block through the same setters that serve ordinary commands. While a recording is
// open, its own record is replayed instead of the one stored under h.
void execute(D3DCONTEXTDATA* pCtx, ULONG h) {
    auto* pRecording = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    STATEBLOCK* p = pRecording ? pRecording : stored(pCtx, h);
    const ULONG ulWas = pCtx->ulRecording;
    pCtx->ulRecording = 3;
    // The mark tests read pRecordBlock, so the block must be in place there during the replay for
    // its unrecorded entries to be filtered out.
    pCtx->pRecordBlock = p;
    if (p) {
        // The array is indexed by state number and passed whole, gaps included;
        // vD3DSetRenderStates skips entries that have no mark.
        vD3DSetRenderStates(pCtx, reinterpret_cast<const BYTE*>(p->aRs), D3D_TRACKED_STATES);
        ulD3DSetTextureStageStates(pCtx, reinterpret_cast<const BYTE*>(&p->TssCmd));
        D3DDEVICEDATA* pDev = pCtx->pDevice;
        for (ULONG i = 0; i < 16; ++i)
            if (p->abStreamMark[i]) vD3DSetStreamSource(pDev, pCtx, p->aStream[i].ulStream, p->aStream[i].hBuffer, p->aStream[i].ulStride);
        if (p->bIndicesMark) vD3DSetIndices(pDev, pCtx, p->hIndices, p->ulIndexStride);
        if (p->bVertexShaderMark) vD3DSetVertexShader(pDev, pCtx, p->hVertexShader);
        if (p->bViewportMark) {
            const D3DHAL_DP2VIEWPORTINFO vp = {p->aulViewport[0], p->aulViewport[1], p->aulViewport[2], p->aulViewport[3]};
            bD3DUpdateClipRect(pCtx, &vp);
        }
    }
    // An open recording continues in the mode it had before. Otherwise the borrowed pointer is
    // cleared, so the stored block isn't taken for a recording by a later begin() or end().
    if (pRecording) {
        pCtx->ulRecording = ulWas;
    } else {
        pCtx->ulRecording = D3D_NOT_RECORDING;
        pCtx->pRecordBlock = nullptr;
    }
}

// Refreshes a block with the context's present values. The open recording is used if it has this
// handle, else the stored block; with neither, nothing happens.
void capture(D3DCONTEXTDATA* pCtx, ULONG h) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || p->ulHandle != h) p = stored(pCtx, h);
    if (!p) return;
    const ULONG type = p->ulType;
    for (ULONG n = 0; n < D3D_TRACKED_STATES; ++n) {
        // For a nonzero type, the type decides what the block holds. Type 0 keeps the marks made
        // while recording, so only those states are refreshed; asking the type there would mark
        // every state.
        if (type) p->abRsMark[n] = bD3DStateSetHasRenderState(type, n);
        if (p->abRsMark[n]) p->aRs[n] = {n, {.dwState = pCtx->aulRenderState[n]}};
    }
    for (ULONG i = 0; i < D3D_STATE_TSS_SLOTS; ++i) {
        // Slots run stage by stage: slot D3D_TSS_COUNT is state 0 of stage 1. The recording
        // functions use the same layout.
        const ULONG s = i / D3D_TSS_COUNT, t = i % D3D_TSS_COUNT;
        if (type) p->abTssMark[i] = bD3DStateSetHasStageState(type, t);
        if (!p->abTssMark[i]) continue;
        // State 0 stands for the bound texture, which is kept in hTexture and not among the stage
        // states.
        const ULONG v = t == 0 ? pCtx->aStage[s].hTexture : TSS(pCtx, s, t);
        p->aTss[i] = {static_cast<WORD>(s), static_cast<WORD>(t), v};
    }
    if (bD3DStateSetHasStreams(type)) {
        if (type) p->bIndicesMark = 1;
        if (p->bIndicesMark) p->hIndices = pCtx->hIndexBuffer, p->ulIndexStride = pCtx->ulIndexStride;
        for (ULONG i = 0; i < 16; ++i) {
            if (type) p->abStreamMark[i] = 1;
            if (p->abStreamMark[i]) p->aStream[i] = {0, pCtx->hVertexBuffer, pCtx->ulStreamStride};
        }
    }
    if (bD3DStateSetHasViewport(type)) {
        const RECTL& rc = pCtx->rcClip;
        p->aulViewport[0] = static_cast<ULONG>(rc.left), p->aulViewport[1] = static_cast<ULONG>(rc.top);
        // The clip rectangle includes its right and bottom edges, while a viewport has a width and
        // height. Left 10 and right 109 therefore give a width of 100.
        p->aulViewport[2] = static_cast<ULONG>(rc.right - rc.left + 1), p->aulViewport[3] = static_cast<ULONG>(rc.bottom - rc.top + 1);
        p->bViewportMark = 1;
    }
}

}  // namespace

// Type 0 accepts everything, because what the runtime records defines such a block. Types 1 to 3
// use the range tables, and an unknown type holds no render states.
BOOL bD3DStateSetHasRenderState(ULONG type, ULONG n) {
    switch (type) {
    case 0: return TRUE;
    case 1: return bIn(kAll, n);
    case 2: return bIn(kPixel, n);
    case 3: return bIn(kVertex, n);
    default: return FALSE;
    }
}

// Types 1 to 3 leave out state 0, the texture handle, so replaying one of them doesn't rebind
// textures. Type 0 accepts it.
BOOL bD3DStateSetHasStageState(ULONG type, ULONG t) {
    switch (type) {
    case 0: return TRUE;
    case 1:
    case 2: return t >= 1 && t <= 28 && t != D3DTSS_ADDRESS;
    case 3: return t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
    default: return t != 0;
    }
}

BOOL bD3DStateSetHasViewport(ULONG type) { return type != 2 && type != 3; }

// Also governs the index buffer and the vertex shader, so type 2 blocks record none of the three.
BOOL bD3DStateSetHasStreams(ULONG type) { return type != 2; }

// Carries out the operations in order; unknown ones are ignored. The entries are copied out first
// because the byte stream need not be aligned for the structure.
VOID vD3DDp2StateSet(D3DCONTEXTDATA* pCtx, const BYTE* pjEntries, ULONG cEntries, ULONG* pbFlag) {
    for (ULONG i = 0; i < cEntries; ++i) {
        D3DHAL_DP2STATESET e;
        std::memcpy(&e, pjEntries + i * sizeof e, sizeof e);
        switch (e.dwOperation) {
        case D3DHAL_STATESETBEGIN: begin(pCtx, e.dwParam, e.sbType); break;
        case D3DHAL_STATESETEND: end(pCtx); break;
        case D3DHAL_STATESETDELETE: remove(pCtx, e.dwParam); break;
        case D3DHAL_STATESETEXECUTE:
            execute(pCtx, e.dwParam);
            // The flag tells the caller that a block was executed. It is only ever set here, not
            // cleared, and the pointer may be null.
            if (pbFlag) *pbFlag = 1;
            vD3DUpdateTexCoordLayout(pCtx);
            break;
        case D3DHAL_STATESETCAPTURE: capture(pCtx, e.dwParam); break;
        default: break;
        }
    }
}

VOID vD3DStateSetFreeAll(D3DCONTEXTDATA* pCtx) {
    // The open recording isn't in the table, so it has to be freed separately. free_record() also
    // clears the slots that name a record, so the loop can't free it twice.
    if (pCtx->pRecordBlock) free_record(pCtx, static_cast<STATEBLOCK*>(pCtx->pRecordBlock));
    for (PVOID& slot : pCtx->apStateBlock)
        if (slot) free_record(pCtx, static_cast<STATEBLOCK*>(slot));
}

// Keeps the value in the entry numbered like the state, so a later value for the same state
// replaces the earlier one. FALSE means nothing was kept: no recording, a state out of range or
// one the type doesn't hold.
BOOL bD3DStateSetRecordRenderState(D3DCONTEXTDATA* pCtx, ULONG n, ULONG v) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || n >= D3D_TRACKED_STATES || !bD3DStateSetHasRenderState(p->ulType, n)) return FALSE;
    p->aRs[n] = {n, {.dwState = v}};
    p->abRsMark[n] = 1;
    return TRUE;
}

// With no block in place nothing counts as marked. The range test must come before the array is
// read.
BOOL bD3DStateSetMarkedRenderState(const D3DCONTEXTDATA* pCtx, ULONG n) {
    const auto* p = static_cast<const STATEBLOCK*>(pCtx->pRecordBlock);
    return p && n < D3D_TRACKED_STATES && p->abRsMark[n];
}

// Stores the stage and state numbers with the value, which makes each slot a complete entry of the
// command that execute() replays.
BOOL bD3DStateSetRecordStageState(D3DCONTEXTDATA* pCtx, ULONG s, ULONG t, ULONG v) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || !bD3DStateSetHasStageState(p->ulType, t)) return FALSE;
    const ULONG i = s * D3D_TSS_COUNT + t;
    p->aTss[i] = {static_cast<WORD>(s), static_cast<WORD>(t), v};
    p->abTssMark[i] = 1;
    return TRUE;
}

BOOL bD3DStateSetMarkedStageState(const D3DCONTEXTDATA* pCtx, ULONG s, ULONG t) {
    const auto* p = static_cast<const STATEBLOCK*>(pCtx->pRecordBlock);
    return p && p->abTssMark[s * D3D_TSS_COUNT + t];
}

// The order X, Y, width, height is the one capture() writes and execute() reads back.
BOOL bD3DStateSetRecordViewport(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2VIEWPORTINFO* pVp) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || !bD3DStateSetHasViewport(p->ulType)) return FALSE;
    p->aulViewport[0] = pVp->dwX, p->aulViewport[1] = pVp->dwY, p->aulViewport[2] = pVp->dwWidth, p->aulViewport[3] = pVp->dwHeight;
    p->bViewportMark = 1;
    return TRUE;
}

// The stream number is both the slot and part of the entry, since execute() passes it on to
// vD3DSetStreamSource. Only streams 0 to 15 have a slot.
BOOL bD3DStateSetRecordStream(D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG h, ULONG ulStride) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || !bD3DStateSetHasStreams(p->ulType) || ulStream >= 16) return FALSE;
    p->aStream[ulStream] = {ulStream, h, ulStride};
    p->abStreamMark[ulStream] = 1;
    return TRUE;
}

// The mark is separate from the handle, so a recorded handle of 0 is still replayed.
BOOL bD3DStateSetRecordIndices(D3DCONTEXTDATA* pCtx, ULONG h, ULONG ulStride) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || !bD3DStateSetHasStreams(p->ulType)) return FALSE;
    p->hIndices = h, p->ulIndexStride = ulStride, p->bIndicesMark = 1;
    return TRUE;
}

// The shader is stored only through recording; capture() doesn't refresh it, so a replay sets the
// handle recorded last.
BOOL bD3DStateSetRecordVertexShader(D3DCONTEXTDATA* pCtx, ULONG h) {
    auto* p = static_cast<STATEBLOCK*>(pCtx->pRecordBlock);
    if (!p || !bD3DStateSetHasStreams(p->ulType)) return FALSE;
    p->hVertexShader = h, p->bVertexShaderMark = 1;
    return TRUE;
}
