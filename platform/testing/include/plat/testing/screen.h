// A display test's screen as the engine sees it: a known picture to draw over, a copy of it in an
// engine bitmap, and the first pixel where it differs from one, so a driver's drawing can be checked
// against the engine's renderer on the same call. `cj_pel` is the bytes of a pixel of the mode.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/gdi.h"

namespace plat::testing {

// Every byte of every row's pixels different from its neighbours.
inline void paint_known_picture(SURFOBJ* s, ULONG cj_pel) {
    for (LONG y = 0; y < s->sizlBitmap.cy; ++y) {
        BYTE* row = static_cast<BYTE*>(s->pvScan0) + y * s->lDelta;
        for (LONG x = 0; x < s->sizlBitmap.cx * LONG(cj_pel); ++x) row[x] = static_cast<BYTE>(x * 7 + y * 13);
    }
}

inline std::unique_ptr<plat::gdi::Bitmap> screen_copy(const SURFOBJ* s, ULONG cj_pel) {
    auto b = std::make_unique<plat::gdi::Bitmap>(s->sizlBitmap.cx, s->sizlBitmap.cy, s->iBitmapFormat);
    for (LONG y = 0; y < s->sizlBitmap.cy; ++y)
        std::memcpy(b->row(y), static_cast<const BYTE*>(s->pvScan0) + y * s->lDelta, ULONG(s->sizlBitmap.cx) * cj_pel);
    return b;
}

// "pixel (x, y)" of the first byte that differs, or an empty string.
inline std::string first_difference(const SURFOBJ* s, const plat::gdi::Bitmap& ref, ULONG cj_pel) {
    ULONG cj = ULONG(s->sizlBitmap.cx) * cj_pel;
    for (LONG y = 0; y < s->sizlBitmap.cy; ++y) {
        const BYTE* a = static_cast<const BYTE*>(s->pvScan0) + y * s->lDelta;
        const BYTE* b = ref.row(y);
        for (ULONG i = 0; i < cj; ++i)
            if (a[i] != b[i]) return "pixel (" + std::to_string(i / cj_pel) + ", " + std::to_string(y) + ")";
    }
    return "";
}

// The first pixel (as a byte offset) where a colour channel of `got` and `want` differs by more than
// `tolerance` steps of its own width, or got.size(); bits outside the colour masks are not compared.
inline size_t first_far(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, ULONG cjPixel, const ULONG (&masks)[3],
                        ULONG tolerance) {
    for (size_t at = 0; at + cjPixel <= got.size(); at += cjPixel) {
        ULONG g = 0, w = 0;
        std::memcpy(&g, &got[at], cjPixel);
        std::memcpy(&w, &want[at], cjPixel);
        for (ULONG m : masks) {
            ULONG low = m & (~m + 1);
            LONG a = LONG((g & m) / low), b = LONG((w & m) / low);
            if (std::abs(a - b) > LONG(tolerance)) return at;
        }
    }
    return got.size();
}

}  // namespace plat::testing
