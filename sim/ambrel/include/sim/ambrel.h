// The controller hub's AC'97 audio function: PCI configuration, the codec window and the bus-master
// block (channel blocks, global control and status, the codec access semaphore), and one AC'97 codec
// register file per serial data input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/bus.h"
#include "sim/clock.h"

namespace sim::ambrel {

// What a codec can do; the register file's writable bits follow from it.
struct CodecConfig {
    uint32_t vendor_id = 0x53494D01;  // registers 0x7C (high half) and 0x7E (low half)
    uint16_t reset_caps = 0x0000;     // read-only bits of register 0x00
    uint16_t ext_audio_id = 0x0000;   // register 0x28; bits 0 VRA, 2 S/PDIF, 6 CDAC, 7 SDAC, 8 LDAC
    uint16_t ext_modem_id = 0x0000;   // register 0x3C; bit 0 line-1 modem
    bool master_6bit = false;         // master, headphone, surround and center/LFE volumes
    bool headphone = true;
    bool mono_out = true;
    bool beep = true;
    bool phone = true;
    bool line_in = true;
    bool cd = true;
    bool video = true;
    bool aux = true;
    bool record_gain_mic = false;
    bool mic2 = true;
    bool audio = true;                 // false: master volume does not hold a value (modem only)
    uint32_t max_rate = 48000;         // VRA rates above this are not taken
    bool bass_treble_lsb = true;       // tone fields of 4 bits, else 3
};

// Configurations under the vendor IDs the driver's factory recognises.
CodecConfig generic_codec();
CodecConfig codec_with_id(uint32_t vendor_id);

class Ac97Codec {
public:
    explicit Ac97Codec(CodecConfig config);

    const CodecConfig& config() const { return config_; }
    uint16_t read(unsigned index) const;
    void write(unsigned index, uint16_t value);
    // Every register back to its power-on value (a cold reset or a write to register 0x00).
    void reset();

    uint16_t peek(unsigned index) const { return regs_[index & 63]; }
    void poke(unsigned index, uint16_t value) { regs_[index & 63] = value; }
    unsigned writes(unsigned index) const { return writes_[index & 63]; }
    unsigned total_writes() const;
    // Keeps the master volume from holding a value for the next `reads` reads (a codec still waking).
    void hold_master(unsigned reads) { hold_master_ = reads; }
    // The analogue sections, or the extra converters, never report ready (a codec that does not wake).
    void hold_sections(bool held) { hold_sections_ = held; }
    void hold_converters(bool held) { hold_converters_ = held; }

private:
    uint16_t mask(unsigned index) const;
    uint16_t power_status() const;
    CodecConfig config_;
    std::array<uint16_t, 64> regs_{};
    std::array<uint16_t, 64> masks_{};
    std::array<unsigned, 64> writes_{};
    mutable unsigned hold_master_ = 0;
    bool hold_sections_ = false;
    bool hold_converters_ = false;
};

// Bus-master registers, as the model names them.
namespace reg {
constexpr uint16_t kPcmIn = 0x00, kPcmOut = 0x10, kMicIn = 0x20;
constexpr uint16_t kGlobalControl = 0x2C, kGlobalStatus = 0x30, kSemaphore = 0x34;
}  // namespace reg

class Controller {
public:
    struct Options {
        uint16_t codec_base = 0xE000;      // 256 bytes: primary at +0x00, secondary at +0x80
        uint16_t bus_master_base = 0xE400;  // 64 bytes
        uint8_t irq = 11;
        uint8_t pci_device = 0x1F, pci_function = 5;
        Ticks ready_delay = 5 * kTicksPerMs;  // from reset release to codec ready
        uint32_t glob_cnt = 0;                // global control at start (0: link held in cold reset)
        uint32_t channel_caps = 0x00300000;   // global status bits 20 and 21
    };
    explicit Controller(Options options);
    Controller() : Controller(Options{}) {}
    ~Controller();

    // A codec on SDI0 or SDI1; a position without one stays absent.
    Ac97Codec& attach(unsigned sdi, CodecConfig config);
    Ac97Codec* codec(unsigned sdi) { return codecs_[sdi & 1].get(); }
    // The codec leaves its position: it is no longer ready and never becomes so.
    void remove(unsigned sdi);

    // The semaphore reads busy for the next `reads` reads (~0u: for ever).
    void hold_semaphore(unsigned reads) { semaphore_hold_ = reads; }

    uint32_t glob_cnt() const { return glob_cnt_; }
    uint32_t glob_sta() const;
    void set_glob_sta_bits(uint32_t bits) { sta_bits_ |= bits; }
    unsigned cold_resets() const { return cold_resets_; }
    unsigned warm_resets() const { return warm_resets_; }
    const Options& options() const { return options_; }

private:
    uint32_t bm_read(uint16_t offset, unsigned width);
    void bm_write(uint16_t offset, unsigned width, uint32_t value);
    uint32_t codec_read(uint16_t offset);
    void codec_write(uint16_t offset, uint16_t value);
    void schedule_ready();
    void make_ready(unsigned sdi);

    Options options_;
    std::unique_ptr<Ac97Codec> codecs_[2];
    uint32_t glob_cnt_ = 0;
    uint32_t sta_bits_ = 0;  // AD3, MD3 and sticky status
    bool ready_[2] = {false, false};
    bool semaphore_taken_ = false;
    unsigned semaphore_hold_ = 0;
    unsigned cold_resets_ = 0, warm_resets_ = 0;
    std::array<uint8_t, 0x30> channels_{};
    Clock::EventId ready_event_[2] = {0, 0};
};

}  // namespace sim::ambrel
