// The bus-master engines: each walks its buffer descriptor list in physical memory on the virtual
// clock, counts down the samples left in the current block, moves the current index on modulo 32,
// and halts after the last valid descriptor, raising the function's interrupt as the enables ask.
#include "sim/ambrel.h"

namespace sim::ambrel {

namespace {
constexpr uint16_t kIoc = 0x8000;        // descriptor control: interrupt on completion
constexpr uint32_t kFramesPerStep = 16;  // the engine moves this many frames per clock event
constexpr uint32_t kPcm4 = 0x00100000, kPcm6 = 0x00200000;
}  // namespace

Engine::Engine(Controller& hub, Kind kind) : hub_(hub), kind_(kind) {}

Engine::~Engine() {
    if (event_) clock().cancel(event_);
}

unsigned Engine::channels() const {
    if (kind_ == MicIn) return 1;
    if (kind_ == PcmIn) return 2;
    uint32_t g = hub_.glob_cnt();
    return (g & kPcm6) ? 6 : (g & kPcm4) ? 4 : 2;
}

uint32_t Engine::rate() const { return hub_.engine_rate(kind_); }

uint32_t Engine::read(uint8_t offset, unsigned width) const {
    uint8_t regs[0x10] = {};
    for (unsigned i = 0; i < 4; ++i) regs[kBdbar + i] = (uint8_t)(bdbar_ >> (8 * i));
    regs[kCiv] = civ_;
    regs[kLvi] = lvi_;
    regs[kSr] = (uint8_t)sr_;
    regs[kSr + 1] = (uint8_t)(sr_ >> 8);
    regs[kPicb] = (uint8_t)picb_;
    regs[kPicb + 1] = (uint8_t)(picb_ >> 8);
    regs[kPiv] = (uint8_t)((civ_ + 1) & 31);
    regs[kCr] = cr_;
    uint32_t v = 0;
    for (unsigned i = 0; i < width && offset + i < sizeof regs; ++i) v |= (uint32_t)regs[offset + i] << (8 * i);
    return v;
}

void Engine::write(uint8_t offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) {
        uint8_t at = (uint8_t)(offset + i), byte = (uint8_t)(value >> (8 * i));
        if (at < kBdbar + 4) {
            // The list is 8-byte aligned.
            unsigned shift = 8 * (at - kBdbar);
            bdbar_ = (bdbar_ & ~(0xFFu << shift)) | ((uint32_t)byte << shift);
            bdbar_ &= ~7u;
        } else if (at == kLvi) {
            lvi_ = byte & 31;
            // An engine halted at the old last valid descriptor moves on when the index passes it.
            if (at_end_ && lvi_ != civ_ && (cr_ & kRun)) {
                at_end_ = false;
                civ_ = (civ_ + 1) & 31;
                loaded_ = false;
                start();
            }
        } else if (at == kSr) {
            sr_ &= (uint16_t)~(byte & (kLvbci | kBcis | kFifoe));
        } else if (at == kCr) {
            if (byte & kResetRegs) {
                reset_registers();
                cr_ = byte & (kLvbie | kFeie | kIoce);
                continue;
            }
            bool was = cr_ & kRun;
            cr_ = byte & (kRun | kLvbie | kFeie | kIoce);
            if ((cr_ & kRun) && !was) {
                start();
            } else if (!(cr_ & kRun) && was) {
                if (event_) clock().cancel(event_);
                event_ = 0;
                sr_ |= kDch;
            }
        }
    }
}

void Engine::reset_registers() {
    if (event_) clock().cancel(event_);
    event_ = 0;
    bdbar_ = 0;
    civ_ = lvi_ = 0;
    picb_ = 0;
    sr_ = kDch;
    cr_ = 0;
    loaded_ = at_end_ = false;
    carry_ = 0;
}

void Engine::fetch() {
    uint8_t d[8] = {};
    if (!bus().dma_read(bdbar_ + civ_ * 8u, d, sizeof d)) {
        bus().report("ac97 bus master: descriptor list not in memory");
        length_ = 0;
    } else {
        address_ = (uint32_t)d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24;
        length_ = (uint16_t)(d[4] | d[5] << 8);
        control_ = (uint16_t)(d[6] | d[7] << 8);
    }
    picb_ = length_;
    loaded_ = true;
}

void Engine::start() {
    if (at_end_) {
        if (lvi_ == civ_) return;
        // Halted at the old last valid descriptor, and a later one was set while stopped.
        at_end_ = false;
        civ_ = (civ_ + 1) & 31;
        loaded_ = false;
    }
    if (!loaded_) fetch();
    sr_ &= (uint16_t)~(kDch | kCelv);
    // Empty descriptors are passed over at once. Each completion may interrupt, and the driver's
    // answer (a new last valid index, a pause, a reset) runs inside it: it may have started the
    // engine on already, or stopped it.
    while (picb_ == 0 && !at_end_ && (cr_ & kRun)) complete();
    if (!at_end_ && (cr_ & kRun) && !event_) schedule();
}

void Engine::schedule() {
    uint32_t frames = picb_ / channels();
    if (frames == 0) frames = 1;
    if (frames > kFramesPerStep) frames = kFramesPerStep;
    carry_ += (uint64_t)frames * kTicksPerSecond;
    Ticks delay = carry_ / rate();
    carry_ %= rate();
    uint32_t samples = frames * channels();
    if (samples > picb_) samples = picb_;
    event_ = clock().schedule_in(delay, [this, samples] {
        event_ = 0;
        transfer(samples);
        if (picb_ == 0) {
            do complete();
            while (picb_ == 0 && !at_end_ && (cr_ & kRun));
        }
        if (!at_end_ && (cr_ & kRun) && !event_) schedule();
    });
}

void Engine::transfer(uint32_t samples) {
    uint32_t done = length_ - picb_;
    uint32_t address = address_ + done * 2;
    std::vector<int16_t> block(samples);
    if (kind_ == PcmOut) {
        if (!bus().dma_read(address, block.data(), samples * 2)) bus().report("ac97 bus master: block not in memory");
        hub_.play(block, channels());
    } else {
        auto& signal = kind_ == PcmIn ? hub_.adc_ : hub_.mic_;
        auto& frame = kind_ == PcmIn ? hub_.adc_frame_ : hub_.mic_frame_;
        unsigned n = channels();
        for (uint32_t i = 0; i < samples; ++i) block[i] = signal ? signal(frame + i / n, i % n) : 0;
        frame += samples / n;
        if (!bus().dma_write(address, block.data(), samples * 2)) bus().report("ac97 bus master: block not in memory");
    }
    picb_ = (uint16_t)(picb_ - samples);
    if (frames_ == 0) first_tick_ = clock().now();
    frames_ += samples / channels();
    last_tick_ = clock().now();
}

void Engine::fifo_error() {
    sr_ |= kFifoe;
    if (cr_ & kFeie) hub_.raise_interrupt();
}

void Engine::complete() {
    bool raise = false;
    if (control_ & kIoc) {
        sr_ |= kBcis;
        raise |= (cr_ & kIoce) != 0;
    }
    if (civ_ == lvi_) {
        sr_ |= kLvbci | kCelv | kDch;
        raise |= (cr_ & kLvbie) != 0;
        at_end_ = true;
    } else {
        civ_ = (civ_ + 1) & 31;
        fetch();
    }
    if (raise) hub_.raise_interrupt();
}

}  // namespace sim::ambrel
