// The telephony client library's provider calls ("TAPI32.DLL"), which a program loads by name and
// looks up by function name: the provider list, adding and removing a provider, the dialling
// locations.
#pragma once

#include "win32/tspi.h"

#define LINEERR_INIFILECORRUPT 0x8000001FL
#define LINEERR_STRUCTURETOOSMALL 0x8000004DL

typedef struct linetranslatecaps_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwNumLocations, dwLocationListSize, dwLocationListOffset,
        dwCurrentLocationID, dwNumCards, dwCardListSize, dwCardListOffset, dwCurrentPreferredCardID;
} LINETRANSLATECAPS, *LPLINETRANSLATECAPS;
static_assert(sizeof(LINETRANSLATECAPS) == 44);
typedef struct HLINEAPP__* HLINEAPP;

typedef LONG(WINAPI* LINEADDPROVIDERW)(LPCWSTR file_name, HWND owner, LPDWORD permanent_provider_id);
typedef LONG(WINAPI* LINEGETTRANSLATECAPSW)(HLINEAPP app, DWORD api_version, LPLINETRANSLATECAPS caps);
typedef LONG(WINAPI* LINEREMOVEPROVIDER)(DWORD permanent_provider_id, HWND owner);
