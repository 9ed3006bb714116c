// The driver's one route for traces, failure reports and assertion messages, and the tracked
// allocator through which it takes all of its memory from the engine. Each driver of the family builds
// these from the same source and names its own prefix.
#pragma once

#include "gdi/ddi.h"

// Area bits (31-16) and verbosities (15-0) of a message level.
#define DL_FAIL 0x0
#define DL_ENTRY 0x10
#define DL_DECISION 0x20
#define DL_ESCAPE 0x40
#define DA_CORE 0x00010000
#define DA_VIDMEM 0x00020000
#define DA_TIMER 0x00040000

// Driver-wide controls, 0 at load: messages above the level, or in a masked area, are dropped.
extern LONG lDebugLevel;
extern ULONG ulDebugMask;

// "<driver>: ", defined once by each driver.
extern const CHAR gszDebugPrefix[];

VOID vDebugPrint(ULONG ulLevel, PCSTR pszFormat, ...) __attribute__((format(printf, 2, 3)));

// A failed check prints its message at level 0; execution goes on.
#define CDX_ASSERT(cond, msg)                 \
    do {                                      \
        if (!(cond)) vDebugPrint(DL_FAIL, "%s", msg); \
    } while (0)

#define ALLOC_TAG 0x4C454B44  // "DKEL": D, K, E, L in memory order
#define ALLOC_SIGNATURE 0xDEAD3737
#define ALLOC_HEADER 16
#define ALLOC_COUNTERS 20  // total, bits 0-17, other

// Byte counts per category: [0] the total, [1 + n] category bit n, [19] other.
extern LONG alAllocCounters[ALLOC_COUNTERS];

PVOID DbgEngAllocMem(ULONG ulCategory, ULONG fl, ULONG cj, ULONG ulTag);
VOID DbgEngFree(PVOID pv);

// Entry and exit traces of an entry point of the display core.
#define TRACE_ENTRY(name) vDebugPrint(DA_CORE | DL_ENTRY, "%s", name " - ENTRY")
#define TRACE_EXIT(name) vDebugPrint(DA_CORE | DL_ENTRY, "%s", name " - EXIT")
