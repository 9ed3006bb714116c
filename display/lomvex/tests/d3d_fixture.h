// Direct3D on a started device: the context callbacks from the HAL information and the second
// miscellaneous table from GetDriverInfo, surface handles given as the runtime gives them, and the
// writes that reach the 3D registers.
#pragma once

#include <map>
#include <vector>

#include "fixture.h"
#include "lomvex/d3d/d3d.h"
#include "sim/bus.h"

namespace lomvex::testing {

class D3dFixture : public DdFixture {
protected:
    using DdFixture::DdFixture;
    void TearDown() override {
        end_d3d();
        DdFixture::TearDown();
    }
    // The contexts go, then every local's records, as the runtime takes them down.
    void end_d3d() {
        for (ULONG_PTR h : contexts_) {
            D3DNTHAL_CONTEXTDESTROYDATA d{h, 0};
            callbacks_.ContextDestroy(&d);
        }
        contexts_.clear();
        for (auto& [local, next] : next_handle_) {
            DD_DESTROYDDLOCALDATA d{0, local, DDERR_GENERIC};
            if (misc2_.DestroyDDLocal) misc2_.DestroyDDLocal(&d);
        }
        next_handle_.clear();
    }
    bool begin_d3d(ULONG bpp = 16, ULONG cx = 1024, ULONG cy = 768) {
        if (!begin(cx, cy, bpp, 60)) return false;
        const auto* cb = static_cast<const D3DNTHAL_CALLBACKS*>(rt_->halinfo().lpD3DHALCallbacks);
        if (!cb) return false;
        callbacks_ = *cb;
        plat::dx::InfoAnswer a = rt_->driver_info(GUID_Miscellaneous2Callbacks, sizeof misc2_);
        if (a.ddRVal != DD_OK) return false;
        std::memcpy(&misc2_, a.data.data(), sizeof misc2_);
        return true;
    }
    DD_DIRECTDRAW_LOCAL* local(DD_DIRECTDRAW_LOCAL* l) { return l ? l : rt_->directdraw_local(); }
    // Gives the surface the local's next handle (or `handle`) and tells the driver.
    HRESULT surface_ex(plat::dx::Surface* s, DD_DIRECTDRAW_LOCAL* l = nullptr, DWORD handle = 0) {
        l = local(l);
        DWORD& next = next_handle_.emplace(l, 1).first->second;
        s->more.dwSurfaceHandle = handle ? handle : next++;
        DD_CREATESURFACEEXDATA d{0, l, &s->local, DDERR_GENERIC};
        EXPECT_EQ(misc2_.CreateSurfaceEx(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
        return d.ddRVal;
    }
    HRESULT context(plat::dx::Surface* target, plat::dx::Surface* z, ULONG_PTR* handle = nullptr,
                    DD_DIRECTDRAW_LOCAL* l = nullptr, DWORD pid = 0x123) {
        D3DNTHAL_CONTEXTCREATEDATA d{};
        d.lpDDLcl = local(l);
        d.lpDDS = target ? &target->local : nullptr;
        d.lpDDSZ = z ? &z->local : nullptr;
        d.dwPID = pid;
        EXPECT_EQ(callbacks_.ContextCreate(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
        if (d.ddrval == DD_OK) contexts_.push_back(d.dwhContext);
        if (handle) *handle = d.dwhContext;
        return d.ddrval;
    }
    HRESULT destroy(ULONG_PTR handle) {
        D3DNTHAL_CONTEXTDESTROYDATA d{handle, 0};
        EXPECT_EQ(callbacks_.ContextDestroy(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
        std::erase(contexts_, handle);
        return d.ddrval;
    }
    static D3DCONTEXT& ctx(ULONG_PTR handle) { return gD3DContexts[handle]; }
    // A context on a new 16-bit target of the runtime's local; null when any step is refused.
    D3DCONTEXT* plain_context() {
        plat::dx::Surface* t = target();
        ULONG_PTR h = 0;
        if (!t || surface_ex(t) != DD_OK || context(t, nullptr, &h) != DD_OK) return nullptr;
        return &ctx(h);
    }
    // A render target and a Z buffer of the view's size class, in video memory.
    plat::dx::Surface* target(DWORD w = 64, DWORD h = 32, DWORD bits = 16) {
        DDPIXELFORMAT pf = rgb(bits);
        return make(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h, &pf);
    }
    plat::dx::Surface* zbuffer(DWORD w = 64, DWORD h = 32, DWORD bits = 16, DWORD stencil = 0) {
        DDPIXELFORMAT pf = plat::dx::zbuffer_format(bits, stencil ? DDPF_ZBUFFER | DDPF_STENCILBUFFER : DDPF_ZBUFFER);
        pf.dwStencilBitDepth = stencil;
        return make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h, &pf);
    }
    // Writes to the 3D registers since the last clear_log, as (register, value) in order; register
    // offsets are from the 3D window.
    std::vector<std::pair<uint32_t, uint32_t>> writes3d() const {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        const uint64_t base = adapter_->config().registers - gul3DRegOffset;
        for (const sim::Access& a : sim::bus().log_of(sim::Space::Memory))
            if (a.write && a.address >= base + 0x89F0 && a.address < base + 0x8D00)
                v.emplace_back(static_cast<uint32_t>(a.address - base), a.value);
        return v;
    }
    uint32_t reg3d(uint32_t offset) const { return adapter_->registers().peek(offset - gul3DRegOffset); }
    VIDEO_GLOBAL_VARIABLE& global() const { return *pdev()->pGlobal; }

    D3DNTHAL_CALLBACKS callbacks_{};
    DD_MISCELLANEOUS2CALLBACKS misc2_{};
    std::map<DD_DIRECTDRAW_LOCAL*, DWORD> next_handle_;
    std::vector<ULONG_PTR> contexts_;
};

}  // namespace lomvex::testing
