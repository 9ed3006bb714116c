// The fax service client library's provider registration: the fax device providers the fax
// service knows, by identifier.
#include "internal.h"
#include "win32/winfax.h"

namespace plat::win32::detail {
namespace {

// Guards the provider list and both failure settings.
std::mutex g_mutex;
std::vector<FaxProvider> g_providers;
DWORD g_register_error = 0;
unsigned g_register_failures = 0;

BOOL WINAPI FaxRegisterServiceProviderW(LPCWSTR guid, LPCWSTR friendly_name, LPCWSTR image_name, LPCWSTR tsp_name) {
    if (!guid || !friendly_name || !image_name || !tsp_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_mutex);
    // Comes after the argument check and before the duplicate check: a call with a null argument
    // uses up no failure, while one with a known identifier does.
    if (g_register_failures) {
        --g_register_failures;
        SetLastError(g_register_error);
        return FALSE;
    }
    FaxProvider p{narrow_text(guid), narrow_text(friendly_name), narrow_text(image_name), narrow_text(tsp_name)};
    // Identifiers compare without regard to case, so {a} is refused once {A} is registered. The
    // stored entry keeps the spelling it was registered with.
    for (auto& known : g_providers)
        if (lower(known.guid) == lower(p.guid)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    g_providers.push_back(p);
    return TRUE;
}

BOOL WINAPI FaxUnregisterServiceProviderW(LPCWSTR guid) {
    if (!guid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_mutex);
    std::string key = lower(narrow_text(guid));
    // std::erase_if returns how many entries it removed, and zero means the identifier was
    // unknown. At most one can match, since registration refuses duplicates.
    if (!std::erase_if(g_providers, [&](auto& p) { return lower(p.guid) == key; })) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

// One name gives both the export's text and its address, so the two cannot drift apart.
#define FAX_EXPORT(ordinal, name) {ordinal, #name, reinterpret_cast<LPVOID>(&name)}
// The row of nulls ends the table, so it must stay last.
const WIN32_EXPORT kExports[] = {
    FAX_EXPORT(1, FaxRegisterServiceProviderW),
    FAX_EXPORT(2, FaxUnregisterServiceProviderW),
    {0, nullptr, nullptr},
};
#undef FAX_EXPORT

}  // namespace

const WIN32_EXPORT* winfax_exports() { return kExports; }

void reset_winfax() {
    std::lock_guard lock(g_mutex);
    g_providers.clear();
    g_register_error = 0;
    g_register_failures = 0;
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

// Returns a copy made under the lock, which later registrations do not change.
std::vector<FaxProvider> fax_providers() {
    std::lock_guard lock(g_mutex);
    return g_providers;
}

// The next `count` otherwise valid registrations fail with `error`; unregistering is not affected.
void fail_fax_register(DWORD error, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_register_error = error;
    g_register_failures = count;
}

}  // namespace plat::win32
