// State blocks: recorded while a STATESET is open, stored in a table by handle (compacted when that
// saves room), executed and captured, and freed with their context.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// Size of a block in full form, the one every recording starts in: one value slot per state, with
// bitmaps telling which slots count.
constexpr ULONG kFullBytes = SB_FULL_DWORDS * 4;
// The compact form keeps the head in dwords 0 to 55, with the entry counts in 54 and 55, so its
// three-dword entries begin at 56. The 4 * SB_RS bytes that pCompactStateBlock copies must fit in
// it.
constexpr ULONG kCompactHeadDwords = 56;
constexpr ULONG kStageStatesKept = 25;  // texture-stage states 0 .. 24
// Handles beyond this would ask for a table the pool cannot give; the runtime hands out small ones.
constexpr ULONG kMaxHandle = 0x100000;

// Counted by hand: the module may not call the compiler's runtime.
ULONG cBits(ULONG ul) {
    // Each pass clears the lowest set bit, so the loop runs once per set bit: binary 1011 goes to
    // 1010, 1000, 0 and gives 3. Zero gives 0.
    ULONG c = 0;
    for (; ul; ul &= ul - 1) ++c;
    return c;
}

ULONG* pBlock(PVOID pv) { return static_cast<ULONG*>(pv); }
// The bitmap starts at dword `first`, 32 states to a dword: state 40 is bit 8 of the second dword.
bool bBit(const ULONG* pb, ULONG first, ULONG n) { return (pb[first + n / 32] >> (n % 32)) & 1; }

// Sets state n on both stages. n must be below 32 for the dirty bit; the walk in vEachRecorded
// passes at most 24.
VOID vApplyStageState(D3DCONTEXT* pctx, ULONG n, ULONG v0, ULONG v1) {
    const ULONG v[2] = {v0, v1};
    for (ULONG s = 0; s < 2; ++s) {
        // Both arrays take the value; dwTssIn is the one vStateSetCapture reads back.
        pctx->dwTss[s][n] = pctx->dwTssIn[s][n] = v[s];
        pctx->dwTexDirty[s] |= 1u << n;
    }
    if (n >= D3DTSS_COLOROP && n <= D3DTSS_ALPHAARG2) pctx->dwStateFlags &= ~SF_TEXMAPBLEND;
}

VOID vApplyRenderState(D3DCONTEXT* pctx, ULONG n, ULONG v) {
    // Kept here as well as handed to ulSetRenderState, because a later capture reads
    // dwRenderState.
    pctx->dwRenderState[n] = v;
    ulSetRenderState(pctx, n, v);
}

// Calls f(state, value slot) for every render state the block records, in ascending order, and
// g(state, stage-0 slot, stage-1 slot) for every texture-stage state it keeps.
template <typename F, typename G>
VOID vEachRecorded(ULONG* pb, F f, G g) {
    // Both forms are walked here so that callers need not know which they hold. The callbacks get
    // pointers into the block itself, which lets capture write through them while execute and
    // compaction read.
    if (pb[SB_FORM] == 1) {
        ULONG* pe = pb + kCompactHeadDwords;
        for (ULONG i = 0; i < pb[54]; ++i, pe += 3) f(pe[0], pe + 1);
        // Stage entries follow directly on the render-state entries, so pe must carry over from
        // the loop above.
        for (ULONG i = 0; i < pb[55]; ++i, pe += 3) g(pe[0], pe + 1, pe + 2);
        return;
    }
    for (ULONG n = 0; n < 256; ++n)
        if (bBit(pb, SB_RS_BITS, n)) f(n, pb + SB_RS + n);
    for (ULONG n = 0; n < kStageStatesKept; ++n)
        if (bBit(pb, SB_TSS_BITS, n)) g(n, pb + SB_TSS + n, pb + SB_TSS + TSS_STATES + n);
}

}  // namespace

PVOID pStateBlockFromHandle(D3DCONTEXT* pctx, ULONG handle) {
    // Handles count from 1, so handle 0 and those past the table give null, as does a slot that
    // holds no block.
    if (!handle || handle > pctx->dwStateBlockSlots) return nullptr;
    return pctx->ppStateBlocks[handle - 1];
}

// Takes ownership of pv on every path: it ends up in the table or is freed, so the caller must not
// touch it afterwards.
VOID vStoreStateBlock(D3DCONTEXT* pctx, ULONG handle, PVOID pv) {
    if (!handle || handle > kMaxHandle) {
        EngFreeMem(pv);
        return;
    }
    if (handle > pctx->dwStateBlockSlots) {
        // Rounds up to whole steps: a handle equal to HANDLE_TABLE_STEP needs one step, the next
        // handle two. The limit on handles above keeps the sum and the byte count small.
        const ULONG c = (handle + HANDLE_TABLE_STEP - 1) / HANDLE_TABLE_STEP * HANDLE_TABLE_STEP;
        auto* pp = static_cast<PVOID*>(EngAllocMem(FL_ZERO_MEMORY, c * sizeof(PVOID), ALLOC_TAG));
        if (!pp) {
            EngFreeMem(pv);
            return;
        }
        // The old pointers move over before their array is freed; the new slots are already null
        // from the zeroed allocation.
        if (pctx->ppStateBlocks) std::memcpy(pp, pctx->ppStateBlocks, pctx->dwStateBlockSlots * sizeof(PVOID));
        EngFreeMem(pctx->ppStateBlocks);
        pctx->ppStateBlocks = pp;
        pctx->dwStateBlockSlots = c;
    }
    // A block stored over another replaces it; the old one would be lost otherwise.
    EngFreeMem(pctx->ppStateBlocks[handle - 1]);
    pctx->ppStateBlocks[handle - 1] = pv;
}

// Returns the block to use from now on. When a smaller copy is made, pvFull is freed; otherwise
// pvFull itself comes back, still valid because vEachRecorded reads both forms.
PVOID pCompactStateBlock(PVOID pvFull) {
    ULONG* pf = pBlock(pvFull);
    ULONG crs = 0;
    for (ULONG i = 0; i < 8; ++i) crs += cBits(pf[SB_RS_BITS + i]);
    // Only states 0 to 24 are counted, matching what the walk visits. Were the two to differ, the
    // entries written would not fit the allocation or the stored count.
    const ULONG ctss = cBits(pf[SB_TSS_BITS] & ((1u << kStageStatesKept) - 1));
    // Ten render states and four stage states, for example, take 224 + 12 * 14 = 392 bytes.
    const ULONG cj = 4 * kCompactHeadDwords + 12 * (crs + ctss);
    if (cj >= kFullBytes) return pvFull;
    ULONG* pc = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, cj, ALLOC_TAG));
    if (!pc) return pvFull;
    // The head brings along the handle, flags and bindings. It is copied before the form and
    // counts are set, so that the copy cannot overwrite them.
    std::memcpy(pc, pf, 4 * SB_RS);
    pc[SB_FORM] = 1;
    pc[54] = crs, pc[55] = ctss;
    ULONG* pe = pc + kCompactHeadDwords;
    // pf is still in full form, so this walks its bitmaps. A render state leaves its third dword
    // zero to keep all entries the same size.
    vEachRecorded(
        pf, [&](ULONG n, ULONG* pv) { pe[0] = n, pe[1] = *pv, pe[2] = 0, pe += 3; },
        [&](ULONG n, ULONG* p0, ULONG* p1) { pe[0] = n, pe[1] = *p0, pe[2] = *p1, pe += 3; });
    EngFreeMem(pf);
    return pc;
}

// Also drops a recording still open, and resets the fields so that a second call finds no slots to
// walk.
VOID vFreeStateBlocks(D3DCONTEXT* pctx) {
    for (ULONG i = 0; i < pctx->dwStateBlockSlots; ++i) EngFreeMem(pctx->ppStateBlocks[i]);
    EngFreeMem(pctx->ppStateBlocks);
    EngFreeMem(pctx->pRecordBlock);
    pctx->ppStateBlocks = nullptr, pctx->pRecordBlock = nullptr;
    pctx->dwStateBlockSlots = 0, pctx->bRecording = 0;
}

// TRUE means only that a recording is open, even if the state was out of range and dropped.
// Setting a state twice keeps the last value.
BOOL bRecordRenderState(D3DCONTEXT* pctx, ULONG state, ULONG value) {
    if (!pctx->bRecording) return FALSE;
    if (ULONG* pb = pBlock(pctx->pRecordBlock); pb && state < 256) {
        pb[SB_RS + state] = value;
        pb[SB_RS_BITS + state / 32] |= 1u << (state % 32);
    }
    return TRUE;
}

BOOL bRecordStageState(D3DCONTEXT* pctx, ULONG stage, ULONG state, ULONG value) {
    if (!pctx->bRecording) return FALSE;
    if (ULONG* pb = pBlock(pctx->pRecordBlock); pb && stage < 2 && state < TSS_STATES) {
        // Stage 1 values lie TSS_STATES slots after those of stage 0, the same spacing
        // vEachRecorded uses.
        pb[SB_TSS + TSS_STATES * stage + state] = value;
        pb[SB_TSS_BITS] |= 1u << state;
    }
    return TRUE;
}

namespace {

VOID vStateSetBegin(D3DCONTEXT* pctx, ULONG handle) {
    // Allocated before anything is changed, so a failure leaves the context as it was. Zeroed
    // memory means empty bitmaps, no flags and the full form.
    ULONG* pb = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, kFullBytes, ALLOC_TAG));
    if (!pb) return;
    // A block still open when another begins would be lost.
    EngFreeMem(pctx->pRecordBlock);
    pb[SB_HANDLE] = handle;
    pctx->pRecordBlock = pb;
    pctx->bRecording = 1;
}

VOID vStateSetEnd(D3DCONTEXT* pctx) {
    if (PVOID pv = pctx->pRecordBlock) {
        // Compaction may free the recorded block, so from here only the returned pointer may be
        // used. Its handle is readable in either form.
        pv = pCompactStateBlock(pv);
        vStoreStateBlock(pctx, pBlock(pv)[SB_HANDLE], pv);
    }
    // The table owns the block now, or it is gone; a pointer left here would be freed again by the
    // next begin or by vFreeStateBlocks.
    pctx->pRecordBlock = nullptr;
    pctx->bRecording = 0;
}

VOID vStateSetDelete(D3DCONTEXT* pctx, ULONG handle) {
    if (!pStateBlockFromHandle(pctx, handle)) return;
    EngFreeMem(pctx->ppStateBlocks[handle - 1]);
    // The slot must be emptied, or the next store to this handle would free the block a second
    // time.
    pctx->ppStateBlocks[handle - 1] = nullptr;
}

// Replays the block onto the context: render states, stage states, indices, streams, then the
// shader. An unknown handle does nothing.
VOID vStateSetExecute(D3DCONTEXT* pctx, ULONG handle) {
    ULONG* pb = pBlock(pStateBlockFromHandle(pctx, handle));
    if (!pb) return;
    vEachRecorded(
        pb, [&](ULONG n, ULONG* pv) { vApplyRenderState(pctx, n, *pv); },
        [&](ULONG n, ULONG* p0, ULONG* p1) { vApplyStageState(pctx, n, *p0, *p1); });
    const ULONG fl = pb[SB_FLAGS];
    if (fl & SB_HAS_INDICES) vSetIndices(pctx, pb[4], pb[5]);
    for (ULONG s = 0; s < 16; ++s)
        if (fl & (SB_HAS_STREAM0 << s)) {
            const ULONG* r = pb + SB_STREAMS + 3 * s;
            vSetStreamSource(pctx, r[0], r[1], r[2]);
        }
    // The layout goes with the shader, or the draws after it would read the vertices by the old one.
    if (fl & SB_HAS_SHADER) hrBindVertexShader(pctx, pb[3]);
}

// Refreshes the values of a block in place from the current context. Which states it holds stays
// as recorded, so neither its form nor its size changes.
VOID vStateSetCapture(D3DCONTEXT* pctx, ULONG handle) {
    ULONG* pb = pBlock(pStateBlockFromHandle(pctx, handle));
    if (!pb) return;
    vEachRecorded(
        pb, [&](ULONG n, ULONG* pv) { *pv = pctx->dwRenderState[n]; },
        [&](ULONG n, ULONG* p0, ULONG* p1) { *p0 = pctx->dwTssIn[0][n], *p1 = pctx->dwTssIn[1][n]; });
    const ULONG fl = pb[SB_FLAGS];
    if (fl & SB_HAS_INDICES) pb[4] = pctx->dwIndexHandle, pb[5] = pctx->dwIndexStride;
    for (ULONG s = 0; s < 16; ++s)
        if (fl & (SB_HAS_STREAM0 << s)) {
            ULONG* r = pb + SB_STREAMS + 3 * s;
            r[0] = 0, r[1] = pctx->dwStreamHandle, r[2] = pctx->dwStreamStride;
        }
    if (fl & SB_HAS_SHADER) pb[3] = pctx->dwVertexShader;
}

}  // namespace

// The parameter is a handle, except for the end operation, which takes the handle stored at begin.
// Unknown operations are ignored.
VOID vStateSet(D3DCONTEXT* pctx, ULONG op, ULONG param) {
    switch (op) {
    case D3DHAL_STATESETBEGIN: vStateSetBegin(pctx, param); break;
    case D3DHAL_STATESETEND: vStateSetEnd(pctx); break;
    case D3DHAL_STATESETDELETE: vStateSetDelete(pctx, param); break;
    case D3DHAL_STATESETEXECUTE: vStateSetExecute(pctx, param); break;
    case D3DHAL_STATESETCAPTURE: vStateSetCapture(pctx, param); break;
    default: break;
    }
}
