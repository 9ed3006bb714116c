// The mode list, the mode choice with the engine's capability blocks, and the layout of video memory.
#include <cstring>

#include "fenwyr/core/pdev.h"

namespace {
// Turns the miniport's mode table into the engine's mode list and capability blocks, and divides
// video memory into its regions. DrvGetModes and bSelectMode both fetch the table through
// cGetModeList, skip the entries it has struck out and free the buffer themselves. bSelectMode
// copies the chosen entry into the PDEV and the engine's blocks. bInitMemoryLayout reads flDriver,
// which bSelectMode sets, and leaves the limits that the mode set later divides into rows.
constexpr ULONG kDevmodeBytes = 220;
constexpr ULONG IOCTL_MINIPORT_WORDS = 0x23206C;
constexpr ULONG IOCTL_MINIPORT_INFO = 0x232000;

const WCHAR kDeviceName[] = u"VANTREL";

// Copies at most LF_FACESIZE - 1 characters and writes no terminator: the structure must be zeroed
// beforehand, as vDevInfoTemplate does.
VOID vSetFace(LOGFONTW* plf, const char16_t* psz) {
    for (ULONG i = 0; psz[i] && i + 1 < LF_FACESIZE; ++i) plf->lfFaceName[i] = psz[i];
}

VOID vFont(LOGFONTW* plf, LONG h, LONG w, LONG weight, BYTE clip, BYTE quality, BYTE pitch, const char16_t* face) {
    plf->lfHeight = h;
    plf->lfWidth = w;
    plf->lfWeight = weight;
    plf->lfClipPrecision = clip;
    plf->lfQuality = quality;
    plf->lfPitchAndFamily = pitch;
    vSetFace(plf, face);
}

// Fills in what does not depend on the mode, with colour counts and halftone format for 8 bpp.
// bSelectMode must call it before writing its own fields, since it zeroes the whole structure.
VOID vGdiInfoTemplate(GDIINFO* pgdi) {
    std::memset(pgdi, 0, sizeof *pgdi);
    pgdi->ulVersion = 0x500D;
    pgdi->ulTechnology = DT_RASDISPLAY;
    pgdi->ulNumColors = 20;
    pgdi->flTextCaps = TC_RA_ABLE;
    pgdi->ulAspectX = pgdi->ulAspectY = 36;
    pgdi->ulAspectXY = 51;
    pgdi->xStyleStep = pgdi->yStyleStep = 1;
    pgdi->denStyleStep = 3;
    pgdi->ulNumPalReg = 256;
    pgdi->ciDevice.Red = {6700, 3300, 0};
    pgdi->ciDevice.Green = {2100, 7100, 0};
    pgdi->ciDevice.Blue = {1400, 800, 0};
    pgdi->ciDevice.Cyan = {1750, 3950, 0};
    pgdi->ciDevice.Magenta = {4050, 2050, 0};
    pgdi->ciDevice.Yellow = {4400, 5200, 0};
    pgdi->ciDevice.AlignmentWhite = {3127, 3290, 0};
    pgdi->ciDevice.RedGamma = pgdi->ciDevice.GreenGamma = pgdi->ciDevice.BlueGamma = 20000;
    pgdi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
    pgdi->ulHTPatternSize = HT_PATSIZE_4x4_M;
    pgdi->ulHTOutputFormat = HT_FORMAT_8BPP;
    pgdi->flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
}

// The dither format starts as 8 bpp; bSelectMode replaces it and trims the capability flags for
// the chosen depth.
VOID vDevInfoTemplate(DEVINFO* pdi) {
    std::memset(pdi, 0, sizeof *pdi);
    pdi->flGraphicsCaps = 0x28152C;
    vFont(&pdi->lfDefaultFont, 16, 7, 700, 0, 0, 2, u"System");
    vFont(&pdi->lfAnsiVarFont, 12, 9, 400, 2, 2, 2, u"MS Sans Serif");
    vFont(&pdi->lfAnsiFixFont, 12, 9, 400, 2, 2, 1, u"Courier");
    pdi->iDitherFormat = BMF_8BPP;
    pdi->cxDither = pdi->cyDither = 8;
    pdi->flGraphicsCaps2 = 0x10;
}

// Steps by the entry size the miniport reported, which may exceed sizeof(VIDEO_MODE_INFORMATION);
// plain array indexing would then land inside a record.
VIDEO_MODE_INFORMATION* pEntry(VIDEO_MODE_INFORMATION* pModes, ULONG cjEntry, ULONG i) {
    return reinterpret_cast<VIDEO_MODE_INFORMATION*>(reinterpret_cast<BYTE*>(pModes) + i * cjEntry);
}

// Rounds down to a multiple of a, which must be a power of two: 0x12345 with 0x1000 gives 0x12000.
ULONG ulTruncate(ULONG ul, ULONG a) { return ul & ~(a - 1); }

constexpr ULONG kMaxModeListBytes = 1u << 20;
}  // namespace

// The copied size includes the terminator: eight WCHARs, 16 bytes.
VOID vSetDeviceName(DEVMODEW* pdm) { std::memcpy(pdm->dmDeviceName, kDeviceName, sizeof kDeviceName); }

// Returns the number of entries, struck-out ones included, and hands the caller a buffer to
// release with EngFreeMem. On failure it returns 0, leaves both outputs untouched and has nothing
// for the caller to free.
ULONG cGetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjEntry) {
    VIDEO_NUM_MODES num{};
    if (!bMiniportRequest(hDriver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num)) return 0;
    // The entry size comes from outside: it must hold a whole mode record, and the list must be one a
    // miniport could hand out (a few hundred modes of a few hundred bytes), not one that takes the pool.
    if (num.NumModes == 0 || num.ModeInformationLength < sizeof(VIDEO_MODE_INFORMATION) ||
        num.NumModes > kMaxModeListBytes / num.ModeInformationLength)
        return 0;
    // The product cannot overflow, because the check above holds it to 1 MiB: with 256-byte
    // entries, at most 4096 modes pass.
    ULONG cj = num.NumModes * num.ModeInformationLength;
    auto* pModes = static_cast<VIDEO_MODE_INFORMATION*>(EngAllocMem(FL_ZERO_MEMORY, cj, ALLOC_TAG));
    if (!pModes) return 0;
    if (!bMiniportRequest(hDriver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, pModes, cj)) {
        EngFreeMem(pModes);
        return 0;
    }
    for (ULONG i = 0; i < num.NumModes; ++i) {
        VIDEO_MODE_INFORMATION* p = pEntry(pModes, num.ModeInformationLength, i);
        BOOL bUsable = p->NumberOfPlanes == 1 && (p->AttributeFlags & VIDEO_MODE_GRAPHICS) &&
                       (p->BitsPerPlane == 8 || p->BitsPerPlane == 16 || p->BitsPerPlane == 32);
        // Entries are marked rather than removed, so pEntry's positions stay valid; a Length of 0
        // means skip.
        if (!bUsable) p->Length = 0;
    }
    *ppModes = pModes;
    *pcjEntry = num.ModeInformationLength;
    return num.NumModes;
}

BOOL bSelectMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    VIDEO_MODE_INFORMATION* pModes = nullptr;
    ULONG cjEntry = 0;
    ULONG c = cGetModeList(ppdev->hDriver, &pModes, &cjEntry);
    if (c == 0) return FALSE;

    // On this platform a 4 bpp request becomes 16 bpp at 60 Hz. The change is made in the caller's
    // DEVMODE before the search, so the exact match below sees the new values.
    if (ppdev->ulPlatformCode == PLATFORM_2000 && ppdev->ulPlatformFlag && pdm->dmBitsPerPel == 4) {
        pdm->dmBitsPerPel = 16;
        pdm->dmDisplayFrequency = 60;
    }
    // A request with these four fields zero takes the first usable mode. Otherwise size, depth and
    // frequency must match exactly: asking for 75 Hz fails if the list has that size only at 60
    // Hz.
    BOOL bDefault = pdm->dmPelsWidth == 0 && pdm->dmPelsHeight == 0 && pdm->dmBitsPerPel == 0 &&
                    pdm->dmDisplayFrequency == 0;
    VIDEO_MODE_INFORMATION* pMode = nullptr;
    for (ULONG i = 0; i < c && !pMode; ++i) {
        VIDEO_MODE_INFORMATION* p = pEntry(pModes, cjEntry, i);
        if (p->Length == 0) continue;
        if (bDefault || (p->VisScreenWidth == pdm->dmPelsWidth && p->VisScreenHeight == pdm->dmPelsHeight &&
                         p->NumberOfPlanes * p->BitsPerPlane == pdm->dmBitsPerPel &&
                         p->Frequency == pdm->dmDisplayFrequency))
            pMode = p;
    }
    if (!pMode) {
        EngFreeMem(pModes);
        return FALSE;
    }
    // pMode points into the list, so the entry is copied before the list is freed.
    VIDEO_MODE_INFORMATION m = *pMode;
    EngFreeMem(pModes);

    ppdev->ulMode = m.ModeIndex;
    ppdev->cxScreen = static_cast<LONG>(m.VisScreenWidth);
    ppdev->cyScreen = static_cast<LONG>(m.VisScreenHeight);
    ppdev->cBitsPerPel = static_cast<LONG>(m.BitsPerPlane);
    ppdev->ulFrequency = m.Frequency;
    // Replaces the whole flag word with the miniport's flags for this mode.
    ppdev->flDriver = m.DriverSpecificAttributeFlags;
    ppdev->flHooks = HOOK_BITBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_LINETO |
                     HOOK_COPYBITS | HOOK_SYNCHRONIZE;

    vGdiInfoTemplate(pgdi);
    pgdi->ulHorzSize = m.XMillimeter;
    pgdi->ulVertSize = m.YMillimeter;
    pgdi->ulHorzRes = pgdi->ulPanningHorzRes = m.VisScreenWidth;
    pgdi->ulVertRes = pgdi->ulPanningVertRes = m.VisScreenHeight;
    pgdi->cBitsPixel = m.BitsPerPlane;
    pgdi->cPlanes = m.NumberOfPlanes;
    pgdi->ulVRefresh = m.Frequency;
    pgdi->ulDACRed = m.NumberRedBits;
    pgdi->ulDACGreen = m.NumberGreenBits;
    pgdi->ulDACBlue = m.NumberBlueBits;
    pgdi->ulLogPixelsX = pgdi->ulLogPixelsY = pdm->dmLogPixels;

    vDevInfoTemplate(pdi);
    pdi->flGraphicsCaps |= 0x10000;  // panning

    // The templates already describe a palette device, so little changes here. The palette shift
    // fits bytes to a narrower DAC: 6 bits give 2, 8 bits give 0.
    if (m.BitsPerPlane == 8) {
        ppdev->cjPel = 1;
        ppdev->iBitmapFormat = BMF_8BPP;
        ppdev->ulWhite = 0xFF;
        // A DAC wider than the palette's bytes takes them unshifted.
        ppdev->cPaletteShift = m.NumberRedBits < 8 ? 8 - m.NumberRedBits : 0;
        ppdev->bTiled = 0;
        pdi->flGraphicsCaps &= ~GCAPS_HALFTONE;
    } else {
        // cGetModeList lets only 8, 16 and 32 bpp through, so whatever is not 16 here is 32.
        BOOL b16 = m.BitsPerPlane == 16;
        ppdev->cjPel = b16 ? 2 : 4;
        ppdev->iBitmapFormat = b16 ? BMF_16BPP : BMF_32BPP;
        ppdev->ulWhite = b16 ? 0xFFFF : 0xFFFFFFFF;
        ppdev->flRed = m.RedMask;
        ppdev->flGreen = m.GreenMask;
        ppdev->flBlue = m.BlueMask;
        // Deeper modes have no palette: the colour count is all ones and there are no palette
        // registers.
        pgdi->ulNumColors = 0xFFFFFFFF;
        pgdi->ulNumPalReg = 0;
        pgdi->ulHTOutputFormat = b16 ? HT_FORMAT_16BPP : HT_FORMAT_32BPP;
        pdi->iDitherFormat = b16 ? BMF_16BPP : BMF_32BPP;
        pdi->flGraphicsCaps &= ~(0x80000u | GCAPS_COLOR_DITHER);
        ppdev->bTiled = 1;
    }
    // These two refresh rates run untiled at any depth, so the test must follow the choice made
    // per depth above.
    if (m.Frequency == 43 || m.Frequency == 48) ppdev->bTiled = 0;
    ppdev->ulModeKind = 5;
    return TRUE;
}

// Works downwards from the end of video memory, with m as the running upper limit, and publishes
// it in cjUsableMemory at the very end. A FALSE return can leave some PDEV fields already changed.
BOOL bInitMemoryLayout(PDEV* ppdev) {
    ULONG aulWords[2] = {};
    if (!bMiniportRequest(ppdev, IOCTL_MINIPORT_WORDS, nullptr, 0, aulWords, sizeof aulWords)) return FALSE;
    // The second word is a 32-bit address, widened here to a pointer; vProgramEngine tests it for
    // null before writing through it.
    ppdev->pMiniportWords = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(aulWords[1]));
    // The configuration block has to be loaded before the ulConfig reads below.
    if (!bMiniportRequest(ppdev, IOCTL_CONFIG, nullptr, 0, ppdev->ajConfig, CONFIG_BYTES)) return FALSE;
    for (ULONG& ul : ppdev->aulVideoWords) ul = 0;
    vUpdateDisplayGeometry(ppdev);

    ppdev->cjVideoMemory = ulConfig(ppdev, CFG_MEMORY);
    ppdev->ulCopySize = bLargeMemory(ppdev) ? 0x3C0E0 : 0x1E060;

    ULONG m = ppdev->cjVideoMemory;
    ULONG a = bLargeMemory(ppdev) ? 0x100000 : 0x80000;
    if (bFamily7F07or7F09(ppdev)) {
        ULONG ulA = ulConfig(ppdev, CFG_RESERVE_A), ulB = ulConfig(ppdev, CFG_RESERVE_B);
        // Testing ulB first keeps m - ulB from wrapping in the second test. Once both pass, ulA +
        // ulB is less than m, so the subtraction below cannot go under zero.
        if (ulB >= m || ulA >= m - ulB) return FALSE;  // reserves the memory cannot hold
        ppdev->ulTopReserve = ulTruncate(m + 1, a) - a;
        m = m - ulB - ulA - 1;
        // With a small second reserve, the top reserve becomes the highest 1 MiB-aligned block
        // that ends at or below m. For m = 0x7EFFFF that is 0x600000, and the limit drops to
        // 0x5FFFFF.
        if (ulB < 0x110000) {
            ppdev->ulTopReserve = ulTruncate(m - 0xFFFFF, 0x100000);
            m = ppdev->ulTopReserve - 1;
        }
    } else {
        // With 0x800000 bytes and a = 0x80000, m becomes 0x7FF000, the reserve starts at 0x700000
        // and the new limit is 0x6FFFFF.
        m -= 4096;
        ppdev->ulTopReserve = ulTruncate(m + 1, a) - a;
        m = ppdev->ulTopReserve - 1;
    }
    // Takes a further block below the limit: 0x6FFFFF is aligned down to 0x6FFFF8, the block's
    // recorded position, and m falls to 0x6DFFF7.
    if (bTopBlockReserved(ppdev)) {
        m = ulTruncate(m, 8);
        ppdev->ulTopBlock = m;
        m -= 0x20001;
    }
    // Normally the limit is a 1 KiB multiple at least 1 KiB below m: 0x6FFFFF gives 0x6FF800.
    // Low-memory modes use m itself.
    ppdev->cjOffscreenLimit = (ppdev->flDriver & DRV_LOW_MEMORY) ? m : ulTruncate(m - 1024, 1024);
    // A memory size too small for the reserves wraps the layout: refuse it rather than draw past it.
    if (m >= ppdev->cjVideoMemory || ppdev->ulTopReserve > ppdev->cjVideoMemory || ppdev->cjOffscreenLimit > m)
        return FALSE;

    ULONG aulInfo[3] = {};
    if (!bMiniportRequest(ppdev, IOCTL_MINIPORT_INFO, nullptr, 0, aulInfo, sizeof aulInfo)) return FALSE;
    ppdev->ulMiniportInfo0 = aulInfo[0];
    ppdev->ulMiniportInfo1 = aulInfo[1];
    ppdev->cjUsableMemory = m;
    return TRUE;
}

// A null pdm asks for the buffer size. That answer counts struck-out entries too, so it is an
// upper bound, and the filling call may return fewer bytes.
ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
    VIDEO_MODE_INFORMATION* pModes = nullptr;
    ULONG cjEntry = 0;
    ULONG c = cGetModeList(hDriver, &pModes, &cjEntry);
    if (c == 0) return 0;
    if (!pdm) {
        EngFreeMem(pModes);
        return c * kDevmodeBytes;
    }
    std::memset(pdm, 0, cjSize);
    ULONG cjWritten = 0;
    // The loop compares the room left, so a partial record is never written; cjWritten never
    // passes cjSize, and the subtraction cannot wrap.
    for (ULONG i = 0; i < c && cjSize - cjWritten >= kDevmodeBytes; ++i) {
        VIDEO_MODE_INFORMATION* p = pEntry(pModes, cjEntry, i);
        if (p->Length == 0) continue;
        vSetDeviceName(pdm);
        pdm->dmSpecVersion = pdm->dmDriverVersion = 0x401;
        pdm->dmSize = kDevmodeBytes;
        pdm->dmDriverExtra = 0;
        pdm->dmBitsPerPel = p->NumberOfPlanes * p->BitsPerPlane;
        pdm->dmPelsWidth = p->VisScreenWidth;
        pdm->dmPelsHeight = p->VisScreenHeight;
        pdm->dmDisplayFrequency = p->Frequency;
        pdm->dmDisplayFlags = 0;
        pdm->dmFields = 0x7C0000;
        // The pointer moves by sizeof(DEVMODEW) and the count by kDevmodeBytes, so the two sizes
        // have to agree.
        ++pdm;
        cjWritten += kDevmodeBytes;
    }
    EngFreeMem(pModes);
    return cjWritten;
}
