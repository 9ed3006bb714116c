#include "d3d_driver.h"

#include <algorithm>
#include <cstring>

namespace d3dfixture {
namespace {

State g_state;
alignas(16) BYTE g_buffers[4][4096];  // the driver's own buffer memory

DDSURFACEDESC texture_format() {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, {32}, {0xFF0000}, {0xFF00}, {0xFF}, {0xFF000000}};
    return d;
}
DDSURFACEDESC g_formats[1] = {texture_format()};

DWORD APIENTRY ContextCreate(D3DNTHAL_CONTEXTCREATEDATA* d) {
    ++g_state.contexts;
    if (g_state.misuse == Misuse::ParseDuringCreate && g_state.parser) {
        BYTE command[8] = {D3DDP2OP_ZRANGE, 0, 1, 0};
        LPVOID next = nullptr;
        g_state.parser(command, &next);
    }
    d->dwhContext = g_state.misuse == Misuse::NullContextHandle ? 0
                    : g_state.misuse == Misuse::SameContextHandle ? 1
                                                                   : 0x1000 + g_state.contexts;
    d->ddrval = D3D_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY ContextDestroy(D3DNTHAL_CONTEXTDESTROYDATA* d) {
    d->ddrval = D3D_OK;
    return DDHAL_DRIVER_HANDLED;
}

D3DNTHAL_GLOBALDRIVERDATA g_global = [] {
    D3DNTHAL_GLOBALDRIVERDATA g{};
    g.dwSize = sizeof g;
    g.hwCaps.dwSize = sizeof g.hwCaps;
    g.hwCaps.dwDevCaps = D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
    g.dwNumTextureFormats = 1;
    g.lpTextureFormats = g_formats;
    return g;
}();

D3DNTHAL_CALLBACKS g_callbacks = [] {
    D3DNTHAL_CALLBACKS c{};
    c.dwSize = sizeof c;
    c.ContextCreate = ContextCreate;
    c.ContextDestroy = ContextDestroy;
    return c;
}();

DWORD APIENTRY CanCreateBuffer(DD_CANCREATESURFACEDATA* d) {
    const auto* desc = reinterpret_cast<const DDSURFACEDESC2*>(d->lpDDSurfaceDesc);
    d->ddRVal = desc->dwSize == sizeof(DDSURFACEDESC2) && !(desc->ddsCaps.dwCaps2 & DDSCAPS2_COMMANDBUFFER) ? DD_OK
                                                                                                              : E_NOTIMPL;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CreateBuffer(DD_CREATESURFACEDATA* d) {
    d->ddRVal = DD_OK;
    if (!g_state.driver_buffers) return DDHAL_DRIVER_HANDLED;  // fpVidMem stays 0: the runtime places it
    DD_SURFACE_GLOBAL* g = d->lplpSList[0]->lpGbl;
    for (int i = 0; i < 4; ++i)
        if (!g_state.buffer_used[i] && g->dwLinearSize <= sizeof g_buffers[i]) {
            g_state.buffer_used[i] = true;
            g->fpVidMem = reinterpret_cast<FLATPTR>(g_buffers[i]);
            return DDHAL_DRIVER_HANDLED;
        }
    d->ddRVal = DDERR_OUTOFVIDEOMEMORY;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyBuffer(DD_DESTROYSURFACEDATA* d) {
    for (int i = 0; i < 4; ++i)
        if (d->lpDDSurface->lpGbl->fpVidMem == reinterpret_cast<FLATPTR>(g_buffers[i])) g_state.buffer_used[i] = false;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY LockBuffer(DD_LOCKDATA* d) {
    d->lpSurfData = g_state.misuse == Misuse::LockBufferNoAddress ? nullptr : reinterpret_cast<LPVOID>(d->lpDDSurface->lpGbl->fpVidMem);
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY UnlockBuffer(DD_UNLOCKDATA* d) {
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DD_D3DBUFCALLBACKS g_buffer_callbacks = {sizeof(DD_D3DBUFCALLBACKS), 0x1F, CanCreateBuffer, CreateBuffer,
                                         DestroyBuffer, LockBuffer, UnlockBuffer};

template <typename T>
T at(const BYTE* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Fails the call at `command` as a driver reports it, or misreports the offset when told to.
void fail(D3DNTHAL_DRAWPRIMITIVES2DATA* d, const BYTE* base, const BYTE* command, HRESULT hr) {
    d->ddrval = hr;
    d->dwErrorOffset = DWORD(command - base);
    if (g_state.misuse == Misuse::ErrorOffsetOutside) d->dwErrorOffset = d->dwCommandOffset + d->dwCommandLength + 8;
    if (g_state.misuse == Misuse::ErrorOffsetMidCommand) d->dwErrorOffset += 2;
}

DWORD APIENTRY DrawPrimitives2(D3DNTHAL_DRAWPRIMITIVES2DATA* d) {
    if (g_state.misuse == Misuse::NotHandled) return DDHAL_DRIVER_NOTHANDLED;
    auto* base = reinterpret_cast<BYTE*>(d->lpDDCommands->lpGbl->fpVidMem);
    const BYTE* p = base + d->dwCommandOffset;
    const BYTE* end = p + d->dwCommandLength;
    d->ddrval = D3D_OK;
    if (g_state.render) g_state.render(*d);
    if (g_state.misuse == Misuse::WritePastCommands) const_cast<BYTE*>(end)[1] = 0x5A;
    if (g_state.misuse == Misuse::WritePastRenderStates) d->lpdwRStates[D3D_RENDER_STATES] = 1;
    if (g_state.misuse == Misuse::MoveVertexOffset) d->dwVertexOffset += 32;
    if (g_state.misuse == Misuse::SwapUnknownBuffer) {
        static DD_SURFACE_LOCAL stranger{};
        d->dwFlags |= D3DHALDP2_SWAPVERTEXBUFFER;
        d->lpDDVertex = &stranger;
    }
    if (g_state.vertex_type_refusal != D3D_OK) return fail(d, base, p, g_state.vertex_type_refusal), DDHAL_DRIVER_HANDLED;
    while (p < end) {
        const auto cmd = at<D3DHAL_DP2COMMAND>(p);
        const BYTE* r = p + sizeof cmd;
        g_state.ops.push_back(cmd.bCommand);
        switch (cmd.bCommand) {
        case D3DDP2OP_RENDERSTATE:
            for (WORD i = 0; i < cmd.wStateCount; ++i) {
                const auto rs = at<D3DHAL_DP2RENDERSTATE>(r + 8 * i);
                if (rs.RenderState == 0 || rs.RenderState >= D3D_RENDER_STATES) return fail(d, base, p, E_INVALIDARG), DDHAL_DRIVER_HANDLED;
                if (d->lpdwRStates) d->lpdwRStates[rs.RenderState] = rs.dwState;
            }
            p = r + 8 * cmd.wStateCount;
            break;
        case D3DDP2OP_TRIANGLELIST: {
            const WORD start = at<WORD>(r);
            if (cmd.wPrimitiveCount && DWORD(start) + 3 * cmd.wPrimitiveCount > d->dwVertexLength)
                return fail(d, base, p, D3DERR_COMMAND_UNPARSED), DDHAL_DRIVER_HANDLED;
            g_state.triangles += cmd.wPrimitiveCount;
            p = r + 2;
            break;
        }
        default: {
            LPVOID next = nullptr;
            LPVOID offered = g_state.misuse == Misuse::ParseOutside ? LPVOID(base + d->dwCommandOffset + d->dwCommandLength + 64) : LPVOID(p);
            const HRESULT hr = g_state.parser ? g_state.parser(offered, &next) : D3DERR_COMMAND_UNPARSED;
            if (hr != D3D_OK) return fail(d, base, p, hr), DDHAL_DRIVER_HANDLED;
            p = static_cast<const BYTE*>(next);
        }
        }
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Clear2(D3DNTHAL_CLEAR2DATA* d) {
    if (g_state.misuse == Misuse::Clear2NotHandled) return DDHAL_DRIVER_NOTHANDLED;
    g_state.last_clear = *d;
    d->ddrval = D3D_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY ValidateTextureStageState(D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA* d) {
    d->dwNumPasses = g_state.misuse == Misuse::ZeroPasses ? 0 : 1;
    d->ddrval = D3D_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CreateSurfaceEx(DD_CREATESURFACEEXDATA* d) {
    if (!d->lpDDSLcl->lpGbl->fpVidMem) ++g_state.surface_ex_without_memory;
    else g_state.handles[d->lpDDSLcl->lpSurfMore->dwSurfaceHandle] = d->lpDDSLcl;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyDDLocal(DD_DESTROYDDLOCALDATA* d) {
    ++g_state.destroyed_locals;
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// The answer copied as a driver must: at most what is expected, the whole size reported.
template <typename T>
void answer(DD_GETDRIVERINFODATA* d, const T& value, DWORD actual = sizeof(T)) {
    std::memcpy(d->lpvData, &value, std::min<DWORD>(d->dwExpectedSize, sizeof value));
    d->dwActualSize = actual;
    d->ddRVal = DD_OK;
}

}  // namespace

State& state() { return g_state; }

void fill_halinfo(DD_HALINFO* info) {
    // Fresh copies each time, with the planted fault in them.
    static D3DNTHAL_GLOBALDRIVERDATA global;
    static D3DNTHAL_CALLBACKS callbacks;
    static DD_D3DBUFCALLBACKS buffers;
    global = g_global, callbacks = g_callbacks, buffers = g_buffer_callbacks;
    if (g_state.misuse == Misuse::GlobalDataSize) global.dwSize -= 4;
    if (g_state.misuse == Misuse::NoContextCreate) callbacks.ContextCreate = nullptr;
    if (g_state.misuse == Misuse::FormatsWithoutList) global.lpTextureFormats = nullptr;
    if (g_state.misuse == Misuse::BufferSlotMissing) buffers.UnlockD3DBuffer = nullptr;
    info->lpD3DGlobalDriverData = &global;
    info->lpD3DHALCallbacks = &callbacks;
    info->lpD3DBufCallbacks = &buffers;
}

bool driver_info(DD_GETDRIVERINFODATA* d) {
    const GUID& g = d->guidInfo;
    if (IsEqualGUID(g, GUID_D3DCallbacks3)) {
        D3DNTHAL_CALLBACKS3 cb{sizeof cb,
                               D3DHAL3_CB32_CLEAR2 | D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2,
                               Clear2, nullptr, ValidateTextureStageState, DrawPrimitives2};
        if (g_state.misuse == Misuse::NoDrawPrimitives2Slot) cb.DrawPrimitives2 = nullptr;
        answer(d, cb, g_state.misuse == Misuse::ShortCallbacks3Size ? 20 : sizeof cb);
    } else if (IsEqualGUID(g, GUID_D3DExtendedCaps)) {
        D3DHAL_D3DEXTENDEDCAPS caps{};
        caps.dwSize = sizeof caps;
        caps.dwMaxTextureWidth = caps.dwMaxTextureHeight = 2048;
        caps.wMaxTextureBlendStages = caps.wMaxSimultaneousTextures = 2;
        answer(d, caps);
    } else if (IsEqualGUID(g, GUID_Miscellaneous2Callbacks)) {
        DD_MISCELLANEOUS2CALLBACKS m{sizeof m, DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_DESTROYDDLOCAL, nullptr,
                                     CreateSurfaceEx, nullptr, DestroyDDLocal};
        answer(d, m);
    } else if (IsEqualGUID(g, GUID_ZPixelFormats)) {
        struct {
            DWORD count;
            DDPIXELFORMAT f[2];
        } z{2, {{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, {16}, {0}, {0xFFFF}, {0}, {0}},
                {sizeof(DDPIXELFORMAT), DDPF_ZBUFFER | DDPF_STENCILBUFFER, 0, {32}, {8}, {0xFFFFFF}, {0xFF000000}, {0}}}};
        if (g_state.misuse == Misuse::ZFormatsMiscounted) z.count = 3;
        answer(d, z);
    } else if (IsEqualGUID(g, GUID_D3DParseUnknownCommandCallback)) {
        g_state.parser = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(d->lpvData);
        d->ddRVal = DD_OK;
    } else if (IsEqualGUID(g, GUID_GetDriverInfo2)) {
        const auto* q = static_cast<const DD_GETDRIVERINFO2DATA*>(d->lpvData);
        if (q->dwMagic != D3DGDI2_MAGIC) return false;
        if (q->dwType == D3DGDI2_TYPE_GETD3DCAPS8) {
            D3DCAPS8 caps{};
            caps.MaxTextureWidth = 2048;
            caps.MaxStreams = 1;
            answer(d, caps);
        } else if (q->dwType == D3DGDI2_TYPE_GETFORMATCOUNT) {
            DD_GETFORMATCOUNTDATA c{*q, 1, 0};
            answer(d, c);
        } else if (q->dwType == D3DGDI2_TYPE_GETFORMAT) {
            DD_GETFORMATDATA f{};
            f.dwFormatIndex = static_cast<const DD_GETFORMATDATA*>(d->lpvData)->dwFormatIndex;
            f.format = g_formats[0].ddpfPixelFormat;
            answer(d, f);
        } else {
            d->ddRVal = DDERR_CURRENTLYNOTAVAIL;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace d3dfixture
