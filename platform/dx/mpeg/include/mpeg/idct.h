// The 8x8 inverse transform a decoder chip applies to a block of coefficients, in the fixed-point form
// the decoder models share, and the double-precision transforms that judge it.
#pragma once

#include <array>
#include <cstdint>

namespace mpeg {

using Block = std::array<int16_t, 64>;  // row-major, [v * 8 + u] for coefficients, [y * 8 + x] for samples

// Fixed-point inverse transform, results clamped to -256..255 as a decoder's residual path holds them.
void idct(Block& block);

// Double-precision transforms: the forward one rounds and clamps to -2048..2047, the inverse one
// rounds and clamps to -256..255.
void forward_dct_reference(const std::array<int, 64>& samples, Block& coefficients);
void idct_reference(Block& block);

}  // namespace mpeg
