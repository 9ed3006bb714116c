// I/O space mapping, physical addresses, contiguous memory, MDLs and DMA adapters.
#include <cstdlib>
#include <map>

#include "internal.h"
#include "plat/nt.h"
#include "sim/bus.h"

namespace {
constexpr ULONG kContiguousTag = MakePoolTag("MmCm");
constexpr ULONG kMdlTag = MakePoolTag("Mdl ");
constexpr ULONG kDmaTag = MakePoolTag("Dma ");

// Live mappings by host address, so that MmUnmapIoSpace can tell a mapped base from a stray one.
std::map<void*, SIZE_T> g_io_mappings;

PHYSICAL_ADDRESS physical(uint64_t v) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = static_cast<LONGLONG>(v);
    return p;
}

// Page-aligned, zero-filled host memory registered with the bus at a fresh 32-bit address.
PVOID allocate_device_memory(SIZE_T bytes, uint64_t* phys) {
    // Zero bytes still take one page, and 5000 bytes become 8192 with 4 KB pages.
    SIZE_T rounded = ROUND_TO_PAGES(bytes ? bytes : 1);
    void* p = ExAllocatePoolWithTag(NonPagedPoolCacheAligned, rounded, kContiguousTag);
    if (!p) return nullptr;
    std::memset(p, 0, rounded);
    *phys = sim::bus().allocate_ram(p, static_cast<uint32_t>(rounded), PAGE_SIZE);
    return p;
}
}  // namespace

// Creates no new mapping: the bus is asked which host memory backs the range, and that pointer is
// returned. A range that nothing decodes is reported to the bus and gives null.
extern "C" PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS address, SIZE_T bytes, MEMORY_CACHING_TYPE) {
    auto& bus = sim::bus();
    uint64_t a = static_cast<uint64_t>(address.QuadPart);
    void* host = bus.host_of(a, static_cast<uint32_t>(bytes ? bytes : 1));
    if (!host) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "MmMapIoSpace of %lu bytes at 0x%llx: nothing decodes that range",
                      static_cast<unsigned long>(bytes), static_cast<unsigned long long>(a));
        bus.report(buf);
        return nullptr;
    }
    g_io_mappings[host] = bytes;
    return host;
}

extern "C" VOID NTAPI MmUnmapIoSpace(PVOID base, SIZE_T) {
    if (!g_io_mappings.erase(base)) plat::nt::detail::report_kernel_error("MmUnmapIoSpace of an address never mapped");
}

extern "C" PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID address) {
    // The bus goes first because contiguous and common buffers are pool memory too, and the
    // address registered with the bus is the one that devices use.
    if (auto p = sim::bus().physical_of(address)) return physical(*p);
    uint64_t phys;
    if (plat::nt::detail::pool_physical(address, &phys)) return physical(phys);
    // The address 0 returned after this report is a placeholder, not a usable result.
    sim::bus().report("MmGetPhysicalAddress of memory that is neither non-paged pool nor device memory");
    return physical(0);
}

extern "C" BOOLEAN NTAPI MmIsAddressValid(PVOID address) { return address != nullptr; }

// Only the upper limit is honoured, and a limit of 0 means none. The limit is checked after
// allocation, because the address is known only then.
extern "C" PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(SIZE_T bytes, PHYSICAL_ADDRESS, PHYSICAL_ADDRESS highest,
                                                              PHYSICAL_ADDRESS, MEMORY_CACHING_TYPE) {
    uint64_t phys;
    PVOID p = allocate_device_memory(bytes, &phys);
    // Compares the last byte, not the end: 0x1000 bytes at 0x1000 end at 0x1FFF and fit a limit of
    // 0x1FFF.
    if (p && highest.QuadPart && phys + bytes - 1 > static_cast<uint64_t>(highest.QuadPart)) {
        // Taken off the bus before it is freed, so that no bus address leads to freed pool.
        // MmFreeContiguousMemory keeps the same order.
        sim::bus().unmap_ram(p);
        ExFreePoolWithTag(p, kContiguousTag);
        return nullptr;
    }
    return p;
}

extern "C" PVOID NTAPI MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highest) {
    return MmAllocateContiguousMemorySpecifyCache(bytes, physical(0), highest, physical(0), MmCached);
}

extern "C" VOID NTAPI MmFreeContiguousMemory(PVOID base) {
    sim::bus().unmap_ram(base);
    ExFreePoolWithTag(base, kContiguousTag);
}

extern "C" VOID NTAPI MmFreeContiguousMemorySpecifyCache(PVOID base, SIZE_T, MEMORY_CACHING_TYPE) {
    MmFreeContiguousMemory(base);
}

// ---- MDLs: the page array holds the frame numbers of the buffer's pages.
extern "C" PMDL NTAPI IoAllocateMdl(PVOID address, ULONG length, BOOLEAN, BOOLEAN, PIRP) {
    // Counts the pages touched, not length / PAGE_SIZE: 0x20 bytes starting at page offset 0xFF0
    // touch two pages.
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(address, length);
    // The frame array sits directly behind the header in the same block. It stays zero until
    // fill_pages runs.
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL) + pages * sizeof(PFN_NUMBER), kMdlTag));
    if (!mdl) return nullptr;
    std::memset(mdl, 0, sizeof(MDL) + pages * sizeof(PFN_NUMBER));
    mdl->Size = static_cast<SHORT>(sizeof(MDL) + pages * sizeof(PFN_NUMBER));
    // The address is split into page start and offset; MmGetMdlVirtualAddress adds them up again.
    mdl->StartVa = PAGE_ALIGN(address);
    mdl->ByteOffset = BYTE_OFFSET(address);
    mdl->ByteCount = length;
    return mdl;
}

extern "C" VOID NTAPI IoFreeMdl(PMDL mdl) { ExFreePoolWithTag(mdl, kMdlTag); }

// Looks up each page on its own, so the buffer's pages need not be physically adjacent.
static void fill_pages(PMDL mdl) {
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
    auto* va = static_cast<PCHAR>(MmGetMdlVirtualAddress(mdl));
    for (ULONG i = 0; i < pages; ++i) {
        // The first page is looked up by the buffer's own address, because the page start may
        // belong to other memory. Later pages use their start: for a buffer at 0x1FF0, page 1 is
        // 0x1000 + 0x1000 = 0x2000.
        PCHAR page = (i == 0) ? va : static_cast<PCHAR>(PAGE_ALIGN(va)) + i * PAGE_SIZE;
        // The shift drops the offset within the page, so 0x12345678 becomes frame 0x12345.
        MmGetMdlPfnArray(mdl)[i] = static_cast<PFN_NUMBER>(MmGetPhysicalAddress(page).QuadPart >> PAGE_SHIFT);
    }
}

// Marks the MDL as mapped at the buffer's own address, so MmGetSystemAddressForMdlSafe returns it
// without mapping again.
extern "C" VOID NTAPI MmBuildMdlForNonPagedPool(PMDL mdl) {
    fill_pages(mdl);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL | MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

// Sets the flag that MmUnlockPages expects; the access mode and operation play no part.
extern "C" VOID NTAPI MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION) {
    fill_pages(mdl);
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

extern "C" VOID NTAPI MmUnlockPages(PMDL mdl) {
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) plat::nt::detail::report_kernel_error("MmUnlockPages of pages not locked");
    mdl->MdlFlags &= ~MDL_PAGES_LOCKED;
}

// The "mapping" is the buffer's own address, since driver and system share one address space here.
extern "C" PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE, MEMORY_CACHING_TYPE, PVOID, ULONG,
                                                    MM_PAGE_PRIORITY) {
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    return mdl->MappedSystemVa;
}

extern "C" PVOID NTAPI MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority) {
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) return mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

// Clears only the flag. MappedSystemVa keeps its old value, but MmGetSystemAddressForMdlSafe will
// not use it without the flag.
extern "C" VOID NTAPI MmUnmapLockedPages(PVOID, PMDL mdl) { mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA; }

// ---- DMA adapters
namespace {
struct Adapter {
    // Must stay the first member: drivers receive its address, and PutDmaAdapter frees that same
    // address as the pool block.
    DMA_ADAPTER Public;
    ULONG MaximumLength;
};

// The logical address is the one the bus assigned. It is left untouched when the allocation fails.
PVOID NTAPI AllocateCommonBuffer(PDMA_ADAPTER, ULONG length, PPHYSICAL_ADDRESS logical, BOOLEAN) {
    uint64_t phys;
    PVOID p = allocate_device_memory(length, &phys);
    if (p) *logical = physical(phys);
    return p;
}

VOID NTAPI FreeCommonBuffer(PDMA_ADAPTER, ULONG, PHYSICAL_ADDRESS logical, PVOID virtual_address, BOOLEAN) {
    auto known = sim::bus().physical_of(virtual_address);
    // A wrong logical address is reported, but the buffer is released all the same.
    if (!known || *known != static_cast<uint64_t>(logical.QuadPart))
        plat::nt::detail::report_kernel_error("FreeCommonBuffer with an address it did not hand out");
    MmFreeContiguousMemory(virtual_address);
}

VOID NTAPI PutDmaAdapter(PDMA_ADAPTER adapter) { ExFreePoolWithTag(adapter, kDmaTag); }

// Filled by position, so the order must follow the members of DMA_OPERATIONS.
DMA_OPERATIONS g_dma_operations = {sizeof(DMA_OPERATIONS), PutDmaAdapter, AllocateCommonBuffer, FreeCommonBuffer};
}  // namespace

extern "C" PDMA_ADAPTER NTAPI IoGetDmaAdapter(PDEVICE_OBJECT, PDEVICE_DESCRIPTION description, PULONG map_registers) {
    if (!description) return nullptr;
    auto* a = static_cast<Adapter*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Adapter), kDmaTag));
    if (!a) return nullptr;
    a->Public = {1, sizeof(DMA_ADAPTER), &g_dma_operations};
    a->MaximumLength = description->MaximumLength;
    // One map register per page of the longest transfer: 65536 bytes need 16 with 4 KB pages. A
    // length of 0 counts as one page.
    if (map_registers) *map_registers = ADDRESS_AND_SIZE_TO_SPAN_PAGES(0, description->MaximumLength ? description->MaximumLength : PAGE_SIZE);
    return &a->Public;
}

namespace plat::nt::detail {
void reset_mm() { g_io_mappings.clear(); }
}  // namespace plat::nt::detail
