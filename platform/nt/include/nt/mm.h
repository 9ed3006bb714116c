// Physical memory: I/O space mapping, physical addresses, contiguous memory, memory descriptor lists
// and DMA adapters with common buffers. Memory a device may reach carries a 32-bit physical address
// in the bus's map, so device models can read and write it.
#pragma once

#include "nt/pool.h"
#include "nt/time.h"

// Declares how a driver maps device registers, obtains physically contiguous memory, describes
// buffers page by page and shares memory with bus-master devices. A memory descriptor list is
// allocated for a virtual range, then has its page frames filled in by locking the pages or by the
// nonpaged-pool call, and can then be mapped. Common buffers take another path: a DMA adapter is
// obtained for a device, and its operations table supplies the allocate and free calls. Acquiring
// calls have releasing partners, which need the same base, size and cache type wherever they take
// them.
typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2, MmFrameBufferCached = 2 } MEMORY_CACHING_TYPE;
typedef enum _MM_PAGE_PRIORITY { LowPagePriority, NormalPagePriority = 16, HighPagePriority = 32 } MM_PAGE_PRIORITY;
typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;

#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12
// Position within the page: 0x12345 gives 0x345.
#define BYTE_OFFSET(va) ((ULONG)((ULONG_PTR)(va) & (PAGE_SIZE - 1)))
#define PAGE_ALIGN(va) ((PVOID)((ULONG_PTR)(va) & ~(ULONG_PTR)(PAGE_SIZE - 1)))
// Rounds up to whole pages: 1 gives 0x1000, 0x1000 stays 0x1000 and 0 stays 0. The size must leave
// room for the added 0xFFF, or the sum wraps.
#define ROUND_TO_PAGES(size) (((ULONG_PTR)(size) + PAGE_SIZE - 1) & ~(ULONG_PTR)(PAGE_SIZE - 1))
// Counts the pages a range touches, which depends on where it starts: 2 bytes at 0x1FFF give
// (0xFFF + 2 + 0xFFF) >> 12 = 2 pages, while 2 bytes at 0x1000 give 1.
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(va, size) \
    ((ULONG)((((ULONG_PTR)(va) & (PAGE_SIZE - 1)) + (size) + PAGE_SIZE - 1) >> PAGE_SHIFT))

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004

// A described buffer; the page frame numbers follow the record, one ULONG per page.
typedef struct _MDL {
    struct _MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    PVOID Process;
    // Meaningful once MdlFlags has MDL_MAPPED_TO_SYSTEM_VA or MDL_SOURCE_IS_NONPAGED_POOL set.
    PVOID MappedSystemVa;
    // Page-aligned start of the buffer's first page; ByteOffset holds the remainder, so a buffer
    // at 0x12345 is kept as 0x12000 and 0x345.
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;
typedef ULONG PFN_NUMBER, *PPFN_NUMBER;
// Adding 1 steps over one whole MDL record, so the storage must extend past sizeof(MDL) by one
// PFN_NUMBER for each page spanned.
#define MmGetMdlPfnArray(mdl) ((PPFN_NUMBER)((mdl) + 1))
#define MmGetMdlVirtualAddress(mdl) ((PVOID)((PCHAR)(mdl)->StartVa + (mdl)->ByteOffset))
#define MmGetMdlByteCount(mdl) ((mdl)->ByteCount)
#define MmGetMdlByteOffset(mdl) ((mdl)->ByteOffset)

// Repeated here so that IoAllocateMdl can name PIRP without this header including nt/io.h.
typedef struct _IRP IRP, *PIRP;

extern "C" {
PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS address, SIZE_T bytes, MEMORY_CACHING_TYPE cache);
VOID NTAPI MmUnmapIoSpace(PVOID base, SIZE_T bytes);
// The physical address of memory the bus can reach; 0 (and a report) for any other address.
PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID address);
BOOLEAN NTAPI MmIsAddressValid(PVOID address);

PVOID NTAPI MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highest);
PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(SIZE_T bytes, PHYSICAL_ADDRESS lowest, PHYSICAL_ADDRESS highest,
                                                   PHYSICAL_ADDRESS boundary, MEMORY_CACHING_TYPE cache);
VOID NTAPI MmFreeContiguousMemory(PVOID base);
VOID NTAPI MmFreeContiguousMemorySpecifyCache(PVOID base, SIZE_T bytes, MEMORY_CACHING_TYPE cache);

// Describes the range but does not fill in its page frames; MmBuildMdlForNonPagedPool or
// MmProbeAndLockPages must do that before the pages are used.
PMDL NTAPI IoAllocateMdl(PVOID address, ULONG length, BOOLEAN secondary, BOOLEAN charge, PIRP irp);
VOID NTAPI IoFreeMdl(PMDL mdl);
VOID NTAPI MmBuildMdlForNonPagedPool(PMDL mdl);
// Pages locked here must be released with MmUnlockPages before the list goes to IoFreeMdl.
VOID NTAPI MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
VOID NTAPI MmUnlockPages(PMDL mdl);
PVOID NTAPI MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority);
PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                         PVOID address, ULONG bug_check, MM_PAGE_PRIORITY priority);
VOID NTAPI MmUnmapLockedPages(PVOID base, PMDL mdl);
}

// DMA adapters: bus-master devices get common buffers below 4 GB.
typedef struct _DMA_ADAPTER DMA_ADAPTER, *PDMA_ADAPTER;
// Yields two addresses for one buffer: the return value is for the processor, and `logical`
// receives the one to program into the device.
typedef PVOID(NTAPI* PALLOCATE_COMMON_BUFFER)(PDMA_ADAPTER adapter, ULONG length, PPHYSICAL_ADDRESS logical,
                                              BOOLEAN cache_enabled);
// Needs the length and both addresses from the allocation, so a driver must keep all three.
typedef VOID(NTAPI* PFREE_COMMON_BUFFER)(PDMA_ADAPTER adapter, ULONG length, PHYSICAL_ADDRESS logical,
                                         PVOID virtual_address, BOOLEAN cache_enabled);
typedef VOID(NTAPI* PPUT_DMA_ADAPTER)(PDMA_ADAPTER adapter);

typedef struct _DMA_OPERATIONS {
    ULONG Size;
    PPUT_DMA_ADAPTER PutDmaAdapter;
    PALLOCATE_COMMON_BUFFER AllocateCommonBuffer;
    PFREE_COMMON_BUFFER FreeCommonBuffer;
} DMA_OPERATIONS, *PDMA_OPERATIONS;

// Callers reach the routines through DmaOperations and pass the adapter back as the first
// argument.
struct _DMA_ADAPTER {
    USHORT Version;
    USHORT Size;
    PDMA_OPERATIONS DmaOperations;
};

typedef struct _DEVICE_DESCRIPTION {
    ULONG Version;
    BOOLEAN Master;
    BOOLEAN ScatterGather;
    BOOLEAN DemandMode;
    BOOLEAN AutoInitialize;
    BOOLEAN Dma32BitAddresses;
    BOOLEAN IgnoreCount;
    BOOLEAN Reserved1;
    BOOLEAN Dma64BitAddresses;
    ULONG BusNumber;
    ULONG DmaChannel;
    INT InterfaceType;
    INT DmaWidth;
    INT DmaSpeed;
    ULONG MaximumLength;
    ULONG DmaPort;
} DEVICE_DESCRIPTION, *PDEVICE_DESCRIPTION;

extern "C" {
PDMA_ADAPTER NTAPI IoGetDmaAdapter(PDEVICE_OBJECT device, PDEVICE_DESCRIPTION description, PULONG map_registers);
}
