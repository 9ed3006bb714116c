// Which context the engine holds, the decoding of vertex formats, the choice of vertex emitter and
// the two senders of single triangles.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kTriangleReserve = 32;
constexpr ULONG kMaxStride = 168;

// Brings one coordinate of the three vertices to the shortest way round the wrap.
VOID vWrapCoordinate(FLOAT* a, FLOAT* b, FLOAT* c) {
    FLOAT* v[3] = {a, b, c};
    for (FLOAT* p : v) {
        // The integer part toward zero: what floor is above 1 and ceil below 0 (no library here).
        const FLOAT whole = (*p > 1.0f || *p < 0.0f) && *p > -8.0e6f && *p < 8.0e6f ? static_cast<FLOAT>(static_cast<LONG>(*p)) : 0.0f;
        if (*p > 1.0f) *p -= whole;
        else if (*p < 0.0f) *p = *p - whole + 1.0f;
    }
    auto wide = [](FLOAT d) { return d > 0.5f || d < -0.5f; };
    const bool ca = wide(*c - *a), bc = wide(*b - *c), ab = wide(*a - *b);
    if (ca && bc) {
        if (*c < *b) *c += 1.0f;
        else *a += 1.0f, *b += 1.0f;
    } else if (bc && ab) {
        if (*a > *b) *b += 1.0f;
        else *a += 1.0f, *c += 1.0f;
    } else if (ab && ca) {
        if (*c > *a) *a += 1.0f;
        else *b += 1.0f, *c += 1.0f;
    }
}

ULONG ulStageWrap(const D3DCONTEXT* pctx, ULONG s) { return pctx->dwWrap[pctx->dwTexCoordIndex[s] & 7] & 3; }

VOID vWrapTexCoords(const D3DCONTEXT* pctx, BYTE* v0, BYTE* v1, BYTE* v2, const VERTEXLAYOUT* pvl) {
    for (ULONG s = 0; s < 2; ++s) {
        if (!bStageTextured(pctx, s)) continue;
        const ULONG off = pvl->aulTexSet[pctx->dwTexCoordIndex[s] & 7];
        const ULONG wrap = ulStageWrap(pctx, s);
        for (ULONG k = 0; k < 2; ++k) {
            if (!(wrap & (1u << k))) continue;
            FLOAT a, b, c;
            const ULONG at = off + 4 * k;
            std::memcpy(&a, v0 + at, 4), std::memcpy(&b, v1 + at, 4), std::memcpy(&c, v2 + at, 4);
            vWrapCoordinate(&a, &b, &c);
            std::memcpy(v0 + at, &a, 4), std::memcpy(v1 + at, &b, 4), std::memcpy(v2 + at, &c, 4);
        }
    }
}

}  // namespace

BOOL bStageTextured(const D3DCONTEXT* pctx, ULONG s) { return pctx->dwTss[s][D3DTSS_TEXTUREMAP] != 0; }

VOID vPrepareDraw(D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl) {
    vD3DValidateContext(pctx);
    vD3DSelectVertexEmitter(pctx, pvl);
}

ULONG ulPacketFormat(const D3DCONTEXT* pctx) {
    ULONG fl = 0;
    if (!(pctx->dwFVF & D3DFVF_DIFFUSE) && !pctx->bAddDiffuse) fl |= PKT_NO_DIFFUSE;
    if (!(pctx->dwFVF & D3DFVF_SPECULAR) && !pctx->bAddSpecular) fl |= PKT_NO_SPECULAR;
    const ULONG c = (bStageTextured(pctx, 0) ? 1 : 0) + (bStageTextured(pctx, 1) ? 1 : 0);
    return fl | (c == 0 ? 0xF0 : c == 1 ? 0xC0 : 0);
}

VOID vD3DValidateContext(D3DCONTEXT* pctx) {
    SHAREDBLOCK* psb = pctx->ppdev->pShared;
    if (psb->pvD3DContext != pctx || pctx->bForceResend) {
        pctx->dwDirty = DIRTY_ALL;
        psb->pvD3DContext = pctx;
        pctx->bForceResend = 0;
    }
    pctx->pTarget = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
    if (pctx->pTarget && pctx->pTarget->fpVidMem != pctx->dwTargetId) pctx->dwDirty |= DIRTY_TARGET;
    if (pctx->dwDirty || pctx->dwRegDirty || pctx->dwTexDirty[0] || pctx->dwTexDirty[1]) vD3DRebuildState(pctx);
}

VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG bEnable) {
    ppdev->pShared->pvD3DContext = nullptr;
    if (bEnable) return;
    for (D3DCONTEXT* pctx = ppdev->pctxFirst; pctx; pctx = pctx->pNext)
        if (pctx->pLocalSlot && pctx->ppdev == ppdev) pctx->pTarget = pctx->pZBuffer = nullptr;
}

HRESULT hrDecodeFVF(ULONG fvf, VERTEXLAYOUT* pvl) {
    *pvl = {};
    if ((fvf & 0xE011) || !(fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return E_INVALIDARG;
    ULONG cj = 12;
    if (fvf & D3DFVF_XYZRHW) pvl->ulRhw = 12, cj = 16;
    if (fvf & D3DFVF_PSIZE) pvl->ulPointSize = cj, cj += 4;
    if (fvf & D3DFVF_DIFFUSE) pvl->ulDiffuse = cj, cj += 4;
    if (fvf & D3DFVF_SPECULAR) pvl->ulSpecular = cj, cj += 4;
    pvl->cjBeforeTex = cj;
    const ULONG cSets = (fvf >> 8) & 0xF;
    for (ULONG j = 0; j < cSets && j < 8; ++j) {
        pvl->aulTexSet[j] = cj;
        static const ULONG kSizes[4] = {8, 12, 16, 4};
        cj += fvf < 0x10000 ? 8 : kSizes[(fvf >> (16 + 2 * j)) & 3];
    }
    pvl->cjStride = cj;
    return S_OK;
}

VOID vD3DSelectVertexEmitter(D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl) {
    if (pctx->ppdev->flAppCompat2 & AC2_ZCLAMP_EMITTER) {
        pctx->pfnEmitVertex = vEmitVertexZClamp;
        return;
    }
    ULONG n = 0;
    if ((pctx->dwStateFlags & SF_VERTEX_W) && pvl->ulRhw) n |= 1;
    if (pvl->ulDiffuse) n |= 2;
    if (pvl->ulSpecular) n |= 4;
    if (bStageTextured(pctx, 0)) n |= 8;
    if (bStageTextured(pctx, 1)) n |= 16;
    pctx->pfnEmitVertex = VertexEmitters[n];
}

VOID vSendTriangle(D3DCONTEXT* pctx, const BYTE* v0, const BYTE* v1, const BYTE* v2, const VERTEXLAYOUT* pvl) {
    const ULONG t0 = pvl->aulTexSet[pctx->dwTexCoordIndex[0] & 7], t1 = pvl->aulTexSet[pctx->dwTexCoordIndex[1] & 7];
    PDEV* ppdev = pctx->ppdev;
    if (!vFifoReserve(ppdev, kTriangleReserve)) return;
    vFifoWriteDword(ppdev->pulFifo, 0, PKT_DRAW | 0x30000 | ulPacketFormat(pctx));
    pctx->pfnEmitVertex(pctx, v1, pvl, t0, t1);
    pctx->pfnEmitVertex(pctx, v2, pvl, t0, t1);
    pctx->pfnEmitVertex(pctx, v0, pvl, t0, t1);
}

VOID vSendTriangleWrapped(D3DCONTEXT* pctx, const BYTE* v0, const BYTE* v1, const BYTE* v2, const VERTEXLAYOUT* pvl) {
    const bool bWraps = (bStageTextured(pctx, 0) && ulStageWrap(pctx, 0)) || (bStageTextured(pctx, 1) && ulStageWrap(pctx, 1));
    if (!bWraps || pvl->cjStride > kMaxStride) {
        vSendTriangle(pctx, v0, v1, v2, pvl);
        return;
    }
    BYTE aj[3][kMaxStride];
    std::memcpy(aj[0], v0, pvl->cjStride), std::memcpy(aj[1], v1, pvl->cjStride), std::memcpy(aj[2], v2, pvl->cjStride);
    vWrapTexCoords(pctx, aj[0], aj[1], aj[2], pvl);
    vSendTriangle(pctx, aj[0], aj[1], aj[2], pvl);
}
