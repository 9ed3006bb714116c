// Driver entry, device addition and start-up against the accelerator: the straps and the registry
// parameters in every variation read, the subdevices and connections installed, each failing step
// and what it leaves, and the entry's own failure.
#include <gmock/gmock.h>

#include <functional>

#include "fixture.h"
#include "mirrow/driver/startup.h"

using namespace mirrow_test;

namespace {

using Startup = Machine;

// Besides the subdevices, this checks what a successful start leaves visible outside them: the
// adapter, the control device with its link, the running record channel and the interrupt trigger
// mode.
TEST_F(Startup, StartInstallsTheSubdevicesWithTheirConnections) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto subs = plat::portcls::subdevices(fdo);
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0].name, "Topology");
    EXPECT_TRUE(IsEqualGUID(subs[0].port_class, CLSID_PortTopology));
    EXPECT_EQ(subs[1].name, "Wave");
    EXPECT_TRUE(IsEqualGUID(subs[1].port_class, CLSID_PortWavePci));
    EXPECT_EQ(subs[2].name, "Uart");
    EXPECT_TRUE(IsEqualGUID(subs[2].port_class, CLSID_PortDMus));
    // The UART answers 0x20 ports into the accelerator's range.
    EXPECT_EQ(plat::portcls::uart_port_base(), chip->options().io_base + 0x20u);
    auto links = plat::portcls::connections(fdo);
    // The two links run in opposite directions, topology to wave for capture input and wave to
    // topology for playback, and pin numbers must match the miniports' own descriptors.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].from, "Topology");
    EXPECT_EQ(links[0].from_pin, 22u);
    EXPECT_EQ(links[0].to, "Wave");
    EXPECT_EQ(links[0].to_pin, 1u);
    EXPECT_EQ(links[1].from, "Wave");
    EXPECT_EQ(links[1].from_pin, 3u);
    EXPECT_EQ(links[1].to, "Topology");
    EXPECT_EQ(links[1].to_pin, 0u);

    ASSERT_NE(Adapter(), nullptr);
    EXPECT_EQ(Adapter()->GetPowerState(), PowerDeviceD0);
    EXPECT_NE(ControlDevice(), nullptr);
    EXPECT_EQ(plat::nt::link_target("\\DosDevices\\UmoAUD"), "\\Device\\UmoAUD");
    // The record line runs from the start, on channel 29.
    EXPECT_EQ(Adapter()->GetRecordChannel(), 29u);
    EXPECT_EQ(chip->running_channels(), 1u << 29);
    // The interrupt line (10) is level-triggered.
    EXPECT_EQ(sim::bus().io_read(0x4D1, 1) & 0x04, 0x04u);
}

// One row of the table: `chip` sets strap options before the simulated chip is built, `registry`
// writes parameters before the entry runs, and `check` reads the driver's globals afterwards.
struct StrapCase {
    const char* name;
    std::function<void(sim::mirrow::Accelerator::Options&)> chip;
    std::function<void()> registry;
    std::function<void()> check;
};

class StrapsAndParameters : public Machine {};

// The cases stop at Load, with no device added, so the globals checked must already be settled by
// the driver entry itself.
TEST_F(StrapsAndParameters, EveryStrapAndParameterTheEntryReads) {
    // Data is passed as raw bytes, low byte first: the SPK value {3, 0} is the 16-bit number 3.
    const auto set = [](const char* name, ULONG type, std::vector<uint8_t> data) {
        plat::nt::registry_set(kParametersKey, name, type, std::move(data));
    };
    const StrapCase cases[] = {
        {"defaults", [](auto&) {}, [] {},
         [] {
             EXPECT_EQ(gbMPU401, 1);
             EXPECT_EQ(gbGamePort, 1);
             EXPECT_EQ(gbChipRevision, 1);
             EXPECT_EQ(gModemInfo.EnumModem, 1);  // no modem function: the soft modem runs on the link
             EXPECT_EQ(gbModemFunction, 0);
             EXPECT_EQ(gwFourSPK, 2);
             EXPECT_EQ(gdwSpeakerMask, 0x3u);
             EXPECT_EQ(gbZVDisable, 0);
             EXPECT_EQ(gbSWSRC, 1);
             EXPECT_EQ(gExpectedModemId1, 0x5349);
             EXPECT_EQ(gExpectedModemId2, 0x4C21);
             EXPECT_EQ(gwWdmVersion, 0xA500);
             EXPECT_EQ(gAudioCfg, 9u << 11);
         }},
        {"no MPU-401 strap", [](auto& o) { o.audio_0x44 = 0; }, [] {},
         [] { EXPECT_EQ(gbMPU401 | gbGamePort, 0); }},
        {"ZV strap at 0x58 wins over the registry", [](auto& o) { o.south_0x58 = 0x02; },
         [&] { set("ZVDisable", REG_BINARY, {0}); },
         [] {
             // The registry asks for 0 here, yet the strap keeps the setting at 1. gbZVStrap
             // records that this strap was the source; the strap at 0x78 in the next case leaves
             // it 0.
             EXPECT_EQ(gbZVDisable, 1);
             EXPECT_EQ(gbZVStrap, 1);
         }},
        {"ZV strap at 0x78", [](auto& o) { o.south_0x78 = 0x20000000; }, [] {},
         [] {
             EXPECT_EQ(gbZVDisable, 1);
             EXPECT_EQ(gbZVStrap, 0);
         }},
        {"ZV from the registry", [](auto&) {}, [&] { set("ZVDisable", REG_BINARY, {1}); },
         [] { EXPECT_EQ(gbZVDisable, 1); }},
        {"four-speaker strap", [](auto& o) { o.south_0x60 = 1u << 26; }, [] {},
         [] {
             // The speaker field starts at bit 26: 1 selects four speakers and 3 selects six. The
             // mask has one bit per speaker, so 0x33 has four bits set and 0x3F has six.
             EXPECT_EQ(gwFourSPK, 4);
             EXPECT_EQ(gdwSpeakerMask, 0x33u);
         }},
        {"six-speaker strap", [](auto& o) { o.south_0x60 = 3u << 26; }, [] {},
         [] {
             EXPECT_EQ(gwFourSPK, 6);
             EXPECT_EQ(gdwSpeakerMask, 0x3Fu);
         }},
        {"S/PDIF and volume-key straps", [](auto& o) { o.south_0x60 = 0x21000000; },
         [&] { set("SPDIFOUT", REG_BINARY, {0}); },
         [] {
             // 0x21000000 sets bits 29 and 24, one for each feature. The registry's SPDIFOUT of 0
             // does not switch off what the strap turned on.
             EXPECT_EQ(gbSpdifOut, 1);
             EXPECT_EQ(gbGPIOVol, 1);
         }},
        {"revision 1 with the modem function", [](auto& o) { o.modem_device_id = 0x7E22; },
         [&] { set("SoftModem", REG_BINARY, {0}); },
         [] {
             // On revision 1 the registry value decides when the modem function is present: 0 here
             // leaves the soft modem off, and 1 in the next case turns it on.
             EXPECT_EQ(gbModemFunction, 1);
             EXPECT_EQ(gModemInfo.EnumModem, 0);
         }},
        {"revision 1: the registry's soft modem", [](auto& o) { o.modem_device_id = 0x7E22; },
         [&] { set("SoftModem", REG_BINARY, {1}); }, [] { EXPECT_EQ(gModemInfo.EnumModem, 1); }},
        {"revision 2 ignores the registry's soft modem",
         [](auto& o) {
             o.revision = 2;
             o.modem_device_id = 0x7904;
         },
         [&] { set("SoftModem", REG_BINARY, {1}); },
         [] {
             // Same registry value as the case before, but on revision 2 the modem function being
             // present wins and the soft modem stays off.
             EXPECT_EQ(gbModemFunction, 1);
             EXPECT_EQ(gModemInfo.EnumModem, 0);
         }},
        {"revision 2, no modem function, modem strap",
         [](auto& o) {
             o.revision = 2;
             o.south_0x60 = 0x80000000;
         },
         [] {}, [] { EXPECT_EQ(gModemInfo.EnumModem, 1); }},
        {"revision 2, no modem function, no strap", [](auto& o) { o.revision = 2; }, [] {},
         [] { EXPECT_EQ(gModemInfo.EnumModem, 0); }},
        {"SPK 3 keeps its count with the two-speaker mask", [](auto&) {},
         [&] { set("SPK", REG_BINARY, {3, 0}); },
         [] {
             // Only the mask falls back to two speakers for a count it does not know; the count
             // itself is stored as given.
             EXPECT_EQ(gwFourSPK, 3);
             EXPECT_EQ(gdwSpeakerMask, 0x3u);
         }},
        {"SPK 1 becomes 2", [](auto& o) { o.south_0x60 = 3u << 26; }, [&] { set("SPK", REG_BINARY, {1, 0}); },
         [] {
             // The strap asks for six speakers, so this also shows the registry's SPK taking
             // precedence over it.
             EXPECT_EQ(gwFourSPK, 2);
             EXPECT_EQ(gdwSpeakerMask, 0x3u);
         }},
        {"SPK 6", [](auto&) {}, [&] { set("SPK", REG_BINARY, {6, 0}); },
         [] { EXPECT_EQ(gdwSpeakerMask, 0x3Fu); }},
        {"a value longer than its setting writes only the setting", [](auto&) {},
         [&] { plat::nt::registry_set_dword(kParametersKey, "MPU401", 0x01020300); },
         [] {
             // The value is stored as the bytes 00 03 02 01. The one-byte setting takes the first,
             // 0; copying all four would overwrite the neighbouring globals.
             EXPECT_EQ(gbMPU401, 0);
             EXPECT_EQ(gbGamePort, 1);
         }},
        {"byte settings", [](auto&) {},
         [&] {
             set("WaveTable", REG_BINARY, {1});
             set("SWPos", REG_BINARY, {1});
             set("NoMuteTog", REG_BINARY, {1});
             set("GamePort", REG_BINARY, {0});
         },
         [] {
             // GamePort defaults to 1, so 0 is the value that proves its setting was read.
             EXPECT_EQ(gbWaveTable, 1);
             EXPECT_EQ(gbSWPos, 1);
             EXPECT_EQ(gbNoMuteTog, 1);
             EXPECT_EQ(gbGamePort, 0);
         }},
    };
    // The order matters: options must be set before Again builds the machine from them, and the
    // registry written before Load, where the entry reads it.
    for (const StrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::mirrow::Accelerator::Options o;
        c.chip(o);
        Again(o);
        c.registry();
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        c.check();
    }
}

TEST_F(StrapsAndParameters, ModelTypeMakesTheEntryWaitThreeSeconds) {
    plat::nt::registry_set_dword(kParametersKey, "ModelType", 0x79077D17);
    uint64_t before = plat::nt::now_100ns();
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    // Time is counted in units of 100 ns, so 30,000,000 units are three seconds. They pass on the
    // simulated clock.
    EXPECT_GE(plat::nt::now_100ns() - before, 30'000'000u);
}

TEST_F(StrapsAndParameters, DriverModelVersionByWhatTheSystemOffers) {
    struct Case {
        UCHAR major, minor;
        USHORT version;
    };
    // Each pair is the major and minor version the port class reports, with the value the entry
    // must store. Version 0.9 yields 0, and minor 0x20 is hexadecimal, 32.
    for (Case c : {Case{1, 0x20, 0xA500}, Case{1, 5, 0x9A00}, Case{1, 0, 0x9800}, Case{0, 9, 0}}) {
        Again({});
        plat::portcls::set_wdm_version(c.major, c.minor);
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        EXPECT_EQ(gwWdmVersion, c.version);
    }
}

// A refused driver must not be reported as started.
TEST_F(Startup, EntryReturnsThePortClassFailureAndInstallsNoHooks) {
    plat::portcls::fail_initialize_adapter_driver(STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Load(), STATUS_INSUFFICIENT_RESOURCES);
    // The dispatch entry and the saved driver object must stay null, so a failed entry leaves
    // nothing pointing into a driver that will not stay loaded.
    EXPECT_EQ(driver->MajorFunction[IRP_MJ_DEVICE_CONTROL], nullptr);
    EXPECT_EQ(gDriverObject, nullptr);
}

// Failing to allocate the buffer for the parameters path ends the entry with an error; it does not
// carry on with default settings.
TEST_F(Startup, ParametersPathWithoutPoolFailsTheEntry) {
    plat::nt::pool_fail_tag(MakePoolTag("Game"));
    EXPECT_EQ(Load(), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(Startup, SoftModemDeviceIsMadeOnceAndItsFailureIsNotReported) {
    AddDevice();  // revision 1 without a modem function: the soft modem is enumerated
    PDEVICE_OBJECT modem = plat::nt::device_named("\\Device\\UmoSoftModem");
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem, PellatModemDevObj);
    // The first pointer in the modem device's extension is the physical device of the adapter that
    // created it, not the functional device.
    EXPECT_EQ(*static_cast<PDEVICE_OBJECT*>(modem->DeviceExtension), plat::portcls::physical_device(fdo));
    EXPECT_TRUE(modem->Flags & DO_BUFFERED_IO);
    PDEVICE_OBJECT second = nullptr;
    // A second adapter is added to the same driver. The modem device has a fixed name, so the
    // existing one must be kept and its global pointer left unchanged.
    ASSERT_EQ(plat::portcls::add_device(driver, &second), STATUS_SUCCESS);
    EXPECT_EQ(PellatModemDevObj, modem);

    Again({});
    plat::nt::fail_create_device("\\Device\\UmoSoftModem", STATUS_INSUFFICIENT_RESOURCES);
    AddDevice();
    // The global stays null after the failed creation, so a later test of the pointer cannot
    // mistake it for a live device.
    EXPECT_EQ(PellatModemDevObj, nullptr);
}

// One failing step of the start: `arrange` breaks it after the device is added, and the remaining
// fields give the expected status, the debug message and the number of subdevices still
// registered.
struct FailureCase {
    const char* name;
    std::function<void(Machine&, plat::portcls::Resources&)> arrange;
    NTSTATUS status;
    const char* message;  // printed, or null
    size_t subdevices;
};

class StartFailure : public Machine {};

// Cases follow the start from resource checks to the UART. Up to the topology no subdevice
// remains; a failure at the wave leaves the topology registered; a UART failure does not fail the
// start and leaves two.
TEST_F(StartFailure, EachStepFailsWithItsStatusAndLeavesNoPortBehind) {
    const FailureCase cases[] = {
        {"no memory range",
         [](Machine&, plat::portcls::Resources& r) {
             std::erase_if(r.entries, [](const auto& e) { return e.Type == CmResourceTypeMemory; });
         },
         STATUS_DEVICE_CONFIGURATION_ERROR, nullptr, 0},
        {"no interrupt",
         [](Machine&, plat::portcls::Resources& r) {
             std::erase_if(r.entries, [](const auto& e) { return e.Type == CmResourceTypeInterrupt; });
         },
         STATUS_DEVICE_CONFIGURATION_ERROR, nullptr, 0},
        {"window not decoded",
         [](Machine&, plat::portcls::Resources& r) {
             for (auto& e : r.entries)
                 if (e.Type == CmResourceTypeMemory) e.u.Memory.Start.QuadPart = 0xFE000000;
         },
         STATUS_INSUFFICIENT_RESOURCES, nullptr, 0},
        {"interrupt sync", [](Machine&, plat::portcls::Resources&) { plat::nt::pool_fail_tag(MakePoolTag("PcIs")); },
         STATUS_INSUFFICIENT_RESOURCES, nullptr, 0},
        {"control device",
         [](Machine&, plat::portcls::Resources&) {
             plat::nt::fail_create_device("\\Device\\UmoAUD", STATUS_INSUFFICIENT_RESOURCES);
         },
         STATUS_INSUFFICIENT_RESOURCES, nullptr, 0},
        {"link collision",
         [](Machine&, plat::portcls::Resources&) { plat::nt::fail_symbolic_link(STATUS_OBJECT_NAME_COLLISION); },
         STATUS_OBJECT_NAME_COLLISION, nullptr, 0},
        {"power registration",
         [](Machine&, plat::portcls::Resources&) { plat::portcls::fail_power_registration(STATUS_UNSUCCESSFUL); },
         STATUS_UNSUCCESSFUL, nullptr, 0},
        {"topology port",
         [](Machine&, plat::portcls::Resources&) {
             plat::portcls::fail_new_port(CLSID_PortTopology, STATUS_INSUFFICIENT_RESOURCES);
         },
         STATUS_INSUFFICIENT_RESOURCES, "umo740Adapter: InstallSubdevice: PcNewPort failed\n", 0},
        {"topology miniport",
         [](Machine&, plat::portcls::Resources&) { MiniportCreators.CreateMiniportTopology = nullptr; },
         STATUS_INVALID_PARAMETER, "umo740Adapter: InstallSubdevice: PcNewMiniport failed\n", 0},
        {"wave registration",
         [](Machine&, plat::portcls::Resources&) {
             plat::portcls::fail_register_subdevice("Wave", STATUS_INSUFFICIENT_RESOURCES);
         },
         STATUS_INSUFFICIENT_RESOURCES, "umo740Adapter: StartDevice: PcRegisterSubdevice failed\n", 1},
        {"UART port: started without it",
         [](Machine&, plat::portcls::Resources&) {
             plat::portcls::fail_new_port(CLSID_PortDMus, STATUS_INSUFFICIENT_RESOURCES);
         },
         STATUS_SUCCESS, "umo740Adapter: InstallSubdevice: PcNewPort failed\n", 2},
    };
    // The topology miniport case clears a creator in this global table. The saved copy is put back
    // straight after each start, before the checks, so the next case finds it whole.
    const MINIPORT_CREATORS creators = MiniportCreators;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Again({});
        AddDevice();
        plat::portcls::Resources r = Resources();
        c.arrange(*this, r);
        // The status is compared without stopping the test, so the cleanup below still runs for a
        // case that fails.
        EXPECT_EQ(plat::portcls::start_device(fdo, r), c.status);
        MiniportCreators = creators;
        if (c.message) {
            EXPECT_TRUE(Printed(c.message)) << plat::nt::debug_output();
        }
        EXPECT_EQ(plat::portcls::subdevices(fdo).size(), c.subdevices);
        if (c.subdevices == 0) {
            EXPECT_TRUE(plat::portcls::connections(fdo).empty());
        }
        // Each registered subdevice accounts for one live port. A higher number would mean a
        // failed installation kept a reference to its port.
        EXPECT_EQ(plat::portcls::live_ports(), c.subdevices);
        // Lifts the allocation failure that the interrupt sync case sets, so that later cases can
        // connect their interrupt.
        plat::nt::pool_fail_tag(MakePoolTag("PcIs"), false);
        // Whatever the start made goes with the device.
        plat::portcls::unload_driver(driver);
        driver = nullptr;
        // Leaks are checked after the unload because a partly started device may still own memory
        // until it is removed. The interrupt must be disconnected by then too.
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
        EXPECT_FALSE(sim::bus().irq(chip->options().irq).connected());
        plat::testing::take_reports();  // the unmapped window is reported by the bus
    }
}

// Clearing this strap turns gbMPU401 off, so the UART is not attempted; topology and wave remain.
TEST_F(StartFailure, WithoutTheUartStrapThereIsNoUartAndTheStartSucceeds) {
    sim::mirrow::Accelerator::Options o;
    o.audio_0x44 = 0;
    NewChip(o);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(plat::portcls::subdevices(fdo).size(), 2u);
}

TEST_F(StartFailure, AdapterGivenTwoInterruptsAssertsAndUsesTheFirst) {
    AddDevice();
    plat::portcls::Resources r = Resources();
    r.interrupt(11);
    PRESOURCELIST list = plat::portcls::new_resource_list(r);
    PADAPTERCOMMON adapter = nullptr;
    EXPECT_EQ(NewAdapterCommon(&adapter, list, fdo), STATUS_SUCCESS);
    list->Release();
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::HasSubstr("ResourceList->NumberOfInterrupts() == 1"));
    // The connection is on the chip's own line, the first in the list. Releasing the last adapter
    // reference must disconnect it again.
    EXPECT_TRUE(sim::bus().irq(chip->options().irq).connected());
    ASSERT_NE(adapter, nullptr);
    adapter->Release();
    EXPECT_FALSE(sim::bus().irq(chip->options().irq).connected());
}

// The strap sets gbZVDisable. The record channel is still reserved as 29, but its bit in the
// running mask stays clear, unlike after a default start.
TEST_F(StartFailure, ZvDisabledKeepsChannel29WithoutStartingIt) {
    sim::mirrow::Accelerator::Options o;
    o.south_0x58 = 0x02;
    NewChip(o);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Adapter()->GetRecordChannel(), 29u);
    EXPECT_EQ(chip->running_channels(), 0u);
}

}  // namespace
