// One board of the family as its hardware layer sees it: PCI configuration with the option words
// and the expansion ROM answering in the frame-buffer window, the register aperture (VGA ports,
// indexed DAC registers with the GPIO lines of three I2C buses, palette with auto-increment, status
// bits, the drawing engine's solid fill and its transfers over the system bus, the bus-master
// fetch), and video memory that aliases like a board of the chosen size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/hollin/pll_lock.h"
#include "sim/hollin/ramdac.h"
#include "sim/scanout.h"
#include "sim/i2c/bus.h"

namespace sim::hollin {

struct BoardConfig {
    uint16_t device_id = 0x7B3E;
    uint8_t revision = 1;
    uint32_t class_code = 0x030000;  // VGA-compatible display controller
    uint16_t subsys_vendor = 0x7D14;
    uint16_t subsys_id = 0x0001;
    uint8_t bus = 1;
    uint8_t slot = 0;
    uint32_t fb_base = 0xD0000000;
    uint32_t fb_window = 32u << 20;
    uint32_t reg_base = 0xD8000000;
    uint32_t memory = 8u << 20;  // video memory fitted; higher offsets alias
    std::vector<uint8_t> rom;    // expansion ROM image (at most 64 KB)
    std::vector<uint8_t> legacy_rom;  // the video BIOS shadowed at 0xC0000 (at most 64 KB; empty: none)
    // The older boards: register aperture at BAR 0 and frame buffer at BAR 1; an external RAMDAC
    // answering this identification (0: the chip's own DAC); address space the memory decodes
    // (it repeats the fitted memory, beyond it reads float; 0: the whole window).
    bool registers_first = false;
    uint8_t ramdac_id = 0;
    uint8_t ramdac_revision = 0;
    uint32_t decoded = 0;
    uint32_t pll_reference_khz = 27000;  // crystal of the newer chips' three PLLs
    uint8_t interrupt_line = 11;         // PCI interrupt line (0: no interrupt pin)
    // The primary adapter: decodes the legacy VGA ports 0x3B0-0x3DF and the VGA memory window
    // 0xA0000-0xBFFFF (planar, four 64 KB planes), with I/O decoding on in its command word.
    bool legacy_vga = false;
};

// Registers of a real-mode video BIOS call.
struct BiosCall {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

class Board {
public:
    explicit Board(const BoardConfig& config);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const BoardConfig& config() const { return config_; }
    PciFunction& pci() { return *pci_; }
    RegisterWindow& regs() { return *regs_; }
    RegisterWindow& fb() { return *fb_; }

    // I2C buses 0, 1 and 5 on the DAC's GPIO lines.
    sim::i2c::Bus& i2c(unsigned bus);

    uint8_t seq(unsigned i) const { return seq_[i]; }
    uint8_t crtc(unsigned i) const { return crtc_[i]; }
    uint8_t crtcext(unsigned i) const { return crtcext_[i]; }
    uint8_t gfx(unsigned i) const { return gfx_[i]; }
    uint8_t attr(unsigned i) const { return attr_[i]; }
    uint8_t misc() const { return misc_; }
    uint8_t dac(unsigned i) const { return dac_[i]; }
    void set_crtcext(unsigned i, uint8_t v) { crtcext_[i] = v; }
    void set_dac(unsigned i, uint8_t v) { dac_[i] = v; }
    const std::array<uint8_t, 768>& palette() const { return palette_; }
    uint8_t dac_index() const { return dac_index_; }
    ExternalRamdac* ramdac() { return ramdac_.get(); }

    // A monitor loading the DAC outputs (sensed through DAC register 0x3A).
    void set_monitor_load(bool on) { load_ = on; }
    // Memory read delays (register 0x1E44 bits 3-0) at which video memory reads back correctly.
    void set_working_delays(uint16_t mask) { working_delays_ = mask; }
    // PLLs that never lock (the system PLL behind DAC 0x2F, the pixel PLL behind 0x4F), and a
    // drawing engine that never goes idle.
    void set_system_pll_stuck(bool on) { system_pll_stuck_ = on; }
    void set_pixel_pll_stuck(bool on) { pixel_pll_stuck_ = on; }
    void set_engine_stuck(bool on) { engine_stuck_ = on; }
    // The newer chips' lock tests (pixel, system and video PLL) answered sample by sample.
    void set_pll_lock(PllLockRule rule) { pll_lock_ = std::move(rule); }
    // Vertical sync that never shows; normally it shows on every fourth status read.
    void set_retrace_stuck(bool on) { retrace_stuck_ = on; }
    // A second CRTC whose line counter (0x3C48) stands still; normally it moves every fourth read.
    void set_crtc2_line_stuck(bool on) { crtc2_line_stuck_ = on; }
    void set_crtc2_line(uint32_t line) { crtc2_line_ = line * 4; }
    // The encoder integrated in the newer chips, behind DAC registers 0x87 (index) and 0x88 (data),
    // with its load sense like the add-on one's.
    std::array<uint8_t, 256>& tv_regs() { return tv_regs_; }
    void set_tv_load(uint8_t outputs) { tv_load_ = outputs & 0x0F; }
    // Memory resets started through register 0x1C04, and the refresh counter they ran with.
    unsigned memory_resets() const { return memory_resets_; }
    // Solid fills the drawing engine ran.
    unsigned fills() const { return fills_; }
    // Transfers between system and video memory the engine ran, and a system bus with a data line
    // stuck low under what the engine writes over it.
    unsigned transfers() const { return transfers_; }
    void set_transfer_broken(bool on) { transfer_broken_ = on; }
    // Fetches the bus-master unit made (registers 0x1E58/0x1E5C), and a unit that never fetches.
    unsigned bus_master_fetches() const { return bus_master_fetches_; }
    void set_bus_master_dead(bool on) { bus_master_dead_ = on; }
    // Direct view of the fitted memory (no aliasing, no delay faults).
    uint32_t memory_dword(uint32_t offset) const;
    // The output in kHz of the newer chips' pixel (1), system (2) or video (3) PLL as its DAC
    // registers program it; the clock counter at 0x1E48 counts these against each other.
    uint32_t pll_khz(unsigned pll) const;

    // The legacy VGA side (BoardConfig::legacy_vga): the state the ports reach that the aperture
    // does not show, the four planes and the latches.
    static constexpr uint32_t kPlaneSize = 0x10000;
    uint8_t plane(unsigned p, uint32_t offset) const { return planes_[(p & 3) * kPlaneSize + (offset & 0xFFFF)]; }
    void set_plane(unsigned p, uint32_t offset, uint8_t v) {
        settle_latches();
        planes_[(p & 3) * kPlaneSize + (offset & 0xFFFF)] = v;
    }
    uint8_t latch(unsigned p) const {
        return latched_at_ == kNoRead ? latches_[p & 3] : planes_[(p & 3) * kPlaneSize + latched_at_];
    }
    uint8_t dac_mask() const { return dac_mask_; }
    uint8_t feature_control() const { return feature_; }
    bool attr_flip() const { return attr_flip_; }
    uint8_t seq_index() const { return seq_index_; }
    uint8_t gfx_index() const { return gfx_index_; }
    uint8_t crtc_index() const { return crtc_index_; }
    uint8_t attr_index() const { return attr_index_; }
    // The DAC's write position in bytes (entry × 3 + colour), and whether the last index written
    // was the read index.
    unsigned dac_write_position() const { return palette_pos_ % 768; }
    bool dac_reading() const { return dac_reading_; }
    // The video BIOS: mode sets 3 (80×25 text) and 0x12 (640×480 planar), mode query 0x0F and the
    // board's 0x12 calls, which it takes without effect; 0 on success.
    uint32_t int10(BiosCall& call);
    // The text screen as the CRTC shows it: character and attribute of a cell (planes 0 and 1).
    uint8_t text_char(unsigned row, unsigned column) const;
    uint8_t text_attr(unsigned row, unsigned column) const;
    // The text screen drawn through the font in plane 2, the attribute palette and the DAC:
    // 0x00RRGGBB pixels, columns × character width by rows × character height.
    std::vector<uint32_t> render_text(unsigned* width, unsigned* height) const;
    // The first CRTC's picture in the extended modes as a monitor shows it: size, start, pitch and
    // pixel depth from the CRTC and DAC registers, the palette for 8 bits; empty in the VGA modes.
    sim::scanout::Frame shown() const;
    // The capture unit's test source: fields of 704 x 240 pixels in YUY2, 75 % colour bars with a
    // white line that moves down eight lines a field, written line after line from the capture
    // address of the selected set (0x3E10 or 0x3E14 by 0x3E18 bit 0), in memory and in the
    // frame-buffer window the processor reads; lines past the memory are not.
    static constexpr uint32_t kFieldWidth = 704, kFieldLines = 240;
    void capture_field(unsigned field);

    // Interrupt sources. Each latches its status bit (0x1E14 bit 0 soft trap, bit 4 vertical
    // retrace, bit 9 second-CRTC line; 0x3E30 bits 0-3 video input) and raises the PCI line when
    // the driver connected one: the soft trap always, the line interrupt when enabled in 0x1E1C,
    // the retrace when CRTC 0x11 has it armed (bit 4 set, bit 5 clear), the video input when
    // enabled in 0x3E38. 0x1E18 clears status bits 0 and 9, CRTC 0x11 bit 4 clear the retrace,
    // 0x3E34 the video-input bits.
    void raise_soft_trap(uint32_t record_offset);
    void raise_retrace();
    void raise_line_interrupt();
    // A video-input field: bit 8 of 0x3E30 gives its parity (set for odd fields). The set form
    // only latches it, for a source that raises the line itself.
    void raise_video_input(uint32_t bits, unsigned field);
    void set_video_input(uint32_t bits, unsigned field);
    // The retrace every `period` of virtual time (0 stops it).
    void run_retrace(sim::Ticks period);
    unsigned interrupts_raised() const { return interrupts_raised_; }

private:
    void raise_line();
    void hook_registers();
    void hook_frame_buffer();
    void serve_rom();
    void hook_legacy_vga();
    uint32_t vga_port_read(uint16_t port);
    void vga_port_write(uint16_t port, uint8_t v);
    void serve_vga_reads();
    void settle_latches();
    uint8_t vga_memory_read(uint32_t offset);
    void vga_memory_write(uint32_t offset, uint8_t v);
    bool vga_address(uint32_t offset, uint32_t* address) const;
    void load_vga_mode(unsigned mode);
    void update_lines();
    void fill(uint32_t height);
    void transfer(uint32_t lines);
    uint32_t clock_count(uint32_t select) const;
    bool rom_enabled() const;
    uint8_t gpio_read() const;
    bool pll_status_hooked(uint8_t index, uint32_t& value) const;

    BoardConfig config_;
    PciFunction* pci_;
    RegisterWindow* regs_;
    RegisterWindow* fb_;
    Store memory_;
    std::vector<uint8_t> rom_window_;  // what the window's first 64 KB show while the ROM is enabled
    std::array<sim::i2c::Bus, 3> buses_;  // 0, 1, 5

    std::array<uint8_t, 256> seq_{}, crtc_{}, crtcext_{}, gfx_{}, attr_{}, dac_{};
    uint8_t seq_index_ = 0, crtc_index_ = 0, crtcext_index_ = 0, gfx_index_ = 0, attr_index_ = 0, dac_index_ = 0;
    bool attr_flip_ = false;
    uint8_t misc_ = 0;
    std::array<uint8_t, 768> palette_{};
    unsigned palette_pos_ = 0;
    std::vector<uint8_t> planes_;
    std::array<uint8_t, 4> latches_{};
    // Plain reads of one plane come straight from it (serve_vga_reads) and leave here the address
    // the latches hold, which they take from the planes before anything uses or changes them.
    static constexpr uint32_t kNoRead = ~0u;
    uint32_t latched_at_ = kNoRead;
    RegisterWindow* vga_window_ = nullptr;
    uint8_t dac_mask_ = 0xFF, feature_ = 0, vga_mode_ = 3, status1_ = 0, attr_index_byte_ = 0;
    unsigned dac_read_pos_ = 0;
    bool dac_reading_ = false;
    unsigned status_reads_ = 0;
    bool load_ = false;
    bool system_pll_stuck_ = false, pixel_pll_stuck_ = false, engine_stuck_ = false;
    bool retrace_stuck_ = false, crtc2_line_stuck_ = false;
    unsigned memory_resets_ = 0;
    unsigned fills_ = 0, transfers_ = 0, bus_master_fetches_ = 0;
    bool transfer_broken_ = false, bus_master_dead_ = false;
    std::array<uint8_t, 256> tv_regs_{};
    uint8_t tv_load_ = 0;
    uint16_t working_delays_ = 0xFFFF;
    uint32_t crtc2_line_ = 0, display_line_ = 0;
    uint32_t clock_count_ = 0;
    PllLockRule pll_lock_;
    std::unique_ptr<ExternalRamdac> ramdac_;
    uint32_t pending_ = 0;  // latched 0x1E14 interrupt bits
    unsigned interrupts_raised_ = 0;
    sim::Ticks retrace_period_ = 0;
    sim::Clock::EventId retrace_event_ = 0;
};

}  // namespace sim::hollin
