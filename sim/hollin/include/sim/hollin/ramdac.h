// The external RAMDAC of the older boards, behind the chip's DAC index/data pair: identification
// (register 0x3F) and revision (0x01), three PLLs (pixel, memory, loop) reached through the PLL
// address register 0x2C and their data registers 0x2D, 0x2E and 0x2F, the general-purpose pins of
// registers 0x2A/0x2B that carry DDC bus 0 (clock bit 4, data bit 2), and, on the part that
// answers 0x33, an index/data pair at 0x3E02/0x3E08 and DDC lines of their own at 0x3F80/0x3FC0.
//
// The address register holds one 2-bit pointer per PLL (pixel bits 1-0, memory 3-2, loop 5-4);
// each data write stores at the pointer and advances it, pointer 3 reads the PLL's status. A PLL
// runs when bit 7 of its third register is set and locks when its VCO is in the part's range.
#pragma once

#include <array>
#include <cstdint>

namespace sim::hollin {

class Board;

enum class RamdacPll : unsigned { Pixel = 0, Memory = 1, Loop = 2 };

class ExternalRamdac {
public:
    ExternalRamdac(Board& board, uint8_t id, uint8_t revision);

    uint8_t id() const { return id_; }
    // The three bytes a PLL was last programmed with.
    const std::array<uint8_t, 3>& pll(RamdacPll which) const { return plls_[static_cast<unsigned>(which)]; }
    // The VCO a PLL's bytes give (kHz), its output after the post-divider, and whether it locks.
    uint32_t vco_khz(RamdacPll which) const;
    uint32_t output_khz(RamdacPll which) const;
    bool locked(RamdacPll which) const;
    // A PLL that never locks.
    void set_stuck(RamdacPll which, bool on) { stuck_[static_cast<unsigned>(which)] = on; }
    // Registers of the 0x3E02/0x3E08 pair.
    uint8_t aux(unsigned index) const { return aux_[index & 0xFF]; }

    static constexpr uint32_t kReferenceKhz = 14318;

private:
    bool fine_part() const { return id_ == 0x33; }
    unsigned pointer(RamdacPll which) const;
    void set_pointer(RamdacPll which, unsigned p);
    uint8_t status(RamdacPll which) const;
    void update_pins();
    uint8_t read_pins() const;

    Board& board_;
    uint8_t id_, revision_;
    std::array<std::array<uint8_t, 3>, 3> plls_{};
    std::array<bool, 3> stuck_{};
    std::array<uint8_t, 256> aux_{};
    uint8_t aux_index_ = 0;
};

}  // namespace sim::hollin
