// The services the Direct3D library (HSL) and the video library (HIL) call: plain function calls into
// the DirectDraw core, most taking the device record first.
#pragma once

#include "gastrel/ddraw/ddraw.h"
#include "sharedcore/sharedmem.h"

// Registry value types of bDdHslQueryRegistryValue.
#define HSL_REG_DECIMAL 1
#define HSL_REG_STRING 2
#define HSL_REG_BOOLEAN 3
#define HSL_REG_RAW 4
#define HSL_REG_BYTES 32

// The result of pDdHslVideoMemoryAlloc: the block's linear address (0 on failure) and its cache handle.
typedef struct _HSLVIDMEM {
    ULONG ulLinear;
    CH* pch;
} HSLVIDMEM;
static_assert(sizeof(HSLVIDMEM) == 8);

PVOID pDdHslQueryD3DDevice(PDEV* ppdev);
PVOID pDdHslVideoMemoryAlloc(PDEV* ppdev, ULONG ulIgnored, ULONG cj, HSLVIDMEM* pResult, BOOL bNonLocal);
BOOL bDdHslVideoMemoryFree(PDEV* ppdev, ULONG ulIgnored, HSLVIDMEM* pResult, ULONG ulIgnored2);
BOOL bDdHslQueryRegistryValue(PDEV* ppdev, const WCHAR* pwszName, ULONG ulType, PVOID pvOut);
ULONG ulDdHslEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL bDdHslOverlayFlipPending(DD_SURFACE_LOCAL* lcl);
PVOID pDdHslQuerySurfaceField(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, ULONG iField);
PVOID pDdHslQueryRecordField(PDEV* ppdev, PVOID pSurfData, ULONG iField);

PVOID pHILGetVideoContext(PDEV* ppdev);
VOID vHILSetVideoContext(PDEV* ppdev, PVOID pv);
BOOL bHILGetHardwareInfo(PDEV* ppdev, PVOID* ppvRegisters, ULONG* pulFrameBuffer, ULONG* pcjFrameBuffer);
PVOID pHILAllocLocal(PDEV* ppdev, ULONG cj, CH** ppch, LONG lPitch, ULONG cx, ULONG cy);
PVOID pHILAllocNonLocal(PDEV* ppdev, ULONG cj, CH** ppch);
BOOL bHILFreeVideoMemory(PDEV* ppdev, CH* pch);
// The address in the calling process (0 on failure); the mapping goes when the process does, or
// earlier by vHILUnmapFromProcess with the object *phdo receives.
ULONG pHILMapToProcess(PDEV* ppdev, ULONG ulLinear, ULONG cj, HDRVOBJ* phdo);
// Takes a mapping back now; one the miniport will not release stays for the process's end.
VOID vHILUnmapFromProcess(HDRVOBJ hdo);
BOOL bHILSetMiniportCallback(PDEV* ppdev, ULONG ulWord, ULONG ulCallback, ULONG ulContext);
BOOL bHILMiniportNotify(PDEV* ppdev);
BOOL bHILQueryMiniportWord(PDEV* ppdev, ULONG* pul);
BOOL bHILQueryDisplayTiming(PDEV* ppdev, ULONG* pulPeriod, ULONG* pul1, ULONG* pul4, ULONG* pul3);
VOID vHILSetOverlayFieldMode(PDEV* ppdev, ULONG ulMode);
VOID vHILSetOverlayBuffers(PDEV* ppdev, ULONG ul1, ULONG ul2, ULONG ul3, FLONG flFlip, FLONG flUpdate);
VOID vHILSetOverlaySource(PDEV* ppdev, LONG lLeft, LONG lRight, LONG lTop, LONG lBottom);
BOOL bHILGetOverlayState(PDEV* ppdev, ULONG* pul);

// What the Direct3D library answers for a surface's numbered field (ddraw/later.cpp).
PVOID uD3DSurfField(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, ULONG iField);
PVOID uD3DSurfFieldOf(PVOID pSurfData, ULONG iField);
