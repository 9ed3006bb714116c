/*
 * Writing the trigger register runs one 2D command against simulated video memory, synchronously,
 * inside the register callback. The handler copies the command's registers into an operation
 * record, logs it, then takes one path: a flip of the shown address, a line, a solid fill done by
 * row spans, or a pixel-by-pixel copy, pattern or keyed blit. Fault messages name the last logged
 * operation, so the drawing helpers need a record pushed first. Drawing problems are collected as
 * fault strings and do not stop the command. Status reads move the simulated clock forward, so a
 * caller that polls sees time pass.
 */
#include "sim/orvane/engine2d.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/clock.h"
#include "sim/pixels.h"
#include "sim/rop.h"

namespace sim::orvane {

namespace {
using namespace reg2d;
using namespace cmd2d;

constexpr uint32_t kIdleBits = 0xE0000000;

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

int32_t low16s(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t high16s(uint32_t v) { return static_cast<int16_t>(v >> 16); }

// A raster op byte is a truth table indexed by pattern (4), source (2) and destination (1). This
// compares entries that differ only in source: 0xCC gives 0x33, so it reads the source, while 0xF0
// gives 0.
bool uses_source(uint32_t rop) { return (((rop >> 2) ^ rop) & 0x33) != 0; }
// Same test for entries that differ only in destination: 0x5A gives 0x55, 0xF0 gives 0.
bool uses_destination(uint32_t rop) { return (((rop >> 1) ^ rop) & 0x55) != 0; }

// C++ division truncates towards zero, which would shift lines at negative coordinates: -1 / 16 is
// 0, but this returns -1. The divisor must be positive. Callers negate the argument and the result
// to get a ceiling.
long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

Engine2D::Engine2D(RegisterWindow& registers, RegisterWindow& video_memory, bool chip_code_13, bool m57)
    : regs_(registers), vram_(video_memory), k31_(chip_code_13) {
    if (m57)
        regs_.on_any_write([this](uint32_t offset, unsigned width, uint32_t value) {
            // Only a write lying wholly inside the second parameter block is mirrored, at the same
            // offset and width, to the block that run() reads.
            if (offset >= kM57Parameters && offset + width <= kM57Parameters + kParameterBytes)
                regs_.poke(offset - kM57Parameters + kSrcAddr, value, width);
            return true;
        });
    regs_.on_write(kStartAddress, [this](uint32_t, unsigned width, uint32_t value) {
        // The register counts 4-byte units in its low 24 bits, so 0x1000 shows byte address
        // 0x4000. Narrower writes leave the shown address alone.
        if (width == 4) shown_ = (value & 0xFFFFFF) << 2;
        return true;
    });
    regs_.on_read(kStatus, [this](uint32_t, unsigned, uint32_t) { return status(); });
    // DirectDraw reads the idle bits alone, in the status word's top byte.
    regs_.on_read(kStatus + 3, [this](uint32_t, unsigned, uint32_t) { return status() >> 24; });
    regs_.on_write(kTrigger, [this](uint32_t, unsigned, uint32_t) {
        run();
        return false;  // the trigger holds no value; the address reads the status
    });
}

uint32_t Engine2D::status() {
    ++reads_;
    clock().advance(kTicksPerUs);
    // Scripted values are handed out first, one per read. A read of the top byte alone also comes
    // through here, so it uses up an entry and advances the clock too.
    if (!script_.empty()) {
        uint32_t v = script_.front();
        script_.pop_front();
        return v;
    }
    // The fields are ORed together: slots_ has bits 24 to 28 before it would run into the idle
    // bits, and free_ must stay below bit 24.
    return free_ | slots_ << 24 | (idle_ ? kIdleBits : 0);
}

uint32_t Engine2D::cursor(unsigned path, unsigned entry) const {
    return regs_.peek((path == 2 ? kCursor2 : kCursor1) + 4 * entry);
}

void Engine2D::fault(std::string what) { faults_.push_back(std::move(what)); }

uint32_t Engine2D::pixel(uint32_t addr, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes) const {
    if (x < 0 || y < 0) return 0;
    // The 64-bit sum keeps a large row or pitch from wrapping round to a low address.
    return read_pixel(vram_, addr + uint64_t(y) * pitch + uint64_t(x) * bytes, bytes);
}

void Engine2D::put(uint32_t addr, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes, uint32_t value) {
    if (x >= 0 && y >= 0 && write_pixel(vram_, addr + uint64_t(y) * pitch + uint64_t(x) * bytes, bytes, value)) return;
    draws_outside();
}

void Engine2D::draws_outside() {
    // One fault per command, however many pixels miss. agp_pixel() shares the flag, so whichever
    // kind of miss comes first is the one recorded; run() clears it.
    if (!outside_) fault("command " + hex(ops_.back().command) + " draws outside video memory");
    outside_ = true;
}

// Pixels x0 .. x1 - 1 of a row all set to `value`, as put() sets each.
void Engine2D::put_run(uint64_t row, int64_t x0, int64_t x1, uint32_t bytes, uint32_t value) {
    // Tested before the negative case so that a span emptied by clipping reports nothing.
    if (x0 >= x1) return;
    if (x0 < 0) {
        draws_outside();
        x0 = 0;
        if (x0 >= x1) return;
    }
    const uint64_t first = row + uint64_t(x0) * bytes, size = vram_.size();
    // Counts whole pixels only. With 100 bytes of memory and 4-byte pixels, a start at 94 fits one
    // and a start at 98 fits none; the first test also keeps the subtraction from going below
    // zero.
    const uint64_t fit = first + bytes > size ? 0 : (size - first) / bytes;
    const uint64_t n = std::min<uint64_t>(fit, uint64_t(x1 - x0));
    if (n < uint64_t(x1 - x0)) draws_outside();
    if (n == 0) return;
    uint8_t* p = vram_.data() + first;
    if (bytes == 1) {
        std::memset(p, int(value & 0xFF), n);
        return;
    }
    // Copies the low bytes of the value, which relies on a little-endian host.
    for (uint64_t i = 0; i < n; ++i) std::memcpy(p + i * bytes, &value, bytes);
}

// A monochrome source bit, most significant bit leftmost, rows a source pitch apart.
bool Engine2D::mono_bit(uint32_t command, int32_t sx, int32_t sy) const {
    uint32_t pitch = reg(kSrcPitch) & 0xFFFF;
    if (sx < 0 || sy < 0) return false;
    uint64_t at = uint64_t(sy) * pitch + uint32_t(sx) / 8;
    uint8_t byte = 0;
    // Data port bits come from the register block and are bounded by its size; otherwise they come
    // from video memory. Past either end a bit reads as 0, the background colour.
    if (command & kDataPortMono) {
        if (at >= kDataBytes) return false;
        byte = static_cast<uint8_t>(reg(kData + static_cast<uint32_t>(at), 1));
    } else {
        at += reg(kSrcAddr);
        if (at >= vram_.size()) return false;
        byte = vram_.data()[at];
    }
    // For sx = 10 the byte is the row's second and the shift is 5.
    return byte >> (7 - (sx & 7)) & 1;
}

// The pattern at a destination pixel: 8 x 8 aligned to the surface's origin.
uint32_t Engine2D::pattern(uint32_t command, int32_t x, int32_t y, uint32_t bytes) const {
    if (command & kMonoPatternBit) {
        uint32_t row = reg(kMonoPattern + (y & 7), 1);
        return (row >> (7 - (x & 7)) & 1) ? reg(kPatFore) : reg(kPatBack);
    }
    if (command & kColorPattern) {
        // Rows are eight pixels long, except that 8-bit patterns take 16 bytes a row when k31_ is
        // set. At 16 bits, pixel (10, 3) reads offset 3 * 16 + 2 * 2 = 52.
        uint32_t row_bytes = bytes == 1 ? (k31_ ? 16 : 8) : 8 * bytes;
        return reg(kData + (y & 7) * row_bytes + (x & 7) * bytes, bytes);
    }
    return reg(kPatFore);
}

// A flip loads the start address from the slot its command names.
void Engine2D::flip(uint32_t command) {
    uint32_t slot = (command & kFlipSlot) >> 21;
    shown_ = (reg(kFlipSlotBase + 4 * slot) & 0xFFFFFF) << 2;
}

// Colour-key modes of a keyed copy: 10 source key (a source pixel inside it is not drawn), 3
// destination key (only destination pixels inside it are drawn), 2 both; any other mode draws all.
// Keys compare colour bits only: a 32-bit pixel's top byte is not part of it.
bool Engine2D::keyed_out(uint32_t mode, uint32_t s, uint32_t d, uint32_t mask) const {
    mask &= 0xFFFFFF;
    // The colour is compared as one number, not channel by channel. If low exceeds high nothing is
    // inside: a source key then drops no pixel and a destination key drops every one.
    auto inside = [&](uint32_t v, uint32_t high, uint32_t low) {
        return (v & mask) >= (low & mask) && (v & mask) <= (high & mask);
    };
    bool src_key = mode == 10 || mode == 2, dst_key = mode == 3 || mode == 2;
    if (src_key && inside(s, reg(kSrcFore), reg(kSrcBack))) return true;
    if (dst_key && !inside(d, reg(kPatFore), reg(kPatBack))) return true;
    return false;
}

uint32_t Engine2D::agp_pixel(uint32_t base, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes) {
    if (x < 0 || y < 0) return 0;
    uint64_t at = base + uint64_t(y) * pitch + uint64_t(x) * bytes;
    const auto* p = static_cast<const uint8_t*>(bus().host_of(at, bytes));
    if (!p) {
        if (!outside_) fault("command " + hex(ops_.back().command) + " reads outside AGP memory");
        outside_ = true;
        return 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void Engine2D::run() {
    uint32_t command = reg(kCommand);
    Op2D op{command, reg(kDstAddr), reg(kDstPitch), reg(kDstXY), reg(kSize), reg(kSrcAddr), reg(kSrcPitch), reg(kSrcXY)};
    // Logged before any check, so flips and rejected commands appear in the list too.
    ops_.push_back(op);
    outside_ = false;
    if ((command & 0xFF) == kFlip) {
        flip(command);
        return;
    }
    uint32_t depth = reg(kColorDepth, 1);
    uint32_t bytes = depth == 0 ? 1 : depth == 0x80 || depth == 0x40 ? 2 : depth == 0xC0 ? 4 : 0;
    if (!bytes) {
        fault("command " + hex(command) + " with colour depth " + hex(depth));
        return;
    }
    // In a keyed copy the raster op byte holds the key mode instead, and the line and monochrome
    // bits are ignored.
    bool keyed = (command & kOperation) == kKeyed, agp = command & kAgpSource;
    if (!keyed && (command & kLine)) {
        run_line(op, bytes);
        return;
    }
    uint32_t rop = (command >> 8) & 0xFF;
    bool xinc = command & kXInc, yinc = command & kYInc, clip = command & kClip;
    bool mono = !keyed && (command & (kDataPortMono | kMemoryMono)), transparent = command & kTransparent;
    // The pitch word's upper half is a row limit, with 0 meaning none: 0x03000400 is 1024 bytes a
    // row and 768 rows.
    uint32_t dpitch = op.dst_pitch & 0xFFFF, limit = op.dst_pitch >> 16;
    uint32_t spitch = op.src_pitch & 0xFFFF;
    int32_t w = op.size & 0xFFFF, h = op.size >> 16;
    // Blit positions hold x in the upper half and y in the lower, the reverse of the clip words
    // and of the line unit's end points.
    int32_t dx0 = high16s(op.dst_xy), dy0 = low16s(op.dst_xy), sx0 = high16s(op.src_xy), sy0 = low16s(op.src_xy);
    int32_t cl = low16s(reg(kClipLeftTop)), ct = high16s(reg(kClipLeftTop));
    int32_t cr = low16s(reg(kClipRightBottom)), cb = high16s(reg(kClipRightBottom));
    // Four bytes are a separate case because shifting a 32-bit value by 32 is undefined.
    uint32_t mask = bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
    // The low 22 bits come from the source address and the next six from the pitch word's upper
    // half: 5 there with address 0x1000 gives 0x1401000.
    uint32_t agp_base = (op.src_addr & 0x3FFFFF) | ((op.src_pitch >> 16) & 0x3F) << 22;
    bool source = keyed || uses_source(rop);
    if (!keyed && !mono && !source && !(command & (kMonoPatternBit | kColorPattern)) && !uses_destination(rop)) {
        // One value for every pixel (a solid fill): each row's pixels inside the clip set at once.
        const uint32_t value = rop3(rop, reg(kPatFore), 0, 0) & mask;
        for (int32_t r = 0; r < h; ++r) {
            int32_t dy = yinc ? dy0 + r : dy0 - r;
            if (dy < 0 || (limit && uint32_t(dy) >= limit) || (clip && (dy < ct || dy >= cb)) || w <= 0) continue;
            // Turns either direction into a half-open span: leftward from 20 with width 5 gives 16
            // to 21, so pixels 16 to 20.
            int64_t x0 = xinc ? dx0 : int64_t(dx0) - (w - 1), x1 = xinc ? int64_t(dx0) + w : int64_t(dx0) + 1;
            if (clip) x0 = std::max<int64_t>(x0, cl), x1 = std::min<int64_t>(x1, cr);
            put_run(op.dst_addr + uint64_t(dy) * dpitch, x0, x1, bytes, value);
        }
        return;
    }
    // Each pixel is read and written before the next, so the direction bits decide the result when
    // source and destination overlap.
    for (int32_t r = 0; r < h; ++r) {
        int32_t dy = yinc ? dy0 + r : dy0 - r, sy = yinc ? sy0 + r : sy0 - r;
        if (dy < 0 || (limit && uint32_t(dy) >= limit)) continue;
        for (int32_t c = 0; c < w; ++c) {
            int32_t dx = xinc ? dx0 + c : dx0 - c, sx = xinc ? sx0 + c : sx0 - c;
            if (clip && (dx < cl || dx >= cr || dy < ct || dy >= cb)) continue;
            uint32_t s = 0;
            if (mono) {
                bool bit = mono_bit(command, sx, sy);
                if (transparent && !bit) continue;
                s = bit ? reg(kSrcFore) : reg(kSrcBack);
            } else if (source) {
                s = agp ? agp_pixel(agp_base, spitch, sx, sy, bytes) : pixel(op.src_addr, spitch, sx, sy, bytes);
            }
            uint32_t d = pixel(op.dst_addr, dpitch, dx, dy, bytes);
            if (keyed) {
                if (!keyed_out(rop, s, d, mask)) put(op.dst_addr, dpitch, dx, dy, bytes, s & mask);
                continue;
            }
            put(op.dst_addr, dpitch, dx, dy, bytes, rop3(rop, pattern(command, dx, dy, bytes), s, d) & mask);
        }
    }
}

// The line unit: 28.4 end points as y << 16 | x words; one pixel for every column (x-major) or row
// (y-major) whose centre the segment passes, the last one left out; ties on the minor axis go left or
// up for x-major lines and right or down for y-major ones.
void Engine2D::run_line(const Op2D& op, uint32_t bytes) {
    uint32_t rop = (op.command >> 8) & 0xFF;
    bool clip = op.command & kClip;
    long long ax = low16s(op.src_xy), ay = high16s(op.src_xy), bx = low16s(op.dst_xy), by = high16s(op.dst_xy);
    uint32_t dpitch = op.dst_pitch & 0xFFFF, limit = op.dst_pitch >> 16;
    int32_t cl = low16s(reg(kClipLeftTop)), ct = high16s(reg(kClipLeftTop));
    int32_t cr = low16s(reg(kClipRightBottom)), cb = high16s(reg(kClipRightBottom));
    uint32_t mask = bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
    uint32_t color = reg(kPatFore);
    bool xmajor = std::llabs(bx - ax) >= std::llabs(by - ay);
    long long a = xmajor ? ax : ay, b = xmajor ? bx : by, am = xmajor ? ay : ax, bm = xmajor ? by : bx;
    // The major axis has the larger extent, so equal ends mean a zero-length line; returning here
    // also keeps den from being 0.
    if (a == b) return;
    bool forward = b > a;
    // Forward lines take each m with a < 16m + 8 <= b: from 0 to 160 that is 0 to 9. Backward from
    // 160 to 0 gives 10 down to 1, so the end pixel is left out both ways.
    long long first = forward ? floor_div(a - 8, 16) + 1 : -floor_div(-(a + 8), 16) - 1;
    long long last = forward ? floor_div(b - 8, 16) : -floor_div(-(b + 8), 16);
    // Both signs flip together for a backward line, keeping the ratio while den stays positive for
    // floor_div().
    long long den = forward ? b - a : a - b, slope = forward ? bm - am : am - bm;
    for (long long m = first; forward ? m <= last : m >= last; m += forward ? 1 : -1) {
        long long num = am * den + (16 * m - a) * slope;
        // num / den is the minor position in sixteenths. At 24, a tie between 1 and 2, the x-major
        // ceiling picks 1 and the y-major floor picks 2.
        long long minor = xmajor ? -floor_div(-(num - 8 * den), 16 * den) : floor_div(num + 8 * den, 16 * den);
        int32_t x = static_cast<int32_t>(xmajor ? m : minor), y = static_cast<int32_t>(xmajor ? minor : m);
        if (clip && (x < cl || x >= cr || y < ct || y >= cb)) continue;
        // Pixels left of or above the surface are skipped without a fault, whereas a blit reports
        // a negative x through put().
        if (x < 0 || y < 0 || (limit && uint32_t(y) >= limit)) continue;
        uint32_t d = pixel(op.dst_addr, dpitch, x, y, bytes);
        put(op.dst_addr, dpitch, x, y, bytes, rop3(rop, color, 0, d) & mask);
    }
}

}  // namespace sim::orvane
