// The mode set with its engine programming, the hand-over to full screen and back, and the tiled stride.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
// Sets the display mode, programs the engine for it and hands the display over to full screen and
// back. bSetMode has the miniport set the mode, checks what it reports, derives stride and memory
// limits into the PDEV, and only then calls vProgramEngine, which reads them. DrvAssertMode wraps
// bSetMode: on the way out it quiets the other users of the engine before the reset, and on the
// way in it wakes them after the mode is set.
constexpr ULONG IOCTL_BEFORE_FULL_SCREEN = 0x232088;

// Engine registers.
constexpr ULONG REG_MINIPORT_INFO = 0x48C0C;
constexpr ULONG REG_MEMORY_TIMING = 0x48C10;
constexpr ULONG REG_TOP_RESERVE = 0x48C14;
constexpr ULONG REG_MEMORY_CONTROL = 0x48C18;
constexpr ULONG REG_TILE_0 = 0x48C40;
constexpr ULONG REG_CLIP_A = 0x8128;
constexpr ULONG REG_CLIP_B = 0x812C;
constexpr ULONG REG_SCREEN_OFFSET = 0x8168;
constexpr ULONG REG_SCREEN_DESC = 0x816C;
constexpr ULONG REG_FULL_SCREEN = 0x81C8;
constexpr ULONG REG_ENGINE_CONTROL = 0x850C;

// Rounds up to a multiple of a, a power of two: 5000 with 128 gives 5120.
ULONG ulRoundUp(ULONG ul, ULONG a) { return (ul + a - 1) & ~(a - 1); }

// The engine makes no surface wider than this.
constexpr ULONG kMaxSurfacePixels = 0x8000;

// Bits per pixel of a mode as the miniport reports it; a reported 15 is a 16 bpp mode.
ULONG ulReportedBpp(const VIDEO_MODE_INFORMATION& m) { return m.BitsPerPlane == 15 ? 16 : m.BitsPerPlane; }

// Engine-register loads of the mode set: every dword at the window's first dword, no reservation.
VOID vLoadEngineRegister(PDEV* ppdev, ULONG reg, ULONG value) {
    // The first dword names the register and the second carries its value, so nothing may be
    // written to the FIFO between them.
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | reg);
    vFifoWriteDword(ppdev->pulFifo, 0, value);
}

// Either of the two low bits clears the whole word: 5 becomes 0, while 4 stays.
VOID vClearCrtChanges(PDEV* ppdev) {
    if (ppdev->ulCrtChanges & 0x3) ppdev->ulCrtChanges = 0;
}

// Needs lDelta, cxMemory, bTiled and ulTopReserve settled beforehand. It also keeps PDEV copies of
// several values it loads, which must change together with the registers.
VOID vProgramEngine(PDEV* ppdev, const VIDEO_MODE_INFORMATION& m) {
    BOOL bLarge = bLargeMemory(ppdev);
    ULONG ulTiming = bLarge ? 0x1C881E08 : 0x0E440F04;
    // The reserve's offset goes in as 2 KiB units: 0x700000 becomes 0xE00.
    ULONG ulReserve = (ppdev->ulTopReserve >> 11) | (bLarge ? 0xA0000000 : 0x80000000);

    ULONG r = ulReadReg(ppdev, REG_MEMORY_CONTROL);
    // Bit 3 stays clear while the timing, miniport and reserve registers are loaded; the last
    // write to this register sets it again, together with bit 2.
    vWriteReg(ppdev, REG_MEMORY_CONTROL, r & 0xFFF7);
    vWriteReg(ppdev, REG_MEMORY_TIMING, ulTiming);
    vWriteReg(ppdev, REG_MINIPORT_INFO, (ppdev->ulMiniportInfo1 & ~0x1Fu) | 1);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, (r & ~8u) | 2);
    if (ppdev->pMiniportWords) ppdev->pMiniportWords[0] = ppdev->pMiniportWords[1] = 0;
    vWriteReg(ppdev, REG_TOP_RESERVE, ulReserve);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, ulReadReg(ppdev, REG_MEMORY_CONTROL) | 0xC);
    vWriteSeq(ppdev, 0x01, jReadSeq(ppdev, 0x01) | 0x20);  // display off

    ppdev->ulDrawControl = 0x1FE62;
    vLoadEngineRegister(ppdev, 0xB0, 0);
    vLoadEngineRegister(ppdev, 0xB1, 0);
    ppdev->ulStartB0 = ppdev->ulStartB1 = 0;
    ppdev->cFlipTags = FLIP_TAGS;
    vLoadEngineRegister(ppdev, 0xBB, ppdev->ulDrawControl);
    // The stride goes in twice, in the low 13 bits and from bit 17 up: 2048 gives 0x10000800. The
    // mask keeps the top two bits free for the tiling tag added next.
    ULONG ulStride = ((static_cast<ULONG>(ppdev->lDelta) << 17) & 0x3FFFE000) | (ppdev->lDelta & 0x1FFF);
    if (ppdev->bTiled) ulStride |= ppdev->cjPel == 2 ? 0x80000000 : 0xC0000000;
    vLoadEngineRegister(ppdev, 0xB2, ulStride);

    vWriteCrtc(ppdev, 0x69, jReadCrtc(ppdev, 0x69) | 0x80);
    vWriteReg(ppdev, REG_MEMORY_TIMING, ulTiming);
    vWriteReg(ppdev, REG_TOP_RESERVE, ulReserve);
    vWriteReg(ppdev, REG_CLIP_A, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_CLIP_B, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_SCREEN_DESC, 9);

    ULONG cBpp = ulReportedBpp(m);
    ppdev->cBitsPerPel = static_cast<LONG>(cBpp);
    // Depth sits in bits 16 to 23 and width in the low 16: 1024 pixels at 16 bpp give 0x00100400.
    ppdev->ulScreenDesc = (cBpp << 16) | (static_cast<ULONG>(ppdev->cxMemory) & 0xFFFF);
    ppdev->ulTextDstDesc = (ppdev->ulTextDstDesc & ~0xFF0000u) | (cBpp << 16);

    if (ppdev->bTiled) vWriteCrtc(ppdev, 0x50, jReadCrtc(ppdev, 0x50) | 0xC1);
    // Read here, adjusted below and written back near the end, so nothing between may write this
    // CRTC register.
    BYTE t = jReadCrtc(ppdev, 0x88);

    ppdev->ulTiledStride = static_cast<ULONG>(ppdev->lDelta);
    vWriteReg(ppdev, REG_ENGINE_CONTROL, ulReadReg(ppdev, REG_ENGINE_CONTROL) | 0x8000);
    // Cleared before the stride is computed, so ulComputeTiledStride takes its older-layout path
    // here.
    ppdev->flDriver &= ~DRV_NEW_LAYOUT;

    ULONG ulTiling = 0;
    if (ppdev->bTiled) {
        ULONG bNarrow = 0;
        ULONG cx = static_cast<ULONG>(ppdev->cxScreen);
        if (cBpp == 16) {
            ulTiling = 2;
            ppdev->ulTiledStride = ulComputeTiledStride(ppdev, cx, 16, &bNarrow);
            // The width counts in 64-pixel tiles, 128 bytes at 16 bpp. A 1024-pixel screen needs
            // 16 and is narrow, giving 0xA1000000.
            vWriteReg(ppdev, REG_TILE_0, 0x80000000 | ((cx + 63) / 64) << 20 | (bNarrow ? 0x20000000 : 0));
        } else {
            ulTiling = 3;
            ppdev->ulTiledStride = ulComputeTiledStride(ppdev, cx, 32, &bNarrow);
            // At 32 bpp a 128-byte tile holds 32 pixels: 1024 pixels need 32 tiles and give
            // 0xE2000000.
            vWriteReg(ppdev, REG_TILE_0, 0xC0000000 | ((cx + 31) / 32) << 20 | (bNarrow ? 0x20000000 : 0));
        }
    }
    // This flag drives two settings that must agree: bit 4 of the CRTC value and bit 4 of the
    // tiling code, which becomes bit 28 of the screen descriptor.
    if (ppdev->flDriver & DRV_WIDE_ROUNDING) {
        t &= ~0x10;
    } else {
        ulTiling |= 0x10;
        t |= 0x10;
    }
    ppdev->ulScreenDesc |= ulTiling << 24;
    vWriteCrtc(ppdev, 0x88, t);

    vWriteCrtc(ppdev, 0x31, jReadCrtc(ppdev, 0x31) & ~1);
    vWriteSeq(ppdev, 0x01, jReadSeq(ppdev, 0x01) & ~0x20);  // display on

    ppdev->ulScreenOffset = 0;
    vWriteReg(ppdev, REG_SCREEN_OFFSET, 0);
    // The low bits 9 go to the register only; ulScreenDesc keeps the plain description.
    vWriteReg(ppdev, REG_SCREEN_DESC, ppdev->ulScreenDesc | 9);
    // Gives the shift from pixels to bytes: 8 bpp gives 0, 16 gives 1 and 32 gives 2.
    ppdev->ulDescShift = static_cast<ULONG>(ppdev->cBitsPerPel) >> 4;
}
}  // namespace

ULONG ulComputeTiledStride(PDEV* ppdev, ULONG cx, ULONG cBpp, ULONG* pbNarrow) {
    *pbNarrow = 0;
    // The newer layout's rows are as long as their tiles.
    if (ppdev->flDriver & DRV_NEW_LAYOUT) return (cx * cBpp / 8 + 127) & ~127u;
    // The thresholds are in bits per row. At 16 bpp, 1024 pixels make 16384 and get the narrow
    // 2048-byte stride, while 1280 make 20480 and get 4096. At 32 bpp the same widths get 4096 and
    // 8192.
    ULONG n = cx * cBpp;
    if (cBpp == 16) {
        if (n > 16391) return 4096;
        *pbNarrow = 1;
        return 2048;
    }
    if (cBpp == 32) {
        if (n < 32776) {
            *pbNarrow = 1;
            return 4096;
        }
        return 8192;
    }
    return 8192;
}

// FALSE resets the device for full screen; TRUE sets the mode bSelectMode chose, whose cjPel must
// be nonzero because it divides below. Nothing in the PDEV but the configuration block changes
// until the reported mode has passed the checks.
BOOL bSetMode(PDEV* ppdev, BOOL bSet) {
    if (!bSet) {
        BOOL b = bMiniportRequest(ppdev, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0);
        if (b) vWriteReg(ppdev, REG_FULL_SCREEN, 0);
        vClearCrtChanges(ppdev);
        return b;
    }
    VIDEO_MODE mode{ppdev->ulMode};
    VIDEO_MODE_INFORMATION m{};
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0) ||
        !bMiniportRequest(ppdev, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &m, sizeof m) ||
        !bMiniportRequest(ppdev, IOCTL_CONFIG, nullptr, 0, ppdev->ajConfig, CONFIG_BYTES))
        return FALSE;
    // The mode set must be the one asked for, and its stride must hold its width (or every line would
    // overrun the next) and no more pixels than the engine's widest surface, which the frame buffer's
    // surface is made from.
    const ULONG cjPel = static_cast<ULONG>(ppdev->cjPel);
    // A zero stride would divide by zero further down, and the upper bound keeps the rounding
    // below from wrapping.
    if (m.ScreenStride == 0 || m.ScreenStride > 0x10000 || m.ScreenStride / cjPel > kMaxSurfacePixels ||
        m.VisScreenWidth != static_cast<ULONG>(ppdev->cxScreen) ||
        m.VisScreenHeight != static_cast<ULONG>(ppdev->cyScreen) || m.ScreenStride < m.VisScreenWidth * cjPel ||
        ulReportedBpp(m) != 8 * cjPel)
        return FALSE;

    ppdev->ulModeSetWord = 1;
    vUpdateDisplayGeometry(ppdev);
    vPanelExpansion(ppdev, 2);
    ppdev->lTvX = 10;
    ppdev->lTvY = 3;
    if (bFamily7F07or7F09(ppdev)) std::memcpy(ppdev->ajPanelTable, ppdev->ajConfig + CFG_PANEL_TABLE, PANEL_TABLE_BYTES);

    ULONG ulStride = m.ScreenStride;
    // Tiled rows must hold whole 128-byte tiles; untiled ones are rounded to 32 bytes, or 64 with
    // the wide-rounding flag.
    if (ppdev->bTiled) {
        ulStride = ulRoundUp(ulStride, 128);
    } else {
        if (ppdev->flDriver & DRV_WIDE_ROUNDING) ulStride = ulRoundUp(ulStride, 64);
        ulStride = ulRoundUp(ulStride, 32);
    }
    ppdev->lDelta = static_cast<LONG>(ulStride);

    // Drops a DRV_LOW_MEMORY set by an earlier call; the test below decides it afresh for this
    // stride.
    ppdev->flDriver = m.DriverSpecificAttributeFlags;
    ppdev->cxMemory = ppdev->lDelta / ppdev->cjPel;
    ppdev->cyMemory = static_cast<LONG>(ppdev->cjUsableMemory / ulStride);
    // Splits the byte limit into a row and a pixel: 0x6FF800 with a 2560-byte stride at 16 bpp is
    // row 2866, pixel 512.
    ppdev->yOffscreenLimit = ppdev->cjOffscreenLimit / ulStride;
    ppdev->xOffscreenLimit = (ppdev->cjOffscreenLimit % ulStride) / static_cast<ULONG>(ppdev->cjPel);
    ppdev->aulVideoWords[0] = ppdev->aulVideoWords[1] = ppdev->aulVideoWords[2] = 0;
    // If the limit falls inside the visible screen, the mode is marked low on memory and keeps the
    // larger usable size. Otherwise both height and size shrink to the limit.
    if (ppdev->yOffscreenLimit < static_cast<ULONG>(ppdev->cyScreen)) {
        ppdev->flDriver |= DRV_LOW_MEMORY;
    } else {
        ppdev->cyMemory = static_cast<LONG>(ppdev->yOffscreenLimit);
        ppdev->cjUsableMemory = ppdev->cjOffscreenLimit;
    }
    // Keeps whole groups of 16 rows: 2866 becomes 2864.
    if (ppdev->bTiled) ppdev->cyMemory &= ~15;

    vProgramEngine(ppdev, m);

    if (ulConfig(ppdev, CFG_OUTPUTS) & DISPLAY_TV) vInitTvPosition(ppdev);
    if ((ppdev->flDriver & DRV_GAMMA) && ppdev->cjPel > 1) bRestoreGammaRamp(ppdev);

    // Rounds the height up to 16 rows and adds 16 more: 600 becomes 624, 768 becomes 784. The cap
    // keeps the clear within video memory.
    ULONG cjClear = ((static_cast<ULONG>(ppdev->cyScreen) + 31) & ~15u) * ulStride;
    if (cjClear > ppdev->cjVideoMemory) cjClear = ppdev->cjVideoMemory;
    std::memset(ppdev->pjFrameBuffer, 0, cjClear);
    vClearCrtChanges(ppdev);
    return TRUE;
}

BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (bEnable) {
        // If the mode cannot be set, the pointer, DirectDraw and bEnabled are left as they were.
        if (!bSetMode(ppdev, TRUE)) return FALSE;
        vResetPointer(ppdev, 0);
        vNoOp2(ppdev, 1);
        vDdAssertMode(ppdev, TRUE);
        // From here on DrvSynchronize waits for the engine; while this is 0 it returns at once.
        ppdev->bEnabled = 1;
        ppdev->flStatus &= ~STAT_FULL_SCREEN;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_EVENT_TAG | ppdev->usEventTag);
        ++ppdev->usEventTag;
        ppdev->ulSwitchDone = 1;
        return vWaitForIdle(ppdev);
    }
    // The miniport can refuse here, before anything has been wound down, so this exit has nothing
    // to put back.
    if (ppdev->ulPlatformCode == PLATFORM_2000 &&
        !bMiniportRequest(ppdev, IOCTL_BEFORE_FULL_SCREEN, nullptr, 0, nullptr, 0))
        return FALSE;
    vDdAssertMode(ppdev, FALSE);
    vD3DInvalidateContexts(ppdev, 0);
    vNoOp2(ppdev, 0);
    bDisableGammaRamp(ppdev);
    vResetPointer(ppdev, 0);
    // An engine that never goes idle cannot be handed over: the display stays with the driver.
    if (vWaitForIdle(ppdev) && bEvictAllDeviceBitmaps(ppdev) && bSetMode(ppdev, FALSE)) {
        // Reached only after the engine went idle, the device bitmaps were evicted and the reset
        // succeeded, in that order. Eviction has to come before the reset, while the driver's mode
        // is still set.
        ppdev->bEnabled = 0;
        ppdev->flStatus |= STAT_FULL_SCREEN;
        return TRUE;
    }
    // The hand-over failed with bEnabled and flStatus unchanged, so the pointer, DirectDraw and
    // the Direct3D contexts are brought back for the driver to carry on.
    vResetPointer(ppdev, 0);
    vNoOp2(ppdev, 1);
    vDdAssertMode(ppdev, TRUE);
    vD3DInvalidateContexts(ppdev, 1);
    return FALSE;
}
