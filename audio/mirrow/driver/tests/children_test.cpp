// The gameport and soft-modem child devices as the plug-and-play manager meets them: bus relations
// after the objects already listed, the modem codec's detection, identifiers, texts, capabilities,
// requirements, power, target relations of the side devices, allocation failures and removal.
#include <gmock/gmock.h>

#include "fixture.h"
#include "plat/pnp.h"

using namespace mirrow_test;
using ::testing::ElementsAre;

namespace {

// The service's modem key, under which the hardware identifier test stores a PCIID value.
const char kModemKey[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UmoADWDM\\LINKMDM\\UmoModem";

// The default identification joins the two words that ReadParameters sets as expected, 0x5349 and
// 0x4C21, so detection succeeds on it at once.
sim::mirrow::Accelerator::Options WithModemCodec(uint32_t id = 0x53494C21) {
    sim::mirrow::Accelerator::Options o;
    o.modem_codec = true;
    o.modem_codec_id = id;
    return o;
}

class Children : public Machine {
protected:
    // A modem codec that answers as expected (without one, every query spends the full 5 s trying).
    sim::mirrow::Accelerator::Options Options() override { return WithModemCodec(); }
    // Sends a bus relations query whose list already holds the given objects, and returns the list
    // as it stands when the request completes. The request's own status goes to the caller only if
    // a place for it is passed.
    std::vector<PDEVICE_OBJECT> Relations(const std::vector<PDEVICE_OBJECT>& given = {}, NTSTATUS* status = nullptr) {
        std::vector<PDEVICE_OBJECT> objects;
        plat::nt::PnpResult r = plat::nt::query_relations(fdo, BusRelations, &objects, given);
        if (status) *status = r.irp_status;
        return objects;
    }
    // Joins the strings of a multi-string answer with a bar, so that one comparison checks their
    // number, order and text. A query without an answer gives an empty string.
    std::u16string Id(PDEVICE_OBJECT device, BUS_QUERY_ID_TYPE type) {
        std::vector<std::u16string> strings;
        plat::nt::query_id(device, type, &strings);
        std::u16string joined;
        for (const auto& s : strings) joined += (joined.empty() ? u"" : u"|") + s;
        return joined;
    }
};

TEST_F(Children, GamePortAloneComesAfterTheObjectsAlreadyListed) {
    // Replaces the fixture's default machine, which has a modem codec, with one that has none.
    Again(sim::mirrow::Accelerator::Options{});
    ASSERT_EQ(Start(), STATUS_SUCCESS);  // no modem codec answers: only the gameport
    PDEVICE_OBJECT other = ControlDevice();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto objects = Relations({other}, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(objects.size(), 2u);
    // Drivers above or below may have listed objects first, and the driver must append to them
    // rather than replace the list.
    EXPECT_EQ(objects[0], other);
    PDEVICE_OBJECT game = objects[1];
    EXPECT_EQ(game, plat::nt::device_named("\\Device\\UmoGameport"));
    // Detection itself must have cleared this flag, which is why no modem child follows the
    // gameport in the list.
    EXPECT_EQ(gModemInfo.EnumModem, 0);
    // Masking all three flags also proves that DO_DEVICE_INITIALIZING was cleared; a device that
    // keeps it cannot be opened or attached to.
    EXPECT_EQ(game->Flags & (DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE | DO_DEVICE_INITIALIZING),
              (ULONG)(DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE));
    EXPECT_EQ(game->ReferenceCount, 0);  // the manager gave back the list's references
    EXPECT_EQ(other->ReferenceCount, 0);
    EXPECT_TRUE(GamePortChildExists());
}

TEST_F(Children, GamePortIdentifiesItselfAndAsksForItsPorts) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // The gameport is reported before the modem, so it is the first object when the incoming list
    // is empty.
    PDEVICE_OBJECT game = Relations().at(0);
    EXPECT_EQ(Id(game, BusQueryDeviceID), u"VIRLEGDEV\\GamePort");
    EXPECT_EQ(Id(game, BusQueryHardwareIDs), u"UmoGamePort");
    EXPECT_EQ(Id(game, BusQueryCompatibleIDs), u"*PNPB02F");
    EXPECT_EQ(Id(game, BusQueryInstanceID), u"GamePort");
    // Starts true so that the false expected below has to come from the query.
    bool answered = true;
    std::vector<std::u16string> serial;
    // An identifier type the child does not know keeps the status the request came in with and
    // returns no string.
    EXPECT_EQ(plat::nt::query_id(game, BusQueryDeviceSerialNumber, &serial, &answered).irp_status, STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(answered);
    std::u16string text;
    EXPECT_EQ(plat::nt::query_text(game, DeviceTextDescription, &text).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(text, u"Umo GamePort");
    EXPECT_EQ(plat::nt::query_text(game, DeviceTextLocationInformation, &text, &answered).irp_status, STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(answered);

    DEVICE_CAPABILITIES caps;
    EXPECT_EQ(plat::nt::query_capabilities(game, &caps).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(caps.Size, 64);
    EXPECT_EQ(caps.Version, 1);
    // All ones is the conventional value for a device whose bus gives it no address.
    EXPECT_EQ(caps.Address, 0xFFFFFFFFu);
    // Full power belongs to the working state only; the sleeping and shutdown states checked here
    // map to D3.
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
    EXPECT_EQ(caps.DeviceState[PowerSystemShutdown], PowerDeviceD3);
    // The child does not claim that it may vanish without notice, so surprise removal must stay
    // unset.
    EXPECT_EQ(caps.Flags & CAPS_SURPRISE_REMOVAL_OK, 0u);

    plat::nt::Requirements req;
    EXPECT_EQ(plat::nt::query_requirements(game, &req).irp_status, STATUS_SUCCESS);
    ASSERT_TRUE(req.answered);
    EXPECT_EQ(req.header.InterfaceType, Internal);
    ASSERT_EQ(req.alternatives.size(), 1u);
    ASSERT_EQ(req.alternatives[0].size(), 1u);
    const IO_RESOURCE_DESCRIPTOR& port = req.alternatives[0][0];
    EXPECT_EQ(port.Type, PNP_RESOURCE_TYPE_PORT);
    EXPECT_EQ(port.ShareDisposition, PNP_SHARE_DRIVER_EXCLUSIVE);
    // Eight ports between 0x200 and 0x207 leave just one possible place, so the manager can grant
    // this range or nothing.
    EXPECT_EQ(port.u.Port.Length, 8u);
    EXPECT_EQ(port.u.Port.Alignment, 1u);
    EXPECT_EQ(port.u.Port.MinimumAddress.QuadPart, 0x200);
    EXPECT_EQ(port.u.Port.MaximumAddress.QuadPart, 0x207);
    EXPECT_TRUE(plat::nt::kernel_errors().empty());
}

// The detection runs inside the relations query, so each case checks three results of it: the
// value left in EnumModem, the number of children, and whether the query used up the whole waiting
// time.
TEST_F(Children, ModemDetectionDecidesWhetherTheModemChildIsReported) {
    struct Case {
        uint32_t codec_id;
        USHORT enum_modem;
        bool reported;
        bool full_wait;
    };
    const Case cases[] = {
        {0x53494C21, 1, true, false},   // the expected identification
        {0x53494C27, 2, true, false},   // the expected vendor, another device word
        {0x5349FFFF, 0, false, true},   // the vendor with no device word, every attempt
        {0x41414141, 1, true, true},    // another vendor: nothing changes, for the full 5 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec_id);
        // Every case needs a newly built machine, because detection leaves its result in the
        // global modem information and the child objects outlive a query.
        Again(WithModemCodec(c.codec_id));
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        LARGE_INTEGER before, after;
        KeQuerySystemTime(&before);
        auto objects = Relations();
        KeQuerySystemTime(&after);
        EXPECT_EQ(gModemInfo.EnumModem, c.enum_modem);
        EXPECT_EQ(objects.size(), c.reported ? 2u : 1u);
        // The difference is in 100 ns units, so 50,000,000 is 5 s. Comparing it with the flag also
        // requires the recognised codecs to finish sooner than that.
        EXPECT_EQ(after.QuadPart - before.QuadPart >= 50000000, c.full_wait);
        if (c.reported) {
            EXPECT_EQ(objects[0], gGamePortPdo);
            EXPECT_EQ(objects[1], plat::nt::device_named("\\Device\\SoftMDM"));
        }
    }
}

// Shows the order of preference for the subsystem part of the identifier: the registry value
// first, then the audio function's configuration if the south bridge strap is set, and the codec's
// identification last.
TEST_F(Children, ModemHardwareIdNamesTheSubsystem) {
    struct Case {
        const char* what;
        bool registry, south_bridge;
        const char16_t* id;
    };
    const Case cases[] = {
        {"the modem key's PCIID, each word padded", true, true, u"PCI\\VEN_7D16&DEV_7906&SUBSYS_0002003A"},
        {"the audio function's subsystem", false, true, u"PCI\\VEN_7D16&DEV_7906&SUBSYS_1234ABCD"},
        {"the codec's own identification", false, false, u"PCI\\VEN_7D16&DEV_7906&SUBSYS_4C215349"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = WithModemCodec();
        // Bit 31 of this register is the modem strap that ReadStraps copies to SouthBridgeModem.
        if (c.south_bridge) o.south_0x60 = 0x80000000;
        Again(o);
        // Set in all three cases, so the last one also proves that this value is ignored while the
        // strap is clear.
        chip->audio_function().poke(0x2C, 0x1234ABCD);
        // The bytes are little-endian: 3A 00 02 00 is 0x0002003A, and the identifier must show it
        // with its leading zeros. It is stored before the start so that the driver finds it
        // whenever it looks.
        if (c.registry) plat::nt::registry_set(kModemKey, "PCIID", REG_DWORD, {0x3A, 0x00, 0x02, 0x00});
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        auto objects = Relations();
        ASSERT_EQ(objects.size(), 2u);
        PDEVICE_OBJECT modem = objects[1];
        // In the last case the codec's two words appear swapped: the identification 0x53494C21
        // becomes 4C215349.
        EXPECT_EQ(Id(modem, BusQueryDeviceID), c.id);
        EXPECT_EQ(Id(modem, BusQueryHardwareIDs), c.id);
        bool answered = true;
        // The modem has no compatible identifiers, and says so by succeeding without a string,
        // unlike the gameport, which refuses a type it does not know.
        EXPECT_EQ(plat::nt::query_id(modem, BusQueryCompatibleIDs, nullptr, &answered).irp_status, STATUS_SUCCESS);
        EXPECT_FALSE(answered);
        EXPECT_EQ(Id(modem, BusQueryInstanceID), u"0000");
    }
}

TEST_F(Children, ModemAsksForPortsAndTheAudioFunctionsInterruptShared) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // The modem follows the gameport, so it is the second object; the fixture's codec guarantees
    // that it is there.
    PDEVICE_OBJECT modem = Relations().at(1);
    std::u16string text;
    plat::nt::query_text(modem, DeviceTextDescription, &text);
    EXPECT_EQ(text, u"SoftwareModem");
    plat::nt::Requirements req;
    plat::nt::query_requirements(modem, &req);
    ASSERT_EQ(req.alternatives.size(), 1u);
    ASSERT_EQ(req.alternatives[0].size(), 2u);
    const IO_RESOURCE_DESCRIPTOR& port = req.alternatives[0][0];
    EXPECT_EQ(port.u.Port.Alignment, 4u);
    EXPECT_EQ(port.u.Port.MinimumAddress.QuadPart, 0x101);
    EXPECT_EQ(port.u.Port.MaximumAddress.QuadPart, 0x3FF);
    const IO_RESOURCE_DESCRIPTOR& irq = req.alternatives[0][1];
    EXPECT_EQ(irq.Type, PNP_RESOURCE_TYPE_INTERRUPT);
    // The interrupt line already serves the audio function, so an exclusive claim by the modem
    // could not be granted beside it.
    EXPECT_EQ(irq.ShareDisposition, PNP_SHARE_SHARED);
    EXPECT_EQ(irq.Flags, CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE);
    // Equal minimum and maximum leave the manager no choice but the line the chip itself uses.
    EXPECT_EQ(irq.u.Interrupt.MinimumVector, chip->options().irq);
    EXPECT_EQ(irq.u.Interrupt.MaximumVector, chip->options().irq);
}

TEST_F(Children, ManagerStartsChildrenAndRemovalTakesEveryDeviceTheDriverMade) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto children = plat::nt::enumerate_children(fdo, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(children.size(), 2u);
    for (const auto& c : children) {
        EXPECT_EQ(c.start_status, STATUS_SUCCESS);
        // Both children keep the same extension type, and each start request must have set its
        // flag.
        EXPECT_TRUE(static_cast<GameChildExtension*>(c.device->DeviceExtension)->Started);
    }
    EXPECT_THAT(children[0].compatible_ids, ElementsAre(u"*PNPB02F"));
    // Later queries report the same objects again.
    EXPECT_THAT(Relations(), ElementsAre(children[0].device, children[1].device));
    // Stop and start follow the flag; removal requests to a child leave it in place.
    PDEVICE_OBJECT game = children[0].device;
    EXPECT_EQ(plat::nt::send_pnp(game, IRP_MN_STOP_DEVICE).irp_status, STATUS_SUCCESS);
    EXPECT_FALSE(static_cast<GameChildExtension*>(game->DeviceExtension)->Started);
    // The child agrees to the removal query but leaves surprise removal unanswered, and its object
    // must outlive both requests, because it goes only when the parent does.
    EXPECT_EQ(plat::nt::send_pnp(game, IRP_MN_QUERY_REMOVE_DEVICE).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(plat::nt::send_pnp(game, IRP_MN_SURPRISE_REMOVAL).irp_status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(plat::nt::device_named("\\Device\\UmoGameport"), game);

    // Removing the parent has to take the two children, the soft-modem interface device, the
    // control device and its link with it; a name left behind would make the next start collide
    // with it.
    EXPECT_EQ(plat::nt::remove_with_children(fdo), STATUS_SUCCESS);
    for (const char* name : {"\\Device\\UmoGameport", "\\Device\\SoftMDM", "\\Device\\UmoSoftModem", "\\Device\\UmoAUD"})
        EXPECT_EQ(plat::nt::device_named(name), nullptr) << name;
    EXPECT_EQ(plat::nt::link_target("\\DosDevices\\UmoAUD"), "");
    // A pointer left in these globals would refer to a deleted object if the device were started
    // again.
    EXPECT_EQ(gGamePortPdo, nullptr);
    EXPECT_EQ(TimerDevObj, nullptr);
    // No block with this tag may survive, and ReadParameters uses the same tag for its path
    // buffer, so that one is covered too.
    EXPECT_EQ(plat::nt::pool_live_bytes(MakePoolTag("Game")), 0u);
}

TEST_F(Children, ChildPowerIsAnnouncedAndStored) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PDEVICE_OBJECT game = Relations().at(0);
    auto* ext = static_cast<GameChildExtension*>(game->DeviceExtension);
    // Taken after the start, so that only the requests sent by this test are counted.
    const unsigned started = plat::nt::next_power_irps_started();
    POWER_STATE d3, s3;
    d3.DeviceState = PowerDeviceD3;
    s3.SystemState = PowerSystemSleeping3;
    EXPECT_EQ(plat::nt::send_power(game, IRP_MN_SET_POWER, DevicePowerState, d3).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(ext->DeviceState, (ULONG)PowerDeviceD3);
    // The child must tell the power manager about the new state as well as store it in its
    // extension.
    EXPECT_EQ(plat::nt::announced_power_state(game, DevicePowerState).DeviceState, PowerDeviceD3);
    EXPECT_EQ(plat::nt::send_power(game, IRP_MN_SET_POWER, SystemPowerState, s3).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(ext->SystemState, (ULONG)PowerSystemSleeping3);
    EXPECT_EQ(plat::nt::send_power(game, IRP_MN_QUERY_POWER, DevicePowerState, d3).irp_status, STATUS_SUCCESS);
    EXPECT_EQ(plat::nt::send_power(game, IRP_MN_WAIT_WAKE, DevicePowerState, d3).irp_status, STATUS_NOT_SUPPORTED);
    // Each of the four requests, the refused wait-wake included, must let the next power request
    // start; one omission would stall those queued behind it.
    EXPECT_EQ(plat::nt::next_power_irps_started(), started + 4);
    // The soft-modem interface device completes its power requests at once.
    EXPECT_EQ(plat::nt::send_power(PellatModemDevObj, IRP_MN_SET_POWER, DevicePowerState, d3).irp_status, STATUS_SUCCESS);
}

TEST_F(Children, TargetRelationOfTheSideDevicesAndChildrenIsTheDeviceItself) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PDEVICE_OBJECT game = Relations().at(0);
    // Covers both side devices and a child, since all three must name themselves as the target.
    for (PDEVICE_OBJECT device : {PellatModemDevObj, TimerDevObj, game}) {
        std::vector<PDEVICE_OBJECT> objects;
        // A list that comes in gives up what it held.
        auto r = plat::nt::query_relations(device, TargetDeviceRelation, &objects, {fdo});
        EXPECT_EQ(r.irp_status, STATUS_SUCCESS);
        EXPECT_THAT(objects, ElementsAre(device));
        // The answer carries a reference for each object it lists, which the manager drops
        // afterwards; a count other than 0 means one reference too many or too few.
        EXPECT_EQ(device->ReferenceCount, 0);
        // The parent was in the incoming list and is not in the answer, so whoever replaces the
        // list must drop its reference.
        EXPECT_EQ(fdo->ReferenceCount, 0);
        objects.clear();
        // The same query without an incoming list has to build one from nothing.
        EXPECT_EQ(plat::nt::query_relations(device, TargetDeviceRelation, &objects).irp_status, STATUS_SUCCESS);
        EXPECT_THAT(objects, ElementsAre(device));
    }
    // Any other request to a side device is completed with success.
    EXPECT_EQ(plat::nt::send_pnp(TimerDevObj, IRP_MN_QUERY_CAPABILITIES).irp_status, STATUS_SUCCESS);
    EXPECT_TRUE(plat::nt::kernel_errors().empty());
}

TEST_F(Children, FailuresLeaveTheRequestAsItCame) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PDEVICE_OBJECT other = ControlDevice();
    // No child object: the relation list stays the one that came in.
    plat::nt::fail_create_device("\\Device\\UmoGameport", STATUS_INSUFFICIENT_RESOURCES);
    // Starts as success so that the status expected below is certain to come from the request.
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_THAT(Relations({other}, &status), ElementsAre(other));
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    // No pool for the new list: likewise.
    plat::nt::pool_fail_tag(MakePoolTag("Game"));
    EXPECT_THAT(Relations({other}, &status), ElementsAre(other));
    plat::nt::pool_fail_tag(MakePoolTag("Game"), false);
    // With allocation working again the gameport is reported as usual, and the object is needed
    // for the failing queries that follow.
    PDEVICE_OBJECT game = Relations().at(0);
    // Identifier and text allocations fail with insufficient resources; requirements with success.
    plat::nt::pool_fail_tag(MakePoolTag("Game"));
    bool answered = true;
    EXPECT_EQ(plat::nt::query_id(game, BusQueryDeviceID, nullptr, &answered).irp_status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(plat::nt::query_text(game, DeviceTextDescription, nullptr).irp_status, STATUS_INSUFFICIENT_RESOURCES);
    plat::nt::Requirements req;
    // Here success means only that the request completed: the missing list shows in the answered
    // flag, not in the status.
    EXPECT_EQ(plat::nt::query_requirements(game, &req).irp_status, STATUS_SUCCESS);
    EXPECT_FALSE(req.answered);
    // Side devices allocate their relation list with the same tag, so the forced failure reaches
    // them as well.
    EXPECT_EQ(plat::nt::query_relations(TimerDevObj, TargetDeviceRelation, nullptr).irp_status,
              STATUS_INSUFFICIENT_RESOURCES);
    plat::nt::pool_fail_tag(MakePoolTag("Game"), false);
    plat::nt::clear_pool_errors();
}

}  // namespace
