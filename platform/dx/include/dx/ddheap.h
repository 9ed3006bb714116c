// The engine's heap manager as a driver meets it: allocations from, and frees to, the heaps the
// driver reported in DrvGetDirectDrawInfo. The runtime places its own surfaces in the same heaps, so
// a driver's private blocks and DirectDraw's surfaces never overlap.
#pragma once

#include "dx/ddcaps.h"

typedef struct _VMEMHEAP VMEMHEAP, *LPVMEMHEAP;  // the manager's own record, in VIDEOMEMORY.lpHeap

typedef struct _SURFACEALIGNMENT {
    union {
        struct {
            DWORD dwStartAlignment;
            DWORD dwPitchAlignment;
            DWORD dwFlags;
            DWORD dwReserved2;
        } Linear;
        struct {
            DWORD dwXAlignment;
            DWORD dwYAlignment;
            DWORD dwFlags;
            DWORD dwReserved2;
        } Rectangular;
    };
} SURFACEALIGNMENT, *LPSURFACEALIGNMENT;

extern "C" {
// dwHeight rows of dwWidth bytes from a linear heap: the start aligned to dwStartAlignment and each
// row to dwPitchAlignment (both 8 without an alignment). Answers the block's address in the heap's
// address space and its pitch in *lpNewPitch, or 0 when the heap has no room; no block starts at 0.
FLATPTR APIENTRY HeapVidMemAllocAligned(LPVIDEOMEMORY lpVidMem, DWORD dwWidth, DWORD dwHeight,
                                        LPSURFACEALIGNMENT lpAlignment, LONG* lpNewPitch);
// Gives back a block HeapVidMemAllocAligned answered.
VOID APIENTRY VidMemFree(LPVMEMHEAP pvmh, FLATPTR ptr);
}
