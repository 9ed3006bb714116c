// How much memory bandwidth each controller needs for a mode, per chip group.
#include "orvane/src/orvane.h"

namespace {

// The rates every list carries; 43 Hz is the interlaced one.
const USHORT kRates[] = {43, 50, 56, 60, 65, 70, 72, 75, 85, 100, 120, 160, 200};

// Nominal width of each list, by height (480 lines are split by width).
ULONG ListWidth(ULONG width, ULONG height) {
    switch (height) {
    case 200: case 240: case 300: case 384: case 400: return 640;
    case 480: return width == 800 || width == 640 ? width : 852;
    case 576: case 768: return 1024;
    case 600: return 800;
    case 720: case 960: case 1024: return 1280;
    case 1200: return 1600;
    case 1440: return 1920;
    case 1536: return 2048;
    }
    return 0;
}

struct Need {
    UCHAR group;  // 1: kind 1, 4: kind 4, 2: kinds 2 and 3
    USHORT width, height, bytes, rate;
    USHORT n32, n64, n128, second;
};
// Rows measured on the boards; every other row follows the scan-out rate with the same overheads.
const Need kMeasured[] = {
    {1, 1024, 768, 1, 60, 78, 89, 148, 65},
    {1, 1024, 768, 1, 43, 54, 62, 102, 65},
    {1, 1024, 768, 4, 85, 456, 520, 864, 380},
    {2, 1280, 1024, 1, 60, 108, 172, 308, 108},
    {4, 1280, 1024, 1, 60, 108, 194, 308, 108},
};

}  // namespace

BOOLEAN VgaFindModeTiming(PHW_DEVICE_EXTENSION hwde, PUSHORT need1, PUSHORT need2, ULONG width, ULONG height,
                          ULONG bpp, ULONG rate, ULONG busWidth) {
    ULONG listWidth = ListWidth(width, height);
    if (!listWidth) return FALSE;
    ULONG bytes = bpp / 8;
    bool hasRate = false;
    for (USHORT r : kRates) hasRate = hasRate || r == rate;
    if (bytes < 1 || bytes > 4 || !hasRate) return TRUE;  // the list lacks the pair: outputs unchanged
    if (bytes == 3) {
        *need1 = busWidth == 32 ? 24 : busWidth == 64 ? 35 : 57;
        *need2 = 0;
        return TRUE;
    }
    UCHAR group = hwde->jChipKind == CHIP_K31 ? 1 : hwde->jChipKind == CHIP_M57 ? 4 : 2;
    for (const Need& n : kMeasured)
        if (n.group == group && n.width == listWidth && n.height == height && n.bytes == bytes && n.rate == rate) {
            *need1 = busWidth == 32 ? n.n32 : busWidth == 64 ? n.n64 : n.n128;
            *need2 = n.second;
            return TRUE;
        }
    // Scan-out in MB/s, then the fetch overheads of each bus width and of the second controller.
    ULONG scan = listWidth * height / 1000 * rate * bytes / 1000;
    ULONG factor = busWidth == 32 ? 165 : busWidth == 64 ? 189 : 313;
    *need1 = static_cast<USHORT>(scan * factor / 100);
    *need2 = static_cast<USHORT>(scan * 138 / 100);
    return TRUE;
}
