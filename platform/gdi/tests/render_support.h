// Bitmaps, clip objects and brushes for the renderer's tests, and pixman images over the same bits.
#pragma once

#include <gdi/ddi.h>
#include <pixman.h>
#include <plat/gdi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace render_test {

inline ULONG BitsOf(ULONG iFormat) {
    static const ULONG bits[] = {0, 1, 4, 8, 16, 24, 32};
    return iFormat <= BMF_32BPP ? bits[iFormat] : 0;
}

// An engine bitmap (top-down, lines padded to 4 bytes) with pixel access for checks.
class Bitmap {
public:
    Bitmap(LONG cx, LONG cy, ULONG iFormat) : bm_(cx, cy, iFormat) {}
    // A 16 bpp bitmap of another layout, e.g. 5-6-5.
    Bitmap(LONG cx, LONG cy, ULONG iFormat, FLONG red, FLONG green, FLONG blue) : bm_(cx, cy, iFormat) {
        plat::gdi::set_surface_masks(bm_.handle(), red, green, blue);
    }
    SURFOBJ* so() const { return bm_.so(); }
    HSURF handle() const { return bm_.handle(); }
    LONG cx() const { return so()->sizlBitmap.cx; }
    LONG cy() const { return so()->sizlBitmap.cy; }
    LONG delta() const { return so()->lDelta; }
    BYTE* row(LONG y) const {
        return static_cast<BYTE*>(so()->pvScan0) + static_cast<ptrdiff_t>(y) * delta();
    }
    size_t size() const { return static_cast<size_t>(delta()) * cy(); }
    void CopyFrom(const Bitmap& o) { std::memcpy(row(0), o.row(0), size()); }

    ULONG Get(LONG x, LONG y) const {
        const BYTE* r = row(y);
        switch (so()->iBitmapFormat) {
        case BMF_1BPP:
            return (r[x / 8] >> (7 - x % 8)) & 1;
        case BMF_4BPP:
            return (x & 1) ? r[x / 2] & 0xF : r[x / 2] >> 4;
        case BMF_8BPP:
            return r[x];
        case BMF_16BPP:
            return r[2 * x] | (r[2 * x + 1] << 8);
        case BMF_24BPP:
            return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
        default: {
            ULONG v;
            std::memcpy(&v, r + 4 * x, 4);
            return v;
        }
        }
    }
    void Set(LONG x, LONG y, ULONG v) {
        BYTE* r = row(y);
        switch (so()->iBitmapFormat) {
        case BMF_1BPP:
            r[x / 8] = static_cast<BYTE>((r[x / 8] & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8)));
            break;
        case BMF_4BPP:
            r[x / 2] = (x & 1) ? static_cast<BYTE>((r[x / 2] & 0xF0) | (v & 0xF))
                               : static_cast<BYTE>((r[x / 2] & 0x0F) | ((v & 0xF) << 4));
            break;
        case BMF_8BPP:
            r[x] = static_cast<BYTE>(v);
            break;
        case BMF_16BPP:
            r[2 * x] = static_cast<BYTE>(v);
            r[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
        case BMF_24BPP:
            for (int i = 0; i < 3; ++i) r[3 * x + i] = static_cast<BYTE>(v >> (8 * i));
            break;
        default:
            std::memcpy(r + 4 * x, &v, 4);
            break;
        }
    }
    void Randomize(uint32_t seed) {
        std::mt19937 rng(seed);
        BYTE* p = row(0);
        for (size_t i = 0; i < size(); ++i) p[i] = static_cast<BYTE>(rng());
    }
    void Fill(ULONG v) {
        for (LONG y = 0; y < cy(); ++y)
            for (LONG x = 0; x < cx(); ++x) Set(x, y, v);
    }
    // Empty when every pixel equals the other bitmap's (both the same size and format), else the
    // first pixel that differs.
    std::string Diff(const Bitmap& o) const {
        for (LONG y = 0; y < cy(); ++y)
            for (LONG x = 0; x < cx(); ++x)
                if (Get(x, y) != o.Get(x, y)) {
                    char s[80];
                    std::snprintf(s, sizeof s, "(%ld, %ld): %08lx, expected %08lx", x, y, Get(x, y),
                                  o.Get(x, y));
                    return s;
                }
        return "";
    }

    // A pixman image over these bits (8, 16, 24 and 32 bpp).
    pixman_image_t* Pixman(pixman_format_code_t fmt) {
        return pixman_image_create_bits(fmt, cx(), cy(), reinterpret_cast<uint32_t*>(row(0)), delta());
    }

private:
    plat::gdi::Bitmap bm_;
};

inline CLIPOBJ TrivialClip() {
    CLIPOBJ co{};
    co.iDComplexity = DC_TRIVIAL;
    return co;
}

inline CLIPOBJ RectClip(RECTL r) {
    CLIPOBJ co{};
    co.iDComplexity = DC_RECT;
    co.iFComplexity = FC_RECT;
    co.rclBounds = r;
    return co;
}

inline BRUSHOBJ SolidBrush(ULONG color) {
    BRUSHOBJ bo{};
    bo.iSolidColor = color;
    return bo;
}

inline XLATEOBJ TableXlate(std::vector<ULONG>& table) {
    XLATEOBJ xo{};
    xo.flXlate = XO_TABLE;
    xo.cEntries = static_cast<ULONG>(table.size());
    xo.pulXlate = table.data();
    return xo;
}

}  // namespace render_test

namespace render_test {

// The bitmap as rows of '.' (pixel 0) and '#' (anything else), for hand-drawn expectations.
inline std::vector<std::string> Picture(const Bitmap& b) {
    std::vector<std::string> rows;
    for (LONG y = 0; y < b.cy(); ++y) {
        std::string r;
        for (LONG x = 0; x < b.cx(); ++x) r += b.Get(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

}  // namespace render_test
