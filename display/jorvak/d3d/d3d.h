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
#define D3D_FORMAT_COUNT 7

// ---- mip levels (boxfilter.cpp): the level below `pjSrc` (cx x cy) into `pjDst`, rows contiguous
VOID vBoxFilterLevel(const BYTE* pjSrc, BYTE* pjDst, ULONG cx, ULONG cy, ULONG cBits, ULONG ulFormat, PDEV* ppdev);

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
#define OPT_PACKED_BOX_FILTER 0x40000

// ---- contexts (context.cpp)
#define D3DCTX_FLAG_EXISTS 0x80
#define D3DCTX_FLAG_DESTROY_CLEARS 0x100000

// State flags of a context.
#define CTXF_SPECULAR 0x1
#define CTXF_ZENABLE 0x10
#define CTXF_ZWRITE 0x20
#define CTXF_DITHER 0x100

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
    PVOID apfnDraw[5];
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
    ULONG ulInterface;
    ULONG ulVertexShader;
    BOOL bPointSprite;
    FLOAT fPointSize;
    BOOL bPointScale;
    FLOAT fPointScaleA, fPointScaleB, fPointScaleC;
    FLOAT fPointSizeMin, fPointSizeMax;
};

DWORD APIENTRY ContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pd);
DWORD APIENTRY ContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pd);
extern D3DHAL_CALLBACKS g_D3DCallbacks;

// The per-application words.
#define APP_REUPLOAD_TEXTURES 0x200
#define APP_KEYED_MODULATE_ALPHA 0x100000
#define APP2_NOVSYNC_AS_VSYNC 0x80
#define APP2_POINT_MIP_BIAS 0x100
#define APPFLAGS_KEPT_ON_DESTROY 0xED6B7C3C
