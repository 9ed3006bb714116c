/*
 * Turns a block's column and row into its byte offset within a compressed level, and gets the
 * level's span from its last block.
 */
#include "blocks.h"

#include <algorithm>

namespace sim::fenwyr::blocks {

uint32_t block_bytes(uint32_t format) { return format == 0 ? 8 : format == 8 || format == 9 ? 16 : 0; }

uint32_t pair_offset(uint32_t block, uint32_t w, uint32_t h, uint32_t c, uint32_t r) {
    // At least two blocks each way, so a 4 x 4 level of 8-byte blocks still spans 32 bytes.
    const uint32_t across = std::max(w / 4, 2u), down = std::max(h / 4, 2u);
    const uint32_t cols = std::min(across, 16u), tile_rows = block == 8 ? 8 : 4;
    const uint32_t pair_rows = std::min(down / 2, tile_rows), k = r / 2;
    const uint32_t tile = (k / tile_rows) * ((across + 15) / 16) + c / 16;
    return ((tile * pair_rows + k % tile_rows) * cols + c % 16) * 2 * block + (r & 1) * block;
}

uint32_t level_span(uint32_t block, uint32_t w, uint32_t h) {
    return pair_offset(block, w, h, std::max(w / 4, 2u) - 1, std::max(h / 4, 2u) - 1) + block;
}

}  // namespace sim::fenwyr::blocks
