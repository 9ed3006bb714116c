// The topology miniport and the mixer behind it: the filter's shape, levels into codec fields and
// accelerator bytes, mutes and switches, the record multiplexer and gains, and the settings the start
// loads (defaults, limits, the topology's parameters).
#include <gtest/gtest.h>

#include "fixture.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/topoprop.h"
#include "plat/portcls_streaming.h"
#include "portcls/ksaudio.h"

namespace mirrow_test {
namespace {

// Levels are signed 16.16 numbers of decibels. 0xFFA18000 is minus 0x5E8000, or -94.5 dB, which
// lies beyond the reach of a five-bit codec field (31 steps of 1.5 dB) and of an accelerator byte
// (255 steps of 0.1875 dB).
constexpr LONG kFloor = (LONG)0xFFA18000;
// One decibel is 65536, so -1.5 dB is -98304. The cast drops any remainder, but the whole and half
// decibels used here come out exact, which lets the tests compare levels for equality.
constexpr LONG dB(double v) { return (LONG)(v * 65536); }
using plat::portcls::Target;

// Drives the mixer as a client does, by property requests to numbered nodes through the port
// class, and then reads the result from the simulated codec and accelerator instead of trusting
// the returned status alone.
class Mixer : public Machine {
protected:
    static std::vector<uint8_t> Long(LONG v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    // The channel travels as the request's instance data, apart from the value. The value buffer
    // is the input of a set and the output of a get.
    plat::portcls::PropertyResult Request(ULONG node, ULONG id, ULONG verb, LONG channel, std::vector<uint8_t>* value) {
        return plat::portcls::property(fdo, "Topology", Target::Node, node, KSPROPSETID_Audio, id, verb, Long(channel),
                                       value);
    }
    NTSTATUS Set(ULONG node, ULONG id, LONG channel, LONG v) {
        auto value = Long(v);
        return Request(node, id, KSPROPERTY_TYPE_SET, channel, &value).status;
    }
    NTSTATUS Level(ULONG node, LONG channel, LONG v) { return Set(node, KSPROPERTY_AUDIO_VOLUMELEVEL, channel, v); }
    NTSTATUS Mute(ULONG node, LONG channel, bool on) { return Set(node, KSPROPERTY_AUDIO_MUTE, channel, on); }
    // The buffer is copied out whatever the status, so a refused get still overwrites *v. Check
    // the status before using the level.
    NTSTATUS Get(ULONG node, ULONG id, LONG channel, LONG* v) {
        std::vector<uint8_t> value(4);
        NTSTATUS s = Request(node, id, KSPROPERTY_TYPE_GET, channel, &value).status;
        std::memcpy(v, value.data(), 4);
        return s;
    }
    // The tests name codec registers by byte offset while peek counts 16-bit words, so register
    // 0x02 is word 1.
    uint16_t Codec(unsigned reg) { return chip->audio_codec()->peek(reg / 2); }
    // Starts with these "Settings" values (two-byte words unless given as bytes).
    void StartWithSettings(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values) {
        // The device has to be added first, because the path of the Settings key comes from its
        // device object. The values must then be in place before start_device, which loads them.
        AddDevice();
        for (const auto& [name, data] : values)
            plat::nt::registry_set(plat::portcls::driver_key_path(fdo) + "\\Settings", name, REG_BINARY, data);
        // A failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_EQ(plat::portcls::start_device(fdo, Resources()), STATUS_SUCCESS);
    }
    // Low byte first: 0x0A05 is stored as 05 0A.
    static std::vector<uint8_t> Word(uint16_t w) { return {(uint8_t)w, (uint8_t)(w >> 8)}; }
};

TEST_F(Mixer, TheFilterIsTheMixersShape) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Topology");
    ASSERT_NE(d, nullptr);
    // A second query must return the same descriptor, not a newly built copy.
    EXPECT_EQ(d, plat::portcls::filter_descriptor(fdo, "Topology"));
    EXPECT_EQ(d->PinCount, 23u);
    EXPECT_EQ(d->NodeCount, 48u);
    EXPECT_EQ(d->ConnectionCount, 64u);
    for (ULONG p = 0; p < d->PinCount; ++p)
        EXPECT_EQ(d->Pins[p].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT, p == 21 || p == 22) << p;
    // Every node but 39 to 43 is on a path; each connection names pins and nodes that exist.
    std::vector<bool> reached(d->NodeCount);
    // Collects the nodes that some connection touches at either end, and checks each index against
    // the descriptor's own counts.
    for (ULONG i = 0; i < d->ConnectionCount; ++i) {
        const auto& c = d->Connections[i];
        for (ULONG n : {c.FromNode, c.ToNode}) {
            // PCFILTER_NODE stands for the filter itself. The pin number beside it is then one of
            // the filter's pins, which the two checks below hold to PinCount.
            if (n == PCFILTER_NODE) continue;
            // This has to be an ASSERT, since the next line uses n as an index.
            ASSERT_LT(n, d->NodeCount);
            reached[n] = true;
        }
        if (c.FromNode == PCFILTER_NODE) {
            EXPECT_LT(c.FromNodePin, d->PinCount);
        }
        if (c.ToNode == PCFILTER_NODE) {
            EXPECT_LT(c.ToNodePin, d->PinCount);
        }
    }
    // Being off every path does not make a node idle: the level of node 40 enters the 3D depth
    // that LevelsBecomeCodecFields checks.
    for (ULONG n = 0; n < d->NodeCount; ++n) EXPECT_EQ(reached[n], n < 39 || n > 43) << n;
    // The sum takes twelve inputs and the multiplexer nine.
    ULONG sum = 0, mux = 0;
    for (ULONG i = 0; i < d->ConnectionCount; ++i) {
        // The comparison adds 1 for each connection that ends at the node, whichever of the node's
        // input pins it enters.
        sum += d->Connections[i].ToNode == 22;
        mux += d->Connections[i].ToNode == 34;
    }
    EXPECT_EQ(sum, 12u);
    EXPECT_EQ(mux, 9u);
    // The topology offers itself to the adapter, and only its own interfaces.
    auto* topology = static_cast<CUmo740Topology*>(Adapter()->GetTopologyMiniport());
    ASSERT_NE(topology, nullptr);
    // Starts out non-null, so that the check below proves the refused query cleared the pointer.
    PVOID object = &object;
    EXPECT_EQ(topology->NonDelegatingQueryInterface(IID_IMiniportWavePci, &object), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(object, nullptr);
    // With this status a miniport leaves the intersection to the port's default handling, so the
    // null arguments are not looked at.
    EXPECT_EQ(topology->DataRangeIntersection(0, nullptr, nullptr, 0, nullptr, nullptr), STATUS_NOT_IMPLEMENTED);
}

TEST_F(Mixer, AStartWithoutPortEventsStillHasItsMixer) {
    // The switch belongs to the simulated port and has to be thrown before Start for the miniport
    // to come up without the events interface. It is shared state, so the test turns it back on at
    // its end.
    plat::portcls::set_port_events(false);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto* topology = static_cast<CUmo740Topology*>(Adapter()->GetTopologyMiniport());
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(topology->PortEvents, nullptr);
    EXPECT_EQ(Level(23, 0, dB(-3)), STATUS_SUCCESS);
    plat::portcls::set_port_events(true);
}

TEST_F(Mixer, LevelsBecomeCodecFields) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    struct Case {
        ULONG node;
        LONG channel, level;
        unsigned reg;
        uint16_t mask, field;
    } cases[] = {
        {14, 0, 0, 0x12, 0x1F00, 0x0000},         {14, 1, dB(-1.5), 0x12, 0x001F, 0x0001},
        {14, 0, dB(-30), 0x12, 0x1F00, 20 << 8},  {14, 1, kFloor, 0x12, 0x001F, 0x001F},
        {14, 1, dB(-60), 0x12, 0x001F, 0x001F},   // past the field's reach: held at its bottom
        {23, 1, dB(-1.5), 0x02, 0x003F, 0x0001},
        {4, 0, dB(-12), 0x18, 0x1F00, 8 << 8},     {18, 1, dB(12), 0x10, 0x001F, 0},  // positive: no attenuation
        {6, 0, dB(-4.5), 0x0C, 0x001F, 3},         {16, 0, dB(-3), 0x0E, 0x001F, 2},
        {37, 0, dB(-9), 0x22, 0x000F, 9},          // 3D depth with node 40 at -9 dB: (12 * 12) / 15
    };
    // A codec field counts attenuation in steps of 1.5 dB, with channel 0 in the high byte and
    // channel 1 in the low one. For example, -30 dB on channel 0 is 20 steps, or 20 << 8, while
    // -60 dB would be 40 steps and is held at 31. The mono nodes 6 and 16 use the low bits
    // although their channel is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " channel " << c.channel << " level " << c.level);
        ASSERT_EQ(Level(c.node, c.channel, c.level), STATUS_SUCCESS);
        EXPECT_EQ(Codec(c.reg) & c.mask, c.field);
        LONG v = 0;
        ASSERT_EQ(Get(c.node, KSPROPERTY_AUDIO_VOLUMELEVEL, c.channel, &v), STATUS_SUCCESS);
        // The level reads back exactly as it was set, even where the field could not hold it: -60
        // dB returns as -60 dB, not as the -46.5 dB of 31 steps. Reads must therefore not be
        // derived from the codec register.
        EXPECT_EQ(v, c.level);
    }
    // Mono nodes have channel 0 only; the surround needs its converter.
    LONG v;
    for (ULONG node : {6u, 10u, 16u, 27u, 31u, 37u, 40u, 41u, 42u})
        EXPECT_EQ(Get(node, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, &v), STATUS_INVALID_PARAMETER) << node;
    EXPECT_EQ(Level(6, 1, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Level(2, 0, 0), STATUS_INVALID_PARAMETER);
    // The master is stereo, so its channels are 0 and 1, and 2 is the first one refused.
    EXPECT_EQ(Level(23, 2, 0), STATUS_INVALID_PARAMETER);
    // One byte short of a LONG, which the set must refuse instead of reading past the buffer.
    std::vector<uint8_t> shortValue(3);
    EXPECT_EQ(Request(23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, 0, &shortValue).status,
              STATUS_INVALID_PARAMETER);
}

TEST_F(Mixer, AcceleratorLevelsWaitForTheUnmute) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Muting through channel 0 alone puts both bytes of the wave level at 0xFF, the greatest
    // attenuation.
    ASSERT_EQ(Mute(1, 0, true), STATUS_SUCCESS);
    EXPECT_EQ(chip->peek(0xA8, 2), 0xFFFFu);
    ASSERT_EQ(Level(0, 0, dB(-3)), STATUS_SUCCESS);  // 16 steps of 0.1875 dB
    // -94.5 dB would be 504 steps, more than a byte holds, so it has to end as 0xFF and not wrap
    // round.
    ASSERT_EQ(Level(0, 1, kFloor), STATUS_SUCCESS);
    EXPECT_EQ(chip->peek(0xA8, 2), 0xFFFFu);  // the wave level waits
    ASSERT_EQ(Mute(1, 0, false), STATUS_SUCCESS);
    // The unmute sends out the levels stored in the meantime: 3 / 0.1875 = 16 = 0x10 for channel 0
    // and the clamped 0xFF for channel 1.
    EXPECT_EQ(chip->peek(0xA8, 2), 0xFF10u);  // channel 0 in the low byte
    LONG muted = 1;
    ASSERT_EQ(Get(1, KSPROPERTY_AUDIO_MUTE, 0, &muted), STATUS_SUCCESS);
    EXPECT_EQ(muted, 0);
    // The synthesizer's level goes out at once, no lower than 0x24, unless its mute is on.
    ASSERT_EQ(Level(20, 0, dB(-1)), STATUS_SUCCESS);
    // -1 dB is about 5 steps, less attenuation than the limit of 0x24 (36 steps, 6.75 dB), so the
    // limit is what goes out.
    EXPECT_EQ(chip->peek(0xAA, 1), 0x24u);
    ASSERT_EQ(Mute(21, 0, true), STATUS_SUCCESS);
    // Without the mute this would be 64 steps, 0x40, in the low byte. The set succeeds, but the
    // register must stay silent.
    ASSERT_EQ(Level(20, 0, dB(-12)), STATUS_SUCCESS);
    EXPECT_EQ(chip->peek(0xAA, 2), 0xFFFFu);
}

TEST_F(Mixer, MutesAndSwitchesSetTheirBits) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    struct Case {
        ULONG node, id;
        LONG channel;
        unsigned reg;
        uint16_t bit;
    } cases[] = {
        {24, KSPROPERTY_AUDIO_MUTE, 0, 0x02, 0x8000}, {5, KSPROPERTY_AUDIO_MUTE, 1, 0x18, 0x8000},
        {17, KSPROPERTY_AUDIO_MUTE, 0, 0x0E, 0x8000}, {36, KSPROPERTY_AUDIO_MUTE, 0, 0x1C, 0x8000},
        {45, KSPROPERTY_AUDIO_AGC, 0, 0x0E, 0x0040},
    };
    // Each switch is tried on and then off, so a bit that can be set but not cleared fails too.
    // Node 5 is reached through channel 1 and still moves bit 15, the one mute bit of its
    // register.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        for (bool on : {true, false}) {
            ASSERT_EQ(Set(c.node, c.id, c.channel, on), STATUS_SUCCESS);
            EXPECT_EQ((Codec(c.reg) & c.bit) != 0, on);
            LONG v = -1;
            ASSERT_EQ(Get(c.node, c.id, c.channel, &v), STATUS_SUCCESS);
            EXPECT_EQ(v, on ? 1 : 0);
        }
    }
    // The boost of both paths is one bit.
    ASSERT_EQ(Set(47, KSPROPERTY_AUDIO_AGC, 0, TRUE), STATUS_SUCCESS);
    LONG v = 0;
    // Set through node 47 and read through node 45: the state has to be shared, not kept once per
    // node.
    ASSERT_EQ(Get(45, KSPROPERTY_AUDIO_AGC, 0, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Mute(7, 1, true), STATUS_INVALID_PARAMETER);  // mono: channel 0 only
    EXPECT_EQ(Mute(3, 0, true), STATUS_INVALID_PARAMETER);  // no surround converter
}

TEST_F(Mixer, TheRecordMultiplexerAppliesTheSourcesGain) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    LONG source = 0;
    ASSERT_EQ(Get(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, &source), STATUS_SUCCESS);
    ASSERT_EQ(Set(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 7), STATUS_SUCCESS);  // microphone
    // The codec's source code differs from the multiplexer's input number: input 7 becomes 0 and
    // input 6 becomes 1, written to both halves of the register for left and right.
    EXPECT_EQ(Codec(0x1A), 0x0000);
    ASSERT_EQ(Level(35, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(Level(35, 1, 0), STATUS_SUCCESS);
    // Node 35 is the common record gain and node 31 the microphone's own level. With node 35 at 0
    // dB the gain is 15 less one step for each 3 dB, so -9 dB gives 15 - 3 = 12. The mono level
    // fills both channels.
    ASSERT_EQ(Level(31, 0, dB(-9)), STATUS_SUCCESS);  // gain 12 on both channels
    EXPECT_EQ(Codec(0x1C) & 0x0F0F, 0x0C0C);
    // A source that is not selected keeps its level until it is.
    ASSERT_EQ(Level(30, 0, dB(-3)), STATUS_SUCCESS);
    ASSERT_EQ(Level(30, 1, dB(-3)), STATUS_SUCCESS);
    EXPECT_EQ(Codec(0x1C) & 0x0F0F, 0x0C0C);
    ASSERT_EQ(Set(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 6), STATUS_SUCCESS);  // CD
    EXPECT_EQ(Codec(0x1A), 0x0101);
    // Selecting the source brings out its stored level: -3 dB is one step below 15, so 0x0E on
    // each side.
    EXPECT_EQ(Codec(0x1C) & 0x0F0F, 0x0E0E);
    // A quiet level is the field's bottom, never a wrapped-round gain.
    ASSERT_EQ(Level(30, 0, dB(-60)), STATUS_SUCCESS);
    // -60 dB would be 20 steps below 15. The negative result must be held at 0, because its low
    // four bits would otherwise read as a loud gain.
    EXPECT_EQ(Codec(0x1C) & 0x0F00, 0x0000);
    // The I2S input records nothing through the codec.
    ASSERT_EQ(Set(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 9), STATUS_SUCCESS);
    // Bit 15 is the mute of the record gain register, the same bit that node 36 sets.
    EXPECT_EQ(Codec(0x1C) & 0x8000, 0x8000);
    ASSERT_EQ(Get(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, &source), STATUS_SUCCESS);
    EXPECT_EQ(source, 9);
    for (LONG bad : {0, 10, -1}) EXPECT_EQ(Set(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, bad), STATUS_INVALID_PARAMETER);
    // A refused selection must leave the stored source alone.
    ASSERT_EQ(Get(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, &source), STATUS_SUCCESS);
    EXPECT_EQ(source, 9);
}

TEST_F(Mixer, LimitsLowerAndHideControls) {
    // The word 6 lowers the master by six steps of 1.5 dB, 9 dB in all, whereas 0x8000 is no
    // amount: it takes the CD input's level and mute nodes out of use.
    StartWithSettings({{"MaxMaster", Word(6)}, {"MaxCDIn", Word(0x8000)}, {"MaxRecMic", Word(10)},
                       {"MinChanGain", Word(0x1800)}});
    ASSERT_EQ(Level(23, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Codec(0x02) & 0x1F00, 6 << 8);  // the top of the control is 6 steps down
    LONG v;
    EXPECT_EQ(Get(14, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &v), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Level(14, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Mute(15, 0, true), STATUS_INVALID_PARAMETER);
    std::vector<uint8_t> room(72);
    // A hidden control answers a support query with STATUS_NOT_FOUND, but a get or set with
    // STATUS_INVALID_PARAMETER. The visible master, asked next with the same 72 bytes, shows that
    // the buffer is not the cause.
    EXPECT_EQ(Request(14, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_BASICSUPPORT, 0, &room).status,
              STATUS_NOT_FOUND);
    EXPECT_EQ(Request(23, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_BASICSUPPORT, 0, &room).status, STATUS_SUCCESS);
    // The record gain is lowered by 15 - 10 steps.
    ASSERT_EQ(Set(34, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 7), STATUS_SUCCESS);
    ASSERT_EQ(Level(35, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(Level(31, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Codec(0x1C) & 0x0F00, 10 << 8);
    // The setting is not taken as it stands: 0x1800 arrives as 0x800.
    EXPECT_EQ(gwMinChanGain, 0x800);
}

TEST_F(Mixer, DefaultsComeFromTheSettingsKey) {
    // A two-byte setting holds attenuation steps, one byte per channel: 0x0A05 is 10 steps (-15
    // dB) for channel 0 and 5 steps (-7.5 dB) for channel 1. The four-byte INMic is a level in
    // 1/65536 dB instead: 0xFFF70000 is -9 dB.
    StartWithSettings({{"Master", Word(0x0A05)}, {"PCBeep", Word(0x0003)}, {"INMic", {0x00, 0x00, 0xF7, 0xFF}},
                       {"Video", {1, 2, 3}}});
    LONG v = 0;
    ASSERT_EQ(Get(23, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, dB(-15));
    ASSERT_EQ(Get(23, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, dB(-7.5));
    EXPECT_EQ(Codec(0x02) & 0x1F1F, 0x0A05);
    ASSERT_EQ(Get(10, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, dB(-4.5));
    ASSERT_EQ(Get(31, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, dB(-9));
    ASSERT_EQ(Get(8, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, dB(-6));  // a value of the wrong size keeps the default
}

TEST_F(Mixer, TheTopologysParametersAreReadAndWrittenBack) {
    const std::string key = "\\Registry\\Machine\\Software\\UmoSnd\\Parameters";
    // Both values must be written before Start, which reads them. PMTimer is a four-byte number,
    // low byte first, and PMNeedEAPD a single byte.
    plat::nt::registry_set(key, "PMTimer", REG_BINARY, {0x34, 0x12, 0, 0});
    plat::nt::registry_set(key, "PMNeedEAPD", REG_BINARY, {1});
    auto o = sim::mirrow::Accelerator::Options{};
    o.audio_codec_config.vendor_id = 0x43525933;  // identifies as the 0x5930 family
    NewChip(o);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(gAcPm.wPmTimer, 0x1234);
    EXPECT_TRUE(gAcPm.bPmNeedEapd);
    EXPECT_TRUE(gAcPm.bBusy);
    EXPECT_TRUE(gbQuarrow);
    // The test did not set MaxChannel or PMDynamic, so finding them shows that the start writes
    // its own values back to the key. MaxChannel goes out as four bytes holding 2.
    auto channels = plat::nt::registry_get(key, "MaxChannel");
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(channels->data, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_TRUE(plat::nt::registry_get(key, "PMDynamic").has_value());
    // That codec's headphone output follows the master.
    ASSERT_EQ(Level(23, 0, dB(-6)), STATUS_SUCCESS);
    // -6 dB is 4 steps of 1.5 dB, here in register 0x04 and not in the master's own 0x02.
    EXPECT_EQ(Codec(0x04) & 0x1F00, 4 << 8);
    ASSERT_EQ(Mute(24, 0, true), STATUS_SUCCESS);
    EXPECT_EQ(Codec(0x04) & 0x8000, 0x8000);
}

}  // namespace
}  // namespace mirrow_test
