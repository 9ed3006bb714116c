// ambrel: the module starts on the controller hub's AC'97 function and plays and records through its
// own wave and topology filters. A 1 kHz tone goes through the wave pin at 44.1 and 48 kHz; what the
// codec's DAC received is written to played-<rate>.wav, with the blocks dropped or repeated on the
// way and the rate the samples left at. The 48 kHz run suspends the device to D3 and resumes it
// mid-stream. The capture pin records the model's ADC signal to recorded.wav, and the master volume
// and mute are set through the topology filter's nodes. The driver built with the scatter-gather wave
// configuration (ambrel_sg) plays the same tones through the port's mappings to played-sg-<rate>.wav.
// A second board carries two codecs: an OR1881 on SDI0 with a second OR1881 chained behind it for the
// surround channels, and a TS9721/23 on SDI1 that takes over center and LFE; it prints what the driver
// says of each codec and of the mixer's nodes, plays through it to two-codec-played-48000.wav, and
// plays six channels, each pair to the codec that converts it (two-codec-played-6ch-48000.wav).
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <type_traits>

#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/portcls_streaming.h"
#include "plat/portcls_wavepci.h"
#include "report.h"
#include "scenario.h"
#include "sim/ambrel.h"
#include "wav.h"

namespace {

// Three simulated boards are built one after another, and OnBoard takes each through the same
// life: load the driver, start its device, run a body of checks, unload, and reset the simulated
// machine for the next. The bodies push samples through the driver's pins, move simulated time
// forward, and compare what the codec models received or supplied with what was sent. Each step
// reports its findings as text and returns a bool. Those bools are combined so that later steps
// still run after an earlier failure, and together they decide the exit status.
const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ambrel";
constexpr double kPi = 3.14159265358979323846;

// The port bases and the interrupt come from the model's own options, so the driver is started on
// the addresses this board was built with.
plat::portcls::Resources ResourcesOf(const sim::ambrel::Controller& hub) {
    plat::portcls::Resources r;
    r.port(hub.options().codec_base, 0x100).port(hub.options().bus_master_base, 0x40).interrupt(hub.options().irq);
    return r;
}

// Builds interleaved stereo with the same sample on both channels; a fractional frame count is cut
// off. At 44100 Hz for 2 seconds that is 88200 frames, or 176400 samples. An amplitude up to 1
// keeps the peak within 16 bits: 0.5 gives 16383.5, rounded to 16384.
std::vector<int16_t> Tone(unsigned rate, double seconds, double hz, double amplitude) {
    size_t frames = (size_t)(rate * seconds);
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        auto v = (int16_t)std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * (double)i / rate));
        s[2 * i] = s[2 * i + 1] = v;
    }
    return s;
}

// The counts are in blocks, not samples. One break in the stream can add several to dropped or
// repeated, and blocks that were received again also count as matched.
struct BlockCount {
    unsigned matched = 0, dropped = 0, repeated = 0, damaged = 0;
};

// Walks what the codec received block by block against what was written.
BlockCount CompareBlocks(const std::vector<int16_t>& sent, const std::vector<int16_t>& got, size_t block) {
    BlockCount c;
    // Both offsets are in samples. After a break only s is moved, so the same received block is
    // compared again at its new place and then counted as matched. With A B C sent and A C
    // received, C is found one block ahead: one dropped, two matched. With A A B C received, the
    // second A is found one block back: one repeated, four matched.
    size_t s = 0, d = 0;
    // Only the end of sent is tested here, because the search looks ahead in it; the loop
    // condition already guarantees a whole block in got.
    auto same = [&](size_t at) { return at + block <= sent.size() && std::equal(got.begin() + d, got.begin() + d + block, sent.begin() + at); };
    while (s + block <= sent.size() && d + block <= got.size()) {
        if (same(s)) {
            ++c.matched;
            s += block;
            d += block;
            continue;
        }
        bool found = false;
        // The nearest distance wins, and at equal distance ahead is tried before back. The test of
        // s before the subtraction keeps the unsigned offset from wrapping near the start of the
        // stream.
        for (size_t k = 1; k <= 8 && !found; ++k) {
            if (same(s + k * block)) {
                c.dropped += (unsigned)k;
                s += k * block;
                found = true;
            } else if (s >= k * block && same(s - k * block)) {
                c.repeated += (unsigned)k;
                s -= k * block;
                found = true;
            }
        }
        // With no equal block within eight on either side, both offsets step on by one, so that a
        // spoiled block costs one count and the walk stays aligned.
        if (!found) {
            ++c.damaged;
            s += block;
            d += block;
        }
    }
    return c;
}

// The filter's node of that type and name, or ~0u.
ULONG FindNode(const PCFILTER_DESCRIPTOR* d, const GUID& type, const GUID& name) {
    // A node may have no name, so the pointer is tested before it is followed. The first node that
    // fits is returned.
    for (ULONG i = 0; i < d->NodeCount; ++i)
        if (IsEqualGUID(*d->Nodes[i].Type, type) && d->Nodes[i].Name && IsEqualGUID(*d->Nodes[i].Name, name)) return i;
    return ~0u;
}

// Channel -1 stands for all channels and travels as the instance data, ahead of the value. Volume
// levels are in 1/65536 dB, so -12 dB is sent as -786432; mute is sent as a 32-bit TRUE or FALSE
// through the same path.
NTSTATUS SetNode(PDEVICE_OBJECT fdo, ULONG node, ULONG property_id, LONG value) {
    LONG channel = -1;
    std::vector<uint8_t> instance(sizeof channel), v(sizeof value);
    std::memcpy(instance.data(), &channel, sizeof channel);
    std::memcpy(v.data(), &value, sizeof value);
    return plat::portcls::property(fdo, "Topology", plat::portcls::Target::Node, node, KSPROPSETID_Audio, property_id,
                                   KSPROPERTY_TYPE_SET, instance, &v)
        .status;
}

// Plays through a cyclic pin (WavePin) or a scatter-gather one (WavePciPin), whichever the build's
// wave subdevice has.
template <class Pin>
bool Play(drvhost::Context& ctx, sim::ambrel::Controller& hub, PDEVICE_OBJECT fdo, unsigned rate, bool suspend,
          const std::string& file_name) {
    // This drives the `if constexpr` branches below. The branch not taken is never instantiated,
    // so a scatter-gather pin need not offer buffer_size() or framing().
    constexpr bool kCyclic = std::is_same_v<Pin, plat::portcls::WavePin>;
    std::unique_ptr<Pin> pin;
    // Pin 0 is the playback side; Record opens pin 1 of the same filter. The format the pin
    // settled on is read back and printed rather than taken from the request.
    NTSTATUS status = Pin::open(fdo, "Wave", 0, plat::portcls::pcm_range(8000, rate, 2), &pin);
    ctx.report << "\n-- playback at " << rate << " Hz: pin " << drvhost::hex(status);
    if (!NT_SUCCESS(status)) return false;
    const WAVEFORMATEX& w = pin->wave();
    ctx.report << ", format " << w.nSamplesPerSec << " Hz " << w.nChannels << " x " << w.wBitsPerSample << " bits";
    if constexpr (kCyclic)
        ctx.report << ", buffer " << pin->buffer_size() << " bytes, notification every " << pin->framing() << " bytes";
    else
        ctx.report << ", the client's buffer in mappings of a page";
    ctx.report << "\n";
    // The two pin types report positions of different widths, so both are widened to one type for
    // the suspend report.
    auto position = [&pin]() -> ULONGLONG {
        if constexpr (kCyclic) {
            ULONG p = 0;
            pin->position(&p);
            return p;
        } else {
            ULONGLONG p = 0;
            pin->position(&p);
            return p;
        }
    };
    // Samples left from an earlier stream would count towards this one's length and shift the
    // comparison, so the model's record is emptied before the pin runs.
    hub.clear_dac_samples();
    auto tone = Tone(rate, 2.0, 1000, 0.5);
    pin->write(tone.data(), tone.size() * 2);
    const auto& engine = hub.engine(sim::ambrel::Engine::PcmOut);
    // The engine's frame counter is not cleared with the samples, so its value before the start is
    // subtracted later.
    const uint64_t frames_before = engine.frames();
    uint64_t running = 0;  // time the device was in D0 with the pin running
    uint64_t start = plat::nt::now_100ns();
    bool ok = NT_SUCCESS(pin->set_state(KSSTATE_RUN));
    // Counted in samples, not frames: 2 seconds at 48000 Hz is 96000 frames and 192000 samples.
    const size_t want = tone.size();
    // A millisecond at a time, so that the rate is measured to the last block.
    for (int ms = 0; ms < 4000 && hub.dac_samples().size() < want; ++ms) {
        // Simulated time. The loop gives up after 4000 steps, twice the tone's length, so a
        // stalled stream ends with too few samples and fails the length check instead of hanging.
        plat::nt::advance_us(1000);
        if (suspend && ms == 700) {
            plat::nt::advance_us(3300);  // mid-block
            ULONGLONG before = position();
            // Time in D3 must stay out of the rate. The stretch before the suspend is added here
            // and the clock is started again after the return to D0. Were the 250 ms included,
            // 96000 frames over 2.25 seconds would come out near 42667 Hz and fail.
            running += plat::nt::now_100ns() - start;
            plat::portcls::set_device_power(fdo, PowerDeviceD3);
            plat::nt::advance_us(250000);
            plat::portcls::set_device_power(fdo, PowerDeviceD0);
            start = plat::nt::now_100ns();
            ULONGLONG after = position();
            ctx.report << "suspended to D3 for 250 ms at buffer position " << before << ", resumed at " << after << "\n";
        }
    }
    // Taken before the pin is stopped, so that stopping and closing it do not count as playing
    // time.
    running += plat::nt::now_100ns() - start;
    // The call stands to the left of `&& ok` so that it is made even when an earlier step failed.
    // The same order is used throughout for steps that must run regardless.
    ok = NT_SUCCESS(pin->set_state(KSSTATE_STOP)) && ok;
    pin.reset();

    // Up to a millisecond of output beyond the tone can arrive between two checks of the count, so
    // the record is cut to the length that was written. A shorter record is kept as it is.
    std::vector<int16_t> got(hub.dac_samples().begin(),
                             hub.dac_samples().begin() + (long)std::min(want, hub.dac_samples().size()));
    // A block is 10 ms of stereo in samples: 882 at 44100 Hz and 960 at 48000 Hz.
    BlockCount c = CompareBlocks(tone, got, (rate / 100) * 2);
    const double frames = (double)(engine.frames() - frames_before);
    // The clock runs in units of 100 ns, 1e7 to the second: 96000 frames over 20000000 units is
    // 48000 Hz.
    const double measured = frames * 1e7 / (double)running;
    auto file = ctx.out / file_name;
    ok = drvhost::write_wav(file, got, rate, 2) && ok;
    ctx.report << "codec received " << got.size() / 2 << " of " << tone.size() / 2 << " frames in " << c.matched
               << " blocks of 10 ms: " << c.dropped << " dropped, " << c.repeated << " repeated, " << c.damaged
               << " damaged\n"
               << "measured output rate " << std::fixed << std::setprecision(1) << measured << " Hz (codec DAC at "
               << hub.codec(0)->read(0x16) << " Hz)\n"
               << "wrote " << file.filename().string() << "\n";
    // The whole tone must arrive with no block dropped, repeated or damaged, and the measured rate
    // must lie within 0.1 per cent: under 48 Hz off at 48000, under 44.1 Hz off at 44100.
    return ok && got.size() == want && c.dropped == 0 && c.repeated == 0 && c.damaged == 0 &&
           std::fabs(measured - rate) < rate * 0.001;
}

// Six channels, a tone of its own on each (front 1 kHz, center 500 Hz and LFE 100 Hz, surround 2 kHz):
// each pair must reach the codec that converts it, whole, and the file holds what the converters got.
bool PlaySixChannels(drvhost::Context& ctx, sim::ambrel::Controller& hub, PDEVICE_OBJECT fdo) {
    using sim::ambrel::Pair;
    const unsigned rate = 48000;
    std::unique_ptr<plat::portcls::WavePin> pin;
    NTSTATUS status = plat::portcls::WavePin::open(fdo, "Wave", 0, plat::portcls::pcm_range(8000, rate, 6), &pin);
    ctx.report << "\n-- six channels at " << rate << " Hz: pin " << drvhost::hex(status);
    if (!NT_SUCCESS(status)) return false;
    ctx.report << ", " << pin->wave().nChannels << " channels\n";
    // The slot numbers below assume frames of six samples, so a pin that settled on another
    // channel count ends the test here.
    if (pin->wave().nChannels != 6) return false;
    // Frame order: front left and right, center, LFE, surround left and right.
    const double hz[6] = {1000, 1000, 500, 100, 2000, 2000};
    const size_t frames = rate;  // one second
    std::vector<int16_t> sent(frames * 6);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < 6; ++c)
            sent[6 * i + c] = (int16_t)std::lround(0.4 * 32767 * std::sin(2 * kPi * hz[c] * (double)i / rate));
    hub.clear_dac_samples();
    pin->write(sent.data(), sent.size() * 2);
    bool ok = NT_SUCCESS(pin->set_state(KSSTATE_RUN));
    // The front pair alone ends the wait, or three seconds of simulated time. The other pairs are
    // held to the same frame count in the loop further down.
    for (int ms = 0; ms < 3000 && hub.speaker_samples(Pair::Front).size() < frames * 2; ms += 10)
        plat::nt::advance_us(10000);
    ok = NT_SUCCESS(pin->set_state(KSSTATE_STOP)) && ok;
    pin.reset();

    // The slot is the place of the pair's left sample within a six-sample frame, with the right
    // one after it. The last member is the codec that has to convert the pair on this board.
    const struct {
        Pair pair;
        unsigned slot;
        const char* name;
        const sim::ambrel::Ac97Codec* expected;
    } pairs[] = {{Pair::Front, 0, "front", hub.codec(0)},
                 {Pair::CenterLfe, 2, "center and LFE", hub.codec(1)},
                 {Pair::Surround, 4, "surround", hub.chained(sim::ambrel::Regm2)}};
    // Starts as silence, so frames that a converter did not receive are zeros in the file rather
    // than missing, and the channels stay in step.
    std::vector<int16_t> heard(frames * 6, 0);
    for (const auto& p : pairs) {
        const auto& got = hub.speaker_samples(p.pair);
        size_t n = std::min(got.size() / 2, frames), wrong = 0;
        // Stereo pairs are put back into their places in the frame: frame 10 of the surround pair,
        // slot 4, lands at samples 64 and 65. A frame adds one to the count whether one or both of
        // its samples differ.
        for (size_t i = 0; i < n; ++i) {
            heard[6 * i + p.slot] = got[2 * i];
            heard[6 * i + p.slot + 1] = got[2 * i + 1];
            wrong += got[2 * i] != sent[6 * i + p.slot] || got[2 * i + 1] != sent[6 * i + p.slot + 1];
        }
        // The model is asked which codec converts the pair, and the answer is compared by address.
        // Right samples on the wrong codec therefore still fail.
        const sim::ambrel::Ac97Codec* dac = hub.dac_for(p.pair);
        const char* where = dac == hub.codec(0) ? "the primary codec" : dac == hub.codec(1) ? "the codec on SDI1"
                            : dac == hub.chained(sim::ambrel::Regm2)                      ? "the codec chained under REGM2"
                                                                                           : "no codec";
        ctx.report << p.name << " pair: " << n << " of " << frames << " frames on " << where << ", " << wrong
                   << " samples differ\n";
        // The count must be exact as well: a pair that stopped early would otherwise pass with no
        // wrong samples among the few it got.
        ok = ok && dac == p.expected && n == frames && wrong == 0;
    }
    auto file = ctx.out / "two-codec-played-6ch-48000.wav";
    ok = drvhost::write_wav(file, heard, rate, 6) && ok;
    ctx.report << "wrote " << file.filename().string() << "\n";
    return ok;
}

bool Record(drvhost::Context& ctx, sim::ambrel::Controller& hub, PDEVICE_OBJECT fdo) {
    const unsigned rate = 48000;
    auto signal = Tone(rate, 4.0, 440, 0.25);
    // The model asks by frame and channel while the tone is interleaved, so frame 100 on channel 1
    // reads sample 201. The remainder makes the signal start over after its 4 seconds.
    hub.set_adc_signal([&signal](uint64_t frame, unsigned ch) {
        return signal[(size_t)(frame * 2 + ch) % signal.size()];
    });
    std::unique_ptr<plat::portcls::WavePin> pin;
    NTSTATUS status = plat::portcls::WavePin::open(fdo, "Wave", 1, plat::portcls::pcm_range(8000, rate, 2), &pin);
    ctx.report << "\n-- capture at " << rate << " Hz: pin " << drvhost::hex(status) << "\n";
    if (!NT_SUCCESS(status)) return false;
    bool ok = NT_SUCCESS(pin->set_state(KSSTATE_RUN));
    plat::nt::advance_us(1500000);
    ok = NT_SUCCESS(pin->set_state(KSSTATE_STOP)) && ok;
    // The captured data belongs to the pin, so it is taken after the stop and before the pin is
    // closed.
    std::vector<uint8_t> bytes = pin->take_captured();
    pin.reset();
    // The function given to the model refers to the local signal, so it is taken out before that
    // vector goes away.
    hub.set_adc_signal(nullptr);
    std::vector<int16_t> got(bytes.size() / 2);
    std::memcpy(got.data(), bytes.data(), got.size() * 2);
    size_t wrong = 0;
    // There is no search for an offset: the first recorded sample has to be the first one the ADC
    // model supplied.
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != signal[i % signal.size()];
    auto file = ctx.out / "recorded.wav";
    ok = drvhost::write_wav(file, got, rate, 2) && ok;
    ctx.report << "recorded " << got.size() / 2 << " frames of the ADC's 440 Hz signal, " << wrong
               << " samples differ; wrote " << file.filename().string() << "\n";
    // A recording of 1.5 seconds must yield at least 96000 samples, one second of stereo. The rest
    // is slack for data still on its way when the pin stopped.
    return ok && wrong == 0 && got.size() >= rate * 2;
}

// With six channels the master folds into each speaker's own volume: -12 dB lands deeper than 12 dB
// in the register, so only the direction is checked there.
bool Mixer(drvhost::Context& ctx, sim::ambrel::Controller& hub, PDEVICE_OBJECT fdo, bool folded = false) {
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Topology");
    if (!d) return false;
    ctx.report << "\n-- topology: " << d->PinCount << " pins, " << d->NodeCount << " nodes, " << d->ConnectionCount
               << " connections\n";
    ULONG volume = FindNode(d, KSNODETYPE_VOLUME, KSAUDFNAME_MASTER_VOLUME);
    ULONG mute = FindNode(d, KSNODETYPE_MUTE, KSAUDFNAME_MASTER_MUTE);
    // peek takes the number of the 16-bit register, half its AC'97 byte offset: 1 is the master
    // volume at 0x02, just as the 0x16 read in Play is the DAC rate at 0x2C.
    auto& codec = *hub.codec(0);
    const uint16_t start = codec.peek(1);
    ctx.report << "master volume register at start " << drvhost::hex(start, 4) << "\n";
    // The level is set before the mute, and the register is read after each step, so that the mute
    // can be checked against the level it must preserve.
    NTSTATUS s1 = SetNode(fdo, volume, KSPROPERTY_AUDIO_VOLUMELEVEL, -12 * 65536);
    uint16_t at12 = codec.peek(1);
    NTSTATUS s2 = SetNode(fdo, mute, KSPROPERTY_AUDIO_MUTE, TRUE);
    uint16_t muted = codec.peek(1);
    NTSTATUS s3 = SetNode(fdo, mute, KSPROPERTY_AUDIO_MUTE, FALSE);
    ctx.report << "master volume -12 dB (node " << volume << "): " << drvhost::hex(s1) << ", register " << drvhost::hex(at12, 4)
               << "; mute (node " << mute << "): " << drvhost::hex(s2) << ", register " << drvhost::hex(muted, 4) << "; unmute "
               << drvhost::hex(s3) << ", register " << drvhost::hex(codec.peek(1), 4) << "\n";
    // The register holds attenuation in steps of 1.5 dB, so -12 dB is 8 for each side, 0x0808. In
    // the folded case the low five bits must have grown from the start value without reaching
    // 0x1F, the end of their range.
    const bool level = folded ? (at12 & 0x1F) > (start & 0x1F) && (at12 & 0x1F) < 0x1F : at12 == 0x0808;
    // Muting may set bit 15 and nothing else, and unmuting must bring back the exact level:
    // 0x0808, then 0x8808, then 0x0808.
    return NT_SUCCESS(s1) && NT_SUCCESS(s2) && NT_SUCCESS(s3) && level && muted == (at12 | 0x8000) &&
           codec.peek(1) == at12;
}

// Ids 0 to 29 answer one feature each in the order of kFeatures, 30 and 31 give the registers of
// one codec each, and 32 and 33 the two halves of the primary vendor ID.
constexpr GUID kPrivateSet = {0x9401F565, 0xBD8D, 0x4483, {0xAE, 0xD9, 0xBE, 0x93, 0x82, 0x23, 0x0E, 0x78}};
// The private set's feature entries, by id.
const char* const kFeatures[] = {"variable rate", "tone", "3D", "3D bypass", "loudness", "wideness",
                                 "6-bit master", "bass LSB", "treble LSB", "3D center", "3D depth",
                                 "line-level out", "headphone", "mono out", "PC beep", "phone", "mic 1", "mic 2",
                                 "line in", "CD", "video", "aux", "record gain mic", "S/PDIF", "dest mic in",
                                 "6-bit headphone", "6-bit mono out", "surround", "center and LFE", "software SRC"};

plat::portcls::PropertyResult Private(PDEVICE_OBJECT fdo, ULONG id, std::vector<uint8_t>* v) {
    return plat::portcls::property(fdo, "Topology", plat::portcls::Target::Filter, 0, kPrivateSet, id,
                                   KSPROPERTY_TYPE_GET, {}, v);
}

// What the driver says of each codec: its registers as the codec object keeps them (read until the
// first register it has not), and of the codecs together: the features the mixer is built from.
bool Descriptions(drvhost::Context& ctx, PDEVICE_OBJECT fdo) {
    bool ok = true;
    for (ULONG n = 0; n < 2; ++n) {
        // Room for 128 registers of two bytes, low byte first: register 0x14 is in bytes 40 and
        // 41. How many were filled in is known from value_size, so reg() must not be used beyond
        // that count.
        std::vector<uint8_t> dump(256);
        auto r = Private(fdo, 30 + n, &dump);
        auto reg = [&](unsigned i) { return (ULONG)(dump[2 * i] | dump[2 * i + 1] << 8); };
        if (r.value_size < 2) {
            ctx.report << "codec " << n << ": " << drvhost::hex(r.status) << "\n";
            ok = false;
            continue;
        }
        const ULONG count = r.value_size / 2;
        ctx.report << "codec " << n << ": registers 0x00-" << drvhost::hex(count - 1, 2) << " as its object keeps them";
        // A failing status with data is the normal end of the dump and no error here. With 120
        // bytes returned, registers 0x00 to 0x3B were read and 0x3C is the one that was refused.
        if (!NT_SUCCESS(r.status)) ctx.report << " (" << drvhost::hex(count, 2) << ", a register it has not: " << drvhost::hex(r.status) << ")";
        // The extended audio ID in register 0x14 is needed next, so at least 0x15 registers must
        // have come back.
        if (count <= 0x14) {
            ctx.report << "\n";
            ok = false;
            continue;
        }
        const ULONG id = reg(0x14);
        ctx.report << "\n  extended audio ID " << drvhost::hex(id, 4) << ": codec ID " << (id >> 14);
        const struct {
            ULONG bits;
            const char* text;
        } caps[] = {{0x0001, "variable rate"}, {0x0004, "S/PDIF"}, {0x0080, "surround DAC"},
                    {0x0140, "center and LFE DACs"}, {0x0200, "slot mapping"}};
        // All bits of a mask must be set for its text to appear. This matters for 0x0140, which
        // joins the center and the LFE bit.
        for (const auto& c : caps)
            if ((id & c.bits) == c.bits) ctx.report << ", " << c.text;
        ctx.report << "; reset " << drvhost::hex(reg(0), 4) << ", master volume " << drvhost::hex(reg(1), 4) << ", headphone "
                   << drvhost::hex(reg(2), 4) << "\n";
    }
    std::vector<uint8_t> id1(2), id2(2);
    ok = NT_SUCCESS(Private(fdo, 32, &id1).status) && NT_SUCCESS(Private(fdo, 33, &id2).status) && ok;
    // The first word is the upper half: 0x4144 and 0x5340 read as 0x41445340.
    ctx.report << "both codecs as one (primary vendor ID "
               << drvhost::hex((ULONG)(id1[0] | id1[1] << 8) << 16 | (ULONG)(id2[0] | id2[1] << 8)) << "):";
    const char* separator = " ";
    // The bound is the number of names in kFeatures, and the two must change together. A feature
    // is listed when the first byte of its answer is not zero.
    for (ULONG f = 0; f < 30; ++f) {
        std::vector<uint8_t> v(4);
        ok = NT_SUCCESS(Private(fdo, f, &v).status) && ok;
        if (v[0]) ctx.report << separator << kFeatures[f], separator = ", ";
    }
    ctx.report << "\n";
    return ok;
}

// A type outside the table is shown as the first field of its GUID in hex, so an unfamiliar node
// still leaves a trace in the report.
std::string NodeType(const GUID& g) {
    const struct {
        const GUID* guid;
        const char* text;
    } types[] = {{&KSNODETYPE_DAC, "DAC"}, {&KSNODETYPE_ADC, "ADC"},   {&KSNODETYPE_VOLUME, "volume"},
                 {&KSNODETYPE_MUTE, "mute"}, {&KSNODETYPE_SUM, "sum"}, {&KSNODETYPE_MUX, "mux"},
                 {&KSNODETYPE_AGC, "AGC"},   {&KSNODETYPE_TONE, "tone"}};
    for (const auto& t : types)
        if (IsEqualGUID(g, *t.guid)) return t.text;
    return drvhost::hex(g.Data1);
}

void Nodes(drvhost::Context& ctx, PDEVICE_OBJECT fdo) {
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Topology");
    if (!d) return;
    ctx.report << "mixer: " << d->PinCount << " pins, " << d->NodeCount << " nodes, " << d->ConnectionCount
               << " connections\n";
    for (ULONG i = 0; i < d->NodeCount; ++i) {
        const PCNODE_DESCRIPTOR& n = d->Nodes[i];
        ctx.report << "  node " << i << ": " << NodeType(*n.Type);
        if (n.Name) ctx.report << ", name " << drvhost::hex(n.Name->Data1);
        ctx.report << "\n";
    }
}

// Loads the module's driver on the board, starts the adapter and runs `body` on it; the driver is
// unloaded afterwards and the pool must be clean.
bool OnBoard(drvhost::Context& ctx, drvhost::Module& module, std::unique_ptr<sim::ambrel::Controller> hub,
             const std::function<bool(sim::ambrel::Controller&, PDEVICE_OBJECT)>& body) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver =
        plat::portcls::load_driver(module.entry<DRIVER_INITIALIZE*>("DriverEntry"), kServiceKey, &status);
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS added = plat::portcls::add_device(driver, &fdo);
    // Without a device object there is nothing to start, and the start is reported as
    // unsuccessful. The driver's debug output is added to the report when any of the three steps
    // failed.
    NTSTATUS started = fdo ? plat::portcls::start_device(fdo, ResourcesOf(*hub)) : STATUS_UNSUCCESSFUL;
    ctx.report << "module " << module.name() << ".so: DriverEntry " << drvhost::hex(status) << ", AddDevice " << drvhost::hex(added) << ", start "
               << drvhost::hex(started) << "\n";
    bool ok = status == STATUS_SUCCESS && added == STATUS_SUCCESS && started == STATUS_SUCCESS;
    if (ok)
        ok = body(*hub, fdo);
    else
        ctx.report << plat::nt::debug_output();
    // Unloading comes before the look at the pool, since a driver may hold memory until then. The
    // look must in turn come before the pool is reset, or there would be nothing left to find.
    plat::portcls::unload_driver(driver);
    bool clean = plat::nt::pool_leak_report().empty();
    ctx.report << "\nunloaded; pool " << (clean ? "clean" : "leaks:\n" + plat::nt::pool_leak_report()) << "\n";
    // The board was kept alive while the driver could still reach its registers. It goes now,
    // followed by the port class state, the kernel state and the bus, so that the next board
    // starts on an empty machine.
    hub.reset();
    plat::portcls::reset();
    plat::nt::reset();
    sim::bus().reset();
    return ok && clean;
}

int run_ambrel(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "ambrel");
    if (!module.loaded()) return 1;
    plat::portcls::reset();
    plat::nt::reset();

    auto hub = std::make_unique<sim::ambrel::Controller>();
    sim::ambrel::CodecConfig codec = sim::ambrel::generic_codec();
    codec.ext_audio_id = 0x0001;  // variable rate; no digital output, which would hold playback at 48 kHz
    // The configuration is copied from a local that is used again for the scatter-gather board,
    // which gives both builds the same codec.
    hub->attach(0, codec);
    bool ok = OnBoard(ctx, module, std::move(hub), [&](sim::ambrel::Controller& h, PDEVICE_OBJECT fdo) {
        for (const auto& s : plat::portcls::subdevices(fdo)) ctx.report << "subdevice \"" << s.name << "\"\n";
        for (const auto& c : plat::portcls::connections(fdo))
            ctx.report << "connection " << c.from << " pin " << c.from_pin << " -> " << c.to << " pin " << c.to_pin
                       << "\n";
        bool played = Play<plat::portcls::WavePin>(ctx, h, fdo, 44100, false, "played-44100.wav");
        played = Play<plat::portcls::WavePin>(ctx, h, fdo, 48000, true, "played-48000.wav") && played;
        played = Record(ctx, h, fdo) && played;
        return Mixer(ctx, h, fdo) && played;
    });

    ctx.report << "\n== two-codec board: OR1881 on SDI0 with an OR1881 chained under REGM2, TS9721/23 on SDI1\n";
    hub = std::make_unique<sim::ambrel::Controller>();
    hub->attach(0, sim::ambrel::codec_with_id(0x41445340));
    // It answers once it drives its serial data early, so the first probe finds no chain and SDI1 is
    // probed too.
    hub->chain(sim::ambrel::Regm2, sim::ambrel::codec_with_id(0x41445340), true);
    hub->attach(1, sim::ambrel::codec_with_id(0x83847609));
    // The earlier result stands on the right, so this board is run and reported even when the
    // first one failed.
    ok = OnBoard(ctx, module, std::move(hub), [&](sim::ambrel::Controller& h, PDEVICE_OBJECT fdo) {
             bool described = Descriptions(ctx, fdo);
             Nodes(ctx, fdo);
             ctx.report << "chained codec: serial configuration " << drvhost::hex(h.codec(0)->peek(0x3A), 4)
                        << ", its chain control " << drvhost::hex(h.chained(sim::ambrel::Regm2)->peek(0x38), 4)
                        << "; TS9721/23 slot register " << drvhost::hex(h.codec(1)->peek(0x3A), 4) << "\n";
             bool played = Play<plat::portcls::WavePin>(ctx, h, fdo, 48000, false, "two-codec-played-48000.wav");
             played = PlaySixChannels(ctx, h, fdo) && played;
             return Mixer(ctx, h, fdo, true) && played && described;
         }) && ok;
    ctx.report << "\n== the scatter-gather build: the wave subdevice is the wave PCI one\n";
    drvhost::Module sg(ctx, "ambrel_sg");
    if (!sg.loaded()) return 1;
    hub = std::make_unique<sim::ambrel::Controller>();
    hub->attach(0, codec);
    ok = OnBoard(ctx, sg, std::move(hub), [&](sim::ambrel::Controller& h, PDEVICE_OBJECT fdo) {
             bool played = Play<plat::portcls::WavePciPin>(ctx, h, fdo, 44100, false, "played-sg-44100.wav");
             return Play<plat::portcls::WavePciPin>(ctx, h, fdo, 48000, true, "played-sg-48000.wav") && played;
         }) && ok;
    return ok ? 0 : 1;
}

}  // namespace

// The file names here must agree with those the functions above write; nothing in this scenario
// derives one from the other.
DRVHOST_SCENARIO("ambrel", "audio adapter on the controller hub's AC'97 function: plays and records", run_ambrel,
                 {
                  {"played-44100.wav", "the 1 kHz tone as the codec's DAC received it from a 44.1 kHz stream"},
                  {"played-48000.wav", "the same tone from a 48 kHz stream, across a suspend to D3 and the resume"},
                  {"recorded.wav", "what the capture pin recorded of the model's ADC signal"},
                  {"two-codec-played-48000.wav", "the tone played through the two-codec board"},
                  {"two-codec-played-6ch-48000.wav",
                   "six channels on the two-codec board, each pair as the codec that converts it received it"},
                  {"played-sg-44100.wav", "the 1 kHz tone through the scatter-gather build's wave PCI pin at 44.1 kHz"},
                  {"played-sg-48000.wav", "the same at 48 kHz, across a suspend to D3 and the resume"}});
