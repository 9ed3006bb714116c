// DirectDraw on a fenwyr device: the HAL information, the callback tables, the size of the miniport's
// non-local heap, and the DirectDraw step of a full-screen switch. No heap is handed to DirectDraw:
// the driver places every surface itself.
#include "fenwyr/core/entries.h"
#include "fenwyr/ddraw/ddraw.h"

#include <cstring>

namespace {
// Each bit promises DirectDraw that the matching pointer in DD_CALLBACKS is filled in, so this set
// and the assignments in DrvEnableDirectDraw must change together.
constexpr DWORD kCallbackFlags = DDHAL_CB32_MAPMEMORY | DDHAL_CB32_GETSCANLINE | DDHAL_CB32_CANCREATESURFACE |
                                 DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_CREATESURFACE;
constexpr DWORD kSurfaceFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
                                DDHAL_SURFCB32_UNLOCK | DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_GETBLTSTATUS |
                                DDHAL_SURFCB32_GETFLIPSTATUS;
constexpr DWORD kD3DSurfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP;
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
// Nodes below this many bytes are left out of the free count, so scattered small remnants do not
// swell the figure reported to applications.
constexpr ULONG kMinFreeNode = 2048;

// Puts the shared lock state back to its start: no outstanding locks and every lock slot free. An
// Unlock that arrives after this reset finds ulCounter at zero and leaves it there.
VOID vResetApertures(PDEV* ppdev) {
    SHAREDBLOCK* psb = ppdev->pShared;
    psb->ulCounter = 0;
    psb->flLockFree = LOCK_SLOTS;
    psb->flInUse = 1;
    psb->flCopyFree = ppdev->flWindows;
    psb->cInUse = 0;
}

VOID vAddFourCCBltCaps(DD_HALINFO* ph) {
    ph->ddCaps.dwCaps |= DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
    ph->ddCaps.dwFXCaps |= DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY | DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY;
    ph->ddCaps.dwCKeyCaps |= DDCKEYCAPS_SRCBLTCLRSPACEYUV | DDCKEYCAPS_SRCBLTYUV;
}

// Walks a list whose head is a sentinel and carries no memory itself; the walk ends on returning
// to the head or at a null link. Non-permanent nodes of 1024, 2048 and 4096 bytes give 6144, since
// the first is below the minimum.
ULONG ulFreeBytesOf(const HEAPNODE* phead) {
    ULONG cj = 0;
    for (const HEAPNODE* p = phead->pnodeNext; p && p != phead; p = p->pnodeNext)
        if (p->iState != NODE_PERMANENT && p->cjSize >= kMinFreeNode) cj += p->cjSize;
    return cj;
}
}  // namespace

// The request block is both input and output buffer. With bOutput set, the reply overwrites *preq;
// otherwise nothing is written back.
BOOL bNonLocalRequest(PDEV* ppdev, ULONG code, AGPREQUEST* preq, BOOL bOutput) {
    DWORD cj = 0;
    return EngDeviceIoControl(ppdev->hDriver, code, preq, sizeof *preq, bOutput ? preq : nullptr,
                              bOutput ? sizeof *preq : 0, &cj) == NO_ERROR;
}

// Nodes of the used list count too unless they are NODE_PERMANENT, so the sum is more than the
// unallocated memory.
ULONG ulFreeLocalBytes(PDEV* ppdev) { return ulFreeBytesOf(&ppdev->nodeFree) + ulFreeBytesOf(&ppdev->nodeUsed); }

// DirectDraw calls this twice: first for the counts, with no FourCC array, then again with the
// array allocated. Both passes must therefore report the same counts.
BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* ph, DWORD* pdwNumHeaps, VIDEOMEMORY*,
                                   DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vSetAppCapsFlags(ppdev);
    *pdwNumFourCCCodes = 0;
    *pdwNumHeaps = 0;
    // Runs before the status test, so the lock state is reset even when DirectDraw is then
    // refused.
    vResetApertures(ppdev);
    if (!(ppdev->flStatus & STAT_DD_POSSIBLE)) return FALSE;

    std::memset(ph, 0, sizeof *ph);
    ph->dwSize = sizeof *ph;
    VIDEOMEMORYINFO& vmi = ph->vmiData;
    vmi.lDisplayPitch = ppdev->bTiled ? static_cast<LONG>(ppdev->ulTiledStride) : ppdev->lDelta;
    vmi.fpPrimary = ppdev->fpPrimary;
    vmi.pvPrimary = ppdev->pjPrimary;
    vmi.dwDisplayWidth = ppdev->cxScreen;
    vmi.dwDisplayHeight = ppdev->cyScreen;
    vmi.ddpfDisplay.dwSize = sizeof(DDPIXELFORMAT);
    vmi.ddpfDisplay.dwFlags = DDPF_RGB | (ppdev->iBitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
    // Rounds a depth of 15 up to 16 and leaves the others alone: (15 + 1) & ~7 is 16, (8 + 1) & ~7
    // is 8, (32 + 1) & ~7 is 32.
    vmi.ddpfDisplay.dwRGBBitCount = (ppdev->cBitsPerPel + 1) & ~7u;
    vmi.ddpfDisplay.dwRBitMask = ppdev->flRed;
    vmi.ddpfDisplay.dwGBitMask = ppdev->flGreen;
    vmi.ddpfDisplay.dwBBitMask = ppdev->flBlue;

    bEvictAllDeviceBitmaps(ppdev);
    DDNTCORECAPS& caps = ph->ddCaps;
    caps.dwSize = sizeof caps;
    caps.dwVidMemTotal = ppdev->cjHeapTotal;
    vmi.dwOffscreenAlign = ppdev->bTiled ? 128 : 32;
    caps.dwCaps = DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY | DDCAPS_BLTQUEUE | DDCAPS_BLT;
    caps.dwCaps2 = DDCAPS2_FLIPNOVSYNC | DDCAPS2_COPYFOURCC | DDCAPS2_CANFLIPODDEVEN | DDCAPS2_WIDESURFACES |
                   DDCAPS2_CANBOBNONINTERLEAVED | DDCAPS2_CANBOBINTERLEAVED;
    caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
    caps.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP;
    if (ppdev->flDriver & DRV_FOURCC_BLT) vAddFourCCBltCaps(ph);
    // The configuration flag grants the same FourCC blits but withdraws the plain source colour
    // key set above; the YUV source keys stay. The helper only ORs bits in, so running it twice
    // changes nothing.
    if (ulConfig(ppdev, CFG_FLAGS) & CFG_FOURCC_BLT) {
        vAddFourCCBltCaps(ph);
        caps.dwCKeyCaps &= ~DDCKEYCAPS_SRCBLT;
    }
    if (ppdev->flDriver & DRV_OVERLAY) {
        vmi.dwOverlayAlign = 32;
        caps.dwCaps |= DDCAPS_OVERLAY | DDCAPS_OVERLAYCANTCLIP | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH |
                       DDCAPS_READSCANLINE;
        caps.dwFXCaps |= DDFXCAPS_OVERLAYSTRETCHX | DDFXCAPS_OVERLAYSTRETCHY | DDFXCAPS_OVERLAYSHRINKX |
                         DDFXCAPS_OVERLAYSHRINKY;
        caps.dwCKeyCaps |= DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_DESTOVERLAYCLRSPACEYUV |
                           DDCKEYCAPS_DESTOVERLAYONEACTIVE | DDCKEYCAPS_DESTOVERLAYYUV | DDCKEYCAPS_SRCOVERLAY |
                           DDCKEYCAPS_SRCOVERLAYCLRSPACEYUV | DDCKEYCAPS_SRCOVERLAYONEACTIVE |
                           DDCKEYCAPS_SRCOVERLAYYUV;
        caps.ddsCaps.dwCaps |= DDSCAPS_OVERLAY;
        *pdwNumFourCCCodes = 1;
        // The count is reported on both passes, the code itself only when the caller supplied the
        // array.
        if (pdwFourCC) pdwFourCC[0] = kYuy2;
        caps.dwMaxVisibleOverlays = 1;
        // Stretch factors are in thousandths: 33 means shrinking to about 0.033 of the size,
        // 1024000 means enlarging 1024 times.
        caps.dwMinOverlayStretch = caps.dwMinLiveVideoStretch = caps.dwMinHwCodecStretch = 33;
        caps.dwMaxOverlayStretch = caps.dwMaxLiveVideoStretch = caps.dwMaxHwCodecStretch = 1024000;
    }
    if (ppdev->flWindows) {
        vmi.dwTextureAlign = vmi.dwZBufferAlign = ppdev->ulDeviceId == DEVICE_7F09 ? 16 : 8;
        caps.dwCaps |= DDCAPS_BLTDEPTHFILL | DDCAPS_3D;
        caps.dwZBufferBitDepths = DDBD_16 | DDBD_32;
        caps.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM;
        // GetAvailDriverMemory strips non-local memory under the same flag, so the capabilities
        // and the memory figures agree.
        if (!(ppdev->flDriver & DRV_NO_NONLOCAL)) {
            caps.ddsCaps.dwCaps |= DDSCAPS_NONLOCALVIDMEM;
            caps.dwCaps2 |= DDCAPS2_NONLOCALVIDMEM | DDCAPS2_NONLOCALVIDMEMCAPS;
        }
        caps.ddsCaps.dwCaps |= kD3DSurfaceCaps;
        ph->GetDriverInfo = GetDriverInfo;
        ph->dwFlags |= DDHALINFO_GETDRIVERINFOSET | DDHALINFO_GETDRIVERINFO2;
        caps.dwPalCaps = 0;
        // The table has one bit per raster operation, 32 to an entry. SRCCOPY is code 0xCC, or 204
        // = 6 * 32 + 12, hence bit 12 of entry 6. The system-to-video table below is built alike.
        caps.dwRops[6] = 0x1000;
        caps.dwSVBCaps = DDCAPS_BLT;
        caps.dwSVBCKeyCaps = caps.dwSVBFXCaps = caps.dwSVBCaps2 = 0;
        caps.dwSVBRops[6] = 0x1000;
        bD3DGetHalInfo(&ph->lpD3DGlobalDriverData, &ph->lpD3DHALCallbacks, ppdev);
    }
    // Copied last, so that the driver's own record includes the overlay and 3D additions made
    // above.
    std::memcpy(&ppdev->halInfo, ph, sizeof *ph);
    return TRUE;
}

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pcb, DD_SURFACECALLBACKS* pscb, DD_PALETTECALLBACKS*) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // Zeroed first: if the request below fails, the non-local pool is reported as empty.
    ppdev->cNonLocalPagesUsed = ppdev->cNonLocalPages = 0;
    AGPREQUEST req{};
    // A one-page allocation serves as a probe. Its reply carries the size of the whole heap, and
    // the same block, now holding the reply, is handed back to free the page.
    req.cPages = 1;
    if (bNonLocalRequest(ppdev, IOCTL_NONLOCAL_ALLOC, &req, TRUE)) {
        ppdev->cNonLocalPages = req.cHeapPages;
        bNonLocalRequest(ppdev, IOCTL_NONLOCAL_FREE, &req, FALSE);
    }
    if (ppdev->flDriver & DRV_STREAMS) ppdev->flStatus |= STAT_DD_ENABLED | STAT_DD_KEEP;

    pcb->dwFlags = kCallbackFlags;
    pcb->CreateSurface = CreateSurface;
    pcb->WaitForVerticalBlank = WaitForVerticalBlank;
    pcb->CanCreateSurface = CanCreateSurface;
    pcb->GetScanLine = GetScanLine;
    pcb->MapMemory = MapMemory;
    pscb->dwFlags = kSurfaceFlags;
    pscb->DestroySurface = DestroySurface;
    pscb->Flip = Flip;
    pscb->Lock = Lock;
    pscb->Unlock = Unlock;
    pscb->Blt = Blt;
    pscb->SetColorKey = SetColorKey;
    pscb->GetBltStatus = GetBltStatus;
    pscb->GetFlipStatus = GetFlipStatus;
    // The two overlay callbacks are announced under the same flag that makes DrvGetDirectDrawInfo
    // report overlay capabilities.
    if (ppdev->flDriver & DRV_OVERLAY) {
        pscb->dwFlags |= DDHAL_SURFCB32_UPDATEOVERLAY | DDHAL_SURFCB32_SETOVERLAYPOSITION;
        pscb->UpdateOverlay = UpdateOverlay;
        pscb->SetOverlayPosition = SetOverlayPosition;
        if (ppdev->flDriver & DRV_PANEL_STREAMS) vAdjustStreamsForPanel(ppdev);
    }
    // This becomes the total that GetAvailDriverMemory reports. It is measured by the same
    // function as the later free figure, so the two can be compared.
    ppdev->cjLocalBaseline = ulFreeLocalBytes(ppdev);
    return TRUE;
}

VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if ((ppdev->flStatus & STAT_STREAMS) && ppdev->bEnabled) vDisableStreams(ppdev, FALSE);
    ppdev->flStatus &= ~STAT_DD_KEEP;
}

VOID vDdAssertMode(PDEV* ppdev, BOOL bEnable) {
    ppdev->jQueuedBlits = 0;
    if (ppdev->flStatus & STAT_STREAMS) {
        if (bEnable) vEnableStreams(ppdev);
        else vDisableStreams(ppdev, TRUE);
    } else if (ppdev->jStreamsAuto) {
        vEnableStreams(ppdev);
    }
    // On leaving the mode, stream register 0xBB is cleared, provided the FIFO grants the space.
    if (!bEnable && vFifoReserve(ppdev, 2)) vWriteStreamRegister(ppdev, 0xBB, 0);
}

// Turns the requested caps into a choice of pools and adds up each one. Plain DDSCAPS_VIDEOMEMORY
// selects both pools; with DDSCAPS_NONLOCALVIDMEM added, it selects the non-local one alone.
DWORD APIENTRY GetAvailDriverMemory(PDD_GETAVAILDRIVERMEMORYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    constexpr DWORD LOCAL = DDSCAPS_LOCALVIDMEM, NONLOCAL = DDSCAPS_NONLOCALVIDMEM;
    DWORD caps = pd->DDSCaps.dwCaps;
    DWORD fl = caps & (LOCAL | NONLOCAL);
    if (caps & DDSCAPS_VIDEOMEMORY) {
        if (!(caps & NONLOCAL)) fl |= LOCAL;
        if (caps == DDSCAPS_VIDEOMEMORY) fl |= NONLOCAL;
        if ((caps & DDSCAPS_TEXTURE) && !(caps & LOCAL)) fl |= NONLOCAL;
    }
    // A texture request that names no pool counts both, even without DDSCAPS_VIDEOMEMORY, because
    // a texture may live in either.
    if (caps & DDSCAPS_TEXTURE) {
        DWORD other = caps & ~DDSCAPS_TEXTURE;
        if (other == 0 || other == DDSCAPS_VIDEOMEMORY) fl |= LOCAL | NONLOCAL;
    }
    // Caps that point to no pool, such as a bare DDSCAPS_ZBUFFER, are answered for local memory.
    // This must precede the next line: a purely non-local request on a board without that pool
    // then adds nothing instead of falling back to local.
    if (!fl) fl = LOCAL;
    if (ppdev->flDriver & DRV_NO_NONLOCAL) fl &= ~NONLOCAL;
    if (fl & LOCAL) {
        pd->dwTotal += ppdev->cjLocalBaseline;
        pd->dwFree += ulFreeLocalBytes(ppdev);
    }
    if (fl & NONLOCAL) {
        pd->dwTotal += ppdev->cNonLocalPages * NONLOCAL_PAGE;
        pd->dwFree += (ppdev->cNonLocalPages - ppdev->cNonLocalPagesUsed) * NONLOCAL_PAGE;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
