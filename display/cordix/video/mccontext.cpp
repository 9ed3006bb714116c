// A decoder's life: creation with its queue-server client, binding pictures at each frame, status
// of the work submitted for a picture, and destruction.
#include <cstring>

#include "cordix/ddraw/hsl.h"
#include "cordix/video/mocomp.h"

namespace {

// Keeps one context per decoder, reached through dwDriverReserved1 of the runtime's object and
// recognised by its ulSize. DdCreateMoComp registers a queue-server client, finds the registers
// and video memory, and stores the context. DdBeginMoCompFrame ties a picture index to a surface
// and records its plane offsets, which the render calls then use. DdQueryMoCompStatus looks the
// surface up again to report on its picture, and DdDestroyMoComp gives everything back through
// vReleaseContext, which the failure paths of creation share.
PDEV* ppdevOfLocal(PDD_DIRECTDRAW_LOCAL lpDD) {
    return lpDD && lpDD->lpGbl ? static_cast<PDEV*>(lpDD->lpGbl->dhpdev) : nullptr;
}

ULONG ulRead(const MOCOMPCONTEXT* pmc, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pmc->pjRegisters + ulOffset));
}


// The register window and the start of local video memory, through the private control interface;
// a device that does not answer it is reached through its own record.
VOID vGetAccessRanges(MOCOMPCONTEXT* pmc) {
    PDEV* ppdev = pmc->ppdev;
    ULONG aulIn[4] = {16, 0x400104, 0, 0};
    // The zeroed buffer makes a call that writes nothing show up as no answer in the test below.
    ULONG aulOut[24] = {};
    ulDdHslEscape(ppdev, 0x7306, sizeof aulIn, aulIn, sizeof aulOut, aulOut);
    // An answer counts only if its first word gives the full 96 bytes of the 24-word buffer and
    // the register address is not zero.
    if (aulOut[0] == sizeof aulOut && aulOut[4]) {
        pmc->pjRegisters = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(aulOut[4]));
        pmc->pjVideoMemoryStart = aulOut[6];
    } else {
        vDebugPrint(DL_DECISION, "DdCreateMoComp: no access ranges, using the device's own");
        pmc->pjRegisters = ppdev->pHw->pjRegisters;
        pmc->pjVideoMemoryStart = reinterpret_cast<ULONG_PTR>(ppdev->pHw->pjVideoMemory);
    }
}

VOID vReleaseContext(MOCOMPCONTEXT* pmc) {
    // The sub-picture and the list go before the client, since returning a list needs the client's
    // handle. A half-made context can pass through here too: without a held list or a client those
    // steps do nothing.
    vDestroyMoCompSubpicture(pmc);
    vReleaseMoCompList(pmc);
    if (pmc->hClient) pmc->qsi.pfnUnregisterClient(pmc->hClient);
    pmc->hClient = 0;
    for (MOCOMPREADBACK& rb : pmc->aReadBack) vFreeMoCompReadBack(&rb);
    // pmcOf accepts a context only by this size, so clearing it retires the context before its
    // memory goes.
    pmc->ulSize = 0;
    bDdHslSharedMemFree(pmc);
}

}  // namespace

// Gives null for a missing object, an empty driver field or a record with the wrong size, so
// callers need just one test.
MOCOMPCONTEXT* pmcOf(DD_MOTIONCOMP_LOCAL* lpMoComp) {
    auto* pmc = lpMoComp ? reinterpret_cast<MOCOMPCONTEXT*>(static_cast<ULONG_PTR>(lpMoComp->dwDriverReserved1)) : nullptr;
    return pmc && pmc->ulSize == MOCOMP_SIZE ? pmc : nullptr;
}

DWORD APIENTRY DdCreateMoComp(DD_CREATEMOCOMPDATA* lpData) {
    // The early returns below rely on this value being in place already.
    lpData->ddRVal = E_INVALIDARG;
    PDEV* ppdev = ppdevOfLocal(lpData->lpDD);
    if (!ppdev || !lpData->lpMoComp || !lpData->lpData || lpData->dwDataSize < sizeof(DXVA_ConnectMode))
        return DDHAL_DRIVER_HANDLED;
    DXVA_ConnectMode connect;
    std::memcpy(&connect, lpData->lpData, sizeof connect);
    if (!bIsMoCompGuid(&connect.guidMode)) return DDHAL_DRIVER_HANDLED;
    auto* pmc = static_cast<MOCOMPCONTEXT*>(pDdHslSharedMemCalloc(MOCOMP_SIZE));
    if (!pmc) {
        lpData->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    std::memset(pmc, 0, MOCOMP_SIZE);
    lpData->ddRVal = DD_OK;
    pmc->ulSize = MOCOMP_SIZE;
    pmc->ulState = MOCOMP_CREATED;
    pmc->connect = connect;
    pmc->ulSubpicVariant = 1;
    pmc->lpDD = lpData->lpDD;
    pmc->ppdev = ppdev;

    pmc->qsi.dwSize = sizeof pmc->qsi;
    if (uQSGetProcessInterface(&pmc->qsi, QS_VERSION) == QS_OK) {
        pmc->qsCaps.dwSize = sizeof pmc->qsCaps;
        pmc->qsi.pfnQueryCaps(ppdev, &pmc->qsCaps);
        if (pmc->qsi.pfnRegisterClient(ppdev, &pmc->hClient) != QS_OK) pmc->hClient = 0;
    }
    // This one test covers both a missing queue-server interface and a refused registration, since
    // hClient is 0 in either case.
    if (!pmc->hClient) {
        vDebugPrint(DL_DECISION, "DdCreateMoComp: no queue-server client");
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        vReleaseContext(pmc);
        return DDHAL_DRIVER_HANDLED;
    }
    vGetAccessRanges(pmc);
    // All ones means that no picture has set a base yet; the first DdBeginMoCompFrame replaces it.
    pmc->ulWindowBase = 0xFFFFFFFF;
    // The low 16 bits of the register become the top half of the address: 0xE000 gives 0xE0000000.
    pmc->ulWindowOffset = (ulRead(pmc, 0x148) & 0xFFFF) << 16;
    // A throwaway state with nothing but the register pointer is enough to switch the sub-picture
    // display off.
    SUBPICSTATE regs{};
    regs.pjRegisters = pmc->pjRegisters;
    vSubpicDisplayOff(&regs);
    pmc->ulChipRevision = ulRead(pmc, 0xE0) >> 16 & 0xF;
    lpData->lpMoComp->dwDriverReserved1 = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pmc));
    if (std::memcmp(&connect.guidMode, &DXVA_ModeMPEG2_D, sizeof(GUID)) == 0 && !bCreateMoCompSubpicture(pmc)) {
        vDebugPrint(DL_DECISION, "DdCreateMoComp: no sub-picture memory");
        // The context is already published at this point, so the pointer has to be withdrawn
        // before the memory is released.
        lpData->lpMoComp->dwDriverReserved1 = 0;
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        vReleaseContext(pmc);
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdBeginMoCompFrame(DD_BEGINMOCOMPFRAMEDATA* lpData) {
    MOCOMPCONTEXT* pmc = pmcOf(lpData->lpMoComp);
    DD_SURFACE_LOCAL* lcl = lpData->lpDestSurface;
    if (!pmc || !lcl || !lcl->lpGbl || !lpData->lpInputData || lpData->dwInputDataSize < sizeof(DWORD)) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // The call ends before any state changes, so the decoder can simply try the same frame again.
    if (bDdHslOverlayBusy(lcl)) {
        lpData->ddRVal = E_PENDING;
        return DDHAL_DRIVER_HANDLED;
    }
    DWORD c;
    std::memcpy(&c, lpData->lpInputData, sizeof c);
    if (c >= MOCOMP_PICTURES) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const ULONG ulChip = static_cast<ULONG>(gbl->fpVidMem) + pmc->ulWindowOffset;
    const ULONG b = ulChip & 0xFF000000;
    // Also true for the first picture, because the low 24 bits of b are 0 and the base is still
    // all ones.
    if (b < pmc->ulWindowBase) {
        // Every address stays an offset from the lowest 16-MB base seen.
        const ULONG ulMove = pmc->ulWindowBase == 0xFFFFFFFF ? 0 : pmc->ulWindowBase - b;
        // Moving the base down makes the offsets grow by the same amount. If the base falls from
        // 0xE1000000 to 0xE0000000, each recorded plane gains 0x01000000 and still names the same
        // memory.
        for (LONG i = 0; ulMove && i <= pmc->iHighest; ++i) {
            MOCOMPPICTURE& p = pmc->aPictures[i];
            if (!p.ulY) continue;
            p.ulY += ulMove;
            p.ulCb += ulMove;
            p.ulCr += ulMove;
        }
        pmc->ulWindowBase = b;
    }
    const ULONG lPitch = static_cast<ULONG>(gbl->lPitch), cy = gbl->wHeight;
    MOCOMPPICTURE& p = pmc->aPictures[c];
    // DdQueryMoCompStatus finds the picture by this pointer, and DdRenderMoComp refuses indexes
    // that have none.
    pmc->apSurfaces[c] = lcl;
    vMoCompPlanes(&p, ulChip - pmc->ulWindowBase, lPitch, cy);
    pmc->lPitch = lPitch;
    pmc->lChromaPitch = p.ulChromaPitch;
    pmc->cx = gbl->wWidth;
    pmc->cy = cy;
    // Bounds the loops over pictures here and in DdQueryMoCompStatus, so it only ever goes up.
    if (static_cast<LONG>(c) > pmc->iHighest) pmc->iHighest = static_cast<LONG>(c);
    pmc->ulState = MOCOMP_FRAME_BEGUN;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdEndMoCompFrame(DD_ENDMOCOMPFRAMEDATA* lpData) {
    MOCOMPCONTEXT* pmc = pmcOrRefuse(lpData);
    if (!pmc) return DDHAL_DRIVER_HANDLED;
    // Nothing is submitted here; the command list already went out in DdRenderMoComp.
    pmc->ulState = MOCOMP_FRAME_ENDED;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdQueryMoCompStatus(DD_QUERYMOCOMPSTATUSDATA* lpData) {
    MOCOMPCONTEXT* pmc = pmcOrRefuse(lpData);
    if (!pmc) return DDHAL_DRIVER_HANDLED;
    lpData->ddRVal = DD_OK;
    for (LONG i = 0; i <= pmc->iHighest; ++i) {
        // Only the first slot holding this surface is judged. A surface bound to no slot leaves
        // the answer at DD_OK.
        if (pmc->apSurfaces[i] != lpData->lpSurface || !lpData->lpSurface) continue;
        if (!pmc->abPending[i]) break;
        if (!bMoCompPictureDone(pmc, static_cast<ULONG>(i))) {
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            break;
        }
        // Later queries for this picture then succeed without asking the queue server again.
        pmc->abPending[i] = 0;
        break;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdDestroyMoComp(DD_DESTROYMOCOMPDATA* lpData) {
    MOCOMPCONTEXT* pmc = pmcOrRefuse(lpData);
    if (!pmc) return DDHAL_DRIVER_HANDLED;
    vReleaseContext(pmc);
    lpData->lpMoComp->dwDriverReserved1 = 0;
    gflMoCompLocks = 0;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
