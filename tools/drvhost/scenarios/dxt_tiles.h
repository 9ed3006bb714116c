// A "DXT1" level written through its lock as rows of blocks: tiles of 2 x 2 blocks in two hues, each
// block shading from its first colour to its second along a diagonal.
#pragma once

#include <cstdint>
#include <cstring>

#include "plat/dx.h"

namespace dxt_tiles {

struct Hues {
    uint16_t warm_light, warm_dark, cool_light, cool_dark;  // 5-6-5
};

// `block_row`: the bytes from one row of blocks to the next in the lock's view, the driver's choice.
inline bool write(plat::dx::Runtime& dd, plat::dx::Surface* t, const Hues& h, LONG block_row) {
    void* p = nullptr;
    if (dd.lock(t, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
    // Codes 0, 2, 3, 1 from a block's top left corner to its bottom right: its four colours in turn.
    uint32_t codes = 0;
    for (uint32_t i = 0; i < 16; ++i) codes |= uint32_t(0x1EA0 >> ((i % 4 + i / 4) * 2) & 3) << (2 * i);
    const DWORD rows = (t->global.wHeight + 3u) / 4, columns = (t->global.wWidth + 3u) / 4;
    for (DWORD r = 0; r < rows; ++r)
        for (DWORD c = 0; c < columns; ++c) {
            const bool warm = ((r / 2) + (c / 2)) % 2 == 0;
            const uint16_t light = warm ? h.warm_light : h.cool_light, dark = warm ? h.warm_dark : h.cool_dark;
            uint8_t block[8];
            std::memcpy(block, &light, 2), std::memcpy(block + 2, &dark, 2), std::memcpy(block + 4, &codes, 4);
            std::memcpy(static_cast<uint8_t*>(p) + r * block_row + c * 8, block, 8);
        }
    return dd.unlock(t) == DD_OK;
}

}  // namespace dxt_tiles
