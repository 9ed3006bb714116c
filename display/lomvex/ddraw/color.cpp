// Brightness and contrast of the two overlays: DirectDraw's colour control, the private escape's
// video-colour sub-function, and the values the registry keeps for them.
#include <cstring>

#include "lomvex/ddraw/dd.h"

namespace {
constexpr UCHAR kBrightness = 0x2D, kContrast = 0x2E, kBankSelect = 0x32;
constexpr ULONG kContrastMin = 10000, kContrastMax = 19355, kContrastSpan = 9355;

// Selects a bank for one register write and puts the selection back after it.
class BANKSWITCH {
public:
    // The current selection is read before the body changes it, so the destructor has the caller's
    // bank to put back.
    BANKSWITCH(PDEV* ppdev, ULONG bOverlay2) : ppdev_(ppdev), jSaved_(jVideoRead(ppdev, kBankSelect)) {
        vSelectOverlayBank(ppdev, bOverlay2);
    }
    ~BANKSWITCH() { vVideoWrite(ppdev_, kBankSelect, jSaved_); }
    // A copy would restore the selection a second time when it is destroyed.
    BANKSWITCH(const BANKSWITCH&) = delete;
    BANKSWITCH& operator=(const BANKSWITCH&) = delete;

private:
    PDEV* ppdev_;
    UCHAR jSaved_;
};

// The named value, else the default one, else the built-in value; FALSE when memory ran out.
BOOL bSetting(PDEV* ppdev, const char* pszName, const char* pszDefault, ULONG ulBuiltIn, ULONG* pul) {
    BOOL bNoMemory = FALSE;
    // The read returns FALSE both for a missing value and for lack of memory; only the first may
    // fall through to the next name, so bNoMemory is tested after each try.
    if (bReadRegistry(ppdev, pszName, pul, &bNoMemory)) return TRUE;
    if (bNoMemory) return FALSE;
    if (bReadRegistry(ppdev, pszDefault, pul, &bNoMemory)) return TRUE;
    if (bNoMemory) return FALSE;
    *pul = ulBuiltIn;
    return TRUE;
}

// Selector 1 takes brightness from the byte at 20, selector 0 contrast from the DWORD at 16;
// another selector changes nothing. The caller must have chosen the bank.
VOID vApply(PDEV* ppdev, ULONG ulSelector, const BYTE* pPacket) {
    if (ulSelector == 1) {
        vVideoWrite(ppdev, kBrightness, pPacket[20]);
    } else if (ulSelector == 0) {
        ULONG ul;
        std::memcpy(&ul, pPacket + 16, 4);
        // Contrast occupies the low three bits; the mask leaves the rest of the register as it is.
        vModifyVideoReg(ppdev, kContrast, static_cast<UCHAR>(ul), 7);
    }
}

// The reply has contrast at 0 and brightness at 4, and only the DWORD the selector names is
// written.
VOID vRead(PDEV* ppdev, ULONG ulSelector, BYTE* pvOut) {
    ULONG ul;
    if (ulSelector == 1) {
        ul = jVideoRead(ppdev, kBrightness);
        std::memcpy(pvOut + 4, &ul, 4);
    } else if (ulSelector == 0) {
        ul = jVideoRead(ppdev, kContrast) & 7;
        std::memcpy(pvOut, &ul, 4);
    }
}
}  // namespace

ULONG ulGetOverlayBrightness(PDEV* ppdev) {
    LONG s = static_cast<signed char>(jVideoRead(ppdev, kBrightness));
    // The register is signed, -128 to 127, and is mapped to DirectDraw's 0 to 10000: 0x20 gives
    // 160 * 10000 / 255 = 6274.
    return static_cast<ULONG>((s + 128) * 10000 / 255);
}

ULONG ulGetOverlayContrast(PDEV* ppdev) {
    // Steps 0 to 7 are spread over 10000 to 19355: step 4 gives 5345 + 10000 = 15345.
    return (jVideoRead(ppdev, kContrast) & 7) * kContrastSpan / 7 + kContrastMin;
}

VOID vSetOverlayBrightness(PDEV* ppdev, ULONG lBrightness) {
    // The reverse mapping: 5000 gives 127 - 128 = -1, stored as 0xFF. The subtraction wraps in
    // unsigned arithmetic, but the low byte is still right.
    UCHAR j = static_cast<UCHAR>(lBrightness * 255 / 10000 - 128);
    // One 16-bit write carries the index in the low byte and the value in the high byte. It goes
    // to whichever overlay bank is selected.
    WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(static_cast<ULONG_PTR>(ppdev->ulVgaIoBase + 2)),
                      static_cast<USHORT>(j << 8 | kBrightness));
}

VOID vSetOverlayContrast(PDEV* ppdev, ULONG lContrast) {
    // The bounds are tested first, so the unsigned subtraction cannot wrap below the minimum.
    // 17000 gives 7000 * 7 / 9355 = step 5.
    ULONG step = lContrast > kContrastMax ? 7 : lContrast < kContrastMin ? 0 : (lContrast - kContrastMin) * 7 / kContrastSpan;
    vModifyVideoReg(ppdev, kContrast, static_cast<UCHAR>(step), 7);
}

DWORD APIENTRY DdColorControl(PDD_COLORCONTROLDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    vDebugPrint(0, "DdColorControl\n ");
    lpData->ddRVal = DD_OK;
    LPDDCOLORCONTROL pc = lpData->lpColorData;
    if (lpData->dwFlags == DDRAWI_GETCOLOR) {
        if (pc->dwFlags & DDCOLOR_BRIGHTNESS) pc->lBrightness = static_cast<LONG>(ulGetOverlayBrightness(ppdev));
        if (pc->dwFlags & DDCOLOR_CONTRAST) pc->lContrast = static_cast<LONG>(ulGetOverlayContrast(ppdev));
        // The mask clears the flags for hue, saturation, sharpness, gamma and colour enable, so
        // the reply names just the two controls handled here.
        pc->dwFlags = (pc->dwFlags & 0xFFFFFF83) | DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST;
    } else if (lpData->dwFlags == DDRAWI_SETCOLOR) {
        if (pc->dwFlags & DDCOLOR_BRIGHTNESS) vSetOverlayBrightness(ppdev, static_cast<ULONG>(pc->lBrightness));
        if (pc->dwFlags & DDCOLOR_CONTRAST) vSetOverlayContrast(ppdev, static_cast<ULONG>(pc->lContrast));
    } else {
        lpData->ddRVal = E_INVALIDARG;
    }
    return DDHAL_DRIVER_HANDLED;
}

// The escape's record is 21 bytes and a get's reply 8; the caller has checked both sizes.
VOID vEscapeVideoColor(PDEV* ppdev, const BYTE* pPacket, BYTE* pvOut) {
    ULONG op, sel, display;
    std::memcpy(&op, pPacket + 4, 4);
    std::memcpy(&sel, pPacket + 8, 4);
    std::memcpy(&display, pPacket + 12, 4);
    ULONG bSecond = display == 1;
    if (op == 1) {
        // On the first controller alone the requested overlay is set; on another single or
        // DualView path it is overlay 1's bank; otherwise both banks get the same value.
        if (bCrt1Only(ppdev)) {
            BANKSWITCH b(ppdev, bSecond);
            vApply(ppdev, sel, pPacket);
        } else if (bSingleOrDual(ppdev)) {
            BANKSWITCH b(ppdev, 0);
            vApply(ppdev, sel, pPacket);
        } else {
            {
                // The inner block ends this switch before the next begins, so both save and
                // restore the caller's own selection.
                BANKSWITCH b(ppdev, 0);
                vApply(ppdev, sel, pPacket);
            }
            BANKSWITCH b(ppdev, 1);
            vApply(ppdev, sel, pPacket);
        }
    } else if (op == 0 && pvOut) {
        // Only a single or DualView path can ask for the second bank; other views read the first.
        BANKSWITCH b(ppdev, bSingleOrDual(ppdev) ? bSecond : 0);
        vRead(ppdev, sel, pvOut);
    }
}

// Loads brightness and then contrast into both banks. Running out of memory ends it at once, and
// registers already written keep their new values.
VOID vGetVideoColorSettings(PDEV* ppdev) {
    ULONG b1, b2, c1, c2;
    if (!bSetting(ppdev, "Tov.Utility.Video_1stBrightness", "Tov.Utility.Video_DefaultBrightness", 0x20, &b1)) return;
    {
        BANKSWITCH b(ppdev, 0);
        vVideoWrite(ppdev, kBrightness, static_cast<UCHAR>(b1));
    }
    if (bCrt1Only(ppdev)) {
        if (!bSetting(ppdev, "Tov.Utility.Video_2ndBrightness", "Tov.Utility.Video_DefaultBrightness", 0x20, &b2)) return;
    } else {
        // Unless the view is on the first controller alone, both overlays share the first
        // brightness.
        b2 = b1;
    }
    {
        BANKSWITCH b(ppdev, 1);
        vVideoWrite(ppdev, kBrightness, static_cast<UCHAR>(b2));
    }
    if (!bSetting(ppdev, "Tov.Utility.Video_1stContrast", "Tov.Utility.Video_DefaultContrast", 4, &c1)) return;
    {
        BANKSWITCH b(ppdev, 0);
        vVideoWrite(ppdev, kContrast, static_cast<UCHAR>(c1));
    }
    if (bCrt1Only(ppdev)) {
        if (!bSetting(ppdev, "Tov.Utility.Video_2ndContrast", "Tov.Utility.Video_DefaultContrast", 4, &c2)) return;
        BANKSWITCH b(ppdev, 1);
        // Only the three contrast bits of the second bank change here, while the clone case below
        // writes the whole byte.
        vModifyVideoReg(ppdev, kContrast, static_cast<UCHAR>(c2), 7);
    } else if (bClone(ppdev)) {
        BANKSWITCH b(ppdev, 1);
        vVideoWrite(ppdev, kContrast, static_cast<UCHAR>(c1));
    } else {
        BANKSWITCH b(ppdev, 1);
        vModifyVideoReg(ppdev, kContrast, static_cast<UCHAR>(c1), 7);
    }
}
