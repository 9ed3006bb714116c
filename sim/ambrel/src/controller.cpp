// The controller hub's AC'97 function: PCI configuration, the codec window, the bus-master block with
// global control and status and the codec access semaphore, and codec readiness after a reset.
#include "sim/ambrel.h"

#include <algorithm>

namespace sim::ambrel {

namespace {
// Global control bits.
constexpr uint32_t kCold = 0x00000002, kWarm = 0x00000004, kAclOff = 0x00000008;
// Global status bits.
constexpr uint32_t kPrimaryReady = 0x00000100, kSecondaryReady = 0x00000200;
constexpr uint32_t kSemaphoreBits = 0x00030000;  // AD3, MD3: read and write
constexpr uint32_t kClearOnOne = 0x00000C03;     // resume and GPI/modem interrupts
constexpr uint16_t kCodecWindow = 0x100, kBusMasterWindow = 0x40;
// Global status: an engine's interrupt, by engine (PCM in, PCM out, microphone).
constexpr uint32_t kEngineInterrupt[3] = {0x00000020, 0x00000040, 0x00000080};
// Offsets below this belong to the three engines, 0x10 bytes each: offset 0x1B is engine 1's
// register 0x0B.
constexpr uint16_t kChannelBlocks = 0x30;
// Codec registers that hold the converter rates, and the extended control's variable-rate bit.
constexpr unsigned kRateRegister[3] = {25, 22, 26};
constexpr unsigned kExtendedControl = 21;
// Codec registers are numbered by 16-bit word, not by byte: 19 is byte offset 0x26, and 0x3A is
// 0x74.
constexpr unsigned kPowerdown = 19, kChainControl = 0x38, kSerialConfig = 0x3A;
constexpr uint16_t kLinkPowerdown = 0x1000, kSerialDataEarly = 0x0004;
// Indexed by chain position: 0 is the primary, 1 is Regm1, 2 is Regm2.
constexpr uint16_t kRegm[3] = {0x1000, 0x2000, 0x4000};
constexpr uint32_t kStandardBitClock = 12288000;
// Power-down bits: register 0x26's front DACs; the extended control's center, surround and LFE DACs.
constexpr uint16_t kFrontDacsOff = 0x0200, kCenterOff = 0x0800, kSurroundOff = 0x1000, kLfeOff = 0x2000;
// Extended audio ID: the codec has surround DACs; it has center and LFE DACs.
constexpr uint16_t kSurroundDacs = 0x0080, kCenterLfeDacs = 0x0140;

// Replaces width bytes of reg from bit shift upward and keeps the rest: merge(0x2, 8, 1, 0x12) has
// mask 0xFF00 and gives 0x1202. Width 4 has its own case because shifting a 32-bit value by 32 is
// undefined.
uint32_t merge(uint32_t reg, unsigned shift, unsigned width, uint32_t value) {
    uint32_t mask = (width == 4 ? 0xFFFFFFFFu : ((1u << (width * 8)) - 1)) << shift;
    return (reg & ~mask) | ((value << shift) & mask);
}
}  // namespace

Controller::Controller(Options options) : options_(options) {
    auto& b = bus();
    b.add_pci(0, options.pci_device, options.pci_function)
        .ids(0x5A45, 0x2415, 0x02, 0x040100)
        .bar(0, options.codec_base, kCodecWindow, true)
        .bar(1, options.bus_master_base, kBusMasterWindow, true)
        .interrupt(options.irq, 2);
    auto& codec = b.add_io("ac97 codec", options.codec_base, kCodecWindow);
    codec.on_read([this](uint16_t port, unsigned) { return codec_read((uint16_t)(port - options_.codec_base)); });
    codec.on_write([this](uint16_t port, unsigned, uint32_t value) {
        codec_write((uint16_t)(port - options_.codec_base), (uint16_t)value);
    });
    auto& bm = b.add_io("ac97 bus master", options.bus_master_base, kBusMasterWindow);
    bm.on_read([this](uint16_t port, unsigned width) {
        // A controller that is gone reads as all ones in the width of the access, 0xFF for a byte,
        // and ignores writes.
        if (gone_) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        return bm_read((uint16_t)(port - options_.bus_master_base), width);
    });
    bm.on_write([this](uint16_t port, unsigned width, uint32_t value) {
        if (!gone_) bm_write((uint16_t)(port - options_.bus_master_base), width, value);
    });
    glob_cnt_ = options.glob_cnt;
    // glob_sta() dereferences all three engines without a check, so they must exist before the
    // first bus access.
    for (unsigned k = 0; k < 3; ++k) engines_[k] = std::make_unique<Engine>(*this, (Engine::Kind)k);
}

// A pending readiness event holds this object's pointer, so it must not fire after destruction.
Controller::~Controller() {
    for (auto id : ready_event_)
        if (id) clock().cancel(id);
}

// Only the low bit of sdi counts. Attaching to an occupied position destroys the codec there, and
// references to it with it.
Ac97Codec& Controller::attach(unsigned sdi, CodecConfig config) {
    sdi &= 1;
    codecs_[sdi] = std::make_unique<Ac97Codec>(config);
    // A link that is already up finds the codec ready.
    ready_[sdi] = (glob_cnt_ & kCold) && !(glob_cnt_ & kAclOff);
    return *codecs_[sdi];
}

// Slot 0 of chain_ stays empty because the primary lives in codecs_[0].
Ac97Codec& Controller::chain(ChainPosition position, CodecConfig config, bool after_serial_data_early) {
    unsigned p = position == Regm1 ? 1 : 2;
    chain_[p] = std::make_unique<Ac97Codec>(config);
    after_sde_[p] = after_serial_data_early;
    return *chain_[p];
}

// Tells whether a chain position can drive read data. A codec that needs the early serial data bit
// stays silent until that bit is set in its own chain control register, yet it still latches
// writes, which is how the bit gets set.
bool Controller::answers(unsigned position) const {
    if (position == 0) return true;
    return chain_[position] && (!after_sde_[position] || (chain_[position]->peek(kChainControl) & kSerialDataEarly));
}

// Lists the codecs that latch a write. The primary must be attached. Its copy of the serial
// configuration decides for the whole chain, and the list is empty if no selected position holds a
// codec.
std::vector<Ac97Codec*> Controller::selected() {
    Ac97Codec* primary = codecs_[0].get();
    if (!primary->config().chainable) return {primary};
    const uint16_t regm = primary->peek(kSerialConfig);
    std::vector<Ac97Codec*> out;
    for (unsigned p = 0; p < 3; ++p) {
        Ac97Codec* c = p == 0 ? primary : chain_[p].get();
        if (c && (regm & kRegm[p])) out.push_back(c);
    }
    return out;
}

void Controller::remove(unsigned sdi) {
    sdi &= 1;
    codecs_[sdi].reset();
    ready_[sdi] = false;
    // The id must also go back to 0, or schedule_ready() would take the event as still pending and
    // skip a codec attached here later.
    if (ready_event_[sdi]) clock().cancel(ready_event_[sdi]);
    ready_event_[sdi] = 0;
}

// Builds the status anew on each read. Readiness and engine interrupts are derived rather than
// stored, so a write to global status cannot clear them; an engine's bit falls only when the
// engine itself has nothing pending.
uint32_t Controller::glob_sta() const {
    uint32_t s = options_.channel_caps | sta_bits_;
    if (ready_[0]) s |= kPrimaryReady;
    if (ready_[1]) s |= kSecondaryReady;
    for (unsigned k = 0; k < 3; ++k)
        if (engines_[k]->interrupt_pending()) s |= kEngineInterrupt[k];
    return s;
}

void Controller::make_ready(unsigned sdi) {
    ready_event_[sdi] = 0;
    if ((glob_cnt_ & kCold) && !(glob_cnt_ & kAclOff) && codecs_[sdi]) ready_[sdi] = true;
}

// A position that is ready or already waiting is left alone, so a warm reset during the wait after
// a cold one does not change the deadline.
void Controller::schedule_ready(Ticks delay) {
    for (unsigned sdi = 0; sdi < 2; ++sdi) {
        if (!codecs_[sdi] || ready_[sdi] || ready_event_[sdi]) continue;
        ready_event_[sdi] = clock().schedule_in(delay, [this, sdi] { make_ready(sdi); });
    }
}

uint32_t Controller::bm_read(uint16_t offset, unsigned width) {
    if (offset >= reg::kGlobalControl && offset < reg::kGlobalStatus)
        return glob_cnt_ >> ((offset - reg::kGlobalControl) * 8);
    if (offset >= reg::kGlobalStatus && offset < reg::kSemaphore) return glob_sta() >> ((offset - reg::kGlobalStatus) * 8);
    if (offset == reg::kSemaphore) {
        // A forced hold comes first: a count of 2 makes two reads return 1, and ~0u never runs
        // down. Otherwise a read of 0 grants the semaphore and takes it in the same step, and
        // later reads return 1 until an access to the codec window frees it.
        if (semaphore_hold_) {
            if (semaphore_hold_ != ~0u) --semaphore_hold_;
            return 1;
        }
        if (semaphore_taken_) return 1;
        semaphore_taken_ = true;
        return 0;
    }
    if (offset < kChannelBlocks) return engines_[offset / 0x10]->read(offset % 0x10, width);
    return 0;
}

void Controller::bm_write(uint16_t offset, unsigned width, uint32_t value) {
    if (offset >= reg::kGlobalControl && offset < reg::kGlobalStatus) {
        uint32_t old = glob_cnt_;
        // The local value keeps the warm bit for the decisions below, while the stored register
        // never holds it.
        uint32_t now = merge(old, (offset - reg::kGlobalControl) * 8, width, value);
        glob_cnt_ = now & ~kWarm;  // the warm reset bit clears itself
        // With the link held in reset or switched off, readiness drops and pending events are
        // cancelled. Returning here means a warm bit in the same write does nothing.
        if (!(now & kCold) || (now & kAclOff)) {
            ready_[0] = ready_[1] = false;
            for (auto& id : ready_event_)
                if (id) clock().cancel(id), id = 0;
            return;
        }
        // Only the change of the cold bit from 0 to 1 counts as a cold reset, and it takes
        // precedence over a warm bit in the same write.
        if (!(old & kCold)) {
            ++cold_resets_;
            for (auto& c : codecs_)
                if (c) c->reset();
            for (auto& c : chain_)
                if (c) c->reset();
            ready_[0] = ready_[1] = false;
            schedule_ready(options_.ready_delay);
        } else if (now & kWarm) {
            ++warm_resets_;
            // A warm reset wakes a link that its codecs had powered down.
            auto wake = [](std::unique_ptr<Ac97Codec>& c) {
                if (c) c->poke(kPowerdown, (uint16_t)(c->peek(kPowerdown) & ~kLinkPowerdown));
            };
            for (auto& c : codecs_) wake(c);
            for (auto& c : chain_) wake(c);
            // Codecs that are still ready stay so. This also brings back a link that was switched
            // off: writing 0xA and then 0x6 restarts the wait, whereas clearing the off bit alone
            // starts none.
            schedule_ready(options_.warm_ready_delay);
        }
        return;
    }
    if (offset >= reg::kGlobalStatus && offset < reg::kSemaphore) {
        uint32_t written = merge(0, (offset - reg::kGlobalStatus) * 8, width, value);
        // Marks the bytes the access covers, so a narrow write leaves semaphore bits outside them
        // alone. A byte of 0x01 at the register's offset 2 sets bit 16 and clears bit 17; a byte
        // at offset 0 changes neither.
        uint32_t touched = merge(0, (offset - reg::kGlobalStatus) * 8, width, 0xFFFFFFFF);
        sta_bits_ = (sta_bits_ & ~(kSemaphoreBits & touched)) | (written & kSemaphoreBits);
        sta_bits_ &= ~(written & kClearOnOne);
        return;
    }
    if (offset == reg::kSemaphore) return;
    // A channel's reset bit completes at once.
    if (offset < kChannelBlocks) engines_[offset / 0x10]->write(offset % 0x10, width, value);
}

// Gives 48000 without a primary codec, with variable rate off or with a zero rate. Otherwise the
// programmed rate scales with the bit clock, rounded to nearest: 41194 at 14318180 Hz gives
// 47999.93, so 48000. The product needs 64 bits.
uint32_t Controller::engine_rate(Engine::Kind kind) const {
    const Ac97Codec* c = codecs_[0].get();
    if (!c || !(c->peek(kExtendedControl) & 0x0001)) return 48000;
    uint32_t rate = c->read(kRateRegister[kind]);
    if (!rate) return 48000;
    return (uint32_t)(((uint64_t)rate * c->config().bit_clock + kStandardBitClock / 2) / kStandardBitClock);
}

void Controller::raise_interrupt() { bus().irq(options_.irq).raise(); }

void Controller::clear_dac_samples() {
    dac_.clear();
    for (auto& s : speaker_) s.clear();
}

// Finds the codec that converts a pair, or null if the pair is lost. After the front pair, the
// order is the primary's own DACs, then the chained codec, then a second codec set to those slots.
// Codecs on a link that is not ready convert nothing, and center and LFE count only together:
// either one powered down rules out the primary's own pair.
const Ac97Codec* Controller::dac_for(Pair pair) const {
    auto fronts_on = [](const Ac97Codec* c) { return c && !(c->peek(kPowerdown) & kFrontDacsOff); };
    const Ac97Codec* primary = ready_[0] ? codecs_[0].get() : nullptr;
    if (pair == Pair::Front) return fronts_on(primary) ? primary : nullptr;
    const bool surround = pair == Pair::Surround;
    if (primary) {
        const uint16_t dacs = surround ? kSurroundDacs : kCenterLfeDacs;
        const uint16_t off = surround ? kSurroundOff : (uint16_t)(kCenterOff | kLfeOff);
        if ((primary->config().ext_audio_id & dacs) == dacs && !(primary->peek(kExtendedControl) & off)) return primary;
        const unsigned position = surround ? 2 : 1;
        if (primary->config().chainable && answers(position) && fronts_on(chain_[position].get()))
            return chain_[position].get();
    }
    const Ac97Codec* second = ready_[1] ? codecs_[1].get() : nullptr;
    if (second && second->config().slot_select && (second->peek(kSerialConfig) & 3) == (surround ? 1 : 2) &&
        fronts_on(second))
        return second;
    return nullptr;
}

// Records every sample in dac_, but in speaker_ only the pairs that some codec converts. Routing
// is looked up once per pair and block, so a power-down change shows from the next block on. A
// block of 600 six-channel samples adds 200 to each converted pair.
void Controller::play(const std::vector<int16_t>& block, unsigned channels) {
    dac_.insert(dac_.end(), block.begin(), block.end());
    // Where each pair sits in a frame of 2, 4 or 6 channels (-1: not carried).
    static constexpr int kSlot[3][3] = {{0, -1, -1}, {0, 2, -1}, {0, 4, 2}};
    const auto& slot = kSlot[channels == 6 ? 2 : channels == 4 ? 1 : 0];
    for (unsigned p = 0; p < 3; ++p) {
        if (slot[p] < 0 || !dac_for((Pair)p)) continue;
        auto& out = speaker_[p];
        for (size_t f = 0; f + channels <= block.size(); f += channels) {
            out.push_back(block[f + (size_t)slot[p]]);
            out.push_back(block[f + (size_t)slot[p] + 1]);
        }
    }
}

uint32_t Controller::codec_read(uint16_t offset) {
    // Any access to the codec window frees the semaphore, even when no codec is there to answer.
    semaphore_taken_ = false;
    unsigned sdi = offset / 0x80;
    Ac97Codec* c = codecs_[sdi].get();
    if (!c || !ready_[sdi]) return 0xFFFF;
    const unsigned index = (offset % 0x80) / 2;
    if (sdi == 0 && c->config().chainable) {
        const uint16_t regm = c->peek(kSerialConfig);
        // The first selected position that answers supplies the data, so with 0x7000 the primary
        // wins; if none answers, the read floats to 0xFFFF.
        for (unsigned p = 0; p < 3; ++p)
            if ((regm & kRegm[p]) && answers(p)) return (p == 0 ? c : chain_[p].get())->read(index);
        return 0xFFFF;
    }
    return c->read(index);
}

void Controller::codec_write(uint16_t offset, uint16_t value) {
    semaphore_taken_ = false;
    unsigned sdi = offset / 0x80;
    Ac97Codec* c = codecs_[sdi].get();
    if (!c || !ready_[sdi]) return;
    const unsigned index = (offset % 0x80) / 2;
    if (sdi == 1) {
        c->write(index, value);
        return;
    }
    // Every codec of a chain latches a change of the serial configuration; anything else reaches the
    // codecs it selects.
    std::vector<Ac97Codec*> targets = selected();
    // Reads and writes are routed by the primary's copy of this register, so the primary must
    // latch it even while deselected, or it could never be selected again.
    if (c->config().chainable && index == kSerialConfig) {
        targets = {c};
        for (auto& link : chain_)
            if (link) targets.push_back(link.get());
    }
    // The targets were fixed before this write, so a new selection takes effect from the next
    // access.
    for (Ac97Codec* t : targets) t->write(index, value);
    // The primary codec drives the bit clock: powering its link down stops both codecs, unless the
    // clock comes from elsewhere.
    if (index == kPowerdown && (value & kLinkPowerdown) && c->config().bit_clock == kStandardBitClock &&
        std::find(targets.begin(), targets.end(), c) != targets.end())
        ready_[0] = ready_[1] = false;
}

}  // namespace sim::ambrel
