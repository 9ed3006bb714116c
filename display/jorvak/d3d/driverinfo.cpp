// GetDriverInfo: the questions the runtime asks by GUID. Each copy is clamped to the size the caller
// expects; every answered GUID reports DD_OK.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dx/d3ddp2.h"
#include "dx/ddguids.h"
#include "jorvak/d3d/d3d.h"

namespace {

constexpr ULONG kWideAspectApps = 0x1000000;  // APPFLAGS: textures of any aspect ratio

BOOL bIs(const PDD_GETDRIVERINFODATA pd, const GUID& g) { return std::memcmp(&pd->guidInfo, &g, sizeof(GUID)) == 0; }

// Copies min(expected, cj) bytes and reports DD_OK; returns the count copied.
DWORD cjAnswer(PDD_GETDRIVERINFODATA pd, const VOID* pv, DWORD cj) {
    DWORD n = std::min<DWORD>(pd->dwExpectedSize, cj);
    if (pd->lpvData) std::memcpy(pd->lpvData, pv, n);
    pd->ddRVal = DD_OK;
    return n;
}

// The DirectX 8 questions behind GUID_GetDriverInfo2: the format count and one format entry.
VOID vGetDriverInfo2(PDEV* ppdev, PDD_GETDRIVERINFODATA pd) {
    if (!pd->lpvData || pd->dwExpectedSize < sizeof(DD_GETDRIVERINFO2DATA)) return;
    DD_GETDRIVERINFO2DATA head;
    std::memcpy(&head, pd->lpvData, sizeof head);
    if (head.dwMagic != D3DGDI2_MAGIC) return;
    auto* pj = static_cast<BYTE*>(pd->lpvData);
    if (head.dwType == D3DGDI2_TYPE_GETFORMATCOUNT && pd->dwExpectedSize >= sizeof(DD_GETFORMATCOUNTDATA)) {
        ULONG c = ppdev->pvD3DFormats ? ppdev->cD3DFormats : 0;
        std::memcpy(pj + offsetof(DD_GETFORMATCOUNTDATA, dwFormatCount), &c, 4);
        pd->dwActualSize = sizeof(DD_GETFORMATCOUNTDATA);
        pd->ddRVal = DD_OK;
    } else if (head.dwType == D3DGDI2_TYPE_GETFORMAT && pd->dwExpectedSize >= sizeof(DD_GETFORMATDATA)) {
        ULONG i;
        std::memcpy(&i, pj + offsetof(DD_GETFORMATDATA, dwFormatIndex), 4);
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
    pd->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (bIs(pd, GUID_D3DCallbacks3)) {
        D3DHAL_CALLBACKS3 cb{};
        cb.dwSize = std::min<DWORD>(pd->dwExpectedSize, sizeof cb);
        cb.dwFlags = D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2;
        cb.ValidateTextureStageState = ValidateTextureStageState;
        cb.DrawPrimitives2 = DrawPrimitives2;
        cjAnswer(pd, &cb, sizeof cb);
        pd->dwActualSize = sizeof cb;
    } else if (bIs(pd, GUID_D3DParseUnknownCommandCallback)) {
        ppdev->pfnParseUnknownCommand = pd->lpvData;
        pd->ddRVal = DD_OK;
    } else if (bIs(pd, GUID_D3DExtendedCaps)) {
        D3DHAL_D3DEXTENDEDCAPS x{};
        x.dwSize = std::min<DWORD>(pd->dwExpectedSize, sizeof x);
        x.dwMinTextureWidth = x.dwMinTextureHeight = 1;
        x.dwMaxTextureWidth = x.dwMaxTextureHeight = 2048;
        x.dwMaxTextureAspectRatio = (ppdev->flAppFlags & kWideAspectApps) ? 2048 : 1;
        x.dwFVFCaps = 0x100001;
        x.dwTextureOpCaps = 0x100F;
        x.wMaxTextureBlendStages = x.wMaxSimultaneousTextures = 1;
        x.dvMaxVertexW = std::bit_cast<D3DVALUE>(0x501502F9u);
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
    } else if (bIs(pd, GUID_GetDriverInfo2)) {
        vGetDriverInfo2(ppdev, pd);
    }
    return DDHAL_DRIVER_HANDLED;
}
