// Test-facing side of the plug-and-play and power managers: the requests a device gets from them,
// sent through its driver's dispatch table the way the managers send them (plug-and-play requests
// start as STATUS_NOT_SUPPORTED), with what comes back copied out and its pool given back. A bus
// driver's children are enumerated, started and removed as the manager does it.
#pragma once

#include <string>
#include <vector>

#include "nt/irp.h"

namespace plat::nt {

struct PnpResult {
    NTSTATUS status;   // what the dispatch routine returned
    NTSTATUS irp_status;
    bool completed;
};

// Device relations of `type`; `given` is the list the request carries in (from drivers above).
// The objects answered are copied out and their references and the list given back.
PnpResult query_relations(PDEVICE_OBJECT device, DEVICE_RELATION_TYPE type, std::vector<PDEVICE_OBJECT>* objects,
                          const std::vector<PDEVICE_OBJECT>& given = {});
// An identifier: one string, or each string of a list (which must end with two NULs; a list that
// runs past its pool block is reported as a kernel error and read no further).
PnpResult query_id(PDEVICE_OBJECT device, BUS_QUERY_ID_TYPE type, std::vector<std::u16string>* strings,
                   bool* answered = nullptr);
PnpResult query_text(PDEVICE_OBJECT device, DEVICE_TEXT_TYPE type, std::u16string* text, bool* answered = nullptr);
// The record goes in as the manager fills it (size, version 1, address and UI number all ones).
PnpResult query_capabilities(PDEVICE_OBJECT device, DEVICE_CAPABILITIES* capabilities);
struct Requirements {
    bool answered = false;
    IO_RESOURCE_REQUIREMENTS_LIST header{};  // List[0] holds the first alternative's header only
    std::vector<std::vector<IO_RESOURCE_DESCRIPTOR>> alternatives;
};
PnpResult query_requirements(PDEVICE_OBJECT device, Requirements* requirements);
// Any other plug-and-play request, with nothing to copy out.
PnpResult send_pnp(PDEVICE_OBJECT device, UCHAR minor);
PnpResult send_power(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state);

// What the manager learnt of a child when it first met it, and whether it started.
struct PnpChild {
    PDEVICE_OBJECT device;
    std::vector<std::u16string> device_id, hardware_ids, compatible_ids, instance_id;
    std::u16string description;
    DEVICE_CAPABILITIES capabilities;
    Requirements requirements;
    NTSTATUS start_status;
};
// Asks `bus` for its bus relations and starts every child it has not met before; children that are
// no longer reported are removed. Returns the children now present, in the order reported.
std::vector<PnpChild> enumerate_children(PDEVICE_OBJECT bus, NTSTATUS* status = nullptr);
// Removal of a bus device: its children first, then the device itself.
NTSTATUS remove_with_children(PDEVICE_OBJECT bus);

// The power manager's record: the last state a driver announced for a device (unspecified when
// none), and how many times drivers let the next power request through.
POWER_STATE announced_power_state(PDEVICE_OBJECT device, POWER_STATE_TYPE type);
unsigned next_power_irps_started();

}  // namespace plat::nt
