// Shorthands the layer's sources share: the guard, service calls and the VGA-compatible registers.
#pragma once

#include <initializer_list>

#include "hollin/hal/hal.h"

#define HAL_GUARD(pBoard)                          \
    do {                                           \
        if (HALIsErrorHeld((pBoard)->ulStatus)) {  \
            return (pBoard)->ulStatus;             \
        }                                          \
    } while (0)

namespace hal {

// Register aperture offsets.
constexpr ULONG kAttrIndex = 0x1FC0;
constexpr ULONG kAttrData = 0x1FC1;
constexpr ULONG kMiscWrite = 0x1FC2;
constexpr ULONG kSeqIndex = 0x1FC4;
constexpr ULONG kSeqData = 0x1FC5;
constexpr ULONG kMiscRead = 0x1FCC;
constexpr ULONG kGfxIndex = 0x1FCE;
constexpr ULONG kGfxData = 0x1FCF;
constexpr ULONG kCrtcIndex = 0x1FD4;
constexpr ULONG kCrtcData = 0x1FD5;
constexpr ULONG kInputStatus1 = 0x1FDA;
constexpr ULONG kCrtcExtIndex = 0x1FDE;
constexpr ULONG kCrtcExtData = 0x1FDF;
constexpr ULONG kStatus = 0x1E14;
constexpr ULONG kMemCtl = 0x1E44;
constexpr ULONG kDacIndex = 0x3C00;
constexpr ULONG kPaletteData = 0x3C01;
constexpr ULONG kDacData = 0x3C0A;

constexpr ULONG kStatusVsync = 0x8;
// A retrace wait gives up after this much virtual time: several frames at the slowest refresh.
constexpr ULONG kRetraceBudgetUs = 100'000;

inline const HALOSSERVICES* os(PHALBOARD b) { return b->pOSServices; }

inline UCHAR rb(PHALBOARD b, ULONG offset) {
    UCHAR v = 0;
    os(b)->OSReadRegisterByte(b, offset, &v);
    return v;
}
inline ULONG rd(PHALBOARD b, ULONG offset) {
    ULONG v = 0;
    os(b)->OSReadRegisterDword(b, offset, &v);
    return v;
}
inline void wb(PHALBOARD b, ULONG offset, UCHAR v) { os(b)->OSWriteRegisterByte(b, offset, v); }
inline void wd(PHALBOARD b, ULONG offset, ULONG v) { os(b)->OSWriteRegisterDword(b, offset, v); }
inline void stall(PHALBOARD b, ULONG us) { os(b)->OSStallExecution(b, us); }
inline ULONG pci_rd(PHALBOARD b, ULONG offset) {
    ULONG v = 0;
    os(b)->OSReadPciConfigDword(b, offset, &v);
    return v;
}
inline void pci_wd(PHALBOARD b, ULONG offset, ULONG v) { os(b)->OSWritePciConfigDword(b, offset, v); }
inline void trace(PHALBOARD b, ULONG mask, PCSTR label, ULONG kind, const void* data) {
    os(b)->OSTrace(b, mask, label, kind, data);
}

// Checks `done` every 10 us for at most `budget_us` of virtual time; false when it never held.
template <typename Done>
bool poll(PHALBOARD b, ULONG budget_us, Done done) {
    for (ULONG waited = 0;; waited += 10) {
        if (done()) {
            return true;
        }
        if (waited >= budget_us) {
            return false;
        }
        stall(b, 10);
    }
}

// Reads the status register until (status & mask) != 0 equals `set`, for at most `budget_us`.
inline bool wait_status(PHALBOARD b, ULONG mask, bool set, ULONG budget_us) {
    return poll(b, budget_us, [&] { return ((rd(b, kStatus) & mask) != 0) == set; });
}

inline UCHAR read_indexed(PHALBOARD b, ULONG index_reg, ULONG data_reg, UCHAR index) {
    wb(b, index_reg, index);
    return rb(b, data_reg);
}
inline void write_indexed(PHALBOARD b, ULONG index_reg, ULONG data_reg, UCHAR index, UCHAR v) {
    wb(b, index_reg, index);
    wb(b, data_reg, v);
}
inline UCHAR seq(PHALBOARD b, UCHAR i) { return read_indexed(b, kSeqIndex, kSeqData, i); }
inline void set_seq(PHALBOARD b, UCHAR i, UCHAR v) { write_indexed(b, kSeqIndex, kSeqData, i, v); }
inline UCHAR crtc(PHALBOARD b, UCHAR i) { return read_indexed(b, kCrtcIndex, kCrtcData, i); }
inline void set_crtc(PHALBOARD b, UCHAR i, UCHAR v) { write_indexed(b, kCrtcIndex, kCrtcData, i, v); }
inline UCHAR crtcext(PHALBOARD b, UCHAR i) { return read_indexed(b, kCrtcExtIndex, kCrtcExtData, i); }
inline void set_crtcext(PHALBOARD b, UCHAR i, UCHAR v) { write_indexed(b, kCrtcExtIndex, kCrtcExtData, i, v); }
inline UCHAR gfx(PHALBOARD b, UCHAR i) { return read_indexed(b, kGfxIndex, kGfxData, i); }
inline void set_gfx(PHALBOARD b, UCHAR i, UCHAR v) { write_indexed(b, kGfxIndex, kGfxData, i, v); }

// DAC registers go through table 2 so a patched accessor serves every caller.
inline UCHAR dac(PHALBOARD b, UCHAR i) {
    UCHAR v = 0;
    b->pVgaDacTbl->ReadDacReg(b, i, &v);
    return v;
}
inline void set_dac(PHALBOARD b, UCHAR i, UCHAR v) { b->pVgaDacTbl->WriteDacReg(b, i, v); }

inline ULONG report(PHALBOARD b, ULONG status) { return b->pCoreTbl->ReportError(b, status); }

// One I2C transfer through the engine's merging entry; returns the request's line status.
inline ULONG i2c(PHALBOARD b, ULONG bus, ULONG command, ULONG flags, UCHAR data, ULONG rate, UCHAR* out = nullptr) {
    HALI2CREQUEST r{};
    r.Command = command;
    r.Flags = flags;
    r.Data = data;
    r.ClockRate = rate;
    b->pI2CTbl->AccessMerge(b, bus, &r);
    if (out) {
        *out = r.Data;
    }
    return r.Status;
}

// Frame of an entry point: status reset, entry trace; and the leave trace.
inline void enter(PHALBOARD b, PCSTR name) {
    b->ulStatus = 0;
    trace(b, HAL_TRACE_ENTRY, "HAL Entry :    ", HAL_TRACE_STRING, name);
}
inline ULONG leave(PHALBOARD b, PCSTR name) {
    trace(b, HAL_TRACE_LEAVE, "HAL Leave :    ", HAL_TRACE_STRING, name);
    return b->ulStatus;
}
// Frame of a chip layer's routine (after its guard).
inline void hsl_enter(PHALBOARD b, PCSTR name) { trace(b, HAL_TRACE_HSL_ENTRY, "HSL Entry :    ", HAL_TRACE_STRING, name); }
inline ULONG hsl_leave(PHALBOARD b, PCSTR name) {
    trace(b, HAL_TRACE_HSL_LEAVE, "HSL Leave :    ", HAL_TRACE_STRING, name);
    return b->ulStatus;
}
inline void trace_mode_in(PHALBOARD b, const HALMODEINFO* m) {
    trace(b, HAL_TRACE_INPUT, "HAL Input :    ", HAL_TRACE_MODE, m);
}
inline void trace_ulong_in(PHALBOARD b, const ULONG* v) {
    trace(b, HAL_TRACE_INPUT, "HAL Input :    ", HAL_TRACE_ULONG, v);
}
inline void trace_mode_out(PHALBOARD b, const HALMODEINFO* m) {
    trace(b, HAL_TRACE_OUTPUT, "HAL Output:    ", HAL_TRACE_MODE, m);
}

// The mode keeps a display start only when it was programmed without an error.
inline void record_display_start(PHALBOARD b, PHALMODEINFO m, ULONG column, ULONG line) {
    if (!HALIsErrorHeld(b->ulStatus)) {
        m->ulDisplayStartX = column;
        m->ulDisplayStartY = line;
    }
}

inline ULONG device_id(PHALBOARD b) { return b->ulChipID >> 16; }

// The chip layers' apertures: register window from configuration dword 0x14, frame buffer from 0x10.
constexpr ULONG kRegApertureMask = 0xFFFFC000, kRegApertureSize = 0x4000, kFbApertureMask = 0xFF000000;
inline void map_apertures(PHALBOARD b, ULONG fb_size) {
    b->ulRegApertureAddr = pci_rd(b, 0x14) & kRegApertureMask;
    os(b)->OSMapRegisterAperture(b, b->ulRegApertureAddr, kRegApertureSize);
    b->ulFbApertureAddr = pci_rd(b, 0x10) & kFbApertureMask;
    os(b)->OSMapFrameBufferAperture(b, b->ulFbApertureAddr, fb_size);
}
// Maps an aperture again where its base moved (a base of 0 is left alone).
inline void remap_apertures(PHALBOARD b, ULONG fb_size) {
    ULONG reg = pci_rd(b, 0x14) & kRegApertureMask;
    if (reg != 0 && reg != b->ulRegApertureAddr) {
        b->ulRegApertureAddr = reg;
        os(b)->OSUnmapRegisterAperture(b);
        os(b)->OSMapRegisterAperture(b, reg, kRegApertureSize);
    }
    ULONG fb = pci_rd(b, 0x10) & kFbApertureMask;
    if (fb != 0 && fb != b->ulFbApertureAddr) {
        b->ulFbApertureAddr = fb;
        os(b)->OSUnmapFrameBufferAperture(b);
        os(b)->OSMapFrameBufferAperture(b, fb, fb_size);
    }
}

// Bytes per pixel of a depth (15 counts as 16), 0 for a depth the chips do not know.
inline ULONG depth_bytes(ULONG bpp) {
    switch (bpp) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// The PInS pixel-clock limit of a depth, 0 for an unknown one.
inline ULONG depth_clock_limit(PHALBOARD b, ULONG bpp) {
    switch (bpp) {
        case 8: return b->aulClockLimit[0];
        case 15:
        case 16: return b->aulClockLimit[1];
        case 24: return b->aulClockLimit[2];
        case 32: return b->aulClockLimit[3];
        default: return 0;
    }
}

// Horizontal and vertical totals of a mode (no borders).
inline ULONG htotal(const HALMODEINFO* m) { return m->ulDispWidth + m->ulHFPorch + m->ulHSync + m->ulHBPorch; }
inline ULONG vtotal(const HALMODEINFO* m) { return m->ulDispHeight + m->ulVFPorch + m->ulVSync + m->ulVBPorch; }

}  // namespace hal

// The layer's own operating-system services (table 1 as bound).
ULONG OSTrace(PHALBOARD pBoard, ULONG mask, PCSTR label, ULONG kind, const VOID* data);
ULONG OSReadPInSWithBackup(PHALBOARD pBoard, PUCHAR pPInS, PULONG pBiosVersion);
ULONG OSReadStraps(PHALBOARD pBoard, PULONG pStraps);

// GPIO bus lines (table 2 entries 11-17).
ULONG HALGpioSetClock(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALGpioReadClock(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALGpioReadClockRev3(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALGpioSetData(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALGpioReadData(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALGpioReadDataRev3(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALGpioGetMaxClockRate(PHALBOARD pBoard, ULONG bus, PULONG rate);
