// The timings an EDID names by established bits, standard-timing codes and EDID 2.0 codes. All of
// them are rows of the built-in VESA table.
#include "hollin/hal/src/monitor.h"
#include "hollin/hal/src/timing.h"

namespace hal {

namespace {

struct Size {
    ULONG width, height, refresh;
};

// By established bit: byte 0x23 bits 0-7, then 0x24, then 0x25; zero rows never match.
const Size kEstablished[24] = {
    {800, 600, 60}, {800, 600, 56}, {640, 480, 75}, {640, 480, 72}, {0, 0, 0},      {640, 480, 60},
    {0, 0, 0},      {0, 0, 0},      {1280, 1024, 75}, {1024, 768, 75}, {1024, 768, 70}, {1024, 768, 60},
    {1024, 768, 43}, {0, 0, 0},     {800, 600, 75}, {800, 600, 72},
};

struct Standard {
    ULONG width, height, refresh, zoom;
    UCHAR c0, c1;
};
const Standard kStandard[] = {
    {640, 480, 60, 0, 0x31, 0x40},   {640, 480, 72, 0, 0x31, 0x4C},   {640, 480, 75, 0, 0x31, 0x4F},
    {640, 480, 85, 0, 0x31, 0x59},   {800, 600, 60, 0, 0x45, 0x40},   {800, 600, 72, 0, 0x45, 0x4C},
    {800, 600, 75, 0, 0x45, 0x4F},   {800, 600, 85, 0, 0x45, 0x59},   {1024, 768, 60, 0, 0x61, 0x40},
    {1024, 768, 70, 0, 0x61, 0x4A},  {1024, 768, 75, 0, 0x61, 0x4F},  {1024, 768, 85, 0, 0x61, 0x59},
    {1152, 864, 75, 1, 0x71, 0x4F},  {1152, 864, 75, 2, 0x71, 0x4F},  {1152, 864, 75, 4, 0x71, 0x4F},
    {1280, 960, 60, 0, 0x81, 0x40},  {1280, 960, 85, 0, 0x81, 0x59},  {1280, 1024, 60, 0, 0x81, 0x80},
    {1280, 1024, 75, 0, 0x81, 0x8F}, {1280, 1024, 85, 0, 0x81, 0x99}, {1600, 1200, 60, 0, 0xA9, 0x40},
    {1600, 1200, 65, 0, 0xA9, 0x45}, {1600, 1200, 70, 0, 0xA9, 0x4A}, {1600, 1200, 75, 0, 0xA9, 0x4F},
    {1600, 1200, 85, 0, 0xA9, 0x59}, {1792, 1344, 60, 0, 0xC1, 0x40}, {1792, 1344, 75, 0, 0xC1, 0x4F},
    {1856, 1392, 60, 0, 0xC9, 0x40}, {1856, 1392, 75, 0, 0xC9, 0x4F}, {1920, 1440, 60, 0, 0xD1, 0x40},
    {1920, 1440, 75, 0, 0xD1, 0x4F},
};

const HALMODEINFO* vesa_row(ULONG width, ULONG height, ULONG refresh, ULONG zoom) {
    for (const HALMODEINFO* row = vesa_table(); row->ulDispWidth != 0xFFFFFFFF; ++row) {
        if (row->ulDispWidth == width && row->ulDispHeight == height && row->ulRefreshRate == refresh &&
            (zoom == 0 || row->ulZoom == 0 || row->ulZoom == zoom)) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

const HALMODEINFO* established_timing(ULONG bit) {
    if (bit >= 24 || kEstablished[bit].width == 0) {
        return nullptr;
    }
    return vesa_row(kEstablished[bit].width, kEstablished[bit].height, kEstablished[bit].refresh, 0);
}

const HALMODEINFO* standard_timing(UCHAR c0, UCHAR c1, ULONG zoom) {
    for (const Standard& s : kStandard) {
        if (s.c0 == c0 && s.c1 == c1 && (zoom == 0 || s.zoom == 0 || s.zoom == zoom)) {
            return vesa_row(s.width, s.height, s.refresh, s.zoom);
        }
    }
    return nullptr;
}

const HALMODEINFO* vesa_timing(ULONG width, ULONG height, ULONG refresh) { return vesa_row(width, height, refresh, 0); }

}  // namespace hal
