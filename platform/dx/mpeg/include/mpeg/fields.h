// An MPEG-2 elementary stream of field pictures, which libavcodec's encoder never makes (it codes
// every picture as a frame): each frame two field pictures, top first, of macroblocks without
// residual. Intra macroblocks are one level a block; predicted ones move by field, 16x8 or
// dual-prime vectors. Decoders are judged on it by libavcodec's decode of the stream.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mpeg/motion.h"

namespace mpeg {

struct FieldPicture {
    int type = 1;                // 1 I, 2 P, 3 B
    int temporal_reference = 0;  // place of its frame in display order
    int parity = 0;              // 0 top, 1 bottom; the top field comes first
    // Raster order. Predicted ones: Field, Field16x8 or DualPrime (P only), vectors of half samples
    // within -16..15 (vertical in field lines); intra ones (no directions) take `levels`.
    std::vector<Macroblock> macroblocks;
    std::vector<std::array<uint8_t, 6>> levels;  // per macroblock: its four luma blocks, Cb, Cr
};

// Sequence header, extension and the pictures, in decode order, then the sequence end code.
// Empty when a picture does not fit the syntax (a vector out of range, a count that is not the
// frame's macroblocks).
std::vector<uint8_t> encode_fields(int width, int height, const std::vector<FieldPicture>& pictures);

// Three frames of cols x 2 field rows of macroblocks, in decode order: an intra pair, a P pair whose
// even macroblocks predict from a field of their choice and odd ones by 16x8 and dual prime in
// turn, a B pair of forward, backward and averaged field and 16x8 predictions; the B frame is shown
// between the other two. Every vector stays inside its field.
std::vector<FieldPicture> field_clip(int cols, unsigned seed);

}  // namespace mpeg
