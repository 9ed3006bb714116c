// Direct3D: the driver-wide globals, the context record with its image of the 3D engine's state
// registers, and the per-DirectDraw-local tables of surface and palette records.
#pragma once

#include <cstring>

#include "dx/d3dhal.h"
#include "lomvex/core/pdev.h"

#define D3D_MAX_CONTEXTS 16
#define D3D_LOCAL_ENTRIES 16
#define D3D_IMAGE_WORDS 39
#define D3D_MAX_LEVELS 12
#define D3D_STAGES 8
#define D3D_STAGE_STATES 25

// Words of a context's register image (and of the shared shadow).
enum {
    IMG_PRIM = 0, IMG_PRIMCTL = 1, IMG_ENGINE = 2, IMG_ENGINE2 = 3, IMG_ZSET = 4, IMG_Z2 = 5, IMG_ZADDR = 6,
    IMG_ALPHATEST = 7, IMG_DSTSET = 9, IMG_DSTADDR = 10, IMG_MODE = 12, IMG_FOGEND = 13, IMG_FOGSCALE = 14,
    IMG_FOGDENSITY = 15, IMG_STENCILFUNC = 16, IMG_STENCILOPS = 17, IMG_FBBLEND = 18, IMG_HEIGHT = 19, IMG_WIDTH = 20, IMG_CLIPY = 21, IMG_CLIPX = 22, IMG_BUMP = 24,
    IMG_TEXSET0 = 28, IMG_FILTER0 = 29, IMG_BORDER0 = 30, IMG_TEXSET1 = 31, IMG_FILTER1 = 32, IMG_BORDER1 = 33,
    IMG_TFACTOR = 34, IMG_CBLEND0 = 35, IMG_CBLEND1 = 36, IMG_ABLEND0 = 37, IMG_ABLEND1 = 38,
};

// The register each image word feeds (0: none), as offsets in the 3D register window.
extern const USHORT gausImageReg[D3D_IMAGE_WORDS];

// ulD3dStateFlags
#define D3DSF_TEXTURED 0x02
#define D3DSF_ZWRITE 0x04
#define D3DSF_STENCIL_ON 0x08
#define D3DSF_STENCIL 0x10
#define D3DSF_COLORKEY 0x20
#define D3DSF_STAGES_CHANGED 0x40
#define D3DSF_FOG_EMULATED 0x80
#define D3DSF_LINE_PATTERN 0x100
#define D3DSF_ANTIALIAS 0x200
#define D3DSF_RECORDING 0x800
#define D3DSF_PASS_FIRST 0x1000
#define D3DSF_PASS_FURTHER 0x2000
// The primitive class of the command being drawn, in the top five bits of ulD3dStateFlags.
#define D3DSF_CLASS_MASK 0xF8000000u
#define D3DPC_TRIANGLELIST 0x48000000u
#define D3DPC_LINELIST 0x50000000u
#define D3DPC_POINTS 0x60000000u
#define D3DPC_TRIANGLESTRIP 0x88000000u
#define D3DPC_LINESTRIP 0x90000000u
#define D3DPC_TRIANGLEFAN 0xC8000000u

// SURFREC.flSurf
#define SURF_SYSTEM 0x01
#define SURF_CHANGED 0x02
// SURFREC.flTexMem: level n in AGP memory
#define TEXMEM_AGP(n) (0x40000u << (n))
#define TEXMEM_ALL 0x3FFC0000u

typedef struct _SURFREC {
    DD_SURFACE_LOCAL* pLcl[D3D_MAX_LEVELS];
    ULONG aulLevelAddr[D3D_MAX_LEVELS];
    ULONG aulLevelPitch[D3D_MAX_LEVELS / 2];
    ULONG* pPalEntries;
    ULONG cPalEntries;
    ULONG bPalAlpha;
    ULONG cLevels;
    ULONG ulTexFormat;
    ULONG flTexMem;
    ULONG ulTexSize;
    ULONG flKey;
    ULONG ulKeyLow, ulKeyHigh;
    ULONG flSurf;
    ULONG bBumpMap;
    ULONG iLocalEntry;
    ULONG hPalette;
    ULONG fpVidMem, ulWidth, ulHeight, lPitch;
    DDPIXELFORMAT ddpf;
    DWORD dwLclFlags;
    DDSCAPS ddsCaps;
    ULONG ulSrcKeyLow, ulSrcKeyHigh;
    ULONG bConverted;
} SURFREC;

typedef struct _PALREC {
    ULONG flPal;
    USHORT usFirst, usCount;
    ULONG aulEntries[256];
} PALREC;

// A table by handle: element 0 holds the capacity (elements, element 0 included).
typedef struct _LOCALENTRY {
    ULONG_PTR* pSurfTable;
    ULONG_PTR* pPalTable;
    DD_DIRECTDRAW_LOCAL* pKey;
} LOCALENTRY;

// A state block: the value and a membership bit of every render state below 256 and every
// texture-stage state.
#define D3D_RENDER_STATES 256
typedef struct _STATESET {
    ULONG ulHandle;
    DWORD adwRenderState[D3D_RENDER_STATES];
    DWORD adwStageState[D3D_STAGES][D3D_STAGE_STATES];
    ULONG aulRenderMask[D3D_RENDER_STATES / 32];
    ULONG aulStageMask[D3D_STAGES];
} STATESET;

typedef struct _D3DCONTEXT {
    ULONG aulImage[D3D_IMAGE_WORDS];
    ULONG ulD3dStateFlags;
    DWORD dwPID;
    PDEV* ppdev;
    DD_SURFACE_LOCAL* pTargetLcl;
    DD_SURFACE_LOCAL* pZLcl;
    ULONG cTargetBits;
    ULONG hTarget, hZBuffer;
    ULONG hTexture0, hTexture1;
    ULONG ulZMax;
    ULONG ulFillMode, ulCullMode, ulZEnable;
    LOCALENTRY* pLocalEntry;
    // Texture coordinates: whether the vertex format carries any, and the set each hardware slot
    // reads (255: none).
    ULONG bFvfTexCoords;
    ULONG aulCoordSlot[3];
    ULONG abBumpStage[D3D_STAGES];
    // Converted bump-map levels loaded into units 0 and 1, in the offscreen heap (linear addresses).
    BYTE* apjBumpLevel[2][D3D_MAX_LEVELS];
    // Render states kept as given (the texture blend is read by the blend unit too) and the fog the
    // engine is set for.
    DWORD dwShadeMode, dwTextureMapBlend;
    ULONG ulFogModeBits;
    float fFogStart, fFogEnd, fFogDensity, fFogScale;
    ULONG ulBlendCopy, ulAlphaBlendCopy;
    DWORD adwStageState[D3D_STAGES][D3D_STAGE_STATES];
    DWORD adwHwStage[D3D_STAGES][D3D_STAGE_STATES];
    DWORD adwFusedArg[D3D_STAGES][4];
    DWORD adwWrap[D3D_STAGES];
    DWORD adwRenderState[D3D_RENDER_STATES];
    // The vertex format last decoded: byte offsets of its parts (0: absent) and the stride.
    DWORD dwFVF;
    ULONG ulRhwOffset, ulDiffuseOffset, ulSpecularOffset, ulTexCoordOffset, ulVertexStride, ulTexCoordCount;
    // Words of a batched vertex before its coordinate pairs.
    ULONG ulBatchBaseWords;
    // The compiled stages: per stage {texture-set bits, colour word, filter bits, alpha word, frame-buffer
    // blend byte, blend enable}.
    ULONG cStages;
    ULONG aulStageRegs[D3D_STAGES][6];
    // From WINFO.
    float fWNear, fWFar;
    ULONG bConstantW;
    // Set by every primitive command, cleared by a Z clear: a later ZENABLE change repeats the clear
    // only while nothing was drawn in between.
    ULONG bDrawnPrimitive;
    DWORD dwClearZEnable;
    D3DHAL_CLEAR2DATA ClearSave;
    D3DRECT rcClearSave;
    // State sets: the one being recorded, and the table by handle (entry h - 1 for handle h).
    STATESET* pRecording;
    STATESET** ppStateSets;
    ULONG cStateSets;
} D3DCONTEXT;

// ---- driver globals (d3d/init.cpp)
extern PDEV* gppdevD3D;
extern ULONG gul3DRegOffset;
extern LONG glD3DCommandMode;
extern ULONG gBenchPatterns[4];
extern ULONG (*gpfnQueueReserve)(ULONG n);
extern D3DNTHAL_CALLBACKS gD3DCallbacks;

BOOL bInitD3D(PDEV* ppdev, D3DNTHAL_GLOBALDRIVERDATA** ppData, D3DNTHAL_CALLBACKS** ppCallbacks);
// What GetDriverInfo answers for the extended caps and the Z formats (a count, then the formats).
#define D3D_ZFORMATS_BYTES 228
const VOID* pvD3DZPixelFormats();
const D3DHAL_D3DEXTENDEDCAPS& d3dExtendedCaps();
DWORD APIENTRY DdGetDriverState(PDD_GETDRIVERSTATEDATA lpData);
inline BYTE* pj3DRegs(PDEV* ppdev) { return ppdev->pjMmio - gul3DRegOffset; }

// ---- contexts and render targets (d3d/context.cpp)
extern D3DCONTEXT gD3DContexts[D3D_MAX_CONTEXTS];
extern ULONG gabContextInUse[D3D_MAX_CONTEXTS];
DWORD APIENTRY D3dContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pData);
DWORD APIENTRY D3dContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pData);
HRESULT hrValidateRenderTarget(D3DCONTEXT* ctx);
VOID vBindRenderTarget(D3DCONTEXT* ctx);
VOID vSetTargetFormat(const DDPIXELFORMAT* pf, D3DCONTEXT* ctx);
VOID vSetZFormat(const DDPIXELFORMAT* pf, D3DCONTEXT* ctx);
// A w-buffer format and its depth mask, narrowed to the 16-bit word for a 16-bit buffer.
VOID vSetWFormat(D3DCONTEXT* ctx, ULONG f, ULONG zmax, ULONG depth);
BOOL bInitEngine3D(BYTE* regs);
VOID vInvalidateHwShadow(BYTE* regs);
VOID vFlushTextureCache();
VOID vPulseEngineCtl2(D3DCONTEXT* ctx);

// ---- surface handles, records and palettes (d3d/handles.cpp, d3d/texcmds.cpp)
extern LOCALENTRY gLocalEntries[D3D_LOCAL_ENTRIES];
DWORD APIENTRY DdCreateSurfaceEx(PDD_CREATESURFACEEXDATA lpData);
DWORD APIENTRY DdDestroyDDLocal(PDD_DESTROYDDLOCALDATA lpData);
SURFREC* pSurfRec(ULONG handle, const D3DCONTEXT* ctx);
PALREC* pPalRec(ULONG handle, const D3DCONTEXT* ctx);
// The record of a surface handle in the entry a surface local names (its dwReserved1).
SURFREC* pSurfRecOfEntry(ULONG iEntry, ULONG handle);
LOCALENTRY* pFindLocalEntry(const DD_DIRECTDRAW_LOCAL* pLocal);
// Makes room for `handle` in a table; FALSE when memory runs out or the handle cannot fit.
BOOL bGrowTable(ULONG_PTR** ppTable, ULONG handle);
HRESULT hrD3dTexBlt(D3DCONTEXT* ctx, const D3DHAL_DP2TEXBLT* pBlt);
HRESULT hrD3dSetPalette(D3DCONTEXT* ctx, ULONG hSurface, ULONG hPalette, ULONG flPal);
HRESULT hrD3dUpdatePalette(D3DCONTEXT* ctx, ULONG hPalette, ULONG first, ULONG count, const ULONG* pEntries);

// ---- texture stages and the blend units (d3d/blend.cpp)
#define COLOR_PASS_THROUGH 0xA1485000u
#define ALPHA_PASS_THROUGH 0xA3230000u
// The fused operations the stage compiler makes of stage pairs; their operands are adwFusedArg.
#define D3DTOP_FUSED_FIRST 100
ULONG ulColorBlendReg(D3DCONTEXT* ctx, ULONG stage);
ULONG ulAlphaBlendReg(D3DCONTEXT* ctx, ULONG stage);
VOID vPassColorBlend(D3DCONTEXT* ctx, ULONG stage, ULONG* pulWord, ULONG* pulBlend, ULONG* pulEnable);
ULONG ulPassAlphaBlendReg(D3DCONTEXT* ctx, ULONG stage);
ULONG ulTexAddressBits(D3DCONTEXT* ctx, ULONG stage);
ULONG ulBumpAddressBits(D3DCONTEXT* ctx, ULONG stage);
ULONG ulBumpFilterBit(D3DCONTEXT* ctx, ULONG stage);
ULONG ulTexFilterBits(D3DCONTEXT* ctx, ULONG stage);
ULONG ulTexWrapBits(D3DCONTEXT* ctx);
BOOL bIsBumpStage(D3DCONTEXT* ctx, ULONG stage);
BOOL bStageIsColorOnly(D3DCONTEXT* ctx, ULONG stage);
BOOL bStageArgsVertexOnly(D3DCONTEXT* ctx, ULONG stage);
VOID vLoadBlendUnit(D3DCONTEXT* ctx, BYTE* regs, const SURFREC* pUnit0, const SURFREC* pUnit1);
// x * 2^n toward zero; a nonzero value that scales below one gives 1.
LONG lFloatToFixed(float x, ULONG n);

// ---- the 3D register interface and the emitters (d3d/emit.cpp)
extern const BYTE* gpvVertexP;
extern const BYTE* gpvVertexQ;
extern const BYTE* gpvVertexR;
HRESULT hrD3dSetVertexFormat(D3DCONTEXT* ctx, DWORD dwFVF);
// ZENABLE of w-buffering: a vertex's rhw stands in for its z.
#define D3D_ZBUFFER_W 2
inline ULONG ulVertexWord(const BYTE* pv, ULONG offset) {
    ULONG v;
    std::memcpy(&v, pv + offset, 4);
    return v;
}
VOID vEmitPoint(D3DCONTEXT* ctx, const BYTE* pv, BYTE* regs);
VOID vEmitLine(D3DCONTEXT* ctx, const BYTE* pvA, const BYTE* pvB, BYTE* regs);
VOID vEmitTriangle(D3DCONTEXT* ctx, BYTE* regs);
USHORT usTriangleWinding();
VOID vWriteEngineReg(BYTE* pReg, ULONG value);
VOID vD3dEndPrimitives(D3DCONTEXT* ctx);
VOID vD3dUploadHwState(D3DCONTEXT* ctx, BYTE* regs);
// One image word to its register when it differs from the shadow (the shadow then takes it).
VOID vUploadIfChanged(D3DCONTEXT* ctx, BYTE* regs, ULONG word);
// Word k (0 u, 1 v) of coordinate set `set` of a vertex; 0 where the pair would lie past the vertex.
ULONG ulTexCoordWord(const D3DCONTEXT* ctx, const BYTE* pv, ULONG set, ULONG k);

// ---- batches in the AGP command buffer (d3d/batch.cpp)
HRESULT hrSetBatchVertexFormat(D3DCONTEXT* ctx, DWORD dwFVF);
ULONG ulSetTexCoordSets(D3DCONTEXT* ctx);
ULONG ulReadCmdBufFetchAddress(BYTE* pjMmio);
ULONG* pReserveCmdBufBatch(BYTE* pjMmio);
// One pass of a primitive command written as batches: points, lines and separate triangles by the
// stream's per-batch limit, solid strips and fans as runs of the engine's own strips and fans.
class CMDBATCH {
public:
    CMDBATCH(D3DCONTEXT* ctx, BYTE op);
    // Called before each point, line or triangle the limit counts.
    VOID vUnit();
    VOID vPoint(const BYTE* pv);
    VOID vLine(const BYTE* pvA, const BYTE* pvB);
    // The segment of a line strip from pvA to pvB, continuing the batch's strip.
    VOID vStripLine(const BYTE* pvA, const BYTE* pvB);
    // gpvVertexP, Q, R as one separate triangle.
    VOID vTriangle();
    // The next triangle of a solid strip or fan (gpvVertexP, Q, R), culled or not.
    VOID vRunTriangle(BOOL bVisible);
    BOOL bRuns() const { return bRuns_; }
    // Starts the open batch: the command's end.
    VOID vFinish();

private:
    VOID vStart(BOOL bCut);
    VOID vReserve();
    VOID vVertex(const BYTE* pv, const BYTE* pvColor);
    D3DCONTEXT* ctx_;
    BYTE* pjMmio_;
    ULONG ulWord_, ulWords_, ulLimit_;
    BOOL bRuns_, bFan_, bStrip_, bEdges_;
    ULONG* pulStart_ = nullptr;
    ULONG* pulWrite_ = nullptr;
    ULONG cUnits_ = 0, cPrims_ = 0, ulTriangle_ = 0;
    BOOL bOpen_ = FALSE, bCut_ = FALSE, bLone_ = FALSE;
};

// ---- texture units (d3d/texunit.cpp)
BOOL bLoadTextureUnit0(ULONG handle, D3DCONTEXT* ctx, BYTE* regs);
// ---- bump maps (d3d/bump.cpp)
// The converters write 4-byte engine bump texels, rows packed; the source rows are lPitch apart.
VOID vConvertBumpDuDv8(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel);
VOID vConvertBumpL6V5U5(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel);
VOID vConvertBumpX8L8V8U8(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel);
VOID vWiden24To32(BYTE* pjTexels, BYTE* pjScratch, ULONG cx, ULONG cy, ULONG lPitch);
BOOL bWidenTexture24(D3DCONTEXT* ctx, SURFREC* rec);
// FALSE for a record that is no convertible bump map: the unit then loads it as it is.
BOOL bLoadBumpTexture(SURFREC* rec, D3DCONTEXT* ctx, ULONG unit, BYTE* regs);
BOOL bLoadBumpUnit(ULONG handle, D3DCONTEXT* ctx, BYTE* regs);
VOID vFreeBumpLevels(D3DCONTEXT* ctx, ULONG unit);
BOOL bLoadTextureUnit1(ULONG handle, D3DCONTEXT* ctx, BYTE* regs);

// ---- the stage compiler and passes (d3d/stages.cpp)
VOID vD3dCompileTextureStages(D3DCONTEXT* ctx);
VOID vD3dBuildStageRegisters(D3DCONTEXT* ctx);
BOOL bD3dSetupFirstPass(D3DCONTEXT* ctx, USHORT* pusStage);
BOOL bD3dSetupNextPass(D3DCONTEXT* ctx, USHORT usStage);
DWORD APIENTRY D3dValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pData);

// ---- DrawPrimitives2 and the primitive commands (d3d/dp2.cpp, d3d/prims.cpp)
extern PFND3DPARSEUNKNOWNCOMMAND gpfnParseUnknownCommand;
DWORD APIENTRY D3dDrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pData);
DWORD APIENTRY D3dDrawPrimitives2Direct(LPD3DNTHAL_DRAWPRIMITIVES2DATA pData);
// One call's view of its buffers, for the primitive commands.
struct DP2RUN {
    D3DCONTEXT* ctx;
    BYTE* regs;
    const BYTE* pjCmdBase;  // the command surface's memory
    const BYTE* pjEnd;      // the end of the command data
    const BYTE* pjVertices;
    LONG lVertexCount;
    BOOL bBatched;  // through the AGP command buffer
};
// What a primitive command answered: drawn, data past the end, or a vertex index out of range.
enum class PRIM { Ok, Unparsed, BadIndex };
// Draws the primitive command at `cmd` (every pass of it).
PRIM primDrawCommand(DP2RUN& run, const D3DHAL_DP2COMMAND* cmd);

// ---- benchmark scene recognition (d3d/scene.cpp)
extern ULONG gul3DActivity, gulFlipCount, gbSceneCheckArmed, gulSceneState;
constexpr ULONG kNoBenchmarkImage = ~0u;
VOID vResetSceneDetection();
// At every flip of the primary.
VOID vCountSceneFlip();
// At the entry of DrawPrimitives2: arms the recognition once the flips fall in its window.
VOID vCheckSceneFlips(PDEV* ppdev);
// One indexed triangle list of `cPrimitives` with the call's vertex data (`cjVertices` bytes).
VOID vDetectBenchmarkScene(const D3DCONTEXT* ctx, USHORT cPrimitives, const BYTE* pjVertices, ULONG_PTR cjVertices);
// At a lock: the reference image a recognised scene would have chosen, reported and forgotten;
// kNoBenchmarkImage when none.
ULONG ulReportBenchmarkFrame();

// ---- clear (d3d/clear.cpp)
DWORD bD3dClear(D3DHAL_CLEAR2DATA* pData);
ULONG ulDepthFillValue(float d, const D3DCONTEXT* ctx);
ULONG ulDepthFillFormat(const D3DCONTEXT* ctx);
ULONG ulFloatToHwFloat(ULONG f, ULONG e, ULONG m);

// ---- render states (d3d/rstate.cpp)
// FALSE only for a shade mode the engine does not have; other states are taken as given.
BOOL bD3dSetRenderState(DWORD dwState, DWORD dwValue, D3DCONTEXT* ctx);

// ---- state sets (d3d/stateset.cpp)
STATESET* pBeginStateSet(D3DCONTEXT* ctx, ULONG handle);
VOID vEndStateSet(D3DCONTEXT* ctx);
BOOL bDeleteStateSet(D3DCONTEXT* ctx, ULONG handle);
VOID vExecuteStateSet(D3DCONTEXT* ctx, ULONG handle);
STATESET* pCaptureStateSet(D3DCONTEXT* ctx, ULONG handle);
STATESET* pStateSetFromHandle(const D3DCONTEXT* ctx, ULONG handle);
// The command's entries, run in order (the caller has checked they lie in its buffer).
VOID vD3dStateSetCommand(D3DCONTEXT* ctx, const D3DHAL_DP2STATESET* pEntries, ULONG count);
// While a set is recorded, the states go to it instead of the context: TRUE when one was taken
// (render states of 256 and above, and stage states out of range, are dropped, also TRUE).
BOOL bRecordRenderState(D3DCONTEXT* ctx, DWORD state, DWORD value);
BOOL bRecordStageState(D3DCONTEXT* ctx, DWORD stage, DWORD state, DWORD value);
// Frees the context's sets and their table.
VOID vFreeStateSets(D3DCONTEXT* ctx);

// ---- texture formats (d3d/texformat.cpp)
VOID vSetTextureFormat(const DD_SURFACE_LOCAL* pLcl, SURFREC* rec);
BOOL bFormatHasAlpha(const SURFREC* rec);
ULONG ulPitchCode(ULONG pitch);
ULONG ulLowestSetBit(USHORT us);
