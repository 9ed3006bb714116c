// mirrow: the module starts on the audio accelerator beside its south bridge, with its straps and a
// service-key parameter. The report shows what it found and set up (subdevices, devices, the record
// line it runs on the virtual clock, the codec it probed), an interrupt it serviced, the idle
// power-down the control device asks for, a suspend with the resume finished two seconds later, the
// soft-modem request refused to user mode, and a clean removal. Its wave miniport is not built yet:
// no stream, so no playback channel, comes from the port class.
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "plat/iodevice.h"
#include "plat/nt.h"
#include "plat/portcls.h"
#include "scenario.h"
#include "sim/mirrow.h"

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow";
const char kParameters[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow\\Parameters";
constexpr ULONG kPowerDownControl = 0x22280C, kGetInterface = 0x222810;

std::string Hex(ULONG v, int width = 8) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(width) << std::setfill('0') << v;
    return s.str();
}

struct Run {
    drvhost::Context& ctx;
    sim::mirrow::Accelerator& chip;
    PDEVICE_OBJECT fdo = nullptr;
    bool ok = true;

    void Check(bool condition, const char* what) {
        if (!condition) {
            ctx.report << "FAILED: " << what << "\n";
            ok = false;
        }
    }
    uint16_t Codec(unsigned reg) { return chip.audio_codec()->peek(reg >> 1); }
    void Seconds(double s) { plat::nt::advance_us((uint64_t)(s * 1e6)); }
    void SetPower(DEVICE_POWER_STATE state) {
        POWER_STATE s;
        s.DeviceState = state;
        plat::portcls::power_management(fdo)->PowerChangeState(s);
    }
};

int run_mirrow(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "mirrow");
    if (!module.loaded()) return 1;
    plat::portcls::reset();
    plat::nt::reset();
    sim::mirrow::Accelerator::Options o;
    o.revision = 1;
    o.south_0x60 = 1u << 26;  // four-speaker strap
    auto chip = std::make_unique<sim::mirrow::Accelerator>(o);
    plat::nt::registry_set(kParameters, "SPK", REG_BINARY, {6, 0});
    Run run{ctx, *chip};

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver =
        plat::portcls::load_driver(module.entry<DRIVER_INITIALIZE*>("DriverEntry"), kServiceKey, &status);
    NTSTATUS added = plat::portcls::add_device(driver, &run.fdo);
    plat::portcls::Resources r;
    r.port(o.io_base, 0x100).interrupt(o.irq).memory(o.window_base, 0x1000);
    NTSTATUS started = run.fdo ? plat::portcls::start_device(run.fdo, r) : STATUS_UNSUCCESSFUL;
    ctx.report << "DriverEntry " << Hex(status) << ", AddDevice " << Hex(added) << ", start " << Hex(started) << "\n"
               << "chip: audio function revision " << int(o.revision) << ", straps: MPU-401/game port "
               << ((o.audio_0x44 & 0x20) ? "on" : "off") << ", south bridge 0x60 " << Hex(o.south_0x60)
               << ", no modem function; registry: SPK = 6\n";
    run.Check(status == STATUS_SUCCESS && added == STATUS_SUCCESS && started == STATUS_SUCCESS, "start");
    if (!run.ok) return 1;

    for (const auto& s : plat::portcls::subdevices(run.fdo)) ctx.report << "subdevice " << s.name << "\n";
    for (const auto& c : plat::portcls::connections(run.fdo))
        ctx.report << "connection " << c.from << " pin " << c.from_pin << " -> " << c.to << " pin " << c.to_pin << "\n";
    PDEVICE_OBJECT control = plat::nt::device_named("\\Device\\UmoAUD");
    PDEVICE_OBJECT modem = plat::nt::device_named("\\Device\\UmoSoftModem");
    ctx.report << "control device " << (control ? "\\Device\\UmoAUD" : "missing") << ", link \\DosDevices\\UmoAUD -> "
               << plat::nt::link_target("\\DosDevices\\UmoAUD") << "\n"
               << "soft modem enumerated on the AC-link: " << (modem ? "\\Device\\UmoSoftModem" : "no") << "\n"
               << "codec: " << chip->codec_writes() << " writes, master " << Hex(run.Codec(0x02), 4) << ", PCM out "
               << Hex(run.Codec(0x18), 4) << ", power-down " << Hex(run.Codec(0x26), 4) << "\n"
               << "AC-link " << (chip->link_running() ? "running" : "down") << ", " << chip->cold_resets()
               << " cold resets; interrupt line " << int(o.irq) << " level-triggered: "
               << ((sim::bus().io_read(0x4D1, 1) >> (o.irq - 8)) & 1 ? "yes" : "no") << "\n";
    run.Check(plat::portcls::subdevices(run.fdo).size() == 3 && control && modem, "subdevices and devices");

    // The record line the adapter started at 48 kHz runs on the virtual clock.
    uint64_t before = chip->frames_played(29);
    run.Seconds(0.1);
    uint64_t frames = chip->frames_played(29) - before;
    ctx.report << "record line: channels running " << Hex(chip->running_channels()) << ", channel 29 took " << frames
               << " frames in 100 ms\n";
    run.Check(frames == 4800, "record line at 48 kHz");

    // A volume key raises the line; the adapter's routine claims it.
    auto& line = sim::bus().irq(o.irq);
    chip->press_key(0x02);
    ctx.report << "volume-down key: interrupts raised " << line.raised() << ", claimed " << line.claimed() << "\n";
    run.Check(line.claimed() == 1, "key interrupt claimed");

    // Idle power-down after two seconds, asked for through the control device.
    std::vector<uint8_t> settings(12, 0);
    settings[0] = 2;
    auto reply = plat::nt::device_control(control, kPowerDownControl, settings, 0, UserMode);
    run.Seconds(2.5);
    ctx.report << "power-down control (2 s): " << Hex(reply.status) << "; codec power-down after 2.5 s "
               << Hex(run.Codec(0x26), 4) << "\n";
    run.Check(reply.status == STATUS_SUCCESS && (run.Codec(0x26) & 0x0300) == 0x0300, "idle power-down");

    // Suspend, resume; the resume finishes two seconds after D0.
    run.SetPower(PowerDeviceD3);
    ctx.report << "D3: channels running " << Hex(chip->running_channels()) << ", codec " << Hex(run.Codec(0x26), 4)
               << "\n";
    run.Seconds(5);
    run.SetPower(PowerDeviceD0);
    ctx.report << "D0: channels running " << Hex(chip->running_channels()) << "\n";
    run.Seconds(2.1);
    ctx.report << "2.1 s later: channels running " << Hex(chip->running_channels()) << ", codec power-down "
               << Hex(run.Codec(0x26), 4) << ", PCM out " << Hex(run.Codec(0x18), 4) << "\n";
    run.Check(chip->running_channels() == 1u << 29, "record line after the resume");

    // The interface table goes through a caller's address: refused to user mode.
    std::vector<uint8_t> address(4, 0);
    auto refused = plat::nt::device_control(modem, kGetInterface, address, 4, UserMode);
    ctx.report << "soft-modem interface request from user mode: " << Hex(refused.status) << "\n";
    run.Check(refused.status == STATUS_INVALID_PARAMETER, "user-mode interface request refused");

    // Removal takes the control device with it; then the driver unloads.
    IRP irp;
    PlatInitializeIrp(&irp, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    plat::portcls::dispatch(run.fdo, &irp);
    plat::portcls::unload_driver(driver);
    bool clean = plat::nt::pool_leak_report().empty();
    ctx.report << "removed: control device " << (plat::nt::device_named("\\Device\\UmoAUD") ? "left" : "gone")
               << ", ports left " << plat::portcls::live_ports() << ", interrupt "
               << (line.connected() ? "still connected" : "disconnected") << "; pool "
               << (clean ? "clean" : "leaks:\n" + plat::nt::pool_leak_report()) << "\n";
    run.Check(clean && !line.connected() && plat::portcls::live_ports() == 0, "clean removal");
    std::string errors;
    for (const auto& e : plat::nt::kernel_errors()) errors += "  " + e + "\n";
    if (!errors.empty()) ctx.report << "kernel reports:\n" << errors;
    plat::portcls::reset();
    chip.reset();
    plat::nt::reset();
    return run.ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("mirrow", "audio accelerator driver beside its south bridge", run_mirrow);
