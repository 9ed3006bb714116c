// DrawPrimitives2 of a running cordix device at 16 or 32 bpp, its chip running or stopped, with or
// without anti-aliasing, driven with the hostile streams of d3d_bench.h, on an anti-aliasing board with
// blits into the render target between the calls; the chip model then draws what the driver sent.
#include <algorithm>
#include <functional>
#include <vector>

#include "cordix_bench.h"
#include "d3d_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"

namespace {

// Blits into the render target after a call, which on an anti-aliasing board land in the context's
// private buffer: from system memory, from a surface in video memory, from the target itself or none,
// with the input's rectangles, flags and effects, either as the runtime checks them or as they come.
class TargetBlits {
public:
    explicit TargetBlits(plat::dx::Runtime& dd) : dd_(dd) {}
    void operator()(fuzz::Input& in, plat::dx::Surface* target) {
        if (!made_) make_sources(in, target);
        for (int n = in.u8() % 3; n > 0; --n) blit(in, target);
    }

private:
    // Made once the target is there: a system-memory surface of its format, consistent as the runtime
    // keeps it, and a surface in video memory, of the input's sizes.
    void make_sources(fuzz::Input& in, plat::dx::Surface* target) {
        made_ = true;
        const DWORD sx = 1 + in.u8(), sy = 1 + in.u8(), vx = 1 + in.u8() % 128, vy = 1 + in.u8() % 128;
        const DWORD cj = std::max<DWORD>(target->global.ddpfSurface.dwRGBBitCount / 8, 1);
        bits_.assign(size_t(sx) * sy * cj, 0x5A);
        system_.local.lpGbl = &system_.global, system_.local.lpSurfMore = &system_.more;
        system_.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        system_.global.wWidth = WORD(sx), system_.global.wHeight = WORD(sy), system_.global.lPitch = LONG(sx * cj);
        system_.global.ddpfSurface = target->global.ddpfSurface;
        system_.global.fpVidMem = reinterpret_cast<FLATPTR>(bits_.data());
        std::vector<plat::dx::Surface*> made;
        if (dd_.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, vx, vy), 1, made) == DD_OK)
            video_ = made[0];
    }

    void blit(fuzz::Input& in, plat::dx::Surface* target) {
        const uint8_t pick = in.u8();
        plat::dx::Surface* const sources[] = {&system_, video_, target, nullptr};
        plat::dx::Surface* src = sources[pick & 3];
        if (pick & 4) {
            DD_BLTDATA b{};
            b.lpDDDestSurface = &target->local;
            b.lpDDSrcSurface = src ? &src->local : nullptr;
            fuzz::hostile_blt_fields(in, b);
            dd_.blt(b);
            return;
        }
        // Rectangles of the runtime's checks: either the whole surface or any corners near it.
        const RECTL dest = rect(in), from = rect(in);
        const DWORD flags = in.u32();
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = DWORD(in.u8()) << 16;
        fx.dwFillColor = in.u32();
        dd_.blt(target, (pick & 8) ? nullptr : &dest, src, (pick & 16) ? nullptr : &from, flags, &fx);
    }
    static RECTL rect(fuzz::Input& in) {
        const LONG l = in.u8(), t = in.u8(), r = in.u8(), b = in.u8();
        return {l, t, r, b};
    }

    plat::dx::Runtime& dd_;
    bool made_ = false;
    plat::dx::Surface system_{};
    std::vector<uint8_t> bits_;
    plat::dx::Surface* video_ = nullptr;
};

void run(fuzz::Input& in) {
    const uint8_t first = in.u8();
    // A board with the memory to anti-alias, by render state (bit 3 clear) or the whole scene: the
    // stream's states, clears and targets then meet the private buffers.
    const bool anti_alias = first & 4;
    sim::cordix::Chip::Layout layout;
    if (anti_alias) layout.video_memory_bytes = 32u << 20;
    sim::cordix::Chip chip{sim::bus(), layout};
    chip.set_poll_time(fuzz::kEnginePoll);
    sim::cordix::MiniportConfig config;
    config.user_views = true;  // the driver's vertex buffers, as the application locks them
    if (anti_alias) config.registry[u"AntiAlias"] = {uint8_t((first & 8) ? '2' : '1'), 0, 0, 0};
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    const bool wide = first & 1;
    // With the chip stopped, the lists stay in flight and the driver takes the paths it runs only
    // while the chip is behind; a few more calls let the look-behind reach a list of the input's, and
    // an index buffer lets indexed lists reach them.
    const bool behind = first & 2;
    // Bit 4 on an anti-aliasing board: blits into the target between the calls.
    const bool blits = anti_alias && (first & 16);
    const DEVMODEW mode = plat::gdi::make_mode(wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, wide ? 60 : 75);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        if (behind) chip.hang(0);
        TargetBlits into_target(dd);
        std::function<void(fuzz::Input&, plat::dx::Surface*)> between;
        if (blits) between = std::ref(into_target);
        fuzz::d3d_streams(in, dd, fuzz::kPlainTarget, behind ? 8 : 4, behind, true, between);
        chip.release(0);
        fuzz::abort_on_chip_faults(chip);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
