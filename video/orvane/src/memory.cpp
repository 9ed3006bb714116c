// Requests that map memory into the caller or hand out AGP buffers.
#include "orvane/src/orvane.h"

// Serves the memory requests: it maps the frame buffer or the register window for a caller, shares
// the frame buffer with a process, and hands out or takes back AGP buffers. Requests arrive as a
// packet whose buffer lengths are checked before the records inside are used, and the reply size
// goes into StatusBlock->Information. The mapping requests go through VideoPortMapMemory with
// ranges held in the device extension. The AGP pair is tied together by aAgpBuffers: an allocation
// needs a free slot there and fills it on success, and a delete succeeds only for a buffer that
// still has its slot.
VP_STATUS VgaMapVideoMemory(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    rp->StatusBlock->Information = sizeof(VIDEO_MEMORY_INFORMATION);
    if (rp->InputBufferLength < sizeof(VIDEO_MEMORY) || rp->OutputBufferLength < sizeof(VIDEO_MEMORY_INFORMATION))
        return ERROR_INSUFFICIENT_BUFFER;
    PVOID base = static_cast<PVIDEO_MEMORY>(rp->InputBuffer)->RequestedVirtualAddress;
    auto* info = static_cast<PVIDEO_MEMORY_INFORMATION>(rp->OutputBuffer);
    ULONG length = hwde->ulViewMemoryLength;
    ULONG space = VIDEO_MEMORY_SPACE_P6CACHE;
    VP_STATUS status = VideoPortMapMemory(hwde, hwde->FrameBufferPhysical, &length, &space, &base);
    info->VideoRamBase = base;
    info->VideoRamLength = length;
    info->FrameBufferBase = base;
    info->FrameBufferLength = hwde->ulFrameBufferLength;
    return status;
}

// Fills one or two range records, depending on how much room the caller gives. The first describes
// a 64 KB window (0x10000) and the second a 32 KB one (0x8000), each mapped with its own space
// flags.
VP_STATUS VgaQueryPublicAccessRanges(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    // Set before the length check, so a caller whose buffer is too short still learns the smallest
    // size that is accepted.
    rp->StatusBlock->Information = sizeof(VIDEO_PUBLIC_ACCESS_RANGES);
    if (rp->OutputBufferLength < sizeof(VIDEO_PUBLIC_ACCESS_RANGES)) return ERROR_INSUFFICIENT_BUFFER;
    auto* r = static_cast<PVIDEO_PUBLIC_ACCESS_RANGES>(rp->OutputBuffer);
    r[0].InIoSpace = 0;
    r[0].MappedInIoSpace = 0;
    // A null address on input asks VideoPortMapMemory for a mapping in system space; the call
    // replaces it with the mapped address.
    r[0].VirtualAddress = nullptr;
    ULONG length = 0x10000;
    VP_STATUS status = VideoPortMapMemory(hwde, hwde->pAccessRanges[1].RangeStart, &length, &r[0].InIoSpace,
                                          &r[0].VirtualAddress);
    if (status == NO_ERROR) hwde->pvRegisterWindow = r[0].VirtualAddress;
    // Room for one record ends the request here with the first mapping's status. Only a caller
    // with room for two goes on, and Information is then raised to cover both.
    if (status != NO_ERROR || rp->OutputBufferLength < 2 * sizeof(VIDEO_PUBLIC_ACCESS_RANGES)) return status;
    rp->StatusBlock->Information = 2 * sizeof(VIDEO_PUBLIC_ACCESS_RANGES);
    // Only CHIP_M57 asks for the P6 write-combining attribute on the second window; other chips
    // map it with flags of 0.
    ULONG wc = hwde->jChipKind == CHIP_M57 ? VIDEO_MEMORY_SPACE_P6CACHE : 0;
    r[1].InIoSpace = wc;
    r[1].MappedInIoSpace = wc;
    r[1].VirtualAddress = nullptr;
    length = 0x8000;
    status = VideoPortMapMemory(hwde, hwde->pAccessRanges[1].RangeStart, &length, &r[1].InIoSpace, &r[1].VirtualAddress);
    if (status != NO_ERROR) VideoPortUnmapMemory(hwde, r[0].VirtualAddress, nullptr);
    return status;
}

// Maps the frame buffer into the process named in the request. ViewOffset and ViewSize are checked
// against the memory size, but the mapping covers the length given by ulViewMemoryLength.
VP_STATUS VgaShareVideoMemory(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    if (rp->OutputBufferLength < sizeof(VIDEO_SHARE_MEMORY_INFORMATION) || rp->InputBufferLength < 4) {
        VideoPortDebugPrint(Error, (PCHAR) "IOCTL_VIDEO_SHARE_VIDEO_MEMORY - ERROR_INSUFFICIENT_BUFFER\n");
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The whole record is read below, so a shorter input than the record is also too short.
    if (rp->InputBufferLength < sizeof(VIDEO_SHARE_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
    auto* share = static_cast<PVIDEO_SHARE_MEMORY>(rp->InputBuffer);
    ULONG offset = share->ViewOffset, size = share->ViewSize;
    HANDLE process = share->ProcessHandle;
    // The size is compared with what remains after the offset because offset + size could wrap:
    // 0xFFFFFFFF + 2 is 1 in 32 bits and would pass a plain sum test. With 0x2000000 bytes of
    // memory and an offset of 0x1800000, a size of 0x800000 fits exactly and 0x800001 is refused.
    if (offset > hwde->ulMemorySize || size > hwde->ulMemorySize - offset) {
        VideoPortDebugPrint(Error, (PCHAR) "IOCTL_VIDEO_SHARE_VIDEO_MEMORY - ERROR_INVALID_PARAMETER\n");
        return ERROR_INVALID_PARAMETER;
    }
    rp->StatusBlock->Information = sizeof(VIDEO_SHARE_MEMORY_INFORMATION);
    // VideoPortMapMemory takes a process handle through the address parameter and writes the
    // mapped address back over it, so the handle goes in here and address is a usable pointer only
    // after success.
    PVOID address = process;
    ULONG length = hwde->ulViewMemoryLength, space = VIDEO_MEMORY_SPACE_P6CACHE;
    VP_STATUS status = VideoPortMapMemory(hwde, hwde->FrameBufferPhysical, &length, &space, &address);
    if (status != NO_ERROR) {
        VideoPortDebugPrint(Error, (PCHAR) "VideoPortMapBankedMemory returned (%d), see wininc-winerror.h\n", status);
        return status;
    }
    auto* info = static_cast<PVIDEO_SHARE_MEMORY_INFORMATION>(rp->OutputBuffer);
    info->SharedViewOffset = offset;
    info->SharedViewSize = length;
    info->VirtualAddress = address;
    return NO_ERROR;
}

namespace {

// The record of the buffer a delete request names, or a free slot when physical is 0.
AGP_BUFFER_RECORD* FindAgpBuffer(PHW_DEVICE_EXTENSION hwde, ULONG_PTR physical, ULONG_PTR virt, ULONG pages) {
    // A lookup needs all three values to match, because a delete passes both contexts and the page
    // count on to the AGP interface. A physical context of 0 marks a free slot, so it can't name a
    // buffer.
    for (AGP_BUFFER_RECORD& r : hwde->aAgpBuffers) {
        if (physical == 0 && r.ulPhysicalContext == 0) return &r;
        if (physical != 0 && r.ulPhysicalContext == physical && r.ulVirtualContext == virt && r.ulPages == pages)
            return &r;
    }
    return nullptr;
}

}  // namespace

// Works through four steps, each needing the one before: reserve physical, commit physical,
// reserve virtual, commit virtual. The results are written over the request record itself.
VP_STATUS VgaAllocateAgpBuffer(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    if (rp->InputBufferLength < sizeof(VIDEO_AGP_BUFFER) || rp->OutputBufferLength < sizeof(VIDEO_AGP_BUFFER))
        return ERROR_INSUFFICIENT_BUFFER;
    auto* b = static_cast<PVIDEO_AGP_BUFFER>(rp->InputBuffer);
    if (b->jCacheType > VpCached) return ERROR_INVALID_PARAMETER;  // the caller's byte names no caching type
    // This status stands until the last step succeeds, so a full slot table, an absent AGP
    // interface and a refused step all give the caller the same answer.
    VP_STATUS status = ERROR_INVALID_FUNCTION;
    VIDEO_PORT_AGP_INTERFACE agp;
    AGP_BUFFER_RECORD* record = FindAgpBuffer(hwde, 0, 0, 0);
    if (record && VgaGetAgpInterface(hwde, &agp)) {
        PVOID physical = nullptr, virt = nullptr;
        // The call returns the physical base and hands back a separate context through its last
        // argument. A base of 0 means that nothing was reserved.
        PHYSICAL_ADDRESS pa = agp.AgpReservePhysical(agp.Context, b->ulPages, static_cast<VIDEO_PORT_CACHE_TYPE>(b->jCacheType), &physical);
        b->ulPhysicalContext = reinterpret_cast<ULONG_PTR>(physical);
        if (pa.QuadPart && agp.AgpCommitPhysical(agp.Context, physical, b->ulPages, 0)) {
            agp.AgpReserveVirtual(agp.Context, nullptr, physical, &virt);
            b->ulVirtualContext = reinterpret_cast<ULONG_PTR>(virt);
            PVOID kernel = virt ? agp.AgpCommitVirtual(agp.Context, virt, b->ulPages, 0) : nullptr;
            if (kernel) {
                b->ulVirtual = reinterpret_cast<ULONG_PTR>(kernel);
                b->ulPhysical = pa.LowPart;
                rp->StatusBlock->Information = sizeof(VIDEO_AGP_BUFFER);
                *record = {b->ulPhysicalContext, b->ulVirtualContext, b->ulPages};
                status = NO_ERROR;
            }
        }
    }
    VideoPortDebugPrint(Error, (PCHAR) "VgaStartIO: AGP Buffer Physical Base = %lx\n", b->ulPhysical);
    VideoPortDebugPrint(Error, (PCHAR) "VgaStartIO: AGP Buffer Virtual  Base = %lx\n", b->ulVirtual);
    return status;
}

// Releases a buffer that VgaAllocateAgpBuffer recorded. The caller must return both contexts and
// the page count exactly as it received them.
VP_STATUS VgaDeleteAgpBuffer(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    if (rp->InputBufferLength < sizeof(VIDEO_AGP_BUFFER)) return ERROR_INSUFFICIENT_BUFFER;
    VideoPortDebugPrint(Error, (PCHAR) "VgaStartIO: IOCTL_VIDEO_DELETE_AGP_BUFFER\n");
    VIDEO_PORT_AGP_INTERFACE agp;
    if (!VgaGetAgpInterface(hwde, &agp)) {
        VideoPortDebugPrint(Error, (PCHAR) "AGP buffer can't be deleted !\n");
        return ERROR_INVALID_FUNCTION;
    }
    auto* b = static_cast<PVIDEO_AGP_BUFFER>(rp->InputBuffer);
    // The contexts come from the caller: only a buffer handed out here is released.
    AGP_BUFFER_RECORD* record =
        b->ulPhysicalContext ? FindAgpBuffer(hwde, b->ulPhysicalContext, b->ulVirtualContext, b->ulPages) : nullptr;
    // A zero physical context also ends here, since a lookup with 0 would return a free slot
    // instead of a buffer. The slot is cleared before the release, so repeating the same delete
    // finds no record and is refused.
    if (!record) return ERROR_INVALID_PARAMETER;
    *record = {};
    PVOID physical = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(b->ulPhysicalContext));
    PVOID virt = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(b->ulVirtualContext));
    // Teardown runs in the reverse order of allocation: the virtual side goes before the physical
    // pages behind it, and on each side the pages are freed before their reservation is released.
    agp.AgpFreeVirtual(agp.Context, virt, b->ulPages, 0);
    agp.AgpReleaseVirtual(agp.Context, virt);
    agp.AgpFreePhysical(agp.Context, physical, b->ulPages, 0);
    agp.AgpReleasePhysical(agp.Context, physical);
    VideoPortDebugPrint(Error, (PCHAR) "AGP buffer deleted successfully !\n");
    return NO_ERROR;
}
