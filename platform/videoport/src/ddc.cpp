// The DDC helper: an I2C master on the miniport's line routines, reading EDID from address 0xA0.
#include <cstring>

#include "internal.h"
#include "nt/time.h"
#include "videoport/ddc.h"

using namespace plat::videoport::detail;

namespace {

constexpr ULONG kHalfBitUs = 5;       // 100 kHz
constexpr unsigned kStretchTries = 200;  // a device may hold the clock low for up to 1 ms
// A larger caller buffer is cleared and filled up to this many bytes; the rest is left untouched.
constexpr ULONG kEdidMax = 256;

// Drives both lines by hand, waiting half a bit after each change. start, write and read leave the
// clock low, so the data line may change next; stop leaves both lines high.
class I2cMaster {
public:
    I2cMaster(PVOID ext, const I2C_CALLBACKS& lines) : ext_(ext), lines_(lines) {}

    // Data falling while the clock is high marks a start. Raising data first makes this work as a
    // repeated start too.
    void start() {
        sda(1);
        scl(1);
        sda(0);
        scl(0);
    }
    void stop() {
        sda(0);
        scl(1);
        sda(1);
    }
    // True when the device acknowledged.
    bool write(UCHAR byte) {
        for (int bit = 7; bit >= 0; --bit) clock_out((byte >> bit) & 1);
        // On the ninth clock the device pulls data low to acknowledge, so a 0 bit means success.
        return clock_in() == 0;
    }
    UCHAR read(bool ack) {
        UCHAR byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte = static_cast<UCHAR>(byte << 1 | clock_in());
        // Acknowledging asks for another byte; withholding it on the last one makes the device let
        // go of the data line.
        clock_out(ack ? 0 : 1);
        return byte;
    }
    bool ok() const { return ok_; }

private:
    void sda(UCHAR v) {
        lines_.WriteDataLine(ext_, v);
        KeStallExecutionProcessor(kHalfBitUs);
    }
    void scl(UCHAR v) {
        lines_.WriteClockLine(ext_, v);
        KeStallExecutionProcessor(kHalfBitUs);
        if (!v) return;
        // After 200 extra waits the loop gives up. The transfer still runs on, and ok() tells the
        // caller afterwards.
        for (unsigned i = 0; !lines_.ReadClockLine(ext_); ++i) {
            if (i == kStretchTries) {
                ok_ = false;  // the clock never came up: nobody there, or a stuck bus
                return;
            }
            KeStallExecutionProcessor(kHalfBitUs);
        }
    }
    void clock_out(UCHAR bit) {
        sda(bit);
        scl(1);
        scl(0);
    }
    int clock_in() {
        // A high data line is released, which lets the device drive it.
        sda(1);
        scl(1);
        int bit = lines_.ReadDataLine(ext_) ? 1 : 0;
        scl(0);
        return bit;
    }

    PVOID ext_;
    I2C_CALLBACKS lines_;
    bool ok_ = true;
};

bool lines_of(PVOID control, I2C_CALLBACKS* lines, UCHAR* segment) {
    // Both accepted records begin with their size, which is what tells them apart.
    ULONG size = *static_cast<PULONG>(control);
    if (size == sizeof(I2C_FNC_TABLE)) {
        auto* t = static_cast<PI2C_FNC_TABLE>(control);
        *lines = {t->WriteClockLine, t->WriteDataLine, t->ReadClockLine, t->ReadDataLine};
        *segment = 0;
    } else if (size == sizeof(DDC_CONTROL)) {
        auto* d = static_cast<PDDC_CONTROL>(control);
        *lines = d->I2CCallbacks;
        *segment = d->EdidSegment;
    } else {
        return false;
    }
    return lines->WriteClockLine && lines->WriteDataLine && lines->ReadClockLine && lines->ReadDataLine;
}

}  // namespace

extern "C" BOOLEAN NTAPI VideoPortDDCMonitorHelper(PVOID ext, PVOID control, PUCHAR buffer, ULONG size) {
    if (!record_of(ext, "VideoPortDDCMonitorHelper")) return FALSE;
    I2C_CALLBACKS lines{};
    UCHAR segment = 0;
    if (!control || !buffer || !size || !lines_of(control, &lines, &segment)) {
        report("VideoPortDDCMonitorHelper: bad control record or buffer");
        return FALSE;
    }
    ULONG count = size < kEdidMax ? size : kEdidMax;
    std::memset(buffer, 0, count);
    I2cMaster bus(ext, lines);
    bool acked = true;
    // No stop follows the segment write, so the segment still applies to the read after the
    // repeated start.
    if (segment) {
        bus.start();
        acked = bus.write(0x60) && bus.write(segment);
    }
    bus.start();
    acked = acked && bus.write(0xA0) && bus.write(0x00);
    if (acked) {
        bus.start();
        acked = bus.write(0xA1);
    }
    // With count 128, byte 127 is the one read without an acknowledge.
    for (ULONG i = 0; acked && i < count; ++i) buffer[i] = bus.read(i + 1 < count);
    // The stop is sent after a failure as well, so the bus is left idle.
    bus.stop();
    return acked && bus.ok();
}
