// DrvEnableDriver, the device record's life (DrvEnablePDEV, DrvCompletePDEV, DrvDisablePDEV), the mode
// list and the mode match that fills the engine's capability blocks, and the debug print.
#include <cstring>
#include <initializer_list>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"
#include "lomvex/ddraw/dd.h"

// Brings the display device up for GDI and takes it down again. DrvEnableDriver hands out the
// entry table; DrvEnablePDEV then allocates the device record, asks the miniport for its modes,
// matches one against the requested DEVMODE and fills the record and the capability blocks from
// it. DrvGetModes reads the same filtered mode list, in which a zero Length marks a mode to pass
// over. Whoever obtains the list frees it, and the device record owns its register tables until
// DrvDisablePDEV or a failed enable releases them.
#define LOMVEX_TABLE_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(name))},
// The entry list expands to one index and function pair per name. The array has a fixed size, so a
// list longer than LOMVEX_DDI_ENTRIES does not compile, while a shorter one would leave zero
// entries at the end.
const DRVFN gadrvfn[LOMVEX_DDI_ENTRIES] = {LOMVEX_ENTRIES(LOMVEX_TABLE_ENTRY)};
#undef LOMVEX_TABLE_ENTRY

namespace {
// Only level-0 messages appear; nothing changes the level.
const ULONG gulDebugLevel = 0;

// Both the size reported for a mode and the step between modes in DrvGetModes, so the two have to
// stay equal.
constexpr ULONG kDevmodeBytes = 220;
constexpr ULONG kGdiInfoBytes = 304, kDevInfoBytes = 300;
// A mode list from the miniport larger than this is not one it could hand out.
constexpr ULONG kMaxModeListBytes = 1u << 20;

// Copied with its terminating zero: 8 characters, 16 bytes.
const WCHAR kDeviceName[] = u"tovk31v";

VOID vFont(LOGFONTW* plf, LONG h, LONG w, LONG weight, BYTE clip, BYTE quality, BYTE pitch, const char16_t* face) {
    plf->lfHeight = h;
    plf->lfWidth = w;
    plf->lfWeight = weight;
    plf->lfCharSet = ANSI_CHARSET;
    plf->lfClipPrecision = clip;
    plf->lfQuality = quality;
    plf->lfPitchAndFamily = pitch;
    // Stops one short of LF_FACESIZE and writes no terminator; the zero after the name comes from
    // the memset in vDevInfoTemplate, which therefore has to run first.
    for (ULONG i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) plf->lfFaceName[i] = face[i];
}

// Holds what does not depend on the colour depth; bInitPDEV adds the rest afterwards, because the
// memset here would wipe anything set earlier.
VOID vDevInfoTemplate(DEVINFO* pdi) {
    std::memset(pdi, 0, sizeof *pdi);
    pdi->flGraphicsCaps = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER |
                          GCAPS_ASYNCMOVE | GCAPS_DIRECTDRAW;
    vFont(&pdi->lfDefaultFont, 16, 7, FW_BOLD, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, u"System");
    vFont(&pdi->lfAnsiVarFont, 12, 9, FW_NORMAL, CLIP_STROKE_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, u"MS Sans Serif");
    vFont(&pdi->lfAnsiFixFont, 12, 9, FW_NORMAL, CLIP_STROKE_PRECIS, PROOF_QUALITY, FIXED_PITCH, u"Courier");
    pdi->cxDither = pdi->cyDither = 8;
}

// Steps by the miniport's record length, which may exceed sizeof(VIDEO_MODE_INFORMATION); plain
// array indexing would then land inside the wrong record.
VIDEO_MODE_INFORMATION* pRecord(VIDEO_MODE_INFORMATION* pModes, ULONG cjRecord, ULONG i) {
    return reinterpret_cast<VIDEO_MODE_INFORMATION*>(reinterpret_cast<BYTE*>(pModes) + i * cjRecord);
}

VOID vColorInfo(PDEV* ppdev, COLORINFO* pci) {
    VIDEO_COLOR_CAPABILITIES cc{};
    if (!bIoctl(ppdev, IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES, nullptr, 0, &cc, sizeof cc)) {
        vDebugPrint(2, "getcolorCapabilities failed \n");
        // Stand-by values when the miniport cannot answer, in ten-thousandths: white at 3127, 3290
        // means x 0.3127 and y 0.3290, and a gamma of 20000 means 2.0. A failed query thus does
        // not fail the enable.
        pci->Red = {6700, 3300, 0};
        pci->Green = {2100, 7100, 0};
        pci->Blue = {1400, 800, 0};
        pci->AlignmentWhite = {3127, 3290, 0};
        pci->RedGamma = pci->GreenGamma = pci->BlueGamma = 20000;
        return;
    }
    pci->Red = {cc.RedChromaticity_x, cc.RedChromaticity_y, 0};
    pci->Green = {cc.GreenChromaticity_x, cc.GreenChromaticity_y, 0};
    pci->Blue = {cc.BlueChromaticity_x, cc.BlueChromaticity_y, 0};
    pci->AlignmentWhite = {cc.WhiteChromaticity_x, cc.WhiteChromaticity_y, cc.WhiteChromaticity_Y};
    if (cc.AttributeFlags & VIDEO_DEVICE_COLOR) {
        pci->RedGamma = cc.RedGamma;
        pci->GreenGamma = cc.GreenGamma;
        pci->BlueGamma = cc.BlueGamma;
    } else {
        // Without the colour attribute the white gamma serves for all three channels.
        pci->RedGamma = pci->GreenGamma = pci->BlueGamma = cc.WhiteGamma;
    }
}

// Accepts a partly filled set, as when one of the four allocations failed; the record was zeroed,
// so a table not yet allocated is null. The pointers are not cleared, so the record must be freed
// soon after.
VOID vFreeTables(PDEV* ppdev) {
    for (BYTE** pp : {ppdev->pRegBlt, ppdev->pRegLine, ppdev->pRegCursor1, ppdev->pRegCursor2})
        if (pp) EngFreeMem(pp);
}

BOOL bMatches(const VIDEO_MODE_INFORMATION* p, const DEVMODEW* pdm, BOOL bDefault) {
    if (bDefault) return TRUE;
    BOOL bSize = p->VisScreenWidth == pdm->dmPelsWidth && p->VisScreenHeight == pdm->dmPelsHeight &&
                 p->BitsPerPlane * p->NumberOfPlanes == pdm->dmBitsPerPel;
    // The refresh rate is ignored only when both sides are below 640 x 480: a request for 320 x
    // 200 at 60 Hz accepts a 70 Hz mode. At 640 x 400 the rate counts again, unless the request
    // gives it as 0.
    if (pdm->dmPelsWidth < 640 && pdm->dmPelsHeight < 480) return bSize;
    return bSize && (p->Frequency == pdm->dmDisplayFrequency || pdm->dmDisplayFrequency == 0);
}
}  // namespace

VOID vDebugPrint(ULONG ulLevel, const char* pszFormat, ...) {
    if (ulLevel > gulDebugLevel) return;
    va_list ap;
    va_start(ap, pszFormat);
    EngDebugPrint(const_cast<PCHAR>("TovK31V: "), const_cast<PCHAR>(pszFormat), ap);
    va_end(ap);
}

// EngDeviceIoControl returns an error code, turned here into TRUE for success. The returned byte
// count is dropped, so a caller that must detect a short answer calls the engine directly, as
// ulGetAvailableModes does.
BOOL bIoctl(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    DWORD cjReturned = 0;
    return EngDeviceIoControl(ppdev->hDriver, code, pvIn, cjIn, pvOut, cjOut, &cjReturned) == NO_ERROR;
}

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // Fields are written only as far as the caller's structure reaches: with cj of 8 it gets the
    // version and the count but no table pointer.
    if (cj >= 12) pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
    if (cj >= 8) pded->c = LOMVEX_DDI_ENTRIES;
    if (cj >= 4) {
        ULONG v = 0x20000;
        // Picks the highest version listed here that does not exceed the engine's: 0x30050 gives
        // 0x30000, and 0x50100 gives 0x30100.
        if (iEngineVersion >= 0x30000) v = 0x30000;
        if (iEngineVersion >= 0x30100) v = 0x30100;
        pded->iDriverVersion = v;
    }
    return iEngineVersion >= 0x20000;
}

// On success the caller owns *ppModes and frees it with EngFreeMem; on 0 neither output is written
// and nothing is left to free. The count includes the modes marked unusable.
ULONG ulGetAvailableModes(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjRecord) {
    DWORD cjReturned = 0;
    VIDEO_NUM_MODES num{};
    if (EngDeviceIoControl(hDriver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num, &cjReturned)) {
        vDebugPrint(1, "ulGetAvailableModes failed VIDEO_QUERY_NUM_AVAIL_MODES\n");
        return 0;
    }
    // The sizes come from the miniport: a record must hold a whole mode, and the list must be one a
    // miniport could hand out.
    if (num.NumModes == 0 || num.ModeInformationLength < sizeof(VIDEO_MODE_INFORMATION) ||
        num.NumModes > kMaxModeListBytes / num.ModeInformationLength)
        return 0;
    // Cannot overflow: the division above limits the product to kMaxModeListBytes.
    ULONG cj = num.NumModes * num.ModeInformationLength;
    auto* pModes = static_cast<VIDEO_MODE_INFORMATION*>(EngAllocMem(0, cj, ALLOC_TAG));
    if (!pModes) {
        vDebugPrint(1, "ulGetAvailableModes failed EngAllocMem\n");
        return 0;
    }
    // A short answer counts as failure too, because the buffer is not zeroed and its tail would be
    // read as modes.
    if (EngDeviceIoControl(hDriver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, pModes, cj, &cjReturned) ||
        cjReturned < cj) {
        vDebugPrint(1, "ulGetAvailableModes failed VIDEO_QUERY_AVAIL_MODES\n");
        EngFreeMem(pModes);
        return 0;
    }
    for (ULONG i = 0; i < num.NumModes; ++i) {
        VIDEO_MODE_INFORMATION* p = pRecord(pModes, num.ModeInformationLength, i);
        ULONG b = p->BitsPerPlane;
        // Unusable modes are marked rather than removed, so record positions and the count stay
        // true. Both readers of the list test Length.
        if (p->NumberOfPlanes != 1 || !(p->AttributeFlags & VIDEO_MODE_GRAPHICS) ||
            !(b == 8 || b == 15 || b == 16 || b == 24 || b == 32))
            p->Length = 0;
    }
    *ppModes = pModes;
    *pcjRecord = num.ModeInformationLength;
    return num.NumModes;
}

// Nothing in the record or the two blocks changes until a mode has matched, so a mismatch leaves
// them as they came.
BOOL bInitPDEV(PDEV* ppdev, DEVMODEW* pdm, GDIINFO* pgdi, DEVINFO* pdi) {
    VIDEO_MODE_INFORMATION* pModes = nullptr;
    ULONG cjRecord = 0;
    ULONG c = ulGetAvailableModes(ppdev->hDriver, &pModes, &cjRecord);
    if (c == 0) return FALSE;
    // A request with all four values zero takes the first usable mode, whatever its size.
    BOOL bDefault = !pdm->dmPelsWidth && !pdm->dmPelsHeight && !pdm->dmBitsPerPel && !pdm->dmDisplayFrequency;
    VIDEO_MODE_INFORMATION* pMode = nullptr;
    for (ULONG i = 0; i < c && !pMode; ++i) {
        VIDEO_MODE_INFORMATION* p = pRecord(pModes, cjRecord, i);
        if (p->Length && bMatches(p, pdm, bDefault)) {
            vDebugPrint(3, "Found a match\n");
            pMode = p;
        }
    }
    if (!pMode) {
        EngFreeMem(pModes);
        vDebugPrint(1, "bInitPDEV failed - no valid modes\n");
        return FALSE;
    }
    // Copied out first, since pMode points into the list freed on the next line.
    VIDEO_MODE_INFORMATION m = *pMode;
    EngFreeMem(pModes);

    ULONG bits = m.BitsPerPlane * m.NumberOfPlanes;
    ppdev->ulModeIndex = m.ModeIndex;
    ppdev->cxScreen = m.VisScreenWidth;
    ppdev->cyScreen = m.VisScreenHeight;
    ppdev->cxMemory = m.VideoMemoryBitmapWidth;
    ppdev->cyMemory = m.VideoMemoryBitmapHeight;
    ppdev->cBitsPerPel = bits;
    ppdev->cjPixel = bits >> 3;
    // For 8, 16 and 32 bits this is the base-2 logarithm of cjPixel: 0, 1 and 2. At 24 bits it is
    // 1 while a pixel has 3 bytes, so there it cannot replace a multiplication.
    ppdev->cPixelShift = bits >> 4;
    // An 852-wide mode gets the pitch of 856 pixels instead of the reported stride: 1712 bytes at
    // 16 bits.
    ppdev->lDelta = static_cast<LONG>(m.VisScreenWidth == 852 ? m.BitsPerPlane * 856 / 8 : m.ScreenStride);
    ppdev->flRed = m.RedMask;
    ppdev->flGreen = m.GreenMask;
    ppdev->flBlue = m.BlueMask;
    ppdev->ulFrequency = m.Frequency;
    ppdev->bInterlaced = (m.AttributeFlags & VIDEO_MODE_INTERLACED) ? 1 : 0;

    std::memset(pgdi, 0, sizeof *pgdi);
    pgdi->ulVersion = GDI_DRIVER_VERSION;
    pgdi->ulTechnology = DT_RASDISPLAY;
    pgdi->ulHorzSize = m.XMillimeter;
    pgdi->ulVertSize = m.YMillimeter;
    pgdi->ulHorzRes = pgdi->ulPanningHorzRes = ppdev->cxScreen;
    pgdi->ulVertRes = pgdi->ulPanningVertRes = ppdev->cyScreen;
    pgdi->cBitsPixel = m.BitsPerPlane;
    pgdi->cPlanes = m.NumberOfPlanes;
    pgdi->ulVRefresh = m.Frequency;
    pgdi->ulBltAlignment = 1;
    pgdi->ulLogPixelsX = pgdi->ulLogPixelsY = pdm->dmLogPixels;
    pgdi->flTextCaps = TC_RA_ABLE;
    pgdi->ulDACRed = m.NumberRedBits;
    pgdi->ulDACGreen = m.NumberGreenBits;
    pgdi->ulDACBlue = m.NumberBlueBits;
    pgdi->ulAspectX = pgdi->ulAspectY = 0x24;
    pgdi->ulAspectXY = 0x33;
    pgdi->xStyleStep = pgdi->yStyleStep = 1;
    pgdi->denStyleStep = 3;
    pgdi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
    pgdi->ulHTPatternSize = HT_PATSIZE_4x4_M;
    pgdi->flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
    vColorInfo(ppdev, &pgdi->ciDevice);
    // Only 8-bit modes report palette registers; halftoning treats 15 bits like 16, here and in
    // iDitherFormat below.
    if (bits == 8) {
        pgdi->ulNumColors = 20;
        pgdi->ulNumPalReg = 256;
        pgdi->ulHTOutputFormat = HT_FORMAT_8BPP;
    } else {
        pgdi->ulNumColors = 0xFFFFFFFF;
        pgdi->ulNumPalReg = 0;
        pgdi->ulHTOutputFormat = bits <= 16 ? HT_FORMAT_16BPP : bits == 24 ? HT_FORMAT_24BPP : HT_FORMAT_32BPP;
    }

    vDevInfoTemplate(pdi);
    if (bits == 8) {
        pdi->flGraphicsCaps |= GCAPS_COLOR_DITHER | GCAPS_PALMANAGED | GCAPS_DITHERONREALIZE;
        pdi->iDitherFormat = BMF_8BPP;
    } else {
        pdi->flGraphicsCaps2 |= GCAPS2_CHANGEGAMMARAMP;
        pdi->iDitherFormat = bits <= 16 ? BMF_16BPP : bits == 24 ? BMF_24BPP : BMF_32BPP;
    }
    return TRUE;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                              DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    vDebugPrint(1, "DrvEnablePDEV is called.\n");
    auto* ppdev = static_cast<PDEV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV), ALLOC_TAG));
    if (!ppdev) {
        vDebugPrint(1, "DrvEnablePDEV failed EngAllocMem.\n");
        return nullptr;
    }
    ppdev->hDriver = hDriver;
    // Filled locally, so the engine's buffers are written only after every step that can fail has
    // succeeded.
    GDIINFO gdi;
    DEVINFO di;
    // The result is not checked: a failure here does not stop the enable.
    bIoctl(ppdev, IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER, nullptr, 0, &ppdev->ulVgaSequence, 4);
    ppdev->pRegBlt = static_cast<BYTE**>(EngAllocMem(0, 25 * sizeof(BYTE*), ALLOC_TAG));
    ppdev->pRegLine = static_cast<BYTE**>(EngAllocMem(0, 25 * sizeof(BYTE*), ALLOC_TAG));
    ppdev->pRegCursor1 = static_cast<BYTE**>(EngAllocMem(0, 5 * sizeof(BYTE*), ALLOC_TAG));
    ppdev->pRegCursor2 = static_cast<BYTE**>(EngAllocMem(0, 5 * sizeof(BYTE*), ALLOC_TAG));
    if (!ppdev->pRegBlt || !ppdev->pRegLine || !ppdev->pRegCursor1 || !ppdev->pRegCursor2) goto fail;
    // Declared and assigned separately because C++ forbids the earlier goto to jump over an
    // initialised variable.
    ULONG ulGlobal;
    ulGlobal = 0;
    if (!bIoctl(ppdev, IOCTL_VIDEO_QUERY_DUALVIEW_INFO, nullptr, 0, &ppdev->DualViewInfo, sizeof(VIDEO_DUALVIEW_INFO)) ||
        !bIoctl(ppdev, IOCTL_VIDEO_GET_GLOBAL_VARIABLE, nullptr, 0, &ulGlobal, 4) || !ulGlobal)
        goto fail;
    // The miniport returns the address as a 32-bit number, so it is widened to pointer size before
    // the cast. A zero was refused above.
    ppdev->pGlobal = reinterpret_cast<VIDEO_GLOBAL_VARIABLE*>(static_cast<ULONG_PTR>(ulGlobal));
    if (!bInitPDEV(ppdev, pdm, &gdi, &di)) {
        vDebugPrint(1, "DrvEnablePDEV failed bInitPDEV\n");
        goto fail;
    }
    // Comes after bInitPDEV, which fills the di passed on here.
    if (!bInitDefaultPalette(ppdev, &di)) {
        vDebugPrint(1, "DrvEnablePDEV failed bInitDefaultPalette\n");
        goto fail;
    }
    // Copies no more than the engine's buffer or the block holds, whichever is smaller.
    std::memcpy(pdevcaps, &gdi, cjCaps < kGdiInfoBytes ? cjCaps : kGdiInfoBytes);
    std::memcpy(pdi, &di, cjDevInfo < kDevInfoBytes ? cjDevInfo : kDevInfoBytes);
    return reinterpret_cast<DHPDEV>(ppdev);
fail:
    // Reached from several stages, so the clean-up has to cope with a record only partly set up.
    vFreeTables(ppdev);
    vDisablePalette(ppdev);  // a palette that failed after its entries were taken
    EngFreeMem(ppdev);
    return nullptr;
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    vDebugPrint(1, "DrvCompletePDEV is called.\n");
    ppdevOf(dhpdev)->hdevEng = hdev;
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(1, "DrvDisablePDEV is called\n");
    vDdDisablePDEV(ppdev);
    vFreeTables(ppdev);
    vDisablePointer(ppdev);
    vDisablePalette(ppdev);
    // Last, because the calls above still work on the record.
    EngFreeMem(ppdev);
}

ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
    vDebugPrint(1, "DrvGetModes is called\n");
    VIDEO_MODE_INFORMATION* pModes = nullptr;
    ULONG cjRecord = 0;
    ULONG c = ulGetAvailableModes(hDriver, &pModes, &cjRecord);
    if (c == 0) {
        vDebugPrint(1, "DrvGetModes failed to get mode information");
        return 0;
    }
    ULONG cjWritten = 0;
    if (!pdm) {
        // The size query counts marked modes as well, so it is an upper bound: 10 modes, 3 of them
        // marked, ask for 2200 bytes, and the second call returns 1540.
        cjWritten = c * kDevmodeBytes;
    } else {
        auto* pb = reinterpret_cast<BYTE*>(pdm);
        // Stops before a record that would not fit whole, so a small buffer gets the first modes
        // and no error.
        for (ULONG i = 0; i < c && cjWritten + kDevmodeBytes <= cjSize; ++i) {
            const VIDEO_MODE_INFORMATION* p = pRecord(pModes, cjRecord, i);
            // Skipping leaves cjWritten alone, so the output has no gaps.
            if (!p->Length) continue;
            auto* d = reinterpret_cast<DEVMODEW*>(pb + cjWritten);
            std::memset(d, 0, kDevmodeBytes);
            std::memcpy(d->dmDeviceName, kDeviceName, sizeof kDeviceName);
            d->dmSpecVersion = 0x401;
            d->dmDriverVersion = 0x401;
            d->dmSize = kDevmodeBytes;
            d->dmBitsPerPel = p->BitsPerPlane * p->NumberOfPlanes;
            d->dmPelsWidth = p->VisScreenWidth;
            d->dmPelsHeight = p->VisScreenHeight;
            d->dmDisplayFrequency = p->Frequency;
            d->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
            cjWritten += kDevmodeBytes;
        }
    }
    EngFreeMem(pModes);
    return cjWritten;
}
