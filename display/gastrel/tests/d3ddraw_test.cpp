// Direct3D drawing through the driver and its chip model, compared pixel for pixel with the
// platform's reference rasterizer: every primitive, the render states and the texture stages the
// library programs, at 16 and 32 bits a pixel.
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"
#include "tools/drvhost/scenarios/d3d_scene.h"

namespace gastrel::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::textured_quad;
using namespace plat::dx::cases;

// The engine keeps the reference's rules (snapping to 1/16 pixel, the top-left convention, the
// attributes in single precision, channels rounded to their widths, texel centres at half texels),
// so no difference is allowed.
constexpr Tolerance kExact{0, 0, "the engine's rules are the reference's"};
// Bilinear weights of a few pixels land on a rounding boundary of the target's 5- and 6-bit channels.
constexpr Tolerance kLinear{9, 0, "one step of a 5-bit channel where a filtered value rounds the other way"};

// Each entry names a case, writes its states and primitives, and supplies the vertices it draws.
// An entry sets just the states it is about, because run() has already written base_states() to
// the same stream; what it leaves alone keeps the base value. The two cull modes draw the same
// fan, so the kept and dropped windings swap between them, and the culled strip adds the
// alternating winding of a strip, where every second triangle has to be judged the other way
// round.
std::vector<DrawCase> state_cases() {
    return {
        {"flat shading", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 1); }, kFan},
        {"flat lines", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_LINELIST, 2, 0); }, kQuad},
        {"clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"counter-clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"culled strip", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2, 4}); }, kFan},
        {"Z less", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z greater", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z without writes", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 0}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"alpha test", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend source alpha", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend additive", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend modulate", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"wireframe", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"wireframe fan", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"point fill", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}}); w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}}); }, kQuad},
        // A plain list keeps primitive code 4 in point fill: only the engine's fill code makes it points.
        {"point fill list", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"point fill flat list", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}, {D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"specular added", [](Dp2Writer& w) { states(w, {{D3DRS_SPECULARENABLE, 1}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); },
         {tl(4, 4, 0.5f, 0xFF800000, 0xFF004080), tl(60, 6, 0.5f, 0xFF008000, 0xFF400000), tl(30, 44, 0.5f, 0xFF000080, 0xFF808080)}},
    };
}

// The test parameter is the colour depth of the target in bits a pixel, which each test hands to
// start_d3d() before it draws anything.
class Direct3DDraw : public Direct3DFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    // Draws each case in a stream of its own and expects the engine's picture to match the
    // reference's within the case's tolerance. Order decides which state wins: base states, then
    // setup, then the case's own stream, each able to override what came before. The textures are
    // the surfaces the streams name by handle, passed on to compare().
    void run(const std::vector<DrawCase>& cases, const std::function<void(Dp2Writer&)>& setup = {},
             const std::vector<plat::dx::Surface*>& textures = {}) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(c.name);
            Dp2Writer w(sizeof(TLVertex));
            // Clearing first keeps the colours and depths of one case out of the next. The depth
            // of 0.5 is what the Z cases test their first fragments against: with D3DCMP_LESS a
            // fragment at 0.4 passes and one at 0.6 fails. The clear colour is non-zero in every
            // channel, so blends that read the destination have something to work on.
            w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
            base_states(w);
            // Setup is optional, and calling an empty std::function would throw, hence the test.
            if (setup) setup(w);
            c.stream(w);
            // The empty braces are a default Breaks, which means the reference runs with no rule
            // broken.
            const auto r = compare(w, c.vertices, c.tolerance, c.name, {}, textures);
            // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
            EXPECT_TRUE(r.ok) << r.describe();
            // A picture can match although the chip model objected to how it was programmed, so
            // whatever the model reports as a fault or as unmodelled fails the test by itself.
            for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
            for (const std::string& f : chip_.unmodelled()) ADD_FAILURE() << f;
        }
    }
};

TEST_P(Direct3DDraw, EveryPrimitiveKindMatchesTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    run(primitive_cases());
}

TEST_P(Direct3DDraw, RenderStatesMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    run(state_cases());
}

TEST_P(Direct3DDraw, TextureStagesFormatsFiltersAndAddressingMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    // The order matters further down: the second-stage case picks entries 0 and 3, a 32-bit format
    // without alpha and the 16-bit one with a single alpha bit.
    const DDPIXELFORMAT formats[] = {plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF),
                                     plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS),
                                     plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F),
                                     plat::dx::rgb_format(16, 0x7C00, 0x3E0, 0x1F, DDPF_ALPHAPIXELS),
                                     plat::dx::rgb_format(16, 0xF00, 0xF0, 0xF, DDPF_ALPHAPIXELS)};
    std::vector<plat::dx::Surface*> textures;
    // The format is taken by value because the next line completes it.
    for (DDPIXELFORMAT pf : formats) {
        // The alpha mask takes the bits the colour masks leave free. With red at 0x7C00 the
        // colours cover 0x7FFF, which leaves 0x8000; with red at 0xF00 they cover 0xFFF, which
        // leaves 0xF000. It has to be set before texture() and checker() receive the format.
        if (pf.dwFlags & DDPF_ALPHAPIXELS) pf.dwRGBAlphaBitMask = pf.dwRGBBitCount == 32 ? 0xFF000000 : pf.dwRBitMask == 0x7C00 ? 0x8000 : 0xF000;
        textures.push_back(texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); }));
        ASSERT_NE(textures.back(), nullptr);
    }
    const std::vector<TLVertex> quad = textured_quad();
    // Builds the stream of one stage 0 setup. The returned closure copies the five values, so it
    // stays valid after this call returns. It binds no texture: the handle comes from the setup
    // passed to run(), which lets one list of cases serve all the formats.
    auto draw_with = [&](DWORD op, DWORD arg2, DWORD aop, DWORD filter, DWORD address) {
        return [=](Dp2Writer& w) {
            w.texture_stage_states({{0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, arg2}, {0, D3DTSS_COLOROP, op},
                                    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, aop},
                                    {0, D3DTSS_MAGFILTER, filter}, {0, D3DTSS_MINFILTER, filter}, {0, D3DTSS_ADDRESSU, address},
                                    {0, D3DTSS_ADDRESSV, address}});
            // Two triangles sharing the diagonal from vertex 0 to vertex 2 make up the quad.
            w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        };
    };
    // The two cases that filter linearly carry kLinear, since a 5-bit step is 255/31, about 8.2,
    // and so 8 or 9 in 8-bit terms. The clamp case samples points and keeps the default tolerance.
    const std::vector<DrawCase> stage_cases = {
        {"texel alone", draw_with(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"modulate", draw_with(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"modulate twice", draw_with(D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"add", draw_with(D3DTOP_ADD, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"blend by texel alpha", draw_with(D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), quad},
        {"linear filter", draw_with(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP), quad, kLinear},
        {"mirror", draw_with(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR), quad, kLinear},
        {"clamp", draw_with(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_CLAMP), quad},
    };
    for (plat::dx::Surface* t : textures) {
        // The trace shows the red mask in decimal, for example 63488 for 0xF800.
        SCOPED_TRACE(t->global.ddpfSurface.dwRBitMask);
        const DWORD h = t->more.dwSurfaceHandle;
        // The texture is bound after dithered_texture() and before the case's stream, which then
        // sets the operations, filters and addressing on top.
        run(stage_cases, [h](Dp2Writer& w) { dithered_texture(w), w.texture_stage_state(0, D3DTSS_TEXTUREMAP, h); }, {t});
    }
    // The second stage on the first's result.
    const DWORD h0 = textures[0]->more.dwSurfaceHandle, h1 = textures[3]->more.dwSurfaceHandle;
    std::vector<TLVertex> two = quad;
    // Capturing by reference is enough here, because run() finishes with the closure before the
    // handles go out of scope.
    run({{"second stage",
          [&](Dp2Writer& w) {
              // Stage 0 multiplies its texel by the diffuse colour and stage 1 adds its own texel
              // to that, D3DTA_CURRENT being the previous stage's result. A texture coordinate
              // index of 0 makes stage 1 sample with the coordinates stage 0 uses.
              w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h0}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                      {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                                      {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                                      {0, D3DTSS_MINFILTER, D3DTEXF_POINT}, {1, D3DTSS_TEXTUREMAP, h1},
                                      {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                      {1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_TEXCOORDINDEX, 0}});
              w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
          },
          two}},
        dithered_texture, {textures[0], textures[3]});
}

// A texture's source key reaches the chip through SetColorKey: keyed texels draw nothing, a texture
// without a key drops nothing, and a changed key replaces the one the chip had.
TEST_P(Direct3DDraw, ATexturesColourKeyDropsItsTexels) {
    ASSERT_TRUE(start_d3d(GetParam()));
    const DDPIXELFORMAT formats[] = {plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF), plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F)};
    // Draws the quad with colour keying enabled whether or not the texture has a key, so the
    // surface alone decides what is dropped. Point sampling keeps neighbouring texels from being
    // mixed into the colour that is drawn.
    auto keyed_quad = [](DWORD h) {
        return [h](Dp2Writer& w) {
            w.render_state(D3DRS_COLORKEYENABLE, 1);
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                    {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT}});
            w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        };
    };
    for (const DDPIXELFORMAT& pf : formats) {
        SCOPED_TRACE(pf.dwRGBBitCount);
        auto texels = [pf](DWORD x, DWORD y) { return checker(pf, x, y); };
        plat::dx::Surface* keyed = texture(16, 16, pf, texels);
        // The same texels without a key: if the key of the other texture were still in force,
        // holes would appear here too.
        plat::dx::Surface* plain = texture(16, 16, pf, texels);
        ASSERT_TRUE(keyed && plain);
        // Keys are compared with stored texels, so both colours are first converted to the
        // texture's own pixel format.
        const DWORD first = plat::dx::pixel_of(pf, 0x8020C040), second = plat::dx::pixel_of(pf, 0xFFFF4020);
        // Low and high ends are equal, so the key is one value and not a range.
        ASSERT_EQ(dd_->set_color_key(keyed, DDCKEY_SRCBLT, {first, first}), DD_OK);
        run({{"keyed", keyed_quad(keyed->more.dwSurfaceHandle), textured_quad()},
             {"no key", keyed_quad(plain->more.dwSurfaceHandle), textured_quad()}},
            dithered_texture, {keyed, plain});
        // The key changes only after the texture has been drawn with the first one, so an engine
        // still holding the old key would drop the wrong texels.
        ASSERT_EQ(dd_->set_color_key(keyed, DDCKEY_SRCBLT, {second, second}), DD_OK);
        run({{"key changed", keyed_quad(keyed->more.dwSurfaceHandle), textured_quad()}}, dithered_texture, {keyed});
    }
}

// The comparison catches a broken rule: the reference with one rule broken no longer matches.
TEST_P(Direct3DDraw, ABrokenRuleIsCaught) {
    ASSERT_TRUE(start_d3d(GetParam()));
    plat::dx::reference::Breaks fill, blend, filter;
    // One flag in each object, so a mismatch can be put down to a single rule.
    fill.fill_convention = true, blend.blend_factor = true, filter.filter = true;
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* t = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); });
    // The fill case puts its edges on whole pixel coordinates, from 4 to 40, where the convention
    // alone decides which pixels belong to a triangle.
    const struct {
        const char* name;
        plat::dx::reference::Breaks breaks;
        std::function<void(Dp2Writer&)> stream;
        std::vector<TLVertex> vertices;
        // The filter case overrides this with kLinear, so its broken rule has to show beyond the
        // rounding that is otherwise allowed.
        Tolerance tolerance = kExact;
    } cases[] = {
        {"fill convention", fill, [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); },
         {tl(4, 4, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(40, 40, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u)}},
        {"blend factor", blend, [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"filter", filter,
         [t](Dp2Writer& w) {
             w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                     {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                                     {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}});
             w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
         },
         textured_quad(), kLinear},
    };
    // The stream is assembled as in run(), but by hand, since run() expects a match and these
    // cases expect the opposite.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
        base_states(w);
        c.stream(w);
        // A mismatch counts as success here, so the result carries weight only beside the tests
        // above, where comparable streams match the unbroken reference.
        EXPECT_FALSE(compare(w, c.vertices, c.tolerance, std::string("broken ") + c.name, c.breaks, {t}).ok);
    }
}

// The scenario's scene on a small target, its ground fogged into the dusk's colour and its star drawn
// from a stream; the banner is left out (its texture is dithered, the rest of the scene is not). The
// reference without fog must differ.
TEST_P(Direct3DDraw, TheScenariosFoggedSceneMatchesTheReference) {
    ASSERT_TRUE(start_d3d(GetParam(), 128, 96));
    std::vector<d3d_scene::Vertex> scene_vertices;
    // The call fills scene_vertices as it builds the stream, so they can be read only afterwards.
    // Its size has to agree with the target started above.
    const Dp2Writer scene = d3d_scene::scene(128, 96, scene_vertices, 0, {.fog = true, .stream_star = true});
    std::vector<TLVertex> v;
    // Vertices are copied field by field into the type compare() takes, in their original order,
    // because the stream refers to them by position.
    for (const d3d_scene::Vertex& s : scene_vertices) v.push_back({s.x, s.y, s.z, s.rhw, s.diffuse, s.specular, s.u, s.v});
    auto r = compare(scene, v, kLinear, "scene");
    EXPECT_TRUE(r.ok) << r.describe();
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
    for (const std::string& f : chip_.unmodelled()) ADD_FAILURE() << f;
    plat::dx::reference::Breaks unfogged;
    unfogged.fog = true;
    // Stream, vertices and tolerance are those of the comparison above, so only the fog rule can
    // make the difference. A scene whose fog had no visible effect would fail here.
    EXPECT_FALSE(compare(scene, v, kLinear, "scene-broken", unfogged).ok) << "the broken fog rule went unseen";
}

// Each of the six tests runs once per depth, twelve runs in all.
INSTANTIATE_TEST_SUITE_P(Depths, Direct3DDraw, ::testing::Values(16u, 32u));

}  // namespace
}  // namespace gastrel::testing
