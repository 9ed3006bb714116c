// A monitor's EDID EEPROM on a bit-banged I2C bus: a slave at one address that answers an offset
// write and sequential reads. The master drives its clock and data outputs (1 = released); the bus
// levels are the wired AND of master and slave.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class I2cEeprom {
public:
    explicit I2cEeprom(uint8_t address = 0xA0) : address_(address) {}

    // 128 or 256 bytes; reads past the end wrap to the start, as the part's address counter does.
    void set_contents(std::vector<uint8_t> bytes) { memory_ = std::move(bytes); }
    const std::vector<uint8_t>& contents() const { return memory_; }
    // An absent monitor never acknowledges.
    void set_present(bool present) { present_ = present; }
    bool present() const { return present_; }

    void drive(bool scl, bool sda);
    void drive_clock(bool scl) { drive(scl, master_sda_); }
    void drive_data(bool sda) { drive(master_scl_, sda); }
    bool scl() const { return master_scl_; }
    bool sda() const { return master_sda_ && slave_sda_; }

    unsigned starts() const { return starts_; }
    unsigned bytes_read() const { return bytes_read_; }

private:
    enum class State { Idle, Address, Offset, Read, Ignore };
    void start();
    void rise();
    void fall();
    uint8_t byte_at(unsigned offset) const { return memory_.empty() ? 0xFF : memory_[offset % memory_.size()]; }

    uint8_t address_;
    std::vector<uint8_t> memory_;
    bool present_ = true;
    bool master_scl_ = true, master_sda_ = true, slave_sda_ = true;
    State state_ = State::Idle;
    unsigned bits_ = 0;
    uint8_t shift_ = 0;
    bool ack_phase_ = false;
    bool read_after_address_ = false;
    bool nack_ = false;
    int read_bit_ = 7;
    uint8_t read_byte_ = 0;
    unsigned pointer_ = 0;
    unsigned starts_ = 0, bytes_read_ = 0;
};

}  // namespace sim
