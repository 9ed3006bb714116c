// The Direct3D device information: the global driver data with its device description and texture
// formats, the DirectX 8 format list, and the texture-format test of CanCreateSurface.
#include <cstring>

#include "jorvak/d3d/d3d.h"

namespace {

// Builds the capability answers the runtime reads: a device description with line and triangle
// caps, the texture formats as surface descriptions, and a separate DDPF_D3DFORMAT list reached
// through the PDEV. bD3DGetHalInfo fills two module-wide statics from the constant tables and
// hands out their addresses, so one answer serves the whole module and holds what the last call
// wrote. kTextureFormats feeds both the advertised list and bIsTextureFormat, which keeps what is
// offered and what is accepted in step.
constexpr DWORD kDevCaps = 0xBE51;
constexpr DWORD kNoNonLocalTextures = 0x1000;  // D3DDEVCAPS_TEXTURENONLOCALVIDMEM

// Members not set here stay zero through c{}. The size is a literal 56 bytes, so it must be kept
// in step with D3DPRIMCAPS.
D3DPRIMCAPS primCaps(DWORD dwTexture, DWORD dwFilter, DWORD dwAddress) {
    D3DPRIMCAPS c{};
    c.dwSize = 0x38;
    c.dwMiscCaps = 0x72;
    c.dwRasterCaps = 0x21A1;
    c.dwZCmpCaps = 0xFF;
    c.dwSrcBlendCaps = 0x333;
    c.dwDestBlendCaps = 0x3F;
    c.dwAlphaCmpCaps = 0xFF;
    c.dwShadeCaps = 0xC528A;
    c.dwTextureCaps = dwTexture;
    c.dwTextureFilterCaps = dwFilter;
    c.dwTextureBlendCaps = 0x4F;
    c.dwTextureAddressCaps = dwAddress;
    return c;
}

D3DDEVICEDESC_V1 deviceDesc(BOOL bSecond) {
    D3DDEVICEDESC_V1 d{};
    d.dwSize = sizeof d;
    d.dwFlags = 0x1E3;
    d.dcmColorModel = 2;
    // For the second kind of device one bit is taken away: 0xBE51 & ~0x1000 gives 0xAE51.
    d.dwDevCaps = bSecond ? kDevCaps & ~kNoNonLocalTextures : kDevCaps;
    d.dtcTransformCaps.dwSize = 8;
    d.dlcLightingCaps.dwSize = 16;
    d.dpcLineCaps = primCaps(0x47, 0x3000303, 0);
    d.dpcTriCaps = primCaps(0x4F, 0x303032F, 0x7);
    d.dwDeviceRenderBitDepth = 0x500;
    d.dwDeviceZBufferBitDepth = 0x400;
    return d;
}

DDPIXELFORMAT pixelFormat(DWORD dwFlags, DWORD dwFourCC, DWORD cBits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = dwFlags;
    f.dwFourCC = dwFourCC;
    f.dwRGBBitCount = cBits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

const DDPIXELFORMAT kTextureFormats[] = {
    pixelFormat(DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0),
    pixelFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000),
    pixelFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0xF00, 0xF0, 0xF, 0xF000),
    pixelFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    pixelFormat(DDPF_FOURCC, MAKEFOURCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0),
};
constexpr ULONG kTextureFormatCount = sizeof kTextureFormats / sizeof kTextureFormats[0];

// With DDPF_D3DFORMAT, dwFourCC holds a format number or a real FOURCC such as DXT1, so no channel
// masks are given.
DDPIXELFORMAT d3dFormat(DWORD dwFormat, DWORD dwOperations) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_D3DFORMAT;
    f.dwFourCC = dwFormat;
    f.dwOperations = dwOperations;
    return f;
}

const DDPIXELFORMAT kD3DFormats[D3D_FORMAT_COUNT] = {
    d3dFormat(23, 0xC09), d3dFormat(25, 1), d3dFormat(26, 1),  d3dFormat(21, 1),
    d3dFormat(22, 0xC08), d3dFormat(MAKEFOURCC('D', 'X', 'T', '1'), 1), d3dFormat(80, 0xC0),
};

DDSURFACEDESC g_aTextureDescs[kTextureFormatCount];
D3DHAL_GLOBALDRIVERDATA g_GlobalData;

}  // namespace

D3DDEVICEDESC_V1 D3DDeviceDesc(const PDEV* ppdev) { return deviceDesc((ppdev->flDevice & 0x8000000) != 0); }

BOOL bD3DGetHalInfo(D3DHAL_GLOBALDRIVERDATA** ppGlobal, D3DHAL_CALLBACKS** ppCallbacks, PDEV* ppdev) {
    for (ULONG i = 0; i < kTextureFormatCount; ++i) {
        DDSURFACEDESC& d = g_aTextureDescs[i];
        d = {};
        d.dwSize = sizeof d;
        d.dwFlags = 0x1001;  // DDSD_CAPS | DDSD_PIXELFORMAT
        d.ddpfPixelFormat = kTextureFormats[i];
    }
    g_GlobalData = {};
    g_GlobalData.dwSize = sizeof g_GlobalData;
    g_GlobalData.hwCaps = D3DDeviceDesc(ppdev);
    g_GlobalData.dwNumTextureFormats = kTextureFormatCount;
    // The runtime gets a pointer into this array, so the array has to outlive the call.
    g_GlobalData.lpTextureFormats = g_aTextureDescs;
    ppdev->pvD3DFormats = kD3DFormats;
    ppdev->cD3DFormats = D3D_FORMAT_COUNT;
    *ppGlobal = &g_GlobalData;
    *ppCallbacks = &g_D3DCallbacks;
    return TRUE;
}

// The flags must match exactly before anything else is compared. A 16-bit DDPF_RGB format with
// masks 0xF800, 0x7E0, 0x1F and no alpha matches the first entry; the same masks with
// DDPF_ALPHAPIXELS skip that entry and fail the others on their masks.
BOOL bIsTextureFormat(const DDPIXELFORMAT* pf) {
    for (const DDPIXELFORMAT& t : kTextureFormats) {
        if (pf->dwFlags != t.dwFlags) continue;
        DWORD fl = t.dwFlags;
        if (!(fl & (DDPF_FOURCC | 0x200)) && pf->dwRGBBitCount != t.dwRGBBitCount) continue;
        if ((fl & DDPF_RGB) && (pf->dwRBitMask != t.dwRBitMask || pf->dwGBitMask != t.dwGBitMask ||
                                pf->dwBBitMask != t.dwBBitMask || pf->dwRGBAlphaBitMask != t.dwRGBAlphaBitMask))
            continue;
        if ((fl & 0x200) && (pf->dwFourCC != t.dwFourCC || pf->dwRGBBitCount != t.dwRGBBitCount ||
                             pf->dwRBitMask != t.dwRBitMask || pf->dwGBitMask != t.dwGBitMask ||
                             pf->dwBBitMask != t.dwBBitMask))
            continue;
        // The bit count is not compared here: the table has 0 for DXT1, while vFill writes 4 into
        // the format of a DXT1 surface outside system memory.
        if ((fl & DDPF_FOURCC) && pf->dwFourCC != t.dwFourCC) continue;
        if ((fl & 0x2000) && pf->dwRGBAlphaBitMask != t.dwRGBAlphaBitMask) continue;
        return TRUE;
    }
    return FALSE;
}
