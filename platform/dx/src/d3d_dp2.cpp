// The DrawPrimitives2 writer, and the length of each command as a reader of the stream sees it.
#include <cstring>

#include "plat/dx_dp2.h"

namespace plat::dx {

namespace {

// Rounds an address up to a multiple of four. For a remainder of 1 it adds 3; for a remainder of 0
// the outer modulo turns the 4 into 0, so an aligned address stays put.
const uint8_t* aligned4(const uint8_t* p) {
    return p + ((4 - reinterpret_cast<uintptr_t>(p) % 4) % 4);
}

// Records of one fixed size per entry.
size_t fixed_entry(BYTE op) {
    switch (op) {
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_CREATELIGHT:
    case D3DDP2OP_DELETEVERTEXSHADER: case D3DDP2OP_SETVERTEXSHADER: case D3DDP2OP_DELETEPIXELSHADER:
    case D3DDP2OP_SETPIXELSHADER:
        return 4;
    case D3DDP2OP_INDEXEDTRIANGLELIST: case D3DDP2OP_RENDERSTATE: case D3DDP2OP_TEXTURESTAGESTATE:
    case D3DDP2OP_WINFO: case D3DDP2OP_ZRANGE: case D3DDP2OP_SETPRIORITY: case D3DDP2OP_SETRENDERTARGET:
    case D3DDP2OP_SETTEXLOD: case D3DDP2OP_SETSTREAMSOURCEUM: case D3DDP2OP_SETINDICES:
        return 8;
    case D3DDP2OP_SETPALETTE: case D3DDP2OP_STATESET: case D3DDP2OP_SETSTREAMSOURCE: case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN: case D3DDP2OP_DRAWPRIMITIVE2:
        return 12;
    case D3DDP2OP_VIEWPORTINFO:
        return 16;
    case D3DDP2OP_SETCLIPPLANE:
        return 20;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE: case D3DDP2OP_DRAWINDEXEDPRIMITIVE2: case D3DDP2OP_BUFFERBLT:
        return 24;
    case D3DDP2OP_TEXBLT:
        return 36;
    case D3DDP2OP_VOLUMEBLT:
        return 48;
    case D3DDP2OP_SETMATERIAL: case D3DDP2OP_SETTRANSFORM:
        // A material is four colours of four floats and a power, 64 + 4; a transform is a type
        // word and sixteen floats, 4 + 64.
        return 68;
    default:
        return 0;
    }
}

// Must list the same commands as variable_entry: one named only here would get length 0 there and
// be taken for a truncated command.
bool variable_op(BYTE op) {
    switch (op) {
    case D3DDP2OP_UPDATEPALETTE: case D3DDP2OP_SETLIGHT: case D3DDP2OP_CREATEVERTEXSHADER:
    case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETPIXELSHADERCONST: case D3DDP2OP_CREATEPIXELSHADER:
    case D3DDP2OP_DRAWRECTPATCH: case D3DDP2OP_DRAWTRIPATCH:
        return true;
    default:
        return false;
    }
}

// Entry lengths that depend on the entry itself; 0 when it does not fit before `end`. The sizes an entry
// states are added in 64 bits, so that no sum of them wraps around.
size_t variable_entry(BYTE op, const uint8_t* e, const uint8_t* end) {
    const uint64_t room = uint64_t(end - e);
    // Reads a DWORD of the entry without checking bounds, so each case tests room first.
    auto word = [&](size_t at) { return uint64_t(dp2_read<DWORD>(e + at)); };
    uint64_t need = 0;
    switch (op) {
    case D3DDP2OP_UPDATEPALETTE:
        // The number of colours is the WORD at byte 6, after the palette handle and the start
        // index. 256 colours of four bytes give 8 + 1024 = 1032.
        need = room >= 8 ? 8 + 4 * uint64_t(dp2_read<WORD>(e + 6)) : 0;
        break;
    case D3DDP2OP_SETLIGHT:
        // Light data follows only for the one data type that carries it; other types end after the
        // 8-byte head.
        need = room >= 8 ? 8 + (word(4) == D3DHAL_SETLIGHT_DATA ? sizeof(D3DLIGHT7) : 0) : 0;
        break;
    case D3DDP2OP_CREATEVERTEXSHADER:
        // Both sizes are stated in bytes: a declaration of 12 and code of 40 give 12 + 12 + 40 =
        // 64.
        need = room >= 12 ? 12 + word(4) + word(8) : 0;
        break;
    case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETPIXELSHADERCONST:
        need = room >= 8 ? 8 + 16 * word(4) : 0;
        break;
    case D3DDP2OP_CREATEPIXELSHADER:
        need = room >= 8 ? 8 + word(4) : 0;
        break;
    case D3DDP2OP_DRAWRECTPATCH:
        // Two flag bits each announce an optional block. With both set a rectangle patch takes 8 +
        // 16 + 28 = 52 bytes, and a triangle patch below 8 + 12 + 16 = 36.
        need = room >= 8 ? 8 + (word(4) & 1 ? 16 : 0) + (word(4) & 2 ? 28 : 0) : 0;
        break;
    case D3DDP2OP_DRAWTRIPATCH:
        need = room >= 8 ? 8 + (word(4) & 1 ? 12 : 0) + (word(4) & 2 ? 16 : 0) : 0;
        break;
    default:
        break;
    }
    // 0 is free to mean failure, as the shortest entry is 8 bytes.
    return need <= room ? size_t(need) : 0;
}
}  // namespace

// Gives the whole length of the command at `at`, header included, or 0 if it is unknown, cut off
// or runs past `end`. A known command with a count of zero still returns a non-zero length, so
// callers can step on by the result and stop at 0.
size_t dp2_command_bytes(const uint8_t* at, const uint8_t* end, DWORD stride) {
    if (end < at || size_t(end - at) < sizeof(D3DHAL_DP2COMMAND)) return 0;
    const auto cmd = dp2_read<D3DHAL_DP2COMMAND>(at);
    const size_t n = cmd.wPrimitiveCount;
    const uint8_t* r = at + sizeof cmd;
    size_t bytes = 0;
    switch (cmd.bCommand) {
    case D3DDP2OP_LINELIST: case D3DDP2OP_LINESTRIP: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN:
        // Just the first vertex, a WORD, whatever the count. The command takes 6 bytes, so the one
        // after it may not lie on a four-byte boundary.
        bytes = 2;
        break;
    case D3DDP2OP_INDEXEDLINESTRIP:
        // A strip of n lines has n + 1 indices after the base WORD: three lines take 2 + 8 = 10
        // bytes.
        bytes = 2 + 2 * (n + 1);
        break;
    case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN:
        bytes = 2 + 2 * (n + 2);
        break;
    case D3DDP2OP_INDEXEDTRIANGLE2:
        bytes = 2 + 6 * n;
        break;
    case D3DDP2OP_INDEXEDLINELIST2:
        bytes = 2 + 4 * n;
        break;
    case D3DDP2OP_TRIANGLEFAN_IMM:
        // Edge flags, padding, then n + 2 vertices. If r is two bytes past a boundary, flags and
        // padding take 6; two triangles at stride 32 then make 6 + 128 = 134. Padding follows the
        // real address here but the stream offset in Dp2Writer::align4, so the two agree only for
        // a stream that starts on a four-byte boundary.
        bytes = size_t(aligned4(r + 4) - r) + (n + 2) * stride;
        break;
    case D3DDP2OP_LINELIST_IMM:
        bytes = size_t(aligned4(r) - r) + 2 * n * stride;
        break;
    case D3DDP2OP_CLEAR:
        // Flags, colour, depth and stencil come once, even with no rectangles; the count covers
        // the 16-byte rectangles alone.
        bytes = 16 + 16 * n;
        break;
    default:
        if (const size_t entry = fixed_entry(cmd.bCommand)) {
            bytes = entry * n;
            break;
        }
        if (!variable_op(cmd.bCommand)) return 0;
        for (size_t i = 0; i < n; ++i) {
            // Entries are still due but no bytes are left. The test also keeps variable_entry from
            // being given a start at or past `end`.
            if (bytes >= size_t(end - r)) return 0;
            const size_t entry = variable_entry(cmd.bCommand, r + bytes, end);
            if (!entry) return 0;
            bytes += entry;
        }
    }
    return size_t(end - r) >= bytes ? sizeof cmd + bytes : 0;
}

// Notes where the command starts before adding its header, so offsets_ holds one position per
// command in stream order. Every command has to begin here, with its data appended next.
void Dp2Writer::header(BYTE op, WORD count) {
    offsets_.push_back(bytes_.size());
    D3DHAL_DP2COMMAND c{};
    c.bCommand = op;
    c.wPrimitiveCount = count;
    append(&c, sizeof c);
}

// The data must not lie in bytes_ itself, since the insertion may move that storage.
void Dp2Writer::append(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + bytes);
}

// Relative to the stream's start, which the runtime places on a four-byte boundary.
void Dp2Writer::align4() { bytes_.resize((bytes_.size() + 3) / 4 * 4); }

Dp2Writer& Dp2Writer::command(BYTE op, WORD count, const void* records, size_t bytes) {
    header(op, count);
    append(records, bytes);
    return *this;
}

// For commands made of equal records. The size of T has to match what fixed_entry gives for the
// command, or a reader loses its place in the stream. The header count is a WORD, so one command
// holds at most 65535 records.
template <typename T>
Dp2Writer& Dp2Writer::list(BYTE op, std::initializer_list<T> records) {
    return command(op, WORD(records.size()), records.begin(), records.size() * sizeof(T));
}

Dp2Writer& Dp2Writer::render_states(std::initializer_list<D3DHAL_DP2RENDERSTATE> states) {
    return list(D3DDP2OP_RENDERSTATE, states);
}

Dp2Writer& Dp2Writer::render_state_f(DWORD state, float value) {
    D3DHAL_DP2RENDERSTATE rs{};
    rs.RenderState = state;
    // Stores the float's bits in the union that otherwise holds a DWORD value; nothing is
    // converted to an integer.
    rs.dvState = value;
    return command(D3DDP2OP_RENDERSTATE, 1, &rs, sizeof rs);
}

Dp2Writer& Dp2Writer::texture_stage_states(std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE> states) {
    return list(D3DDP2OP_TEXTURESTAGESTATE, states);
}

Dp2Writer& Dp2Writer::viewport(DWORD x, DWORD y, DWORD width, DWORD height) {
    return list(D3DDP2OP_VIEWPORTINFO, {D3DHAL_DP2VIEWPORTINFO{x, y, width, height}});
}

Dp2Writer& Dp2Writer::winfo(float w_near, float w_far) { return list(D3DDP2OP_WINFO, {D3DHAL_DP2WINFO{w_near, w_far}}); }

Dp2Writer& Dp2Writer::zrange(float min_z, float max_z) { return list(D3DDP2OP_ZRANGE, {D3DHAL_DP2ZRANGE{min_z, max_z}}); }

Dp2Writer& Dp2Writer::set_render_targets(std::initializer_list<D3DHAL_DP2SETRENDERTARGET> targets) {
    return list(D3DDP2OP_SETRENDERTARGET, targets);
}

Dp2Writer& Dp2Writer::clear(DWORD flags, DWORD color, float depth, DWORD stencil, const std::vector<D3DRECT>& rects) {
    header(D3DDP2OP_CLEAR, WORD(rects.size()));
    // The third word is a placeholder that is not written: flags and colour go out first, then the
    // depth as a float, then the stencil, in the 16 bytes that dp2_command_bytes counts.
    const DWORD head[4] = {flags, color, 0, stencil};
    append(head, 8);
    append(&depth, 4);
    append(&head[3], 4);
    append(rects.data(), rects.size() * sizeof(D3DRECT));
    return *this;
}

Dp2Writer& Dp2Writer::state_sets(std::initializer_list<D3DHAL_DP2STATESET> entries) {
    return list(D3DDP2OP_STATESET, entries);
}

Dp2Writer& Dp2Writer::set_transform(DWORD type, const D3DMATRIX& matrix) {
    return list(D3DDP2OP_SETTRANSFORM, {D3DHAL_DP2SETTRANSFORM{type, matrix}});
}

Dp2Writer& Dp2Writer::create_light(DWORD index) { return list(D3DDP2OP_CREATELIGHT, {D3DHAL_DP2CREATELIGHT{index}}); }

Dp2Writer& Dp2Writer::set_light(DWORD index, DWORD data_type, const D3DLIGHT7* light) {
    header(D3DDP2OP_SETLIGHT, 1);
    const D3DHAL_DP2SETLIGHT head{index, data_type};
    append(&head, sizeof head);
    if (data_type == D3DHAL_SETLIGHT_DATA) {
        const D3DLIGHT7 none{};
        // A null light is written as zeros, not left out, because a reader expects a full
        // D3DLIGHT7 after this data type.
        append(light ? light : &none, sizeof(D3DLIGHT7));
    }
    return *this;
}

Dp2Writer& Dp2Writer::set_material(const D3DMATERIAL7& material) {
    return list(D3DDP2OP_SETMATERIAL, {D3DHAL_DP2SETMATERIAL{material}});
}

Dp2Writer& Dp2Writer::set_clip_plane(DWORD index, const float (&plane)[4]) {
    return list(D3DDP2OP_SETCLIPPLANE, {D3DHAL_DP2SETCLIPPLANE{index, {plane[0], plane[1], plane[2], plane[3]}}});
}

Dp2Writer& Dp2Writer::set_palette(DWORD palette, DWORD flags, DWORD surface) {
    return list(D3DDP2OP_SETPALETTE, {D3DHAL_DP2SETPALETTE{palette, flags, surface}});
}

Dp2Writer& Dp2Writer::update_palette(DWORD palette, WORD start, const std::vector<DWORD>& entries) {
    header(D3DDP2OP_UPDATEPALETTE, 1);
    // The colour count sits in the entry as a WORD, while the header's count is 1 for the single
    // entry.
    const D3DHAL_DP2UPDATEPALETTE head{palette, start, WORD(entries.size())};
    append(&head, sizeof head);
    append(entries.data(), entries.size() * 4);
    return *this;
}

Dp2Writer& Dp2Writer::set_priority(DWORD surface, DWORD priority) {
    const DWORD r[2] = {surface, priority};
    return command(D3DDP2OP_SETPRIORITY, 1, r, sizeof r);
}

Dp2Writer& Dp2Writer::set_tex_lod(DWORD surface, DWORD lod) {
    const DWORD r[2] = {surface, lod};
    return command(D3DDP2OP_SETTEXLOD, 1, r, sizeof r);
}

Dp2Writer& Dp2Writer::points(std::initializer_list<D3DHAL_DP2POINTS> runs) { return list(D3DDP2OP_POINTS, runs); }

Dp2Writer& Dp2Writer::primitive(BYTE op, WORD count, WORD start) { return command(op, count, &start, 2); }

Dp2Writer& Dp2Writer::indexed_line_list(const std::vector<D3DHAL_DP2INDEXEDLINELIST>& lines) {
    // sizeof does not evaluate lines[0], so an empty vector is fine here and gives a command
    // without records.
    return command(D3DDP2OP_INDEXEDLINELIST, WORD(lines.size()), lines.data(), lines.size() * sizeof lines[0]);
}

Dp2Writer& Dp2Writer::indexed_triangle_list(const std::vector<D3DHAL_DP2INDEXEDTRIANGLELIST>& triangles) {
    return command(D3DDP2OP_INDEXEDTRIANGLELIST, WORD(triangles.size()), triangles.data(),
                   triangles.size() * sizeof triangles[0]);
}

// Turns a number of indices into the number of primitives the header needs, the reverse of
// dp2_command_bytes: five indices make a strip of three triangles, six a list of two. `op` must be
// one of the five below. A line strip needs at least one index and a triangle strip or fan at
// least two, or the subtraction wraps; lists need whole pairs or triples, as all indices are
// written but leftovers are not counted.
Dp2Writer& Dp2Writer::indexed(BYTE op, WORD base, const std::vector<WORD>& indices) {
    const size_t n = indices.size();
    WORD count = 0;
    switch (op) {
    case D3DDP2OP_INDEXEDLINESTRIP: count = WORD(n - 1); break;
    case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN: count = WORD(n - 2); break;
    case D3DDP2OP_INDEXEDTRIANGLE2: count = WORD(n / 3); break;
    case D3DDP2OP_INDEXEDLINELIST2: count = WORD(n / 2); break;
    default: break;
    }
    header(op, count);
    append(&base, 2);
    append(indices.data(), n * 2);
    return *this;
}

// `vertices` must hold triangles + 2 vertices of stride_ bytes. A reader finds the end of the
// command only if it is given the same stride.
Dp2Writer& Dp2Writer::triangle_fan_imm(DWORD edge_flags, WORD triangles, const void* vertices) {
    header(D3DDP2OP_TRIANGLEFAN_IMM, triangles);
    append(&edge_flags, 4);
    // Needed because earlier commands can leave the stream on a two-byte boundary, and a reader
    // skips to the next multiple of four before the vertices.
    align4();
    append(vertices, (size_t(triangles) + 2) * stride_);
    return *this;
}

Dp2Writer& Dp2Writer::line_list_imm(WORD lines, const void* vertices) {
    header(D3DDP2OP_LINELIST_IMM, lines);
    align4();
    append(vertices, 2 * size_t(lines) * stride_);
    return *this;
}

Dp2Writer& Dp2Writer::tex_blt(const D3DHAL_DP2TEXBLT& blt) { return list(D3DDP2OP_TEXBLT, {blt}); }
Dp2Writer& Dp2Writer::buffer_blt(const D3DHAL_DP2BUFFERBLT& blt) { return list(D3DDP2OP_BUFFERBLT, {blt}); }
Dp2Writer& Dp2Writer::volume_blt(const D3DHAL_DP2VOLUMEBLT& blt) { return list(D3DDP2OP_VOLUMEBLT, {blt}); }

Dp2Writer& Dp2Writer::set_stream_source(DWORD stream, DWORD buffer, DWORD stride) {
    return list(D3DDP2OP_SETSTREAMSOURCE, {D3DHAL_DP2SETSTREAMSOURCE{stream, buffer, stride}});
}

Dp2Writer& Dp2Writer::set_stream_source_um(DWORD stream, DWORD stride) {
    return list(D3DDP2OP_SETSTREAMSOURCEUM, {D3DHAL_DP2SETSTREAMSOURCEUM{stream, stride}});
}

Dp2Writer& Dp2Writer::set_indices(DWORD buffer, DWORD stride) {
    return list(D3DDP2OP_SETINDICES, {D3DHAL_DP2SETINDICES{buffer, stride}});
}

Dp2Writer& Dp2Writer::create_vertex_shader(DWORD handle, const std::vector<DWORD>& declaration,
                                           const std::vector<DWORD>& code) {
    header(D3DDP2OP_CREATEVERTEXSHADER, 1);
    // Sizes are in bytes, not DWORDs: three declaration words and ten of code are stated as 12 and
    // 40. The declaration has to come first, as the head gives its size first and no offsets.
    const D3DHAL_DP2CREATEVERTEXSHADER head{handle, DWORD(declaration.size() * 4), DWORD(code.size() * 4)};
    append(&head, sizeof head);
    append(declaration.data(), declaration.size() * 4);
    append(code.data(), code.size() * 4);
    return *this;
}

Dp2Writer& Dp2Writer::delete_vertex_shader(DWORD handle) { return command(D3DDP2OP_DELETEVERTEXSHADER, 1, &handle, 4); }
Dp2Writer& Dp2Writer::set_vertex_shader(DWORD handle) { return command(D3DDP2OP_SETVERTEXSHADER, 1, &handle, 4); }

Dp2Writer& Dp2Writer::shader_const(BYTE op, DWORD first, const std::vector<float>& values) {
    header(op, 1);
    // Counts whole constants of four floats. Six values give a count of 1, and the last two are
    // dropped.
    const D3DHAL_DP2SETVERTEXSHADERCONST head{first, DWORD(values.size() / 4)};
    append(&head, sizeof head);
    // The length comes from the rounded count and not from the vector, so it matches the 16 bytes
    // per constant that a reader adds up.
    append(values.data(), head.dwCount * 16);
    return *this;
}

Dp2Writer& Dp2Writer::vertex_shader_const(DWORD first, const std::vector<float>& values) {
    return shader_const(D3DDP2OP_SETVERTEXSHADERCONST, first, values);
}

// Unlike a vertex shader it has no declaration, so the head states one size and variable_entry
// adds just that to its 8 bytes.
Dp2Writer& Dp2Writer::create_pixel_shader(DWORD handle, const std::vector<DWORD>& code) {
    header(D3DDP2OP_CREATEPIXELSHADER, 1);
    const D3DHAL_DP2CREATEPIXELSHADER head{handle, DWORD(code.size() * 4)};
    append(&head, sizeof head);
    append(code.data(), code.size() * 4);
    return *this;
}

Dp2Writer& Dp2Writer::delete_pixel_shader(DWORD handle) { return command(D3DDP2OP_DELETEPIXELSHADER, 1, &handle, 4); }
Dp2Writer& Dp2Writer::set_pixel_shader(DWORD handle) { return command(D3DDP2OP_SETPIXELSHADER, 1, &handle, 4); }

Dp2Writer& Dp2Writer::pixel_shader_const(DWORD first, const std::vector<float>& values) {
    // Shares the record type of the vertex shader constants; variable_entry likewise reads both
    // commands by one rule.
    return shader_const(D3DDP2OP_SETPIXELSHADERCONST, first, values);
}

Dp2Writer& Dp2Writer::draw_primitive(DWORD type, DWORD start, DWORD count) {
    return list(D3DDP2OP_DRAWPRIMITIVE, {D3DHAL_DP2DRAWPRIMITIVE{type, start, count}});
}

Dp2Writer& Dp2Writer::draw_primitive2(DWORD type, DWORD first_byte, DWORD count) {
    return list(D3DDP2OP_DRAWPRIMITIVE2, {D3DHAL_DP2DRAWPRIMITIVE2{type, first_byte, count}});
}

Dp2Writer& Dp2Writer::draw_indexed_primitive(const D3DHAL_DP2DRAWINDEXEDPRIMITIVE& draw) {
    return list(D3DDP2OP_DRAWINDEXEDPRIMITIVE, {draw});
}

Dp2Writer& Dp2Writer::draw_indexed_primitive2(const D3DHAL_DP2DRAWINDEXEDPRIMITIVE2& draw) {
    return list(D3DDP2OP_DRAWINDEXEDPRIMITIVE2, {draw});
}

Dp2Writer& Dp2Writer::clipped_triangle_fan(DWORD first_byte, DWORD edge_flags, DWORD triangles) {
    return list(D3DDP2OP_CLIPPEDTRIANGLEFAN, {D3DHAL_DP2CLIPPEDTRIANGLEFAN{first_byte, edge_flags, triangles}});
}

}  // namespace plat::dx
