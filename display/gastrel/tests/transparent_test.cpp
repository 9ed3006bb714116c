// DrvTransparentBlt: the chip's transparent-blit packets leave the pixels the engine's renderer draws
// for the same call at every depth, with every kind of clip; what the packet cannot express (a
// stretch, a translation, a source outside video memory, a portrait desktop) goes to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <cstring>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Clip;

constexpr ULONG kKey = 0x5A;  // every byte of the transparent colour

class Transparent : public DeviceFixture {
protected:
    CH* screen_ch() { return pdev()->pdsurfScreen->pch; }
    // The block's address is held as a ULONG, so it is widened to pointer size before the cast.
    BYTE* block(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
    // Repeats the key byte and cuts it to the pixel size: 0x5A at 8 bpp, 0x5A5A at 16, 0x5A5A5A at
    // 24. Four-byte pixels take the full mask separately, because shifting a 32-bit value by 32 is
    // undefined.
    ULONG key() { return kKey * 0x01010101u & (pdev()->cjPelSize == 4 ? 0xFFFFFFFF : (1u << (8 * pdev()->cjPelSize)) - 1); }
    // A scene: noise, with every pixel whose x + y is a multiple of 3 the transparent colour.
    void paint(BYTE* base, LONG lDelta, LONG cx, LONG cy) {
        // From two bytes a pixel up, noise cannot equal the key: neighbouring bytes differ by 5
        // before the same XOR, so they are not both 0x5A. At 8 bpp a noise byte can match, which
        // does not upset a comparison, as both surfaces are painted alike.
        ULONG cj = pdev()->cjPelSize;
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x)
                for (ULONG b = 0; b < cj; ++b)
                    base[y * lDelta + x * static_cast<LONG>(cj) + static_cast<LONG>(b)] =
                        (x + y) % 3 == 0 ? BYTE(kKey) : BYTE((x * 7 + y * 13 + b * 5) ^ (x >> 2));
    }
    std::vector<uint8_t> pixels(BYTE* base, LONG lDelta, LONG cx, LONG cy) { return rows(base, lDelta, cx, cy, pdev()->cjPelSize); }
    std::vector<sim::gastrel::Packet> drawn(uint32_t opcode) const {
        std::vector<sim::gastrel::Packet> v;
        for (const auto& k : chip_.packets(0))
            if (k.type == 3 && k.opcode == opcode) v.push_back(k);
        return v;
    }
};

// The same scene goes into the screen and a reference bitmap, the driver draws on one and the
// engine on the other, and the whole surfaces are compared, so a stray write outside the
// destination fails too.
TEST_F(Transparent, EveryCallLeavesThePixelsTheRendererDraws) {
    struct Mode {
        ULONG cx, cy, bpp, hz;
    } modes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 24, 60}, {1024, 768, 32, 60}};
    // Source and destination do not overlap in these cases, so copy order cannot affect the
    // result. The third complex rectangle, 180..230 by 250..330, sticks out of the destination
    // 200..400 by 100..300 and has to be cut to 200..230 by 250..300.
    struct Case {
        const char* name;
        RECTL dst, src;
        std::function<Clip()> clip;
        bool accelerated;
    } cases[] = {
        {"no clip", {300, 200, 420, 290}, {10, 10, 130, 100}, [] { return Clip::trivial(); }, true},
        {"rectangle clip", {300, 200, 420, 290}, {10, 10, 130, 100}, [] { return Clip::rect({320, 150, 400, 260}); }, true},
        {"complex clip", {200, 100, 400, 300}, {0, 0, 200, 200},
         [] { return Clip::complex({{210, 110, 260, 140}, {300, 120, 390, 290}, {180, 250, 230, 330}}); }, true},
        {"a clip that misses", {300, 200, 420, 290}, {10, 10, 130, 100}, [] { return Clip::rect({0, 0, 20, 20}); }, true},
        {"a stretch is handed over", {300, 200, 460, 290}, {10, 10, 130, 100}, [] { return Clip::trivial(); }, false},
    };
    for (const Mode& m : modes) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(m.cx, m.cy, m.bpp, m.hz)) << m.bpp;
        plat::gdi::Bitmap ref(static_cast<LONG>(m.cx), static_cast<LONG>(m.cy), pdev()->iBitmapFormat);
        CH* pch = screen_ch();
        LONG cx = static_cast<LONG>(m.cx), cy = static_cast<LONG>(m.cy);
        for (const Case& k : cases) {
            // The CPU is about to write video memory directly, so blits queued by the previous
            // case must finish first.
            vPM4Synchronize(hw());
            paint(block(pch), pch->lPitch, cx, cy);
            paint(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, cx, cy);
            chip_.clear_packets(0);
            RECTL dst = k.dst, src = k.src;
            Clip c1 = k.clip(), c2 = k.clip();
            EXPECT_TRUE(DrvTransparentBlt(device_->screen(), device_->screen(), c1.get(), nullptr, &dst, &src, key(), 0)) << k.name;
            // Both calls take the rectangles through non-const pointers, so the engine gets fresh
            // copies, not what the driver may have left.
            dst = k.dst, src = k.src;
            EXPECT_TRUE(EngTransparentBlt(ref.so(), ref.so(), c2.get(), nullptr, &dst, &src, key(), 0)) << k.name;
            vPM4Synchronize(hw());
            EXPECT_TRUE(pixels(block(pch), pch->lPitch, cx, cy) == pixels(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, cx, cy))
                << k.name << " at " << m.bpp << " bpp";
            // A clip that misses leaves nothing to draw, so that case passes with or without a
            // blit packet. The stretch, 160 pixels wide from 120, must leave none.
            EXPECT_EQ(!drawn(0x9C).empty() || !std::strcmp(k.name, "a clip that misses"), k.accelerated) << k.name;
        }
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    expect_clean();
}

TEST_F(Transparent, PacketsCarryTheWholeRectanglesAndTheClipAsScissors) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    chip_.clear_packets(0);
    RECTL dst = {420, 290, 300, 200}, src = {10, 10, 130, 100};  // given right to left and bottom up
    Clip c = Clip::rect({320, 150, 400, 260});
    ASSERT_TRUE(DrvTransparentBlt(device_->screen(), device_->screen(), c.get(), nullptr, &dst, &src, 0x1234, 0));
    auto blits = drawn(0x9C);
    ASSERT_EQ(blits.size(), 1u);
    const auto& b = blits[0].body;
    // Bits 28 and 30 of the default word are cleared before the packet's own bits are ORed in.
    EXPECT_EQ(b[0], (pdev()->ulDefaultGmc & 0xAFFFFFFF) | 0x02CC000B);
    EXPECT_EQ(b[1], screen_ch()->ulPitchOffset);
    // The scissor is the destination 300..420 by 200..290 cut by the clip 320..400 by 150..260,
    // which gives 320..400 by 200..260. Top is in the high half, left in the low.
    EXPECT_EQ(b[3], 200u << 16 | 320u);
    // The far corner is inclusive: 260 and 400 become 259 and 399.
    EXPECT_EQ(b[4], 259u << 16 | 399u);
    EXPECT_EQ(b[6], 0x1234u);
    EXPECT_EQ(b[8], 10u << 16 | 10u);
    // Here x is in the high half and y in the low, the reverse of the scissor words. Position and
    // size are those of the unclipped, reordered rectangle; the clip shows up in the scissors
    // alone.
    EXPECT_EQ(b[9], 300u << 16 | 200u);
    EXPECT_EQ(b[10], 120u << 16 | 90u);
    // The compare mask goes first, every time, and the scissors are reset after.
    const auto& all = chip_.packets(0);
    size_t at = 0;
    while (at < all.size() && !(all[at].type == 3 && all[at].opcode == 0x9C)) ++at;
    ASSERT_GT(at, 0u);
    bool mask = false;
    // The low 14 bits of a type 0 header are the register's dword index: 0x573 * 4 is 0x15CC, the
    // register peeked below. The mask 0xFFFF covers a 16 bpp pixel.
    for (size_t i = 0; i < at; ++i) mask |= all[i].type == 0 && (all[i].header & 0x3FFF) == 0x573 && all[i].body[0] == 0xFFFF;
    EXPECT_TRUE(mask);
    ASSERT_EQ(drawn(0x1E).size(), 1u);
    EXPECT_EQ(drawn(0x1E)[0].body, (std::vector<uint32_t>{0, 0x1FFF1FFF}));
    EXPECT_EQ(chip_.registers(0).peek(0x15CC), 0xFFFFu);
    // The packet log is not cleared before this second call, so the two masks counted below are
    // one per call, although the register already holds 0xFFFF.
    ASSERT_TRUE(DrvTransparentBlt(device_->screen(), device_->screen(), nullptr, nullptr, &dst, &src, 0x1234, 0));
    size_t masks = 0;
    for (const auto& k : chip_.packets(0)) masks += k.type == 0 && (k.header & 0x3FFF) == 0x573;
    EXPECT_EQ(masks, 2u);
}

TEST_F(Transparent, WhatThePacketCannotExpressGoesToTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::Bitmap host(64, 64, BMF_32BPP);
    // Both rectangles are 64 x 64, so a stretch cannot be the reason for any of these punts.
    RECTL dst = {10, 10, 74, 74}, src = {0, 0, 64, 64};
    struct Case {
        const char* name;
        std::function<BOOL()> call;
    } cases[] = {
        {"a source in system memory", [&] { return DrvTransparentBlt(device_->screen(), host.so(), nullptr, nullptr, &dst, &src, 0, 0); }},
        {"a translation", [&] {
             plat::gdi::Xlate x = plat::gdi::Xlate::table({0x1, 0x2});
             return DrvTransparentBlt(device_->screen(), device_->screen(), nullptr, x.get(), &dst, &src, 0, 0);
         }},
        {"transparent blits switched off", [&] {
             pdev()->flDisable |= DIS_TRANSPARENT;
             BOOL b = DrvTransparentBlt(device_->screen(), device_->screen(), nullptr, nullptr, &dst, &src, 0, 0);
             // The flag is dropped before returning, so the call after the loop does not run with
             // transparent blits disabled.
             pdev()->flDisable &= ~DIS_TRANSPARENT;
             return b;
         }},
    };
    for (const Case& k : cases) {
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        EXPECT_TRUE(k.call()) << k.name;
        EXPECT_TRUE(drawn(0x9C).empty()) << k.name;
        // An empty packet list would also result from drawing nothing; the debug line shows that
        // the driver took the engine path.
        EXPECT_TRUE(printed("DrvTransparentBlt - punted to EngTransparentBlt")) << k.name;
    }
    // The rectangles swap roles: 0..64 fits the 64 x 64 host bitmap as a destination, while 10..74
    // would run past its edge.
    EXPECT_TRUE(DrvTransparentBlt(host.so(), device_->screen(), nullptr, nullptr, &src, &dst, 0, 0));  // into system memory
}

TEST_F(Transparent, APortraitDesktopIsDrawnByTheEngineThroughTheRotationBuffers) {
    sim::gastrel::MiniportConfig c;
    c.rotation = 1;
    fresh(c);
    ASSERT_TRUE(start(1024, 768, 32));
    // The desktop's size is read from the surface, because the turned desktop need not have the
    // mode's 1024 x 768 shape.
    LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
    plat::gdi::Bitmap ref(w, h, BMF_32BPP);
    CH* pch = screen_ch();
    vPM4Synchronize(hw());
    std::memset(block(pch), 0, pch->cjSize);
    // The desktop's scene drawn into the turned block and into the reference.
    plat::gdi::Bitmap scene(w, h, BMF_32BPP);
    paint(static_cast<BYTE*>(scene.so()->pvScan0), scene.so()->lDelta, w, h);
    paint(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, w, h);
    POINTL zero = {0, 0};
    RECTL all = {0, 0, w, h};
    // The block is stored turned, so paint() cannot write desktop coordinates into it; a source
    // copy (0xCCCC) through the driver puts the scene there instead.
    ASSERT_TRUE(DrvBitBlt(device_->screen(), scene.so(), nullptr, nullptr, nullptr, &all, &zero, nullptr, nullptr, nullptr, 0xCCCC));
    RECTL dst = {300, 500, 420, 590}, src = {10, 10, 130, 100};
    // The clip runs past the destination on the right, so the part drawn is 320..420 by 520..560.
    Clip c1 = Clip::rect({320, 520, 700, 560}), c2 = Clip::rect({320, 520, 700, 560});
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvTransparentBlt(device_->screen(), device_->screen(), c1.get(), nullptr, &dst, &src, key(), 0));
    EXPECT_TRUE(drawn(0x9C).empty());
    ASSERT_TRUE(EngTransparentBlt(ref.so(), ref.so(), c2.get(), nullptr, &dst, &src, key(), 0));
    vPM4Synchronize(hw());
    std::vector<uint8_t> desktop = desktop_pixels();
    EXPECT_TRUE(desktop == pixels(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, w, h));
}

}  // namespace
}  // namespace gastrel::testing
