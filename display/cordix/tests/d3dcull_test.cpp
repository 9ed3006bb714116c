// Back faces of large indexed lists dropped on the processor while the chip is behind: the picture is
// the one the chip draws culling by itself (which is checked against the reference), with fewer
// triangles sent; lists that are short, uncut by the cull mode or drawn while the chip keeps up go out
// whole.
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

struct Vertex {
    float x, y, z;
    DWORD c;
};

// The cube from -1 to 1, corner k at (bit 0, bit 1, bit 2) of k, each face two triangles wound
// clockwise as seen from outside.
std::vector<Vertex> corners() {
    std::vector<Vertex> v;
    for (int k = 0; k < 8; ++k)
        v.push_back({k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f, 0xFF000000u | DWORD(0x246BDF13u * (k + 1))});
    return v;
}

std::vector<WORD> faces() {
    std::vector<WORD> out;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            auto corner = [&](int s, int t) { return WORD(side << axis | s << u | t << w); };
            WORD q[4] = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
            // (q1 - q0) x (q2 - q0) along the outward normal is clockwise seen from outside here.
            float d[2][3];
            const std::vector<Vertex> v = corners();
            for (int i = 0; i < 2; ++i) {
                const Vertex &a = v[q[0]], &b = v[q[i + 1]];
                d[i][0] = b.x - a.x, d[i][1] = b.y - a.y, d[i][2] = b.z - a.z;
            }
            const float n[3] = {d[0][1] * d[1][2] - d[0][2] * d[1][1], d[0][2] * d[1][0] - d[0][0] * d[1][2],
                                d[0][0] * d[1][1] - d[0][1] * d[1][0]};
            if ((n[axis] > 0) != (side == 1)) std::swap(q[1], q[3]);
            out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
    return out;
}

D3DMATRIX tilt(float a) {
    D3DMATRIX m = identity();
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a), m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}

class Direct3DCull : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
        indices_ = indices16(faces());
        vertices_vb_ = buffer(DDSCAPS2_VERTEXBUFFER, vertices_.data(), DWORD(vertices_.size() * sizeof(Vertex)));
    }
    // The cube turned by `world`, drawn as one indexed list of `triangles`.
    Dp2Writer scene(const D3DMATRIX& world, DWORD cull, UINT triangles) const {
        Dp2Writer w(sizeof(Vertex));
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = cull}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}});
        w.set_transform(D3DTRANSFORMSTATE_WORLD, world)
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0, 0, 5))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        // The chip reads the cube from its vertex buffer in place.
        w.set_vertex_shader(D3DFVF_XYZ | D3DFVF_DIFFUSE).set_stream_source(0, vertices_vb_->more.dwSurfaceHandle, sizeof(Vertex));
        w.set_indices(indices_->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 8, 0, triangles});
        return w;
    }
    // Vertices of the triangle lists the chip was given since the last look, less the degenerate tail
    // each indexed packet of this small buffer ends with.
    size_t drawn_vertices() {
        size_t n = 0;
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && (p.opcode == 0x29 || p.opcode == 0x2A) && p.body.size() > 1 && (p.body[1] & 0xF) == 4)
                n += (p.body[1] >> 16) - (p.opcode == 0x2A ? 3 : 0);
        chip_.clear_packets(0);
        return n;
    }
    // The scene drawn while the lists before it are still in flight: a few clears go out with the chip
    // stopped, so the list the look-behind count reaches has not retired.
    std::vector<DWORD> drawn_behind(const Dp2Writer& w) {
        chip_.hang(0);
        for (int i = 0; i < 5; ++i) {
            Dp2Writer c(sizeof(Vertex));
            c.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 1, 1}});
            EXPECT_EQ(draw(c).ddrval, D3D_OK);
        }
        chip_.clear_packets(0);
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE, call.vertices = vertices_.data(), call.vertex_count = DWORD(vertices_.size());
        EXPECT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
        chip_.release(0);
        return pixels(target_);
    }
    std::vector<Vertex> vertices_ = corners();
    plat::dx::Surface* indices_ = nullptr;
    plat::dx::Surface* vertices_vb_ = nullptr;
};

// Each case is drawn twice: with the chip keeping up (the chip culls; checked against the reference)
// and with the chip behind (the processor culls first). The pictures must be the same; fewer vertices
// go out exactly when the processor culls (of the whole cube, the three faces towards the eye).
TEST_F(Direct3DCull, TrianglesCulledOnTheProcessorLeaveThePictureAsTheChipDrawsIt) {
    const D3DMATRIX turned = product(turn(0.6f, 1), tilt(0.5f));
    D3DMATRIX mirrored = turned;
    for (int c = 0; c < 3; ++c) mirrored.m[0][c] = -mirrored.m[0][c];
    const struct {
        const char* name;
        D3DMATRIX world;
        DWORD cull;
        UINT triangles;
        size_t kept;  // vertices sent while the chip is behind
    } cases[] = {
        {"counter-clockwise culled", turned, D3DCULL_CCW, 12, 18},
        {"clockwise culled", turned, D3DCULL_CW, 12, 18},
        {"mirrored world", mirrored, D3DCULL_CCW, 12, 18},
        {"no culling", turned, D3DCULL_NONE, 12, 36},
        {"30 indices", turned, D3DCULL_CCW, 10, 30},
        {"33 indices", turned, D3DCULL_CCW, 11, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dp2Writer w = scene(c.world, c.cull, c.triangles);
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, vertices_.data(), DWORD(vertices_.size()),
                                   {0, 0, "exact: the positions snap alike"}, "cull", {}, {}, {indices_, vertices_vb_});
        EXPECT_TRUE(r.ok) << r.describe();
        const size_t whole = drawn_vertices();
        const std::vector<DWORD> keeping_up = pixels(target_);
        EXPECT_EQ(drawn_behind(w), keeping_up);
        EXPECT_EQ(whole, 3 * c.triangles);
        EXPECT_EQ(drawn_vertices(), c.kept);
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
    // The comparison sees a wrong facing: the cube culled the other way is another picture.
    drawn_behind(scene(turned, D3DCULL_CCW, 12));
    const std::vector<DWORD> ccw = pixels(target_);
    EXPECT_NE(drawn_behind(scene(turned, D3DCULL_CW, 12)), ccw);
}

// The set-up's rules: a projective matrix, blending or a singular model-view turns culling off, and the
// ring position the look-behind reaches wraps past the first slot.
TEST_F(Direct3DCull, CullingFollowsTheMatricesAndTheRing) {
    D3DCONTEXTDATA* c = ctx();
    D3DTCLSTATE& t = c->tcl;
    c->aulRS[D3DRS_CULLMODE] = D3DCULL_CCW;
    t.aWorld[0] = identity(), t.view = translation(0, 0, 5), t.cBlend = 0;
    vD3DSetupSoftwareCull(c);
    EXPECT_TRUE(t.bCull && t.bCullRefresh);
    ASSERT_TRUE(bD3DPrepareCull(c));
    EXPECT_FLOAT_EQ(t.afEye[2], -5);
    EXPECT_EQ(t.ulCullSign, 0u);
    t.view = perspective();
    vD3DSetupSoftwareCull(c);
    EXPECT_FALSE(t.bCull);
    t.view = identity(), t.cBlend = 2;
    vD3DSetupSoftwareCull(c);
    EXPECT_FALSE(t.bCull);
    t.cBlend = 0, t.aWorld[0] = D3DMATRIX{};
    t.flChanged |= D3DTCLU_MV0;
    vD3DSetupSoftwareCull(c);
    EXPECT_FALSE(bD3DPrepareCull(c));
    EXPECT_FALSE(t.bCull);
    // Slot 3 being written and three lists back: slot 98 (slot 0 is never used).
    D3DDEVICEDATA* d = device();
    D3DCMDBUF cb = *c->pcb;
    cb.iSlot = 3;
    const ULONGLONG saved = d->aliStamp[98];
    d->aliStamp[98] = d->aliStamp[c->pcb->iSlot - 1] + 1000;  // a stamp the chip has not reached
    EXPECT_TRUE(bD3DGpuBehind(d, &cb, 3));
    cb.iSlot = 1;  // slot 96 instead
    EXPECT_FALSE(bD3DGpuBehind(d, &cb, 3));
    d->aliStamp[98] = saved;
}

}  // namespace
}  // namespace cordix::testing
