// gastrel's DirectX VA motion-compensation device driven with hostile buffers (dxva_bench.h): a
// decoder of either mode over YV12 pictures, frames begun on any index, RenderMoComp with any
// buffers, status queries; the chip executes every list and the teardown leaves nothing behind.
#include "bench.h"
#include "ddraw_bench.h"
#include "gastrel_bench.h"
#include "dxva_bench.h"
#include "gastrel/video/mc.h"
#include "sim/clock.h"

namespace {

constexpr DWORD kPictures = 3;

void run(fuzz::Input& in) {
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::MiniportConfig config;
    // Input bytes are consumed in a fixed order, so adding or moving a read changes what existing
    // inputs mean. An odd first byte gives 2 MB, an even one 512 KB.
    config.indirect_bytes = (in.u8() & 1) ? 0x200000 : 0x80000;
    config.registry[u"DXVA"] = {'1', 0, 0, 0};
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 32, 60);
    fuzz::directdraw_on_device(gastrel::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        plat::dx::Video video(dd);
        video.get_info();
        std::vector<plat::dx::Surface*> pictures;
        const bool made = fuzz::dxva::make_pictures(in, dd, DDSCAPS_OVERLAY, kPictures, pictures);
        const GUID guid = (in.u8() & 1) ? DXVA_ModeMPEG2_D : DXVA_ModeMPEG2_C;
        DXVA_ConnectMode connect{guid, 0};
        plat::dx::Decoder* d = nullptr;
        // A failed picture set short-circuits decoder creation. Surfaces already in the vector are
        // still destroyed, and the return leaves only the lambda, so the leak check below still
        // runs.
        if (!made || video.create_decoder(guid, pictures, &connect, sizeof connect, d) != DD_OK) {
            for (plat::dx::Surface* s : pictures) dd.destroy_surface(s);
            return;
        }
        for (int n = 0; n < 12 && !in.empty(); ++n) {
            switch (in.u8() % 4) {
            case 0: {
                // The index runs from 0 to 11 though only 0 to 2 name pictures, and the surface is
                // drawn separately: bytes 7 and 4 give index 7 with pictures[1].
                WORD index = in.u8() % 12;
                DD_BEGINMOCOMPFRAMEDATA b{&d->local, &pictures[in.u8() % kPictures]->local, sizeof index, &index, 0, nullptr, 0};
                BeginMoCompFrame(&b);
                break;
            }
            case 1:
            case 2: fuzz::dxva::render(in, d, RenderMoComp); break;
            default: video.query_status(d, in.u8() % kPictures); break;
            }
            // Simulated time moves 0 to 255 ms after each step.
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        // The decoder goes before the surfaces it was created over. Faults are checked last so
        // that those raised during teardown count too.
        video.destroy_decoder(d);
        for (plat::dx::Surface* s : pictures) dd.destroy_surface(s);
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    fuzz::abort_on_gastrel_leak();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run, gastrel::testing::vFreshDriver); }
