// Clears of the Z buffer: through its Z mask when the whole buffer is cleared, drawn otherwise; the
// pictures after both agree with the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"
#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::cases::kDepth, plat::dx::cases::states;

constexpr plat::dx::Tolerance kExact{0, 0, "clears and Z tests keep the reference's rules"};
constexpr DWORD kZ = D3DCLEAR_ZBUFFER, kStencil = D3DCLEAR_STENCIL;

class Direct3DClear : public Direct3DFixture {
protected:
    void restart() {
        dd_.reset();
        device_->disable_surface();
        device_->disable_pdev();
    }
    ULONG mask_offset() {
        auto* pch = reinterpret_cast<CH*>(z_->global.dwReserved1);
        return ulDdHslZMaskOffset(pdev(), ulZMaskHandle(pch), 0);
    }
    // The value the last call's fast clear gave the Z unit (none: ~0) and whether its Z-mask clear
    // started at the buffer's mask.
    ULONG fast_value(bool* at_mask) {
        ULONG value = ~0u;
        *at_mask = false;
        const auto& packets = chip_.packets(0);
        for (size_t i = 0; i + 2 < packets.size(); ++i) {
            const auto &v = packets[i], &m = packets[i + 2];
            if (v.type == 0 && v.first_register == 0x70C * 4 && v.body.size() == 1 && m.type == 3 && m.opcode == 0x32) {
                value = v.body[0];
                *at_mask = m.body[0] == mask_offset();
            }
        }
        return value;
    }
    // Triangles at depths 0.3, 0.7 and 0.2 tested "less" against what the clears left.
    static void triangles(Dp2Writer& w) {
        states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_CULLMODE, D3DCULL_NONE},
                   {D3DRS_STENCILENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}});
        w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    }
};

// The value each Z format takes, the Z-mask clear at the buffer's own mask, and the blocks left
// reading as the value until a draw writes them out.
TEST_F(Direct3DClear, AWholeBufferClearsThroughItsMask) {
    struct Case {
        const char* name;
        DWORD zbits, flags;
        float depth;
        DWORD stencil;
        ULONG value;
    };
    const Case cases[] = {
        {"16 bits at 0.5", 16, kZ, 0.5f, 0, 32767},
        {"16 bits beyond 1", 16, kZ, 1.5f, 0, 0xFFFF},
        {"24 bits with the stencil", 8, kZ | kStencil, 0.25f, 7, 0x07000000 | 4194303},
        {"24 bits, the stencil unused", 8, kZ, 1.0f, 9, 0xFFFFFF},
        {"32 bits at 0.75", 32, kZ, 0.75f, 0, 0xBFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start_d3d(32, 64, 48, c.zbits));
        Dp2Writer w(sizeof(TLVertex));
        w.clear(c.flags, 0, c.depth, c.stencil, {{0, 0, 64, 48}});
        chip_.clear_packets(0);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        bool at_mask = false;
        EXPECT_EQ(fast_value(&at_mask), c.value);
        EXPECT_TRUE(at_mask);
        EXPECT_GT(chip_.z_cleared_blocks(), 0u);
        // A draw with Z writes the blocks under its window out.
        Dp2Writer d(sizeof(TLVertex));
        triangles(d);
        ASSERT_EQ(draw(d, kDepth).ddrval, D3D_OK);
        EXPECT_EQ(chip_.z_cleared_blocks(), 0u);
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

// Pictures after fast and drawn clears. The Z buffer is first drawn to 0 in two halves (never a fast
// clear), so a fast clear that left any pixel uncleared would hide the triangles there.
TEST_F(Direct3DClear, PicturesAfterEveryKindOfClearMatchTheReference) {
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> clear;
        bool fast;
    };
    const std::vector<Case> cases = {
        {"the whole buffer with the target", [](Dp2Writer& w) { w.clear(D3DCLEAR_TARGET | kZ, 0xFF203040, 0.8f, 0, {{0, 0, 64, 48}}); }, true},
        {"the whole buffer alone", [](Dp2Writer& w) { w.clear(kZ, 0, 0.6f, 0, {{0, 0, 64, 48}}); }, true},
        {"the viewport computed", [](Dp2Writer& w) { w.clear(kZ | 8, 0, 0.8f, 0, {}); }, true},
        {"half the buffer", [](Dp2Writer& w) { w.clear(kZ, 0, 0.8f, 0, {{0, 0, 32, 48}}); }, false},
        {"a viewport away from the origin",
         [](Dp2Writer& w) { w.viewport(8, 0, 56, 48).clear(kZ | 8, 0, 0.8f, 0, {}).viewport(0, 0, 64, 48); }, false},
        {"the stencil kept", [](Dp2Writer& w) { states(w, {{D3DRS_STENCILENABLE, 1}}); w.clear(kZ, 0, 0.8f, 0, {{0, 0, 64, 48}}); }, false},
    };
    for (DWORD zbits : {16u, 8u}) {
        ASSERT_TRUE(start_d3d(32, 64, 48, zbits));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (zbits == 8 ? ", 24 bits and stencil" : ", 16 bits"));
            if (zbits == 16 && std::string(c.name) == "the stencil kept") continue;  // no stencil to keep
            Dp2Writer w(sizeof(TLVertex));
            scene_states(w).viewport(0, 0, 64, 48).clear(D3DCLEAR_TARGET | kZ | (zbits == 8 ? kStencil : 0), 0xFF000000, 0.0f, 0,
                                                          {{0, 0, 64, 24}, {0, 24, 64, 48}});
            c.clear(w);
            triangles(w);
            chip_.clear_packets(0);
            const auto r = compare(w, kDepth, kExact, std::string("clear-") + c.name);
            EXPECT_TRUE(r.ok) << r.describe();
            bool at_mask = false;
            EXPECT_EQ(fast_value(&at_mask) != ~0u, c.fast);
            for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
            chip_.clear_faults();
        }
        restart();
    }
}

// The chip keeps its Z buffer in tiles, which only a lock shows in order: Z drawn while nothing holds
// the buffer open (after a fast clear, and after a drawn one) reads through the lock as Z drawn while
// the lock shows it.
TEST_F(Direct3DClear, DepthsDrawnUnlockedReadAsDrawnLocked) {
    ASSERT_TRUE(start_d3d(32, 64, 48, 16));
    auto depths = [&] {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(z_, nullptr, DDLOCK_WAIT, &p), DD_OK);
        const auto* pj = reinterpret_cast<const BYTE*>(reinterpret_cast<CH*>(z_->global.dwReserved1)->pjLinear);
        std::vector<WORD> d(64 * 48);
        for (DWORD y = 0; y < 48; ++y) std::memcpy(&d[y * 64], pj + y * z_->global.lPitch, 64 * 2);
        EXPECT_EQ(dd_->unlock(z_), DD_OK);
        return d;
    };
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "after a fast clear" : "after a drawn clear");
        Dp2Writer w(sizeof(TLVertex));
        scene_states(w).viewport(0, 0, 64, 48).clear(D3DCLEAR_TARGET | kZ, 0xFF000000, 0.6f, 0,
                                                      fast ? std::vector<D3DRECT>{{0, 0, 64, 48}} : std::vector<D3DRECT>{{0, 0, 64, 24}, {0, 24, 64, 48}});
        triangles(w);
        ASSERT_EQ(draw(w, kDepth).ddrval, D3D_OK);
        const std::vector<WORD> unlocked = depths();
        const auto r = compare(w, kDepth, kExact, fast ? "depths-after-fast-clear" : "depths-after-drawn-clear");
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(unlocked, depths());
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

// "FastZClearEnabled" 0 draws every clear; the picture is the same.
TEST_F(Direct3DClear, WithoutTheSettingEveryClearDraws) {
    set_registry(u"FastZClearEnabled", u"0");
    ASSERT_TRUE(start_d3d(32, 64, 48, 16));
    Dp2Writer w(sizeof(TLVertex));
    scene_states(w).clear(D3DCLEAR_TARGET | kZ, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
    triangles(w);
    chip_.clear_packets(0);
    const auto r = compare(w, kDepth, kExact, "clear-drawn");
    EXPECT_TRUE(r.ok) << r.describe();
    bool at_mask = false;
    EXPECT_EQ(fast_value(&at_mask), ~0u);
    EXPECT_EQ(chip_.z_cleared_blocks(), 0u);
}

}  // namespace
}  // namespace cordix::testing
