/*
 * Draws the same scenes twice, once with the reference rasterizer and once with OSMesa, and
 * compares the two images pixel by pixel within each scene's own tolerance. Each draw becomes a
 * DrawPrimitives2 stream executed over one colour and one depth buffer, so later draws land on
 * what earlier ones left. One test expects every scene to agree. The other breaks one rule of the
 * reference at a time and expects a named scene to disagree, which shows that the comparison can
 * notice such an error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gl_scene.h"
#include "plat/dx_compare.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;
using glscene::kHeight;
using glscene::kWidth;

// Draws a scene with the reference, as a driver would get it: one DrawPrimitives2 stream per draw.
std::vector<uint32_t> draw_with_reference(const glscene::Scene& scene, const reference::Breaks& breaks) {
    // Colour starts at zero because the caller counts zero pixels to detect a scene that drew
    // nothing.
    std::vector<uint32_t> colour(kWidth * kHeight, 0), depth(kWidth * kHeight, 0x00FFFFFF);
    const reference::Image target{reference::Format::A8R8G8B8, kWidth, kHeight, int32_t(kWidth * 4),
                                  reinterpret_cast<uint8_t*>(colour.data())};
    const reference::Image z{reference::Format::Z24S8, kWidth, kHeight, int32_t(kWidth * 4),
                             reinterpret_cast<uint8_t*>(depth.data())};
    reference::Rasterizer r(target, &z);
    r.breaks = breaks;
    uint32_t w = 0, h = 0;
    // Kept at function scope because the bound texture's levels point into these pixels during
    // every draw below.
    auto levels = glscene::texture_levels(scene.texture, &w, &h);
    if (!levels.empty()) {
        reference::Texture t;
        // Each level halves both sides and its pitch follows: from 64x32, level 2 is 16x8 with 64
        // bytes to the row.
        for (size_t l = 0; l < levels.size(); ++l)
            t.levels.push_back({reference::Format::A8R8G8B8, w >> l, h >> l, int32_t((w >> l) * 4),
                                reinterpret_cast<uint8_t*>(levels[l].data())});
        r.bind_texture(1, t);
    }
    for (const glscene::Draw& d : scene.draws) {
        Dp2Writer s(sizeof(glscene::Vertex));
        for (const auto& [k, v] : d.states) s.render_state(k, v);
        for (const auto& [k, v] : d.stage0) s.texture_stage_state(0, k, v);
        // Lit vertices carry only position and normal, so the stream must also supply the
        // matrices, light, material, clip plane and viewport that pre-transformed vertices do
        // without.
        if (!d.lit.empty()) {
            const glscene::Lighting l = glscene::lighting(d.spot);
            s.set_transform(D3DTRANSFORMSTATE_WORLD, l.world).set_transform(D3DTRANSFORMSTATE_PROJECTION, l.projection)
                .set_light(0, D3DHAL_SETLIGHT_DATA, &l.light).set_light(0, D3DHAL_SETLIGHT_ENABLE).set_material(l.material)
                .render_state(D3DRS_AMBIENT, l.ambient).set_clip_plane(0, l.plane).set_transform(D3DTRANSFORMSTATE_TEXTURE0, l.texture).viewport(0, 0, kWidth, kHeight)
                .primitive(D3DDP2OP_TRIANGLELIST, WORD(d.lit.size() / 3), 0);
            EXPECT_EQ(r.execute(s.bytes(), d.lit.data(), DWORD(d.lit.size()), D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
            continue;
        }
        const WORD n = WORD(d.vertices.size());
        if (!d.q.empty()) {
            struct Projected {
                float x, y, z, rhw;
                DWORD diffuse, specular;
                float u, v, q;
            };
            std::vector<Projected> p;
            for (size_t i = 0; i < d.vertices.size(); ++i) {
                const glscene::Vertex& v = d.vertices[i];
                p.push_back({v.x, v.y, v.z, v.rhw, v.diffuse, v.specular, v.u, v.v, d.q.at(i)});
            }
            // The first writer is dropped unexecuted on this path, so the states are written again
            // into a stream built for the longer vertex.
            Dp2Writer ps(sizeof(Projected));
            for (const auto& [k, v] : d.states) ps.render_state(k, v);
            for (const auto& [k, v] : d.stage0) ps.texture_stage_state(0, k, v);
            ps.primitive(D3DDP2OP_TRIANGLELIST, n / 3, 0);
            // Size code 1 gives set 0 three floats, matching u, v, q; the fields of Projected must
            // stay in the order this format implies.
            EXPECT_EQ(r.execute(ps.bytes(), p.data(), n, D3DFVF_TLVERTEX | D3DFVF_TEXCOORDSIZE(1, 0)), D3D_OK);
            continue;
        }
        // Only indexed draws pass their own type through. Without indices, whatever is neither
        // points nor lines is drawn as a triangle list: 6 vertices make 6 points, 3 lines or 2
        // triangles.
        if (!d.indices.empty()) {
            constexpr DWORD kIndexBuffer = 3;
            // Indices are 16-bit, hence two bytes each here and a stride of 2 in the stream.
            r.bind_index_buffer(kIndexBuffer, d.indices.data(), d.indices.size() * 2);
            s.set_stream_source_um(0, sizeof(glscene::Vertex)).set_indices(kIndexBuffer, 2)
                .draw_indexed_primitive({d.type, 0, 0, n, 0, d.primitives});
        } else if (d.type == D3DPT_POINTLIST) s.points({{n, 0}});
        else if (d.type == D3DPT_LINELIST) s.primitive(D3DDP2OP_LINELIST, n / 2, 0);
        else s.primitive(D3DDP2OP_TRIANGLELIST, n / 3, 0);
        EXPECT_EQ(r.execute(s.bytes(), d.vertices.data(), n, D3DFVF_TLVERTEX), D3D_OK);
    }
    return colour;
}

reference::Image view(std::vector<uint32_t>& pixels) {
    // X8 rather than A8 marks the top byte as unused, so alpha is not part of the picture. The
    // image points into the vector, which must outlive it.
    return {reference::Format::X8R8G8B8, kWidth, kHeight, int32_t(kWidth * 4), reinterpret_cast<uint8_t*>(pixels.data())};
}

// Every scene within its stated tolerance of OSMesa; the names of those beyond it otherwise.
std::vector<std::string> beyond_tolerance(const reference::Breaks& breaks, bool report) {
    std::vector<std::string> failing;
    for (const glscene::Scene& scene : glscene::scenes()) {
        std::vector<uint32_t> gl = glscene::draw_with_gl(scene);
        // The placeholder name returned here matches no scene, so a broken-rule case fails too
        // instead of passing without a comparison.
        if (gl.empty()) {
            ADD_FAILURE() << "OSMesa made no context";
            return {"no context"};
        }
        std::vector<uint32_t> ref = draw_with_reference(scene, breaks);
        // A scene that draws nothing would agree with anything.
        EXPECT_NE(std::count(ref.begin(), ref.end(), 0u), std::ptrdiff_t(ref.size())) << scene.name << " draws nothing";
        // The hyphenated copy only labels the comparison, with a prefix separating broken runs;
        // the list of failures keeps the original name, which the cases below search for.
        std::string name = scene.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        const Comparison c = compare_images(view(ref), view(gl), {unsigned(scene.tolerance), scene.outliers, scene.reason},
                                            report ? name : "broken-" + name);
        if (!c.ok) failing.push_back(scene.name);
        // With a rule broken on purpose a mismatch is the wanted result, so it is only returned. A
        // failed execute or an empty picture still fails the test.
        if (report) {
            EXPECT_TRUE(c.ok) << scene.name << " " << c.describe() << " (tolerated: " << scene.reason << ")";
        }
    }
    return failing;
}

TEST(ReferenceAgainstOSMesa, EverySceneAgreesWithinItsStatedTolerance) { beyond_tolerance({}, true); }

TEST(ReferenceAgainstOSMesa, ABrokenRuleIsCaughtByTheScenesThatUseIt) {
    struct Case {
        const char* name;
        reference::Breaks breaks;
        const char* scene;  // one scene that must fail
    } cases[] = {
        {"fill convention", {.fill_convention = true}, "flat quads on pixel centres"},
        {"blend factor", {.blend_factor = true}, "alpha blend over a background"},
        {"filter", {.filter = true}, "magnified gradient, linear filter, clamp"},
        {"near plane", {.near_plane = true}, "lit floor through the near and far planes"},
        {"spot cone", {.spot_cone = true}, "floor under a spot light"},
        {"projection", {.projection = true}, "projected gradient, linear filter, clamp"},
        {"generation: normals", {.generation = true}, "camera-space normals of a lit floor as coordinates"},
        {"generation: positions", {.generation = true}, "camera-space positions of a pyramid as coordinates"},
        {"generation: reflections", {.generation = true}, "reflection vectors of a pyramid as coordinates"},
    };
    // Each case redraws all scenes with its one rule broken. Other scenes may fail as well, so the
    // check is for membership, and the three generation cases share a flag but each demand a
    // different scene.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failing = beyond_tolerance(c.breaks, false);
        EXPECT_NE(std::find(failing.begin(), failing.end(), std::string(c.scene)), failing.end());
    }
}

}  // namespace
