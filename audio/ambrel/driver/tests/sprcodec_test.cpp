// The multi-codec aggregate and its factory: which codecs are found, the combined description, the
// register routing, the channel roles, power and the choice of codec class by vendor ID.
#include <gmock/gmock.h>

#include <map>

#include "fixture.h"
#include "secondary_codec.h"
#include "ambrel/driver/sprcodec.h"

using namespace ambrel_test;
using sim::ambrel::CodecConfig;

namespace {

// Creators of the other makers' classes stand in with the generic class and record the choice.
template <int N>
NTSTATUS CreateRecorded(PUNKNOWN* unknown) {
    // The template argument indexes this list, so its order has to match the CreateRecorded<0> to
    // <5> entries that SetUp puts in the creator table.
    static const char* const names[] = {"tess0811", "tess9756", "tess9744", "orl188x", "qua4201", "mz743"};
    ++g_second.created[names[N]];
    return CreateCodec(unknown);
}

// Fixture that swaps the global table of vendor creators for recording ones, so a test can see
// which class the factory chose. Start brings up the controller over the codecs attached
// beforehand and fills codecs and count from the aggregate's list.
class SuperCodecTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        // The knobs are global, so counts and refusals left by an earlier test would otherwise
        // leak into this one.
        g_second = {};
        saved_creators = VendorCodecCreators;
        // The table is filled by position: a recorder in the wrong place would report the wrong
        // name in g_second.created.
        VendorCodecCreators = {CreateSecondary, CreateRecorded<0>, CreateRecorded<1>, CreateRecorded<2>,
                               CreateRecorded<3>, CreateRecorded<4>, CreateRecorded<5>};
        // Printed finds only messages whose level is in this mask, and the tests look for init,
        // warning and error texts.
        ulDebugLvl = DBG_INIT | DBG_WARNING | DBG_ERR;
    }
    void TearDown() override {
        // The machine is taken down before the creators are put back, so the table stays the same
        // for as long as the driver objects of the test live.
        ControllerMachine::TearDown();
        VendorCodecCreators = saved_creators;
    }
    VENDOR_CODEC_CREATORS saved_creators{};
    // With this ID the factory uses CreateSecondary at position 1 but the generic class at
    // position 0. The default extended ID has only the variable-rate bit, so the codec brings no
    // surround or center and LFE DACs of its own.
    static CodecConfig Tessaly(uint16_t ext_id = 0x0001) {
        CodecConfig c = sim::ambrel::codec_with_id(0x83847609);
        c.ext_audio_id = ext_id;
        return c;
    }
    // Starts the controller and returns the aggregate.
    PCODEC Start(NTSTATUS expected = STATUS_SUCCESS) {
        EXPECT_EQ(InitController(), expected);
        // After an expected failure there is no aggregate to ask, so codecs and count keep their
        // old values and must not be used.
        if (!NT_SUCCESS(expected)) return nullptr;
        PCODEC super = Codec();
        ISuperCodec* list_owner = nullptr;
        super->QueryInterface(IID_ISuperCodec, reinterpret_cast<PVOID*>(&list_owner));
        list_owner->GetCodecList(&codecs, &count);
        list_owner->Release();
        return super;
    }
    PCODEC* codecs = nullptr;
    LONG count = 0;
};

TEST_F(SuperCodecTest, OnlyTheCodecOnSdi0IsOneCodecAndTheSecondaryIsNotWaitedForLater) {
    hub->attach(0, sim::ambrel::generic_codec());
    PCODEC super = Start();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(codecs[1], nullptr);
    EXPECT_EQ(Ice()->HardwareConfiguration.NumberOfAttachedCodecs, 1);
    // MD3 is bit 17 and AD3 bit 16 of the global status. Without a modem codec the start itself
    // sets MD3, while AD3 follows the power state.
    EXPECT_NE(hub->glob_sta() & 0x00020000, 0u);  // MD3: no modem codec
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_NE(hub->glob_sta() & 0x00010000, 0u);  // AD3
    EXPECT_NE(hub->glob_cnt() & 0x8, 0u);         // link off
    uint64_t start = plat::nt::now_100ns();
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    // The clock counts 100 ns units, so the limit is half a second: power-up must not sit out a
    // wait for a codec that was absent at the start.
    EXPECT_LT(plat::nt::now_100ns() - start, 5'000'000u);
    EXPECT_TRUE(Printed("Not Waiting for codec on SDI1"));
    EXPECT_EQ(hub->glob_sta() & 0x00010000, 0u);
    EXPECT_NE(hub->glob_sta() & 0x00020000, 0u);
}

TEST_F(SuperCodecTest, NoReadyCodecOrOnlyOneOnSdi1FailsTheStart) {
    Start(STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_TRUE(Printed("No primary codec detected!"));
    controller->Release();
    controller = nullptr;
    // The second start fails with the same status, so the old output is cleared to make sure the
    // next message comes from that start.
    plat::nt::clear_debug_output();
    hub->attach(1, sim::ambrel::generic_codec());
    Start(STATUS_DEVICE_CONFIGURATION_ERROR);  // the position 0 is probed and answers nothing
    EXPECT_TRUE(Printed("Failed to initialize the primary codec!"));
}

TEST_F(SuperCodecTest, TheAggregateTakesOnlyThePrimaryOffset) {
    hub->attach(0, sim::ambrel::generic_codec());
    Start();
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateSuperCodec(&unknown), STATUS_SUCCESS);
    PCODEC other = nullptr;
    unknown->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&other));
    // The queried interface holds its own reference, so the object outlives this release.
    unknown->Release();
    // With the log emptied here, any entry after Init would mean that the hardware was touched
    // before the offset was refused.
    sim::bus().clear_log();
    EXPECT_EQ(other->Init(controller, 0x40), STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_TRUE(sim::bus().log().empty());
    EXPECT_TRUE(Printed("Super codec should have the primary offset!"));
    other->Release();
}

TEST_F(SuperCodecTest, ReadRoutingAnswersForAbsentRegistersWithoutAccess) {
    CodecConfig c = sim::ambrel::generic_codec();
    c.ext_audio_id = 0;  // no variable rate
    hub->attach(0, c);
    PCODEC super = Start();
    sim::bus().clear_log();
    struct Case {
        ULONG index;
        USHORT value;
    } cases[] = {{0x13, 0}, {0x16, 48000}, {0x17, 48000}, {0x18, 48000}, {0x19, 48000},
                 {0x1A, 48000}, {0x1B, 0x8080}, {0x1C, 0x8080}};
    for (const auto& k : cases) {
        // 1234h is no expected answer, so a read that succeeds without filling in the value is
        // caught.
        USHORT v = 0x1234;
        EXPECT_EQ(super->ReadCodecShadowed(k.index, &v), STATUS_SUCCESS) << k.index;
        EXPECT_EQ(v, k.value) << k.index;
    }
    // The answers are made up by the aggregate: 48000 for the fixed rates and 8080h, both mute
    // bits, for the channel volumes the codec lacks. Not one of them may cost a port access.
    EXPECT_TRUE(sim::bus().log_of(sim::Space::Io).empty());
    EXPECT_TRUE(Printed("Hmmm.  Why are you calling this?"));
}

TEST_F(SuperCodecTest, WriteRoutingReducesAndFiltersValuesForWhatTheCodecsHold) {
    CodecConfig c = sim::ambrel::generic_codec();
    c.bass_treble_lsb = false;
    auto& model = hub->attach(0, c);
    PCODEC super = Start();
    // Start-up writes registers too, so the count is taken here and compared after the writes that
    // must be swallowed.
    unsigned writes = model.total_writes();
    for (ULONG index : {0x14ul, 0x3Eul, 0x3Ful, 0x17ul, 0x18ul, 0x1Bul, 0x1Cul})
        EXPECT_EQ(super->WriteCodec(index, 0x0101), STATUS_SUCCESS) << index;
    EXPECT_EQ(model.total_writes(), writes);

    struct Case {
        ULONG index;
        USHORT in, out;
    } cases[] = {{0x01, 0x2020, 0x1F1F}, {0x01, 0x2A15, 0x1F15}, {0x01, 0x8505, 0x8505},
                 {0x04, 0x0101, 0x0000}, {0x04, 0x0F0F, 0x0F0F}, {0x10, 0xFFFF, 0xBFFF}};
    // Each value is read back from the codec below the aggregate, which shows what was passed
    // down. Volume bytes are limited one by one and the mute bit survives: 2A15h becomes 1F15h,
    // and 8505h stays. Tone loses the lowest bit of each byte, so 0101h becomes 0000h, but 0F0Fh
    // goes through whole and does not turn into 0E0Eh. Register 10h loses bit 14.
    for (const auto& k : cases) {
        EXPECT_EQ(super->WriteCodec(k.index, k.in), STATUS_SUCCESS);
        USHORT v = 0;
        codecs[0]->ReadCodecShadowed(k.index, &v);
        EXPECT_EQ(v, k.out) << std::hex << k.index << " " << k.in;
    }
}

TEST_F(SuperCodecTest, WithoutToneEveryToneValueBecomesFlat) {
    CodecConfig c = sim::ambrel::generic_codec();
    // Bit 2 of the reset register announces tone control; with it cleared, the aggregate sends
    // 0F0Fh whatever value it was given.
    c.reset_caps &= ~0x0004;
    hub->attach(0, c);
    PCODEC super = Start();
    super->WriteCodec(0x04, 0x0303);
    USHORT v = 0;
    codecs[0]->ReadCodecShadowed(0x04, &v);
    EXPECT_EQ(v, 0x0F0F);
}

// The secondary differs from the primary in tone, headphone and 3D technique, so each rule for
// combining features gets a case: some need both codecs, headphone follows the primary alone, and
// 3D is dropped when the techniques differ.
TEST_F(SuperCodecTest, TwoAudioCodecsOfDifferentMakersShareOnlyCommonFeatures) {
    CodecConfig primary = sim::ambrel::generic_codec();
    primary.ext_audio_id |= 0x0080;  // surround only
    hub->attach(0, primary);
    CodecConfig second = Tessaly(0x0001 | 0x0140);  // VRA, center and LFE DACs
    second.reset_caps = 0x0001 | (3 << 10);         // no tone, another 3D technique
    second.headphone = false;
    hub->attach(1, second);
    PCODEC super = Start();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(g_second.created["tess2123"], 1);
    EXPECT_TRUE(Printed("Codecs are different.  We only support"));
    PCODEC_DESCRIPTION d = super->GetCodecDescription();
    EXPECT_EQ(d->CodecType, 0u);
    EXPECT_FALSE(d->Feature[FEATURE_TONE]);               // AND of both
    EXPECT_TRUE(d->Feature[FEATURE_VARIABLE_SAMPLE_RATE]);
    EXPECT_TRUE(d->Feature[FEATURE_HEADPHONE]);           // the primary's
    EXPECT_EQ(d->Technique3D, 0u);
    EXPECT_FALSE(d->Feature[FEATURE_STEREO_ENHANCE]);
    EXPECT_FALSE(d->Feature[FEATURE_STEREO_ENHANCE_BYPASS]);
    super->WriteCodec(0x11, 0x0505);
    // Starting from FFFFh, the zero read below must come from the codec: with no common 3D
    // technique, the 0505h written was turned into 0.
    USHORT v = 0xFFFF;
    codecs[1]->ReadCodecShadowed(0x11, &v);
    EXPECT_EQ(v, 0);

    // The primary took surround; the secondary had center and LFE of its own.
    EXPECT_TRUE(d->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(d->Feature[FEATURE_CENTER_LFE]);
    // The secondary has center and LFE DACs itself, so it must not be asked to remap its front
    // DAC.
    EXPECT_TRUE(g_second.slot_configs.empty());
    EXPECT_TRUE(Printed("Codec supports center and LFE channels."));
    // Its center and LFE fields lie the other way round.
    EXPECT_EQ(super->WriteCodec(0x1B, 0x0105), STATUS_SUCCESS);
    // The aggregate swaps the two bytes on the way down, 0105h to 0501h, and swaps them back on
    // reading, so callers see one layout whichever codec holds the channels.
    EXPECT_EQ(hub->codec(1)->peek(0x1B), 0x0501);
    super->ReadCodecShadowed(0x1B, &v);
    EXPECT_EQ(v, 0x0105);

    EXPECT_EQ(Ice()->HardwareConfiguration.NumberOfAttachedCodecs, 2);
    EXPECT_EQ(Ice()->HardwareConfiguration.SecondaryCodec.VendorId1, 0x8384);
    EXPECT_EQ(Ice()->HardwareConfiguration.SecondaryCodec.VendorId2, 0x7609);
    EXPECT_EQ(Ice()->HardwareConfiguration.SecondaryCodec.AudioSupported, 1);
}

// slots lists the exact remap requests expected, in order: 2 for surround and 4 for center and
// LFE. trace is null where no message is checked.
struct RoleCase {
    const char* name;
    uint16_t primary_ext_id;
    bool tessaly_second;  // else a codec only the generic class serves
    const char* disable;
    bool surround_primary, center_lfe_primary, center_lfe_secondary;
    std::vector<ULONG> slots;
    const char* trace;
};

class RoleTest : public SuperCodecTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleTest, RolesGoToTheFirstCodecThatHasTheChannelsOrToARemappedSecondary) {
    const RoleCase& r = GetParam();
    if (r.disable) SetDword("Disable", r.disable, 1);
    CodecConfig primary = sim::ambrel::generic_codec();
    // The bits add to those the generic codec already has: 0080h gives surround, 0140h center and
    // LFE, and 01C0h all of them.
    primary.ext_audio_id |= r.primary_ext_id;
    hub->attach(0, primary);
    hub->attach(1, r.tessaly_second ? Tessaly() : sim::ambrel::generic_codec());
    PCODEC super = Start();
    PCODEC_DESCRIPTION d = super->GetCodecDescription();
    // Comparing the whole list also catches a request that should not have been made, not only a
    // missing one.
    EXPECT_EQ(g_second.slot_configs, r.slots);
    EXPECT_EQ(d->Feature[FEATURE_SURROUND] != 0, r.surround_primary);
    EXPECT_EQ(d->Feature[FEATURE_CENTER_LFE] != 0, r.center_lfe_primary || r.center_lfe_secondary);
    if (r.trace) {
        EXPECT_TRUE(Printed(r.trace)) << Output();
    }
    // A center and LFE value reaches the codec that plays those channels.
    super->WriteCodec(0x1B, 0x0102);
    if (r.center_lfe_secondary) {
        // The remapped codec plays these channels through its front DAC, so the value lands in its
        // master volume with the bytes swapped: 0102h arrives as 0201h.
        EXPECT_EQ(hub->codec(1)->peek(AC97REG_MASTER_VOLUME), 0x0201);  // its front DAC
    }
}

// Only the row with surround on the primary and a willing secondary is remapped. Without surround
// on the primary no request is made at all, and the Disable switch holds it back as well. In the
// refused row the generic class declines, which leaves slots empty because only
// SecondaryAudioCodec records requests.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTest,
    ::testing::Values(
        RoleCase{"primary_takes_both", 0x01C0, false, nullptr, true, true, false, {}, "Already found surround codec."},
        RoleCase{"neither_anywhere", 0x0000, true, nullptr, false, false, false, {}, nullptr},
        RoleCase{"secondary_remapped", 0x0080, true, nullptr, true, false, true, {4},
                 "Secondary codec now supports center and LFE channels."},
        RoleCase{"remap_refused", 0x0080, false, nullptr, true, false, false, {},
                 "Secondary codec remap attempt failed."},
        RoleCase{"center_lfe_disabled", 0x0080, true, "Center and LFE", true, false, false, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuperCodecTest, OnlyTheFirstModemCodecIsTaken) {
    CodecConfig amc = sim::ambrel::generic_codec();
    amc.ext_modem_id = 0x0001;
    hub->attach(0, amc);
    CodecConfig modem = sim::ambrel::codec_with_id(0x53494D02);
    modem.audio = false;
    modem.ext_modem_id = 0x0001;
    hub->attach(1, modem);
    Start();
    EXPECT_EQ(hub->glob_sta() & 0x00020000, 0u);  // a modem codec: MD3 is left alone
    std::string out = Output();
    size_t first = out.find("Modem functionality detected.");
    EXPECT_NE(first, std::string::npos);
    // Both codecs offer a modem, so a second copy of the message would mean that the second one
    // was taken too.
    EXPECT_EQ(out.find("Modem functionality detected.", first + 1), std::string::npos);
    EXPECT_EQ(Ice()->HardwareConfiguration.PrimaryCodec.ModemSupported, 1);
    EXPECT_EQ(Ice()->HardwareConfiguration.PrimaryCodec.AudioSupported, 1);
}

TEST_F(SuperCodecTest, NoAudioCodecClaimsEveryCommonFeatureAndEveryRate) {
    CodecConfig modem = sim::ambrel::generic_codec();
    modem.audio = false;
    modem.ext_modem_id = 0x0001;
    hub->attach(0, modem);
    PCODEC super = Start();
    // With no audio codec to narrow them, the common features stay at their starting value of
    // true. The loop relies on these enumerators being consecutive.
    for (int f = FEATURE_VARIABLE_SAMPLE_RATE; f <= FEATURE_VARIABLE_DEPTH; ++f)
        EXPECT_TRUE(super->GetCodecDescription()->Feature[f]) << f;
    EXPECT_TRUE(super->IsDacRateSupported(11025));
    EXPECT_TRUE(super->IsAdcRateSupported(96000));
}

TEST_F(SuperCodecTest, PowerStatesMoveTheSemaphoreBitsAndRefuseUnknownStates) {
    hub->attach(0, sim::ambrel::generic_codec());
    hub->attach(1, Tessaly());
    PCODEC super = Start();
    uint32_t status = hub->glob_sta();
    EXPECT_EQ(super->PowerChangeState(PowerDeviceD1), STATUS_SUCCESS);
    EXPECT_EQ(super->PowerChangeState(PowerDeviceD2), STATUS_SUCCESS);
    EXPECT_EQ(hub->glob_sta(), status);
    // In DEVICE_POWER_STATE, D0 has the value 1, so 5 lies one past D3 and is printed as D4.
    EXPECT_EQ(super->PowerChangeState((DEVICE_POWER_STATE)5), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(Printed("Unknown device state: D4."));
    EXPECT_EQ(super->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    unsigned warm = hub->warm_resets();
    EXPECT_EQ(super->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    // A single warm reset wakes the link for both codecs.
    EXPECT_EQ(hub->warm_resets(), warm + 1);  // both codecs waited for again
    // Of the two bits only MD3 remains: return to D0 clears AD3, and there is still no modem
    // codec.
    EXPECT_EQ(hub->glob_sta() & 0x00030000, 0x00020000u);
    EXPECT_EQ(super->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
}

TEST_F(SuperCodecTest, SpdifQueriesStopAtTheFirstFailingCodec) {
    hub->attach(0, sim::ambrel::generic_codec());
    hub->attach(1, Tessaly());
    PCODEC super = Start();
    BOOL on = FALSE;
    EXPECT_EQ(super->IsSpdifEnabled(&on), STATUS_SUCCESS);
    EXPECT_TRUE(on);  // the primary switched it on at detection
    // The primary still reports on, and on is still TRUE from the call before, so the FALSE below
    // proves that a failing codec makes the aggregate overwrite the answer.
    g_second.spdif_query = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(super->IsSpdifEnabled(&on), STATUS_DEVICE_NOT_READY);
    EXPECT_FALSE(on);
    EXPECT_EQ(super->EnableSpdif(TRUE), STATUS_SUCCESS);  // a codec without S/PDIF is ignored
}

struct VendorCase {
    const char* name;
    uint32_t id;
    unsigned sdi;
    const char* created;  // the recorded creator, or "" for the generic class
    const char* trace;
};

class FactoryTest : public SuperCodecTest, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(FactoryTest, TheClassIsChosenByVendorAndPosition) {
    const VendorCase& v = GetParam();
    // A vendor codec at position 1 needs a primary beside it. The generic one used here goes
    // through no recorded creator, so it does not disturb the count below.
    hub->attach(0, v.sdi == 0 ? sim::ambrel::codec_with_id(v.id) : sim::ambrel::generic_codec());
    if (v.sdi == 1) hub->attach(1, sim::ambrel::codec_with_id(v.id));
    Start();
    // The sum over all creators shows a wrong class made in addition to the right one, which the
    // single count would miss.
    int made = 0;
    for (const auto& [name, n] : g_second.created) made += n;
    if (*v.created) {
        EXPECT_EQ(g_second.created[v.created], 1);
        EXPECT_EQ(made, 1);
    } else {
        EXPECT_EQ(made, 0);
    }
    if (v.trace) {
        EXPECT_TRUE(Printed(v.trace)) << Output();
    }
    const CodecConfiguration& identity = v.sdi == 0 ? Ice()->HardwareConfiguration.PrimaryCodec
                                                    : Ice()->HardwareConfiguration.SecondaryCodec;
    // The identity is kept as two 16-bit halves: 83847609h must appear as 8384h and 7609h.
    EXPECT_EQ(identity.VendorId1, (USHORT)(v.id >> 16));
    EXPECT_EQ(identity.VendorId2, (USHORT)v.id);
}

// The first two rows use one ID at both positions and get different classes. The other-device rows
// change only the low half of an ID, which is enough to fall back to the generic class.
INSTANTIATE_TEST_SUITE_P(
    Vendors, FactoryTest,
    ::testing::Values(VendorCase{"tessaly_2123_primary", 0x83847609, 0, "", "Tessaly codec detected."},
                      VendorCase{"tessaly_2123_secondary", 0x83847609, 1, "tess2123",
                                 "Tessaly ts9721/23 detected as secondary."},
                      VendorCase{"tessaly_0811", 0x83847608, 0, "tess0811", "Tessaly ts9708/11."},
                      VendorCase{"tessaly_9756", 0x83847656, 0, "tess9756", "Tessaly ts9756."},
                      VendorCase{"tessaly_9744", 0x83847644, 0, "tess9744", "Tessaly ts9744"},
                      VendorCase{"tessaly_unlisted", 0x83847611, 0, "", "Tessaly codec detected."},
                      VendorCase{"orlen_1885", 0x41445360, 0, "orl188x", "ORL1885 detected."},
                      VendorCase{"orlen_secondary", 0x41445361, 1, "", "ORL codec detected."},
                      VendorCase{"quarrow", 0x43525949, 0, "qua4201", "Quarrow 4201 detected."},
                      VendorCase{"quarrow_other_device", 0x43525948, 0, "", nullptr},
                      VendorCase{"mizura", 0x594D4800, 0, "mz743", "Mizura mz743 detected."},
                      VendorCase{"mizura_other_device", 0x594D4801, 0, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuperCodecTest, AMakersClassThatIsNotThereFailsTheCodec) {
    // The generic class does not step in for a missing creator; the start fails instead. TearDown
    // puts the table back.
    VendorCodecCreators.CreateTess0811Codec = nullptr;
    hub->attach(0, sim::ambrel::codec_with_id(0x83847608));
    Start(STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_TRUE(Printed("Creation of Tessaly 9708 codec failed!"));
    EXPECT_TRUE(Printed("Failed to initialize the primary codec!"));
}

}  // namespace
