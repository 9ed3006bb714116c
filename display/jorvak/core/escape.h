// What DrvEscape and its private escape share: the miniport's private functions and the dword and
// wide-name access to the engine's copies of the caller's buffers.
#pragma once

#include <cstring>

#include "jorvak/core/entries.h"

#define ESC_UNSUPPORTED 0xFFFFFFFF

// A request whose success is the miniport's status alone, however many bytes came back.
inline BOOL bEscSend(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    DWORD cjReturned = 0;
    return EngDeviceIoControl(ppdev->hDriver, code, pvIn, cjIn, pvOut, cjOut, &cjReturned) == NO_ERROR;
}

inline ULONG ulEscArg(const BYTE* pj, ULONG i) {
    ULONG ul;
    std::memcpy(&ul, pj + 4 * i, 4);
    return ul;
}
inline void vEscPut(BYTE* pj, ULONG i, ULONG ul) { std::memcpy(pj + 4 * i, &ul, 4); }
// A wide name without its terminator, into a field the caller zeroed.
inline void vEscPutWide(BYTE* pj, const char16_t* psz) {
    for (ULONG i = 0; psz[i]; ++i) std::memcpy(pj + 2 * i, &psz[i], 2);
}

// Display switches (switch.cpp): the refresh after the miniport moved outputs, sub-function 2's set,
// the hot-key poll of sub-function 43 and sub-function 41's save of the hot-key bits.
BOOL bRefreshDisplays(PDEV* ppdev);
ULONG ulSetDisplays(PDEV* ppdev, ULONG cjIn, BYTE* pjIn);
ULONG ulHotKeyPoll(PDEV* ppdev, ULONG cjOut, BYTE* pjOut);
BOOL bSaveHotKeys(PDEV* ppdev, ULONG cjOut, BYTE* pjOut);

// Escape 0x3000; the input holds at least the sub-function.
ULONG ulPrivateEscape(PDEV* ppdev, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut);

// The executable name of a path of at most cjPath bytes, upper case, into cj zeroed bytes; and the
// current application as one starts and ends.
VOID vExeNameFromPath(const CHAR* pszPath, ULONG cjPath, CHAR* pszOut, ULONG cj);
VOID vAppListEnter(PDEV* ppdev, const CHAR* pszPath, ULONG cjPath);
VOID vAppListLeave(PDEV* ppdev, const CHAR* pszPath, ULONG cjPath);
