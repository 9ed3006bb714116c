// The decoder's work surfaces and their memory: a 15-MB non-local buffer from the miniport, frames
// and tables in the offscreen heap or in that buffer, and two system buffers. The runtime allocates
// the user memory of the compressed-buffer surfaces; output frames get heap nodes of their own.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/memory/heap.h"

// Creates and destroys the decoder's surfaces and keeps the memory behind them in step with a few
// counters. hrCreateMoCompSurface takes the non-local buffer on first need, sorts each surface by
// FourCC to an ans function, and turns the Answer into handled, not handled or "go on with the
// next surface". The first "MCQ7" builds the frames and the record which "MCSP" and "MCB2" depend
// on, so it has to come before them. vDropSurface undoes one surface; when cSurfaces reaches zero
// the buffer goes back and the decoder is inactive. Addresses live in gMoComp, counts and buffer
// state in ppdev->mc.
MOCOMPTABLES gMoComp;

namespace {

constexpr ULONG IOCTL_PANEL_WORD = 0x2325CC;
constexpr ULONG kFamily7F03 = 0x7F03, kFamily7F06 = 0x7F06, kFamily7F07 = 0x7F07;
constexpr ULONG kShortProbePages = 0x5DC;
constexpr ULONG kBelow = 0x800000;
constexpr ULONG kMb = DECSURF_STEP;
constexpr ULONG kRecordBytes = DECSURF_STATE_WORDS * 4;
constexpr ULONG kMcq7UserMem = 1300000, kBufferUserMem = 1100000;
constexpr ULONG kYuy2Marker = 0x10000;
constexpr ULONG kSmallCx = 0x400, kSmallCy = 8, kWideCx = 0x800;

// Next lets the loop over the request go on to its following surface. The other two end the
// request at once: Handled with the result in ddRVal, NotHandled with the memory left to the
// runtime.
enum class Answer { Next, Handled, NotHandled };

BOOL b7F05(PDEV* ppdev) { return ppdev->ulFamilyId == FAMILY_7F05; }
BOOL bLaterFamily(PDEV* ppdev) {
    ULONG f = ppdev->ulFamilyId;
    return f == kFamily7F03 || f == kFamily7F06 || f == kFamily7F07;
}
BOOL bSmallMemory(PDEV* ppdev) {
    ULONG f = ppdev->ulFamilyId;
    return (f == kFamily7F03 || f == kFamily7F07) && ppdev->cjVideoMemory <= kBelow;
}
// Stops at zero, so a surplus drop cannot wrap a counter to 0xFFFFFFFF and keep the buffer held
// for good.
VOID vDecrement(ULONG* pc) {
    if (*pc) --*pc;
}

// Without a format of its own the surface has the primary's, which is never a FourCC.
DWORD dwFourCCOf(const DD_SURFACE_LOCAL* pLcl) {
    const DDPIXELFORMAT& pf = pLcl->lpGbl->ddpfSurface;
    return (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
}

// Returns null when memory runs out; a caller that already holds a heap node must then give the
// node back itself.
SURFPRIV* pNewRecord() {
    auto* p = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (p) p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
    return p;
}

// A heap node of cx pixels by cy lines with its record; on the first family it must end below 8 MB,
// where the decoder reaches it (one that does not goes back at once).
HEAPNODE* pohTake(PDEV* ppdev, ULONG cx, ULONG cy) {
    return pAllocOffscreen(ppdev, cx, cy, b7F05(ppdev) ? HEAP_VIDEO : HEAP_PERMANENT, ppdev->pjScreen);
}
// False on the other families wherever the node lies, since the limit applies to the first one
// alone.
BOOL bEndsAbove(PDEV* ppdev, const HEAPNODE* poh, ULONG ulEnd) {
    return b7F05(ppdev) && poh->ulOffset + poh->cjSize > ulEnd;
}

// Fills the MCNODE only after both the heap node and its record exist, so a failure leaves *pn as
// it was and vGiveNode can still be run over it.
BOOL bTakeNode(PDEV* ppdev, MCNODE* pn, ULONG cx, ULONG cy) {
    HEAPNODE* poh = pohTake(ppdev, cx, cy);
    if (!poh) return FALSE;
    // The end is offset plus size, and the limit is 0x7FFFFF: a node ending exactly at 0x800000 is
    // refused here, while ansOutput accepts that end for an output frame.
    if (bEndsAbove(ppdev, poh, kBelow - 1)) {
        pOffscreenFree(ppdev, poh);
        return FALSE;
    }
    SURFPRIV* p = pNewRecord();
    if (!p) {
        pOffscreenFree(ppdev, poh);
        return FALSE;
    }
    p->poh = poh;
    p->lTiledPitch = poh->lDelta;
    pn->poh = poh;
    pn->pRecord = p;
    pn->ulCpu = ulAddr(poh->pvCpu);
    // Rounds up to the next 2048-byte boundary: 0x1234 becomes 0x1800, and an address already on a
    // boundary stays.
    pn->ulCpuAligned = (pn->ulCpu + 2047) & ~2047u;
    ++gMoComp.cNodes;
    return TRUE;
}

// Works on an empty or half-filled node as well, and clears it afterwards, so the release
// functions can run over whole arrays and be called twice without freeing anything twice.
VOID vGiveNode(PDEV* ppdev, MCNODE* pn) {
    if (pn->poh) {
        pOffscreenFree(ppdev, pn->poh);
        vDecrement(&gMoComp.cNodes);
    }
    if (pn->pRecord) EngFreeMem(pn->pRecord);
    *pn = {};
}

ULONG ulNodeDev(const MCNODE& n) { return n.poh->ulOffset; }

// Addresses are carved from the non-local buffer only while they stay inside it.
BOOL bAgpRoom(const MOCOMPWORDS& m, ULONG cj) {
    return m.bAgpUsable && cj <= DECSURF_POOL_PAGES * 4096 - m.cjAgpUsed;
}

// The pitch is stored twice, in the surface and in the caller's descriptor; DDSD_PITCH marks the
// descriptor's copy as valid.
VOID vSetPitch(PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pGbl, LONG lPitch) {
    pGbl->ddpfSurface.dwRGBBitCount = 16;
    pGbl->lPitch = lPitch;
    pd->lpDDSurfaceDesc->lPitch = lPitch;
    pd->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
}

// ---- the non-local buffer

VOID vGiveAgpBuffer(PDEV* ppdev) {
    MOCOMPWORDS& m = ppdev->mc;
    SURFPRIV* p = m.pAgpRecord;
    if (p) {
        vReleaseAgpBlock(ppdev, p);
        EngFreeMem(p);
    }
    m.pAgpRecord = nullptr;
    m.bAgpPresent = m.bAgpUsable = FALSE;
    m.ulAgpLinear = m.ulAgpDevice = m.cjAgpUsed = 0;
}

// Takes the whole pool in one block and probes it before any surface is placed in it. In mode 1
// the probe covers 1500 pages, otherwise the full pool; the allocation has the same size either
// way.
HRESULT hrTakeAgpBuffer(PDEV* ppdev) {
    MOCOMPWORDS& m = ppdev->mc;
    ULONG cProbe = ppdev->pShared->ulMoCompMode == 1 ? kShortProbePages : DECSURF_POOL_PAGES;
    SURFPRIV* p = pNewRecord();
    if (!p) return DDERR_OUTOFVIDEOMEMORY;
    if (!bAllocAgpBlock(ppdev, p, DECSURF_POOL_PAGES)) {
        EngFreeMem(p);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    // The record is stored before the probe, so that a failed probe can be undone by
    // vGiveAgpBuffer.
    m.pAgpRecord = p;
    m.cjAgpUsed = 0;
    m.bAgpPresent = m.bAgpUsable = TRUE;
    m.ulAgpLinear = p->aulAgpBlock[AGP_BLOCK_LINEAR];
    m.ulAgpDevice = p->aulAgpBlock[AGP_BLOCK_DEVICE];
    // Pages the pool cannot use fail the probe as a fault in it would.
    BYTE* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(m.ulAgpLinear));
    if (!bDecPoolHolds(pj, cProbe)) {
        vGiveAgpBuffer(ppdev);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    return DD_OK;
}

// ---- "MCQ7": four frames, the system buffers and the decoder's record

VOID vFreeFrames(PDEV* ppdev) {
    MOCOMPTABLES& t = gMoComp;
    for (auto& n : t.aFrame) vGiveNode(ppdev, &n);
    std::memset(t.aulFrameCpu, 0, sizeof t.aulFrameCpu);
    std::memset(t.aulFrameDev, 0, sizeof t.aulFrameDev);
    std::memset(t.aulFrameEnd, 0, sizeof t.aulFrameEnd);
    t.bFrames = FALSE;
}

VOID vFreeSystemBuffers() {
    for (auto& pv : gMoComp.apvSystem) {
        if (pv) EngFreeMem(pv);
        pv = nullptr;
    }
}

// The decoder's record outlives its frames: vDropSurface leaves it in place, and it is freed here,
// from vMoCompDisable or after a failed hrSetUpFrames. pulRecord points into the block and must be
// cleared with it.
VOID vFreeRecords(PDEV* ppdev) {
    MOCOMPTABLES& t = gMoComp;
    if (t.pulRecordBlock) EngFreeMem(t.pulRecordBlock);
    if (t.pulCompanion) EngFreeMem(t.pulCompanion);
    t.pulRecordBlock = t.pulCompanion = nullptr;
    ppdev->mc.pulRecord = nullptr;
}

// Finds the four frames either as consecutive steps of the non-local buffer or as four heap nodes,
// then adds the system buffers and the two record blocks. It is all or nothing: if a single piece
// is missing, everything is released and E_OUTOFMEMORY returned.
HRESULT hrSetUpFrames(PDEV* ppdev, ULONG cx, ULONG w64, ULONG h, ULONG cjRow, ULONG cyFrame) {
    MOCOMPTABLES& t = gMoComp;
    MOCOMPWORDS& m = ppdev->mc;
    ULONG aulCpu[DECSURF_PICTURES] = {}, aulDev[DECSURF_PICTURES] = {}, cFrames = 0;
    // Read once, so that the set-up, the undo and the frame ends below agree on where the frames
    // are.
    BOOL bAgp = m.bAgpUsable;
    if (bAgp) {
        for (; cFrames < DECSURF_PICTURES; ++cFrames) {
            aulCpu[cFrames] = m.ulAgpLinear + cFrames * kMb;
            aulDev[cFrames] = m.ulAgpDevice + cFrames * kMb;
        }
        m.cjAgpUsed += DECSURF_PICTURES * kMb;
    } else {
        // The loop counts the nodes it gets and goes on after a failure; the comparison with
        // DECSURF_PICTURES below decides. The width is given in pixels: a 1152-byte row at 2 bytes
        // a pixel asks for 576.
        for (auto& n : t.aFrame)
            if (bTakeNode(ppdev, &n, cjRow / ppdev->cjPelSize, cyFrame)) {
                aulCpu[cFrames] = n.ulCpu;
                aulDev[cFrames++] = ulNodeDev(n);
            }
    }
    BOOL bOk = cFrames == DECSURF_PICTURES;
    // Buffers and blocks left from an earlier set-up are used again. A failed allocation clears
    // bOk but never sets it back, because the old value is part of the expression.
    for (auto& pv : t.apvSystem)
        if (!pv) bOk = (pv = EngAllocMem(FL_ZERO_MEMORY, kMb, ALLOC_TAG)) != nullptr && bOk;
    if (!t.pulRecordBlock) t.pulRecordBlock = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, kRecordBytes, ALLOC_TAG));
    if (!t.pulCompanion) t.pulCompanion = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, MC_COMPANION_BYTES, ALLOC_TAG));
    if (!bOk || !t.pulRecordBlock || !t.pulCompanion) {
        if (bAgp) m.cjAgpUsed -= DECSURF_PICTURES * kMb;
        vFreeFrames(ppdev);
        vFreeSystemBuffers();
        vFreeRecords(ppdev);
        m.cMcq7 = 0;
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < DECSURF_PICTURES; ++i) {
        // In the non-local buffer all frames share one end, that of the last frame's step; a heap
        // frame ends with its own node.
        t.aulFrameEnd[i] = bAgp ? m.ulAgpLinear + DECSURF_PICTURES * kMb : t.aFrame[i].ulCpu + t.aFrame[i].poh->cjSize;
        vDecPictureRows(aulCpu[i], cjRow * h, t.aulFrameCpu[i]);
        vDecPictureRows(aulDev[i], cjRow * h, t.aulFrameDev[i]);
    }
    vDecStateRecord(t.pulRecordBlock, ulAddr(t.apvSystem[0]), ulAddr(t.apvSystem[1]), 0xA0000, cjRow,
                    t.aulFrameCpu[0], w64, cx, h);
    // No frame is named yet, so the next "MCB2" gets frame 0.
    t.cMcb2 = 0;
    t.bFrames = TRUE;
    m.pulRecord = t.pulRecordBlock;
    return DD_OK;
}

// Only the first "MCQ7" builds the frames, and its size fixes theirs; later ones share them and
// just raise the counts. DD_OK together with NotHandled asks the runtime for the user memory of
// the compressed buffer.
Answer ansMcq7(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pGbl) {
    MOCOMPWORDS& m = ppdev->mc;
    ULONG cx = pGbl->wWidth, w64 = ulDecW64(cx), h = pGbl->wHeight;
    if (b7F05(ppdev) && h < 256) h = 256;
    // One and a half bytes for each pixel of a row, so a w64 of 768 gives 1152 bytes.
    ULONG cjRow = w64 * 3 / 2;
    if (m.cMcq7 == 0) {
        HRESULT hr = hrSetUpFrames(ppdev, cx, w64, h, cjRow, h + cyDecPictureExtra(w64, h));
        if (hr != DD_OK) {
            pd->ddRVal = hr;
            return Answer::Handled;
        }
    }
    // Counted after the set-up has succeeded, so a refused request leaves nothing for vDropSurface
    // to take back.
    ++m.cMcq7;
    ++m.cSurfaces;
    vSetPitch(pd, pGbl, lDecBufferPitch(cx));
    pGbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pGbl->dwUserMemSize = kMcq7UserMem;
    pd->ddRVal = DD_OK;
    return Answer::NotHandled;
}

// ---- "MCSP": the working area, subpicture tables, palettes and wide nodes

VOID vFreeSubpictureSet(PDEV* ppdev) {
    MOCOMPTABLES& t = gMoComp;
    vGiveNode(ppdev, &t.spWork);
    for (auto& n : t.aspTable) vGiveNode(ppdev, &n);
    vGiveNode(ppdev, &t.spSmall);
    for (auto& n : t.aspWide) vGiveNode(ppdev, &n);
    if (t.pvSpWork) EngFreeMem(t.pvSpWork);
    t.pvSpWork = nullptr;
    t.ulWorkCpu = t.ulWorkDev = 0;
    std::memset(t.aulSubpicCpu, 0, sizeof t.aulSubpicCpu);
    std::memset(t.aulSubpicDev, 0, sizeof t.aulSubpicDev);
    std::memset(t.aulPaletteCpu, 0, sizeof t.aulPaletteCpu);
    std::memset(t.aulPaletteDev, 0, sizeof t.aulPaletteDev);
    std::memset(t.aulWideCpu, 0, sizeof t.aulWideCpu);
    std::memset(t.aulWideDev, 0, sizeof t.aulWideDev);
    t.bSpSet = FALSE;
    gMcState.iSubpic = -1;
}

// Four blocks of 0x800 bytes in a row, 8192 bytes together. That is what a node of 1024 by 8
// pixels holds at one byte a pixel; deeper modes leave room over.
VOID vPaletteBlocks(ULONG ulCpu, ULONG ulDev) {
    for (ULONG i = 0; i < 4; ++i) {
        gMoComp.aulPaletteCpu[i] = ulCpu + i * 0x800;
        gMoComp.aulPaletteDev[i] = ulDev + i * 0x800;
    }
}

// Every piece made, or FALSE with what was made given back.
BOOL bSetUpSubpictureSet(PDEV* ppdev, ULONG w64, ULONG cyAll) {
    MOCOMPTABLES& t = gMoComp;
    MOCOMPWORDS& m = ppdev->mc;
    ULONG W, H, cjPel = ppdev->cjPelSize;
    vDecTableClasses(w64, cyAll, &W, &H);
    BOOL bOk = TRUE;
    if (b7F05(ppdev) && bAgpRoom(m, 5 * kMb + 4 * 0x800)) {
        // The working area takes the first step, the four tables steps two to five, and the
        // palettes begin behind the fifth. CPU and device addresses use the same offsets, so each
        // pair names the same memory.
        t.ulWorkCpu = m.ulAgpLinear + m.cjAgpUsed;
        t.ulWorkDev = m.ulAgpDevice + m.cjAgpUsed;
        for (ULONG i = 0; i < 4; ++i) {
            t.aulSubpicCpu[i] = t.ulWorkCpu + (i + 1) * kMb;
            t.aulSubpicDev[i] = t.ulWorkDev + (i + 1) * kMb;
        }
        vPaletteBlocks(t.ulWorkCpu + 5 * kMb, t.ulWorkDev + 5 * kMb);
        m.cjAgpUsed += 5 * kMb;
    } else if (b7F05(ppdev)) {
        // The height is rounded up to 32 lines, so 490 becomes 512. From here on each step tests
        // bOk first, and nothing more is allocated after a failure.
        bOk = bTakeNode(ppdev, &t.spWork, w64 / cjPel, (cyAll + 31) & ~31u);
        for (auto& n : t.aspTable) bOk = bOk && bTakeNode(ppdev, &n, W * 2 / cjPel, H);
        bOk = bOk && bTakeNode(ppdev, &t.spSmall, kSmallCx, kSmallCy);
    } else if (!bSmallMemory(ppdev)) {
        bOk = (t.pvSpWork = EngAllocMem(FL_ZERO_MEMORY, kMb, ALLOC_TAG)) != nullptr;
        for (auto& n : t.aspTable) bOk = bOk && bTakeNode(ppdev, &n, W * 2 / cjPel, H);
        bOk = bOk && bTakeNode(ppdev, &t.spSmall, kSmallCx, kSmallCy);
    }
    if (bOk && bLaterFamily(ppdev)) {
        // The small chips get 250 lines instead of 577 in these two modes.
        BOOL bShort = bSmallMemory(ppdev) && ((ppdev->cxScreen == 800 && ppdev->ulBitCount == 32) ||
                                              (ppdev->cxScreen == 1024 && ppdev->ulBitCount == 16));
        bOk = bTakeNode(ppdev, &t.aspWide[0], kWideCx / cjPel, bShort ? 0xFA : 0x241);
        if (bOk && ppdev->ulFamilyId == kFamily7F06) bOk = bTakeNode(ppdev, &t.aspWide[1], kWideCx / cjPel, 0x241);
    }
    if (!bOk) {
        vFreeSubpictureSet(ppdev);
        return FALSE;
    }
    // Addresses are copied out of the nodes only when all pieces exist. Tables in the non-local
    // buffer have no node and keep what was set above.
    if (t.spWork.poh) t.ulWorkCpu = t.spWork.ulCpu, t.ulWorkDev = ulNodeDev(t.spWork);
    // A working area in system memory has a CPU address only; ulWorkDev stays zero for it.
    if (t.pvSpWork) t.ulWorkCpu = ulAddr(t.pvSpWork);
    for (ULONG i = 0; i < 4; ++i)
        if (t.aspTable[i].poh) t.aulSubpicCpu[i] = t.aspTable[i].ulCpu, t.aulSubpicDev[i] = ulNodeDev(t.aspTable[i]);
    if (t.spSmall.poh) vPaletteBlocks(t.spSmall.ulCpu, ulNodeDev(t.spSmall));
    for (ULONG i = 0; i < 2; ++i)
        if (t.aspWide[i].poh) {
            t.aulWideCpu[i] = t.aspWide[i].ulCpuAligned;
            t.aulWideDev[i] = (ulNodeDev(t.aspWide[i]) + 2047) & ~2047u;
        }
    t.ulSpWord = b7F05(ppdev) ? 0xF79 : 0xF72;
    t.ulSpMask = b7F05(ppdev) ? 0 : 0xFFFFFFFF;
    t.bSpSet = TRUE;
    gMcState.iSubpic = 0;
    gMcState.iPalette = 0;
    return TRUE;
}

// This surface is not counted in cSurfaces, and vDropSurface does not lower the count for it
// either; the two have to stay alike.
Answer ansMcsp(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pGbl) {
    MOCOMPWORDS& m = ppdev->mc;
    // The set fills the record the first "MCQ7" made: without it there is nothing to fill.
    if (!m.pulRecord) {
        pd->ddRVal = E_OUTOFMEMORY;
        return Answer::Handled;
    }
    ULONG cx = pGbl->wWidth, w64 = ulDecW64(cx), h = pGbl->wHeight;
    // cyDecAuxPad receives the address of h and may change it, so it has its own statement ahead
    // of the sum h + cyPad.
    ULONG cyPad = cyDecAuxPad(w64, &h, b7F05(ppdev));
    // A second "MCSP" replaces the set; the non-local part of the old one is not handed out again.
    if (gMoComp.bSpSet) vFreeSubpictureSet(ppdev);
    if (!bSetUpSubpictureSet(ppdev, w64, h + cyPad)) {
        // While pulRecord is null, further "MCSP" and "MCB2" requests are refused and
        // pMoCompRecord finds no record.
        m.pulRecord = nullptr;
        pd->ddRVal = E_OUTOFMEMORY;
        return Answer::Handled;
    }
    m.pulRecord = gMoComp.pulRecordBlock;
    gMoComp.lMcspPitch = lDecAuxPitch(cx);
    vSetPitch(pd, pGbl, gMoComp.lMcspPitch);
    pGbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pGbl->dwUserMemSize = kBufferUserMem;
    pd->ddRVal = DD_OK;
    return Answer::NotHandled;
}

// ---- "MCBB" and "MCB2": parts of the non-local buffer and of the frames

Answer ansBuffer(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pGbl, BOOL bFrame) {
    MOCOMPWORDS& m = ppdev->mc;
    // "MCB2" names one of the four frames: there must be frames, and one left to name.
    if (!m.bAgpPresent || (bFrame && (!m.pulRecord || !gMoComp.bFrames || gMoComp.cMcb2 >= DECSURF_PICTURES))) {
        pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return Answer::Handled;
    }
    vSetPitch(pd, pGbl, lDecBufferPitch(pGbl->wWidth));
    ++m.cSurfaces;
    pd->ddRVal = DD_OK;
    if (bFrame) {
        // Frames are named in order of creation, 0 to 3, by the CPU address of their first row
        // entry.
        pGbl->fpVidMem = gMoComp.aulFrameCpu[gMoComp.cMcb2++][0];
        return Answer::Handled;
    }
    m.cjAgpUsed += kMb;
    pGbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pGbl->dwUserMemSize = kBufferUserMem;
    return Answer::NotHandled;
}

// ---- "MCUN" and decoder "YUY2": output frames and the three reference frames they share

Answer ansOutput(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pGbl, BOOL bYuy2) {
    MOCOMPWORDS& m = ppdev->mc;
    MOCOMPTABLES& t = gMoComp;
    if (m.cMcun >= MC_MAX_OUTPUTS) return Answer::NotHandled;
    BOOL bFirst = b7F05(ppdev);
    ULONG w64 = ulDecW64(pGbl->wWidth), h = bFirst ? ulDecAtLeast256By16(pGbl->wHeight) : pGbl->wHeight;
    ULONG cy = h + cyDecTargetExtra(w64, h, bFirst), cjPel = ppdev->cjPelSize;
    if (m.cMcun == 0) {
        t.ulWidthUnits = w64 / 64;
        t.ulWidthWord = 4 * w64 - 0x87;
        for (auto& n : t.aRef) {
            // Reference frames take two bytes a pixel, output frames one and a half: for a w64 of
            // 768 that is 1536 against 1152 bytes a row.
            HEAPNODE* poh = pohTake(ppdev, 2 * w64 / cjPel, cy);
            if (poh && bEndsAbove(ppdev, poh, kBelow - 1)) {
                pOffscreenFree(ppdev, poh);
                vFreeUncompressedFrames(ppdev);
                m.cMcun = 0;
                pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
                return Answer::Handled;
            }
            SURFPRIV* p = poh ? pNewRecord() : nullptr;
            if (!p) {
                if (poh) pOffscreenFree(ppdev, poh);
                vFreeUncompressedFrames(ppdev);
                return Answer::NotHandled;
            }
            p->poh = poh;
            p->lTiledPitch = poh->lDelta;
            // Stored at once, so that vFreeUncompressedFrames releases this frame if a later one
            // fails; the count goes up because vGiveNode lowers it.
            n = {poh, p, ulAddr(poh->pvCpu), (ulAddr(poh->pvCpu) + 2047) & ~2047u};
            ++t.cNodes;
            // The chips of the first family start from black, the others from mid-grey chroma.
            auto* pul = static_cast<ULONG*>(static_cast<VOID*>(poh->pvCpu));
            // The fill starts at the aligned address, so the bytes skipped in front of it are
            // taken off; with the full cjSize it would run past the node's end.
            ULONG c = poh->cjSize - (poh->ulAlignedOffset - poh->ulOffset);
            for (ULONG i = 0; i < c / 4; ++i) pul[i] = bFirst ? 0 : 0x7F007F00;
        }
    }
    HEAPNODE* poh = pohTake(ppdev, w64 * 3 / 2 / cjPel, cy);
    if (poh && bEndsAbove(ppdev, poh, kBelow)) {
        pOffscreenFree(ppdev, poh);
        poh = nullptr;
    }
    if (!poh) {
        // The reference frames stay while earlier outputs use them.
        if (m.cMcun == 0) vFreeUncompressedFrames(ppdev);
        pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return Answer::Handled;
    }
    SURFPRIV* p = pNewRecord();
    if (!p) {
        pOffscreenFree(ppdev, poh);
        if (m.cMcun == 0) vFreeUncompressedFrames(ppdev);
        return Answer::NotHandled;
    }
    p->poh = poh;
    p->lTiledPitch = poh->lDelta;
    p->ulLockSlot = SLOT_NONE;
    p->ulLockRegister = 0;
    // "YUY2" is not among the decoder's own FourCCs, so this marker is how bIsMoCompSurface and
    // vDropSurface recognise such an output.
    if (bYuy2) p->ulMoCompMarker = kYuy2Marker;
    pGbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(p);
    // An offset here, where "MCB2" stores a CPU address; BeginMoCompFrame adds the screen base to
    // it.
    pGbl->fpVidMem = poh->ulAlignedOffset;
    pGbl->dwBlockSizeX = w64 * 3 / 2;
    pGbl->dwBlockSizeY = h;
    vSetPitch(pd, pGbl, lDecTargetPitch(w64));
    ++m.cMcun;
    ++m.cSurfaces;
    return Answer::Next;
}

VOID vDropSurface(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl);

}  // namespace

BOOL bIsMoCompFourCC(DWORD c) {
    return c == DECSURF_MCQ7 || c == DECSURF_MCSP || c == DECSURF_MCBB || c == DECSURF_MCB2 || c == DECSURF_MCUN;
}

BOOL bIsMoCompSurface(const DD_SURFACE_GLOBAL* pGbl) {
    const DDPIXELFORMAT& pf = pGbl->ddpfSurface;
    auto* p = reinterpret_cast<const SURFPRIV*>(pGbl->dwReserved1);
    return ((pf.dwFlags & DDPF_FOURCC) && bIsMoCompFourCC(pf.dwFourCC)) || (p && p->ulMoCompMarker == kYuy2Marker);
}

// Asks whether enough of the lower 8 MB is left beside the primary. At 1024 by 768 and 4 bytes a
// pixel the primary takes 0x300000 and leaves 0x500000, which fits; 1280 by 1024 leaves 0x300000
// and does not. The difference is signed, so a primary above 8 MB gives a negative rest.
BOOL bMoCompFitsMode(PDEV* ppdev) {
    ULONGLONG cjPrimary = ULONGLONG{ppdev->cyScreen} * ppdev->cxScreen * ppdev->cjPelSize;
    LONGLONG left = static_cast<LONGLONG>(kBelow) - static_cast<LONGLONG>(cjPrimary);
    return left > 0x5F0000 || left > 0x4F0000;
}

// Bytes usable in one table: zero for a bad index or a table not set up, the node's size less its
// alignment gap in the heap, one step in the non-local buffer.
ULONG cjSubpicTable(ULONG i) {
    const MOCOMPTABLES& t = gMoComp;
    if (i >= 4 || !t.aulSubpicCpu[i]) return 0;
    const HEAPNODE* poh = t.aspTable[i].poh;
    return poh ? poh->cjSize - (poh->ulAlignedOffset - poh->ulOffset) : kMb;
}

VOID vFreeUncompressedFrames(PDEV* ppdev) {
    for (auto& n : gMoComp.aRef)
        if (n.poh || n.pRecord) vGiveNode(ppdev, &n);
}

DWORD hrCreateMoCompSurface(PDD_CREATESURFACEDATA pd, PDEV* ppdev) {
    MOCOMPWORDS& m = ppdev->mc;
    m.pShowTarget = nullptr;
    m.ulShowForce = 1;
    m.ulShowWord = 0;
    if (bIga2Active(ppdev)) return DDHAL_DRIVER_NOTHANDLED;
    m.pjScreenCopy = ppdev->pjScreen;
    // Once CreateMoComp has run no surface is accepted, so a decoder must create all of them
    // before its object.
    if (gMoComp.bObject) {
        pd->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    if (b7F05(ppdev) && (ulIgaDevices(ppdev, 0) & 2)) {
        ULONG aulIn[4] = {}, aulOut[3] = {};
        if (bMiniportRequest(ppdev, IOCTL_PANEL_WORD, aulIn, sizeof aulIn, aulOut, sizeof aulOut) && aulOut[1] < 60)
            return DDHAL_DRIVER_NOTHANDLED;
    }
    // Nothing places a decoder surface before the decoder's callbacks are out; refused, not faked.
    if (!m.bOffered) {
        pd->ddRVal = DDERR_UNSUPPORTEDFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // Taken before it is known whether a surface needs it; the exits below return it when
    // cSurfaces is still zero.
    if (m.cSurfaces == 0 && !m.bAgpPresent) {
        HRESULT hr = hrTakeAgpBuffer(ppdev);
        if (hr != DD_OK) {
            pd->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    BOOL bOverlay = (pd->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0;
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* pLcl = pd->lplpSList[i];
        DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
        DWORD c = dwFourCCOf(pLcl);
        Answer a = Answer::Next;
        if (c == DECSURF_MCQ7) a = ansMcq7(ppdev, pd, pGbl);
        else if (c == DECSURF_MCSP) a = ansMcsp(ppdev, pd, pGbl);
        else if (c == DECSURF_MCBB || c == DECSURF_MCB2) a = ansBuffer(ppdev, pd, pGbl, c == DECSURF_MCB2);
        else if (c == DECSURF_MCUN || (c == DECSURF_YUY2 && m.bActive)) a = ansOutput(ppdev, pd, pGbl, c == DECSURF_YUY2);
        if (a == Answer::Handled && pd->ddRVal != DD_OK) {
            // The runtime forgets every surface of a refused request: keep nothing for them.
            for (DWORD j = 0; j < i; ++j) vDropSurface(ppdev, pd->lplpSList[j]);
            if (m.cSurfaces == 0 && m.bAgpPresent) vGiveAgpBuffer(ppdev);
            return DDHAL_DRIVER_HANDLED;
        }
        if (a != Answer::Next) {
            // Left to the runtime: the buffer goes back unless a decoder surface holds it.
            if (a == Answer::NotHandled && m.cSurfaces == 0 && m.bAgpPresent) vGiveAgpBuffer(ppdev);
            return a == Answer::Handled ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
        }
        if (bOverlay) {
            // The streams are switched on once, however many overlays follow.
            if (!(ppdev->flStatus & STAT_STREAMS_ON)) vStreamsOn(ppdev);
            ++m.cOverlays;
        }
    }
    if (m.cSurfaces == 0 && m.bAgpPresent) vGiveAgpBuffer(ppdev);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

namespace {
// Reverses what the matching ans function did, and must change the same counters.
VOID vDropSurface(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl) {
    MOCOMPWORDS& m = ppdev->mc;
    MOCOMPTABLES& t = gMoComp;
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    DWORD c = dwFourCCOf(pLcl);
    auto* p = reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1);
    if (c == DECSURF_MCQ7) {
        if (m.cMcq7) {
            --m.cMcq7;
            vDecrement(&m.cSurfaces);
            // Four surfaces may share the frames, so they go with the last one.
            if (m.cMcq7 == 0 && m.pulRecord) {
                // Frames in the non-local buffer are forgotten too: it may go before the next "MCQ7".
                vFreeFrames(ppdev);
                vFreeSystemBuffers();
            }
        }
    } else if (c == DECSURF_MCSP) {
        if (m.pulRecord) vFreeSubpictureSet(ppdev);
    } else if (c == DECSURF_MCUN || (p && p->ulMoCompMarker == kYuy2Marker)) {
        // An output the runtime placed itself (beyond five, or refused here) holds nothing of ours.
        if (!p) return;
        if (m.cMcun) {
            --m.cMcun;
            vDecrement(&m.cSurfaces);
            if (m.cMcun == 0) vFreeUncompressedFrames(ppdev);
        }
        if (p) {
            if (p->poh) pOffscreenFree(ppdev, p->poh);
            EngFreeMem(p);
            pGbl->dwReserved1 = 0;
        }
        // The streams go off while the count is still 1, that is with the last overlay.
        if (m.cOverlays == 1) vStreamsOff(ppdev, 0);
        if (m.cOverlays) --m.cOverlays;
    } else if (c == DECSURF_MCBB) {
        vDecrement(&m.cSurfaces);
    } else if (c == DECSURF_MCB2) {
        vDecrement(&t.cMcb2);
        vDecrement(&m.cSurfaces);
    }
    if (m.cSurfaces == 0) {
        // bMoCompReady is false from here until a decoder asks for the formats again.
        m.bActive = FALSE;
        if (m.bAgpPresent) vGiveAgpBuffer(ppdev);
    }
}
}  // namespace

BOOL bDestroyMoCompSurface(PDD_DESTROYSURFACEDATA pd, PDEV* ppdev) {
    if (ppdev->mc.bOffered) vDropSurface(ppdev, pd->lpDDSurface);
    pd->ddRVal = DD_OK;
    return TRUE;
}

VOID vMoCompDisable(PDEV* ppdev) {
    // Surfaces still alive keep using this memory, so nothing is freed until they are gone.
    if (ppdev->mc.cSurfaces || ppdev->mc.cMcq7) return;
    vFreeFrames(ppdev);
    vFreeSystemBuffers();
    vFreeSubpictureSet(ppdev);
    vFreeUncompressedFrames(ppdev);
    vFreeRecords(ppdev);
}
