/*
 * Plays the device end of a two-wire serial bus, driven by the master's clock and data levels.
 * drive turns level changes into start, stop, rise and fall; bits are sampled as the clock rises,
 * and the device changes its data line as it falls. After a start comes an address byte, then
 * either offset bytes or a read. pointer_ outlives a start, so a read continues from the offset
 * set before it.
 */
#include "sim/orvane/i2c_eeprom.h"

namespace sim {

void I2cEeprom::drive(bool scl, bool sda) {
    bool old_scl = master_scl_, old_sda = this->sda();
    master_scl_ = scl;
    master_sda_ = sda;
    bool new_sda = this->sda();
    // Data moving while the clock stays high is a start or stop, not a bit.
    if (old_scl && scl && old_sda != new_sda) {
        if (!new_sda) {
            start();
        } else {
            state_ = State::Idle;  // stop
            slave_sda_ = true;
        }
        return;
    }
    if (!old_scl && scl) rise();
    if (old_scl && !scl) fall();
}

// An absent device still counts the start but leaves the line released, so nothing acknowledges.
void I2cEeprom::start() {
    ++starts_;
    state_ = present_ ? State::Address : State::Ignore;
    bits_ = 0;
    shift_ = 0;
    ack_phase_ = false;
    slave_sda_ = true;
}

void I2cEeprom::rise() {
    switch (state_) {
    case State::Address:
    case State::Offset:
        if (!ack_phase_) {
            shift_ = static_cast<uint8_t>(shift_ << 1 | (sda() ? 1 : 0));
            ++bits_;
        }
        break;
    case State::Read:
        if (read_bit_ < 0) nack_ = sda();  // the master's acknowledge
        break;
    default:
        break;
    }
}

void I2cEeprom::fall() {
    switch (state_) {
    case State::Address:
    case State::Offset:
        if (!ack_phase_ && bits_ == 8) {
            // The low bit is the direction and takes no part in the match.
            if (state_ == State::Address && (shift_ & 0xFE) != address_) {
                state_ = State::Ignore;
                return;
            }
            if (state_ == State::Address) read_after_address_ = shift_ & 1;
            else pointer_ = shift_;
            slave_sda_ = false;  // acknowledge
            ack_phase_ = true;
        } else if (ack_phase_) {
            slave_sda_ = true;
            ack_phase_ = false;
            bits_ = 0;
            shift_ = 0;
            if (state_ == State::Address && read_after_address_) {
                state_ = State::Read;
                // The top bit must be out before the clock next rises.
                read_byte_ = byte_at(pointer_);
                read_bit_ = 7;
                slave_sda_ = read_byte_ & 0x80;
            } else {
                state_ = State::Offset;  // further bytes of a write are taken and dropped
            }
        }
        break;
    case State::Read:
        if (read_bit_ >= 0) {
            --read_bit_;
            // After bit 0 the line is released for the master's acknowledge.
            slave_sda_ = read_bit_ >= 0 ? (read_byte_ >> read_bit_) & 1 : true;
        } else {
            ++bytes_read_;
            // Offset 255 is followed by 0.
            pointer_ = (pointer_ + 1) % 256;
            if (nack_) {
                state_ = State::Ignore;
                slave_sda_ = true;
            } else {
                read_byte_ = byte_at(pointer_);
                read_bit_ = 7;
                slave_sda_ = read_byte_ & 0x80;
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace sim
