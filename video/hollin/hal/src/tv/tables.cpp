// The layer's lookup tables and the routines that search them.
#include <cstring>

#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::jix;

namespace {

// Marks the last row of a table. find compares it with the first byte of a row, so no real key in
// that position may be 0xFF.
constexpr UCHAR kEnd = 0xFF;

// ---- TV output timings and TV video-mode timings: refresh .. lShortTall of a HALMODEINFO.
struct TimingRow {
    // std must stay the first member, because find looks for the end marker there. Standard 0 rows
    // run at 50 Hz, standard 1 rows at 60 Hz.
    UCHAR std, var;
    ULONG width, height;
    LONG f[16];  // ulRefreshRate .. lShortTall
};

// Fields ulRefreshRate .. lShortTall of a mode from a row (the first `count` of them).
constexpr void set_fields(HALMODEINFO& m, const LONG* f, int count) {
    ULONG* const u[] = {&m.ulRefreshRate, &m.ulHorizRate, &m.ulPixClock, &m.ulHFPorch, &m.ulHSync, &m.ulHBPorch,
                        &m.ulHOvscan,     &m.ulVFPorch,   &m.ulVSync,    &m.ulVBPorch, &m.ulVOvscan, &m.flSignalMode};
    LONG* const l[] = {&m.lLeftRight, &m.lUpDown, &m.lNarrowWide, &m.lShortTall};
    for (int k = 0; k < count; ++k) {
        if (k < 12) {
            *u[k] = static_cast<ULONG>(f[k]);
        } else {
            *l[k - 12] = f[k];
        }
    }
}

constexpr TimingRow timing(UCHAR std, UCHAR var, ULONG w, ULONG h, LONG rr, LONG hr, LONG pc, LONG hfp, LONG hs,
                           LONG hbp, LONG vfp, LONG vs, LONG vbp, LONG sig, LONG lr, LONG ud, LONG nw, LONG st) {
    // Slots 6 and 10, the two overscan fields, are filled with 0 here, so the rows below don't
    // list them. A position value of -1 means no adjustment.
    return {std, var, w, h, {rr, hr, pc, hfp, hs, hbp, 0, vfp, vs, vbp, 0, sig, lr, ud, nw, st}};
}

// The clock is in kHz and has to agree with the porches. For standard 1, variant 2, 640 x 480: 640
// + 40 + 64 + 113 = 857 pixels, 480 + 14 + 4 + 27 = 525 lines, and 857 * 525 * 60 Hz gives 26996
// kHz. The records in kModeTiming are derived from these rows, so an edit here changes them too.
constexpr TimingRow kOutputTimings[] = {
    // Variant 1 is variant 2 without position adjustment.
    timing(0, 1, 640, 400, 50, 31, 26781, 48, 64, 105, 86, 4, 135, 0, -1, -1, -1, -1),
    timing(0, 1, 640, 480, 50, 31, 26750, 48, 64, 104, 54, 4, 87, 0, -1, -1, -1, -1),
    timing(0, 1, 800, 600, 50, 31, 43719, 72, 88, 161, 68, 4, 108, 0, -1, -1, -1, -1),
    timing(0, 1, 1024, 768, 50, 31, 65587, 56, 104, 160, 80, 4, 124, 0, -1, -1, -1, -1),
    timing(1, 1, 640, 400, 60, 31, 26996, 40, 64, 113, 46, 4, 75, 16, -1, -1, -1, -1),
    timing(1, 1, 640, 480, 60, 31, 26996, 40, 64, 113, 14, 4, 27, 16, -1, -1, -1, -1),
    timing(1, 1, 800, 600, 60, 31, 43970, 16, 80, 97, 52, 4, 82, 16, -1, -1, -1, -1),
    timing(1, 1, 1024, 768, 60, 31, 67253, 32, 96, 128, 39, 4, 64, 16, -1, -1, -1, -1),
    timing(0, 2, 640, 400, 50, 31, 26781, 48, 64, 105, 86, 4, 135, 0, 44, 85, 59, 0),
    timing(0, 2, 640, 480, 50, 31, 26750, 48, 64, 104, 54, 4, 87, 0, 44, 53, 59, 0),
    timing(0, 2, 800, 600, 50, 31, 43719, 72, 88, 161, 68, 4, 108, 0, 44, 60, 35, 0),
    timing(0, 2, 1024, 768, 50, 31, 65587, 56, 104, 160, 80, 4, 124, 0, 68, 77, 13, 0),
    timing(1, 2, 640, 400, 60, 31, 26996, 40, 64, 113, 46, 4, 75, 16, 54, 45, 63, 0),
    timing(1, 2, 640, 480, 60, 31, 26996, 40, 64, 113, 14, 4, 27, 16, 44, 4, 63, 0),
    timing(1, 2, 800, 600, 60, 31, 43970, 16, 80, 97, 52, 4, 82, 16, 60, 40, 35, 0),
    timing(1, 2, 1024, 768, 60, 31, 67253, 32, 96, 128, 39, 4, 64, 16, 54, 20, 16, 0),
#define V34(var)                                                                        \
    timing(0, var, 640, 400, 50, 31, 26781, 48, 64, 105, 86, 4, 135, 0, 44, 85, 59, 0),     \
    timing(0, var, 640, 480, 50, 31, 26750, 48, 64, 104, 54, 4, 87, 0, 44, 53, 59, 0),      \
    timing(0, var, 720, 576, 50, 31, 27706, 16, 64, 88, 16, 4, 28, 0, -1, -1, -1, -1),               \
    timing(0, var, 800, 600, 50, 31, 43663, 72, 88, 161, 68, 4, 108, 0, 58, 67, 35, 0),     \
    timing(0, var, 1024, 768, 50, 31, 72679, 120, 112, 241, 78, 4, 122, 0, 68, 77, 13, 0),  \
    timing(1, var, 640, 400, 60, 31, 26996, 40, 64, 113, 46, 4, 75, 16, 54, 45, 63, 0),     \
    timing(1, var, 640, 480, 60, 31, 35688, 96, 80, 177, 44, 4, 72, 16, 54, 35, 59, 0),     \
    timing(1, var, 720, 480, 60, 31, 27385, 24, 64, 80, 14, 4, 26, 16, -1, -1, -1, -1),              \
    timing(1, var, 800, 600, 60, 31, 44625, 16, 80, 97, 56, 4, 90, 16, 66, 48, 35, 0),      \
    timing(1, var, 1024, 768, 60, 31, 76264, 32, 104, 145, 79, 4, 124, 16, 74, 78, 14, 0)
    V34(3), V34(4),
    {kEnd, 0, 0, 0, {}},
};

// The signal mode carries the standard in bits 4 and up: 17 >> 4 is 1 and 1 >> 4 is 0.
// HSLJIXGetTVVideoTiming extracts its key that way.
constexpr TimingRow video(UCHAR std, UCHAR var, ULONG w, ULONG h, LONG hfp, LONG vfp) {
    return timing(std, var, w, h, std ? 60 : 50, 15, 27000, hfp, 0, 0, vfp, 0, 0, std ? 17 : 1, -1, -1, -1, -1);
}
// There are rows for variants 3, 4 and 5 alone; a video mode on another variant ends in the
// lookup's error.
constexpr TimingRow kVideoTimings[] = {
#define VID34(var)                                                                                          \
    video(0, var, 704, 576, 152, 24), video(0, var, 712, 576, 152, 24), video(0, var, 720, 576, 152, 24),          \
    video(1, var, 704, 486, 146, 22), video(1, var, 712, 486, 146, 22), video(1, var, 720, 486, 146, 22),          \
    video(1, var, 720, 484, 146, 22), video(1, var, 720, 480, 146, 22)
    VID34(3), VID34(4),
    video(0, 5, 720, 576, 144, 24), video(0, 5, 720, 578, 144, 23), video(1, 5, 720, 480, 136, 22),
    video(1, 5, 720, 484, 136, 20),
    {kEnd, 0, 0, 0, {}},
};

// ---- standard sets
struct SetARow {
    // The key is standard and variant; v is copied out whole, so its slot order is what callers of
    // HSLJIXGetStandardSetA receive.
    UCHAR std, var;
    ULONG v[kSetA];
};
// The parameters are the slots that differ between variants 1 to 4: v5 is slot 5, v9 is slot 9 and
// x is the last. Variant 5 differs in more slots and is written out in full.
#define A0(var, v5, v9, x) {0, var, {705268427, 0, 38, 126, 156, v5, 26, 1408, 625, v9, 33, 16, 255, 255, 829, 138, 138, 0, x}}
#define A1(var, v5, v9) {1, var, {569408543, 0, 36, 126, 126, v5, 16, 1428, 525, v9, 0, 15, 240, 282, 820, 137, 137, 0, 2}}
constexpr SetARow kSetATable[] = {
    A0(1, 64, 48, 89), A0(2, 64, 48, 89), A0(3, 64, 48, 73), A0(4, 60, 46, 73),
    {0, 5, {705268427, 0, 24, 126, 138, 58, 26, 1440, 625, 56, 40, 0, 224, 224, 881, 187, 187, 0, 73}},
    A1(1, 64, 64), A1(2, 64, 64), A1(3, 64, 64), A1(4, 67, 61),
    {1, 5, {569408543, 0, 32, 126, 118, 68, 17, 1440, 525, 73, 0, 0, 200, 249, 869, 174, 174, 0, 2}},
    {kEnd, 0, {}},
};

struct SetBRow {
    // third is part of the search key, but it is 0 in all rows here, so a request with another
    // value finds nothing.
    UCHAR std, var, third;
    ULONG v[kSetB];
};
// Only slot 0 and the last four slots vary with the variant; the macro holds the rest of the
// standard 0 row.
#define B0(var, first, a, b, c, d) \
    {0, var, 0, {first, 0, 26, 34, 42, 34, 5, 2, 0, 28, 61, 20, 1022, 340, 254, 126, 96, 0, 8, 0, 4, 7, 341, a, b, c, d}}
#define B1(var, a, b, c, d) \
    {1, var, 0, {20, 0, 23, 21, 33, 21, 5, 5, 2, 27, 27, 36, 2040, 0, 15, 15, 96, 1, 10, 0, 5, 4, 1023, a, b, c, d}}
constexpr SetBRow kSetBTable[] = {
    B0(1, 20, 16, 255, 163, 200), B0(2, 20, 16, 255, 163, 200), B0(3, 20, 16, 255, 163, 200),
    B0(4, 20, 29, 255, 163, 200), B0(5, 22, 0, 280, 185, 221),
    B1(1, 15, 240, 163, 200),     B1(2, 15, 240, 163, 200),     B1(3, 15, 240, 163, 200),
    B1(4, 28, 240, 163, 200),     B1(5, 0, 267, 189, 218),
    {kEnd, 0, 0, {}},
};

// ---- proc-amp, levels, gamma
struct ProcAmpRow {
    // kind selects one record of a standard and variant. Kind 4 has no row, because
    // HSLJIXGetTVProcAmp answers it from the board's stored record.
    UCHAR std, var, kind;
    HALTVPROCAMP pa;
};
struct LevelRow {
    // HSLJIXRefreshLevels keeps its results between l[0] and l[1], uses l[2] and l[3] in the
    // scaling, and adds l[4] at the end.
    UCHAR std, var;
    ULONG l[5];
};
constexpr LevelRow kLevels[] = {
    {0, 1, {255, 799, 64, 64, 0}}, {0, 2, {255, 799, 64, 64, 0}}, {0, 3, {255, 799, 64, 64, 0}},
    {1, 1, {240, 802, 64, 64, 0}}, {1, 2, {240, 802, 64, 64, 0}}, {1, 3, {240, 802, 64, 64, 0}},
    {0, 4, {255, 786, 64, 64, 0}}, {1, 4, {242, 786, 64, 64, 0}}, {0, 5, {224, 881, 64, 64, 57}},
    {1, 5, {200, 869, 64, 64, 67}}, {kEnd, 0, {}},
};

// The proc-amp rows: kinds 0, 1, 2, 3, 5 and 6 for each standard and variant.
struct ProcAmpTable {
    // 2 standards * 5 variants * 6 kinds, plus the end marker.
    ProcAmpRow rows[61];
};
constexpr HALTVPROCAMP pa(ULONG opt, ULONG defl, ULONG sat, ULONG bri, ULONG con, ULONG hue, ULONG gam) {
    return {opt, defl, sat, bri, con, hue, gam, 0};
}
constexpr ProcAmpTable make_procamp() {
    ProcAmpTable t{};
    int n = 0;
    for (UCHAR std = 0; std < 2; ++std) {
        for (UCHAR var = 1; var <= 5; ++var) {
            bool integrated = var == 5;
            // Multiplying by g zeroes the deflicker and gamma values of variant 5 in all its rows.
            ULONG g = integrated ? 0 : 1;  // deflicker and gamma are not offered by the integrated encoder
            // The triples are saturation, brightness and contrast; def goes into kind 1 and second
            // into kind 5.
            struct { ULONG s, b, c; } def{}, second{};
            if (integrated) {
                def = std ? decltype(def){130, 90, 100} : decltype(def){150, 80, 120};
                second = std ? decltype(def){174, 170, 234} : decltype(def){187, 158, 255};
            } else if (var == 4) {
                def = std ? decltype(def){95, 100, 100} : decltype(def){114, 87, 121};
                second = std ? decltype(def){142, 181, 234} : decltype(def){149, 168, 255};
            } else {
                def = std ? decltype(def){90, 100, 100} : decltype(def){103, 87, 121};
                second = std ? decltype(def){137, 180, 234} : decltype(def){138, 167, 255};
            }
            // The bits sit where flTVOption has them. Bit 1, the alternative subcarrier, is
            // present for standard 1 alone, which matches HSLJIXSetSubcarrierOption; variant 5
            // lacks bit 0. So 7 means all three options and 4 means colour off alone.
            ULONG caps = integrated ? (std ? 6u : 4u) : (std ? 7u : 5u);
            t.rows[n++] = {std, var, 0, pa(0, 0, 0, 0, 0, 0, 4 * g)};
            t.rows[n++] = {std, var, 1, pa(0, 2 * g, def.s, def.b, def.c, 0, 10 * g)};
            // HSLJIXRefreshLevels divides by the brightness and contrast of this kind, so they
            // must not be 0.
            t.rows[n++] = {std, var, 2, pa(0, 2 * g, 255, 255, 255, 255, 40 * g)};
            // The gamma value is 2 because kGamma has even keys only.
            t.rows[n++] = {std, var, 3, pa(0, g, 1, 1, 1, 1, 2 * g)};
            t.rows[n++] = {std, var, 5, pa(0, 2 * g, second.s, second.b, second.c, 0, 10 * g)};
            t.rows[n++] = {std, var, 6, pa(caps, g, 1, 1, 1, 1, g)};
        }
    }
    t.rows[n] = {kEnd, 0, 0, {}};
    return t;
}
// Evaluated at compile time, so a row written past the end of the array stops the build instead of
// corrupting memory.
constexpr ProcAmpTable kProcAmp = make_procamp();

// Gamma rows for the even keys 0..38: a power curve per key, in the encoder's 14 fields.
struct GammaRow {
    UCHAR gamma;
    ULONG g[14];
};
struct GammaTable {
    GammaRow rows[21];
};
constexpr GammaTable make_gamma() {
    GammaTable t{};
    for (int i = 0; i < 20; ++i) {
        GammaRow& r = t.rows[i];
        r.gamma = static_cast<UCHAR>(2 * i);
        for (int k = 0; k < 14; ++k) {
            int knee = 10 - i;  // key 10 is the straight line
            int v = 16 * k + knee * k * (13 - k) / 13;
            // With knee running from 10 down to -9 the results stay within 0 to 208; the clamp
            // matters only if the formula changes.
            r.g[k] = static_cast<ULONG>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        // Entry 1 is not a curve point: it is replaced by the low three bits of the row index,
        // which HSLJIXSetGamma spreads over registers 0x87 to 0x89. Key 14 gives 7, key 16 gives
        // 0.
        r.g[1] = static_cast<ULONG>(i & 7);
    }
    t.rows[20].gamma = kEnd;
    return t;
}
constexpr GammaTable kGamma = make_gamma();

// ---- encoder timing records built from the output timings (mode timing and colour bar) and the
// size steps (variant 3).
struct RecordRow {
    UCHAR std, var;
    ULONG width, height;
    // The slot numbers are shared with HSLJIXBuildTiming, HSLJIXComputePosition and
    // HSLJIXWriteTiming; moving a slot means changing all of them.
    ULONG r[kRecord];
};
// Turns one timing row into a full encoder record. For standard 1, variant 1, 640 x 480, ht is 857
// and vt is 525, which gives r[4] = 480 * 32768 / 526 = 29902, r[8] = 854, r[9] = 32, r[12] = 524
// and r[16] = 648.
constexpr RecordRow record_from(const TimingRow& t) {
    RecordRow row{t.std, t.var, t.width, t.height, {}};
    ULONG w = t.width, h = t.height;
    ULONG hfp = static_cast<ULONG>(t.f[3]), hs = static_cast<ULONG>(t.f[4]), hbp = static_cast<ULONG>(t.f[5]);
    ULONG vfp = static_cast<ULONG>(t.f[7]), vs = static_cast<ULONG>(t.f[8]), vbp = static_cast<ULONG>(t.f[9]);
    ULONG ht = w + hfp + hs + hbp, vt = h + vfp + vs + vbp;
    // r[3] serves as scratch space for the PLL range. The range has to be folded into r[2] before
    // r[3] receives the horizontal scale below.
    search_pll(static_cast<ULONG>(t.f[2]), &row.r[0], &row.r[1], &row.r[2], &row.r[3]);
    row.r[2] = ((row.r[3] | 0x10) << 3) | row.r[2];
    ULONG* r = row.r;
    r[3] = 118;                 // horizontal scale
    // A fraction in units of 1/32768. Since vt + 1 exceeds h it stays below 32768, the bound
    // HSLJIXValidatePosition checks.
    r[4] = h * 32768 / (vt + 1);  // vertical scale
    r[5] = hs + 1;
    r[6] = 4;
    r[7] = w + 12;
    // Rounds ht + 1 down to a multiple of 8, then subtracts 2: 858 becomes 856, then 854.
    // HSLJIXBuildTiming adds the 2 back when it derives a clock from the size-step equivalent.
    r[8] = ((ht + 1) & ~7u) - 2;
    r[9] = vs + vbp + 1;
    r[10] = vs + vbp;
    r[11] = 11;
    r[12] = vt - 1;
    r[13] = 0;
    r[14] = 0;
    r[15] = r[8];
    // The 32 is the bias for depths other than 15, 16, 24 and 32 bits; HSLJIXWriteTiming adds the
    // difference for those.
    r[16] = w + hfp - 32;
    r[17] = 0;
    r[18] = 46;
    r[19] = 0;
    return row;
}

// Leaves out the end marker, which must not be turned into a record.
constexpr size_t kOutputRows = sizeof kOutputTimings / sizeof kOutputTimings[0] - 1;
struct RecordTable {
    RecordRow rows[kOutputRows + 1];
};
constexpr RecordTable make_mode_timing() {
    RecordTable t{};
    for (size_t i = 0; i < kOutputRows; ++i) {
        t.rows[i] = record_from(kOutputTimings[i]);
    }
    t.rows[kOutputRows].std = kEnd;
    return t;
}
constexpr RecordTable kModeTiming = make_mode_timing();

struct ColorBarTable {
    // One 640 x 480 row for each of 2 standards and variants 1 to 4, plus the end marker. A
    // further matching row in kOutputTimings needs a larger array.
    RecordRow rows[9];
};
constexpr ColorBarTable make_color_bar() {
    ColorBarTable t{};
    int n = 0;
    for (size_t i = 0; i < kOutputRows; ++i) {
        const TimingRow& row = kOutputTimings[i];
        if (row.width == 640 && row.height == 480 && row.var <= 4) {
            t.rows[n++] = record_from(row);
        }
    }
    t.rows[n].std = kEnd;
    return t;
}
constexpr ColorBarTable kColorBar = make_color_bar();

struct SizeStepRow {
    UCHAR var;
    // HSLJIXBuildTiming reads these through size_step as step[0] to step[3], so the four must stay
    // adjacent and in this order. They end up in record slots 4, 8 (and 15), 14 and 13.
    ULONG p, q, r, s;
    HALMODEINFO mode;
};
struct SizeStepTable {
    // 2 sizes * 2 standards * 6 steps, plus the end marker.
    SizeStepRow rows[25];
};
// Variant 3, 640 x 480 and 800 x 600, steps 0 to 5 per standard: each step shortens the picture by
// two lines of back porch and lowers the vertical scale.
constexpr SizeStepTable make_size_steps() {
    SizeStepTable t{};
    int n = 0;
    for (size_t i = 0; i < kOutputRows; ++i) {
        const TimingRow& row = kOutputTimings[i];
        if (row.var != 3 || !((row.width == 640 && row.height == 480) || (row.width == 800 && row.height == 600))) {
            continue;
        }
        for (LONG step = 0; step <= 5; ++step) {
            SizeStepRow& s = t.rows[n++];
            s.var = 3;
            HALMODEINFO& m = s.mode;
            m.ulDispWidth = m.ulDeskWidth = row.width;
            m.ulDispHeight = m.ulDeskHeight = row.height;
            set_fields(m, row.f, 16);
            // Lines move from the back porch to the front porch, so the total stays the same. For
            // standard 1, 640 x 480, step 5 turns 44 and 72 into 54 and 62, and the total remains
            // 600 lines. The smallest back porch used is 72, so the subtraction can't wrap.
            m.ulVBPorch -= static_cast<ULONG>(2 * step);
            m.ulVFPorch += static_cast<ULONG>(2 * step);
            // Replaces the value set_fields has just copied; the step number is the key that both
            // size-step searches compare.
            m.lShortTall = step;
            ULONG ht = row.width + m.ulHFPorch + m.ulHSync + m.ulHBPorch;
            // Runs from 24000 at step 0 to 20000 at step 5.
            s.p = 24000 - static_cast<ULONG>(step) * 800;
            // The same rounding as r[8] in record_from: a total of 993 gives 990.
            s.q = ((ht + 1) & ~7u) - 2;
            s.r = 0x100 + static_cast<ULONG>(step);
            s.s = static_cast<ULONG>(step);
        }
    }
    t.rows[n].var = kEnd;
    return t;
}
constexpr SizeStepTable kSizeSteps = make_size_steps();

// Video timing of the second CRTC for the video modes (variant 4).
struct VideoTimingRow {
    UCHAR kind, var;
    ULONG width, height;
    ULONG t[8];
};
struct VideoTimingTable {
    // Eight variant 4 rows of kVideoTimings plus the end marker.
    VideoTimingRow rows[9];
};
constexpr VideoTimingTable make_video_timing() {
    VideoTimingTable t{};
    int n = 0;
    for (const TimingRow& row : kVideoTimings) {
        if (row.std == kEnd) break;
        if (row.var != 4) continue;
        ULONG lines = row.std ? 525 : 625;
        ULONG hfp = static_cast<ULONG>(row.f[3]);
        // For standard 1, 720 x 480, the first four values are 858, 720 + 146 = 866, 525 and 480.
        // The next three repeat slots 7, 2 and 4 of the variant 4 row in kSetATable, so a change
        // there concerns this row as well.
        t.rows[n++] = {static_cast<UCHAR>(row.std), 4, row.width, row.height,
                       {858 + (row.std ? 0u : 6u), row.width + hfp, lines, row.height, row.std ? 1428u : 1408u,
                        row.std ? 36u : 38u, row.std ? 126u : 156u, 0x15}};
    }
    t.rows[n].kind = kEnd;
    return t;
}
constexpr VideoTimingTable kVideoTiming = make_video_timing();

// Yields 0 when the chip is not recognised. No table row has variant 0, so the lookup that follows
// then reports its own error code.
UCHAR variant(PHALBOARD b) {
    UCHAR v = 0;
    call(b, kGetVariant, &v);
    return v;
}

template <typename Row, typename Match>
const Row* find(const Row* rows, Match match) {
    // A linear search in which the first match wins. It reads the first byte of the row as the
    // marker, so a row type must begin with a UCHAR, and a table without an end marker would be
    // read past its end.
    for (; *reinterpret_cast<const UCHAR*>(rows) != kEnd; ++rows) {
        if (match(*rows)) {
            return rows;
        }
    }
    return nullptr;
}

// The first matching row, or nullptr with the table's code reported.
template <typename Row, typename Match>
const Row* lookup(PHALBOARD b, const Row* rows, ULONG code, Match match) {
    // The code tells which table failed. The callers copy to their output only when a row is
    // returned, so on failure the output keeps its previous contents.
    const Row* row = find(rows, match);
    if (!row) {
        report(b, code);
    }
    return row;
}

}  // namespace

// Maps device, encoder revision and chip revision to the variant that keys most tables.
ULONG HSLJIXGetVariant(PHALBOARD b, PUCHAR out) {
    HAL_GUARD(b);
    ULONG d = device_id(b);
    UCHAR rev = encoder_rev(b);
    UCHAR v = 0;
    if (d == 0x7B55 || d == 0x7B5B || d == 0x7B3D || d == 0x7B3E) {
        v = rev == 17 ? 1 : rev == 19 ? 2 : rev == 20 ? 3 : 0;
    } else if (d == 0x7B47 || d == 0x7B63) {
        // Encoder revision 20 gives variant 3 or 4, split at chip revision 2. With another encoder
        // revision, chip revision 0x80 and up gives variant 5 and lower ones give 0.
        v = rev == 20 ? (b->ulChipRev < 2 ? 3 : 4) : (b->ulChipRev < 0x80 ? 0 : 5);
    }
    *out = v;
    return b->ulStatus;
}

ULONG HSLJIXGetTVOutputParameters(PHALBOARD b, PHALMODEINFO m, ULONG std) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    // Bit 23 of the mode type selects the video table, whose rows carry no picture position.
    bool video = m->flModeType & (1u << 23);
    if (const TimingRow* row = lookup(b, video ? kVideoTimings : kOutputTimings, 0xB0501070, [&](const TimingRow& r) {
            return r.std == std && r.var == var && r.width == m->ulDispWidth && r.height == m->ulDispHeight;
        })) {
        // A video mode takes 12 fields and keeps the caller's position fields; an output mode has
        // them overwritten by the table.
        set_fields(*m, row->f, video ? 12 : 16);
    }
    return b->ulStatus;
}

// The caller passes the wanted step, 0 to 5, in lShortTall; a mode with another value, such as -1,
// finds no row.
ULONG HSLJIXGetTVSizeStep(PHALBOARD b, PHALMODEINFO m, ULONG std) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    const SizeStepRow* row = lookup(b, kSizeSteps.rows, 0xB050A070, [&](const SizeStepRow& r) {
        // The row has no field for the standard, so it is taken from bit 4 of the signal mode,
        // which is 16 for standard 1 and 0 for standard 0.
        return r.var == var && ((r.mode.flSignalMode >> 4) & 1) == std && r.mode.ulDispWidth == m->ulDispWidth &&
               r.mode.ulDispHeight == m->ulDispHeight && r.mode.lShortTall == m->lShortTall;
    });
    if (!row) {
        return b->ulStatus;
    }
    const HALMODEINFO& s = row->mode;
    const LONG f[12] = {LONG(s.ulRefreshRate), LONG(s.ulHorizRate), LONG(s.ulPixClock), LONG(s.ulHFPorch),
                        LONG(s.ulHSync),       LONG(s.ulHBPorch),   LONG(s.ulHOvscan),  LONG(s.ulVFPorch),
                        LONG(s.ulVSync),       LONG(s.ulVBPorch),   LONG(s.ulVOvscan),  LONG(s.flSignalMode)};
    set_fields(*m, f, 12);
    // Of the position fields only this one is copied; lLeftRight and lNarrowWide stay as the
    // caller set them.
    m->lUpDown = s.lUpDown;
    return b->ulStatus;
}

const ULONG* hal::jix::size_step(PHALBOARD b, const HALMODEINFO* m) {
    UCHAR var = variant(b);
    // Uses find and not lookup because having no size step is a normal result: HSLJIXBuildTiming
    // then turns to the mode table. The pointer returned leads into a static table and needs no
    // release.
    const SizeStepRow* row = find(kSizeSteps.rows, [&](const SizeStepRow& r) {
        return r.var == var && r.mode.flSignalMode == m->flSignalMode && r.mode.ulDispWidth == m->ulDispWidth &&
               r.mode.ulDispHeight == m->ulDispHeight && r.mode.lShortTall == m->lShortTall;
    });
    return row ? &row->p : nullptr;
}

ULONG HSLJIXGetTVVideoTiming(PHALBOARD b, PHALMODEINFO m, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    ULONG kind = (m->flSignalMode >> 4) & 15;
    if (const VideoTimingRow* row = lookup(b, kVideoTiming.rows, 0xB050B070, [&](const VideoTimingRow& r) {
            return r.kind == kind && r.var == var && r.width == m->ulDispWidth && r.height == m->ulDispHeight;
        })) {
        // out must have room for eight values.
        memcpy(out, row->t, sizeof row->t);
    }
    return b->ulStatus;
}

ULONG HSLJIXGetStandardSetA(PHALBOARD b, ULONG std, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    if (const SetARow* row = lookup(b, kSetATable, 0xB0502071, [&](const SetARow& r) { return r.std == std && r.var == var; })) {
        // out must have room for kSetA values.
        memcpy(out, row->v, sizeof row->v);
    }
    return b->ulStatus;
}

ULONG HSLJIXGetStandardSetB(PHALBOARD b, ULONG std, ULONG third, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    if (const SetBRow* row = lookup(b, kSetBTable, 0xB0503071, [&](const SetBRow& r) { return r.std == std && r.var == var && r.third == third; })) {
        memcpy(out, row->v, sizeof row->v);
    }
    return b->ulStatus;
}

ULONG HSLJIXGetModeTiming(PHALBOARD b, ULONG std, ULONG width, ULONG height, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    if (const RecordRow* row = lookup(b, kModeTiming.rows, 0xB0504071, [&](const RecordRow& r) {
        return r.std == std && r.var == var && r.width == width && r.height == height;
    })) {
        // out must have room for kRecord values, the full record.
        memcpy(out, row->r, sizeof row->r);
    }
    return b->ulStatus;
}

// Variant 5 has no colour bar row, so the call reports 0xB0505071 there.
ULONG HSLJIXGetColorBarTiming(PHALBOARD b, ULONG std, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    if (const RecordRow* row = lookup(b, kColorBar.rows, 0xB0505071, [&](const RecordRow& r) { return r.std == std && r.var == var; })) {
        memcpy(out, row->r, sizeof row->r);
    }
    return b->ulStatus;
}

ULONG HSLJIXGetTVProcAmp(PHALBOARD b, PHALTVPROCAMP out, ULONG std, ULONG kind) {
    HAL_GUARD(b);
    // Kind 4 returns the settings now in force, as HSLJIXSetTVProcAmp last stored them, and
    // ignores std.
    if (kind == 4) {
        *out = b->TVProcAmp;
        return b->ulStatus;
    }
    UCHAR var = variant(b);
    if (const ProcAmpRow* row = lookup(b, kProcAmp.rows, 0xB0506071, [&](const ProcAmpRow& r) {
            return r.std == std && r.var == var && r.kind == kind;
        })) {
        *out = row->pa;
    }
    return b->ulStatus;
}

ULONG HSLJIXGetLevels(PHALBOARD b, ULONG std, PULONG out) {
    HAL_GUARD(b);
    UCHAR var = variant(b);
    if (const LevelRow* row = lookup(b, kLevels, 0xB0507071, [&](const LevelRow& r) { return r.std == std && r.var == var; })) {
        memcpy(out, row->l, sizeof row->l);
    }
    return b->ulStatus;
}

ULONG HSLJIXGetGammaEntry(PHALBOARD b, ULONG gamma, PULONG out) {
    HAL_GUARD(b);
    // The key does not depend on the variant. Odd keys and keys above 38 have no row and report
    // the error.
    if (const GammaRow* row = lookup(b, kGamma.rows, 0xB0508071, [&](const GammaRow& r) { return r.gamma == gamma; })) {
        memcpy(out, row->g, sizeof row->g);
    }
    return b->ulStatus;
}
