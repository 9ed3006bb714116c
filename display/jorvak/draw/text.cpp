// DrvTextOut: glyph strings through the chip's mono text command, the opaque rectangle as a solid fill,
// clipping by the chip's clip window one rectangle at a time; what the chip cannot take goes to the
// engine on the scratch surface aimed at the target.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

constexpr ULONG CMD_TEXT = 0x63CC8260;
constexpr ULONG CMD_TEXT_CLIPPED = 0x67CCE260;
constexpr ULONG CMD_DST_PAIR = 0x1400;
constexpr ULONG CMD_OPAQUE = 0x4BCC8000;
constexpr LONG GLYPH_LIMIT = 256;  // the text command's geometry fields hold 0 to 255

struct CLIPENUM {
    ULONG c;
    RECTL arcl[50];
};

BOOL bOnScreen(PDEV* ppdev) { return ppdev->ulDstOffset == ppdev->ulPrimaryOffset; }
ULONG cjGlyph(const GLYPHBITS* pgb) { return static_cast<ULONG>((pgb->sizlBitmap.cx + 7) / 8 * pgb->sizlBitmap.cy); }
ULONG cGlyphDwords(const GLYPHBITS* pgb) { return (cjGlyph(pgb) + 3) / 4; }

// The glyph's bits as dwords; the last one is padded with zeros rather than read past the bits.
VOID vGlyphBits(PDEV* ppdev, const GLYPHBITS* pgb) {
    ULONG cj = cjGlyph(pgb);
    for (ULONG i = 0; i < cj; i += 4) {
        ULONG ul = 0;
        std::memcpy(&ul, pgb->aj + i, cj - i < 4 ? cj - i : 4);
        vFifoWrite(ppdev, ul);
    }
}

// The destination pair after the command word off the screen.
VOID vTextCommand(PDEV* ppdev, ULONG ulCmd) {
    if (bOnScreen(ppdev)) {
        vFifoWrite(ppdev, ulCmd);
        return;
    }
    vFifoWrite(ppdev, ulCmd | CMD_DST_PAIR);
    vFifoWrite(ppdev, ppdev->ulDstOffset);
    vFifoWrite(ppdev, ppdev->ulDstDesc);
    ppdev->bDstLoaded = TRUE;
}

// The glyphs of the string batch by batch, each with the position the chip draws it from: its own, or
// the first glyph's moved on by the character increment.
template <typename F>
BOOL bEnumGlyphs(STROBJ* pstro, F bGlyph) {
    ULONG n = 0;
    POINTL ptlFirst = {0, 0};
    auto batch = [&](GLYPHPOS* pgp, ULONG c) {
        for (ULONG i = 0; i < c; ++i, ++n) {
            if (n == 0) ptlFirst = pgp[i].ptl;
            POINTL ptl = pgp[i].ptl;
            if (pstro->ulCharInc) ptl = {ptlFirst.x + static_cast<LONG>(n * pstro->ulCharInc), ptlFirst.y};
            // A glyph without bits (an outline) is the engine's to draw.
            if (!pgp[i].pgdf || !pgp[i].pgdf->pgb || !bGlyph(pgp[i].pgdf->pgb, ptl)) return FALSE;
        }
        return TRUE;
    };
    if (pstro->pgp) return batch(pstro->pgp, pstro->cGlyphs);
    STROBJ_vEnumStart(pstro);
    BOOL bMore;
    do {
        ULONG c = 0;
        GLYPHPOS* pgp = nullptr;
        bMore = STROBJ_bEnum(pstro, &c, &pgp);
        if (pgp && !batch(pgp, c)) return FALSE;
    } while (bMore);
    return TRUE;
}

BOOL bTextUnclipped(PDEV* ppdev, STROBJ* pstro) {
    BOOL bFirst = TRUE;
    return bEnumGlyphs(pstro, [&](const GLYPHBITS* pgb, POINTL ptl) {
        // The geometry word holds the origin as an unsigned byte: a glyph reaching left of its
        // position is left to the engine too.
        if (static_cast<ULONG>(pgb->sizlBitmap.cx) >= GLYPH_LIMIT || static_cast<ULONG>(pgb->sizlBitmap.cy) >= GLYPH_LIMIT ||
            pgb->ptlOrigin.x >= GLYPH_LIMIT || pgb->ptlOrigin.y >= GLYPH_LIMIT || pgb->ptlOrigin.x < 0 || ptl.x < 0) {
            vWaitForIdle(ppdev);
            return FALSE;
        }
        ULONG g = cGlyphDwords(pgb);
        if (bFirst) {
            vFifoReserve(ppdev, (bOnScreen(ppdev) ? 2 : 4) + 2 + g);
            vTextCommand(ppdev, CMD_TEXT);
            vFifoWrite(ppdev, ppdev->ulTextForeColor);
            bFirst = FALSE;
        } else {
            vFifoReserve(ppdev, g + 5);
        }
        vFifoWrite(ppdev, ulPoint(ptl.x, ptl.y + pgb->ptlOrigin.y));
        vFifoWrite(ppdev, static_cast<ULONG>(pgb->ptlOrigin.x & 0xFF) | static_cast<ULONG>(pgb->sizlBitmap.cx & 0xFF) << 16 |
                              static_cast<ULONG>(pgb->sizlBitmap.cy & 0xFF) << 24);
        vGlyphBits(ppdev, pgb);
        return TRUE;
    });
}

// The clipped header: the window is the clip rectangle, with `lRight` as its last column.
VOID vClippedHeader(PDEV* ppdev, const RECTL& rcl, LONG lRight) {
    vFifoReserve(ppdev, bOnScreen(ppdev) ? 4 : 6);
    vTextCommand(ppdev, CMD_TEXT_CLIPPED);
    vFifoWrite(ppdev, ulPoint(rcl.left, rcl.top));
    vFifoWrite(ppdev, ulPoint(lRight, rcl.bottom - 1));
    vFifoWrite(ppdev, ppdev->ulTextForeColor);
}

// A glyph that starts left of the bitmap, or not on a byte of its own bits, with its bits shifted.
VOID vShiftedGlyph(PDEV* ppdev, const GLYPHBITS* pgb, POINTL ptl, const RECTL& rcl) {
    LONG x0 = ptl.x + pgb->ptlOrigin.x;
    LONG s = -x0, r = x0 + pgb->sizlBitmap.cx - 1, x;
    if (ptl.x == 0 && pgb->ptlOrigin.x > 0) {
        x = pgb->ptlOrigin.x;
        s = 0;
        r += pgb->ptlOrigin.x;
    } else if (x0 > 0) {
        x = x0;
        r += x0 + 1;
    } else {
        x = 0;
    }
    if (r > rcl.right - 1) r = rcl.right - 1;
    vClippedHeader(ppdev, rcl, r);
    ULONG g = cGlyphDwords(pgb), cj = cjGlyph(pgb);
    vFifoReserve(ppdev, g + 6);
    vFifoWrite(ppdev, ulPoint(x, ptl.y));
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, static_cast<ULONG>(pgb->ptlOrigin.y));
    vFifoWrite(ppdev, static_cast<ULONG>(pgb->sizlBitmap.cx));
    vFifoWrite(ppdev, static_cast<ULONG>(pgb->sizlBitmap.cy));
    // The bits as one big-endian stream moved left by s bits.
    auto W = [&](ULONG i) {
        ULONG ul = 0;
        for (ULONG k = 0; k < 4; ++k) ul = ul << 8 | (4 * i + k < cj ? pgb->aj[4 * i + k] : 0);
        return ul;
    };
    ULONG skip = s >= 32 ? static_cast<ULONG>(s) / 32 : 0;
    LONG t = s >= 32 ? s % 32 : s;
    for (ULONG i = 0; i < g; ++i) {
        ULONG ul = W(i + skip);
        if (t > 0) ul = ul << t | W(i + skip + 1) >> (32 - t);
        vFifoWrite(ppdev, __builtin_bswap32(ul));
    }
}

BOOL bTextClipped(PDEV* ppdev, STROBJ* pstro, CLIPOBJ* pco) {
    auto each_rect = [&](const RECTL& rcl) {
        BOOL bHeader = TRUE;
        return bEnumGlyphs(pstro, [&](const GLYPHBITS* pgb, POINTL ptl) {
            LONG cx = pgb->sizlBitmap.cx, cy = pgb->sizlBitmap.cy;
            LONG x0 = ptl.x + pgb->ptlOrigin.x, y0 = ptl.y + pgb->ptlOrigin.y;
            if (cx <= 0 || cy <= 0 || x0 > rcl.right - 1 || x0 + cx - 1 < rcl.left || y0 > rcl.bottom - 1 || y0 + cy - 1 < rcl.top)
                return TRUE;
            LONG lFirst = rcl.left > x0 ? rcl.left : x0;
            if (ptl.x > 0 && (lFirst - x0) % 8 == 0) {
                if (bHeader) vClippedHeader(ppdev, rcl, rcl.right - 1);
                bHeader = FALSE;
                vFifoReserve(ppdev, cGlyphDwords(pgb) + 6);
                vFifoWrite(ppdev, ulPoint(ptl.x, ptl.y));
                vFifoWrite(ppdev, static_cast<ULONG>(pgb->ptlOrigin.x));
                vFifoWrite(ppdev, static_cast<ULONG>(pgb->ptlOrigin.y));
                vFifoWrite(ppdev, static_cast<ULONG>(cx));
                vFifoWrite(ppdev, static_cast<ULONG>(cy));
                vGlyphBits(ppdev, pgb);
            } else {
                vShiftedGlyph(ppdev, pgb, ptl, rcl);
                bHeader = TRUE;
            }
            return TRUE;
        });
    };
    if (pco->iDComplexity == DC_RECT) return each_rect(pco->rclBounds);
    // Each batch of glyphs meets every clip rectangle.
    CLIPENUM e;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, sizeof e, reinterpret_cast<ULONG*>(&e));
        for (ULONG i = 0; i < (e.c > 50 ? 50 : e.c); ++i)
            if (e.arcl[i].left < e.arcl[i].right && e.arcl[i].top < e.arcl[i].bottom && !each_rect(e.arcl[i])) return FALSE;
    } while (bMore);
    return TRUE;
}

VOID vOpaqueRect(PDEV* ppdev, const RECTL* prcl) {
    if (bOnScreen(ppdev)) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, CMD_OPAQUE);
    } else {
        vFifoReserve(ppdev, 4);
        vFifoWrite(ppdev, CMD_OPAQUE | CMD_DST_PAIR);
        vFifoWrite(ppdev, ppdev->ulDstOffset);
        vFifoWrite(ppdev, ppdev->ulDstDesc);
        ppdev->bDstLoaded = TRUE;
    }
    vFifoWrite(ppdev, ppdev->ulTextBackColor);
    if (prcl->left < prcl->right && prcl->top < prcl->bottom) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, ulPoint(prcl->left, prcl->top));
        vFifoWrite(ppdev, ulSize(*prcl));
    }
}

VOID vOpaqueRectClipped(PDEV* ppdev, const RECTL* prclOpaque, CLIPOBJ* pco) {
    CLIPENUM e;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, sizeof e, reinterpret_cast<ULONG*>(&e));
        for (ULONG i = 0; i < (e.c > 50 ? 50 : e.c); ++i) {
            if (e.arcl[i].top >= prclOpaque->bottom) return;
            RECTL r;
            if (e.arcl[i].bottom > prclOpaque->top && bIntersect(&e.arcl[i], prclOpaque, &r)) vOpaqueRect(ppdev, &r);
        }
    } while (bMore);
}

BOOL bTextToEngine(PDEV* ppdev, HEAPNODE* poh, SURFOBJ* psoTarget, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                   RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    vWaitForIdle(ppdev);
    SURFOBJ* pso = poh ? psoAimAt(ppdev->psoFallback, poh) : psoTarget;
    return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

}  // namespace

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    RECTL rclOpaque = prclOpaque ? *prclOpaque : RECTL{0, 0, 0, 0};
    auto* pdbm = reinterpret_cast<DEVBITMAP*>(pso->dhsurf);
    if (pdbm->bInSystemMemory)
        return EngTextOut(psoDibOf(pdbm), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    PDEV* ppdev = pdbm->ppdev;
    HEAPNODE* poh = pohOf(pdbm);
    auto punt = [&] {
        if (prclOpaque) *prclOpaque = rclOpaque;
        return bTextToEngine(ppdev, poh, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    };
    if (pstro->pgp && pstro->cGlyphs && pstro->pgp[0].pgdf && pstro->pgp[0].pgdf->pgb) {
        const GLYPHBITS* pgb = pstro->pgp[0].pgdf->pgb;
        if (pgb->sizlBitmap.cx >= GLYPH_LIMIT || pgb->sizlBitmap.cy >= GLYPH_LIMIT) return punt();
    }
    ppdev->ulDstOffset = poh->ulOffset;
    ppdev->ulDstDesc = poh->ulDesc;
    ppdev->ulTextForeColor = pboFore->iSolidColor;
    ppdev->ulTextBackColor = pboOpaque ? pboOpaque->iSolidColor : 0;
    ppdev->bDstLoaded = FALSE;
    ULONG iClip = pco ? pco->iDComplexity : DC_TRIVIAL;
    BOOL b;
    if (prclOpaque) {
        if (iClip == DC_TRIVIAL) {
            vOpaqueRect(ppdev, prclOpaque);
            b = bTextUnclipped(ppdev, pstro);
        } else if (iClip == DC_RECT) {
            RECTL r;
            if (bIntersect(prclOpaque, &pco->rclBounds, &r)) {
                vOpaqueRect(ppdev, &r);
                vWaitForIdle(ppdev);
            }
            b = bTextClipped(ppdev, pstro, pco);
        } else {
            vOpaqueRectClipped(ppdev, prclOpaque, pco);
            b = bTextClipped(ppdev, pstro, pco);
        }
    } else {
        b = iClip != DC_TRIVIAL ? bTextClipped(ppdev, pstro, pco) : bTextUnclipped(ppdev, pstro);
    }
    return b ? TRUE : punt();
}

// This driver keeps no data of its own on a font.
VOID APIENTRY DrvDestroyFont(FONTOBJ*) {}
