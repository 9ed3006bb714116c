// A started jorvak device with DirectDraw enabled, the surface-handle callbacks taken from
// GetDriverInfo, and surfaces made by hand as the runtime describes them to CreateSurfaceEx.
#pragma once

#include <bit>
#include <deque>

#include "ddraw_fixture.h"
#include "dx/ddguids.h"
#include "jorvak/d3d/d3d.h"

namespace jorvak::testing {

// One surface as the runtime's objects describe it.
struct HandSurface {
    DD_SURFACE_GLOBAL global{};
    DD_SURFACE_LOCAL local{};
    DD_SURFACE_MORE more{};
    DD_ATTACHLIST attach{};
    // Both objects keep pointers into each other's storage, so neither may move afterwards. There
    // is one attach entry per surface, and a second call replaces the first link.
    void attach_to(HandSurface& next) {
        attach.lpAttached = &next.local;
        local.lpAttachList = &attach;
    }
};

class D3DFixture : public DirectDrawFixture {
protected:
    // Runs while dd_, misc2_ and extra_ still exist, since members and base classes are torn down
    // only after this body.
    ~D3DFixture() override { drop_locals(); }
    bool start_d3d(ULONG bpp = 32) {
        if (!start_dd(bpp)) return false;
        // The answer is copied only when its size equals the structure exactly. A short or failed
        // answer leaves misc2_ zeroed, which drop_locals() relies on to do nothing.
        plat::dx::InfoAnswer a = dd_->driver_info(GUID_Miscellaneous2Callbacks, sizeof misc2_);
        if (a.ddRVal != DD_OK || a.data.size() != sizeof misc2_) return false;
        std::memcpy(&misc2_, a.data.data(), sizeof misc2_);
        return misc2_.CreateSurfaceEx && misc2_.DestroyDDLocal && misc2_.GetDriverState;
    }
    DD_DIRECTDRAW_LOCAL* local() { return dd_->directdraw_local(); }
    // A further process's DirectDraw local.
    DD_DIRECTDRAW_LOCAL* new_local() {
        // Growing a deque at its end leaves existing elements in place, so pointers returned
        // earlier stay valid until drop_locals() clears it.
        extra_.push_back(DD_DIRECTDRAW_LOCAL{dd_->directdraw()});
        return &extra_.back();
    }
    HandSurface& surface(DWORD caps, DWORD cx, DWORD cy, DWORD handle, DDPIXELFORMAT pf = rgb(16, 0xF800, 0x7E0, 0x1F)) {
        // Built in place because local points at the global and more parts of the same object; a
        // copy would still point at the old one.
        HandSurface& s = surfaces_.emplace_back();
        s.global.wWidth = cx;
        s.global.wHeight = cy;
        // Bytes per row, taking 16 bits when the format gives no bit count: 640 texels at 32 bits
        // make 2560, 64 at 16 bits make 128.
        s.global.lPitch = static_cast<LONG>(cx * (pf.dwRGBBitCount ? pf.dwRGBBitCount : 16) / 8);
        s.global.ddpfSurface = pf;
        // The count already includes this surface, so the first gets 0x110000 and each later one a
        // different value.
        s.global.fpVidMem = 0x100000 + 0x10000 * surfaces_.size();
        s.local.lpGbl = &s.global;
        s.local.ddsCaps.dwCaps = caps;
        s.local.lpSurfMore = &s.more;
        s.more.dwSurfaceHandle = handle;
        return s;
    }
    HRESULT create_ex(HandSurface& s, DD_DIRECTDRAW_LOCAL* lcl = nullptr) {
        // The result starts as an error, so a callback that never writes ddRVal is not mistaken
        // for success.
        DD_CREATESURFACEEXDATA d{0, lcl ? lcl : local(), &s.local, DDERR_GENERIC};
        EXPECT_EQ(misc2_.CreateSurfaceEx(&d), DWORD(DDHAL_DRIVER_HANDLED));
        return d.ddRVal;
    }
    SURFHANDLE* record(DWORD handle, DD_DIRECTDRAW_LOCAL* lcl = nullptr) {
        return pD3DHandleRecord(pD3DLocalHandleTable(lcl ? lcl : local()), handle);
    }
    ULONG capacity(DD_DIRECTDRAW_LOCAL* lcl = nullptr) {
        LOCALENTRY* e = pD3DLocalHandleTable(lcl ? lcl : local());
        // Element 0 of the handle array is read as its capacity; a local with no entry or no array
        // counts as 0.
        return e && e->pulHandles ? e->pulHandles[0] : 0;
    }
    HRESULT destroy_local(DD_DIRECTDRAW_LOCAL* lcl) {
        DD_DESTROYDDLOCALDATA d{0, lcl, DDERR_GENERIC};
        EXPECT_EQ(misc2_.DestroyDDLocal(&d), DWORD(DDHAL_DRIVER_HANDLED));
        return d.ddRVal;
    }
    // Every local's table goes before the device does (the local table outlives devices).
    void drop_locals() {
        if (!misc2_.DestroyDDLocal || !dd_) return;
        destroy_local(local());
        for (DD_DIRECTDRAW_LOCAL& l : extra_) destroy_local(&l);
        // Cleared only after the loop, because each destroy call is handed a pointer to an
        // element.
        extra_.clear();
    }

    DD_MISCELLANEOUS2CALLBACKS misc2_{};
    std::deque<HandSurface> surfaces_;
    std::deque<DD_DIRECTDRAW_LOCAL> extra_;
};

// Reinterprets the float's bits without converting its value: 1.0f gives 0x3F800000.
inline ULONG bits(float f) { return std::bit_cast<ULONG>(f); }

// A context drawing on a 640 x 480 x 32 target with a 16-bit Z buffer (handles 1 and 2) placed as
// DirectDraw places them, and a 64 x 64 5-6-5 texture (handle 3) as prepared for drawing.
class D3DContextFixture : public D3DFixture {
protected:
    static constexpr DWORD kTarget = DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    static constexpr DWORD kTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    void SetUp() override {
        ASSERT_TRUE(start_d3d());
        // Creation order matters: the target becomes surfaces_[0] and the Z buffer surfaces_[1],
        // the indices used for the context below.
        ASSERT_EQ(create_ex(surface(kTarget, 640, 480, 1, rgb(32, 0xFF0000, 0xFF00, 0xFF))), DD_OK);
        ASSERT_EQ(create_ex(surface(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 640, 480, 2, plat::dx::zbuffer_format(16))),
                  DD_OK);
        ASSERT_EQ(create_ex(surface(kTexture, 64, 64, 3)), DD_OK);
        record(1)->pPriv = &priv_[0];
        // The target takes 640 x 480 x 4 = 0x12C000 bytes, ending below the Z buffer at 0x500000,
        // which in turn ends at 0x596000, below the texture.
        record(1)->ulVideoOffset = 0x300000;
        record(2)->pPriv = &priv_[1];
        record(2)->ulVideoOffset = 0x500000;
        SURFHANDLE* t = record(3);
        t->pPriv = &priv_[2];
        t->ulFormat = TEXFMT_565;
        t->ulTexAddress = 0x600000;
        // Format above bit 16, then the base-2 logarithms of height and width: 64 is 2 to the 6th,
        // hence both sixes.
        t->ulTexDesc = TEXFMT_565 << 16 | 6 << 8 | 6;
        D3DHAL_GLOBALDRIVERDATA* g = nullptr;
        D3DHAL_CALLBACKS* cb = nullptr;
        ASSERT_TRUE(bD3DGetHalInfo(&g, &cb, pdev()));
        D3DHAL_CONTEXTCREATEDATA d{};
        d.lpDDLcl = local();
        d.lpDDSLcl = &surfaces_[0].local;
        d.lpDDSZLcl = &surfaces_[1].local;
        d.dwhContext = 3;
        ASSERT_EQ(cb->ContextCreate(&d), DWORD(DDHAL_DRIVER_HANDLED));
        ASSERT_EQ(d.ddrval, DD_OK);
        // dwhContext works both ways: the 3 set before the call is replaced by the context's
        // handle.
        ctx_ = reinterpret_cast<D3DCTX*>(d.dwhContext);
        // Kept for TearDown, which runs before the base destructor drops the local tables.
        destroy_ = cb->ContextDestroy;
        // The words from setup are dropped here so that a test's first check() does not report
        // them.
        words();
    }
    void TearDown() override {
        D3DHAL_CONTEXTDESTROYDATA d{reinterpret_cast<ULONG_PTR>(ctx_), 0};
        destroy_(&d);
    }
    // The words of one state check.
    std::vector<uint32_t> check() {
        vD3DValidateState(ctx_);
        return words();
    }
    ULONG draw_control() {
        // Marked dirty first so that validation works the draw registers out again, even if no
        // state changed since the last check.
        ctx_->flDirty |= DIRTY_DRAW;
        check();
        return ctx_->aulDrawRegs[1];
    }
    D3DCTX* ctx_ = nullptr;
    LPD3DNTHAL_CONTEXTDESTROYCB destroy_ = nullptr;
    SURFPRIV priv_[3]{};
};

}  // namespace jorvak::testing
