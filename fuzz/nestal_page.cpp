// nestal's outside inputs: the board installation's registry values the page reads (the driver's
// image path and the help document's address: missing, of any type, any length), the board driver
// file's bytes (with or without a version resource), and then the page driven by any run of
// commands (any control id and notification code, the buttons, apply). The module is registered
// in-process and found through COM as the console would; paths stay inside the scratch folder.
#include <string>

#include "bench.h"
#include "faxstack_input.h"
#include "nestal/src/nestal.h"
#include "plat/com.h"
#include "plat/console.h"
#include "plat/nt.h"
#include "plat/win32.h"

NESTAL_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID);
NESTAL_API const WIN32_RESOURCE* WINAPI Win32ResourceTable(VOID);
NESTAL_API BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID);

namespace {

const std::string kServiceKey = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
const std::string kSnapInKey = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn";

void run(fuzz::Input& in) {
    const auto& windows = fuzz::faxstack_scratch("nestal_fuzz_");
    plat::win32::set_windows_dir(windows.string());
    fuzz::registry_value(in, kServiceKey, "ImagePath");
    fuzz::registry_value(in, kSnapInKey, "NOTEPAD");
    fuzz::driver_file(in, windows);
    plat::win32::register_module("nestal", Win32ExportDirectory, DllMain, Win32ResourceTable);
    CoInitialize(nullptr);
    HMODULE module = LoadLibraryA("C:\\Program Files\\Wrenhollow\\nestal.dll");
    if (module && DllRegisterServer() == S_OK) {
        plat::console::PropertySheet sheet(nestal::kExtensionClass, nestal::kProviderNodeType, {});
        for (int steps = in.u8() % 8; steps > 0 && sheet.page_window(); --steps) {
            switch (in.u8() % 4) {
            case 0: sheet.press(nestal::kHelp); break;
            case 1: sheet.press(nestal::kRegisterNow); break;
            case 2: sheet.apply(); break;
            default: {
                WORD id = in.u16(), code = in.u16();
                SendMessageA(sheet.page_window(), WM_COMMAND, MAKEWPARAM(id, code), 0);
            }
            }
        }
    }
    if (module) FreeLibrary(module);
    CoUninitialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
