// The chipset around the accelerator: the south bridge (straps, cold-reset line), the power-management
// function, the audio function itself (revision, link control, interrupt line, the two ranges) and the
// optional modem function, each function 0 of its own bus-0 device; and the interrupt controllers'
// edge/level control ports.
#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
constexpr uint16_t kVendor = 0x7D16;
constexpr uint16_t kSouthBridge = 0x7901, kPmFunction = 0x7905, kAudioFunction = 0x7902;
constexpr uint32_t kColdResetLine = 1u << 27;  // south bridge 0x7C
}  // namespace

void Accelerator::add_functions() {
    auto& b = bus();
    const Options& o = options_;
    south_ = &b.add_pci(0, o.south_bridge_device, 0, "mirrow").ids(kVendor, kSouthBridge, 0, 0x060100);
    south_->poke(0x58, o.south_0x58);
    south_->poke(0x60, o.south_0x60);
    south_->poke(0x78, o.south_0x78);
    south_->on_write(0x7C, [this](uint8_t, unsigned, uint32_t value) {
        // The line is pulsed: the codecs reset while it is high.
        if (value & kColdResetLine) chipset_write(0x7C, value);
        return true;
    });
    pm_ = &b.add_pci(0, o.pm_device, 0, "mirrow").ids(kVendor, kPmFunction, 0, 0x068000);
    pm_->poke(0x80, o.pm_0x80);
    audio_ = &b.add_pci(0, o.audio_device, 0, "mirrow")
                  .ids(kVendor, kAudioFunction, o.revision, 0x040100)
                  .bar(0, o.io_base, 0x100, true)
                  .bar(1, o.window_base, 0x1000)
                  .interrupt(o.irq);
    // The link control is read on every counter read: a copy follows every change to it.
    audio_->on_change([this](uint8_t offset, unsigned width) {
        if (offset < 0x48 && offset + width > 0x44) link_control_ = audio_->peek(0x44);
    });
    audio_->poke(0x44, o.audio_0x44);
    if (o.modem_device_id)
        modem_ = &b.add_pci(0, o.modem_device, 0, "mirrow").ids(kVendor, o.modem_device_id, 0, 0x070300);
    // Edge/level control of the two interrupt controllers: plain latches.
    b.add_io("edge/level control", 0x4D0, 2, "mirrow");
}

void Accelerator::chipset_write(uint8_t, uint32_t) {
    ++cold_resets_;
    for (auto& codec : codecs_)
        if (codec) codec->reset();
}

}  // namespace sim::mirrow
