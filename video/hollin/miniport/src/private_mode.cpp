// Private requests on the current mode: its summary for the display driver, zoom, a custom timing
// set on the current CRTC, and the stored per-mode timings.
#include <cstddef>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/settings.h"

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

// Calls `visit` for every single resolution, pixel width and stored-timing form (graphics on the
// first output, graphics on the second, TV) that has a per-mode timing, until it answers FALSE.
template <typename Visit>
bool each_mode_timing(PZAN_DEVICE_EXTENSION x, Visit visit) {
    constexpr ULONG kForms[] = {0x200000, 0x1400000, 0x2400000};
    for (ULONG form : kForms) {
        for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
            for (ULONG i = 0; i < ZanResolutionCount; ++i) {
                HALMODEINFO m = {}, stored;
                m.ulDispWidth = ZanResolutionWidths[i];
                m.ulDispHeight = ZanResolutionHeights[i];
                m.ulBpp = ZanPixelWidths[d];
                m.flModeType = form;
                LONG marker = ZanReadModeTiming(x, &m, &stored);
                if (marker >= 0 && !visit(stored, static_cast<ULONG>(marker))) return false;
            }
        }
    }
    return true;
}

VP_STATUS any_mode_timing(PZAN_DEVICE_EXTENSION x) {
    bool none = each_mode_timing(x, [](const HALMODEINFO&, ULONG) { return false; });
    return none ? ERROR_INVALID_PARAMETER : NO_ERROR;
}

// The 84-byte timing record: marker, width, height, depth, mode type, then the mode record's
// fields from the refresh to the last position adjustment.
constexpr ULONG kTimingRecord = 84, kTimingHead = 20;
constexpr ULONG kTimingFields = offsetof(HALMODEINFO, ulFBPitch) - offsetof(HALMODEINFO, ulRefreshRate);
static_assert(kTimingHead + kTimingFields == kTimingRecord);

HALMODEINFO timing_record_mode(const ZAN_IO& io) {
    const auto* in = static_cast<const UCHAR*>(io.in);
    ULONG w[4];
    memcpy(w, in + 4, sizeof w);
    HALMODEINFO m = {};
    m.ulDispWidth = m.ulDeskWidth = w[0];
    m.ulDispHeight = m.ulDeskHeight = w[1];
    m.ulBpp = w[2];
    m.flModeType = w[3];
    memcpy(&m.ulRefreshRate, in + kTimingHead, kTimingFields);
    return m;
}

VP_STATUS read_mode_timing(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kTimingRecord || io.out_length < kTimingRecord) return ERROR_INVALID_PARAMETER;
    HALMODEINFO m = timing_record_mode(io), stored;
    LONG marker = ZanReadModeTiming(x, &m, &stored);
    if (marker < 0) return ERROR_INVALID_PARAMETER;
    UCHAR out[kTimingRecord];
    memcpy(out, &marker, 4);
    memcpy(out + 4, static_cast<const UCHAR*>(io.in) + 4, kTimingHead - 4);
    memcpy(out + kTimingHead, &stored.ulRefreshRate, kTimingFields);
    return ZanAnswer(io, out, sizeof out);
}

VP_STATUS write_mode_timing(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kTimingRecord) return ERROR_INVALID_PARAMETER;
    ULONG marker = ZanReadIn<ULONG>(io);
    // Only the three markers the timing recipes know; any other would read back as a different one.
    if (marker > 2) return ERROR_INVALID_PARAMETER;
    HALMODEINFO m = timing_record_mode(io);
    return ZanWriteModeTiming(x, &m, marker) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

VP_STATUS rewrite_mode_timings(PZAN_DEVICE_EXTENSION x) {
    bool written = each_mode_timing(
        x, [x](const HALMODEINFO& m, ULONG marker) { return ZanWriteModeTiming(x, &m, marker) != FALSE; });
    return written ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// A timing for the custom-timing table, taken only once the monitor's limits are stored.
VP_STATUS store_custom_timing(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kTimingRecord) return ERROR_INVALID_PARAMETER;
    USHORT limits[6];
    if (!ZanGetMonitorRegistryValue(x, 0, "Monitor.Limits", limits, sizeof limits)) return NO_ERROR;
    HALMODEINFO m = timing_record_mode(io);
    m.ulZoom = 1;
    return ZanStoreCustomTiming(x, &m) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

}  // namespace

VP_STATUS ZanModeRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x80A: return summary(x, io);
        case 0x811: return zoom(x, io);
        case 0x81C: return custom_timing(x, io);
        case 0x880: return any_mode_timing(x);
        case 0x881: return read_mode_timing(x, io);
        case 0x882: return write_mode_timing(x, io);
        case 0x883: return rewrite_mode_timings(x);
        case 0x889: return store_custom_timing(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
