// Driver entry and adapter start-up through the port class: the subdevices and connections it
// registers, the older-platform test, each failing step, the WMI dispatch and the debug log.
#include <gmock/gmock.h>

#include "fakes.h"
#include "fixture.h"

using namespace ambrel_test;
using ::testing::HasSubstr;

namespace {

using StartupTest = AdapterMachine;

TEST_F(StartupTest, StartRegistersTopologyAndWaveAndConnectsThem) {
    ulDebugLvl = DBG_INIT | DBG_PRINT | DBG_ERR;
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto subs = plat::portcls::subdevices(fdo);
    // The entries are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].name, "Topology");
    EXPECT_TRUE(IsEqualGUID(subs[0].port_class, CLSID_PortTopology));
    EXPECT_EQ(subs[1].name, "Wave");
    EXPECT_TRUE(IsEqualGUID(subs[1].port_class, CLSID_PortWaveCyclic));
    EXPECT_NE(subs[0].miniport, nullptr);
    EXPECT_NE(subs[1].miniport, nullptr);

    auto links = plat::portcls::connections(fdo);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].from, "Wave");
    EXPECT_EQ(links[0].from_pin, 2u);
    EXPECT_EQ(links[0].to, "Topology");
    EXPECT_EQ(links[0].to_pin, (ULONG)MIXERPIN_WAVEOUT_SOURCE - 5);
    EXPECT_EQ(links[1].from, "Topology");
    EXPECT_EQ(links[1].from_pin, (ULONG)MIXERPIN_WAVEIN_DEST - 5);
    EXPECT_EQ(links[1].to, "Wave");
    EXPECT_EQ(links[1].to_pin, 3u);

    EXPECT_NE(plat::portcls::power_management(fdo), nullptr);
    EXPECT_NE(Context()->pController, nullptr);
    EXPECT_NE(Context()->pIce, nullptr);
    EXPECT_FALSE(bWin98GDetected);
    std::string out = Output();
    EXPECT_THAT(out, HasSubstr("ZEB ambrel: "));
    EXPECT_THAT(out, HasSubstr("OS not Win98G!"));
    EXPECT_THAT(out, HasSubstr("  ...topology miniport installed."));
    EXPECT_THAT(out, HasSubstr("  ...wavecyclic miniport installed."));
    EXPECT_THAT(out, HasSubstr("  ...initialization complete!"));
    // The topology miniport found the controller through the codec.
    TopologyZEB* topology = nullptr;
    Context()->pController->GetMiniPortTopology(&topology);
    EXPECT_NE(topology, nullptr);
}

TEST_F(StartupTest, PortClassWithoutPortEventsIsTheOlderGenerationAndStartGoesOn) {
    ulDebugLvl = DBG_INIT;
    // Whether the port class offers port events is what tells the platforms apart, so this has to
    // be set before the start runs its check.
    plat::portcls::set_port_events(false);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_TRUE(bWin98GDetected);
    EXPECT_TRUE(Printed("Win98G detected."));
    EXPECT_EQ(plat::portcls::subdevices(fdo).size(), 2u);
}

// arrange breaks one step just before the start, either by changing the resources or by setting a
// failure knob. The two counts say what is still registered with the port class afterwards.
struct FailureCase {
    const char* name;
    void (*arrange)(StartupTest* t, plat::portcls::Resources* r);
    NTSTATUS status;
    const char* message;
    size_t subdevices_left;  // registered before the failing step
    size_t connections_left = 0;
};

class StartFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

// Several steps fail with the same status, so the message is what proves that the intended step
// was reached. Whatever the step, the device context must end up without controller and ice
// pointers, while subdevices and connections registered earlier stay.
TEST_P(StartFailureTest, FailsWithTheStepsStatusAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    plat::portcls::Resources r = Resources();
    // The resources are a local copy, so a row can take entries away without touching the fixture.
    c.arrange(this, &r);
    ulDebugLvl = DBG_ERR;
    EXPECT_EQ(plat::portcls::start_device(fdo, r), c.status);
    EXPECT_TRUE(Printed(c.message)) << Output();
    // Later requests look at these pointers, so after a failure they must be null and not point to
    // objects already released.
    EXPECT_EQ(Context()->pController, nullptr);
    EXPECT_EQ(Context()->pIce, nullptr);
    EXPECT_EQ(plat::portcls::subdevices(fdo).size(), c.subdevices_left);
    EXPECT_EQ(plat::portcls::connections(fdo).size(), c.connections_left);
    // A WMI request after the failure goes to the port class.
    unsigned before = plat::portcls::port_class_system_control_calls();
    plat::portcls::wmi_query(fdo, Ambrel_HardwareStatistics_GUID, 44);
    // With no ice object the driver has to pass the request on, which raises the port class's
    // count by exactly one.
    EXPECT_EQ(plat::portcls::port_class_system_control_calls(), before + 1);
}

// The rows follow the order of start-up, so the expected leftovers grow: no subdevice until the
// topology is registered, one until the wave miniport is, then two.
INSTANTIATE_TEST_SUITE_P(
    EachStep, StartFailureTest,
    ::testing::Values(
        FailureCase{"os_check",
                    [](StartupTest*, plat::portcls::Resources*) {
                        // The platform check creates a wave cyclic port to question it, so this
                        // failure strikes before the controller exists and not at the wave
                        // installation.
                        plat::portcls::fail_new_port(CLSID_PortWaveCyclic, STATUS_INSUFFICIENT_RESOURCES);
                    },
                    STATUS_INSUFFICIENT_RESOURCES, "OS check failed!", 0},
        FailureCase{"controller_allocation",
                    [](StartupTest*, plat::portcls::Resources*) {
                        // The controller is the first object of the start allocated under this
                        // tag, so that is the step that fails, although later objects use the tag
                        // too.
                        plat::nt::pool_fail_tag(MakePoolTag("PcCr"));
                    },
                    STATUS_INSUFFICIENT_RESOURCES, "Failed to create the common hardware object!", 0},
        FailureCase{"controller_init",
                    [](StartupTest*, plat::portcls::Resources* r) { r->entries.pop_back(); },
                    STATUS_DEVICE_CONFIGURATION_ERROR, "Failed to initialize the controller!", 0},
        FailureCase{"wmi_registration",
                    [](StartupTest*, plat::portcls::Resources*) { plat::nt::pool_fail_tag(MakePoolTag("Ambr")); },
                    STATUS_INSUFFICIENT_RESOURCES, "Not enough resources to allocate the ice object!", 0},
        FailureCase{"power_registration",
                    [](StartupTest*, plat::portcls::Resources*) {
                        plat::portcls::fail_power_registration(STATUS_UNSUCCESSFUL);
                    },
                    STATUS_UNSUCCESSFUL, "Failed to register the controller with portclass!", 0},
        FailureCase{"topology_creator_missing",
                    [](StartupTest*, plat::portcls::Resources*) { MiniportCreators.CreateMiniportTopology = nullptr; },
                    STATUS_NOT_IMPLEMENTED, "Failed to create the topology miniport!", 0},
        FailureCase{"topology_creation",
                    [](StartupTest*, plat::portcls::Resources*) { g_fakes.topology_create = STATUS_INSUFFICIENT_RESOURCES; },
                    STATUS_INSUFFICIENT_RESOURCES, "Failed to create the miniport!", 0},
        FailureCase{"topology_init",
                    [](StartupTest*, plat::portcls::Resources*) { g_fakes.topology_init = STATUS_DEVICE_NOT_READY; },
                    STATUS_DEVICE_NOT_READY, "Initialization of port and miniport driver failed!", 0},
        FailureCase{"topology_registration",
                    [](StartupTest*, plat::portcls::Resources*) {
                        // The miniport was created and initialized by then; only its registration
                        // fails, so no subdevice is left.
                        plat::portcls::fail_register_subdevice("Topology", STATUS_OBJECT_NAME_COLLISION);
                    },
                    STATUS_OBJECT_NAME_COLLISION, "Registration of port driver failed!", 0},
        FailureCase{"topology_private_interface",
                    [](StartupTest*, plat::portcls::Resources*) { g_fakes.topology_answers_zeb = false; },
                    STATUS_INVALID_PARAMETER, "Could not create or query TopologyZEB", 1},
        FailureCase{"wave_installation",
                    [](StartupTest*, plat::portcls::Resources*) { g_fakes.wave_init = STATUS_DEVICE_NOT_READY; },
                    STATUS_DEVICE_NOT_READY, "Installation of the wavecyclic miniport failed!", 1},
        FailureCase{"wave_out_connection",
                    [](StartupTest*, plat::portcls::Resources*) {
                        // Connections are counted from 1: wave out is made first, so its failure
                        // leaves both subdevices and no connection.
                        plat::portcls::fail_physical_connection(1, STATUS_INVALID_DEVICE_REQUEST);
                    },
                    STATUS_INVALID_DEVICE_REQUEST, "Failed to connect wave out!", 2},
        FailureCase{"wave_in_connection",
                    [](StartupTest*, plat::portcls::Resources*) {
                        // The wave out connection was already made and stays registered, hence the
                        // 1 at the end of this row.
                        plat::portcls::fail_physical_connection(2, STATUS_INVALID_DEVICE_REQUEST);
                    },
                    STATUS_INVALID_DEVICE_REQUEST, "Failed to connect wave in!", 2, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, WmiRequestBeforeTheIceObjectGoesToThePortClassUnchanged) {
    ulDebugLvl = DBG_PRINT;
    auto r = plat::portcls::wmi_query(fdo, Ambrel_HardwareStatistics_GUID, 44);
    // The request must reach the port class although the adapter has not been started and there is
    // no ice object to answer it.
    EXPECT_EQ(plat::portcls::port_class_system_control_calls(), 1u);
    EXPECT_TRUE(Printed("WMI IRP recieved before ICE construction complete!"));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    r = plat::portcls::wmi_query(fdo, Ambrel_HardwareStatistics_GUID, 44);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    // The count has not moved since the first request, so the driver answered this one itself.
    EXPECT_EQ(plat::portcls::port_class_system_control_calls(), 1u);
}

TEST_F(StartupTest, DebugPrintsFollowTheMaskAndErrorReportsAlwaysAppear) {
    ulDebugLvl = 0;
    plat::nt::clear_debug_output();
    // A missing creator makes the start fail late enough for ordinary progress prints to have been
    // due, which gives both kinds of output a chance to appear.
    MiniportCreators.CreateMiniportTopology = nullptr;
    EXPECT_NE(Start(), STATUS_SUCCESS);
    std::string out = Output();
    EXPECT_THAT(out, ::testing::Not(HasSubstr("Starting ambrel...")));
    EXPECT_THAT(out, HasSubstr("\nZEB ambrel: Error reported in file ambrel, line "));
    EXPECT_THAT(out, HasSubstr("ZEB ambrel: Failed to create the topology miniport!\n"));
}

TEST_F(StartupTest, DebugLogWrapsAfterAThousandEntriesAndMarksTheNextOne) {
    ASSERT_NE(DebugLog, nullptr);
    *DebugLogIndex = 0;
    // The codes run from 100h to 4E7h, one for each slot, so an entry left from this round can be
    // recognized later.
    for (ULONG i = 0; i < 1000; ++i) DebugLogWrite(0x100 + i, i, 0, 0);
    // The index is back at 0 after the last slot, so the next write replaces the oldest entry.
    EXPECT_EQ(*DebugLogIndex, 0u);
    DebugLogWrite(0x42, 1, 2, 3);
    EXPECT_EQ(DebugLog[0].Code, 0x42u);
    EXPECT_EQ(DebugLog[0].Arg3, 3u);
    // Each write also fills the slot after it with AAAAAAAAh, which marks where the newest entry
    // ends. Slot 1 has lost its 101h to the mark, while slot 2 still holds 102h from the first
    // round.
    EXPECT_EQ(DebugLog[1].Code, 0xAAAAAAAAu);
    EXPECT_EQ(DebugLog[1].Arg3, 0xAAAAAAAAu);
    EXPECT_EQ(DebugLog[2].Code, 0x102u);
}

TEST_F(StartupTest, DriverEntryFailsCleanlyWhenItsAllocationsFail) {
    // The fixture has already loaded the driver, so it is unloaded first; otherwise its live
    // allocations would show up in the leak report. Clearing the pointer marks it as gone.
    plat::portcls::unload_driver(driver);
    driver = nullptr;
    // One tag is failed per round, so each allocation of the entry routine gets to be the one that
    // fails.
    for (const char* tag : {"gLog", "Ambr"}) {
        SCOPED_TRACE(tag);
        ULONG pool_tag = tag[0] == 'g' ? MakePoolTag("gLog") : MakePoolTag("Ambr");
        plat::nt::pool_fail_tag(pool_tag);
        NTSTATUS status = STATUS_SUCCESS;
        PDRIVER_OBJECT d = plat::portcls::load_driver(DriverEntry, kServiceKey, &status);
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
        // The failure is lifted before the next round, which must fail on its own tag alone.
        plat::nt::pool_fail_tag(pool_tag, false);
        // A driver whose entry failed is never unloaded: it must have given back what it took.
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(DebugLog, nullptr);
        EXPECT_EQ(DebugLogIndex, nullptr);
        // An empty report means that whatever was allocated before the failing step has been
        // freed.
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
    }
    // The copy of the registry path is global, so a failed entry must not leave its buffer pointer
    // set.
    EXPECT_EQ(RegistryPathCopy.Buffer, nullptr);
}

}  // namespace
