// The overlay: one window of the streams engine shows a YUV or RGB surface over the primary, scaled
// (with a prescaler for strong shrinking) and keyed on the destination or on the source.
#include "fenwyr/ddraw/ddraw.h"

#include <initializer_list>
#include <utility>

namespace {
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2'), kYv12 = MAKEFOURCC('Y', 'V', '1', '2'),
                kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y'), kY211 = MAKEFOURCC('Y', '2', '1', '1'),
                kMcun = MAKEFOURCC('M', 'C', 'U', 'N');
// The first three go into stream register 0xA8 as the key mode. kKeyDest doubles as the format
// bits of a key taken from the palette, and kKeyValid is merged into the low key value.
constexpr ULONG kKeyDest = 0x5000000, kKeySource = 0x6000000, kKeyOff = 0x1000000, kKeyValid = 0x10000000;
// The scale factor forced on decoded video when it is to be shown unscaled.
constexpr ULONG kScaleOne = 0x8000;

// CR71/CR73 hold a special threshold setting (one flag for every device of the driver).
BOOL gbSpecialThresholds = FALSE;

// A surface without a private record counts as having no slot.
BOOL bSlotSurface(const DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    return psp && psp->ulLockSlot != SLOT_NONE;
}

// One index write is followed by three reads of the data port, which steps through red, green and
// blue by itself, so the order of the reads matters. Each component has 6 bits and is widened by
// two: pure red 63, 0, 0 becomes 0xFC0000.
ULONG ulDacColor(PDEV* ppdev, ULONG i) {
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_DAC_READ, static_cast<BYTE>(i));
    ULONG r = jReadVgaRegister(ppdev, 0x3C9), g = jReadVgaRegister(ppdev, 0x3C9), b = jReadVgaRegister(ppdev, 0x3C9);
    return r << 18 | g << 10 | b << 2;
}

// The prescale code for a source `w` wide shown `W` wide, and the width the scale then uses.
ULONG ulPrescale(PDEV* ppdev, ULONG w, ULONG W, ULONG* pw) {
    *pw = w;
    // Less than 2:1 needs no prescaling. Testing W for zero first keeps an empty window away from
    // the table.
    if (W == 0 || w < 2 * W) return 0;
    // Exactly 2:1 is brought just under the limit instead of using the prescaler: 640 shown 320
    // wide is scaled as 639.
    if (w == 2 * W) {
        *pw = w - 1;
        return 0;
    }
    BOOL bNew = ppdev->ulDeviceId == DEVICE_7F09 || ppdev->ulFamilyId == DEVICE_7F07;
    struct STEP {
        ULONG ulBelow, ulCode, ulShift;
    };
    // ulBelow is a multiple of the shown width, and the first row that fits wins, so rows must
    // stay in rising order. For 2800 shown 400 wide, a ratio of 7, the old table gives shift 2 and
    // width 700, and the new one shift 3 and width 350.
    static const STEP aOld[] = {{4, 0x20000, 2}, {8, 0x20000, 2}, {16, 0x30000, 3}, {32, 0x40000, 4}, {64, 0x50000, 5}};
    static const STEP aNew[] = {{4, 0x20000, 2}, {7, 0x20000, 2}, {8, 0x30000, 3}, {16, 0x40000, 4}, {32, 0x50000, 5}, {64, 0x60000, 6}};
    const STEP* p = bNew ? aNew : aOld;
    size_t n = bNew ? 6 : 5;
    for (size_t i = 0; i < n; ++i)
        if (w < p[i].ulBelow * W) {
            *pw = w >> p[i].ulShift;
            return p[i].ulCode;
        }
    *pw = w >> 6;
    // Reached from a ratio of 64 upwards, where the shift stays at 6 however strong the shrinking
    // is.
    return 0x60000;
}

// A bit count of 0 means the surface shares the display's depth.
ULONG ulSurfaceBits(PDEV* ppdev, const DDPIXELFORMAT& pf) {
    return pf.dwRGBBitCount ? pf.dwRGBBitCount : static_cast<ULONG>(ppdev->cBitsPerPel);
}
}  // namespace

// A YUY2 surface counts as decoded video only if its private record carries the decoder's marker;
// MCUN needs no marker.
BOOL bIsDecodedVideo(const DD_SURFACE_LOCAL* plcl) {
    const DDPIXELFORMAT& pf = plcl->lpGbl->ddpfSurface;
    if (!(pf.dwFlags & DDPF_FOURCC)) return FALSE;
    SURFPRIV* psp = psurfpriv(plcl);
    return pf.dwFourCC == kMcun || (pf.dwFourCC == kYuy2 && psp && psp->ulDecoderMarker == SP_DECODER_TARGET);
}

// Turns a key from the surface's own format into the form the key registers take. bUpdate is TRUE
// from UpdateOverlay and FALSE from SetColorKey, which accepts fewer FourCC formats. On FALSE the
// caller's two values are unchanged, as they are stored at the very end.
BOOL bConvertColorKey(PDEV* ppdev, const DD_SURFACE_GLOBAL* pgbl, BOOL bUpdate, ULONG* pulLow, ULONG* pulHigh) {
    const DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    ULONG lo = *pulLow, hi = *pulHigh, bits = 0;
    if (pf.dwFlags & DDPF_FOURCC) {
        DWORD c = pf.dwFourCC;
        BOOL bOk = bUpdate ? (c == kYuy2 || c == kY211 || c == kYv12 || c == kMcun || c == kUyvy)
                           : (c == kYuy2 && !(psurfpriv(pgbl) && psurfpriv(pgbl)->ulDecoderMarker == SP_DECODER_TARGET));
        if (!bOk) return FALSE;
        // Flipping the top bit of the two low bytes moves chroma from offset to signed form:
        // 0x00108080 becomes 0xFF100000.
        lo ^= 0xFF008080, hi ^= 0xFF008080;
    } else if ((pf.dwFlags & DDPF_PALETTEINDEXED8) || ulSurfaceBits(ppdev, pf) == 8) {
        // An index is looked up in the palette, so the key follows the colours loaded at this
        // moment. The high index passed in is ignored, because a range of indices is not a range
        // of colours.
        lo = hi = ulDacColor(ppdev, lo & 0xFF);
        bits = kKeyDest;
        if (bUpdate) hi |= bits;
    } else if (ulSurfaceBits(ppdev, pf) == 16) {
        BOOL b555 = pf.dwRBitMask == 0x7C00;
        auto conv = [b555](ULONG v) {
            // Both layouts spread to 8 bits a component with the low bits zero: 0xF81F in 5-6-5
            // becomes 0xF800F8, and 0x7C00 in 5-5-5 becomes 0xF80000.
            return b555 ? (v & 0x7C00) << 9 | (v & 0x3E0) << 6 | (v & 0x1F) << 3
                        : (v & 0xF800) << 8 | (v & 0x7E0) << 5 | (v & 0x1F) << 3;
        };
        lo = conv(lo), hi = conv(hi);
        bits = b555 || !bUpdate ? 0x4000000 : 0x5000000;
    } else {
        bits = 0x7000000;
    }
    *pulLow = lo | bits | kKeyValid;
    *pulHigh = hi;
    return TRUE;
}

// Works in three stages: check the request and derive the settings in locals, store them in
// ppdev->ov for SetOverlayPosition and SetColorKey, then send them to the streams engine. Refusals
// of a show request come before the first stream register write. The outcome is in ddRVal; the
// return value is DDHAL_DRIVER_HANDLED on every path. The source surface must be present even for
// a hide.
DWORD APIENTRY UpdateOverlay(PDD_UPDATEOVERLAYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    OVERLAYSTATE& ov = ppdev->ov;
    DD_SURFACE_LOCAL* psrc = pd->lpDDSrcSurface;
    DD_SURFACE_GLOBAL* pgs = psrc->lpGbl;
    DWORD fl = pd->dwFlags;
    pd->ddRVal = DD_OK;
    if (bSyncCmdBufferMode(ppdev)) vNoOp1(ppdev);
    if (ppdev->ulDeviceId == DEVICE_7F02 && (fl & DDOVER_AUTOFLIP) && (fl & DDOVER_BOB)) {
        pd->ddRVal = DDERR_OUTOFCAPS;
        return DDHAL_DRIVER_HANDLED;
    }
    BOOL bDecoded = bIsDecodedVideo(psrc);
    BOOL bSmallMemoryMode = (ppdev->ulFamilyId == FAMILY_7F03 || ppdev->ulFamilyId == DEVICE_7F07) &&
                            ppdev->cjVideoMemory <= 0x800000 &&
                            ((ppdev->cxScreen == 800 && ppdev->cBitsPerPel == 32) ||
                             (ppdev->cxScreen == 1024 && ppdev->cBitsPerPel == 16));
    // Applies up to 8 MB of video memory. Being an assignment, it also clears bit 0x40, which the
    // vertical scale further down tests.
    if (bDecoded && bSmallMemoryMode) ppdev->ulFieldSelect = 0x10;

    if (fl & DDOVER_HIDE) {
        // Hiding a surface that isn't the one shown succeeds and changes nothing; decoded video is
        // hidden whichever surface is named.
        if (pgs->fpVidMem == ppdev->fpOverlayCurrent || bDecoded) {
            // Waits for the retrace so the window doesn't vanish halfway down a frame.
            vWaitInBlank(ppdev);
            if ((ppdev->flStatus & STAT_STREAMS) && vFifoReserve(ppdev, 6)) {
                vWriteStreamRegister(ppdev, 0xA8, kKeyOff);
                vWriteStreamRegister(ppdev, 0xBF, 0x7FF0000);
                vWriteStreamRegister(ppdev, 0xBE, 0xFFFFFFFF);
            }
            // STAT_OVERLAY_VISIBLE is still set here, so vDisableStreams treats the overlay as
            // shown and leaves its registers and fpOverlayCurrent alone. The flag and the address
            // are cleared just after.
            if (ov.ulLineBuffer != ov.ulLineBufferDefault && !ov.jKeep) {
                vWaitForIdle(ppdev);
                vDisableStreams(ppdev, FALSE);
            }
            ppdev->flStatus &= ~STAT_OVERLAY_VISIBLE;
            ppdev->fpOverlayCurrent = 0;
            // Puts back the values bInitDirectDrawHw read at start-up, and only if UpdateOverlay
            // had replaced them.
            if (gbSpecialThresholds) {
                vWriteCrtc(ppdev, 0x71, static_cast<BYTE>(ppdev->ulCr71));
                vWriteCrtc(ppdev, 0x73, static_cast<BYTE>(ppdev->ulCr73));
                gbSpecialThresholds = FALSE;
            }
        }
        return DDHAL_DRIVER_HANDLED;
    }

    LONG lw = pd->rSrc.right - pd->rSrc.left, lh = pd->rSrc.bottom - pd->rSrc.top;
    LONG lW = pd->rDest.right - pd->rDest.left, lH = pd->rDest.bottom - pd->rDest.top;
    // Empty and inverted rectangles end here, so the unsigned sizes below are at least 1.
    if (lw <= 0 || lh <= 0 || lW <= 0 || lH <= 0) {
        pd->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG w = static_cast<ULONG>(lw), h = static_cast<ULONG>(lh), W = static_cast<ULONG>(lW), H = static_cast<ULONG>(lH);
    BOOL bNarrow = ppdev->cxScreen < 640;
    // In these modes window heights and the top edge count double. The source height doubles too
    // unless the window is 8 times as high or more: 50 lines shown 100 high become 100 and 200,
    // keeping the ratio.
    if (bNarrow) {
        H *= 2;
        if (H < 8 * 2 * h) h *= 2;
    }
    USHORT usVendor = static_cast<USHORT>(ulConfig(ppdev, CFG_SUBSYSTEM));
    if (ppdev->ulFamilyId == DEVICE_7F07 && (usVendor == 0x1071 || usVendor == 0x13BD) && W == 1600) ++H;

    const DDPIXELFORMAT& pf = pgs->ddpfSurface;
    BOOL bFourCC = (pf.dwFlags & DDPF_FOURCC) != 0;
    // A FourCC surface is counted as 16 bits a pixel, whatever its real layout.
    ULONG cBpp = bFourCC ? 16 : ulSurfaceBits(ppdev, pf), cjPel = cBpp / 8;
    BOOL bSlot = bSlotSurface(pgs);
    // A slot surface ignores lPitch: its width is rounded up to 64 pixels of two bytes, so 720
    // gives 768 * 2 = 1536.
    ULONG cjStride = bSlot ? ((pgs->wWidth + 63) & ~63u) * 2 : static_cast<ULONG>(pgs->lPitch);
    // Interleaved fields alternate line by line, so one field is read by stepping over every
    // second line: stride 1440 and 480 lines become 2880 and 240.
    if (!bSlot && (fl & DDOVER_BOB) && (fl & DDOVER_INTERLEAVED)) cjStride *= 2, h /= 2;

    ULONG ulPrescaleCode = 0, wEff = w;
    if (!bDecoded) {
        BOOL bShrink = w > W || h > H;
        // Among ordinary surfaces YUY2 alone may shrink, and no format may reach 128 times in
        // width or 32 times in height. Decoded video skips these tests.
        if ((bShrink && !(bFourCC && pf.dwFourCC == kYuy2)) || w >= 128 * W || h >= 32 * H) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    ulPrescaleCode = ulPrescale(ppdev, w, W, &wEff);

    LONG x = pd->rDest.left, y = bNarrow ? 2 * pd->rDest.top : pd->rDest.top;
    if (ppdev->ulPlatformCode != PLATFORM_XP) {
        x = ppdev->cBitsPerPel == 8 ? x + 4 : x - 1;
        if (ppdev->cxScreen == 1400 && ppdev->cyScreen == 1050 && ppdev->cBitsPerPel == 16) ++x;
    } else if (ppdev->ulFamilyId == DEVICE_7F07 && ulConfig(ppdev, CFG_DISPLAY_DEVICES) != 3 && usVendor == 0x10CF) {
        W += 3;
    }
    // The horizontal scale starts from the prescaled width, because the two reductions multiply:
    // 1600 shown 400 wide is prescaled to 400 and then scaled 1:1. It has to follow the
    // adjustments of W and H above.
    ULONG ulHScale = ulStreamScale(wEff, W, 0xFFFF), ulVScale = ulStreamScale(h, H, 0xFFFFF);
    if (bDecoded && (ppdev->ulFieldSelect & 0x40) && h >= H) ulVScale = kScaleOne;
    if (bDecoded && w >= W) ulHScale = kScaleOne;

    BOOL bDestKey = (fl & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) != 0;
    BOOL bSrcKey = (fl & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE)) != 0;
    // There is a single pair of key registers, so the two kinds of key can't be combined.
    if (bDestKey && bSrcKey) {
        pd->ddRVal = DDERR_NOCOLORKEYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    // Without DDOVER_SHOW, a surface other than the current one returns DD_OK with nothing
    // changed. With it, an ordinary surface is refused while another is shown, but decoded video
    // takes over.
    if (pgs->fpVidMem != ppdev->fpOverlayCurrent) {
        if (!(fl & DDOVER_SHOW)) return DDHAL_DRIVER_HANDLED;
        if (ppdev->fpOverlayCurrent && !bDecoded) {
            pd->ddRVal = DDERR_OUTOFCAPS;
            return DDHAL_DRIVER_HANDLED;
        }
        ppdev->fpOverlayCurrent = static_cast<ULONG>(pgs->fpVidMem);
    }

    ULONG ulControl;
    if (bFourCC) {
        ulControl = pf.dwFourCC == kYv12 ? 0x4000000 : pf.dwFourCC == kUyvy ? 0 : 0x1000000;
        ulControl |= 0x80000000;
    } else {
        ulControl = cBpp == 16 ? (pf.dwRBitMask == 0x7C00 ? 0x3000000 : 0x5000000) : cBpp == 24 ? 0x6000000 : 0x7000000;
        if (cBpp > 23 && w >= 640 && h >= 480) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    // The source width takes the low 12 bits, below the prescale code and the format bits. YUY2
    // 720 wide without prescaling gives 0x810002D0.
    ulControl |= ulPrescaleCode | (w & 0xFFF);

    BOOL bInterpolate = (ppdev->ulDeviceId == DEVICE_7F09 || ppdev->ulFamilyId == DEVICE_7F07) ? h < H : h != H;
    // The limit is 13056 bits a source line, so at 16 bits a pixel interpolation stops above 816
    // pixels.
    bInterpolate = bInterpolate && w * cBpp <= 0x3300;
    // The hide path compares this value with the default to decide whether the streams engine must
    // be switched off.
    ULONG ulLine = STREAMS_DEFAULT_BB + ((bInterpolate && (h >= H || ulPrescaleCode != 0x20000)) ? 1 : 0);
    // The start is rounded down to 32 bytes: top 2, left 10, stride 1440 at 16 bits gives 2900,
    // cut to 2880. At 24 bits the horizontal part is cut to 48 bytes, or 16 whole pixels, so a
    // pixel is never split: left 20 gives 48.
    ULONG cjOffset = cBpp == 24 ? (static_cast<ULONG>(pd->rSrc.left) * 3 / 48) * 48
                                : (static_cast<ULONG>(pd->rSrc.top) * cjStride + static_cast<ULONG>(pd->rSrc.left) * cjPel) & ~31u;
    if (cBpp == 24) cjOffset += static_cast<ULONG>(pd->rSrc.top) * cjStride;
    ULONG ulStart;
    if (bSlot) {
        // A slot surface is located through its heap node, not through fpVidMem.
        ulStart = psurfpriv(pgs)->pnode->ulAlignedOffset + cjOffset;
        ppdev->ulOverlaySrcOffset = 0;
    } else {
        ulStart = static_cast<ULONG>(pgs->fpVidMem) + cjOffset;
        ppdev->ulOverlaySrcOffset = cjOffset;
    }
    // Height takes the low 11 bits, and bit 15 turns vertical interpolation on.
    ULONG ulInterp = (h & 0x7FF) | (bInterpolate ? 0x8000 : 0);
    ULONG ulStrideWord = cjStride;
    if (bSlot) ulStrideWord = static_cast<ULONG>(ppdev->lDelta) * 0x20000 | cjStride | (cBpp == 32 ? 0x80008000 : 0x80000000);

    ULONG ulKeyControl = 0, ulLow = 0, ulHigh = 0;
    if (bDestKey || bSrcKey) {
        // The keyed surface's pixel format decides how the key is converted, even when the key
        // itself comes from overlayFX.
        DD_SURFACE_LOCAL* pkeyed = bDestKey ? pd->lpDDDestSurface : psrc;
        // The tests run in order, so a key stored with the surface wins over an override when both
        // flags are set.
        DDCOLORKEY ck = (fl & DDOVER_KEYDEST)         ? pd->lpDDDestSurface->ddckCKDestOverlay
                        : (fl & DDOVER_KEYDESTOVERRIDE) ? pd->overlayFX.dckDestColorkey
                        : (fl & DDOVER_KEYSRC)          ? psrc->ddckCKSrcOverlay
                                                        : pd->overlayFX.dckSrcColorkey;
        // The forced key replaces a destination override alone; a key stored with the destination
        // surface stays as it is.
        if ((fl & DDOVER_KEYDESTOVERRIDE) && !(fl & DDOVER_KEYDEST) && ppdev->ulForcedKey)
            ck.dwColorSpaceLowValue = ck.dwColorSpaceHighValue = ppdev->ulForcedKey;
        ulLow = ck.dwColorSpaceLowValue, ulHigh = ck.dwColorSpaceHighValue;
        ulKeyControl = bDestKey ? kKeyDest : kKeySource;
        if (!pkeyed || !bConvertColorKey(ppdev, pkeyed->lpGbl, TRUE, &ulLow, &ulHigh)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
    }

    // The fetch count of a source line.
    ULONG ulFetch = ((w * cjPel + 7) >> 3) - 1;
    // The cast keeps bits 7-0 of the fetch count, and bits 10-8 go into CR92 below. YUY2 720 wide
    // has 1440 bytes a line, so the count is 180 - 1 = 179 and CR93 gets 0xB3.
    BYTE jCr93 = static_cast<BYTE>(ulFetch);
    if (ppdev->cxScreen == 1024 && ppdev->cBitsPerPel == 32 && ulPrescaleCode && w >= 640 && h >= 480) jCr93 = 96;
    // Comes before the semaphore, which vEnableStreams takes itself, and before the register
    // writes below, since it resets the overlay's registers while none is visible.
    if (!(ppdev->flStatus & STAT_STREAMS)) vEnableStreams(ppdev);
    EngAcquireSemaphore(ppdev->hsem);
    // Bit 0x40 belongs to another setting and is carried over from the register.
    vWriteCrtc(ppdev, 0x92, static_cast<BYTE>(((ulFetch >> 8) & 7) | 0x80 | (jReadCrtc(ppdev, 0x92) & 0x40)));
    vWriteCrtc(ppdev, 0x93, jCr93);
    // Strong prescaling gets its own thresholds. The flag tells the hide path to restore the saved
    // ones, so it must change together with the two registers.
    if (ulPrescaleCode >= 0x30000) {
        vWriteCrtc(ppdev, 0x71, 0x30), vWriteCrtc(ppdev, 0x73, 0x20);
        gbSpecialThresholds = TRUE;
    } else if (ppdev->ulFamilyId == FAMILY_7F03 && (ulConfig(ppdev, CFG_OUTPUTS) & DISPLAY_TV) && bInterpolate) {
        vWriteCrtc(ppdev, 0x71, 0x15), vWriteCrtc(ppdev, 0x73, 0x15);
        gbSpecialThresholds = TRUE;
    } else {
        vWriteCrtc(ppdev, 0x71, static_cast<BYTE>(ppdev->ulCr71)), vWriteCrtc(ppdev, 0x73, static_cast<BYTE>(ppdev->ulCr73));
        gbSpecialThresholds = FALSE;
    }
    EngReleaseSemaphore(ppdev->hsem);

    // SetColorKey compares this process with the caller's surface; without a destination surface
    // there is no owner.
    ov.hOwner = pd->lpDDDestSurface ? pd->lpDDDestSurface->lpGbl->hCreatorProcess : nullptr;
    ov.plclSrc = psrc, ov.plclDst = pd->lpDDDestSurface;
    ov.rclSrc = pd->rSrc, ov.rclDst = pd->rDest;
    ov.xScreen = x, ov.yScreen = y, ov.xRight = x + static_cast<LONG>(W), ov.yBottom = y + static_cast<LONG>(H);
    // The expanded size starts equal to the window size and is read back after vPanelMapWindow has
    // run.
    ov.cxSrc = w, ov.cySrc = h, ov.cxDst = ov.cxExpanded = W, ov.cyDst = ov.cyExpanded = H;
    ov.cxEffective = wEff;
    ov.cjPel = cjPel, ov.cjStride = cjStride;
    ov.ulStart = ulStart, ov.ulHScale = ulHScale, ov.ulVScale = ulVScale, ov.ulStrideWord = ulStrideWord;
    ov.ulControl = ulControl, ov.ulKeyLow = ulLow, ov.ulKeyHigh = ulHigh, ov.ulKeyControl = ulKeyControl;
    ov.ulLineBuffer = ulLine;
    ov.ulWindowStart = ulWindowStart(x, y);
    ov.ulWindowSize = ulWindowSize(W, H);
    ppdev->bUpdateFlag = 1;
    if (ulConfig(ppdev, CFG_OUTPUTS) & 0x2) {
        // Maps copies, so ov.xScreen and ov.yScreen keep the unmapped position.
        LONG px = x, py = y;
        vPanelMapWindow(ppdev, &px, &py);
        ov.ulWindowStart = ulWindowStart(px, py);
        ov.ulWindowSize = ulWindowSize(ov.cxExpanded, ov.cyExpanded);
    }
    if (ppdev->pan.bEnabled && ppdev->pan.bActive &&
        (ppdev->ulFamilyId == DEVICE_7F07 || ppdev->ulFamilyId == FAMILY_7F03)) {
        // Starts again from the unmapped position, so with panning active this window start
        // replaces the panel's. The source start is passed by address and may move as well.
        LONG px = x, py = y;
        vPanOverlayWindow(ppdev, &px, &py, &ov.ulStart);
        ov.ulWindowStart = ulWindowStart(px, py);
    }

    ULONG cLines = static_cast<ULONG>(ppdev->cyScreen);
    if ((ulConfig(ppdev, CFG_OUTPUTS) & (DISPLAY_PANELS | DISPLAY_TV)) && ppdev->usPanelHeight && ppdev->usPanelHeight < cLines)
        cLines = ppdev->usPanelHeight;
    // The writes below need at most 35 dwords: 1, then 13 registers, 2 key registers and 2 closing
    // ones at two dwords each. Raise the reservation before adding registers beyond 41.
    if (vFifoReserve(ppdev, 41)) {
        vFifoWriteDword(ppdev->pulFifo, 0, 0xC2000000 + (cLines - 1));
        // The second plane follows the first at stride * h, and the third a quarter of that
        // further on: stride 720 and 480 lines give 345600 and then 86400 more.
        ULONG ulPlanes = ov.ulStart + cjStride * h;
        for (auto [r, v] : std::initializer_list<std::pair<ULONG, ULONG>>{
                 {0xB4, ov.ulStart}, {0xB5, ov.ulStart}, {0xBE, ov.ulWindowStart}, {0xBF, ov.ulWindowSize},
                 {0xB6, ulStrideWord}, {0xA4, ov.ulControl}, {0xA6, ulHScale}, {0xB8, ulVScale}, {0xB9, 0},
                 {0xBA, ulInterp}, {0xC2, ulPlanes}, {0xC3, ulPlanes + (cjStride / 2) * (h / 2)},
                 {0xC6, bDecoded ? static_cast<ULONG>(pgs->lPitch) : cjStride / 2}})
            vWriteStreamRegister(ppdev, r, v);
        if (ulKeyControl) {
            vWriteStreamRegister(ppdev, 0xA1, ulLow);
            vWriteStreamRegister(ppdev, 0xA5, ulHigh);
        } else {
            ov.bNoKey = 1;
        }
        vWriteStreamRegister(ppdev, 0xA8, ulKeyControl);
        vWriteStreamRegister(ppdev, 0xBB, ulLine);
    }
    if (bDecoded) bMoCompTrackSurface(ppdev, psrc);
    ppdev->flStatus |= STAT_OVERLAY_VISIBLE;
    return DDHAL_DRIVER_HANDLED;
}

// Moves the window using what the last UpdateOverlay stored in ppdev->ov; size, scale and key stay
// as they are. With no overlay visible it returns DD_OK and does nothing.
DWORD APIENTRY SetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    OVERLAYSTATE& ov = ppdev->ov;
    pd->ddRVal = DD_OK;
    if (!(ppdev->flStatus & STAT_OVERLAY_VISIBLE)) return DDHAL_DRIVER_HANDLED;
    LONG x = pd->lXPos, y = pd->lYPos;
    // The recorded rectangle follows the surface on screen; the size comes from the stored cxDst
    // and cyDst.
    if (pd->lpDDSrcSurface && pd->lpDDSrcSurface->lpGbl->fpVidMem == ppdev->fpOverlayCurrent) {
        ov.xRight = x + static_cast<LONG>(ov.cxDst), ov.yBottom = y + static_cast<LONG>(ov.cyDst);
        ov.xScreen = x, ov.yScreen = y;
    }
    if (ppdev->pan.bEnabled && ppdev->pan.bActive) {
        // A local copy, so panning doesn't shift ov.ulStart a little further with each move.
        ULONG ulStart = ov.ulStart;
        vPanOverlayWindow(ppdev, &x, &y, &ulStart);
        vWriteOverlayWindowMmio(ppdev, x, y, ulStart);
        return DDHAL_DRIVER_HANDLED;
    }
    if (ulConfig(ppdev, CFG_OUTPUTS) & 0x2) vPanelMapWindow(ppdev, &x, &y);
    ov.ulWindowStart = ulWindowStart(x, y);
    if (vFifoReserve(ppdev, 2)) vWriteStreamRegister(ppdev, 0xBE, ov.ulWindowStart);
    return DDHAL_DRIVER_HANDLED;
}

// Serves two users of a key: a texture in video memory passes it on to its texture state, and a
// visible overlay gets its key registers rewritten. A source-blit key, or any key while no overlay
// is visible, ends after the texture step with DD_OK.
DWORD APIENTRY SetColorKey(PDD_SETCOLORKEYDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* plcl = pd->lpDDSurface;
    pd->ddRVal = DD_OK;
    const DWORD kTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
    if ((plcl->ddsCaps.dwCaps & kTexture) == kTexture) vSetTextureColorKey(plcl, pd->ckNew);
    if ((pd->dwFlags & DDCKEY_SRCBLT) || !(ppdev->flStatus & STAT_OVERLAY_VISIBLE)) return DDHAL_DRIVER_HANDLED;
    ULONG ulControl;
    if (pd->dwFlags & DDCKEY_DESTOVERLAY) {
        // The destination key can be changed only through a surface of the process that owned the
        // destination at the last UpdateOverlay.
        if (plcl->lpGbl->hCreatorProcess != ppdev->ov.hOwner) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        ulControl = kKeyDest;
    } else if (pd->dwFlags & DDCKEY_SRCOVERLAY) {
        ulControl = kKeySource;
    } else {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG lo = pd->ckNew.dwColorSpaceLowValue, hi = pd->ckNew.dwColorSpaceHighValue;
    if (ppdev->ulForcedKey) lo = hi = ppdev->ulForcedKey;
    // With FALSE, YUY2 is the one FourCC format accepted, and not when it is a decoder target.
    if (!bConvertColorKey(ppdev, plcl->lpGbl, FALSE, &lo, &hi)) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    // The mode and both key values change during the retrace, so a frame isn't drawn with a
    // mixture of old and new.
    vWaitInBlank(ppdev);
    if (vFifoReserve(ppdev, 6)) {
        vWriteStreamRegister(ppdev, 0xA8, ulControl);
        vWriteStreamRegister(ppdev, 0xA1, lo);
        vWriteStreamRegister(ppdev, 0xA5, hi);
    }
    ppdev->ov.ulKeyControl = ulControl, ppdev->ov.ulKeyLow = lo, ppdev->ov.ulKeyHigh = hi;
    return DDHAL_DRIVER_HANDLED;
}
