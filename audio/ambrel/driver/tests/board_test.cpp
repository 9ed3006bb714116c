// The aggregate with two real codecs of different makers: an OR188x primary whose chained codec
// plays surround, and a 9721/23 on SDI1 that takes over center and LFE. Register comparison, the
// merged description, the field exchange and the remapped channels.
#include <gmock/gmock.h>

#include "fixture.h"
#include "ambrel/driver/sprcodec.h"

using namespace ambrel_test;
using sim::ambrel::CodecConfig;

namespace {

class BoardTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        ulDebugLvl = DBG_INIT | DBG_WARNING | DBG_ERR;
        CodecConfig primary = sim::ambrel::codec_with_id(0x41445340);
        primary.reset_caps |= 0x0040;  // an 18-bit DAC, which the second codec lacks
        hub->attach(0, primary);
        // Found only after serial data early, so the first probe sees no chain and SDI1 is probed.
        surround = &hub->chain(sim::ambrel::Regm2, sim::ambrel::codec_with_id(0x41445340), true);
        hub->attach(1, sim::ambrel::codec_with_id(0x83847609));
        ASSERT_EQ(InitController(), STATUS_SUCCESS);
        super = Codec();
        codecs = CodecList(&count);
    }
    PCODEC super = nullptr;
    PCODEC* codecs = nullptr;
    LONG count = 0;
    sim::ambrel::Ac97Codec* surround = nullptr;
};

TEST_F(BoardTest, TwoMakersShareOnlyWhatBothCan) {
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(Printed("Codec #1 returned different value."));
    EXPECT_TRUE(Printed("Codecs are different.  We only support"));
    EXPECT_TRUE(Printed("Codecs support varying bit resolutions."));
    PCODEC_DESCRIPTION d = super->GetCodecDescription();
    EXPECT_EQ(d->CodecType, 0u);
    EXPECT_FALSE(d->Feature[FEATURE_VARIABLE_SAMPLE_RATE]);  // the 9721/23 has none
    EXPECT_FALSE(d->Feature[FEATURE_TONE]);
    EXPECT_EQ(d->Technique3D, 0u);  // 2 and 26
    EXPECT_FALSE(d->Feature[FEATURE_STEREO_ENHANCE]);
    EXPECT_FALSE(d->Feature[FEATURE_HEADPHONE]);  // the primary's, which says none
    EXPECT_TRUE(d->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(d->Feature[FEATURE_CENTER_LFE]);
    EXPECT_TRUE(Printed("Already found surround codec."));
    EXPECT_TRUE(Printed("Secondary codec now supports center and LFE channels."));
    // The six-channel DACs of both codecs show in the combined extended audio ID.
    USHORT id = 0;
    ASSERT_EQ(super->ReadCodecShadowed(AC97REG_EXT_AUDIO_ID, &id), STATUS_SUCCESS);
    EXPECT_EQ(id & 0x01C0, 0x01C0);
    // Rates: only 48 kHz, for both.
    EXPECT_FALSE(super->IsDacRateSupported(44100));
    EXPECT_TRUE(super->IsDacRateSupported(48000));
    USHORT rate = 0;
    super->ReadCodecShadowed(AC97REG_SURROUND_DAC_RATE, &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(Ice()->HardwareConfiguration.NumberOfAttachedCodecs, 2);
    EXPECT_EQ(Ice()->HardwareConfiguration.PrimaryCodec.VendorId2, 0x5340);
}

TEST_F(BoardTest, EachChannelPairReachesItsOwnCodec) {
    struct Case {
        ULONG index;
        USHORT value;
        sim::ambrel::Ac97Codec* codec;
        unsigned reg;
        USHORT in_codec;
    } cases[] = {
        {AC97REG_SURROUND_VOLUME, 0x0203, surround, 0x01, 0x0203},     // the chained codec's master
        {AC97REG_CENTER_LFE_VOLUME, 0x0105, hub->codec(1), 0x01, 0x0501},  // fields exchanged
        {AC97REG_CENTER_LFE_VOLUME, 0x2A15, hub->codec(1), 0x01, 0x151F},  // 5 bits, then exchanged
        {AC97REG_MASTER_VOLUME, 0x0404, hub->codec(0), 0x01, 0x0404},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(super->WriteCodec(k.index, k.value), STATUS_SUCCESS) << k.index;
        EXPECT_EQ(k.codec->peek(k.reg), k.in_codec) << std::hex << k.index << " " << k.value;
    }
    USHORT v = 0;
    super->ReadCodecShadowed(AC97REG_CENTER_LFE_VOLUME, &v);
    EXPECT_EQ(v, 0x1F15);
    super->ReadCodecShadowed(AC97REG_SURROUND_VOLUME, &v);
    EXPECT_EQ(v, 0x0203);
    EXPECT_EQ(hub->codec(0)->peek(0x3A), 0x7000);
}

TEST_F(BoardTest, RegistersForEveryCodecSkipWhatTheCombinationLacks) {
    // 3D: techniques differ, so nobody gets a 3D value; the general register loses the mic select on
    // the second codec.
    ASSERT_EQ(super->WriteCodec(AC97REG_3D_CONTROL, 0x0505), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x11), 0);
    ASSERT_EQ(super->WriteCodec(AC97REG_GENERAL, 0x0100), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x10) & 0x0100, 0x0100);
    EXPECT_EQ(hub->codec(1)->peek(0x10) & 0x0100, 0);
}

TEST_F(BoardTest, PowerCyclesBothCodecsAndTheChain) {
    ASSERT_EQ(super->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0x0307), STATUS_SUCCESS);
    ASSERT_EQ(super->WriteCodec(AC97REG_SURROUND_VOLUME, 0x0909), STATUS_SUCCESS);
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    hub->codec(0)->reset();
    hub->codec(1)->reset();
    surround->reset();
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(surround->peek(0x01), 0x0909);
    EXPECT_EQ(hub->codec(1)->peek(0x01), 0x0703);
    EXPECT_EQ(hub->codec(1)->peek(0x3A) & 3, 2);
}

}  // namespace
