// The adapter list and the chip capability bits.
#include <gtest/gtest.h>

#include "hollin/miniport/src/extension.h"
#include "plat/testing/machine.h"

// Checks how device ids and the chip revision decide capability answers, and how the adapter list
// fills, is searched and reuses a slot. The list is global, so the fixture initialises it before
// each test; otherwise adapters added by one test would still take slots in the next.
class ZanAdapters : public plat::testing::Machine {
protected:
    void SetUp() override { ZanInitAdapterList(); }
};

TEST_F(ZanAdapters, CapabilityBitsByDevice) {
    ZAN_DEVICE_EXTENSION ext{};
    struct Case {
        ULONG device, mask;
        bool in;
    } const cases[] = {
        {0x7B3D, ZAN_CHIPS_Z310, true}, {0x7B3E, ZAN_CHIPS_Z310, true},  {0x7B47, ZAN_CHIPS_Z310, false},
        {0x7B47, ZAN_CHIPS_Z310_DUAL, true}, {0x7B47, ZAN_CHIPS_DUAL_CRTC, true}, {0x7B13, ZAN_CHIPS_Z720, true},
        {0x7B27, ZAN_CHIPS_Z720, true}, {0x7B55, ZAN_CHIPS_Z110, true}, {0x7B03, 0x01, true},
        {0x7B23, 0x06, true}, {0x7B06, 0x1F8, false}, {0x7B63, 0xFFFFFFFF, false}, {0x1234, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        ext.ulPciDeviceId = c.device;
        EXPECT_EQ(ZanIsChipInMask(&ext, c.mask) != 0, c.in) << std::hex << c.device << " " << c.mask;
    }
    // The same device id gives both answers here, so the revision decides: 0x7F is just below the
    // limit and 0x80 is the first accepted.
    ext.pBoard = &ext.Board;
    ext.ulPciDeviceId = 0x7B47;
    ext.Board.ulChipRev = 0x7F;
    EXPECT_FALSE(ZanIsZ560(&ext));
    ext.Board.ulChipRev = 0x80;
    EXPECT_TRUE(ZanIsZ560(&ext));
}

TEST_F(ZanAdapters, SixteenSlotsThenNoMore) {
    EXPECT_TRUE(ZanAdapterList.bFirstCall);
    // The list stores pointers to these extensions, and static storage keeps them valid after the
    // test body returns.
    static ZAN_DEVICE_EXTENSION ext[ZAN_MAX_ADAPTERS + 1];
    for (ULONG i = 0; i < ZAN_MAX_ADAPTERS; ++i) {
        ext[i].ulAdapterIndex = i;
        ASSERT_TRUE(ZanAddAdapter(&ext[i])) << i;
    }
    EXPECT_FALSE(ZanAddAdapter(&ext[ZAN_MAX_ADAPTERS]));
    // The search hands each candidate to this predicate, which ignores its context argument.
    auto seventh = [](PZAN_DEVICE_EXTENSION e, PVOID) -> BOOLEAN { return e->ulAdapterIndex == 7; };
    EXPECT_EQ(ZanFindListedAdapter(seventh, nullptr), &ext[7]);

    // A freed slot is taken again, in chain order.
    ZanAdapterList.Slots[3].pExtension = nullptr;
    ASSERT_TRUE(ZanAddAdapter(&ext[ZAN_MAX_ADAPTERS]));
    EXPECT_EQ(ZanAdapterList.Slots[3].pExtension, &ext[ZAN_MAX_ADAPTERS]);
}
