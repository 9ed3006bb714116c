// The service control manager: services a test declares, each in one state, the opens asked of it,
// and starts and stops that pass through their pending state on the virtual clock.
#include <map>
#include <vector>

#include "internal.h"
#include "sim/clock.h"

namespace plat::win32::detail {
namespace {

struct ServiceState {
    DWORD state = SERVICE_STOPPED;
    ServiceTiming timing;
    uint64_t pending_since = 0;  // virtual ticks when the pending state began
    bool settles = false;        // pending through a start or stop (a declared state stays)
};

std::mutex g_mutex;
std::map<std::string, ServiceState> g_services;  // by lower-case name
std::vector<std::string> g_opens;
std::vector<std::string> g_controls;

uint64_t now() {
    std::lock_guard lock(machine_lock());
    return sim::clock().now();
}

// A pending state ends once its time has passed, unless the service hangs in it.
void settle(ServiceState& s, uint64_t t) {
    bool pending = s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING;
    if (!pending || !s.settles || s.timing.hangs) return;
    if (t - s.pending_since >= uint64_t{s.timing.pending_ms} * sim::kTicksPerMs)
        s.state = s.state == SERVICE_START_PENDING ? SERVICE_RUNNING : SERVICE_STOPPED;
}

void fill(const ServiceState& s, uint64_t t, LPSERVICE_STATUS status) {
    *status = SERVICE_STATUS{};
    status->dwServiceType = 1;
    status->dwCurrentState = s.state;
    if (s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING) {
        status->dwWaitHint = s.timing.wait_hint_ms;
        // A hung service never advances its check point.
        status->dwCheckPoint = s.timing.hangs ? 1 : 1 + static_cast<DWORD>((t - s.pending_since) / (250 * sim::kTicksPerMs));
    }
}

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
    g_controls.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void set_service(const std::string& name, DWORD state) {
    uint64_t t = now();
    std::lock_guard lock(g_mutex);
    ServiceState& s = g_services[lower(name)];
    s.state = state;
    s.pending_since = t;
    s.settles = false;
}

void set_service_timing(const std::string& name, const ServiceTiming& timing) {
    std::lock_guard lock(g_mutex);
    g_services[lower(name)].timing = timing;
}

DWORD service_state(const std::string& name) {
    uint64_t t = now();
    std::lock_guard lock(g_mutex);
    auto it = g_services.find(lower(name));
    if (it == g_services.end()) return 0;
    settle(it->second, t);
    return it->second.state;
}

std::vector<std::string> service_controls() {
    std::lock_guard lock(g_mutex);
    return g_controls;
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

namespace {

// `f(state, name, t)` under the services' lock, with the settled state of the service behind `handle`
// (null when it was deleted since the open) and the time; a handle that is no service fails.
template <typename F>
BOOL with_service(SC_HANDLE handle, F f) {
    auto service = lookup_as<Service>(handle);
    if (!service) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint64_t t = now();
    std::lock_guard lock(g_mutex);
    auto it = g_services.find(service->name);
    ServiceState* s = it == g_services.end() ? nullptr : &it->second;
    if (s) settle(*s, t);
    return f(s, service->name, t);
}

// A start (to start-pending) or a stop (to stop-pending) of the service behind `handle`; `status`,
// when given, gets the state after it.
BOOL control(SC_HANDLE handle, DWORD pending, LPSERVICE_STATUS status) {
    return with_service(handle, [&](ServiceState* found, const std::string& name, uint64_t t) -> BOOL {
        if (!found) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return FALSE;
        }
        ServiceState& s = *found;
        bool start = pending == SERVICE_START_PENDING;
        if (start ? s.state != SERVICE_STOPPED : s.state == SERVICE_STOPPED) {
            if (status) fill(s, t, status);
            SetLastError(start ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        g_controls.push_back((start ? "start " : "stop ") + name);
        s.state = pending;
        s.pending_since = t;
        s.settles = true;
        settle(s, t);
        if (status) fill(s, t, status);
        return TRUE;
    });
}

}  // namespace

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
    if (!status) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return with_service(handle, [&](const ServiceState* s, const std::string&, uint64_t t) -> BOOL {
        fill(s ? *s : ServiceState{}, t, status);
        return TRUE;
    });
}

BOOL WINAPI StartServiceA(SC_HANDLE handle, DWORD, LPCSTR*) {
    return control(handle, SERVICE_START_PENDING, nullptr);
}

BOOL WINAPI ControlService(SC_HANDLE handle, DWORD code, LPSERVICE_STATUS status) {
    if (!status) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (code != SERVICE_CONTROL_STOP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return control(handle, SERVICE_STOP_PENDING, status);
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    if (!lookup_as<Manager>(handle) && !lookup_as<Service>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

}  // extern "C"
