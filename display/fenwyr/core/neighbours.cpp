// What the driver's core needs of its pointer, video, gamma and Direct3D code. Until those exist the
// device answers as one without a hardware pointer, DirectDraw, overlay, TV output, gamma ramps or
// Direct3D contexts; the colour-adjustment codes are computed in full.
#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
// sin(d) * 65536 for whole degrees 0 to 90.
const LONG kSine[91] = {0, 1144, 2287, 3430, 4572, 5712, 6850, 7987, 9121, 10252, 11380, 12505, 13626, 14742, 15855, 16962, 18064, 19161, 20252, 21336, 22415, 23486, 24550, 25607, 26656, 27697, 28729, 29753, 30767, 31772, 32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348, 41243, 42126, 42995, 43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461, 50203, 50931, 51643, 52339, 53020, 53684, 54332, 54963, 55578, 56175, 56756, 57319, 57865, 58393, 58903, 59396, 59870, 60326, 60764, 61183, 61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856, 64104, 64332, 64540, 64729, 64898, 65048, 65177, 65287, 65376, 65446, 65496, 65526, 65536};

LONG lClamp(LONG l, LONG lo, LONG hi) { return l < lo ? lo : l > hi ? hi : l; }

LONG lSine(LONG d) {  // d in -180..180
    LONG s = d < 0 ? -1 : 1;
    d = d < 0 ? -d : d;
    if (d > 90) d = 180 - d;
    return s * kSine[d];
}
LONG lCosine(LONG d) { return lSine(lClamp(90 - (d < 0 ? -d : d), -90, 90)); }

// s times a 16.16 fraction, rounded half away from zero.
LONG lScaled(LONG s, LONG f) {
    LONG t = s * f;
    return t < 0 ? -((-t + 0x8000) >> 16) : (t + 0x8000) >> 16;
}

}  // namespace

ULONG ulBrightnessContrastCode(LONG lBrightness, LONG lContrast) {
    LONG b = lClamp(lBrightness, 0, 10000), c = lClamp(lContrast, 0, 20000);
    LONG jb = b <= 750 ? b * 128 / 750 : 128 + (b - 750) * 127 / (10000 - 750);
    LONG jc = c <= 10000 ? c * 16 / 10000 : 16 + (c - 10000) * 15 / 10000;
    return ((static_cast<ULONG>(jc) << 8) & 0x1FFF) | static_cast<ULONG>(jb);
}

ULONG ulHueSaturationCode(LONG lHue, LONG lSaturation) {
    LONG h = lClamp(lHue, -180, 180), sat = lClamp(lSaturation, 0, 20000);
    LONG s = sat <= 10000 ? sat * 8 / 10000 : 8 + (sat - 10000) * 7 / 10000;
    ULONG ulCos = static_cast<ULONG>(lScaled(s, lCosine(h))), ulSin = static_cast<ULONG>(lScaled(s, lSine(h)));
    return (ulCos & 0x1F) << 16 | (ulSin & 0x1F) << 24;
}

BOOL bEnablePointer(PDEV* ppdev) {
    vResetPointer(ppdev, 0);
    return TRUE;
}

VOID vResetPointer(PDEV* ppdev, ULONG) {
    if (ppdev->pMiniportWords) ppdev->pMiniportWords[0] = ppdev->pMiniportWords[1] = 0;
}

BOOL bEnableVideoHardware(PDEV*) { return TRUE; }

VOID vVideoSuspendResume(PDEV* ppdev, ULONG fl) {
    ppdev->jQueuedBlits = 0;
    if (fl == 0 && vFifoReserve(ppdev, 2)) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | 0xBB);
        vFifoWriteDword(ppdev->pulFifo, 4, 0);
    }
}

BOOL vGammaOff(PDEV*) { return FALSE; }
BOOL bLoadGammaRamp(PDEV*) { return FALSE; }
VOID vInitTvTiming(PDEV* ppdev) { ppdev->aulTvWords[0] = 10, ppdev->aulTvWords[1] = 3; }
VOID vInitDisplaySize(PDEV*) {}
ULONG ulPanelExpansion(PDEV*, ULONG) { return 0; }

VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG) { ppdev->pShared->pvD3DContext = nullptr; }

// ---- entry points of the pointer, escapes, DirectDraw and gamma code
VOID APIENTRY DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*, FLONG) {
    return SPS_DECLINE;
}

ULONG APIENTRY DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) { return FALSE; }
BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) { return FALSE; }
VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}
BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV, ULONG, LPVOID) { return FALSE; }
