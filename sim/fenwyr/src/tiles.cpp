/*
 * Copies a surface between its layout in video memory and the linear rows of a window. aim()
 * decodes a descriptor, then fills the window and shown_ with the same bytes. flush() later
 * compares the two and writes the differing dwords back. Both directions go through address(), so
 * a byte returns to where it came from.
 */
#include "tiles.h"

#include "blocks.h"

#include <algorithm>
#include <cstring>

namespace sim::fenwyr {

namespace {
constexpr uint32_t kMaxRows = 2048;
}  // namespace

namespace tiles {

uint32_t tile_width(uint32_t bits) { return bits == 8 ? 64 : 128; }
uint32_t tile_rows(uint32_t bits) { return bits == 8 ? 32 : 16; }

// Example: 32 bits, across 2, x 132, y 5 is tile 1 with ix 4 and iy 5, so 2048 + 5 * 32 + 4 =
// 2212.
uint32_t offset(uint32_t bits, uint32_t across, uint32_t x, uint32_t y) {
    const uint32_t tw = tile_width(bits), th = tile_rows(bits);
    const uint32_t tile = (y / th) * across + x / tw, ix = x % tw, iy = y % th;
    uint32_t in;
    switch (bits) {
    case 8: in = (iy >> 3) * 512 + (ix >> 2) * 32 + (iy & 7) * 4 + (ix & 3); break;
    case 16: in = (iy >> 3) * 1024 + (ix >> 4) * 128 + (iy & 7) * 16 + (ix & 15); break;
    default: in = (iy >> 3) * 1024 + (ix >> 5) * 256 + (iy & 7) * 32 + (ix & 31); break;
    }
    return tile * 2048 + in;
}

}  // namespace tiles

uint32_t SlotWindow::address(uint32_t row, uint32_t x) const {
    // 4-bit texels: a row is a row of 8-byte blocks, in whole tiles of 64 texel rows.
    if (bits_ == 4) return offset_ + blocks::pair_offset(8, across_ * 64, 64, x / 8, row) + x % 8;
    return offset_ + (bits_ ? tiles::offset(bits_, across_, x, row) : row * pitch_ + x);
}

void SlotWindow::aim(uint8_t* vram, uint32_t vram_bytes, uint32_t d, bool newer) {
    // Must come first: address() still needs the old surface's fields to put its bytes back.
    flush(vram);
    const uint32_t code = d >> 30;
    if (newer) {
        bits_ = code == 1 ? 8 : code == 2 ? 16 : 32;
        offset_ = (d & 0x3FFF) * 2048;
        across_ = bits_ == 32 ? (d >> 14) & 0x3F : (d >> 15) & 0x1F;
        row_bytes_ = pitch_ = across_ * tiles::tile_width(bits_);
    } else {
        offset_ = (d & 0xFFFFF) * 32;
        across_ = (d >> 20) & 0x3F;
        // Code 0 is told apart by the tile count: 4-bit tiles with one, linear memory without.
        bits_ = code == 1 ? 8 : code == 2 ? 16 : code == 3 ? 32 : across_ ? 4 : 0;
        pitch_ = (bits_ == 32 ? 8192u : 4096u) >> ((d & 0x20000000) ? 1 : 0);
        row_bytes_ = bits_ == 4 ? across_ * 128 : bits_ ? across_ * tiles::tile_width(bits_) : pitch_;
        if (bits_ == 4) pitch_ = row_bytes_;
    }
    rows_ = 0;
    // Also keeps the divisions below from dividing by zero.
    aimed_ = offset_ < vram_bytes && row_bytes_ != 0;
    if (!aimed_) return;
    // As many rows as a surface has at most (2,048), the window holds and memory has behind the
    // offset, in whole rows of tiles.
    const uint32_t max_rows = bits_ == 4 ? kMaxRows / 4 : kMaxRows, tile_rows = bits_ == 4 ? 16 : tiles::tile_rows(bits_);
    rows_ = std::min<uint32_t>({max_rows, window_->size() / pitch_, (vram_bytes - offset_) / row_bytes_});
    // A tile's rows interleave over its 2 KB, so a partial row of tiles could reach past the end
    // of memory. With 16-row tiles, 39 rows become 32.
    if (bits_) rows_ -= rows_ % tile_rows;
    shown_.assign(size_t(rows_) * row_bytes_, 0);
    uint8_t* w = window_->data();
    // Bytes that lie one after the other in both layouts: a tile's run of dwords, or a linear row.
    const uint32_t run = bits_ == 4 ? 8 : bits_ == 8 ? 4 : bits_ == 16 ? 16 : bits_ == 32 ? 32 : row_bytes_;
    for (uint32_t r = 0; r < rows_; ++r)
        for (uint32_t x = 0; x < row_bytes_; x += run) {
            std::memcpy(&shown_[size_t(r) * row_bytes_ + x], vram + address(r, x), run);
            std::memcpy(w + size_t(r) * pitch_ + x, vram + address(r, x), run);
        }
}

void SlotWindow::flush(uint8_t* vram) {
    if (!aimed_) return;
    const uint8_t* w = window_->data();
    for (uint32_t r = 0; r < rows_; ++r) {
        uint8_t* was = &shown_[size_t(r) * row_bytes_];
        const uint8_t* now = w + size_t(r) * pitch_;
        if (std::memcmp(was, now, row_bytes_) == 0) continue;
        // Four bytes is the shortest run the layouts keep together. Unchanged dwords are not
        // written, so what memory holds there stays.
        for (uint32_t x = 0; x < row_bytes_; x += 4)
            if (std::memcmp(was + x, now + x, 4) != 0) {
                std::memcpy(vram + address(r, x), now + x, 4);
                // Keeps a second flush from writing this dword again.
                std::memcpy(was + x, now + x, 4);
            }
    }
}

}  // namespace sim::fenwyr
