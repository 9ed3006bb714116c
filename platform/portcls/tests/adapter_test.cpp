// The adapter driver's registrations with the port class, and the WMI library's request handling.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/testing/machine.h"

namespace {

// A driver whose start routine the test supplies.
NTSTATUS NoStart(PDEVICE_OBJECT, PIRP, PRESOURCELIST) { return STATUS_SUCCESS; }
// Read by TestAddDevice when a device is added, so a test that changes it affects only devices
// added afterwards.
PCPFNSTARTDEVICE g_start = NoStart;
NTSTATUS TestAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    // At most 2 subdevices per device, the limit that the naming test runs into.
    return PcAddAdapterDevice(driver, pdo, g_start, 2, PORT_CLASS_DEVICE_EXTENSION_SIZE + 16);
}
NTSTATUS TestEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    return PcInitializeAdapterDriver(driver, path, TestAddDevice);
}

// Each test starts with the driver loaded and one device added but not started. TearDown unloads
// the driver before it counts ports, so a port reference that a test forgets to release shows up
// there, and pool memory is checked last, after reset().
class AdapterTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        g_start = NoStart;
        NTSTATUS status;
        driver = plat::portcls::load_driver(TestEntry, u"\\Registry\\Machine\\System\\Test", &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_EQ(plat::portcls::add_device(driver, &fdo), STATUS_SUCCESS);
    }
    void TearDown() override {
        plat::portcls::unload_driver(driver);
        EXPECT_EQ(plat::portcls::live_ports(), 0u);
        plat::portcls::reset();
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
    }
    // The caller owns the reference returned and must release it. EXPECT is used because ASSERT
    // cannot leave a function that returns a value.
    PPORT NewPort(REFCLSID clsid) {
        PPORT port = nullptr;
        EXPECT_EQ(PcNewPort(&port, clsid), STATUS_SUCCESS);
        return port;
    }
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
};

// Three ports compete for two places. The collision on "Topology" uses up no place, since b can
// still register as "Wave"; only then is c turned away.
TEST_F(AdapterTest, SubdevicesAreNamedOnceAndLimitedToTheMaximum) {
    PPORT a = NewPort(CLSID_PortTopology), b = NewPort(CLSID_PortWaveCyclic), c = NewPort(CLSID_PortWavePci);
    EXPECT_EQ(PcRegisterSubdevice(fdo, const_cast<PWSTR>(u"Topology"), a), STATUS_SUCCESS);
    EXPECT_EQ(PcRegisterSubdevice(fdo, const_cast<PWSTR>(u"Topology"), b), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(PcRegisterSubdevice(fdo, const_cast<PWSTR>(u"Wave"), b), STATUS_SUCCESS);
    EXPECT_EQ(PcRegisterSubdevice(fdo, const_cast<PWSTR>(u"Extra"), c), STATUS_INSUFFICIENT_RESOURCES);
    auto subs = plat::portcls::subdevices(fdo);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(subs[1].port_class, CLSID_PortWaveCyclic));
    EXPECT_EQ(subs[1].miniport, nullptr);  // never bound

    // Links pin 2 of b to pin 5 of a. The connection is stored under the subdevice names, which is
    // why c, which has none, cannot take part.
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, b, 2, a, 5), STATUS_SUCCESS);
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, c, 0, a, 1), STATUS_INVALID_PARAMETER);  // not a subdevice
    auto links = plat::portcls::connections(fdo);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].from, "Wave");
    EXPECT_EQ(links[0].to_pin, 5u);
    // These are the references from NewPort; whatever registration holds is left for the unload in
    // TearDown to drop.
    a->Release();
    b->Release();
    c->Release();
}

// A port object stands in for one without the power management interface. It must be refused and
// leave nothing stored for the device.
TEST_F(AdapterTest, PowerManagementNeedsTheInterface) {
    PPORT port = NewPort(CLSID_PortTopology);
    EXPECT_EQ(PcRegisterAdapterPowerManagement(port, fdo), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(plat::portcls::power_management(fdo), nullptr);
    port->Release();
}

TEST_F(AdapterTest, StartRoutineGetsTheResourceList) {
    // Static because the start routine is a plain function pointer, so the lambda cannot capture a
    // local.
    static ULONG ports;
    g_start = [](PDEVICE_OBJECT, PIRP irp, PRESOURCELIST list) -> NTSTATUS {
        ports = list->NumberOfPorts();
        return irp ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    };
    // The fixture's device was added with NoStart, so a second one is needed to run the routine
    // set above.
    PDEVICE_OBJECT second = nullptr;
    ASSERT_EQ(plat::portcls::add_device(driver, &second), STATUS_SUCCESS);  // takes the routine now
    EXPECT_NE(plat::portcls::driver_key_path(second), plat::portcls::driver_key_path(fdo));
    plat::portcls::Resources r;
    r.port(0x100, 4).port(0x200, 4);
    EXPECT_EQ(plat::portcls::start_device(second, r), STATUS_SUCCESS);
    EXPECT_EQ(ports, 2u);
}

// ---- WMI library

const GUID kBlock = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kBlock in the last byte only, so a lookup that compared less than the whole GUID
// would confuse the two.
const GUID kHidden = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
// The position in this table is the index passed to the callbacks: 0 for kBlock. The second entry
// is present but flagged for removal.
WMIGUIDREGINFO g_guids[] = {{&kBlock, 1, 0}, {&kHidden, 1, WMIREG_FLAG_REMOVE_GUID}};
ULONG g_method_in = 0;

// With fewer than 4 bytes it writes nothing and completes with the size needed. Only lengths[0]
// may be written, because WmiSystemControl passes the address of a single ULONG.
NTSTATUS Query(PDEVICE_OBJECT d, PIRP irp, ULONG, ULONG, ULONG, PULONG lengths, ULONG avail, PUCHAR buffer) {
    if (avail < 4) return WmiCompleteRequest(d, irp, STATUS_BUFFER_TOO_SMALL, 4, IO_NO_INCREMENT);
    std::memcpy(buffer, "abcd", 4);
    lengths[0] = 4;
    return WmiCompleteRequest(d, irp, STATUS_SUCCESS, 4, IO_NO_INCREMENT);
}
// Records the input size so that a test can tell whether the callback ran and with what.
NTSTATUS Method(PDEVICE_OBJECT d, PIRP irp, ULONG, ULONG, ULONG, ULONG in, ULONG, PUCHAR) {
    g_method_in = in;
    return WmiCompleteRequest(d, irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
}
// The leading 2 must match the entries in g_guids. The null members are callbacks this driver
// lacks; without QueryWmiRegInfo, for one, a registration query ends in
// STATUS_INVALID_DEVICE_REQUEST.
WMILIB_CONTEXT g_context = {2, g_guids, nullptr, Query, nullptr, nullptr, Method, nullptr};

// The disposition is dropped here, so the test below calls WmiSystemControl directly where it
// needs to check it.
NTSTATUS Dispatch(PDEVICE_OBJECT d, PIRP irp) {
    SYSCTL_IRP_DISPOSITION disposition;
    return WmiSystemControl(&g_context, d, irp, &disposition);
}

TEST_F(AdapterTest, WmiRequestsReachTheCallbacksOnlyForTheirDeviceAndWithinTheirBuffers) {
    // Replaces the driver's handler, so the requests sent by the wmi_ helpers are answered from
    // g_context.
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = Dispatch;
    auto r = plat::portcls::wmi_query(fdo, kBlock, 8);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(r.data.data(), "abcd", 4), 0);
    EXPECT_EQ(plat::portcls::wmi_query(fdo, kHidden, 8).status, STATUS_WMI_GUID_NOT_FOUND);
    const GUID unknown = {0x99, 0, 0, {0}};
    EXPECT_EQ(plat::portcls::wmi_query(fdo, unknown, 8).status, STATUS_WMI_GUID_NOT_FOUND);
    EXPECT_EQ(plat::portcls::wmi_method(fdo, kBlock, 1, {1, 2, 3}).status, STATUS_SUCCESS);
    EXPECT_EQ(g_method_in, 3u);

    // A request for another device is left for forwarding, untouched.
    IRP irp;
    PlatInitializeIrp(&irp, IRP_MJ_SYSTEM_CONTROL, IRP_MN_QUERY_ALL_DATA);
    // Any value other than the device's address makes this someone else's request, although its
    // GUID is one the driver serves.
    irp.Stack[0].Parameters.WMI.ProviderId = 0x1234;
    irp.Stack[0].Parameters.WMI.DataPath = const_cast<GUID*>(&kBlock);
    SYSCTL_IRP_DISPOSITION disposition;
    WmiSystemControl(&g_context, fdo, &irp, &disposition);
    EXPECT_EQ(disposition, IrpForward);
    EXPECT_FALSE(irp.Completed);

    // A method buffer too short for its header never reaches the driver.
    uint8_t small[4] = {};
    PlatInitializeIrp(&irp, IRP_MJ_SYSTEM_CONTROL, IRP_MN_EXECUTE_METHOD);
    irp.Stack[0].Parameters.WMI.ProviderId = (ULONG_PTR)fdo;
    irp.Stack[0].Parameters.WMI.DataPath = const_cast<GUID*>(&kBlock);
    irp.Stack[0].Parameters.WMI.Buffer = small;
    // 4 bytes cannot hold a WMI_METHOD_CALL, so the request must fail before the header is copied
    // out of the buffer.
    irp.Stack[0].Parameters.WMI.BufferSize = sizeof(small);
    // The earlier call left 3 here. A fresh marker that survives the request proves that Method
    // did not run.
    g_method_in = 99;
    EXPECT_EQ(WmiSystemControl(&g_context, fdo, &irp, &disposition), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(g_method_in, 99u);
    EXPECT_TRUE(irp.Completed);
}

// The second registration must fail without disturbing the first: the device is still listed, and
// one deregistration removes it. Deregistering again then finds no entry.
TEST_F(AdapterTest, WmiRegistrationIsOncePerDevice) {
    EXPECT_EQ(IoWMIRegistrationControl(fdo, WMIREG_ACTION_REGISTER), STATUS_SUCCESS);
    EXPECT_EQ(IoWMIRegistrationControl(fdo, WMIREG_ACTION_REGISTER), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_TRUE(plat::portcls::wmi_registered(fdo));
    EXPECT_EQ(IoWMIRegistrationControl(fdo, WMIREG_ACTION_DEREGISTER), STATUS_SUCCESS);
    EXPECT_EQ(IoWMIRegistrationControl(fdo, WMIREG_ACTION_DEREGISTER), STATUS_INVALID_PARAMETER);
}

}  // namespace
