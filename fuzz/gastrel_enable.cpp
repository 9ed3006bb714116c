// gastrel enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (version, disable flags, watermarks, mode count,
// mode list, the miniport's own mode, the views) is rewritten, while the engine lists the modes,
// enables the device and its surface, draws and switches away and back.
#include <cstring>

#include "bench.h"
#include "display/gastrel/tests/fixture.h"
#include "input.h"

namespace {

bool carries_only_numbers(uint32_t code) {
    switch (code) {
    case 0x232000:
    case 0x232060:
    case 0x232064:
    case 0x2320E8:
    case 0x2320E4:
    case 0x2320F0:
    case 0x2320E0:
    case 0x2320EC:
        return true;
    default:
        return false;
    }
}

void enable(fuzz::Input& in) {
    static const ULONG kModes[][4] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 32, 60}, {1024, 768, 24, 60}};
    const ULONG* mode = kModes[in.u8() % 4];
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::Miniport mp{sim::bus(), chip};
    const HANDLE kDriver = gastrel::testing::kDriver;
    plat::gdi::set_miniport(kDriver, [&](ULONG code, void* pin, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint8_t c = in.u8();
        if ((c & 0xE0) == 0x20) mp.fail(code, c & 1 ? sim::miniport::kInsufficientBuffer : sim::miniport::kInvalidParameter, 0, 1);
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
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        ULONG cj = DrvGetModes(kDriver, 0, nullptr);
        std::vector<DEVMODEW> modes(std::min<ULONG>(cj, 64 * sizeof(DEVMODEW)) / sizeof(DEVMODEW));
        if (!modes.empty()) DrvGetModes(kDriver, static_cast<ULONG>(modes.size() * sizeof(DEVMODEW)), modes.data());
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2], mode[3])) && device.enable_surface()) {
            plat::gdi::Brush b = plat::gdi::Brush::solid(0x123456);
            RECTL rcl = {0, 0, 64, 48};
            device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device.screen(), static_cast<SURFOBJ*>(nullptr), static_cast<SURFOBJ*>(nullptr),
                                       static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr), &rcl,
                                       static_cast<POINTL*>(nullptr), static_cast<POINTL*>(nullptr), b.get(),
                                       static_cast<POINTL*>(nullptr), ROP4{0xF0F0});
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
    // Whatever the replies, the chip saw no bad access and the driver kept nothing but its
    // floating-point save area, which lives until unload.
    bool leaked = gastrel::testing::lDriverBytes() != 0;
    for (const std::string& f : chip.faults()) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (leaked) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    if (!chip.faults().empty() || leaked || plat::gdi::live_surfaces() || plat::gdi::live_palettes())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    gastrel::testing::vFreshDriver();
    enable(in);
    fuzz::abort_on_machine_problems();
    return 0;
}
