// The decoder context of the decode-assist surfaces: made with the first "M2R4" or "M2AM" overlay
// (frame buffers that keep inside one 32-MB window of the chip, sub-picture memory, the control
// block and the player's mappings of them), and taken down with it.
#include <cstring>
#include <initializer_list>

#include "cordix/ddraw/hil.h"
#include "cordix/video/decode.h"

namespace {

// Builds and tears down the device's single decoder context. Creation registers a queue-server
// client, sizes and places the frames inside one 32-MB window, lays the frame and sub-picture
// tables over that memory, maps it to the player, and adds AGP memory for sub-picture staging and
// the control block, both of which it can do without. The context is zeroed and made known to the
// driver at the start, so a later failure can hand a half-built one to vFreeContext, which
// releases what is there. Destruction stops the display first and then takes the same way out.
constexpr ULONG kWindow = 0x2000000;  // the chip reaches video memory in 32-MB windows
constexpr ULONG kPairBytes = 147200;   // a colour-change table and its bitmap

ULONG ulReg(const DECODECONTEXT* pdc, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pdc->pjRegisters + ulOffset));
}

DWORD dwRefuse(DD_CREATESURFACEDATA* lpData, HRESULT hr) {
    lpData->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

// A frame takes 3/2 of pitch times height, luma plus half as much chroma. For 720 x 480 the pitch
// is 768, so a frame is 1152 * 480 = 552960 bytes and five with the constant are 3132801. The
// constant leaves room for the two kPairBytes blocks behind the frames. The width must not be
// zero, which creation checks beforehand.
ULONG cjFrameMemory(ULONG n, ULONG p, ULONG w, ULONG h) { return (578 / w) / 2 + n * (3 * p / 2) * h + 368001; }

BOOL bStraddles(const DECODECONTEXT* pdc, const CH* pch, ULONG cj) {
    const ULONG ulStart = pch->pjLinear - pdc->ulVideoMemory + pdc->ulWindowOffset;
    // Compares the windows of the first and last byte, so a block that ends exactly at a boundary
    // does not count: 0x100000 bytes at 0x1F00000 end at 0x1FFFFFF, still in window 0.
    return ulStart / kWindow != (ulStart + cj - 1) / kWindow;
}

// Frame memory for n frames that does not cross a window boundary: a block that would is moved off
// the boundary by a filler that takes the space up to it (the heap may place either way, so the
// filler is tried below the boundary, then above it) and is given back once the block is had.
CH* pchAllocFrames(DECODECONTEXT* pdc, ULONG n) {
    PDEV* ppdev = pdc->ppdev;
    const ULONG cj = cjFrameMemory(n, pdc->lPitch, pdc->cx, pdc->cy);
    CH* pch = nullptr;
    if (!ulDdHilAllocVideoMemory(ppdev, cj, &pch, pdc->lPitch, pdc->cx, pdc->cy)) return nullptr;
    if (!bStraddles(pdc, pch, cj)) return pch;
    const ULONG ulStart = pch->pjLinear - pdc->ulVideoMemory + pdc->ulWindowOffset;
    const ULONG ulBoundary = (ulStart / kWindow + 1) * kWindow;
    // Both sizes come from the first placement. A block of 0x300000 at 0x1F00000 crosses
    // 0x2000000, so the fillers are 0x100000, the part below the boundary, and then 0x200000, the
    // part above it.
    for (ULONG cjFiller : {ulBoundary - ulStart, ulStart + cj - ulBoundary}) {
        // The block goes back before the filler is requested, so that the filler can take its
        // place; from here until the next allocation pch names freed memory.
        bDdHilFreeMemory(ppdev, pch);
        CH* pchFiller = nullptr;
        if (!ulDdHilAllocVideoMemory(ppdev, cjFiller, &pchFiller, 1, cjFiller, 1)) return nullptr;
        // The result of the next call is not looked at; the null test below depends on pch being
        // cleared here.
        pch = nullptr;
        ulDdHilAllocVideoMemory(ppdev, cj, &pch, pdc->lPitch, pdc->cx, pdc->cy);
        // Freed before the outcome is tested, so none of the ways out leaves the filler allocated.
        bDdHilFreeMemory(ppdev, pchFiller);
        if (!pch) return nullptr;
        if (!bStraddles(pdc, pch, cj)) return pch;
    }
    bDdHilFreeMemory(ppdev, pch);
    return nullptr;
}

// The frame table and the sub-picture tables behind the frames; planes cleared to black.
VOID vLayFrames(DECODECONTEXT* pdc) {
    const ULONG p = pdc->lPitch, h = pdc->cy;
    BYTE* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pdc->pchFrames->pjLinear));
    ULONG ulY = pdc->pchFrames->pjLinear - pdc->ulVideoMemory;
    for (ULONG i = 0; i < pdc->cFrames; ++i) {
        // Cb and Cr share each chroma line, Cb in the left half and Cr in the right, so both step
        // by the full pitch. With pitch 768, height 480 and a frame at 0, Cb is at 368640, Cr at
        // 369024 and the next frame at 552960.
        const ULONG ulCb = ulY + p * h, ulCr = ulCb + p / 2;
        pdc->aFrames[i] = {{ulY, ulY + p, ulCb, ulCb + p, ulCr, ulCr + p}};
        ulY = ulCr - p / 2 + p * h / 2;
    }
    const ULONG cjFrames = pdc->cFrames * 3 * p * h / 2;
    for (ULONG i = 0; i < pdc->cFrames; ++i) {
        BYTE* pjFrame = pj + i * 3 * p * h / 2;
        std::memset(pjFrame, 0, p * h);
        // 128 is the neutral chroma value; zero in these planes would show as a strong tint
        // instead of black.
        std::memset(pjFrame + p * h, 128, p * h / 2);
    }
    // Frame offsets count from the start of video memory, but the sub-picture tables need chip
    // addresses, hence the added ulWindowOffset. apjTable and aulTable must keep naming the same
    // bytes, one for the driver and one for the chip.
    const ULONG ulChip = pdc->pchFrames->pjLinear - pdc->ulVideoMemory + pdc->ulWindowOffset + cjFrames;
    for (ULONG i = 0; i < 2; ++i) {
        pdc->apjTable[i] = pj + cjFrames + i * kPairBytes;
        pdc->apjBitmap[i] = pdc->apjTable[i] + SUBPIC_TABLE_BYTES;
        pdc->aulTable[i] = ulChip + i * kPairBytes;
        pdc->aulBitmap[i] = pdc->aulTable[i] + SUBPIC_TABLE_BYTES;
        std::memset(pdc->apjTable[i], 0xFF, SUBPIC_TABLE_BYTES);
        std::memset(pdc->apjBitmap[i], 0, SUBPIC_BITMAP_BYTES);
    }
}

// Accepts a context built only in part, since the members not yet reached are still zero and are
// tested. The command list goes back before the client it belongs to is unregistered, and the
// driver's context pointer is cleared before the memory is freed, so a later hook finds no context
// instead of a dead one.
VOID vFreeContext(DECODECONTEXT* pdc) {
    PDEV* ppdev = pdc->ppdev;
    if (pdc->pchFrames) bDdHilFreeMemory(ppdev, pdc->pchFrames);
    if (pdc->pchSubpic) bDdHilFreeMemory(ppdev, pdc->pchSubpic);
    if (pdc->pchControl) bDdHilFreeMemory(ppdev, pdc->pchControl);
    if (pdc->hClient) {
        vFreeDecodeCommandList(pdc, QSF_FREE_CONSUME);
        pdc->qsi.pfnUnregisterClient(pdc->hClient);
    }
    vDdHilSetContext(ppdev, nullptr);
    bDdHILSharedMemFree(pdc);
}

}  // namespace

BOOL bDecodeAssistSurface(const PDEV* ppdev, const DDPIXELFORMAT& pf) {
    return !(ppdev->flOptions & OPT_NO_DECODE_ASSIST) && (pf.dwFlags & DDPF_FOURCC) && (pf.dwFourCC == MAKEFOURCC('M', '2', 'R', '4') || pf.dwFourCC == MAKEFOURCC('M', '2', 'A', 'M'));
}

DWORD bCreateDecodeContext(DD_CREATESURFACEDATA* lpData, ULONG iSurface) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[iSurface];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    // The runtime is told of every failure: a driver that did not handle the creation would have
    // the runtime make the surface itself.
    if (lpData->lpDDSurfaceDesc->dwBackBufferCount) return dwRefuse(lpData, E_OUTOFMEMORY);
    // One context per device: a second overlay is refused for as long as the first exists.
    if (pDdHilGetContext(ppdev)) return dwRefuse(lpData, DDERR_OUTOFVIDEOMEMORY);
    auto* pdc = static_cast<DECODECONTEXT*>(pDdHILSharedMemCalloc(sizeof(DECODECONTEXT)));
    if (!pdc) return dwRefuse(lpData, E_OUTOFMEMORY);
    std::memset(pdc, 0, sizeof *pdc);
    pdc->ppdev = ppdev;
    // From here on a refusal has to go through vFreeContext, or the driver would keep a context
    // for a surface that was never made.
    vDdHilSetContext(ppdev, pdc);
    vDdHilSetOverlayOwner(ppdev, 1);
    PVOID pvRegisters = nullptr;
    bDdHilGetApertures(ppdev, &pvRegisters, &pdc->ulVideoMemory, &pdc->cjVideoMemory);
    pdc->pjRegisters = static_cast<BYTE*>(pvRegisters);
    ulDdHilGetEcpShift(ppdev, &pdc->ulDecimation);
    pdc->ulRevision = ulReg(pdc, 0xE0) >> 16 & 0xF;
    pdc->ulWindowOffset = ulReg(pdc, 0x148) << 16;
    pdc->bPresentationOn = 1;

    pdc->qsi.dwSize = sizeof pdc->qsi;
    if (uQSGetProcessInterface(&pdc->qsi, QS_VERSION) == QS_OK) {
        pdc->qsCaps.dwSize = sizeof pdc->qsCaps;
        pdc->qsi.pfnQueryCaps(ppdev, &pdc->qsCaps);
        // A missing interface and a failed registration both end with hClient at zero, and the one
        // test below covers them.
        if (pdc->qsi.pfnRegisterClient(ppdev, &pdc->hClient) != QS_OK) pdc->hClient = 0;
    }
    if (!pdc->hClient) {
        vFreeContext(pdc);
        return dwRefuse(lpData, DDERR_OUTOFVIDEOMEMORY);
    }

    pdc->cx = gbl->wWidth;
    // Height goes up to a multiple of 16 and pitch to a multiple of 128: 1080 lines become 1088,
    // and a width of 720 gets a pitch of 768.
    pdc->cy = (gbl->wHeight + 15u) & ~15u;
    pdc->lPitch = (pdc->cx + 127u) & ~127u;
    if (!pdc->cx || !pdc->cy || pdc->lPitch > 2048) {
        vFreeContext(pdc);
        return dwRefuse(lpData, DDERR_INVALIDPARAMS);
    }
    gbl->lPitch = static_cast<LONG>(pdc->lPitch);
    gbl->ddpfSurface.dwRGBBitCount = 12;
    gbl->ddpfSurface.dwRBitMask = gbl->ddpfSurface.dwGBitMask = gbl->ddpfSurface.dwBBitMask = 0xFFFFFFFF;

    // Tries five frames, then four, and gives up below that. cFrames is set before each try, so it
    // holds the count that succeeded.
    for (ULONG n = DECODE_MAX_FRAMES; n >= 4 && !pdc->pchFrames; --n) {
        pdc->cFrames = n;
        pdc->pchFrames = pchAllocFrames(pdc, n);
    }
    if (!pdc->pchFrames) {
        vFreeContext(pdc);
        return dwRefuse(lpData, DDERR_OUTOFVIDEOMEMORY);
    }
    pdc->pchFrames->ulDDSurface = ulAddress(lcl);
    pdc->pchFrames->ulColorFormat = 0xA00;
    pdc->pchFrames->cy = pdc->cy;
    const ULONG ulOffset = pdc->pchFrames->pjLinear - pdc->ulVideoMemory;
    // The chip address of the window that holds the frames: with ulWindowOffset 0xE0000000 and the
    // frames at 0x2100000 this is 0xE2000000, and the player's mapping starts 0x2000000 into video
    // memory.
    const ULONG ulAligned = (ulOffset + pdc->ulWindowOffset) & ~(kWindow - 1);
    pdc->ulWindowAdjust = ulAligned;
    vLayFrames(pdc);
    pdc->ulFramesUser = ulDdHilMapToProcess(ppdev, pdc->ulVideoMemory + (ulAligned - pdc->ulWindowOffset),
                                            pdc->cjVideoMemory < kWindow ? pdc->cjVideoMemory : kWindow);

    CH* pchSubpic = nullptr;
    if (ulDdHilAllocAgpMemory(ppdev, DECODE_SUBPIC_BYTES, &pchSubpic)) {
        pdc->pchSubpic = pchSubpic;
        pdc->ulSubpicUser = ulDdHilMapToProcess(ppdev, pchSubpic->pjLinear, DECODE_SUBPIC_BYTES);
        if (pdc->ulSubpicUser) {
            // Bytes up to the next multiple of 32: an address ending in 0x10 gives 16, and the
            // outer mask turns 32 into 0 for one already aligned. The driver's pointer moves by
            // the same amount, so both views name the same bytes.
            pdc->ulSubpicAlign = (32 - (pdc->ulSubpicUser & 31)) & 31;
            pdc->pjSubpic = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pchSubpic->pjLinear)) + pdc->ulSubpicAlign;
            pdc->bSubpicAvailable = 1;
        }
    }
    vInitDecodeSubpic(pdc);
    if (pdc->bSubpicAvailable) vSubpicDisplayOff(&pdc->spu);

    // The surface the runtime allocates is only the control block, in the player's own memory, so
    // the frame pitch and bit depth set above give way to one line of DECODE_CONTROL_BYTES. The
    // frames stay in pchFrames.
    gbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    gbl->dwUserMemSize = DECODE_CONTROL_BYTES;
    gbl->lPitch = DECODE_CONTROL_BYTES;
    gbl->ddpfSurface.dwRGBBitCount = 16;
    lpData->lpDDSurfaceDesc->lPitch = DECODE_CONTROL_BYTES;
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pdc->pchFrames);

    CH* pchControl = nullptr;
    // Optional: without this memory or its mapping ulControlUser stays zero, and the first lock
    // puts the control block in the surface itself.
    if (ulDdHilAllocAgpMemory(ppdev, DECODE_CONTROL_BYTES, &pchControl)) {
        pdc->pchControl = pchControl;
        pdc->ulControlUser = ulDdHilMapToProcess(ppdev, pchControl->pjLinear, DECODE_CONTROL_BYTES);
    }
    vInitPresentation(pdc);
    if (pdc->bPresentationOn) bProbeFlip(pdc);
    vDdHilSetOverlayOwner(ppdev, 1);
    lpData->ddRVal = DD_OK;
    // Not handled, with DD_OK, lets the runtime go on and allocate the user memory asked for
    // above.
    return DDHAL_DRIVER_NOTHANDLED;
}

BOOL vDestroyDecodeContext(DD_DESTROYSURFACEDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    auto* pdc = static_cast<DECODECONTEXT*>(pDdHilGetContext(ppdev));
    if (!pdc) return TRUE;
    vDdHilSetOverlayOwner(ppdev, 0);
    // Presentation and sub-picture are stopped while their memory still exists; vFreeContext gives
    // it back at the end.
    vStopPresentation(pdc);
    if (pdc->bSubpicAvailable) vSubpicDisplayOff(&pdc->spu);
    // The mappings end with the process.
    for (ULONG ul : {pdc->ulSubpicUser, pdc->ulControlUser, pdc->ulFramesUser}) vDdHilNoOp(ppdev, ul, 0);
    lpData->lpDDSurface->lpGbl->dwReserved1 = 0;
    vFreeContext(pdc);
    return TRUE;
}
