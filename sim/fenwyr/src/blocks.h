// Compressed textures: 4 x 4 texel blocks of 8 bytes (format 0: two 5-6-5 colours and 2-bit codes,
// also "Q7TC") or 16 bytes (format 8: 4-bit alphas before such a colour block; format 9: two alphas
// and 3-bit codes before it).
//
// A level lies in block pairs: block (c, 2k) followed by the block below it, pairs along the block
// row for 16 columns, then the next pair row; a 2 KB tile holds 8 pair rows of 8-byte blocks (4 of
// 16-byte ones), tiles follow along the level's width, then down. A level narrower or lower than a
// tile holds its own columns and pair rows; one with a single block column or row holds it twice.
#pragma once

#include <cstdint>

namespace sim::fenwyr::blocks {

// Bytes of a 4 x 4 block of `format` (0, 8 or 9), 0 for another format.
uint32_t block_bytes(uint32_t format);
// Where block (c, r) of a level of w x h texels lies from the level's start.
uint32_t pair_offset(uint32_t block, uint32_t w, uint32_t h, uint32_t c, uint32_t r);
// Bytes from the level's start to the end of its last block.
uint32_t level_span(uint32_t block, uint32_t w, uint32_t h);

}  // namespace sim::fenwyr::blocks
