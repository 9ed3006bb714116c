// What a decoder writes for the engine, as tests and scenarios of the family's chips write it: intra
// macroblocks of a frame picture whose planes have chroma lines at the full pitch (a frame store),
// with a pattern of coefficients, and the reference decode of the same picture.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "mpeg/idct.h"
#include "mpeg/motion.h"
#include "mpeg/scan.h"

namespace sim::model {

// The coefficients of macroblock (x, y), raster order: a DC and a few low frequencies per block,
// different in every block and plane.
inline mpeg::Residual intra_coefficients(int x, int y) {
    mpeg::Residual r{};
    for (int b = 0; b < 6; ++b) {
        r[b].fill(0);
        r[b][0] = int16_t(300 + (x * 97 + y * 61 + b * 131) % 1400);
        r[b][1] = int16_t((x * 7 + b * 5) % 9 * 20 - 80);
        r[b][8] = int16_t((y * 11 + b * 3) % 7 * 25 - 75);
        r[b][9] = int16_t((x + y + b) % 5 * 15 - 30);
    }
    return r;
}

// One intra macroblock packet: the three planes' places (plane offsets as the chip addresses them)
// and the six blocks' coefficients in zigzag order.
inline void intra_packet(std::vector<uint32_t>& list, uint32_t luma, uint32_t cb, uint32_t cr, int x, int y) {
    const size_t at = list.size();
    const uint32_t X = uint32_t(x) * 16, Y = uint32_t(y) * 16;
    list.insert(list.end(), {0, 0x20, 7, 1u << 30 | X << 16 | Y, luma | 0xC0000000, 7, 1u << 30 | (X / 2) << 16 | Y / 2,
                             cb | 0x20000000, 3, cr | 0x20000000});
    for (const mpeg::Block& block : intra_coefficients(x, y)) {
        std::vector<std::pair<uint8_t, int16_t>> coefs;
        for (uint8_t s = 0; s < 64; ++s)
            if (block[mpeg::kZigzagScan[s]]) coefs.push_back({s, block[mpeg::kZigzagScan[s]]});
        for (size_t k = 0; k < coefs.size(); k += 4) {
            uint8_t idx[4] = {};
            int16_t value[4] = {};
            for (size_t j = 0; j < 4 && k + j < coefs.size(); ++j) idx[j] = coefs[k + j].first, value[j] = coefs[k + j].second;
            uint32_t words[3];
            std::memcpy(&words[0], idx, 4);
            std::memcpy(&words[1], value, 8);
            list.insert(list.end(), {1, words[0], words[1], words[2]});
        }
        list.push_back(0);
    }
    list[at] = 0xC0003100 | uint32_t(list.size() - at - 2) << 16;
}

// The reference decode of the intra picture of `cols` x `rows` macroblocks.
inline mpeg::Picture intra_reference(int cols, int rows) {
    mpeg::Picture pic = mpeg::Picture::make(cols * 16, rows * 16);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            mpeg::Residual r = intra_coefficients(x, y);
            for (mpeg::Block& b : r) mpeg::idct(b);
            mpeg::Macroblock mb;
            mb.x = x, mb.y = y;
            mpeg::reconstruct(pic, mpeg::Structure::Frame, mb, {}, &r);
        }
    return pic;
}

}  // namespace sim::model
