// The Direct3D library's records: the device record behind each PDEV, the surface records on
// DirectDraw surfaces, surface objects and their handle table, command buffers over the queue server
// and the context with its render states and register images.
#pragma once

#include "cordix/core/modules.h"
#include "cordix/ddraw/ddraw.h"
#include "cordix/ring/qs.h"
#include "cordix/d3d/tcl.h"
#include "cordix/d3d/vbuf.h"

#define D3D_CONTEXT_SLOTS 256
#define D3D_RECORD_BLOCKS 256
#define D3D_RECORDS_PER_BLOCK 1024
#define D3D_LIST_RING 100
#define D3D_LIST_DWORDS 0x4000
#define D3D_RENDER_STATE_COUNT 172
#define D3D_TRACKED_STATES 256  // the states below 257 that the override bits and the runtime's mirror hold
#define D3D_HANDLE_SLOTS 256
#define D3D_SURFREC_USED 12

struct D3DCONTEXTDATA;

typedef struct _D3DSURFREC {
    ULONG ulInUse;
    ULONG iBlock;
    DD_DIRECTDRAW_LOCAL* pLocal;
} D3DSURFREC;

// What drawing needs of a surface, cached under its handle.
typedef struct _D3DSURFOBJ {
    ULONG ulKind;  // 1
    ULONG flState;  // bit 0 the chip still uses it, bit 1 drawn as a target while also a texture
    ULONG iSlot;    // ring slot of the last list that used it
    ULONG iContext;
    ULONG cx, cy;
    DWORD dwFlags;
    LONG lPitch;
    ULONG cjSize;
    ULONG cMipLevels;
    DWORD dwCaps, dwCaps2, dwCaps3, dwCaps4;
    DDPIXELFORMAT ddpf;
    DWORD dwColorKeyLow, dwColorKeyHigh;
    FLATPTR fpVidMem;
    DWORD dwHandle;
    DWORD dwNextLevel;
    ULONG bTextureCapable;
    ULONG bColorKeyed;
    ULONG cjPixel;
    ULONG ulTextureFormat, ulBltFormat, ulTargetFormat;
    ULONG ulFormatFlags;  // bit 7 and bit 6 of the unit's format word
    FLATPTR afpFace[6];   // a cube map's faces (chip addresses when in video memory), the first its own
    CH* pch;
    DD_SURFACE_LOCAL* lcl;
    D3DVERTEXBUFFER* pvb;  // a buffer's memory, which follows the buffer's swaps
} D3DSURFOBJ;

typedef struct _D3DHANDLESLOT {
    ULONG cCapacity;
    PVOID* apEntries;
    DD_DIRECTDRAW_LOCAL* pOwner;
} D3DHANDLESLOT;

typedef struct _D3DHANDLETABLE {
    D3DHANDLESLOT aSlot[D3D_HANDLE_SLOTS];
} D3DHANDLETABLE;

typedef struct _D3DDEVICEDATA D3DDEVICEDATA;

typedef struct _D3DCMDBUF {
    ULONG ulError;
    QS_HLIST hList;
    ULONG* pulWrite;
    ULONG cdwFree;
    ULONG* pulList;
    D3DCONTEXTDATA* pContext;
    ULONG cdwBase;
    D3DDEVICEDATA* pDevice;
    ULONG iSlot;
} D3DCMDBUF;

// The settings, each one word, named by their registry values.
typedef struct _D3DSETTINGS {
    ULONG AntiAlias, AntiAliasRatio, T2T0HangWorkaround, DitherAlpha, BadTexCoordCullDisable, EnablePlaneMaskWorkaround,
        PixelCenter, HWSafetyLevel, TriListStall, TriListPacketMax, TableFogEnable, WFogEnable, ZFogEnable,
        RasterGuardbandEnable, MaxMatrixBlend, WaitExtraCacheFlush, ForceSystem, SubmitOnDraw, ChipId, Flags1,
        EnablePerformance, HwProfiling, IFH, Edit24ZPixelFormat, EnableUntransformedInLocalMem, DisableZCacheModeWC,
        PixelShaderVersion, MaxVertexStreams, PointSprites, PureDevice, QSWaitTimeStamp, TCL, TclGuardbandClipAcceptX,
        TclGuardbandClipAcceptY, TclGuardbandDiscardX, TclGuardbandDiscardY, TclEnableBackFaceCulling,
        TclEnableVertexBlendUseProjMat, TclEnableVertexBlend2Optimize, TclCullMethod, ExportCompressedTex,
        NumExportedTexStages, ExportBumpMappedTex, ExportYUVTex, VolTxEnable, AGPTexture, VertexShaderVersion,
        VbDdHeapEnabled, LVB, IntLVB, IntLvbLogFract, MaxAgpVb, MaxLocalVb, ZFormats, ExportWBuffer, FastZClearEnabled,
        DisableDeepZ, ZCompressionMode;
    ULONG ulHierarchicalZ, ulNonPow2Conditional, ulFlushInterval;
    float fAntiAliasScale;
} D3DSETTINGS;

#define D3DCHIP_TCL 0x1
#define D3DCHIP_ZCOMPRESSION 0x2
#define D3DCHIP_HIERZ 0x4

#define D3D_MAX_FORMATS 32

struct _D3DDEVICEDATA {
    D3DHAL_CALLBACKS callbacks;
    DD_D3DBUFCALLBACKS bufCallbacks;
    D3DHAL_GLOBALDRIVERDATA global;
    D3DCONTEXTDATA* apContext[D3D_CONTEXT_SLOTS];
    ULONG cContexts;
    struct {
        D3DSURFREC* pRecords;
        ULONG cInUse;
    } aBlock[D3D_RECORD_BLOCKS];
    QSINTERFACE* pqsi;
    QSCAPS* pqsCaps;
    QSALLOCLIST* pListTemplate;
    QS_HCLIENT hClient;
    BOOL bClientRegistered;
    QSINTERFACE qsi;
    QSCAPS qsCaps;
    QSALLOCLIST listTemplate;
    ULONG iListSlot;
    ULONGLONG aliStamp[D3D_LIST_RING];
    ULONG ulSubmitMode;
    ULONG aulScratch[D3D_LIST_DWORDS];
    PVOID pfnParseUnknown;
    ULONG aulAccessRange[2];
    ULONG ulChipFamily, ulChipVariant, cjVideoMemory;
    PDEV* ppdev;
    ULONG ulCaller;
    ULONG aulProcessor[3];
    D3DSETTINGS s;
    DD_HALINFO halInfo;
    const char* pszBanner;
    DDSURFACEDESC aTextureFormat[D3D_MAX_FORMATS];
    ULONG cTextureFormats;
    DDPIXELFORMAT aFormat8[D3D_MAX_FORMATS];
    ULONG cFormats8;
    ULONG flChip;
    ULONG ulGeneration;
    D3DHANDLETABLE* pHandles;
    ULONG ulSavedC94;
    // Vertex-buffer objects and the bytes of AGP and local memory they hold.
    D3DPOOL vbPool;
    ULONG cjAgpVb, cjLocalVb;
    LONG lLitSuccess;  // lit copies in a row, counted down
};

// Context.
#define D3DDIRTY_ALPHATEST 0x1
#define D3DDIRTY_BLEND 0x2
#define D3DDIRTY_ZSTENCIL 0x4
#define D3DDIRTY_PIPELINE 0x8
#define D3DDIRTY_CONTROL 0x10
#define D3DDIRTY_COLOR 0x20
#define D3DDIRTY_SETUP 0x40
#define D3DDIRTY_714 0x80
#define D3DDIRTY_FOGTABLE 0x40000
#define D3DDIRTY_STIPPLE 0x1000
#define D3DDIRTY_LINESTIPPLE 0x1000000
#define D3DDIRTY_STENCIL 0x100000
#define D3DDIRTY_FOG 0x800000
#define D3DDIRTY_PLANEMASK 0x200000
#define D3DDIRTY_TCLPATH 0x10000000
#define D3DDIRTY_VIEWPORT 0x400000  // 0x766..0x76F: the transform unit's viewport terms
#define D3DDIRTY_BUMP 0x2000000  // 0x756..0x757 the bump matrix, 0x740 its luminance scale and offset
#define D3DDIRTY_ALL 0xFFFFFFFF

// Register images 0x708 to 0x726.
#define D3DREG_FIRST 0x708
#define D3DREG_LAST 0x726
#define REG(ctx, r) ((ctx)->aulReg[(r) - D3DREG_FIRST])

#define D3DDIRTY_UNIT0 0x100  // << n for unit n
#define D3DDIRTY_ADDRESS 0x20000  // 0x750..0x752: the units' border colours
#define D3DDIRTY_COLORKEY 0x10000  // 0x74E..0x74F: the colour key of unit 0 and the bits it compares
#define D3DDIRTY_CUBE 0x4000  // 0x749..0x74B and the units' cube-face addresses
#define D3DDIRTY_ARRAYS 0x4000000  // the tween packet, then the vertex-array pointers
#define D3DDIRTY_DECLARRAYS 0x8000  // the vertex arrays of a declared shader bound again
// Per unit: filter, format, offset, colour blend, alpha blend, factor from 0x715 + 6n.
#define D3DREG_UNIT(n, i) (0x715 + 6 * (n) + (i))

// The private buffers of supersampling: drawn at the anti-alias scale, filtered down into the target.
#define D3DSS_DRAWING 0x1    // the context draws into them
#define D3DSS_ALLOCATED 0x2  // they exist
#define D3DSS_TARGET_NEWER 0x4  // the target was locked since the filter: copied up at the restart
typedef struct _D3DSSBUFFER {
    HSLVIDMEM mem;
    ULONG ulAddress;  // chip address, 16 KB aligned in the colour buffer's block
    ULONG ulPitch;    // in pixels: the widest target side it holds
    ULONG cyRoom;     // the tallest
    ULONG cjPixel;
    ULONG hZMask;     // the Z buffer's own mask entry (DZMEM_NO_HANDLE none)
} D3DSSBUFFER;
typedef struct _D3DSUPERSAMPLE {
    ULONG flState;
    ULONG cx, cy;  // the target's size times the scale
    D3DSSBUFFER color, z;
    float fLastDepth;      // the last clear's depth, stencil and colour, replayed into a fresh buffer
    DWORD dwLastStencil;
    DWORD dwLastColor;
    DWORD flLastClear;     // the buffers cleared so far (D3DCLEAR_TARGET, _ZBUFFER, _STENCIL)
} D3DSUPERSAMPLE;

typedef struct _D3DTEXUNIT {
    BOOL bEnabled;
    ULONG iStage;  // 0xFFFF none
    BOOL bRebind, bRefilter, bTempTaken;
} D3DTEXUNIT;

// The images of a unit that lie outside the register run.
typedef struct _D3DTEXUNITIMG {
    ULONG ulSize, ulPitch, ulCubeSize;
    ULONG aulFace[5];
    ULONG ulBorder;
} D3DTEXUNITIMG;

// A state block: the DrawPrimitives2 commands recorded or created under its number.
typedef struct _D3DSTATEBLOCK {
    BYTE* pjBuffer;
    ULONG cjCapacity;  // 0: no such block
    ULONG cjUsed;
    ULONG bRecording;
} D3DSTATEBLOCK;
// Block numbers at or above this are refused: the array stays within reach of a 32-bit size.
#define D3D_MAX_STATE_BLOCKS 0x10000

// A pixel shader translated into texture-stage settings. Per stage: colour op, colour args 0-2,
// multiply-add variant (1 bias, 2 negate), scale (1 x2, 2 x4), the same six for alpha, result, the
// constant register read (-1 none).
typedef struct _D3DPIXELSHADER {
    ULONG aulStage[8][14];
    ULONG aulConst[8];
    ULONG abDefined[8];
    ULONG ulSpecular;
    LONG lBumpSource;
    ULONG ulBumpDest;
    LONG lAfterBump;
    ULONG bCreated;
} D3DPIXELSHADER;
// Shader handles at or above this are refused: the table stays a few megabytes at most.
#define D3D_MAX_PIXEL_SHADERS 0x1000
#define D3DPS_TEXREG(n) (0x80000000u + (((n) + 1u) << 12))  // texture register n's result
#define D3DPS_TEXLOAD 0x80004000u   // result of a texture load: the sample stays in its register
#define D3DPS_HIGHCONST 0x80005000u  // a constant register the factor words cannot hold

// A declared vertex shader: tween flags (bit 0 second position, bit 2 second normal), the FVF code
// it equals, the constants its declaration loads (ranges of registers in a 96-register block), the
// streams it reads in declaration order and, per input register 0-16, the element (stream index -1
// absent, offset and size in dwords).
#define D3D_VS_REGISTERS 17  // input registers 0-16
typedef struct _D3DVSELEMENT {
    LONG iStream;
    ULONG ulOffset, ulSize, ulSize2;
} D3DVSELEMENT;
typedef struct _D3DVSRANGE {
    ULONG ulFirst, cCount;
} D3DVSRANGE;
typedef struct _D3DVERTEXSHADER {
    ULONG ulTween;
    DWORD dwFVF;
    D3DVSRANGE* pRanges;
    ULONG cRanges, cRangeRoom;
    float* pfConst;
    ULONG cStreams;
    ULONG aulStream[D3D_VS_REGISTERS];
    D3DVSELEMENT aElem[D3D_VS_REGISTERS];
    ULONG bCreated;
} D3DVERTEXSHADER;
#define D3D_VS_CONSTANTS 96
#define D3D_MAX_VERTEX_SHADERS 0x1000  // objects by handle / 2

// Entry i of a table grown in shared memory (doubled, zeroed); nullptr past cMax or without memory.
template <typename T>
T* pD3DTableEntry(T** pp, ULONG* pc, ULONG i, ULONG cMax) {
    if (i >= cMax) return nullptr;
    if (i >= *pc) {
        const ULONG c = i + 1 > 2 * *pc ? i + 1 : 2 * *pc;
        auto* p = static_cast<T*>(pDdHslSharedMemCalloc(c * sizeof(T)));
        if (!p) return nullptr;
        if (*pp) {
            std::memcpy(static_cast<void*>(p), *pp, *pc * sizeof(T));
            bDdHslSharedMemFree(*pp);
        }
        *pp = p, *pc = c;
    }
    return &(*pp)[i];
}

struct D3DCONTEXTDATA {
    ULONG cjSize;
    DWORD dwPID;
    ULONG ulInterface;
    ULONG aulOverride[D3D_TRACKED_STATES / 32];
    ULONG aaulStage[8][30];
    ULONG aulRS[D3D_RENDER_STATE_COUNT];
    ULONG flDirty;
    ULONG ulLost;
    ULONG ulAlphaTest;  // register 0x705
    ULONG ulFog;  // register 0x706: the fog colour in bits 23-0, bit 24 table fog
    ULONG ulLineStipple;  // register 0x734: the line pattern in bits 15-0, its repeat (256 as 0) in bits 23-16
    ULONG aulReg[D3DREG_LAST - D3DREG_FIRST + 1];
    ULONG ulPlaneMask;  // register 0x761
    ULONG ulColorMaskCtl;
    ULONG ulStencil;  // register 0x75F: reference, read mask (bits 23-16), write mask (bits 31-24)
    ULONG ulSetupCull;  // the low 5 bits of register 0x713 at the next send
    DWORD hTarget, hZ;
    ULONG bTargetFlag;
    D3DCMDBUF cb;
    D3DCMDBUF* pcb;
    ULONG iSlot;
    ULONG flContext;  // bits 4-3 the anti-alias mode (1 by render state, 2 full scene)
    float fAAScale;
    D3DSUPERSAMPLE ss;
    DD_DIRECTDRAW_GLOBAL* pGbl;
    DD_DIRECTDRAW_LOCAL* pLcl;
    D3DDEVICEDATA* pDevice;
    QSINTERFACE qsi;
    QSALLOCLIST request;
    ULONG ulZFlags;
    D3DHAL_DP2VIEWPORTINFO viewport;
    BOOL bViewportSet;
    float fWNear, fWFar;
    ULONG cSetRenderTargetRun;
    PVOID pvScratch;
    // Vertex state: the FVF code, its stride, the hardware vertex size and input format word (0: to be
    // derived again), the output format and routing words of the transform unit, the size the chip
    // emits, dword offsets of the point size and the diffuse colour (~0 none), the words before the
    // coordinate sets, the transform path (1 on) and the missing-colour flags (bit 3 diffuse, 6 specular).
    DWORD dwFVF;
    ULONG cjStride, cjHwVertex, ulHwFormat;
    ULONG ulOutFormat, ulRouting, cjEmitted, iPointSizeDw, iDiffuseDw, cBaseDw;
    ULONG ulTclMode, ulMissingColours;
    // The vertex streams (a stride in bytes and a vertex buffer's handle or the call's user memory),
    // the index buffer with its index size, and the vertex shader (an FVF code, 0 none).
    struct {
        ULONG cjStride;
        DWORD hBuffer;
        BOOL bUserMemory;
    } aStream[17];
    DWORD hIndices;
    ULONG cjIndex;
    DWORD dwVertexShader;
    // Point parameters: size, its minimum and maximum, the scale factors; sprites and scaling on.
    struct {
        float fSize, fMin, fMax, fA, fB, fC;
        BOOL bSprite, bScale;
    } point;
    ULONG ulOutMask;  // the transform unit's output mask
    ULONG ulPrimitive;
    // Surfaces the drawing packets reference: render target, Z buffer.
    D3DSURFOBJ* apRef[2];
    ULONG cRef;
    // Texture stages and the three units that serve them.
    D3DTEXUNIT aUnit[3];
    D3DTEXUNITIMG aUnitImg[3];
    ULONG aulProgram[8][14];  // the fixed-function program: colour op, args 0-2, ..., alpha op, args 0-2, result
    BYTE abStageChanged[8], abTextureChanged[8], abBorderChanged[8], abAnisotropic[8];
    LONG iBumpStage, iVolumeStage;
    ULONG cStages, cColorStages, cAlphaStages;
    ULONG cColorUnits, cAlphaUnits;  // combiners the compiled stages fill
    ULONG cTexGen;
    ULONG flTexDirty;  // per-unit format bits 1 << n, 0x40 cube sizes
    ULONG aulRoute[2];  // the vertex-routing words of the transform unit
    BOOL bTclDirty, bTexTransformDirty;
    ULONG aulBumpMatrix[2], ulBumpLuminance;  // registers 0x756, 0x757 and 0x740
    ULONG aulColorKey[2];  // registers 0x74E and 0x74F
    // The z range, the last stream-source entry (for capture) and the state blocks: their array, the
    // block being recorded and whether state commands are recorded instead of carried out.
    float fZMin, fZMax;
    D3DHAL_DP2SETSTREAMSOURCE lastStreamSource;
    D3DSTATEBLOCK* pStateBlocks;
    ULONG cStateBlocks;
    ULONG iRecordBlock;
    BOOL bRecordStates;
    D3DTCLSTATE tcl;
    D3DARRAYS arrays;
    D3DVERTEXBUFFER* pvbRef;  // the buffer the packets being written read in place
    D3DVERTEXBUFFER* pvbInline;  // the internal buffer that takes copies of the application's vertices
    BOOL bWaitNextCall;  // the vertex buffer of the next call waits for the chip
    // Pixel shaders: the table by handle, the current handle (0 fixed function) and a copy of its
    // object, the packed constants and the bump registers the shader names.
    // Declared vertex shaders by handle / 2, the constant store (interface 8 and later), the tween
    // mode (bit 0 on, 1 second position, 2 second normal) and the vertices gathered for a draw.
    D3DVERTEXSHADER* pVertexShaders;
    ULONG cVertexShaders;
    float* pfVsConst;
    ULONG ulTween;
    BYTE* pjGathered;
    ULONG cjGathered;
    D3DPIXELSHADER* pPixelShaders;
    ULONG cPixelShaders;
    DWORD dwPixelShader;
    D3DPIXELSHADER psCurrent;
    ULONG aulPsConst[8];
    LONG lBumpSource;
    ULONG ulBumpDest;
};

// Entry and settings.
VOID vD3DLoadSettings(D3DDEVICEDATA* pDev);
VOID vD3DAdjustAntiAlias(D3DDEVICEDATA* pDev);
BOOL bD3DGetDriverInfo(PVOID pDevice, DD_GETDRIVERINFODATA* lpData);
VOID vD3DBuildFormatList(D3DDEVICEDATA* pDev);
// The processor's vector level and the two streaming sets' usability into pulOut (at most cjOut
// bytes); "ForceSystem" replaces the detection when non-zero. Returns the bytes written.
ULONG ulD3DDetectProcessor(ULONG* pulOut, ULONG cjOut, ULONG ulForce);
BOOL bWqsUsable(ULONG ulFeature);
BOOL bWqs2Usable(ULONG ulFeature);
BOOL bD3DCreateSurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DDestroySurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl);
BOOL bD3DPrepareSurfaceLock(PVOID pDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DFlushSurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl);
// The same without the filter into a target drawn at the larger size.
VOID vD3DFlushSurfaceCommands(PVOID pDevice, DD_SURFACE_LOCAL* lcl);
// A render target or Z buffer a context draws at the anti-alias scale: its private buffer, for a blit
// into it. The CH is the buffer's block; the address inside it is the buffer's own.
typedef struct _D3DAATARGET {
    float fScale;
    CH* pch;
    ULONG ulAddress, ulPitch;  // pitch in pixels
    ULONG cx, cy;
} D3DAATARGET;
BOOL bD3DQueryAntiAliasTarget(PVOID pDevice, DD_SURFACE_LOCAL* lcl, D3DAATARGET* pAnswer);
BOOL bD3DBltToAntiAliasTarget(PVOID pDevice, DD_SURFACE_LOCAL* lcl, const RECTL* prcl);
// The source colour key of a texture, kept for its object; always FALSE.
BOOL bD3DSetColorKey(DD_SETCOLORKEYDATA* p);
// Event 6: a fill or blit wrote the surface (the context that has it as its Z buffer resends Z).
VOID vD3DNotify(PVOID pDevice, DD_SURFACE_LOCAL* lcl, ULONG ulEvent, ULONG ulReserved);
// The context drawing into the surface, as its render target (bTarget) or as its Z buffer.
D3DCONTEXTDATA* pD3DFindContextForSurface(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl, BOOL bTarget);
// The context drawing the surface at the larger size filters its picture into it.
VOID vResolveTargetOf(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl);

// Surface objects and handles.
DWORD APIENTRY DdCreateSurfaceEx(PDD_CREATESURFACEEXDATA lpData);
DWORD APIENTRY DdGetDriverState(PDD_GETDRIVERSTATEDATA lpData);
DWORD APIENTRY DdDestroyDDLocal(PDD_DESTROYDDLOCALDATA lpData);
PVOID pD3DLookupHandle(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLcl, DWORD dwHandle, ULONG ulKind);
// The object made to follow its surface's memory (which a flip changes); TRUE when it moved.
BOOL bD3DFollowSurface(D3DDEVICEDATA* pDev, D3DSURFOBJ* pObj);
VOID vD3DFreeHandleTable(D3DDEVICEDATA* pDev);
VOID vD3DClearContextMarks(D3DDEVICEDATA* pDev, ULONG iContext);

// Command buffers.
ULONG bGetCommandList(D3DCMDBUF* pcb, BOOL bReemit);
VOID vSubmitCommandList(D3DCMDBUF* pcb, ULONG fl);
VOID vFreeCommandList(D3DCMDBUF* pcb);
ULONG* pReserveWords(ULONG n, D3DCMDBUF* pcb);
ULONG* pReserveWordsRaw(ULONG n, D3DCMDBUF* pcb);
ULONG uCommitWords(ULONG* pulEnd, ULONG cRef, D3DCMDBUF* pcb);
// After an indexed packet: a list left with fewer free words is submitted before the next one.
#define D3D_LOW_WORDS 0x2000
VOID vD3DSubmitWhenLow(D3DCMDBUF* pcb);
ULONG uFlushCommandBuffer(D3DCMDBUF* pcb);
BOOL bSurfaceIdle(D3DDEVICEDATA* pDev, D3DSURFOBJ* pObj, ULONG fl);
// The use marks of an object a list reads (bit 0 of the state, the ring slot, the context): set by
// the commit of a packet that reads it; idle once that list has retired.
VOID vD3DMarkUse(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* ctx, ULONG* pflState, ULONG* piSlot, ULONG* piContext);
BOOL bD3DUseIdle(D3DDEVICEDATA* pDev, ULONG* pflState, ULONG* piSlot, ULONG iContext, ULONG fl);
// Whether the list cBehind lists before the one being written has still not retired.
BOOL bD3DGpuBehind(D3DDEVICEDATA* pDev, const D3DCMDBUF* pcb, ULONG cBehind);
VOID vFlushEngineCache(D3DCONTEXTDATA* ctx, ULONG ulKind);
VOID vReleaseContextHardware(D3DDEVICEDATA* pDev, ULONG iSlot);

// Context, state and drawing.
DWORD APIENTRY D3DContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pcd);
DWORD APIENTRY D3DContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pdd);
DWORD APIENTRY D3DDrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp);
VOID vInitContextState(D3DCONTEXTDATA* ctx);
VOID vApplyRenderState(D3DCONTEXTDATA* ctx, ULONG ulState);
HRESULT hrRenderStates(D3DCONTEXTDATA* ctx, const D3DHAL_DP2RENDERSTATE* pStates, ULONG cStates, LPDWORD lpdwRStates);
ULONG uStateWords(D3DCONTEXTDATA* ctx);
VOID vEmitDirtyState(D3DCONTEXTDATA* ctx);
// Two matrix values as the chip takes them: a shared exponent and two signed 10-bit mantissas.
ULONG uPackBumpPair(float a, float b);
// Whether fog comes from the table: a table mode on a device that offers table fog.
BOOL bD3DTableFog(const D3DCONTEXTDATA* ctx);
// The 256 fog factors (0 full fog, 255 none) for depths i / 255 in the low bytes of pul.
VOID vBuildFogTable(const D3DCONTEXTDATA* ctx, ULONG* pul);
// The 3D engine's registers back to their defaults, in the context's held list.
VOID vD3DResetEngineRegisters(D3DCONTEXTDATA* ctx);
// Copies of textures (a level on, by level), volumes (by slice) and buffers (by the processor).
HRESULT hrTexBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2TEXBLT& b, ULONG iSrcSlice, ULONG iDstSlice);
HRESULT hrVolumeBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2VOLUMEBLT& b);
HRESULT hrBufferBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2BUFFERBLT& b);
// Families whose Z unit takes its fast-clear value and Z-mask base at 0xC8C-0xC8D.
BOOL bD3DSecondZRegisters(const D3DDEVICEDATA* pDev);
// The chip's code of a Z buffer's format (0 16 bits, 2 24 bits in 32, 4 32 bits).
ULONG ulZFormatCode(const D3DSURFOBJ* z);
HRESULT hrSetRenderTarget(D3DCONTEXTDATA* ctx, DWORD hTarget, DWORD hZ);
// The colour and Z registers of the bound pair, or of the private buffers while drawing into them.
VOID vBindRenderTargets(D3DCONTEXTDATA* ctx);
// The window and the viewport terms of the viewport, in the pixels of the buffer drawn into.
VOID vD3DViewportState(D3DCONTEXTDATA* ctx);
// Supersampling: the private buffers made for the bound pair (FALSE when they cannot be had), freed,
// whether the ones made hold a new pair; drawing entered (fl 2: the target copied up first) and left
// (fl 2: filtered into pTarget, the bound target when null; 1: the buffers freed; 8 alone only stops);
// the anti-alias render states.
#define D3DAA_MODE(ctx) (((ctx)->flContext >> 3) & 3)
BOOL bAllocSupersampleBuffers(D3DCONTEXTDATA* ctx);
VOID vFreeSupersampleBuffers(D3DCONTEXTDATA* ctx);
BOOL bSupersampleBuffersFit(const D3DCONTEXTDATA* ctx, const D3DSURFOBJ* t, const D3DSURFOBJ* z);
VOID vBeginSupersample(D3DCONTEXTDATA* ctx, ULONG fl);
VOID vResolveSupersample(D3DCONTEXTDATA* ctx, D3DSURFOBJ* pTarget, ULONG fl);
VOID vD3DAntiAliasState(D3DCONTEXTDATA* ctx, ULONG ulState);
// Before a draw or clear: the context draws into the private buffers while anti-aliasing is wanted
// (the whole scene, or the render state on).
VOID vD3DSupersampleDraw(D3DCONTEXTDATA* ctx);
// Whether the context's anti-alias mode and render state draw at the larger size now.
BOOL bSupersampleWanted(D3DCONTEXTDATA* ctx);
// After a present drawing goes on in the private buffers, which start as last cleared.
VOID vSupersampleAtPresent(D3DCONTEXTDATA* ctx);
// A coordinate of the target in the private buffers (at most 2047).
float fSupersampled(const D3DCONTEXTDATA* ctx, float f);
HRESULT hrClear(D3DCONTEXTDATA* ctx, DWORD dwFlags, DWORD dwColor, float fDepth, DWORD dwStencil, const D3DRECT* pRects,
                ULONG cRects);
D3DSURFOBJ* pD3DSurface(D3DCONTEXTDATA* ctx, DWORD dwHandle);
// A vertex or index buffer by handle: null unless the handle names a buffer, whose memory the
// processor reads (a texture's or target's address is the chip's).
D3DSURFOBJ* pD3DBuffer(D3DCONTEXTDATA* ctx, DWORD dwHandle);
// The hardware vertex of an FVF code: its size, the size the chip emits and the input format word;
// E_INVALIDARG for a code the chip cannot take.
HRESULT hrD3DSetupVertexFormat(D3DCONTEXTDATA* ctx, DWORD dwFVF, ULONG* pcjVertex, ULONG* pcjEmitted, ULONG* pulFormat);
// The runtime's vertex size of an FVF code (0 for more than eight coordinate sets).
ULONG ulD3DFvfStride(DWORD dwFVF);
// The context's vertex format made that of dwFVF (kept while it stays the same); FALSE when the chip
// cannot take it.
BOOL bD3DVertexFormat(D3DCONTEXTDATA* ctx, DWORD dwFVF);
// What every draw does first: the flat-shading vertex of a fan or not, then the dirty state.
VOID vD3DBeginDraw(D3DCONTEXTDATA* ctx, BOOL bFan);
// The vertices the call hands over in user memory, for the stream that takes them.
struct D3DUSERVERTICES {
    const BYTE* pj;
    ULONG cj;
    DWORD dwFVF;
};
// A record of the runtime's, read from where it lies (commands pack records at any alignment).
template <typename T>
T tD3DRead(const BYTE* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
// The records of a command of cj bytes, or null when they run past pEnd.
const BYTE* pD3DCommandRecords(const BYTE* p, const BYTE* pEnd, size_t cj);
// The render-state, texture-stage-state, viewport, w-range, z-range and pixel-shader commands carried
// out; FALSE for any other command. *phr gets the result and, when it is D3D_OK, *ppNext the next one.
BOOL bD3DStateCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, LPDWORD lpdwRStates, const BYTE** ppNext, HRESULT* phr);
// The transform, material and light commands of a device with the transform path; FALSE for others.
BOOL bD3DTclCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const BYTE** ppNext, HRESULT* phr);
// State blocks: the first entry of a STATESET command; a state command appended to the block being
// recorded (FALSE when no block records or the command is not one a block keeps); all blocks freed.
HRESULT hrD3DStateSet(D3DCONTEXTDATA* ctx, const D3DHAL_DP2STATESET& e, LPDWORD lpdwRStates);
BOOL bD3DRecordCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const BYTE** ppNext, HRESULT* phr);
VOID vD3DFreeStateBlocks(D3DCONTEXTDATA* ctx);
// The stream state and stream draw commands; FALSE for any other command. *phr gets the result and,
// when it is D3D_OK, *ppNext the next command.
BOOL bD3DStreamCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const D3DUSERVERTICES& user, const BYTE** ppNext,
                       HRESULT* phr);
VOID vD3DTclOff(D3DCONTEXTDATA* ctx);
VOID vD3DTclOn(D3DCONTEXTDATA* ctx);
// The "HwProfiling" register overrides after a state send; the words written.
ULONG ulD3DWriteRegisterList(D3DCONTEXTDATA* ctx, ULONG flList);
// One run of vertices in drawing order: numbered from `start`, or by indices of cjIndex bytes (plus
// `start`, modulo 2^32) of which `cjEntry` bytes hold `cPerEntry`.
struct D3DVERTEXRUN {
    ULONG type;  // the chip's primitive type
    ULONG count;
    ULONG start;
    const BYTE* pIndices;
    ULONG cjEntry, cPerEntry, cjIndex;
    ULONG vertex(ULONG k) const {
        if (!pIndices) return start + k;
        const BYTE* p = pIndices + cjEntry * (k / cPerEntry) + cjIndex * (k % cPerEntry);
        ULONG i = 0;
        __builtin_memcpy(&i, p, cjIndex);
        return start + i;
    }
};
BOOL bD3DRunInRange(const D3DVERTEXRUN& r, ULONG cVertices);
// The command after a primitive command, stepped over (null when its records run past pEnd).
const BYTE* pD3DSkipPrimitive(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride);
// Points as quads: the point render states into the point parameters; whether points take the
// quads (sprites, a size other than 1 or scaling); and the quads of a run's points, or of the corners
// of its triangles (bTriangles) that the cull mode keeps, from pre-transformed vertices at pj.
VOID vD3DPointState(D3DCONTEXTDATA* ctx);
BOOL bD3DSpriteState(const D3DCONTEXTDATA* ctx);
VOID vD3DDrawSprites(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* pj, ULONG cjStride, BOOL bTriangles);
// Culling on the processor: the cull mode's facing (1 for D3DCULL_CW, culling on for CW and CCW); the
// set-up after a change of matrix 0 or of the cull mode; the eye in object space and the kept facing
// (FALSE and culling off for a singular model-view); and the indices of the cTriangles triangles of a
// list run from its iFirst-th index that face as kept, written to pulOut as read (their count).
ULONG bD3DCullMode(D3DCONTEXTDATA* ctx);
VOID vD3DSetupSoftwareCull(D3DCONTEXTDATA* ctx);
BOOL bD3DPrepareCull(D3DCONTEXTDATA* ctx);
ULONG ulD3DCullTriangles(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG iFirst, ULONG cTriangles, const BYTE* pjVertices,
                         ULONG cjStride, ULONG* pulOut);
// A vertex buffer the chip reads: its object, where the vertices start in it, how many there are.
struct D3DRESIDENT {
    D3DVERTEXBUFFER* pvb;
    ULONG cjBase, cVertices;
    BOOL bStream = FALSE;  // a stream draw's (its fill modes read in place too)
};
// The three-vertex primitives of a run's triangles in wireframe (edges: type 10) or point fill
// (corners: type 9), put(a, b, c) with vertex numbers in drawing order: each triangle (A, B, C) as
// (A, B, C), (B, C, A), (C, A, B); lists (3k, 3k + 1, 3k + 2), fans (0, i + 1, i + 2), strips
// (i, i + 1, i + 2) for even i and, for odd i, (i, i + 2, i + 1) in wireframe or (i + 1, i, i + 2) in
// point fill. Wireframe draws only the flagged edges of an indexed list's entries (bEntryFlags) and of
// a fan whose edge flags are given.
template <typename F>
VOID vD3DFilledPrimitives(const D3DVERTEXRUN& r, BOOL bWire, BOOL bEntryFlags, const ULONG* pulFanEdges, F put) {
    if (bWire && bEntryFlags) {
        for (ULONG t = 0; 3 * t + 2 < r.count; ++t) {
            const ULONG a = r.vertex(3 * t), b = r.vertex(3 * t + 1), c = r.vertex(3 * t + 2);
            WORD fl;
            __builtin_memcpy(&fl, r.pIndices + r.cjEntry * t + 6, sizeof fl);
            if (fl & 0x100) put(a, b, c);
            if (fl & 0x200) put(b, c, a);
            if (fl & 0x400) put(c, a, b);
        }
        return;
    }
    if (bWire && pulFanEdges) {
        if (r.count < 3) return;
        const ULONG n = r.count - 2, fl = *pulFanEdges;
        auto bit = [fl](ULONG k) { return k < 32 && (fl >> k & 1); };
        if (bit(0)) put(r.vertex(0), r.vertex(1), r.vertex(2));
        for (ULONG i = 0; i < n; ++i)
            if (bit(i + 1)) put(r.vertex(i + 1), r.vertex(i + 2), r.vertex(0));
        if (bit(n + 1)) put(r.vertex(n + 1), r.vertex(0), r.vertex(n));
        return;
    }
    auto triangle = [&put](ULONG a, ULONG b, ULONG c) { put(a, b, c), put(b, c, a), put(c, a, b); };
    if (r.type == 4)
        for (ULONG k = 0; k + 2 < r.count; k += 3) triangle(r.vertex(k), r.vertex(k + 1), r.vertex(k + 2));
    else if (r.type == 5)
        for (ULONG i = 0; i + 2 < r.count; ++i) triangle(r.vertex(0), r.vertex(i + 1), r.vertex(i + 2));
    else
        for (ULONG i = 0; i + 2 < r.count; ++i) {
            if (!(i & 1)) triangle(r.vertex(i), r.vertex(i + 1), r.vertex(i + 2));
            else if (bWire) triangle(r.vertex(i), r.vertex(i + 2), r.vertex(i + 1));
            else triangle(r.vertex(i + 1), r.vertex(i), r.vertex(i + 2));
        }
}
// Draws a run from the vertices at src, cjStride apart: solid, or its triangles by the fill mode, with
// the edge flags of indexed-list entries (bEntryFlags) or of a fan (pulFanEdges) in wireframe. Runs
// the chip can fetch from a resident buffer (pRes) are read in place.
VOID vD3DEmitVertexRun(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* src, ULONG cjStride, BOOL bEntryFlags,
                       const ULONG* pulFanEdges, const D3DRESIDENT* pRes);
// The triangles of a run of transformed, flat-shaded vertices in wireframe or point fill, one
// three-vertex primitive a packet, each with the provoking vertex that gives it its triangle's flat
// colours, copied from the vertices at src.
VOID vD3DFlatFilledTriangles(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* src, ULONG cjStride);
// The in-place draw of a run, when the chip can read it (FALSE: it must be copied); the edge flags
// as vD3DEmitVertexRun takes them.
BOOL bD3DDrawInPlace(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const D3DRESIDENT& res, const BYTE* pjVertices, ULONG cjStride,
                     BOOL bEntryFlags, const ULONG* pulFanEdges);
// Vertex buffers: the execute-buffer callbacks, the objects behind them (null: the handle names none,
// or a buffer in the runtime's memory), their memory, and the end of a DrawPrimitives2 call.
DWORD APIENTRY CanCreateExecuteBuffer32(PDD_CANCREATESURFACEDATA p);
DWORD APIENTRY CreateExecuteBuffer32(PDD_CREATESURFACEDATA p);
DWORD APIENTRY DestroyExecuteBuffer32(PDD_DESTROYSURFACEDATA p);
DWORD APIENTRY LockExecuteBuffer32(PDD_LOCKDATA p);
DWORD APIENTRY UnlockExecuteBuffer32(PDD_UNLOCKDATA p);
D3DVERTEXBUFFER* pD3DBoundBuffer(const DD_SURFACE_LOCAL* lcl);
// The vertex size of an FVF code (0 for a code no buffer can hold).
ULONG uFvfVertexSize(DWORD dwFVF);
D3DVERTEXBUFFER* pCreateVertexBuffer(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl, const DDSURFACEDESC2* pDesc,
                                     DD_DIRECTDRAW_LOCAL* pLocal, ULONG cj);
D3DVERTEXBUFFER* pAllocVertexBuffer(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLocal, ULONG cj, D3DCONTEXTDATA* ctx, ULONG flKinds);
VOID vReleaseVertexBuffer(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb);
// Gives the buffer fresh memory (its old memory released once the chip is done); when none can be
// had, waits until the chip is done with the old.
VOID vSwapVertexMemory(D3DVERTEXBUFFER* pvb, D3DDEVICEDATA* pDev);
VOID vComputeBox(D3DVERTEXBUFFER* pvb);
// The box of count positions (x, y, z first in each vertex), valid from now on.
VOID vBoxOfVertices(D3DVERTEXBUFFER* pvb, const BYTE* pj, ULONG cjStride, ULONG count);
// Every released buffer of a local (of any, for null) freed once the chip is done with it.
VOID vFreeReleasedBuffers(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLocal);
VOID vD3DDestroyVertexBuffers(D3DDEVICEDATA* pDev);
BOOL bVertexBufferIdle(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb);
// The same, waiting a bounded time for the chip.
BOOL bD3DWaitBufferIdle(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb);
// The buffer a handle names in the local of the device's only context (null with none or several).
D3DVERTEXBUFFER* pD3DSourceBuffer(D3DDEVICEDATA* pDev, DWORD dwHandle);
VOID vD3DFinishVertexBuffer(LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp, D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb);
// The context's internal buffer: room for cj bytes (fresh memory when it is full; null when it can
// never hold them), and count vertices copied into it, with their box when the device keeps boxes
// (the offset of the copy in *pcjAt).
BYTE* pReserveInline(D3DCONTEXTDATA* ctx, ULONG cj);
BYTE* pCopyInlineVertices(D3DCONTEXTDATA* ctx, const BYTE* pj, ULONG cjStride, ULONG count, DWORD dwFVF, ULONG* pcjAt);
// Whether the whole box of a buffer's positions lies outside one plane of the view volume (only with
// the device's box culling, for a box that is valid).
BOOL bBoxOutsideView(D3DCONTEXTDATA* ctx, const D3DVERTEXBUFFER* pvb);
// Vertex arrays: the records, their packet, and whether a draw must copy its vertices.
VOID vD3DInitVertexArrays(D3DCONTEXTDATA* ctx);
VOID vD3DBindArray(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, ULONG i, ULONG ulOffset, ULONG ulStride, ULONG ulSize, ULONG cjBase);
VOID vD3DClearArrays(D3DCONTEXTDATA* ctx);
VOID vD3DArraysAtVertex(D3DCONTEXTDATA* ctx, ULONG iStart);
ULONG* pD3DEmitArrays(D3DCONTEXTDATA* ctx, ULONG* p);
// The arrays of a declared vertex shader from its elements (variant 4 when every array lies in a
// buffer the chip reads); with an FVF shader, a declared shader's arrays are dropped.
VOID vD3DBindDeclArrays(D3DCONTEXTDATA* ctx);
BOOL bD3DArraysNeedCopy(D3DCONTEXTDATA* ctx);
// One indexed triangle-list packet (or none, when every triangle is culled) of cIndices 16-bit
// indices of a run read in place from the arrays, vertices numbered from iBase; cVertices the
// buffer's. Returns past the indices consumed.
const WORD* pD3DEmitIndexedTriangles(D3DCONTEXTDATA* ctx, const WORD* pIndices, ULONG cIndices, ULONG cVertices, ULONG iBase,
                                     const BYTE* pjVertices, ULONG cjStride);
// The room of one packet in dwords.
ULONG ulD3DPacketRoom(D3DCONTEXTDATA* ctx);
// Checks that every vertex a primitive command names lies below cVertices.
BOOL bCheckPrimitive(const BYTE* pCmd, const BYTE* pEnd, ULONG cVertices, ULONG cjStride);
// Draws one primitive command from the vertices at pjBase (in the resident buffer pRes, or null); the
// next command, or null when the command's records run past pEnd.
const BYTE* pEmitPrimitive(D3DCONTEXTDATA* ctx, const BYTE* pCmd, const BYTE* pEnd, const BYTE* pjBase, const D3DRESIDENT* pRes);
// The device whose slot holds the context a handle names, or null for a handle that names none (the
// handle is not followed before it is found).
D3DDEVICEDATA* pD3DDeviceOfContext(D3DCONTEXTDATA* ctx, ULONG* piSlot);
// Texture stages and units.
typedef VOID (*PFN_TEXUNITOP)(D3DCONTEXTDATA* ctx, ULONG a, ULONG b);
extern const PFN_TEXUNITOP TEXUNITOPS[33];
enum { TU_SAMPLER, TU_WRAP, TU_CUBEENABLE, TU_CUBEFACESIZE, TU_CUBEFACES, TU_FORMAT, TU_OFFSET, TU_COLORBLEND, TU_ALPHABLEND,
       TU_ENABLEBLEND, TU_BORDERCOLOR };
inline VOID vTexUnit(D3DCONTEXTDATA* ctx, ULONG row, ULONG unit, ULONG a, ULONG b = 0) { TEXUNITOPS[row * 3 + unit](ctx, a, b); }
D3DSURFOBJ* pStageTexture(D3DCONTEXTDATA* ctx, ULONG iStage);
VOID vD3DProgramUnitSampler(D3DCONTEXTDATA* ctx, ULONG unit);
VOID vD3DProgramUnitCube(D3DCONTEXTDATA* ctx, ULONG unit);
VOID vD3DUpdateStageUnit(D3DCONTEXTDATA* ctx, ULONG iStage);
VOID vD3DSetStageWrap(D3DCONTEXTDATA* ctx, ULONG iStage, ULONG ulWrap);
VOID vD3DVolumeModeOn(D3DCONTEXTDATA* ctx);
VOID vD3DVolumeModeOff(D3DCONTEXTDATA* ctx);
VOID vD3DBalanceBlendStages(D3DCONTEXTDATA* ctx);
// The texture bind of the state send: format, then the cube faces or the offset.
VOID vD3DBindUnitTexture(D3DCONTEXTDATA* ctx, ULONG unit);
ULONG ulD3DCompileStages(D3DCONTEXTDATA* ctx, ULONG cStages, ULONG ulWhat);
// The colour-combiner input code of unit u's texel.
ULONG ulD3DUnitTextureCode(ULONG u);
VOID vD3DTextureStageStates(D3DCONTEXTDATA* ctx, const D3DHAL_DP2TEXTURESTAGESTATE* p, ULONG c);
DWORD APIENTRY D3DValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pvtssd);
// Pixel shaders: creation from the application's tokens (cjCode bytes at pjCode, bounds known), the
// listing of its instructions, selection, deletion, constants and the table freed.
HRESULT hrD3DCreatePixelShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, ULONG cjCode, const BYTE* pjCode);
VOID vD3DFormatPsInstruction(CHAR* pszOut, ULONG cchOut, const BYTE* pjTokens, ULONG cTokens);
VOID vD3DListPixelShader(const BYTE* pjCode, ULONG cjCode);
HRESULT hrD3DSetPixelShader(D3DCONTEXTDATA* ctx, DWORD dwHandle);
VOID vD3DDeletePixelShader(D3DCONTEXTDATA* ctx, DWORD dwHandle);
VOID vD3DSetPixelShaderConst(D3DCONTEXTDATA* ctx, DWORD dwRegister, DWORD dwCount, const BYTE* pjValues);
VOID vD3DFreePixelShaders(D3DCONTEXTDATA* ctx);
// Declared vertex shaders: creation from the declaration (cjDecl bytes at pjDecl, bounds known),
// deletion, constants, selection by handle (FVF codes even, declared shaders odd), the draw's
// vertices gathered from the declared streams in the equivalent FVF's layout, and the objects freed.
HRESULT hrD3DCreateVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, ULONG cjDecl, const BYTE* pjDecl);
HRESULT hrD3DDeleteVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle);
ULONG ulD3DSetVertexShaderConst(D3DCONTEXTDATA* ctx, ULONG ulFirst, ULONG cCount, const BYTE* pjData);
HRESULT hrD3DSelectVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, DWORD* pdwFVF);
const D3DVERTEXSHADER* pD3DDeclaredShader(const D3DCONTEXTDATA* ctx);
// The dwords the hardware vertex takes for input register reg of a declared shader (0: none): the
// FVF code's layout, then tweening's second position and normal, all in register order.
ULONG ulD3DDeclWords(const D3DCONTEXTDATA* ctx, const D3DVERTEXSHADER* vs, ULONG reg);
const BYTE* pjD3DGatherDeclared(D3DCONTEXTDATA* ctx, const BYTE* pjUser, ULONG cjUser, ULONG* pcVertices);
VOID vD3DFreeVertexShaders(D3DCONTEXTDATA* ctx);
ULONG ulPackColor(float r, float g, float b, float a);
// Rounding of non-negative sizes in line: a driver links no C library.
inline ULONG ulRoundNearest(double d) { return ULONG(d + 0.5); }
inline ULONG ulRoundUpward(double d) { const ULONG u = ULONG(d); return u < d ? u + 1 : u; }
inline D3DDEVICEDATA* pD3DDevice(PVOID pv) { return static_cast<D3DDEVICEDATA*>(pv); }
float fFloatOf(ULONG ul);
ULONG ulBitsOf(float f);

// Transform and lighting: the state's set-up at context creation (images only with "TCL" on), the
// matrices, lights and material the state commands store, the viewport terms, the upload before a
// draw and the render states it follows.
VOID vD3DTclInitContext(D3DCONTEXTDATA* ctx);
VOID vD3DTclFreeContext(D3DCONTEXTDATA* ctx);
VOID vD3DStoreTransform(D3DCONTEXTDATA* ctx, DWORD dwType, const D3DMATRIX& m);
// The matrix of a transform type as the application last gave it (unchanged for an unknown type).
VOID vD3DStoredTransform(const D3DCONTEXTDATA* ctx, DWORD dwType, D3DMATRIX* pm);
HRESULT hrD3DCreateLight(D3DCONTEXTDATA* ctx, DWORD dwIndex);
// One SETLIGHT entry at p (cj bytes left); *pcj gets its size.
HRESULT hrD3DSetLight(D3DCONTEXTDATA* ctx, const BYTE* p, size_t cj, size_t* pcj);
VOID vD3DSetMaterial(D3DCONTEXTDATA* ctx, const D3DMATERIAL7& m);
HRESULT hrD3DSetClipPlane(D3DCONTEXTDATA* ctx, const D3DHAL_DP2SETCLIPPLANE& e);
VOID vD3DTclViewport(D3DCONTEXTDATA* ctx);
VOID vD3DTclViewportMode(D3DCONTEXTDATA* ctx);
VOID vD3DTclUpload(D3DCONTEXTDATA* ctx);
// The blend field (bits 19-12) of the engine's control word: tweening, a blend count or none.
ULONG ulD3DTclBlendField(const D3DCONTEXTDATA* ctx);
// The upload's texture-generation step: the generation word and the due texture matrices written at p.
ULONG* pD3DTclTexGen(D3DCONTEXTDATA* ctx, ULONG* p);
// Whether stage s takes generated or transformed coordinates from the transform unit.
BOOL bD3DStageFedByTcl(const D3DCONTEXTDATA* ctx, ULONG s);
// The vertex format's texture routing (R's stage nibbles, O's three-component bits, the matrices due)
// and the units' coordinate sets; false when no stage takes generated or transformed coordinates.
BOOL bD3DRouteTexCoords(D3DCONTEXTDATA* ctx, ULONG cSets, ULONG* pO, ULONG* pR);
VOID vD3DSelectTexCoordSets(D3DCONTEXTDATA* ctx);
VOID vD3DTclRenderState(D3DCONTEXTDATA* ctx, ULONG ulState);
// Light values of one slot computed into its image (eye space).
VOID vD3DLightImage(D3DCONTEXTDATA* ctx, D3DTCLLIGHT* pl);
VOID vD3DLightColours(D3DCONTEXTDATA* ctx, D3DTCLLIGHT* pl);
// Whether nibble i (emissive, ambient, diffuse, specular) of a material-source word names a vertex colour.
BOOL bD3DVertexSourced(ULONG ulSources, ULONG iNibble);
// The 16-bit control word of a light slot: bit 0 enabled, 2 specular, 3 positional, 4 spot, 6 range
// check, 7 fixed attenuation.
ULONG ulD3DSlotControl(const D3DTCLSTATE& t, ULONG slot);
VOID vD3DSetSlotControl(D3DTCLSTATE& t, ULONG slot, ULONG w);
// Matrices (row vectors from the left) and the few functions the module computes itself.
VOID vMatrixIdentity(D3DMATRIX* m);
VOID vMatrixMultiply(D3DMATRIX* r, const D3DMATRIX& a, const D3DMATRIX& b);
LONG iMatrixInvert(D3DMATRIX* r, const D3DMATRIX& m);
VOID vVec3Transform3x3(float* out, const float* v, const D3DMATRIX& m);
VOID vVec3TransformPoint(float* out, const float* v, const D3DMATRIX& m);
float fVec3Length(const float* v);
VOID vVec3Modulate(float* out, const float* a, const float* b);
double dD3DExp(double x);
double dD3DSqrt(double x);
double dD3DLog(double x);
// Software lighting: about 1 / x from the reciprocal square root (0 for x at or below 0); a colour
// packed as ARGB8888, each channel rounded and clamped; the FVF code of a lit copy; the vertices first
// to last of pjIn (of FVF dwFVF) lit into the lit-copy buffer (FALSE when not all were lit); and the
// processor path of a candidate buffer: its lit copy, or null when the chip lights it.
float fApproxReciprocal(float x);
ULONG ulPackColorRounded(float r, float g, float b, float a);
DWORD dwD3DLitFvf(DWORD dwFVF);
BOOL bD3DSoftwareLight(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pLit, const BYTE* pjIn, DWORD dwFVF, ULONG cVertices, ULONG first, ULONG last);
const BYTE* pTransformOnProcessor(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, const BYTE* pjIn, ULONG cVertices, ULONG first, ULONG last);
// Vertices first..last of a candidate buffer lit on the processor and the lit format sent: the lit
// copy (in place in *pLit), or null when the chip lights them. The caller restores the format.
const BYTE* pD3DBeginLitDraw(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, const BYTE* pjIn, ULONG cVertices, ULONG first, ULONG last,
                             D3DRESIDENT* pLit);
// The first and last vertex a primitive command draws (0 and 0 for one that names none, or whose
// records run past pEnd).
VOID vD3DPrimitiveVertexRange(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride, ULONG* pFirst, ULONG* pLast);
double dD3DCos(double x);
