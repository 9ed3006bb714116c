// The DirectDraw blit workers and the packets they write.
#pragma once

#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"
#include "nt/status.h"

VOID DoSrcCopyBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame);
VOID DoColorFillBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame);
BOOL SrcCopyBlt(PDEV* ppdev, HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt);
VOID HostBlt(HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt, PDEV* ppdev);
BOOL bAgpCpuBlt(DD_BLTDATA* lpBlt, HSLSURFDESC* pSrc, HSLSURFDESC* pDst);
VOID vCpuCopyZBlt(HSLSURFDESC* pSrc, HSLSURFDESC* pDst, DD_BLTDATA* lpBlt, PDEV* ppdev);
BOOL bDepthFillBlt(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame);
VOID vCpuFillZRect(CH* pch, const RECTL* prcl, ULONG ulValue, ULONG cjPixel);
// The texture blit of the HSL services: a rectangle of one surface to a point of another, same size.
VOID vDdHslTexBlt(PDEV* ppdev, HSLSURFDESC* pSrc, HSLSURFDESC* pDst, const RECTL* prclSrc, const POINTL* pptlDst);

// Play-frames counting of copies to the primary and of primary flips, and the capture at zero.
VOID vDdArmCaptureTarget(PDEV* ppdev, DD_CREATESURFACEDATA* lpData);
VOID vDdCountCopy(PDEV* ppdev, DD_BLTDATA* lpBlt);
VOID vDdCountFlip(PDEV* ppdev, DD_FLIPDATA* lpFlip);
VOID vDdCapturePlayFrame(PDEV* ppdev);

// 2D packets: the colour class of a handle, the bits a class writes, the compare control of the key
// bits (0x10 source key, 0x20 destination key) and the 15-dword keyed copy.
ULONG ulColorClassOfCH(const CH* pch);
ULONG ulColorClassWriteMask(ULONG ulColor);
ULONG ulKeyCompare(ULONG fl);
ULONG* pBuildBitBltPacket(ULONG ulSrcPitchOffset, LONG xSrc, LONG ySrc, ULONG ulDstPitchOffset, LONG xDst, LONG yDst,
                          LONG cx, LONG cy, ULONG ulColor, ULONG fl, ULONG ulSrcKey, ULONG ulDstKey, ULONG* p);
#define BITBLT_PACKET_DWORDS 15
// The 29-dword register form of the same copy, from card addresses and byte pitches, for surfaces too
// narrow for a pitch-offset word; it runs backwards along an axis where the destination does not lie
// before the source.
ULONG* pBuildRegBlt(ULONG ulSrc, ULONG lSrcPitch, LONG xSrc, LONG ySrc, ULONG ulDst, ULONG lDstPitch, LONG xDst, LONG yDst,
                    LONG cx, LONG cy, ULONG ulColor, ULONG fl, ULONG ulSrcKey, ULONG ulDstKey, ULONG* p);
#define REGBLT_PACKET_DWORDS 29
// One 2D copy of equal size between two handles: the register form when either pitch is below
// `lNarrow` bytes or either address is not on a 1 KB boundary, else the packet form. Returns the end
// of what it wrote.
ULONG* pBuild2DCopy(const CH* pchS, const CH* pchD, const RECTL& s, const RECTL& d, LONG cy, ULONG ulColor, ULONG fl,
                    ULONG ulSrcKey, ULONG ulDstKey, ULONG lNarrow, ULONG* p);

// Bits of an accelerated copy.
#define BLT_SRC_MACRO 0x1
#define BLT_DST_MACRO 0x2
#define BLT_SRC_MICRO 0x4
#define BLT_DST_MICRO 0x8
#define BLT_SRC_KEY 0x10
#define BLT_DST_KEY 0x20
#define BLT_YUV_TO_RGB 0x40
#define BLT_BASE 0x80
#define BLT_SRC_ALPHA 0x100
