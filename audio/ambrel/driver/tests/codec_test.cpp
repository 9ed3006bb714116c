// The generic AC'97 codec: detection and description, the register shadow and access, the reset to
// defaults, power states and S/PDIF.
#include <gmock/gmock.h>

#include "fixture.h"
#include "ambrel/driver/sprcodec.h"

using namespace ambrel_test;
using sim::ambrel::CodecConfig;

namespace {

// Each test goes through Primary(), which plugs a simulated codec into the hub, starts the
// controller and returns the driver's object for that codec. Tests then act on the driver object
// and compare its answers with the registers and write counters seen through model. The hub hands
// out the simulated codec by reference, so model has to be set again after NewHub(), which a new
// call of Primary() does.
class CodecTest : public ControllerMachine {
protected:
    // Starts the controller with one codec on SDI0 and hands out its codec object.
    PCODEC Primary(CodecConfig config = sim::ambrel::generic_codec()) {
        // Attached before the controller starts, because detection runs inside InitController().
        model = &hub->attach(0, config);
        // EXPECT rather than ASSERT, since an ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_EQ(InitController(), STATUS_SUCCESS);
        return First();
    }
    // The codec object the aggregate made for SDI0.
    PCODEC First() {
        // The reference taken here is dropped before the list is used, so the returned pointer is
        // borrowed: it lasts no longer than the aggregate that the running controller holds.
        ISuperCodec* super = nullptr;
        Codec()->QueryInterface(IID_ISuperCodec, reinterpret_cast<PVOID*>(&super));
        PCODEC* list = nullptr;
        LONG count = 0;
        super->GetCodecList(&list, &count);
        super->Release();
        EXPECT_EQ(count, 1);
        return list[0];
    }
    sim::ambrel::Ac97Codec* model = nullptr;
};

TEST_F(CodecTest, DescriptionListsWhatTheCodecCanDo) {
    PCODEC codec = Primary();
    PCODEC_DESCRIPTION d = codec->GetCodecDescription();
    EXPECT_EQ(d->CodecType, (ULONG)CODEC_TYPE_AUDIO);
    EXPECT_EQ(d->Technique3D, 2u);
    // The features the generic codec must report. The loop below walks every index under
    // FEATURE_INVALID, so a feature that is reported but not listed here fails as well as one that
    // is missing.
    const FEATURE present[] = {FEATURE_VARIABLE_SAMPLE_RATE, FEATURE_TONE, FEATURE_STEREO_ENHANCE,
                               FEATURE_STEREO_ENHANCE_BYPASS, FEATURE_LOUDNESS, FEATURE_BASS_LSB, FEATURE_TREBLE_LSB,
                               FEATURE_VARIABLE_CENTER, FEATURE_VARIABLE_DEPTH, FEATURE_TRUE_LINE_LEVEL_OUT,
                               FEATURE_HEADPHONE, FEATURE_MONOOUT, FEATURE_PC_BEEP, FEATURE_PHONE, FEATURE_MIC1,
                               FEATURE_MIC2, FEATURE_LINE_IN, FEATURE_CD, FEATURE_VIDEO, FEATURE_AUX, FEATURE_SPDIF};
    for (int f = 0; f < FEATURE_INVALID; ++f) {
        bool expected = std::find(std::begin(present), std::end(present), (FEATURE)f) != std::end(present);
        // Compares with exactly 1, not with any nonzero value, and prints the feature's name on a
        // mismatch.
        EXPECT_EQ(d->Feature[f], expected ? 1 : 0) << plat::nt::narrow(FeatureNames[f]);
    }
    // Detection switched S/PDIF on, which carries playback and limits the DAC to 48 kHz.
    BOOL on = FALSE;
    codec->IsSpdifEnabled(&on);
    EXPECT_TRUE(on);
    EXPECT_FALSE(codec->IsDacRateSupported(44100));
    EXPECT_TRUE(codec->IsDacRateSupported(48000));
    EXPECT_TRUE(codec->IsAdcRateSupported(44100));
    EXPECT_FALSE(codec->IsAdcRateSupported(96000));
    // With the output off the 48 kHz limit goes away, so the rate refused above is now accepted.
    // The limit belongs to the S/PDIF state, not to the converter.
    codec->EnableSpdif(FALSE);
    EXPECT_TRUE(codec->IsDacRateSupported(44100));
}

TEST_F(CodecTest, MultiChannelAndSixBitCodecsAreDescribedSo) {
    CodecConfig c = sim::ambrel::generic_codec();
    c.master_6bit = true;
    // 0x01C0 sets bit 6 (center DAC), bit 7 (surround DAC) and bit 8 (LFE DAC) on top of what the
    // generic codec already reports.
    c.ext_audio_id |= 0x01C0;
    PCODEC codec = Primary(c);
    PCODEC_DESCRIPTION d = codec->GetCodecDescription();
    EXPECT_TRUE(d->Feature[FEATURE_MASTER_MSB]);
    EXPECT_TRUE(d->Feature[FEATURE_HEADPHONE_MSB]);
    EXPECT_TRUE(d->Feature[FEATURE_MONOOUT_MSB]);
    EXPECT_TRUE(d->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(d->Feature[FEATURE_CENTER_LFE]);
    // The multi-channel registers now exist.
    EXPECT_EQ(codec->WriteCodec(AC97REG_SURROUND_VOLUME, 0x0404), STATUS_SUCCESS);
    // Read from the simulated codec, which shows that the write passed the driver's check for
    // absent converters and went over the link.
    EXPECT_EQ(model->peek(AC97REG_SURROUND_VOLUME), 0x0404);
}

TEST_F(CodecTest, CenterAndLfeWithoutSurroundWarnsAndKeepsSurroundOff) {
    CodecConfig c = sim::ambrel::generic_codec();
    // 0x0140 is the center bit 0x0040 and the LFE bit 0x0100. The surround bit 0x0080 stays clear,
    // which is the combination the driver warns about.
    c.ext_audio_id |= 0x0140;
    PCODEC codec = Primary(c);
    EXPECT_TRUE(codec->GetCodecDescription()->Feature[FEATURE_CENTER_LFE]);
    EXPECT_FALSE(codec->GetCodecDescription()->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(Printed("WARNING!  Primary codec supports Center and LFE but"));
    EXPECT_TRUE(Printed("supported if secondary codec exists!"));
}

TEST_F(CodecTest, WithoutVariableRateOnly48kIsSupportedAndNoRateRegisterIsTouched) {
    CodecConfig c = sim::ambrel::generic_codec();
    // Clears the variable-rate bit along with every other extended audio capability, S/PDIF
    // included, so 48 kHz comes from the missing variable rate and not from an active S/PDIF
    // output.
    c.ext_audio_id = 0;
    PCODEC codec = Primary(c);
    EXPECT_FALSE(codec->IsDacRateSupported(44100));
    EXPECT_TRUE(codec->IsDacRateSupported(48000));
    EXPECT_TRUE(codec->IsAdcRateSupported(48000));
    // Counts writes since the codec was attached, so detection and the reset to defaults are
    // covered too, not just the rate queries above.
    for (unsigned r = AC97REG_FRONT_DAC_RATE; r <= AC97REG_LFE_DAC_RATE; ++r) EXPECT_EQ(model->writes(r), 0u) << r;
}

TEST_F(CodecTest, RegisterIndicesOutsideTheCodecAreRefused) {
    PCODEC codec = Primary();
    USHORT v = 0;
    // Indices count 16-bit registers, so one codec has 0 to 63. 64 is the first value past the end
    // and 0xFFFFFFFF the largest possible one.
    for (ULONG index : {64ul, 0xFFFFFFFFul}) {
        EXPECT_EQ(codec->ReadCodec(index, FALSE, &v), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(codec->ReadCodecShadowed(index, &v), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(codec->WriteCodec(index, 0), STATUS_UNSUCCESSFUL);
    }
    EXPECT_TRUE(Printed("ReadCodec passed an invalid register!"));
    EXPECT_TRUE(Printed("WriteCodec passed an invalid register!"));
}

TEST_F(CodecTest, RedirectedRegistersOfAbsentConvertersAreNeitherReadNorWritten) {
    PCODEC codec = Primary();  // no surround, no center and LFE
    // Taken after start-up, which itself writes registers. Clearing the bus log next serves the
    // same purpose for the check that no I/O happens.
    unsigned writes = model->total_writes();
    sim::bus().clear_log();
    USHORT v = 0x1234;
    // Word indices: doubled they give the byte offsets 0x2E, 0x30, 0x36 and 0x38, the rate and
    // volume registers of the surround, center and LFE converters.
    for (ULONG index : {23ul, 24ul, 27ul, 28ul}) {
        EXPECT_EQ(codec->ReadCodecShadowed(index, &v), STATUS_NOT_SUPPORTED) << index;
        EXPECT_EQ(codec->ReadCodec(index, FALSE, &v), STATUS_NOT_SUPPORTED) << index;
        EXPECT_EQ(codec->WriteCodec(index, 0x0101), STATUS_NOT_SUPPORTED) << index;
    }
    // A refused read must leave the caller's variable alone, so the value set before the loop
    // survives all eight reads.
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(model->total_writes(), writes);
    // Not even the codec semaphore is read, so the refusal comes before any port access.
    EXPECT_TRUE(sim::bus().log_of(sim::Space::Io).empty());
    EXPECT_TRUE(Printed("Codec doesn't support surround!"));
    EXPECT_TRUE(Printed("Codec doesn't support LFE or center!"));
}

TEST_F(CodecTest, WritesGoToShadowAndCodecEvenForReservedRegistersAndFailedAccesses) {
    PCODEC codec = Primary();
    // Start-up may already have written this register, so the test compares against a count taken
    // now.
    unsigned before = model->writes(18);
    EXPECT_EQ(codec->WriteCodec(18, 0x0005), STATUS_SUCCESS);
    EXPECT_TRUE(Printed("WriteCodec passed a reserved register!"));
    // The reserved index draws a message but the write still goes out, unlike an index past the
    // end, which is refused.
    EXPECT_EQ(model->writes(18), before + 1);
    USHORT v = 0;
    codec->ReadCodecShadowed(18, &v);
    EXPECT_EQ(v, 0x0005);

    // Keeps the semaphore busy for far longer than the driver polls, so the next write fails
    // before its value can reach the codec.
    hub->hold_semaphore(~0u);
    EXPECT_EQ(codec->WriteCodec(AC97REG_CD_VOLUME, 0x0404), STATUS_IO_TIMEOUT);
    codec->ReadCodecShadowed(AC97REG_CD_VOLUME, &v);
    EXPECT_EQ(v, 0x0404);  // the shadow keeps the new value
    hub->hold_semaphore(0);
}

TEST_F(CodecTest, AProbeLeavesTheRegisterAsItWas) {
    PCODEC codec = Primary();
    auto* c = static_cast<CCodec*>(codec);
    codec->WriteCodec(AC97REG_LINE_IN_VOLUME, 0x0A0A);
    // 0x8008 asks whether the mute bit 15 and bit 3 of the low volume field can be set. Both
    // exist, so the probe succeeds.
    EXPECT_EQ(c->ProbeRegister(AC97REG_LINE_IN_VOLUME, 0x8008), STATUS_SUCCESS);
    // 0x2020 asks for bits 5 and 13, the sixth bit of each volume field. This register has five
    // bits per field, so the bits do not stick and the probe reports no match.
    EXPECT_EQ(c->ProbeRegister(AC97REG_LINE_IN_VOLUME, 0x2020), STATUS_NO_MATCH);  // 5-bit fields
    USHORT v = 0;
    codec->ReadCodecShadowed(AC97REG_LINE_IN_VOLUME, &v);
    EXPECT_EQ(v, 0x0A0A);
    // Shadow and hardware are both checked, because a probe that restored one of them would leave
    // the two out of step.
    EXPECT_EQ(model->peek(AC97REG_LINE_IN_VOLUME), 0x0A0A);
}

TEST_F(CodecTest, FullResetTakesTwoByteSettingsAndDefaultsOtherwise) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        // The expected master volume: 0x0000 when the setting is taken, and the driver's default
        // 0x0606 when its length is not two bytes.
        USHORT master;
    } cases[] = {{"two bytes", {0x00, 0x00}, 0x0000}, {"a dword", {0, 0, 0, 0}, 0x0606}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting("Settings", "MasterVolume", c.data, REG_BINARY);
        // The controller of the previous round goes before its hub is replaced. On the first round
        // there is none yet.
        if (controller) controller->Release();
        controller = nullptr;
        // A fresh hub gives a codec without the last round's register values, so the checks see
        // what this start wrote.
        NewHub({});
        Primary();
        EXPECT_EQ(model->peek(AC97REG_MASTER_VOLUME), c.master);
        EXPECT_EQ(model->peek(AC97REG_SPDIF_CONTROL), 0x2000);
        EXPECT_EQ(model->peek(AC97REG_CD_VOLUME), 0x0808);
    }
    // The bytes are in little-endian order, so {0x04, 0x20} is 0x2004. That differs from the
    // default 0x2000 checked in the loop, which proves the setting was used.
    SetSetting("Settings", "SPDIFControl", {0x04, 0x20}, REG_BINARY);
    controller->Release();
    controller = nullptr;
    NewHub({});
    Primary();
    EXPECT_EQ(model->peek(AC97REG_SPDIF_CONTROL), 0x2004);
}

TEST_F(CodecTest, PowerStatesAndTheResetOnLeavingD3) {
    PCODEC codec = Primary();
    unsigned writes = model->total_writes();
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    // A change to the state the codec is already in succeeds without writing a register.
    EXPECT_EQ(model->total_writes(), writes);

    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD1), STATUS_SUCCESS);
    // 0x0300 is bits 8 and 9, which power down the ADCs and the DACs. The mask drops the low byte
    // because that holds ready status, not power control.
    EXPECT_EQ(model->peek(AC97REG_POWERDOWN) & 0xFF00, 0x0300);
    // Bits 11 to 14 of the extended audio control power down the extra converters: center,
    // surround, LFE and microphone.
    EXPECT_EQ(model->peek(AC97REG_EXT_AUDIO_CTRL) & 0x7800, 0x7800);
    unsigned resets = model->writes(AC97REG_RESET);
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(model->writes(AC97REG_RESET), resets);  // D1 -> D0 keeps the registers

    codec->WriteCodec(AC97REG_CD_VOLUME, 0x0303);
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    // 0x8F00 is bits 8 to 11 and bit 15. Bits 12 to 14 stay clear, among them bit 12, with which a
    // codec shuts down its side of the AC-link.
    EXPECT_EQ(model->peek(AC97REG_POWERDOWN) & 0xFF00, 0x8F00);
    // Wipes the simulated registers without counting as a driver write. Without it the CD volume
    // would still hold 0x0303 and the restore would go unproved.
    model->reset();  // what the codec loses in D3
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(model->writes(AC97REG_RESET), resets + 1);
    EXPECT_EQ(model->peek(AC97REG_CD_VOLUME), 0x0303);  // restored from the shadow
    EXPECT_EQ(model->peek(AC97REG_POWERDOWN) & 0xFF00, 0);
}

TEST_F(CodecTest, FullPowerWaitsAreBoundedOnTheVirtualClock) {
    PCODEC codec = Primary();
    // The codec must leave D0 first, as a change from D0 to D0 returns at once and would not wait
    // for anything.
    codec->PowerChangeState(PowerDeviceD1);
    model->hold_master(~0u);
    uint64_t start = plat::nt::now_100ns();
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_IO_TIMEOUT);
    // 50000 polls of 20 us, times 10 for the clock's 100 ns units, is 10,000,000 units or one
    // second. The lower bound allows for time spent in the other steps.
    EXPECT_GE(plat::nt::now_100ns() - start, 50000u * 20 * 10);
    EXPECT_TRUE(Printed("Timed out waiting for master volume!"));
    model->hold_master(0);
}

TEST_F(CodecTest, PowerAndConverterWaitsTimeOutAndNameTheConvertersStillDown) {
    CodecConfig c = sim::ambrel::generic_codec();
    c.ext_audio_id |= 0x0040;  // a center DAC, no surround or LFE DACs; the mic ADC is there
    PCODEC codec = Primary(c);
    codec->PowerChangeState(PowerDeviceD1);
    // Holds back the power status bits, the first of the two waits this test covers. The converter
    // wait is reached once these bits come up.
    model->hold_sections(true);
    uint64_t start = plat::nt::now_100ns();
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_IO_TIMEOUT);
    EXPECT_GE(plat::nt::now_100ns() - start, 50000u * 20 * 10);
    EXPECT_TRUE(Printed("Timed out waiting for the codec power bits!"));

    model->hold_sections(false);
    model->hold_converters(true);
    plat::nt::clear_debug_output();
    // This change waits again instead of returning early, so the timed-out attempt above did not
    // record the codec as being in D0.
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_IO_TIMEOUT);
    EXPECT_TRUE(Printed("Mic ADC timed out!"));
    EXPECT_TRUE(Printed("Center DAC timed out!"));
    // A check that text is absent passes on any string that was not printed, so this and the next
    // one must match the driver's messages letter for letter.
    EXPECT_FALSE(Printed("Surround DAC timed out!"));
    EXPECT_FALSE(Printed("LFW DAC timed out!"));
    model->hold_converters(false);
    EXPECT_EQ(codec->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
}

TEST_F(CodecTest, SpdifControlIsWrittenWithTheOutputSwitchedOffAroundIt) {
    PCODEC codec = Primary();
    // The value to find again after the write. The driver has to put back the whole register, not
    // just the S/PDIF enable bit 0x0004.
    USHORT control = model->peek(AC97REG_EXT_AUDIO_CTRL);
    ASSERT_NE(control & 0x0004, 0);  // on since detection
    // The names carry the register indices: byte offset 0x2A is index 21 and 0x3A is index 29.
    unsigned w21 = model->writes(AC97REG_EXT_AUDIO_CTRL), w29 = model->writes(AC97REG_SPDIF_CONTROL);
    EXPECT_EQ(codec->WriteSpdifControl(0x2100), STATUS_SUCCESS);
    // One write switches the output off and one switches it on again, with the single write of the
    // S/PDIF control register as the third.
    EXPECT_EQ(model->writes(AC97REG_EXT_AUDIO_CTRL), w21 + 2);
    EXPECT_EQ(model->writes(AC97REG_SPDIF_CONTROL), w29 + 1);
    EXPECT_EQ(model->peek(AC97REG_EXT_AUDIO_CTRL), control);
    EXPECT_EQ(model->peek(AC97REG_SPDIF_CONTROL), 0x2100);

    codec->EnableSpdif(FALSE);
    // Counted afresh because EnableSpdif() writes this register itself. w29 keeps its old base, so
    // the last check below expects two writes in total.
    w21 = model->writes(AC97REG_EXT_AUDIO_CTRL);
    EXPECT_EQ(codec->WriteSpdifControl(0x2000), STATUS_SUCCESS);
    // With the output already off there is nothing to switch around the write, and the driver must
    // not turn it on.
    EXPECT_EQ(model->writes(AC97REG_EXT_AUDIO_CTRL), w21);
    EXPECT_EQ(model->writes(AC97REG_SPDIF_CONTROL), w29 + 2);
}

TEST_F(CodecTest, SpdifCannotBeSwitchedOnWithoutTheFeature) {
    CodecConfig c = sim::ambrel::generic_codec();
    // Bit 0, variable rate, is the one capability left. The S/PDIF bit 0x0004 is gone, so the
    // request must fail before any register is written.
    c.ext_audio_id = 0x0001;
    PCODEC codec = Primary(c);
    unsigned writes = model->total_writes();
    EXPECT_EQ(codec->EnableSpdif(TRUE), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(model->total_writes(), writes);
}

TEST_F(CodecTest, DisabledFeaturesAreTakenOutOfTheDescription) {
    // The settings have to exist before Primary(), which builds the description. A value of 1
    // takes the feature out, and 0 leaves it in.
    SetDword("Disable", "Surround", 1);
    SetDword("Disable", "Tone", 0);
    CodecConfig c = sim::ambrel::generic_codec();
    // Gives the codec surround DACs, otherwise the feature would be off anyway and the test would
    // prove nothing.
    c.ext_audio_id |= 0x0080;
    PCODEC codec = Primary(c);
    EXPECT_FALSE(codec->GetCodecDescription()->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(codec->GetCodecDescription()->Feature[FEATURE_TONE]);
}

// One codec make-up and its expected outcome: init is what InitController() returns, and type is
// compared when init is a success.
struct TypeCase {
    const char* name;
    bool audio;
    uint16_t modem_id;
    NTSTATUS init;
    ULONG type;
};

class CodecTypeTest : public CodecTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CodecTypeTest, TheAudioAndModemTestsDecideTheType) {
    const TypeCase& t = GetParam();
    CodecConfig c = sim::ambrel::generic_codec();
    c.audio = t.audio;
    c.ext_modem_id = t.modem_id;
    // Attached by hand because Primary() expects a successful start, which the last case does not
    // have.
    model = &hub->attach(0, c);
    // Lets the message about an unknown type through; the failing case looks for it.
    ulDebugLvl = DBG_INIT | DBG_ERR;
    ASSERT_EQ(InitController(), t.init);
    if (!NT_SUCCESS(t.init)) {
        EXPECT_TRUE(Printed("Unknown type of codec detected."));
        return;
    }
    EXPECT_EQ(First()->GetCodecDescription()->CodecType, t.type);
    // A modem codec is recognised and kept in the list, but the driver must leave its audio
    // registers alone.
    if (t.type == CODEC_TYPE_MODEM) {
        EXPECT_EQ(model->writes(AC97REG_POWERDOWN), 0u);  // not powered, described or reset
        EXPECT_EQ(model->writes(AC97REG_RESET), 0u);
    }
}

// An extended modem ID of 0xFFFF is what an undriven bus reads, so it counts as no modem. With
// neither audio nor modem found, the start fails as a configuration error.
INSTANTIATE_TEST_SUITE_P(Types, CodecTypeTest,
                         ::testing::Values(TypeCase{"audio", true, 0x0000, STATUS_SUCCESS, CODEC_TYPE_AUDIO},
                                           TypeCase{"amc", true, 0x0001, STATUS_SUCCESS, CODEC_TYPE_AMC},
                                           TypeCase{"modem", false, 0x0001, STATUS_SUCCESS, CODEC_TYPE_MODEM},
                                           TypeCase{"floating_modem_id", true, 0xFFFF, STATUS_SUCCESS, CODEC_TYPE_AUDIO},
                                           TypeCase{"nothing", false, 0x0000, STATUS_DEVICE_CONFIGURATION_ERROR, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
