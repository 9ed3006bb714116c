// The service control manager: services a test declares, each in one state, and the opens asked of it.
#include <map>
#include <vector>

#include "internal.h"

namespace plat::win32::detail {
namespace {

std::mutex g_mutex;
std::map<std::string, DWORD> g_services;  // by lower-case name
std::vector<std::string> g_opens;

struct Manager : Object {
    std::string describe() const override { return "service control manager"; }
};
struct Service : Object {
    std::string name;
    std::string describe() const override { return "service \"" + name + "\""; }
};

}  // namespace

void reset_services() {
    std::lock_guard lock(g_mutex);
    g_services.clear();
    g_opens.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void set_service(const std::string& name, DWORD state) {
    std::lock_guard lock(g_mutex);
    g_services[lower(name)] = state;
}

void remove_service(const std::string& name) {
    std::lock_guard lock(g_mutex);
    g_services.erase(lower(name));
}

std::vector<std::string> service_opens() {
    std::lock_guard lock(g_mutex);
    return g_opens;
}

}  // namespace plat::win32

extern "C" {

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR, DWORD) {
    if (machine && *machine) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return static_cast<SC_HANDLE>(insert_handle(std::make_shared<Manager>()));
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    if (!lookup_as<Manager>(manager) || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    {
        std::lock_guard lock(g_mutex);
        g_opens.push_back(std::string(name) + ":" + hex(access));
        if (!g_services.count(lower(name))) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    auto service = std::make_shared<Service>();
    service->name = lower(name);
    return static_cast<SC_HANDLE>(insert_handle(service));
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
    auto service = lookup_as<Service>(handle);
    if (!service || !status) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(g_mutex);
    auto it = g_services.find(service->name);
    *status = SERVICE_STATUS{};
    status->dwServiceType = 1;
    status->dwCurrentState = it == g_services.end() ? SERVICE_STOPPED : it->second;
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    if (!lookup_as<Manager>(handle) && !lookup_as<Service>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

}  // extern "C"
