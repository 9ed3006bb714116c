// The library's context: made with the device's one "M2R4"/"M2AM" overlay (frame stores that keep
// inside one 32-MB window, the non-local work area, the interface block, the decoder's mappings and
// its queue-server client), and taken down with it.
#include <cstring>
#include <initializer_list>

#include "gastrel/video/vl.h"

namespace {

// A failure is handled, so the runtime does not make the surface itself; a success leaves the
// runtime to give the surface its process memory.
DWORD dwAnswer(DD_CREATESURFACEDATA* lpData, HRESULT hr) {
    lpData->ddRVal = hr;
    return hr == DD_OK ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED;
}

ULONGLONG cjFrameStores(ULONG n, ULONG p, ULONG w, ULONG h) { return (578 / w) / 2 + ULONGLONG{(p * 3) / 2} * h * n + 368001; }

BOOL bCrosses(const VLCONTEXT* pvl, ULONG ulOffset, ULONG cj) {
    return ((pvl->ulWindowOffset + ulOffset) ^ (pvl->ulWindowOffset + ulOffset + cj - 1)) > 0x1FFFFFF;
}

// The frame-store block for n frames; one that would cross a window boundary is placed again
// behind a pad block reaching up to the boundary. 0 when none is had.
ULONG ulAllocFrameStores(VLCONTEXT* pvl, ULONG n) {
    PDEV* ppdev = pvl->ppdev;
    const ULONG P = pvl->ulPitchY, W = pvl->ulWidth, H = pvl->ulHeight;
    // The stores must fit one window; a size from the request is not let wrap.
    if (cjFrameStores(n, P, W, H) > VL_WINDOW) return 0;
    const ULONG cj = static_cast<ULONG>(cjFrameStores(n, P, W, H));
    CH* pch = nullptr;
    ULONG A = ulAddress(pHILAllocLocal(ppdev, cj, &pch, static_cast<LONG>(P), W, H));
    if (!A) return 0;
    const ULONG off = A - pvl->pjFrameBuffer;
    if (bCrosses(pvl, off, cj)) {
        bHILFreeVideoMemory(ppdev, pch);
        const ULONG cjPad = (((off >> 25) + 1) << 25) - off;
        CH* pchPad = nullptr;
        const BOOL bPad = pHILAllocLocal(ppdev, cjPad, &pchPad, 1, cjPad, 1) != nullptr;
        pch = nullptr;
        A = ulAddress(pHILAllocLocal(ppdev, cj, &pch, static_cast<LONG>(P), W, H));
        if (bPad) bHILFreeVideoMemory(ppdev, pchPad);
        if (!A) return 0;
    }
    pvl->hFrameStores = pch;
    return A;
}

// Frame i behind the chroma plane of frame i - 1; luma cleared to black, chroma to grey.
VOID vLayFrames(VLCONTEXT* pvl, ULONG A) {
    const ULONG P = pvl->ulPitchY, H = pvl->ulHeight, cjFrame = P * H * 3 / 2;
    for (ULONG i = 0; i < pvl->cFrameStores; ++i) {
        const ULONG ulY = A - pvl->pjFrameBuffer + i * cjFrame, ulC = ulY + P * H;
        const ULONG aul[3] = {ulY, ulC, ulC + P / 2};
        ULONG(*apl[3])[2] = {pvl->aulLuma, pvl->aulChromaU, pvl->aulChromaV};
        for (ULONG k = 0; k < 3; ++k) apl[k][i][0] = aul[k], apl[k][i][1] = aul[k] + P;
        BYTE* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(A + i * cjFrame));
        std::memset(pj, 0, P * H);
        std::memset(pj + P * H, 128, P * H / 2);
    }
}

VOID vFreeContext(VLCONTEXT* pvl) {
    PDEV* ppdev = pvl->ppdev;
    // The decoder's views go before the blocks they show.
    for (HDRVOBJ hdo : pvl->ahdoMappings) vHILUnmapFromProcess(hdo);
    for (CH* pch : {pvl->hFrameStores, pvl->hNonLocal, pvl->hInfoBlock})
        if (pch) bHILFreeVideoMemory(ppdev, pch);
    if (pvl->hClient) {
        vVLFreeCommandList(pvl);
        pvl->qsi.pfnUnregisterClient(pvl->hClient);
    }
    vHILSetVideoContext(ppdev, nullptr);
    bDdHILSharedMemFree(pvl);
}

}  // namespace

VLOVERLAYRECTS gVLOverlayRects;

DWORD bVLCreateMcSurface(DD_CREATESURFACEDATA* lpData, ULONG iSurface) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[iSurface];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    if (lpData->lpDDSurfaceDesc->dwBackBufferCount > 0) return dwAnswer(lpData, E_OUTOFMEMORY);
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    if (pHILGetVideoContext(ppdev)) return dwAnswer(lpData, DDERR_OUTOFVIDEOMEMORY);
    auto* pvl = static_cast<VLCONTEXT*>(pDdHILSharedMemCalloc(VL_CONTEXT_BYTES));
    if (!pvl) return dwAnswer(lpData, E_OUTOFMEMORY);
    vHILSetVideoContext(ppdev, pvl);
    vHILSetOverlayFieldMode(ppdev, 1);
    std::memset(pvl, 0, VL_CONTEXT_BYTES);
    pvl->ppdev = ppdev;
    PVOID pvRegisters = nullptr;
    bHILGetHardwareInfo(ppdev, &pvRegisters, &pvl->pjFrameBuffer, &pvl->cjFrameWindow);
    pvl->pjRegisters = static_cast<BYTE*>(pvRegisters);
    bHILGetOverlayState(ppdev, &pvl->ulOvClockShift);
    pvl->ulChipNibble = ulVLReg(pvl, 0xE0) >> 16 & 0xF;  // the byte at 0xE2
    pvl->bTimedPresent = 1;
    vVLInitScaling(pvl);
    pvl->bNonLocal = 1;

    pvl->qsi.dwSize = sizeof pvl->qsi;
    if (uQSGetProcessInterface(&pvl->qsi, QS_INTERFACE_VERSION) == QS_OK) {
        pvl->qsCaps.dwSize = sizeof pvl->qsCaps;
        pvl->qsi.pfnQueryCaps(ppdev, &pvl->qsCaps);
        if (pvl->qsi.pfnRegisterClient(ppdev, &pvl->hClient) != QS_OK) pvl->hClient = nullptr;
    }
    if (!pvl->hClient) {
        vFreeContext(pvl);
        return dwAnswer(lpData, DDERR_OUTOFVIDEOMEMORY);
    }

    const ULONG W = gbl->wWidth, H = (gbl->wHeight + 15u) & ~15u, P = (W + 31) & ~31u;
    if (!W || !H) {
        vFreeContext(pvl);
        return dwAnswer(lpData, DDERR_INVALIDPARAMS);
    }
    pvl->ulWidth = W;
    pvl->ulHeight = H;
    pvl->ulPitchY = pvl->ulPitchC = P;
    ULONG A = 0;
    for (ULONG n = VL_MAX_FRAMES; n >= 4 && !A; --n) {
        pvl->cFrameStores = n;
        A = ulAllocFrameStores(pvl, n);
    }
    if (!A) {
        vFreeContext(pvl);
        return dwAnswer(lpData, DDERR_OUTOFVIDEOMEMORY);
    }
    const ULONG off = A - pvl->pjFrameBuffer;
    pvl->ulWindowOffset += off & 0xFE000000;
    pvl->pjFrameWindow = pvl->pjFrameBuffer + (off & 0xFE000000);
    if (pvl->cjFrameWindow > VL_WINDOW) pvl->cjFrameWindow = VL_WINDOW;
    vLayFrames(pvl, A);
    const ULONG B = A + pvl->cFrameStores * P * H * 3 / 2;
    for (ULONG i = 0; i < 2; ++i) {
        pvl->apLocalBlocks[i] = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(B + i * VL_LOCAL_BLOCK_BYTES));
        pvl->apLocalBlocksHi[i] = pvl->apLocalBlocks[i] + VL_LOCAL_BLOCK_HI;
    }

    const ULONG ulNonLocal = ulAddress(pHILAllocNonLocal(ppdev, VL_NONLOCAL_BYTES, &pvl->hNonLocal));
    if (ulNonLocal) pvl->pvNonLocalUser = pHILMapToProcess(ppdev, ulNonLocal, VL_NONLOCAL_BYTES, &pvl->ahdoMappings[0]);
    if (pvl->pvNonLocalUser) {
        pvl->cjNonLocal = VL_NONLOCAL_BYTES;
        const ULONG Q = (pvl->pvNonLocalUser + 31) & ~31u;
        pvl->pjNonLocal = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(ulNonLocal + (Q - pvl->pvNonLocalUser)));
        pvl->apNonLocalBlocks[0] = Q;
        pvl->apNonLocalBlocks[1] = Q + VL_NONLOCAL_BLOCK_BYTES;
        pvl->pNonLocalTail = Q + VL_NONLOCAL_TAIL;
        pvl->pNonLocalMask = Q + VL_NONLOCAL_MASK;
        vVLSubPicOff(pvl);
    } else {
        // Without its view the decoder cannot reach the area: the library runs without it.
        if (pvl->hNonLocal) bHILFreeVideoMemory(ppdev, pvl->hNonLocal);
        pvl->hNonLocal = nullptr;
        pvl->bNonLocal = 0;
    }

    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pvl->hFrameStores);
    gbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    gbl->dwUserMemSize = VL_INTERFACE_BYTES;
    gbl->lPitch = VL_INTERFACE_BYTES;
    gbl->ddpfSurface.dwRGBBitCount = 16;
    gbl->ddpfSurface.dwRBitMask = gbl->ddpfSurface.dwGBitMask = gbl->ddpfSurface.dwBBitMask = 0xFFFFFFFF;
    lpData->lpDDSurfaceDesc->lPitch = VL_INTERFACE_BYTES;
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;

    const ULONG ulInfo = ulAddress(pHILAllocNonLocal(ppdev, VL_INTERFACE_BYTES, &pvl->hInfoBlock));
    if (ulInfo) pvl->pvInfoBlockUser = pHILMapToProcess(ppdev, ulInfo, VL_INTERFACE_BYTES, &pvl->ahdoMappings[1]);
    if (pvl->pvInfoBlockUser) {
        pvl->cjInfoBlock = VL_INTERFACE_BYTES;
        pvl->pjInterface = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(ulInfo));
    } else if (pvl->hInfoBlock) {
        bHILFreeVideoMemory(ppdev, pvl->hInfoBlock);
        pvl->hInfoBlock = nullptr;
    }
    pvl->pvFrameWindowUser = pHILMapToProcess(ppdev, pvl->pjFrameWindow, pvl->cjFrameWindow, &pvl->ahdoMappings[2]);
    vVLInitFieldScheduler(pvl, 2, 3, P, W, H);
    if (pvl->bTimedPresent) ulVLProbeFieldInterrupt(pvl);
    vHILSetOverlayFieldMode(ppdev, 1);
    return dwAnswer(lpData, DD_OK);
}

BOOL bVLDestroyMcSurface(DD_DESTROYSURFACEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    auto* pvl = static_cast<VLCONTEXT*>(pHILGetVideoContext(ppdev));
    if (!pvl) return TRUE;
    vHILSetOverlayFieldMode(ppdev, 0);
    bHILMiniportNotify(ppdev);  // no timed field may come after the frame stores are gone
    if (pvl->bNonLocal) vVLSubPicOff(pvl);
    lpData->lpDDSurface->lpGbl->dwReserved1 = 0;
    vFreeContext(pvl);
    return TRUE;
}
