// The family-D adapter's 2D drawing engine, as lomvex drives it: registers in the register window
// from 0x8200, the command and trigger words, the engine status (free command-queue entries, CPU-blit
// slots in use, idle), the pattern and data port from 0x8300, the two hardware cursors' registers,
// and an executor that runs each triggered operation on the adapter's video memory: fills, copies in
// either direction, ternary raster operations, monochrome expansion from video memory or the data
// port, monochrome and colour patterns, clipping, and the line unit.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::orvane {

namespace reg2d {
constexpr uint32_t kSrcAddr = 0x8200, kSrcPitch = 0x8204, kColorDepth = 0x8207, kSrcXY = 0x8208;
constexpr uint32_t kDstXY = 0x820C, kDstAddr = 0x8210, kDstPitch = 0x8214, kSize = 0x8218;
constexpr uint32_t kPatFore = 0x821C, kPatBack = 0x8220, kSrcFore = 0x8224, kSrcBack = 0x8228;
constexpr uint32_t kMonoPattern = 0x822C, kClipLeftTop = 0x8234, kClipRightBottom = 0x8238;
constexpr uint32_t kCommand = 0x823C, kTrigger = 0x8240, kStatus = 0x8240, kData = 0x8300;
constexpr uint32_t kDataBytes = 0x180;
constexpr uint32_t kCursor1 = 0x8500, kCursor2 = 0x8520;
// The flip registers: the start address the first display controller scans from (4-byte units, path
// code in the top byte) and the slots a flip command loads it from.
constexpr uint32_t kStartAddress = 0x8540, kFlipSlotBase = 0x8538;
// The M57 decodes the parameter registers 0x8200-0x823B a second time at 0x4200.
constexpr uint32_t kM57Parameters = 0x4200, kParameterBytes = 0x3C;
}  // namespace reg2d

// Command word fields.
namespace cmd2d {
constexpr uint32_t kDataPortMono = 0x01, kMemoryMono = 0x02, kLine = 0x04, kRing = 0x10;
constexpr uint32_t kColorPattern = 0x40, kMonoPatternBit = 0x80;
constexpr uint32_t kXInc = 0x10000, kYInc = 0x20000, kClip = 0x40000, kTransparent = 0x100000;
// DirectDraw's operations in the low byte: a colour-keyed copy, a flip, and a source in AGP memory.
constexpr uint32_t kOperation = 0xDF, kKeyed = 0x06, kFlip = 0x08, kAgpSource = 0x20, kFlipSlot = 0xE00000;
}  // namespace cmd2d

// One triggered operation as the engine took it.
struct Op2D {
    uint32_t command, dst_addr, dst_pitch, dst_xy, size, src_addr, src_pitch, src_xy;
};

class Engine2D {
public:
    // `chip_code_13`: the K31 takes 8-bit colour patterns 16 bytes a row; `m57`: the parameter
    // registers are decoded at 0x4200 as well.
    Engine2D(RegisterWindow& registers, RegisterWindow& video_memory, bool chip_code_13, bool m57 = false);

    // Bytes into video memory of the first display controller's picture.
    uint32_t shown_start() const { return shown_; }

    // ---- the status the driver reads; each read takes a microsecond of virtual time
    void set_free_entries(uint32_t n) { free_ = n & 0xFFFF; }
    void set_slots_in_use(uint32_t n) { slots_ = n & 0x1F; }
    void set_idle(bool idle) { idle_ = idle; }
    // The next status reads answer these raw words in turn, then the steady status again.
    void script_status(std::vector<uint32_t> words) { script_.insert(script_.end(), words.begin(), words.end()); }
    uint32_t status_reads() const { return reads_; }

    const std::vector<Op2D>& ops() const { return ops_; }
    void clear_ops() { ops_.clear(); }
    // Operations the model could not run (unknown depth, drawing outside video memory), in order.
    const std::vector<std::string>& faults() const { return faults_; }
    void clear_faults() { faults_.clear(); }

    // Cursor register `entry` (0 control, 1 background, 2 foreground, 3 x, 4 y) of path 1 or 2.
    uint32_t cursor(unsigned path, unsigned entry) const;

private:
    uint32_t status();
    void run();
    void run_line(const Op2D& op, uint32_t bytes);
    void flip(uint32_t command);
    bool keyed_out(uint32_t mode, uint32_t s, uint32_t d, uint32_t mask) const;
    uint32_t agp_pixel(uint32_t base, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes);
    uint32_t reg(uint32_t offset, unsigned width = 4) const { return regs_.peek(offset, width); }
    uint32_t pixel(uint32_t addr, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes) const;
    void put(uint32_t addr, uint32_t pitch, int32_t x, int32_t y, uint32_t bytes, uint32_t value);
    void put_run(uint64_t row, int64_t x0, int64_t x1, uint32_t bytes, uint32_t value);
    void draws_outside();
    bool mono_bit(uint32_t command, int32_t sx, int32_t sy) const;
    uint32_t pattern(uint32_t command, int32_t x, int32_t y, uint32_t bytes) const;
    void fault(std::string what);

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    bool k31_;
    uint32_t shown_ = 0;
    uint32_t free_ = 0x7FFF, slots_ = 0;
    bool idle_ = true;
    std::deque<uint32_t> script_;
    uint32_t reads_ = 0;
    bool outside_ = false;
    std::vector<Op2D> ops_;
    std::vector<std::string> faults_;
};

}  // namespace sim::orvane
