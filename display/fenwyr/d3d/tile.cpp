// The tiled texture upload: linear texels rewritten into the layout the texture units read. Large
// local levels go through a copy window, whose hardware tiles them; everything else is laid out here.
#include "fenwyr/d3d/d3d.h"

namespace {
// Rewrites linear texels into 2 KB tiles, by software or through a copy window.
// hrUploadTiledTexture is the way in: it refreshes the shadow copy, hands FourCC levels to
// hrUploadCompressed, and for the rest builds the surface descriptor and picks a path. Large
// levels are copied by row or by tile; small ones go through vPlaceSmallLevel, whose writes
// TileSink sends to the window or to vTilePutDword. The descriptor in SURFPRIV is shared with the
// aperture code, which loads it into the slot register, so it must be stored before a slot is
// taken.
constexpr ULONG kTileBytes = 2048;
constexpr ULONG kDescSmallTile = 0x00100000;

// The texel size sits in the top two bits of a descriptor: 1 for 8 bits, 2 for 16, 3 for 32.
// ulTexelBitsOf reads it back, so the two must change together.
ULONG ulSizeBits(ULONG cBits) { return cBits == 8 ? 0x40000000u : cBits == 16 ? 0x80000000u : 0xC0000000u; }
ULONG ulTexelBitsOf(ULONG d) { return d >> 30 == 1 ? 8 : d >> 30 == 2 ? 16 : 32; }
// Width times rows must give kTileBytes: 64 x 32 for 8-bit texels, 128 x 16 for the others.
ULONG ulTileWidthBytes(ULONG cBits) { return cBits == 8 ? 64 : 128; }
ULONG ulTileRows(ULONG cBits) { return cBits == 8 ? 32 : 16; }
// Packs a row and a byte into one position. vTilePutDword divides by the same stride, so a byte
// offset must stay below it or it would count as a later row.
ULONG ulPositionStride(ULONG cBits) { return cBits == 16 ? 4096 : 8192; }

// Offset of byte x of row y inside one tile.
ULONG ulInTile(ULONG cBits, ULONG x, ULONG y) {
    // A tile is built of cells eight rows high: 4 bytes wide for 8-bit texels, 16 for 16-bit and
    // 32 for 32-bit. For 8 bits, x = 5 and y = 9 give 512 + 32 + 4 + 1 = 549.
    switch (cBits) {
    case 8: return (y >> 3) * 512 + (x >> 2) * 32 + (y & 7) * 4 + (x & 3);
    case 16: return (y >> 3) * 1024 + (x >> 4) * 128 + (y & 7) * 16 + (x & 15);
    default: return (y >> 3) * 1024 + (x >> 5) * 256 + (y & 7) * 32 + (x & 31);
    }
}

ULONG ulRd(const BYTE* pj) {
    ULONG ul;
    // Copying bytes lets pj have any alignment, which a ULONG read through a cast pointer would
    // not.
    std::memcpy(&ul, pj, 4);
    return ul;
}
VOID vWr(BYTE* pj, ULONG ul) { std::memcpy(pj, &ul, 4); }

BOOL bDxt(DWORD fcc, char c) { return fcc == MAKEFOURCC('D', 'X', 'T', c); }
BOOL bSixteenByteBlocks(DWORD fcc) { return bDxt(fcc, '2') || bDxt(fcc, '3') || bDxt(fcc, '4') || bDxt(fcc, '5'); }

// Where the small-level placement writes: rows of a copy window, or the tile layout in software.
struct TileSink {
    PDEV* ppdev;
    SURFPRIV* psp;
    BYTE* pjWindow;  // null: software layout
    ULONG ulPitch;
    ULONG ulDesc;
    FLATPTR fpBase;
    BOOL b2K;
    ULONG cBits;

    VOID vPut(ULONG row, ULONG byte, ULONG value) const {
        // byte must be a multiple of four: a dword that straddled two cells of the tile layout
        // would land in the wrong place.
        if (pjWindow) vWr(pjWindow + row * ulPitch + byte, value);
        else vTilePutDword(ulDesc, fpBase, row * ulPositionStride(cBits) + byte, value, b2K);
    }
    // The next 2 KB of the level: the window is pointed at it, the software layout told of it.
    VOID vNextTile() {
        // The low descriptor bits hold the address, in 2 KB units for the new layout and in
        // 32-byte units for the old, so one tile on is 1 or 64.
        ulDesc += b2K ? 1 : kTileBytes / 32;
        if (!pjWindow) return;
        if (psp->ulDescriptor != ulDesc) psp->ulDescriptor = ulDesc;
        // The rebind writes psp->ulDescriptor to the slot's register, so the new value has to be
        // stored first. Until then the window still shows the previous tile.
        vRebindCopyAperture(ppdev, psp);
    }
};

// Texel (x, y) of the repeated image: the source repeats across and down.
ULONG ulRepeatedDword(const BYTE* pjSrc, ULONG lPitch, ULONG w, ULONG h, ULONG cBits, ULONG xByte, ULONG y) {
    const ULONG cj = cBits / 8, rb = w * cj;
    BYTE ab[4];
    for (ULONG i = 0; i < 4; ++i) {
        ULONG b = xByte + i;
        // Picks the texel modulo the width, then the byte within it. A 16-bit image one texel wide
        // yields source bytes 0, 1, 0, 1 for the dword at 0.
        ab[i] = pjSrc[(y % h) * lPitch + (b / cj % w) * cj + (b % cj) % rb];
    }
    return ulRd(ab);
}

// A block of the repeated image, cx texels by cy rows from texel (sx, sy), at (row, byte) of the view.
VOID vPutBlock(const TileSink& k, const BYTE* pjSrc, ULONG lPitch, ULONG w, ULONG h, ULONG sx, ULONG sy, ULONG cx,
               ULONG cy, ULONG row, ULONG byte) {
    const ULONG cj = k.cBits / 8;
    // Works in whole dwords, so cx * cj has to be a multiple of four; the smallest block used,
    // four 8-bit texels, is just one dword.
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx * cj; x += 4)
            k.vPut(row + y, byte + x, ulRepeatedDword(pjSrc, lPitch, w, h, k.cBits, sx * cj + x, sy + y));
}

VOID vPlaceSmallLevel(TileSink& k, const BYTE* pjSrc, ULONG lPitch, ULONG w, ULONG h, BOOL bMipmap, BOOL bNonLocal) {
    const ULONG cBits = k.cBits, cj = cBits / 8, rb = w * cj;
    const BOOL bWideTexel = cBits != 8;
    // Read only by the cases where both sides are 2 or less.
    const ULONG ulCol = bWideTexel && bNonLocal && bMipmap ? 0 : 4;  // texel column of the 4 x 4 blocks
    if (w == h && w >= 4 && w <= 32) {
        const ULONG cyStrip = w == 4 ? 4 : 8;
        for (ULONG s = 0; s * cyStrip < h; ++s) {
            // Strips go in pairs, the odd one to the right of the even one. A 32 x 32 level has
            // four strips, at rows 0, 0, 8 and 8.
            ULONG row = (s / 2) * 8, byte = (s & 1) * rb;
            vPutBlock(k, pjSrc + s * cyStrip * lPitch, lPitch, w, cyStrip, 0, 0, w, cyStrip, row, byte);
        }
        return;
    }
    if (w == h && w <= 2) {
        ULONG row = 0;
        // A 1 x 1 level goes four rows down, except as a 16- or 32-bit mipmap level, which stays
        // at row 0 as 2 x 2 levels do.
        if (w == 1 && !(bWideTexel && bMipmap)) row = 4;
        vPutBlock(k, pjSrc, lPitch, w, h, 0, 0, 4, 4, row, ulCol * cj);
        return;
    }
    if ((w == 4 && h <= 2) || (w <= 2 && h == 4)) {
        vPutBlock(k, pjSrc, lPitch, w, h, 0, 0, 4, 4, 0, 0);
        return;
    }
    // Square levels have already returned, so only 1 x 2 and 2 x 1 arrive here.
    if (w <= 2 && h <= 2) {
        vPutBlock(k, pjSrc, lPitch, w, h, 0, 0, 4, 4, 0, ulCol * cj);
        return;
    }
    // Repeated out to whole 8 x 8 blocks, which then fill the tile's view in reading order.
    const ULONG W = w < 8 ? 8 : w, H = h < 8 ? 8 : h;
    ULONG cxBlock = W < 8 ? W : 8, cyBlock = H < 8 ? H : 8;
    // A 128 x 16 level of 8-bit texels then has its left 64 columns in rows 0 to 15 of the tile
    // and its right 64 in rows 16 to 31. Blocks of eight rows would interleave the halves.
    if (cBits == 8 && H == 16 && W > 64) cyBlock = 16;
    const ULONG cjView = ulTileWidthBytes(cBits), cyView = ulTileRows(cBits);
    ULONG row = 0, byte = 0;
    for (ULONG by = 0; by < H; by += cyBlock)
        for (ULONG bx = 0; bx < W; bx += cxBlock) {
            // The wrap must come before the test for a full tile, since only a wrap advances row;
            // byte is therefore 0 whenever a new tile begins. With 16-bit texels a tile takes
            // eight blocks across and two down, so the 17th block moves on.
            if (byte + cxBlock * cj > cjView) byte = 0, row += cyBlock;
            if (row + cyBlock > cyView) {
                k.vNextTile();
                row = 0;
            }
            vPutBlock(k, pjSrc, lPitch, w, h, bx, by, cxBlock, cyBlock, row, byte);
            byte += cxBlock * cj;
        }
}

// Blocks in pairs, one above the other, 16 columns to a group and pr pair rows to a tile.
ULONG ulPairOffset(ULONG c, ULONG r, ULONG cBlocksAcross, ULONG cPairRows, ULONG cjBlock) {
    const ULONG cols = cBlocksAcross < 16 ? cBlocksAcross : 16;
    // A full group is 2 KB either way: 16 columns x 8 pair rows x 2 blocks x 8 bytes, or 16 x 4 x
    // 2 x 16.
    const ULONG cTileRows = cjBlock == 8 ? 8 : 4, pr = cPairRows < cTileRows ? cPairRows : cTileRows;
    const ULONG cTilesAcross = (cBlocksAcross + 15) / 16;
    const ULONG k = r / 2, tile = (k / cTileRows) * cTilesAcross + c / 16;
    // Whole tiles before this one, then whole pairs, then the lower block of the pair. In a level
    // of 16 x 16 eight-byte blocks, block (3, 5) is in pair row 2, at (2 * 16 + 3) * 16 + 8 = 568.
    return tile * cols * pr * 2 * cjBlock + ((k % cTileRows) * cols + c % 16) * 2 * cjBlock + (r & 1) * cjBlock;
}

// Codes for ulReplicateIndices: 3 spreads one texel over four, 1 repeats two, 0 changes nothing.
ULONG ulSideRule(ULONG n) { return n == 1 ? 3 : n == 2 ? 1 : 0; }

// The pair layout of a whole level; a single block column or row stands in for its missing neighbour.
VOID vTilePairs(BYTE* pjDst, ULONG w, ULONG h, const BYTE* pjSrc, ULONG cjBlock, BOOL bReplicate) {
    const ULONG bw = w < 4 ? 1 : w / 4, bh = h < 4 ? 1 : h / 4;
    // At least two blocks each way are written, so the destination needs room for four even when
    // the source has one. The modulo on the source index supplies the copies.
    const ULONG cw = bw < 2 ? 2 : bw, ch = bh < 2 ? 2 : bh;
    for (ULONG r = 0; r < ch; ++r)
        for (ULONG c = 0; c < cw; ++c) {
            BYTE* pj = pjDst + ulPairOffset(c, r, cw, ch / 2, cjBlock);
            std::memcpy(pj, pjSrc + ((r % bh) * bw + c % bw) * cjBlock, cjBlock);
            // The index bits are the second dword of an eight-byte block, so bReplicate may be set
            // only with cjBlock 8.
            if (bReplicate) vWr(pj + 4, ulReplicateIndices(ulRd(pj + 4), ulSideRule(w), ulSideRule(h)));
        }
}

HRESULT hrUploadCompressed(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, ULONG w, ULONG h, PDEV* ppdev) {
    DD_SURFACE_GLOBAL* pgbl = pdst->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    const DWORD fcc = pgbl->ddpfSurface.dwFourCC;
    const BOOL bNonLocal = (psp->flPriv & SP_NONLOCAL) != 0;
    // A local surface's address comes from its heap node; without one there is nowhere to write.
    if (!bNonLocal && !psp->pnode) return E_NOTIMPL;
    BYTE* pjDst = bNonLocal ? reinterpret_cast<BYTE*>(pgbl->fpVidMem) : pjNodeCpu(ppdev, psp);
    const BYTE* pjSrc = reinterpret_cast<const BYTE*>(psrc->lpGbl->fpVidMem);
    if (bSixteenByteBlocks(fcc)) {
        if (w < 8 && h < 8) std::memcpy(pjDst, pjSrc, 16);
        else vTilePairs(pjDst, w, h, pjSrc, 16, FALSE);
        return DD_OK;
    }
    if (w >= 64 && h >= 64 && !bNonLocal && !(ppdev->flDriver & DRV_NEW_LAYOUT) &&
        (psp->ulLockSlot != SLOT_NONE || psp->pvShadow)) {
        // The six bits from bit 20, which vTilePutDword reads as tiles across, hold w / 64 here: 1
        // for 64, 2 for 128, up to 32 for 2048.
        ULONG ulWidth = w >= 2048 ? 0x16000000 : w >= 1024 ? 0x11000000 : w >= 512 ? 0x0C800000 : w >= 256 ? 0x08400000
                        : w >= 128 ? 0x04200000 : 0x00100000;
        ULONG d = (psp->pnode->ulAlignedOffset / 32) + ulWidth;
        if (psp->ulDescriptor != d) psp->ulDescriptor = d;
        if (!bAcquireCopyAperture(ppdev, pgbl)) return DDERR_OUTOFCAPS;
        // Eight bytes for each 16 texels make w * h / 2, and the source is taken as tightly
        // packed.
        std::memcpy(pjCopyWindow(ppdev, psp), pjSrc, w * h / 2);
        vReleaseCopyAperture(ppdev, pgbl);
        return DD_OK;
    }
    if ((w == 1 || w == 2) && w == h) {
        // 24 and 16 are where ulPairOffset would put blocks (1, 1) and (1, 0) of a level two
        // blocks square.
        ULONG cjSkip = (pdst->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? 0 : w == 1 ? 24 : 16;
        std::memcpy(pjDst + cjSkip, pjSrc, 8);
        vWr(pjDst + cjSkip + 4, ulReplicateIndices(ulRd(pjSrc + 4), ulSideRule(w), ulSideRule(h)));
        return DD_OK;
    }
    vTilePairs(pjDst, w, h, pjSrc, 8, w <= 2 || h <= 2);
    return DD_OK;
}
}  // namespace

BYTE* pjNodeCpu(PDEV* ppdev, const SURFPRIV* psp) {
    // Node offsets count from the same origin as fpPrimary, while pjFrameBuffer is the processor's
    // mapping, hence the subtraction. psp->pnode must not be null.
    return ppdev->pjFrameBuffer + psp->pnode->ulAlignedOffset - ppdev->fpPrimary;
}

ULONG ulReplicateIndices(ULONG ul, ULONG w, ULONG h) {
    if (w == 3) {
        // Each byte is one row of four 2-bit indices. A row of 0x02 becomes 0x0A here and 0xAA
        // after the next step.
        ul = (ul & 0x03030303) | (ul & 0x03030303) << 2;
        ul |= ul << 4;
    } else if (w == 1) {
        ul = (ul & 0x0F0F0F0F) | (ul & 0x0F0F0F0F) << 4;
    }
    // Rows are repeated after columns, so the row copied down is already filled across.
    if (h == 3) ul = (ul & 0xFF) * 0x01010101;
    else if (h == 1) ul = (ul & 0xFFFF) * 0x10001;
    return ul;
}

ULONG ulTileReciprocal(ULONG q) {
    float f = 1.0f / static_cast<float>(q);
    ULONG ul;
    std::memcpy(&ul, &f, 4);
    // Keeps the top ten mantissa bits and drops the exponent. For q = 96 the fraction is 0.333,
    // giving 341 and a field of 0x15500000; a power of two gives 0.
    return ((ul >> 13) & 0x3FF) << 20;
}

VOID vTilePutDword(ULONG d, FLATPTR fpBase, ULONG ulPos, ULONG ulValue, BOOL b2K) {
    const ULONG cBits = ulTexelBitsOf(d);
    FLATPTR fpLevel;
    ULONG cTilesAcross;
    if (!b2K) fpLevel = fpBase + (d & 0xFFFFF) * 32, cTilesAcross = (d >> 20) & 0x3F;
    else fpLevel = fpBase + (d & 0x3FFF) * kTileBytes, cTilesAcross = cBits == 32 ? (d >> 14) & 0x3F : (d >> 15) & 0x1F;
    const ULONG row = ulPos / ulPositionStride(cBits), byte = ulPos % ulPositionStride(cBits);
    const ULONG tw = ulTileWidthBytes(cBits), th = ulTileRows(cBits);
    // With 16-bit texels and two tiles across, row 20 and byte 130 fall in tile 1 * 2 + 1 = 3.
    const ULONG tile = (row / th) * cTilesAcross + byte / tw;
    vWr(reinterpret_cast<BYTE*>(fpLevel) + tile * kTileBytes + ulInTile(cBits, byte % tw, row % th), ulValue);
}

VOID vTileTexels(BYTE* pjDst, ULONG w, ULONG h, const BYTE* pjSrc, ULONG lPitch, ULONG cBits) {
    const ULONG rb = w * cBits / 8, tw = ulTileWidthBytes(cBits), th = ulTileRows(cBits);
    // Only whole tiles are counted; rows or bytes beyond the last whole tile are not written.
    for (ULONG ty = 0; ty < h / th; ++ty)
        for (ULONG tx = 0; tx < rb / tw; ++tx, pjDst += kTileBytes)
            for (ULONG y = 0; y < th; ++y)
                for (ULONG x = 0; x < tw; x += 4)
                    vWr(pjDst + ulInTile(cBits, x, y), ulRd(pjSrc + (ty * th + y) * lPitch + tx * tw + x));
}

VOID vCopyRowsToWindow(BYTE* pjWindow, ULONG w, ULONG h, ULONG ulPitch, const BYTE* pjSrc, ULONG lPitch, ULONG cBits) {
    // Rows are cut down to whole dwords.
    const ULONG rb = (w * cBits / 8) & ~3u;
    for (ULONG y = 0; y < h; ++y) std::memcpy(pjWindow + y * ulPitch, pjSrc + y * lPitch, rb);
}

VOID vCopyBlockRect(const BYTE* pjSrc, BYTE* pjDst, ULONG lSrc, ULONG lDst, ULONG sx, ULONG sy, ULONG dx, ULONG dy,
                    ULONG cSrcBits, ULONG cDstBits, ULONG cx, ULONG cy) {
    // The offsets and the destination pitch play no part here: cy rows of lSrc bytes move as one
    // run.
    if (cSrcBits != cDstBits || pjSrc == pjDst) {
        std::memmove(pjDst, pjSrc, lSrc * cy);
        return;
    }
    if (cSrcBits == 4 || cSrcBits == 8) {
        const ULONG cj = cSrcBits == 4 ? 8 : 16;
        // Pitches, positions and sizes are all in texels in this branch and are rounded up to
        // blocks, so 10 texels take 3.
        auto b = [](ULONG n) { return (n + 3) / 4; };
        for (ULONG y = 0; y < b(cy); ++y)
            std::memcpy(pjDst + ((b(dy) + y) * b(lDst) + b(dx)) * cj, pjSrc + ((b(sy) + y) * b(lSrc) + b(sx)) * cj,
                        b(cx) * cj);
        return;
    }
    for (ULONG y = 0; y < cy; ++y)
        std::memcpy(pjDst + (dy + y) * lDst + dx * cSrcBits, pjSrc + (sy + y) * lSrc + sx * cSrcBits, cx * cSrcBits);
}

BOOL bUntileTexture(PDD_SURFACE_LOCAL, PDD_SURFACE_LOCAL, ULONG, ULONG, PDEV*) { return FALSE; }

HRESULT hrUploadTiledTexture(PDD_SURFACE_LOCAL psrc, PDD_SURFACE_LOCAL pdst, ULONG w, ULONG h, PDEV* ppdev,
                             BOOL bWhole) {
    DD_SURFACE_GLOBAL* pgbl = pdst->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    if (!psp) return E_NOTIMPL;
    const DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    const BOOL bFourCC = (pf.dwFlags & DDPF_FOURCC) != 0;
    const ULONG cBits = pf.dwRGBBitCount;
    if (!bFourCC && cBits != 8 && cBits != 16 && cBits != 32) return E_NOTIMPL;
    // The layouts place levels whose sides are powers of two; others would be read and written past.
    if (!w || !h || (w & (w - 1)) || (h & (h - 1))) return E_NOTIMPL;
    const BOOL bNonLocal = (psp->flPriv & SP_NONLOCAL) != 0;
    // The engine may still be using the memory about to be overwritten, so it is let finish first.
    if (!(ppdev->flAppCompat2 & AC2_FLIP_NO_WAIT)) vWaitForIdle(ppdev);
    // Building the window changes the descriptor; a shadowed surface gets its own back once the
    // upload is done.
    const ULONG ulDescKept = psp->ulDescriptor;
    const BYTE* pjSrc = reinterpret_cast<const BYTE*>(psrc->lpGbl->fpVidMem);
    const ULONG lSrcPitch = static_cast<ULONG>(psrc->lpGbl->lPitch) & 0xFFFF;

    // Only a whole-level upload may refresh the shadow, and never one that the application
    // supplied through pvUser.
    if (bWhole && (psp->flPriv & SP_SHADOW) && !psp->pvUser && psp->pvShadow) {
        ULONG bpt = cBits ? cBits : bSixteenByteBlocks(pf.dwFourCC) ? 8 : bFourCC ? 4 : 16;
        if (bpt == 4 || bpt == 8) {
            vCopyBlockRect(pjSrc, static_cast<BYTE*>(psp->pvShadow), w, w, 0, 0, 0, 0, bpt, bpt, w, h);
        } else {
            for (ULONG y = 0; y < h; ++y)
                std::memcpy(static_cast<BYTE*>(psp->pvShadow) + y * static_cast<ULONG>(pgbl->lPitch),
                            pjSrc + y * lSrcPitch, w * bpt / 8);
        }
        psp->flPriv |= SP_SHADOW_VALID;
    }
    if (bFourCC) {
        HRESULT hr = hrUploadCompressed(psrc, pdst, w, h, ppdev);
        if (psp->flPriv & SP_SHADOW) psp->ulDescriptor = ulDescKept;
        if (hr == DD_OK) psp->flPriv |= SP_HW_CURRENT;
        return hr;
    }

    const BOOL b2K = (ppdev->flDriver & DRV_NEW_LAYOUT) != 0;
    const ULONG P = b2K ? psp->ulHwPitch : cBits == 32 ? 8192 : 4096;
    ULONG ulRound = 0;
    const BOOL bSmall = bIsSmallTexture(w, h, cBits, &ulRound);
    const BOOL bWindow = !bNonLocal && (psp->ulLockSlot != SLOT_NONE || psp->pvShadow);
    if (!bNonLocal && !psp->pnode) return E_NOTIMPL;
    // A local level that takes no lock slot is laid out by software at its own address.
    const FLATPTR fpLevel = bNonLocal ? pgbl->fpVidMem : reinterpret_cast<FLATPTR>(pjNodeCpu(ppdev, psp));
    // In software the address comes from fpBase, so the address bits start at 0 and count only the
    // tiles that vNextTile moves on.
    ULONG d = bWindow ? (b2K ? psp->pnode->ulAlignedOffset / kTileBytes : psp->pnode->ulAlignedOffset / 32) : 0;
    ULONG F = 0;
    if (!b2K) {
        d += ulSizeBits(cBits);
        if (bSmall) d += kDescSmallTile;
        else d += (cBits == 32 ? ((w + 31) & 0xFFE0) / 32 : ((w + 63) & 0xFFC0) / 64) << 20;
    } else {
        d += ulSizeBits(cBits);
        ULONG A = bNonLocal ? 0 : psp->pnode->ulAlignedOffset % kTileBytes, Q = pgbl->wWidth;
        // Several small levels can share one 2 KB tile. F turns this level's byte offset in the
        // tile into its place in the window: at 32 bits, A = 1280 is cell 5, so F is 1024 + 32 =
        // 1056, which is row 8, byte 32 at a pitch of 128.
        if (bSmall) {
            Q = cBits == 32 ? 32 : 64;
            ULONG V = cBits == 32 ? A / 256 : A / 128;
            if (cBits == 8) F = (V >> 2) * 512 + (V & 3) * 16;
            else if (cBits == 16) F = V < 8 ? 16 * V : 1024 + 16 * (V - 8);
            else F = V < 4 ? 32 * V : 1024 + 32 * (V - 4);
            if (cBits != 8 && w == 1 && h == 1) F += 512;
        }
        d += (Q / 32) << 14;
        // The reciprocal of 32 has an empty mantissa, yet this one case takes all ones instead.
        d += cBits == 32 && Q == 32 ? 0x3FF00000 : ulTileReciprocal(Q);
    }
    BYTE* pjTarget = nullptr;
    if (bWindow) {
        // Taking a slot loads this descriptor into its register, so it has to be in place before
        // the call.
        if (psp->ulDescriptor != d) psp->ulDescriptor = d;
        if (!bAcquireCopyAperture(ppdev, pgbl)) return DDERR_OUTOFCAPS;
        pjTarget = pjCopyWindow(ppdev, psp) + (b2K && (pdst->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? F : 0);
    }
    if (!bSmall) {
        if (bWindow) vCopyRowsToWindow(pjTarget, w, h, P, pjSrc, lSrcPitch, cBits);
        else vTileTexels(reinterpret_cast<BYTE*>(fpLevel), w, h, pjSrc, lSrcPitch, cBits);
    } else {
        const BOOL bMipmap = (pdst->ddsCaps.dwCaps & DDSCAPS_MIPMAP) != 0;
        const BOOL bTiny = w == h && w <= 2;
        const BOOL bSquare = w == h && w >= 4 && w <= 32;
        FLATPTR fpBase = fpLevel;
        // fpBase matters only to the software layout. The shapes excepted here are placed from the
        // level's own address, the others from ulSmallOffset bytes before it.
        if (!bSquare && !(bTiny && (cBits == 8 || !bMipmap))) fpBase -= psp->ulSmallOffset;
        TileSink k{ppdev, psp, pjTarget, P, d, fpBase, b2K, cBits};
        vPlaceSmallLevel(k, pjSrc, lSrcPitch, w, h, bMipmap, bNonLocal);
    }
    if (bWindow) vReleaseCopyAperture(ppdev, pgbl);
    if (psp->flPriv & SP_SHADOW) psp->ulDescriptor = ulDescKept;
    // Current only once it is laid out: a failed upload leaves it to be done again.
    psp->flPriv |= SP_HW_CURRENT;
    // A level uploaded on its own is judged against the next one; a load in progress judges the chain itself.
    if (!(ppdev->flTexLoadState & TLS_TILING_RUNS) && (pdst->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && cBits > 8 &&
        !(psp->flPriv & SP_NO_MIP_CHECK))
        vCheckMipmapChain(ppdev, psrc, pdst);
    return DD_OK;
}
