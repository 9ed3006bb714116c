// The Direct3D driver interface a display driver serves beside DirectDraw: its device description and
// capabilities, the context callbacks, DrawPrimitives2 with its command stream, and the result codes.
#pragma once

#include "dx/d3dtypes.h"
#include "dx/ddcallbacks.h"

// Declares the binary layouts a Direct3D display driver shares with the runtime, so field order,
// widths and numeric values are a contract and not a matter of style. The driver describes itself
// through the capability structures and hands over its entry points in two callback tables.
// ContextCreate yields a context handle, which later calls pass back in dwhContext. Rendering then
// goes through DrawPrimitives2, whose data block locates a buffer of commands and one of vertices;
// each command is a four-byte header followed by records whose type depends on the operation. The
// assertions at the end pin the layouts to 32-bit pointers.
typedef ULONG_PTR D3DHAL_CONTEXT_HANDLE;

typedef struct _D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
} D3DRECT, *LPD3DRECT;

typedef struct _D3DTRANSFORMCAPS {
    DWORD dwSize;
    DWORD dwCaps;
} D3DTRANSFORMCAPS;

// The dwSize members in these capability structures hold the structure's size in bytes, which lets
// a reader tell how much of the block is filled in.
typedef struct _D3DLIGHTINGCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwLightingModel;
    DWORD dwNumLights;
} D3DLIGHTINGCAPS;

// Used twice in the device description, once for lines and once for triangles, so the two can
// report different abilities.
typedef struct _D3DPrimCaps {
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
} D3DPRIMCAPS;

// Nested by value inside the global driver data; a member added here moves the fields after it
// there too.
typedef struct _D3DDeviceDesc_V1 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dcmColorModel;
    DWORD dwDevCaps;
    D3DTRANSFORMCAPS dtcTransformCaps;
    BOOL bClipping;
    D3DLIGHTINGCAPS dlcLightingCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD dwDeviceRenderBitDepth;
    DWORD dwDeviceZBufferBitDepth;
    DWORD dwMaxBufferSize;
    DWORD dwMaxVertexCount;
} D3DDEVICEDESC_V1;

typedef struct _D3DNTHAL_GLOBALDRIVERDATA {
    DWORD dwSize;
    D3DDEVICEDESC_V1 hwCaps;
    DWORD dwNumVertices;
    DWORD dwNumClipVertices;
    // The number of descriptions in the array at lpTextureFormats. The array is not part of the
    // structure, so its storage has to remain valid for as long as the pointer is used.
    DWORD dwNumTextureFormats;
    LPDDSURFACEDESC lpTextureFormats;
} D3DNTHAL_GLOBALDRIVERDATA, D3DHAL_GLOBALDRIVERDATA;

typedef struct _D3DHAL_D3DEXTENDEDCAPS {
    DWORD dwSize;
    DWORD dwMinTextureWidth;
    DWORD dwMinTextureHeight;
    DWORD dwMaxTextureWidth;
    DWORD dwMaxTextureHeight;
    DWORD dwMinStippleWidth;
    DWORD dwMaxStippleWidth;
    DWORD dwMinStippleHeight;
    DWORD dwMaxStippleHeight;
    DWORD dwMaxTextureRepeat;
    DWORD dwMaxTextureAspectRatio;
    DWORD dwMaxAnisotropy;
    D3DVALUE dvGuardBandLeft;
    D3DVALUE dvGuardBandTop;
    D3DVALUE dvGuardBandRight;
    D3DVALUE dvGuardBandBottom;
    D3DVALUE dvExtentsAdjust;
    DWORD dwStencilCaps;
    DWORD dwFVFCaps;
    DWORD dwTextureOpCaps;
    // Two 16-bit members share one 32-bit slot here and again at wMaxUserClipPlanes. Widening one
    // of them would shift every field that follows.
    WORD wMaxTextureBlendStages;
    WORD wMaxSimultaneousTextures;
    DWORD dwMaxActiveLights;
    D3DVALUE dvMaxVertexW;
    WORD wMaxUserClipPlanes;
    WORD wMaxVertexBlendMatrices;
    DWORD dwVertexProcessingCaps;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwReserved4;
} D3DHAL_D3DEXTENDEDCAPS;

// The DirectX 8 capability block answered through GetDriverInfo2.
typedef struct _D3DCAPS8 {
    // Unlike the older blocks this one has no size member and begins with the device type. Its 53
    // four-byte fields make up the 212 bytes asserted below.
    DWORD DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD CursorCaps;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD VolumeTextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD VolumeTextureAddressCaps;
    DWORD LineCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD MaxTextureRepeat;
    DWORD MaxTextureAspectRatio;
    DWORD MaxAnisotropy;
    FLOAT MaxVertexW;
    FLOAT GuardBandLeft;
    FLOAT GuardBandTop;
    FLOAT GuardBandRight;
    FLOAT GuardBandBottom;
    FLOAT ExtentsAdjust;
    DWORD StencilCaps;
    DWORD FVFCaps;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD VertexProcessingCaps;
    DWORD MaxActiveLights;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    DWORD MaxVertexBlendMatrixIndex;
    FLOAT MaxPointSize;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    FLOAT MaxPixelShaderValue;
} D3DCAPS8;

// ---- contexts
typedef struct _D3DNTHAL_CONTEXTCREATEDATA {
    // The members of each union are two names for the same pointer slot, so setting one sets the
    // other.
    union {
        PDD_DIRECTDRAW_GLOBAL lpDDGbl;
        PDD_DIRECTDRAW_LOCAL lpDDLcl;
    };
    union {
        PDD_SURFACE_LOCAL lpDDS;
        PDD_SURFACE_LOCAL lpDDSLcl;
    };
    union {
        PDD_SURFACE_LOCAL lpDDSZ;
        PDD_SURFACE_LOCAL lpDDSZLcl;
    };
    // Records the owning process, so that ContextDestroyAll, which receives only a process id, can
    // find the contexts to release.
    DWORD dwPID;
    // ContextCreate stores the driver's handle here; the runtime treats it as opaque and returns
    // it in the later context calls.
    ULONG_PTR dwhContext;
    HRESULT ddrval;
} D3DNTHAL_CONTEXTCREATEDATA, D3DHAL_CONTEXTCREATEDATA, *LPD3DNTHAL_CONTEXTCREATEDATA;

typedef struct _D3DNTHAL_CONTEXTDESTROYDATA {
    ULONG_PTR dwhContext;
    HRESULT ddrval;
} D3DNTHAL_CONTEXTDESTROYDATA, D3DHAL_CONTEXTDESTROYDATA, *LPD3DNTHAL_CONTEXTDESTROYDATA;

typedef struct _D3DNTHAL_CONTEXTDESTROYALLDATA {
    DWORD dwPID;
    HRESULT ddrval;
} D3DNTHAL_CONTEXTDESTROYALLDATA, *LPD3DNTHAL_CONTEXTDESTROYALLDATA;

typedef struct _D3DNTHAL_SCENECAPTUREDATA {
    ULONG_PTR dwhContext;
    // One callback serves both the beginning and the end of a scene, and this value tells which it
    // is.
    DWORD dwFlag;
    HRESULT ddrval;
} D3DNTHAL_SCENECAPTUREDATA, *LPD3DNTHAL_SCENECAPTUREDATA;

// The DWORD a callback returns says whether the driver handled the call; the outcome of the
// operation itself goes into ddrval of the data block.
typedef DWORD(APIENTRY* LPD3DNTHAL_CONTEXTCREATECB)(LPD3DNTHAL_CONTEXTCREATEDATA);
typedef DWORD(APIENTRY* LPD3DNTHAL_CONTEXTDESTROYCB)(LPD3DNTHAL_CONTEXTDESTROYDATA);
typedef DWORD(APIENTRY* LPD3DNTHAL_CONTEXTDESTROYALLCB)(LPD3DNTHAL_CONTEXTDESTROYALLDATA);
typedef DWORD(APIENTRY* LPD3DNTHAL_SCENECAPTURECB)(LPD3DNTHAL_SCENECAPTUREDATA);

typedef struct _D3DNTHAL_CALLBACKS {
    DWORD dwSize;
    LPD3DNTHAL_CONTEXTCREATECB ContextCreate;
    LPD3DNTHAL_CONTEXTDESTROYCB ContextDestroy;
    LPD3DNTHAL_CONTEXTDESTROYALLCB ContextDestroyAll;
    LPD3DNTHAL_SCENECAPTURECB SceneCapture;
    // The reserved members keep the later entries at their fixed offsets, so they cannot be
    // dropped even though they carry no callback.
    LPVOID dwReserved10;
    LPVOID dwReserved11;
    LPVOID dwReserved22;
    LPVOID dwReserved23;
    ULONG_PTR dwReserved;
    LPVOID TextureCreate;
    LPVOID TextureDestroy;
    LPVOID TextureSwap;
    LPVOID TextureGetSurf;
    LPVOID dwReserved12[21];
} D3DNTHAL_CALLBACKS, D3DHAL_CALLBACKS, *LPD3DNTHAL_CALLBACKS;

// ---- DrawPrimitives2 and the other callbacks of GUID_D3DCallbacks3
typedef struct _D3DNTHAL_DRAWPRIMITIVES2DATA {
    ULONG_PTR dwhContext;
    DWORD dwFlags;
    DWORD dwVertexType;
    // The commands start dwCommandOffset bytes into this surface's memory and run for
    // dwCommandLength bytes.
    PDD_SURFACE_LOCAL lpDDCommands;
    DWORD dwCommandOffset;
    DWORD dwCommandLength;
    // D3DHALDP2_USERMEMVERTICES in dwFlags decides which member is valid: lpVertices when it is
    // set, lpDDVertex otherwise. Reading the wrong one takes a plain memory pointer for a surface
    // object, or the reverse.
    union {
        PDD_SURFACE_LOCAL lpDDVertex;
        LPVOID lpVertices;
    };
    DWORD dwVertexOffset;
    // Counts vertices, while dwVertexOffset counts bytes. With 100 vertices of 32 bytes the data
    // covers 3200 bytes from the offset.
    DWORD dwVertexLength;
    DWORD dwReqVertexBufSize;
    DWORD dwReqCommandBufSize;
    LPDWORD lpdwRStates;
    // Input and output share this slot: the vertex size arrives in it and the result leaves in it.
    // Read dwVertexSize before storing ddrval, or the stride is lost.
    union {
        DWORD dwVertexSize;
        HRESULT ddrval;
    };
    // When parsing fails, the driver reports here the byte offset of the command it stopped at, so
    // that the runtime can find it in the buffer.
    DWORD dwErrorOffset;
} D3DNTHAL_DRAWPRIMITIVES2DATA, D3DHAL_DRAWPRIMITIVES2DATA, *LPD3DNTHAL_DRAWPRIMITIVES2DATA;

typedef struct _D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA {
    ULONG_PTR dwhContext;
    DWORD dwFlags;
    ULONG_PTR dwReserved;
    // An output: the number of rendering passes the driver needs for the current texture stage
    // setup.
    DWORD dwNumPasses;
    HRESULT ddrval;
} D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA, D3DHAL_VALIDATETEXTURESTAGESTATEDATA,
    *LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA;

typedef struct _D3DNTHAL_CLEAR2DATA {
    ULONG_PTR dwhContext;
    DWORD dwFlags;
    DWORD dwFillColor;
    D3DVALUE dvFillDepth;
    DWORD dwFillStencil;
    // Points to dwNumRects rectangles outside the block, unlike the clear command of the stream,
    // which carries its rectangles inline.
    LPD3DRECT lpRects;
    DWORD dwNumRects;
    HRESULT ddrval;
} D3DNTHAL_CLEAR2DATA, D3DHAL_CLEAR2DATA, *LPD3DNTHAL_CLEAR2DATA;

typedef DWORD(APIENTRY* LPD3DNTHAL_CLEAR2CB)(LPD3DNTHAL_CLEAR2DATA);
typedef DWORD(APIENTRY* LPD3DNTHAL_VALIDATETEXTURESTAGESTATECB)(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA);
typedef DWORD(APIENTRY* LPD3DNTHAL_DRAWPRIMITIVES2CB)(LPD3DNTHAL_DRAWPRIMITIVES2DATA);

typedef struct _D3DNTHAL_CALLBACKS3 {
    DWORD dwSize;
    DWORD dwFlags;
    LPD3DNTHAL_CLEAR2CB Clear2;
    LPVOID lpvReserved;
    LPD3DNTHAL_VALIDATETEXTURESTAGESTATECB ValidateTextureStageState;
    LPD3DNTHAL_DRAWPRIMITIVES2CB DrawPrimitives2;
} D3DNTHAL_CALLBACKS3, D3DHAL_CALLBACKS3, *LPD3DNTHAL_CALLBACKS3;

// Each bit matches a slot of the table above, counted from Clear2: slot 0 is 1, slot 2 is 4, slot
// 3 is 8. The value 2 would belong to the reserved slot and so has no name.
#define D3DHAL3_CB32_CLEAR2 0x00000001
#define D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE 0x00000004
#define D3DHAL3_CB32_DRAWPRIMITIVES2 0x00000008

// D3DNTHAL_DRAWPRIMITIVES2DATA.dwFlags
#define D3DHALDP2_USERMEMVERTICES 0x00000001
#define D3DHALDP2_EXECUTEBUFFER 0x00000002
// The swap flags allow the driver to hand back a different buffer in place of the one it was
// given; the REQ flags below say that the matching dwReq size member holds a request.
#define D3DHALDP2_SWAPVERTEXBUFFER 0x00000004
#define D3DHALDP2_SWAPCOMMANDBUFFER 0x00000008
#define D3DHALDP2_REQVERTEXBUFSIZE 0x00000010
#define D3DHALDP2_REQCOMMANDBUFSIZE 0x00000020
#define D3DHALDP2_VIDMEMVERTEXBUF 0x00000040
#define D3DHALDP2_VIDMEMCOMMANDBUF 0x00000080

// ---- the DrawPrimitives2 command stream: a command header, then its records
typedef struct _D3DHAL_DP2COMMAND {
    BYTE bCommand;
    BYTE bReserved;
    // The same 16 bits under two names: drawing operations read them as a primitive count, state
    // operations as the number of records that follow.
    union {
        WORD wPrimitiveCount;
        WORD wStateCount;
    };
} D3DHAL_DP2COMMAND, *LPD3DHAL_DP2COMMAND;

// These values appear in the stream as bCommand, a single byte, so they must not be renumbered and
// have to stay below 256. A parser must know the record size of each operation, because the header
// gives a count but no length in bytes.
typedef enum _D3DHAL_DP2OPERATION {
    D3DDP2OP_POINTS = 1,
    D3DDP2OP_INDEXEDLINELIST = 2,
    D3DDP2OP_INDEXEDTRIANGLELIST = 3,
    D3DDP2OP_RENDERSTATE = 8,
    D3DDP2OP_LINELIST = 15,
    D3DDP2OP_LINESTRIP = 16,
    D3DDP2OP_INDEXEDLINESTRIP = 17,
    D3DDP2OP_TRIANGLELIST = 18,
    D3DDP2OP_TRIANGLESTRIP = 19,
    D3DDP2OP_INDEXEDTRIANGLESTRIP = 20,
    D3DDP2OP_TRIANGLEFAN = 21,
    D3DDP2OP_INDEXEDTRIANGLEFAN = 22,
    D3DDP2OP_TRIANGLEFAN_IMM = 23,
    D3DDP2OP_LINELIST_IMM = 24,
    D3DDP2OP_TEXTURESTAGESTATE = 25,
    D3DDP2OP_INDEXEDTRIANGLE2 = 26,
    D3DDP2OP_INDEXEDLINELIST2 = 27,
    D3DDP2OP_VIEWPORTINFO = 28,
    D3DDP2OP_WINFO = 29,
    D3DDP2OP_SETPALETTE = 30,
    D3DDP2OP_UPDATEPALETTE = 31,
    D3DDP2OP_ZRANGE = 32,
    D3DDP2OP_SETMATERIAL = 33,
    D3DDP2OP_SETLIGHT = 34,
    D3DDP2OP_CREATELIGHT = 35,
    D3DDP2OP_SETTRANSFORM = 36,
    D3DDP2OP_EXT = 37,
    D3DDP2OP_TEXBLT = 38,
    D3DDP2OP_STATESET = 39,
    D3DDP2OP_SETPRIORITY = 40,
    D3DDP2OP_SETRENDERTARGET = 41,
    D3DDP2OP_CLEAR = 42,
    D3DDP2OP_SETTEXLOD = 43,
    D3DDP2OP_SETCLIPPLANE = 44,
    D3DDP2OP_CREATEVERTEXSHADER = 45,
    D3DDP2OP_DELETEVERTEXSHADER = 46,
    D3DDP2OP_SETVERTEXSHADER = 47,
    D3DDP2OP_SETVERTEXSHADERCONST = 48,
    D3DDP2OP_SETSTREAMSOURCE = 49,
    D3DDP2OP_SETSTREAMSOURCEUM = 50,
    D3DDP2OP_SETINDICES = 51,
    D3DDP2OP_DRAWPRIMITIVE = 52,
    D3DDP2OP_DRAWINDEXEDPRIMITIVE = 53,
    D3DDP2OP_CREATEPIXELSHADER = 54,
    D3DDP2OP_DELETEPIXELSHADER = 55,
    D3DDP2OP_SETPIXELSHADER = 56,
    D3DDP2OP_SETPIXELSHADERCONST = 57,
    D3DDP2OP_CLIPPEDTRIANGLEFAN = 58,
    D3DDP2OP_DRAWPRIMITIVE2 = 59,
    D3DDP2OP_DRAWINDEXEDPRIMITIVE2 = 60,
    D3DDP2OP_DRAWRECTPATCH = 61,
    D3DDP2OP_DRAWTRIPATCH = 62,
    D3DDP2OP_VOLUMEBLT = 63,
    D3DDP2OP_BUFFERBLT = 64,
} D3DHAL_DP2OPERATION;

typedef struct _D3DHAL_DP2RENDERSTATE {
    DWORD RenderState;
    // The state decides whether the 32 bits are a float or an integer. A float state of 1.0 reads
    // as 0x3F800000 through dwState.
    union {
        D3DVALUE dvState;
        DWORD dwState;
    };
} D3DHAL_DP2RENDERSTATE;

typedef struct _D3DHAL_DP2TEXTURESTAGESTATE {
    WORD wStage;
    WORD TSState;
    DWORD dwValue;
} D3DHAL_DP2TEXTURESTAGESTATE;

typedef struct _D3DHAL_DP2VIEWPORTINFO {
    DWORD dwX;
    DWORD dwY;
    DWORD dwWidth;
    DWORD dwHeight;
} D3DHAL_DP2VIEWPORTINFO;

typedef struct _D3DHAL_DP2WINFO {
    D3DVALUE dvWNear;
    D3DVALUE dvWFar;
} D3DHAL_DP2WINFO;

typedef struct _D3DHAL_DP2SETRENDERTARGET {
    DWORD hRenderTarget;
    // Zero means that no depth buffer is attached.
    DWORD hZBuffer;
} D3DHAL_DP2SETRENDERTARGET;

typedef struct _D3DHAL_DP2CLEAR {
    DWORD dwFlags;
    DWORD dwFillColor;
    D3DVALUE dvFillDepth;
    DWORD dwFillStencil;
    // The first of a run of rectangles whose number is in the command header's wStateCount. The
    // fixed part takes 16 bytes and each rectangle 16 more, so three rectangles make 64 bytes;
    // sizeof already includes one.
    D3DRECT Rects[1];
} D3DHAL_DP2CLEAR;

typedef struct _D3DHAL_DP2TEXBLT {
    DWORD dwDDDestSurface;
    DWORD dwDDSrcSurface;
    // The destination is only a point, so the copy keeps the size of rSrc. A source of 0,0 to
    // 64,32 placed at 8,8 fills the area up to 72,40.
    POINTL pDest;
    RECTL rSrc;
    DWORD dwFlags;
} D3DHAL_DP2TEXBLT;

typedef struct _D3DHAL_DP2STATESET {
    // Selects what happens to the state block named by dwParam; sbType matters when a block is
    // created.
    DWORD dwOperation;
    DWORD dwParam;
    DWORD sbType;
} D3DHAL_DP2STATESET;

typedef struct _D3DHAL_DP2SETINDICES {
    DWORD dwVBHandle;
    // The size of one index in bytes: 2 for 16-bit indices, 4 for 32-bit ones.
    DWORD dwStride;
} D3DHAL_DP2SETINDICES;

typedef struct _D3DHAL_DP2STARTVERTEX {
    // The base added to the indices that follow: with a start of 100, index 5 refers to vertex
    // 105.
    WORD wVStart;
} D3DHAL_DP2STARTVERTEX;

typedef struct _D3DHAL_DP2POINTS {
    // Each record draws its own run, so the header counts records and not points. The records {3,
    // 0} and {2, 10} draw five points, from vertices 0 to 2 and 10 to 11.
    WORD wCount;
    WORD wVStart;
} D3DHAL_DP2POINTS;

typedef struct _D3DHAL_DP2UPDATEPALETTE {
    DWORD dwPaletteHandle;
    WORD wStartIndex;
    // That many four-byte palette entries follow the record, replacing entries from wStartIndex
    // on. A start of 16 with 240 entries reaches exactly the end of a 256-entry palette.
    WORD wNumEntries;
} D3DHAL_DP2UPDATEPALETTE;

typedef struct _D3DRANGE {
    UINT Offset;
    UINT Size;
} D3DRANGE;

// Right, Bottom and Back lie one past the last element, so Front 2 and Back 5 cover three slices.
// Front and Back come after the four planar edges.
typedef struct _D3DBOX {
    UINT Left;
    UINT Top;
    UINT Right;
    UINT Bottom;
    UINT Front;
    UINT Back;
} D3DBOX;

typedef struct _D3DHAL_DP2BUFFERBLT {
    DWORD dwDDDestSurface;
    DWORD dwDDSrcSurface;
    DWORD dwOffset;
    D3DRANGE rSrc;
    DWORD dwFlags;
} D3DHAL_DP2BUFFERBLT;

typedef struct _D3DHAL_DP2VOLUMEBLT {
    DWORD dwDDDestSurface;
    DWORD dwDDSrcSurface;
    DWORD dwDestX;
    DWORD dwDestY;
    DWORD dwDestZ;
    D3DBOX srcBox;
    DWORD dwFlags;
} D3DHAL_DP2VOLUMEBLT;

typedef struct _D3DHAL_DP2CREATEVERTEXSHADER {
    DWORD dwHandle;
    // Two byte counts for the data behind the record: first the declaration, then the code. With
    // sizes of 20 and 60 the next record starts 12 + 20 + 60 = 92 bytes on. A code size of zero
    // leaves a declaration without a program.
    DWORD dwDeclSize;
    DWORD dwCodeSize;
} D3DHAL_DP2CREATEVERTEXSHADER;

typedef struct _D3DHAL_DP2CREATEPIXELSHADER {
    DWORD dwHandle;
    // The code follows directly, as a pixel shader has no declaration.
    DWORD dwCodeSize;
} D3DHAL_DP2CREATEPIXELSHADER;

// ---- results
#define D3D_OK DD_OK
// This value and the next have the top bit clear, so FAILED() does not catch them; code has to
// compare against them by name.
#define D3DHAL_CONTEXT_BAD 0x000000200L
#define D3DHAL_OUTOFCONTEXTS 0x000000201L
// MAKE_DDHRESULT sets the failure bit and the DirectDraw facility: 2072 is 0x818 and becomes
// 0x88760818. The codes up to 2082 explain why a texture stage setup was refused.
#define D3DERR_WRONGTEXTUREFORMAT MAKE_DDHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_DDHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG MAKE_DDHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION MAKE_DDHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG MAKE_DDHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS MAKE_DDHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER MAKE_DDHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE MAKE_DDHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_DDHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_DDHRESULT(2082)
#define D3DERR_INVALIDCALL MAKE_DDHRESULT(2156)
// Tells the runtime that the driver met a command it does not know.
#define D3DERR_COMMAND_UNPARSED MAKE_DDHRESULT(3000)

// Device capability bits the drivers set or read by name.
#define D3DDEVCAPS_TEXTURENONLOCALVIDMEM 0x00001000
#define D3DDEVCAPS_DRAWPRIMITIVES2 0x00002000
#define D3DDEVCAPS_DRAWPRIMITIVES2EX 0x00008000
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000
#define D3DDEVCAPS_CANBLTSYSTONONLOCAL 0x00020000
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000
#define D3DDEVCAPS_PUREDEVICE 0x00100000
// The D3DCAPS2 bits belong in Caps2 and reuse values of the D3DDEVCAPS bits above: 0x00020000 and
// 0x00080000 each occur in both groups. The compiler cannot notice a bit put in the wrong field.
#define D3DCAPS2_FULLSCREENGAMMA 0x00020000
#define D3DCAPS2_CANRENDERWINDOWED 0x00080000

// The sizes add up from the members: the description is 16 + 8 + 4 + 16 + 2 * 56 + 16 = 172 bytes,
// and the driver data is 4 + 172 + 12 + 4 = 192.
static_assert(sizeof(D3DPRIMCAPS) == 56 && sizeof(D3DDEVICEDESC_V1) == 172 && sizeof(D3DHAL_GLOBALDRIVERDATA) == 192);
static_assert(sizeof(D3DHAL_D3DEXTENDEDCAPS) == 116 && offsetof(D3DHAL_D3DEXTENDEDCAPS, wMaxTextureBlendStages) == 80 &&
              offsetof(D3DHAL_D3DEXTENDEDCAPS, dvMaxVertexW) == 88);
// The offsets catch two fields swapped for a wider and a narrower one, or a member moved across
// these points, which an unchanged total size would hide.
static_assert(sizeof(D3DCAPS8) == 212 && offsetof(D3DCAPS8, MaxVertexW) == 112 && offsetof(D3DCAPS8, MaxPointSize) == 176);
static_assert(sizeof(D3DNTHAL_CALLBACKS) == 140 && sizeof(D3DNTHAL_CALLBACKS3) == 24);
// 24 bytes holds only with four-byte pointers and handles, so a 64-bit build stops here.
static_assert(sizeof(D3DNTHAL_CONTEXTCREATEDATA) == 24 && sizeof(D3DNTHAL_CONTEXTDESTROYDATA) == 8);
static_assert(sizeof(D3DNTHAL_DRAWPRIMITIVES2DATA) == 56 && offsetof(D3DNTHAL_DRAWPRIMITIVES2DATA, ddrval) == 48);
static_assert(sizeof(D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA) == 20 && sizeof(D3DNTHAL_CLEAR2DATA) == 32);
// The parser steps through the stream by these sizes, so padding added to one record would
// misplace all the commands after it.
static_assert(sizeof(D3DHAL_DP2COMMAND) == 4 && sizeof(D3DHAL_DP2TEXBLT) == 36 && sizeof(D3DHAL_DP2CLEAR) == 32);
static_assert(sizeof(D3DHAL_DP2RENDERSTATE) == 8 && sizeof(D3DHAL_DP2TEXTURESTAGESTATE) == 8 &&
              sizeof(D3DHAL_DP2BUFFERBLT) == 24 && sizeof(D3DHAL_DP2VOLUMEBLT) == 48);
