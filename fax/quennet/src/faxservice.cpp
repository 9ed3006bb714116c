// The fax service: its client library (loaded for each call and unloaded after it) and its start
// and stop through the service control manager.
#include <algorithm>

#include "quennet/src/quennet.h"
#include "win32/winfax.h"

namespace quennet {
namespace {

constexpr char16_t kProviderGuid[] = u"{59b6b675-97ee-4ca4-b7ab-a3c5814f20dd}";
constexpr char16_t kFriendlyName[] = u"Wrenhollow FSP";
constexpr char16_t kImageName[] = u"%SYSTEMROOT%\\System32\\vuzovoz.dll";
constexpr char16_t kTspName[] = u"Wrenhollow Fax Telephony Service Provider";
constexpr char kFaxService[] = "Fax";

template <typename F, typename Call>
BOOL with_fax_library(const char* function, Call call) {
    HMODULE library = LoadLibraryA("winfax.dll");
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    auto f = reinterpret_cast<F>(GetProcAddress(library, function));
    BOOL ok = f ? call(f) : FALSE;
    DWORD error = f ? GetLastError() : ERROR_PROC_NOT_FOUND;
    FreeLibrary(library);
    if (!ok) SetLastError(error);
    return ok;
}

LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// Polls while the service stays in `pending`, sleeping a tenth of its wait hint (1 to 10 s); a
// check point that moves restarts the wait, and more than the wait hint without progress ends it.
void wait_while(SC_HANDLE service, DWORD pending) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return;
    DWORD start = GetTickCount(), check_point = status.dwCheckPoint;
    while (status.dwCurrentState == pending) {
        DWORD wait = std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000);
        Sleep(wait);
        if (!QueryServiceStatus(service, &status)) return;
        if (status.dwCheckPoint > check_point) {
            start = GetTickCount();
            check_point = status.dwCheckPoint;
        } else if (GetTickCount() - start > status.dwWaitHint) {
            return;
        }
    }
}

template <typename Action>
void with_fax_service(Action action) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    if (SC_HANDLE service = OpenServiceA(manager, kFaxService, SERVICE_ALL_ACCESS)) {
        action(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

}  // namespace

BOOL register_fax_provider() {
    return with_fax_library<PFAXREGISTERSERVICEPROVIDERW>("FaxRegisterServiceProviderW", [](auto f) {
        return f(wide(kProviderGuid), wide(kFriendlyName), wide(kImageName), wide(kTspName));
    });
}

BOOL unregister_fax_provider() {
    return with_fax_library<PFAXUNREGISTERSERVICEPROVIDERW>("FaxUnregisterServiceProviderW",
                                                            [](auto f) { return f(wide(kProviderGuid)); });
}

void start_fax_service() {
    with_fax_service([](SC_HANDLE service) {
        if (!StartServiceA(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return;
        wait_while(service, SERVICE_START_PENDING);
    });
}

void stop_fax_service() {
    with_fax_service([](SC_HANDLE service) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return;
        wait_while(service, SERVICE_STOP_PENDING);
    });
}

}  // namespace quennet
