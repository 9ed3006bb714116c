// Texture blits: system-memory loads into local and non-local textures, engine copies between
// video-memory textures, sub-rectangle uploads through the copy windows or the tiling routine,
// refreshes of a texture's system-memory shadow, and the check of a mipmap chain's next level.
// Every rectangle is clipped to both surfaces before a byte is copied.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "fenwyr/d3d/d3d.h"

namespace {

// Sorts each blit by where its two surfaces live and moves the texels by the engine, the CPU or
// the tiling routine. vTextureBlt decides: local pairs go to the engine or to the sub-rectangle
// upload, other video pairs to the upload, and system-memory sources to the tiling routine or a
// CPU copy. The routes see a surface through Side, and the rectangle copies turn their rectangles
// into one Span with bClip. They share the flPriv bits of the destination, which record where
// current texels are and how its mipmap chain was judged. Around the tiling routine, surface
// fields are replaced for a time and must be put back.
constexpr ULONG kCopy = 0x4BCC0D40;
// Bits of a surface's flPriv. The binding code in texture.cpp tests the same two values as
// kPrivPartChain and kPrivFullChain, so they must stay equal in both files.
constexpr ULONG kMipChecked = 0x40000000, kMipDiffers = 0x80000000, kMipFlags = 0xC0000000;
// Bits of flAppCompat2, each of which drops the wait for an idle engine from one CPU path.
constexpr ULONG kNoIdleCpu = 0x100, kNoIdleSubRect = 0x400;
constexpr ULONG kMaxSide = 2048;

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 96 & 95 is
// 64. Zero is refused by the first test.
BOOL bPow2(ULONG n) { return n && !(n & (n - 1)); }

// A nonzero RGB bit count wins and the FourCC is read only without one. An unknown FourCC counts
// as 16 bits, so it compares equal to any 16-bit format.
ULONG cTexelBits(const DDPIXELFORMAT& pf) {
    if (pf.dwRGBBitCount) return pf.dwRGBBitCount;
    const DWORD c = pf.dwFourCC;
    if (c == MAKEFOURCC('Q', '7', 'T', 'C') || c == MAKEFOURCC('D', 'X', 'T', '1')) return 4;
    for (char k : {'2', '3', '4', '5'})
        if (c == MAKEFOURCC('D', 'X', 'T', k)) return 8;
    return 16;
}

// One side of a blit as the routines see it.
struct Side {
    PDEV* ppdev;
    DD_SURFACE_LOCAL* plcl;
    DD_SURFACE_GLOBAL* pgbl;
    SURFPRIV* psp;
    // Fixed when the Side is built, so a later change of fpVidMem, such as the one made around the
    // tiling routine, does not alter it.
    BOOL bPrimary;

    Side(PDEV* p, DD_SURFACE_LOCAL* l)
        : ppdev(p), plcl(l), pgbl(l->lpGbl), psp(psurfpriv(l)), bPrimary(l->lpGbl->fpVidMem == p->fpPrimary) {}
    // Zero for a surface without private data, so a set flag also proves that psp is not null.
    // Callers rely on that before they dereference it.
    ULONG fl() const { return psp ? psp->flPriv : 0; }
    BOOL bSlot() const { return psp && psp->ulLockSlot != SLOT_NONE; }
    BOOL bTiled() const { return (bPrimary && ppdev->bTiled) || bSlot(); }
    BOOL bShadow() const { return (fl() & SP_SHADOW) != 0; }
    ULONG cBits() const { return cTexelBits(pgbl->ddpfSurface); }
    // Zero for a FourCC surface that has no RGB bit count, where cBits still gives 4, 8 or 16.
    // Tests for 16 or 32 here therefore keep such surfaces out.
    ULONG cBpp() const { return pgbl->ddpfSurface.dwRGBBitCount; }
    ULONG ulEngineAddress() const {
        // A surface in a lock slot is addressed by its node's aligned offset, and cjEnginePitch
        // takes the node's width to match. The two must keep the same conditions, or address and
        // pitch would describe different layouts.
        return !bPrimary && bSlot() && psp->pnode ? psp->pnode->ulAlignedOffset : static_cast<ULONG>(pgbl->fpVidMem);
    }
    ULONG cjEnginePitch() const {
        if (bPrimary) return static_cast<ULONG>(ppdev->lDelta);
        return bSlot() && psp->pnode ? static_cast<ULONG>(psp->pnode->cjWidth) : static_cast<ULONG>(pgbl->lPitch);
    }
    // The shift turns bytes into pixels: 2048 bytes give 1024 pixels at 16 bits (shift 1) and 512
    // at 32 bits (shift 2). With a bit count of zero the result stays in bytes.
    ULONG ulPitchPixels() const { return (cjEnginePitch() & 0xFFFF) >> (cBpp() >> 4); }
    // The CPU address of a local surface that is not tiled; null without a heap node.
    BYTE* pjLocalCpu() const {
        if (bPrimary) return ppdev->bTiled ? ppdev->pjPrimary : ppdev->pjFrameBuffer;
        return psp && psp->pnode ? pjNodeCpu(ppdev, psp) : nullptr;
    }
    // The non-local texels the CPU writes: the offset word, else the surface's own address.
    BYTE* pjNonLocalCpu() const {
        return reinterpret_cast<BYTE*>(psp->ulNonLocal ? static_cast<FLATPTR>(psp->ulNonLocal) : pgbl->fpVidMem);
    }
    // The view used when non-local texels are read as a source; pjNonLocalCpu prefers another
    // address. Both need a psp, which the callers' SP_NONLOCAL test guarantees.
    BYTE* pjUserCpu() const {
        return psp->pvUser ? static_cast<BYTE*>(psp->pvUser) : reinterpret_cast<BYTE*>(pgbl->fpVidMem);
    }
};

// A clipped copy: source and destination origins and the size both surfaces hold.
struct Span {
    ULONG sx, sy, dx, dy, cx, cy;
};

// Only the origin of the destination rectangle counts: the size comes from the source, so nothing
// is scaled. Copying 32 texels from x = 48 of a 64-wide source leaves 16, and a 128-wide
// destination entered at x = 120 cuts that to 8.
BOOL bClip(const Side& s, const Side& d, const RECTL* prs, const RECTL* prd, Span* pspan) {
    if (prs->left < 0 || prs->top < 0 || prd->left < 0 || prd->top < 0 || prs->right <= prs->left ||
        prs->bottom <= prs->top)
        return FALSE;
    const ULONG sx = static_cast<ULONG>(prs->left), sy = static_cast<ULONG>(prs->top);
    const ULONG dx = static_cast<ULONG>(prd->left), dy = static_cast<ULONG>(prd->top);
    // Must precede the subtractions below, which are unsigned and would wrap to huge sizes for an
    // origin outside its surface.
    if (sx >= s.pgbl->wWidth || sy >= s.pgbl->wHeight || dx >= d.pgbl->wWidth || dy >= d.pgbl->wHeight) return FALSE;
    ULONG cx = static_cast<ULONG>(prs->right - prs->left), cy = static_cast<ULONG>(prs->bottom - prs->top);
    cx = std::min({cx, s.pgbl->wWidth - sx, d.pgbl->wWidth - dx});
    cy = std::min({cy, s.pgbl->wHeight - sy, d.pgbl->wHeight - dy});
    *pspan = {sx, sy, dx, dy, cx, cy};
    return TRUE;
}

// Rows of bytes between two linear views; a row wider than either pitch is not copied.
VOID vCopyRows(const BYTE* pjS, LONG lS, BYTE* pjD, LONG lD, const Span& sp, ULONG cBits) {
    // Spans count texels and rows count bytes: at 16 bits, sx = 8 and cx = 32 give an offset of 16
    // and a row of 64 bytes, so the source pitch must be at least 80.
    const ULONG cjRow = sp.cx * cBits / 8, xs = sp.sx * cBits / 8, xd = sp.dx * cBits / 8;
    // The signs are tested first because a negative pitch cast to ULONG would pass the width
    // tests. Only the width is checked here; the row count relies on bClip.
    if (lS <= 0 || lD <= 0 || xs + cjRow > static_cast<ULONG>(lS) || xd + cjRow > static_cast<ULONG>(lD)) return;
    for (ULONG y = 0; y < sp.cy; ++y)
        std::memmove(pjD + (sp.dy + y) * static_cast<ULONG>(lD) + xd, pjS + (sp.sy + y) * static_cast<ULONG>(lS) + xs,
                     cjRow);
}

// A copy window held for the length of one copy; none is taken for a null side.
struct Window {
    PDEV* ppdev;
    DD_SURFACE_GLOBAL* pgbl = nullptr;
    BYTE* pj = nullptr;
    Window(PDEV* p, const Side* ps) : ppdev(p) {
        // pgbl is set only once the aperture has been acquired, which tells the destructor whether
        // there is anything to release. Otherwise pj stays null, and callers must test it.
        if (ps && ps->psp && bAcquireCopyAperture(p, ps->pgbl)) pgbl = ps->pgbl, pj = pjCopyWindow(p, ps->psp);
    }
    ~Window() {
        if (pgbl) vReleaseCopyAperture(ppdev, pgbl);
    }
    // A copy would release the same aperture a second time.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

BOOL bBothMipmaps(const Side& s, const Side& d) {
    return (s.plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && (d.plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP);
}

// The judged state of the source's chain travels with its texels.
VOID vCopyMipmapFlags(PDEV* ppdev, const Side& s, const Side& d) {
    // TLS_TILING_RUNS is set while a sub-rectangle upload runs the tiling routine, so blits nested
    // in it leave the flags alone.
    if ((ppdev->flTexLoadState & TLS_TILING_RUNS) || !bBothMipmaps(s, d) || d.cBpp() <= 8 || !d.psp ||
        (d.psp->flPriv & SP_NO_MIP_CHECK))
        return;
    // Bits are only added: a source whose chain was not judged leaves the destination's earlier
    // verdict standing.
    d.psp->flPriv |= s.fl() & kMipFlags;
}

HRESULT hrTile(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, ULONG w, ULONG h, PDEV* ppdev, BOOL bWhole) {
    return hrUploadTiledTexture(psrc, pdst, w, h, ppdev, bWhole);
}

// The source base of a sub-rectangle copy or a shadow refresh; null when it cannot be had.
// What the CPU reads or writes of a whole surface: the non-local texels, the frame buffer for the
// primary, a local node, or a system-memory surface's own bytes.
BYTE* pjCpuView(const Side& x) {
    if (x.fl() & SP_NONLOCAL) return x.pjNonLocalCpu();
    if (x.bPrimary) return x.ppdev->pjFrameBuffer;
    if (x.psp) return x.pjLocalCpu();
    return (x.plcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) ? reinterpret_cast<BYTE*>(x.pgbl->fpVidMem) : nullptr;
}

// Bytes [0, cj) of a local surface lie inside its heap node.
BOOL bInsideNode(const Side& x, ULONG cj) {
    // Where there is no heap node to measure against, the test passes and the caller's clipping is
    // the only bound.
    if (x.bPrimary || (x.fl() & SP_NONLOCAL) || !x.psp || !x.psp->pnode) return TRUE;
    const HEAPNODE* pn = x.psp->pnode;
    // Alignment uses up the front of the node: an offset of 0x1000 aligned to 0x1040 in a node of
    // 0x2000 bytes leaves 0x1FC0. Comparing the lead with the size first keeps the subtraction
    // from wrapping.
    const ULONG cjLead = pn->ulAlignedOffset - pn->ulOffset;
    return cjLead <= pn->cjSize && cj <= pn->cjSize - cjLead;
}

// The window is built in the caller's optional, so it stays open after the return. The caller must
// keep that optional alive until its copy has finished.
BYTE* pjSourceBase(PDEV* ppdev, const Side& s, std::optional<Window>& win) {
    if (s.fl() & SP_NONLOCAL) return s.pjUserCpu();
    if (s.bPrimary) return ppdev->pjPrimary;
    if (s.fl() & SP_SHADOW) return s.psp->pvShadow ? static_cast<BYTE*>(s.psp->pvShadow) : s.pjLocalCpu();
    if (!s.bTiled()) return s.pjLocalCpu();
    win.emplace(ppdev, &s);
    return win->pj;
}

}  // namespace

// Compares sizes and not layouts: 565 and 4444 texels match and are copied bit for bit, without
// conversion.
BOOL bSameTexelSize(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) { return cTexelBits(a) == cTexelBits(b); }

VOID vTextureBlt(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd, PDEV* ppdev) {
    const Side s(ppdev, psrc), d(ppdev, pdst);
    // Every routine below steps through the source by the destination's texel size.
    if (!bSameTexelSize(s.pgbl->ddpfSurface, d.pgbl->ddpfSurface)) return;
    auto corrected = [](const Side& x) {
        const ULONG caps = x.plcl->ddsCaps.dwCaps;
        // System memory is never read by the engine, whatever other caps ride along.
        if (caps & DDSCAPS_SYSTEMMEMORY) return caps & ~(DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
        // The private flags outrank the caps, so a surface whose caps name the other kind of
        // memory is still routed by where its texels are.
        if (x.fl() & SP_NONLOCAL) return (caps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
        if (x.fl() & SP_LOCAL) return (caps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
        return caps;
    };
    const ULONG cs = corrected(s), cd = corrected(d);
    const ULONG w = s.pgbl->wWidth, h = s.pgbl->wHeight;
    if ((cs & DDSCAPS_TEXTURE) && (!bPow2(w) || !bPow2(h) || w > kMaxSide || h > kMaxSide)) return;
    auto local = [](const Side& x, ULONG c) { return (c & DDSCAPS_LOCALVIDMEM) || x.bPrimary; };
    auto video = [](const Side& x, ULONG c) { return (c & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM)) || x.bPrimary; };
    // The primary counts as local whatever its caps say. Pitches that are no multiple of 128
    // bytes, or texels of other sizes, go to the CPU upload instead of the engine.
    if (local(s, cs) && local(d, cd)) {
        // The engine's descriptors are defined at 16 and 32 bits only.
        const BOOL bEngine = !(s.pgbl->lPitch % 128) && !(d.pgbl->lPitch % 128) && (d.cBpp() == 16 || d.cBpp() == 32);
        if (bEngine) bTextureCopyEngine(ppdev, psrc, pdst, prs, prd);
        else bTextureSubRectUpload(ppdev, psrc, pdst, prs, prd);
        return;
    }
    // Local pairs have already left, so at least one side here is non-local.
    if (video(s, cs) && video(d, cd)) {
        bTextureSubRectUpload(ppdev, psrc, pdst, prs, prd);
        return;
    }
    // Texels are not read back from video memory into system memory.
    if (video(s, cs) && (cd & DDSCAPS_SYSTEMMEMORY)) return;
    // A whole system-memory level; the destination holds no more than its own size.
    const ULONG cx = std::min(w, d.pgbl->wWidth), cy = std::min(h, d.pgbl->wHeight);
    if (d.fl() & SP_NONLOCAL) {
        // hrTile is handed the surface itself, so the destination address is changed in place and
        // restored after the call. The swap is made only when the surface has a user copy.
        const FLATPTR fpKept = d.pgbl->fpVidMem;
        if (d.psp->pvUser) d.pgbl->fpVidMem = d.psp->ulNonLocal;
        // Loads the level from its origin at the smaller of the two sizes; the caller's rectangles
        // play no part. Of the system-memory loads only bTextureCopyCpu honours them.
        hrTile(psrc, pdst, cx, cy, ppdev, TRUE);
        d.pgbl->fpVidMem = fpKept;
    } else if ((d.fl() & SP_LOCAL) && (d.fl() & SP_SHADOW)) {
        hrTile(psrc, pdst, cx, cy, ppdev, TRUE);
    } else if (d.bPrimary || ((d.fl() & SP_LOCAL) && !d.bShadow())) {
        bTextureCopyCpu(ppdev, psrc, pdst, prs, prd);
    }
}

// Programs one engine copy, then brings the destination's shadow and flags up to date. The result
// is FALSE even after a copy, so it does not tell callers whether texels moved.
BOOL bTextureCopyEngine(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd) {
    const Side s(ppdev, psrc), d(ppdev, pdst);
    Span sp;
    const ULONG bpp = d.cBpp();
    if (!bClip(s, d, prs, prd, &sp) || (bpp != 16 && bpp != 32)) return FALSE;
    // Without DRV_TILE_FORMAT1 the tile field follows the texel size: 16 bits give 2 << 24 and 32
    // bits give 3 << 24.
    const ULONG tile = (ppdev->flDriver & DRV_TILE_FORMAT1) ? 0x1000000 : ((bpp >> 4) + 1) << 24;
    // Pitch in pixels, bit count and a fixed bit share one word: 2048 bytes at 32 bits give
    // 0x10200200, or 0x13200200 when tiled without DRV_TILE_FORMAT1.
    auto desc = [&](const Side& x) {
        const ULONG base = (x.ulPitchPixels() & 0xFFF8) | bpp << 16 | 0x10000000;
        return x.bTiled() || x.bShadow() ? base | tile : base;
    };
    {
        // The loop puts eight words, the count passed here; the two must change together.
        SEQUENCE q(ppdev, 8, 8);
        if (!q.bReady) return FALSE;
        for (ULONG ul : {kCopy, s.ulEngineAddress(), desc(s), d.ulEngineAddress(), desc(d), sp.sy << 16 | sp.sx,
                         sp.dy << 16 | sp.dx, d.pgbl->wHeight << 16 | (d.pgbl->wWidth & 0xFFFF)})
            q.put(ul);
    }
    if (d.psp) {
        d.psp->flPriv |= SP_HW_CURRENT;
        // The shadow is refilled from the source rather than read back from the destination just
        // written.
        if (d.psp->pvShadow) bUpdateTextureShadow(ppdev, psrc, pdst, prs, prd);
    }
    vCopyMipmapFlags(ppdev, s, d);
    return FALSE;
}

// Reads the source through fpVidMem as a plain pointer, so it must be a system-memory surface.
// vTextureBlt comes here only after its video sources have left.
BOOL bTextureCopyCpu(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs, const RECTL* prd) {
    const Side s(ppdev, psrc), d(ppdev, pdst);
    Span sp;
    if (!bClip(s, d, prs, prd, &sp)) return FALSE;
    // The engine may still be using the texels the CPU is about to overwrite.
    if (!(ppdev->flAppCompat2 & kNoIdleCpu)) vWaitForIdle(ppdev);
    const ULONG bpp = d.cBpp();
    {
        // The primary needs no window even when tiled, because pjLocalCpu has a view for it. The
        // enclosing block closes the window before the chain is checked.
        const BOOL bWindow = d.psp && d.bTiled() && !d.bPrimary;
        Window win(ppdev, bWindow ? &d : nullptr);
        BYTE* pjBase = bWindow ? win.pj : d.pjLocalCpu();
        if (!pjBase) return FALSE;
        vCopyRows(reinterpret_cast<const BYTE*>(s.pgbl->fpVidMem), s.pgbl->lPitch, pjBase, d.pgbl->lPitch, sp, bpp);
    }
    if (!d.psp) return FALSE;
    d.psp->flPriv |= SP_HW_CURRENT;
    // The chain is judged afresh from the source's texels here, where the video-memory copies
    // inherit the source's verdict through vCopyMipmapFlags.
    if (!(ppdev->flTexLoadState & TLS_TILING_RUNS) && (pdst->ddsCaps.dwCaps & DDSCAPS_MIPMAP) &&
        !(d.psp->flPriv & SP_NO_MIP_CHECK) && bpp > 8)
        vCheckMipmapChain(ppdev, psrc, pdst);
    return FALSE;
}

BOOL bTextureSubRectUpload(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs,
                           const RECTL* prd) {
    const Side s(ppdev, psrc), d(ppdev, pdst);
    Span sp;
    if (!bClip(s, d, prs, prd, &sp)) return FALSE;
    const ULONG bpt = d.cBits();
    // The pitch in bytes by way of pixels: 512 bytes at 16 bits are 256 pixels and 512 bytes
    // again. 4-bit formats take the surface's pitch as it stands.
    auto rowBytes = [&](const Side& x) {
        return bpt == 4 ? static_cast<ULONG>(x.pgbl->lPitch) : x.ulPitchPixels() * bpt / 8;
    };
    if (!(ppdev->flAppCompat2 & kNoIdleSubRect)) vWaitForIdle(ppdev);
    // Must come before the tiling branch below, which may read the level back out of this shadow.
    if (d.bShadow()) bUpdateTextureShadow(ppdev, psrc, pdst, prs, prd);
    const ULONG cjRow = rowBytes(d);
    // Both rectangles start at the origin and the rows are equally long, so one move takes all
    // rows, padding included: 64 rows of 512 bytes are 32768. bInsideNode must accept that length
    // on both sides first.
    if (d.psp && !d.bShadow() && !sp.sx && !sp.sy && !sp.dx && !sp.dy && cjRow == rowBytes(s)) {
        BYTE* pjS = pjCpuView(s);
        BYTE* pjD = pjCpuView(d);
        const ULONG cj = sp.cy * cjRow;
        if (pjS && pjD && bInsideNode(s, cj) && bInsideNode(d, cj)) std::memmove(pjD, pjS, cj);
    } else if (d.bPrimary || (d.psp && !d.bShadow() && !(d.fl() & SP_NONLOCAL))) {
        std::optional<Window> ws;
        BYTE* pjS = pjSourceBase(ppdev, s, ws);
        if (!pjS) return FALSE;
        std::optional<Window> wd;
        BYTE* pjD = d.bPrimary ? ppdev->pjPrimary : d.bTiled() ? wd.emplace(ppdev, &d).pj : d.pjLocalCpu();
        if (!pjD) return FALSE;
        vCopyRows(pjS, s.pgbl->lPitch, pjD, d.pgbl->lPitch, sp, bpt);
    } else if (d.psp) {
        // The tiling routine lays a level out from its origin: a rectangle elsewhere has no place in it.
        const BOOL bFromShadow = bCompressed(d.pgbl) && s.bShadow() && d.psp->pvShadow;
        // A level taken from the shadow is exempt, since it is laid out again as a whole from its
        // origin.
        if (!bFromShadow && (sp.dx || sp.dy)) return FALSE;
        std::optional<Window> ws;
        BYTE* pjS = bFromShadow ? static_cast<BYTE*>(d.psp->pvShadow) : pjSourceBase(ppdev, s, ws);
        BYTE* pjD = pjCpuView(d);
        if (!pjS || !pjD) return FALSE;
        ULONG cx = sp.cx, cy = sp.cy;
        if (bFromShadow) cx = d.pgbl->wWidth, cy = d.pgbl->wHeight;
        else pjS += sp.sy * static_cast<ULONG>(s.pgbl->lPitch) + sp.sx * bpt / 8;
        // hrTile takes its addresses and kind of memory from the surfaces, so both are made to
        // describe the bases chosen above, with the destination posing as non-local. Everything
        // saved here must be restored before the function goes on.
        const FLATPTR fpSrcKept = s.pgbl->fpVidMem, fpDstKept = d.pgbl->fpVidMem;
        const ULONG flKept = d.psp->flPriv, flStateKept = ppdev->flTexLoadState;
        s.pgbl->fpVidMem = reinterpret_cast<FLATPTR>(pjS);
        d.pgbl->fpVidMem = reinterpret_cast<FLATPTR>(pjD);
        d.psp->flPriv = (d.psp->flPriv & ~SP_LOCAL) | SP_NONLOCAL;
        ppdev->flTexLoadState |= TLS_TILING_RUNS;
        hrTile(psrc, pdst, cx, cy, ppdev, FALSE);
        s.pgbl->fpVidMem = fpSrcKept, d.pgbl->fpVidMem = fpDstKept;
        // Restores the old flags but keeps SP_HW_CURRENT if the tiling routine set it.
        d.psp->flPriv = flKept | (d.psp->flPriv & SP_HW_CURRENT);
        ppdev->flTexLoadState = flStateKept;
    }
    if (!d.psp) return FALSE;
    d.psp->flPriv |= SP_HW_CURRENT;
    // Works only after flTexLoadState has been restored; with TLS_TILING_RUNS still set it would
    // return at once.
    vCopyMipmapFlags(ppdev, s, d);
    return FALSE;
}

BOOL bUpdateTextureShadow(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, const RECTL* prs,
                          const RECTL* prd) {
    const Side s(ppdev, psrc), d(ppdev, pdst);
    Span sp;
    // Needs both the flag and the buffer; without either, the call does nothing.
    if (!d.bShadow() || !d.psp->pvShadow || !bClip(s, d, prs, prd, &sp)) return FALSE;
    std::optional<Window> win;
    BYTE* pjS;
    if (s.bShadow()) pjS = static_cast<BYTE*>(s.psp->pvShadow);
    else if (s.bTiled() && !s.bPrimary) pjS = win.emplace(ppdev, &s).pj;
    else pjS = pjCpuView(s);
    if (!pjS) return FALSE;
    BYTE* pjShadow = static_cast<BYTE*>(d.psp->pvShadow);
    const ULONG bpt = d.cBits();
    // Formats of 4 or 8 bits go through the block copy, which is given surface widths; the others
    // are copied row by row with pitches.
    if (bpt == 4 || bpt == 8) {
        vCopyBlockRect(pjS, pjShadow, s.pgbl->wWidth, d.pgbl->wWidth, sp.sx, sp.sy, sp.dx, sp.dy, bpt, bpt, sp.cx, sp.cy);
    } else {
        vCopyRows(pjS, s.pgbl->lPitch, pjShadow, d.pgbl->lPitch, sp, bpt);
    }
    d.psp->flPriv |= SP_SHADOW_VALID;
    return FALSE;
}

// Fills pus row by row with n * n texels as red, green and blue, each in its format's own range;
// alpha is dropped. On FALSE nothing has been written.
BOOL bReadMiddleTexels(PDEV* ppdev, USHORT (*pus)[3], PDD_SURFACE_LOCAL plcl, ULONG n) {
    const Side x(ppdev, plcl);
    const ULONG w = x.pgbl->wWidth, h = x.pgbl->wHeight, bpp = x.cBpp();
    // A level narrower than the block read would be read past its edge.
    if (w < std::max<ULONG>(n, 4) || h < std::max<ULONG>(n, 4) || (bpp != 16 && bpp != 32)) return FALSE;
    // Centres the block: a width of 64 with n = 4 reads columns 30 to 33, and the next level, 32
    // wide with n = 2, reads 15 and 16, the same part of the picture.
    const ULONG x0 = w / 2 - n / 2, y0 = h / 2 - n / 2;
    const LONG lPitch = x.pgbl->lPitch;
    if (lPitch <= 0 || (x0 + n) * bpp / 8 > static_cast<ULONG>(lPitch)) return FALSE;
    std::optional<Window> win;
    BYTE* pj;
    if (plcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) pj = reinterpret_cast<BYTE*>(x.pgbl->fpVidMem);
    else if (x.fl() & SP_NONLOCAL) pj = x.pjUserCpu();
    else if (x.bTiled() && !x.bPrimary) pj = win.emplace(ppdev, &x).pj;
    else pj = x.pjLocalCpu();
    if (!pj) return FALSE;
    const ULONG green = x.pgbl->ddpfSurface.dwGBitMask;
    for (ULONG j = 0; j < n; ++j)
        for (ULONG i = 0; i < n; ++i) {
            // Cleared because a 16-bit texel fills only the low half.
            ULONG t = 0;
            std::memcpy(&t, pj + (y0 + j) * static_cast<ULONG>(lPitch) + (x0 + i) * bpp / 8, bpp / 8);
            USHORT* c = pus[j * n + i];
            if (bpp == 32) c[0] = (t >> 16) & 0xFF, c[1] = (t >> 8) & 0xFF, c[2] = t & 0xFF;
            else if (green == 0xF0) c[0] = (t >> 8) & 0xF, c[1] = (t >> 4) & 0xF, c[2] = t & 0xF;
            else if (green == 0x3E0) c[0] = (t >> 10) & 0x1F, c[1] = (t >> 5) & 0x1F, c[2] = t & 0x1F;
            else c[0] = (t >> 11) & 0x1F, c[1] = (t >> 5) & 0x3F, c[2] = t & 0x1F;
        }
    return TRUE;
}

// Judges the source's levels but records the verdict on the destination. When a level is absent or
// cannot be read, neither bit is set, and vPrepare then treats the chain as full.
VOID vCheckMipmapChain(PDEV* ppdev, PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst) {
    const DDPIXELFORMAT& pf = psrc->lpGbl->ddpfSurface;
    // The tolerance follows the channel range: 128 for 8-bit blue, 16 for 565 and 555, and 8 for
    // the rest.
    const int tol = pf.dwBBitMask == 0xFF ? 128 : (pf.dwGBitMask == 0x7E0 || pf.dwGBitMask == 0x3E0) ? 16 : 8;
    SURFPRIV* pspDst = psurfpriv(pdst);
    if (!psrc->lpAttachList || !pspDst) return;
    USHORT top[16][3], next[4][3];
    if (!bReadMiddleTexels(ppdev, top, psrc, 4)) return;
    PDD_SURFACE_LOCAL pnext = psrc->lpAttachList->lpAttached;
    // The mean of each 2 x 2 block of the middle texels against the next level's middle.
    if (!pnext || !bReadMiddleTexels(ppdev, next, pnext, 2)) return;
    BOOL bDiffers = FALSE;
    for (ULONG b = 0; b < 4; ++b) {
        // Block 3 starts at column 2, row 2, so it averages entries 10, 11, 14 and 15 of top and
        // is held against next[3].
        const ULONG bx = (b & 1) * 2, by = (b >> 1) * 2;
        for (ULONG c = 0; c < 3; ++c) {
            const int mean = (top[by * 4 + bx][c] + top[by * 4 + bx + 1][c] + top[(by + 1) * 4 + bx][c] +
                              top[(by + 1) * 4 + bx + 1][c]) >> 2;
            // One channel of one block is enough, and a difference equal to the tolerance still
            // passes.
            if (std::abs(mean - next[b][c]) > tol) bDiffers = TRUE;
        }
    }
    pspDst->flPriv |= kMipChecked | (bDiffers ? kMipDiffers : 0);
}
