// Blits, fills and brushes: the exact FIFO words of the hardware paths, a table of calls whose
// pixels the chip draws compared with the engine's renderer on the same call, and the calls that
// reach the engine.
#include <cstring>
#include <functional>

#include "device.h"
#include "sim/jorvak/tiles.h"
#include "plat/testing/probes.h"
#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"
#include "plat/testing/screen.h"

namespace jorvak::testing {
namespace {

using plat::gdi::Bitmap;
using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Xlate;

// Drives the blit, paint and dither entry points on a simulated chip and checks the words sent,
// the pixels left behind and whether the engine was asked to draw. begin() puts a known picture on
// the screen and drops the words and engine calls made so far, so a test sees what its own calls
// cause. Picture checks take a snapshot first, run the same call through EngBitBlt on that copy
// and compare the two. Reading words() also empties them, so a test reads them before its next
// call.
class Blits : public DeviceFixture {
protected:
    void begin(ULONG cx, ULONG cy, ULONG bpp) {
        ASSERT_TRUE(start(cx, cy, bpp));
        plat::testing::paint_known_picture(screen(), pdev()->cjPelSize);
        vRestore2DState(pdev());
        words();
        plat::gdi::clear_engine_calls();
    }
    std::unique_ptr<Bitmap> snapshot() { return plat::testing::screen_copy(screen(), pdev()->cjPelSize); }
    // Synchronizes first, because rectangles the chip has not drawn yet would show up as
    // differences. An empty string means that the pictures match.
    std::string differs(const Bitmap& ref) {
        DrvSynchronize(device_->dhpdev(), nullptr);
        return plat::testing::first_difference(screen(), ref, pdev()->cjPelSize);
    }
    // Fills the whole pitch, padding included, with bytes that look random but are the same in
    // every run. A byte is the top one of a 32-bit product: x 0, y 0 and seed 1 give 0x9E3779B1 >>
    // 24 = 0x9E.
    static void fill(Bitmap& b, ULONG seed) {
        SURFOBJ* so = b.so();
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < std::abs(so->lDelta); ++x) b.row(y)[x] = static_cast<BYTE>((x * 31 + y * 17 + seed) * 2654435761u >> 24);
    }
    bool engine_called() const { return !plat::gdi::engine_calls().empty(); }
    // Whether the chip drew since the last look: rectangle commands, not the waits of a hand-back.
    bool drew() {
        // Queued words are run first, or a rectangle still waiting would be missed.
        chip().drain();
        bool any = false;
        for (const auto& c : chip().commands()) any = any || c.kind == sim::jorvak::Command::Rectangle;
        words();
        return any;
    }
};

// A solid copy takes four words: the header, the colour, the corner and the size, the last two
// with the vertical part in the upper half. The rectangle from 10, 20 to 110, 70 is therefore sent
// as 100 wide and 50 high.
TEST_F(Blits, SolidFillShortcutWords) {
    begin(1024, 768, 32);
    Brush red = Brush::solid(0xFF0000);
    RECTL r = {10, 20, 110, 70};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red.get(), nullptr, 0xF0F0));
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4BCC8000, 0xFF0000, 20u << 16 | 10, 50u << 16 | 100}));
    DrvSynchronize(device_->dhpdev(), nullptr);
    // The processor's view has 8192 bytes a line, so pixel 10, 20 lies 20 * 8192 + 10 * 4 = 163880
    // bytes in. The check after it looks for the opposite corner, 109, 69, in raw memory.
    EXPECT_EQ(reinterpret_cast<ULONG*>(static_cast<BYTE*>(screen()->pvScan0) + 20 * 8192)[10], 0xFF0000u);
    // Memory holds the screen in the tiled layout, 32 tiles across at 4,096 bytes a line.
    EXPECT_EQ(*reinterpret_cast<ULONG*>(chip().video_memory().data() + sim::jorvak::tiles::offset(109, 69, 32, 4)), 0xFF0000u);
}

TEST_F(Blits, NothingDrawnForTheNoOperation) {
    begin(1024, 768, 32);
    RECTL r = {0, 0, 10, 10};
    // ROP 0xAA leaves the destination as it is, so the call must succeed without a word to the
    // chip or a call to the engine.
    EXPECT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xAAAA));
    EXPECT_TRUE(words().empty());
    EXPECT_FALSE(engine_called());
}

TEST_F(Blits, OnePixelHighBlacknessWaitsForTheEngine) {
    begin(1024, 768, 32);
    // From 3 to 104 is 101 pixels, one line high. The test fixes the first four words and asks for
    // at least two more without naming them; the empty queue at the end shows that the driver did
    // not return with words still waiting.
    RECTL r = {3, 4, 104, 5};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
    auto w = words();
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 4), (std::vector<uint32_t>{0x4B000000, 4u << 16 | 3, 1u << 16 | 101, 0xC0F70000}));
    EXPECT_EQ(chip().entries(), 0u);
}

TEST_F(Blits, OverlappingScreenCopiesRunAwayFromTheOverlap) {
    begin(1024, 768, 32);
    // Both blocks are 100 by 80. Forwards, the words name the top left corners. Backwards, they
    // name the last pixel of each block, so source 100, 100 becomes 199, 179 and target 110, 105
    // becomes 209, 184.
    struct Case {
        POINTL src;
        RECTL dst;
        std::vector<uint32_t> expected;
    } cases[] = {
        // Source down and to the right: forwards.
        {{110, 105}, {100, 100, 200, 180}, {0x4BCC0020, 105u << 16 | 110, 100u << 16 | 100, 80u << 16 | 100, 0xC0020000}},
        // Source up and to the left: backwards, from the last pixel.
        {{100, 100}, {110, 105, 210, 185}, {0x48CC0020, 179u << 16 | 199, 184u << 16 | 209, 80u << 16 | 100, 0xC0020000}},
    };
    for (auto& c : cases) {
        // Taken anew for each case, because the copy before it has changed the screen.
        auto ref = snapshot();
        words();
        ASSERT_TRUE(DrvBitBlt(screen(), screen(), nullptr, nullptr, nullptr, &c.dst, &c.src, nullptr, nullptr, nullptr, 0xCCCC));
        EXPECT_EQ(words(), c.expected);
        // The engine copies within the snapshot itself, so it meets the same overlap as the chip.
        ASSERT_TRUE(EngBitBlt(ref->so(), ref->so(), nullptr, nullptr, nullptr, &c.dst, &c.src, nullptr, nullptr, nullptr, 0xCCCC));
        EXPECT_EQ(differs(*ref), "");
    }
}

TEST_F(Blits, FiveWideColourPatternAt32bppIsSentAsThreeAndTwo) {
    begin(1024, 768, 32);
    Bitmap pat(8, 8, BMF_32BPP);
    fill(pat, 3);
    Brush brush = Brush::pattern(screen(), pat.so());
    auto ref = snapshot();
    RECTL r = {20, 30, 25, 40};
    // The origin is off zero in both directions, so a pattern sent without being shifted would
    // fail the picture check.
    POINTL org = {2, 5};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0xF0F0));
    auto w = words();
    // Five words of set-up, 64 pattern pixels of one word each, one header for the fill, and a
    // corner and a size for each of two strips: 74 in all.
    ASSERT_EQ(w.size(), 5u + 64 + 1 + 4);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 5),
              (std::vector<uint32_t>{0x4BCC1440, pdev()->ulPatternOffset, pdev()->ulPatternDesc, 0, 0x80008}));
    // The strips start at x 20 and 23 and are three and two pixels wide, which together cover 20
    // to 25.
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 69, w.end()),
              (std::vector<uint32_t>{0x4BF00008, 30u << 16 | 20, 10u << 16 | 3, 30u << 16 | 23, 10u << 16 | 2}));
    ASSERT_TRUE(EngBitBlt(ref->so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0xF0F0));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, TwentyFourBitSourceIsConvertedOnlyAt32bpp) {
    begin(1024, 768, 32);
    Bitmap src(64, 16, BMF_24BPP);
    fill(src, 9);
    RECTL r = {101, 10, 150, 20};
    POINTL pt = {6, 2};
    auto ref = snapshot();
    ASSERT_TRUE(DrvBitBlt(screen(), src.so(), nullptr, nullptr, nullptr, &r, &pt, nullptr, nullptr, nullptr, 0xCCCC));
    auto w = words();
    // Moving the source from x 6 back to 4 moves the target from 101 to 99 and widens it from 49
    // to 51 pixels, rounded up to 52. Four 3-byte pixels make three whole 32-bit words, so a line
    // cut this way starts and ends on a word boundary. The clip hides the extra pixels; its right
    // edge is inclusive, hence 149 for 150.
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[0], 0x4BCC4040u);
    EXPECT_EQ(w[1], 149u << 16 | 101);                       // the clip keeps the edges asked for
    EXPECT_EQ(w[2], 10u << 16 | 99);                         // source x 6 rounded down to 4
    EXPECT_EQ(w[3], 10u << 16 | 52);                         // width a multiple of 4
    ASSERT_TRUE(EngBitBlt(ref->so(), src.so(), nullptr, nullptr, nullptr, &r, &pt, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, TwentyFourBitSourceAt16bppGoesToTheEngine) {
    begin(800, 600, 16);
    Bitmap src(64, 16, BMF_24BPP);
    fill(src, 9);
    RECTL r = {101, 10, 150, 20};
    POINTL pt = {6, 2};
    // The same source, rectangle and point as in the 32 bpp test above, so the colour depth is
    // what sends this call to the engine.
    DrvBitBlt(screen(), src.so(), nullptr, nullptr, nullptr, &r, &pt, nullptr, nullptr, nullptr, 0xCCCC);
    EXPECT_FALSE(drew());
    EXPECT_EQ(plat::gdi::engine_calls().at(0).routine, "EngBitBlt");
}

TEST_F(Blits, MaskedMonoWithoutRoomGoesToTheEngine) {
    begin(1024, 768, 32);
    PDEV* p = pdev();
    // Uses up the heap with one range: the width is given in bytes, so 1024 lines of cjHeapFree /
    // 1024 leave at most 1023 bytes uncovered. It has to be permanent, since an evictable range
    // would not lower cjHeapFree.
    HEAPNODE* all = pOffscreenAlloc(p, p->cjHeapFree / 1024, 1024, HEAP_PERMANENT, p->pjScreen, 0, 0, FALSE);
    ASSERT_NE(all, nullptr);
    Bitmap mono(64, 64, BMF_1BPP);
    fill(mono, 1);
    Xlate two = Xlate::table({0x000000, 0xFFFFFF});
    Brush b = Brush::solid(0x3366CC);
    RECTL r = {10, 10, 70, 70};
    POINTL pt = {0, 0};
    auto ref = snapshot();
    // ROP 0xE2 paints the brush where the source is 1 and keeps the destination where it is 0.
    ASSERT_TRUE(DrvBitBlt(screen(), mono.so(), nullptr, nullptr, two.get(), &r, &pt, nullptr, b.get(), nullptr, 0xE2E2));
    EXPECT_FALSE(drew());
    ASSERT_TRUE(engine_called());
    // psoFallback lies over video memory, so what the engine draws there lands on the screen and
    // can be compared with the reference.
    EXPECT_EQ(plat::gdi::engine_calls()[0].target, p->psoFallback);
    ASSERT_TRUE(EngBitBlt(ref->so(), mono.so(), nullptr, nullptr, two.get(), &r, &pt, nullptr, b.get(), nullptr, 0xE2E2));
    EXPECT_EQ(differs(*ref), "");
    pOffscreenFree(p, all);
}

TEST_F(Blits, PaintMapsMixesToRasterOperations) {
    begin(1024, 768, 32);
    Clip clip = Clip::rect({0, 0, 8, 8});
    Brush b = Brush::solid(0x123456);
    // The low byte of a mix is for the foreground and the high byte for the background. 0x0D is
    // the copy pen and becomes ROP 0xF0, 0x10 is white and becomes 0xFF, and 0x0B leaves the
    // destination alone, which is 0xAA. The last call, 0x0B0D, therefore yields two different
    // ROPs.
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0x0D0D));
    EXPECT_EQ(words().at(0), 0x4BCC8000u);  // copy pen: ROP 0xF0 drawn as the solid colour
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0x1010));
    EXPECT_EQ(words().at(0), 0x4BFF0000u);
    // Copy pen over a transparent background: ROP4 0xAAF0, drawn by the engine.
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0x0B0D));
    EXPECT_FALSE(drew());
    EXPECT_EQ(plat::gdi::engine_calls().back().rop4, 0xAAF0u);
}

TEST_F(Blits, DitherColorInMonochrome) {
    begin(640, 480, 8);
    ULONG pat[8];
    // In monochrome a ULONG holds one row of eight pixels in its low byte, so white gives 0xFF in
    // all eight rows and black gives 0.
    EXPECT_EQ(DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0xFFFFFF, pat), ULONG(DCR_DRIVER));
    for (ULONG r : pat) EXPECT_EQ(r, 0xFFu);
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0, pat);
    for (ULONG r : pat) EXPECT_EQ(r, 0u);
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0x808080, pat);  // Y 128: ranks 1 to 32
    // 32 of the 64 pixels are lit at this grey. Rows of 0xAA and 0x55 have four lit pixels each
    // and are shifted by one against each other, which makes a checkerboard.
    EXPECT_EQ(pat[0], 0xAAu);
    EXPECT_EQ(pat[1], 0x55u);
    // The default mode writes one palette index per byte, 64 for the 8 by 8 cell, instead of one
    // bit per pixel.
    BYTE colour[64];
    DrvDitherColor(device_->dhpdev(), DM_DEFAULT, RGB(255, 0, 0), reinterpret_cast<ULONG*>(colour));
    for (BYTE b : colour) EXPECT_EQ(b, 249);  // pure red is a vertex of its own
}

// Off the screen every command carries the bitmap's offset and descriptor; the pixels match the
// engine drawing the same calls into a bitmap of its own.
TEST_F(Blits, DeviceBitmapTargetsMatchTheEngine) {
    begin(1024, 768, 32);
    // The size must exceed 32 in at least one direction and the format must be the screen's, or
    // DrvCreateDeviceBitmap returns null.
    HBITMAP ha = DrvCreateDeviceBitmap(device_->dhpdev(), {160, 120}, BMF_32BPP);
    HBITMAP hb = DrvCreateDeviceBitmap(device_->dhpdev(), {160, 120}, BMF_32BPP);
    ASSERT_TRUE(ha && hb);
    SURFOBJ* a = EngLockSurface(reinterpret_cast<HSURF>(ha));
    SURFOBJ* b = EngLockSurface(reinterpret_cast<HSURF>(hb));
    // Both pointers are fetched while the surfaces are locked, because the deletions at the end
    // need them after the unlock.
    auto* pa = reinterpret_cast<DEVBITMAP*>(a->dhsurf);
    auto* pb = reinterpret_cast<DEVBITMAP*>(b->dhsurf);
    Bitmap refA(160, 120, BMF_32BPP), refB(160, 120, BMF_32BPP);
    // Serves as the source of the third step, in place of the screen that the driver reads.
    auto ref = snapshot();
    Brush solid = Brush::solid(0x00C0FFEE);
    Bitmap hatch(8, 8, BMF_1BPP), mono(200, 120, BMF_1BPP);
    fill(hatch, 4);
    fill(mono, 8);
    Xlate two = Xlate::table({0x112233, 0xFFEEDD});
    Brush pattern = Brush::pattern(screen(), hatch.so(), two.get());
    POINTL org = {3, 3}, zero = {0, 0}, from = {100, 100}, inside = {10, 5};
    RECTL whole = {0, 0, 160, 120}, part = {20, 10, 140, 100}, small = {5, 5, 60, 40};
    // The steps build on one another. The first two draw a, the third fills b from the screen, and
    // the fourth XORs a part of a into b, so dropping or moving a step changes the later pictures.
    // The fifth shifts a part of a right and down over itself, which needs the backward direction.
    struct Step {
        SURFOBJ *dst, *src, *refDst, *refSrc;
        RECTL r;
        POINTL* pt;
        BRUSHOBJ* pbo;
        XLATEOBJ* pxlo;
        ROP4 rop;
        uint32_t header;
    } steps[] = {
        {a, nullptr, refA.so(), nullptr, whole, nullptr, solid.get(), nullptr, 0xF0F0, 0x4BCC8C00},
        {a, nullptr, refA.so(), nullptr, part, nullptr, pattern.get(), nullptr, 0x5A5A, 0x4B5A8C03},
        {b, screen(), refB.so(), ref->so(), whole, &from, nullptr, nullptr, 0xCCCC, 0x4BCC0C20},
        {b, a, refB.so(), refA.so(), small, &inside, nullptr, nullptr, 0x6666, 0x4B660D40},
        {a, a, refA.so(), refA.so(), part, &inside, nullptr, nullptr, 0xCCCC, 0x48CC0C80},
        {b, mono.so(), refB.so(), mono.so(), part, &zero, nullptr, two.get(), 0xCCCC, 0x4BCCCC60},
    };
    for (const Step& s : steps) {
        words();
        // The steps are const and the calls take a pointer to a writable rectangle, hence the
        // copy.
        RECTL r = s.r;
        ASSERT_TRUE(DrvBitBlt(s.dst, s.src, nullptr, nullptr, s.pxlo, &r, s.pt, nullptr, s.pbo, &org, s.rop));
        auto w = words();
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], s.header);
        HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(s.dst->dhsurf));
        // The copy from one bitmap to the other has the target's offset in its fourth word; the
        // other five steps have it in the second.
        EXPECT_EQ(w[s.header == 0x4B660D40 ? 3 : 1], poh->ulOffset);
        ASSERT_TRUE(EngBitBlt(s.refDst, s.refSrc, nullptr, nullptr, s.pxlo, &r, s.pt, nullptr, s.pbo, &org, s.rop));
        // The comparison reads video memory through pvCpu, so the chip has to be finished with it.
        DrvSynchronize(device_->dhpdev(), nullptr);
        // A line is 160 pixels of 4 bytes, 640 in all. Comparing line by line lets the node and
        // the reference have different pitches.
        for (LONG y = 0; y < 120; ++y)
            ASSERT_EQ(std::memcmp(poh->pvCpu + y * poh->lDelta, reinterpret_cast<Bitmap*>(s.refDst == refA.so() ? &refA : &refB)->row(y), 640), 0)
                << std::hex << s.header << " line " << std::dec << y;
    }
    EngUnlockSurface(a);
    EngUnlockSurface(b);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(pa));
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(pb));
    EngDeleteSurface(reinterpret_cast<HSURF>(ha));
    EngDeleteSurface(reinterpret_cast<HSURF>(hb));
}

// An RLE8 source at 32 bpp is decoded by the processor, bottom line first; a delta escape or a
// wrong pixel count leaves it to the engine before any word is written.
TEST_F(Blits, RunLengthSourcesAreDecodedOrRefused) {
    begin(1024, 768, 32);
    // Index i becomes the grey 0x010101 * i, so a pixel shows which index it was decoded from: 7
    // turns into 0x070707.
    Xlate table = Xlate::table([] {
        std::vector<ULONG> v;
        for (ULONG i = 0; i < 256; ++i) v.push_back(0x010101 * i);
        return v;
    }());
    // The first stream has three 7s, then 1, 2, 3 as an absolute run with a padding byte, the end
    // of the line, six 9s and the end of the bitmap. The bottom line is thus 7 7 7 1 2 3 and the
    // top one all 9s.
    struct Case {
        std::vector<BYTE> rle;
        bool drawn;
    } cases[] = {
        {{3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 6, 9, 0, 1}, true},  // a run, an absolute run, end of line, a run
        {{0, 2, 1, 1, 0, 1}, false},                          // delta escape
        {{5, 7, 0, 1}, false},                                // 5 of 12 pixels
    };
    for (auto& c : cases) {
        // The surface is built by hand around the stream: pvBits and cjBits bound the encoded
        // bytes, while sizlBitmap gives the 6 by 2 pixels they should decode to.
        SURFOBJ so{};
        so.sizlBitmap = {6, 2};
        so.iBitmapFormat = BMF_8RLE;
        so.pvBits = c.rle.data();
        so.cjBits = static_cast<ULONG>(c.rle.size());
        RECTL r = {10, 20, 16, 22};
        POINTL pt = {0, 0};
        words();
        plat::gdi::clear_engine_calls();
        DrvBitBlt(screen(), &so, nullptr, nullptr, table.get(), &r, &pt, nullptr, nullptr, nullptr, 0xCCCC);
        auto w = words();
        EXPECT_EQ(engine_called(), !c.drawn);
        if (!c.drawn) continue;
        // Header, corner and size, then 12 pixels of one word each. The corner lies at y 21, the
        // lower of the two target lines, because the stream begins with the bottom line.
        ASSERT_EQ(w.size(), 3u + 12);
        EXPECT_EQ(w[0], 0x49CC0040u);
        EXPECT_EQ(w[1], 21u << 16 | 10);
        DrvSynchronize(device_->dhpdev(), nullptr);
        auto* bottom = reinterpret_cast<ULONG*>(static_cast<BYTE*>(screen()->pvScan0) + 21 * 8192) + 10;
        auto* top = reinterpret_cast<ULONG*>(static_cast<BYTE*>(screen()->pvScan0) + 20 * 8192) + 10;
        EXPECT_EQ(bottom[0], 0x070707u);
        EXPECT_EQ(bottom[5], 0x030303u);
        EXPECT_EQ(top[5], 0x090909u);
    }
}

// The same call on the chip and on the engine's renderer gives the same picture.
TEST_F(Blits, PixelsMatchTheEngine) {
    // None must stay first and so be zero: the calls below test c.src as a condition to decide
    // whether a source point is passed.
    enum Src { None, Screen, Same, Mono, Four, Eight, TwentyFour, DevBitmap, Evicted };
    enum Pat { NoBrush, Solid, MonoBrush, ColourBrush };
    enum Cut { Trivial, Rect, Complex };
    struct Case {
        const char* what;
        ULONG bpp;
        ROP4 rop4;
        Src src;
        Pat pat;
        Cut clip;
        RECTL r;
        // The point is used twice, as the source position and as the brush origin.
        POINTL pt;
        bool chip;  // drawn by the driver, not handed to the engine
    } cases[] = {
        {"solid fill", 32, 0xF0F0, None, Solid, Trivial, {5, 7, 300, 200}, {}, true},
        {"solid xor clipped", 32, 0x5A5A, None, Solid, Complex, {0, 0, 400, 300}, {}, true},
        {"invert rect clip", 16, 0x5555, None, NoBrush, Rect, {10, 10, 500, 400}, {}, true},
        {"whiteness", 8, 0xFFFF, None, NoBrush, Trivial, {1, 2, 333, 222}, {}, true},
        {"mono brush", 32, 0xF0F0, None, MonoBrush, Trivial, {3, 3, 203, 103}, {5, 3}, true},
        {"mono brush xor", 16, 0x5A5A, None, MonoBrush, Complex, {0, 0, 300, 300}, {1, 7}, true},
        {"colour brush", 32, 0xF0F0, None, ColourBrush, Complex, {2, 2, 250, 250}, {3, 1}, true},
        {"colour brush 16", 16, 0xA0A0, None, ColourBrush, Trivial, {9, 9, 99, 77}, {0, 0}, true},
        {"colour brush 8", 8, 0xF0F0, None, ColourBrush, Trivial, {9, 9, 99, 77}, {4, 4}, true},
        {"screen copy", 32, 0xCCCC, Screen, NoBrush, Complex, {200, 150, 500, 400}, {180, 160}, true},
        {"screen xor copy", 16, 0x6666, Screen, NoBrush, Trivial, {20, 20, 300, 200}, {40, 25}, true},
        {"same format source", 32, 0xCCCC, Same, NoBrush, Trivial, {17, 3, 117, 53}, {5, 6}, true},
        {"same format and", 16, 0x8888, Same, NoBrush, Complex, {17, 3, 117, 53}, {5, 6}, true},
        {"same format 8", 8, 0xCCCC, Same, NoBrush, Rect, {17, 3, 117, 53}, {5, 6}, true},
        {"mono source", 32, 0xCCCC, Mono, NoBrush, Trivial, {33, 40, 133, 80}, {7, 3}, true},
        {"mono source 16", 16, 0x6666, Mono, NoBrush, Complex, {33, 40, 233, 180}, {40, 3}, true},
        {"4 bpp source", 32, 0xCCCC, Four, NoBrush, Trivial, {10, 10, 75, 50}, {3, 1}, true},
        {"8 bpp source", 32, 0x6666, Eight, NoBrush, Trivial, {10, 10, 75, 50}, {3, 1}, true},
        {"24 bpp source", 32, 0xCCCC, TwentyFour, NoBrush, Complex, {10, 10, 60, 60}, {1, 1}, true},
        {"device bitmap", 32, 0xCCCC, DevBitmap, NoBrush, Trivial, {300, 300, 400, 350}, {10, 10}, true},
        {"evicted bitmap", 16, 0x6666, Evicted, NoBrush, Trivial, {300, 300, 400, 350}, {10, 10}, true},
        {"transparent mono", 32, 0xB8B8, Mono, Solid, Trivial, {45, 45, 145, 95}, {9, 2}, true},
        {"masked mono", 32, 0xE2E2, Mono, Solid, Trivial, {45, 45, 145, 95}, {9, 2}, true},
        {"masked mono clipped", 32, 0xE2E2, Mono, Solid, Complex, {45, 45, 145, 95}, {9, 2}, false},
        {"mono at 16", 16, 0xB8B8, Mono, Solid, Trivial, {45, 45, 145, 95}, {9, 2}, false},
        {"no class", 32, 0x1B1B, Screen, Solid, Trivial, {100, 100, 200, 200}, {0, 0}, false},
        {"two rops", 32, 0xCCAA, Screen, NoBrush, Trivial, {100, 100, 200, 200}, {3, 0}, false},
        {"4 bpp at 16", 16, 0xCCCC, Four, NoBrush, Trivial, {10, 10, 75, 50}, {3, 1}, false},
    };
    // A failed ASSERT leaves this lambda alone, so the remaining cases still run, and the trace
    // adds the name of the case to the message.
    auto run = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        ULONG cx = c.bpp == 8 ? 640 : c.bpp == 16 ? 800 : 1024, cy = c.bpp == 8 ? 480 : c.bpp == 16 ? 600 : 768;
        begin(cx, cy, c.bpp);
        ULONG fmt = pdev()->iBitmapFormat;
        std::vector<ULONG> colours;
        // The mask keeps the colours within the bits of a pixel. With a white of 0xFFFFFF, entry 1
        // is 0x1F3D5B7 cut down to 0xF3D5B7, and entry 0 is 0 in each mode.
        for (ULONG i = 0; i < 16; ++i) colours.push_back((i * 0x1F3D5B7) & pdev()->ulWhite);
        Xlate table = Xlate::table(colours);
        // An 8 bpp source filled with arbitrary bytes can use all 256 indices, which the table of
        // 16 would not cover.
        Xlate table256 = Xlate::table([&] {
            std::vector<ULONG> v;
            for (ULONG i = 0; i < 256; ++i) v.push_back((i * 0x10305) & pdev()->ulWhite);
            return v;
        }());
        std::unique_ptr<Bitmap> src;
        XLATEOBJ* pxlo = nullptr;
        SURFOBJ* psoSrc = nullptr;
        HBITMAP hbm = nullptr;
        DEVBITMAP* pdbmMade = nullptr;
        switch (c.src) {
        case Screen: psoSrc = screen(); break;
        case Same: src = std::make_unique<Bitmap>(200, 100, fmt); break;
        case Mono: src = std::make_unique<Bitmap>(300, 200, BMF_1BPP), pxlo = table.get(); break;
        case Four: src = std::make_unique<Bitmap>(80, 64, BMF_4BPP), pxlo = table.get(); break;
        case Eight: src = std::make_unique<Bitmap>(80, 64, BMF_8BPP), pxlo = table256.get(); break;
        case TwentyFour: src = std::make_unique<Bitmap>(80, 64, BMF_24BPP); break;
        case DevBitmap:
        // Both kinds start as a bitmap in video memory that is filled through pvCpu. Evicting it
        // after the fill makes the move carry the pixels along, so the case also checks the copy
        // made by bMoveToSystemMemory.
        case Evicted: {
            hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {128, 64}, fmt);
            ASSERT_NE(hbm, nullptr);
            psoSrc = EngLockSurface(reinterpret_cast<HSURF>(hbm));
            pdbmMade = reinterpret_cast<DEVBITMAP*>(psoSrc->dhsurf);
            HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(psoSrc->dhsurf));
            for (ULONG i = 0; i < poh->lDelta * 64; ++i) poh->pvCpu[i] = static_cast<BYTE>(i * 5 + 1);
            if (c.src == Evicted) {
                ASSERT_TRUE(bMoveAllToSystemMemory(pdev()));
            }
            break;
        }
        case None: break;
        }
        if (src) {
            fill(*src, 77);
            psoSrc = src->so();
        }
        Bitmap monopat(8, 8, BMF_1BPP), colpat(8, 8, fmt);
        fill(monopat, 5);
        fill(colpat, 6);
        Xlate two = Xlate::table({colours[3], colours[9]});
        std::unique_ptr<Brush> brush;
        switch (c.pat) {
        case Solid: brush = std::make_unique<Brush>(Brush::solid(colours[5])); break;
        case MonoBrush: brush = std::make_unique<Brush>(Brush::pattern(screen(), monopat.so(), two.get())); break;
        case ColourBrush: brush = std::make_unique<Brush>(Brush::pattern(screen(), colpat.so())); break;
        case NoBrush: break;
        }
        BRUSHOBJ* pbo = brush ? brush->get() : nullptr;
        std::unique_ptr<Clip> clip;
        // The insets differ on the four sides, so swapped edges would show: 10, 10, 500, 400 is
        // clipped to 17, 13, 480, 391.
        if (c.clip == Rect) clip = std::make_unique<Clip>(Clip::rect({c.r.left + 7, c.r.top + 3, c.r.right - 20, c.r.bottom - 9}));
        // For 0, 0, 400, 300 the three parts are 0, 10, 60, 40, then 30, 30, 395, 298 and 2, 292,
        // 9, 300. The first two overlap, and the last is a narrow strip near the bottom left
        // corner.
        if (c.clip == Complex)
            clip = std::make_unique<Clip>(Clip::complex({{c.r.left, c.r.top + 10, c.r.left + 60, c.r.top + 40},
                                                         {c.r.left + 30, c.r.top + 30, c.r.right - 5, c.r.bottom - 2},
                                                         {c.r.left + 2, c.r.bottom - 8, c.r.left + 9, c.r.bottom}}));
        CLIPOBJ* pco = clip ? clip->get() : nullptr;
        RECTL r = c.r;
        POINTL pt = c.pt, org = c.pt;
        // The snapshot has to precede the driver's call, or it would already contain the result it
        // is compared with.
        auto ref = snapshot();
        // The engine's copy reads its source as the chip does: the screen from the picture before.
        SURFOBJ* refSrc = c.src == Screen ? ref->so() : psoSrc;
        std::unique_ptr<Bitmap> devcopy;
        // For a device bitmap the reference call gets a plain bitmap with the same pixels, copied
        // from the DIB or from video memory according to bInSystemMemory.
        if (c.src == DevBitmap || c.src == Evicted) {
            auto* pdbm = reinterpret_cast<DEVBITMAP*>(psoSrc->dhsurf);
            devcopy = std::make_unique<Bitmap>(128, 64, fmt);
            for (LONG y = 0; y < 64; ++y) {
                const BYTE* from = pdbm->bInSystemMemory
                                       ? static_cast<BYTE*>(psoDibOf(pdbm)->pvScan0) + y * psoDibOf(pdbm)->lDelta
                                       : pohOf(pdbm)->pvCpu + y * pohOf(pdbm)->lDelta;
                // Copies the 128 visible pixels and leaves out any padding, as the pitches on the
                // two sides may differ.
                std::memcpy(devcopy->row(y), from, 128 * pdev()->cjPelSize);
            }
            refSrc = devcopy->so();
        }
        ASSERT_TRUE(DrvBitBlt(screen(), psoSrc, nullptr, pco, pxlo, &r, c.src ? &pt : nullptr, nullptr, pbo, &org, c.rop4));
        // Looked at before the reference call below, so that the answer speaks of the driver's
        // call alone.
        EXPECT_EQ(engine_called(), !c.chip);
        ASSERT_TRUE(EngBitBlt(ref->so(), refSrc, nullptr, pco, pxlo, &r, c.src ? &pt : nullptr, nullptr, pbo, &org, c.rop4));
        EXPECT_EQ(differs(*ref), "");
        // The surface is unlocked before anything is deleted; pdbmMade was saved earlier because
        // psoSrc may not be read after the unlock.
        if (hbm) {
            EngUnlockSurface(psoSrc);
            DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(pdbmMade));
            EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        }
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(chip().faults().empty()) << chip().faults().front();
    };
    for (const Case& c : cases) {
        run(c);
        // Replaces the device after each case, so that heap contents and chip state do not carry
        // over into the next one.
        fresh();
    }
}

// Calls the engine never makes come through its contract refused or normalised, each on a fresh
// device, with nothing for the chip to fault on.
using EngineContract = DeviceFixture;
TEST_F(EngineContract, RefusesOrNormalisesTheCallsItNeverMakes) {
    // The first callback starts the device, and the second drains the chip before reading its
    // faults, so that words still queued are counted too.
    plat::testing::send_every_probe(driver_, kDriver, device_, [this] { return start(); }, [this] {
        chip().drain();
        return chip().faults();
    });
}

}  // namespace
}  // namespace jorvak::testing
