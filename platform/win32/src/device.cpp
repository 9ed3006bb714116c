// CreateFileA on "\\.\name" and DeviceIoControl to the devices simulations register.
#include <cstring>
#include <map>

#include "internal.h"

namespace plat::win32::detail {
namespace {

// Opens simulated devices by name and carries control requests to them, while other paths go to
// open_file. Registrations sit in one map under a mutex, keyed by lower-cased name so that lookups
// ignore case. CreateFileA finds the entry, opens the device and wraps it in a DeviceHandle;
// DeviceIoControl gets the device back from that handle without using the map again.
struct Registered {
    std::shared_ptr<Device> device;
    DWORD fail_error = 0;
    unsigned fail_count = 0;
};

std::mutex g_devices_mutex;
std::map<std::string, Registered> g_devices;

// Shares ownership of the device, so a handle keeps working after the name is unregistered or the
// map is cleared. It is created only after open() succeeds, so a failed open leads to no close().
struct DeviceHandle : Object {
    std::shared_ptr<Device> device;
    explicit DeviceHandle(std::shared_ptr<Device> d) : device(std::move(d)) {}
    void on_close() override { device->close(); }
};

constexpr char kDevicePrefix[] = "\\\\.\\";

}  // namespace

void reset_devices() {
    std::lock_guard lock(g_devices_mutex);
    g_devices.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;
using plat::win32::Device;

namespace plat::win32 {

void register_device(const std::string& name, std::shared_ptr<Device> device) {
    std::lock_guard lock(g_devices_mutex);
    // Registering a name again replaces the device and also clears any failures still pending for
    // it.
    g_devices[lower(name)] = Registered{std::move(device)};
}

void unregister_device(const std::string& name) {
    std::lock_guard lock(g_devices_mutex);
    g_devices.erase(lower(name));
}

void fail_open(const std::string& name, DWORD error, unsigned count) {
    std::lock_guard lock(g_devices_mutex);
    auto it = g_devices.find(lower(name));
    if (it == g_devices.end()) return;
    it->second.fail_error = error;
    it->second.fail_count = count;
}

}  // namespace plat::win32

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
    (void)access, (void)share, (void)security, (void)flags, (void)template_file;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // sizeof counts the terminating null, so the prefix is 5 - 1 = 4 characters and name + prefix
    // starts at the bare device name.
    size_t prefix = sizeof(kDevicePrefix) - 1;
    if (std::strncmp(name, kDevicePrefix, prefix) != 0) return open_file(name, disposition);
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(g_devices_mutex);
        auto it = g_devices.find(lower(name + prefix));
        if (it == g_devices.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Uses up one planned failure per attempt, without reaching the device. With a count of 2,
        // two opens fail and the third goes through to open().
        if (it->second.fail_count) {
            --it->second.fail_count;
            SetLastError(it->second.fail_error);
            return INVALID_HANDLE_VALUE;
        }
        // The copied pointer keeps the device alive once the lock is gone. open() runs unlocked,
        // so a device may register or unregister names there without deadlocking on the mutex.
        device = it->second.device;
    }
    if (DWORD error = device->open()) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return insert_handle(std::make_shared<DeviceHandle>(std::move(device)));
}

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                            LPDWORD returned, LPOVERLAPPED overlapped) {
    auto device = lookup_as<DeviceHandle>(handle);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD local = 0;
    // Gives ioctl a valid place for the byte count even when the caller passed null.
    DWORD* count = returned ? returned : &local;
    *count = 0;
    if (DWORD error = device->device->ioctl(code, in, in_size, out, out_size, count)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
