// The masks of the small circles both drivers draw as one monochrome host-data blit: for each
// diameter 1 to 10 the one-pixel outline, rows of two bytes (pixels 0-7, then 8-15, the leftmost in
// the top bit), two rows to a dword in memory order; an odd row count ends with a zero row.
#pragma once

#include "gdi/ddi.h"

#include <array>
#include <initializer_list>

#define CIRCLE_MAX 10

struct CIRCLEMASK {
    std::array<ULONG, (CIRCLE_MAX + 1) / 2> aul{};
};

constexpr CIRCLEMASK circleMask(std::initializer_list<const char*> rows) {
    CIRCLEMASK m;
    ULONG i = 0;
    for (const char* row : rows) {
        ULONG bits = 0;
        for (ULONG x = 0; row[x]; ++x)
            if (row[x] == 'X') bits |= 0x8000u >> x;
        ULONG half = (bits >> 8) | (bits & 0xFF) << 8;  // the first byte first in memory
        m.aul[i / 2] |= half << (16 * (i % 2));
        ++i;
    }
    return m;
}

// The mask of diameter d is gaCircleMasks[d - 1].
inline constexpr CIRCLEMASK gaCircleMasks[CIRCLE_MAX] = {
    circleMask({"X"}),
    circleMask({"XX", "XX"}),
    circleMask({".X.", "X.X", ".X."}),
    circleMask({".XX.", "X..X", "X..X", ".XX."}),
    circleMask({".XXX.", "X...X", "X...X", "X...X", ".XXX."}),
    circleMask({"..XX..", ".X..X.", "X....X", "X....X", ".X..X.", "..XX.."}),
    circleMask({"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."}),
    circleMask({"...XX...", ".XX..XX.", ".X....X.", "X......X", "X......X", ".X....X.", ".XX..XX.", "...XX..."}),
    circleMask({"...XXX...", ".XX...XX.", ".X.....X.", "X.......X", "X.......X", "X.......X", ".X.....X.", ".XX...XX.",
                "...XXX..."}),
    circleMask({"....XX....", "..XX..XX..", ".X......X.", ".X......X.", "X........X", "X........X", ".X......X.",
                ".X......X.", "..XX..XX..", "....XX...."}),
};
