// Device enumeration, provider initialisation with one start-up thread per line, and shutdown.
#include <cstdio>
#include <cstdlib>

#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

FILE* g_debug_file = nullptr;

int write_trace(const char* line) {
    if (g_debug_file) {
        std::fprintf(g_debug_file, "%s\n", line);
        std::fflush(g_debug_file);
    }
    return 0;
}

void open_debug_file() {
    Provider& p = provider();
    char name[200];
    // The name is cut to fit.
    if (std::snprintf(name, sizeof name, "%s\\whdebug.log", p.params.directory) < 0) return;
    // The platform's folders are the host's: a backslash separates like a slash.
    for (char* c = name; *c; ++c)
        if (*c == '\\') *c = '/';
    p.debug_file = g_debug_file = std::fopen(name, "w");
    if (!p.debug_file) return;
    kestra()->DebugFuncSet(write_trace);
    kestra()->DebugModeSet(-1);
}

struct StartupBlock {
    VellLine* channel;
    int index;
};

void startup_finished() {
    Provider& p = provider();
    WaitForSingleObject(p.startup_lock, INFINITE);
    bool last = --p.startup_count == 0;
    ReleaseMutex(p.startup_lock);
    // Last: initialisation closes the lock and the event once it is set.
    if (last) SetEvent(p.startup_done);
}

DWORD WINAPI startup_thread(LPVOID parameter) {
    auto* block = static_cast<StartupBlock*>(parameter);
    Provider& p = provider();
    VellLine* channel = block->channel;
    int index = block->index;
    std::free(block);
    if (reset_and_configure(channel) < 0) {
        report_reset_failure(channel);
        p.units[index] = ~p.units[index];
    } else {
        p.rates[index] = rate_of(channel);
        // A channel without the MMR coding cannot serve as a fax line.
        if (p.line_types[index] == 3 && !(channel->Capabilities[2] & 0x10)) {
            report_event(kHardwareConfiguration, MSG_NO_MMR, {static_cast<DWORD>(channel->unit)});
            p.units[index] = ~p.units[index];
        }
    }
    VellLineArgs detach{};
    kestra()->LineDetach(channel, &detach);
    startup_finished();
    return 0;
}

// Attaches every line and hands it to a start-up thread; the first failure's code, or 0.
LONG start_lines() {
    Provider& p = provider();
    LONG result = 0;
    for (DWORD i = 0; i < p.lines; ++i) {
        p.rates[i] = kDefaultRate;
        VellLineArgs a{};
        a.unit = p.units[i];
        VellLine* channel = kestra()->LineAttach(&a);
        bool started = false;
        if (!channel) {
            report_event(kHardwareFailure, MSG_ATTACH_FAILURE, {static_cast<DWORD>(p.units[i])});
        } else if (auto* block = static_cast<StartupBlock*>(std::malloc(sizeof(StartupBlock)))) {
            *block = {channel, static_cast<int>(i)};
            if (HANDLE t = CreateThread(nullptr, 16 * 1024, startup_thread, block, 0, nullptr)) {
                CloseHandle(t);
                ++p.startup_count;
                started = true;
            } else {
                std::free(block);
            }
        } else {
            report_event(kSystemFailure, MSG_MEMORY);
        }
        if (!started) {
            if (channel) {
                VellLineArgs d{};
                kestra()->LineDetach(channel, &d);
            }
            p.units[i] = ~p.units[i];
            result = LINEERR_RESOURCEUNAVAIL;
        }
    }
    return result;
}

bool fax_service_present() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceA(manager, "Fax", SERVICE_ALL_ACCESS);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

}  // namespace

Provider& provider() {
    static Provider p;
    return p;
}

bool board_driver_started() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SERVICE_STATUS status{};
    bool started = false;
    if (SC_HANDLE service = OpenServiceA(manager, "wfax", SERVICE_QUERY_STATUS)) {
        started = QueryServiceStatus(service, &status) &&
                  (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return started;
}

void run_cardwake() {
    Provider& p = provider();
    if (p.cardwake_done) return;
    HKEY key;
    char folder[128];
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResetValuesKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    DWORD size = sizeof folder, type = 0;
    bool found = RegQueryValueExA(key, "CARDWAKE_LOCATION", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) ==
                 ERROR_SUCCESS;
    RegCloseKey(key);
    if (!found) return;
    folder[size < sizeof folder ? size : sizeof folder - 1] = '\0';
    char log_name[MAX_PATH + 16];
    std::snprintf(log_name, sizeof log_name, "%s/cardwake.log", folder);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = CreateFileA(log_name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    char command[2 * MAX_PATH];
    std::snprintf(command, sizeof command, "\"%s\\%s\" %s", folder, "cardwake", "-n");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = log;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        WaitForSingleObject(info.hThread, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    p.cardwake_done = true;
}

}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_providerEnumDevices(DWORD, LPDWORD lines, LPDWORD phones, HPROVIDER, TSPI_CALLBACK, TSPI_CALLBACK) {
    Provider& p = provider();
    *lines = 0;
    if (phones) *phones = 0;
    if (!kestra() || !board_driver_started()) {
        report_event(kHardwareFailure, MSG_DRIVER_STARTUP);
        return LINEERR_OPERATIONFAILED;
    }
    run_cardwake();
    VellLineArgs a{};
    DWORD count = 0;
    if (char* avail = kestra()->LinesAvail(&a)) {
        for (int unit = 0; unit < kUnits; ++unit) {
            int type = static_cast<unsigned char>(avail[unit]);
            if (type != 3 && type != 4) continue;
            p.units[count] = unit;
            p.line_types[count] = type;
            ++count;
        }
        std::free(avail);
    }
    *lines = count;
    return 0;
}

LONG TSPI_providerInit(DWORD, DWORD permanent_provider_id, DWORD line_device_id_base, DWORD, DWORD lines, DWORD,
                       ASYNC_COMPLETION completion, LPDWORD options) {
    Provider& p = provider();
    int kind = os_kind();
    if (kind >= 3 && kind <= 5 && !fax_service_present()) return LINEERR_RESOURCEUNAVAIL;
    if (LONG e = create_shared_records()) return e;
    p.device_id_base = line_device_id_base;
    p.permanent_provider_id = permanent_provider_id;
    p.completion = completion;
    p.lines = lines < static_cast<DWORD>(kUnits) ? lines : kUnits;
    if (options) *options = 0;
    if (!p.params_read) {
        if (!read_parameters(&p.params)) {
            report_event(kHardwareConfiguration, MSG_REGISTRY);
            return LINEERR_OPERATIONUNAVAIL;
        }
        p.params_read = true;
    }
    if (!kestra() || !board_driver_started()) {
        report_event(kHardwareFailure, MSG_DRIVER_STARTUP);
        return LINEERR_NODRIVER;
    }
    run_cardwake();
    if (p.params.do_debug && !p.debug_file) open_debug_file();
    p.startup_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!p.startup_done) {
        report_event(kSystemFailure, MSG_CREATEEVENT, {GetLastError()});
        return LINEERR_RESOURCEUNAVAIL;
    }
    p.startup_lock = CreateMutexA(nullptr, FALSE, nullptr);
    WaitForSingleObject(p.startup_lock, INFINITE);
    p.startup_count = 0;
    LONG result = start_lines();
    bool any = p.startup_count > 0;
    ReleaseMutex(p.startup_lock);
    if (any) WaitForSingleObject(p.startup_done, INFINITE);
    CloseHandle(p.startup_done);
    CloseHandle(p.startup_lock);
    p.startup_done = p.startup_lock = nullptr;
    return result;
}

LONG TSPI_providerShutdown(DWORD, DWORD) {
    Provider& p = provider();
    if (p.debug_file) {
        kestra()->DebugFuncSet(nullptr);
        std::fclose(p.debug_file);
        p.debug_file = g_debug_file = nullptr;
    }
    close_shared_records();
    return 0;
}

}  // extern "C"
