/*
 * Turns field pictures into MPEG-2 bits and makes a random clip to feed that writer. encode_fields
 * writes the sequence headers, then hands one BitWriter to picture for each field; picture writes
 * headers, slices and macroblocks, calling dc for intra blocks and vectors for motion. DC levels
 * and vectors are coded as differences, so macroblocks must be written in raster order with
 * predictors carried along a row. A refusal anywhere returns false up the chain, and encode_fields
 * then drops the partial stream. field_clip draws its vectors within the limits that the writer
 * checks.
 */
#include "mpeg/fields.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <random>

#include "mpeg/bits.h"

namespace mpeg {

namespace {

// The value is right-aligned and `length` supplies the leading zeros: {1, 3} is written 001.
struct Code {
    uint32_t bits;
    unsigned length;
};

// dct_dc_size_luminance and _chrominance for sizes 0 to 8.
constexpr Code kLumaDcSize[9] = {{4, 3}, {0, 2}, {1, 2}, {5, 3}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}};
constexpr Code kChromaDcSize[9] = {{0, 2}, {1, 2}, {2, 2}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}, {254, 8}};
// motion_code magnitudes 0 to 16, a sign bit after the nonzero ones.
constexpr Code kMotionCode[17] = {{1, 1},  {1, 2},  {1, 3},  {1, 4},  {3, 6},   {5, 7},   {4, 7},   {3, 7},  {11, 9},
                                  {10, 9}, {9, 9},  {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}};

void put(BitWriter& b, Code c) { b.put(c.bits, c.length); }

// Writes the size class of `diff`, then that many bits of value. Levels of 0..255 keep the
// difference within -255..255, so the size never passes 8, the last table entry.
void dc(BitWriter& b, const Code (&sizes)[9], int diff) {
    const unsigned size = unsigned(std::bit_width(unsigned(std::abs(diff))));
    put(b, sizes[size]);
    // Negative differences are stored offset so that their top bit is 0: 5 has size 3 and gives
    // 101, while -3 has size 2 and gives -3 + 4 - 1 = 0, written 00. A zero difference has no
    // value bits.
    if (size) b.put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

// One vector component as a difference from its predictor, f_code 1: vectors lie in -16..15.
bool component(BitWriter& b, int value, int& predictor) {
    if (value < -16 || value > 15) return false;
    int delta = value - predictor;
    // The decoder wraps its sum into the same 32-value range, so the shorter way round is sent:
    // from predictor -16 to value 15 the difference 31 becomes -1. It also keeps the table index
    // at 16 or less.
    if (delta > 15) delta -= 32;
    if (delta < -16) delta += 32;
    put(b, kMotionCode[std::abs(delta)]);
    if (delta) b.put(delta < 0, 1);
    predictor = value;
    return true;
}

void dmvector(BitWriter& b, int d) {
    if (d == 0) b.put(0, 1);
    else b.put(d > 0 ? 2 : 3, 2);
}

// Starts at zero in each slice and must change exactly as the decoder's copy does, or later
// vectors in the row decode wrongly.
struct Predictors {
    int pmv[2][2][2] = {};  // [first or second vector][forward, backward][horizontal, vertical]
};

// Writes the vectors of one direction `s` (0 forward, 1 backward). A false return can leave bits
// already written.
bool vectors(BitWriter& b, const Macroblock& mb, int s, Predictors& p) {
    auto vector = [&](int r) {
        int* pmv = p.pmv[r][s];
        return component(b, mb.mv[r][s].x, pmv[0]) && component(b, mb.mv[r][s].y, pmv[1]);
    };
    switch (mb.prediction) {
    case Prediction::Field16x8:
        for (int r = 0; r < 2; ++r) {
            b.put(unsigned(mb.field_select[r][s]), 1);
            if (!vector(r)) return false;
        }
        return true;
    case Prediction::DualPrime: {
        if (s != 0 || mb.dmv.x < -1 || mb.dmv.x > 1 || mb.dmv.y < -1 || mb.dmv.y > 1) return false;
        int* pmv = p.pmv[0][0];
        // The syntax interleaves the parts: horizontal vector, its differential, vertical vector,
        // its differential.
        if (!component(b, mb.mv[0][0].x, pmv[0])) return false;
        dmvector(b, mb.dmv.x);
        if (!component(b, mb.mv[0][0].y, pmv[1])) return false;
        dmvector(b, mb.dmv.y);
        p.pmv[1][0][0] = pmv[0], p.pmv[1][0][1] = pmv[1];
        return true;
    }
    default:
        b.put(unsigned(mb.field_select[0][s]), 1);
        if (!vector(0)) return false;
        // One vector sets both predictors, so the second vector of a following 16x8 macroblock is
        // coded against it.
        p.pmv[1][s][0] = p.pmv[0][s][0], p.pmv[1][s][1] = p.pmv[0][s][1];
        return true;
    }
}

// The macroblock types of macroblocks without residual: intra; P forward; B by directions.
Code type_of(int picture, unsigned directions) {
    if (picture == 1) return {1, 1};
    if (picture == 2) return {1, 3};
    return directions == (kForward | kBackward) ? Code{2, 2} : directions == kBackward ? Code{2, 3} : Code{2, 4};
}

bool picture(BitWriter& b, const FieldPicture& f, int cols, int rows) {
    const bool intra = f.type == 1;
    if (f.type < 1 || f.type > 3 || f.macroblocks.size() != size_t(cols * rows) || (intra && f.levels.size() != f.macroblocks.size()))
        return false;
    b.start(0x00);
    b.put(unsigned(f.temporal_reference), 10), b.put(unsigned(f.type), 3), b.put(0xFFFF, 16);
    if (f.type >= 2) b.put(0, 1), b.put(7, 3);
    if (f.type == 3) b.put(0, 1), b.put(7, 3);
    b.put(0, 1);
    b.start(0xB5);
    b.put(8, 4);
    // 1 is the range for -16..15; 15 marks a direction the picture type does not use.
    const unsigned forward = f.type >= 2 ? 1 : 15, backward = f.type == 3 ? 1 : 15;
    b.put(forward, 4), b.put(forward, 4), b.put(backward, 4), b.put(backward, 4);
    // 8-bit DC, the field's structure, field prediction and transforms, default tables and scan.
    b.put(0, 2), b.put(f.parity ? 2 : 1, 2), b.put(0, 10);
    for (int y = 0; y < rows; ++y) {
        b.start(uint8_t(0x01 + y));
        b.put(8, 5), b.put(0, 1);
        // Predictors restart with each slice, and each macroblock row is one slice.
        Predictors p;
        int dc_pred[3] = {128, 128, 128};
        for (int x = 0; x < cols; ++x) {
            const Macroblock& mb = f.macroblocks[size_t(y * cols + x)];
            b.put(1, 1);  // address increment 1
            if (intra != (mb.directions == 0) || (f.type == 2 && mb.directions != kForward)) return false;
            put(b, type_of(f.type, mb.directions));
            if (intra) {
                const std::array<uint8_t, 6>& levels = f.levels[size_t(y * cols + x)];
                for (int k = 0; k < 6; ++k) {
                    const int c = k < 4 ? 0 : k - 3;
                    dc(b, c ? kChromaDcSize : kLumaDcSize, levels[size_t(k)] - dc_pred[c]);
                    dc_pred[c] = levels[size_t(k)];
                    b.put(2, 2);  // end of block
                }
                continue;
            }
            const unsigned motion = mb.prediction == Prediction::Field16x8 ? 2 : mb.prediction == Prediction::DualPrime ? 3 : 1;
            if (motion == 3 && f.type != 2) return false;
            b.put(motion, 2);
            for (int s = 0; s < 2; ++s)
                if (mb.directions & (1u << s) && !vectors(b, mb, s, p)) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> encode_fields(int width, int height, const std::vector<FieldPicture>& pictures) {
    // Each field has half the lines, so 32 frame lines make one macroblock row of a field. Sizes
    // must also fit the header's 12 bits.
    if (width <= 0 || height <= 0 || width % 16 || height % 32 || width >= 4096 || height >= 4096) return {};
    BitWriter b;
    sequence_headers(b, unsigned(width), unsigned(height), false);
    for (const FieldPicture& f : pictures)
        if (!picture(b, f, width / 16, height / 32)) return {};
    b.start(0xB7);
    // A member of a local is not moved implicitly; without std::move the stream would be copied.
    return std::move(b.out);
}

// `cols` must be at least 2: a single column would ask for a horizontal range of 0..-1.
std::vector<FieldPicture> field_clip(int cols, unsigned seed) {
    constexpr int kRows = 2, kFieldHeight = 16 * kRows;
    std::mt19937 rng(seed);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A vector for `lines` rows from field row `top` of macroblock column x, inside the field.
    auto vector = [&](int x, int top, int lines) {
        // With two columns, column 0 draws x from 0..15 and column 1 from -16..-1. Braces fix the
        // order of the draws, x before y.
        return Vector{range(std::max(-16, -2 * x * 16), std::min(15, 2 * (cols * 16 - 16 - x * 16) - 1)),
                      range(std::max(-16, -2 * top), std::min(15, 2 * (kFieldHeight - lines - top) - 1))};
    };
    auto inside = [&](Vector v, int x, int y) {
        return v.x >= -2 * x * 16 && v.x < 2 * (cols * 16 - 16 - x * 16) && v.y >= -2 * y * 16 && v.y < 2 * (kFieldHeight - 16 - y * 16);
    };
    std::vector<FieldPicture> out;
    // Decode order: the P frame (display place 2) precedes the B frame (place 1) that refers to
    // it.
    const struct {
        int type, temporal_reference;
    } frames[3] = {{1, 0}, {2, 2}, {3, 1}};
    for (const auto& frame : frames)
        for (int parity = 0; parity < 2; ++parity) {
            FieldPicture f;
            f.type = frame.type, f.temporal_reference = frame.temporal_reference, f.parity = parity;
            for (int a = 0; a < cols * kRows; ++a) {
                Macroblock mb;
                mb.x = a % cols, mb.y = a / cols;
                if (frame.type == 1) {
                    std::array<uint8_t, 6> levels;
                    for (uint8_t& l : levels) l = uint8_t(range(16, 235));
                    f.levels.push_back(levels);
                    f.macroblocks.push_back(mb);
                    continue;
                }
                mb.directions = frame.type == 2 ? kForward : a % 3 == 0 ? kForward | kBackward : a % 3 == 1 ? kBackward : kForward;
                // In a P picture macroblocks 0 to 3 get field, 16x8, field, dual prime; in a B
                // picture the odd ones are all 16x8, as dual prime is refused there.
                mb.prediction = a % 2 == 0 ? Prediction::Field : frame.type == 3 || a % 4 == 1 ? Prediction::Field16x8 : Prediction::DualPrime;
                if (mb.prediction == Prediction::DualPrime) {
                    // The opposite-parity vector the decoder derives must stay inside the field too.
                    Vector v, opposite;
                    // Redraws until both vectors fit. In a top field's first row, v.y = 0 with
                    // dmv.y = 0 derives -1, above the field, and is rejected.
                    do {
                        v = vector(mb.x, mb.y * 16, 16);
                        mb.dmv = {range(-1, 1), range(-1, 1)};
                        // Halves the vector, rounding halves away from zero (3 gives 2, -3 gives
                        // -2), then adds the differential and the one-line offset between
                        // parities: -1 for a top field, +1 for a bottom one.
                        opposite = {((v.x + (v.x > 0)) >> 1) + mb.dmv.x, ((v.y + (v.y > 0)) >> 1) + mb.dmv.y + (parity ? 1 : -1)};
                    } while (!inside(opposite, mb.x, mb.y));
                    mb.mv[0][0] = v;
                } else {
                    const bool halves = mb.prediction == Prediction::Field16x8;
                    for (int r = 0; r < (halves ? 2 : 1); ++r)
                        for (int s = 0; s < 2; ++s) {
                            // The second 16x8 vector covers the lower 8 lines, hence its own start
                            // row. Both directions are drawn, but the writer skips those not in
                            // `directions`.
                            mb.mv[r][s] = halves ? vector(mb.x, mb.y * 16 + 8 * r, 8) : vector(mb.x, mb.y * 16, 16);
                            mb.field_select[r][s] = range(0, 1);
                        }
                }
                f.macroblocks.push_back(mb);
            }
            out.push_back(std::move(f));
        }
    return out;
}

}  // namespace mpeg
