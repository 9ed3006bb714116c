// A short synthetic clip decoded through DirectX VA, shared by the scenarios of the drivers that
// offer it: an intra picture, two predicted pictures moving its content and a bidirectional one
// between them are handed to the driver's decoder as macroblocks and coefficients, the chip
// reconstructs each picture in a YV12 overlay surface, and each is shown through the overlay and
// written out as decoded-<n>.png.
#pragma once

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plat/dx.h"
#include "plat/dx_video.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/scanout.h"

namespace dxva_clip {

constexpr DWORD kWidth = 160, kHeight = 128, kCols = kWidth / 16, kRows = kHeight / 16;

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

// The same soft tiles as samples, for a decoder whose host does the inverse transform: each
// block's level with a slope across it, 8-bit intra samples of all six blocks.
inline void intra_samples(WORD address, DXVA_MBctrl_I_OffHostIDCT_1& mb, std::vector<uint8_t>& samples) {
    const int x = address % kCols, y = address / kCols;
    mb.wPatternCode = 0x3F << 6;
    mb.dwMB_SNL = DWORD(samples.size() / 4);
    for (int b = 0; b < 6; ++b) {
        const int bx = 2 * x + (b & 1), by = 2 * y + (b >> 1 & 1);
        const int level = b < 4 ? 40 + ((bx * 23 + by * 11) % 170) : b == 4 ? 128 + (x * 9) % 90 - 45 : 128 - (y * 13) % 90 + 45;
        const int sx = b < 4 ? ((bx + by) % 3 - 1) * 3 : 0, sy = b < 4 ? ((bx * by) % 3 - 1) * 3 : 0;
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) samples.push_back(uint8_t(std::clamp(level + sx * (2 * u - 7) / 2 + sy * (2 * v - 7) / 2, 0, 255)));
    }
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

// A configuration query (probe or lock, `kind`) for host residuals in raster order, intra samples
// unsigned; the caller adds the sample form its decoder takes.
inline DXVA_ConfigPictureDecode host_residual_config(DWORD kind) {
    DXVA_ConfigPictureDecode c{};
    c.dwFunction = plat::dx::dxva_query(kind, DXVA_PICTURE_DECODING_FUNCTION);
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigIntraResidUnsigned = 1;
    return c;
}

// Where the pictures are shown: the screen's size and the overlay's destination on it.
struct Screen {
    uint32_t width, height;
    RECTL dst;
};

// How a driver's decoder takes the pictures and shows them.
struct Options {
    DWORD index_bytes = sizeof(DWORD);  // of the index BeginMoCompFrame is given
    bool name_at_end = false;           // EndMoCompFrame names the picture
    // The pictures are one flip chain: the first is shown, each later one flipped onto the overlay
    // (else each is shown by itself, the one before hidden).
    bool flip_chain = false;
    bool host_residual = false;  // the intra picture as samples (intra_samples), not coefficients
    // A decoder that takes a mode and output format of its own choosing, its connection block
    // without the structure's padding, and compressed buffers that are surfaces of its own.
    const GUID* mode = nullptr;  // none: DXVA_ModeMPEG2_D
    DWORD connect_bytes = 0;     // 0: sizeof DXVA_ConnectMode
    bool driver_format = false;  // the pictures take the first format offered for the mode, not YV12
    bool driver_buffers = false;  // the compressed buffers are the driver's surfaces
    bool buffers_in_view = false;  // ... at offsets in the process's view, as a lock answers them
    sim::scanout::Format primary = sim::scanout::Format::XRGB32;  // the desktop's format
    // Runs once the first picture is shown, before its frame is taken (a sub-picture combined over
    // the overlay's rectangles, say); its answer counts towards the result.
    std::function<bool(plat::dx::Video&, plat::dx::Decoder*)> shown;
};

// `prepare` runs once the decoder is made (a sub-picture the chip mixes in, say); its answer counts
// towards the result.
template <typename Chip>
bool decode_clip(drvhost::Context& ctx, plat::dx::Runtime& dd, Chip& chip, bool& ok, const Screen& screen,
                 const std::function<bool(plat::dx::Video&, plat::dx::Decoder*)>& prepare = {}, const Options& opt = {}) {
    std::ostream& out = ctx.report;
    plat::dx::Video video(dd);
    video.get_info();
    // As an application does, the decoder is chosen from the modes the driver offers.
    std::vector<GUID> offered;
    video.motion_guids(offered);
    const GUID& mode = opt.mode ? *opt.mode : DXVA_ModeMPEG2_D;
    std::vector<plat::dx::Surface*> primary, pictures;
    DDSURFACEDESC od = plat::dx::describe(DDSCAPS_OVERLAY, kWidth, kHeight);
    od.dwFlags |= DDSD_PIXELFORMAT;
    od.ddpfPixelFormat.dwSize = sizeof od.ddpfPixelFormat;
    od.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    od.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    std::vector<DDPIXELFORMAT> formats;
    if (opt.driver_format && video.motion_formats(mode, formats) == DD_OK && !formats.empty()) od.ddpfPixelFormat = formats[0];
    bool made = dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary) == DD_OK;
    if (opt.flip_chain) {
        od.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        made = made && dd.create_surfaces(od, 4, pictures) == DD_OK;
    }
    for (int i = 0; i < 4 && made && !opt.flip_chain; ++i) {
        std::vector<plat::dx::Surface*> one;
        made = dd.create_surfaces(od, 1, one) == DD_OK;
        if (made) pictures.push_back(one[0]);
    }
    plat::dx::Decoder* decoder = nullptr;
    DXVA_ConnectMode connect{mode, 0};
    video.place_buffers_with_driver(opt.driver_buffers, opt.buffers_in_view);
    if (!made || video.create_decoder(mode, pictures, &connect, opt.connect_bytes ? opt.connect_bytes : sizeof connect, decoder) != DD_OK) {
        out << "decoding: no decoder\n";
        return false;
    }
    if (prepare) ok = prepare(video, decoder) && ok;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00303840;
    ok = dd.blt(primary[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK && ok;
    // The desktop is filled before the first picture is shown.
    for (int tries = 0; tries < 100 && dd.get_blt_status(primary[0], DDGBS_ISBLTDONE) == DDERR_WASSTILLDRAWING; ++tries)
        sim::clock().advance(sim::kTicksPerMs);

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
        w.picture(plat::dx::frame_picture(p.index, p.forward, p.backward, p.dirs == 0, kCols, kRows));
        if (p.dirs == 0) {
            std::vector<DXVA_MBctrl_I_OffHostIDCT_1> mbs(kCols * kRows);
            std::vector<uint8_t> samples;
            for (WORD a = 0; a < mbs.size(); ++a) {
                mbs[a].wMBaddress = a;
                mbs[a].wMBtype = DXVA_MB_INTRA;
                if (opt.host_residual) intra_samples(a, mbs[a], samples);
                else intra_blocks(a, mbs[a], groups);
            }
            w.macroblocks(mbs);
            if (opt.host_residual) w.residual(samples);
            else w.residual(groups, 0, DWORD(mbs.size()));
        } else {
            groups.resize(1);
            w.macroblocks(predicted(p.dirs, p.fmv, p.bmv)).residual(groups, 0, kCols * kRows);
        }
        HRESULT hr = video.begin_frame(decoder, p.index, nullptr, 0, opt.index_bytes);
        if (hr == DD_OK) hr = video.render(decoder, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers());
        video.end_frame(decoder, opt.name_at_end ? &p.index : nullptr);
        HRESULT status = DDERR_WASSTILLDRAWING;
        for (int tries = 0; tries < 10 && status == DDERR_WASSTILLDRAWING; ++tries) {
            status = video.query_status(decoder, p.index);
            sim::clock().advance(sim::kTicksPerMs);
        }
        const RECTL src{0, 0, LONG(kWidth), LONG(kHeight)}, dst = screen.dst;
        HRESULT shown;
        if (opt.flip_chain && p.index) {
            // The flip moves the picture's memory to the chain's front, which the overlay shows.
            shown = video.flip(pictures[0], pictures[p.index], DDFLIP_WAIT);
        } else {
            // One overlay is shown at a time: the picture shown before makes way.
            if (p.index) ok = video.update_overlay(pictures[p.index - 1], primary[0], nullptr, nullptr, DDOVER_HIDE) == DD_OK && ok;
            shown = video.update_overlay(pictures[p.index], primary[0], &src, &dst, DDOVER_SHOW);
        }
        if (n == 0 && opt.shown) ok = opt.shown(video, decoder) && ok;
        sim::clock().advance(sim::kTicksPerSecond / 30);
        const sim::scanout::Frame frame = sim::scanout::compose(
            chip.scanout(static_cast<uint32_t>(primary[0]->global.lPitch), opt.primary, screen.width, screen.height));
        const std::string name = "decoded-" + std::to_string(n++) + ".png";
        const bool written = sim::scanout::write_png(ctx.out / name, frame);
        out << "decoding: " << p.kind << " picture into surface " << p.index << ": rendered "
            << (hr == DD_OK ? "ok" : "refused") << ", status " << (status == DD_OK ? "done" : "not done") << ", overlay "
            << (shown == DD_OK ? "shown" : "refused") << "; " << (written ? name : "no frame written") << "\n";
        ok = ok && hr == DD_OK && status == DD_OK && shown == DD_OK && written;
    }
    out << "decoding: " << chip.macroblocks_decoded() - before << " macroblocks reconstructed by the chip\n";
    ok = video.update_overlay(pictures[opt.flip_chain ? 0 : 3], primary[0], nullptr, nullptr, DDOVER_HIDE) == DD_OK && ok;
    ok = video.destroy_decoder(decoder) == DD_OK && ok;
    for (plat::dx::Surface* s : pictures) ok = dd.destroy_surface(s) == DD_OK && ok;
    ok = dd.destroy_surface(primary[0]) == DD_OK && ok;
    return ok;
}

}  // namespace dxva_clip
