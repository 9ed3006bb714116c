// The chip's tile layout of video memory and its aperture slot windows.
//
// Tiles are 2 KB: 128 bytes by 16 rows of 16- and 32-bit texels, 64 bytes by 32 rows of 8-bit ones,
// laid row by row, `across` tiles to a row of tiles. Inside a tile, blocks of 8 rows: 16-bit rows
// of 16 bytes, 32-bit rows of 32 bytes and 8-bit rows of 4 bytes follow each other down the block.
//
// A slot window (aperture slots 1 to 5) shows the surface its slot register names in linear rows:
// register bits 0-19 the surface's offset in 32-byte units, 20-25 the tiles across, 30-31 the texel
// size (1: 8, 2: 16, 3: 32 bits; 0: 4 bits, or with no tiles across no tiling, the window showing
// memory as it lies). Rows lie 4,096 bytes apart in the window, 8,192 for 32-bit texels, half that
// with bit 29 (the narrow layout); the window shows the first 2,048 rows (no surface has more). At 4
// bits (8-byte blocks, tiles 64 texels wide) the window shows the rows of blocks one after another,
// each the tiles across times 128 bytes, laid out in block pairs (blocks.h) in memory.
// The newer chips' layout: bits 0-13 the offset in 2 KB units, the tiles across in bits 14-19 at 32
// bits and 15-19 at 8 and 16 (bits 20-29 the reciprocal of the width, which the model needs not),
// rows as many bytes apart as the tiles across hold.
// The model keeps the window's bytes apart and
// moves them: from memory when the slot is aimed, back to memory (what changed) when any slot is
// aimed or before the 3D engine runs. A window does not see what the engines write meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"

namespace sim::fenwyr {

namespace tiles {
uint32_t tile_width(uint32_t bits);
uint32_t tile_rows(uint32_t bits);
// Where byte `x` of row `y` lies from the surface's start.
uint32_t offset(uint32_t bits, uint32_t across, uint32_t x, uint32_t y);
}  // namespace tiles

class SlotWindow {
public:
    explicit SlotWindow(RegisterWindow* window) : window_(window) {}
    RegisterWindow& window() { return *window_; }
    // The slot register was written: what the window showed goes back, the new surface is shown.
    void aim(uint8_t* vram, uint32_t vram_bytes, uint32_t descriptor, bool newer);
    void flush(uint8_t* vram);

private:
    uint32_t address(uint32_t row, uint32_t x) const;
    RegisterWindow* window_;
    bool aimed_ = false;
    uint32_t offset_ = 0, across_ = 0, bits_ = 0, pitch_ = 0, rows_ = 0, row_bytes_ = 0;
    std::vector<uint8_t> shown_;  // the window's rows as last moved, row_bytes_ each
};

}  // namespace sim::fenwyr
