/*
 * Builds a list of small Direct3D-style test scenes as plain data and renders one scene at a time
 * through OpenGL into an off-screen OSMesa buffer, giving pixels to set beside those of the
 * reference. Each scene's draws carry vertices plus lists of render and stage states.
 * draw_with_gl() folds those lists into a GlState that starts from Direct3D's defaults, and
 * apply() turns it into GL calls before each draw. Pre-transformed vertices are then sent straight
 * to the window, while lit ones go through draw_lit(), which takes its matrices, light and
 * material from lighting(). The GL context and pixel buffer are shared by all calls, so whatever a
 * draw switches on must be switched off or set again.
 */
#include "gl_scene.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// OSMesa keeps a few one-time allocations until the process ends; the leak check leaves them alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

namespace glscene {

namespace {
// Copies the bits rather than converting the value, because float render states such as
// D3DRS_FOGSTART travel in a DWORD: 1.0f becomes 0x3F800000, not 1. memcpy does this without
// breaking the aliasing rules.
DWORD f2d(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
// Inverse of f2d(); apply() uses it to get the fog distances and density back out of their DWORD
// slots.
float d2f(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// Makes a vertex that is already in target pixels. The default specular adds no colour, and its
// alpha of 0xFF is a fog factor of 1, meaning no fog. rhw is 1/w, so leaving it at 1 gives plain
// linear interpolation. It must not be 0, since draw_with_gl() divides by it.
Vertex tl(float x, float y, float z, DWORD diffuse, float u = 0, float v = 0, float rhw = 1, DWORD specular = 0xFF000000) {
    return Vertex{x, y, z, rhw, diffuse, specular, u, v};
}

// A quad as two triangles of a list, corners clockwise from the top left.
std::vector<Vertex> quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) { return {a, b, c, a, c, d}; }

// Stage 0 states for a textured draw, with one filter for both magnification and minification and
// one address mode for both axes. No colour operation is given, so the default set in
// draw_with_gl() holds: texture times diffuse. apply() only tests D3DTSS_TEXTUREMAP for being
// nonzero; which image is bound comes from the scene's texture kind.
std::vector<std::pair<WORD, DWORD>> textured(DWORD filter, DWORD address, DWORD mip = D3DTEXF_NONE) {
    return {{D3DTSS_TEXTUREMAP, 1}, {D3DTSS_MAGFILTER, filter}, {D3DTSS_MINFILTER, filter}, {D3DTSS_MIPFILTER, mip},
            {D3DTSS_ADDRESSU, address}, {D3DTSS_ADDRESSV, address}, {D3DTSS_BORDERCOLOR, 0xFF2040C0}};
}

// Leaving out a line's last pixel matches GL, whose line rule also omits the end point. apply()
// does not read the cull and last-pixel entries: draw_with_gl() turns culling off for every scene.
const std::vector<std::pair<DWORD, DWORD>> kNoZ = {{D3DRS_ZENABLE, 0}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_LASTPIXEL, 0}};
}  // namespace

// Gives the fixed camera, light and material of the lit draws. There is no view matrix, so world
// space and eye space are the same, and the light and the clip plane are given directly in it.
// Matrices are for row vectors, with the translation in the last row.
Lighting lighting(bool spot) {
    Lighting l{};
    const float c = std::cos(0.35f), sn = std::sin(0.35f);
    l.world = D3DMATRIX{{{c, 0, -sn, 0}, {0, 1, 0, 0}, {sn, 0, c, 0}, {0, 0, 3, 1}}};  // turned, pushed away
    // xs is scaled by height over width so that shapes keep their proportions on the target. Depth
    // runs from 0 to 1: z = 1 gives 10/9 - 10/9 = 0, and z = 10 gives 100/9 - 10/9 = 10, which
    // over w = 10 is 1.
    const float zn = 1, zf = 10, ys = 1.8f, xs = ys * float(kHeight) / float(kWidth);
    l.projection = D3DMATRIX{{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
    l.light.dltType = D3DLIGHT_DIRECTIONAL;
    l.light.dcvDiffuse = {1, 0.9f, 0.8f, 1};
    l.light.dvDirection = {0.4f, -0.5f, 0.76f};
    l.material.diffuse = {0.9f, 0.6f, 0.3f, 1};
    l.material.ambient = {0.5f, 0.5f, 1, 1};
    l.ambient = 0x00303030;
    // Maps generated coordinates from -1..1 to 0..1, for example -1 to 0 and 1 to 1, so a unit
    // normal's x and y stay on the texture.
    l.texture = D3DMATRIX{{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
    // The side with x + 0.3y + 0.2 >= 0 is kept. The plane has an effect only in a draw that sets
    // D3DRS_CLIPPLANEENABLE.
    const float plane[4] = {1, 0.3f, 0, 0.2f};
    std::copy(plane, plane + 4, l.plane);
    // Turns the directional light into a spot and keeps its colour. The direction is replaced as
    // well, so the cone points down at the floor.
    if (spot) {
        l.light.dltType = D3DLIGHT_SPOT;
        l.light.dvPosition = {-0.6f, 0.8f, 2.2f};
        l.light.dvDirection = {0.35f, -0.9f, 0.45f};
        // GL lights have no range and draw_lit() does not pass this on, so it must stay well
        // beyond the geometry, or the two sides would light different vertices.
        l.light.dvRange = 100;
        l.light.dvAttenuation0 = 0.6f;
        l.light.dvAttenuation1 = 0.2f;
        // Equal inner and outer angles leave no band of falloff between them. That is what lets
        // draw_lit() describe the cone to GL with a bare cutoff.
        l.light.dvTheta = l.light.dvPhi = 0.9f;
    }
    return l;
}

// Builds every scene anew on each call. The first number after a scene's draws is the texture kind
// for texture_levels(), 0 meaning none, and the closing text says why the two renderers may
// differ. Within a scene, states carry over from one draw to the next, so a second draw lists just
// what changes.
std::vector<Scene> scenes() {
    // Puts the extra states after kNoZ. draw_with_gl() applies pairs in order and the last one
    // wins, so an entry here can override one of kNoZ's.
    auto states = [](std::vector<std::pair<DWORD, DWORD>> more) {
        auto s = kNoZ;
        s.insert(s.end(), more.begin(), more.end());
        return s;
    };
    const auto modulate = std::vector<std::pair<WORD, DWORD>>{};
    std::vector<Scene> s;
    // Each quad has one colour on all its corners, because GL takes a flat triangle's colour from
    // its last vertex and Direct3D from its first. The quads share the edges x = 20 and y = 14,
    // which shows a pixel on a common edge going to the wrong side.
    s.push_back({"flat quads on pixel centres",
                 {{D3DPT_TRIANGLELIST,
                   [] {
                       auto v = quad(tl(2, 2, 0, 0xFFFF0000), tl(20, 2, 0, 0xFFFF0000), tl(20, 14, 0, 0xFFFF0000), tl(2, 14, 0, 0xFFFF0000));
                       auto w = quad(tl(20, 2, 0, 0xFF00FF00), tl(40, 2, 0, 0xFF00FF00), tl(40, 14, 0, 0xFF00FF00), tl(20, 14, 0, 0xFF00FF00));
                       auto x = quad(tl(2, 14, 0, 0xFF0000FF), tl(40, 14, 0, 0xFF0000FF), tl(40, 28, 0, 0xFF0000FF), tl(2, 28, 0, 0xFF0000FF));
                       v.insert(v.end(), w.begin(), w.end());
                       v.insert(v.end(), x.begin(), x.end());
                       return v;
                   }(),
                   states({{D3DRS_SHADEMODE, D3DSHADE_FLAT}}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 0, 0, "none: both take top and left edges on pixel centres"});
    s.push_back({"Gouraud triangle",
                 {{D3DPT_TRIANGLELIST, {tl(3.3f, 1.7f, 0, 0xFFFF0000), tl(45.2f, 9.1f, 0, 0xFF00FF00), tl(11.6f, 30.4f, 0, 0xFF0000FF)},
                   states({}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 2, 3,
                 "colour steps from interpolation in fixed point (GL) or floats (the reference); edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16"});
    // The lower corners have rhw 0.25, so w = 4, against 1 at the top. Half-way down the left edge
    // v/w is 0.25 and 1/w is 0.625, so v is 0.4 where interpolation without perspective would give
    // 1.
    s.push_back({"perspective checker, point filter, wrap",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(4, 2, 0, 0xFFFFFFFF, 0, 0, 1.0f), tl(44, 2, 0, 0xFFFFFFFF, 2, 0, 1.0f),
                        tl(40, 30, 0, 0xFFFFFFFF, 2, 2, 0.25f), tl(8, 30, 0, 0xFFFFFFFF, 0, 2, 0.25f)),
                   states({}), textured(D3DTEXF_POINT, D3DTADDRESS_WRAP)}},
                 1, 0, 20, "texel boundaries: the two divide by w at different precisions, so a pixel next to a boundary may take the neighbour"});
    // The last list holds one q per vertex in the order quad() emits them: a, b, c, a, c, d. After
    // the division u runs from 0/1 to 3/3 and v likewise, so each corner of the quad lands on a
    // corner of the texture, but the steps between are uneven.
    s.push_back({"projected gradient, linear filter, clamp",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(4, 2, 0, 0xFFFFFFFF, 0, 0), tl(44, 2, 0, 0xFFFFFFFF, 3, 0), tl(44, 30, 0, 0xFFFFFFFF, 3, 3),
                        tl(4, 30, 0, 0xFFFFFFFF, 0, 1)),
                   states({}), [] {
                       auto t = textured(D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
                       t.push_back({D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED});
                       return t;
                   }(), {}, false, {}, 0, {1, 3, 3, 1, 3, 1}}},
                 2, 2, 0, "filter weights"});
    // The 4-texel image spans 1.5 x 4 = 6 texels over 48 pixels, or 8 pixels a texel, which makes
    // the filter weights visible. Going 0.25 past each side brings in the clamped edge.
    s.push_back({"magnified gradient, linear filter, clamp",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFFFFFFFF, -0.25f, -0.25f), tl(48, 0, 0, 0xFFFFFFFF, 1.25f, -0.25f),
                        tl(48, 32, 0, 0xFFFFFFFF, 1.25f, 1.25f), tl(0, 32, 0, 0xFFFFFFFF, -0.25f, 1.25f)),
                   states({}), textured(D3DTEXF_LINEAR, D3DTADDRESS_CLAMP)}},
                 2, 3, 0, "filter weights: GL rounds them to 8 bits"});
    s.push_back({"mirror addressing, point filter",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFFFFFFFF, -0.9f, -0.95f), tl(48, 0, 0, 0xFFFFFFFF, 2.1f, -0.95f),
                        tl(48, 32, 0, 0xFFFFFFFF, 2.1f, 2.05f), tl(0, 32, 0, 0xFFFFFFFF, -0.9f, 2.05f)),
                   states({}), textured(D3DTEXF_POINT, D3DTADDRESS_MIRROR)}},
                 2, 0, 4, "texel boundaries: a pixel next to one may round to the neighbour"});
    s.push_back({"border addressing, linear filter",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFFFFFFFF, -0.5f, -0.5f), tl(48, 0, 0, 0xFFFFFFFF, 1.5f, -0.5f),
                        tl(48, 32, 0, 0xFFFFFFFF, 1.5f, 1.5f), tl(0, 32, 0, 0xFFFFFFFF, -0.5f, 1.5f)),
                   states({}), textured(D3DTEXF_LINEAR, D3DTADDRESS_BORDER)}},
                 2, 3, 0, "filter weights"});
    // Three repeats of a 64-texel image over 24 pixels make 192 / 24 = 8 texels a pixel, and
    // log2(8) selects level 3. Each level has a colour of its own, so a wrong level shows at once.
    s.push_back({"minified mip chain, linear mip filter",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(4, 4, 0, 0xFFFFFFFF, 0, 0), tl(28, 4, 0, 0xFFFFFFFF, 3, 0), tl(28, 28, 0, 0xFFFFFFFF, 3, 3),
                        tl(4, 28, 0, 0xFFFFFFFF, 0, 3)),
                   states({}), textured(D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTEXF_LINEAR)}},
                 3, 3, 0, "level weights: GL rounds the level fraction"});
    auto blend = quad(tl(4, 4, 0, 0xFFFFFF00), tl(36, 4, 0, 0xFFFFFF00), tl(36, 24, 0, 0xFFFFFF00), tl(4, 24, 0, 0xFFFFFF00));
    // The second quad lies partly on the yellow one and partly on the cleared black, so both
    // backgrounds are blended. Its alpha runs from 0x40 at the top to 0xC0 at the bottom, and its
    // empty stage list keeps the first draw's diffuse selection.
    s.push_back({"alpha blend over a background",
                 {{D3DPT_TRIANGLELIST, blend, states({}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}}},
                  {D3DPT_TRIANGLELIST,
                   quad(tl(12, 10, 0, 0x400000FF), tl(44, 10, 0, 0x400000FF), tl(44, 30, 0, 0xC0FF0000), tl(12, 30, 0, 0xC0FF0000)),
                   {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}, {}}},
                 0, 2, 0, "blend arithmetic: GL blends in 8-bit fixed point"});
    // Alpha rises from 0 at x = 2 to 255 at x = 46. Pixel 24 has 127.5 and fails against 0x80 =
    // 128; pixel 25 has about 133 and is drawn.
    s.push_back({"alpha test against a reference",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(2, 2, 0, 0x00FFFFFF), tl(46, 2, 0, 0xFFFFFFFF), tl(46, 30, 0, 0xFFFFFFFF), tl(2, 30, 0, 0x00FFFFFF)),
                   states({{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x80}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}}}},
                 0, 0, 32, "the column whose interpolated alpha sits on the reference may round either way"});
    // The first triangle slopes from depth 0.25 to 0.75 and the second lies flat at 0.5. With
    // D3DCMP_LESS the second shows where the first is deeper than 0.5 or absent. Its empty lists
    // keep the depth states of the first draw.
    s.push_back({"Z test, far drawn over near",
                 {{D3DPT_TRIANGLELIST, {tl(2, 2, 0.25f, 0xFF00FF00), tl(40, 4, 0.25f, 0xFF00FF00), tl(6, 30, 0.75f, 0xFF00FF00)},
                   {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_CULLMODE, D3DCULL_NONE}},
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}},
                  {D3DPT_TRIANGLELIST, {tl(8, 8, 0.5f, 0xFFFF00FF), tl(46, 10, 0.5f, 0xFFFF00FF), tl(20, 31, 0.5f, 0xFFFF00FF)}, {}, {}}},
                 0, 0, 8, "depth on the crossing line: 24-bit depth in both, rounded apart"});
    // The first draw writes 1 into the stencil wherever it covers. The second covers the whole
    // target but passes only where the stencil equals 1, so it repaints just that triangle. The
    // reference value and the enable carry over from the first draw.
    s.push_back({"stencil masks a second draw",
                 {{D3DPT_TRIANGLELIST, {tl(2, 2, 0, 0xFF0000FF), tl(30, 2, 0, 0xFF0000FF), tl(2, 30, 0, 0xFF0000FF)},
                   states({{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILREF, 1}, {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}},
                  {D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFFFFFF00), tl(48, 0, 0, 0xFFFFFF00), tl(48, 32, 0, 0xFFFFFF00), tl(0, 32, 0, 0xFFFFFF00)),
                   {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}}, {}}},
                 0, 0, 0, "none"});
    // The fog factor is the specular alpha: 0xFF on the left leaves the vertex colour, 0 on the
    // right gives pure fog colour.
    s.push_back({"vertex fog",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(2, 2, 0, 0xFFFF0000, 0, 0, 1, 0xFF000000), tl(46, 2, 0, 0xFFFF0000, 0, 0, 1, 0x00000000),
                        tl(46, 30, 0, 0xFF00FF00, 0, 0, 1, 0x00000000), tl(2, 30, 0, 0xFF00FF00, 0, 0, 1, 0xFF000000)),
                   states({{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF8080FF}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 3, 0, "fog factor interpolation"});
    // Depth runs past both fog limits, so the clamping at each end is drawn too. Between them the
    // factor is (0.8 - z) / 0.6, for example 0.5 at z = 0.5.
    s.push_back({"linear table fog on depth",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(2, 2, 0.1f, 0xFFFFFFFF), tl(46, 2, 0.9f, 0xFFFFFFFF), tl(46, 30, 0.9f, 0xFFFFFFFF), tl(2, 30, 0.1f, 0xFFFFFFFF)),
                   states({{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF203040}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
                           {D3DRS_FOGSTART, f2d(0.2f)}, {D3DRS_FOGEND, f2d(0.8f)}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 3, 0, "fog factor arithmetic"});
    s.push_back({"specular add over a modulated texture",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFF808080, 0, 0, 1, 0xFF400000), tl(48, 0, 0, 0xFF808080, 1, 0, 1, 0xFF004000),
                        tl(48, 32, 0, 0xFF808080, 1, 1, 1, 0xFF000040), tl(0, 32, 0, 0xFF808080, 0, 1, 1, 0xFF404040)),
                   states({{D3DRS_SPECULARENABLE, 1}}), textured(D3DTEXF_LINEAR, D3DTADDRESS_CLAMP)}},
                 2, 3, 0, "filter weights and the colour sum"});
    // Only the operation is overridden; the arguments stay at the defaults, texture and current,
    // so the result is texture plus diffuse.
    auto add_stage = textured(D3DTEXF_POINT, D3DTADDRESS_WRAP);
    add_stage.push_back({D3DTSS_COLOROP, D3DTOP_ADD});
    // One 8-texel image over 48 by 32 pixels would put pixel centres exactly on texel boundaries,
    // every 6 pixels across and 4 down. The 0.01 offset, 0.08 of a texel, moves the samples off
    // them.
    s.push_back({"stage operation ADD",
                 {{D3DPT_TRIANGLELIST,
                   quad(tl(0, 0, 0, 0xFF402000, 0.01f, 0.01f), tl(48, 0, 0, 0xFF402000, 1.01f, 0.01f),
                        tl(48, 32, 0, 0xFF002040, 1.01f, 1.01f), tl(0, 32, 0, 0xFF002040, 0.01f, 1.01f)),
                   states({}), add_stage}},
                 1, 2, 4, "colour interpolation and texel boundaries"});
    auto lines = std::vector<Vertex>{tl(1, 1, 0, 0xFFFFFFFF), tl(46, 9, 0, 0xFFFF0000),   tl(3, 30, 0, 0xFF00FF00),
                                     tl(30, 2, 0, 0xFF0000FF), tl(10, 5, 0, 0xFFFFFF00), tl(10, 27, 0, 0xFFFFFF00)};
    s.push_back({"line list", {{D3DPT_LINELIST, lines, states({}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 3, 6, "which pixel a line takes where it passes half-way between two (the diamond rule's ties)"});
    auto points = std::vector<Vertex>{tl(1, 1, 0, 0xFFFFFFFF), tl(5.4f, 7.6f, 0, 0xFFFF0000), tl(30, 20, 0, 0xFF00FF00),
                                      tl(47, 31, 0, 0xFF0000FF), tl(20.2f, 3.3f, 0, 0xFFFFFF00)};
    s.push_back({"point list", {{D3DPT_POINTLIST, points, states({}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}}},
                 0, 0, 0, "none"});
    // A four-sided pyramid seen from its apex, each face with its own normal.
    std::vector<LitVertex> pyramid;
    const float apex[3] = {0, 0, -0.6f};
    // The first corner is repeated at the end so that base[i + 1] is valid for the fourth face.
    const float base[5][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const float ax = base[i][0], ay = base[i][1], bx = base[i + 1][0], by = base[i + 1][1];
        // Face normal of (apex, a, b), facing the viewer (negative z).
        const float ux = ax - apex[0], uy = ay - apex[1], uz = -apex[2], vx = bx - apex[0], vy = by - apex[1], vz = -apex[2];
        // Cross product of the two edges from the apex. For the first face, u = (-1, 1, 0.6) and v
        // = (1, 1, 0.6) give (0, 1.2, -2), which normalises to about (0, 0.51, -0.86). The sign
        // check keeps the normal facing the viewer even if the base were listed the other way
        // round.
        float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nz > 0) nx = -nx, ny = -ny, nz = -nz;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= len, ny /= len, nz /= len;
        pyramid.push_back({apex[0], apex[1], apex[2], nx, ny, nz});
        pyramid.push_back({ax, ay, 0, nx, ny, nz});
        pyramid.push_back({bx, by, 0, nx, ny, nz});
    }
    s.push_back({"lit pyramid through world and projection",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}, pyramid}},
                 0, 2, 6, "lighting arithmetic in floats on both sides; edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16"});
    s.push_back({"lit pyramid cut by a user clip plane",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}, {D3DRS_CLIPPLANEENABLE, 1}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}, pyramid}},
                 0, 2, 8, "as the lit pyramid; along the cut, where the two place the new vertices apart by rounding"});
    // A floor from behind the eye to beyond the far plane, each corner with its own normal so that the
    // colours the clipping interpolates vary.
    const float x0 = -1.6f, x1 = 1.6f, y = -0.25f, z_near = -2.8f, z_far = 9;
    const std::vector<LitVertex> floor = {
        {x0, y, z_near, -0.3f, 0.9f, -0.3f}, {x1, y, z_near, 0.5f, 0.8f, 0}, {x1, y, z_far, 0.2f, 0.6f, 0.77f},
        {x0, y, z_near, -0.3f, 0.9f, -0.3f}, {x1, y, z_far, 0.2f, 0.6f, 0.77f}, {x0, y, z_far, -0.6f, 0.7f, 0.39f}};
    s.push_back({"lit floor through the near and far planes",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}, {D3DRS_NORMALIZENORMALS, 1}}),
                   {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}, floor}},
                 0, 2, 8, "lighting arithmetic; along the near and far cuts, where the two place the new vertices apart by rounding"});
    // A floor of small squares under a spot light: the cone's edge runs between lit and unlit vertices.
    std::vector<LitVertex> grid;
    // Forty-eight squares cover x from -1.6 to 1.6 and z from -1.5 to 1.5. Light is computed per
    // vertex and interpolated, so one large quad could miss the cone altogether.
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            const float gx0 = -1.6f + 0.4f * float(i), gz0 = -1.5f + 0.5f * float(j), gx1 = gx0 + 0.4f, gz1 = gz0 + 0.5f;
            const LitVertex a{gx0, -0.6f, gz0, 0, 1, 0}, b{gx1, -0.6f, gz0, 0, 1, 0}, c{gx1, -0.6f, gz1, 0, 1, 0}, d{gx0, -0.6f, gz1, 0, 1, 0};
            grid.insert(grid.end(), {a, b, c, a, c, d});
        }
    s.push_back({"floor under a spot light",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}}), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}},
                   grid, true}},
                 0, 2, 10, "lighting arithmetic; edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16"});
    // Generated coordinates through stage 0's texture matrix (GL's glTexGen modes of the same names).
    auto generating = [](DWORD mode) {
        auto t = textured(D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
        t.insert(t.end(), {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_TEXTURE},
                           {D3DTSS_TEXCOORDINDEX, mode}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}});
        return t;
    };
    s.push_back({"camera-space normals of a lit floor as coordinates",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}, {D3DRS_NORMALIZENORMALS, 1}}),
                   generating(D3DTSS_TCI_CAMERASPACENORMAL), floor}},
                 2, 3, 8, "filter weights; along the near and far cuts, where the two place the new vertices apart by rounding"});
    s.push_back({"camera-space positions of a pyramid as coordinates",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}}), generating(D3DTSS_TCI_CAMERASPACEPOSITION), pyramid}},
                 2, 3, 6, "filter weights; edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16"});
    s.push_back({"reflection vectors of a pyramid as coordinates",
                 {{D3DPT_TRIANGLELIST, {}, states({{D3DRS_LIGHTING, 1}}), generating(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR), pyramid}},
                 2, 3, 6, "filter weights; edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16"});
    // An indexed triangle strip and line strip over a handful of shared vertices.
    const std::vector<Vertex> shared = {tl(3, 3, 0, 0xFFFF0000), tl(20, 2, 0, 0xFF00FF00),  tl(5, 28, 0, 0xFF0000FF),
                                        tl(24, 30, 0, 0xFFFFFF00), tl(44, 4, 0, 0xFF00FFFF), tl(45, 29, 0, 0xFFFF00FF)};
    const auto gouraud = std::vector<std::pair<WORD, DWORD>>{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}};
    // The six strip indices make four triangles and the three line indices two segments, which are
    // the counts given last. The line strip inherits the first draw's states and is drawn over the
    // triangles.
    s.push_back({"indexed triangle strip and line strip",
                 {{D3DPT_TRIANGLESTRIP, shared, states({}), gouraud, {}, false, {0, 2, 1, 3, 4, 5}, 4},
                  {D3DPT_LINESTRIP, shared, {}, {}, {}, false, {5, 0, 3}, 2}},
                 0, 2, 8,
                 "colour steps from interpolation; edge pixels, as GL snaps vertices to 1/256 pixel and the reference to 1/16; "
                 "the line's half-way ties"});
    (void)modulate;
    (void)d2f;
    return s;
}

// Returns the mip levels from largest to smallest as 0xAARRGGBB texels and sets the size of level
// 0. For a kind other than 1 to 3 the list is empty and the sizes are left unwritten, so callers
// must not ask for kind 0.
std::vector<std::vector<uint32_t>> texture_levels(int kind, uint32_t* width, uint32_t* height) {
    std::vector<std::vector<uint32_t>> levels;
    if (kind == 1) {
        *width = *height = 8;
        std::vector<uint32_t> t(64);
        // Cells of 2 by 2 texels alternate between white and a dark grey whose red grows by 0x10 a
        // column, so that dark columns can be told apart. At x = 7 red is 0x30 + 0x70 = 0xA0, so
        // nothing carries into alpha.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) t[y * 8 + x] = ((x / 2 + y / 2) % 2) ? 0xFFFFFFFF : 0xFF303030 + x * 0x100000;
        levels.push_back(t);
    } else if (kind == 2) {
        *width = *height = 4;
        // Four texels a row, top row first. Alpha differs between rows (0xFF, 0x80, 0xFF, 0x40).
        const uint32_t t[16] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0x80FFFF00, 0x8000FFFF, 0x80FF00FF, 0x80000000,
                                0xFF804020, 0xFF204080, 0xFF408020, 0xFF808080, 0x40FFFFFF, 0x40102030, 0x40302010, 0x40C0C0C0};
        levels.emplace_back(t, t + 16);
    } else if (kind == 3) {
        *width = *height = 64;
        const uint32_t colours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
        // Sizes 64, 32, 16, 8, 4, 2 and 1 use up the seven colours exactly; halving 1 gives 0 and
        // ends the loop. A larger first level would need more colours.
        for (uint32_t size = 64, l = 0; size; size /= 2, ++l) levels.emplace_back(size * size, colours[l]);
    }
    return levels;
}

namespace {
// D3DCMP_GREATER, 5, is 4 past NEVER and so becomes GL_GREATER. A state left at 0 would fall below
// GL_NEVER and be rejected by GL, which is why draw_with_gl() gives all three compare functions a
// default.
GLenum gl_compare(DWORD f) { return GL_NEVER + (f - D3DCMP_NEVER); }  // the orders agree
// D3DBLEND_ONE has no case of its own and takes the default, as does any factor not listed.
GLenum gl_blend(DWORD f) {
    switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}
// GL_INCR and GL_DECR stop at the ends of the range, so they match the saturating operations. What
// is not listed keeps the stencil value.
GLenum gl_stencil(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    default: return GL_KEEP;
    }
}
GLint gl_wrap(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    // GL's plain GL_CLAMP would mix the border colour into linearly filtered edges; clamping to
    // the edge repeats the outermost texel, as Direct3D does.
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}
// Reorders 0xAARRGGBB into GL's red, green, blue, alpha in 0..1: 0xFF2040C0 becomes about 0.125,
// 0.251, 0.753, 1.
void colour(DWORD c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255, out[1] = float((c >> 8) & 0xFF) / 255, out[2] = float(c & 0xFF) / 255,
    out[3] = float(c >> 24) / 255;
}

// GL's state as a D3D context would have it, tracked to redo it per draw.
struct GlState {
    // Indexed by D3DRS_ number. Float states are held as their bits, and zero means off for the
    // enables.
    DWORD rs[D3D_RENDER_STATES] = {};
    // Indexed by D3DTSS_ number, for stage 0 alone.
    DWORD tss[D3D_TEXTURE_STAGE_STATES] = {};
};

// Sends the tracked state to GL in full before every draw, so settings of an earlier scene do not
// linger. The scene's texture must already be bound, because filters and address modes are stored
// in the bound texture object.
void apply(const GlState& s) {
    const DWORD* rs = s.rs;
    rs[D3DRS_ZENABLE] ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(gl_compare(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    rs[D3DRS_ALPHABLENDENABLE] ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    glBlendFunc(gl_blend(rs[D3DRS_SRCBLEND]), gl_blend(rs[D3DRS_DESTBLEND]));
    rs[D3DRS_ALPHATESTENABLE] ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
    glAlphaFunc(gl_compare(rs[D3DRS_ALPHAFUNC]), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255);
    rs[D3DRS_STENCILENABLE] ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    glStencilFunc(gl_compare(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
    glStencilOp(gl_stencil(rs[D3DRS_STENCILFAIL]), gl_stencil(rs[D3DRS_STENCILZFAIL]), gl_stencil(rs[D3DRS_STENCILPASS]));
    // GL_COLOR_SUM adds the secondary colour after texturing, which is where Direct3D adds
    // specular.
    rs[D3DRS_SPECULARENABLE] ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
    if (rs[D3DRS_FOGENABLE]) {
        glEnable(GL_FOG);
        float fc[4];
        colour(rs[D3DRS_FOGCOLOR], fc);
        glFogfv(GL_FOG_COLOR, fc);
        // Both kinds of fog are fed through the explicit coordinate from draw_with_gl(), so GL
        // does not derive a distance from eye space.
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
        if (rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE) {  // the vertex's factor f arrives as the coordinate 1 - f
            // Linear fog from 0 to 1 computes 1 - c. With c = 1 - f this gives back f: a factor of
            // 0.25 arrives as 0.75 and comes out as 0.25.
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 0);
            glFogf(GL_FOG_END, 1);
        } else {
            glFogi(GL_FOG_MODE, rs[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR ? GL_LINEAR : rs[D3DRS_FOGTABLEMODE] == D3DFOG_EXP ? GL_EXP : GL_EXP2);
            glFogf(GL_FOG_START, d2f(rs[D3DRS_FOGSTART]));
            glFogf(GL_FOG_END, d2f(rs[D3DRS_FOGEND]));
            glFogf(GL_FOG_DENSITY, d2f(rs[D3DRS_FOGDENSITY]));
        }
    } else {
        glDisable(GL_FOG);
    }
    // Stage 0 through the combiner.
    const DWORD* t = s.tss;
    // Stage 0 has no stage before it, so the current colour is the diffuse one. The mask drops the
    // modifier bits of the argument.
    auto source = [](DWORD a) {
        switch (a & D3DTA_SELECTMASK) {
        case D3DTA_TEXTURE: return GL_TEXTURE;
        case D3DTA_TFACTOR: return GL_CONSTANT;
        case D3DTA_CURRENT: case D3DTA_DIFFUSE: return GL_PRIMARY_COLOR;
        default: return GL_PRIMARY_COLOR;
        }
    };
    // With texturing disabled GL skips the texture environment and passes the primary colour on.
    // That is the result the untextured scenes ask for by selecting diffuse.
    t[D3DTSS_TEXTUREMAP] ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    auto combine = [](DWORD op) {
        switch (op) {
        case D3DTOP_SELECTARG1: return GL_REPLACE;
        case D3DTOP_ADD: return GL_ADD;
        case D3DTOP_SUBTRACT: return GL_SUBTRACT;
        case D3DTOP_ADDSIGNED: return GL_ADD_SIGNED;
        default: return GL_MODULATE;
        }
    };
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, combine(t[D3DTSS_COLOROP]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, source(t[D3DTSS_COLORARG1]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, source(t[D3DTSS_COLORARG2]));
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, combine(t[D3DTSS_ALPHAOP]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, source(t[D3DTSS_ALPHAARG1]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, source(t[D3DTSS_ALPHAARG2]));
    if (t[D3DTSS_TEXTUREMAP]) {
        const bool lin_min = t[D3DTSS_MINFILTER] == D3DTEXF_LINEAR, lin_mag = t[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR;
        // GL packs the minification and mip filters into one value. Point filtering with linear
        // mips becomes GL_NEAREST_MIPMAP_LINEAR, the nearest texel of two levels blended together.
        // With no mip filter only level 0 is read.
        GLint min = lin_min ? GL_LINEAR : GL_NEAREST;
        if (t[D3DTSS_MIPFILTER] == D3DTEXF_POINT) min = lin_min ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (t[D3DTSS_MIPFILTER] == D3DTEXF_LINEAR) min = lin_min ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, lin_mag ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(t[D3DTSS_ADDRESSU]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(t[D3DTSS_ADDRESSV]));
        float border[4];
        colour(t[D3DTSS_BORDERCOLOR], border);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
}
// The lit draws: GL's matrices are the scene's with the half-pixel shift and the row order of the
// target folded into the projection; GL reads the row-major matrices as its column-major ones.
// GL's clip volume reaches to z = -w; its depth is made 2z - w so that it ends at Direct3D's near plane.
// GL generates with a local viewer, as Direct3D's default; its eye planes are given while the
// model-view is the identity, so they take eye coordinates as they stand.
void generate(DWORD mode, const D3DMATRIX& matrix) {
    const GLenum coords[3] = {GL_S, GL_T, GL_R}, enables[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    for (int i = 0; i < 3; ++i) {
        if (mode == D3DTSS_TCI_CAMERASPACENORMAL) glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
        if (mode == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        if (mode == D3DTSS_TCI_CAMERASPACEPOSITION) {
            float plane[4] = {};
            // A unit plane picks out one eye coordinate: for i = 1 the plane (0, 1, 0, 0) yields
            // y.
            plane[i] = 1;
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            glTexGenfv(coords[i], GL_EYE_PLANE, plane);
        }
        glEnable(enables[i]);
    }
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&matrix.m[0][0]);
    // draw_lit() goes on loading model-view matrices after this call, so that mode has to be
    // current again.
    glMatrixMode(GL_MODELVIEW);
}
// Undoes generate(). Left on, generation would replace the coordinates of later textured draws,
// and the texture matrix would scale them. It leaves the model-view mode selected, as draw_lit()
// needs for its closing reset.
void stop_generating() {
    glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Draws the lit vertices as a triangle list with GL's own transform and lighting. Eye-space values
// go in while the model-view is the identity, and the world matrix is loaded just before the
// vertices. The draw's type, plain vertices and indices are not read. On return the projection of
// draw_with_gl() is back and lighting is off, ready for a plain draw.
void draw_lit(const Draw& d, const DWORD* rs, const DWORD* tss) {
    const Lighting l = lighting(d.spot);
    // For row vectors: x gains w / kWidth, half a pixel, since the target is 2 units wide in clip
    // space; y is negated before its half pixel, so the top of the view falls on row 0. Depth 2z -
    // w takes z = 0 to -w and z = w to w.
    D3DMATRIX shift{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 2, 0}, {1.0f / kWidth, 1.0f / kHeight, -1, 1}}};
    D3DMATRIX p{};
    // With row vectors the left matrix acts first, so the projection is applied and then the
    // shift.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) p.m[i][j] += l.projection.m[i][k] * shift.m[k][j];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(&p.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The plane is given while the model-view is the identity, so it lies in world (and eye) space.
    const double plane[4] = {l.plane[0], l.plane[1], l.plane[2], l.plane[3]};
    glClipPlane(GL_CLIP_PLANE0, plane);
    // The state is a bit mask with one bit per plane; bit 0 is plane 0.
    rs[D3DRS_CLIPPLANEENABLE] & 1 ? glEnable(GL_CLIP_PLANE0) : glDisable(GL_CLIP_PLANE0);
    // The low word selects a coordinate set and the high word how coordinates are generated, with
    // 0 meaning they are not.
    const DWORD mode = tss[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000;
    if (mode) generate(mode, l.texture);
    // Needed for the floor, whose normals are not quite unit length: (0.5, 0.8, 0) measures about
    // 0.94 and would be lit too weakly.
    if (rs[D3DRS_NORMALIZENORMALS]) glEnable(GL_NORMALIZE);
    // GL wants the direction towards the light, the opposite of Direct3D's. The final 0 marks a
    // light at infinity.
    const float to_light[4] = {-l.light.dvDirection.x, -l.light.dvDirection.y, -l.light.dvDirection.z, 0};
    const float diffuse[4] = {l.light.dcvDiffuse.r, l.light.dcvDiffuse.g, l.light.dcvDiffuse.b, 1}, none[4] = {0, 0, 0, 1};
    float ambient[4];
    colour(l.ambient | 0xFF000000, ambient);
    if (d.spot) {
        const D3DLIGHT7& s = l.light;
        const float at[4] = {s.dvPosition.x, s.dvPosition.y, s.dvPosition.z, 1}, dir[3] = {s.dvDirection.x, s.dvDirection.y, s.dvDirection.z};
        glLightfv(GL_LIGHT0, GL_POSITION, at);
        glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, dir);
        // Direct3D gives the full cone in radians, GL the half angle in degrees: 0.9 / 2 is about
        // 25.8 degrees.
        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, s.dvPhi / 2 * 180 / 3.14159265f);
        // Exponent 0 keeps the intensity even across the cone, as the equal inner and outer angles
        // ask.
        glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0);
        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, s.dvAttenuation0);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, s.dvAttenuation1);
        glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, s.dvAttenuation2);
    } else {
        glLightfv(GL_LIGHT0, GL_POSITION, to_light);
        // A cutoff of 180 means no cone. This and the attenuation are set again each time because
        // the light's state outlives the scene, and an earlier spot draw would otherwise still
        // narrow and dim the light.
        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
        glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    }
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const float md[4] = {l.material.diffuse.r, l.material.diffuse.g, l.material.diffuse.b, l.material.diffuse.a},
                ma[4] = {l.material.ambient.r, l.material.ambient.g, l.material.ambient.b, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ma);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    // This must come after the light, the clip plane and the generation planes. GL transforms
    // those by the model-view in force when they are given, so an earlier load would turn and push
    // them along with the model.
    glLoadMatrixf(&l.world.m[0][0]);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glBegin(GL_TRIANGLES);
    for (const LitVertex& v : d.lit) {
        glNormal3f(v.nx, v.ny, v.nz);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    // The plain draws share this context and would otherwise be lit or cut as well. Light 0 may
    // stay enabled, since it has no effect while lighting is off.
    glDisable(GL_LIGHTING);
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_NORMALIZE);
    if (mode) stop_generating();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}
}  // namespace

// Clears the shared buffer, draws the scene's draws in order and returns a copy of the pixels,
// first row on top. The result is empty if no context could be created. Calls must not overlap, as
// they all draw into the same buffer.
std::vector<uint32_t> draw_with_gl(const Scene& scene) {
    // One context and one buffer for the whole run: OSMesa keeps what it allocates per binding.
    static std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    static OSMesaContext ctx = [] {
        // BGRA bytes read as 0xAARRGGBB words on a little-endian machine, the same layout as the
        // vertex colours and texels. The context has 24 bits of depth and 8 of stencil.
        OSMesaContext c = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
        if (c) {
            OSMesaMakeCurrent(c, pixels.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
        }
        return c;
    }();
    if (!ctx) return {};
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Window y is the target's row: the buffer's first row is window row 0. GL's tie rule then takes
    // the edges of low rows, which are the target's top edges. Window z is the vertex's z.
    glOrtho(0, kWidth, 0, kHeight, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClearStencil(0);
    // Clearing depth obeys the write mask left by the previous scene. It is on, as the default is
    // 1 and no scene changes D3DRS_ZWRITEENABLE; a scene that turned it off would need the mask
    // restored before this line.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    // Dithering could shift colours by position and so add differences that have nothing to do
    // with the drawing rules.
    glDisable(GL_DITHER);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    GLuint texture = 0;
    if (scene.texture) {
        uint32_t w, h;
        const auto levels = texture_levels(scene.texture, &w, &h);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        for (size_t l = 0; l < levels.size(); ++l)
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(w >> l), GLsizei(h >> l), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         levels[l].data());
        // Tells GL where the chain ends. Without it a texture with a single level would count as
        // incomplete under a mip filter and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - 1));
    }

    // Starts fresh for each scene, so states carry over between draws but not between scenes.
    // Entries not set below stay 0, which leaves fog, blending, alpha test, stencil and specular
    // off.
    GlState state;
    // The context defaults the reference starts from, where GL's differ.
    state.rs[D3DRS_ZENABLE] = 1, state.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL, state.rs[D3DRS_ZWRITEENABLE] = 1;
    state.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD, state.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE, state.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    state.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS, state.rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    state.rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    state.rs[D3DRS_STENCILFAIL] = state.rs[D3DRS_STENCILZFAIL] = state.rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    // Texture times diffuse for colour and the texture's own alpha; textured() relies on this by
    // giving no operation.
    state.tss[D3DTSS_COLOROP] = D3DTOP_MODULATE, state.tss[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    state.tss[D3DTSS_COLORARG1] = state.tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    state.tss[D3DTSS_COLORARG2] = state.tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    state.tss[D3DTSS_ADDRESSU] = state.tss[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    state.tss[D3DTSS_MAGFILTER] = state.tss[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    for (const Draw& d : scene.draws) {
        for (const auto& [k, v] : d.states) state.rs[k] = v;
        for (const auto& [k, v] : d.stage0) state.tss[k] = v;
        apply(state);
        const bool table_fog = state.rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
        // Lit draws pass through the same state tracking first, so a plain draw after one still
        // inherits its states.
        if (!d.lit.empty()) {
            draw_lit(d, state.rs, state.tss);
            continue;
        }
        // Indexed by the D3DPT_ value, where the lists and strips start at 1 for points. Slot 0
        // only catches values out of range.
        static constexpr GLenum kModes[7] = {GL_TRIANGLES, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
        glBegin(kModes[d.type < 7 ? d.type : 0]);
        // Indexed draws are spelled out vertex by vertex, so that one loop serves both kinds.
        std::vector<Vertex> in_order;
        for (WORD i : d.indices) in_order.push_back(d.vertices[i]);
        for (const Vertex& v : d.indices.empty() ? d.vertices : in_order) {
            glColor4ub(GLubyte(v.diffuse >> 16), GLubyte(v.diffuse >> 8), GLubyte(v.diffuse), GLubyte(v.diffuse >> 24));
            glSecondaryColor3ub(GLubyte(v.specular >> 16), GLubyte(v.specular >> 8), GLubyte(v.specular));
            // Table fog takes the depth itself as the coordinate. Vertex fog passes one minus the
            // factor, to suit the 0..1 linear fog set in apply().
            glFogCoordf(table_fog ? v.z : 1 - float(v.specular >> 24) / 255);
            // The q list runs parallel to the vertices, and the position is found from the
            // vertex's address. This holds only while the loop walks the draw's own vertices, so a
            // draw with q values must have no indices.
            if (d.q.empty()) glTexCoord2f(v.u, v.v);
            else glTexCoord4f(v.u, v.v, 0, d.q[size_t(&v - d.vertices.data())]);
            // GL's pixel centres sit half a pixel off the target's; w carries the perspective.
            const float w = 1 / v.rhw;
            // Multiplying by w cancels the later division but leaves w for perspective
            // interpolation: x = 40 with rhw 0.25 is sent as 162 with w = 4 and lands at 40.5. z
            // is negated because glOrtho looks down the negative axis, which makes the window
            // depth equal to v.z.
            glVertex4f((v.x + 0.5f) * w, (v.y + 0.5f) * w, -v.z * w, w);
        }
        glEnd();
    }
    // Drawing must be complete before the buffer is copied out on return.
    glFinish();
    if (texture) glDeleteTextures(1, &texture);
    return pixels;
}

}  // namespace glscene
