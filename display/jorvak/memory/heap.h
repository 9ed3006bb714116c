// The offscreen heap of video memory, device bitmaps and the scratch surfaces handed to the engine.
#pragma once

#include "jorvak/core/pdev.h"

#define HEAP_DEVBITMAP 0
#define HEAP_TEMPORARY 1
#define HEAP_PERMANENT 2
#define HEAP_VIDEO 4
#define HEAP_PERMANENT_ANY_SIZE 16
#define HEAP_VIDEO_ANY_SIZE 32

#define NODE_FREE 0
#define NODE_EVICTABLE 1
#define NODE_PERMANENT 2
#define NODE_POOLED (-1)

HEAPNODE* pOffscreenAlloc(PDEV* ppdev, ULONG cx, ULONG cy, ULONG kind, BYTE* pvBase, ULONG ulAlign,
                          ULONG ulWidthAlign, BOOL bWidthInPixels);
HEAPNODE* pAllocOffscreen(PDEV* ppdev, ULONG cx, ULONG cy, ULONG kind, BYTE* pvBase);
HEAPNODE* pOffscreenFree(PDEV* ppdev, HEAPNODE* poh);
HEAPNODE* pohNewNode(PDEV* ppdev);
HEAPNODE* bMoveToSystemMemory(PDEV* ppdev, HEAPNODE* poh);
BOOL bMoveAllToSystemMemory(PDEV* ppdev);
BOOL bEvictBitmaps(PDEV* ppdev, BOOL bEnable);
BOOL bMoveToVideoMemory(PDEV* ppdev, DEVBITMAP* pdbm);
BOOL bEnableOffscreenHeap(PDEV* ppdev);
VOID vDisableOffscreenHeap(PDEV* ppdev);
BOOL bEnablePatternCache(PDEV* ppdev);
BOOL bCreateScratchSurface(PDEV* ppdev);
VOID vDeleteScratchSurface(PDEV* ppdev);

// Aims a scratch surface at a heap node, for the engine to draw there.
SURFOBJ* psoAimAt(SURFOBJ* pso, HEAPNODE* poh);
inline HEAPNODE* pohOf(DEVBITMAP* pdbm) { return static_cast<HEAPNODE*>(pdbm->poh); }
inline SURFOBJ* psoDibOf(DEVBITMAP* pdbm) { return static_cast<SURFOBJ*>(pdbm->poh); }
