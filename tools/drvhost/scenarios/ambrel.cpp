// ambrel: the audio adapter starts on the controller hub's AC'97 function with one and then two
// codecs; the report lists the codecs the driver found and described, and the subdevices and
// connections it registered with the port class.
#include <iomanip>
#include <memory>
#include <sstream>

#include "ambrel/driver/ambrel.h"
#include "plat/nt.h"
#include "plat/portcls.h"
#include "scenario.h"
#include "sim/ambrel.h"
#include "ambrel/driver/sprcodec.h"
#include "ambrel/driver/tests/standin_miniports.h"

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ambrel";

std::string Hex(ULONG v, int width = 8) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(width) << std::setfill('0') << v;
    return s.str();
}

std::string Features(const CODEC_DESCRIPTION& d) {
    std::string out;
    for (int f = 0; f < FEATURE_INVALID; ++f)
        if (d.Feature[f]) out += (out.empty() ? "" : ", ") + plat::nt::narrow(FeatureNames[f]);
    return out.empty() ? "none" : out;
}

const char* TypeName(ULONG type) {
    switch (type) {
    case CODEC_TYPE_AUDIO: return "audio";
    case CODEC_TYPE_AMC: return "audio and modem";
    case CODEC_TYPE_MODEM: return "modem";
    case CODEC_TYPE_UNKNOWN: return "not driven by the generic class";
    default: return "aggregate";
    }
}

plat::portcls::Resources ResourcesOf(const sim::ambrel::Controller& hub) {
    plat::portcls::Resources r;
    r.port(hub.options().codec_base, 0x100).port(hub.options().bus_master_base, 0x40).interrupt(hub.options().irq);
    return r;
}

// The module as shipped: entry and device set-up, and a start that stops where the miniports, which
// are built with the wave and topology objects, are still missing.
bool RunModule(drvhost::Context& ctx) {
    drvhost::Module module(ctx.modules / "ambrel.so");
    if (!module.loaded()) {
        ctx.report << "cannot load ambrel: " << module.error() << "\n";
        return false;
    }
    auto entry = module.entry<DRIVER_INITIALIZE*>("DriverEntry");
    plat::portcls::reset();
    plat::nt::reset();
    auto hub = std::make_unique<sim::ambrel::Controller>();
    hub->attach(0, sim::ambrel::generic_codec());
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver = plat::portcls::load_driver(entry, kServiceKey, &status);
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS added = plat::portcls::add_device(driver, &fdo);
    NTSTATUS started = fdo ? plat::portcls::start_device(fdo, ResourcesOf(*hub)) : STATUS_UNSUCCESSFUL;
    ctx.report << "module ambrel.so: DriverEntry " << Hex(status) << ", AddDevice " << Hex(added) << ", start "
               << Hex(started) << " (the topology and wave miniports are not built yet)\n";
    plat::portcls::unload_driver(driver);
    bool clean = plat::nt::pool_leak_report().empty();
    plat::portcls::reset();
    return status == STATUS_SUCCESS && added == STATUS_SUCCESS && started == STATUS_NOT_IMPLEMENTED && clean;
}

// A start with stand-in miniports, so that the whole start-up runs and its registrations show.
bool RunStart(drvhost::Context& ctx, int codecs) {
    plat::portcls::reset();
    plat::nt::reset();
    auto hub = std::make_unique<sim::ambrel::Controller>();
    sim::ambrel::CodecConfig primary = sim::ambrel::generic_codec();
    primary.ext_audio_id |= 0x0080;  // surround DACs
    hub->attach(0, primary);
    if (codecs == 2) hub->attach(1, sim::ambrel::codec_with_id(0x53494D02));
    ambrel_test::g_fakes = {};
    MiniportCreators = {ambrel_test::CreateFakeTopology, ambrel_test::CreateFakeWaveCyclic, nullptr};

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver = plat::portcls::load_driver(DriverEntry, kServiceKey, &status);
    PDEVICE_OBJECT fdo = nullptr;
    plat::portcls::add_device(driver, &fdo);
    NTSTATUS started = plat::portcls::start_device(fdo, ResourcesOf(*hub));
    ctx.report << "\n-- " << codecs << " codec" << (codecs > 1 ? "s" : "") << ": start " << Hex(started) << "\n";
    bool ok = started == STATUS_SUCCESS;
    if (ok) {
        PCODEC aggregate = nullptr;
        GetAdapterContext(fdo)->pController->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&aggregate));
        ISuperCodec* super = nullptr;
        aggregate->QueryInterface(IID_ISuperCodec, reinterpret_cast<PVOID*>(&super));
        PCODEC* list = nullptr;
        LONG count = 0;
        super->GetCodecList(&list, &count);
        const Ambrel_HardwareConfiguration& hw = GetAdapterContext(fdo)->pIce->HardwareConfiguration;
        for (LONG i = 0; i < count; ++i) {
            const CodecConfiguration& id = i == 0 ? hw.PrimaryCodec : hw.SecondaryCodec;
            const CODEC_DESCRIPTION& d = *list[i]->GetCodecDescription();
            ctx.report << "codec on SDI" << i << ": vendor " << Hex((ULONG)id.VendorId1 << 16 | id.VendorId2) << ", "
                       << TypeName(d.CodecType) << "; 3D technique " << d.Technique3D << "\n"
                       << "    features: " << Features(d) << "\n";
        }
        ctx.report << "aggregate: " << Features(*aggregate->GetCodecDescription()) << "\n";
        super->Release();
        aggregate->Release();
        for (const auto& s : plat::portcls::subdevices(fdo))
            ctx.report << "subdevice \"" << s.name << "\" on the "
                       << (IsEqualGUID(s.port_class, CLSID_PortTopology) ? "topology" : "wave cyclic") << " port\n";
        for (const auto& c : plat::portcls::connections(fdo))
            ctx.report << "connection " << c.from << " pin " << c.from_pin << " -> " << c.to << " pin " << c.to_pin
                       << "\n";
        ok = plat::portcls::subdevices(fdo).size() == 2 && plat::portcls::connections(fdo).size() == 2 &&
             count == codecs;
    } else {
        ctx.report << plat::nt::debug_output();
    }
    plat::portcls::unload_driver(driver);
    ok = ok && plat::nt::pool_leak_report().empty();
    plat::portcls::reset();
    MiniportCreators = {};
    return ok;
}

int run_ambrel(drvhost::Context& ctx) {
    bool ok = RunModule(ctx);
    ctx.report << "the runs below install stand-in topology and wave miniports\n";
    ok = RunStart(ctx, 1) && ok;
    ok = RunStart(ctx, 2) && ok;
    plat::nt::reset();
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("ambrel", "audio adapter on the controller hub's AC'97 function", run_ambrel);
