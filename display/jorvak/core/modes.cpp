// The mode list, the choice of a mode with the engine's GDIINFO and DEVINFO, DrvGetModes, the
// registry values and the layout of the top of video memory.
#include <cstring>

#include "jorvak/core/entries.h"
#include "video/ioctl.h"

namespace {

// Values common to every mode, set up as for 8 bpp: 20 colours, 256 palette registers, 8 bpp
// halftone output. bInitializeModeFields copies this record, adds size, resolution and DAC bits
// from the chosen mode and overrides the colour fields for 16 and 32 bpp.
const GDIINFO kGdiInfo = [] {
    GDIINFO g{};
    g.ulVersion = 0x5024;
    g.ulTechnology = DT_RASDISPLAY;
    g.ulNumColors = 20;
    g.flTextCaps = TC_RA_ABLE;
    // The diagonal goes with the two sides: the square root of 36² + 36² is 50.9, kept as 51.
    g.ulAspectX = 36;
    g.ulAspectY = 36;
    g.ulAspectXY = 51;
    g.xStyleStep = 1;
    g.yStyleStep = 1;
    g.denStyleStep = 3;
    g.ulNumPalReg = 256;
    g.ciDevice = {{6700, 3300, 0}, {2100, 7100, 0}, {1400, 800, 0},  {1750, 3950, 0},
                  {4050, 2050, 0}, {4400, 5200, 0}, {3127, 3290, 0}, 20000, 20000, 20000, 0, 0, 0, 0, 0, 0};
    g.ulPrimaryOrder = PRIMARY_ORDER_CBA;
    g.ulHTPatternSize = HT_PATSIZE_4x4_M;
    g.ulHTOutputFormat = HT_FORMAT_8BPP;
    g.flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
    return g;
}();

LOGFONTW lfFont(LONG h, LONG w, LONG weight, BYTE clip, BYTE quality, BYTE pitch, const char* face) {
    LOGFONTW lf{};
    lf.lfHeight = h;
    lf.lfWidth = w;
    lf.lfWeight = weight;
    lf.lfClipPrecision = clip;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitch;
    // Stops one short of LF_FACESIZE, so the zeroed record always leaves a terminator behind a
    // long name.
    for (ULONG i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
    return lf;
}

// Also an 8 bpp starting point. hpalDefault stays null here: bInitializePalette stores it in the
// engine's copy and so has to run after bInitializeModeFields, which overwrites that whole copy.
const DEVINFO kDevInfo = [] {
    DEVINFO d{};
    d.flGraphicsCaps = 0x29152C;
    d.flGraphicsCaps2 = GCAPS2_CHANGEGAMMARAMP;
    d.lfDefaultFont = lfFont(16, 7, FW_BOLD, 0, 0, VARIABLE_PITCH, "System");
    d.lfAnsiVarFont = lfFont(12, 9, FW_NORMAL, CLIP_STROKE_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, "MS Sans Serif");
    d.lfAnsiFixFont = lfFont(12, 9, FW_NORMAL, CLIP_STROKE_PRECIS, PROOF_QUALITY, FIXED_PITCH, "Courier");
    d.iDitherFormat = BMF_8BPP;
    d.cxDither = 8;
    d.cyDither = 8;
    return d;
}();

constexpr ULONG kDevmodeSize = sizeof(DEVMODEW);

// Reads one 4-byte registry value through the miniport. The name is widened to 16-bit characters
// and sent with its terminator, so "SupportIcd" goes out as 22 bytes; a name may have at most 31
// characters.
BOOL bQueryRegistry(PDEV* ppdev, const char* pszName, ULONG* pulValue) {
    WCHAR awc[32] = {};
    ULONG n = 0;
    for (; pszName[n]; ++n) awc[n] = static_cast<WCHAR>(pszName[n]);
    return bMiniportRequest(ppdev, IOCTL_REGISTRY, awc, 2 * n + 2, pulValue, 4);
}

}  // namespace

// Asks for the count and entry size, then for the list itself. Unusable entries stay in place with
// Length 0 and are part of the returned count, so callers must skip them. On success the caller
// frees *ppModes with EngFreeMem; on failure the result is 0 and *ppModes is null.
ULONG cGetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjEntry) {
    VIDEO_NUM_MODES num{};
    *ppModes = nullptr;
    // An entry may be longer than the structure known here but not shorter, since callers read
    // whole structures. With both numbers at most 0x1000 the product below is at most 0x1000000,
    // so it can't overflow.
    if (!bMiniportRequest(hDriver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num) ||
        num.NumModes == 0 || num.ModeInformationLength < sizeof(VIDEO_MODE_INFORMATION) ||
        num.ModeInformationLength > 0x1000 || num.NumModes > 0x1000)
        return 0;
    ULONG cj = num.NumModes * num.ModeInformationLength;
    auto* pj = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, cj, ALLOC_TAG));
    if (!pj) return 0;
    if (!bMiniportRequest(hDriver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, pj, cj)) {
        EngFreeMem(pj);
        return 0;
    }
    for (ULONG i = 0; i < num.NumModes; ++i) {
        // Steps by the miniport's entry size, not by sizeof: indexing the array as
        // VIDEO_MODE_INFORMATION would land inside an entry whenever the two differ.
        auto* pm = reinterpret_cast<VIDEO_MODE_INFORMATION*>(pj + i * num.ModeInformationLength);
        BOOL bUsable = pm->NumberOfPlanes == 1 && (pm->AttributeFlags & VIDEO_MODE_GRAPHICS) &&
                       (pm->BitsPerPlane == 8 || pm->BitsPerPlane == 16 || pm->BitsPerPlane == 32);
        if (!bUsable) pm->Length = 0;
    }
    *ppModes = reinterpret_cast<VIDEO_MODE_INFORMATION*>(pj);
    *pcjEntry = num.ModeInformationLength;
    return num.NumModes;
}

// Fetches a fresh list and looks for the mode index in it. A list that can't be read counts as not
// listed.
BOOL bModeStillListed(HANDLE hDriver, PDEV*, ULONG ulMode) {
    VIDEO_MODE_INFORMATION* pModes;
    ULONG cjEntry = 0;
    ULONG c = cGetModeList(hDriver, &pModes, &cjEntry);
    BOOL bFound = FALSE;
    for (ULONG i = 0; i < c && !bFound; ++i)
        bFound = reinterpret_cast<VIDEO_MODE_INFORMATION*>(reinterpret_cast<BYTE*>(pModes) + i * cjEntry)->ModeIndex ==
                 ulMode;
    if (pModes) EngFreeMem(pModes);
    return bFound;
}

// The chip class decides first and the registry only afterwards, so ulChipClass must already have
// been filled by bQueryMemoryLayout. A failed query or any value but 1 means no.
BOOL bQuerySoftwareTextClip(PDEV* ppdev) {
    if (ppdev->ulChipClass == CHIP_CLASS_SOFTWARE_TEXT_CLIP) return TRUE;
    ULONG ul = 0;
    return bQueryRegistry(ppdev, "SoftwareTextClip", &ul) && ul == 1;
}

BOOL bQuerySupportIcd(PDEV* ppdev) {
    ULONG ul = 0;
    return bQueryRegistry(ppdev, "SupportIcd", &ul) && ul == 1;
}

// Takes the first usable mode that equals the request in width, height, depth and frequency, then
// fills the device record and both engine records from it. Nothing is written to any of them until
// a mode is found. It has to precede bQueryMemoryLayout, which tests the mode attributes stored
// here.
BOOL bInitializeModeFields(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    VIDEO_MODE_INFORMATION* pModes;
    ULONG cjEntry = 0;
    ULONG c = cGetModeList(ppdev->hDriver, &pModes, &cjEntry);
    if (c == 0) return FALSE;
    // Only a request with all four fields zero accepts the first usable mode. A single zero, such
    // as the frequency alone, is compared like any other value.
    BOOL bAny = pdm->dmPelsWidth == 0 && pdm->dmPelsHeight == 0 && pdm->dmBitsPerPel == 0 && pdm->dmDisplayFrequency == 0;
    VIDEO_MODE_INFORMATION vmi{};
    BOOL bFound = FALSE;
    for (ULONG i = 0; i < c && !bFound; ++i) {
        auto* pm = reinterpret_cast<VIDEO_MODE_INFORMATION*>(reinterpret_cast<BYTE*>(pModes) + i * cjEntry);
        if (pm->Length == 0) continue;
        bFound = bAny || (pm->VisScreenWidth == pdm->dmPelsWidth && pm->VisScreenHeight == pdm->dmPelsHeight &&
                          pm->NumberOfPlanes * pm->BitsPerPlane == pdm->dmBitsPerPel &&
                          pm->Frequency == pdm->dmDisplayFrequency);
        // Copied out because the list is freed before the mode is used.
        if (bFound) vmi = *pm;
    }
    EngFreeMem(pModes);
    if (!bFound) return FALSE;

    ppdev->ulMode = vmi.ModeIndex;
    ppdev->cxScreen = vmi.VisScreenWidth;
    ppdev->cyScreen = vmi.VisScreenHeight;
    ppdev->ulBitCount = vmi.BitsPerPlane;
    ppdev->ulFrequency = vmi.Frequency;
    ppdev->flModeAttributes = vmi.DriverSpecificAttributeFlags;
    ppdev->flHooks = HOOK_BITBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS | HOOK_SYNCHRONIZE;

    GDIINFO g = kGdiInfo;
    DEVINFO d = kDevInfo;
    g.ulHorzSize = vmi.XMillimeter;
    g.ulVertSize = vmi.YMillimeter;
    g.ulHorzRes = g.ulPanningHorzRes = vmi.VisScreenWidth;
    g.ulVertRes = g.ulPanningVertRes = vmi.VisScreenHeight;
    g.cBitsPixel = vmi.BitsPerPlane;
    g.cPlanes = vmi.NumberOfPlanes;
    g.ulVRefresh = vmi.Frequency;
    g.ulDACRed = vmi.NumberRedBits;
    g.ulDACGreen = vmi.NumberGreenBits;
    g.ulDACBlue = vmi.NumberBlueBits;
    g.ulLogPixelsX = g.ulLogPixelsY = pdm->dmLogPixels;
    if (vmi.BitsPerPlane == 8) {
        d.flGraphicsCaps &= ~GCAPS_HALFTONE;
        ppdev->cjPelSize = 1;
        ppdev->iBitmapFormat = BMF_8BPP;
        ppdev->ulWhite = 0xFF;
        // Palette entries have 8 bits per colour, the DAC perhaps fewer. With 6 red bits the shift
        // is 2 and 255 becomes 63; with 8 bits it is 0 and values pass unchanged. The red width
        // serves for all three colours.
        ppdev->cPaletteShift = 8 - vmi.NumberRedBits;
        ppdev->bTrueColor = FALSE;
    } else {
        // Modes above 8 bpp have no palette: the colour count becomes -1, the palette register
        // count 0, and the palette and colour dither capabilities go.
        g.ulNumColors = static_cast<ULONG>(-1);
        g.ulNumPalReg = 0;
        d.flGraphicsCaps &= ~(GCAPS_PALMANAGED | GCAPS_COLOR_DITHER);
        ppdev->flRed = vmi.RedMask;
        ppdev->flGreen = vmi.GreenMask;
        ppdev->flBlue = vmi.BlueMask;
        ppdev->bTrueColor = TRUE;
        if (vmi.BitsPerPlane == 16) {
            g.ulHTOutputFormat = HT_FORMAT_16BPP;
            d.iDitherFormat = BMF_16BPP;
            ppdev->cjPelSize = 2;
            ppdev->iBitmapFormat = BMF_16BPP;
            ppdev->ulWhite = 0xFFFF;
        } else {
            g.ulHTOutputFormat = HT_FORMAT_32BPP;
            d.iDitherFormat = BMF_32BPP;
            ppdev->cjPelSize = 4;
            ppdev->iBitmapFormat = BMF_32BPP;
            ppdev->ulWhite = 0xFFFFFFFF;
        }
    }
    *pgdi = g;
    *pdi = d;
    ppdev->bSupportIcd = bQuerySupportIcd(ppdev);
    return TRUE;
}

// Without a buffer the answer is an upper bound, with one it is the number of bytes filled. Of 10
// listed modes with 4 unusable, the first call returns 10 records' worth and the second 6.
ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
    VIDEO_MODE_INFORMATION* pModes;
    ULONG cjEntry = 0;
    ULONG c = cGetModeList(hDriver, &pModes, &cjEntry);
    if (c == 0) return 0;
    ULONG cjFilled = c * kDevmodeSize;
    if (pdm) {
        std::memset(pdm, 0, cjSize);
        // A buffer too small for all modes gets as many whole records as fit, which isn't treated
        // as a failure.
        ULONG cRoom = cjSize / kDevmodeSize, n = 0;
        for (ULONG i = 0; i < c && n < cRoom; ++i) {
            auto* pm = reinterpret_cast<VIDEO_MODE_INFORMATION*>(reinterpret_cast<BYTE*>(pModes) + i * cjEntry);
            if (pm->Length == 0) continue;
            DEVMODEW& dm = pdm[n++];
            const char* pszName = "TELMORA";
            for (ULONG k = 0; pszName[k]; ++k) dm.dmDeviceName[k] = static_cast<WCHAR>(pszName[k]);
            dm.dmSpecVersion = dm.dmDriverVersion = DM_SPECVERSION;
            dm.dmSize = kDevmodeSize;
            dm.dmBitsPerPel = pm->NumberOfPlanes * pm->BitsPerPlane;
            dm.dmPelsWidth = pm->VisScreenWidth;
            dm.dmPelsHeight = pm->VisScreenHeight;
            dm.dmDisplayFrequency = pm->Frequency;
            dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
        }
        cjFilled = n * kDevmodeSize;
    }
    EngFreeMem(pModes);
    return cjFilled;
}

// Lays out video memory from the top down: reserved amounts, a 128 KB aligned reserved area, the
// output buffer pair if the adapter has it, and the heap below. The sizes found here stay in force
// across mode sets, as bSetModeHardware rereads the information block but not the layout.
BOOL bQueryMemoryLayout(PDEV* ppdev) {
    ULONG aulMp[2] = {};
    if (!bMiniportRequest(ppdev, IOCTL_MP_SHARED, nullptr, 0, aulMp, sizeof aulMp) || !aulMp[1] ||
        !bMiniportRequest(ppdev, IOCTL_INFO_BLOCK, nullptr, 0, ppdev->ajInfo, INFO_BLOCK_SIZE))
        return FALSE;
    ppdev->pulMpShared = pFromAddr<ULONG>(aulMp[1]);
    std::memcpy(ppdev->ajIga1, ppdev->ajInfo + INFO_IGA1, PIPE_RECORD_SIZE);
    std::memcpy(ppdev->ajIga2, ppdev->ajInfo + INFO_IGA2, PIPE_RECORD_SIZE);
    ppdev->bSecondView = ulInfo(ppdev, INFO_SECOND_VIEW) != 0;
    ppdev->bDualView = ppdev->ajInfo[INFO_DUAL_VIEW] != 0;
    ppdev->ulChipClass = ulInfo(ppdev, INFO_CHIP_CLASS);
    ppdev->ulDeviceId = ulInfo(ppdev, INFO_DEVICE_ID);
    ppdev->ulFamilyId = ulInfo(ppdev, INFO_FAMILY_ID);
    ULONG M = ppdev->cjVideoMemory = ulInfo(ppdev, INFO_VIDEO_MEMORY);
    // The second amount is compared with what the first leaves, so neither subtraction can wrap;
    // at least 256 KB must remain.
    ULONG ulFirst = ulInfo(ppdev, INFO_RESERVED_FIRST), ulSecond = ulInfo(ppdev, INFO_RESERVED_SECOND);
    // Reserved amounts beyond the memory itself leave no layout.
    if (ulFirst > M || ulSecond > M - ulFirst || M - ulFirst - ulSecond < 0x40000) return FALSE;
    ULONG ulTop = (M <= (4u << 20) && ppdev->bDualView) ? M - ulFirst : M - ulFirst - ulSecond;
    // Rounds down to a 128 KB boundary that leaves at least 128 KB below ulTop. With 8 MB and
    // nothing reserved, 0x800000 - 0x1FFFF = 0x7E0001, which gives 0x7E0000.
    ppdev->ulReservedOffset = (ulTop - 0x1FFFF) & 0xFE0000;
    ULONG ulEnd = ppdev->ulReservedOffset - 1;
    if (ulInfo(ppdev, INFO_ADAPTER_FLAGS) & 0xC) {
        ulEnd &= ~7u;
        ppdev->ulOutputBufferOffset = ulEnd;
        // The output buffer pair must fit below the reserved area, or the heap's end wraps.
        if (ulEnd < 0x20001) return FALSE;
        // Ends the heap one byte below the lower buffer that vProgramOutputBuffers derives. With
        // the reserved area at 0x7E0000 the upper offset is 0x7DFFF8, the lower 0x7BFFF8 and the
        // heap end 0x7BFFF7.
        ulEnd -= 0x20001;
    }
    // Here the reserved area and buffer pair move up by the size of memory: with 4 MB, 0x3E0000
    // becomes 0x7E0000. The heap of the first view may then grow over the space they left.
    if ((ppdev->flModeAttributes & MODE_NO_AGP) && M <= (4u << 20) && ppdev->bDualView) {
        ppdev->ulReservedOffset += M;
        ppdev->ulOutputBufferOffset += M;
        if (!ppdev->bSecondView) ulEnd = M - ulFirst;
    }
    // The guard keeps 1 to 2 KB free at the end: 0x7DFFFF becomes 0x7DF800. ulHeapLimit keeps the
    // unguarded end, which bSetModeHardware falls back on when the screen wouldn't fit otherwise.
    ppdev->ulHeapEnd = (ppdev->flModeAttributes & MODE_HEAP_GUARD) ? (ulEnd - 0x400) & ~0x3FFu : ulEnd;
    ppdev->ulHeapLimit = ulEnd;
    if (ppdev->ulChipClass != CHIP_CLASS_NO_SHADOW) {
        ULONG aulShadow[2] = {};
        if (!bMiniportRequest(ppdev, IOCTL_STATUS_SHADOW, nullptr, 0, aulShadow, sizeof aulShadow) || !aulShadow[0])
            return FALSE;
        // The first value is the address the driver reads the shadow through, the second the one
        // bSetModeHardware loads into the chip.
        ppdev->pulShadowStatus = pFromAddr<volatile ULONG>(aulShadow[0]);
        ppdev->ulShadowAddress = aulShadow[1];
    }
    return TRUE;
}
