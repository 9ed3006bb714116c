// Test-facing side of the video port stand-in: it plays the host of a miniport. It loads one by its
// DriverEntry, keeps the devices discovery started, sends requests through the buffered method,
// delivers interrupts, power changes and child enumeration, and stands in for the adapter's video
// BIOS, the files the port reads for a miniport and the AGP services.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nt/io.h"
#include "videoport/video.h"

namespace plat::videoport {

// Forgets every miniport and device, the BIOS handler, the files and the AGP state. Call it after
// plat::nt::reset() (which clears the bus and the registry these refer to).
void reset();

using DriverEntryFn = ULONG(NTAPI*)(PVOID context1, PVOID context2);

// Calls `entry` as the system would, with a driver object and the service key
// "\Registry\Machine\System\CurrentControlSet\Services\<service>". Returns what it returned.
ULONG load(DriverEntryFn entry, std::string_view service);

// The key a device's registry parameters live under: the service key plus "\Device<n>".
std::string device_key(std::string_view service, unsigned n = 0);

// One find-adapter call per display-class PCI function, in bus order.
struct Discovery {
    uint8_t bus, device, function;
    uint16_t vendor_id, device_id;
    VP_STATUS status;          // what find-adapter answered
    bool initialized;          // HwInitialize ran and answered TRUE
};
const std::vector<Discovery>& discoveries();

// Started devices, primaries and secondary views alike, in creation order.
unsigned device_count();
PVOID extension(unsigned device);
// The device whose extension this is, if any.
std::optional<unsigned> device_of(PVOID extension);
bool is_secondary(unsigned device);
VIDEO_PORT_CONFIG_INFO& config_info(unsigned device);

struct Reply {
    VP_STATUS status = 0;
    ULONG information = 0;
    std::vector<uint8_t> output;  // the first min(information, output length) bytes of the buffer
    std::vector<uint8_t> buffer;  // the whole system buffer after the call
};
// Sends a request the way the port does: one system buffer of max(input, output) bytes holding the
// input, then the start-I/O routine. An Information larger than the output length on success is
// reported (the I/O manager would copy past the caller's buffer).
Reply request(unsigned device, ULONG code, const void* input, ULONG input_length, ULONG output_length);
Reply request(unsigned device, ULONG code, const std::vector<uint8_t>& input, ULONG output_length);

// Calls the miniport's interrupt routine as the line's service would; false when it has none.
bool interrupt(unsigned device);
VP_STATUS set_power(unsigned device, ULONG hw_id, ULONG state);
VP_STATUS get_power(unsigned device, ULONG hw_id, ULONG state);
BOOLEAN reset_hw(unsigned device, ULONG columns = 80, ULONG rows = 25);

struct Child {
    ULONG index;
    VP_STATUS status;
    VIDEO_CHILD_TYPE type;
    ULONG uid;
    std::vector<uint8_t> descriptor;
};
// Asks for children from index 1 on until the miniport answers ERROR_NO_MORE_DEVICES (or anything
// but a child); the descriptor buffer is `descriptor_size` bytes.
std::vector<Child> enumerate_children(unsigned device, ULONG descriptor_size = 256);
// One call of the child-descriptor routine for `index`.
Child child_descriptor(unsigned device, ULONG index, ULONG descriptor_size = 256);
// Enumerations the miniport asked for with VideoPortEnumerateChildren: the port runs one (as
// enumerate_children with 256-byte descriptors) once the request that asked has returned.
unsigned child_enumerations(unsigned device);
const std::vector<Child>& enumerated_children(unsigned device);

// ---- the adapter's video BIOS
using Int10Handler = std::function<VP_STATUS(VIDEO_X86_BIOS_ARGUMENTS&)>;
void set_int10(Int10Handler handler);
const std::vector<VIDEO_X86_BIOS_ARGUMENTS>& int10_calls();  // arguments as passed in, in order

// ---- a full-screen application's port accesses: a port the miniport's emulator access entries
// cover is trapped unless the trapped-port list last set makes it visible; a trapped access runs the
// entry's routine of that width (no routine: reported, ERROR_INVALID_PARAMETER), any other goes to
// the bus.
VP_STATUS vdm_port_access(unsigned device, uint16_t port, unsigned width, bool write, uint32_t& data);
std::vector<VIDEO_ACCESS_RANGE> trapped_ports(unsigned device);

// ---- files the port reads for VideoPortGetRegistryParameters' file form (names as written in the
// registry value, compared without regard to case)
void add_file(std::string_view name, std::vector<uint8_t> contents);
void remove_file(std::string_view name);
// Makes VideoPortSetRegistryParameters refuse the named value (any case) until reset().
void refuse_registry_write(std::string_view name);

// ---- AGP services
void set_agp_available(bool available);
// Fails the named step from now on: "ReservePhysical", "CommitPhysical", "ReserveVirtual", "CommitVirtual".
void agp_fail(std::string_view step, bool fail = true);
size_t agp_live_physical();
size_t agp_live_virtual();
size_t agp_committed_pages();  // physical pages committed and not freed

// ---- mappings the miniport holds (VideoPortMapMemory / VideoPortGetDeviceBase, not yet undone)
struct Mapping {
    uint64_t physical;
    ULONG length;
    ULONG in_io_space;
    HANDLE process;
    PVOID address;
};
std::vector<Mapping> mappings();
// Fails the next n calls of VideoPortMapMemory with ERROR_INVALID_PARAMETER after `skip` good ones.
void fail_map_memory(unsigned skip, unsigned n = 1);
// Common buffers the miniport holds, and a failure of the next n VideoPortGetCommonBuffer calls.
size_t common_buffers();
void fail_common_buffer(unsigned n = 1);
// Port buffers (VideoPortAllocateBuffer) not yet released, and the next n allocations failed.
size_t port_buffers();
void fail_port_buffer(unsigned n = 1);
// DMA adapters not put back and their common buffers not released.
size_t dma_adapters();
size_t dma_common_buffers();
// The device object a kernel client of the device holds.
PDEVICE_OBJECT device_object(unsigned device);
// Whether the port lets the device's interrupt routine run (VideoPortEnable/DisableInterrupt).
bool interrupt_enabled(unsigned device);
// Event-log entries of VideoPortLogError, in order.
struct LoggedError {
    unsigned device;
    VP_STATUS code;
    ULONG unique_id;
};
const std::vector<LoggedError>& logged_errors();
// Makes VideoPortCreateSecondaryDisplay fail.
void fail_secondary_display(bool fail = true);

// Misuse of the port seen by the stand-in (bad arguments, unknown addresses, overlong replies).
const std::vector<std::string>& reports();
void clear_reports();

}  // namespace plat::videoport
