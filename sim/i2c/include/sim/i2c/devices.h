// Devices for the bit-level bus: a register file behind a pointer, an 8-bit port, and a monitor's
// EDID EEPROM.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/i2c/bus.h"

namespace sim::i2c {

// Registers behind a pointer: the first byte written sets it, later bytes store and advance it;
// reads return and advance it.
class RegisterDevice : public Device {
public:
    explicit RegisterDevice(uint8_t address, std::vector<uint8_t> contents = std::vector<uint8_t>(256));
    uint8_t address() const override { return address_; }
    void start() override { first_ = true; }
    bool write(uint8_t byte) override;
    uint8_t read() override;
    std::vector<uint8_t>& regs() { return regs_; }
    unsigned reads() const { return reads_; }

protected:
    uint8_t pointer() const { return pointer_; }

private:
    uint8_t address_;
    std::vector<uint8_t> regs_;
    uint8_t pointer_ = 0;
    bool first_ = true;
    unsigned reads_ = 0;
};

// An 8-bit port: writes latch, reads return the latch.
class PortDevice : public Device {
public:
    explicit PortDevice(uint8_t address, uint8_t value = 0xFF) : address_(address), value_(value) {}
    uint8_t address() const override { return address_; }
    bool write(uint8_t byte) override;
    uint8_t read() override { return value_; }
    const std::vector<uint8_t>& writes() const { return writes_; }

private:
    uint8_t address_;
    uint8_t value_;
    std::vector<uint8_t> writes_;
};

// A monitor's EDID EEPROM, write-protected: the first byte written sets the offset, later ones are
// taken and dropped; sequential reads past the end wrap to the start, as the part's counter does.
class EdidEeprom : public Device {
public:
    explicit EdidEeprom(uint8_t address = 0xA0, std::vector<uint8_t> contents = {})
        : address_(address), memory_(std::move(contents)) {}
    uint8_t address() const override { return address_; }
    bool present() const override { return present_; }
    void start() override { first_ = true; }
    bool write(uint8_t byte) override;
    uint8_t read() override;

    // 128 or 256 bytes.
    void set_contents(std::vector<uint8_t> bytes) { memory_ = std::move(bytes); }
    const std::vector<uint8_t>& contents() const { return memory_; }
    // An unplugged monitor never acknowledges.
    void set_present(bool present) { present_ = present; }
    unsigned reads() const { return reads_; }

private:
    uint8_t address_;
    std::vector<uint8_t> memory_;
    bool present_ = true;
    bool first_ = true;
    uint8_t pointer_ = 0;
    unsigned reads_ = 0;
};

}  // namespace sim::i2c
