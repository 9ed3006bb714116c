// ambrel: the module starts on the controller hub's AC'97 function with one and then two codecs. Its
// topology and wave miniports are not built yet, so the start stops where it would install them; the
// report shows what the module did up to there: the statuses of its entry points, the AC-link resets
// and codec register writes the model saw, and the driver's error trace.
#include <iomanip>
#include <memory>
#include <sstream>

#include "plat/nt.h"
#include "plat/portcls.h"
#include "scenario.h"
#include "sim/ambrel.h"

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ambrel";

std::string Hex(ULONG v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

plat::portcls::Resources ResourcesOf(const sim::ambrel::Controller& hub) {
    plat::portcls::Resources r;
    r.port(hub.options().codec_base, 0x100).port(hub.options().bus_master_base, 0x40).interrupt(hub.options().irq);
    return r;
}

bool Run(drvhost::Context& ctx, const drvhost::Module& module, int codecs) {
    plat::portcls::reset();
    plat::nt::reset();
    auto hub = std::make_unique<sim::ambrel::Controller>();
    hub->attach(0, sim::ambrel::generic_codec());
    if (codecs == 2) hub->attach(1, sim::ambrel::codec_with_id(0x53494D02));

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver = plat::portcls::load_driver(module.entry<DRIVER_INITIALIZE*>("DriverEntry"), kServiceKey,
                                                       &status);
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS added = plat::portcls::add_device(driver, &fdo);
    NTSTATUS started = fdo ? plat::portcls::start_device(fdo, ResourcesOf(*hub)) : STATUS_UNSUCCESSFUL;
    ctx.report << "-- " << codecs << " codec" << (codecs > 1 ? "s" : "") << ": DriverEntry " << Hex(status)
               << ", AddDevice " << Hex(added) << ", start " << Hex(started) << "\n"
               << "AC link: " << hub->cold_resets() << " cold and " << hub->warm_resets() << " warm resets\n";
    for (unsigned sdi = 0; sdi < 2; ++sdi)
        if (auto* codec = hub->codec(sdi))
            ctx.report << "codec on SDI" << sdi << ": " << codec->total_writes() << " register writes\n";
    ctx.report << "subdevices registered: " << plat::portcls::subdevices(fdo).size() << ", ports left open: "
               << plat::portcls::live_ports() << "\n"
               << "driver trace:\n"
               << plat::nt::debug_output();
    plat::portcls::unload_driver(driver);
    bool clean = plat::nt::pool_leak_report().empty();
    ctx.report << "unloaded; pool " << (clean ? "clean" : "leaks:\n" + plat::nt::pool_leak_report()) << "\n";
    plat::portcls::reset();
    // The start declines for want of the miniports, after the controller found its codecs.
    return status == STATUS_SUCCESS && added == STATUS_SUCCESS && started == STATUS_NOT_IMPLEMENTED &&
           hub->cold_resets() > 0 && clean;
}

int run_ambrel(drvhost::Context& ctx) {
    drvhost::Module module(ctx.modules / "ambrel.so");
    if (!module.loaded()) {
        ctx.report << "cannot load ambrel: " << module.error() << "\n";
        return 1;
    }
    ctx.report << "the topology and wave miniports are not built yet: each start stops before them\n";
    bool ok = Run(ctx, module, 1);
    ok = Run(ctx, module, 2) && ok;
    plat::nt::reset();
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("ambrel", "audio adapter on the controller hub's AC'97 function", run_ambrel);
