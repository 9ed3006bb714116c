// The sizes of the compressed buffers: bitstream slots and surfaces from the picture size, the
// private protocol's two surfaces and the table of DirectX VA buffer types.
#include <algorithm>

#include "lomvex/video/mocomp.h"

// Indexed by DirectX VA buffer type. Types without an entry stay all zero, with dwNumCompBuffers
// 0.
DDMCCOMPBUFFERINFO gaDxvaBuffInfo[DXVA_BUFFER_TYPES] = {};

namespace {
// kAgpMem is the kVidMem bit plus one more, so a test for kVidMem alone matches AGP surfaces too.
constexpr ULONG kSysMem = 0x800, kVidMem = 0x4000, kAgpMem = 0x20004000;
// The surface is exactly four slots: 4 * 0x80000 = 0x200000.
constexpr ULONG kVldSlot = 0x80000, kVldSurface = 0x200000;

DDPIXELFORMAT pfFourCC(DWORD dwFourCC) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC;
    pf.dwFourCC = dwFourCC;
    // Eight bits a pixel, so a width given with this format counts bytes.
    pf.dwRGBBitCount = 8;
    return pf;
}

DDMCCOMPBUFFERINFO entry(ULONG cx, ULONG cy, ULONG cj, ULONG caps, const DDPIXELFORMAT& pf) {
    DDMCCOMPBUFFERINFO e{};
    e.dwSize = sizeof e;
    e.dwNumCompBuffers = 1;
    e.dwWidthToCreate = cx;
    e.dwHeightToCreate = cy;
    e.dwBytesToAllocate = cj;
    e.ddCompCaps.dwCaps = caps;
    e.ddPixelFormat = pf;
    return e;
}
}  // namespace

VOID vSizeMoCompBuffers(ULONG ulMode, ULONG cx, ULONG cy) {
    MOCOMPSTATE& m = gMoComp;
    if (ulMode == 1) {
        // The application's sizes: kept in range so the slot and the surface stay what they say.
        const ULONGLONG n = ULONGLONG(cx) * cy / 256 * 800 + 1054;
        // Rounding to 1024 before multiplying by 4 keeps each quarter a whole number of 1024-byte
        // lines. For 720 x 480, n = 1350 * 800 + 1054 = 1081054, giving a slot of 1055 * 1024 =
        // 1080320 bytes and a surface of 4321280. The cap divides evenly as well.
        const ULONGLONG cjSurface = std::min<ULONGLONG>(4 * (n / 1024) * 1024, 0xFFFFF000u);
        m.pool.cbSlot = static_cast<ULONG>(cjSurface / 4);
        m.cbBitstreamSurface = static_cast<ULONG>(cjSurface);
    } else {
        m.pool.cbSlot = kVldSlot;
        m.cbBitstreamSurface = kVldSurface;
    }
    // Heights that are multiples of 288, such as 288 and 576, count as PAL, and so does 0; 480 and
    // 240 give NTSC.
    const BOOL bNtsc = cy % 288 != 0;
    m.cySubPicture = bNtsc ? 960 : 1152;
    m.cbSubPicture = 720 * m.cySubPicture;
    // Two planes lie one after the other, each a full 720-byte-wide picture: 720 * 960 / 2 =
    // 345600 = 720 * 480.
    m.cbSubPlane = m.cbSubPicture / 2;
    m.ulSubPictureGeometry = 720 << 16 | (bNtsc ? 480 : 576);
}

VOID vChooseDisplayFormat(ULONG cBitsPerPel, BOOL* pbKnown) {
    DDPIXELFORMAT& pf = gMoComp.ddpfDisplay;
    pf = {};
    pf.dwSize = sizeof pf;
    pf.dwRGBBitCount = cBitsPerPel;
    *pbKnown = TRUE;
    switch (cBitsPerPel) {
    case 8: pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8; break;
    case 16: pf.dwFlags = DDPF_RGB, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x07E0, pf.dwBBitMask = 0x001F; break;
    case 32: pf.dwFlags = DDPF_RGB, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF; break;
    // The format then keeps its size and bit count but has no flags or masks, so callers must
    // check *pbKnown.
    default: *pbKnown = FALSE; break;
    }
}

// Copies the display format and reads the capability flags, so both must be set beforehand and a
// later change needs a rebuild.
VOID vBuildDxvaBufferTable() {
    const DDPIXELFORMAT& pf = gMoComp.ddpfDisplay;
    const FLONG fl = gMoComp.flMoCompCaps;
    DDMCCOMPBUFFERINFO* t = gaDxvaBuffInfo;
    std::fill(t, t + DXVA_BUFFER_TYPES, DDMCCOMPBUFFERINFO{});
    t[1] = entry(22, 2, 44, kSysMem, pf);
    t[2] = entry(32, 1620, 51840, kSysMem, pf);
    t[3] = entry(384, 1620, 622080, kSysMem, pf);
    if (fl & MOCAPS_BITSTREAM) {
        t[5] = entry(258, 2, 516, kSysMem, pf);
        t[6] = entry(22, 36, 792, kSysMem, pf);
        t[7] = entry(4096, 128, 524288, kSysMem, pf);
    }
    if (fl & MOCAPS_SUBPICTURE) {
        t[8] = entry(4, 16, 64, kSysMem, pf);
        t[9] = entry(720, 1728, 1244160, kVidMem, pfFourCC(FOURCC_SUBF));
        t[13] = entry(38, 2, 76, kSysMem, pf);
    }
}

VOID vPrivateBufferInfo(DDMCCOMPBUFFERINFO aInfo[2]) {
    const MOCOMPSTATE& m = gMoComp;
    // Needs vSizeMoCompBuffers to have run. The division is exact because both of its modes give a
    // multiple of 1024.
    aInfo[0] = entry(1024, m.cbBitstreamSurface / 1024, m.cbBitstreamSurface, kAgpMem, pfFourCC(FOURCC_AGPM));
    aInfo[1] = entry(720, m.cySubPicture, m.cbSubPicture, kVidMem, pfFourCC(FOURCC_SUBF));
}
