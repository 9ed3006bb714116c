// The port's side of a miniport's life: registration, discovery on the PCI bus, the devices it
// started, and the calls the system makes on them (requests, interrupts, power, children).
#include <cstring>
#include <memory>

#include "internal.h"
#include "nt/debug.h"
#include "nt/io.h"
#include "nt/irql.h"
#include "plat/nt.h"
#include "sim/bus.h"

namespace plat::videoport::detail {

Port& port() {
    static Port p;
    return p;
}

void report(std::string what) { port().reports.push_back(std::move(what)); }

// An extension is in use before its device is listed, so three places are searched: the record
// being found, the started devices, and the secondary views waiting for their primary. Null
// matches none of them and is reported like a foreign pointer.
DeviceRecord* record_of(PVOID extension, const char* caller) {
    Port& p = port();
    if (extension) {
        if (p.finding && p.finding->extension.get() == extension) return p.finding;
        for (auto& d : p.devices)
            if (d->extension.get() == extension) return d.get();
        for (auto& d : p.pending_secondaries)
            if (d->extension.get() == extension) return d.get();
    }
    report(std::string(caller) + ": not a device extension of the port");
    return nullptr;
}

}  // namespace plat::videoport::detail

using namespace plat::videoport::detail;

namespace {

constexpr const char* kServicesRoot = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
constexpr KIRQL kDeviceLevel = 5;  // the level the port connects a miniport's interrupt at

// These have static storage because the driver entry receives their addresses and the miniport may
// use them after load() returns.
DRIVER_OBJECT g_driver_object;
DRIVER_EXTENSION g_driver_extension;
std::u16string g_registry_path_text;
UNICODE_STRING g_registry_path;

std::unique_ptr<DeviceRecord> new_record(uint8_t bus, uint8_t device, uint8_t function) {
    Port& p = port();
    auto r = std::make_unique<DeviceRecord>();
    r->extension_size = p.init.HwDeviceExtensionSize;
    // Never a null extension, even for a miniport that keeps no state.
    r->extension.reset(new uint8_t[r->extension_size ? r->extension_size : 1]());
    r->bus = bus;
    r->device = device;
    r->function = function;
    // The number is used up even if the device then fails to start. If the first of two functions
    // fails, the second is index 0 in the device list but has the registry key ending in Device1.
    r->number = p.next_device_number++;
    r->registry_key = plat::videoport::device_key(p.service, r->number);
    r->registry_path = plat::nt::widen(r->registry_key);
    // The terminator is stored explicitly because the miniport gets a bare pointer to this text.
    r->registry_path.push_back(u'\0');
    return r;
}

// Runs as the connected service routine with the record as its context. While the miniport has its
// interrupt disabled, it answers FALSE without calling the handler; the connection itself stays.
BOOLEAN NTAPI interrupt_trampoline(PKINTERRUPT, PVOID context) {
    auto* r = static_cast<DeviceRecord*>(context);
    if (r->interrupt_disabled) return FALSE;
    return port().init.HwInterrupt(r->extension.get());
}

// The line the miniport's configuration still names after find-adapter: one that cleared the level
// and vector gets no interrupt connected.
void connect_interrupt(DeviceRecord& r, sim::PciFunction& f) {
    if (!port().init.HwInterrupt) return;
    // Configuration offset 0x3D is the interrupt pin; zero means the function uses none.
    uint8_t pin = f.peek(0x3D, 1);
    ULONG line = r.config.BusInterruptLevel;
    // Level and vector must both be zero to skip the connection; a zero level with a vector still
    // connects.
    if (!pin || (!line && !r.config.BusInterruptVector)) return;
    if (!NT_SUCCESS(IoConnectInterrupt(&r.interrupt, interrupt_trampoline, &r, nullptr, line, kDeviceLevel,
                                       kDeviceLevel, LevelSensitive, TRUE, 1, FALSE)))
        report("VideoPortInitialize: the interrupt of a started device could not be connected");
}

// One display function: a zeroed extension, find-adapter, initialise.
void discover(sim::PciFunction& f) {
    Port& p = port();
    auto rec = new_record(f.bus(), f.device(), f.function());
    VIDEO_PORT_CONFIG_INFO& c = rec->config;
    c.Length = sizeof(VIDEO_PORT_CONFIG_INFO);
    c.SystemIoBusNumber = f.bus();
    c.AdapterInterfaceType = PCIBus;
    // Offset 0x3C is the interrupt line register. This is a starting value: find-adapter may
    // change it, and connect_interrupt reads the result.
    c.BusInterruptLevel = c.BusInterruptVector = f.peek(0x3C, 1);
    c.InterruptMode = LevelSensitive;
    // Points into the record's own string, which must not be changed from here on. Moving the
    // unique_ptr later leaves the record, and so this pointer, where it is.
    c.DriverRegistryPath = rec->registry_path.data();
    c.SystemMemorySize = 256ull << 20;

    // Starts out as a device that does not exist and is not initialised; the two calls below
    // overwrite that as far as they get.
    plat::videoport::Discovery d{f.bus(), f.device(), f.function(), static_cast<uint16_t>(f.peek(0, 2)),
                                 static_cast<uint16_t>(f.peek(2, 2)), ERROR_DEV_NOT_EXIST, false};
    UCHAR again = FALSE;
    // Lets record_of accept the extension during find-adapter and initialise, when the record is
    // not in the device list yet.
    p.finding = rec.get();
    d.status = p.init.HwFindAdapter(rec->extension.get(), p.hw_context, nullptr, &c, &again);
    if (d.status == NO_ERROR) d.initialized = p.init.HwInitialize(rec->extension.get()) != FALSE;
    // Cleared before any path on which the record is destroyed, so it does not outlive what it
    // points to.
    p.finding = nullptr;
    // Failed functions are recorded as well, so discoveries() can hold more entries than there are
    // devices.
    p.discoveries.push_back(d);

    // Taken over before the early return, so the secondary views of a device that failed are
    // destroyed with it instead of being attached to the next function.
    auto secondaries = std::move(p.pending_secondaries);
    p.pending_secondaries.clear();
    if (!d.initialized) return;  // what find-adapter left behind is the miniport's
    connect_interrupt(*rec, f);
    // The index the primary is about to get. If two devices are already listed, the primary
    // becomes 2 and its secondary view 3, with primary set to 2.
    unsigned primary = static_cast<unsigned>(p.devices.size());
    p.devices.push_back(std::move(rec));
    for (auto& s : secondaries) {
        s->primary = primary;
        p.devices.push_back(std::move(s));
    }
}

// A vendor id of 0xFFFF means nothing answers there; base class 0x03 at offset 0x0B is a display
// controller.
bool is_display_function(sim::PciFunction& f) { return f.peek(0, 2) != 0xFFFF && f.peek(0x0B, 1) == 0x03; }

// A bad index is reported and yields a shared record with a null extension. Callers that go on to
// the miniport test the extension first and turn back.
DeviceRecord& device(unsigned n) {
    Port& p = port();
    if (n >= p.devices.size()) {
        report("no device " + std::to_string(n));
        static DeviceRecord none;
        return none;
    }
    return *p.devices[n];
}

}  // namespace

extern "C" ULONG NTAPI VideoPortInitialize(PVOID Argument1, PVOID Argument2,
                                           PVIDEO_HW_INITIALIZATION_DATA init, PVOID HwContext) {
    Port& p = port();
    if (!Argument1 || !Argument2) return STATUS_INVALID_PARAMETER_1;
    if (!init || init->HwInitDataSize < sizeof(VIDEO_HW_INITIALIZATION_DATA)) return STATUS_INVALID_PARAMETER_2;
    // These three callbacks are required, so discover and request call them without a test. The
    // others are optional and are tested at their call sites.
    if (!init->HwFindAdapter || !init->HwInitialize || !init->HwStartIO) return STATUS_INVALID_PARAMETER;
    if (init->AdapterInterfaceType != PCIBus) {
        report("VideoPortInitialize: only PCI adapters are discovered");
        return STATUS_NO_SUCH_DEVICE;
    }
    // Calls rejected above this point leave the port unregistered and may be repeated. Once
    // registered, the first registration stands until reset().
    if (p.registered) {
        report("VideoPortInitialize: the miniport registered twice");
        return STATUS_INVALID_PARAMETER;
    }
    p.registered = true;
    // Stored by value before discovery starts, because the callbacks are reached through this
    // copy; the miniport's own structure need not outlive the call.
    p.init = *init;
    p.hw_context = HwContext;
    for (sim::PciFunction* f : sim::bus().pci_functions())
        if (is_display_function(*f)) discover(*f);
    // One started device is enough for success, even if other functions failed.
    return p.devices.empty() ? STATUS_NO_SUCH_DEVICE : STATUS_SUCCESS;
}

extern "C" VP_STATUS NTAPI VideoPortCreateSecondaryDisplay(PVOID HwDeviceExtension, PVOID* SecondaryDeviceExtension,
                                                          ULONG) {
    Port& p = port();
    DeviceRecord* r = record_of(HwDeviceExtension, "VideoPortCreateSecondaryDisplay");
    if (!r || !SecondaryDeviceExtension) return ERROR_INVALID_PARAMETER;
    // Refuses both a second view of the same adapter and a view of a view.
    if (r->secondary || r->has_secondary) {
        report("VideoPortCreateSecondaryDisplay: one secondary view per adapter");
        return ERROR_INVALID_PARAMETER;
    }
    // The injected failure returns before anything is changed, so a later attempt on the same
    // adapter can still succeed.
    if (p.fail_secondary) return ERROR_DEV_NOT_EXIST;
    auto s = new_record(r->bus, r->device, r->function);
    s->secondary = true;
    s->config = r->config;
    // The copied configuration still points at the primary's registry path, so it is redirected to
    // the view's own.
    s->config.DriverRegistryPath = s->registry_path.data();
    r->has_secondary = true;
    *SecondaryDeviceExtension = s->extension.get();
    // While the primary is being found it has no index, so the view waits and discover fills in
    // its primary. Once the primary is listed, its index is looked up and the view joins the list
    // at once.
    if (p.finding == r) {
        p.pending_secondaries.push_back(std::move(s));
    } else {
        for (unsigned i = 0; i < p.devices.size(); ++i)
            if (p.devices[i].get() == r) s->primary = i;
        p.devices.push_back(std::move(s));
    }
    return NO_ERROR;
}

// The port enumerates once the request in progress has returned, as it would from its own thread.
extern "C" VP_STATUS NTAPI VideoPortEnumerateChildren(PVOID HwDeviceExtension, PVOID) {
    DeviceRecord* r = record_of(HwDeviceExtension, "VideoPortEnumerateChildren");
    if (!r) return ERROR_INVALID_PARAMETER;
    // Sets a flag that request() acts on after start-I/O returns. Several calls within one request
    // therefore lead to a single enumeration.
    r->enumeration_asked = true;
    return NO_ERROR;
}

// High priority runs with the device's interrupt held off, medium at dispatch level, low as called.
extern "C" BOOLEAN NTAPI VideoPortSynchronizeExecution(PVOID HwDeviceExtension, VIDEO_SYNCHRONIZE_PRIORITY Priority,
                                                       PMINIPORT_SYNCHRONIZE_ROUTINE routine, PVOID Context) {
    DeviceRecord* r = record_of(HwDeviceExtension, "VideoPortSynchronizeExecution");
    if (!r || !routine) return FALSE;
    // High priority without a connected interrupt falls through and is run at the device level
    // instead.
    if (Priority == VpHighPriority && r->interrupt) return KeSynchronizeExecution(r->interrupt, routine, Context);
    if (Priority == VpLowPriority) return routine(Context);
    KIRQL old;
    KeRaiseIrql(Priority == VpHighPriority ? kDeviceLevel : DISPATCH_LEVEL, &old);
    BOOLEAN result = routine(Context);
    // The level must be restored before returning, so the routine's result is kept in a local
    // first.
    KeLowerIrql(old);
    return result;
}

extern "C" PVOID NTAPI VideoPortGetAssociatedDeviceExtension(PVOID DeviceObject) {
    Port& p = port();
    // Searches listed devices; an object that matches none gives null without a report.
    for (auto& d : p.devices)
        if (DeviceObject && &d->object == DeviceObject) return d->extension.get();
    return nullptr;
}

static VP_STATUS set_interrupt(PVOID HwDeviceExtension, bool enable, const char* caller) {
    DeviceRecord* r = record_of(HwDeviceExtension, caller);
    // No interrupt is connected until initialise has succeeded, so a call from find-adapter or
    // initialise fails with this error.
    if (!r || !r->interrupt) return ERROR_INVALID_FUNCTION;
    r->interrupt_disabled = !enable;
    return NO_ERROR;
}

extern "C" VP_STATUS NTAPI VideoPortEnableInterrupt(PVOID HwDeviceExtension) {
    return set_interrupt(HwDeviceExtension, true, "VideoPortEnableInterrupt");
}

extern "C" VP_STATUS NTAPI VideoPortDisableInterrupt(PVOID HwDeviceExtension) {
    return set_interrupt(HwDeviceExtension, false, "VideoPortDisableInterrupt");
}

extern "C" VOID NTAPI VideoPortAcquireDeviceLock(PVOID HwDeviceExtension) {
    if (DeviceRecord* r = record_of(HwDeviceExtension, "VideoPortAcquireDeviceLock")) {
        // A nested acquire is reported but still counted. Two acquires give one report and depth
        // 2, and the two releases that follow are not reported.
        if (r->lock_depth) report("VideoPortAcquireDeviceLock: the device lock is already held");
        ++r->lock_depth;
    }
}

extern "C" VOID NTAPI VideoPortReleaseDeviceLock(PVOID HwDeviceExtension) {
    if (DeviceRecord* r = record_of(HwDeviceExtension, "VideoPortReleaseDeviceLock")) {
        if (!r->lock_depth)
            report("VideoPortReleaseDeviceLock: the device lock is not held");
        else
            --r->lock_depth;
    }
}

namespace plat::videoport {

void reset() {
    Port& p = port();
    // Each connected routine has its record as context, so interrupts are disconnected before the
    // records are freed.
    for (auto& d : p.devices)
        if (d->interrupt) IoDisconnectInterrupt(d->interrupt);
    p.devices.clear();
    p.pending_secondaries.clear();
    p.discoveries.clear();
    p.reports.clear();
    p.registered = false;
    p.init = {};
    p.hw_context = nullptr;
    p.finding = nullptr;
    p.next_device_number = 0;
    p.fail_secondary = false;
    reset_services();
    reset_video_input();
    reset_buffers();
    reset_agp();
    reset_files();
    reset_bios();
}

std::string device_key(std::string_view service, unsigned n) {
    return std::string(kServicesRoot) + std::string(service) + "\\Device" + std::to_string(n);
}

ULONG load(DriverEntryFn entry, std::string_view service) {
    Port& p = port();
    // Must be set before the driver entry runs, because VideoPortInitialize is called from there
    // and builds the registry keys from it.
    p.service = std::string(service);
    g_driver_object = {};
    g_driver_extension = {};
    g_driver_object.DriverExtension = &g_driver_extension;
    g_driver_extension.DriverObject = &g_driver_object;
    g_registry_path_text = plat::nt::widen(std::string(kServicesRoot) + std::string(service));
    g_registry_path.Buffer = g_registry_path_text.data();
    // UNICODE_STRING lengths are in bytes, two per character, without the terminator.
    g_registry_path.Length = static_cast<USHORT>(g_registry_path_text.size() * 2);
    g_registry_path.MaximumLength = g_registry_path.Length;
    return entry(&g_driver_object, &g_registry_path);
}

const std::vector<Discovery>& discoveries() { return port().discoveries; }
unsigned device_count() { return static_cast<unsigned>(port().devices.size()); }
PVOID extension(unsigned n) { return device(n).extension.get(); }
bool is_secondary(unsigned n) { return device(n).secondary; }
VIDEO_PORT_CONFIG_INFO& config_info(unsigned n) { return device(n).config; }

// Unlike record_of, an unknown pointer is not reported, so callers can use this to probe.
std::optional<unsigned> device_of(PVOID ext) {
    Port& p = port();
    for (unsigned i = 0; i < p.devices.size(); ++i)
        if (p.devices[i]->extension.get() == ext) return i;
    return std::nullopt;
}

Reply request(unsigned n, ULONG code, const void* input, ULONG input_length, ULONG output_length) {
    Reply reply;
    DeviceRecord& r = device(n);
    if (!r.extension) return reply;
    // Input and output share one buffer, sized for the larger. With 4 bytes in and 16 out, it has
    // 16 bytes, the first 4 holding the input and the rest zero. A miniport must therefore read
    // its input before it writes output over it.
    ULONG size = input_length > output_length ? input_length : output_length;
    // Exactly as long as the larger length, so the sanitizer sees any overrun.
    std::unique_ptr<uint8_t[]> buffer(size ? new uint8_t[size]() : nullptr);
    if (input_length && input) std::memcpy(buffer.get(), input, input_length);
    STATUS_BLOCK status{};
    VIDEO_REQUEST_PACKET packet{code, &status, buffer.get(), input_length, buffer.get(), output_length};
    BOOLEAN done = port().init.HwStartIO(r.extension.get(), &packet);
    if (!done) report("start-I/O returned FALSE for request " + std::to_string(code));
    reply.status = status.Status;
    reply.information = static_cast<ULONG>(status.Information);
    if (r.enumeration_asked) {
        // Cleared before enumerating, so that a new request for enumeration made by the miniport
        // meanwhile is kept for the next call.
        r.enumeration_asked = false;
        r.children = enumerate_children(n);
        ++r.enumerations;
    }
    // Too large a count is reported on success, while the copy below is limited whatever the
    // status. With an output length of 8 and Information 12, the reply carries 8 bytes.
    if (reply.status == NO_ERROR && reply.information > output_length)
        report("request " + std::to_string(code) + ": Information " + std::to_string(reply.information) +
               " exceeds the output length " + std::to_string(output_length));
    ULONG copied = reply.information < output_length ? reply.information : output_length;
    reply.output.assign(buffer.get(), buffer.get() + copied);
    // Keeps the whole buffer, so bytes written beyond what Information claims can be examined too.
    reply.buffer.assign(buffer.get(), buffer.get() + size);
    return reply;
}

Reply request(unsigned n, ULONG code, const std::vector<uint8_t>& input, ULONG output_length) {
    return request(n, code, input.data(), static_cast<ULONG>(input.size()), output_length);
}

PDEVICE_OBJECT device_object(unsigned n) { return &device(n).object; }

bool interrupt_enabled(unsigned n) { return device(n).interrupt && !device(n).interrupt_disabled; }

// Calls the miniport's handler directly, so it works without a connected interrupt but still
// respects a disabled one. True means the handler claimed the interrupt.
bool interrupt(unsigned n) {
    DeviceRecord& r = device(n);
    if (!r.extension || !port().init.HwInterrupt || r.interrupt_disabled) return false;
    return port().init.HwInterrupt(r.extension.get()) != FALSE;
}

static VP_STATUS power(unsigned n, ULONG hw_id, ULONG state, bool set) {
    DeviceRecord& r = device(n);
    auto fn = set ? port().init.HwSetPowerState : port().init.HwGetPowerState;
    if (!r.extension || !fn) return ERROR_INVALID_FUNCTION;
    // For a query, the state passed in is the one being asked about. The structure is discarded
    // afterwards; the answer is the returned status.
    VIDEO_POWER_MANAGEMENT pm{sizeof(VIDEO_POWER_MANAGEMENT), 0, state};
    return fn(r.extension.get(), hw_id, &pm);
}

VP_STATUS set_power(unsigned n, ULONG hw_id, ULONG state) { return power(n, hw_id, state, true); }
VP_STATUS get_power(unsigned n, ULONG hw_id, ULONG state) { return power(n, hw_id, state, false); }

BOOLEAN reset_hw(unsigned n, ULONG columns, ULONG rows) {
    DeviceRecord& r = device(n);
    if (!r.extension || !port().init.HwResetHw) return FALSE;
    return port().init.HwResetHw(r.extension.get(), columns, rows);
}

Child child_descriptor(unsigned n, ULONG index, ULONG descriptor_size) {
    // The result if the miniport cannot be asked; its error status also ends enumerate_children.
    Child c{index, ERROR_INVALID_FUNCTION, Other, 0, {}};
    DeviceRecord& r = device(n);
    if (!r.extension || !port().init.HwGetVideoChildDescriptor) return c;
    std::unique_ptr<uint8_t[]> descriptor(new uint8_t[descriptor_size ? descriptor_size : 1]());
    VIDEO_CHILD_ENUM_INFO info{sizeof(VIDEO_CHILD_ENUM_INFO), descriptor_size, index, 0, nullptr};
    ULONG unused = 0;
    c.status = port().init.HwGetVideoChildDescriptor(r.extension.get(), &info, &c.type, descriptor.get(), &c.uid,
                                                     &unused);
    // The full descriptor size is copied whatever the status, with zeros where the miniport wrote
    // nothing.
    c.descriptor.assign(descriptor.get(), descriptor.get() + descriptor_size);
    return c;
}

std::vector<Child> enumerate_children(unsigned n, ULONG descriptor_size) {
    std::vector<Child> children;
    // Indexes run from 1 to 63. The limit ends the loop for a miniport that reports more children
    // without end.
    for (ULONG index = 1; index < 64; ++index) {
        Child c = child_descriptor(n, index, descriptor_size);
        // Both accepted statuses add a child and go on to the next index; any other one ends the
        // list, and that child is dropped.
        if (c.status != ERROR_MORE_DATA && c.status != NO_ERROR) break;
        children.push_back(std::move(c));
    }
    return children;
}

// Counts the enumerations made by request(); calling enumerate_children directly changes neither
// this nor the stored children.
unsigned child_enumerations(unsigned n) { return device(n).enumerations; }
const std::vector<Child>& enumerated_children(unsigned n) { return device(n).children; }

const std::vector<std::string>& reports() { return port().reports; }
void clear_reports() { port().reports.clear(); }
void fail_secondary_display(bool fail) { port().fail_secondary = fail; }

}  // namespace plat::videoport
