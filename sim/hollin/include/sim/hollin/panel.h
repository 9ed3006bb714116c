// A flat-panel add-on: the I2C port expander on bus 1 whose outputs 0 and 1 are the clock and data
// lines of the panel's own DDC bus (the hardware layer's bus 2), where the panel's EDID answers.
#pragma once

#include "sim/i2c/bus.h"

namespace sim::hollin {

class PanelExpander : public sim::i2c::Device {
public:
    explicit PanelExpander(uint8_t address = 0x74) : address_(address) {}
    uint8_t address() const override { return address_; }
    bool write(uint8_t byte) override {
        ddc_.drive(byte & 1, byte & 2);
        return true;
    }
    // The unused outputs read high, as released lines do.
    uint8_t read() override { return static_cast<uint8_t>(0xFC | (ddc_.scl() ? 1 : 0) | (ddc_.sda() ? 2 : 0)); }
    sim::i2c::Bus& ddc() { return ddc_; }

private:
    uint8_t address_;
    sim::i2c::Bus ddc_;
};

}  // namespace sim::hollin
