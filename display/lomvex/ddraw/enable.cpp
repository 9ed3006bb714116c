// DirectDraw's door: the HAL information and heaps, the callback tables, the per-mode-set state of
// the view, and the two-byte buffer through which the miniport's retrace interrupt drives stereo.
#include <cstring>

#include "lomvex/core/entries.h"
#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"
#include "lomvex/ddraw/info.h"

// Answers the engine's calls to query, enable and disable DirectDraw for a view. The query settles
// the capability bits in flDDCaps, builds the HAL information from them and then describes the
// heaps; the enable call fills the callback tables and registers the interrupt buffer.
// vInitDDState has to run before vGetHalInfo, which reads the bits it sets. The interrupt buffer
// and the view count are shared by all views and outlive DrvDisableDirectDraw; vDdDisablePDEV
// gives them up.
const DWORD gaFourCC[8] = {FOURCC_YUY2, FOURCC_Y411, FOURCC_YVYU, FOURCC_UYVY,
                           FOURCC_YV12, FOURCC_MPEG, FOURCC_SUBF, FOURCC_AGPM};

// One bit per raster operation, 256 in all. vGetHalInfo fills it, and the non-local memory reply
// of DdGetDriverInfo copies it, so that reply carries zeros until the HAL information has been
// built once.
DWORD gaulRops[8];

namespace {
constexpr ULONG kRopSrcCopy = 0xCC;
constexpr ULONG kCmosIndex = 0x70, kCmosData = 0x71, kPciAddress = 0xCF8, kPciData = 0xCFC;

// The toggle (byte 0) and base (byte 1) the interrupt routine writes to sequencer 0x09. One buffer
// serves every view; it goes when the last view does, after the miniport has been told to drop it.
UCHAR* gpInterruptCmdBuf;
// Counts the views whose bDDView is set, not the calls to DrvEnableDirectDraw.
ULONG gcDDViews;

// The upper three bits of a code pick the DWORD and the lower five the bit: 0xCC is 204, so word 6
// gets bit 12 (0x1000). Bits are ORed in, so setting a code twice is harmless.
VOID vSetRopBits(const BYTE* pjList, DWORD* pulTable, ULONG c) {
    for (ULONG i = 0; i < c; ++i) pulTable[pjList[i] >> 5] |= 1u << (pjList[i] & 31);
}

// The index written first selects the byte the data port returns, so the two accesses must stay
// together and in this order.
UCHAR jCmos(UCHAR index) {
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(kCmosIndex), index);
    return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kCmosData));
}

BOOL bInitDDHardware(PDEV* ppdev) {
    // bRefreshGlobalVariable repeats this subtraction; the two must change together.
    ppdev->ulVgaIoBase = ppdev->ulIoBase - 0x30;
    // Bridge kinds 0 and 1 do not force the queued flip. From 2 up it is forced below 480 lines at
    // any depth, otherwise only at 8 bits per pixel: 640x400 gives 1, 640x480 at 16 bits gives 0.
    if (ppdev->ulBridgeKind < 2) ppdev->bForceQueuedFlip = 0;
    else ppdev->bForceQueuedFlip = ppdev->cyScreen < 480 ? 1 : ppdev->cBitsPerPel == 8;
    vMeasureRefresh(ppdev);
    if (!gpInterruptCmdBuf) {
        gpInterruptCmdBuf = static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, 2, ALLOC_TAG));
        if (!gpInterruptCmdBuf) return FALSE;
    }
    // Both bytes are set before the address goes to the miniport, so a first mapping never exposes
    // an unset base. An existing buffer is reset here too.
    gpInterruptCmdBuf[1] = 0x20;
    gpInterruptCmdBuf[0] = 0x00;
    ULONG ulAddress = static_cast<ULONG>(ulAddr(gpInterruptCmdBuf));
    bIoctl(ppdev, IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, &ulAddress, 4, nullptr, 0);
    ULONG ulGlobal = 0;
    if (bIoctl(ppdev, IOCTL_VIDEO_GET_GLOBAL_VARIABLE, nullptr, 0, &ulGlobal, 4) && ulGlobal)
        ppdev->pGlobal = reinterpret_cast<VIDEO_GLOBAL_VARIABLE*>(static_cast<ULONG_PTR>(ulGlobal));
    ppdev->pGlobal->ulReserved10 = 0;
    ppdev->pGlobal->flOverlayInUse = 0;
    return TRUE;
}

// Starts from a zeroed block, so whatever is not set here reads as absent. The parts that depend
// on the screen size and pixel format are added by DrvGetDirectDrawInfo afterwards.
VOID vGetHalInfo(PDEV* ppdev, DD_HALINFO* pHalInfo) {
    std::memset(pHalInfo, 0, sizeof *pHalInfo);
    pHalInfo->dwSize = sizeof *pHalInfo;
    static const BYTE kRops[] = {kRopSrcCopy};
    vSetRopBits(kRops, gaulRops, 1);
    DDNTCORECAPS& c = pHalInfo->ddCaps;
    FLONG fl = ppdev->flDDCaps;
    const BOOL b3D = ppdev->ulChipCode >= 9 && ppdev->cBitsPerPel != 8;
    c.dwCaps = 0x84C201C0;
    if (fl & DDCAPS_LV_OVERLAY) c.dwCaps |= 0x7800;
    if (b3D) c.dwCaps |= 0x10000001;
    c.dwCaps2 = 0x290C0;
    if (fl & DDCAPS_LV_AGP) c.dwCaps2 |= 0x600;
    if (fl & DDCAPS_LV_ODDEVEN) c.dwCaps2 |= 0x2030;
    if (fl & DDCAPS_LV_STEREO) c.dwCaps2 |= 0x02000000;
    c.dwCKeyCaps = 0x603;
    if (fl & DDCAPS_LV_OVERLAY) c.dwCKeyCaps |= 0x32190;
    c.dwFXCaps = 0x2AC0000;
    if (fl & DDCAPS_LV_STEREO) c.dwSVCaps = 0x10;
    c.ddsCaps.dwCaps = 0x2D0;
    if (fl & DDCAPS_LV_AGP) c.ddsCaps.dwCaps |= 0x30000000;
    if (b3D) c.ddsCaps.dwCaps |= 0x427026;
    c.dwSVBCaps = DDCAPS_BLT;
    std::memcpy(c.dwSVBRops, gaulRops, sizeof gaulRops);
    D3DNTHAL_GLOBALDRIVERDATA* pD3DData = nullptr;
    D3DNTHAL_CALLBACKS* pD3DCallbacks = nullptr;
    bInitD3D(ppdev, &pD3DData, &pD3DCallbacks);
    pHalInfo->lpD3DGlobalDriverData = pD3DData;
    // At 8 bits per pixel the callbacks are withheld, matching b3D, while the global data pointer
    // is still passed on.
    pHalInfo->lpD3DHALCallbacks = ppdev->cBitsPerPel == 8 ? nullptr : pD3DCallbacks;
    pHalInfo->vmiData.dwTextureAlign = 4;
    pHalInfo->vmiData.dwZBufferAlign = 8;
    pHalInfo->vmiData.dwAlphaAlign = 8;
    pHalInfo->dwFlags |= DDHALINFO_GETDRIVERINFOSET;
    pHalInfo->GetDriverInfo = DdGetDriverInfo;
}
}  // namespace

// Returns the inclusive last offset of the AGP heap: half the memory size held in CMOS, in
// megabytes, limited by the aperture on chips 14 and 15.
ULONG ulAgpHeapEnd(PDEV* ppdev) {
    USHORT m = static_cast<USHORT>(jCmos(0x17) | jCmos(0x18) << 8);
    // Rounds kilobytes to megabytes, then halves: 0xFC00 (64512) plus 1024 is 65536, giving 64 and
    // then 32, so the heap ends at 0x1FFFFFF.
    ULONG n = ((m + 0x400u) >> 10) >> 1;
    if (ppdev->ulChipCode == 14 || ppdev->ulChipCode == 15) {
        WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kPciAddress), 0x80000094);
        UCHAR j = READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPciData));
        // The high nibble is an exponent: 0 gives 4 and 2 gives 16, in the same megabytes as n.
        // With n at 32 and an aperture of 16 the heap is cut to 16.
        ULONG aperture = 1u << ((j >> 4) + 2);
        if (n >= aperture) n = aperture;
    }
    return (n << 20) - 1;
}

VOID vInitDDState(PDEV* ppdev) {
    // Forgetting the slots makes ulFlipSlot load each address again, so none loaded under the
    // previous mode can match.
    ppdev->cFlipSlots = 0;
    vSelectVBlankReaders(ppdev);
    if (bCrt1Only(ppdev)) {
        jModifySeqReg(ppdev, 0x06, 0x00, 0x40);
        jModifySeqReg(ppdev, 0x32, 0x00, 0xC0);
    } else {
        jModifySeqReg(ppdev, 0x06, 0x80, 0x80);
        jModifySeqReg(ppdev, 0x32, 0xC0, 0xC0);
    }
    ppdev->cFourCC = 8;
    // Decided anew on each call, because the bandwidth left depends on the mode: a result of 10
    // grants overlays, 9 takes them away again.
    if (ulOverlayBandwidth(ppdev, 352, 0) >= 10) ppdev->flDDCaps |= DDCAPS_LV_OVERLAY;
    else ppdev->flDDCaps &= ~DDCAPS_LV_OVERLAY;
    if (ppdev->ulVgaSequence == 1) ppdev->flDDCaps |= DDCAPS_LV_AGP;
    if (bCrt1Only(ppdev)) ppdev->flDDCaps |= DDCAPS_LV_STEREO;
    ppdev->flDDCaps |= DDCAPS_LV_ODDEVEN;
    ppdev->jSavedSR2C = jSeqRead(ppdev, 0x2C);
}

// On FALSE the old pGlobal stays in place, although the I/O base and the DirectDraw state have
// already been renewed.
BOOL bRefreshGlobalVariable(PDEV* ppdev) {
    ppdev->ulVgaIoBase = ppdev->ulIoBase - 0x30;
    vInitDDState(ppdev);
    ULONG ulGlobal = 0;
    if (!bIoctl(ppdev, IOCTL_VIDEO_GET_GLOBAL_VARIABLE, nullptr, 0, &ulGlobal, 4) || !ulGlobal) return FALSE;
    ppdev->pGlobal = reinterpret_cast<VIDEO_GLOBAL_VARIABLE*>(static_cast<ULONG_PTR>(ulGlobal));
    return TRUE;
}

// The engine's DirectDraw layer asks twice: counts first, then the lists.
BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY* pvmList,
                                   DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC) {
    PDEV* ppdev = ppdevOf(dhpdev);
    *pdwNumFourCCCodes = 0;
    *pdwNumHeaps = 0;
    // One missing list is enough to make this the counting pass. Only then is the HAL information
    // built; the list pass relies on flDDCaps and cFourCC as they were left by it.
    if (!pvmList || !pdwFourCC) {
        vInitDDState(ppdev);
        vGetHalInfo(ppdev, pHalInfo);
        VIDEOMEMORYINFO& v = pHalInfo->vmiData;
        // The same byte twice: first as an offset into video memory, then as its mapped address.
        v.fpPrimary = ppdev->DualViewInfo.ulViewOffset;
        v.pvPrimary = ppdev->pjVideoRam + ppdev->DualViewInfo.ulViewOffset;
        v.dwDisplayWidth = ppdev->cxScreen;
        v.dwDisplayHeight = ppdev->cyScreen;
        v.lDisplayPitch = ppdev->lDelta;
        v.ddpfDisplay.dwSize = sizeof(DDPIXELFORMAT);
        v.ddpfDisplay.dwFlags = ppdev->iBitmapFormat == BMF_8BPP ? DDPF_RGB | DDPF_PALETTEINDEXED8 : DDPF_RGB;
        v.ddpfDisplay.dwRGBBitCount = ppdev->cjPixel * 8;
        v.ddpfDisplay.dwRBitMask = ppdev->flRed;
        v.ddpfDisplay.dwGBitMask = ppdev->flGreen;
        v.ddpfDisplay.dwBBitMask = ppdev->flBlue;
        v.dwOffscreenAlign = 16;
        v.dwOverlayAlign = 4;
        pHalInfo->ddCaps.dwVidMemTotal = pHalInfo->ddCaps.dwVidMemFree =
            static_cast<DWORD>(ppdev->pjFreeEnd - ppdev->pjFreeStart - 1);
    }
    // Only heaps that are filled in are reported: the AGP heap exists only with its capability.
    BOOL bAgp = (ppdev->flDDCaps & DDCAPS_LV_AGP) != 0;
    *pdwNumHeaps = bAgp ? 2 : 1;
    if (pvmList) {
        // Bitmaps still in a heap the engine replaces would be freed into the new one.
        if (ppdev->pvmHeap && ppdev->pvmHeap != pvmList) bMoveAllDFBsOut(ppdev);
        pvmList[0] = {};
        pvmList[0].dwFlags = VIDMEM_ISLINEAR;
        // Heap bounds are offsets from the start of video memory and the end is inclusive: a free
        // range from 0x300000 up to 0x800000 is reported as 0x300000 to 0x7FFFFF.
        pvmList[0].fpStart = static_cast<FLATPTR>(ppdev->pjFreeStart - ppdev->pjVideoRam);
        pvmList[0].fpEnd = static_cast<FLATPTR>(ppdev->pjFreeEnd - ppdev->pjVideoRam - 1);
        // Heap caps name what may not be placed there, ddsCaps on the allocator's first pass and
        // ddsCapsAlt on its second. The latter stays zero here, so plain offscreen surfaces are
        // turned away at first and accepted on the retry.
        pvmList[0].ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        if (bAgp) {
            pvmList[1] = {};
            pvmList[1].dwFlags = VIDMEM_ISLINEAR | VIDMEM_ISNONLOCAL | VIDMEM_ISWC;
            pvmList[1].fpStart = 0;
            pvmList[1].fpEnd = ulAgpHeapEnd(ppdev);
            pvmList[1].ddsCaps.dwCaps = 0x220A4;
            pvmList[1].ddsCapsAlt.dwCaps = 0x100220A4;
        }
        // The engine's array is kept by pointer, not copied, so it must not be used after
        // DrvDisableDirectDraw has cleared this.
        ppdev->pvmHeap = pvmList;
    }
    pHalInfo->ddCaps.dwMaxVisibleOverlays = bCrt1Only(ppdev) ? 2 : 1;
    pHalInfo->ddCaps.dwAlphaBltConstBitDepths = pHalInfo->ddCaps.dwAlphaOverlayConstBitDepths = DDBD_4;
    pHalInfo->ddCaps.dwMinOverlayStretch = 100;
    pHalInfo->ddCaps.dwMaxOverlayStretch = 16000;
    pHalInfo->ddCaps.dwNumFourCCCodes = *pdwNumFourCCCodes = ppdev->cFourCC;
    // cFourCC must not exceed the eight entries of gaFourCC, since it alone sets the length of the
    // copy.
    if (pdwFourCC && ppdev->cFourCC >= 1) std::memcpy(pdwFourCC, gaFourCC, ppdev->cFourCC * sizeof(DWORD));
    return TRUE;
}

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                                  DD_PALETTECALLBACKS*) {
    PDEV* ppdev = ppdevOf(dhpdev);
    // Enabling a view again must not count it twice, or the buffer would never be released.
    if (!ppdev->bDDView) {
        ppdev->bDDView = 1;
        ++gcDDViews;
    }
    bInitDDHardware(ppdev);
    pCallBacks->CreateSurface = DdCreateSurface;
    pCallBacks->WaitForVerticalBlank = DdWaitForVerticalBlank;
    pCallBacks->CanCreateSurface = DdCanCreateSurface;
    pCallBacks->GetScanLine = DdGetScanLine;
    pCallBacks->MapMemory = DdMapMemory;
    // The engine goes by the flag word to see which entries are filled in, so a callback added
    // here needs its bit as well. The surface table below works the same way.
    pCallBacks->dwFlags = 0x800000B2;
    pSurfaceCallBacks->DestroySurface = DdDestroySurface;
    pSurfaceCallBacks->Flip = DdFlip;
    pSurfaceCallBacks->Lock = DdLock;
    pSurfaceCallBacks->Blt = DdBlt;
    pSurfaceCallBacks->SetColorKey = DdSetColorKey;
    pSurfaceCallBacks->GetBltStatus = DdGetBltStatus;
    pSurfaceCallBacks->GetFlipStatus = DdGetFlipStatus;
    pSurfaceCallBacks->UpdateOverlay = DdUpdateOverlay;
    pSurfaceCallBacks->SetOverlayPosition = DdSetOverlayPosition;
    pSurfaceCallBacks->dwFlags = 0xF6B;
    vInitOverlay(ppdev);
    return TRUE;
}

// Leaves bDDView and the interrupt buffer alone, so DirectDraw can be enabled again on this view
// without a new allocation.
VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vOverlayOff(ppdev);
    // The heap goes with DirectDraw: device bitmaps leave it first.
    bMoveAllDFBsOut(ppdev);
    ppdev->pvmHeap = nullptr;
}

// The last view going down takes the interrupt buffer with it, once the miniport has let go of it.
VOID vDdDisablePDEV(PDEV* ppdev) {
    // A view that was never enabled, or is already down, returns here, which keeps the count from
    // dropping below zero.
    if (!ppdev->bDDView) return;
    ppdev->bDDView = 0;
    if (--gcDDViews || !gpInterruptCmdBuf) return;
    // A zero address withdraws the buffer. This has to come before the free, or the interrupt
    // routine could still use the released memory.
    ULONG ulNone = 0;
    bIoctl(ppdev, IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, &ulNone, 4, nullptr, 0);
    EngFreeMem(gpInterruptCmdBuf);
    // Lets a later enable allocate a new buffer.
    gpInterruptCmdBuf = nullptr;
}
