// The streams processor: one record per video stream, the block the miniport fills about the
// streams' bandwidth, and the routines the overlay, flip and escape code call.
#pragma once

#include "jorvak/core/iga.h"
#include "jorvak/core/pdev.h"

// The pipe record's fields the streams read, besides those in iga.h.
constexpr ULONG IGA_FLAGS = 0x04, IGA_PANEL_CX = 0x0C, IGA_PANEL_CY = 0x10, IGA_HCODE = 0x30, IGA_VCODE = 0x34;
constexpr ULONG IGA_CENTRE = 0x1, IGA_EXPAND = 0x2, IGA_EVEN_X = 0x8;
constexpr ULONG DEVICE_CRT = 0x1, DEVICE_PANEL = 0x2, DEVICE_TV = 0x4;

// The stream-state word.
#define STREAM_1_SHOWN 0x1
#define STREAM_2_SHOWN 0x2
#define STREAM_1_SET 0x4  // also: this update drives stream 1
#define STREAM_2_SET 0x8  // this update drives stream 2
#define STREAM_2_FRONT 0x10
#define STREAM_ALT_BASE 0x20
#define STREAM_MOCOMP 0x80
#define STREAM_BOB 0x100
#define STREAM_INTERLEAVED 0x200

// The stream argument of the window routines.
#define STREAM_CODE_1 4
#define STREAM_CODE_2 8

// flModeAttributes: stream 2 is a second overlay on IGA1.
#define MODE_DUAL_OVERLAY 0x80000

// The streams block of the miniport's bandwidth request.
#define IOCTL_STREAMS_BANDWIDTH 0x232008
#define BW_OPERATION 0x00
#define BW_INTERLACE 0x04
#define BW_MINIPORT_FLAGS 0x0C
#define BW_STATE 0x12
#define BW_KIND 0x14
#define BW_MIN_STRETCH 0x34
#define BW_CRTC 0x64
#define BW_CLAMPED 0x77
#define BW_WIDTH 0x84
#define BW_HEIGHT 0x8C
#define BW_BPP 0x94
#define BW_PROGRAMMED 0x98
#define BW_INTERLACE_IGA1 0x400
#define BW_INTERLACE_IGA2 0x800
#define BW_KEY_8BIT 0x4000
#define BW_FETCH 0x100
#define BW_EVEN_X 0x400000

ULONG ulBw(const PDEV* ppdev, ULONG off);
VOID vSetBw(PDEV* ppdev, ULONG off, ULONG ul);
VOID vSetBw16(PDEV* ppdev, ULONG off, USHORT us);
BOOL bStreamsRequest(PDEV* ppdev, ULONG ulOperation);

inline ULONG ulIgaFlags(PDEV* ppdev, ULONG iPipe) { return static_cast<ULONG>(lIga(ppdev, iPipe, IGA_FLAGS)); }
inline ULONG ulIgaDevices(PDEV* ppdev, ULONG iPipe) { return static_cast<ULONG>(lIga(ppdev, iPipe, IGA_DEVICES)); }
inline BOOL bIga2Active(PDEV* ppdev) { return ppdev->ajIga2[IGA_ACTIVE] != 0; }
inline BOOL bFirstView(PDEV* ppdev) { return ppdev->bDualView && !ppdev->bSecondView; }
inline BOOL bSecondViewOf(PDEV* ppdev) { return ppdev->bDualView && ppdev->bSecondView; }
inline STREAMREC& rStream(PDEV* ppdev, ULONG ulCode) { return ppdev->aStream[ulCode == STREAM_CODE_2 ? 1 : 0]; }

// A streams register through the FIFO, with the two no-operation words before it or without.
VOID vStreamPacket(PDEV* ppdev, ULONG ulRegister, ULONG ulValue, BOOL bSpaced = TRUE);
BOOL bIga1InRetrace(PDEV* ppdev);
VOID vWaitIga1Retrace(PDEV* ppdev);
VOID vSetCrtcBits(PDEV* ppdev, BYTE jIndex, BYTE jSet, BYTE jClear);
VOID vSetSeqBits(PDEV* ppdev, BYTE jIndex, BYTE jSet, BYTE jClear);
ULONG ulStartOffset(ULONG lStride, ULONG cjPel, ULONG x, ULONG y);
ULONG ulScaleWord(ULONG cSource, ULONG cDest);
// What a stream shows, for the other pipe's stream to show it too.
VOID vCopyStream(const STREAMREC& from, STREAMREC& to);
// The scale words, window start and window size from the visible sizes and the window's position.
VOID vStreamWindowWords(PDEV* ppdev, STREAMREC& s, LONG x, LONG y);

VOID vStreamsOn(PDEV* ppdev);
VOID vStreamsOff(PDEV* ppdev, ULONG ulIgnored);
VOID vSetupStreamWindow(PDEV* ppdev);
VOID vProgramStream1(PDEV* ppdev);
VOID vProgramStream2(PDEV* ppdev);
VOID vUpdateStreamWindow(PDEV* ppdev, LONG x, LONG y, ULONG ulCode);
VOID vScaleToPanel(PDEV* ppdev, LONG* px, LONG* py, ULONG ulCode);
VOID vPanAdjustStream(PDEV* ppdev, LONG* px, LONG* py, ULONG ulCode);
VOID vStreamsOrder(PDEV* ppdev, ULONG ulMoved);
ULONG ulReadPaletteEntry(PDEV* ppdev, ULONG iIndex);
BOOL bIga2InRetrace(PDEV* ppdev);
BOOL bOverlayExceedsBandwidth(PDEV* ppdev, ULONG cx, ULONG cy, ULONG ulBpp);
