// State the video port stand-in keeps between calls: the registered miniport and its devices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nt/io.h"
#include "plat/videoport.h"
#include "videoport/video.h"

namespace plat::videoport::detail {

struct DeviceRecord {
    std::unique_ptr<uint8_t[]> extension;
    ULONG extension_size = 0;
    uint8_t bus = 0, device = 0, function = 0;
    unsigned number = 0;   // the N of its registry key's "DeviceN"
    bool secondary = false;
    bool has_secondary = false;
    unsigned lock_depth = 0;
    unsigned primary = 0;  // for a secondary view: the device it belongs to
    std::string registry_key;
    VIDEO_PORT_CONFIG_INFO config{};
    std::u16string registry_path;  // DriverRegistryPath points here
    PKINTERRUPT interrupt = nullptr;
    bool interrupt_disabled = false;  // VideoPortDisableInterrupt holds the routine off
    DEVICE_OBJECT object{};             // what kernel clients of the device hold
    std::vector<VIDEO_ACCESS_RANGE> trapped;  // VideoPortSetTrappedEmulatorPorts' list
    bool enumeration_asked = false;           // VideoPortEnumerateChildren since the last enumeration
    unsigned enumerations = 0;                // enumerations the miniport asked for and got
    std::vector<Child> children;              // what the last of them found
};

struct Port {
    bool registered = false;
    VIDEO_HW_INITIALIZATION_DATA init{};
    PVOID hw_context = nullptr;
    std::string service;
    std::vector<Discovery> discoveries;
    std::vector<std::unique_ptr<DeviceRecord>> devices;
    std::vector<std::string> reports;
    // The device whose extension is being found right now (find-adapter runs before it is listed),
    // and the secondary views it created, listed after it once it starts.
    DeviceRecord* finding = nullptr;
    std::vector<std::unique_ptr<DeviceRecord>> pending_secondaries;
    unsigned next_device_number = 0;
    bool fail_secondary = false;
};

Port& port();
// The record of an extension handed out by the port (listed or being found); nullptr and a report
// for any other pointer.
DeviceRecord* record_of(PVOID extension, const char* caller);
void report(std::string what);

void reset_services();
void reset_agp();
void reset_files();
void reset_bios();
void reset_video_input();
void reset_buffers();

}  // namespace plat::videoport::detail
