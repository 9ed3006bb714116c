// The chip model seen from the bus: the FIFO decoder's packet rules, the 2D engine, the status word,
// the retrace and the DAC.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/testing/machine.h"
#include "sim/fenwyr/chip.h"

namespace sim::fenwyr {
namespace {

class ChipTest : public plat::testing::Machine {
protected:
    void fifo(uint32_t offset, uint32_t value) { bus().mem_write(chip_.fifo().data() + offset, value, 4); }
    // A packet written as the driver writes one: from `start`, offsets growing.
    void packet(std::initializer_list<uint32_t> words, uint32_t start = 0) {
        for (uint32_t w : words) fifo(start, w), start += 4;
    }
    uint32_t reg(uint32_t offset) { return bus().mem_read(chip_.registers().data() + offset, 4); }
    uint32_t* screen(int x, int y) { return reinterpret_cast<uint32_t*>(chip_.vram() + y * 4096 + x * 4); }
    void set_screen() {
        chip_.registers().poke(reg::kScreenDesc, 32u << 16);
        packet({0x960100B2, 4096});
    }
    Chip chip_{bus()};
};

TEST_F(ChipTest, StatusCountsWordsAndDrainsAsItIsPolled) {
    chip_.set_drain(3);
    packet({0x98000001, 0x98000002, 0x98000003, 0x98000004});
    EXPECT_EQ(chip_.last_tag(), 4);
    uint32_t s = reg(reg::kStatus);
    EXPECT_EQ(s & 0x1FFFFF, 1u);
    EXPECT_NE(s & 0x5FFFFFF, kIdleBits);
    EXPECT_EQ(reg(reg::kStatus) & 0x5FFFFFF, kIdleBits);
    EXPECT_GE(clock().now(), 2 * Chip::kPollTime);
    chip_.hold(2);
    chip_.set_occupied(1);
    EXPECT_NE(reg(reg::kStatus) & 0x5FFFFFF, kIdleBits);
    EXPECT_NE(reg(reg::kStatus) & 0x5FFFFFF, kIdleBits);
    EXPECT_EQ(reg(reg::kStatus) & 0x5FFFFFF, kIdleBits);
}

TEST_F(ChipTest, PacketsMustStartAtTheWindowsFirstDword) {
    packet({0x98000000}, 8);
    ASSERT_EQ(chip_.faults().size(), 1u);
    EXPECT_NE(chip_.faults()[0].find("starts at offset 0x8"), std::string::npos);
    packet({0x960100BB, 0});  // a load's value may come at any offset
    fifo(0, 0x960100B0);
    fifo(0, 7);
    EXPECT_EQ(chip_.engine_register(0xB0), 7u);
    EXPECT_EQ(chip_.faults().size(), 1u);
}

TEST_F(ChipTest, RectanglesContinueAtGrowingOffsetsOnly) {
    set_screen();
    packet({0x4BCC8000, 0x00FF00, 0 << 16 | 0, 1 << 16 | 1, 1 << 16 | 1, 1 << 16 | 1});
    EXPECT_TRUE(chip_.faults().empty());
    EXPECT_EQ(*screen(1, 1), 0x00FF00u);
    fifo(40, 5 << 16 | 5);  // neither the next offset nor a packet start
    EXPECT_FALSE(chip_.faults().empty());
    EXPECT_EQ(chip_.commands().size(), 3u);
}

TEST_F(ChipTest, OnlyAColourPatternLoadLetsTheNextPacketStartAtTwenty) {
    set_screen();
    std::vector<uint32_t> load = {0x4BCC1440, 0x100000, 32u << 16 | 8, 0, 0x00080008};
    for (uint32_t i = 0; i < 64; ++i) load.push_back(0x010101 * i);
    uint32_t at = 0;
    for (uint32_t w : load) fifo(at, w), at += 4;
    packet({0x4BF00008, 0, 8u << 16 | 8}, 20);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    EXPECT_EQ(*screen(3, 2), 0x010101u * 19);
    packet({0x98000000}, 20);
    EXPECT_EQ(chip_.faults().size(), 1u);
}

TEST_F(ChipTest, CopiesRunInTheDirectionTheyAreGiven) {
    set_screen();
    for (int x = 0; x < 8; ++x) *screen(x, 0) = x;
    // Right to left from the last pixel: an overlapping copy one pixel right comes out whole.
    packet({0x4ACC0020, 0 << 16 | 6, 0 << 16 | 7, 1u << 16 | 7});
    for (int x = 1; x < 8; ++x) EXPECT_EQ(*screen(x, 0), uint32_t(x - 1));
    // Left to right over the same overlap smears the first pixel.
    packet({0x4BCC0020, 0 << 16 | 0, 0 << 16 | 1, 1u << 16 | 7});
    for (int x = 1; x < 8; ++x) EXPECT_EQ(*screen(x, 0), 0u);
}

TEST_F(ChipTest, MonochromeExpansionWithClipAndTransparency) {
    set_screen();
    // Clip to x 2..5, 32 pixels of 0xF0 0x0F ...
    packet({0x4BCCC060, 5u << 16 | 2, 0xFFFFFF, 0x000011, 0, 1u << 16 | 32, 0x0F0F0FF0});
    EXPECT_EQ(*screen(1, 0), 0u);
    EXPECT_EQ(*screen(2, 0), 0xFFFFFFu);
    EXPECT_EQ(*screen(4, 0), 0x000011u);
    EXPECT_EQ(*screen(6, 0), 0u);
    *screen(0, 1) = 0xABCDEF;
    packet({0x4BCCC260, 31u << 16 | 0, 0x123456, 1u << 16, 1u << 16 | 32, 0x0000007F});  // transparent
    EXPECT_EQ(*screen(0, 1), 0xABCDEFu);
    EXPECT_EQ(*screen(1, 1), 0x123456u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// Lines by the Bresenham walk: length pixels, a diagonal step whenever the halved error is not
// negative. Each case's pixels are listed from the start.
TEST_F(ChipTest, LineCommandsWalkTheirOctant) {
    struct {
        const char* name;
        uint32_t start, steps, third;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        // (10, 10) to (14, 12): x-major, rightward and down, error (4 - 4 - 1) >> 1.
        {"x-major down right", 10u << 16 | 10, 4u << 16 | (uint32_t(-4) & 0xFFFF), uint32_t(-1) << 16 | 0xC000 | 4,
         {{10, 10}, {11, 10}, {12, 11}, {13, 11}}},
        // (20, 20) to (19, 17): y-major, up and left, error (2 - 3 - 0) >> 1.
        {"y-major up left", 20u << 16 | 20, 2u << 16 | (uint32_t(-4) & 0xFFFF), uint32_t(-1) << 16 | 0x2000 | 3,
         {{20, 20}, {20, 19}, {19, 18}}},
        // A 45-degree run of four as the diagonal strips send it: axial 2m, diagonal 0, error m - 1.
        {"diagonal run", 30u << 16 | 30, 4u << 17, 3u << 16 | 0x4000 | 4, {{30, 30}, {31, 29}, {32, 28}, {33, 27}}},
    };
    set_screen();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(chip_.vram(), 0, 64 * 4096);
        packet({0x58CC8000, 0xABCDEF, c.start, c.steps, c.third});
        unsigned n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) n += *screen(x, y) != 0;
        EXPECT_EQ(n, c.pixels.size());
        for (auto [x, y] : c.pixels) EXPECT_EQ(*screen(x, y), 0xABCDEFu) << x << ", " << y;
    }
    // A later run without its colour draws in the last one loaded.
    packet({0x58CC0000, 40u << 16 | 40, 1u << 17, 0u << 16 | 0xC000 | 1});
    EXPECT_EQ(*screen(40, 40), 0xABCDEFu);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// Glyphs: rows of whole bytes, one after another; the plain command adds a signed byte of x origin,
// the clipped one its four-dword record and the clip.
TEST_F(ChipTest, GlyphCommandsExpandTheirBits) {
    set_screen();
    // 10 x 2: rows 0xFF 0xC0 and 0x80 0x40, origin x -2, at (20, 5).
    packet({0x63CC8260, 0x00FF00, 5u << 16 | 20, 2u << 24 | 10u << 16 | 0xFE, 0x4080C0FF});
    for (int x = 18; x < 28; ++x) EXPECT_EQ(*screen(x, 5), 0x00FF00u) << x;
    EXPECT_EQ(*screen(28, 5), 0u);
    EXPECT_EQ(*screen(18, 6), 0x00FF00u);
    EXPECT_EQ(*screen(19, 6), 0u);
    EXPECT_EQ(*screen(27, 6), 0x00FF00u);
    // The same glyph at (40, 10) with origin (1, 2) clipped to x 43..45.
    packet({0x67CCE260, 0u << 16 | 43, 100u << 16 | 45, 0xFF0000, 10u << 16 | 40, 1, 2, 10, 2, 0x4080C0FF});
    EXPECT_EQ(*screen(42, 12), 0u);
    for (int x = 43; x <= 45; ++x) EXPECT_EQ(*screen(x, 12), 0xFF0000u) << x;
    EXPECT_EQ(*screen(46, 12), 0u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// The cursor as the display shows it: position, image address, offsets into the image, and the AND
// and XOR words of each 16-pixel group.
TEST_F(ChipTest, CursorFromItsRegistersAndImage) {
    EXPECT_FALSE(chip_.pointer().has_value());
    uint8_t* image = chip_.vram() + 5 * 1024;
    for (int i = 0; i < 256; ++i) std::memcpy(image + 4 * i, "\xFF\xFF\x00\x00", 4);
    image[16 * 3 + 4] = 0x7F;  // row 3, pixel 16: AND 0
    image[16 * 3 + 6] = 0x80;  // and XOR 1: white
    auto crtc = [this](uint8_t i, uint8_t v) { chip_.set_crtc(i, v); };
    crtc(0x4C, 0), crtc(0x4D, 5), crtc(0x46, 1), crtc(0x47, 0x10), crtc(0x48, 0), crtc(0x49, 9);
    crtc(0x4E, 2), crtc(0x4F, 1), crtc(0x45, 1);
    auto p = chip_.pointer();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->x, 0x110);
    EXPECT_EQ(p->y, 9);
    EXPECT_EQ(p->width, 62u);
    EXPECT_EQ(p->height, 63u);
    // Image pixel (16, 3) is shown at (14, 2) of the cut image.
    size_t row = (p->width + 7) / 8, at = 2 * row + 14 / 8;
    uint8_t bit = 0x80 >> (14 % 8);
    EXPECT_EQ(p->and_mask[at] & bit, 0);
    EXPECT_EQ(p->xor_mask[at] & bit, bit);
    EXPECT_EQ(p->and_mask[at] & (bit >> 1), bit >> 1);
    // An image past the end of memory shows nothing.
    crtc(0x4C, 0xFF), crtc(0x4D, 0xFF);
    p = chip_.pointer();
    ASSERT_TRUE(p.has_value());
    for (uint8_t b : p->and_mask) ASSERT_EQ(b, 0xFF);
}

TEST_F(ChipTest, UnknownCommandsAndDrawingOutsideMemoryAreReported) {
    set_screen();
    packet({0x5C000000});
    packet({0x4B000000, 0xFFFFu << 16, 10u << 16 | 10});
    ASSERT_EQ(chip_.faults().size(), 2u);
    EXPECT_NE(chip_.faults()[0].find("unknown command"), std::string::npos);
    EXPECT_NE(chip_.faults()[1].find("outside video memory"), std::string::npos);
}

TEST_F(ChipTest, RetraceFollowsTheVirtualClock) {
    chip_.set_frame(1000, 100);
    EXPECT_EQ(reg(reg::kInputStatus) & 8, 0u);
    clock().advance_to(905);
    EXPECT_EQ(bus().mem_read(chip_.registers().data() + reg::kInputStatus, 1) & 8, 8u);
    clock().advance_to(1005);
    EXPECT_EQ(bus().mem_read(chip_.registers().data() + reg::kInputStatus, 1) & 8, 0u);
    chip_.stop_display(true);
    clock().advance(500);
    EXPECT_TRUE(chip_.in_retrace());
}

TEST_F(ChipTest, IndexFilesAndTheDac) {
    bus().mem_write(chip_.registers().data() + reg::kCrtcIndex, 0x7788, 2);
    EXPECT_EQ(chip_.crtc(0x88), 0x77);
    bus().mem_write(chip_.registers().data() + reg::kSeqIndex, 0x13, 1);
    bus().mem_write(chip_.registers().data() + reg::kSeqData, 0x44, 1);
    EXPECT_EQ(chip_.seq(0x13), 0x44);
    bus().mem_write(chip_.registers().data() + reg::kDacWriteIndex, 5, 1);
    for (uint32_t v : {1u, 2u, 3u, 4u}) bus().mem_write(chip_.registers().data() + reg::kDacData, v, 1);
    EXPECT_EQ(chip_.dac()[5], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(chip_.dac()[6][0], 4);
}

// A slot window shows its surface in rows and takes what is written back into the tiles, when it
// is aimed again; a view aimed elsewhere leaves the tiles it does not show alone.
TEST_F(ChipTest, SlotWindowsTileWhatIsWrittenThroughThem) {
    const uint32_t offset = 0x100000, slot = 2;
    // 32-bit texels, two tiles across (64 texels a row), rows 8,192 bytes apart in the window.
    const uint32_t desc = 3u << 30 | 2u << 20 | offset / 32;
    bus().mem_write(chip_.registers().data() + reg::kTile0 + 4 * slot, desc, 4);
    uint8_t* w = chip_.slot_window(slot).data();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t t = y << 16 | x;
            std::memcpy(w + y * 8192 + x * 4, &t, 4);
        }
    // Aimed at other memory: the texels went to their tiles first.
    bus().mem_write(chip_.registers().data() + reg::kTile0 + 4 * slot, 3u << 30 | 2u << 20 | 0x200000 / 32, 4);
    auto at = [&](uint32_t x, uint32_t y) {
        // Tile x / 32; in it blocks of 8 rows of 32-byte rows, 32 bytes of a row per 256-byte column.
        const uint32_t bx = x * 4;
        const uint32_t o = offset + (bx / 128) * 2048 + (y / 8) * 1024 + (bx % 128 / 32) * 256 + (y % 8) * 32 + bx % 32;
        uint32_t v;
        std::memcpy(&v, chip_.vram() + o, 4);
        return v;
    };
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(at(x, y), y << 16 | x) << x << "," << y;
    // Aimed back, the window shows the texels again in rows.
    bus().mem_write(chip_.registers().data() + reg::kTile0 + 4 * slot, desc, 4);
    uint32_t t;
    std::memcpy(&t, w + 5 * 8192 + 33 * 4, 4);
    EXPECT_EQ(t, 5u << 16 | 33);
}

}  // namespace
}  // namespace sim::fenwyr
