// The export table with its fixed ordinals, as the module loader reads it.
#include "kestra/src/kestra.h"
#include "kestra/vell37.h"
#include "win32/module.h"

namespace {

#define VELL_EXPORT(ordinal, name) {ordinal, #name, reinterpret_cast<LPVOID>(&name)},
const WIN32_EXPORT kExports[] = {
#include "kestra/src/exports.inc"
    {0, nullptr, nullptr},
};
#undef VELL_EXPORT

}  // namespace

VELL_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID) { return kExports; }
