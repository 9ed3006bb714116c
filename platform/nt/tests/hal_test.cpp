#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "sim/bus.h"

namespace {
using sim::Access;
using sim::Space;

class HalTest : public plat::testing::Machine {};

TEST_F(HalTest, RegisterPortAndConfigAccessesReachTheModelInOrder) {
    auto& bus = sim::bus();
    auto& pci = bus.add_pci(0, 3).ids(0x1234, 0x5678, 2, 0x030000).bar(0, 0xE0000000, 0x1000);
    bus.add_window("regs", 0xE0000000, 0x1000);
    auto& io = bus.add_io("vga", 0x3C0, 0x20);
    (void)pci;

    ULONG id = 0;
    ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, PciSlot(3, 0), &id, 0, 4), 4u);
    EXPECT_EQ(id, 0x56781234u);
    ULONG bar = 0;
    HalGetBusDataByOffset(PCIConfiguration, 0, PciSlot(3, 0), &bar, 0x10, 4);
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = bar & ~0xFu;
    auto* regs = static_cast<volatile ULONG*>(MmMapIoSpace(pa, 0x1000, MmNonCached));
    ASSERT_NE(regs, nullptr);
    bus.clear_log();

    WRITE_REGISTER_ULONG(regs + 1, 0xCAFE);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x3C4), 0x11);
    EXPECT_EQ(READ_REGISTER_ULONG(regs + 1), 0xCAFEu);
    EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x3C4)), 0x11);  // an unhooked port latches
    UCHAR rev = 0;
    HalGetBusDataByOffset(PCIConfiguration, 0, PciSlot(3, 0), &rev, 8, 1);

    std::vector<Access> expected = {{Space::Memory, true, 0xE0000004, 4, 0xCAFE},
                                    {Space::Io, true, 0x3C4, 1, 0x11},
                                    {Space::Memory, false, 0xE0000004, 4, 0xCAFE},
                                    {Space::Io, false, 0x3C4, 1, 0x11},
                                    {Space::Config, false, 3 << 11 | 8, 1, 2}};
    EXPECT_EQ(bus.log(), expected);
    EXPECT_TRUE(bus.reports().empty());
    (void)io;
    MmUnmapIoSpace(const_cast<ULONG*>(regs), 0x1000);
}

TEST_F(HalTest, ScriptedReadsThenTheStoredValue) {
    auto& w = sim::bus().add_window("regs", 0xF0000000, 0x100);
    w.poke(0x10, 7);
    w.script_reads(0x10, {1, 2});
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xF0000000;
    auto* regs = static_cast<volatile ULONG*>(MmMapIoSpace(pa, 0x100, MmNonCached));
    EXPECT_EQ(READ_REGISTER_ULONG(regs + 4), 1u);
    EXPECT_EQ(READ_REGISTER_ULONG(regs + 4), 2u);
    EXPECT_EQ(READ_REGISTER_ULONG(regs + 4), 7u);
    MmUnmapIoSpace(const_cast<ULONG*>(regs), 0x100);
}

TEST_F(HalTest, UnmappedAccessesAreReported) {
    auto& bus = sim::bus();
    ULONG plain = 0;
    EXPECT_EQ(READ_REGISTER_ULONG(&plain), 0xFFFFFFFFu);
    WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(0x1F0), 1);
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xD0000000;
    EXPECT_EQ(MmMapIoSpace(pa, 16, MmNonCached), nullptr);
    ASSERT_EQ(bus.reports().size(), 3u);
    EXPECT_NE(bus.reports()[0].find("outside every mapped window"), std::string::npos);
    EXPECT_NE(bus.reports()[1].find("reaches no device"), std::string::npos);
    EXPECT_NE(bus.reports()[2].find("nothing decodes"), std::string::npos);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(HalTest, ConfigMechanismOneAndAnEmptySlot) {
    sim::bus().add_pci(0, 5, 1).ids(0xABCD, 0x0001, 0, 0x040100);
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(0xCF8), 0x80000000u | 5 << 11 | 1 << 8);
    EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(0xCFC)), 0x0001ABCDu);
    EXPECT_EQ(READ_PORT_USHORT(reinterpret_cast<PUSHORT>(0xCFE)), 0x0001u);
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(0xCF8), 0x80000000u | 6 << 11);
    EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(0xCFC)), 0xFFFFFFFFu);
    PCI_COMMON_CONFIG config;
    EXPECT_EQ(HalGetBusData(PCIConfiguration, 0, PciSlot(6, 0), &config, sizeof config), 2u);
    EXPECT_EQ(config.VendorID, PCI_INVALID_VENDORID);
}

TEST_F(HalTest, BarSizingReadsBackTheDecodedSize) {
    sim::bus().add_pci(0, 2).ids(1, 2, 0, 0).bar(1, 0xE8000000, 0x800000, false, true);
    ULONG all_ones = 0xFFFFFFFF, size = 0;
    HalSetBusDataByOffset(PCIConfiguration, 0, PciSlot(2, 0), &all_ones, 0x14, 4);
    HalGetBusDataByOffset(PCIConfiguration, 0, PciSlot(2, 0), &size, 0x14, 4);
    EXPECT_EQ(size, 0xFF800008u);  // 8 MB, prefetchable memory
}

struct IsrState {
    int calls = 0;
    KIRQL irql = 0;
    bool claim = true;
};
BOOLEAN NTAPI Isr(PKINTERRUPT, PVOID context) {
    auto* s = static_cast<IsrState*>(context);
    ++s->calls;
    s->irql = KeGetCurrentIrql();
    return s->claim;
}

TEST_F(HalTest, InterruptsReachTheConnectedRoutineAtDeviceLevel) {
    IsrState first, second;
    first.claim = false;
    PKINTERRUPT i1, i2;
    ASSERT_EQ(IoConnectInterrupt(&i1, Isr, &first, nullptr, 9, 6, 6, LevelSensitive, TRUE, 1, FALSE), STATUS_SUCCESS);
    ASSERT_EQ(IoConnectInterrupt(&i2, Isr, &second, nullptr, 9, 6, 6, LevelSensitive, TRUE, 1, FALSE), STATUS_SUCCESS);
    sim::bus().irq(9).raise();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.irql, 6);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    IoDisconnectInterrupt(i2);
    sim::bus().irq(9).raise();  // nobody claims it now
    IoDisconnectInterrupt(i1);
    ASSERT_EQ(sim::bus().reports().size(), 1u);
    EXPECT_NE(sim::bus().reports()[0].find("not claimed"), std::string::npos);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

// What ran, in order: the synchronized routine's start and end and each interrupt routine call.
std::string g_order;
BOOLEAN NTAPI NotingIsr(PKINTERRUPT, PVOID) {
    g_order += "isr@" + std::to_string(KeGetCurrentIrql()) + " ";
    return TRUE;
}

TEST_F(HalTest, AnInterruptRaisedUnderSynchronisationArrivesAfterIt) {
    g_order.clear();
    PKINTERRUPT i;
    ASSERT_EQ(IoConnectInterrupt(&i, NotingIsr, nullptr, nullptr, 9, 6, 7, LevelSensitive, FALSE, 1, FALSE),
              STATUS_SUCCESS);
    KeSynchronizeExecution(
        i,
        [](PVOID) -> BOOLEAN {
            g_order += "sync ";
            sim::bus().irq(9).raise();
            sim::bus().irq(9).raise();  // the line is still asserted: one delivery
            g_order += "end ";
            return TRUE;
        },
        nullptr);
    EXPECT_EQ(g_order, "sync end isr@7 ");
    EXPECT_EQ(sim::bus().irq(9).held(), 0u);
    EXPECT_EQ(sim::bus().irq(9).claimed(), 1u);
    IoDisconnectInterrupt(i);
}

TEST_F(HalTest, AnInterruptIsHeldWhileTheLevelIsAtOrAboveItsLineAndNotBelow) {
    g_order.clear();
    PKINTERRUPT i;
    ASSERT_EQ(IoConnectInterrupt(&i, NotingIsr, nullptr, nullptr, 9, 6, 6, LevelSensitive, FALSE, 1, FALSE),
              STATUS_SUCCESS);
    KIRQL old, inner;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    sim::bus().irq(9).raise();  // below the device level: at once
    EXPECT_EQ(g_order, "isr@6 ");
    KeRaiseIrql(6, &inner);
    sim::bus().irq(9).raise();
    EXPECT_EQ(sim::bus().irq(9).held(), 1u);
    KeLowerIrql(inner);
    EXPECT_EQ(g_order, "isr@6 isr@6 ");
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(old);

    KeRaiseIrql(HIGH_LEVEL, &old);
    sim::bus().irq(9).raise();
    IoDisconnectInterrupt(i);  // a line nobody serves any more delivers nothing
    KeLowerIrql(old);
    EXPECT_EQ(g_order, "isr@6 isr@6 ");
}

TEST_F(HalTest, AnInterruptRoutineRunsAsTheSourceThatConnectedIt) {
    PKINTERRUPT i;
    {
        plat::nt::SourceScope as("card0");
        ASSERT_EQ(IoConnectInterrupt(
                      &i, [](PKINTERRUPT, PVOID) -> BOOLEAN { return DbgPrint("isr\n"), TRUE; }, nullptr, nullptr, 9, 6,
                      6, LevelSensitive, FALSE, 1, FALSE),
                  STATUS_SUCCESS);
    }
    plat::nt::SourceScope as("card1");
    sim::bus().irq(9).raise();
    EXPECT_EQ(plat::nt::debug_output("card0"), "isr\n");
    EXPECT_EQ(plat::nt::debug_output("card1"), "");
    IoDisconnectInterrupt(i);
}

TEST_F(HalTest, CommonBufferIsReachableByItsLogicalAddress) {
    DEVICE_DESCRIPTION d{};
    d.Master = TRUE;
    d.MaximumLength = 0x10000;
    ULONG maps = 0;
    PDMA_ADAPTER a = IoGetDmaAdapter(nullptr, &d, &maps);
    ASSERT_NE(a, nullptr);
    PHYSICAL_ADDRESS logical;
    auto* p = static_cast<ULONG*>(a->DmaOperations->AllocateCommonBuffer(a, 256, &logical, FALSE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(logical.QuadPart & 0xFFF, 0);
    ULONG v = 0x11223344;
    ASSERT_TRUE(sim::bus().dma_write(logical.QuadPart + 8, &v, 4));
    EXPECT_EQ(p[2], v);
    a->DmaOperations->FreeCommonBuffer(a, 256, logical, p, FALSE);
    a->DmaOperations->PutDmaAdapter(a);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u);
}
}  // namespace
