// Setting the chosen records on the CRTCs, the drawing engine's set-up for the new mode, the screen
// fill, the direct-colour palette and the cursor colours.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/vga.h"

namespace {

constexpr ULONG kFifoStatus = 0x1E10, kStatus = 0x1E14;
constexpr ULONG kPaletteIndex = 0x3C00, kPaletteData = 0x3C01, kDacIndexed = 0x3C0A, kCursorIndex = 0x3C04,
                kCursorData = 0x3C05;
constexpr ULONG kErrNoPalette = 0x9003F130;
// Counts only the requested stall time; the time taken by the register reads themselves is not
// included.
constexpr ULONG kIdleBudgetUs = 100000;  // 100 ms of virtual time

void wr(PZAN_DEVICE_EXTENSION x, ULONG reg, ULONG v) {
    VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + reg), v);
}
ULONG rd(PZAN_DEVICE_EXTENSION x, ULONG reg) {
    return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + reg));
}
void wb(PZAN_DEVICE_EXTENSION x, ULONG reg, UCHAR v) { VideoPortWriteRegisterUchar(x->pRegisterWindow + reg, v); }

// The added 1 lets 15 bpp round up to two bytes: (15 + 1) >> 3 is 2, while 8, 16, 24 and 32 still
// give 1, 2, 3 and 4.
ULONG bytes_per_pixel(ULONG bpp) { return (bpp + 1) >> 3; }

bool external_dac(ULONG dac) { return dac == 0x3026 || dac == 0x3030 || dac == 0x3033; }
ULONG dac_type(PZAN_DEVICE_EXTENSION x) { return x->pBoard->CrtcClockLimits[0][5]; }

bool error_held(PZAN_DEVICE_EXTENSION x) { return HALIsErrorHeld(x->pBoard->ulStatus); }

// Where the drawing engine's destination origin lives: in bytes on the Z310 class, else in pixels.
void set_destination(PZAN_DEVICE_EXTENSION x, const HALMODEINFO* m) {
    if (ZanIsChipInMask(x, ZAN_CHIPS_Z310_DUAL)) {
        // ulDisplayOrg counts pixels, so it is scaled here: an origin of 1024 at 16 bpp is written
        // as 2048.
        wr(x, 0x2CB8, m->ulDisplayOrg * bytes_per_pixel(m->ulBpp));
    } else {
        wr(x, 0x1C94, m->ulDisplayOrg);
    }
}

}  // namespace

BOOLEAN ZanWaitEngineIdle(PZAN_DEVICE_EXTENSION pExt) {
    for (ULONG waited = 0;; waited += 10) {
        // Idle needs both conditions in the same pass: bit 0x200 set in the FIFO status and bit
        // 0x10000 clear in the general status.
        if ((rd(pExt, kFifoStatus) & 0x200) && !(rd(pExt, kStatus) & 0x10000)) {
            return TRUE;
        }
        // Tested after the poll, so the engine gets one last look once the full 100000 us have
        // been stalled.
        if (waited >= kIdleBudgetUs) {
            HALReportError(pExt->pBoard, ZAN_ERROR_ENGINE_BUSY);
            return FALSE;
        }
        VideoPortStallExecution(10);
    }
}

VOID ZanSetupEngineForMode(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* m) {
    PHALBOARD b = pExt->pBoard;
    PZAN_MODE_STATE s = ZanModeState(pExt);
    ULONG format = 0;
    // 15 and 16 bpp take the same space per pixel but need different format words. Depths not
    // listed, 32 bpp among them, take the default.
    switch (m->ulBpp) {
        case 8: s->ulEngineColors = 256; format = 0; break;
        case 15: s->ulEngineColors = 32768; format = 0x80000001; break;
        case 16: s->ulEngineColors = 65536; format = 1; break;
        case 24: s->ulEngineColors = 0x1000000; format = 3; break;
        default: s->ulEngineColors = 0x1000000; format = 2; break;
    }
    wr(pExt, 0x1C8C, m->ulFBPitch);
    set_destination(pExt, m);
    wr(pExt, 0x1C50, 0);
    wr(pExt, 0x1C0C, 0);
    wr(pExt, 0x1C04, format);
    if (b->ulMemoryType != 5) {
        wr(pExt, 0x1C1C, 0xFFFFFFFF);
    }
    PZAN_BOARD_WORDS w = ZanBoardWords(b);
    // Cleared first so that pan values from an earlier mode do not survive when the block below is
    // skipped.
    w->ulPanDelta = w->ulPanLines = w->ulPanRemainder = 0;
    // The pitch test also guards the divisions. With a pitch of 4096, a delta of 10000 becomes 2
    // lines and a remainder of 1808.
    if ((b->Output[1].flOutput & 0x2) && m->ulFBPitch) {
        w->ulPanDelta = m->ulDstOrg - m->ulDisplayOrg;
        w->ulPanLines = w->ulPanDelta / m->ulFBPitch;
        w->ulPanRemainder = w->ulPanDelta % m->ulFBPitch;
    }
    s->bVgaMemoryMode = FALSE;
    if (PZAN_VGA_STATE v = ZanVgaState(pExt)) v->ulTextActive = 0;
    pExt->ucDisplayDriven = 1;
    w->ucDisplayDriven = 1;
}

ULONG ZanFillScreen(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* m, ULONG colour) {
    PHALBOARD b = pExt->pBoard;
    // Nothing is drawn while an error is held or the engine stays busy; the caller learns of
    // either through ulStatus.
    if (error_held(pExt) || !ZanWaitEngineIdle(pExt)) {
        return b->ulStatus;
    }
    // The taller of the two heights is used, so a desktop larger than the visible screen is filled
    // to its last row.
    ULONG height = m->ulDispHeight > m->ulDeskHeight ? m->ulDispHeight : m->ulDeskHeight;
    ULONG pitch = m->ulFBPitch;
    set_destination(pExt, m);
    wr(pExt, 0x1C98, 0);
    wr(pExt, 0x1C9C, (height - 1) * pitch);
    wr(pExt, 0x1CA0, 0);
    wr(pExt, 0x1CA4, pitch - 1);
    // The colour is repeated to fill 32 bits at the smaller depths: 0x12 at 8 bpp becomes
    // 0x12121212, and 0xF800 at 16 bpp becomes 0xF800F800.
    ULONG fill = m->ulBpp == 8 ? (colour & 0xFF) * 0x01010101u
                 : (m->ulBpp == 15 || m->ulBpp == 16) ? (colour & 0xFFFF) * 0x00010001u
                                                      : colour & 0xFFFFFF;
    wr(pExt, 0x1C24, fill);
    wr(pExt, 0x1C00, 0x040C4800);
    wr(pExt, 0x1CB0, 20);
    wr(pExt, 0x1C90, 10);
    wr(pExt, 0x1C5C, 10);
    wr(pExt, 0x1C60, 0);
    wr(pExt, 0x1C68, 0xFFFFFFF6);
    wr(pExt, 0x1C58, 0);
    wr(pExt, 0x1D64, 0xFFFFFFFB);
    wr(pExt, 0x1C00, 0x400C7804);
    wr(pExt, 0x1C84, pitch << 16);
    wr(pExt, 0x1D88, height);
    // The result can be dropped because a timeout is reported on the board, whose status is
    // returned next.
    ZanWaitEngineIdle(pExt);
    return b->ulStatus;
}

ULONG ZanLoadDirectColorPalette(PZAN_DEVICE_EXTENSION pExt, ULONG bpp) {
    ULONG dac = dac_type(pExt);
    if (dac != 0x8001 && !external_dac(dac)) {
        return HALReportError(pExt->pBoard, kErrNoPalette);
    }
    // The index is written once for all 256 triples, so the loop relies on the DAC advancing by
    // itself after each red, green and blue write.
    wb(pExt, kPaletteIndex, 0);
    for (ULONG i = 0; i < 256; ++i) {
        ULONG r = i, g = i, bl = i;
        if (bpp == 8) {
            // Treats the index as 3-3-2 colour and stretches each part to 8 bits: 7 * 9362 >> 8 is
            // 255, 1 gives 36, and blue 3 * 85 is 255.
            r = ((i >> 5) & 7) * 9362 >> 8;
            g = ((i >> 2) & 7) * 9362 >> 8;
            bl = (i & 3) * 85;
        } else if (dac == 0x8001 && bpp == 15) {
            // Five-bit components index the table, so entry 31 holds 248 and the ramp starts again
            // at entry 32.
            r = g = bl = (8 * i) & 255;
        } else if (dac == 0x8001 && bpp == 16) {
            r = bl = (8 * i) & 255;
            // Green has six bits at 16 bpp, hence the smaller step: entry 63 holds 252 and the
            // ramp repeats from 64.
            g = (4 * i) & 255;
        }
        wb(pExt, kPaletteData, static_cast<UCHAR>(r));
        wb(pExt, kPaletteData, static_cast<UCHAR>(g));
        wb(pExt, kPaletteData, static_cast<UCHAR>(bl));
    }
    return pExt->pBoard->ulStatus;
}

// Note the parameter order, colour1 before colour0. A DAC type matching neither branch gets no
// writes.
VOID ZanSetCursorColors(PZAN_DEVICE_EXTENSION pExt, ULONG colour1, ULONG colour0) {
    ULONG dac = dac_type(pExt);
    if (dac == 0x8001) {
        ULONG first = colour0, second = colour1;
        // On these chips the two colours trade places in the index groups written below.
        if (ZanIsChipInMask(pExt, ZAN_CHIPS_Z110)) {
            first = colour1;
            second = colour0;
        }
        // Each colour goes out low byte first, one to indices 8 to 10 and the other to 12 to 14;
        // 0x123456 is sent as 0x56, 0x34, 0x12.
        for (ULONG i = 0; i < 3; ++i) {
            wb(pExt, kPaletteIndex, static_cast<UCHAR>(8 + i));
            wb(pExt, kDacIndexed, static_cast<UCHAR>(first >> (8 * i)));
            wb(pExt, kPaletteIndex, static_cast<UCHAR>(12 + i));
            wb(pExt, kDacIndexed, static_cast<UCHAR>(second >> (8 * i)));
        }
    } else if (external_dac(dac)) {
        wb(pExt, kCursorIndex, 1);
        const ULONG colours[2] = {colour0, colour1};
        for (ULONG colour : colours) {
            for (ULONG i = 0; i < 3; ++i) {
                // The value is discarded; the read is there to put another register access between
                // successive cursor data writes.
                rd(pExt, kStatus);
                wb(pExt, kCursorData, static_cast<UCHAR>(colour >> (8 * i)));
            }
        }
    }
}

namespace {

// Sets both CRTCs' records, the second CRTC first; `saved_starts` puts back the display starts kept
// in the extension instead of the records' own.
ULONG set_records(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO rec[2], bool split, bool saved_starts, BOOLEAN clear) {
    PHALBOARD b = pExt->pBoard;
    PZAN_MODE_STATE s = ZanModeState(pExt);
    // Both passes write the same engine registers and display origin, so with both CRTCs on, the
    // values left at the end are those of CRTC 0. The counter is signed so that the loop can end
    // at -1.
    for (LONG c = 1; c >= 0; --c) {
        HALMODEINFO m = rec[c];
        bool off = m.flModeType & HAL_MODE_FLAG20;
        // A switched-off record is normally skipped, but it still goes to HALSetMode when the
        // second CRTC is in use and the modes are not split. The later check then leaves out the
        // engine, palette and fill steps.
        if (off && !(b->ucSecondCrtcInUse && !split)) {
            continue;
        }
        // With this strap set and CRTC 0 on, its current record is sent ahead of the second
        // CRTC's. A copy is used because its flags are replaced by 0x100000 alone, and the board's
        // own record must keep its flags.
        if (c == 1 && (b->flStraps & 0x100) && !(b->ModeInfoCRTC[0].flModeType & HAL_MODE_FLAG20)) {
            HALMODEINFO first = b->ModeInfoCRTC[0];
            first.flModeType = 0x100000;
            if (HALIsErrorHeld(HALSetMode(b, &first))) return b->ulStatus;
        }
        if (HALIsErrorHeld(HALSetMode(b, &m))) {
            return b->ulStatus;
        }
        if (off) {
            continue;
        }
        ULONG origin = m.ulDisplayOrg;
        if (c == 1 && split) {
            // In split mode the second CRTC's origin is made relative to the upper half of video
            // memory, in pixels. With 32 MB at 16 bpp, 8388608 is subtracted.
            origin -= pExt->ulVideoMemorySize / 2 / bytes_per_pixel(m.ulBpp);
        }
        ZanBoardWords(b)->ulDisplayOrigin = origin;
        ZanSetupEngineForMode(pExt, &m);
        ULONG x = saved_starts ? s->aulStart[c][0] : m.ulDisplayStartX;
        ULONG y = saved_starts ? s->aulStart[c][1] : m.ulDisplayStartY;
        if (HALIsErrorHeld(HALSetDisplayStart(b, x, y, c))) {
            return b->ulStatus;
        }
        // Kept for later calls: ZanSetSingleRecord and the saved_starts path read these back.
        s->aulStart[c][0] = x;
        s->aulStart[c][1] = y;
        // Records with FLAG19 belong to the second CRTC, as ZanSetSingleRecord also assumes, and
        // leave this palette and the cursor colours alone. At 8 bpp only the palette load is
        // skipped.
        if (!(m.flModeType & HAL_MODE_FLAG19)) {
            if (m.ulBpp > 8 && HALIsErrorHeld(ZanLoadDirectColorPalette(pExt, m.ulBpp))) {
                return b->ulStatus;
            }
            ZanSetCursorColors(pExt, 0xFFFFFF, 0);
        }
        ZanLoadGammaTables(pExt);
        // The fill must follow ZanSetupEngineForMode, which programs the pixel format that the
        // fill does not set itself.
        if (clear && HALIsErrorHeld(ZanFillScreen(pExt, &m, 0))) {
            return b->ulStatus;
        }
    }
    return b->ulStatus;
}

}  // namespace

ULONG ZanSetEntryMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry, BOOLEAN clear) {
    HALMODEINFO rec[2];
    if (HALIsErrorHeld(ZanRebuildFromEntry(pExt, entry, rec))) {
        return pExt->pBoard->ulStatus;
    }
    return set_records(pExt, rec, ZanModeState(pExt)->Layout.usRouting & ZAN_ROUTE_SPLIT, false, clear);
}

ULONG ZanSetModes(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO records[2], ULONG target, BOOLEAN clear) {
    ZanBoardWords(pExt->pBoard)->ulTarget = target;
    bool both = !(records[0].flModeType & HAL_MODE_FLAG20) && !(records[1].flModeType & HAL_MODE_FLAG20);
    // Saved starts apply only when both records are on and the target is one of these two values,
    // so a split target, 0x400000, takes its starts from the records.
    bool saved = both && (target == 0x100000 || target == 0x200000);
    return set_records(pExt, records, target == 0x400000, saved, clear);
}

// A lighter path than set_records: no engine set-up, palette load, cursor colours or fill. It
// restores the display start last stored for the CRTC that FLAG19 selects, and a switched-off
// record changes nothing.
ULONG ZanSetSingleRecord(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode) {
    PHALBOARD b = pExt->pBoard;
    if (mode->flModeType & HAL_MODE_FLAG20) return b->ulStatus;
    if (HALIsErrorHeld(HALSetMode(b, mode))) return b->ulStatus;
    ZanLoadGammaTables(pExt);
    ULONG crtc = (mode->flModeType & HAL_MODE_FLAG19) ? 1 : 0;
    const PZAN_MODE_STATE s = ZanModeState(pExt);
    return HALSetDisplayStart(b, s->aulStart[crtc][0], s->aulStart[crtc][1], crtc);
}
