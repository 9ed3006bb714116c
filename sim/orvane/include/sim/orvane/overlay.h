// The family-D adapter's two video overlays as lomvex programs them: one index/data pair on the video
// port (an unlock register, a bank select in register 0x32 bit 0), a bank of registers for each
// overlay, and what each bank makes the scan-out show: the window, the start addresses, the pitch,
// the scale factors, the colour keys, the format and the brightness and contrast. The sub-picture
// layer's registers (0x33-0x5F) are one set that both banks see.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "sim/scanout.h"

namespace sim::orvane {

class OverlayUnit {
public:
    // The port pair at video-port offsets +2 (index) and +3 (data).
    uint32_t read(bool data);
    void write(bool data, uint8_t value);

    // Model side: a bank's register, or one shared by both banks (0x32 and the sub-picture's).
    uint8_t& reg(unsigned bank, uint8_t index) { return shared(index) ? shared_[index] : banks_[bank & 1][index]; }
    bool unlocked() const { return unlocked_; }
    // The registers lose their unlock, as after a power-state change of the adapter.
    void lock() { unlocked_ = false; }
    unsigned selected() const { return shared_[kBankSelect] & 1; }

    // What overlay `bank` shows over a primary of `primary` format, when its display is on.
    std::optional<scanout::Overlay> layer(unsigned bank, std::span<const uint8_t> memory) const;
    uint32_t start_address(unsigned bank) const;  // bytes

    // The sub-picture layer (DVD subtitles and menus) as its registers stand: a buffer of a byte a
    // pixel, the palette index in the high nibble and the alpha (0 clear to 15 opaque) in the low one,
    // at the address of 0x33-0x35 plus the source offset of 0x36, 0x37 and 0x35 bit 6 (16-byte units),
    // rows 0x38 x 16 bytes apart; per overlay pixel the scaler steps 0x3D bits 0-3 columns plus, with
    // bit 5, the fraction of 0x39 (high) and 0x3A across, and down one row with bit 4 plus the fraction
    // of 0x3B and 0x3C; 16 colours of 15 bits (blue, green, red from the top) at 0x40-0x5F. The mix
    // into a YUV overlay's values at a position of its window, or none while 0x3D bit 6 is clear.
    // What lies past `memory` shows no sub-picture.
    std::function<uint32_t(int32_t, int32_t, uint32_t)> subpicture(std::span<const uint8_t> memory) const;

private:
    static constexpr uint8_t kBankSelect = 0x32, kSubPictureLast = 0x5F;
    static bool shared(uint8_t index) { return index >= kBankSelect && index <= kSubPictureLast; }
    std::array<std::array<uint8_t, 256>, 2> banks_{};
    std::array<uint8_t, 256> shared_{};
    uint8_t index_ = 0;
    bool unlocked_ = false;
};

}  // namespace sim::orvane
