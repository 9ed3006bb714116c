// The add-on audio processor on bus 1. Each transfer after a start is a command byte and its
// operands: 0x12, a 16-bit register and a 16-bit value writes the register; 0x13 and a 16-bit
// register selects it for reading (high byte, then low byte, then the next register's); 0x00 and a
// 16-bit word is a control write (0x8000 holds the processor in reset). Operands are high byte first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/i2c/bus.h"

namespace sim::hollin {

class AudioProcessor : public sim::i2c::Device {
public:
    explicit AudioProcessor(uint8_t address) : address_(address) {}
    uint8_t address() const override { return address_; }
    void start() override;
    bool write(uint8_t byte) override;
    uint8_t read() override;

    uint16_t& reg(uint16_t index) { return regs_[index % regs_.size()]; }
    // The bytes of each write transfer, in order.
    const std::vector<std::vector<uint8_t>>& transfers() const { return transfers_; }
    bool in_reset() const { return reset_; }

private:
    uint8_t address_;
    std::array<uint16_t, 256> regs_{};
    std::vector<std::vector<uint8_t>> transfers_;
    bool writing_ = false;
    uint16_t selected_ = 0;
    bool low_next_ = false;
    bool reset_ = false;
};

}  // namespace sim::hollin
