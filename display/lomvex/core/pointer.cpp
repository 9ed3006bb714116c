// The hardware pointer of each display path the view drives, and the cursor override.
#include <cstring>
#include <initializer_list>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

// Copies pointer shapes into the video memory at pjCursor and programs the cursor registers of
// each display path in use. DrvSetPointerShape records the hot spot, copies the image, then sets
// address, format and position; DrvMovePointer reuses that hot spot to update the position.
// bInitPointer has to come first, since it allocates the capability and attribute records.
// ulCursorOverrideState is shared throughout: 0 is normal, 1 means an override is armed, and 2
// means it has taken over, when new shapes are declined and vHidePointer does nothing.
struct POINTERCAPS {
    FLONG flFlags;  // 2 monochrome, 4 colour hardware pointer allowed
    ULONG ulMaxWidth, ulMaxHeight;
    ULONG aulReserved[2];
};

// Exists only when a hardware pointer is possible: a null pPointerAttr makes DrvMovePointer do
// nothing. ulFormatBits is set by the colour copy and merged into the control register.
struct POINTERATTR {
    ULONG ulType;
    ULONG ulFormatBits;
    ULONG ulWidth, ulHeight;
    ULONG aulUnused[3];
    LONG xHot, yHot;
};

namespace {
// Used both as capability bits in flFlags and as the value of ulPointerType.
constexpr FLONG kMono = 2, kColor = 4;
constexpr ULONG kOn = 0x40000000, kColorCursor = 0x80000000;
constexpr ULONG kCrtcIndexOffset = 0x24;
// Masks on flDisplayDevices: one or more of the low three bits selects path 2, bit 3 selects path
// 1. A value of 9 drives both.
constexpr FLONG kPath1 = 8, kPath2 = 7;
constexpr ULONG kKB = 1024;

ULONG ulCursor(BYTE** pp, ULONG entry) { return ulReadReg32(pp[entry]); }

// Path 1 is the first display controller, path 2 the second; `fn` runs for each path the view drives.
template <typename F>
VOID vForPaths(PDEV* ppdev, F fn) {
    if (ppdev->flDisplayDevices & kPath2) fn(ppdev->pRegCursor2, 2);
    if (ppdev->flDisplayDevices & kPath1) fn(ppdev->pRegCursor1, 1);
}

VOID vShowPointer(PDEV* ppdev) {
    vForPaths(ppdev, [](BYTE** r, int) { vReg32(r[CUR_CONTROL], ulCursor(r, CUR_CONTROL) | kOn); });
}

// Moves the image to column 0xFFF but leaves the enable bit set, so the next position write brings
// it back.
VOID vMovePointerOff(PDEV* ppdev) {
    vForPaths(ppdev, [](BYTE** r, int) { vReg32(r[CUR_X], 0xFFF); });
}

// Takes the image's top-left corner, hot spot already subtracted, so coordinates can be negative.
// For those, the number of hidden columns or rows goes into bits 16 and up and the position itself
// stays at the edge.
VOID vSetPointerPosition(PDEV* ppdev, POINTL pt) {
    LONG x = pt.x, y = pt.y;
    ULONG x1, x2;
    if (x < 0) {
        ULONG s = ((-x) & 0x1F) << 16;
        // Path 2 sits 13 columns further right: x = -5 gives 0x50000 for path 1 and 0x5000D for
        // path 2. x2 is computed first because the next line may change s.
        x2 = s + 13;
        // On this chip with a panel link, path 1 takes half the hidden columns: x = -6 gives 3.
        if (ppdev->ulChipCode == 13 && ppdev->jPanelLink) s = (((-x) & 0x1E) / 2) << 16;
        x1 = s;
    } else {
        x2 = (x + 13) & 0xFFF;
        x1 = x & 0xFFF;
    }
    if (ppdev->flDisplayDevices & kPath2) vReg32(ppdev->pRegCursor2[CUR_X], x2);
    if (ppdev->flDisplayDevices & kPath1) vReg32(ppdev->pRegCursor1[CUR_X], x1);
    // Doubled before the sign test, so the hidden-row count is scaled too: y = -3 becomes -6,
    // written as 0x60000.
    if (ppdev->bDoubleScan) y *= 2;
    ULONG y1, y2;
    if (y < 0) {
        y1 = y2 = ((-y) & 0x1F) << 16;
    } else {
        y2 = y & 0xFFF;
        y1 = (ppdev->bInterlaced ? y / 2 : y) & 0xFFF;
    }
    if (ppdev->flDisplayDevices & kPath2) vReg32(ppdev->pRegCursor2[CUR_Y], y2);
    if (ppdev->flDisplayDevices & kPath1) vReg32(ppdev->pRegCursor1[CUR_Y], y1);
}

VOID vSetPointerAttr(PDEV* ppdev, POINTL pt) {
    vDebugPrint(1, "vSetPointerAttr is called.\n");
    // The register takes the address in KB from the start of video memory: offset 0x7FF000 becomes
    // 0x1FFC. Lower bits are lost, so pjCursor must lie on a 1 KB boundary.
    ULONG addr = static_cast<ULONG>(ppdev->pjCursor - ppdev->pjVideoRam) >> 10;
    ULONG format = ppdev->pPointerAttr->ulFormatBits;
    // Depends on ulPointerType, which the caller must set beforehand.
    BOOL bMono = ppdev->ulPointerType == kMono;
    vForPaths(ppdev, [&](BYTE** r, int) {
        if (bMono) {
            // The whole register is replaced, which also drops the colour and format bits of an
            // earlier colour pointer.
            vReg32(r[CUR_CONTROL], addr | kOn);
            vReg32(r[CUR_BACK], 0);
            vReg32(r[CUR_FORE], 0xFFFFFF);
        } else {
            vReg32(r[CUR_CONTROL], addr | format | kColorCursor | kOn);
        }
    });
    vSetPointerPosition(ppdev, pt);
}

// The mask bit of image pixel (x, y): AND rows first in the mask, most significant bit first.
ULONG ulMaskBit(SURFOBJ* psoMask, LONG x, LONG y) {
    // lDelta is signed, so bottom-up masks work. For x = 10 the bit is in byte 1, shifted down by
    // 5.
    const BYTE* row = static_cast<const BYTE*>(psoMask->pvScan0) + y * psoMask->lDelta;
    return (row[x / 8] >> (7 - (x & 7))) & 1;
}

BOOL bCopyMonoPointer(PDEV* ppdev, SURFOBJ* psoMask, FLONG fl) {
    vDebugPrint(1, "bCopyMonoPointer is called.\n");
    // A monochrome mask stacks the AND rows above the XOR rows, so the shape is half the bitmap's
    // height.
    LONG cx = psoMask->sizlBitmap.cx, cy = psoMask->sizlBitmap.cy / 2;
    if (cx > 64 || cy > 64 || cx <= 0 || cy <= 0) return FALSE;
    // Hidden while its image is rewritten, so that a half-copied shape is not shown; animation
    // updates skip this. The size checks come first, so a refused shape leaves the old one
    // untouched.
    if (!(fl & SPS_ANIMATEUPDATE)) vHidePointer(ppdev);
    // Rounds up to whole bytes: 20 pixels take 3. The 64-pixel limit keeps this within the 8 bytes
    // of each half row.
    ULONG cjRow = (cx + 7) / 8;
    BYTE* pj = ppdev->pjCursor;
    const BYTE* pjAnd = static_cast<const BYTE*>(psoMask->pvScan0);
    const BYTE* pjXor = pjAnd + cy * psoMask->lDelta;
    for (LONG y = 0; y < 64; ++y, pj += 16) {
        // AND 1 with XOR 0 leaves the screen unchanged, so the area around a smaller shape is
        // transparent. Each of the 64 rows is 8 AND bytes followed by 8 XOR bytes, 1,024 bytes in
        // total.
        std::memset(pj, 0xFF, 8);
        std::memset(pj + 8, 0x00, 8);
        if (y >= cy) continue;
        std::memcpy(pj, pjAnd + y * psoMask->lDelta, cjRow);
        std::memcpy(pj + 8, pjXor + y * psoMask->lDelta, cjRow);
    }
    return TRUE;
}

BOOL bCopyColorPointer(PDEV* ppdev, SURFOBJ* psoMask, SURFOBJ* psoColor, FLONG fl) {
    vDebugPrint(1, "bCopyColorPointer is called.\n");
    LONG cx = psoColor->sizlBitmap.cx, cy = psoColor->sizlBitmap.cy;
    // The mask must cover the whole colour bitmap, because ulMaskBit reads it without a range
    // check.
    if (cx > 32 || cy > 32 || cx <= 0 || cy <= 0 || psoMask->sizlBitmap.cx < cx || psoMask->sizlBitmap.cy < cy)
        return FALSE;
    ULONG iFormat = psoColor->iBitmapFormat;
    if (iFormat != BMF_8BPP && iFormat != BMF_16BPP && iFormat != BMF_32BPP) {
        vDebugPrint(1, "bCopyColorPointer failed.\n");
        return FALSE;
    }
    if (!(fl & SPS_ANIMATEUPDATE)) vHidePointer(ppdev);
    // 8-bit shapes are expanded through the palette to 32-bit pixels, hence 4 bytes for them too.
    ULONG cjPel = iFormat == BMF_16BPP ? 2 : 4;
    ppdev->pPointerAttr->ulFormatBits = iFormat == BMF_16BPP ? 0x10000000 : 0x30000000;
    ULONG cjImageRow = 32 * cjPel;
    // A smaller shape sits at the bottom right of the 32 x 32 image.
    for (LONG y = 0; y < cy; ++y) {
        // A 24 x 20 shape at 4 bytes a pixel starts at row 12, column 8: 12 * 128 + 8 * 4 = byte
        // 1,568.
        BYTE* pjDst = ppdev->pjCursor + (32 - cy + y) * cjImageRow + (32 - cx) * cjPel;
        const BYTE* pjSrc = static_cast<const BYTE*>(psoColor->pvScan0) + y * psoColor->lDelta;
        for (LONG x = 0; x < cx; ++x) {
            // A set AND bit marks a pixel where the screen shows through; it travels inside the
            // pixel, at a place that depends on the format.
            ULONG m = ulMaskBit(psoMask, x, y);
            if (iFormat == BMF_8BPP) {
                const PALETTEENTRY& e = ppdev->pPal[pjSrc[x]];
                BYTE px[4] = {e.peBlue, e.peGreen, e.peRed, static_cast<BYTE>(m)};
                std::memcpy(pjDst + 4 * x, px, 4);
            } else if (iFormat == BMF_16BPP) {
                USHORT v;
                std::memcpy(&v, pjSrc + 2 * x, 2);
                // Bit 5 of the colour is given up for the mask bit: 0xFFFF with m = 0 is stored as
                // 0xFFDF.
                v = static_cast<USHORT>((v & ~0x20) | m << 5);
                std::memcpy(pjDst + 2 * x, &v, 2);
            } else {
                ULONG v;
                std::memcpy(&v, pjSrc + 4 * x, 4);
                // The top byte is replaced by the mask bit: 0x00112233 with m = 1 becomes
                // 0x01112233.
                v = (v & 0xFFFFFF) | m << 24;
                std::memcpy(pjDst + 4 * x, &v, 4);
            }
        }
    }
    return TRUE;
}

BOOL bSetHardwarePointerShape(PDEV* ppdev, SURFOBJ* psoMask, SURFOBJ* psoColor, LONG x, LONG y, FLONG fl) {
    vDebugPrint(1, "bSetHardwarePointerShape is called.\n");
    FLONG caps = ppdev->pPointerCaps->flFlags;
    ULONG type;
    // A shape whose kind has been withdrawn falls through to FALSE, and DrvSetPointerShape then
    // declines it.
    if (!psoColor && (caps & kMono)) {
        if (!bCopyMonoPointer(ppdev, psoMask, fl)) return FALSE;
        type = kMono;
    } else if (psoColor && (caps & kColor)) {
        if (!bCopyColorPointer(ppdev, psoMask, psoColor, fl)) return FALSE;
        type = kColor;
    } else {
        return FALSE;
    }
    // Set only after the copy succeeded, and before vSetPointerAttr, which picks the register
    // layout from it.
    ppdev->ulPointerType = type;
    ppdev->pPointerAttr->ulType = type;
    vSetPointerAttr(ppdev, {x - ppdev->pPointerAttr->xHot, y - ppdev->pPointerAttr->yHot});
    return TRUE;
}
}  // namespace

BOOL bColorPointerAllowed(PDEV* ppdev) { return ppdev->pPointerCaps && (ppdev->pPointerCaps->flFlags & kColor); }
BOOL bMonoPointerAllowed(PDEV* ppdev) { return ppdev->pPointerCaps && (ppdev->pPointerCaps->flFlags & kMono); }
// Clears the given capability bits, so later shapes of that kind are declined; the pointer now
// shown is not touched.
VOID vWithdrawPointer(PDEV* ppdev, FLONG fl) {
    if (ppdev->pPointerCaps) ppdev->pPointerCaps->flFlags &= ~fl;
}

BOOL bInitPointer(PDEV* ppdev) {
    vDebugPrint(1, "bInitPointer is called.\n");
    auto* pCaps = static_cast<POINTERCAPS*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(POINTERCAPS), ALLOC_TAG));
    if (!pCaps) {
        vDebugPrint(1, "bInitPointer EngAllocMem failed\n");
        return FALSE;
    }
    ppdev->pPointerCaps = pCaps;
    pCaps->flFlags = kMono | kColor;
    if (ppdev->cBitsPerPel == 8) pCaps->flFlags &= ~kColor;
    // Without capabilities the function still returns TRUE, but no attribute record is allocated.
    if (ppdev->bInterlaced || (ppdev->cyScreen < 480 && (ppdev->flDisplayDevices & 3))) pCaps->flFlags = 0;
    pCaps->ulMaxWidth = pCaps->ulMaxHeight = 64;
    if (!pCaps->flFlags) return TRUE;
    ppdev->pPointerAttr = static_cast<POINTERATTR*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(POINTERATTR), ALLOC_TAG));
    if (!ppdev->pPointerAttr) {
        vDebugPrint(1, "bInitPointer EngAllocMem failed\n");
        // The capability record stays in the PDEV for vDisablePointer to free.
        return FALSE;
    }
    // Bit 7 of VGA CRTC register 9 is the double-scan flag; vSetPointerPosition doubles y by it.
    ppdev->bDoubleScan = (jReadIndexedReg(ppdev->ulIoBase + kCrtcIndexOffset, 9) & 0x80) ? 1 : 0;
    // The last 4 KB of video memory in KB units: 8,188 for 8 MB. The enable bit is clear in this
    // value, so the pointer starts hidden.
    ULONG control = (ppdev->cjVideoMemory - 4 * kKB) >> 10;
    vForPaths(ppdev, [&](BYTE** r, int) { vReg32(r[CUR_CONTROL], control); });
    return TRUE;
}

VOID vDisablePointer(PDEV* ppdev) {
    vDebugPrint(1, "vDisablePointer is called.\n");
    if (ppdev->pPointerCaps) EngFreeMem(ppdev->pPointerCaps);
    if (ppdev->pPointerAttr) EngFreeMem(ppdev->pPointerAttr);
    ppdev->pPointerCaps = nullptr;
    ppdev->pPointerAttr = nullptr;
}

VOID vHidePointer(PDEV* ppdev) {
    // Keeps the override cursor on screen when the normal pointer code asks to hide it.
    if (ppdev->ulCursorOverrideState == 2) return;
    vForPaths(ppdev, [](BYTE** r, int) { vReg32(r[CUR_CONTROL], ulCursor(r, CUR_CONTROL) & ~kOn); });
}

VOID vSetCursorOverride(PDEV* ppdev, BOOL bOn) {
    if (bOn) {
        ppdev->ulCursorOverrideState = 2;
        ULONG first = 0;
        BOOL bHaveFirst = FALSE;
        // Path 1 comes first, the reverse of vForPaths, so that its control value is ready for
        // path 2 to copy.
        for (int path : {1, 2}) {
            BOOL active = path == 1 ? (ppdev->flDisplayDevices & kPath1) : (ppdev->flDisplayDevices & kPath2);
            if (!active) continue;
            BYTE** r = path == 1 ? ppdev->pRegCursor1 : ppdev->pRegCursor2;
            // Points at the last 1 KB of video memory (8,191 for 8 MB), keeps bits 16 to 27 and
            // drops the colour and format bits above them.
            ULONG control = ((ppdev->cjVideoMemory - kKB) >> 10) | (ulCursor(r, CUR_CONTROL) & 0x0FFF0000) | kOn;
            if (path == 1) first = control, bHaveFirst = TRUE;
            else if (bHaveFirst) control = first;  // path 2 takes path 1's value
            vReg32(r[CUR_BACK], 0);
            vReg32(r[CUR_FORE], 0xFFFFFF);
            vReg32(r[CUR_X], 0);
            vReg32(r[CUR_Y], 0);
            // Written last, so colours and position are in place before the image is switched on.
            vReg32(r[CUR_CONTROL], control);
        }
        return;
    }
    // An override that was merely armed has not touched the registers, so going back to 0 is
    // enough.
    if (ppdev->ulCursorOverrideState == 2)
        vForPaths(ppdev, [](BYTE** r, int) {
            vReg32(r[CUR_CONTROL], ulCursor(r, CUR_CONTROL) & ~(kOn | kColorCursor));
        });
    ppdev->ulCursorOverrideState = 0;
}

// Operation 0 arms the override but changes nothing on screen; the next DrvSetPointerShape call
// performs the takeover. Operation 1 just confirms support. Operation 2 cancels an armed or active
// override, and fails if there is none.
ULONG ulEscapeCursorOverride(PDEV* ppdev, ULONG ulOperation) {
    if (!ppdev->bCursorOverride) return 0;
    switch (ulOperation) {
    case 0:
        if (ppdev->ulCursorOverrideState != 0) return 0;
        ppdev->ulCursorOverrideState = 1;
        return 1;
    case 1: return 1;
    case 2:
        if (ppdev->ulCursorOverrideState == 0) return 0;
        vSetCursorOverride(ppdev, FALSE);
        return 1;
    default: return 0;
    }
}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ*, LONG xHot, LONG yHot,
                                  LONG x, LONG y, RECTL*, FLONG fl) {
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    vDebugPrint(1, "DrvSetPointerShape is called.\n");
    // The first shape call after arming turns the override on. Declining leaves GDI to draw the
    // pointer in software.
    if (ppdev->ulCursorOverrideState == 1) {
        vSetCursorOverride(ppdev, TRUE);
        return SPS_DECLINE;
    }
    if (ppdev->ulCursorOverrideState == 2) return SPS_DECLINE;
    if (x == -1 && y == -1) return SPS_DECLINE;
    if (!ppdev->pPointerAttr) return SPS_ERROR;
    if (!psoMask) {
        vHidePointer(ppdev);
        return SPS_DECLINE;
    }
    // Stored before the shape is set, because bSetHardwarePointerShape subtracts the hot spot from
    // x and y.
    ppdev->pPointerAttr->xHot = xHot;
    ppdev->pPointerAttr->yHot = yHot;
    if (bSetHardwarePointerShape(ppdev, psoMask, psoColor, x, y, fl)) {
        vShowPointer(ppdev);
        return SPS_ACCEPT_NOEXCLUDE;
    }
    vHidePointer(ppdev);
    return SPS_DECLINE;
}

VOID APIENTRY DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    if (!ppdev->pPointerAttr) return;
    // GDI passes x = -1 to remove the pointer. The test precedes the hot-spot subtraction, so a
    // real position of x = 2 with a hot spot of 8 still reaches vSetPointerPosition as -6.
    if (x == -1) {
        vMovePointerOff(ppdev);
        return;
    }
    vSetPointerPosition(ppdev, {x - ppdev->pPointerAttr->xHot, y - ppdev->pPointerAttr->yHot});
}
