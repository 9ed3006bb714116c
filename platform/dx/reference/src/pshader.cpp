// Pixel shaders 1.1 to 1.4, per pixel: the texture-addressing instructions (loads, coordinates, kills,
// bump-environment and dependent reads, the 3x2 and 3x3 matrix lookups, depth replacement), the
// arithmetic with its source and destination modifiers, co-issued pairs, and the two phases of 1.4
// (the marker drops the alpha of the temporaries).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "shader.h"

namespace plat::dx::reference {

namespace {
Vec4 vec(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// The destination's scale, then saturation, then the range the version keeps values in.
Vec4 finish(Vec4 v, DWORD dst, float range) {
    static constexpr float kScale[16] = {1, 2, 4, 8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.125f, 0.25f, 0.5f};
    const float scale = kScale[(dst & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT];
    for (float& x : v) {
        x *= scale;
        if (dst & D3DSPDM_SATURATE) x = std::clamp(x, 0.0f, 1.0f);
        x = std::clamp(x, -range, range);
    }
    return v;
}

float dot3(const float* a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// The registers: v0 and v1 the colours, c0-c7 the constants (a shader's own definitions over the
// context's), t the texture registers (before 1.4; from 1.4 they name coordinate sets), r the temporaries.
// Values stay within [-1, 1] before 1.4 and [-8, 8] from it. Dependent reads sample without derivatives
// (level 0, the magnification filter); loads of a coordinate set take its derivatives.
Color Rasterizer::run_pixel_shader(const Shader& shader, const Color& diffuse, const Color& specular, const float* uv,
                                   const float* duv_dx, const float* duv_dy, bool* discard, float* depth) const {
    const bool v14 = (shader.version & 0xFF) >= 4;
    const float range = v14 ? 8.0f : 1.0f;
    struct Registers {
        Vec4 r[6], t[6], v[2], c[8];
    } now{};
    now.v[0] = vec(diffuse), now.v[1] = vec(specular);
    std::copy(std::begin(programs_->pixel_constants), std::end(programs_->pixel_constants), now.c);
    for (const Instruction& ins : shader.code)
        if (ins.opcode == D3DSIO_DEF) now.c[reg_number(ins.dst)] = ins.values;
    auto coords = [&](DWORD set) { return uv + 4 * std::min<DWORD>(set, 7); };
    // A lookup at (u, v, w), with the derivatives of a coordinate set or none.
    auto texture = [&](DWORD stage, float u, float v, const float* dx, const float* dy, float w = 0) {
        bool keyed = false;
        static constexpr float kNone[3] = {};
        const float at[3] = {u, v, w};
        const Color c = sample(std::min<DWORD>(stage, D3D_TEXTURE_STAGES - 1), at, dx ? dx : kNone, dy ? dy : kNone, &keyed);
        if (keyed && rs_[D3DRS_COLORKEYENABLE]) *discard = true;
        return vec(c);
    };
    auto load_set = [&](DWORD stage, DWORD set) {
        const float* t = coords(set);
        return texture(stage, t[0], t[1], duv_dx + 4 * std::min<DWORD>(set, 7), duv_dy + 4 * std::min<DWORD>(set, 7), t[2]);
    };
    auto bump = [&](DWORD stage, const Vec4& d) {  // the stage's 2x2 bump matrix applied to (du, dv)
        const DWORD* tss = tss_[std::min<DWORD>(stage, D3D_TEXTURE_STAGES - 1)];
        float m[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&m[i], &tss[D3DTSS_BUMPENVMAT00 + i], 4);
        return std::array<float, 2>{m[0] * d[0] + m[2] * d[1], m[1] * d[0] + m[3] * d[1]};
    };
    // The phase marker keeps the colour of the temporaries the first phase wrote, not their alpha.
    auto drop_alpha = [&] {
        for (Vec4& t : now.r) t[3] = 0;
    };
    Registers before = now;  // what a co-issued pair reads
    float pad[2] = {};       // the dot products of texm3x2pad and texm3x3pad
    for (size_t k = 0; k < shader.code.size(); ++k) {
        const Instruction& ins = shader.code[k];
        if (shader.phased && k == shader.phase) drop_alpha();
        if (!ins.coissue) before = now;
        auto read = [&](DWORD token) {
            const DWORD n = reg_number(token);
            Vec4 x{};
            switch (reg_type(token)) {
            case D3DSPR_TEMP: x = before.r[n]; break;
            case D3DSPR_INPUT: x = before.v[n]; break;
            case D3DSPR_CONST: x = before.c[n]; break;
            default:  // t: a register before 1.4, a coordinate set from it
                if (v14) {
                    const float* t = coords(n);
                    x = {t[0], t[1], t[2], t[3]};
                } else {
                    x = before.t[n];
                }
                break;
            }
            if (breaks.shader_complement && src_modifier(token) == D3DSPSM_COMP) token &= ~D3DSP_SRCMOD_MASK;
            return swizzled(x, token);
        };
        Vec4 s[3];
        for (size_t i = 0; i < ins.src.size(); ++i) s[i] = read(ins.src[i]);
        const DWORD n = reg_number(ins.dst);
        Vec4 out{};
        switch (ins.opcode) {
        case D3DSIO_DEF: case D3DSIO_NOP: continue;
        case D3DSIO_TEXCOORD:
            if (v14) {  // texcrd: the coordinates themselves, divided as the modifier asks
                out = s[0];
                const DWORD m = src_modifier(ins.src[0]);
                if (m == D3DSPSM_DZ || m == D3DSPSM_DW) {
                    const float q = m == D3DSPSM_DZ ? out[2] : out[3];
                    out[0] /= q, out[1] /= q;
                }
                out[3] = 1;
            } else {
                const float* t = coords(n);
                out = {std::clamp(t[0], 0.f, 1.f), std::clamp(t[1], 0.f, 1.f), std::clamp(t[2], 0.f, 1.f), 1};
            }
            break;
        case D3DSIO_TEX:
            if (!v14) {  // the stage's own coordinates, through its matrix and projected when it asks
                float c[4], cx[4], cy[4];
                stage_sample_coords(std::min<DWORD>(n, D3D_TEXTURE_STAGES - 1), uv, duv_dx, duv_dy, c, cx, cy);
                out = texture(n, c[0], c[1], cx, cy, c[2]);
            } else if (reg_type(ins.src[0]) == D3DSPR_TEXTURE) {
                const DWORD set = reg_number(ins.src[0]);
                const float* t = coords(set);
                const DWORD m = src_modifier(ins.src[0]);
                const float q = m == D3DSPSM_DZ ? t[2] : m == D3DSPSM_DW ? t[3] : 1;
                out = q == 1 ? load_set(n, set) : texture(n, t[0] / q, t[1] / q, nullptr, nullptr, t[2]);
            } else {
                out = texture(n, s[0][0], s[0][1], nullptr, nullptr, s[0][2]);  // a dependent read in the second phase
            }
            break;
        case D3DSIO_TEXKILL: {
            Vec4 x;
            if (!v14) {
                const float* t = coords(n);
                x = {t[0], t[1], t[2], t[3]};
            } else {
                x = read((ins.dst & ~0x0FFF0000u) | D3DSP_NOSWIZZLE);
            }
            if (x[0] < 0 || x[1] < 0 || x[2] < 0) *discard = true;
            continue;
        }
        case D3DSIO_TEXBEM: case D3DSIO_TEXBEML: {
            const float* t = coords(n);
            const auto d = bump(n, s[0]);
            out = texture(n, t[0] + d[0], t[1] + d[1], duv_dx + 4 * std::min<DWORD>(n, 7), duv_dy + 4 * std::min<DWORD>(n, 7));
            if (ins.opcode == D3DSIO_TEXBEML) {
                float scale, offset;
                std::memcpy(&scale, &tss_[std::min<DWORD>(n, 7)][D3DTSS_BUMPENVLSCALE], 4);
                std::memcpy(&offset, &tss_[std::min<DWORD>(n, 7)][D3DTSS_BUMPENVLOFFSET], 4);
                const float l = std::clamp(s[0][2] * scale + offset, 0.0f, 1.0f);
                for (int i = 0; i < 3; ++i) out[size_t(i)] *= l;
            }
            break;
        }
        case D3DSIO_TEXREG2AR: out = texture(n, s[0][3], s[0][0], nullptr, nullptr); break;
        case D3DSIO_TEXREG2GB: out = texture(n, s[0][1], s[0][2], nullptr, nullptr); break;
        case D3DSIO_TEXREG2RGB: out = texture(n, s[0][0], s[0][1], nullptr, nullptr, s[0][2]); break;
        case D3DSIO_TEXM3x2PAD: case D3DSIO_TEXM3x3PAD: {
            // The first rows: the second pad of a 3x3 lookup follows the first.
            const bool second = k > 0 && shader.code[k - 1].opcode == D3DSIO_TEXM3x3PAD && ins.opcode == D3DSIO_TEXM3x3PAD;
            pad[second ? 1 : 0] = dot3(coords(n), s[0]);
            continue;
        }
        case D3DSIO_TEXM3x2TEX: out = texture(n, pad[0], dot3(coords(n), s[0]), nullptr, nullptr); break;
        case D3DSIO_TEXM3x2DEPTH: {
            const float z = pad[0], w = dot3(coords(n), s[0]);
            *depth = w == 0 ? 1.0f : std::clamp(z / w, 0.0f, 1.0f);
            continue;
        }
        case D3DSIO_TEXM3x3: out = {pad[0], pad[1], dot3(coords(n), s[0]), 1}; break;
        case D3DSIO_TEXM3x3TEX: out = texture(n, pad[0], pad[1], nullptr, nullptr, dot3(coords(n), s[0])); break;
        case D3DSIO_TEXM3x3SPEC: case D3DSIO_TEXM3x3VSPEC: {
            // The normal from the three rows reflects the eye ray: from a constant, or from the rows' w.
            const float nv[3] = {pad[0], pad[1], dot3(coords(n), s[0])};
            float e[3];
            if (ins.opcode == D3DSIO_TEXM3x3SPEC) {
                e[0] = s[1][0], e[1] = s[1][1], e[2] = s[1][2];
            } else {
                e[0] = coords(n - 2)[3], e[1] = coords(n - 1)[3], e[2] = coords(n)[3];
            }
            const float nn = nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2];
            const float ne = nv[0] * e[0] + nv[1] * e[1] + nv[2] * e[2];
            const float k2 = nn == 0 ? 0 : 2 * ne / nn;
            out = texture(n, k2 * nv[0] - e[0], k2 * nv[1] - e[1], nullptr, nullptr, k2 * nv[2] - e[2]);
            break;
        }
        case D3DSIO_TEXDP3: out.fill(dot3(coords(n), s[0])); break;
        case D3DSIO_TEXDP3TEX: out = texture(n, dot3(coords(n), s[0]), 0, nullptr, nullptr); break;
        case D3DSIO_TEXDEPTH: {
            const Vec4& r5 = now.r[5];
            *depth = r5[1] == 0 ? 1.0f : std::clamp(r5[0] / r5[1], 0.0f, 1.0f);
            continue;
        }
        case D3DSIO_BEM: {
            const auto d = bump(n, s[1]);
            out = before.r[n];
            out[0] = s[0][0] + d[0], out[1] = s[0][1] + d[1];
            break;
        }
        case D3DSIO_CND: for (size_t i = 0; i < 4; ++i) out[i] = s[0][i] > 0.5f ? s[1][i] : s[2][i]; break;
        case D3DSIO_CMP: for (size_t i = 0; i < 4; ++i) out[i] = s[0][i] >= 0 ? s[1][i] : s[2][i]; break;
        default: arithmetic(ins.opcode, s, &out); break;
        }
        Vec4& target = reg_type(ins.dst) == D3DSPR_TEMP ? now.r[n] : now.t[n];
        write_masked(target, finish(out, ins.dst, range), ins.dst);
    }
    if (shader.phased && shader.phase == shader.code.size()) drop_alpha();
    const Vec4& r0 = now.r[0];
    return Color{std::clamp(r0[0], 0.f, 1.f), std::clamp(r0[1], 0.f, 1.f), std::clamp(r0[2], 0.f, 1.f), std::clamp(r0[3], 0.f, 1.f)};
}

}  // namespace plat::dx::reference
