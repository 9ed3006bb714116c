// The video ports: two capture channels behind DirectDraw's video-port extensions, the callbacks
// DirectDraw and the DirectX kernel get, the capture engine that programs a channel's registers,
// and what the overlay asks of them during autoflip. Both drivers of the family run them on their
// own device through VPDEVICEOPS; each defines pvpOfDevice once.
#pragma once

#include "dx/ddraw.h"
#include "gdi/ddi.h"

#define VP_MAX_SURFACES 10
#define VP_IN_USE 0x62757379  // "ysub": the ports are taken

// Channel status.
#define VCS_CREATED 0x1
#define VCS_ACTIVE 0x10
#define VCS_INTERLEAVED 0x100
#define VCS_SKIP_ODD 0x200
#define VCS_SKIP_EVEN 0x400
#define VCS_ONE_SHOT 0x10000
#define VCS_VIDEO_BUFFERS 0x20000
#define VCS_VBI_BUFFERS 0x40000
#define VCS_VBI_IN_VIDEO 0xC0000
#define VCS_AUTOFLIP 0x100000
#define VCS_VIDEO_FLIPPING 0x200000
#define VCS_VBI_FLIPPING 0x400000
#define VCS_DECIMATE 0x2000000

// A channel's register block (at 0x920 or 0x990 of the register window).
#define CAP_BUF0 0x00
#define CAP_PITCH 0x10
#define CAP_VWIN 0x14
#define CAP_HWIN 0x18
#define CAP_VBI_BUF0 0x1C
#define CAP_VBI_BUF1 0x20
#define CAP_VBI_VWIN 0x24
#define CAP_VBI_HWIN 0x28
#define CAP_PORT_MODE 0x2C
#define CAP_ENABLE 0x30
#define CAP_STATUS 0x34
#define CAP_CONTROL 0x38
#define CAP_ONE_SHOT 0x4C
#define CAP_FIELD_STATUS 0x50

struct _VPORTDEVICE;

// What differs by chip: its registers, how it starts and stops capture and how a surface's pixels
// are described.
typedef struct _VPDEVICEOPS {
    ULONG (*ulRead)(PVOID pvDevice, ULONG ulRegister);
    VOID (*vWrite)(PVOID pvDevice, ULONG ulRegister, ULONG ulValue);
    VOID (*vEnableCapture)(PVOID pvDevice);
    VOID (*vDisableCapture)(PVOID pvDevice);
    VOID (*vFillFourCC)(DDPIXELFORMAT* pddpf);
} VPDEVICEOPS;

typedef struct _VCHANNEL {
    ULONG iChannel;
    struct _VPORTDEVICE* pDevice;
    ULONG flStatus;
    ULONG flFormat;  // bit 29: "YUY2" byte order
    ULONG cVideo, cVBI;
    DD_SURFACE_LOCAL* apVideo[VP_MAX_SURFACES];
    DD_SURFACE_LOCAL* apVBI[VP_MAX_SURFACES];
    ULONG cVideoInUse, cVBIInUse;
    RECTL rclVideo, rclVBI, rclOnSurface;
    LONG alPrivate[VP_MAX_SURFACES];  // the overlay buffer index of each video surface
    ULONG cAutoflip;
    BOOL bInterleaveMemory;
    BOOL bInterleaved;
    BOOL bExtraLineEven, bExtraLineOdd;
    ULONG ulExtraLineOverride;
    ULONG hBandwidth;
    ULONG ulHorizontalRatio, ulVerticalRatio;
    ULONG ulPortMode;
    ULONG ulControl;
    // The capture engine's block.
    ULONG ulBlock;
    ULONG ulInUse;  // bit 0 buffer 0, 8 buffer 2, 16 buffer 1, 24 buffer 3
    ULONG ulFrameBase;
} VCHANNEL;

typedef struct _VPORTDEVICE {
    PVOID pvDevice;  // the driver's device record, handed back to the operations
    DHPDEV dhpdev;
    const VPDEVICEOPS* pOps;
    DDVIDEOPORTCAPS caps;
    DDKERNELCAPS kernelCaps;
    ULONG flConnections;
    ULONG ulPackedLimit;
    VCHANNEL aChannel[2];
    ULONG ulInUse;  // the capture state: the ports are taken
} VPORTDEVICE;

// The driver's video ports behind a DirectDraw device, null when it offers none.
VPORTDEVICE* pvpOfDevice(DHPDEV dhpdev);

// Asks the miniport whether capture hardware is there; with it, fills the capabilities and sets up
// both channels. ulFrameBase is the chip address of video-memory offset 0.
BOOL bVPInitializeDevice(VPORTDEVICE* pvp, PVOID pvDevice, DHPDEV dhpdev, const VPDEVICEOPS* pOps, ULONG ulFrameBase);
VOID vFillVideoPortCallbacks(DD_VIDEOPORTCALLBACKS* pcb);
VOID vFillKernelCallbacks(DD_KERNELCALLBACKS* pcb);

// The overlay buffer index a channel gave a surface, -1 when it is none of its surfaces.
LONG lChannelBufferIndex(const VCHANNEL* pch, const DD_SURFACE_LOCAL* lcl);
// The overlay buffer index of a video-port surface, -1 when it is none of the ports'.
LONG lOVBufferIndexOfSurface(VPORTDEVICE* pvp, DD_SURFACE_LOCAL* lcl);
// Writes the video port's field flag; always 1.
BOOL bGetVPFieldFlag(VPORTDEVICE* pvp, ULONG* pulField);

// The capture engine (capture.cpp), in the order a start uses it.
VOID cengineInitializeCaptureEngine(VCHANNEL* pch, ULONG iChannel, PVOID pvDevice, ULONG ulFrameBase);
VOID vInitChannel(VCHANNEL* pch, ULONG iChannel, VPORTDEVICE* pvp, ULONG ulFrameBase);
VOID vResetChannel(VCHANNEL* pch);
BOOL InspectVideoVBISurfaces(VCHANNEL* pch, DD_SURFACE_INT** ppVideo, ULONG cVideo, DD_SURFACE_INT** ppVBI, ULONG cVBI,
                             DWORD dwVPFlags);
BOOL CalculateCaptureRect(VCHANNEL* pch, const DDVIDEOPORTINFO* pInfo, const DDVIDEOPORTDESC* pDesc, BOOL* pbVideo, BOOL* pbVBI);
BOOL bCheckCaptureSurfaces(VCHANNEL* pch, BOOL bVideo, BOOL bVBI);
BOOL CheckCaptureVideoFormat(VCHANNEL* pch, const DDVIDEOPORTINFO* pInfo, BOOL bVideo, BOOL bVBI);
VOID vStopChannel(VCHANNEL* pch);
VOID SetCaptureRectangles(VCHANNEL* pch, DWORD dwVPFlags, BOOL bVideo, BOOL bVBI);
VOID InspectExtraLinesConditions(VCHANNEL* pch, const DDVIDEOPORTDESC* pDesc, DWORD dwVPFlags);
BOOL SetCaptureBuffers(VCHANNEL* pch, DWORD dwVPFlags, BOOL bVideo, BOOL bVBI);
BOOL bSetCaptureControl(VCHANNEL* pch, const DDVIDEOPORTDESC* pDesc, DWORD dwVPFlags, BOOL bVBI);
VOID vStartCapture(VCHANNEL* pch);
BOOL vchannelOnAllocateVideoPortBandwidth(VCHANNEL* pch);
VOID vArmChannel(VCHANNEL* pch);
VOID vStopCapture(VCHANNEL* pch);
VOID vChannelCleanup(VCHANNEL* pch);
VOID vReleaseCaptureBandwidth(VCHANNEL* pch);
BOOL bFlipCaptureSurface(VCHANNEL* pch, ULONG ulCurrent, ULONG ulTarget);
ULONG ulCurrentLine(VCHANNEL* pch);
ULONG ulCurrentField(VCHANNEL* pch);
BOOL bPortSyncStatus(VCHANNEL* pch);
VOID vchannelGetCurrentVideoLineWithCounter(VCHANNEL* pch, ULONG* pulLine, ULONG* pulCounter);
BOOL vchannelSetPrivateVideoPortControl(VCHANNEL* pch, ULONG i, LONG lValue);
BOOL cdisplayAllocateVideoCaptureBandwidth(ULONG cjWidth, ULONG cy, ULONG* phBandwidth);

inline constexpr DWORD dwVPFourCC(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }
inline BOOL bVPIsFourCC(const DDPIXELFORMAT& pf, DWORD dw) { return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == dw; }
