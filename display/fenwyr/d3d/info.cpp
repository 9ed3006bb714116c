// What the runtimes ask of the device once DirectDraw is up: GetDriverInfo by GUID, the Direct3D HAL
// information, the DirectX 8 capabilities and formats, the per-application adjustments of those
// answers, and the texture-format check of surface creation.
#include <algorithm>
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// Capability bits and DirectX 8 format codes the answers use.
constexpr DWORD D3DCOLOR_RGB = 2, D3DPBLENDCAPS_SRCALPHASAT = 0x400, D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DFVFCAPS_PSIZE = 0x100000;
constexpr DWORD D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22, D3DFMT_R5G6B5 = 23, D3DFMT_A1R5G5B5 = 25,
                D3DFMT_A4R4G4B4 = 26, D3DFMT_D24S8 = 75, D3DFMT_D16 = 80;

// The two differ in bit 0x1000 alone, the one that says textures may lie in nonlocal video memory.
constexpr ULONG kDevCapsNonLocal = 0xBE51, kDevCapsLocalOnly = 0xAE51;
constexpr ULONG kMaxAspectWide = 2048;

// Holds what lines and triangles have in common; the four arguments are the texture capabilities
// in which they differ.
D3DPRIMCAPS primCaps(DWORD texCaps, DWORD filterCaps, DWORD blendCaps, DWORD addressCaps) {
    D3DPRIMCAPS c{};
    c.dwSize = sizeof c;
    c.dwMiscCaps = 0x72;
    c.dwRasterCaps = 0x1421A1;
    c.dwZCmpCaps = 0xFF;
    // Bit 0x400, D3DPBLENDCAPS_SRCALPHASAT, is clear in this mask. bD3DGetHalInfo and caps8 add it
    // for DEVICE_7F09, so a change here has to keep those two in mind.
    c.dwSrcBlendCaps = c.dwDestBlendCaps = 0x1BFF;
    c.dwAlphaCmpCaps = 0xFF;
    c.dwShadeCaps = 0xC528A;
    c.dwTextureCaps = texCaps;
    c.dwTextureFilterCaps = filterCaps;
    c.dwTextureBlendCaps = blendCaps;
    c.dwTextureAddressCaps = addressCaps;
    return c;
}

// The common base of the DirectX 7 and DirectX 8 answers. Callers add the mipmap capability and
// the chip's extra blend bits to their own copy.
D3DDEVICEDESC_V1 deviceTemplate(DWORD devCaps) {
    D3DDEVICEDESC_V1 d{};
    d.dwSize = sizeof d;
    d.dwFlags = 0x1E3;
    d.dcmColorModel = D3DCOLOR_RGB;
    d.dwDevCaps = devCaps;
    // 8 and 16 are the byte sizes of the transform and lighting structures; their other fields
    // stay zero.
    d.dtcTransformCaps.dwSize = 8;
    d.dlcLightingCaps.dwSize = 16;
    d.dpcLineCaps = primCaps(0x07, 0x03000303, 0x4F, 0);
    d.dpcTriCaps = primCaps(0x0F, 0x0303032F, 0xCF, 0x07);
    d.dwDeviceRenderBitDepth = d.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_32;
    return d;
}

// Feeds both the extended-capabilities answer and caps8. It reads the application flags, so
// vSetAppCapsFlags must have run before it, as GetDriverInfo sees to for both.
D3DHAL_D3DEXTENDEDCAPS extendedCaps(const PDEV* ppdev) {
    D3DHAL_D3DEXTENDEDCAPS e{};
    e.dwSize = sizeof e;
    e.dwMinTextureWidth = e.dwMinTextureHeight = 1;
    e.dwMaxTextureWidth = e.dwMaxTextureHeight = 2048;
    e.dwMaxTextureRepeat = 2048;
    e.dwMaxTextureAspectRatio = (ppdev->flAppCompat1 & AC1_ASPECT_2048) ? kMaxAspectWide : 1;
    e.dvGuardBandLeft = e.dvGuardBandTop = -2048.0f;
    e.dvGuardBandRight = e.dvGuardBandBottom = 2048.0f;
    e.dwStencilCaps = 0xFF;
    e.dwFVFCaps = 2;
    e.dwTextureOpCaps = 0x1EFFFF;
    // One value fills both fields, so an application held to one stage is also told of a single
    // simultaneous texture.
    e.wMaxTextureBlendStages = e.wMaxSimultaneousTextures = (ppdev->flAppCompat2 & AC2_ONE_STAGE) ? 1 : 2;
    e.dvMaxVertexW = 1.0e10f;
    return e;
}

DDSURFACEDESC rgbFormat(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = flags;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwRBitMask = r, d.ddpfPixelFormat.dwGBitMask = g, d.ddpfPixelFormat.dwBBitMask = b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = a;
    return d;
}

// A compressed format is told apart by its code alone, so the bit count and the masks stay zero.
DDSURFACEDESC fourccFormat(char last) {
    DDSURFACEDESC d = rgbFormat(DDPF_FOURCC, 0, 0, 0, 0, 0);
    d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('D', 'X', 'T', last);
    return d;
}

// kFirstDxt and kDxtCount hold for both format lists below: the compressed formats sit at indexes
// 5 to 9 in each. Moving them in one list breaks the code that skips or cuts at these positions.
constexpr ULONG kTextureFormats = 10, kFirstDxt = 5, kDxtCount = 5, kD3DFormats = 12;

// The position in this list is also the bit number in flTexFormatMask: bit 3 hides the 32-bit
// format without alpha and bits 5 to 9 hide DXT1 to DXT5. Inserting a format would shift the
// meaning of the masks set per application.
const DDSURFACEDESC TextureFormats[kTextureFormats] = {
    rgbFormat(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),
    rgbFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    rgbFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    rgbFormat(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0),
    rgbFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    fourccFormat('1'), fourccFormat('2'), fourccFormat('3'), fourccFormat('4'), fourccFormat('5'),
};
// Static because its address is handed to the runtime and must outlive the call. There is one copy
// for the driver, rebuilt whenever bD3DGetHalInfo runs with a nonzero mask.
DDSURFACEDESC TextureFormatsKept[kTextureFormats];

// The format code goes in dwFourCC whether it is a small D3DFMT number or a true four-character
// code; DDPF_D3DFORMAT says to read it that way.
DDPIXELFORMAT d3dFormat(DWORD format, DWORD ops) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_D3DFORMAT;
    f.dwFourCC = format;
    f.dwOperations = ops;
    return f;
}

// The formats are offered by index, with the depth formats after the compressed ones. An
// application denied the latter sees 16-bit depth at index 5 and 24-bit depth with stencil at
// index 6.
const DDPIXELFORMAT D3DFormatList[kD3DFormats] = {
    d3dFormat(D3DFMT_R5G6B5, 0xC09), d3dFormat(D3DFMT_A1R5G5B5, 0x1), d3dFormat(D3DFMT_A4R4G4B4, 0x1),
    d3dFormat(D3DFMT_A8R8G8B8, 0x9), d3dFormat(D3DFMT_X8R8G8B8, 0xC09),
    d3dFormat(MAKEFOURCC('D', 'X', 'T', '1'), 0x1), d3dFormat(MAKEFOURCC('D', 'X', 'T', '2'), 0x1),
    d3dFormat(MAKEFOURCC('D', 'X', 'T', '3'), 0x1), d3dFormat(MAKEFOURCC('D', 'X', 'T', '4'), 0x1),
    d3dFormat(MAKEFOURCC('D', 'X', 'T', '5'), 0x1), d3dFormat(D3DFMT_D16, 0xC0), d3dFormat(D3DFMT_D24S8, 0xC0),
};

D3DHAL_GLOBALDRIVERDATA D3DGlobalData;
const D3DHAL_CALLBACKS D3DHalCallbacks = [] {
    D3DHAL_CALLBACKS cb{};
    cb.dwSize = sizeof cb;
    cb.ContextCreate = ContextCreate;
    cb.ContextDestroy = ContextDestroy;
    return cb;
}();

// A set bit hides the format at that position. Bit 3 is set by default, before the name is read,
// so it holds even when no name can be had. Other bits are added and never cleared here, so they
// last in the device from call to call.
VOID vSetAppTextureFormatMask(PDEV* ppdev) {
    ppdev->flAppCompat1 &= ~AC1_DXT_TEXTURES;
    ppdev->flTexFormatMask |= 0x8;
    CHAR n[256];
    if (!bExecutableName(ppdev, n)) return;
    // The masks read as positions: 0x3E8 is bits 3 and 5 to 9, the 32-bit format without alpha and
    // all the compressed ones; 0x18 is both 32-bit formats; 0x140 is DXT2 and DXT4.
    if (bNameIs(n, {"APP056.EXE", "APP057.EXE", "APP058.EXE", "APP059.EXE", "APP060.EXE", "APP061.EXE"}))
        ppdev->flTexFormatMask |= 0x3E8;
    else if (bNameIs(n, {"APP062.EXE"})) ppdev->flTexFormatMask &= ~0x8u;
    else if (bNameIs(n, {"APP053.EXE", "APP044.EXE"})) ppdev->flTexFormatMask |= 0x18;
    else if (bNameIs(n, {"APP001.EXE"})) ppdev->flTexFormatMask |= 0x140;
    else if (bNameIs(n, {"APP010.EXE"})) ppdev->flAppCompat1 |= AC1_DXT_TEXTURES;
}

// n = min(expected, size) bytes of the block go to lpvData.
DWORD cjCopy(PDD_GETDRIVERINFODATA pd, const void* pv, DWORD cj) {
    const DWORD n = std::min(pd->dwExpectedSize, cj);
    // Without a buffer nothing is copied, yet the count is still returned.
    if (pd->lpvData) std::memcpy(pd->lpvData, pv, n);
    return n;
}

// Takes the block by value so that its first dword can be changed before copying. With bSizeIsCopy
// that dword becomes the number of bytes handed over, so T must begin with its size field. A
// cjActual of zero reports the copied size as the actual size; any other value is reported as
// given.
template <typename T>
VOID vAnswer(PDD_GETDRIVERINFODATA pd, T block, bool bSizeIsCopy, DWORD cjActual) {
    const DWORD n = std::min<DWORD>(pd->dwExpectedSize, sizeof(T));
    if (bSizeIsCopy) std::memcpy(&block, &n, sizeof(DWORD));
    cjCopy(pd, &block, sizeof(T));
    pd->dwActualSize = cjActual ? cjActual : n;
    pd->ddRVal = DD_OK;
}

// Builds the DirectX 8 answer from the same template and extended capabilities as the DirectX 7
// one, so most limits need changing in one place. The triangle capabilities stand for all
// primitives; lines have their own field.
D3DCAPS8 caps8(PDEV* ppdev) {
    const D3DDEVICEDESC_V1 dev = deviceTemplate(kDevCapsNonLocal);
    const D3DHAL_D3DEXTENDEDCAPS e = extendedCaps(ppdev);
    D3DCAPS8 c{};
    c.Caps = ppdev->halInfo.ddCaps.dwCaps;
    c.Caps2 = ppdev->halInfo.ddCaps.dwCaps2 | D3DCAPS2_FULLSCREENGAMMA;
    c.Caps3 = 0x8000001F;
    c.DevCaps = kDevCapsNonLocal;
    const D3DPRIMCAPS& t = dev.dpcTriCaps;
    c.PrimitiveMiscCaps = t.dwMiscCaps, c.RasterCaps = t.dwRasterCaps, c.ZCmpCaps = t.dwZCmpCaps;
    c.SrcBlendCaps = t.dwSrcBlendCaps, c.DestBlendCaps = t.dwDestBlendCaps;
    if (ppdev->ulDeviceId == DEVICE_7F09) c.SrcBlendCaps |= D3DPBLENDCAPS_SRCALPHASAT, c.DestBlendCaps |= D3DPBLENDCAPS_SRCALPHASAT;
    c.AlphaCmpCaps = t.dwAlphaCmpCaps, c.ShadeCaps = t.dwShadeCaps;
    c.TextureCaps = t.dwTextureCaps | D3DPTEXTURECAPS_MIPMAP;
    c.TextureFilterCaps = t.dwTextureFilterCaps;
    c.TextureAddressCaps = t.dwTextureAddressCaps;
    c.LineCaps = 0x1F;
    c.MaxTextureWidth = e.dwMaxTextureWidth, c.MaxTextureHeight = e.dwMaxTextureHeight;
    c.MaxTextureRepeat = e.dwMaxTextureRepeat;
    c.MaxTextureAspectRatio = e.dwMaxTextureAspectRatio;
    c.MaxVertexW = e.dvMaxVertexW;
    c.GuardBandLeft = e.dvGuardBandLeft, c.GuardBandTop = e.dvGuardBandTop;
    c.GuardBandRight = e.dvGuardBandRight, c.GuardBandBottom = e.dvGuardBandBottom;
    c.StencilCaps = e.dwStencilCaps;
    // The point-size bit is added here and not in extendedCaps, whose result also goes to the
    // older query.
    c.FVFCaps = e.dwFVFCaps | D3DFVFCAPS_PSIZE;
    c.TextureOpCaps = e.dwTextureOpCaps;
    c.MaxTextureBlendStages = e.wMaxTextureBlendStages, c.MaxSimultaneousTextures = e.wMaxSimultaneousTextures;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 256;
    // These are the encodings of vertex and pixel shader version 0.0, which tell the runtime there
    // are no programmable shaders.
    c.VertexShaderVersion = 0xFFFE0000;
    c.PixelShaderVersion = 0xFFFF0000;
    return c;
}

// Both conditions are needed: the driver flag alone does not refuse nonlocal memory on other chip
// families.
BOOL bNonLocalRefused(const PDEV* ppdev) {
    return (ppdev->flDriver & DRV_NO_NONLOCAL) && ppdev->ulFamilyId == FAMILY_7F06;
}

// Answers the queries nested in GUID_GetDriverInfo2, whose buffer carries the request in and the
// answer out. An early return without a result leaves the failure code that GetDriverInfo stored
// beforehand.
VOID vDriverInfo2(PDD_GETDRIVERINFODATA pd, PDEV* ppdev) {
    if (pd->dwExpectedSize < sizeof(DD_GETDRIVERINFO2DATA) || !pd->lpvData) return;
    auto* pgdi2 = static_cast<DD_GETDRIVERINFO2DATA*>(pd->lpvData);
    if (pgdi2->dwMagic != D3DGDI2_MAGIC) return;
    // The number of compressed formats to withhold: with AC2_NO_DXT the twelve formats become
    // seven.
    const ULONG cDxt = (ppdev->flAppCompat2 & AC2_NO_DXT) ? kDxtCount : 0;
    switch (pgdi2->dwType) {
    case D3DGDI2_TYPE_GETD3DCAPS8: {
        const D3DCAPS8 c = caps8(ppdev);
        // The size asked for is read from the request before the copy, since the answer is written
        // over that same request.
        const DWORD n = std::min<DWORD>(pgdi2->dwExpectedSize, sizeof c);
        if (n > pd->dwExpectedSize) return;  // the block must hold what is copied over it
        std::memcpy(pd->lpvData, &c, n);
        pd->dwActualSize = n;
        pd->ddRVal = DD_OK;
        break;
    }
    case D3DGDI2_TYPE_GETFORMATCOUNT:
        if (pd->dwExpectedSize < sizeof(DD_GETFORMATCOUNTDATA)) return;
        // ulD3DFormatCount is set by bD3DGetHalInfo, so the count and the index check below depend
        // on that having run for this device.
        static_cast<DD_GETFORMATCOUNTDATA*>(pd->lpvData)->dwFormatCount = ppdev->ulD3DFormatCount - cDxt;
        pd->dwActualSize = sizeof(DD_GETFORMATCOUNTDATA);
        pd->ddRVal = DD_OK;
        break;
    case D3DGDI2_TYPE_GETFORMAT: {
        if (pd->dwExpectedSize < sizeof(DD_GETFORMATDATA)) return;
        auto* pfd = static_cast<DD_GETFORMATDATA*>(pd->lpvData);
        ULONG i = pfd->dwFormatIndex;
        // The index is outside input: one past the offered count is refused, not read.
        if (i >= ppdev->ulD3DFormatCount - cDxt) {
            pd->ddRVal = DDERR_INVALIDPARAMS;
            return;
        }
        // Steps over the withheld formats: offered indexes 5 and 6 become 10 and 11, the two depth
        // formats.
        if (cDxt && i >= kFirstDxt) i += kDxtCount;
        pfd->format = D3DFormatList[i];
        pd->dwActualSize = sizeof(DD_GETFORMATDATA);
        pd->ddRVal = DD_OK;
        break;
    }
    default: break;
    }
}

}  // namespace

BOOL bIsBaseVariantChip(PDEV* ppdev) {
    const ULONG id = ppdev->ulDeviceId;
    return id == 0x7F03 || id == 0x7F04 || id == 0x7F07 || id == 0x7F08;
}

// Turns the running program's name into compatibility flags. It sets bits and clears none, so
// GetDriverInfo can call it for more than one query with the same outcome. The first list that
// holds the name decides; without a name the flags stay as they were.
VOID vSetAppCapsFlags(PDEV* ppdev) {
    CHAR n[256];
    if (!bExecutableName(ppdev, n)) return;
    ULONG& a1 = ppdev->flAppCompat1;
    ULONG& a2 = ppdev->flAppCompat2;
    // 0x1000000 is 16 MB. Some of the names below get nonlocal textures only on boards with no
    // more memory than that.
    const bool bSmall = ppdev->cjVideoMemory <= 0x1000000;
    if (bNameIs(n, {"APP054.EXE", "APP055.EXE", "APP052.DLL", "APP063.EXE", "APP064.SCR", "APP065.EXE", "APP066.EXE",
                "APP067.EXE", "APP068.EXE"})) {
        a1 |= AC1_ASPECT_2048;
        // A second test within the first list: these three names get the aspect flag and, on a
        // small board, the texture flag as well.
        if (bNameIs(n, {"APP054.EXE", "APP055.EXE", "APP064.SCR"}) && bSmall) a2 |= AC2_NONLOCAL_TEXTURES;
    } else if (bNameIs(n, {"APP069.EXE"})) a2 |= AC2_FLIP_CHAIN_EX;
    else if (bNameIs(n, {"APP070.SCR"})) a1 |= AC1_ASPECT_2048;
    else if (bNameIs(n, {"APP071.EXE", "APP072.SCR", "APP073.EXE"})) a2 |= AC2_ONE_STAGE;
    else if (bNameIs(n, {"APP045.EXE", "APP047.EXE", "APP074.EXE"})) {
    } else if (bNameIs(n, {"APP035.EXE", "APP075.EXE"})) a2 |= 0x200000;
    else if (bNameIs(n, {"APP076.EXE"})) {
        if (bSmall) a2 |= AC2_NONLOCAL_TEXTURES;
    } else if (bNameIs(n, {"APP077.EXE"})) a2 |= AC2_ONE_STAGE;
    else if (bNameIs(n, {"APP078.SCR"})) {
        a2 |= AC2_NO_DXT, a1 |= AC1_ASPECT_2048;
        if (ppdev->ulFamilyId == DEVICE_7F07 && ppdev->ulSubsystemVendor == 0x103C) a2 |= AC2_ONE_STAGE;
    } else if (bNameIs(n, {"APP079.EXE"})) a2 |= 0x20000;
    else if (bNameIs(n, {"APP080.EXE"})) a2 |= 0x80000;
    else if (bNameIs(n, {"APP081.EXE"})) a1 |= AC1_NO_EMULATION;
}

// Fills the driver-wide capability block and hands out pointers to it and to the callback table.
// Both are static and stay the driver's own, and a further call rewrites the capability block in
// place.
BOOL bD3DGetHalInfo(LPVOID* ppvGlobal, LPVOID* ppvCallbacks, PDEV* ppdev) {
    D3DGlobalData = {};
    D3DGlobalData.dwSize = sizeof D3DGlobalData;
    D3DDEVICEDESC_V1& hw = D3DGlobalData.hwCaps;
    // Without nonlocal memory the template starts from the device capabilities that lack the
    // nonlocal texture bit.
    hw = deviceTemplate((ppdev->flDriver & DRV_NO_NONLOCAL) ? kDevCapsLocalOnly : kDevCapsNonLocal);
    if (ppdev->ulDeviceId == DEVICE_7F09)
        for (D3DPRIMCAPS* p : {&hw.dpcLineCaps, &hw.dpcTriCaps})
            p->dwSrcBlendCaps |= D3DPBLENDCAPS_SRCALPHASAT, p->dwDestBlendCaps |= D3DPBLENDCAPS_SRCALPHASAT;
    // This has to run before the mask is tested below, as it sets the bits for the current
    // program.
    vSetAppTextureFormatMask(ppdev);
    hw.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_MIPMAP;
    hw.dpcLineCaps.dwTextureCaps |= D3DPTEXTURECAPS_MIPMAP;
    if (ppdev->flTexFormatMask) {
        ULONG c = 0;
        // Packs the formats that are not hidden, in their old order. A mask of 0x8 keeps nine of
        // the ten; 0x3E8 keeps four.
        for (ULONG n = 0; n < kTextureFormats; ++n)
            if (!(ppdev->flTexFormatMask & (1u << n))) TextureFormatsKept[c++] = TextureFormats[n];
        D3DGlobalData.dwNumTextureFormats = c;
        D3DGlobalData.lpTextureFormats = TextureFormatsKept;
    } else {
        D3DGlobalData.dwNumTextureFormats = kTextureFormats;
        D3DGlobalData.lpTextureFormats = const_cast<DDSURFACEDESC*>(TextureFormats);
    }
    ppdev->ulD3DFormatCount = kD3DFormats;
    *ppvGlobal = &D3DGlobalData;
    *ppvCallbacks = const_cast<D3DHAL_CALLBACKS*>(&D3DHalCallbacks);
    return TRUE;
}

// The flags must match exactly, so a format with alpha never equals one without. They then decide
// which fields count: masks for RGB, the code for FOURCC, and code, bit count and masks for YUV.
// The bit count of a plain FOURCC format is ignored.
BOOL bSamePixelFormat(const DDPIXELFORMAT* a, const DDPIXELFORMAT* b) {
    if (a->dwFlags != b->dwFlags) return FALSE;
    if (!(a->dwFlags & (DDPF_FOURCC | DDPF_YUV)) && a->dwRGBBitCount != b->dwRGBBitCount) return FALSE;
    const bool bMasks = a->dwRBitMask == b->dwRBitMask && a->dwGBitMask == b->dwGBitMask &&
                        a->dwBBitMask == b->dwBBitMask && a->dwRGBAlphaBitMask == b->dwRGBAlphaBitMask;
    if ((a->dwFlags & DDPF_RGB) && !bMasks) return FALSE;
    if (a->dwFlags & DDPF_YUV) {
        if (a->dwFourCC != b->dwFourCC || a->dwRGBBitCount != b->dwRGBBitCount || !bMasks) return FALSE;
    } else if ((a->dwFlags & DDPF_FOURCC) && a->dwFourCC != b->dwFourCC) return FALSE;
    if ((a->dwFlags & DDPF_ZPIXELS) && a->dwRGBZBitMask != b->dwRGBZBitMask) return FALSE;
    return TRUE;
}

// Searches the full list and not the kept one, so a format hidden by flTexFormatMask still passes
// here. AC2_NO_DXT cuts the search to the five uncompressed formats at the front.
BOOL bIsSupportedTextureFormat(PDEV* ppdev, const DDPIXELFORMAT* pddpf) {
    const ULONG c = (ppdev->flAppCompat2 & AC2_NO_DXT) ? kFirstDxt : kTextureFormats;
    for (ULONG n = 0; n < c; ++n)
        if (bSamePixelFormat(pddpf, &TextureFormats[n].ddpfPixelFormat)) return TRUE;
    return FALSE;
}

DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA pd) {
    auto* ppdev = static_cast<PDEV*>(pd->dhpdev);
    // The failure code is stored first and a branch that succeeds replaces it. An unknown GUID
    // therefore comes back as handled but not available.
    pd->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    const GUID& g = pd->guidInfo;
    if (g == GUID_D3DCallbacks3) {
        D3DNTHAL_CALLBACKS3 cb{};
        cb.dwFlags = D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2;
        cb.ValidateTextureStageState = ValidateTextureStageState;
        cb.DrawPrimitives2 = DrawPrimitives2;
        vAnswer(pd, cb, true, sizeof cb);
    } else if (g == GUID_D3DParseUnknownCommandCallback) {
        // Here lpvData is itself the value to keep, the runtime's callback, and not a buffer to
        // fill.
        ppdev->pfnParseUnknownCommand = pd->lpvData;
        pd->ddRVal = DD_OK;
    } else if (g == GUID_D3DExtendedCaps) {
        // The flags must be set before extendedCaps reads them, or the stage count and aspect
        // ratio would miss the program's adjustments.
        vSetAppCapsFlags(ppdev);
        vAnswer(pd, extendedCaps(ppdev), true, 0);
    } else if (g == GUID_ZPixelFormats) {
        DDPIXELFORMAT z[2]{};
        z[0].dwSize = z[1].dwSize = sizeof(DDPIXELFORMAT);
        z[0].dwFlags = DDPF_ZBUFFER, z[0].dwZBufferBitDepth = 16, z[0].dwZBitMask = 0xFFFF;
        z[1].dwFlags = DDPF_ZBUFFER | DDPF_STENCILBUFFER, z[1].dwZBufferBitDepth = 32, z[1].dwStencilBitDepth = 8;
        z[1].dwZBitMask = 0xFFFFFF, z[1].dwStencilBitMask = 0xFF000000;
        // The answer is a count followed by the formats, so at least the four bytes of the count
        // must fit. The formats are cut to the room that remains, while dwActualSize reports the
        // full length.
        if (pd->lpvData && pd->dwExpectedSize >= 4) {
            const DWORD count = 2;
            std::memcpy(pd->lpvData, &count, 4);
            std::memcpy(static_cast<BYTE*>(pd->lpvData) + 4, z, std::min<DWORD>(pd->dwExpectedSize - 4, sizeof z));
            pd->dwActualSize = 4 + sizeof z;
            pd->ddRVal = DD_OK;
        }
    } else if (g == GUID_Miscellaneous2Callbacks) {
        DD_MISCELLANEOUS2CALLBACKS cb{};
        cb.dwSize = sizeof cb;
        cb.dwFlags = DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE | DDHAL_MISC2CB32_DESTROYDDLOCAL;
        cb.CreateSurfaceEx = CreateSurfaceEx;
        cb.GetDriverState = GetDriverState;
        cb.DestroyDDLocal = DestroyDDLocal;
        // The size field keeps the full structure size here, even if fewer bytes are copied.
        vAnswer(pd, cb, false, sizeof cb);
    } else if (g == GUID_UpdateNonLocalHeap) {
        // This query brings data in: the two base addresses of the nonlocal heap are read from the
        // buffer and kept in the device, and nothing is written back.
        if (!bNonLocalRefused(ppdev) && pd->lpvData && pd->dwExpectedSize >= sizeof(DD_UPDATENONLOCALHEAPDATA)) {
            const auto* pu = static_cast<const DD_UPDATENONLOCALHEAPDATA*>(pd->lpvData);
            ppdev->fpGartLinear = static_cast<ULONG>(pu->fpGARTLin);
            ppdev->fpGartDevice = static_cast<ULONG>(pu->fpGARTDev);
            pd->ddRVal = DD_OK;
        }
    } else if (g == GUID_GetHeapAlignment) {
        pd->ddRVal = DD_OK;
    } else if (g == GUID_NonLocalVidMemCaps) {
        if (!bNonLocalRefused(ppdev)) {
            DD_NONLOCALVIDMEMCAPS c{};
            c.dwNLVBCaps = ppdev->bTiled ? 0x4403041 : 0x4000040;
            // The table has one bit per raster operation: word 6, bit 12 is number 204, or 0xCC,
            // the plain source copy.
            c.dwNLVBRops[6] = 0x1000;
            vAnswer(pd, c, true, 0);
        }
    } else if (g == GUID_MiscellaneousCallbacks) {
        DD_MISCELLANEOUSCALLBACKS cb{};
        cb.dwFlags = DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        cb.GetAvailDriverMemory = GetAvailDriverMemory;
        // vAnswer overwrites dwActualSize, so the caller's value is saved and put back after it.
        const DWORD cjKept = pd->dwActualSize;
        vAnswer(pd, cb, true, 0);
        pd->dwActualSize = cjKept;
    } else if (g == GUID_GetDriverInfo2) {
        // Several answers depend on the flags, among them the format count and the stage limit, so
        // they are set before the nested query is read.
        vSetAppCapsFlags(ppdev);
        vDriverInfo2(pd, ppdev);
    } else if (g == GUID_MotionCompCallbacks) {
        // The table is never handed out.
        pd->dwActualSize = 0;
        pd->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
