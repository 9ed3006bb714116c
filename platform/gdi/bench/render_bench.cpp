// The engine's renderer next to pixman on the work display drivers hand the engine: solid and pattern
// fills, copies, nearest stretches, per-pixel and constant alpha blends, and clipped fills and copies,
// at 8, 16 (5-6-5) and 32 bpp, on a whole 1920x1080 screen and on 64x64 and 16x16 rectangles in it
// (the cost of one call). Before timing, each case draws once with both on the same screen and
// compares every pixel: exact for fills, copies and stretches, at most 1 per colour channel for blends.
#include <bench/report.h>
#include <gdi/ddi.h>
#include <pixman.h>
#include <plat/gdi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr LONG kW = 1920, kH = 1080;

// An engine bitmap and a pixman image over the same bits.
class Image {
public:
    Image(LONG cx, LONG cy, ULONG bpp, bool alpha = false) : bpp_(bpp), bm_(cx, cy, Format(bpp)) {
        if (bpp == 16) plat::gdi::set_surface_masks(bm_.handle(), 0xF800, 0x07E0, 0x001F);
        pixman_format_code_t fmt = bpp == 8    ? PIXMAN_a8
                                   : bpp == 16 ? PIXMAN_r5g6b5
                                   : alpha     ? PIXMAN_a8r8g8b8
                                               : PIXMAN_x8r8g8b8;
        px_ = pixman_image_create_bits(fmt, cx, cy, Bits(), so()->lDelta);
    }
    ~Image() { pixman_image_unref(px_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    SURFOBJ* so() const { return bm_.so(); }
    pixman_image_t* px() const { return px_; }
    uint32_t* Bits() const { return static_cast<uint32_t*>(so()->pvScan0); }
    int Stride() const { return so()->lDelta / 4; }  // in 32-bit words, as pixman counts
    ULONG bpp() const { return bpp_; }
    size_t Bytes() const { return static_cast<size_t>(so()->lDelta) * so()->sizlBitmap.cy; }

    void Randomize(uint32_t seed) {
        uint32_t* p = Bits();
        for (size_t i = 0; i < Bytes() / 4; ++i) p[i] = seed = seed * 1664525u + 1013904223u;
    }
    // Premultiplied 32 bpp pixels: no colour above its alpha.
    void Premultiply() {
        auto* p = Bits();
        for (size_t i = 0; i < Bytes() / 4; ++i) {
            ULONG a = p[i] >> 24, v = a << 24;
            for (int s = 0; s < 24; s += 8) v |= (((p[i] >> s) & 0xFF) * a / 255) << s;
            p[i] = v;
        }
    }

private:
    static ULONG Format(ULONG bpp) { return bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP : BMF_32BPP; }
    ULONG bpp_;
    plat::gdi::Bitmap bm_;
    pixman_image_t* px_;
};

// Largest difference of one colour channel between two screens of `bpp` (every channel's field).
int ChannelDifference(const Image& a, const Image& b) {
    const BYTE* p = reinterpret_cast<const BYTE*>(a.Bits());
    const BYTE* q = reinterpret_cast<const BYTE*>(b.Bits());
    int worst = 0;
    if (a.bpp() != 16) {
        for (size_t i = 0; i < a.Bytes(); ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
        return worst;
    }
    for (size_t i = 0; i + 1 < a.Bytes(); i += 2) {
        int u = p[i] | p[i + 1] << 8, v = q[i] | q[i + 1] << 8;
        for (auto [shift, mask] : {std::pair{11, 31}, {5, 63}, {0, 31}})
            worst = std::max(worst, std::abs(((u >> shift) & mask) - ((v >> shift) & mask)));
    }
    return worst;
}

struct Size {
    LONG cx, cy;
    const char* name;
};
constexpr Size kSizes[] = {{kW, kH, "1920x1080"}, {64, 64, "64x64"}, {16, 16, "16x16"}};

// The clip of the clipped cases: four rectangles with gaps between them, over the whole screen.
const std::vector<RECTL> kClipRects = {{0, 0, 900, 500}, {1000, 0, kW, 500}, {0, 600, 900, kH}, {1000, 600, kW, kH}};

// One case's surfaces and both ways of drawing it. `ours` and `peer` draw on their own screen for the
// check; both are timed on `ours`.
struct Work {
    Image *ours = nullptr, *peer = nullptr;
    std::unique_ptr<Image> src, pattern;
    RECTL r{};
    std::function<void(Image&)> draw, drawPeer;
    int tolerance = 0;
};

// Renders what both draw on screens that start alike; returns the check's text and verdict.
std::pair<std::string, bool> Check(Work& w) {
    w.ours->Randomize(1);
    w.peer->Randomize(1);
    w.draw(*w.ours);
    w.drawPeer(*w.peer);
    int diff = ChannelDifference(*w.ours, *w.peer);
    char text[48];
    if (w.tolerance == 0)
        std::snprintf(text, sizeof text, diff == 0 ? "same pixels" : "differs by %d", diff);
    else
        std::snprintf(text, sizeof text, "max channel diff %d (<= %d)", diff, w.tolerance);
    return {text, diff <= w.tolerance};
}

ULONG SolidColor(ULONG bpp) {
    return bpp == 8 ? 0x5A : bpp == 16 ? 0x7BEF : 0x00336699;
}

// Pixman's clipped version of `draw`: each rectangle of the clip inside the target rectangle.
template <typename Draw>
void ClippedPeer(const RECTL& r, Draw draw) {
    for (const RECTL& c : kClipRects) {
        LONG l = std::max(r.left, c.left), t = std::max(r.top, c.top), rr = std::min(r.right, c.right),
             b = std::min(r.bottom, c.bottom);
        if (l < rr && t < b) draw(l, t, rr - l, b - t);
    }
}

}  // namespace

int main(int argc, char** argv) {
    plat::gdi::reset();
    bench::Table table("engine renderer next to pixman, one call per iteration", "renderer", "pixman", "pixels");
    std::vector<std::unique_ptr<Work>> works;
    static plat::gdi::Clip clip = plat::gdi::Clip::complex(kClipRects);
    BRUSHOBJ solid{};
    std::vector<plat::gdi::Brush> brushes;
    brushes.reserve(32);

    auto add = [&](const std::string& name, std::unique_ptr<Work> w) {
        auto [text, ok] = Check(*w);
        Work& k = *works.emplace_back(std::move(w));
        // The engine stand-in logs every call for tests; emptied each time, so that the log costs one
        // entry's record as it does in a test, not a growing vector's. Both sides are timed on the same
        // screen (the check drew on two): where each screen's rows fall in the caches and pages would
        // otherwise favour one side.
        table.Add(
            name,
            [&k] {
                k.draw(*k.ours);
                plat::gdi::clear_engine_calls();
            },
            [&k] { k.drawPeer(*k.ours); }, text, ok);
    };
    // Both screens of each depth, shared by its cases.
    std::map<std::pair<ULONG, bool>, std::pair<std::unique_ptr<Image>, std::unique_ptr<Image>>> screen;
    auto screens = [&screen](ULONG bpp, const Size& s, bool alpha = false) {
        auto& [ours, peer] = screen[{bpp, alpha}];
        if (!ours) {
            ours = std::make_unique<Image>(kW, kH, bpp, alpha);
            peer = std::make_unique<Image>(kW, kH, bpp, alpha);
        }
        auto w = std::make_unique<Work>();
        w->ours = ours.get();
        w->peer = peer.get();
        // Small rectangles sit inside the screen, off its edges and off aligned addresses.
        LONG x = s.cx == kW ? 0 : 101, y = s.cy == kH ? 0 : 37;
        w->r = RECTL{x, y, x + s.cx, y + s.cy};
        return w;
    };

    for (ULONG bpp : {8u, 16u, 32u}) {
        std::string depth = std::to_string(bpp) + "bpp ";
        for (const Size& s : kSizes) {
            std::string where = std::string(" ") + s.name;
            for (bool clipped : {false, true}) {
                if (clipped && s.cx != kW) continue;
                CLIPOBJ* pco = clipped ? clip.get() : nullptr;
                std::string tag = clipped ? " clipped" : "";

                // Solid fill (PATCOPY with a solid brush).
                auto w = screens(bpp, s);
                ULONG color = SolidColor(bpp);
                w->draw = [pco, color, &solid, r = w->r](Image& d) {
                    RECTL rr = r;
                    solid.iSolidColor = color;
                    EngBitBlt(d.so(), nullptr, nullptr, pco, nullptr, &rr, nullptr, nullptr, &solid, nullptr, 0xF0F0);
                };
                w->drawPeer = [clipped, color, bpp, r = w->r](Image& d) {
                    auto fill = [&](LONG x, LONG y, LONG cx, LONG cy) {
                        pixman_fill(d.Bits(), d.Stride(), (int)bpp, x, y, cx, cy, color);
                    };
                    if (clipped)
                        ClippedPeer(r, fill);
                    else
                        fill(r.left, r.top, r.right - r.left, r.bottom - r.top);
                };
                add(depth + "solid fill" + where + tag, std::move(w));

                // Copy (SRCCOPY) from another bitmap of the same format.
                w = screens(bpp, s);
                w->src = std::make_unique<Image>(kW, kH, bpp);
                w->src->Randomize(2);
                w->draw = [pco, src = w->src.get(), r = w->r](Image& d) {
                    RECTL rr = r;
                    POINTL pt{r.left ? 3 : 0, r.top ? 5 : 0};
                    EngCopyBits(d.so(), src->so(), pco, nullptr, &rr, &pt);
                };
                w->drawPeer = [clipped, bpp, src = w->src.get(), r = w->r](Image& d) {
                    LONG dx = (r.left ? 3 : 0) - r.left, dy = (r.top ? 5 : 0) - r.top;
                    // pixman_blt copies 16 and 32 bpp only; 8 bpp goes through its compositor.
                    auto copy = [&](LONG x, LONG y, LONG cx, LONG cy) {
                        if (!pixman_blt(src->Bits(), d.Bits(), src->Stride(), d.Stride(), (int)bpp, (int)bpp, x + dx,
                                        y + dy, x, y, cx, cy))
                            pixman_image_composite32(PIXMAN_OP_SRC, src->px(), nullptr, d.px(), x + dx, y + dy, 0, 0,
                                                     x, y, cx, cy);
                    };
                    if (clipped)
                        ClippedPeer(r, copy);
                    else
                        copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
                };
                add(depth + "copy" + where + tag, std::move(w));
            }

            // 8x8 pattern brush (PATCOPY), its origin off the rectangle's corner.
            auto w = screens(bpp, s);
            w->pattern = std::make_unique<Image>(8, 8, bpp);
            w->pattern->Randomize(3);
            pixman_image_set_repeat(w->pattern->px(), PIXMAN_REPEAT_NORMAL);
            brushes.push_back(plat::gdi::Brush::pattern(w->ours->so(), w->pattern->so()));
            w->draw = [brush = brushes.back().get(), r = w->r](Image& d) {
                RECTL rr = r;
                POINTL org{3, 5};
                EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, &rr, nullptr, nullptr, brush, &org, 0xF0F0);
            };
            w->drawPeer = [pat = w->pattern.get(), r = w->r](Image& d) {
                pixman_image_composite32(PIXMAN_OP_SRC, pat->px(), nullptr, d.px(), r.left - 3, r.top - 5, 0, 0, r.left,
                                         r.top, r.right - r.left, r.bottom - r.top);
            };
            add(depth + "pattern fill" + where, std::move(w));

            // Nearest stretch to twice the size (COLORONCOLOR).
            w = screens(bpp, s);
            w->src = std::make_unique<Image>(s.cx / 2, s.cy / 2, bpp);
            w->src->Randomize(4);
            pixman_transform_t t;
            pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
            pixman_image_set_transform(w->src->px(), &t);
            pixman_image_set_filter(w->src->px(), PIXMAN_FILTER_NEAREST, nullptr, 0);
            w->draw = [src = w->src.get(), r = w->r, s](Image& d) {
                RECTL rd = r, rs{0, 0, s.cx / 2, s.cy / 2};
                EngStretchBlt(d.so(), src->so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr,
                              COLORONCOLOR);
            };
            w->drawPeer = [src = w->src.get(), r = w->r](Image& d) {
                pixman_image_composite32(PIXMAN_OP_SRC, src->px(), nullptr, d.px(), 0, 0, 0, 0, r.left, r.top,
                                         r.right - r.left, r.bottom - r.top);
            };
            add(depth + "stretch x2" + where, std::move(w));

            if (bpp == 8) continue;  // blends need colours, not palette indices
            // Source over target: per-pixel alpha of a premultiplied source, and a constant alpha.
            for (bool perPixel : {true, false}) {
                w = screens(bpp, s, true);
                w->tolerance = 1;
                w->src = std::make_unique<Image>(s.cx, s.cy, 32, perPixel);
                w->src->Randomize(5);
                if (perPixel) w->src->Premultiply();
                BYTE constant = perPixel ? 0xFF : 0x80;
                w->draw = [src = w->src.get(), r = w->r, s, constant, perPixel](Image& d) {
                    RECTL rd = r, rs{0, 0, s.cx, s.cy};
                    BLENDOBJ bl{};
                    bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, constant, BYTE(perPixel ? AC_SRC_ALPHA : 0)};
                    EngAlphaBlend(d.so(), src->so(), nullptr, nullptr, &rd, &rs, &bl);
                };
                pixman_color_t mc{0, 0, 0, static_cast<uint16_t>(constant * 0x101)};
                std::shared_ptr<pixman_image_t> mask(perPixel ? nullptr : pixman_image_create_solid_fill(&mc),
                                                     [](pixman_image_t* m) {
                                                         if (m) pixman_image_unref(m);
                                                     });
                w->drawPeer = [src = w->src.get(), r = w->r, mask](Image& d) {
                    pixman_image_composite32(PIXMAN_OP_OVER, src->px(), mask.get(), d.px(), 0, 0, 0, 0, r.left, r.top,
                                             r.right - r.left, r.bottom - r.top);
                };
                add(depth + (perPixel ? "alpha blend" : "constant alpha") + where, std::move(w));
            }
        }
    }
    return table.Run(argc, argv);
}
