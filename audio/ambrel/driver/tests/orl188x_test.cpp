// The OR188x codec on the chain model: finding one, two or three codecs at the primary position,
// the register routing to the chained codecs, the exchanged output registers, the bit clock and its
// rate correction, and the power states.
#include <gmock/gmock.h>

#include "fixture.h"
#include "ambrel/driver/orl188x.h"
#include "ambrel/driver/sprcodec.h"

using namespace ambrel_test;
using sim::ambrel::ChainPosition;
using sim::ambrel::CodecConfig;

namespace {

// Runs the codec driver against a simulated primary codec, with up to two more chained behind it,
// and compares what the driver reports with what reached each codec's registers. Tests attach the
// primary and any chained codecs and write registry settings first, because detection happens
// inside Start, which also fetches the codec list. Results are then read in three ways: through
// the driver, by peeking into a simulated codec, and from the bus log. Bus offsets count bytes
// while peek takes a register index, so offset 0x74 on the bus is index 0x3A in a peek.
constexpr uint32_t kOr1881 = 0x41445340, kOr1886 = 0x41445361, kOr1887 = 0x41445362;
// In hertz. Against the standard 12.288 MHz this clock runs a codec about 1.165 times too fast, so
// rates must be scaled down by 12288/14318 before they are written.
constexpr uint32_t kOtherClock = 14318180;

class OrlenTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        // Set after the base SetUp, which assigns its own level and would drop DBG_INIT again.
        ulDebugLvl = DBG_INIT | DBG_WARNING | DBG_ERR;
    }
    static CodecConfig Orlen(uint32_t id = kOr1881) { return sim::ambrel::codec_with_id(id); }
    // A codec chained at a position; it plays two channels through its front DAC.
    sim::ambrel::Ac97Codec& Chain(ChainPosition p, bool after_sde = false, uint32_t id = kOr1881) {
        return hub->chain(p, Orlen(id), after_sde);
    }
    // Starts the controller and hands out the aggregate's codec list.
    NTSTATUS Start() {
        NTSTATUS status = InitController();
        if (!NT_SUCCESS(status)) return status;
        // Fetched only after success; after a failed start codecs stays null and must not be used.
        codecs = CodecList(&count);
        return status;
    }
    // An unchecked cast: valid only when entry 0 is this driver's codec class.
    COrl188x* Orl() { return static_cast<COrl188x*>(codecs[0]); }
    PCODEC_DESCRIPTION Described() { return codecs[0]->GetCodecDescription(); }
    // Writes of that value to that register offset of the primary position.
    unsigned Writes(unsigned offset, uint32_t value) const {
        unsigned n = 0;
        for (const auto& a : sim::bus().log_of(sim::Space::Io))
            n += a.write && a.address == hub->options().codec_base + offset && a.value == value;
        return n;
    }
    // The serial configuration values written, in order.
    std::vector<uint16_t> SerialConfigWrites() const {
        std::vector<uint16_t> v;
        // Keeping the order matters, because a chained access selects one codec and then restores
        // the selection of the whole chain.
        for (const auto& a : sim::bus().log_of(sim::Space::Io))
            if (a.write && a.address == hub->options().codec_base + 0x74u) v.push_back((uint16_t)a.value);
        return v;
    }
    PCODEC* codecs = nullptr;
    LONG count = 0;
};

// One arrangement of chained codecs and what detection should make of it. The REGM2 codec supplies
// the surround channels and the REGM1 codec center and LFE.
struct ChainCase {
    const char* name;
    bool regm2, regm1;
    bool regm1_after_sde;  // the REGM1 codec answers only once it drives its serial data early
    bool chained;          // two or more answered the first probe
    // When false, the codec on the second input is left out of the list, so the expected count is
    // 1 instead of 2.
    bool secondary_probed;
};

class ChainTest : public OrlenTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, FindsTheChainedCodecsAndGivesThemTheirChannels) {
    const ChainCase& c = GetParam();
    hub->attach(0, Orlen());
    if (c.regm2) Chain(sim::ambrel::Regm2);
    if (c.regm1) Chain(sim::ambrel::Regm1, c.regm1_after_sde);
    // A codec is present at the second position in every case, so the count shows whether the
    // driver looked there and not whether there was something to find.
    hub->attach(1, sim::ambrel::generic_codec());
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(count, c.secondary_probed ? 2 : 1);
    EXPECT_EQ(Described()->Feature[FEATURE_SURROUND] != 0, c.regm2);
    EXPECT_EQ(Described()->Feature[FEATURE_CENTER_LFE] != 0, c.regm1);
    // The chain rests with every codec selected, and each chained codec has serial data early.
    EXPECT_EQ(hub->codec(0)->peek(0x3A), 0x7000);
    for (auto p : {sim::ambrel::Regm2, sim::ambrel::Regm1}) {
        if (hub->chained(p)) {
            EXPECT_EQ(hub->chained(p)->peek(0x38) & 0x4, 0x4);
        }
    }
    // The extended audio ID carries the chain's DACs.
    USHORT id = 0;
    codecs[0]->ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &id);
    // The center and LFE bits, 0x0140, are expected only together with surround. Three codecs give
    // 0x01C0, surround alone 0x0080, and a REGM1 codec without REGM2 gives 0 even though its
    // feature is set above.
    EXPECT_EQ(id & 0x01C0, (c.regm2 ? 0x0080 : 0) | (c.regm2 && c.regm1 ? 0x0140 : 0));
}

// In the last case the REGM1 codec is silent at the first probe, so the primary seems to be alone.
// The second position is therefore still probed, and the center codec turns up only once serial
// data early is on.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    ::testing::Values(ChainCase{"alone", false, false, false, false, true},
                      ChainCase{"with_surround", true, false, false, true, false},
                      ChainCase{"three", true, true, false, true, false},
                      ChainCase{"third_after_serial_data_early", true, true, true, true, false},
                      ChainCase{"center_only_after_serial_data_early", false, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrlenTest, OnlyTheFirstTwoDevicesAnswerTheChainProbe) {
    hub->attach(0, Orlen(kOr1886));
    // A chained codec really is there, so the missing surround feature comes from the IDs and not
    // from an empty position.
    Chain(sim::ambrel::Regm2, false, kOr1887);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_FALSE(Described()->Feature[FEATURE_SURROUND]);
    EXPECT_TRUE(Printed("ORL1886 detected."));
}

TEST_F(OrlenTest, AloneItNeverPulsesTheConvertersAndTakesAnyRateInRange) {
    hub->attach(0, Orlen());
    sim::bus().clear_log();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // In the AC'97 powerdown register, 0x0300 sets PR0 and PR1, the ADC and DAC power-down bits.
    EXPECT_EQ(Writes(0x26, 0x0300), 0u);  // no converters to start in step
    // 7999 and 48001 lie just outside the range at each end; 44056 is an uncommon rate inside it,
    // showing that the check is a range and not a list.
    for (ULONG rate : {7999u, 8000u, 44056u, 48000u, 48001u})
        EXPECT_EQ(codecs[0]->IsDacRateSupported(rate) != 0, rate >= 8000 && rate <= 48000) << rate;
    // S/PDIF is on after detection: capture at 48 kHz only.
    EXPECT_FALSE(codecs[0]->IsAdcRateSupported(44100));
    EXPECT_TRUE(codecs[0]->IsAdcRateSupported(48000));
    EXPECT_FALSE(Described()->Feature[FEATURE_HEADPHONE]);
    EXPECT_TRUE(Printed("spdif supported\n"));
}

TEST_F(OrlenTest, SixChannelRegistersReachTheirChainedCodecs) {
    hub->attach(0, Orlen());
    auto& surround = Chain(sim::ambrel::Regm2);
    auto& center = Chain(sim::ambrel::Regm1);
    // Cleared before Start, so the pulse counted below belongs to the start-up.
    sim::bus().clear_log();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Writes(0x26, 0x0300), 1u);  // the converters started in step after the reset
    PCODEC c = codecs[0];
    sim::bus().clear_log();
    // The two halves change places on the way: 0x0A05 arrives as 0x050A, and it goes to both
    // output volume registers of the center codec.
    ASSERT_EQ(c->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0x0A05), STATUS_SUCCESS);
    EXPECT_EQ(center.peek(0x02), 0x050A);
    EXPECT_EQ(center.peek(0x01), 0x050A);
    // The log was cleared just before the write, so this is one complete bracket: 0x2000 selects
    // the center codec alone and 0x7000 selects the whole chain again.
    EXPECT_THAT(SerialConfigWrites(), ::testing::ElementsAre(0x2000, 0x7000));
    USHORT v = 0;
    // Both the shadowed and the hardware read return the caller's order, so the exchange of halves
    // stays hidden inside the driver.
    c->ReadCodecShadowed(AC97REG_CENTER_LFE_VOLUME, &v);
    EXPECT_EQ(v, 0x0A05);
    c->ReadCodec(AC97REG_CENTER_LFE_VOLUME, FALSE, &v);
    EXPECT_EQ(v, 0x0A05);
    ASSERT_EQ(c->WriteCodec(AC97REG_SURROUND_VOLUME, 0x0304), STATUS_SUCCESS);
    EXPECT_EQ(surround.peek(0x01), 0x0304);
    // If the bracket failed to narrow the selection, the primary's master volume would take the
    // surround value as well.
    EXPECT_NE(hub->codec(0)->peek(0x01), 0x0304);
    // Rates: the surround and LFE rates land in the chained codecs' front DAC.
    ASSERT_EQ(c->WriteCodec(AC97REG_SURROUND_DAC_RATE, 44100), STATUS_SUCCESS);
    ASSERT_EQ(c->WriteCodec(AC97REG_LFE_DAC_RATE, 22050), STATUS_SUCCESS);
    EXPECT_EQ(surround.peek(0x16), 44100);
    EXPECT_EQ(center.peek(0x16), 22050);
    // Every bracket must end with the whole chain selected, or later writes would miss some of the
    // codecs.
    EXPECT_EQ(hub->codec(0)->peek(0x3A), 0x7000);
}

TEST_F(OrlenTest, MissingChannelsAreRefusedBeforeAnythingIsWritten) {
    hub->attach(0, Orlen());
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Taken after Start, so the comparison below covers the refused calls alone, including any
    // selection write a bracket would have made.
    unsigned writes = hub->codec(0)->total_writes();
    EXPECT_EQ(codecs[0]->WriteCodec(AC97REG_SURROUND_DAC_RATE, 48000), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(codecs[0]->WriteCodec(AC97REG_CENTER_LFE_VOLUME, 0), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(hub->codec(0)->total_writes(), writes);
    EXPECT_TRUE(Printed("Codec doesn't support surround!"));
    EXPECT_TRUE(Printed("Codec doesn't support LFE or center!"));
}

// A master volume write and where it should land. Without the swap both registers take the value
// as written; with it the master register gets double the attenuation and the headphone register
// half.
struct SwapCase {
    const char* name;
    uint32_t id;
    bool swap;
    USHORT written;
    USHORT reg1, reg2;  // what the codec's master and headphone registers hold
    USHORT read_back;
};

class SwapTest : public OrlenTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTest, MasterVolumeReachesTheOutputTheBoardWires) {
    const SwapCase& s = GetParam();
    // Must be written before Start, which is when the driver settles how the outputs are wired.
    if (s.swap) SetDword("Settings", "SwapHPandLineout", 1);
    hub->attach(0, Orlen(s.id));
    // With the registers exchanged the start-up check must pass too.
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_FALSE(Printed("Timed out waiting for master volume!"));
    ASSERT_EQ(codecs[0]->WriteCodec(AC97REG_MASTER_VOLUME, s.written), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x01), s.reg1);
    EXPECT_EQ(hub->codec(0)->peek(0x02), s.reg2);
    USHORT v = 0;
    codecs[0]->ReadCodec(AC97REG_MASTER_VOLUME, FALSE, &v);
    // For the swapped OR1881 the read-back is twice the headphone register. Writing 0x9011 stores
    // 0x8808 there, which reads as 0x9010: the mute bit survives and the odd step on the right is
    // lost to halving.
    EXPECT_EQ(v, s.read_back);
    codecs[0]->ReadCodecShadowed(AC97REG_HEADPHONE_VOLUME, &v);
    // The shadow keeps the exact value written, without the rounding of the hardware path, and a
    // master write updates the headphone shadow too.
    EXPECT_EQ(v, s.written);
}

// In the saturating case 0x9011 is mute with steps 0x10 and 0x11. Doubled, they would be 0x20 and
// 0x22, which no longer fit in five bits, so both stop at 0x1F and the register holds 0x9F1F.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SwapTest,
    ::testing::Values(SwapCase{"straight", kOr1881, false, 0x0808, 0x0808, 0x0808, 0x0808},
                      SwapCase{"swapped", kOr1881, true, 0x0808, 0x1010, 0x0404, 0x0808},
                      // Doubling stops at the largest attenuation instead of wrapping to 0 dB.
                      SwapCase{"swapped_saturates", kOr1881, true, 0x9011, 0x9F1F, 0x8808, 0x9010},
                      SwapCase{"or1887_swapped", kOr1887, true, 0x0606, 0x0C0C, 0x0303, 0x0404}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClockCase {
    const char* name;
    int support;  // -1: no value
    // Zero means the setting is not written to the registry at all.
    ULONG mult, div;
    uint32_t bit_clock;
    bool modem_second;
    bool corrected;
    const char* trace;
};

class BitClockTest : public OrlenTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(BitClockTest, RatesAreCorrectedOnlyForAClockOtherThanTheCodecsOwn) {
    const ClockCase& c = GetParam();
    if (c.support >= 0) SetDword("Settings", "NonStandBitClkSupport", (ULONG)c.support);
    if (c.mult) SetDword("Settings", "NonStandBitClkMult", c.mult);
    if (c.div) SetDword("Settings", "NonStandBitClkDiv", c.div);
    CodecConfig primary = Orlen();
    primary.bit_clock = c.bit_clock;
    hub->attach(0, primary);
    // A modem on the second input makes the driver assume the standard clock without measuring it.
    if (c.modem_second) {
        CodecConfig modem = sim::ambrel::generic_codec();
        modem.audio = false;
        modem.ext_modem_id = 1;
        hub->attach(1, modem);
    }
    // Earlier resets are subtracted, so only those made by Start are counted.
    const unsigned warm = hub->warm_resets();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_TRUE(Printed(c.trace)) << Output();
    // The detection wakes the link with a warm reset, whichever clock it found.
    EXPECT_EQ(hub->warm_resets() - warm, c.support == 1 || c.support == -1 ? (c.modem_second ? 0u : 1u) : 0u);
    // Detection leaves S/PDIF on, so it is switched off before a rate other than 48 kHz is set.
    codecs[0]->EnableSpdif(FALSE);
    ASSERT_EQ(codecs[0]->WriteCodec(AC97REG_FRONT_DAC_RATE, 44100), STATUS_SUCCESS);
    // Peeking shows the scaled rate the codec really holds, while the driver's read below converts
    // it back to the 44100 the caller wrote.
    const USHORT in_codec = hub->codec(0)->peek(0x16);
    USHORT v = 0;
    codecs[0]->ReadCodec(AC97REG_FRONT_DAC_RATE, FALSE, &v);
    EXPECT_EQ(v, 44100);
    if (!c.corrected) {
        EXPECT_EQ(in_codec, 44100);
    } else if (c.bit_clock == kOtherClock) {
        // 44100 * 12288 / 14318 is 37847.5, and the fraction is dropped. On the faster clock that
        // setting plays at 44100 again, which the engine rate confirms.
        EXPECT_EQ(in_codec, 37847);
        EXPECT_EQ(hub->engine_rate(sim::ambrel::Engine::PcmOut), 44100u);
    }
}

// Several cases pair the 14.318 MHz clock with an uncorrected result on purpose: the setting or
// the modem decides there, not the real clock. A multiplier without a divisor also leaves rates
// unscaled.
INSTANTIATE_TEST_SUITE_P(
    Clocks, BitClockTest,
    ::testing::Values(
        ClockCase{"detected_standard", -1, 0, 0, 12288000, false, false, "Standard bitclock found, assuming 12.288MHz."},
        ClockCase{"detected_other", -1, 0, 0, kOtherClock, false, true, "Non standard bitclock found.  Assuming 14.318MHz."},
        ClockCase{"modem_on_sdi1", 1, 0, 0, kOtherClock, true, false, "Modem found.  Assuming standard bitclock."},
        ClockCase{"disabled", 0, 0, 0, kOtherClock, false, false, "Disabled in registry."},
        ClockCase{"registry_without_div", 2, 12288, 0, 12288000, false, false, "Using bit clock values specified"},
        ClockCase{"registry_values", 2, 12288, 14318, kOtherClock, false, true, "Using bit clock values specified"},
        ClockCase{"unrecognised", 3, 0, 0, kOtherClock, false, false, "Unrecognized registry value found."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrlenTest, SampleRateCorrectionUsesTheTableThenTheRatio) {
    CodecConfig primary = Orlen();
    primary.bit_clock = kOtherClock;
    hub->attach(0, primary);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    struct Case {
        USHORT in, direction, out;
    } cases[] = {{44100, 2, 37847}, {37847, 1, 44100}, {44101, 2, 37848}, {8000, 1, 9321}, {48000, 3, 48000}};
    // Direction 2 converts towards the codec, 1 converts back, and 3 changes nothing. The table
    // matters on the way back: the ratio alone turns 37847 into 44099, while the table restores
    // 44100. For rates outside it the ratio is used and truncated, so 8000 * 14318 / 12288 gives
    // 9321.
    for (const auto& k : cases) EXPECT_EQ(Orl()->AdjustSampleRate(k.in, k.direction), k.out) << k.in;
    // The microphone rate is left as it is.
    codecs[0]->WriteCodec(AC97REG_MIC_ADC_RATE, 16000);
    EXPECT_EQ(hub->codec(0)->peek(0x1A), 16000);
}

TEST_F(OrlenTest, RegistryRatioIsCutToSixteenBits) {
    SetDword("Settings", "NonStandBitClkSupport", 2);
    SetDword("Settings", "NonStandBitClkMult", 2);
    SetDword("Settings", "NonStandBitClkDiv", 1);
    hub->attach(0, Orlen());
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // 48000 * 2 / 1 is 96000, and its low 16 bits are 96000 - 65536 = 30464.
    EXPECT_EQ(Orl()->AdjustSampleRate(48000, 2), 30464);
}

TEST_F(OrlenTest, WithoutVariableRatesEveryRateRegisterIsHeldAt48k) {
    CodecConfig primary = Orlen();
    // Clears the variable rate bit in the extended audio ID, so the codec claims a fixed 48 kHz.
    primary.ext_audio_id = 0;
    primary.bit_clock = kOtherClock;
    hub->attach(0, primary);
    auto& surround = Chain(sim::ambrel::Regm2);
    sim::bus().clear_log();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_TRUE(Printed("VRA not supported.  Only 48kHz will be supported."));
    EXPECT_TRUE(codecs[0]->IsDacRateSupported(48000));
    EXPECT_FALSE(codecs[0]->IsDacRateSupported(44100));
    // 48000 * 12288 / 14318 is 41194 after truncation: even a fixed 48 kHz has to be scaled on the
    // faster clock.
    EXPECT_GE(Writes(0x2C, 41194), 1u);  // front and left/right rates corrected for the clock
    EXPECT_GE(Writes(0x32, 41194), 1u);
    EXPECT_GE(Writes(0x34, 48000), 1u);  // the microphone rate is not
    EXPECT_GT(surround.writes(0x16), 0u);  // the surround rate through its REGM2 bracket
    // Index 0x15 is the extended audio status register; its bit 0 would switch variable rates on.
    EXPECT_EQ(hub->codec(0)->peek(0x15) & 1, 0);
}

TEST_F(OrlenTest, OnlyThePrimaryPositionIsTakenAndAModemOnlyCodecIsRefused) {
    CodecConfig modem = Orlen();
    modem.audio = false;
    modem.ext_modem_id = 1;
    hub->attach(0, modem);
    EXPECT_EQ(Start(), STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_TRUE(Printed("Unknown type of codec detected."));
    // Released before NewHub replaces the hub it was initialised against, and because
    // InitController overwrites the pointer.
    controller->Release();
    controller = nullptr;

    NewHub({});
    hub->attach(1, Orlen());
    PUNKNOWN unknown = nullptr;
    // Created directly, without the aggregate, so that Init can be called with the secondary
    // offset.
    ASSERT_EQ(CreateOrl188xCodec(&unknown), STATUS_SUCCESS);
    // The start fails, but it leaves a controller object behind, which the codec's Init below
    // needs.
    ASSERT_EQ(InitController(), STATUS_DEVICE_CONFIGURATION_ERROR);  // nothing answers at offset 0
    PCODEC secondary = nullptr;
    unknown->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&secondary));
    unknown->Release();
    EXPECT_EQ(secondary->Init(controller, 0x40), STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(Printed("ORL codec at secondard offset will be handled by primary codec."));
    secondary->Release();
}

TEST_F(OrlenTest, ReturnFromD3SetsTheChainUpAgainBeforeThePowerUp) {
    hub->attach(0, Orlen());
    auto& surround = Chain(sim::ambrel::Regm2);
    // This codec answers only once serial data early is on, so after a cold reset it cannot be
    // reached until the chain setup has been repeated.
    auto& center = Chain(sim::ambrel::Regm1, true);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Power changes go through the aggregate, the same way the driver itself reaches its codecs.
    PCODEC super = Codec();
    ASSERT_EQ(super->WriteCodec(AC97REG_SURROUND_VOLUME, 0x0505), STATUS_SUCCESS);
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    // 0x8F00 is the external amplifier bit plus PR0 to PR3, which power down the converters and
    // the analog mixer.
    EXPECT_EQ(hub->codec(0)->peek(0x13) & 0x8F00, 0x8F00);
    EXPECT_EQ(surround.peek(0x13) & 0x8F00, 0x8F00);  // every chained codec goes down
    // The link was off: the codecs come back from a cold state.
    surround.reset();
    center.reset();
    hub->codec(0)->reset();
    ASSERT_EQ(super->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(center.peek(0x38) & 0x4, 0x4);
    // The surround volume set before D3 is back, although the codec lost it in the reset.
    EXPECT_EQ(surround.peek(0x01), 0x0505);
    EXPECT_EQ(hub->codec(0)->peek(0x3A), 0x7000);
    // PR0 to PR3 are clear again on a chained codec too, so the power-up reached past the primary.
    EXPECT_EQ(surround.peek(0x13) & 0x0F00, 0);
}

}  // namespace
