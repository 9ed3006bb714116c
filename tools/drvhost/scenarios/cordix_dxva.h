// cordix's DirectX VA decoding, part of the cordix scenario: the shared clip (dxva_clip.h), each
// picture shown with a DVD sub-picture (a subtitle box with a colour change and a highlighted word)
// mixed in by the chip's sub-picture engine.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dxva_clip.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/scanout.h"

namespace cordix_dxva {

using dxva_clip::kHeight;
using dxva_clip::kWidth;
constexpr unsigned kSubpicLineBytes = 192;  // a sub-picture bitmap line

// The sub-picture: a half-transparent box over the picture's lower part holding two rows of blocky
// "words" (pattern pixels with an emphasis outline); the words right of the middle of the first row
// change colour, and one word of the second row is highlighted.
constexpr unsigned kAreaLeft = 12, kAreaRight = 147, kAreaTop = 86, kAreaBottom = 117;

inline std::vector<uint8_t> subtitle_bitmap() {
    constexpr unsigned w = kAreaRight - kAreaLeft + 1, h = kAreaBottom - kAreaTop + 1;
    std::vector<uint8_t> value(w * h, 0);
    auto at = [&](unsigned x, unsigned y) -> uint8_t& { return value[y * w + x]; };
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned x = 6; x + 6 < w; ++x) {
            const unsigned in_word = x % 30, top = 4 + row * 14;
            if (in_word >= 24 || (in_word % 6) >= 4) continue;  // gaps between words and letters
            for (unsigned y = top; y < top + 9; ++y) at(x, y) = 1;
        }
    // An outline of emphasis pixels around the pattern.
    std::vector<uint8_t> out = value;
    for (unsigned y = 1; y + 1 < h; ++y)
        for (unsigned x = 1; x + 1 < w; ++x)
            if (!value[y * w + x] && (at(x - 1, y) == 1 || at(x + 1, y) == 1 || at(x, y - 1) == 1 || at(x, y + 1) == 1))
                out[y * w + x] = 2;
    std::vector<uint8_t> bytes(kSubpicLineBytes * h, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) bytes[y * kSubpicLineBytes + x / 4] |= uint8_t(out[y * w + x] << (6 - 2 * (x % 4)));
    return bytes;
}

inline bool load_subtitle(plat::dx::Video& video, plat::dx::Decoder* decoder) {
    std::array<DXVA_AYUVsample2, 16> palette{};
    const BYTE yuv[16][3] = {{16, 128, 128}, {235, 128, 128}, {210, 16, 146}, {41, 240, 110}, {170, 200, 100}};
    for (size_t i = 0; i < 5; ++i) palette[i] = {yuv[i][2], yuv[i][1], yuv[i][0], 0xFF};  // Cr, Cb, Y, alpha
    // SET_COLOR: emphasis 2 and 1, pattern and background; SET_CONTR the same for the contrasts.
    std::vector<uint8_t> commands = {0, 0, 0, 0, 0x03, 0x00, 0x13, 0x04, 0x0F, 0xF7,
                                     0x05, uint8_t(kAreaLeft >> 4), uint8_t((kAreaLeft & 0xF) << 4 | kAreaRight >> 8),
                                     uint8_t(kAreaRight), uint8_t(kAreaTop >> 4), uint8_t((kAreaTop & 0xF) << 4 | kAreaBottom >> 8),
                                     uint8_t(kAreaBottom)};
    // CHG_COLCON: the first row's lines turn yellow from the middle on.
    const unsigned first = kAreaTop + 2, last = kAreaTop + 15, column = 80;
    const std::vector<uint8_t> records = {uint8_t(first >> 8), uint8_t(first), uint8_t(1 << 4 | last >> 8), uint8_t(last),
                                          uint8_t(column >> 8), uint8_t(column), 0x00, 0x23, 0x0F, 0xF7,
                                          0x0F, 0xFF, 0xFF, 0xFF};
    commands.insert(commands.end(), {0x07, 0, uint8_t(records.size() + 2)});
    commands.insert(commands.end(), records.begin(), records.end());
    commands.insert(commands.end(), {0x01, 0xFF});  // STA_DSP, CMD_END
    // The highlight: the second row's second word, light blue on dark blue.
    const DXVA_Highlight highlight{1, 0x0043, 0x0FF9, {LONG(kAreaLeft) + 34, LONG(kAreaTop) + 16, LONG(kAreaLeft) + 62, LONG(kAreaTop) + 29}};
    plat::dx::DxvaWriter w;
    w.palette(palette)
        .bitmap(DXVA_DPXD_SURFACE_BUFFER, subtitle_bitmap(), kAreaRight - kAreaLeft + 1, kAreaBottom - kAreaTop + 1, kSubpicLineBytes)
        .highlight(highlight)
        .control_commands(commands)
        .blend(plat::dx::blend_over_picture(kWidth, kHeight));
    return video.render(decoder, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), w.buffers()) == DD_OK;
}

inline bool decode_clip(drvhost::Context& ctx, plat::dx::Runtime& dd, sim::cordix::Chip& chip, bool& ok) {
    return dxva_clip::decode_clip(ctx, dd, chip, ok, {1024, 768, {192, 128, 832, 640}}, [&](plat::dx::Video& video, plat::dx::Decoder* decoder) {
        const bool subtitle = load_subtitle(video, decoder);
        ctx.report << "decoding: sub-picture " << (subtitle ? "loaded" : "refused") << "\n";
        return subtitle;
    });
}

}  // namespace cordix_dxva
