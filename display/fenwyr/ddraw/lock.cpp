// MapMemory, Lock and Unlock. In a tiled mode an application reaches a surface through the window of
// the lock slot that shows it; each process that mapped the frame buffer keeps its views in a record.
#include "fenwyr/d3d/d3d.h"

#include <cstring>

namespace {
// Number of slot windows mapped for each process; Lock uses it as the bound when it indexes
// aulWindow.
constexpr ULONG kWindows = 5;
constexpr ULONG kLinearRound = 0x10000;

// Maps a range of video memory into the process. A reply shorter than the full structure counts as
// failure, and *pulAddress is then left untouched, which lets hrMapTiled take a zero address as a
// view that was not made.
BOOL bShare(PDEV* ppdev, HANDLE hProcess, ULONG ulOffset, ULONG cj, ULONG* pulAddress) {
    VIDEO_SHARE_MEMORY in{hProcess, ulOffset, cj, nullptr};
    VIDEO_SHARE_MEMORY_INFORMATION out{};
    DWORD cjRet = 0;
    if (EngDeviceIoControl(ppdev->hDriver, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out, &cjRet) !=
            NO_ERROR ||
        cjRet < sizeof out)
        return FALSE;
    *pulAddress = ulAddr(out.VirtualAddress);
    return TRUE;
}

// The view is identified by process and address alone; offset and length stay zero.
BOOL bUnshare(PDEV* ppdev, HANDLE hProcess, ULONG ulAddress) {
    VIDEO_SHARE_MEMORY in{hProcess, 0, 0, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ulAddress))};
    DWORD cjRet = 0;
    return EngDeviceIoControl(ppdev->hDriver, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &in, sizeof in, nullptr, 0, &cjRet) ==
           NO_ERROR;
}

// The key is the address of the first window, the value hrMapTiled returned to DirectDraw as
// fpProcess. Through pppLink the caller also gets the link that points to the record and can
// unlink it without a second walk.
MAPREC* pmapFind(PDEV* ppdev, FLATPTR fpProcess, MAPREC*** pppLink = nullptr) {
    MAPREC** ppLink = &ppdev->pMapRecs;
    for (MAPREC* p = *ppLink; p; ppLink = &p->pNext, p = p->pNext)
        if (p->aulWindow[0] == fpProcess) {
            if (pppLink) *pppLink = ppLink;
            return p;
        }
    return nullptr;
}

HRESULT hrMapTiled(PDEV* ppdev, PDD_MAPMEMORYDATA pd) {
    // The record must start zeroed, since the cleanup below reads nonzero addresses as views to be
    // released.
    auto* p = static_cast<MAPREC*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(MAPREC), ALLOC_TAG));
    if (!p) return E_FAIL;
    BOOL bOk = bShare(ppdev, pd->hProcess, 0, ppdev->cjVideoMemory, &p->ulWhole);
    // Window i starts i window lengths past SLOT_WINDOW_BASE. The first failure clears bOk and
    // ends the loop, so the remaining addresses stay zero.
    for (ULONG i = 0; bOk && i < kWindows; ++i)
        bOk = bShare(ppdev, pd->hProcess, SLOT_WINDOW_BASE + i * SLOT_WINDOW_BYTES, SLOT_WINDOW_BYTES, &p->aulWindow[i]);
    if (!bOk) {
        // Views already made go back with the record.
        if (p->ulWhole) bUnshare(ppdev, pd->hProcess, p->ulWhole);
        for (ULONG ul : p->aulWindow)
            if (ul) bUnshare(ppdev, pd->hProcess, ul);
        EngFreeMem(p);
        return E_FAIL;
    }
    pd->fpProcess = p->aulWindow[0];
    // Linked in once all views exist, so pmapFind cannot return a half-built record.
    p->pNext = ppdev->pMapRecs;
    ppdev->pMapRecs = p;
    return DD_OK;
}

// The record leaves the list before its views are released, and it is freed whatever the result.
// An address that matches no record fails without any request to the miniport.
HRESULT hrUnmapTiled(PDEV* ppdev, PDD_MAPMEMORYDATA pd) {
    MAPREC** ppLink = nullptr;
    MAPREC* p = pmapFind(ppdev, pd->fpProcess, &ppLink);
    if (!p) return E_FAIL;
    *ppLink = p->pNext;
    HRESULT hr = DD_OK;
    bUnshare(ppdev, pd->hProcess, p->ulWhole);
    for (ULONG ul : p->aulWindow) {
        if (!ul) {
            hr = E_FAIL;
            break;
        }
        bUnshare(ppdev, pd->hProcess, ul);
    }
    EngFreeMem(p);
    return hr;
}

// Zero for a surface without a FourCC, so the format comparisons elsewhere fail for plain RGB.
DWORD dwFourCC(const DD_SURFACE_GLOBAL* pgbl) {
    return (pgbl->ddpfSurface.dwFlags & DDPF_FOURCC) ? pgbl->ddpfSurface.dwFourCC : 0;
}
// These four formats store a 4 by 4 block in 16 bytes, or 8 bits per texel. The other two
// compressed formats are counted at 4 bits.
BOOL bSmallBlockFormat(DWORD fcc) {
    return fcc == MAKEFOURCC('D', 'X', 'T', '2') || fcc == MAKEFOURCC('D', 'X', 'T', '3') ||
           fcc == MAKEFOURCC('D', 'X', 'T', '4') || fcc == MAKEFOURCC('D', 'X', 'T', '5');
}
BOOL bCompressedFormat(DWORD fcc) {
    return bSmallBlockFormat(fcc) || fcc == MAKEFOURCC('D', 'X', 'T', '1') || fcc == MAKEFOURCC('Q', '7', 'T', 'C');
}

// The copy handed to the tiling routine holds linear texels in the process's memory: the mip check
// reads them there.
VOID vLinearSource(DD_SURFACE_LOCAL* plcl) {
    plcl->ddsCaps.dwCaps = (plcl->ddsCaps.dwCaps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM)) |
                           DDSCAPS_SYSTEMMEMORY;
}

// The processor wrote linear texels into a local texture: a copy of them goes to the tiling routine,
// which lays them out in the same memory. Its failure is the unlock's.
HRESULT hrUploadOnUnlock(PDEV* ppdev, DD_SURFACE_LOCAL* plcl) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    if (psp->flPriv & SP_NONLOCAL) {
        // A surface written through a lock slot needs no further layout.
        if (psp->flPriv & SP_LOCKED_SLOT) return DD_OK;
        // The process wrote the user memory; the layout goes to the block the engine reads.
        DD_SURFACE_GLOBAL gblSource = *pgbl;
        DD_SURFACE_LOCAL lclSource = *plcl;
        // The source needs its own global part: fpVidMem of the real surface is changed below, and
        // a shared one would move the source along with the destination.
        lclSource.lpGbl = &gblSource;
        vLinearSource(&lclSource);
        if (psp->pvUser) gblSource.fpVidMem = reinterpret_cast<FLATPTR>(psp->pvUser);
        // For the length of the call the surface points to its non-local block. The old address is
        // put back before the result is returned, on failure too.
        const FLATPTR fpKept = pgbl->fpVidMem;
        if (psp->pvUser) pgbl->fpVidMem = psp->ulNonLocal;
        const HRESULT hr = hrUploadTiledTexture(&lclSource, plcl, pgbl->wWidth, pgbl->wHeight, ppdev, TRUE);
        pgbl->fpVidMem = fpKept;
        return hr;
    }
    if (!psp->pnode) return DD_OK;
    const DWORD fcc = dwFourCC(pgbl);
    const BOOL bCompressed = bCompressedFormat(fcc);
    const ULONG w = pgbl->wWidth, h = pgbl->wHeight;
    const ULONG cBits = bCompressed ? (bSmallBlockFormat(fcc) ? 8 : 4) : pgbl->ddpfSurface.dwRGBBitCount;
    // Levels smaller than a tile are padded to 8 by 8 texels, or to 4 by 4 when compressed. A 2 by
    // 2 level at 32 bits gets rows of 32 bytes and a copy of 256 bytes.
    const ULONG cx = bCompressed ? (w > 4 ? w : 4) : (w > 8 ? w : 8);
    const ULONG cy = bCompressed ? (h > 3 ? h : 4) : (h > 7 ? h : 8);
    const ULONG cjRow = cx * cBits / 8, cjLevelRow = static_cast<ULONG>(pgbl->lPitch);
    // Heap offsets count from the same origin as fpPrimary while pjFrameBuffer points at the
    // primary, hence the subtraction.
    BYTE* pjLevel = ppdev->pjFrameBuffer + psp->pnode->ulAlignedOffset - ppdev->fpPrimary;
    // The tiling routine writes to the memory the texels come from, so without a separate copy it
    // would overwrite texels not yet read.
    auto* pjCopy = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, cjRow * cy, ALLOC_TAG));
    if (!pjCopy) return E_OUTOFMEMORY;
    // Compressed data is rows of blocks, four texel rows to a block row.
    const ULONG cRows = bCompressed ? (h + 3) / 4 : h, cjStep = bCompressed ? cjLevelRow * 4 : cjLevelRow;
    const ULONG cjCopyStep = bCompressed ? cjRow * 4 : cjRow;
    // The smaller of the two steps is copied, so a row neither runs past its place in the copy nor
    // reads into the next row of the level.
    for (ULONG y = 0; y < cRows; ++y)
        std::memcpy(pjCopy + y * cjCopyStep, pjLevel + y * cjStep, cjCopyStep < cjStep ? cjCopyStep : cjStep);
    DD_SURFACE_GLOBAL gblSource = *pgbl;
    DD_SURFACE_LOCAL lclSource = *plcl;
    lclSource.lpGbl = &gblSource;
    vLinearSource(&lclSource);
    gblSource.fpVidMem = reinterpret_cast<FLATPTR>(pjCopy);
    // The copy is packed with its own row length, so the source must not keep the pitch of the
    // surface.
    gblSource.lPitch = static_cast<LONG>(cjRow);
    plcl->ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM;
    HRESULT hr = hrUploadTiledTexture(&lclSource, plcl, w, h, ppdev, TRUE);
    EngFreeMem(pjCopy);
    return hr;
}

// Byte offset of the locked rectangle's top left corner. With 16 bits per pixel, a pitch of 2048,
// top 10 and left 5, it is 20480 + 10 = 20490. Without a rectangle it is the start of the surface.
ULONG ulRectOffset(const DD_LOCKDATA* pd, const DD_SURFACE_GLOBAL* pgbl) {
    if (!pd->bHasRect) return 0;
    ULONG cjPel = pgbl->ddpfSurface.dwRGBBitCount / 8;
    return static_cast<ULONG>(pd->rArea.top * pgbl->lPitch) + cjPel * static_cast<ULONG>(pd->rArea.left);
}
}  // namespace

VOID vFreeMapRecords(PDEV* ppdev) {
    while (MAPREC* p = ppdev->pMapRecs) {
        // The head moves on before the record is freed, so the list does not point at released
        // memory.
        ppdev->pMapRecs = p->pNext;
        EngFreeMem(p);
    }
}

// In a tiled mode a process gets a record with several views; in a linear mode one view suffices,
// and its address is all DirectDraw has to keep.
DWORD APIENTRY MapMemory(PDD_MAPMEMORYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (ppdev->bTiled) {
        pd->ddRVal = pd->bMap ? hrMapTiled(ppdev, pd) : hrUnmapTiled(ppdev, pd);
    } else if (pd->bMap) {
        ULONG cj = static_cast<ULONG>(ppdev->cyMemory * ppdev->lDelta);
        // Rounds up to whole 64 KB units: 1000 lines of 2048 bytes are 0x1F4000 and become
        // 0x200000.
        cj = (cj + kLinearRound - 1) & ~(kLinearRound - 1);
        ULONG ul = 0;
        pd->ddRVal = bShare(ppdev, pd->hProcess, 0, cj, &ul) ? DD_OK : E_FAIL;
        if (pd->ddRVal == DD_OK) pd->fpProcess = ul;
    } else {
        // A zero address fails here without a request to the miniport.
        pd->ddRVal = pd->fpProcess && bUnshare(ppdev, pd->hProcess, static_cast<ULONG>(pd->fpProcess)) ? DD_OK : E_FAIL;
    }
    return DDHAL_DRIVER_HANDLED;
}

namespace {
// The decoded output lies in video memory beside the primary, in the process's view of it.
DWORD dwLockDecodedOutput(PDEV* ppdev, PDD_LOCKDATA pd) {
    DD_SURFACE_GLOBAL* pgbl = pd->lpDDSurface->lpGbl;
    ULONG* pulState = ppdev->dec.pulState;
    if (!pulState) {
        pd->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG ulBase;
    if (ppdev->bTiled) {
        MAPREC* pmap = pmapFind(ppdev, pd->fpProcess);
        // In a tiled mode the address is built from the process's own record; without one there is
        // no view to point into.
        if (!pmap) {
            pd->ddRVal = DDERR_CANTLOCKSURFACE;
            return DDHAL_DRIVER_HANDLED;
        }
        // The view of the whole memory begins at the primary. With a view at 0x10000000, fpPrimary
        // zero and fpVidMem 0x300000, the output is at 0x10300000. The linear case does the same
        // from fpProcess.
        ulBase = pmap->ulWhole - ppdev->fpPrimary + static_cast<ULONG>(pgbl->fpVidMem);
    } else {
        ulBase = static_cast<ULONG>(pd->fpProcess + pgbl->fpVidMem - ppdev->fpPrimary);
    }
    pulState[2] = 2;
    pulState[11] = 0;
    ++ppdev->pShared->ulCounter;
    pd->lpSurfData = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(ulBase + ulRectOffset(pd, pgbl)));
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
}  // namespace

// The order of the cases matters: decoder buffers hold plain addresses, decoded outputs hold
// offsets, and both must be sorted out before the general paths treat fpVidMem as a surface
// address. Returning DDHAL_DRIVER_NOTHANDLED with DD_OK leaves it to DirectDraw to work out the
// pointer.
DWORD APIENTRY Lock(PDD_LOCKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* plcl = pd->lpDDSurface;
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    // This compatibility flag skips both the pending-flip test and the wait for the engine.
    BOOL bNoWait = (ppdev->flAppCompat2 & 0x400) != 0;
    if (!bNoWait && hrFlipPending(ppdev, plcl) == DDERR_WASSTILLDRAWING) {
        pd->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    DWORD fcc = dwFourCC(pgbl);
    BOOL bTarget = psp && psp->ulDecoderMarker == SP_DECODER_TARGET;
    // A flip may have given a buffer an output's record: its address is then a video-memory offset.
    BOOL bOutputRecord = psp && (psp->flPriv & SP_DECODER_OUTPUT);
    BOOL bDecoderBuffer = !bOutputRecord && (fcc == MAKEFOURCC('M', 'C', 'S', 'P') || fcc == MAKEFOURCC('M', 'C', 'Q', '7') ||
                                             fcc == MAKEFOURCC('M', 'C', 'B', 'B') || fcc == MAKEFOURCC('M', 'C', 'B', '2'));
    // The processor must not touch a surface the engine is still drawing to. Decoder buffers and
    // decoder targets skip the wait.
    if (!bDecoderBuffer && !bNoWait && !bTarget) vWaitForIdle(ppdev);
    if (bDecoderBuffer) {
        // The buffers are the decoder's own memory: the surface already holds their address.
        if (!pgbl->fpVidMem) {
            pd->ddRVal = DDERR_CANTLOCKSURFACE;
            return DDHAL_DRIVER_HANDLED;
        }
        ++ppdev->pShared->ulCounter;
        pd->lpSurfData = reinterpret_cast<LPVOID>(pgbl->fpVidMem);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    if (fcc == MAKEFOURCC('M', 'C', 'U', 'N') || bTarget || bOutputRecord) return dwLockDecodedOutput(ppdev, pd);

    if (plcl->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
        if (psp && psp->pvUser) {
            // A level under 4 by 4 texels still occupies one full 16-byte block; it is cleared
            // before the application writes to it.
            if (bSmallBlockFormat(fcc) && pgbl->wWidth < 4 && pgbl->wHeight < 4) std::memset(psp->pvUser, 0, 16);
            pd->lpSurfData = static_cast<BYTE*>(psp->pvUser) + ulRectOffset(pd, pgbl);
            // Marks the engine's layout as out of date, so that Unlock uploads a texture's new
            // texels.
            psp->flPriv &= ~SP_HW_CURRENT;
            pd->ddRVal = DD_OK;
            return DDHAL_DRIVER_HANDLED;
        }
        ++ppdev->pShared->ulCounter;
        return DDHAL_DRIVER_NOTHANDLED;
    }

    pd->ddRVal = DD_OK;
    if (bSmallBlockFormat(fcc) && pgbl->wWidth < 4 && pgbl->wHeight < 4)
        std::memset(ppdev->pjFrameBuffer + (pgbl->fpVidMem - ppdev->fpPrimary), 0, 16);
    if (psp && (psp->flPriv & SP_SHADOW)) {
        // With both flags cleared, Unlock will lay the texture out again from what the application
        // leaves in memory.
        psp->flPriv &= ~(SP_LOCKED_SLOT | SP_HW_CURRENT);
        // The shadow goes back into video memory first, so the application sees those texels
        // there. The node's processor address belongs to its unaligned start, so the padding is
        // added: offset 0x1010 aligned to 0x1080 adds 0x70.
        if ((psp->flPriv & SP_SHADOW_VALID) && psp->pvShadow && psp->pnode)
            std::memcpy(psp->pnode->pjCpu + (psp->pnode->ulAlignedOffset - psp->pnode->ulOffset), psp->pvShadow,
                        static_cast<size_t>(pgbl->lPitch) * pgbl->wHeight);
    }
    if (psp && psp->ulLockSlot != SLOT_NONE) {
        // Failure returns before the lock counter is raised, so there is nothing to undo.
        if (!bAcquireLockAperture(ppdev, psp, &pgbl->fpVidMem)) {
            pd->ddRVal = DDERR_OUTOFCAPS;
            return DDHAL_DRIVER_HANDLED;
        }
        // Writes through a slot's window are tiled on the way, so the layout already counts as
        // current.
        psp->flPriv |= SP_HW_CURRENT | SP_LOCKED_SLOT;
    }
    ++ppdev->pShared->ulCounter;
    if (!ppdev->bTiled) return DDHAL_DRIVER_NOTHANDLED;

    MAPREC* pmap = pmapFind(ppdev, pd->fpProcess);
    if (!pmap) {
        // Tiled memory is reached only through a mapping of the process.
        --ppdev->pShared->ulCounter;
        // The slot was taken above and must go back together with the count, as no Unlock follows
        // a failed Lock.
        if (psp && psp->ulLockSlot != SLOT_NONE) vReleaseLockAperture(ppdev, psp);
        pd->ddRVal = DDERR_CANTLOCKSURFACE;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG ulBase;
    // A surface with a slot is seen through that slot's window, the primary through window 0, and
    // anything else through the view of the whole memory at its own offset.
    if (psp && psp->ulLockSlot != SLOT_NONE) ulBase = pmap->aulWindow[psp->ulLockSlot < kWindows ? psp->ulLockSlot : 0];
    else if (pgbl->fpVidMem == ppdev->fpPrimary) ulBase = pmap->aulWindow[0];
    else ulBase = pmap->ulWhole + static_cast<ULONG>(pgbl->fpVidMem);
    pd->lpSurfData = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(ulBase + ulRectOffset(pd, pgbl)));
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Unlock(PDD_UNLOCKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_GLOBAL* pgbl = pd->lpDDSurface->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    // The key sampling: a 7F07 board tells an overlay's forced key by the first pixel the decoder wrote.
    if (ppdev->ulFamilyId == DEVICE_7F07 && ppdev->bUpdateFlag && pgbl->fpVidMem == 0 && ppdev->pjDecoderBase) {
        ULONG ul = *reinterpret_cast<const ULONG*>(ppdev->pjDecoderBase);
        ULONG cBpp = pgbl->ddpfSurface.dwRGBBitCount;
        // At 16 bits per pixel the dword holds two pixels, so just the low half is compared. A
        // match clears bUpdateFlag, which ends the sampling.
        if ((cBpp == 16 && (ul & 0xFFFF) == 0x1002) || (cBpp == 32 && ul == 0x100010)) {
            ppdev->ulForcedKey = cBpp == 16 ? 0x1002 : 0x100010;
            ppdev->bUpdateFlag = 0;
        }
    }
    // The counter may have been reset since the Lock; without the test it would wrap below zero.
    if (ppdev->pShared->ulCounter) --ppdev->pShared->ulCounter;
    if (psp && psp->ulLockSlot != SLOT_NONE) vReleaseLockAperture(ppdev, psp);
    const DWORD caps = pd->lpDDSurface->ddsCaps.dwCaps;
    // A level behind a lock slot was tiled by the slot's window as it was written.
    if (psp && psp->ulLockSlot == SLOT_NONE && (caps & DDSCAPS_TEXTURE) &&
        ((caps & DDSCAPS_3DDEVICE) || (ppdev->flStatus & D3D_STATUS_CONTEXT)) &&
        (!(psp->flPriv & SP_HW_CURRENT) || (ppdev->flAppCompat1 & AC1_RETILE_NONLOCAL))) {
        // Comes after the slot and the count are given back, so a failed upload leaves neither
        // held. The error is returned as handled so that DirectDraw passes it on.
        HRESULT hr = hrUploadOnUnlock(ppdev, pd->lpDDSurface);
        if (hr != DD_OK) {
            pd->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}

ULONG ulSurfaceTexFormat(const DD_SURFACE_LOCAL* plcl) {
    const DDPIXELFORMAT& pf = plcl->lpGbl->ddpfSurface;
    switch (pf.dwRGBBitCount) {
    case 8: return 1;
    // The green mask separates the 16-bit layouts: 0x3E0 is five bits of green (5-5-5), 0xF0 is
    // four (4-4-4-4), and anything else, such as 0x7E0 of 5-6-5, gives 6.
    case 16: return pf.dwGBitMask == 0x3E0 ? 4 : pf.dwGBitMask == 0xF0 ? 5 : 6;
    case 32: return 3;
    default: break;
    }
    // Reached when the bit count is none of 8, 16 or 32. Formats not matched here, DXT1 among
    // them, end in 0.
    if ((plcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC)) {
        if (pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '2') || pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '3')) return 8;
        if (pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '4') || pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '5')) return 9;
    }
    return 0;
}
