// The hardware sub-picture layer (the DVD subtitle and menu overlay): its 16-colour palette, its two
// buffers, its scaler, and the source offsets that keep it and the decoder's window in step with the
// part of the picture the overlay shows.
#include <algorithm>
#include <cstring>

#include "lomvex/video/mocomp.h"

namespace {
constexpr ULONG kSubPictureWidth = 720;

// Clamping matters because the conversion below overshoots both ends of the range. In between the
// result truncates: 128 gives 128 * 31 / 255 = 15.
UCHAR jColor5(LONG c) {
    if (c > 255) return 31;
    if (c < 0) return 0;
    return static_cast<UCHAR>(c * 31 / 255);
}

// The low byte goes to the register after `high`, and bits of `f` above 15 are dropped.
VOID vWriteFraction(PDEV* ppdev, UCHAR high, ULONG f) {
    vVideoWrite(ppdev, high + 1, static_cast<UCHAR>(f));
    vVideoWrite(ppdev, high, static_cast<UCHAR>(f >> 8));
}
}  // namespace

// Fixed-point conversion with 16 fraction bits; adding 32768 rounds positive sums. Y 235 with Cb
// and Cr 128 gives 255 in each channel, so 0x7FFF. Red ends in the low five bits, blue in the top
// five.
USHORT usSubPictureColor(UCHAR Y, UCHAR Cb, UCHAR Cr) {
    const LONG y = LONG(Y) - 16, u = LONG(Cb) - 128, v = LONG(Cr) - 128;
    const LONG r = (76284 * y + 104595 * v + 32768) / 65536;
    const LONG g = (76284 * y - 53281 * v - 25690 * u + 32768) / 65536;
    const LONG b = (76284 * y + 132186 * u + 32768) / 65536;
    return static_cast<USHORT>(jColor5(b) << 10 | jColor5(g) << 5 | jColor5(r));
}

// Reads 64 bytes unchecked, so the caller must have tested the length. Byte 0 of each entry is
// ignored.
VOID vLoadSubPicturePalette(PDEV* ppdev, const BYTE* pj) {
    for (UCHAR i = 0; i < 16; ++i, pj += 4) {
        const USHORT w = usSubPictureColor(pj[1], pj[2], pj[3]);
        vVideoWrite(ppdev, static_cast<UCHAR>(0x40 + 2 * i), static_cast<UCHAR>(w));
        vVideoWrite(ppdev, static_cast<UCHAR>(0x41 + 2 * i), static_cast<UCHAR>(w >> 8));
    }
}

// The address is loaded in units of 16 bytes, so its low four bits are lost. The top two bits of
// 0x35 are kept because bit 6 carries the source offset's highest bit.
VOID vLoadSubPictureAddress(PDEV* ppdev, ULONG i) {
    const ULONG a = gMoComp.afpSubPicture[i & 1];
    vVideoWrite(ppdev, 0x33, static_cast<UCHAR>(a >> 4));
    vVideoWrite(ppdev, 0x34, static_cast<UCHAR>(a >> 12));
    vVideoWrite(ppdev, 0x35, static_cast<UCHAR>((jVideoRead(ppdev, 0x35) & 0xC0) | ((a >> 20) & 0x3F)));
}

VOID vShowSubPicture(PDEV* ppdev, BOOL bShow) {
    MOCOMPSTATE& m = gMoComp;
    m.bSubPictureShown = bShow && m.bSubPictureReady;
    vModifyVideoReg(ppdev, 0x3D, m.bSubPictureShown ? 0x40 : 0x00, 0x40);
}

BOOL bScaleSubPicture(PDEV* ppdev, ULONG ow, ULONG oh, ULONG pw, ULONG ph, ULONG stride) {
    MOCOMPSTATE& m = gMoComp;
    if (ow < 1 || pw < 1) return FALSE;
    // Register 0x3D is rewritten whole below, so the show bit must be carried over or rescaling
    // would hide the layer.
    UCHAR control = m.bSubPictureShown ? 0x40 : 0x00;
    if (ppdev->bInterlaced) oh /= 2;
    ULONG hf = 0;
    UCHAR fifo = m.jFifoThreshold;
    if (pw == ow) {
        control |= 0x01;
    } else if (pw < ow) {
        // The +2 keeps the step just under the true ratio: 720 onto 1440 gives 32722, not 32768.
        hf = (pw << 16) / (ow + 2);
        control |= 0x20;
    } else if (pw > ow) {
        // Whole source steps go in the low four bits of control, the rest in the fraction: 720
        // onto 320 gives k = 2 and hf = 0x4000.
        const ULONG k = std::min<ULONG>(pw / ow, 15);
        hf = ((pw - k * ow) << 16) / ow;
        control |= static_cast<UCHAR>(0x20 | k);
        fifo = static_cast<UCHAR>(0xF0 | std::min<ULONG>((2 * k + 15) & m.jFifoThreshold, 15));
    }
    ULONG vf = 0, s = stride;
    // A zero overlay height has no lines to scale to: the sub-picture keeps one line per line.
    if (oh && ph < oh) {
        vf = (ph << 16) / (oh + 2);
    } else {
        control |= 0x10;
        if (oh && ph > oh) {
            // Reduction skips lines by enlarging the stride. With 576 lines onto 240 and stride
            // 720, n = 2, s = 1440 and vf = 13107. Register 0x38 holds s / 16 in one byte, hence
            // the 0xFF0 limit.
            ULONG n = ph / oh;
            s = n * stride;
            if (s > 0xFF0) {
                n = stride ? 0xFF0 / stride : 0;
                s = n * stride;
            }
            vf = (n && ph % oh) ? ((ph - n * oh) << 16) / (n * oh) : 0;
        }
    }
    vVideoWrite(ppdev, 0x3E, fifo);
    vVideoWrite(ppdev, 0x38, static_cast<UCHAR>(s / 16));
    vWriteFraction(ppdev, 0x39, hf);
    vWriteFraction(ppdev, 0x3B, vf);
    vVideoWrite(ppdev, 0x3D, control);
    vVideoWrite(ppdev, 0x3F, static_cast<UCHAR>(((pw * 8 + 0x78) >> 7) + 1));
    return TRUE;
}

// Clears the offsets vSetSourceOffset loads; the decoder window's are touched only while
// bDecoderDisplay is set.
VOID vResetSubPicture(PDEV* ppdev) {
    MOCOMPSTATE& m = gMoComp;
    if (m.bDecoderDisplay) {
        for (UCHAR r = 0x13; r <= 0x17; ++r) vVideoWrite(ppdev, r, 0);
        if (m.ulDecoderKind != DECODER_K31)
            for (UCHAR r = 0x66; r <= 0x6A; ++r) vVideoWrite(ppdev, r, 0);
    }
    vVideoWrite(ppdev, 0x36, 0);
    vVideoWrite(ppdev, 0x37, 0);
    vModifyVideoReg(ppdev, 0x35, 0x00, 0x40);
    m.bSourceOffset = 0;
    vVideoWrite(ppdev, 0x3F, m.jSubPictureFifo);
}

VOID vSetSourceOffset(PDEV* ppdev, ULONG x, ULONG y) {
    MOCOMPSTATE& m = gMoComp;
    m.bSourceOffset = 1;
    const ULONG p = ppdev->aOverlay[m.bRestoreWindow ? 1 : 0].ulSrcPitch;
    if (m.bDecoderDisplay) {
        // L is a quarter of pitch * y + x, with x cut to a multiple of 8; C is the same for planes
        // of half width and height. Pitch 720 at (16, 16) gives L = 2884 and C = 722.
        const ULONG L = ((x >> 2) & ~1u) + ((p * y) >> 2), C = ((p * y) >> 4) + (x >> 3);
        auto load = [&](UCHAR low, UCHAR nibbles) {
            vVideoWrite(ppdev, low, static_cast<UCHAR>(L));
            vVideoWrite(ppdev, low + 1, static_cast<UCHAR>(L >> 8));
            vVideoWrite(ppdev, low + 2, static_cast<UCHAR>(C));
            vVideoWrite(ppdev, low + 3, static_cast<UCHAR>(C >> 8));
            vModifyVideoReg(ppdev, nibbles, static_cast<UCHAR>((L >> 16) & 0x0F), 0x0F);
            vModifyVideoReg(ppdev, nibbles, static_cast<UCHAR>(((C >> 16) & 0x0F) << 4), 0xF0);
        };
        load(0x13, 0x17);
        if (ppdev->ulChipCode == 14 || ppdev->ulChipCode == 15) load(0x66, 0x6A);
    }
    // Before a decoder has started there is no picture width to map onto the sub-picture's 720
    // columns: it is then not moved sideways.
    const ULONG sx = m.cxDecode ? x * kSubPictureWidth / m.cxDecode : 0;
    // An even y preserves line parity. The result counts 16-byte units, 45 a line: y = 10 and sx =
    // 32 give 452.
    const ULONG S = ((((y & ~1u) * kSubPictureWidth) >> 2) + ((sx >> 2) & ~3u)) >> 2;
    vVideoWrite(ppdev, 0x36, static_cast<UCHAR>(S));
    vVideoWrite(ppdev, 0x37, static_cast<UCHAR>(S >> 8));
    vModifyVideoReg(ppdev, 0x35, static_cast<UCHAR>((S >> 16 & 1) << 6), 0x40);
    // The formula of bScaleSubPicture for 720 columns less those skipped: 46 at sx = 0, 35 at sx =
    // 180.
    vVideoWrite(ppdev, 0x3F, static_cast<UCHAR>(((5880 - 8 * static_cast<LONG>(sx)) >> 7) + 1));
    const ULONG t = jVideoRead(ppdev, 0x3E) + 2u;
    vVideoWrite(ppdev, 0x3E, static_cast<UCHAR>(t >= 240 ? t : 0xFF));
}

HRESULT hrSetupSubPicture(PDEV* ppdev, const DD_RENDERMOCOMPDATA* lpData) {
    MOCOMPSTATE& m = gMoComp;
    // The buffers are set up only until a palette has been accepted; later calls just reload the
    // palette and hide the layer.
    if (!m.bSubPictureReady) {
        const PDD_SURFACE_LOCAL sub = lpData->dwNumBuffers && lpData->lpBufferInfo ? lpData->lpBufferInfo[0].lpCompSurface : nullptr;
        if (!sub || !sub->lpGbl) return E_INVALIDARG;
        const ULONG a = static_cast<ULONG>(sub->lpGbl->fpVidMem);
        m.afpSubPicture[0] = a;
        m.afpSubPicture[1] = a + m.cbSubPlane;
        // Plane A's words, kept inside video memory.
        const ULONG cj = a < ppdev->cjVideoMemory ? std::min(2 * m.cbSubPlane, ppdev->cjVideoMemory - a) : 0;
        // The length spans both buffers, cut at the end of video memory, and is zero when the
        // surface starts beyond it.
        if (cj) std::memset(ppdev->pjVideoRam + a, 0, cj);
        vLoadSubPictureAddress(ppdev, 0);
        // Must be set before vResetSubPicture, which writes it to 0x3F.
        m.jSubPictureFifo = 45;
        vResetSubPicture(ppdev);
        // vShowOrHide displays this buffer on the next flip, then toggles the index and hands the
        // other one to the application.
        m.iSubPicture = 0;
        vVideoWrite(ppdev, 0x38, kSubPictureWidth / 16);
        vVideoWrite(ppdev, 0x3E, 0xF4);
        sub->lpGbl->dwReserved1 = 5;
    }
    if (!lpData->lpInputData || lpData->dwInputDataSize < 16 * 4) return E_INVALIDARG;
    vLoadSubPicturePalette(ppdev, static_cast<const BYTE*>(lpData->lpInputData));
    m.bSubPictureReady = 1;
    // hrRenderPrivate handles the show bit after setup, so one call can load a palette and still
    // end with the layer visible.
    vShowSubPicture(ppdev, FALSE);
    return DD_OK;
}
