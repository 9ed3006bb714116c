// The Direct3D library through the runtime: what it reports, its contexts and handles, the checks of
// the vertex format and stages, the command walk and its refusals, and the register words it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

#include "d3d_fixture.h"
#include "dx/ddguids.h"

namespace gastrel::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3D : public Direct3DFixture {
protected:
    void set_value(const std::u16string& name, const char* text) {
        std::vector<uint8_t> bytes;
        for (const char* p = text; *p; ++p) bytes.insert(bytes.end(), {static_cast<uint8_t>(*p), 0});
        bytes.insert(bytes.end(), {0, 0});
        mp_->config().registry[name] = bytes;
    }
    // The type-0 writes of the packets since `from`, register by register.
    std::map<uint32_t, uint32_t> writes(size_t from = 0) {
        std::map<uint32_t, uint32_t> m;
        const auto& p = chip_.packets(0);
        for (size_t i = from; i < p.size(); ++i)
            if (p[i].type == 0)
                for (size_t k = 0; k < p[i].body.size(); ++k)
                    m[(p[i].header & 0x3FFF) * 4 + ((p[i].header & 0x8000) ? 0 : 4 * uint32_t(k))] = p[i].body[k];
        return m;
    }
    std::vector<const sim::gastrel::Packet*> packets3(uint32_t opcode, size_t from = 0) {
        std::vector<const sim::gastrel::Packet*> v;
        const auto& p = chip_.packets(0);
        for (size_t i = from; i < p.size(); ++i)
            if (p[i].type == 3 && p[i].opcode == opcode) v.push_back(&p[i]);
        return v;
    }
};

TEST_F(Direct3D, ReportsTheDeviceAndItsFormatsBySettings) {
    set_value(u"ZBUFFERBITDEPTH", "2");
    set_value(u"DISABLESTENCIL", "1");
    set_value(u"ExportCompressedTex", "1");
    ASSERT_TRUE(start_d3d());
    const plat::dx::D3DInfo& i = dd_->d3d();
    EXPECT_EQ(i.callbacks3.dwSize, 24u);
    EXPECT_EQ(i.callbacks3.dwFlags, 12u);
    EXPECT_EQ(i.misc2.dwFlags, 14u);
    ASSERT_EQ(i.z_formats.size(), 1u);
    EXPECT_EQ(i.z_formats[0].dwZBufferBitDepth, 16u);
    EXPECT_EQ(i.global.hwCaps.dwDeviceZBufferBitDepth, DWORD(DDBD_16));
    // A chip of class 0 offers neither compressed textures nor their DirectX 8 formats.
    EXPECT_EQ(device()->ulChipClass, 0u);
    EXPECT_EQ(i.texture_formats.size(), 7u);
    EXPECT_EQ(dd_->format_count(), 10u);
    EXPECT_EQ(i.extended_caps.dwStencilCaps, 63u);
    EXPECT_EQ(i.global.hwCaps.dpcTriCaps.dwSrcBlendCaps, 0x1FFFu & ~0x4C0u);
    EXPECT_EQ(dd_->caps8().MaxTextureBlendStages, 3u);
    EXPECT_NE(device()->pjMmio, nullptr);
}

TEST_F(Direct3D, GetDriverInfoTwoAnswersOnlyItsOwnQuestions) {
    ASSERT_TRUE(start_d3d());
    struct Case {
        DWORD magic, type, expected;
        HRESULT result;
        DWORD actual;
    } cases[] = {
        {D3DGDI2_MAGIC, 4, sizeof(DD_GETDRIVERINFO2DATA), DDERR_CURRENTLYNOTAVAIL, 0},
        {0x12345678, D3DGDI2_TYPE_GETFORMATCOUNT, sizeof(DD_GETFORMATCOUNTDATA), DDERR_CURRENTLYNOTAVAIL, 0},
        {D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMATCOUNT, sizeof(DD_GETFORMATCOUNTDATA), DD_OK, 24},
        // A block shorter than the answer gets what it holds.
        {D3DGDI2_MAGIC, D3DGDI2_TYPE_GETD3DCAPS8, 16, DD_OK, sizeof(D3DCAPS8)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        DD_GETDRIVERINFO2DATA in = {0, k.magic, k.type, k.expected};
        const auto a = dd_->driver_info(GUID_GetDriverInfo2, k.expected, &in, sizeof in);
        EXPECT_EQ(a.ddRVal, k.result);
        EXPECT_EQ(a.actual, k.actual);
    }
    // An index past the table is not a format of the device.
    DD_GETFORMATDATA fd{};
    fd.gdi2 = {0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMAT, sizeof fd};
    fd.dwFormatIndex = 12;
    EXPECT_EQ(dd_->driver_info(GUID_GetDriverInfo2, sizeof fd, &fd, sizeof fd).ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

TEST_F(Direct3D, OnlyTheFirstInterfaceVersionMakesARecord) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    for (ULONG v : {0x30001u, 0x40000u}) {
        DD_HALINFO hal{};
        PVOID pv = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(ulD3DGetHalInfo(pdev(), &hal, v, &pv, 0), 1u);
        EXPECT_EQ(pv, reinterpret_cast<PVOID>(1));
        EXPECT_EQ(hal.lpD3DHALCallbacks, nullptr);
    }
}

TEST_F(Direct3D, ContextsFillTheTableAndFreeSlotsAreReused) {
    ASSERT_TRUE(start_d3d());
    std::vector<plat::dx::Context*> made = {context_};
    plat::dx::Context* c = nullptr;
    while (made.size() < 255) {
        ASSERT_EQ(dd_->create_context(target_, z_, 7, &c), D3D_OK);
        made.push_back(c);
    }
    EXPECT_EQ(dd_->create_context(target_, z_, 7, &c), D3DHAL_OUTOFCONTEXTS);
    ASSERT_EQ(dd_->destroy_context(made[10]), D3D_OK);
    ASSERT_EQ(dd_->create_context(target_, z_, 7, &c), D3D_OK);
    EXPECT_EQ(device()->apContext[11], reinterpret_cast<D3DCONTEXTDATA*>(c->handle));
    // A later context of the same local marks the earlier ones not valid.
    EXPECT_FALSE(reinterpret_cast<D3DCONTEXTDATA*>(made[0]->handle)->bValid);
    EXPECT_TRUE(reinterpret_cast<D3DCONTEXTDATA*>(c->handle)->bValid);
    // A handle that is in no table is refused without being touched.
    D3DHAL_CONTEXTDESTROYDATA dd = {0x1234, 0};
    EXPECT_EQ(ContextDestroy(&dd), DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(dd.ddrval, D3DHAL_CONTEXT_BAD);
}

TEST_F(Direct3D, HandleArraysGrowPastTheirCapacityKeepingTheirObjects) {
    ASSERT_TRUE(start_d3d());
    D3DHANDLETABLE table{};
    DD_DIRECTDRAW_LOCAL local{};
    ULONG a[2] = {}, b[2] = {}, c2[2] = {};
    ASSERT_TRUE(bD3DAddHandle(&table, &local, 1, a));
    ASSERT_TRUE(bD3DAddHandle(&table, &local, 1023, b));
    EXPECT_EQ(table.aPair[1].pulHandles[0], 1024u);
    ASSERT_TRUE(bD3DAddHandle(&table, &local, 1024, c2));
    EXPECT_EQ(table.aPair[1].pulHandles[0], 2048u);
    EXPECT_EQ(table.aPair[1].pulHandles[1], ULONG(reinterpret_cast<ULONG_PTR>(a)));
    EXPECT_EQ(table.aPair[1].pulHandles[1023], ULONG(reinterpret_cast<ULONG_PTR>(b)));
    EXPECT_EQ(a[0], 1u);
    // A handle whose growth would wrap the capacity is refused.
    EXPECT_FALSE(bD3DAddHandle(&table, &local, 0xFFFFFC01, c2));
    // 255 locals have pairs; the 256th finds none.
    std::vector<DD_DIRECTDRAW_LOCAL> locals(255);
    for (size_t i = 1; i < locals.size(); ++i) ASSERT_TRUE(bD3DAddHandle(&table, &locals[i], 1, a)) << i;
    EXPECT_FALSE(bD3DAddHandle(&table, &locals[0], 1, a));
    for (D3DHANDLEPAIR& p : table.aPair)
        if (p.pulHandles) bDdHslSharedMemFree(p.pulHandles);
}

TEST_F(Direct3D, VertexFormatsAreSetOrRefused) {
    ASSERT_TRUE(start_d3d());
    struct Case {
        DWORD fvf;
        HRESULT result;
        ULONG in, hw, fmt;
    } cases[] = {
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 0x100, DD_OK, 28, 28, HV_W | HV_DIFFUSE | HV_TEX0},
        {D3DFVF_TLVERTEX, DD_OK, 32, 32, HV_W | HV_DIFFUSE | HV_SPECULAR | HV_TEX0},
        // Without coordinates a pair is added while the point size is 1.0 or more.
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, DD_OK, 16, 24, HV_DIFFUSE | HV_TEX0},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 0x200 | D3DFVF_TEXCOORDSIZE(1, 0), DD_OK, 40, 36, HV_W | HV_DIFFUSE | HV_TEX0 | HV_TEX1},
        {D3DFVF_XYZ | D3DFVF_NORMAL, E_INVALIDARG, 40, 36, HV_W | HV_DIFFUSE | HV_TEX0 | HV_TEX1},
        {D3DFVF_DIFFUSE, E_INVALIDARG, 40, 36, HV_W | HV_DIFFUSE | HV_TEX0 | HV_TEX1},
        {D3DFVF_XYZRHW | 0x2000, E_INVALIDARG, 40, 36, HV_W | HV_DIFFUSE | HV_TEX0 | HV_TEX1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fvf);
        EXPECT_EQ(ulD3DSetFvf(ctx(), k.fvf), k.result);
        // A refused code leaves the last one in force.
        EXPECT_EQ(ctx()->ulInVtxSize, k.in);
        EXPECT_EQ(ctx()->ulHwVtxBytes, k.hw);
        EXPECT_EQ(ctx()->ulHwVtxFmt, k.fmt);
    }
    Dp2Writer w(28);
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const auto r = draw(w, {}, D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 0u);
}

TEST_F(Direct3D, StageChecksByChipClass) {
    ASSERT_TRUE(start_d3d());
    struct Case {
        ULONG chip;
        DWORD op, arg1;
        HRESULT result;
    } cases[] = {
        {0, D3DTOP_MODULATE, D3DTA_TEXTURE, DD_OK},
        {1, D3DTOP_MODULATE, D3DTA_TEXTURE, DD_OK},
        {0, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {2, D3DTOP_SUBTRACT, D3DTA_TEXTURE, DD_OK},
        {1, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DERR_UNSUPPORTEDCOLORARG},
        {0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DERR_UNSUPPORTEDCOLORARG},
        {1, D3DTOP_MODULATE, D3DTA_TFACTOR, DD_OK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.op);
        device()->ulChipClass = k.chip;
        Dp2Writer w(32);
        w.texture_stage_states({{0, D3DTSS_COLOROP, k.op}, {0, D3DTSS_COLORARG1, k.arg1}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
        ASSERT_EQ(draw(w).ddrval, DD_OK);
        DWORD passes = 0;
        EXPECT_EQ(dd_->validate_texture_stage_state(context_, &passes), k.result);
        if (k.result == DD_OK) {
            EXPECT_EQ(passes, 1u);
        }
    }
}

TEST_F(Direct3D, TheWalkStopsAtTheFirstCommandItCannotTake) {
    ASSERT_TRUE(start_d3d());
    const std::vector<TLVertex> v = {tl(1, 1, 0.5f, ~0u), tl(9, 1, 0.5f, ~0u), tl(1, 9, 0.5f, ~0u)};
    // An empty range sends only the 3D flush.
    chip_.clear_packets(0);
    ASSERT_EQ(draw(Dp2Writer(32)).ddrval, DD_OK);
    EXPECT_EQ(chip_.packets(0).size(), 4u);
    // An index equal to the vertex count stops at its command; the triangle before it is drawn.
    Dp2Writer w(32);
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const size_t at = w.bytes().size();
    w.indexed_triangle_list({{0, 1, 3, 0}});
    chip_.clear_packets(0);
    auto r = draw(w, v);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, at);
    EXPECT_EQ(packets3(0x25).size(), 1u);
    // A command whose entries run past the range.
    std::vector<uint8_t> bytes = {D3DDP2OP_RENDERSTATE, 0, 2, 0, 7, 0, 0, 0, 1, 0, 0, 0};
    Dp2Writer cut(32);
    cut.command(D3DDP2OP_RENDERSTATE, 2, bytes.data() + 4, 8);
    r = draw(cut, v);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 0u);
    // Palettes are stepped over, a SETPALETTE of count 0 by one record; one whose colours run past
    // the range stops at its command.
    const DWORD one_palette[3] = {1, 0, 2};
    Dp2Writer pal(32);
    pal.command(D3DDP2OP_SETPALETTE, 0, one_palette, sizeof one_palette).update_palette(1, 0, {1, 2, 3});
    pal.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    chip_.clear_packets(0);
    r = draw(pal, v);
    EXPECT_EQ(r.ddrval, DD_OK);
    EXPECT_EQ(packets3(0x25).size(), 1u);
    const BYTE short_update[8] = {1, 0, 0, 0, 0, 0, 4, 0};
    Dp2Writer past(32);
    past.command(D3DDP2OP_UPDATEPALETTE, 1, short_update, sizeof short_update);
    r = draw(past, v);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 0u);
    // Commands the device does not know go to the runtime's parser.
    dd_->answer_unknown_commands([](const D3DHAL_DP2COMMAND&) { return D3DERR_COMMAND_UNPARSED; });
    Dp2Writer s(32);
    const DWORD priority[2] = {1, 0};
    s.render_state(D3DRS_ZENABLE, 1).command(D3DDP2OP_SETPRIORITY, 1, priority, sizeof priority);
    r = draw(s, v);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 12u);
    EXPECT_EQ(dd_->unknown_commands().back(), D3DDP2OP_SETPRIORITY);
}

// A line shorter than half a pixel both ways is drawn as one whose first end lies 2 further right;
// three points on one line make a triangle of no facing, culled unless culling is off.
TEST_F(Direct3D, DegenerateLinesAreLengthenedAndFlatTrianglesCulled) {
    ASSERT_TRUE(start_d3d());
    auto drawn = [&](const std::vector<TLVertex>& v) {
        Dp2Writer w(32);
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.primitive(D3DDP2OP_LINELIST, 1, 0);
        EXPECT_EQ(draw(w, v).ddrval, DD_OK);
        vPM4Synchronize(pdev()->pHw);
        const plat::dx::Surface t = view(target_);
        const BYTE* pj = reinterpret_cast<const BYTE*>(t.global.fpVidMem);
        return std::vector<BYTE>(pj, pj + size_t(t.global.lPitch) * 48);
    };
    const std::vector<BYTE> dot = drawn({tl(20, 10, 0.5f, ~0u), tl(20.25f, 10.5f, 0.5f, ~0u)});
    EXPECT_EQ(dot, drawn({tl(22, 10, 0.5f, ~0u), tl(20.25f, 10.5f, 0.5f, ~0u)}));
    EXPECT_NE(dot, drawn({tl(20, 10, 0.5f, 0xFF000000), tl(20, 10, 0.5f, 0xFF000000)}));
    const std::vector<TLVertex> flat = {tl(1, 1, 0.5f, ~0u), tl(5, 5, 0.5f, ~0u), tl(9, 9, 0.5f, ~0u)};
    for (const DWORD cull : {DWORD(D3DCULL_CCW), DWORD(D3DCULL_NONE)}) {
        SCOPED_TRACE(cull);
        Dp2Writer w(32);
        w.render_state(D3DRS_CULLMODE, cull).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        chip_.clear_packets(0);
        EXPECT_EQ(draw(w, flat).ddrval, DD_OK);
        EXPECT_EQ(packets3(0x25).size(), cull == D3DCULL_NONE ? 1u : 0u);
    }
}

// With U wrapping on, a triangle whose U values span the seam goes the short way round it; one with a
// single long edge is sent as given. The values are read back from the vertices the chip was sent.
TEST_F(Direct3D, WrappedCoordinatesCrossTheSeamTheShortWay) {
    ASSERT_TRUE(start_d3d());
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* t = texture(16, 16, pf, [](DWORD, DWORD) { return 0xFF808080u; });
    ASSERT_NE(t, nullptr);
    auto sent = [&](std::initializer_list<float> us, bool wrapping) {
        std::vector<TLVertex> v;
        float x = 2;
        for (float u : us) v.push_back(tl(x, x * 1.5f, 0.5f, ~0u, 0, u, 0.25f)), x += 10;
        Dp2Writer w(32);
        w.render_state(D3DRS_WRAP0, wrapping ? 1 : 0).render_state(D3DRS_CULLMODE, D3DCULL_NONE);  // bit 0: U wraps
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}});
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        chip_.clear_packets(0);
        EXPECT_EQ(draw(w, v).ddrval, DD_OK);
        std::multiset<float> found;
        for (const sim::gastrel::Packet* p : packets3(0x25))
            for (uint32_t d : p->body) {
                float f;
                std::memcpy(&f, &d, 4);
                for (float want : {0.9f, 0.1f, 0.95f, 0.1f + 1.0f, 0.3f, 0.6f})
                    if (f == want) found.insert(f);
            }
        return found;
    };
    std::multiset<float> got = sent({0.9f, 0.1f, 0.95f}, true);
    EXPECT_EQ(got.count(0.1f + 1.0f), 1u);
    EXPECT_EQ(got.count(0.1f), 0u);
    EXPECT_EQ(got.count(0.9f) + got.count(0.95f), 2u);
    got = sent({0.9f, 0.1f, 0.95f}, false);
    EXPECT_EQ(got.count(0.1f), 1u);
    EXPECT_EQ(got.count(0.1f + 1.0f), 0u);
    got = sent({0.0f, 0.3f, 0.6f}, true);
    EXPECT_EQ(got.count(0.3f) + got.count(0.6f), 2u);
}

// A triangle list longer than one packet holds goes as full packets of the solid limit and the rest.
TEST_F(Direct3D, ALongTriangleListIsSplitAtTheSolidLimit) {
    ASSERT_TRUE(start_d3d());
    const ULONG limit = device()->aulBatchLimit[BL_SOLID];
    ASSERT_GT(limit, 0u);
    const ULONG n = limit + 40;
    std::vector<TLVertex> v;
    for (ULONG i = 0; i < n; ++i) {
        const float x = float(i % 60), y = float(i % 40);
        v.insert(v.end(), {tl(x, y, 0.5f, ~0u), tl(x + 3, y, 0.5f, ~0u), tl(x, y + 3, 0.5f, ~0u)});
    }
    Dp2Writer w(32);
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, WORD(n), 0);
    chip_.clear_packets(0);
    ASSERT_EQ(draw(w, v).ddrval, DD_OK);
    const auto packets = packets3(0x25);
    ASSERT_EQ(packets.size(), 2u);
    std::vector<uint32_t> counts;
    for (const sim::gastrel::Packet* p : packets) counts.push_back(p->body.size() > 1 ? p->body[1] >> 16 : 0);
    EXPECT_EQ(counts, (std::vector<uint32_t>{3 * limit, 3 * 40}));
}

TEST_F(Direct3D, OnlyTheLastRenderTargetOfACommandIsApplied) {
    ASSERT_TRUE(start_d3d());
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 16), 1, made), DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
    const DWORD other = made[0]->more.dwSurfaceHandle, mine = target_->more.dwSurfaceHandle, z = z_->more.dwSurfaceHandle;
    Dp2Writer w(32);
    w.set_render_targets({{mine, z}, {mine, 0}, {other, 999}});
    ASSERT_EQ(draw(w).ddrval, DD_OK);
    EXPECT_EQ(ctx()->hRenderTarget, other);
    EXPECT_EQ(ctx()->rtWidth, 32u);
    // An unknown Z handle leaves the context without a Z buffer.
    EXPECT_EQ(ctx()->hZBuffer, 0u);
}

TEST_F(Direct3D, RenderStatesToggleTheirBitsAndHonourTheOverrideMask) {
    ASSERT_TRUE(start_d3d());
    const ULONG hw2 = ctx()->aulHwState[2];
    Dp2Writer w(32);
    w.render_state(D3DRS_ZENABLE, 0).render_state(D3DRS_ZENABLE, 1);
    ASSERT_EQ(draw(w).ddrval, DD_OK);
    EXPECT_EQ(ctx()->aulHwState[2] & 1, (hw2 & 1) ^ 1);
    Dp2Writer again(32);
    again.render_state(D3DRS_ZENABLE, 1).render_state(D3DRS_ZENABLE, 0);
    ASSERT_EQ(draw(again).ddrval, DD_OK);
    EXPECT_EQ(ctx()->aulHwState[2] & 1, hw2 & 1);
    // State 0 ends the command's entries.
    Dp2Writer stop(32);
    stop.render_states({{D3DRS_ALPHAREF, {.dwState = 0x40}}, {0, {.dwState = 0}}, {D3DRS_ALPHAREF, {.dwState = 0x80}}});
    ASSERT_EQ(draw(stop).ddrval, DD_OK);
    EXPECT_EQ(ctx()->aulHwState[3] & 0xFF, 0x40u);
    // 257 + n freezes state n + 1, and a number past the mask's 256 states changes nothing.
    Dp2Writer freeze(32);
    freeze.render_state(256 + D3DRS_ALPHAREF, 1).render_state(D3DRS_ALPHAREF, 0x10).render_state(0xFFFFFFFF, 1);
    ASSERT_EQ(draw(freeze).ddrval, DD_OK);
    EXPECT_EQ(ctx()->aulHwState[3] & 0xFF, 0x40u);
    Dp2Writer thaw(32);
    thaw.render_state(256 + D3DRS_ALPHAREF, 0).render_state(D3DRS_ALPHAREF, 0x10);
    ASSERT_EQ(draw(thaw).ddrval, DD_OK);
    EXPECT_EQ(ctx()->aulHwState[3] & 0xFF, 0x10u);
    // The level-of-detail byte of a bias.
    const struct {
        float bias;
        ULONG byte;
    } lod[] = {{0.0f, 15}, {-1.0f, 127}, {0.5f, 207}, {0.1f, 255}, {1.0f, 128},
               // past an integer's range, both ways, and not a number
               {-1e30f, 0}, {-3e7f, 0}, {1e30f, 0}, {3e7f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& k : lod) EXPECT_EQ(ulD3DLodByte(k.bias), k.byte) << k.bias;
}

TEST_F(Direct3D, ClearsPaintEachBufferInItsOwnFormat) {
    struct Case {
        ULONG bpp;
        DWORD flags, colour;
        float depth;
        uint32_t fill;
    } cases[] = {
        {16, D3DCLEAR_TARGET, 0xFF123456, 0, 0x11AA},
        {32, D3DCLEAR_TARGET, 0xFF123456, 0, 0xFF123456},
        {32, D3DCLEAR_ZBUFFER, 0, 1.0f, 0xFFFF},
        {32, D3DCLEAR_ZBUFFER, 0, 0.5f, 0x8000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fill);
        dd_.reset();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start_d3d(k.bpp, 64, 48, 16));
        Dp2Writer w(32);
        w.clear(k.flags, k.colour, k.depth, 0, {{0, 0, 8, 4}});
        const size_t from = chip_.packets(0).size();
        ASSERT_EQ(draw(w).ddrval, DD_OK);
        const auto paints = packets3(0x91, from);
        ASSERT_EQ(paints.size(), 1u);
        EXPECT_EQ(paints[0]->body[4], k.fill);
        plat::dx::Surface s = view(k.flags & D3DCLEAR_TARGET ? target_ : z_);
        uint32_t px = 0;
        const DWORD cj = k.flags & D3DCLEAR_TARGET ? k.bpp / 8 : 2;
        std::memcpy(&px, reinterpret_cast<const BYTE*>(s.global.fpVidMem) + 3 * s.global.lPitch + 7 * cj, cj);
        EXPECT_EQ(px, k.fill);
        std::memcpy(&px, reinterpret_cast<const BYTE*>(s.global.fpVidMem) + 4 * s.global.lPitch, cj);
        EXPECT_NE(px, k.fill);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
}

// A depth no buffer holds (below 0, not a number) clears to the nearest depth, with and without stencil.
TEST_F(Direct3D, ADepthBelowTheRangeClearsToTheNearest) {
    ASSERT_TRUE(start_d3d(32, 64, 48, 16));
    for (const float depth : {-0.5f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        for (const DWORD flags : {DWORD{D3DCLEAR_ZBUFFER}, DWORD{D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL}}) {
            SCOPED_TRACE(depth);
            Dp2Writer w(32);
            w.clear(flags, 0, depth, 0, {{0, 0, 8, 4}});
            const size_t from = chip_.packets(0).size();
            ASSERT_EQ(draw(w).ddrval, DD_OK);
            const auto paints = packets3(0x91, from);
            ASSERT_EQ(paints.size(), 1u);
            EXPECT_EQ(paints[0]->body[4], 0u);
        }
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(Direct3D, EveryDrawUploadsTheContextsWholeState) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Context* second = nullptr;
    ASSERT_EQ(dd_->create_context(target_, nullptr, 7, &second), D3D_OK);
    const std::vector<TLVertex> v = {tl(1, 1, 0.5f, ~0u), tl(9, 1, 0.5f, ~0u), tl(1, 9, 0.5f, ~0u)};
    Dp2Writer w(32);
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    for (plat::dx::Context* c : {context_, second, context_}) {
        const size_t from = chip_.packets(0).size();
        plat::dx::Dp2Call call;
        call.commands = &w.bytes();
        call.vertices = v.data();
        call.vertex_count = 3;
        ASSERT_EQ(dd_->draw_primitives2(c, call).ddrval, DD_OK);
        auto* d = reinterpret_cast<D3DCONTEXTDATA*>(c->handle);
        auto m = writes(from);
        EXPECT_EQ(m[0x1C80], d->ulDstPitchOffset);
        EXPECT_EQ(m[0x1C90], d->ulZOffset);
        EXPECT_EQ(m[0x1C94], d->ulZPitch);
        EXPECT_EQ(m[0x1C98], d->aulHwState[0]);
        EXPECT_EQ(device()->pHwOwner, d);
    }
    EXPECT_EQ(reinterpret_cast<D3DCONTEXTDATA*>(second->handle)->hZBuffer, 0u);
}

}  // namespace
}  // namespace gastrel::testing

namespace gastrel::testing {
namespace {

class StateBlocks : public Direct3D {
protected:
    void run(const std::function<void(Dp2Writer&)>& f) {
        Dp2Writer w(32);
        f(w);
        ASSERT_EQ(draw(w).ddrval, DD_OK);
    }
    STATEBLOCK* block(ULONG h) { return static_cast<STATEBLOCK*>(ctx()->apStateBlock[h]); }
};

TEST_F(StateBlocks, ABlockReplaysOnlyTheStatesOfItsType) {
    ASSERT_TRUE(start_d3d());
    // A pixel-state block records ZENABLE but not CULLMODE; nothing is applied while recording.
    run([](Dp2Writer& w) {
        w.state_set(D3DHAL_STATESETBEGIN, 5, 2).render_state(D3DRS_ZENABLE, 0).render_state(D3DRS_CULLMODE, D3DCULL_NONE);
        w.state_set(D3DHAL_STATESETEND, 0);
    });
    EXPECT_EQ(ctx()->aulRenderState[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(ctx()->aulRenderState[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    ASSERT_NE(block(5), nullptr);
    run([](Dp2Writer& w) { w.render_state(D3DRS_ZENABLE, 1).state_set(D3DHAL_STATESETEXECUTE, 5); });
    EXPECT_EQ(ctx()->aulRenderState[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(ctx()->aulRenderState[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    // A vertex-state capture takes the current CULLMODE and leaves ZENABLE out.
    run([](Dp2Writer& w) {
        w.state_set(D3DHAL_STATESETBEGIN, 6, 3).state_set(D3DHAL_STATESETEND, 0);
        w.render_state(D3DRS_CULLMODE, D3DCULL_CW).state_set(D3DHAL_STATESETCAPTURE, 6);
    });
    EXPECT_TRUE(block(6)->abRsMark[D3DRS_CULLMODE]);
    EXPECT_EQ(block(6)->aRs[D3DRS_CULLMODE].dwState, DWORD(D3DCULL_CW));
    EXPECT_FALSE(block(6)->abRsMark[D3DRS_ZENABLE]);
    // ADDRESS is in no ALL block: neither stored nor applied while recording.
    run([](Dp2Writer& w) {
        w.state_set(D3DHAL_STATESETBEGIN, 7, 1).texture_stage_state(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        w.texture_stage_state(0, D3DTSS_COLOROP, D3DTOP_ADD).state_set(D3DHAL_STATESETEND, 0);
    });
    EXPECT_FALSE(block(7)->abTssMark[D3DTSS_ADDRESS]);
    EXPECT_TRUE(block(7)->abTssMark[D3DTSS_COLOROP]);
    EXPECT_EQ(TSS(ctx(), 0, D3DTSS_ADDRESS), DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(TSS(ctx(), 0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    run([](Dp2Writer& w) { w.state_set(D3DHAL_STATESETEXECUTE, 7); });
    EXPECT_EQ(TSS(ctx(), 0, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
}

TEST_F(StateBlocks, NoRecordIsFreedTwiceOrSharedByTwoHandles) {
    ASSERT_TRUE(start_d3d());
    run([](Dp2Writer& w) { w.state_set(D3DHAL_STATESETBEGIN, 1, 0).render_state(D3DRS_ZENABLE, 0).state_set(D3DHAL_STATESETEND, 0); });
    STATEBLOCK* first = block(1);
    ASSERT_NE(first, nullptr);
    // BEGIN on a stored handle takes its record; recorded under another handle, the old slot forgets it.
    run([](Dp2Writer& w) { w.state_set(D3DHAL_STATESETBEGIN, 1, 0).state_set(D3DHAL_STATESETBEGIN, 2, 0).state_set(D3DHAL_STATESETEND, 0); });
    EXPECT_EQ(block(1), nullptr);
    EXPECT_EQ(block(2), first);
    // DELETE of the block being recorded ends the recording; the END after it does nothing.
    run([](Dp2Writer& w) { w.state_set(D3DHAL_STATESETBEGIN, 2, 0).state_set(D3DHAL_STATESETDELETE, 2).state_set(D3DHAL_STATESETEND, 0); });
    EXPECT_EQ(block(2), nullptr);
    EXPECT_EQ(ctx()->pRecordBlock, nullptr);
    EXPECT_EQ(ctx()->ulRecording, ULONG(D3D_NOT_RECORDING));
    // Executing the block being recorded applies it and goes on recording.
    run([](Dp2Writer& w) {
        w.state_set(D3DHAL_STATESETBEGIN, 3, 0).render_state(D3DRS_ALPHAREF, 0x33).state_set(D3DHAL_STATESETEXECUTE, 99);
    });
    EXPECT_EQ(ctx()->aulHwState[3] & 0xFF, 0x33u);
    EXPECT_EQ(ctx()->ulRecording, ULONG(D3D_RECORDING));
    // Handles of 512 and more are ignored; a context destroyed while recording frees each record once.
    run([](Dp2Writer& w) { w.state_set(D3DHAL_STATESETEND, 0).state_set(D3DHAL_STATESETBEGIN, 512, 0).state_set(D3DHAL_STATESETBEGIN, 4, 0); });
    EXPECT_EQ(ctx()->ulRecording, ULONG(D3D_RECORDING));
    EXPECT_EQ(dd_->destroy_context(context_), D3D_OK);
    context_ = nullptr;
}

}  // namespace
}  // namespace gastrel::testing
