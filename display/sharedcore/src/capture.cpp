// The capture engine: a video port's channel of capture registers, programmed from the port's
// description, its start information and the surfaces attached to it, started, stopped, asked for
// its line, field and sync, and retargeted by software flips.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "sharedcore/debug.h"
#include "sharedcore/vport.h"
#include "dx/ddguids.h"

namespace {

// Bytes per captured sample: video is 4:2:2 at two bytes a pixel, VBI data one byte. They turn
// rectangle columns into the byte counts the horizontal windows take.
constexpr ULONG kVideoBytes = 2, kVBIBytes = 1;
// The bits do not follow the buffer numbers: buffer 1 has bit 16 and buffer 2 bit 8. Index this
// table by buffer number rather than shifting by 8 * i.
constexpr ULONG kInUseBit[4] = {0x1, 0x10000, 0x100, 0x1000000};  // buffers 0, 1, 2, 3

// Register numbers are relative to the channel's block, so CAP_CONTROL (0x38) becomes 0x958 on
// channel 0 and 0x9C8 on channel 1.
ULONG ulRead(VCHANNEL* pch, ULONG ul) { return pch->pDevice->pOps->ulRead(pch->pDevice->pvDevice, pch->ulBlock + ul); }
VOID vWrite(VCHANNEL* pch, ULONG ul, ULONG v) { pch->pDevice->pOps->vWrite(pch->pDevice->pvDevice, pch->ulBlock + ul, v); }

const DDVIDEOPORTCAPS& capsOf(VCHANNEL* pch) { return pch->pDevice->caps; }

// A video buffer register: its address, and its in-use bit by whether it names anything.
VOID vSetBuffer(VCHANNEL* pch, ULONG i, ULONG ulOffset) {
    // Offset 0 means no buffer, so the register gets plain 0 without the frame base. Other offsets
    // are cut to a multiple of 4 below 64 MB before the base is added; callers must therefore pass
    // offsets, not chip addresses.
    vWrite(pch, CAP_BUF0 + 4 * i, ulOffset ? (ulOffset & 0x3FFFFFC) + pch->ulFrameBase : 0);
    pch->ulInUse = ulOffset ? (pch->ulInUse | kInUseBit[i]) : (pch->ulInUse & ~kInUseBit[i]);
}
// Works like vSetBuffer, but ulInUse has no bits for the VBI registers and is left alone.
VOID vSetVBIBuffer(VCHANNEL* pch, ULONG i, ULONG ulOffset) {
    vWrite(pch, CAP_VBI_BUF0 + 4 * i, ulOffset ? (ulOffset & 0x3FFFFFC) + pch->ulFrameBase : 0);
}
// A missing surface or missing global part reads as offset 0, which the callers treat as no
// buffer.
ULONG ulOffsetOf(DD_SURFACE_LOCAL* lcl) { return lcl && lcl->lpGbl ? static_cast<ULONG>(lcl->lpGbl->fpVidMem) : 0; }
LONG lPitchOf(DD_SURFACE_LOCAL* lcl) { return lcl && lcl->lpGbl ? lcl->lpGbl->lPitch : 0; }

BOOL bEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
ULONG ulWindow(LONG lFirst, LONG lLast) { return (static_cast<ULONG>(lLast) << 16 & 0xFFFFFFF) | (static_cast<ULONG>(lFirst) & 0xFFF); }
// Unlike the vertical window, the upper half holds a width, not a last position, and the width is
// cut to a multiple of 4 bytes. 720 pixels of video from column 0 are 1440 bytes and give
// 0x05A00000.
ULONG ulHWindow(ULONG cjFirst, ULONG cjWidth) { return (cjWidth & 0xFFC) << 16 | (cjFirst & 0xFFF); }

// VBI data alone, autoflipped over more than two surfaces, goes through the video slot.
BOOL bVBIInVideoSlot(VCHANNEL* pch, BOOL bVideo, BOOL bVBI) {
    // The VBI registers come only as a pair, while the video slot has four buffers.
    // SetCaptureRectangles and SetCaptureBuffers both ask this, and must get the same answer for
    // windows and addresses to match, so the autoflip flag and cVBI have to be settled first.
    return !bVideo && bVBI && (pch->flStatus & VCS_AUTOFLIP) && pch->cVBI > 2;
}

BOOL bFail(PCSTR psz) {
    vDebugPrint(DL_DECISION, "%s", psz);
    return FALSE;
}

}  // namespace

VOID cengineInitializeCaptureEngine(VCHANNEL* pch, ULONG iChannel, PVOID pvDevice, ULONG ulFrameBase) {
    // Without a device the block offset is not set, so register access through the channel would
    // miss its block.
    if (!pvDevice) {
        vDebugPrint(DL_DECISION, "cengineInitializeCaptureEngine() has NULL ppdev");
        return;
    }
    pch->ulBlock = iChannel ? 0x990 : 0x920;
    pch->ulInUse = 0;
    pch->ulFrameBase = ulFrameBase;
}

VOID vInitChannel(VCHANNEL* pch, ULONG iChannel, VPORTDEVICE* pvp, ULONG ulFrameBase) {
    *pch = {};
    // The channel was zeroed just above, so the number and the back pointer have to be stored
    // after that. Every register access goes through pDevice.
    pch->iChannel = iChannel;
    pch->pDevice = pvp;
    pch->ulExtraLineOverride = 0;
    vDebugPrint(DL_DECISION, "ExtraLineRegistrySetting = %lu", pch->ulExtraLineOverride);
    cengineInitializeCaptureEngine(pch, iChannel, pvp->pvDevice, ulFrameBase);
}

VOID vResetChannel(VCHANNEL* pch) {
    // Keeps the low four bits, among them VCS_CREATED, and drops everything a start adds: active,
    // skip, interleave, buffer, autoflip and decimation flags. The start routines only OR these
    // flags in, so a leftover one would steer the next start.
    pch->flStatus &= 0xF;
    pch->cAutoflip = 0;
}

BOOL InspectVideoVBISurfaces(VCHANNEL* pch, DD_SURFACE_INT** ppVideo, ULONG cVideo, DD_SURFACE_INT** ppVBI, ULONG cVBI,
                             DWORD dwVPFlags) {
    const DDVIDEOPORTCAPS& caps = capsOf(pch);
    auto fail = [&] {
        vDebugPrint(DL_DECISION, "InspectVideoVBISurfaces() fails VideoSurfaces = %lu VBISurfaces = %lu VideoPortFlags = %lx",
                    cVideo, cVBI, dwVPFlags);
        return FALSE;
    };
    // The counts are checked before the arrays are walked, because apVideo and apVBI have room for
    // VP_MAX_SURFACES entries each.
    if ((cVideo && !ppVideo) || (cVBI && !ppVBI) || cVideo > VP_MAX_SURFACES || cVBI > VP_MAX_SURFACES) return fail();
    // An array given with a count of 0 stands for one surface.
    if (ppVideo && !cVideo) cVideo = 1;
    if (ppVBI && !cVBI) cVBI = 1;
    if (dwVPFlags & DDVP_AUTOFLIP) {
        if (cVideo > caps.dwNumAutoFlipSurfaces) return fail();
        // VBI surfaces have their own autoflip limit only beside video. Alone they may use the
        // video limit, since more than two of them go through the video slot.
        if (cVBI > (cVideo ? caps.dwNumVBIAutoFlipSurfaces : caps.dwNumAutoFlipSurfaces)) return fail();
        pch->flStatus |= VCS_AUTOFLIP;
    } else {
        // Without autoflip, more than one surface marks the channel for software flips instead.
        if (cVideo > 1) pch->flStatus |= VCS_VIDEO_FLIPPING;
        if (cVBI > 1) pch->flStatus |= VCS_VBI_FLIPPING;
    }
    for (ULONG i = 0; i < cVideo; ++i) {
        DD_SURFACE_LOCAL* lcl = ppVideo[i] ? ppVideo[i]->lpLcl : nullptr;
        // The cast makes a negative pitch a huge unsigned number, so it fails the width limit too.
        if (!lcl || !lcl->lpGbl || static_cast<DWORD>(lcl->lpGbl->lPitch) > caps.dwMaxWidth) return fail();
        pch->apVideo[i] = lcl;
        // -1 means no overlay buffer index yet. vchannelSetPrivateVideoPortControl fills it in, so
        // it has to be called after this inspection.
        pch->alPrivate[i] = -1;
    }
    for (ULONG i = 0; i < cVBI; ++i) {
        DD_SURFACE_LOCAL* lcl = ppVBI[i] ? ppVBI[i]->lpLcl : nullptr;
        if (!lcl || !lcl->lpGbl || static_cast<DWORD>(lcl->lpGbl->lPitch) > caps.dwMaxVBIWidth) return fail();
        pch->apVBI[i] = lcl;
    }
    if (!cVideo && !cVBI) return fail();
    pch->cVideo = cVideo;
    pch->cVBI = cVBI;
    vDebugPrint(DL_DECISION, "InspectVideoVBISurfaces(): VideoSurfaces = %lu VBISurfaces = %lu VideoPortStatus = %lx", cVideo,
                cVBI, pch->flStatus);
    return TRUE;
}

BOOL CalculateCaptureRect(VCHANNEL* pch, const DDVIDEOPORTINFO* pInfo, const DDVIDEOPORTDESC* pDesc, BOOL* pbVideo, BOOL* pbVBI) {
    auto fail = [] { return bFail("CalculateCaptureRectangles() fails"); };
    // All the caller's sizes are capped at 0x7FFF, so the casts to LONG stay positive and the sums
    // below cannot overflow.
    const LONG V = static_cast<LONG>(std::min<DWORD>(pInfo->dwVBIHeight, 0x7FFF));
    const LONG W = static_cast<LONG>(std::min<DWORD>(pDesc->dwFieldWidth, 0x7FFF));
    const LONG H = static_cast<LONG>(std::min<DWORD>(pDesc->dwFieldHeight, 0x7FFF));
    const LONG VW = static_cast<LONG>(std::min<DWORD>(pDesc->dwVBIWidth, 0x7FFF));
    RECTL& rv = pch->rclVideo;
    RECTL& rb = pch->rclVBI;
    rv = rb = {};
    if (pInfo->dwVPFlags & DDVP_CROP) {
        const RECTL c = pInfo->rCrop;
        if (c.left < 0 || c.top < 0 || c.right > W || c.bottom > H) return fail();
        if (!V) {
            rv = c;
        } else if (V < c.bottom) {
            rv = {c.left, std::max(c.top, V), c.right, c.bottom};
            rb.top = c.top < V ? c.top : 0;
            rb.bottom = c.top < V ? V : 0;
        } else {
            rb.top = c.top;
            rb.bottom = c.bottom;
        }
        if (V) {
            // The crop's columns are meant for video; with this flag the VBI lines keep their full
            // width.
            rb.left = (pInfo->dwVPFlags & DDVP_IGNOREVBIXCROP) ? 0 : c.left;
            rb.right = (pInfo->dwVPFlags & DDVP_IGNOREVBIXCROP) ? VW : c.right;
        }
    } else {
        rv = {0, V, W, H};
        if (V) rb = {0, 0, VW, V};
    }
    // Cropped rectangles were already held to the field height; this catches an uncropped port
    // whose VBI height exceeds it.
    if (rv.bottom > H || rb.bottom > H) return fail();
    // An empty rectangle is zeroed completely, so later width and height sums count nothing for
    // it. A field that is all VBI, for example, leaves video with lines H to H.
    if (bEmpty(rv)) rv = {};
    if (bEmpty(rb)) rb = {};
    *pbVideo = !bEmpty(rv);
    *pbVBI = !bEmpty(rb);
    LONG cx = rv.right - rv.left, cy = rv.bottom - rv.top;
    pch->ulHorizontalRatio = pch->ulVerticalRatio = 1;
    if (pInfo->dwVPFlags & DDVP_PRESCALE) {
        const LONG px = static_cast<LONG>(std::min<DWORD>(pInfo->dwPrescaleWidth, 0x7FFF));
        const LONG py = static_cast<LONG>(std::min<DWORD>(pInfo->dwPrescaleHeight, 0x7FFF));
        // Only exact reductions by 1, 2 or 4 are accepted, and 0 means none fits. 720 columns to
        // 360 give 2, while 720 to 240 would need 3 and are refused. A zero target size, or
        // prescaling without any video rectangle, fails for the same reason.
        auto ratio = [](LONG whole, LONG part) -> LONG {
            for (LONG k : {1, 2, 4})
                if (part * k == whole) return k;
            return 0;
        };
        const LONG kx = px ? ratio(cx, px) : 0, ky = py ? ratio(cy, py) : 0;
        if (px > cx || py > cy || !kx || !ky) return fail();
        pch->ulHorizontalRatio = static_cast<ULONG>(kx);
        pch->ulVerticalRatio = static_cast<ULONG>(ky);
        cx = px, cy = py;
        pch->flStatus |= VCS_DECIMATE;
        if (*pbVBI && !(pInfo->dwVPFlags & DDVP_VBINOSCALE))
            vDebugPrint(DL_DECISION, "DDVP_PRESCALE with no DDVP_VBINOSCALE while doing VBI capture: let it pass");
    }
    const LONG ox = static_cast<LONG>(std::min<DWORD>(pInfo->dwOriginX, 0x7FFF));
    const LONG oy = static_cast<LONG>(std::min<DWORD>(pInfo->dwOriginY, 0x7FFF));
    // The rectangle on the surface has the size after prescaling, while rclVideo keeps the size
    // before it. SetCaptureBuffers takes the left edge from here for its start address.
    pch->rclOnSurface = {ox, oy, ox + cx, oy + cy};
    // The surface check relies on cVideo and apVideo, so InspectVideoVBISurfaces has to run first.
    // Right and bottom are exclusive, so a rectangle ending exactly at the surface's edge fits.
    if (DD_SURFACE_LOCAL* first = pch->cVideo ? pch->apVideo[0] : nullptr) {
        if (static_cast<DWORD>(pch->rclOnSurface.right) > first->lpGbl->wWidth ||
            static_cast<DWORD>(pch->rclOnSurface.bottom) > first->lpGbl->wHeight)
            return fail();
    }
    vDebugPrint(DL_DECISION, "CalculateCaptureRect() Video: left = %ld, right = %ld, top = %ld, bottom = %ld", rv.left, rv.right,
                rv.top, rv.bottom);
    vDebugPrint(DL_DECISION, "CalculateCaptureRect() VBI: left = %ld, right = %ld, top = %ld, bottom = %ld", rb.left, rb.right,
                rb.top, rb.bottom);
    vDebugPrint(DL_DECISION, "CalculateCaptureRect() OnSurface: left = %ld, right = %ld, top = %ld, bottom = %ld",
                pch->rclOnSurface.left, pch->rclOnSurface.right, pch->rclOnSurface.top, pch->rclOnSurface.bottom);
    return TRUE;
}

BOOL bCheckCaptureSurfaces(VCHANNEL* pch, BOOL bVideo, BOOL bVBI) {
    // Every kind of data to be captured needs at least one surface, and there must be some data.
    // The later steps read apVideo[0] and apVBI[0] without a null check and depend on this.
    return (!bVideo || pch->cVideo) && (!bVBI || pch->cVBI) && (bVideo || bVBI);
}

BOOL CheckCaptureVideoFormat(VCHANNEL* pch, const DDVIDEOPORTINFO* pInfo, BOOL bVideo, BOOL bVBI) {
    auto fail = [] { return bFail("CheckCaptureVideoFormat() fails"); };
    if (bVideo) {
        // Only the first surface's format is looked at. UYVY needs no mark; YUY2 is noted in
        // flFormat as the other byte order.
        const DDPIXELFORMAT& pf = pch->apVideo[0]->lpGbl->ddpfSurface;
        if (bVPIsFourCC(pf, dwVPFourCC('Y', 'U', 'Y', '2'))) pch->flFormat |= 0x20000000;
        else if (!bVPIsFourCC(pf, dwVPFourCC('U', 'Y', 'V', 'Y'))) return fail();
    }
    if (bVBI) {
        const DDPIXELFORMAT& pf = pch->apVBI[0]->lpGbl->ddpfSurface;
        // A bit count of 0 is taken as unspecified and accepted; otherwise VBI samples must be 8
        // bits, matching kVBIBytes.
        if (!bVPIsFourCC(pf, dwVPFourCC('V', 'B', 'I', 'D')) || (pf.dwYUVBitCount && pf.dwYUVBitCount != 8)) return fail();
        if (!pInfo->lpddpfVBIInputFormat || !bVPIsFourCC(*pInfo->lpddpfVBIInputFormat, dwVPFourCC('V', 'B', 'I', 'D'))) return fail();
        if (pInfo->dwVPFlags & DDVP_VBICONVERT) return fail();
    }
    return TRUE;
}

VOID vStopChannel(VCHANNEL* pch) {
    pch->flStatus &= ~VCS_ACTIVE;
    // Clears only the enable bit that vArmChannel sets; windows and buffer addresses stay
    // programmed.
    vWrite(pch, CAP_ENABLE, ulRead(pch, CAP_ENABLE) & ~0x10u);
}

VOID SetCaptureRectangles(VCHANNEL* pch, DWORD dwVPFlags, BOOL bVideo, BOOL bVBI) {
    const BOOL bVBIInVideo = bVBIInVideoSlot(pch, bVideo, bVBI);
    // The slot's surface, rectangle and sample size must be chosen together: VBI data in the video
    // slot uses the VBI rectangle at one byte a sample.
    DD_SURFACE_LOCAL* pVideoSlot = bVBIInVideo ? pch->apVBI[0] : bVideo ? pch->apVideo[0] : nullptr;
    const RECTL& r = bVBIInVideo ? pch->rclVBI : pch->rclVideo;
    const ULONG cj = bVBIInVideo ? kVBIBytes : kVideoBytes;
    if (pVideoSlot) {
        ULONG ulPitch = static_cast<ULONG>(lPitchOf(pVideoSlot));
        if (dwVPFlags & DDVP_INTERLEAVE) {
            // Interleaved fields share one surface, each taking every second line, so a capture
            // line steps over two surface lines. A surface pitch of 1440 becomes 2880.
            ulPitch *= 2;
            vDebugPrint(DL_DECISION, "SetCaptureRectangles() doubles the Capture pitch");
        }
        vWrite(pch, CAP_PITCH, ulPitch & 0xFFC);
        vWrite(pch, CAP_VWIN, ulWindow(r.top, r.bottom - 1));
        vWrite(pch, CAP_HWIN, ulHWindow(static_cast<ULONG>(r.left) * cj, static_cast<ULONG>(r.right - r.left) * cj));
    } else {
        // Empty windows keep the slot from holding the extent of an earlier capture.
        vWrite(pch, CAP_VWIN, 0);
        vWrite(pch, CAP_HWIN, 0);
    }
    if (bVBI && !bVBIInVideo) {
        vWrite(pch, CAP_VBI_VWIN, ulWindow(pch->rclVBI.top, pch->rclVBI.bottom - 1));
        vWrite(pch, CAP_VBI_HWIN,
               ulHWindow(static_cast<ULONG>(pch->rclVBI.left), static_cast<ULONG>(pch->rclVBI.right - pch->rclVBI.left)));
    }
}

VOID InspectExtraLinesConditions(VCHANNEL* pch, const DDVIDEOPORTDESC* pDesc, DWORD dwVPFlags) {
    vDebugPrint(DL_DECISION, "InspectExtraLinesConditions() before bExtraLineEven = %d, bExtraLineOdd = %d", pch->bExtraLineEven,
                pch->bExtraLineOdd);
    pch->bExtraLineEven = pch->bExtraLineOdd = FALSE;
    const DWORD fl = pDesc->VideoPortType.dwFlags;
    // An extra line is considered only for a 656 port whose two fields are both captured and kept
    // apart. The polarity flag then decides which field gets it, so at most one of the two is set.
    if (!(dwVPFlags & (DDVP_INTERLEAVE | DDVP_SKIPEVENFIELDS | DDVP_SKIPODDFIELDS)) &&
        std::memcmp(&pDesc->VideoPortType.guidTypeID, &GUID_VPConnection656, sizeof(GUID)) == 0) {
        pch->bExtraLineEven = (fl & DDVPCONNECT_HALFLINE) && (fl & DDVPCONNECT_INVERTPOLARITY);
        pch->bExtraLineOdd = (fl & DDVPCONNECT_HALFLINE) && !(fl & DDVPCONNECT_INVERTPOLARITY);
    }
    vDebugPrint(DL_DECISION, "InspectExtraLinesConditions() after bExtraLineEven = %d, bExtraLineOdd = %d", pch->bExtraLineEven,
                pch->bExtraLineOdd);
}

BOOL SetCaptureBuffers(VCHANNEL* pch, DWORD dwVPFlags, BOOL bVideo, BOOL bVBI) {
    auto fail = [] { return bFail("SetCaptureBuffers() fails"); };
    const BOOL bVBIInVideo = bVBIInVideoSlot(pch, bVideo, bVBI);
    // All buffers are cleared first, so ulInUse describes this start alone and no register keeps
    // an earlier surface's address.
    for (ULONG i = 0; i < 4; ++i) vSetBuffer(pch, i, 0);
    vSetVBIBuffer(pch, 0, 0);
    vSetVBIBuffer(pch, 1, 0);
    vWrite(pch, CAP_ONE_SHOT, 0);
    const BOOL bAutoflip = (pch->flStatus & VCS_AUTOFLIP) != 0;
    const BOOL bInterleave = (dwVPFlags & DDVP_INTERLEAVE) != 0;
    const BOOL bSkip = (dwVPFlags & (DDVP_SKIPEVENFIELDS | DDVP_SKIPODDFIELDS)) != 0;
    if (bVideo || bVBIInVideo) {
        DD_SURFACE_LOCAL** pp = bVBIInVideo ? pch->apVBI : pch->apVideo;
        const ULONG c = bVBIInVideo ? pch->cVBI : pch->cVideo;
        // Offset 0 would read as no buffer in vSetBuffer, so a surface there is refused.
        if (!ulOffsetOf(pp[0])) return fail();
        // The left edge is turned into bytes, two per pixel: an origin of 16 pixels moves the
        // start by 32 bytes. VBI data always starts at the surface's first byte.
        const ULONG O1 = ulOffsetOf(pp[0]) + (bVBIInVideo ? 0 : static_cast<ULONG>(pch->rclOnSurface.left) * kVideoBytes);
        const ULONG P = static_cast<ULONG>(lPitchOf(pp[0]));
        // No DirectDraw request asks for a one-shot capture: the start offset is always buffer 0.
        vSetBuffer(pch, 0, O1);
        if (bAutoflip) {
            ULONG O[4] = {O1};
            for (ULONG i = 1; i < c && i < 4; ++i) {
                O[i] = ulOffsetOf(pp[i]);
                if (!O[i]) return fail();
            }
            // Places the second surface. Interleaved, buffers 2 and 3 start one surface pitch
            // below buffers 0 and 1, so each surface takes both fields. With a field skipped, the
            // second surface is buffer 1. Otherwise the two fields go to different surfaces and it
            // becomes buffer 2.
            auto two = [&] {
                if (bInterleave) {
                    vSetBuffer(pch, 2, O1 + P);
                    vSetBuffer(pch, 1, O[1]);
                    vSetBuffer(pch, 3, O[1] + P);
                } else if (bSkip) {
                    vSetBuffer(pch, 1, O[1]);
                } else {
                    vSetBuffer(pch, 2, O[1]);
                }
            };
            // Interleaving needs two buffers for each surface, so the four registers hold no more
            // than two surfaces.
            if ((c == 3 || c == 4) && bInterleave && !bSkip) {
                vDebugPrint(DL_DECISION, "SetCaptureBuffers() fails to set Buffers configuration");
                return FALSE;
            }
            switch (c) {
            case 2: two(); break;
            case 3: vSetBuffer(pch, 1, O[2]), two(); break;
            // With both fields captured separately, surfaces 0, 1, 2 and 3 land in buffers 0, 2, 1
            // and 3.
            case 4: vSetBuffer(pch, 3, O[3]), vSetBuffer(pch, 1, O[2]), two(); break;
            default: return fail();
            }
            pch->cVideoInUse = c;
        } else {
            // With one surface, interleaving puts the second field one line lower; without it both
            // fields overwrite the same place, and with a skipped field buffer 0 is enough.
            if (bInterleave) vSetBuffer(pch, 2, O1 + P);
            else if (!bSkip) {
                vSetBuffer(pch, 2, O1);
                vDebugPrint(DL_DECISION, "SetCaptureBuffers(): Bob both fields in a single surface");
            }
            // bSetCaptureControl derives the autoflip count from cVideoInUse, so the buffers have
            // to be set before the control word.
            pch->cVideoInUse = 1;
        }
        vDebugPrint(DL_DECISION, "SetCaptureBuffers() dwCaptureBufferInUse = 0x%lx", pch->ulInUse);
        pch->flStatus |= VCS_VIDEO_BUFFERS;
        // This value contains VCS_VBI_BUFFERS plus bit 0x80000; vArmChannel uses the extra bit to
        // tell this case from VBI in its own registers.
        if (bVBIInVideo) pch->flStatus |= VCS_VBI_IN_VIDEO;
    }
    if (bVBI && !bVBIInVideo) {
        if (!ulOffsetOf(pch->apVBI[0])) return fail();
        vSetVBIBuffer(pch, 0, ulOffsetOf(pch->apVBI[0]));
        if (bAutoflip) {
            // With a single surface both VBI registers name it.
            if (pch->cVBI == 1) vSetVBIBuffer(pch, 1, ulOffsetOf(pch->apVBI[0]));
            else if (pch->cVBI == 2 || pch->cVBI == 3) vSetVBIBuffer(pch, 1, ulOffsetOf(pch->apVBI[1]));
            else return fail();
            pch->cVBIInUse = pch->cVBI;
        } else {
            vSetVBIBuffer(pch, 1, ulOffsetOf(pch->apVBI[0]));
            pch->cVBIInUse = 1;
        }
        pch->flStatus |= VCS_VBI_BUFFERS;
    }
    return TRUE;
}

BOOL bSetCaptureControl(VCHANNEL* pch, const DDVIDEOPORTDESC* pDesc, DWORD dwVPFlags, BOOL bVBI) {
    static const GUID kTypes[] = {
        GUID_VPConnection8A,
        GUID_VPConnection656,
        GUID_VPConnection16A,
        GUID_VPConnection16B,
        GUID_VPConnection8B,
    };
    // Runs parallel to kTypes: the index found for the connection's GUID picks the bits here, so
    // both tables must keep the same order.
    static const ULONG kBits[] = {0, 1u << 23, 1u << 24, 3u << 23, 1u << 15};
    auto fail = [] { return bFail("bSetCaptureControl() fails"); };
    ULONG W = ulRead(pch, CAP_CONTROL) | (bVBI ? 0 : 1);
    const BOOL bSkipOdd = dwVPFlags & DDVP_SKIPODDFIELDS, bSkipEven = dwVPFlags & DDVP_SKIPEVENFIELDS;
    if (bSkipOdd) {
        pch->flStatus |= VCS_SKIP_ODD;
        W |= 2;
    } else if (bSkipEven) {
        pch->flStatus |= VCS_SKIP_EVEN;
    } else if (dwVPFlags & DDVP_INTERLEAVE) {
        pch->flStatus |= VCS_INTERLEAVED;
        W |= bVBI ? 0x40 : 0x10;
    } else {
        // VBI capture is accepted only with interleaving or a skipped field.
        if (bVBI) return fail();
        W |= 0x10;
    }
    if (pch->flStatus & VCS_AUTOFLIP) {
        ULONG c = pch->cVideoInUse;
        // Surfaces that alternate by field are counted in pairs, and the field at bit 7 takes the
        // count less one. Four surfaces give 2, stored as 0x80; three are not halved and store
        // 0x100. When no video buffers are in use, 0 is stored.
        if ((c == 2 || c == 4) && !bSkipOdd && !bSkipEven && !(dwVPFlags & DDVP_INTERLEAVE)) c /= 2;
        W |= (c ? c - 1 : 0) << 7;
    }
    if (dwVPFlags & DDVP_MIRRORLEFTRIGHT) W |= 1u << 9;
    if (pch->bExtraLineEven) W |= 1u << 18;
    else if (pch->bExtraLineOdd) W |= 1u << 17;
    ULONG i = 0;
    for (; i < 5 && std::memcmp(&pDesc->VideoPortType.guidTypeID, &kTypes[i], sizeof(GUID)); ++i) {
    }
    if (i == 5) return fail();
    W |= kBits[i];
    // The two 16-bit connections, entries 2 and 3 of kTypes, use port mode 2.
    pch->ulPortMode = (i == 2 || i == 3) ? 2 : 0;
    W |= 0x0C000000;
    // CalculateCaptureRect sets the flag together with the ratios. Each direction has one bit for
    // 2 and one for 4; a ratio of 1 sets neither.
    if (pch->flStatus & VCS_DECIMATE) {
        switch (pch->ulHorizontalRatio) {
        case 1: break;
        case 2: W |= 1u << 19; break;
        case 4: W |= 1u << 20; break;
        default: return fail();
        }
        switch (pch->ulVerticalRatio) {
        case 1: break;
        case 2: W |= 1u << 21; break;
        case 4: W |= 1u << 22; break;
        default: return fail();
        }
    }
    vWrite(pch, CAP_CONTROL, W);
    vWrite(pch, CAP_PORT_MODE, pch->ulPortMode);
    pch->ulControl = W;
    // A single buffer captures both fields: its twin names it too.
    if (W & 4) {
        // The register holds a chip address, and vSetBuffer adds the frame base itself, so the
        // base is taken off first.
        if ((pch->ulInUse & 0x01010101) == 0x1) vSetBuffer(pch, 1, ulRead(pch, CAP_BUF0) - pch->ulFrameBase);
        else if ((pch->ulInUse & 0x01010101) == 0x100) vSetBuffer(pch, 3, ulRead(pch, CAP_BUF0 + 8) - pch->ulFrameBase);
    }
    return TRUE;
}

VOID vStartCapture(VCHANNEL* pch) { pch->pDevice->pOps->vEnableCapture(pch->pDevice->pvDevice); }

VOID vStopCapture(VCHANNEL* pch) { pch->pDevice->pOps->vDisableCapture(pch->pDevice->pvDevice); }

BOOL cdisplayAllocateVideoCaptureBandwidth(ULONG, ULONG, ULONG* phBandwidth) {
    if (!phBandwidth) {
        vDebugPrint(DL_DECISION, "cdisplayAllocateVideoCaptureBandwidth() has NULL pointer");
        return FALSE;
    }
    // The display side grants every capture: its memory keeps up with any port's rate.
    *phBandwidth = 1;
    return TRUE;
}

BOOL vchannelOnAllocateVideoPortBandwidth(VCHANNEL* pch) {
    // Both kinds of data are added up as bytes per line and as lines. An absent kind adds nothing,
    // because CalculateCaptureRect zeroes empty rectangles.
    const ULONG cjVideo = static_cast<ULONG>(pch->rclVideo.right - pch->rclVideo.left) * kVideoBytes;
    const ULONG cjVBI = static_cast<ULONG>(pch->rclVBI.right - pch->rclVBI.left) * kVBIBytes;
    if (!cdisplayAllocateVideoCaptureBandwidth(cjVideo + cjVBI,
                                               static_cast<ULONG>(pch->rclVideo.bottom - pch->rclVideo.top + pch->rclVBI.bottom -
                                                                  pch->rclVBI.top),
                                               &pch->hBandwidth)) {
        vDebugPrint(DL_DECISION, "vchannelOnAllocateVideoPortBandwidth() fails");
        return FALSE;
    }
    return TRUE;
}

// Nothing has to be handed back, as the grant is only a nonzero marker in hBandwidth.
VOID vReleaseCaptureBandwidth(VCHANNEL* pch) { pch->hBandwidth = 0; }

VOID vArmChannel(VCHANNEL* pch) {
    const ULONG s = pch->flStatus;
    // V is VBI in its own registers; VBI data sent through the video slot carries bit 0x80000 and
    // is left out.
    const BOOL C = (s & 0xE0000) != 0, V = (s & VCS_VBI_BUFFERS) && !(s & 0x80000), O = (s & VCS_ONE_SHOT) != 0;
    ULONG W = ulRead(pch, CAP_CONTROL) & ~8u;
    if (C) W = O ? (W & ~1u) : (W | 1);
    W = V ? (W | 0x2000) : (W & ~0x2000u);
    // The control word is written before the enable register, so the channel is not switched on
    // with the previous start's mode bits.
    vWrite(pch, CAP_CONTROL, W);
    ULONG E = ulRead(pch, CAP_ENABLE);
    if (C || V) E |= 0x10;
    if (O) E |= 1;
    vWrite(pch, CAP_ENABLE, E);
    pch->flStatus |= VCS_ACTIVE;
}

VOID vChannelCleanup(VCHANNEL* pch) {
    // Surface pointers, indices and counts go together, so no later lookup or flip finds a
    // detached surface. The buffer registers are written too, which needs pDevice and its
    // operations still in place.
    std::fill(std::begin(pch->apVideo), std::end(pch->apVideo), nullptr);
    std::fill(std::begin(pch->apVBI), std::end(pch->apVBI), nullptr);
    std::fill(std::begin(pch->alPrivate), std::end(pch->alPrivate), -1);
    pch->cVideo = pch->cVBI = pch->cVideoInUse = pch->cVBIInUse = 0;
    for (ULONG i = 0; i < 4; ++i) vSetBuffer(pch, i, 0);
    vSetVBIBuffer(pch, 0, 0);
    vSetVBIBuffer(pch, 1, 0);
}

BOOL bFlipCaptureSurface(VCHANNEL* pch, ULONG ulCurrent, ULONG ulTarget) {
    // Turns a register back into a surface offset, with the same mask vSetBuffer applies, so it
    // can be compared with ulCurrent.
    auto offset = [&](ULONG reg) { return (ulRead(pch, reg) - pch->ulFrameBase) & 0x3FFFFFC; };
    if ((ulCurrent & 0x3FFFFFC) == offset(CAP_BUF0)) {
        // Buffers 0 and 2 are the pair that one surface fills when both fields are bobbed into it,
        // so they move together.
        vSetBuffer(pch, 0, ulTarget);
        vSetBuffer(pch, 2, ulTarget);
        vDebugPrint(DL_DECISION, "vchannelFlipCaptureSurface() target Video surface = 0x%lx", ulTarget);
        return TRUE;
    }
    // The video buffer is tried first; only when it does not match is the surface taken for a VBI
    // one, whose two registers also move together.
    if ((ulCurrent & 0x3FFFFFC) == offset(CAP_VBI_BUF0)) {
        vSetVBIBuffer(pch, 0, ulTarget);
        vSetVBIBuffer(pch, 1, ulTarget);
        vDebugPrint(DL_DECISION, "vchannelFlipCaptureSurface() target VBI surface = 0x%lx", ulTarget);
        return TRUE;
    }
    vDebugPrint(DL_DECISION, "vchannelFlipCaptureSurface() unknown current surface");
    return FALSE;
}

ULONG ulCurrentLine(VCHANNEL* pch) { return ulRead(pch, CAP_STATUS) & 0xFFF; }
ULONG ulCurrentField(VCHANNEL* pch) { return (ulRead(pch, CAP_FIELD_STATUS) >> 6) & 1; }
BOOL bPortSyncStatus(VCHANNEL* pch) { return (ulRead(pch, CAP_FIELD_STATUS) >> 30) & 1; }

VOID vchannelGetCurrentVideoLineWithCounter(VCHANNEL* pch, ULONG* pulLine, ULONG* pulCounter) {
    if (!pulLine || !pulCounter) {
        vDebugPrint(DL_DECISION, "vchannelGetCurrentVideoLineWithCounter() has NULL pointer");
        return;
    }
    // Line and counter come from one read of the register, so they belong to the same moment.
    const ULONG ul = ulRead(pch, CAP_STATUS);
    *pulLine = ul & 0xFFF;
    *pulCounter = (ul >> 16) & 0xFFF;
}

BOOL vchannelSetPrivateVideoPortControl(VCHANNEL* pch, ULONG i, LONG lValue) {
    // The limit is the array's size, not cVideo, so an index can be stored for a slot that has no
    // surface.
    if (i >= VP_MAX_SURFACES) return bFail("vchannelSetPrivateVideoPortControl() fails");
    pch->alPrivate[i] = lValue;
    return TRUE;
}
