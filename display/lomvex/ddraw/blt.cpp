// DirectDraw blits through the 2D engine's registers: colour and depth fills, copies in either
// direction, colour-keyed copies, uploads from system memory and the present fence.
#include <cstring>

#include "lomvex/ddraw/dd.h"

namespace {
constexpr ULONG kSrcAddr = 0x8200, kSrcPitch = 0x8204, kFillFormat = 0x8206, kSrcXY = 0x8208, kDstXY = 0x820C;
constexpr ULONG kDstAddr = 0x8210, kDstPitch = 0x8214, kSize = 0x8218, kKey0 = 0x821C, kKey1 = 0x8220;
constexpr ULONG kKey2 = 0x8224, kKey3 = 0x8228, kCommand = 0x823C, kTrigger = 0x8240, kStatusTop = 0x8243;
constexpr ULONG kFence = 0x8A2C;
constexpr ULONG kAgpSource = 0x20, kKeyedBlt = 0x06;
constexpr ULONG kBusyWaitMs = 20;

// The engine's code for a pixel size; sizes not named here, such as 8 bits, give 0.
ULONG ulFormat(ULONG bits) { return bits == 15 ? 1 : bits == 16 ? 2 : bits == 32 ? 3 : 0; }

ULONG ulBitsOf(const DD_SURFACE_GLOBAL* g) { return g->ddpfSurface.dwRGBBitCount; }

// This write sets the engine going, so it comes last, after the command and all the other
// registers of the blit.
VOID vStart(PDEV* ppdev) { vReg32(ppdev->pjMmio + kTrigger, 0); }

// What setup works out for a copy: the source address and pitch word, the two starting corners,
// the direction bits, and the flag that marks an AGP source in the command.
struct BLTSETUP {
    ULONG src, srcPitch, srcXY, dstXY, dir, op;
};

// The copy set-up shared by plain and keyed copies: addresses, the overlap rule for a blit within
// one surface, an AGP source's split address.
BLTSETUP setup(PDEV* ppdev, PDD_BLTDATA b) {
    DD_SURFACE_GLOBAL* sg = b->lpDDSrcSurface->lpGbl;
    DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    BLTSETUP s{};
    LONG sx = b->rSrc.left, sy = b->rSrc.top, dx = b->rDest.left, dy = b->rDest.top;
    // The size is taken from the destination alone; DdBlt has already refused a source of another
    // size.
    LONG w = b->rDest.right - b->rDest.left, h = b->rDest.bottom - b->rDest.top;
    s.dir = 3;
    // Within one surface the copy must not overwrite source pixels it has yet to read. When the
    // destination lies to the right or below, that axis starts at its far edge and its direction
    // bit is cleared: with sx = 10, dx = 14 and w = 100 the corners become 109 and 113, and bit 0
    // goes to 0.
    if (sg == dg) {
        if (dx > sx) sx += w - 1, dx += w - 1, s.dir &= ~1u;
        if (dy > sy) sy += h - 1, dy += h - 1, s.dir &= ~2u;
    }
    // x sits in the upper half and y in the lower; the mask keeps y from spilling into x.
    s.srcXY = static_cast<ULONG>(sx) << 16 | (static_cast<ULONG>(sy) & 0xFFFF);
    s.dstXY = static_cast<ULONG>(dx) << 16 | (static_cast<ULONG>(dy) & 0xFFFF);
    s.srcPitch = (static_cast<ULONG>(sg->lPitch) & 0xFFFF) | ulFormat(ulBitsOf(dg)) << 30;
    // The address is the surface's offset from its heap's start plus the base in fpGartDev[1]. The
    // address register takes the low 22 bits and the pitch word the next six, at bit 16:
    // 0x01234567 splits into 0x234567 and 4.
    if (b->lpDDSrcSurface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
        ULONG start = sg->lpVidMemHeap ? static_cast<ULONG>(sg->lpVidMemHeap->fpStart) : 0;
        ULONG a = static_cast<ULONG>(sg->fpHeapOffset) - start + static_cast<ULONG>(ppdev->fpGartDev[1]);
        s.src = a & 0x3FFFFF;
        s.srcPitch |= ((a >> 22) & 0x3F) << 16;
        s.op = kAgpSource;
    } else {
        s.src = static_cast<ULONG>(sg->fpVidMem);
    }
    return s;
}

ULONG ulHeight(PDD_BLTDATA b) {
    ULONG h = static_cast<ULONG>(b->rDest.bottom - b->rDest.top);
    const DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    if ((dg->ddpfSurface.dwFlags & DDPF_FOURCC) && dg->ddpfSurface.dwFourCC == FOURCC_YV12) h = h * 16 / 12;
    return h;
}

// The registers a plain and a keyed copy share.
VOID vCopyRegs(PDEV* ppdev, const BLTSETUP& s, PDD_BLTDATA b) {
    DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    BYTE* r = ppdev->pjMmio;
    vReg32(r + kSrcAddr, s.src);
    vReg32(r + kSrcPitch, s.srcPitch);
    vReg32(r + kSrcXY, s.srcXY);
    vReg32(r + kDstXY, s.dstXY);
    vReg32(r + kDstAddr, static_cast<ULONG>(dg->fpVidMem));
    vReg32(r + kDstPitch, ppdev->cyScreen << 16 | (static_cast<ULONG>(dg->lPitch) & 0xFFFF));
    vReg32(r + kSize, ulHeight(b) << 16 | static_cast<ULONG>(b->rDest.right - b->rDest.left));
}

VOID vBltColorFill(PDEV* ppdev, PDD_BLTDATA b) {
    DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    BYTE* r = ppdev->pjMmio;
    // Exactly the eight writes that follow, the trigger included.
    vQueueReserve(ppdev, 8);
    // kFillFormat is the upper half of the kSrcPitch register, so a shift of 14 here reaches the
    // same bits 30 and 31 that setup fills with a shift of 30. A fill has no source, so the pitch
    // half is left alone.
    vReg16(r + kFillFormat, ulFormat(ulBitsOf(dg)) << 14);
    vReg32(r + kDstXY, static_cast<ULONG>(b->rDest.left) << 16 | static_cast<ULONG>(b->rDest.top));
    vReg32(r + kDstAddr, static_cast<ULONG>(dg->fpVidMem));
    vReg32(r + kDstPitch, ppdev->cyScreen << 16 | (static_cast<ULONG>(dg->lPitch) & 0xFFFF));
    vReg32(r + kSize, static_cast<ULONG>(b->rDest.bottom - b->rDest.top) << 16 |
                          static_cast<ULONG>(b->rDest.right - b->rDest.left));
    vReg32(r + kKey0, b->bltFX.dwFillColor);
    vReg32(r + kCommand, 0x3F000);
    vStart(ppdev);
}

VOID vBltDepthFill(PDEV* ppdev, PDD_BLTDATA b) {
    DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    ULONG bits = dg->ddpfSurface.dwZBufferBitDepth;
    // 0xFFFF, the farthest 16-bit depth, goes out as all ones, so a 32-bit depth pixel is filled
    // with ones as well. Other values pass unchanged.
    ULONG depth = b->bltFX.dwFillDepth == 0xFFFF ? 0xFFFFFFFF : b->bltFX.dwFillDepth;
    // The engine is told the depth's pixel size, so left and width stay in pixels: in bytes as well
    // they would fill past the rectangle.
    ULONG left = static_cast<ULONG>(b->rDest.left), w = static_cast<ULONG>(b->rDest.right - b->rDest.left);
    ULONG h = static_cast<ULONG>(b->rDest.bottom - b->rDest.top);
    BYTE* r = ppdev->pjMmio;
    vQueueReserve(ppdev, 10);
    vReg16(r + kFillFormat, ulFormat(bits) << 14);
    vReg32(r + kDstXY, left << 16 | static_cast<ULONG>(b->rDest.top));
    vReg32(r + kDstAddr, static_cast<ULONG>(dg->fpVidMem));
    vReg32(r + kDstPitch, h << 16 | (static_cast<ULONG>(dg->lPitch) & 0xFFFF));
    vReg32(r + kSize, h << 16 | w);
    vReg32(r + kKey0, depth);
    vReg32(r + kKey1, 0);
    vReg32(r + kCommand, 0x3F000);
    vStart(ppdev);
}

VOID vBltCopy(PDEV* ppdev, PDD_BLTDATA b) {
    BLTSETUP s = setup(ppdev, b);
    BYTE* r = ppdev->pjMmio;
    vQueueReserve(ppdev, 10);
    vCopyRegs(ppdev, s, b);
    // 0xCC is the raster operation of a plain source copy. A forward copy from video memory has
    // dir = 3 and op = 0, which makes the command 0x3CC00.
    vReg32(r + kCommand, s.dir << 16 | s.op | 0xCC00);
    vStart(ppdev);
}

// DdBlt also comes here for the constant-alpha flags, so it is possible that neither key is set.
// The mode tells the engine which of the cases applies.
VOID vBltKeyed(PDEV* ppdev, PDD_BLTDATA b) {
    BLTSETUP s = setup(ppdev, b);
    BOOL bSrc = (b->dwFlags & DDBLT_KEYSRCOVERRIDE) != 0, bDst = (b->dwFlags & DDBLT_KEYDESTOVERRIDE) != 0;
    ULONG k[4] = {};  // destination high, low, source high, low
    ULONG mode;
    const DDCOLORKEY& dk = b->bltFX.ddckDestColorkey;
    const DDCOLORKEY& sk = b->bltFX.ddckSrcColorkey;
    // The high value gets a top byte of 0xFF and the low value one of 0, so the range covers any
    // top byte and only the lower 24 bits decide. A key of 0xF81F becomes 0x0000F81F to
    // 0xFF00F81F.
    if (bDst) k[0] = dk.dwColorSpaceHighValue | 0xFF000000, k[1] = dk.dwColorSpaceLowValue & 0xFFFFFF;
    if (bSrc) k[2] = sk.dwColorSpaceHighValue | 0xFF000000, k[3] = sk.dwColorSpaceLowValue & 0xFFFFFF;
    if (bSrc && bDst) {
        mode = 2;
    } else if (bSrc) {
        mode = 10;
    } else if (bDst) {
        mode = 3;
    } else {
        mode = 15;
        // Without a key flag the source key fields still feed the registers: the top byte from the
        // high value, the lower 24 bits from the low one.
        k[2] = sk.dwColorSpaceHighValue & 0xFF000000;
        k[3] = sk.dwColorSpaceLowValue & 0xFFFFFF;
    }
    BYTE* r = ppdev->pjMmio;
    vQueueReserve(ppdev, 14);
    vCopyRegs(ppdev, s, b);
    vReg32(r + kKey0, k[0]);
    vReg32(r + kKey1, k[1]);
    vReg32(r + kKey2, k[2]);
    vReg32(r + kKey3, k[3]);
    vReg32(r + kCommand, s.dir << 16 | mode << 8 | kKeyedBlt | s.op);
    vStart(ppdev);
}

// Right and bottom are exclusive, so they may equal the width and height, and an empty rectangle
// passes. The signed tests come first: once left >= 0 and left <= right hold, right cannot be
// negative and the cast to DWORD keeps its value.
BOOL bInside(const RECTL& r, const DD_SURFACE_GLOBAL* g) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && static_cast<DWORD>(r.right) <= g->wWidth &&
           static_cast<DWORD>(r.bottom) <= g->wHeight;
}
}  // namespace

VOID vBltFromSystemMemory(PDEV* ppdev, const BYTE* pjSrc, LONG lSrcPitch, ULONG cSrcBits, BYTE* pjDst, LONG lDstPitch,
                          const RECTL& rSrc, const RECTL& rDst) {
    // The processor writes the pixels directly, outside the engine's order, so earlier blits have
    // to finish first or they could land on top of these rows.
    vSpinWhileBusy(ppdev);
    ULONG cj = static_cast<ULONG>(rSrc.right - rSrc.left) * ((cSrcBits + 7) / 8);
    // Bits are rounded up to whole bytes, so 15 bits take 2. The same size steps through the
    // destination, since no format is converted.
    ULONG bytes = (cSrcBits + 7) / 8;
    for (LONG y = 0; y < rSrc.bottom - rSrc.top; ++y) {
        const BYTE* s = pjSrc + (rSrc.top + y) * lSrcPitch + rSrc.left * static_cast<LONG>(bytes);
        BYTE* d = pjDst + (rDst.top + y) * lDstPitch + rDst.left * static_cast<LONG>(bytes);
        ULONG i = 0;
        // Four bytes at a time, then the rest singly: a row of 10 bytes goes as 4, 4, 1 and 1.
        for (; i + 4 <= cj; i += 4) std::memcpy(d + i, s + i, 4);
        for (; i < cj; ++i) d[i] = s[i];
    }
}

// Idle means that two reads in a row show all three top status bits set; one read without them is
// enough for busy.
ULONG bEngineBusy(PDEV* ppdev) {
    for (int i = 0; i < 2; ++i)
        if ((READ_REGISTER_UCHAR(ppdev->pjMmio + kStatusTop) & 0xE0) != 0xE0) return 1;
    return 0;
}

VOID vSpinWhileBusy(PDEV* ppdev) {
    // The limit is turned into counter ticks, and the added 1 makes up for the division rounding
    // down.
    LONGLONG llEnd = llNow() + llFrequency() * kBusyWaitMs / 1000 + 1;
    while (bEngineBusy(ppdev))
        if (llNow() >= llEnd) {
            // After the limit the wait ends with a message instead of holding the thread on an
            // engine that does not finish.
            vDebugPrint(0, "2D engine hung: %s\n", "busy");
            return;
        }
}

// Limits how far presents run ahead of the engine. With a count of 7 and a fence of 5 the gap is
// 2, so a busy engine makes the caller try again. TRUE leaves the count and the queue as they
// were, so the call can be repeated.
BOOL bPresentFenceBusy(PDEV* ppdev) {
    LONG d = static_cast<LONG>(ppdev->ulPresentCount & 0xFF) - static_cast<LONG>(READ_REGISTER_UCHAR(ppdev->pjMmio + kFence));
    if (d >= 2 && bEngineBusy(ppdev)) return TRUE;
    ppdev->ulPresentCount += 1;
    vQueueReserve(ppdev, 1);
    // The new number is written before DdBlt issues the copy it stands for.
    vReg8(ppdev->pjMmio + kFence, ppdev->ulPresentCount & 0xFF);
    return FALSE;
}

DWORD APIENTRY DdBlt(PDD_BLTDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    PDD_SURFACE_LOCAL dl = lpData->lpDDDestSurface;
    PDD_SURFACE_LOCAL sl = lpData->lpDDSrcSurface;
    DD_SURFACE_GLOBAL* dg = dl->lpGbl;
    DWORD fl = lpData->dwFlags;
    // Rectangles come from the application: one outside its surface would reach other memory.
    if (!bInside(lpData->rDest, dg) || (sl && !(fl & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) && !bInside(lpData->rSrc, sl->lpGbl))) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // A depth fill on these chips leaves here, so neither the flip status nor the DDBLT_ASYNC test
    // below applies to it.
    if ((fl & DDBLT_DEPTHFILL) && ppdev->ulChipCode >= 9) {
        vBltDepthFill(ppdev, lpData);
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // A status other than DD_OK goes back unchanged before anything is queued, so the blit can be
    // repeated whole.
    HRESULT hr = hrFlipStatus(ppdev, dg->fpVidMem);
    if (hr != DD_OK) {
        lpData->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!(fl & DDBLT_COLORFILL)) {
        // There is no stretching, so both sizes must match. This also ensures that sl is not null
        // in the copy branches below.
        if (!sl || lpData->rSrc.right - lpData->rSrc.left != lpData->rDest.right - lpData->rDest.left ||
            lpData->rSrc.bottom - lpData->rSrc.top != lpData->rDest.bottom - lpData->rDest.top) {
            lpData->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    // 16 entries cover the largest reservation below: 14 for a keyed copy, or 10 and 1 for a
    // present with its fence.
    if ((fl & DDBLT_ASYNC) && !bQueueHasRoom(ppdev, 16)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (fl & DDBLT_COLORFILL) {
        vBltColorFill(ppdev, lpData);
    } else if (sl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        DD_SURFACE_GLOBAL* sg = sl->lpGbl;
        // fpVidMem is a plain address for a surface in system memory and an offset into video
        // memory otherwise, so only the latter needs the mapped base added.
        BYTE* pjDst = (dl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) ? reinterpret_cast<BYTE*>(dg->fpVidMem)
                                                                  : ppdev->pjVideoRam + dg->fpVidMem;
        vBltFromSystemMemory(ppdev, reinterpret_cast<const BYTE*>(sg->fpVidMem), sg->lPitch,
                             sg->ddpfSurface.dwRGBBitCount, pjDst, dg->lPitch, lpData->rSrc, lpData->rDest);
    } else if (fl & (DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE | DDBLT_ALPHADESTCONSTOVERRIDE |
                     DDBLT_ALPHASRCCONSTOVERRIDE)) {
        vBltKeyed(ppdev, lpData);
    } else if ((sl->ddsCaps.dwCaps & DDSCAPS_3DDEVICE) && (dl->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        if (bPresentFenceBusy(ppdev)) {
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
        vBltCopy(ppdev, lpData);
    } else {
        vBltCopy(ppdev, lpData);
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetBltStatus(PDD_GETBLTSTATUSDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    // Asks whether a new blit could start: the flip must be done and the queue must have the same
    // 16 entries that DdBlt demands. The other query looks at the whole engine, not at this
    // surface's own blits.
    if (lpData->dwFlags & DDGBS_CANBLT) {
        lpData->ddRVal = hrFlipStatus(ppdev, lpData->lpDDSurface->lpGbl->fpVidMem);
        if (lpData->ddRVal == DD_OK && !bQueueHasRoom(ppdev, 16)) lpData->ddRVal = DDERR_WASSTILLDRAWING;
    } else {
        lpData->ddRVal = bEngineBusy(ppdev) ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
