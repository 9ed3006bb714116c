// The export table with the telephony procedure numbers as ordinals, and the module entry point.
#include "tamsel/src/exports.h"

namespace {

#define TSP_EXPORT(ordinal, name) {ordinal, #name, reinterpret_cast<LPVOID>(&name)},
const WIN32_EXPORT kExports[] = {
#include "tamsel/src/exports.inc"
    {0, nullptr, nullptr},
};
#undef TSP_EXPORT

HINSTANCE g_module = nullptr;

}  // namespace

TSP_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID) { return kExports; }

// Only records the module handle.
TSP_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}
