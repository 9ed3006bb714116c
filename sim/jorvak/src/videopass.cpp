// The 3D engine's pass for decoded frames: a frame the decoder converted into the work buffer (5-6-5,
// rows of 2 KB) drawn into an output frame at another size, the sub-picture mixed over it.
//
// Registers (engine register numbers):
//   0x22 the source's address; 0x20 its filter: bit 0 bilinear, else point; bit 12 the wider kernel
//        for shrinks past 2:1: a pixel is the mean of four bilinear samples a quarter of its
//        footprint from its centre, each way along both screen axes, so that the kernel spans the
//        source the pixel covers (bits 3-11, which the driver derives from the same shrink, are not
//        read: the footprint comes from the pass's own mapping). The source clamps at its top and
//        left edges.
//   0x27 bit 30 the sub-picture mixed, bits 12-15 and 16-19 log2 of its texture's width and height;
//   0x23 that texture's address: IA44 texels (index in the high nibble, alpha in the low), rows of
//        its width, sampled point, clamped;
//   0x1F the palette: 256 16-bit entries, entry a * 16 + k colour k at alpha a, each
//        a << 12 | Cr << 8 | Cb << 4 | Y in 4 bits (a 4-bit value v stands for v * 17); the colour
//        goes to RGB as the scan-out converts YUV and covers a / 15 of the frame.
//   0x34 the colour buffer, 0x35 and 0x36 the clip, as Direct3D draws take them (5-6-5 only).
// Vertices: x, y, rhw, u, v (source texels) and, for the sub-picture, s, t (its texels).
//
// Family 7F05 mixes the sub-picture into a frame its scaler wrote, with a quad of its own
// (vertex form 0x0F: x, y, s, t):
//   0x1A the texture's address, bits 0-1 its fetch path (2 the local bus, 3 through the AGP port;
//        the texture lies in video memory either way); 0x1B bits 0-3 and 8-11 log2 of its width
//        and height: IA44 texels in the tiled layout of one-byte texels (tiles.h); sampled point,
//        clamped;
//   0x18 the palette: entry a * 16 + k colour k at alpha a, a << 12 | R << 8 | G << 4 | B in 4 bits,
//        covering a / 15 of the frame; 0x34 to 0x36 the frame as above.
#include <algorithm>
#include <cmath>

#include "sim/jorvak/chip.h"
#include "sim/pixels.h"
#include "sim/raster.h"
#include "sim/jorvak/tiles.h"

namespace sim::jorvak {

namespace {
constexpr uint32_t kWorkPitch = 2048, kWorkExtent = 1024;
constexpr uint32_t kSubpicOn = 0x40000000, kWideKernel = 0x1000;

double unit(uint32_t v, int shift, int bits) { return double((v >> shift) & ((1u << bits) - 1)) / double((1u << bits) - 1); }

uint32_t q(double c, int bits) { return uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * double((1 << bits) - 1))); }
uint32_t pack565(const double* c) { return q(c[0], 5) << 11 | q(c[1], 6) << 5 | q(c[2], 5); }
void mix(double* c, const double* s, double a) {
    for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + s[k] * a;
}

using Registers = std::array<uint32_t, 256>;
raster::Clip clip_of(const Registers& r) { return {int(r[0x35] & 0xFFFF), int(r[0x35] >> 16), int(r[0x36] & 0xFFFF), int(r[0x36] >> 16)}; }
// The byte of pixel (x, y) in the frame register 0x34 names.
uint64_t frame_at(const Registers& r, int x, int y) {
    return uint64_t((r[0x34] >> 8) & 0x1FFF) * 2048 + uint64_t(y) * ((r[0x34] & 0x7F) * 128) + uint64_t(x) * 2;
}
}  // namespace

bool Chip::put_video_pixel(int x, int y, const double* c) {
    const uint64_t at = frame_at(engine_regs_, x, y);
    if (at + 2 > vram_->size()) {
        unmodelled3d("decoder pass outside video memory");
        return false;
    }
    write_pixel(*vram_, at, 2, pack565(c));
    return true;
}

void Chip::draw_subpicture_quad(const Command& packet) {
    if (!busy_) pull_apertures();
    busy_ = true;
    const auto& r = engine_regs_;
    if (r[0x34] & 0x20000000) return unmodelled3d("sub-picture quad into a 32-bpp frame");
    const uint64_t tex = r[0x1A] & ~3u, pal = r[0x18];
    const int tw = 1 << (r[0x1B] & 0xF), th = 1 << ((r[0x1B] >> 8) & 0xF);
    const size_t count = packet.values.size() / 4;
    std::vector<raster::Vertex> v(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* w = &packet.values[i * 4];
        v[i] = {raster::as_float(w[0]), raster::as_float(w[1]), 0, 1, {}, {}, {}};
        v[i].tex[0][0] = raster::as_float(w[2]), v[i].tex[0][1] = raster::as_float(w[3]);
    }
    bool failed = false;
    const raster::Fragment f = [&](int x, int y, const double*, const double*, double, const raster::Coords& tc) {
        const int i = std::clamp(int(std::floor(tc.uv[0][0])), 0, tw - 1), j = std::clamp(int(std::floor(tc.uv[0][1])), 0, th - 1);
        const uint64_t at = tex + tiles::offset(uint32_t(i), uint32_t(j), uint32_t(tw) / 64, 1);
        const uint64_t frame = frame_at(r, x, y);
        if (at + 1 > vram_->size() || pal + 512 > vram_->size() || frame + 2 > vram_->size()) {
            failed = true;
            unmodelled3d("sub-picture quad outside video memory");
            return false;
        }
        const uint8_t texel = vram_->data()[at];
        const uint32_t e = read_pixel(*vram_, pal + 2 * ((texel & 0xFu) << 4 | texel >> 4), 2);
        const uint32_t p = read_pixel(*vram_, frame, 2);
        double c[3] = {unit(p, 11, 5), unit(p, 5, 6), unit(p, 0, 5)};
        const double s[3] = {unit(e, 8, 4), unit(e, 4, 4), unit(e, 0, 4)};
        mix(c, s, double(e >> 12) / 15);
        return put_video_pixel(x, y, c);
    };
    for (size_t i = 0; i + 2 < count && !failed; ++i)
        (i & 1) ? raster::triangle(v[i], v[i + 2], v[i + 1], raster::Cull::kNone, false, true, clip_of(r), f)
                : raster::triangle(v[i], v[i + 1], v[i + 2], raster::Cull::kNone, false, true, clip_of(r), f);
    ++primitives3d_;
}

void Chip::draw_video(const Command& packet) {
    if (!busy_) pull_apertures();
    busy_ = true;
    const auto& r = engine_regs_;
    const uint32_t dwords = (packet.word & 0xFFFF) == kVideoSubpicVertex ? 7 : 5;
    const bool subpic = dwords == 7 && (r[0x27] & kSubpicOn);
    if (packet.word >> 24 != kTriangleStrip >> 24) return unmodelled3d("decoder pass drawn other than as a strip");
    if (r[0x34] & 0x20000000) return unmodelled3d("decoder pass into a 32-bpp frame");
    const bool linear = r[0x20] & 1, wide = r[0x20] & kWideKernel;
    const uint32_t src = r[0x22];
    const uint32_t sub = r[0x23], pal = r[0x1F];
    const int sw = 1 << ((r[0x27] >> 12) & 0xF), sh = 1 << ((r[0x27] >> 16) & 0xF);
    const raster::Clip clip = clip_of(r);

    const size_t count = packet.values.size() / dwords;
    std::vector<raster::Vertex> v(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* w = &packet.values[i * dwords];
        v[i] = {raster::as_float(w[0]), raster::as_float(w[1]), 0, raster::as_float(w[2]), {}, {}, {}};
        v[i].tex[0][0] = raster::as_float(w[3]), v[i].tex[0][1] = raster::as_float(w[4]);
        if (dwords == 7) v[i].tex[1][0] = raster::as_float(w[5]), v[i].tex[1][1] = raster::as_float(w[6]);
    }
    auto byte_at = [&](uint64_t at, uint32_t n) { return at + n <= vram_->size(); };
    const scanout::ColorControls neutral;
    scanout::Surface yuv;
    yuv.format = scanout::Format::YUY2;
    bool failed = false;
    const raster::Fragment f = [&](int x, int y, const double*, const double*, double, const raster::Coords& tc) {
        auto fetch = [&](int i, int j, double* t) {
            const uint64_t at = src + uint64_t(std::clamp(j, 0, int(kWorkExtent) - 1)) * kWorkPitch +
                                uint64_t(std::clamp(i, 0, int(kWorkExtent) - 1)) * 2;
            if (!byte_at(at, 2)) return false;
            const uint32_t p = read_pixel(*vram_, at, 2);
            t[0] = unit(p, 11, 5), t[1] = unit(p, 5, 6), t[2] = unit(p, 0, 5), t[3] = 1;
            return true;
        };
        double c[4] = {};
        const double* u = tc.uv[0];
        bool read = true;
        if (wide) {
            for (double a : {-0.25, 0.25})
                for (double b : {-0.25, 0.25}) {
                    double t[4];
                    read = read && raster::filter(u[0] + a * tc.dx[0][0] + b * tc.dy[0][0], u[1] + a * tc.dx[0][1] + b * tc.dy[0][1],
                                                  linear, fetch, t);
                    for (int k = 0; k < 3; ++k) c[k] += t[k] / 4;
                }
        } else {
            read = raster::filter(u[0], u[1], linear, fetch, c);
        }
        if (!read) {
            failed = true;
            unmodelled3d("decoder pass reading outside video memory");
            return false;
        }
        if (subpic) {
            const int i = std::clamp(int(std::floor(tc.uv[1][0])), 0, sw - 1), j = std::clamp(int(std::floor(tc.uv[1][1])), 0, sh - 1);
            const uint64_t at = sub + uint64_t(j) * uint64_t(sw) + uint64_t(i);
            if (!byte_at(at, 1) || !byte_at(pal, 512)) {
                failed = true;
                unmodelled3d("decoder pass reading outside video memory");
                return false;
            }
            const uint8_t texel = vram_->data()[at];
            const uint32_t e = read_pixel(*vram_, pal + 2 * ((texel & 0xFu) << 4 | texel >> 4), 2);
            const uint32_t yy = (e & 0xF) * 17, cb = (e >> 4 & 0xF) * 17, cr = (e >> 8 & 0xF) * 17;
            const uint32_t rgb = scanout::to_rgb(yuv, yy << 16 | cb << 8 | cr, neutral);
            const double a = double(e >> 12) / 15, s[3] = {unit(rgb, 16, 8), unit(rgb, 8, 8), unit(rgb, 0, 8)};
            mix(c, s, a);
        }
        failed = !put_video_pixel(x, y, c);
        return !failed;
    };
    for (size_t i = 0; i + 2 < count && !failed; ++i)
        (i & 1) ? raster::triangle(v[i], v[i + 2], v[i + 1], raster::Cull::kNone, false, true, clip, f)
                : raster::triangle(v[i], v[i + 1], v[i + 2], raster::Cull::kNone, false, true, clip, f);
    ++primitives3d_;
}

}  // namespace sim::jorvak
