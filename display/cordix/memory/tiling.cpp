// Surface tiling: aperture slots, the display's switch between layouts by blits through a scratch
// surface, and the display start address for a view origin.
#include "cordix/memory/tiling.h"

#include "cordix/ring/pm4.h"

#include <initializer_list>

namespace {

#define REG_DISPLAY_GEN_CNTL 0x50
#define REG_VBLANK_STATUS_0 0x5C
#define REG_VBLANK_STATUS_1 0x3FC
#define REG_CRTC_OFFSET_0 0x224
#define REG_CRTC_OFFSET_CNTL_0 0x228
#define PIPE_STRIDE 0x100
#define CRTC_FLIP_NO_VSYNC 0x10000
// The header names the register by its dword index: 0x16E0 / 4 = 0x5B8.
#define PM4_WRITE_DEFAULT_PITCH_OFFSET 0x000005B8  // one register: 0x16E0

const ULONG kTileFlags = CH_TILED | CH_MICROTILED | CH_TILE;

// The mode nibble of one tiling kind of a handle.
ULONG ulModeNibble(PDEV* ppdev, CH* pch, ULONG flKind) {
    // Picks the nibble by kind: 1 for CH_TILED, 2 for CH_MICROTILED, 4 or 5 for CH_TILE, 0 for
    // none. With a mode word of 0x320100, CH_MICROTILED gives (0x320100 >> 8) & 0xF = 1.
    ULONG n = flKind == CH_TILE ? (pch->cjPixel == 32 ? 4 : 5) : flKind == CH_MICROTILED ? 2 : flKind == CH_TILED ? 1 : 0;
    return (ppdev->dTileModeWord >> (4 * n)) & 0xF;
}

ULONG ulLowerBound(CH* pch) { return pch->pjLinear - pch->pHeap->pjBase; }
// The upper bound of a slot is inclusive: a block at 0x10000 of 0x4000 bytes ends at 0x13FFF. An
// empty block, or one whose end wraps, gets its end back without the decrement.
ULONG ulLastByte(CH* pch) {
    ULONG lower = ulLowerBound(pch), upper = lower + pch->cjSize;
    return upper > lower ? upper - 1 : upper;
}

VOID vWriteSlot(PDEV* ppdev, ULONG i, ULONG lower, ULONG upper, ULONG info) {
    HWCONTEXT* pHw = ppdev->pHw;
    vWriteRegister(pHw, REG_APERTURE_LOWER(i), lower);
    vWriteRegister(pHw, REG_APERTURE_UPPER(i), upper);
    vWriteRegister(pHw, REG_APERTURE_INFO(i), info);
}

VOID vProgramAllSlots(PDEV* ppdev) {
    for (ULONG i = 0; i < TILE_SLOTS; ++i) vProgramSurfaceTiling(ppdev, i);
}

// bTileCH and vUntileCH write a slot register only while STAT_TILING_APERTURES is set, so handles
// recorded before that reach the chip here. The chip is idled first because queued drawing may
// still depend on the old apertures.
VOID vEnableSurfaceTiling(PDEV* ppdev) {
    if (ppdev->flCaps & CAPS_NO_TILING) return;
    PM4_IDLE(ppdev->pHw);
    vWriteRegister(ppdev->pHw, REG_SURFACE_CNTL, ulReadRegister(ppdev->pHw, REG_SURFACE_CNTL) & ~SURFACE_APERTURES_OFF);
    vProgramAllSlots(ppdev);
    ppdev->flStatus |= STAT_TILING_APERTURES;
}

// Only the master switch changes; apchTiled keeps its entries, and the next enable programs them
// again.
VOID vDisableSurfaceTiling(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_TILING_APERTURES)) return;
    PM4_IDLE(ppdev->pHw);
    vWriteRegister(ppdev->pHw, REG_SURFACE_CNTL, ulReadRegister(ppdev->pHw, REG_SURFACE_CNTL) | SURFACE_APERTURES_OFF);
    ppdev->flStatus &= ~STAT_TILING_APERTURES;
}

BOOL bSecondPipe(PDEV* ppdev) { return (ppdev->pHw->dPM4Flags & PM4_PIPE1) != 0; }

// Clears the no-vsync flip bit of both pipes for the switch; the result is whether it was set.
BOOL bHoldFlipBit(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG ul = ulReadRegister(pHw, REG_CRTC_OFFSET_CNTL_0);
    vWriteRegister(pHw, REG_CRTC_OFFSET_CNTL_0, ul & ~CRTC_FLIP_NO_VSYNC);
    if (bSecondPipe(ppdev)) vWriteRegister(pHw, REG_CRTC_OFFSET_CNTL_0 + PIPE_STRIDE, ul & ~CRTC_FLIP_NO_VSYNC);
    return (ul & CRTC_FLIP_NO_VSYNC) != 0;
}

VOID vRestoreFlipBit(PDEV* ppdev, BOOL bWasSet) {
    if (!bWasSet) return;
    HWCONTEXT* pHw = ppdev->pHw;
    for (ULONG pipe = 0; pipe < (bSecondPipe(ppdev) ? 2u : 1u); ++pipe) {
        ULONG reg = REG_CRTC_OFFSET_CNTL_0 + pipe * PIPE_STRIDE;
        // Reads the register afresh instead of writing back a saved value, because
        // vProgramDisplayStart may have changed the rest of the control word in between.
        vWriteRegister(pHw, reg, ulReadRegister(pHw, reg) | CRTC_FLIP_NO_VSYNC);
    }
}

ULONG ulScreenOffset(PDEV* ppdev) {
    return ppdev->pdsurfScreen->pch->pjLinear - static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev->pHw->pjVideoMemory));
}

// Start address and control word of each pipe in use, for the layout flStatus says.
VOID vProgramDisplayStart(PDEV* ppdev, BOOL bTiled) {
    HWCONTEXT* pHw = ppdev->pHw;
    for (ULONG pipe = 0; pipe < 2; ++pipe) {
        if (!(pHw->dPM4Flags & (pipe ? PM4_PIPE1 : PM4_PIPE0))) continue;
        ULONG ulStart, ulControl;
        ULONG regStart = REG_CRTC_OFFSET_0 + pipe * PIPE_STRIDE, regControl = REG_CRTC_OFFSET_CNTL_0 + pipe * PIPE_STRIDE;
        if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
            BOOL bOwnOffset = (ppdev->flStatus & 0x200) && !(ppdev->flStatus & STAT_RING_FLIPS);
            FLONG flSaved = ppdev->flStatus;
            // vCalcCrtcStartAddress takes the layout from flStatus, so the bit is set to the new
            // layout for this one call and the saved flags are put back right after.
            ppdev->flStatus = bTiled ? flSaved | STAT_DISPLAY_TILED : flSaved & ~STAT_DISPLAY_TILED;
            vCalcCrtcStartAddress(ppdev, bOwnOffset ? ppdev->ulDisplayOffset[pipe] : ulScreenOffset(ppdev), &ulStart,
                                  &ulControl, pipe);
            ppdev->flStatus = flSaved;
        } else {
            ulStart = ulScreenOffset(ppdev);
            ulControl = ulReadRegister(pHw, regControl) & (bTiled ? ~0xFu : ~0u);
        }
        vWriteRegister(pHw, regStart, ulStart | 0x80000000);
        vWriteRegister(pHw, regControl, bTiled ? (ulControl | 0x8000) & 0x7FFFFFFF : ulControl & 0x7FFF7FFF);
        if (!bTiled) PM4_IDLE(pHw);
    }
}

// The engine's default surface is the screen: its pitch-offset word in the new layout.
VOID vSendDefaultPitchOffset(PDEV* ppdev, ULONG ulPitchOffset) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 2);
    *p++ = PM4_WRITE_DEFAULT_PITCH_OFFSET;
    *p++ = ulPitchOffset;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

// The size word is width << 16 | height, and positions are packed the same way with x on top, so a
// bare y means column 0 of that line.
VOID vBlit(HWCONTEXT* pHw, ULONG ulControl, ULONG ulSrc, ULONG ulDst, ULONG ulSrcXY, ULONG ulDstXY, ULONG ulSize) {
    ULONG* p = PM4_RESERVE(pHw, 14);
    *p++ = 0xC0059200;
    *p++ = ulControl;
    *p++ = ulSrc;
    *p++ = ulDst;
    *p++ = ulSrcXY;
    *p++ = ulDstXY;
    *p++ = ulSize;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

// Bounded like every wait on the chip: a display that never reaches vertical blank is reported.
VOID vWaitForVerticalBlank(PDEV* ppdev, ULONG ulRegister) {
    vPollChip("bRetileByBands - vertical blank never came",
              [ppdev, ulRegister] { return (ulReadRegister(ppdev->pHw, ulRegister) & 0x1) != 0; });
}

// State of one layout switch, shared by the two ways of doing it. Pixels go from the screen to the
// scratch surface unchanged, then back to the same screen memory in the new layout; the second
// blit does the conversion. Bit 0x40000000 of a pitch-offset word marks a surface as tiled.
// Whoever calls bAllocate successfully must free pchScratch.
struct Retile {
    PDEV* ppdev;
    CH* pch;
    BOOL bToTiled;
    CH* pchScratch = nullptr;
    ULONG ulScratch = 0, ulOld = 0, ulNew = 0;

    // The scratch surface holds the old layout.
    BOOL bAllocate(ULONG cy) {
        pchScratch = AllocCHWithPitch(&ppdev->heapLocal, pch->lPitch, cy, CH_EXACTPITCH | CH_FIXED);
        if (!pchScratch || pchScratch->ulSignature != CH_SIGNATURE) return FALSE;
        // The pitch sits in the word in units of 64 bytes from bit 22, the address in units of 1
        // KB: a pitch of 4096 gives 0x1000 << 16 = 0x10000000.
        ULONG ulPlain = (pch->lPitch & 0x3FC0) << 16;
        ulScratch = ulPlain | (pchScratch->ulChipAddress >> 10) | (bToTiled ? 0 : 0x40000000);
        // The tiled bit is stripped first, so the words come out right whether or not the handle's
        // own word has already been switched.
        ULONG ulScreen = pch->ulPitchOffset & ~0x40000000u;
        ulOld = ulScreen | (bToTiled ? 0 : 0x40000000);
        ulNew = ulScreen | (bToTiled ? 0x40000000 : 0);
        return TRUE;
    }
    // The full pitch, not the visible width, since tiling rearranges the padding bytes too.
    ULONG cxPixels() const { return pch->lPitch / ppdev->cjPixel; }
};

// Moves the whole screen at once, which needs a scratch surface as large as the screen. It returns
// FALSE only before the first blit, so the caller can still try another way on an untouched
// screen.
BOOL bRetileByCopy(PDEV* ppdev, CH* pch, BOOL bToTiled) {
    if (ppdev->flStatus & STAT_VIEW_DIFFERS) return FALSE;
    Retile r{ppdev, pch, bToTiled};
    // A tile is 8 lines high, so a partly used last row must move whole: 1050 lines become 1056.
    ULONG cy = ulAlignUp(pch->cy, 8);
    if (!r.bAllocate(cy)) return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG ulControl = ppdev->ulGuiMasterDefault | 0xCC0003, ulSize = (r.cxPixels() << 16) | cy;
    vBlit(pHw, ulControl, r.ulOld, r.ulScratch, 0, 0, ulSize);
    // The second blit overwrites what the first one reads, so the first must have finished.
    PM4_IDLE(pHw);
    vBlit(pHw, ulControl, r.ulScratch, r.ulNew, 0, 0, ulSize);
    // The scratch memory must not return to the heap while the chip may still read it.
    PM4_IDLE(pHw);
    FreeCH(r.pchScratch);
    return TRUE;
}

// Needs only 8 lines of scratch. Eight lines take 8 * pitch bytes in either layout when the pitch
// is a multiple of 256, so converting one band in place leaves its neighbours intact.
BOOL bRetileByBands(PDEV* ppdev, CH* pch, BOOL bToTiled) {
    Retile r{ppdev, pch, bToTiled};
    if (!r.bAllocate(8)) return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG ulControl = ppdev->ulGuiMasterDefault | 0x2CC0003;
    BOOL bWaited[2] = {FALSE, !bSecondPipe(ppdev)};
    for (ULONG y = 0; y < pch->cy; y += 8) {
        for (ULONG pipe = 0; pipe < 2; ++pipe) {
            // Each pipe is waited for once, just before the first band that reaches the top of its
            // view. With top = 20, the bands at 0 and 8 pass without a wait and the one at 16
            // waits, since 24 >= 20. A second pipe not in use counts as already waited for.
            if (bWaited[pipe] || static_cast<LONG>(y + 8) < ppdev->rclView[pipe].top) continue;
            vWaitForVerticalBlank(ppdev, pipe ? REG_VBLANK_STATUS_1 : REG_VBLANK_STATUS_0);
            bWaited[pipe] = TRUE;
        }
        ULONG cyBand = pch->cy - y < 8 ? pch->cy - y : 8;
        ULONG ulSize = (r.cxPixels() << 16) | cyBand;
        vBlit(pHw, ulControl, r.ulOld, r.ulScratch, y, 0, ulSize);
        vBlit(pHw, ulControl, r.ulScratch, r.ulNew, 0, y, ulSize);
    }
    PM4_IDLE(pHw);
    FreeCH(r.pchScratch);
    return TRUE;
}

BOOL bRetile(PDEV* ppdev, CH* pch, BOOL bToTiled) {
    return bRetileByCopy(ppdev, pch, bToTiled) || bRetileByBands(ppdev, pch, bToTiled);
}

// The display may be tiled only while no other handle is, so that bTileCH gives it slot 0, the one
// vRestoreApertures never rewrites. It also needs a running ring, 2 or 4 bytes per pixel, a single
// pipe and a screen offset that is a multiple of 4096.
BOOL bCanTileDisplay(PDEV* ppdev, CH* pch) {
    HWCONTEXT* pHw = ppdev->pHw;
    return !(ppdev->flCaps & CAPS_NO_TILING) &&
           ((ppdev->flStatus & STAT_TILED_FLIP) || !(ppdev->flOptions & 0x8)) && ppdev->cTiledCH == 0 &&
           (pHw->dPM4Flags & PM4_ACTIVE) && (ppdev->cjPixel == 2 || ppdev->cjPixel == 4) &&
           !(ulReadRegister(pHw, REG_DISPLAY_GEN_CNTL) & 0x3) && !bSecondPipe(ppdev) &&
           !((ppdev->flMiniportCaps & 0x1000) && (ppdev->flStatus & STAT_VERTICAL_FLAG)) &&
           bCanTileCH(ppdev, pch->lPitch, pch->flags) && (ulScreenOffset(ppdev) & 0xFFF) == 0;
}

// Runs after bRetile has converted the pixels. CH_TILED must be set before bTileCH, because
// programming a slot asserts it.
VOID vTileDisplay(PDEV* ppdev, CH* pch) {
    HWCONTEXT* pHw = ppdev->pHw;
    vProgramDisplayStart(ppdev, TRUE);
    CDX_ASSERT(pHw->dPM4Flags & PM4_ACTIVE, "vAssertTiling - PM4 not active, and required to tile!");
    PM4_IDLE(pHw);
    vSendDefaultPitchOffset(ppdev, pch->ulPitchOffset | 0x40000000);
    pch->flags |= CH_TILED;
    bTileCH(ppdev, pch);
    vProgramCHPitchOffset(pch);
    // bTileCH skips the registers while the apertures are off, so the slots are written here
    // regardless.
    vProgramAllSlots(ppdev);
    ppdev->flStatus |= STAT_DISPLAY_TILED;
}

VOID vUntileDisplay(PDEV* ppdev, CH* pch) {
    CDX_ASSERT(pch->flags & CH_TILED, "vAssertTiling - untiling a display that was never tiled!");
    // vUntileCH refuses a handle without CH_TILED, so the flag is cleared only afterwards.
    vUntileCH(ppdev, pch);
    pch->flags &= ~CH_TILED;
    vProgramCHPitchOffset(pch);
    bRetile(ppdev, pch, FALSE);
    // Every slot is emptied, not just the display's.
    for (CH*& pchSlot : ppdev->apchTiled) pchSlot = nullptr;
    vProgramAllSlots(ppdev);
    ppdev->cTiledCH = 0;
    vProgramDisplayStart(ppdev, FALSE);
    vSendDefaultPitchOffset(ppdev, pch->ulPitchOffset & 0x3FFFFFFF);
    ppdev->flStatus &= ~STAT_DISPLAY_TILED;
}

}  // namespace

// Rounds up to whole 256-byte tiles, or returns 0 if the result exceeds 0x3FC0: 5000 becomes 5120,
// while 16200 would need 16384 and gives 0.
ULONG ulTiledPitch(ULONG lPitch) {
    ULONG ul = ulAlignUp(lPitch, 256);
    return ul <= 0x3FC0 ? ul : 0;
}

// Units of 16 bytes, hence the minimum pitch of 16 elsewhere: anything smaller would give a field
// of 0.
ULONG ulPitchTileField(ULONG lPitch) { return lPitch >> 4; }

BOOL bCanTileCH(PDEV* ppdev, ULONG lPitch, ULONG fl) {
    return ppdev->cTiledCH < TILE_SLOTS && lPitch >= 16 && !((fl & CH_TILE) && ppdev->cTiledZ >= TILE_SLOTS);
}

// Records the handle in the first free slot. The caller sets CH_TILED beforehand; FALSE means that
// the slots, or the separate allowance for CH_TILE handles, are used up and nothing has changed.
BOOL bTileCH(PDEV* ppdev, CH* pch) {
    if (ppdev->cTiledCH >= TILE_SLOTS || ((pch->flags & CH_TILE) && ppdev->cTiledZ >= TILE_SLOTS)) return FALSE;
    CDX_ASSERT(pch->lPitch >= 16, "bTileCH - hardware does not support this pitch!");
    // The search has no bound of its own: it relies on cTiledCH matching the number of filled
    // entries, so that a count below TILE_SLOTS guarantees a free one.
    ULONG i = 0;
    while (ppdev->apchTiled[i]) ++i;
    ppdev->apchTiled[i] = pch;
    pch->ulTileSlot = i;
    ++ppdev->cTiledCH;
    if (pch->flags & CH_TILE) ++ppdev->cTiledZ;
    if (ppdev->flStatus & STAT_TILING_APERTURES) vProgramSurfaceTiling(ppdev, i);
    return TRUE;
}

// Leaves the handle's flags alone; clearing CH_TILED is up to the caller. A handle that does not
// own its slot is turned away, which keeps the counts right if it is released twice.
VOID vUntileCH(PDEV* ppdev, CH* pch) {
    ULONG i = pch->ulTileSlot;
    if (i >= TILE_SLOTS || ppdev->apchTiled[i] != pch || !(pch->flags & CH_TILED)) {
        CDX_ASSERT(FALSE, "vUntileCH - cache handle never tiled!");
        return;
    }
    // Emptied before programming, so that vProgramSurfaceTiling finds no handle and writes zeros.
    ppdev->apchTiled[i] = nullptr;
    if (ppdev->flStatus & STAT_TILING_APERTURES) vProgramSurfaceTiling(ppdev, i);
    --ppdev->cTiledCH;
    if ((pch->flags & CH_TILE) && ppdev->cTiledZ) --ppdev->cTiledZ;
}

VOID vProgramSurfaceTiling(PDEV* ppdev, ULONG i) {
    if (i >= TILE_SLOTS) {
        CDX_ASSERT(FALSE, "vProgramSurfaceTiling - bad tile index!");
        return;
    }
    CH* pch = ppdev->apchTiled[i];
    if (!pch) {
        vWriteSlot(ppdev, i, 0, 0, 0);
        return;
    }
    CDX_ASSERT(pch->flags & CH_TILED, "vProgramSurfaceTiling - surface is not tiled!");
    ULONG info = ulPitchTileField(pch->lPitch);
    CDX_ASSERT(info != 0, "vProgramSurfaceTiling - pitch not supported with tiling");
    // A handle may carry several kinds; CH_TILE wins over CH_MICROTILED, and that over CH_TILED.
    ULONG flKind = (pch->flags & CH_TILE) ? CH_TILE : (pch->flags & CH_MICROTILED) ? CH_MICROTILED : (pch->flags & CH_TILED) ? CH_TILED : 0;
    if (!flKind && bAsicT900(ppdev->ulChipFamily)) CDX_ASSERT(FALSE, "This mode tiling mode is not supported by Tork9");
    // With a pitch of 5120, CH_TILED and a mode word of 0x543210, the pitch field is 0x140, the
    // nibble 1 and the result 0x10140.
    info |= ulModeNibble(ppdev, pch, flKind) << 16;
    vWriteSlot(ppdev, i, ulLowerBound(pch), ulLastByte(pch), info);
}

// Writes slot n on the chip only and leaves apchTiled as it is, so that vRestoreApertures can
// bring back the rightful owner from the table. FALSE means that the slot was not touched.
BOOL bBorrowAperture(PDEV* ppdev, CH* pch, ULONG n) {
    if (pch == ppdev->pdsurfScreen->pch || !(pch->flags & kTileFlags)) return FALSE;
    ULONG info = ulPitchTileField(pch->lPitch);
    for (ULONG fl : {CH_TILED, CH_MICROTILED, CH_TILE})
        if (pch->flags & fl) info |= ulModeNibble(ppdev, pch, fl) << 16;
    vWriteSlot(ppdev, n, ulLowerBound(pch), ulLastByte(pch), info);
    return TRUE;
}

// Covers slots cBorrowed down to 1, so borrowers must number theirs from 1 without gaps; 0 does
// nothing.
VOID vRestoreApertures(PDEV* ppdev, ULONG cBorrowed) {
    for (ULONG n = cBorrowed; n >= 1; --n) vProgramSurfaceTiling(ppdev, n);
}

VOID vAssertTiling(PDEV* ppdev, BOOL bEnable) {
    if (!(ppdev->flStatus & STAT_OWNS_DISPLAY)) return;
    BOOL bFlipBit = bHoldFlipBit(ppdev);
    CH* pch = ppdev->pdsurfScreen->pch;
    if (bEnable) {
        // If the display cannot be tiled it stays linear, and the apertures are still enabled for
        // other surfaces.
        if (bCanTileDisplay(ppdev, pch) && bRetile(ppdev, pch, TRUE)) vTileDisplay(ppdev, pch);
        vEnableSurfaceTiling(ppdev);
    } else {
        // The display is untiled while the apertures are still on; they are switched off last.
        if (ppdev->flStatus & STAT_DISPLAY_TILED) vUntileDisplay(ppdev, pch);
        vDisableSurfaceTiling(ppdev);
    }
    vRestoreFlipBit(ppdev, bFlipBit);
}

BOOL bEnableTiling(PDEV* ppdev) {
    // Must be set before any slot is programmed, since the mode nibbles come from it. On other
    // chip families each kind gets mode 0.
    ppdev->dTileModeWord = bAsicT900(ppdev->ulChipFamily) ? 0x320100 : ppdev->ulChipFamily == 8 ? 0x543210 : 0;
    vAssertTiling(ppdev, TRUE);
    return TRUE;
}

VOID vDisableTiling(PDEV* ppdev) { vAssertTiling(ppdev, FALSE); }

VOID vCalcCrtcStartAddress(PDEV* ppdev, ULONG ulOffset, ULONG* pulStart, ULONG* pulControl, ULONG ulPipe) {
    ULONG ulControl = ulReadRegister(ppdev->pHw, REG_CRTC_OFFSET_CNTL_0 + ulPipe * PIPE_STRIDE) & ~0xFu;
    RECTL rclView = ppdev->rclView[ulPipe];
    if (!(ppdev->flCaps & CAPS_NO_ROTATION) && ppdev->rotation.pfRotateRect) {
        RECTL rclSize = ppdev->rclScreen;
        // The screen rectangle is rotated first, because rotating the view needs the size of the
        // rotated screen.
        ppdev->rotation.pfRotateRect(ppdev->rclScreen.right, ppdev->rclScreen.bottom, &rclSize);
        ppdev->rotation.pfRotateRect(rclSize.right, rclSize.bottom, &rclView);
    }
    ULONG x = static_cast<ULONG>(rclView.left), y = static_cast<ULONG>(rclView.top), cj = ppdev->cjPixel;
    ULONG lDelta = static_cast<ULONG>(ppdev->lDelta), ulStart;
    if (ppdev->flStatus & STAT_DISPLAY_TILED) {
        ULONG w = 256 / cj;
        // A tile is 256 bytes by 8 lines and lDelta counts pixels. For x = 100, y = 21, cj = 4 and
        // lDelta = 1280, w is 64: 4 * (1280 * 16 + 36) + 256 * (5 + 8) = 85392, and the control
        // word gets 21 % 16 = 5. The linear layout would give 107920.
        ulStart = cj * (lDelta * 8 * (y / 8) + x % w) + 256 * (y % 8 + 8 * (x / w));
        ulControl |= y % 16;
    } else {
        ulStart = (lDelta * y + x) * cj;
    }
    // At 3 bytes per pixel the start is rounded down to 8 whole pixels, so 300 becomes 288. This
    // happens before ulOffset is added.
    if (cj == 3) ulStart -= ulStart % 24;
    *pulStart = ulStart + ulOffset;
    *pulControl = ulControl;
}
