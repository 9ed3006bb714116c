// The provider and user-interface entry points: configuration, installation and identification.
#include <cstdlib>
#include <string>
#include <cstring>

#include "faxshared/providerlist.h"
#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr char kFileName[] = "tamsel.tsp";

// The part after the last backslash, or the whole name.
bool is_tamsel(std::u16string_view name) {
    if (size_t slash = name.find_last_of(u'\\'); slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
    return fax_shared::same_name(name, kFileName);
}

// Asks for the list into a buffer grown to the size it needs; LINEERR_NOMULTIPLEINSTANCE when
// tamsel is already one of its entries.
LONG check_provider_list(LINEGETPROVIDERLISTW get_list) {
    DWORD size = sizeof(LINEPROVIDERLIST);
    auto* list = static_cast<LPLINEPROVIDERLIST>(std::calloc(1, size));
    while (true) {
        if (!list) return LINEERR_NOMEM;
        list->dwTotalSize = size;
        if (LONG e = get_list(TAPI_CURRENT_VERSION, list)) {
            std::free(list);
            return e;
        }
        if (list->dwNeededSize <= size) break;
        size = list->dwNeededSize;
        void* grown = std::realloc(list, size);
        if (!grown) std::free(list);
        list = static_cast<LPLINEPROVIDERLIST>(grown);
    }
    bool listed = fax_shared::walk_provider_list(list, size, [](DWORD, std::u16string_view name) { return is_tamsel(name); });
    std::free(list);
    return listed ? LINEERR_NOMULTIPLEINSTANCE : 0;
}

}  // namespace
}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_providerConfig(HWND, DWORD) { return 0; }
LONG TSPI_providerInstall(HWND, DWORD) { return 0; }
LONG TSPI_providerRemove(HWND, DWORD) { return 0; }
LONG TUISPI_providerConfig(TUISPIDLLCALLBACK, HWND, DWORD) { return 0; }
LONG TUISPI_providerRemove(TUISPIDLLCALLBACK, HWND, DWORD) { return 0; }

LONG TSPI_providerGenericDialogData(DWORD_PTR, DWORD, LPVOID params, DWORD size) {
    if (params && size >= sizeof(DWORD)) *static_cast<DWORD*>(params) = provider().permanent_provider_id;
    return 0;
}

LONG TSPI_providerUIIdentify(LPWSTR name) {
    char windir[MAX_PATH] = "";
    GetEnvironmentVariableA("windir", windir, sizeof windir);
    std::string path = std::string(windir) + "\\system32\\" + kFileName;
    size_t n = path.size() < MAX_PATH - 1 ? path.size() : MAX_PATH - 1;
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<unsigned char>(path[i]);
    name[n] = 0;
    return 0;
}

LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND owner, LPCWSTR) {
    HMODULE applet = LoadLibraryA("wfaxconf.cpl");
    if (!applet) return LINEERR_OPERATIONFAILED;
    using PropSheet = int(WINAPI*)(HMODULE, HWND);
    auto sheet = reinterpret_cast<PropSheet>(GetProcAddress(applet, "do_prop_sheet"));
    int r = sheet ? sheet(applet, owner) : -1;
    FreeLibrary(applet);
    return r >= 0 ? 0 : LINEERR_OPERATIONFAILED;
}

LONG TUISPI_providerInstall(TUISPIDLLCALLBACK, HWND, DWORD) {
    HMODULE tapi = LoadLibraryA("tapi32.dll");
    if (!tapi) return LINEERR_OPERATIONFAILED;
    auto get_list = reinterpret_cast<LINEGETPROVIDERLISTW>(GetProcAddress(tapi, "lineGetProviderListW"));
    LONG r = get_list ? check_provider_list(get_list) : LINEERR_OPERATIONFAILED;
    FreeLibrary(tapi);
    return r;
}

}  // extern "C"
