// The reference rasterizer: draws a DrawPrimitives2 stream into plain memory by the Direct3D rules of
// this generation, as the judge of every chip model's 3D engine. It keeps the render and texture-stage
// states, transforms, lights, material, clip planes, shaders and streams the stream sets, and draws
// points (of any size, and sprites), lines and triangles (wire frames of an indexed list by the entries'
// edge flags) with the fill convention (pixel centres on
// integer coordinates, top-left rule), clipped to the view volume and the user planes when they come
// untransformed (by the fixed-function path, with vertex blending or tweening, or by a vertex shader 1.x), flat or
// Gouraud shading, perspective-correct texturing (point, linear, anisotropic and mip filtering; texture
// transforms, coordinates generated in camera space, and projected coordinates; wrap, mirror, clamp and border addressing; plain, cube and
// volume textures; colour keys), the texture-stage
// operations with bump mapping or a pixel shader 1.1 to 1.4, specular add, vertex and table fog, alpha
// test, stencil, Z (16, 24 and 32-bit) and W tests, the blend factors, dithering, the binary raster
// operations of ROP2 on the pixel's bits, the polygon stipple (a triangle's pixel (x, y) drawn where
// bit x mod 32 of STIPPLEPATTERN(y mod 32) is set) and the line pattern (a line's k-th pixel from its
// first drawn where bit (k / repeat) mod 16 is set). The older
// single-texture render states reach stage 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dx/ddraw.h"

namespace plat::dx {
struct Surface;
}

namespace plat::dx::reference {

struct VertexInput;
struct CameraVertex;
struct Shader;
struct Programs;

// The bump formats hold signed du and dv (read as red and green from -1 to 1) and an unsigned luminance
// (read as blue); Q8W8V8U8 holds four signed values.
// DXT2 and DXT4 read as DXT3 and DXT5: their colours are stored already multiplied by the alpha.
enum class Format { X8R8G8B8, A8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, Z16, Z24, Z24S8, Z32, V8U8, L6V5U5, X8L8V8U8, Q8W8V8U8,
                    DXT1, DXT3, DXT5 };

// A view of pixels the reference reads or draws: rows of `pitch` bytes from `bits`; a level of a volume
// texture has `depth` slices, `slice_pitch` bytes apart. A compressed image's rows are rows of 4 x 4
// blocks (its `pitch` the bytes from one to the next); it is read only.
struct Image {
    Format format = Format::X8R8G8B8;
    uint32_t width = 0, height = 0;
    int32_t pitch = 0;
    uint8_t* bits = nullptr;
    uint32_t depth = 1;
    int32_t slice_pitch = 0;
};
uint32_t bytes_per_pixel(Format f);  // 0 for a compressed format
bool compressed(Format f);
uint32_t block_bytes(Format f);  // of a compressed format's 4 x 4 block
// The format of a DirectDraw pixel format, false when the reference has none for it.
bool format_of(const DDPIXELFORMAT& pf, Format* out);
// A runtime surface as an image (its memory, pitch and format); width 0 when the format is unknown.
Image image_of(const plat::dx::Surface& surface);

// Colours as the reference computes them: four floats from 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};
Color read_color(const Image& image, uint32_t x, uint32_t y);
// `transposed` reads the dither threshold matrix the wrong way round (a broken rule for the tests).
void write_color(const Image& image, uint32_t x, uint32_t y, const Color& c, bool dither = false, bool transposed = false);

struct Texture {
    std::vector<Image> levels;  // level 0 first (of a plain or volume texture)
    bool keyed = false;         // DDCKEY_SRCBLT key, honoured with COLORKEYENABLE
    DWORD key = 0;              // in the texture's own pixel format
    bool cube = false;          // a cube map: its faces +x, -x, +y, -y, +z, -z, each level 0 first
    std::array<std::vector<Image>, 6> faces;
};

// Rules a test may break on purpose, to show that a comparison with the reference catches the break.
struct Breaks {
    bool fill_convention = false;  // bottom-right edges are drawn instead of top-left ones
    bool blend_factor = false;     // D3DBLEND_INVSRCALPHA is taken as D3DBLEND_SRCALPHA
    bool filter = false;           // linear filtering samples texel corners instead of centres
    bool near_plane = false;       // the near plane sits at z = -w, as in the other interface, not at z = 0
    bool spot_cone = false;        // a spot light lights as a point light, without its cone
    bool projection = false;       // D3DTTFF_PROJECTED coordinates are sampled undivided
    bool generation = false;       // coordinates are generated from the vertex as given, not in camera space
    bool bump_matrix = false;      // the bump matrix is taken transposed (BUMPENVMAT01 for BUMPENVMAT10)
    bool shader_complement = false;  // a pixel shader's 1-x source modifier is ignored
    bool raster_op = false;        // ROP2 takes the destination for the pen and the pen for the destination
    bool w_as_z = false;           // a W buffer tests the vertices' z instead of their w
    bool mip_round = false;        // the nearest mip level is taken one level too fine (rounded down)
    bool sprite_corners = false;     // a point sprite's v runs from its bottom edge, not its top
    bool stipple_rows = false;       // the stipple's rows are taken from its last (STIPPLEPATTERN31) up
    bool mip_level = false;        // the level of detail is taken one level finer than the footprint's
    bool fog = false;              // fog weighs the fog colour by the factor instead of by its inverse
    bool dither = false;           // the dither threshold matrix is taken transposed
    bool stage_args = false;       // a texture stage's arguments 1 and 2 change places
    bool add_smooth = false;       // D3DTOP_ADDSMOOTH adds without taking off the product
    bool edge_flags = false;       // an indexed list's wire frame draws every edge, whatever its flags
    bool line_pattern = false;       // D3DRS_LINEPATTERN is ignored
    bool block_rows = false;       // a compressed texture's block rows are read in pairs the wrong way round
    bool dxt_colours = false;      // DXT1 takes four colours whatever the order of its two
    bool stencil_ops = false;      // the stencil's Z-fail and pass operations change places
    bool mip_fraction = false;     // a blend of two mip levels weighs each by the other's share
};

class Rasterizer {
public:
    // `z` may be null (no depth or stencil buffer).
    Rasterizer(const Image& target, const Image* z = nullptr);

    void bind_texture(DWORD handle, const Texture& texture) { textures_[handle] = texture; }
    // An index buffer by surface handle, for the indexed draws of the newer interface (copied).
    void bind_index_buffer(DWORD handle, const void* bytes, size_t size) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        index_buffers_[handle].assign(b, b + size);
    }
    // A vertex buffer by surface handle, for the streams of declared vertex shaders (copied).
    void bind_vertex_buffer(DWORD handle, const void* bytes, size_t size);
    Breaks breaks;
    // The context's interface version: below 4 the filter states take the older numbering
    // (D3DTFG_*, D3DTFN_*, D3DTFP_*), from 4 D3DTEXF_*.
    DWORD interface_version = 4;

    // Draws the commands with the given vertices (user memory, `count` of format `fvf`). Returns the
    // result a driver would give and the offset of the command it stopped at.
    HRESULT execute(const std::vector<uint8_t>& commands, const void* vertices, DWORD count, DWORD fvf,
                    DWORD* error_offset = nullptr);

    DWORD render_state(DWORD state) const { return rs_[state]; }

    struct Vertex;  // as the rasterizer carries it (internal)

private:
    void reset_states();
    Vertex fixed_function(const VertexInput& in) const;
    // Each stage's coordinates from its set, or generated from `camera` (the vertex in camera space, for
    // vertices the fixed-function path transforms), then through the stage's texture matrix.
    void stage_coordinates(const float (*tex)[4], const int* sizes, const CameraVertex* camera, Vertex& v) const;
    // The coordinates stage `s` samples with at a pixel (projected when its flags ask), and their steps.
    void stage_sample_coords(DWORD s, const float* uv, const float* dx, const float* dy, float* c, float* cx, float* cy) const;
    // Shaders and streams (the programs_ of a context).
    HRESULT program_command(BYTE op, DWORD count, const uint8_t* records, const uint8_t* end);
    bool declared_vertex(DWORD index, const uint8_t* user, size_t user_bytes, Vertex* out) const;
    Vertex run_vertex_shader(const Shader& shader, const std::array<float, 4>* in) const;
    Color run_pixel_shader(const Shader& shader, const Color& diffuse, const Color& specular, const float* uv,
                           const float* duv_dx, const float* duv_dy, bool* discard, float* depth) const;
    std::shared_ptr<Programs> programs_;
    DWORD edge_flags_ = 7;  // the edges a wire frame draws of a triangle: bit 0 v0-v1, 1 v1-v2, 2 v2-v0
    void triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    void line(const Vertex& a, const Vertex& b);
    void point(const Vertex& a);
    static bool drawable(const Vertex& v);
    void draw(DWORD type, const std::vector<Vertex>& v);
    // Clipping of transformed primitives to the view volume and the user planes, then projection.
    uint32_t clip_planes() const;
    float distance(const Vertex& v, int plane) const;
    void project(Vertex& v) const;
    void clip_point(Vertex p);
    void clip_line(Vertex a, Vertex b);
    void clip_triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    void polygon(std::vector<Vertex>& p, std::vector<bool>& edges, std::vector<bool>& original, const Vertex& provoking);
    void fragment(int x, int y, const float* attributes, float z, float w, const float* dx, const float* dy,
                  const Color& flat_diffuse, const Color& flat_specular, bool flat);
    bool depth_stencil(int x, int y, float z);
    Color stages(const Color& diffuse, const Color& specular, const float* uv, const float* duv_dx,
                 const float* duv_dy, bool* discard) const;
    bool texture_alpha(DWORD stage) const;  // whether the stage's texture holds alpha
    Color sample(DWORD stage, const float* coords, const float* dx, const float* dy, bool* keyed) const;

    Image target_;
    Image z_;
    bool has_z_ = false;
    DWORD rs_[D3D_RENDER_STATES]{};
    DWORD tss_[D3D_TEXTURE_STAGES][D3D_TEXTURE_STAGE_STATES]{};
    D3DHAL_DP2VIEWPORTINFO viewport_{};
    struct Rect {
        int x0, y0, x1, y1;  // pixels drawn: x0 <= x < x1, y0 <= y < y1
    } scissor_{};
    float user_planes_[6][4]{};
    float min_z_ = 0, max_z_ = 1;
    float w_near_ = 0, w_far_ = 1;  // from WINFO: the w a W buffer holds as 0 and as 1
    D3DMATRIX worlds_[4]{}, view_{}, projection_{};  // the world matrices 0 to 3 vertex blending takes
    D3DMATRIX texture_matrices_[D3D_TEXTURE_STAGES]{};
    std::map<DWORD, D3DLIGHT7> lights_;
    std::map<DWORD, bool> light_on_;
    D3DMATERIAL7 material_{};
    std::map<DWORD, Texture> textures_;
    std::map<DWORD, std::vector<uint8_t>> index_buffers_;
    DWORD index_handle_ = 0, index_stride_ = 0;  // from SETINDICES
    // State blocks: {0, render state, value} or {1, stage << 16 | stage state, value}.
    std::map<DWORD, std::vector<std::array<DWORD, 3>>> blocks_;
    bool recording_ = false;
    DWORD recording_handle_ = 0;
    DWORD stream_stride_ = 0;
    void set_render_state(DWORD state, DWORD value);
    // The older single-texture render states TEXTUREMAG, TEXTUREMIN and TEXTUREMAPBLEND, into stage 0.
    void legacy_filter(DWORD state, DWORD value);
    void legacy_blend(DWORD value);
    // Set by TEXTUREMAPBLEND's MODULATE: stage 0's alpha is the texture's when it has one, else the
    // diffuse alpha.
    bool modulate_texture_alpha_ = false;
    void set_stage_state(DWORD stage, DWORD state, DWORD value);
    void clear(const uint8_t* records, WORD count);
};

}  // namespace plat::dx::reference
