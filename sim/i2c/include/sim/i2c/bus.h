// A bit-level I2C bus: a master drives clock and data (open drain, true = released), devices answer
// at their 8-bit addresses and the line levels are the wired AND of everyone's drive. Faults: every
// transfer left unacknowledged, clock tied to data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sim::i2c {

class Device {
public:
    virtual ~Device() = default;
    virtual uint8_t address() const = 0;  // 8-bit write address
    // An absent device leaves its address unacknowledged.
    virtual bool present() const { return true; }
    // Addressed (for reading or writing) after a start.
    virtual void start() {}
    // Some devices take a register number written right after their read address, then answer.
    virtual bool register_after_read_address() const { return false; }
    virtual bool write(uint8_t byte) = 0;  // true: acknowledged
    virtual uint8_t read() = 0;
};

class Bus {
public:
    void add(std::shared_ptr<Device> device) { devices_.push_back(std::move(device)); }
    void nak_all(bool on) { nak_all_ = on; }
    void tie_lines(bool on) { tied_ = on; }

    // The master's outputs; call whenever either changes.
    void drive(bool scl, bool sda);
    void drive_clock(bool scl) { drive(scl, !master_sda_low_); }
    void drive_data(bool sda) { drive(!master_scl_low_, sda); }
    bool scl() const;
    bool sda() const;

    unsigned starts() const { return starts_; }
    // 8-bit addresses the master sent after a start, acknowledged or not, in order.
    const std::vector<uint8_t>& addresses() const { return addresses_; }

private:
    enum class State { Idle, Address, Write, Read, Ignore };
    void on_rise();
    void on_fall();
    void address_done();
    void drive_read_bit();

    std::vector<std::shared_ptr<Device>> devices_;
    bool nak_all_ = false, tied_ = false;
    bool master_scl_low_ = false, master_sda_low_ = false, slave_sda_low_ = false;
    State state_ = State::Idle;
    Device* device_ = nullptr;
    unsigned bit_ = 0;
    uint8_t shift_ = 0;
    bool acked_ = false, reading_ = false, master_ack_ = false;
    unsigned starts_ = 0;
    std::vector<uint8_t> addresses_;
};

}  // namespace sim::i2c
