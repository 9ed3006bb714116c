// Surface tiling: the four tiled ranges of the memory controller, the cache handles that hold them,
// and the displayed primary converted between its layouts by engine copies while a scratch copy is
// shown, so that the screen never shows a half-converted picture.
#include "gastrel/core/tiling.h"

#include "gastrel/core/debug.h"
#include "gastrel/core/pointer.h"
#include "gastrel/ring/pm4.h"

namespace {

// Bit 8 of that register, set by vDisableSurfaceTiling and cleared by vEnableSurfaceTiling.
constexpr ULONG kSlotOff = 0x100;  // register 0xB00: the slots are off
constexpr ULONG kOffsetTiled = 0x8400;  // offset-control bits of a tiled display
constexpr ULONG kDisplayStart[2] = {0x224, 0x324};
constexpr ULONG kOffsetCntl[2] = {0x228, 0x328};
constexpr ULONG kStatus[2] = {0x5C, 0x3FC};
// Header of the packet pulBlit writes; its count field, 5, is one less than the six words that
// follow it.
constexpr ULONG kBlit = 0xC0052800;
// The tiles are 64 pixels wide: a pitch of another width would make a band's last tile overlap the next.
constexpr ULONG kTileWidth = 64;

struct PITCHCODE {
    ULONG cjPitch, ulCode;
};
// Ascending by pitch, because ulTiledPitch takes the first entry that is large enough. No entry
// has code 0, which stands for an unsupported pitch.
constexpr PITCHCODE kPitches[] = {{64, 1},   {128, 2},   {256, 3},   {512, 4},   {640, 8},   {832, 15},  {1024, 5},
                                  {1280, 9}, {1600, 12}, {1664, 16}, {1920, 18}, {2048, 6},  {2560, 10}, {3200, 13},
                                  {3328, 17}, {3840, 19}, {4096, 7},  {5120, 11}, {6400, 14}};

BOOL bSecondInUse(PDEV* ppdev) { return (ppdev->pHw->flHw & HW_CTRL1) != 0; }

// Null while there is no screen surface or its handle is not valid; vAssertTiling then leaves the
// hardware alone.
CH* pchPrimary(PDEV* ppdev) { return ppdev->pdsurfScreen && bValidCH(ppdev->pdsurfScreen->pch) ? ppdev->pdsurfScreen->pch : nullptr; }

ULONG ulOffsetOf(PDEV* ppdev, const CH* pch) { return pch->ulAddress - ppdev->LocalHeap.ulBase; }

// Width of a line in pixels, except at 3 bytes a pixel, where bytes are counted: a 1920-byte pitch
// gives 1920, not 640.
ULONG ulPitchPels(PDEV* ppdev, const CH* pch) {
    return ppdev->cjPelSize == 3 ? static_cast<ULONG>(pch->lPitch) : pch->lPitchPels;
}

// Both loops give up after 0x100000 reads, so a status bit that stays put delays the caller but
// cannot hang it. Giving up is not reported.
VOID vWaitVBlank(PDEV* ppdev, ULONG i) {
    HWCONTEXT* pHw = ppdev->pHw;
    // Out of the blank first, so that the wait ends at the start of the next one.
    for (ULONG n = 0; n < 0x100000 && (ulReadRegister(pHw, kStatus[i]) & 1); ++n) {
    }
    for (ULONG n = 0; n < 0x100000 && !(ulReadRegister(pHw, kStatus[i]) & 1); ++n) {
    }
}

VOID vWaitVBlanks(PDEV* ppdev) {
    vWaitVBlank(ppdev, 0);
    if (bSecondInUse(ppdev)) vWaitVBlank(ppdev, 1);
}

// A copy of `h` lines from one pitch-offset word to another, at the top of each.
ULONG* pulBlit(ULONG* p, ULONG ulControl, ULONG ulSrc, ULONG ulDst, ULONG ySrc, ULONG yDst, ULONG cx, ULONG h) {
    // Seven words, so a reservation of 14 holds two copies. The last word packs width over height:
    // 1024 by 16 gives 0x04000010. The result points at the place for the next packet.
    p[0] = kBlit;
    p[1] = ulControl;
    p[2] = ulSrc;
    p[3] = ulDst;
    p[4] = ySrc;
    p[5] = yDst;
    p[6] = (cx << 16) | h;
    return p + 7;
}

// Bit 31 picks the layout whatever the handle is marked with, so a conversion can read a block in
// one layout and write it in the other.
ULONG ulWordIn(const CH* pch, BOOL bTiled) { return bTiled ? pch->ulPitchOffset | 0x80000000 : pch->ulPitchOffset & 0x7FFFFFFF; }

// The start address of controller i for a layout, and its offset-control word.
VOID vStartFor(PDEV* ppdev, CH* pch, ULONG i, BOOL bTiled, BOOL bClearLow, ULONG* pulStart, ULONG* pulCntl) {
    // A differing view needs a start worked out from its corner, based on the controller's own
    // recorded offset while STAT_DDRAW is set without STAT_RING_FLIPS, else on the primary.
    // Otherwise the start is the primary's first byte, and bClearLow decides whether the low five
    // control bits survive.
    if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
        const FLONG fl = ppdev->flStatus;
        const ULONG ulBase = (fl & STAT_DDRAW) && !(fl & STAT_RING_FLIPS) ? ppdev->aulCtrlOffset[i] : ulOffsetOf(ppdev, pch);
        vCalcCrtcStartIn(ppdev, ulBase, bTiled, pulStart, pulCntl, i);
    } else {
        *pulStart = ulOffsetOf(ppdev, pch);
        *pulCntl = ulReadRegister(ppdev->pHw, kOffsetCntl[i]) & (bClearLow ? ~0x1Fu : ~0u);
    }
}

// The default pitch the engine draws the primary with, through the ring.
VOID vDefaultPitch(PDEV* ppdev, CH* pch, BOOL bTiled) {
    HWCONTEXT* pHw = ppdev->pHw;
    vPM4Synchronize(pHw);
    ULONG* p = pulPM4Reserve(pHw, 2);
    p[0] = 0x16E4 >> 2;
    // Pitch in eighths with bit 16 for tiling: 1024 pixels tiled gives 128 | 0x10000 = 0x10080.
    p[1] = ulPitchPels(ppdev, pch) / 8 | (bTiled ? 0x10000 : 0);
    vPM4Submit(pHw, p + 2);
}

BOOL bPrimaryTileable(PDEV* ppdev, CH* pch) {
    HWCONTEXT* pHw = ppdev->pHw;
    if (ppdev->flDisable & DIS_TILING) return FALSE;
    if (!(ppdev->flStatus & STAT_TILED_FLIP) && (ppdev->flMiniportCaps & 0x8)) return FALSE;
    // Once tiled, the primary itself counts in cTiled, so a repeated request to tile does not
    // convert it twice.
    if (ppdev->cTiled || !(pHw->flHw & HW_PM4)) return FALSE;
    if (ppdev->cjPelSize != 2 && ppdev->cjPelSize != 4) return FALSE;
    if (ulReadRegister(pHw, 0x50) & 3) return FALSE;
    // With this refusal, the tiling branch of vAssertTiling has only controller 0 to program.
    if (bSecondInUse(ppdev)) return FALSE;
    if ((ppdev->flAsicCaps & 0x1000) && (ppdev->flStatus & STAT_CRTC_BIT24)) return FALSE;
    if (!bTilingAllowed(ppdev, static_cast<ULONG>(pch->lPitch), pch->flCH)) return FALSE;
    // The block must start on a 16 KB boundary: offset 0x8000 passes, 0x9000 does not.
    return (ulOffsetOf(ppdev, pch) & 0x3FFF) == 0 && pch->lPitchPels % kTileWidth == 0;
}

}  // namespace

// Exact matches only. The 0 for an unsupported pitch is also the code written for an empty slot.
ULONG ulTilePitchCode(ULONG cjPitch) {
    for (const PITCHCODE& p : kPitches)
        if (p.cjPitch == cjPitch) return p.ulCode;
    return 0;
}

// Rounds up to a pitch that has a code: 700 gives 832, 1024 stays, and anything above 6400 gives
// 0.
ULONG ulTiledPitch(ULONG cjPitch) {
    for (const PITCHCODE& p : kPitches)
        if (cjPitch <= p.cjPitch) return p.cjPitch;
    return 0;
}

// vCalcCrtcStartAddress reads the layout from STAT_PRIMARY_TILED, so the flag is switched around
// the call; vAssertTiling asks for a layout before the flag records it. Only that bit is put back,
// so other status changes made by the call are kept.
VOID vCalcCrtcStartIn(PDEV* ppdev, ULONG ulBase, BOOL bTiled, ULONG* pulStart, ULONG* pulCntl, ULONG i) {
    const FLONG flWas = ppdev->flStatus;
    ppdev->flStatus = bTiled ? flWas | STAT_PRIMARY_TILED : flWas & ~STAT_PRIMARY_TILED;
    vCalcCrtcStartAddress(ppdev, ulBase, pulStart, pulCntl, i);
    ppdev->flStatus = (ppdev->flStatus & ~STAT_PRIMARY_TILED) | (flWas & STAT_PRIMARY_TILED);
}

// Ranges are half-open: 0x1000 bytes at 0x4000 take in 0x4FFF but not 0x5000. The first comparison
// keeps the unsigned subtraction from wrapping.
BOOL bTiledAt(PDEV* ppdev, ULONG ulOffset) {
    for (const CH* pch : ppdev->apchTiled)
        if (pch && ulOffset >= ulOffsetOf(ppdev, pch) && ulOffset - ulOffsetOf(ppdev, pch) < pch->cjSize) return TRUE;
    return FALSE;
}

ULONG ulScanOutControl(ULONG ulCntl, BOOL bTiled) { return bTiled ? (ulCntl & 0x7FFF7BFF) | kOffsetTiled : ulCntl & 0x7FFF7FFF; }

BOOL bTilingAllowed(PDEV* ppdev, ULONG cjPitch, FLONG fl) {
    if (ppdev->cTiled >= TILE_SLOTS || !ulTilePitchCode(cjPitch)) return FALSE;
    return !((fl & CH_TILE_SPECIAL) && ppdev->cTiledSpecial);
}

// Copies entry i of apchTiled to the registers; an empty entry writes zeros to all three. The end
// is one past the last byte. Slot 2, for example, uses 0xB24, 0xB28 and 0xB2C. A missing flag or
// pitch code is only logged, and the writes still happen.
VOID vProgramSurfaceTiling(PDEV* ppdev, ULONG i) {
    if (i >= TILE_SLOTS) {
        vDebugPrint(DL_FAIL, "vProgramSurfaceTiling - bad tile index!");
        return;
    }
    ULONG ulStart = 0, ulEnd = 0, ulCode = 0;
    if (CH* pch = ppdev->apchTiled[i]) {
        if (!(pch->flCH & CH_TILED)) vDebugPrint(DL_FAIL, "vProgramSurfaceTiling - surface is not tiled!");
        ulStart = pch->ulAddress - pch->pHeap->ulBase;
        ulEnd = ulStart + pch->cjSize;
        ulCode = ulTilePitchCode(static_cast<ULONG>(pch->lPitch));
        if (!ulCode) vDebugPrint(DL_FAIL, "vProgramSurfaceTiling - pitch not supported with tiling");
    }
    // The pitch code last: the controller takes the range when its code is written.
    vWriteRegister(ppdev->pHw, 0xB04 + 16 * i, ulStart);
    vWriteRegister(ppdev->pHw, 0xB08 + 16 * i, ulEnd);
    vWriteRegister(ppdev->pHw, 0xB0C + 16 * i, ulCode);
}

// Takes a slot but leaves CH_TILED to the caller, who sets it first because vProgramSurfaceTiling
// checks it. FALSE means nothing was changed. Before a mode is set, only the table is filled.
BOOL bTileCH(PDEV* ppdev, CH* pch) {
    if (ppdev->cTiled >= TILE_SLOTS || ((pch->flCH & CH_TILE_SPECIAL) && ppdev->cTiledSpecial)) return FALSE;
    if (!ulTilePitchCode(static_cast<ULONG>(pch->lPitch))) {
        vDebugPrint(DL_FAIL, "bTileCH - hardware does not support this pitch!");
        return FALSE;
    }
    // The search relies on cTiled matching the number of occupied entries; if it were too low, the
    // loop could run past the table.
    ULONG i = 0;
    while (ppdev->apchTiled[i]) ++i;  // a free slot exists: fewer than four are tiled
    ppdev->apchTiled[i] = pch;
    pch->iTileSlot = i;
    ++ppdev->cTiled;
    if (pch->flCH & CH_TILE_SPECIAL) ++ppdev->cTiledSpecial;
    if (ppdev->flStatus & STAT_MODE_SET) vProgramSurfaceTiling(ppdev, i);
    return TRUE;
}

// Needs CH_TILED still set, so the caller clears the flag afterwards. The entry is emptied before
// programming so that zeros reach the registers. The pixels are not converted here.
VOID vUntileCH(PDEV* ppdev, CH* pch) {
    const ULONG i = pch->iTileSlot;
    if (!(pch->flCH & CH_TILED) || i >= TILE_SLOTS || ppdev->apchTiled[i] != pch) {
        vDebugPrint(DL_FAIL, "vUntileCH - cache handle never tiled!");
        return;
    }
    ppdev->apchTiled[i] = nullptr;
    if (ppdev->flStatus & STAT_MODE_SET) vProgramSurfaceTiling(ppdev, i);
    --ppdev->cTiled;
    if ((pch->flCH & CH_TILE_SPECIAL) && ppdev->cTiledSpecial) --ppdev->cTiledSpecial;
}

// Copies the surface to a scratch block, shows that, then copies back in the new layout. On
// success the display start still points at the scratch block, so the caller must write the
// surface's own start and offset control.
BOOL bRetileSurface(PDEV* ppdev, CH* pch, BOOL bTile) {
    // The scratch is shown from its first byte, which does not suit a differing view; FALSE sends
    // vAssertTiling on to the strips.
    if (ppdev->flStatus & STAT_VIEW_DIFFERS) return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    // The height is rounded up to whole rows of 16 lines: 1080 becomes 1088.
    CH* pchScratch = AllocCHWithPitch(&ppdev->LocalHeap, static_cast<ULONG>(pch->lPitch), (pch->cy + 15) & ~15u, 0x50);
    if (!pchScratch) return FALSE;
    pchScratch->cjPel = pch->cjPel;
    pchScratch->lPitchPels = pch->lPitchPels;
    PROGRAM_CH_PITCHOFFSET(pchScratch);
    // The scratch keeps the surface's present layout.
    const ULONG ulScratch = ulWordIn(pchScratch, !bTile);
    const ULONG ulControl = ppdev->ulDefaultGmc | 0x00CC0003;
    const ULONG cx = ulPitchPels(ppdev, pch), cy = pch->cy;
    ULONG* p = pulPM4Reserve(pHw, 14);
    vPM4Submit(pHw, pulBlit(p, ulControl, ulWordIn(pch, !bTile), ulScratch, 0, 0, cx, cy));
    // The copy has to be complete before the scratch goes on the screen.
    vPM4Synchronize(pHw);
    const ULONG ulShown = ulOffsetOf(ppdev, pchScratch);
    for (ULONG i = 0; i < (bSecondInUse(ppdev) ? 2u : 1u); ++i) {
        vWriteRegister(pHw, kDisplayStart[i], ulShown);
        // Polls until the new offset reads back, within a bound, because the next copy overwrites
        // the surface shown until now.
        for (ULONG n = 0; n < 0x100000 && (ulReadRegister(pHw, kDisplayStart[i]) & 0x7FFFFFF) != ulShown; ++n) {
        }
    }
    p = pulPM4Reserve(pHw, 14);
    vPM4Submit(pHw, pulBlit(p, ulControl, ulScratch, ulWordIn(pch, bTile), 0, 0, cx, cy));
    vPM4Synchronize(pHw);
    FreeCH(pchScratch);
    vWaitVBlanks(ppdev);
    return TRUE;
}

BOOL bRetileSurfaceInStrips(PDEV* ppdev, CH* pch, BOOL bTile) {
    HWCONTEXT* pHw = ppdev->pHw;
    CH* pchBand = AllocCHWithPitch(&ppdev->LocalHeap, static_cast<ULONG>(pch->lPitch), 16, 0x10);
    if (!pchBand) return FALSE;
    pchBand->cjPel = pch->cjPel;
    pchBand->lPitchPels = pch->lPitchPels;
    PROGRAM_CH_PITCHOFFSET(pchBand);
    const ULONG ulBand = ulWordIn(pchBand, FALSE);
    const ULONG ulControl = ppdev->ulDefaultGmc | 0x02CC0003;
    const ULONG cx = ulPitchPels(ppdev, pch);
    // Each controller is waited for once, when the bands reach its view. With a view top of 100,
    // the band at 80 needs no wait (96 is not above 100), but the one at 96 does.
    BOOL abWaited[2] = {FALSE, FALSE};
    for (ULONG y = 0; y < pch->cy; y += 16) {
        // The last band may be short: with 1080 lines it starts at 1072 and has 8.
        const ULONG h = pch->cy - y < 16 ? pch->cy - y : 16;
        // A band is converted in the blank before the beam reaches it.
        for (ULONG i = 0; i < (bSecondInUse(ppdev) ? 2u : 1u); ++i)
            if (!abWaited[i] && y + 16 > static_cast<ULONG>(ppdev->arclView[i].top)) {
                vWaitVBlank(ppdev, i);
                abWaited[i] = TRUE;
            }
        ULONG* p = pulPM4Reserve(pHw, 14);
        p = pulBlit(p, ulControl, ulWordIn(pch, !bTile), ulBand, y, 0, cx, h);
        p = pulBlit(p, ulControl, ulBand, ulWordIn(pch, bTile), 0, y, cx, h);
        vPM4Submit(pHw, p);
    }
    // Queued copies still use the band, so the engine must finish before it is freed.
    vPM4Synchronize(pHw);
    FreeCH(pchBand);
    return TRUE;
}

// Does nothing until the primary is recorded as tiled, so a refused conversion leaves the slots as
// they were. Reprogramming every slot also picks up handles entered before a mode was set.
VOID vEnableSurfaceTiling(PDEV* ppdev) {
    if ((ppdev->flDisable & DIS_TILING) || !(ppdev->flStatus & STAT_PRIMARY_TILED)) return;
    vPM4Synchronize(ppdev->pHw);
    vWriteRegister(ppdev->pHw, 0xB00, ulReadRegister(ppdev->pHw, 0xB00) & ~kSlotOff);
    for (ULONG i = 0; i < TILE_SLOTS; ++i) vProgramSurfaceTiling(ppdev, i);
    ppdev->flStatus |= STAT_SLOTS_ON;
}

// Only the switch bit changes; the table and the range registers keep their contents.
VOID vDisableSurfaceTiling(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_SLOTS_ON)) return;
    vPM4Synchronize(ppdev->pHw);
    vWriteRegister(ppdev->pHw, 0xB00, ulReadRegister(ppdev->pHw, 0xB00) | kSlotOff);
    ppdev->flStatus &= ~STAT_SLOTS_ON;
}

VOID vAssertTiling(PDEV* ppdev, BOOL bTile) {
    if (!(ppdev->flStatus & STAT_ENABLED)) return;
    CH* pch = pchPrimary(ppdev);
    if (!pch) return;
    HWCONTEXT* pHw = ppdev->pHw;
    const ULONG cCtl = bSecondInUse(ppdev) ? 2 : 1;
    // Bit 16 is held clear while the layout changes; controller 0's value is written back at the
    // end.
    const ULONG ulBit16 = ulReadRegister(pHw, 0x228) & 0x10000;
    for (ULONG i = 0; i < cCtl; ++i) vWriteRegister(pHw, kOffsetCntl[i], ulReadRegister(pHw, kOffsetCntl[i]) & ~0x10000u);
    if (bTile) {
        if (bPrimaryTileable(ppdev, pch) && (bRetileSurface(ppdev, pch, TRUE) || bRetileSurfaceInStrips(ppdev, pch, TRUE))) {
            ULONG ulStart, ulCntl;
            vStartFor(ppdev, pch, 0, TRUE, TRUE, &ulStart, &ulCntl);
            vWriteRegister(pHw, 0x224, ulStart | 0x80000000);
            vWriteRegister(pHw, 0x228, ulScanOutControl(ulCntl, TRUE));
            vDefaultPitch(ppdev, pch, TRUE);
            // Marked before bTileCH, since programming the slot checks the flag.
            pch->flCH |= CH_TILED;
            bTileCH(ppdev, pch);
            PROGRAM_CH_PITCHOFFSET(pch);
            for (ULONG i = 0; i < TILE_SLOTS; ++i) vProgramSurfaceTiling(ppdev, i);
            ppdev->flStatus |= STAT_PRIMARY_TILED;
        }
        vEnableSurfaceTiling(ppdev);
    } else {
        if (ppdev->flStatus & STAT_PRIMARY_TILED) {
            if (!(pch->flCH & CH_TILED)) vDebugPrint(DL_FAIL, "vAssertTiling - untiling a display that was never tiled!");
            // Must come before CH_TILED is cleared, because vUntileCH turns away an unmarked
            // handle.
            vUntileCH(ppdev, pch);
            pch->flCH &= ~CH_TILED;
            PROGRAM_CH_PITCHOFFSET(pch);
            if (!bRetileSurface(ppdev, pch, FALSE)) bRetileSurfaceInStrips(ppdev, pch, FALSE);
            // Every slot is emptied, not just the primary's, and the counts are zeroed to match.
            for (ULONG i = 0; i < TILE_SLOTS; ++i) ppdev->apchTiled[i] = nullptr;
            for (ULONG i = 0; i < TILE_SLOTS; ++i) vProgramSurfaceTiling(ppdev, i);
            ppdev->cTiled = ppdev->cTiledSpecial = 0;
            for (ULONG i = 0; i < cCtl; ++i) {
                ULONG ulStart, ulCntl;
                vStartFor(ppdev, pch, i, FALSE, FALSE, &ulStart, &ulCntl);
                vWriteRegister(pHw, kDisplayStart[i], ulStart | 0x80000000);
                vWriteRegister(pHw, kOffsetCntl[i], ulScanOutControl(ulCntl, FALSE));
            }
            vDefaultPitch(ppdev, pch, FALSE);
            ppdev->flStatus &= ~STAT_PRIMARY_TILED;
        }
        vDisableSurfaceTiling(ppdev);
    }
    for (ULONG i = 0; i < cCtl; ++i) vWriteRegister(pHw, kOffsetCntl[i], (ulReadRegister(pHw, kOffsetCntl[i]) & ~0x10000u) | ulBit16);
}

// TRUE does not mean the primary was tiled; STAT_PRIMARY_TILED tells that.
BOOL bEnableTiling(PDEV* ppdev) {
    vAssertTiling(ppdev, TRUE);
    return TRUE;
}

VOID vDisableTiling(PDEV* ppdev) { vAssertTiling(ppdev, FALSE); }
