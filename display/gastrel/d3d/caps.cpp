// What the library reports: the device description and texture formats, the extended caps, the Z
// formats and the DirectX 8 capability block and format table.
#include <cstring>
#include <initializer_list>

#include "gastrel/d3d/d3d.h"

namespace {

// Builds the answers to capability queries out of fixed numbers, adjusted by a few device fields.
// Two objects are shared by all devices: the driver data template and the texture format list it
// points to. vD3DFillGlobalDriverData edits the template and copies it into the device's
// GlobalData, and vD3DFillCaps8 later reads that copy, so the first must have run before the
// second. The extended caps, the Z formats and the DirectX 8 formats go straight into the caller's
// memory and leave the shared objects alone.
DDSURFACEDESC texture_format(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a, DWORD fourcc = 0) {
    DDSURFACEDESC d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    // Only the caps and the pixel format are marked as present, so the zeroed size and pitch
    // members carry no meaning.
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = flags;
    d.ddpfPixelFormat.dwFourCC = fourcc;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwRBitMask = r, d.ddpfPixelFormat.dwGBitMask = g, d.ddpfPixelFormat.dwBBitMask = b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = a;
    return d;
}

constexpr DWORD kRgba = DDPF_RGB | DDPF_ALPHAPIXELS;

// The list handed out; without compressed formats the palettised one takes entry 7's place.
DDSURFACEDESC gTextureFormats[13];

}  // namespace

// With TRUE the list has 13 entries, the palettised one last. With FALSE it takes index 7 over
// DXT1, which makes the first eight entries the uncompressed list. The count in the template is
// not touched here.
VOID vD3DFillTextureFormats(BOOL bCompressedListed) {
    const DDSURFACEDESC kList[12] = {
        texture_format(DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0),
        texture_format(kRgba, 16, 0x7C00, 0x3E0, 0x1F, 0x8000),
        texture_format(kRgba, 16, 0xF00, 0xF0, 0xF, 0xF000),
        texture_format(DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0),
        texture_format(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0),
        texture_format(kRgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
        texture_format(DDPF_RGB, 8, 0xE0, 0x1C, 0x3, 0),
        texture_format(DDPF_FOURCC, 0, 0, 0, 0, 0, MAKEFOURCC('D', 'X', 'T', '1')),
        texture_format(DDPF_FOURCC, 0, 0, 0, 0, 0, MAKEFOURCC('D', 'X', 'T', '2')),
        texture_format(DDPF_FOURCC, 0, 0, 0, 0, 0, MAKEFOURCC('D', 'X', 'T', '3')),
        texture_format(DDPF_FOURCC, 0, 0, 0, 0, 0, MAKEFOURCC('D', 'X', 'T', '4')),
        texture_format(DDPF_FOURCC, 0, 0, 0, 0, 0, MAKEFOURCC('D', 'X', 'T', '5')),
    };
    // The copy fills entries 0 to 11 and has to come before the palettised entry is stored, or
    // DXT1 would overwrite it at index 7.
    std::memcpy(gTextureFormats, kList, sizeof kList);
    const DDSURFACEDESC palette = texture_format(DDPF_PALETTEINDEXED8 | DDPF_RGB, 8, 0, 0, 0, 0);
    gTextureFormats[bCompressedListed ? 12 : 7] = palette;
}

namespace {

// Lines and triangles start from the same set; edit_both then keeps the two in step.
D3DPRIMCAPS prim_caps() {
    D3DPRIMCAPS c;
    std::memset(&c, 0, sizeof c);
    c.dwSize = sizeof c;
    c.dwMiscCaps = 0x73;
    c.dwRasterCaps = 0x2101B7;
    c.dwZCmpCaps = 0xFF;
    c.dwSrcBlendCaps = 0x1FFF;
    c.dwDestBlendCaps = 0x3FF;
    c.dwAlphaCmpCaps = 0xFF;
    c.dwShadeCaps = 0xC528A;
    c.dwTextureCaps = 0xF;
    c.dwTextureFilterCaps = 0x303033F;
    c.dwTextureBlendCaps = 0xFF;
    c.dwTextureAddressCaps = 0x15;
    return c;
}

// The template of the global driver data; each device's edits persist for the next one.
D3DHAL_GLOBALDRIVERDATA gTemplate = [] {
    D3DHAL_GLOBALDRIVERDATA g;
    // Members not assigned below are reported as zero.
    std::memset(&g, 0, sizeof g);
    g.dwSize = sizeof g;
    g.hwCaps.dwSize = sizeof g.hwCaps;
    g.hwCaps.dwFlags = 0x1E3;
    g.hwCaps.dcmColorModel = 2;
    g.hwCaps.dwDevCaps = 0x9651;
    g.hwCaps.dtcTransformCaps.dwSize = sizeof g.hwCaps.dtcTransformCaps;
    g.hwCaps.dlcLightingCaps.dwSize = sizeof g.hwCaps.dlcLightingCaps;
    g.hwCaps.dpcLineCaps = prim_caps();
    g.hwCaps.dpcTriCaps = prim_caps();
    g.hwCaps.dwDeviceRenderBitDepth = 0x500;
    g.hwCaps.dwMaxVertexCount = 2048;
    g.dwNumTextureFormats = 13;
    // Only the address is stored, so the list may still be empty at this point.
    // vD3DFillTextureFormats fills it before a device gets its copy, and the 13 above must match
    // the array's size.
    g.lpTextureFormats = gTextureFormats;
    return g;
}();

// Clearing comes after setting, so a bit named in both masks ends up clear. Source blend caps of
// 0x1FFF with 0x4C0 to clear become 0x1B3F.
void edit_both(D3DHAL_GLOBALDRIVERDATA& g, DWORD D3DPRIMCAPS::* field, DWORD set, DWORD clear) {
    for (D3DPRIMCAPS* c : {&g.hwCaps.dpcLineCaps, &g.hwCaps.dpcTriCaps}) c->*field = (c->*field | set) & ~clear;
}

// The DirectX 8 formats: D3DFORMAT code (or FourCC) and the operations.
struct FORMAT8 {
    DWORD dwFormat, dwOps;
    BOOL bFourCC;
};
// The ten uncompressed formats come first because ulD3DFormatCount8 hides the compressed ones by
// cutting the list at 10. A new entry must keep that split, and the limits 10 and 15 must follow
// it.
constexpr FORMAT8 kFormats8[15] = {
    {24, 0x19, FALSE}, {25, 0x119, FALSE}, {26, 0x19, FALSE}, {23, 0xC19, FALSE}, {22, 0xC19, FALSE},
    {21, 0x119, FALSE}, {27, 0x1, FALSE}, {70, 0xC0, FALSE}, {71, 0xC0, FALSE}, {75, 0xC0, FALSE},
    {MAKEFOURCC('D', 'X', 'T', '1'), 0x1, TRUE}, {MAKEFOURCC('D', 'X', 'T', '2'), 0x1, TRUE},
    {MAKEFOURCC('D', 'X', 'T', '3'), 0x1, TRUE}, {MAKEFOURCC('D', 'X', 'T', '4'), 0x1, TRUE},
    {MAKEFOURCC('D', 'X', 'T', '5'), 0x1, TRUE},
};

}  // namespace

VOID vD3DFillGlobalDriverData(D3DDEVICEDATA* pDev) {
    D3DHAL_GLOBALDRIVERDATA& g = gTemplate;
    if (pDev->bAntiAlias) {
        edit_both(g, &D3DPRIMCAPS::dwRasterCaps, 0xC00, 0);
    }
    // The setting 2 allows 16-bit depth only, 1 allows 16 and 24, and any other value, 0 included,
    // allows 32 as well.
    g.hwCaps.dwDeviceZBufferBitDepth = pDev->ulZBufferBitDepth == 2 ? DDBD_16 : pDev->ulZBufferBitDepth == 1 ? DDBD_16 | DDBD_24
                                                                                                          : DDBD_16 | DDBD_24 | DDBD_32;
    // Without table fog two raster bits go: 0x2101B7 becomes 0x100B7.
    if (!pDev->bTableFog) edit_both(g, &D3DPRIMCAPS::dwRasterCaps, 0, 0x100 | 0x200000);
    edit_both(g, &D3DPRIMCAPS::dwSrcBlendCaps, 0, 0x4C0);
    edit_both(g, &D3DPRIMCAPS::dwDestBlendCaps, 0, 0xC0);
    // TRUE gives the 13 entries that dwNumTextureFormats announces.
    vD3DFillTextureFormats(TRUE);
    // The structure is copied by value, so later edits to GlobalData stay with this device, while
    // lpTextureFormats in each copy still points to the one shared list.
    pDev->GlobalData = g;
}

VOID vD3DFillExtendedCaps(D3DDEVICEDATA* pDev, D3DHAL_D3DEXTENDEDCAPS* pCaps) {
    std::memset(pCaps, 0, sizeof *pCaps);
    pCaps->dwSize = sizeof *pCaps;
    pCaps->dwMinTextureWidth = pCaps->dwMinTextureHeight = 1;
    pCaps->dwMaxTextureWidth = pCaps->dwMaxTextureHeight = 1024;
    pCaps->dwFVFCaps = 0x80002;
    pCaps->wMaxTextureBlendStages = 3;
    pCaps->wMaxSimultaneousTextures = 2;
    // Class 0 gets the smaller stencil and texture operation sets, and its dwMaxAnisotropy stays 0
    // from the memset.
    if (pDev->ulChipClass == 0) {
        pCaps->dwStencilCaps = 63;
        pCaps->dwTextureOpCaps = 0xAF9FF;
    } else {
        pCaps->dwStencilCaps = 255;
        pCaps->dwTextureOpCaps = 0x1EFFFF;
        pCaps->dwMaxAnisotropy = 16;
    }
}

// Writes a four-byte count followed by that many DDPIXELFORMAT records and returns the bytes used.
// With all three formats this is 4 + 3 * 32 = 100, which the buffer at pj must be able to hold.
ULONG ulD3DFillZPixelFormats(D3DDEVICEDATA* pDev, BYTE* pj) {
    // There is one element for each add call below; add has no bounds check, so a fourth format
    // needs a larger array.
    DDPIXELFORMAT a[3];
    std::memset(a, 0, sizeof a);
    ULONG c = 0;
    auto add = [&](DWORD flags, DWORD depth, DWORD zmask, DWORD stencil, DWORD smask) {
        DDPIXELFORMAT& f = a[c++];
        f.dwSize = sizeof f;
        f.dwFlags = flags;
        f.dwZBufferBitDepth = depth;
        f.dwStencilBitDepth = stencil;
        f.dwZBitMask = zmask;
        f.dwStencilBitMask = smask;
    };
    add(DDPF_ZBUFFER, 16, 0xFFFF, 0, 0);
    if (pDev->ulZBufferBitDepth == 0) add(DDPF_ZBUFFER, 32, 0xFFFFFFFF, 0, 0);
    // The depth of 32 counts the whole pixel: 24 bits of Z in the low part and 8 of stencil on
    // top, which is why the two masks do not overlap.
    if (pDev->bDisableStencil == 0) add(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 32, 0x00FFFFFF, 8, 0xFF000000);
    std::memcpy(pj, &c, 4);
    std::memcpy(pj + 4, a, c * sizeof(DDPIXELFORMAT));
    return 4 + c * sizeof(DDPIXELFORMAT);
}

// Both a nonzero chip class and the export setting are needed for the five compressed entries.
ULONG ulD3DFormatCount8(D3DDEVICEDATA* pDev) { return pDev->ulChipClass && pDev->bExportCompressedTex ? 15 : 10; }

// The index is checked against the whole table, not against the device's count, so a caller must
// stop at ulD3DFormatCount8 itself. For an index of 15 or more *pf is left unwritten.
BOOL bD3DFormat8(ULONG i, DDPIXELFORMAT* pf) {
    if (i >= 15) return FALSE;
    std::memset(pf, 0, sizeof *pf);
    pf->dwSize = sizeof *pf;
    // The code is passed in dwFourCC for both kinds; DDPF_FOURCC is added for the compressed ones
    // only.
    pf->dwFlags = DDPF_D3DFORMAT | (kFormats8[i].bFourCC ? DDPF_FOURCC : 0);
    pf->dwFourCC = kFormats8[i].dwFormat;
    pf->dwOperations = kFormats8[i].dwOps;
    return TRUE;
}

VOID vD3DFillCaps8(D3DDEVICEDATA* pDev, D3DCAPS8* pCaps) {
    // This must precede the reading of dwTextureCaps below: 0xF becomes 0x400F, and that is what
    // TextureCaps reports. The bit stays in GlobalData, and repeated calls change nothing more.
    pDev->GlobalData.hwCaps.dpcLineCaps.dwTextureCaps |= 0x4000;
    pDev->GlobalData.hwCaps.dpcTriCaps.dwTextureCaps |= 0x4000;
    std::memset(pCaps, 0, sizeof *pCaps);
    const DD_HALINFO* pHal = pD3DHalInfoCopy();
    // The primitive caps come from the triangle set; the line set is not consulted.
    const D3DPRIMCAPS& t = pDev->GlobalData.hwCaps.dpcTriCaps;
    pCaps->Caps = pHal->ddCaps.dwCaps;
    pCaps->Caps2 = pHal->ddCaps.dwCaps2;
    pCaps->DevCaps = pDev->GlobalData.hwCaps.dwDevCaps;
    pCaps->PrimitiveMiscCaps = t.dwMiscCaps;
    pCaps->RasterCaps = t.dwRasterCaps;
    pCaps->ZCmpCaps = t.dwZCmpCaps;
    pCaps->SrcBlendCaps = t.dwSrcBlendCaps;
    pCaps->DestBlendCaps = t.dwDestBlendCaps;
    pCaps->AlphaCmpCaps = t.dwAlphaCmpCaps;
    pCaps->ShadeCaps = t.dwShadeCaps;
    pCaps->TextureCaps = t.dwTextureCaps;
    pCaps->TextureFilterCaps = t.dwTextureFilterCaps;
    pCaps->TextureAddressCaps = t.dwTextureAddressCaps;
    pCaps->LineCaps = 31;
    pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = 1024;
    D3DHAL_D3DEXTENDEDCAPS ec;
    // Going through the extended caps keeps the values that depend on the chip class the same in
    // both answers.
    vD3DFillExtendedCaps(pDev, &ec);
    pCaps->StencilCaps = ec.dwStencilCaps;
    pCaps->TextureOpCaps = ec.dwTextureOpCaps;
    pCaps->MaxAnisotropy = ec.dwMaxAnisotropy;
    // This and the next two values repeat constants of vD3DFillExtendedCaps, as does the texture
    // size of 1024 above, so they must be changed together.
    pCaps->FVFCaps = 0x80002;
    pCaps->MaxTextureBlendStages = 3;
    pCaps->MaxSimultaneousTextures = 2;
    pCaps->MaxPointSize = 16.0f;
    pCaps->MaxPrimitiveCount = 65535;
    pCaps->MaxVertexIndex = 0xFFFFFFFF;
    pCaps->MaxStreams = 1;
    pCaps->MaxStreamStride = 0xFFFFFFFF;
}
