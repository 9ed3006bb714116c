// Discovery, the device list, secondary views and the calls the port makes on a started device.
#include <cstring>

#include "fixture.h"
#include "nt/irql.h"

namespace vptest {
namespace {

using plat::videoport::discoveries;
using plat::videoport::request;

class Discovery : public PortTest {};

TEST_F(Discovery, OffersEveryDisplayFunctionAndKeepsOnlyTheAcceptedOnes) {
    add_display(2, 0x1111);
    add_display(3, 0x2222);
    sim::bus().add_pci(0, 4).ids(0x7D15, 0x3333, 0, 0x020000);  // a network controller: never offered
    int calls = 0;
    // The counter refuses the first function offered and accepts the second, so the order of
    // discoveries() can be checked against the order of the slots.
    miniport().find = [&](Extension*, PVIDEO_PORT_CONFIG_INFO) { return ++calls == 1 ? ERROR_DEV_NOT_EXIST : NO_ERROR; };
    EXPECT_EQ(load(), (ULONG)STATUS_SUCCESS);
    ASSERT_EQ(discoveries().size(), 2u);
    EXPECT_EQ(discoveries()[0].device_id, 0x1111);
    EXPECT_EQ(discoveries()[0].status, ERROR_DEV_NOT_EXIST);
    EXPECT_FALSE(discoveries()[0].initialized);
    EXPECT_EQ(discoveries()[1].status, NO_ERROR);
    EXPECT_TRUE(discoveries()[1].initialized);
    ASSERT_EQ(plat::videoport::device_count(), 1u);
    // The fixture's find callback writes this mark and its initialize callback sets found, so the
    // two checks show that device 0 went through both steps, in an extension of its own.
    EXPECT_EQ(ext()->magic, 0x600Du);
    EXPECT_EQ(ext()->found, 1u);
}

TEST_F(Discovery, HandsFindAdapterAZeroedExtensionAndAFullConfigRecord) {
    add_display(2);
    miniport().find = [](Extension* e, PVIDEO_PORT_CONFIG_INFO c) {
        // The fixture has already written magic and config by the time this runs, so the zero
        // check looks at scratch, which nothing in the fixture touches. A non-zero byte refuses
        // the adapter and makes the load check below fail.
        for (UCHAR b : e->scratch)
            if (b) return ERROR_INVALID_PARAMETER;
        EXPECT_EQ(c->Length, sizeof(VIDEO_PORT_CONFIG_INFO));
        EXPECT_EQ(c->AdapterInterfaceType, PCIBus);
        // 11 is the line add_display gives its function, so the port must have taken the vector
        // from the device.
        EXPECT_EQ(c->BusInterruptVector, 11u);
        EXPECT_EQ(plat::nt::narrow(c->DriverRegistryPath), plat::videoport::device_key("vptest", 0));
        return NO_ERROR;
    };
    EXPECT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(plat::videoport::device_count(), 1u);
}

TEST_F(Discovery, AMiniportThatClearsItsInterruptGetsNoneConnected) {
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared);
        // The driver of the previous pass has to go first, because the check below looks at device
        // 0 and must find the device of this pass there.
        plat::videoport::reset();
        add_display(cleared ? 3 : 2);
        miniport().find = [cleared](Extension*, PVIDEO_PORT_CONFIG_INFO c) {
            // Level and vector are both zeroed in the port's own record, and the port must read
            // them back after find returns to know that no interrupt is wanted.
            if (cleared) c->BusInterruptLevel = c->BusInterruptVector = 0;
            return NO_ERROR;
        };
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        EXPECT_EQ(plat::videoport::interrupt_enabled(0), !cleared);
    }
}

TEST_F(Discovery, NoAdapterOrAFailedInitialiseLeavesNoDevice) {
    // No display has been added yet, so this load has nothing to offer the miniport. The second
    // load does find an adapter, but HwInitialize answers FALSE, and the result must be the same
    // status with no device left behind.
    EXPECT_EQ(load(), (ULONG)STATUS_NO_SUCH_DEVICE);
    plat::videoport::reset();
    add_display(2);
    miniport().initialize = FALSE;
    EXPECT_EQ(load(), (ULONG)STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(plat::videoport::device_count(), 0u);
}

// A separate entry point is needed because TestDriverEntry fills in the correct size. This one
// announces four bytes too few and sets no callbacks, so the port has to refuse it on the size
// alone.
ULONG NTAPI ShortInitEntry(PVOID c1, PVOID c2) {
    VIDEO_HW_INITIALIZATION_DATA init{};
    init.HwInitDataSize = sizeof(init) - 4;
    return VideoPortInitialize(c1, c2, &init, nullptr);
}

TEST_F(Discovery, RefusesAnInitialisationRecordOfTheWrongSize) {
    add_display(2);
    EXPECT_EQ(plat::videoport::load(ShortInitEntry, "vptest"), (ULONG)STATUS_INVALID_PARAMETER_2);
    // The refusal comes before discovery: the display is present, yet it was not offered.
    EXPECT_TRUE(discoveries().empty());
}

TEST_F(Discovery, SecondaryViewIsListedAfterItsPrimaryWithItsOwnKey) {
    add_display(2);
    PVOID secondary = nullptr;
    // The secondary view is created while find is still running, so the port has to accept an
    // extension whose device has not finished starting. The second call is refused and leaves the
    // first view in place, as the device count of 2 shows.
    miniport().find = [&](Extension* e, PVIDEO_PORT_CONFIG_INFO) {
        EXPECT_EQ(VideoPortCreateSecondaryDisplay(e, &secondary, 0), NO_ERROR);
        EXPECT_EQ(VideoPortCreateSecondaryDisplay(e, &secondary, 0), ERROR_INVALID_PARAMETER);  // one only
        return NO_ERROR;
    };
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    ASSERT_EQ(plat::videoport::device_count(), 2u);
    EXPECT_FALSE(plat::videoport::is_secondary(0));
    EXPECT_TRUE(plat::videoport::is_secondary(1));
    EXPECT_EQ(plat::videoport::extension(1), secondary);
    // The primary's magic is 0x600D by now, so a zero here tells a fresh extension from a
    // duplicate.
    EXPECT_EQ(static_cast<Extension*>(secondary)->magic, 0u);  // zeroed, not a copy
    // Registry services work on the secondary's own key.
    ULONG v = 7;
    // The value is written through the secondary's extension, so it must turn up under key 1 and
    // stay absent under key 0.
    EXPECT_EQ(VideoPortSetRegistryParameters(secondary, (PWSTR)u"V", &v, 4), NO_ERROR);
    EXPECT_TRUE(plat::nt::registry_get(plat::videoport::device_key("vptest", 1), "V"));
    EXPECT_FALSE(plat::nt::registry_get(plat::videoport::device_key("vptest", 0), "V"));
    plat::videoport::clear_reports();  // the refused second call was reported on purpose
}

TEST_F(Discovery, SecondaryViewCreationCanBeMadeToFail) {
    add_display(2);
    // The failure is armed before load because the creation call happens inside find, which load
    // runs.
    plat::videoport::fail_secondary_display();
    VP_STATUS status = NO_ERROR;
    miniport().find = [&](Extension* e, PVIDEO_PORT_CONFIG_INFO) {
        PVOID s = nullptr;
        status = VideoPortCreateSecondaryDisplay(e, &s, 0);
        return NO_ERROR;
    };
    load();
    EXPECT_NE(status, NO_ERROR);
    // find still returns NO_ERROR after the failed creation, so the primary device survives
    // without its secondary view.
    EXPECT_EQ(plat::videoport::device_count(), 1u);
}

// The driver is loaded before the test body runs. Tests can still replace start_io or child
// afterwards, because the fixture's callbacks look up miniport() on each call instead of keeping a
// copy.
class Requests : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        add_display(2);
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    }
};

TEST_F(Requests, InputAndOutputShareOneBufferAsLongAsTheLargerLength) {
    miniport().start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        EXPECT_EQ(rp->InputBuffer, rp->OutputBuffer);
        EXPECT_EQ(rp->IoControlCode, 0x23C000u);
        auto* b = static_cast<PUCHAR>(rp->OutputBuffer);
        EXPECT_EQ(b[0], 0xAB);  // the input is in place
        // Writing the reply destroys the input, since both pointers name one buffer. All 8 bytes
        // are filled, but Information below claims 6, so the caller should see 1 to 6 as output
        // while the whole buffer keeps its 8 bytes.
        for (ULONG i = 0; i < rp->OutputBufferLength; ++i) b[i] = static_cast<UCHAR>(i + 1);
        rp->StatusBlock->Status = NO_ERROR;
        rp->StatusBlock->Information = 6;
        return (BOOLEAN)TRUE;
    };
    UCHAR in[2] = {0xAB, 0xCD};
    auto r = request(0, 0x23C000, in, 2, 8);
    EXPECT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 6u);
    EXPECT_EQ(r.output, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.buffer.size(), 8u);
}

TEST_F(Requests, ReportsAReplyLongerThanTheCallersBuffer) {
    miniport().start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        rp->StatusBlock->Status = NO_ERROR;
        // With a 4-byte output buffer this claims 8 bytes. The port must cut the output to 4 and
        // file one report instead of reading past the buffer.
        rp->StatusBlock->Information = rp->OutputBufferLength + 4;
        return (BOOLEAN)TRUE;
    };
    auto r = request(0, 0x230404, nullptr, 0, 4);
    EXPECT_EQ(r.output.size(), 4u);
    ASSERT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

TEST_F(Requests, ARequestWithoutBuffersGetsNone) {
    miniport().start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        EXPECT_EQ(rp->InputBuffer, nullptr);
        rp->StatusBlock->Status = NO_ERROR;
        return (BOOLEAN)TRUE;
    };
    EXPECT_EQ(request(0, 0x230410, nullptr, 0, 0).status, NO_ERROR);
}

// The miniport's interrupt count as the synchronized routine saw it right after raising the line.
ULONG g_seen_inside = 0;
// Runs as the synchronized routine and raises the device's own line from inside it. The count is
// copied at once, because after the return it can no longer be told whether the interrupt came
// during or after the routine.
BOOLEAN NTAPI RaiseAndLook(PVOID context) {
    sim::bus().irq(11).raise();
    g_seen_inside = static_cast<Extension*>(context)->interrupts;
    return TRUE;
}

TEST_F(Requests, AnInterruptRaisedUnderHighPrioritySynchronisationArrivesAfterIt) {
    // At high priority the interrupt is held back, so the count is 0 inside and 1 afterwards. At
    // medium and low priority it gets through at once, so the count is already 1 inside.
    struct Case {
        VIDEO_SYNCHRONIZE_PRIORITY priority;
        ULONG inside, after;
    } cases[] = {{VpHighPriority, 0, 1}, {VpMediumPriority, 1, 1}, {VpLowPriority, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        // The count is reset on each pass so that the expected values stay 0 or 1 and do not add
        // up over the three priorities.
        ext()->interrupts = 0;
        EXPECT_TRUE(VideoPortSynchronizeExecution(ext(), c.priority, RaiseAndLook, ext()));
        EXPECT_EQ(g_seen_inside, c.inside);
        EXPECT_EQ(ext()->interrupts, c.after);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
}

TEST_F(Requests, InterruptLineReachesTheMiniportRoutine) {
    sim::bus().irq(11).raise();
    sim::bus().irq(11).raise();
    EXPECT_EQ(ext()->interrupts, 2u);
    // The fixture's interrupt routine returns TRUE, so both raises count as claimed. The direct
    // call below goes to the port instead of the line and still adds one to the miniport's count.
    EXPECT_EQ(sim::bus().irq(11).claimed(), 2u);
    EXPECT_TRUE(plat::videoport::interrupt(0));
    EXPECT_EQ(ext()->interrupts, 3u);
}

TEST_F(Requests, ADisabledInterruptIsNotDeliveredUntilEnabledAgain) {
    EXPECT_TRUE(plat::videoport::interrupt_enabled(0));
    EXPECT_EQ(VideoPortDisableInterrupt(ext()), NO_ERROR);
    EXPECT_FALSE(plat::videoport::interrupt_enabled(0));
    // A disabled interrupt makes the call return false and leaves the miniport's count at 0. Once
    // enabled again, a raise of the line brings the count to exactly 1, so nothing was saved up in
    // between.
    EXPECT_FALSE(plat::videoport::interrupt(0));
    EXPECT_EQ(ext()->interrupts, 0u);
    EXPECT_EQ(VideoPortEnableInterrupt(ext()), NO_ERROR);
    sim::bus().irq(11).raise();
    EXPECT_EQ(ext()->interrupts, 1u);
}

TEST_F(Requests, ADeviceObjectLeadsBackToItsExtensionOnly) {
    EXPECT_EQ(VideoPortGetAssociatedDeviceExtension(plat::videoport::device_object(0)), ext());
    DEVICE_OBJECT other{};
    EXPECT_EQ(VideoPortGetAssociatedDeviceExtension(&other), nullptr);
    EXPECT_EQ(VideoPortGetAssociatedDeviceExtension(nullptr), nullptr);
}

TEST_F(Requests, PowerCallsCarryTheIdAndState) {
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerOff), NO_ERROR);
    EXPECT_EQ(plat::videoport::set_power(0, 0x10000008, VideoPowerOn), NO_ERROR);
    EXPECT_EQ(miniport().power_calls, (std::vector<std::pair<ULONG, ULONG>>{{DISPLAY_ADAPTER_HW_ID, 4}, {0x10000008, 1}}));
    EXPECT_EQ(plat::videoport::get_power(0, 0, 1), ERROR_INVALID_FUNCTION);  // the miniport has none
}

TEST_F(Requests, ChildEnumerationStartsAtOneAndStopsAtNoMoreDevices) {
    std::vector<ULONG> asked;
    miniport().child = [&](Extension*, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type, PUCHAR d, PULONG uid) {
        asked.push_back(info->ChildIndex);
        EXPECT_EQ(info->ChildDescriptorSize, 128u);
        // Children 1 and 2 exist and index 3 ends the list, so three indexes are asked for but two
        // children come back.
        if (info->ChildIndex > 2) return ERROR_NO_MORE_DEVICES;
        *type = Monitor;
        *uid = 0x100 + info->ChildIndex;
        // Filling the descriptor with the child's index ties it to its child: the second entry
        // must hold 128 bytes of value 2.
        std::memset(d, info->ChildIndex, info->ChildDescriptorSize);
        return ERROR_MORE_DATA;
    };
    auto children = plat::videoport::enumerate_children(0, 128);
    EXPECT_EQ(asked, (std::vector<ULONG>{1, 2, 3}));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1].uid, 0x102u);
    EXPECT_EQ(children[1].type, Monitor);
    EXPECT_EQ(children[1].descriptor, std::vector<uint8_t>(128, 2));
}

TEST_F(Requests, EnumerationAskedForRunsAfterTheRequest) {
    bool in_request = false, enumerated_inside = false;
    miniport().child = [&](Extension*, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type, PUCHAR, PULONG uid) {
        // The flag stays set once a call arrives while start_io is running, so a single early
        // enumeration is enough to fail the test.
        enumerated_inside = enumerated_inside || in_request;
        if (info->ChildIndex > 1) return ERROR_NO_MORE_DEVICES;
        *type = Monitor;
        *uid = 7;
        return ERROR_MORE_DATA;
    };
    miniport().start_io = [&](Extension* x, PVIDEO_REQUEST_PACKET rp) {
        in_request = true;
        // Code 1 asks for an enumeration from inside the request and any other code does not. The
        // port may only note the wish here and has to enumerate after start_io has returned.
        rp->StatusBlock->Status = rp->IoControlCode == 1 ? VideoPortEnumerateChildren(x, nullptr) : NO_ERROR;
        in_request = false;
        return (BOOLEAN)TRUE;
    };
    EXPECT_EQ(plat::videoport::child_enumerations(0), 0u);
    plat::videoport::request(0, 2, nullptr, 0, 0);
    EXPECT_EQ(plat::videoport::child_enumerations(0), 0u) << "nothing asked, nothing enumerated";
    EXPECT_EQ(plat::videoport::request(0, 1, nullptr, 0, 0).status, NO_ERROR);
    EXPECT_FALSE(enumerated_inside);
    ASSERT_EQ(plat::videoport::child_enumerations(0), 1u);
    ASSERT_EQ(plat::videoport::enumerated_children(0).size(), 1u);
    EXPECT_EQ(plat::videoport::enumerated_children(0)[0].uid, 7u);
    plat::videoport::request(0, 2, nullptr, 0, 0);
    EXPECT_EQ(plat::videoport::child_enumerations(0), 1u) << "one enumeration per ask";
    int stray = 0;
    // The address of a local variable is no extension, so the call is refused and reported.
    EXPECT_EQ(VideoPortEnumerateChildren(&stray, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(plat::videoport::reports().empty());
    plat::videoport::clear_reports();
}

}  // namespace
}  // namespace vptest
