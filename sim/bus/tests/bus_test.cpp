#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/testing/machine.h"
#include "sim/bus.h"

namespace {
class BusTest : public plat::testing::Machine {};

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
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(BusTest, RegistrationsThatCollideAreReported) {
    auto& bus = sim::bus();
    bus.add_window("fb", 0xE0000000, 0x100000, "card0");
    bus.add_io("vga", 0x3C0, 0x20, "card0");
    bus.add_pci(0, 3, 0, "card0");
    EXPECT_TRUE(bus.reports().empty());
    bus.add_window("regs", 0xE0000000, 0x1000, "card1");
    bus.add_window("fb", 0xE0100000, 0x100000, "card1");  // ends where the other begins: no collision
    bus.add_io("vga", 0x3D4, 2, "card1");
    bus.add_io("cfg", 0xCFC, 4, "card1");  // the host bridge's configuration ports
    bus.add_pci(0, 3, 0, "card1");
    bus.add_pci(0, 3, 1, "card1");
    ASSERT_EQ(bus.reports().size(), 4u);
    EXPECT_EQ(bus.reports()[0],
              "window \"regs\" of card1 at 0xe0000000/0x1000 overlaps window \"fb\" of card0 at 0xe0000000/0x100000");
    EXPECT_EQ(bus.reports()[1], "port range \"vga\" of card1 at 0x3d4/0x2 overlaps port range \"vga\" of card0 at 0x3c0/0x20");
    EXPECT_NE(bus.reports()[2].find("overlaps port range \"pci-config\""), std::string::npos);
    EXPECT_EQ(bus.reports()[3], "PCI function 0:3.0 of card1 takes a slot already used by card0");
    EXPECT_EQ(bus.window_at(0xE0000000)->owner(), "card0");  // the first keeps answering
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(BusTest, AnOwnersRegistrationsGoTogether) {
    auto& bus = sim::bus();
    bus.add_window("fb", 0xE0000000, 0x1000, "card0");
    bus.add_io("io", 0xB000, 0x80, "card0");
    bus.add_pci(0, 3, 0, "card0");
    auto& other = bus.add_window("fb", 0xE1000000, 0x1000, "card1");
    auto& ports = bus.add_io("io", 0xB100, 0x80, "card1");
    EXPECT_EQ(bus.remove_owner("card0"), 3u);
    EXPECT_EQ(bus.window_at(0xE0000000), nullptr);
    EXPECT_EQ(bus.pci(0, 3, 0), nullptr);
    EXPECT_EQ(bus.window_at(0xE1000000), &other);
    bus.add_window("fb", 0xE0000000, 0x1000, "card2");  // the freed range takes a new device quietly
    EXPECT_TRUE(bus.reports().empty());
    bus.remove(ports);
    bus.io_read(0xB100, 1);
    EXPECT_EQ(bus.reports().size(), 1u);
    bus.remove(other);
    EXPECT_EQ(bus.window_at(0xE1000000), nullptr);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(BusTest, APortAccessReachesTheFirstRangeThatHoldsAllOfIt) {
    auto& bus = sim::bus();
    std::vector<std::string> seen;
    auto answer = [&](sim::IoRange& r) {
        r.on_read([&seen, &r](uint16_t port, unsigned width) {
            seen.push_back(r.name() + "/" + std::to_string(port) + "/" + std::to_string(width));
            return 0u;
        });
    };
    auto& narrow = bus.add_io("narrow", 0x3C0, 2, "card0");
    answer(narrow);
    answer(bus.add_io("wide", 0x3C0, 8, "card1"));
    plat::testing::take_reports();  // the overlap, provoked on purpose
    bus.io_read(0x3C0, 1);
    bus.io_read(0x3C0, 4);  // past the narrow range's end
    bus.io_read(0x3C4, 2);
    bus.remove(narrow);
    bus.io_read(0x3C1, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"narrow/960/1", "wide/960/4", "wide/964/2", "wide/961/1"}));
    bus.remove_owner("card1");
    EXPECT_EQ(bus.io_read(0x3C0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(bus.reports().size(), 1u);
    plat::testing::take_reports();
    // The host bridge's ports answer after every removal, and only the device's accesses are logged.
    bus.add_pci(0, 2, 0).ids(0x1234, 0x5678, 0, 0x030000);
    bus.add_io("dev", 0x400, 4);
    bus.clear_log();
    bus.io_write(0xCF8, 0x80001000, 4);
    EXPECT_EQ(bus.io_read(0xCFC, 4), 0x56781234u);
    bus.io_write(0x400, 7, 1);
    auto ports = bus.log_of(sim::Space::Io);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].address, 0x400u);
}

// Large stores are kept and handed out again: the next model sees zeros wherever the last one wrote.
TEST_F(BusTest, AStoreGivenUpComesBackAsZeros) {
    constexpr size_t kBytes = (2u << 20) + 100;  // not a whole number of pages
    {
        sim::Store first(kBytes);
        ASSERT_EQ(first.size(), kBytes);
        for (size_t at : {size_t{0}, size_t{4095}, size_t{4096}, kBytes / 2, kBytes - 1}) first[at] = 0xA5;
        sim::Store moved(std::move(first));
        EXPECT_TRUE(first.empty());
        moved[kBytes - 2] = 1;
    }
    sim::Store again(kBytes);
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0; }));
    sim::Store small(100);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(BusTest, TheLogKeepsTheLatestAccessesAndStaysFlatOverAMillion) {
    auto& bus = sim::bus();
    auto& w = bus.add_window("regs", 0xD0000000, 0x100);
    auto* reg = reinterpret_cast<uint32_t*>(w.data());
    bus.set_log_limit(1000);
    for (uint32_t i = 0; i < 1'000'000; ++i) bus.mem_write(reg, i, 4);
    auto log = bus.log();
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.front().value, 999'000u);
    EXPECT_EQ(log.back().value, 999'999u);
    bus.set_log_limit(10);  // keeps the newest
    log = bus.log();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.front().value, 999'990u);
    bus.reset();
    EXPECT_EQ(bus.log_limit(), sim::Bus::kDefaultLogLimit);
}

TEST_F(BusTest, LoggingTurnedOffByDefaultStaysOffAcrossResets) {
    auto& bus = sim::bus();
    bus.set_logging_default(false);
    bus.reset();
    auto& w = bus.add_window("regs", 0xD0000000, 0x100);
    bus.mem_write(w.data(), 1, 4);
    EXPECT_TRUE(bus.log().empty());
    bus.set_logging_default(true);
    bus.reset();
    auto& again = bus.add_window("regs", 0xD0000000, 0x100);
    bus.mem_write(again.data(), 2, 4);
    EXPECT_EQ(bus.log().size(), 1u);
}

TEST_F(BusTest, TheLogCanBeReadForOneWindow) {
    auto& bus = sim::bus();
    auto& a = bus.add_window("a", 0xD0000000, 0x100);
    auto& b = bus.add_window("b", 0xD0000100, 0x100);
    bus.add_io("io", 0x100, 4);
    bus.mem_write(a.data() + 4, 1, 4);
    bus.mem_write(b.data(), 2, 4);
    bus.io_write(0x100, 3, 1);
    bus.mem_read(a.data() + 0xFC, 4);
    auto only_a = bus.log_of(a);
    ASSERT_EQ(only_a.size(), 2u);
    EXPECT_EQ(only_a[0], (sim::Access{sim::Space::Memory, true, 0xD0000004, 4, 1}));
    EXPECT_EQ(only_a[1].address, 0xD00000FCu);
    EXPECT_EQ(bus.log_of(b).size(), 1u);
}

// A window of up to 64 KB finds its hooks by offset in a table, a larger one by hashing: both must
// answer the same, at the window's first and last offsets, after many hooks were added and after a
// hook was replaced.
TEST_F(BusTest, RegisterHooksAnswerInSmallAndLargeWindowsAlike) {
    auto& bus = sim::bus();
    for (uint32_t size : {0x100u, 0x10000u, 0x20000u}) {
        SCOPED_TRACE(size);
        bus.reset();
        auto& w = bus.add_window("chip", 0xE0000000, size);
        uint32_t written_at = ~0u;
        const uint32_t last = size - 1;
        w.on_read(0, [](uint32_t, unsigned, uint32_t) { return 0x11u; });
        w.on_read(last, [](uint32_t, unsigned, uint32_t) { return 0x22u; });
        for (uint32_t o = 4; o < 0x80; o += 4) w.on_read(o, [o](uint32_t, unsigned, uint32_t) { return o; });
        w.on_write(last, [&](uint32_t offset, unsigned, uint32_t) { return written_at = offset, false; });
        EXPECT_EQ(bus.mem_read(w.data(), 1), 0x11u);
        EXPECT_EQ(bus.mem_read(w.data() + last, 1), 0x22u);
        EXPECT_EQ(bus.mem_read(w.data() + 0x40, 1), 0x40u);
        EXPECT_EQ(bus.mem_read(w.data() + 2, 1), 0u) << "no hook: the stored byte";
        bus.mem_write(w.data() + last, 7, 1);
        EXPECT_EQ(written_at, last);
        EXPECT_EQ(w.peek(last, 1), 0u) << "the hook kept the byte from the store";
        w.on_read(0, [](uint32_t, unsigned, uint32_t) { return 0x33u; });
        EXPECT_EQ(bus.mem_read(w.data(), 1), 0x33u) << "the later hook replaces the earlier";
    }
}

// Registers with nothing attached are answered from the store in line; whatever is attached later
// (a hook of either kind, a script) takes over from the next access, and the window that answered the
// last access gives way to the one that holds the next.
TEST_F(BusTest, PlainAccessesGiveWayToWhatIsAttachedLater) {
    auto& bus = sim::bus();
    auto& w = bus.add_window("regs", 0xD0000000, 0x100);
    auto& next = bus.add_window("next", 0xD0000100, 0x100);
    uint8_t* r = w.data();
    bus.mem_write(r + 8, 0x12345678, 1);
    EXPECT_EQ(bus.mem_read(r + 8, 4), 0x78u) << "a byte write stores one byte";
    bus.mem_write(r + 0xFE, 0xBEEF, 2);
    EXPECT_EQ(bus.mem_read(r + 0xFE, 2), 0xBEEFu);
    EXPECT_TRUE(bus.reports().empty());
    EXPECT_EQ(bus.mem_read(r + 0xFE, 4), 0xFFFFFFFFu) << "runs past the window: no window holds it all";
    EXPECT_EQ(bus.reports().size(), 1u);
    next.poke(0, 0x55);
    EXPECT_EQ(bus.mem_read(next.data(), 1), 0x55u);
    EXPECT_EQ(bus.mem_read(r + 8, 1), 0x78u);
    bus.remove(next);
    EXPECT_EQ(bus.mem_read(r + 0x100, 1), 0xFFFFFFFFu) << "a removed window answers nothing";
    EXPECT_EQ(bus.reports().size(), 2u);
    plat::testing::take_reports();  // provoked on purpose, checked above

    const struct {
        const char* attached;
        void (*attach)(sim::RegisterWindow&);
        uint32_t read_at_8, read_at_c;
        uint32_t stored_at_8;  // after a write of 0x1FF at the width of a byte
    } cases[] = {
        {"script", [](sim::RegisterWindow& w) { w.script_reads(8, {0xA1}); }, 0xA1, 0, 0xFF},
        {"read hook", [](sim::RegisterWindow& w) { w.on_read(8, [](uint32_t, unsigned, uint32_t v) { return v + 1; }); },
         1, 0, 0xFF},
        {"any read", [](sim::RegisterWindow& w) { w.on_any_read([](uint32_t, unsigned, uint32_t) { return 0xCCu; }); },
         0xCC, 0xCC, 0xFF},
        {"write hook", [](sim::RegisterWindow& w) { w.on_write(8, [](uint32_t, unsigned, uint32_t v) { return v != 0xFF; }); },
         0, 0, 0},
        {"any write", [](sim::RegisterWindow& w) { w.on_any_write([](uint32_t, unsigned, uint32_t) { return false; }); },
         0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attached);
        bus.reset();
        auto& fresh = bus.add_window("regs", 0xD0000000, 0x100);
        uint8_t* f = fresh.data();
        EXPECT_EQ(bus.mem_read(f + 8, 1), 0u);  // plain until now
        bus.mem_write(f + 0xC, 0, 4);
        c.attach(fresh);
        EXPECT_EQ(bus.mem_read(f + 8, 1), c.read_at_8);
        EXPECT_EQ(bus.mem_read(f + 0xC, 4), c.read_at_c);
        bus.mem_write(f + 8, 0x1FF, 1);
        EXPECT_EQ(fresh.peek(8, 4), c.stored_at_8);
    }
}

// Served bytes answer reads before scripts and hooks, each read leaving its last byte's offset; writes
// still reach the hooks; once ended, reads reach the hooks again.
TEST_F(BusTest, ServedBytesAnswerReadsBeforeScriptsAndHooksUntilEnded) {
    auto& bus = sim::bus();
    auto& w = bus.add_window("rom", 0xE0000000, 0x1000);
    w.on_any_read([](uint32_t, unsigned, uint32_t) { return 0xEEEEEEEEu; });
    uint32_t written = 0;
    w.on_any_write([&](uint32_t, unsigned, uint32_t v) { return written = v, false; });
    w.script_reads(0x10, {0x5A});
    uint8_t image[0x20] = {0x55, 0xAA, 3, 4};
    image[0x10] = 0x77;
    image[0x1F] = 0x99;
    uint32_t last = 0;
    w.serve_reads(image, sizeof image, &last);
    EXPECT_EQ(bus.mem_read(w.data(), 2), 0xAA55u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(bus.mem_read(w.data() + 0x10, 1), 0x77u) << "before the script";
    EXPECT_EQ(bus.mem_read(w.data() + 0x1C, 4), 0x99000000u);
    EXPECT_EQ(last, 0x1Fu);
    EXPECT_EQ(bus.mem_read(w.data() + 0x1E, 4), 0xEEEEEEEEu) << "a read past the bytes goes to the hook";
    EXPECT_EQ(last, 0x1Fu);
    bus.mem_write(w.data() + 2, 0x12, 1);
    EXPECT_EQ(written, 0x12u);
    w.serve_reads(nullptr, 0);
    EXPECT_EQ(bus.mem_read(w.data() + 0x10, 1), 0x5Au) << "the script, kept for when serving ended";
    EXPECT_EQ(bus.mem_read(w.data(), 1), 0xEEu);
}

// A model keeping something the configuration decides is told of every stored change, by a write of
// any width or by a poke, and of nothing a write does not store.
TEST_F(BusTest, AFunctionTellsOfEveryStoredConfigurationChange) {
    auto& f = sim::bus().add_pci(0, 5).ids(0x1111, 0x2222, 1, 0x030000);
    std::vector<std::pair<unsigned, unsigned>> changes;
    f.on_change([&](uint8_t offset, unsigned width) { changes.emplace_back(offset, width); });
    f.write(0x43, 0x40, 1);
    f.write(0x30, 0xFFFFFFFF, 4);
    f.poke(0x40, 0x1234);
    f.write(0x00, 0xDEADBEEF, 4);  // read-only: nothing stored
    f.on_write(0x44, [](uint8_t, unsigned, uint32_t) { return false; });
    f.write(0x44, 1, 4);  // kept from the store by its hook
    EXPECT_EQ(changes, (std::vector<std::pair<unsigned, unsigned>>{{0x43, 1}, {0x30, 4}, {0x40, 4}}));
}
}  // namespace
