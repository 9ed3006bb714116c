// The control device's requests and the idle power-down they steer, on the virtual clock; the
// soft-modem device's interface request, served to kernel-mode callers only; short and hostile
// buffers for both.
#include <gmock/gmock.h>

#include <cstring>

#include "fixture.h"
#include "mirrow/driver/ctldev.h"

using namespace mirrow_test;

namespace {

// Packs each value into four bytes in the machine's own order, as the requests expect. Three words
// therefore give the 12 bytes that a power-down request needs.
std::vector<uint8_t> Words(std::initializer_list<ULONG> words) {
    std::vector<uint8_t> out(words.size() * 4);
    size_t i = 0;
    for (ULONG w : words) std::memcpy(&out[4 * i++], &w, 4);
    return out;
}

// Every test begins with a started device, and Send goes to the control device with no room for
// output.
class ControlRequests : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }
    plat::nt::ControlResult Send(ULONG code, std::vector<uint8_t> input, KPROCESSOR_MODE mode = UserMode) {
        return plat::nt::device_control(ControlDevice(), code, input, 0, mode);
    }
    // Moves the virtual clock, so no real time passes. The 64-bit factor keeps the product in
    // microseconds from overflowing.
    static void Seconds(unsigned n) { plat::nt::advance_us(n * 1'000'000ull); }
};

TEST_F(ControlRequests, IdlePowerDownAfterTheSetSeconds) {
    struct Case {
        ULONG eapd;
        USHORT word;
    };
    // The second word of the request decides how far the codec goes down: 0x0300 without it,
    // 0x8700 with it.
    for (Case c : {Case{0, 0x0300}, Case{1, 0x8700}}) {
        SCOPED_TRACE(c.eapd);
        Again({});
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        // The three words are the idle seconds, the EAPD choice and the dynamic flag.
        auto r = Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({5, c.eapd, 0}));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 0u);
        EXPECT_TRUE(r.completed);
        EXPECT_TRUE(plat::nt::io_timer_running(ControlDevice()));
        Seconds(4);
        // One second short of the limit the codec must still be fully powered, which pins the
        // power-down to the fifth second.
        EXPECT_EQ(CodecRegister(0x26) & 0xFF00, 0u);
        Seconds(1);
        EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, c.word);
        // Only the high byte is compared, because the low byte of this AC'97 register reports
        // which sections are ready.
        EXPECT_EQ(CodecRegister(0x26) & 0xFF00, c.word & 0xFF00);
        EXPECT_TRUE(plat::nt::io_timer_running(ControlDevice()));  // keeps running
    }
}

TEST_F(ControlRequests, DynamicAndBusyHoldTheCount) {
    // Marks the device busy before the request, so that the dynamic flag in the third word has
    // something to hold back.
    SetPmTimer(TRUE);
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({5, 0, 1}));
    EXPECT_EQ(gAcPm.bTimerRunning, 0);
    Seconds(10);
    // Ten seconds is twice the limit, yet nothing was counted while the device was busy.
    EXPECT_EQ(gAcPm.wIdleSeconds, 0);
    // Not busy any more: the count starts.
    Send(IOCTL_UMOAUD_TIMER_CONTROL, Words({0}));
    Seconds(5);
    EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, 0x0300);
    // Busy again while powered down: the codec powers up and the timer stops.
    Send(IOCTL_UMOAUD_TIMER_CONTROL, Words({1}));
    EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, 0);
    EXPECT_FALSE(plat::nt::io_timer_running(ControlDevice()));
}

// A time of zero switches the feature off. It must also undo a power-down that already happened,
// since no timer is left to do it later.
TEST_F(ControlRequests, ZeroSecondsWhilePoweredDownStopsTheTimerAndPowersUp) {
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({2, 0, 0}));
    Seconds(2);
    ASSERT_EQ(gAcPm.wAcReg26hPowerdownControl, 0x0300);
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({0, 0, 0}));
    EXPECT_FALSE(plat::nt::io_timer_running(ControlDevice()));
    EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, 0);
    EXPECT_EQ(CodecRegister(0x26) & 0xFF00, 0u);
}

// After the first wait no more time passes, so each change of the second word has to reach the
// power-down word at once, in both directions.
TEST_F(ControlRequests, NeedEapdChangedWhilePoweredDown) {
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({2, 0, 0}));
    Seconds(2);
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({2, 1, 0}));
    EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, 0x8700);
    Send(IOCTL_UMOAUD_POWERDOWN_CONTROL, Words({2, 0, 0}));
    EXPECT_EQ(gAcPm.wAcReg26hPowerdownControl, 0x0300);
}

TEST_F(ControlRequests, TimerControlWithTheStoredValueDoesNothing) {
    unsigned writes = chip->codec_writes();
    // The start has already used the bus, so its accesses are dropped from the log before the
    // request is sent.
    sim::bus().clear_log();
    auto r = Send(IOCTL_UMOAUD_TIMER_CONTROL, Words({0}));
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(chip->codec_writes(), writes);
    EXPECT_TRUE(sim::bus().log().empty());
}

TEST_F(ControlRequests, ShortInputsUnknownCodesAndOtherRequests) {
    struct Case {
        ULONG code;
        std::vector<uint8_t> input;
        NTSTATUS status;
    };
    // The eleven bytes are one short of three words, and three bytes one short of a single word.
    // The last code differs from a valid one only in its two lowest bits, which hold the transfer
    // method, so codes must be compared whole.
    const Case cases[] = {
        {IOCTL_UMOAUD_POWERDOWN_CONTROL, std::vector<uint8_t>(11, 0xFF), STATUS_INVALID_PARAMETER},
        {IOCTL_UMOAUD_POWERDOWN_CONTROL, {}, STATUS_INVALID_PARAMETER},
        {IOCTL_UMOAUD_TIMER_CONTROL, {1, 0, 0}, STATUS_INVALID_PARAMETER},
        {IOCTL_UMOAUD_NOP, {}, STATUS_SUCCESS},
        {IOCTL_UMOAUD_NOP, std::vector<uint8_t>(64, 0xAA), STATUS_SUCCESS},
        {0x222818, Words({1, 1, 1}), STATUS_INVALID_PARAMETER},
        {0xFFFFFFFF, {}, STATUS_INVALID_PARAMETER},
        {IOCTL_UMOAUD_POWERDOWN_CONTROL | 3, Words({1, 1, 1}), STATUS_INVALID_PARAMETER},  // other method
    };
    const UCHAR busy = gAcPm.bBusy;  // the topology's start marks the device busy
    for (const Case& c : cases) {
        auto r = Send(c.code, c.input);
        EXPECT_EQ(r.status, c.status) << std::hex << c.code;
        EXPECT_EQ(r.irp_status, c.status);
        EXPECT_EQ(r.information, 0u);
        EXPECT_TRUE(r.completed);
    }
    // Nothing was changed.
    EXPECT_EQ(gAcPm.wPmTimer, 0);
    EXPECT_EQ(gAcPm.bBusy, busy);
    EXPECT_FALSE(plat::nt::io_timer_running(ControlDevice()));
    // Creation and closing of the control device complete at once.
    auto create = plat::nt::device_control(ControlDevice(), 0, {}, 0, UserMode, IRP_MJ_CREATE);
    EXPECT_EQ(create.status, STATUS_SUCCESS);
    EXPECT_TRUE(create.completed);
    auto close = plat::nt::device_control(ControlDevice(), 0, {}, 0, UserMode, IRP_MJ_CLOSE);
    EXPECT_EQ(close.status, STATUS_SUCCESS);
}

class SoftModemDevice : public ControlRequests {
protected:
    PDEVICE_OBJECT Modem() { return plat::nt::device_named("\\Device\\UmoSoftModem"); }
};

// Mend: the table is written through the caller's address, so a user-mode caller is refused.
TEST_F(SoftModemDevice, InterfaceRequestIsServedOnlyToKernelModeWithRoomForTheAddress) {
    ASSERT_NE(Modem(), nullptr);
    // Filled with a known byte, so that any write to the table by a refused request shows up
    // afterwards.
    uint8_t table[64];
    std::memset(table, 0xCC, sizeof table);
    std::vector<uint8_t> address(4);
    PVOID at = table;
    // The request carries the table's address, not the table, as four bytes of input.
    std::memcpy(address.data(), &at, 4);
    struct Case {
        KPROCESSOR_MODE mode;
        std::vector<uint8_t> input;
        ULONG output;
        ULONG code;
        NTSTATUS status;
    };
    // Each case breaks a single condition and keeps the others right: the caller's mode, the input
    // length, the output length, and then the code, using two that belong to the control device.
    const Case cases[] = {
        {UserMode, address, 4, IOCTL_SOFTMODEM_GET_INTERFACE, STATUS_INVALID_PARAMETER},
        {KernelMode, {0, 0, 0}, 4, IOCTL_SOFTMODEM_GET_INTERFACE, STATUS_INVALID_PARAMETER},
        {KernelMode, address, 3, IOCTL_SOFTMODEM_GET_INTERFACE, STATUS_INVALID_PARAMETER},
        {KernelMode, address, 4, IOCTL_UMOAUD_POWERDOWN_CONTROL, STATUS_INVALID_PARAMETER},
        {KernelMode, address, 4, IOCTL_UMOAUD_NOP, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        auto r = plat::nt::device_control(Modem(), c.code, c.input, c.output, c.mode);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, 0u);
        EXPECT_TRUE(r.completed);
    }
    for (uint8_t b : table) EXPECT_EQ(b, 0xCC);
    auto other = plat::nt::device_control(Modem(), 0, {}, 0, UserMode, IRP_MJ_CREATE);
    EXPECT_EQ(other.status, STATUS_SUCCESS);
}

TEST_F(SoftModemDevice, RequestsForTheAudioDeviceGoToThePortClass) {
    // Counted as a difference, so requests made before this point do not matter.
    unsigned before = plat::portcls::dispatched_irps(IRP_MJ_DEVICE_CONTROL);
    plat::nt::device_control(fdo, IOCTL_UMOAUD_NOP, {}, 0, UserMode);
    // The control device knows this code, but sent to the audio device it must be passed on and
    // not answered by the driver's own handler.
    EXPECT_EQ(plat::portcls::dispatched_irps(IRP_MJ_DEVICE_CONTROL), before + 1);
    plat::nt::device_control(fdo, 0, {}, 0, UserMode, IRP_MJ_CREATE);
    EXPECT_EQ(plat::portcls::dispatched_irps(IRP_MJ_CREATE), 1u);
}

}  // namespace
