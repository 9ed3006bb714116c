// The add-on TV encoder on bus 1: registers behind a pointer, and the encoder's identification
// handshake, where the register number is written after the read address and the register then
// reads back. Register 0xB2 holds its revision; register 0xB8 senses the load of the four DAC
// outputs (a bit reads 0 where a TV loads it).
#pragma once

#include "sim/i2c/devices.h"

namespace sim::hollin {

constexpr uint8_t kTvRevision = 0xB2, kTvLoadSense = 0xB8;

// The load-sense register as read: its high bits as stored, a low bit 0 for each loaded output.
constexpr uint8_t tv_load_sense(uint8_t stored, uint8_t loaded) {
    return static_cast<uint8_t>((stored & 0xF0) | (~loaded & 0x0F));
}

class TvEncoder : public sim::i2c::RegisterDevice {
public:
    explicit TvEncoder(uint8_t address, uint8_t revision = 20) : RegisterDevice(address) {
        regs()[kTvRevision] = revision;
    }
    bool register_after_read_address() const override { return true; }
    // The outputs a TV loads (bits 3-0).
    void set_load(uint8_t outputs) { load_ = outputs & 0x0F; }
    uint8_t read() override {
        if (pointer() == kTvLoadSense) {
            regs()[kTvLoadSense] = tv_load_sense(regs()[kTvLoadSense], load_);
        }
        return RegisterDevice::read();
    }

private:
    uint8_t load_ = 0;
};

}  // namespace sim::hollin
