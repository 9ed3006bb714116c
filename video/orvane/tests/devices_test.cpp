// Interrupt, power, child devices, DualView and DDC.
#include "fixture.h"
#include "sim/i2c/edid.h"

namespace orvtest {
namespace {

// The command buffer is two bytes: buf[0] is a flag the interrupt handler flips, and buf[1] is the
// base value for sequencer register 0x09. With 0x20 in buf[1], the first retrace sets the flag and
// writes 0x30, and the second clears it and writes 0x20 again.
TEST_F(Orvane, RetraceInterruptsToggleTheBufferAndSequencerRegister) {
    auto& a = adapter();
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    UCHAR buf[2] = {0, 0x20};
    ULONG address = reinterpret_cast<ULONG_PTR>(buf);
    request(IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, bytes(address), 0);
    // In the VGA vertical retrace end register, bit 5 set disables the interrupt and bit 4 clear
    // acknowledges it, so 0x10 means enabled and ready to latch the next retrace.
    a.crtc(0x11) = 0x10;  // enabled
    a.vertical_retrace();
    EXPECT_EQ(a.seq(0x09), 0x30);
    EXPECT_FALSE(a.interrupt_pending());
    a.vertical_retrace();
    EXPECT_EQ(a.seq(0x09), 0x20);
    EXPECT_EQ(buf[0], 0);
    // Two retraces, two claims. The handler must claim only its own interrupts, which is why the
    // idle call at the end has to answer false.
    EXPECT_EQ(sim::bus().irq(10).claimed(), 2u);
    EXPECT_EQ(a.crtc(0x11) & 0x30, 0x10);  // re-armed
    EXPECT_FALSE(plat::videoport::interrupt(0));  // nothing pending: not ours
}

// The interrupt can fire before the display driver has sent its buffer address. The handler must
// still acknowledge it, or the line would stay pending, and register 0x09 keeps its 0 because
// there is no base value to write.
TEST_F(Orvane, ARetraceBeforeTheBufferIsKnownIsAcknowledgedWithoutTouchingIt) {
    auto& a = adapter();
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    a.crtc(0x11) = 0x10;
    a.vertical_retrace();
    EXPECT_FALSE(a.interrupt_pending());
    EXPECT_EQ(a.seq(0x09), 0);
}

// One power query: sr1a_bit4 seeds bit 4 of sequencer register 0x1A, and id and state are passed
// on as the video port would.
struct PowerCase {
    uint16_t device_id;
    bool sr1a_bit4;
    ULONG id, state;
    VP_STATUS expected;
};

class GetPower : public Orvane, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(GetPower, AnswersByDeviceAndState) {
    sim::orvane::Config c;
    c.device_id = GetParam().device_id;
    auto& a = adapter(c);
    a.seq(0x1A) = GetParam().sr1a_bit4 ? 0x10 : 0;
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(plat::videoport::get_power(0, GetParam().id, GetParam().state), GetParam().expected);
}

// States 0 and 7 lie just outside the accepted range, while 4 and 5 are inside it. On device
// 0x7C03 the answer for state 4 depends on bit 4 of register 0x1A; 0x7C01 accepts it with the bit
// clear. Id 0x10000003 is refused: its low digit sets two device bits, where an enumerated child
// carries one.
INSTANTIATE_TEST_SUITE_P(
    States, GetPower,
    ::testing::Values(PowerCase{0x7C01, false, DISPLAY_ADAPTER_HW_ID, 4, NO_ERROR},
                      PowerCase{0x7C03, false, DISPLAY_ADAPTER_HW_ID, 4, ERROR_INVALID_FUNCTION},
                      PowerCase{0x7C03, true, DISPLAY_ADAPTER_HW_ID, 4, NO_ERROR},
                      PowerCase{0x7C01, false, DISPLAY_ADAPTER_HW_ID, 0, ERROR_INVALID_PARAMETER},
                      PowerCase{0x7C01, false, DISPLAY_ADAPTER_HW_ID, 7, ERROR_INVALID_PARAMETER},
                      PowerCase{0x7C01, false, 0x30000004, 5, NO_ERROR},
                      PowerCase{0x7C01, false, 0x10000003, 1, ERROR_INVALID_PARAMETER}));

TEST_F(Orvane, AdapterPowerChangesRaiseTheDisplayDriversFlag) {
    auto& a = adapter();
    set_rates("2D_BI05", "60");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    ASSERT_EQ(request(IOCTL_VIDEO_SET_CURRENT_MODE, bytes(ULONG(0)), 0).status, NO_ERROR);
    // A recognisable value, which must turn up in ajSavedSeq[0] once the monitor is switched off
    // below.
    a.seq(0x1E) = 0x5A;
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerOff), NO_ERROR);
    EXPECT_EQ(hwde()->pGlobal->ulPowerChanged, 0xFFFFFFFFu);
    EXPECT_EQ(hwde()->jOffFlag, 1);
    // Cleared by hand, so that the 0 expected after standby proves standby does not raise the
    // flag, rather than showing a leftover.
    hwde()->pGlobal->ulPowerChanged = 0;
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, VideoPowerStandBy), NO_ERROR);
    EXPECT_EQ(hwde()->pGlobal->ulPowerChanged, 0u);
    EXPECT_EQ(plat::videoport::set_power(0, DISPLAY_ADAPTER_HW_ID, 9), ERROR_INVALID_PARAMETER);
    // A monitor going off turns CRT1's sync bits off and saves the power registers.
    EXPECT_EQ(plat::videoport::set_power(0, 0x10000008, VideoPowerOff), NO_ERROR);
    EXPECT_EQ(a.seq(0x1F) & 0xC0, 0xC0);
    EXPECT_EQ(hwde()->ajSavedSeq[0], 0x5A);
    EXPECT_EQ(hwde()->jDisplayOn, 0);
    EXPECT_EQ(plat::videoport::set_power(0, 0x10000008, 0), ERROR_INVALID_PARAMETER);
}

// Absent monitors are still enumerated: the top digit of the id is 1 for a child that answers and
// 3 for one that does not, and the low digit is the device bit. Children come in the order 8, 4,
// 2, 1.
TEST_F(Orvane, ChildrenWithAndWithoutEdid) {
    auto& a = adapter();
    auto edid = sim::i2c::edid1(0x0020);
    a.monitor(8).set_contents(edid);
    a.monitor(4).set_present(false);
    a.monitor(2).set_present(false);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto children = plat::videoport::enumerate_children(0, 128);
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0].uid, 0x10000008u);
    EXPECT_EQ(children[0].descriptor, edid);
    EXPECT_EQ(children[1].uid, 0x30000004u);
    EXPECT_EQ(children[2].uid, 0x30000002u);
    EXPECT_EQ(children[3].uid, 0x10000001u);
    // Index 0 is not a child; the enumeration must treat it like an index past the end.
    EXPECT_EQ(plat::videoport::child_descriptor(0, 0).status, ERROR_NO_MORE_DEVICES);
}

// CRT1 stays a child even with no monitor attached, as id 0x30000008. With a single child, index 2
// is already past the end.
TEST_F(Orvane, WithoutABridgeOnlyCrt1IsAChild) {
    auto& a = adapter();
    a.seq(0x38) = 0;  // no own bridge
    a.monitor(8).set_present(false);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto children = plat::videoport::enumerate_children(0);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].uid, 0x30000008u);
    EXPECT_EQ(plat::videoport::child_descriptor(0, 2).status, ERROR_NO_MORE_DEVICES);
    EXPECT_EQ(hwde()->ulDisplayConfig, 0x28u);
}

TEST_F(Orvane, DdcClosesTheExtendedRegistersItOpened) {
    auto& a = adapter();
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    a.seq(0x05);
    // Closed by hand after start-up, so extended registers found open after the DDC read could
    // only have been left open by the read itself.
    VgaWriteIndexed(VgaPort(hwde(), IO_SEQ), 0x05, 0x00);  // closed
    UCHAR buffer[256];
    GetDDCInformation(hwde(), DEV_CRT1, buffer, sizeof(buffer));
    EXPECT_FALSE(a.extended_unlocked());
}

// Loads the driver with two views. The registers and registry values are put in place before
// load(), because the decision to create a second view is made during start-up.
class DualView : public Orvane {
protected:
    void SetUp() override {
        Orvane::SetUp();
        auto& a = adapter();
        a.crtc(0x32) = 0x20 | 0x10;  // CRT1 and CRT2 found: device nibble 0xC
        set_dword("Tov.2D.Behavior", 1);
        // The same byte fills the 16 entries, so the outcome does not depend on which one the
        // driver looks up.
        std::vector<uint8_t> map(16, 0x0C);  // DualView with CRT2
        plat::nt::registry_set(key, "Tov.2D.MapTable", REG_BINARY, map);
        set_rates("2D_BI01", "60");
        set_rates("2D_BI05", "60");
        set_rates("2D_BI25", "60");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    }
};

TEST_F(DualView, TheSecondaryViewHasItsOwnPathAndMemoryShare) {
    ASSERT_EQ(plat::videoport::device_count(), 2u);
    PHW_DEVICE_EXTENSION p = hwde(0), s = hwde(1);
    EXPECT_EQ(p->pPeerExtension, s);
    EXPECT_EQ(s->pPeerExtension, p);
    EXPECT_EQ(s->pPrimaryExtension, p);
    // Mode indexes belong to one view's table, so an index taken from one view must not be sent to
    // the other.
    EXPECT_NE(s->pModeTable, p->pModeTable);
    auto info = as<VIDEO_DUALVIEW_INFO>(request(IOCTL_VIDEO_QUERY_DUALVIEW_INFO, {}, 20, 1).output);
    EXPECT_EQ(info.bSecondaryView, 1u);
    EXPECT_EQ(info.ulDisplayPath, 1u);
    // The 32 MB are split without gap or overlap: the second view starts where the first ends, and
    // its share is a multiple of 512 KB.
    EXPECT_EQ(p->ulMemorySize + s->ulMemorySize, 32u << 20);
    EXPECT_EQ(s->ulViewOffset, p->ulMemorySize);
    EXPECT_EQ(s->ulMemorySize % 0x80000, 0u);
    // Each view answers only its own devices.
    ULONG crt2 = 0x10000004;
    // CRT2 is driven by the secondary, so the same question gives 2 from view 0 and 1 from view 1.
    EXPECT_EQ(as<ULONG>(request(IOCTL_VIDEO_GET_CHILD_STATE, bytes(crt2), 4, 0).buffer), 2u);
    EXPECT_EQ(as<ULONG>(request(IOCTL_VIDEO_GET_CHILD_STATE, bytes(crt2), 4, 1).buffer), 1u);
}

// bEngineOwner is 1 for a view that need not share the drawing engine. Both flags change together,
// whichever view the request is sent to, and switching the view back on must clear both.
TEST_F(DualView, SwitchingOneViewOffMakesBothEngineOwners) {
    ASSERT_EQ(request(IOCTL_VIDEO_SWITCH_DUALVIEW, bytes(ULONG(0)), 0, 1).status, NO_ERROR);
    EXPECT_EQ(hwde(0)->bEngineOwner, 1);
    EXPECT_EQ(hwde(1)->bEngineOwner, 1);
    ASSERT_EQ(request(IOCTL_VIDEO_SWITCH_DUALVIEW, bytes(ULONG(1)), 0, 1).status, NO_ERROR);
    EXPECT_EQ(hwde(0)->bEngineOwner, 0);
    EXPECT_EQ(hwde(1)->bEngineOwner, 0);
}

TEST_F(DualView, AModeSetOnTheSecondaryProgramsTheSecondControllersStart) {
    ULONG offset = hwde(1)->ulViewOffset;
    // Finds the first offered mode in the secondary's own table; entries that are not offered are
    // passed over.
    ULONG index = 0;
    while (index < hwde(1)->ulModeCount && !hwde(1)->pModeTable[index].bOffered) ++index;
    ASSERT_LT(index, hwde(1)->ulModeCount);
    ASSERT_EQ(request(IOCTL_VIDEO_SET_CURRENT_MODE, bytes(index), 0, 1).status, NO_ERROR);
    EXPECT_EQ(model->bios_calls().back().eax & 0x80, 0x80u);  // the BIOS keeps video memory
    // The start address is counted in dwords and spread over three bridge registers, low byte in 6
    // and high byte in 4. An offset of 16 MB, 0x1000000, becomes 0x400000, so registers 6, 5 and 4
    // would get 0x00, 0x00 and 0x40.
    EXPECT_EQ(model->bridge(0x04, 6), static_cast<uint8_t>(offset >> 2));
    EXPECT_EQ(model->bridge(0x04, 5), static_cast<uint8_t>(offset >> 10));
    EXPECT_EQ(model->bridge(0x04, 4), static_cast<uint8_t>(offset >> 18));
}

}  // namespace
}  // namespace orvtest
