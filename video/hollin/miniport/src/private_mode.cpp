// Private requests on the current mode: its summary for the display driver, zoom, a custom timing
// set on the current CRTC, and whether any per-mode timing is stored.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"

namespace {

constexpr ULONG kErrZoom = 0x900400F0;
constexpr ULONG kBitTv = 1u << 25;

// The current CRTC's record; FALSE when that CRTC shows no mode.
bool current_record(PZAN_DEVICE_EXTENSION x, HALMODEINFO& m) {
    m = x->pBoard->ModeInfoCRTC[ZanBoardWords(x->pBoard)->ulCurrentCrtc & 1];
    return m.ulDispWidth != 0 && ZanModeState(x)->lCurrentIndex >= 0;
}

VP_STATUS layer_result(PZAN_DEVICE_EXTENSION x, ULONG status) {
    x->pBoard->ulStatus = 0;
    return HALIsErrorHeld(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
}

void put16(PUCHAR out, ULONG offset, ULONG v) {
    USHORT h = static_cast<USHORT>(v);
    memcpy(out + offset, &h, 2);
}

void put32(PUCHAR out, ULONG offset, ULONG v) { memcpy(out + offset, &v, 4); }

// The summary the display driver lays its surfaces out by.
VP_STATUS summary(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.out_length < 60) return ERROR_INSUFFICIENT_BUFFER;
    HALMODEINFO m;
    if (!current_record(x, m)) return ERROR_INVALID_PARAMETER;
    const ULONG flags = ZanModeState(x)->CurrentEntry.flFlags;
    UCHAR out[60] = {};
    ULONG bpp = m.ulBpp;
    out[0] = bpp == 8 ? 0 : (bpp == 15 || bpp == 16) ? 1 : bpp == 24 ? 3 : 2;
    put16(out, 2, m.ulFBPitch);
    put16(out, 4, m.ulDeskHeight);
    put16(out, 12, reinterpret_cast<ULONG_PTR>(x->pRegisterWindow));
    out[14] = (flags >> 1) & 1;
    out[28] = bpp == 16 ? 1 : 0;
    ULONG dac = x->pBoard->CrtcClockLimits[0][5];
    bool known = dac == 0x3026 || dac == 0x3027 || dac == 0x3030 || dac == 0x3033 || dac == 0x8001;
    put32(out, 40, known ? 0 : 0xFFFFFFFFu);
    put32(out, 44, m.ulDisplayOrg);
    if (flags & 1) {
        out[29] = bpp == 8 ? 0 : 1;
        put32(out, 48, (m.ulDeskHeight + m.ulDisplayOrg) * m.ulFBPitch);
    }
    put32(out, 52, 3);
    put32(out, 56, (flags >> 14) & 1);
    if (bpp == 8) out[27] = 1;
    return ZanAnswer(io, out, sizeof out);
}

VP_STATUS zoom(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    HALMODEINFO m;
    if (!current_record(x, m)) return ERROR_INVALID_PARAMETER;
    m.ulZoom = ZanReadIn<ULONG>(io);
    PHALBOARD b = x->pBoard;
    bool smaller = m.ulDeskWidth < m.ulDispWidth && m.ulDeskHeight < m.ulDispHeight;
    if ((m.flModeType & (kBitTv | HAL_MODE_FLAG19)) || ((b->Output[1].flOutput & 0x2) && smaller)) {
        b->ulStatus = kErrZoom;
        return layer_result(x, kErrZoom);
    }
    ULONG status = HALValidateMode(b, &m);
    if (!HALIsErrorHeld(status)) status = ZanSetSingleRecord(x, &m);
    return layer_result(x, status);
}

// The custom timing: pixel clock in kHz, twelve 16-bit fields and four signal flags.
VP_STATUS custom_timing(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 32) return ERROR_INSUFFICIENT_BUFFER;
    HALMODEINFO m;
    if (!current_record(x, m)) return ERROR_INVALID_PARAMETER;
    const auto* in = static_cast<const UCHAR*>(io.in);
    ULONG clock;
    USHORT f[12];
    memcpy(&clock, in, 4);
    memcpy(f, in + 4, sizeof f);
    m.ulPixClock = clock;
    m.ulDispWidth = f[0];
    m.ulHFPorch = f[1];
    m.ulHSync = f[2];
    m.ulHBPorch = f[3];
    m.ulDispHeight = f[4];
    m.ulVFPorch = f[5];
    m.ulVSync = f[6];
    m.ulVBPorch = f[7];
    m.lLeftRight = static_cast<SHORT>(f[8]);
    m.lUpDown = static_cast<SHORT>(f[9]);
    m.lNarrowWide = static_cast<SHORT>(f[10]);
    m.lShortTall = static_cast<SHORT>(f[11]);
    ULONG htotal = m.ulDispWidth + m.ulHFPorch + m.ulHSync + m.ulHBPorch;
    ULONG vtotal = m.ulDispHeight + m.ulVFPorch + m.ulVSync + m.ulVBPorch;
    if (!htotal || !vtotal) return ERROR_INVALID_PARAMETER;
    m.ulRefreshRate = static_cast<ULONG>(static_cast<ULONGLONG>(clock) * 1000 / (static_cast<ULONGLONG>(htotal) * vtotal));
    m.ulHorizRate = clock / htotal;
    const UCHAR* flag = in + 28;  // signal-mode bits 1, 0, 2, 3
    m.flSignalMode = (m.flSignalMode & ~0x0Fu) | (flag[0] ? 2 : 0) | (flag[1] ? 1 : 0) | (flag[2] ? 4 : 0) |
                     (flag[3] ? 8 : 0);
    ULONG status = HALValidateVideoParameters(x->pBoard, &m);
    if (!HALIsErrorHeld(status)) status = ZanSetSingleRecord(x, &m);
    return layer_result(x, status);
}

// Whether any single resolution and pixel width has a stored per-mode timing: graphics on the
// first output, graphics on the second, or TV.
VP_STATUS any_mode_timing(PZAN_DEVICE_EXTENSION x) {
    constexpr ULONG kForms[] = {0x200000, 0x1400000, 0x2400000};
    for (ULONG form : kForms) {
        for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
            for (ULONG i = 0; i < ZanResolutionCount; ++i) {
                HALMODEINFO m = {}, stored;
                m.ulDispWidth = ZanResolutionWidths[i];
                m.ulDispHeight = ZanResolutionHeights[i];
                m.ulBpp = ZanPixelWidths[d];
                m.flModeType = form;
                if (ZanReadModeTiming(x, &m, &stored) >= 0) return NO_ERROR;
            }
        }
    }
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

VP_STATUS ZanModeRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x80A: return summary(x, io);
        case 0x811: return zoom(x, io);
        case 0x81C: return custom_timing(x, io);
        case 0x880: return any_mode_timing(x);
        default: return ERROR_INVALID_FUNCTION;
    }
}
