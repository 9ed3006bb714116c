// The 2D engine's packets and register blits that DirectDraw uses: the single-rectangle paint with its
// write mask, the keyed copy with source and destination keys, the host-data blit and the register blit.
#include <algorithm>
#include <cstring>

#include "engine2d.h"

namespace sim::cordix {

namespace {
// Gives 0 for a datatype without a case here. The callers in this file test for that 0 and fault
// before they use the result as a pixel size.
uint32_t datatype_bytes(uint32_t datatype) {
    switch (datatype) {
    case 2: return 1;
    case 3: case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}
}  // namespace

// Each pixel is read, merged with the brush colour under the mask and written back. At 16 bpp, a
// pixel of 0xABCD painted with 0x1234 under the mask 0x00FF becomes 0xAB34. The right and bottom
// edges are exclusive, so an empty or reversed rectangle writes nothing, yet it still counts in
// drawn_.
void Engine2D::paint(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    size_t i = 0;
    State s;
    if (!header(body, &i, false, regs, &s)) return;
    if (body.size() - i != 2) return fault_("paint packet of the wrong length");
    if (s.rop != 0xF0 || s.brush.type != 0xD) return fault_("paint packet other than a solid pattern copy");
    uint32_t tl = body[i], br = body[i + 1];
    // Bit 30 of the control word makes the paint ignore the write-mask register and replace whole
    // pixels.
    const uint32_t mask = (s.ctl & 0x40000000u) ? 0xFFFFFFFFu : regs.peek(enginereg::kWriteMask);
    int32_t x0 = std::max(lo(tl), 0), y0 = std::max(hi(tl), 0), x1 = lo(br), y1 = hi(br);
    ++drawn_;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t n = 0;
            uint8_t* p = line(s.dst, s.bpp, x, y, 1, &n);
            if (!p) return;
            uint32_t d = 0;
            std::memcpy(&d, p, s.bpp);
            uint32_t v = (s.brush.colour[0] & mask) | (d & ~mask);
            std::memcpy(p, &v, s.bpp);
            ++pixels_;
        }
}

// Needs a body of exactly 12 words, which scan() checks before the call. The source rectangle is
// read whole into a buffer before the first write, so that overlapping rectangles cannot feed
// pixels already written back into the copy.
void Engine2D::keyed_copy(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    State s;
    s.ctl = body[0];
    s.bpp = datatype_bytes((s.ctl >> 8) & 0xF);
    if (!s.bpp) return fault_("keyed copy with an unknown datatype");
    if (!surface(body[1], &s.src) || !surface(body[2], &s.dst)) return;
    if (s.src.tiling & tiling::kMicro) return fault_("2D engine reads micro-tiled memory");
    const uint32_t compare = body[6], skey = body[7], dkey = body[8], from = body[9], to = body[10], size = body[11];
    const uint32_t sfn = compare & 7, dfn = (compare >> 8) & 7;
    // Source function 4 holds back pixels equal to the source key, destination function 5 writes
    // just over pixels equal to the destination key, and 0 turns a test off. Other values must
    // stop here, because key_passes() would treat them as no test at all.
    if ((sfn != 0 && sfn != 4) || (dfn != 0 && dfn != 5)) return fault_("keyed copy with a compare function not modelled");
    const uint32_t mask = regs.peek(enginereg::kCompareMask);
    const int32_t w = static_cast<int32_t>(size >> 16), h = static_cast<int32_t>(size & 0xFFFF);
    // The start words carry x in the high half and y in the low half, the reverse of the clip
    // words read below.
    const int32_t xs = hi(from), ys = lo(from), xd = hi(to), yd = lo(to);
    const int32_t cx0 = lo(body[4]), cy0 = hi(body[4]), cx1 = lo(body[5]), cy1 = hi(body[5]);
    if (xs + w > lo(body[3]) || ys + h > hi(body[3])) return fault_("keyed copy reads past its source clip");
    ++drawn_;
    // The elements start at zero and receive s.bpp bytes each, so the bits above a narrow pixel
    // are zero when the keys are compared.
    std::vector<uint32_t> source(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t n = 0;
            const uint8_t* p = line(s.src, s.bpp, xs + x, ys + y, 1, &n);
            if (!p) return;
            std::memcpy(&source[size_t(y) * size_t(w) + size_t(x)], p, s.bpp);
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t X = xd + x, Y = yd + y;
            if (X < cx0 || X >= cx1 || Y < cy0 || Y >= cy1) continue;
            int32_t n = 0;
            uint8_t* p = line(s.dst, s.bpp, X, Y, 1, &n);
            if (!p) return;
            uint32_t v = source[size_t(y) * size_t(w) + size_t(x)], d = 0;
            std::memcpy(&d, p, s.bpp);
            if (!key_passes(compare, skey, dkey, mask, v, d)) continue;
            std::memcpy(p, &v, s.bpp);
            ++pixels_;
        }
}

// A pixel must pass both tests. With mask 0xFFFF and source key 0xF81F, a source pixel of 0xF81F
// is held back and 0xF81E is written. A zero mask makes every comparison equal: source function 4
// then rejects all pixels, while destination function 5 accepts all.
bool Engine2D::key_passes(uint32_t compare, uint32_t skey, uint32_t dkey, uint32_t mask, uint32_t v, uint32_t d) {
    if ((compare & 7) == 4 && (v & mask) == (skey & mask)) return false;
    if (((compare >> 8) & 7) == 5 && (d & mask) != (dkey & mask)) return false;
    return true;
}

// Runs at the moment the size is written, so the other registers must already be set. There is no
// buffer as in keyed_copy(): copying x 10..12 to 11..13 rightwards spreads pixel 10 over the whole
// target, while starting at 12 and going left keeps the content.
void Engine2D::reg_blit(uint32_t size, const RegisterWindow& regs) {
    using namespace enginereg;
    const uint32_t ctl = regs.peek(kHostControl), bpp = datatype_bytes((ctl >> 8) & 0xF);
    if (!bpp) return fault_("register blit with an unknown datatype");
    if (((ctl >> 16) & 0xFF) != 0xCC) return fault_("register blit with a raster operation other than a copy");
    const uint32_t compare = regs.peek(kCompare);
    if (((compare & 7) != 0 && (compare & 7) != 4) || (((compare >> 8) & 7) != 0 && ((compare >> 8) & 7) != 5))
        return fault_("register blit with a compare function not modelled");
    const Surface src{regs.peek(kSourceAddress), regs.peek(kSourcePitch), regs.peek(kSourceTiling) & 3};
    const Surface dst{regs.peek(kHostDestination), regs.peek(kHostPitch), regs.peek(kHostTiling) & 3};
    if (src.tiling & tiling::kMicro) return fault_("2D engine reads micro-tiled memory");
    const int32_t w = static_cast<int32_t>(size >> 16), h = static_cast<int32_t>(size & 0xFFFF);
    const uint32_t from = regs.peek(kSourceStart), to = regs.peek(kDestinationStart), dir = regs.peek(kDirection);
    // A clear bit makes the coordinate fall, so the start then names the right or bottom edge:
    // start x 10 with width 3 visits 10, 9 and 8.
    const int32_t dx = (dir & 0x80000000u) ? 1 : -1, dy = (dir & 0x8000u) ? 1 : -1;
    const uint32_t dend = regs.peek(kDestinationEnd), send = regs.peek(kSourceEnd), mask = regs.peek(kCompareMask);
    const uint32_t skey = regs.peek(kSourceKey), dkey = regs.peek(kDestinationKey);
    ++drawn_;
    // Pixel after pixel in the programmed order: a wrong direction shows on overlapping copies.
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const int32_t xs = hi(from) + dx * i, ys = lo(from) + dy * j, xd = hi(to) + dx * i, yd = lo(to) + dy * j;
            // This test comes before the destination clip, so a source pixel past the end faults
            // even where its destination would have been skipped.
            if (xs >= lo(send) || ys >= hi(send)) return fault_("register blit reads past its source clip");
            if (xd >= lo(dend) || yd >= hi(dend)) continue;
            int32_t n = 0;
            const uint8_t* ps = line(src, bpp, xs, ys, 1, &n);
            uint8_t* pd = ps ? line(dst, bpp, xd, yd, 1, &n) : nullptr;
            if (!pd) return;
            uint32_t v = 0, d = 0;
            std::memcpy(&v, ps, bpp);
            std::memcpy(&d, pd, bpp);
            if (!key_passes(compare, skey, dkey, mask, v, d)) continue;
            std::memcpy(pd, &v, bpp);
            ++pixels_;
        }
}

// Acts on the register written: kRegBlitSize runs a whole copy at once, kHostSize starts an upload
// from the present register values, and any other offset is taken as four bytes of pixel data for
// that upload.
void Engine2D::host_write(uint32_t offset, uint32_t value, const RegisterWindow& regs) {
    using namespace enginereg;
    if (offset == kRegBlitSize) return reg_blit(value, regs);
    Host& h = host_;
    if (offset == kHostSize) {
        // Starting afresh drops the bytes and row count of an upload that was not finished.
        h = Host{};
        h.bpp = datatype_bytes((regs.peek(kHostControl) >> 8) & 0xF);
        if (!h.bpp) return fault_("host blit with an unknown datatype");
        h.dst = {regs.peek(kHostDestination), regs.peek(kHostPitch), regs.peek(kHostTiling) & 3};
        const uint32_t start = regs.peek(kHostStart);
        h.x = lo(start), h.y = hi(start);
        h.width = value & 0xFFFF, h.rows = value >> 16;
        // Rows are padded to whole dwords: 3 pixels of 2 bytes take 6, rounded up to 8. As each
        // write adds four bytes, the line reaches row_bytes exactly and no byte spills into the
        // next row.
        h.row_bytes = (h.width * h.bpp + 3) & ~3u;
        // The registers lie in the order x0, x1, y0, y1, while the clip is filled as x0, y0, x1,
        // y1; hence the offsets 0, 8, 4, 12.
        h.clip = {static_cast<int32_t>(regs.peek(kHostClip)), static_cast<int32_t>(regs.peek(kHostClip + 8)),
                  static_cast<int32_t>(regs.peek(kHostClip + 4)), static_cast<int32_t>(regs.peek(kHostClip + 12))};
        h.active = h.rows && h.width;
        if (h.active) ++drawn_;
        return;
    }
    if (!h.active) return fault_("host data without a host blit");
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&value);
    h.line.insert(h.line.end(), b, b + 4);
    if (h.line.size() < h.row_bytes) return;
    const int32_t y = h.y + static_cast<int32_t>(h.row);
    for (uint32_t k = 0; k < h.width; ++k) {
        const int32_t x = h.x + static_cast<int32_t>(k);
        if (x < h.clip.x0 || x >= h.clip.x1 || y < h.clip.y0 || y >= h.clip.y1) continue;
        int32_t n = 0;
        uint8_t* p = line(h.dst, h.bpp, x, y, 1, &n);
        if (!p) return void(h.active = false);
        std::memcpy(p, &h.line[k * h.bpp], h.bpp);
        ++pixels_;
    }
    h.line.clear();
    // After the last row, further data faults until another size write starts an upload.
    if (++h.row == h.rows) h.active = false;
}

}  // namespace sim::cordix
