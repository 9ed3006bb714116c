// DrvPaint: a clip region of one rectangle under one mix becomes one paint packet; two mixes or a
// complex region go through DrvBitBlt, and what the ring cannot draw goes to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

// Indexed by mix: R2_COPYPEN (13) gives 0xF0, the brush, and R2_NOP (11) gives 0xAA, the
// destination. The first and last entries match, so masking R2_WHITE (16) to 0 still finds 0xFF.
const BYTE gajMixToRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                               0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

namespace {

// A null ppdev means pso is already a bitmap the engine can draw on, so wrapping and synchronizing
// are skipped.
BOOL bPuntPaint(PDEV* ppdev, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, RECTL* prclBounds) {
    BOOL b;
    {
        // The inner scope ends before the exit trace: the destructor copies a portrait block's
        // pixels back once EngBitBlt has drawn.
        Punt punt(ppdev);
        SURFOBJ* psoT = ppdev ? punt.psoTarget(pso, prclBounds, TRUE) : pso;
        // Drawing queued in the ring has to land before the engine touches the same pixels.
        if (ppdev) vPM4Synchronize(ppdev->pHw);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - punting to EngBitBlt");
        b = EngBitBlt(psoT, nullptr, nullptr, pco, nullptr, prclBounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4FromMix(mix));
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvPaint - EXIT %s", b ? "" : "(fail)");
    return b;
}

}  // namespace

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    TRACE_ENTRY("DrvPaint");
    if (!pso || !pco) return FALSE;
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    // A local copy, since the calls below take a pointer to a rectangle that may be changed.
    RECTL rclBounds = pco->rclBounds;
    if (!pdsurf || !(pdsurf->flags & DS_DEVICE)) {
        SURFOBJ* psoBits = pdsurf && (pdsurf->flags & DS_SYSMEM) ? pdsurf->pso : pso;
        return bPuntPaint(nullptr, psoBits, pco, pbo, pptlBrushOrg, mix, &rclBounds);
    }
    PDEV* ppdev = pdsurf->ppdev;
    // A mix of 0x0D0D has equal halves and stays here; 0x0B0D, which leaves background pixels
    // alone, needs a raster operation for each half.
    if (((mix >> 8) & 0xFF) != (mix & 0xFF) || pco->iDComplexity == DC_COMPLEX) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - punting to DrvBitBlt");
        BOOL b = DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &rclBounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4FromMix(mix));
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvPaint - EXIT %s", b ? "" : "(fail)");
        return b;
    }
    CH* pch = pdsurf->pch;
    if ((ppdev->flDisable & DIS_PAINT) || (pch->flCH & CH_PORTRAIT))
        return bPuntPaint(ppdev, pso, pco, pbo, pptlBrushOrg, mix, &rclBounds);
    // The region's bounds, never past the surface: the packet's sizes are 16 bits.
    RECTL rclSurface = {0, 0, pdsurf->cx, pdsurf->cy}, rcl;
    // A region wholly off the surface has nothing to draw and counts as success.
    if (!bIntersect(&rclBounds, &rclSurface, &rcl)) {
        TRACE_EXIT("DrvPaint");
        return TRUE;
    }
    // Nothing has been painted when this fails, so the engine can still take the whole call.
    if (!bPaintRect(ppdev, gajMixToRop3[mix & 0xF], pch, pbo, pptlBrushOrg, rcl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - failed to realize brush");
        return bPuntPaint(ppdev, pso, pco, pbo, pptlBrushOrg, mix, &rclBounds);
    }
    TRACE_EXIT("DrvPaint");
    return TRUE;
}
