// Texture layouts and their conversions: tiling decisions, texture and mip-chain sizes, Z buffers, the
// bridge surface and the two-blit conversions of micro-tiled textures.
#include "cordix/ddraw/textile.h"

#include <algorithm>
#include <cstring>

#include "cordix/core/modules.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/hsl.h"

namespace {

constexpr ULONG kBridgeFlags = 0x01010410;

BOOL bPow2(ULONG x) { return x && !(x & (x - 1)); }
ULONG ulPow2Up(ULONG x) {
    ULONG p = 1;
    while (p < x) p <<= 1;
    return p;
}
ULONG ulDivUp(ULONG a, ULONG b) { return (a + b - 1) / b; }
BOOL bDXT(ULONG ulDatatype) { return bIsDXTDatatype(ulDatatype); }

// Bits of one texel: a DXT block of 4 x 4 texels is 8 or 16 bytes.
ULONG cBitsPerTexel(ULONG ulDatatype) {
    if (bDXT(ulDatatype)) return ulDatatype == 36 ? 4 : 8;
    return ulDatatypeToBpp(ulDatatype);
}

ULONG ulDXTBlockBytes(ULONG ulDatatype) { return ulDatatype == 36 ? 8 : 16; }

CHHEAP* pHeapOf(PDEV* ppdev, ULONG fl) { return (fl & CH_NONLOCAL) ? &ppdev->heapAgp : &ppdev->heapLocal; }

// The chosen layout of one texture or level: its tile, flags, pitch, alignment and byte size.
struct Layout {
    ULONG cxTile, cyTile, fl, lPitch, ulAlign, cjSize;
};

Layout layoutOf(PDEV* ppdev, TEXALLOC* pCtx, ULONG cx, ULONG cy, ULONG cDepth, ULONG fl, ULONG ulDatatype, ULONG cLevels,
                ULONG iLevel, BOOL bMicroAllowed) {
    const ULONG cBits = cBitsPerTexel(ulDatatype), cyUnit = bDXT(ulDatatype) ? 4 : 1;
    const ULONG cjGuess = static_cast<ULONG>(static_cast<ULONGLONG>(cx) * cy * cBits / 8);
    Layout l{};
    fl &= ~CH_TILED;
    const BOOL bMicro = bMicroAllowed && bUseMicroTiling(ppdev, cx, cy, fl, cjGuess) && (cy > cyUnit || iLevel != 0);
    vTileSize(GetMicroTileSizeIndex(ulDatatype), bMicro, &l.cxTile, &l.cyTile);
    if (bMicro) vDebugPrint(DL_DECISION, "Texture is microtiled");
    else fl &= ~(CH_MICROTILED | CH_TILED);
    vDebugPrint(DL_DECISION, "uTileSize = %lu X %lu pixels", l.cxTile, l.cyTile);
    const ULONG flMacro = fl | CH_TILED;
    // Macro tiles are 8 tiles high: a tiled block holds whole rows of them.
    const ULONG cyMacro = 8 * l.cyTile;
    l.fl = fl;
    l.ulAlign = 1024;
    if (cLevels < 2) {
        ULONG cyRows = cy;
        if (!bPow2(cx) || !bPow2(cy)) {
            const ULONG bw = std::max(ulDivUp(cx, l.cxTile), 1ul), bh = std::max(ulDivUp(cy, l.cyTile), 1ul);
            vDebugPrint(DL_DECISION, "BaseSize = %lu X %lu microtiles", bw, bh);
            if (bUseMacroTiling(ppdev, bw, bh, fl)) {
                vDebugPrint(DL_DECISION, "BaseSize = %lu X %lu macrotiles", ulDivUp(bw, 8), ulDivUp(bh, 8));
                l.ulAlign = 4096, l.fl = flMacro;
                cyRows = ulDivUp(cy, cyMacro) * cyMacro;
            }
            l.lPitch = (cx * cBits / 8 + 255) & ~255ul;
        } else {
            vDebugPrint(DL_DECISION, "Both width and height are power of 2");
            const ULONG bw = std::max(cx / l.cxTile, 1ul), bh = std::max(cy / l.cyTile, 1ul);
            vDebugPrint(DL_DECISION, "BaseSize = %lu X %lu microtiles", bw, bh);
            if (bUseMacroTiling(ppdev, bw, bh, fl)) {
                vDebugPrint(DL_DECISION, "MipSize = %lu X %lu macrotiles", bw / 8, bh / 8);
                l.ulAlign = 4096, l.fl = flMacro;
            }
            l.lPitch = l.cxTile * bw * cBits / 8;
        }
        vDebugPrint(DL_DECISION, "Memory needed %lu * %lu = %lu", l.lPitch, cyRows, l.lPitch * cyRows);
        l.cjSize = l.lPitch * cyRows * cDepth;
        return l;
    }
    vDebugPrint(DL_DECISION, "Pad width and height to power of 2");
    // The padded base is kept in texels: a lower level of a chain whose top is no power of two may be
    // micro-tiled when the top is not, and counting it in the top's tiles would give it rows shorter
    // than its own. With one tile size the counts are the same as in tiles.
    if (iLevel == 0) {
        pCtx->cxBase = ulPow2Up(cx);
        pCtx->cyBase = ulPow2Up(cy);
    }
    const ULONG bw = std::max(pCtx->cxBase / l.cxTile, 1ul), bh = std::max(pCtx->cyBase / l.cyTile, 1ul);
    vDebugPrint(DL_DECISION, "BaseSize = %lu X %lu microtiles", bw, bh);
    const ULONG lw = std::max(bw >> iLevel, 1ul), lh = std::max(bh >> iLevel, 1ul);
    vDebugPrint(DL_DECISION, "MipSize = %lu X %lu microtiles", lw, lh);
    if (bUseMacroTiling(ppdev, lw, lh, fl) && bw < 4 * bh) {
        vDebugPrint(DL_DECISION, "MipSize = %lu X %lu macrotiles", lw / 8, lh / 8);
        l.ulAlign = 4096, l.fl = flMacro;
    }
    for (ULONG i = iLevel; i < cLevels; ++i) {
        const ULONG cjRow = l.cxTile * std::max(bw >> i, 1ul) * cBits / 8, cRows = std::max(bh >> i, 1ul) * l.cyTile;
        vDebugPrint(DL_DECISION, "Memory needed for mip %lu = %lu * %lu = %lu", i, cjRow, cRows, cjRow * cRows);
        l.cjSize += cjRow * cRows;
    }
    l.lPitch = l.cxTile * lw * cBits / 8;
    return l;
}

ULONG ulDXTRowPitch(ULONG cx, ULONG ulDatatype) { return ulDivUp(cx, 4) * ulDXTBlockBytes(ulDatatype); }
ULONG ulDXTAlignedRowPitch(ULONG cx, ULONG ulDatatype, ULONG fl) {
    const ULONG a = (fl & CH_MICROTILED) ? 16 : 32;
    return (ulDXTRowPitch(cx, ulDatatype) + a - 1) & ~(a - 1);
}


// Slices of a texture: a volume's depth at its slice pitch, else one.
ULONG cSlicesOf(DD_SURFACE_LOCAL* lcl) {
    if (!lcl->lpSurfMore || !(lcl->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_VOLUME)) return 1;
    return std::max(lcl->lpSurfMore->ddsCapsEx.dwCaps4 & 0xFFFFul, 1ul);
}

// Colour class of the 2D copies of a texture, as 8-bit blocks for DXT.
ULONG ulCopyClass(const CH* pch) { return (bDXT(pch->ulDatatype) ? 0x200 : ulColorClassOfCH(pch)) | 0x3000; }

}  // namespace

VOID vPlaneOf(const CH* pch, DWORD dwFourCC, ULONG k, PLANE* pPlane) {
    const ULONG A = pch->ulChipAddress, P = pch->lPitch, W = pch->cx, H = pch->cy;
    const BOOL bIMC4 = dwFourCC == MAKEFOURCC('I', 'M', 'C', '4'), b410 = pch->ulDatatype == 16;
    if (k == 0) {
        *pPlane = {A, P, W, H};
        return;
    }
    // IMC4 keeps both chroma planes side by side in rows of the full pitch.
    const ULONG ulSecond = A + P * H + (bIMC4 ? P / 2 : 0);
    const ULONG ulThird = bIMC4 ? A + P * H : ulSecond + P * H / (b410 ? 16 : 4);
    const ULONG ulDiv = b410 ? 4 : 2;
    *pPlane = {k == 1 ? ulSecond : ulThird, bIMC4 ? P : P / ulDiv, W / ulDiv, H / ulDiv};
}

LONG lChromaCoord(LONG l, DWORD dwFourCC) {
    const BOOL bHalf = dwFourCC == MAKEFOURCC('Y', 'V', '1', '2') || dwFourCC == MAKEFOURCC('I', 'M', 'C', '4') ||
                       dwFourCC == MAKEFOURCC('I', 'Y', 'U', 'V');
    return bHalf ? l / 2 : l / 4;
}

VOID vEngineSize(const CH* pch, ULONG* pcx, ULONG* pcy) {
    *pcx = pch->cx, *pcy = pch->cy;
    if (bDXT(pch->ulDatatype)) *pcx = ulDXTRowPitch(pch->cx, pch->ulDatatype), *pcy = ulDivUp(pch->cy, 4);
}

VOID vRectToDXTBlocks(RECTL* prcl, ULONG ulDatatype) {
    const LONG cj = static_cast<LONG>(ulDXTBlockBytes(ulDatatype));
    prcl->left = prcl->left / 4 * cj;
    prcl->top /= 4;
    prcl->right = (prcl->right + 3) / 4 * cj;
    prcl->bottom = (prcl->bottom + 3) / 4;
}

ULONG GetMicroTileSizeIndex(ULONG ulDatatype) {
    switch (ulDatatype) {
    case 2: case 7: case 8: case 9: return 0;
    case 3: case 4: case 11: case 12: case 15: case 41: case 49: case 50: return 1;
    case 5: case 6: case 14: case 48: case 51: return 2;
    case 36: return 3;
    case 37: case 38: case 39: case 40: return 4;
    default:
        vDebugPrint(DL_DECISION, "GetMicroTileSizeIndex - Invalid hw pixel format.");
        return 0;
    }
}

VOID vTileSize(ULONG ulIndex, BOOL bMicro, ULONG* pcx, ULONG* pcy) {
    static const ULONG kLinear[5][2] = {{32, 1}, {16, 1}, {8, 1}, {16, 4}, {8, 4}};
    static const ULONG kMicro[5][2] = {{16, 2}, {8, 2}, {4, 2}, {8, 8}, {4, 8}};
    const ULONG(&t)[5][2] = bMicro ? kMicro : kLinear;
    *pcx = t[ulIndex % 5][0];
    *pcy = t[ulIndex % 5][1];
}

BOOL bUseMicroTiling(PDEV* ppdev, ULONG cx, ULONG cy, ULONG fl, ULONG cjSize) {
    return bPow2(cx) && bPow2(cy) && !(ppdev->flCaps2 & CAPS2_NO_BRIDGE) && !(fl & TEX_NO_TILING) &&
           !(cjSize < BRIDGE_BYTES && (ppdev->flCaps & CAPS_NO_TILING)) && (fl & CH_MICROTILED);
}

BOOL bUseMacroTiling(PDEV* ppdev, ULONG cxTiles, ULONG cyTiles, ULONG fl) {
    return !(ppdev->flCaps & CAPS_NO_TILING) && cxTiles > 8 && cyTiles >= 8 && !(fl & TEX_NO_TILING);
}

CH* AllocCHWithMips(PDEV* ppdev, TEXALLOC* pCtx, DD_SURFACE_LOCAL* lcl, ULONG cx, ULONG cy, ULONG cDepth, ULONG fl,
                    ULONG ulDatatype, ULONG cLevels, ULONG iLevel) {
    vDebugPrint(DL_DECISION, "AllocCHWithMips Entry -  %lu x %lu Texture", cx, cy);
    vDebugPrint(DL_DECISION, "Bytes Per Pixel = %08lX (%lu)", cBitsPerTexel(ulDatatype) / 8, cBitsPerTexel(ulDatatype) / 8);
    cDepth = std::max(cDepth, 1ul);
    if (cLevels >= 2 && cDepth != 1) {
        vDebugPrint(DL_DECISION, "MipMapped Volume Map not supported!");
        return nullptr;
    }
    if (cLevels >= 2 && iLevel != 0 && !pCtx->pchChain) return nullptr;
    Layout l = layoutOf(ppdev, pCtx, cx, cy, cDepth, fl, ulDatatype, cLevels, iLevel, TRUE);
    // A texture converted through the bridge must fit it slice by slice.
    if ((l.fl & CH_MICROTILED) && !(l.fl & CH_TILED) && l.lPitch * cy > BRIDGE_BYTES)
        l = layoutOf(ppdev, pCtx, cx, cy, cDepth, fl & ~CH_MICROTILED, ulDatatype, cLevels, iLevel, FALSE);
    if (cLevels >= 2 && iLevel > 0) {
        if (bDXT(ulDatatype)) l.lPitch = ulDXTAlignedRowPitch(cx, ulDatatype, l.fl);
        CH* pchChain = pCtx->pchChain;
        const BOOL bAgp = (pchChain->flags & CH_NONLOCAL) != 0;
        if (bAgp && !bUnmapCHFromUserProcess(ppdev, pchChain)) CDX_ASSERT(FALSE, "DdDestroySurface: NONLOCAL Unmap memory Failed");
        CH* pch = l.cjSize < pchChain->cjSize ? SplitCH(pCtx->pHeap, pchChain, l.cjSize, l.lPitch) : nullptr;
        if (!pch) return nullptr;
        if (bAgp) {
            // The level before keeps its part of the block under a new user address.
            const ULONG hProcess = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(lcl->lpGbl->hCreatorProcess));
            if (!bMapCHToUserProcess(ppdev, hProcess, pchChain)) CDX_ASSERT(FALSE, "AllocateSurface: Map NONLOCAL memory Failed");
            else if (auto* lclBefore = reinterpret_cast<DD_SURFACE_LOCAL*>(static_cast<ULONG_PTR>(pchChain->ulDDSurface)))
                lclBefore->lpGbl->fpVidMem = pchChain->pvUser;
        }
        pch->flags = (pch->flags & ~(CH_MICROTILED | CH_TILED)) | (l.fl & (CH_MICROTILED | CH_TILED));
        pCtx->pchChain = pch;
        return pch;
    }
    if (cLevels >= 2) {
        vDebugPrint(DL_DECISION, "Memory not allocated yet");
        vDebugPrint(DL_DECISION, "Total memory needed = %08lX (%lu)", l.ulAlign + l.cjSize, l.ulAlign + l.cjSize);
    }
    if (bDXT(ulDatatype)) {
        // A macro-tiled block's rows are whole macro tiles wide and its block rows whole tiles high.
        l.lPitch = ulDXTAlignedRowPitch(cx, ulDatatype, l.fl);
        if (l.fl & CH_TILED) l.lPitch = ulAlignUp(l.lPitch, (l.fl & CH_MICROTILED) ? 128 : 256);
        ULONG cRows = ulDivUp(cy, 4);
        if (l.fl & CH_TILED) cRows = ulAlignUp(cRows, (l.fl & CH_MICROTILED) ? 16 : 8);
        l.cjSize = std::max(l.cjSize, l.lPitch * cRows * cDepth);
    }
    pCtx->pHeap = pHeapOf(ppdev, l.fl);
    CH* pch = AllocCH(pCtx->pHeap, l.fl, l.lPitch, l.ulAlign - 1, l.cjSize + l.ulAlign, l.cjSize);
    if (cLevels >= 2) pCtx->pchChain = pch;
    return pch;
}

VOID vUpdateTXOffset(PDEV* ppdev, CH* pch) {
    if (bAsicT900(ppdev->ulChipFamily)) UpdateTXOffsetRegister(pch);
}

CH* AllocZBufferCH(PDEV* ppdev, CHHEAP* pHeap, DD_SURFACE_LOCAL* lcl, ULONG cjPixel, ULONG fl) {
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const ULONG cxZ = (gbl->wWidth + 63) & ~63ul, cyZ = (gbl->wHeight + 15) & ~15ul;
    const ULONG cjRow = cjPixel * cxZ, cj = cjRow * cyZ;
    vDebugPrint(DL_DECISION, "Memory needed %lu * %lu = %lu", cjRow, cyZ, cj);
    CH* pch = AllocCH(pHeap, fl | CH_TILED, cjRow, 4095, cj + 4096, cj);
    if (!pch) return nullptr;
    DDPDEV* pdd = ppdev->pDirectDraw;
    const DDPIXELFORMAT& pf = gbl->ddpfSurface;
    if ((ppdev->flOptions & OPT_ZMASK_OGLZ_ONLY) && !bIsFourCC(pf, fcc('O', 'G', 'L', 'Z')) && !bIsFourCC(pf, fcc('O', 'G', 'N', 'Z'))) {
        ulZMaskHandle(pch) = DZMEM_NO_HANDLE;
        return pch;
    }
    const ULONG hZMask = DZMEM_Alloc(&pdd->zmask, cxZ, cyZ);
    ulZMaskHandle(pch) = hZMask;
    if (hZMask != DZMEM_NO_HANDLE) vClearZMask(ppdev, hZMask);
    vDebugPrint(DL_DECISION, "Allocated Memory: Offset %08lX, Size %lu", pch->pjLinear - pHeap->pjBase, cj);
    vDebugPrint(DL_DECISION, "ZPitch      = %08lX (%lu)", cxZ, cxZ);
    vDebugPrint(DL_DECISION, "ZHeight     = %08lX (%lu)", cyZ, cyZ);
    const ULONG cBlocks = ulDzmemSize(&pdd->zmask, hZMask, 0);
    vDebugPrint(DL_DECISION, "ZMaskBlocks = %08lX (%lu)", cBlocks, cBlocks);
    vDebugPrint(DL_DECISION, "ZMaskHandle = %08lX", hZMask);
    return pch;
}

VOID vClearZMask(PDEV* ppdev, ULONG hZMask) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    const ULONG ulOffset = ulDzmemOffset(&pdd->zmask, hZMask, 0);
    if (ulOffset == DZMEM_NO_HANDLE || ulOffset == DZMEM_BAD_TIER) return;
    const ULONG cBlocks = ulDzmemSize(&pdd->zmask, hZMask, 0);
    const BOOL bWide = ppdev->ulChipFamily == 6 || ppdev->ulChipFamily == 7 || ppdev->ulChipFamily == 22;
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, 4, &pStart);
    if (!p) return;
    *p++ = 0xC0023200;
    *p++ = ulOffset;
    *p++ = bWide ? cBlocks / 32 : cBlocks / 2;
    *p++ = bWide ? 0 : 0xC000C000;
    vDdCommitPackets(nullptr, nullptr, ppdev, 4, &pStart);
}

VOID CreateBridgeSurfaceForMicrotileOnlyTextures(PDEV* ppdev) {
    CH* pch = nullptr;
    if (!(ppdev->flCaps2 & CAPS2_NO_BRIDGE)) {
        pch = AllocCH(&ppdev->heapLocal, kBridgeFlags, BRIDGE_BYTES, 0xFFF, BRIDGE_BYTES + 0x1000, BRIDGE_BYTES);
        if (pch) vDebugPrint(DL_DECISION, "CreateBridgeSurfaceForMicrotileOnlyTextures: Allocated temp surface");
        else ppdev->flCaps2 |= CAPS2_NO_BRIDGE;
    }
    ppdev->heapLocal.pchBridge = pch;
}

VOID DestroyBridgeSurfaceForMicrotileOnlyTextures(PDEV* ppdev) {
    if (!ppdev->heapLocal.pchBridge) return;
    FreeCH(ppdev->heapLocal.pchBridge);
    ppdev->heapLocal.pchBridge = nullptr;
    vDebugPrint(DL_DECISION, "DestroyBridgeSurfaceForMicrotileOnlyTextures: Destroyed temp.surface");
}

VOID MicroTileSmallTexture(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    vDebugPrint(DL_DECISION, "MicroTileSmallTexture - ENTRY");
    CH* pch = pchOfSurface(lcl);
    CH* pchB = ppdev->heapLocal.pchBridge;
    if (!pch || pch->lPitch < 17 || !pchB) return;
    ULONG cx, cy;
    vEngineSize(pch, &cx, &cy);
    const LONG lSlicePitch = lDdHslGetSlicePitch(lcl);
    for (ULONG i = 0, n = cSlicesOf(lcl); i < n; ++i) {
        const ULONG ulSlice = pch->ulChipAddress + i * static_cast<ULONG>(lSlicePitch);
        ULONG* pStart = nullptr;
        ULONG* p = pDdBeginPackets(ppdev, 2 * REGBLT_PACKET_DWORDS, &pStart);
        if (!p) return;
        vDebugPrint(DL_DECISION, "MicroTileSmallTexture: Allocated PM4Entries = %08lX, dwEntriesUsed = %d",
                    static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)), 0);
        const LONG w = static_cast<LONG>(cx), h = static_cast<LONG>(cy);
        p = pBuildRegBlt(ulSlice, pch->lPitch, 0, 0, pchB->ulChipAddress, pch->lPitch, 0, 0, w, h, ulCopyClass(pch), 0, 0, 0, p);
        p = pBuildRegBlt(pchB->ulChipAddress, pch->lPitch, 0, 0, ulSlice, pch->lPitch, 0, 0, w, h, ulCopyClass(pch), BLT_DST_MICRO,
                         0, 0, p);
        vDebugPrint(DL_DECISION, "MicroTileSmallTexture: Submitting PM4Entries %08lX", static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pStart)));
        vDdCommitPackets(nullptr, pch, ppdev, static_cast<ULONG>(p - pStart), &pStart);
        vDebugPrint(DL_DECISION, "MicroTileSmallTexture: After PM4Entries");
    }
    vDdWaitForIdle(ppdev);
    vDebugPrint(DL_DECISION, "MicroTileSmallTexture - EXIT");
}

VOID UnMicroTileSmallTexture(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    vDebugPrint(DL_DECISION, "UnMicroTileSmallTexture - ENTRY");
    CH* pch = pchOfSurface(lcl);
    if (!pch || pch->lPitch < 17) return;
    CH* pchB = ppdev->heapLocal.pchBridge;
    if (!pchB) {
        vDebugPrint(DL_DECISION, "ERROR - Microtiling enabled without temp microtile buffer");
        return;
    }
    DDPDEV* pdd = ppdev->pDirectDraw;
    ULONG cx, cy, fl = BLT_SRC_MICRO;
    vEngineSize(pch, &cx, &cy);
    // The engine's copy moves whole pixels as they are, read and written in one format of their size
    // (with its alpha): 8-bit data (DXT blocks as bytes), 1-5-5-5 or 32 bpp, whatever they hold.
    const BOOL bDxt = pch->ulDatatype >= 36 && pch->ulDatatype <= 40;
    const ULONG cjPixel = bDxt ? 1 : pch->cjPixel;
    const ULONG ulCopy = cjPixel == 1 ? 7 : cjPixel == 2 ? 3 : 6;
    if (ulCopy != 7) fl |= BLT_SRC_ALPHA;
    const ULONG ulTexFormat = ulDatatypeToTextureFormat(ulCopy), ulColorFormat = ulDatatypeToColorFormat(ulCopy);
    const LONG lSlicePitch = lDdHslGetSlicePitch(lcl);
    for (ULONG i = 0, n = cSlicesOf(lcl); i < n; ++i) {
        const ULONG ulSlice = pch->ulChipAddress + i * static_cast<ULONG>(lSlicePitch);
        ULONG* pStart = nullptr;
        ULONG* p = pDdBeginPackets(ppdev, TEXSCISSOR_DWORDS + pdd->cdwTexCopyPacket + REGBLT_PACKET_DWORDS, &pStart);
        if (!p) return;
        vDebugPrint(DL_DECISION, "UnMicroTileSmallTexture: Allocated PM4Entries = %08lX, dwEntriesUsed = %d",
                    static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)), 0);
        const ULONG P[20] = {ulSlice, pch->lPitch, cx, cy, ulTexFormat, 0, 0, cx, cy, pchB->ulChipAddress,
                             pch->lPitch / cjPixel, cx, cy, ulColorFormat, 0, 0, cx, cy, fl, 0};
        p = pWriteTexScissor(RECTL{0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)}, p);
        p = pdd->pfnTexCopyPacket(P, p);
        p = pBuildRegBlt(pchB->ulChipAddress, pch->lPitch, 0, 0, ulSlice, pch->lPitch, 0, 0, static_cast<LONG>(cx),
                         static_cast<LONG>(cy), ulCopyClass(pch), 0, 0, 0, p);
        vDebugPrint(DL_DECISION, "UnMicroTileSmallTexture: Submitting PM4Entries %08lX", static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pStart)));
        vDdCommitPackets(nullptr, pch, ppdev, static_cast<ULONG>(p - pStart), &pStart);
        vDebugPrint(DL_DECISION, "UnMicroTileSmallTexture: After PM4Entries");
    }
    vDdWaitForIdle(ppdev);
    vDebugPrint(DL_DECISION, "UnTileSmallTexture - EXIT");
}
