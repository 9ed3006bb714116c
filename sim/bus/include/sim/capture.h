// The capture channels of the family's chips and the test source on their video ports: fields arrive
// on the virtual clock, each with its line and field counters and its vertical sync, and a started,
// enabled channel writes each field's window into the buffers its registers name. Each chip says
// whether its capture clock runs and where video memory starts in the channels' address space.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/bus.h"

namespace sim {

// What a camera or tuner sends on a port: a pixel pair of a field line as U, Y0, V, Y1, the order
// the port's stream carries.
struct VideoSource {
    uint32_t line_bytes = 1440;  // 720 pixels of 4:2:2
    uint32_t lines = 263;        // a field, vertical blank included
    uint32_t sync_lines = 3;     // the lines the sync status is clear
    uint32_t field_us = 16683;
    std::function<std::array<uint8_t, 4>(uint32_t pair, uint32_t line, uint64_t field)> pixels;
};

// The test card a source without its own pixels sends: a luma ramp across, chroma bars down, and a
// bright bar that moves a step a field.
std::array<uint8_t, 4> test_card(uint32_t pair, uint32_t line, uint64_t field);

class CaptureUnit {
public:
    struct Chip {
        std::function<bool()> running;          // the capture clock runs
        std::function<uint32_t()> window_base;  // the channels' address of video-memory offset 0
    };
    CaptureUnit(RegisterWindow& regs, RegisterWindow& vram, Chip chip);
    // A source without its own pixels sends the test card.
    void set_source(unsigned port, VideoSource source);
    // Every field that has ended by now is delivered (registers read or written do this too).
    void catch_up();
    // The capture clock was just started or stopped: capture starts with the next field.
    void clock_changed();
    uint64_t fields_captured(unsigned port) const { return captured_.at(port); }
    // The place in the channel's autoflip cycle of the field it wrote last, -1 before any: with
    // the odd fields in buffers of their own, pair × 2 + parity (the order the fields arrive in),
    // otherwise the pair. An overlay the port flips shows its base of that place.
    int last_slot(unsigned port) const { return slot_.at(port); }

    static constexpr uint32_t kBlock[2] = {0x920, 0x990};

private:
    uint64_t field_now(unsigned port) const;
    void deliver(unsigned port, uint64_t field);

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    Chip chip_;
    std::array<VideoSource, 2> source_;
    std::array<uint64_t, 2> next_field_{};
    std::array<uint64_t, 2> captured_{};
    std::array<int, 2> slot_{-1, -1};
};

}  // namespace sim
