// Direct3D on jorvak: the surface-handle records of every DirectDraw local, the context record, the
// block shared with the OpenGL client driver, and the device information handed to the runtime.
#pragma once

#include "dx/d3dhal.h"
#include "jorvak/ddraw/ddraw.h"

// The miniport's client-state block (on pulHwLock), shared with the OpenGL client driver.
struct GLSHAREDBLOCK {
    ULONG flBusy;          // the hardware lock word: bits 1, 2 and 4 belong to the mode switch
    ULONG ulOwner;         // the client that owns the engine, 0xFFFFFFFF for none
    ULONG cD3DContexts;
    ULONG cGlClients;
    ULONG ulReserved;
    ULONG ulReserved2;
    ULONG cWindows;        // the OpenGL client's windows
    BYTE bD3DSuspended;    // nonzero: DrawPrimitives2 does nothing
    BYTE ajPad[3];
    ULONG aulSpare[3];
};
static_assert(sizeof(GLSHAREDBLOCK) == 44 && offsetof(GLSHAREDBLOCK, cWindows) == 0x18, "the miniport's layout");

inline GLSHAREDBLOCK* pGlShared(PDEV* ppdev) { return reinterpret_cast<GLSHAREDBLOCK*>(ppdev->pulHwLock); }

// The driver's record of a surface under a handle; one a mip level, linked from the top level.
struct SURFHANDLE {
    PDEV* ppdev;
    ULONG ulKeyUsed;
    ULONG cx, cy;
    ULONG cBits;
    ULONG ulLog2Width, ulLog2Height, ulLog2Max;
    SURFHANDLE* pNextLevel;
    ULONG ulKeyLow, ulKeyHigh;
    ULONG iLocal;  // the local's slot in the local table
    LONG lPitch;
    ULONG flCaps, flCaps2;
    ULONG fpVidMem;
    ULONG fpHeapOffset;
    ULONG fpHeapStart;
    SURFPRIV* pPriv;
    DDPIXELFORMAT ddpf;
    DDCOLORKEY ckSrcBlt;
    ULONG flLocal;
    ULONG ulTexAddress, ulTexDesc, flKey;
    ULONG ulBufferAddress, cjBuffer;  // vertex and index buffers
    ULONG cMipLevels, cMipLevels2;
    ULONG ulFormat;
    BOOL bTwoPass;
    ULONG ulAgpAddress;
    ULONG ulVideoOffset;
    BOOL bPrepared;  // the texture words and keyed texels are current
};

// ---- surface handles (handles.cpp)
#define LOCAL_TABLE_ENTRIES 200
#define HANDLE_TABLE_STEP 1024
struct LOCALENTRY {
    ULONG* pulHandles;  // [0] capacity, [h] the SURFHANDLE of handle h
    ULONG* pulSecond;   // same shape; its entries are only freed
    PDD_DIRECTDRAW_LOCAL pLocal;
};

LOCALENTRY* pD3DLocalHandleTable(PDD_DIRECTDRAW_LOCAL pLocal);
SURFHANDLE* pD3DHandleRecord(const LOCALENTRY* pEntry, DWORD dwHandle);
DWORD APIENTRY CreateSurfaceEx(PDD_CREATESURFACEEXDATA pd);
DWORD APIENTRY DestroyDDLocal(PDD_DESTROYDDLOCALDATA pd);
DWORD APIENTRY GetDriverState(PDD_GETDRIVERSTATEDATA pd);

// ---- device information (info.cpp)
BOOL bD3DGetHalInfo(D3DHAL_GLOBALDRIVERDATA** ppGlobal, D3DHAL_CALLBACKS** ppCallbacks, PDEV* ppdev);
BOOL bIsTextureFormat(const DDPIXELFORMAT* pf);
D3DDEVICEDESC_V1 D3DDeviceDesc(const PDEV* ppdev);  // the template the device flag word chooses
#define D3D_FORMAT_COUNT 7

// ---- mip levels (boxfilter.cpp): the level below `pjSrc` (cx x cy) into `pjDst`, rows contiguous
VOID vBoxFilterLevel(const BYTE* pjSrc, BYTE* pjDst, ULONG cx, ULONG cy, ULONG cBits, ULONG ulFormat, PDEV* ppdev);
// The format code of the box filter for a level's pixel format: 1 for 8 bits, 4, 5 or 6 for 1555,
// 4444 or 565 by the green mask, 3 for 32 bits; 0 for another size.
ULONG ulBoxFilterFormat(const DDPIXELFORMAT& pf);
// Whether a system-memory level's next level is its 2 x 2 box filter, marked in `pMark` (the record
// of the level it was copied into): tested, and not box-filtered when a component differs too much.
VOID vBoxFilterTest(const SURFHANDLE* pLevel, SURFPRIV* pMark);

// Hardware texture format codes.
#define TEXFMT_DXT1 0
#define TEXFMT_8888 3
#define TEXFMT_1555 4
#define TEXFMT_4444 5
#define TEXFMT_565 6
#define TEXFMT_DXT23 8
#define TEXFMT_DXT45 9
#define TEXFMT_8BIT 1

// OPTIONFLAGS
#define OPT_NO_COPY_APERTURES 0x2
#define OPT_PACKED_BOX_FILTER 0x40000
#define OPT_NO_BOX_TEST 0x10
#define OPT_NO_BOX_TEST2 0x80

// ---- contexts (context.cpp)
#define D3DCTX_FLAG_EXISTS 0x80
#define D3DCTX_FLAG_DESTROY_CLEARS 0x100000

// State flags of a context.
#define CTXF_SPECULAR 0x1
#define CTXF_WRAPU 0x2
#define CTXF_WRAPV 0x4
#define CTXF_FOG 0x8
#define CTXF_ZENABLE 0x10
#define CTXF_ZWRITE 0x20
#define CTXF_ZVISIBLE 0x40
#define CTXF_ALPHATEST 0x80
#define CTXF_DITHER 0x100
#define CTXF_ALPHABLEND 0x200
#define CTXF_COLORKEY 0x400
#define CTXF_SECOND_PASS 0x4000
#define CTXF_ANTIALIAS 0x10000
#define CTXF_STAGES_IN_USE 0x20000
#define CTXF_LODBIAS_NEWER 0x1000000
#define CTXF_ADDRESS_NEWER 0x2000000
#define CTXF_FILTER_NEWER 0x4000000
#define CTXF_BLEND_NEWER 0x8000000

// The dirty mask: the register groups to write before the next draw.
#define DIRTY_FOGTABLE 0x1
#define DIRTY_FOG 0x2
#define DIRTY_DRAW 0x4
#define DIRTY_ZCTL 0x8
#define DIRTY_ZADDR 0x10
#define DIRTY_TARGET 0x20
#define DIRTY_TEX18 0x400
#define DIRTY_TEXKEY 0x800
#define DIRTY_TEXADDR 0x1000
#define DIRTY_TEXDESC 0x2000
#define DIRTY_TEXCTL 0x4000
#define DIRTY_ALL 0x7CFF

#define STAGE_CHANGED 0x8000
#define RS_SECOND_PASS 4096    // the driver's own state: the second pass of trilinear drawing
#define RS_MONOENABLE 11
#define PRIV_LOD_OFFSET_OFF 0x800000  // SURFPRIV.flState

// The derived stage-0 parameters.
enum {
    DRV_HANDLE, DRV_BLEND_VALID, DRV_BLEND, DRV_ALPHA_PATH, DRV_ALPHA_OP, DRV_ALPHA_ARG, DRV_FILTER, DRV_ADDRESS,
    DRV_MIP, DRV_LODBIAS
};

// Stage filter, address and legacy blend values.
#define TFG_POINT 1
#define TFG_LINEAR 2
#define TFN_POINT 1
#define TFN_LINEAR 2
#define TFP_NONE 1
#define TFP_POINT 2
#define TFP_LINEAR 3
#define TADDRESS_MIRROR 2
#define TADDRESS_CLAMP 3
#define TBLEND_DECAL 1
#define TBLEND_MODULATE 2
#define TBLEND_DECALALPHA 3
#define TBLEND_MODULATEALPHA 4
#define TBLEND_MODULATEMASK 6

struct STATEBLOCK;

struct D3DCTX {
    PDEV* ppdev;
    SURFHANDLE* pTexture;
    ULONG flStageChange;
    ULONG ulZFuncCopy;
    ULONG ulLodBiasCode;
    ULONG ulTexMag, ulTexMin;
    ULONG ulTexAddress, ulTexBlend;
    ULONG aulWrap[8];
    ULONG ulCullMode, ulSrcBlend, ulDestBlend, ulAlphaRef, ulAlphaFunc, ulZFunc, ulShadeMode, ulFillMode;
    ULONG ulFogTableMode;
    FLOAT fFogStart, fFogEnd, fFogDensity;
    ULONG ulFogColor;
    ULONG ulFogShift;  // of the linear fog table, into register 0x30
    ULONG ulAntialias;
    FLOAT fWNear, fWFar;
    ULONG aulTexRegs[5];   // images of registers 0x18 to 0x1C
    ULONG aulDrawRegs[7];  // images of registers 0x30 to 0x36
    ULONG ulZOffset;
    ULONG flState;
    ULONG flDirty;
    ULONG ulTargetAddress;
    ULONG ulFvf;
    D3DCTX* pNext;
    SURFHANDLE* pTarget;
    SURFHANDLE* pZ;
    DWORD dwTargetHandle, dwZHandle;
    LOCALENTRY* pHandles;
    PDD_DIRECTDRAW_LOCAL pLocal;
    ULONG aulStageDerived[29];
    ULONG ulCoordSet, ulStage, ulDerivedIndex;
    ULONG flLastWrite;
    ULONG aulOverride[8];
    BOOL bForcedFilter;
    ULONG aulStage[29];
    ULONG aulStageReceived[29];
    ULONG aulRenderState[256];
    BOOL bRecording;
    STATEBLOCK* pRecording;
    STATEBLOCK** ppStateBlocks;
    ULONG cStateBlocks;
    D3DCTX* pPrev;
    BOOL bTargetChanged;
    ULONG aulViewport[4];
    BYTE* pjVertexBase;
    BYTE ajShaderLayout[64];
    ULONG ulStreamHandle;
    BYTE* pjStreamBase;
    ULONG ulStreamStride, cStreamVertices, cjStream;
    ULONG ulIndexHandle;
    BYTE* pjIndexBase;
    ULONG ulIndexStride;
    ULONG cjIndices;
    ULONG ulInterface;
    ULONG ulVertexShader;
    BOOL bPointSprite;
    FLOAT fPointSize;
    BOOL bPointScale;
    FLOAT fPointScaleA, fPointScaleB, fPointScaleC;
    FLOAT fPointSizeMin, fPointSizeMax;
};

DWORD APIENTRY ContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pd);
DWORD APIENTRY DrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pd);
DWORD APIENTRY ContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pd);
extern D3DHAL_CALLBACKS g_D3DCallbacks;

// The per-application words.
#define APP_REUPLOAD_TEXTURES 0x200
#define APP_KEYED_MODULATE_ALPHA 0x100000
#define APP2_NOVSYNC_AS_VSYNC 0x80
#define APP2_POINT_MIP_BIAS 0x100
#define APPFLAGS_KEPT_ON_DESTROY 0xED6B7C3C

// ---- render and stage states (rstate.cpp)
ULONG vD3DSetRenderState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue);  // 1: value out of range
ULONG ulLodCode(FLOAT fBias);
ULONG ulD3DLodBiasCode(ULONG ulStageBias, D3DCTX* pCtx);
ULONG ulD3DFilterFromDx8(ULONG ulState, ULONG ulValue);
VOID vD3DTranslateStage(D3DCTX* pCtx);
DWORD APIENTRY ValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pd);

// ---- the state registers (regs.cpp) and the fog table (fog.cpp)
VOID vD3DValidateState(D3DCTX* pCtx);
VOID vD3DWriteStateRegisters(D3DCTX* pCtx);
VOID vD3DLoadFogTable(D3DCTX* pCtx);
#define OPT_W_FOG_TABLE 0x100000
#define OPT_W_FOG_START 0x200000
#define OPT_CLIP_LOWER 0x1000000
#define OPT_FORCE_TRILINEAR 0x40
#define OPT_NO_MIPMAP 0x80000
#define OPT_ALT_VERTEX_BUFFERS 0x400000
#define D3D_WAIT_TEXTURE_ADDRESS 0x400  // PDEV.flD3D

// SURFHANDLE.flKey
#define TEXKEY_ALPHA 0x4      // the key became alpha in the texels
#define TEXKEY_RECORDED 0x8   // the key is only recorded: register 0x19 carries it
#define TEXKEY_NO_ALPHA 0x80  // the format has no alpha channel

// The video offset of a surface; the primary's for one without private record.
ULONG ulD3DSurfaceOffset(const SURFHANDLE* p);
