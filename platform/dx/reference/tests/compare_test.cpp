#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "../../tests/d3d_driver.h"
#include "../../tests/dd_fixture.h"
#include "plat/dx_compare.h"

namespace {

using namespace plat::dx;

struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// A driver whose "chip" is the reference itself, with a rule of its own broken when told to.
class Comparing : public DirectDrawRuntime {
protected:
    Comparing() {
        d3dfixture::state() = {};
        ddfixture::options().direct3d = true;
        EXPECT_TRUE(dd.get_info() && dd.enable() && dd.d3d_info());
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 32, 16), 1, made), DD_OK);
        target = made[0];
        EXPECT_EQ(dd.create_surface_ex(target), DD_OK);
        EXPECT_EQ(dd.create_context(target, nullptr, 4, &context), D3D_OK);
        d3dfixture::state().render = [this](const D3DNTHAL_DRAWPRIMITIVES2DATA& d) {
            reference::Rasterizer chip(reference::image_of(*target));
            chip.breaks = chip_breaks;
            const auto* base = reinterpret_cast<const uint8_t*>(d.lpDDCommands->lpGbl->fpVidMem) + d.dwCommandOffset;
            const std::vector<uint8_t> commands(base, base + d.dwCommandLength);
            chip.execute(commands, d.lpVertices, d.dwVertexLength, d.dwVertexType);
        };
        dir = std::filesystem::temp_directory_path() / ("d3d-compare-" + std::to_string(::getpid()));
        setenv("D3D_COMPARE_DIR", dir.c_str(), 1);
    }
    ~Comparing() override {
        unsetenv("D3D_COMPARE_DIR");
        std::filesystem::remove_all(dir);
    }
    Runtime dd{device};
    Surface* target = nullptr;
    Context* context = nullptr;
    reference::Breaks chip_breaks;
    std::filesystem::path dir;
};

TEST_F(Comparing, AChipThatKeepsTheRulesPassesAndOneThatBreaksOneLeavesThreePictures) {
    const TLVertex v[6] = {{2, 2, 0, 1, 0xFFFF0000, 0, 0, 0}, {20, 2, 0, 1, 0xFF00FF00, 0, 0, 0},
                           {20, 12, 0, 1, 0xFF0000FF, 0, 0, 0}, {2, 2, 0, 1, 0xFFFF0000, 0, 0, 0},
                           {20, 12, 0, 1, 0xFF0000FF, 0, 0, 0}, {2, 12, 0, 1, 0xFFFFFFFF, 0, 0, 0}};
    Dp2Writer w;
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
        .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    Dp2Call call;
    call.commands = &w.bytes();
    call.vertices = v;
    call.vertex_count = 6;
    const Tolerance exact{0, 0, "the chip is the reference"};

    Comparison c = draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, exact, "kept");
    EXPECT_TRUE(c.ok) << c.describe();
    EXPECT_FALSE(std::filesystem::exists(dir));

    chip_breaks.fill_convention = true;
    c = draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, exact, "broken");
    EXPECT_FALSE(c.ok);
    EXPECT_GT(c.beyond, 10u);  // the bottom and right edges of the quad
    for (const char* file : {"broken-driver.png", "broken-reference.png", "broken-difference.png"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    // A tolerance that lets exactly those pixels pass.
    EXPECT_TRUE(draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, {0, c.beyond, "edges"}, "tolerated").ok);
}

}  // namespace
