// Test-facing side of the port-class stand-in: load an adapter driver, add and start its device with
// a resource list, see what it registered, drive power and WMI requests, and set failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "portcls/portcls.h"

namespace plat::portcls {

// Forgets every driver, device and knob of the stand-in (the kernel stand-in is reset separately).
void reset();

// ---- resources
struct Resources {
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> entries;
    Resources& port(ULONG start, ULONG length);
    Resources& memory(ULONG start, ULONG length);
    Resources& interrupt(ULONG vector, ULONG level = 5);
};
// A resource list object with the entries (translated and untranslated alike), one reference.
PRESOURCELIST new_resource_list(const Resources& resources);

// ---- the adapter driver's life
// Calls `entry` with a new driver object and the registry path; the object stays until reset().
PDRIVER_OBJECT load_driver(DRIVER_INITIALIZE* entry, std::u16string_view registry_path, NTSTATUS* status);
// Makes a physical device and calls the driver's AddDevice; *fdo is the functional device it added.
NTSTATUS add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT* fdo);
// Calls the start routine the adapter gave PcAddAdapterDevice.
NTSTATUS start_device(PDEVICE_OBJECT fdo, const Resources& resources);
// Removes every device (dropping what the port class holds for it) and calls the unload routine.
void unload_driver(PDRIVER_OBJECT driver);
// Sends a request through the driver object's dispatch table.
NTSTATUS dispatch(PDEVICE_OBJECT fdo, PIRP irp);

PDEVICE_OBJECT physical_device(PDEVICE_OBJECT fdo);
// The registry path of the device's driver key.
std::string driver_key_path(PDEVICE_OBJECT fdo);

// ---- what the adapter registered
struct Subdevice {
    PDEVICE_OBJECT device;
    std::string name;
    PUNKNOWN port;  // as registered
    GUID port_class;
    PUNKNOWN miniport;  // the miniport the port was bound to by Init, or null
};
struct Connection {
    PDEVICE_OBJECT device;
    std::string from;  // subdevice names, or "?" for a port not registered
    ULONG from_pin;
    std::string to;
    ULONG to_pin;
};
std::vector<Subdevice> subdevices(PDEVICE_OBJECT fdo = nullptr);
std::vector<Connection> connections(PDEVICE_OBJECT fdo = nullptr);
// The interface registered with PcRegisterAdapterPowerManagement (no reference added), or null.
PADAPTERPOWERMANAGEMENT power_management(PDEVICE_OBJECT fdo);
// How many ports exist right now (made by PcNewPort and not yet freed).
size_t live_ports();

// ---- port behaviour and failures
// Whether wave ports answer IPortEvents; false makes the stand-in the older port-class generation.
void set_port_events(bool offered);
void fail_new_port(REFCLSID class_id, NTSTATUS status);  // STATUS_SUCCESS clears
void fail_register_subdevice(std::string_view name, NTSTATUS status);
void fail_physical_connection(unsigned nth, NTSTATUS status);  // 1 = the next one
void fail_power_registration(NTSTATUS status);
void fail_new_registry_key(NTSTATUS status);
void fail_master_dma_channel(NTSTATUS status);
void set_wdm_version(UCHAR major, UCHAR minor);

// ---- notifications
unsigned notifications(PSERVICEGROUP group);

// ---- system control and WMI
unsigned port_class_system_control_calls();
bool wmi_registered(PDEVICE_OBJECT device);
struct WmiResult {
    NTSTATUS status;
    SYSCTL_IRP_DISPOSITION disposition;
    bool completed;
    ULONG_PTR information;  // bytes used, or needed for a too-small buffer
    std::vector<uint8_t> data;
};
WmiResult wmi_query(PDEVICE_OBJECT fdo, const GUID& guid, ULONG buffer_size);
WmiResult wmi_method(PDEVICE_OBJECT fdo, const GUID& guid, ULONG method_id, const std::vector<uint8_t>& input,
                     ULONG out_size = 0);
WmiResult wmi_reginfo(PDEVICE_OBJECT fdo, WMI_REGINFO* info);

}  // namespace plat::portcls
