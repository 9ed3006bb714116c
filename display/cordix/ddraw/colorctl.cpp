// The overlay's colour controls: brightness, contrast, hue, saturation and gamma live in the miniport,
// reached through its control-configuration request; each is mapped between the miniport's range
// and the one DirectDraw gives it.
#include <algorithm>
#include <cstring>

#include "cordix/ddraw/colorctl.h"
#include "cordix/ddraw/overlay.h"

namespace {

constexpr ULONG kControlConfig = 0x2320DC;
constexpr ULONG kQueryRange = 0x12000D, kReadValue = 0x12000E, kWriteValue = 0x12000F;
constexpr ULONG kHeader = 16;
constexpr ULONG kShortReply = 0x7A;  // a reply shorter than its format: nothing of it is used

struct Adjustment {
    ULONG ulId;
    DWORD dwFlag;
    LONG DDCOLORCONTROL::*pField;
    LONG lLow, lHigh;
};
constexpr Adjustment kBrightness = {1, DDCOLOR_BRIGHTNESS, &DDCOLORCONTROL::lBrightness, 0, 10000};
constexpr Adjustment kGamma = {2, DDCOLOR_GAMMA, &DDCOLORCONTROL::lGamma, 0, 500};
constexpr Adjustment kContrast = {3, DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 0, 20000};
constexpr Adjustment kSaturation = {4, DDCOLOR_SATURATION, &DDCOLORCONTROL::lSaturation, 0, 20000};
constexpr Adjustment kHue = {5, DDCOLOR_HUE, &DDCOLORCONTROL::lHue, -180, 180};

// The range of an adjustment; FALSE when the miniport did not answer one that can be mapped.
BOOL bQueryRange(PDEV* ppdev, ULONG ulId, ADJRANGE* pRange) {
    ULONG aulPayload[4] = {16, ulId, 0, 0}, aulOut[8] = {};
    if (CtrlConfigExtEscape(ppdev, kQueryRange, 0, aulPayload, sizeof aulPayload, aulOut, sizeof aulOut)) return FALSE;
    pRange->lMin = static_cast<LONG>(aulOut[2]);
    pRange->lMax = static_cast<LONG>(aulOut[3]);
    if (pRange->lMax <= pRange->lMin) {
        vDebugPrint(DL_DECISION, "CtrlConfigExtEscape - empty range for adjustment %lu", ulId);
        return FALSE;
    }
    return TRUE;
}

// Reads one adjustment into its field and sets its flag; leaves both alone when the miniport does
// not answer.
VOID vRead(PDEV* ppdev, const Adjustment& a, DDCOLORCONTROL* pcc) {
    ADJRANGE range;
    if (!bQueryRange(ppdev, a.ulId, &range)) return;
    ULONG aulPayload[4] = {16, a.ulId, 0, 0}, aulOut[2] = {};
    if (CtrlConfigExtEscape(ppdev, kReadValue, 0, aulPayload, sizeof aulPayload, aulOut, sizeof aulOut)) return;
    pcc->*a.pField = static_cast<LONG>(ulAdjustToDDraw(range, aulOut[1], a.lLow, a.lHigh));
    pcc->dwFlags |= a.dwFlag;
}

VOID vWrite(PDEV* ppdev, const Adjustment& a, const DDCOLORCONTROL* pcc) {
    ADJRANGE range;
    if (!bQueryRange(ppdev, a.ulId, &range)) return;
    ULONG aulPayload[4] = {16, a.ulId, ulAdjustFromDDraw(range, static_cast<ULONG>(pcc->*a.pField), a.lLow, a.lHigh), 0};
    CtrlConfigExtEscape(ppdev, kWriteValue, 0, aulPayload, sizeof aulPayload, nullptr, 0);
}

}  // namespace

LONG CtrlConfigExtEscape(PDEV* ppdev, ULONG ulFunction, ULONG ulArgument, const VOID* pvPayload, ULONG cjPayload,
                         PVOID pvOut, ULONG cjOut) {
    ULONG aulHeader[4] = {kHeader + (pvPayload ? cjPayload : 0), ulFunction, ulArgument, 0};
    BYTE* pjRequest = reinterpret_cast<BYTE*>(aulHeader);
    BYTE* pjAllocated = nullptr;
    if (pvPayload && cjPayload) {
        pjAllocated = static_cast<BYTE*>(DbgEngAllocMem(0x4000, 1, kHeader + cjPayload, ALLOC_TAG));
        if (!pjAllocated) return -1;
        std::memcpy(pjAllocated, aulHeader, kHeader);
        std::memcpy(pjAllocated + kHeader, pvPayload, cjPayload);
        pjRequest = pjAllocated;
    }
    DWORD cbReturned = 0;
    DWORD dwResult = EngDeviceIoControl(ppdev->hDriver, kControlConfig, pjRequest, aulHeader[0], pvOut, cjOut, &cbReturned);
    if (!dwResult && pvOut && cbReturned < cjOut) dwResult = kShortReply;
    if (dwResult) vDebugPrint(DL_DECISION, "CtrlConfigExtEscape - Call not successful");
    DbgEngFree(pjAllocated);
    return static_cast<LONG>(dwResult);
}

// lo + (value - min) x (hi - lo) / (max - min), with the value held inside the miniport's range.
ULONG ulAdjustToDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh) {
    const LONG lValue = std::clamp(static_cast<LONG>(ulValue), range.lMin, range.lMax);
    const ULONGLONG ull = static_cast<ULONGLONG>(static_cast<ULONG>(lValue - range.lMin)) * static_cast<ULONG>(lHigh - lLow) /
                          static_cast<ULONG>(range.lMax - range.lMin);
    return static_cast<ULONG>(lLow) + static_cast<ULONG>(ull);
}

ULONG ulAdjustFromDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh) {
    const LONG lValue = std::clamp(static_cast<LONG>(ulValue), lLow, lHigh);
    const ULONGLONG ull = static_cast<ULONGLONG>(static_cast<ULONG>(range.lMax - range.lMin)) * static_cast<ULONG>(lValue - lLow) /
                          static_cast<ULONG>(lHigh - lLow);
    return static_cast<ULONG>(range.lMin) + static_cast<ULONG>(ull);
}

VOID GetBrightness(PDEV* ppdev, DDCOLORCONTROL* pcc) { vRead(ppdev, kBrightness, pcc); }
VOID SetBrightness(PDEV* ppdev, DDCOLORCONTROL* pcc) { vWrite(ppdev, kBrightness, pcc); }
VOID vOVGetGamma(PDEV* ppdev, DDCOLORCONTROL* pcc) { vRead(ppdev, kGamma, pcc); }
VOID vOVSetGamma(PDEV* ppdev, DDCOLORCONTROL* pcc) { vWrite(ppdev, kGamma, pcc); }
VOID vOVGetSaturation(PDEV* ppdev, DDCOLORCONTROL* pcc) { vRead(ppdev, kSaturation, pcc); }
VOID vOVSetSaturation(PDEV* ppdev, DDCOLORCONTROL* pcc) { vWrite(ppdev, kSaturation, pcc); }
VOID vOVGetContrast(PDEV* ppdev, DDCOLORCONTROL* pcc) { vRead(ppdev, kContrast, pcc); }
VOID vOVSetContrast(PDEV* ppdev, DDCOLORCONTROL* pcc) { vWrite(ppdev, kContrast, pcc); }
VOID vOVGetHue(PDEV* ppdev, DDCOLORCONTROL* pcc) { vRead(ppdev, kHue, pcc); }
VOID vOVSetHue(PDEV* ppdev, DDCOLORCONTROL* pcc) { vWrite(ppdev, kHue, pcc); }

VOID vOVSetupColorConversion(PDEV*) {
    vDebugPrint(DL_ENTRY, "vOVSetupColorConversion - ENTRY");
    vDebugPrint(DL_ENTRY, "vOVSetupColorConversion - EXIT");
}

DWORD APIENTRY dColorControl(DD_COLORCONTROLDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DDCOLORCONTROL* pcc = lpData->lpColorData;
    lpData->ddRVal = DD_OK;
    if (!pcc || !lpData->lpDDSurface || !(lpData->lpDDSurface->ddsCaps.dwCaps & DDSCAPS_OVERLAY))
        return DDHAL_DRIVER_HANDLED;
    povOf(ppdev)->bColorControls = TRUE;
    const DWORD dwAsked = pcc->dwFlags;
    pcc->dwFlags = 0;
    if (lpData->dwFlags & DDRAWI_SETCOLOR) {
        if (dwAsked & DDCOLOR_BRIGHTNESS) SetBrightness(ppdev, pcc);
        if (dwAsked & DDCOLOR_SATURATION) vOVSetSaturation(ppdev, pcc);
        if (dwAsked & DDCOLOR_GAMMA) vOVSetGamma(ppdev, pcc);
        if (dwAsked & DDCOLOR_CONTRAST) vOVSetContrast(ppdev, pcc);
        if (dwAsked & DDCOLOR_HUE) vOVSetHue(ppdev, pcc);
    } else if (lpData->dwFlags & DDRAWI_GETCOLOR) {
        GetBrightness(ppdev, pcc);
        vOVGetSaturation(ppdev, pcc);
        vOVGetContrast(ppdev, pcc);
        vOVGetHue(ppdev, pcc);
        const ULONG f = ppdev->ulChipFamily;
        if (f == 3 || f == 4 || f == 21) vOVGetGamma(ppdev, pcc);
    }
    vOVSetupColorConversion(ppdev);
    return DDHAL_DRIVER_HANDLED;
}
