// Named devices, their links and their once-a-second timer on the virtual clock.
#include <gtest/gtest.h>

#include "plat/iodevice.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {

class IoDevices : public plat::testing::Machine {
protected:
    // Zeroed anew for each test, so its device list starts out empty. IoCreateDevice puts a new
    // device at DeviceObject, which the naming test reads back.
    DRIVER_OBJECT driver{};
    // The context is the address of the test's own counter, so that int has to outlive the running
    // timer.
    static void Tick(PDEVICE_OBJECT, PVOID context) { ++*static_cast<int*>(context); }
};

TEST_F(IoDevices, NamesAreUniqueAndLinksPointAtThem) {
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, u"\\Device\\Thing");
    RtlInitUnicodeString(&link, u"\\DosDevices\\Thing");
    PDEVICE_OBJECT a = nullptr, b = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver, 4, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &a), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateDevice(&driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &b), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(plat::nt::device_named("\\Device\\Thing"), a);
    EXPECT_EQ(driver.DeviceObject, a);
    ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(plat::nt::link_target("\\DosDevices\\Thing"), "\\Device\\Thing");
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    // Deleting the driver's one device empties its list again. It also gives up the name, so the
    // last create below can fail with the injected status and not with a collision.
    IoDeleteDevice(a);
    EXPECT_EQ(driver.DeviceObject, nullptr);
    plat::nt::fail_create_device("\\Device\\Thing", STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(IoCreateDevice(&driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &b), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(IoDevices, TimerTicksOnceASecondWhileStarted) {
    PDEVICE_OBJECT d = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &d), STATUS_SUCCESS);
    int ticks = 0;
    ASSERT_EQ(IoInitializeTimer(d, Tick, &ticks), STATUS_SUCCESS);
    // Initialising alone must not start the ticking, even across three whole seconds.
    plat::nt::advance_us(3'000'000);
    EXPECT_EQ(ticks, 0);
    IoStartTimer(d);
    EXPECT_TRUE(plat::nt::io_timer_running(d));
    // 3.5 s holds three full seconds, hence three ticks; the extra half second keeps the end of
    // the step off a tick's boundary.
    plat::nt::advance_us(3'500'000);
    EXPECT_EQ(ticks, 3);
    IoStopTimer(d);
    plat::nt::advance_us(3'000'000);
    EXPECT_EQ(ticks, 3);
    IoDeleteDevice(d);
}

}  // namespace
