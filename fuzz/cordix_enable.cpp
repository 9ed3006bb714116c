// cordix enabled against a miniport that tampers with its replies: the input cuts replies short and
// rewrites the ones that carry only numbers (version, flags, modes, view rectangles).
#include <cstring>

#include "cordix_bench.h"
#include "display/cordix/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

bool carries_only_numbers(uint32_t code) {
    switch (code) {
    case 0x232000:  // version
    case 0x232060:  // disable flags
    case 0x232064:  // watermarks
    case 0x232080:  // control data
    case 0x23210C:  // page size
    case 0x2320E8:  // mode count
    case 0x2320E4:  // modes
    case 0x2320F0:  // own mode
    case 0x2320E0:  // mode information
    case 0x232184:  // switch state
        return true;
    default:
        return false;
    }
}

void enable(fuzz::Input& in) {
    static const ULONG kModes[][3] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}, {1280, 1024, 16}};
    const ULONG* mode = kModes[in.u8() % 4];
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    mp.set_tamper([&in](uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* returned) {
        uint8_t c = in.u8();
        if (c & 0x80) {
            *returned = *returned * (c & 0x7F) / 128;
        } else if ((c & 0x40) && carries_only_numbers(code)) {
            std::vector<uint8_t> b = in.bytes(std::min(*returned, cb_out));
            if (!b.empty()) std::memcpy(out, b.data(), b.size());
        }
    });
    const HANDLE kDriver = cordix::testing::kDriver;
    fuzz::plug_miniport(kDriver, mp);
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2])) && device.enable_surface()) {
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, enable); }
