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

bool Engine2D::read(const Surface& s, uint32_t bpp, int32_t x, int32_t y, uint32_t* v) {
    uint8_t* p = mem_.pixel(s.address, s.pitch, s.tiled, static_cast<uint32_t>(x) * bpp, static_cast<uint32_t>(y), bpp);
    if (!p || static_cast<uint32_t>(x) * bpp >= s.pitch) {
        fault_(s.pitch ? "engine reads outside memory or its surface" : "engine reads a surface of pitch 0");
        return false;
    }
    *v = 0;
    std::memcpy(v, p, bpp);
    return true;
}

bool Engine2D::write(const Surface& s, uint32_t bpp, int32_t x, int32_t y, uint32_t v) {
    uint8_t* p = mem_.pixel(s.address, s.pitch, s.tiled, static_cast<uint32_t>(x) * bpp, static_cast<uint32_t>(y), bpp);
    if (!p || static_cast<uint32_t>(x) * bpp >= s.pitch) {
        fault_(s.pitch ? "engine writes outside memory or its surface" : "engine writes a surface of pitch 0");
        return false;
    }
    std::memcpy(p, &v, bpp);
    ++pixels_;
    return true;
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
        std::vector<uint32_t> source;
        if (blit && uses_source(rop)) {
            for (int32_t y = cy0; y < cy1; ++y)
                for (int32_t x = cx0; x < cx1; ++x) {
                    uint32_t v;
                    if (!read(src, bpp, xs + x - x0, ys + y - y0, &v)) return;
                    source.push_back(v);
                }
        }
        size_t k = 0;
        for (int32_t y = cy0; y < cy1; ++y)
            for (int32_t x = cx0; x < cx1; ++x, ++k) {
                uint32_t d = 0;
                if (!read(dst, bpp, x, y, &d)) return;
                uint32_t s = source.empty() ? 0 : source[k];
                if (!write(dst, bpp, x, y, rop3(rop, brush.at(x, y), s, d) & mask)) return;
            }
    }
}

}  // namespace sim::cordix
