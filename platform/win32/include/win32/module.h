// Loadable modules with an export table by name and by ordinal. A user-mode module built here
// presents its export table through the entry point named WIN32_EXPORT_DIRECTORY_NAME (the stand-in's
// form of the export directory) and may have a DllMain; LoadLibraryA finds a module registered by a
// test or host first, else "<name>.so" in the module directory.
#pragma once

#include "win32/base.h"

// The generic entry point; callers cast it to the entry's own type (a cast the compiler accepts
// without a warning from this type).
typedef void(WINAPI* FARPROC)(void);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// An ordinal passed where a name is expected: the high word is zero.
#define MAKEINTRESOURCEA(i) ((LPCSTR)(ULONG_PTR)((WORD)(i)))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

typedef struct _WIN32_EXPORT {
    WORD Ordinal;  // 0 ends the table
    LPCSTR Name;
    LPVOID Address;
} WIN32_EXPORT;

typedef const WIN32_EXPORT*(WINAPI* PWIN32_EXPORT_DIRECTORY)(VOID);
typedef BOOL(WINAPI* PDLL_MAIN)(HINSTANCE instance, DWORD reason, LPVOID reserved);
#define WIN32_EXPORT_DIRECTORY_NAME "Win32ExportDirectory"

// The stand-in's form of a module's message table: entry point WIN32_MESSAGE_TABLE_NAME hands the
// messages, ended by a null text.
typedef struct _WIN32_MESSAGE {
    DWORD Id;
    LPCSTR Text;
} WIN32_MESSAGE;
typedef const WIN32_MESSAGE*(WINAPI* PWIN32_MESSAGE_TABLE)(VOID);
#define WIN32_MESSAGE_TABLE_NAME "Win32MessageTable"

extern "C" {
HMODULE WINAPI LoadLibraryA(LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name_or_ordinal);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
}
