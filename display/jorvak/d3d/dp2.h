// DrawPrimitives2: the vertex-format decoding, the stream and index bindings and the recorded state
// blocks the command walker shares with its state-set commands.
#pragma once

#include "dx/d3ddp2.h"
#include "jorvak/d3d/prim.h"

// Fills `pLayout` for `ulFvf`; FALSE for a format the engine cannot take.
BOOL bD3DDecodeFvf(ULONG ulFvf, VERTEXLAYOUT* pLayout);
inline VERTEXLAYOUT* pShaderLayout(D3DCTX* pCtx) { return reinterpret_cast<VERTEXLAYOUT*>(pCtx->ajShaderLayout); }

// Bindings of the newer interface; stream 0 is the only one drawn from.
VOID vD3DBindStream(D3DCTX* pCtx, ULONG ulStream, ULONG ulHandle, ULONG ulStride);
VOID vD3DBindIndices(D3DCTX* pCtx, ULONG ulHandle, ULONG ulStride);
BOOL bD3DSetVertexShader(D3DCTX* pCtx, ULONG ulHandle);  // FALSE: the handle does not decode

// A stage-0 stage state as TEXTURESTAGESTATE (ADDRESS sets U and V too) or a state block's
// execution stores it.
VOID vD3DStoreStageState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue, BOOL bFromBlock);

// State blocks: recording, and the STATESET operations.
#define SB_STAGE_STATES 25  // stage states 0 to 24 take part
#define SBM_VERTEX_SHADER 0x4
#define SBM_INDICES 0x8
#define SBM_STREAM(n) (0x8000u << (n))
BOOL bD3DRecording(const D3DCTX* pCtx);
VOID vD3DRecordRenderState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue);
VOID vD3DRecordStageState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue);
VOID vD3DRecordStream(D3DCTX* pCtx, ULONG ulStream, ULONG ulHandle, ULONG ulStride);
VOID vD3DRecordIndices(D3DCTX* pCtx, ULONG ulHandle, ULONG ulStride);
VOID vD3DRecordVertexShader(D3DCTX* pCtx, ULONG ulHandle);
VOID vD3DStateSet(D3DCTX* pCtx, ULONG ulOperation, ULONG ulHandle);
