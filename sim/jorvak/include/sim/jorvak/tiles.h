// The chip's one tiled layout, as every engine and window that meets a tiled surface addresses it.
//
// Tiles are 2 KB: 64 x 32 texels of one byte, 64 x 16 of two, 32 x 16 of four, laid row by row,
// `across` tiles to a row of tiles. Inside a tile, groups of 4 texels lie one after another down 8
// rows, those columns of groups across the tile, then the next 8 rows. A group of 4 texels is the
// longest run of a row that lies together in memory.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim::jorvak::tiles {

constexpr uint32_t kTileBytes = 2048;

constexpr uint32_t width(uint32_t bytes) { return bytes == 4 ? 32 : 64; }
constexpr uint32_t rows(uint32_t bytes) { return bytes == 1 ? 32 : 16; }
// The bytes a row of the surface takes in one row of tiles, and a run of it that lies together.
constexpr uint32_t row_bytes(uint32_t across, uint32_t bytes) { return across * width(bytes) * bytes; }
constexpr uint32_t run_bytes(uint32_t bytes) { return 4 * bytes; }

// The byte offset of texel (x, y) from the surface's start.
constexpr uint32_t offset(uint32_t x, uint32_t y, uint32_t across, uint32_t bytes) {
    const uint32_t tile = (y / rows(bytes)) * across + x / width(bytes);
    uint32_t in = 0;
    if (bytes == 1) in = (x & 3) | (y & 7) << 2 | ((x >> 2) & 15) << 5 | ((y >> 3) & 3) << 9;
    else if (bytes == 2) in = (x & 3) << 1 | (y & 7) << 3 | ((x >> 2) & 15) << 6 | ((y >> 3) & 1) << 10;
    else in = (x & 3) << 2 | (y & 7) << 4 | ((x >> 2) & 7) << 7 | ((y >> 3) & 1) << 10;
    return tile * kTileBytes + in;
}

// Texel (x, y) of a texture w x h: textures that do not fill the tile width are folded, a narrow
// one (at most half a tile, at least 8 texels counted) keeping groups of 8 rows side by side along
// the tile row, a wide one of at most 8 rows alternating its tile-wide segments between rows y and
// y + 8.
constexpr uint32_t texel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bytes) {
    const uint32_t tw = width(bytes), ww = std::max(w, 8u);
    if (ww <= tw / 2) {
        const uint32_t folded = 8 * tw / ww;  // rows of the texture in one tile row
        x += (ww * (y / 8)) % tw;
        y = 8 * (y / folded) + y % 8;
    } else if (w > tw && h <= 8) {
        y += 8 * ((x / tw) & 1);
        x = x % tw + tw * (x / (2 * tw));
    }
    return offset(x, y, (w + tw - 1) / tw, bytes);
}

}  // namespace sim::jorvak::tiles
