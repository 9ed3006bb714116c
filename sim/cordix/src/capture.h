// The chip's two capture channels and the test source on their video ports: fields arrive on the
// virtual clock, each with its line and field counters and its vertical sync, and a started, enabled
// channel writes each field's window into the buffers its registers name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/bus.h"
#include "sim/cordix/chip.h"

namespace sim::cordix {

class CaptureUnit {
public:
    CaptureUnit(RegisterWindow& regs, RegisterWindow& vram);
    // A source without its own pixels sends the test card.
    void set_source(unsigned port, VideoSource source);
    // Every field that has ended by now is delivered (registers read or written do this too).
    void catch_up();
    uint64_t fields_captured(unsigned port) const { return captured_.at(port); }

    static constexpr uint32_t kBlock[2] = {0x920, 0x990};

private:
    uint64_t field_now(unsigned port) const;
    void deliver(unsigned port, uint64_t field);

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    std::array<VideoSource, 2> source_;
    std::array<uint64_t, 2> next_field_{};
    std::array<uint64_t, 2> captured_{};
};

}  // namespace sim::cordix
