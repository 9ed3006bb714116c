// The chip's identification, switches, pools and watermarks from the miniport, the mode list and the
// mode check that fills the engine's GDIINFO and DEVINFO.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "sharedcore/miniport.h"

#include <cstring>

namespace {

// Pool words: flags (top bit: initialised), size in bytes, head of the free blocks, base address.
enum { POOL_FLAGS = 0, POOL_SIZE = 1, POOL_FREE = 2, POOL_BASE = 3 };
constexpr ULONG kPoolReady = 0x80000000;

void vSetFont(LOGFONTW* plf, LONG lHeight, LONG lWidth, LONG lWeight, BYTE jPrecision, BYTE jPitch, const char* psz) {
    std::memset(plf, 0, sizeof *plf);
    plf->lfHeight = lHeight;
    plf->lfWidth = lWidth;
    plf->lfWeight = lWeight;
    plf->lfOutPrecision = plf->lfClipPrecision = plf->lfQuality = jPrecision;
    plf->lfPitchAndFamily = jPitch;
    for (int i = 0; psz[i] && i < LF_FACESIZE - 1; ++i) plf->lfFaceName[i] = static_cast<WCHAR>(psz[i]);
}

struct DEPTH {
    ULONG cBpp, iFormat, cjPel, flRed, flGreen, flBlue, ulDac[3];
    ULONG ulColors, cPalRegs, ulHalftone;
};
const DEPTH kDepths[] = {
    {8, BMF_8BPP, 1, 0, 0, 0, {0, 0, 0}, 20, 256, 4},
    {15, BMF_16BPP, 2, 0x7C00, 0x3E0, 0x1F, {5, 5, 5}, 0xFFFFFFFF, 0, 5},
    {16, BMF_16BPP, 2, 0xF800, 0x7E0, 0x1F, {5, 6, 5}, 0xFFFFFFFF, 0, 5},
    {24, BMF_24BPP, 3, 0xFF0000, 0xFF00, 0xFF, {8, 8, 8}, 0xFFFFFFFF, 0, 6},
    {32, BMF_32BPP, 4, 0xFF0000, 0xFF00, 0xFF, {8, 8, 8}, 0xFFFFFFFF, 0, 7},
};

void vFillGdiInfo(GDIINFO* pgdi, const DEPTH& d, ULONG cx, ULONG cy, ULONG ulRefresh, ULONG ulLogPixels) {
    std::memset(pgdi, 0, sizeof *pgdi);
    pgdi->ulVersion = GDI_DRIVER_VERSION;
    pgdi->ulTechnology = DT_RASDISPLAY;
    pgdi->ulHorzSize = 320;
    pgdi->ulVertSize = 240;
    pgdi->ulHorzRes = pgdi->ulPanningHorzRes = cx;
    pgdi->ulVertRes = pgdi->ulPanningVertRes = cy;
    pgdi->cBitsPixel = d.cBpp == 15 ? 16 : d.cBpp;
    pgdi->cPlanes = 1;
    pgdi->ulNumColors = d.ulColors;
    pgdi->flTextCaps = TC_RA_ABLE;
    pgdi->ulLogPixelsX = pgdi->ulLogPixelsY = ulLogPixels;
    pgdi->ulDACRed = d.ulDac[0];
    pgdi->ulDACGreen = d.ulDac[1];
    pgdi->ulDACBlue = d.ulDac[2];
    pgdi->ulAspectX = pgdi->ulAspectY = 36;
    pgdi->ulAspectXY = 51;
    pgdi->xStyleStep = pgdi->yStyleStep = 1;
    pgdi->denStyleStep = 3;
    pgdi->ulNumPalReg = d.cPalRegs;
    COLORINFO& ci = pgdi->ciDevice;
    ci.Red = {6700, 3300, 0};
    ci.Green = {2100, 7100, 0};
    ci.Blue = {1400, 800, 0};
    ci.Cyan = {1750, 3950, 0};
    ci.Magenta = {4050, 2050, 0};
    ci.Yellow = {4400, 5200, 0};
    ci.AlignmentWhite = {3127, 3290, 0};
    ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 20000;
    pgdi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
    pgdi->ulHTPatternSize = HT_PATSIZE_4x4_M;
    pgdi->ulHTOutputFormat = d.ulHalftone;
    pgdi->flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
    pgdi->ulVRefresh = ulRefresh;
}

void vFillDevInfo(DEVINFO* pdi, const DEPTH& d) {
    std::memset(pdi, 0, sizeof *pdi);
    pdi->flGraphicsCaps = d.cBpp == 8 ? 0x29552C | 0x80020 : 0x29552C & ~0x80020u;
    vSetFont(&pdi->lfDefaultFont, 16, 7, 700, 0, 2, "System");
    vSetFont(&pdi->lfAnsiVarFont, 12, 9, 400, 2, 2, "MS Sans Serif");
    vSetFont(&pdi->lfAnsiFixFont, 12, 9, 400, 2, 1, "Courier");
    pdi->iDitherFormat = d.iFormat;
    pdi->cxDither = pdi->cyDither = 8;
    pdi->flGraphicsCaps2 = d.cBpp == 8 ? 0x20 : 0x30;
}

}  // namespace

BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev) {
    if (!ppdev) return bDetectAccelerator(hDriver, nullptr);
    const ACCELERATORFIELDS f = {&ppdev->ulAsicFamily,  &ppdev->ulPciDeviceId, &ppdev->ulRevisionId,
                                 &ppdev->ulMemoryType,  &ppdev->ulMiniportInfo7, &ppdev->flAsicCaps,
                                 &ppdev->flAsicCaps2, &ppdev->ulPageSize};
    return bDetectAccelerator(hDriver, &f);
}

BOOL bInitDisableFlags(PDEV* ppdev) {
    FLONG* const apfl[4] = {&ppdev->flDisable, &ppdev->flDisable2, &ppdev->flMiniportCaps, &ppdev->flMiniportCaps2};
    return bStoreDisableFlags(ppdev->hDriver, ppdev->flStatus, apfl);
}

// The pool's memory starts as one free block: its size, then the next free block (none).
BOOL bInitMemPool(PDEV*, ULONG* pPool) {
    if (!pPool) return FALSE;
    if (pPool[POOL_FLAGS] & kPoolReady) return TRUE;
    auto* pBlock = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pPool[POOL_BASE]));
    if (!pBlock || pPool[POOL_SIZE] < 8) return FALSE;
    pBlock[0] = pPool[POOL_SIZE];
    pBlock[1] = 0;
    pPool[POOL_FREE] = pPool[POOL_BASE];
    pPool[POOL_FLAGS] |= kPoolReady;
    if (pBlock[0] != pPool[POOL_SIZE]) vDebugPrint(DL_FAIL, "MEMHEAP - Inconsistent data during pool initialization");
    return TRUE;
}

BOOL TorkLocalGetAllPools(PDEV* ppdev) {
    ULONG aulPools[5] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_POOLS, nullptr, 0, aulPools, sizeof aulPools)) {
        vDebugPrint(DA_CORE | DL_DECISION, "TorkLocalGetAllPools - ioctl failed");
        return FALSE;
    }
    for (ULONG a : aulPools)
        if (!bInitMemPool(ppdev, reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(a)))) {
            vDebugPrint(DA_CORE | DL_DECISION, "TorkLocalGetAllPools - could not init?");
            return FALSE;
        }
    for (int i = 0; i < 5; ++i) ppdev->apPool[i] = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(aulPools[i]));
    return TRUE;
}

BOOL bRetrieveWaterMarks(PDEV* ppdev) {
    ULONG w[11] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_WATERMARKS, nullptr, 0, w, sizeof w)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get watermarks");
        return FALSE;
    }
    ULONG aulControl[14] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_CONTROL_DATA, nullptr, 0, aulControl, sizeof aulControl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bRetrieveWaterMarks - failed to get control data");
        return FALSE;
    }
    ULONG ulBlock = w[0] & ~0x1000u;
    ppdev->ulDmaBlockSize = ulBlock > 0x80000 ? 0x80000 : ulBlock;
    ppdev->ulWatermark3 = w[3] > 32 ? 2 : w[3];
    ppdev->ulCmdBufferLimit = w[4];
    ppdev->ulWatermark8 = w[8];
    return TRUE;
}

ULONG GetAcceleratorModes(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry) {
    static const ULONG kacBpp[] = {8, 15, 16, 24, 32};
    return ulFetchModeList(hDriver, ppModes, pcjEntry, kacBpp, 5);
}

BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    ULONG aulMode[5] = {0, pdm->dmPelsWidth, pdm->dmPelsHeight, pdm->dmBitsPerPel, pdm->dmDisplayFrequency};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_VALIDATE_MODE, aulMode, sizeof aulMode, nullptr, 0)) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_OWN_MODE, nullptr, 0, aulMode, sizeof aulMode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - mode validation failed");
            return FALSE;
        }
        if (!(aulMode[1] | aulMode[2] | aulMode[3] | aulMode[4])) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - Bogus mode requested");
            return FALSE;
        }
    }
    ULONG cx = aulMode[1], cy = aulMode[2], cBpp = aulMode[3], ulRefresh = aulMode[4];
    // A depth without a pixel size, or a screen whose bytes do not fit in 32 bits, cannot be set up.
    BOOL bKnown = FALSE;
    for (const DEPTH& d : kDepths) bKnown |= d.cBpp == cBpp;
    if (!bKnown || cx == 0 || cy == 0 || ULONGLONG{cx} * cy * 4 > 0x7FFFFFFF) {
        vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - Bogus mode requested");
        return FALSE;
    }
    RECTL rcl = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    if (bRotationOn(ppdev)) {
        if (cBpp == 8 || cBpp == 24) {
            vDebugPrint(DA_CORE | DL_DECISION, "bValidateAcceleratorMode - bpp not supported in rotation!");
            return FALSE;
        }
        if (!bInitRotationFunctions(ppdev->hDriver, &ppdev->RotationInfo, 1)) {
            vDebugPrint(1, "bValidateAcceleratorMode - failed rotation mode init!");
            return FALSE;
        }
        ppdev->RotationInfo.pfRotateRect(static_cast<LONG>(cx), static_cast<LONG>(cy), &rcl);
    }
    pdm->dmPelsWidth = static_cast<DWORD>(rcl.right);
    pdm->dmPelsHeight = static_cast<DWORD>(rcl.bottom);
    pdm->dmBitsPerPel = cBpp;
    pdm->dmDisplayFrequency = ulRefresh;
    ppdev->rclScreen = {0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy)};
    ppdev->ulRefreshRate = ulRefresh;

    if (cBpp == 15) ppdev->flDisable2 |= DIS2_555;
    const DEPTH* pd = nullptr;
    for (const DEPTH& d : kDepths)
        if (d.cBpp == cBpp) pd = &d;
    if (pd && pd->cBpp == 15) pd = &kDepths[2];
    DEPTH d = *pd;
    if (pd == &kDepths[2] && (ppdev->flDisable2 & DIS2_555)) {
        DEPTH k = kDepths[1];
        k.cBpp = 16;
        d = k;
    }
    ppdev->iBitmapFormat = d.iFormat;
    ppdev->cjPelSize = d.cjPel;
    ppdev->flRed = d.flRed, ppdev->flGreen = d.flGreen, ppdev->flBlue = d.flBlue;

    vFillGdiInfo(pgdi, d, cx, cy, ppdev->ulRefreshRate, pdm->dmLogPixels);
    vFillDevInfo(pdi, d);
    ppdev->flHooks = d.cBpp == 8 ? 0x957B : d.cBpp == 24 ? 0x3157B : 0x3957B;
    return TRUE;
}
