#include "sharedcore/colorctl.h"

#include <algorithm>
#include <cstring>

#include "sharedcore/debug.h"
#include "sharedcore/palette.h"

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
BOOL bQueryRange(DHPDEV dhpdev, ULONG ulId, ADJRANGE* pRange) {
    ULONG aulPayload[4] = {16, ulId, 0, 0}, aulOut[8] = {};
    if (CtrlConfigExtEscape(dhpdev, kQueryRange, 0, aulPayload, sizeof aulPayload, aulOut, sizeof aulOut)) return FALSE;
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
VOID vRead(DHPDEV dhpdev, const Adjustment& a, DDCOLORCONTROL* pcc) {
    ADJRANGE range;
    if (!bQueryRange(dhpdev, a.ulId, &range)) return;
    ULONG aulPayload[4] = {16, a.ulId, 0, 0}, aulOut[2] = {};
    if (CtrlConfigExtEscape(dhpdev, kReadValue, 0, aulPayload, sizeof aulPayload, aulOut, sizeof aulOut)) return;
    pcc->*a.pField = static_cast<LONG>(ulAdjustToDDraw(range, aulOut[1], a.lLow, a.lHigh));
    pcc->dwFlags |= a.dwFlag;
}

VOID vWrite(DHPDEV dhpdev, const Adjustment& a, const DDCOLORCONTROL* pcc) {
    ADJRANGE range;
    if (!bQueryRange(dhpdev, a.ulId, &range)) return;
    ULONG aulPayload[4] = {16, a.ulId, ulAdjustFromDDraw(range, static_cast<ULONG>(pcc->*a.pField), a.lLow, a.lHigh), 0};
    CtrlConfigExtEscape(dhpdev, kWriteValue, 0, aulPayload, sizeof aulPayload, nullptr, 0);
}

}  // namespace

LONG CtrlConfigExtEscape(DHPDEV dhpdev, ULONG ulFunction, ULONG ulArgument, const VOID* pvPayload, ULONG cjPayload, PVOID pvOut,
                         ULONG cjOut) {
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
    DWORD dwResult = EngDeviceIoControl(hDriverOf(dhpdev), kControlConfig, pjRequest, aulHeader[0], pvOut, cjOut, &cbReturned);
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

VOID GetBrightness(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vRead(dhpdev, kBrightness, pcc); }
VOID SetBrightness(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vWrite(dhpdev, kBrightness, pcc); }
VOID vOVGetGamma(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vRead(dhpdev, kGamma, pcc); }
VOID vOVSetGamma(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vWrite(dhpdev, kGamma, pcc); }
VOID vOVGetSaturation(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vRead(dhpdev, kSaturation, pcc); }
VOID vOVSetSaturation(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vWrite(dhpdev, kSaturation, pcc); }
VOID vOVGetContrast(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vRead(dhpdev, kContrast, pcc); }
VOID vOVSetContrast(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vWrite(dhpdev, kContrast, pcc); }
VOID vOVGetHue(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vRead(dhpdev, kHue, pcc); }
VOID vOVSetHue(DHPDEV dhpdev, DDCOLORCONTROL* pcc) { vWrite(dhpdev, kHue, pcc); }

BOOL bServeColorControl(DD_COLORCONTROLDATA* lpData, const COLORCONTROLMAP& map) {
    lpData->ddRVal = DD_OK;
    DDCOLORCONTROL* pcc = lpData->lpColorData;
    if (!pcc) return FALSE;
    const DWORD dwAsked = pcc->dwFlags;
    pcc->dwFlags = 0;
    if (!lpData->lpDDSurface || !(lpData->lpDDSurface->ddsCaps.dwCaps & DDSCAPS_OVERLAY)) return FALSE;
    const DHPDEV dhpdev = static_cast<DHPDEV>(lpData->lpDD->dhpdev);
    // A set names the controls it writes, in this order; a get reads every control served.
    const Adjustment* const apSet[] = {&kBrightness, &kSaturation, &kGamma, &kContrast, &kHue};
    const Adjustment* const apGet[] = {&kBrightness, &kSaturation, &kContrast, &kHue};
    if (lpData->dwFlags & DDRAWI_SETCOLOR) {
        for (const Adjustment* a : apSet)
            if (dwAsked & map.dwControls & a->dwFlag) vWrite(dhpdev, *a, pcc);
    } else if (map.bGetFlagsAlone ? lpData->dwFlags == DDRAWI_GETCOLOR : (lpData->dwFlags & DDRAWI_GETCOLOR) != 0) {
        for (const Adjustment* a : apGet)
            if (map.dwControls & a->dwFlag) vRead(dhpdev, *a, pcc);
        if (map.bGamma && (map.dwControls & DDCOLOR_GAMMA)) vRead(dhpdev, kGamma, pcc);
    }
    return TRUE;
}
