// Command buffers of the Direct3D contexts: 64-KB lists from the queue server, the ring of the time
// stamps of the last submissions, reservation and commit with reference tracking, and the busy tests
// of surfaces.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ring/pm4.h"

namespace {

BOOL bRetired(D3DDEVICEDATA* pDev, ULONG fl, ULONGLONG li) {
    const ULONG u = pDev->pqsi->pfnTimeStampRetired(pDev->hClient, fl, ULONG(li), ULONG(li >> 32));
    return u == 0 || u == QSERR_UNAVAILABLE;
}

VOID vScratch(D3DCMDBUF* pcb) {
    pcb->cdwFree = 0;
    pcb->pulWrite = pcb->pDevice->aulScratch;
}

}  // namespace

ULONG bGetCommandList(D3DCMDBUF* pcb, BOOL bReemit) {
    D3DDEVICEDATA* pDev = pcb->pDevice;
    D3DCONTEXTDATA* ctx = pcb->pContext;
    const ULONG s = pDev->iListSlot;
    const ULONGLONG liPrevious = pDev->aliStamp[s <= 1 ? D3D_LIST_RING - 1 : s - 1];
    QSALLOCLIST& r = ctx->request;
    ULONG u = QSERR_NO_DMA_MEMORY;
    // Memory comes back as the chip retires lists: a chip that stops retiring ends the asking with
    // the failure, not a spin.
    vPollChip("bGetCommandList - no list came free", [&] {
        std::memset(&r, 0, sizeof r);
        r.dwSize = 64;
        r.hclient = pDev->hClient;
        r.cjBytes = D3D_LIST_DWORDS * 4;
        u = pDev->pqsi->pfnAllocList(&r);
        return u != QSERR_NO_DMA_MEMORY || bRetired(pDev, 0x200, liPrevious);
    });
    pcb->ulError = u;
    if (u != QS_OK) {
        vScratch(pcb);
        return 0;
    }
    pcb->hList = r.hOutList;
    pcb->pulList = pcb->pulWrite = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(r.pvList));
    pcb->cdwFree = D3D_LIST_DWORDS;
    pcb->cdwBase = 0;
    pDev->iListSlot = pDev->iListSlot >= D3D_LIST_RING - 1 ? 1 : pDev->iListSlot + 1;
    pcb->iSlot = pDev->iListSlot;
    if (bReemit) {
        ctx->flDirty = D3DDIRTY_ALL;
        vEmitDirtyState(ctx);
        pcb->cdwBase = D3D_LIST_DWORDS - pcb->cdwFree;
    }
    return pcb->cdwFree;
}

VOID vSubmitCommandList(D3DCMDBUF* pcb, ULONG fl) {
    if (pcb->ulError) return;
    D3DDEVICEDATA* pDev = pcb->pDevice;
    QSALLOCLIST& r = pcb->pContext->request;
    std::memset(&r, 0, sizeof r);
    r.dwSize = 64;
    r.flags = fl;
    r.hclient = pDev->hClient;
    r.hInList = pcb->hList;
    r.cjBytes = (D3D_LIST_DWORDS - pcb->cdwFree) * 4;
    r.pvList = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pcb->pulList));
    const ULONG u = pDev->pqsi->pfnSubmitList(&r);
    if (u != QS_OK) {
        pDev->aliStamp[pcb->iSlot] = 0;
        pcb->ulError = u;
        vScratch(pcb);
        return;
    }
    const ULONGLONG li = ULONGLONG(r.ulTimeStampHigh) << 32 | r.ulTimeStampLow;
    pDev->aliStamp[pcb->iSlot] = li;
    // A submitted list belongs to the queue server: nothing more is written into it.
    vScratch(pcb);
    pcb->ulError = QSERR_NOT_OWNER;
}

VOID vFreeCommandList(D3DCMDBUF* pcb) {
    if (pcb->ulError) return;
    QSALLOCLIST& r = pcb->pContext->request;
    std::memset(&r, 0, sizeof r);
    r.dwSize = 64;
    r.hclient = pcb->pDevice->hClient;
    r.hInList = pcb->hList;
    pcb->pDevice->pqsi->pfnFreeList(&r);
    pcb->iSlot = 0;
    pcb->ulError = QSERR_NOT_OWNER;
    vScratch(pcb);
}

ULONG* pReserveWordsRaw(ULONG n, D3DCMDBUF* pcb) {
    if (pcb->cdwFree < n) {
        if (!pcb->ulError) vSubmitCommandList(pcb, QSF_RETIRE);
        bGetCommandList(pcb, FALSE);
    }
    // Words that find no list go to the scratch area, which holds any one reservation.
    if (pcb->cdwFree < n) vScratch(pcb);
    return pcb->pulWrite;
}

ULONG* pReserveWords(ULONG n, D3DCMDBUF* pcb) {
    if (pcb->cdwFree < n) {
        if (!pcb->ulError) vSubmitCommandList(pcb, QSF_RETIRE);
        bGetCommandList(pcb, TRUE);
    }
    if (pcb->cdwFree < n) vScratch(pcb);
    return pcb->pulWrite;
}

ULONG uCommitWords(ULONG* pulEnd, ULONG cRef, D3DCMDBUF* pcb) {
    const auto n = static_cast<ULONG>(pulEnd - pcb->pulWrite);
    if (pcb->cdwFree == 0) return n * 4;  // scratch
    D3DCONTEXTDATA* ctx = pcb->pContext;
    D3DDEVICEDATA* pDev = pcb->pDevice;
    for (ULONG i = 0; i < cRef && i < 2; ++i)
        if (D3DSURFOBJ* o = ctx->apRef[i]) vD3DMarkUse(pDev, ctx, &o->flState, &o->iSlot, &o->iContext);
    if (D3DVERTEXBUFFER* pvb = ctx->pvbRef) vD3DMarkUse(pDev, ctx, &pvb->flState, &pvb->iSlot, &pvb->iContext);
    pcb->pulWrite = pulEnd;
    pcb->cdwFree -= n;
    return n * 4;
}

VOID vD3DSubmitWhenLow(D3DCMDBUF* pcb) {
    if (pcb->cdwFree && pcb->cdwFree < D3D_LOW_WORDS) uFlushCommandBuffer(pcb);
}

ULONG uFlushCommandBuffer(D3DCMDBUF* pcb) {
    if (pcb->ulError == QS_OK && D3D_LIST_DWORDS - pcb->cdwFree <= pcb->cdwBase) return pcb->cdwFree;
    if (!pcb->ulError) vSubmitCommandList(pcb, QSF_RETIRE);
    return bGetCommandList(pcb, TRUE);
}

VOID vD3DMarkUse(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* ctx, ULONG* pflState, ULONG* piSlot, ULONG* piContext) {
    // A list of another context that reads the object goes out first, so the order of use holds.
    if (*piContext && *piContext != ctx->iSlot && *piContext < D3D_CONTEXT_SLOTS)
        if (D3DCONTEXTDATA* other = pDev->apContext[*piContext]; other && other->pcb && other->pcb->iSlot == *piSlot)
            uFlushCommandBuffer(other->pcb);
    *piContext = ctx->iSlot, *pflState |= 1, *piSlot = ctx->pcb->iSlot;
}

BOOL bD3DUseIdle(D3DDEVICEDATA* pDev, ULONG* pflState, ULONG* piSlot, ULONG iContext, ULONG fl) {
    if (!(*pflState & 1) || !pDev->pqsi) return TRUE;
    if (iContext && iContext < D3D_CONTEXT_SLOTS)
        if (D3DCONTEXTDATA* ctx = pDev->apContext[iContext]; ctx && ctx->pcb && ctx->pcb->iSlot == *piSlot)
            uFlushCommandBuffer(ctx->pcb);
    if (*piSlot >= D3D_LIST_RING || !bRetired(pDev, fl, pDev->aliStamp[*piSlot])) return FALSE;
    *pflState &= ~1u, *piSlot = 0;
    return TRUE;
}

BOOL bSurfaceIdle(D3DDEVICEDATA* pDev, D3DSURFOBJ* o, ULONG fl) {
    return !o || bD3DUseIdle(pDev, &o->flState, &o->iSlot, o->iContext, fl);
}

VOID vFlushEngineCache(D3DCONTEXTDATA* ctx, ULONG ulKind) {
    ULONG* p = pReserveWordsRaw(4, ctx->pcb);
    *p++ = 0x709;
    *p++ = REG(ctx, 0x709);
    *p++ = 0xC95;
    *p++ = ulKind == 1 ? 1 : ulKind == 2 ? 4 : ulKind == 3 ? 5 : 0;
    uCommitWords(p, 0, ctx->pcb);
}

VOID vReleaseContextHardware(D3DDEVICEDATA* pDev, ULONG iSlot) {
    D3DCONTEXTDATA* ctx = pDev->apContext[iSlot];
    if (!ctx || !ctx->pcb) return;
    // The picture drawn at the larger size goes to the target before the buffers go.
    vResolveSupersample(ctx, nullptr, 2);
    D3DCMDBUF* pcb = ctx->pcb;
    if (!pcb->ulError) {
        vFlushEngineCache(ctx, 3);
        if (D3D_LIST_DWORDS - pcb->cdwFree > pcb->cdwBase) {
            const ULONG s = pcb->iSlot;
            vSubmitCommandList(pcb, QSF_RETIRE);
            // The wait lets the chip run; a list that never retires is left to the queue server.
            for (int i = 0; i < 16 && pDev->aliStamp[s] && !bRetired(pDev, QSF_PRIMARY | QSF_WAIT, pDev->aliStamp[s]); ++i) {
            }
        } else {
            vFreeCommandList(pcb);
        }
    }
    ctx->pcb = nullptr;
    vFreeSupersampleBuffers(ctx);
}
