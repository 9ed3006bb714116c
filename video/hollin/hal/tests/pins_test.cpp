// Finding the PInS in the ROM, the registry backup, and the parsers.
#include <cstring>
#include <string>

#include "fixture.h"
#include "plat/nt.h"

using namespace hollin_test;
using sim::hollin::BiosImage;

class HalPInS : public HalTest {
protected:
    ULONG read(const BiosImage& image) {
        sim::hollin::BoardConfig c;
        c.rom = image.data();
        make_board(c);
        ULONG version = 0;
        HALReadPInS(&hb, &version);
        return version;
    }
    static std::vector<uint8_t> block(uint8_t length) {
        std::vector<uint8_t> p(length, 0);
        p[2] = length;
        p[12] = 'S';
        return p;
    }
};

TEST_F(HalPInS, FindsTheFirstBlockWithAZeroSumAndTheBiosVersion) {
    BiosImage image;
    image.pcir(0x40, 0x0203);
    std::vector<uint8_t> bad = block(64);
    bad[10] = 7;
    image.pins(0x200, bad).byte(0x200 + 63, static_cast<uint8_t>(image.data()[0x200 + 63] + 1));  // sums to 1
    std::vector<uint8_t> good = block(64);
    good[10] = 0x34;
    image.pins(0x300, good);
    EXPECT_EQ(read(image), 0x3002u);
    EXPECT_EQ(hb.PInS[10], 0x34);
    EXPECT_EQ(hb.flStraps & HAL_STRAP_PINS_NOT_FROM_ROM, 0u);
}

// Wherever the block starts (an odd offset, just after a signature whose length does not sum, or at
// the window's last dword), the scan finds it.
TEST_F(HalPInS, FindsTheBlockAtAnyOffsetUpToTheWindowsEnd) {
    const struct {
        uint32_t at;
        std::string before;
        uint8_t length;
    } cases[] = {{0x1FF, "", 16}, {0x4001, "\x2E\x41", 16}, {0x4001, "\x2E\x41\x2E", 16}, {0xFFFC, "", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        restart();
        BiosImage image;
        image.pcir(0x40, 0x0203);
        std::vector<uint8_t> b(c.length, 0x11);
        b[2] = c.length;
        image.pins(c.at, b).bytes(c.at - static_cast<uint32_t>(c.before.size()), c.before);
        EXPECT_EQ(read(image), 0x3002u);
        EXPECT_EQ(std::memcmp(hb.PInS, image.data().data() + c.at, c.length), 0);
        EXPECT_EQ(hb.flStraps & HAL_STRAP_PINS_NOT_FROM_ROM, 0u);
    }
}

TEST_F(HalPInS, OldLayoutIsTakenThroughItsPointerAndConvertedToASummingBlock) {
    std::vector<uint8_t> old(64, 0);
    old[22] = 2;
    old[34] = 0x10;
    old[35] = 0x27;  // 10000 -> 0
    old[58] = 0x41;
    read(BiosImage().old_pins(0x6000, old));
    ASSERT_EQ(hb.PInS[0], 64);
    EXPECT_EQ(HALConvertPInS1(&hb, hb.PInS), 0u);
    UCHAR sum = 0;
    for (int i = 0; i < 64; ++i) sum = static_cast<UCHAR>(sum + hb.PInS[i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(hb.PInS[0], 0x2E);
    EXPECT_EQ(hb.PInS[41], 140);
    EXPECT_EQ(hb.PInS[52], 0x01);
}

TEST_F(HalPInS, RegistryBackupIsUsedOnlyForTheSameAdapter) {
    BiosImage none;
    none.byte(0, 0);  // no ROM header at all
    std::vector<uint8_t> stored(128, 0);
    stored[0] = 0x2E; stored[1] = 0x41; stored[2] = 16; stored[10] = 0x77;
    fix_checksum(stored, 0, 16);
    ULONG id = 1u << 16;  // bus 1, slot 0
    plat::nt::registry_set(kDeviceKey, "Zan.PinsBackup", 3, stored);
    plat::nt::registry_set(kDeviceKey, "Zan.OnBoardId", 3, {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), 0});
    plat::nt::registry_set(kDeviceKey, "Zan.BiosVerBackup", 3, {0x02, 0x30, 0, 0});
    EXPECT_EQ(read(none), 0x3002u);
    EXPECT_EQ(hb.ulStatus, 0u);
    EXPECT_EQ(hb.PInS[10], 0x77);
    EXPECT_EQ(hb.flStraps & HAL_STRAP_PINS_NOT_FROM_ROM, HAL_STRAP_PINS_NOT_FROM_ROM);

    restart();
    plat::nt::registry_set(kDeviceKey, "Zan.PinsBackup", 3, stored);
    plat::nt::registry_set(kDeviceKey, "Zan.OnBoardId", 3, {0, 0, 2, 0});  // another bus
    read(none);
    EXPECT_EQ(hb.ulStatus, 0x90017170u);
    EXPECT_EQ(hb.PInS[10], 0);
}

// The adapter's own ROM is unreadable; the block comes from the BIOS shadowed at 0xC0000, whose
// version may be missing, and is kept in the registry either way.
TEST_F(HalPInS, BlockFromTheShadowedBiosIsBackedUpEvenWithAnErrorHeld) {
    const struct {
        bool pcir;
        ULONG status, version;
    } cases[] = {{true, 0, 0x3002}, {false, 0x90017170, 0xFFFFFFFF}};  // a version not found stays preset
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pcir ? "with PCIR" : "without PCIR");
        restart();
        BiosImage legacy;
        if (c.pcir) legacy.pcir(0x40, 0x0203);
        std::vector<uint8_t> p = block(64);
        p[10] = 0x5A;
        legacy.pins(0x300, p);
        sim::hollin::BoardConfig config;
        config.legacy_rom = legacy.data();
        make_board(config);
        host.bVgaEnabled = TRUE;
        ULONG version = 1;
        EXPECT_EQ(HALReadPInS(&hb, &version), c.status);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(hb.PInS[10], 0x5A);
        auto stored = plat::nt::registry_get(kDeviceKey, "Zan.PinsBackup");
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->data.size(), 128u);
        EXPECT_EQ(stored->data[10], 0x5A);
        auto ver = plat::nt::registry_get(kDeviceKey, "Zan.BiosVerBackup");
        ASSERT_TRUE(ver);
        EXPECT_EQ(ver->data, (std::vector<uint8_t>{uint8_t(c.version), uint8_t(c.version >> 8), uint8_t(c.version >> 16),
                                                   uint8_t(c.version >> 24)}));
        auto id = plat::nt::registry_get(kDeviceKey, "Zan.OnBoardId");
        ASSERT_TRUE(id);
        EXPECT_EQ(id->data, (std::vector<uint8_t>{0, 0, 1, 0}));  // bus 1, slot 0
    }
}

TEST_F(HalPInS, Parser3ClockLimitsMemoryAndSerial) {
    make_board();
    UCHAR* p = hb.PInS;
    p[12] = 31;  // no serial
    p[36] = 0xFF;
    p[37] = 10;
    p[38] = 0xFF;
    p[48] = p[49] = p[50] = p[51] = 0xFF;
    p[55] = 0x40;  // 4 MB
    p[52] = 0x20;
    EXPECT_EQ(HALParsePInS3(&hb), 0u);
    EXPECT_EQ(hb.ulMaxPixClock, 230000u);
    EXPECT_EQ(hb.aulClockLimit[0], 110000u);
    EXPECT_EQ(hb.aulClockLimit[1], 230000u);
    EXPECT_EQ(hb.ulMemOption, 0x01250A21u);
    EXPECT_EQ(hb.ulBaseMemory, 4u << 20);
    EXPECT_EQ(hb.ulRefClock, 14318u);
    EXPECT_STREQ(hb.szSerialNo, "*** NO SERIAL NUMBER ***");
    p[12] = 'A';
    memcpy(p + 12, "ABCDEFGHIJKLMNOP", 16);
    HALParsePInS3(&hb);
    EXPECT_STREQ(hb.szSerialNo, "ABCDEFGHIJKLMNOP");
}

TEST_F(HalPInS, Parser5DerivesEveryMissingClockFromByte38) {
    make_board();
    UCHAR* p = hb.PInS;
    memset(p, 0xFF, 128);
    p[4] = 0x01; p[5] = 0x05;  // version 0x0501
    p[36] = 40;
    p[38] = 45;
    p[114] = 0x02;
    p[110] = 0x01;
    EXPECT_EQ(HALParsePInS5(&hb), 0u);
    EXPECT_EQ(hb.ulMaxPixClock, 360000u);
    EXPECT_EQ(hb.ulMaxPixClock3, 320000u);
    for (ULONG limit : hb.aulClockLimit) EXPECT_EQ(limit, 360000u);
    EXPECT_EQ(p[43], 80);
    EXPECT_EQ(p[125], 80);
    EXPECT_EQ(hb.ulBaseMemory, 24u << 20);
    EXPECT_EQ(hb.ulRefClock, 14318u);
}

TEST_F(HalPInS, ClockOptionDecoding) {
    make_board();
    HALSCLKINFO c{};
    HALDecodeClockOption4(&hb, 100, 0x1 | (2u << 3), &c);
    EXPECT_EQ(c.ulSystemPllFreq, 225000u);
    EXPECT_EQ(c.ucGraphicClockDiv, 73);
    c = {};
    c.ucMemoryClockDiv = 0x42;
    HALDecodeClockOption(&hb, 7u << 13, &c);  // code 7 leaves the byte alone
    EXPECT_EQ(c.ucMemoryClockDiv, 0x42);
}
