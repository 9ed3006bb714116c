/*
 * Draws the 2D packets that Chip::execute passes on. header turns a packet's first words into a
 * State (surfaces, brush, raster operation, clip); execute then draws the rectangles of paint and
 * blit packets itself and leaves the other opcodes to scan. Pixels are reached through line, which
 * returns only as many as lie together in memory, so the loops advance by what they got. Bad
 * packets and accesses outside a surface go to the fault callback, and drawing of that packet
 * stops.
 */
#include "engine2d.h"

#include <algorithm>
#include <cstring>

#include "sim/rop.h"

namespace sim::cordix {

namespace {

// Bytes per pixel; 0 marks a datatype the engine does not know, which header refuses.
uint32_t bytes_of_datatype(uint32_t datatype) {
    switch (datatype) {
    case 2: return 1;
    case 3:
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// A raster operation is a truth table indexed by pattern, source and destination bit, with the
// pattern as the highest. It needs the pattern only if its two nibbles differ: 0xF0 does, 0xCC
// does not.
bool uses_pattern(uint32_t rop) { return ((rop >> 4) ^ rop) & 0xF; }
// The same test for the source, comparing neighbouring bit pairs: 0xCC gives 0x33, so the source
// is read; 0xF0 gives 0, so it is not.
bool uses_source(uint32_t rop) { return ((rop >> 2) ^ rop) & 0x33; }


}  // namespace

void Engine2D::put(const State& s, int32_t x, int32_t y, uint32_t source) {
    // Clipped pixels are dropped silently and before line is called, which would report those
    // outside the surface as faults.
    if (x < s.clip.x0 || x >= s.clip.x1 || y < s.clip.y0 || y >= s.clip.y1) return;
    int32_t n = 0;
    uint8_t* p = line(s.dst, s.bpp, x, y, 1, &n);
    if (!p) return;
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined; 2
    // bytes a pixel give 0xFFFF.
    uint32_t d = 0, mask = s.bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * s.bpp)) - 1;
    std::memcpy(&d, p, s.bpp);
    uint32_t r = rop3(s.rop, s.brush.at(x, y), source, d) & mask;
    std::memcpy(p, &r, s.bpp);
    ++pixels_;
}

bool Engine2D::draws(uint32_t opcode) {
    using namespace enginereg;
    switch (opcode) {
    case kPaintMultiple: case kBlitMultiple: case kBlit: case kPolyline: case kHostData: case kGlyph: case kClip:
    case kFillSetup: case kSpan: case kKeyedBlit: case kPaint: return true;
    default: return false;
    }
}

uint32_t Engine2D::Brush::at(int32_t x, int32_t y) const {
    // The mask also wraps negative coordinates correctly: x = -1 with origin 0 gives column 7. In
    // a mono brush, row 5, column 1 is bit 9 of the second pattern dword.
    uint32_t col = static_cast<uint32_t>(x + static_cast<int32_t>(ox)) & 7, row = static_cast<uint32_t>(y + static_cast<int32_t>(oy)) & 7;
    switch (type) {
    case 0x0: return colour[(pattern[row / 4] >> (8 * (row % 4) + col)) & 1];
    case 0xA: return pattern[row * 8 + col];
    case 0xD: return colour[0];
    default: return 0;
    }
}

// A word of 0x01000010 names address 0x10 << 10 = 0x4000 and pitch 4 << 6 = 256, linear. Addresses
// are thus multiples of 1 KB and pitches multiples of 64 bytes.
bool Engine2D::surface(uint32_t po, Surface* s) {
    *s = {(po & 0x3FFFFF) << 10, ((po >> 22) & 0xFF) << 6,
          ((po & 0x40000000u) ? tiling::kMacro : 0) | ((po & 0x80000000u) ? tiling::kMicro : 0)};
    return true;
}

uint8_t* Engine2D::line(const Surface& s, uint32_t bpp, int32_t x, int32_t y, int32_t count, int32_t* n) {
    uint32_t xb = static_cast<uint32_t>(x) * bpp, bytes = static_cast<uint32_t>(count) * bpp, run = 0;
    // A linear line may run on into the next one (as a copy rounded up to dwords does); a tiled one
    // has no next pixel past its pitch.
    if (x < 0 || y < 0 || s.pitch == 0 || (s.tiling && xb + bytes > s.pitch)) {
        fault_(s.pitch ? "engine reaches outside its surface" : "engine draws on a surface of pitch 0");
        return nullptr;
    }
    // run comes back in bytes and can be shorter than asked for, so callers must step by *n and
    // call again for the rest of the line.
    uint8_t* p = mem_.span(s.address, s.pitch, s.tiling, xb, static_cast<uint32_t>(y), bytes, &run);
    if (!p) {
        fault_("engine reaches outside memory");
        return nullptr;
    }
    *n = static_cast<int32_t>(run / bpp);
    return p;
}

// Whether a plain copy would write zeros over zeros only, and reach nothing outside its surfaces or
// memory: a retile of a screen nothing was drawn on (most of a fuzz run's) is then no work.
bool Engine2D::zero_copy(const Surface& src, const Surface& dst, uint32_t bpp, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                         int32_t w, int32_t h) {
    auto zero = [&](const Surface& s, int32_t x, int32_t y) {
        // Computed in 64 bits so that a large width cannot wrap past the checks. A failed check
        // gives false without a fault; the ordinary copy then runs and reports it.
        const uint64_t end = (uint64_t(x) + uint64_t(w)) * bpp;
        if (x < 0 || y < 0 || s.pitch == 0 || (s.tiling && end > s.pitch) || end > 0xFFFFFFFFu) return false;
        return mem_.zero_lines(s.address, s.pitch, s.tiling, static_cast<uint32_t>(y), static_cast<uint32_t>(h), static_cast<uint32_t>(end));
    };
    return zero(src, sx, sy) && zero(dst, dx, dy);
}

// Reads the words in their fixed order: control, source, destination, brush, brush origin. On
// success *i stands on the first word after them, where execute starts its rectangles.
bool Engine2D::header(const std::vector<uint32_t>& body, size_t* i, bool blit, const RegisterWindow& regs, State* s,
                      bool with_brush) {
    auto next = [&](uint32_t* w) {
        if (*i >= body.size()) return false;
        *w = body[(*i)++];
        return true;
    };
    *s = State{};
    uint32_t& ctl = s->ctl;
    if (!next(&ctl)) return fault_("drawing packet without a control word"), false;
    s->bpp = bytes_of_datatype((ctl >> 8) & 0xF);
    s->rop = (ctl >> 16) & 0xFF;
    if (!s->bpp) return fault_("drawing packet with an unknown destination datatype"), false;
    // Both surfaces start as the default one; a pitch-offset in the packet then replaces its own
    // side only.
    uint32_t po = regs.peek(enginereg::kDefaultPitchOffset);
    if (!surface(po, &s->src) || !surface(po, &s->dst)) return false;
    if (blit && (ctl & 0x1) && (!next(&po) || !surface(po, &s->src))) return fault_("blit packet cut short"), false;
    // Only blits are refused: a paint carries the default surface as its source too, but does not
    // read from it.
    if (blit && (s->src.tiling & tiling::kMicro)) return fault_("2D engine reads micro-tiled memory"), false;
    if ((ctl & 0x2) && (!next(&po) || !surface(po, &s->dst))) return fault_("drawing packet cut short"), false;
    s->clip = scissor(regs);

    Brush& brush = s->brush;
    brush.type = with_brush ? (ctl >> 4) & 0xF : 0xD;  // packets without brush words draw in their colour
    uint32_t bpp = s->bpp;
    if (with_brush) switch (brush.type) {
    case 0x0:
        brush.pattern.resize(2);
        if (!next(&brush.colour[0]) || !next(&brush.colour[1]) || !next(&brush.pattern[0]) || !next(&brush.pattern[1]))
            return fault_("mono brush cut short"), false;
        break;
    case 0xA: {
        std::vector<uint8_t> bytes(64 * bpp);
        // 64 pixels of bpp bytes make 16 * bpp dwords: 16 at 8 bpp, 64 at 32 bpp.
        for (uint32_t k = 0; k < 16 * bpp; ++k) {
            uint32_t w;
            if (!next(&w)) return fault_("colour brush cut short"), false;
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
        if (!next(&brush.colour[0])) return fault_("solid brush cut short"), false;
        break;
    // No brush takes no words; execute reports it if the raster operation needs a pattern.
    case 0xF: break;
    default: return fault_("unknown brush type"), false;
    }
    if (ctl & 0x80000000u) {
        uint32_t origin;
        if (!next(&origin)) return fault_("brush origin missing"), false;
        brush.ox = origin & 7;
        brush.oy = (origin >> 8) & 7;
    }
    // Set last, so a packet cut short leaves the state marked invalid after the reset at the top.
    s->valid = true;
    return true;
}

Engine2D::Rect Engine2D::scissor(const RegisterWindow& regs) {
    uint32_t tl = regs.peek(enginereg::kScissorTopLeft), br = regs.peek(enginereg::kScissorBottomRight);
    // The registers hold the last pixel inside; adding 1 makes the edge exclusive, so 639 becomes
    // 640. Cutting by the window scissor can leave an empty rectangle, in which nothing is drawn.
    Rect r{lo(tl), hi(tl), lo(br) + 1, hi(br) + 1};
    if (regs.peek(enginereg::kWindowControl) & enginereg::kWindowScissorOn) {
        uint32_t wtl = regs.peek(enginereg::kWindowScissorTopLeft), wbr = regs.peek(enginereg::kWindowScissorBottomRight);
        r = {std::max(r.x0, lo(wtl)), std::max(r.y0, hi(wtl)), std::min(r.x1, lo(wbr) + 1), std::min(r.y1, hi(wbr) + 1)};
    }
    return r;
}

void Engine2D::execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    if (opcode != enginereg::kPaintMultiple && opcode != enginereg::kBlitMultiple && opcode != enginereg::kBlit)
        return scan(opcode, body, regs);
    bool blit = opcode != enginereg::kPaintMultiple;
    size_t i = 0;
    State st;
    if (!header(body, &i, blit, regs, &st)) return;
    uint32_t bpp = st.bpp, rop = st.rop;
    uint32_t mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    const Surface& src = st.src;
    const Surface& dst = st.dst;
    const Brush& brush = st.brush;
    // Reported but still drawn, with every pattern pixel taken as 0.
    if (uses_pattern(rop) && brush.type == 0xF) fault_("raster operation uses a pattern but no brush is given");

    size_t per = blit ? 3 : 2;
    // Checked before the first rectangle, so a malformed list draws nothing at all.
    if ((body.size() - i) % per || i == body.size()) return fault_("drawing packet with a partial rectangle list");
    int32_t sx0 = st.clip.x0, sy0 = st.clip.y0, sx1 = st.clip.x1, sy1 = st.clip.y1;
    ++drawn_;
    for (; i < body.size(); i += per) {
        int32_t xs = 0, ys = 0;
        if (blit) xs = hi(body[i]), ys = lo(body[i]);
        uint32_t at = body[i + per - 2], size = body[i + per - 1];
        int32_t x0 = hi(at), y0 = lo(at), x1 = x0 + static_cast<int32_t>(size >> 16), y1 = y0 + static_cast<int32_t>(size & 0xFFFF);
        int32_t cx0 = std::max(x0, sx0), cy0 = std::max(y0, sy0), cx1 = std::min(x1, sx1), cy1 = std::min(y1, sy1);
        if (cx0 >= cx1 || cy0 >= cy1) continue;
        const bool sourced = blit && uses_source(rop);
        // The source start moves with the clipped corner: a destination at x = -4 cut to 0 starts
        // 4 pixels into the source. A skipped copy still counts its pixels, so the totals do not
        // depend on this shortcut.
        if (rop == 0xCC && sourced && zero_copy(src, dst, bpp, xs + cx0 - x0, ys + cy0 - y0, cx0, cy0, cx1 - cx0, cy1 - cy0)) {
            pixels_ += static_cast<uint64_t>(cx1 - cx0) * static_cast<uint64_t>(cy1 - cy0);
            continue;
        }
        // A blit's source pixels, in one buffer for every engine: a screen's worth of fresh pages for
        // each new chip would cost more than the blit.
        static thread_local std::vector<uint8_t> staged;
        if (sourced) {
            size_t bytes = size_t(cx1 - cx0) * size_t(cy1 - cy0) * bpp;
            // The buffer only grows and keeps old bytes past the current rectangle; sp must not
            // run beyond what this rectangle staged.
            if (staged.size() < bytes) staged.resize(bytes);
            uint8_t* q = staged.data();
            for (int32_t y = cy0; y < cy1; ++y)
                for (int32_t x = cx0, n = 0; x < cx1; x += n) {
                    const uint8_t* p = line(src, bpp, xs + x - x0, ys + y - y0, cx1 - x, &n);
                    // line has already reported the fault; the rest of the packet is given up, and
                    // as staging comes first, this rectangle has written nothing.
                    if (!p) return;
                    std::memcpy(q, p, size_t(n) * bpp);
                    q += size_t(n) * bpp;
                }
        }
        // Staging and drawing visit the pixels in the same row order, so this one pointer stays in
        // step as long as each sourced branch below advances it by what it used.
        const uint8_t* sp = staged.data();
        for (int32_t y = cy0; y < cy1; ++y)
            for (int32_t x = cx0, n = 0; x < cx1; x += n) {
                uint8_t* p = line(dst, bpp, x, y, cx1 - x, &n);
                if (!p) return;
                pixels_ += static_cast<uint64_t>(n);
                if (rop == 0xCC && sourced) {  // plain copies and solid fills need no rop per pixel
                    std::memcpy(p, sp, size_t(n) * bpp);
                    sp += size_t(n) * bpp;
                    continue;
                }
                if (rop == 0xF0 && brush.type == 0xD) {
                    for (int32_t k = 0; k < n; ++k, p += bpp) std::memcpy(p, &brush.colour[0], bpp);
                    continue;
                }
                for (int32_t k = 0; k < n; ++k, p += bpp) {
                    // Without a source v stays 0, which cannot matter because the raster operation
                    // does not depend on it or the packet has none to give.
                    uint32_t d = 0, v = 0;
                    std::memcpy(&d, p, bpp);
                    if (sourced) {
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
