// Video ports (a capture input written into surfaces) and motion compensation (a decoder's
// acceleration): their descriptions, the data block of every callback and the two callback tables.
#pragma once

#include "dx/ddcallbacks.h"

// ---- video ports
typedef struct _DDVIDEOPORTCAPS {
    // Size of the structure in bytes, 72 here: seventeen DWORDs and the two WORDs at the end.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxWidth;
    DWORD dwMaxVBIWidth;
    DWORD dwMaxHeight;
    DWORD dwVideoPortID;
    DWORD dwCaps;
    DWORD dwFX;
    // Autoflip lets the port move on to its next surface at each field without a FlipVideoPort
    // call; VBI data has its own count in dwNumVBIAutoFlipSurfaces.
    DWORD dwNumAutoFlipSurfaces;
    DWORD dwAlignVideoPortBoundary;
    DWORD dwAlignVideoPortPrescaleWidth;
    DWORD dwAlignVideoPortCropBoundary;
    DWORD dwAlignVideoPortCropWidth;
    DWORD dwPreshrinkXStep;
    DWORD dwPreshrinkYStep;
    DWORD dwNumVBIAutoFlipSurfaces;
    DWORD dwNumPreferredAutoflip;
    WORD wNumFilterTapsX;
    WORD wNumFilterTapsY;
} DDVIDEOPORTCAPS;

// Describes the physical connection: the width of the port and, by GUID, its signalling. It is
// used both for the choices GetVideoPortConnectInfo lists and, inside DDVIDEOPORTDESC, for the one
// chosen.
typedef struct _DDVIDEOPORTCONNECT {
    DWORD dwSize;
    DWORD dwPortWidth;
    GUID guidTypeID;
    DWORD dwFlags;
    ULONG_PTR dwReserved1;
} DDVIDEOPORTCONNECT, *LPDDVIDEOPORTCONNECT;

// What is fixed when a port is created, as against DDVIDEOPORTINFO, which comes with each
// UpdateVideoPort call.
typedef struct _DDVIDEOPORTDESC {
    DWORD dwSize;
    DWORD dwFieldWidth;
    DWORD dwVBIWidth;
    DWORD dwFieldHeight;
    // The duration of one field, not of a frame: 60 fields a second give about 16667.
    DWORD dwMicrosecondsPerField;
    DWORD dwMaxPixelsPerSecond;
    DWORD dwVideoPortID;
    DWORD dwReserved1;
    DDVIDEOPORTCONNECT VideoPortType;
    ULONG_PTR dwReserved2;
    ULONG_PTR dwReserved3;
} DDVIDEOPORTDESC, *LPDDVIDEOPORTDESC;

// How captured data is placed and treated: origin, cropping, prescaling and formats. dwVPFlags
// tells which of these are in use, so check it before acting on rCrop or the prescale sizes.
typedef struct _DDVIDEOPORTINFO {
    DWORD dwSize;
    DWORD dwOriginX;
    DWORD dwOriginY;
    DWORD dwVPFlags;
    RECTL rCrop;
    DWORD dwPrescaleWidth;
    DWORD dwPrescaleHeight;
    LPDDPIXELFORMAT lpddpfInputFormat;
    LPDDPIXELFORMAT lpddpfVBIInputFormat;
    LPDDPIXELFORMAT lpddpfVBIOutputFormat;
    DWORD dwVBIHeight;
    ULONG_PTR dwReserved1;
    ULONG_PTR dwReserved2;
} DDVIDEOPORTINFO, *LPDDVIDEOPORTINFO;

// The driver's answer to GetVideoPortBandwidth. dwCaps says in what terms the figures are given,
// so it has to be read before them.
typedef struct _DDVIDEOPORTBANDWIDTH {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwOverlay;
    DWORD dwColorkey;
    DWORD dwYInterpolate;
    DWORD dwYInterpAndColorkey;
    ULONG_PTR dwReserved1;
    ULONG_PTR dwReserved2;
} DDVIDEOPORTBANDWIDTH, *LPDDVIDEOPORTBANDWIDTH;

// The port object that later callbacks receive as lpVideoPort. It keeps the description from
// creation together with the current settings and target surfaces, so a driver can look up the
// port's state here between calls.
typedef struct _DD_VIDEOPORT_LOCAL {
    PDD_DIRECTDRAW_LOCAL lpDD;
    DDVIDEOPORTDESC ddvpDesc;
    DDVIDEOPORTINFO ddvpInfo;
    PDD_SURFACE_INT lpSurface;
    PDD_SURFACE_INT lpVBISurface;
    DWORD dwNumAutoflip;
    DWORD dwNumVBIAutoflip;
    ULONG_PTR dwReserved1;
    ULONG_PTR dwReserved2;
    ULONG_PTR dwReserved3;
} DD_VIDEOPORT_LOCAL;

// The port data blocks share one shape: inputs, then ddRVal for the driver's result, then a VOID*
// named after the table entry. ddRVal is separate from the callback's DWORD return value, which
// tells the runtime whether the driver handled the call. No port object exists yet at this stage,
// so there is just the description to judge.
typedef struct _DD_CANCREATEVPORTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    LPDDVIDEOPORTDESC lpDDVideoPortDesc;
    HRESULT ddRVal;
    VOID* CanCreateVideoPort;
} DD_CANCREATEVPORTDATA, *PDD_CANCREATEVPORTDATA;

// The same description as in the CanCreateVideoPort query, now with the new port object, which
// stays the port's identity until DestroyVideoPort.
typedef struct _DD_CREATEVPORTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    LPDDVIDEOPORTDESC lpDDVideoPortDesc;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    HRESULT ddRVal;
    VOID* CreateVideoPort;
} DD_CREATEVPORTDATA, *PDD_CREATEVPORTDATA;

// Capture moves from lpSurfCurr to lpSurfTarg; these are surface locals, so the address to program
// is lpSurfTarg->lpGbl->fpVidMem.
typedef struct _DD_FLIPVPORTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    PDD_SURFACE_LOCAL lpSurfCurr;
    PDD_SURFACE_LOCAL lpSurfTarg;
    HRESULT ddRVal;
    VOID* FlipVideoPort;
} DD_FLIPVPORTDATA, *PDD_FLIPVPORTDATA;

typedef struct _DD_GETVPORTBANDWIDTHDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    LPDDPIXELFORMAT lpddpfFormat;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwFlags;
    LPDDVIDEOPORTBANDWIDTH lpBandwidth;
    HRESULT ddRVal;
    VOID* GetVideoPortBandwidth;
} DD_GETVPORTBANDWIDTHDATA, *PDD_GETVPORTBANDWIDTHDATA;

// Serves for counting and for filling: lpddpfFormat may be null when the caller wants just
// dwNumFormats, so test it before writing formats.
typedef struct _DD_GETVPORTINPUTFORMATDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwFlags;
    LPDDPIXELFORMAT lpddpfFormat;
    DWORD dwNumFormats;
    HRESULT ddRVal;
    VOID* GetVideoPortInputFormats;
} DD_GETVPORTINPUTFORMATDATA, *PDD_GETVPORTINPUTFORMATDATA;

// The output formats depend on the input format, which is why lpddpfInputFormat is an input here
// and lpddpfOutputFormats the array to fill.
typedef struct _DD_GETVPORTOUTPUTFORMATDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwFlags;
    LPDDPIXELFORMAT lpddpfInputFormat;
    LPDDPIXELFORMAT lpddpfOutputFormats;
    DWORD dwNumFormats;
    HRESULT ddRVal;
    VOID* GetVideoPortOutputFormats;
} DD_GETVPORTOUTPUTFORMATDATA, *PDD_GETVPORTOUTPUTFORMATDATA;

typedef struct _DD_GETVPORTFIELDDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    BOOL bField;
    HRESULT ddRVal;
    VOID* GetVideoPortField;
} DD_GETVPORTFIELDDATA, *PDD_GETVPORTFIELDDATA;

typedef struct _DD_GETVPORTLINEDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwLine;
    HRESULT ddRVal;
    VOID* GetVideoPortLine;
} DD_GETVPORTLINEDATA, *PDD_GETVPORTLINEDATA;

// Names the port by dwPortId instead of a port object, since connections are listed before a port
// is created.
typedef struct _DD_GETVPORTCONNECTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    DWORD dwPortId;
    LPDDVIDEOPORTCONNECT lpConnect;
    DWORD dwNumEntries;
    HRESULT ddRVal;
    VOID* GetVideoPortConnectInfo;
} DD_GETVPORTCONNECTDATA, *PDD_GETVPORTCONNECTDATA;

typedef struct _DD_DESTROYVPORTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    HRESULT ddRVal;
    VOID* DestroyVideoPort;
} DD_DESTROYVPORTDATA, *PDD_DESTROYVPORTDATA;

// There is no port here either: the question is about a surface address, to be compared with the
// one the last flip moved away from. DDERR_WASSTILLDRAWING in ddRVal says that flip is still
// pending.
typedef struct _DD_GETVPORTFLIPSTATUSDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    FLATPTR fpSurface;
    HRESULT ddRVal;
    VOID* GetVideoPortFlipStatus;
} DD_GETVPORTFLIPSTATUSDATA, *PDD_GETVPORTFLIPSTATUSDATA;

// Starts, stops or changes a port, as dwFlags says. The surfaces come as pointers to
// PDD_SURFACE_INT because autoflipping needs several; dwNumAutoflip and dwNumVBIAutoflip give the
// counts for the two lists.
typedef struct _DD_UPDATEVPORTDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    PDD_SURFACE_INT* lplpDDSurface;
    PDD_SURFACE_INT* lplpDDVBISurface;
    LPDDVIDEOPORTINFO lpVideoInfo;
    DWORD dwFlags;
    DWORD dwNumAutoflip;
    DWORD dwNumVBIAutoflip;
    HRESULT ddRVal;
    VOID* UpdateVideoPort;
} DD_UPDATEVPORTDATA, *PDD_UPDATEVPORTDATA;

typedef struct _DD_WAITFORVPORTSYNCDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwFlags;
    DWORD dwLine;
    // In milliseconds; it bounds the wait, so a port without a signal does not hold the caller
    // forever.
    DWORD dwTimeOut;
    HRESULT ddRVal;
    VOID* WaitForVideoPortSync;
} DD_WAITFORVPORTSYNCDATA, *PDD_WAITFORVPORTSYNCDATA;

typedef struct _DD_GETVPORTSIGNALDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwStatus;
    HRESULT ddRVal;
    VOID* GetVideoSignalStatus;
} DD_GETVPORTSIGNALDATA, *PDD_GETVPORTSIGNALDATA;

// dwFlags gives the direction: lpColorData is filled by the driver when the colours are read and
// is its input when they are set.
typedef struct _DD_VPORTCOLORDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwFlags;
    LPDDCOLORCONTROL lpColorData;
    HRESULT ddRVal;
    VOID* ColorControl;
} DD_VPORTCOLORDATA, *PDD_VPORTCOLORDATA;

// The driver's entry points for video ports. dwFlags marks the entries that are supported, so
// filling in a pointer without its flag is not enough.
typedef struct _DD_VIDEOPORTCALLBACKS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD(APIENTRY* CanCreateVideoPort)(PDD_CANCREATEVPORTDATA);
    DWORD(APIENTRY* CreateVideoPort)(PDD_CREATEVPORTDATA);
    DWORD(APIENTRY* FlipVideoPort)(PDD_FLIPVPORTDATA);
    DWORD(APIENTRY* GetVideoPortBandwidth)(PDD_GETVPORTBANDWIDTHDATA);
    DWORD(APIENTRY* GetVideoPortInputFormats)(PDD_GETVPORTINPUTFORMATDATA);
    DWORD(APIENTRY* GetVideoPortOutputFormats)(PDD_GETVPORTOUTPUTFORMATDATA);
    // Holds its place in the table: it sits at offset 32, and without it GetVideoPortField and
    // every entry after it would move down by 4 bytes.
    LPVOID lpReserved1;
    DWORD(APIENTRY* GetVideoPortField)(PDD_GETVPORTFIELDDATA);
    DWORD(APIENTRY* GetVideoPortLine)(PDD_GETVPORTLINEDATA);
    DWORD(APIENTRY* GetVideoPortConnectInfo)(PDD_GETVPORTCONNECTDATA);
    DWORD(APIENTRY* DestroyVideoPort)(PDD_DESTROYVPORTDATA);
    DWORD(APIENTRY* GetVideoPortFlipStatus)(PDD_GETVPORTFLIPSTATUSDATA);
    DWORD(APIENTRY* UpdateVideoPort)(PDD_UPDATEVPORTDATA);
    DWORD(APIENTRY* WaitForVideoPortSync)(PDD_WAITFORVPORTSYNCDATA);
    DWORD(APIENTRY* GetVideoSignalStatus)(PDD_GETVPORTSIGNALDATA);
    DWORD(APIENTRY* ColorControl)(PDD_VPORTCOLORDATA);
} DD_VIDEOPORTCALLBACKS, *PDD_VIDEOPORTCALLBACKS;

#define DDRAWI_VPORTSTART 0x00000001
#define DDRAWI_VPORTSTOP 0x00000002
// 3 is a value of its own, not START and STOP combined. Compare dwFlags for equality; a test for
// the bit 0x1 would take an update for a start.
#define DDRAWI_VPORTUPDATE 0x00000003

// ---- motion compensation
typedef struct _DD_MOTIONCOMP_LOCAL {
    // Leads to the device, which matters because the frame, render, status and destroy blocks
    // carry no lpDD: go through lpMoComp->lpDD->lpGbl->dhpdev.
    PDD_DIRECTDRAW_LOCAL lpDD;
    GUID guid;
    DWORD dwUncompWidth;
    DWORD dwUncompHeight;
    DDPIXELFORMAT ddUncompPixelFormat;
    // The six driver fields keep the driver's own state for this decoder from CreateMoComp to
    // DestroyMoComp.
    DWORD dwDriverReserved1;
    DWORD dwDriverReserved2;
    DWORD dwDriverReserved3;
    LPVOID lpDriverReserved1;
    LPVOID lpDriverReserved2;
    LPVOID lpDriverReserved3;
} DD_MOTIONCOMP_LOCAL, *PDD_MOTIONCOMP_LOCAL;

// One kind of compressed-data buffer the decoder needs: how many, how large and with which
// capabilities. GetMoCompBuffInfo fills an array of these, one element per kind.
typedef struct _DDMCCOMPBUFFERINFO {
    DWORD dwSize;
    DWORD dwNumCompBuffers;
    DWORD dwWidthToCreate;
    DWORD dwHeightToCreate;
    DWORD dwBytesToAllocate;
    DDSCAPS2 ddCompCaps;
    DDPIXELFORMAT ddPixelFormat;
} DDMCCOMPBUFFERINFO, *LPDDMCCOMPBUFFERINFO;

// A slice of a buffer for one RenderMoComp call. dwDataOffset counts bytes from the start of
// lpCompSurface: offset 256 with size 1024 covers bytes 256 to 1279, which must lie inside the
// surface.
typedef struct _DDMCBUFFERINFO {
    DWORD dwSize;
    PDD_SURFACE_LOCAL lpCompSurface;
    DWORD dwDataOffset;
    DWORD dwDataSize;
    LPVOID lpPrivate;
} DDMCBUFFERINFO, *LPDDMCBUFFERINFO;

// Setup begins here: the GUIDs listed are the ones later passed as lpGuid to ask for formats and
// buffers and to create the decoder. lpGuids may be null when the caller wants just the count.
typedef struct _DD_GETMOCOMPGUIDSDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    DWORD dwNumGuids;
    GUID* lpGuids;
    HRESULT ddRVal;
} DD_GETMOCOMPGUIDSDATA, *PDD_GETMOCOMPGUIDSDATA;

typedef struct _DD_GETMOCOMPFORMATSDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    GUID* lpGuid;
    DWORD dwNumFormats;
    LPDDPIXELFORMAT lpFormats;
    HRESULT ddRVal;
} DD_GETMOCOMPFORMATSDATA, *PDD_GETMOCOMPFORMATSDATA;

// Binds a GUID, a picture size and an uncompressed format to lpMoComp. lpData and dwDataSize pass
// extra bytes whose meaning depends on the GUID.
typedef struct _DD_CREATEMOCOMPDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    GUID* lpGuid;
    DWORD dwUncompWidth;
    DWORD dwUncompHeight;
    DDPIXELFORMAT ddUncompPixelFormat;
    LPVOID lpData;
    DWORD dwDataSize;
    HRESULT ddRVal;
} DD_CREATEMOCOMPDATA, *PDD_CREATEMOCOMPDATA;

typedef struct _DD_GETMOCOMPCOMPBUFFDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    GUID* lpGuid;
    DWORD dwWidth;
    DWORD dwHeight;
    DDPIXELFORMAT ddPixelFormat;
    DWORD dwNumTypesCompBuffs;
    LPDDMCCOMPBUFFERINFO lpCompBuffInfo;
    HRESULT ddRVal;
} DD_GETMOCOMPCOMPBUFFDATA, *PDD_GETMOCOMPCOMPBUFFDATA;

// Asks how much scratch memory the driver will take for itself at this size and format, reported
// in dwScratchMemAlloc.
typedef struct _DD_GETINTERNALMOCOMPDATA {
    PDD_DIRECTDRAW_LOCAL lpDD;
    GUID* lpGuid;
    DWORD dwWidth;
    DWORD dwHeight;
    DDPIXELFORMAT ddPixelFormat;
    DWORD dwScratchMemAlloc;
    HRESULT ddRVal;
} DD_GETINTERNALMOCOMPDATA, *PDD_GETINTERNALMOCOMPDATA;

// Opens a picture in lpDestSurface; RenderMoComp calls follow, then EndMoCompFrame. Sizes stand
// before their pointers here but after them in the end and render blocks, so fill these by name,
// not by position.
typedef struct _DD_BEGINMOCOMPFRAMEDATA {
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    PDD_SURFACE_LOCAL lpDestSurface;
    DWORD dwInputDataSize;
    LPVOID lpInputData;
    DWORD dwOutputDataSize;
    LPVOID lpOutputData;
    HRESULT ddRVal;
} DD_BEGINMOCOMPFRAMEDATA, *PDD_BEGINMOCOMPFRAMEDATA;

typedef struct _DD_ENDMOCOMPFRAMEDATA {
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    LPVOID lpInputData;
    DWORD dwInputDataSize;
    HRESULT ddRVal;
} DD_ENDMOCOMPFRAMEDATA, *PDD_ENDMOCOMPFRAMEDATA;

typedef struct _DD_RENDERMOCOMPDATA {
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    DWORD dwNumBuffers;
    // Points to an array of dwNumBuffers elements, so one call can submit several buffers.
    LPDDMCBUFFERINFO lpBufferInfo;
    DWORD dwFunction;
    LPVOID lpInputData;
    DWORD dwInputDataSize;
    LPVOID lpOutputData;
    DWORD dwOutputDataSize;
    HRESULT ddRVal;
} DD_RENDERMOCOMPDATA, *PDD_RENDERMOCOMPDATA;

// Asks whether work on lpSurface is finished; DDERR_WASSTILLDRAWING in ddRVal means it is not.
typedef struct _DD_QUERYMOCOMPSTATUSDATA {
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    PDD_SURFACE_LOCAL lpSurface;
    DWORD dwFlags;
    HRESULT ddRVal;
} DD_QUERYMOCOMPSTATUSDATA, *PDD_QUERYMOCOMPSTATUSDATA;

typedef struct _DD_DESTROYMOCOMPDATA {
    PDD_MOTIONCOMP_LOCAL lpMoComp;
    HRESULT ddRVal;
} DD_DESTROYMOCOMPDATA, *PDD_DESTROYMOCOMPDATA;

// The driver's entry points for motion compensation, in the order of use: queries, creation,
// frames, status and destruction.
typedef struct _DD_MOTIONCOMPCALLBACKS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD(APIENTRY* GetMoCompGuids)(PDD_GETMOCOMPGUIDSDATA);
    DWORD(APIENTRY* GetMoCompFormats)(PDD_GETMOCOMPFORMATSDATA);
    DWORD(APIENTRY* CreateMoComp)(PDD_CREATEMOCOMPDATA);
    DWORD(APIENTRY* GetMoCompBuffInfo)(PDD_GETMOCOMPCOMPBUFFDATA);
    DWORD(APIENTRY* GetInternalMoCompInfo)(PDD_GETINTERNALMOCOMPDATA);
    DWORD(APIENTRY* BeginMoCompFrame)(PDD_BEGINMOCOMPFRAMEDATA);
    DWORD(APIENTRY* EndMoCompFrame)(PDD_ENDMOCOMPFRAMEDATA);
    DWORD(APIENTRY* RenderMoComp)(PDD_RENDERMOCOMPDATA);
    DWORD(APIENTRY* QueryMoCompStatus)(PDD_QUERYMOCOMPSTATUSDATA);
    DWORD(APIENTRY* DestroyMoComp)(PDD_DESTROYMOCOMPDATA);
} DD_MOTIONCOMPCALLBACKS, *PDD_MOTIONCOMPCALLBACKS;

#define DDMCQUERY_READ 0x00000001

// Layout checks for 4-byte pointers. The port table is two DWORDs and sixteen pointer slots, the
// reserved one included: 8 + 64 = 72.
static_assert(sizeof(DDVIDEOPORTCAPS) == 72 && sizeof(DDVIDEOPORTCONNECT) == 32 && sizeof(DDVIDEOPORTDESC) == 72);
static_assert(sizeof(DDVIDEOPORTINFO) == 64 && sizeof(DDVIDEOPORTBANDWIDTH) == 32);
static_assert(sizeof(DD_VIDEOPORTCALLBACKS) == 72 && sizeof(DD_MOTIONCOMPCALLBACKS) == 48);
static_assert(sizeof(DDMCCOMPBUFFERINFO) == 68 && sizeof(DDMCBUFFERINFO) == 20);
