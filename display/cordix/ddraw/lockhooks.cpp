// The surface engine's side of DdLock and DdUnlock: what must happen before the processor touches a
// surface's memory and after it is done, the DXT row packing and the Z-buffer decompression pass.
#include <cstring>

#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/textile.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

namespace {

constexpr ULONG kDestCache = 0x1714, kZCache = 0x3254;
constexpr DWORD kFlushCaps = DDSCAPS_BACKBUFFER | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE;

// The mask drops the fourth character, so DXT1, DXT3 and DXT5 match alike; dxtRowsOf tells DXT1
// apart later for its smaller block.
BOOL bDXTSurface(const DD_SURFACE_GLOBAL* gbl) {
    const DDPIXELFORMAT& pf = gbl->ddpfSurface;
    return (pf.dwFlags & DDPF_FOURCC) && (pf.dwFourCC & 0xFFFFFF) == (MAKEFOURCC('D', 'X', 'T', 0) & 0xFFFFFF);
}

// The primary, or a front or back buffer of a flipping chain: these keep their apertures.
BOOL bKeepsAperture(DWORD dwCaps) {
    return ((dwCaps & (DDSCAPS_FRONTBUFFER | DDSCAPS_BACKBUFFER)) && (dwCaps & DDSCAPS_FLIP)) || (dwCaps & DDSCAPS_PRIMARYSURFACE);
}

// The slot number is checked against the table size before it serves as an index, and the table
// entry must point back at this surface. A slot number left over after the aperture went to
// another surface therefore does not count.
BOOL bInAperture(PDEV* ppdev, const CH* pch) { return pch->ulTileSlot < TILE_SLOTS && ppdev->apchTiled[pch->ulTileSlot] == pch; }

// The packed layout of a DXT surface: row length, row count and the engine's padded row pitch.
struct DXTRows {
    ULONG cjRow, cRows, lPitch;
    BOOL bMoved;  // the packed rows are not the padded ones
};

// Works out both layouts without reading the surface's lPitch, which the lock overwrites, so the
// unlock can derive the rows again. A 20 by 20 DXT1 surface that is not bPacked has 5 blocks a
// row: cjRow is 40, cRows is 5, and the pitch rounds up to 64, or to 48 when micro tiled.
DXTRows dxtRowsOf(DD_SURFACE_LOCAL* lcl, const CH* pch) {
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const ULONG cjBlock = gbl->ddpfSurface.dwFourCC == MAKEFOURCC('D', 'X', 'T', '1') ? 8 : 16;
    // In this case the surface's width and height are used as block counts already, without the
    // division by four.
    const BOOL bPacked = (lcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && gbl->ddpfSurface.dwRGBBitCount != 0;
    DXTRows r{};
    r.cjRow = bPacked ? gbl->wWidth * cjBlock : (gbl->wWidth + 3u) / 4 * cjBlock;
    r.cRows = bPacked ? gbl->wHeight : (gbl->wHeight + 3u) / 4;
    const ULONG ulAlign = (pch->flags & CH_MICROTILED) ? 16 : 32;
    r.lPitch = (r.cjRow + ulAlign - 1) & ~(ulAlign - 1);
    // A row length that is a multiple of the alignment, such as 64 bytes at 32, gives the same
    // layout both ways, and no bytes need copying.
    r.bMoved = (r.cjRow % ulAlign) != 0;
    // The rows may move only inside the block.
    if (static_cast<ULONGLONG>(r.lPitch) * r.cRows > pch->cjSize) r.cRows = r.lPitch ? pch->cjSize / r.lPitch : 0;
    return r;
}

UCHAR* pjBits(const CH* pch) { return reinterpret_cast<UCHAR*>(static_cast<ULONG_PTR>(pch->pjLinear)); }

// Copies the float's bits unchanged into a packet entry; a cast would convert the value to an
// integer instead.
ULONG ulFloat(float f) {
    ULONG w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

}  // namespace

// Sets *pbOpened only when this call made the aperture. Hand that flag to vCloseAperture, so that
// an aperture which was there before stays open. An untiled surface needs none and succeeds.
BOOL bOpenAperture(PDEV* ppdev, CH* pch, BOOL* pbOpened) {
    *pbOpened = FALSE;
    if (!(pch->flags & CH_TILED) || bInAperture(ppdev, pch)) return TRUE;
    *pbOpened = bTileCH(ppdev, pch);
    return *pbOpened;
}

VOID vCloseAperture(PDEV* ppdev, CH* pch, BOOL bOpened) {
    if (bOpened) vUntileCH(ppdev, pch);
}

VOID vFlushDestCache(PDEV* ppdev, ULONG ulMode) {
    static const ULONG kValue[4] = {0, 3, 12, 15};
    vWriteRegister(ppdev->pHw, kDestCache, kValue[ulMode & 3]);
}

// Chips outside the T900 family get no write here, so callers need not test the family themselves.
VOID vFlushZCache(PDEV* ppdev, ULONG ulMode) {
    static const ULONG kValue[4] = {0, 1, 4, 5};
    if (bAsicT900(ppdev->ulChipFamily)) vWriteRegister(ppdev->pHw, kZCache, kValue[ulMode & 3]);
}

// Closes the gaps between rows in place, so the application sees the tightly packed DXT data
// DirectDraw describes. It replaces the surface's pitch by the total size (40 * 5 = 200 in the
// example above), which vUnpackDXTAfterUnlock must undo.
VOID vPackDXTForLock(DD_SURFACE_LOCAL* lcl) {
    CH* pch = pchOfSurface(lcl);
    if (!pch || !bDXTSurface(lcl->lpGbl)) return;
    const DXTRows r = dxtRowsOf(lcl, pch);
    // Row 0 is in place already. Rows move towards the start, so the first goes first: row 1 from
    // byte 64 to 40, row 2 from 128 to 80. Source and target can overlap, hence memmove.
    if (r.bMoved)
        for (ULONG i = 1; i < r.cRows; ++i) std::memmove(pjBits(pch) + i * r.cjRow, pjBits(pch) + i * r.lPitch, r.cjRow);
    lcl->lpGbl->lPitch = static_cast<LONG>(r.cjRow * r.cRows);  // the linear size DirectDraw hands out
}

VOID vUnpackDXTAfterUnlock(DD_SURFACE_LOCAL* lcl) {
    CH* pch = pchOfSurface(lcl);
    if (!pch || !bDXTSurface(lcl->lpGbl)) return;
    const DXTRows r = dxtRowsOf(lcl, pch);
    lcl->lpGbl->lPitch = static_cast<LONG>(r.lPitch);
    // Here rows move towards the end, so the last goes first. Starting with row 1 would write
    // bytes 64 to 103 over packed row 2, which still lies at 80 to 119.
    if (r.bMoved)
        for (ULONG i = r.cRows; i-- > 1;) std::memmove(pjBits(pch) + i * r.lPitch, pjBits(pch) + i * r.cjRow, r.cjRow);
}

// FALSE makes DdLock answer DDERR_CANTLOCKSURFACE. Z buffers take a path of their own, ending in
// decompression, and return before the cache flush and the DXT packing meant for the other
// surfaces.
BOOL bPrepareSurfaceForLock(PDEV* ppdev, CH* pch, DD_SURFACE_LOCAL* lcl) {
    if (pch == pchPrimary(ppdev) || pch->ulSignature != CH_SIGNATURE) {
        vDebugPrint(DL_DECISION, "DdLock: Nothing extra for Primary Surface");
        return TRUE;
    }
    const DWORD dwCaps = lcl->ddsCaps.dwCaps;
    if (pch->flags & SURF_ZBUFFER) {
        vDebugPrint(DL_DECISION, "DdLock: Surface being locked is a Z Buffer");
        // An aperture already held is reused. Unlike the colour path below, a Z buffer that cannot
        // get one fails the lock.
        if ((pch->flags & CH_TILED) && !bInAperture(ppdev, pch) && !bTileCH(ppdev, pch)) {
            vDebugPrint(DL_DECISION, "DdLock: Failing Z Buffer lock");
            return FALSE;
        }
        if (ulZMaskHandle(pch) == DZMEM_NO_HANDLE) {
            vDebugPrint(DL_DECISION, "DdLock: Z Buffer is not compressed");
            return TRUE;
        }
        vDebugPrint(DL_DECISION, "DdLock: Z Buffer Compressed - decompressing");
        // The lookup has two failure values, and both must be ruled out before the offset goes
        // into a packet.
        const ULONG ulOffset = ulDzmemOffset(&ppdev->pDirectDraw->zmask, ulZMaskHandle(pch), 0);
        if (ulOffset == DZMEM_NO_HANDLE || ulOffset == DZMEM_BAD_TIER) {
            vDebugPrint(DL_DECISION, "DdLock: Invalid ZMaskOffset - failing Z Buffer lock");
            return FALSE;
        }
        return DeCompressZBuffer(ppdev, pch, ulOffset);
    }
    if ((dwCaps & kFlushCaps) && !bIsFourCC(lcl->lpGbl->ddpfSurface, fcc('O', 'G', 'L', 'T')) &&
        !bIsFourCC(lcl->lpGbl->ddpfSurface, fcc('O', 'G', 'L', 'B')))
        vFlushDestCache(ppdev, 3);
    if (pch->flags & CH_TILED) {
        vDebugPrint(DL_DECISION, "DdLock: Macro tiled  - Creating Aperture");
        // Only the primary and flip chain buffers reuse an aperture left from an earlier lock;
        // other tiled surfaces ask bTileCH at each lock, as the unlock gives theirs back.
        if (!(bKeepsAperture(dwCaps) && bInAperture(ppdev, pch)) && !bTileCH(ppdev, pch)) {
            vDebugPrint(DL_DECISION, "AllocCH - surface tiled without tiling enabled!");
            // With no aperture to be had, the surface counts as untiled from here on: its pitch
            // and texture offsets are programmed again and the lock goes ahead.
            pch->flags &= ~CH_TILED;
            vProgramCHPitchOffset(pch);
            vUpdateTXOffset(ppdev, pch);
        }
    } else if (pch->flags & CH_MICROTILED) {
        vDebugPrint(DL_DECISION, "DdLock: Micro tiled but not macro tiled - untiling surface");
        UnMicroTileSmallTexture(ppdev, lcl);
    } else {
        vDebugPrint(DL_DECISION, "DdLock: Surface not tiled");
    }
    // Packing comes after the untiling, because it moves whole rows of linear memory.
    vPackDXTForLock(lcl);
    return TRUE;
}

// Undoes bPrepareSurfaceForLock in the opposite order: first the DXT rows return to the engine's
// pitch, then the aperture closes or the texture is micro tiled again. The early return uses the
// same test as the lock, so both sides skip the same surfaces.
VOID vRestoreSurfaceAfterUnlock(PDEV* ppdev, CH* pch, DD_SURFACE_LOCAL* lcl) {
    if (pch == pchPrimary(ppdev) || pch->ulSignature != CH_SIGNATURE) return;
    vUnpackDXTAfterUnlock(lcl);
    const DWORD dwCaps = lcl->ddsCaps.dwCaps;
    if (pch->flags & CH_TILED) {
        vDebugPrint(DL_DECISION, "Unlocking Macro tiled surface");
        if (dwCaps & DDSCAPS_PRIMARYSURFACE) {
            vDebugPrint(DL_DECISION, "Retaining primary surface aperture");
        } else if (bKeepsAperture(dwCaps)) {
            vDebugPrint(DL_DECISION, "Retaining backbuffer tiling aperture");
        } else if (bInAperture(ppdev, pch)) {
            vDebugPrint(DL_DECISION, "Macro tiled - Resetting tiling aperture");
            vUntileCH(ppdev, pch);
        }
    } else if (pch->flags & CH_MICROTILED) {
        vDebugPrint(DL_DECISION, "Micro tiled but not macro tiled - tiling surface");
        MicroTileSmallTexture(ppdev, lcl);
    } else {
        vDebugPrint(DL_DECISION, "Surface not tiled");
    }
}

// Runs a drawing packet over the whole buffer and waits until the result is in memory. Nothing to
// do counts as success: no handle, a wrong signature, an OpenGL Z format or no Z mask. FALSE means
// a bad mask offset or no room for the packets.
BOOL DeCompressZBuffer(PDEV* ppdev, CH* pch, ULONG ulZMaskOffset) {
    if (!pch || pch->ulSignature != CH_SIGNATURE) return TRUE;
    auto* lcl = reinterpret_cast<DD_SURFACE_LOCAL*>(static_cast<ULONG_PTR>(pch->ulDDSurface));
    if (lcl && bIsOGLZ(lcl->lpGbl->ddpfSurface)) return TRUE;
    if (ulZMaskHandle(pch) == DZMEM_NO_HANDLE) {
        vDebugPrint(DL_DECISION, "DdLock: Z Buffer is not compressed");
        return TRUE;
    }
    // A caller without the offset passes DZMEM_NO_HANDLE and has it looked up here;
    // bPrepareSurfaceForLock passes one it has checked.
    if (ulZMaskOffset == DZMEM_NO_HANDLE) {
        ulZMaskOffset = ulDzmemOffset(&ppdev->pDirectDraw->zmask, ulZMaskHandle(pch), 0);
        if (ulZMaskOffset == DZMEM_NO_HANDLE || ulZMaskOffset == DZMEM_BAD_TIER) {
            vDebugPrint(DL_DECISION, "DdLock: Invalid ZMaskOffset - failing DeCompress ZBuffer");
            return FALSE;
        }
    }
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 32, &pStart);
    if (!p) return FALSE;
    vDebugPrint(DL_DECISION, "DeCompressZBuffer: Allocated PM4Entries = %08lX, dwEntriesUsed = %d",
                static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)), 0);
    vDebugPrint(DL_DECISION, "DeCompressZBuffer: Z Buffer Compressed - decompressing");
    // The packet wants the pitch in pixels: 4096 bytes at 4 bytes a pixel give 1024. Sizes go in
    // less one, so 640 by 480 is packed as 479 << 16 | 639, or 0x01DF027F.
    const ULONG B = pch->cjPixel == 4 ? 4 : 2, W = pch->cx, H = pch->cy, ulPitch = pch->lPitch / B;
    // Kernel code must save the floating point state before using it. The two conversions sit
    // between save and restore, and from then on the values are plain bit patterns.
    const BOOL bSaved = gpvFloatSave && EngSaveFloatingPointState(gpvFloatSave, gcjFloatSave);
    const ULONG fW = ulFloat(static_cast<float>(W - 1)), fH = ulFloat(static_cast<float>(H - 1));
    if (bSaved) EngRestoreFloatingPointState(gpvFloatSave);
    // The entry count must agree with the 32 reserved by pDdBeginPackets and the 32 committed
    // below.
    const ULONG aul[32] = {0x0007070D, ulZMaskOffset, 0, B == 4 ? 0x1902u : 0x1102u, ppdev->AddressSpace[0],
                           (H - 1) << 16 | (W - 1), ulPitch, 0x1800001E, 0x00020101,
                           0x00020709, pch->ulChipAddress, ulPitch, 0xA0000070u + (B == 4 ? 4 : 0),
                           0x00000761, 0,
                           0xC00D2500, 0x80, 0x00030138, fW, 0, fW, 0, 0, 0, 0, 0, 0, fH, 0, fH,
                           0x00000C95, 5};
    std::memcpy(p, aul, sizeof aul);
    static const char* const kNames[17] = {"HEADER 1            = %08lX", "ZMASKOFFSET         = %08lX", "PP_CNTL             = %08lX",
                                           "RB3D_CNTL           = %08lX", "RB3D_COLOROFFSET    = %08lX", "RE_WIDTH_HEIGHT     = %08lX",
                                           "RB3D_COLORPITCH     = %08lX", "SE_CNTL             = %08lX", "SE_COORD_FMT        = %08lX",
                                           "HEADER 2            = %08lX", "RB3D_DEPTHOFFSET    = %08lX", "RB3D_DEPTHPITCH     = %08lX",
                                           "ZSTENCILCNTL        = %08lX", "HEADER 3            = %08lX", "RB3D_PLANEMASK      = %08lX",
                                           "VC_FORMAT           = %08lX", "VC_CNTL             = %08lX"};
    for (ULONG i = 0; i < 17; ++i) vDebugPrint(DL_DECISION, kNames[i], aul[i]);
    vDebugPrint(DL_DECISION, "HEADER 5            = %08lX", aul[30]);
    vDebugPrint(DL_DECISION, "RB3D_ZCACHE_CTLSTAT = %08lX", aul[31]);
    vDdCommitPackets(nullptr, pch, ppdev, 32, &pStart);
    vDebugPrint(DL_DECISION, "DeCompressZBuffer: After PM4Entries");
    // An idle engine is not enough: the Z cache may still be writing back, so its busy bit is
    // polled too before the processor reads the buffer.
    vDdWaitForIdle(ppdev);
    vPollChip("DeCompressZBuffer - the Z cache never settled",
              [ppdev] { return (ulReadRegister(ppdev->pHw, kZCache) & 0x80000000) == 0; });
    return TRUE;
}
