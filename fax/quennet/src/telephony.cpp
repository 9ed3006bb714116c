// The telephony client library, loaded by name on first use and kept with every function looked up
// so far; a failed load or lookup is remembered.
#include <cstring>

#include "quennet/src/quennet.h"
#include "faxshared/providerlist.h"
#include "win32/tapi.h"

namespace quennet {
namespace {

constexpr DWORD kApiVersion = 0x20000;
// The list is read once into a block of this size; find_tamsel() does not ask again with a larger
// one.
constexpr DWORD kListSize = 8184;

struct Library {
    bool tried = false;
    HMODULE module = nullptr;
};
Library g_tapi;

struct Function {
    const char* name;
    bool tried = false;
    FARPROC address = nullptr;
};
Function g_add{"lineAddProviderW"}, g_list{"lineGetProviderListW"}, g_caps{"lineGetTranslateCapsW"},
    g_remove{"lineRemoveProvider"};

// Gives null when the library or the export is not there; the tapi_ wrappers turn that into
// LINEERR_OPERATIONUNAVAIL.
template <typename F>
F bind(Function& f) {
    if (!g_tapi.tried) {
        g_tapi.tried = true;
        g_tapi.module = LoadLibraryA("TAPI32.DLL");
    }
    // Without a module the function still counts as tried, with a null address, so later calls
    // fail at once until tapi_release() clears both marks.
    if (!f.tried) {
        f.tried = true;
        f.address = g_tapi.module ? GetProcAddress(g_tapi.module, f.name) : nullptr;
    }
    return reinterpret_cast<F>(f.address);
}

}  // namespace

LONG tapi_add_provider(LPCWSTR file_name, LPDWORD permanent_id) {
    auto f = bind<LINEADDPROVIDERW>(g_add);
    return f ? f(file_name, nullptr, permanent_id) : LINEERR_OPERATIONUNAVAIL;
}

LONG tapi_get_provider_list(LPLINEPROVIDERLIST list) {
    auto f = bind<LINEGETPROVIDERLISTW>(g_list);
    return f ? f(kApiVersion, list) : LINEERR_OPERATIONUNAVAIL;
}

LONG tapi_get_translate_caps() {
    auto f = bind<LINEGETTRANSLATECAPSW>(g_caps);
    if (!f) return LINEERR_OPERATIONUNAVAIL;
    LINETRANSLATECAPS caps{};
    caps.dwTotalSize = sizeof caps;
    return f(nullptr, kApiVersion, &caps);
}

LONG tapi_remove_provider(DWORD permanent_id) {
    auto f = bind<LINEREMOVEPROVIDER>(g_remove);
    return f ? f(permanent_id, nullptr) : LINEERR_OPERATIONUNAVAIL;
}

void tapi_release() {
    if (g_tapi.module) FreeLibrary(g_tapi.module);
    g_tapi = Library{};
    // The cached addresses point into the library just freed, so they go with it; the names stay,
    // and the next bind() loads and looks up anew.
    for (Function* f : {&g_add, &g_list, &g_caps, &g_remove}) *f = Function{f->name};
}

// The return value says whether the list could be read, `listed` whether tamsel is in it. On false
// both outputs keep what the caller put there; a readable list without tamsel gives true and an id
// of 0.
bool find_tamsel(DWORD& permanent_id, bool& listed) {
    std::vector<uint8_t> block(kListSize, 0);
    auto* list = reinterpret_cast<LPLINEPROVIDERLIST>(block.data());
    list->dwTotalSize = kListSize;
    if (tapi_get_provider_list(list) != 0) return false;
    permanent_id = 0;
    listed = fax_shared::walk_provider_list(list, kListSize, [&](DWORD id, std::u16string_view name) {
        if (!fax_shared::same_name(name, "tamsel.tsp")) return false;
        permanent_id = id;
        return true;
    });
    return true;
}

}  // namespace quennet
