// The maker's own decoding protocol: the application writes the engine's commands straight into
// bitstream slots inside a surface it locks, and steers the engine and the sub-picture layer with the
// bits of RenderMoComp.
#include <cstring>

#include "lomvex/video/mocomp.h"

namespace {
constexpr ULONG kSlotBusy = 0x8774, kMode = 0x8710;
constexpr ULONG kPrivateSlots = MOCOMP_PRIVATE_SLOTS;
constexpr ULONG_PTR kSlotsMarked = 0xFEFEFEFE;
constexpr ULONG kMaxLockRetries = 20;

constexpr DWORD kSubmit = 1u << 0, kSubPictureSetup = 1u << 16, kSubPictureShow = 1u << 17, kDecoderDisplay = 1u << 19,
                kFlipSubPicture = 1u << 20, kBitstreamMode = 1u << 28, kMoCompMode = 1u << 29;

ULONG gcLockRetries = 0;

BOOL bFirstDword(const DD_RENDERMOCOMPDATA* d, ULONG* pul) {
    if (!d->lpInputData || d->dwInputDataSize < sizeof(ULONG)) return FALSE;
    std::memcpy(pul, d->lpInputData, sizeof *pul);
    return TRUE;
}

// The engine changes its mode only when idle; a hung engine must not hang the caller, so the wait
// is the bounded one.
VOID vSwitchMode(PDEV* ppdev, BOOL bVld) {
    MOCOMPSTATE& m = gMoComp;
    if (!m.bVldMode == !bVld) return;
    vWaitDecoderIdle(ppdev);
    vReg32(ppdev->pjMmio + kMode, bVld ? 0x10 : 0x12);
    m.bVldMode = bVld;
}

VOID vShowOrHide(PDEV* ppdev, const DD_RENDERMOCOMPDATA* d, ULONG w) {
    MOCOMPSTATE& m = gMoComp;
    if ((w & 0x80000000u) && m.bSubPictureReady) {
        if (d->dwFunction & kFlipSubPicture) {
            vLoadSubPictureAddress(ppdev, m.iSubPicture);
            m.iSubPicture ^= 1;
            // The application draws into the buffer now hidden.
            if (d->dwNumBuffers && d->lpBufferInfo && d->lpBufferInfo[0].lpCompSurface)
                d->lpBufferInfo[0].lpCompSurface->lpGbl->fpVidMem = m.afpSubPicture[m.iSubPicture];
        }
        vModifyVideoReg(ppdev, 0x3D, 0x40, 0x40);
        m.bSubPictureShown = 1;
    } else {
        vModifyVideoReg(ppdev, 0x3D, 0x00, 0x40);
        m.bSubPictureShown = 0;
    }
}

// Index of the first free slot counted from slot 0 (the engine's busy bits and the queued slot).
ULONG ulNextSlot(PDEV* ppdev) {
    const MOCOMPSTATE& m = gMoComp;
    ULONG busy = ulReadReg32(ppdev->pjMmio + kSlotBusy) & 0xFF;
    if (m.cQueuedSlots) busy |= 1u << (m.aQueuedSlot[0] & 7);
    ULONG i = 0;
    while (i < 8 && (busy >> i & 1)) ++i;
    return i;
}
}  // namespace

HRESULT hrRenderPrivate(PDEV* ppdev, DD_RENDERMOCOMPDATA* d) {
    MOCOMPSTATE& m = gMoComp;
    const DWORD fn = d->dwFunction;
    ULONG w = 0;
    const BOOL bInput = bFirstDword(d, &w);
    if ((fn & kDecoderDisplay) && bInput) {
        m.bDecoderDisplay = (w >> 30) & 1;
        vModifyVideoReg(ppdev, 0x32, m.bDecoderDisplay ? 0x40 : 0x00, 0x40);
    }
    if (fn & kBitstreamMode) vSwitchMode(ppdev, TRUE);
    if (fn & kMoCompMode) vSwitchMode(ppdev, FALSE);
    HRESULT hr = DD_OK;
    if (fn & kSubPictureSetup) hr = hrSetupSubPicture(ppdev, d);
    if ((fn & kSubPictureShow) && bInput) vShowOrHide(ppdev, d, w);
    if (fn & kSubmit) {
        vSubmitQueuedSlots(ppdev, m.aPrivateSlot, kPrivateSlots);
        hr = DD_OK;
    }
    return hr;
}

HRESULT hrLockBitstreamSlot(PDEV* ppdev, PDD_LOCKDATA lpData) {
    MOCOMPSTATE& m = gMoComp;
    if (!m.bMoCompActive) return E_INVALIDARG;
    DD_SURFACE_GLOBAL* g = lpData->lpDDSurface->lpGbl;
    const ULONG cbSlot = m.pool.cbSlot;
    if (g->dwReserved1 != kSlotsMarked) {
        const ULONG fp = static_cast<ULONG>(g->fpVidMem);
        const ULONG lin = (fp + 15) & ~15u;
        // The slots must lie inside the surface the application writes them through.
        const ULONGLONG cjSurface = ULONGLONG(g->wWidth) * g->wHeight;
        if (!cbSlot || lin - fp + ULONGLONG(kPrivateSlots) * cbSlot > cjSurface) return E_INVALIDARG;
        m.fpBitstreamSurface = g->fpVidMem;
        const ULONG start = g->lpVidMemHeap ? static_cast<ULONG>(g->lpVidMemHeap->fpStart) : 0;
        const ULONG eng = (static_cast<ULONG>(ppdev->fpGartDev[1]) - start + static_cast<ULONG>(g->fpHeapOffset) + 15) & ~15u;
        for (ULONG k = 0; k < kPrivateSlots; ++k) m.aPrivateSlot[k] = {eng + k * cbSlot, lin + k * cbSlot};
        g->dwReserved1 = kSlotsMarked;
    }
    // Refusals count only while the queue stays full.
    if (m.cQueuedSlots < 2) {
        gcLockRetries = 0;
    } else {
        if (++gcLockRetries <= kMaxLockRetries) return DDERR_WASSTILLDRAWING;
        m.cQueuedSlots = 0;
        gcLockRetries = 0;
    }
    const ULONG i = ulNextSlot(ppdev);
    if (i >= kPrivateSlots) return DDERR_WASSTILLDRAWING;
    m.aQueuedSlot[m.cQueuedSlots++] = i;
    g->fpVidMem = m.aPrivateSlot[i].ulLinearAddress;
    return DD_OK;
}

VOID vRestoreBitstreamSurface(PDD_SURFACE_LOCAL lpSurface) {
    DD_SURFACE_GLOBAL* g = lpSurface->lpGbl;
    if (g->dwReserved1 != kSlotsMarked) return;
    g->fpVidMem = gMoComp.fpBitstreamSurface;
    g->dwReserved1 = 0;
}
