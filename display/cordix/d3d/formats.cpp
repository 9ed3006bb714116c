// The texture formats the device takes: the older list of surface descriptions that the HAL
// information carries, and the newer list of format codes with their operations.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// The first character lands in the low byte, so "DXT1" gives 0x31545844. The BYTE casts stop a
// negative char from spreading its sign into the higher bytes.
constexpr DWORD fourcc(const char (&s)[5]) {
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}
constexpr DWORD kDxt[5] = {fourcc("DXT1"), fourcc("DXT2"), fourcc("DXT3"), fourcc("DXT4"), fourcc("DXT5")};
constexpr DWORD kYuv[2] = {fourcc("UYVY"), fourcc("YUY2")};

struct Rgb {
    DWORD flags, bits, r, g, b, a;
};
// Flags are 0x41 where the entry has an alpha mask and 0x40 where that mask is 0; keep the two in
// step when adding a row.
constexpr Rgb kOlder[] = {
    {0x40, 16, 0x7C00, 0x03E0, 0x001F, 0},          {0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},      {0x40, 16, 0xF800, 0x07E0, 0x001F, 0},
    {0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0},           {0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {0x40, 8, 0xE0, 0x1C, 0x03, 0},
};

// Appends at the running count without a bounds test. With each option on, the list reaches 7 + 5
// + 2 + 1 = 15 entries, which aTextureFormat must hold.
VOID vAddOlder(D3DDEVICEDATA* pDev, DWORD flags, DWORD code, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDSURFACEDESC& d = pDev->aTextureFormat[pDev->cTextureFormats++];
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    d.dwFlags = 0x1001;
    d.ddsCaps.dwCaps = 0x1000;
    d.ddpfPixelFormat.dwSize = 32;
    d.ddpfPixelFormat.dwFlags = flags;
    d.ddpfPixelFormat.dwFourCC = code;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwRBitMask = r;
    d.ddpfPixelFormat.dwGBitMask = g;
    d.ddpfPixelFormat.dwBBitMask = b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = a;
}

// The format code travels in dwFourCC, whether a small number or four characters. dwOperations and
// MultiSampleCaps share storage with the red and green masks, so an entry here cannot carry masks
// as well.
VOID vAddNewer(D3DDEVICEDATA* pDev, DWORD format, DWORD operations, DWORD bits, WORD ms) {
    DDPIXELFORMAT& f = pDev->aFormat8[pDev->cFormats8++];
    std::memset(&f, 0, sizeof f);
    f.dwSize = sizeof f;
    f.dwFlags = 0x200000;
    f.dwFourCC = format;
    f.dwRGBBitCount = bits;
    f.dwOperations = operations;
    f.MultiSampleCaps.wFlipMSTypes = f.MultiSampleCaps.wBltMSTypes = ms;
}

}  // namespace

VOID vD3DBuildFormatList(D3DDEVICEDATA* pDev) {
    const D3DSETTINGS& s = pDev->s;
    // Restarting the count lets a repeated call rebuild this list from the current settings
    // instead of appending to it.
    pDev->cTextureFormats = 0;
    for (const Rgb& e : kOlder) vAddOlder(pDev, e.flags, 0, e.bits, e.r, e.g, e.b, e.a);
    if (s.ExportCompressedTex)
        for (DWORD c : kDxt) vAddOlder(pDev, 0x4, c, 0, 0, 0, 0, 0);
    if (s.ExportYUVTex)
        for (DWORD c : kYuv) vAddOlder(pDev, 0x4, c, 0, 0, 0, 0, 0);
    // The red and green masks share storage with the bump du and dv masks, so 0xFF and 0xFF00
    // arrive as those.
    if (s.ExportBumpMappedTex) vAddOlder(pDev, 0x80000, 0, 16, 0xFF, 0xFF00, 0, 0);

    // The newer list is built once and kept.
    if (pDev->cFormats8) return;
    // Only the value 1 offers multisample types; another nonzero AntiAlias gives 0 here.
    const WORD m = s.AntiAlias == 1 ? 0x000E : 0;
    vAddNewer(pDev, 24, 0x7, 16, m);
    vAddNewer(pDev, 25, 0x1F, 16, 0);
    vAddNewer(pDev, 26, 0x1F, 16, 0);
    vAddNewer(pDev, 23, 0xC1F, 16, m);
    vAddNewer(pDev, 22, 0xC1F, 32, m);
    vAddNewer(pDev, 21, 0x11F, 32, 0);
    vAddNewer(pDev, 27, 0xC1F, 8, 0);
    if (s.ExportCompressedTex)
        for (DWORD c : kDxt) vAddNewer(pDev, c, 0x7, 0, 0);
    if (s.ExportYUVTex)
        for (DWORD c : kYuv) vAddNewer(pDev, c, 0x7, 0, 0);
    // ZFormats is a set of bits, and the order of these tests is the order in the list: a value of
    // 5 adds 80, then 75.
    if (s.ZFormats & 1) vAddNewer(pDev, 80, 0x40, 16, m);
    if (s.ZFormats & 4) vAddNewer(pDev, 75, 0x40, 32, m);
    if (s.ZFormats & 2) vAddNewer(pDev, 77, 0x40, 32, m);
    if (s.ZFormats & 8) vAddNewer(pDev, 71, 0x40, 32, m);
    if (s.ExportBumpMappedTex) vAddNewer(pDev, 60, 0x1, 16, 0);
}
