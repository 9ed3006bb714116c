// The co-installer entry point, the export table and the module entry point.
#include "quennet/src/quennet.h"

using namespace quennet;

namespace {

const WIN32_EXPORT kExports[] = {
    {1, "WRENHOLLOWCoInstaller", reinterpret_cast<LPVOID>(&WRENHOLLOWCoInstaller)},
    {0, nullptr, nullptr},
};

}  // namespace

QUENNET_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID) { return kExports; }

// The telephony client library stays loaded while the module is.
QUENNET_API BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) tapi_release();
    return TRUE;
}

// Only the version gate ever fails a step.
DWORD WINAPI WRENHOLLOWCoInstaller(DI_FUNCTION function, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
    switch (function) {
    case DIF_INSTALLDEVICE: return check_driver_version();
    case DIF_REMOVE: remove_board(); return NO_ERROR;
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL: finish_install(); return NO_ERROR;
    default: return NO_ERROR;
    }
}
