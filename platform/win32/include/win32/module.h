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

// The stand-in's form of a module's resources: entry point WIN32_RESOURCE_TABLE_NAME hands them,
// ended by type 0. Resources are found by number only; the data's shape is the type's (a dialog is
// the user-interface stand-in's WIN32_DIALOG).
typedef struct _WIN32_RESOURCE {
    WORD Type;
    WORD Id;
    LPCVOID Data;
    DWORD Size;
} WIN32_RESOURCE;
typedef const WIN32_RESOURCE*(WINAPI* PWIN32_RESOURCE_TABLE)(VOID);
#define WIN32_RESOURCE_TABLE_NAME "Win32ResourceTable"
typedef const WIN32_RESOURCE* HRSRC;
typedef LPCVOID HGLOBAL;

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)

extern "C" {
HMODULE WINAPI LoadLibraryA(LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name_or_ordinal);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
// The name the module was first loaded by (its path when one was given); a truncated name returns
// `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size);
// Null with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND; names given as text are
// never found.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL data);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
}
