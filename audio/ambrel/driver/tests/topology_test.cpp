// The topology filter through the port class: its pins, nodes and connections as the codec's features
// and the two registry modes build them, the maps between the numbers, the value conversions, and
// master volume and mute through node property requests in the three master-volume modes.
#include <gmock/gmock.h>

#include "topology.h"

using namespace ambrel_test;

namespace {

// Checks how the topology miniport builds its filter and how volume and mute requests end up in
// codec registers. Each test starts an adapter on a simulated codec, acts through node requests or
// direct miniport calls, then reads the registers back with peek, whose index is the register
// address divided by two. Volume fields count 1.5 dB steps of attenuation, left in the high byte
// and right in the low one, with bit 15 as mute. The master-volume mode is fixed at start, so a
// test that needs another mode starts its own adapter.
TEST_F(TopologyTest, MandatoryFeaturesGiveTheSmallestFilter) {
    ASSERT_EQ(Start(MinimalCodec()), STATUS_SUCCESS);
    CMiniportTopology* t = Topology();
    const PCFILTER_DESCRIPTOR* d = Filter();
    ASSERT_EQ(d->PinCount, 5u);
    const ULONG pins[] = {MIXERPIN_MIC_SOURCE, MIXERPIN_STEREOMIX_SOURCE, MIXERPIN_WAVEOUT_SOURCE,
                          MIXERPIN_MASTEROUT_DEST, MIXERPIN_WAVEIN_DEST};
    // The port class's numbers are dense and follow the order in which present pins were added, so
    // a missing optional pin leaves no gap.
    for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(t->GetOSPin(pins[i]), i);
    const ULONG nodes[] = {NODE_MIC_BOOST,  NODE_MIC_VOLUME,        NODE_MIC_MUTE,
                           NODE_MASTER_VOLUME, NODE_MASTER_MUTE,    NODE_MAIN_MIX,
                           NODE_MIC_RECORD_VOLUME, NODE_STEREOMIX_RECORD_VOLUME, NODE_WAVEIN_SELECT};
    ASSERT_EQ(d->NodeCount, 9u);
    // The opposite direction of the map: a position in the filter's node table gives back the
    // mixer's own number.
    for (ULONG i = 0; i < 9; ++i) EXPECT_EQ(t->GetHWNode(i), nodes[i]);
    EXPECT_TRUE(IsEqualGUID(*d->Nodes[N(NODE_WAVEIN_SELECT)].Type, KSNODETYPE_MUX));
    EXPECT_TRUE(Connected(PCFILTER_NODE, P(MIXERPIN_WAVEOUT_SOURCE), N(NODE_MAIN_MIX), 1));
    EXPECT_TRUE(Connected(N(NODE_MIC_MUTE), 0, N(NODE_MAIN_MIX), 2));
    EXPECT_TRUE(Connected(N(NODE_MASTER_MUTE), 0, PCFILTER_NODE, P(MIXERPIN_MASTEROUT_DEST)));
    EXPECT_TRUE(Connected(N(NODE_STEREOMIX_RECORD_VOLUME), 0, N(NODE_WAVEIN_SELECT), 2));
    // Selector inputs count from 1 while the codec's record-select codes have gaps: input 1 is the
    // microphone, code 0, and input 2 is the stereo mix, code 5.
    EXPECT_EQ(t->GetRecSelect(1), 0u);
    EXPECT_EQ(t->GetRecSelect(2), 5u);
    EXPECT_EQ(t->GetRecSelectPin(5), 2u);
    // Code 4 is the line input, which this codec lacks, so no selector input matches it.
    EXPECT_EQ(t->GetRecSelectPin(4), 0xFFFFFFFFu);
    // The not-found value itself maps to 0, which is no real input since they start at 1.
    EXPECT_EQ(t->GetRecSelectPin(0xFFFFFFFF), 0u);
    // Absent nodes and pins translate to the invalid marker, which is how the mode tests below
    // detect presence.
    EXPECT_EQ(t->GetOSNode(NODE_CENTER_MUTE), (ULONG)NODE_INVALID);
    EXPECT_EQ(t->GetOSPin(MIXERPIN_HEADPHONE_SOURCE), (ULONG)MIXERPIN_INVALID);
}

// One master-volume mode and the parts of the filter it should produce; the three flags are
// independent expectations, not settings.
struct ModeCase {
    const char* name;
    ULONG mode;
    bool speaker_nodes, speaker_pins, chained;
};

class TopologyModeTest : public TopologyTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TopologyModeTest, MasterVolumeModeShapesTheSpeakerLines) {
    const ModeCase& c = GetParam();
    ASSERT_EQ(StartInMode(c.mode), STATUS_SUCCESS);
    CMiniportTopology* t = Topology();
    EXPECT_EQ(t->m_ulMasterChannels, 6u);
    // Both sides are booleans, so the check fails when a node is missing as well as when one is
    // there unexpectedly.
    EXPECT_EQ(t->GetOSNode(NODE_FRONT_LEFT_VOLUME) != (ULONG)NODE_INVALID, c.speaker_nodes);
    EXPECT_EQ(t->GetOSNode(NODE_LFE_MUTE) != (ULONG)NODE_INVALID, c.speaker_nodes);
    EXPECT_EQ(t->GetOSNode(NODE_SPEAKERS_MIX) != (ULONG)NODE_INVALID, c.speaker_pins);
    EXPECT_EQ(t->GetOSPin(MIXERPIN_FRONT_LEFT_SOURCE) != (ULONG)MIXERPIN_INVALID, c.speaker_pins);
    EXPECT_EQ(t->GetOSPin(MIXERPIN_SPEAKERS_DEST) != (ULONG)MIXERPIN_INVALID, c.speaker_pins);
    // Chained speakers sit in series: the signal leaves the bass control, passes the front volume
    // first and reaches the master output from the LFE mute.
    if (c.chained) {
        EXPECT_TRUE(Connected(N(NODE_BASS), 0, N(NODE_FRONT_LEFT_VOLUME), 1));
        EXPECT_TRUE(Connected(N(NODE_LFE_MUTE), 0, PCFILTER_NODE, P(MIXERPIN_MASTEROUT_DEST)));
    }
    // With their own pins the speaker lines run in parallel into a separate mix, LFE on input 2
    // and front on input 6. Multichannel mode takes neither branch.
    if (c.speaker_pins) {
        EXPECT_TRUE(Connected(N(NODE_LFE_MUTE), 0, N(NODE_SPEAKERS_MIX), 2));
        EXPECT_TRUE(Connected(N(NODE_FRONT_MUTE), 0, N(NODE_SPEAKERS_MIX), 6));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TopologyModeTest,
                         ::testing::Values(ModeCase{"SndVol32", MASTER_VOLUME_MODE_SNDVOL32, true, true, false},
                                           ModeCase{"Chained", MASTER_VOLUME_MODE_CHAINED, true, false, true},
                                           ModeCase{"Multichannel", MASTER_VOLUME_MODE_MULTICHANNEL, false, false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TopologyTest, ValuesQuantiseToTheBoundsSteps) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    CMiniportTopology* t = Topology();
    // A step is 1.5 dB, or 98304. For example -10 dB is 6.67 steps and becomes 7, which is -10.5
    // dB or -688128. Values outside the bound stop at its end: 31 steps or 63 steps of
    // attenuation, 0 dB at the top, and 15 steps of record gain.
    struct Case {
        ULONG bound;
        LONG value;
        ULONG steps;
        LONG quantised;
    } cases[] = {
        {LCB_MASTER5, -10 * kDb, 7, -688128},         {LCB_RECORDGAIN, 1 * kDb, 1, 98304},
        {LCB_MASTER5, (LONG)0x80000000, 31, -3047424}, {LCB_MASTER6, (LONG)0x80000000, 63, -6193152},
        {LCB_MASTER5, 5 * kDb, 0, 0},                  {LCB_RECORDGAIN, 40 * kDb, 15, 1474560},
    };
    for (const Case& c : cases) {
        // The conversion overwrites its argument with the quantised value, so it gets a copy.
        LONG v = c.value;
        EXPECT_EQ(t->ValueToSteps(c.bound, &v), c.steps) << c.bound << " " << c.value;
        EXPECT_EQ(v, c.quantised);
        // The step count must convert back to the same quantised value, or a client would read a
        // level other than the one set.
        EXPECT_EQ(t->StepsToValue(c.bound, (LONG)c.steps), c.quantised);
    }
}

TEST_F(TopologyTest, NodeRequestsCheckTheirBuffersExactly) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    LONG v = 0;
    // A missing channel is refused, and the result reports the four bytes needed.
    auto r = Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &v, 0, 4);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.instance_size, 4u);
    r = Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &v, 4, 2);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.value_size, 4u);
    // Channels 0 and 1 exist on a stereo master; channel 2 below is the first one out of range.
    r = Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 1, &v);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(v, -9 * kDb);  // the default master volume
    EXPECT_EQ(Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 2, &v).status,
              STATUS_INVALID_PARAMETER);
    // A volume node carries no mute property, so the request finds no handler; on the next line
    // the property exists but the verb is neither get nor set.
    EXPECT_EQ(Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET, 0, &v).status, STATUS_NOT_FOUND);
    EXPECT_EQ(Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 0, &v).status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(TopologyTest, StereoMasterSetsItsFieldsAndTiedHeadphones) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0606);  // -9 dB from the start
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 0, -3 * kDb), STATUS_SUCCESS);
    // 30 / 1.5 = 20 steps, 0x14, in the right field; the left keeps its 2 steps, giving 0x0214.
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 1, -30 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0214);  // left 2 steps, right 20
    EXPECT_EQ(hub->codec(0)->peek(2), 0x0214);  // tied headphones follow
    // Channel -1 addresses all channels at once.
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, -1, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1), 0x8214);
    EXPECT_EQ(hub->codec(0)->peek(3) & 0x8000, 0x8000);  // mono out muted with it
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, -1, FALSE), STATUS_SUCCESS);
    // Unmuting must bring back the old volume, so the mute may change bit 15 but not the level
    // fields.
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0214);
}

TEST_F(TopologyTest, SndVol32MasterIsMonoAndFoldsEverySpeakerUnderIt) {
    ASSERT_EQ(StartInMode(MASTER_VOLUME_MODE_SNDVOL32), STATUS_SUCCESS);
    EXPECT_EQ(SetVolume(NODE_SURROUND_LEFT_VOLUME, 0, -15 * kDb), STATUS_SUCCESS);  // 10 steps
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 0, -15 * kDb), STATUS_SUCCESS);         // 10 steps
    // There is just one master channel in this mode, so channel 1 is refused although the codec
    // has six outputs.
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 1, 0), STATUS_INVALID_PARAMETER);
    // Surround left folds 10 under 10: 10 + 21 * 10 / 31 = 16; the others keep the 6 steps the codec
    // started with: 10 + 21 * 6 / 31 = 14.
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) >> 8 & 0x3F, 16);
    // Registers 0x38 and 0x36 hold the surround pair and center with LFE; each half has a 6-bit
    // level and its own mute bit, hence the masks 0x3F and 0x8080.
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) & 0x3F, 14);
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0E0E);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) & 0x3F3F, 0x0E0E);
    // A muted master silences every speaker; a speaker group muted meanwhile writes nothing.
    EXPECT_EQ(SetMute(NODE_SURROUND_MUTE, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1) & 0x8000, 0x8000);
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) & 0x8080, 0x8080);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) & 0x8080, 0x8080);
    // The front is already silent under the master, so its own mute must be remembered without a
    // register write.
    unsigned writes = hub->codec(0)->total_writes();
    EXPECT_EQ(SetMute(NODE_FRONT_MUTE, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->total_writes(), writes);
    // Put back, otherwise the front would stay muted after the master is released and the check of
    // register 1 would fail.
    EXPECT_EQ(SetMute(NODE_FRONT_MUTE, 0, FALSE), STATUS_SUCCESS);
    // Unmuting restores each group to its own state: the surround stays muted.
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, 0, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1) & 0x8000, 0);
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) & 0x8080, 0x8080);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) & 0x8080, 0);
}

TEST_F(TopologyTest, MultichannelMasterCarriesEachSpeakerOnItsChannel) {
    ASSERT_EQ(StartInMode(MASTER_VOLUME_MODE_MULTICHANNEL), STATUS_SUCCESS);
    // The channel order is front left, front right, surround left, surround right, center, LFE.
    // Channel 2 at -6 dB therefore puts 4 steps in the high half of 0x38, and channel 5 at -12 dB
    // puts 8 in the high half of 0x36.
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 2, -6 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 5, -12 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, 6, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) >> 8 & 0x3F, 4);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) >> 8 & 0x3F, 8);
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0606);  // the front channels kept the default
    LONG v = 0;
    EXPECT_EQ(Node(NODE_MASTER_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 5, &v).status, STATUS_SUCCESS);
    EXPECT_EQ(v, -12 * kDb);
    // All channels muted: with center and LFE the mono output is left alone.
    uint16_t mono = hub->codec(0)->peek(3);
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, -1, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(1) & 0x8000, 0x8000);
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) & 0x8080, 0x8080);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) & 0x8080, 0x8080);
    EXPECT_EQ(hub->codec(0)->peek(3), mono);
    // Unmuting surround right alone clears both mute bits of the pair, because the two sides are
    // muted as one group.
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, 3, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x38 / 2) & 0x8080, 0);
}

TEST_F(TopologyTest, ChainedModeFoldsTheSpeakerNodesLikeSndVol32) {
    ASSERT_EQ(StartInMode(MASTER_VOLUME_MODE_CHAINED), STATUS_SUCCESS);
    // Speaker volume nodes are mono, so the right speaker is reached through its own node on
    // channel 0.
    EXPECT_EQ(SetVolume(NODE_FRONT_RIGHT_VOLUME, 0, -46 * kDb), STATUS_SUCCESS);  // 31 steps
    EXPECT_EQ(SetVolume(NODE_MASTER_VOLUME, -1, -15 * kDb), STATUS_SUCCESS);
    // The fold is 10 + 21 * 31 / 31 = 31 for the right, so a speaker at its minimum stays there
    // whatever the master adds.
    EXPECT_EQ(hub->codec(0)->peek(1), 0x0E1F);  // left folds its 6 under 10: 14; right 31 under 10: 31
    EXPECT_EQ(SetMute(NODE_MASTER_MUTE, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x36 / 2) & 0x8080, 0x8080);
}

TEST_F(TopologyTest, DestroyedTopologyIsNoLongerRegisteredWithTheController) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PCONTROLLER controller = GetAdapterContext(fdo)->pController;
    TopologyZEB* registered = nullptr;
    controller->GetMiniPortTopology(&registered);
    EXPECT_EQ(registered, static_cast<TopologyZEB*>(Topology()));
    // Keeps the controller alive past the unload, so that it can still be asked.
    controller->AddRef();
    plat::portcls::unload_driver(driver);
    // Tells the teardown that the driver is already gone, so it is not unloaded twice.
    driver = nullptr;
    // The variable still holds the old pointer here, so a null afterwards proves that the call
    // wrote it.
    controller->GetMiniPortTopology(&registered);
    EXPECT_EQ(registered, nullptr);
    // Must come before the teardown, which checks for leaked pool memory.
    controller->Release();
}

}  // namespace

namespace {

using TopologySetterTest = TopologyTest;

// Calls the setters on the miniport directly, without going through property requests. The generic
// codec is used because this test needs tone, 3D and digital output together.
TEST_F(TopologySetterTest, ToneThreeDAndDigitalOutputSettersWriteTheirFields) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);
    CMiniportTopology* t = Topology();
    ASSERT_TRUE(t->m_bNodeEnabled[NODE_TREBLE]);
    // Tone steps count down from +10.5 dB: (10.5 - 3) / 1.5 = 5 in the low nibble for treble. Bass
    // at the lower end is 21 / 1.5 = 14, in the high byte.
    EXPECT_EQ(t->SetTone(NODE_TREBLE, 3 * kDb), STATUS_SUCCESS);  // 10.5 dB down to 3 dB: 5 steps
    EXPECT_EQ(hub->codec(0)->peek(4) & 0x0F, 5);
    EXPECT_EQ(t->SetTone(NODE_BASS, -20 * kDb), STATUS_SUCCESS);  // clamped to -10.5 dB: 14 steps
    EXPECT_EQ(hub->codec(0)->peek(4) >> 8 & 0x0F, 14);
    // A node that is neither bass nor treble is refused.
    EXPECT_EQ(t->SetTone(NODE_MASTER_VOLUME, 0), STATUS_INVALID_PARAMETER);
    ASSERT_TRUE(t->m_bNodeEnabled[NODE_3D_ENABLE]);
    EXPECT_EQ(t->Set3dEnable(1), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->peek(0x20 / 2) & 0x2000, 0x2000);
    // Bypass depends on the codec's features, so the expected status follows the node's presence.
    EXPECT_EQ(t->Set3dBypass(1), t->m_bNodeEnabled[NODE_3D_BYPASS] ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(t->m_bSpdifOn);  // detection switched the digital output on
    EXPECT_EQ(t->SetSpdifSwitch(FALSE), STATUS_SUCCESS);
    // Starts as TRUE so that the FALSE below can come only from the codec's answer.
    BOOL on = TRUE;
    PCODEC codec = nullptr;
    GetAdapterContext(fdo)->pController->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&codec));
    codec->IsSpdifEnabled(&on);
    // The interface query added a reference, which has to be dropped before the pool is checked.
    codec->Release();
    EXPECT_FALSE(on);
}

}  // namespace
