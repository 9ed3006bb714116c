// Registering the fax stack with the first board and undoing it with the last one.
#include "faxshared/registry.h"
#include "quennet/src/quennet.h"

namespace quennet {
namespace {

constexpr char kSoftwareKey[] = "SOFTWARE\\Wrenhollow Technology";
constexpr char kStackKey[] = "Wrenhollow FSP";
constexpr char kResetValues[] = "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";
constexpr char16_t kTamsel[] = u"tamsel.tsp";

using RegisterServer = LONG(WINAPI*)(VOID);

// nestal's own registration, which keeps the library loaded. One that fails part-way is taken back
// by its own removal.
bool register_snap_in() {
    std::string location;
    if (!fax_shared::read_machine_string(kResetValues, "SNAPIN_LOCATION", 256, location)) return false;
    HMODULE library = LoadLibraryA(location.c_str());
    if (!library) return false;
    auto do_register = reinterpret_cast<RegisterServer>(GetProcAddress(library, "DllRegisterServer"));
    if (do_register && do_register() == 0) return true;
    if (do_register)
        if (auto undo = reinterpret_cast<RegisterServer>(GetProcAddress(library, "DllUnregisterServer"))) undo();
    FreeLibrary(library);
    return false;
}

// tamsel in the telephony service's provider list; `added_id` is its id when this call added it.
bool add_telephony_provider(DWORD& added_id) {
    DWORD id = 0;
    bool listed = false;
    if (find_tamsel(id, listed) && listed) return true;
    DWORD new_id = 0;
    LONG result = tapi_add_provider(reinterpret_cast<LPCWSTR>(kTamsel), &new_id);
    if (result == 0) added_id = new_id;
    if (!find_tamsel(id, listed) || !listed) return false;
    if (result == 0 || result == static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE)) {
        LONG caps = tapi_get_translate_caps();
        // No dialling location yet is no failure.
        if (caps != 0 && caps != static_cast<LONG>(LINEERR_INIFILECORRUPT)) return false;
    }
    return true;
}

void remove_telephony_provider() {
    DWORD id = 0;
    bool listed = false;
    if (find_tamsel(id, listed) && listed && id != 0) tapi_remove_provider(id);
}

// Each failed registration is reported and the next one still tried. The telephony provider and
// the fax device provider serve only together: unless both are in place, a telephony provider this
// call added is removed again (and that reported), so the next install or removal never meets the
// pair registered in part. The snap-in stands on its own.
void register_stack() {
    if (!register_snap_in()) report(kSnapInFailed);

    start_fax_service();

    DWORD added_id = 0;
    bool telephony = add_telephony_provider(added_id);
    if (!telephony) report(kTelephonyFailed);

    bool fax = false;
    if (telephony) {
        fax = register_fax_provider() || GetLastError() == ERROR_ALREADY_EXISTS;
        if (!fax) report(kFaxProviderFailed);
    }

    if (!added_id || (telephony && fax)) return;
    tapi_remove_provider(added_id);
    report(kTelephonyUndone);
}

}  // namespace

void finish_install() {
    unsigned services = count_service_devices();
    if (services == 1) register_stack();
    if (services >= 1) {
        unsigned boards = count_board_devices();
        if (boards == services) {
            stop_fax_service();
            start_fax_service();
        }
    }
}

void remove_board() {
    if (count_service_devices() > 1) return;
    unregister_fax_provider();
    remove_telephony_provider();
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_ALL_ACCESS, &software) != ERROR_SUCCESS) return;
    fax_shared::delete_key_tree(software, kStackKey);
    RegCloseKey(software);
}

}  // namespace quennet
