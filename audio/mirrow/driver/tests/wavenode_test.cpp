// The wave filter's node properties on an open stream: volume and balance into the channels'
// attenuation and pan, mute, the converter's rate, and the requests they refuse.
#include <gtest/gtest.h>

#include "mirrow/driver/mixerprop.h"
#include "portcls/ksaudio.h"
#include "wave_fixture.h"

namespace mirrow_test {
namespace {

// As a signed LONG this is -6193152, which is -94.5 dB in units of 1/65536 dB.
constexpr LONG kFloor = (LONG)0xFFA18000;
// The cast drops any fraction, so whole and half decibels convert exactly: dB(-12) is -786432.
constexpr LONG dB(double v) { return (LONG)(v * 65536); }

// Drives the filter's nodes through raw property requests, then reads the chip's registers to see
// what reached the hardware.
class Nodes : public WaveMachine {
protected:
    // The gain is assigned after the base set-up so that every test starts from 0xFFF, whatever an
    // earlier test left in this global.
    void SetUp() override {
        WaveMachine::SetUp();
        gwMinChanGain = 0xFFF;
    }
    // The value buffer goes both ways: it carries the data of a SET and gives the room for a GET,
    // so its size is part of the request. A null pin sends the request without a stream.
    plat::portcls::PropertyResult Request(plat::portcls::WavePciPin* pin, ULONG node, ULONG id, ULONG verb,
                                          std::vector<uint8_t> instance, std::vector<uint8_t>* value) {
        return plat::portcls::property(fdo, "Wave", plat::portcls::Target::Node, node, KSPROPSETID_Audio, id, verb,
                                       std::move(instance), value, pin ? pin->stream() : nullptr);
    }
    static std::vector<uint8_t> Long(LONG v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    // The channel travels as the instance data and the level as the value, both as four raw bytes.
    NTSTATUS Set(plat::portcls::WavePciPin* pin, ULONG node, ULONG id, LONG channel, LONG v) {
        auto value = Long(v);
        return Request(pin, node, id, KSPROPERTY_TYPE_SET, Long(channel), &value).status;
    }
    // A failed status is only recorded, because a function that returns a value can't use ASSERT;
    // the buffer starts as zeros, so v is read from initialised bytes either way.
    LONG Get(plat::portcls::WavePciPin* pin, ULONG node, ULONG id, LONG channel) {
        std::vector<uint8_t> value(4);
        EXPECT_EQ(Request(pin, node, id, KSPROPERTY_TYPE_GET, Long(channel), &value).status, STATUS_SUCCESS);
        LONG v;
        std::memcpy(&v, value.data(), 4);
        return v;
    }
    // A channel's pan field (sign 0x40, step 0-63) and 12-bit attenuation as the chip holds them.
    uint32_t Pan(ULONG channel) { return (Bank(channel, 0xF0) >> 24) & 0x7F; }
    uint32_t Attenuation(ULONG channel) { return Bank(channel, 0xF0) & 0xFFF; }
};

// Both sides share one attenuation field, so the louder side sets it and the difference becomes
// pan. In the -6/-12 dB row the sides are 512 and 1024: the channel gets 512, and 512 * 63 / 3583
// gives pan step 9, with 0x40 set because the left is louder.
TEST_F(Nodes, VolumeSetsTheLouderSidesAttenuationAndTheBalanceAsPan) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    const ULONG ch = StreamOf(pin)->Channel;
    struct Case {
        LONG left, right;
        USHORT min_gain;
        uint32_t pan, attenuation;
    } cases[] = {
        {dB(-12), dB(-12), 0xFFF, 0x00, 1024},  // equal sides: no pan
        {0, kFloor, 0xFFF, 0x40 | 63, 0},       // right off: full left, the left side's level
        {kFloor, 0, 0xFFF, 63, 0},              // left off: full right
        {dB(-6), dB(-12), 0xFFF, 0x40 | 9, 512},  // (1024 - 512) * 63 / (0xFFF - 512)
        {dB(-12), dB(-12), 0, 0x00, 0},         // no minimum gain: every level but the floor is full
        {kFloor, kFloor, 0, 0x40 | 63, 0xFFE},  // the floor stays off (within the volume word's rounding)
    };
    // The rows run on one open pin, so each starts from the levels the row before left. The
    // registers are checked only after both sides are set.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right << " gain " << c.min_gain);
        gwMinChanGain = c.min_gain;
        ASSERT_EQ(Set(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, c.left), STATUS_SUCCESS);
        ASSERT_EQ(Set(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, c.right), STATUS_SUCCESS);
        EXPECT_EQ(Pan(ch), c.pan);
        EXPECT_EQ(Attenuation(ch), c.attenuation);
        // The readback must be the exact level the client sent, not one worked back from the
        // 12-bit attenuation or the 6-bit pan step.
        EXPECT_EQ(Get(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 0), c.left);
        EXPECT_EQ(Get(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 1), c.right);
    }
}

TEST_F(Nodes, ThePanNodeKeepsItsOwnLevelAndReachesEveryChannelOfTheStream) {
    StartWith(6);
    auto* pin = Open(2, Format(48000, 6, 16, KSAUDIO_SPEAKER_5POINT1));
    ASSERT_NE(pin, nullptr);
    const auto* s = StreamOf(pin);
    ASSERT_EQ(s->SpeakerMode, 6u);
    // -30 dB shifted right by 14 is -120; divided by -3 that is 40, and adding 10 gives step 50.
    // Lowering side 1 moves the sound left, hence 0x40 in the pan field.
    ASSERT_EQ(Set(pin, 2, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, dB(-30)), STATUS_SUCCESS);
    EXPECT_EQ(Get(pin, 2, KSPROPERTY_AUDIO_VOLUMELEVEL, 1), dB(-30));  // the level, not the step
    EXPECT_EQ(s->PanAttenuation[1], 50);                               // (-30 dB >> 14) / -3 + 10
    for (ULONG ch : {s->Channel, s->SurroundLeftChannel, s->SurroundRightChannel, s->MidChannel, s->LfeChannel})
        EXPECT_EQ(Pan(ch), 0x40u | 50) << ch;
    // Only the left side drops, so the shared attenuation must stay at 0 on all five channels;
    // using the left level would give about 2048.
    ASSERT_EQ(Set(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, dB(-24)), STATUS_SUCCESS);
    for (ULONG ch : {s->Channel, s->SurroundLeftChannel, s->SurroundRightChannel, s->MidChannel, s->LfeChannel})
        EXPECT_EQ(Attenuation(ch), 0u) << ch;  // the right side, still at 0 dB, is the louder
}

// With a single attenuation for both sides, one muted side can't be silenced alone. The levels 512
// and 1024 then give (512 + 1024) / 2 = 768, and the channel goes off only when the second side is
// muted too.
TEST_F(Nodes, MuteSilencesOnlyWhenBothSidesAreMuted) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    const ULONG ch = StreamOf(pin)->Channel;
    ASSERT_EQ(Set(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, dB(-6)), STATUS_SUCCESS);   // 512
    ASSERT_EQ(Set(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, 1, dB(-12)), STATUS_SUCCESS);  // 1024
    ASSERT_EQ(Set(pin, 4, KSPROPERTY_AUDIO_MUTE, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(Attenuation(ch), 768u);  // one side muted: the mean of both sides
    // Channel -1 addresses both sides at once, and any nonzero value such as 7 counts as muted.
    ASSERT_EQ(Set(pin, 4, KSPROPERTY_AUDIO_MUTE, -1, 7), STATUS_SUCCESS);
    EXPECT_EQ(Attenuation(ch), 0xFFEu);  // off, within the volume word's rounding
    EXPECT_EQ(Get(pin, 4, KSPROPERTY_AUDIO_MUTE, 1), 7);  // kept as the client sent it
    // Side 0 still holds its 7, so clearing side 1 returns to the one-sided mean, not to the
    // louder side's 512.
    ASSERT_EQ(Set(pin, 4, KSPROPERTY_AUDIO_MUTE, 1, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(Attenuation(ch), 768u);
}

// A step of 0x1000 means 48 kHz. Playback scales with the rate: 44100 * 4096 / 48000 = 3763, or
// 0xEB3. Recording scales inversely: 48000 * 4096 / 24000 = 0x2000. At 2000 Hz recording would
// need 0x18000, and playback at 1000000 Hz would need 85333, both too large for the 16-bit field.
TEST_F(Nodes, TheConverterRateBecomesTheChannelsStep) {
    StartWith(2);
    auto* play = Open(2, Format(48000, 2, 16));
    auto* record = Open(0, Format(48000, 2, 16));
    ASSERT_NE(play, nullptr);
    ASSERT_NE(record, nullptr);
    struct Case {
        plat::portcls::WavePciPin* pin;
        ULONG node, rate;
        NTSTATUS status;
        uint32_t step;
    } cases[] = {
        {play, 3, 48000, STATUS_SUCCESS, 0x1000},   {play, 3, 44100, STATUS_SUCCESS, 0xEB3},
        {record, 7, 24000, STATUS_SUCCESS, 0x2000}, {record, 7, 2000, STATUS_INVALID_PARAMETER, 0},
        {play, 3, 0, STATUS_INVALID_PARAMETER, 0},  {play, 3, 1000000, STATUS_INVALID_PARAMETER, 0},
        {record, 7, 0, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " rate " << c.rate);
        const ULONG ch = StreamOf(c.pin)->Channel;
        // The step is the low half of this register; the high half holds the ring's last sample
        // index and is masked off.
        const uint32_t before = Bank(ch, 0xE8) & 0xFFFF;
        // Rows share the two pins, so a refused rate must leave the last accepted one in place:
        // 44100 for playback and 24000 for recording.
        const ULONG rate_before = StreamOf(c.pin)->SamplesPerSec;
        auto value = Long((LONG)c.rate);
        ASSERT_EQ(Request(c.pin, c.node, KSPROPERTY_AUDIO_SAMPLING_RATE, KSPROPERTY_TYPE_SET, {}, &value).status,
                  c.status);
        EXPECT_EQ(Bank(ch, 0xE8) & 0xFFFF, c.status == STATUS_SUCCESS ? c.step : before);
        EXPECT_EQ(Get(c.pin, c.node, KSPROPERTY_AUDIO_SAMPLING_RATE, 0),
                  (LONG)(c.status == STATUS_SUCCESS ? c.rate : rate_before));
    }
}

TEST_F(Nodes, RequestsWithoutAStreamChannelOrExactValueAreRefusedAndChangeNothing) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    const auto* s = StreamOf(pin);
    // The whole register is kept, so a change to the format bits would show as well as one to pan
    // or attenuation.
    const uint32_t before = Bank(s->Channel, 0xF0);
    struct Case {
        const char* what;
        bool stream;
        ULONG node, id;
        std::vector<uint8_t> instance;
        size_t value;
    } cases[] = {
        {"no stream", false, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, Long(0), 4},
        {"channel 2", true, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, Long(2), 4},
        {"short instance", true, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, {0, 0}, 4},
        {"short value", true, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, Long(0), 3},
        {"long value", true, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, Long(0), 8},
        {"mute channel 2", true, 4, KSPROPERTY_AUDIO_MUTE, Long(2), 4},
        {"mute without stream", false, 9, KSPROPERTY_AUDIO_MUTE, Long(0), 4},
        {"rate without stream", false, 3, KSPROPERTY_AUDIO_SAMPLING_RATE, {}, 4},
        {"rate long value", true, 3, KSPROPERTY_AUDIO_SAMPLING_RATE, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The nonzero fill makes a wrongly accepted request visible, since the level and mute
        // state checked after the loop are expected to be 0.
        std::vector<uint8_t> value(c.value, 0x11);
        auto r = plat::portcls::property(fdo, "Wave", plat::portcls::Target::Node, c.node, KSPROPSETID_Audio, c.id,
                                         KSPROPERTY_TYPE_SET, c.instance, &value, c.stream ? pin->stream() : nullptr);
        EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(Bank(s->Channel, 0xF0), before);
    EXPECT_EQ(s->VolumeLevel[0], 0);
    EXPECT_EQ(s->MuteState[0], 0);
    EXPECT_EQ(s->SamplesPerSec, 48000u);
    // Reading follows the same size rule as writing: three bytes can't hold a LONG.
    std::vector<uint8_t> small(3);
    EXPECT_EQ(Request(pin, 0, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, Long(0), &small).status,
              STATUS_INVALID_PARAMETER);
}

// Basic support answers by the room it is given, as the topology's volume nodes do.
TEST_F(Nodes, BasicSupportDescribesTheVolumeRangeByTheRoomGiven) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    // The answer has three sizes: 4 bytes for the access flags, 40 for the KSPROPERTY_DESCRIPTION,
    // and 72 with a 16-byte members header and a 16-byte stepping range. A room between two sizes
    // gets the smaller, so 39 yields 4 and 71 yields 40.
    struct Case {
        size_t room;
        NTSTATUS status;
        ULONG size;
    } cases[] = {{3, STATUS_INVALID_DEVICE_REQUEST, 3}, {4, STATUS_SUCCESS, 4},   {39, STATUS_SUCCESS, 4},
                 {40, STATUS_SUCCESS, 40},               {71, STATUS_SUCCESS, 40}, {72, STATUS_SUCCESS, 72},
                 {100, STATUS_SUCCESS, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        std::vector<uint8_t> value(c.room);
        auto r = Request(pin, 8, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_BASICSUPPORT, Long(0), &value);
        EXPECT_EQ(r.status, c.status);
        // The refused row has three bytes of room, too few for the four-byte copy below.
        if (!NT_SUCCESS(r.status)) continue;
        EXPECT_EQ(r.value_size, c.size);
        ULONG access;
        std::memcpy(&access, value.data(), 4);
        // The flags for get (1), set (2) and basic support (0x200).
        EXPECT_EQ(access, 0x203u);
        if (c.size < 72) continue;
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER m;
        KSPROPERTY_STEPPING_LONG step;
        // The parts are copied out, so the byte buffer needs no particular alignment.
        std::memcpy(&d, value.data(), sizeof d);
        std::memcpy(&m, value.data() + 40, sizeof m);
        std::memcpy(&step, value.data() + 56, sizeof step);
        EXPECT_EQ(d.DescriptionSize, 72u);
        EXPECT_EQ(d.PropTypeSet.Id, (ULONG)VT_I4);
        EXPECT_EQ(m.MembersFlags, (ULONG)KSPROPERTY_MEMBER_STEPPEDRANGES);
        // 0x18000 is 1.5 dB, which divides the 94.5 dB range into 63 equal steps.
        EXPECT_EQ(step.SteppingDelta, 0x18000u);
        EXPECT_EQ(step.SignedMinimum, kFloor);
        EXPECT_EQ(step.SignedMaximum, 0);
    }
    std::vector<uint8_t> value(72);
    EXPECT_EQ(Request(pin, 4, KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, {}, &value).status, STATUS_SUCCESS);
    // Two bytes can't hold a ULONG; this property reports that with its own status, unlike the
    // short volume read, which gets STATUS_INVALID_PARAMETER.
    std::vector<uint8_t> tiny(2);
    EXPECT_EQ(Request(pin, 4, KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, {}, &tiny).status,
              STATUS_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace mirrow_test
