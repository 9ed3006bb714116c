// The sub-picture engine as DirectX VA decoders drive it: the chip overlays a 2-bit bitmap with a
// per-line colour-change table and a 16-entry palette on the video overlay, following the overlay's
// source rectangle. The driver interprets the display-control commands of a DVD sub-picture unit
// into the engine's registers.
#pragma once

#include "cordix/ddraw/ddraw.h"

#define SUBPIC_LINES 575
#define SUBPIC_BITMAP_PITCH 192
#define SUBPIC_TABLE_PITCH 64
#define SUBPIC_BITMAP_BYTES (SUBPIC_LINES * SUBPIC_BITMAP_PITCH)
#define SUBPIC_TABLE_BYTES (SUBPIC_LINES * SUBPIC_TABLE_PITCH)

// Display-control commands.
#define SPU_FSTA_DSP 0x00
#define SPU_STA_DSP 0x01
#define SPU_STP_DSP 0x02
#define SPU_SET_COLOR 0x03
#define SPU_SET_CONTR 0x04
#define SPU_SET_DAREA 0x05
#define SPU_SET_DSPXA 0x06
#define SPU_CHG_COLCON 0x07
#define SPU_CMD_END 0xFF

// Sub-picture registers.
#define SPR_CONTROL 0x540
#define SPR_COLORS 0x544
#define SPR_AREA_START 0x54C
#define SPR_AREA_END 0x550
#define SPR_VSTEP 0x554
#define SPR_HSTEP 0x558
#define SPR_BITMAP0 0x55C
#define SPR_BITMAP1 0x560
#define SPR_TABLE0 0x564
#define SPR_TABLE1 0x568
#define SPR_FORMAT 0x56C
#define SPR_HL_COLORS 0x570
#define SPR_HL_START 0x574
#define SPR_HL_END 0x578
#define SPR_PAL_INDEX 0x57C
#define SPR_PAL_DATA 0x580
#define SPR_HOFFSET 0x584
#define SPR_VOFFSET 0x588
#define SPR_LINE_FORMAT 0x004000C0

typedef struct _SUBPICSTATE {
    BYTE* pjRegisters;
    PDEV* ppdev;
    ULONG ulVStep, ulHStep;
    ULONG ulHOffset, ulVOffset;
    LONG lClipLine;  // the first visible line
    ULONG sy, ey, sx, ex;
    ULONG ulHighlightTop, ulHighlightBottom;
    ULONG ulTable, ulBitmap;  // chip addresses of what is shown
    ULONG ulFactorX, ulFactorY;
    LONG lGraphicX, lGraphicY;
    LONG lSourceX, lSourceY;
    RECTL rclDest, rclSrc;  // of the overlay
    ULONG bInUse, bRecompute, bDisplayActive;
    ULONG ulDisplayEnable;  // what STA_DSP turns the display to
    ULONG ulRevision;
} SUBPICSTATE;
extern SUBPICSTATE gSubpic;

VOID vSubpicWrite(const SUBPICSTATE* ps, ULONG ulRegister, ULONG ulValue);
ULONG ulSubpicRead(const SUBPICSTATE* ps, ULONG ulRegister);
VOID vSubpicDisplayOff(const SUBPICSTATE* ps);
VOID vSubpicHighlight(const SUBPICSTATE* ps, BOOL bOn);

// CHG_COLCON commands of one control sequence (at offset 0 of cj bytes) into a 575-line table;
// TRUE when one was found.
BOOL bParseSpuColorChangesDxva(const BYTE* pj, ULONG cj, BYTE* pjTable);
// The sequence's commands into the registers, with the table and bitmap at these chip addresses;
// TRUE when a SET_DAREA or SET_DSPXA ran.
BOOL bRunSpuControlDxva(SUBPICSTATE* ps, const BYTE* pj, ULONG cj, ULONG ulTable, ULONG ulBitmap, const BYTE* pjBitmap);
VOID vLoadSpuPaletteDxva(const SUBPICSTATE* ps, const ULONG* pulAyuv);
VOID vSetSpuHighlightDxva(SUBPICSTATE* ps, WORD wActive, WORD wIndices, WORD wAlphas, const RECTL& rcl);
VOID vComputeSpuScalingDxva(SUBPICSTATE* ps);
// The area start (0x54C) again, for a highlight or a clip line that moved.
VOID vSubpicAreaStart(const SUBPICSTATE* ps);
// The line addresses (0x55C to 0x568) for the clip line; bInclusive counts the last line as inside.
VOID vSubpicLineAddresses(const SUBPICSTATE* ps, BOOL bInclusive);
// DdUpdateOverlay of a YV12 or IMC4 overlay: the sub-picture follows its rectangles.
VOID vSubpicOverlayUpdate(PDEV* ppdev, const RECTL& rclSrc, const RECTL& rclDest);
