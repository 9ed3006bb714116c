/*
 * Executes 3D packets against video memory and keeps track of Z blocks that have been cleared only
 * in a mask. Immediate rectangles are checked and rasterised here pixel by pixel, with attributes
 * taken from planes through the three vertices, while the other draws go to raster_. A fast Z
 * clear writes no pixels: it marks blocks in cleared_ and stores their value in clear_value_. The
 * value reaches memory later, either just before a raster_ draw or through an immediate rectangle
 * whose registers ask for decompression. Both paths then reset the block's mask byte and its mark,
 * so a block is written once per clear.
 */
#include "engine3d.h"

#include "sim/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::cordix {

namespace {

// Gives 0 for a format without a case here, which draw() takes as a reason to fault.
uint32_t bytes_of_format(uint32_t format) {
    switch (format) {
    case 7: case 9: return 1;
    case 3:
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// Copies the bits rather than converting the number; memcpy does this without breaking the
// aliasing rules.
float as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// The colour channels of a format (and a 32 bpp texel's alpha).
std::vector<Channel> channels_of(uint32_t format) {
    // Channels run from the lowest bits up, blue first. The default also serves format 6; draw()
    // has refused unknown formats before it asks for channels.
    switch (format) {
    case 3: return {{0, 5}, {5, 5}, {10, 5}};
    case 4: return {{0, 5}, {5, 6}, {11, 5}};
    case 7: case 9: return {{0, 8}};
    default: return {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
    }
}

// One attribute over the primitive: the plane through its value at the three vertices.
struct Plane {
    double at0, x0, y0, dx, dy;
    Plane(const double (&x)[3], const double (&y)[3], const double (&a)[3]) : at0(a[0]), x0(x[0]), y0(y[0]) {
        double d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        dx = ((a[1] - a[0]) * (y[2] - y[0]) - (a[2] - a[0]) * (y[1] - y[0])) / d;
        dy = ((x[1] - x[0]) * (a[2] - a[0]) - (x[2] - x[0]) * (a[1] - a[0])) / d;
    }
    double operator()(double x, double y) const { return at0 + dx * (x - x0) + dy * (y - y0); }
};

// Y, U and V in the buffer's RGB channels: BT.601 studio range in the integer form the converter uses
// (8 fraction bits), each channel clamped and cut to its width. yuv_to_rgb takes a texel of a packed
// 4:2:2 pair (Y0 U Y1 V for YUY2, U Y0 V Y1 for UYVY).
uint32_t rgb_of(int32_t y, int32_t u, int32_t v, const std::vector<Channel>& channels) {
    // Removing the offsets first puts black at zero: Y 16 with U and V at 128 gives 0 in each
    // channel, and Y 235 gives (298 * 219 + 128) >> 8 = 255.
    y -= 16, u -= 128, v -= 128;
    const int32_t rgb[3] = {(298 * y + 409 * v + 128) >> 8, (298 * y - 208 * v - 100 * u + 128) >> 8, (298 * y + 516 * u + 128) >> 8};
    uint32_t out = 0;
    // Stops after three channels, so a fourth one, the alpha of a 32 bpp format, stays zero.
    for (size_t k = 0; k < 3 && k < channels.size(); ++k) {
        const auto c8 = static_cast<uint32_t>(std::clamp(rgb[2 - k], 0, 255));  // channels run blue, green, red
        out |= (c8 >> (8 - channels[k].bits)) << channels[k].shift;
    }
    return out;
}

// Any texture format other than YUY2 is read as UYVY, so the caller must pass one of the two. For
// the second texel of a UYVY pair, Y comes from byte 3, U from byte 0 and V from byte 2.
uint32_t yuv_to_rgb(uint32_t texture, const uint8_t* pair, bool second, const std::vector<Channel>& channels) {
    const bool yuy2 = texture == reg3d::kTextureYUY2;
    return rgb_of(pair[yuy2 ? (second ? 2 : 0) : (second ? 3 : 1)], pair[yuy2 ? 1 : 0], pair[yuy2 ? 3 : 2], channels);
}

}  // namespace

// An opcode that matches none of the tests ends up in clear_mask(), which checks the packet's
// length and fill word.
void Engine3D::execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    using namespace reg3d;
    if (opcode == kDrawImmediate) return draw(body, regs);
    if (opcode == kDrawVertices || opcode == kDrawIndexed || opcode == kDrawBuffer) {
        // Fast-cleared blocks exist only as marks until now; their values must be in video memory
        // before raster_ draws.
        if (cleared_count_) write_out_cleared(regs);
        pixels_ += opcode == kDrawVertices ? raster_.draw(body, regs)
                   : opcode == kDrawIndexed ? raster_.draw_indexed(body, regs)
                                            : raster_.draw_buffer(body, regs);
        ++drawn_;
        return;
    }
    if (opcode == kLoadArrays) return raster_.load_arrays(body);
    clear_mask(body, regs);
}

// The body holds the first mask index, a count of units and the fill word. The clear is fast when
// it starts at the mask base held in the register and that base has been written; then the blocks
// are also marked with their clear value.
void Engine3D::clear_mask(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    if (body.size() != 3) return fault_("Z-mask clear packet of the wrong length");
    const bool fast = mask_base_written_ && regs.peek(mask_base_register()) == body[0];
    const uint32_t unit = wide_mask() ? 32 : 2, fill = body[2];
    // A fast fill must be a multiple of 0x00400040 with a factor up to 0xFF: 0x00C000C0 passes
    // with factor 3. A wide mask accepts zero alone, and a clear that is not fast accepts just
    // 0xC000C000.
    const bool known = wide_mask() ? fill == 0 : fast ? fill % 0x00400040u == 0 && fill / 0x00400040u <= 0xFF : fill == 0xC000C000u;
    if (!known) return fault_("Z-mask clear with a fill word of another family");
    // The sum is formed in 64 bits because a count of 0x80000000 with unit 2 would wrap to 0 in 32
    // bits and pass.
    if (uint64_t{body[0]} + uint64_t{body[1]} * unit > zmask_.size()) return fault_("Z-mask clear outside the Z mask");
    const uint32_t value = regs.peek(mask_base_register() - 4);
    for (uint32_t i = body[0]; i < body[0] + body[1] * unit; ++i) {
        // Even entries take the lowest byte of the fill and odd ones the byte above: 0xC000C000
        // gives 0x00 and 0xC0 in turn.
        zmask_[i] = static_cast<uint8_t>(fill >> (8 * (i % 2)));
        // Runs for slow clears too, so that a value from an earlier fast clear is not written over
        // the block later. For fast clears it must come before the new mark, or a block cleared
        // twice would be counted twice.
        forget_cleared(i);
        if (fast) cleared_[i] = 1, clear_value_[i] = value, ++cleared_count_;
    }
    ++drawn_;
}

// The blocks of the bound Z buffer under the window, from its mask base, written out with their value.
void Engine3D::write_out_cleared(const RegisterWindow& regs) {
    const uint32_t format = regs.peek(0x70B * 4) & 0xF, window = regs.peek(0x711 * 4);
    const uint32_t bytes = format == 0 ? 2 : format == 2 || format == 4 ? 4 : 0;
    const uint32_t z = regs.peek(0x709 * 4), pitch = regs.peek(0x70A * 4) & 0x3FFF, mask = regs.peek(mask_base_register());
    const uint32_t bw = wide_mask() ? 4 : 8, bh = wide_mask() ? 2 : 8;
    if (!bytes || pitch % bw) return;
    // The window field holds the last row, and adding bh rounds up to whole blocks: with bh 8,
    // last row 479 gives 487 / 8 = 60 block rows and 480 gives 61.
    const uint32_t rows = (((window >> 16) & 0x7FF) + bh) / bh, columns = pitch / bw;
    for (uint32_t by = 0; by < rows; ++by)
        for (uint32_t bx = 0; bx < columns; ++bx) {
            const uint64_t at = uint64_t{mask} + uint64_t{by} * columns + bx;
            if (at >= cleared_.size() || !cleared_[at]) continue;
            for (uint32_t j = 0; j < bh; ++j)
                for (uint32_t i = 0; i < bw; ++i) {
                    uint8_t* p = mem_.pixel(z, pitch * bytes, tiling::kMacroMicro, (bx * bw + i) * bytes, by * bh + j, bytes);
                    if (!p) return fault_("fast-cleared Z block outside video memory");
                    std::memcpy(p, &clear_value_[at], bytes);
                    ++pixels_;
                }
            zmask_[at] = 0;
            forget_cleared(at);
        }
}

// Fills every block the rectangle touches that is still held in short form. A fast-cleared block
// gets its clear value, a block with bit 0 set in its mask byte gets its first pixel repeated, and
// the others are left alone. As the mask byte is reset afterwards, a second pass over the same
// area changes nothing.
void Engine3D::decompress(const double (&x)[3], const double (&y)[3], const RegisterWindow& regs) {
    using namespace reg3d;
    const uint32_t bpp = ((regs.peek(kColourFormat) >> 10) & 0xF) == 6 ? 4 : 2, size = regs.peek(kColourSize);
    const uint32_t z = regs.peek(kDepthOffset), pitch = regs.peek(kDepthPitch), mask = regs.peek(kZMaskOffset);
    const auto x0 = static_cast<int32_t>(std::min({x[0], x[1], x[2]})), y0 = static_cast<int32_t>(std::min({y[0], y[1], y[2]}));
    // x1 and y1 are the last pixel, not one past it, which is why the block loops run with <=. A
    // rectangle up to 640 on a size field of 639 ends at 639, in block 79 when blocks are 8 wide.
    const int32_t x1 = std::min(static_cast<int32_t>(std::max({x[0], x[1], x[2]})), static_cast<int32_t>(size & 0xFFFF));
    const int32_t y1 = std::min(static_cast<int32_t>(std::max({y[0], y[1], y[2]})), static_cast<int32_t>(size >> 16));
    const int32_t bw = wide_mask() ? 4 : 8, bh = wide_mask() ? 2 : 8;
    ++drawn_, ++decompressions_;
    if (x0 < 0 || y0 < 0 || pitch % uint32_t(bw)) return fault_("Z decompression over an unusable rectangle or pitch");
    for (int32_t by = y0 / bh; by <= y1 / bh; ++by)
        for (int32_t bx = x0 / bw; bx <= x1 / bw; ++bx) {
            const uint64_t at = uint64_t{mask} + uint64_t(by) * (pitch / uint32_t(bw)) + uint64_t(bx);
            if (at >= zmask_.size()) return fault_("Z decompression reads outside the Z mask");
            const bool cleared = cleared_[at];
            if (!cleared && !(zmask_[at] & 1)) continue;
            // For a block that is not fast-cleared this value is a placeholder, replaced below by
            // the block's first pixel.
            uint32_t v = clear_value_[at];
            if (!cleared) {
                const uint8_t* first = mem_.pixel(z, pitch * bpp, tiling::kMacroMicro, uint32_t(bx * bw) * bpp, uint32_t(by * bh), bpp);
                if (!first) return fault_("Z decompression outside video memory");
                std::memcpy(&v, first, bpp);
            }
            for (int32_t j = 0; j < bh; ++j)
                for (int32_t i = 0; i < bw; ++i) {
                    uint8_t* p = mem_.pixel(z, pitch * bpp, tiling::kMacroMicro, uint32_t(bx * bw + i) * bpp, uint32_t(by * bh + j), bpp);
                    if (!p) return fault_("Z decompression outside video memory");
                    std::memcpy(p, &v, bpp);
                    ++pixels_;
                }
            zmask_[at] = 0;
            forget_cleared(at);
        }
}

// Draws one rectangle given by three corners. Registers and formats are checked before the first
// pixel is written, but a bad address found inside the loops faults midway, and the pixels already
// written stay.
void Engine3D::draw(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    using namespace reg3d;
    const bool planar = !body.empty() && body[0] == kPlanarYuv;
    bool textured = !body.empty() && (body[0] == kTextured || planar), shaded = !body.empty() && body[0] == kShaded;
    // Words per vertex: position plus two coordinate pairs for planar YUV, position plus one pair
    // for other textures, position plus a packed colour for shaded. With the two leading words,
    // valid bodies have 20, 14 or 11 words.
    size_t stride = planar ? 6 : textured ? 4 : 3;
    if (!(textured || shaded) || body.size() != 2 + 3 * stride || body[1] != kRectangleList)
        return fault_("3D draw packet that is not a three-vertex rectangle list");
    double x[3], y[3], a[4][3];  // a: u and v (and the chroma planes' u and v), or the colour's blue, green, red and alpha
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t* w = &body[2 + stride * i];
        x[i] = as_float(w[0]);
        y[i] = as_float(w[1]);
        // Byte k of the packed colour becomes attribute k, so blue comes first, in the order
        // channels_of() uses.
        for (unsigned k = 0; k < 4; ++k)
            a[k][i] = textured ? (k < stride - 2 ? as_float(w[2 + k]) : 0) : double((w[2] >> (8 * k)) & 0xFF);
    }
    // Must come before the format checks below: with colour writes off, the colour and texture
    // formats do not matter to this pass.
    if ((regs.peek(kColourFormat) & kNoColourWrites) && (regs.peek(kZStencil) & kDecompress) == kDecompress)
        return decompress(x, y, regs);
    uint32_t format = (regs.peek(kColourFormat) >> 10) & 0xF, texture = regs.peek(kTextureFormat) & 0x1F;
    uint32_t bpp = bytes_of_format(format);
    // Texture formats name 8 bpp by 2 (and the plane of planar YUV by 0) where the colour buffer names
    // them by 7 (and 9); packed YUV textures are
    // drawn into RGB buffers, converted.
    const bool yuv = textured && !planar && (texture == kTextureYUY2 || texture == kTextureUYVY);
    if ((yuv || planar) && (!(regs.peek(kFilter) & kYuvToRgb) || format == 7 || format == 9))
        return fault_("3D draw of a YUV texture without conversion to RGB");
    if (planar && (texture != kTexturePlane || (regs.peek(kUnit1 + 4) & 0x1F) != kTexturePlane ||
                   (regs.peek(kUnit2 + 4) & 0x1F) != kTexturePlane))
        return fault_("3D draw of planar YUV from textures that are not 8-bit planes");
    if (!bpp || (textured && !yuv && !planar && texture != (format == 7 ? 2u : format == 9 ? 0u : format)))
        return fault_("3D draw with a colour-buffer or texture format the model does not convert");
    const uint32_t tex_bpp = yuv ? 2 : bpp;
    uint32_t dst = regs.peek(kColourOffset), dst_size = regs.peek(kColourSize), dst_pitch = regs.peek(kColourPitch);
    // The pitch register holds 32 less than the pitch used, so a value of 0 means 32.
    uint32_t tex = regs.peek(kTextureOffset), tex_size = regs.peek(kTextureSize), tex_pitch = regs.peek(kTexturePitch) + 32;
    // The low bits of the offset register carry tiling flags; they are masked off wherever the
    // address is used.
    const uint32_t tex_tiling = ((tex & 0x4) ? tiling::kMacro : 0) | ((tex & 0x8) ? tiling::kMicro : 0);
    if (tex & 0x8) tex_pitch /= 2;
    uint32_t tl = regs.peek(kScissorTopLeft), br = regs.peek(kScissorBottomRight);
    bool blending = regs.peek(kColourFormat) & kBlendOn;
    uint32_t factors = regs.peek(kBlendFactors), alpha = regs.peek(kConstantAlpha) >> 24;
    if (blending && (((factors >> 16) & 0xFF) != kFactorConstant || (factors >> 24) != kFactorOneMinusConstant ||
                     !(regs.peek(kAlphaSelect) & kConstantAlphaSelected)))
        return fault_("3D draw with blend factors the model does not know");
    std::vector<Channel> channels = channels_of(format);
    // Pixels whose centres lie in the rectangle the three corners span, within the scissor and the
    // colour buffer.
    auto first = [](double edge) { return static_cast<int32_t>(std::ceil(edge - 0.5)); };
    int32_t left = std::max({first(std::min({x[0], x[1], x[2]})), static_cast<int32_t>(tl & 0xFFFF), 0});
    int32_t top = std::max({first(std::min({y[0], y[1], y[2]})), static_cast<int32_t>(tl >> 16), 0});
    // The scissor corner and the buffer size name the last pixel, so 1 is added to make an
    // exclusive bound.
    int32_t right = std::min({first(std::max({x[0], x[1], x[2]})), static_cast<int32_t>(br & 0xFFFF) + 1,
                              static_cast<int32_t>(dst_size & 0xFFFF) + 1});
    int32_t bottom = std::min({first(std::max({y[0], y[1], y[2]})), static_cast<int32_t>(br >> 16) + 1,
                               static_cast<int32_t>(dst_size >> 16) + 1});
    ++drawn_;
    // Has to stand before the planes are built, since they divide by this same difference.
    if ((x[1] - x[0]) * (y[2] - y[0]) == (x[2] - x[0]) * (y[1] - y[0])) return;  // no area
    Plane attr[4] = {{x, y, a[0]}, {x, y, a[1]}, {x, y, a[2]}, {x, y, a[3]}};
    int32_t tex_w = static_cast<int32_t>(tex_size & 0xFFFF) + 1, tex_h = static_cast<int32_t>(tex_size >> 16) + 1;
    // The linear filter: the four texels around (u, v), texel centres on half-integers, the edges
    // repeated; each channel weighted in its own width and rounded.
    const bool linear = textured && !yuv && !planar && (regs.peek(kFilter) & kFilterLinear) == kFilterLinear;
    auto filtered = [&](double u, double v, uint32_t* out) {
        // Moving by half a texel puts texel centres on whole numbers. u = 3.5 gives weight 1 to
        // texel 3, while u = 4.0 gives one half each to texels 3 and 4.
        const double fu = u - 0.5, fv = v - 0.5;
        const auto u0 = static_cast<int32_t>(std::floor(fu)), v0 = static_cast<int32_t>(std::floor(fv));
        const double wu = fu - u0, wv = fv - v0;
        double sum[4] = {};
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t i = 0; i < 2; ++i) {
                const auto tx = static_cast<uint32_t>(std::clamp(u0 + i, 0, tex_w - 1)), ty = static_cast<uint32_t>(std::clamp(v0 + j, 0, tex_h - 1));
                const uint8_t* t = mem_.pixel(tex & ~0x1Fu, tex_pitch, tex_tiling, tx * bpp, ty, bpp);
                if (!t) return false;
                uint32_t texel = 0;
                std::memcpy(&texel, t, bpp);
                const double weight = (i ? wu : 1 - wu) * (j ? wv : 1 - wv);
                for (size_t k = 0; k < channels.size(); ++k) sum[k] += weight * double((texel >> channels[k].shift) & ((1u << channels[k].bits) - 1));
            }
        *out = 0;
        // The four weights add up to 1, so the rounded sum stays within the channel's width and
        // cannot spill into its neighbour.
        for (size_t k = 0; k < channels.size(); ++k) *out |= static_cast<uint32_t>(std::lround(sum[k])) << channels[k].shift;
        return true;
    };
    for (int32_t py = top; py < bottom; ++py) {
        for (int32_t px = left; px < right; ++px) {
            double cx = px + 0.5, cy = py + 0.5;
            uint32_t sp = 0;
            if (planar) {
                // One byte of each plane: the luma at the first coordinates, the chroma at the second.
                uint8_t yuv3[3];
                for (unsigned k = 0; k < 3; ++k) {
                    const uint32_t unit = k == 0 ? kFilter : k == 1 ? kUnit1 : kUnit2;
                    // The size and pitch registers of the three planes lie 8 bytes apart, while
                    // the format and offset registers are found from each plane's own unit.
                    const uint32_t size = regs.peek(kTextureSize + 8 * k), pitch = regs.peek(kTexturePitch + 8 * k) + 32;
                    const int32_t w = static_cast<int32_t>(size & 0xFFFF) + 1, h = static_cast<int32_t>(size >> 16) + 1;
                    const int32_t tx = std::clamp(static_cast<int32_t>(std::floor(attr[k ? 2 : 0](cx, cy))), 0, w - 1);
                    const int32_t ty = std::clamp(static_cast<int32_t>(std::floor(attr[k ? 3 : 1](cx, cy))), 0, h - 1);
                    const uint8_t* t = mem_.pixel(regs.peek(unit + 8) & ~0x1Fu, pitch, 0, uint32_t(tx), uint32_t(ty), 1);
                    if (!t) return fault_("3D draw outside video memory");
                    yuv3[k] = *t;
                }
                sp = rgb_of(yuv3[0], yuv3[1], yuv3[2], channels);
            } else if (linear) {
                if (!filtered(attr[0](cx, cy), attr[1](cx, cy), &sp)) return fault_("3D draw outside video memory");
            } else if (textured) {
                int32_t tx = std::clamp(static_cast<int32_t>(std::floor(attr[0](cx, cy))), 0, tex_w - 1);
                int32_t ty = std::clamp(static_cast<int32_t>(std::floor(attr[1](cx, cy))), 0, tex_h - 1);
                // A YUV texel pair is read whole: its chroma belongs to both.
                const uint32_t tx0 = yuv ? static_cast<uint32_t>(tx) & ~1u : static_cast<uint32_t>(tx);
                // The pair starts at an even texel and is read as 4 bytes: texel 5 reads from byte
                // 8, and its odd number then selects the second luma.
                const uint8_t* s = mem_.pixel(tex & ~0x1Fu, tex_pitch, tex_tiling, tx0 * tex_bpp, static_cast<uint32_t>(ty),
                                              yuv ? 4 : tex_bpp);
                if (!s) return fault_("3D draw outside video memory");
                if (yuv) sp = yuv_to_rgb(texture, s, tx & 1, channels);
                else std::memcpy(&sp, s, bpp);
            } else {
                // The colour's eight-bit channels, rounded, cut to the buffer's channel widths.
                for (size_t k = 0; k < channels.size(); ++k) {
                    // The clamp is needed because the fourth corner is extrapolated: corner values
                    // 0, 255 and 255 make the plane reach 510 there.
                    auto c8 = static_cast<uint32_t>(std::clamp(std::lround(attr[k](cx, cy)), 0L, 255L));
                    sp |= (c8 >> (8 - channels[k].bits)) << channels[k].shift;
                }
            }
            // The low half of the pitch register counts pixels, hence the factor bpp, and bit 16
            // selects macro tiling.
            uint8_t* d = mem_.pixel(dst, (dst_pitch & 0xFFFF) * bpp, (dst_pitch & 0x10000) ? tiling::kMacro : 0, static_cast<uint32_t>(px) * bpp,
                                    static_cast<uint32_t>(py), bpp);
            if (!d) return fault_("3D draw outside video memory");
            if (blending) {
                uint32_t dp = 0;
                std::memcpy(&dp, d, bpp);
                sp = blend_channels(sp, dp, alpha, channels.data(), channels.size());
            }
            std::memcpy(d, &sp, bpp);
            ++pixels_;
        }
    }
}

}  // namespace sim::cordix
