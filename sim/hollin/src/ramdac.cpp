/*
 * Models an external RAMDAC by hooking the board's data register. Most indices pass through to the
 * board's own DAC store, while the PLL bytes sit in plls_ and are reached through a two-bit
 * pointer per PLL, packed in index 0x2C. Lock status is computed from those bytes when read, with
 * no delay modelled. Pin and DDC accesses both end at I2C bus 0.
 */
#include "sim/hollin/ramdac.h"

#include "sim/hollin/board.h"

namespace sim::hollin {

namespace {

constexpr uint32_t kDacData = 0x3C0A, kAuxIndex = 0x3E02, kAuxData = 0x3E08, kDdcClock = 0x3F80, kDdcData = 0x3FC0;
constexpr uint8_t kRevision = 0x01, kPinControl = 0x2A, kPinLevel = 0x2B, kPllAddress = 0x2C, kPllData = 0x2D,
                  kIdentification = 0x3F;
constexpr uint8_t kClockPin = 0x10, kDataPin = 0x04;
constexpr unsigned kStatusPointer = 3;
// VCO ranges (kHz): the coarse parts' and the 0x33 part's.
constexpr uint32_t kCoarseMin = 50000, kCoarseMax = 250000, kFineMin = 110000, kFineMax = 220000;

}  // namespace

// The callbacks capture this, so the object must stay in place for as long as the registers can
// call them.
ExternalRamdac::ExternalRamdac(Board& board, uint8_t id, uint8_t revision) : board_(board), id_(id), revision_(revision) {
    RegisterWindow& r = board_.regs();
    r.on_write(kDacData, [this](uint32_t, unsigned, uint32_t v) {
        uint8_t index = board_.dac_index(), value = static_cast<uint8_t>(v);
        if (index == kIdentification || index == kRevision) {
            return false;
        }
        if (index >= kPllData && index <= kPllData + 2) {
            RamdacPll which = static_cast<RamdacPll>(index - kPllData);
            unsigned p = pointer(which);
            // Each write steps the pointer, from 0 up to 3; at 3 further bytes are dropped until
            // index 0x2C is written again.
            if (p < kStatusPointer) {
                plls_[index - kPllData][p] = value;
                set_pointer(which, p + 1);
            }
            return false;
        }
        // Store first: update_pins reads both pin registers back from the board.
        board_.set_dac(index, value);
        if (index == kPinControl || index == kPinLevel) {
            update_pins();
        }
        return false;
    });
    r.on_read(kDacData, [this](uint32_t, unsigned, uint32_t) -> uint32_t {
        uint8_t index = board_.dac_index();
        if (index == kIdentification) return id_;
        if (index == kRevision) return revision_;
        if (index == kPinLevel) return read_pins();
        if (index >= kPllData && index <= kPllData + 2) {
            RamdacPll which = static_cast<RamdacPll>(index - kPllData);
            unsigned p = pointer(which);
            // Reads leave the pointer alone, so status can be polled at 3.
            return p == kStatusPointer ? status(which) : plls_[index - kPllData][p];
        }
        return board_.dac(index);
    });
    if (!fine_part()) {
        return;
    }
    r.on_write(kAuxIndex, [this](uint32_t, unsigned, uint32_t v) {
        aux_index_ = static_cast<uint8_t>(v);
        return true;
    });
    r.on_write(kAuxData, [this](uint32_t, unsigned, uint32_t v) {
        aux_[aux_index_] = static_cast<uint8_t>(v);
        return false;
    });
    r.on_read(kAuxData, [this](uint32_t, unsigned, uint32_t) -> uint32_t { return aux_[aux_index_]; });
    // Writing 0 pulls a line low, 1 releases it; bit 0 reads the line.
    r.on_write(kDdcClock, [this](uint32_t, unsigned, uint32_t v) {
        board_.i2c(0).drive_clock(v & 1);
        return false;
    });
    r.on_write(kDdcData, [this](uint32_t, unsigned, uint32_t v) {
        board_.i2c(0).drive_data(v & 1);
        return false;
    });
    r.on_read(kDdcClock, [this](uint32_t, unsigned, uint32_t) -> uint32_t { return board_.i2c(0).scl() ? 1 : 0; });
    r.on_read(kDdcData, [this](uint32_t, unsigned, uint32_t) -> uint32_t { return board_.i2c(0).sda() ? 1 : 0; });
}

unsigned ExternalRamdac::pointer(RamdacPll which) const {
    return board_.dac(kPllAddress) >> (2 * static_cast<unsigned>(which)) & 3;
}

void ExternalRamdac::set_pointer(RamdacPll which, unsigned p) {
    unsigned shift = 2 * static_cast<unsigned>(which);
    board_.set_dac(kPllAddress, static_cast<uint8_t>((board_.dac(kPllAddress) & ~(3u << shift)) | (p & 3) << shift));
}

uint32_t ExternalRamdac::vco_khz(RamdacPll which) const {
    const auto& p = pll(which);
    if (fine_part()) {
        // First byte the reference divider, second the feedback; the loop PLL runs off the pixel clock.
        uint32_t d = p[0], k = p[1];
        // A zero divider gives 0, which is below the lock range.
        if (d == 0) return 0;
        // The power of two cancels the shift in output_khz: d 2, k 1, shift 2 and a 100000 kHz
        // pixel clock give a 200000 kHz VCO and 50000 kHz out.
        if (which == RamdacPll::Loop) {
            return static_cast<uint32_t>((uint64_t(1) << (p[2] & 7)) * k * output_khz(RamdacPll::Pixel) / d);
        }
        return static_cast<uint32_t>((uint64_t(kReferenceKhz) * k + d / 2) / d);
    }
    // Both terms run from 2 to 65, so m is never 0; bytes 25 and 45 give 40 and 20, or 16 times
    // the reference.
    uint32_t n = 65 - (p[0] & 0x3F), m = 65 - (p[1] & 0x3F);
    return m ? kReferenceKhz * 8 * n / m : 0;
}

uint32_t ExternalRamdac::output_khz(RamdacPll which) const {
    const auto& p = pll(which);
    return vco_khz(which) >> (p[2] & (fine_part() ? 7 : 3));
}

bool ExternalRamdac::locked(RamdacPll which) const {
    unsigned i = static_cast<unsigned>(which);
    // Bit 7 of the third byte must be set, for the coarse loop PLL too before it defers to the
    // pixel PLL.
    if (stuck_[i] || !(plls_[i][2] & 0x80)) {
        return false;
    }
    // The coarse parts' loop PLL follows the pixel clock whatever its bytes.
    if (!fine_part() && which == RamdacPll::Loop) {
        return locked(RamdacPll::Pixel);
    }
    uint32_t v = vco_khz(which);
    return fine_part() ? v >= kFineMin && v <= kFineMax : v >= kCoarseMin && v <= kCoarseMax;
}

uint8_t ExternalRamdac::status(RamdacPll which) const {
    uint8_t lock_bit = fine_part() ? 0x10 : 0x40;
    return locked(which) ? lock_bit : 0;
}

// A line is pulled low when its control bit is set and its level bit clear; control 0x14 with
// level 0x04 holds the clock low and releases data.
void ExternalRamdac::update_pins() {
    uint8_t control = board_.dac(kPinControl), level = board_.dac(kPinLevel);
    bool scl_low = (control & kClockPin) && !(level & kClockPin);
    bool sda_low = (control & kDataPin) && !(level & kDataPin);
    board_.i2c(0).drive(!scl_low, !sda_low);
}

// The two pin bits come from the bus, so a line held low by another device reads 0 even when
// released here.
uint8_t ExternalRamdac::read_pins() const {
    uint8_t v = board_.dac(kPinLevel) & ~(kClockPin | kDataPin);
    return static_cast<uint8_t>(v | (board_.i2c(0).scl() ? kClockPin : 0) | (board_.i2c(0).sda() ? kDataPin : 0));
}

}  // namespace sim::hollin
