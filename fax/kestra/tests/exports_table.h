// The board library's export table in this process: the module loader finds the library's own code
// under its name, by the same ordinals, for a provider that binds it at run time.
#pragma once

#include "kestra/src/kestra.h"
#include "plat/win32.h"

namespace kestra_test {

#define VELL_EXPORT(ordinal, name) {ordinal, #name, reinterpret_cast<LPVOID>(&name)},
inline const WIN32_EXPORT kKestraExports[] = {
#include "kestra/src/exports.inc"
    {0, nullptr, nullptr},
};
#undef VELL_EXPORT
inline const WIN32_EXPORT* WINAPI kestra_exports() { return kKestraExports; }

}  // namespace kestra_test
