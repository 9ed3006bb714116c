// cordix's decode-assist surfaces driven by a hostile player: an "M2R4" or "M2AM" overlay of any size,
// locked and unlocked in any order, with the command block, the words written into the list (and
// their count), the sub-picture unit, the staged bitmap and the parameter block's pointers all the
// input's bytes; overlay updates with any rectangles between them. The chip executes every list.
#include <algorithm>
#include <cstring>

#include "cordix/video/decode.h"
#include "cordix_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"
#include "plat/dx_video.h"
#include "sim/clock.h"

namespace {

template <typename T>
T* at(ULONG address) {
    return reinterpret_cast<T*>(static_cast<ULONG_PTR>(address));
}

// One lock and unlock: the player's bytes go where the parameter block says it may write. Returns
// whether the player wrote commands of its own into the list (the chip may then fault on them).
// The player keeps the blocks' addresses it was given at its first lock.
struct Blocks {
    ULONG* params = nullptr;
    BYTE* command = nullptr;
};

bool carry_out(fuzz::Input& in, plat::dx::Runtime& dd, plat::dx::Surface* s, Blocks& b) {
    void* p = nullptr;
    if (dd.lock(s, nullptr, 0, &p) != DD_OK || !p) return false;
    if (!b.params) {
        const ULONG* pointers = static_cast<const ULONG*>(p);
        b.params = at<ULONG>(pointers[0]);
        b.command = at<BYTE>(pointers[1]);
    }
    ULONG* params = b.params;
    BYTE* command = b.command;
    const std::vector<uint8_t> block = in.bytes(DECODE_COMMAND_BYTES);
    std::copy(block.begin(), block.end(), command);
    bool own = false;
    if (params[6] && params[7]) {
        const std::vector<uint8_t> words = in.bytes(std::min<size_t>(in.u8() * 4u, params[7] * 4u));
        std::copy(words.begin(), words.end(), at<BYTE>(params[6]));
        own = !words.empty();
    }
    if (params[17]) {
        const std::vector<uint8_t> unit = in.bytes(in.u16() % 512);
        std::copy(unit.begin(), unit.end(), at<BYTE>(params[17]));
    }
    if (params[18]) {
        const std::vector<uint8_t> bitmap = in.bytes(in.u8());
        std::copy(bitmap.begin(), bitmap.end(), at<BYTE>(params[18]));
    }
    // The player may also overwrite the pointers the driver left in its memory.
    if (in.u8() & 1) {
        ULONG* words = static_cast<ULONG*>(p);
        words[0] = in.u32();
        words[1] = in.u32();
    }
    dd.unlock(s);
    return own;
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::MiniportConfig config;
    config.user_views = true;
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 32, 60);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        plat::dx::Video video(dd);
        video.get_info();
        std::vector<plat::dx::Surface*> made;
        if (dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made) != DD_OK) return;
        plat::dx::Surface* primary = made[0];
        made.clear();
        // The player is a process of its own: its mappings go when it ends.
        const ULONG host = plat::gdi::current_process(), player = plat::gdi::process_create();
        plat::gdi::process_enter(player);
        auto end_player = [&] {
            plat::gdi::process_enter(host);
            plat::gdi::process_destroy(player);
        };
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 16 + in.u8() % 45 * 16, 16 + in.u8() % 30 * 16);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = (in.u8() & 1) ? MAKEFOURCC('M', '2', 'A', 'M') : MAKEFOURCC('M', '2', 'R', '4');
        if (dd.create_surfaces(d, 1, made) != DD_OK) {
            end_player();
            return;
        }
        plat::dx::Surface* s = made[0];
        bool own_commands = false;
        Blocks blocks;
        for (int n = 0; n < 8 && !in.empty(); ++n) {
            if (in.u8() % 4 == 0) {
                const RECTL src = {LONG(in.u16() % 1024) - 8, LONG(in.u16() % 1024) - 8, LONG(in.u16() % 1024), LONG(in.u16() % 1024)};
                const RECTL dst = {LONG(in.u16() % 640), LONG(in.u16() % 480), LONG(in.u16() % 700), LONG(in.u16() % 500)};
                video.update_overlay(s, primary, &src, &dst, DDOVER_SHOW, nullptr);
            } else {
                own_commands |= carry_out(in, dd, s, blocks);
            }
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        dd.destroy_surface(s);
        end_player();
        dd.disable();
        // What the driver itself sends must never fault the chip.
        if (!own_commands) fuzz::abort_on_chip_faults(chip);
    });
    plat::testing::take_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
