// The chip's overlay scaler and keyer: its registers in the first controller's window, taken by the
// hardware at a vertical blank while the update lock is not held, and the layer they describe for
// the shared scan-out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/bus.h"
#include "sim/scanout.h"

namespace sim::cordix {

class OverlayUnit {
public:
    explicit OverlayUnit(RegisterWindow& regs);

    // The layer the taken registers show over a primary of `primary` format; nothing while hidden.
    std::optional<scanout::Overlay> layer(std::span<const uint8_t> memory, scanout::Format primary);
    void set_controls(const scanout::ColorControls& c) { controls_ = c; }
    const scanout::ColorControls& controls() const { return controls_; }
    // The luma base of the buffer the hardware shows, as an offset in video memory.
    uint32_t shown_base();
    bool locked() const { return locked_; }
    // The clock chip's registers behind the index and data pair (bits 8-9 of register 8: the ECP shift).
    void set_clock_register(uint32_t index, uint32_t value) { clock_.at(index & 0x3F) = value; }
    unsigned ecp_shift() const { return clock_[8] >> 8 & 3; }
    // The vertical-blank latch: set at each vertical blank, cleared by the driver.
    bool blank_latched() const;
    void clear_blank_latch();

    static constexpr uint32_t kFirst = 0x400, kLast = 0x4FC;

private:
    void take_if_due();
    void changed();
    uint32_t taken(uint32_t offset) const;

    RegisterWindow& regs_;
    bool locked_ = false;
    uint64_t change_frame_ = 0, latch_cleared_frame_ = 0;
    std::array<uint32_t, (kLast - kFirst) / 4 + 1> shown_{};
    uint32_t shown_dst2_[2] = {};
    std::array<uint32_t, 64> clock_{};
    scanout::ColorControls controls_;
};

}  // namespace sim::cordix
