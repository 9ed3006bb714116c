// Decoder surfaces: the picture buffers, the auxiliary set and the decoded-output targets that the
// decoding path works on, carved from the offscreen heap and from one non-local pool.
#include "fenwyr/ddraw/ddraw.h"

#include <cstring>

#include "sharedcore/decsurf.h"

namespace {
constexpr DWORD kMcq7 = DECSURF_MCQ7, kMcsp = DECSURF_MCSP, kMcbb = DECSURF_MCBB, kMcb2 = DECSURF_MCB2,
                kMcun = DECSURF_MCUN, kYuy2 = DECSURF_YUY2;
constexpr ULONG kPoolPages = DECSURF_POOL_PAGES, kTestPages = 3840, kShortTestPages = 1500;
constexpr ULONG kPoolStep = DECSURF_STEP, kSystemBuffer = DECSURF_STEP, kBelow = 0x800000;
constexpr ULONG kMaxTargets = 5;
// These index the auxiliary array: entry 0 is the first block, 1 to 4 the four equal ones, 5 the
// small one, and 6 the wide one, with a second wide block at 7 on FAMILY_7F06.
constexpr ULONG kAuxFirst = 0, kAuxFour = 1, kAuxSmall = 5, kAuxWide = 6;

// Next lets the create loop go on to the following surface. The other two end the whole create
// call and become its return code, and Handled with a failing ddRVal also undoes the surfaces
// placed earlier in the same request.
enum class Answer { Next, Handled, NotHandled };

// The records and tables filled here hold addresses as 32-bit words, so pointers are narrowed to
// ULONG before they are stored.
ULONG ulAddr(const void* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }
BOOL b7F05(PDEV* ppdev) { return ppdev->ulFamilyId == DEVICE_7F05; }
BOOL bNewer(PDEV* ppdev) {
    return ppdev->ulFamilyId == FAMILY_7F03 || ppdev->ulFamilyId == FAMILY_7F06 || ppdev->ulFamilyId == DEVICE_7F07;
}
// Exactly 8 MB still counts as small, and FAMILY_7F06 never does, whatever its memory size.
BOOL bSmallMemory(PDEV* ppdev) {
    return (ppdev->ulFamilyId == FAMILY_7F03 || ppdev->ulFamilyId == DEVICE_7F07) && ppdev->cjVideoMemory <= 0x800000;
}

// The pitch goes both to the surface and to the description handed back to the caller, whose
// DDSD_PITCH flag marks the field as filled in.
VOID vSetPitch(PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pgbl, LONG lPitch) {
    pgbl->lPitch = lPitch;
    pd->lpDDSurfaceDesc->lPitch = lPitch;
    pd->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
}

// One heap block of `cj` bytes by `cy` rows with the mode's default rounding; kind 4 blocks must end
// below 8 MB of video memory, where the decoder reaches them.
BOOL bTakeBlock(PDEV* ppdev, DECODERBLOCK* pb, ULONG cj, ULONG cy, ULONG iKind) {
    ULONG cjRound = ppdev->bTiled ? 128 : (ppdev->flDriver & DRV_WIDE_ROUNDING) ? 64 : 32;
    ULONG cjAlign = ppdev->bTiled && (ppdev->flDriver & DRV_NEW_LAYOUT) ? 2048 : 0;
    HEAPNODE* pnode =
        pOffscreenAlloc(ppdev, static_cast<LONG>(cj), cy, iKind, ppdev->pjFrameBuffer, cjAlign, cjRound, FALSE);
    if (!pnode) return FALSE;
    // The end of the whole block is tested, not its start: a block at 0x7F0000 of 0x10000 bytes
    // ends exactly at 0x800000 and is kept, while one byte more sends it back to the heap.
    if (iKind == 4 && pnode->ulOffset + pnode->cjSize > kBelow) {
        pOffscreenFree(ppdev, pnode);
        return FALSE;
    }
    pb->pnode = pnode;
    pb->cjRow = static_cast<ULONG>(pnode->cjWidth);
    // Each successful take is counted here, so whoever frees the node must lower the count too,
    // either through vGiveBlock or by hand as vDropTarget does.
    ++ppdev->dec.cHeapBlocks;
    return TRUE;
}

// An empty entry is skipped and a freed one is cleared, so the cleanup paths can run this over
// arrays that are only partly filled, or run it twice.
VOID vGiveBlock(PDEV* ppdev, DECODERBLOCK* pb) {
    if (!pb->pnode) return;
    pOffscreenFree(ppdev, pb->pnode);
    if (ppdev->dec.cHeapBlocks) --ppdev->dec.cHeapBlocks;
    *pb = {};
}

// The aligned offset is used, not the node's raw one, because alignment can leave padding at the
// head of a block. The block must have a node.
BYTE* pjBlockCpu(PDEV* ppdev, const DECODERBLOCK& b) { return ppdev->pjFrameBuffer + b.pnode->ulAlignedOffset; }
// Kind 4 on DEVICE_7F05 is what brings the 8 MB limit of bTakeBlock into play; the other families
// take kind 2 and have no such limit.
ULONG ulDecoderKind(PDEV* ppdev) { return b7F05(ppdev) ? 4 : 2; }
// The counters are unsigned, so a decrement at zero would wrap to a huge value and the tests for
// the last surface would never succeed again.
VOID vDecrement(ULONG* pc) {
    if (*pc) --*pc;
}

// The pool's first and last test bytes must hold what was written, or the pool is not used.
BOOL bPoolHolds(PDEV* ppdev) {
    return bDecPoolHolds(ppdev->dec.pjPool, ppdev->dec.ulPoolSize == 1 ? kShortTestPages : kTestPages);
}

// The non-local block is released before its record, because the request that describes the block
// lives inside the record. Every pointer and flag derived from the pool is cleared with it, so
// later code sees no pool at all.
VOID vGivePool(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    auto* psp = static_cast<SURFPRIV*>(d.pvPoolRecord);
    if (psp) {
        vFreeNonLocal(ppdev, psp);
        EngFreeMem(psp);
    }
    d.pvPoolRecord = nullptr;
    d.bPoolPresent = d.bPoolUsable = FALSE;
    d.pjPool = nullptr;
    d.ulPoolDevice = d.ulPoolOffset = 0;
}

HRESULT hrSetUpPool(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    // The pool borrows a surface record only to carry its request, which lets vGivePool hand it to
    // vFreeNonLocal like a texture's block.
    auto* psp = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!psp) return DDERR_OUTOFVIDEOMEMORY;
    psp->agp.cPages = kPoolPages;
    // cPages goes in as the number wanted and is read back as the number granted, so it has to be
    // compared again after the call succeeds.
    if (!bNonLocalRequest(ppdev, IOCTL_NONLOCAL_ALLOC, &psp->agp, TRUE) || !psp->agp.ulCpuAddress ||
        psp->agp.cPages < kPoolPages) {
        // A block shorter than asked is not the pool the decoder carves: give it back.
        if (psp->agp.ulCpuAddress) bNonLocalRequest(ppdev, IOCTL_NONLOCAL_FREE, &psp->agp, FALSE);
        EngFreeMem(psp);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    psp->agp.ulHeld = 1;
    d.pvPoolRecord = psp;
    d.bPoolPresent = TRUE;
    d.pjPool = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(psp->agp.ulCpuAddress));
    d.ulPoolDevice = psp->agp.ulDeviceAddress;
    d.ulPoolOffset = 0;
    ppdev->cNonLocalPagesUsed += kPoolPages;
    // The pool is marked usable before the test runs. If the test fails, vGivePool takes the flags
    // back together with the memory, so no half-set state remains.
    d.bPoolUsable = TRUE;
    if (!bPoolHolds(ppdev)) {
        vGivePool(ppdev);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    return DD_OK;
}

// Handles any partly built state, which is why hrSetUpPictures calls it on failure. Clearing
// pulState also matters to ansMcsp and ansPoolBuffer, which take it as the sign that pictures
// exist.
VOID vFreePictures(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    for (auto& b : d.aPicture) vGiveBlock(ppdev, &b);
    for (auto& pv : d.apvSystem) {
        if (pv) EngFreeMem(pv);
        pv = nullptr;
    }
    if (d.pulState) EngFreeMem(d.pulState);
    if (d.pulCompanion) EngFreeMem(d.pulCompanion);
    // pulStatePointer is an alias of pulState and owns nothing, so it is cleared with the others
    // but never freed.
    d.pulState = d.pulCompanion = d.pulStatePointer = nullptr;
    std::memset(d.aulPictureCpu, 0, sizeof d.aulPictureCpu);
    std::memset(d.aulPictureDev, 0, sizeof d.aulPictureDev);
}

// The first "MCQ7" sets up four pictures in 4:2:0 layout and the state record the decoder reads.
HRESULT hrSetUpPictures(PDEV* ppdev, ULONG w64, ULONG cxExcess, ULONG h, ULONG b, ULONG cyExtra) {
    // The addresses are gathered in local arrays first, and the row tables are written only when
    // every allocation has succeeded. Pictures come from the pool when it is usable and otherwise
    // from one heap block each.
    DECODER& d = ppdev->dec;
    BOOL bOk = TRUE;
    ULONG aulCpu[DECODER_PICTURES] = {}, aulDev[DECODER_PICTURES] = {};
    for (ULONG i = 0; i < DECODER_PICTURES && bOk; ++i) {
        if (d.bPoolUsable) {
            // Pictures are placed from the start of the pool, not from the running offset: picture
            // 2 begins two steps in. The running offset is moved past all of them once, after the
            // loop.
            aulCpu[i] = ulAddr(d.pjPool) + i * kPoolStep;
            aulDev[i] = d.ulPoolDevice + i * kPoolStep;
        } else if ((bOk = bTakeBlock(ppdev, &d.aPicture[i], b, h + cyExtra, ulDecoderKind(ppdev)))) {
            aulCpu[i] = ulAddr(pjBlockCpu(ppdev, d.aPicture[i]));
            aulDev[i] = d.aPicture[i].pnode->ulAlignedOffset;
        }
    }
    if (bOk && d.bPoolUsable) d.ulPoolOffset += DECODER_PICTURES * kPoolStep;
    // The && stops further allocation after the first failure; entries not reached stay null, and
    // vFreePictures skips those.
    for (auto& pv : d.apvSystem) bOk = bOk && (pv = EngAllocMem(FL_ZERO_MEMORY, kSystemBuffer, ALLOC_TAG)) != nullptr;
    if (bOk) {
        d.pulState = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, DECODER_STATE_WORDS * 4, ALLOC_TAG));
        d.pulCompanion = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, DECODER_COMPANION_WORDS * 4, ALLOC_TAG));
        bOk = d.pulState && d.pulCompanion;
    }
    if (!bOk) {
        vFreePictures(ppdev);
        d.cMcq7 = 0;
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < DECODER_PICTURES; ++i) {
        d.aulPictureWords[i][0] = d.aulPictureWords[i][1] = 0;
        vDecPictureRows(aulCpu[i], b * h, d.aulPictureCpu[i]);
        vDecPictureRows(aulDev[i], b * h, d.aulPictureDev[i]);
    }
    // w64 less the excess gives back the surface's real width, so the record receives both the
    // padded and the true width.
    vDecStateRecord(d.pulState, ulAddr(d.apvSystem[0]), ulAddr(d.apvSystem[1]), 0x20000, b, d.aulPictureCpu[0], w64,
                    w64 - cxExcess, h);
    // Naming of pictures by "MCB2" surfaces starts again at picture 0 for the new set.
    d.iNextB2 = 0;
    d.pulStatePointer = d.pulState;
    return DD_OK;
}

Answer ansMcq7(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pgbl) {
    DECODER& d = ppdev->dec;
    ULONG cx = pgbl->wWidth, w64 = ulDecW64(cx), h = pgbl->wHeight;
    if (b7F05(ppdev) && h < 256) h = 256;
    // The 4:2:0 layout needs one and a half bytes per pixel, so a padded width of 768 gives rows
    // of 1152 bytes.
    ULONG b = w64 * 3 / 2;
    ULONG cyExtra = cyDecPictureExtra(w64, h);
    // Only the first surface of this kind builds the pictures. Later ones share them and just
    // raise the count, and the drop of the last one frees them.
    if (d.cMcq7 == 0) {
        HRESULT hr = hrSetUpPictures(ppdev, w64, w64 - cx, h, b, cyExtra);
        if (hr != DD_OK) {
            pd->ddRVal = hr;
            return Answer::Handled;
        }
    }
    ++d.cMcq7;
    ++d.cSurfaces;
    pgbl->ddpfSurface.dwRGBBitCount = 16;
    vSetPitch(pd, pgbl, lDecBufferPitch(cx));
    // This value asks DirectDraw itself to allocate user memory of dwBlockSizeX bytes for the
    // surface. That is why the answer is NotHandled although ddRVal is DD_OK: the runtime still
    // has the allocation to do.
    pgbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pgbl->dwBlockSizeX = 1300000;
    pd->ddRVal = DD_OK;
    return Answer::NotHandled;
}

// Serves both as teardown and as the reset before a new set. The address tables must be zeroed,
// because hrSetUpAux reads a nonzero first entry as proof that the small block exists.
VOID vFreeAux(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    for (auto& b : d.aAux) vGiveBlock(ppdev, &b);
    if (d.pvAuxSystem) EngFreeMem(d.pvAuxSystem);
    d.pvAuxSystem = nullptr;
    d.bAuxComplete = FALSE;
    std::memset(d.aulAuxCpu, 0, sizeof d.aulAuxCpu);
    std::memset(d.aulAuxDev, 0, sizeof d.aulAuxDev);
}

VOID vReleaseDecoderCopySlot(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    auto* psp = static_cast<SURFPRIV*>(d.pvCopyRecord);
    if (!psp) return;
    // The aperture routines find the record through a surface's dwReserved1. The decoder's slot
    // belongs to no surface, so a temporary global stands in for one during the call.
    DD_SURFACE_GLOBAL gbl{};
    gbl.dwReserved1 = reinterpret_cast<ULONG_PTR>(psp);
    vReleaseCopyAperture(ppdev, &gbl);
    EngFreeMem(psp);
    d.pvCopyRecord = nullptr;
    d.pjCopyWindow = nullptr;
    d.ulCopyRegister = 0;
    d.ulCopySlot = SLOT_NONE;
}

BOOL bTakeDecoderCopySlot(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    auto* psp = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!psp) return FALSE;
    // Zeroed memory would read as slot 0, so both slot fields are set to the no-slot value before
    // the aperture code looks at them.
    psp->ulLockSlot = psp->ulCopySlot = SLOT_NONE;
    DD_SURFACE_GLOBAL gbl{};
    gbl.dwReserved1 = reinterpret_cast<ULONG_PTR>(psp);
    if (!bAcquireCopyAperture(ppdev, &gbl)) {
        EngFreeMem(psp);
        return FALSE;
    }
    // The record is kept for as long as the slot is held, since vReleaseDecoderCopySlot needs it
    // to give the slot back.
    d.pvCopyRecord = psp;
    d.ulCopySlot = psp->ulCopySlot;
    d.ulCopyRegister = psp->ulCopyRegister;
    d.pjCopyWindow = pjCopyWindow(ppdev, psp);
    return TRUE;
}

// The auxiliary set of "MCSP": where each block comes from depends on the family and the pool.
HRESULT hrSetUpAux(PDEV* ppdev, ULONG w64, ULONG h, ULONG cyExtra) {
    // DEVICE_7F05 takes the first, the four and the small block from the pool, or all from the
    // heap as kind 4. The newer families use system memory for the first block and the heap for
    // the rest, or skip these when video memory is small, and then add the wide blocks. A family
    // that matches no case allocates nothing here and still succeeds.
    DECODER& d = ppdev->dec;
    ULONG W, H, cyAll = h + cyExtra;
    vDecTableClasses(w64, cyAll, &W, &H);
    ULONG cjSmall = 1024 * static_cast<ULONG>(ppdev->cjPel);
    BOOL bOk = TRUE, bPool = FALSE;
    BYTE* pjFirst = nullptr;
    if (b7F05(ppdev) && !d.bPoolUsable) {
        // The row count is rounded up to a multiple of 32, so 500 rows become 512. Each later take
        // runs only while bOk holds, and vFreeAux below returns whatever was taken before a
        // failure.
        bOk = bTakeBlock(ppdev, &d.aAux[kAuxFirst], w64, (cyAll + 31) & ~31u, 4);
        for (ULONG i = 0; i < 4 && bOk; ++i) bOk = bTakeBlock(ppdev, &d.aAux[kAuxFour + i], 2 * W, H, 4);
        bOk = bOk && bTakeBlock(ppdev, &d.aAux[kAuxSmall], cjSmall, 8, 4);
    } else if (b7F05(ppdev)) {
        // Five 1 MB steps of the pool for the first and the four blocks, the small block in the next.
        bPool = TRUE;
        // With the pool offset at 4 MB, after the pictures, it moves to 9 MB. The first block then
        // starts at 4 MB, the small one at 9 MB, and the offset ends at 10 MB.
        for (ULONG i = 0; i < 5; ++i) d.ulPoolOffset += kPoolStep;
        pjFirst = d.pjPool + d.ulPoolOffset - 5 * kPoolStep;
        d.aulAuxCpu[0] = ulAddr(d.pjPool + d.ulPoolOffset);
        d.aulAuxDev[0] = d.ulPoolDevice + d.ulPoolOffset;
        d.ulPoolOffset += kPoolStep;
    } else if (bSmallMemory(ppdev)) {
        d.bAuxComplete = TRUE;
    } else if (bNewer(ppdev)) {
        bOk = (d.pvAuxSystem = EngAllocMem(FL_ZERO_MEMORY, kSystemBuffer, ALLOC_TAG)) != nullptr;
        pjFirst = static_cast<BYTE*>(d.pvAuxSystem);
        for (ULONG i = 0; i < 4 && bOk; ++i) bOk = bTakeBlock(ppdev, &d.aAux[kAuxFour + i], 2 * W, H, 2);
        bOk = bOk && bTakeBlock(ppdev, &d.aAux[kAuxSmall], cjSmall, 8, 2);
    }
    if (bOk && bNewer(ppdev)) {
        // In these two modes on a small-memory board the wide block is cut from 577 rows to 250,
        // which takes 512,000 bytes at 2048 a row in place of 1,181,696.
        BOOL bShort = bSmallMemory(ppdev) && ((ppdev->cBitsPerPel == 32 && ppdev->cxScreen == 800) ||
                                              (ppdev->cBitsPerPel == 16 && ppdev->cxScreen == 1024));
        bOk = bTakeBlock(ppdev, &d.aAux[kAuxWide], 2048, bShort ? 250 : 577, 2);
        if (bOk && ppdev->ulFamilyId == FAMILY_7F06) bOk = bTakeBlock(ppdev, &d.aAux[kAuxWide + 1], 2048, 577, 2);
    }
    if (!bOk) {
        vFreeAux(ppdev);
        return E_OUTOFMEMORY;
    }
    // Only the heap case of DEVICE_7F05 still lacks a first address while having a block for it.
    // With small memory there is no such block, and the companion record gets zero.
    if (!pjFirst && d.aAux[kAuxFirst].pnode) pjFirst = pjBlockCpu(ppdev, d.aAux[kAuxFirst]);
    if (!bPool && d.aAux[kAuxSmall].pnode) {
        d.aulAuxCpu[0] = ulAddr(pjBlockCpu(ppdev, d.aAux[kAuxSmall]));
        d.aulAuxDev[0] = d.aAux[kAuxSmall].pnode->ulAlignedOffset;
    }
    // The small block is split into four parts of 2048 bytes, at 0, 2048, 4096 and 6144. Its 8
    // rows of 1024 pels hold them exactly at one byte per pel. The split is skipped when there is
    // no small block.
    if (d.aulAuxCpu[0])
        for (ULONG i = 1; i < 4; ++i) d.aulAuxCpu[i] = d.aulAuxCpu[0] + i * 2048, d.aulAuxDev[i] = d.aulAuxDev[0] + i * 2048;
    d.ulAuxWord = b7F05(ppdev) ? 0xF79 : 0xF72;
    // The companion record needs no check of its own: hrSetUpPictures keeps it and the state
    // record together or frees both, and ansMcsp has already tested the state record.
    d.pulCompanion[1] = ulAddr(pjFirst);
    if (bPool) d.pulCompanion[3] = 3;
    d.pulState[26] = ulAddr(d.pulCompanion);
    // The copy slot is taken last, so when it fails only the blocks have to be undone.
    if (bNewer(ppdev) && !bTakeDecoderCopySlot(ppdev)) {
        vFreeAux(ppdev);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    return DD_OK;
}

Answer ansMcsp(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pgbl) {
    DECODER& d = ppdev->dec;
    // The set hangs on the state record of the first "MCQ7": without it there is nothing to fill.
    if (!d.pulState) {
        pd->ddRVal = E_OUTOFMEMORY;
        return Answer::Handled;
    }
    ULONG cx = pgbl->wWidth, w64 = ulDecW64(cx), h = pgbl->wHeight;
    // The height is passed by address because the helper may change it, so it must run before h
    // goes to hrSetUpAux.
    ULONG cyExtra = cyDecAuxPad(w64, &h, b7F05(ppdev));
    // There is one auxiliary set at a time. A further "MCSP" surface replaces it, so the old
    // blocks and slot go back first, or their only references would be overwritten.
    vFreeAux(ppdev);
    vReleaseDecoderCopySlot(ppdev);
    HRESULT hr = hrSetUpAux(ppdev, w64, h, cyExtra);
    if (hr != DD_OK) {
        // Only the alias is cleared: the state record stays with the pictures that own it, and a
        // later successful "MCSP" sets the alias again.
        d.pulStatePointer = nullptr;
        pd->ddRVal = hr;
        return Answer::Handled;
    }
    // This kind does not raise cSurfaces, and vDropDecoderSurface accordingly does not lower it;
    // the two must stay matched.
    pgbl->ddpfSurface.dwRGBBitCount = 16;
    vSetPitch(pd, pgbl, lDecAuxPitch(cx));
    pgbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pgbl->dwBlockSizeX = 1100000;
    d.pulStatePointer = d.pulState;
    pd->ddRVal = DD_OK;
    return Answer::NotHandled;
}

VOID vDropTarget(PDEV* ppdev, DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    if (!psp) return;
    // The node was moved out of its DECODERBLOCK when the target was created, so vGiveBlock cannot
    // be used and the heap count is lowered here.
    if (psp->pnode) {
        pOffscreenFree(ppdev, psp->pnode);
        vDecrement(&ppdev->dec.cHeapBlocks);
    }
    EngFreeMem(psp);
    pgbl->dwReserved1 = 0;
}

// "MCUN" and decoder-target "YUY2": the decoded output, which the overlay shows.
Answer ansTarget(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pgbl, BOOL bYuy2) {
    // The first target also allocates a set of blocks shared by all targets; each target then gets
    // a record and a block of its own. The shared set lives until the last target is dropped.
    DECODER& d = ppdev->dec;
    ULONG w64 = ulDecW64(pgbl->wWidth), h = pgbl->wHeight;
    if (b7F05(ppdev)) h = ulDecAtLeast256By16(h);
    ULONG cyExtra = cyDecTargetExtra(w64, h, b7F05(ppdev));
    if (d.cTargets >= kMaxTargets) return Answer::NotHandled;
    ULONG iKind = ulDecoderKind(ppdev);
    BOOL bFirst = d.cTargets == 0;
    if (bFirst) {
        d.cTargetBlocks = 0;
        d.ulWidthUnits = w64 / 64;
        // A padded width of 768 gives 12 units, and so 12 * 256 - 135 = 2937 for the width word.
        d.ulWidthWord = d.ulWidthUnits * 256 - 0x87;
        for (ULONG i = 0; i < DECODER_TARGET_BLOCKS; ++i) {
            if (!bTakeBlock(ppdev, &d.aTarget[i], 2 * w64, h + cyExtra, iKind)) {
                vFreeDecoderTargets(ppdev);
                d.cTargets = 0;
                pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
                return Answer::Handled;
            }
            // The count rises after each block, so a failure on the second one leaves it at 1 and
            // vFreeDecoderTargets returns just the first.
            ++d.cTargetBlocks;
            const HEAPNODE* pn = d.aTarget[i].pnode;
            BYTE* pj = pjBlockCpu(ppdev, d.aTarget[i]);
            // Padding before the aligned start is taken off, so the fill stops at the end of the
            // block: with 0x400 bytes of padding in a block of 0x8000, 0x7C00 are cleared.
            ULONG cj = pn->cjSize - (pn->ulAlignedOffset - pn->ulOffset);
            if (b7F05(ppdev)) {
                std::memset(pj, 0, cj);
            } else {
                for (ULONG o = 0; o + 4 <= cj; o += 4) *reinterpret_cast<ULONG*>(pj + o) = 0x7F007F00;
            }
        }
    }
    DECODERBLOCK blk{};
    auto* psp = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    // The record is allocated first and the block is tried only if that worked, so a failure here
    // leaves at most the record to free.
    if (!psp || !bTakeBlock(ppdev, &blk, w64 * 3 / 2, h + cyExtra, iKind)) {
        if (psp) EngFreeMem(psp);
        // The shared blocks stay while earlier targets use them.
        if (bFirst) vFreeDecoderTargets(ppdev);
        pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return Answer::Handled;
    }
    // Ownership of the node passes to the surface's record; blk is a local and is not given back.
    psp->pnode = blk.pnode;
    psp->cjRow = blk.cjRow;
    psp->ulLockSlot = psp->ulCopySlot = SLOT_NONE;
    psp->ulLockRegister = psp->ulCopyRegister = REG_SLOT0 + 4 * SLOT_NONE;
    // This flag is what bIsTarget looks for, and it travels with the record when a flip exchanges
    // records between surfaces.
    psp->flPriv = SP_DECODER_OUTPUT;
    if (bYuy2) psp->ulDecoderMarker = SP_DECODER_TARGET;
    pgbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(psp);
    pgbl->fpVidMem = blk.pnode->ulAlignedOffset;
    pgbl->ddpfSurface.dwRGBBitCount = 16;
    vSetPitch(pd, pgbl, lDecTargetPitch(w64));
    pgbl->dwBlockSizeX = w64 * 3 / 2;
    pgbl->dwBlockSizeY = h;
    ++d.cTargets;
    ++d.cSurfaces;
    // Next, unlike the answers of the other decoder formats, lets the create loop count the
    // overlay and place the remaining surfaces; the loop sets ddRVal at its end.
    return Answer::Next;
}

Answer ansPoolBuffer(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DD_SURFACE_GLOBAL* pgbl, BOOL bPicture) {
    DECODER& d = ppdev->dec;
    // "MCB2" names one of the four pictures: there must be pictures, and one left to name.
    if (!d.bPoolPresent || (bPicture && (!d.pulState || d.iNextB2 >= DECODER_PICTURES))) {
        pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return Answer::Handled;
    }
    pgbl->ddpfSurface.dwRGBBitCount = 16;
    vSetPitch(pd, pgbl, lDecBufferPitch(pgbl->wWidth));
    ++d.cSurfaces;
    pd->ddRVal = DD_OK;
    if (bPicture) {
        // An "MCB2" surface gets no memory of its own: the first one takes the address of picture
        // 0, the fourth that of picture 3. Nothing is left for the runtime to allocate, so the
        // answer is Handled.
        pgbl->fpVidMem = d.aulPictureCpu[d.iNextB2++][0];
        return Answer::Handled;
    }
    d.ulPoolOffset += kPoolStep;
    pgbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    pgbl->dwBlockSizeX = 1100000;
    return Answer::NotHandled;
}

// A flip swaps the surfaces' records: the record, not the format, tells a decoded output.
BOOL bIsTarget(const DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    return psp && (psp->flPriv & SP_DECODER_OUTPUT);
}

// Gives back everything a surface of the decoder holds.
VOID vDropDecoderSurface(PDEV* ppdev, DD_SURFACE_LOCAL* plcl) {
    // Used both for destroying a surface and for undoing a failed request. Targets are recognised
    // by their record and the remaining kinds by FourCC. The pool goes only when the count of
    // surfaces reaches zero, after the blocks and records have been released.
    DECODER& d = ppdev->dec;
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    DWORD c = (pgbl->ddpfSurface.dwFlags & DDPF_FOURCC) ? pgbl->ddpfSurface.dwFourCC : 0;
    if (bIsTarget(pgbl)) {
        if (d.cTargets) {
            --d.cTargets;
            vDecrement(&d.cSurfaces);
            if (d.cTargets == 0) vFreeDecoderTargets(ppdev);
        }
        // This also clears dwReserved1, so the check for a foreign record below does not free the
        // same record again.
        vDropTarget(ppdev, pgbl);
        if (d.cOverlays) --d.cOverlays;
    }
    // Another surface's record that a flip left here goes back as that surface's would.
    if (psurfpriv(pgbl)) vFreeSurfPriv(ppdev, plcl);
    if (c == kMcq7) {
        if (d.cMcq7) {
            --d.cMcq7;
            vDecrement(&d.cSurfaces);
            if (d.cMcq7 == 0 && d.pulState) vFreePictures(ppdev);
        }
    } else if (c == kMcsp) {
        // The set is given back whichever of the decoder's surfaces goes first.
        vReleaseDecoderCopySlot(ppdev);
        vFreeAux(ppdev);
    } else if (c == kMcbb) {
        vDecrement(&d.cSurfaces);
    } else if (c == kMcb2) {
        vDecrement(&d.iNextB2);
        vDecrement(&d.cSurfaces);
    }
    if (d.cSurfaces == 0) {
        d.bTargetSwitch = FALSE;
        if (d.bPoolPresent) vGivePool(ppdev);
    }
}
}  // namespace

BOOL bIsDecoderSurface(const DD_SURFACE_GLOBAL* pgbl) {
    const DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    return ((pf.dwFlags & DDPF_FOURCC) && bIsDecoderFourCC(pf.dwFourCC)) || bIsTarget(pgbl);
}

// Frees only as many blocks as were counted and then zeroes the count, so a repeated call does
// nothing. cTargets is left to the callers.
VOID vFreeDecoderTargets(PDEV* ppdev) {
    DECODER& d = ppdev->dec;
    for (ULONG i = 0; i < d.cTargetBlocks && i < DECODER_TARGET_BLOCKS; ++i) vGiveBlock(ppdev, &d.aTarget[i]);
    d.cTargetBlocks = 0;
}

DWORD bCreateDecoderSurface(PDD_CREATESURFACEDATA pd, PDEV* ppdev) {
    if (!pd || !ppdev || !pd->lplpSList || !pd->lpDDSurfaceDesc) return DDHAL_DRIVER_NOTHANDLED;
    DECODER& d = ppdev->dec;
    // The flip state is reset on every create call, even one that is refused below.
    d.pvFlipTarget = nullptr;
    d.ulFlipForce = 1;
    d.ulFlipWord = 0;
    ppdev->pjDecoderBase = ppdev->pjFrameBuffer;
    if (ppdev->bDecoderActive) {
        pd->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    // Nothing places a decoder surface while the decoder is switched off; it is refused, not faked.
    if (d.ulEnable != 1) {
        pd->ddRVal = DDERR_UNSUPPORTEDFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // The pool must exist before any surface is placed, since the handlers carve from it. It is
    // set up only when no counted surface remains and no pool is held.
    if (d.cSurfaces == 0 && !d.bPoolPresent) {
        HRESULT hr = hrSetUpPool(ppdev);
        if (hr != DD_OK) {
            pd->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    BOOL bOverlay = (pd->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0;
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* plcl = pd->lplpSList[i];
        DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
        const DDPIXELFORMAT& pf = pgbl->ddpfSurface;
        DWORD c = (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
        Answer a = Answer::Next;
        if (c == kMcq7) a = ansMcq7(ppdev, pd, pgbl);
        else if (c == kMcsp) a = ansMcsp(ppdev, pd, pgbl);
        else if (c == kMcun || (c == kYuy2 && d.bTargetSwitch)) a = ansTarget(ppdev, pd, pgbl, c == kYuy2);
        else if (c == kMcbb || c == kMcb2) a = ansPoolBuffer(ppdev, pd, pgbl, c == kMcb2);
        if (a == Answer::Handled && pd->ddRVal != DD_OK) {
            // A request that fails part-way keeps nothing: the runtime forgets all its surfaces.
            for (DWORD j = 0; j < i; ++j) vDropDecoderSurface(ppdev, pd->lplpSList[j]);
            // When the very first surface fails, the loop above drops nothing and so never reaches
            // the release in vDropDecoderSurface; a pool that was just set up has to go back here.
            if (d.cSurfaces == 0 && d.bPoolPresent) vGivePool(ppdev);
            return DDHAL_DRIVER_HANDLED;
        }
        if (a != Answer::Next) return a == Answer::Handled ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
        // Only surfaces answered with Next get this far. The streams engine is switched on if it
        // is not running yet, and dropping a target lowers the overlay count again.
        if (bOverlay) {
            if (!(ppdev->flStatus & STAT_STREAMS)) vEnableStreams(ppdev);
            ++d.cOverlays;
        }
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Returns 0 when an argument is missing and 1 otherwise. While the decoder is switched off nothing
// is released, but the call still reports DD_OK.
DWORD vDestroyDecoderSurface(PDD_DESTROYSURFACEDATA pd, PDEV* ppdev) {
    if (!pd || !ppdev || !pd->lpDDSurface) return 0;
    if (ppdev->dec.ulEnable == 1) vDropDecoderSurface(ppdev, pd->lpDDSurface);
    pd->ddRVal = DD_OK;
    return 1;
}
