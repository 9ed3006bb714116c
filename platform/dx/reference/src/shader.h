// Shader code as the reference runs it: the tokens checked once, when the stream creates the shader, and
// decoded into instructions whose registers all lie inside their files.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <vector>

#include "dx/d3dshader.h"

namespace plat::dx::reference {

using Vec4 = std::array<float, 4>;

struct Instruction {
    DWORD opcode = D3DSIO_NOP;
    bool coissue = false;
    bool has_dst = false;
    DWORD dst = 0;
    std::vector<DWORD> src;
    Vec4 values{};  // DEF's constant
};

struct Shader {
    DWORD version = 0;  // the version token
    std::vector<Instruction> code;
    bool phased = false;  // pixel shaders 1.4: a second phase follows the first
    size_t phase = 0;     // its first instruction
};

inline DWORD reg_type(DWORD token) { return (token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT; }
inline DWORD reg_number(DWORD token) { return token & D3DSP_REGNUM_MASK; }
inline DWORD write_mask(DWORD token) { return (token >> 16) & 0xF; }
inline DWORD src_modifier(DWORD token) { return (token & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT; }
inline DWORD src_swizzle(DWORD token) { return (token & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT; }

// Checks and decodes vertex-shader code (versions 1.0 and 1.1), false when the reference would not run it.
bool decode_vertex_shader(const DWORD* tokens, size_t count, Shader* out);
// Checks and decodes pixel-shader code (versions 1.1 to 1.4).
bool decode_pixel_shader(const DWORD* tokens, size_t count, Shader* out);

// A source register's value after its swizzle and modifier.
Vec4 swizzled(const Vec4& v, DWORD token);
// Writes the components of `value` the destination's mask selects.
void write_masked(Vec4& r, const Vec4& value, DWORD token);

// The arithmetic both kinds of shader share (mov, add, sub, mul, mad, dp3, dp4, min, max, slt, sge, lrp
// and the scalar and macro operations of vertex shaders are in vshader.cpp); false for other opcodes.
bool arithmetic(DWORD opcode, const Vec4* s, Vec4* out);

}  // namespace plat::dx::reference

namespace plat::dx::reference {

// Where a declared vertex's registers come from: the stream, the byte offset in its vertex, the data type.
struct VertexElement {
    DWORD stream, offset, type, reg;
};

struct VertexShader {
    std::vector<VertexElement> elements;
    std::vector<std::pair<DWORD, Vec4>> constants;  // loaded when the shader is set
    bool programmable = false;                       // code to run; else the fixed-function path
    Shader code;
};
// A declaration's tokens, up to its end token; false when the reference has no use for it.
bool parse_declaration(const DWORD* tokens, size_t count, VertexShader* out);

// The shaders, their constants and the streams of a context.
struct Programs {
    std::map<DWORD, VertexShader> vertex;
    std::map<DWORD, Shader> pixel;
    DWORD vertex_handle = 0;  // odd: a created shader; even: an FVF code (0 none)
    DWORD pixel_handle = 0;
    Vec4 vertex_constants[96] = {};
    Vec4 pixel_constants[8] = {};
    struct Stream {
        DWORD handle = 0;  // 0: the call's vertices
        DWORD stride = 0;
    } streams[16];
    std::map<DWORD, std::vector<uint8_t>> vertex_buffers;
};

}  // namespace plat::dx::reference
