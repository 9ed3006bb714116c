// Gamma ramps per display path and the TV settings of both encoder kinds, through the control request.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

// A K31 with its own bridge, CRT1 and a TV on the clone arrangement, in a 640x480 mode.
class Tv : public Orvane {
protected:
    void start(USHORT bpp = 32, bool pal = false) {
        auto& a = adapter();
        a.crtc(0x32) = 0x21;  // CRT1 and a composite TV
        a.crtc(0x31) = pal ? 1 : 0;
        set_dword("Tov.2D.Behavior", 1);
        plat::nt::registry_set(key, "Tov.2D.MapTable", REG_BINARY, std::vector<uint8_t>(16, 0x19));
        set_rates("2D_BI01", "60");
        set_rates("2D_BI05", "60");
        set_rates("2D_BI11", "60");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        // The TV encoder as a mode set leaves it: horizontal start 300 in a total of 0x3FF.
        a.bridge(0x10, 0x1F) = 300 & 0xFF;
        a.bridge(0x10, 0x20) = (300 >> 8) << 4;
        a.bridge(0x10, 0x30) = 0x03;
        a.bridge(0x10, 0x2E) = 0xFF;
        a.bridge(0x10, 0x01) = 20;
        a.bridge(0x10, 0x02) = 30;
        ASSERT_EQ(set_mode(640, 480, bpp), NO_ERROR);
    }
    std::vector<uint8_t> stored(const char* name) {
        auto v = plat::nt::registry_get(key, name);
        return v ? v->data : std::vector<uint8_t>{};
    }
    uint8_t& tv(uint8_t index) { return model->bridge(0x10, index); }
};

TEST_F(Tv, AModeSetPutsTheStoredSettingsBack) {
    start();
    EXPECT_EQ(hwde()->ulActiveDisplayConfig & DEV_TV, DEV_TV);
    // A first mode set captured the hardware's word and stored the default scale.
    auto r = vb(packet(6, 0, {0, 0}), 4);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(static_cast<ULONG>(i32(r.output, 0)) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(stored("TOV.2D.TVSCALE.NTSC.640"), (std::vector<uint8_t>{0xF6, 0x04, 0xB8, 0x01}));  // 1270, 440
}

TEST_F(Tv, GammaGetWithoutStoredRampsAnswersAndStoresIdentity) {
    start();
    auto r = vb(packet(4, 0, {1}, 780), 768);
    ASSERT_EQ(r.status, NO_ERROR);
    ASSERT_EQ(r.information, 768u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(r.output[512 + i], i);
    EXPECT_EQ(stored("TOV.2D.CRT2.BRAMP").size(), 256u);
}

TEST_F(Tv, GammaSetLoadsEachPathsOwnPalette) {
    start();
    auto p = packet(4, 1, {0}, 780);
    for (int i = 0; i < 256; ++i) {
        p[12 + i] = static_cast<uint8_t>(255 - i);
        p[268 + i] = static_cast<uint8_t>(i / 2);
        p[524 + i] = 7;
    }
    ASSERT_EQ(vb(p, 768).status, NO_ERROR);
    ASSERT_EQ(model->dac_writes().size(), 1u + 768u);
    EXPECT_EQ(model->dac_writes()[1], 255);
    EXPECT_EQ(model->dac_writes()[2], 0);
    EXPECT_EQ(model->dac_writes()[3], 7);
    p[8] = 1;  // the second path: the bridge's palette, through its retrace
    ASSERT_EQ(vb(p, 768).status, NO_ERROR);
    ASSERT_EQ(model->crt2_palette_writes().size(), 1u + 768u);
    EXPECT_EQ(model->crt2_palette_writes()[4], 254);
    // Both round-trip through the registry and the kept copies.
    auto r = vb(packet(4, 0, {1}, 780), 768);
    EXPECT_EQ(r.output[0], 255);
    EXPECT_EQ(r.output[256 + 10], 5);
    EXPECT_EQ(hwde()->ajGammaCrt2[2][9], 7);
    EXPECT_EQ(vb(packet(4, 2, {0}, 780), 768).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vb(packet(4, 1, {2}, 780), 768).status, ERROR_INVALID_PARAMETER);
}

TEST_F(Tv, GammaOnTheSecondPathOfAnotherBridgeIn8BppUsesTheFirstPalette) {
    start(8);
    hwde()->jBridgeKind = 2;
    std::vector<uint8_t> clut = {2, 0, 0, 0, 0x10, 0x20, 0x30, 0, 0x11, 0x21, 0x31, 0};  // 2 entries from 0
    ASSERT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, clut, 0).status, NO_ERROR);
    auto p = packet(4, 1, {1}, 780);
    for (int i = 0; i < 256; ++i) p[12 + i] = p[268 + i] = p[524 + i] = static_cast<uint8_t>(i * 2);
    size_t before = model->crt2_palette_writes().size();
    ASSERT_EQ(vb(p, 768).status, NO_ERROR);
    EXPECT_EQ(model->crt2_palette_writes().size(), before);
    // The colour table's entries through the ramps, shifted for the 6-bit DAC.
    EXPECT_EQ(model->dac_writes(), (std::vector<uint8_t>{0, 0x20 >> 2, 0x40 >> 2, 0x60 >> 2, 0x22 >> 2, 0x42 >> 2, 0x62 >> 2}));
    EXPECT_EQ(stored("TOV.2D.CRT1.RRAMP")[1], 2);
}

TEST_F(Tv, BridgeFilterProgramsTheChosenLevelAndStoresTheWord) {
    start();
    auto r = vb(packet(6, 1, {0x1F, 0x80052213}), 4);  // level 3, switch, 2, 2, step +5
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(static_cast<ULONG>(i32(r.output, 0)), 0x80052213u);
    EXPECT_EQ(tv(0x35), 0xEB);
    EXPECT_EQ(tv(0x38), 0x18);
    EXPECT_EQ(tv(0x30) & 0x30, 0x30);
    EXPECT_EQ(tv(0x0A) & 0x70, 0x20);
    EXPECT_EQ(tv(0x3A) & 0xE0, 0x40);
    EXPECT_EQ(stored("TOV.2D.TVFILTER.NTSC.640"), (std::vector<uint8_t>{0x13, 0x22, 0x05, 0x80}));
    r = vb(packet(6, 0, {0, 0}), 4);
    EXPECT_EQ(static_cast<ULONG>(i32(r.output, 0)), 0x80052213u);
}

TEST_F(Tv, BridgeFilterOutOfRangeChangesNothing) {
    start();
    uint8_t before = tv(0x35);
    EXPECT_EQ(vb(packet(6, 1, {0x05, 0x00000008}), 4).status, ERROR_INVALID_PARAMETER);  // level 8
    EXPECT_EQ(vb(packet(6, 1, {0x04, 0x00000500}), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tv(0x35), before);
    EXPECT_EQ(vb(packet(6, 4, {0, 0}), 4).status, ERROR_INVALID_PARAMETER);
    plat::videoport::refuse_registry_write("TOV.2D.TVFILTER.NTSC.640");
    EXPECT_EQ(vb(packet(6, 1, {0x01, 0x1}), 4).status, ERROR_INVALID_PARAMETER);
}

TEST_F(Tv, BridgePositionMovesWithinTheRoomAndUndoes) {
    start();
    auto move = [&](ULONG op, LONG h, LONG v) { return vb(packet(3, op, {ULONG(h), ULONG(v)}), 8); };
    auto r = move(1, 10, 5);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(i32(r.output, 0), 10);
    EXPECT_EQ(i32(r.output, 4), 5);
    EXPECT_EQ(tv(0x1F), (310) & 0xFF);
    EXPECT_EQ(tv(0x01), 25);
    EXPECT_EQ(tv(0x43), 316 & 0xFF);
    r = move(0xFFFFFFFF, 0, 0);
    EXPECT_EQ(i32(r.output, 0), 0);
    EXPECT_EQ(i32(r.output, 4), 0);
    EXPECT_EQ(stored("TOV.2D.TVPOS.NTSC.640"), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(tv(0x1F), 300 & 0xFF);
    // The room to the right: total 0x3FF - start 300 - 12.
    r = move(1, 5000, 0);
    EXPECT_EQ(i32(r.output, 0), 0x3FF - 300 - 12);
    // To the left no further than 270.
    r = move(2, -5000, 0);
    EXPECT_EQ(i32(r.output, 0), 0x3FF - 300 - 12);  // operation 2 keeps the store
    EXPECT_EQ((tv(0x20) & 0xF0) << 4 | tv(0x1F), 270);
    EXPECT_EQ(move(4, 0, 0).status, ERROR_INVALID_PARAMETER);
}

TEST_F(Tv, BridgeScaleTakesOnlyKeysOfTheTable) {
    start();
    auto r = vb(packet(7, 1, {445 | 1200u << 16}), 4);
    EXPECT_EQ(r.status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(stored("TOV.2D.TVSCALE.NTSC.640"), (std::vector<uint8_t>{0xF6, 0x04, 0xB8, 0x01}));
    r = vb(packet(7, 1, {420 | 1300u << 16}), 4);
    ASSERT_EQ(r.status, NO_ERROR);
    USHORT key, value;
    std::memcpy(&key, r.output.data(), 2);
    std::memcpy(&value, r.output.data() + 2, 2);
    EXPECT_EQ(key, 420);
    EXPECT_EQ(value, 1300);
    EXPECT_EQ(tv(0x2F), 420 / 2 - 2);
    // 640 x 8192 / 1300 rounded up.
    EXPECT_EQ(tv(0x44), ((640 * 8192 + 1299) / 1300) & 0xFF);
    r = vb(packet(7, 0, {0}), 4);
    std::memcpy(&key, r.output.data(), 2);
    EXPECT_EQ(key, 420);
    r = vb(packet(7, 3, {0}), 4);
    std::memcpy(&key, r.output.data(), 2);
    EXPECT_EQ(key, 440);
}

// Key 440's row, 0x1B8 (the key), 0x343, 0x2BD, 0x01F, 0x20A, 0x1F5, 0x1F8, 0, 0x0DA, 0x04C, 0x08F,
// 0x343, 0x20A, 0x0E0, 1, 0, 0x5D18, 0, lands word for word; every register starts all ones so the
// bits a write keeps show as well.
TEST_F(Tv, BridgeScaleWritesEveryRegisterWithItsWordOfTheRow) {
    start();
    struct Reg {
        uint8_t pair, index, expected;
    };
    const Reg regs[] = {
        {0x04, 0x08, 0x43}, {0x04, 0x09, 0x3F}, {0x04, 0x0B, 0xBD}, {0x04, 0x0C, 0xF2}, {0x04, 0x0D, 0x1F},
        {0x04, 0x0E, 0x0A}, {0x04, 0x12, 0xFA}, {0x04, 0x10, 0xF5}, {0x04, 0x11, 0x98}, {0x10, 0x0A, 0x7F},
        {0x10, 0x2F, 0xDA}, {0x14, 0x13, 0x4C}, {0x14, 0x14, 0x8F}, {0x14, 0x15, 0x1A}, {0x14, 0x16, 0x43},
        {0x14, 0x17, 0x0A}, {0x14, 0x18, 0xE0}, {0x14, 0x19, 0xC0}, {0x14, 0x1A, 0x5D}, {0x14, 0x1B, 0x18},
    };
    for (const Reg& r : regs) model->bridge(r.pair, r.index) = 0xFF;
    tv(0x30) = 0xFF;
    ASSERT_EQ(vb(packet(7, 2, {440 | 1270u << 16}), 4).status, NO_ERROR);
    for (const Reg& r : regs)
        EXPECT_EQ(model->bridge(r.pair, r.index), r.expected)
            << "pair 0x" << std::hex << int(r.pair) << " register 0x" << int(r.index);
    EXPECT_EQ(tv(0x30) & 0xC0, 0);  // s = 218 has no bits above the low byte
}

class Kelvane : public Tv {
protected:
    void SetUp() override {
        Tv::SetUp();
        start();
        hwde()->jBridgeKind = 0x10;
    }
};

TEST_F(Kelvane, FilterWritesTheEncoderAndStores) {
    auto r = vb(packet(6, 0, {0, 0}), 4);
    EXPECT_EQ(static_cast<ULONG>(i32(r.output, 0)), 0x0101037Fu);  // the NTSC default
    r = vb(packet(6, 1, {0x7, 0x00024455}), 4);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(static_cast<ULONG>(i32(r.output, 0)), 0x01024455u);
    EXPECT_EQ(model->encoder()[0x01], 0x08);
    EXPECT_EQ(model->encoder()[0x11], 0x44);
    EXPECT_EQ(model->encoder()[0x09], 0x55);
    EXPECT_EQ(stored("TOV.2D.KELVANE.TVFILTER"), (std::vector<uint8_t>{0x55, 0x44, 0x02, 0x01}));
}

TEST_F(Kelvane, AFilterTheEncoderRefusedIsReportedAndNotStored) {
    model->fail_encoder(1);  // the second write fails
    EXPECT_EQ(vb(packet(6, 1, {0x7, 0x00024455}), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(stored("TOV.2D.KELVANE.TVFILTER").empty());
}

TEST_F(Kelvane, PositionCarriesOverflowAndReportsAFailedCall) {
    model->encoder()[0x0A] = 250;
    model->encoder()[0x0B] = 3;
    auto r = vb(packet(3, 1, {10, ULONG(-7)}), 8);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(model->encoder()[0x0A], 5);
    EXPECT_EQ(model->encoder()[0x08], 0x02);
    EXPECT_EQ(model->encoder()[0x0B], 0);  // stops at the register's bottom
    EXPECT_EQ(i32(r.output, 0), 10);
    EXPECT_EQ(i32(r.output, 4), -7);
    model->fail_encoder(0);
    EXPECT_EQ(vb(packet(3, 1, {1, 1}), 8).status, ERROR_INVALID_PARAMETER);
    model->heal_encoder();
    r = vb(packet(3, 0, {0, 0}), 8);
    EXPECT_EQ(i32(r.output, 0), 10);  // the failed move stored nothing
}

TEST_F(Kelvane, ScaleSetsTheModeAgainWithoutClearingIt) {
    size_t calls = model->bios_calls().size();
    auto r = vb(packet(7, 1, {1}), 4);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(model->crtc(0x35) & 0x10, 0x10);
    ASSERT_GT(model->bios_calls().size(), calls);
    EXPECT_EQ(model->bios_mode() & 0x80, 0x80u);
    EXPECT_EQ(hwde()->pCurrentMode->ulModeNumber & 0x80, 0u);
    EXPECT_EQ(vb(packet(7, 1, {3}), 4).status, ERROR_INVALID_PARAMETER);
    r = vb(packet(7, 0, {0}), 4);
    EXPECT_EQ(i32(r.output, 0), 1);
}

}  // namespace
}  // namespace orvtest
