// The family-D graphics adapter as the miniport sees it: PCI configuration space (and the host
// bridge's), the relocated VGA block with the sequencer and CRTC behind index/data pairs, the video
// bridge pairs, status bits driven by the virtual clock, the DAC, three EDID monitors on bit-banged
// DDC lines, video memory, the video ROM and the video BIOS's Int 10h functions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/i2c/bus.h"
#include "sim/i2c/devices.h"
#include "sim/orvane/decoder.h"
#include "sim/orvane/engine2d.h"
#include "sim/orvane/engine3d.h"
#include "sim/orvane/overlay.h"
#include "sim/scanout.h"

namespace sim::orvane {

struct Config {
    uint16_t device_id = 0x7C01;
    uint8_t revision = 0x10;
    bool started_by_bios = true;   // command register bit 0 (I/O decoding) set at power-on
    uint8_t vga_sequence = 1;      // configuration byte 0x59 bit 0
    bool m57_host_bridge = false;  // the host bridge is 7D15:7C02
    uint8_t bus = 1, device = 0;
    uint32_t frame_buffer = 0xE0000000;
    uint32_t registers = 0xDF000000;
    uint16_t io = 0xB000;
    uint8_t irq = 10;
    std::string bios_version = "2.10";
    // Video memory as the memory controller finds it: 32-bit lanes and the parts' row, column and
    // bank-address bits. Row 0: memory is plain and never aliases.
    uint8_t memory_lanes = 2;
    uint8_t memory_row = 0, memory_column = 0, memory_bank = 0;
    // The machine's CMOS: extended memory in KB (registers 0x17, 0x18, saturating at 0xFFFF) and the
    // host bridge's AGP aperture code (configuration byte 0x94, bits 7..4).
    uint32_t extended_memory_kb = 127 * 1024;
    uint8_t aperture_code = 0x40;
    // The virtual time one read of input status 1 or of the second path's retrace takes.
    Ticks status_poll_ticks = kTicksPerUs;
    // The virtual time one read of the decoder engine's status takes.
    Ticks decoder_poll_ticks = kTicksPerUs;
};

// What is attached to the bridge's second path.
enum class Crt2Device { None, Panel, Tv };

// Int 10h register image, as the BIOS gets and returns it.
struct BiosRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
};

// A monitor's EEPROM on its own DDC lines.
struct DdcPort {
    DdcPort() { bus.add(monitor); }
    sim::i2c::Bus bus;
    std::shared_ptr<sim::i2c::EdidEeprom> monitor = std::make_shared<sim::i2c::EdidEeprom>();
};

class Adapter {
public:
    explicit Adapter(Config config = {});

    // Register files, model side (no unlock rule, no log).
    uint8_t& seq(uint8_t index) { return seq_[index]; }
    uint8_t& crtc(uint8_t index) { return crtc_[index]; }
    // The capture unit's pair at I/O block offset 0x00.
    uint8_t& capture(uint8_t index) { return capture_[index]; }
    // Bridge pairs at I/O block offsets 0x04, 0x10, 0x12 and 0x14.
    uint8_t& bridge(uint8_t pair, uint8_t index);
    bool extended_unlocked() const { return unlocked_; }

    // Device sensing on the bridge (group 4 register 3) and the CRT1 monitor sense (input status 0
    // bit 4 while DAC entry 0 is lit). A flaky sense answers only its first probe.
    void attach_crt2(Crt2Device device) { crt2_device_ = device; }
    void flaky_sense(bool flaky) { flaky_sense_ = flaky; }
    void attach_crt1(bool attached) { crt1_attached_ = attached; }
    uint32_t sense_probes() const { return sense_probes_; }
    uint8_t misc_output() const { return misc_; }

    // The monitor on a display's DDC lines: 8 CRT1, 4 CRT2, 2 LCD.
    sim::i2c::EdidEeprom& monitor(unsigned display);

    // Display timing: both paths run 60 frames a second of `visible` lines and a blank of 38 lines
    // behind them; the second path runs a quarter frame behind the first.
    void set_visible_lines(uint32_t visible) { visible_ = visible ? visible : 1; }
    uint32_t line(bool second_path) const;
    bool in_blank(bool second_path) const { return line(second_path) >= visible_; }
    // Status bits that never change, as with the display off: input status 1 bit 3 and the bridge's
    // blank bit keep these values.
    void freeze_blank(std::optional<bool> crt1, std::optional<bool> crt2 = std::nullopt) {
        frozen_crt1_ = crt1, frozen_crt2_ = crt2;
    }
    // Where the first display controller scans the primary from (bytes): the flip registers'
    // address, as the 2D engine last loaded it.
    uint32_t primary_start() const { return engine_->shown_start(); }
    OverlayUnit& overlay() { return overlay_; }
    // The picture the first display controller sends: the primary of `format` and the overlays
    // whose display path is this controller (sequencer 0x06 bits 6 and 7 clear).
    scanout::Layers scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height);

    // One vertical retrace: the interrupt becomes pending and, when enabled (CR11 bit 5 clear), the
    // line is raised.
    void vertical_retrace();
    bool interrupt_pending() const { return pending_; }

    // The video BIOS: mode set (AH 0), the display-device calls 0x1402-0x1405 and the Kelvane
    // encoder's register write (0x1500, BX = value << 8 | register) and read (0x1501, value in BX).
    uint32_t int10(BiosRegs& regs);
    const std::vector<BiosRegs>& bios_calls() const { return bios_calls_; }
    uint32_t bios_mode() const { return bios_mode_; }  // last mode number set, bit 7 kept
    void fail_mode_set(bool fail) { fail_mode_set_ = fail; }
    std::array<uint8_t, 256>& encoder() { return encoder_; }
    // The encoder calls answer AX 0x0115 (the encoder did not acknowledge) from the nth on.
    void fail_encoder(unsigned after = 0) { encoder_fail_after_ = after; }
    void heal_encoder() { encoder_fail_after_ = ~0u; }

    // DAC writes in order (index port writes reset the position); the same for the bridge's palette.
    const std::vector<uint8_t>& dac_writes() const { return dac_; }
    const std::vector<uint8_t>& crt2_palette_writes() const { return crt2_dac_; }

    uint16_t io_base() const { return config_.io; }
    const Config& config() const { return config_; }
    sim::RegisterWindow& frame_buffer() { return *fb_; }
    sim::PciFunction& pci() { return *pci_; }
    sim::RegisterWindow& registers() { return *mmio_; }
    // The 2D engine on the register window and video memory (lomvex's side of the chip).
    Engine2D& engine() { return *engine_; }
    Engine3D& engine3d() { return *engine3d_; }
    Decoder& decoder() { return *decoder_; }

    static constexpr uint32_t kFrameBufferWindow = 0x4000000;

private:
    uint32_t io_read(uint16_t port);
    void io_write(uint16_t port, uint32_t value, unsigned width);
    uint8_t seq_read(uint8_t index);
    void seq_write(uint8_t index, uint8_t value);
    void crtc_write(uint8_t index, uint8_t value);
    uint8_t ddc_levels(uint8_t stored, bool bridge) const;
    void ddc_drive(uint8_t value, bool bridge);
    uint8_t status1();
    uint8_t sense();
    // Where a CPU offset of video memory lands under the programmed geometry; -1 for a lane the
    // parts do not have.
    int64_t physical(uint32_t offset) const;
    bool crt2_retrace();
    uint8_t crt2_line_read();

    Config config_;
    std::array<uint8_t, 256> seq_{}, crtc_{};
    std::array<std::array<uint8_t, 256>, 4> bridge_{};
    std::array<uint8_t, 4> bridge_index_{};
    uint8_t seq_index_ = 0, crtc_index_ = 0;
    bool unlocked_ = false;
    bool pending_ = false;
    DdcPort crt1_, crt2_, lcd_;
    std::vector<uint8_t> dac_, crt2_dac_;
    Crt2Device crt2_device_ = Crt2Device::None;
    bool flaky_sense_ = false, crt1_attached_ = true;
    uint32_t sense_probes_ = 0;
    uint8_t misc_ = 0;
    std::array<uint8_t, 256> encoder_{};
    unsigned encoder_calls_ = 0, encoder_fail_after_ = ~0u;
    std::vector<BiosRegs> bios_calls_;
    uint32_t bios_mode_ = 3;
    bool fail_mode_set_ = false;
    std::vector<uint8_t> rom_;
    sim::RegisterWindow* fb_ = nullptr;
    sim::PciFunction* pci_ = nullptr;
    sim::RegisterWindow* mmio_ = nullptr;
    std::unique_ptr<Engine2D> engine_;
    std::unique_ptr<Engine3D> engine3d_;
    std::unique_ptr<Decoder> decoder_;
    OverlayUnit overlay_;
    uint32_t visible_ = 768;
    std::optional<bool> frozen_crt1_, frozen_crt2_;
    uint32_t crt2_latched_ = 0;
    bool crt2_high_ = false;
    uint8_t cmos_index_ = 0;
    uint8_t capture_index_ = 0;
    std::array<uint8_t, 256> capture_{};
};

}  // namespace sim::orvane
