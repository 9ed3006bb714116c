// Per-pixel work: texture sampling with its filters and addressing, the texture-stage operations,
// and the comparisons of the alpha, depth and stencil tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace plat::dx::reference {

// Turns interpolated coordinates and colours into a pixel's colour, and holds the comparison the
// tests share. `stages` drives the colour path: for each enabled stage it takes coordinates from
// `stage_sample_coords`, looks the texture up with `sample`, and combines the arguments through
// `op`, the result feeding the next stage. `sample` measures the pixel's footprint in texels,
// picks level and filter from it, and resolves each texel index through `address`. The methods are
// const and read the stage states, render states and bound textures; besides the colour they
// report through `keyed` and `discard`, which they set to true but never clear, so the caller
// initialises them.
bool compare(DWORD func, uint64_t v, uint64_t ref) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return v < ref;
    case D3DCMP_EQUAL: return v == ref;
    case D3DCMP_LESSEQUAL: return v <= ref;
    case D3DCMP_GREATER: return v > ref;
    case D3DCMP_NOTEQUAL: return v != ref;
    case D3DCMP_GREATEREQUAL: return v >= ref;
    default: return true;
    }
}

namespace {
// A texel index after addressing; -1 for the border.
int address(DWORD mode, int i, int size) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: {
        const int period = 2 * size;
        // With size 4 the period is 8: index 5 stays 5 and reflects to 8 - 1 - 5 = 2, while -1
        // becomes 7 and reflects to 0, so the edge texel appears twice in a row.
        int m = ((i % period) + period) % period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_CLAMP: return std::clamp(i, 0, size - 1);
    case D3DTADDRESS_BORDER: return i < 0 || i >= size ? -1 : i;
    // Reflects once about zero and then clamps: -1 gives 0, -2 gives 1, and with size 4 anything
    // from -4 downwards stays at 3.
    case D3DTADDRESS_MIRRORONCE: return std::clamp(i < 0 ? -i - 1 : i, 0, size - 1);
    default: return ((i % size) + size) % size;
    }
}

Color lerp(const Color& a, const Color& b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The filters by the interface version's numbering: from version 4 D3DTEXF_*, before it D3DTFG/N/P_*.
struct Filters {
    // When false, the lookup takes the single texel that contains the coordinate.
    bool mag_linear, min_linear;
    int mip;          // 0 none, 1 point, 2 linear
    DWORD anisotropy;  // samples along the longer axis when minifying with D3DTEXF_ANISOTROPIC, else 1
};
// The three filter states in D3DTEXF_* numbering: as they stand from interface version 4, else from the
// older per-state numbers.
std::array<DWORD, 3> newer_filters(const DWORD* tss, DWORD version) {
    const DWORD mag = tss[D3DTSS_MAGFILTER], min = tss[D3DTSS_MINFILTER], mip = tss[D3DTSS_MIPFILTER];
    if (version >= 4) return {mag, min, mip};
    auto from_mag = [](DWORD v) -> DWORD {
        switch (v) {
        case D3DTFG_POINT: return D3DTEXF_POINT;
        case D3DTFG_LINEAR: return D3DTEXF_LINEAR;
        case D3DTFG_FLATCUBIC: return D3DTEXF_FLATCUBIC;
        case D3DTFG_GAUSSIANCUBIC: return D3DTEXF_GAUSSIANCUBIC;
        case D3DTFG_ANISOTROPIC: return D3DTEXF_ANISOTROPIC;
        default: return D3DTEXF_NONE;
        }
    };
    // The older minification and mip numbers differ from the magnification ones, so each has its
    // own mapping. An unlisted minification value falls back to point, an unlisted mip value to no
    // mipmapping.
    const DWORD newer_min = min == D3DTFN_LINEAR ? D3DTEXF_LINEAR : min == D3DTFN_ANISOTROPIC ? D3DTEXF_ANISOTROPIC : D3DTEXF_POINT;
    const DWORD newer_mip = mip == D3DTFP_POINT ? D3DTEXF_POINT : mip == D3DTFP_LINEAR ? D3DTEXF_LINEAR : D3DTEXF_NONE;
    return {from_mag(mag), newer_min, newer_mip};
}

// An anisotropic filter magnifies as the linear one does.
Filters filters(const DWORD* tss, DWORD version) {
    const auto [mag, min, mip] = newer_filters(tss, version);
    Filters f;
    f.mag_linear = mag == D3DTEXF_LINEAR || mag == D3DTEXF_ANISOTROPIC;
    f.min_linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    // The limit is kept between 1 and 16, so a state of 0 still yields one sample and the sample
    // count never becomes zero.
    f.anisotropy = min == D3DTEXF_ANISOTROPIC ? std::clamp<DWORD>(tss[D3DTSS_MAXANISOTROPY], 1, 16) : 1;
    f.mip = mip == D3DTEXF_POINT ? 1 : mip == D3DTEXF_LINEAR ? 2 : 0;
    return f;
}
}  // namespace

namespace {
// The face a cube map's direction picks (+x, -x, +y, -y, +z, -z), and the face's coordinates of a
// direction, from 0 to 1 across the face.
int cube_face(const float* d) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az) return d[0] >= 0 ? 0 : 1;
    if (ay >= az) return d[1] >= 0 ? 2 : 3;
    return d[2] >= 0 ? 4 : 5;
}
// Projects onto the face the caller names, not the one the direction would pick, so a neighbouring
// pixel's direction can be measured on the same face and may land outside 0 to 1. For face 0 and
// (1, 0.5, 0), sc is 0 and tc is -0.5, giving u = 0.5 and v = 0.25. A zero major component gives
// the face's centre.
void face_coords(int face, const float* d, float* u, float* v) {
    static constexpr int kAxis[6] = {0, 0, 1, 1, 2, 2};
    float sc, tc;
    switch (face) {
    case 0: sc = -d[2], tc = -d[1]; break;
    case 1: sc = d[2], tc = -d[1]; break;
    case 2: sc = d[0], tc = d[2]; break;
    case 3: sc = d[0], tc = -d[2]; break;
    case 4: sc = d[0], tc = -d[1]; break;
    default: sc = -d[0], tc = -d[1]; break;
    }
    const float ma = std::fabs(d[kAxis[face]]);
    *u = ma > 0 ? (sc / ma + 1) / 2 : 0.5f;
    *v = ma > 0 ? (tc / ma + 1) / 2 : 0.5f;
}
}  // namespace

// `c` holds u, v and w; `dx` and `dy` their changes to the next pixel right and down (zero for a lookup
// without derivatives). Cube maps take (u, v, w) as a direction and clamp on each face; volume textures
// address w with D3DTSS_ADDRESSW.
Color Rasterizer::sample(DWORD stage, const float* c, const float* dx, const float* dy, bool* keyed) const {
    const DWORD* tss = tss_[stage];
    const auto it = textures_.find(tss[D3DTSS_TEXTUREMAP]);
    // A stage without a texture reads as opaque white, which leaves the other argument of a
    // modulate unchanged.
    if (it == textures_.end()) return Color{1, 1, 1, 1};
    const Texture& t = it->second;
    const Color border = unpack(tss[D3DTSS_BORDERCOLOR]);
    float u = c[0], v = c[1], w = c[2];
    float dudx = dx[0], dvdx = dx[1], dwdx = dx[2], dudy = dy[0], dvdy = dy[1], dwdy = dy[2];
    // Infinities and NaN must leave here, because converting them to integer texel indices further
    // down is undefined.
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(w)) return border;
    int face = 0;
    if (t.cube) {
        face = cube_face(c);
        face_coords(face, c, &u, &v);
        // The direction's steps become steps in face coordinates by projecting the neighbours onto
        // the centre pixel's face and subtracting. Letting each neighbour choose its own face
        // would make the difference jump at cube edges and select a far too small level.
        float step[3], ux, vx, uy, vy;
        for (int i = 0; i < 3; ++i) step[i] = c[i] + dx[i];
        face_coords(face, step, &ux, &vx);
        for (int i = 0; i < 3; ++i) step[i] = c[i] + dy[i];
        face_coords(face, step, &uy, &vy);
        dudx = ux - u, dvdx = vx - v, dudy = uy - u, dvdy = vy - v, w = dwdx = dwdy = 0;
    }
    const std::vector<Image>& chain = t.cube ? t.faces[size_t(face)] : t.levels;
    if (chain.empty()) return Color{1, 1, 1, 1};
    const Filters f = filters(tss, interface_version);
    constexpr float kRange = 1 << 20;  // far beyond any texture; keeps texel indices in range
    u = std::clamp(u, -kRange, kRange), v = std::clamp(v, -kRange, kRange), w = std::clamp(w, -kRange, kRange);
    const Image& base = chain[0];
    // Depth counts as 0 for a flat image, so a change in w adds nothing to the footprint.
    const float bw = float(base.width), bh = float(base.height), bd = base.depth > 1 ? float(base.depth) : 0.0f;
    // The lengths, in texels of the base level, of one pixel step right and one step down. With a
    // width of 256 and dudx = 1/64, lx is 4.
    const float lx = std::sqrt(dudx * bw * dudx * bw + dvdx * bh * dvdx * bh + dwdx * bd * dwdx * bd),
                ly = std::sqrt(dudy * bw * dudy * bw + dvdy * bh * dvdy * bh + dwdy * bd * dwdy * bd);
    const float rho = std::max(lx, ly);
    const bool minifying = rho > 1;
    // Anisotropic: up to the stage's limit of samples spread along the longer axis, each at the level of
    // the longer axis over their number.
    DWORD samples = 1;
    if (minifying && f.anisotropy > 1 && std::isfinite(rho)) {
        const float ratio = std::min(lx, ly) > 0 ? rho / std::min(lx, ly) : float(f.anisotropy);
        // With axes of 8 and 2 texels the ratio is 4, so four samples are taken if the limit
        // allows, each with a footprint of 2. The small subtraction keeps a ratio a rounding error
        // above 4 from becoming five samples. A shorter axis of zero length takes the full limit.
        samples = std::clamp<DWORD>(DWORD(std::ceil(std::min(ratio, 16.0f) - 1e-4f)), 1, f.anisotropy);
    }
    const float footprint = rho / float(samples);
    float bias;
    // The state holds the bit pattern of a float in a DWORD, so its bytes are copied; a numeric
    // conversion would give a different value.
    std::memcpy(&bias, &tss[D3DTSS_MIPMAPLODBIAS], 4);
    // A footprint of 4 texels gives level 2. An infinite footprint becomes 100 and a zero or NaN
    // one -100, which the later clamp turns into the last or first level for any modest bias. The
    // bias shifts the level only; whether the pixel minifies was already decided from rho.
    const float lod = (footprint > 0 && std::isfinite(footprint) ? std::log2(footprint) : footprint > 0 ? 100.0f : -100.0f) +
                      (std::isfinite(bias) ? bias : 0.0f) - (breaks.mip_level ? 1.0f : 0.0f);
    const int last = int(chain.size()) - 1;
    const DWORD au = t.cube ? DWORD(D3DTADDRESS_CLAMP) : tss[D3DTSS_ADDRESSU];
    const DWORD av = t.cube ? DWORD(D3DTADDRESS_CLAMP) : tss[D3DTSS_ADDRESSV];

    auto texel = [&](const Image& im, int x, int y, int z) {
        x = address(au, x, int(im.width));
        y = address(av, y, int(im.height));
        z = im.depth > 1 ? address(tss[D3DTSS_ADDRESSW], z, int(im.depth)) : 0;
        // Leaving before the colour-key test means border texels never count as keyed.
        if (x < 0 || y < 0 || z < 0) return border;
        // Works on a copy of the descriptor, so moving `bits` to the slice leaves the stored image
        // untouched.
        Image slice = im;
        slice.bits += ptrdiff_t(z) * im.slice_pitch;
        // The key is compared with the raw texel, so it must be in the texture's own format, and
        // only the base level is tested. Any texel a filter reads can set the flag, even one whose
        // weight is zero.
        if (t.keyed && &im == &t.levels[0] && !compressed(im.format)) {
            const uint8_t* p = slice.bits + ptrdiff_t(y) * im.pitch + x * bytes_per_pixel(im.format);
            DWORD raw = 0;
            std::copy(p, p + bytes_per_pixel(im.format), reinterpret_cast<uint8_t*>(&raw));
            if (raw == t.key) *keyed = true;
        }
        return compressed(im.format) ? read_compressed(slice, uint32_t(x), uint32_t(y), breaks)
                                     : read_color(slice, uint32_t(x), uint32_t(y));
    };
    auto level = [&](int l, bool linear, float su, float sv, float sw) {
        // Clamping the level lets the linear mip filter ask for the level after the last one and
        // get the last again.
        const Image& im = chain[size_t(std::clamp(l, 0, last))];
        const float s = su * float(im.width), r = sv * float(im.height), q = sw * float(im.depth);
        if (!linear) return texel(im, int(std::floor(s)), int(std::floor(r)), int(std::floor(q)));
        // Texel centres sit at half-integers; a broken filter takes the corners instead.
        const float off = breaks.filter ? 0.0f : 0.5f;
        // With width 4 and su = 0.5, s is 2 and fs is 1.5, so texels 1 and 2 are mixed half and
        // half. At the edges x0 can be -1 or x0 + 1 can equal the width; `address` resolves both.
        const float fs = s - off, fr = r - off, fq = q - off;
        const int x0 = int(std::floor(fs)), y0 = int(std::floor(fr));
        const float ax = fs - float(x0), ay = fr - float(y0);
        auto bilinear = [&](int z) {
            return lerp(lerp(texel(im, x0, y0, z), texel(im, x0 + 1, y0, z), ax),
                        lerp(texel(im, x0, y0 + 1, z), texel(im, x0 + 1, y0 + 1, z), ax), ay);
        };
        if (im.depth <= 1) return bilinear(0);
        const int z0 = int(std::floor(fq));
        return lerp(bilinear(z0), bilinear(z0 + 1), fq - float(z0));
    };
    auto filtered = [&](float su, float sv, float sw) {
        // Magnified pixels, stages without a mip filter and single-level textures use the base
        // level, and only here does the magnification filter apply.
        if (!minifying || f.mip == 0 || last == 0) return level(0, minifying ? f.min_linear : f.mag_linear, su, sv, sw);
        const float d = std::clamp(lod, 0.0f, float(last));
        // Adding a half before the floor picks the nearest level: 1.4 gives level 1 and 1.5 gives
        // level 2.
        if (f.mip == 1) return level(int(std::floor(d + (breaks.mip_round ? 0.0f : 0.5f))), f.min_linear, su, sv, sw);
        const int l0 = int(std::floor(d));
        // The weight of the smaller level: at 1.25, level 1 counts for three quarters and level 2
        // for one quarter.
        const float share = breaks.mip_fraction ? 1.0f - (d - float(l0)) : d - float(l0);
        return lerp(level(l0, f.min_linear, su, sv, sw), level(l0 + 1, f.min_linear, su, sv, sw), share);
    };
    if (samples == 1) return filtered(u, v, w);
    const bool along_x = lx >= ly;
    const float mu = along_x ? dudx : dudy, mv = along_x ? dvdx : dvdy, mw = along_x ? dwdx : dwdy;
    Color sum{};
    for (DWORD i = 0; i < samples; ++i) {
        // Spaces the samples evenly and symmetrically about the pixel's own coordinates, within
        // one pixel step. Four samples sit at -0.375, -0.125, 0.125 and 0.375 of the longer axis,
        // and their plain average is the result.
        const float k = (float(i) + 0.5f) / float(samples) - 0.5f;
        const Color c = filtered(u + k * mu, v + k * mv, w + k * mw);
        sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += c.a;
    }
    const float n = float(samples);
    return Color{sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

namespace {
Color saturate(Color c) {
    return Color{std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f), std::clamp(c.a, 0.f, 1.f)};
}

// One texture-stage operation on its three arguments (arg0 only for MULTIPLYADD and LERP), per channel.
float op(DWORD o, float a1, float a2, float a0, float diffuse_a, float texture_a, float factor_a, float current_a, bool smooth = true) {
    switch (o) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return 2 * a1 * a2;
    case D3DTOP_MODULATE4X: return 4 * a1 * a2;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - (smooth ? a1 * a2 : 0);
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * diffuse_a + a2 * (1 - diffuse_a);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * texture_a + a2 * (1 - texture_a);
    case D3DTOP_BLENDFACTORALPHA: return a1 * factor_a + a2 * (1 - factor_a);
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - texture_a);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * current_a + a2 * (1 - current_a);
    case D3DTOP_MULTIPLYADD: return a0 + a1 * a2;
    case D3DTOP_LERP: return a0 * a1 + (1 - a0) * a2;
    default: return a1;
    }
}
}  // namespace

// The stage cascade: each enabled stage combines its arguments into the current colour.
// The stage's own coordinates (`uv` holds the sets, then the stages'); with D3DTTFF_PROJECTED the last
// of the count divides the others, and the steps to the next pixels are taken between the divided values.
void Rasterizer::stage_sample_coords(DWORD s, const float* uv, const float* dx, const float* dy, float* c, float* cx,
                                     float* cy) const {
    // Each stage owns four floats. The offset is relative to kTexture, so `uv` and both derivative
    // arrays must start there.
    const int at = kStageCoords - kTexture + 4 * int(s);
    std::copy(uv + at, uv + at + 4, c);
    std::copy(dx + at, dx + at + 4, cx);
    std::copy(dy + at, dy + at + 4, cy);
    const DWORD flags = tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS], count = flags & 0xFF;
    // A count outside 2 to 4 leaves the coordinates undivided even with the projected flag set.
    if (!(flags & D3DTTFF_PROJECTED) || count < D3DTTFF_COUNT2 || count > D3DTTFF_COUNT4 || breaks.projection) return;
    const float q = c[count - 1], qx = q + cx[count - 1], qy = q + cy[count - 1];
    // A zero divisor gives 0, so no infinity or NaN arises from the division and reaches `sample`.
    auto divide = [](float v, float by) { return by == 0 ? 0.0f : v / by; };
    for (DWORD k = 0; k + 1 < count; ++k) {
        const float p = divide(c[k], q);
        // Both steps need the undivided c[k], so it is overwritten last. With c[k] = 2, q = 2 and
        // steps of 1 and 2, the value is 1, the next pixel's is 3 / 4, and the step becomes -0.25.
        cx[k] = divide(c[k] + cx[k], qx) - p, cy[k] = divide(c[k] + cy[k], qy) - p, c[k] = p;
    }
    // Clears the divisor and what follows it, so with a count of 3 the divisor is not taken for w.
    for (DWORD k = count - 1; k < 4; ++k) c[k] = cx[k] = cy[k] = 0;
}

// Judges by the format of the first level alone, face 0 for a cube map. An unbound or empty
// texture counts as having no alpha.
bool Rasterizer::texture_alpha(DWORD stage) const {
    const auto it = textures_.find(tss_[stage][D3DTSS_TEXTUREMAP]);
    if (it == textures_.end()) return false;
    const Texture& t = it->second;
    const std::vector<Image>& chain = t.cube ? t.faces[0] : t.levels;
    return !chain.empty() && has_alpha(chain[0].format);
}

Color Rasterizer::stages(const Color& diffuse, const Color& specular, const float* uv, const float* duv_dx,
                         const float* duv_dy, bool* discard) const {
    // The first stage sees the diffuse colour as current. The temporary register starts as
    // transparent black and lives only for this call.
    Color current = diffuse, temp{};
    const Color factor = unpack(rs_[D3DRS_TEXTUREFACTOR]);
    // A bump-environment stage perturbs the next stage's coordinates by its 2x2 matrix times the (du, dv)
    // it samples, and with luminance scales that stage's texture; its own colour is the current one.
    bool bumped = false, luminance = false;
    float du = 0, dv = 0, lum = 1;
    for (DWORD s = 0; s < D3D_TEXTURE_STAGES; ++s) {
        const DWORD* tss = tss_[s];
        // The first disabled stage ends the cascade, whatever the later stages are set to.
        if (tss[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        bool keyed = false;
        float coords[4], cx[4], cy[4];
        stage_sample_coords(s, uv, duv_dx, duv_dy, coords, cx, cy);
        // The bump offset is added after any projective division and leaves the derivatives alone,
        // so it moves the lookup without changing its level.
        coords[0] += du, coords[1] += dv;
        Color tex = sample(s, coords, cx, cy, &keyed);
        if (keyed && rs_[D3DRS_COLORKEYENABLE]) *discard = true;
        if (bumped && luminance) tex.r *= lum, tex.g *= lum, tex.b *= lum;
        // Reset once this stage has used them, so a perturbation reaches only the stage directly
        // after the bump stage. `luminance` needs no reset because it is read only together with
        // `bumped`.
        bumped = false, du = dv = 0;
        if (tss[D3DTSS_COLOROP] == D3DTOP_BUMPENVMAP || tss[D3DTSS_COLOROP] == D3DTOP_BUMPENVMAPLUMINANCE) {
            float m[6];
            // The four matrix states are numbered consecutively from D3DTSS_BUMPENVMAT00 and, like
            // the scale and offset, hold float bit patterns.
            for (int i = 0; i < 4; ++i) std::memcpy(&m[i], &tss[D3DTSS_BUMPENVMAT00 + i], 4);
            if (breaks.bump_matrix) std::swap(m[1], m[2]);
            std::memcpy(&m[4], &tss[D3DTSS_BUMPENVLSCALE], 4);
            std::memcpy(&m[5], &tss[D3DTSS_BUMPENVLOFFSET], 4);
            du = m[0] * tex.r + m[2] * tex.g, dv = m[1] * tex.r + m[3] * tex.g;
            // With a scale of 0.5 and an offset of 0.25, a blue of 1 gives 0.75.
            lum = std::clamp(tex.b * m[4] + m[5], 0.0f, 1.0f);
            luminance = tss[D3DTSS_COLOROP] == D3DTOP_BUMPENVMAPLUMINANCE;
            bumped = true;
            continue;
        }
        auto arg = [&](DWORD a) {
            Color c;
            switch (a & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE: c = diffuse; break;
            case D3DTA_TEXTURE: c = tex; break;
            case D3DTA_TFACTOR: c = factor; break;
            case D3DTA_SPECULAR: c = specular; break;
            case D3DTA_TEMP: c = temp; break;
            default: c = current; break;
            }
            // Complement comes before replication, so with both flags an alpha of 0.25 yields 0.75
            // in every channel.
            if (a & D3DTA_COMPLEMENT) c = Color{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
            if (a & D3DTA_ALPHAREPLICATE) c = Color{c.a, c.a, c.a, c.a};
            return c;
        };
        Color c1 = arg(tss[D3DTSS_COLORARG1]), c2 = arg(tss[D3DTSS_COLORARG2]), a1 = arg(tss[D3DTSS_ALPHAARG1]), a2 = arg(tss[D3DTSS_ALPHAARG2]);
        if (breaks.stage_args) std::swap(c1, c2), std::swap(a1, a2);
        const Color c0 = arg(tss[D3DTSS_COLORARG0]), a0 = arg(tss[D3DTSS_ALPHAARG0]);
        Color out;
        const DWORD co = tss[D3DTSS_COLOROP];
        auto channel = [&](float x1, float x2, float x0) {
            // `current` is not written until the stage ends, so colour and alpha operations both
            // see the previous stage's alpha.
            return op(co, x1, x2, x0, diffuse.a, tex.a, factor.a, current.a, !breaks.add_smooth);
        };
        out.r = channel(c1.r, c2.r, c0.r);
        out.g = channel(c1.g, c2.g, c0.g);
        out.b = channel(c1.b, c2.b, c0.b);
        if (co == D3DTOP_DOTPRODUCT3) {
            // Arguments store signed values with 0.5 as zero, and the factor 4 restores the range:
            // (0.5, 0.5, 1) with itself gives 4 * 0.25 = 1.
            const float d = 4 * ((c1.r - .5f) * (c2.r - .5f) + (c1.g - .5f) * (c2.g - .5f) + (c1.b - .5f) * (c2.b - .5f));
            out.r = out.g = out.b = d;
        } else if (co == D3DTOP_MODULATEALPHA_ADDCOLOR) {
            out.r = c1.r + c1.a * c2.r, out.g = c1.g + c1.a * c2.g, out.b = c1.b + c1.a * c2.b;
        } else if (co == D3DTOP_MODULATEINVALPHA_ADDCOLOR) {
            out.r = c1.r + (1 - c1.a) * c2.r, out.g = c1.g + (1 - c1.a) * c2.g, out.b = c1.b + (1 - c1.a) * c2.b;
        } else if (co == D3DTOP_MODULATECOLOR_ADDALPHA || co == D3DTOP_MODULATEINVCOLOR_ADDALPHA) {
            const bool inv = co == D3DTOP_MODULATEINVCOLOR_ADDALPHA;
            out.r = (inv ? 1 - c1.r : c1.r) * c2.r + c1.a, out.g = (inv ? 1 - c1.g : c1.g) * c2.g + c1.a,
            out.b = (inv ? 1 - c1.b : c1.b) * c2.b + c1.a;
        }
        // With this mode on and no alpha in the first texture, stage 0 passes its second alpha
        // argument through in place of its configured operation.
        const DWORD ao = s == 0 && modulate_texture_alpha_ && !texture_alpha(0) ? DWORD(D3DTOP_SELECTARG2) : tss[D3DTSS_ALPHAOP];
        out.a = ao == D3DTOP_DISABLE ? current.a : op(ao, a1.a, a2.a, a0.a, diffuse.a, tex.a, factor.a, current.a);
        out = saturate(out);
        // Must follow the saturation so alpha receives the limited value; it replaces whatever the
        // alpha operation produced.
        if (co == D3DTOP_DOTPRODUCT3) out.a = out.r;
        // A stage that writes to the temporary register leaves `current` as it was, so its result
        // counts only if a later stage reads D3DTA_TEMP.
        if (tss[D3DTSS_RESULTARG] == D3DTA_TEMP) temp = out;
        else current = out;
    }
    return current;
}

}  // namespace plat::dx::reference
