// The one way a display driver sends a request to its miniport.
#pragma once

#include "gdi/services.h"

// TRUE when the miniport answered with success and returned at least the cjNeeded bytes the caller goes
// on to read from pvOut: a short reply is a failed request, whatever status came with it.
inline BOOL bVideoRequest(HANDLE hDriver, DWORD dwIoControlCode, PVOID pvIn, DWORD cjIn, PVOID pvOut, DWORD cjOut,
                          DWORD cjNeeded, DWORD* pcjReturned = nullptr) {
    DWORD cj = 0;
    DWORD* pcj = pcjReturned ? pcjReturned : &cj;
    *pcj = 0;
    if (cjNeeded > cjOut) return FALSE;
    return EngDeviceIoControl(hDriver, dwIoControlCode, pvIn, cjIn, pvOut, cjOut, pcj) == NO_ERROR &&
           *pcj >= cjNeeded;
}
