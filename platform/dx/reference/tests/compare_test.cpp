/*
 * Draws each command stream twice, once through the runtime to a driver and once with the
 * reference rasterizer, and checks the verdict on the two results. The fixture's driver is itself
 * a reference rasterizer, run from the driver state's render callback, so the two sides agree
 * until a test breaks a rule or withholds a resource. What the driver side knows comes from the
 * chip members, and what the reference side knows comes from the scene passed to the comparison. A
 * test must therefore fill in both before it draws.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "../../tests/d3d_driver.h"
#include "../../tests/dd_fixture.h"
#include "plat/dx_compare.h"
#include "plat/dx_shader.h"

namespace {

using namespace plat::dx;

// The first test leaves the call's vertex format at its default, so the field order here has to go
// on matching that default.
struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// A driver whose "chip" is the reference itself, with a rule of its own broken when told to.
class Comparing : public DirectDrawRuntime {
protected:
    Comparing() {
        // The driver state outlives a single test, so it is cleared before anything is set up.
        // This also drops the render callback of an earlier fixture, which captured that fixture's
        // address.
        d3dfixture::state() = {};
        ddfixture::options().direct3d = true;
        // The three calls run in this order and stop at the first that fails.
        EXPECT_TRUE(dd.get_info() && dd.enable() && dd.d3d_info());
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 32, 16), 1, made), DD_OK);
        target = made[0];
        EXPECT_EQ(dd.create_surface_ex(target), DD_OK);
        EXPECT_EQ(dd.create_context(target, nullptr, 4, &context), D3D_OK);
        // Called for each draw that reaches the driver. A new rasterizer is built on the target
        // every time, so no render state or binding carries over from one draw to the next;
        // whatever a stream needs must be in it or in the chip members.
        d3dfixture::state().render = [this](const D3DNTHAL_DRAWPRIMITIVES2DATA& d) {
            reference::Rasterizer chip(reference::image_of(*target));
            chip.breaks = chip_breaks;
            for (const auto& [handle, t] : chip_textures) chip.bind_texture(handle, t);
            // The buffer's video memory address is used directly as a pointer, so the chip reads
            // the bytes the test wrote and not a copy.
            for (Surface* b : chip_buffers)
                chip.bind_vertex_buffer(b->more.dwSurfaceHandle, reinterpret_cast<const void*>(b->global.fpVidMem), b->global.dwLinearSize);
            // The draw's commands may start part-way into the command buffer, so the offset is
            // added in bytes, before the copy that execute takes.
            const auto* base = reinterpret_cast<const uint8_t*>(d.lpDDCommands->lpGbl->fpVidMem) + d.dwCommandOffset;
            const std::vector<uint8_t> commands(base, base + d.dwCommandLength);
            chip.execute(commands, d.lpVertices, d.dwVertexLength, d.dwVertexType);
        };
        // The process id keeps test runs going on at the same time out of each other's pictures.
        // The directory is only named here, not created, which lets a test take its absence as
        // proof that nothing was written.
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
    // The callback reads these three at draw time, so a change takes effect at the next draw. They
    // reach the driver's side alone.
    reference::Breaks chip_breaks;
    std::map<DWORD, reference::Texture> chip_textures;
    std::vector<Surface*> chip_buffers;
    std::filesystem::path dir;
};

TEST_F(Comparing, AChipThatKeepsTheRulesPassesAndOneThatBreaksOneLeavesThreePictures) {
    // Two triangles share the diagonal from (2, 2) to (20, 12). By the fill rule the quad covers
    // columns 2 to 19 and rows 2 to 11.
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

    // This draw must come first: the check for a missing directory means nothing once a failed
    // comparison has written its pictures.
    Comparison c = draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, exact, "kept");
    EXPECT_TRUE(c.ok) << c.describe();
    EXPECT_FALSE(std::filesystem::exists(dir));

    chip_breaks.fill_convention = true;
    c = draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, exact, "broken");
    EXPECT_FALSE(c.ok);
    // Column 20 beside the quad has ten rows and row 12 below it eighteen columns, so drawing both
    // edges goes well past ten pixels.
    EXPECT_GT(c.beyond, 10u);  // the bottom and right edges of the quad
    for (const char* file : {"broken-driver.png", "broken-reference.png", "broken-difference.png"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    // A tolerance that lets exactly those pixels pass.
    EXPECT_TRUE(draw_and_compare(dd, context, call, {target, nullptr, {}, {}}, {0, c.beyond, "edges"}, "tolerated").ok);
}

// The newer interface's stream through the runtime: a declaration reading a vertex buffer, a pixel
// shader sampling a mip-mapped texture the scene describes in full.
TEST_F(Comparing, ShadersStreamsAndDescribedTexturesReachBothSides) {
    using namespace plat::dx::shader;
    // Declared positions are transformed: with identity matrices these are pixels (2, 2) to (30, 14).
    struct Colour {
        // On the 32 by 16 viewport x becomes (x + 1) * 16 and y becomes (1 - y) * 8: -0.875 gives
        // column 2 and 0.75 gives row 2.
        float x, y, z;
        DWORD diffuse;
    } colours[4] = {{-0.875f, 0.75f, 0.5f, 0xFFFF0000}, {0.875f, 0.75f, 0.5f, 0xFF00FF00}, {0.875f, -0.75f, 0.5f, 0xFF0000FF},
                    {-0.875f, -0.75f, 0.5f, 0xFFFFFFFF}};
    const float coords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The texture coordinates live in a real buffer, so the stream names them by surface handle.
    // They are written between lock and unlock, before any draw reads them.
    Surface* vb = nullptr;
    ASSERT_EQ(dd.create_buffer(DDSCAPS2_VERTEXBUFFER, sizeof coords, &vb), DD_OK);
    ASSERT_EQ(dd.create_surface_ex(vb), DD_OK);
    void* at = nullptr;
    ASSERT_EQ(dd.lock_buffer(vb, DDLOCK_WAIT, &at), DD_OK);
    std::memcpy(at, coords, sizeof coords);
    ASSERT_EQ(dd.unlock_buffer(vb), DD_OK);
    chip_buffers = {vb};
    // The levels differ in colour, so sampling the wrong one would show. The texture keeps
    // pointers into these vectors, which must stay alive and unresized until the last draw.
    std::vector<uint32_t> level0(16, 0xFF808080), level1(4, 0xFF204060);
    reference::Texture mips;
    mips.levels = {{reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(level0.data())},
                   {reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(level1.data())}};
    chip_textures = {{7, mips}};

    // The shader samples stage 0 and multiplies the texel by the interpolated diffuse colour.
    const auto code = Writer(D3DPS_VERSION(1, 1))
                          .op(D3DSIO_TEX, {dst(D3DSPR_TEXTURE, 0)})
                          .op(D3DSIO_MUL, {dst(D3DSPR_TEMP, 0), src(D3DSPR_TEXTURE, 0), src(D3DSPR_INPUT, 0)})
                          .code();
    // Stream 0 takes its position and colour from the vertices handed over with the call, and
    // stream 1 takes two floats a vertex, hence the stride of 8, from the buffer. Texture 7 is the
    // key used in the chip's map. Each shader is created under its handle before it is set.
    Dp2Writer w;
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 7}, {0, D3DTSS_MIPFILTER, D3DTEXF_POINT}})
        .viewport(0, 0, 32, 16)
        .create_vertex_shader(1, declaration({D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                              D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_STREAM(1),
                                              D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2)}),
                              {})
        .set_vertex_shader(1).create_pixel_shader(2, code).set_pixel_shader(2).set_stream_source_um(0, sizeof(Colour))
        .set_stream_source(1, vb->more.dwSurfaceHandle, 8).draw_primitive(D3DPT_TRIANGLEFAN, 0, 2);
    Dp2Call call;
    call.commands = &w.bytes();
    call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    call.vertices = colours;
    call.vertex_count = 4;
    const Tolerance exact{0, 0, "the chip is the reference"};
    // The same texture and buffer the chip was given, now for the reference; leaving them out is
    // what makes the last comparison fail.
    Scene scene{target, nullptr};
    scene.described_textures = chip_textures;
    scene.vertex_buffers = {{vb->more.dwSurfaceHandle, vb}};
    const Comparison c = draw_and_compare(dd, context, call, scene, exact, "shaded");
    EXPECT_TRUE(c.ok) << c.describe();
    // Something was drawn, halved by the texture's first level: the red corner is red at half strength.
    const uint32_t corner = reinterpret_cast<const uint32_t*>(target->global.fpVidMem)[2 * (target->global.lPitch / 4) + 2];
    // Pixel (2, 2) lies on the first vertex, so its diffuse is pure red: 0xFF times 0x80 / 0xFF
    // gives 0x80. The second level would have given 0x20. The mask leaves alpha out.
    EXPECT_EQ(corner & 0xFFFFFF, 0x800000u);

    // Without the scene's buffer and texture the reference draws something else, and the comparison says so.
    EXPECT_FALSE(draw_and_compare(dd, context, call, {target, nullptr}, exact, "unbound").ok);
}

}  // namespace
