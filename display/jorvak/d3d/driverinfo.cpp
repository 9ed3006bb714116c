// GetDriverInfo: the questions the runtime asks by GUID. Each copy is clamped to the size the caller
// expects; every answered GUID reports DD_OK.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dx/d3ddp2.h"
#include "dx/ddguids.h"
#include "jorvak/d3d/d3d.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/videoport.h"

namespace {

constexpr ULONG kWideAspectApps = 0x1000000;  // APPFLAGS: textures of any aspect ratio

// Two applications are allowed textures of any aspect ratio; the flag stays once set.
VOID vCheckAspectRatioApps(PDEV* ppdev) {
    const CHAR* psz = ppdev->pShared->szAppName;
    // The comparison is case-sensitive and stops at the size of szAppName, so a name that fills
    // the field without a terminator is not read past its end.
    for (const char* pszApp : {"APP054.EXE", "APP070.SCR"})
        if (std::strncmp(psz, pszApp, sizeof ppdev->pShared->szAppName) == 0) ppdev->flAppFlags |= kWideAspectApps;
}

// Reads the flag without checking the application name, so vCheckAspectRatioApps has to run first,
// as both callers arrange. A limit of 2048 lets a 2048 by 1 texture through; 1 admits square ones
// only.
DWORD dwAspectRatio(const PDEV* ppdev) { return (ppdev->flAppFlags & kWideAspectApps) ? 2048 : 1; }

// The DirectX 8 capabilities: the HAL information as last handed out and the device description.
D3DCAPS8 caps8(PDEV* ppdev) {
    vCheckAspectRatioApps(ppdev);
    D3DCAPS8 c{};
    DD_HALINFO hi;
    // The HAL information is kept as an array of ULONGs; copying it into a DD_HALINFO gives access
    // to its fields without casting the array pointer.
    std::memcpy(&hi, ppdev->aulHalInfo, sizeof hi);
    const D3DDEVICEDESC_V1 d = D3DDeviceDesc(ppdev);
    // The triangle capabilities stand for all primitives here; only LineCaps below is set
    // separately.
    const D3DPRIMCAPS& t = d.dpcTriCaps;
    c.DeviceType = 1;
    c.Caps = hi.ddCaps.dwCaps;
    c.Caps2 = hi.ddCaps.dwCaps2;
    c.DevCaps = d.dwDevCaps;
    c.PrimitiveMiscCaps = t.dwMiscCaps;
    c.RasterCaps = t.dwRasterCaps;
    c.ZCmpCaps = t.dwZCmpCaps;
    c.SrcBlendCaps = t.dwSrcBlendCaps;
    c.DestBlendCaps = t.dwDestBlendCaps;
    c.AlphaCmpCaps = t.dwAlphaCmpCaps;
    c.ShadeCaps = t.dwShadeCaps;
    c.TextureCaps = t.dwTextureCaps | 0x4002;
    c.MaxTextureAspectRatio = dwAspectRatio(ppdev);
    c.TextureFilterCaps = 0x0303030F;
    c.TextureAddressCaps = 7;
    // The texture size, FVF, texture operation and blend stage values appear again as constants in
    // the GUID_D3DExtendedCaps answer, so a change here belongs there too.
    c.MaxTextureWidth = c.MaxTextureHeight = 2048;
    c.FVFCaps = 0x100001;
    c.TextureOpCaps = 0x100F;
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 1;
    c.LineCaps = 0x1F;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 256;
    c.VertexShaderVersion = 0xFFFE0000;
    c.PixelShaderVersion = 0xFFFF0000;
    return c;
}

BOOL bIs(const PDD_GETDRIVERINFODATA pd, const GUID& g) { return std::memcmp(&pd->guidInfo, &g, sizeof(GUID)) == 0; }

// Copies min(expected, cj) bytes and reports DD_OK; returns the count copied.
DWORD cjAnswer(PDD_GETDRIVERINFODATA pd, const VOID* pv, DWORD cj) {
    // With 20 bytes expected and a 36-byte answer, 20 are copied and returned. A null buffer
    // receives nothing, yet the status and the count are the same as for a real copy.
    DWORD n = std::min<DWORD>(pd->dwExpectedSize, cj);
    if (pd->lpvData) std::memcpy(pd->lpvData, pv, n);
    pd->ddRVal = DD_OK;
    return n;
}

// The DirectX 8 questions behind GUID_GetDriverInfo2: the capabilities, the format count and one
// format entry.
VOID vGetDriverInfo2(PDEV* ppdev, PDD_GETDRIVERINFODATA pd) {
    // Each early return, and a type that matches no branch, leaves ddRVal at the failure code
    // GetDriverInfo stored before the call.
    if (!pd->lpvData || pd->dwExpectedSize < sizeof(DD_GETDRIVERINFO2DATA)) return;
    DD_GETDRIVERINFO2DATA head;
    // The buffer carries the question in and the answer out, so the header is copied first; the
    // capabilities overwrite it from its first byte.
    std::memcpy(&head, pd->lpvData, sizeof head);
    if (head.dwMagic != D3DGDI2_MAGIC) return;
    auto* pj = static_cast<BYTE*>(pd->lpvData);
    if (head.dwType == D3DGDI2_TYPE_GETD3DCAPS8) {
        D3DCAPS8 c = caps8(ppdev);
        // Two expected sizes apply, the outer one and the one in the header, and the smallest of
        // three wins: 300 outside and 100 in the header copy 100 bytes.
        DWORD cj = std::min<DWORD>(std::min<DWORD>(pd->dwExpectedSize, head.dwExpectedSize), sizeof c);
        std::memcpy(pd->lpvData, &c, cj);
        pd->dwActualSize = cj;
        pd->ddRVal = DD_OK;
    } else if (head.dwType == D3DGDI2_TYPE_GETFORMATCOUNT && pd->dwExpectedSize >= sizeof(DD_GETFORMATCOUNTDATA)) {
        // Without a format table the count is 0 and the question still succeeds. Only the count
        // field is written, so the header stays as the caller sent it.
        ULONG c = ppdev->pvD3DFormats ? ppdev->cD3DFormats : 0;
        std::memcpy(pj + offsetof(DD_GETFORMATCOUNTDATA, dwFormatCount), &c, 4);
        pd->dwActualSize = sizeof(DD_GETFORMATCOUNTDATA);
        pd->ddRVal = DD_OK;
    } else if (head.dwType == D3DGDI2_TYPE_GETFORMAT && pd->dwExpectedSize >= sizeof(DD_GETFORMATDATA)) {
        ULONG i;
        std::memcpy(&i, pj + offsetof(DD_GETFORMATDATA, dwFormatIndex), 4);
        // Valid indices run from 0 to the count less one: with 5 formats, index 4 is answered and
        // index 5 fails.
        if (!ppdev->pvD3DFormats || i >= ppdev->cD3DFormats) return;
        std::memcpy(pj + offsetof(DD_GETFORMATDATA, format), static_cast<const DDPIXELFORMAT*>(ppdev->pvD3DFormats) + i,
                    sizeof(DDPIXELFORMAT));
        pd->dwActualSize = sizeof(DD_GETFORMATDATA);
        pd->ddRVal = DD_OK;
    }
}

}  // namespace

DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA pd) {
    auto* ppdev = reinterpret_cast<PDEV*>(pd->dhpdev);
    // Failure is the starting value, so a GUID that no branch below matches needs no code of its
    // own.
    pd->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (bIs(pd, GUID_D3DCallbacks3)) {
        D3DHAL_CALLBACKS3 cb{};
        // The size inside the structure is clamped to what the caller can hold, while dwActualSize
        // below reports the full structure.
        cb.dwSize = std::min<DWORD>(pd->dwExpectedSize, sizeof cb);
        cb.dwFlags = D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2;
        cb.ValidateTextureStageState = ValidateTextureStageState;
        cb.DrawPrimitives2 = DrawPrimitives2;
        cjAnswer(pd, &cb, sizeof cb);
        pd->dwActualSize = sizeof cb;
    } else if (bIs(pd, GUID_D3DParseUnknownCommandCallback)) {
        // The pointer itself is kept as the callback; nothing is copied from or written to it.
        ppdev->pfnParseUnknownCommand = pd->lpvData;
        pd->ddRVal = DD_OK;
    } else if (bIs(pd, GUID_D3DExtendedCaps)) {
        vCheckAspectRatioApps(ppdev);
        D3DHAL_D3DEXTENDEDCAPS x{};
        x.dwSize = std::min<DWORD>(pd->dwExpectedSize, sizeof x);
        x.dwMinTextureWidth = x.dwMinTextureHeight = 1;
        x.dwMaxTextureWidth = x.dwMaxTextureHeight = 2048;
        x.dwMaxTextureAspectRatio = dwAspectRatio(ppdev);
        x.dwFVFCaps = 0x100001;
        x.dwTextureOpCaps = 0x100F;
        x.wMaxTextureBlendStages = x.wMaxSimultaneousTextures = 1;
        // The bits are taken as an IEEE single, 1.0e10; a numeric cast of the same integer would
        // give about 1.34e9.
        x.dvMaxVertexW = std::bit_cast<D3DVALUE>(0x501502F9u);
        // Unlike most branches, this one reports the clamped count, not the full structure size.
        pd->dwActualSize = cjAnswer(pd, &x, sizeof x);
    } else if (bIs(pd, GUID_ZPixelFormats)) {
        struct {
            DWORD c;
            DDPIXELFORMAT pf;
        } z{};
        z.c = 1;
        z.pf.dwSize = sizeof(DDPIXELFORMAT);
        z.pf.dwFlags = DDPF_ZBUFFER;
        z.pf.dwZBufferBitDepth = 16;
        z.pf.dwZBitMask = 0xFFFF;
        // The 36 bytes are a 4-byte count and a 32-byte format; padding between them would shift
        // the format the runtime reads.
        static_assert(sizeof z == 36, "a count and one format");
        cjAnswer(pd, &z, sizeof z);
        pd->dwActualSize = sizeof z;
    } else if (bIs(pd, GUID_Miscellaneous2Callbacks)) {
        DD_MISCELLANEOUS2CALLBACKS cb{};
        cb.dwSize = sizeof cb;
        cb.dwFlags = DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE | DDHAL_MISC2CB32_DESTROYDDLOCAL;
        cb.CreateSurfaceEx = CreateSurfaceEx;
        cb.GetDriverState = GetDriverState;
        cb.DestroyDDLocal = DestroyDDLocal;
        cjAnswer(pd, &cb, sizeof cb);
        pd->dwActualSize = sizeof cb;
    } else if (bIs(pd, GUID_GetHeapAlignment)) {
        pd->ddRVal = DD_OK;
    } else if (bIs(pd, GUID_VideoPortCallbacks) && (ppdev->flModeAttributes & MODE_OVERLAY)) {
        // When the mode lacks MODE_OVERLAY the test above fails, no later branch matches this
        // GUID, and the failure code stands.
        DD_VIDEOPORTCALLBACKS cb;
        vFillVideoPortCallbacks(&cb);
        cjAnswer(pd, &cb, sizeof cb);
        pd->dwActualSize = sizeof cb;
    } else if (bIs(pd, GUID_VideoPortCaps)) {
        cjAnswer(pd, ppdev->aulVpCaps, sizeof ppdev->aulVpCaps);
        pd->dwActualSize = sizeof ppdev->aulVpCaps;
    } else if (bIs(pd, GUID_KernelCallbacks)) {
        DD_KERNELCALLBACKS cb;
        vFillKernelCallbacks(&cb);
        cjAnswer(pd, &cb, sizeof cb);
        pd->dwActualSize = sizeof cb;
    } else if (bIs(pd, GUID_KernelCaps)) {
        DDKERNELCAPS k{};
        k.dwSize = sizeof k;
        k.dwCaps = 0x13F;
        k.dwIRQCaps = 5;
        cjAnswer(pd, &k, sizeof k);
        pd->dwActualSize = sizeof k;
    } else if (bIs(pd, GUID_MotionCompCallbacks)) {
        DD_MOTIONCOMPCALLBACKS cb;
        vFillMoCompCallbacks(&cb);
        // This has to follow the fill call, which writes the same structure. The clamped size then
        // also serves as the copy length.
        cb.dwSize = std::min<DWORD>(pd->dwExpectedSize, sizeof cb);
        cjAnswer(pd, &cb, cb.dwSize);
        pd->dwActualSize = sizeof cb;
        // Records that the callbacks were asked for, whether or not a buffer was supplied to
        // receive them.
        ppdev->mc.bOffered = TRUE;
    } else if (bIs(pd, GUID_GetDriverInfo2)) {
        vGetDriverInfo2(ppdev, pd);
    }
    // Returned for unanswered GUIDs as well; the caller learns success or failure from ddRVal
    // alone.
    return DDHAL_DRIVER_HANDLED;
}
