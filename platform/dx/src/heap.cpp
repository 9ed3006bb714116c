/*
 * A first-fit allocator over one address range, shared by the runtime's surfaces and by drivers
 * that come in through the two exported functions. The blocks map is the whole state: gaps are
 * what lies between its entries, so erasing a block joins its space to the free space around it.
 */
#include "heap.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "guarded.h"

namespace {
// Works for an align that is no power of two, but not for 0: 13 at 8 gives 16.
FLATPTR round_up(FLATPTR v, DWORD align) { return (v + align - 1) / align * align; }
}  // namespace

FLATPTR _VMEMHEAP::allocate(DWORD bytes, DWORD align, bool driver) {
    if (bytes == 0 || align == 0) return 0;
    // 0 is the failure answer, so the first block of a heap at 0 starts one alignment in.
    FLATPTR at = round_up(start ? start : align, align);
    for (const auto& [b, block] : blocks) {
        // Testing the order first keeps the unsigned b - at from wrapping.
        if (at <= b && bytes <= b - at) break;
        at = std::max(at, round_up(b + block.bytes, align));
    }
    // The end is inclusive: with start 0x1000 and end 0x1FFF, 0x1000 bytes just fit. An address
    // that wrapped in rounding falls below start.
    if (at < start || at > end || bytes - 1 > end - at) return 0;
    blocks[at] = {bytes, driver};
    return at;
}

bool _VMEMHEAP::free(FLATPTR at) { return blocks.erase(at) == 1; }

size_t _VMEMHEAP::bytes_in_use() const {
    size_t total = 0;
    for (const auto& [at, block] : blocks) total += block.bytes;
    return total;
}

size_t _VMEMHEAP::driver_blocks() const {
    size_t n = 0;
    for (const auto& [at, block] : blocks) n += block.driver;
    return n;
}

extern "C" FLATPTR APIENTRY HeapVidMemAllocAligned(LPVIDEOMEMORY lpVidMem, DWORD dwWidth, DWORD dwHeight,
                                                   LPSURFACEALIGNMENT lpAlignment, LONG* lpNewPitch) {
    if (!lpVidMem || !lpVidMem->lpHeap || !(lpVidMem->dwFlags & VIDMEM_ISLINEAR)) {
        plat::dx::report("HeapVidMemAllocAligned on a heap the runtime did not make");
        return 0;
    }
    auto* heap = static_cast<LPVMEMHEAP>(lpVidMem->lpHeap);
    DWORD start_align = 8, pitch_align = 8;
    if (lpAlignment) {
        if (lpAlignment->Linear.dwStartAlignment) start_align = lpAlignment->Linear.dwStartAlignment;
        if (lpAlignment->Linear.dwPitchAlignment) pitch_align = lpAlignment->Linear.dwPitchAlignment;
    }
    // In 64 bits neither the rounding nor the product wraps before the limits are tested.
    const unsigned long long pitch = (static_cast<unsigned long long>(dwWidth) + pitch_align - 1) / pitch_align * pitch_align;
    const unsigned long long bytes = pitch * dwHeight;
    if (bytes == 0 || bytes > 0xFFFFFFFFull || pitch > 0x7FFFFFFFull) return 0;
    const FLATPTR at = heap->allocate(static_cast<DWORD>(bytes), start_align, true);
    if (at && lpNewPitch) *lpNewPitch = static_cast<LONG>(pitch);
    return at;
}

extern "C" VOID APIENTRY VidMemFree(LPVMEMHEAP pvmh, FLATPTR ptr) {
    if (pvmh && pvmh->free(ptr)) return;
    char at[24];
    std::snprintf(at, sizeof at, "0x%lx", static_cast<unsigned long>(ptr));
    plat::dx::report(std::string("VidMemFree of ") + at + ", which the heap did not hand out");
}
