// fenwyr's Direct3D: the context record with its state shadows and register images, the records of
// surfaces named by handle, the decoded vertex layout, and the routines the callbacks share.
#pragma once

#include <cstring>
#include <initializer_list>

#include "dx/d3dhal.h"
#include "fenwyr/ddraw/ddraw.h"

#define D3D_STATUS_CONTEXT 0x80  // PDEV flStatus: a Direct3D context exists

// The per-application adjustments the Direct3D code reads.
#define AC1_RETILE_NONLOCAL 0x200
#define AC1_CLIP_LEFT 0x1000
#define AC1_KEY_IN_ALPHA 0x4000
#define AC1_FILTER_MAX 0x8000
#define AC1_NO_EMULATION 0x10000
#define AC1_CLIP_TOP 0x20000
#define AC1_FOG_CONSTANT 0x40000
#define AC1_MODULATE_KEYED 0x100000
#define AC1_DXT_TEXTURES 0x400000
#define AC1_FOG_VARIANT_A 0x800000
#define AC1_FOG_VARIANT_B 0x2000000
#define AC1_ASPECT_2048 0x10000000
#define AC1_NO_FILTER_HINT 0x20000000
#define AC1_NO_SPECULAR 0x40000000
#define AC1_NO_W 0x80000000
#define AC2_FOG_VARIANT 0x1
#define AC2_NO_MIPMAP 0x2
#define AC2_BILINEAR_POINT 0x8
#define AC2_KEY_ALPHA_TEST 0x20
#define AC2_NONLOCAL_TEXTURES 0x80
#define AC2_FLIP_NO_WAIT 0x400
#define AC2_FLIP_CHAIN_EX 0x800
#define AC2_ONE_STAGE 0x4000
#define AC2_RT_CACHE 0x10000
#define AC2_SMALL_POINT 0x40000
#define AC2_NO_DXT 0x100000
#define AC2_INDEXED_SINGLE 0x400000
#define AC2_NO_DEFAULT_COLOUR 0x800000
#define AC2_ZCLAMP_EMITTER 0x1000000

// dwDirty
#define DIRTY_ZADDR 0x1
#define DIRTY_TEXFACTOR 0x2
#define DIRTY_TEXDESC 0x4
#define DIRTY_ZCTRL 0x8
#define DIRTY_ZFUNC 0x10
#define DIRTY_FOGCTRL 0x20
#define DIRTY_FOGTABLE 0x40
#define DIRTY_ANTIALIAS 0x80
#define DIRTY_STENCIL 0x100
#define DIRTY_CULL 0x200
#define DIRTY_SHADE 0x400
#define DIRTY_TARGET 0x800
#define DIRTY_DITHER 0x1000
#define DIRTY_SPECULAR 0x2000
#define DIRTY_ALPHATEST 0x4000
#define DIRTY_BLEND 0x8000
#define DIRTY_ALPHAREF 0x10000
#define DIRTY_COLORKEY 0x20000
#define DIRTY_TEXMAPBLEND 0x40000
#define DIRTY_ALL 0x3FFFF

// dwStateFlags
#define SF_SPECULAR 0x1
#define SF_FOG 0x8
#define SF_ZBUFFER 0x10
#define SF_ZWRITE 0x20
#define SF_ZVISIBLE 0x40
#define SF_ALPHATEST 0x80
#define SF_DITHER 0x100
#define SF_BLEND 0x200
#define SF_COLORKEY 0x400
#define SF_VERTEX_W 0x2000
#define SF_ANTIALIAS 0x10000
#define SF_STENCIL 0x80000
#define SF_WBUFFER 0x200000
#define SF_STENCIL_PROGRAMMED 0x400000
#define SF_TEXMAPBLEND 0x800000
#define SF_WRANGE 0x1000000
#define SF_STAGE_STATES 0x2000000
#define SF_SMALL_POINT 0x4000000

// dwRegDirty: register groups to send
#define RD_FOGCTRL 0x2
#define RD_ZCTRL 0x8
#define RD_ZADDR 0x10
#define RD_DEST 0x20
#define RD_PALETTE 0x400
#define RD_KEYS 0x800
#define RD_TEXDESC 0x2000
#define RD_TEXCTRL1 0x20000
#define RD_TEXADDR1 0x80000
#define RD_TEXBLEND1 0x200000
#define RD_PIXEL 0x8000
#define RD_TEXCTRL0 0x10000
#define RD_TEXADDR0 0x40000
#define RD_TEXBLEND0 0x100000
#define RD_STENCIL 0x400000
#define RD_TEXFACTOR 0x800000
#define RD_CLIP0 0x1000000
#define RD_CLIP1 0x2000000
#define RD_SHORT_BLOCK 0x3FAC00

// Texture dirty bits per stage (by texture-stage state)
#define TD_HANDLE 0x1
#define TD_OPERANDS 0x7E
#define TD_ADDRESS 0x7000
#define TD_ADDRESSU 0x2000
#define TD_ADDRESSV 0x4000
#define TD_MAGFILTER 0x10000
#define TD_MINFILTER 0x20000
#define TD_MIPFILTER 0x40000
#define TD_LODBIAS 0x80000
#define TD_MAXLEVEL 0x100000
#define TD_ALL 0x1F707F
#define TD_COLOROP 0x2
#define TD_COLORARG1 0x4
#define TD_COLORARG2 0x8
#define TD_ALPHAOP 0x10
#define TD_ALPHAARG1 0x20
#define TD_ALPHAARG2 0x40
#define TD_FILTERS 0x70000

// The engine's 3D registers 0x1E to 0x39, one image each.
#define REG3D_FIRST 0x1E
#define REG3D_COUNT 28
#define R_PIXEL 0x1E
#define R_TEXCTRL0 0x20
#define R_TEXADDR0 0x22
#define R_TEXADDR1 0x23
#define R_TEXCTRL1 0x21
#define R_TEXBLEND1 0x25
#define R_TEXBLEND0 0x24
#define R_TEXKEY 0x26
#define R_TEXDESC 0x27
#define R_FOGTABLE 0x28
#define R_FOGCTRL 0x30
#define R_STENCIL 0x31
#define R_ZCTRL 0x32
#define R_ZADDR 0x33
#define R_DEST 0x34
#define R_CLIP0 0x35
#define R_CLIP1 0x36
#define R_TEXFACTOR 0x39

#define CMD_WAIT_3D 0xC0010000
#define CMD_LOAD(reg, n) (0x96000000 | ((n) << 16) | (reg))
#define PKT_DRAW 0x80000000
#define PKT_CONTINUE 0x1000000
#define PKT_STRIP 0x2000000
#define PKT_FAN 0x4000000
#define PKT_NO_DIFFUSE 0x4
#define PKT_NO_SPECULAR 0x8
#define PKT_MAX_VERTICES 255

#define TSS_STATES 29

// A state block in dwords: the full form, and the flags of what it records.
#define SB_HANDLE 0
#define SB_FORM 1
#define SB_FLAGS 2
#define SB_STREAMS 6
#define SB_RS 54
#define SB_TSS 310
#define SB_RS_BITS 368
#define SB_TSS_BITS 377
#define SB_FULL_DWORDS 378
#define SB_HAS_SHADER 0x4
#define SB_HAS_INDICES 0x8
#define SB_HAS_STREAM0 0x8000
#define LOCAL_SLOTS 200
#define HANDLE_TABLE_STEP 1024

struct _D3DCONTEXT;
struct _SURFHANDLE;

// An FVF code decoded: byte offsets in a vertex (0 = absent, but for the position).
typedef struct _VERTEXLAYOUT {
    const BYTE* pjStart;
    const BYTE* pjEnd;
    ULONG ulRhw;
    ULONG ulDiffuse, ulSpecular;
    ULONG aulTexSet[8];
    ULONG cjStride;
    ULONG cjBeforeTex;
    ULONG ulPointSize;
} VERTEXLAYOUT;

typedef VOID (*PFN_EMITVERTEX)(struct _D3DCONTEXT*, const BYTE*, const VERTEXLAYOUT*, ULONG, ULONG);
typedef VOID (*PFN_TRIANGLE)(struct _D3DCONTEXT*, const BYTE*, const BYTE*, const BYTE*, const VERTEXLAYOUT*);
typedef VOID (*PFN_TRIANGLES)(struct _D3DCONTEXT*, ULONG, ULONG, const BYTE*, ULONG, const VERTEXLAYOUT*, BOOL);

// One slot of the driver-wide table of DirectDraw locals with surface handles.
typedef struct _LOCALSLOT {
    ULONG* pulTable;  // word 0 the table's size n, word h the record of handle h
    ULONG* pulSecond;
    DD_DIRECTDRAW_LOCAL* lpDDLcl;
} LOCALSLOT;

// The Direct3D code's copy of a surface named by a handle; one per mipmap level.
typedef struct _SURFHANDLE {
    PDEV* ppdev;
    ULONG ulWidth, ulHeight;
    ULONG cBitsPerTexel;
    ULONG ulHandle;
    ULONG ulKeyLow0, ulKeyHigh0;
    ULONG bKeyValid;
    ULONG ulKeyWord;
    ULONG ulSlot;
    struct _SURFHANDLE* pNextLevel;
    LONG lPitch;
    ULONG ulCaps;
    ULONG ulCaps2;
    ULONG ulLocalFlags;
    ULONG ulKeyLow, ulKeyHigh;
    ULONG fpVidMem;
    ULONG fpHeapOffset;
    ULONG fpHeapStart;
    ULONG ulNodeOffset;
    DDPIXELFORMAT ddpf;
    SURFPRIV* psp;
    ULONG aulCleared[2];
    ULONG fpBuffer;
    ULONG cLevelMipMaps;
    ULONG cTopMipMaps;
    ULONG ulHwFormat;
    ULONG bMipUnusable;
    ULONG ulNonLocalAddress;
    ULONG cjBuffer;
    // What the binding preparation derives for the texture units.
    ULONG dwColorKey;
    ULONG dwLog2Width, dwLog2Height, dwLog2Max;
    ULONG bFullChain;
    ULONG flTexState;
    BYTE* pTexData;
    ULONG dwTexDesc;
    ULONG dwTexAddr;
} SURFHANDLE;

// SURFHANDLE.flTexState
#define TS_KEY_IN_ALPHA 0x4
#define TS_KEY_REGISTER 0x8
#define TS_PREPARED 0x20
#define TS_NO_ALPHA 0x80
#define TS_KEYED (TS_KEY_IN_ALPHA | TS_KEY_REGISTER)

// Hardware texture format codes.
#define TF_DXT1 0
#define TF_8888 3
#define TF_1555 4
#define TF_4444 5
#define TF_565 6
#define TF_DXT3 8
#define TF_DXT5 9

typedef struct _D3DCONTEXT {
    PDEV* ppdev;
    ULONG flZClearSkip;
    ULONG dwDirty;
    ULONG dwTexMapBlend;
    ULONG dwWrap[8];
    ULONG dwCullMode;
    ULONG dwSrcBlend, dwDestBlend;
    ULONG dwAlphaRef, dwAlphaFunc;
    ULONG dwZEnable;
    ULONG dwZFunc;
    ULONG dwShadeMode;
    ULONG dwFillMode;
    ULONG dwFogTableMode;
    FLOAT fFogStart, fFogEnd, fFogDensity;
    ULONG dwFogColor;
    ULONG dwAntialias;
    FLOAT fWNear, fWFar;
    ULONG dwWShift;
    ULONG dwTextureFactor;
    ULONG dwStencilFail, dwStencilZFail, dwStencilPass, dwStencilFunc, dwStencilRef, dwStencilMask, dwStencilWriteMask;
    ULONG dwViewportX, dwViewportY, dwViewportWidth, dwViewportHeight;
    ULONG dwReg[REG3D_COUNT];  // images of registers 0x1E .. 0x39
    ULONG dwStateFlags;
    ULONG dwRegDirty;
    ULONG dwTargetId;
    ULONG dwFVF;
    struct _D3DCONTEXT* pNext;
    SURFHANDLE* pTarget;
    SURFHANDLE* pZBuffer;
    ULONG dwTargetHandle, dwZHandle;
    LOCALSLOT* pLocalSlot;
    DD_DIRECTDRAW_LOCAL* lpDDLcl;
    ULONG bStageDefault[2];
    PFN_TRIANGLE pfnTriangle;
    PFN_TRIANGLES pfnLineRun;
    ULONG dwOverride[8];
    ULONG dwTss[2][TSS_STATES];
    ULONG dwTexCoordIndex[2];
    ULONG dwTssIn[2][TSS_STATES];
    ULONG dwRenderState[256];
    ULONG bRecording;
    PVOID pRecordBlock;
    PVOID* ppStateBlocks;
    ULONG dwStateBlockSlots;
    ULONG dwStreamHandle, dwIndexHandle;
    ULONG dwTexDirty[2];
    ULONG flTexEmulation;
    ULONG dwStage0Ops[6];
    struct _D3DCONTEXT* pPrev;
    const BYTE* pVertexData;
    ULONG dwVertexShader;
    ULONG dwInterfaceVersion;
    const BYTE* pIndexData;
    ULONG dwIndexStride;
    ULONG dwStreamStride;
    VERTEXLAYOUT vlStream;
    ULONG dwStreamVertexCount, dwStreamBytes;
    ULONG dwIndexBytes;  // the bound index buffer's size
    ULONG bForceResend;
    ULONG dwPointSpriteEnable;
    FLOAT fPointSize;
    ULONG dwPointScaleEnable;
    FLOAT fPointScaleA, fPointScaleB, fPointScaleC;
    FLOAT fPointSizeMin, fPointSizeMax;
    PFN_EMITVERTEX pfnEmitVertex;
    ULONG bAddDiffuse, bAddSpecular;
} D3DCONTEXT;

inline ULONG& reg3d(D3DCONTEXT* pctx, ULONG r) { return pctx->dwReg[r - REG3D_FIRST]; }
inline D3DCONTEXT* pctxOf(ULONG_PTR h) { return reinterpret_cast<D3DCONTEXT*>(h); }

// ---- contexts, ownership, layout and triangle senders
DWORD APIENTRY ContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pd);
DWORD APIENTRY ContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pd);
BOOL bExecutableName(PDEV* ppdev, CHAR* pszName);
// The executable tables compare whole names, byte for byte.
inline bool bNameIs(const CHAR* psz, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(psz, n) == 0) return true;
    return false;
}
VOID vD3DValidateContext(D3DCONTEXT* pctx);
HRESULT hrDecodeFVF(ULONG fvf, VERTEXLAYOUT* pvl);
VOID vD3DSelectVertexEmitter(D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl);
VOID vSendTriangle(D3DCONTEXT* pctx, const BYTE* v0, const BYTE* v1, const BYTE* v2, const VERTEXLAYOUT* pvl);
VOID vSendTriangleWrapped(D3DCONTEXT* pctx, const BYTE* v0, const BYTE* v1, const BYTE* v2, const VERTEXLAYOUT* pvl);
ULONG ulPacketFormat(const D3DCONTEXT* pctx);
BOOL bStageTextured(const D3DCONTEXT* pctx, ULONG s);
// Validates the context and selects the emitter for the layout before a primitive command.
VOID vPrepareDraw(D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl);

// ---- state
ULONG ulSetRenderState(D3DCONTEXT* pctx, ULONG state, ULONG value);
VOID vD3DRebuildState(D3DCONTEXT* pctx);
ULONG ulHandleOffset(const SURFHANDLE* psh);
VOID vFogTable(D3DCONTEXT* pctx, BOOL bWRange);

// ---- texture binding preparation and texture-stage translation
extern BYTE ajLog2[2049];
VOID vPrepareTexture(D3DCONTEXT* pctx, SURFHANDLE* psh);
BOOL bGetLocalColorKey(const DD_SURFACE_LOCAL* plcl, ULONG* pulLow, ULONG* pulHigh);
BOOL bGetRecordColorKey(const SURFHANDLE* psh, ULONG* pulLow, ULONG* pulHigh);
// The texture address word of a record: local offset, or the non-local address with bits 0-1 set.
ULONG ulTextureAddress(const D3DCONTEXT* pctx, const SURFHANDLE* psh);
BOOL bTexturePalettised(const SURFHANDLE* psh);
// A stage's operand (COLOROP .. ALPHAARG2), from the legacy blend's operands while it is in force.
ULONG ulStageOperand(const D3DCONTEXT* pctx, ULONG s, ULONG tss);
// Each marks the groups it changed in *pM.
VOID vStageArgument(D3DCONTEXT* pctx, ULONG s, ULONG tss, ULONG* pM);
VOID vStageColorOp(D3DCONTEXT* pctx, ULONG s, ULONG* pM);
VOID vStageAlphaOp(D3DCONTEXT* pctx, ULONG s, ULONG* pM);
VOID vTextureMapBlend(D3DCONTEXT* pctx, const SURFHANDLE* ptex0);
VOID vTwoStageEmulation(D3DCONTEXT* pctx, BOOL bOn);
// Also sets or clears the positive-bias bit of clip 0.
ULONG ulLodBias(D3DCONTEXT* pctx, ULONG s, ULONG w, ULONG h, FLOAT e);
VOID vSkipLevels(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt);

// ---- surface handles and the Miscellaneous2 callbacks
LOCALSLOT* pFindLocalSlot(DD_DIRECTDRAW_LOCAL* lpDDLcl);
SURFHANDLE* pSurfHandleLookup(ULONG handle, const D3DCONTEXT* pctx);
SURFHANDLE* pLocalSurfHandle(DD_DIRECTDRAW_LOCAL* lpDDLcl, ULONG handle);
DWORD APIENTRY CreateSurfaceEx(PDD_CREATESURFACEEXDATA pd);
DWORD APIENTRY DestroyDDLocal(PDD_DESTROYDDLOCALDATA pd);
DWORD APIENTRY GetDriverState(PDD_GETDRIVERSTATEDATA pd);
DWORD APIENTRY ValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pd);
ULONG ulDx8FilterToDx7(ULONG state, ULONG value);

// ---- driver information
BOOL bIsBaseVariantChip(PDEV* ppdev);
BOOL bIsSupportedTextureFormat(PDEV* ppdev, const DDPIXELFORMAT* pddpf);

// ---- tiled texture upload
HRESULT hrUploadTiledTexture(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, ULONG w, ULONG h, PDEV* ppdev,
                             BOOL bWhole);
BOOL bUntileTexture(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, ULONG w, ULONG h, PDEV* ppdev);
VOID vTilePutDword(ULONG d, FLATPTR fpBase, ULONG ulPos, ULONG ulValue, BOOL b2K);
VOID vTileTexels(BYTE* pjDst, ULONG w, ULONG h, const BYTE* pjSrc, ULONG lPitch, ULONG cBits);
VOID vCopyRowsToWindow(BYTE* pjWindow, ULONG w, ULONG h, ULONG ulPitch, const BYTE* pjSrc, ULONG lPitch, ULONG cBits);
ULONG ulReplicateIndices(ULONG ul, ULONG w, ULONG h);
ULONG ulTileReciprocal(ULONG q);
// The CPU address of a surface's heap node in the linear frame buffer.
BYTE* pjNodeCpu(PDEV* ppdev, const SURFPRIV* psp);

// ---- texture blits: loads into textures, engine copies between them, shadow refreshes
// Texels are moved, never converted: both sides must hold as many bits a texel.
BOOL bSameTexelSize(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
VOID vTextureBlt(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd, PDEV* ppdev);
BOOL bTextureCopyEngine(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd);
BOOL bTextureCopyCpu(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd);
BOOL bTextureSubRectUpload(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs,
                           const RECTL* prd);
BOOL bUpdateTextureShadow(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs,
                          const RECTL* prd);
VOID vCheckMipmapChain(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst);
// The middle n x n texels as three channels each; FALSE when they cannot be read.
BOOL bReadMiddleTexels(PDEV* ppdev, USHORT (*pus)[3], PDD_SURFACE_LOCAL plcl, ULONG n);
HRESULT hrTexBlt(D3DCONTEXT* pctx, const D3DHAL_DP2TEXBLT* ptb);
VOID vSurfHandleToLocal(const SURFHANDLE* psh, DD_SURFACE_LOCAL* plcl, RECTL* prc);
// A system-memory compressed surface's record counts texels of its width divided by this (2 for
// "DXT1", 4 for "DXT2" to "DXT5") in four times its rows; 0 for any other surface.
ULONG ulSystemBlockDivisor(DWORD dwCaps, const DDPIXELFORMAT& pf);

// Texel rectangles between linear buffers; 4 and 8 bits per texel count in 4 x 4 blocks.
VOID vCopyBlockRect(const BYTE* pjSrc, BYTE* pjDst, ULONG lSrc, ULONG lDst, ULONG sx, ULONG sy, ULONG dx, ULONG dy,
                    ULONG cSrcBits, ULONG cDstBits, ULONG cx, ULONG cy);

// ---- DrawPrimitives2, renderers and emitters
DWORD APIENTRY DrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pd);
HRESULT hrSetRenderTarget(D3DCONTEXT* pctx, ULONG hTarget, ULONG hZ);
HRESULT hrClear(D3DCONTEXT* pctx, ULONG fl, ULONG color, FLOAT depth, ULONG stencil, const D3DRECT* prcl, ULONG c);
extern PFN_EMITVERTEX VertexEmitters[32];
VOID vEmitVertexAny(D3DCONTEXT*, const BYTE*, const VERTEXLAYOUT*, ULONG, ULONG);
VOID vEmitVertexZClamp(D3DCONTEXT*, const BYTE*, const VERTEXLAYOUT*, ULONG, ULONG);
VOID vRenderTrianglesSolid(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, ULONG fl, const VERTEXLAYOUT*, BOOL bImm);
VOID vRenderTrianglesWire(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, ULONG fl, const VERTEXLAYOUT*, BOOL bImm);
VOID vRenderTrianglesPoint(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, ULONG fl, const VERTEXLAYOUT*, BOOL bImm);
VOID vRenderIndexedSolid(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT*);
VOID vRenderIndexedWire(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT*);
VOID vRenderIndexedPoint(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT*);
VOID vRenderIdxListSolid(D3DCONTEXT*, ULONG count, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT*);
VOID vRenderIdxListWire(D3DCONTEXT*, ULONG count, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT*);
VOID vRenderIdxListPoint(D3DCONTEXT*, ULONG count, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT*);
// The renderer of each group that dwFillMode selects.
VOID vRenderTriangles(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, ULONG fl, const VERTEXLAYOUT*, BOOL bImm);
VOID vRenderIndexed(D3DCONTEXT*, ULONG type, ULONG count, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT*);
VOID vRenderIdxList(D3DCONTEXT*, ULONG count, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT*);
VOID vDrawLine(D3DCONTEXT* pctx, const BYTE* a, const BYTE* b, const BYTE* colour, const VERTEXLAYOUT* pvl);
VOID vDrawPoint(D3DCONTEXT* pctx, const BYTE* v, const VERTEXLAYOUT* pvl, const BYTE* colour);

// ---- state blocks, stream 0, the index buffer and the draws from them. A draw's result is
// D3DERR_COMMAND_UNPARSED when it names vertices or indices outside the bound buffers.
PVOID pStateBlockFromHandle(D3DCONTEXT* pctx, ULONG handle);
VOID vStoreStateBlock(D3DCONTEXT* pctx, ULONG handle, PVOID pBlock);
PVOID pCompactStateBlock(PVOID pFull);
VOID vStateSet(D3DCONTEXT* pctx, ULONG op, ULONG param);
VOID vFreeStateBlocks(D3DCONTEXT* pctx);
// TRUE while a block is being recorded: the value went into it and nothing else is done.
BOOL bRecordRenderState(D3DCONTEXT* pctx, ULONG state, ULONG value);
BOOL bRecordStageState(D3DCONTEXT* pctx, ULONG stage, ULONG state, ULONG value);
VOID vSetVertexShader(D3DCONTEXT* pctx, ULONG handle);
HRESULT hrBindVertexShader(D3DCONTEXT* pctx, ULONG handle);
VOID vSetStreamSource(D3DCONTEXT* pctx, ULONG stream, ULONG handle, ULONG stride);
VOID vSetStreamSourceUM(D3DCONTEXT* pctx, ULONG stream, ULONG stride, const BYTE* pjUser, ULONG count, ULONG cjUser);
VOID vSetIndices(D3DCONTEXT* pctx, ULONG handle, ULONG stride);
HRESULT hrDrawPrimitive(D3DCONTEXT* pctx, ULONG type, ULONG start, ULONG count, const VERTEXLAYOUT* pvl);
HRESULT hrDrawPrimitive2(D3DCONTEXT* pctx, ULONG type, ULONG offset, ULONG count, const VERTEXLAYOUT* pvl, ULONG fl, BOOL bImm);
HRESULT hrDrawClippedTriangleFan(D3DCONTEXT* pctx, ULONG offset, ULONG fl, ULONG count, const VERTEXLAYOUT* pvl);
HRESULT hrDrawIndexedPrimitive(D3DCONTEXT* pctx, ULONG type, LONG base, ULONG start, ULONG count, const VERTEXLAYOUT* pvl);
HRESULT hrDrawIndexedPrimitive2(D3DCONTEXT* pctx, ULONG type, LONG voffset, ULONG ioffset, ULONG count, const VERTEXLAYOUT* pvl);
