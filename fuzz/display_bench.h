// What the display drivers' targets share: a miniport model as it is or with replies the input
// spoils, the engine's look at the driver's modes, a fill, the check that nothing was left behind,
// and a process's escapes into a running device of the cordix/gastrel family.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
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

// The escape codes the family's drivers answer (cordix, gastrel).
inline constexpr ULONG kFamilyEscapes[] = {8,      0xFA0,  0x1100, 0x1101, 0x1102, 0x3737, 0x7306, 0x40001, 0xF000, 0xF001,
                                           0xF002, 0xF003, 0xF004, 0xF005, 0xF006, 0xF007, 0xF008, 0xF009,  0xF00A, 0xF00B};

// Up to 24 escapes of the current process from the input: a code of kFamilyEscapes (or any code),
// input bytes of any length and content, an output of any size. Input words equal to kClientWord,
// kListWord or kUserWord become the last client and list the driver handed out, or `user` (a block
// of the process's own memory), so the escapes reach the paths past the handle and pointer checks.
inline constexpr uint32_t kClientWord = 0x48484848, kListWord = 0x4C4C4C4C, kUserWord = 0x55555555;
inline void run_escapes(plat::gdi::DisplayDevice& device, Input& in, const void* user) {
    uint32_t client = 0, list = 0;
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        uint8_t op = in.u8();
        ULONG iEsc = op < std::size(kFamilyEscapes) ? kFamilyEscapes[op] : in.u32();
        std::vector<uint8_t> bytes = in.bytes(in.u16() % 600);
        ULONG cbOut = in.u16() % 1100;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, &bytes[i], 4);
            if (w == kClientWord) w = client;
            else if (w == kListWord) w = list;
            else if (w == kUserWord) w = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
            std::memcpy(&bytes[i], &w, 4);
        }
        auto r = device.escape(iEsc, bytes, cbOut);
        if (iEsc == 0xF004 && r.result == 0x7FFFFFFF) std::memcpy(&client, r.out.data(), 4);
        if (iEsc == 0xF001 && r.result == 0x7FFFFFFF) std::memcpy(&list, r.out.data() + 16, 4);
    }
}

// A process's escapes (run_escapes) into a device of `enable`'s driver at 1024x768x32 on `mp`, with a
// window (0x77) to track and the process's memory holding the name of a registry value the miniport
// keeps ("Setting").
template <typename Miniport>
void escapes_into_device(Input& in, HANDLE driver, Miniport& mp, PFN_DrvEnableDriver enable) {
    mp.config().registry[u"Setting"] = {'1', 0};
    plug_miniport(driver, mp);
    plat::gdi::window_create(reinterpret_cast<HWND>(0x77), {0, 0, 64, 64}, {{0, 0, 32, 64}, {40, 0, 64, 20}});
    auto* user = static_cast<uint8_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 512));
    std::memcpy(user, u"Setting", 16);
    {
        plat::gdi::DisplayDriver drv;
        if (drv.enable(enable)) {
            plat::gdi::DisplayDevice device(drv, driver);
            if (device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) && device.enable_surface()) run_escapes(device, in, user);
        }
    }
    plat::gdi::clear_miniport(driver);
}

// What the engine reports when a driver passes on a caller's handle that names nothing; the real
// engine just answers NULL. Any other report ends the run.
inline void abort_on_unexpected_reports() {
    for (const std::string& r : plat::testing::take_reports()) {
        if (r.find("EngLockSurface: unknown surface") != std::string::npos ||
            r.find("EngCreateWnd: unknown surface or window") != std::string::npos)
            continue;
        std::fprintf(stderr, "%s\n", r.c_str());
        std::abort();
    }
}

}  // namespace fuzz
