// The family-D adapter's two video overlays as lomvex programs them: one index/data pair on the video
// port (an unlock register, a bank select in register 0x32 bit 0), a bank of registers for each
// overlay, and what each bank makes the scan-out show: the window, the start addresses, the pitch,
// the scale factors, the colour keys, the format and the brightness and contrast.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/scanout.h"

namespace sim::orvane {

class OverlayUnit {
public:
    // The port pair at video-port offsets +2 (index) and +3 (data).
    uint32_t read(bool data);
    void write(bool data, uint8_t value);

    // Model side: a bank's register, and the register shared by both banks (0x32).
    uint8_t& reg(unsigned bank, uint8_t index) { return index == kShared ? shared_ : banks_[bank & 1][index]; }
    bool unlocked() const { return unlocked_; }
    // The registers lose their unlock, as after a power-state change of the adapter.
    void lock() { unlocked_ = false; }
    unsigned selected() const { return shared_ & 1; }

    // What overlay `bank` shows over a primary of `primary` format, when its display is on.
    std::optional<scanout::Overlay> layer(unsigned bank, std::span<const uint8_t> memory) const;
    uint32_t start_address(unsigned bank) const;  // bytes

private:
    static constexpr uint8_t kShared = 0x32;
    std::array<std::array<uint8_t, 256>, 2> banks_{};
    uint8_t shared_ = 0, index_ = 0;
    bool unlocked_ = false;
};

}  // namespace sim::orvane
