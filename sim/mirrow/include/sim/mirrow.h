// The PCI audio accelerator and its chipset neighbours: the south bridge, power-management, audio and
// optional modem functions' configuration spaces, the interrupt controllers' edge/level control ports,
// and the accelerator's 4-KB register file, decoded alike through its I/O range and its memory window:
// service timer, codec port with an AC'97 audio codec and a modem codec behind it, free-running counter,
// channel start/stop/enable masks, write-1-to-clear status, interrupt status and the channel banks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/ambrel.h"
#include "sim/bus.h"
#include "sim/clock.h"

namespace sim::mirrow {

using Codec = sim::ambrel::Ac97Codec;

// Register offsets of the accelerator, as the model names them.
namespace reg {
constexpr uint32_t kTimerIndex = 0x10, kTimerData = 0x11;
constexpr uint32_t kUartStatus = 0x21, kUartControl = 0x22, kUartData = 0x23;
constexpr uint32_t kCodecWrite = 0x40, kCodecWriteData = 0x42, kCodecRead = 0x44, kCodecReadData = 0x46;
constexpr uint32_t kSerial = 0x48, kCodecReady = 0x4B, kModemGpio = 0x4C;  // 0x4D busy/start, 0x4E value
constexpr uint32_t kHip1 = 0x50, kHip2 = 0x54, kHip3 = 0x58, kHipCommand = 0x5C;
constexpr uint32_t kSpdifStatus = 0x70, kSpdifControl = 0x74, kSpdifInStatus = 0x75, kSpdifInRate = 0x76;
constexpr uint32_t kKeyCause = 0x7C;
constexpr uint32_t kStart = 0x80, kStop = 0x84, kChannelStatus = 0x98, kSelect = 0xA0, kEnable = 0xA4;
constexpr uint32_t kWaveVolume = 0xA8, kInterrupt = 0xB0, kStopB = 0xB8, kCounter = 0xC8, kGlobal = 0xD4;
constexpr uint32_t kStatusB = 0xD8, kEnableB = 0xDC, kBanks = 0x800;
}  // namespace reg

class Accelerator {
public:
    struct Options {
        uint16_t io_base = 0xD800;             // 256 ports: offsets 0x00-0xFF of the register file
        uint32_t window_base = 0xFEB00000;     // 4 KB
        uint8_t irq = 10;
        uint8_t revision = 1;                  // audio function's revision byte (codec port by revision)
        uint8_t south_bridge_device = 7, pm_device = 8, audio_device = 9, modem_device = 10;
        uint16_t modem_device_id = 0;          // 0: no modem function; 0x7E22 or 0x7904
        uint32_t audio_0x44 = 0x00000020;      // bit 5: MPU-401 and game port strap
        uint32_t south_0x58 = 0, south_0x60 = 0, south_0x78 = 0;
        uint32_t pm_0x80 = 0;
        bool audio_codec = true, modem_codec = false;  // the modem codec sits at the secondary position
        uint32_t modem_codec_id = 0x53494C21;          // its vendor ID registers 0x7C (high) and 0x7E (low)
        uint16_t modem_ext_id = 0x0001;                // its register 0x3C: bit 0 line 1, bit 1 line 2
        sim::ambrel::CodecConfig audio_codec_config = sim::ambrel::generic_codec();
        // The virtual time a read of the free-running 48 kHz counter (0xC8) takes while the link runs;
        // under 1 / 48 kHz, so consecutive reads never skip a count. A read of the stopped counter takes 1 us.
        Ticks counter_poll_ticks = kTicksPerUs;
    };
    explicit Accelerator(Options options);
    Accelerator() : Accelerator(Options{}) {}
    ~Accelerator();
    Accelerator(const Accelerator&) = delete;
    Accelerator& operator=(const Accelerator&) = delete;

    const Options& options() const { return options_; }
    RegisterWindow& window() { return *window_; }
    Codec* audio_codec() { return codecs_[0].get(); }
    Codec* modem_codec() { return codecs_[1].get(); }
    PciFunction& audio_function() { return *audio_; }
    PciFunction& south_bridge() { return *south_; }
    PciFunction& pm_function() { return *pm_; }

    // The register file as the chip holds it (no side effects).
    uint32_t peek(uint32_t offset, unsigned width = 4) const;
    void poke(uint32_t offset, uint32_t value, unsigned width = 4);

    // ---- knobs
    // The codec port's busy bit never clears (a codec that never answers).
    void set_codec_never_ready(bool on) { codec_never_ready_ = on; }
    // The other side of the AC-link holds its ownership bit of the codec command register.
    void hold_modem_ownership(bool on) { modem_owns_ = on; }
    // The other side holds the audio ownership bit (the modem side cannot claim the port).
    void hold_audio_ownership(bool on) { audio_owns_ = on; }
    // The modem GPIO port's busy bit (0x4D bit 7) never clears.
    void set_modem_gpio_stuck(bool on) { modem_gpio_stuck_ = on; }
    // The line receive channels (19, 21) record what their transmit channel (18, 20) sent instead of
    // the test signal.
    void set_line_loopback(bool on) { line_loopback_ = on; }
    // The hip command port stays busy.
    void set_hip_stuck(bool on) { hip_stuck_ = on; }
    // The S/PDIF receiver's status code (11-14: 44.1 kHz, 18: 32 kHz).
    void set_spdif_in_code(int8_t code) { spdif_in_code_ = code; }
    // A volume key: sets its cause bit in 0x7C, the event bit and raises the line.
    void press_key(uint8_t cause_bits);
    // Bytes waiting in the UART's input.
    void queue_uart_input(std::vector<uint8_t> bytes) { uart_input_ = std::move(bytes); }

    // ---- what the model saw
    unsigned cold_resets() const { return cold_resets_; }
    unsigned codec_writes() const { return codec_write_count_; }
    unsigned timer_interrupts() const { return timer_interrupts_; }
    // The value last driven through the modem GPIO port, and how many times it was driven.
    uint16_t modem_gpio() const { return modem_gpio_; }
    unsigned modem_gpio_writes() const { return modem_gpio_writes_; }
    bool timer_running() const { return timer_event_ != 0; }
    uint32_t running_channels() const { return running_; }
    // Frames a running channel has played (or recorded) since it was started.
    uint64_t frames_played(unsigned channel) const;
    // What each channel read from its ring while it ran, byte for byte in the ring's format (stereo
    // frames interleaved); only channels with a ring (a non-zero buffer address) move data.
    const std::vector<uint8_t>& played(unsigned channel) const { return played_[channel & 31]; }
    // What the codec's front outputs played of a stereo channel: its frames as 16-bit samples under
    // the master volume of the moment they were read (empty for mono and record channels).
    const std::vector<int16_t>& heard(unsigned channel) const { return heard_[channel & 31]; }
    void clear_played() {
        for (auto& p : played_) p.clear();
        for (auto& h : heard_) h.clear();
    }
    // The record channels (19 S/PDIF in, 29 the record line, 31 PCM record) write the test signal into
    // their rings: sample `frame` (counted from the channel's start) of side 0 (left) or 1 (right).
    static int16_t record_signal(uint64_t frame, unsigned side);
    // The line channels (18-21) raise their channel interrupt at each half of their ring while their
    // bit in 0xA4 is set: 0x98 shows the channel and 0xB0 bit 5 the interrupt.
    static bool is_record_channel(unsigned channel) {
        return channel == 19 || channel == 21 || channel == 29 || channel == 31;
    }
    static bool is_line_channel(unsigned channel) { return channel >= 18 && channel <= 21; }
    // The AC-link runs while the audio function enables it (0x44 bit 19 set, bit 18 clear) and the
    // audio codec has not taken it down (0x26 bit 12). Asked on every counter read.
    bool link_running() const {
        const bool enabled = (link_control_ & 0x00080000) && !(link_control_ & 0x00040000);
        return enabled && !(codecs_[0] && (codecs_[0]->peek(0x26 >> 1) & 0x1000));
    }

private:
    friend struct Blocks;
    // registers.cpp
    uint32_t read(uint32_t offset, unsigned width);
    void write(uint32_t offset, uint32_t value, unsigned width);
    uint32_t selected_bank(uint32_t aligned) const;
    uint32_t read_dword(uint32_t aligned);
    void write_dword(uint32_t aligned, uint32_t old, uint32_t value, uint32_t mask);
    // codecport.cpp
    uint32_t codec_port_read(uint32_t aligned);
    void codec_port_write(uint32_t aligned, uint32_t value, uint32_t mask);
    void codec_transfer(uint32_t command_offset, uint16_t command);
    uint32_t counter_read();
    // channels.cpp
    uint32_t bank_read(unsigned channel, unsigned reg);
    void start_channels(uint32_t bits);
    void stop_channels(uint32_t bits);
    uint32_t current_frame(unsigned channel) const;
    // Moves the data of every running channel up to the current time.
    void sync() {
        if (!syncing_ && running_) sync_running();
    }
    void sync_running();
    void move_frames(unsigned channel, uint64_t frames);
    void hear(unsigned channel, const std::vector<uint8_t>& frames, uint32_t sample);
    int16_t received(unsigned channel, uint64_t frame, unsigned side) const;
    Ticks time_of_frame(unsigned channel, uint64_t frames) const;
    void schedule_boundary(unsigned channel);
    void line_boundary(unsigned channel);
    // timer.cpp
    void timer_write(uint8_t index, uint8_t value);
    void timer_fire();
    void raise_if_enabled();
    // config.cpp
    void add_functions();
    void chipset_write(uint8_t offset, uint32_t value);

    Options options_;
    RegisterWindow* window_ = nullptr;
    PciFunction *south_ = nullptr, *pm_ = nullptr, *audio_ = nullptr, *modem_ = nullptr;
    uint32_t link_control_ = 0;  // the audio function's 0x44, as stored
    std::array<uint32_t, 0x400> regs_{};  // the 4-KB register file, one dword per entry
    std::unique_ptr<Codec> codecs_[2];
    bool codec_never_ready_ = false, modem_owns_ = false, audio_owns_ = false, hip_stuck_ = false;
    bool modem_gpio_stuck_ = false, line_loopback_ = false;
    uint16_t modem_gpio_ = 0;
    unsigned modem_gpio_writes_ = 0;
    std::array<Clock::EventId, 32> boundary_event_{};
    std::array<size_t, 32> loop_base_{};  // the transmit channel's played bytes when the receiver started
    Ticks codec_done_[2] = {0, 0};  // 0x40 and 0x44 commands: when busy clears
    bool codec_pending_[2] = {false, false};
    Ticks hip_done_ = 0;
    int8_t spdif_in_code_ = 12;
    uint32_t counter_ = 0;
    std::vector<uint8_t> uart_input_;
    unsigned cold_resets_ = 0, codec_write_count_ = 0, timer_interrupts_ = 0;
    uint8_t timer_regs_[8] = {};
    uint8_t timer_index_ = 0;
    Clock::EventId timer_event_ = 0;
    uint32_t running_ = 0;
    std::array<Ticks, 32> started_at_{};
    std::array<uint32_t, 32> start_frame_{};
    std::array<uint64_t, 32> moved_{};  // frames moved since the channel started
    std::array<std::vector<uint8_t>, 32> played_;
    std::array<std::vector<int16_t>, 32> heard_;
    std::vector<uint8_t> chunk_;  // the frames of one move: a channel moves a frame or two a sync
    bool syncing_ = false;
    // The running channels with a ring, worked out again after any write or poke.
    uint32_t moving_ = 0;
    bool moving_known_ = false;
};

}  // namespace sim::mirrow
