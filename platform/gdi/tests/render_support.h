// Bitmaps, clip objects and brushes for the renderer's tests, and pixman images over the same bits.
#pragma once

#include <gdi/ddi.h>
#include <pixman.h>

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

// An engine bitmap with its own bits, top-down, lines padded to 4 bytes.
class Bitmap {
public:
    Bitmap(LONG cx, LONG cy, ULONG iFormat) : bits_(0) {
        delta_ = static_cast<LONG>(((cx * BitsOf(iFormat) + 31) / 32) * 4);
        bits_.assign(static_cast<size_t>(delta_) * cy + 4, 0);
        so_.sizlBitmap = SIZEL{cx, cy};
        so_.cjBits = static_cast<ULONG>(delta_ * cy);
        so_.pvBits = bits_.data();
        so_.pvScan0 = bits_.data();
        so_.lDelta = delta_;
        so_.iBitmapFormat = iFormat;
        so_.iType = STYPE_BITMAP;
        so_.fjBitmap = BMF_TOPDOWN;
    }
    SURFOBJ* so() { return &so_; }
    LONG cx() const { return so_.sizlBitmap.cx; }
    LONG cy() const { return so_.sizlBitmap.cy; }
    LONG delta() const { return delta_; }
    BYTE* row(LONG y) { return bits_.data() + static_cast<size_t>(y) * delta_; }
    std::vector<BYTE>& bytes() { return bits_; }

    ULONG Get(LONG x, LONG y) const {
        const BYTE* r = bits_.data() + static_cast<size_t>(y) * delta_;
        switch (so_.iBitmapFormat) {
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
        switch (so_.iBitmapFormat) {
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
        for (BYTE& b : bits_) b = static_cast<BYTE>(rng());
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
        return pixman_image_create_bits(fmt, cx(), cy(), reinterpret_cast<uint32_t*>(bits_.data()), delta_);
    }

private:
    std::vector<BYTE> bits_;
    LONG delta_ = 0;
    SURFOBJ so_{};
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
