#include "sim/jorvak/capture.h"

#include <algorithm>
#include <vector>

#include "sim/clock.h"

namespace sim::jorvak {

namespace {

constexpr uint32_t kControl = 0xFF00, kStatus = 0xFF08, kAddress = 0xFF0C, kAddress2 = 0xFF10, kSize = 0xFF24,
                   kCrop = 0xFF28, kHSkip = 0xFF2C, kVSkip = 0xFF30, kPitch = 0xFF34, kAddress3 = 0xFF38,
                   kCounter = 0xFF40, kHScale4 = 0xFF70, kHStep4 = 0xFF74, kHScale = 0xFF7C, kVScale = 0xFF80,
                   kOutSize = 0xFF84, kVbiControl = 0xFF8C, kVbiAddress = 0xFF90, kVbiOrigin = 0xFF94,
                   kVbiConvert = 0xFF9C, kFieldSkip = 0xFFAC;
constexpr uint32_t kOn = 0x1, kPortMode = 0xE, kPort16 = 0x2, kSkipOrVbiOnly = 0x20, kPrescale = 0x4000,
                   kPrescale4 = 0x8000, kPolarity = 0x20000000, kInterleave = 0x40000000;
constexpr uint32_t kVbiOn = 0x1, kVbiSwap = 0x200;
constexpr uint32_t kSkipAlternate = 5;

// A skip mask drops sample n of a line (or line n of a field) when its bit n mod 32 is set; 0 and
// all ones leave every sample.
bool kept(uint32_t mask, uint32_t n) { return mask == 0 || mask == 0xFFFFFFFF || !(mask >> (n & 31) & 1); }
constexpr uint32_t kLineLatch = 0x2, kFieldLatch = 0x4, kOddField = 0x80000000;

}  // namespace

VideoPortModel::VideoPortModel(RegisterWindow& regs, RegisterWindow& vram) : regs_(regs), vram_(vram) {
    source_.pixels = test_card;
    regs_.on_read(kStatus, [this](uint32_t, unsigned, uint32_t) {
        clock().advance(10 * kTicksPerUs);
        catch_up();
        if (!signal_) return 0u;
        uint32_t v = (now_field() & 1) ? kOddField : 0;
        if (now_line() > line_cleared_) v |= kLineLatch;
        if (now_field() > field_cleared_) v |= kFieldLatch;
        return v;
    });
    // A latch is cleared by writing it set.
    regs_.on_write(kStatus, [this](uint32_t, unsigned, uint32_t v) {
        if (v & kLineLatch) line_cleared_ = now_line();
        if (v & kFieldLatch) field_cleared_ = now_field();
        return false;
    });
    regs_.on_read(kCounter, [this](uint32_t, unsigned, uint32_t) {
        clock().advance(kTicksPerUs);
        return signal_ ? uint32_t(now_line() & 0xFFFF) : 0u;
    });
    regs_.on_write(kControl, [this](uint32_t, unsigned, uint32_t v) {
        catch_up();
        if ((v & kOn) && !(regs_.peek(kControl) & kOn)) {
            next_field_ = now_field() + 1;
            turn_ = 0;
        }
        return true;
    });
}

void VideoPortModel::set_source(VideoSource source) {
    if (!source.pixels) source.pixels = test_card;
    source_ = std::move(source);
}

uint64_t VideoPortModel::now_field() const { return clock().now() / (uint64_t(source_.field_us) * kTicksPerUs); }

uint64_t VideoPortModel::now_line() const {
    return clock().now() * source_.lines / (uint64_t(source_.field_us) * kTicksPerUs);
}

void VideoPortModel::catch_up() {
    const uint64_t now = now_field();
    if (next_field_ + 4 < now) next_field_ = now - 4;  // a long sleep does not replay old fields
    for (; next_field_ < now; ++next_field_) deliver(next_field_);
}

// One field: the source window from the crop origin, of the capture size, into the capture buffer;
// the prescaler takes every n/4096th pixel and line of it (engine 4's only across: 0xFF74 the step,
// 0xFF70 bits 12-23 the width it gives), the skip masks leave out the samples and lines their bits
// name. With 0xFFAC at 5 (or control bit 5 on engines 4 and 6) the odd fields are dropped; on the
// other engines control bit 5 leaves the picture out. While 0xFF10 names another buffer than 0xFF0C
// the port autoflips, a field into each of 0xFF0C, 0xFF10 and (when set) 0xFF38 in turn.
// Interleaved, the odd fields go one line down, the even ones with the polarity bit.
void VideoPortModel::deliver(uint64_t field) {
    const uint32_t control = regs_.peek(kControl);
    if (!signal_ || !(control & kOn)) return;
    const bool bit5_skips = device_ == 0x7F01 || device_ == 0x7F02;
    const bool skip_odd = regs_.peek(kFieldSkip) == kSkipAlternate || (bit5_skips && (control & kSkipOrVbiOnly));
    if (skip_odd && (field & 1)) return;
    // An 8-bit port's width and left edge are in bytes (the width less one), a 16-bit port's in pixels.
    const bool wide = (control & kPortMode) == kPort16;
    deliver_vbi(field, wide);
    ++captured_;
    if (!bit5_skips && (control & kSkipOrVbiOnly)) return;
    const uint32_t size = regs_.peek(kSize), crop = regs_.peek(kCrop);
    const uint32_t lines = (size >> 16) & 0x1FF, width = wide ? size & 0xFFF : ((size & 0xFFF) + 1) / 2;
    const uint32_t top = (crop >> 16) & 0x1FF, left = wide ? crop & 0xFFF : (crop & 0xFFF) / 2;
    const uint32_t hskip = regs_.peek(kHSkip), vskip = regs_.peek(kVSkip);
    std::vector<uint32_t> columns, rows;
    for (uint32_t x = 0; x < width; ++x)
        if (kept(hskip, x)) columns.push_back(x);
    for (uint32_t y = 0; y < lines; ++y)
        if (kept(vskip, y)) rows.push_back(y);
    uint32_t out_w = uint32_t(columns.size()), out_h = uint32_t(rows.size()), hstep = 4096, vstep = 4096;
    if (control & kPrescale) {
        hstep = std::max<uint32_t>(regs_.peek(kHScale) & 0xFFFF, 1);
        vstep = std::max<uint32_t>(regs_.peek(kVScale) & 0xFFFF, 1);
        const uint32_t out = regs_.peek(kOutSize);
        out_w = std::min(out_w, (out & 0xFFFF) + 1);
        out_h = std::min(out_h, ((out >> 16) & 0x1FF) + 1);
    } else if (control & kPrescale4) {
        hstep = std::max<uint32_t>(regs_.peek(kHStep4) & 0xFFFFFF, 1);
        out_w = std::min(out_w, regs_.peek(kHScale4) >> 12 & 0xFFF);
    }
    auto column = [&](uint32_t x) {
        const uint32_t i = uint32_t(uint64_t(x) * hstep / 4096);
        return left + (i < columns.size() ? columns[i] : width);
    };
    const uint32_t buffers[3] = {regs_.peek(kAddress), regs_.peek(kAddress2), regs_.peek(kAddress3)};
    const uint32_t cycle = buffers[1] == buffers[0] ? 1 : buffers[2] ? 3 : 2;
    const bool interleave = control & kInterleave;
    const bool lower = ((field & 1) != 0) != ((control & kPolarity) != 0);
    const uint64_t pitch = regs_.peek(kPitch);
    const uint64_t base = buffers[turn_++ % cycle] + ((interleave && lower) ? pitch : 0);
    const uint64_t step = interleave ? 2 * pitch : pitch;
    uint8_t* memory = vram_.data();
    for (uint32_t y = 0; y < out_h; ++y) {
        const uint32_t i = uint32_t(uint64_t(y) * vstep / 4096);
        const uint32_t sy = top + (i < rows.size() ? rows[i] : lines);
        if (sy >= source_.lines) break;
        for (uint32_t x = 0; x < out_w; x += 2) {
            const uint64_t at = base + y * step + 2ull * x;
            if (at + 4 > vram_.size()) return;  // a buffer past video memory writes nothing there
            const uint32_t s0 = column(x), s1 = column(x + 1);
            if (s1 >= source_.line_bytes / 2) break;
            const std::array<uint8_t, 4> a = source_.pixels(s0 / 2, sy, field), b = source_.pixels(s1 / 2, sy, field);
            memory[at] = a[(s0 & 1) ? 3 : 1];
            memory[at + 1] = a[0];
            memory[at + 2] = b[(s1 & 1) ? 3 : 1];
            memory[at + 3] = a[2];
        }
    }
}

// The blanking-interval data: with 0xFF8C bit 0 and a line count (bits 1-5), that many lines from
// the origin's line (0xFF94 bits 16-27) go into the buffer at 0xFF90, 0xFF8C bits 18-30 bytes
// apart, each of bits 6-17 + 1 samples from the origin's column (bits 0-11). An 8-bit port's samples
// are the bytes of its stream (with 0xFF9C's 0x200 each byte pair swapped, UYVY to YUY2 or back); a
// 16-bit port's are the lumas, one a pixel.
void VideoPortModel::deliver_vbi(uint64_t field, bool wide) {
    const uint32_t vbi = regs_.peek(kVbiControl), lines = vbi >> 1 & 0x1F;
    if (!(vbi & kVbiOn) || !lines) return;
    const uint32_t samples = (vbi >> 6 & 0xFFF) + 1, origin = regs_.peek(kVbiOrigin);
    const uint32_t x0 = origin & 0xFFF, y0 = origin >> 16 & 0xFFF;
    const uint64_t stride = vbi >> 18 & 0x1FFF, base = regs_.peek(kVbiAddress);
    const bool swap = !wide && (regs_.peek(kVbiConvert) & kVbiSwap);
    const uint32_t stream_bytes = wide ? source_.line_bytes / 2 : source_.line_bytes;
    uint8_t* memory = vram_.data();
    for (uint32_t n = 0; n < lines && y0 + n < source_.lines; ++n)
        for (uint32_t i = 0; i < samples && x0 + i < stream_bytes; ++i) {
            const uint64_t at = base + n * stride + i;
            if (at >= vram_.size()) return;  // a buffer past video memory writes nothing there
            const uint32_t b = swap ? (x0 + i) ^ 1 : x0 + i;
            const std::array<uint8_t, 4> pair = source_.pixels(wide ? b / 2 : b / 4, y0 + n, field);
            memory[at] = wide ? pair[(b & 1) ? 3 : 1] : pair[b % 4];
        }
}

}  // namespace sim::jorvak
