// The hardware pointer: the CRT controller's 64 x 64 two-plane cursor, its image in video memory,
// positions mapped through the panel's expansion, and a panned panel's viewport dragged along.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
// 64 x 64 pixels in two one-bit planes: 2 * 512 bytes.
constexpr ULONG kCursorBytes = 1024;
constexpr ULONG kCursorSide = 64;
constexpr ULONG kClearDword = 0x0000FFFF;  // AND all ones, XOR none: transparent
constexpr ULONG kVendorParksCursor = 0x10CF;
constexpr ULONG kRetraceWaitMs = 100;

// Valid because vInitPointer stores the PDEV itself in pvPointer.
PDEV* ppdevOfPointer(PVOID pv) { return static_cast<PDEV*>(pv); }

// The low byte is the register index and the high byte its value, so one 16-bit write sets both.
VOID vWriteCrtcWord(PDEV* ppdev, USHORT us) {
    WRITE_REGISTER_USHORT(reinterpret_cast<USHORT*>(ppdev->pjMmio + VGA_CRTC), us);
}

// CR46, CR47, CR49, CR4E, CR4F, CR48: the order the position latches in.
VOID vWritePosition(PDEV* ppdev, LONG x, LONG y, LONG xOffset, LONG yOffset) {
    vWriteCrtc(ppdev, 0x46, static_cast<BYTE>(x >> 8));
    vWriteCrtc(ppdev, 0x47, static_cast<BYTE>(x));
    vWriteCrtc(ppdev, 0x49, static_cast<BYTE>(y));
    vWriteCrtc(ppdev, 0x4E, static_cast<BYTE>(xOffset));
    vWriteCrtc(ppdev, 0x4F, static_cast<BYTE>(yOffset));
    vWriteCrtc(ppdev, 0x48, static_cast<BYTE>(y >> 8));
    ppdev->xCursor = x, ppdev->yCursor = y, ppdev->xCursorOffset = xOffset, ppdev->yCursorOffset = yOffset;
}

VOID vShowPointer(PVOID pv, ULONG bOn, PVOID) {
    PDEV* ppdev = ppdevOfPointer(pv);
    if (bOn) {
        // 0x100 is bit 0 of the value byte, the cursor enable. The position is not touched, so
        // callers that bring back a hidden pointer move it first.
        vWriteCrtcWord(ppdev, static_cast<USHORT>(ppdev->usCr45Off | 0x100));
        ppdev->bPointerVisible = 1;
        return;
    }
    ppdev->bPointerVisible = 0;
    if (ppdev->ulSubsystemVendor == kVendorParksCursor) {
        // These boards keep the cursor on and park its image off the screen.
        vWriteCrtc(ppdev, 0x4E, 0x3F);
        vWriteCrtc(ppdev, 0x4F, 0x3F);
        vWriteCrtc(ppdev, 0x49, 0xFF);
        vWriteCrtc(ppdev, 0x48, 0x07);
        return;
    }
    vWriteCrtcWord(ppdev, ppdev->usCr45Off);
    // With streams the disabled cursor is also moved 64 pixels, its own side, beyond the mode's
    // edges.
    if (ppdev->flStatus & STAT_STREAMS)
        vWritePosition(ppdev, ppdev->usModeWidth + 64, ppdev->usModeHeight + 64, 0, 0x3F);
}

VOID vMovePointer(PVOID pv, LONG x, LONG y) {
    PDEV* ppdev = ppdevOfPointer(pv);
    if (ppdev->pan.bEnabled) {
        ppdev->xDesktopPointer = x, ppdev->yDesktopPointer = y;
        vPanToPointer(ppdev, x, y);
        // vPanToPointer may have moved the viewport, so the cursor position is taken from its
        // result and not from the desktop coordinates.
        x = ppdev->xViewportPointer, y = ppdev->yViewportPointer;
    }
    LONG xOffset = 0, yOffset = 0;
    x -= ppdev->xPointerHot;
    // The position cannot go negative, so the cut part becomes an offset into the image: x = 10
    // with a hot spot of 32 gives position 0 and offset 22.
    if (x < 0) xOffset = -x, x = 0;
    y -= ppdev->yPointerHot;
    if (y < 0) {
        yOffset = -y;
        y = (ulConfig(ppdev, CFG_OUTPUTS) & 0x2) ? 1 : 0;
    }
    vWritePosition(ppdev, x, y, xOffset, yOffset);
}

VOID vClearPointer(PVOID pv, ULONG, PVOID) {
    PDEV* ppdev = ppdevOfPointer(pv);
    ULONG* pul = reinterpret_cast<ULONG*>(ppdev->pjCursor);
    for (ULONG i = 0; i < kCursorBytes / 4; ++i) pul[i] = kClearDword;
    // The image address is programmed in 1,024-byte units, so the limit must be a multiple of
    // 1,024 to match pjCursor. An offset of 0x7FF000 gives 0x1FFC: 0x1F in CR4C and 0xFC in CR4D.
    ULONG ulKb = ppdev->cjOffscreenLimit / 1024;
    vWriteCrtc(ppdev, 0x4C, static_cast<BYTE>(ulKb >> 8));
    vWriteCrtc(ppdev, 0x4D, static_cast<BYTE>(ulKb));
}

BOOL bLoadPointer(PVOID pv, LONG x, LONG y, LONG xHot, LONG yHot, LONG, LONG, const BYTE* pj, FLONG fl) {
    PDEV* ppdev = ppdevOfPointer(pv);
    // An animation step leaves the cursor on, so the pointer does not blink between frames.
    if (!(fl & SPS_ANIMATEUPDATE)) vShowPointer(ppdev, 0, nullptr);
    // Must precede the move, which subtracts the hot spot.
    ppdev->xPointerHot = xHot, ppdev->yPointerHot = yHot;
    // With a negative x the image is still loaded, but the pointer is neither moved nor shown.
    if (x >= 0) vMovePointer(ppdev, x, y);
    std::memcpy(ppdev->pjCursor, pj, kCursorBytes);
    if (x >= 0) vShowPointer(ppdev, 1, nullptr);
    return TRUE;
}

// Without a hardware pointer (too little video memory) the operations do nothing.
VOID vNoMove(PVOID, LONG, LONG) {}
BOOL bNoLoad(PVOID, LONG, LONG, LONG, LONG, LONG, LONG, const BYTE*, FLONG) { return TRUE; }

// The mask's AND rows, then its XOR rows, placed in a cleared image with the shape's top-left pixel
// at (xAt, yAt); what falls outside the 64 x 64 image is left out.
VOID vBuildCursor(BYTE* pjImage, SURFOBJ* psoMask, LONG cx, LONG cy, LONG xAt, LONG yAt) {
    ULONG* pul = reinterpret_cast<ULONG*>(pjImage);
    // Pixels the shape does not cover keep this transparent value.
    for (ULONG i = 0; i < kCursorBytes / 4; ++i) pul[i] = kClearDword;
    const BYTE* pjBits = static_cast<const BYTE*>(psoMask->pvScan0);
    for (LONG r = 0; r < cy; ++r) {
        LONG yImage = yAt + r;
        if (yImage < 0 || yImage >= static_cast<LONG>(kCursorSide)) continue;
        // lDelta is signed, so a bottom-up mask is walked correctly from pvScan0.
        const BYTE* pjAnd = pjBits + r * psoMask->lDelta;
        // The XOR rows start right after the cy AND rows, so cy is the shape's height, half that
        // of the mask bitmap.
        const BYTE* pjXor = pjBits + (r + cy) * psoMask->lDelta;
        for (LONG c = 0; c < cx; ++c) {
            LONG xImage = xAt + c;
            if (xImage < 0 || xImage >= static_cast<LONG>(kCursorSide)) continue;
            // The leftmost pixel is the high bit. Pixel (37, 10) is bit 0x04 of byte 160 + 8 + 0 =
            // 168 for AND, and of byte 170 for XOR.
            BYTE jBit = static_cast<BYTE>(0x80 >> (xImage & 7));
            // Each 4-byte group covers 16 pixels: two AND bytes, then two XOR bytes.
            BYTE* pjGroup = pjImage + yImage * 16 + (xImage / 16) * 4 + (xImage & 15) / 8;
            BOOL bAnd = (pjAnd[c / 8] >> (7 - c % 8)) & 1, bXor = (pjXor[c / 8] >> (7 - c % 8)) & 1;
            pjGroup[0] = static_cast<BYTE>(bAnd ? pjGroup[0] | jBit : pjGroup[0] & ~jBit);
            pjGroup[2] = static_cast<BYTE>(bXor ? pjGroup[2] | jBit : pjGroup[2] & ~jBit);
        }
    }
}

// Returns FALSE if no retrace is seen within the limit; vMove ignores that and shows the pointer
// anyway.
BOOL bWaitForRetrace(PDEV* ppdev) {
    // Lives outside the loop so that the polls share one deadline.
    LONGLONG llDeadline = 0;
    while (!bInVerticalRetrace(ppdev))
        if (bWaitExpired(&llDeadline, kRetraceWaitMs)) return FALSE;
    return TRUE;
}

// The CRTC index another sequence may be in the middle of, kept around an entry point.
struct CRTCINDEX {
    PDEV* ppdev;
    BYTE jIndex;
    // The register helpers select their own index, so the caller's is read before any of them
    // runs.
    explicit CRTCINDEX(PDEV* p) : ppdev(p), jIndex(READ_REGISTER_UCHAR(p->pjMmio + VGA_CRTC)) {}
    // Restores the index on every return path of the entry point.
    ~CRTCINDEX() { WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_CRTC, jIndex); }
    CRTCINDEX(const CRTCINDEX&) = delete;
    CRTCINDEX& operator=(const CRTCINDEX&) = delete;
};

VOID vMove(PDEV* ppdev, LONG x, LONG y) {
    // -1 asks for the pointer to be hidden. This is tested before vPanelMapPoint, which could turn
    // -1 into another value.
    if (x == -1) {
        if (ppdev->bPointerVisible) ppdev->pfnShowPointer(ppdev->pvPointer, 0, nullptr);
        return;
    }
    // Here y is given less the desktop height, so adding cyScreen recovers it: -50 on 1050 rows is
    // row 1000. Only the viewport follows; the hardware cursor is not moved.
    if (y < 0 && ppdev->pan.bEnabled) {
        ppdev->xDesktopPointer = x, ppdev->yDesktopPointer = y;
        vPanToPointer(ppdev, x, y + ppdev->cyScreen);
        return;
    }
    vPanelMapPoint(ppdev, &x, &y);
    // vSuppressPointer leaves bPointerVisible set, so a suppressed pointer still has its position
    // tracked here while the cursor is off.
    if (ppdev->bPointerVisible) {
        ppdev->pfnMovePointer(ppdev->pvPointer, x, y);
    } else if (!(ppdev->flDriver & DRV_LOW_MEMORY) && !ppdev->bPointerSuppressed) {
        bWaitForRetrace(ppdev);
        // Moved before it is shown, so that it does not appear at its old place.
        ppdev->pfnMovePointer(ppdev->pvPointer, x, y);
        ppdev->pfnShowPointer(ppdev->pvPointer, 1, nullptr);
    }
}

VOID vAfterShape(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_DD_KEEP)) ppdev->flStatus &= ~STAT_DD_ENABLED;
}
}  // namespace

VOID vPanelMapPoint(const PDEV* ppdev, LONG* px, LONG* py) {
    // A zero denominator means no ratio is set, and the point stays as it is. Otherwise a ratio of
    // 1280 << 16 | 1024 maps x = 512 to 640, plus the offset; the 64-bit product cannot overflow.
    if (!(ulConfig(ppdev, CFG_OUTPUTS) & 0x2) || !(ppdev->ulHRatio & 0xFFFF) || !(ppdev->ulVRatio & 0xFFFF)) return;
    *px = static_cast<LONG>(static_cast<LONGLONG>(*px) * (ppdev->ulHRatio >> 16) / (ppdev->ulHRatio & 0xFFFF)) +
          ppdev->lHOffset;
    *py = static_cast<LONG>(static_cast<LONGLONG>(*py) * (ppdev->ulVRatio >> 16) / (ppdev->ulVRatio & 0xFFFF)) +
          ppdev->lVOffset;
}

BOOL vInitPointer(PDEV* ppdev) {
    if (ppdev->flDriver & DRV_LOW_MEMORY) {
        ppdev->pfnShowPointer = vNoOp3;
        ppdev->pfnClearPointer = vNoOp3;
        ppdev->pfnMovePointer = vNoMove;
        ppdev->pfnLoadPointer = bNoLoad;
        ppdev->pjCursor = nullptr;
    } else {
        // The image occupies the 1,024 bytes from this offset, which must stay out of the
        // offscreen heap.
        ppdev->pjCursor = ppdev->pjFrameBuffer + ppdev->cjOffscreenLimit;
        // Keeps the other bits of CR45: a value of 0x13 is stored as 0x1245, and or-ing 0x100
        // gives 0x1345 for on.
        ppdev->usCr45Off = static_cast<USHORT>((jReadCrtc(ppdev, 0x45) & 0xFE) << 8 | 0x45);
        ppdev->pfnShowPointer = vShowPointer;
        ppdev->pfnMovePointer = vMovePointer;
        ppdev->pfnLoadPointer = bLoadPointer;
        ppdev->pfnClearPointer = vClearPointer;
    }
    // Set before the reset, which passes it to the operations.
    ppdev->pvPointer = ppdev;
    vResetPointer(ppdev, 0);
    return TRUE;
}

VOID vResetPointer(PDEV* ppdev, ULONG) {
    ppdev->bPointerVisible = 0;
    ppdev->bPointerSuppressed = 0;
    ppdev->bForcePan = 0;
    if (!(ppdev->flDriver & DRV_LOW_MEMORY) && ppdev->pfnClearPointer) {
        // Clearing also programs the image address. The cursor is then turned on with a
        // transparent image, so bPointerVisible ends as 1 with nothing to see.
        ppdev->pfnClearPointer(ppdev->pvPointer, 1, nullptr);
        ppdev->pfnShowPointer(ppdev->pvPointer, 1, nullptr);
    }
    if (ppdev->pMiniportWords) ppdev->pMiniportWords[2] = ppdev->bPointerSuppressed;
}

VOID vSuppressPointer(PDEV* ppdev, BOOL bSuppress) {
    if (bSuppress && !ppdev->bPointerSuppressed) {
        // Writes CR45 directly instead of calling vShowPointer, so bPointerVisible still tells
        // whether to turn the cursor back on when the suppression ends.
        if (ppdev->bPointerVisible) vWriteCrtcWord(ppdev, ppdev->usCr45Off);
        ppdev->bPointerSuppressed = 1;
    } else if (!bSuppress && ppdev->bPointerSuppressed) {
        if (ppdev->bPointerVisible) vWriteCrtcWord(ppdev, static_cast<USHORT>(ppdev->usCr45Off | 0x100));
        ppdev->bPointerSuppressed = 0;
    }
    if (ppdev->pMiniportWords) ppdev->pMiniportWords[2] = ppdev->bPointerSuppressed;
}

VOID APIENTRY DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    // The operations are null until vInitPointer has run.
    if (!ppdev->pfnMovePointer) return;
    CRTCINDEX index(ppdev);
    vMove(ppdev, x, y);
}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ*, LONG xHot, LONG yHot,
                                  LONG x, LONG y, RECTL*, FLONG fl) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    if (!ppdev->pfnShowPointer) return SPS_DECLINE;
    CRTCINDEX index(ppdev);
    if ((ppdev->flDriver & DRV_LOW_MEMORY) || !psoMask) {
        // Declining makes GDI draw the pointer itself, so the hardware one must not stay on the
        // screen beside it.
        if (ppdev->bPointerVisible) ppdev->pfnShowPointer(ppdev->pvPointer, 0, nullptr);
        return SPS_DECLINE;
    }
    if (!ppdev->pjCursor) return SPS_DECLINE;
    LONG cx = psoMask->sizlBitmap.cx, cy = psoMask->sizlBitmap.cy;
    ULONG cAlign = ppdev->cPointerAlign ? ppdev->cPointerAlign : 8;
    // The mask holds the AND and XOR halves, so cy is twice the shape's height and at most 127
    // here. Colour shapes and widths off the alignment are declined too.
    if (psoColor || psoMask->iBitmapFormat != BMF_1BPP || !psoMask->pvScan0 || cx <= 0 || cx > 64 || cy < 2 ||
        cy >= 128 || !(fl & SPS_CHANGE) || static_cast<ULONG>(cx) % cAlign) {
        vMove(ppdev, -1, -1);
        return SPS_DECLINE;
    }
    // A negative x means no position and must not be scaled.
    if (x >= 0) vPanelMapPoint(ppdev, &x, &y);
    LONG cyShape = cy / 2;
    // Built in system memory because vBuildCursor reads bytes back as it sets bits; video memory
    // then gets one plain copy.
    BYTE ajImage[kCursorBytes];
    if (cx <= 32) {
        // Small shapes sit with their hot spot in the middle of the image.
        if (!(fl & SPS_ANIMATEUPDATE)) ppdev->pfnShowPointer(ppdev->pvPointer, 0, nullptr);
        // Matches the placement below: a hot spot of 5 puts the shape at column 27, and 27 + 5 =
        // 32.
        ppdev->xPointerHot = ppdev->yPointerHot = 32;
        if (x >= 0) ppdev->pfnMovePointer(ppdev->pvPointer, x, y);
        vBuildCursor(ajImage, psoMask, cx, cyShape, 32 - xHot, 32 - yHot);
        std::memcpy(ppdev->pjCursor, ajImage, kCursorBytes);
        if (x >= 0 && !ppdev->bPointerSuppressed) ppdev->pfnShowPointer(ppdev->pvPointer, 1, nullptr);
        vAfterShape(ppdev);
        return SPS_ACCEPT_NOEXCLUDE;
    }
    // Shapes 33 to 64 pixels wide start at the image's corner and keep their own hot spot, which
    // pfnLoadPointer records.
    vBuildCursor(ajImage, psoMask, cx, cyShape, 0, 0);
    if (!ppdev->pfnLoadPointer(ppdev->pvPointer, x, y, xHot, yHot, cx, cyShape, ajImage, fl)) return SPS_DECLINE;
    vAfterShape(ppdev);
    return SPS_ACCEPT_NOEXCLUDE;
}
