// The command rings the miniport lends the two controllers' command processors, and the driver-wide
// time stamps the command processor writes as it passes them.
#pragma once

#include "gdi/ddi.h"

// The device record's share in lending and returning the rings.
struct RINGMAP {
    HANDLE hDriver;
    BOOL bRingInUse;           // the device drives its chip through the rings
    ULONG* apulRingBuffer[2];  // each context's descriptor: byte size, linear address, a word, alignment
    FLONG* pflDisable2;        // bit 0x20000: no secondary controller, also set when its ring is refused
    ULONG ulTraceLevel;        // of the failure reports
};

// The primary's ring, then the secondary's while it is present; FALSE without the primary's.
BOOL bAllocateRings(const RINGMAP& map);
// Each lent ring returned and its descriptor's size and address cleared.
VOID vFreeRings(const RINGMAP& map);

// The driver-wide 64-bit stamp counter, 0 at load.
extern ULONGLONG gliTimeStampCounter;
// The counter advanced by one; the new value through `pliStamp`.
VOID vQSNextTimeStamp(ULONGLONG* pliStamp);
