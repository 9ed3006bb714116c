// The two codecs whose S/PDIF output sits in a vendor register: the QU4201 (68h) and the MZ743 (66h,
// with its shifted tone register), on the model.
#include <gmock/gmock.h>

#include "fixture.h"
#include "ambrel/driver/sprcodec.h"

using namespace ambrel_test;

namespace {

// Vendor ID 1 is the high half and vendor ID 2 the low half, so 0x594D4800 stands for 594Dh
// followed by 4800h.
constexpr uint32_t kQuarrow = 0x43525949, kMizura = 0x594D4800;
// Registers are numbered by 16-bit word, half the byte address: 0x34 is 68h and 0x33 is 66h.
constexpr unsigned kQuarrowSpdif = 0x34, kMizuraSpdif = 0x33;

class SpdifVendorTest : public ControllerMachine {
protected:
    // For position 1 a generic codec goes on SDI0 first, because the controller does not start
    // without a primary codec. The result is the codec's own entry in the list, not the aggregate,
    // and callers do not release it.
    PCODEC Start(uint32_t id, unsigned sdi = 0) {
        hub->attach(0, sdi == 0 ? sim::ambrel::codec_with_id(id) : sim::ambrel::generic_codec());
        if (sdi == 1) hub->attach(1, sim::ambrel::codec_with_id(id));
        EXPECT_EQ(InitController(), STATUS_SUCCESS);
        LONG count = 0;
        return CodecList(&count)[sdi];
    }
    // The status is dropped on purpose: a call that fails without writing its answer reads as off.
    static bool SpdifOn(PCODEC c) {
        BOOL on = FALSE;
        c->IsSpdifEnabled(&on);
        return on != FALSE;
    }
};

// after_init is what start-up must leave in the register; before is written by the test just ahead
// of EnableSpdif(on), and after is what that call must make of it.
struct SwitchCase {
    const char* name;
    uint32_t id;
    unsigned reg;
    USHORT after_init;
    BOOL on;
    USHORT before, after;
};

class SpdifSwitchTest : public SpdifVendorTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SpdifSwitchTest, TheVendorRegisterCarriesTheSwitch) {
    const SwitchCase& c = GetParam();
    PCODEC codec = Start(c.id);
    EXPECT_EQ(hub->codec(0)->peek(c.reg), c.after_init);
    EXPECT_TRUE(codec->GetCodecDescription()->Feature[FEATURE_SPDIF]);
    EXPECT_TRUE(SpdifOn(codec));
    EXPECT_FALSE(codec->IsDacRateSupported(44100));  // S/PDIF on: playback at 48 kHz only
    // The starting value goes in through the driver and not straight into the model, so any shadow
    // copy the codec keeps agrees with the register.
    ASSERT_EQ(codec->WriteCodec(c.reg, c.before), STATUS_SUCCESS);
    ASSERT_EQ(codec->EnableSpdif(c.on), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(c.reg), c.after);
    EXPECT_EQ(SpdifOn(codec), c.on != FALSE);
}

// The Quarrow rows show that the two directions differ: turning on replaces the whole value (1002h
// becomes 8000h), while turning off clears only the top bit (8003h becomes 0003h). The Mizura
// changes between 9A01h for on and 9A04h for off.
INSTANTIATE_TEST_SUITE_P(
    Switches, SpdifSwitchTest,
    ::testing::Values(SwitchCase{"quarrow_on", kQuarrow, kQuarrowSpdif, 0x8000, TRUE, 0x1002, 0x8000},
                      SwitchCase{"quarrow_off", kQuarrow, kQuarrowSpdif, 0x8000, FALSE, 0x8003, 0x0003},
                      SwitchCase{"mizura_off", kMizura, kMizuraSpdif, 0x9A01, FALSE, 0x9A01, 0x9A04},
                      SwitchCase{"mizura_on", kMizura, kMizuraSpdif, 0x9A01, TRUE, 0x9A04, 0x9A01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpdifVendorTest, MizuraTakesTheToneValueShiftedByOneBit) {
    PCODEC codec = Start(kMizura);
    for (FEATURE f : {FEATURE_TONE, FEATURE_BASS_LSB, FEATURE_TREBLE_LSB})
        EXPECT_TRUE(codec->GetCodecDescription()->Feature[f]) << f;
    // The register holds the value halved: 0A06h is stored as 0503h. Both bytes are even, so no
    // bit is lost or slips from the upper byte into the lower one.
    ASSERT_EQ(codec->WriteCodec(AC97REG_MASTER_TONE, 0x0A06), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x04), 0x0503);
    USHORT v = 0;
    // Reading through the codec undoes the shift, so callers see the value they wrote and not the
    // one in the register.
    codec->ReadCodecShadowed(AC97REG_MASTER_TONE, &v);
    EXPECT_EQ(v, 0x0A06);
    // Through the aggregate too, which now knows the codec has tone controls.
    ASSERT_EQ(Codec()->WriteCodec(AC97REG_MASTER_TONE, 0x0204), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x04), 0x0102);
}

TEST_F(SpdifVendorTest, MizurasSpdifControlComesBackAfterD3ButAFullResetLeavesIt) {
    PCODEC codec = Start(kMizura);
    EXPECT_EQ(hub->codec(0)->writes(kMizuraSpdif), 1u);  // only Init wrote it
    // Off leaves 9A04h, which differs from the 9A01h that Init writes. The last check can
    // therefore tell a restored value from a repeated Init.
    ASSERT_EQ(codec->EnableSpdif(FALSE), STATUS_SUCCESS);
    ASSERT_EQ(Codec()->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    // Resetting the model during D3 wipes the register, so 9A04h can be there afterwards only if
    // the driver wrote it back.
    hub->codec(0)->reset();
    ASSERT_EQ(Codec()->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(kMizuraSpdif), 0x9A04);
}

// reg and reg_value count only in the S/PDIF rows; the tone rows leave them at zero and the test
// does not look at them.
struct DisableCase {
    const char* name;
    uint32_t id;
    const char* value;
    FEATURE feature;
    unsigned reg;
    USHORT reg_value;
};

class DisableTest : public SpdifVendorTest, public ::testing::WithParamInterface<DisableCase> {};

TEST_P(DisableTest, DisableSwitchesTakeTheVendorFeaturesAway) {
    const DisableCase& c = GetParam();
    // The switch has to be stored before the start, since the features are settled while the codec
    // initializes.
    SetDword("Disable", c.value, 1);
    PCODEC codec = Start(c.id);
    EXPECT_FALSE(codec->GetCodecDescription()->Feature[c.feature]);
    EXPECT_FALSE(Codec()->GetCodecDescription()->Feature[c.feature]);
    if (c.feature == FEATURE_SPDIF) {
        EXPECT_FALSE(SpdifOn(codec));
        EXPECT_TRUE(codec->IsDacRateSupported(44100));
        EXPECT_EQ(hub->codec(0)->peek(c.reg), c.reg_value);  // the output left off
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DisableTest,
    ::testing::Values(DisableCase{"quarrow_spdif", kQuarrow, "SPDIF", FEATURE_SPDIF, kQuarrowSpdif, 0x0000},
                      DisableCase{"mizura_spdif", kMizura, "SPDIF", FEATURE_SPDIF, kMizuraSpdif, 0x9A04},
                      DisableCase{"mizura_tone", kMizura, "Tone", FEATURE_TONE, 0, 0},
                      DisableCase{"mizura_bass_lsb", kMizura, "Bass lsb", FEATURE_BASS_LSB, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A codec of these makers is no audio codec at position 1, so its register must stay untouched,
// both at start-up and when the switch is used. The calls still succeed, and the query still
// reports on.
TEST_F(SpdifVendorTest, AtTheSecondPositionNothingIsWrittenButTheSwitchAnswers) {
    for (auto [id, reg] : {std::pair{kQuarrow, kQuarrowSpdif}, std::pair{kMizura, kMizuraSpdif}}) {
        PCODEC codec = Start(id, 1);
        EXPECT_EQ(codec->GetCodecDescription()->CodecType, (ULONG)CODEC_TYPE_UNKNOWN);
        EXPECT_EQ(hub->codec(1)->writes(reg), 0u);
        EXPECT_TRUE(SpdifOn(codec));
        EXPECT_EQ(codec->EnableSpdif(FALSE), STATUS_SUCCESS);
        EXPECT_EQ(hub->codec(1)->writes(reg), 0u);
        // Each round needs a fresh machine: the controller goes first, its pointer is cleared so
        // nothing reaches it afterwards, and only then is the hub replaced.
        controller->Release();
        controller = nullptr;
        NewHub({});
    }
}

}  // namespace
