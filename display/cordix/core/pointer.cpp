// The hardware pointer: 64 x 64 cursor images in video memory, eight shapes cached, two blank images
// that hide the cursor, and a view smaller than the desktop panned after the pointer.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modules.h"
#include "cordix/ddraw/overlay.h"
#include "cordix/draw/draw.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

#include <cstring>
#include <initializer_list>

namespace {

// Shows the pointer from ten images in video memory: slots 0 to 7 cache shapes, 8 and 9 stay
// blank. DrvSetPointerShape finds or uploads a shape, makes its slot current through dCursorIndex
// and passes on to DrvMovePointer, which pans the views and places the cursor on the controllers.
// A cursor is hidden by pointing its controller at a blank image; vAssertPointer alone switches
// the cursor bit of the control register. The image layout depends on the chip and on
// STAT_CURSOR_COLOR, so the status bits must be set before an image is written or blanked.
#define CURSOR_ROW_BYTES 256
#define CURSOR_ROWS 64
#define CURSOR_IMAGE_FLAGS 0x9000411
// One whole image: 64 rows of 256 bytes.
#define CURSOR_SAVE_BYTES (1024 * 16)
// Distance from a cursor register of controller 0 to the same one of controller 1: 0x260 becomes
// 0x360.
#define CTL_STRIDE 0x100
#define REG_CURSOR_OFFSET 0x260
#define REG_CURSOR_POSITION 0x264
#define REG_CURSOR_IMAGE 0x268
#define REG_CURSOR_COLOR0 0x26C
#define REG_CURSOR_COLOR1 0x270
#define CURSOR_ON 0x10000
#define CURSOR_MODE_MASK 0x700000
// Places the mode in bits 20 to 22, so mode 3 is 0x300000.
#define CURSOR_MODE(m) (static_cast<ULONG>(m) << 20)

// These pairs do not lie CTL_STRIDE apart, so they are looked up by controller number.
const ULONG kDisplayControl[2] = {0x50, 0x3F8};
const ULONG kStatus[2] = {0x5C, 0x3FC};
const ULONG kAlphaMode[2] = {0xD60, 0xD68};
const ULONG kDisplayStart[2] = {0x224, 0x324};
const ULONG kCursorEnabled[2] = {STAT_CURSOR0, STAT_CURSOR1};

// The 20 static colours of an 8 bpp display without a palette of its own, as 0x00RRGGBB.
const ULONG kStaticColors[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                 0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

BOOL bWide(PDEV* ppdev) { return (ppdev->flStatus & (STAT_SIDE_BY_SIDE | STAT_STACKED)) != 0; }
BOOL bAlphaChip(PDEV* ppdev) { return (ppdev->flMiniportCaps & MPCAPS_ALPHA_CURSOR) != 0; }
// The slot must have its memory; pch is not checked here.
BYTE* pjImage(CURSORSLOT* pcs) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pcs->pch->pjLinear)); }
// Controller 1 has a blank image of its own just in the side-by-side and stacked layouts;
// otherwise both use slot 8.
ULONG ulBlankSlot(PDEV* ppdev, ULONG n) { return n == 1 && bWide(ppdev) ? 9 : 8; }

VOID vWaitVBlank(PDEV* ppdev, ULONG n, BOOL bStart) {
    HWCONTEXT* pHw = ppdev->pHw;
    // With bStart a blank already running is waited out first, so the caller gets the beginning of
    // the next one. Without it, a blank in progress is enough.
    if (bStart) vPollChip("vSetHWCursorPosition - no vertical blank", [&] { return !(ulReadRegister(pHw, kStatus[n]) & 1); });
    vPollChip("vAssertPointer - no vertical blank", [&] { return (ulReadRegister(pHw, kStatus[n]) & 1) != 0; });
}

// Writes an image that shows nothing, in the layout the chip reads at this moment. The layout
// follows STAT_CURSOR_COLOR, so a blank written for a colour shape does not serve a monochrome
// one.
VOID vBlankSlot(PDEV* ppdev, ULONG i) {
    CURSORSLOT* pcs = &ppdev->aCursor[i];
    if (!pcs->pch) return;
    BYTE* pj = pjImage(pcs);
    if (bAlphaChip(ppdev)) {
        // On these chips the pixels are 32 bits with alpha on top, and zero is fully transparent.
        std::memset(pj, 0, CURSOR_ROW_BYTES * CURSOR_ROWS);
    } else if (ppdev->flStatus & STAT_CURSOR_COLOR) {
        auto* pul = reinterpret_cast<ULONG*>(pj);
        // The top bit is the one bUploadCursorData sets for pixels masked out by the AND plane.
        for (ULONG k = 0; k < CURSOR_ROW_BYTES * CURSOR_ROWS / 4; ++k) pul[k] = 0x80000000;
    } else {
        auto* pul = reinterpret_cast<ULONG*>(pj);
        // A monochrome row is 16 bytes: eight of AND mask, then eight of XOR mask. AND ones with
        // XOR zeros leave the screen as it is. The 64 rows fill the first 1024 bytes of the slot.
        for (ULONG r = 0; r < CURSOR_ROWS; ++r) pul[4 * r] = pul[4 * r + 1] = 0xFFFFFFFF, pul[4 * r + 2] = pul[4 * r + 3] = 0;
    }
}

// Right and bottom edges are outside, so a point on the border of two adjoining rectangles belongs
// to one controller.
VOID vEnableCursorsInView(PDEV* ppdev, LONG x, LONG y) {
    for (ULONG n = 0; n < 2; ++n) {
        const RECTL& r = ppdev->rclDesk[n];
        if ((ppdev->flControllers & (1u << n)) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) vEnableHWCursor(ppdev, n);
    }
}

BOOL bAnyCursor(PDEV* ppdev) { return (ppdev->flStatus & (STAT_CURSOR0 | STAT_CURSOR1)) != 0; }

VOID vHideAll(PDEV* ppdev) {
    for (ULONG n = 0; n < 2; ++n)
        if (ppdev->flControllers & (1u << n)) vDisableHWCursor(ppdev, n);
}

BOOL bInDesk(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

// Points the controller at the current shape. The cursor bit in the control register is left
// alone, since vAssertPointer has set it beforehand.
VOID vEnableHWCursor(PDEV* ppdev, ULONG n) {
    CDX_ASSERT(ppdev->dCursorIndex < CURSOR_CACHED, "0 <= dCursorIndex && dCursorIndex < MAX_CACHEABLE_CURSORS");
    vWriteRegister(ppdev->pHw, REG_CURSOR_OFFSET + n * CTL_STRIDE,
                   ppdev->aCursor[ppdev->dCursorIndex % CURSOR_CACHED].ulCursorOffset | 0x80000000);
    ppdev->flStatus |= kCursorEnabled[n];
}

// Points the controller at a blank image instead of switching the cursor off, so no wait for the
// vertical blank is needed. With controller 0 as the only one, its registers and slot 8 are used
// whatever n is.
VOID vDisableHWCursor(PDEV* ppdev, ULONG n) {
    ULONG ulSlot = ppdev->flControllers == 1 ? 8 : ulBlankSlot(ppdev, n);
    ULONG ulCtl = ppdev->flControllers == 1 ? 0 : n;
    vWriteRegister(ppdev->pHw, REG_CURSOR_OFFSET + ulCtl * CTL_STRIDE, ppdev->aCursor[ulSlot].ulCursorOffset | 0x80000000);
    if (bAlphaChip(ppdev)) ppdev->flStatus &= ~(STAT_CURSOR_COLOR | STAT_CURSOR_ALPHA);
    ppdev->flStatus &= ~kCursorEnabled[n];
}

// Allocates the ten images and then brings the cursors up blank. Either all slots have memory or
// none: a failure frees those already made and sets CAPS_NO_HW_POINTER, after which
// DrvSetPointerShape declines and vDisablePointer leaves the registers alone.
BOOL bEnablePointer(PDEV* ppdev) {
    ppdev->dCursorIndex = 0;
    for (ULONG i = 0; i < CURSOR_SLOTS; ++i) {
        CURSORSLOT* pcs = &ppdev->aCursor[i];
        pcs->pch = AllocCHWithPitch(&ppdev->heapLocal, CURSOR_ROW_BYTES, CURSOR_ROWS, CURSOR_IMAGE_FLAGS);
        if (!pcs->pch) {
            for (ULONG k = 0; k < i; ++k) {
                FreeCH(ppdev->aCursor[k].pch);
                ppdev->aCursor[k].pch = nullptr;
            }
            // Clears STAT_CURSOR0, STAT_CURSOR1, STAT_CURSOR_COLOR and STAT_CURSOR_ALPHA, which
            // together are 0x60088000.
            ppdev->flStatus &= 0x9FF77FFF;
            ppdev->flCaps |= CAPS_NO_HW_POINTER;
            vDebugPrint(DA_CORE | DL_DECISION, "bEnablePointer - EXIT - failed");
            return FALSE;
        }
        pcs->xHot = pcs->yHot = pcs->cx = pcs->cy = 0;
        // The cursor registers take an offset from the start of video memory, not an address: an
        // image at 0xE0700000 with the memory mapped at 0xE0000000 gives 0x700000.
        pcs->ulCursorOffset = pcs->pch->pjLinear - static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev->pHw->pjVideoMemory));
    }
    // Needs the finished loop, because it writes the blank images in slots 8 and 9.
    vAssertPointer(ppdev, TRUE);
    return TRUE;
}

VOID vDisablePointer(PDEV* ppdev) {
    if (!ppdev) {
        vDebugPrint(DA_CORE | DL_ENTRY, "vDisablePointer - EXIT - ppdev null");
        return;
    }
    // The cursors go off before their images are freed, so the chip does not go on reading memory
    // that has been given back.
    if (!(ppdev->flCaps & CAPS_NO_HW_POINTER)) vAssertPointer(ppdev, FALSE);
    for (CURSORSLOT& cs : ppdev->aCursor) {
        FreeCH(cs.pch);
        cs.pch = nullptr;
    }
}

// Switches the cursors off, keeping the current image in pvCursorSave, or on again with blank
// images. A real shape appears with the next DrvSetPointerShape or DrvMovePointer.
VOID vAssertPointer(PDEV* ppdev, BOOL bEnable) {
    HWCONTEXT* pHw = ppdev->pHw;
    CURSORSLOT* pcsCurrent = &ppdev->aCursor[ppdev->dCursorIndex % CURSOR_CACHED];
    if (!bEnable) {
        if (pcsCurrent->pch && ppdev->pvCursorSave) std::memcpy(ppdev->pvCursorSave, pjImage(pcsCurrent), CURSOR_SAVE_BYTES);
        for (ULONG n = 0; n < 2; ++n) {
            if (!(ppdev->flStatus & kCursorEnabled[n])) continue;
            vWaitVBlank(ppdev, n, FALSE);
            vWriteRegister(pHw, kDisplayControl[n], ulReadRegister(pHw, kDisplayControl[n]) & ~CURSOR_ON);
            ppdev->flStatus &= ~kCursorEnabled[n];
            // Slots 8 and 9 must never hold a cached shape, or hiding the cursor would show it.
            CDX_ASSERT(!ppdev->aCursor[ulBlankSlot(ppdev, n)].pso, "INVISIBLE_CURSOR has been corrupted");
        }
        return;
    }
    // At most the current image was saved, so the cache keys are dropped and the next shape is
    // uploaded again instead of being found in a slot with lost contents.
    for (ULONG i = 0; i < CURSOR_CACHED; ++i) ppdev->aCursor[i].pso = nullptr, ppdev->aCursor[i].iUniq = 0;
    ULONG ulRestore = 0;
    // ulRestore starts at zero, so the image is put back just when the request succeeds and its
    // answer is not zero.
    if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_CURSOR_RESTORE, nullptr, 4, &ulRestore, sizeof ulRestore) && ulRestore &&
        pcsCurrent->pch) {
        if (ppdev->pvCursorSave)
            std::memcpy(pjImage(pcsCurrent), ppdev->pvCursorSave, CURSOR_SAVE_BYTES);
        else
            vBlankSlot(ppdev, ppdev->dCursorIndex % CURSOR_CACHED);
    }
    // The blank images must be in place before the loop points the controllers at them and turns
    // the cursors on.
    vBlankSlot(ppdev, 8);
    if (bWide(ppdev)) vBlankSlot(ppdev, 9);
    for (ULONG n = 0; n < 2; ++n) {
        if (n == 1 && !(pHw->dPM4Flags & PM4_PIPE1)) break;
        if (ppdev->flStatus & kCursorEnabled[n]) continue;
        ULONG d = n * CTL_STRIDE;
        vWriteRegister(pHw, REG_CURSOR_COLOR0 + d, 0);
        vWriteRegister(pHw, REG_CURSOR_COLOR1 + d, 0xFFFFFFFF);
        // Parks the cursor at the lower right corner, x in the high half with bit 15 set and y in
        // the low half: 1024 x 768 gives 0x84000300.
        vWriteRegister(pHw, REG_CURSOR_POSITION + d,
                       (static_cast<ULONG>(ppdev->rclScreen.right) | 0x8000) << 16 | static_cast<ULONG>(ppdev->rclScreen.bottom));
        vWriteRegister(pHw, REG_CURSOR_OFFSET + d, ppdev->aCursor[ulBlankSlot(ppdev, n)].ulCursorOffset | 0x80000000);
        vWaitVBlank(ppdev, n, FALSE);
        vWriteRegister(pHw, kDisplayControl[n], ulReadRegister(pHw, kDisplayControl[n]) | CURSOR_ON);
        // Set although the image is still blank: the flag makes DrvSetPointerShape and
        // DrvMovePointer go on to place the real shape.
        ppdev->flStatus |= kCursorEnabled[n];
    }
}

// Places the current shape on controller n. The registers take no negative position, so a shape
// that sticks out at the left or top is put at 0 and its hidden columns and rows are skipped in
// the image.
VOID vSetHWCursorPosition(PDEV* ppdev, LONG x, LONG y, ULONG n) {
    HWCONTEXT* pHw = ppdev->pHw;
    CURSORSLOT* pcs = &ppdev->aCursor[ppdev->dCursorIndex % CURSOR_CACHED];
    x = x < 0 ? 0 : x > ppdev->rclScreen.right ? ppdev->rclScreen.right : x;
    y = y < 0 ? 0 : y > ppdev->rclScreen.bottom ? ppdev->rclScreen.bottom : y;
    // From desktop to view coordinates, then from the hot spot to the corner of the shape.
    x -= ppdev->rclView[n].left + pcs->xHot;
    // The line is made even, rounding down for negative values too: -3 becomes -4.
    y = (y - ppdev->rclView[n].top - pcs->yHot) & ~1;
    LONG dy = y < 0 ? y : 0, dx = x < 0 ? x : 0;
    BOOL bColor = (ppdev->flStatus & STAT_CURSOR_COLOR) || bAlphaChip(ppdev);
    // Bytes of one image row: 256 with 32-bit pixels, 16 with the two one-bit planes.
    LONG lRow = bColor ? CURSOR_ROW_BYTES : 16;
    ULONG d = n * CTL_STRIDE;
    // dy is zero or negative, so this moves the start down by the rows cut off: at y = -4 by 1024
    // bytes for a colour image and by 64 for a monochrome one.
    vWriteRegister(pHw, REG_CURSOR_OFFSET + d, static_cast<ULONG>(static_cast<LONG>(pcs->ulCursorOffset) - dy * lRow) | 0x80000000);
    vWriteRegister(pHw, REG_CURSOR_POSITION + d,
                   (static_cast<ULONG>(x > 0 ? x : 0) | 0x8000) << 16 | (static_cast<ULONG>(y > 0 ? y : 0) & 0xFFFF));
    ULONG ulCtl = ulReadRegister(pHw, kDisplayControl[n]);
    ULONG ulMode = (ulCtl & CURSOR_MODE_MASK) >> 20;
    // Bit 0x100 of the controller's alpha register chooses between the two alpha modes.
    ULONG ulAlpha = (ulReadRegister(pHw, kAlphaMode[n]) & 0x100) ? 3 : 2;
    ULONG ulNew = ulMode;
    if (bAlphaChip(ppdev)) {
        // These chips show every shape in an alpha mode, so the switch and its wait for a fresh
        // blank happen once and later moves skip them.
        if (ulMode != 2 && ulMode != 3) {
            vWaitVBlank(ppdev, n, TRUE);
            ulNew = ulAlpha;
        }
    } else if (ppdev->flStatus & STAT_CURSOR_ALPHA) {
        if (ulMode != 2 && ulMode != 3) ulNew = n == 0 ? ulAlpha : 2;
    } else {
        // Mode 1 reads the colour image with its mask bit, mode 0 the two one-bit planes.
        ulNew = (ppdev->flStatus & STAT_CURSOR_COLOR) ? 1 : 0;
    }
    if (ulNew != ulMode) vWriteRegister(pHw, kDisplayControl[n], (ulCtl & ~CURSOR_MODE_MASK) | CURSOR_MODE(ulNew));
    // Shapes sit at the right edge of the 64 columns. A 32 x 32 shape at x = -5, y = -4 gives 64 -
    // 27 = 37 columns to skip, its own 32 plus 5 cut off, and 64 - 32 + 4 = 36, which leaves the
    // 28 rows still visible. This last write has bit 31 clear, while offset and position were
    // written with it set.
    vWriteRegister(pHw, REG_CURSOR_IMAGE + d,
                   (static_cast<ULONG>(64 - (pcs->cx + dx)) << 16 | static_cast<ULONG>(64 - pcs->cy - dy)) & 0x7FFFFFFF);
}

// Converts a shape into the layout the chip reads and writes it to the slot at pjDst, against the
// right edge of the 64 columns. FALSE means the shape cannot be shown this way; the image may be
// partly written by then, so the caller drops the slot's key and declines.
BOOL bUploadCursorData(PDEV* ppdev, SURFOBJ* psoColor, SURFOBJ*, XLATEOBJ*, LONG cx, LONG cy, BYTE* pjDst, const BYTE* pjColor,
                       LONG lColorDelta, const BYTE* pjAnd, const BYTE* pjXor, LONG lMaskDelta) {
    BOOL bAlpha = bAlphaChip(ppdev);
    if (psoColor) {
        ULONG aulTable[256];
        PFN_COPYRECT pfn = nullptr;
        switch (psoColor->iBitmapFormat) {
        case BMF_8BPP:
            vDebugPrint(DA_CORE | DL_DECISION, "bUploadCursorData - Translating from 8 to 32bpp");
            for (ULONG i = 0; i < 256; ++i) {
                const PALETTEENTRY* pe = ppdev->pPalette ? &ppdev->pPalette[i] : nullptr;
                // Without a device palette the indexes 0 to 9 take the first ten static colours
                // and 246 to 255 the last ten (246 - 236 = 10); those between become black.
                aulTable[i] = pe ? ULONG{pe->peRed} << 16 | ULONG{pe->peGreen} << 8 | pe->peBlue
                                 : kStaticColors[i < 10 ? i : i >= 246 ? i - 236 : 0];
            }
            pfn = vExpand8To32;
            break;
        case BMF_16BPP:
            vDebugPrint(DA_CORE | DL_DECISION, "bUploadCursorData - Translating from 16 to 32bpp");
            pfn = vExpand565To8888;
            break;
        case BMF_32BPP:
            vDebugPrint(DA_CORE | DL_DECISION, "bUploadCursorData - Moving from 32 to 32bpp");
            pfn = vCopyRect32;
            break;
        default: vDebugPrint(DA_CORE | DL_DECISION, "bUploadCursorData - EXIT returning FALSE"); return FALSE;
        }
        // Clears what an earlier, larger shape may have left outside the new one.
        std::memset(pjDst, 0, CURSOR_ROW_BYTES * CURSOR_ROWS);
        pfn(pjDst, pjColor, CURSOR_ROW_BYTES, lColorDelta, 0, 0, 64 - cx, 0, 64, cy, aulTable);
        for (LONG y = 0; y < cy; ++y) {
            auto* pul = reinterpret_cast<ULONG*>(pjDst + y * CURSOR_ROW_BYTES) + (64 - cx);
            for (LONG x = 0; x < cx; ++x) {
                // The leftmost pixel is the highest bit of a byte: x = 10 is bit 5 of byte 1.
                BOOL bAnd = (pjAnd[y * lMaskDelta + x / 8] >> (7 - x % 8)) & 1;
                if (!bAlpha) {
                    pul[x] = (pul[x] & 0x00FFFFFF) | (bAnd ? 0x80000000 : 0);
                } else if (ppdev->flStatus & STAT_CURSOR_ALPHA) {
                    // A pixel that the mask leaves to the screen but that still has a colour has
                    // no equivalent in an alpha image, so the shape is refused.
                    if (bAnd && pul[x]) return FALSE;
                } else {
                    // An ordinary colour shape has no alpha of its own: masked pixels become fully
                    // transparent, the others fully opaque.
                    pul[x] = bAnd ? 0 : (pul[x] | 0xFF000000);
                }
            }
        }
        return TRUE;
    }
    if (cx != 32 && cx != 64) return FALSE;
    if (bAlpha) {
        // The two planes of a row side by side, as the one-bit worker reads them.
        std::memset(pjDst, 0, CURSOR_ROW_BYTES * CURSOR_ROWS);
        BYTE ajRow[16];
        ULONG aulTable[2] = {0x000000, 0xFFFFFF};
        for (LONG y = 0; y < cy; ++y) {
            std::memset(ajRow, 0, sizeof ajRow);
            for (LONG x = 0; x < cx; ++x) {
                if ((pjAnd[y * lMaskDelta + x / 8] >> (7 - x % 8)) & 1) ajRow[x / 8] |= BYTE(0x80 >> (x % 8));
                // The XOR bits follow the AND bits directly: at 32 wide the planes take bytes 0 to
                // 3 and 4 to 7, at 64 wide the full 16 bytes.
                if ((pjXor[y * lMaskDelta + x / 8] >> (7 - x % 8)) & 1) ajRow[(x + cx) / 8] |= BYTE(0x80 >> ((x + cx) % 8));
            }
            if (!bExpandMonoPointer(pjDst, ajRow, CURSOR_ROW_BYTES, 16, 0, 0, 64 - cx, y, 64, y + 1, aulTable)) return FALSE;
        }
        return TRUE;
    }
    for (LONG y = 0; y < CURSOR_ROWS; ++y) {
        BYTE* pjRow = pjDst + y * 16;
        // The row starts out as transparent, AND ones and XOR zeros, so rows below the shape and
        // the left half beside a 32-wide one show nothing.
        std::memset(pjRow, 0xFF, 8);
        std::memset(pjRow + 8, 0, 8);
        if (y >= cy) continue;
        LONG at = cx == 32 ? 4 : 0;  // a 32-wide shape fills the second word of each half
        std::memcpy(pjRow + at, pjAnd + y * lMaskDelta, static_cast<size_t>(cx / 8));
        std::memcpy(pjRow + 8 + at, pjXor + y * lMaskDelta, static_cast<size_t>(cx / 8));
    }
    return TRUE;
}

// Takes the size, bits and key of the shape, looks for the key in the cache, uploads on a miss and
// then places the cursor. The colour and alpha status bits are set early, because blanking,
// uploading and positioning all read them.
ULONG APIENTRY DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, LONG xHot, LONG yHot, LONG x,
                                  LONG y, RECTL*, FLONG fl) {
    TRACE_ENTRY("DrvSetPointerShape");
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    // After a decline the engine draws the pointer itself, so the hardware cursors are hidden
    // first to avoid two pointers.
    auto decline = [&] {
        vHideAll(ppdev);
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvSetPointerShape - EXIT - declined");
        return static_cast<ULONG>(SPS_DECLINE);
    };
    if (ppdev->flCaps & CAPS_NO_HW_POINTER) return decline();
    if (!psoMask && !(fl & SPS_ALPHA)) {
        vHideAll(ppdev);
        TRACE_EXIT("DrvSetPointerShape");
        return SPS_ACCEPT_NOEXCLUDE;
    }
    LONG cx, cy;
    const BYTE* pjColor = nullptr;
    LONG lColorDelta = 0;
    const BYTE *pjAnd = nullptr, *pjXor = nullptr;
    LONG lMaskDelta = 0;
    SURFOBJ* psoKey;
    if (psoColor) {
        cx = psoColor->sizlBitmap.cx, cy = psoColor->sizlBitmap.cy;
        if (cx > 64 || cy > 128 || (ppdev->flCaps2 & CAPS2_NO_COLOR_CURSOR) ||
            ((fl & SPS_ALPHA) && (ppdev->flCaps2 & CAPS2_NO_ALPHA_CURSOR)))
            return decline();
        if (fl & SPS_ALPHA)
            ppdev->flStatus |= STAT_CURSOR_ALPHA;
        else
            ppdev->flStatus &= ~STAT_CURSOR_ALPHA;
        // A surface of this driver has its bits in video memory or in the locked system-memory
        // copy; without a dhsurf the bits are those of the engine's own bitmap.
        auto* pdsurf = reinterpret_cast<DSURF*>(psoColor->dhsurf);
        if (pdsurf && (pdsurf->flags & DS_VIDEO)) {
            pjColor = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pdsurf->pch->pjLinear));
            lColorDelta = static_cast<LONG>(pdsurf->pch->lPitch);
        } else {
            SURFOBJ* psoBits = pdsurf ? pdsurf->pso : psoColor;
            pjColor = static_cast<const BYTE*>(psoBits->pvScan0);
            lColorDelta = psoBits->lDelta;
        }
        if (!pjColor) return decline();
        ppdev->flStatus |= STAT_CURSOR_COLOR;
        // Colour shapes of 65 to 128 rows are accepted, but their first 64 rows are what is shown.
        if (cy > 64) cy = 64;
        if (psoMask) pjAnd = static_cast<const BYTE*>(psoMask->pvScan0), lMaskDelta = psoMask->lDelta;
        psoKey = psoColor;
    } else {
        // A monochrome mask holds the AND plane above the XOR plane: a 32 x 64 mask is a shape of
        // 32 rows whose XOR plane starts 32 rows down.
        cx = psoMask->sizlBitmap.cx, cy = psoMask->sizlBitmap.cy / 2;
        if (cx > 64 || psoMask->sizlBitmap.cy > 128) return decline();
        ppdev->flStatus &= ~(STAT_CURSOR_COLOR | STAT_CURSOR_ALPHA);
        pjAnd = static_cast<const BYTE*>(psoMask->pvScan0);
        lMaskDelta = psoMask->lDelta;
        pjXor = pjAnd + cy * lMaskDelta;
        psoKey = psoMask;
    }
    // Eight zero bytes cover the widest row of 64 pixels, and a row step of 0 uses them again for
    // every row.
    static const BYTE ajNoMask[8] = {};
    if (!pjAnd) pjAnd = ajNoMask, lMaskDelta = 0;  // an alpha shape without a mask: every pixel shown

    BOOL bHit = FALSE;
    if (!(ppdev->flCaps2 & CAPS2_NO_CURSOR_CACHE)) {
        // The shape may have changed between colour and monochrome, so the blank images are
        // rewritten to match. Chips with alpha cursors have a single blank layout and need none of
        // this.
        if (!bAlphaChip(ppdev)) {
            if (ppdev->flControllers == 1 || !bWide(ppdev)) vBlankSlot(ppdev, 8);
            else {
                if (ppdev->flStatus & STAT_CURSOR0) vBlankSlot(ppdev, 8);
                if (ppdev->flStatus & STAT_CURSOR1) vBlankSlot(ppdev, 9);
            }
        }
        // The same surface with another iUniq has changed its contents and counts as a miss.
        for (ULONG i = 0; i < CURSOR_CACHED && !bHit; ++i)
            if (ppdev->aCursor[i].pso == psoKey && ppdev->aCursor[i].iUniq == psoKey->iUniq) ppdev->dCursorIndex = i, bHit = TRUE;
    }
    if (!bHit) {
        if (ppdev->flMiniportCaps & MPCAPS_CURSOR_IDLE) PM4_IDLE(ppdev->pHw);
        // Uploads go round slots 0 to 7, so slot 7 is followed by slot 0 and the blank images are
        // never overwritten.
        ULONG ulSlot = (ppdev->dLastSlot + 1) % CURSOR_CACHED;
        ++ppdev->cUploads;
        CURSORSLOT* pcs = &ppdev->aCursor[ulSlot];
        if (!bUploadCursorData(ppdev, psoColor, psoMask, pxlo, cx, cy, pjImage(pcs), pjColor, lColorDelta, pjAnd, pjXor, lMaskDelta)) {
            // The old shape is gone from the slot even though the new one failed, so its key must
            // not match again.
            pcs->pso = nullptr, pcs->iUniq = 0;
            return decline();
        }
        ppdev->dLastSlot = ppdev->dCursorIndex = ulSlot;
        pcs->pso = psoKey;
        pcs->iUniq = psoKey->iUniq;
    }
    CURSORSLOT* pcs = &ppdev->aCursor[ppdev->dCursorIndex];
    // Stored on a hit as well, since the hot spot comes with the call and is not part of the key.
    pcs->cx = cx, pcs->cy = cy, pcs->xHot = xHot, pcs->yHot = yHot;
    if (!bAnyCursor(ppdev)) vEnableCursorsInView(ppdev, x, y);
    if (bAnyCursor(ppdev)) DrvMovePointer(pso, x, y, nullptr);
    TRACE_EXIT("DrvSetPointerShape");
    return SPS_ACCEPT_NOEXCLUDE;
}

// Moves the view and its desktop rectangle together by the least multiple of 8 that brings the
// pointer inside: 5 pixels beyond the left edge moves them by 8. The screen limits come afterwards
// and may shorten the step to one that is no multiple of 8.
VOID vSetViewOnSurface(RECTL* prclView, const RECTL* prclScreen, RECTL* prclDesk, POINTL ptl) {
    LONG dx = 0, dy = 0;
    if (ptl.x < prclDesk->left) dx = -(((prclDesk->left - ptl.x) + 7) & ~7);
    if (ptl.x >= prclDesk->right) dx = ((ptl.x - prclDesk->right + 1) + 7) & ~7;
    if (ptl.y < prclDesk->top) dy = -(((prclDesk->top - ptl.y) + 7) & ~7);
    if (ptl.y >= prclDesk->bottom) dy = ((ptl.y - prclDesk->bottom + 1) + 7) & ~7;
    // Within the screen.
    if (prclView->left + dx < prclScreen->left) dx = prclScreen->left - prclView->left;
    if (prclView->right + dx > prclScreen->right) dx = prclScreen->right - prclView->right;
    if (prclView->top + dy < prclScreen->top) dy = prclScreen->top - prclView->top;
    if (prclView->bottom + dy > prclScreen->bottom) dy = prclScreen->bottom - prclView->bottom;
    for (RECTL* r : {prclView, prclDesk}) r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
}

VOID vSetViewMidScreen(RECTL* prclView, const RECTL* prclScreen) {
    LONG cx = prclView->right - prclView->left, cy = prclView->bottom - prclView->top;
    // The left edge is rounded down to a multiple of 8: a 1024-wide view on a 1400-wide screen
    // starts at 184, not 188.
    prclView->left = ((prclScreen->right - cx) / 2) & ~7;
    prclView->top = (prclScreen->bottom - cy) / 2;
    prclView->right = prclView->left + cx;
    prclView->bottom = prclView->top + cy;
}

// Pans the views if they differ from the desktop, then places the cursor on the controllers whose
// rectangle holds the pointer and hides it on the others.
VOID APIENTRY DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    CDX_ASSERT(ppdev && ppdev->ulSize == PDEV_SIZE, "invalid 'ppdev' in DrvMovePointer");
    // The engine passes x = -1 to have the pointer removed.
    if (x == -1) {
        vHideAll(ppdev);
        return;
    }
    if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
        // A negative y is wrapped into the screen for panning: -10 on 768 lines becomes 758.
        POINTL ptl = {x, y < 0 ? y % ppdev->rclScreen.bottom + ppdev->rclScreen.bottom : y};
        for (ULONG n = 0; n < 2; ++n) {
            if (!(ppdev->pHw->dPM4Flags & (n ? PM4_PIPE1 : PM4_PIPE0))) continue;
            if (ppdev->flStatus & STAT_VIEW_MID)
                vSetViewMidScreen(&ppdev->rclView[n], &ppdev->rclScreen);
            else
                vSetViewOnSurface(&ppdev->rclView[n], &ppdev->rclScreen, &ppdev->rclDesk[n], ptl);
            CH* pch = ppdev->pdsurfScreen->pch;
            ULONG ulStart = 0, ulControl = 0;
            vCalcCrtcStartAddress(ppdev, pch->pjLinear - static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev->pHw->pjVideoMemory)),
                                  &ulStart, &ulControl, n);
            vWriteRegister(ppdev->pHw, kDisplayStart[n], ulStart);
            vWriteRegister(ppdev->pHw, kDisplayStart[n] + 4, ulControl);
            // Kept without bit 31, as a plain offset.
            ppdev->ulDisplayOffset[n] = ulStart & 0x7FFFFFFF;
        }
        // An overlay follows the view it is placed in.
        vOVRefresh(ppdev, FALSE);
    }
    // With no cursor shown, this call just enables the one in view; the next move sets its
    // position.
    if (!bAnyCursor(ppdev)) {
        vEnableCursorsInView(ppdev, x, y);
        return;
    }
    if (y < 0) {
        vDebugPrint(0x200020, "DrvMovePointer - EXIT - negative y");
        return;
    }
    for (ULONG n = 0; n < 2; ++n) {
        if (!(ppdev->flControllers & (1u << n))) continue;
        // Tested after the panning above, which may have moved rclDesk under the pointer.
        if (!bInDesk(ppdev->rclDesk[n], x, y)) {
            vDebugPrint(DA_CORE | DL_DECISION, "HW Cursor moves out of pan locking rectangle on Controller %li", static_cast<LONG>(n));
            vDisableHWCursor(ppdev, n);
            continue;
        }
        vSetHWCursorPosition(ppdev, x, y, n);
    }
    if (bWide(ppdev) && ppdev->flControllers != 1) {
        if (bInDesk(ppdev->rclDesk[0], x, y)) vBlankSlot(ppdev, 8);
        if (bInDesk(ppdev->rclDesk[1], x, y)) vBlankSlot(ppdev, 9);
    }
}
