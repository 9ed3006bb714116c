// State shared between the port-class stand-in's sources.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plat/nt.h"
#include "plat/portcls.h"

#include "plat/portcls_streaming.h"

namespace plat::portcls::detail {

struct DeviceRecord {
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDRIVER_OBJECT driver = nullptr;
    PCPFNSTARTDEVICE start = nullptr;
    ULONG max_objects = 0;
    ULONG extension_size = 0;
    unsigned number = 0;
    PADAPTERPOWERMANAGEMENT power = nullptr;  // one reference
};

struct SubdeviceRecord {
    PDEVICE_OBJECT device;
    std::string name;
    PUNKNOWN port;  // one reference
    GUID port_class;
};

struct State {
    std::map<PDEVICE_OBJECT, DeviceRecord> devices;
    std::vector<SubdeviceRecord> subdevices;
    std::vector<Connection> connections;
    std::vector<PDRIVER_OBJECT> drivers;
    std::map<PDRIVER_OBJECT, PDRIVER_ADD_DEVICE> add_device;
    bool port_events = true;
    std::vector<GeneratedEvent> generated_events;
    std::vector<PKSEVENT_ENTRY> added_events;
    std::vector<std::pair<GUID, NTSTATUS>> new_port_failures;
    std::map<std::string, NTSTATUS> subdevice_failures;
    unsigned connection_fail_nth = 0;
    NTSTATUS connection_failure = STATUS_SUCCESS;
    NTSTATUS power_failure = STATUS_SUCCESS;
    NTSTATUS registry_key_failure = STATUS_SUCCESS;
    NTSTATUS dma_failure = STATUS_SUCCESS;
    UCHAR wdm_major = 1, wdm_minor = 0x20;
    unsigned system_control_calls = 0;
    unsigned next_device = 0;
    size_t live_ports = 0;
    std::map<PSERVICEGROUP, unsigned> notifications;
    std::vector<PDEVICE_OBJECT> wmi_devices;
};

State& state();
DeviceRecord* device(PDEVICE_OBJECT fdo);
// What the port class holds for a device it is asked to remove (its subdevices, connections and
// power registration) goes; the device record with it.
void remove_device(PDEVICE_OBJECT fdo);
// The port object behind an unknown the adapter registered, with the miniport it was bound to.
bool port_info(PUNKNOWN unknown, GUID* port_class, PUNKNOWN* miniport);
// A port's Notify: the group's service runs, and the call is counted for tests.
void notify_service_group(PSERVICEGROUP group);
// The port behind a registered unknown drops its miniport (device removal).
void release_miniport(PUNKNOWN unknown);
// Ports are counted so tests see that a failed start leaves none behind.
void port_created();
void port_destroyed();
// A pin's format as a client gets it: the miniport's intersection of `range` with the pin's own range
// (the size asked first), or the client's bytes checked against their FormatSize.
NTSTATUS intersect_pin(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                       std::vector<uint8_t>* format);
NTSTATUS checked_format(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* format);
// The driver-level services' knobs and counts (dmus.cpp).
void reset_driver_services();

}  // namespace plat::portcls::detail
