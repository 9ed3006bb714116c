// A bit-level I2C bus: the master drives clock and data through the board's GPIO lines, devices
// answer at their 8-bit addresses. Faults: every address left unacknowledged, clock tied to data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sim::hollin {

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    virtual uint8_t address() const = 0;  // 8-bit write address
    virtual void start() {}
    virtual bool write(uint8_t byte) = 0;  // true: acknowledged
    virtual uint8_t read() = 0;
};

// Registers behind a pointer: the first byte written sets it, later bytes store and advance it;
// reads return and advance it. Serves the EDID EEPROM and the register-style add-ons.
class RegisterDevice : public I2cDevice {
public:
    explicit RegisterDevice(uint8_t address, std::vector<uint8_t> contents = std::vector<uint8_t>(256));
    uint8_t address() const override { return address_; }
    void start() override { first_ = true; }
    bool write(uint8_t byte) override;
    uint8_t read() override;
    std::vector<uint8_t>& regs() { return regs_; }
    unsigned reads() const { return reads_; }

private:
    uint8_t address_;
    std::vector<uint8_t> regs_;
    uint8_t pointer_ = 0;
    bool first_ = true;
    unsigned reads_ = 0;
};

// An 8-bit port: writes latch, reads return the latch.
class PortDevice : public I2cDevice {
public:
    explicit PortDevice(uint8_t address, uint8_t value = 0xFF) : address_(address), value_(value) {}
    uint8_t address() const override { return address_; }
    bool write(uint8_t byte) override {
        value_ = byte;
        writes_.push_back(byte);
        return true;
    }
    uint8_t read() override { return value_; }
    const std::vector<uint8_t>& writes() const { return writes_; }

private:
    uint8_t address_;
    uint8_t value_;
    std::vector<uint8_t> writes_;
};

class I2cBus {
public:
    void add(std::shared_ptr<I2cDevice> device) { devices_.push_back(std::move(device)); }
    void nak_all(bool on) { nak_all_ = on; }
    void tie_lines(bool on) { tied_ = on; }

    // The master's drive of both lines (true = pulled low); called whenever it changes.
    void drive(bool scl_low, bool sda_low);
    bool scl() const;
    bool sda() const;

    unsigned starts() const { return starts_; }
    // 8-bit addresses the master sent after a start, acknowledged or not, in order.
    const std::vector<uint8_t>& addresses() const { return addresses_; }

private:
    enum class State { Idle, Address, Write, Read, Ignore };
    void on_rise();
    void on_fall();
    void drive_read_bit();

    std::vector<std::shared_ptr<I2cDevice>> devices_;
    bool nak_all_ = false, tied_ = false;
    bool master_scl_low_ = false, master_sda_low_ = false, slave_sda_low_ = false;
    State state_ = State::Idle;
    I2cDevice* device_ = nullptr;
    unsigned bit_ = 0;
    uint8_t shift_ = 0;
    bool acked_ = false, reading_ = false, master_ack_ = false;
    unsigned starts_ = 0;
    std::vector<uint8_t> addresses_;
};

}  // namespace sim::hollin
