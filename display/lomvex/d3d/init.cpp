// Direct3D's part of the HAL information: the device caps, texture and Z formats and the context
// callbacks; the command mode from the registry; the AGP command-buffer record; the engine's start-up
// bits in the sequencer and the adapter's configuration space.
#include <cstring>

#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"

// Prepares what the driver reports about Direct3D and brings the engine to its starting state. The
// caps and format tables are static, and bInitD3D completes them, returns pointers to them and
// installs the context callbacks. It then waits for the engine to go idle before it touches the
// command-buffer record, the sequencer and the PCI configuration. The device pointer and the
// queue-reserve function defined here are what the emitters use for each draw.
#define IOCTL_VIDEO_3D_BENCH_PAT 0x23D408

PDEV* gppdevD3D;
ULONG gul3DRegOffset;
// The low byte of the registry value less 0x30, so the character '0' gives 0 and a missing value
// gives -48. Start-up tests it only against 0.
LONG glD3DCommandMode;
ULONG gBenchPatterns[4];
D3DNTHAL_CALLBACKS gD3DCallbacks;

namespace {
// Adapts vQueueReserve to the one-argument pointer by supplying the current device, so gppdevD3D
// has to be set before it runs.
ULONG bD3dQueueReserve(ULONG n) {
    vQueueReserve(gppdevD3D, n);
    return 1;
}
}  // namespace

// Set before any Direct3D call can reach it, and again by each start-up.
ULONG (*gpfnQueueReserve)(ULONG n) = bD3dQueueReserve;

namespace {
constexpr ULONG kPciAddress = 0xCF8, kPciData = 0xCFC;
constexpr ULONG kVendor = 0x7D15;
constexpr ULONG kDevCapsDp2 = D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;

// The raster caps, the third word, are zero here; bInitD3D gives lines and triangles different
// values.
constexpr D3DPRIMCAPS kPrimCaps = {56, 0x73, 0, 0xFF, 0x1FFF, 0x1FFF, 0xFF, 0x000C528A, 0x0F, 0x0303033F, 0xCF, 0x17, 0, 0};

D3DDEVICEDESC_V1 gD3DHwCaps = {
    sizeof(D3DDEVICEDESC_V1), 0x1E3, 2, 0x1651, {8, 0}, 0, {16, 0, 0, 0}, kPrimCaps, kPrimCaps, 0x500, 0x500, 0, 0};
D3DNTHAL_GLOBALDRIVERDATA gD3DGlobalDriverData;

// The masks sit in unions, so a luminance format passes its luminance mask in the place of red.
DDSURFACEDESC texture(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), flags, 0, {bits}, {r}, {g}, {b}, {a}};
    return d;
}

// The number of entries must agree with dwNumTextureFormats, which bInitD3D sets to 8.
DDSURFACEDESC gD3DTextureFormats[8] = {
    texture(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0),
    texture(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),
    texture(DDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0),
    texture(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
    texture(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    texture(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    texture(DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0),
    texture(DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0x00FF, 0, 0, 0xFF00),
};

struct ZFORMATS {
    DWORD dwCount;
    DDPIXELFORMAT aFormats[7];
};
// A 4-byte count and seven formats of 32 bytes: the check proves there is no padding between them.
static_assert(sizeof(ZFORMATS) == 228);

// `bits` counts the whole pixel, stencil included: 32 bits with 8 of stencil leave 24 for depth,
// hence the masks 0x00FFFFFF and 0xFF000000.
constexpr DDPIXELFORMAT zf(DWORD flags, DWORD bits, DWORD stencil, DWORD z, DWORD s) {
    return {sizeof(DDPIXELFORMAT), flags, 0, {bits}, {stencil}, {z}, {s}, {0}};
}
constexpr DWORD kZ = DDPF_ZBUFFER, kZS = DDPF_ZBUFFER | DDPF_STENCILBUFFER;
constexpr ZFORMATS kZFormats = {5,
                                {zf(kZ, 32, 0, 0xFFFFFFFF, 0), zf(kZS, 32, 8, 0x00FFFFFF, 0xFF000000),
                                 zf(kZS, 32, 4, 0x0FFFFFFF, 0xF0000000), zf(kZS, 32, 2, 0x3FFFFFFF, 0xC0000000),
                                 zf(kZ, 16, 0, 0xFFFF, 0), zf(kZS, 32, 1, 0x7FFFFFFF, 0x80000000),
                                 zf(kZS, 16, 1, 0x7FFF, 0x8000)}};

D3DHAL_D3DEXTENDEDCAPS extendedCaps() {
    D3DHAL_D3DEXTENDEDCAPS c{};
    c.dwSize = sizeof c;
    c.dwMinTextureWidth = c.dwMinTextureHeight = 1;
    c.dwMaxTextureWidth = c.dwMaxTextureHeight = 2048;
    c.dwStencilCaps = 0xFF;
    c.dwFVFCaps = 8;
    c.dwTextureOpCaps = 0x1EFFFF;
    c.wMaxTextureBlendStages = 8;
    c.wMaxSimultaneousTextures = 2;
    return c;
}
const D3DHAL_D3DEXTENDEDCAPS kExtendedCaps = extendedCaps();


ULONG ulPciRead(ULONG address) {
    // The address port selects the register that the data port then reaches, so the two accesses
    // belong together in this order.
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kPciAddress), address);
    return READ_PORT_ULONG(reinterpret_cast<PULONG>(kPciData));
}

// The start-up value of configuration register 0x58 goes to the display adapter at bus 1, device 0
// only: another device there would take it as its own setting.
VOID vSetPciStartup() {
    // Bit 31 enables the configuration access and bits 16 to 23 hold the bus number, here 1;
    // device and function are 0.
    constexpr ULONG kDevice = 0x80010000;
    ULONG ids = ulPciRead(kDevice);
    ULONG cls = ulPciRead(kDevice | 0x08);
    // The low half of the first register is the vendor, and the top byte of register 0x08 is the
    // base class, where 3 means display.
    if ((ids & 0xFFFF) != kVendor || (cls >> 24) != 0x03) {
        vDebugPrint(1, "bInitD3D: no display adapter at bus 1 device 0\n");
        return;
    }
    ULONG v = ulPciRead(kDevice | 0x58);
    // Relies on the address port still selecting 0x58 from the read just before; another
    // configuration access in between would send the write elsewhere. Only the top byte changes:
    // 0x02004411 becomes 0x0D004411.
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kPciData), (v & 0x00FFFFFF) | 0x0D000000);
}
}  // namespace

const VOID* pvD3DZPixelFormats() { return &kZFormats; }
const D3DHAL_D3DEXTENDEDCAPS& d3dExtendedCaps() { return kExtendedCaps; }

BOOL bInitD3D(PDEV* ppdev, D3DNTHAL_GLOBALDRIVERDATA** ppData, D3DNTHAL_CALLBACKS** ppCallbacks) {
    gul3DRegOffset = ppdev->ulChipCode == 16 && ppdev->ulRevision >= 0x31 ? 0x8000 : 0;
    // If the request fails, a zero first pattern replaces whatever an earlier start left there.
    if (!bIoctl(ppdev, IOCTL_VIDEO_3D_BENCH_PAT, nullptr, 0, gBenchPatterns, sizeof gBenchPatterns))
        gBenchPatterns[0] = 0;
    gppdevD3D = ppdev;
    ULONG ulValue = 0;
    BOOL bNoMemory = FALSE;
    bReadRegistry(ppdev, "Tov.3D.3DCommand", &ulValue, &bNoMemory);
    // Only a shortage of memory stops the start-up, and it does so before either output pointer is
    // set.
    if (bNoMemory) return FALSE;
    // A missing value leaves the reply zero.
    glD3DCommandMode = static_cast<LONG>(ulValue & 0xFF) - 0x30;

    // Plain assignments and an OR, so repeating the start-up gives the same caps.
    gD3DHwCaps.dpcLineCaps.dwRasterCaps = 0x000421B7;
    gD3DHwCaps.dpcTriCaps.dwRasterCaps = 0x003421B7;
    gD3DHwCaps.dwDevCaps |= kDevCapsDp2;
    std::memset(&gD3DGlobalDriverData, 0, sizeof gD3DGlobalDriverData);
    gD3DGlobalDriverData.dwSize = sizeof gD3DGlobalDriverData;
    // Copied by value, so the changes to gD3DHwCaps have to come first.
    gD3DGlobalDriverData.hwCaps = gD3DHwCaps;
    gD3DGlobalDriverData.dwNumTextureFormats = 8;
    gD3DGlobalDriverData.lpTextureFormats = gD3DTextureFormats;
    gD3DCallbacks.dwSize = sizeof gD3DCallbacks;
    gD3DCallbacks.ContextCreate = D3dContextCreate;
    gD3DCallbacks.ContextDestroy = D3dContextDestroy;
    *ppData = &gD3DGlobalDriverData;
    *ppCallbacks = &gD3DCallbacks;
    gpfnQueueReserve = bD3dQueueReserve;

    vWaitEngineIdle(ppdev);
    VIDEO_GLOBAL_VARIABLE* pg = ppdev->pGlobal;
    // Without an AGP command buffer the record keeps its previous contents.
    if (pg->ulAgpCmdBus) {
        pg->ulCmdBufBus = pg->ulAgpCmdBus;
        pg->ulCmdBufKernel = pg->ulAgpCmdKernel;
        pg->ulCmdBufWrite = pg->ulAgpCmdKernel;
        pg->ulCmdBufOn = 1;
        pg->ulCmdBufMiniport = static_cast<ULONG>(ulAddr(ppdev->hDriver));
    }
    pg->ulAgpCmdKernel2 = pg->ulAgpCmdKernel;
    // Bits 3 and 4 are cleared and come back only in mode 0, whose value 0x5A contains them. From
    // 0x99, mode 0 gives 0xDB and any other mode 0x83.
    vSeqWrite(ppdev, 0x1E, static_cast<UCHAR>((jSeqRead(ppdev, 0x1E) & ~0x18) | (glD3DCommandMode == 0 ? 0x5A : 0x02)));
    vSetPciStartup();
    return TRUE;
}

// Leaves the request to DirectDraw and its data untouched.
DWORD APIENTRY DdGetDriverState(PDD_GETDRIVERSTATEDATA) { return DDHAL_DRIVER_NOTHANDLED; }
