// cordix's DirectX VA motion compensation driven with hostile buffers: a decoder of either mode over
// YV12 pictures, frames begun on any index, RenderMoComp called directly with any number of buffers of
// any type, offsets, sizes and descriptions (macroblock counts, skips, data locations, coefficient
// counts, vectors, picture parameters and the sub-picture's bitmaps, palettes, highlights, control
// commands and blend combinations are the input's bytes), configuration probes and locks of any
// size, status queries and read-backs into outputs of any size; the chip executes every list.
#include <algorithm>
#include <cstring>

#include "cordix/video/mocomp.h"
#include "cordix_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "dxva_bench.h"
#include "input.h"
#include "plat/dx_video.h"
#include "sim/clock.h"

namespace {

constexpr DWORD kPictures = 3;

void configure(fuzz::Input& in, plat::dx::Decoder* d) {
    std::vector<uint8_t> config = in.bytes(in.u8() % 96), reply(in.u8() % 96);
    static const DWORD kKinds[] = {0xFFFFF1, 0xFFFFF5, 0xFFFFF3};
    const DWORD kind = kKinds[in.u8() % 3], operation = in.u8() % 5;  // read in turn
    const DWORD function = kind << 8 | operation;
    DD_RENDERMOCOMPDATA data{&d->local, 0, nullptr, function, config.empty() ? nullptr : config.data(), DWORD(config.size()),
                             reply.empty() ? nullptr : reply.data(), DWORD(reply.size()), 0};
    DdRenderMoComp(&data);
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::MiniportConfig config;
    config.indirect_bytes = (in.u8() & 1) ? 0x200000 : 0x80000;
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 32, 60);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        plat::dx::Video video(dd);
        video.get_info();
        std::vector<plat::dx::Surface*> pictures;
        if (!fuzz::dxva::make_pictures(in, dd, DDSCAPS_OFFSCREENPLAIN, kPictures, pictures)) return;
        const GUID guid = (in.u8() & 1) ? DXVA_ModeMPEG2_D : DXVA_ModeMPEG2_C;
        DXVA_ConnectMode connect{guid, 0};
        plat::dx::Decoder* d = nullptr;
        if (video.create_decoder(guid, pictures, &connect, sizeof connect, d) != DD_OK) return;
        for (int n = 0; n < 12 && !in.empty(); ++n) {
            switch (in.u8() % 5) {
            case 0: {
                DWORD index = in.u8() % 12;
                DD_BEGINMOCOMPFRAMEDATA b{&d->local, &pictures[in.u8() % kPictures]->local, sizeof index, &index, 0, nullptr, 0};
                DdBeginMoCompFrame(&b);
                break;
            }
            case 1:
            case 2: fuzz::dxva::render(in, d, DdRenderMoComp); break;
            case 3: configure(in, d); break;
            default: video.query_status(d, in.u8() % kPictures); break;
            }
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        video.destroy_decoder(d);
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    plat::testing::take_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
