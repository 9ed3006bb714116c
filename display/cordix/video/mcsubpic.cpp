// The sub-picture buffers of a DXVA_ModeMPEG2_D decoder: palette, DPXD bitmap, highlight, control
// commands and blend combination, each checked against the buffer and the sub-picture memory, and
// applied to the sub-picture engine together.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "cordix/video/mocomp.h"

namespace {

// Keeps a decoder's sub-picture in double-buffered video memory and hands it to the one global
// engine state, gSubpic. Palette, bitmap, highlight and control buffers are only stored and
// flagged as pending when they arrive; a blend combination buffer is what makes
// vApplyMoCompSubpicture consume them together. Bitmaps and tables alternate between two buffers,
// so new data is written beside the one last put in use. The layout is two bitmaps of 110400
// bytes, then two tables 36800 bytes apart, which leaves 64 spare bytes in the allocation for
// alignment.
constexpr ULONG kBitmapOffset[2] = {0, SUBPIC_BITMAP_BYTES}, kTableOffset[2] = {220800, 257600};

// Forgets the control commands, freeing them only when they are the context's own allocation; a
// borrowed pointer is just dropped. It may be called repeatedly, since the pointer and the
// ownership flag are cleared together.
VOID vFreeControlCopy(MOCOMPCONTEXT* pmc) {
    if (pmc->bCopyOwned && pmc->pjControl) bDdHslSharedMemFree(pmc->pjControl);
    pmc->pjControl = nullptr;
    pmc->cjControl = 0;
    pmc->bCopyOwned = 0;
}

// The blend factors and positions of a blend combination; a change recomputes the scaling at once.
VOID vBlendGeometry(SUBPICSTATE* ps, const DXVA_BlendCombination& b) {
    // The decoder's rectangles may hold any values: the sums are taken in 64 bits.
    const RECTL &src = b.PictureSourceRect16thPel, &dst = b.PictureDestinationRect, &graphic = b.GraphicSourceRect;
    const LONGLONG cxSource = (LONGLONG(src.right) - src.left) / 16, cySource = (LONGLONG(src.bottom) - src.top) / 16;
    const LONGLONG cxDest = LONGLONG(dst.right) - dst.left, cyDest = LONGLONG(dst.bottom) - dst.top;
    // Whole-number magnification, held between 1 and 0xFFFF: 1440 over 720 gives 2, 1000 over 720
    // gives 1. An empty or inverted rectangle also gives 1, so the divisions by fx and fy below
    // cannot divide by zero.
    auto factor = [](LONGLONG cDest, LONGLONG cSource) {
        return cSource > 0 && cDest / cSource > 1 ? static_cast<ULONG>(std::min<LONGLONG>(cDest / cSource, 0xFFFF)) : 1ul;
    };
    const ULONG fx = factor(cxDest, cxSource), fy = factor(cyDest, cySource);
    ps->ulFactorX = fx;
    ps->ulFactorY = fy;
    ps->lSourceX = src.left / 16;
    ps->lSourceY = src.top / 16;
    // The picture source's corner counts in pixels here, as everywhere else in this sum.
    ps->lGraphicX = static_cast<LONG>((LONGLONG(graphic.left) + dst.left - src.left / 16) / LONGLONG(fx));
    ps->lGraphicY = static_cast<LONG>((LONGLONG(graphic.top) + dst.top - src.top / 16) / LONGLONG(fy));
    vComputeSpuScalingDxva(ps);
}

}  // namespace

BOOL bCreateMoCompSubpicture(MOCOMPCONTEXT* pmc) {
    pDdHslVideoMemoryAlloc(pmc->ppdev, 0, MOCOMP_SUBPIC_BYTES, &pmc->subpicMemory, FALSE);
    if (!pmc->subpicMemory.pjKernel) return FALSE;
    // Bytes up to the next 64-byte boundary of the card address: an address ending in 0x10 needs
    // 48, and the outer mask turns 64 into 0 when it is already aligned. The same step is added to
    // the processor's and the chip's address, so both name the same byte.
    const ULONG ulAlign = (64 - (pmc->subpicMemory.ulCardAddress & 63)) & 63;
    BYTE* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pmc->subpicMemory.pjKernel)) + ulAlign;
    const ULONG ulChip = pmc->subpicMemory.ulCardAddress + ulAlign + pmc->ulWindowOffset;
    for (ULONG i = 0; i < 2; ++i) {
        pmc->apjBitmap[i] = pj + kBitmapOffset[i];
        pmc->aulBitmap[i] = ulChip + kBitmapOffset[i];
        pmc->apjTable[i] = pj + kTableOffset[i];
        pmc->aulTable[i] = ulChip + kTableOffset[i];
        std::memset(pmc->apjTable[i], 0xFF, SUBPIC_TABLE_BYTES);
    }
    pmc->iBitmap = pmc->iTable = 0;
    pmc->iCurrentBitmap = pmc->iCurrentTable = 0;
    std::memset(pmc->ajStagingTable, 0xFF, sizeof pmc->ajStagingTable);
    pmc->ulSubpicReady = 1;
    SUBPICSTATE* ps = &gSubpic;
    // gSubpic outlives any one decoder. The rectangles already set in it are saved across the
    // reset, and the scaling is worked out again from them if a recompute was outstanding.
    const RECTL rclSrc = ps->rclSrc, rclDest = ps->rclDest;
    const BOOL bRecompute = ps->bRecompute;
    *ps = SUBPICSTATE{};
    ps->pjRegisters = pmc->pjRegisters;
    ps->ppdev = pmc->ppdev;
    ps->ulVStep = ps->ulHStep = 0x10000;
    ps->ulFactorX = ps->ulFactorY = 1;
    ps->ulRevision = pmc->ulChipRevision;
    ps->ulTable = pmc->aulTable[0];
    ps->ulBitmap = pmc->aulBitmap[0];
    ps->rclSrc = rclSrc;
    ps->rclDest = rclDest;
    ps->bInUse = 1;
    if (bRecompute) vComputeSpuScalingDxva(ps);
    // The engine takes its area registers again after a pulse of bit 16.
    const ULONG ul = ulSubpicRead(ps, SPR_AREA_START);
    vSubpicWrite(ps, SPR_AREA_START, ul | 0x10000);
    // The value read is dropped; the read only stands between setting bit 16 and restoring the
    // register.
    ulSubpicRead(ps, SPR_AREA_START);
    vSubpicWrite(ps, SPR_AREA_START, ul);
    pmc->ulSubpicProgrammed = 1;
    return TRUE;
}

VOID vDestroyMoCompSubpicture(MOCOMPCONTEXT* pmc) {
    if (pmc->subpicMemory.pch) bDdHslVideoMemoryFree(pmc->ppdev, 0, &pmc->subpicMemory);
    // Only a context whose setup was completed may switch off the shared engine and mark it
    // unused.
    if (pmc->ulSubpicReady) {
        vSubpicDisplayOff(&gSubpic);
        gSubpic.bInUse = 0;
    }
    pmc->ulSubpicReady = 0;
    vFreeControlCopy(pmc);
}

// Stores one buffer for the next apply. A buffer too short for its fixed-size record, or a bitmap
// outside its limits, is refused before any state changes.
BOOL bMoCompSubpictureBuffer(MOCOMPCONTEXT* pmc, const DXVA_BufferDescription& desc, const BYTE* pj, ULONG cj) {
    if (!pmc->ulSubpicReady) return FALSE;
    SUBPICSTATE* ps = &gSubpic;
    switch (desc.dwTypeIndex) {
    case DXVA_AYUV_BUFFER:
        if (cj < sizeof pmc->aulPalette) return FALSE;
        std::memcpy(pmc->aulPalette, pj, sizeof pmc->aulPalette);
        pmc->bPalettePending = 1;
        return TRUE;
    case DXVA_DPXD_SURFACE_BUFFER: {
        // The bitmap must fit the sub-picture's 575 lines of 192 bytes, and the buffer must hold it.
        const ULONG cjLine = (desc.dwWidth + 3) / 4;
        if (desc.dwWidth > SUBPIC_BITMAP_PITCH * 4 || desc.dwHeight > SUBPIC_LINES ||
            (desc.dwHeight && ULONGLONG(desc.dwHeight - 1) * SUBPIC_BITMAP_PITCH + cjLine > cj))
            return FALSE;
        pmc->cxBitmap = desc.dwWidth;
        pmc->cyBitmap = desc.dwHeight;
        // iBitmap moves on only in the apply step, so a second bitmap arriving before then
        // overwrites the first. Lines are 192 bytes apart in both source and target; at four
        // pixels to a byte, 720 x 480 needs 479 * 192 + 180 = 92148 bytes.
        BYTE* pjBitmap = pmc->apjBitmap[pmc->iBitmap];
        for (ULONG y = 0; y < desc.dwHeight; ++y)
            for (ULONG x = 0; x < cjLine; ++x)
                pjBitmap[y * SUBPIC_BITMAP_PITCH + x] = gajPixelReverse[pj[y * SUBPIC_BITMAP_PITCH + x]];
        // Colour changes belong to one bitmap, so the staging table starts afresh here. Control
        // commands must therefore arrive after their bitmap, or the changes parsed from them are
        // wiped.
        std::memset(pmc->ajStagingTable, 0xFF, sizeof pmc->ajStagingTable);
        pmc->bBitmapPending = 1;
        return TRUE;
    }
    case DXVA_HIGHLIGHT_BUFFER:
        if (cj < sizeof pmc->highlight) return FALSE;
        std::memcpy(&pmc->highlight, pj, sizeof pmc->highlight);
        pmc->bHighlightPending = 1;
        return TRUE;
    case DXVA_DCCMD_SURFACE_BUFFER: {
        pmc->bControlPending = 1;
        if (bParseSpuColorChangesDxva(pj, cj, pmc->ajStagingTable)) pmc->bTablePending = 1;
        vFreeControlCopy(pmc);
        // At least one byte is asked for, so that an empty command buffer still yields a pointer
        // of its own. The previous copy, if it was not yet run, has just been freed.
        pmc->pjControl = static_cast<BYTE*>(pDdHslSharedMemCalloc(cj ? cj : 1));
        if (pmc->pjControl) {
            std::memcpy(pmc->pjControl, pj, cj);
            pmc->bCopyOwned = 1;
        } else {
            pmc->pjControl = const_cast<BYTE*>(pj);
        }
        pmc->cjControl = cj;
        return TRUE;
    }
    case DXVA_ALPHA_BLEND_COMBINATION_BUFFER: {
        DXVA_BlendCombination blend;
        if (cj < sizeof blend) return FALSE;
        std::memcpy(&blend, pj, sizeof blend);
        if (blend.bBlendOn) {
            vBlendGeometry(ps, blend);
            pmc->bBlendingOn = 1;
        } else {
            vSubpicDisplayOff(ps);
            pmc->bBlendingOn = 0;
        }
        ps->ulDisplayEnable = pmc->bBlendingOn;
        // Applied with blending off as well, so pending buffers are consumed and do not pile up
        // until it is turned on again.
        vApplyMoCompSubpicture(pmc);
        return TRUE;
    }
    default: return FALSE;
    }
}

VOID vApplyMoCompSubpicture(MOCOMPCONTEXT* pmc) {
    SUBPICSTATE* ps = &gSubpic;
    // Publishes the staged table: with iTable at 0, table 0 becomes current and the next copy goes
    // to table 1.
    auto copyTable = [&] {
        std::memcpy(pmc->apjTable[pmc->iTable], pmc->ajStagingTable, SUBPIC_TABLE_BYTES);
        pmc->iCurrentTable = pmc->iTable;
        pmc->iTable ^= 1;
    };
    if (pmc->bPalettePending) {
        vLoadSpuPaletteDxva(ps, pmc->aulPalette);
        pmc->bPalettePending = 0;
    }
    if (pmc->bBitmapPending) {
        pmc->iCurrentBitmap = pmc->iBitmap;
        pmc->iBitmap ^= 1;
        // With control commands waiting, the table copy is put off to the next block and the
        // addresses reach the engine through the command run. Without them the new table and
        // bitmap are set directly here.
        if (pmc->bControlPending) {
            pmc->bTablePending = 1;
        } else {
            copyTable();
            ps->ulTable = pmc->aulTable[pmc->iCurrentTable];
            ps->ulBitmap = pmc->aulBitmap[pmc->iCurrentBitmap];
            vSubpicLineAddresses(ps, FALSE);
        }
        pmc->bBitmapPending = 0;
    }
    if (pmc->bTablePending) {
        copyTable();
        pmc->bTablePending = 0;
    }
    // Runs after the bitmap and table steps, because it passes on the current indices they have
    // just updated. The copy is freed afterwards, so a command buffer is run once.
    if (pmc->bControlPending && pmc->pjControl) {
        bRunSpuControlDxva(ps, pmc->pjControl, pmc->cjControl, pmc->aulTable[pmc->iCurrentTable],
                           pmc->aulBitmap[pmc->iCurrentBitmap], pmc->apjBitmap[pmc->iCurrentBitmap]);
        vFreeControlCopy(pmc);
    }
    pmc->bControlPending = 0;
    if (pmc->bHighlightPending) {
        const DXVA_Highlight& h = pmc->highlight;
        RECTL rcl;  // the packed record's rectangle is not aligned
        std::memcpy(&rcl, reinterpret_cast<const BYTE*>(&h) + offsetof(DXVA_Highlight, HighlightRect), sizeof rcl);
        // Exactly 1 turns the highlight on; any other value takes it off.
        if (h.wHighlightActive == 1) vSetSpuHighlightDxva(ps, h.wHighlightActive, h.wHighlightIndices, h.wHighlightAlphas, rcl);
        else vSubpicHighlight(ps, FALSE);
        pmc->bHighlightPending = 0;
    }
}
