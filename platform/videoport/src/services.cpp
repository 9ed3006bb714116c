// The port's plain services: configuration space, access ranges, mappings, pool, stalls, debug
// output and register and port access.
#include <cstring>
#include <memory>

#include "internal.h"
#include "nt/debug.h"
#include "nt/time.h"
#include "sim/bus.h"

using namespace plat::videoport::detail;

namespace {

// Bookkeeping shared by all devices of the port. Claims and common buffers carry their owner's
// record, while mappings are told apart by address and process only.
struct State {
    std::vector<plat::videoport::Mapping> mappings;
    struct Claim {
        const DeviceRecord* owner;
        VIDEO_ACCESS_RANGE range;
    };
    std::vector<Claim> claims;
    // Injected failures for VideoPortMapMemory: map_skip calls are let through first, then
    // map_fail calls fail.
    unsigned map_skip = 0, map_fail = 0;
    struct CommonBuffer {
        const DeviceRecord* owner;
        std::unique_ptr<uint8_t[]> memory;
        ULONG length;
        uint64_t logical;
    };
    std::vector<CommonBuffer> common;
    uint64_t next_logical = 0x3F000000;  // bus addresses handed out downwards, a page each at least
    unsigned common_fail = 0;
};

State& state() {
    static State s;
    return s;
}

// A null record gives a null function, so a caller can pass record_of's result straight in and
// test once.
sim::PciFunction* function_of(DeviceRecord* r) { return r ? sim::bus().pci(r->bus, r->device, r->function) : nullptr; }

ULONG bus_data(PVOID ext, BUS_DATA_TYPE type, PVOID buffer, ULONG offset, ULONG length, bool write) {
    DeviceRecord* r = record_of(ext, write ? "VideoPortSetBusData" : "VideoPortGetBusData");
    if (!r || !buffer) return 0;
    if (type != PCIConfiguration) {
        report("VideoPort bus data: only PCI configuration space is there");
        return 0;
    }
    // The slot comes from the device's own record. The slot number the miniport passes is dropped
    // by both exported wrappers, so a miniport reaches only its own function.
    ULONG slot = PciSlot(r->device, r->function);
    return write ? HalSetBusDataByOffset(type, r->bus, slot, buffer, offset, length)
                 : HalGetBusDataByOffset(type, r->bus, slot, buffer, offset, length);
}

// The size a BAR decodes, found the way software sizes it, on the function itself (no bus log).
uint32_t bar_size(sim::PciFunction& f, uint8_t offset, bool io) {
    // Sizing overwrites the register, so its address is kept here and put back by the poke below;
    // without that the device would stop decoding where it was placed.
    uint32_t saved = f.peek(offset);
    f.write(offset, 0xFFFFFFFF, 4);
    // The low bits are flags and not address: two of them for an I/O BAR, four for a memory BAR.
    // They must go before the size is worked out.
    uint32_t mask = f.read(offset, 4) & (io ? ~3u : ~0xFu);
    f.poke(offset, saved);
    // Address bits that stay 0 after writing ones give the size: a mask of 0xFF000000 inverts to
    // 0x00FFFFFF, plus 1 is 0x01000000, or 16 MB. A mask of 0 means no BAR is there, and the size
    // is 0.
    return mask ? ~mask + 1 : 0;
}

// Ranges are half-open, so neighbours don't collide: 0x3B0 with length 0xC ends at 0x3BC, where
// another may begin. The sums are 64-bit, so a range ending at 4 GB does not wrap to 0. Ports and
// memory never overlap, even at equal numbers.
bool overlaps(const VIDEO_ACCESS_RANGE& a, const VIDEO_ACCESS_RANGE& b) {
    if (a.RangeInIoSpace != b.RangeInIoSpace) return false;
    uint64_t a0 = a.RangeStart.QuadPart, b0 = b.RangeStart.QuadPart;
    return a0 < b0 + b.RangeLength && b0 < a0 + a.RangeLength;
}

}  // namespace

extern "C" BOOLEAN NTAPI VideoPortCheckForDeviceExistence(PVOID ext, USHORT VendorId, USHORT DeviceId,
                                                          UCHAR RevisionId, USHORT SubVendorId,
                                                          USHORT SubSystemId, ULONG Flags) {
    if (!record_of(ext, "VideoPortCheckForDeviceExistence")) return FALSE;
    // Looks at every function on the bus, not just the caller's own device.
    for (sim::PciFunction* f : sim::bus().pci_functions()) {
        // The first configuration dword holds the device ID above the vendor ID: vendor 0x1234
        // with device 0x5678 reads as 0x56781234. The subsystem IDs at 0x2C are laid out the same
        // way.
        if (f->peek(0x00) != (static_cast<ULONG>(DeviceId) << 16 | VendorId)) continue;
        if ((Flags & CDE_USE_REVISION) && f->peek(0x08, 1) != RevisionId) continue;
        if ((Flags & CDE_USE_SUBSYSTEM_IDS) && f->peek(0x2C) != (static_cast<ULONG>(SubSystemId) << 16 | SubVendorId))
            continue;
        return TRUE;
    }
    return FALSE;
}

namespace plat::videoport::detail {
// Assigning a fresh State frees every common buffer still held, forgets mappings and claims,
// clears pending injected failures and starts bus addresses from the top again.
void reset_services() { state() = State{}; }
}  // namespace plat::videoport::detail

extern "C" {

ULONG NTAPI VideoPortGetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG, PVOID buffer, ULONG offset, ULONG length) {
    return bus_data(ext, type, buffer, offset, length, false);
}

ULONG NTAPI VideoPortSetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG, PVOID buffer, ULONG offset, ULONG length) {
    return bus_data(ext, type, buffer, offset, length, true);
}

VP_STATUS NTAPI VideoPortGetAccessRanges(PVOID ext, ULONG, PVOID, ULONG NumAccessRanges,
                                         PVIDEO_ACCESS_RANGE AccessRanges, PVOID, PVOID, PULONG Slot) {
    DeviceRecord* r = record_of(ext, "VideoPortGetAccessRanges");
    sim::PciFunction* f = function_of(r);
    // This also covers a null r, which yields a null function, so r can be used for the slot at
    // the end.
    if (!f) return ERROR_DEV_NOT_EXIST;
    if (NumAccessRanges && !AccessRanges) return ERROR_INVALID_PARAMETER;
    ULONG found = 0;
    for (uint8_t bar = 0; bar < 6; ++bar) {
        uint8_t offset = 0x10 + bar * 4;
        uint32_t value = f->peek(offset);
        bool io = value & 1;
        uint32_t size = bar_size(*f, offset, io);
        if (!size) continue;
        if (found < NumAccessRanges) {
            VIDEO_ACCESS_RANGE& a = AccessRanges[found];
            a = {};
            // The flag bits are stripped from the base as they are in bar_size: an I/O BAR reading
            // 0xE001 starts at 0xE000.
            a.RangeStart.QuadPart = value & (io ? ~3u : ~0xFu);
            a.RangeLength = size;
            a.RangeInIoSpace = io;
        }
        ++found;
        // Bits 1 and 2 of a memory BAR give its type, and 4 means 64-bit. Together with the loop's
        // own step this goes from the BAR at 0x10 to the one at 0x18, so the upper address half is
        // not sized as a BAR of its own.
        if (!io && (value & 6) == 4) ++bar;  // a 64-bit BAR takes the next slot too
    }
    if (Slot) *Slot = PciSlot(r->device, r->function);
    return found ? NO_ERROR : ERROR_DEV_NOT_EXIST;
}

VP_STATUS NTAPI VideoPortVerifyAccessRanges(PVOID ext, ULONG NumAccessRanges, PVIDEO_ACCESS_RANGE AccessRanges) {
    DeviceRecord* r = record_of(ext, "VideoPortVerifyAccessRanges");
    if (!r || (NumAccessRanges && !AccessRanges)) return ERROR_INVALID_PARAMETER;
    State& s = state();
    // Every range is checked before any claim changes, so a conflict leaves the caller's earlier
    // claims in place. An overlap with another device passes only if both sides are marked
    // shareable.
    for (ULONG i = 0; i < NumAccessRanges; ++i)
        for (auto& c : s.claims)
            if (c.owner != r && overlaps(c.range, AccessRanges[i]) &&
                !(c.range.RangeShareable && AccessRanges[i].RangeShareable))
                return ERROR_INVALID_PARAMETER;
    // A new call replaces the device's claims instead of adding to them. Calling with no ranges
    // therefore releases them all.
    std::erase_if(s.claims, [r](const State::Claim& c) { return c.owner == r; });
    for (ULONG i = 0; i < NumAccessRanges; ++i) s.claims.push_back({r, AccessRanges[i]});
    return NO_ERROR;
}

PVOID NTAPI VideoPortGetDeviceBase(PVOID ext, PHYSICAL_ADDRESS address, ULONG length, UCHAR InIoSpace) {
    if (!record_of(ext, "VideoPortGetDeviceBase")) return nullptr;
    PVOID mapped;
    if (InIoSpace & VIDEO_MEMORY_SPACE_IO) {
        // For I/O space the port number itself, in pointer form, is the mapped address; nothing is
        // looked up on the bus.
        mapped = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address.LowPart));
    } else {
        mapped = sim::bus().host_of(address.QuadPart, length);
        if (!mapped) {
            report("VideoPortGetDeviceBase: nothing decodes the range");
            return nullptr;
        }
    }
    // The null process marks the mapping as one made here. VideoPortFreeDeviceBase looks for that
    // mark, so it won't release a mapping that VideoPortMapMemory made for a process handle.
    state().mappings.push_back({static_cast<uint64_t>(address.QuadPart), length, InIoSpace, nullptr, mapped});
    return mapped;
}

VOID NTAPI VideoPortFreeDeviceBase(PVOID ext, PVOID mapped) {
    if (!record_of(ext, "VideoPortFreeDeviceBase")) return;
    auto& m = state().mappings;
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->address == mapped && !it->process) {
            // One call drops one record, so an address mapped twice must be freed twice. The
            // return has to follow at once, because erase invalidates the iterator.
            m.erase(it);
            return;
        }
    report("VideoPortFreeDeviceBase: the address was not mapped");
}

VP_STATUS NTAPI VideoPortMapMemory(PVOID ext, PHYSICAL_ADDRESS address, PULONG Length, PULONG InIoSpace,
                                   PVOID* VirtualAddress) {
    if (!record_of(ext, "VideoPortMapMemory") || !Length || !InIoSpace || !VirtualAddress)
        return ERROR_INVALID_PARAMETER;
    State& s = state();
    // With skip 2 and fail 1, the first two calls go on, the third fails and the fourth goes on
    // again. Calls turned down for bad arguments above don't use up either count.
    if (s.map_skip) {
        --s.map_skip;
    } else if (s.map_fail) {
        --s.map_fail;
        return ERROR_INVALID_PARAMETER;
    }
    // VirtualAddress works both ways: the process handle comes in through it and the mapped
    // address goes out. The handle must be read before the result overwrites it.
    HANDLE process = *VirtualAddress;
    PVOID mapped;
    if (*InIoSpace & VIDEO_MEMORY_SPACE_IO) {
        mapped = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address.LowPart));
    } else {
        mapped = sim::bus().host_of(address.QuadPart, *Length);
        if (!mapped) {
            report("VideoPortMapMemory: nothing decodes the range");
            return ERROR_INVALID_PARAMETER;
        }
    }
    s.mappings.push_back({static_cast<uint64_t>(address.QuadPart), *Length, *InIoSpace, process, mapped});
    *VirtualAddress = mapped;
    return NO_ERROR;
}

VP_STATUS NTAPI VideoPortUnmapMemory(PVOID ext, PVOID VirtualAddress, HANDLE ProcessHandle) {
    if (!record_of(ext, "VideoPortUnmapMemory")) return ERROR_INVALID_PARAMETER;
    auto& m = state().mappings;
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->address == VirtualAddress && it->process == ProcessHandle) {
            m.erase(it);
            return NO_ERROR;
        }
    return ERROR_INVALID_PARAMETER;
}

PVOID NTAPI VideoPortAllocatePool(PVOID, VP_POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    // Any type other than the two paged ones falls to nonpaged pool; the cache-aligned variants
    // are treated like the plain ones.
    POOL_TYPE pool = (type == VpPagedPool || type == VpPagedPoolCacheAligned) ? PagedPool : NonPagedPool;
    return ExAllocatePoolWithTag(pool, bytes, tag);
}

VOID NTAPI VideoPortFreePool(PVOID, PVOID ptr) { ExFreePool(ptr); }
PVOID NTAPI VideoPortGetCommonBuffer(PVOID ext, ULONG DesiredLength, ULONG, PPHYSICAL_ADDRESS LogicalAddress,
                                     PULONG pActualLength, BOOLEAN) {
    DeviceRecord* r = record_of(ext, "VideoPortGetCommonBuffer");
    // Cleared before the checks, so each failing path leaves a length of 0 behind.
    if (pActualLength) *pActualLength = 0;
    if (!r || !DesiredLength || !LogicalAddress || !pActualLength) return nullptr;
    State& s = state();
    if (s.common_fail) {
        --s.common_fail;
        return nullptr;
    }
    // Rounds up to whole pages: 0x1001 bytes take 2. As the first buffer after a reset, that one
    // gets bus address 0x3EFFE000, and the next is placed below it. Freeing a buffer does not give
    // its addresses back.
    ULONG pages = (DesiredLength + 0xFFF) / 0x1000;
    s.next_logical -= pages * 0x1000ull;
    // The trailing () zeroes the memory. The vector may move its records as it grows, but each
    // block stays put on the heap, so pointers already handed out remain valid.
    s.common.push_back({r, std::unique_ptr<uint8_t[]>(new uint8_t[DesiredLength]()), DesiredLength, s.next_logical});
    LogicalAddress->QuadPart = static_cast<LONGLONG>(s.next_logical);
    *pActualLength = DesiredLength;
    return s.common.back().memory.get();
}

VOID NTAPI VideoPortFreeCommonBuffer(PVOID ext, ULONG, PVOID VirtualAddress, PHYSICAL_ADDRESS, BOOLEAN) {
    if (!record_of(ext, "VideoPortFreeCommonBuffer")) return;
    State& s = state();
    // The virtual address alone picks the buffer; the length and bus address arguments are
    // ignored. Erasing the record frees the memory with it.
    auto n = std::erase_if(s.common, [&](const State::CommonBuffer& c) { return c.memory.get() == VirtualAddress; });
    if (!n) report("VideoPortFreeCommonBuffer: not a common buffer of the port");
}

VOID NTAPI VideoPortZeroMemory(PVOID d, ULONG n) { std::memset(d, 0, n); }
// memmove, so source and destination may overlap.
VOID NTAPI VideoPortMoveMemory(PVOID d, PVOID s, ULONG n) { std::memmove(d, s, n); }
VOID NTAPI VideoPortStallExecution(ULONG us) { KeStallExecutionProcessor(us); }

VOID VideoPortDebugPrint(VIDEO_DEBUG_LEVEL level, PCHAR format, ...) {
    va_list args;
    va_start(args, format);
    // A variadic function can't pass its "..." on, hence the variant that takes a va_list.
    vDbgPrintEx(DPFLTR_IHVVIDEO_ID, level, format, args);
    va_end(args);
}

// For I/O space, p is what VideoPortGetDeviceBase returned: a port number in pointer form, not
// memory to dereference.
UCHAR NTAPI VideoPortReadPortUchar(PUCHAR p) { return READ_PORT_UCHAR(p); }
USHORT NTAPI VideoPortReadPortUshort(PUSHORT p) { return READ_PORT_USHORT(p); }
ULONG NTAPI VideoPortReadPortUlong(PULONG p) { return READ_PORT_ULONG(p); }
VOID NTAPI VideoPortWritePortUchar(PUCHAR p, UCHAR v) { WRITE_PORT_UCHAR(p, v); }
VOID NTAPI VideoPortWritePortUshort(PUSHORT p, USHORT v) { WRITE_PORT_USHORT(p, v); }
VOID NTAPI VideoPortWritePortUlong(PULONG p, ULONG v) { WRITE_PORT_ULONG(p, v); }
UCHAR NTAPI VideoPortReadRegisterUchar(PUCHAR r) { return READ_REGISTER_UCHAR(r); }
USHORT NTAPI VideoPortReadRegisterUshort(PUSHORT r) { return READ_REGISTER_USHORT(r); }
ULONG NTAPI VideoPortReadRegisterUlong(PULONG r) { return READ_REGISTER_ULONG(r); }
VOID NTAPI VideoPortWriteRegisterUchar(PUCHAR r, UCHAR v) { WRITE_REGISTER_UCHAR(r, v); }
VOID NTAPI VideoPortWriteRegisterUshort(PUSHORT r, USHORT v) { WRITE_REGISTER_USHORT(r, v); }
VOID NTAPI VideoPortWriteRegisterUlong(PULONG r, ULONG v) { WRITE_REGISTER_ULONG(r, v); }

}  // extern "C"

namespace plat::videoport {
// Buffers got and not yet freed, over all devices; a test can expect 0 once its miniport has
// cleaned up.
size_t common_buffers() { return state().common.size(); }
// The next n well-formed requests fail. The count is set, not added to, so 0 cancels what is left.
void fail_common_buffer(unsigned n) { state().common_fail = n; }
}  // namespace plat::videoport

namespace plat::videoport {
// Returns a copy, so a list taken earlier does not follow later maps and unmaps.
std::vector<Mapping> mappings() { return state().mappings; }
void fail_map_memory(unsigned skip, unsigned n) {
    state().map_skip = skip;
    state().map_fail = n;
}
}  // namespace plat::videoport
