// The hardware volume keys through the wave miniport's own service: the master volume stepped and
// muted in the codec, the repeat interval, the mute-toggle setting, and the control-change events
// the topology raises and registers.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mirrow/driver/topoprop.h"
#include "plat/portcls_streaming.h"
#include "portcls/ksaudio.h"

namespace mirrow_test {
namespace {

class Keys : public Machine {
protected:
    sim::mirrow::Accelerator::Options Options() override {
        sim::mirrow::Accelerator::Options o;
        o.south_0x60 = 0x20000000;  // the machine has volume keys
        o.audio_codec_config.master_6bit = false;
        return o;
    }
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_TRUE(gbGPIOVol);
    }
    uint16_t Master() { return chip->audio_codec()->peek(1); }
    // Presses the key and lets the clock run so that the port serves the miniport.
    void Press(uint8_t key, double seconds = 0.001) {
        chip->press_key(key);
        plat::nt::advance_us((uint64_t)(seconds * 1e6));
    }
    // The nodes whose control-change events were raised, in order.
    std::vector<ULONG> Events() {
        std::vector<ULONG> nodes;
        for (const auto& e : plat::portcls::generated_events()) {
            EXPECT_TRUE(e.node_event && !e.pin_event && e.pin == 0xFFFFFFFF && e.id == KSEVENT_CONTROL_CHANGE);
            nodes.push_back(e.node);
        }
        return nodes;
    }
    static constexpr uint8_t kMute = 0x01, kDown = 0x02, kUp = 0x04;
};

TEST_F(Keys, VolumeKeysStepTheMasterAndRaiseItsEvent) {
    ASSERT_FALSE(gbMasterLeft6Bit);
    EXPECT_EQ(ControlValueCache[23][0], -589824);  // -9 dB: attenuation 6 on both sides
    Press(kDown, 0.2);
    EXPECT_EQ(Master() & 0x1F1F, 0x0707);
    EXPECT_EQ(Events(), (std::vector<ULONG>{23}));
    Press(kUp, 0.2);
    EXPECT_EQ(Master() & 0x1F1F, 0x0606);
    EXPECT_EQ(Events(), (std::vector<ULONG>{23, 23}));
    // The mute key toggles.
    Press(kMute);
    EXPECT_EQ(Master() & 0x8000, 0x8000);
    Press(kMute);
    EXPECT_EQ(Master() & 0x8000, 0);
    EXPECT_EQ(Events(), (std::vector<ULONG>{23, 23, 24, 24}));
}

TEST_F(Keys, AStepWithinTheRepeatTimeWaitsForALaterService) {
    Press(kDown);
    ASSERT_EQ(Master() & 0x1F1F, 0x0707);
    Press(kDown, 0.01);  // within 100 ms of the last step
    EXPECT_EQ(Master() & 0x1F1F, 0x0707);
    EXPECT_EQ(gbVolumeDownPressed, 1);
    Press(kDown, 0.01);  // merges with the pending one
    plat::nt::advance_us(100000);
    Press(kUp, 0.001);  // the next service takes the pending down step, and the up step too
    EXPECT_EQ(gbVolumeDownPressed, 0);
    EXPECT_EQ(Master() & 0x1F1F, 0x0707);
    EXPECT_EQ(Events(), (std::vector<ULONG>{23, 23, 23}));
}

TEST_F(Keys, TheLevelStopsAtItsLimits) {
    for (int i = 0; i < 40; ++i) Press(kDown, 0.11);
    EXPECT_EQ(ControlValueCache[23][0], -3154252);
    EXPECT_EQ(Master() & 0x1F1F, 0x1F1F);
    plat::nt::advance_us(200000);
    for (int i = 0; i < 40; ++i) Press(kUp, 0.11);
    EXPECT_EQ(ControlValueCache[23][1], -2237);
    EXPECT_EQ(Master() & 0x1F1F, 0x0000);
    const size_t events = Events().size();
    Press(kUp, 0.11);  // at the top: no new level, but the event still goes out
    EXPECT_EQ(Events().size(), events + 1);
    EXPECT_EQ(ControlValueCache[23][1], -2237);
}

TEST_F(Keys, WithoutMuteToggleTheMuteKeyMutesAndAVolumeKeyUnmutesAtOnce) {
    gbNoMuteTog = 1;
    Press(kMute);
    Press(kMute);
    EXPECT_EQ(Master() & 0x8000, 0x8000);
    Press(kDown);
    EXPECT_EQ(Master() & 0x8000, 0);  // unmuted with the first step
    Press(kMute);
    Press(kDown, 0.01);  // too soon for a step, but the unmute is at once
    EXPECT_EQ(Master() & 0x8000, 0);
    EXPECT_EQ(Master() & 0x1F1F, 0x0707);
    gbNoMuteTog = 0;
}

TEST_F(Keys, TheMastersEventsAreRegisteredOnlyOnItsNodes) {
    KSEVENT_ENTRY* entry = reinterpret_cast<KSEVENT_ENTRY*>(0x1000);
    struct Case {
        ULONG node, verb;
        PKSEVENT_ENTRY entry;
        NTSTATUS status;
    } cases[] = {
        {23, PCEVENT_VERB_ADD, entry, STATUS_SUCCESS},      {24, PCEVENT_VERB_ADD, entry, STATUS_SUCCESS},
        {23, PCEVENT_VERB_ADD, nullptr, STATUS_UNSUCCESSFUL}, {24, PCEVENT_VERB_SUPPORT, nullptr, STATUS_SUCCESS},
        {23, PCEVENT_VERB_REMOVE, entry, STATUS_SUCCESS},   {23, 0x40, entry, STATUS_INVALID_PARAMETER},
        {25, PCEVENT_VERB_ADD, entry, STATUS_NOT_FOUND},     // no event item on the node
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::portcls::event(fdo, "Topology", c.node, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
                                       c.verb, c.entry),
                  c.status)
            << c.node << " verb " << c.verb;
    EXPECT_EQ(plat::portcls::added_events().size(), 2u);
    // Asked directly for another node, the handler refuses it.
    auto* topology = static_cast<CUmo740Topology*>(Adapter()->GetTopologyMiniport());
    PCEVENT_ITEM item = {&KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, PCEVENT_ITEM_FLAG_ENABLE, nullptr};
    PCEVENT_REQUEST request{};
    request.MajorTarget = static_cast<PUNKNOWN>(static_cast<IMiniportTopology*>(topology));
    request.Node = 25;
    request.EventItem = &item;
    request.Verb = PCEVENT_VERB_ADD;
    request.EventEntry = entry;
    EXPECT_EQ(TopologyNodeEventHandler(&request), STATUS_INVALID_PARAMETER);
    request.Node = 0xFFFFFFFF;
    EXPECT_EQ(TopologyNodeEventHandler(&request), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace mirrow_test
