// The miniport's flip at a field, as the family's chips (cordix, gastrel) carry it out on their
// overlay: the video library asks it to show the other field of the frame on
// the overlay once the current field has run out, so that its thread need not wait for the field
// change. A flip is carried out at the first vertical interrupt `count` ms or more after the request:
// it moves the shown buffer set's planes one line down (bottom field) or back up (top field), or,
// with the scaler's bob on, selects the field there; the overlay takes it at the next blank, as it
// takes the driver's own writes. A probe flip is carried out `count` ms after the request and
// changes nothing on the display: it only shows that flips are carried out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/bus.h"
#include "sim/clock.h"

namespace sim::model {

class FieldFlips {
public:
    static constexpr uint32_t kTop = 0x10000000, kBottom = 0x20000000, kFrame = 0x40000000, kProbe = 0x02000000;
    static constexpr uint32_t kPending = 1u << 25, kDone = 1u << 24;

    explicit FieldFlips(RegisterWindow& regs) : regs_(regs) {}
    ~FieldFlips() { cancel(); }
    FieldFlips(const FieldFlips&) = delete;
    FieldFlips& operator=(const FieldFlips&) = delete;

    // A flip of the block's field flags (word 0) and frame pitch (word 1) after `ms`; false when the
    // flags name no one flip this miniport carries out.
    bool schedule(uint32_t ms, const std::array<uint32_t, 8>& block);
    // Drops a pending flip; the status then tells of none carried out.
    void cancel();
    // Bit 25 a flip is pending, bit 24 the last one was carried out, bits 20-0 the field counter.
    uint32_t status();
    unsigned carried_out() const { return carried_out_; }
    // The miniport's three requests: 0x232174 {ms, callback, address of the 32-byte block} schedules
    // one (the answer says whether it was taken; a null block is refused), 0x232178 cancels, any other
    // answers the status. `block` is the host view of the block's address; 4 bytes are answered.
    bool request(uint32_t code, const uint8_t* in, const void* block, uint8_t* out, uint32_t* ret);
    // The words of the last request taken ({ms, callback, block}); zero after a cancel.
    const std::array<uint32_t, 3>& scheduled() const { return scheduled_; }

private:
    void carry_out();

    RegisterWindow& regs_;
    std::array<uint32_t, 8> block_{};
    std::optional<Clock::EventId> event_;
    std::array<uint32_t, 3> scheduled_{};
    bool done_ = false;
    unsigned carried_out_ = 0;
};

}  // namespace sim::model
