// The Direct3D library: the device record kept per display device, contexts with their render states
// and register image, the surface records and handle objects, and the routines DirectDraw and the
// runtime call. It reaches the rest of the driver only through the HSL services and the queue server.
#pragma once

#include <cstddef>

#include "dx/d3ddp2.h"
#include "dx/d3dhal.h"
#include "dx/ddcallbacks.h"
#include "gastrel/ddraw/hsl.h"

#define D3D_DEVICE_BYTES 8592
#define D3D_CONTEXT_BYTES 3616
#define D3D_SURFDATA_BYTES 192
#define D3D_CONTEXT_SLOTS 256
#define D3D_HANDLE_PAIRS 256
#define D3D_HANDLE_GROWTH 1024
#define D3D_TRACKED_STATES 172  // render states 0..171 are kept; the override mask covers 1..256
#define D3D_TSS_COUNT 29
#define D3D_MAX_LEVELS 11
#define D3D_STATE_BLOCKS 512
#define D3D_NOT_RECORDING 255

struct _D3DCONTEXTDATA;
struct _D3DDEVICEDATA;

// The record on a DirectDraw surface, reached by field number (uD3DSurfField).
typedef struct _D3DSURFDATA {
    ULONG dwSize;
    ULONG ulFlags;
    ULONG ulOffset;
    ULONG ulLevelOffset;
    ULONG ulAddress;
    LONG lNonLocal;
    ULONG ulPixelFlags;
    ULONG ulPitchCode;
    ULONG ulLastUseLow, ulLastUseHigh;
    ULONG ulTexelFormat;
    struct _D3DCONTEXTDATA* apContext[10];
    DD_DIRECTDRAW_LOCAL* pDdLcl;
    ULONG hSurface;
    ULONG ulAux;
    ULONG ulOffset32;
    ULONG ulPitch8;
    ULONG ulLog2Width;
    ULONG ulLog2Size;
    ULONG ulSize;
    ULONG aulRenderer[3];  // fields 11, 15 and 16
    struct _D3DDEVICEDATA* pDevice;
} D3DSURFDATA;
static_assert(sizeof(D3DSURFDATA) <= D3D_SURFDATA_BYTES);

#define SD_IN_USE 0x1
#define SD_PLANAR 0x8
#define SD_AUX 0x40
#define SD_VALID 0x800
#define SD_TILED 0x2000000

// Handle objects; dword 0 of each is the index of the owning pair.
typedef struct _D3DTEXTUREDATA {
    ULONG iPair;
    DWORD dwCaps;
    ULONG cx, cy;
    D3DSURFDATA* apLevel[D3D_MAX_LEVELS];
    ULONG ulFormatWord;
    ULONG ulLastLevel;
    ULONG ulLevelCount;
    ULONG aulLevelOffset[D3D_MAX_LEVELS];
    ULONG aulLevelWidth[D3D_MAX_LEVELS];
    ULONG aulLevelPitch[D3D_MAX_LEVELS];
    ULONG ulTexelCode;
    ULONG ulDxtClass;
    ULONG bSingleLevel;
    ULONG bAlpha;
    DWORD ulLclFlags;
    DWORD ulPixelFlags;
    DWORD ulColorKey;
    ULONG ulUnused;
} D3DTEXTUREDATA;
static_assert(sizeof(D3DTEXTUREDATA) == 236);

typedef struct _D3DSYSTEXDATA {
    ULONG iPair;
    DWORD dwCaps;
    ULONG cx, cy;
    ULONG cLevels;
    FLATPTR afpLevel[D3D_MAX_LEVELS];
    ULONG acjLevel[D3D_MAX_LEVELS];
    ULONG ulTexelCode;
    ULONG cjPixel;
    DWORD ulPixelFlags;
} D3DSYSTEXDATA;
static_assert(sizeof(D3DSYSTEXDATA) == 120);

typedef struct _D3DSURFHANDLEDATA {
    ULONG iPair;
    DWORD dwCaps;
    ULONG cx, cy;
    D3DSURFDATA* pSurfData;
    ULONG cBits;
    ULONG ulAddress;
    LONG lPitch;
    ULONG ulZMask;
    ULONG cZBits;
    ULONG cStencilBits;
    ULONG ulZFormat;
    ULONG ulUnused;
} D3DSURFHANDLEDATA;
static_assert(sizeof(D3DSURFHANDLEDATA) == 52);

typedef struct _D3DHANDLEPAIR {
    DD_DIRECTDRAW_LOCAL* pDdLcl;
    ULONG* pulHandles;  // dword 0 the capacity, entry h the object of handle h
} D3DHANDLEPAIR;

typedef struct _D3DHANDLETABLE {
    D3DHANDLEPAIR aPair[D3D_HANDLE_PAIRS];
} D3DHANDLETABLE;
static_assert(sizeof(D3DHANDLETABLE) == 2048);

// The device's shared PM4 allocation: where the last reservation starts.
typedef struct _D3DPM4CURSOR {
    ULONG* pulStart;
    ULONG cdwReserved;
    ULONG aulUnused[4];
} D3DPM4CURSOR;
static_assert(sizeof(D3DPM4CURSOR) == 24);

// The translation tables from Direct3D values to engine codes.
typedef struct _D3DXLAT {
    ULONG aulCompare[9];
    ULONG aulStencilOp[9];
    ULONG aulFill[4];
    ULONG aulShadeA[4];
    ULONG aulShadeB[4];
    ULONG aulTableFog[4];
    ULONG aulColorFn[25];
    ULONG aulAlphaFn[25];
    ULONG aulStage2ColorFn[25];
    ULONG aulStage2AlphaFn[25];
    ULONG aulColorArg2[2][4];
    ULONG aulAlphaArg2[2][4];
} D3DXLAT;

typedef struct _D3DDEVICEDATA {
    ULONG dwSize;
    ULONG bDisableStencil;
    ULONG bTableFog;
    BYTE* pjMmio;
    ULONG ulFbBase;
    ULONG ulHookArg;
    D3DHAL_CALLBACKS HalCallbacks;
    D3DHAL_GLOBALDRIVERDATA GlobalData;
    PDEV* ppdev;
    D3DHANDLETABLE* pHandleTable;
    PVOID pfnParseUnknownCommand;
    struct _D3DCONTEXTDATA* apContext[D3D_CONTEXT_SLOTS];
    D3DXLAT aulXlat;
    ULONG aulPitchTable[20];
    QSINTERFACE QsInterface;
    QSINTERFACE* pQsInterface;
    QSCAPS QsCaps;
    QSCAPS* pQsCaps;
    D3DPM4CURSOR* pPm4Cursor;
    ULONG bPalette;
    ULONG ulZBufferBitDepth;
    struct _D3DCONTEXTDATA* pHwOwner;
    ULONG aulTexCoordOffset[2];
    ULONG bAntiAlias;
    ULONG ulMaxPm4Dwords;
    ULONG aulBatchLimit[7];
    ULONG bDither;
    ULONG ulChipClass;
    ULONG bExportCompressedTex;
    const char* pszBanner;
    // Kept for the renderers and the upload.
    ULONG ulCullMode;
    ULONG bDupTexCoord;
    ULONG bPointMode;
    ULONG ulPointModeWord;
    ULONG bFogTableStale;
    ULONG ulHw2AndMask, ulHw2OrMask;
    ULONG ulSetupValue;
    // The TEXTURESTAGESTATE command that emulates TEXTUREMAPBLEND.
    struct {
        D3DHAL_DP2COMMAND cmd;
        D3DHAL_DP2TEXTURESTAGESTATE aEntry[8];
    } BlendEmu;
} D3DDEVICEDATA;
static_assert(sizeof(D3DDEVICEDATA) <= D3D_DEVICE_BYTES);

// The batch limits, indexed.
#define BL_SOLID 0
#define BL_LINELIST_HEAD 1
#define BL_LINELIST_EVEN 2
#define BL_WIRE 3
#define BL_POINTS 4
#define BL_LINES 5
#define BL_STRIP 6

typedef struct _D3DSTAGE {
    ULONG hTexture;
    ULONG aulTss[D3D_TSS_COUNT - 1];  // by stage-state number 1..28
    ULONG flCombine;
} D3DSTAGE;
static_assert(sizeof(D3DSTAGE) == 120);

#define TSS(ctx, s, n) ((ctx)->aStage[s].aulTss[(n) - 1])

// Stage combine-mode flags.
#define SC_COLOR_DIFFUSE 0x1
#define SC_MODULATE_ADD 0x2
#define SC_COLOR_TFACTOR 0x4
#define SC_FORCED_ON 0x8

typedef struct _D3DCONTEXTDATA {
    ULONG dwSize;
    ULONG ulPid;
    D3DSTAGE aStage[3];
    ULONG aulWrap[8];
    ULONG aulRenderState[D3D_TRACKED_STATES];
    ULONG aulHwState[9];
    ULONG ulWrapUMask, ulWrapVMask;
    ULONG bTex0On, bTex1On;
    ULONG bAlphaSelDiffuse, bAlphaForcedDiffuse, ulBlendEmuCount;
    ULONG bStage0Projected, bStage1Projected;
    ULONG aulOverride[8];
    ULONG bOffscreenTarget;
    ULONG ulHwMisc;
    ULONG ulHwMisc2;
    ULONG bTexturesChanged;
    ULONG ulRtCntl;
    ULONG ulDstPitchOffset;
    ULONG ulDpCntl;
    ULONG ulScissorBR;
    ULONG ulZOffset, ulZPitch;
    ULONG hRenderTarget, hZBuffer;
    D3DPM4CURSOR* pPm4Cursor;
    DD_DIRECTDRAW_GLOBAL* pDdGbl;
    ULONG rtWidth, rtHeight;
    RECTL rcClip;
    DD_DIRECTDRAW_LOCAL* pDdLcl;
    D3DHANDLEPAIR* pHandlePair;
    ULONG bValid;
    ULONG ulHandleSlot;
    D3DDEVICEDATA* pDevice;
    ULONG ulRecording;
    PVOID pRecordBlock;
    PVOID apStateBlock[D3D_STATE_BLOCKS];
    // The vertex format.
    ULONG ulFvf;
    ULONG ulInVtxSize;
    ULONG ulInColorEnd;
    ULONG ulInPsizeOffset;
    ULONG ulInTexBase;
    ULONG ulHwVtxFmt;
    ULONG ulHwVtxBytes, ulHwVtxDwords;
    ULONG bTexSet0Wide, bTexSet1Wide;
    ULONG ulCreateArg;
    ULONG ulLastDp2Op;
    ULONG ulLastPrimType;
    ULONG ulRtAddress, ulZAddress;
    // Stream 0 and the index buffer the stream draws read.
    ULONG ulStreamStride;
    ULONG hVertexBuffer, hIndexBuffer;
    ULONG ulIndexStride;
    const BYTE* pIndexData;
    const BYTE* pStreamData;
    // Kept so that each call reads its buffers afresh: the bound handle (0 with the call's user
    // memory), whether stream 0 is the call's user memory, and the bytes each buffer holds.
    ULONG hStreamBuffer;
    ULONG bStreamUserMemory;
    ULONG cjStreamData, cjIndexData;
} D3DCONTEXTDATA;
static_assert(sizeof(D3DCONTEXTDATA) <= D3D_CONTEXT_BYTES);

// The hardware vertex-format bits.
#define HV_W 0x1
#define HV_DIFFUSE 0x8
#define HV_SPECULAR 0x40
#define HV_TEX0 0x80
#define HV_TEX1 0x100
#define HV_EXTRA 0x200

// A recorded state block.
#define D3D_STATE_TSS_SLOTS (3 * D3D_TSS_COUNT)
typedef struct _STATEBLOCK {
    ULONG ulHandle;
    ULONG ulType;
    D3DHAL_DP2RENDERSTATE aRs[D3D_TRACKED_STATES];
    D3DHAL_DP2COMMAND TssCmd;  // a ready TEXTURESTAGESTATE command over aTss
    D3DHAL_DP2TEXTURESTAGESTATE aTss[D3D_STATE_TSS_SLOTS];
    ULONG abRsMark[D3D_TRACKED_STATES];
    ULONG abTssMark[D3D_STATE_TSS_SLOTS];
    ULONG hIndices, ulIndexStride, bIndicesMark;
    struct {
        ULONG ulStream, hBuffer, ulStride;
    } aStream[16];
    ULONG abStreamMark[16];
    ULONG hVertexShader, bVertexShaderMark;
    ULONG aulViewport[4], bViewportMark;
} STATEBLOCK;
static_assert(sizeof(STATEBLOCK) == 3416 && offsetof(STATEBLOCK, aTss) == offsetof(STATEBLOCK, TssCmd) + 4);

// Entry (entry.cpp, caps.cpp).
D3DDEVICEDATA* pD3DDevice(PVOID pv);
VOID vD3DInitDeviceData(D3DDEVICEDATA* pDev);
VOID vD3DReadRegistrySettings(D3DDEVICEDATA* pDev);
VOID vD3DFillGlobalDriverData(D3DDEVICEDATA* pDev);
VOID vD3DFillTextureFormats(BOOL bCompressedListed);
VOID vD3DFillExtendedCaps(D3DDEVICEDATA* pDev, D3DHAL_D3DEXTENDEDCAPS* pCaps);
ULONG ulD3DFillZPixelFormats(D3DDEVICEDATA* pDev, BYTE* pj);
VOID vD3DFillCaps8(D3DDEVICEDATA* pDev, D3DCAPS8* pCaps);
ULONG ulD3DFormatCount8(D3DDEVICEDATA* pDev);
BOOL bD3DFormat8(ULONG i, DDPIXELFORMAT* pf);
VOID vD3DDisableDirectDraw(PVOID pD3DDevice);
const DD_HALINFO* pD3DHalInfoCopy();
// The device records alive.
#define D3D_MAX_DEVICES 16
extern D3DDEVICEDATA* gapD3DDevice[D3D_MAX_DEVICES];
// The device whose table holds a context handle (and its slot), or null for a handle of none.
D3DDEVICEDATA* pD3DFindContextDevice(const D3DCONTEXTDATA* pCtx, ULONG* piSlot);
BOOL bD3DGetDriverInfo(PVOID pD3DDevice, DD_GETDRIVERINFODATA* lpData);

// Contexts (context.cpp).
DWORD APIENTRY ContextCreate(D3DHAL_CONTEXTCREATEDATA* pcd);
DWORD APIENTRY ContextDestroy(D3DHAL_CONTEXTDESTROYDATA* pdd);
HRESULT ulD3DBindTargets(D3DCONTEXTDATA* pCtx, DD_SURFACE_LOCAL* pRt, DD_SURFACE_LOCAL* pZ);
VOID vD3DBindHandleTable(DD_DIRECTDRAW_LOCAL* pDdLcl, D3DDEVICEDATA* pDev, D3DCONTEXTDATA* pCtx);
PVOID pD3DLookupHandle(ULONG h, D3DCONTEXTDATA* pCtx);
D3DSURFHANDLEDATA* pD3DRenderTargetObject(D3DCONTEXTDATA* pCtx);
D3DSURFHANDLEDATA* pD3DZBufferObject(D3DCONTEXTDATA* pCtx);
BOOL bD3DTwoStageTexCoordsStraight(D3DCONTEXTDATA* pCtx);
ULONG ulD3DColorFormatCode(const DDPIXELFORMAT* pf);
ULONG ulD3DDstPitchOffset(const D3DSURFDATA* pSd);

// Surfaces (surface.cpp) and handles (handles.cpp).
BOOL bD3DCreateSurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DDestroySurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DSetColorKey(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);
BOOL bD3DAttachSurfaceData(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl);
D3DSURFDATA* pD3DSurfData(DD_SURFACE_LOCAL* lcl);
ULONG ulD3DTexelFormat(const DDPIXELFORMAT* pf);
ULONG ulD3DPitchCode(D3DDEVICEDATA* pDev, ULONG cjPitch);
ULONG ulD3DLog2(ULONG ul);
VOID vD3DReleaseSurfaceHandle(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl);
DWORD APIENTRY CreateSurfaceEx(DD_CREATESURFACEEXDATA* lpcsxd);
DWORD APIENTRY DestroyDDLocal(DD_DESTROYDDLOCALDATA* lpdd);
DWORD APIENTRY GetDriverState(DD_GETDRIVERSTATEDATA* lpgdsd);
D3DHANDLEPAIR* pD3DFindPair(D3DHANDLETABLE* pTable, DD_DIRECTDRAW_LOCAL* pDdLcl, ULONG* piPair);
BOOL bD3DAddHandle(D3DHANDLETABLE* pTable, DD_DIRECTDRAW_LOCAL* pDdLcl, ULONG h, PVOID pObject);
BOOL bD3DIsVidTexture(PVOID pObject);
VOID vD3DMarkTextureChanged(D3DCONTEXTDATA* pCtx, ULONG h);

// Stage checks, vertex format, clip rectangle and the ring (fvf.cpp).
DWORD APIENTRY ValidateTextureStageState(D3DHAL_VALIDATETEXTURESTAGESTATEDATA* pvtssd);
HRESULT ulD3DSetFvf(D3DCONTEXTDATA* pCtx, DWORD dwFvf);
VOID vD3DUpdateTexCoordLayout(D3DCONTEXTDATA* pCtx);
BOOL bD3DUpdateClipRect(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2VIEWPORTINFO* pVp);
ULONG* pD3DPm4Reserve(ULONG cdw, D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev);
VOID vD3DPm4Submit(ULONG cdw, D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev);
VOID vD3DPm4Flush(D3DPM4CURSOR* pCursor, D3DDEVICEDATA* pDev);
VOID vD3DWriteRegister(D3DCONTEXTDATA* pCtx, ULONG ulRegister, ULONG ulValue);

// DrawPrimitives2 (dp2.cpp) and the renderers (prim.cpp).
DWORD APIENTRY DrawPrimitives2(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d);
VOID vD3DDp2ExecutePerspective(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d);
VOID vD3DDp2ExecuteAffine(D3DHAL_DRAWPRIMITIVES2DATA* pdp2d);

// What one drawing command hands the renderers: its vertices and how to emit them.
typedef struct _D3DPRIMSRC {
    D3DCONTEXTDATA* pCtx;
    const BYTE* pjVertices;  // vertex 0
    ULONG cjStride;
    ULONG ulPerspective;     // 1: emit reciprocal W as given
    ULONG bAffine;           // the affine walker's triangle emitter
    ULONG bImmediate;        // vertices from the command stream: lines draw even with projected stages
} D3DPRIMSRC;

VOID vD3DPoints(const D3DPRIMSRC* pSrc, ULONG iFirst, ULONG cPoints);
VOID vD3DLines(const D3DPRIMSRC* pSrc, const WORD* pwIndex, ULONG cLines, ULONG iBase);
VOID vD3DLineStrip(const D3DPRIMSRC* pSrc, const WORD* pwIndex, ULONG cLines, ULONG iBase);
// Triangles by index triples (a null list: consecutive triples); wFlags per triangle (null: all edges).
typedef ULONG (*PFN_TRIVERTEX)(PVOID pv, ULONG k, ULONG i);  // vertex i (0..2) of triangle k
VOID vD3DTriangles(const D3DPRIMSRC* pSrc, ULONG cTris, PFN_TRIVERTEX pfnVertex, PVOID pv, PFN_TRIVERTEX pfnEdges,
                   ULONG ulPrimCode, BOOL bStrip);
VOID vD3DTriangleFanImm(const D3DPRIMSRC* pSrc, ULONG cTris, ULONG flEdges);
// Triangle k of a list, strip or fan over consecutive vertices from `first`.
typedef struct _D3DSERIES {
    ULONG first;
    ULONG kind;  // 0 list, 1 strip, 2 fan
} D3DSERIES;
ULONG ulD3DSeriesVertex(PVOID pv, ULONG k, ULONG i);
// Triangle k of an indexed strip or fan: 16-bit indices at pj, added to iBase.
typedef struct _D3DINDEXLIST {
    const BYTE* pj;
    ULONG iBase;
    BOOL bFan;
} D3DINDEXLIST;
ULONG ulD3DIndexVertex(PVOID pv, ULONG k, ULONG i);
ULONG ulD3DAllEdges(PVOID pv, ULONG k, ULONG i);
// The primitive code some triangle operations take from the fill mode.
ULONG ulD3DFillCode(const D3DCONTEXTDATA* pCtx);
// Points drawn as squares (sizes, sprites) and triangles drawn as their corners' squares.
BOOL bD3DBigPoints(const D3DCONTEXTDATA* pCtx);
VOID vD3DBigPointList(const D3DPRIMSRC* pSrc, ULONG iFirst, ULONG cPoints);
VOID vD3DTrianglePoints(const D3DPRIMSRC* pSrc, ULONG cTris, PFN_TRIVERTEX pfnVertex, PVOID pv, BOOL bStrip);

// Vertex streams and the stream draws (stream.cpp). The draws answer DD_OK or, for a vertex or an
// index outside its buffer, D3DERR_COMMAND_UNPARSED.
VOID vD3DSetStreamSource(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG h, ULONG ulStride);
VOID vD3DSetStreamSourceUM(D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG ulStride, const BYTE* pjVertices, ULONG cjVertices);
VOID vD3DSetIndices(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* pCtx, ULONG h, ULONG ulStride);
VOID vD3DSetVertexShader(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* pCtx, ULONG h);
// The call's user memory for a stream bound to it (null: the call has none).
VOID vD3DRefreshStreams(D3DCONTEXTDATA* pCtx, const BYTE* pjUserVertices, ULONG cjUserVertices);
HRESULT ulD3DDrawPrimitive(D3DCONTEXTDATA* pCtx, ULONG ulType, ULONGLONG cjFirst, ULONG cPrims, const ULONG* pflEdges);
HRESULT ulD3DDrawIndexedPrimitive(D3DCONTEXTDATA* pCtx, ULONG ulType, LONGLONG cjBase, ULONGLONG cjFirstIndex, ULONG cPrims);

// Texture loads (texblt.cpp).
HRESULT ulD3DTexBlt(D3DCONTEXTDATA* pCtx, D3DHAL_DP2TEXBLT* pBlt);
BOOL bD3DSurfaceIdle(D3DDEVICEDATA* pDev, D3DSURFDATA* pSd);
ULONG* pD3DEmitLinePair(D3DDEVICEDATA* pDev, ULONG* pul, const BYTE* pjFlat, const BYTE* pjA, const BYTE* pjB, ULONG ulFmt,
                        ULONG cjCopy, ULONG ulPerspective, D3DCONTEXTDATA* pCtx);

// Render and texture-stage states (rstate.cpp, tss.cpp).
// Entries are read from the command stream as they lie: the stream keeps no alignment.
VOID vD3DSetRenderStates(D3DCONTEXTDATA* pCtx, const BYTE* pjEntries, ULONG cEntries);
const BYTE* ulD3DSetTextureStageStates(D3DCONTEXTDATA* pCtx, const BYTE* pjCmd);
VOID vD3DForceStageTexEnable(D3DCONTEXTDATA* pCtx, ULONG s);
VOID vD3DClearStageTexEnable(D3DCONTEXTDATA* pCtx, ULONG s);
VOID vD3DEnableUnit(D3DCONTEXTDATA* pCtx, ULONG s, BOOL bOn);
VOID vD3DUpdateWrapMasks(D3DCONTEXTDATA* pCtx);
ULONG ulD3DLodByte(float fBias);
VOID vD3DSetField(ULONG* pul, ULONG iLow, ULONG cBits, ULONG ulValue);

// State blocks (stateset.cpp). While recording the handlers store into the block; while executing
// they apply only its marked slots.
VOID vD3DDp2StateSet(D3DCONTEXTDATA* pCtx, const BYTE* pjEntries, ULONG cEntries, ULONG* pbFlag);
VOID vD3DStateSetFreeAll(D3DCONTEXTDATA* pCtx);
BOOL bD3DStateSetHasRenderState(ULONG type, ULONG n);
BOOL bD3DStateSetHasStageState(ULONG type, ULONG t);
BOOL bD3DStateSetHasViewport(ULONG type);
BOOL bD3DStateSetRecordRenderState(D3DCONTEXTDATA* pCtx, ULONG n, ULONG v);
BOOL bD3DStateSetMarkedRenderState(const D3DCONTEXTDATA* pCtx, ULONG n);
BOOL bD3DStateSetRecordStageState(D3DCONTEXTDATA* pCtx, ULONG s, ULONG t, ULONG v);
BOOL bD3DStateSetMarkedStageState(const D3DCONTEXTDATA* pCtx, ULONG s, ULONG t);
BOOL bD3DStateSetRecordViewport(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2VIEWPORTINFO* pVp);
BOOL bD3DStateSetHasStreams(ULONG type);
BOOL bD3DStateSetRecordStream(D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG h, ULONG ulStride);
BOOL bD3DStateSetRecordIndices(D3DCONTEXTDATA* pCtx, ULONG h, ULONG ulStride);
BOOL bD3DStateSetRecordVertexShader(D3DCONTEXTDATA* pCtx, ULONG h);
#define D3D_RECORDING 0
#define D3D_EXECUTING 3

// Register upload, render target and clear (upload.cpp).
VOID vD3DEmitState(D3DCONTEXTDATA* pCtx, ULONG* pbFull);
VOID vD3DUploadState(D3DCONTEXTDATA* pCtx);
VOID vD3DSetRenderTarget(D3DCONTEXTDATA* pCtx, const D3DHAL_DP2SETRENDERTARGET* pEntry);
VOID vD3DClear(D3DCONTEXTDATA* pCtx, const BYTE* pjClear, ULONG cRects);
VOID vD3DLoadFogTable(D3DCONTEXTDATA* pCtx);
