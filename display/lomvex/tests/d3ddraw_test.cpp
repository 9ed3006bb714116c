// Direct3D drawing through lomvex and the adapter model's 3D engine, compared pixel for pixel with the
// platform's reference rasterizer: every primitive, the render states, clears and the texture stages,
// at 16 and 32 bits a pixel.
#include <cstring>

#include <gtest/gtest.h>

#include "d3d_draw_fixture.h"
#include "lomvex/video/mocomp.h"
#include "tools/drvhost/scenarios/d3d_scene.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::textured_quad;

// The clear takes the top bits of each channel of its colour where the reference rounds.
constexpr Tolerance kClear{9, 0, "one step of a 5-bit channel: a clear colour's channels are cut, not rounded"};
// The engine keeps the fog's end and scale in fixed point (10 fraction bits each on this chip).
constexpr Tolerance kFogTable{9, 0, "one step of a 5-bit channel from the fixed-point end and scale of linear fog"};
// Bilinear weights of a few pixels land on a rounding boundary of the target's channels.
constexpr Tolerance kLinear{9, 0, "one step of a 5-bit channel where a filtered value rounds the other way"};

using namespace plat::dx::cases;

// Each entry holds a label, a recorder that writes commands into a Dp2Writer, and the vertices
// those commands index, then optionally a tolerance and a flag. Initialisation goes by position,
// so the two entries that set the flag to false must spell out DrawCase{}.tolerance to keep the
// default tolerance in between. In the indexed wire frames, flag bits 0x100, 0x200 and 0x400
// enable the edges v1-v2, v2-v3 and v3-v1: 0x600 draws the last two, and 0x0FF enables none. An
// entry with an empty vertex list must carry its geometry in the stream, as the immediate fan and
// the clear do.
std::vector<DrawCase> state_cases() {
    return {
        {"flat shading", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 1); }, kFan},
        {"flat lines", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_LINELIST, 2, 0); }, kQuad},
        {"clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, DrawCase{}.tolerance, false},
        {"counter-clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"culled strip", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2, 4}); }, kFan},
        {"wireframe", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        // An indexed list's wire frame draws the edges each entry's flags name.
        {"wireframe indexed list", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.indexed_triangle_list({{0, 1, 2, 0x700}, {0, 2, 3, 0x700}}); }, kQuad},
        {"wireframe indexed list, some edges", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.indexed_triangle_list({{0, 1, 2, 0x100}, {0, 2, 3, 0x600}, {1, 3, 2, 0x500}}); }, kQuad},
        {"wireframe indexed list, no edges", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.indexed_triangle_list({{0, 1, 2, 0x0FF}}); }, kQuad, DrawCase{}.tolerance, false},
        {"wireframe strip", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0); }, {kQuad[0], kQuad[1], kQuad[3], kQuad[2]}},
        {"flat fan", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"flat immediate fan", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.triangle_fan_imm(0, 3, kFan.data()); }, {}},
        {"point fill", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kQuad},
        {"Z less", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z greater", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z without writes", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 0}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"alpha test", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend source alpha", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend additive", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend modulate", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"specular added", [](Dp2Writer& w) { states(w, {{D3DRS_SPECULARENABLE, 1}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); },
         {tl(4, 4, 0.5f, 0xFF800000, 0xFF004080), tl(60, 6, 0.5f, 0xFF008000, 0xFF400000), tl(30, 44, 0.5f, 0xFF000080, 0xFF808080)}},
        {"vertex fog", [](Dp2Writer& w) {
             // With the table mode at NONE the fog factor comes from the alpha of each vertex's
             // specular colour: 0xFF leaves the vertex colour alone and 0x00 gives pure fog
             // colour. The second vertex has 0x80, about half, so its green 00FF00 mixes with
             // 8040C0 to roughly 40A060.
             states(w, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE}, {D3DRS_FOGCOLOR, 0x8040C0}});
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
             // Fog is switched off again inside the stream, so that nothing drawn later in the
             // same context inherits it.
             states(w, {{D3DRS_FOGENABLE, 0}});
         },
         {tl(4, 4, 0.5f, 0xFFFF8000, 0xFF000000), tl(60, 6, 0.5f, 0xFF00FF00, 0x80000000), tl(30, 44, 0.5f, 0xFF0000FF, 0x00000000)}},
        {"linear table fog", [](Dp2Writer& w) {
             // A table mode other than NONE takes the factor from the pixel's depth and no longer
             // from the specular alpha.
             states(w, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRS_FOGCOLOR, 0x8040C0}});
             // Start and end are floats carried in the state's 32 bits, hence the separate call.
             // The factor is (end - z) / (end - start): a depth of 0.5 gives 0.3 / 0.6, half fog,
             // while depths up to 0.2 stay clear and those from 0.8 on are all fog colour.
             w.render_state_f(D3DRS_FOGSTART, 0.2f).render_state_f(D3DRS_FOGEND, 0.8f);
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
             // Both states go back, the table mode as well as the enable, because a mode left at
             // LINEAR would override the per-vertex factors of a later stream that enables fog.
             states(w, {{D3DRS_FOGENABLE, 0}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE}});
         }, kFan, kFogTable},
        {"texture factor", [](Dp2Writer& w) {
             states(w, {{D3DRS_TEXTUREFACTOR, 0xFF40C080}});
             // Stage 0 reads just the constant factor and the diffuse colour, so no texture has to
             // be bound. A white vertex comes out as the factor's own colour, 40C080, and darker
             // ones in proportion.
             w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TFACTOR}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }, kFan, kBlendUnit},
        {"clear of a part", [](Dp2Writer& w) { w.clear(D3DCLEAR_TARGET, 0xFF8040C0, 1.0f, 0, {{8, 6, 40, 30}, {30, 20, 70, 60}}); }, {}, kClear},
    };
}

using D3dDraw = D3dDrawModes;

TEST_P(D3dDraw, EveryPrimitiveKindMatchesTheReference) {
    // A failed ASSERT leaves the test at once, so no case is run without a working 3D context.
    ASSERT_TRUE(start_d3d(depth()));
    run(primitive_cases());
}

TEST_P(D3dDraw, RenderStatesMatchTheReference) {
    ASSERT_TRUE(start_d3d(depth()));
    run(state_cases());
}

// Builds an RGB texel format from its channel masks. A zero alpha mask also leaves
// DDPF_ALPHAPIXELS off, so the format states that it has no alpha: 16 bits with masks 7C00, 3E0,
// 1F and 8000 is 1:5:5:5, and the same call with 0 is 5:5:5 with an unused top bit.
DDPIXELFORMAT texel_format(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDPIXELFORMAT pf = plat::dx::rgb_format(bits, r, g, b, a ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBAlphaBitMask = a;
    return pf;
}

// Returns a recorder that sets up stage 0 and draws two triangles. It does not select a texture:
// the caller has to set D3DTSS_TEXTUREMAP, either in the same stream or through the extra recorder
// given to run(). Only the second colour argument can be chosen; the second alpha argument is the
// diffuse alpha in every case.
std::function<void(Dp2Writer&)> textured(DWORD op, DWORD arg2, DWORD aop, DWORD filter, DWORD address) {
    // Captured by value, because the recorder is called after this function has returned and its
    // parameters are gone.
    return [=](Dp2Writer& w) {
        w.texture_stage_states({{0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, arg2}, {0, D3DTSS_COLOROP, op},
                                {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, aop},
                                {0, D3DTSS_MAGFILTER, filter}, {0, D3DTSS_MINFILTER, filter}, {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
                                {0, D3DTSS_ADDRESSU, address}, {0, D3DTSS_ADDRESSV, address}});
        // The triangles share the diagonal from vertex 0 to vertex 2, so the vertex list needs at
        // least four entries, in order around the quad. The edge flags can be zero as long as the
        // fill mode is solid.
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    };
}

// Runs in three parts: eight stage 0 set-ups over each of five texel formats, then a colour-keyed
// texture, then two and three stages combined. The later parts reuse the formats, textures and
// quad of the first.
TEST_P(D3dDraw, TextureStagesFormatsFiltersAndAddressingMatchTheReference) {
    ASSERT_TRUE(start_d3d(depth()));
    // The order matters, since entries are picked by index further down: 0 is 32 bits without
    // alpha, 1 is 8:8:8:8, 2 is 5:6:5, 3 is 1:5:5:5 and 4 is 4:4:4:4.
    const DDPIXELFORMAT formats[] = {texel_format(32, 0xFF0000, 0xFF00, 0xFF, 0), texel_format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                                     texel_format(16, 0xF800, 0x7E0, 0x1F, 0), texel_format(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
                                     texel_format(16, 0xF00, 0xF0, 0xF, 0xF000)};
    std::vector<plat::dx::Surface*> textures;
    for (const DDPIXELFORMAT& pf : formats) {
        textures.push_back(texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); }));
        ASSERT_NE(textures.back(), nullptr);
    }
    const std::vector<TLVertex> quad = textured_quad();
    // Point-sampled cases keep the default tolerance, except the one that blends by texel alpha.
    // Both cases with a linear filter get kLinear, because their weights may round the other way.
    const std::vector<DrawCase> stage_cases = {
        {"texel alone", textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"modulate", textured(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"modulate twice", textured(D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"add", textured(D3DTOP_ADD, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"blend by texel alpha", textured(D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad, kBlendUnit},
        {"linear filter", textured(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP), quad, kLinear},
        {"mirror", textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR), quad, kLinear},
        {"clamp", textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_CLAMP), quad},
    };
    for (plat::dx::Surface* t : textures) {
        // The red mask labels a failure and prints in decimal: 63488 is 5:6:5, 31744 is 1:5:5:5,
        // 3840 is 4:4:4:4, and both 32-bit formats show 16711680.
        SCOPED_TRACE(t->global.ddpfSurface.dwRBitMask);
        const DWORD h = t->more.dwSurfaceHandle;
        // The cases name no texture, so the extra recorder binds this one by its handle. The
        // surface is also passed in the list, from which the reference finds the texels that
        // belong to the handle.
        run(stage_cases, [h](Dp2Writer& w) { w.texture_stage_state(0, D3DTSS_TEXTUREMAP, h); }, {t});
    }
    // A colour-keyed texture: its key colour draws nothing where keying is on.
    plat::dx::Surface* keyed = texture(16, 16, formats[0], [&](DWORD x, DWORD y) { return checker(formats[0], x, y); });
    ASSERT_NE(keyed, nullptr);
    // The key is a range from low to high value in the texture's own format. With both ends equal,
    // exactly one texel value is keyed out.
    ASSERT_EQ(rt_->set_color_key(keyed, DDCKEY_SRCBLT, {0xF0F0F0, 0xF0F0F0}), DD_OK);
    const DWORD hk = keyed->more.dwSurfaceHandle;
    // This case binds its own texture, so the extra recorder stays empty. Keying is enabled ahead
    // of the draw and disabled after it, which keeps it from affecting anything drawn later.
    run({{"colour key", [&](Dp2Writer& w) {
              w.render_state(D3DRS_COLORKEYENABLE, 1).texture_stage_state(0, D3DTSS_TEXTUREMAP, hk);
              textured(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP)(w);
              w.render_state(D3DRS_COLORKEYENABLE, 0);
          }, quad}},
        {}, {keyed});
    // Two texture units, and a third stage drawn as a further pass blended into the target.
    const DWORD h0 = textures[0]->more.dwSurfaceHandle, h1 = textures[3]->more.dwSurfaceHandle, h2 = textures[2]->more.dwSurfaceHandle;
    // Lists the states that make stage s combine its texture with arg2. Coordinate index 0 lets
    // each stage sample with the same coordinate set. Alpha is disabled here, so a caller that
    // wants it must set ALPHAOP after these states have been written.
    auto unit = [](WORD s, DWORD h, DWORD op, DWORD arg2) {
        return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_TEXTUREMAP, h}, {s, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                                        {s, D3DTSS_COLORARG2, arg2}, {s, D3DTSS_COLOROP, op},
                                                        {s, D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                                                        {s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {s, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                                                        {s, D3DTSS_MINFILTER, D3DTEXF_POINT}, {s, D3DTSS_TEXCOORDINDEX, 0}};
    };
    auto stages = [](Dp2Writer& w, const std::vector<D3DHAL_DP2TEXTURESTAGESTATE>& v) {
        for (const auto& e : v) w.texture_stage_state(e.wStage, e.TSState, e.dwValue);
    };
    run({{"second stage",
          [&](Dp2Writer& w) {
              stages(w, unit(0, h0, D3DTOP_MODULATE, D3DTA_DIFFUSE));
              // Has to follow stages(), whose list has just set stage 0's alpha operation to
              // DISABLE.
              w.texture_stage_state(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
              // D3DTA_CURRENT is the result of the stage before, so the pixel becomes texture 0
              // times diffuse, plus texture 1.
              stages(w, unit(1, h1, D3DTOP_ADD, D3DTA_CURRENT));
              w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
          },
          quad},
         {"third stage as a pass",
          [&](Dp2Writer& w) {
              stages(w, unit(0, h0, D3DTOP_MODULATE, D3DTA_DIFFUSE));
              w.texture_stage_state(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
              stages(w, unit(1, h1, D3DTOP_ADD, D3DTA_CURRENT));
              // The result is (texture 0 * diffuse + texture 1) * texture 2; with white diffuse
              // and texels of 0.5, 0.25 and 0.5 that is 0.375. A modulate with the current colour
              // can be drawn as a second pass that multiplies what the target holds, but the
              // intermediate colour is then rounded to the target's depth, hence kBlendUnit.
              stages(w, unit(2, h2, D3DTOP_MODULATE, D3DTA_CURRENT));
              // A disabled colour operation ends the chain, so stage 3 and those after it take no
              // part.
              w.texture_stage_state(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
              w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
          },
          quad, kBlendUnit}},
        {}, {textures[0], textures[3], textures[2]});
}

// With stencil bits in the Z buffer a clear is drawn by the 3D engine: the stencil it leaves and the
// stencil tests and operations after it.
TEST_P(D3dDraw, StencilClearsTestsAndOperationsMatchTheReference) {
    // The last argument asks for eight stencil bits, which the full 0xFF masks below rely on.
    ASSERT_TRUE(start_d3d(depth(), 64, 48, 8));
    // Fail and Z-fail both keep the old value, so the stencil changes only at pixels that pass
    // both tests, and then by the given pass operation.
    auto stencil = [](Dp2Writer& w, DWORD func, DWORD ref, DWORD pass) {
        states(w, {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, func}, {D3DRS_STENCILREF, ref}, {D3DRS_STENCILMASK, 0xFF},
                   {D3DRS_STENCILWRITEMASK, 0xFF}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
                   {D3DRS_STENCILPASS, pass}});
    };
    const std::vector<DrawCase> cases = {
        {"stencil clear", [](Dp2Writer& w) { w.clear(D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF80C040, 0, 7, {{8, 8, 40, 30}}); }, {}},
        {"stencil equal after a clear",
         [&](Dp2Writer& w) {
             w.clear(D3DCLEAR_STENCIL, 0, 0, 3, {{10, 4, 50, 40}});
             // The clear has just put 3 into x 10 to 49 and y 4 to 39, and the fan is drawn only
             // where the buffer holds that value. KEEP leaves the stencil as the clear made it.
             stencil(w, D3DCMP_EQUAL, 3, D3DSTENCILOP_KEEP);
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         },
         kFan},
        {"stencil replace, then not equal",
         [&](Dp2Writer& w) {
             // The whole buffer is set to 0 first, so that the values left by the two triangles do
             // not depend on what an earlier case wrote.
             w.clear(D3DCLEAR_STENCIL, 0, 0, 0, {{0, 0, 64, 48}});
             // The first triangle marks the pixels it draws with 5. The second, starting at vertex
             // 3, is then refused on those pixels, which stay 5, and raises the stencil from 0 to
             // 1 where it does pass.
             stencil(w, D3DCMP_ALWAYS, 5, D3DSTENCILOP_REPLACE);
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
             stencil(w, D3DCMP_NOTEQUAL, 5, D3DSTENCILOP_INCRSAT);
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
         },
         kDepth},
        {"Z and stencil cleared together", [](Dp2Writer& w) {
             // Depth is cleared to 0.25 and the test is LESS, so only pixels nearer than 0.25 get
             // through. A clear that wrote the stencil but missed the depth, or the reverse, would
             // leave a different result.
             w.clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 9, {{0, 0, 64, 48}});
             states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}});
             w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
         }, kDepth},
    };
    run(cases);
}

// Screen-space points, lines and triangles reaching past a viewport smaller than the target: the
// engine's scissor and the reference's keep every pixel inside it, exactly.
TEST_P(D3dDraw, ScreenSpacePrimitivesStayInsideASmallerViewport) {
    ASSERT_TRUE(start_d3d(depth()));
    Dp2Writer w(sizeof(TLVertex));
    lomvex_base_states(w);
    // Origin 10,7 and size 37 by 29: the pixels inside are x 10 to 46 and y 7 to 35.
    w.viewport(10, 7, 37, 29);
    // Comes after the base states so that this value holds. With depth testing off, the clipping
    // alone decides which pixels appear, although all the vertices share one depth.
    w.render_state(D3DRS_ZENABLE, D3DZB_FALSE);
    // The three commands split the eleven vertices: 0 to 2 form the triangle, 3 to 6 the two
    // lines, and 7 to 10 the four points.
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).primitive(D3DDP2OP_LINELIST, 2, 3).points({{4, 7}});
    // The triangle and the lines cross the viewport's borders. The points sit right at its limits:
    // 9,8 is one pixel too far left, 10,7 is the first corner inside, 46,35 the last, and 47,20 is
    // one pixel too far right.
    const std::vector<TLVertex> v = {tl(-5, -4, 0.5f, 0xFF2080F0), tl(70, 12, 0.5f, 0xFFF08020), tl(20, 60, 0.5f, 0xFF20F080),
                                     tl(0, 30, 0.5f, 0xFFFFFFFF),  tl(63, 20, 0.5f, 0xFFFFFF00),  tl(30, 0, 0.5f, 0xFF00FFFF),
                                     tl(40, 47, 0.5f, 0xFFFF00FF), tl(9, 8, 0.5f, 0xFFFFFFFF),    tl(10, 7, 0.5f, 0xFFFFFFFF),
                                     tl(46, 35, 0.5f, 0xFFFFFFFF), tl(47, 20, 0.5f, 0xFFFFFFFF)};
    const auto r = compare(w, v, {}, "small viewport");
    EXPECT_TRUE(r.ok) << r.describe();
}

// The scene the scenario draws, texture and all, on a small target.
TEST_P(D3dDraw, TheScenariosSceneMatchesTheReference) {
    // The size has to agree with the one given to scene() and to the viewport below.
    ASSERT_TRUE(start_d3d(depth(), 128, 96));
    const DDPIXELFORMAT pf = texel_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    plat::dx::Surface* t = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); });
    ASSERT_NE(t, nullptr);
    std::vector<d3d_scene::Vertex> vx;
    // scene() fills vx and returns the command stream that indexes it, so the vertex pointer and
    // count may be taken only after this call.
    const Dp2Writer scene = d3d_scene::scene(128, 96, vx, t->more.dwSurfaceHandle);
    Dp2Writer w(sizeof(TLVertex));
    lomvex_base_states(w);
    w.viewport(0, 0, 128, 96);
    std::vector<uint8_t> bytes = w.bytes();
    // The base states and viewport go first and the scene's commands follow, so a state set by the
    // scene replaces the base value.
    bytes.insert(bytes.end(), scene.bytes().begin(), scene.bytes().end());
    plat::dx::Dp2Call call;
    // The call holds plain pointers to bytes and vx; both have to stay alive and unchanged until
    // compare() has returned.
    call.commands = &bytes;
    call.vertices = vx.data();
    call.vertex_count = DWORD(vx.size());
    const auto r = compare(call, kLinear, "scene", {}, {t});
    EXPECT_TRUE(r.ok) << r.describe();
    // A matching picture is not enough: whatever the engine model reports as unmodelled fails the
    // test too, one failure for each entry.
    for (const std::string& f : engine3d().unmodelled()) ADD_FAILURE() << f;
}

// The comparison catches a broken rule: the reference with one rule broken no longer matches.
// The scenario's banner texture is filled by the blitter in the texture's own format: drawn, it shows
// the squares' colours as the reference draws them from texels written directly, at every texel depth.
TEST_P(D3dDraw, BlitterFilledTexturesDrawTheirColoursInEachFormat) {
    ASSERT_TRUE(start_d3d(depth()));
    const DDPIXELFORMAT formats[] = {texel_format(16, 0xF800, 0x7E0, 0x1F, 0), texel_format(16, 0x7C00, 0x3E0, 0x1F, 0),
                                     texel_format(32, 0xFF0000, 0xFF00, 0xFF, 0)};
    for (const DDPIXELFORMAT& pf : formats) {
        SCOPED_TRACE(pf.dwRGBBitCount == 32 ? "8:8:8" : pf.dwGBitMask == 0x7E0 ? "5:6:5" : "5:5:5");
        // The texture is four squares of 8 by 8 texels, numbered by row: texel 9,3 is in square 1,
        // texel 3,12 in square 2 and texel 15,15 in square 3. The colour is converted to the texel
        // format before it is compared.
        auto intended = [pf](DWORD x, DWORD y) { return plat::dx::pixel_of(pf, d3d_scene::kSquares[(y / 8) * 2 + x / 8]); };
        plat::dx::Surface* filled = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16, &pf);
        ASSERT_NE(filled, nullptr);
        // Makes the surface known to the driver under its handle, which has to happen before a
        // stream can name that handle as a texture.
        ASSERT_EQ(rt_->create_surface_ex(filled), DD_OK);
        ASSERT_TRUE(d3d_scene::fill_squares(*rt_, filled));
        const DWORD cj = pf.dwRGBBitCount / 8;
        // Steps of 7 visit 0, 7 and 14, nine texels in all: the first and last position of the
        // first square on each axis, and one position in the second.
        for (DWORD y = 0; y < 16; y += 7)
            for (DWORD x = 0; x < 16; x += 7) {
                // Zeroed because a 16-bit format copies just two bytes; the upper half must be 0
                // for the comparison. Unused bits inside a texel are compared as well.
                DWORD t = 0;
                std::memcpy(&t, memory(filled) + y * filled->global.lPitch + x * cj, cj);
                EXPECT_EQ(t, intended(x, y)) << "texel " << x << "," << y;
            }
        // The reference reads the texels as they should be, under the filled texture's handle.
        plat::dx::Surface* written = texture(16, 16, pf, intended);
        ASSERT_NE(written, nullptr);
        // A copy of the surface record, so that giving it another handle leaves the original
        // alone. The engine follows the handle to the blitted texels while the reference finds the
        // written ones under it, and a wrong fill shows up as a difference.
        plat::dx::Surface as_meant = *written;
        as_meant.more.dwSurfaceHandle = filled->more.dwSurfaceHandle;
        const DWORD h = filled->more.dwSurfaceHandle;
        run({{"texel alone", textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), textured_quad()}},
            [h](Dp2Writer& w) { w.texture_stage_state(0, D3DTSS_TEXTUREMAP, h); }, {&as_meant});
    }
}

// A texture in AGP memory draws as the same texels in video memory. Video memory behind the AGP
// texture's own offset holds other texels, so an engine reading video memory instead differs.
TEST_P(D3dDraw, AnAgpTextureDrawsAsTheSameTexelsInVideoMemory) {
    ASSERT_TRUE(start_d3d(depth()));
    const DDPIXELFORMAT pf = texel_format(16, 0xF800, 0x7E0, 0x1F, 0);
    auto texel = [pf](DWORD x, DWORD y) { return checker(pf, x, y); };
    // Both textures are filled by the same function, so a difference in the picture can only come
    // from where or how the texels are read.
    plat::dx::Surface* local = texture(16, 16, pf, texel);
    VIDEO_AGP_BUFFER* buffer = nullptr;
    plat::dx::Surface* agp = agp_texture(16, 16, pf, texel, &buffer);
    ASSERT_TRUE(local && agp);
    // The reference reads the video-memory copy under the AGP texture's handle.
    plat::dx::Surface as_meant = *local;
    as_meant.more.dwSurfaceHandle = agp->more.dwSurfaceHandle;
    const DWORD h = agp->more.dwSurfaceHandle;
    // Point sampling shows single texels as they are fetched; the bilinear case also fetches
    // neighbours and clamps at the borders.
    run({{"point", textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), textured_quad()},
         {"bilinear", textured(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP), textured_quad(), kLinear}},
        [h](Dp2Writer& w) { w.texture_stage_state(0, D3DTSS_TEXTUREMAP, h); }, {&as_meant});
    // The surface goes before the buffer, since its texels live in that memory. The buffer came
    // back through agp_texture's last argument, and the test itself has to free it.
    EXPECT_EQ(rt_->destroy_surface(agp), DD_OK);
    EXPECT_TRUE(bFreeAGPBuffer(pdev(), &buffer));
}

// Turns the comparison round: the reference is made wrong on purpose and each case passes only if
// a difference is reported. This shows that the tolerances are not wide enough to hide such an
// error.
TEST_P(D3dDraw, ABrokenRuleIsCaught) {
    ASSERT_TRUE(start_d3d(depth()));
    plat::dx::reference::Breaks fill, blend, filter, edges;
    // Each set breaks a single rule, so a case that fails to differ points at one rule.
    fill.fill_convention = true, blend.blend_factor = true, filter.filter = true, edges.edge_flags = true;
    const DDPIXELFORMAT pf = texel_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    plat::dx::Surface* t = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); });
    ASSERT_NE(t, nullptr);
    const DWORD h = t->more.dwSurfaceHandle;
    // Each stream has to depend on the rule it breaks. The fill case uses two triangles with whole
    // coordinates and a shared diagonal, so their edges run through pixel centres and the
    // convention decides who owns those pixels. The edge case enables one edge of the first
    // triangle and two of the second, so ignoring the flags changes the lines drawn.
    const struct {
        const char* name;
        plat::dx::reference::Breaks breaks;
        std::function<void(Dp2Writer&)> stream;
        std::vector<TLVertex> vertices;
        // Cases that give no tolerance are held to kBlendUnit; the edge case passes an empty one.
        Tolerance tolerance = kBlendUnit;
    } cases[] = {
        {"fill convention", fill, [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); },
         {tl(4, 4, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(40, 40, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u)}},
        {"blend factor", blend, [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"filter", filter,
         [h](Dp2Writer& w) {
             w.texture_stage_state(0, D3DTSS_TEXTUREMAP, h);
             textured(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP)(w);
         },
         textured_quad(), kLinear},
        {"edge flags", edges,
         [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.indexed_triangle_list({{0, 1, 2, 0x100}, {0, 2, 3, 0x600}}); },
         kQuad, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        // These streams go straight to compare(), without run(), so each begins by clearing colour
        // and depth itself. The blend case reads the target and needs known contents there.
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
        lomvex_base_states(w);
        c.stream(w);
        // EXPECT rather than ASSERT, so the remaining rules are still tried when one goes
        // unnoticed.
        EXPECT_FALSE(compare(w, c.vertices, c.tolerance, std::string("broken ") + c.name, c.breaks, {t}).ok);
    }
}

// Runs every test above once for each entry of kDrawModes, which is where depth() gets its value;
// a mode added there is covered by all of them.
INSTANTIATE_TEST_SUITE_P(Modes, D3dDraw, kDrawModes, draw_mode_name);

}  // namespace
}  // namespace lomvex::testing
