// The model's 2D engine and tiling apertures, driven by raw packets and register writes.
#include "fixture.h"

#include <cstring>

#include "../src/memory.h"

namespace sim::cordix::testing {
namespace {

class EngineTest : public ChipFixture {
protected:
    void SetUp() override {
        ring_ = start();
        wr(0x16E8, 0x1FFF1FFF);
    }
    // A 32 bpp surface of 256-byte pitch at `offset` of video memory.
    static uint32_t po(uint32_t offset, uint32_t pitch = 256, uint32_t tiling = 0) {
        return (offset >> 10) | ((pitch >> 6) << 22) | ((tiling & 1) ? 0x40000000u : 0) | ((tiling & 2) ? 0x80000000u : 0);
    }
    uint32_t& px(uint32_t offset, uint32_t x, uint32_t y, uint32_t pitch = 256) {
        return *reinterpret_cast<uint32_t*>(chip_.video_memory().data() + offset + y * pitch + x * 4);
    }
    void send(std::vector<uint32_t> words) {
        submit(ring_, at_, words);
        at_ += static_cast<uint32_t>(words.size());
    }
    static uint32_t header(uint32_t op, size_t body) { return 0xC0000000u | uint32_t(body - 1) << 16 | op << 8; }

    uint32_t* ring_ = nullptr;
    uint32_t at_ = 0;
};

TEST_F(EngineTest, PaintAppliesTheRopWithASolidBrushInsideTheRectangleOnly) {
    struct Case {
        uint32_t rop, dst, expected;
    } cases[] = {{0xF0, 0x11223344, 0x00ABCDEF}, {0x5A, 0x11223344, 0x00ABCDEF ^ 0x11223344},
                 {0x00, 0x11223344, 0}, {0xFF, 0x11223344, 0xFFFFFFFF}, {0x55, 0x11223344, ~0x11223344u},
                 {0xA0, 0x11223344, 0x00ABCDEF & 0x11223344}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) px(0x10000, x, y) = c.dst;
        uint32_t ctl = 0x520036D2 | c.rop << 16;  // solid brush, destination pitch-offset
        send({header(0x9A, 5), ctl, po(0x10000), 0x00ABCDEF, (2u << 16) | 3, (4u << 16) | 2});
        EXPECT_EQ(px(0x10000, 2, 3), c.expected);
        EXPECT_EQ(px(0x10000, 5, 4), c.expected);
        EXPECT_EQ(px(0x10000, 1, 3), c.dst);  // left of the rectangle
        EXPECT_EQ(px(0x10000, 6, 3), c.dst);  // right of it
        EXPECT_EQ(px(0x10000, 2, 5), c.dst);  // below it
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(EngineTest, MonoBrushExpandsItsBitsFromTheOriginLeftmostPixelInBitZero) {
    // Row 0: only the leftmost pixel set; other rows empty. Origin word 0x0807: x shifted by 7.
    uint32_t ctl = (0x520036F2 & 0xFFFFFF0F) | 0x80000000u | 0xF0u << 16;
    send({header(0x9A, 9), ctl, po(0), 0x111, 0x222, 0x01, 0, 0x0807, (0u << 16) | 0, (16u << 16) | 8});
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(px(0, x, 0), (x + 7) % 8 == 0 ? 0x222u : 0x111u) << x;
    EXPECT_EQ(px(0, 1, 1), 0x111u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(EngineTest, OverlappingBlitsCopyCorrectlyInEveryDirection) {
    struct Case {
        int dx, dy;
    } cases[] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {3, 0}, {0, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) px(0, x, y) = y * 100 + x;
        uint32_t sx = 5, sy = 5, dx = uint32_t(5 + c.dx), dy = uint32_t(5 + c.dy);
        send({header(0x9B, 6), 0x52CC36F3, po(0), po(0), sx << 16 | sy, dx << 16 | dy, 6u << 16 | 6});
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(px(0, dx + x, dy + y), (sy + y) * 100 + sx + x) << x << "," << y;
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(EngineTest, APlainCopyWritesZerosOverTheDestinationAndCarriesASourcePixelIntoZeros) {
    // Memory around both surfaces is zero but one pixel: the source rectangle's last, or the
    // destination's; surfaces linear or tiled (512-byte pitch).
    struct Case {
        uint32_t src_tiling, dst_tiling;
        bool in_source;
    } cases[] = {{0, 0, true}, {0, 0, false}, {1, 0, true}, {0, 1, false}, {1, 1, true}, {1, 1, false}};
    const uint32_t src = 0x20000, dst = 0x30000;
    auto pixel = [&](uint32_t base, uint32_t tiling, uint32_t x, uint32_t y) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(chip_.video_memory().data() + base + layout_offset(tiling, x * 4, y, 512));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.src_tiling << c.dst_tiling << c.in_source);
        std::memset(chip_.video_memory().data() + src, 0, 0x20000);
        (c.in_source ? pixel(src, c.src_tiling, 7, 7) : pixel(dst, c.dst_tiling, 15, 10)) = 0x12345678;
        send({header(0x9B, 6), 0x52CC36F3, po(src, 512, c.src_tiling), po(dst, 512, c.dst_tiling), 2u << 16 | 3, 10u << 16 | 6,
              6u << 16 | 5});
        EXPECT_EQ(pixel(dst, c.dst_tiling, 15, 10), c.in_source ? 0x12345678u : 0u);
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(EngineTest, TiledSurfacesStayTiledAndAnApertureShowsThemLinear) {
    // A 128 x 16 tiled surface (pitch 512 bytes: two tiles wide, two tile rows) at 0x20000.
    send({header(0x9A, 5), 0x52F036D2, po(0x20000, 512, 1), 0x77, (1u << 16) | 9, (1u << 16) | 1});
    auto* vram = chip_.video_memory().data();
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(vram + 0x20000 + tiled_offset(4, 9, 512)), 0x77u);
    EXPECT_EQ(px(0x20000, 1, 9, 512), 0u);  // not where a linear surface would have it

    wr(0xB04 + 16 * 3, 0x20000);  // aperture 3 over the surface
    wr(0xB08 + 16 * 3, 0x20000 + 16 * 512 - 1);
    wr(0xB0C + 16 * 3, 512 >> 4);
    EXPECT_EQ(px(0x20000, 1, 9, 512), 0x77u);  // the processor now reads it linear
    px(0x20000, 2, 9, 512) = 0x88;             // and writes it linear
    // The engine still reads and writes the same pixels while the aperture is on.
    send({header(0x9B, 6), 0x52CC36F3, po(0x20000, 512, 1), po(0x30000), (1u << 16) | 9, 0, (2u << 16) | 1});
    EXPECT_EQ(px(0x30000, 0, 0), 0x77u);
    EXPECT_EQ(px(0x30000, 1, 0), 0x88u);

    wr(0xB00, 0x100);  // apertures off: the memory is tiled again
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(vram + 0x20000 + tiled_offset(8, 9, 512)), 0x88u);
    EXPECT_FALSE(chip_.apertures_on());
    auto frame = chip_.read_surface(0x20000, 512, true, 128, 16, 4);
    EXPECT_EQ(frame[(9 * 128 + 2) * 4], 0x88);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// Micro tiles of 16 bytes by 2 lines, alone or 8 x 8 of them in each 2,048-byte macro tile: the
// engine writes either layout, reads neither micro-tiled kind back, and an aperture of mode 1 shows
// the combined layout linear.
TEST_F(EngineTest, MicroTiledLayoutsAreWrittenWhereTheirTilesLieAndAnApertureShowsThemLinear) {
    struct Case {
        const char* name;
        uint32_t tiling, x, y, offset;  // a pixel and where its bytes lie from the surface's start
    } cases[] = {
        {"micro", 2, 5, 3, 1 * 256 * 2 + 1 * 32 + 16 + 4},     // micro row 1, column 1, second line
        {"micro", 2, 8, 0, 2 * 32},                            // byte 32 of line 0: the third micro tile
        {"macro and micro", 3, 5, 3, 1 * 256 + 1 * 32 + 16 + 4},  // micro row 1 of the first macro tile
        {"macro and micro", 3, 33, 17, 256 * 16 + 2048 + 0 * 256 + 0 * 32 + 16 + 4},  // second macro row and column
    };
    auto* vram = chip_.video_memory().data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(vram + 0x40000, 0, 256 * 32);
        send({header(0x9A, 5), 0x52F036D2, po(0x40000, 256, c.tiling), 0x5A5A5A5A, (c.x << 16) | c.y, (1u << 16) | 1});
        uint32_t at = 0;
        std::memcpy(&at, vram + 0x40000 + c.offset, 4);
        EXPECT_EQ(at, 0x5A5A5A5Au);
        EXPECT_EQ(chip_.read_surface(0x40000, 256, c.tiling, 64, 32, 4)[(c.y * 64 + c.x) * 4], 0x5A);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        send({header(0x9B, 6), 0x52CC36F3, po(0x40000, 256, c.tiling), po(0x50000), 0, 0, (1u << 16) | 1});
        ASSERT_EQ(chip_.faults().size(), 1u);
        EXPECT_NE(chip_.faults()[0].find("reads micro-tiled"), std::string::npos);
        chip_.clear_faults();
    }
    wr(0xB04, 0x40000);
    wr(0xB08, 0x40000 + 32 * 256 - 1);
    wr(0xB0C, (256 >> 4) | 1u << 16);
    EXPECT_EQ(px(0x40000, 33, 17), 0x5A5A5A5Au);  // linear while the aperture is on
    px(0x40000, 34, 17) = 0x77;
    wr(0xB0C, 0);
    EXPECT_EQ(chip_.read_surface(0x40000, 256, 3, 64, 32, 4)[(17 * 64 + 34) * 4], 0x77);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// The register blit copies pixel by pixel in the direction it is given, so an overlapping copy is
// right only when the direction runs away from the overlap; keys and tiled destinations as the
// keyed copy.
TEST_F(EngineTest, TheRegisterBlitCopiesInItsDirectionWithKeysAndTiling) {
    auto blit = [&](uint32_t src, uint32_t dst, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h,
                    bool forward, uint32_t compare = 0, uint32_t dst_tiling = 0) {
        const uint32_t x0 = forward ? sx : sx + w - 1, y0 = forward ? sy : sy + h - 1;
        const uint32_t x1 = forward ? dx : dx + w - 1, y1 = forward ? dy : dy + h - 1;
        send({0x51B, 0x52CC36FF, 0x00010501, dst, 256, 0x0001056B, src, 256, 0x00010574, 0, 0, 0x5B4,
              forward ? 0x80008000u : 0, 0x000205BB, 0, (dy + h) << 16 | (dx + w), (sy + h) << 16 | (sx + w), 0x000105C0,
              dst_tiling, 0, 0x00030570, compare, 0x00FF00FF, 0x00112233, 0xFFFFFF, 0x00020564, x0 << 16 | y0, x1 << 16 | y1,
              w << 16 | h});
    };
    struct Case {
        const char* name;
        int dx, dy;
        bool forward, right;  // the direction given, and whether the copy then comes out right
    } cases[] = {{"up-left, forward", -2, -1, true, true}, {"down-right, backward", 2, 1, false, true},
                 {"down-right, forward", 2, 1, true, false}, {"disjoint, backward", 20, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x) px(0, x, y) = y * 100 + x;
        const uint32_t dx = uint32_t(5 + c.dx), dy = uint32_t(5 + c.dy);
        blit(0, 0, 5, 5, dx, dy, 6, 6, c.forward);
        bool right = true;
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x) right = right && px(0, dx + x, dy + y) == (5 + y) * 100 + 5 + x;
        EXPECT_EQ(right, c.right);
    }
    // Source key: the keyed pixel leaves the destination; destination key: only keyed pixels change.
    for (uint32_t x = 0; x < 3; ++x) px(0x10000, x, 0) = x == 1 ? 0x00FF00FF : 0x100 + x;
    for (uint32_t x = 0; x < 3; ++x) px(0x20000, x, 0) = x == 2 ? 0x00112233 : 0x9;
    blit(0x10000, 0x20000, 0, 0, 0, 0, 3, 1, true, 0x01000004);
    EXPECT_EQ(px(0x20000, 0, 0), 0x100u);
    EXPECT_EQ(px(0x20000, 1, 0), 0x9u);
    EXPECT_EQ(px(0x20000, 2, 0), 0x102u);
    for (uint32_t x = 0; x < 3; ++x) px(0x20000, x, 0) = x == 2 ? 0x00112233 : 0x9;
    blit(0x10000, 0x20000, 0, 0, 0, 0, 3, 1, true, 0x00000500);
    EXPECT_EQ(px(0x20000, 0, 0), 0x9u);
    EXPECT_EQ(px(0x20000, 2, 0), 0x102u);
    // A micro-tiled destination gets the pixels in its tiles.
    blit(0x10000, 0x30000, 0, 0, 4, 3, 3, 1, true, 0, 2);
    EXPECT_EQ(chip_.read_surface(0x30000, 256, 2, 64, 4, 4)[(3 * 64 + 6) * 4 + 1], 0x01);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(EngineTest, IndirectListsRunFromTheBusAndMalformedPacketsAreReported) {
    std::vector<uint32_t> list = {header(0x9A, 5), 0x52F036D2, po(0), 0x42, 0, (1u << 16) | 1, 0x80000000};
    PhysAddr phys = bus().allocate_ram(list.data(), uint32_t(list.size() * 4));
    send({0x000101CE, uint32_t(phys), uint32_t(list.size()), 0xC0002600, 0, 0x00010578, 7, 0});
    EXPECT_EQ(px(0, 0, 0), 0x42u);
    EXPECT_EQ(chip_.retired_stamp(0), 7u);
    const auto& p = chip_.packets(0);
    ASSERT_GE(p.size(), 3u);
    EXPECT_FALSE(p[0].indirect);  // the packet that starts the list comes first
    EXPECT_TRUE(p[1].indirect);
    EXPECT_EQ(p[1].opcode, 0x9Au);
    EXPECT_EQ(chip_.packets_drawn(), 1u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();

    send({header(0x9A, 3), 0x52F036D2, po(0), 0x42});  // no rectangle
    send({header(0x9A, 4), 0x52F036F2, po(0), 0, (1u << 16) | 1});  // a pattern rop without a brush
    EXPECT_EQ(chip_.faults().size(), 2u);
    bus().unmap_ram(list.data());
}

TEST_F(EngineTest, ScanPacketsDrawLinesWithoutTheirLastPixelSpansAndKeyedCopies) {
    auto yx = [](uint32_t x, uint32_t y) { return y << 16 | x; };
    uint32_t line_ctl = 0x520036D2 | 0xF0u << 16;  // solid colour, destination pitch-offset
    // Two segments: right along row 2 from x 1 to 5, then down from (5, 2) to (5, 6).
    send({header(0x95, 6), line_ctl, po(0x20000), 0xAB, yx(1, 2), yx(5, 2), yx(5, 6)});
    EXPECT_EQ(px(0x20000, 1, 2), 0xABu);
    EXPECT_EQ(px(0x20000, 5, 2), 0xABu);  // the corner: the second segment's first pixel
    EXPECT_EQ(px(0x20000, 5, 5), 0xABu);
    EXPECT_EQ(px(0x20000, 5, 6), 0u);     // the last pixel is not drawn
    EXPECT_EQ(px(0x20000, 0, 2), 0u);
    // A clipped one: the clip's right and bottom are outside it.
    send({header(0x95, 7), line_ctl | 0x8, po(0x20000), yx(2, 0), yx(4, 10), 0xCD, yx(0, 9), yx(10, 9)});
    EXPECT_EQ(px(0x20000, 1, 9), 0u);
    EXPECT_EQ(px(0x20000, 2, 9), 0xCDu);
    EXPECT_EQ(px(0x20000, 3, 9), 0xCDu);
    EXPECT_EQ(px(0x20000, 4, 9), 0u);

    // A fill setup and two spans, [2, 6) of rows 12 and 13.
    send({header(0x98, 3), line_ctl, po(0x20000), 0x77});
    send({header(0x1D, 2), 2u << 16 | 12, 6u << 16 | 2});
    EXPECT_EQ(px(0x20000, 2, 12), 0x77u);
    EXPECT_EQ(px(0x20000, 5, 13), 0x77u);
    EXPECT_EQ(px(0x20000, 6, 12), 0u);
    EXPECT_EQ(px(0x20000, 2, 14), 0u);

    // A keyed copy leaves the destination where the source holds the key.
    for (uint32_t x = 0; x < 4; ++x) px(0x30000, x, 0) = x == 1 ? 0x00FF00FF : 0x100 + x;
    wr(0x15CC, 0xFFFFFF);
    send({header(0x9C, 11), (0x520036F0 & 0xAFFFFFFF) | 0x02CC000B, po(0x30000), po(0x20000), 0, 0x1FFF1FFF, 0x01000004,
          0xFF00FF, 0, 0u << 16 | 0, 0u << 16 | 20, 4u << 16 | 1});
    EXPECT_EQ(px(0x20000, 0, 20), 0x100u);
    EXPECT_EQ(px(0x20000, 1, 20), 0u);
    EXPECT_EQ(px(0x20000, 3, 20), 0x103u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace sim::cordix::testing
