// Set-up and scan conversion of points, lines and triangles, the fixed-function transform and
// lighting of untransformed vertices (directional, point and spot lights), and the per-pixel tail:
// fog, alpha test, stencil and depth, blend. Clipping is in clip.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "plat/dx_d3d.h"
#include "shader.h"

namespace plat::dx::reference {

namespace {
struct Vec {
    float x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec norm(Vec a) {
    const float l = std::sqrt(dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return l > 0 ? Vec{a.x / l, a.y / l, a.z / l} : a;
}
// Row vector times matrix: (x, y, z, w) M.
void transform(const D3DMATRIX& m, const float in[4], float out[4]) {
    // The two arrays must not overlap: each output component reads the whole input.
    for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}
// With row vectors the product applies a first and then b, so multiply(world, view) takes a model
// position to camera space.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) transform(b, a.m[i], r.m[i]);
    return r;
}
// The normal through the inverse transpose of the matrix's upper 3x3 (row vectors: n' = n (M^-1)^T).
Vec normal_transform(const D3DMATRIX& m, Vec n) {
    const auto& a = m.m;
    // Cofactors of the upper 3x3, named by row and column. For a scale of (2, 1, 1), c00 is 1, c11
    // and c22 are 2 and the determinant is 2, so the normal (1, 0, 0) becomes (0.5, 0, 0) while
    // (0, 1, 0) is unchanged.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2],
                c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2], c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0],
                c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    const float c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1], c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2],
                c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // A singular matrix has no inverse, so the normal passes through as it is.
    if (det == 0) return n;
    // (M^-1)^T is the cofactor matrix over the determinant; n times it, row by row.
    return {(n.x * c00 + n.y * c10 + n.z * c20) / det, (n.x * c01 + n.y * c11 + n.z * c21) / det,
            (n.x * c02 + n.y * c12 + n.z * c22) / det};
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}
void put(float* a, const Color& c) { a[0] = c.r, a[1] = c.g, a[2] = c.b, a[3] = c.a; }
Color get(const float* a) { return Color{a[0], a[1], a[2], a[3]}; }

// The factor for one channel, 0 to 3 for r, g, b, a. The two BOTH modes must be resolved by the
// caller first, since here they would fall to the default of 1.
float blend_factor(DWORD f, const Color& s, const Color& d, int channel) {
    const float sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_SRCCOLOR: return sc[channel];
    case D3DBLEND_INVSRCCOLOR: return 1 - sc[channel];
    case D3DBLEND_SRCALPHA: return s.a;
    case D3DBLEND_INVSRCALPHA: return 1 - s.a;
    case D3DBLEND_DESTALPHA: return d.a;
    case D3DBLEND_INVDESTALPHA: return 1 - d.a;
    case D3DBLEND_DESTCOLOR: return dc[channel];
    case D3DBLEND_INVDESTCOLOR: return 1 - dc[channel];
    // With source alpha 0.75 and destination alpha 0.5, the colours get min(0.75, 0.5) = 0.5, and
    // alpha gets 1.
    case D3DBLEND_SRCALPHASAT: return channel == 3 ? 1 : std::min(s.a, 1 - d.a);
    default: return 1;
    }
}

// Gives the whole new 8-bit value; depth_stencil applies the write mask afterwards. From 255,
// INCRSAT stays at 255 and INCR wraps to 0; from 0, DECRSAT stays at 0 and DECR wraps to 255.
uint32_t stencil_op(DWORD op, uint32_t s, uint32_t ref) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref;
    case D3DSTENCILOP_INCRSAT: return std::min<uint32_t>(s + 1, 255);
    case D3DSTENCILOP_DECRSAT: return s ? s - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~s & 0xFF;
    case D3DSTENCILOP_INCR: return (s + 1) & 0xFF;
    case D3DSTENCILOP_DECR: return (s - 1) & 0xFF;
    default: return s;
    }
}
}  // namespace

// Vertices beyond the guard band (or not numbers at all) are not drawn: the reference does not clip.
bool Rasterizer::drawable(const Vertex& v) {
    // The bound keeps the integer set-up exact: 16384 pixels are 2^18 snapped units, so products
    // of coordinate differences stay far inside 64 bits. A NaN position fails the less-than tests,
    // and a zero rhw is refused because points and lines divide by it.
    constexpr float kGuard = 16384;
    return std::fabs(v.x) < kGuard && std::fabs(v.y) < kGuard && std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw != 0;
}

Rasterizer::Rasterizer(const Image& target, const Image* z) : programs_(std::make_shared<Programs>()), target_(target) {
    if (z) {
        z_ = *z;
        has_z_ = true;
    }
    // Must follow the setting of target_, whose size becomes the viewport.
    reset_states();
}

// The states a new context starts with.
void Rasterizer::reset_states() {
    // Everything starts at 0, so a state not in the table below is off or zero, such as blending,
    // fog, stencil and alpha test. Lights, material, user planes, scissor and programs are not
    // touched here.
    std::fill(std::begin(rs_), std::end(rs_), 0);
    modulate_texture_alpha_ = false;
    // Float states are held as their bit patterns in DWORDs; the code that uses them copies the
    // bits back into a float.
    auto f = [](float v) {
        DWORD d;
        std::memcpy(&d, &v, 4);
        return d;
    };
    const std::pair<DWORD, DWORD> defaults[] = {
        {D3DRS_TEXTUREPERSPECTIVE, 1}, {D3DRS_ZENABLE, 1}, {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ROP2, 13}, {D3DRS_PLANEMASK, 0xFFFFFFFF}, {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_LASTPIXEL, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_FOGSTART, f(0)}, {D3DRS_FOGEND, f(1)}, {D3DRS_FOGDENSITY, f(1)}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1}, {D3DRS_COLORVERTEX, 1},
        {D3DRS_LOCALVIEWER, 1}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, 1}, {D3DRS_POINTSIZE, f(1)},
        {D3DRS_POINTSIZE_MIN, f(1)}, {D3DRS_POINTSIZE_MAX, f(64)}, {D3DRS_POINTSCALE_A, f(1)},
    };
    for (const auto& [s, v] : defaults) rs_[s] = v;
    for (DWORD s = 0; s < D3D_TEXTURE_STAGES; ++s) {
        DWORD* t = tss_[s];
        std::fill(t, t + D3D_TEXTURE_STAGE_STATES, 0);
        // Stage 0 multiplies the texture with the current colour and takes the texture's alpha;
        // the later stages start disabled.
        t[D3DTSS_COLOROP] = s ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        t[D3DTSS_ALPHAOP] = s ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage begins with the coordinate set of its own number and no generation mode,
        // since the high word is 0.
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    viewport_ = {0, 0, target_.width, target_.height};
    view_ = projection_ = identity();
    for (D3DMATRIX& m : worlds_) m = identity();
    for (D3DMATRIX& m : texture_matrices_) m = identity();
}

namespace {
// The coordinates a generation mode makes from the camera-space vertex; how many it makes, 0 for none.
// The reflection is of the direction from the eye to the vertex (toward +z without a local viewer);
// the sphere map places it on a texture whose centre faces the eye, v growing downward.
int generated(DWORD mode, const CameraVertex& c, bool local_viewer, float* out) {
    const Vec n{c.normal[0], c.normal[1], c.normal[2]};
    auto reflection = [&] {
        // The unit vector from the vertex to the eye, which sits at the camera-space origin.
        // Without a local viewer it is the same for every vertex.
        const Vec e = local_viewer ? norm({-c.position[0], -c.position[1], -c.position[2]}) : Vec{0, 0, -1};
        // Mirrors e about n as 2(e.n)n - e, which is a true reflection when n has unit length; the
        // normal is used here as it was handed in.
        const float k = 2 * dot(e, n);
        return Vec{k * n.x - e.x, k * n.y - e.y, k * n.z - e.z};
    };
    switch (mode) {
    case D3DTSS_TCI_CAMERASPACENORMAL: out[0] = n.x, out[1] = n.y, out[2] = n.z; return 3;
    case D3DTSS_TCI_CAMERASPACEPOSITION: std::copy(c.position, c.position + 3, out); return 3;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
        const Vec r = reflection();
        out[0] = r.x, out[1] = r.y, out[2] = r.z;
        return 3;
    }
    case D3DTSS_TCI_SPHEREMAP: {
        const Vec r = reflection();
        // A reflection straight back at the eye, (0, 0, -1), gives m = 4 and the centre (0.5,
        // 0.5). One of (1, 0, 0) gives m = 2.83 and u = 0.85. For (0, 0, 1) m is 0, and the centre
        // is used instead of dividing.
        const float m = 2 * std::sqrt(r.x * r.x + r.y * r.y + (r.z - 1) * (r.z - 1));
        out[0] = m > 0 ? r.x / m + 0.5f : 0.5f;
        out[1] = m > 0 ? 0.5f - r.y / m : 0.5f;
        return 2;
    }
    default: return 0;
    }
}
}  // namespace

// A stage takes its set, or with a generation mode (for vertices with a camera space) the coordinates
// generated from the vertex. A stage whose flags give a count takes them through its texture matrix as
// a row vector, padded with 1 after their last coordinate and 0 beyond (so 2D sets translate by the
// third row). Screen-space vertices and vertex-shader outputs keep their coordinates: only the count
// and the projection apply to them.
void Rasterizer::stage_coordinates(const float (*tex)[4], const int* sizes, const CameraVertex* camera, Vertex& v) const {
    for (DWORD s = 0; s < D3D_TEXTURE_STAGES; ++s) {
        // The index state holds the generation mode in its high word and the set in its low bits.
        // The low byte of the flags is the count, apart from the projection flag above it.
        const DWORD index = tss_[s][D3DTSS_TEXCOORDINDEX], count = tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
        const DWORD set = index & 7;
        float source[4] = {};
        std::copy(tex[set], tex[set] + 4, source);
        // Without sizes the set counts as four coordinates. The clamp keeps n usable as an index
        // below.
        int n = std::clamp(sizes ? sizes[set] : 4, 1, 4);
        if (camera) {
            // A return of 0 means no generation, so source still holds the vertex's own set and n
            // its size.
            const int made = generated(index & 0xFFFF0000, *camera, rs_[D3DRS_LOCALVIEWER] != 0, source);
            if (made) {
                n = made;
                std::fill(source + n, source + 4, 0.0f);
                // Generation makes 2 or 3 coordinates, so this index is in range.
                source[n] = 1;
            }
        }
        float* out = v.a + kStageCoords + 4 * s;
        // No transform applies without a camera vertex or with a count outside 1 to 4, and all
        // four coordinates are passed on.
        if (!camera || count < D3DTTFF_COUNT1 || count > D3DTTFF_COUNT4) {
            std::copy(source, source + 4, out);
            continue;
        }
        // A 2D set (0.5, 0.25) becomes (0.5, 0.25, 1, 0). With an identity matrix except for 0.1
        // in the third row's first column, the first output is 0.6.
        float in[4] = {};
        std::copy(source, source + n, in);
        if (n < 4) in[n] = 1;
        const D3DMATRIX& m = texture_matrices_[s];
        for (int j = 0; j < 4; ++j)
            out[j] = DWORD(j) < count ? in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j] : 0;
    }
}

// One vertex of format `fvf`, as the fixed-function path takes it.
VertexInput decode_fvf(const uint8_t* p, DWORD fvf) {
    VertexInput in;
    in.screen = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    for (int i = 0; i < 3; ++i) in.position[i] = dp2_read<float>(p + 4 * i);
    // The fields lie packed in a fixed order, and p moves past each one that is present. The
    // blocks below must therefore keep their order: rhw or weights, normal, size, diffuse,
    // specular, texture sets.
    p += 12;
    if (in.screen) in.rhw = dp2_read<float>(p), p += 4;
    else if ((fvf & D3DFVF_POSITION_MASK) > D3DFVF_XYZRHW) {
        // The position codes from XYZB1 on go up in steps of 2, so XYZB1 gives 1 weight, XYZB2
        // gives (8 - 6) / 2 + 1 = 2 and XYZB5 gives 5, the size of the array.
        in.weight_count = int(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1);
        for (int i = 0; i < in.weight_count; ++i) in.weights[i] = dp2_read<float>(p + 4 * i);
        p += 4 * in.weight_count;
    }
    in.has_normal = (fvf & D3DFVF_NORMAL) != 0;
    if (in.has_normal) {
        for (int i = 0; i < 3; ++i) in.normal[i] = dp2_read<float>(p + 4 * i);
        p += 12;
    }
    in.has_size = (fvf & D3DFVF_PSIZE) != 0;
    if (in.has_size) in.size = dp2_read<float>(p), p += 4;
    // A vertex without colours keeps the defaults of VertexInput: white diffuse, and black
    // specular whose alpha of 1 means no fog.
    if (fvf & D3DFVF_DIFFUSE) in.diffuse = unpack(dp2_read<DWORD>(p)), p += 4;
    if (fvf & D3DFVF_SPECULAR) in.specular = unpack(dp2_read<DWORD>(p)), p += 4;
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Two bits per set, from bit 16 up, choose its size, and code 0 means two floats. High-word
    // bits 0100 thus give set 0 two floats and set 1 three.
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    for (DWORD i = 0; i < sets && i < 8; ++i) {
        const int n = kFloats[(fvf >> (16 + 2 * i)) & 3];
        in.tex_size[i] = n;
        for (int k = 0; k < n; ++k) in.tex[i][k] = dp2_read<float>(p + 4 * k);
        p += 4 * n;
    }
    return in;
}

// Transformed and lit unless it comes in screen space.
Rasterizer::Vertex Rasterizer::fixed_function(const VertexInput& in) const {
    Vertex v;
    // The attribute array starts with diffuse at 0 to 3 and specular at 4 to 7. Lighting may
    // overwrite both further down.
    put(v.a, in.diffuse);
    put(v.a + 4, in.specular);
    for (int i = 0; i < 8; ++i) std::copy(in.tex[i], in.tex[i] + 4, v.a + kTexture + 4 * i);
    float size;
    std::memcpy(&size, &rs_[D3DRS_POINTSIZE], 4);
    v.size = in.has_size ? in.size : size;
    if (in.screen) {
        // The null camera turns off generation and texture matrices. homogeneous stays false on
        // this path, marking the vertex as already projected.
        stage_coordinates(in.tex, in.tex_size, nullptr, v);
        v.x = in.position[0], v.y = in.position[1], v.z = in.position[2], v.rhw = in.rhw;
        return v;
    }
    // Tweening: the position and normal a tween factor of the way to the second ones.
    const bool tween = rs_[D3DRS_VERTEXBLEND] == D3DVBF_TWEENING;
    float t;
    std::memcpy(&t, &rs_[D3DRS_TWEENFACTOR], 4);
    // With t = 0.25, values 4 and 8 give 5. Position and normal are tested separately, so a vertex
    // with only a second position keeps its normal.
    auto tweened = [&](const float* a, const float* b, bool has, int k) { return tween && has ? (1 - t) * a[k] + t * b[k] : a[k]; };
    const float pos[4] = {tweened(in.position, in.position2, in.has_position2, 0), tweened(in.position, in.position2, in.has_position2, 1),
                          tweened(in.position, in.position2, in.has_position2, 2), 1};
    const Vec normal{tweened(in.normal, in.normal2, in.has_normal2, 0), tweened(in.normal, in.normal2, in.has_normal2, 1),
                     tweened(in.normal, in.normal2, in.has_normal2, 2)};
    // Vertex blending: the position and normal through each of the first n + 1 world matrices, weighted
    // by the vertex's n weights and one minus their sum.
    const DWORD blend = rs_[D3DRS_VERTEXBLEND] <= 3 ? rs_[D3DRS_VERTEXBLEND] : 0;
    float weights[4] = {1, 0, 0, 0};
    if (blend) {
        float rest = 1;
        // Weights 0.5 and 0.3 with blend 2 leave 0.2 for the third matrix. A weight the vertex
        // does not supply counts as 0, so its share goes to the last matrix.
        for (DWORD i = 0; i < blend; ++i) weights[i] = int(i) < in.weight_count ? in.weights[i] : 0, rest -= weights[i];
        weights[blend] = rest;
    }
    float world[4] = {}, eye[4] = {};
    Vec blended_normal{0, 0, 0};
    for (DWORD i = 0; i <= blend; ++i) {
        // Positions are accumulated both in world space, for the user planes, and in camera space,
        // for lighting and projection. Normals need only the combined matrix.
        const D3DMATRIX world_view = multiply(worlds_[i], view_);
        float w[4], e[4];
        transform(worlds_[i], pos, w);
        transform(world_view, pos, e);
        const Vec t = normal_transform(world_view, normal);
        for (int k = 0; k < 4; ++k) world[k] += weights[i] * w[k], eye[k] += weights[i] * e[k];
        blended_normal = {blended_normal.x + weights[i] * t.x, blended_normal.y + weights[i] * t.y, blended_normal.z + weights[i] * t.z};
    }
    // A spot light's cone: full inside half the inner angle, none outside half the outer one, and the
    // falloff power of where the ray lies between the two cosines in the penumbra.
    auto spot = [&](const D3DLIGHT7& light, const Vec& to_light) {
        // The w of 0 keeps the view's translation out of a direction.
        const float dir[4] = {light.dvDirection.x, light.dvDirection.y, light.dvDirection.z, 0};
        float de[4];
        transform(view_, dir, de);
        const Vec d = norm({de[0], de[1], de[2]});
        // The cosine between the cone's axis and the ray from the light to the vertex. The sign
        // turns because to_light points the other way.
        const float rho = -dot(d, to_light);
        const float inner = std::cos(light.dvTheta / 2), outer = std::cos(light.dvPhi / 2);
        // These two tests must precede the division: if both angles are equal, one of them catches
        // every ordinary rho and inner - outer is never used as a zero divisor. With cosines 0.9
        // and 0.5, rho 0.7 and falloff 1 the result is 0.5.
        if (rho > inner) return 1.0f;
        if (rho <= outer) return 0.0f;
        return std::pow((rho - outer) / (inner - outer), light.dvFalloff);
    };
    // Shared by coordinate generation and lighting, so the normalise state affects both.
    const Vec camera_normal = rs_[D3DRS_NORMALIZENORMALS] ? norm(blended_normal) : blended_normal;
    // breaks.generation feeds the generator the model-space position and normal in place of the
    // camera-space ones.
    const CameraVertex camera = breaks.generation ? CameraVertex{{pos[0], pos[1], pos[2]}, {normal.x, normal.y, normal.z}}
                                                  : CameraVertex{{eye[0], eye[1], eye[2]}, {camera_normal.x, camera_normal.y, camera_normal.z}};
    stage_coordinates(in.tex, in.tex_size, &camera, v);
    // Only the clip position is filled in here; x, y, z and rhw keep their defaults, and
    // homogeneous marks the vertex as still to be clipped and projected.
    transform(projection_, eye, v.clip);
    v.homogeneous = true;
    if (rs_[D3DRS_POINTSCALEENABLE]) {
        // Sizes in viewport heights, smaller with the distance from the eye.
        float a, b, c;
        std::memcpy(&a, &rs_[D3DRS_POINTSCALE_A], 4);
        std::memcpy(&b, &rs_[D3DRS_POINTSCALE_B], 4);
        std::memcpy(&c, &rs_[D3DRS_POINTSCALE_C], 4);
        const float de = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        // With height 480, size 0.1 and factors a = b = 0, c = 1, a vertex at distance 4 gets 480
        // * 0.1 * sqrt(1/16) = 12 pixels. The limits on the size are applied later, in point().
        v.size = float(viewport_.dwHeight) * v.size * std::sqrt(1 / (a + b * de + c * de * de));
    }
    // The user planes of the fixed-function path lie in world space.
    for (int i = 0; i < kUserPlanes; ++i) {
        const float* pl = user_planes_[i];
        // The plane (0, 1, 0, -2) gives 3 for a vertex at world height 5. The value is a true
        // distance only for a plane normal of unit length, but its sign tells the side either way.
        v.user[i] = pl[0] * world[0] + pl[1] * world[1] + pl[2] * world[2] + pl[3] * world[3];
    }
    // With lighting off or no normal, the vertex keeps the colours stored at the top.
    if (rs_[D3DRS_LIGHTING] && in.has_normal) {
        // Normals go through the inverse transpose of the world and view matrices, renormalised only
        // when the context asks for it.
        const Vec n = camera_normal;
        const Vec position{eye[0], eye[1], eye[2]};
        const Color global = unpack(rs_[D3DRS_AMBIENT]);
        const D3DMATERIAL7& m = material_;
        // Light-independent part: emission plus the material's ambient under the global ambient.
        // Alpha comes from the material's diffuse and no light changes it.
        Color d{m.emissive.r + m.ambient.r * global.r, m.emissive.g + m.ambient.g * global.g,
                m.emissive.b + m.ambient.b * global.b, m.diffuse.a};
        Color s{0, 0, 0, 1};
        for (const auto& [index, light] : lights_) {
            // A light with no switch entry counts as off. The count test comes first because at()
            // throws on a missing index.
            if (!light_on_.count(index) || !light_on_.at(index)) continue;
            Vec l;
            float atten = 1;
            if (light.dltType == D3DLIGHT_DIRECTIONAL) {
                // Negated so that l points from the surface to the light, as it does for the other
                // types.
                const float dir[4] = {-light.dvDirection.x, -light.dvDirection.y, -light.dvDirection.z, 0};
                float le[4];
                transform(view_, dir, le);
                l = norm({le[0], le[1], le[2]});
            } else {
                // The w of 1 includes the view's translation, putting the light in the same space
                // as the vertex position.
                const float lp[4] = {light.dvPosition.x, light.dvPosition.y, light.dvPosition.z, 1};
                float le[4];
                transform(view_, lp, le);
                const Vec to = sub({le[0], le[1], le[2]}, position);
                const float dist = std::sqrt(dot(to, to));
                // Beyond its range a light adds nothing, its ambient part included.
                if (dist > light.dvRange) continue;
                l = norm(to);
                // Factors 1, 0 and 0.25 at distance 2 give 1 / (1 + 1) = 0.5. The spot factor is
                // multiplied in too, so the cone also dims the ambient and specular parts.
                atten = 1 / (light.dvAttenuation0 + light.dvAttenuation1 * dist + light.dvAttenuation2 * dist * dist);
                if (light.dltType == D3DLIGHT_SPOT && !breaks.spot_cone) atten *= spot(light, l);
            }
            // A light behind the surface gives 0 here rather than subtracting light; its ambient
            // part below is still added.
            const float nl = std::max(dot(n, l), 0.0f) * atten;
            d.r += m.ambient.r * light.dcvAmbient.r * atten + m.diffuse.r * light.dcvDiffuse.r * nl;
            d.g += m.ambient.g * light.dcvAmbient.g * atten + m.diffuse.g * light.dcvDiffuse.g * nl;
            d.b += m.ambient.b * light.dcvAmbient.b * atten + m.diffuse.b * light.dcvDiffuse.b * nl;
            if (rs_[D3DRS_SPECULARENABLE] && nl > 0) {
                const Vec to_eye = rs_[D3DRS_LOCALVIEWER] ? norm({-position.x, -position.y, -position.z}) : Vec{0, 0, -1};
                // The half-way vector between the light and eye directions; the highlight peaks
                // where the normal lines up with it.
                const Vec h = norm({l.x + to_eye.x, l.y + to_eye.y, l.z + to_eye.z});
                const float k = std::pow(std::max(dot(n, h), 0.0f), m.power) * atten;
                s.r += m.specular.r * light.dcvSpecular.r * k;
                s.g += m.specular.g * light.dcvSpecular.g * k;
                s.b += m.specular.b * light.dcvSpecular.b * k;
            }
        }
        auto sat = [](Color c) {
            return Color{std::min(c.r, 1.f), std::min(c.g, 1.f), std::min(c.b, 1.f), std::clamp(c.a, 0.f, 1.f)};
        };
        put(v.a, sat(d));
        // Restores the vertex fog put there from the input, and so must run before the specular
        // colour is overwritten.
        s.a = v.a[7];
        put(v.a + 4, sat(s));
    }
    return v;
}

bool Rasterizer::depth_stencil(int x, int y, float z) {
    if (!has_z_) return true;
    const bool stencil = rs_[D3DRS_STENCILENABLE] && z_.format == Format::Z24S8;
    // Read once before any update, so test and operation both work from the old value.
    const uint32_t s = read_stencil(z_, uint32_t(x), uint32_t(y));
    const uint32_t ref = rs_[D3DRS_STENCILREF] & 0xFF, mask = rs_[D3DRS_STENCILMASK] & 0xFF;
    auto update = [&](DWORD op) {
        if (!stencil) return;
        const uint32_t wm = rs_[D3DRS_STENCILWRITEMASK] & 0xFF;
        // Bits outside the write mask keep their old value: 0x5A replaced by 0xFF under mask 0x0F
        // gives 0x5F.
        write_stencil(z_, uint32_t(x), uint32_t(y), (s & ~wm) | (stencil_op(op, s, ref) & wm));
    };
    // The reference is the left operand: with LESS, reference 1 passes against a stored 2. A
    // failure returns before the depth test, leaving depth unchanged.
    if (stencil && !compare(rs_[D3DRS_STENCILFUNC], ref & mask, s & mask)) {
        update(rs_[D3DRS_STENCILFAIL]);
        return false;
    }
    // With depth off there is neither a test nor a write, and the pixel takes the stencil pass
    // operation.
    if (rs_[D3DRS_ZENABLE]) {
        const uint32_t bits = depth_bits(z_.format);
        const double max = bits == 32 ? 4294967295.0 : double((1ull << bits) - 1);
        // Depth is compared as an integer of the buffer's precision. In 16 bits, 0.5 * 65535 =
        // 32767.5 rounds to 32768, and values outside 0 to 1 are clamped first.
        const auto d = uint64_t(std::llround(std::clamp(double(z), 0.0, 1.0) * max));
        if (!compare(rs_[D3DRS_ZFUNC], d, read_depth(z_, uint32_t(x), uint32_t(y)))) {
            // breaks.stencil_ops exchanges the depth-fail and pass operations, here and at the
            // end.
            update(rs_[breaks.stencil_ops ? D3DRS_STENCILPASS : D3DRS_STENCILZFAIL]);
            return false;
        }
        if (rs_[D3DRS_ZWRITEENABLE]) write_depth(z_, uint32_t(x), uint32_t(y), d);
    }
    update(rs_[breaks.stencil_ops ? D3DRS_STENCILZFAIL : D3DRS_STENCILPASS]);
    return true;
}

void Rasterizer::fragment(int x, int y, const float* a, float z, float w, const float* dx, const float* dy,
                          const Color& flat_diffuse, const Color& flat_specular, bool flat) {
    // The right and bottom bounds are exclusive. Lines and one-pixel points arrive with no earlier
    // bounds check, so this test has to stand before any access to the images.
    if (x < scissor_.x0 || y < scissor_.y0 || x >= scissor_.x1 || y >= scissor_.y1) return;
    const Color diffuse = flat ? Color{flat_diffuse.r, flat_diffuse.g, flat_diffuse.b, flat_diffuse.a} : get(a);
    Color specular = flat ? flat_specular : get(a + 4);
    specular.a = a[7];  // the vertex fog is interpolated even when flat
    bool discard = false;
    // The depth tested: z, or with a W buffer w between the near and far w; a pixel shader may replace it.
    float depth = rs_[D3DRS_ZENABLE] == D3DZB_USEW && !breaks.w_as_z ? (w_far_ == w_near_ ? 0 : (w - w_near_) / (w_far_ - w_near_)) : z;
    const auto shader = programs_->pixel.find(programs_->pixel_handle);
    const bool shaded = programs_->pixel_handle && shader != programs_->pixel.end();
    Color c = shaded ? run_pixel_shader(shader->second, diffuse, specular, a + kTexture, dx + kTexture, dy + kTexture,
                                        &discard, &depth)
                     : stages(diffuse, specular, a + kTexture, dx + kTexture, dy + kTexture, &discard);
    // Leaves before any write, so a killed or colour-keyed pixel changes neither depth nor
    // stencil.
    if (discard) return;
    if (!shaded && rs_[D3DRS_SPECULARENABLE]) {  // a pixel shader adds its own specular
        c.r = std::min(c.r + specular.r, 1.f), c.g = std::min(c.g + specular.g, 1.f), c.b = std::min(c.b + specular.b, 1.f);
    }
    if (rs_[D3DRS_FOGENABLE]) {
        // f is the share of the pixel's own colour that remains: 1 is no fog, 0 is all fog. A
        // table mode replaces the vertex value.
        float f = specular.a;  // vertex fog
        if (rs_[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
            float start, end, density;
            std::memcpy(&start, &rs_[D3DRS_FOGSTART], 4);
            std::memcpy(&end, &rs_[D3DRS_FOGEND], 4);
            std::memcpy(&density, &rs_[D3DRS_FOGDENSITY], 4);
            switch (rs_[D3DRS_FOGTABLEMODE]) {
            // Start 0.2, end 0.6 and z 0.5 give 0.1 / 0.4 = 0.25. Nearer than the start the
            // quotient exceeds 1, which the clamp below cuts.
            case D3DFOG_LINEAR: f = end == start ? 1 : (end - z) / (end - start); break;
            case D3DFOG_EXP: f = std::exp(-density * z); break;
            default: f = std::exp(-(density * z) * (density * z)); break;
            }
        }
        f = std::clamp(f, 0.f, 1.f);
        const Color fog = unpack(rs_[D3DRS_FOGCOLOR]);
        if (breaks.fog) f = 1 - f;
        c.r = f * c.r + (1 - f) * fog.r, c.g = f * c.g + (1 - f) * fog.g, c.b = f * c.b + (1 - f) * fog.b;
    }
    // Alpha is compared as a byte, so 0.5 rounds to 128. The test precedes depth_stencil because
    // that call writes, and a rejected pixel must leave no depth behind.
    if (rs_[D3DRS_ALPHATESTENABLE] &&
        !compare(rs_[D3DRS_ALPHAFUNC], uint64_t(std::lround(std::clamp(c.a, 0.f, 1.f) * 255)), rs_[D3DRS_ALPHAREF] & 0xFF))
        return;
    if (!depth_stencil(x, y, depth)) return;
    if (rs_[D3DRS_ALPHABLENDENABLE]) {
        const Color d = read_color(target_, uint32_t(x), uint32_t(y));
        DWORD sf = rs_[D3DRS_SRCBLEND], df = rs_[D3DRS_DESTBLEND];
        // Each BOTH mode sets the pair of factors and overrides the destination state.
        if (sf == D3DBLEND_BOTHSRCALPHA) sf = D3DBLEND_SRCALPHA, df = D3DBLEND_INVSRCALPHA;
        else if (sf == D3DBLEND_BOTHINVSRCALPHA) sf = D3DBLEND_INVSRCALPHA, df = D3DBLEND_SRCALPHA;
        if (breaks.blend_factor) {
            if (sf == D3DBLEND_INVSRCALPHA) sf = D3DBLEND_SRCALPHA;
            if (df == D3DBLEND_INVSRCALPHA) df = D3DBLEND_SRCALPHA;
        }
        const float sc[4] = {c.r, c.g, c.b, c.a}, dc[4] = {d.r, d.g, d.b, d.a};
        float out[4];
        for (int i = 0; i < 4; ++i) {
            // Source alpha 0.25 with SRCALPHA and INVSRCALPHA turns a channel of 0.8 over 0.4 into
            // 0.2 + 0.3 = 0.5. Operations 4 and 5 compare the unscaled channels and ignore the
            // factors.
            const float s = sc[i] * blend_factor(sf, c, d, i), t = dc[i] * blend_factor(df, c, d, i);
            switch (rs_[D3DRS_BLENDOP]) {
            case 2: out[i] = s - t; break;
            case 3: out[i] = t - s; break;
            case 4: out[i] = std::min(sc[i], dc[i]); break;
            case 5: out[i] = std::max(sc[i], dc[i]); break;
            default: out[i] = s + t; break;
            }
        }
        c = Color{out[0], out[1], out[2], out[3]};
    }
    const DWORD mask = rs_[D3DRS_COLORWRITEENABLE];
    // Masked channels take their old value from the target, so the write below leaves them as they
    // were. Bits 1, 2, 4 and 8 stand for r, g, b and a.
    if ((mask & 0xF) != 0xF) {
        const Color d = read_color(target_, uint32_t(x), uint32_t(y));
        if (!(mask & 1)) c.r = d.r;
        if (!(mask & 2)) c.g = d.g;
        if (!(mask & 4)) c.b = d.b;
        if (!(mask & 8)) c.a = d.a;
    }
    // ROP2 combines the pixel's bits with what was there; R2_COPYPEN (13) and 0 draw plainly.
    const DWORD rop = rs_[D3DRS_ROP2];
    const bool combined = rop >= 1 && rop <= 16 && rop != 13;
    // The old bits have to be fetched before write_color replaces them.
    const uint32_t before = combined ? pixel_bits(target_, uint32_t(x), uint32_t(y)) : 0;
    write_color(target_, uint32_t(x), uint32_t(y), c, rs_[D3DRS_DITHERENABLE] != 0, breaks.dither);
    if (combined) raster_op(target_, uint32_t(x), uint32_t(y), rop, before, breaks.raster_op);
}

// Triangles: vertices snapped to 1/16 pixel, pixel centres on integer coordinates, a pixel on an edge
// belongs to the triangle when the edge is a top or a left one.
void Rasterizer::triangle(const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    if (!drawable(v0) || !drawable(v1) || !drawable(v2)) return;
    const DWORD fill = rs_[D3DRS_FILLMODE];
    if (fill == D3DFILL_POINT) {
        point(v0), point(v1), point(v2);
        return;
    }
    const Vertex* v[3] = {&v0, &v1, &v2};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) X[i] = snap(v[i]->x), Y[i] = snap(v[i]->y);
    int64_t area = snapped_area(v0, v1, v2);
    // A zero area covers no pixels and would be the divisor in interpolate below.
    if (area == 0 || culled(rs_[D3DRS_CULLMODE], area)) return;
    if (fill == D3DFILL_WIREFRAME) {
        // Bits 1, 2 and 4 enable the edges from v0, v1 and v2, so a caller can leave an edge
        // undrawn.
        if (edge_flags_ & 1) line(v0, v1);
        if (edge_flags_ & 2) line(v1, v2);
        if (edge_flags_ & 4) line(v2, v0);
        return;
    }
    // Remembered before the swap below, which may reorder the others; flat shading takes its
    // colours from it.
    const Vertex* first = v[0];
    // Makes the triangle clockwise so that inside is positive on all three edges. Vertices and
    // snapped coordinates must be swapped together.
    if (area < 0) std::swap(v[1], v[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]), area = -area;
    // Edge i runs from vertex i+1 to vertex i+2 and is zero on it; positive inside.
    auto top_left = [&](int i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        // With y growing downward and clockwise order, a top edge runs to the right and a left
        // edge runs upward.
        return (dy == 0 && dx > 0) || dy < 0;
    };
    bool include_zero[3];
    // An edge shared by two triangles runs in opposite directions in them, so a pixel exactly on
    // it belongs to just one. breaks.fill_convention reverses the choice.
    for (int i = 0; i < 3; ++i) include_zero[i] = top_left(i) != breaks.fill_convention;
    auto edge = [&](int i, int64_t px, int64_t py) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        return (X[b] - X[a]) * (py - Y[a]) - (Y[b] - Y[a]) * (px - X[a]);
    };
    // Snapped units back to pixels, rounded outward and cut to the target: X from 17 to 40 gives
    // columns 1 to 3. The edge tests settle which of them are covered.
    const int x0 = std::max<int>(0, int(std::floor(double(std::min({X[0], X[1], X[2]})) / 16))),
              x1 = std::min<int>(int(target_.width) - 1, int(std::ceil(double(std::max({X[0], X[1], X[2]})) / 16))),
              y0 = std::max<int>(0, int(std::floor(double(std::min({Y[0], Y[1], Y[2]})) / 16))),
              y1 = std::min<int>(int(target_.height) - 1, int(std::ceil(double(std::max({Y[0], Y[1], Y[2]})) / 16)));
    const bool flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const Color flat_d = get(first->a), flat_s = get(first->a + 4);
    // Attributes at any point of the plane, perspective-correct.
    auto interpolate = [&](double px, double py, float* out, float* z, float* w) {
        double l[3];
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3, b = (i + 2) % 3;
            // The edge function over the whole area is the weight of vertex i; the three add up to
            // 1. Pixel coordinates are scaled by 16 to match the snapped ones.
            l[i] = (double(X[b] - X[a]) * (py * 16 - double(Y[a])) - double(Y[b] - Y[a]) * (px * 16 - double(X[a]))) /
                   double(area);
        }
        // Attributes are weighted by rhw and divided by its sum. Half-way between rhw 1 with value
        // 0 and rhw 0.25 with value 1 this gives 0.125 / 0.625 = 0.2, not 0.5. Depth is linear on
        // the screen and needs no such correction.
        const bool perspective = rs_[D3DRS_TEXTUREPERSPECTIVE] != 0;
        double q = 0;
        for (int i = 0; i < 3; ++i) q += l[i] * (perspective ? v[i]->rhw : 1.0);
        for (int k = 0; k < kAttributes; ++k) {
            double s = 0;
            for (int i = 0; i < 3; ++i) s += l[i] * v[i]->a[k] * (perspective ? v[i]->rhw : 1.0);
            out[k] = float(s / q);
        }
        *z = float(l[0] * v[0]->z + l[1] * v[1]->z + l[2] * v[2]->z);
        *w = float(1 / (l[0] * v[0]->rhw + l[1] * v[1]->rhw + l[2] * v[2]->rhw));
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t px = int64_t(x) * 16, py = int64_t(y) * 16;
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                const int64_t e = edge(i, px, py);
                inside = e > 0 || (e == 0 && include_zero[i]);
            }
            if (!inside) continue;
            float a[kAttributes], ax[kAttributes], ay[kAttributes], z, zx, zy, w, wx, wy;
            interpolate(x, y, a, &z, &w);
            // The neighbours one pixel right and down give the derivatives by difference. They may
            // lie outside the triangle, where its plane simply continues.
            interpolate(x + 1, y, ax, &zx, &wx);
            interpolate(x, y + 1, ay, &zy, &wy);
            for (int k = 0; k < kAttributes; ++k) ax[k] -= a[k], ay[k] -= a[k];
            // The polygon stipple keeps the pixels whose bit x mod 32 of row y mod 32 is set.
            const int row = breaks.stipple_rows ? 31 - (y & 31) : y & 31;
            if (rs_[D3DRS_STIPPLEENABLE] && !((rs_[D3DRS_STIPPLEPATTERN00 + row] >> (x & 31)) & 1)) continue;
            fragment(x, y, a, z, w, ax, ay, flat_d, flat_s, flat);
        }
}

// Lines step along their major axis from pixel centre to pixel centre; the last pixel is drawn only
// with D3DRS_LASTPIXEL.
void Rasterizer::line(const Vertex& a, const Vertex& b) {
    if (!drawable(a) || !drawable(b)) return;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xmajor = std::fabs(dx) >= std::fabs(dy);
    const float from = xmajor ? a.x : a.y, to = xmajor ? b.x : b.y;
    const int step = to >= from ? 1 : -1;
    // Rounds to the nearest pixel centre, halves upward: 2.5 becomes 3.
    const int i0 = int(std::floor(from + 0.5f)), i1 = int(std::floor(to + 0.5f));
    const int last = rs_[D3DRS_LASTPIXEL] ? i1 : i1 - step;
    // Without the last pixel, a line from 5 to 5 has last = 4 and draws nothing. The return is
    // also needed because the loop stops only on reaching last, which it would then never meet.
    if ((last - i0) * step < 0) return;
    const float length = to - from;
    const float zero[kAttributes] = {};
    const bool flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // D3DLINEPATTERN: the repeat in the low word, the pattern in the high; 0 or 0xFFFF draw every pixel.
    const DWORD repeat = rs_[D3DRS_LINEPATTERN] & 0xFFFF, pattern = rs_[D3DRS_LINEPATTERN] >> 16;
    // A repeat outside 1 to 256 means a solid line. With repeat 2 and pattern 0x00FF, the first 16
    // pixels are drawn and the next 16 skipped.
    const bool patterned = !breaks.line_pattern && repeat >= 1 && repeat <= 256 && pattern != 0xFFFF;
    for (int i = i0;; i += step) {
        const auto k = DWORD((i - i0) * step);
        if (patterned && !((pattern >> ((k / repeat) % 16)) & 1)) {
            // Skipped pixels must check for the end too, or a line ending in a gap would run on.
            if (i == last) break;
            continue;
        }
        // The first and last centres can lie slightly outside the ends: from 2.3 the line starts
        // at pixel 2, where t would be negative.
        const float t = length == 0 ? 0 : std::clamp((float(i) - from) / length, 0.f, 1.f);
        float attr[kAttributes];
        // The interpolated 1/w, which undoes the weighting of the attributes and whose inverse is
        // passed on as w.
        const float q = (1 - t) * a.rhw + t * b.rhw;
        for (int k = 0; k < kAttributes; ++k) attr[k] = ((1 - t) * a.a[k] * a.rhw + t * b.a[k] * b.rhw) / q;
        const float minor = xmajor ? a.y + t * dy : a.x + t * dx;
        const int m = int(std::floor(minor + 0.5f));
        fragment(xmajor ? i : m, xmajor ? m : i, attr, (1 - t) * a.z + t * b.z, 1 / q, zero, zero, get(a.a), get(a.a + 4), flat);
        if (i == last) break;
    }
}

// A point covers the pixels whose centres lie in the square of its size around it (left and top edges
// included); a point sprite spreads the texture coordinates of every set and stage from 0 to 1 across the square.
void Rasterizer::point(const Vertex& p) {
    if (!drawable(p)) return;
    float lo, hi;
    std::memcpy(&lo, &rs_[D3DRS_POINTSIZE_MIN], 4);
    std::memcpy(&hi, &rs_[D3DRS_POINTSIZE_MAX], 4);
    // Unusable limits become 1, since std::clamp needs ordered bounds.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) lo = hi = 1;
    const float size = std::clamp(std::isfinite(p.size) ? p.size : 1.0f, lo, hi);
    const bool sprite = rs_[D3DRS_POINTSPRITEENABLE] != 0;
    const float zero[kAttributes] = {};
    if (size <= 1 && !sprite) {
        fragment(int(std::floor(p.x + 0.5f)), int(std::floor(p.y + 0.5f)), p.a, p.z, 1 / p.rhw, zero, zero, get(p.a), get(p.a + 4), false);
        return;
    }
    const float s = std::max(size, 1.0f), left = p.x - s / 2, top = p.y - s / 2;
    // The square's pixel columns and rows, cut to the scissor before they become integers.
    auto first = [](float edge, int from, int to) { return int(std::clamp(std::ceil(double(edge)), double(from), double(to))); };
    const int x0 = first(left, scissor_.x0, scissor_.x1), y0 = first(top, scissor_.y0, scissor_.y1);
    const int x1 = first(left + s, scissor_.x0, scissor_.x1), y1 = first(top + s, scissor_.y0, scissor_.y1);
    float a[kAttributes], dx[kAttributes] = {}, dy[kAttributes] = {};
    std::copy(p.a, p.a + kAttributes, a);
    if (sprite)
        for (int set = 0; set < 8; ++set) dx[kTexture + 4 * set] = dy[kTexture + 4 * set + 1] = 1 / s;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (sprite)
                for (int k = kTexture; k < kAttributes; k += 4) {
                    // With left 8 and s 4, columns 8 to 11 get 0, 0.25, 0.5 and 0.75. The third
                    // and fourth coordinates of each group stay the vertex's own.
                    a[k] = (float(x) - left) / s, a[k + 1] = (float(y) - top) / s;
                    if (breaks.sprite_corners) a[k + 1] = 1 - a[k + 1];
                }
            fragment(x, y, a, p.z, 1 / p.rhw, dx, dy, get(p.a), get(p.a + 4), false);
        }
}

void Rasterizer::draw(DWORD type, const std::vector<Vertex>& v) {
    // The loops compare i + 1 or i + 2 with n rather than subtracting from it, as n is unsigned
    // and may be 0. Leftover vertices are ignored: a list of 5 draws one triangle.
    const size_t n = v.size();
    switch (type) {
    case D3DPT_POINTLIST: for (const Vertex& p : v) clip_point(p); break;
    case D3DPT_LINELIST: for (size_t i = 0; i + 1 < n; i += 2) clip_line(v[i], v[i + 1]); break;
    case D3DPT_LINESTRIP: for (size_t i = 0; i + 1 < n; ++i) clip_line(v[i], v[i + 1]); break;
    case D3DPT_TRIANGLELIST: for (size_t i = 0; i + 2 < n; i += 3) clip_triangle(v[i], v[i + 1], v[i + 2]); break;
    case D3DPT_TRIANGLESTRIP:
        // Odd triangles swap their first two vertices so that the strip keeps one winding for
        // culling: 0 1 2, then 2 1 3.
        for (size_t i = 0; i + 2 < n; ++i)
            i % 2 ? clip_triangle(v[i + 1], v[i], v[i + 2]) : clip_triangle(v[i], v[i + 1], v[i + 2]);
        break;
    // Putting the centre last only rotates the order, so the winding is unchanged and v[i] is the
    // first vertex passed.
    case D3DPT_TRIANGLEFAN: for (size_t i = 1; i + 1 < n; ++i) clip_triangle(v[i], v[i + 1], v[0]); break;
    default: break;
    }
}

}  // namespace plat::dx::reference
