#include <gtest/gtest.h>

#include "sim/bus.h"

namespace {
class BusTest : public ::testing::Test {
protected:
    void SetUp() override { sim::bus().reset(); }
};

TEST_F(BusTest, WindowHooksSeeWritesAndDecideWhatReadsReturn) {
    auto& w = sim::bus().add_window("chip", 0xE0000000, 0x100);
    uint32_t doorbell = 0;
    w.on_write(0x14, [&](uint32_t, unsigned, uint32_t v) { doorbell = v; return false; });  // not stored
    w.on_read(0x18, [](uint32_t, unsigned, uint32_t stored) { return stored | 0x80000000u; });
    auto* base = reinterpret_cast<uint32_t*>(w.data());
    sim::bus().mem_write(base + 5, 0x77, 4);
    EXPECT_EQ(doorbell, 0x77u);
    EXPECT_EQ(w.peek(0x14), 0u);
    w.poke(0x18, 3);
    EXPECT_EQ(sim::bus().mem_read(base + 6, 4), 0x80000003u);
    EXPECT_EQ(sim::bus().mem_read(reinterpret_cast<uint8_t*>(base) + 0x18, 1), 0x03u);  // narrower reads see the hook, masked
}

TEST_F(BusTest, CapabilityListIsLinkedAndFlaggedInStatus) {
    auto& f = sim::bus().add_pci(0, 1).capability(0x01, {0x02, 0x00, 0, 0, 0, 0}).capability(0x02, {0x20, 0, 0, 0});
    EXPECT_TRUE(f.peek(0x06, 2) & 0x10);
    uint8_t p = static_cast<uint8_t>(f.peek(0x34, 1));
    EXPECT_EQ(f.peek(p, 1), 0x01u);
    uint8_t next = static_cast<uint8_t>(f.peek(p + 1, 1));
    EXPECT_EQ(f.peek(next, 1), 0x02u);
    EXPECT_EQ(f.peek(next + 1, 1), 0u);
}

TEST_F(BusTest, RomBarSizingAndReadOnlyIds) {
    auto& f = sim::bus().add_pci(0, 4).ids(0x1111, 0x2222, 1, 0x030000).expansion_rom(0xC0000, 0x10000);
    f.write(0x30, 0xFFFFFFFF, 4);
    EXPECT_EQ(f.read(0x30, 4), 0xFFFF0001u);
    f.write(0x00, 0xDEADBEEF, 4);
    EXPECT_EQ(f.read(0x00, 4), 0x22221111u);
}

TEST_F(BusTest, DeviceMemoryAccessByPhysicalAddress) {
    alignas(64) uint8_t host[64] = {};
    sim::PhysAddr pa = sim::bus().allocate_ram(host, sizeof host, 64);
    EXPECT_EQ(pa % 64, 0u);
    uint32_t v = 0xA5A5A5A5;
    EXPECT_TRUE(sim::bus().dma_write(pa + 60, &v, 4));
    EXPECT_FALSE(sim::bus().dma_write(pa + 62, &v, 4));  // runs off the end
    EXPECT_EQ(host[60], 0xA5);
    EXPECT_EQ(sim::bus().physical_of(host + 3), pa + 3);
    sim::bus().unmap_ram(host);
    EXPECT_FALSE(sim::bus().physical_of(host));
    EXPECT_EQ(sim::bus().reports().size(), 1u);
}
}  // namespace
