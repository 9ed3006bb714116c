// A file's version resource: its size, its bytes, and the fixed block inside them ("\").
#pragma once

#include "win32/base.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS,
        dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

extern "C" {
// Paths are host paths ('\\' read as '/'). 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file without one.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\" is kept.
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* value, PUINT size);
}
