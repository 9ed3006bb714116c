// Node property requests of the topology as a client makes them: volume, mute, multiplexer and switch
// nodes, their channel rules, basic-support answers and buffer sizes, and the registers they reach.
#include <gmock/gmock.h>

#include <optional>

#include "topology.h"

using namespace ambrel_test;

namespace {

// The channel travels as the raw four bytes of the request's instance data, in native byte order.
// Tests that need a malformed instance pass their own shorter vector to Raw instead.
std::vector<uint8_t> Channel(LONG channel) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &channel, 4);
    return v;
}

// Copying with memcpy lets the offset fall anywhere in a byte buffer, whatever its alignment.
// There is no bounds check, so offset + 4 must not exceed the size of the vector.
LONG AsLong(const std::vector<uint8_t>& v, size_t offset = 0) {
    LONG x;
    std::memcpy(&x, v.data() + offset, 4);
    return x;
}

// Shared by the node tests: Get and Set send one LONG through Node, Basic sends a buffer of chosen
// size through Raw, and Reg then shows what arrived in the codec. A test has to call Start or
// StartInMode before any of them.
class PropertyTest : public TopologyTest {
protected:
    // The value starts as 0x5A5A, so a handler that reports success without writing anything is
    // not mistaken for one that answered 0. The status is only an EXPECT, so the caller gets the
    // value back even after a mismatch.
    LONG Get(ULONG node, ULONG id, LONG channel, NTSTATUS expect = STATUS_SUCCESS) {
        LONG v = 0x5A5A;
        EXPECT_EQ(Node(node, id, KSPROPERTY_TYPE_GET, channel, &v).status, expect) << node << " " << id;
        return v;
    }
    // The handler works on this function's own copy of the value, so an adjustment it writes back
    // is not visible to the caller. Dac below is the helper that returns such adjustments.
    NTSTATUS Set(ULONG node, ULONG id, LONG channel, LONG value) {
        return Node(node, id, KSPROPERTY_TYPE_SET, channel, &value).status;
    }
    // Basic support with a value buffer of `size` bytes.
    plat::portcls::PropertyResult Basic(ULONG node, ULONG id, size_t size, std::vector<uint8_t>* out) {
        // Refilling on each call lets a test reuse one vector for several sizes, and 0xEE keeps
        // bytes the handler left alone apart from zeros it wrote. A size of 0 gives an empty
        // buffer, which is how a client asks for the size it needs.
        out->assign(size, 0xEE);
        return Raw(node, id, KSPROPERTY_TYPE_BASICSUPPORT, Channel(0), out);
    }
    // Tests name registers by byte offset while CodecReg counts 16-bit registers, so offset 0x10
    // becomes index 8.
    uint16_t Reg(unsigned offset) { return CodecReg(offset / 2); }
};

// Two results are compared for each set: the register holds the step count, while a read returns
// the exact value the client asked for. For -6.7 dB the field holds 13 steps, which is -7.5 dB,
// yet the read still gives -439091.
TEST_F(PropertyTest, VolumeSetsQuantiseToTheirFieldsAndKeepTheRequestedValue) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    struct Case {
        LONG channel, value;
        uint16_t mask, expect;
    } cases[] = {
        {0, -6 * kDb, 0x1F00, 12 << 8},        // -6 dB: 12 steps of 1.5 dB below +12 dB
        {0, -439091, 0x1F00, 13 << 8},         // -6.7 dB: the first step at or beyond
        {1, (LONG)0x80000000, 0x001F, 31},     // minus infinity: the minimum
        {0, 40 * kDb, 0x1F00, 0},              // above the maximum: 0 steps
        {-1, -60 * kDb, 0x1F1F, 0x1F1F},       // both halves
    };
    // Channel 0 lands in the high byte and channel 1 in the low byte of register 0x10, so the mask
    // picks the half the case has written. Channel -1 writes both: -60 dB would need 48 steps and
    // is held at the field's 31, giving 0x1F1F.
    for (const Case& c : cases) {
        EXPECT_EQ(Set(NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, c.channel, c.value), STATUS_SUCCESS);
        EXPECT_EQ(Reg(0x10) & c.mask, c.expect) << c.value;
        EXPECT_EQ(Get(NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, c.channel), c.value);
    }
    EXPECT_EQ(Set(NODE_PCBEEP_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, -9 * kDb), STATUS_SUCCESS);
    // The shift binds tighter than the mask, so this reads the four bits above bit 0. The steps
    // are 3 dB here, and -9 dB makes 3 of them.
    EXPECT_EQ(Reg(0x0A) >> 1 & 0xF, 3);
}

// All record sources share the gain register 0x1C. The driver therefore has to remember the gain
// of each source and write it only while that source is selected, or when it becomes selected.
TEST_F(PropertyTest, RecordGainReachesTheCodecOnlyForTheSelectedSource) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    CMiniportTopology* t = Topology();
    const ULONG micPin = t->GetRecSelectPin(0), cdPin = t->GetRecSelectPin(1);
    // The rest of the test routes to the CD source, so it needs a real pin number here and not the
    // all-ones value.
    ASSERT_NE(cdPin, 0xFFFFFFFFu);
    ASSERT_EQ(Set(NODE_WAVEIN_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, (LONG)micPin), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x1A), 0x0000);
    EXPECT_EQ(Set(NODE_MIC_RECORD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 5 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x1C) & 0x0F0F, 0x0404);  // +5 dB counted up from 0: 4 steps, both halves for a mono source
    // The snapshot holds the microphone gain. The two CD gains set next are accepted and
    // remembered, but the register must still equal the snapshot because the CD is not the
    // selected source.
    const uint16_t before = Reg(0x1C);
    EXPECT_EQ(Set(NODE_CD_RECORD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 3 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Set(NODE_CD_RECORD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, 9 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x1C), before);
    // Bit 15 is set directly in the simulated codec, without the driver taking part. The later
    // value of 0x0206 then proves that selecting a source also clears the mute and does not merely
    // write the gains.
    hub->codec(0)->poke(0x1C / 2, Reg(0x1C) | 0x8000);
    EXPECT_EQ(Set(NODE_WAVEIN_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, (LONG)cdPin), STATUS_SUCCESS);
    // The source number is written to both halves of the register, so source 1 reads as 0x0101.
    EXPECT_EQ(Reg(0x1A), 0x0101);
    EXPECT_EQ(Reg(0x1C), 0x0206);  // CD gains 2 and 6 steps, unmuted
    EXPECT_EQ(Get(NODE_WAVEIN_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0), (LONG)cdPin);
    // A pin the mux does not map changes nothing.
    EXPECT_EQ(Set(NODE_WAVEIN_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 40), STATUS_UNSUCCESSFUL);
    // The failed request for pin 40 must leave the earlier routing in place.
    EXPECT_EQ(Reg(0x1A), 0x0101);
}

// The microphone volume and the other mono output volume share register 0x06. Selection value 2
// sets bit 0x0200 of register 0x20 and brings in the microphone volume, and value 1 clears that
// bit again.
TEST_F(PropertyTest, MonoOutSelectChoosesTheVolumeThatReachesTheMonoOutput) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Set(NODE_MONOOUT_MIC_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, -12 * kDb), STATUS_SUCCESS);
    // Taken after the microphone volume was set but before it is selected. The later EXPECT_NE
    // shows that the value reached the register through the selection and not through the set.
    const uint16_t mono = Reg(0x06);
    EXPECT_EQ(Set(NODE_MONOOUT_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 2), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x20) & 0x0200, 0x0200);
    // -12 dB is 8 steps of 1.5 dB down from 0 dB.
    EXPECT_EQ(Reg(0x06) & 0x1F, 8);
    EXPECT_NE(Reg(0x06), mono);
    EXPECT_EQ(Get(NODE_MONOOUT_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0), 2);
    EXPECT_EQ(Set(NODE_MONOOUT_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 3), STATUS_INVALID_PARAMETER);
    // The refused value 3 must not replace the remembered selection.
    EXPECT_EQ(Get(NODE_MONOOUT_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0), 2);
    EXPECT_EQ(Set(NODE_MONOOUT_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, 0, 1), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x20) & 0x0200, 0);
}

// Which channels a node takes depends on its shape: a mono node takes only channel 0 of those
// tried, while the stereo line-in volume takes 0 and 1 but refuses 2 and -2. In this master mode
// the master volume refuses channel 2, and the master mute already refuses channel 1.
TEST_F(PropertyTest, ChannelRulesFollowTheNodeShape) {
    ASSERT_EQ(StartInMode(MASTER_VOLUME_MODE_SNDVOL32), STATUS_SUCCESS);
    struct Case {
        ULONG node, id;
        LONG channel;
        NTSTATUS status;
    } cases[] = {
        {NODE_MIC_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, STATUS_INVALID_PARAMETER},
        {NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, STATUS_SUCCESS},
        {NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 2, STATUS_INVALID_PARAMETER},
        {NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, -2, STATUS_INVALID_PARAMETER},
        {NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 2, STATUS_INVALID_PARAMETER},
        {NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 1, STATUS_SUCCESS},
        {NODE_MIC_MUTE, KSPROPERTY_AUDIO_MUTE, 1, STATUS_INVALID_PARAMETER},
        {NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 1, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Set(c.node, c.id, c.channel, 0), c.status) << c.node << " channel " << c.channel;
    // A mute read asks for one exact channel.
    Get(NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 1, STATUS_INVALID_PARAMETER);
    // Channel -1 may address both halves in a volume read, but a mute read refuses it. Channel 1
    // is refused as well, although the table above sets the same mute through it.
    Get(NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, -1, STATUS_INVALID_PARAMETER);
    // Any nonzero value means muted. The 7 sets bit 15 of the register and reads back as 1, not as
    // 7.
    EXPECT_EQ(Set(NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 0, 7), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x10) & 0x8000, 0x8000);
    EXPECT_EQ(Get(NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 0), 1);
}

// In this mode the master node has six channels, numbered 0 to 5, and its basic-support answer
// grows with them. The full volume answer is 56 bytes of headers plus six 16-byte ranges, which
// makes 152.
TEST_F(PropertyTest, MultichannelMasterPassesEachOfItsChannels) {
    ASSERT_EQ(StartInMode(MASTER_VOLUME_MODE_MULTICHANNEL), STATUS_SUCCESS);
    for (LONG ch = 0; ch < 6; ++ch) EXPECT_EQ(Set(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, ch, -3 * kDb), STATUS_SUCCESS);
    // Channel 6 is the first one past the end. Channels 4 and 5 then show that a mute stays with
    // its own channel.
    EXPECT_EQ(Set(NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 6, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 4, 1), STATUS_SUCCESS);
    EXPECT_EQ(Get(NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 4), 1);
    EXPECT_EQ(Get(NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 5), 0);
    std::vector<uint8_t> v;
    // 72 bytes would hold the whole answer of a single-range node but not this one. The handler
    // falls back to the 40-byte description, whose size field at offset 4 still tells the client
    // to come back with 152.
    auto r = Basic(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, &v);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.value_size, 40u);
    EXPECT_EQ(AsLong(v, 4), 152);
    EXPECT_EQ(AsLong(v, 32), 6);
    r = Basic(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 152, &v);
    EXPECT_EQ(r.value_size, 152u);
    EXPECT_EQ(AsLong(v, 40), KSPROPERTY_MEMBER_STEPPEDRANGES);
    EXPECT_EQ(AsLong(v, 48), 6);
    EXPECT_EQ(AsLong(v, 52), KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL);
    // Offset 136 is the step of the last channel's range: 56 + 5 * 16. Its minimum follows 8 bytes
    // later and is 31 steps of 98304 below zero, or -46.5 dB.
    EXPECT_EQ(AsLong(v, 136), 98304);
    EXPECT_EQ(AsLong(v, 144), -3047424);  // five-bit master
    // A mute has no ranges to list, so its full answer ends after the members header at 56 bytes.
    // The channel count still sits at offset 48.
    r = Basic(NODE_MASTER_MUTE, KSPROPERTY_AUDIO_MUTE, 56, &v);
    EXPECT_EQ(AsLong(v, 48), 6);
}

// One request size and the answer expected for it. The name becomes part of the test name, so it
// has to be unique and free of spaces and punctuation. The value_size is what the handler reports:
// the bytes written on success, or the bytes needed when an empty buffer asks.
struct BasicCase {
    const char* name;
    ULONG node, id;
    size_t size;
    NTSTATUS status;
    ULONG value_size;
    LONG description_size;  // 0: only the access flags (or nothing) written
};

class BasicSupportTest : public PropertyTest, public ::testing::WithParamInterface<BasicCase> {};

// The answer comes in tiers. Size 0 reports the full size with an overflow status, 1 to 3 bytes
// are refused, 4 to 39 get the access flags alone, and from 40 bytes the description is added. The
// members follow only when the whole answer fits, so 71 bytes yield the same 40 as an exact 40
// would.
TEST_P(BasicSupportTest, AnswersAsMuchAsTheBufferHolds) {
    const BasicCase& c = GetParam();
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    std::vector<uint8_t> v;
    auto r = Basic(c.node, c.id, c.size, &v);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.value_size, c.value_size);
    if (c.size >= 4 && NT_SUCCESS(c.status)) {
        // 0x203 combines the get, set and basic-support flags.
        EXPECT_EQ(AsLong(v), 0x203);
    }
    // The description size names the full answer even when only 40 bytes were written. The
    // property type set starts at offset 8, and only cases with a buffer of at least 40 bytes set
    // this field, so the comparison stays inside the vector.
    if (c.description_size) {
        EXPECT_EQ(AsLong(v, 4), c.description_size);
        EXPECT_EQ(std::memcmp(v.data() + 8, &KSPROPTYPESETID_General, 16), 0);
    }
}

// The sizes sit on both sides of each tier boundary. Handlers differ on refusals: a short volume
// or mute buffer reports 0 bytes, a short tone buffer reports 4, and the 3D enable node rejects
// basic support altogether.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BasicSupportTest,
    ::testing::Values(
        BasicCase{"VolumeNone", NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, STATUS_BUFFER_OVERFLOW, 72, 0},
        BasicCase{"VolumeShort", NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 3, STATUS_BUFFER_TOO_SMALL, 0, 0},
        BasicCase{"VolumeFlags", NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 39, STATUS_SUCCESS, 4, 0},
        BasicCase{"VolumeDescription", NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 71, STATUS_SUCCESS, 40, 72},
        BasicCase{"VolumeFull", NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, STATUS_SUCCESS, 72, 72},
        BasicCase{"MuteNone", NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 0, STATUS_BUFFER_OVERFLOW, 56, 0},
        BasicCase{"MuteShort", NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 3, STATUS_BUFFER_TOO_SMALL, 0, 0},
        BasicCase{"MuteDescription", NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 55, STATUS_SUCCESS, 40, 56},
        BasicCase{"MuteFull", NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, 56, STATUS_SUCCESS, 56, 56},
        BasicCase{"ToneShort", NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, 3, STATUS_BUFFER_TOO_SMALL, 4, 0},
        BasicCase{"ToneDescription", NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, 40, STATUS_SUCCESS, 40, 72},
        BasicCase{"ToneOnTheOtherNode", NODE_BASS, KSPROPERTY_AUDIO_TREBLE, 72, STATUS_INVALID_PARAMETER, 72, 0},
        BasicCase{"DepthFull", NODE_3D_DEPTH, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, STATUS_SUCCESS, 72, 72},
        BasicCase{"EnableFull", NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, 72, STATUS_INVALID_DEVICE_REQUEST, 0, 0},
        BasicCase{"SpdifAsAdvertised", NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, 72, STATUS_SUCCESS, 72, 72}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PropertyTest, RangesCarryTheNodesBounds) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    struct Case {
        ULONG node, id;
        LONG type, step, minimum, maximum;
    } cases[] = {
        {NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, VT_I4, 98304, -2260992, 786432},
        {NODE_PCBEEP_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, VT_I4, 196608, -2949120, 0},
        {NODE_MIC_RECORD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, VT_I4, 98304, 0, 1474560},
        {NODE_3D_DEPTH, KSPROPERTY_AUDIO_VOLUMELEVEL, VT_I4, 1, 0, 15},
        {NODE_BASS, KSPROPERTY_AUDIO_BASS, VT_I4, 98304, -688128, 688128},  // with the LSB: 1.5 dB steps
        {NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, VT_UI4, 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v;
        ASSERT_EQ(Basic(c.node, c.id, 72, &v).status, STATUS_SUCCESS) << c.node;
        EXPECT_EQ(AsLong(v, 24), c.type);
        // There is a single range even for the stereo line-in node. It starts at offset 56 with
        // the step, and the minimum and maximum are at 64 and 68.
        EXPECT_EQ(AsLong(v, 32), 1);
        EXPECT_EQ(AsLong(v, 56), c.step) << c.node;
        EXPECT_EQ(AsLong(v, 64), c.minimum);
        EXPECT_EQ(AsLong(v, 68), c.maximum);
    }
}

// The instance and the value are shortened separately, each from 4 to 3 bytes, so that a refusal
// can only come from the buffer under test. The answer must also name the 4 bytes needed, since a
// client uses that to size its next request.
TEST_F(PropertyTest, EveryHandlerRefusesBuffersShortByOneByte) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    struct Case {
        ULONG node, id;
        bool instance;
    } cases[] = {
        {NODE_LINEIN_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, true}, {NODE_LINEIN_MUTE, KSPROPERTY_AUDIO_MUTE, true},
        {NODE_WAVEIN_SELECT, KSPROPERTY_AUDIO_MUX_SOURCE, false}, {NODE_MIC_BOOST, KSPROPERTY_AUDIO_AGC, true},
        {NODE_3D_DEPTH, KSPROPERTY_AUDIO_VOLUMELEVEL, true},      {NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, true},
        {NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, true},          {NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, true},
        {NODE_MIC_VOLUME, KSPROPERTY_AUDIO_CPU_RESOURCES, false},
    };
    for (const Case& c : cases)
        for (ULONG verb : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
            // CPU resources can only be read, so there is no set request to try.
            if (c.id == KSPROPERTY_AUDIO_CPU_RESOURCES && verb == KSPROPERTY_TYPE_SET) continue;
            // Multiplexer and CPU resource requests are left out here because the short-instance
            // check is not expected of them.
            if (c.instance) {
                std::vector<uint8_t> value(4, 0);
                auto r = Raw(c.node, c.id, verb, std::vector<uint8_t>(3), &value);
                EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL) << c.node;
                EXPECT_EQ(r.instance_size, 4u);
            }
            std::vector<uint8_t> value(3, 0);
            auto r = Raw(c.node, c.id, verb, Channel(0), &value);
            EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL) << c.node << " verb " << verb;
            EXPECT_EQ(r.value_size, 4u);
        }
}

TEST_F(PropertyTest, CpuResourcesAnswerNotHostCpuOnEveryNode) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* d = Filter();
    // Walking the filter descriptor covers each node the running topology published, without a
    // list to maintain here. The expected answer is 0, and the 0xEE fill makes sure that the
    // handler wrote it.
    for (ULONG n = 0; n < d->NodeCount; ++n) {
        std::vector<uint8_t> v(4, 0xEE);
        auto r = plat::portcls::property(fdo, "Topology", plat::portcls::Target::Node, n, KSPROPSETID_Audio,
                                         KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, Channel(0), &v);
        EXPECT_EQ(r.status, STATUS_SUCCESS) << n;
        EXPECT_EQ(AsLong(v), 0);
    }
}

// Switches reduce the client's value to on or off before storing it: 5 on the microphone boost
// reads back as 1. Where a register is checked, only the switch's own bit is tested, as other
// controls share the register.
TEST_F(PropertyTest, SwitchNodesKeepOnOffAndReachTheirBits) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    EXPECT_EQ(Set(NODE_MIC_BOOST, KSPROPERTY_AUDIO_AGC, 0, 5), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x0E) & 0x0040, 0x0040);
    EXPECT_EQ(Get(NODE_MIC_BOOST, KSPROPERTY_AUDIO_AGC, 0), 1);
    EXPECT_EQ(Set(NODE_MIC_BOOST, KSPROPERTY_AUDIO_AGC, 1, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(NODE_MIC_BOOST, KSPROPERTY_AUDIO_AGC, 2, 1), STATUS_INVALID_PARAMETER);
    // The 3D switch is a mute to clients.
    EXPECT_EQ(Set(NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, 0, 1), STATUS_SUCCESS);
    // The sense is inverted: muting the 3D node clears the enable bit 0x2000, and unmuting sets
    // it.
    EXPECT_EQ(Reg(0x20) & 0x2000, 0);
    EXPECT_EQ(Get(NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, 0), 1);
    // Channel -1 is accepted here and lands on the same single switch that channel 0 reads next.
    EXPECT_EQ(Set(NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, -1, 0), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x20) & 0x2000, 0x2000);
    EXPECT_EQ(Get(NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, 0), 0);
    EXPECT_EQ(Set(NODE_3D_ENABLE, KSPROPERTY_AUDIO_MUTE, 1, 0), STATUS_INVALID_PARAMETER);
    // The depth takes the client's value masked to its field and answers it back unchanged.
    const uint16_t r22 = Reg(0x22) & 0xFFF0;
    EXPECT_EQ(Set(NODE_3D_DEPTH, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 0x1237), STATUS_SUCCESS);
    // Of 0x1237 only the low four bits fit the field, giving 7. The upper twelve bits of the
    // register have to survive the write, which is why they were saved beforehand.
    EXPECT_EQ(Reg(0x22), r22 | 0x7);
    EXPECT_EQ(Get(NODE_3D_DEPTH, KSPROPERTY_AUDIO_VOLUMELEVEL, 0), 0x1237);
    EXPECT_EQ(Set(NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Get(NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, 0), 0);
    // The S/PDIF state is checked through the topology's own flag. It starts from an explicit off,
    // so the 9 that follows has to switch it on.
    EXPECT_FALSE(Topology()->m_bSpdifOn);
    EXPECT_EQ(Set(NODE_SPDIF_ENABLE, KSPROPERTY_AUDIO_AGC, 0, 9), STATUS_SUCCESS);
    EXPECT_TRUE(Topology()->m_bSpdifOn);
}

// Bass and treble have separate property ids, and the node has to agree with the id: a treble
// request on the bass node is refused, and so is channel 1. Both controls share register 0x08,
// treble in the low four bits and bass in bits 8 to 11.
TEST_F(PropertyTest, ToneIdsMustMatchTheirNodes) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    EXPECT_EQ(Set(NODE_BASS, KSPROPERTY_AUDIO_TREBLE, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(NODE_BASS, KSPROPERTY_AUDIO_BASS, 1, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, 0, 3 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Get(NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, -1), 3 * kDb);
    EXPECT_EQ(Reg(0x08) & 0x0F, 5);  // 1.5 dB steps: 10.5 down to 3 dB
    // A tone node answers even when its control did not come up.
    Topology()->m_bNodeEnabled[NODE_BASS] = FALSE;
    EXPECT_EQ(Set(NODE_BASS, KSPROPERTY_AUDIO_BASS, 0, -3 * kDb), STATUS_SUCCESS);
    // From +10.5 dB down to -3 dB is 13.5 dB, or 9 steps of 1.5 dB.
    EXPECT_EQ(Reg(0x08) >> 8 & 0x0F, 9);
}

// Without the lowest bit the codec moves in 3 dB steps, but the field keeps its 1.5 dB scale. The
// step count therefore has to be doubled before it is written, which yields only even values.
TEST_F(PropertyTest, CoarseToneStepsLandOnTheFieldsScale) {
    auto c = sim::ambrel::generic_codec();
    c.bass_treble_lsb = false;
    ASSERT_EQ(Start(c), STATUS_SUCCESS);
    // 3 dB steps from +10.5 dB: +3 dB is reached after 3 of them (+1.5 dB), 6 in the 1.5 dB field.
    EXPECT_EQ(Set(NODE_TREBLE, KSPROPERTY_AUDIO_TREBLE, 0, 3 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x08) & 0x0F, 6);
    EXPECT_EQ(Set(NODE_BASS, KSPROPERTY_AUDIO_BASS, 0, -20 * kDb), STATUS_SUCCESS);
    // The -20 dB request is first held at the minimum, 21 dB below the top. That is 7 coarse
    // steps, written as 14.
    EXPECT_EQ(Reg(0x08) >> 8 & 0x0F, 14);  // the minimum, -10.5 dB
}

// Clearing the enable flag after the start shuts off both the set and the basic-support request of
// a volume node. The tone nodes above differ: they ignore this flag.
TEST_F(PropertyTest, DisabledNodesAreNotSupported) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Topology()->m_bNodeEnabled[NODE_CD_VOLUME] = FALSE;
    EXPECT_EQ(Set(NODE_CD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 0), STATUS_NOT_SUPPORTED);
    std::vector<uint8_t> v;
    EXPECT_EQ(Basic(NODE_CD_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, &v).status, STATUS_NOT_SUPPORTED);
}

// The wave filter's DAC node and the topology filter's private set.
class FilterPropertyTest : public PropertyTest {
protected:
    // The value travels both ways: it is copied in before the request and copied back afterwards,
    // whatever the status. A caller thus sees the configuration the driver adjusted it to, even
    // when the request failed. Copying at most 4 bytes lets a test pass a short size without
    // touching memory past the LONG.
    plat::portcls::PropertyResult Dac(ULONG id, ULONG verb, LONG* value, size_t size = 4, ULONG node = WAVENODE_DAC) {
        std::vector<uint8_t> v(size);
        std::memcpy(v.data(), value, std::min<size_t>(size, 4));
        auto r = plat::portcls::property(fdo, "Wave", plat::portcls::Target::Node, node, KSPROPSETID_Audio, id, verb,
                                         {}, &v);
        std::memcpy(value, v.data(), std::min<size_t>(size, 4));
        return r;
    }
    // A missing value and one of the wrong size both give an empty optional, which compares
    // unequal to any number, so the tests fail plainly instead of comparing stray bytes.
    std::optional<ULONG> StoredConfig() {
        auto v = plat::nt::registry_get(DriverKey() + "\\Settings", "Speaker Configuration");
        if (!v || v->data.size() != 4) return std::nullopt;
        ULONG x;
        std::memcpy(&x, v->data.data(), 4);
        return x;
    }
    // These requests go to the filter itself and carry no instance data. The size of the caller's
    // vector is the buffer size the handler sees, so it has to be set before each call.
    plat::portcls::PropertyResult Private(ULONG id, std::vector<uint8_t>* v) {
        return plat::portcls::property(fdo, "Topology", plat::portcls::Target::Filter, 0, kPrivateSet, id,
                                       KSPROPERTY_TYPE_GET, {}, v);
    }
    static constexpr GUID kPrivateSet = {0x9401F565, 0xBD8D, 0x4483, {0xAE, 0xD9, 0xBE, 0x93, 0x82, 0x23, 0x0E, 0x78}};
};

// A request for more speakers than the codec can drive still succeeds, but is reduced: 5.1 becomes
// quad on four channels. The adjusted value, not the requested one, is what the caller, the
// registry and a later read must all show.
TEST_F(FilterPropertyTest, ChannelConfigurationAdjustsToThePlaybackSide) {
    auto quad = PlainCodec();
    quad.ext_audio_id |= 0x0080;  // surround converters: four channels
    ASSERT_EQ(Start(quad, [this] { SetDword("Settings", "Speaker Configuration", KSAUDIO_SPEAKER_STEREO); }),
              STATUS_SUCCESS);
    struct Case {
        LONG requested, adjusted;
    } cases[] = {{KSAUDIO_SPEAKER_5POINT1, KSAUDIO_SPEAKER_QUAD}, {KSAUDIO_SPEAKER_MONO, KSAUDIO_SPEAKER_MONO},
                 {0, KSAUDIO_SPEAKER_QUAD}, {KSAUDIO_SPEAKER_STEREO, KSAUDIO_SPEAKER_STEREO}};
    // The order matters. Each case differs from the configuration in force before it, and the last
    // one leaves stereo active for the repeated request after the loop.
    for (const Case& c : cases) {
        LONG v = c.requested;
        EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_SET, &v).status, STATUS_SUCCESS);
        EXPECT_EQ(v, c.adjusted);
        EXPECT_EQ(StoredConfig(), (ULONG)c.adjusted);
        LONG back = 0;
        EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_GET, &back).status, STATUS_SUCCESS);
        EXPECT_EQ(back, c.adjusted);
    }
    // The same value again writes nothing.
    plat::nt::registry_set(DriverKey() + "\\Settings", "Speaker Configuration", REG_BINARY, {9, 9, 9, 9});
    LONG v = KSAUDIO_SPEAKER_STEREO;
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_SET, &v).status, STATUS_SUCCESS);
    // The marker bytes are still there, which proves that a request equal to the current
    // configuration does not touch the registry.
    EXPECT_EQ(StoredConfig(), 0x09090909u);
}

// While a playback stream is open, a new configuration is adjusted and stored but not put into
// force. The caller gets an invalid-state status, the registry already holds 5.1, and a read still
// answers stereo.
TEST_F(FilterPropertyTest, ChangesWhilePlayingWaitForTheNextStream) {
    ASSERT_EQ(Start(SixChannelCodec(), [this] { SetDword("Settings", "Speaker Configuration", KSAUDIO_SPEAKER_STEREO); }),
              STATUS_SUCCESS);
    ASSERT_EQ(Open(WAVEPIN_WAVEOUT, plat::portcls::pcm_range(48000, 48000, 2)), STATUS_SUCCESS);
    LONG v = 0x107;
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_SET, &v).status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(v, KSAUDIO_SPEAKER_5POINT1);
    EXPECT_EQ(StoredConfig(), (ULONG)KSAUDIO_SPEAKER_5POINT1);
    LONG back = 0;
    Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_GET, &back);
    EXPECT_EQ(back, KSAUDIO_SPEAKER_STEREO);
    LONG g = -77;
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, KSPROPERTY_TYPE_SET, &g).status, STATUS_INVALID_DEVICE_STATE);
    Dac(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, KSPROPERTY_TYPE_GET, &back);
    // The refused geometry was not taken over, so the read gives the wide setting that was in
    // force before.
    EXPECT_EQ(back, KSAUDIO_STEREO_SPEAKER_GEOMETRY_WIDE);
    // Dropping the pins closes the open stream. The same geometry request, refused a moment ago,
    // now has to succeed and read back as -77.
    pins.clear();
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, KSPROPERTY_TYPE_SET, &g).status, STATUS_SUCCESS);
    Dac(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, KSPROPERTY_TYPE_GET, &back);
    EXPECT_EQ(back, -77);
}

// A 3-byte buffer is refused with the needed size of 4, as on the topology nodes. The ADC node
// does not know the configuration property at all, so its status is not-found and not a size
// error.
TEST_F(FilterPropertyTest, DacRequestsCheckSizeAndNode) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    LONG v = 0;
    for (ULONG id : {KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY}) {
        auto r = Dac(id, KSPROPERTY_TYPE_GET, &v, 3);
        EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(r.value_size, 4u);
    }
    // The ADC node answers CPU resources alone.
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_GET, &v, 4, WAVENODE_ADC).status, STATUS_NOT_FOUND);
    // Starting from 7 shows that the handler really wrote the 0.
    v = 7;
    EXPECT_EQ(Dac(KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, &v, 4, WAVENODE_ADC).status, STATUS_SUCCESS);
    EXPECT_EQ(v, 0);
}

// The private set has its own size rules: a short buffer gives an invalid-parameter status, not
// buffer-too-small, along with the size required. That is 4 bytes for a feature, 256 for a
// register dump and 2 for a single word.
TEST_F(FilterPropertyTest, PrivateSetReadsFeaturesAndRegisters) {
    ASSERT_EQ(Start(SixChannelCodec()), STATUS_SUCCESS);
    std::vector<uint8_t> v(4);
    EXPECT_EQ(Private(FEATURE_SURROUND, &v).status, STATUS_SUCCESS);
    EXPECT_EQ(AsLong(v), 1);
    EXPECT_EQ(Private(FEATURE_SPDIF, &v).status, STATUS_SUCCESS);
    EXPECT_EQ(AsLong(v), 0);
    v.assign(3, 0);
    auto r = Private(5, &v);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.value_size, 4u);
    v.assign(255, 0);
    r = Private(30, &v);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.value_size, 256u);
    // A larger buffer is accepted, and the reported size is still the 256 bytes the dump fills.
    v.assign(300, 0);
    r = Private(30, &v);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.value_size, 256u);
    uint16_t reg;
    // Each register takes two bytes of the dump, so register index 1 is at byte 2. The 64
    // registers fill the first 128 bytes, and the other half must be zero.
    std::memcpy(&reg, v.data() + 2, 2);
    EXPECT_EQ(reg, CodecReg(1));
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 128, v.begin() + 256), std::vector<uint8_t>(128, 0));
    v.assign(256, 0);
    r = Private(31, &v);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(v, std::vector<uint8_t>(256, 0xFF));
    std::vector<uint8_t> a(2), b(2), id1(2);
    EXPECT_EQ(Private(34, &a).status, STATUS_SUCCESS);
    EXPECT_EQ(Private(35, &b).status, STATUS_SUCCESS);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Private(32, &id1).status, STATUS_SUCCESS);
    // The word arrives low byte first. CodecReg takes an index, so 0x3E is the register at byte
    // offset 0x7C.
    EXPECT_EQ(id1[0] | id1[1] << 8, CodecReg(0x3E));
    v.assign(1, 0);
    r = Private(33, &v);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.value_size, 2u);
}

// The dump reads the registers in order and ends with an error at the first one the codec does not
// support. The reported size is the number of bytes filled until then: 23 registers of two bytes,
// or 0x2E, which equals the offset of the failing register.
TEST_F(FilterPropertyTest, PrivateRegisterDumpStopsAtARegisterTheCodecLacks) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    std::vector<uint8_t> v(256, 0);
    auto r = Private(30, &v);
    EXPECT_EQ(r.status, STATUS_NOT_SUPPORTED);  // 0x2E, the surround rate, on a stereo codec
    EXPECT_EQ(r.value_size, 0x2Eu);
}

}  // namespace
