// A hostile decoder on the family's decode-assist surfaces (cordix, gastrel): an "M2R4" or "M2AM"
// overlay of any size, locked and unlocked in any order, with the request block, the words written
// into the list (and their count), the sub-picture unit, the staged block data and the interface's
// pointers all the input's bytes; overlay updates with any rectangles between them. The chip
// executes every list. Both drivers share the surface's 908-byte layout.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "ddraw_bench.h"
#include "input.h"
#include "plat/dx_video.h"
#include "sim/clock.h"

namespace fuzz {

namespace decode {

constexpr size_t kRequestBytes = 348;

template <typename T>
T* at(ULONG address) {
    return reinterpret_cast<T*>(static_cast<ULONG_PTR>(address));
}

// The blocks' addresses the decoder was given at its first lock, and kept.
struct Blocks {
    ULONG* info = nullptr;
    BYTE* request = nullptr;
};

// One lock and unlock: the decoder's bytes go where the information block says it may write.
// Returns whether it wrote commands of its own into the list (the chip may then fault on them).
inline bool carry_out(Input& in, plat::dx::Runtime& dd, plat::dx::Surface* s, Blocks& b) {
    void* p = nullptr;
    if (dd.lock(s, nullptr, 0, &p) != DD_OK || !p) return false;
    if (!b.info) {
        const ULONG* pointers = static_cast<const ULONG*>(p);
        b.info = at<ULONG>(pointers[0]);
        b.request = at<BYTE>(pointers[1]);
    }
    ULONG* info = b.info;
    const std::vector<uint8_t> block = in.bytes(kRequestBytes);
    std::copy(block.begin(), block.end(), b.request);
    bool own = false;
    if (info[6] && info[7]) {
        const std::vector<uint8_t> words = in.bytes(std::min<size_t>(in.u8() * 4u, info[7] * 4u));
        std::copy(words.begin(), words.end(), at<BYTE>(info[6]));
        own = !words.empty();
    }
    if (info[17]) {
        const std::vector<uint8_t> unit = in.bytes(in.u16() % 512);
        std::copy(unit.begin(), unit.end(), at<BYTE>(info[17]));
    }
    if (info[18]) {
        const std::vector<uint8_t> blocks = in.bytes(in.u8());
        std::copy(blocks.begin(), blocks.end(), at<BYTE>(info[18]));
    }
    // The decoder may also overwrite the pointers the driver left in its memory.
    if (in.u8() & 1) {
        ULONG* words = static_cast<ULONG*>(p);
        words[0] = in.u32();
        words[1] = in.u32();
    }
    dd.unlock(s);
    return own;
}

}  // namespace decode

// The decoder's run on a device whose DirectDraw is on; the chip must be handed no bad packet of
// the driver's own.
template <typename Chip>
void play_decoder(Input& in, plat::dx::Runtime& dd, const Chip& chip) {
    plat::dx::Video video(dd);
    video.get_info();
    std::vector<plat::dx::Surface*> made;
    if (dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made) != DD_OK) return;
    plat::dx::Surface* primary = made[0];
    made.clear();
    // The decoder is a process of its own: its mappings go when it ends.
    const ULONG host = plat::gdi::current_process(), decoder = plat::gdi::process_create();
    plat::gdi::process_enter(decoder);
    auto end_decoder = [&] {
        plat::gdi::process_enter(host);
        plat::gdi::process_destroy(decoder);
    };
    const DWORD cx = 16 + in.u8() % 45 * 16, cy = 16 + in.u8() % 30 * 16;  // read in turn
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, cx, cy);
    d = plat::dx::with_format(d, plat::dx::fourcc_format((in.u8() & 1) ? MAKEFOURCC('M', '2', 'A', 'M') : MAKEFOURCC('M', '2', 'R', '4')));
    if (dd.create_surfaces(d, 1, made) != DD_OK) {
        end_decoder();
        dd.destroy_surface(primary);
        return;
    }
    plat::dx::Surface* s = made[0];
    bool own_commands = false;
    decode::Blocks blocks;
    for (int n = 0; n < 8 && !in.empty(); ++n) {
        if (in.u8() % 4 == 0) {
            const RECTL src = {LONG(in.u16() % 1024) - 8, LONG(in.u16() % 1024) - 8, LONG(in.u16() % 1024), LONG(in.u16() % 1024)};
            const RECTL dst = {LONG(in.u16() % 640), LONG(in.u16() % 480), LONG(in.u16() % 700), LONG(in.u16() % 500)};
            video.update_overlay(s, primary, &src, &dst, DDOVER_SHOW, nullptr);
        } else {
            own_commands |= decode::carry_out(in, dd, s, blocks);
        }
        sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
    }
    dd.destroy_surface(s);
    end_decoder();
    dd.destroy_surface(primary);
    dd.disable();
    if (!own_commands) abort_on_chip_faults(chip);
}

}  // namespace fuzz
