/*
 * Builds a brush's tile once, already in target pixel values, and then serves rows of it at any
 * target position. InitTile fills the tile from a dither or from the brush's pattern surface; the
 * row methods only find their phase in it with Start() and copy. Longer rows come from widened
 * copies of the tile, built on demand in mutable members, so even these const methods change the
 * object and one Pattern must not be shared between threads without a lock.
 */
#include "pattern.h"

#include "dither.h"
#include "hooks.h"
#include "xlate.h"

#include <algorithm>
#include <cstring>

namespace render {

bool Pattern::InitTile(BRUSHOBJ* pbo, SURFOBJ* psoTarget, const Layout& target) {
    ULONG rgb;
    if (BrushDither(pbo, &rgb)) {
        cx_ = cy_ = 8;
        tile_.resize(64);
        return DitherTile(rgb, target, SurfacePalette(psoTarget), tile_.data());
    }
    SURFOBJ* psoPattern = nullptr;
    XLATEOBJ* pxlo = nullptr;
    Surf pat;
    // The order matters: BrushPattern sets psoPattern before it is read. An empty pattern is
    // refused because Start() divides by the tile's size.
    if (!BrushPattern(pbo, &psoPattern, &pxlo) || !SurfFromSurfobj(psoPattern, &pat) || pat.cx <= 0 ||
        pat.cy <= 0)
        return false;
    cx_ = pat.cx;
    cy_ = pat.cy;
    mono_ = pat.fmt.bpp == 1;
    tile_.resize(static_cast<size_t>(cx_) * cy_);
    if (mono_) bits_.resize(tile_.size());
    Xlate xl(pxlo, pat.fmt, target);
    for (LONG y = 0; y < cy_; ++y) {
        ULONG* row = &tile_[static_cast<size_t>(y) * cx_];
        ReadRow(pat, 0, y, cx_, row);
        // The raw 0 and 1 values must be saved before MapRow overwrites the row with target
        // colours.
        if (mono_)
            for (LONG x = 0; x < cx_; ++x)
                bits_[static_cast<size_t>(y) * cx_ + x] = static_cast<BYTE>(row[x]);
        xl.MapRow(row, cx_);
    }
    return true;
}

void Pattern::Row(LONG x, LONG y, LONG n, ULONG* out) const {
    if (Solid()) {
        for (LONG i = 0; i < n; ++i) out[i] = color_;
        return;
    }
    // Phase of x within the tile: with origin 5 and width 8, x = 3 gives -2, which Start() turns
    // into column 6.
    LONG j = Start(x, org_.x, cx_);
    if (n >= 32) {
        Widen(n);
        std::memcpy(out, &wide_[static_cast<size_t>(Start(y, org_.y, cy_)) * wideRow_ + j],
                    4 * static_cast<size_t>(n));
        return;
    }
    const ULONG* row = &tile_[static_cast<size_t>(Start(y, org_.y, cy_)) * cx_];
    for (LONG i = 0; i < n; ++i) {
        out[i] = row[j];
        if (++j == cx_) j = 0;
    }
}

void Pattern::Widen(LONG width) const {
    // A row may start as late as column cx_ - 1, hence the spare tile. For width 100 and cx_ 8 the
    // new row is (12 + 2) * 8 = 112 pixels, enough for the 108 needed.
    if (wideRow_ >= width + cx_) return;
    wideRow_ = (width / cx_ + 2) * cx_;
    wide_.resize(static_cast<size_t>(wideRow_) * cy_);
    for (LONG y = 0; y < cy_; ++y)
        for (LONG x = 0; x < wideRow_; ++x)
            wide_[static_cast<size_t>(y) * wideRow_ + x] = tile_[static_cast<size_t>(y) * cx_ + x % cx_];
}

const BYTE* Pattern::RowBytes(LONG x, LONG y, LONG n, ULONG bytes) const {
    // Rebuilt only for a longer row or another pixel size. A rebuild overwrites the buffer, so a
    // pointer returned earlier must not be used after it.
    if (wideBytesRow_ < n + cx_ || wideBytesEach_ != bytes) {
        wideBytesRow_ = (n / cx_ + 2) * cx_;
        wideBytesEach_ = bytes;
        size_t rowBytes = static_cast<size_t>(wideBytesRow_) * bytes, tileBytes = static_cast<size_t>(cx_) * bytes;
        wideBytes_.resize(rowBytes * cy_);
        for (LONG ty = 0; ty < cy_; ++ty) {
            BYTE* row = &wideBytes_[ty * rowBytes];
            const ULONG* tile = &tile_[static_cast<size_t>(ty) * cx_];
            for (LONG tx = 0; tx < cx_; ++tx) {
                if (bytes == 1) row[tx] = static_cast<BYTE>(tile[tx]);
                else if (bytes == 2) std::memcpy(row + 2 * tx, &tile[tx], 2);  // the low bytes: little-endian
                else std::memcpy(row + 4 * tx, &tile[tx], 4);
            }
            // Then the tile again and again, twice as much each time.
            for (size_t done = tileBytes; done < rowBytes; done *= 2)
                std::memcpy(row + done, row, std::min(done, rowBytes - done));
        }
    }
    size_t at = static_cast<size_t>(Start(y, org_.y, cy_)) * wideBytesRow_ + Start(x, org_.x, cx_);
    return &wideBytes_[at * bytes];
}

// Call only when Mono() is true: bits_ stays empty for solid, dithered and colour brushes.
void Pattern::Bits(LONG x, LONG y, LONG n, BYTE* out) const {
    const BYTE* row = &bits_[static_cast<size_t>(Start(y, org_.y, cy_)) * cx_];
    LONG j = Start(x, org_.x, cx_);
    for (LONG i = 0; i < n; ++i) {
        out[i] = row[j];
        if (++j == cx_) j = 0;
    }
}

}  // namespace render
