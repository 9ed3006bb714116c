// DirectDraw's overlay callbacks: binding a surface to one of the two overlays, computing the whole
// programming into the shadow, committing it, and choosing the display path that shows it.
#include "lomvex/ddraw/dd.h"
#include "lomvex/video/mocomp.h"

namespace {
// Turns DirectDraw's update and position calls into register programming. DdUpdateOverlay screens
// the format and the source rectangle, then hrUpdatePass claims an overlay, records its geometry
// in aOverlay, stages the values and commits them before enabling. A clone runs that pass again
// for overlay 2. A surface's dwReserved1 holds 1 or 2 once it has an overlay, flOverlayInUse has
// the matching bit, and fpShown keeps the address on show. DdSetOverlayPosition relies on the
// sizes an update left in the record.
constexpr ULONG kNoFormat = ~0u;

// The result indexes kValue in ulSetOverlayFormat, and 8 selects the planar path. A FourCC surface
// never reaches the mask tests; an RGB one is told by its red mask alone.
ULONG ulFormatCode(const DDPIXELFORMAT& pf) {
    if (pf.dwFlags & DDPF_FOURCC) {
        switch (pf.dwFourCC) {
        case FOURCC_Y411: case FOURCC_UYVY: return 0;
        case FOURCC_YUY2: return 2;
        case FOURCC_YVYU: return 3;
        case FOURCC_YV12: return 8;
        default: return kNoFormat;
        }
    }
    if (pf.dwRBitMask == 0x7C00) return 4;
    if (pf.dwRBitMask == 0xF800) return 5;
    return kNoFormat;
}

// A 16-bit RGB key widened to the 24-bit form the key registers compare.
ULONG ulWidenKey(ULONG k, ULONG code) {
    if (code == 4) {
        ULONG r = k & 0x7C00, g = k & 0x3E0, b = k & 0x1F;
        ULONG w = ((((((r << 3) | g) << 2) | r) << 1) | b) << 3;
        return w | ((k >> 2) & 7) | g;
    }
    if (code == 5) {
        ULONG r = k & 0xF800, g = k & 0x7E0;
        ULONG w = ((((r << 3) | g) << 2) | (k & 0xF81F)) << 3;
        return w | ((((k >> 1) & 0xE) | g) >> 1);
    }
    return k;
}

// Sequencer registers 0x06 and 0x32 get the same bits. In dual view each overlay owns one bit,
// 0x80 for overlay 2 and 0x40 for overlay 1, so the other's route is left alone. The clone and
// single-view branches ignore n and bShow.
VOID vPathBits(PDEV* ppdev, ULONG n, BOOL bShow) {
    if (bClone(ppdev)) {
        jModifySeqReg(ppdev, 0x06, 0x80, 0x80);
        jModifySeqReg(ppdev, 0x32, 0x80, 0x80);
    } else if (ppdev->flPaths & PATH_DUALVIEW) {
        UCHAR bit = n == 2 ? 0x80 : 0x40;
        UCHAR v = bShow && !(ppdev->flPaths & PATH_CRT1) ? bit : 0;
        jModifySeqReg(ppdev, 0x06, v, bit);
        jModifySeqReg(ppdev, 0x32, v, bit);
    } else {
        UCHAR v = (ppdev->flPaths & PATH_CRT1) ? 0x00 : 0x40;
        jModifySeqReg(ppdev, 0x06, v, 0xC0);
        jModifySeqReg(ppdev, 0x32, v, 0xC0);
    }
}

}  // namespace

// Register 0 reads 0xA1 once bInitOverlayRegs has unlocked the overlay registers, so another value
// means the set-up must be repeated. That set-up switches both overlays off and moves the bank, so
// this has to run before a pass programs anything.
VOID vRestoreIfLost(PDEV* ppdev) {
    if (jVideoRead(ppdev, 0x00) != 0xA1) {
        bInitOverlayRegs(ppdev);
        vGetVideoColorSettings(ppdev);
    }
    if (ppdev->pGlobal->ulPowerChanged & 1) {
        bInitOverlayRegs(ppdev);
        ppdev->pGlobal->ulPowerChanged &= ~1u;
    }
}

namespace {
// One pass of the update for overlay n; bSecond: a clone's pass for overlay 2.
HRESULT hrUpdatePass(PDEV* ppdev, PDD_UPDATEOVERLAYDATA u, BOOL bSecond, BOOL* pbKeyed) {
    PDD_SURFACE_LOCAL sl = u->lpDDSrcSurface;
    DD_SURFACE_GLOBAL* sg = sl->lpGbl;
    DWORD fl = u->dwFlags;
    vRestoreIfLost(ppdev);
    ULONG n = static_cast<ULONG>(sg->dwReserved1);
    if (fl & DDOVER_HIDE) {
        // Hiding a surface that is not on show succeeds without touching a register. Its
        // dwReserved1 and in-use bit stay, so the next show finds the same overlay.
        if ((n == 1 || n == 2) && ppdev->aOverlay[n - 1].fpShown == sg->fpVidMem) {
            vSelectOverlayBank(ppdev, n == 2);
            // The poll count bounds the wait should the blank status never change.
            for (ULONG i = 0; ppdev->pfnInVBlank(ppdev) && i < 0x100000; ++i) {
            }
            vSetOverlayEnable(ppdev, 0);
            vSetFullWidth(ppdev, 0);
            vSetFullHeight(ppdev, 0);
            ppdev->aOverlay[n - 1].fpShown = 0;
            vPathBits(ppdev, n, FALSE);
        }
        return DD_OK;
    }
    ULONG m = ppdev->pGlobal->flOverlayInUse & 3;
    if (n != 1 && n != 2) {
        // A second overlay is also refused when overlay 1 is taken and the second path has devices
        // in a single or dual set-up.
        if (m == 3 || (m == 1 && bSingleOrDual(ppdev) && bSecondPathDevices(ppdev))) return DDERR_NOOVERLAYHW;
        n = m == 1 ? 2 : 1;
    }
    OVERLAYREC& o = ppdev->aOverlay[n - 1];
    if (o.fpShown != sg->fpVidMem) {
        if (!(fl & DDOVER_SHOW)) return DD_OK;
        // This must come before flOverlayInUse gains n: vSetLineBufferMode reads the old bits to
        // learn whether another overlay is already up.
        vSetLineBufferMode(ppdev, sg->lPitch > 384);
        if (o.fpShown) return DDERR_NOOVERLAYHW;
        sg->dwReserved1 = n;
        ppdev->pGlobal->flOverlayInUse |= n;
        o.fpShown = sg->fpVidMem;
        vDebugPrint(0, "Overlay initial %lx \n", static_cast<ULONG>(sg->fpVidMem));
    }
    RECTL d = u->rDest;
    if (d.top == 1) d.top = 0;
    ULONG interlaced = bSecond ? 0 : ppdev->bInterlaced;
    o.bInterleaved = (fl & DDOVER_INTERLEAVED) != 0;
    o.bBob = (fl & DDOVER_BOB) != 0;
    ULONG sh = static_cast<ULONG>(u->rSrc.bottom - u->rSrc.top);
    // Bob of an interleaved surface shows one field at a time, so 480 source lines count as 240
    // and the mode gains bit 0x08, which ulScale takes to mean an already doubled pitch.
    ULONG mode = 2;
    if (fl & DDOVER_BOB) {
        if (o.bInterleaved) sh /= 2, mode = 0x1A;
        else mode = 0x12;
    }
    vSelectOverlayBank(ppdev, n == 2);
    o.ulSrcTop = static_cast<ULONG>(u->rSrc.top);
    o.ulSrcLeft = static_cast<ULONG>(u->rSrc.left);
    o.ulSrcPitch = static_cast<ULONG>(sg->lPitch);
    o.ulSrcWidth = static_cast<ULONG>(u->rSrc.right - u->rSrc.left);
    o.ulSrcHeight = sh;
    o.ulDstWidth = static_cast<ULONG>(d.right - d.left);
    o.ulDstHeight = static_cast<ULONG>(d.bottom - d.top);
    o.rcDst = d;
    ULONG code = ulFormatCode(sg->ddpfSurface);
    if (code == kNoFormat) {
        if (sg->ddpfSurface.dwFlags & DDPF_FOURCC) vDebugPrint(0, "Unexpected FourCC \n");
        ppdev->pGlobal->flOverlayInUse &= ~n;
        o.fpShown = 0;
        return E_FAIL;
    }
    o.usFormat = static_cast<USHORT>(code);
    if (code == 8) {
        // For 640x480, t is 460800, so V starts at 307200, right after Y, and U at 384000. With
        // top 16, left 32 and pitch 640, chroma adds 4 * 640 + 16 = 2576: half the lines at half
        // the pitch, plus half the columns.
        ULONG t = ((sg->wWidth * 12) / 8) * sg->wHeight;
        ULONG chroma = (o.ulSrcTop / 4) * o.ulSrcPitch + (o.ulSrcLeft & ~15u) / 2;
        o.ulOffsetY = o.ulSrcTop * o.ulSrcPitch + (o.ulSrcLeft & ~15u);
        o.ulOffsetV = t * 4 / 6 + chroma;
        o.ulOffsetU = t * 5 / 6 + chroma;
    } else {
        ULONG bytes = sg->ddpfSurface.dwRGBBitCount / 8;
        if (sg->ddpfSurface.dwFlags & DDPF_FOURCC) bytes = 2;
        // The start is rounded down to 16 bytes: 2 bytes a pixel, left 10, top 2 and pitch 1280
        // give 2580, which becomes 2576.
        o.ulOffsetY = (bytes * o.ulSrcLeft + o.ulSrcTop * o.ulSrcPitch) & ~15u;
        o.ulOffsetV = o.ulOffsetU = 0;
    }
    if (fl & DDOVER_AUTOFLIP) {
        vDebugPrint(0, "Hardware autoflipping...");
        if (fl & DDOVER_BOB) {
            vDebugPrint(0, "Can't autoflip bob in hardware");
            return DDERR_NOOVERLAYHW;
        }
    }
    // The keys: a surface's own overlay key or the call's override, whichever the flags name.
    BOOL bDst = (fl & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) != 0;
    BOOL bSrc = (fl & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE)) != 0;
    DDCOLORKEY dk{}, sk{};
    if (fl & DDOVER_KEYDESTOVERRIDE) dk = u->overlayFX.dckDestColorkey;
    else if (bDst && u->lpDDDestSurface) dk = u->lpDDDestSurface->ddckCKDestOverlay;
    if (fl & DDOVER_KEYSRCOVERRIDE) sk = u->overlayFX.dckSrcColorkey;
    else if (bSrc) sk = sl->ddckCKSrcOverlay;
    if (bSrc && (sg->ddpfSurface.dwFlags & DDPF_FOURCC)) return E_NOTIMPL;
    if (!bSecond) {
        vSetFullWidth(ppdev, 0);
        vSetFullHeight(ppdev, 0);
    } else if (!*pbKeyed) {
        // Only an unkeyed clone gets here. Six pixels of slack count as full width: on a 1024-wide
        // screen, 4 to 1020 qualifies.
        BOOL bWide = d.left <= 6 && d.right >= static_cast<LONG>(ppdev->cxScreen) - 6;
        vSetFullWidth(ppdev, bWide);
        if (!bWide) vSetFullHeight(ppdev, 0);
    }
    // Mode 15 is used without a key, 3 for a destination key, 10 for a source key and 2 for both.
    // A source key also clears bFilter, which makes ulScale drop its filter bits.
    ULONG keymode = 15, bFilter = 1;
    if (bDst) {
        vSetKeyRegs(ppdev, 0x20, dk.dwColorSpaceLowValue);
        vSetKeyRegs(ppdev, 0x23, dk.dwColorSpaceHighValue);
        keymode = 3;
    }
    if (bSrc) {
        vSetKeyRegs(ppdev, 0x26, ulWidenKey(sk.dwColorSpaceLowValue & 0xFFFF, code));
        vSetKeyRegs(ppdev, 0x29, ulWidenKey(sk.dwColorSpaceHighValue & 0xFFFF, code));
        keymode = bDst ? 2 : 10;
        bFilter = 0;
    }
    vSetKeyMode(ppdev, keymode);
    if (!bSecond) *pbKeyed = bDst || bSrc;
    // Scaling, window and address staging all look up the current overlay, and ulScale tests the
    // staged address mode, so both are set first.
    vSetCurOverlay(n - 1);
    vSetAddressMode(mode);
    // An interlaced screen draws every other line per field, so the pitch doubles while both
    // heights halve.
    ULONG pitch = static_cast<ULONG>(sg->lPitch) * (interlaced ? 2 : 1);
    // This precedes the scaling because ulScale stages a larger pitch of its own when it skips
    // whole lines.
    ulSetOverlayPitch(ppdev, pitch);
    ULONG dh = o.ulDstHeight, shs = sh;
    if (interlaced) dh /= 2, shs /= 2;
    bSetOverlayScaling(ppdev, o.ulDstWidth, dh, o.ulSrcWidth, shs, pitch, bFilter);
    LONG top = d.top;
    // Top 0 becomes 5 here, and bSetOverlayWindow then halves it to 2.
    if (top <= 5 && interlaced) top += 5;
    bSetOverlayWindow(ppdev, d.left, top, d.right, d.bottom, interlaced, 0);
    ulSetOverlayAddress(ppdev, sg->fpVidMem, 0, mode);
    // An empty destination has no window to fill: it is shown as nothing.
    if (!vSetOverlayFifo(ppdev, o.ulDstHeight * o.ulDstWidth)) {
        vSetOverlayEnable(ppdev, 0);
        return DD_OK;
    }
    // The commit looks at the staged format to decide whether to write the chroma planes, so the
    // format goes in first.
    ulSetOverlayFormat(ppdev, code);
    vCommitOverlay(ppdev);
    vSetLineBufferLength(ppdev, code, o.ulSrcWidth);
    vSetOverlayEnable(ppdev, 1);
    if (!bClone(ppdev)) vPathBits(ppdev, n, TRUE);
    return DD_OK;
}
}  // namespace

DWORD APIENTRY DdUpdateOverlay(PDD_UPDATEOVERLAYDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    vSelectVBlankReaders(ppdev);
    DD_SURFACE_GLOBAL* sg = lpData->lpDDSrcSurface->lpGbl;
    const DDPIXELFORMAT& pf = sg->ddpfSurface;
    DWORD f = (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
    if (f == FOURCC_AGPM || f == FOURCC_SUBF) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // The source rectangle is the application's: it must lie inside the surface.
    const RECTL& s = lpData->rSrc;
    // Hiding uses no rectangle. The sign and order tests come first, so right and bottom are known
    // to be positive when they are cast to unsigned.
    if (!(lpData->dwFlags & DDOVER_HIDE) &&
        (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom || static_cast<DWORD>(s.right) > sg->wWidth ||
         static_cast<DWORD>(s.bottom) > sg->wHeight)) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    if (f == FOURCC_MPEG) {
        lpData->ddRVal = hrUpdateDecodedOverlay(ppdev, lpData);
        return DDHAL_DRIVER_HANDLED;
    }
    if (bSingleOrDual(ppdev) && ((ppdev->flPaths & PATH_DUALVIEW) || bSecondPathDevices(ppdev)))
        jModifySeqReg(ppdev, 0x32, 0x40, 0xC0);
    BOOL bKeyed = FALSE;
    HRESULT hr = hrUpdatePass(ppdev, lpData, FALSE, &bKeyed);
    if (hr == DD_OK && bClone(ppdev) && !(lpData->dwFlags & DDOVER_HIDE)) {
        vPathBits(ppdev, 1, TRUE);
        // The pass picks its overlay from dwReserved1, so it is lent the value 2 and set back to 1
        // whatever the result.
        sg->dwReserved1 = 2;
        ULONG saved = ppdev->bInterlaced;
        hr = hrUpdatePass(ppdev, lpData, TRUE, &bKeyed);
        ppdev->bInterlaced = saved;
        sg->dwReserved1 = 1;
    }
    // A DirectX VA decoder's picture is a decoded one too: the sub-picture's scaler takes its sizes.
    if (hr == DD_OK && f == FOURCC_YV12 && gMoComp.bDxvaActive && !(lpData->dwFlags & DDOVER_HIDE)) {
        gMoComp.grcDecodedSrc = lpData->rSrc;
        gMoComp.grcDecodedDst = lpData->rDest;
    }
    lpData->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdSetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    DD_SURFACE_GLOBAL* sg = lpData->lpDDSrcSurface->lpGbl;
    ULONG n = static_cast<ULONG>(sg->dwReserved1);
    LONG x = lpData->lXPos, y = lpData->lYPos == 1 ? 0 : lpData->lYPos;
    lpData->ddRVal = DD_OK;
    // A surface that holds no overlay has nothing to move, and the call still reports DD_OK.
    if (n != 1 && n != 2) return DDHAL_DRIVER_HANDLED;
    for (ULONG pass = 0; pass < (bClone(ppdev) ? 2u : 1u); ++pass) {
        ULONG k = pass ? 2 : n;
        OVERLAYREC& o = ppdev->aOverlay[k - 1];
        // The staging index and the hardware bank are separate states; both must name the overlay
        // being moved.
        vSetCurOverlay(k - 1);
        vSelectOverlayBank(ppdev, k == 2);
        LONG w = static_cast<LONG>(o.ulDstWidth), h = static_cast<LONG>(o.ulDstHeight);
        o.rcDst = {x, y, x + w, y + h};
        bSetOverlayWindow(ppdev, x, y, x + w, y + h, pass ? 0 : ppdev->bInterlaced, 2);
        vPathBits(ppdev, k, TRUE);
    }
    return DDHAL_DRIVER_HANDLED;
}
