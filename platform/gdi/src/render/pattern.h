// A brush as the renderer draws it: one colour, or a tile of target pixel values anchored at the
// brush origin.
#pragma once

#include "scratch.h"
#include "surface.h"

#include <vector>

namespace render {

class Pattern {
public:
    // False when the brush cannot be drawn (no brush, or a pattern the engine cannot give).
    // A brush without a pattern that asks for a dither of a colour is dithered for `psoTarget`.
    // A solid brush, the most common, is taken here.
    bool Init(BRUSHOBJ* pbo, const POINTL* pptlOrg, SURFOBJ* psoTarget, const Layout& target) {
        if (pbo == nullptr || (pptlOrg != nullptr && !Sane(*pptlOrg))) return false;
        if (pptlOrg != nullptr) org_ = *pptlOrg;
        if (pbo->iSolidColor != 0xFFFFFFFFu) {
            color_ = pbo->iSolidColor;
            return true;
        }
        return InitTile(pbo, psoTarget, target);
    }
    bool Solid() const { return tile_.empty(); }
    ULONG Color() const { return color_; }
    // The pattern for target pixels (x .. x + n - 1, y).
    void Row(LONG x, LONG y, LONG n, ULONG* out) const;
    // The same row as pixels of `bytes` each (8, 16 or 32 bpp), laid out as the target holds them.
    const BYTE* RowBytes(LONG x, LONG y, LONG n, ULONG bytes) const;
    // A monochrome pattern also tells foreground (1) from background (0) pixels for a rop4 that has
    // no mask of its own.
    bool Mono() const { return mono_; }
    void Bits(LONG x, LONG y, LONG n, BYTE* out) const;

private:
    // The tile of a brush without a solid colour: a dither or the brush's pattern.
    bool InitTile(BRUSHOBJ* pbo, SURFOBJ* psoTarget, const Layout& target);
    LONG Start(LONG v, LONG org, LONG size) const {
        LONG m = (v - org) % size;
        return m < 0 ? m + size : m;
    }
    // Rows of the tile repeated to at least `width` pixels plus one tile, so a long row is one copy.
    void Widen(LONG width) const;

    // An 8 x 8 tile, and its rows widened for a small rectangle, stay in the object.
    ULONG color_ = 0;
    SmallVector<ULONG, 64> tile_;
    mutable std::vector<ULONG> wide_;
    mutable LONG wideRow_ = 0;
    mutable SmallVector<BYTE, 1024> wideBytes_;  // the same, as target pixels of wideBytesEach_ bytes
    mutable LONG wideBytesRow_ = 0;
    mutable ULONG wideBytesEach_ = 0;
    SmallVector<BYTE, 64> bits_;
    LONG cx_ = 0;
    LONG cy_ = 0;
    POINTL org_ = {0, 0};
    bool mono_ = false;
};

}  // namespace render
