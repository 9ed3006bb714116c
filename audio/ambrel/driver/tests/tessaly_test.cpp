// The maker's codec variants on the model: the 9708/11 without headphone, the 9744 fixed at 48 kHz,
// the 9756 with its vendor set-up, and the 9721/23 as the second codec with its slot register.
#include <gmock/gmock.h>

#include "fixture.h"
#include "ambrel/driver/sprcodec.h"
#include "ambrel/driver/vendor_codecs.h"

using namespace ambrel_test;
using sim::ambrel::CodecConfig;

namespace {

// The four ids differ only in their low byte, so the choice of codec class hangs on that byte.
constexpr uint32_t k0811 = 0x83847608, k2123 = 0x83847609, k9744 = 0x83847644, k9756 = 0x83847656;

// A test attaches codec models to the hub, calls Start and then compares two sides: `codecs` and
// Codec() are the driver's view, hub->codec(n) is the simulated chip. The models must be attached
// first, since Start is what makes the driver look for codecs.
class TessalyTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        // The tests check printed messages, so these debug classes are switched on.
        ulDebugLvl = DBG_INIT | DBG_WARNING | DBG_ERR;
    }
    NTSTATUS Start() {
        NTSTATUS status = InitController();
        if (!NT_SUCCESS(status)) return status;
        // The list and its count are filled only after a successful start; otherwise they stay
        // null and 0.
        codecs = CodecList(&count);
        return status;
    }
    // A primary that plays surround itself and a 9721/23 that is asked for center and LFE.
    NTSTATUS StartWithSecondary(CodecConfig second = sim::ambrel::codec_with_id(k2123)) {
        CodecConfig primary = sim::ambrel::generic_codec();
        // Bit 7 of the extended audio ID announces surround DACs, which leaves center and LFE for
        // the second codec.
        primary.ext_audio_id |= 0x0080;
        hub->attach(0, primary);
        hub->attach(1, second);
        return Start();
    }
    // The codec went through D3 with its power gone, and came back.
    void ThroughD3(unsigned sdi) {
        ASSERT_EQ(Codec()->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
        // The reset wipes the model's registers while the driver believes the power is off.
        // Without it the old values would still be there, and a restore that wrote nothing would
        // pass.
        hub->codec(sdi)->reset();
        ASSERT_EQ(Codec()->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    }
    PCODEC* codecs = nullptr;
    LONG count = 0;
};

TEST_F(TessalyTest, The0811MutesItsHeadphoneOutputAndReportsItAbsent) {
    hub->attach(0, sim::ambrel::codec_with_id(k0811));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_FALSE(codecs[0]->GetCodecDescription()->Feature[FEATURE_HEADPHONE]);
    // The model is addressed by register number, half the AC'97 byte offset: 0x02 is offset 0x04,
    // the headphone volume, and 0x8000 is its mute bit.
    EXPECT_EQ(hub->codec(0)->peek(0x02), 0x8000);
    EXPECT_TRUE(Printed("CTess0811::Init"));
    ThroughD3(0);
    EXPECT_EQ(hub->codec(0)->peek(0x02), 0x8000);  // the restore keeps the mute
}

TEST_F(TessalyTest, The9744HidesVariableRatesSoOnly48kIsUsed) {
    hub->attach(0, sim::ambrel::codec_with_id(k9744));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PCODEC c = codecs[0];
    EXPECT_FALSE(c->GetCodecDescription()->Feature[FEATURE_VARIABLE_SAMPLE_RATE]);
    EXPECT_TRUE(Printed("VRA not supported.  Only 48kHz will be supported."));
    USHORT hardware = 0, shadowed = 0;
    // FALSE asks for the hardware register and TRUE for the shadow. Both must hide the bit, or the
    // answer would depend on how the caller reads.
    c->ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &hardware);
    c->ReadCodec(AC97REG_EXT_AUDIO_ID, TRUE, &shadowed);
    // The chip itself still announces variable rates, which proves that the driver clears the bit.
    EXPECT_EQ(hub->codec(0)->peek(0x14) & 1, 1);
    EXPECT_EQ(hardware & 1, 0);
    EXPECT_EQ(shadowed & 1, 0);
    EXPECT_FALSE(Codec()->IsAdcRateSupported(44100));
    EXPECT_TRUE(Codec()->IsAdcRateSupported(48000));
}

TEST_F(TessalyTest, The9756SetsItsVendorRegistersAfterEveryReset) {
    auto& model = hub->attach(0, sim::ambrel::codec_with_id(k9756));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(model.peek(0x37), 0x1000);
    EXPECT_EQ(model.peek(0x39), 0x0400);
    EXPECT_EQ(model.peek(0x38), 0);         // closed again with its saved value
    EXPECT_EQ(model.writes(0x38), 4u);      // twice while it initialises
    ThroughD3(0);
    EXPECT_EQ(model.peek(0x37), 0x1000);
    EXPECT_EQ(model.peek(0x39), 0x0400);
    // The count runs on through the reset: four writes from the start and one more opening and
    // closing, 4 + 2 = 6.
    EXPECT_EQ(model.writes(0x38), 6u);
}

TEST_F(TessalyTest, The2123TakesTheMissingChannelsAsSecondCodec) {
    ASSERT_EQ(StartWithSecondary(), STATUS_SUCCESS);
    ASSERT_EQ(count, 2);
    PCODEC second = codecs[1];
    PCODEC_DESCRIPTION d = second->GetCodecDescription();
    EXPECT_EQ(d->CodecType, (ULONG)CODEC_TYPE_AUDIO);
    EXPECT_EQ(d->Technique3D, 26u);
    EXPECT_TRUE(d->Feature[FEATURE_CENTER_LFE]);
    EXPECT_FALSE(d->Feature[FEATURE_SURROUND]);
    EXPECT_FALSE(d->Feature[FEATURE_VARIABLE_SAMPLE_RATE]);
    EXPECT_TRUE(Printed("Secondary codec now supports center and LFE channels."));
    // The factory's slot config 4 appears in the register as bit value 2.
    EXPECT_EQ(hub->codec(1)->peek(0x3A) & 3, 2);
    USHORT id = 0;
    second->ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &id);
    // In the mask, bits 6 and 8 stand for center and LFE and bit 7 for surround, so 0x0140 is the
    // first two without the third.
    EXPECT_EQ(id & 0x01C0, 0x0140);
    // The aggregate's center and LFE volume lands in the codec's master volume, fields exchanged.
    ASSERT_EQ(Codec()->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0x0105), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(1)->peek(0x01), 0x0501);
    USHORT v = 0;
    // The shadow keeps the caller's order of the halves, although the chip holds 0x0501.
    Codec()->ReadCodecShadowed(AC97REG_CENTER_LFE_VOLUME, &v);
    EXPECT_EQ(v, 0x0105);
    // Only the volume of the channels now assigned is accepted; the surround slot test shows the
    // reverse.
    EXPECT_EQ(second->WriteCodec(AC97REG_SURROUND_VOLUME, 0), STATUS_NOT_SUPPORTED);
}

TEST_F(TessalyTest, AfterD3TheSlotConfiguredCodecGetsItsVolumeBack) {
    ASSERT_EQ(StartWithSecondary(), STATUS_SUCCESS);
    ASSERT_EQ(Codec()->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0x0307), STATUS_SUCCESS);
    ThroughD3(1);
    EXPECT_EQ(hub->codec(1)->peek(0x3A) & 3, 2);
    // The restore has to exchange the halves as the first write did: 0x0307 becomes 0x0703.
    EXPECT_EQ(hub->codec(1)->peek(0x01), 0x0703);
}

struct SlotCase {
    const char* name;
    std::vector<ULONG> configs;  // asked in order, after the factory's 4
    // One answer per config, at the same index.
    std::vector<NTSTATUS> answers;
    // Low two bits of register 0x3A once all configs have been asked.
    USHORT slot_bits;
    bool center_lfe, surround;
};

class SlotTest : public TessalyTest, public ::testing::WithParamInterface<SlotCase> {};

// Every case begins with config 4 already applied, so bit value 2 is set. A refused value must
// leave the bits, the features and the value used after D3 as they were.
TEST_P(SlotTest, SlotBitsReplaceEachOtherAndOnlyAcceptedValuesAreKept) {
    const SlotCase& c = GetParam();
    ASSERT_EQ(StartWithSecondary(), STATUS_SUCCESS);
    PCODEC second = codecs[1];
    for (size_t i = 0; i < c.configs.size(); ++i)
        EXPECT_EQ(second->SetSlotConfig(c.configs[i]), c.answers[i]) << c.configs[i];
    EXPECT_EQ(hub->codec(1)->peek(0x3A) & 3, c.slot_bits);
    EXPECT_EQ(second->GetCodecDescription()->Feature[FEATURE_CENTER_LFE] != 0, c.center_lfe);
    EXPECT_EQ(second->GetCodecDescription()->Feature[FEATURE_SURROUND] != 0, c.surround);
    // The return from D3 applies the value last accepted.
    ThroughD3(1);
    EXPECT_FALSE(Printed("Failed to restore the slot config!"));
    EXPECT_EQ(hub->codec(1)->peek(0x3A) & 3, c.slot_bits);
}

// Config 4 gives bits 2, config 2 gives bits 1, and 0 and 6 give none. The old bits must be
// cleared first: 2 after the factory's 4 would otherwise end as 3. With 0 and 6 the center and LFE
// feature is still expected to be set.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotTest,
    ::testing::Values(SlotCase{"odd_and_eight_refused", {1, 3, 8}, {STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL,
                                                                    STATUS_UNSUCCESSFUL}, 2, true, false},
                      SlotCase{"surround_replaces_center", {2}, {STATUS_SUCCESS}, 1, false, true},
                      SlotCase{"back_to_center", {2, 4}, {STATUS_SUCCESS, STATUS_SUCCESS}, 2, true, false},
                      SlotCase{"zero_clears_the_slots", {0}, {STATUS_SUCCESS}, 0, true, false},
                      SlotCase{"six_clears_the_slots", {6}, {STATUS_SUCCESS}, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TessalyTest, SurroundSlotsMoveTheSurroundVolumeIntoTheMasterRegister) {
    ASSERT_EQ(StartWithSecondary(), STATUS_SUCCESS);
    PCODEC second = codecs[1];
    ASSERT_EQ(second->SetSlotConfig(2), STATUS_SUCCESS);
    ASSERT_EQ(second->WriteCodec(AC97REG_SURROUND_VOLUME, 0x0404), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(1)->peek(0x01), 0x0404);
    USHORT v = 0;
    // The value is found under both registers, the one that was asked for and the one that really
    // holds it.
    second->ReadCodecShadowed(AC97REG_MASTER_VOLUME, &v);
    EXPECT_EQ(v, 0x0404);
    second->ReadCodecShadowed(AC97REG_SURROUND_VOLUME, &v);
    EXPECT_EQ(v, 0x0404);
    EXPECT_EQ(second->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0), STATUS_NOT_SUPPORTED);
    // Its rates have no register of their own: nothing is touched.
    const unsigned writes = hub->codec(1)->total_writes();
    EXPECT_EQ(second->WriteCodec(AC97REG_SURROUND_DAC_RATE, 48000), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(hub->codec(1)->total_writes(), writes);
}

struct SecondCase {
    const char* name;
    uint16_t ext_audio_id;
    NTSTATUS start;
    // Looked at only when the start succeeds; a failed start leaves no list to read it from.
    ULONG type;
    const char* message;
};

class SecondaryDetectionTest : public TessalyTest, public ::testing::WithParamInterface<SecondCase> {};

// Two fields of the extended audio ID decide. Bit 9 says that slots can be mapped, and the top two
// bits give the codec's place, 01 for a secondary. So 0x4200 passes both checks, 0x4000 lacks the
// mapping and 0x0200 answers as primary. Lacking the mapping only leaves the codec unused, but a
// second primary fails the whole start.
TEST_P(SecondaryDetectionTest, OnlyACodecThatCanMapItsSlotsAndAnswersAsSecondaryIsUsed) {
    const SecondCase& c = GetParam();
    CodecConfig second = sim::ambrel::codec_with_id(k2123);
    second.ext_audio_id = c.ext_audio_id;
    EXPECT_EQ(StartWithSecondary(second), c.start);
    EXPECT_TRUE(Printed(c.message)) << Output();
    if (NT_SUCCESS(c.start)) {
        EXPECT_EQ(codecs[1]->GetCodecDescription()->CodecType, c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Detection, SecondaryDetectionTest,
    ::testing::Values(
        SecondCase{"mapping", 0x4200, STATUS_SUCCESS, CODEC_TYPE_AUDIO, "Tessaly ts9721/23 detected as secondary."},
        SecondCase{"no_mapping", 0x4000, STATUS_SUCCESS, CODEC_TYPE_UNKNOWN,
                   "Codec doesn't support optional slot/DAC mappings.  Codec"},
        SecondCase{"answers_as_primary", 0x0200, STATUS_DEVICE_CONFIGURATION_ERROR, 0,
                   "This is a master codec and shouldn't be secondary!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TessalyTest, The2123IsNoPrimaryCodec) {
    hub->attach(0, sim::ambrel::codec_with_id(k2123));
    ASSERT_EQ(Start(), STATUS_SUCCESS);  // the factory makes a generic codec at SDI0
    PUNKNOWN unknown = nullptr;
    // Created directly, because the factory would not pick this class for the first codec.
    ASSERT_EQ(CreateTess2123Codec(&unknown), STATUS_SUCCESS);
    PCODEC c = nullptr;
    unknown->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&c));
    // The interface pointer holds a reference of its own, so the first one can go. The last
    // Release below then destroys the codec and prints the clean-up message.
    unknown->Release();
    // Drops the traffic of the start, so that the log shows only what Init does.
    sim::bus().clear_log();
    EXPECT_EQ(c->Init(controller, 0), STATUS_SUCCESS);
    EXPECT_EQ(c->GetCodecDescription()->CodecType, (ULONG)CODEC_TYPE_UNKNOWN);
    // Has to be checked before the second Init, which is not required to leave the hardware alone.
    // For address 0 the codec reports success but stays of unknown type and touches no port.
    EXPECT_TRUE(sim::bus().log_of(sim::Space::Io).empty());
    EXPECT_EQ(c->Init(controller, 0x20), STATUS_DEVICE_CONFIGURATION_ERROR);
    c->Release();
    EXPECT_TRUE(Printed("Cleaning up CTess2123 codec."));
}

}  // namespace
