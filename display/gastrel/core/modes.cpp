// The chip's identification, switches, pools and watermarks from the miniport, the mode list and the
// mode check that fills the engine's GDIINFO and DEVINFO.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "nt/cpu.h"
#include "sharedcore/miniport.h"

#include <cstring>

namespace {

constexpr ULONG kMaxModes = 0x1000;  // a reply beyond this is not a mode list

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
    pdi->flGraphicsCaps = (d.cBpp == 8 ? 0x29552C | 0x80020 : 0x29552C & ~0x80020u) & ~GASTREL_GCAPS_NOT_HOOKED;
    vSetFont(&pdi->lfDefaultFont, 16, 7, 700, 0, 2, "System");
    vSetFont(&pdi->lfAnsiVarFont, 12, 9, 400, 2, 2, "MS Sans Serif");
    vSetFont(&pdi->lfAnsiFixFont, 12, 9, 400, 2, 1, "Courier");
    pdi->iDitherFormat = d.iFormat;
    pdi->cxDither = pdi->cyDither = 8;
    pdi->flGraphicsCaps2 = (d.cBpp == 8 ? 0x20 : 0x30) & ~GASTREL_GCAPS2_NOT_HOOKED;
}

}  // namespace

ULONG ulQueryProcessorFeatures() {
    DWORD dwFeatures = 0;
    if (!EngQuerySystemAttribute(EngProcessorFeature, &dwFeatures)) return 2;
    ULONG fl = 0;
    if (dwFeatures & KF_PACKED_INTEGER) fl = 0x10;
    if (dwFeatures & KF_TRX) fl |= 0x20 | 0x10000;
    if (dwFeatures & KF_STREAMING_SIMD) fl |= 0x40 | 0x100 | 0x1000;
    ULONG aulRegs[4] = {};
    PlatCpuid(1, 0, aulRegs);
    if (aulRegs[3] & 0x10) fl |= 0x4;
    if (gcjFloatSave == 0 || gpvFloatSave == nullptr) fl &= ~0x10u;
    return fl;
}

BOOL bQueryVersion(HANDLE hDriver, MINIPORT_VERSION* pmv) {
    std::memset(pmv, 0, sizeof *pmv);
    pmv->ulVersion = 1;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_VERSION, pmv, sizeof *pmv, pmv, sizeof *pmv)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DetectAccelerator - failed to get KEL version");
        pmv->ulStatus = ~0u;
    }
    return pmv->ulStatus == 0 && pmv->ulVersion == 1;
}

BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv)) return FALSE;
    if (!ppdev) return TRUE;
    ppdev->ulAsicFamily = mv.ulAsicFamily;
    ppdev->ulRevisionId = mv.ulRevisionId;
    ppdev->ulPciDeviceId = mv.ulPciDeviceId;
    ppdev->flAsicCaps = mv.flAsicCaps;
    ppdev->flAsicCaps2 = mv.flAsicCaps2;
    ppdev->ulMiniportInfo7 = mv.ulMiniportInfo7;
    ppdev->ulMemoryType = mv.ulMemoryType;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_PAGE_SIZE, nullptr, 0, &ppdev->ulPageSize, sizeof(ULONG))) {
        vDebugPrint(DA_CORE | DL_DECISION, "DetectAccelerator - failed to get page size");
        return FALSE;
    }
    return TRUE;
}

BOOL bFetchDisableFlags(HANDLE hDriver, ULONG* w) {
    MINIPORT_VERSION mv;
    if (!bQueryVersion(hDriver, &mv)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bFetchDisableFlags - failed version check");
        return FALSE;
    }
    std::memset(w, 0, 24);
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_DISABLE_FLAGS, nullptr, 0, w, 24)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bFetchDisableFlags - failed to get disable flags");
        return FALSE;
    }
    if (!(gulProcessorFeatures & 0x10)) w[0] |= 0x02000000;
    if (w[0] & 0x08000000) w[1] |= 0xC0000000;
    if (w[0] & 0x40000000) w[1] |= 0x80000000;
    if ((w[0] & DIS_RING) || mv.ulRotation == 0) {
        w[0] |= DIS_ROTATION;
        w[3] |= 0x10000;
    }
    if (!(w[0] & DIS_ROTATION)) {
        w[0] |= 0x0C00BE20;
        w[3] |= 0x1000;
    }
    if (w[0] & (0x1 | DIS_RING)) w[0] |= DIS_DMA_COPY;
    return TRUE;
}

BOOL bInitDisableFlags(PDEV* ppdev) {
    ULONG w[6];
    if (!bFetchDisableFlags(ppdev->hDriver, w)) return FALSE;
    // The hardware contexts are ordinary allocations: the chip may not write back into them.
    if (!(ppdev->flStatus & STAT_NONPAGED_CONTEXTS)) w[0] |= DIS_RPTR_WRITEBACK | DIS_TS_WRITEBACK;
    ppdev->flDisable = w[0];
    ppdev->flDisable2 = w[1];
    ppdev->flMiniportCaps = w[2];
    ppdev->flMiniportCaps2 = w[3];
    return TRUE;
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
    ULONG cModes = 0;
    *ppModes = nullptr;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_MODE_COUNT, nullptr, 0, &cModes, sizeof cModes) || cModes == 0 ||
        cModes > kMaxModes) {
        vDebugPrint(DA_CORE | DL_DECISION, "GetAcceleratorModes - no modes available");
        return 0;
    }
    *pcjEntry = sizeof(MODE_ENTRY);
    auto* pModes = static_cast<MODE_ENTRY*>(DbgEngAllocMem(0x800, 0, cModes * sizeof(MODE_ENTRY), ALLOC_TAG));
    if (!pModes) return 0;
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_MODES, &cModes, sizeof cModes, pModes, cModes * sizeof(MODE_ENTRY))) {
        DbgEngFree(pModes);
        vDebugPrint(DA_CORE | DL_DECISION, "GetAcceleratorModes - failed to enumerate modes");
        return 0;
    }
    for (ULONG i = 0; i < cModes; ++i) {
        ULONG c = pModes[i].cBitsPerPixel;
        if (c != 8 && c != 15 && c != 16 && c != 24 && c != 32) pModes[i].cBitsPerPixel = 0;
    }
    *ppModes = pModes;
    return cModes;
}

ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
    TRACE_ENTRY("DrvGetModes");
    MODE_ENTRY* pModes;
    ULONG cjEntry;
    ULONG cModes = GetAcceleratorModes(hDriver, &pModes, &cjEntry);
    ULONG cjWritten = 0;
    if (!pdm) {
        cjWritten = cModes * sizeof(DEVMODEW);
    } else {
        ULONG cRoom = cjSize / sizeof(DEVMODEW);
        for (ULONG i = 0; i < cModes && cRoom; ++i) {
            const MODE_ENTRY& m = pModes[i];
            if (!m.cBitsPerPixel) continue;
            std::memset(pdm, 0, sizeof *pdm);
            const char* pszName = "GASTREL";
            for (int k = 0; pszName[k]; ++k) pdm->dmDeviceName[k] = static_cast<WCHAR>(pszName[k]);
            pdm->dmSpecVersion = pdm->dmDriverVersion = DM_SPECVERSION;
            pdm->dmSize = sizeof(DEVMODEW);
            pdm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
            pdm->dmBitsPerPel = m.cBitsPerPixel;
            pdm->dmPelsWidth = m.cx;
            pdm->dmPelsHeight = m.cy;
            pdm->dmDisplayFrequency = m.ulFrequency;
            vDebugPrint(DA_CORE | DL_DECISION, "DrvGetModes - mode %lux%lux%lux%lu", m.cx, m.cy, m.cBitsPerPixel,
                        m.ulFrequency);
            ++pdm;
            --cRoom;
            cjWritten += sizeof(DEVMODEW);
        }
    }
    DbgEngFree(pModes);
    TRACE_EXIT("DrvGetModes");
    return cjWritten;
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
    ppdev->flHooks = (d.cBpp == 8 ? 0x957B : d.cBpp == 24 ? 0x3157B : 0x3957B) & GASTREL_HOOKS;
    return TRUE;
}
