// Test-facing side of the named devices: find one, see its links and timer, make creation fail, and
// send it an I/O control as a caller in kernel or user mode would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nt/irp.h"
#include "nt/kernel.h"

namespace plat::nt {

PDEVICE_OBJECT device_named(std::string_view name);
// The target a link names, or "" when there is no such link.
std::string link_target(std::string_view link);
bool io_timer_running(PDEVICE_OBJECT device);
// The next creation of that name, or the next link, fails with the status (STATUS_SUCCESS clears).
void fail_create_device(std::string_view name, NTSTATUS status);
void fail_symbolic_link(NTSTATUS status);

struct ControlResult {
    NTSTATUS status;       // what the dispatch routine returned
    NTSTATUS irp_status;   // what the request was completed with
    ULONG_PTR information;
    bool completed;
    std::vector<uint8_t> output;  // the system buffer after the request, `information` bytes of it
};
// A buffered request through the device's driver: the input is copied into a system buffer of
// max(input, output) bytes, as the I/O manager does.
ControlResult device_control(PDEVICE_OBJECT device, ULONG code, const std::vector<uint8_t>& input,
                             ULONG output_length, KPROCESSOR_MODE mode = UserMode,
                             UCHAR major = IRP_MJ_DEVICE_CONTROL);

}  // namespace plat::nt
