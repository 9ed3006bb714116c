// The adapter driver's life in the port class: driver and device set-up, start, the registrations the
// adapter makes, and removal.
#include <cstdio>
#include <memory>

#include "internal.h"
#include "plat/portcls_driver.h"

namespace plat::portcls::detail {

// One instance shared by the whole port class, built on first use so that it does not depend on
// the initialization order of other source files. reset() assigns over it, so references to the
// State object itself stay valid.
State& state() {
    static State s;
    return s;
}

// The pointer leads into the map and is good only until the record is erased. Callers use the null
// result to reject a device object that was not added here.
DeviceRecord* device(PDEVICE_OBJECT fdo) {
    auto it = state().devices.find(fdo);
    return it == state().devices.end() ? nullptr : &it->second;
}

void port_created() { ++state().live_ports; }
void port_destroyed() { --state().live_ports; }
// Counted before the request, so code that runs inside RequestService already sees its own
// notification. A null group is neither counted nor called.
void notify_service_group(PSERVICEGROUP group) {
    if (!group) return;
    ++state().notifications[group];
    group->RequestService();
}

}  // namespace plat::portcls::detail

using namespace plat::portcls;
using detail::state;

namespace {

// Must stay at one address: the driver object points to the extension beside it, and
// registry_path.Buffer points into path. Holding each block through a unique_ptr lets the vector
// grow without moving it.
struct DriverBlock {
    DRIVER_OBJECT object;
    DRIVER_EXTENSION extension;
    std::u16string path;
    UNICODE_STRING registry_path;
};
std::vector<std::unique_ptr<DriverBlock>> g_drivers;

struct DeviceBlock {
    DEVICE_OBJECT object;
    std::vector<uint64_t> extension;  // 8-byte aligned storage
};
// Blocks are freed only by reset(). Removing a device drops its record but leaves its device
// object in memory.
std::vector<std::unique_ptr<DeviceBlock>> g_device_blocks;

PDEVICE_OBJECT NewDevice(PDRIVER_OBJECT driver, ULONG extension_size) {
    auto block = std::make_unique<DeviceBlock>();
    block->object.Size = sizeof(DEVICE_OBJECT);
    block->object.DriverObject = driver;
    block->object.Flags = DO_DEVICE_INITIALIZING;
    // Rounds up to whole 8-byte words with at least one byte to spare: 20 bytes give 3 words, and
    // 16 bytes also give 3. The vector must not be resized later, since DeviceExtension points at
    // its storage.
    block->extension.assign(extension_size / sizeof(uint64_t) + 1, 0);
    block->object.DeviceExtension = extension_size ? block->extension.data() : nullptr;
    PDEVICE_OBJECT device = &block->object;
    g_device_blocks.push_back(std::move(block));
    return device;
}

// The port class's own handlers for the requests an adapter driver does not serve itself.
NTSTATUS PortClassSystemControl(PDEVICE_OBJECT, PIRP irp) {
    ++state().system_control_calls;
    // Passed down to the physical device, which has no WMI provider of its own.
    NTSTATUS status = irp->IoStatus.Status;
    // The status was copied out first because the request may no longer be usable once it has been
    // completed.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS PortClassDispatch(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_SUPPORTED;
}

VOID PortClassUnload(PDRIVER_OBJECT) {}

// Drops what the port class holds for a device but leaves the record in the map; the caller erases
// it. The miniport is let go while the port is still referenced, then Release gives back the
// reference taken at registration. Connections hold names, not references, so they are just
// erased. Clearing record.power makes a second pass harmless.
void RemoveDevice(detail::DeviceRecord& record) {
    auto& subs = state().subdevices;
    for (auto it = subs.begin(); it != subs.end();) {
        if (it->device == record.fdo) {
            detail::release_miniport(it->port);
            it->port->Release();
            it = subs.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(state().connections, [&](const Connection& c) { return c.device == record.fdo; });
    if (record.power) {
        record.power->Release();
        record.power = nullptr;
    }
}

// Compares raw pointers, so the port must be passed through the same interface pointer that was
// registered. The "?" result means not found, and the connection code tests for it.
std::string NameOf(PDEVICE_OBJECT device, PUNKNOWN port) {
    for (const auto& s : state().subdevices)
        if (s.device == device && s.port == port) return s.name;
    return "?";
}

}  // namespace

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path,
                                   PDRIVER_ADD_DEVICE add_device) {
    if (!driver || !registry_path || !add_device) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS failure = initialize_adapter_driver_failure(); failure != STATUS_SUCCESS) return failure;
    // Every slot gets a handler, so dispatch() can call through the table without a null check.
    // This overwrites the whole table: a driver that wants its own handlers must install them
    // after this call.
    for (auto& entry : driver->MajorFunction) entry = PortClassDispatch;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = PortClassSystemControl;
    driver->DriverUnload = PortClassUnload;
    if (driver->DriverExtension) driver->DriverExtension->AddDevice = add_device;
    // add_device() looks the routine up here, not in the driver extension, so changing the
    // extension afterwards has no effect on it.
    state().add_device[driver] = add_device;
    return STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, PCPFNSTARTDEVICE start, ULONG max_objects,
                            ULONG extension_size) {
    if (!driver || !pdo || !start) return STATUS_INVALID_PARAMETER;
    if (extension_size < PORT_CLASS_DEVICE_EXTENSION_SIZE) return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT fdo = NewDevice(driver, extension_size);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    // This link is how add_device() finds the functional device that the driver's routine created.
    pdo->AttachedDevice = fdo;
    detail::DeviceRecord record;
    record.fdo = fdo;
    record.pdo = pdo;
    record.driver = driver;
    record.start = start;
    record.max_objects = max_objects;
    record.extension_size = extension_size;
    // Numbers are not reused after a removal, so each device added since the last reset gets its
    // own driver key path.
    record.number = state().next_device++;
    state().devices[fdo] = record;
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT fdo, PWSTR name, PUNKNOWN unknown) {
    detail::DeviceRecord* record = detail::device(fdo);
    if (!record || !name || !unknown) return STATUS_INVALID_PARAMETER;
    std::string text = plat::nt::narrow(name);
    // A failure set for this name is returned before anything is recorded, so the attempt leaves
    // no trace.
    auto failure = state().subdevice_failures.find(text);
    if (failure != state().subdevice_failures.end()) return failure->second;
    // Names need to be unique only within one device. With max_objects 2 and "a" and "b"
    // registered, "a" again reports a collision, while "c" reports insufficient resources.
    ULONG count = 0;
    for (const auto& s : state().subdevices) {
        if (s.device != fdo) continue;
        if (s.name == text) return STATUS_OBJECT_NAME_COLLISION;
        ++count;
    }
    if (count >= record->max_objects) return STATUS_INSUFFICIENT_RESOURCES;
    GUID port_class{};
    PUNKNOWN miniport = nullptr;
    // Serves as the test that the object is a port. The miniport is not kept; subdevices() asks
    // for it again.
    if (!detail::port_info(unknown, &port_class, &miniport)) return STATUS_INVALID_PARAMETER;
    // This reference belongs to the subdevice entry and is released in RemoveDevice.
    unknown->AddRef();
    state().subdevices.push_back({fdo, text, unknown, port_class});
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT fdo, PUNKNOWN from, ULONG from_pin, PUNKNOWN to, ULONG to_pin) {
    if (!detail::device(fdo) || !from || !to) return STATUS_INVALID_PARAMETER;
    // Counts down over calls with valid arguments. Set to 2, the first call passes (2 to 1), the
    // second fails (1 to 0), and later calls pass because 0 turns the countdown off.
    if (state().connection_fail_nth && --state().connection_fail_nth == 0) return state().connection_failure;
    std::string from_name = NameOf(fdo, from), to_name = NameOf(fdo, to);
    // Both ends must be subdevices of this adapter.
    if (from_name == "?" || to_name == "?") return STATUS_INVALID_PARAMETER;
    state().connections.push_back({fdo, from_name, from_pin, to_name, to_pin});
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN unknown, PVOID device_object) {
    detail::DeviceRecord* record = detail::device(static_cast<PDEVICE_OBJECT>(device_object));
    if (!record || !unknown) return STATUS_INVALID_PARAMETER;
    if (state().power_failure != STATUS_SUCCESS) return state().power_failure;
    PVOID power = nullptr;
    NTSTATUS status = unknown->QueryInterface(IID_IAdapterPowerManagement, &power);
    if (!NT_SUCCESS(status)) return status;
    // The new reference is already held here, so registering the same object twice cannot drop its
    // last reference. A failed query returns earlier and keeps the previous registration.
    if (record->power) record->power->Release();
    record->power = static_cast<PADAPTERPOWERMANAGEMENT>(power);
    return STATUS_SUCCESS;
}

// In the 100-nanosecond units of the interrupt time. Passing 0 yields the current time, which can
// serve as `since` in a later call.
ULONGLONG PcGetTimeInterval(ULONGLONG since) { return KeQueryInterruptTime() - since; }

// Major decides first, minor only on a tie: at 1.5, asking for 1.2 or 0.9 succeeds and 1.6 fails.
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
    const auto& s = state();
    return s.wdm_major > major || (s.wdm_major == major && s.wdm_minor >= minor);
}

namespace plat::portcls {

void reset() {
    // Must come before the state is replaced, because RemoveDevice finds the references to release
    // in its lists. The device and driver blocks go last, after the records that point to them.
    for (auto& [fdo, record] : state().devices) RemoveDevice(record);
    state() = detail::State{};
    detail::reset_driver_services();
    g_drivers.clear();
    g_device_blocks.clear();
}

PDRIVER_OBJECT load_driver(DRIVER_INITIALIZE* entry, std::u16string_view registry_path, NTSTATUS* status) {
    auto block = std::make_unique<DriverBlock>();
    block->object.Size = sizeof(DRIVER_OBJECT);
    block->object.DriverExtension = &block->extension;
    block->extension.DriverObject = &block->object;
    block->path = registry_path;
    block->registry_path.Buffer = block->path.data();
    // Lengths are in bytes and leave out the terminator: 10 characters give 20.
    block->registry_path.Length = (USHORT)(block->path.size() * sizeof(WCHAR));
    block->registry_path.MaximumLength = block->registry_path.Length;
    PDRIVER_OBJECT driver = &block->object;
    UNICODE_STRING* path = &block->registry_path;
    // The raw pointers are taken before this move, which leaves `block` null. The driver comes
    // back even when its entry routine fails, so success must be read from `status`.
    g_drivers.push_back(std::move(block));
    state().drivers.push_back(driver);
    NTSTATUS result = entry(driver, path);
    if (status) *status = result;
    return driver;
}

NTSTATUS add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT* fdo) {
    auto it = state().add_device.find(driver);
    if (it == state().add_device.end()) return STATUS_INVALID_DEVICE_REQUEST;
    PDEVICE_OBJECT pdo = NewDevice(driver, 0);
    NTSTATUS status = it->second(driver, pdo);
    // Stays null if the driver's routine returned without attaching a device.
    if (fdo) *fdo = pdo->AttachedDevice;
    return status;
}

NTSTATUS start_device(PDEVICE_OBJECT fdo, const Resources& resources) {
    detail::DeviceRecord* record = detail::device(fdo);
    if (!record) return STATUS_INVALID_PARAMETER;
    PRESOURCELIST list = new_resource_list(resources);
    if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    IRP irp;
    PlatInitializeIrp(&irp, IRP_MJ_PNP, 0);
    NTSTATUS status = record->start(fdo, &irp, list);
    // Drops the creator's reference. A start routine that keeps the list needs a reference of its
    // own, and it must not keep the request, which lives on this stack frame.
    list->Release();
    return status;
}

namespace detail {
void remove_device(PDEVICE_OBJECT fdo) {
    auto it = state().devices.find(fdo);
    if (it == state().devices.end()) return;
    RemoveDevice(it->second);
    state().devices.erase(it);
}
}  // namespace detail

void unload_driver(PDRIVER_OBJECT driver) {
    // Devices go before the driver's unload routine runs. The driver block itself stays until
    // reset().
    for (auto it = state().devices.begin(); it != state().devices.end();) {
        if (it->second.driver == driver) {
            RemoveDevice(it->second);
            it = state().devices.erase(it);
        } else {
            ++it;
        }
    }
    if (driver->DriverUnload) driver->DriverUnload(driver);
}

// The handler comes from the table of the device's driver, indexed by the major function in the
// current stack location, which the caller must have set up.
NTSTATUS dispatch(PDEVICE_OBJECT fdo, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = fdo;
    return fdo->DriverObject->MajorFunction[stack->MajorFunction](fdo, irp);
}

PDEVICE_OBJECT physical_device(PDEVICE_OBJECT fdo) {
    detail::DeviceRecord* record = detail::device(fdo);
    return record ? record->pdo : nullptr;
}

std::string driver_key_path(PDEVICE_OBJECT fdo) {
    detail::DeviceRecord* record = detail::device(fdo);
    if (!record) return {};
    char number[8];
    // Pads to four digits: device 7 gets a key ending in \0007.
    std::snprintf(number, sizeof(number), "%04u", record->number);
    return std::string("\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\Media\\") + number;
}

std::vector<Subdevice> subdevices(PDEVICE_OBJECT fdo) {
    std::vector<Subdevice> out;
    for (const auto& s : state().subdevices) {
        // A null `fdo` selects the subdevices of all devices.
        if (fdo && s.device != fdo) continue;
        GUID port_class{};
        PUNKNOWN miniport = nullptr;
        detail::port_info(s.port, &port_class, &miniport);
        out.push_back({s.device, s.name, s.port, s.port_class, miniport});
    }
    return out;
}

std::vector<Connection> connections(PDEVICE_OBJECT fdo) {
    std::vector<Connection> out;
    for (const auto& c : state().connections)
        if (!fdo || c.device == fdo) out.push_back(c);
    return out;
}

// No reference is added for the caller; the record keeps its own until removal or a new
// registration.
PADAPTERPOWERMANAGEMENT power_management(PDEVICE_OBJECT fdo) {
    detail::DeviceRecord* record = detail::device(fdo);
    return record ? record->power : nullptr;
}

size_t live_ports() { return state().live_ports; }
void set_port_events(bool offered) { state().port_events = offered; }

void fail_new_port(REFCLSID class_id, NTSTATUS status) {
    auto& list = state().new_port_failures;
    // Removes any earlier entry for the class first, so there is at most one, and STATUS_SUCCESS
    // simply clears it.
    std::erase_if(list, [&](const auto& f) { return IsEqualGUID(f.first, class_id); });
    if (status != STATUS_SUCCESS) list.push_back({class_id, status});
}

void fail_register_subdevice(std::string_view name, NTSTATUS status) {
    if (status == STATUS_SUCCESS)
        state().subdevice_failures.erase(std::string(name));
    else
        state().subdevice_failures[std::string(name)] = status;
}

void fail_physical_connection(unsigned nth, NTSTATUS status) {
    state().connection_fail_nth = nth;
    state().connection_failure = status;
}

void fail_power_registration(NTSTATUS status) { state().power_failure = status; }
void fail_new_registry_key(NTSTATUS status) { state().registry_key_failure = status; }
void fail_master_dma_channel(NTSTATUS status) { state().dma_failure = status; }

void set_wdm_version(UCHAR major, UCHAR minor) {
    state().wdm_major = major;
    state().wdm_minor = minor;
}

unsigned notifications(PSERVICEGROUP group) {
    // Uses find rather than indexing, so that asking about an unknown group does not create an
    // entry.
    auto it = state().notifications.find(group);
    return it == state().notifications.end() ? 0 : it->second;
}

unsigned port_class_system_control_calls() { return state().system_control_calls; }

}  // namespace plat::portcls
