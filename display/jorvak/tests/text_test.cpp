// Text: the exact glyph packets, shifted glyphs at clip edges, what goes to the engine, and a table of
// strings whose pixels the chip draws compared with the engine's renderer at every depth on both pipes.
#include <algorithm>
#include <cstring>

#include "device.h"
#include "jorvak/memory/heap.h"

namespace jorvak::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Text;

// A glyph of cx x cy whose bits differ row by row and never leave a row empty.
std::vector<BYTE> bits(LONG cx, LONG cy, unsigned seed = 1) {
    LONG row = (cx + 7) / 8;
    std::vector<BYTE> v(size_t(row * cy));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>((i * 37 + seed * 11) * 2654435761u >> 24 | 0x81);
    for (LONG y = 0; y < cy; ++y)  // the padding bits stay clear
        if (cx % 8) v[size_t(y * row + row - 1)] &= static_cast<BYTE>(0xFF << (8 - cx % 8));
    return v;
}

class TextOut : public DrawingFixture {
protected:
    BOOL draw(SURFOBJ* pso, Text& t, CLIPOBJ* pco = nullptr, RECTL* prclOpaque = nullptr) {
        Brush fore = Brush::solid(0x00F0E0D0 & pdev()->ulWhite), back = Brush::solid(0x00102030 & pdev()->ulWhite);
        return DrvTextOut(pso, t.get(), t.font(), pco, nullptr, prclOpaque, fore.get(), prclOpaque ? back.get() : nullptr,
                          nullptr, R2_COPYPEN);
    }
    bool engine_drew() {
        for (const auto& c : plat::gdi::engine_calls())
            if (c.routine == "EngTextOut") return true;
        return false;
    }
    static uint32_t dword(const std::vector<BYTE>& b, size_t i) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + 4 * i, std::min<size_t>(4, b.size() - 4 * i));
        return v;
    }
};

TEST_F(TextOut, UnclippedGlyphPackets) {
    begin();
    auto a = bits(8, 3), b = bits(12, 2, 2);
    Text t;
    t.glyph(1, {100, 50}, {8, 3}, a, {2, -3}).glyph(2, {110, 50}, {12, 2}, b, {0, -2});
    ASSERT_TRUE(draw(screen(), t));
    std::vector<uint32_t> want = {0x63CC8260, 0xF0E0D0, 47u << 16 | 100, 2 | 8u << 16 | 3u << 24, dword(a, 0),
                                  48u << 16 | 110, 12u << 16 | 2u << 24, dword(b, 0)};
    EXPECT_EQ(words(), want);
    EXPECT_FALSE(engine_drew());

    // Fixed pitch: every glyph steps on from the first one's place, whatever its own says.
    Text f;
    f.glyph(1, {10, 20}, {8, 3}, a, {0, -3}).glyph(2, {999, 999}, {8, 3}, a, {0, -3}).char_inc(9).all_at_once(true);
    ASSERT_TRUE(draw(screen(), f));
    auto w = words();
    ASSERT_EQ(w.size(), 2u + 2 * 3);
    EXPECT_EQ(w[2], 17u << 16 | 10);
    EXPECT_EQ(w[5], 17u << 16 | 19);
}

// Glyphs the text command cannot take send the string to the engine: before anything is drawn when
// the string lists its glyphs, at that glyph when they come in batches.
TEST_F(TextOut, GlyphsTheChipCannotTakeGoToTheEngine) {
    begin();
    auto small = bits(8, 4), wide = bits(256, 2);
    struct Case {
        const char* what;
        std::vector<std::pair<POINTL, std::pair<SIZEL, POINTL>>> glyphs;  // position, size, origin
        bool listed;
        bool words_before;
    } cases[] = {
        {"wide first glyph, listed", {{{10, 10}, {{256, 2}, {0, 0}}}, {{300, 10}, {{8, 4}, {0, 0}}}}, true, false},
        {"wide glyph in a batch", {{{10, 10}, {{8, 4}, {0, 0}}}, {{30, 10}, {{256, 2}, {0, 0}}}}, false, true},
        {"negative x", {{{-2, 10}, {{8, 4}, {0, 0}}}}, true, false},
        {"left-reaching origin", {{{10, 10}, {{8, 4}, {-1, 0}}}}, true, false},
    };
    for (const Case& c : cases) {
        Text t;
        HGLYPH hg = 1;
        for (auto& [at, geo] : c.glyphs) t.glyph(hg++, at, geo.first, geo.first.cx == 256 ? wide : small, geo.second);
        t.all_at_once(c.listed).batch(1);
        plat::gdi::clear_engine_calls();
        ASSERT_TRUE(draw(screen(), t)) << c.what;
        EXPECT_TRUE(engine_drew()) << c.what;
        auto w = words();
        EXPECT_EQ(std::count(w.begin(), w.end(), 0x63CC8260u) > 0, c.words_before) << c.what;
    }
}

// A glyph beginning 3 pixels left of its clip rectangle is sent shifted with a header of its own;
// the glyph after it gets a header again.
TEST_F(TextOut, ShiftedGlyphsCarryTheirOwnHeader) {
    begin();
    auto a = bits(16, 2);
    Text t;
    t.glyph(1, {97, 40}, {16, 2}, a, {0, 0}).glyph(2, {120, 40}, {16, 2}, a, {0, 0});
    Clip clip = Clip::rect({100, 0, 300, 300});
    ASSERT_TRUE(draw(screen(), t, clip.get()));
    auto w = words();
    ASSERT_EQ(std::count(w.begin(), w.end(), 0x67CCE260u), 2);
    ASSERT_GE(w.size(), 4u + 5 + 1);
    EXPECT_EQ(w[1], 100u);                   // the clip rectangle's left and top
    EXPECT_EQ(w[2], 299u << 16 | 210);       // its bottom, and a last column past the glyph's (97 + 15 + 98)
    EXPECT_EQ(w[4], 40u << 16 | 97);         // drawn from its own place
    EXPECT_EQ(w[5], 0u);                     // no origin: the bits carry the shift
    EXPECT_EQ(w[10], 0x67CCE260u);
    EXPECT_EQ(w[12], 299u << 16 | 299);
    EXPECT_EQ(w[14], 40u << 16 | 120);
    EXPECT_FALSE(engine_drew());

    // Off the left of the bitmap the bits move: the packet starts at column 0.
    Text off;
    off.glyph(1, {-5, 60}, {16, 2}, a, {0, 0});
    Clip all = Clip::rect({0, 0, 1024, 768});
    ASSERT_TRUE(draw(screen(), off, all.get()));
    w = words();
    ASSERT_EQ(w.size(), 4u + 5 + 1);
    EXPECT_EQ(w[4], 60u << 16);
    uint32_t be = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    EXPECT_EQ(w[9], __builtin_bswap32(be << 5));
}

TEST_F(TextOut, OpaqueRectangleFirstAndTheFifoDrainedBeforeClippedGlyphs) {
    begin();
    auto a = bits(8, 8);
    Text t;
    t.glyph(1, {50, 50}, {8, 8}, a, {0, -8});
    RECTL opaque = {40, 30, 90, 60};
    Clip clip = Clip::rect({45, 0, 1024, 768});
    ASSERT_TRUE(draw(screen(), t, clip.get(), &opaque));
    auto w = words();
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 4), (std::vector<uint32_t>{0x4BCC8000, 0x102030, 30u << 16 | 45, 30u << 16 | 45}));
    auto header = std::find(w.begin(), w.end(), 0x67CCE260u);
    EXPECT_NE(std::find(w.begin() + 4, header, FIFO_CMD_WAIT_IDLE), header);
}

// The same string on the chip and on the engine's renderer gives the same pixels.
TEST_F(TextOut, PixelsMatchTheEngine) {
    enum Cut { Trivial, Rect, Complex };
    struct Case {
        const char* what;
        ULONG bpp;
        bool second_view, opaque, fixed, device_bitmap;
        Cut cut;
        ULONG batch;
    } cases[] = {
        {"plain", 32, false, false, false, false, Trivial, 0},
        {"opaque 16", 16, false, true, false, false, Trivial, 3},
        {"clipped 8", 8, false, false, false, false, Rect, 0},
        {"opaque clipped", 32, false, true, false, false, Rect, 2},
        {"complex", 16, false, true, false, false, Complex, 0},
        {"fixed pitch", 8, false, false, true, false, Complex, 0},
        {"device bitmap", 32, false, true, false, true, Rect, 0},
        {"second pipe 32", 32, true, true, false, false, Complex, 4},
        {"second pipe 16", 16, true, false, true, false, Trivial, 0},
        {"second pipe 8", 8, true, true, false, false, Rect, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.bpp, c.second_view);
        // A line of glyphs of every width up to 40, some starting off the clip rectangles' edges,
        // one off the left of the bitmap when clipped.
        Text t;
        LONG x = c.cut == Trivial ? 20 : -6;
        for (ULONG i = 0; i < 24; ++i) {
            LONG gx = 3 + static_cast<LONG>((i * 7 + 9) % 38), gy = 5 + static_cast<LONG>(i * 5 % 17);
            t.glyph(i + 1, {x, 60}, {gx, gy}, bits(gx, gy, i), {static_cast<LONG>(i % 3), -gy});
            x += c.fixed ? 14 : gx + 2;
        }
        if (c.fixed) t.char_inc(14);
        if (c.batch) t.batch(c.batch);
        else t.all_at_once(true);
        std::unique_ptr<Clip> clip;
        if (c.cut == Rect) clip = std::make_unique<Clip>(Clip::rect({13, 40, 301, 75}));
        if (c.cut == Complex)
            clip = std::make_unique<Clip>(Clip::complex({{0, 0, 640, 52}, {0, 52, 101, 70}, {150, 52, 403, 70}, {37, 70, 600, 90}}));
        CLIPOBJ* pco = clip ? clip->get() : nullptr;
        RECTL opaque = {10, 35, 420, 80};
        HBITMAP hbm = nullptr;
        SURFOBJ* target = screen();
        std::unique_ptr<plat::gdi::Bitmap> ref;
        if (c.device_bitmap) {
            hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {480, 100}, pdev()->iBitmapFormat);
            ASSERT_NE(hbm, nullptr);
            target = EngLockSurface(reinterpret_cast<HSURF>(hbm));
            ref = std::make_unique<plat::gdi::Bitmap>(480, 100, pdev()->iBitmapFormat);
            HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(target->dhsurf));
            for (LONG y = 0; y < 100; ++y)
                for (ULONG i = 0; i < 480 * pdev()->cjPelSize; ++i)
                    ref->row(y)[i] = poh->pvCpu[y * poh->lDelta + i] = static_cast<BYTE>(i * 3 + y * 7);
        } else {
            ref = plat::testing::screen_copy(screen(), pdev()->cjPelSize);
        }
        ASSERT_TRUE(draw(target, t, pco, c.opaque ? &opaque : nullptr));
        EXPECT_FALSE(engine_drew());
        Brush fore = Brush::solid(0x00F0E0D0 & pdev()->ulWhite), back = Brush::solid(0x00102030 & pdev()->ulWhite);
        RECTL opaqueRef = opaque;
        ASSERT_TRUE(EngTextOut(ref->so(), t.get(), t.font(), pco, nullptr, c.opaque ? &opaqueRef : nullptr, fore.get(),
                               c.opaque ? back.get() : nullptr, nullptr, R2_COPYPEN));
        DrvSynchronize(device_->dhpdev(), nullptr);
        if (c.device_bitmap) {
            HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(target->dhsurf));
            for (LONG y = 0; y < 100; ++y)
                ASSERT_EQ(std::memcmp(poh->pvCpu + y * poh->lDelta, ref->row(y), 480 * pdev()->cjPelSize), 0) << "line " << y;
            EngUnlockSurface(target);
            DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(target->dhsurf));
            EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        } else {
            EXPECT_EQ(plat::testing::first_difference(screen(), *ref, pdev()->cjPelSize), "");
        }
        EXPECT_TRUE(chip().faults().empty()) << chip().faults().front();
    }
}

}  // namespace
}  // namespace jorvak::testing
