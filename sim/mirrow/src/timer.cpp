// The periodic service timer behind the index/data pair at 0x10/0x11: index 2 is the count preset
// (in 10-us steps), index 4 the control (bit 0 runs it, bit 7 written clears its flag). Each period
// sets the timer bit of the interrupt status and raises the line while the timer interrupt is enabled
// (bit 1 of the half at 0xB2).
#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
constexpr uint8_t kPreset = 2, kControl = 4, kRun = 0x01, kClearFlag = 0x80;
constexpr uint32_t kTimerStatus = 0x10, kTimerEnable = 0x00020000;
}  // namespace

void Accelerator::timer_write(uint8_t index, uint8_t value) {
    if (index != kControl) {
        timer_regs_[index & 7] = value;
        return;
    }
    if (value & kClearFlag) regs_[reg::kInterrupt >> 2] &= ~kTimerStatus;
    timer_regs_[kControl] = value & ~kClearFlag;
    bool run = value & kRun;
    if (run && !timer_event_) {
        Ticks period = (timer_regs_[kPreset] ? timer_regs_[kPreset] : 1) * 10 * kTicksPerUs;
        timer_event_ = clock().schedule_in(period, [this] { timer_fire(); });
    } else if (!run && timer_event_) {
        clock().cancel(timer_event_);
        timer_event_ = 0;
    }
}

void Accelerator::timer_fire() {
    sync();
    Ticks period = (timer_regs_[kPreset] ? timer_regs_[kPreset] : 1) * 10 * kTicksPerUs;
    timer_event_ = clock().schedule_in(period, [this] { timer_fire(); });
    regs_[reg::kInterrupt >> 2] |= kTimerStatus;
    ++timer_interrupts_;
    raise_if_enabled();
}

void Accelerator::raise_if_enabled() {
    if (regs_[reg::kInterrupt >> 2] & kTimerEnable) bus().irq(options_.irq).raise();
}

}  // namespace sim::mirrow
