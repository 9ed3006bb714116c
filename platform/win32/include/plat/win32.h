// Test-facing side of the user-mode stand-in: devices that simulations register behind CreateFileA
// and DeviceIoControl, the process priority, modules registered in-process, the wall clock, and the
// one lock that guards the simulated machine's clock between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "win32/windows.h"

namespace plat::win32 {

// Puts the stand-in back to its start state: no devices, no modules, no named objects, normal
// priority, the default wall-clock start. Does not reset the kernel stand-in or the clock.
void reset();

// A device behind "\\.\<name>". Each open gets its own handle; the device sees the open and the close.
class Device {
public:
    virtual ~Device() = default;
    // 0, or the Win32 error CreateFileA fails with.
    virtual DWORD open() { return ERROR_SUCCESS; }
    virtual void close() {}
    // 0 with *returned set, or the Win32 error DeviceIoControl fails with.
    virtual DWORD ioctl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) = 0;
};
void register_device(const std::string& name, std::shared_ptr<Device> device);
void unregister_device(const std::string& name);
// The next CreateFileA of that device name fails with `error` (`count` times).
void fail_open(const std::string& name, DWORD error, unsigned count = 1);
size_t open_handles();

// Process priority class and how often it was set.
DWORD priority_class();
unsigned priority_changes();

// Modules found by LoadLibraryA before the module directory is searched.
void register_module(const std::string& name, PWIN32_EXPORT_DIRECTORY exports, PDLL_MAIN dll_main = nullptr);
void set_module_dir(const std::string& dir);
// False once the loaded module turned off its thread attach and detach notifications.
bool thread_calls_enabled(const std::string& name);

// Wall-clock time at virtual time 0 (default 2001-06-01 12:00:00).
void set_wall_clock_start(const SYSTEMTIME& start);
// FILETIME of the wall clock at virtual time `ticks`. Takes no lock, for models that already hold
// machine_lock().
uint64_t wall_clock_at(uint64_t ticks);

// Held by anything that reads or moves the simulated machine's clock (Sleep, GetTickCount, the
// time functions and device models) so that threads see one consistent clock.
std::mutex& machine_lock();

}  // namespace plat::win32
