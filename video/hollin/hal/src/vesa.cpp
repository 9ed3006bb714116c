// The built-in table of standard monitor timings and HALGetVESAParameters.
#include "hollin/hal/src/internal.h"
#include "hollin/hal/src/timing.h"

using namespace hal;

namespace {

// Looks up a built-in timing for a requested display size and copies it into the caller's mode.
// HALGetVESAParameters walks the table in order, counts the rows that match width, height and
// zoom, and hands the one numbered by index to copy_timings. The table and the copy routine are
// also exported through namespace hal for other code. ROW fills HALMODEINFO by position, so its
// list must follow the order of the structure's fields.
#define ROW(w, h, z, rr, hr, pc, hfp, hs, hbp, vfp, vs, vbp, sig) \
    {w, h, 0, 0, 0, 0, z, rr, hr, pc, hfp, hs, hbp, 0, vfp, vs, vbp, 0, sig, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

// Row order is part of the interface, because index counts matching rows from the top: for
// 640x480, index 0 is the 60 Hz row and index 3 the 85 Hz one, and a row inserted between them
// shifts the later indices. The columns depend on each other: 640 + 16 + 96 + 48 = 800 clocks a
// line, and 25175 kHz / 800 = 31.47, stored as 31. A zoom of 0 matches any requested zoom. The
// last row, with width 0xFFFFFFFF, ends the walk and must stay last.
const HALMODEINFO kVesaTable[] = {
    ROW(320, 200, 0, 85, 36, 14640, 8, 32, 48, 3, 3, 16, 0),
    ROW(320, 240, 0, 85, 43, 17485, 8, 32, 48, 3, 3, 16, 0),
    ROW(320, 400, 0, 85, 38, 15360, 8, 32, 48, 6, 6, 32, 0),
    ROW(400, 300, 0, 75, 47, 25000, 16, 40, 80, 3, 3, 16, 0),
    ROW(512, 384, 0, 85, 34, 22000, 16, 64, 48, 1, 3, 16, 0),
    ROW(640, 350, 0, 85, 38, 31500, 32, 64, 96, 32, 3, 60, 0x4),
    ROW(640, 400, 0, 85, 38, 31500, 32, 64, 96, 1, 3, 41, 0x8),
    ROW(640, 480, 0, 60, 31, 25175, 16, 96, 48, 10, 2, 33, 0),
    ROW(640, 480, 0, 72, 38, 31500, 24, 40, 128, 9, 3, 28, 0),
    ROW(640, 480, 0, 75, 38, 31500, 16, 64, 120, 1, 3, 16, 0),
    ROW(640, 480, 0, 85, 43, 36000, 56, 56, 80, 1, 3, 25, 0),
    ROW(720, 400, 0, 85, 38, 35500, 36, 72, 108, 1, 3, 42, 0x8),
    ROW(800, 600, 0, 56, 35, 36000, 24, 72, 128, 1, 2, 22, 0xC),
    ROW(800, 600, 0, 60, 38, 40000, 40, 128, 88, 1, 4, 23, 0xC),
    ROW(800, 600, 0, 72, 48, 50000, 56, 120, 64, 37, 6, 23, 0xC),
    ROW(800, 600, 0, 75, 47, 49500, 16, 80, 160, 1, 3, 21, 0xC),
    ROW(800, 600, 0, 85, 54, 56250, 32, 64, 152, 1, 3, 27, 0xC),
    ROW(1024, 768, 0, 43, 36, 44900, 8, 176, 56, 0, 4, 20, 0xD),
    ROW(1024, 768, 0, 60, 48, 65000, 24, 136, 160, 3, 6, 29, 0),
    ROW(1024, 768, 0, 70, 56, 75000, 24, 136, 144, 3, 6, 29, 0),
    ROW(1024, 768, 0, 75, 60, 78750, 16, 96, 176, 1, 3, 28, 0xC),
    ROW(1024, 768, 0, 85, 69, 94500, 48, 96, 208, 1, 3, 36, 0xC),
    ROW(1152, 864, 1, 75, 68, 108000, 64, 128, 256, 1, 3, 32, 0xC),
    ROW(1152, 864, 2, 75, 68, 108000, 64, 128, 256, 1, 3, 32, 0xC),
    ROW(1152, 864, 4, 75, 68, 110150, 128, 128, 256, 1, 3, 32, 0xC),
    ROW(1280, 960, 0, 60, 60, 108000, 96, 112, 312, 1, 3, 36, 0xC),
    ROW(1280, 960, 0, 85, 86, 148500, 64, 160, 224, 1, 3, 47, 0xC),
    ROW(1280, 1024, 0, 60, 64, 108000, 48, 112, 248, 1, 3, 38, 0xC),
    ROW(1280, 1024, 0, 75, 80, 135000, 16, 144, 248, 1, 3, 38, 0xC),
    ROW(1280, 1024, 0, 85, 91, 157500, 64, 160, 224, 1, 3, 44, 0xC),
    ROW(1600, 1200, 0, 60, 75, 162000, 64, 192, 304, 1, 3, 46, 0xC),
    ROW(1600, 1200, 0, 65, 81, 175500, 64, 192, 304, 1, 3, 46, 0xC),
    ROW(1600, 1200, 0, 70, 88, 189000, 64, 192, 304, 1, 3, 46, 0xC),
    ROW(1600, 1200, 0, 75, 94, 202500, 64, 192, 304, 1, 3, 46, 0xC),
    ROW(1600, 1200, 0, 85, 106, 229500, 64, 192, 304, 1, 3, 46, 0xC),
    ROW(1792, 1344, 0, 60, 84, 204750, 128, 200, 328, 1, 3, 46, 0xC),
    ROW(1792, 1344, 0, 75, 106, 261000, 96, 216, 352, 1, 3, 69, 0xC),
    ROW(1856, 1392, 0, 60, 86, 218250, 96, 224, 352, 1, 3, 43, 0xC),
    ROW(1856, 1392, 0, 75, 113, 288000, 128, 224, 352, 1, 3, 104, 0xC),
    ROW(1920, 1440, 0, 60, 90, 234000, 128, 208, 344, 1, 3, 56, 0xC),
    ROW(1920, 1440, 0, 75, 113, 297000, 144, 224, 352, 1, 3, 56, 0xC),
    ROW(0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
};
#undef ROW

}  // namespace

namespace hal {

// The pointer leads into the constant table and carries no length, so a caller must stop at the
// row whose width is 0xFFFFFFFF.
const HALMODEINFO* vesa_table() { return kVesaTable; }

// Only timing fields are copied, so the size, zoom and depth already in dst stay as the caller set
// them. The overscan fields are overwritten as well.
void copy_timings(PHALMODEINFO dst, const HALMODEINFO* src) {
    dst->ulRefreshRate = src->ulRefreshRate;
    dst->ulHorizRate = src->ulHorizRate;
    dst->ulPixClock = src->ulPixClock;
    dst->ulHFPorch = src->ulHFPorch;
    dst->ulHSync = src->ulHSync;
    dst->ulHBPorch = src->ulHBPorch;
    dst->ulHOvscan = src->ulHOvscan;
    dst->ulVFPorch = src->ulVFPorch;
    dst->ulVSync = src->ulVSync;
    dst->ulVBPorch = src->ulVBPorch;
    dst->ulVOvscan = src->ulVOvscan;
    dst->flSignalMode = src->flSignalMode;
}

}  // namespace hal

ULONG HALGetVESAParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG index) {
    enter(pBoard, "HALGetVESAParameters");
    trace_mode_in(pBoard, pMode);
    trace_ulong_in(pBoard, &index);
    ULONG matches = 0;
    bool done = false;
    for (const HALMODEINFO* row = kVesaTable; row->ulDispWidth != 0xFFFFFFFF && !done; ++row) {
        if (row->ulDispWidth != pMode->ulDispWidth || row->ulDispHeight != pMode->ulDispHeight ||
            (row->ulZoom != 0 && row->ulZoom != pMode->ulZoom)) {
            continue;
        }
        // The count goes up on each match, but its old value is compared. For 640x480 with index
        // 2, the 60 and 72 Hz rows leave matches at 2, so the 75 Hz row is copied.
        if (matches++ == index) {
            copy_timings(pMode, row);
            done = true;
        }
    }
    if (!done) {
        // Two failures are told apart: no row fits the size and zoom at all, or some do but index
        // is past the last. 640x480 with index 4 finds four rows and reports 0xA0501040. Either
        // way pMode keeps its contents.
        report(pBoard, matches == 0 ? 0xA0501070 : 0xA0501040);
    }
    return leave(pBoard, "HALGetVESAParameters");
}
