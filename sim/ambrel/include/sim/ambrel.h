// The controller hub's AC'97 audio function: PCI configuration, the codec window and the bus-master
// block (channel blocks, global control and status, the codec access semaphore), and one AC'97 codec
// register file per serial data input.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"

namespace sim::ambrel {

// What a codec can do; the register file's writable bits follow from it.
struct CodecConfig {
    uint32_t vendor_id = 0x53494D01;  // registers 0x7C (high half) and 0x7E (low half)
    uint16_t reset_caps = 0x0000;     // read-only bits of register 0x00
    uint16_t ext_audio_id = 0x0000;   // register 0x28; bits 0 VRA, 2 S/PDIF, 6 CDAC, 7 SDAC, 8 LDAC
    uint16_t ext_modem_id = 0x0000;   // register 0x3C; bit 0 line-1, bit 1 line-2 modem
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
    bool hidden_tone = false;          // the tone register works though register 0x00 does not say so
    // Vendor registers (indices 0x2D-0x3D) that hold values: their writable bits and power-on value.
    struct VendorRegister {
        uint8_t index;
        uint16_t mask;
        uint16_t value;
    };
    std::vector<VendorRegister> vendor_registers;
    // A codec of a chain at one AC-link position: register 0x74 (index 0x3A) selects with its REGM bits
    // (0x1000, 0x2000, 0x4000) which codecs of the chain latch an access; 0x70 is the chain control.
    bool chainable = false;
    // A two-channel codec whose vendor register 0x3A (bits 1:0) moves its DACs onto the surround (1) or
    // the center and LFE (2) slots.
    bool slot_select = false;
    // The bit clock the converters run on. A codec on a clock other than its own 12.288 MHz one keeps
    // codec-ready when its AC-link is powered down (register 0x26 bit 12), since the clock goes on.
    uint32_t bit_clock = 12288000;
};

// Configurations under the vendor IDs the driver's factory recognises, with the vendor registers of
// each maker's variant (the chain registers, slot and set-up registers, S/PDIF controls).
CodecConfig generic_codec();
CodecConfig codec_with_id(uint32_t vendor_id);

// Positions behind a chainable codec on SDI0 (itself under REGM0), by the REGM bit that selects them.
enum ChainPosition : unsigned { Regm1 = 1, Regm2 = 2 };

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
    // The analogue sections (the modem sections of a modem codec), or the extra converters, never
    // report ready (a codec that does not wake).
    void hold_sections(bool held) { hold_sections_ = held; }
    void hold_converters(bool held) { hold_converters_ = held; }
    // What the front outputs make of a full-scale sample on `side` (0 left, 1 right) under the master
    // volume: 1.5 dB per attenuation step, 0 when muted.
    double master_gain(unsigned side) const;

private:
    uint16_t mask(unsigned index) const;
    uint16_t power_status() const;
    uint16_t modem_status() const;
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

class Controller;

// The DAC pairs a PCM out frame feeds: two channels carry the front pair; four add the surround pair;
// six carry front, center and LFE, then surround (the platform's speaker order).
enum class Pair : unsigned { Front, Surround, CenterLfe };

// One bus-master engine (PCM in, PCM out or microphone): it walks its 32-entry buffer descriptor
// list in physical memory on the virtual clock, at the rate the codec's converter runs.
class Engine {
public:
    enum Kind : uint8_t { PcmIn, PcmOut, MicIn };
    // Registers of a channel block, relative to its base.
    static constexpr uint8_t kBdbar = 0x00, kCiv = 0x04, kLvi = 0x05, kSr = 0x06, kPicb = 0x08, kPiv = 0x0A,
                             kCr = 0x0B;
    // Status bits.
    static constexpr uint16_t kDch = 0x01, kCelv = 0x02, kLvbci = 0x04, kBcis = 0x08, kFifoe = 0x10;
    // Control bits.
    static constexpr uint8_t kRun = 0x01, kResetRegs = 0x02, kLvbie = 0x04, kFeie = 0x08, kIoce = 0x10;

    Engine(Controller& hub, Kind kind);
    ~Engine();
    uint32_t read(uint8_t offset, unsigned width) const;
    void write(uint8_t offset, unsigned width, uint32_t value);
    bool interrupt_pending() const { return (sr_ & (kLvbci | kBcis | kFifoe)) != 0; }
    // The FIFO ran dry or over (a bus too slow for the engine): the status bit, and the interrupt
    // when its enable is set.
    void fifo_error();
    bool running() const { return event_ != 0; }
    // Frames moved since the engine was made, and the clock of the first and the last one.
    uint64_t frames() const { return frames_; }
    uint64_t first_tick() const { return first_tick_; }
    uint64_t last_tick() const { return last_tick_; }

private:
    void reset_registers();
    void start();
    void fetch();
    void step();
    void transfer(uint32_t samples);
    void complete();
    void schedule();
    unsigned channels() const;
    uint32_t rate() const;

    Controller& hub_;
    Kind kind_;
    uint32_t bdbar_ = 0;
    uint8_t civ_ = 0, lvi_ = 0, cr_ = 0;
    uint16_t sr_ = kDch, picb_ = 0;
    bool loaded_ = false;   // the descriptor at CIV is fetched
    bool at_end_ = false;   // halted after the last valid descriptor
    uint32_t address_ = 0;  // of the current descriptor's block
    uint16_t length_ = 0, control_ = 0;
    uint64_t carry_ = 0;
    uint64_t event_ = 0;
    uint64_t frames_ = 0, first_tick_ = 0, last_tick_ = 0;
};

class Controller {
public:
    struct Options {
        uint16_t codec_base = 0xE000;      // 256 bytes: primary at +0x00, secondary at +0x80
        uint16_t bus_master_base = 0xE400;  // 64 bytes
        uint8_t irq = 11;
        uint8_t pci_device = 0x1F, pci_function = 5;
        Ticks ready_delay = 5 * kTicksPerMs;  // from reset release to codec ready
        Ticks warm_ready_delay = 1 * kTicksPerMs;  // from a warm reset to codec ready
        uint32_t glob_cnt = 0;                // global control at start (0: link held in cold reset)
        uint32_t channel_caps = 0x00300000;   // global status bits 20 and 21
    };
    explicit Controller(Options options);
    Controller() : Controller(Options{}) {}
    ~Controller();

    // A codec on SDI0 or SDI1; a position without one stays absent.
    Ac97Codec& attach(unsigned sdi, CodecConfig config);
    Ac97Codec* codec(unsigned sdi) { return codecs_[sdi & 1].get(); }
    // A codec chained behind the chainable one on SDI0, latching accesses under REGM1 or REGM2. With
    // `after_serial_data_early` it answers reads only once its chain control has bit 2 set.
    Ac97Codec& chain(ChainPosition position, CodecConfig config, bool after_serial_data_early = false);
    Ac97Codec* chained(ChainPosition position) { return chain_[position % 3].get(); }
    // The codec leaves its position: it is no longer ready and never becomes so.
    void remove(unsigned sdi);

    // The semaphore reads busy for the next `reads` reads (~0u: for ever).
    void hold_semaphore(unsigned reads) { semaphore_hold_ = reads; }

    // The codec's digital-to-analogue converter input, sample by sample (interleaved channels), and the
    // signal its analogue-to-digital converter records: value of `channel` in frame `frame`.
    const std::vector<int16_t>& dac_samples() const { return dac_; }
    void clear_dac_samples();
    // What the converters of one DAC pair received, two samples a frame (center before LFE). The
    // samples of a pair that no codec converts are lost, as on a board without those speakers.
    const std::vector<int16_t>& speaker_samples(Pair pair) const { return speaker_[(unsigned)pair & 3]; }
    // The codec whose converters take a pair now: the primary's own front DACs, its surround or center
    // and LFE DACs, a chained codec's front DACs (surround under REGM2, center and LFE under REGM1) or a
    // slot-configured codec on SDI1; null when none does.
    const Ac97Codec* dac_for(Pair pair) const;
    using Signal = std::function<int16_t(uint64_t frame, unsigned channel)>;
    void set_adc_signal(Signal signal) { adc_ = std::move(signal); }
    void set_mic_signal(Signal signal) { mic_ = std::move(signal); }
    Engine& engine(Engine::Kind kind) { return *engines_[kind]; }
    // Converter rate of an engine as the primary codec runs it now.
    uint32_t engine_rate(Engine::Kind kind) const;

    uint32_t glob_cnt() const { return glob_cnt_; }
    uint32_t glob_sta() const;
    void set_glob_sta_bits(uint32_t bits) { sta_bits_ |= bits; }
    // The function left the bus (surprise removal): its bus-master registers read all ones and
    // writes are lost.
    void set_gone(bool gone) { gone_ = gone; }
    unsigned cold_resets() const { return cold_resets_; }
    unsigned warm_resets() const { return warm_resets_; }
    const Options& options() const { return options_; }

private:
    uint32_t bm_read(uint16_t offset, unsigned width);
    void bm_write(uint16_t offset, unsigned width, uint32_t value);
    uint32_t codec_read(uint16_t offset);
    void codec_write(uint16_t offset, uint16_t value);
    void schedule_ready(Ticks delay);
    void make_ready(unsigned sdi);
    // The codecs of the chain on SDI0 that an access reaches now; a read takes the first that answers.
    std::vector<Ac97Codec*> selected();
    bool answers(unsigned position) const;
    friend class Engine;
    void raise_interrupt();
    // A block the PCM out engine moved: the link carries it whole, each pair's DACs take their slots.
    void play(const std::vector<int16_t>& block, unsigned channels);

    Options options_;
    std::unique_ptr<Ac97Codec> codecs_[2];
    std::unique_ptr<Ac97Codec> chain_[3];  // by position: entry 0 stays empty, the codec on SDI0 is there
    bool after_sde_[3] = {false, false, false};
    uint32_t glob_cnt_ = 0;
    uint32_t sta_bits_ = 0;  // AD3, MD3 and sticky status
    bool gone_ = false;
    bool ready_[2] = {false, false};
    bool semaphore_taken_ = false;
    unsigned semaphore_hold_ = 0;
    unsigned cold_resets_ = 0, warm_resets_ = 0;
    std::unique_ptr<Engine> engines_[3];
    std::vector<int16_t> dac_;
    std::vector<int16_t> speaker_[3];
    Signal adc_, mic_;
    uint64_t adc_frame_ = 0, mic_frame_ = 0;
    Clock::EventId ready_event_[2] = {0, 0};
};

}  // namespace sim::ambrel
