// The mode table from the registry rate lists, the HD-TV rule and the mode-information replies.
#include "orvane/src/orvane.h"

namespace {

constexpr ULONG kMaxRates = 32;          // a 64-byte list holds at most 21 rates
constexpr ULONG kMaxRegistryRecords = 255;  // the count is kept in a byte
// Five kFixed rows at two depths each. The allocation is sized with this number while the fill
// loop walks kFixed itself, so the two must change together.
constexpr ULONG kFixedRecords = 10;

// One resolution with its registry digit and a BIOS mode number for each depth. The position in
// modes matches kDepthDigits and kDepths.
struct Resolution {
    WCHAR digit;
    USHORT width, height;
    ULONG modes[3];  // 8, 16, 32 bpp; 0 = no list
};

// The row position matters as well as the content: FirstRecordFlags, LaterRecordFlags and ListMode
// choose by row number, so inserting or moving a row would shift their cases.
const Resolution kResolutions[13] = {
    {u'0', 640, 480, {0x2E, 0x44, 0x62}},   {u'1', 800, 600, {0x30, 0x47, 0x63}},
    {u'2', 1024, 768, {0x38, 0x4A, 0x64}},  {u'3', 1280, 1024, {0x3A, 0x4D, 0x65}},
    {u'4', 1600, 1200, {0x3C, 0x3D, 0x66}}, {u'5', 1920, 1440, {0x68, 0x69, 0x6B}},
    {u'6', 2048, 1536, {0x6C, 0x6D, 0}},    {u'7', 800, 480, {0x70, 0x7A, 0x76}},
    {u'8', 1024, 576, {0x71, 0x74, 0x77}},  {u'9', 1280, 720, {0x79, 0x75, 0x78}},
    {u'A', 1280, 960, {0x6E, 0x6F, 0x7B}},  {u'B', 848, 480, {0x7C, 0x7D, 0x7E}},
    {u'C', 852, 480, {0x33, 0x34, 0x35}},
};
// The last character of the registry name. The list for 800x600 at 16 bpp is read from 2D_BI13:
// row digit 1, then depth digit 3.
const WCHAR kDepthDigits[3] = {u'1', u'3', u'5'};
const USHORT kDepths[3] = {8, 16, 32};

// A low resolution that is not read from the registry. Each row yields an 8 bpp and a 16 bpp
// record with their own mode numbers and rates.
struct Fixed {
    USHORT width, height;
    ULONG mode8, rate8, mode16, rate16;
    UCHAR tv;
};
const Fixed kFixed[5] = {
    {320, 200, 0x59, 70, 0x41, 70, 1}, {320, 240, 0x50, 85, 0x56, 85, 1}, {400, 300, 0x51, 85, 0x57, 85, 0},
    {512, 384, 0x52, 85, 0x58, 85, 0}, {640, 400, 0x2F, 70, 0x5D, 70, 1},
};

void SetDevices(VGA_MODE* m, UCHAR crt1, UCHAR crt2, UCHAR lcd, UCHAR tv) {
    m->bCrt1 = crt1;
    m->bCrt2 = crt2;
    m->bLcd = lcd;
    m->bTv = tv;
}

// Sets the device flags for the first rate of a list, which depend on the resolution and not on
// the rate. Only this function marks records as interlaced.
void FirstRecordFlags(PHW_DEVICE_EXTENSION hwde, ULONG row, ULONG depth, VGA_MODE* m) {
    switch (row) {
    case 0: SetDevices(m, 1, 1, 1, 1); break;
    case 1: SetDevices(m, 1, 1, 0, 0); break;
    case 2: m->ulInterlaced = 1; SetDevices(m, 1, 0, 0, 0); break;
    case 3:
        m->ulInterlaced = 1;
        // The second CRT is allowed only on CHIP_K31 and only at 16 or 32 bpp, since depth 0 is 8
        // bpp.
        SetDevices(m, 1, hwde->jChipKind == CHIP_K31 && depth > 0, 0, 0);
        break;
    case 7: case 8: case 9: SetDevices(m, 1, 0, 0, 1); break;
    case 10: SetDevices(m, 0, 0, 0, 0); break;
    case 11: case 12: m->ulInterlaced = 1; SetDevices(m, 1, 0, 0, 0); break;
    default: SetDevices(m, 1, 0, 0, 0); break;
    }
}

// Sets the device flags for the second and later rates, where the rate decides for several rows.
// At 800x600, 60 Hz allows the panel and TV while 75 Hz leaves only the two CRTs.
void LaterRecordFlags(PHW_DEVICE_EXTENSION hwde, ULONG row, VGA_MODE* m) {
    ULONG rate = m->ulRefreshRate;
    switch (row) {
    case 0: SetDevices(m, 1, 1, 0, 0); break;
    case 1: SetDevices(m, 1, 1, rate == 60, rate == 60); break;
    case 2: SetDevices(m, 1, 1, rate == 60, 0); break;
    case 3: SetDevices(m, 1, (hwde->jChipKind == CHIP_K31 && rate <= 75) || rate == 60, 0, 0); break;
    case 10: SetDevices(m, 0, 0, 0, 0); break;
    default: SetDevices(m, 1, 0, 0, 0); break;
    }
}

ULONG ListMode(PHW_DEVICE_EXTENSION hwde, ULONG row, ULONG depth) {
    // On CHIP_K31 the 852x480 row uses the mode numbers of the 848x480 row: 16 bpp gives 0x7D
    // instead of 0x34.
    if (row == 12 && hwde->jChipKind == CHIP_K31) return 0x7C + depth;
    return kResolutions[row].modes[depth];
}

}  // namespace

// Collects decimal numbers separated by any other character and returns how many were stored:
// "60,75,85" gives three rates. Parsing stops at a NUL, after chars characters or when rates is
// full.
ULONG VgaParseRateList(const WCHAR* text, ULONG chars, PUCHAR rates, ULONG maxRates) {
    ULONG count = 0;
    UCHAR value = 0;
    bool digits = false;
    for (ULONG i = 0; i <= chars && count < maxRates; ++i) {
        // One step past the end reads as a NUL, so a number that runs up to the last character is
        // still stored.
        WCHAR c = i < chars ? text[i] : 0;
        if (c >= u'0' && c <= u'9') {
            // The value is kept in a byte and wraps above 255: 300 is stored as 44.
            value = static_cast<UCHAR>(value * 10 + (c - u'0'));
            digits = true;
            continue;
        }
        // Repeated separators store nothing, because digits records whether a number was actually
        // seen.
        if (digits) rates[count++] = value;
        value = 0;
        digits = false;
        if (!c) break;
    }
    return count;
}

// Works in two passes: the registry lists are read first, so the number of records is known before
// the table is allocated and filled. If the buffer can't be allocated or no list gives a rate, the
// table has a single 640x480 record at 8 bpp.
VOID VgaBuildModeTable(PHW_DEVICE_EXTENSION hwde) {
    UCHAR rates[13][3][kMaxRates];
    ULONG counts[13][3] = {};
    ULONG total = 0;
    auto* buffer = static_cast<PWCHAR>(VideoPortAllocatePool(hwde, VpPagedPool, 64, ORVANE_POOL_TAG));
    if (buffer) {
        WCHAR name[] = u"2D_BI01";
        for (ULONG row = 0; row < 13; ++row)
            for (ULONG depth = 0; depth < 3; ++depth) {
                if (!kResolutions[row].modes[depth]) continue;
                name[5] = kResolutions[row].digit;
                name[6] = kDepthDigits[depth];
                VideoPortZeroMemory(buffer, 64);
                // A missing list leaves its count at 0, and the fill loop then skips it. The
                // entries of rates are uninitialised beyond each count, so they must not be read.
                if (VgaReadRegistry(hwde, name, buffer, 62) != NO_ERROR) continue;  // keeps a NUL
                ULONG n = VgaParseRateList(buffer, 31, rates[row][depth], kMaxRates);
                // The count lives in a byte: further rates would overflow the table.
                if (n > kMaxRegistryRecords - total) n = kMaxRegistryRecords - total;
                counts[row][depth] = n;
                total += n;
            }
        VideoPortFreePool(hwde, buffer);
    }
    hwde->jRegistryModeCount = static_cast<UCHAR>(total);
    // With 40 rates in the registry the table gets 50 records.
    ULONG records = total ? total + kFixedRecords : 1;
    hwde->pModeTable = static_cast<PVGA_MODE>(
        VideoPortAllocatePool(hwde, VpNonPagedPool, records * sizeof(VGA_MODE), ORVANE_POOL_TAG));
    // The count stays 0 until the records are filled in, so a failed allocation leaves an empty
    // table for the loops that run up to ulModeCount.
    hwde->ulModeCount = 0;
    if (!hwde->pModeTable) return;
    VideoPortZeroMemory(hwde->pModeTable, records * sizeof(VGA_MODE));
    VGA_MODE* m = hwde->pModeTable;
    if (!total) {
        m->usBitsPerPixel = 8;
        m->usWidth = 640;
        m->usHeight = 480;
        m->ulModeNumber = 0x2E;
        m->ulRefreshRate = 60;
        hwde->ulModeCount = 1;
        return;
    }
    for (ULONG row = 0; row < 13; ++row)
        for (ULONG depth = 0; depth < 3; ++depth)
            for (ULONG i = 0; i < counts[row][depth]; ++i, ++m) {
                if (i == 0) {
                    m->usBitsPerPixel = kDepths[depth];
                    m->usWidth = kResolutions[row].width;
                    m->usHeight = kResolutions[row].height;
                    m->ulModeNumber = ListMode(hwde, row, depth);
                    m->ulRefreshRate = rates[row][depth][0];
                    FirstRecordFlags(hwde, row, depth, m);
                } else {
                    *m = m[-1];
                    // The copy of the previous record brings its interlaced flag along, so it is
                    // cleared here and only the first rate of a list can be interlaced.
                    m->ulInterlaced = 0;
                    m->ulRefreshRate = rates[row][depth][i];
                    LaterRecordFlags(hwde, row, m);
                }
                // Counts from 1 within a list. PrepareBiosModeSet relies on this and on the
                // records of a list lying next to each other when it searches for a neighbouring
                // rate.
                m->jRefreshIndex = static_cast<UCHAR>(i + 1);
            }
    for (const Fixed& f : kFixed)
        for (int d = 0; d < 2; ++d, ++m) {
            m->usBitsPerPixel = d ? 16 : 8;
            m->usWidth = f.width;
            m->usHeight = f.height;
            m->ulModeNumber = d ? f.mode16 : f.mode8;
            m->ulRefreshRate = d ? f.rate16 : f.rate8;
            SetDevices(m, 1, 1, 1, f.tv);
        }
    hwde->ulModeCount = total + kFixedRecords;
}

// Replaces the TV flag of every record, whatever the table builder chose. The height alone decides
// except at 480 lines, where only widths 640 and 800 qualify and 848x480 does not.
VOID VgaMarkHdTvModes(PHW_DEVICE_EXTENSION hwde) {
    for (ULONG i = 0; i < hwde->ulModeCount; ++i) {
        VGA_MODE* m = &hwde->pModeTable[i];
        switch (m->usHeight) {
        case 200: case 240: case 400: case 576: case 600: case 720: case 768: case 1024: case 1200:
            m->bTv = 1;
            break;
        case 480: m->bTv = m->usWidth == 640 || m->usWidth == 800; break;
        default: m->bTv = 0; break;
        }
    }
}

// Translates one table record into the reply structure. The index is passed in because the record
// doesn't hold its own position.
VOID VgaFillModeInformation(PHW_DEVICE_EXTENSION hwde, const VGA_MODE* mode, ULONG index, PVIDEO_MODE_INFORMATION mi) {
    ULONG driverFlags = mi->DriverSpecificAttributeFlags;
    VideoPortZeroMemory(mi, sizeof(*mi));
    mi->DriverSpecificAttributeFlags = driverFlags;  // not this miniport's to write
    mi->Length = sizeof(VIDEO_MODE_INFORMATION);
    mi->ModeIndex = index;
    mi->VisScreenWidth = mode->usWidth;
    mi->VisScreenHeight = mode->usHeight;
    mi->ScreenStride = mode->usBitsPerPixel / 8 * mode->usWidth;
    mi->NumberOfPlanes = 1;
    mi->BitsPerPlane = mode->usBitsPerPixel;
    mi->Frequency = mode->ulRefreshRate;
    mi->XMillimeter = 320;
    mi->YMillimeter = 240;
    mi->AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS | (mode->ulInterlaced ? VIDEO_MODE_INTERLACED : 0);
    if (mode->usBitsPerPixel == 16) {
        mi->NumberRedBits = 5;
        mi->NumberGreenBits = 6;
        mi->NumberBlueBits = 5;
        mi->RedMask = 0xF800;
        mi->GreenMask = 0x7E0;
        mi->BlueMask = 0x1F;
    } else if (mode->usBitsPerPixel >= 24) {
        mi->NumberRedBits = mi->NumberGreenBits = mi->NumberBlueBits = 8;
        mi->RedMask = 0xFF0000;
        mi->GreenMask = 0xFF00;
        mi->BlueMask = 0xFF;
    } else {
        // Modes below 16 bpp go through the palette, so 6 bits are reported for each colour and
        // the masks stay 0 from the clearing above.
        mi->NumberRedBits = mi->NumberGreenBits = mi->NumberBlueBits = 6;
        mi->AttributeFlags |= VIDEO_MODE_PALETTE_DRIVEN | VIDEO_MODE_MANAGED_PALETTE;
    }
    // The bitmap height is the number of whole lines that fit in video memory: 0x2000000 bytes at
    // a stride of 2048 give 16384.
    mi->VideoMemoryBitmapWidth = mode->usWidth;
    // The text record has no bitmap (its stride is 0): it reports its own height instead of dividing by 0.
    mi->VideoMemoryBitmapHeight = mi->ScreenStride ? hwde->ulMemorySize / mi->ScreenStride : mode->usHeight;
}

// Lists the offered records. The size needed is reported even when the buffer is too short, so a
// caller can ask again with enough room.
VP_STATUS VgaQueryAvailableModes(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE_INFORMATION out, ULONG length,
                                 PULONG_PTR information) {
    ULONG kind = 0, primary = 0, secondary = 0;
    VgaSplitDisplayConfig(&kind, &primary, &secondary, hwde->ulDisplayConfig);
    ULONG devices = primary;
    if (kind == 0) devices = hwde->ulDisplayPath ? (hwde->ulDisplayConfig & DEV_SECOND) : (hwde->ulDisplayConfig & DEV_CRT1);
    *information = hwde->ulNumModes * sizeof(VIDEO_MODE_INFORMATION);
    if (length < *information) return ERROR_INSUFFICIENT_BUFFER;
    ULONG written = 0;
    // Bounded by both counts: the table may hold records that aren't offered, and the caller's
    // buffer was checked only for ulNumModes entries.
    for (ULONG i = 0; i < hwde->ulModeCount && written < hwde->ulNumModes; ++i) {
        const VGA_MODE* m = &hwde->pModeTable[i];
        if (!m->bOffered) continue;
        PVIDEO_MODE_INFORMATION mi = &out[written++];
        // The reply carries the table position i, not the output position, so reported indexes can
        // have gaps. VgaSetMode uses this value directly as a table index.
        VgaFillModeInformation(hwde, m, i, mi);
        // Only the reply changes here; the record keeps its rate. Panel modes stored at 72 are
        // shown as 70, the reverse of the step from 70 to 72 in Normalise.
        if (devices == DEV_TV && hwde->usTvStandard == 1) mi->Frequency = 50;
        if (devices == DEV_LCD && m->ulRefreshRate == 72 && ((m->usWidth == 640 && m->usHeight == 480) || m->usWidth == 800))
            mi->Frequency = 70;
    }
    return NO_ERROR;
}

VP_STATUS VgaQueryCurrentMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE_INFORMATION out, ULONG length,
                              PULONG_PTR information) {
    *information = sizeof(VIDEO_MODE_INFORMATION);
    if (length < sizeof(VIDEO_MODE_INFORMATION)) return ERROR_INSUFFICIENT_BUFFER;
    // Before the first mode set there is no mode to describe.
    if (!hwde->pCurrentMode) return ERROR_INVALID_PARAMETER;
    VgaFillModeInformation(hwde, hwde->pCurrentMode, hwde->ulCurrentMode, out);
    return NO_ERROR;
}
