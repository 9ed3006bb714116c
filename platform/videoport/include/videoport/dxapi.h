// The DirectX kernel services a video miniport hands the DirectX kernel through HwQueryInterface:
// interrupt control, field and flip queries, and the transfer of captured lines into a caller's
// memory descriptor list. Every routine takes the miniport's context and an input and an output
// record. The surface and video-port records are what the DirectX kernel learned from the display
// driver's kernel-mode callbacks (SyncSurfaceData, SyncVideoPortData).
#pragma once

#include "nt/mm.h"
#include "videoport/services.h"

// What HwQueryInterface is asked.
typedef struct _QUERY_INTERFACE {
    const GUID* InterfaceType;
    USHORT Size;
    USHORT Version;
    // Typed as the common header, although the record behind it can be longer: for GUID_DxApi it
    // is the 68-byte DXAPI_INTERFACE, so Size has to cover the whole record before the routines
    // past the header are written.
    PINTERFACE Interface;
    PVOID InterfaceSpecificData;
} QUERY_INTERFACE, *PQUERY_INTERFACE;

inline constexpr GUID GUID_DxApi = {0x8A79BEF0, 0xB915, 0x11D0, {0x91, 0x44, 0x08, 0x00, 0x36, 0xD2, 0xEF, 0x02}};
#define DXAPI_HALVERSION 1

typedef struct _DDSURFACEDATA {
    DWORD ddsCaps;
    DWORD dwSurfaceOffset;
    // Pointer-sized, which is 4 bytes in the 32-bit layout that the assertions below fix; a wider
    // type would move dwWidth away from offset 12.
    ULONG_PTR fpLockPtr;
    DWORD dwWidth;
    DWORD dwHeight;
    LONG lPitch;
    DWORD dwOverlayFlags;
    DWORD dwOverlayOffset;
    DWORD dwOverlaySrcWidth;
    DWORD dwOverlaySrcHeight;
    DWORD dwOverlayDestWidth;
    DWORD dwOverlayDestHeight;
    DWORD dwVideoPortId;
    // Tells which of the next fields describe the pixels: the four-character code, or the bit
    // count with the colour masks.
    ULONG dwFormatFlags;
    ULONG dwFormatFourCC;
    ULONG dwFormatBitCount;
    ULONG dwRBitMask;
    ULONG dwGBitMask;
    ULONG dwBBitMask;
    ULONG dwDriverReserved1;
    ULONG dwDriverReserved2;
    ULONG dwDriverReserved3;
    ULONG dwDriverReserved4;
} DDSURFACEDATA, *PDDSURFACEDATA;

typedef struct _DDVIDEOPORTDATA {
    DWORD dwVideoPortId;
    DWORD dwVPFlags;
    DWORD dwOriginOffset;
    DWORD dwHeight;
    DWORD dwVBIHeight;
    ULONG dwDriverReserved1;
    ULONG dwDriverReserved2;
    ULONG dwDriverReserved3;
} DDVIDEOPORTDATA, *PDDVIDEOPORTDATA;

// Interrupt sources a kernel client hooks, and the flags the miniport reports to it.
#define DDIRQ_DISPLAY_VSYNC 0x00000001
// Each source is a bit of its own, so sources combine in one mask: vertical sync and line
// interrupts of video port 0 together are 0x4 | 0x8 = 0xC.
#define DDIRQ_BUSMASTER 0x00000002
#define DDIRQ_VPORT0_VSYNC 0x00000004
#define DDIRQ_VPORT0_LINE 0x00000008

typedef struct _DX_IRQDATA {
    DWORD dwIrqFlags;
} DX_IRQDATA, *PDX_IRQDATA;
// The callback gets nothing but the record pointer, so a client that needs its own context has to
// reach it from there, for instance by placing DX_IRQDATA at the start of a larger structure.
typedef VOID(NTAPI* PDX_IRQCALLBACK)(PDX_IRQDATA pIrqData);

typedef struct _DDGETIRQINFO {
    DWORD dwFlags;
} DDGETIRQINFO, *PDDGETIRQINFO;
#define IRQINFO_HANDLED 0x00000001
#define IRQINFO_NOTHANDLED 0x00000002

typedef struct _DDENABLEIRQINFO {
    DWORD dwIRQSources;
    // Matters only when dwIRQSources contains DDIRQ_VPORT0_LINE; it is the line that raises that
    // interrupt.
    DWORD dwLine;
    PDX_IRQCALLBACK IRQCallback;
    PDX_IRQDATA lpIRQData;
} DDENABLEIRQINFO, *PDDENABLEIRQINFO;

typedef struct _DDSKIPNEXTFIELDINFO {
    PDDVIDEOPORTDATA lpVideoPortData;
    DWORD dwSkipFlags;
} DDSKIPNEXTFIELDINFO, *PDDSKIPNEXTFIELDINFO;

typedef struct _DDBOBNEXTFIELDINFO {
    PDDSURFACEDATA lpSurface;
} DDBOBNEXTFIELDINFO, *PDDBOBNEXTFIELDINFO;

typedef struct _DDSETSTATEININFO {
    PDDSURFACEDATA lpSurfaceData;
    PDDVIDEOPORTDATA lpVideoPortData;
} DDSETSTATEININFO, *PDDSETSTATEININFO;

typedef struct _DDSETSTATEOUTINFO {
    BOOL bSoftwareAutoflip;
    DWORD dwSurfaceIndex;
    DWORD dwVBISurfaceIndex;
} DDSETSTATEOUTINFO, *PDDSETSTATEOUTINFO;

typedef struct _DDLOCKININFO {
    PDDSURFACEDATA lpSurfaceData;
} DDLOCKININFO, *PDDLOCKININFO;

typedef struct _DDLOCKOUTINFO {
    ULONG_PTR dwSurfacePtr;
} DDLOCKOUTINFO, *PDDLOCKOUTINFO;

typedef struct _DDFLIPOVERLAYINFO {
    PDDSURFACEDATA lpCurrentSurface;
    PDDSURFACEDATA lpTargetSurface;
    DWORD dwFlags;
} DDFLIPOVERLAYINFO, *PDDFLIPOVERLAYINFO;

typedef struct _DDFLIPVIDEOPORTINFO {
    PDDVIDEOPORTDATA lpVideoPortData;
    PDDSURFACEDATA lpCurrentSurface;
    PDDSURFACEDATA lpTargetSurface;
    DWORD dwFlipVPFlags;
} DDFLIPVIDEOPORTINFO, *PDDFLIPVIDEOPORTINFO;

typedef struct _DDPOLARITYININFO {
    PDDVIDEOPORTDATA lpVideoPortData;
} DDPOLARITYININFO, *PDDPOLARITYININFO;

typedef struct _DDPOLARITYOUTINFO {
    DWORD bPolarity;
} DDPOLARITYOUTINFO, *PDDPOLARITYOUTINFO;

typedef struct _DDGETAUTOFLIPININFO {
    PDDVIDEOPORTDATA lpVideoPortData;
} DDGETAUTOFLIPININFO, *PDDGETAUTOFLIPININFO;

typedef struct _DDGETAUTOFLIPOUTINFO {
    DWORD dwSurfaceIndex;
    DWORD dwVBISurfaceIndex;
} DDGETAUTOFLIPOUTINFO, *PDDGETAUTOFLIPOUTINFO;

typedef struct _DDTRANSFERININFO {
    PDDSURFACEDATA lpSurfaceData;
    DWORD dwStartLine;
    DWORD dwEndLine;
    // Wide enough to hold a pointer. DDGETTRANSFERSTATUSOUTINFO uses the same type, so a client
    // can match a reported transfer with the one it started.
    ULONG_PTR dwTransferID;
    DWORD dwTransferFlags;
    PMDL lpDestMDL;
} DDTRANSFERININFO, *PDDTRANSFERININFO;
// Bits for dwTransferFlags, which may be combined: an inverted transfer into system memory is 0x1
// | 0x4 = 0x5.
#define DDTRANSFER_SYSTEMMEMORY 0x00000001
#define DDTRANSFER_NONLOCALVIDMEM 0x00000002
#define DDTRANSFER_INVERT 0x00000004
#define DDTRANSFER_CANCEL 0x00000080
#define DDTRANSFER_HALFLINES 0x00000100

typedef struct _DDTRANSFEROUTINFO {
    DWORD dwBufferPolarity;
} DDTRANSFEROUTINFO, *PDDTRANSFEROUTINFO;

typedef struct _DDGETTRANSFERSTATUSOUTINFO {
    ULONG_PTR dwTransferID;
} DDGETTRANSFERSTATUSOUTINFO, *PDDGETTRANSFERSTATUSOUTINFO;

// One signature serves every routine, so the compiler cannot check that the untyped input and
// output records belong to the routine called; a mismatched pair still compiles.
typedef DWORD(NTAPI* PDX_ROUTINE)(PVOID HwDeviceExtension, PVOID lpInput, PVOID lpOutput);

// The interface record, in the platform's order of routines.
typedef struct _DXAPI_INTERFACE {
    // The first five fields repeat INTERFACE in type and order, which lets a PINTERFACE be cast to
    // this record; a field inserted among them would break that.
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PDX_ROUTINE DxGetIrqInfo;
    PDX_ROUTINE DxEnableIrq;
    PDX_ROUTINE DxSkipNextField;
    PDX_ROUTINE DxBobNextField;
    PDX_ROUTINE DxSetState;
    PDX_ROUTINE DxLock;
    PDX_ROUTINE DxFlipOverlay;
    PDX_ROUTINE DxFlipVideoPort;
    PDX_ROUTINE DxGetPolarity;
    PDX_ROUTINE DxGetCurrentAutoflip;
    PDX_ROUTINE DxGetPreviousAutoflip;
    PDX_ROUTINE DxTransfer;
    PDX_ROUTINE DxGetTransferStatus;
} DXAPI_INTERFACE, *PDXAPI_INTERFACE;

// The sizes hold only with 4-byte pointers: a 16-byte header plus 13 routines of 4 bytes gives 68.
// A routine added or dropped stops the build here.
static_assert(sizeof(DXAPI_INTERFACE) == 68 && sizeof(QUERY_INTERFACE) == 16);
static_assert(offsetof(DDSURFACEDATA, fpLockPtr) == 8 && offsetof(DDSURFACEDATA, dwWidth) == 12 &&
              offsetof(DDSURFACEDATA, dwHeight) == 16 && offsetof(DDSURFACEDATA, lPitch) == 20);
// Six 4-byte fields give 24 and four give 16, so padding or a widened field is caught at compile
// time.
static_assert(sizeof(DDTRANSFERININFO) == 24 && sizeof(DDENABLEIRQINFO) == 16);
