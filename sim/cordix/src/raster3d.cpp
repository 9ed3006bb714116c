/*
 * Turns vertex draw packets into pixels. An array draw first has its vertices copied out of
 * memory, through the arrays that load_arrays recorded, into an ordinary in-packet draw, so draw
 * is the single path that decodes vertices. It copies the register state into a Target, splits the
 * vertices into primitives and sends them through the raster helpers to fragment, which tests,
 * blends and stores one pixel at a time. failed_ and pixels_ are shared by the whole draw: draw
 * resets them, and fragment sets the first to stop the pixel loops and counts stored pixels in the
 * second. The fog and stipple tables filled by table_write stay as they are from one draw to the
 * next.
 */
#include "raster3d.h"

#include "raster3d_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::cordix {

namespace {

// Registers are written as a dword index times 4 because peek takes byte offsets: 0x70E becomes
// 0x1C38. kTweenSetup is no register but a value of a packet's format word.
constexpr uint32_t kTweenSetup = 0x8000, kBorder = 0x750 * 4, kColourKey = 0x74E * 4;
// Start of five consecutive face words for each texture unit. The starts are not evenly spaced, so
// they need a table rather than a stride.
constexpr uint32_t kCubeFaces[3] = {0x774 * 4, 0x780 * 4, 0x785 * 4};
constexpr uint32_t kFog = 0x706 * 4, kFogTableIndex = 0x754 * 4, kStippleRow = 0x732 * 4, kLineStipple = 0x734 * 4;
constexpr uint32_t kAlphaTest = 0x705 * 4, kBlend = 0x708 * 4, kZOffset = 0x709 * 4, kZPitch = 0x70A * 4,
                   kZControl = 0x70B * 4, kPipeline = 0x70E * 4, kColourControl = 0x70F * 4, kColourOffset = 0x710 * 4,
                   kWindow = 0x711 * 4, kColourPitch = 0x712 * 4, kSetup = 0x713 * 4, kStencil = 0x75F * 4,
                   kPlaneMask = 0x761 * 4, kUnit = 0x715 * 4, kUnitSize = 0x741 * 4, kTclControl = 0x714 * 4,
                   kViewport = 0x766 * 4;

// Reinterprets the bits, it does not convert the number: 0x3F800000 gives 1.0.
double as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

// Shifts and widths run red, green, blue, alpha. A width of 0 marks a channel the format lacks,
// which fragment reads as 1.0 and never stores. *l is left untouched when the format is unknown.
bool layout_of(uint32_t format, Layout* l) {
    switch (format) {
    case 3: *l = {2, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case 4: *l = {2, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case 6: *l = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    default: return false;
    }
}

// An index write sets the position and each data write stores one entry and moves on, wrapping at
// the table's end: after index 0xFE, three fog writes land in entries 254, 255 and 0. Any offset
// not tested for is taken as stipple data.
void Raster3D::table_write(uint32_t offset, uint32_t value) {
    if (offset == kFogTableIndex) fog_at_ = value & 0xFF;
    else if (offset == kFogTableIndex + 4) fog_table_[fog_at_++ & 0xFF] = uint8_t(value);
    else if (offset == kStippleRow) stipple_at_ = value & 0x1F;
    else stipple_[stipple_at_++ & 0x1F] = value;
}

// Returns the number of pixels stored. A rejected packet reports its fault and returns 0; a draw
// that fails midway returns what it had stored by then.
uint64_t Raster3D::draw(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    pixels_ = 0;
    failed_ = false;
    if (body.size() < 2) return fault_("3D vertex draw packet without its format and control words"), 0;
    const uint32_t format = body[0], control = body[1];
    // The tween stage's set-up: six vertices of three words, the factor in the last word.
    if (format == kTweenSetup) {
        // 20 words are the two header words plus six vertices of three words.
        if (body.size() != 20) return fault_("tween set-up packet of the wrong length"), 0;
        tcl_.set_tween(float(as_float(body.back())));
        return 0;
    }
    const bool tcl = regs.peek(kTclControl) & 0x10000;
    // Model-space vertices may carry a normal and tweening's second position and normal; screen-space
    // ones always have their rhw.
    const uint32_t high = tcl ? 0xF8050000u : 0x80000000u;
    // Beyond the flags of `high`, bits 12 and 13 are refused, and if any of bits 27 to 30 is set
    // then bits 27 and 28 must both be. Refusing unknown bits matters because a field of unknown
    // size would shift every field after it.
    if (!(format & 0x80000000u) || (format & 0xFFFF0000u & ~high) || (!tcl && !(format & 1)) || (format & 0x3000u) ||
        !colours_known(format) || ((format & 0x78000000u) && (format & 0x18000000u) != 0x18000000u))
        return fault_("3D vertex draw with a vertex format the model does not know"), 0;
    // Set k is there with its two-component or its three-component bit.
    static constexpr uint32_t kSet2[3] = {0x80, 0x100, 0x400}, kSet3[3] = {0x4000, 0x200, 0x800};
    // Four position words, one more if bit 15 is set, then the colours and sets. With a point size
    // and one two-component set, that is 4 + 1 + 2 = 7 plus the colours.
    size_t known = 4 + ((format >> 15) & 1) + colour_words(format);
    for (int set = 0; set < 3; ++set)
        known += (format & kSet3[set]) ? 3 : (format & kSet2[set]) ? 2 : 0;
    // The model-space layout differs, so this count replaces the one above instead of adding to
    // it.
    if (tcl) known = TclUnit::vertex_words(format);
    const uint32_t type = control & 0xF, count = control >> 16;
    if (((control >> 4) & 3) != 3) return fault_("3D vertex draw whose vertices are not in the packet"), 0;
    // Words past the known fields (coordinate sets the units cannot read) are stepped over.
    const size_t dwords = count ? (body.size() - 2) / count : known;
    // The second test catches the remainder the division dropped: 20 words for 3 vertices give 6
    // each, and 2 + 18 is not 22. With a count of 0 the packet must be exactly its two header
    // words.
    if (dwords < known || body.size() != 2 + dwords * count) return fault_("3D vertex draw packet of the wrong length"), 0;

    // The initialiser is positional and must follow the member order of Target. The pitch is in
    // pixels, scaled to bytes in fragment, and the window fields hold the size minus one: 0x27F
    // means 640.
    Target t{regs, {}, false, false, {}, regs.peek(kColourOffset), regs.peek(kColourPitch) & 0x1FFF,
             (regs.peek(kColourPitch) & 0x10000) ? tiling::kMacro : 0u, int(regs.peek(kWindow) & 0x7FF) + 1,
             int((regs.peek(kWindow) >> 16) & 0x7FF) + 1, false, false, false, false, false, false, false, false,
             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false, false, false, 0, 0, {}};
    const uint32_t cc = regs.peek(kColourControl), zc = regs.peek(kZControl), pipe = regs.peek(kPipeline);
    if (!layout_of((cc >> 10) & 0xF, &t.colour)) return fault_("3D vertex draw into a colour format the model does not know"), 0;
    t.blend = cc & 1, t.z_test = cc & 0x100, t.z_write = zc & 0x40000000u;
    // The stencil lives in the top byte of a 24-bit Z buffer's pixels.
    t.stencil = (cc & 0x80) && (zc & 0xF) == 2;
    // Any one of the three uses makes fragment touch the Z buffer, and only then is an unknown Z
    // format a fault.
    t.have_z = t.z_test || t.z_write || t.stencil;
    t.s_func = (zc >> 12) & 7, t.s_fail = (zc >> 16) & 7, t.s_pass = (zc >> 20) & 7, t.s_zfail = (zc >> 24) & 7;
    const uint32_t sw = regs.peek(kStencil);
    t.s_ref = sw & 0xFF, t.s_mask = (sw >> 16) & 0xFF, t.s_write = sw >> 24;
    t.z_offset = regs.peek(kZOffset), t.z_pitch = regs.peek(kZPitch) & 0x3FFF, t.z_func = (zc >> 4) & 7;
    switch (zc & 0xF) {
    case 0: t.z_bytes = 2, t.z_bits = 16; break;
    case 2: t.z_bytes = 4, t.z_bits = 24; break;
    case 4: t.z_bytes = 4, t.z_bits = 32; break;
    default:
        if (t.have_z) return fault_("3D vertex draw with a Z format the model does not know"), 0;
    }
    t.alpha_test = pipe & 0x800000, t.specular = pipe & 0x200000;
    const uint32_t fog = regs.peek(kFog);
    t.fog = pipe & 0x400000, t.fog_table = fog & 0x1000000, t.stipple = pipe & 1, t.line_stipple = pipe & 4;
    // A repeat field of 0 stands for 256, which also keeps line from dividing by zero.
    t.line_pattern = regs.peek(kLineStipple) & 0xFFFF, t.line_repeat = ((regs.peek(kLineStipple) >> 16) & 0xFF) ? (regs.peek(kLineStipple) >> 16) & 0xFF : 256;
    double fog_colour[4];
    unpack_colour(fog, fog_colour);
    // Only three channels are kept: the same register word holds the table fog flag in bit 24.
    std::copy(fog_colour, fog_colour + 3, t.fog_colour);
    t.alpha_ref = regs.peek(kAlphaTest) & 0xFF, t.alpha_func = (regs.peek(kAlphaTest) >> 8) & 7;
    t.src = (regs.peek(kBlend) >> 16) & 0x3F, t.dst = (regs.peek(kBlend) >> 24) & 0x3F;
    t.plane_mask = regs.peek(kPlaneMask);
    t.cull = regs.peek(kSetup) & 0x1F, t.flat = ((regs.peek(kSetup) >> 8) & 3) == 1;
    // Unit n takes its two enables from bits 4 + n and 12 + n of the pipeline word and six
    // registers from a block of 24 bytes. Unit 2 therefore uses bits 6 and 14 and starts at kUnit
    // + 48.
    for (uint32_t n = 0; n < 3; ++n) {
        TextureUnit& u = t.unit[n];
        const uint32_t at = kUnit + 24 * n;
        u = {bool(pipe & (0x10u << n)), bool(pipe & (0x1000u << n)), regs.peek(at), regs.peek(at + 4), regs.peek(at + 8),
             regs.peek(at + 12), regs.peek(at + 16), regs.peek(at + 20), regs.peek(kUnitSize + 8 * n), regs.peek(kUnitSize + 8 * n + 4),
             regs.peek(kBorder + 4 * n), {}};
        for (uint32_t i = 0; i < 5; ++i) u.faces[i] = regs.peek(kCubeFaces[n] + 4 * i);
        // With no stage enabled on any unit, fragment skips combine and the diffuse colour passes
        // straight through.
        t.combiners = t.combiners || u.stage;
        t.textured = t.textured || u.on;
    }
    t.bump = bump_state(regs);
    t.key = regs.peek(kColourKey), t.key_mask = regs.peek(kColourKey + 4);

    // Bounds are inclusive, so a width of 640 gives a last column of 639.
    t.clip = {0, 0, t.width - 1, t.height - 1};
    if (tcl) TclUnit::view(regs, &t.clip, &t.z_min, &t.z_max);
    std::vector<Vertex> v(count);
    std::vector<TclUnit::ClipVertex> cv(tcl ? count : 0);
    // Screen-space positions through the viewport's x and y terms.
    const bool scaled = !tcl && (regs.peek(kSetup) & 0x1000000);
    double vp[4];
    for (int i = 0; i < 4; ++i) vp[i] = as_float(regs.peek(kViewport + 4 * i));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* w = &body[2 + dwords * i];
        Vertex& o = v[i];
        if (tcl) {
            cv[i] = tcl_.vertex(w, format, regs);
            // Both forms are kept: triangles and lines are clipped from cv before projection,
            // while rectangles and the facing test of type 10 use the projected v.
            o = TclUnit::project(cv[i], regs);
            continue;
        }
        // A vertex without colours is drawn opaque white with no specular, so it leaves texture
        // colours unchanged when multiplied.
        o = {as_float(w[0]), as_float(w[1]), as_float(w[2]), as_float(w[3]), {1, 1, 1, 1}, {0, 0, 0, 0}, {}};
        if (scaled) o.x = o.x * vp[0] + vp[1], o.y = o.y * vp[2] + vp[3];
        size_t k = 4;
        if (format & 0x8000) ++k;  // the point size
        // read_colours returns the words it consumed, so k must be advanced here before the
        // coordinate sets are read.
        k += read_colours(w + k, format, o.diffuse, o.specular);
        for (uint32_t set = 0; set < 3; ++set) {
            if (!(format & (kSet2[set] | kSet3[set]))) continue;
            o.tex[set][0] = as_float(w[k]), o.tex[set][1] = as_float(w[k + 1]);
            if (format & kSet3[set]) o.w[set] = as_float(w[k + 2]);
            k += (format & kSet3[set]) ? 3 : 2;
        }
    }
    // Flat shading gives a primitive the colours of its provoking vertex (0x713 bits 7-6), counted in
    // the order the primitive's vertices come: (i, i + 1, i + 2) for lists, three-vertex primitives
    // and a strip's even triangles, (i + 1, i, i + 2) for its odd ones, (0, i, i + 1) for the fan's
    // triangle drawn from vertex i.
    const uint32_t provoking = (regs.peek(kSetup) >> 6) & 3;
    // (The fog factor in the specular alpha stays each vertex's.)
    auto flat = [&](raster::Vertex& o, size_t from) {
        // Reads from the vertex arrays, not from the caller's copies, so recolouring one copy
        // cannot affect the next.
        const raster::Vertex& f = tcl ? cv[from].v : v[from];
        std::copy(f.diffuse, f.diffuse + 4, o.diffuse), std::copy(f.specular, f.specular + 3, o.specular);
    };
    // a, b, c give the drawing order and `order` the sequence in which the provoking vertex is
    // counted. For the odd strip triangle at i = 1, order is {2, 1, 3}, so a provoking value of 2
    // picks vertex 3. The value 3 falls back to the first.
    auto tri = [&](size_t a, size_t b, size_t c, const size_t (&order)[3]) {
        const size_t from = order[provoking < 3 ? provoking : 0];
        if (tcl) {
            TclUnit::ClipVertex p[3] = {cv[a], cv[b], cv[c]};
            if (t.flat)
                for (auto& x : p) flat(x.v, from);
            return clipped_triangle(t, p[0], p[1], p[2]);
        }
        Vertex p[3] = {v[a], v[b], v[c]};
        if (t.flat)
            for (auto& x : p) flat(x, from);
        triangle(t, p[0], p[1], p[2]);
    };
    // The caller picks the colour source `from`, which need not be an end of the line: type 9 and
    // type 10 may take it from the third vertex.
    auto seg = [&](size_t a, size_t b, size_t from) {
        if (tcl) {
            TclUnit::ClipVertex p[2] = {cv[a], cv[b]};
            if (t.flat)
                for (auto& x : p) flat(x.v, from);
            return clipped_line(t, p[0], p[1]);
        }
        Vertex p[2] = {v[a], v[b]};
        if (t.flat)
            for (auto& x : p) flat(x, from);
        line(t, p[0], p[1]);
    };
    // The provoking vertex of a line of two and of a three-vertex primitive from i.
    auto of2 = [&](size_t i) { return i + (provoking == 1 ? 1 : 0); };
    auto of3 = [&](size_t i) { return i + (provoking < 3 ? provoking : 0); };
    // Vertices left over from an incomplete primitive are ignored: 7 vertices of type 4 give
    // triangles at 0 and 3. The bounds add to i rather than subtract from size(), which would wrap
    // for an empty draw.
    switch (type) {
    // A point is drawn as a line from a vertex to itself.
    case 1: for (size_t i = 0; i < v.size(); ++i) seg(i, i, i); break;
    case 2: for (size_t i = 0; i + 1 < v.size(); i += 2) seg(i, i + 1, of2(i)); break;
    case 3: for (size_t i = 0; i + 1 < v.size(); ++i) seg(i, i + 1, of2(i)); break;
    case 4: for (size_t i = 0; i + 2 < v.size(); i += 3) tri(i, i + 1, i + 2, {i, i + 1, i + 2}); break;
    // Passing vertex 0 last only rotates the fan's triangle (0, i, i + 1), so the sign of its
    // area, and with it culling, stays the same.
    case 5: for (size_t i = 1; i + 1 < v.size(); ++i) tri(i, i + 1, 0, {0, i, i + 1}); break;
    case 6:
        // Odd triangles swap their first two vertices, since a strip's winding alternates and
        // culling would otherwise drop every second one.
        for (size_t i = 0; i + 2 < v.size(); ++i) i % 2 ? tri(i + 1, i, i + 2, {i + 1, i, i + 2}) : tri(i, i + 1, i + 2, {i, i + 1, i + 2});
        break;
    // Rectangles do not go through tri: they take no clipping step and get their colours from the
    // first vertex, whatever the shading mode.
    case 8: for (size_t i = 0; i + 2 < v.size(); i += 3) rectangle(t, v[i], v[i + 1], v[i + 2]); break;
    // Three vertices make one point at the first of them; the other two can only supply its flat
    // colour.
    case 9: for (size_t i = 0; i + 2 < v.size(); i += 3) seg(i, i, of3(i)); break;
    // Draws just the first edge of each three-vertex group, and only if the triangle they form
    // passes the culling mode.
    case 10:
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            if (faces(t, v[i], v[i + 1], v[i + 2])) seg(i, i + 1, of3(i));
        break;
    default: fault_("3D vertex draw of a primitive type the model does not know"); break;
    }
    return pixels_;
}

// The packet is a count, then for each pair of arrays one word of sizes followed by their
// addresses. Old arrays are dropped first, so a bad packet leaves none and later array draws
// fault.
void Raster3D::load_arrays(const std::vector<uint32_t>& body) {
    arrays_.clear();
    const uint32_t n = body.empty() ? 0 : body[0];
    // Three arrays need 3 addresses, 2 size words and the count, 6 words in all. Testing n > 12
    // first keeps the sum from overflowing on a huge count.
    if (n > 12 || body.size() != size_t(n + (n + 1) / 2 + 1)) return fault_("vertex-array packet of the wrong length");
    for (uint32_t i = 0, at = 1; i < n; i += 2) {
        const uint32_t sizes = body[at++];
        for (uint32_t j = i; j < i + 2 && j < n; ++j) {
            // The low half describes the pair's first array and the high half its second. Both
            // byte fields count dwords and are scaled by 4 when vertices are fetched.
            const uint32_t b = sizes >> (16 * (j - i));
            arrays_.push_back({b & 0xFF, (b >> 8) & 0xFF, body[at++]});
        }
    }
}

uint64_t Raster3D::draw_indexed(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    if (body.size() < 2) return fault_("indexed draw packet without its format and control words"), 0;
    const uint32_t control = body[1], count = control >> 16;
    if (((control >> 4) & 3) != 1) return fault_("indexed draw whose vertices are not fetched from the arrays"), 0;
    // Type 7 carries four indices a triangle (the fourth is not read) while the count says three.
    const bool entries = (control & 0xF) == 7;
    if (entries && count % 3) return fault_("indexed draw of four-index entries whose count is not whole triangles"), 0;
    // A count of 6 in type 7 means two triangles, hence 8 stored indices.
    const uint32_t words = entries ? count / 3 * 4 : count;
    // Two or more indices a word each are 32-bit ones.
    const bool wide = !entries && words >= 2 && body.size() == 2 + size_t(words);
    // 16-bit indices are packed two to a word and rounded up, so 5 take 3 words. A lone index
    // fills one word at either size and is read as 16 bits.
    if (!wide && body.size() != 2 + size_t(words + 1) / 2) return fault_("indexed draw packet of the wrong length"), 0;
    std::vector<uint32_t> indices;
    // The low half of each word comes first. For type 7 every fourth index is dropped, so exactly
    // `count` indices remain.
    for (uint32_t k = 0; k < words; ++k)
        if (wide) indices.push_back(body[2 + k]);
        else if (!entries || k % 4 != 3) indices.push_back((body[2 + k / 2] >> (16 * (k % 2))) & 0xFFFF);
    // With the fourth indices gone, type 7 is a plain triangle list, so it is passed on as type 4.
    return fetch_and_draw(body[0], entries ? (control & ~0xFu) | 4 : control, indices, regs);
}

uint64_t Raster3D::draw_buffer(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    if (body.size() != 2) return fault_("vertex-buffer draw packet of the wrong length"), 0;
    const uint32_t control = body[1], count = control >> 16;
    if (((control >> 4) & 3) != 2) return fault_("vertex-buffer draw whose vertices are not read from the arrays in order"), 0;
    // Reading in order is an indexed draw with indices 0, 1, 2 and so on, which lets both kinds
    // share one fetch path.
    std::vector<uint32_t> indices(count);
    for (uint32_t k = 0; k < count; ++k) indices[k] = k;
    return fetch_and_draw(body[0], control, indices, regs);
}

// The same draw with the vertices fetched from the arrays into the packet.
uint64_t Raster3D::fetch_and_draw(uint32_t format, uint32_t control, const std::vector<uint32_t>& indices, const RegisterWindow& regs) {
    if (arrays_.empty()) return fault_("array draw without vertex arrays"), 0;
    // Rewrites the vertex source field to 3, in the packet, because draw accepts nothing else: a
    // control of 0x00030024 becomes 0x00030034.
    std::vector<uint32_t> direct{format, (control & 0xFFFFu & ~0x30u) | 0x30u | uint32_t(indices.size()) << 16};
    for (const uint32_t index : indices) {
        for (const Array& a : arrays_) {
            // Computed in 64 bits so that a large index cannot wrap round to a low address. Base
            // 0x1000 with stride 8 and index 3 gives 0x1060.
            const uint64_t at = uint64_t{a.address} + 4ull * a.stride * index;
            const uint8_t* src = at + 4ull * a.size <= 0xFFFFFFFFull ? mem_.host(uint32_t(at), 4 * a.size) : nullptr;
            if (!src) return fault_("array draw fetches a vertex outside memory"), 0;
            for (uint32_t w = 0; w < a.size; ++w) {
                uint32_t v;
                std::memcpy(&v, src + 4 * w, 4);
                direct.push_back(v);
            }
        }
    }
    // draw checks the length again, so arrays that supply fewer words than the format needs are
    // reported there.
    return draw(direct, regs);
}

namespace {

// The culling word's mode: 0x18 drops negative areas, 0x19 positive ones.
raster::Cull cull_of(uint32_t mode) {
    // Any other mode culls nothing.
    return mode == 0x18 ? raster::Cull::kNegative : mode == 0x19 ? raster::Cull::kPositive : raster::Cull::kNone;
}

}  // namespace

bool Raster3D::faces(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) const {
    return raster::faces(a, b, c, cull_of(t.cull));
}

void Raster3D::triangle(const Target& t, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    raster::triangle(v0, v1, v2, cull_of(t.cull), t.flat, t.textured, t.clip,
                     [&](int x, int y, const double* d, const double* s, double z, const Coords& tc) {
                         // The 32 x 32 pattern is fixed to the screen, not to the triangle: pixel
                         // (35, 2) tests bit 3 of row 2. A masked pixel skips fragment altogether,
                         // so its Z and stencil stay unchanged too.
                         if (!t.stipple || ((stipple_[y & 31] >> (x & 31)) & 1)) fragment(t, x, y, d, s, z, tc);
                         return !failed_;
                     });
}

void Raster3D::clipped_triangle(const Target& t, const TclUnit::ClipVertex& a, const TclUnit::ClipVertex& b,
                                const TclUnit::ClipVertex& c) {
    const std::vector<TclUnit::ClipVertex> poly = tcl_.clip({a, b, c}, t.regs);
    // The clipped polygon is drawn as a fan from its first vertex: 5 vertices give 3 triangles,
    // and fewer than 3 give none.
    for (size_t k = 1; k + 1 < poly.size(); ++k)
        triangle(t, TclUnit::project(poly[0], t.regs), TclUnit::project(poly[k], t.regs), TclUnit::project(poly[k + 1], t.regs));
}

// a and b are taken by value because clip_line moves them; `first` keeps the uncut start for flat
// shading.
void Raster3D::clipped_line(const Target& t, TclUnit::ClipVertex a, TclUnit::ClipVertex b) {
    const TclUnit::ClipVertex first = a;
    if (!tcl_.clip_line(a, b, t.regs)) return;
    // Flat shading keeps the first vertex's colours where the cut moved it.
    if (t.flat) std::copy(first.v.diffuse, first.v.diffuse + 4, a.v.diffuse), std::copy(first.v.specular, first.v.specular + 3, a.v.specular);
    line(t, TclUnit::project(a, t.regs), TclUnit::project(b, t.regs));
}

void Raster3D::line(const Target& t, const Vertex& a, const Vertex& b) {
    // A vertex past the guard band draws nothing, and its position may not fit the pattern's count.
    if (!raster::drawable(a) || !raster::drawable(b)) return;
    // The pattern counts the pixels along the major axis from the line's first.
    const bool xmajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    // A start far off the target (its pixels all cut) counts from 0: its rounding fits no int.
    const double at = xmajor ? a.x : a.y;
    const int first = std::fabs(at) < 1e9 ? int(std::floor(float(at) + 0.5f)) : 0;
    raster::line(a, b, t.flat, t.clip, [&](int x, int y, const double* d, const double* s, double z, const Coords& tc) {
        // The distance is absolute since a line may run either way. With a repeat of 2, pixel 5
        // tests bit 2, and the 16-bit pattern starts over after 32 pixels.
        const auto k = uint32_t(std::abs((xmajor ? x : y) - first));
        if (!t.line_stipple || ((t.line_pattern >> ((k / t.line_repeat) % 16)) & 1)) fragment(t, x, y, d, s, z, tc);
        return !failed_;
    });
}

void Raster3D::rectangle(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!raster::drawable(a) || !raster::drawable(b) || !raster::drawable(c)) return;
    const auto first = [](double e) { return int(std::ceil(e)); };
    // Both edges round up, which makes the range half open: 1.5 to 4.0 covers pixels 2 and 3, and
    // rectangles that share an edge do not draw a pixel twice. The corners may come in any order.
    const int x0 = std::max(0, first(std::min({a.x, b.x, c.x}))), x1 = std::min(t.width, first(std::max({a.x, b.x, c.x})));
    const int y0 = std::max(0, first(std::min({a.y, b.y, c.y}))), y1 = std::min(t.height, first(std::max({a.y, b.y, c.y})));
    for (int y = y0; y < y1 && !failed_; ++y)
        for (int x = x0; x < x1 && !failed_; ++x) {
            // Coordinates, colours and depth are constant over the rectangle, all from its first
            // vertex.
            Coords tc{};
            std::memcpy(tc.uv, a.tex, sizeof tc.uv);
            fragment(t, x, y, a.diffuse, a.specular, a.z, tc);
        }
}

// Colour is settled before the Z buffer is touched, so a pixel dropped by the key or the alpha
// test changes neither depth nor stencil.
void Raster3D::fragment(const Target& t, int x, int y, const double* diffuse, const double* specular, double z, const Coords& tc) {
    if (z < t.z_min || z > t.z_max) return;
    double c[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
    // Cleared for each pixel, as a value left from the previous one would drop this pixel as well.
    keyed_ = false;
    if (t.combiners && !combine(t, tc, diffuse, specular, c)) return void(failed_ = true);
    if (keyed_) return;
    if (t.specular)
        for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] + specular[k], 1.0);
    if (t.fog) {
        // The factor of vertex fog is the specular alpha; table fog reads the table at z x 255,
        // linearly between its entries.
        double f = specular[3];
        if (t.fog_table) {
            const double at = std::clamp(z, 0.0, 1.0) * 255;
            // Capping j keeps the read inside the table at z = 1, where i is already 255. At z =
            // 0.5 the position is 127.5, halfway between entries 127 and 128.
            const int i = int(at), j = std::min(i + 1, 255);
            f = (fog_table_[i] + (at - i) * (fog_table_[j] - fog_table_[i])) / 255;
        }
        f = std::clamp(f, 0.0, 1.0);
        // A factor of 1 keeps the pixel's colour and 0 gives pure fog; alpha is not fogged.
        for (int k = 0; k < 3; ++k) c[k] = f * c[k] + (1 - f) * t.fog_colour[k];
    }
    if (t.alpha_test && !raster::compare(t.alpha_func, uint64_t(std::lround(std::clamp(c[3], 0.0, 1.0) * 255)), t.alpha_ref)) return;
    if (t.have_z) {
        uint8_t* zp = mem_.pixel(t.z_offset, t.z_pitch * t.z_bytes, tiling::kMacroMicro, uint32_t(x) * t.z_bytes, uint32_t(y), t.z_bytes);
        if (!zp) return fault_("3D vertex draw: Z outside video memory"), void(failed_ = true);
        // Zeroed first because a 16-bit Z fills only the low two bytes, which assumes a
        // little-endian host.
        uint32_t stored = 0;
        std::memcpy(&stored, zp, t.z_bytes);
        const uint64_t mask = t.z_bits == 32 ? 0xFFFFFFFFull : (1ull << t.z_bits) - 1;
        const auto value = uint64_t(std::llround(std::clamp(z, 0.0, 1.0) * double(mask)));
        const uint32_t s = stored >> 24;
        // Bits outside the write mask keep their old value: 0xA5 with mask 0x0F and a result of
        // 0x3C becomes 0xAC. `stored` is captured by reference, so a depth written just before is
        // carried along and not undone.
        auto update = [&](uint32_t op) {
            if (!t.stencil) return;
            stored = (stored & 0x00FFFFFF) | ((s & ~t.s_write) | (raster::stencil_op(op, s, t.s_ref) & t.s_write)) << 24;
            std::memcpy(zp, &stored, t.z_bytes);
        };
        // Exactly one stencil operation applies per pixel: failing here skips the depth test, and
        // failing depth uses its own operation. Both end the pixel before any colour is written.
        if (t.stencil && !raster::compare(t.s_func, t.s_ref & t.s_mask, s & t.s_mask)) return update(t.s_fail);
        if (t.z_test && !raster::compare(t.z_func, value, stored & mask)) return update(t.s_zfail);
        if (t.z_write) {
            // Replaces only the depth bits; in the 24-bit format the stencil byte above them
            // survives.
            stored = uint32_t((stored & ~mask) | value);
            std::memcpy(zp, &stored, t.z_bytes);
        }
        update(t.s_pass);
    }
    const Layout& l = t.colour;
    uint8_t* p = mem_.pixel(t.colour_offset, t.colour_pitch * l.bytes, t.colour_tiling, uint32_t(x) * l.bytes, uint32_t(y), l.bytes);
    if (!p) return fault_("3D vertex draw outside video memory"), void(failed_ = true);
    uint32_t old = 0;
    std::memcpy(&old, p, l.bytes);
    double d[4];
    for (int k = 0; k < 4; ++k) d[k] = l.bits[k] ? double((old >> l.shift[k]) & ((1u << l.bits[k]) - 1)) / double((1u << l.bits[k]) - 1) : 1.0;
    if (t.blend) {
        double out[4];
        // Results go to a separate array because blend_factor reads all of c, and overwriting it
        // in place would feed blended channels into the later ones.
        for (int k = 0; k < 4; ++k) out[k] = c[k] * raster::blend_factor(t.src, k, c, d) + d[k] * raster::blend_factor(t.dst, k, c, d);
        std::copy(out, out + 4, c);
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!l.bits[k]) continue;
        // Rounded in single precision, as the channels are kept.
        const float max = float((1u << l.bits[k]) - 1);
        // The clamp is needed because blending can push a channel past 1, which would spill into
        // its neighbour's bits. In 5 bits, 0.5 gives 15.5 and is stored as 16.
        v |= uint32_t(std::lround(std::clamp(float(c[k]), 0.0f, 1.0f) * max)) << l.shift[k];
    }
    // Set bits of the plane mask take the new pixel and clear bits keep what memory held.
    v = (v & t.plane_mask) | (old & ~t.plane_mask);
    std::memcpy(p, &v, l.bytes);
    ++pixels_;
}

}  // namespace sim::cordix
