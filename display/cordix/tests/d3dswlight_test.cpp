// Lighting on the processor: a buffer of lit-on-the-processor candidates drawn from a lit copy looks as
// the reference lights it, the look-behind count follows the outcomes, and the arithmetic helpers
// keep their rules.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_lit.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Surface;

class Direct3DSoftwareLight : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
        // Candidates for the processor path, taken whenever asked (no look at the chip).
        device()->s.Flags1 |= 0x100 | 0x400;
        bowl_ = lit_bowl();
        vb_ = buffer(DDSCAPS2_VERTEXBUFFER, bowl_.data(), DWORD(4 * bowl_.size()));
    }
    Surface* buffer(DWORD caps2, const void* pv, DWORD cj) {
        Surface* b = nullptr;
        EXPECT_EQ(dd_->create_buffer(caps2, cj, &b, D3DFVF_XYZ | D3DFVF_NORMAL), DD_OK);
        void* p = nullptr;
        EXPECT_EQ(dd_->lock_buffer(b, 0, &p), DD_OK);
        std::memcpy(p, pv, cj);
        EXPECT_EQ(dd_->unlock_buffer(b), DD_OK);
        EXPECT_EQ(dd_->create_surface_ex(b), DD_OK);
        return b;
    }
    Dp2Writer scene(const std::vector<D3DLIGHT7>& lights, const std::function<void(Dp2Writer&)>& states) const {
        Dp2Writer w(24);
        lit_scene(w, lights, states);
        w.set_vertex_shader(D3DFVF_XYZ | D3DFVF_NORMAL).set_stream_source(0, vb_->more.dwSurfaceHandle, 24);
        w.draw_primitive(D3DPT_TRIANGLELIST, 0, UINT(bowl_.size() / 18));
        return w;
    }
    // Whether the last draw went out as a lit copy: vertices without a normal, with both colours
    // packed (0x48) or as floats (0x36).
    bool drawn_lit(uint32_t colours = 0x48) {
        bool lit = false, unlit = false;
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && p.opcode >= 0x28 && p.opcode <= 0x2A && p.body.size() >= 2 && (p.body[1] & 0xF) == 4)
                ((p.body[0] & 0x4007F) == colours ? lit : unlit) = true;
        chip_.clear_packets(0);
        return lit && !unlit;
    }
    static constexpr plat::dx::Tolerance kLit{1, 0, "single-precision lighting, rounded to the packed colours"};
    std::vector<float> bowl_;
    Surface* vb_ = nullptr;
};

// Lit copies with packed colours, and with colours of four floats each, which the chip reads as they
// are (no rounding to bytes before the pixels).
TEST_F(Direct3DSoftwareLight, LitCopiesMatchTheReference) {
    const auto none = [](Dp2Writer&) {};
    const struct {
        const char* name;
        ULONG flags;
        uint32_t colours;
        ULONG cj;
    } modes[] = {{"packed", 0, 0x48, 20}, {"floats", 0x1000, 0x36, 44}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        device()->s.Flags1 = (device()->s.Flags1 & ~0x1000u) | m.flags;
        // A lit copy is sized at its first use: each mode gets a buffer of its own.
        vb_ = buffer(DDSCAPS2_VERTEXBUFFER, bowl_.data(), DWORD(4 * bowl_.size()));
        for (const LitCase& c : lit_cases()) {
            SCOPED_TRACE(c.name);
            const Dp2Writer w = scene(c.lights, c.states);
            chip_.clear_packets(0);
            const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_NORMAL, bowl_.data(), DWORD(bowl_.size() / 6), kLit, "swlight", {}, {}, {vb_});
            EXPECT_TRUE(r.ok) << r.describe();
            EXPECT_TRUE(drawn_lit(m.colours));
            for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
            chip_.clear_faults();
        }
        const D3DVERTEXBUFFER* o = pD3DBoundBuffer(&vb_->local);
        ASSERT_TRUE(o && o->pCompanion);
        EXPECT_EQ(o->pCompanion->cjStride, m.cj);
    }
    // The comparison sees a light without its cone.
    const auto broken = compare_fvf(scene({lit_spot(1)}, none), D3DFVF_XYZ | D3DFVF_NORMAL, bowl_.data(), DWORD(bowl_.size() / 6), kLit,
                                    "swlight-without-cone", {.spot_cone = true}, {}, {vb_});
    EXPECT_FALSE(broken.ok) << "a reference lighting the spot as a point light still matched";
    // A buffer that is no candidate is lit by the chip.
    device()->s.Flags1 &= ~0x100u;
    Surface* plain = buffer(DDSCAPS2_VERTEXBUFFER, bowl_.data(), DWORD(4 * bowl_.size()));
    std::swap(plain, vb_);
    EXPECT_EQ(draw(scene({lit_spot(1)}, none)).ddrval, D3D_OK);
    EXPECT_FALSE(drawn_lit());
}

// DrawPrimitives2 on a candidate buffer lights the vertices each command draws (a list from its start,
// an indexed list over the range its indices name past the base) into the lit copy, which the chip
// reads in place; with fog on the unit lights them.
TEST_F(Direct3DSoftwareLight, DrawPrimitives2LightsTheCommandsVertices) {
    const ULONG n = ULONG(bowl_.size() / 6);
    std::vector<WORD> some;
    for (WORD i = 0; i + 2 < 30; ++i) some.insert(some.end(), {WORD(3 * i), WORD(3 * i + 1), WORD(3 * i + 2)});
    const struct {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
    } commands[] = {
        {"a list", [n](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, WORD(n / 3), 0); }},
        {"an indexed list past a base", [&some](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 9, some); }},
    };
    auto call_of = [&](const Dp2Writer& w) {
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.fvf = D3DFVF_XYZ | D3DFVF_NORMAL, call.vertices = nullptr, call.vertex_buffer = vb_, call.vertex_count = n;
        return call;
    };
    const auto light = directional(0.5f, -0.4f, 1, {1, 0.8f, 0.6f, 1});
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(24);
        lit_scene(w, {light}, [](Dp2Writer&) {});
        c.draw(w);
        Surface target = locked_view(target_);
        chip_.clear_packets(0);
        const auto r = plat::dx::draw_and_compare(*dd_, context_, call_of(w), {&target, nullptr, {}, {}, {}, {}}, kLit, "dp2lit", {});
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_TRUE(drawn_lit());
    }
    Dp2Writer fogged(24);
    lit_scene(fogged, {light}, [](Dp2Writer& w) { w.render_state(D3DRS_FOGENABLE, TRUE); });
    commands[0].draw(fogged);
    EXPECT_EQ(dd_->draw_primitives2(context_, call_of(fogged)).ddrval, D3D_OK);
    EXPECT_FALSE(drawn_lit());
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// The look-behind count d: the processor lights only while the list d back is in flight; a chip that
// caught up stops the pass and deepens d by one (up to 98); 251 lit copies in a row make it one
// shallower (not below 3).
TEST_F(Direct3DSoftwareLight, TheLookBehindCountFollowsTheOutcomes) {
    D3DDEVICEDATA* d = device();
    D3DCONTEXTDATA* c = ctx();
    EXPECT_EQ(draw(scene({directional(0.5f, -0.4f, 1, {1, 1, 1, 1})}, [](Dp2Writer&) {})).ddrval, D3D_OK);
    D3DVERTEXBUFFER* o = pD3DBoundBuffer(&vb_->local);
    ASSERT_TRUE(o->fl & D3DVB_CANDIDATE);
    const BYTE* pj = reinterpret_cast<const BYTE*>(ULONG_PTR(o->mem.pjKernel));
    const ULONG n = ULONG(bowl_.size() / 6);

    d->s.ulFlushInterval = 10, d->lLitSuccess = 0;
    for (int i = 0; i < 250; ++i) ASSERT_NE(pTransformOnProcessor(c, o, pj, n, 0, n - 1), nullptr);
    EXPECT_EQ(d->s.ulFlushInterval, 10u);
    ASSERT_NE(pTransformOnProcessor(c, o, pj, n, 0, n - 1), nullptr);
    EXPECT_EQ(d->s.ulFlushInterval, 9u);
    d->s.ulFlushInterval = 3, d->lLitSuccess = -250;
    ASSERT_NE(pTransformOnProcessor(c, o, pj, n, 0, n - 1), nullptr);
    EXPECT_EQ(d->s.ulFlushInterval, 3u);

    // With the chip looked at: it keeps up here, so the chip lights and d stays.
    d->s.Flags1 &= ~0x400u;
    EXPECT_EQ(pTransformOnProcessor(c, o, pj, n, 0, n - 1), nullptr);
    EXPECT_EQ(d->s.ulFlushInterval, 3u);
    // The list d back has not retired, the one before this has: the pass stops at its first vertex
    // and d deepens.
    const ULONG cur = c->pcb->iSlot, prev = cur <= 1 ? D3D_LIST_RING - 1 : cur - 1;
    LONG back = LONG(prev) - 3;
    if (back < 1) back += D3D_LIST_RING - 1;
    const ULONGLONG saved = d->aliStamp[back];
    d->aliStamp[back] = d->aliStamp[prev] + 1000;
    d->lLitSuccess = -7;
    EXPECT_EQ(pTransformOnProcessor(c, o, pj, n, 0, n - 1), nullptr);
    EXPECT_EQ(d->s.ulFlushInterval, 4u);
    EXPECT_EQ(d->lLitSuccess, 0);
    d->aliStamp[back] = saved;
}

// With "Flags1" bit 9 the vertices outside the range lit get diffuse 1.0 and specular 0, in the
// colours' own form; without it they keep what was there.
TEST_F(Direct3DSoftwareLight, VerticesOutsideTheRangeGetDefaultColours) {
    const ULONG n = ULONG(bowl_.size() / 6);
    const struct {
        const char* name;
        ULONG flags;
        std::vector<uint32_t> defaults;  // the colour words of a vertex outside the range
    } modes[] = {
        {"packed", 0x200, {0xFFFFFFFF, 0}},
        {"floats", 0x1200, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000, 0, 0, 0, 0}},
        {"left alone", 0, {0xABABABAB, 0xABABABAB}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        device()->s.Flags1 = (device()->s.Flags1 & ~0x1200u) | m.flags;
        vb_ = buffer(DDSCAPS2_VERTEXBUFFER, bowl_.data(), DWORD(4 * bowl_.size()));
        EXPECT_EQ(draw(scene({directional(0.5f, -0.4f, 1, {1, 0.5f, 0.25f, 1})}, [](Dp2Writer&) {})).ddrval, D3D_OK);
        D3DVERTEXBUFFER* o = pD3DBoundBuffer(&vb_->local);
        ASSERT_TRUE(o && o->pCompanion);
        BYTE* lit = reinterpret_cast<BYTE*>(ULONG_PTR(o->pCompanion->mem.pjKernel));
        const ULONG cj = o->pCompanion->cjStride;
        std::memset(lit, 0xAB, size_t(n) * cj);
        const BYTE* pj = reinterpret_cast<const BYTE*>(ULONG_PTR(o->mem.pjKernel));
        ASSERT_NE(pTransformOnProcessor(ctx(), o, pj, n, 3, 5), nullptr);
        const ULONG outside[] = {0, 2, 6, n - 1};
        for (const ULONG i : outside) {
            std::vector<uint32_t> words(m.defaults.size());
            std::memcpy(words.data(), lit + size_t(i) * cj + 12, 4 * words.size());
            EXPECT_EQ(words, m.defaults) << "vertex " << i;
        }
        uint32_t inside;
        std::memcpy(&inside, lit + 4 * size_t(cj) + 12, 4);
        EXPECT_NE(inside, 0xABABABABu);  // lit
    }
}

TEST(Direct3DSoftwareLightMath, ReciprocalAndPackingFollowTheirRules) {
    EXPECT_EQ(ulPackColorRounded(0.5f, 1.2f, -0.1f, 1.0f), 0xFF80FF00u);  // 127.5 rounds to 128
    EXPECT_EQ(ulPackColorRounded(0, 0, 0, 0), 0u);
    EXPECT_EQ(fApproxReciprocal(0), 0.0f);
    EXPECT_EQ(fApproxReciprocal(-2), 0.0f);
    EXPECT_EQ(fApproxReciprocal(1), 1.0f);
    for (float x : {0.001f, 0.37f, 2.0f, 4.0f, 97.5f, 1.0e6f}) EXPECT_NEAR(fApproxReciprocal(x) * x, 1.0f, 2e-5f) << x;  // one refining step from the estimate
    EXPECT_EQ(dwD3DLitFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | (2 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(1, 1)),
              DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (2 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(1, 1)));
    EXPECT_NEAR(dD3DLog(10.0), 2.302585092994046, 1e-12);
    EXPECT_NEAR(dD3DLog(0.125), -2.0794415416798357, 1e-12);
}

}  // namespace
}  // namespace cordix::testing
