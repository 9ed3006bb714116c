/*
 * Answers the bus a byte at a time; start() makes the next written byte the pointer, which itself
 * survives a repeated start, so a following read continues from it.
 */
#include "sim/i2c/devices.h"

namespace sim::i2c {

RegisterDevice::RegisterDevice(uint8_t address, std::vector<uint8_t> contents)
    : address_(address), regs_(std::move(contents)) {
    regs_.resize(256);
}

bool RegisterDevice::write(uint8_t byte) {
    if (first_) {
        pointer_ = byte;
        first_ = false;
    } else {
        regs_[pointer_++] = byte;
    }
    return true;
}

uint8_t RegisterDevice::read() {
    ++reads_;
    return regs_[pointer_++];
}

bool PortDevice::write(uint8_t byte) {
    value_ = byte;
    writes_.push_back(byte);
    return true;
}

bool EdidEeprom::write(uint8_t byte) {
    if (first_) {
        pointer_ = byte;
        first_ = false;
    }
    return true;
}

uint8_t EdidEeprom::read() {
    ++reads_;
    // With 128 bytes, pointer 130 reads byte 2. Empty memory is tested first because the modulo
    // would divide by zero.
    uint8_t v = memory_.empty() ? 0xFF : memory_[pointer_ % memory_.size()];
    ++pointer_;
    return v;
}

}  // namespace sim::i2c
