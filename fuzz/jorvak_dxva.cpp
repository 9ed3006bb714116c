// jorvak's motion compensation driven as a hostile decoder would (dxva_bench.h): DXVA or the private
// mode, output pictures of any size, the compressed buffers the driver places, configuration
// queries, frames begun and ended on any index with any input and output blocks, RenderMoComp with
// any buffers and functions, outputs shown on the overlay in windows of any size and overlay flips
// between them naming any field; the chip's decoder executes every list and shows each frame, and
// nothing is left behind.
#include <cstring>

#include "dxva_bench.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak_bench.h"
#include "plat/dx_video.h"

namespace {

constexpr GUID kPrivate = {0x7CBF9CE0, 0xFAD7, 0x11D1, {0x98, 0xA2, 0x00, 0x60, 0x08, 0xE3, 0xB6, 0x2D}};

void decode(fuzz::Input& in, plat::dx::Runtime& rt) {
    plat::dx::Video video(rt);
    video.get_info();
    const bool dxva = in.u8() & 1;
    const GUID guid = dxva ? DXVA_ModeMPEG2_C : kPrivate;
    std::vector<DDPIXELFORMAT> formats;
    if (video.motion_formats(guid, formats) != DD_OK || formats.empty()) return;
    std::vector<plat::dx::Surface*> pictures;
    const DWORD cx = 16 + in.u8() % 12 * 16, cy = 16 + in.u8() % 10 * 16;
    for (int i = 0; i < 3; ++i) {
        std::vector<plat::dx::Surface*> one;
        DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, cx, cy), formats[0]);
        if (rt.create_surfaces(d, 1, one) == DD_OK) pictures.push_back(one[0]);
    }
    // The primary the overlay shows the decoded frames over.
    std::vector<plat::dx::Surface*> primary;
    if (pictures.size() == 3) rt.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary);
    plat::dx::Decoder* d = nullptr;
    // The connection mode, in a block of any size up to 32 bytes.
    uint8_t connect[32] = {};
    std::memcpy(connect, &guid, sizeof guid);
    video.place_buffers_with_driver(true);
    if (pictures.size() == 3 && video.create_decoder(guid, pictures, connect, (in.u8() & 7) ? 18 : in.u8() % 32, d) == DD_OK) {
        const DD_MOTIONCOMPCALLBACKS& mc = video.motion_callbacks();
        for (int n = 0; n < 16 && !in.empty(); ++n) {
            // The shows take the two highest bytes, so that the older seeds keep their meaning.
            const uint8_t op = in.u8();
            switch (op >= 0xFE ? 5 + (op & 1) : op % 5) {
            case 0: {
                std::vector<uint8_t> input = in.bytes(in.u8() % 24), output(in.u8() & 1 ? sizeof(MOCOMPREC) : in.u8() % 8);
                DD_BEGINMOCOMPFRAMEDATA b{&d->local, &pictures[in.u8() % 3]->local, DWORD(input.size()),
                                          input.empty() ? nullptr : input.data(), DWORD(output.size()),
                                          output.empty() ? nullptr : output.data(), 0};
                mc.BeginMoCompFrame(&b);
                break;
            }
            case 1: {
                std::vector<uint8_t> input = in.bytes(in.u8() & 1 ? sizeof(MOCOMPREC) : in.u8() % 8);
                DD_ENDMOCOMPFRAMEDATA e{&d->local, input.empty() ? nullptr : input.data(), DWORD(input.size()), 0};
                mc.EndMoCompFrame(&e);
                break;
            }
            case 2: {
                std::vector<uint8_t> config = in.bytes(in.u8() % 96), reply(in.u8() % 96);
                video.configure(d, 0xFFFF0000u | in.u16(), config.data(), DWORD(config.size()), reply.data(), DWORD(reply.size()));
                break;
            }
            case 5: {
                // An output shown on the overlay in a window of any size (one smaller than the frame
                // goes through the scaling pass, with the sub-picture mixed in), or hidden.
                if (primary.empty()) break;
                const LONG x = in.u16() % 800, y = in.u16() % 600, w = 1 + in.u16() % 800, h = 1 + in.u16() % 600;
                const RECTL src{0, 0, LONG(cx), LONG(cy)}, dst{x, y, x + w, y + h};
                DDOVERLAYFX fx{};
                fx.dwSize = sizeof fx;
                const DWORD flags = (in.u8() & 7) ? DDOVER_SHOW : DDOVER_HIDE;
                video.update_overlay(pictures[in.u8() % 3], primary[0], &src, &dst, flags, &fx);
                break;
            }
            case 6: {
                // An overlay flip from one output onto another, naming either field or none.
                static constexpr DWORD kFields[] = {0, DDFLIP_ODD, DDFLIP_EVEN};
                plat::dx::Surface* from = pictures[in.u8() % 3];
                plat::dx::Surface* to = pictures[in.u8() % 3];
                const DWORD flags = kFields[in.u8() % 3] | ((in.u8() & 1) ? DDFLIP_NOVSYNC : DDFLIP_WAIT);
                if (from != to) video.flip(from, to, flags);
                break;
            }
            default: {
                // Function words of both modes: DXVA's top byte, or the private count and function.
                // Read in turn: the operands of | are unsequenced.
                DWORD function;
                if (in.u8() & 1) {
                    function = DWORD(in.u8() % 4) << 24;
                } else {
                    const DWORD count = in.u8();
                    function = count << 16 | in.u8() % 7;
                }
                fuzz::dxva::render(in, d, [&](PDD_RENDERMOCOMPDATA p) {
                    p->dwFunction = function;
                    mc.RenderMoComp(p);
                }, {1, 2, 3, 7, 8, 9, 13, 15, 0});
                break;
            }
            }
        }
        video.destroy_decoder(d);
    }
    for (plat::dx::Surface* s : primary) rt.destroy_surface(s);
    for (plat::dx::Surface* s : pictures) rt.destroy_surface(s);
}

void run(fuzz::Input& in) {
    sim::jorvak::MiniportConfig mc;
    mc.dual_view = 0;
    // 7F05 shows the decoded frames through its scaler, 7F03 and 7F07 through the 3D engine's pass.
    static constexpr uint32_t kFamilies[] = {0x7F06, 0x7F03, 0x7F05, 0x7F07};
    mc.family_id = kFamilies[in.u8() % 4];
    mc.video_memory = 32u << 20;
    mc.reserved_first = 16u << 20;
    mc.outputs[0].devices = 1;
    mc.outputs[1].active = 0;
    for (auto& mode : mc.modes) mode.driver_flags = 0x40000;
    fuzz::jorvak::with_directdraw(mc, 800, 600, 16, [&](plat::dx::Runtime& rt) {
        if (rt.map_memory(true)) decode(in, rt);
        rt.disable();
    });
    gMoComp = {};
    gMcState = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
