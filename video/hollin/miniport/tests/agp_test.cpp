// AGP configuration at the display driver's request: the rate both ends end at, the tests that
// prove it on the drawing engine, what the flags value carries into the next start, the host
// bridges' workarounds, and the paths that leave AGP off.
#include <gtest/gtest.h>

#include <optional>

#include "hollin/miniport/src/agp.h"
#include "port.h"

using namespace zantest;

namespace {

constexpr ULONG kConfigure = 0x230000u | 0x877u << 2;
constexpr uint8_t kAdapterCap = 0xC0;  // clear of the chip's option words
constexpr uint8_t kHostCap = 0x40;

class ZanAgp : public PortTest {
protected:
    void SetUp() override { start(); }
    // A fresh machine for the next case of a table.
    void again() {
        boards_.clear();
        restart();
    }

    // A host bridge at 0:0.0 carrying the AGP target's capability.
    sim::PciFunction& host(uint16_t vendor, uint16_t device, uint8_t rates = 0x7, uint8_t rate = 4, uint8_t revision = 0) {
        sim::PciFunction& f = sim::bus().add_pci(0, 0, 0);
        f.ids(vendor, device, revision, 0x060000);
        f.capability(2, {0x20, 0, rates, 0, 0, 0, rate, 0x01, 0, 0});
        return f;
    }
    // The adapter's own AGP capability, and the straps and engine bit AGP needs.
    void adapter(uint8_t rates = 0x7, uint8_t rate = 4) {
        sim::PciFunction& f = board().pci();
        f.poke(0x06, f.peek(0x06, 2) | 0x10, 2);
        f.poke(0x34, kAdapterCap, 1);
        f.poke(kAdapterCap, 0x2002);
        f.poke(kAdapterCap + 4, rates);
        f.poke(kAdapterCap + 8, 0x100u | rate);
        f.poke(0x04, f.peek(0x04, 2) | 0x4, 2);
        b()->flStraps = (b()->flStraps & ~0xE0u) | 0xA0;
        b()->flEngineCaps1 |= 0x40;
    }
    PHALBOARD b() { return ext()->pBoard; }
    PZAN_BOARD_WORDS w() { return ZanBoardWords(b()); }
    VP_STATUS configure() {
        auto r = request(kConfigure);
        EXPECT_EQ(r.information, 0u);
        return r.status;
    }
    uint32_t adapter_rate() { return board().pci().peek(kAdapterCap + 8) & 7; }
    uint32_t host_rate() { return sim::bus().pci(0, 0, 0)->peek(kHostCap + 8) & 7; }
    std::vector<uint8_t> flags(const std::string& name = "Zan.AGPFlags") { return get(name); }
};

TEST_F(ZanAgp, RateTestedKeptOrLowered) {
    struct Case {
        const char* what;
        uint8_t host_rate, adapter_rate, adapter_rates;
        std::optional<std::vector<uint8_t>> value;
        bool broken;
        ULONG rate, mode;
        std::vector<uint8_t> stored;
    } const cases[] = {
        {"4X both ends, defaults", 4, 4, 7, std::nullopt, false, 4, 2, {4, 0, 0, 1}},
        {"mode 2 takes 1X then 2X", 4, 4, 7, std::vector<uint8_t>{2, 1, 0, 1}, false, 2, 2, {2, 0, 0, 1}},
        {"adapter only to 2X", 4, 4, 3, std::nullopt, false, 2, 2, {4, 0, 0, 1}},
        {"mode 1 forces 1X untested", 2, 2, 7, std::vector<uint8_t>{1, 1, 0, 1}, false, 1, 2, {1, 0, 0, 1}},
        {"failed 4X stores mode 2", 4, 4, 7, std::nullopt, true, 1, 2, {2, 0, 0, 1}},
        {"failed 2X stores mode 1", 2, 2, 7, std::nullopt, true, 1, 2, {1, 0, 0, 1}},
        {"keep byte keeps the mode", 2, 2, 7, std::vector<uint8_t>{4, 1, 1, 1}, true, 1, 2, {4, 0, 1, 1}},
        {"test byte 0 runs no test", 4, 4, 7, std::vector<uint8_t>{4, 0, 0, 1}, true, 4, 2, {4, 0, 0, 1}},
        {"mode 0 leaves AGP off", 4, 4, 7, std::vector<uint8_t>{0, 1, 0, 1}, false, 0, 1, {0, 1, 0, 1}},
        {"ends disagree", 4, 2, 7, std::nullopt, false, 0, 1, {4, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        again();
        start();
        host(0x7D20, 0x0001, 7, c.host_rate);
        adapter(c.adapter_rates, c.adapter_rate);
        if (c.value) set_bytes("Zan.AGPFlags", *c.value);
        board().set_transfer_broken(c.broken);
        EXPECT_EQ(configure(), NO_ERROR);
        EXPECT_EQ(w()->ulAgpMode, c.mode);
        EXPECT_EQ(w()->ulAgpRate, c.rate);
        EXPECT_EQ(flags(), c.stored);
        EXPECT_EQ(bool(w()->flAgpState & ZAN_AGP_ENABLED), c.mode == 2);
        EXPECT_TRUE(w()->flAgpState & ZAN_AGP_FINISHED);
        if (c.rate) {
            EXPECT_EQ(adapter_rate(), c.rate);
            EXPECT_EQ(host_rate(), c.rate);
            EXPECT_EQ(w()->ulAgpAdapterCommand & 7, c.rate);
            EXPECT_EQ(w()->ulAgpBridgeCommand & 7, c.rate);
        }
    }
}

// The short test of this chip: the read check, then 10 and 5 rounds of a transfer each way.
TEST_F(ZanAgp, TransfersRunOnceAndFollowTheHost) {
    struct Case {
        uint16_t vendor;
        unsigned transfers;
    } const cases[] = {{0x7D20, 1 + 40 + 20}, {0x1166, 20}};
    for (const auto& c : cases) {
        again();
        start();
        host(c.vendor, 0x0001);
        adapter();
        EXPECT_EQ(configure(), NO_ERROR);
        EXPECT_EQ(board().transfers(), c.transfers) << std::hex << c.vendor;
        EXPECT_EQ(w()->ulAgpRate, 4u);
        // A later request does not test again, and puts the bridge back at the adapter's rate.
        sim::bus().pci(0, 0, 0)->poke(kHostCap + 8, 0x101);
        EXPECT_EQ(configure(), NO_ERROR);
        EXPECT_EQ(board().transfers(), c.transfers);
        EXPECT_EQ(host_rate(), 4u);
    }
}

TEST_F(ZanAgp, WithoutAgpOrBusMasteringNothingIsEnabled) {
    struct Case {
        const char* what;
        bool agp, fetch;
        ULONG mode;
    } const cases[] = {
        {"no AGP services", false, true, 1},
        {"bus master never fetches", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        again();
        plat::videoport::set_agp_available(c.agp);
        start();
        host(0x7D20, 0x0001);
        adapter();
        board().set_bus_master_dead(!c.fetch);
        EXPECT_EQ(configure(), NO_ERROR);
        EXPECT_EQ(w()->ulAgpMode, c.mode);
        EXPECT_FALSE(w()->flAgpState & ZAN_AGP_ENABLED);
        EXPECT_EQ(board().transfers(), 0u);
        // A failed allocation is no sign of dead AGP memory.
        EXPECT_TRUE(plat::videoport::logged_errors().empty());
    }
}

TEST_F(ZanAgp, MostSpecificFlagsNameWins) {
    b()->ulPCBRev = 0x00120034;
    host(0x7D20, 0x0001);
    adapter();
    set_bytes("Zan.AGPFlags.018-052", {0, 1, 0, 1});
    set_bytes("Zan.AGPFlags.018", {4, 1, 0, 1});
    set_bytes("Zan.AGPFlags", {4, 1, 0, 1});
    EXPECT_EQ(configure(), NO_ERROR);
    EXPECT_EQ(w()->ulAgpMode, 1u);
    EXPECT_EQ(board().transfers(), 0u);
    EXPECT_EQ(flags("Zan.AGPFlags.018"), (std::vector<uint8_t>{4, 1, 0, 1}));
}

TEST_F(ZanAgp, HostBridgeWorkarounds) {
    struct Case {
        uint16_t vendor, device;
        uint8_t offset;
        uint32_t before, after;
        unsigned width;
        ULONG mode;
    } const cases[] = {
        {0x7D11, 0x7908, 0xB1, 0x01, 0x21, 1, 2},
        {0x7D15, 0x7C06, 0xA4, 0x00, 0x09, 1, 2},
        {0x7D16, 0x7911, 0x43, 0x01, 0x81, 1, 0},  // nor is bus mastering used behind it
        {0x1106, 0x0605, 0xB0, 0x12345678, 0x1234CC78 & ~0x80u, 4, 2},
    };
    for (const auto& c : cases) {
        again();
        start();
        sim::PciFunction& f = host(c.vendor, c.device);
        f.poke(c.offset, c.before, c.width);
        adapter();
        EXPECT_EQ(configure(), NO_ERROR);
        uint32_t got = f.peek(c.offset, c.width);
        // The 1106 host's byte 0xB0 bit 7 follows the rate under test.
        if (c.vendor == 0x1106) got &= ~0x80u;
        EXPECT_EQ(got, c.after) << std::hex << c.device;
        EXPECT_EQ(w()->ulAgpMode, c.mode) << std::hex << c.device;
    }
}

TEST_F(ZanAgp, EngineHangResetsTheChipAndFallsBackTo1X) {
    host(0x7D20, 0x0001);
    adapter();
    board().set_engine_stuck(true);
    sim::bus().clear_log();
    EXPECT_EQ(configure(), NO_ERROR);
    EXPECT_EQ(w()->ulAgpRate, 1u);
    EXPECT_EQ(adapter_rate(), 1u);
    EXPECT_EQ(board().transfers(), 0u);
    bool reset = false;
    for (const auto& a : sim::bus().log_of(sim::Space::Config))
        reset = reset || (a.write && (a.address & 0xFF) == 0xE0 && a.value == 3);
    EXPECT_TRUE(reset);
}

}  // namespace
