// The model's 3D engine, driven by raw register writes and draw packets.
#include "fixture.h"

#include "../src/memory.h"

#include <cstring>

namespace sim::cordix::testing {
namespace {

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

class Engine3DTest : public ChipFixture {
protected:
    void SetUp() override {
        ring_ = start();
        // 32 bpp colour buffer at 0x10000 and texture at 0x20000, both 64 pixels (256 bytes) wide.
        wr(0x1C3C, 0x1800);
        wr(0x1C40, 0x10000);
        wr(0x1C44, (63u << 16) | 63);
        wr(0x1C48, 64);
        wr(0x1C58, 6 | 0x80);
        wr(0x1C5C, 0x20000);
        wr(0x1D04, (63u << 16) | 63);
        wr(0x1D08, 256 - 32);
        scissor(0, 0, 63, 63);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) px(0x20000, x, y) = y << 8 | x;
    }
    void scissor(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        wr(0x1CD8, t << 16 | l);
        wr(0x1CDC, b << 16 | r);
    }
    uint32_t& px(uint32_t offset, uint32_t x, uint32_t y) {
        return *reinterpret_cast<uint32_t*>(chip_.video_memory().data() + offset + y * 256 + x * 4);
    }
    // A textured rectangle [l, r) x [t, b) from texels [u0, u1) x [v0, v1).
    void textured(float l, float t, float r, float b, float u0, float v0, float u1, float v1) {
        send({0xC00D2500, 0x80, 0x30138, bits(r), bits(t), bits(u1), bits(v0), bits(l), bits(t), bits(u0), bits(v0), bits(l),
              bits(b), bits(u0), bits(v1)});
    }
    void send(std::vector<uint32_t> words) {
        submit(ring_, at_, words);
        at_ += static_cast<uint32_t>(words.size());
    }
    uint32_t* ring_ = nullptr;
    uint32_t at_ = 0;
};

TEST_F(Engine3DTest, TexturedRectanglesSamplePointsWithinTheScissor) {
    textured(0, 0, 8, 4, 10, 20, 14, 22);  // 2x in both directions
    EXPECT_EQ(px(0x10000, 0, 0), 20u << 8 | 10);
    EXPECT_EQ(px(0x10000, 1, 1), 20u << 8 | 10);
    EXPECT_EQ(px(0x10000, 7, 3), 21u << 8 | 13);
    EXPECT_EQ(px(0x10000, 8, 0), 0u);  // right of the rectangle
    textured(0, 10, 4, 11, 4, 0, 0, 1);  // mirrored: the texel right of the left edge first
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px(0x10000, x, 10), 3 - x) << x;
    textured(0, 20, 2, 21, 0, 0, 4, 1);  // halved: each centre lies on a boundary and takes the texel after it
    EXPECT_EQ(px(0x10000, 0, 20), 1u);
    EXPECT_EQ(px(0x10000, 1, 20), 3u);
    scissor(2, 31, 5, 32);
    textured(0, 30, 10, 40, 0, 0, 10, 10);
    EXPECT_EQ(px(0x10000, 1, 31), 0u);
    EXPECT_EQ(px(0x10000, 2, 31), 1u << 8 | 2);
    EXPECT_EQ(px(0x10000, 5, 32), 2u << 8 | 5);
    EXPECT_EQ(px(0x10000, 6, 32), 0u);
    EXPECT_EQ(px(0x10000, 2, 33), 0u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

// A micro-tiled texture is read through its tiles, its pitch register counting a row of micro tiles
// (two lines); 8 bpp textures draw into 8 bpp colour buffers.
TEST_F(Engine3DTest, MicroTiledAndEightBitTexturesAreSampledWhereTheirTexelsLie) {
    auto* vram = chip_.video_memory().data();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t v = 0xAB000000 | y << 8 | x;
            std::memcpy(vram + 0x30000 + micro_offset(x * 4, y, 256), &v, 4);
        }
    wr(0x1C5C, 0x30000 | 8);
    wr(0x1D08, 2 * 256 - 32);
    textured(0, 0, 64, 8, 0, 0, 64, 8);
    bool same = true;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x) same = same && px(0x10000, x, y) == (0xAB000000 | y << 8 | x);
    EXPECT_TRUE(same);

    wr(0x1C3C, 0x1C00);  // 8 bpp
    wr(0x1C58, 2 | 0x80);
    wr(0x1C5C, 0x20000);
    wr(0x1D08, 256 - 32);
    wr(0x1C48, 256);
    std::memset(vram + 0x10000, 0, 256);
    textured(0, 0, 4, 1, 4, 1, 8, 2);  // bytes 4..7 of texture row 1: pixel 1 of that row, 0x101
    const uint8_t want[5] = {1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(vram + 0x10000, want, 5), 0);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(Engine3DTest, ConstantAlphaBlendsEveryChannelAndUnknownFactorsAreReported) {
    px(0x10000, 0, 0) = 0xFF0000FF;
    px(0x20000, 0, 0) = 0x00FF0000;
    wr(0x1C3C, 0x1801);
    wr(0x1C64, 0x400);
    wr(0x1C68, 0x40000000);
    wr(0x1C20, 0x27260000);
    textured(0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(px(0x10000, 0, 0), 0xBF4000BFu);  // 0x40 of the texel, 0xBF of the buffer, each rounded
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    wr(0x1C20, 0x26270000);
    textured(0, 0, 1, 1, 0, 0, 1, 1);
    ASSERT_EQ(chip_.faults().size(), 1u);
    EXPECT_NE(chip_.faults()[0].find("blend factors"), std::string::npos);
}

TEST_F(Engine3DTest, ShadedRectanglesInterpolateTheCornerColoursAtPixelCentres) {
    // Upper left, upper right, lower right: red runs from 0 to 0x80 across 8 pixels, blue down 2 rows.
    send({0xC00A2500, 8, 0x30138, bits(0), bits(0), 0xFF000000, bits(8), bits(0), 0xFF800000, bits(8), bits(2), 0xFF8000FF});
    EXPECT_EQ(px(0x10000, 0, 0), 0xFF080040u);  // centre (0.5, 0.5): red 8, blue 63.75
    EXPECT_EQ(px(0x10000, 7, 1), 0xFF7800BFu);  // centre (7.5, 1.5): red 120, blue 191.25
    EXPECT_EQ(px(0x10000, 0, 2), 0u);
    send({0xC0092500, 8, 0x30138, 0, 0, 0, 0, 0, 0, 0, 0});  // cut short
    EXPECT_EQ(chip_.faults().size(), 1u);
}

}  // namespace
}  // namespace sim::cordix::testing

namespace sim::cordix::testing {
namespace {

// Primitives of screen-space vertices (packet 0x29) into the 32 bpp buffer at 0x10000.
class Raster3DTest : public Engine3DTest {
protected:
    void SetUp() override {
        Engine3DTest::SetUp();
        wr(0x70F * 4, 6 << 10);          // 32 bpp, no blend, no Z
        wr(0x710 * 4, 0x10000);
        wr(0x711 * 4, (63u << 16) | 63);
        wr(0x712 * 4, 64);
        wr(0x761 * 4, 0xFFFFFFFF);
        wr(0x713 * 4, 0x21E);            // Gouraud, no culling
    }
    // Vertices of x, y (z 0, rhw 1) and a colour.
    void draw(uint32_t type, const std::vector<std::array<float, 2>>& xy, uint32_t colour, uint32_t format = 0x80000009) {
        std::vector<uint32_t> w{0, format, uint32_t(xy.size()) << 16 | 0x1B0 | type};
        for (const auto& p : xy) w.insert(w.end(), {bits(p[0]), bits(p[1]), bits(0), bits(1), colour});
        w[0] = 0xC0002900 | uint32_t(w.size() - 2) << 16;
        send(w);
    }
};

TEST_F(Raster3DTest, PrimitivesFillByTheTopLeftRuleAndBadPacketsAreFaults) {
    draw(4, {{0, 0}, {4, 0}, {0, 4}}, 0xFF00FF00);
    EXPECT_EQ(px(0x10000, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(px(0x10000, 3, 0), 0xFF00FF00u);
    EXPECT_EQ(px(0x10000, 4, 0), 0u);  // on the right edge
    EXPECT_EQ(px(0x10000, 0, 4), 0u);  // on the bottom edge
    draw(2, {{10, 10}, {14, 10}}, 0xFFFF0000);
    EXPECT_EQ(px(0x10000, 14, 10), 0xFFFF0000u);  // both ends
    // A vertex outside the guard band or without a usable rhw drops its primitive.
    draw(4, {{20, 20}, {1e9f, 20}, {20, 30}}, 0xFF0000FF);
    EXPECT_EQ(px(0x10000, 21, 21), 0u);
    send({0xC0062900, 0x80000009, 0x000101B1, bits(30), bits(30), bits(0), bits(0), 0xFFFFFFFF});  // x, y, z, rhw 0, a colour
    EXPECT_EQ(px(0x10000, 30, 30), 0u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    struct Case {
        const char* name;
        std::vector<uint32_t> body;
    } cases[] = {
        {"no control word", {0x80000009}},
        {"a format the engine does not know", {0x80000003, 0x000001B4}},
        {"a diffuse colour both packed and in floats", {0x8000000F, 0x000001B4}},
        {"one bit of the specular floats", {0x80000021, 0x000001B4}},
        {"a length that is not the vertices'", {0x80000009, 0x000201B4, 0}},
        {"an unknown primitive", {0x80000009, 0x000001BF}},
        {"vertices outside the packet", {0x80000009, 0x00000194}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip_.clear_faults();
        std::vector<uint32_t> packet{0xC0002900 | uint32_t(c.body.size() - 1) << 16};
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        send(packet);
        EXPECT_FALSE(chip_.faults().empty());
    }
    chip_.clear_faults();
}

// Colours of four floats each draw as the packed colours they round to: diffuse alone, and diffuse
// with specular added.
TEST_F(Raster3DTest, FloatColoursDrawAsTheirPackedValues) {
    const float d[4] = {0.2f, 1.0f, 0.6f, 1.0f}, sp[4] = {0.4f, 0, 0.2f, 0};
    for (const bool specular : {false, true}) {
        SCOPED_TRACE(specular ? "with specular" : "diffuse");
        wr(0x70E * 4, specular ? 0x200000 : 0);
        std::vector<uint32_t> w{0, specular ? 0x80000037u : 0x80000007u, 3u << 16 | 0x1B4};
        for (const auto& p : {std::array<float, 2>{0, 0}, {8, 0}, {0, 8}}) {
            w.insert(w.end(), {bits(p[0]), bits(p[1]), bits(0), bits(1)});
            for (float c : d) w.push_back(bits(c));
            if (specular)
                for (float c : sp) w.push_back(bits(c));
        }
        w[0] = 0xC0002900 | uint32_t(w.size() - 2) << 16;
        send(w);
        EXPECT_EQ(px(0x10000, 1, 1), specular ? 0xFF99FFCCu : 0xFF33FF99u);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

// A cube map on unit 0 (format bit 30): the set's three coordinates pick the face by their major axis
// (x before y before z on a tie) and the texel on it; faces +x to +z come from 0x774-0x778, -z from
// the offset word. Every texel of every face has its own colour, so a wrong face or a flipped axis
// shows.
TEST_F(Raster3DTest, CubeMapsReadTheFaceTheDirectionPointsAt) {
    constexpr uint32_t kFace = 0x40000;
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i) px(kFace + 0x1000 * f, i, j) = 0xFF000000 | (f + 1) << 16 | j << 8 | i;
    wr(0x70E * 4, 0x1010);                       // unit 0 on, its combiner stage on
    wr(0x715 * 4, 0);                            // point sampling
    wr(0x716 * 4, 6 | 1u << 30);                 // 32 bpp, a cube map, set 0
    wr(0x717 * 4, kFace + 0x5000);               // -z
    wr(0x718 * 4, 10 | 0x10000);                 // colour = texel x (1 - 0)
    wr(0x719 * 4, 5 | 0x10000);                  // alpha likewise
    wr(0x741 * 4, 1u << 16 | 1);                 // 2 x 2
    wr(0x742 * 4, 256 - 32);                     // rows of 256 bytes
    for (uint32_t f = 0; f < 5; ++f) wr((0x774 + f) * 4, kFace + 0x1000 * f);
    struct Case {
        float d[3];
        uint32_t face, i, j;
    } cases[] = {
        {{1, -0.5f, 0.5f}, 0, 0, 1},   {{-1, 0.5f, 0.5f}, 1, 1, 0}, {{0.5f, 1, 0.5f}, 2, 1, 1},
        {{-0.5f, -1, 0.5f}, 3, 0, 0},  {{0.5f, 0.5f, 1}, 4, 1, 0},  {{0.5f, -0.5f, -1}, 5, 0, 1},
        {{1, 1, 0.5f}, 0, 0, 0},       {{-0.5f, 1, -1}, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "direction " << c.d[0] << ", " << c.d[1] << ", " << c.d[2]);
        std::vector<uint32_t> w{0, 0x80004009, 3u << 16 | 0x1B4};
        for (const auto& p : {std::array<float, 2>{0, 0}, {8, 0}, {0, 8}})
            w.insert(w.end(), {bits(p[0]), bits(p[1]), bits(0), bits(1), 0xFFFFFFFF, bits(c.d[0]), bits(c.d[1]), bits(c.d[2])});
        w[0] = 0xC0002900 | uint32_t(w.size() - 2) << 16;
        send(w);
        EXPECT_EQ(px(0x10000, 1, 1), 0xFF000000 | (c.face + 1) << 16 | c.j << 8 | c.i);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

// A Z-mask clear directly after a write of the mask base clears the Z buffer to 0x70C's value; any
// other is a plain mask clear. Draws write the cleared blocks under their window out.
TEST_F(Raster3DTest, AZMaskClearAfterTheMaskBaseClearsTheZBuffer) {
    const uint32_t z = 0x30000;
    wr(0x709 * 4, z);
    wr(0x70A * 4, 64);
    wr(0x70B * 4, 0);  // 16 bits, no test
    wr(0x711 * 4, (7u << 16) | 63);  // one row of 8 x 8 blocks
    auto zpx = [&](uint32_t x, uint32_t y) { return *reinterpret_cast<uint16_t*>(chip_.video_memory().data() + z + y * 128 + x * 2); };
    auto fast = [&](uint32_t fill) { send({0x70C, 0x1234, 0x70D, 16, 0xC0023200, 16, 4, fill}); };
    fast(0x20002000);
    EXPECT_EQ(chip_.z_cleared_blocks(), 8u);
    EXPECT_EQ(zpx(5, 5), 0u);  // nothing drawn yet
    // A plain clear of the same blocks forgets them.
    send({0x70D, 16, 0x710, 0x10000, 0xC0023200, 16, 4, 0xC000C000});
    EXPECT_EQ(chip_.z_cleared_blocks(), 0u);
    fast(0);
    draw(1, {{1, 1}}, 0xFFFFFFFF);
    EXPECT_EQ(chip_.z_cleared_blocks(), 0u);
    EXPECT_EQ(zpx(0, 0), 0x1234u);
    EXPECT_EQ(zpx(63, 7), 0x1234u);
    EXPECT_EQ(zpx(0, 8), 0u);  // below the blocks cleared
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    fast(0xC000C000);  // not a farthest-depth pattern
    EXPECT_FALSE(chip_.faults().empty());
    chip_.clear_faults();
}

}  // namespace
}  // namespace sim::cordix::testing
