// The add-on TV encoder on bus 1: registers behind a pointer, and the encoder's identification
// handshake, where the register number is written after the read address and the register then
// reads back.
#pragma once

#include "sim/i2c/devices.h"

namespace sim::hollin {

class TvEncoder : public sim::i2c::RegisterDevice {
public:
    using RegisterDevice::RegisterDevice;
    bool register_after_read_address() const override { return true; }
};

}  // namespace sim::hollin
