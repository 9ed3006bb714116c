// The HIL services the video library calls.
#pragma once

#include "cordix/ddraw/ddraw.h"
#include "sharedcore/sharedmem.h"

PVOID pDdHilGetContext(PDEV* ppdev);
VOID vDdHilSetContext(PDEV* ppdev, PVOID pv);
BOOL bDdHilGetApertures(PDEV* ppdev, PVOID* ppvRegisters, ULONG* pulFrameBuffer, ULONG* pcjFrameBuffer);
ULONG ulDdHilAllocVideoMemory(PDEV* ppdev, ULONG cj, CH** ppch, ULONG lPitch, ULONG cx, ULONG cy);
ULONG ulDdHilAllocAgpMemory(PDEV* ppdev, ULONG cj, CH** ppch);
BOOL bDdHilFreeMemory(PDEV* ppdev, CH* pch);
// The user address of a block mapped into the calling process (0 on failure); the mapping goes when
// the process does.
ULONG ulDdHilMapToProcess(PDEV* ppdev, ULONG ulAddress, ULONG cj);
VOID vDdHilNoOp(PDEV* ppdev, ULONG ul0, ULONG ul1);
BOOL bDdHilScheduleFlip(PDEV* ppdev, ULONG ul0, ULONG ul1, ULONG ul2);
BOOL bDdHilCancelFlip(PDEV* ppdev);
BOOL bDdHilQueryField(PDEV* ppdev, ULONG* pulField);
BOOL bDdHilGetDisplayTiming(PDEV* ppdev, ULONG* pul1, ULONG* pul2, ULONG* pul3, ULONG* pul4);
// The overlay: who drives it, its plane offsets on a flip, its source rectangle, the clock shift.
VOID vDdHilSetOverlayOwner(PDEV* ppdev, ULONG ulValue);
VOID vDdHilFlipOverlay(PDEV* ppdev, ULONG ulY, ULONG ulU, ULONG ulV, DWORD dwFlipFlags, DWORD dwUpdateFlags);
VOID vDdHilSetOverlaySource(PDEV* ppdev, LONG lLeft, LONG lRight, LONG lTop, LONG lBottom);
BOOL ulDdHilGetEcpShift(PDEV* ppdev, ULONG* pul);
