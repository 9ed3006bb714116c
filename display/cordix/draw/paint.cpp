// DrvPaint: the clip bounds filled with one paint packet; complex clips and differing mixes go to
// DrvBitBlt, what the chip cannot paint to the engine.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"

namespace {

// bPutFillWords gets no end pointer and cannot check for room, so this must cover the header, the
// largest brush and the two rectangle dwords.
#define PAINT_RESERVE 71

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvPaint - EXIT %s", b ? "" : "(fail)");
    return b;
}

// The engine paints the bounds; a surface in video memory is handed over by the punt procedure.
BOOL bPuntToEngine(PDEV* ppdev, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, ROP4 rop4) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - punting to EngBitBlt");
    RECTL rcl = pco->rclBounds;
    // A null ppdev marks a surface the engine draws on directly, so no Punt is made.
    if (!ppdev) return bExit(EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &rcl, nullptr, nullptr, pbo, pptlBrushOrg, rop4));
    Punt punt(ppdev);
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, TRUE);
    if (!punt.bVisible()) return bExit(TRUE);
    return bExit(EngBitBlt(psoPunt, nullptr, nullptr, pco, nullptr, &rcl, nullptr, nullptr, pbo, pptlBrushOrg, rop4));
}

BOOL bPuntToBitBlt(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, ROP4 rop4) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - punting to DrvBitBlt");
    RECTL rcl = pco->rclBounds;
    return bExit(DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &rcl, nullptr, nullptr, pbo, pptlBrushOrg, rop4));
}

}  // namespace

// Writes the words DrvPaint and DrvFillPath share, right after a header slot the caller keeps
// open. The caller's pointer moves only on success; after FALSE the reservation must be left
// uncommitted.
BOOL bPutFillWords(ULONG** pp, DSURF* pdsurf, ULONG rop3, BRUSHOBJ* pbo, POINTL* pptlBrush) {
    ULONG* p = *pp;
    // bPutBrush may still change the control word, so its slot is filled last.
    ULONG* pControl = p++;
    ULONG ulControl = pdsurf->ppdev->ulGuiMasterDefault | rop3 << 16;
    // The flag announces the extra dword: one without the other would shift the meaning of all the
    // words behind it.
    if (!(pdsurf->flags & DS_PRIMARY)) {
        ulControl |= GMC_DST_PITCH_OFFSET;
        *p++ = pdsurf->pch->ulPitchOffset;
    }
    // A raster operation that ignores the pattern never touches the brush.
    if (bRopUsesPattern(rop3) && !bPutBrush(&p, &ulControl, pbo, pptlBrush)) return FALSE;
    *pControl = ulControl;
    *pp = p;
    return TRUE;
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    TRACE_ENTRY("DrvPaint");
    if (!pco) return bExit(FALSE);
    ULONG rop3 = ulMixToRop3(mix);
    // The background operation goes in the high byte, the foreground one in the low byte. Code 16
    // masks to 0, and the table holds the same 0xFF in both places; a background of 13 gives 0xF0.
    ROP4 rop4 = static_cast<ROP4>(gajMixToRop3[(mix >> 8) & 0xF] << 8 | rop3);
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bPuntToEngine(nullptr, pso, pco, pbo, pptlBrushOrg, rop4);
    if (!(pdsurf->flags & DS_VIDEO)) return bPuntToEngine(nullptr, pdsurf->pso, pco, pbo, pptlBrushOrg, rop4);
    if ((mix & 0xFF) != ((mix >> 8) & 0xFF)) return bPuntToBitBlt(pso, pco, pbo, pptlBrushOrg, rop4);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    if ((ppdev->flCaps & CAPS_NO_PAINT) || (pch->flags & CH_PORTRAIT))
        return bPuntToEngine(ppdev, pso, pco, pbo, pptlBrushOrg, rop4);
    if (pco->iDComplexity == DC_COMPLEX) return bPuntToBitBlt(pso, pco, pbo, pptlBrushOrg, rop4);
    RECTL rcl = pco->rclBounds;
    // Intersecting the bounds with themselves cannot change them; the call serves to drop an empty
    // rectangle.
    if (pco->iDComplexity == DC_RECT && !bIntersectRect(&rcl, &rcl, &rcl)) return bExit(TRUE);

    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, PAINT_RESERVE);
    ULONG* pHeader = p++;
    // On failure the words written so far are not committed, so the engine can paint the whole
    // area instead.
    if (!bPutFillWords(&p, pdsurf, rop3, pbo, pptlBrushOrg)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvPaint - failed to realize brush");
        return bPuntToEngine(ppdev, pso, pco, pbo, pptlBrushOrg, rop4);
    }
    *p++ = ulHiLo(rcl.left, rcl.top);
    *p++ = (static_cast<ULONG>(rcl.right - rcl.left) << 16) + (static_cast<ULONG>(rcl.bottom - rcl.top) & 0xFFFF);
    *pHeader = PM4_PAINT_MULTI | PM4_COUNT(p - pHeader);
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    TRACE_EXIT("DrvPaint");
    return TRUE;
}
