// The hardware pointer: eight cached 64 x 64 cursor images in video memory and two transparent ones,
// the cursors of both controllers switched in vertical blank, and the views panned after the pointer.
#include "gastrel/core/pointer.h"
#include "gastrel/core/entries.h"
#include "gastrel/core/tiling.h"
#include "gastrel/ddraw/overlay.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

#include <cstring>

namespace {

#define CURSOR_ROWS 64
#define CURSOR_MONO_ROW 16
#define CURSOR_COLOR_ROW 256
#define REG_CURSOR_POSITION 0x264
#define REG_CURSOR_IMAGE 0x268
#define REG_CURSOR_COLOR0 0x26C
#define REG_CURSOR_COLOR1 0x270
#define CURSOR_ON 0x10000

// Entry 0 belongs to the first controller and entry 1 to the second. The on/off switch changes
// only the CURSOR_ON bit of these words.
const ULONG kControl[2] = {0x050, 0x3F8};
const ULONG kBlank[2] = {0x05C, 0x3FC};
// The offset-control word of the same controller is written 4 bytes above its display start.
const ULONG kDisplayStart[2] = {0x224, 0x324};
// These flStatus bits record which controller shows the pointer. Moving, hiding and mode switches
// branch on them without reading the chip.
const FLONG kCursorOn[2] = {STAT_CURSOR0, STAT_CURSOR1};

BOOL bAcrossBoth(PDEV* ppdev) { return (ppdev->flStatus & (STAT_WIDE | STAT_TALL)) != 0; }
BOOL bOwnsSecond(PDEV* ppdev) { return (ppdev->pHw->flHw & HW_CTRL1) != 0; }
BOOL bAnyCursor(PDEV* ppdev) { return (ppdev->flStatus & (STAT_CURSOR0 | STAT_CURSOR1)) != 0; }
BOOL b32BitImage(PDEV* ppdev) { return (ppdev->flStatus & STAT_CURSOR_COLOR) || (ppdev->flAsicCaps & ASIC_CURSOR_32); }
BOOL bInside(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// Picks the transparent slot for controller i. Controller 1 gets its own image, slot 9, only on a
// desktop across both controllers, so one controller's image can be rewritten while the other's is
// on screen.
ULONG ulTransparent(PDEV* ppdev, ULONG i) { return i == 1 && bAcrossBoth(ppdev) ? 9 : INVISIBLE_CURSOR; }
// Answers the position of the highest set bit plus one, not the number of set bits: 1 gives 1, but
// 2 and 3 both give 2. The limit of 32 keeps the shift defined.
ULONG cControllers(PDEV* ppdev) {
    ULONG c = 0;
    while (c < 32 && (ppdev->flControllers >> c)) ++c;
    return c;
}

// Answers the address through which the CPU writes the image, or null when the slot has no valid
// heap block, so callers must test it before copying.
BYTE* pjImage(CURSORRECORD* pcr) {
    return bValidCH(pcr->pch) && pcr->pch->ulAddress ? reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pcr->pch->ulAddress))
                                                      : nullptr;
}

// Switches controller i's cursor on or off inside its vertical blank.
VOID vSwitchCursor(PDEV* ppdev, ULONG i, BOOL bOn) {
    HWCONTEXT* pHw = ppdev->pHw;
    // The wait for bit 0 comes before the control word is read, so the read and the write back
    // follow each other directly and the word's other bits keep their values.
    vPollChip("vAssertPointer - no vertical blank", [&] { return (ulReadRegister(pHw, kBlank[i]) & 1) != 0; });
    ULONG ul = ulReadRegister(pHw, kControl[i]);
    vWriteRegister(pHw, kControl[i], bOn ? ul | CURSOR_ON : ul & ~CURSOR_ON);
}

VOID vHideAll(PDEV* ppdev) {
    for (ULONG i = 0; i < 2; ++i)
        if (i == 0 || bOwnsSecond(ppdev)) vDisableHWCursor(ppdev, i);
}

// Takes the hardware image off the screen before declining, because the engine then draws the
// pointer itself and two pointers would show.
ULONG ulDecline(PDEV* ppdev) {
    vHideAll(ppdev);
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvSetPointerShape - EXIT - declined");
    return SPS_DECLINE;
}

// The first pixel, the stride and the format of a colour pointer's bits: an engine bitmap's own,
// or a device bitmap's block in video memory, read once the engine has drawn it.
BOOL bColorBits(PDEV* ppdev, SURFOBJ* psoColor, const BYTE** ppj, LONG* plDelta) {
    // Only for STYPE_DEVBITMAP is dhsurf read as a DSURF; for other surface types the bits come
    // from the SURFOBJ itself.
    auto* pdsurf = psoColor->iType == STYPE_DEVBITMAP ? reinterpret_cast<DSURF*>(psoColor->dhsurf) : nullptr;
    if (pdsurf && (pdsurf->flags & DS_DEVICE)) {
        if (!bValidCH(pdsurf->pch)) return FALSE;
        // The CPU is about to read video memory, so queued drawing into the bitmap has to finish
        // first or an older picture would be copied.
        vPM4Synchronize(ppdev->pHw);
        *ppj = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pdsurf->pch->ulAddress));
        *plDelta = pdsurf->pch->lPitch;
    } else {
        // A device bitmap held in system memory is read through the SURFOBJ kept in its DSURF,
        // with that object's stride.
        SURFOBJ* pso = pdsurf && (pdsurf->flags & DS_SYSMEM) ? pdsurf->pso : psoColor;
        *ppj = static_cast<const BYTE*>(pso->pvScan0);
        *plDelta = pso->lDelta;
    }
    return *ppj != nullptr;
}

// The leftmost pixel is the highest bit of a byte: x = 10 reads byte 1, shifted right by 5.
BOOL bBit(const BYTE* pj, LONG x) { return (pj[x / 8] >> (7 - x % 8)) & 1; }

// A source pixel as 0x00RRGGBB.
ULONG ulRGB(PDEV* ppdev, ULONG iFormat, const BYTE* pjRow, LONG x) {
    switch (iFormat) {
    case BMF_8BPP: {
        // Without a palette an 8-bit pixel becomes black.
        const PALETTEENTRY* pe = ppdev->pPal ? &ppdev->pPal[pjRow[x]] : nullptr;
        return pe ? ULONG{pe->peRed} << 16 | ULONG{pe->peGreen} << 8 | pe->peBlue : 0;
    }
    case BMF_16BPP: {
        ULONG w = pjRow[2 * x] | ULONG{pjRow[2 * x + 1]} << 8;
        ULONG r = (w >> 11) & 0x1F, g = (w >> 5) & 0x3F, b = w & 0x1F;
        // The top bits of each 5:6:5 field are repeated below it so that full intensity stays
        // full: red 31 gives 31 << 3 | 31 >> 2 = 255, where a plain shift would stop at 248.
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    case BMF_24BPP: return ULONG{pjRow[3 * x + 2]} << 16 | ULONG{pjRow[3 * x + 1]} << 8 | pjRow[3 * x];
    // A 32-bit pixel is copied whole, top byte included. The upload relies on this for alpha
    // shapes and masks or replaces the top byte in its other colour formats.
    default: {
        ULONG ul;
        std::memcpy(&ul, pjRow + 4 * x, 4);
        return ul;
    }
    }
}

}  // namespace

// Answers FALSE when the shape has a pixel that inverts the screen and the 32-bit format cannot
// express it. The image may be partly written by then, so the caller must not keep the slot as a
// cached shape.
BOOL bUploadCursorData(PDEV* ppdev, SURFOBJ* psoColor, SURFOBJ*, XLATEOBJ*, LONG cx, LONG cy, BYTE* pjImage,
                       const BYTE* pjColor, LONG lColorDelta, const BYTE* pjAnd, const BYTE* pjXor, LONG lMaskDelta) {
    if (cy > CURSOR_ROWS) cy = CURSOR_ROWS;
    // Right alignment leaves 64 - cx blank columns on the left: a shape 32 wide starts at column
    // 32. vPositionHWCursor skips the same number of columns.
    LONG x0 = CURSOR_ROWS - cx;
    if (!b32BitImage(ppdev)) {
        for (LONG y = 0; y < CURSOR_ROWS; ++y) {
            // A monochrome row is 16 bytes, 8 of AND bits followed by 8 of XOR bits. AND 1 with
            // XOR 0 leaves the screen as it is, so rows below the shape and columns beside it stay
            // transparent.
            BYTE* pjRow = pjImage + y * CURSOR_MONO_ROW;
            std::memset(pjRow, 0xFF, 8);
            std::memset(pjRow + 8, 0, 8);
            for (LONG x = 0; y < cy && x < cx; ++x) {
                // With cx = 32 the first pixel lands in column 32, which is byte 4 with mask 0x80.
                BYTE m = BYTE(0x80 >> ((x0 + x) % 8));
                if (!bBit(pjAnd + y * lMaskDelta, x)) pjRow[(x0 + x) / 8] &= BYTE(~m);
                if (bBit(pjXor + y * lMaskDelta, x)) pjRow[8 + (x0 + x) / 8] |= m;
            }
        }
        return TRUE;
    }
    BOOL bAlpha = (ppdev->flStatus & STAT_CURSOR_ALPHA) != 0;
    BOOL bColor = (ppdev->flStatus & STAT_CURSOR_COLOR) != 0;
    // The transparent pixel of the format; a 32-bit image shows a pixel with bit 31 through the
    // AND mask only when it carries colour (without alpha).
    ULONG ulClear = bColor && !bAlpha ? 0x80000000 : 0;
    auto* pul = reinterpret_cast<ULONG*>(pjImage);
    // The whole image, 16384 / 4 = 4096 pixels, is reset first, because a reused slot still holds
    // the previous shape and the new one may be smaller.
    for (ULONG k = 0; k < CURSOR_IMAGE_BYTES / 4; ++k) pul[k] = ulClear;
    for (LONG y = 0; y < cy; ++y) {
        ULONG* pulRow = pul + y * CURSOR_ROWS + x0;
        for (LONG x = 0; x < cx; ++x) {
            // Alpha shapes arrive without an AND mask, and their pixels count as not masked.
            BOOL bAnd = pjAnd && bBit(pjAnd + y * lMaskDelta, x);
            if (!bColor) {
                // A monochrome shape on a chip that shows 32-bit images only: inverting pixels
                // have no form there.
                BOOL bXor = bBit(pjXor + y * lMaskDelta, x);
                if (bAnd && bXor) return FALSE;
                // AND alone gives a fully transparent pixel, XOR alone opaque white, and neither
                // bit opaque black.
                pulRow[x] = bAnd ? 0 : bXor ? 0xFFFFFFFF : 0xFF000000;
                continue;
            }
            ULONG ul = ulRGB(ppdev, psoColor->iBitmapFormat, pjColor + y * lColorDelta, x);
            if (bAlpha) pulRow[x] = ul;
            else if (ppdev->flAsicCaps & ASIC_CURSOR_32) {
                // A masked pixel with colour would be XORed onto the screen, which an alpha image
                // cannot do, so the shape is refused. A masked black pixel is plain transparency
                // and becomes 0; unmasked ones get full alpha.
                if (bAnd && (ul & 0xFFFFFF)) return FALSE;
                pulRow[x] = bAnd ? 0 : ul | 0xFF000000;
            } else
                pulRow[x] = (ul & 0xFFFFFF) | (bAnd ? 0x80000000 : 0);
        }
    }
    return TRUE;
}

// Writes the transparent image for the format flStatus selects at this moment. The bytes differ
// between formats, so after the flags change the image has to be written again or it may show as a
// visible block.
VOID vClearCursorImage(PDEV* ppdev, ULONG i) {
    BYTE* pj = pjImage(&ppdev->aCursorCache[i]);
    if (!pj) return;
    BOOL bAlpha = (ppdev->flStatus & STAT_CURSOR_ALPHA) != 0, bColor = (ppdev->flStatus & STAT_CURSOR_COLOR) != 0;
    if (ppdev->flAsicCaps & ASIC_CURSOR_32) {
        // On these chips zero is transparent in every case, so the colour and alpha flags don't
        // matter.
        std::memset(pj, 0, CURSOR_IMAGE_BYTES);
    } else if (bColor) {
        ULONG ul = bAlpha ? 0 : 0x80000000;
        auto* pul = reinterpret_cast<ULONG*>(pj);
        for (ULONG k = 0; k < CURSOR_IMAGE_BYTES / 4; ++k) pul[k] = ul;
    } else if (!bAlpha) {
        for (ULONG y = 0; y < CURSOR_ROWS; ++y) {
            std::memset(pj + y * CURSOR_MONO_ROW, 0xFF, 8);
            std::memset(pj + y * CURSOR_MONO_ROW + 8, 0, 8);
        }
    }
}

// Copies the current image to system memory before a mode switch. pvCursorSave must hold at least
// CURSOR_IMAGE_BYTES; without a buffer nothing is saved.
VOID vSaveCursorImage(PDEV* ppdev, ULONG i) {
    BYTE* pj = pjImage(&ppdev->aCursorCache[i]);
    if (pj && ppdev->pvCursorSave) std::memcpy(ppdev->pvCursorSave, pj, CURSOR_IMAGE_BYTES);
}

VOID vRestoreCursorImage(PDEV* ppdev, ULONG i) {
    ULONG ulRestore = 0;
    // The image is put back only when the miniport answers the request with a nonzero value. A
    // failed request leaves the slot as it is.
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_CURSOR_RESTORE, nullptr, 0, &ulRestore, sizeof ulRestore) || !ulRestore)
        return;
    BYTE* pj = pjImage(&ppdev->aCursorCache[i]);
    // With no saved copy the slot is made transparent, so stale video memory isn't shown as a
    // pointer.
    if (pj && ppdev->pvCursorSave)
        std::memcpy(pj, ppdev->pvCursorSave, CURSOR_IMAGE_BYTES);
    else
        vClearCursorImage(ppdev, i);
}

// Points controller i at the current shape's image and marks its cursor as on. The CURSOR_ON bit
// isn't touched here; vSwitchCursor sets it.
VOID vEnableHWCursor(PDEV* ppdev, ULONG i) {
    if (ppdev->dCursorIndex >= MAX_CACHEABLE_CURSORS) {
        vDebugPrint(DL_FAIL, "vEnableHWCursor - bad cursor index");
        return;
    }
    vSetCursorOffset(ppdev->pHw, i, ppdev->aCursorCache[ppdev->dCursorIndex].ulOffset | 0x80000000);
    ppdev->flStatus |= kCursorOn[i & 1];
}

// Hides the pointer by pointing the controller at its transparent image. The cursor itself stays
// switched on, so hiding and showing need no wait for vertical blank.
VOID vDisableHWCursor(PDEV* ppdev, ULONG i) {
    vSetCursorOffset(ppdev->pHw, i, ppdev->aCursorCache[ulTransparent(ppdev, i)].ulOffset | 0x80000000);
    if (ppdev->flAsicCaps & ASIC_CURSOR_32) ppdev->flStatus &= ~(STAT_CURSOR_COLOR | STAT_CURSOR_ALPHA);
    // kCursorOn has two entries, while DrvMovePointer may pass any index below cControllers.
    if (i < 2) ppdev->flStatus &= ~kCursorOn[i];
}

// Each record must come in with a null or owned block: the failure path frees every nonnull block
// in the array, including those of records the outer loop hasn't reached.
BOOL bEnablePointer(PDEV* ppdev) {
    ppdev->dCursorIndex = 0;
    BYTE* pjVideo = ppdev->pHw->pjVideoMemory;
    for (CURSORRECORD& cr : ppdev->aCursorCache) {
        cr = {};
        // Each slot is sized for the largest format, 256 bytes by 64 rows = 16384 bytes, so a
        // monochrome or 32-bit shape fits in any slot.
        cr.pch = AllocCHWithPitch(&ppdev->LocalHeap, CURSOR_COLOR_ROW, CURSOR_ROWS, CURSOR_IMAGE_FLAGS);
        if (!bValidCH(cr.pch)) {
            // Every block taken so far goes back, also one without its signature.
            for (CURSORRECORD& k : ppdev->aCursorCache) {
                if (k.pch) FreeCH(k.pch);
                k = {};
            }
            ppdev->flStatus &= ~(STAT_CURSOR_ALPHA | STAT_CURSOR0 | STAT_CURSOR1 | STAT_CURSOR_COLOR);
            // From here DrvSetPointerShape declines every shape, and vDisablePointer leaves the
            // cursor registers alone.
            ppdev->flDisable |= DIS_HW_POINTER;
            vDebugPrint(DA_CORE | DL_DECISION, "bEnablePointer - EXIT - failed");
            return FALSE;
        }
        // The registers take an offset from the start of video memory, while the CPU copies
        // through the block's full address.
        cr.ulOffset = cr.pch->ulAddress - ulAddress(pjVideo);
    }
    vAssertPointer(ppdev, TRUE);
    return TRUE;
}

VOID vDisablePointer(PDEV* ppdev) {
    // The cursors go off before their images are freed, so that no controller keeps reading a
    // block the heap may hand out again. Cleared records make a second call free nothing.
    if (!(ppdev->flDisable & DIS_HW_POINTER)) vAssertPointer(ppdev, FALSE);
    for (CURSORRECORD& cr : ppdev->aCursorCache) {
        if (cr.pch) FreeCH(cr.pch);
        cr = {};
    }
}

// Switches the hardware pointer off when graphics mode is left and on when it is entered. The off
// path saves the current image while video memory can still be read; the on path rebuilds the
// images before a cursor is switched on.
VOID vAssertPointer(PDEV* ppdev, BOOL bOn) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG iCurrent = ppdev->dCursorIndex % MAX_CACHEABLE_CURSORS;
    if (!bOn) {
        vSaveCursorImage(ppdev, iCurrent);
        for (ULONG i = 0; i < 2; ++i) {
            if (i == 1 && !bOwnsSecond(ppdev)) break;
            if (!(ppdev->flStatus & kCursorOn[i])) continue;
            vSwitchCursor(ppdev, i, FALSE);
            ppdev->flStatus &= ~kCursorOn[i];
            // Shapes are uploaded only to slots below MAX_CACHEABLE_CURSORS, so the transparent
            // slot should never carry a surface key.
            const CURSORRECORD& cr = ppdev->aCursorCache[INVISIBLE_CURSOR];
            if (cr.pso || cr.iUniq) vDebugPrint(DL_FAIL, "INVISIBLE_CURSOR has been corrupted");
        }
        return;
    }
    // With the keys gone, the next shape is uploaded again instead of matching an image that may
    // not have survived the mode switch.
    for (ULONG i = 0; i < MAX_CACHEABLE_CURSORS; ++i) ppdev->aCursorCache[i].pso = nullptr, ppdev->aCursorCache[i].iUniq = 0;
    vRestoreCursorImage(ppdev, iCurrent);
    vClearCursorImage(ppdev, INVISIBLE_CURSOR);
    if (bAcrossBoth(ppdev)) vClearCursorImage(ppdev, 9);
    for (ULONG i = 0; i < 2; ++i) {
        if (i == 1 && !bOwnsSecond(ppdev)) break;
        if (ppdev->flStatus & kCursorOn[i]) continue;
        ULONG d = 0x100 * i;
        vWriteRegister(pHw, REG_CURSOR_COLOR0 + d, 0);
        vWriteRegister(pHw, REG_CURSOR_COLOR1 + d, 0xFFFFFFFF);
        // The pointer is parked at the lower right corner of the desktop: for 1024 x 768 the word
        // is 0x84000300. Position and transparent image are set before the cursor goes on, so no
        // old image flashes up.
        vWriteRegister(pHw, REG_CURSOR_POSITION + d,
                       (0x8000 | static_cast<ULONG>(ppdev->rclScreen.right)) << 16 | static_cast<ULONG>(ppdev->rclScreen.bottom));
        vSetCursorOffset(pHw, i, ppdev->aCursorCache[ulTransparent(ppdev, i)].ulOffset | 0x80000000);
        vSwitchCursor(ppdev, i, TRUE);
        ppdev->flStatus |= kCursorOn[i];
    }
}

// Places the current shape on controller i. The position is relative to the controller's view, and
// the parts that hang over the left or top edge of the desktop are cut off by moving the start of
// the image.
VOID vPositionHWCursor(PDEV* ppdev, LONG x, LONG y, ULONG i) {
    const CURSORRECORD& cr = ppdev->aCursorCache[ppdev->dCursorIndex % MAX_CACHEABLE_CURSORS];
    const RECTL& rclView = ppdev->arclView[i & 1];
    LONG xc = x < 0 ? 0 : x > ppdev->rclScreen.right ? ppdev->rclScreen.right : x;
    LONG yc = y < 0 ? 0 : y > ppdev->rclScreen.bottom ? ppdev->rclScreen.bottom : y;
    // The row is rounded down to an even number, so the pointer moves vertically in steps of two
    // lines.
    LONG px = xc - cr.xHot - rclView.left, py = (yc - cr.yHot - rclView.top) & ~1;
    if (px < 0) px = 0;
    if (py < 0) py = 0;
    // Zero or negative: how far the shape hangs over the left and top edges. For x = 3 with xHot =
    // 10, ox is -7; for y = 2 with yHot = 6, oy is -4.
    LONG ox = x - cr.xHot < 0 ? x - cr.xHot : 0, oy = y - cr.yHot < 0 ? y - cr.yHot : 0;
    LONG lRow = b32BitImage(ppdev) ? CURSOR_COLOR_ROW : CURSOR_MONO_ROW;
    ULONG d = 0x100 * i;
    HWCONTEXT* pHw = ppdev->pHw;
    // The rows above the top edge are skipped in memory: oy = -4 moves the start by 4 x 256 = 1024
    // bytes in a 32-bit image and by 64 in a monochrome one. This write and the next carry bit 31,
    // and the last one clears it; keep the three in this order.
    vWriteRegister(pHw, 0x260 + d, (cr.ulOffset + static_cast<ULONG>(-oy * lRow)) | 0x80000000);
    vWriteRegister(pHw, REG_CURSOR_POSITION + d, (0x8000 | static_cast<ULONG>(px)) << 16 | static_cast<ULONG>(py));
    // Skips the blank columns of the right-aligned image and those cut off: 32 wide with ox = -7
    // gives 64 - 32 + 7 = 39. Likewise 32 high with oy = -4 gives 36, which leaves the 28 rows
    // still visible.
    vWriteRegister(pHw, REG_CURSOR_IMAGE + d,
                   (static_cast<ULONG>(64 - cr.cx - ox) << 16 | static_cast<ULONG>(64 - cr.cy - oy)) & 0x7FFFFFFF);
    if (bAcrossBoth(ppdev)) {
        // While the pointer is in a controller's rectangle that controller shows the real shape,
        // so its transparent image can be rewritten in the current format unseen. The loop below
        // then hides the pointer on a controller whose rectangle doesn't contain it.
        if (bInside(ppdev->arclPanLock[0], x, y)) vClearCursorImage(ppdev, INVISIBLE_CURSOR);
        if (bInside(ppdev->arclPanLock[1], x, y)) vClearCursorImage(ppdev, 9);
        for (ULONG k = 0; k < 2; ++k)
            if ((k == 0 || bOwnsSecond(ppdev)) && !bInside(ppdev->arclPanLock[k], x, y)) vDisableHWCursor(ppdev, k);
    }
}

// Checks the shape, sets the format flags, then looks for the shape in the cache or uploads it,
// and at last shows it through DrvMovePointer. A shape the chip can't show is declined and left to
// the engine.
ULONG APIENTRY DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, LONG xHot, LONG yHot,
                                  LONG x, LONG y, RECTL*, FLONG fl) {
    TRACE_ENTRY("DrvSetPointerShape");
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    if (ppdev->flDisable & DIS_HW_POINTER) return SPS_DECLINE;
    // An alpha pointer legitimately has no mask; for other calls a null mask is the request to
    // hide the pointer.
    if (!psoMask && !(fl & SPS_ALPHA)) {
        vHideAll(ppdev);
        return SPS_ACCEPT_NOEXCLUDE;
    }
    LONG cx, cy, lColorDelta = 0, lMaskDelta = 0;
    const BYTE *pjColor = nullptr, *pjAnd = nullptr, *pjXor = nullptr;
    SURFOBJ* psoKey;
    if (psoColor) {
        cx = psoColor->sizlBitmap.cx, cy = psoColor->sizlBitmap.cy;
        BOOL bAlpha = (fl & SPS_ALPHA) != 0;
        if (cx > 64 || cy > 128 || cx <= 0 || cy <= 0 || (ppdev->flDisable2 & DIS2_NO_COLOR_CURSOR) ||
            (bAlpha && (ppdev->flDisable2 & DIS2_NO_ALPHA_CURSOR)))
            return ulDecline(ppdev);
        // The upload reads a mask bit for each colour pixel, so the mask must be at least as large
        // as the colour bitmap.
        if (!bAlpha && (!psoMask || psoMask->sizlBitmap.cx < cx || psoMask->sizlBitmap.cy < cy)) return ulDecline(ppdev);
        // The flags must be right before any image is written, because the upload, the clearing
        // and the row size in vPositionHWCursor all depend on them.
        ppdev->flStatus = (ppdev->flStatus | STAT_CURSOR_COLOR) & ~STAT_CURSOR_ALPHA;
        if (bAlpha) ppdev->flStatus |= STAT_CURSOR_ALPHA;
        if (!bColorBits(ppdev, psoColor, &pjColor, &lColorDelta)) return ulDecline(ppdev);
        if (!bAlpha) pjAnd = static_cast<const BYTE*>(psoMask->pvScan0), lMaskDelta = psoMask->lDelta;
        psoKey = psoColor;
    } else {
        // A monochrome mask holds the AND rows above the XOR rows, so the pointer is half as high
        // as the bitmap.
        cx = psoMask->sizlBitmap.cx, cy = psoMask->sizlBitmap.cy / 2;
        if (cx > 64 || psoMask->sizlBitmap.cy > 128 || cx <= 0 || cy <= 0 || !psoMask->pvScan0) return ulDecline(ppdev);
        ppdev->flStatus &= ~(STAT_CURSOR_COLOR | STAT_CURSOR_ALPHA);
        pjAnd = static_cast<const BYTE*>(psoMask->pvScan0);
        lMaskDelta = psoMask->lDelta;
        // For a 32 x 32 pointer with a stride of 4 the XOR rows start 128 bytes after the AND
        // rows.
        pjXor = pjAnd + ((lMaskDelta * cy) & ~3);
        psoKey = psoMask;
    }
    // Only colour shapes can still be higher here; they are accepted up to 128 rows, and the first
    // 64 are shown.
    if (cy > 64) cy = 64;

    BOOL bHit = FALSE;
    if (!(ppdev->flDisable2 & DIS2_NO_CURSOR_CACHE)) {
        if (!(ppdev->flAsicCaps & ASIC_CURSOR_32)) {
            if (!bAcrossBoth(ppdev)) {
                vClearCursorImage(ppdev, INVISIBLE_CURSOR);
            } else {
                // The format may just have changed, so the transparent image has to follow. Across
                // both controllers it is rewritten only where the real shape is showing, not where
                // the transparent image is on screen.
                if (ppdev->flStatus & STAT_CURSOR0) vClearCursorImage(ppdev, INVISIBLE_CURSOR);
                if (ppdev->flStatus & STAT_CURSOR1) vClearCursorImage(ppdev, 9);
            }
        }
        for (ULONG i = 0; i < MAX_CACHEABLE_CURSORS && !bHit; ++i) {
            const CURSORRECORD& cr = ppdev->aCursorCache[i];
            // The surface address alone isn't enough, since iUniq changes when the surface's
            // contents do. Slots with a null key can't match, because psoKey is never null.
            if (cr.pso == psoKey && cr.iUniq == psoKey->iUniq) ppdev->dCursorIndex = i, bHit = TRUE;
        }
        // Queued drawing may still read the image about to be replaced.
        if (!bHit && (ppdev->flAsicCaps & ASIC_CURSOR_IDLE)) vPM4Synchronize(ppdev->pHw);
    }
    if (!bHit) {
        // Slots are refilled in turn from the last successful upload, wrapping to 0 after the last
        // one. A failed upload doesn't advance the turn.
        ULONG i = (ppdev->iLastCursorSlot + 1) % MAX_CACHEABLE_CURSORS;
        CURSORRECORD& cr = ppdev->aCursorCache[i];
        ++ppdev->cCursorUploads;
        BYTE* pj = pjImage(&cr);
        if (!pj || !bUploadCursorData(ppdev, psoColor, psoMask, pxlo, cx, cy, pj, pjColor, lColorDelta, pjAnd, pjXor, lMaskDelta)) {
            // The slot may now hold half a shape, so its key is dropped and no later lookup can
            // find it. dCursorIndex still names the previous slot.
            cr.pso = nullptr, cr.iUniq = 0;
            return ulDecline(ppdev);
        }
        ppdev->iLastCursorSlot = ppdev->dCursorIndex = i;
        cr.pso = psoKey;
        cr.iUniq = psoKey->iUniq;
    }
    CURSORRECORD& cr = ppdev->aCursorCache[ppdev->dCursorIndex];
    // Hot spot and size are stored on a cache hit too, because they aren't part of the key.
    cr.xHot = xHot, cr.yHot = yHot, cr.cx = cx, cr.cy = cy;
    if (!bAnyCursor(ppdev)) vEnableHWCursorsInPanLock(ppdev, {x, y});
    if (bAnyCursor(ppdev)) DrvMovePointer(pso, x, y, nullptr);
    TRACE_EXIT("DrvSetPointerShape");
    return SPS_ACCEPT_NOEXCLUDE;
}

// Pans the views after the pointer when they differ from the desktop, then places or hides the
// cursor on each controller. The size test rejects a dhpdev that doesn't lead to a PDEV.
VOID APIENTRY DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
    auto* ppdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
    if (!ppdev || ppdev->ulSize != PDEV_SIZE) {
        vDebugPrint(DL_FAIL, "invalid 'ppdev' in DrvMovePointer");
        return;
    }
    if (x < 0) {
        for (ULONG i = 0; i < cControllers(ppdev); ++i) vDisableHWCursor(ppdev, i);
        return;
    }
    // A negative y pans the views but doesn't move a cursor that is already on: with 768 rows, y =
    // -700 stands for row 68.
    POINTL ptl = {x, y < 0 ? y + ppdev->rclScreen.bottom : y};
    if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
        HWCONTEXT* pHw = ppdev->pHw;
        for (ULONG i = 0; i < 2; ++i) {
            if (!(pHw->flHw & (i ? HW_CTRL1 : HW_CTRL0))) continue;
            if (ppdev->flStatus & STAT_TILED_VIEW)
                vMidView(&ppdev->arclView[i], &ppdev->rclScreen);
            else
                vSetViewOnSurface(&ppdev->arclView[i], &ppdev->rclScreen, &ppdev->arclPanLock[i], ptl);
            ULONG ulBase;
            BOOL bTiled = (ppdev->flStatus & STAT_PRIMARY_TILED) != 0;
            // During DirectDraw flips made without the ring, the view pans over the buffer now
            // shown, not over the desktop's primary surface.
            if ((ppdev->flStatus & STAT_DDRAW) && !(ppdev->flStatus & STAT_RING_FLIPS)) {
                // The buffer a flip shows keeps its own layout: a linear back buffer over a tiled desktop.
                ulBase = ppdev->aulCtrlOffset[i];
                bTiled = bTiledAt(ppdev, ulBase);
            } else if (ppdev->pdsurfScreen && bValidCH(ppdev->pdsurfScreen->pch)) {
                ulBase = ppdev->pdsurfScreen->pch->ulAddress - ulAddress(pHw->pjVideoMemory);
            } else {
                vDebugPrint(DL_FAIL, i ? "DrvMovePointer - Bad CH in cursor2" : "DrvMovePointer - Bad CH in cursor");
                continue;
            }
            ULONG ulStart = 0, ulCntl = 0;
            vCalcCrtcStartIn(ppdev, ulBase, bTiled, &ulStart, &ulCntl, i);
            vWriteRegister(pHw, kDisplayStart[i], ulStart | 0x80000000);
            vWriteRegister(pHw, kDisplayStart[i] + 4, ulScanOutControl(ulCntl, bTiled));
            // The stored offset leaves out bit 31, which is set only in the register write.
            ppdev->aulFlipOffset[i] = ulStart & 0x7FFFFFFF;
            if (i == 0) vOVFollowView(ppdev, FALSE);
        }
    }
    if (!bAnyCursor(ppdev)) {
        vEnableHWCursorsInPanLock(ppdev, ptl);
        return;
    }
    if (y < 0) {
        vDebugPrint(0x200020, "DrvMovePointer - EXIT - negative y");
        return;
    }
    // The pan-lock rectangles exist for two controllers, hence the second limit. Outside its
    // rectangle a controller shows the transparent image.
    for (ULONG i = 0; i < cControllers(ppdev) && i < 2; ++i) {
        if (bInside(ppdev->arclPanLock[i], x, y)) {
            vPositionHWCursor(ppdev, x, y, i);
        } else {
            vDebugPrint(DA_CORE | DL_DECISION, "HW Cursor moves out of pan locking rectangle on Controller %li", static_cast<LONG>(i));
            vDisableHWCursor(ppdev, i);
        }
    }
}
