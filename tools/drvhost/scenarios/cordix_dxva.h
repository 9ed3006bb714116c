// cordix's DirectX VA decoding, part of the cordix scenario: a short synthetic clip (an intra picture,
// two predicted pictures moving its content, a bidirectional one between them) is handed to a decoder
// as macroblocks and coefficients, the chip reconstructs each picture in a YV12 overlay surface, and
// each is shown through the overlay, with a DVD sub-picture (a subtitle box with a colour change and a
// highlighted word) mixed in by the chip's sub-picture engine, and written out.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "plat/dx.h"
#include "plat/dx_video.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/scanout.h"

namespace cordix_dxva {

constexpr DWORD kWidth = 160, kHeight = 128, kCols = kWidth / 16, kRows = kHeight / 16;
constexpr unsigned kSubpicLineBytes = 192;  // a sub-picture bitmap line

// One macroblock's six blocks as 4-grouped coefficients in zigzag order: a DC per block and two
// low frequencies, so the intra picture shows soft tiles.
inline void intra_blocks(WORD address, DXVA_MBctrl_I_OffHostIDCT_1& mb, std::vector<DXVA_TCoef4Group>& groups) {
    const int x = address % kCols, y = address / kCols;
    mb.dwMB_SNL = DWORD(groups.size() * 3);
    for (int b = 0; b < 6; ++b) {
        const int bx = 2 * x + (b & 1), by = 2 * y + (b >> 1 & 1);
        const int level = b < 4 ? 40 + ((bx * 23 + by * 11) % 170) : b == 4 ? 128 + (x * 9) % 90 - 45 : 128 - (y * 13) % 90 + 45;
        DXVA_TCoef4Group g{};
        g.TCoefIDX[0] = 0, g.TCoefValue[0] = SHORT(level * 8);
        g.TCoefIDX[1] = 1, g.TCoefValue[1] = SHORT(b < 4 ? ((bx + by) % 3 - 1) * 60 : 0);
        g.TCoefIDX[2] = 2, g.TCoefValue[2] = SHORT(b < 4 ? ((bx * by) % 3 - 1) * 50 : 0);
        g.TCoefIDX[3] = 3;
        groups.push_back(g);
        mb.bNumCoef[b] = 3;
    }
}

inline DXVA_PictureParameters params(WORD decoded, WORD forward, WORD backward, BOOL intra) {
    DXVA_PictureParameters p{};
    p.wDecodedPictureIndex = decoded;
    p.wDeblockedPictureIndex = DXVA_NO_PICTURE;
    p.wForwardRefPictureIndex = forward;
    p.wBackwardRefPictureIndex = backward;
    p.wPicWidthInMBminus1 = kCols - 1;
    p.wPicHeightInMBminus1 = kRows - 1;
    p.bPicStructure = DXVA_PICTURE_STRUCTURE_FRAME;
    p.bPicIntra = BYTE(intra);
    p.bPicBackwardPrediction = BYTE(backward != DXVA_NO_PICTURE);
    p.bChromaFormat = 1;
    return p;
}

// Inner macroblocks follow the vector; the border keeps still, so no prediction leaves the picture.
inline std::vector<DXVA_MBctrl_P_OffHostIDCT_1> predicted(unsigned dirs, DXVA_MVvalue forward, DXVA_MVvalue backward) {
    std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs;
    for (WORD a = 0; a < kCols * kRows; ++a) {
        DXVA_MBctrl_P_OffHostIDCT_1 mb{};
        const bool inner = a % kCols && a % kCols < kCols - 1 && a / kCols && a / kCols < kRows - 1;
        mb.wMBaddress = a;
        mb.wMBtype = WORD((dirs & 1 ? DXVA_MB_MOTION_FORWARD : 0) | (dirs & 2 ? DXVA_MB_MOTION_BACKWARD : 0) |
                          2 << DXVA_MB_MOTION_TYPE_SHIFT);
        if (inner) mb.MVector[0] = forward, mb.MVector[1] = backward;
        mbs.push_back(mb);
    }
    return mbs;
}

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
    std::ostream& out = ctx.report;
    plat::dx::Video video(dd);
    video.get_info();
    std::vector<plat::dx::Surface*> primary, pictures;
    DDSURFACEDESC od = plat::dx::describe(DDSCAPS_OVERLAY, kWidth, kHeight);
    od.dwFlags |= DDSD_PIXELFORMAT;
    od.ddpfPixelFormat.dwSize = sizeof od.ddpfPixelFormat;
    od.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    od.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    bool made = dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary) == DD_OK;
    for (int i = 0; i < 4 && made; ++i) {
        std::vector<plat::dx::Surface*> one;
        made = dd.create_surfaces(od, 1, one) == DD_OK;
        if (made) pictures.push_back(one[0]);
    }
    plat::dx::Decoder* decoder = nullptr;
    DXVA_ConnectMode connect{DXVA_ModeMPEG2_D, 0};
    if (!made || video.create_decoder(DXVA_ModeMPEG2_D, pictures, &connect, sizeof connect, decoder) != DD_OK) {
        out << "decoding: no decoder\n";
        return false;
    }
    const bool subtitle = load_subtitle(video, decoder);
    out << "decoding: sub-picture " << (subtitle ? "loaded" : "refused") << "\n";
    ok = subtitle && ok;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00303840;
    ok = dd.blt(primary[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK && ok;

    struct Picture {
        const char* kind;
        WORD index, forward, backward;
        unsigned dirs;
        DXVA_MVvalue fmv, bmv;
    } clip[] = {{"I", 0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, 0, {}, {}},
                {"P", 1, 0, DXVA_NO_PICTURE, 1, {6, 3}, {}},
                {"P", 2, 1, DXVA_NO_PICTURE, 1, {5, -4}, {}},
                {"B", 3, 1, 2, 3, {-3, 2}, {3, -2}}};
    const unsigned before = chip.macroblocks_decoded();
    int n = 0;
    for (const Picture& p : clip) {
        std::vector<DXVA_TCoef4Group> groups;
        plat::dx::DxvaWriter w;
        w.picture(params(p.index, p.forward, p.backward, p.dirs == 0));
        if (p.dirs == 0) {
            std::vector<DXVA_MBctrl_I_OffHostIDCT_1> mbs(kCols * kRows);
            for (WORD a = 0; a < mbs.size(); ++a) {
                mbs[a].wMBaddress = a;
                mbs[a].wMBtype = DXVA_MB_INTRA;
                intra_blocks(a, mbs[a], groups);
            }
            w.macroblocks(mbs).residual(groups, 0, DWORD(mbs.size()));
        } else {
            groups.resize(1);
            w.macroblocks(predicted(p.dirs, p.fmv, p.bmv)).residual(groups, 0, kCols * kRows);
        }
        HRESULT hr = video.begin_frame(decoder, p.index);
        if (hr == DD_OK) hr = video.render(decoder, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers());
        video.end_frame(decoder);
        HRESULT status = DDERR_WASSTILLDRAWING;
        for (int tries = 0; tries < 10 && status == DDERR_WASSTILLDRAWING; ++tries) {
            status = video.query_status(decoder, p.index);
            sim::clock().advance(sim::kTicksPerMs);
        }
        const RECTL src{0, 0, LONG(kWidth), LONG(kHeight)}, dst{192, 128, 832, 640};
        // One overlay is shown at a time: the picture shown before makes way.
        if (p.index) ok = video.update_overlay(pictures[p.index - 1], primary[0], nullptr, nullptr, DDOVER_HIDE) == DD_OK && ok;
        const HRESULT shown = video.update_overlay(pictures[p.index], primary[0], &src, &dst, DDOVER_SHOW);
        sim::clock().advance(sim::kTicksPerSecond / 30);
        const sim::scanout::Frame frame = sim::scanout::compose(
            chip.scanout(static_cast<uint32_t>(primary[0]->global.lPitch), sim::scanout::Format::XRGB32, 1024, 768));
        const std::string name = "decoded-" + std::to_string(n++) + ".png";
        const bool written = sim::scanout::write_png(ctx.out / name, frame);
        out << "decoding: " << p.kind << " picture into surface " << p.index << ": rendered "
            << (hr == DD_OK ? "ok" : "refused") << ", status " << (status == DD_OK ? "done" : "not done") << ", overlay "
            << (shown == DD_OK ? "shown" : "refused") << "; " << (written ? name : "no frame written") << "\n";
        ok = ok && hr == DD_OK && status == DD_OK && shown == DD_OK && written;
    }
    out << "decoding: " << chip.macroblocks_decoded() - before << " macroblocks reconstructed by the chip\n";
    ok = video.update_overlay(pictures[3], primary[0], nullptr, nullptr, DDOVER_HIDE) == DD_OK && ok;
    ok = video.destroy_decoder(decoder) == DD_OK && ok;
    for (plat::dx::Surface* s : pictures) ok = dd.destroy_surface(s) == DD_OK && ok;
    ok = dd.destroy_surface(primary[0]) == DD_OK && ok;
    return ok;
}

}  // namespace cordix_dxva
