// DdBlt: fills, the black and white raster operations and source copies, each one drawing-engine
// packet into DirectDraw's command buffer or the primary ring.
#include <cstring>

#include "gastrel/ddraw/blt.h"
#include "gastrel/ring/pm4.h"

// The three values are the raster operation codes of Windows without their low 16 bits, the form
// in which DdBlt's switch compares them: SRCCOPY is 0x00CC0020, and shifted right by 16 it gives
// 0xCC.
#define ROP_BLACKNESS 0x00
#define ROP_WHITENESS 0xFF
#define ROP_SRCCOPY 0xCC

namespace {

ULONG ulFormatWord(CH* pch) { return pch->ulColorFormat; }

BOOL bIsStencil(DD_SURFACE_LOCAL* lcl) {
    const DDPIXELFORMAT& pf = lcl->lpGbl->ddpfSurface;
    return pf.dwFourCC == fcc('O', 'G', 'L', 'S') || pf.dwFourCC == fcc('O', 'G', 'N', 'S');
}

// The stencil write mask: register 0x5B3 before the packet.
ULONG* pulStencilMask(DDBLTPARAMS* p, ULONG* pul) {
    *pul++ = 0x5B3;
    *pul++ = p->ulSrcKeyOverride;
    // Bit 30 goes off here, so the mask has to be written before the caller puts ulGmc into its
    // packet. The two dwords above also count against the caller's reservation.
    p->ulGmc &= ~0x40000000u;
    return pul;
}

// A blit whose packet found no room is still to be drawn: the runtime asks again.
DWORD dwNoRoom(DD_BLTDATA* lpData, const DDBLTPARAMS& p) {
    // With the flag clear ddRVal is left alone, so an error a worker has stored, such as
    // DDERR_INVALIDRECT, still reaches the runtime.
    if (p.bNoRoom) lpData->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

// The first argument lands in the high half and the second in the low one, masked so that a
// negative value cannot spill upwards: 10 and 20 give 0x000A0014.
inline ULONG ulXY(LONG x, LONG y) { return static_cast<ULONG>(x) << 16 | (static_cast<ULONG>(y) & 0xFFFF); }

}  // namespace

// The packet writers below reserve their longest packet here, fill in what they need and hand the
// end pointer to vDdSubmit. On failure they must write nothing; the flag lets dwNoRoom report the
// blit as still to be drawn.
ULONG* pulBltReserve(PDEV* ppdev, DDBLTPARAMS* p, ULONG cdw) {
    ULONG* pul = pulDdReserve(ppdev, cdw);
    if (!pul) p->bNoRoom = TRUE;
    return pul;
}

// The result sits in bits 8 to 11, the field DdBlt replaces in ulGmc. Several datatypes share one
// code, as 2, 16 and 17 share 0x200. A datatype without a case gives DT_NONE, on which DdBlt
// refuses the blit.
ULONG ulDatatypeToGmcDatatype(ULONG ul) {
    switch (ul) {
    case 2: case 16: case 17: return 0x200;
    case 3: case 18: return 0x300;
    case 4: return 0x400;
    case 5: case 19: return 0x500;
    case 6: case 20: case 21: return 0x600;
    case 7: return 0x700;
    case 8: return 0x800;
    case 9: return 0x900;
    case 11: return 0xB00;
    case 12: return 0xC00;
    case 14: return 0xE00;
    case 15: return 0xF00;
    default: return DT_NONE;
    }
}

DWORD APIENTRY DdBlt(DD_BLTDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdBlt")) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!lpData->lpDDDestSurface) {
        vDebugPrint(DL_FAIL, "Destination NULL");
        lpData->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    // With STAT_RING_FLIPS clear, a flip still pending holds the blit back and the runtime is told
    // to ask again. Once the flip is seen completed the flag is dropped, so later blits skip the
    // poll.
    if (!(ppdev->flStatus & STAT_RING_FLIPS) && (ppdev->flStatus & STAT_FLIP_PENDING)) {
        if (!bFlipCompleted(ppdev)) {
            vDebugPrint(0x10000020, "DdBlt: Outstanding Flip");
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
        ppdev->flStatus &= ~STAT_FLIP_PENDING;
    }
    RECTL rclDst = lpData->rDest;
    // Zeroing matters: a ulKeyMode of 0 means no colour key to the workers, and bNoRoom has to
    // start out false. The rectangle pointers refer to the local copy, so the parameters must not
    // outlive this call.
    DDBLTPARAMS p{};
    p.prclDst = p.prclClip = &rclDst;
    p.dwFlags = lpData->dwFlags;
    p.lclDst = lpData->lpDDDestSurface;
    p.lclSrc = lpData->lpDDSrcSurface;
    p.pchDst = pchOrPrimary(ppdev, p.lclDst);
    ULONG ulDt = p.pchDst ? ((p.pchDst->flCH & SURF_OVERLAY) ? ulFormatWord(p.pchDst) : ulDatatypeToGmcDatatype(p.pchDst->ulDatatype))
                          : DT_NONE;
    // A planar overlay's format word is no datatype the engine draws: it would fill the block as
    // 32-bit pixels, far past its end.
    if (p.pchDst && (p.pchDst->flCH & SURF_OVERLAY) && (p.pchDst->ulDatatype == 16 || p.pchDst->ulDatatype == 17)) ulDt = DT_NONE;
    if (ulDt == DT_NONE) {
        vDebugPrint(0x10000020, "Given Format Not Supported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // The destination datatype replaces bits 8 to 11 of the device's default word; the other
    // default bits stay, and the workers add theirs with OR.
    p.ulGmc = (ppdev->ulDefaultGmc & ~0xF00u) | (ulDt & 0xF00);
    // A rectangle of no pixels, or one outside the destination's block, draws nothing.
    if (rclDst.left < 0 || rclDst.top < 0 || rclDst.right <= rclDst.left || rclDst.bottom <= rclDst.top ||
        static_cast<ULONG>(rclDst.right) > p.pchDst->cx || static_cast<ULONG>(rclDst.bottom) > p.pchDst->cy) {
        // The right and bottom edges are exclusive, so they may equal the block's size: on a block
        // 640 wide a right edge of 640 passes and 641 is refused. This check also keeps the widths
        // that bDdStretchBlt divides by above zero.
        lpData->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    const DWORD fl = lpData->dwFlags;
    // A raster operation is looked at before the fill flags, so a request carrying both is decided
    // by its operation.
    if (fl & DDBLT_ROP) {
        switch ((lpData->bltFX.dwROP >> 16) & 0xFFFF) {
        case ROP_BLACKNESS:
        case ROP_WHITENESS:
            p.ulFillColor = ((lpData->bltFX.dwROP >> 16) & 0xFF) == ROP_WHITENESS ? 0xFFFFFFFF : 0;
            ppdev->pfnDdColorFill(ppdev, &p);
            return dwNoRoom(lpData, p);
        case ROP_SRCCOPY: break;
        default:
            vDebugPrint(0x10000020, "Given ROP Not Supported!");
            lpData->ddRVal = DDERR_UNSUPPORTED;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        DD_SURFACE_LOCAL* lclSrc = lpData->lpDDSrcSurface;
        if (lclSrc && bIsFourCC(lclSrc->lpGbl->ddpfSurface, fcc('D', 'D', 'E', 'S'))) {
            vDebugPrint(0x10000020, "DdBlt: Given Format Not Supported!");
            lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
            return DDHAL_DRIVER_HANDLED;
        }
        p.pchSrc = pchOrPrimary(ppdev, lclSrc);
        if (!p.pchSrc) {
            lpData->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        // An overlay destination takes no source of datatype 16 or 17; the request counts as
        // handled, with an error.
        if ((p.pchDst->flCH & SURF_OVERLAY) && (p.pchSrc->ulDatatype == 16 || p.pchSrc->ulDatatype == 17)) {
            vDebugPrint(0x10000020, "DdBlt:Requested YUVBlt not supported!");
            lpData->ddRVal = DDERR_UNSUPPORTED;
            return DDHAL_DRIVER_HANDLED;
        }
        // A DDES destination receives a description of the source block instead of its pixels.
        if (bIsFourCC(p.lclDst->lpGbl->ddpfSurface, fcc('D', 'D', 'E', 'S')))
            ppdev->pfnDdSurfaceInfoBlt(ppdev, &p);
        else
            ppdev->pfnDdSrcCopyBlt(ppdev, lpData, &p);
        return dwNoRoom(lpData, p);
    }
    if (fl & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        // DDBLTFX keeps fill colour and fill depth in one union, so this one read serves both
        // kinds of fill.
        p.ulFillColor = lpData->bltFX.dwFillColor;
        p.ulSrcKeyOverride = lpData->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
        ppdev->pfnDdColorFill(ppdev, &p);
        return dwNoRoom(lpData, p);
    }
    vDebugPrint(0x10000020, "Unknown Request Not Handled");
    lpData->ddRVal = DDERR_UNSUPPORTED;
    return DDHAL_DRIVER_NOTHANDLED;
}

// Checks the source rectangle, turns the key flags into a key mode and picks the plain copy or the
// stretch. Errors go into the request's ddRVal, since nothing is returned; DdBlt passes them on.
VOID vDdSrcCopyBlt(PDEV* ppdev, PVOID pvRequest, DDBLTPARAMS* p) {
    auto* lpData = static_cast<DD_BLTDATA*>(pvRequest);
    RECTL& rs = lpData->rSrc;
    p->prclSrc = &rs;
    // The source must lie within its block: the engine would read past it.
    if (rs.left < 0 || rs.top < 0 || rs.right <= rs.left || rs.bottom <= rs.top || static_cast<ULONG>(rs.right) > p->pchSrc->cx ||
        static_cast<ULONG>(rs.bottom) > p->pchSrc->cy) {
        lpData->ddRVal = DDERR_INVALIDRECT;
        return;
    }
    p->cxDst = p->prclDst->right - p->prclDst->left;
    p->cyDst = p->prclDst->bottom - p->prclDst->top;
    p->cxSrc = rs.right - rs.left;
    p->cySrc = rs.bottom - rs.top;
    p->ulGmc |= 0x2CC0002;
    const DWORD fl = p->dwFlags;
    const ULONG ulSrcKey = lpData->bltFX.ddckSrcColorkey.dwColorSpaceLowValue, ulDstKey = lpData->bltFX.ddckDestColorkey.dwColorSpaceLowValue;
    // The workers take any nonzero ulKeyMode as a keyed blit. With neither override flag set it
    // stays 0 and the shorter, unkeyed packets are used.
    if ((fl & DDBLT_KEYSRCOVERRIDE) && (fl & DDBLT_KEYDESTOVERRIDE)) {
        p->ulKeyMode = 0x2000405, p->ulSrcKey = ulSrcKey, p->ulDstKey = ulDstKey;
    } else if (fl & DDBLT_KEYSRCOVERRIDE) {
        // The source key is stored twice because on a stencil destination pulStencilMask sends
        // ulSrcKeyOverride as the write mask.
        p->ulKeyMode = 0x1000005, p->ulSrcKey = ulSrcKey, p->ulSrcKeyOverride = ulSrcKey;
    } else if (fl & DDBLT_KEYDESTOVERRIDE) {
        p->ulKeyMode = 0x400, p->ulDstKey = ulDstKey;
    }
    // Equal sizes alone are not enough: differing format words also send the copy through the
    // scaler, which can convert from datatypes 11 and 12.
    if (p->cxDst == p->cxSrc && p->cyDst == p->cySrc && ulFormatWord(p->pchSrc) == ulFormatWord(p->pchDst)) {
        p->ulGmc |= 0x3001;
        ppdev->pfnDdBitBlt(ppdev, p);
    } else if (!ppdev->pfnDdStretchBlt(ppdev, p)) {
        lpData->ddRVal = DDERR_UNSUPPORTED;
    }
}

VOID vDdBitBlt(PDEV* ppdev, DDBLTPARAMS* p) {
    // The longest form takes 12 dwords, two for register 0x573 and ten for the keyed packet, so 14
    // covers every path.
    ULONG* pul = pulBltReserve(ppdev, p, 14);
    if (!pul) return;
    if (bIsStencil(p->lclDst) && (p->dwFlags & DDBLT_KEYSRCOVERRIDE)) {
        pul = pulStencilMask(p, pul);
        // On a stencil surface the key value has just been used as a write mask, so the key mode
        // is cleared to get the unkeyed packet.
        p->ulKeyMode = 0;
    }
    const RECTL& d = *p->prclDst;
    const RECTL& s = *p->prclSrc;
    ULONG ulSize = static_cast<ULONG>(p->cxDst) << 16 | static_cast<ULONG>(p->cyDst);
    // Flag 0x400000 is among those CreateTextureSurface passes. A texture under 8 pixels wide gets
    // a pitch of 64 pixels there, and it is copied here as one row of 64 pixels: width 0x40 in the
    // high half, height 1 in the low.
    if ((p->pchDst->flCH & 0x400000) && p->pchDst->cx < 8) ulSize = 0x400001;
    if (p->ulKeyMode == 0) {
        vDebugPrint(0x20, "PM4_PACKET3_CNTL_BITBLT");
        *pul++ = 0xC0052800;
        *pul++ = p->ulGmc;
        *pul++ = p->pchSrc->ulPitchOffset;
        *pul++ = p->pchDst->ulPitchOffset;
        *pul++ = ulXY(s.left, s.top);
        *pul++ = ulXY(d.left, d.top);
        *pul++ = ulSize;
    } else {
        *pul++ = 0x573;
        *pul++ = ppdev->ulWhite;
        *pul++ = 0xC0089C00;
        *pul++ = p->ulGmc & ~0x50000000u;
        *pul++ = p->pchSrc->ulPitchOffset;
        *pul++ = p->pchDst->ulPitchOffset;
        *pul++ = p->ulKeyMode;
        *pul++ = p->ulSrcKey;
        *pul++ = p->ulDstKey;
        *pul++ = ulXY(s.left, s.top);
        *pul++ = ulXY(d.left, d.top);
        *pul++ = ulSize;
    }
    vDdSubmit(ppdev, pul);
}

// FALSE means the stretch cannot be done and becomes DDERR_UNSUPPORTED. Lack of room returns TRUE,
// because bNoRoom already records it and the blit has to be asked for again.
BOOL bDdStretchBlt(PDEV* ppdev, DDBLTPARAMS* p) {
    CH* pchS = p->pchSrc;
    CH* pchD = p->pchDst;
    if (pchS->ulDatatype == pchD->ulDatatype) {
        if (pchS->ulDatatype == 5) return bDdPuntStretchBlt(ppdev, p);
        const RECTL& d = *p->prclDst;
        const RECTL& s = *p->prclSrc;
        // The comparisons include the edges, so rectangles that only touch count as overlapping: a
        // source ending at x 100 and a destination starting there are punted.
        BOOL bOverlap = pchS == pchD && s.left <= d.right && d.left <= s.right && s.top <= d.bottom && d.top <= s.bottom;
        if (bOverlap) {
            vDebugPrint(0x20, "Overlapping Surf detected");
            if (p->ulKeyMode) {
                vDebugPrint(0x20, "Can't Punt to EngStretchBlt");
                vDebugPrint(0x20, "Since StretchBlt has ColorKey");
                return FALSE;
            }
            return bDdPuntStretchBlt(ppdev, p);
        }
        if (pchD->cjPel == 4 && (p->lclDst->lpGbl->ddpfSurface.dwFlags & DDPF_ALPHAPIXELS)) {
            // This pair is submitted before the main packet is reserved, as a second reservation
            // without a submit in between would return the same write position.
            ULONG* pul = pulBltReserve(ppdev, p, 2);
            if (!pul) return TRUE;
            *pul++ = 0x680;
            *pul++ = ulReadRegister(ppdev->pHw, 0x1A00) | 0x40000000;
            vDdSubmit(ppdev, pul);
        }
        p->ulScalerMode = 0x500;
    } else if (pchS->ulDatatype == 11 || pchS->ulDatatype == 12) {
        p->ulScalerMode = 0x100;
    } else {
        vDebugPrint(0x20, "Given PixelFormat NotSupported");
        return FALSE;
    }
    const RECTL& d = *p->prclDst;
    const RECTL& s = *p->prclSrc;
    const RECTL& c = *p->prclClip;
    // Source pixels per destination pixel, with 12 fraction bits: 320 pixels stretched to 640 give
    // 1310720 / 640 = 2048, which is one half.
    p->ulIncX = (static_cast<ULONG>(p->cxSrc) << 12) / static_cast<ULONG>(p->cxDst);
    p->ulIncY = (static_cast<ULONG>(p->cySrc) << 12) / static_cast<ULONG>(p->cyDst);
    p->ulGmc |= 0x3000;
    // The clip's distance from the destination's edge is scaled back into source pixels. DdBlt
    // points clip and destination at the same rectangle, so the start is then simply the source's
    // corner.
    ULONG x = ((static_cast<ULONG>(c.left - d.left) * p->ulIncX) >> 12) + static_cast<ULONG>(s.left);
    ULONG y = ((static_cast<ULONG>(c.top - d.top) * p->ulIncY) >> 12) + static_cast<ULONG>(s.top);
    // 29 is the exact length of the longest path, tiled and keyed: 8 dwords of register writes, 2
    // for 0x573, 17 for the packet and 2 at the end.
    ULONG* pul = pulBltReserve(ppdev, p, 29);
    if (!pul) return TRUE;
    *pul++ = 0x5D2, *pul++ = 0x100;
    *pul++ = 0x5C7, *pul++ = 0;
    const BOOL bTiled = (pchS->ulPitchOffset & 0x80000000u) != 0;
    // The low 21 bits of the pitch and offset word count units of 32 bytes, and bit 31 marks a
    // tiled block.
    const ULONG ulSrcOffset = (pchS->ulPitchOffset & 0x1FFFFF) * 32;
    if (bTiled) *pul++ = 0x730, *pul++ = ulSrcOffset | 0x80000000;
    *pul++ = 0x665, *pul++ = pchS->cy << 16 | (pchS->cx & 0xFFFF);
    if (!p->ulKeyMode) {
        vDebugPrint(0x20, "PM4_PACKET3_CNTL_SCALING");
        *pul++ = 0xC00C9600;
        *pul++ = p->ulGmc;
        *pul++ = pchD->ulPitchOffset;
    } else {
        vDebugPrint(0x20, "PM4_PACKET3_CNTL_TRANS_SCALING");
        *pul++ = 0x573, *pul++ = ppdev->ulWhite;
        *pul++ = 0xC00F9700;
        *pul++ = p->ulGmc & ~0x50000000u;
        *pul++ = pchD->ulPitchOffset;
        *pul++ = p->ulKeyMode;
        *pul++ = p->ulSrcKey;
        *pul++ = p->ulDstKey;
    }
    // Bits 21 to 30 hold the pitch in units of 8 pixels. A field of 80 gives 640; with the tiled
    // bits added and the shift by 3 below, the dword sent is 0x30050.
    ULONG ulPitch = (((pchS->ulPitchOffset >> 21) & 0x3FF) * 8) | (bTiled ? 0x180000 : 0);
    *pul++ = p->ulScalerMode;
    *pul++ = 0x800000;
    *pul++ = 0x2180840;
    *pul++ = ulDatatypeToColorFormat(pchS->ulDatatype);
    *pul++ = ulSrcOffset;
    *pul++ = ulPitch >> 3;
    *pul++ = ((y & 0xFFF) << 16 | (x & 0x1FFF)) << 1;
    *pul++ = (p->ulIncX - 1) << 4;
    *pul++ = (p->ulIncY - 1) << 4;
    *pul++ = ulXY(d.left, d.top);
    *pul++ = static_cast<ULONG>(p->cyDst) << 16 | static_cast<ULONG>(p->cxDst);
    *pul++ = 0x5C7, *pul++ = 0;
    vDdSubmit(ppdev, pul);
    return TRUE;
}

BOOL bDdPuntStretchBlt(PDEV* ppdev, DDBLTPARAMS* p) {
    auto wrap = [](SURFOBJ* pso, CH* pch) {
        pso->pvBits = pso->pvScan0 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress));
        pso->lDelta = pch->lPitch;
        pso->sizlBitmap = SIZEL{static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    };
    // The two surface objects belong to the device and are pointed at new blocks on each call.
    // When source and destination are one block, a single object stands for both, so GDI sees that
    // they share memory.
    wrap(ppdev->psoPunt0, p->pchDst);
    SURFOBJ* psoSrc = ppdev->psoPunt0;
    if (p->pchSrc != p->pchDst) {
        wrap(ppdev->psoPunt1, p->pchSrc);
        psoSrc = ppdev->psoPunt1;
    }
    // The processor is about to touch the pixels, so drawing already queued has to finish first.
    vDdIdleEngine(ppdev);
    vDebugPrint(0x20, "DirectDraw StretchBlt - punted to DrvStretchBlt");
    return EngStretchBlt(ppdev->psoPunt0, psoSrc, nullptr, nullptr, nullptr, nullptr, nullptr, p->prclDst, p->prclSrc, nullptr,
                         COLORONCOLOR);
}

VOID vDdColorFill(PDEV* ppdev, DDBLTPARAMS* p) {
    ULONG* pul = pulBltReserve(ppdev, p, 8);
    if (!pul) return;
    vDebugPrint(0x20, "PM4_PACKET3_CNTL_PAINT");
    // This has to come before the stencil mask, which changes ulGmc again, and before the packet
    // that carries it.
    p->ulGmc = (p->ulGmc & ~0x20u) | 0x2F030D2;
    if (bIsStencil(p->lclDst) && (p->dwFlags & DDBLT_KEYSRCOVERRIDE)) pul = pulStencilMask(p, pul);
    CH* pch = p->pchDst;
    const RECTL& r = *p->prclDst;
    // Here y goes in the high half and x in the low one, the reverse of the copy packets.
    ULONG ulPitchOffset = pch->ulPitchOffset, ulTopLeft = ulXY(r.top, r.left), ulBottomRight = ulXY(r.bottom, r.right);
    if ((ulPitchOffset & 0x80000000u) && r.left == 0 && r.top == 0 && static_cast<ULONG>(r.right) == pch->cx &&
        static_cast<ULONG>(r.bottom) == pch->cy) {
        // The whole tiled block is filled as the linear memory it occupies.
        ulPitchOffset &= ~0x80000000u;
        ulTopLeft = 0;
        // The height is rounded up to 16 rows and the width becomes the full pitch. With 600 rows
        // and a pitch of 832 pixels that is 608 and 832, or 0x02600340. A partial rectangle keeps
        // the tiled bit, since its rows are not contiguous in memory.
        ulBottomRight = ((pch->cy + 15) & 0xFFF0) << 16 | pch->lPitchPels;
    }
    *pul++ = 0xC0049100;
    *pul++ = p->ulGmc;
    *pul++ = ulPitchOffset;
    *pul++ = p->ulFillColor;
    *pul++ = ulTopLeft;
    *pul++ = ulBottomRight;
    vDdSubmit(ppdev, pul);
}

VOID vDdSurfaceInfoBlt(PDEV* ppdev, DDBLTPARAMS* p) {
    (void)ppdev;
    DD_SURFACE_GLOBAL* gbl = p->lclDst->lpGbl;
    // There is nothing to write to while the surface has no memory or still carries the request
    // for user memory that DdCreateSurface left in it.
    if (!gbl->fpVidMem || gbl->fpVidMem == DDHAL_PLEASEALLOC_USERMEM) return;
    // Four dwords, 16 bytes, matching the dwUserMemSize that DdCreateSurface asks for: the size,
    // the source's byte offset, and whether it is tiled and nonlocal.
    const ULONG aul[4] = {16, (p->pchSrc->ulPitchOffset & 0x1FFFFF) * 32, (p->pchSrc->flCH & CH_TILED) ? 1u : 0u,
                          (p->pchSrc->flCH & CH_NONLOCAL) ? 1u : 0u};
    std::memcpy(reinterpret_cast<void*>(gbl->fpVidMem), aul, sizeof aul);
}
