// Memory both the processor and the chip reach: AGP memory through the port's AGP services or a
// PCI common buffer, kept in one list per adapter (a DualView secondary view uses the primary's).
#pragma once

#include "hollin/miniport/src/extension.h"

#define ZAN_BUFFER_AGP 0x1u
#define ZAN_BUFFER_UNCACHED 0x4u

// Caller-owned record; the list links it while the buffer lives.
typedef struct _ZAN_BUFFER {
    ULONG size;     // 4 KB pages
    ULONG ulFlags;
    PVOID pvLin;
    ULONG ulPhys;
    PVOID pvPhysicalContext;
    PVOID pvVirtualContext;
    struct _ZAN_BUFFER* pPrev;
    struct _ZAN_BUFFER* pNext;
} ZAN_BUFFER, *PZAN_BUFFER;
static_assert(sizeof(ZAN_BUFFER) == 32);

BOOLEAN NTMem_AllocBufferAGP(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
VOID NTMem_FreeBufferAGP(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
BOOLEAN NTMem_AllocBufferPCI(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
VOID NTMem_FreeBufferPCI(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
// By flags bit 0: AGP or PCI.
BOOLEAN ZanAllocBuffer(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
// The 49-page buffer kept for the display driver on boards with video input (once).
VOID ZanAllocReservedBuffer(PZAN_DEVICE_EXTENSION pExt);
VOID ZanFreeBuffer(PZAN_DEVICE_EXTENSION pExt, PZAN_BUFFER buffer);
// The listed record whose pvLin is `address`, or nullptr.
PZAN_BUFFER ZanFindBuffer(PZAN_DEVICE_EXTENSION pExt, const VOID* address);

// The emulated service call of a request (its input the five-word call block); the request status.
VP_STATUS ZanEmulatedCall(PZAN_DEVICE_EXTENSION pExt, const VOID* in, ULONG in_length);
// The first word of every emulated call's input.
#define ZAN_VXD_SIGNATURE 0x5A564344u
