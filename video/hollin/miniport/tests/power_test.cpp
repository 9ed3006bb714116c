// The video port's other callbacks on a started board: adapter and monitor power through the chip
// and the layer, child enumeration with the monitors' EDID and registry prefixes, the reset before
// a restart, and the interfaces a kernel client asks for, the I2C one run on the board's buses.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "plat/videoport_dx.h"
#include "port.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"
#include "videoport/services.h"

using namespace zantest;

namespace {

// The low byte of a monitor id varies: the tests below find 0x80 and 0x81 accepted and 0x02
// refused.
constexpr ULONG kFirstMonitor = 0x56524B00, kCapture = 0x80000004;

class ZanPower : public PortTest {
protected:
    // The returned EDID is kept so that the enumeration test can compare the child descriptor with
    // it byte for byte.
    void SetUp() override { edid_ = start_with_edid(); }
    // Reads the low byte of the PCI command register, at offset 4 of configuration space. Bit 0x2
    // turns on decoding of the board's memory ranges.
    UCHAR command() {
        UCHAR c = 0;
        VideoPortGetBusData(ext(), PCIConfiguration, 0, &c, 4, 1);
        return c;
    }
    std::vector<uint8_t> edid_;
};

TEST_F(ZanPower, AdapterPowerFollowsTheStateAndRefusesUnknownOnes) {
    // The extension holds the VIDEO_POWER_STATE number itself: 1 is on and 4 is off.
    EXPECT_EQ(ext()->ulPowerState, 1u);
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerOn), NO_ERROR) << "already on";
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerOff), NO_ERROR);
    EXPECT_EQ(ext()->ulPowerState, 4u);
    // Memory decoding is cleared by hand while the adapter is off. Without this, the check after
    // power on would pass even if the miniport never wrote the bit.
    UCHAR c = command() & ~0x2;
    VideoPortSetBusData(ext(), PCIConfiguration, 0, &c, 4, 1);
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerOn), NO_ERROR);
    EXPECT_TRUE(command() & 0x2) << "memory decoding on again";
    EXPECT_EQ(ext()->ulPowerState, 1u);
    // The values just outside the range: valid states run from 1 (on) to 6 (shutdown).
    for (ULONG state : {0u, 7u})
        EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, state), ERROR_INVALID_PARAMETER) << state;
    EXPECT_EQ(plat::videoport::set_power(0, kCapture, VideoPowerHibernate), NO_ERROR);
    EXPECT_EQ(plat::videoport::set_power(0, kCapture, 9), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::videoport::set_power(0, 0x12345678, VideoPowerOn), ERROR_INVALID_PARAMETER);
    // The two refused rows each have one bad argument: an unknown low byte with a good state, then
    // a good monitor id with state 0.
    struct Get {
        ULONG id, state;
        VP_STATUS status;
    } const gets[] = {{DISPLAY_ADAPTER_HW_ID, 6, NO_ERROR}, {kCapture, 1, NO_ERROR}, {kFirstMonitor | 0x81, 3, NO_ERROR},
                      {kFirstMonitor | 0x02, 1, ERROR_INVALID_PARAMETER}, {kFirstMonitor, 0, ERROR_INVALID_PARAMETER}};
    for (const Get& g : gets) EXPECT_EQ(plat::videoport::get_power(0, g.id, g.state), g.status) << std::hex << g.id;
}

TEST_F(ZanPower, MonitorStatesSetTheSyncBitsAndTheScreen) {
    // Standby sets one bit of the 0x30 pair, suspend the other and off both. The rows share one
    // board, so their order matters: state 1 comes after 4, and its zeros show that the bits were
    // cleared, not that they were never set. Hibernate (5) leaves the screen on, like state 1.
    struct Case {
        ULONG state;
        UCHAR sync;
        bool screen_off;
    } const cases[] = {{2, 0x10, true}, {3, 0x20, true}, {4, 0x30, true}, {1, 0x00, false}, {5, 0x00, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_EQ(plat::videoport::set_power(0, kFirstMonitor | 0x80, c.state), NO_ERROR);
        EXPECT_EQ(board().crtcext(1) & 0x30, c.sync);
        EXPECT_EQ((board().seq(1) & 0x20) != 0, c.screen_off);
    }
    EXPECT_EQ(plat::videoport::set_power(0, kFirstMonitor, 8), ERROR_INVALID_PARAMETER);
}

TEST_F(ZanPower, ChildrenAreTheMonitorWithItsEdidAndTheAdapter) {
    // Cleared so that the value 1 checked further down must come from this enumeration.
    ext()->ucEnumeratedOnce = 0;
    auto kids = plat::videoport::enumerate_children(0, 128);
    ASSERT_FALSE(kids.empty());
    EXPECT_EQ(kids[0].type, Monitor);
    EXPECT_EQ(kids[0].uid, kFirstMonitor) << "EDID read";
    EXPECT_EQ(kids[0].status, ERROR_MORE_DATA);
    EXPECT_EQ(std::vector<uint8_t>(kids[0].descriptor.begin(), kids[0].descriptor.begin() + 128),
              std::vector<uint8_t>(edid_.begin(), edid_.begin() + 128));
    EXPECT_NE(ext()->pBoard->awszMonitorPrefix[0][0], 0) << "the output got its registry prefix";
    EXPECT_EQ(ext()->ucEnumeratedOnce, 1);
    // A child that exists answers ERROR_MORE_DATA, an unused index ERROR_INVALID_NAME, and the
    // first index past the end ERROR_NO_MORE_DEVICES, which ends an enumeration. Index 4 is unused
    // here because the capture child is not turned on.
    struct Case {
        ULONG index;
        VP_STATUS status;
    } const cases[] = {{2, ERROR_INVALID_NAME}, {3, ERROR_INVALID_NAME}, {4, ERROR_INVALID_NAME},
                       {5, ERROR_INVALID_NAME}, {6, ERROR_NO_MORE_DEVICES}, {0xFFFFFFFF, ERROR_MORE_DATA}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::videoport::child_descriptor(0, c.index).status, c.status) << std::hex << c.index;
    // The adapter is asked for by its hardware id instead of a position. Its descriptor starts
    // with the product code, and 16 bytes hold eight wide characters of it.
    auto chip = plat::videoport::child_descriptor(0, 0xFFFFFFFF, 16);
    EXPECT_EQ(chip.type, VideoChip);
    EXPECT_EQ(memcmp(chip.descriptor.data(), ext()->wszProductCode, 16), 0);
    // A descriptor of 8 bytes gets 8 bytes of the EDID, no more.
    auto small = plat::videoport::child_descriptor(0, 1, 8);
    EXPECT_EQ(small.uid, kFirstMonitor);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanPower, TheCaptureChildNeedsTheSettingAndTheFeature) {
    // Both conditions are set straight in the loaded extension, so the child is looked up again
    // without a reload. With neither of them, index 4 is refused in the test above.
    ext()->aulSettings[106] = 1;
    ext()->pBoard->flFeatures |= 0x20;
    auto c = plat::videoport::child_descriptor(0, 4, 16);
    EXPECT_EQ(c.status, ERROR_MORE_DATA);
    EXPECT_EQ(c.type, Other);
    EXPECT_EQ(c.uid, kCapture);
    // Eight characters of two bytes fill the 16-byte descriptor exactly, so the terminator is not
    // compared.
    const char16_t text[] = u"VRKVIDEO";
    EXPECT_EQ(memcmp(c.descriptor.data(), text, 16), 0);
}

TEST_F(ZanPower, ResetFillsTheScreenAndForgetsTheMode) {
    // A mode has to be current first, or the zero width checked after the reset would prove
    // nothing.
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(640, 480, 8))), NO_ERROR);
    // FALSE tells the port that the miniport did not bring back text mode itself, which leaves
    // that to the port.
    EXPECT_EQ(plat::videoport::reset_hw(0), FALSE);
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulDispWidth, 0u);
    EXPECT_EQ(plat::videoport::reset_hw(0), FALSE) << "a second reset has nothing to do";
}

class ZanInterfaces : public ZanPower {
protected:
    // The specific value travels in the pointer argument itself, so no memory stands behind it.
    VP_STATUS query(const GUID& g, USHORT size, USHORT version, void* iface, ULONG specific = 0) {
        return plat::videoport::query_interface(0, g, size, version, iface,
                                                reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(specific)));
    }
};

TEST_F(ZanInterfaces, I2cInterfaceByVersionAndItsRefusals) {
    // With 32-bit pointers the interface is a 16-byte header and two routines, 24 bytes, so 23 is
    // one short. Versions 1 and 2 exist. Version 2 takes 0 or 0xFFFFFFFF as its specific value and
    // refuses 5. 0x80004001 is the "not implemented" result.
    struct Case {
        USHORT size, version;
        ULONG specific;
        VP_STATUS status;
    } const cases[] = {
        {24, 1, 0, NO_ERROR}, {24, 2, 0, NO_ERROR}, {24, 2, 0xFFFFFFFF, NO_ERROR},
        {24, 2, 5, static_cast<VP_STATUS>(0x80004001)}, {24, 3, 0, static_cast<VP_STATUS>(0x80004001)},
        {23, 1, 0, static_cast<VP_STATUS>(0x80004001)},
    };
    for (const Case& c : cases) {
        I2C_INTERFACE i{};
        EXPECT_EQ(query(GUID_I2C_INTERFACE, c.size, c.version, &i, c.specific), c.status)
            << c.size << " " << c.version << " " << c.specific;
    }
    // The GPIO interface is known but not offered, so its status differs from that of a GUID the
    // miniport does not know.
    UCHAR gpio[24] = {};
    EXPECT_EQ(query(GUID_GPIO_INTERFACE, 24, 1, gpio), ERROR_FILE_NOT_FOUND);
    constexpr GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    UCHAR other[24] = {};
    EXPECT_EQ(query(unknown, 24, 1, other), static_cast<VP_STATUS>(0x80004001));
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanInterfaces, I2cTransfersOnlyWithTheAdaptersCookie) {
    auto eeprom = std::make_shared<sim::i2c::RegisterDevice>(0x50);
    eeprom->regs()[0] = 0x5A;
    board().i2c(1).add(eeprom);
    I2C_INTERFACE i{};
    ASSERT_EQ(query(GUID_I2C_INTERFACE, 24, 1, &i), NO_ERROR);
    PDEVICE_OBJECT device = plat::videoport::device_object(0);
    I2C_CONTROL c{};
    // Open does not refuse a rate that is too high. It lowers the rate in the caller's block to
    // 100000, succeeds and fills in the cookie that later accesses must show.
    c.ClockRate = 400000;
    ASSERT_EQ(i.i2cOpen(device, TRUE, &c), 0);
    EXPECT_EQ(c.ClockRate, 100000u);
    EXPECT_NE(c.dwCookie, 0u);
    ULONG cookie = c.dwCookie;

    // The clock rate is a good one, so the cookie alone can cause the refusal: first 0, then a
    // value 4 away from the real one.
    I2C_CONTROL foreign{};
    foreign.Command = HAL_I2C_STATUS;
    foreign.ClockRate = 100000;
    EXPECT_EQ(i.i2cAccess(device, &foreign), static_cast<NTSTATUS>(0xC0000001)) << "cookie 0";
    EXPECT_EQ(foreign.Status, 2u);
    foreign.dwCookie = cookie + 4;
    EXPECT_EQ(i.i2cAccess(device, &foreign), static_cast<NTSTATUS>(0xC0000001));
    // Now the cookie is right and the rate is the only fault.
    I2C_CONTROL zero{HAL_I2C_STATUS, cookie, 0, {}, 0, 0, 0};
    EXPECT_EQ(i.i2cAccess(device, &zero), static_cast<NTSTATUS>(0xC0000001)) << "a clock rate of 0";
    EXPECT_EQ(zero.Status, 2u);

    I2C_CONTROL status{HAL_I2C_STATUS, cookie, 0, {}, 0, 0, 100000};
    EXPECT_EQ(i.i2cAccess(device, &status), 0);
    // Access is stricter than open: a rate above 100000 fails here, where open only lowered it.
    I2C_CONTROL fast{HAL_I2C_STATUS, cookie, 0, {}, 0, 0, 200000};
    EXPECT_EQ(i.i2cAccess(device, &fast), static_cast<NTSTATUS>(0xC0000001)) << "the lowered rate is a warning";
    // Reuses the block that was just accepted, so the device object is the only thing wrong.
    DEVICE_OBJECT stranger{};
    EXPECT_EQ(i.i2cAccess(&stranger, &status), static_cast<NTSTATUS>(0xC0000001));

    // FALSE closes the bus and clears the cookie in the caller's block.
    ASSERT_EQ(i.i2cOpen(device, FALSE, &c), 0);
    EXPECT_EQ(c.dwCookie, 0u);
    EXPECT_TRUE(plat::videoport::reports().empty()) << "every path gives the device lock back";
}

TEST_F(ZanInterfaces, HookInterfaceHasOneRoutine) {
    // With 32-bit pointers this is the 16-byte interface header and one pointer, the 20 bytes
    // passed as the size.
    struct {
        INTERFACE header;
        PVOID routine;
    } hook{};
    const GUID g = {0x8885DA7E, 0xCAD5, 0x4D14, {0xA2, 0x1C, 0xC2, 0xBA, 0x70, 0x7E, 0x38, 0x90}};
    ASSERT_EQ(query(g, 20, 1, &hook), NO_ERROR);
    // A client hands Context back to the interface's routines, so it has to be this device's
    // extension.
    EXPECT_EQ(hook.header.Context, ext());
    EXPECT_NE(hook.routine, nullptr);
    EXPECT_EQ(query(g, 20, 2, &hook), static_cast<VP_STATUS>(0x80004001));
}

}  // namespace
