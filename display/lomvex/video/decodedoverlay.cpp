// Decoded pictures on a video overlay: the planar 4:2:0 picture with the decoder's pitch, shown whole
// or by field; the sub-picture and the source offsets kept with the overlay's rectangles; the
// interlock that keeps the engine off the buffer being shown; and the exchange that moves a decoded
// picture bound to overlay 2 back onto overlay 1.
#include <utility>

#include "lomvex/video/mocomp.h"

namespace {
constexpr ULONG kPlanar420 = 8;
// jFlipAddrMode holds the frame or a field mode between calls; vFlipPass compares it with the mode
// wanted to decide whether the scaling must be set again.
constexpr ULONG kFrameMode = 2, kEvenMode = 10, kOddMode = 0x1A;
constexpr LONGLONG kWaitMs = 100;
constexpr ULONG kMaxPolls = 0x100000;
// The last register vSwapOverlayBanks moves. Register 0x32, right behind it, holds the bank select
// bit and must stay out of the copied range.
constexpr ULONG kBankRegisters = 0x31;

// Two fields of the same name: the global surface's dwReserved1 is the overlay number (1 or 2, 0
// for none), the local surface's is the decoder's index of the buffer.
ULONG ulNumber(const DD_SURFACE_LOCAL* l) { return static_cast<ULONG>(l->lpGbl->dwReserved1); }
ULONG ulIndex(const DD_SURFACE_LOCAL* l) { return static_cast<ULONG>(l->dwReserved1); }
SURFACESTATE* pState(ULONG i) { return i < MOCOMP_MAX_SURFACES ? &gMoComp.aSurfaceState[i] : nullptr; }
VOID vSetShown(ULONG i, ULONG bShown) {
    if (SURFACESTATE* s = pState(i)) s->bShown = bShown;
}

// The engine and the display move on by themselves; a wait for them must still end, also where
// the clock does not move while it polls.
template <typename F> VOID vWaitFor(F bDone) {
    // A tenth of a second in clock ticks. The condition is tested before the limits, so one that
    // already holds costs a single call; on a timeout the caller simply goes on.
    const LONGLONG llEnd = llNow() + llFrequency() * kWaitMs / 1000;
    for (ULONG i = 0; !bDone() && llNow() < llEnd && i < kMaxPolls; ++i) {
    }
}

FLATPTR fpShownAddress(const DD_SURFACE_GLOBAL* g) {
    const MOCOMPSTATE& m = gMoComp;
    // With the front-end blend the picture to show lies in the buffer the last submitted header
    // named, not in the surface being flipped to.
    return m.bFrontEndBlend && m.iDisplaySurface < MOCOMP_MAX_SURFACES ? m.aulLuma[m.iDisplaySurface] : g->fpVidMem;
}

VOID vPathBits(PDEV* ppdev) {
    if (ppdev->flPaths & PATH_DUALVIEW) return;
    if (bClone(ppdev)) {
        jModifySeqReg(ppdev, 0x06, 0x80, 0x80);
        jModifySeqReg(ppdev, 0x32, 0x80, 0x80);
    } else if (ppdev->flPaths & PATH_CRT1) {
        jModifySeqReg(ppdev, 0x06, 0x00, 0xC0);
        jModifySeqReg(ppdev, 0x32, 0x00, 0xC0);
    } else {
        jModifySeqReg(ppdev, 0x06, 0x40, 0x40);
        jModifySeqReg(ppdev, 0x32, 0x40, 0x40);
    }
}

VOID vHide(PDEV* ppdev, ULONG n, const DD_SURFACE_GLOBAL* g) {
    if (n != 1 && n != 2) return;
    vSelectOverlayBank(ppdev, n == 2);
    OVERLAYREC& o = ppdev->aOverlay[n - 1];
    // A surface this overlay no longer shows must not switch off the one that replaced it.
    if (o.fpShown != g->fpVidMem) return;
    gMoComp.bShowingPictures = 0;
    vWaitDecoderIdle(ppdev);
    vWaitFor([ppdev] { return !ppdev->pfnInVBlank(ppdev); });
    vSetOverlayEnable(ppdev, 0);
    vSetFullWidth(ppdev, 0);
    vSetFullHeight(ppdev, 0);
    // Lets another surface claim the overlay in hrShowPass. The in-use mask and the surface's
    // number are left as they are.
    o.fpShown = 0;
}

// One pass for the overlay the surface's number names (or one chosen now); bSecond: a clone's pass
// for overlay 2.
HRESULT hrShowPass(PDEV* ppdev, PDD_UPDATEOVERLAYDATA u, BOOL bSecond, BOOL* pbKeyed) {
    MOCOMPSTATE& m = gMoComp;
    PDD_SURFACE_LOCAL sl = u->lpDDSrcSurface;
    DD_SURFACE_GLOBAL* sg = sl->lpGbl;
    const DWORD fl = u->dwFlags;
    ULONG n = ulNumber(sl);
    // A surface without a number gets a free overlay: mask 0 or 2 gives overlay 1, mask 1 gives
    // overlay 2 unless the single path already serves second-path devices, and mask 3 is refused.
    if (n != 1 && n != 2) {
        const ULONG mask = ppdev->pGlobal->flOverlayInUse & 3;
        if (mask == 3 || (mask == 1 && (ppdev->flPaths & PATH_SINGLE) && bSecondPathDevices(ppdev))) return DDERR_NOOVERLAYHW;
        n = mask == 1 ? 2 : 1;
    }
    OVERLAYREC& o = ppdev->aOverlay[n - 1];
    // First showing of this surface on the overlay. Without DDOVER_SHOW there is nothing to do and
    // that is no error; an overlay showing another surface is refused. Only then is the overlay
    // claimed, so a refusal leaves its record unchanged.
    if (o.fpShown != sg->fpVidMem) {
        if (!(fl & DDOVER_SHOW)) return DD_OK;
        if (o.fpShown) return DDERR_NOOVERLAYHW;
        vSetLineBufferMode(ppdev, sg->lPitch > 384);
        sg->dwReserved1 = n;
        ppdev->pGlobal->flOverlayInUse |= n;
        o.fpShown = sg->fpVidMem;
        if (!ppdev->apOverlaySurface[n - 1]) ppdev->apOverlaySurface[n - 1] = sl;
    }
    const RECTL& rs = u->rSrc;
    // A destination from line 1 starts at line 0, for the caller and the later flips too.
    if (u->rDest.top == 1) u->rDest.top = 0;
    const RECTL d = u->rDest;
    const ULONG sw = static_cast<ULONG>(rs.right - rs.left), dw = static_cast<ULONG>(d.right - d.left);
    const ULONG dh = static_cast<ULONG>(d.bottom - d.top);
    ULONG sh = static_cast<ULONG>(rs.bottom - rs.top);
    o.bInterleaved = (fl & DDOVER_INTERLEAVED) != 0;
    ULONG a = kFrameMode;
    if (fl & DDOVER_BOB) {
        // Any value but kFrameMode tells vFlipPass that a field flip needs only a new address. An
        // interleaved source has half its lines in each field, so 480 lines are scaled as 240.
        m.jFlipAddrMode = kEvenMode;
        if (o.bInterleaved) a = kOddMode, sh /= 2;
        else a = 0x12;
    } else {
        m.jFlipAddrMode = kFrameMode;
    }
    vSelectOverlayBank(ppdev, n == 2);
    const ULONG pitch = static_cast<ULONG>(sg->lPitch);
    o.ulSrcTop = static_cast<ULONG>(rs.top);
    o.ulSrcLeft = static_cast<ULONG>(rs.left);
    o.ulSrcPitch = pitch;
    o.ulSrcWidth = sw;
    o.ulSrcHeight = sh;
    o.ulDstWidth = dw;
    o.ulDstHeight = dh;
    o.rcDst = d;
    o.usFormat = kPlanar420;
    // Bytes of the whole picture at 12 bits per pixel. Luma takes four sixths and each chroma
    // plane one: pitch 720 and height 480 give 518400, with V at 345600 and U at 432000.
    const ULONG t = ((pitch * 12) >> 3) * sg->wHeight;
    // Chroma has half the lines and half the pitch, hence a quarter of the top times the luma
    // pitch. Left is first rounded down to 16: top 8, left 40 and pitch 720 give 8 * 720 + 32 =
    // 5792 for luma and 2 * 720 + 16 = 1456 for chroma.
    const ULONG c = (o.ulSrcTop >> 2) * pitch + ((o.ulSrcLeft & ~15u) >> 1);
    o.ulOffsetY = o.ulSrcTop * pitch + (o.ulSrcLeft & ~15u);
    o.ulOffsetV = t * 4 / 6 + c;
    o.ulOffsetU = t * 5 / 6 + c;
    // A flip brings no rectangles of its own; vFlipPass scales with these.
    m.grcDecodedSrc = rs;
    m.grcDecodedDst = u->rDest;

    DDCOLORKEY key{};
    // DDOVER_KEYDEST wins over the override colour, and without a destination surface it means no
    // key at all.
    const BOOL bKey = (fl & DDOVER_KEYDEST) ? u->lpDDDestSurface != nullptr : (fl & DDOVER_KEYDESTOVERRIDE) != 0;
    if (fl & DDOVER_KEYDEST) {
        if (u->lpDDDestSurface) key = u->lpDDDestSurface->ddckCKDestOverlay;
    } else if (fl & DDOVER_KEYDESTOVERRIDE) {
        key = u->overlayFX.dckDestColorkey;
    }
    if (!bSecond) {
        vSetFullWidth(ppdev, 0);
        vSetFullHeight(ppdev, 0);
    } else if (!*pbKeyed) {
        // Within 6 pixels of both screen edges counts as full width: on a 1024-pixel screen, left
        // up to 6 and right from 1018. Asked only in the clone's second pass, and only if the
        // first pass had no colour key.
        const BOOL bWide = d.left <= 6 && d.right >= static_cast<LONG>(ppdev->cxScreen) - 6;
        vSetFullWidth(ppdev, bWide);
        if (!bWide) vSetFullHeight(ppdev, 0);
    }
    if (bKey) {
        vSetKeyRegs(ppdev, 0x20, key.dwColorSpaceLowValue);
        vSetKeyRegs(ppdev, 0x23, key.dwColorSpaceHighValue);
        vSetKeyMode(ppdev, 3);
    } else {
        vSetKeyMode(ppdev, 15);
    }
    // Handed to the second pass through the caller, which keeps the variable across both.
    if (!bSecond) *pbKeyed = bKey;

    const ULONG interlaced = bSecond ? 0 : ppdev->bInterlaced;
    vSetCurOverlay(n - 1);
    vSetAddressMode(a);
    // An interlaced screen is fed every second line: pitch 720 becomes 1440, and source and
    // destination heights are halved for the scaler.
    const ULONG p2 = interlaced ? pitch * 2 : pitch;
    ulSetOverlayPitch(ppdev, p2);
    bSetOverlayScalingMC(ppdev, dw, interlaced ? dh / 2 : dh, sw, interlaced ? sh / 2 : sh, p2, 1);
    const LONG top = d.top <= 5 && interlaced ? d.top + 5 : d.top;
    bSetOverlayWindow(ppdev, d.left, top, d.right, d.bottom, interlaced, 0);
    ulSetOverlayAddress(ppdev, fpShownAddress(sg), 0, a);
    // An empty destination has no window to fill: it is shown as nothing.
    if (!vSetOverlayFifo(ppdev, dw * dh)) {
        vSetOverlayEnable(ppdev, 0);
        return DD_OK;
    }
    ulSetOverlayFormat(ppdev, kPlanar420);
    vCommitOverlay(ppdev);
    vSetLineBufferLength(ppdev, kPlanar420, sw);
    // Comes after window, address, FIFO and format, so the overlay is not switched on with half
    // its settings.
    vSetOverlayEnable(ppdev, 1);

    // With the decoder's display path active, a clone's second pass leaves the source offset and
    // sub-picture as the first pass set them.
    if (!bSecond || !m.bDecoderDisplay) {
        if (n == 2) m.bDecodedOnOverlay2 = 1;
        if (rs.left > 0 || rs.top > 0) vSetSourceOffset(ppdev, static_cast<ULONG>(rs.left), static_cast<ULONG>(rs.top));
        else if (m.bSourceOffset) vResetSubPicture(ppdev);
        // Undoes the halving made for an interleaved source, since the sub-picture is scaled
        // against the full height.
        bScaleSubPicture(ppdev, dw, dh, sw, a == kOddMode ? sh * 2 : sh, 720);
        if (m.bSubPictureShown && sw % 32 >= 29) vWidenOverlayWindow(ppdev, static_cast<ULONG>(rs.left));
        m.bShowingPictures = 1;
    }
    return DD_OK;
}

// Gives every surface of the chain the remembered surface belongs to the overlay number given.
VOID vRenumberChain(PDD_SURFACE_LOCAL l, ULONG n) {
    // Climbs to the front of the chain, then walks forward numbering each surface. Both loops stop
    // after 64 steps or when a ring closes, so a circular flip chain cannot hold them.
    PDD_SURFACE_LOCAL root = l;
    for (ULONG k = 0; k < 64 && root->lpAttachListFrom && root->lpAttachListFrom->lpAttached && root->lpAttachListFrom->lpAttached != l; ++k)
        root = root->lpAttachListFrom->lpAttached;
    PDD_SURFACE_LOCAL p = root;
    for (ULONG k = 0; k < 64 && p; ++k) {
        p->lpGbl->dwReserved1 = n;
        p = p->lpAttachList ? p->lpAttachList->lpAttached : nullptr;
        if (p == root) break;
    }
}

VOID vSwapOverlayBanks(PDEV* ppdev, BOOL bFromBank1, BOOL bFromBank2, ULONG first, ULONG last) {
    // Zero for either end means the default, registers 1 to 0x31. The arrays have one element more
    // so that a register number is its own index.
    if (!first) first = 1;
    if (!last) last = kBankRegisters;
    UCHAR a[kBankRegisters + 1] = {}, b[kBankRegisters + 1] = {};
    // Selecting a bank changes bit 0 of this register, so the value found here is written back at
    // the end.
    const UCHAR kept = jVideoRead(ppdev, 0x32);
    auto read = [&](UCHAR bank, UCHAR* t) {
        vModifyVideoReg(ppdev, 0x32, bank, 0x01);
        for (ULONG r = first; r <= last && r <= kBankRegisters; ++r) t[r] = jVideoRead(ppdev, static_cast<UCHAR>(r));
    };
    auto write = [&](UCHAR bank, const UCHAR* t) {
        vModifyVideoReg(ppdev, 0x32, bank, 0x01);
        for (ULONG r = first; r <= last && r <= kBankRegisters; ++r) vVideoWrite(ppdev, static_cast<UCHAR>(r), t[r]);
    };
    // Both banks are read before either is written; otherwise the second read would return what
    // the first write had just put there. With one flag set this is a one-way copy.
    if (bFromBank1) read(0, a);
    if (bFromBank2) read(1, b);
    if (bFromBank1) write(1, a);
    if (bFromBank2) write(0, b);
    vVideoWrite(ppdev, 0x32, kept);
}

VOID vSwapOverlays(PDEV* ppdev) {
    vSwapOverlayBanks(ppdev, TRUE, TRUE, 0, 0);
    // The records must follow the registers, or each would describe the other overlay's window.
    // Clearing bRestoreWindow makes vStopDecoder select the first bank.
    std::swap(ppdev->aOverlay[0], ppdev->aOverlay[1]);
    gMoComp.bRestoreWindow = 0;
}

// One pass of a flip for the overlay the current surface's number names.
VOID vFlipPass(PDEV* ppdev, PDD_FLIPDATA f) {
    MOCOMPSTATE& m = gMoComp;
    PDD_SURFACE_LOCAL cur = f->lpSurfCurr, targ = f->lpSurfTarg;
    const ULONG n = ulNumber(cur);
    if (n != 1 && n != 2) return;
    vSetCurOverlay(n - 1);
    OVERLAYREC& o = ppdev->aOverlay[n - 1];
    if (o.fpShown != cur->lpGbl->fpVidMem) return;
    // vInterlockDisplay also holds the engine off this buffer, besides the one marked as shown.
    m.iFlippedAway = ulIndex(cur);
    vSetShown(ulIndex(cur), 0);
    vSetShown(ulIndex(targ), 1);
    vSelectOverlayBank(ppdev, n == 2);
    o.fpShown = targ->lpGbl->fpVidMem;
    const FLATPTR fp = fpShownAddress(targ->lpGbl);
    // With the decoder display path the engine picks the shown buffer itself.
    if (m.bDecoderDisplay) return;
    const ULONG sw = static_cast<ULONG>(m.grcDecodedSrc.right - m.grcDecodedSrc.left);
    const ULONG sh = static_cast<ULONG>(m.grcDecodedSrc.bottom - m.grcDecodedSrc.top);
    const ULONG dw = static_cast<ULONG>(m.grcDecodedDst.right - m.grcDecodedDst.left);
    const ULONG dh = static_cast<ULONG>(m.grcDecodedDst.bottom - m.grcDecodedDst.top);
    const DWORD fl = f->dwFlags;
    if (fl & (DDFLIP_EVEN | DDFLIP_ODD)) {
        const ULONG mode = (fl & DDFLIP_EVEN) ? kEvenMode : kOddMode;
        // Going from frame to field changes the source height, so scaling and address are set and
        // committed together. From one field to another only the address moves. The branch for
        // whole frames below mirrors this.
        if (m.jFlipAddrMode == kFrameMode) {
            bSetOverlayScalingMC(ppdev, dw, dh, sw, sh / 2, m.ulLumaPitch, 1);
            ulSetOverlayAddress(ppdev, fp, 0, mode);
            vCommitOverlay(ppdev);
        } else {
            ulSetFieldAddress(ppdev, fp, n - 1, mode);
        }
        o.bFieldFlip = 1;
        m.jFlipAddrMode = static_cast<UCHAR>(mode);
    } else {
        if (m.jFlipAddrMode != kFrameMode) {
            bSetOverlayScalingMC(ppdev, dw, dh, sw, sh, m.ulLumaPitch, 1);
            ulSetOverlayAddress(ppdev, fp, 0, kFrameMode);
            vCommitOverlay(ppdev);
        } else {
            ulSetOverlayAddress(ppdev, fp, 2, kFrameMode);
        }
        o.bFieldFlip = 0;
        m.jFlipAddrMode = kFrameMode;
    }
}
}  // namespace

HRESULT hrUpdateDecodedOverlay(PDEV* ppdev, PDD_UPDATEOVERLAYDATA u) {
    MOCOMPSTATE& m = gMoComp;
    DD_SURFACE_GLOBAL* sg = u->lpDDSrcSurface->lpGbl;
    if ((ppdev->flPaths & PATH_SINGLE) && bSecondPathDevices(ppdev)) jModifySeqReg(ppdev, 0x32, 0x40, 0xC0);
    vRestoreIfLost(ppdev);
    if (u->dwFlags & DDOVER_HIDE) {
        vHide(ppdev, ulNumber(u->lpDDSrcSurface), sg);
        if (bClone(ppdev)) {
            vPathBits(ppdev);
            // The number decides which overlay a call works on, so a clone is served by
            // renumbering the surface to 2 for a second pass and back to 1 afterwards. Showing and
            // flipping do the same.
            sg->dwReserved1 = 2;
            vRestoreIfLost(ppdev);
            vHide(ppdev, 2, sg);
            sg->dwReserved1 = 1;
        }
        vPathBits(ppdev);
        return DD_OK;
    }
    BOOL bKeyed = FALSE;
    HRESULT hr = hrShowPass(ppdev, u, FALSE, &bKeyed);
    if (hr != DD_OK) return hr;
    if (bClone(ppdev)) {
        sg->dwReserved1 = 2;
        vPathBits(ppdev);
        vRestoreIfLost(ppdev);
        hr = hrShowPass(ppdev, u, TRUE, &bKeyed);
        // In clone mode overlay 2 is meant to carry the picture too, so the exchange below must
        // not be triggered.
        m.bDecodedOnOverlay2 = 0;
        sg->dwReserved1 = 1;
        if (hr != DD_OK) return hr;
    } else {
        vPathBits(ppdev);
    }
    // Needs a surface on both overlays. The chains are renumbered along with the registers and
    // records, because later updates and flips find their overlay by that number.
    if (m.bDecodedOnOverlay2 && ppdev->apOverlaySurface[0] && ppdev->apOverlaySurface[1]) {
        vRenumberChain(ppdev->apOverlaySurface[0], 2);
        vRenumberChain(ppdev->apOverlaySurface[1], 1);
        vSwapOverlays(ppdev);
        m.bDecodedOnOverlay2 = 0;
        m.bShowingPictures = 1;
    }
    return DD_OK;
}

HRESULT hrFlipDecoded(PDEV* ppdev, PDD_FLIPDATA f) {
    PDD_SURFACE_LOCAL cur = f->lpSurfCurr, targ = f->lpSurfTarg;
    vWaitFor([ppdev] { return hrFlipStatus(ppdev, 0) == DD_OK; });
    DD_SURFACE_GLOBAL *cg = cur->lpGbl, *tg = targ->lpGbl;
    if (!cg->dwReserved1 && !tg->dwReserved1) {
        ULONG& mask = ppdev->pGlobal->flOverlayInUse;
        // Indexed by the overlays in use: none gives 1, the first gives 2, the second gives 1.
        // With both taken the surfaces keep 0, and vFlipPass then leaves the hardware alone.
        static constexpr ULONG kNumber[4] = {1, 2, 1, 0};
        const ULONG was = mask & 3;
        if (was != 3) {
            mask |= was == 0 ? 1 : 3;
            cg->dwReserved1 = tg->dwReserved1 = kNumber[was];
        }
    } else {
        tg->dwReserved1 = cg->dwReserved1;
    }
    // Holds the flip until the target is decoded. Any answer but "still drawing" ends the wait, an
    // invalid index included.
    vWaitFor([ppdev, targ] { return hrSurfaceStatus(ppdev, ulIndex(targ)) != DDERR_WASSTILLDRAWING; });
    vFlipPass(ppdev, f);
    if (bClone(ppdev)) {
        cg->dwReserved1 = 2;
        vFlipPass(ppdev, f);
        cg->dwReserved1 = 1;
    }
    // Repeated here because vFlipPass returns before its own marking when the surface has no
    // overlay number or is not the one shown.
    vSetShown(ulIndex(cur), 0);
    vSetShown(ulIndex(targ), 1);
    ppdev->liFlipTime = llNow();
    ppdev->fpFlipFrom = cg->fpVidMem;
    ppdev->fpFlipTo = tg->fpVidMem;
    ppdev->bHaveCrossedVBlank = ppdev->bWasEverInDisplay = 0;
    ppdev->bFlipPending = (f->dwFlags & DDFLIP_NOVSYNC) ? 0 : 1;
    return DD_OK;
}

// Called by vSubmitQueuedSlots just before a picture goes to the engine; it edits the picture's
// header in place. Byte 3 is the index of the buffer to be decoded into.
VOID vInterlockDisplay(PDEV* ppdev, BYTE* h) {
    MOCOMPSTATE& m = gMoComp;
    const ULONG d = h[3];
    if (m.bDecoderDisplay) {
        // Bits 4 and 5 hold the index of the buffer on display: 0x25 gives 2.
        auto shown = [ppdev] { return static_cast<ULONG>(jVideoRead(ppdev, 0x60) >> 4 & 3); };
        if (m.bShowingPictures) vWaitFor([&] { return shown() != d || bDecoderIdle(ppdev); });
        // While no pictures are shown, the header is made to name the buffer displayed last, and
        // its request bit is cleared.
        if (!m.bShowingPictures && (h[15] & 0x04)) {
            h[8] = static_cast<BYTE>(m.iLastDisplayed);
            h[15] &= ~0x04;
        }
        m.iLastDisplayed = h[8];
    } else if (m.bShowingPictures) {
        const SURFACESTATE* s = pState(d);
        if ((s && s->bShown) || d == m.iFlippedAway) h[14] |= 0x01;
    } else {
        h[14] &= ~0x01;
    }
    // Must follow the test of bShown above, which would otherwise find the mark already gone.
    vSetShown(d, 0);
}
