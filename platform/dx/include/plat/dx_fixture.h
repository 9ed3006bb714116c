// A driver's device fixture with the DirectDraw runtime attached the way the engine attaches it:
// `Base` starts the device (start(width, height, bpp, hz)) and holds it in `device_`.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "plat/dx.h"
#include "plat/dx_dp2.h"

namespace plat::dx {

template <class Base>
class WithDirectDraw : public Base {
protected:
    void TearDown() override {
        dd_.reset();
        Base::TearDown();
    }
    // Starts the device and runs both information passes and the enable.
    bool start_dd(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        if (!this->start(width, height, bpp, hz)) return false;
        dd_ = std::make_unique<Runtime>(*this->device_);
        return dd_->get_info() && dd_->enable();
    }
    // A vertex or index buffer of the newer interface holding `cj` bytes from `pv`, with a handle.
    Surface* buffer(DWORD caps2, const void* pv, DWORD cj) {
        Surface* b = nullptr;
        EXPECT_EQ(dd_->create_buffer(caps2, cj, &b), DD_OK);
        if (!b) return nullptr;
        void* p = nullptr;
        EXPECT_EQ(dd_->lock_buffer(b, 0, &p), DD_OK);
        if (p) std::memcpy(p, pv, cj);
        EXPECT_EQ(dd_->unlock_buffer(b), DD_OK);
        EXPECT_EQ(dd_->create_surface_ex(b), DD_OK);
        return b;
    }
    Surface* indices16(const std::vector<WORD>& i) { return buffer(DDSCAPS2_INDEXBUFFER, i.data(), DWORD(2 * i.size())); }
    Surface* indices32(const std::vector<DWORD>& i) { return buffer(DDSCAPS2_INDEXBUFFER, i.data(), DWORD(4 * i.size())); }
    std::unique_ptr<Runtime> dd_;
};

// A screen-space vertex of D3DFVF_TLVERTEX, as the drivers' Direct3D tests draw them.
struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

inline TLVertex tl(float x, float y, float z, DWORD diffuse, DWORD specular = 0, float u = 0, float v = 0) {
    return {x, y, z, 1, diffuse, specular, u, v};
}

// A 64 x 48 quad reaching past a texture's edges in u and v, with perspective.
inline std::vector<TLVertex> textured_quad() {
    std::vector<TLVertex> v = {tl(2, 2, 0.5f, 0xFFFFFFFF, 0, -0.25f, -0.25f), tl(62, 4, 0.5f, 0xFF80FF80, 0, 1.5f, -0.25f),
                               tl(60, 46, 0.5f, 0xFFFF8080, 0, 1.5f, 1.25f), tl(4, 44, 0.5f, 0xC08080FF, 0, -0.25f, 1.25f)};
    v[1].rhw = 0.5f, v[2].rhw = 0.25f;
    return v;
}

// A DrawPrimitives2 call of `w` over screen-space vertices, in user memory even when there are none.
inline Dp2Call tl_call(const Dp2Writer& w, const std::vector<TLVertex>& v) {
    static const TLVertex kNone{};
    Dp2Call call;
    call.commands = &w.bytes();
    call.vertices = v.empty() ? &kNone : v.data();
    call.vertex_count = static_cast<DWORD>(v.size());
    return call;
}

// Where a failed comparison leaves its pictures (D3D_COMPARE_DIR): one folder per driver and test
// process; the fixture's tear-down unsets it.
inline void compare_pictures_into(const std::string& driver) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (driver + "-d3d-" + std::to_string(::getpid()));
    setenv("D3D_COMPARE_DIR", dir.c_str(), 1);
}

}  // namespace plat::dx
