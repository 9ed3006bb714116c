/*
 * Turns the master's line changes into bus events: data moving under a high clock is a start or
 * stop, a rising clock samples or counts a bit, and a falling clock changes what the device
 * drives. Devices are called on falling edges, so their answer is on the line before the next
 * rise. bit_ is the position both edges share: below 8 data bits remain, at 8 all are clocked, at
 * 9 the acknowledge is under way.
 */
#include "sim/i2c/bus.h"

namespace sim::i2c {

bool Bus::sda() const { return !(master_sda_low_ || slave_sda_low_); }
// With the lines tied, low data also pulls the clock low, so drive() never sees data change under
// a high clock and no start is detected.
bool Bus::scl() const { return !master_scl_low_ && (!tied_ || sda()); }

void Bus::drive(bool scl_level, bool sda_level) {
    bool scl_before = scl(), sda_before = sda();
    master_scl_low_ = !scl_level;
    master_sda_low_ = !sda_level;
    bool scl_now = scl(), sda_now = sda();
    if (scl_before && scl_now && sda_before != sda_now) {
        if (!sda_now) {  // start (or repeated start)
            ++starts_;
            state_ = State::Address;
            bit_ = 0;
            shift_ = 0;
            slave_sda_low_ = false;
            device_ = nullptr;
        } else {  // stop
            state_ = State::Idle;
            slave_sda_low_ = false;
        }
        return;
    }
    if (!scl_before && scl_now) {
        on_rise();
    } else if (scl_before && !scl_now) {
        on_fall();
    }
}

void Bus::on_rise() {
    switch (state_) {
        case State::Address:
        case State::Write:
            if (bit_ < 8) {
                shift_ = static_cast<uint8_t>(shift_ << 1 | (sda() ? 1 : 0));
                ++bit_;
            }
            break;
        case State::Read:
            if (bit_ < 8) {
                ++bit_;
            } else if (bit_ == 8) {
                master_ack_ = !sda();
                bit_ = 9;
            }
            break;
        default:
            break;
    }
}

void Bus::drive_read_bit() { slave_sda_low_ = !((shift_ >> (7 - bit_)) & 1); }

void Bus::address_done() {
    addresses_.push_back(shift_);
    device_ = nullptr;
    for (auto& d : devices_) {
        // The low address bit is the direction: 0xA1 selects the device at 0xA0 with reading_ set.
        // If several present devices match, the last added answers.
        if (d->address() == (shift_ & 0xFE) && d->present()) {
            device_ = d.get();
        }
    }
    acked_ = device_ && !nak_all_;
    reading_ = shift_ & 1;
    if (acked_) {
        device_->start();
    }
}

void Bus::on_fall() {
    switch (state_) {
        case State::Address:
        case State::Write:
            if (bit_ == 8) {
                if (state_ == State::Address) {
                    address_done();
                } else {
                    // device_ is set here, since only an acknowledged address leads to Write. The
                    // byte reaches the device even when nak_all_ hides its acknowledge.
                    acked_ = device_->write(shift_) && !nak_all_;
                }
                slave_sda_low_ = acked_;
                bit_ = 9;
            } else if (bit_ == 9) {
                slave_sda_low_ = false;
                if (!acked_) {
                    state_ = State::Ignore;
                } else if (reading_ && (state_ == State::Write || !device_->register_after_read_address())) {
                    // A read: at once, or once the device has its register number.
                    state_ = State::Read;
                    shift_ = device_->read();
                    bit_ = 0;
                    // This fall ends the acknowledge clock, so the first bit must go out now,
                    // before the master's next rise samples it.
                    drive_read_bit();
                } else {
                    state_ = State::Write;
                    bit_ = 0;
                    shift_ = 0;
                }
            }
            break;
        case State::Read:
            if (bit_ < 8) {
                drive_read_bit();
            } else if (bit_ == 8) {
                slave_sda_low_ = false;
            } else if (master_ack_) {
                shift_ = device_->read();
                bit_ = 0;
                drive_read_bit();
            } else {
                slave_sda_low_ = false;
                // Without the master's acknowledge the line stays released, leaving the master
                // free to signal a stop or repeated start.
                state_ = State::Ignore;
            }
            break;
        default:
            break;
    }
}

}  // namespace sim::i2c
