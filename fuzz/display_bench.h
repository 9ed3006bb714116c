// What the display drivers' targets share: a miniport model as it is or with replies the input
// spoils, the engine's look at the driver's modes, a fill, and the check that nothing was left behind.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "sim/miniport_request.h"

namespace fuzz {

// The engine reaches `mp` through its device I/O control, its replies untouched.
template <typename Miniport>
void plug_miniport(HANDLE driver, Miniport& mp) {
    plat::gdi::set_miniport(driver, [&mp](ULONG code, void* pin, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint32_t r = 0;
        DWORD status = mp.request(code, pin, cb_in, out, cb_out, &r);
        *ret = r;
        return status;
    });
}

// The engine reaches `mp` through its device I/O control; a byte of the input for each request fails
// it, cuts the answer short, or rewrites a reply that `carries_only_numbers` from the input.
template <typename Miniport, typename OnlyNumbers>
void plug_spoiled_miniport(HANDLE driver, Input& in, Miniport& mp, OnlyNumbers carries_only_numbers) {
    plat::gdi::set_miniport(driver, [&in, &mp, carries_only_numbers](ULONG code, void* pin, ULONG cb_in, void* out,
                                                                      ULONG cb_out, ULONG* ret) {
        uint8_t c = in.u8();
        if ((c & 0xE0) == 0x20)
            mp.fail(code, c & 1 ? sim::miniport::kInsufficientBuffer : sim::miniport::kInvalidParameter, 0, 1);
        uint32_t r = 0;
        uint32_t status = mp.request(code, pin, cb_in, out, cb_out, &r);
        if (c & 0x80) {
            r = r * (c & 0x7F) / 128;
        } else if ((c & 0x40) && carries_only_numbers(code) && out) {
            std::vector<uint8_t> b = in.bytes(std::min<uint32_t>(r, cb_out));
            if (!b.empty()) std::memcpy(out, b.data(), b.size());
        }
        *ret = r;
        return static_cast<DWORD>(status);
    });
}

// The modes, as the engine lists them before an enable (64 at the most).
inline void list_modes(PFN_DrvGetModes get_modes, HANDLE driver) {
    ULONG cj = get_modes(driver, 0, nullptr);
    std::vector<DEVMODEW> modes(std::min<ULONG>(cj, 64 * sizeof(DEVMODEW)) / sizeof(DEVMODEW));
    if (!modes.empty()) get_modes(driver, static_cast<ULONG>(modes.size() * sizeof(DEVMODEW)), modes.data());
}

// `r` of the screen filled with one colour through the driver's DrvBitBlt.
inline void fill(plat::gdi::DisplayDevice& device, RECTL r) {
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x123456);
    device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device.screen(), static_cast<SURFOBJ*>(nullptr),
                               static_cast<SURFOBJ*>(nullptr), static_cast<CLIPOBJ*>(nullptr),
                               static_cast<XLATEOBJ*>(nullptr), &r, static_cast<POINTL*>(nullptr),
                               static_cast<POINTL*>(nullptr), b.get(), static_cast<POINTL*>(nullptr), ROP4{0xF0F0});
}

// The chip's faults and the driver's pool left under `tag` are printed; true when there are none and no
// surface, palette or semaphore is left.
inline bool left_clean(const std::vector<std::string>& chip_faults, ULONG tag) {
    for (const std::string& f : chip_faults) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (plat::nt::pool_live_bytes(tag)) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    return chip_faults.empty() && !plat::nt::pool_live_bytes(tag) && !plat::gdi::live_surfaces() &&
           !plat::gdi::live_palettes() && !plat::gdi::live_semaphores();
}

}  // namespace fuzz
