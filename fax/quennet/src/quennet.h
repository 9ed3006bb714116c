// quennet, the co-installer of the fax boards: what its steps share.
#pragma once

#include <string>
#include <vector>

#include "win32/setupapi.h"
#include "win32/tapi.h"
#include "win32/windows.h"

#define QUENNET_API extern "C" __attribute__((visibility("default")))

QUENNET_API DWORD WINAPI WRENHOLLOWCoInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device,
                                                PCOINSTALLER_CONTEXT_DATA context);

namespace quennet {

// Messages of the module's message table.
enum Message : DWORD {
    kOldDriverHalted = 0x80000003,
    kUpgraded = 0x40000007,
    kSnapInFailed = 0xC0000004,
    kFaxProviderFailed = 0xC0000005,
    kTelephonyFailed = 0xC0000006,
    kTelephonyUndone = 0x40000008,
};
// Writes one entry (no insertion strings) under the co-installer's event source, with its type and
// category.
void report(Message id);

// Present devices by driver service ("Wfax...") and by board hardware id.
unsigned count_service_devices();
unsigned count_board_devices();

// The version gate of a device install: NO_ERROR, or ERROR_GEN_FAILURE over a too old driver.
DWORD check_driver_version();

// The telephony client library, kept once loaded; each call answers LINEERR_OPERATIONUNAVAIL when
// the library or that function is missing.
LONG tapi_add_provider(LPCWSTR file_name, LPDWORD permanent_id);
LONG tapi_get_provider_list(LPLINEPROVIDERLIST list);
LONG tapi_get_translate_caps();
LONG tapi_remove_provider(DWORD permanent_id);
void tapi_release();

// The permanent id of tamsel in the provider list (0 when not listed); false when the list could
// not be had.
bool find_tamsel(DWORD& permanent_id, bool& listed);

// The fax service client library: FALSE with the last error when the call failed or the library or
// function is missing (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND).
BOOL register_fax_provider();
BOOL unregister_fax_provider();

// The platform fax service "Fax".
void start_fax_service();
void stop_fax_service();

// The steps of a finished install and of a removal.
void finish_install();
void remove_board();

}  // namespace quennet
