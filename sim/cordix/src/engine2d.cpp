#include "engine2d.h"

#include <algorithm>
#include <cstring>

namespace sim::cordix {

namespace {

uint32_t bytes_of_datatype(uint32_t datatype) {
    switch (datatype) {
    case 2: return 1;
    case 3:
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// Each of the eight minterms of (pattern, source, destination) selected by a bit of the rop.
uint32_t rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (rop >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

bool uses_pattern(uint32_t rop) { return ((rop >> 4) ^ rop) & 0xF; }
bool uses_source(uint32_t rop) { return ((rop >> 2) ^ rop) & 0x33; }

int32_t hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }
int32_t lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

}  // namespace

bool Engine2D::draws(uint32_t opcode) {
    return opcode == enginereg::kPaintMultiple || opcode == enginereg::kBlitMultiple || opcode == enginereg::kBlit;
}

uint32_t Engine2D::Brush::at(int32_t x, int32_t y) const {
    uint32_t col = static_cast<uint32_t>(x + static_cast<int32_t>(ox)) & 7, row = static_cast<uint32_t>(y + static_cast<int32_t>(oy)) & 7;
    switch (type) {
    case 0x0: return colour[(pattern[row / 4] >> (8 * (row % 4) + col)) & 1];
    case 0xA: return pattern[row * 8 + col];
    case 0xD: return colour[0];
    default: return 0;
    }
}

bool Engine2D::surface(uint32_t po, Surface* s) {
    if (po & 0x80000000u) {
        fault_("micro-tiled surface not modelled");
        return false;
    }
    *s = {(po & 0x3FFFFF) << 10, ((po >> 22) & 0xFF) << 6, (po & 0x40000000u) != 0};
    return true;
}

uint8_t* Engine2D::line(const Surface& s, uint32_t bpp, int32_t x, int32_t y, int32_t count, int32_t* n) {
    uint32_t xb = static_cast<uint32_t>(x) * bpp, bytes = static_cast<uint32_t>(count) * bpp, run = 0;
    // A linear line may run on into the next one (as a copy rounded up to dwords does); a tiled one
    // has no next pixel past its pitch.
    if (x < 0 || y < 0 || s.pitch == 0 || (s.tiled && xb + bytes > s.pitch)) {
        fault_(s.pitch ? "engine reaches outside its surface" : "engine draws on a surface of pitch 0");
        return nullptr;
    }
    uint8_t* p = mem_.span(s.address, s.pitch, s.tiled, xb, static_cast<uint32_t>(y), bytes, &run);
    if (!p) {
        fault_("engine reaches outside memory");
        return nullptr;
    }
    *n = static_cast<int32_t>(run / bpp);
    return p;
}

void Engine2D::execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    bool blit = opcode != enginereg::kPaintMultiple;
    size_t i = 0;
    auto next = [&](uint32_t* w) {
        if (i >= body.size()) return false;
        *w = body[i++];
        return true;
    };
    uint32_t ctl = 0;
    if (!next(&ctl)) return fault_("drawing packet without a control word");
    uint32_t bpp = bytes_of_datatype((ctl >> 8) & 0xF), rop = (ctl >> 16) & 0xFF;
    if (!bpp) return fault_("drawing packet with an unknown destination datatype");
    Surface src{}, dst{};
    uint32_t po = regs.peek(enginereg::kDefaultPitchOffset);
    if (!surface(po, &src) || !surface(po, &dst)) return;
    if (blit && (ctl & 0x1) && (!next(&po) || !surface(po, &src))) return fault_("blit packet cut short");
    if ((ctl & 0x2) && (!next(&po) || !surface(po, &dst))) return fault_("drawing packet cut short");

    Brush brush;
    brush.type = (ctl >> 4) & 0xF;
    uint32_t mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    switch (brush.type) {
    case 0x0:
        brush.pattern.resize(2);
        if (!next(&brush.colour[0]) || !next(&brush.colour[1]) || !next(&brush.pattern[0]) || !next(&brush.pattern[1]))
            return fault_("mono brush cut short");
        break;
    case 0xA: {
        std::vector<uint8_t> bytes(64 * bpp);
        for (uint32_t k = 0; k < 16 * bpp; ++k) {
            uint32_t w;
            if (!next(&w)) return fault_("colour brush cut short");
            std::memcpy(&bytes[4 * k], &w, 4);
        }
        for (uint32_t k = 0; k < 64; ++k) {
            uint32_t v = 0;
            std::memcpy(&v, &bytes[k * bpp], bpp);
            brush.pattern.push_back(v);
        }
        break;
    }
    case 0xD:
        if (!next(&brush.colour[0])) return fault_("solid brush cut short");
        break;
    case 0xF: break;
    default: return fault_("unknown brush type");
    }
    if (ctl & 0x80000000u) {
        uint32_t origin;
        if (!next(&origin)) return fault_("brush origin missing");
        brush.ox = origin & 7;
        brush.oy = (origin >> 8) & 7;
    }
    if (uses_pattern(rop) && brush.type == 0xF) fault_("raster operation uses a pattern but no brush is given");

    size_t per = blit ? 3 : 2;
    if ((body.size() - i) % per || i == body.size()) return fault_("drawing packet with a partial rectangle list");
    uint32_t tl = regs.peek(enginereg::kScissorTopLeft), br = regs.peek(enginereg::kScissorBottomRight);
    int32_t sx0 = lo(tl), sy0 = hi(tl), sx1 = lo(br) + 1, sy1 = hi(br) + 1;
    ++drawn_;
    for (; i < body.size(); i += per) {
        int32_t xs = 0, ys = 0;
        if (blit) xs = hi(body[i]), ys = lo(body[i]);
        uint32_t at = body[i + per - 2], size = body[i + per - 1];
        int32_t x0 = hi(at), y0 = lo(at), x1 = x0 + static_cast<int32_t>(size >> 16), y1 = y0 + static_cast<int32_t>(size & 0xFFFF);
        int32_t cx0 = std::max(x0, sx0), cy0 = std::max(y0, sy0), cx1 = std::min(x1, sx1), cy1 = std::min(y1, sy1);
        if (cx0 >= cx1 || cy0 >= cy1) continue;
        std::vector<uint8_t> source;
        if (blit && uses_source(rop)) {
            source.resize(size_t(cx1 - cx0) * size_t(cy1 - cy0) * bpp);
            uint8_t* q = source.data();
            for (int32_t y = cy0; y < cy1; ++y)
                for (int32_t x = cx0, n = 0; x < cx1; x += n) {
                    const uint8_t* p = line(src, bpp, xs + x - x0, ys + y - y0, cx1 - x, &n);
                    if (!p) return;
                    std::memcpy(q, p, size_t(n) * bpp);
                    q += size_t(n) * bpp;
                }
        }
        const uint8_t* sp = source.data();
        for (int32_t y = cy0; y < cy1; ++y)
            for (int32_t x = cx0, n = 0; x < cx1; x += n) {
                uint8_t* p = line(dst, bpp, x, y, cx1 - x, &n);
                if (!p) return;
                pixels_ += static_cast<uint64_t>(n);
                if (rop == 0xCC && !source.empty()) {  // plain copies and solid fills need no rop per pixel
                    std::memcpy(p, sp, size_t(n) * bpp);
                    sp += size_t(n) * bpp;
                    continue;
                }
                if (rop == 0xF0 && brush.type == 0xD) {
                    for (int32_t k = 0; k < n; ++k, p += bpp) std::memcpy(p, &brush.colour[0], bpp);
                    continue;
                }
                for (int32_t k = 0; k < n; ++k, p += bpp) {
                    uint32_t d = 0, v = 0;
                    std::memcpy(&d, p, bpp);
                    if (!source.empty()) {
                        std::memcpy(&v, sp, bpp);
                        sp += bpp;
                    }
                    uint32_t r = rop3(rop, brush.at(x + k, y), v, d) & mask;
                    std::memcpy(p, &r, bpp);
                }
            }
    }
}

}  // namespace sim::cordix
