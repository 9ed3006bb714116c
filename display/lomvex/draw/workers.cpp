// The register workers of the blits: fills with or without a pattern, copies from video memory in an
// overlap-safe direction, and sources in system memory through the CPU-blit ring.
#include <cstring>

#include "lomvex/draw/blt.h"

namespace {

// Writes two registers without reserving queue room, so the callers' vQueueReserve counts already
// include them. In vBitBlt_Pattern the 7 is the colour depth, these two, position, size, command
// and trigger.
VOID vDstRegs(PDEV* ppdev) {
    BYTE** r = ppdev->pRegBlt;
    vReg32(r[BLT_DST_ADDR], ppdev->ulDstOffset);
    vReg32(r[BLT_DST_PITCH], ppdev->cyDstLimit << 16 | ppdev->lDstPitch);
}

ULONG ulWidth(const RECTL* prcl) { return static_cast<ULONG>(prcl->right - prcl->left); }
ULONG ulHeight(const RECTL* prcl) { return static_cast<ULONG>(prcl->bottom - prcl->top); }

// Source rows into ring slots, a band per slot: `fill` writes row `y` (0 = the rectangle's top) at pj.
template <typename Fill>
VOID vRingBands(PDEV* ppdev, const RECTL* prcl, ULONG ulSlotPitch, ULONG ulCommand, Fill fill) {
    BYTE** r = ppdev->pRegBlt;
    // ulSlotPitch must be nonzero and no larger than BLT_SLOT_BYTES, so that a band has at least
    // one row and y advances.
    ULONG cRowsPerSlot = BLT_SLOT_BYTES / ulSlotPitch;
    ULONG cy = ulHeight(prcl);
    for (ULONG y = 0; y < cy;) {
        ULONG c = cy - y < cRowsPerSlot ? cy - y : cRowsPerSlot;
        BYTE* pjSlot = pjNextBltSlot(ppdev);
        vQueueReserve(ppdev, 3);
        vReg32(r[BLT_SRC_ADDR], static_cast<ULONG>(pjSlot - ppdev->pjVideoRam));
        // A 16-bit write changes only the y half of the position. The x half stays as the caller
        // set it through BLT_DST_X, and the width set through BLT_SIZE likewise survives the
        // BLT_HEIGHT write.
        vReg16(r[BLT_DST_XY], prcl->top + y);
        vReg16(r[BLT_HEIGHT], c);
        // All rows of the band are in the slot before the command and trigger are written.
        for (ULONG i = 0; i < c; ++i) fill(pjSlot + i * ulSlotPitch, y + i);
        vQueueReserve(ppdev, 2);
        vReg32(r[BLT_COMMAND], ulCommand);
        vReg32(r[BLT_TRIGGER], 0);
        y += c;
    }
}

// Stores the low cj bytes of ul, which on a little-endian machine are the pixel; cj must not
// exceed 4.
VOID vPutPixel(BYTE* pj, ULONG cj, ULONG ul) { std::memcpy(pj, &ul, cj); }

}  // namespace

// Loads the pattern registers and returns the bits to OR into the command. A solid brush returns 0
// just as no pattern does, because its colour travels in the foreground register alone.
ULONG ulSetupPattern(PDEV* ppdev, ULONG rop, const BRUSHINFO* pbi) {
    BYTE** r = ppdev->pRegBlt;
    if (!pbi || !ulRopUsesPattern(rop)) return 0;
    if (!pbi->prb) {
        vQueueReserve(ppdev, 1);
        vReg32(r[BLT_PAT_FORE], pbi->ulSolid);
        return 0;
    }
    if (pbi->prb->fl & RB_MONO) {
        vQueueReserve(ppdev, 2);
        vReg32(r[BLT_PAT_FORE], pbi->prb->ulFore);
        vReg32(r[BLT_PAT_BACK], pbi->prb->ulBack);
        vLoadMonoPattern(ppdev, r[BLT_MONO_PATTERN], pbi);
        return CMD_MONO_PATTERN;
    }
    vLoadColorPattern(ppdev, pbi);
    return CMD_COLOR_PATTERN;
}

VOID vBitBlt_Pattern(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi) {
    BYTE** r = ppdev->pRegBlt;
    ULONG ulPat = ulSetupPattern(ppdev, rop, pbi);
    vQueueReserve(ppdev, 7);
    vReg8(r[BLT_COLOR_DEPTH], ppdev->jColorDepth);
    vDstRegs(ppdev);
    // x goes in the high half and y in the low one. The USHORT cast keeps the sign bits of a
    // negative top out of x.
    vReg32(r[BLT_DST_XY], static_cast<ULONG>(prcl->left) << 16 | static_cast<USHORT>(prcl->top));
    vReg32(r[BLT_SIZE], ulHeight(prcl) << 16 | ulWidth(prcl));
    // rop is a single ROP3 byte here. PATCOPY, 0xF0, lands in bits 8 to 15, below the direction
    // bits.
    vReg32(r[BLT_COMMAND], rop << 8 | CMD_X_INC | CMD_Y_INC | ulPat);
    vReg32(r[BLT_TRIGGER], 0);
}

VOID vBitBlt_NoPat(PDEV* ppdev, const RECTL* prcl, ULONG rop) { vBitBlt_Pattern(ppdev, prcl, rop, nullptr); }

// A brush record with a null prb takes the solid path of ulSetupPattern.
VOID vBitBlt_PatSolid(PDEV* ppdev, const RECTL* prcl, ULONG rop, ULONG ulColor) {
    BRUSHINFO bi{ulColor, nullptr, {0, 0}};
    vBitBlt_Pattern(ppdev, prcl, rop, &bi);
}

VOID vBitBlt_PatMono(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi) {
    vBitBlt_Pattern(ppdev, prcl, rop, pbi);
}

VOID vBitBlt_PatColor(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi) {
    vBitBlt_Pattern(ppdev, prcl, rop, pbi);
}

VOID vBitBlt_Src(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, const BLTJOB& job) {
    BYTE** r = ppdev->pRegBlt;
    ULONG rop = job.rop;
    ULONG ulPat = ulSetupPattern(ppdev, rop, job.pbi);
    ULONG cx = ulWidth(prcl);
    ULONG depth = ppdev->jColorDepth << 24;
    if (job.kind == SRC_SCREEN) {
        ULONG dir = 0;
        LONG sx = pptlSrc->x, sy = pptlSrc->y, dx = prcl->left, dy = prcl->top;
        // When the source lies left of the destination, the copy starts at the last column and
        // runs right to left, so overlapping pixels are read before they are overwritten; rows
        // follow the same rule. Source (100,100) to rectangle (101,101)-(201,151) starts at source
        // (199,149) and destination (200,150) with neither increment bit.
        if (pptlSrc->x < prcl->left) {
            sx += cx - 1;
            dx = prcl->right - 1;
        } else {
            dir |= CMD_X_INC;
        }
        if (pptlSrc->y < prcl->top) {
            sy += ulHeight(prcl) - 1;
            dy = prcl->bottom - 1;
        } else {
            dir |= CMD_Y_INC;
        }
        vQueueReserve(ppdev, 9);
        vReg32(r[BLT_SRC_ADDR], static_cast<ULONG>(ppdev->ulSrcOffset));
        vReg32(r[BLT_SRC_PITCH], depth | (ppdev->lSrcPitch & 0xFFFF));
        vReg32(r[BLT_SRC_XY], static_cast<ULONG>(sx) << 16 | static_cast<USHORT>(sy));
        vReg32(r[BLT_DST_XY], static_cast<ULONG>(dx) << 16 | static_cast<USHORT>(dy));
        vDstRegs(ppdev);
        vReg32(r[BLT_SIZE], ulHeight(prcl) << 16 | cx);
        vReg32(r[BLT_COMMAND], rop << 8 | dir | ulPat);
        vReg32(r[BLT_TRIGGER], 0);
        return;
    }
    const BYTE* pjSrc = job.pjSrc;
    LONG lDelta = job.lSrcDelta;
    ULONG cj = ppdev->cjPixel;
    if (job.kind == SRC_1BPP) {
        // A 1bpp row is copied from a whole byte, so the blit begins up to 7 pixels left of the
        // rectangle and the clip registers cut those off. Source x 13 with left 100 gives x0 = 95.
        LONG x0 = prcl->left - (pptlSrc->x & 7);
        ULONG cxAll = static_cast<ULONG>(prcl->right - x0);
        ULONG p = (cxAll + 7) / 8;
        vQueueReserve(ppdev, 10);
        vReg32(r[BLT_SRC_PITCH], depth | p);
        vReg32(r[BLT_SRC_XY], 0);
        vReg16(r[BLT_DST_X], static_cast<ULONG>(x0));
        vDstRegs(ppdev);
        vReg16(r[BLT_SIZE], cxAll);
        vReg32(r[BLT_SRC_FORE], XLATEOBJ_iXlate(job.pxlo, 1));
        vReg32(r[BLT_SRC_BACK], XLATEOBJ_iXlate(job.pxlo, 0));
        vReg32(r[BLT_CLIP_LT], static_cast<ULONG>(prcl->top) << 16 | static_cast<USHORT>(prcl->left));
        vReg32(r[BLT_CLIP_RB], static_cast<ULONG>(prcl->bottom) << 16 | static_cast<USHORT>(prcl->right));
        ULONG cmd = rop << 8 | CMD_CLIP | CMD_X_INC | CMD_Y_INC | CMD_RING | CMD_MONO_SOURCE | ulPat;
        vRingBands(ppdev, prcl, p, cmd, [&](BYTE* pj, ULONG y) {
            std::memcpy(pj, pjSrc + (pptlSrc->y + static_cast<LONG>(y)) * lDelta + pptlSrc->x / 8, p);
        });
        return;
    }
    ULONG ulSrcX = 0, cPixels = cx;
    LONG xFirst = pptlSrc->x;
    // Whole bytes are expanded, so an odd start brings one extra pixel on the left, which the
    // source x of 1 skips. For x = 3 and cx = 50, cjRow is 27 - 1 = 26, cPixels 52 and xFirst 2.
    if (job.kind == SRC_4BPP) {
        ULONG cjRow = static_cast<ULONG>((pptlSrc->x + 1 + static_cast<LONG>(cx)) / 2 - pptlSrc->x / 2);
        cPixels = 2 * cjRow;
        ulSrcX = pptlSrc->x & 1;
        xFirst = pptlSrc->x & ~1;
    }
    // Rows in a slot are padded to 16 bytes: 52 pixels of 2 bytes make 104, rounded up to 112.
    ULONG p = ((cPixels * cj) + 15) & 0xFFF0;
    vQueueReserve(ppdev, 6);
    vReg32(r[BLT_SRC_PITCH], depth | p);
    vReg32(r[BLT_SRC_XY], ulSrcX << 16);
    vReg16(r[BLT_DST_X], static_cast<ULONG>(prcl->left));
    vDstRegs(ppdev);
    vReg16(r[BLT_SIZE], cx);
    ULONG cmd = rop << 8 | CMD_X_INC | CMD_Y_INC | CMD_RING | ulPat;
    vRingBands(ppdev, prcl, p, cmd, [&](BYTE* pj, ULONG y) {
        // The cast keeps the product signed, so a negative lDelta walks a bottom-up bitmap
        // correctly.
        const BYTE* row = pjSrc + (pptlSrc->y + static_cast<LONG>(y)) * lDelta;
        if (job.kind == SRC_SYSTEM) {
            std::memcpy(pj, row + xFirst * static_cast<LONG>(cj), cx * cj);
        } else if (job.kind == SRC_8BPP) {
            for (ULONG i = 0; i < cx; ++i) vPutPixel(pj + i * cj, cj, XLATEOBJ_iXlate(job.pxlo, row[xFirst + i]));
        } else {
            for (ULONG i = 0; i < cPixels; ++i) {
                BYTE b = row[(xFirst + static_cast<LONG>(i)) / 2];
                // xFirst is even, so an even i is the high nibble of its byte and an odd i the low
                // one.
                vPutPixel(pj + i * cj, cj, XLATEOBJ_iXlate(job.pxlo, (i & 1) ? b & 0xF : b >> 4));
            }
        }
    });
}
