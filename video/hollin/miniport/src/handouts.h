// What this driver handed to the display path: mappings, pool and port buffers, shared buffers and
// memory-descriptor mappings. Requests that name an address back (unmap, free, write into, map)
// are served only for what is recorded here, with its size.
#pragma once

#include "hollin/miniport/src/extension.h"

#define ZAN_HANDOUT_MAPPING 1u      // physical memory mapped for the caller
#define ZAN_HANDOUT_POOL 2u         // non-paged pool with its page list
#define ZAN_HANDOUT_PORT_BUFFER 3u  // a video-port buffer
#define ZAN_HANDOUT_SHARED 4u       // an AGP or PCI buffer of the shared-buffer list
#define ZAN_HANDOUT_MDL 5u          // pages mapped through a memory descriptor list
#define ZAN_HANDOUTS 32u

typedef struct _ZAN_HANDOUT {
    ULONG ulKind;  // 0: free entry
    PUCHAR pAddress;
    ULONG ulLength;
    PVOID pExtra;  // the memory descriptor list of a ZAN_HANDOUT_MDL entry
} ZAN_HANDOUT, *PZAN_HANDOUT;

// The extension that keeps the record: a DualView secondary view shares the primary's.
PZAN_DEVICE_EXTENSION ZanHandoutOwner(PZAN_DEVICE_EXTENSION pExt);
// Records a hand-out; nullptr when the table is full (the caller then takes the memory back).
PZAN_HANDOUT ZanHandOut(PZAN_DEVICE_EXTENSION pExt, ULONG kind, PVOID address, ULONG length, PVOID extra = nullptr);
// The entry of that kind starting at `address`, or nullptr.
PZAN_HANDOUT ZanFindHandout(PZAN_DEVICE_EXTENSION pExt, ULONG kind, const VOID* address);
VOID ZanTakeBack(PZAN_HANDOUT entry);
// TRUE when [address, address + length) lies inside one handed-out block of memory of a kind in
// `kinds` (bit n for kind n; default: every kind of memory).
#define ZAN_HANDOUT_NONPAGED ((1u << ZAN_HANDOUT_POOL) | (1u << ZAN_HANDOUT_SHARED))
BOOLEAN ZanIsHandedOut(PZAN_DEVICE_EXTENSION pExt, const VOID* address, ULONG length, ULONG kinds = ~0u);
// A handle for an entry, and the entry of that kind a handle names (nullptr for any other value).
ULONG ZanHandoutHandle(PZAN_DEVICE_EXTENSION pExt, PZAN_HANDOUT entry);
PZAN_HANDOUT ZanHandoutOfHandle(PZAN_DEVICE_EXTENSION pExt, ULONG kind, ULONG handle);
// TRUE when the physical range lies inside the pages of one handed-out pool or shared buffer, or
// inside one of the adapter's own memory windows.
BOOLEAN ZanIsHandedOutPhysical(PZAN_DEVICE_EXTENSION pExt, ULONGLONG physical, ULONG length);
