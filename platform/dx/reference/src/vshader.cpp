// Declared vertices: a declaration's streams and registers, fed to the fixed-function path when the
// shader has no code, or to a vertex shader 1.x: its instruction set, constant and address registers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "plat/dx_d3d.h"
#include "shader.h"

namespace plat::dx::reference {

namespace {
// Size in bytes of one vertex element. An unknown type gives 0, which parse_declaration uses to
// reject the token.
DWORD element_bytes(DWORD type) {
    static constexpr DWORD kBytes[8] = {4, 8, 12, 16, 4, 4, 4, 8};
    return type < 8 ? kBytes[type] : 0;
}

// Components that the type does not supply keep the default (0, 0, 0, 1), so a FLOAT3 position
// gets w = 1.
Vec4 element_value(const uint8_t* p, DWORD type) {
    Vec4 v{0, 0, 0, 1};
    switch (type) {
    case D3DVSDT_FLOAT1: case D3DVSDT_FLOAT2: case D3DVSDT_FLOAT3: case D3DVSDT_FLOAT4:
        // The float types are numbered from 0, so the type is the component count less one: FLOAT2
        // is 1 and reads components 0 and 1.
        for (DWORD i = 0; i <= type; ++i) v[i] = dp2_read<float>(p + 4 * i);
        break;
    case D3DVSDT_D3DCOLOR: {
        const Color c = unpack(dp2_read<DWORD>(p));
        v = {c.r, c.g, c.b, c.a};
        break;
    }
    case D3DVSDT_UBYTE4:
        for (size_t i = 0; i < 4; ++i) v[i] = float(p[i]);
        break;
    default:  // SHORT2, SHORT4
        // Shorts, like the bytes above, are converted without scaling: a stored 300 reads as
        // 300.0.
        for (size_t i = 0; i < (type == D3DVSDT_SHORT2 ? 2u : 4u); ++i) v[i] = float(dp2_read<int16_t>(p + 2 * i));
        break;
    }
    return v;
}
}  // namespace

// Succeeds just on reaching the end token; running out of tokens is a failure. Elements and
// constants are appended as they are met, so after a failure the output may hold part of the
// declaration.
bool parse_declaration(const DWORD* t, size_t count, VertexShader* out) {
    DWORD stream = 0, offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const DWORD token = t[i];
        switch (token >> D3DVSD_TOKENTYPESHIFT) {
        case D3DVSD_TOKEN_NOP: break;
        case D3DVSD_TOKEN_STREAM:
            if (token & (1u << 28)) return false;  // a tessellator's stream: no patches here
            // Offsets count from the start of a vertex within one stream, so a new stream starts
            // again at 0.
            stream = token & D3DVSD_STREAMNUMBERMASK, offset = 0;
            break;
        case D3DVSD_TOKEN_STREAMDATA:
            // With this bit set the token loads nothing and skips a count of 4-byte words: a count
            // of 3 moves the offset on by 12.
            if (token & (1u << D3DVSD_DATALOADTYPESHIFT)) {
                offset += 4 * ((token >> D3DVSD_SKIPCOUNTSHIFT) & 0xF);
            } else {
                const DWORD reg = token & D3DVSD_VERTEXREGMASK, type = (token >> D3DVSD_DATATYPESHIFT) & 0xF;
                // The register limit keeps later indexing inside the input array of
                // declared_vertex, which has D3DVSDE_NORMAL2 + 1 entries.
                if (reg > D3DVSDE_NORMAL2 || !element_bytes(type)) return false;
                out->elements.push_back({stream, offset, type, reg});
                offset += element_bytes(type);
            }
            break;
        case D3DVSD_TOKEN_CONSTMEM: {
            const DWORD n = (token >> D3DVSD_CONSTCOUNTSHIFT) & 0xF, first = token & D3DVSD_CONSTADDRESSMASK;
            // The constants must fit the 96 registers and their words must really follow the
            // token. Two constants need 8 words; i is below count here, so count - i - 1 cannot
            // wrap.
            if (first + n > 96 || 4 * size_t(n) > count - i - 1) return false;
            for (DWORD k = 0; k < n; ++k) {
                Vec4 v;
                std::memcpy(v.data(), t + i + 1 + 4 * k, 16);
                out->constants.push_back({first + k, v});
            }
            // Steps over the data words; the loop's own increment then passes the token itself.
            i += 4 * size_t(n);
            break;
        }
        case D3DVSD_TOKEN_EXT: {
            const size_t words = (token >> D3DVSD_EXTCOUNTSHIFT) & 0x1F;
            if (words > count - i - 1) return false;
            i += words;
            break;
        }
        case D3DVSD_TOKEN_END: return true;
        default: return false;  // tessellator tokens, and type 6
        }
    }
    return false;
}

// The vertex `index` of the current declared shader; false when a stream has no data there.
bool Rasterizer::declared_vertex(DWORD index, const uint8_t* user, size_t user_bytes, Vertex* out) const {
    const auto it = programs_->vertex.find(programs_->vertex_handle);
    if (it == programs_->vertex.end()) return false;
    const VertexShader& shader = it->second;
    Vec4 in[D3DVSDE_NORMAL2 + 1];  // the shader's 16 inputs, and the fixed-function path's second normal
    for (Vec4& r : in) r = {0, 0, 0, 1};
    for (const VertexElement& e : shader.elements) {
        const auto& stream = programs_->streams[e.stream];
        const uint8_t* data = user;
        size_t bytes = user_bytes;
        DWORD stride = stream.stride;
        // A bound vertex buffer takes precedence over the vertices passed with the call, and
        // brings its own stride and size limit.
        if (stream.handle) {
            const auto b = programs_->vertex_buffers.find(stream.handle);
            if (b == programs_->vertex_buffers.end()) return false;
            data = b->second.data(), bytes = b->second.size();
        } else if (e.stream != 0) {
            return false;  // only stream 0 comes from the call's vertices
        } else {
            stride = stream_stride_;
        }
        // The offset is computed in 64 bits so that a large index cannot wrap past the bounds
        // check: index 0x10000000 with stride 32 is 2^33, which would be 0 in 32 bits.
        const uint64_t at = uint64_t(index) * stride + e.offset;
        if (at + element_bytes(e.type) > bytes) return false;
        in[e.reg] = element_value(data + at, e.type);
    }
    if (shader.programmable) {
        *out = run_vertex_shader(shader.code, in);
        return true;
    }
    // No code: the fixed-function path reads the registers the declaration names.
    VertexInput v;
    bool declared[D3DVSDE_NORMAL2 + 1] = {};
    // The registers already hold defaults, so their values cannot show whether the declaration
    // named them. These flags can.
    for (const VertexElement& e : shader.elements) declared[e.reg] = true;
    std::copy(in[D3DVSDE_POSITION].begin(), in[D3DVSDE_POSITION].begin() + 3, v.position);
    v.has_normal = declared[D3DVSDE_NORMAL];
    for (const VertexElement& e : shader.elements) {
        // The component count follows the type: FLOAT3 gives 3, SHORT2 gives 2, and the remaining
        // packed types give 4. A blend weight register sets its count just for float types.
        if (e.reg >= D3DVSDE_TEXCOORD0 && e.reg < D3DVSDE_TEXCOORD0 + 8)
            v.tex_size[e.reg - D3DVSDE_TEXCOORD0] = e.type <= D3DVSDT_FLOAT4 ? int(e.type) + 1 : e.type == D3DVSDT_SHORT2 ? 2 : 4;
        if (e.reg == D3DVSDE_BLENDWEIGHT && e.type <= D3DVSDT_FLOAT4) v.weight_count = int(e.type) + 1;
    }
    std::copy(in[D3DVSDE_BLENDWEIGHT].begin(), in[D3DVSDE_BLENDWEIGHT].end(), v.weights);
    std::copy(in[D3DVSDE_NORMAL].begin(), in[D3DVSDE_NORMAL].begin() + 3, v.normal);
    v.has_position2 = declared[D3DVSDE_POSITION2], v.has_normal2 = declared[D3DVSDE_NORMAL2];
    std::copy(in[D3DVSDE_POSITION2].begin(), in[D3DVSDE_POSITION2].begin() + 3, v.position2);
    std::copy(in[D3DVSDE_NORMAL2].begin(), in[D3DVSDE_NORMAL2].begin() + 3, v.normal2);
    auto colour = [](const Vec4& r) { return Color{r[0], r[1], r[2], r[3]}; };
    // An undeclared colour leaves the value VertexInput starts with, not the (0, 0, 0, 1) of the
    // input register.
    if (declared[D3DVSDE_DIFFUSE]) v.diffuse = colour(in[D3DVSDE_DIFFUSE]);
    if (declared[D3DVSDE_SPECULAR]) v.specular = colour(in[D3DVSDE_SPECULAR]);
    for (int i = 0; i < 8 && D3DVSDE_TEXCOORD0 + i < 16; ++i) std::copy(in[D3DVSDE_TEXCOORD0 + i].begin(), in[D3DVSDE_TEXCOORD0 + i].end(), v.tex[i]);
    *out = fixed_function(v);
    return true;
}

// One run of a vertex shader: temporaries start at 0, outputs at (0, 0, 0, 1) but the fog at 1 (none)
// and the point size at D3DRS_POINTSIZE.
// The user clip planes of a shader lie in clip space.
Rasterizer::Vertex Rasterizer::run_vertex_shader(const Shader& shader, const Vec4* in) const {
    Vec4 r[12] = {}, pos{0, 0, 0, 1}, colours[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}}, tex[8], fog{1, 0, 0, 0}, size{};
    // The render state holds the bits of a float in a DWORD, so they are copied and not converted
    // as an integer.
    std::memcpy(&size[0], &rs_[D3DRS_POINTSIZE], 4);  // unless the shader writes oPts
    for (Vec4& t : tex) t = {0, 0, 0, 1};
    int a0 = 0;
    const Vec4* constants = programs_->vertex_constants;
    // Fetches a source register with its swizzle applied. The offset lets the matrix instructions
    // step through consecutive registers, and a0 is taken at its value when the read happens.
    auto read = [&](DWORD token, DWORD offset) {
        const DWORD n = reg_number(token) + offset;
        Vec4 v{};
        switch (reg_type(token)) {
        case D3DSPR_TEMP: v = r[std::min<DWORD>(n, 11)]; break;
        case D3DSPR_INPUT: v = in[std::min<DWORD>(n, 15)]; break;
        default: {  // constants; out of the file (by a0.x or a macro's rows) they read as zero
            // Signed arithmetic keeps a negative address negative: c2 with a0 = -3 gives -1, which
            // fails the range test and leaves zero.
            const int64_t c = int64_t(n) + (token & D3DVS_ADDRMODE_RELATIVE ? a0 : 0);
            if (c >= 0 && c < 96) v = constants[c];
            break;
        }
        }
        return swizzled(v, token);
    };
    for (const Instruction& ins : shader.code) {
        Vec4 s[3];
        // Sources are copied before the destination is written, so an instruction may name the
        // same register as both source and destination.
        for (size_t k = 0; k < ins.src.size(); ++k) s[k] = read(ins.src[k], 0);
        Vec4 o{};
        const float scalar = s[0][3];  // the scalar operations take the last component of the swizzle
        switch (ins.opcode) {
        case D3DSIO_NOP: continue;
        case D3DSIO_RCP: o.fill(scalar == 1 ? 1 : 1 / scalar); break;
        // The sign is ignored, so -4 gives 0.5 just as 4 does.
        case D3DSIO_RSQ: o.fill(std::fabs(scalar) == 1 ? 1 : 1 / std::sqrt(std::fabs(scalar))); break;
        case D3DSIO_EXP: o.fill(std::exp2(scalar)); break;
        case D3DSIO_LOG: o.fill(scalar == 0 ? -FLT_MAX : std::log2(std::fabs(scalar))); break;
        // For 2.5 this gives 4 from the whole part, 0.5 as the fraction, and about 5.657 as the
        // full power.
        case D3DSIO_EXPP: o = {std::exp2(std::floor(scalar)), scalar - std::floor(scalar), std::exp2(scalar), 1}; break;
        case D3DSIO_LOGP: {
            const float f = std::fabs(scalar);
            if (f == 0) {
                o = {-FLT_MAX, 1, -FLT_MAX, 1};
            } else {
                int e;
                const float m = std::frexp(f, &e);  // f = m 2^e, m in [0.5, 1)
                // frexp returns a mantissa below 1, so it is doubled and the exponent lowered by
                // one. For 10 it gives 0.625 and 4, which become exponent 3 and mantissa 1.25,
                // with about 3.32 as the full logarithm.
                o = {float(e - 1), 2 * m, std::log2(f), 1};
            }
            break;
        }
        // Taking the floor keeps the fraction non-negative: -0.25 gives 0.75.
        case D3DSIO_FRC: for (size_t i = 0; i < 4; ++i) o[i] = s[0][i] - std::floor(s[0][i]); break;
        case D3DSIO_LIT: {
            // Lighting terms: x is the diffuse one, y the specular base and w the power, held just
            // inside plus or minus 128. The specular term needs both x and y positive, so (0.5,
            // 0.5, 0, 2) gives (1, 0.5, 0.25, 1).
            const float power = std::clamp(s[0][3], -128 + 1.0f / 256, 128 - 1.0f / 256);
            o = {1, 0, 0, 1};
            if (s[0][0] > 0) {
                o[1] = s[0][0];
                if (s[0][1] > 0) o[2] = std::pow(s[0][1], power);
            }
            break;
        }
        // Builds the distance vector from (-, d², d², -) and (-, 1/d, -, 1/d). With d = 2 the
        // result is (1, 2, 4, 0.5), ready for a dot product with attenuation factors.
        case D3DSIO_DST: o = {1, s[0][1] * s[1][1], s[0][2], s[1][3]}; break;
        case D3DSIO_M4x4: case D3DSIO_M4x3: case D3DSIO_M3x4: case D3DSIO_M3x3: case D3DSIO_M3x2: {
            const bool four = ins.opcode == D3DSIO_M4x4 || ins.opcode == D3DSIO_M4x3;
            const DWORD rows = ins.opcode == D3DSIO_M4x4 || ins.opcode == D3DSIO_M3x4 ? 4
                               : ins.opcode == D3DSIO_M3x2                          ? 2
                                                                                    : 3;
            for (DWORD k = 0; k < rows; ++k) {
                // Each row is the next register after the second source, so m4x3 with c4 reads c4,
                // c5 and c6. Components beyond the row count stay 0 in the result.
                const Vec4 row = read(ins.src[1], k);
                float d = 0;
                for (size_t i = 0; i < (four ? 4u : 3u); ++i) d += s[0][i] * row[i];
                o[k] = d;
            }
            break;
        }
        default: arithmetic(ins.opcode, s, &o); break;
        }
        const DWORD n = reg_number(ins.dst);
        switch (reg_type(ins.dst)) {
        case D3DSPR_TEMP: write_masked(r[n], o, ins.dst); break;
        case D3DSPR_ADDR:  // rounds toward minus infinity
            // Clamping before the cast keeps the conversion to int in range, and a value that is
            // not a number becomes 0. A source of -0.5 gives -1.
            a0 = std::isnan(o[0]) ? 0 : int(std::clamp(std::floor(o[0]), -1e6f, 1e6f));
            break;
        case D3DSPR_RASTOUT:
            if (n == D3DSRO_POSITION) write_masked(pos, o, ins.dst);
            else if (n == D3DSRO_FOG) write_masked(fog, o, ins.dst);
            else write_masked(size, o, ins.dst);
            break;
        case D3DSPR_ATTROUT: write_masked(colours[n], o, ins.dst); break;
        default: write_masked(tex[n], o, ins.dst); break;
        }
    }
    Vertex v;
    std::copy(pos.begin(), pos.end(), v.clip);
    // The position is left undivided in clip space, and this flag marks the vertex as such.
    v.homogeneous = true;
    for (int i = 0; i < kUserPlanes; ++i) {
        const float* pl = user_planes_[i];
        v.user[i] = pl[0] * pos[0] + pl[1] * pos[1] + pl[2] * pos[2] + pl[3] * pos[3];
    }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4; ++i) v.a[4 * c + int(i)] = std::clamp(colours[c][i], 0.0f, 1.0f);
    // This has to follow the colour loop, which has just written the second colour's own alpha to
    // the same slot.
    v.a[7] = std::clamp(fog[0], 0.0f, 1.0f);  // the fog factor rides in the specular alpha
    float coords[8][4];
    // Each coordinate set goes both into the vertex attributes, four floats apiece from kTexture
    // on, and into the plain array that stage_coordinates takes.
    for (int t = 0; t < 8; ++t) std::copy(tex[t].begin(), tex[t].end(), v.a + kTexture + 4 * t), std::copy(tex[t].begin(), tex[t].end(), coords[t]);
    stage_coordinates(coords, nullptr, nullptr, v);
    v.size = size[0];
    return v;
}

}  // namespace plat::dx::reference
