// Checking and decoding shader code, and the register arithmetic vertex and pixel shaders share.
#include "shader.h"

#include <algorithm>
#include <cstring>

namespace plat::dx::reference {

namespace {
// Turns raw shader tokens into a Shader and supplies the component arithmetic for running one.
// decode walks the tokens once: vertex_form or pixel_form gives the parameters an opcode takes,
// the register predicates check each operand against its file, and pixel_operands_ok adds the
// rules for texture instructions. The two public decoders differ only in the flag they pass to
// decode. For execution, swizzled prepares a source value, arithmetic combines up to three of
// them, and write_masked stores the chosen components. Nothing here keeps state between calls.
struct Form {
    bool dst;
    int sources;
};

// Parameters of a vertex-shader instruction; sources -1 for an opcode vertex shaders do not have.
Form vertex_form(DWORD op) {
    switch (op) {
    case D3DSIO_NOP: return {false, 0};
    case D3DSIO_MOV: case D3DSIO_RCP: case D3DSIO_RSQ: case D3DSIO_EXP: case D3DSIO_LOG: case D3DSIO_EXPP:
    case D3DSIO_LOGP: case D3DSIO_FRC: case D3DSIO_LIT:
        return {true, 1};
    case D3DSIO_ADD: case D3DSIO_SUB: case D3DSIO_MUL: case D3DSIO_DP3: case D3DSIO_DP4: case D3DSIO_MIN:
    case D3DSIO_MAX: case D3DSIO_SLT: case D3DSIO_SGE: case D3DSIO_DST: case D3DSIO_M4x4: case D3DSIO_M4x3:
    case D3DSIO_M3x4: case D3DSIO_M3x3: case D3DSIO_M3x2:
        return {true, 2};
    case D3DSIO_MAD: return {true, 3};
    default: return {false, -1};
    }
}

// The same for pixel shaders of version `minor` (1 to 4).
Form pixel_form(DWORD op, DWORD minor) {
    // Both flags are "this version or later", so `v12 && !v14` below selects exactly 1.2 and 1.3:
    // minor 3 gives v12 true and v14 false.
    const bool v14 = minor >= 4, v12 = minor >= 2;
    switch (op) {
    case D3DSIO_NOP: return {false, 0};
    case D3DSIO_MOV: return {true, 1};
    case D3DSIO_ADD: case D3DSIO_SUB: case D3DSIO_MUL: case D3DSIO_DP3: return {true, 2};
    case D3DSIO_DP4: return {true, v12 ? 2 : -1};
    case D3DSIO_MAD: case D3DSIO_LRP: case D3DSIO_CND: return {true, 3};
    case D3DSIO_CMP: return {true, v12 ? 3 : -1};
    case D3DSIO_TEXCOORD: case D3DSIO_TEX: return {true, v14 ? 1 : 0};  // texcrd and texld from 1.4
    // The single parameter of texkill sits in the destination slot although the instruction reads
    // it; decode therefore checks it as a source.
    case D3DSIO_TEXKILL: return {true, 0};
    case D3DSIO_TEXDEPTH: case D3DSIO_BEM: return {true, v14 ? (op == D3DSIO_BEM ? 2 : 0) : -1};
    case D3DSIO_TEXBEM: case D3DSIO_TEXBEML: case D3DSIO_TEXREG2AR: case D3DSIO_TEXREG2GB: case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x2TEX: case D3DSIO_TEXM3x3PAD: case D3DSIO_TEXM3x3TEX: case D3DSIO_TEXM3x3VSPEC:
        return {true, v14 ? -1 : 1};
    case D3DSIO_TEXM3x3SPEC: return {true, v14 ? -1 : 2};
    case D3DSIO_TEXREG2RGB: case D3DSIO_TEXDP3TEX: case D3DSIO_TEXDP3: case D3DSIO_TEXM3x3:
        return {true, v12 && !v14 ? 1 : -1};
    case D3DSIO_TEXM3x2DEPTH: return {true, minor == 3 ? 1 : -1};
    default: return {false, -1};
    }
}

// The address register is not readable as an operand of its own; it takes part only through the
// relative flag of a constant. The limit of 96 matches Programs::vertex_constants.
bool vertex_src_ok(DWORD t) {
    const DWORD n = reg_number(t);
    switch (reg_type(t)) {
    case D3DSPR_TEMP: return n < 12;
    case D3DSPR_INPUT: return n < 16;
    case D3DSPR_CONST: return n < 96;
    default: return false;
    }
}

// Inputs and constants fall to the default, so a vertex shader cannot write them.
bool vertex_dst_ok(DWORD t) {
    const DWORD n = reg_number(t);
    switch (reg_type(t)) {
    case D3DSPR_TEMP: return n < 12;
    case D3DSPR_ADDR: return n == 0;
    case D3DSPR_RASTOUT: return n < 3;
    case D3DSPR_ATTROUT: return n < 2;
    case D3DSPR_TEXCRDOUT: return n < 8;
    default: return false;
    }
}

// With `dst` set, inputs and constants are refused, and so are texture registers from 1.4 on. The
// destination of DEF is a constant, so decode checks it separately and never brings it here.
bool pixel_reg_ok(DWORD t, DWORD minor, bool dst) {
    const DWORD n = reg_number(t);
    switch (reg_type(t)) {
    case D3DSPR_TEMP: return n < (minor >= 4 ? 6u : 2u);
    case D3DSPR_INPUT: return !dst && n < 2;
    case D3DSPR_CONST: return !dst && n < 8;
    case D3DSPR_TEXTURE: return n < (minor >= 4 ? 6u : 4u) && !(dst && minor >= 4);
    default: return false;
    }
}

// Texture opcodes are numbered in one run that also holds four others, hence the exclusions. BEM
// lies beyond the run and so escapes the texture operand rules.
bool texture_op(DWORD op) { return op >= D3DSIO_TEXCOORD && op <= D3DSIO_TEXDEPTH && op != D3DSIO_EXPP && op != D3DSIO_LOGP && op != D3DSIO_CND && op != D3DSIO_DEF; }

// Texture operations name texture registers: before 1.4 they write t registers from t registers (the
// specular reflection's eye ray comes from a constant); from 1.4 texld and texcrd write r registers from
// texture coordinates, or in the second phase texld from an r register.
bool pixel_operands_ok(const Instruction& ins, DWORD minor, bool second_phase) {
    if (!texture_op(ins.opcode)) return true;
    if (minor < 4) {
        if (reg_type(ins.dst) != D3DSPR_TEXTURE) return false;
        // A second source (k == 1) exists only for TEXM3x3SPEC, the one texture form with two
        // sources before 1.4; it is the constant.
        for (size_t k = 0; k < ins.src.size(); ++k)
            if (reg_type(ins.src[k]) != (k == 1 ? D3DSPR_CONST : D3DSPR_TEXTURE)) return false;
        return true;
    }
    if (ins.opcode == D3DSIO_TEXKILL) return reg_type(ins.dst) == D3DSPR_TEMP || reg_type(ins.dst) == D3DSPR_TEXTURE;
    if (reg_type(ins.dst) != D3DSPR_TEMP) return false;
    // texdepth works on r5 alone.
    if (ins.opcode == D3DSIO_TEXDEPTH) return reg_number(ins.dst) == 5;
    // Reading src[0] relies on pixel_form having run first: the texture opcodes it admits for 1.4
    // that get this far, TEXCOORD and TEX, both have one source.
    const DWORD t = reg_type(ins.src[0]);
    return t == D3DSPR_TEXTURE || (t == D3DSPR_TEMP && second_phase && ins.opcode == D3DSIO_TEX);
}

// Success comes only from reaching the end token. After a failure `out` may hold the instructions
// decoded so far, so callers must go by the result.
bool decode(const DWORD* tokens, size_t count, bool pixel, Shader* out) {
    if (!count) return false;
    const DWORD version = tokens[0];
    const DWORD minor = version & 0xFF;
    // The upper half of the version token tells pixel (FFFF) from vertex (FFFE) code, the next
    // byte is major version 1, and the low byte is the minor: 0xFFFF0104 is pixel shader 1.4.
    if (pixel ? (version & 0xFFFFFF00) != 0xFFFF0100 || minor < 1 || minor > 4
              : (version & 0xFFFFFF00) != 0xFFFE0100 || minor > 1)
        return false;
    *out = Shader{version, {}, false, 0};
    for (size_t i = 1; i < count;) {
        const DWORD t = tokens[i];
        if (t == D3DSIO_END) return true;
        // Each pass starts on an instruction token, so a parameter here is one that no instruction
        // claimed.
        if (t & D3DSHADER_PARAM) return false;
        const DWORD op = t & D3DSI_OPCODE_MASK;
        if (op == D3DSIO_COMMENT) {
            const size_t words = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
            // `count - i` includes the comment token itself. With 10 tokens and i at 7, a comment
            // may hold at most 2 words; 3 would run past the end. Written this way, the test needs
            // no sum that could wrap.
            if (words >= count - i) return false;
            i += 1 + words;
            continue;
        }
        if (op == D3DSIO_PHASE) {
            if (!pixel || minor < 4 || out->phased) return false;
            out->phased = true;
            // PHASE adds no instruction, so the current size is the index of the next one: after
            // four instructions, phase is 4.
            out->phase = out->code.size();
            ++i;
            continue;
        }
        Instruction ins;
        ins.opcode = op;
        ins.coissue = pixel && (t & D3DSI_COISSUE);
        if (op == D3DSIO_DEF) {
            // DEF takes six tokens: opcode, register and four floats. It is handled before the
            // general parameter loop because raw floats need not carry the parameter bit; 1.0f,
            // for one, does not. The length test comes first so that tokens[i + 1] exists.
            if (!pixel || count - i < 6 || reg_type(tokens[i + 1]) != D3DSPR_CONST || reg_number(tokens[i + 1]) >= 8)
                return false;
            ins.has_dst = true;
            ins.dst = tokens[i + 1];
            std::memcpy(ins.values.data(), tokens + i + 2, 16);
            out->code.push_back(ins);
            i += 6;
            continue;
        }
        // Apart from the opcode, only a pixel shader's co-issue bit may be set.
        if (t & ~(D3DSI_OPCODE_MASK | (pixel ? D3DSI_COISSUE : 0))) return false;
        const Form form = pixel ? pixel_form(op, minor) : vertex_form(op);
        // This must precede the count comparison, where -1 converted to size_t would become a huge
        // number.
        if (form.sources < 0) return false;
        ++i;
        std::vector<DWORD> params;
        while (i < count && (tokens[i] & D3DSHADER_PARAM)) params.push_back(tokens[i++]);
        // The loop gathers every parameter in a row, so surplus ones fail as well as missing ones:
        // MAD needs exactly 1 + 3.
        if (params.size() != size_t(form.dst) + size_t(form.sources)) return false;
        if (form.dst) {
            ins.has_dst = true;
            ins.dst = params[0];
            if (!write_mask(ins.dst)) return false;
            if (pixel ? !pixel_reg_ok(ins.dst, minor, op != D3DSIO_TEXKILL) : !vertex_dst_ok(ins.dst)) return false;
        }
        ins.src.assign(params.begin() + (form.dst ? 1 : 0), params.end());
        for (DWORD s : ins.src) {
            if (pixel ? !pixel_reg_ok(s, minor, false) : !vertex_src_ok(s)) return false;
            if (src_modifier(s) > D3DSPSM_DW) return false;
            // Relative addressing is for vertex-shader constants only. The range check above
            // covers the number written in the token; the address register's share is known only
            // when the shader runs.
            if ((s & D3DVS_ADDRMODE_RELATIVE) && (pixel || reg_type(s) != D3DSPR_CONST)) return false;
        }
        // out->phased is already set if a PHASE token came earlier, so here it means that this
        // instruction belongs to the second phase.
        if (pixel && !pixel_operands_ok(ins, minor, out->phased)) return false;
        // The address register takes its value from a move only.
        if (!pixel && reg_type(ins.dst) == D3DSPR_ADDR && op != D3DSIO_MOV) return false;
        out->code.push_back(ins);
    }
    return false;  // no end token
}
}  // namespace

bool decode_vertex_shader(const DWORD* tokens, size_t count, Shader* out) { return decode(tokens, count, false, out); }
bool decode_pixel_shader(const DWORD* tokens, size_t count, Shader* out) { return decode(tokens, count, true, out); }

Vec4 swizzled(const Vec4& v, DWORD token) {
    // Two bits select each component, x in the lowest pair. A swizzle of 0x1B reads components 3,
    // 2, 1, 0 and so reverses the vector; 0xE4 leaves it as it is.
    const DWORD sw = src_swizzle(token);
    Vec4 r;
    for (int i = 0; i < 4; ++i) r[size_t(i)] = v[(sw >> (2 * i)) & 3];
    // The modifier acts on the value after the swizzle. For 0.75, BIAS gives 0.25, BIASNEG -0.25,
    // SIGN 0.5 and COMP 0.25.
    for (float& x : r) {
        switch (src_modifier(token)) {
        case D3DSPSM_NEG: x = -x; break;
        case D3DSPSM_BIAS: x = x - 0.5f; break;
        case D3DSPSM_BIASNEG: x = 0.5f - x; break;
        case D3DSPSM_SIGN: x = 2 * x - 1; break;
        case D3DSPSM_SIGNNEG: x = 1 - 2 * x; break;
        case D3DSPSM_COMP: x = 1 - x; break;
        case D3DSPSM_X2: x = 2 * x; break;
        case D3DSPSM_X2NEG: x = -2 * x; break;
        default: break;  // the divides of DZ and DW belong to the texture loads
        }
    }
    return r;
}

void write_masked(Vec4& r, const Vec4& value, DWORD token) {
    // Bit 0 is x and bit 3 is w, so a mask of 8 changes w alone and the other components of `r`
    // keep their values.
    const DWORD mask = write_mask(token);
    for (int i = 0; i < 4; ++i)
        if (mask >> i & 1) r[size_t(i)] = value[size_t(i)];
}

// `s` must hold as many sources as the opcode takes. Results are not clamped or scaled here, and
// `out` is untouched when the opcode is not handled.
bool arithmetic(DWORD op, const Vec4* s, Vec4* out) {
    Vec4& o = *out;
    auto each = [&](auto f) {
        for (size_t i = 0; i < 4; ++i) o[i] = f(i);
    };
    switch (op) {
    case D3DSIO_MOV: o = s[0]; return true;
    case D3DSIO_ADD: each([&](size_t i) { return s[0][i] + s[1][i]; }); return true;
    case D3DSIO_SUB: each([&](size_t i) { return s[0][i] - s[1][i]; }); return true;
    case D3DSIO_MUL: each([&](size_t i) { return s[0][i] * s[1][i]; }); return true;
    case D3DSIO_MAD: each([&](size_t i) { return s[0][i] * s[1][i] + s[2][i]; }); return true;
    // The first source weighs the other two: 0.25 takes a quarter of the second and three quarters
    // of the third.
    case D3DSIO_LRP: each([&](size_t i) { return s[0][i] * s[1][i] + (1 - s[0][i]) * s[2][i]; }); return true;
    case D3DSIO_MIN: each([&](size_t i) { return std::min(s[0][i], s[1][i]); }); return true;
    case D3DSIO_MAX: each([&](size_t i) { return std::max(s[0][i], s[1][i]); }); return true;
    case D3DSIO_SLT: each([&](size_t i) { return s[0][i] < s[1][i] ? 1.0f : 0.0f; }); return true;
    case D3DSIO_SGE: each([&](size_t i) { return s[0][i] >= s[1][i] ? 1.0f : 0.0f; }); return true;
    // Dot products fill all four components, so any write mask finds the result; DP3 leaves w out
    // of the sum.
    case D3DSIO_DP3: o.fill(s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[0][2] * s[1][2]); return true;
    case D3DSIO_DP4: o.fill(s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[0][2] * s[1][2] + s[0][3] * s[1][3]); return true;
    default: return false;
    }
}

}  // namespace plat::dx::reference
