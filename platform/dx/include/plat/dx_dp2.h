// DrawPrimitives2 command streams for tests: a writer that builds every operation the drivers parse,
// and the one reading of a command's length that the runtime's unknown-command parser and the
// reference rasterizer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dx/ddraw.h"

namespace plat::dx {

// A value of a stream, which holds it at any alignment.
template <typename T>
T dp2_read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes of the command at `at` (header and records) when it lies wholly before `end`, else 0. `stride`
// is the vertex size the immediate operations carry inline. Operations of unknown length answer 0.
size_t dp2_command_bytes(const uint8_t* at, const uint8_t* end, DWORD stride);

class Dp2Writer {
public:
    // `stride`: bytes of one vertex, for the immediate operations.
    explicit Dp2Writer(DWORD stride = 0) : stride_(stride) {}

    // Any command: its header and the records as given, padded by nothing.
    Dp2Writer& command(BYTE op, WORD count, const void* records, size_t bytes);

    // ---- state
    Dp2Writer& render_states(std::initializer_list<D3DHAL_DP2RENDERSTATE> states);
    Dp2Writer& render_state(DWORD state, DWORD value) { return render_states({{state, {.dwState = value}}}); }
    Dp2Writer& render_state_f(DWORD state, float value);
    Dp2Writer& texture_stage_states(std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE> states);
    Dp2Writer& texture_stage_state(WORD stage, WORD state, DWORD value) { return texture_stage_states({{stage, state, value}}); }
    Dp2Writer& viewport(DWORD x, DWORD y, DWORD width, DWORD height);
    Dp2Writer& winfo(float w_near, float w_far);
    Dp2Writer& zrange(float min_z, float max_z);
    Dp2Writer& set_render_targets(std::initializer_list<D3DHAL_DP2SETRENDERTARGET> targets);
    Dp2Writer& set_render_target(DWORD target, DWORD z) { return set_render_targets({{target, z}}); }
    Dp2Writer& clear(DWORD flags, DWORD color, float depth, DWORD stencil, const std::vector<D3DRECT>& rects);
    Dp2Writer& state_sets(std::initializer_list<D3DHAL_DP2STATESET> entries);
    Dp2Writer& state_set(DWORD operation, DWORD param, DWORD type = 0) { return state_sets({{operation, param, type}}); }
    Dp2Writer& set_transform(DWORD type, const D3DMATRIX& matrix);
    Dp2Writer& create_light(DWORD index);
    Dp2Writer& set_light(DWORD index, DWORD data_type, const D3DLIGHT7* light = nullptr);
    Dp2Writer& set_material(const D3DMATERIAL7& material);
    Dp2Writer& set_clip_plane(DWORD index, const float (&plane)[4]);
    Dp2Writer& set_palette(DWORD palette, DWORD flags, DWORD surface);
    Dp2Writer& update_palette(DWORD palette, WORD start, const std::vector<DWORD>& entries);
    Dp2Writer& set_priority(DWORD surface, DWORD priority);
    Dp2Writer& set_tex_lod(DWORD surface, DWORD lod);

    // ---- primitives from the call's vertices
    Dp2Writer& points(std::initializer_list<D3DHAL_DP2POINTS> runs);
    // LINELIST, LINESTRIP, TRIANGLELIST, TRIANGLESTRIP, TRIANGLEFAN: `count` primitives from `start`.
    Dp2Writer& primitive(BYTE op, WORD count, WORD start);
    Dp2Writer& indexed_line_list(const std::vector<D3DHAL_DP2INDEXEDLINELIST>& lines);
    Dp2Writer& indexed_triangle_list(const std::vector<D3DHAL_DP2INDEXEDTRIANGLELIST>& triangles);
    // INDEXEDLINESTRIP, INDEXEDTRIANGLESTRIP, INDEXEDTRIANGLEFAN, INDEXEDTRIANGLE2, INDEXEDLINELIST2: a
    // base vertex, then the indices (count is worked out from the operation).
    Dp2Writer& indexed(BYTE op, WORD base, const std::vector<WORD>& indices);
    // The immediate operations carry their vertices, from the next four-byte boundary of the stream.
    Dp2Writer& triangle_fan_imm(DWORD edge_flags, WORD triangles, const void* vertices);
    Dp2Writer& line_list_imm(WORD lines, const void* vertices);

    // ---- surfaces
    Dp2Writer& tex_blt(const D3DHAL_DP2TEXBLT& blt);
    Dp2Writer& buffer_blt(const D3DHAL_DP2BUFFERBLT& blt);
    Dp2Writer& volume_blt(const D3DHAL_DP2VOLUMEBLT& blt);

    // ---- streams, shaders and the draws of the newer interface
    Dp2Writer& set_stream_source(DWORD stream, DWORD buffer, DWORD stride);
    Dp2Writer& set_stream_source_um(DWORD stream, DWORD stride);
    Dp2Writer& set_indices(DWORD buffer, DWORD stride);
    Dp2Writer& create_vertex_shader(DWORD handle, const std::vector<DWORD>& declaration, const std::vector<DWORD>& code);
    Dp2Writer& delete_vertex_shader(DWORD handle);
    Dp2Writer& set_vertex_shader(DWORD handle);
    Dp2Writer& vertex_shader_const(DWORD first, const std::vector<float>& values);  // four per register
    Dp2Writer& create_pixel_shader(DWORD handle, const std::vector<DWORD>& code);
    Dp2Writer& delete_pixel_shader(DWORD handle);
    Dp2Writer& set_pixel_shader(DWORD handle);
    Dp2Writer& pixel_shader_const(DWORD first, const std::vector<float>& values);
    Dp2Writer& draw_primitive(DWORD type, DWORD start, DWORD count);
    Dp2Writer& draw_primitive2(DWORD type, DWORD first_byte, DWORD count);
    Dp2Writer& draw_indexed_primitive(const D3DHAL_DP2DRAWINDEXEDPRIMITIVE& draw);
    Dp2Writer& draw_indexed_primitive2(const D3DHAL_DP2DRAWINDEXEDPRIMITIVE2& draw);
    Dp2Writer& clipped_triangle_fan(DWORD first_byte, DWORD edge_flags, DWORD triangles);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Where each command starts, in the order written.
    const std::vector<size_t>& offsets() const { return offsets_; }

private:
    void header(BYTE op, WORD count);
    void append(const void* data, size_t bytes);
    void align4();
    template <typename T>
    Dp2Writer& list(BYTE op, std::initializer_list<T> records);
    Dp2Writer& shader_const(BYTE op, DWORD first, const std::vector<float>& values);

    DWORD stride_;
    std::vector<uint8_t> bytes_;
    std::vector<size_t> offsets_;
};

}  // namespace plat::dx
