// mirrow: the module starts on the audio accelerator beside its south bridge, with its straps and a
// service-key parameter. The report shows what it found and set up (subdevices, devices, the record
// line it runs on the virtual clock, the codec it probed), an interrupt it serviced, the idle
// power-down the control device asks for, a suspend with the resume finished two seconds later, the
// soft-modem request refused to user mode and served to a kernel-mode caller (the link started,
// blocks sent and received through the rings with the receive line looped back, stopped and taken
// down), the gameport and soft-modem child devices enumerated and
// started, and a clean removal with them. Through the wave filter's pins a
// tone plays in stereo and in six channels (what the accelerator's channels read from their rings is
// written to played-<n>ch.wav, and compared with what was written), and the model's test signal is
// recorded at 48 kHz and through the converter at 22.05 kHz into recorded-<rate>.wav. The mixer
// starts from the device's stored settings (a master level, a hidden CD control), and its nodes are
// set and read back through the topology filter. A volume key steps the master down and raises the
// mixer's control-change event; keys pressed while a tone plays are heard in played-keys.wav.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "plat/iodevice.h"
#include "plat/nt.h"
#include "plat/pnp.h"
#include "plat/portcls.h"
#include "plat/portcls_streaming.h"
#include "plat/portcls_wavepci.h"
#include "report.h"
#include "scenario.h"
#include "sim/mirrow.h"
#include "wav.h"

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow";
const char kParameters[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow\\Parameters";
constexpr ULONG kPowerDownControl = 0x22280C, kGetInterface = 0x222810;

struct Run {
    drvhost::Context& ctx;
    sim::mirrow::Accelerator& chip;
    PDEVICE_OBJECT fdo = nullptr;
    bool ok = true;

    void Check(bool condition, const char* what) {
        if (!condition) {
            ctx.report << "FAILED: " << what << "\n";
            ok = false;
        }
    }
    uint16_t Codec(unsigned reg) { return chip.audio_codec()->peek(reg >> 1); }
    void Seconds(double s) { plat::nt::advance_us((uint64_t)(s * 1e6)); }
    void SetPower(DEVICE_POWER_STATE state) {
        POWER_STATE s;
        s.DeviceState = state;
        plat::portcls::power_management(fdo)->PowerChangeState(s);
    }
};

constexpr double kPi = 3.14159265358979323846;
using plat::portcls::WavePciPin;

// Interleaved 16-bit frames: a tone of its own on every channel.
std::vector<int16_t> Tone(unsigned channels, double seconds) {
    const size_t frames = (size_t)(48000 * seconds);
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s[i * channels + c] =
                (int16_t)std::lround(0.4 * 32767 * std::sin(2 * kPi * (440.0 + 110.0 * c) * (double)i / 48000));
    return s;
}

std::vector<int16_t> Words(const std::vector<uint8_t>& bytes, size_t from = 0) {
    std::vector<int16_t> w((bytes.size() - std::min(from, bytes.size())) / 2);
    if (!w.empty()) std::memcpy(w.data(), bytes.data() + from, w.size() * 2);
    return w;
}

// What came out against what went in: bytes missing from the start of the stream, and bytes beyond
// it that are not silence (played twice, or out of nowhere).
struct Comparison {
    size_t matched = 0, dropped = 0, repeated = 0;
};
Comparison Compare(const std::vector<int16_t>& sent, const std::vector<int16_t>& got) {
    Comparison c;
    while (c.matched < sent.size() && c.matched < got.size() && sent[c.matched] == got[c.matched]) ++c.matched;
    c.dropped = (sent.size() - c.matched) * 2;
    for (size_t i = c.matched; i < got.size(); ++i)
        if (got[i] != 0) c.repeated += 2;
    return c;
}

// Plays `tone` through the playback pin opened with `format` (or from the pin's range when empty);
// `rings` names the channels that carry the front pair and then each further channel.
void Play(Run& run, std::vector<uint8_t> format, unsigned channels, const std::vector<unsigned>& rings) {
    std::unique_ptr<WavePciPin> pin;
    NTSTATUS status = format.empty()
                          ? WavePciPin::open(run.fdo, "Wave", 2, plat::portcls::pcm_range(48000, 48000, 6), &pin)
                          : WavePciPin::open_format(run.fdo, "Wave", 2, format, &pin);
    run.ctx.report << "\n-- playback, " << channels << " channels: pin " << drvhost::hex(status);
    run.Check(NT_SUCCESS(status), "playback pin");
    if (!pin) return;
    const WAVEFORMATEX& w = pin->wave();
    run.ctx.report << ", format " << w.nSamplesPerSec << " Hz " << w.nChannels << " x " << w.wBitsPerSample
                   << " bits\n";
    run.chip.clear_played();
    auto tone = Tone(channels, 2.0);
    pin->write(tone.data(), tone.size() * 2);
    pin->set_state(KSSTATE_RUN);
    ULONGLONG position = 0;
    for (int i = 0; i < 250; ++i) {
        run.Seconds(0.01);
        pin->position(&position);
    }
    pin->set_state(KSSTATE_STOP);
    // The rings' channels in frame order back into interleaved frames.
    std::vector<std::vector<int16_t>> ring;
    for (unsigned ch : rings) ring.push_back(Words(run.chip.played(ch)));
    size_t frames = ring[0].size() / 2;
    for (size_t r = 1; r < ring.size(); ++r) frames = std::min(frames, ring[r].size());
    std::vector<int16_t> played(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        played[i * channels] = ring[0][2 * i];
        played[i * channels + 1] = ring[0][2 * i + 1];
        for (size_t r = 1; r < ring.size(); ++r) played[i * channels + 1 + r] = ring[r][i];
    }
    auto c = Compare(tone, played);
    std::string name = "played-" + std::to_string(channels) + "ch.wav";
    bool written = drvhost::write_wav(run.ctx.out / name, played, 48000, channels);
    run.ctx.report << "position " << position << " of " << tone.size() * 2 << " bytes, " << pin->releases()
                   << " mappings given back; the channels played " << frames << " frames: " << c.matched * 2
                   << " bytes as written, dropped " << c.dropped << ", repeated " << c.repeated << " -> " << name
                   << "\n";
    run.Check(written && c.dropped == 0 && c.repeated == 0 && position == tone.size() * 2, "playback");
}

void Record(Run& run, ULONG rate) {
    std::vector<uint8_t> format = plat::portcls::pcm_format(rate, 2, 16);
    // Only 48 kHz is offered in the wave format; other rates come in a format of another specifier.
    if (rate != 48000) reinterpret_cast<KSDATAFORMAT*>(format.data())->Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    std::unique_ptr<WavePciPin> pin;
    NTSTATUS status = WavePciPin::open_format(run.fdo, "Wave", 0, format, &pin);
    run.ctx.report << "\n-- capture at " << rate << " Hz: pin " << drvhost::hex(status) << "\n";
    run.Check(NT_SUCCESS(status), "capture pin");
    if (!pin) return;
    const size_t asked = rate * 4;  // one second
    pin->read(asked);
    pin->set_state(KSSTATE_RUN);
    run.Seconds(1.2);
    ULONGLONG position = 0;
    pin->position(&position);
    pin->set_state(KSSTATE_STOP);
    auto got = Words(pin->take_captured());
    size_t dropped = asked - std::min(asked, got.size() * 2), repeated = 0;
    if (rate == 48000) {
        std::vector<int16_t> signal;
        for (size_t i = 0; i < got.size() / 2; ++i)
            for (unsigned side = 0; side < 2; ++side) signal.push_back(sim::mirrow::Accelerator::record_signal(i, side));
        auto c = Compare(signal, got);
        dropped += c.dropped;
        repeated += c.repeated;
    }
    // The left channel carries the model's 997 Hz tone: count its rising zero crossings.
    unsigned crossings = 0;
    for (size_t i = 2; i + 1 < got.size(); i += 2)
        if (got[i - 2] < 0 && got[i] >= 0) ++crossings;
    std::string name = "recorded-" + std::to_string(rate) + ".wav";
    bool written = drvhost::write_wav(run.ctx.out / name, got, rate, 2);
    run.ctx.report << "position " << position << ", " << got.size() * 2 << " of " << asked << " bytes in "
                   << pin->releases() << " mappings, dropped " << dropped << ", repeated " << repeated
                   << "; left channel " << crossings << " cycles in one second -> " << name << "\n";
    run.Check(written && dropped == 0 && repeated == 0 && crossings >= 995 && crossings <= 999, "capture");
}

std::vector<uint8_t> Long(LONG v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Topology node requests as the system mixer sends them: channel in the instance, a LONG value.
NTSTATUS Node(Run& run, ULONG node, ULONG id, ULONG verb, LONG channel, LONG* value) {
    std::vector<uint8_t> v = Long(*value);
    auto r = plat::portcls::property(run.fdo, "Topology", plat::portcls::Target::Node, node, KSPROPSETID_Audio, id, verb,
                                     Long(channel), &v);
    std::memcpy(value, v.data(), 4);
    return r.status;
}

void Mixer(Run& run) {
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(run.fdo, "Topology");
    run.ctx.report << "\n-- mixer: " << (d ? d->PinCount : 0) << " pins, " << (d ? d->NodeCount : 0) << " nodes, "
                   << (d ? d->ConnectionCount : 0) << " connections\n";
    LONG master = 0;
    NTSTATUS got = Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &master);
    run.ctx.report << "master volume from the stored settings: " << drvhost::hex(got) << ", " << master / 65536.0
                   << " dB, codec register 0x02 " << drvhost::hex(run.Codec(0x02), 4) << "\n";
    run.Check(NT_SUCCESS(got) && master == -6 * 65536, "stored master level");
    LONG level = -12 * 65536, on = TRUE, source = 6, cd = 0;
    NTSTATUS set = Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, 0, &level);
    set = NT_SUCCESS(set) ? Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, 1, &level) : set;
    NTSTATUS mute = Node(run, 24, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_SET, 0, &on);
    NTSTATUS mux = Node(run, 34, KSPROPERTY_AUDIO_MUX_SOURCE, KSPROPERTY_TYPE_SET, 0, &source);
    LONG back = 0, muted = 0, selected = 0;
    Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 1, &back);
    Node(run, 24, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET, 0, &muted);
    Node(run, 34, KSPROPERTY_AUDIO_MUX_SOURCE, KSPROPERTY_TYPE_GET, 0, &selected);
    NTSTATUS hidden = Node(run, 14, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &cd);
    run.ctx.report << "master -12 dB: " << drvhost::hex(set) << ", muted: " << drvhost::hex(mute) << ", codec register 0x02 "
                   << drvhost::hex(run.Codec(0x02), 4) << "; read back " << back / 65536.0 << " dB, mute " << muted << "\n"
                   << "record source CD (input 6): " << drvhost::hex(mux) << ", read back " << selected
                   << ", record select " << drvhost::hex(run.Codec(0x1A), 4) << "\n"
                   << "CD level, hidden by the stored limits: " << drvhost::hex(hidden) << "\n";
    run.Check(NT_SUCCESS(set) && NT_SUCCESS(mute) && NT_SUCCESS(mux) && back == level && muted == TRUE &&
                  selected == 6 && (run.Codec(0x02) & 0x8000) && hidden == STATUS_INVALID_PARAMETER,
              "mixer nodes");
}

// The level of the front left output over [from, to) seconds, in dB of full scale (-200 for silence).
double LevelDb(const std::vector<int16_t>& heard, double from, double to) {
    const size_t first = (size_t)(from * 48000), last = std::min((size_t)(to * 48000), heard.size() / 2);
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += (double)heard[2 * i] * heard[2 * i];
    if (last <= first || sum == 0) return -200;
    return 10 * std::log10(sum / (double)(last - first) / (32767.0 * 32767.0));
}

// The volume keys pressed while a stereo tone plays: six steps down from 0.5 s, the mute key at 2.0 s
// and again at 2.5 s. What the codec's front outputs played goes to played-keys.wav.
void PlayWithKeys(Run& run) {
    LONG level = 0, off = FALSE;
    NTSTATUS set = Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, 0, &level);
    set = NT_SUCCESS(set) ? Node(run, 23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, 1, &level) : set;
    set = NT_SUCCESS(set) ? Node(run, 24, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_SET, 0, &off) : set;
    std::unique_ptr<WavePciPin> pin;
    NTSTATUS status = NT_SUCCESS(set) ? WavePciPin::open_format(run.fdo, "Wave", 2, plat::portcls::pcm_format(48000, 2, 16), &pin) : set;
    run.ctx.report << "\n-- playback with the volume keys: master 0 dB unmuted " << drvhost::hex(set) << ", codec register 0x02 "
                   << drvhost::hex(run.Codec(0x02), 4) << ", pin " << drvhost::hex(status) << "\n";
    run.Check(NT_SUCCESS(status), "playback pin for the keys");
    if (!pin) return;
    run.chip.clear_played();
    auto tone = Tone(2, 3.2);
    pin->write(tone.data(), tone.size() * 2);
    pin->set_state(KSSTATE_RUN);
    std::ostringstream presses;
    for (int tick = 0; tick < 320; ++tick) {
        uint8_t key = 0;
        if (tick >= 50 && tick < 140 && (tick - 50) % 15 == 0) key = 0x02;
        if (tick == 200 || tick == 250) key = 0x01;
        if (key) {
            run.chip.press_key(key);
            run.Seconds(0.001);
            presses << "  " << tick / 100.0 << " s " << (key == 1 ? "mute" : "down") << ": codec register 0x02 "
                    << drvhost::hex(run.Codec(0x02), 4) << "\n";
            run.Seconds(0.009);
        } else {
            run.Seconds(0.01);
        }
    }
    pin->set_state(KSSTATE_STOP);
    const auto& heard = run.chip.heard(0);
    const double before = LevelDb(heard, 0.1, 0.45), stepped = LevelDb(heard, 1.5, 1.95),
                 muted = LevelDb(heard, 2.05, 2.45), after = LevelDb(heard, 2.6, 3.0);
    bool written = drvhost::write_wav(run.ctx.out / "played-keys.wav", heard, 48000, 2);
    run.ctx.report << presses.str() << std::fixed << std::setprecision(1) << "front left level: " << before
                   << " dB before the keys, " << stepped << " dB after six steps down, "
                   << (muted <= -200 ? std::string("silent") : std::to_string(muted) + " dB") << " while muted, " << after
                   << " dB unmuted -> played-keys.wav\n"
                   << std::defaultfloat;
    // Six steps of 1.5 dB; the unmuted level is the stepped one again.
    run.Check(written && std::abs(before - stepped - 9.0) < 0.2 && muted <= -200 && std::abs(after - stepped) < 0.05,
              "volume keys heard");
}

// The soft-modem driver's view of the AC-link interface table.
struct LinkTable {
    ULONG(NTAPI* Init)();
    ULONG(NTAPI* Exit)();
    ULONG(NTAPI* Service)();
    ULONG(NTAPI* Start)();
    ULONG(NTAPI* Stop)();
    ULONG(NTAPI* WriteBlock)(PVOID);
    ULONG(NTAPI* ReadBlock)(PVOID);
    ULONG(NTAPI* SetRate)(ULONG);
    ULONG(NTAPI* SetBlockSize)(ULONG);
    ULONG(NTAPI* SetLine)(ULONG);
    ULONG(NTAPI* GetGpio)();
    ULONG(NTAPI* GetReg)(PVOID);
    ULONG(NTAPI* SetReg)(PVOID, ULONG);
    ULONG(NTAPI* GetStatus)();
    USHORT Version;
};

// Its interrupt handling on the shared line: a service, a read after a receive event, and the next
// transmit block after every event.
struct SoftModem {
    LinkTable table{};
    ULONG block = 0;
    unsigned transmit = 0, receive = 0;
    std::vector<uint8_t> sent, received;
    static BOOLEAN NTAPI Isr(PKINTERRUPT, PVOID context) {
        auto* m = static_cast<SoftModem*>(context);
        const ULONG r = m->table.Service();
        if (r == 0xFFFFFFFF) return FALSE;
        std::vector<uint8_t> data(2 * m->block);
        if (r == 1 && m->table.ReadBlock(data.data())) {
            ++m->receive;
            m->received.insert(m->received.end(), data.begin(), data.end());
        }
        if (r == 100) ++m->transmit;
        for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(m->sent.size() / data.size() * 7 + i + 1);
        if (m->table.WriteBlock(data.data())) m->sent.insert(m->sent.end(), data.begin(), data.end());
        return TRUE;
    }
};

void ModemLink(Run& run, PDEVICE_OBJECT modem, uint8_t irq) {
    SoftModem m;
    PVOID at = &m.table;
    std::vector<uint8_t> address(4);
    std::memcpy(address.data(), &at, 4);
    auto reply = plat::nt::device_control(modem, kGetInterface, address, 4, KernelMode);
    run.ctx.report << "\n-- soft-modem AC-link: interface request from kernel mode " << drvhost::hex(reply.status)
                   << ", table version " << m.table.Version << "\n";
    run.Check(reply.status == STATUS_SUCCESS && m.table.Version == 1 && m.table.Init, "interface table");
    if (!m.table.Init) return;
    PKINTERRUPT interrupt = nullptr;
    IoConnectInterrupt(&interrupt, SoftModem::Isr, &m, nullptr, irq, 6, 6, LevelSensitive, TRUE, 1, FALSE);
    run.chip.set_line_loopback(true);
    m.block = 24;
    const ULONG init = m.table.Init();
    const ULONG rate = m.table.SetRate(9600), size = m.table.SetBlockSize(m.block);
    run.ctx.report << "init " << drvhost::hex(init) << ", rate 9600 " << rate << ", block " << m.block << " samples " << size
                   << "; DAA 0x3E " << drvhost::hex(run.chip.modem_codec()->read(0x3E >> 1), 4) << ", line 1 rate "
                   << run.chip.modem_codec()->peek(0x40 >> 1) << "; channels running "
                   << drvhost::hex(run.chip.running_channels()) << "\n";
    run.Seconds(0.005);  // ten blocks at 48 kHz
    const ULONG stop = m.table.Stop();
    const auto& played = run.chip.played(20);
    const size_t bytes = 2 * m.block;
    const std::vector<uint8_t> first(m.sent.begin(), m.sent.begin() + (long)std::min(bytes, m.sent.size()));
    const bool out = std::search(played.begin(), played.end(), first.begin(), first.end()) != played.end();
    const bool back = std::search(m.received.begin(), m.received.end(), first.begin(), first.end()) != m.received.end();
    run.ctx.report << "5 ms running: " << m.transmit << " transmit and " << m.receive << " receive events, "
                   << m.sent.size() / bytes << " blocks written, " << m.received.size() / bytes << " read; the first block "
                   << (out ? "played" : "not played") << " and " << (back ? "received back" : "not received") << "\n";
    const ULONG line = m.table.SetLine(0x09);
    const uint16_t gpio = run.chip.modem_gpio(), control = run.chip.modem_codec()->peek(0x5C >> 1);
    const ULONG exit = m.table.Exit();
    run.ctx.report << "stop " << stop << ", line on " << line << " (GPIO " << gpio << ", DAA 0x5C " << drvhost::hex(control, 4)
                   << "), exit " << exit << "; channels running " << drvhost::hex(run.chip.running_channels()) << "\n";
    run.Check(init == 0x302 && size == 1 && out && back && m.receive >= 9 && exit == 1, "soft-modem blocks through the link");
    if (interrupt) IoDisconnectInterrupt(interrupt);
    run.chip.set_line_loopback(false);
}

// The plug-and-play manager asks the audio device for its bus relations and starts each child.
void Children(Run& run) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto children = plat::nt::enumerate_children(run.fdo, &status);
    run.ctx.report << "\n-- child devices: bus relations " << drvhost::hex(status) << ", " << children.size() << " reported\n";
    auto text = [](const std::vector<std::u16string>& list) {
        std::string out;
        for (const auto& s : list) {
            if (!out.empty()) out += ' ';
            out += plat::nt::narrow(s);
        }
        return out.empty() ? std::string("none") : out;
    };
    bool started = true;
    for (const auto& c : children) {
        run.ctx.report << "  \"" << plat::nt::narrow(c.description) << "\": device ID " << text(c.device_id)
                       << ", hardware IDs " << text(c.hardware_ids) << ", compatible IDs " << text(c.compatible_ids)
                       << ", instance " << text(c.instance_id) << "\n    needs";
        for (const auto& alternative : c.requirements.alternatives)
            for (const IO_RESOURCE_DESCRIPTOR& d : alternative) {
                if (d.Type == PNP_RESOURCE_TYPE_PORT)
                    run.ctx.report << " " << d.u.Port.Length << " ports in " << drvhost::hex((uint32_t)d.u.Port.MinimumAddress.QuadPart, 3)
                                   << "-" << drvhost::hex((uint32_t)d.u.Port.MaximumAddress.QuadPart, 3);
                else if (d.Type == PNP_RESOURCE_TYPE_INTERRUPT)
                    run.ctx.report << ", interrupt " << d.u.Interrupt.MinimumVector
                                   << (d.ShareDisposition == PNP_SHARE_SHARED ? " shared" : "");
            }
        run.ctx.report << "; start " << drvhost::hex(c.start_status) << "\n";
        started = started && c.start_status == STATUS_SUCCESS;
    }
    run.Check(children.size() == 2 && started && plat::nt::narrow(children[0].description) == "Umo GamePort",
              "gameport and soft-modem children started");
}

int run_mirrow(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "mirrow");
    if (!module.loaded()) return 1;
    plat::portcls::reset();
    plat::nt::reset();
    sim::mirrow::Accelerator::Options o;
    o.revision = 1;
    o.south_0x60 = 1u << 26 | 0x20000000;  // four-speaker strap, hardware volume keys
    o.modem_codec = true;                   // the soft modem's front end on the AC-link
    auto chip = std::make_unique<sim::mirrow::Accelerator>(o);
    plat::nt::registry_set(kParameters, "SPK", REG_BINARY, {6, 0});
    Run run{ctx, *chip};

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver =
        plat::portcls::load_driver(module.entry<DRIVER_INITIALIZE*>("DriverEntry"), kServiceKey, &status);
    NTSTATUS added = plat::portcls::add_device(driver, &run.fdo);
    // The mixer settings the device has stored: the master four steps down, the CD control hidden.
    if (run.fdo) {
        const std::string settings = plat::portcls::driver_key_path(run.fdo) + "\\Settings";
        plat::nt::registry_set(settings, "Master", REG_BINARY, {0x04, 0x04});
        plat::nt::registry_set(settings, "MaxCDIn", REG_BINARY, {0x00, 0x80});
    }
    plat::portcls::Resources r;
    r.port(o.io_base, 0x100).interrupt(o.irq).memory(o.window_base, 0x1000);
    NTSTATUS started = run.fdo ? plat::portcls::start_device(run.fdo, r) : STATUS_UNSUCCESSFUL;
    ctx.report << "DriverEntry " << drvhost::hex(status) << ", AddDevice " << drvhost::hex(added) << ", start " << drvhost::hex(started) << "\n"
               << "chip: audio function revision " << int(o.revision) << ", straps: MPU-401/game port "
               << ((o.audio_0x44 & 0x20) ? "on" : "off") << ", south bridge 0x60 " << drvhost::hex(o.south_0x60)
               << ", no modem function; registry: SPK = 6\n";
    run.Check(status == STATUS_SUCCESS && added == STATUS_SUCCESS && started == STATUS_SUCCESS, "start");
    if (!run.ok) return 1;

    for (const auto& s : plat::portcls::subdevices(run.fdo)) ctx.report << "subdevice " << s.name << "\n";
    for (const auto& c : plat::portcls::connections(run.fdo))
        ctx.report << "connection " << c.from << " pin " << c.from_pin << " -> " << c.to << " pin " << c.to_pin << "\n";
    PDEVICE_OBJECT control = plat::nt::device_named("\\Device\\UmoAUD");
    PDEVICE_OBJECT modem = plat::nt::device_named("\\Device\\UmoSoftModem");
    ctx.report << "control device " << (control ? "\\Device\\UmoAUD" : "missing") << ", link \\DosDevices\\UmoAUD -> "
               << plat::nt::link_target("\\DosDevices\\UmoAUD") << "\n"
               << "soft modem enumerated on the AC-link: " << (modem ? "\\Device\\UmoSoftModem" : "no") << "\n"
               << "codec: " << chip->codec_writes() << " writes, master " << drvhost::hex(run.Codec(0x02), 4) << ", PCM out "
               << drvhost::hex(run.Codec(0x18), 4) << ", power-down " << drvhost::hex(run.Codec(0x26), 4) << "\n"
               << "AC-link " << (chip->link_running() ? "running" : "down") << ", " << chip->cold_resets()
               << " cold resets; interrupt line " << int(o.irq) << " level-triggered: "
               << ((sim::bus().io_read(0x4D1, 1) >> (o.irq - 8)) & 1 ? "yes" : "no") << "\n";
    run.Check(plat::portcls::subdevices(run.fdo).size() == 3 && control && modem, "subdevices and devices");
    Children(run);

    // The record line the adapter started at 48 kHz runs on the virtual clock.
    uint64_t before = chip->frames_played(29);
    run.Seconds(0.1);
    uint64_t frames = chip->frames_played(29) - before;
    ctx.report << "record line: channels running " << drvhost::hex(chip->running_channels()) << ", channel 29 took " << frames
               << " frames in 100 ms\n";
    run.Check(frames == 4800, "record line at 48 kHz");

    Mixer(run);

    // Sound through the wave filter; the speakers are six, so the pin's range offers six channels.
    Play(run, plat::portcls::pcm_format(48000, 2, 16), 2, {0});
    Play(run, {}, 6, {0, 24, 23, 26, 25});
    PlayWithKeys(run);
    Record(run, 48000);
    Record(run, 22050);
    ctx.report << "\nchannels running after the streams closed " << drvhost::hex(chip->running_channels()) << "\n";
    run.Check(chip->running_channels() == 1u << 29, "record line back after capture");

    // A volume key raises the line; the adapter's routine claims it, and the wave miniport's service
    // steps the master down and raises the master volume node's control-change event.
    auto& line = sim::bus().irq(o.irq);
    const unsigned raised = line.raised(), claimed = line.claimed();
    const uint16_t master_before = run.Codec(0x02);
    const size_t events_before = plat::portcls::generated_events().size();
    chip->press_key(0x02);
    run.Seconds(0.001);
    std::ostringstream nodes;
    for (size_t i = events_before; i < plat::portcls::generated_events().size(); ++i)
        nodes << ' ' << plat::portcls::generated_events()[i].node;
    const std::string events = nodes.str();
    ctx.report << "volume-down key: interrupts raised " << line.raised() - raised << ", claimed "
               << line.claimed() - claimed << "; master " << drvhost::hex(master_before, 4) << " -> "
               << drvhost::hex(run.Codec(0x02), 4) << ", control-change events on node" << events << "\n";
    run.Check(line.claimed() - claimed == 1 && run.Codec(0x02) != master_before && events == " 23",
              "key interrupt claimed and the master stepped");

    // Idle power-down after two seconds, asked for through the control device.
    std::vector<uint8_t> settings(12, 0);
    settings[0] = 2;
    auto reply = plat::nt::device_control(control, kPowerDownControl, settings, 0, UserMode);
    run.Seconds(2.5);
    ctx.report << "power-down control (2 s): " << drvhost::hex(reply.status) << "; codec power-down after 2.5 s "
               << drvhost::hex(run.Codec(0x26), 4) << "\n";
    run.Check(reply.status == STATUS_SUCCESS && (run.Codec(0x26) & 0x0300) == 0x0300, "idle power-down");

    // Suspend, resume; the resume finishes two seconds after D0.
    run.SetPower(PowerDeviceD3);
    ctx.report << "D3: channels running " << drvhost::hex(chip->running_channels()) << ", codec " << drvhost::hex(run.Codec(0x26), 4)
               << "\n";
    run.Seconds(5);
    run.SetPower(PowerDeviceD0);
    ctx.report << "D0: channels running " << drvhost::hex(chip->running_channels()) << "\n";
    run.Seconds(2.1);
    ctx.report << "2.1 s later: channels running " << drvhost::hex(chip->running_channels()) << ", codec power-down "
               << drvhost::hex(run.Codec(0x26), 4) << ", PCM out " << drvhost::hex(run.Codec(0x18), 4) << "\n";
    run.Check(chip->running_channels() == 1u << 29, "record line after the resume");

    // The interface table goes through a caller's address: refused to user mode.
    std::vector<uint8_t> address(4, 0);
    auto refused = plat::nt::device_control(modem, kGetInterface, address, 4, UserMode);
    ctx.report << "soft-modem interface request from user mode: " << drvhost::hex(refused.status) << "\n";
    run.Check(refused.status == STATUS_INVALID_PARAMETER, "user-mode interface request refused");
    ModemLink(run, modem, o.irq);

    // Removal (the children first, as the manager does) takes every device the driver made with it;
    // then the driver unloads.
    const NTSTATUS removed = plat::nt::remove_with_children(run.fdo);
    const bool children_gone = !plat::nt::device_named("\\Device\\UmoGameport") && !plat::nt::device_named("\\Device\\SoftMDM");
    ctx.report << "\nremoval " << drvhost::hex(removed) << ": child devices " << (children_gone ? "gone" : "left") << "\n";
    run.Check(removed == STATUS_SUCCESS && children_gone, "children removed with the device");
    plat::portcls::unload_driver(driver);
    bool clean = plat::nt::pool_leak_report().empty();
    ctx.report << "removed: control device " << (plat::nt::device_named("\\Device\\UmoAUD") ? "left" : "gone")
               << ", ports left " << plat::portcls::live_ports() << ", interrupt "
               << (line.connected() ? "still connected" : "disconnected") << "; pool "
               << (clean ? "clean" : "leaks:\n" + plat::nt::pool_leak_report()) << "\n";
    run.Check(clean && !line.connected() && plat::portcls::live_ports() == 0, "clean removal");
    std::string errors;
    for (const auto& e : plat::nt::kernel_errors()) errors += "  " + e + "\n";
    if (!errors.empty()) ctx.report << "kernel reports:\n" << errors;
    plat::portcls::reset();
    chip.reset();
    plat::nt::reset();
    return run.ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("mirrow", "audio accelerator driver beside its south bridge", run_mirrow,
                 {
                  {"played-2ch.wav", "the stereo tone as the accelerator's channels read it from their rings"},
                  {"played-6ch.wav", "the six-channel tone, read the same way"},
                  {"played-keys.wav", "a stereo tone as the codec's front outputs play it, volume keys pressed"},
                  {"recorded-48000.wav", "the model's test signal recorded at 48 kHz"},
                  {"recorded-22050.wav", "the same signal recorded at 22.05 kHz through the converter"}});
