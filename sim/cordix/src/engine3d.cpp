#include "engine3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::cordix {

namespace {

uint32_t bytes_of_format(uint32_t format) {
    switch (format) {
    case 3:
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

float as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Fields of a pixel: the colour channels (and a 32 bpp texel's alpha) as shift and width.
struct Channel {
    unsigned shift, bits;
};
std::vector<Channel> channels_of(uint32_t format) {
    switch (format) {
    case 3: return {{0, 5}, {5, 5}, {10, 5}};
    case 4: return {{0, 5}, {5, 6}, {11, 5}};
    default: return {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
    }
}

uint32_t blend(uint32_t s, uint32_t d, uint32_t alpha, const std::vector<Channel>& channels) {
    uint32_t out = d;
    for (const Channel& c : channels) {
        uint32_t mask = (1u << c.bits) - 1;
        auto widen = [&](uint32_t v) {
            v = (v >> c.shift) & mask;
            return (v << (8 - c.bits)) | (c.bits < 8 ? v >> (2 * c.bits - 8) : 0);
        };
        uint32_t e = (widen(s) * alpha + widen(d) * (255 - alpha) + 127) / 255;
        out = (out & ~(mask << c.shift)) | ((e >> (8 - c.bits)) << c.shift);
    }
    return out;
}

struct Vertex {
    double x, y, u, v;
};

}  // namespace

void Engine3D::execute(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    using namespace reg3d;
    if (body.size() != 14 || body[1] != kRectangleList) return fault_("3D draw packet that is not a three-vertex rectangle list");
    Vertex v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = {as_float(body[2 + 4 * i]), as_float(body[3 + 4 * i]), as_float(body[4 + 4 * i]), as_float(body[5 + 4 * i])};
    uint32_t format = (regs.peek(kColourFormat) >> 10) & 0xF, texture = regs.peek(kTextureFormat) & 0x1F;
    uint32_t bpp = bytes_of_format(format);
    if (!bpp || bytes_of_format(texture) != bpp || texture != format)
        return fault_("3D draw with a colour-buffer or texture format the model does not convert");
    uint32_t dst = regs.peek(kColourOffset), dst_size = regs.peek(kColourSize), dst_pitch = regs.peek(kColourPitch);
    uint32_t tex = regs.peek(kTextureOffset), tex_size = regs.peek(kTextureSize), tex_pitch = regs.peek(kTexturePitch) + 32;
    uint32_t tl = regs.peek(kScissorTopLeft), br = regs.peek(kScissorBottomRight);
    bool blending = regs.peek(kColourFormat) & kBlendOn;
    uint32_t factors = regs.peek(kBlendFactors), alpha = regs.peek(kConstantAlpha) >> 24;
    if (blending && (((factors >> 16) & 0xFF) != kFactorConstant || (factors >> 24) != kFactorOneMinusConstant ||
                     !(regs.peek(kAlphaSelect) & kConstantAlphaSelected)))
        return fault_("3D draw with blend factors the model does not know");
    std::vector<Channel> channels = channels_of(format);
    // Pixels whose centres lie in the rectangle, within the scissor and the colour buffer.
    double x0 = std::min(v[0].x, v[1].x), x1 = std::max(v[0].x, v[1].x);
    double y0 = std::min(v[1].y, v[2].y), y1 = std::max(v[1].y, v[2].y);
    int32_t left = std::max<int32_t>({static_cast<int32_t>(std::ceil(x0 - 0.5)), static_cast<int32_t>(tl & 0xFFFF), 0});
    int32_t top = std::max<int32_t>({static_cast<int32_t>(std::ceil(y0 - 0.5)), static_cast<int32_t>(tl >> 16), 0});
    int32_t right = std::min<int32_t>({static_cast<int32_t>(std::ceil(x1 - 0.5)), static_cast<int32_t>(br & 0xFFFF) + 1,
                                       static_cast<int32_t>(dst_size & 0xFFFF) + 1});
    int32_t bottom = std::min<int32_t>({static_cast<int32_t>(std::ceil(y1 - 0.5)), static_cast<int32_t>(br >> 16) + 1,
                                        static_cast<int32_t>(dst_size >> 16) + 1});
    ++drawn_;
    if (v[0].x == v[1].x || v[1].y == v[2].y) return;
    // u runs along x from the top-left vertex to the top-right one, v along y to the bottom-left one.
    double du = (v[0].u - v[1].u) / (v[0].x - v[1].x), dv = (v[2].v - v[1].v) / (v[2].y - v[1].y);
    int32_t tex_w = static_cast<int32_t>(tex_size & 0xFFFF) + 1, tex_h = static_cast<int32_t>(tex_size >> 16) + 1;
    for (int32_t y = top; y < bottom; ++y) {
        int32_t ty = static_cast<int32_t>(std::floor(v[1].v + (y + 0.5 - v[1].y) * dv));
        ty = std::clamp(ty, 0, tex_h - 1);
        for (int32_t x = left; x < right; ++x) {
            int32_t tx = static_cast<int32_t>(std::floor(v[1].u + (x + 0.5 - v[1].x) * du));
            tx = std::clamp(tx, 0, tex_w - 1);
            const uint8_t* s = mem_.pixel(tex & ~0x3FFu, tex_pitch, tex & 0x4, static_cast<uint32_t>(tx) * bpp,
                                          static_cast<uint32_t>(ty), bpp);
            uint8_t* d = mem_.pixel(dst, (dst_pitch & 0xFFFF) * bpp, dst_pitch & 0x10000, static_cast<uint32_t>(x) * bpp,
                                    static_cast<uint32_t>(y), bpp);
            if (!s || !d) return fault_("3D draw outside video memory");
            if (blending) {
                uint32_t sp = 0, dp = 0;
                std::memcpy(&sp, s, bpp);
                std::memcpy(&dp, d, bpp);
                dp = blend(sp, dp, alpha, channels);
                std::memcpy(d, &dp, bpp);
            } else {
                std::memcpy(d, s, bpp);
            }
            ++pixels_;
        }
    }
}

}  // namespace sim::cordix
