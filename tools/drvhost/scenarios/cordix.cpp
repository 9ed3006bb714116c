// cordix: the display driver enables a device on a simulated chip of each accelerated family, lists
// the modes, sets one, runs the command processor, switches away and back and takes it all down.
#include <fstream>
#include <sstream>

#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0xC0D1);

std::string ring(const sim::cordix::Chip& chip, unsigned c) {
    std::ostringstream s;
    s << "ring " << c << ": " << chip.ring_dwords(c) << " dwords, read " << chip.read_index(c) << ", write "
      << chip.write_index(c) << ", packets " << chip.packets(c).size() << ", retired stamp " << chip.retired_stamp(c)
      << ", consumed stamp " << chip.consumed_stamp(c) << (chip.fetching(c) ? ", fetching" : ", stopped");
    return s.str();
}

int run_family(drvhost::Context& ctx, const drvhost::Module& module, ULONG family, std::ofstream& modes) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::MiniportConfig config;
    config.family = family;
    sim::cordix::Miniport mp(sim::bus(), chip, config);
    plat::gdi::set_miniport(kDriver, [&](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint32_t r = 0;
        DWORD status = mp.request(code, in, cb_in, out, cb_out, &r);
        *ret = r;
        return status;
    });
    std::ostream& out = ctx.report;
    out << "family " << family << ":\n";

    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        out << "  DrvEnableDriver refused\n";
        return 1;
    }
    out << "  driver version 0x" << std::hex << driver.driver_version() << std::dec << ", " << driver.table_size()
        << " entry points\n";
    size_t baseline = plat::nt::pool_live_bytes(0x4C454B44);  // what the driver keeps until unload

    auto get_modes = reinterpret_cast<PFN_DrvGetModes>(driver.entry(INDEX_DrvGetModes));
    ULONG cj = get_modes(kDriver, 0, nullptr);
    std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
    ULONG written = get_modes(kDriver, cj, dm.data()) / sizeof(DEVMODEW);
    out << "  modes:";
    for (ULONG i = 0; i < written; ++i) {
        out << " " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x" << dm[i].dmBitsPerPel;
        modes << "family " << family << ": " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x"
              << dm[i].dmBitsPerPel << " @ " << dm[i].dmDisplayFrequency << " Hz\n";
    }
    out << "\n";

    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) || !device.enable_surface()) {
            out << "  enable failed\n" << plat::nt::debug_output();
            return 1;
        }
        out << "  mode set: " << mp.last_mode_set()[1] << "x" << mp.last_mode_set()[2] << "x" << mp.last_mode_set()[3]
            << ", microcode loads " << chip.microcode_loads(0) << "\n";
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), nullptr);
        out << "  " << ring(chip, 0) << "\n  " << ring(chip, 1) << "\n";
        bool away = device.assert_mode(false);
        out << "  switched away: " << (away ? "yes" : "no") << ", " << ring(chip, 0) << "\n";
        bool back = device.assert_mode(true);
        out << "  switched back: " << (back ? "yes" : "no") << ", " << ring(chip, 0) << "\n";
        device.disable_surface();
        device.disable_pdev();
    }
    size_t left = plat::nt::pool_live_bytes(0x4C454B44) - baseline;
    bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && !mp.registers_mapped(0) && !mp.video_memory_mapped() &&
                 mp.ring_words(0).empty();
    out << "  disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes") << "\n";
    plat::gdi::clear_miniport(kDriver);
    return clean && chip.faults().empty() ? 0 : 1;
}

int run_cordix(drvhost::Context& ctx) {
    drvhost::Module module(ctx.modules / "cordix.so");
    if (!module.loaded()) {
        ctx.report << "cannot load cordix: " << module.error() << "\n";
        return 1;
    }
    std::ofstream modes(ctx.out / "modes.txt");
    int status = 0;
    for (ULONG family : {5u, 6u, 7u, 22u}) status |= run_family(ctx, module, family, modes);
    return status;
}

}  // namespace

DRVHOST_SCENARIO("cordix", "display driver: modes, mode set, PM4 ring and lifecycle on each accelerated family",
                 run_cordix);
