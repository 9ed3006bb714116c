// The controller: set-up from the resource list, interface lookup, bus-master access, the AC-link
// resets, the codec semaphore and codec register access, and adapter power management.
#include <gmock/gmock.h>

#include "fixture.h"
#include "sim/bus.h"

using namespace ambrel_test;
using ::testing::HasSubstr;

namespace {

// Helpers for looking at the controller from both sides: the ports it touches, taken from the
// simulated bus log, and its power interface. The log runs on from the start of the test, so a
// test that cares about one step clears it just before that step.
class ControllerTest : public ControllerMachine {
protected:
    // Writes the driver made to the global control register, in order.
    std::vector<uint32_t> GlobalControlWrites() const {
        std::vector<uint32_t> out;
        // Filters the log down to writes at bus-master offset 0x2C. Reads of the register are left
        // out, so an empty result means the driver changed nothing there.
        for (const auto& a : sim::bus().log_of(sim::Space::Io))
            if (a.write && a.address == hub->options().bus_master_base + 0x2Cu) out.push_back(a.value);
        return out;
    }
    // Counts reads as well as writes, for checks that the driver stayed off the ports altogether.
    size_t IoAccesses() const { return sim::bus().log_of(sim::Space::Io).size(); }
    // The controller's power interface (one reference, released by the test).
    PADAPTERPOWERMANAGEMENT Power() {
        // QueryInterface hands out a counted reference, which is why the callers end with
        // power->Release().
        PVOID p = nullptr;
        controller->QueryInterface(IID_IAdapterPowerManagement, &p);
        return static_cast<PADAPTERPOWERMANAGEMENT>(p);
    }
    // The result of the change is not looked at. Tests judge it by the register writes and
    // messages it leaves.
    void ChangeTo(PADAPTERPOWERMANAGEMENT power, DEVICE_POWER_STATE d) {
        POWER_STATE state;
        state.DeviceState = d;
        power->PowerChangeState(state);
    }
};

TEST_F(ControllerTest, ResourceListsWithoutTwoPortsAndAnInterruptAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* name;
        plat::portcls::Resources resources;
    };
    plat::portcls::Resources no_interrupt, one_port;
    // Each list lacks exactly one thing: this one has both port ranges but no interrupt, the next
    // has the interrupt but a single range.
    no_interrupt.port(0xE000, 0x100).port(0xE400, 0x40);
    one_port.port(0xE000, 0x100).interrupt(11);
    for (auto& c : std::vector<Case>{{"two ports, no interrupt", no_interrupt}, {"one port", one_port}}) {
        SCOPED_TRACE(c.name);
        sim::bus().clear_log();
        EXPECT_EQ(InitController(c.resources), STATUS_DEVICE_CONFIGURATION_ERROR);
        // The refusal has to come before the first port access, before WMI registration and before
        // the ice object exists, so there is nothing to undo.
        EXPECT_EQ(IoAccesses(), 0u);
        EXPECT_FALSE(plat::portcls::wmi_registered(fdo));
        EXPECT_EQ(Ice(), nullptr);
        // The controller object outlives its failed Init and still has to be released. Clearing
        // the pointer afterwards keeps it from being released a second time.
        controller->Release();
        controller = nullptr;
    }
}

TEST_F(ControllerTest, PortZeroIsTheCodecWindowAndPortOneTheBusMaster) {
    hub->attach(0, sim::ambrel::generic_codec());
    // Set before Init, so the bits look like events left over from earlier use of the hardware.
    hub->set_glob_sta_bits(0x00000C01);  // status pending from before the driver
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    CIce* ice = Ice();
    ASSERT_NE(ice, nullptr);
    EXPECT_EQ(ice->HardwareConfiguration.ControllerAddress, hub->options().bus_master_base);
    EXPECT_EQ(ice->HardwareConfiguration.CodecAddress, hub->options().codec_base);
    // Init's first access clears pending status by writing the low half back.
    auto io = sim::bus().log_of(sim::Space::Io);
    ASSERT_GE(io.size(), 2u);
    // The fields are space, write flag, address, size in bytes and value: a 16-bit read of offset
    // 0x30 that returns 0x0C01.
    EXPECT_EQ(io[0], (sim::Access{sim::Space::Io, false, hub->options().bus_master_base + 0x30u, 2, 0x0C01}));
    // The same value goes back to the same port. These status bits clear when a one is written, so
    // writing back what was read clears just the bits that were pending.
    EXPECT_EQ(io[1], (sim::Access{sim::Space::Io, true, hub->options().bus_master_base + 0x30u, 2, 0x0C01}));
    EXPECT_EQ(hub->glob_sta() & 0x0C01, 0u);
    EXPECT_TRUE(plat::portcls::wmi_registered(fdo));
}

TEST_F(ControllerTest, InterfaceLookupFollowsTheReferenceRules) {
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateController(&unknown), STATUS_SUCCESS);
    PVOID p = nullptr;
    // Before Init there is no codec aggregate to hand out.
    EXPECT_EQ(unknown->QueryInterface(IID_Icodec, &p), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<PVOID>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IRegistryKey, &p), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(p, nullptr);

    PCONTROLLER c = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&c)), STATUS_SUCCESS);
    PVOID power = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IAdapterPowerManagement, &power), STATUS_SUCCESS);
    // The object inherits from two interfaces, so the power interface lies at another address.
    // Casting one pointer to the other instead of asking QueryInterface would give a wrong one.
    EXPECT_NE(power, static_cast<PVOID>(c));  // the second interface base
    // Three references exist here: unknown, c and power. Releasing c leaves 2 and releasing power
    // leaves 1.
    EXPECT_EQ(c->Release(), 2u);
    EXPECT_EQ(static_cast<PADAPTERPOWERMANAGEMENT>(power)->Release(), 1u);
    // The ice object comes without a reference.
    EXPECT_EQ(c->QueryInterface(IID_IIce, &p), STATUS_SUCCESS);
    // Reaches zero although p still points at the ice object, which confirms that p carried no
    // reference. Until this line unknown keeps the object alive for the use of c above.
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(ControllerTest, EachBusMasterAccessIsCountedAndTracedWithThePortAddress) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    CIce* ice = Ice();
    // A copy of the counters, taken after start-up, while s below refers to the live ones. The
    // differences belong to the six calls in between.
    Ambrel_HardwareStatistics before = ice->HardwareStatistics;
    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_CTRLRREGS;
    UCHAR b = 0;
    USHORT w = 0;
    ULONG l = 0;
    // The pointer type picks the access width: UCHAR, USHORT and ULONG give 8, 16 and 32 bits. The
    // casts on the writes below do the same.
    controller->ReadBMCtrl(0x1B, &b);
    controller->ReadBMCtrl(0x16, &w);
    controller->ReadBMCtrl(0x2C, &l);
    controller->WriteBMCtrl(0x15, (UCHAR)0x1F);
    controller->WriteBMCtrl(0x18, (USHORT)0x1234);
    controller->WriteBMCtrl(0x10, (ULONG)0x00123400);
    const auto& s = ice->HardwareStatistics;
    EXPECT_EQ(s.CtrlrRead8 - before.CtrlrRead8, 1u);
    EXPECT_EQ(s.CtrlrRead16 - before.CtrlrRead16, 1u);
    EXPECT_EQ(s.CtrlrRead32 - before.CtrlrRead32, 1u);
    EXPECT_EQ(s.CtrlrWrite8 - before.CtrlrWrite8, 1u);
    EXPECT_EQ(s.CtrlrWrite16 - before.CtrlrWrite16, 1u);
    EXPECT_EQ(s.CtrlrWrite32 - before.CtrlrWrite32, 1u);
    std::string out = Output();
    // The trace shows base plus offset: 0xE400 + 0x16 is 0xe416. The text follows the driver's own
    // spelling and has to match it exactly.
    EXPECT_THAT(out, HasSubstr("ReadBMCtrl read 0x0001 fom regsiter 0xe416."));  // an idle engine reads halted
    EXPECT_THAT(out, HasSubstr("WriteBMCtrl wrote 0x1f to register 0xe415."));
    EXPECT_THAT(out, HasSubstr("WriteBMCtrl wrote 0x00123400 to register 0xe410."));
    // Six accesses, six lines: each access is traced once.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
    EXPECT_THAT(out, HasSubstr("ZEB ctrlr: "));
}

TEST_F(ControllerTest, TopologyPointerIsNullUntilSetAndHeldWithoutAReference) {
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateController(&unknown), STATUS_SUCCESS);
    // Fills the fixture's own pointer without running Init, so unknown can be released at once
    // while the object stays alive.
    unknown->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&controller));
    unknown->Release();
    // Starts as a nonzero address so that the null below must come from the controller.
    TopologyZEB* t = reinterpret_cast<TopologyZEB*>(0x1234);
    EXPECT_EQ(controller->GetMiniPortTopology(&t), STATUS_SUCCESS);
    EXPECT_EQ(t, nullptr);
    // No object lives at this address. The test works because the controller stores the pointer
    // without calling AddRef() or anything else through it.
    auto* fake = reinterpret_cast<TopologyZEB*>(0x5000);
    EXPECT_EQ(controller->SetMiniPortTopology(fake), STATUS_SUCCESS);
    controller->GetMiniPortTopology(&t);
    EXPECT_EQ(t, fake);
}

// ---- AC-link reset

using AcLinkTest = ControllerTest;

TEST_F(AcLinkTest, ColdLinkIsReleasedInOneWriteThatClearsTheLinkOffAndChannelModeBits) {
    // 0x00300008 has bits 20 and 21 (channel mode) and bit 3 (link off) set, and bit 1 clear,
    // which holds the link in cold reset.
    NewHub({.glob_cnt = 0x00300008});  // held in cold reset, ACL_OFF and six-channel mode left over
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    auto writes = GlobalControlWrites();
    ASSERT_FALSE(writes.empty());
    // Bit 1 alone: reset is released while bits 3, 20 and 21 go to zero in the same write. A
    // driver that just added bit 1 would have written 0x0030000A.
    EXPECT_EQ(writes[0], 0x00000002u);
    EXPECT_EQ(hub->cold_resets(), 1u);
    EXPECT_EQ(hub->warm_resets(), 0u);
}

TEST_F(AcLinkTest, ReleasedLinkWithNoCodecReadyGetsTheLinkSwitchedOnAndAWarmReset) {
    // 0x0A is bit 1 (reset released) and bit 3 (link off), so a cold reset is not needed.
    NewHub({.glob_cnt = 0x0000000A});  // released, but the link is off
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    auto writes = GlobalControlWrites();
    ASSERT_GE(writes.size(), 2u);
    // First bit 3 is cleared to switch the link on. The next write adds bit 2, 0x02 | 0x04 = 0x06,
    // which asks for the warm reset.
    EXPECT_EQ(writes[0], 0x00000002u);
    EXPECT_EQ(writes[1], 0x00000006u);
    EXPECT_EQ(hub->warm_resets(), 1u);
}

TEST_F(AcLinkTest, MissingSecondaryCostsOneSecondOnTheVirtualClockAndTimesOut) {
    NewHub({.glob_cnt = 0x00000002});
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    // Cleared after Init so that the log, the messages and the time below belong to the one
    // ResetAcLink() call.
    sim::bus().clear_log();
    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_INIT;
    uint64_t start = plat::nt::now_100ns();
    // The argument names the codec to wait for: 0x200 stands for SDI1, where nothing is attached,
    // and 0x100 further down for SDI0.
    EXPECT_EQ(controller->ResetAcLink(0x200), STATUS_IO_TIMEOUT);
    uint64_t elapsed = plat::nt::now_100ns() - start;
    // The clock counts in 100 ns, so the wait lies between 1 s and 1.02 s. The upper bound catches
    // a loop that waits much longer than it should.
    EXPECT_GE(elapsed, 10'000'000u);
    EXPECT_LT(elapsed, 10'200'000u);
    EXPECT_TRUE(GlobalControlWrites().empty());  // a codec is ready: no reset at all
    EXPECT_TRUE(Printed("Codec on SDI1 timed out. Ok if codec not present."));
    // The codec that is there answers at once, which shows the failure above comes from the
    // missing one and not from the link.
    EXPECT_EQ(controller->ResetAcLink(0x100), STATUS_SUCCESS);
    EXPECT_TRUE(Printed("Codec on SDI0 took 0 ms to become ready."));
}

// ---- codec semaphore and codec access

TEST_F(ControllerTest, SemaphoreBusyFor101ReadsIsWaitedOutAnd102ReadsTimeOut) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    USHORT value = 0;
    // The driver reads the semaphore up to 102 times. With 101 busy reads the last try still gets
    // it.
    hub->hold_semaphore(101);
    EXPECT_EQ(controller->ReadBMCodec(0x3E, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x5349);
    hub->hold_semaphore(102);
    plat::nt::clear_debug_output();
    uint64_t start = plat::nt::now_100ns();
    EXPECT_EQ(controller->ReadBMCodec(0x3E, &value), STATUS_IO_TIMEOUT);
    // 101 stalls lie between 102 reads: 101 * 20 us * 10 = 20,200 units, about 2 ms. The
    // comparison is exact, so any extra stall in this path shows up here.
    EXPECT_EQ(plat::nt::now_100ns() - start, 101u * 20 * 10);  // 101 stalls of 20 us
    EXPECT_TRUE(Printed("Timeout while trying to acquire the codec semaphore!"));
    EXPECT_TRUE(Printed("Failed to aquire the semaphore!"));
    // The write path has its own message, spelled differently from that of the read path, so both
    // are checked.
    hub->hold_semaphore(~0u);
    EXPECT_EQ(controller->WriteBMCodec(0x01, 0x0000), STATUS_IO_TIMEOUT);
    EXPECT_TRUE(Printed("Failed to acquire the semaphore!"));
}

TEST_F(ControllerTest, CodecAccessIsRefusedSilentlyWhileNoCodecIsReady) {
    // The controller is created but not initialised, so no codec has been recorded as ready.
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateController(&unknown), STATUS_SUCCESS);
    unknown->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&controller));
    unknown->Release();
    sim::bus().clear_log();
    USHORT value = 0x1234;
    EXPECT_EQ(controller->ReadBMCodec(1, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(controller->WriteBMCodec(1, 0), STATUS_UNSUCCESSFUL);
    // The refused read must not store anything in the caller's variable, and the check below
    // confirms that no port was touched.
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(IoAccesses(), 0u);
    EXPECT_EQ(controller->CheckCodecReady(), STATUS_UNSUCCESSFUL);
    // The index points at the next free entry, so the newest one is a step back. Adding
    // DEBUG_LOG_ENTRIES first keeps the sum from going below zero when the index is 0.
    const DEBUG_LOG_ENTRY& entry = DebugLog[(*DebugLogIndex + DEBUG_LOG_ENTRIES - 1) % DEBUG_LOG_ENTRIES];
    EXPECT_EQ(entry.Code, 0xEEu);
    EXPECT_EQ(entry.Arg1, 0u);
    EXPECT_EQ(entry.Arg2, 0xCCu);
    EXPECT_EQ(entry.Arg3, 0x447u);
}

TEST_F(ControllerTest, CodecTracesNameThePortAddress) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_CODECREGS;
    USHORT value = 0;
    controller->ReadBMCodec(0x3F, &value);
    controller->WriteBMCodec(0x41, 0x8000);
    // Codec registers are 16 bits wide, so the port is base + 2 * index: 0xE000 + 2 * 0x3F =
    // 0xe07e.
    EXPECT_TRUE(Printed("ReadBMCodec read 0x4d01 from register 0xe07e."));
    // Index 0x41 lies past the 64 registers of the first codec: 0xE000 + 2 * 0x41 = 0xe082. The
    // controller accepts it, while a codec object refuses indices from 64 up.
    EXPECT_TRUE(Printed("WriteBMCodec wrote 0x8000 to register 0xe082."));
}

// ---- power

TEST_F(ControllerTest, PowerChangesSaveAndRestoreGlobalControlAroundD3) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    auto* power = Power();

    sim::bus().clear_log();
    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_POWER;
    ChangeTo(power, PowerDeviceD0);
    // Asking for the current state must not reach the hardware at all.
    EXPECT_EQ(IoAccesses(), 0u);
    EXPECT_TRUE(Printed("New controller device state equals old state."));

    // Noted while the link runs, because this is the value the driver has to bring back when it
    // leaves D3.
    uint32_t running = hub->glob_cnt();
    ChangeTo(power, PowerDeviceD3);
    EXPECT_TRUE(Printed("Entering D3, was in D0"));
    // The aggregate switched the link off on the way down.
    EXPECT_NE(hub->glob_cnt() & 0x8, 0u);

    // Drops the writes made on the way into D3, so that writes[0] is the first one on the way out.
    sim::bus().clear_log();
    ChangeTo(power, PowerDeviceD0);
    auto writes = GlobalControlWrites();
    ASSERT_FALSE(writes.empty());
    // The order matters: the link reset works from the content of global control, so it has to
    // find the saved value there and not what D3 left behind.
    EXPECT_EQ(writes[0], running);  // restored before the link is reset
    EXPECT_EQ(controller->CheckCodecReady(), STATUS_SUCCESS);

    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_ERR | DBG_POWER;
    // The enumeration gives D0 the value 1 and D3 the value 4, so 5 is past the last real state
    // and prints as D4.
    ChangeTo(power, (DEVICE_POWER_STATE)5);
    EXPECT_TRUE(Printed("Unknown device state: D4."));
    // The unknown state must stop the change before the transition is announced.
    EXPECT_FALSE(Printed("Entering D4"));
    power->Release();
}

TEST_F(ControllerTest, D1ToD0DoesNotRestoreGlobalControl) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    auto* power = Power();
    ChangeTo(power, PowerDeviceD1);
    // Cleared once the controller is in D1, so the log holds the return to D0 alone.
    sim::bus().clear_log();
    ChangeTo(power, PowerDeviceD0);
    // Link released and a codec ready: the change reads global control and resets nothing.
    EXPECT_TRUE(GlobalControlWrites().empty());
    power->Release();
}

TEST_F(ControllerTest, CapabilitiesForceS0ToD0AndS3ToS5ToD3) {
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateController(&unknown), STATUS_SUCCESS);
    PVOID p = nullptr;
    unknown->QueryInterface(IID_IAdapterPowerManagement, &p);
    unknown->Release();
    auto* power = static_cast<PADAPTERPOWERMANAGEMENT>(p);
    DEVICE_CAPABILITIES caps{};
    // Every entry starts as D2, which makes it visible which ones the driver overwrites. S1 and S2
    // must still read D2 afterwards.
    for (auto& d : caps.DeviceState) d = PowerDeviceD2;
    EXPECT_EQ(power->QueryDeviceCapabilities(&caps), STATUS_SUCCESS);
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping1], PowerDeviceD2);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping2], PowerDeviceD2);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
    EXPECT_EQ(caps.DeviceState[PowerSystemHibernate], PowerDeviceD3);
    EXPECT_EQ(caps.DeviceState[PowerSystemShutdown], PowerDeviceD3);
    power->Release();
}

TEST_F(ControllerTest, QueryFromD3ToD0FailsWhenThePrimaryDoesNotComeBack) {
    hub->attach(0, sim::ambrel::generic_codec());
    ASSERT_EQ(InitController(), STATUS_SUCCESS);
    auto* power = Power();
    ChangeTo(power, PowerDeviceD3);
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    // The query is more than a lookup: it brings the link up to find out whether the primary codec
    // answers.
    EXPECT_EQ(power->QueryPowerChangeState(d0), STATUS_SUCCESS);  // a warm reset brings it back

    // Goes through a full D0 and back, so the second query starts from the same D3 state as the
    // first and differs just in the missing codec.
    ChangeTo(power, PowerDeviceD0);
    ChangeTo(power, PowerDeviceD3);
    hub->remove(0);  // the codec no longer answers
    plat::nt::clear_debug_output();
    ulDebugLvl = DBG_ERR;
    EXPECT_EQ(power->QueryPowerChangeState(d0), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(Printed("QueryPowerChangeState failing on primary codec"));
    power->Release();
}

}  // namespace
