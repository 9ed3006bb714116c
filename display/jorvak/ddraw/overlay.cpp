// DirectDraw overlays on the streams processor: stream 1 on the first pipe, stream 2 on the second
// (or a second overlay on the first), their windows, formats and colour keys.
#include <algorithm>
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/ddraw/videoport.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr DWORD kFourCCYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'), kFourCCY211 = MAKEFOURCC('Y', '2', '1', '1');
constexpr DWORD kFourCCMCUN = MAKEFOURCC('M', 'C', 'U', 'N');
// Mode bits ORed into the first key word: destination keying, source keying, or a stream that is
// hidden.
constexpr ULONG kKeyDestMode = 0x40000000, kKeySrcMode = 0xC0000000, kKeyHidden = 0x80000000;
// Key control bits travel in image A4 beside the format code, whose values all lie within 0xE00,
// so the two can be ORed together.
constexpr ULONG kKeyDestControl = 0x8, kKeySrcControl = 0x80;
constexpr ULONG kStream2Start = 0x8000000;
constexpr ULONG IOCTL_BANDWIDTH_HIGH = 0x2325A4, IOCTL_BANDWIDTH_NORMAL = 0x2325A8;
constexpr ULONG IOCTL_CR52_ON = 0x2325D0, IOCTL_CR52_OFF = 0x2325D4;
constexpr ULONG kChipClassCr52 = 5;

// The surface's format: its own, or the display's.
DDPIXELFORMAT pfOf(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    // A surface carries a format of its own only when this flag is set. Otherwise one is built
    // from the display's pixel size and colour masks, so key conversion can treat both kinds
    // alike.
    if (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) return pLcl->lpGbl->ddpfSurface;
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (ppdev->cjPelSize == 1 ? DDPF_PALETTEINDEXED8 : 0);
    pf.dwRGBBitCount = ppdev->cjPelSize * 8;
    pf.dwRBitMask = ppdev->flRed;
    pf.dwGBitMask = ppdev->flGreen;
    pf.dwBBitMask = ppdev->flBlue;
    return pf;
}

BOOL bYuvKeyFormat(DWORD fourcc) { return fourcc == kFourCCY211 || fourcc == kFourCCYUY2 || fourcc == kFourCCMCUN; }
// Inverts the top bit of the two low bytes and the whole top byte, and keeps everything else. A
// key of 0x00108080 becomes 0xFF100000: the two 0x80 bytes turn into 0, as when an excess-128
// value is made signed.
ULONG ulYuvKey(ULONG x) { return (x & 0x00FF7F7F) | (~x & 0xFF008080); }

// A 16-bit colour as 8-8-8 with each component at the top of its byte.
ULONG ulExpand16(ULONG x, const DDPIXELFORMAT& pf) {
    // Widens 5-5-5: white, 0x7FFF, becomes 0xF8F8F8. Any other red mask is taken as 5-6-5, where
    // 0xFFFF becomes 0xF8FCF8. The low bits of each byte stay zero.
    if (pf.dwRBitMask == 0x7C00) return (x & 0x7C00) << 9 | (x & 0x3E0) << 6 | (x & 0x1F) << 3;
    return (x & 0xF800) << 8 | (x & 0x7E0) << 5 | (x & 0x1F) << 3;
}

// The two key words of a colour key in the surface's format; FALSE for a format the keys cannot match.
BOOL bKeyWords(PDEV* ppdev, const DDPIXELFORMAT& pf, const DDCOLORKEY& ck, BOOL bForOverlay, ULONG* pul1, ULONG* pul2) {
    ULONG k = ck.dwColorSpaceLowValue, h = ck.dwColorSpaceHighValue;
    if (pf.dwFlags & DDPF_FOURCC) {
        // YUV keys get no tag in the top byte here, unlike the RGB cases below; the caller still
        // ORs in its mode bits.
        if (!bYuvKeyFormat(pf.dwFourCC)) return FALSE;
        *pul1 = ulYuvKey(k);
        *pul2 = ulYuvKey(h);
        return TRUE;
    }
    BOOL bIndexed = (pf.dwFlags & DDPF_PALETTEINDEXED8) != 0;
    if (bIndexed || pf.dwRGBBitCount == 8) {
        // An index can be matched as it stands only if the pixels compared are indices too. For an
        // indexed surface in an overlay update that means an 8-bit display; in the other cases the
        // miniport's BW_KEY_8BIT bit decides.
        BOOL bRaw = bForOverlay && bIndexed ? ppdev->cjPelSize == 1 : (ulBw(ppdev, BW_INTERLACE) & BW_KEY_8BIT) != 0;
        if (bRaw) {
            *pul1 = k | 0x47000000;
            *pul2 = h;
        } else {
            // The palette colour of the low value fills both key words. The high value is dropped,
            // because a range of indices has no matching range of colours.
            ULONG c = ulReadPaletteEntry(ppdev, k);
            *pul1 = c | 0x5000000;
            *pul2 = c;
        }
    } else if (pf.dwRGBBitCount == 16) {
        *pul1 = ulExpand16(k, pf) | (bForOverlay ? 0x7000000 : 0x4000000);
        *pul2 = ulExpand16(h, pf);
    } else {
        *pul1 = k | 0x7000000;
        *pul2 = h;
    }
    return TRUE;
}

// Image A4 of this view: under DualView both views keep their own bits of it in the shared block.
VOID vSetImageA4(PDEV* ppdev, ULONG ul) {
    // Without DualView this view owns the whole word, so it is stored as given.
    if (!ppdev->bDualView) {
        ppdev->ulImageA4 = ul;
        return;
    }
    ULONG& fl = ppdev->pShared->flOverlayState;
    // Only the bits under this view's mask are replaced, and the result is held to 20 bits. With a
    // mask of 0xFFF, a shared 0x58208 and a new 0xA08 give 0x58A08. The merged word goes back into
    // the image, so writing it to the chip keeps the other view's half.
    fl = (fl & ~ppdev->ulApertureMask & 0xFFFFF) | (ul & ppdev->ulApertureMask);
    ppdev->ulImageA4 = fl;
}

// Both streams on the first pipe keep their formats in image A4 side by side: stream 1's in the low
// 12 bits, stream 2's where the second pipe's stream has them.
BOOL bSecondOverlayOnIga1(PDEV* ppdev) {
    // True only while the first pipe carries both overlays: with the second pipe active or under
    // DualView, stream 2 belongs to that pipe or to the other view.
    return (ppdev->flModeAttributes & MODE_DUAL_OVERLAY) && !ppdev->bDualView && !bIga2Active(ppdev);
}
// Moves the low four bits up by 12 and the format code up by 8. YUY2 with destination keying,
// 0x208, becomes 0x28000.
ULONG ulStream2Format(ULONG f) { return (f & 0xF) << 12 | (f & 0xE00) << 8; }
// With two overlays on one pipe, the other stream's half is taken from the current image. If the
// image is 0x28208 and stream 1 changes to 0xA08, the result is 0x28A08 and stream 2 keeps its
// format.
ULONG ulImageA4For(PDEV* ppdev, ULONG ulCode, ULONG f) {
    if (!bSecondOverlayOnIga1(ppdev)) return f;
    ULONG a4 = ppdev->ulImageA4;
    return ulCode == STREAM_CODE_2 ? (a4 & 0xFFF) | ulStream2Format(f) : (a4 & 0xFF000) | (f & 0xFFF);
}

// Undoes what vBandwidthForSize asked for, guided by the request flags it left, so the miniport is
// not called when nothing is outstanding. On the kChipClassCr52 class a request can stand without
// ulHighBandwidth, hence the second branch.
VOID vBandwidthNormal(PDEV* ppdev) {
    if (ppdev->ulHighBandwidth) {
        ppdev->ulHighBandwidth = 0;
        bMiniportRequest(ppdev, IOCTL_BANDWIDTH_NORMAL, nullptr, 0, nullptr, 0);
        ppdev->ulBandwidthRequest = 0;
    } else if (ppdev->ulChipClass == kChipClassCr52 && ppdev->ulBandwidthRequest) {
        bMiniportRequest(ppdev, IOCTL_BANDWIDTH_NORMAL, nullptr, 0, nullptr, 0);
        ppdev->ulBandwidthRequest = ppdev->ulHighBandwidth = 0;
    }
    // The CR52 request has its own flag and is withdrawn separately, whichever branch ran above.
    if (ppdev->ulChipClass == kChipClassCr52 && ppdev->ulCr52Request) {
        bMiniportRequest(ppdev, IOCTL_CR52_OFF, nullptr, 0, nullptr, 0);
        vSetCrtcBits(ppdev, 0x52, 0, 0x10);
        ppdev->ulCr52Request = 0;
    }
}

// Takes the size of the source surface, not of the window. 720x480 asks for high bandwidth, as
// does 352x480, while 640x480 and 352x288 do not. A small size leaves an earlier request in force;
// only vBandwidthNormal withdraws it.
VOID vBandwidthForSize(PDEV* ppdev, ULONG cx, ULONG cy) {
    if (cx > 640 || (cx == 360 && (cy == 240 || cy == 288)) || (cx == 352 && (cy == 480 || cy == 576))) {
        ppdev->ulHighBandwidth = 1;
        bMiniportRequest(ppdev, IOCTL_BANDWIDTH_HIGH, nullptr, 0, nullptr, 0);
        ppdev->ulBandwidthRequest = 1;
    }
    // This chip class asks for any size as soon as a stream is shown, so the caller has to set the
    // SHOWN bit before coming here.
    if (ppdev->ulChipClass == kChipClassCr52 && (ppdev->usStreamState & (STREAM_1_SHOWN | STREAM_2_SHOWN))) {
        bMiniportRequest(ppdev, IOCTL_BANDWIDTH_HIGH, nullptr, 0, nullptr, 0);
        ppdev->ulBandwidthRequest = 1;
        vSetCrtcBits(ppdev, 0x52, 0x10, 0);
        bMiniportRequest(ppdev, IOCTL_CR52_ON, nullptr, 0, nullptr, 0);
        ppdev->ulCr52Request = 1;
    }
}

// The value must be in the shared record before the request is made, since the request itself
// carries only its number.
VOID vReportProgrammed(PDEV* ppdev, ULONG ul) {
    vSetBw(ppdev, BW_PROGRAMMED, ul);
    bStreamsRequest(ppdev, 6);
}

// Turns off the stream the caller has marked with a SET bit. The record is released by clearing
// ulSourceBase, after which SetOverlayPosition passes it over and showing the surface again needs
// DDOVER_SHOW.
HRESULT hrHide(PDEV* ppdev, DD_SURFACE_LOCAL* pSrc, STREAMREC& s) {
    // Hiding a surface that is not on this stream succeeds and leaves the stream alone.
    if (static_cast<ULONG>(pSrc->lpGbl->fpVidMem) != s.ulSourceBase) return DD_OK;
    vWaitIga1Retrace(ppdev);
    USHORT& st = ppdev->usStreamState;
    if (st & STREAM_1_SET) {
        st &= ~STREAM_1_SHOWN;
        vFifoReserve(ppdev, 12);
        vStreamPacket(ppdev, 0xA1, kKeyHidden);
        vStreamPacket(ppdev, 0xBF, 0);
        vStreamPacket(ppdev, 0xB7, 0);
        // With the second pipe active, stream 2 shows a clone of stream 1 and has to go dark along
        // with it.
        if (bIga2Active(ppdev)) {
            vFifoReserve(ppdev, 16);
            vStreamPacket(ppdev, 0xA2, kKeyHidden);
            vStreamPacket(ppdev, 0xC4, 0);
            vStreamPacket(ppdev, 0xA0, 0);
            vStreamPacket(ppdev, 0xC3, kStream2Start);
        }
    } else if (st & STREAM_2_SET) {
        st &= ~STREAM_2_SHOWN;
        vFifoReserve(ppdev, 17);
        vStreamPacket(ppdev, 0x8188, kKeyHidden);
        vStreamPacket(ppdev, 0x8210, 0);
        vStreamPacket(ppdev, 0x8180, 0);
        // The second view writes all ones here in place of the plain start bit.
        vStreamPacket(ppdev, 0xC3, bSecondViewOf(ppdev) ? 0xFFFFFFFF : kStream2Start);
    }
    s.ulSourceBase = 0;
    vReportProgrammed(ppdev, 0);
    vBandwidthNormal(ppdev);
    return DD_OK;
}

// What the overlay copy can take: YUY2, 32-bit RGB and 16-bit RGB other than 5-5-5.
BOOL bCopyFormat(const DDPIXELFORMAT& pf) {
    if (pf.dwFlags & DDPF_FOURCC) return pf.dwFourCC == kFourCCYUY2;
    return pf.dwRGBBitCount == 32 || (pf.dwRGBBitCount == 16 && pf.dwRBitMask != 0x7C00);
}

// The codes use bits 9 to 11 only, which is the group ulStream2Format moves. Zero stands for a
// format with no code, such as 8-bit pixels or another FourCC.
ULONG ulFormatCode(const DDPIXELFORMAT& pf) {
    if (pf.dwFlags & DDPF_FOURCC) return pf.dwFourCC == kFourCCY211 ? 0x800 : pf.dwFourCC == kFourCCYUY2 ? 0x200 : 0;
    switch (pf.dwRGBBitCount) {
    case 16: return pf.dwRBitMask == 0x7C00 ? 0x600 : 0xA00;
    case 24: return 0xC00;
    case 32: return 0xE00;
    default: return 0;
    }
}

// The window of stream `ulCode` at desktop position (x, y) on its pipe.
VOID vPlaceWindow(PDEV* ppdev, ULONG iPipe, ULONG ulCode, LONG* px, LONG* py, BOOL bPans) {
    // Scaling comes before panning, so the pan adjustment works on panel coordinates. Both steps
    // change the position in place.
    if (ulIgaFlags(ppdev, iPipe) & (IGA_CENTRE | IGA_EXPAND)) vScaleToPanel(ppdev, px, py, ulCode);
    if (bPans) vPanAdjustStream(ppdev, px, py, ulCode);
}

// On a CRT in a mode under 640 wide, the window's line position and visible height double: y 50
// and height 100 become 100 and 200. cyDest keeps the undoubled height. It must run before
// vStreamWindowWords, which turns these values into register words.
VOID vDoubleSmallModes(PDEV* ppdev, ULONG iPipe, STREAMREC& s, LONG* py, BOOL bNeedNoPanel) {
    ULONG fl = ulIgaDevices(ppdev, iPipe);
    if (ppdev->cxScreen < 640 && (fl & DEVICE_CRT) && (!bNeedNoPanel || !(fl & DEVICE_PANEL))) {
        s.cyVisDest *= 2;
        *py *= 2;
    }
}

// The stream on the second pipe shows what this stream shows.
VOID vCloneToIga2(PDEV* ppdev, const STREAMREC& s, const RECTL& rDest, ULONG ulFormat, BOOL bCopy) {
    STREAMREC& t = ppdev->aStream[1];
    // The source may already be the second record, in which case there is nothing to copy.
    if (&t != &s) vCopyStream(s, t);
    LONG x = rDest.left, y = rDest.top;
    vPlaceWindow(ppdev, 1, STREAM_CODE_2, &x, &y, bPipePans(ppdev, 1));
    // Rounds up to an even column: 101 becomes 102 and 102 stays.
    if (ulIgaFlags(ppdev, 1) & IGA_EVEN_X) x = (x + 1) & ~1;
    vDoubleSmallModes(ppdev, 1, t, &y, FALSE);
    vStreamWindowWords(ppdev, t, x, y);
    ULONG w = s.ulStrideWord;
    // Rebuilds the stride in stream 2's layout, eight bits higher than stream 1's. A word holding
    // just a stride of 0x5A0 becomes 0x5A000, the same form UpdateOverlay gives stream 2 directly.
    t.ulStrideWord = ((((w & 0xFFC00000) << 1 | (s.lStride & 0xFFFF)) << 7) | (w & 0x800000)) << 1;
    // Repeats stream 1's low 14 bits in the upper half for stream 2: 0x0123 becomes 0x01230123.
    ppdev->ulImageC7 = (ppdev->ulImageC7 & 0x3FFF) * 0x10001;
    // Both streams show the same picture, so the format is stored in both places: 0x208 becomes
    // 0x28208.
    vSetImageA4(ppdev, (ulFormat & 0xF) << 12 | (ulFormat & 0xE00) << 8 | (ulFormat & 0xFFF));
    vWaitIga1Retrace(ppdev);
    // Waits for the first pipe's retrace to end before the second pipe is touched.
    while (bIga1InRetrace(ppdev)) {
    }
    if (bCopy) {
        // The copy is under way: the second pipe takes it at its own retrace, unless the miniport
        // has the pipes now.
        vWriteSeq(ppdev, 0x26, 0x4F);
        // Programming goes ahead only while these three shared words are all zero.
        BOOL bProgram = !ppdev->pulMpShared[0] && !ppdev->pulMpShared[1] && !ppdev->pulMpShared[3];
        if (bProgram) {
            // Lets a retrace already in progress run out, then waits for the next to begin, so the
            // registers are written at the start of a blanking period and not near its end.
            while (bIga2InRetrace(ppdev)) {
            }
            while (!bIga2InRetrace(ppdev)) {
            }
        }
        // Restored on both paths, before the early return, so the sequencer is not left switched
        // to the second pipe.
        vWriteSeq(ppdev, 0x26, 0x40);
        if (!bProgram) return;
    }
    vProgramStream2(ppdev);
}

}  // namespace

// Shows, changes or hides an overlay. It picks a stream record, settles the sizes and whether a
// copy is needed, has the miniport check the result, converts the key, and only then fills the
// record and programs the stream. Refusals are reported in ddRVal; the return value is always
// DDHAL_DRIVER_HANDLED.
DWORD APIENTRY UpdateOverlay(PDD_UPDATEOVERLAYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* pSrc = pd->lpDDSrcSurface;
    DD_SURFACE_LOCAL* pDst = pd->lpDDDestSurface;
    DWORD fl = pd->dwFlags;
    USHORT& st = ppdev->usStreamState;
    BOOL bTwo = (ppdev->flModeAttributes & MODE_DUAL_OVERLAY) != 0;
    pd->ddRVal = DD_OK;
    // A destination is demanded here only for DDOVER_SHOW, as a hide can come without one. Other
    // updates are checked for it further down.
    if (!pSrc || !pSrc->lpGbl || ((fl & DDOVER_SHOW) && (!pDst || !pDst->lpGbl))) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }

    // The SET bits name the stream this call works on and are chosen afresh each time; the SHOWN
    // bits last from call to call.
    st &= ~(STREAM_1_SET | STREAM_2_SET);
    if (ppdev->bDualView) st |= ppdev->bSecondView ? STREAM_2_SET : STREAM_1_SET;
    else if (pSrc == ppdev->aStream[0].pSource) st |= STREAM_1_SET;
    else if (bTwo && pSrc == ppdev->aStream[1].pSource) st |= STREAM_2_SET;
    // If neither bit is set, the first record stands in until a stream is claimed below.
    STREAMREC* ps = &ppdev->aStream[(st & STREAM_2_SET) ? 1 : 0];

    if (fl & DDOVER_HIDE) {
        pd->ddRVal = hrHide(ppdev, pSrc, *ps);
        return DDHAL_DRIVER_HANDLED;
    }
    // A stream has one pair of key words and one mode, so it cannot key on source and destination
    // together.
    if ((fl & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) && (fl & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE))) {
        pd->ddRVal = DDERR_NOCOLORKEYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    DD_SURFACE_GLOBAL* pGbl = pSrc->lpGbl;
    ULONG fpSource = static_cast<ULONG>(pGbl->fpVidMem);
    // Decoded frames are shown through the output frames their conversion writes.
    BOOL bMoComp = ppdev->mc.bActive && bIsMoCompSurface(pGbl);
    // A different base means this surface is not on the stream yet. Without DDOVER_SHOW there is
    // nothing to update, and the call succeeds with no effect.
    if (fpSource != ps->ulSourceBase) {
        if (!(fl & DDOVER_SHOW)) return DDHAL_DRIVER_HANDLED;
        if (ppdev->bDualView) {
            // Each view has a single stream under DualView, so a second overlay in the same view
            // is refused.
            if (st & ((st & STREAM_1_SET) ? STREAM_1_SHOWN : STREAM_2_SHOWN)) {
                pd->ddRVal = DDERR_OUTOFCAPS;
                return DDHAL_DRIVER_HANDLED;
            }
        } else {
            // Stream 1 is preferred, then stream 2 where the mode allows two overlays.
            st &= ~(STREAM_1_SET | STREAM_2_SET);
            if (!(st & STREAM_1_SHOWN)) {
                st |= STREAM_1_SET;
            } else if (!(st & STREAM_2_SHOWN) && bTwo) {
                st |= STREAM_2_SET;
            } else if (bMoComp) {
                // With no stream free, a decoded frame takes over stream 1 instead of being
                // refused.
                st |= STREAM_1_SET;
            } else {
                pd->ddRVal = DDERR_OUTOFCAPS;
                return DDHAL_DRIVER_HANDLED;
            }
        }
        // The choice above may have changed the SET bits, so the record is looked up again before
        // it is claimed.
        ps = &ppdev->aStream[(st & STREAM_2_SET) ? 1 : 0];
        ps->pSource = pSrc;
        ps->pDest = pDst;
        ps->ulSourceBase = fpSource;
    }
    if (!pDst || !pDst->lpGbl) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    STREAMREC& s = *ps;
    const RECTL& rs = pd->rSrc;
    const RECTL& rd = pd->rDest;
    // The destination must not be empty: its width and height are divisors below.
    if (!bRectInside(rs, pGbl) || rd.right <= rd.left || rd.bottom <= rd.top) {
        pd->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    // On an 8-bit display every size is counted one larger, so a 320-pixel window is handled as
    // 321.
    ULONG cPlus = ppdev->cjPelSize == 1 ? 1 : 0;
    ULONG cxSrc = static_cast<ULONG>(rs.right - rs.left) + cPlus, cySrc = static_cast<ULONG>(rs.bottom - rs.top) + cPlus;
    ULONG cxDst = static_cast<ULONG>(rd.right - rd.left) + cPlus, cyDst = static_cast<ULONG>(rd.bottom - rd.top) + cPlus;
    // A 64x64 piece of a larger surface is accepted but not programmed while stream 1 is off.
    if (!(st & STREAM_1_SHOWN) && pGbl->wWidth >= 150 && pGbl->wHeight >= 80 && rs.right - rs.left == 64 &&
        rs.bottom - rs.top == 64)
        return DDHAL_DRIVER_HANDLED;

    // Shrinking needs a copy of the source the size of the window: the video port captures one
    // prescaled, the 3D engine makes one in the overlay's video copy (copy mode), which is also what
    // shows an overlay in AGP pages. Decoded frames are scaled by their conversion.
    BOOL bLarger = !bMoComp && (cxSrc > cxDst || cySrc > cyDst);
    if (bMoComp) cyDst += 3;
    // The port now delivers a picture no larger than the window, so the source size is cut to
    // match and no copy is needed on this account.
    if (bLarger && bVideoPortSource(ppdev, pSrc)) {
        vSetVideoPortPrescale(ppdev, cyDst, cxDst, ppdev->cxVpSource, ppdev->cyVpSource);
        cxSrc = std::min(cxSrc, cxDst);
        cySrc = std::min(cySrc, cyDst);
        bLarger = FALSE;
    }
    SURFPRIV* pPrivSrc = pPriv(pSrc);
    ULONG flKind = pPrivSrc ? pPrivSrc->flKind : 0;
    DDPIXELFORMAT pfSrc = pfOf(ppdev, pSrc);
    ULONG cxEff = cxSrc, cyEff = cySrc;
    BOOL bCopy = FALSE;
    // The copy's steps hold less than 16 source pixels an output pixel, for an overlay in AGP pages
    // (always shown through its copy) as for any other.
    if (bLarger && (cxSrc / cxDst >= 16 || cySrc / cyDst >= 16)) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!bMoComp && ((flKind & KIND_NONLOCAL) || bLarger)) {
        if (!bCopyFormat(pfSrc) || !(flKind & KIND_VIDEO_COPY)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        bCopy = TRUE;
        // The copy shrinks but does not enlarge. Each axis takes the smaller size, and the stream
        // does any stretching that remains.
        cxEff = std::min(cxSrc, cxDst);
        cyEff = std::min(cySrc, cyDst);
    }
    LONG top = rs.top;
    // Output frames have rows of whole 64-pixel units at two bytes a pixel: a width of 720 takes
    // 12 units, or 1536 bytes.
    ULONG lStride = bMoComp ? ((pGbl->wWidth + 63u) >> 6) << 7 : static_cast<ULONG>(pGbl->lPitch);
    // Doubling the stride steps over every other line, so one field is read; its height and first
    // line are halved to match.
    if (!bMoComp && (fl & DDOVER_INTERLEAVED)) {
        lStride *= 2;
        cyEff /= 2;
        top /= 2;
    }
    ULONG flInterlace = (st & STREAM_2_SET) ? BW_INTERLACE_IGA2 : BW_INTERLACE_IGA1;
    // Goes to the next even height above the current one: 240 and 241 both become 242.
    if (ulBw(ppdev, BW_INTERLACE) & flInterlace) cyDst = (cyDst + 2) & 0xFFFE;
    st &= ~STREAM_MOCOMP;

    // Decoded frames are scanned from 16-bit output frames, so they use the 5-6-5 code whatever
    // the source surface's own format is.
    ULONG ulFormat = bMoComp ? 0xA00 : ulFormatCode(pfSrc);
    ULONG bits = pfSrc.dwFlags & DDPF_FOURCC ? 16 : pfSrc.dwRGBBitCount;
    LONG left = rs.left;
    if (bMoComp) {
        st |= STREAM_MOCOMP;
        // Width goes in the upper half and height in the lower. These must be stored before
        // bMoCompShowFrame is called at the end.
        ppdev->mc.ulWantedSize = cxDst << 16 | (cyDst & 0xFFFF);
        ppdev->mc.ulWantedLimit = cxSrc << 16 | (cySrc & 0xFFFF);
        if (cxSrc > cxDst) {
            // The conversion has already narrowed the frame, so the left edge is recomputed in
            // output pixels. For a surface 720 wide, a source of 704 and a window of 352, it
            // becomes 360 - 352 + 2 = 10.
            if (left && cxSrc != pGbl->wWidth) left = static_cast<LONG>(pGbl->wWidth * cxDst / cxSrc - cxDst + 2);
            cxSrc = cxEff = cxDst;
        }
        cySrc = cyEff = std::min(cySrc, cyDst);
        ppdev->ajStreamBw[BW_CLAMPED] = 1;
    }
    // Wide 24-bit and 32-bit surfaces are refused by surface width, even if the source rectangle
    // is narrow.
    if ((bits == 24 && pGbl->wWidth >= 555) || (bits == 32 && pGbl->wWidth >= 415)) {
        pd->ddRVal = DDERR_TOOBIGSIZE;
        return DDHAL_DRIVER_HANDLED;
    }

    // Request 2 reads its input from the shared record, so sizes, depth and state are all written
    // first.
    vSetBw(ppdev, BW_WIDTH, cxEff & 0xFFFF);
    vSetBw(ppdev, BW_WIDTH + 4, cxDst & 0xFFFF);
    vSetBw(ppdev, BW_HEIGHT, cyEff & 0xFFFF);
    vSetBw(ppdev, BW_HEIGHT + 4, cyDst & 0xFFFF);
    vSetBw(ppdev, BW_BPP, bits & 0xFFFF);
    vSetBw16(ppdev, BW_STATE, st);
    // When the request succeeds, a minimum stretch other than 1000 means this size cannot be
    // shown. When it fails, the answer is not consulted.
    if (bStreamsRequest(ppdev, 2) && ulBw(ppdev, BW_MIN_STRETCH) != 1000) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }

    ULONG b = bits / 8;
    ULONG t = ulStartOffset(lStride, b, static_cast<ULONG>(left), static_cast<ULONG>(top));
    s.ulStartOffset = s.ulStartOffset2 = t;
    // The offset is applied to the output frame last written for decoded pictures, and to the
    // surface itself otherwise.
    ULONG ulStart = t + (bMoComp ? ulMoCompShownOffset(ppdev) : fpSource);
    ppdev->ulAlternateBase = pPrivSrc && pPrivSrc->ulVideoCopyOffset ? pPrivSrc->ulVideoCopyOffset : fpSource;
    st &= ~(STREAM_ALT_BASE | STREAM_BOB | STREAM_INTERLEAVED);
    if (bCopy) {
        // pPrivSrc cannot be null here: bCopy requires KIND_VIDEO_COPY, and the kind is read as 0
        // when there is no private record.
        ulStart = pPrivSrc->ulVideoCopyOffset + t;
        st |= STREAM_ALT_BASE;
    }
    if (fl & DDOVER_BOB) st |= STREAM_BOB;
    if (fl & DDOVER_INTERLEAVED) st |= STREAM_INTERLEAVED;

    // The destination control bit is the default, even for an update with no key; bKey tells
    // vStreamsOrder whether one was given.
    ULONG ulKey1 = 0, ulKey2 = 0, ulKeyControl = kKeyDestControl;
    BOOL bKey = TRUE, bOk = TRUE;
    // The tests run in order, so the key stored in the surface wins over an override if both flags
    // are set.
    if (fl & DDOVER_KEYDEST) {
        bOk = bKeyWords(ppdev, pfOf(ppdev, pDst), pDst->ddckCKDestOverlay, TRUE, &ulKey1, &ulKey2);
        ulKey1 |= kKeyDestMode;
    } else if (fl & DDOVER_KEYDESTOVERRIDE) {
        bOk = bKeyWords(ppdev, pfOf(ppdev, pDst), pd->overlayFX.dckDestColorkey, TRUE, &ulKey1, &ulKey2);
        ulKey1 |= kKeyDestMode;
    } else if (fl & DDOVER_KEYSRC) {
        bOk = bKeyWords(ppdev, pfSrc, pSrc->ddckCKSrcOverlay, TRUE, &ulKey1, &ulKey2);
        ulKey1 |= kKeySrcMode;
        ulKeyControl = kKeySrcControl;
    } else if (fl & DDOVER_KEYSRCOVERRIDE) {
        bOk = bKeyWords(ppdev, pfSrc, pd->overlayFX.dckSrcColorkey, TRUE, &ulKey1, &ulKey2);
        ulKey1 |= kKeySrcMode;
        ulKeyControl = kKeySrcControl;
    } else {
        bKey = FALSE;
    }
    // A key in a format the streams cannot match ends the call before any stream register is
    // written.
    if (!bOk) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    ulFormat |= ulKeyControl;
    // For a pitch of 1440 and two bytes a pixel: 2881 >> 3 is 360, less 4 is 356, and with the top
    // bit set the word is 0x8164.
    if (ulBw(ppdev, BW_MINIPORT_FLAGS) & BW_FETCH)
        s.usFetch = static_cast<USHORT>((((static_cast<ULONG>(pGbl->lPitch) * b + 1) >> 3) - 4) | 0x8000);
    // Each stream has its own place in the stride word and in image C7: bits 16 to 29 are cleared
    // for stream 2, bits 0 to 13 for stream 1. The other stream's bits survive.
    if (st & STREAM_2_SET) {
        s.ulStrideWord = (lStride & 0xFFFF) << 8;
        ppdev->ulImageC7 &= 0xC000FFFF;
    } else {
        s.ulStrideWord = lStride & 0xFFFF;
        ppdev->ulImageC7 &= 0xFFFFC000;
    }

    s.cxSource = s.cxVisSource = cxEff;
    s.cySource = s.cyVisSource = cyEff;
    s.cxDest = s.cxVisDest = cxDst;
    s.cyDest = s.cyVisDest = cyDst;
    s.lStride = lStride;
    s.cjSourcePel = b;
    s.ulSourceAddress = ulStart;
    LONG x = rd.left, y = rd.top;
    ULONG ulCode = st & (STREAM_1_SET | STREAM_2_SET);
    vPlaceWindow(ppdev, 0, ulCode ? ulCode : STREAM_CODE_1, &x, &y, bPipePans(ppdev, 0));
    if (ulIgaFlags(ppdev, 0) & IGA_EVEN_X) x = (x + 1) & ~1;
    vDoubleSmallModes(ppdev, 0, s, &y, TRUE);
    if (bIga2Active(ppdev) && &s != &ppdev->aStream[1]) {
        ppdev->aStream[1].ulStartOffset = ppdev->aStream[1].ulStartOffset2 = t;
        ppdev->aStream[1].ulSourceAddress = ulStart;
    }
    vStreamWindowWords(ppdev, s, x, y);
    // Records bit 23 of the start address for the flips that follow.
    ppdev->jFlipToggle = (ulStart & 0x800000) ? 1 : 0;
    s.rcSource = rs;
    s.rcDest = rd;
    s.ulKey1 = ulKey1;
    s.ulKey2 = ulKey2;
    vSetImageA4(ppdev, ulImageA4For(ppdev, st & STREAM_2_SET ? STREAM_CODE_2 : STREAM_CODE_1, ulFormat));
    // Only the record of the view that made the call may name the surface. The other is disowned,
    // so later lookups by source do not find it there.
    if (ppdev->bDualView) {
        STREAMREC& a = ppdev->aStream[0];
        STREAMREC& c = ppdev->aStream[1];
        if (ppdev->bSecondView) {
            a = c;
            a.pSource = a.pDest = nullptr;
            a.ulSourceBase = 0;
        } else {
            c.pSource = c.pDest = nullptr;
            c.ulSourceBase = 0;
        }
    }

    if (bCopy) {
        // The copy is made before the stream is pointed at it, so the window does not open on old
        // contents.
        vCopyOverlayToVideo(ppdev, pSrc);
        vFifoReserve(ppdev, 0x809F);
        // Leaves the current retrace first, so the wait that follows catches a fresh one.
        while (bIga1InRetrace(ppdev)) {
        }
        vWaitIga1Retrace(ppdev);
    }
    if (st & STREAM_1_SET) {
        vProgramStream1(ppdev);
        st |= STREAM_1_SHOWN;
    } else if (st & STREAM_2_SET) {
        // The second overlay of the first pipe has no clone to program it.
        if (bSecondOverlayOnIga1(ppdev)) vProgramStream2(ppdev);
        st |= STREAM_2_SHOWN;
    }
    vReportProgrammed(ppdev, 1);
    if (bTwo) {
        vStreamsOrder(ppdev, bKey);
        s.rcPrevDest = s.rcDest;
    }
    if (bIga2Active(ppdev) && ppdev->bEnabled) vCloneToIga2(ppdev, s, rd, ulFormat, bCopy);
    // Comes after the SHOWN bits are set, because the bandwidth decision reads them.
    vBandwidthForSize(ppdev, pGbl->wWidth, pGbl->wHeight);
    // Runs last, when the wanted size and the stream's record are complete. Its result is not
    // needed: a frame that is not ready is no error.
    if (bMoComp) bMoCompShowFrame(ppdev, pSrc);
    return DDHAL_DRIVER_HANDLED;
}

// Moves a shown overlay without changing its size. Both records are tried, since a clone on the
// second pipe can carry the same source and must move too.
DWORD APIENTRY SetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = DD_OK;
    if (!pd->lpDDSrcSurface || !pd->lpDDSrcSurface->lpGbl) return DDHAL_DRIVER_HANDLED;
    ULONG fp = static_cast<ULONG>(pd->lpDDSrcSurface->lpGbl->fpVidMem);
    BOOL bEven = (ulBw(ppdev, BW_MINIPORT_FLAGS) & BW_EVEN_X) != 0;
    for (ULONG i = 0; i < 2; ++i) {
        STREAMREC& s = ppdev->aStream[i];
        // A zero base marks a record that hrHide or DualView has released.
        if (!s.ulSourceBase || fp != s.ulSourceBase) continue;
        s.rcDest = {pd->lXPos, pd->lYPos, pd->lXPos + static_cast<LONG>(s.cxDest), pd->lYPos + static_cast<LONG>(s.cyDest)};
        s.rcPrevDest = s.rcDest;
        LONG x = pd->lXPos, y = pd->lYPos;
        ULONG ulCode = i ? STREAM_CODE_2 : STREAM_CODE_1;
        // Stream 2 may be on either pipe, so panning on the first pipe counts as well while stream
        // 2 is shown.
        BOOL bPans = i ? bPipePans(ppdev, 1) || (bPipePans(ppdev, 0) && (ppdev->usStreamState & STREAM_2_SHOWN))
                       : bPipePans(ppdev, 0);
        vPlaceWindow(ppdev, i, ulCode, &x, &y, bPans);
        if (bEven) x = (x + 1) & ~1;
        vUpdateStreamWindow(ppdev, x, y, ulCode);
    }
    if (ppdev->flModeAttributes & MODE_DUAL_OVERLAY) vStreamsOrder(ppdev, 1);
    return DDHAL_DRIVER_HANDLED;
}

VOID vSetOverlayColorKey(PDD_SETCOLORKEYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = DD_OK;
    // Blt source keys are no concern of the streams; the call reports success and changes nothing.
    if (pd->dwFlags & DDCKEY_SRCBLT) return;
    // Keeps the format bits and drops the key control bits of both streams, which the branches
    // below set again.
    ULONG ulControl = ppdev->ulImageA4 & 0xFFFF0F00, ulMode;
    if (pd->dwFlags & DDCKEY_DESTOVERLAY) {
        // Destination control for both streams at once: 0x8 for stream 1, and the same bit moved
        // up by 12 for stream 2.
        ulControl |= 0x8008;
        ulMode = kKeyDestMode;
    } else if (pd->dwFlags & DDCKEY_SRCOVERLAY) {
        ulControl |= kKeySrcControl;
        ulMode = kKeySrcMode;
    } else {
        pd->ddRVal = E_NOTIMPL;
        return;
    }
    vSetImageA4(ppdev, ulControl);
    ULONG ulKey1 = 0, ulKey2 = 0;
    if (!pd->lpDDSurface || !pd->lpDDSurface->lpGbl ||
        !bKeyWords(ppdev, pfOf(ppdev, pd->lpDDSurface), pd->ckNew, FALSE, &ulKey1, &ulKey2)) {
        pd->ddRVal = E_NOTIMPL;
        return;
    }
    vWaitIga1Retrace(ppdev);
    // A stream gets the new key only if this surface is its destination. If both streams lie on
    // it, both blocks run.
    if (pd->lpDDSurface == ppdev->aStream[0].pDest) {
        vFifoReserve(ppdev, 12);
        vStreamPacket(ppdev, 0xA1, ulKey1 | ulMode);
        vStreamPacket(ppdev, 0xA5, ulKey2);
        vStreamPacket(ppdev, 0xA4, ppdev->ulImageA4);
    }
    if (bIga2Active(ppdev) && ppdev->bEnabled) {
        // The sequencer switch is held under the device semaphore, so no other holder can run
        // while register 0x26 points at the second pipe.
        EngAcquireSemaphore(ppdev->hsemDevice);
        vWriteSeq(ppdev, 0x26, 0x4F);
        while (!bIga2InRetrace(ppdev)) {
        }
        vWriteSeq(ppdev, 0x26, 0x40);
        EngReleaseSemaphore(ppdev->hsemDevice);
    }
    if (pd->lpDDSurface == ppdev->aStream[1].pDest) {
        vFifoReserve(ppdev, 16);
        vStreamPacket(ppdev, 0xA2, ulKey1 | ulMode);
        vStreamPacket(ppdev, 0xA3, ulKey2);
        vStreamPacket(ppdev, 0xA4, ppdev->ulImageA4);
        // Stream 2's window start is written again after its keys, with the start bit set, as
        // hrHide also ends with this register.
        vStreamPacket(ppdev, 0xC3, ppdev->aStream[1].ulWindowStart | kStream2Start);
    }
}

// Overlay keys go to the streams; the device keeps no other colour keys of its own.
DWORD APIENTRY SetColorKeyOverlay(PDD_SETCOLORKEYDATA pd) {
    vSetOverlayColorKey(pd);
    return DDHAL_DRIVER_HANDLED;
}
