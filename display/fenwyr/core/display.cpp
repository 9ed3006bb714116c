// What the display utilities see of the displays: the geometry of panel and mode, the TV position
// in the extended sequencer, and the words of the overlay's colour adjustment.
#include <cstring>

#include "fenwyr/core/pdev.h"

namespace {
// Keeps the PDEV's panel and mode sizes and TV position, and packs colour settings into one
// register word. vUpdateDisplayGeometry works from ajConfig, so bReadConfig must refresh that
// block before a changed display can show. vSetTvPosition moves relative to the bases that
// vInitTvPosition records, so the latter must run first. For colour, ulColorAdjustEscape checks
// the caller's buffers, ulColorAdjustWord builds the word through lLerp and the integer sine, and
// the result is stored in the PDEV and sent to the miniport.
constexpr ULONG IOCTL_REGISTRY_WRITE = PRIVATE_IOCTL(0x808);
constexpr ULONG kMaxRegistryValue = 1024;

// sin(d) * 65536 for whole degrees 0 to 90 (kernel modules have no maths library).
const LONG kSine[91] = {0, 1144, 2287, 3430, 4572, 5712, 6850, 7987, 9121, 10252, 11380, 12505, 13626, 14742, 15855, 16962, 18064, 19161, 20252, 21336, 22415, 23486, 24550, 25607, 26656, 27697, 28729, 29753, 30767, 31772, 32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348, 41243, 42126, 42995, 43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461, 50203, 50931, 51643, 52339, 53020, 53684, 54332, 54963, 55578, 56175, 56756, 57319, 57865, 58393, 58903, 59396, 59870, 60326, 60764, 61183, 61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856, 64104, 64332, 64540, 64729, 64898, 65048, 65177, 65287, 65376, 65446, 65496, 65526, 65536};

LONG lClamp(LONG l, LONG lo, LONG hi) { return l < lo ? lo : l > hi ? hi : l; }

// Any angle in whole degrees, reduced to -180..180 first.
LONG lSine(LONG d) {
    d %= 360;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    LONG s = d < 0 ? -1 : 1;
    d = d < 0 ? -d : d;
    // Folding about 90 degrees keeps the index within 0 to 90: 150 reads entry 30. An angle of 270
    // has already become -90 and gives -65536.
    if (d > 90) d = 180 - d;
    return s * kSine[d];
}
// Uses cos d = sin(d + 90); reducing first keeps the addition from overflowing for a huge angle.
LONG lCosine(LONG d) { return lSine(d % 360 + 90); }

// s times a 16.16 fraction, rounded half away from zero.
LONG lScaled(LONG s, LONG f) {
    // The product must fit in 32 bits, so s may not exceed 0x7FFF in size when f reaches 65536.
    // Shifting the magnitude makes both signs round alike: 1 times 32768 gives 1, and -1 gives -1.
    LONG t = s * f;
    return t < 0 ? -((-t + 0x8000) >> 16) : (t + 0x8000) >> 16;
}

VOID vUnlockExtendedSequencer(PDEV* ppdev) {
    // One 16-bit write reaches the index port and the data port behind it: index 8 from the low
    // byte, value 6 from the high byte.
    WRITE_REGISTER_USHORT(reinterpret_cast<USHORT*>(ppdev->pjMmio + VGA_SEQ), 0x0608);
}
VOID vSelectSequencer(PDEV* ppdev, BYTE index) { WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_SEQ, index); }

USHORT usConfigWord(const PDEV* ppdev, ULONG offset) {
    USHORT us;
    std::memcpy(&us, ppdev->ajConfig + offset, 2);
    return us;
}
}  // namespace

// Only ajConfig is refreshed; the fields DrvEnablePDEV copied out of it keep their earlier values.
BOOL bReadConfig(PDEV* ppdev) {
    return bMiniportRequest(ppdev, IOCTL_CONFIG, nullptr, 0, ppdev->ajConfig, CONFIG_BYTES);
}

BOOL bWriteRegistryValue(PDEV* ppdev, const WCHAR* pwszName, const VOID* pv, ULONG cj) {
    // The limit matches the stack buffer below, which would overflow without it.
    if (cj > kMaxRegistryValue) return FALSE;
    BYTE aj[4 + kMaxRegistryValue];
    // The request carries the name's 32-bit address, not its text, followed directly by the
    // value's bytes; the name must stay valid until the request returns.
    ULONG ulName = ulAddr(pwszName);
    std::memcpy(aj, &ulName, 4);
    std::memcpy(aj + 4, pv, cj);
    return bMiniportRequest(ppdev, IOCTL_REGISTRY_WRITE, aj, 4 + cj, nullptr, 0);
}

VOID vUpdateDisplayGeometry(PDEV* ppdev) {
    ULONG flDisplays = ulConfig(ppdev, CFG_OUTPUTS);
    ppdev->usModeWidth = static_cast<USHORT>(ppdev->cxScreen);
    ppdev->usModeHeight = static_cast<USHORT>(ppdev->cyScreen);
    // When both a panel and a TV are active the panel's size wins; with neither, the mode's own
    // size stands in for it.
    if (flDisplays & DISPLAY_PANELS) {
        ppdev->usPanelWidth = usConfigWord(ppdev, CFG_PANEL_SIZE);
        ppdev->usPanelHeight = usConfigWord(ppdev, CFG_PANEL_SIZE + 2);
    } else if (flDisplays & DISPLAY_TV) {
        ppdev->usPanelWidth = usConfigWord(ppdev, CFG_TV_SIZE);
        ppdev->usPanelHeight = usConfigWord(ppdev, CFG_TV_SIZE + 2);
    } else {
        ppdev->usPanelWidth = ppdev->usModeWidth;
        ppdev->usPanelHeight = ppdev->usModeHeight;
    }
    ppdev->ulModeSetWord &= ~1u;
}

VOID vInitTvPosition(PDEV* ppdev) {
    vUnlockExtendedSequencer(ppdev);
    ppdev->ulTvBaseX = jReadSeq(ppdev, 0x8A);
    ppdev->ulTvBaseY = jReadSeq(ppdev, 0x89) & 0x3F;
    vSelectSequencer(ppdev, 8);
    // The position found in the registers is called (10, 3). That is why vSetTvPosition subtracts
    // 40 and adds 3: at (10, 3) it writes the bases back unchanged.
    ppdev->lTvX = 10;
    ppdev->lTvY = 3;
}

VOID vSetTvPosition(PDEV* ppdev, LONG x, LONG y) {
    vUnlockExtendedSequencer(ppdev);
    // One step of x moves the register by 4, one step of y moves its register by 1 the other way.
    // With a base of 80, x = 12 writes 80 + 48 - 40 = 88. The casts keep only the low eight bits.
    vWriteSeq(ppdev, 0x8A, static_cast<BYTE>(static_cast<ULONG>(ppdev->ulTvBaseX) + 4u * static_cast<ULONG>(x) - 40u));
    vWriteSeq(ppdev, 0x89, static_cast<BYTE>(ppdev->ulTvBaseY - static_cast<ULONG>(y) + 3u));
    vSelectSequencer(ppdev, 8);
    ppdev->lTvX = x;
    ppdev->lTvY = y;
}

// 32-bit arithmetic as the utilities compute it: products wrap, the division truncates.
LONG lLerp(LONG v, LONG a0, LONG a1, LONG b0, LONG b1) {
    LONG lDen = static_cast<LONG>(static_cast<ULONG>(a1) - static_cast<ULONG>(a0));
    LONG lNum = static_cast<LONG>((static_cast<ULONG>(v) - static_cast<ULONG>(a0)) *
                                  (static_cast<ULONG>(b1) - static_cast<ULONG>(b0)));
    // An empty source range, or the one quotient that does not fit in a LONG, yields b0 instead of
    // a divide fault.
    if (lDen == 0 || (lNum == (LONG)0x80000000 && lDen == -1)) return b0;
    return static_cast<LONG>(static_cast<ULONG>(b0) + static_cast<ULONG>(lNum / lDen));
}

USHORT usBrightnessContrastWord(LONG lBrightness, LONG lContrast) {
    LONG b = lClamp(lBrightness, 0, 10000), c = lClamp(lContrast, 0, 20000);
    // Two segments make the neutral settings land exactly on 128 and 16. Brightness 5375 gives 128
    // + 4625 * 127 / 9250 = 191, and contrast 15000 gives 16 + 7 = 23.
    LONG jb = b > 750 ? lLerp(b, 750, 10000, 128, 255) : lLerp(b, 0, 750, 0, 128);
    LONG jc = c > 10000 ? lLerp(c, 10000, 20000, 16, 31) : lLerp(c, 0, 10000, 0, 16);
    return static_cast<USHORT>((jc & 0x1F) << 8 | jb);
}

ULONG ulHueSaturationWord(LONG lHue, LONG lSaturation) {
    // Both segments return the hue in degrees unchanged, as long as the 32-bit product does not
    // wrap.
    LONG h = lHue > 0 ? lLerp(lHue, 0, 180, 0, 180) : lLerp(lHue, -180, 0, -180, 0);
    LONG s = lSaturation > 10000 ? lLerp(lSaturation, 10000, 20000, 8, 15) : lLerp(lSaturation, 0, 10000, 0, 8);
    // Saturations far outside 0..20000 are held where the 16.16 product cannot overflow.
    s = lClamp(s, -0x7FFF, 0x7FFF);
    ULONG ulCos = static_cast<ULONG>(lScaled(s, lCosine(h))), ulSin = static_cast<ULONG>(lScaled(s, lSine(h)));
    // Each part is a five-bit two's complement number. Saturation 10000 is 8, so hue 0 gives
    // 0x00080000, hue 90 gives 0x08000000, and hue 180 has a cosine part of -8, stored as 0x18.
    return (ulCos & 0x1F) << 16 | (ulSin & 0x1F) << 24;
}

// The colour-adjustment word: 0 for the neutral settings, else each half marked by its top bit.
ULONG ulColorAdjustWord(LONG lBrightness, LONG lContrast, LONG lHue, LONG lSaturation) {
    ULONG ul = 0;
    // Contrast 15000 with the rest neutral gives 0x1780, marked as 0x9780, and leaves the high
    // half 0.
    if (lBrightness != 750 || lContrast != 10000) ul = (usBrightnessContrastWord(lBrightness, lContrast) & 0x7FFFu) | 0x8000u;
    if (lHue != 0 || lSaturation != 10000) ul |= (ulHueSaturationWord(lHue, lSaturation) & 0x7FFF0000u) | 0x80000000u;
    return ul;
}

namespace {
constexpr ULONG IOCTL_COLOR_QUERY = PRIVATE_IOCTL(0x9FB);
constexpr ULONG IOCTL_COLOR_SET = PRIVATE_IOCTL(0x9FC);
constexpr ULONG IOCTL_COLOR_MODE = PRIVATE_IOCTL(0x9FA);
constexpr ULONG IOCTL_COLOR_STATE = PRIVATE_IOCTL(0x9FD);
constexpr ULONG kNotImplemented = 0xFFFFFFFF;

LONG lDword(const BYTE* pj, ULONG i) {
    LONG l;
    std::memcpy(&l, pj + 4 * i, 4);
    return l;
}
ULONG ulAnswer(BYTE* pjOut, ULONG ul, ULONG ulResult) {
    std::memcpy(pjOut, &ul, 4);
    return ulResult;
}
BOOL bOverlayFormatAdjustable(const PDEV* ppdev) {
    ULONG ulFormat = (ppdev->ulOverlayControl >> 24) & 7;
    return (ppdev->flStatus & STAT_OVERLAY_VISIBLE) && (ulFormat <= 2 || ulFormat == 4);
}
}  // namespace

ULONG ulColorAdjustEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    if (cjIn < 4 || !pjIn) return FALSE;
    ULONG ulSub = static_cast<ULONG>(lDword(pjIn, 0));
    if (ulSub > 6) return kNotImplemented;
    BOOL bOut = cjOut >= 4 && pjOut;
    switch (ulSub) {
    case 0:
    case 1: return bOut ? ulAnswer(pjOut, 1, 1) : FALSE;
    case 2: return bOut ? ulAnswer(pjOut, bOverlayFormatAdjustable(ppdev), 1) : FALSE;
    case 3:
        if (cjIn < 8 || cjOut < 16 || !pjOut) return FALSE;
        // The second dword must be 0 here and in sub-function 4; other values are answered as not
        // implemented, not as failed.
        if (lDword(pjIn, 1) != 0) return kNotImplemented;
        return bMiniportRequest(ppdev, IOCTL_COLOR_QUERY, nullptr, 0, pjOut, 16);
    case 4: {
        if (cjIn < 24) return FALSE;
        if (lDword(pjIn, 1) != 0) return kNotImplemented;
        LONG lBrightness = lDword(pjIn, 2), lContrast = lDword(pjIn, 3);
        LONG lHue = lDword(pjIn, 4), lSaturation = lDword(pjIn, 5);
        ULONG ulWord = ulColorAdjustWord(lBrightness, lContrast, lHue, lSaturation);
        ppdev->ulColorAdjust = ulWord;
        // The miniport gets the settings as the caller sent them, unclamped, then the word's two
        // halves, the upper one still in its high bits. The PDEV keeps the word whatever the
        // miniport answers.
        LONG alRequest[6] = {lBrightness, lContrast, lHue, lSaturation, static_cast<LONG>(ulWord & 0xFFFF),
                             static_cast<LONG>(ulWord & 0xFFFF0000)};
        return bMiniportRequest(ppdev, IOCTL_COLOR_SET, alRequest, sizeof alRequest, nullptr, 0);
    }
    case 5: {
        if (cjIn < 8) return FALSE;
        LONG lMode = lDword(pjIn, 1);
        return bMiniportRequest(ppdev, IOCTL_COLOR_MODE, &lMode, sizeof lMode, nullptr, 0);
    }
    // Only sub-function 6 arrives here, since larger numbers were turned away above; any nonzero
    // state is reported as 1.
    default: {
        if (!bOut) return FALSE;
        ULONG ulState = 0;
        if (!bMiniportRequest(ppdev, IOCTL_COLOR_STATE, nullptr, 0, &ulState, sizeof ulState)) return FALSE;
        return ulAnswer(pjOut, ulState != 0, TRUE);
    }
    }
}
