// The FEN mode-set routine of each route: the CRTC programmed for the mode and its outputs
// switched on, in the order the chip needs.
#include <utility>

#include "hollin/hal/tv.h"
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

// Programs one CRTC for one route and switches on its outputs, one routine per output-mode index.
// A working route computes the pitch, programs the CRTC, sets the clock and then enables the DAC,
// panel or encoder. HSLFENSetMode calls these through the entry table after stopping the CRTC, and
// stores the mode record as they leave it, so changes made to it here reach ModeInfoCRTC. Routes
// without support only report an error code, some after setting the encoder's sync polarity.
void pitch(PHALBOARD b, PHALMODEINFO m) { call(b, FEN_COMPUTE_PITCH, m); }

// The copy the encoder routes program: horizontal porches and sync on whole character clocks.
HALMODEINFO character_copy(const HALMODEINFO* m) {
    HALMODEINFO c = *m;
    // Clearing the low three bits rounds down to a multiple of 8: 22 becomes 16 and 40 stays 40.
    c.ulHFPorch &= ~7u;
    c.ulHSync &= ~7u;
    c.ulHBPorch &= ~7u;
    return c;
}

// A CRTC programmed with a wider display and a shorter back porch, the record left as it was.
void program_widened(PHALBOARD b, PHALMODEINFO m, ULONG porch, PHAL_MODE_FN program) {
    m->ulDispWidth += 8;
    m->ulHBPorch -= porch;
    program(b, m);
    m->ulDispWidth -= 8;
    m->ulHBPorch += porch;
}

// Bits 6 and 7 mark negative syncs, so both negative gives 0xC1 and both positive 0x01.
void sync_byte(PHALBOARD b, const HALMODEINFO* m) {
    UCHAR v = 0x01;
    if (!(m->flSignalMode & HAL_SIGNAL_HSYNC_POSITIVE)) v |= 0x40;
    if (!(m->flSignalMode & HAL_SIGNAL_VSYNC_POSITIVE)) v |= 0x80;
    set_dac(b, kDacSync, v);
}

// The CRT routes pass the mode's own polarities to the encoder; the TV routes pass 1 for both
// instead.
void mode_polarity(PHALBOARD b, const HALMODEINFO* m) {
    tv_sync_polarity(b, m->flSignalMode & HAL_SIGNAL_HSYNC_POSITIVE, m->flSignalMode & HAL_SIGNAL_VSYNC_POSITIVE);
}

// Applies only with feature bit 0x100. The port byte is read first so that only bit 7 changes.
void release_port_bit7(PHALBOARD b) {
    if (b->flFeatures & 0x100) {
        UCHAR v = 0;
        tv<ULONG (*)(PHALBOARD, PUCHAR)>(b, 38)(b, &v);
        tv<ULONG (*)(PHALBOARD, UCHAR)>(b, 39)(b, static_cast<UCHAR>(v & ~0x80));
    }
}

// Ends on a vertical sync, so that a ScreenOn which follows takes effect between frames.
void dac_and_clock(PHALBOARD b, PHALMODEINFO m) {
    b->pVgaDacTbl->ProgramDAC(b, m);
    b->pVgaDacTbl->ProgramPixelPLL(b, m);
    b->pVgaDacTbl->WaitVerticalSync(b);
}

// The encoder supplies the panel clock when there is one; otherwise the HAL programs a clock word
// from the pixel clock.
void panel_clock(PHALBOARD b, PHALMODEINFO m) {
    if (has_tv_encoder(b)) {
        tv<PHAL_MODE_FN>(b, 33)(b, m);
    } else {
        HALFlatPanelClockWord(b, m->ulPixClock);
    }
}

void port_and_clock(PHALBOARD b, ULONG mode) {
    b->ChipJmpTbl.ControlQAFCPort(b, mode);
    b->ChipJmpTbl.RoutePixelClock(b, mode);
}

void preload(PHALBOARD b, ULONG first, ULONG second) { b->pCrtc2Tbl->SetCrtc2Preload(b, first, second); }

// Counts from the display width with the front porch cut to a multiple of 8: 1024 with a porch of
// 24 gives 1071.
ULONG preload_column(const HALMODEINFO* m) { return m->ulDispWidth + 23 + (m->ulHFPorch & ~7u); }

ULONG unsupported(PHALBOARD b, ULONG code) { return report(b, code); }

}  // namespace

ULONG HSLFENSetModeCRTC1ToNoOutput(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToNoOutput");
    b->pCrtcTbl->Crtc1Off(b);
    // HSLFENSetMode stores this flag in the record, which is how the priorities and later calls
    // see the CRTC as off.
    m->flModeType = kModeOff;
    return hsl_leave(b, "HSLFENSetModeCRTC1ToNoOutput");
}

ULONG HSLFENSetModeCRTC1ToDac(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToDac");
    // Comes first because the pitch and the CRTC are programmed from the aligned timings.
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    pitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    dac_and_clock(b, m);
    b->pVgaDacTbl->ScreenOn(b);
    // When the second monitor record carries this flag, the panel outputs are switched on beside
    // the DAC, much as on the DAC and flat route.
    if (b->MonitorInfo[1].flMonitor & 0x40) {
        if (b->ulChipRev >= 1) {
            sync_byte(b, m);
        }
        b->pDacOutTbl->SetDacOutput(b, 1);
        b->pDacOutTbl->SetDigitalOutput(b, 1);
    }
    return hsl_leave(b, "HSLFENSetModeCRTC1ToDac");
}

ULONG HSLFENSetModeCRTC1ToDacFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToDacFlat");
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    pitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    dac_and_clock(b, m);
    b->pVgaDacTbl->ScreenOn(b);
    b->pDacOutTbl->SetDacOutput(b, 1);
    if (b->ulChipRev >= 1) {
        sync_byte(b, m);
    }
    b->pDacOutTbl->SetDigitalOutput(b, 1);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToDacFlat");
}

ULONG HSLFENSetModeCRTC1ToDacCRT(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToDacCRT");
    mode_polarity(b, m);
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    // The rounding stays in a copy; the record that gets stored keeps its porches and sync, apart
    // from the alignment above.
    HALMODEINFO c = character_copy(m);
    pitch(b, &c);
    program_widened(b, &c, 16, b->pCrtcTbl->ProgramCrtc1);
    dac_and_clock(b, &c);
    b->pVgaDacTbl->ScreenOn(b);
    tv_pulse_sync(b, 0);
    release_port_bit7(b);
    // The encoder receives the copy at its real width, since program_widened has put width and
    // porch back.
    tv<PHAL_MODE_FN>(b, 14)(b, &c);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToDacCRT");
}

ULONG HSLFENSetModeCRTC1ToDacTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToDacTV");
    tv_sync_polarity(b, 1, 1);
    pitch(b, m);
    // Only widths from 800 up are widened. The 8 added are taken from the back porch, so the line
    // length stays the same.
    if (m->ulDispWidth >= 800) {
        program_widened(b, m, 8, b->pCrtcTbl->ProgramCrtc1);
    } else {
        b->pCrtcTbl->ProgramCrtc1(b, m);
    }
    dac_and_clock(b, m);
    // HSLFENSetMode computed the origin before this routine ran; it is computed again now that the
    // pitch has been set.
    call(b, FEN_COMPUTE_DSTORG, m);
    b->pVgaDacTbl->ScreenOn(b);
    tv_pulse_sync(b, 1);
    release_port_bit7(b);
    tv<PHAL_MODE_FN>(b, 12)(b, m);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToDacTV");
}

ULONG HSLFENSetModeCRTC1ToFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToFlat");
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    if (!(b->ModeInfoCRTC[1].flModeType & kModeDacPath)) {
        // The DAC is free: the panel runs beside it, and the DAC is switched off again.
        call(b, FEN_SET_MODE_CRTC1_TO_DAC_FLAT, m);
        set_dac_bits(b, kDacMisc, 0x01, 0);
        return hsl_leave(b, "HSLFENSetModeCRTC1ToFlat");
    }
    // The second CRTC holds the DAC, so the panel is driven without touching it: own clock, then
    // port and pixel-clock mode 5.
    pitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    b->pCrtcTbl->Crtc1On(b);
    panel_clock(b, m);
    if (b->ulChipRev >= 1) {
        sync_byte(b, m);
    }
    port_and_clock(b, 5);
    b->pDacOutTbl->SetDigitalOutput(b, 1);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToFlat");
}

ULONG HSLFENSetModeCRTC1ToCRT(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToCRT");
    mode_polarity(b, m);
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    unsupported(b, 0xB0D080E0);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToCRT");
}

ULONG HSLFENSetModeCRTC1ToTV(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC1ToTV");
    tv_sync_polarity(b, 1, 1);
    unsupported(b, 0xB0D090E0);
    return hsl_leave(b, "HSLFENSetModeCRTC1ToTV");
}

ULONG HSLFENSetModeCRTC2ToNoOutput(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToNoOutput");
    b->pCrtc2Tbl->Crtc2Off(b);
    // The second-CRTC flag is kept beside the off flag so that the record still names its CRTC.
    m->flModeType = kModeOff | kModeSecondCrtc;
    return hsl_leave(b, "HSLFENSetModeCRTC2ToNoOutput");
}

ULONG HSLFENSetModeCRTC2ToDac(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToDac");
    pitch(b, m);
    b->pCrtc2Tbl->ProgramCrtc2(b, m);
    dac_and_clock(b, m);
    // Clears bits 1 and 3 and sets 0, 2 and 20 in one write, so 0x0A becomes 0x100005. It comes
    // last, because bit 0 starts the CRTC.
    wd(b, kCrtc2Control, (rd(b, kCrtc2Control) & ~0xAu) | 0x100005);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToDac");
}

ULONG HSLFENSetModeCRTC2ToDacFlat(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToDacFlat");
    unsupported(b, 0xB0D130E0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToDacFlat");
}

ULONG HSLFENSetModeCRTC2ToDacCRT(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToDacCRT");
    mode_polarity(b, m);
    unsupported(b, 0xB0D140E0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToDacCRT");
}

ULONG HSLFENSetModeCRTC2ToDacTV(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToDacTV");
    tv_sync_polarity(b, 1, 1);
    unsupported(b, 0xB0D150E0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToDacTV");
}

ULONG HSLFENSetModeCRTC2ToDacTV_YUV(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToDacTV_YUV");
    tv_sync_polarity(b, 1, 1);
    unsupported(b, 0xB0D160E0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToDacTV_YUV");
}

ULONG HSLFENSetModeCRTC2ToFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToFlat");
    if (b->ulChipRev == 0 || (b->ulChipRev == 1 && !has_tv_encoder(b))) {
        unsupported(b, 0xB0D0F0E0);
    }
    pitch(b, m);
    b->pCrtc2Tbl->ProgramCrtc2(b, m);
    panel_clock(b, m);
    sync_byte(b, m);
    // Route 6 sets bit 0 of the CRTC control, so the timings and panel clock must be in place
    // before it.
    port_and_clock(b, 6);
    b->pDacOutTbl->SetDigitalOutput(b, 1);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToFlat");
}

ULONG HSLFENSetModeCRTC2ToCRT(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToCRT");
    mode_polarity(b, m);
    HALMODEINFO c = character_copy(m);
    pitch(b, &c);
    program_widened(b, &c, 16, b->pCrtc2Tbl->ProgramCrtc2);
    tv_pulse_sync(b, 0);
    release_port_bit7(b);
    tv<PHAL_MODE_FN>(b, 14)(b, &c);
    // The preload line is the first after the front porch: 768 lines with a porch of 3 give 771.
    // The TV route adds 2 more.
    preload(b, preload_column(&c), c.ulVFPorch + c.ulDispHeight);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToCRT");
}

ULONG HSLFENSetModeCRTC2ToTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToTV");
    tv_sync_polarity(b, 1, 1);
    pitch(b, m);
    if (m->ulDispWidth >= 800) {
        program_widened(b, m, 8, b->pCrtc2Tbl->ProgramCrtc2);
    } else {
        b->pCrtc2Tbl->ProgramCrtc2(b, m);
    }
    tv_pulse_sync(b, 1);
    release_port_bit7(b);
    tv<PHAL_MODE_FN>(b, 13)(b, m);
    preload(b, preload_column(m), m->ulVFPorch + 2 + m->ulDispHeight);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToTV");
}

ULONG HSLFENSetModeCRTC2ToTV_YUV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToTV_YUV");
    tv_sync_polarity(b, 1, 1);
    pitch(b, m);
    // The encoder call takes the place of ProgramCrtc2, which this route does not use.
    tv<PHAL_MODE_FN>(b, 42)(b, m);
    tv_pulse_sync(b, 1);
    release_port_bit7(b);
    preload(b, 0, 0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToTV_YUV");
}

ULONG HSLFENSetModeCRTC2ToTV_YUVRev0(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToTV_YUVRev0");
    tv_sync_polarity(b, 1, 1);
    // The record starts zeroed and the encoder fills in the timings for the current TV standard.
    // Only timing fields are copied, so the caller's depth, pitch, origin and mode type survive.
    HALMODEINFO t{};
    t.flModeType = kModeYuv;
    tv<ULONG (*)(PHALBOARD, PHALMODEINFO, ULONG)>(b, 0)(b, &t, b->aucTVState[0]);
    m->ulDispWidth = t.ulDispWidth;
    m->ulDispHeight = t.ulDispHeight;
    m->ulRefreshRate = t.ulRefreshRate;
    m->ulHorizRate = t.ulHorizRate;
    m->ulPixClock = t.ulPixClock;
    m->ulHFPorch = t.ulHFPorch;
    m->ulHSync = t.ulHSync;
    m->ulHBPorch = t.ulHBPorch;
    m->ulHOvscan = t.ulHOvscan;
    m->ulVFPorch = t.ulVFPorch;
    m->ulVSync = t.ulVSync;
    m->ulVBPorch = t.ulVBPorch;
    m->ulVOvscan = t.ulVOvscan;
    m->flSignalMode = t.flSignalMode;
    b->pCrtc2Tbl->ProgramCrtc2(b, m);
    pitch(b, m);
    HSLJIXSetModeVideoRev0(b);
    preload(b, m->ulDispWidth + 40, m->ulDispHeight - 1);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToTV_YUVRev0");
}

ULONG HSLFENSetModeCRTC2ToCCIR656(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCRTC2ToCCIR656");
    // TV state 0 selects 576 lines at 50 Hz, any other value 480 at 60 Hz.
    bool lines576 = b->aucTVState[0] == 0;
    ULONG q = lines576 ? 1310833u / 625 : 1101100u / 525;
    m->ulDispWidth = 720;
    m->ulDispHeight = lines576 ? 576 : 480;
    m->ulVFPorch = lines576 ? 21 : 22;
    m->ulRefreshRate = lines576 ? 50 : 60;
    m->ulPixClock = 66000;
    m->ulHorizRate = 31;
    // Both standards give q = 2097, cut to 2096 by the rounding to 8, so the front porch is 1376.
    // It holds the whole horizontal blanking, as sync and back porch are zeroed next.
    m->ulHFPorch = (q >> 3) * 8 - 720;
    m->ulHSync = m->ulHBPorch = m->ulHOvscan = m->ulVSync = m->ulVBPorch = m->ulVOvscan = 0;
    m->flSignalMode = lines576 ? 0x01 : 0x11;
    pitch(b, m);
    b->pCrtc2Tbl->ProgramCrtc2(b, m);
    wd(b, kCrtc2Data, (rd(b, kCrtc2Data) & ~0x10u) | (lines576 ? 0 : 0x10));
    ULONG c = rd(b, kCrtc2Control);
    // Each pair is written separately, clear before set: the source bits first, then bit 0, and
    // bit 3 released last.
    for (auto [clear, set] : {std::pair<ULONG, ULONG>{6, 0}, {0, 0xD0000000}, {0, 1}, {8, 0}}) {
        c = (c & ~clear) | set;
        wd(b, kCrtc2Control, c);
    }
    c |= 0x2000000;
    // The two waits place the write of bit 25 at the start of a frame, as on pixel-clock route 4.
    wait_crtc2_line(b, 1);
    wait_crtc2_line(b, 0);
    wd(b, kCrtc2Control, c);
    preload(b, 0, 0);
    return hsl_leave(b, "HSLFENSetModeCRTC2ToCCIR656");
}
