// The operating-system services the hardware layer reaches the video port through: configuration
// space, the access ranges and their mappings, the stall, the BIOS and the registry.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/otherstate.h"
#include "hollin/miniport/src/settings.h"

namespace {

PZAN_DEVICE_EXTENSION ext(PVOID context) { return static_cast<PZAN_DEVICE_EXTENSION>(context); }

ULONG get_pci(PVOID context, ULONG offset, PVOID buffer, ULONG length) {
    return VideoPortGetBusData(context, PCIConfiguration, ext(context)->ulPciSlot, buffer, offset, length);
}
ULONG set_pci(PVOID context, ULONG offset, PVOID buffer, ULONG length) {
    return VideoPortSetBusData(context, PCIConfiguration, ext(context)->ulPciSlot, buffer, offset, length);
}

// Only an exact match on the low 32 bits of a range's start counts; an address inside a range is
// not found. The index returned is the one map_range and free_range take, and -1 means no match.
// The second bound keeps the scan inside the array whatever the count says.
LONG find_range(PVOID context, ULONG address) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    for (ULONG i = 0; i < x->ulRangeCount && i < ZAN_ACCESS_RANGES; ++i) {
        if (x->AccessRanges[i].RangeStart.LowPart == address) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

// The first successful call maps the range and keeps the base; later calls return that base and
// ignore their length, so the first caller must ask for all that is needed. A failed mapping
// leaves the slot null, and the next call tries again.
PUCHAR map_range(PVOID context, ULONG index, ULONG length) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    if (index >= ZAN_ACCESS_RANGES) {
        return nullptr;
    }
    if (!x->apMappedRange[index]) {
        const VIDEO_ACCESS_RANGE& r = x->AccessRanges[index];
        x->apMappedRange[index] =
            static_cast<PUCHAR>(VideoPortGetDeviceBase(x, r.RangeStart, length, r.RangeInIoSpace));
    }
    return x->apMappedRange[index];
}

// The slot is cleared only when it holds this base. Left in place, the stale pointer would be
// handed out by the next map_range and freed a second time by ZanUnmapRanges.
VOID free_range(PVOID context, ULONG index, PUCHAR base) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    VideoPortFreeDeviceBase(x, base);
    if (index < ZAN_ACCESS_RANGES && x->apMappedRange[index] == base) {
        x->apMappedRange[index] = nullptr;
    }
}

// These mappings are not recorded in apMappedRange, so ZanUnmapRanges does not release them; each
// needs its own unmap_physical.
PUCHAR map_physical(PVOID context, ULONG address, ULONG length) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = address;
    return static_cast<PUCHAR>(VideoPortGetDeviceBase(context, p, length, FALSE));
}
VOID unmap_physical(PVOID context, PUCHAR base) { VideoPortFreeDeviceBase(context, base); }

VOID stall(PVOID, ULONG us) { VideoPortStallExecution(us); }

// The six words are EAX, EBX, ECX, EDX, ESI and EDI, in that order, both ways. If the call fails,
// the caller's array keeps its input values.
BOOLEAN int10(PVOID context, ULONG r[6]) {
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = r[0];
    a.Ebx = r[1];
    a.Ecx = r[2];
    a.Edx = r[3];
    a.Esi = r[4];
    a.Edi = r[5];
    if (VideoPortInt10(context, &a) != NO_ERROR) {
        return FALSE;
    }
    r[0] = a.Eax;
    r[1] = a.Ebx;
    r[2] = a.Ecx;
    r[3] = a.Edx;
    r[4] = a.Esi;
    r[5] = a.Edi;
    return TRUE;
}

// The layer names its values in wide text; the miniport's registry routines take narrow names.
bool narrow(PCWSTR name, char* out, ULONG size) {
    ULONG n = 0;
    for (; name[n]; ++n) {
        // One place is held back for the terminator: a 64-byte buffer takes 63 characters and
        // refuses 64. After a refusal the buffer has no terminator, which is why the callers test
        // the result before using the name.
        if (n + 1 >= size || name[n] > 0x7F) {
            return false;
        }
        out[n] = static_cast<char>(name[n]);
    }
    out[n] = 0;
    return true;
}

BOOLEAN read_device(PVOID context, PCWSTR name, PVOID buffer, ULONG length) {
    char n[64];
    return narrow(name, n, sizeof n) && ZanGetDeviceRegistryValue(ext(context), n, buffer, length);
}
BOOLEAN read_binary(PVOID context, PCWSTR name, PVOID buffer, ULONG length) {
    char n[64];
    return narrow(name, n, sizeof n) && ZanGetOwnRegistryValue(ext(context), n, buffer, length, nullptr);
}
BOOLEAN write_binary(PVOID context, PCWSTR name, const VOID* buffer, ULONG length) {
    char n[64];
    return narrow(name, n, sizeof n) && ZanSetOwnRegistryValue(ext(context), n, buffer, length);
}

}  // namespace

// The bus and slot numbers must already be in the extension, because they are copied here once.
// The context is the extension itself, which ext() casts back in the callbacks.
VOID ZanAttachOSHost(PZAN_DEVICE_EXTENSION pExt) {
    PHALOSHOST h = &ZanOtherState(pExt)->Host;
    memset(h, 0, sizeof *h);
    h->pContext = pExt;
    h->pfnGetPciData = get_pci;
    h->pfnSetPciData = set_pci;
    h->pfnFindAccessRange = find_range;
    h->pfnMapAccessRange = map_range;
    h->pfnFreeAccessRange = free_range;
    h->pfnMapPhysical = map_physical;
    h->pfnUnmapPhysical = unmap_physical;
    h->pfnStallExecution = stall;
    h->pfnCallInt10 = int10;
    h->pfnReadDeviceBinary = read_device;
    h->pfnReadBinary = read_binary;
    h->pfnWriteBinary = write_binary;
    h->ulBusNumber = pExt->ulPciBus;
    h->ulSlotNumber = pExt->ulPciSlot;
    pExt->Board.pOSHost = h;
}

// The host's own base pointers are only forgotten, not freed, since the release goes through
// apMappedRange. Register access through pRegisterWindow must have ended before this runs. A
// second call finds empty slots and frees nothing.
VOID ZanUnmapRanges(PZAN_DEVICE_EXTENSION pExt) {
    PHALOSHOST h = &ZanOtherState(pExt)->Host;
    for (ULONG i = 0; i < ZAN_ACCESS_RANGES; ++i) {
        if (pExt->apMappedRange[i]) {
            VideoPortFreeDeviceBase(pExt, pExt->apMappedRange[i]);
            pExt->apMappedRange[i] = nullptr;
        }
        h->apMappedBase[i] = nullptr;
    }
    h->pRegisterBase = h->pFrameBufferBase = nullptr;
    pExt->pRegisterWindow = nullptr;
}
