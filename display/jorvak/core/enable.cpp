// DrvEnableDriver with the entry table, the wrappers in front of the GDI bodies, and the device
// record's life: DrvEnablePDEV, DrvCompletePDEV, DrvResetPDEV, DrvDisablePDEV, DrvSynchronize.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/fifo/fifo.h"
#include "video/ioctl.h"

namespace {
constexpr ULONG kDriverVersion = 0x30000;

PDEV* ppdevOfSurface(SURFOBJ* pso) { return pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr; }

// A null record, or one without the signature DrvEnablePDEV writes, is passed over, and the
// wrapped drawing call still goes ahead.
VOID vRestoreFor(PDEV* ppdev) {
    if (ppdev && ppdev->usSignature == PDEV_SIGNATURE) vRestore2DState(ppdev);
}

BOOL APIENTRY WrapCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                           POINTL* pptlSrc) {
    // Either side of a copy may be the engine's own bitmap, which has no dhsurf. The destination
    // is preferred, then the source; when neither belongs to the device no state is restored. The
    // device is then found through the DEVBITMAP, not through dhpdev as in the other wrappers.
    SURFOBJ* pso = psoDst->dhsurf ? psoDst : psoSrc;
    vRestoreFor(pso && pso->dhsurf ? reinterpret_cast<DEVBITMAP*>(pso->dhsurf)->ppdev : nullptr);
    return DrvCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
}

BOOL APIENTRY WrapStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptl,
                             LINEATTRS* pla, MIX mix) {
    vRestoreFor(ppdevOfSurface(pso));
    return DrvStrokePath(pso, ppo, pco, pxo, pbo, pptl, pla, mix);
}

BOOL APIENTRY WrapTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                          BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    vRestoreFor(ppdevOfSurface(pso));
    return DrvTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL APIENTRY WrapPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    vRestoreFor(ppdevOfSurface(pso));
    return DrvPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

// Casting by way of void (*)() lets entry points of different signatures share the one PFN column.
// The compiler no longer checks them, so each must have the signature its index calls for.
template <typename F>
PFN pfn(F* f) {
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}
}  // namespace

// DrvEnableDriver reports JORVAK_DDI_ENTRIES as the length, so the macro must change with the
// rows: a row too few would leave a zeroed entry with a null function. Copy, stroke, text and
// paint go in through the wrappers that restore the 2D state first; the other rows name their
// bodies directly.
const DRVFN gadrvfn[JORVAK_DDI_ENTRIES] = {
    {INDEX_DrvEnablePDEV, pfn(DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, pfn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, pfn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, pfn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, pfn(DrvDisableSurface)},
    {INDEX_DrvAssertMode, pfn(DrvAssertMode)},
    {INDEX_DrvMovePointer, pfn(DrvMovePointer)},
    {INDEX_DrvSetPointerShape, pfn(DrvSetPointerShape)},
    {INDEX_DrvDitherColor, pfn(DrvDitherColor)},
    {INDEX_DrvSetPalette, pfn(DrvSetPalette)},
    {INDEX_DrvGetModes, pfn(DrvGetModes)},
    {INDEX_DrvBitBlt, pfn(DrvBitBlt)},
    {INDEX_DrvRealizeBrush, pfn(DrvRealizeBrush)},
    {INDEX_DrvCopyBits, pfn(WrapCopyBits)},
    {INDEX_DrvStrokePath, pfn(WrapStrokePath)},
    {INDEX_DrvTextOut, pfn(WrapTextOut)},
    {INDEX_DrvPaint, pfn(WrapPaint)},
    {INDEX_DrvRealizeBrush, pfn(DrvRealizeBrush)},
    {INDEX_DrvCreateDeviceBitmap, pfn(DrvCreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, pfn(DrvDeleteDeviceBitmap)},
    {INDEX_DrvStretchBlt, pfn(DrvStretchBlt)},
    {INDEX_DrvDestroyFont, pfn(DrvDestroyFont)},
    {INDEX_DrvSynchronize, pfn(DrvSynchronize)},
    {INDEX_DrvGetDirectDrawInfo, pfn(DrvGetDirectDrawInfo)},
    {INDEX_DrvEnableDirectDraw, pfn(DrvEnableDirectDraw)},
    {INDEX_DrvDisableDirectDraw, pfn(DrvDisableDirectDraw)},
    {INDEX_DrvEscape, pfn(DrvEscape)},
    {INDEX_DrvResetPDEV, pfn(DrvResetPDEV)},
    {INDEX_DrvIcmSetDeviceGammaRamp, pfn(DrvIcmSetDeviceGammaRamp)},
    {INDEX_DrvDescribePixelFormat, pfn(DrvDescribePixelFormat)},
    {INDEX_DrvSetPixelFormat, pfn(DrvSetPixelFormat)},
    {INDEX_DrvSwapBuffers, pfn(DrvSwapBuffers)},
};

BOOL bMiniportRequest(HANDLE hDriver, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    DWORD cjReturned = 0;
    if (EngDeviceIoControl(hDriver, code, pvIn, cjIn, pvOut, cjOut, &cjReturned) != NO_ERROR) return FALSE;
    // A short answer counts as failure: 8 bytes returned for a 12-byte output gives FALSE. With
    // cjOut of 0 the status alone decides.
    return cjReturned >= cjOut;
}

BYTE* pjMapWindow(PDEV* ppdev, ULONG ulOffset, ULONG cjLength) {
    ULONG in[4] = {0, ulOffset, cjLength, 0};
    ULONG out[3] = {};
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_MAP_VIDEO_MEMORY, in, sizeof in, out, sizeof out)) return nullptr;
    // The mapped address is the third dword of the answer; vUnmapWindow hands the same address
    // back as its fourth input dword.
    return pFromAddr<BYTE>(out[2]);
}

VOID vUnmapWindow(PDEV* ppdev, BYTE* pj) {
    ULONG in[4] = {0, 0, 0, ulAddr(pj)};
    bMiniportRequest(ppdev, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, in, sizeof in, nullptr, 0);
}

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // cj says how much of the structure the engine can take, so each field is written only if it
    // fits: with cj of 8 the version and the count are filled but not the table. The table and
    // count are stored even when the version check then refuses the engine.
    if (cj >= 12) pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
    if (cj >= 8) pded->c = JORVAK_DDI_ENTRIES;
    if (cj < 4 || iEngineVersion < kDriverVersion) return FALSE;
    pded->iDriverVersion = kDriverVersion;
    return TRUE;
}

// Builds the record in stages: the probe, the allocation, the shared block, then event, lock,
// mode, palette and memory layout. Up to the shared block a failure frees the memory directly;
// after it, DrvDisablePDEV undoes whatever was reached.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                              DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) return nullptr;

    // The probe: a second view exists only inside a two-view configuration.
    PVOID pvProbe = EngAllocMem(FL_ZERO_MEMORY, INFO_BLOCK_SIZE, ALLOC_TAG);
    if (!pvProbe) return nullptr;
    BOOL bProbe = bMiniportRequest(hDriver, IOCTL_INFO_BLOCK, nullptr, 0, pvProbe, INFO_BLOCK_SIZE);
    ULONG ulSecond;
    // Both fields are read out before the block is freed and before bProbe is tested; the
    // zero-filled allocation keeps them defined if the request failed.
    std::memcpy(&ulSecond, static_cast<BYTE*>(pvProbe) + INFO_SECOND_VIEW, 4);
    BYTE jDual = static_cast<BYTE*>(pvProbe)[INFO_DUAL_VIEW];
    EngFreeMem(pvProbe);
    if (!bProbe || (jDual == 0 && ulSecond != 0)) return nullptr;

    PVOID pv = EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV) + 8, ALLOC_TAG);
    if (!pv) return nullptr;
    // The record is rounded up to an 8-byte boundary, which the 8 extra bytes allow for: a block
    // at 0x1004 puts it at 0x1008. pvAllocation keeps the raw address, the only one EngFreeMem may
    // be given.
    auto* ppdev = pFromAddr<PDEV>((ulAddr(pv) + 7) & ~7u);
    ppdev->pvAllocation = pv;
    ppdev->hDriver = hDriver;
    ppdev->usSignature = PDEV_SIGNATURE;

    ULONG ulShared = 0;
    if (!bMiniportRequest(ppdev, IOCTL_SHARED_BLOCK, nullptr, 0, &ulShared, 4) || !ulShared) {
        EngFreeMem(pv);
        return nullptr;
    }
    ppdev->pShared = pFromAddr<SHAREDBLOCK>(ulShared);

    // Every FIFO wait may sleep on this event: without it the device cannot run.
    ULONG ulLock = 0;
    BOOL bOk = EngCreateEvent(&ppdev->hWaitEvent) && ppdev->hWaitEvent;
    if (bOk) {
        EngClearEvent(ppdev->hWaitEvent);
        bOk = bMiniportRequest(ppdev, IOCTL_HW_LOCK, nullptr, 0, &ulLock, 4) && ulLock;
    }
    if (bOk) {
        ppdev->pulHwLock = pFromAddr<ULONG>(ulLock);
        // The chain stops at the first failure, so a later step can count on the earlier ones
        // having succeeded.
        bOk = bInitializeModeFields(ppdev, reinterpret_cast<GDIINFO*>(pdevcaps), pdi, pdm) &&
              bInitializePalette(ppdev, pdi) && bQueryMemoryLayout(ppdev);
    }
    if (!bOk) {
        // The record may be only partly built here, so what DrvDisablePDEV calls must accept
        // fields that are still zero.
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(ppdev));
        return nullptr;
    }
    return reinterpret_cast<DHPDEV>(ppdev);
}

// The OpenGL support creates its driver objects with this handle, so it has to be stored before a
// client makes a context.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<PDEV*>(dhpdev)->hdevEng = hdev; }

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vDisablePalette(ppdev);
    vIcdDisable(ppdev);
    if (ppdev->hWaitEvent) EngDeleteEvent(ppdev->hWaitEvent);
    // Saved first because the memset wipes the field along with the rest of the record.
    PVOID pv = ppdev->pvAllocation;
    std::memset(ppdev, 0, sizeof(PDEV));
    EngFreeMem(pv);
}

// The old device is drained and idled before its state moves over. The shadow status address is
// carried across except for the chip class that has none, and the OpenGL lists change owner, so
// disabling the old device later no longer destroys them.
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    auto* pOld = reinterpret_cast<PDEV*>(dhpdevOld);
    auto* pNew = reinterpret_cast<PDEV*>(dhpdevNew);
    vFifoReserve(pOld, FIFO_DRAIN);
    vWaitForIdle(pOld);
    pOld->pShared->usEventTag = 0;
    pNew->pShared->bShadowStatus = pOld->pShared->bShadowStatus;
    if (pNew->ulChipClass != CHIP_CLASS_NO_SHADOW) {
        pNew->pulShadowStatus = pOld->pulShadowStatus;
        pNew->ulShadowAddress = pOld->ulShadowAddress;
    }
    vMoveOpenGLLists(pOld, pNew);
    // A device that was switched away still has both bits set, since bSwitchAway keeps them on
    // success. Left set, they would make a later bTakeHwLock use up its attempts and fail.
    if (*pOld->pulHwLock & HWLOCK_AWAY) ulSharedClearBits(pNew->pulHwLock, HWLOCK_TAKEN | HWLOCK_AWAY);
    return TRUE;
}

VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL*) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // The flag comes from sub-function 3 of the sync escape, which replaces the whole flEscape
    // word.
    if (ppdev->flEscape & ESCAPE_NO_SYNC) return;
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
}
