// orvane: the video miniport finds a family-D adapter, builds its modes from the installation's
// rate lists and the monitor's EDID, sets one and reports what the BIOS was told.
#include <cstring>
#include <fstream>
#include <iomanip>

#include "plat/nt.h"
#include "plat/videoport.h"
#include "scenario.h"
#include "sim/i2c/edid.h"
#include "sim/orvane/adapter.h"
#include "video/ioctl.h"

namespace {

int run_orvane(drvhost::Context& ctx) {
    drvhost::Module module(ctx.modules / "orvane.so");
    if (!module.loaded()) {
        ctx.report << "cannot load orvane: " << module.error() << "\n";
        return 1;
    }
    auto entry = module.entry<plat::videoport::DriverEntryFn>("DriverEntry");
    plat::nt::reset();
    plat::videoport::reset();

    sim::orvane::Adapter adapter;
    // A monitor that takes 640x480 at 60/72/75 Hz, 800x600 at 56/60/72/75 Hz and 1024x768 at 60/70/75 Hz.
    adapter.monitor(8).set_contents(sim::i2c::edid1(0x0020 | 0x0008 | 0x0004 | 0x0002 | 0x0001 | 0x8000 |
                                                       0x4000 | 0x0800 | 0x0400 | 0x0200));
    plat::videoport::set_int10([&](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::orvane::BiosRegs r{a.Eax, a.Ebx, a.Ecx, a.Edx, a.Esi, a.Edi, a.Ebp};
        VP_STATUS s = static_cast<VP_STATUS>(adapter.int10(r));
        a.Eax = r.eax;
        return s;
    });
    std::string key = plat::videoport::device_key("orvane", 0);
    for (const char* list : {"2D_BI01", "2D_BI03", "2D_BI05"}) plat::nt::registry_set_string(key, list, "60.72.75.85");
    for (const char* list : {"2D_BI11", "2D_BI13", "2D_BI15"}) plat::nt::registry_set_string(key, list, "56.60.72.75.85");
    for (const char* list : {"2D_BI21", "2D_BI23", "2D_BI25"}) plat::nt::registry_set_string(key, list, "43.60.70.75.85");
    plat::nt::registry_set_string(key, "2D_BI33", "60.75.85");

    ULONG status = plat::videoport::load(entry, "orvane");
    ctx.report << "DriverEntry: 0x" << std::hex << status << std::dec << ", devices started: "
               << plat::videoport::device_count() << "\n";
    if (plat::videoport::device_count() == 0) return 1;

    auto num = plat::videoport::request(0, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, 8);
    VIDEO_NUM_MODES n{};
    std::memcpy(&n, num.output.data(), std::min(num.output.size(), sizeof(n)));
    auto list = plat::videoport::request(0, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, n.NumModes * 80);
    std::ofstream modes(ctx.out / "modes.txt");
    ctx.report << "modes offered: " << n.NumModes << " (the monitor's EDID trimmed the 85 Hz and 1280x1024 records)\n";
    ULONG chosen = 0xFFFFFFFF;
    for (ULONG i = 0; i < n.NumModes && (i + 1) * 80 <= list.output.size(); ++i) {
        VIDEO_MODE_INFORMATION mi;
        std::memcpy(&mi, list.output.data() + i * 80, 80);
        modes << std::setw(3) << mi.ModeIndex << "  " << mi.VisScreenWidth << "x" << mi.VisScreenHeight << "x"
              << mi.BitsPerPlane << " @ " << mi.Frequency << " Hz\n";
        if (mi.VisScreenWidth == 1024 && mi.BitsPerPlane == 32 && mi.Frequency == 75) chosen = mi.ModeIndex;
    }
    if (chosen == 0xFFFFFFFF) {
        ctx.report << "1024x768x32 @ 75 Hz is not offered\n";
        return 1;
    }
    auto set = plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &chosen, 4, 0);
    auto cur = plat::videoport::request(0, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
    VIDEO_MODE_INFORMATION mi{};
    std::memcpy(&mi, cur.output.data(), std::min(cur.output.size(), sizeof(mi)));
    ctx.report << "set mode " << chosen << ": status " << set.status << ", now " << mi.VisScreenWidth << "x"
               << mi.VisScreenHeight << "x" << mi.BitsPerPlane << " @ " << mi.Frequency << " Hz, BIOS mode 0x"
               << std::hex << adapter.bios_mode() << ", CR33 (refresh indices) 0x" << int(adapter.crtc(0x33))
               << std::dec << "\n";
    ctx.report << "modes written to " << (ctx.out / "modes.txt").string() << "\n";
    bool ok = set.status == 0 && mi.VisScreenWidth == 1024 && plat::videoport::reports().empty();
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    plat::videoport::reset();
    plat::nt::reset();
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("orvane", "video miniport: find a family-D adapter, list modes from the EDID, set one", run_orvane);
