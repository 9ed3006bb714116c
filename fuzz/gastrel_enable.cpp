// gastrel enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (version, disable flags, watermarks, mode count,
// mode list, the miniport's own mode, the views) is rewritten, and the ring it lends is one of a few
// sizes, while the engine lists the modes, enables the device and its surface, draws and switches away
// and back.
#include "bench.h"
#include "gastrel_bench.h"
#include "display/gastrel/tests/fixture.h"
#include "display_bench.h"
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
    // The first byte: the mode (bits 1-0) and the size of the ring the miniport lends (bits 3-2).
    static const uint32_t kRingBytes[] = {0x10000, 0x1000, 0x2000, 0x40000};
    const uint8_t setup = in.u8();
    const ULONG* mode = kModes[setup % 4];
    sim::gastrel::MiniportConfig config;
    config.ring_bytes = kRingBytes[setup >> 2 & 3];
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    const HANDLE kDriver = gastrel::testing::kDriver;
    fuzz::plug_spoiled_miniport(kDriver, in, mp, carries_only_numbers);
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        fuzz::list_modes(DrvGetModes, kDriver);
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2], mode[3])) && device.enable_surface()) {
            fuzz::fill(device, {0, 0, 64, 48});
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, enable, gastrel::testing::vFreshDriver); }
