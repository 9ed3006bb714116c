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
#include "input.h"
#include "plat/dx_video.h"
#include "sim/clock.h"

namespace {

constexpr DWORD kPictures = 3;

// One RenderMoComp call: up to four buffers, each the input's bytes in a compressed buffer the
// runtime made, described by the input.
void render(fuzz::Input& in, plat::dx::Decoder* d) {
    const DWORD n = in.u8() % 5;
    std::vector<DDMCBUFFERINFO> info;
    std::vector<DXVA_BufferDescription> desc;
    for (DWORD i = 0; i < n; ++i) {
        static const DWORD kTypes[] = {1, 2, 3, 15, 8, 10, 11, 12, 13};
        const DWORD type = kTypes[in.u8() % 9];
        if (type >= d->buffers.size() || d->buffers[type].empty()) continue;
        plat::dx::CompressedBuffer& b = *d->buffers[type][0];
        const std::vector<uint8_t> bytes = in.bytes(std::min<size_t>(in.u16() % 1024, b.memory.size()));
        std::copy(bytes.begin(), bytes.end(), b.memory.begin());
        const uint8_t how = in.u8();
        DWORD offset = 0, size = DWORD(bytes.size());
        if (how & 1) offset = in.u32() % (DWORD(b.memory.size()) + 64);
        if (how & 2) size = in.u32();
        info.push_back({sizeof(DDMCBUFFERINFO), &b.local, offset, size, nullptr});
        DXVA_BufferDescription dd{type, 0, offset, size, in.u16(), (how & 4) ? in.u32() : in.u16() % 2048u, 0, 0, 0, 0};
        desc.push_back(dd);
    }
    std::vector<uint8_t> out(in.u16() % 4096);
    const uint8_t short_input = in.u8();
    DD_RENDERMOCOMPDATA data{&d->local, DWORD(info.size()), info.data(), plat::dx::dxva_function(1), desc.data(),
                             DWORD(desc.size() * sizeof(DXVA_BufferDescription)) - (short_input & 1 ? short_input % 40 : 0),
                             out.empty() ? nullptr : out.data(), DWORD(out.size()), 0};
    if (data.dwInputDataSize > desc.size() * sizeof(DXVA_BufferDescription)) data.dwInputDataSize = 0;
    DdRenderMoComp(&data);
}

void configure(fuzz::Input& in, plat::dx::Decoder* d) {
    std::vector<uint8_t> config = in.bytes(in.u8() % 96), reply(in.u8() % 96);
    static const DWORD kKinds[] = {0xFFFFF1, 0xFFFFF5, 0xFFFFF3};
    const DWORD function = kKinds[in.u8() % 3] << 8 | in.u8() % 5;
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
        const DWORD cx = 16 + in.u8() % 8 * 16, cy = 16 + in.u8() % 8 * 16;
        for (DWORD i = 0; i < kPictures; ++i) {
            std::vector<plat::dx::Surface*> made;
            DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, cx, cy);
            d.dwFlags |= DDSD_PIXELFORMAT;
            d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
            d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
            if (dd.create_surfaces(d, 1, made) == DD_OK) pictures.push_back(made[0]);
        }
        if (pictures.size() != kPictures) return;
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
            case 2: render(in, d); break;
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
