// The Direct3D questions of GetDriverInfo: the callbacks of the newer interface, the Z formats, the
// extended capabilities, the surface-handle callbacks and the DirectX 8 questions.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// Answers driver queries by matching the request's GUID, building the reply in a local structure
// from the device's settings and copying out no more than the caller expects. The result code
// starts as not available and turns to DD_OK once a branch has answered, so a branch that gives up
// simply leaves it alone. The DirectX 8 questions share one GUID and are told apart by a header in
// the caller's buffer, which the reply then overwrites. The extended capabilities also feed the
// DirectX 8 ones, so both replies agree on guard band, stencil and texture operations.
BOOL bIs(const DD_GETDRIVERINFODATA* p, const GUID& g) { return std::memcmp(&p->guidInfo, &g, sizeof g) == 0; }

// At most dwExpectedSize bytes of the answer, which is DD_OK.
VOID vCopy(DD_GETDRIVERINFODATA* p, const void* pv, DWORD cj) {
    // A null buffer still counts as answered: nothing is copied, yet the result is DD_OK.
    // dwActualSize is left to the callers, some of which report the full size and others the
    // clipped one.
    if (p->lpvData) std::memcpy(p->lpvData, pv, std::min(p->dwExpectedSize, cj));
    p->ddRVal = DD_OK;
}

// The extent on either side; extendedCaps negates it for left and top. It is zero with the setting
// off, and also with antialiasing and TCL both on.
float fGuardBand(const D3DSETTINGS& s) {
    if (!s.RasterGuardbandEnable) return 0.0f;
    if (!s.AntiAlias) return 2047.0f;
    return s.TCL ? 0.0f : 1364.3334f;
}

// Starts from zero, so without TCL the light, clip-plane, blend-matrix and vertex-processing
// fields stay 0. vCaps8 takes only some of these fields and sets the texture limits and TCL fields
// itself, so those must be changed in both places.
D3DHAL_D3DEXTENDEDCAPS extendedCaps(const D3DSETTINGS& s) {
    D3DHAL_D3DEXTENDEDCAPS c{};
    c.dwSize = sizeof c;
    c.dwMinTextureWidth = c.dwMinTextureHeight = 1;
    c.dwMaxTextureWidth = c.dwMaxTextureHeight = 2048;
    c.dwMaxStippleWidth = c.dwMaxStippleHeight = 32;
    c.dwMaxTextureRepeat = c.dwMaxTextureAspectRatio = 2048;
    c.dwMaxAnisotropy = 16;
    const float g = fGuardBand(s);
    c.dvGuardBandLeft = c.dvGuardBandTop = -g;
    c.dvGuardBandRight = c.dvGuardBandBottom = g;
    // The same bit makes cZFormats list the format with 8 stencil bits, so stencil operations are
    // offered only together with that format.
    c.dwStencilCaps = (s.ZFormats & 4) ? 0xAF : 0;
    c.dwFVFCaps = s.NumExportedTexStages;
    c.dwTextureOpCaps = s.ExportBumpMappedTex ? 0x3BEFBFF : 0x39EFBFF;
    c.wMaxTextureBlendStages = 8;
    c.wMaxSimultaneousTextures = static_cast<WORD>(s.NumExportedTexStages);
    c.dvMaxVertexW = 1e10f;
    if (s.TCL) {
        c.dwMaxActiveLights = 8;
        c.wMaxUserClipPlanes = 6;
        c.wMaxVertexBlendMatrices = static_cast<WORD>(s.MaxMatrixBlend);
        c.dwVertexProcessingCaps = 0x3F;
    }
    return c;
}

// The count, then one pixel format per bit of "ZFormats".
DWORD cZFormats(const D3DSETTINGS& s, DDPIXELFORMAT* apf) {
    DWORD c = 0;
    // Entries are packed from the front in bit order, without gaps: ZFormats 5 gives the 16-bit
    // format, then the one with stencil, and a count of 2. Four bits are tested, so apf needs room
    // for four.
    auto add = [&](DWORD flags, DWORD depth, DWORD stencil, DWORD zmask, DWORD smask) {
        DDPIXELFORMAT& f = apf[c++];
        std::memset(&f, 0, sizeof f);
        f.dwSize = 32;
        f.dwFlags = flags;
        f.dwZBufferBitDepth = depth;
        f.dwStencilBitDepth = stencil;
        f.dwZBitMask = zmask;
        f.dwStencilBitMask = smask;
    };
    if (s.ZFormats & 1) add(0x400, 16, 0, 0xFFFF, 0);
    // The setting changes only the reported depth, 24 or 32; the mask covers 24 bits either way.
    if (s.ZFormats & 2) add(0x400, s.Edit24ZPixelFormat ? 24 : 32, 0, 0xFFFFFF, 0);
    if (s.ZFormats & 4) add(0x4400, 32, 8, 0xFFFFFF, 0xFF000000);
    if (s.ZFormats & 8) add(0x400, 32, 0, 0xFFFFFFFF, 0);
    return c;
}

VOID vCaps8(D3DDEVICEDATA* pDev, DD_GETDRIVERINFODATA* p) {
    const D3DSETTINGS& s = pDev->s;
    const D3DDEVICEDESC_V1& d = pDev->global.hwCaps;
    const D3DHAL_D3DEXTENDEDCAPS x = extendedCaps(s);
    D3DCAPS8 c{};
    c.Caps = pDev->halInfo.ddCaps.dwCaps;
    c.Caps2 = pDev->halInfo.ddCaps.dwCaps2 | 0x80000;
    c.PresentationIntervals = 1;
    // These two bits are forced on or off by the settings, whatever hwCaps holds; the second needs
    // TCL as well.
    c.DevCaps = s.LVB ? d.dwDevCaps | 0x02000000 : d.dwDevCaps & ~0x02000000u;
    c.DevCaps = (s.PureDevice && s.TCL) ? c.DevCaps | 0x100000 : c.DevCaps & ~0x100000u;
    const D3DPRIMCAPS& t = d.dpcTriCaps;
    c.PrimitiveMiscCaps = t.dwMiscCaps;
    c.RasterCaps = t.dwRasterCaps | (s.AntiAlias == 1 ? 0x800000 : 0);
    c.ZCmpCaps = t.dwZCmpCaps;
    c.SrcBlendCaps = t.dwSrcBlendCaps;
    c.DestBlendCaps = t.dwDestBlendCaps;
    c.AlphaCmpCaps = t.dwAlphaCmpCaps;
    c.ShadeCaps = t.dwShadeCaps;
    c.TextureCaps = t.dwTextureCaps;
    c.TextureFilterCaps = t.dwTextureFilterCaps;
    c.TextureAddressCaps = t.dwTextureAddressCaps | 0x20;
    c.CubeTextureFilterCaps = 0x03000300;  // point and linear, minification and magnification
    c.LineCaps = 0x1F;
    c.MaxTextureWidth = c.MaxTextureHeight = 2048;
    c.MaxTextureRepeat = c.MaxTextureAspectRatio = 2048;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = x.dvGuardBandLeft, c.GuardBandTop = x.dvGuardBandTop;
    c.GuardBandRight = x.dvGuardBandRight, c.GuardBandBottom = x.dvGuardBandBottom;
    c.StencilCaps = x.dwStencilCaps;
    c.FVFCaps = x.dwFVFCaps;
    c.TextureOpCaps = x.dwTextureOpCaps;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = s.NumExportedTexStages;
    if (s.TCL) c.VertexProcessingCaps = 0x7F, c.MaxActiveLights = 8, c.MaxUserClipPlanes = 6, c.MaxVertexBlendMatrices = s.MaxMatrixBlend;
    c.MaxPointSize = s.PointSprites ? 64.0f : 1.0f;
    c.MaxPrimitiveCount = 0xFFFF;
    c.MaxVertexIndex = pDev->ulChipFamily == 8 ? 0xFFFFFF : 0xFFFF;
    c.MaxStreams = std::min<DWORD>(s.MaxVertexStreams, 8);
    c.MaxStreamStride = 1024;
    const DWORD v = s.VertexShaderVersion, ps = s.PixelShaderVersion;
    // The setting is ten times the major version plus the minor: 11 becomes 0xFFFE0101, and 0
    // becomes 0xFFFE0000 with no constants.
    c.VertexShaderVersion = 0xFFFE0000 | (v / 10) << 8 | (v % 10);
    c.MaxVertexShaderConst = v ? 96 : 0;
    c.PixelShaderVersion = 0xFFFF0000 | (ps / 10) << 8 | (ps % 10);
    if (s.VolTxEnable) c.MaxVolumeExtent = 256, c.VolumeTextureFilterCaps = 0x03000300, c.VolumeTextureAddressCaps = 0x37;
    vCopy(p, &c, sizeof c);
    p->dwActualSize = std::min<DWORD>(p->dwExpectedSize, sizeof c);
}

// The DirectX 8 questions: the request's header says which.
VOID vDriverInfo2(D3DDEVICEDATA* pDev, DD_GETDRIVERINFODATA* p) {
    // The caller must already have checked that lpvData is set and holds a whole header. It is
    // copied out first because the answer goes into the same buffer.
    DD_GETDRIVERINFO2DATA header;
    std::memcpy(&header, p->lpvData, sizeof header);
    switch (header.dwType) {
    case D3DGDI2_TYPE_GETD3DCAPS8: vCaps8(pDev, p); break;
    case D3DGDI2_TYPE_GETFORMATCOUNT: {
        DD_GETFORMATCOUNTDATA q{};
        q.gdi2 = header;
        q.dwFormatCount = pDev->cFormats8;
        vCopy(p, &q, sizeof q);
        p->dwActualSize = std::min<DWORD>(p->dwExpectedSize, sizeof q);
        break;
    }
    case D3DGDI2_TYPE_GETFORMAT: {
        // The format index arrives in the caller's buffer, so the whole structure must be there
        // before it is read. Both early exits leave the result at not available.
        if (p->dwExpectedSize < sizeof(DD_GETFORMATDATA)) break;
        DD_GETFORMATDATA q;
        std::memcpy(&q, p->lpvData, sizeof q);
        if (q.dwFormatIndex >= pDev->cFormats8) break;  // an index of the caller's is checked before use
        q.gdi2 = {};
        q.format = pDev->aFormat8[q.dwFormatIndex];
        vCopy(p, &q, sizeof q);
        p->dwActualSize = sizeof q;
        break;
    }
    default: break;
    }
}

}  // namespace

BOOL bD3DGetDriverInfo(PVOID pDevice, DD_GETDRIVERINFODATA* p) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (!pDev || !p) return FALSE;
    p->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (bIs(p, GUID_D3DCallbacks3)) {
        D3DHAL_CALLBACKS3 cb{};
        cb.dwSize = std::min<DWORD>(p->dwExpectedSize, sizeof cb);
        cb.DrawPrimitives2 = D3DDrawPrimitives2;
        cb.ValidateTextureStageState = D3DValidateTextureStageState;
        cb.dwFlags = D3DHAL3_CB32_DRAWPRIMITIVES2 | D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE;
        vCopy(p, &cb, sizeof cb);
        p->dwActualSize = sizeof cb;
    } else if (bIs(p, GUID_D3DParseUnknownCommandCallback)) {
        // Here lpvData is itself the callback to keep, not a buffer to fill, so nothing is copied
        // back.
        pDev->pfnParseUnknown = p->lpvData;
        p->ddRVal = DD_OK;
    } else if (bIs(p, GUID_ZPixelFormats)) {
        struct {
            DWORD c;
            DDPIXELFORMAT apf[4];
        } z{};
        z.c = cZFormats(pDev->s, z.apf);
        // Four bytes of count and 32 for each format found, so unused entries are not sent: two
        // formats make 68 bytes.
        const DWORD cj = 4 + 32 * z.c;
        vCopy(p, &z, cj);
        p->dwActualSize = std::min(p->dwExpectedSize, cj);
    } else if (bIs(p, GUID_D3DExtendedCaps)) {
        const D3DHAL_D3DEXTENDEDCAPS x = extendedCaps(pDev->s);
        vCopy(p, &x, sizeof x);
        p->dwActualSize = sizeof x;
    } else if (bIs(p, GUID_Miscellaneous2Callbacks)) {
        DD_MISCELLANEOUS2CALLBACKS m{sizeof m, 0xE, nullptr, DdCreateSurfaceEx, DdGetDriverState, DdDestroyDDLocal};
        vCopy(p, &m, sizeof m);
        p->dwActualSize = sizeof m;
    } else if (bIs(p, GUID_GetDriverInfo2)) {
        // Only a request whose second dword is the magic is one of the DirectX 8 questions.
        if (!p->lpvData || p->dwExpectedSize < sizeof(DD_GETDRIVERINFO2DATA)) return TRUE;
        DWORD aul[2];
        std::memcpy(aul, p->lpvData, sizeof aul);
        if (aul[1] == D3DGDI2_MAGIC) vDriverInfo2(pDev, p);
    } else {
        // An unknown GUID returns FALSE, whereas a known one that could not be answered returns
        // TRUE with the failure in ddRVal.
        return FALSE;
    }
    return TRUE;
}
