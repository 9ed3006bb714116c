// Blits: the exact FIFO words of each hardware path, the pixels the chip draws against the engine's
// own renderer on the same call, and the calls handed to the engine.
#include <cstring>
#include <functional>

#include "fixture.h"
#include "plat/testing/probes.h"
#include "plat/testing/screen.h"

namespace fenwyr::testing {
namespace {

class Blits : public DeviceFixture {
protected:
    // Commands are cleared after the picture is painted, so words() and headers() show only what
    // the call under test sends. Tests that compare pixels take their snapshot after this, which
    // gives both renderers the same starting picture.
    void begin(ULONG cx, ULONG cy, ULONG bpp) {
        ASSERT_TRUE(start(cx, cy, bpp));
        // A known picture on the screen: every pixel different.
        plat::testing::paint_known_picture(screen(), pdev()->cjPel);
        chip_.clear_commands();
    }
    // The screen as the engine sees it, copied into an engine bitmap.
    std::unique_ptr<plat::gdi::Bitmap> snapshot() { return plat::testing::screen_copy(screen(), pdev()->cjPel); }
    // First differing pixel between the screen and the engine's picture, or an empty string.
    std::string differs(const plat::gdi::Bitmap& ref) {
        return plat::testing::first_difference(screen(), ref, pdev()->cjPel);
    }
    // The rectangle comes by value so that tests can write it as a literal and still hand the
    // driver an address. No mask is passed, which is why the callers use a ROP4 with two equal
    // halves, such as 0xF0F0.
    BOOL blt(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL r, POINTL* src_pt, BRUSHOBJ* pbo, ROP4 rop,
             POINTL* org = nullptr) {
        return DrvBitBlt(trg, src, nullptr, pco, pxlo, &r, src_pt, nullptr, pbo, org, rop);
    }
    std::vector<uint32_t> headers() const {
        std::vector<uint32_t> v;
        for (auto& c : chip_.commands()) v.push_back(c.header());
        return v;
    }
};

// A 64 x 48 device bitmap of a 32 bpp screen, locked for a test and deleted at its end.
class DeviceBitmap {
public:
    // If creation or locking fails, so_ stays null. Tests check so() before calling surf(), which
    // reads through it.
    explicit DeviceBitmap(DHPDEV dhpdev) : hbm_(DrvCreateDeviceBitmap(dhpdev, {64, 48}, BMF_32BPP)) {
        if (hbm_) so_ = EngLockSurface(reinterpret_cast<HSURF>(hbm_));
    }
    ~DeviceBitmap() {
        if (!so_) return;
        // dhsurf is read while the surface is still locked, since so_ is not to be used after the
        // unlock. The driver's half is deleted next and the engine's handle last.
        DEVSURF* d = surf();
        EngUnlockSurface(so_);
        DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(d));
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
    }
    // A copy would hold the same handles, and the second destructor would delete the bitmap again.
    DeviceBitmap(const DeviceBitmap&) = delete;
    DeviceBitmap& operator=(const DeviceBitmap&) = delete;
    SURFOBJ* so() const { return so_; }
    DEVSURF* surf() const { return reinterpret_cast<DEVSURF*>(so_->dhsurf); }

private:
    HBITMAP hbm_;
    SURFOBJ* so_ = nullptr;
};

TEST_F(Blits, SolidFillShortcutWords) {
    begin(1024, 768, 32);
    plat::gdi::Brush red = plat::gdi::Brush::solid(0xFF0000);
    ASSERT_TRUE(blt(screen(), nullptr, nullptr, nullptr, {10, 20, 110, 70}, nullptr, red.get(), 0xF0F0));
    // Header, colour, then position and size with y and height in the upper halves. The rectangle
    // from (10, 20) to (110, 70) is 100 wide and 50 high.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4BCC8000, 0xFF0000, 20u << 16 | 10, 50u << 16 | 100}));
    // The top left pixel of the fill, row 20 and column 10, read straight from screen memory. It
    // shows that the words were carried out and not merely sent.
    EXPECT_EQ(reinterpret_cast<ULONG*>(static_cast<BYTE*>(screen()->pvScan0) + 20 * screen()->lDelta)[10], 0xFF0000u);
}

TEST_F(Blits, RasterOperationsWithoutDrawing) {
    begin(1024, 768, 32);
    // 0xAA means the destination stays as it is, so the driver has to report success without
    // sending a word.
    EXPECT_TRUE(blt(screen(), nullptr, nullptr, nullptr, {0, 0, 10, 10}, nullptr, nullptr, 0xAAAA));
    EXPECT_TRUE(words().empty());
    auto ref = snapshot();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00FF00);
    RECTL r = {5, 5, 40, 40};
    plat::gdi::Bitmap mask(64, 64, BMF_1BPP);
    // Eight bytes cover the 64 mask pixels of a row. 0x5A is 01011010, so half of the pixels
    // select the foreground operation and half the background one. For 0xF0AA the foreground, the
    // low byte, keeps the screen and the background paints the brush, so both halves leave a trace
    // to compare.
    for (LONG y = 0; y < 64; ++y) std::memset(mask.row(y), 0x5A, 8);
    POINTL pt = {0, 0};
    // A ROP4 whose two halves differ goes to the engine.
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, mask.so(), nullptr, nullptr, &r, nullptr, &pt, b.get(), nullptr, 0xF0AA));
    EXPECT_TRUE(words().empty());
    ASSERT_TRUE(EngBitBlt(ref->so(), nullptr, mask.so(), nullptr, nullptr, &r, nullptr, &pt, b.get(), nullptr, 0xF0AA));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, OnePixelBlacknessWaitsForIdle) {
    begin(1024, 768, 32);
    // The count is taken before the call because only its growth matters. The words alone would
    // look the same whether or not the driver had read the chip's status.
    uint32_t polls = chip_.status_polls();
    ASSERT_TRUE(blt(screen(), nullptr, nullptr, nullptr, {3, 4, 4, 104}, nullptr, nullptr, 0x0000));
    // The rectangle runs from (3, 4) to (4, 104), so it is 1 wide and 100 high. Blackness needs no
    // colour word, which leaves the header, the position and the size.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4B000000, 4u << 16 | 3, 100u << 16 | 1}));
    EXPECT_GT(chip_.status_polls(), polls);
}

TEST_F(Blits, OverlappingCopyToTheLowerRightStartsAtTheBottomRight) {
    begin(1024, 768, 32);
    auto ref = snapshot();
    POINTL src = {100, 100};
    // The target lies 10 right of and 5 below the source and overlaps it. Pixel (110, 105) is a
    // target and also the source of (120, 110), so a copy starting at the top left would overwrite
    // it before reading it. From the far corner the last source pixel is (199, 179) and the last
    // target pixel (209, 184), the two positions expected below.
    RECTL r = {110, 105, 210, 185};
    ASSERT_TRUE(blt(screen(), screen(), nullptr, nullptr, r, &src, nullptr, 0xCCCC));
    // Family 7F05 follows every rectangle with its wait word.
    EXPECT_EQ(words(),
              (std::vector<uint32_t>{0x48CC0020, 179u << 16 | 199, 184u << 16 | 209, 80u << 16 | 100, 0xC0020000}));
    ASSERT_TRUE(EngBitBlt(ref->so(), ref->so(), nullptr, nullptr, nullptr, &r, &src, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, ColourPatternFourToSixWideIsSentInTwoPieces) {
    begin(1024, 768, 32);
    plat::gdi::Bitmap pat(8, 8, BMF_32BPP);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) reinterpret_cast<ULONG*>(pat.row(y))[x] = 0x010101u * (y * 8 + x);
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(screen(), pat.so());
    auto ref = snapshot();
    // Five pixels wide and ten high, which the driver is expected to send as a piece 3 wide at x =
    // 20 and a piece 2 wide at x = 23.
    RECTL r = {20, 30, 25, 40};
    POINTL org = {0, 0};
    ASSERT_TRUE(blt(screen(), nullptr, nullptr, nullptr, r, nullptr, brush.get(), 0xF0F0, &org));
    std::vector<uint32_t> w = words();
    // Five words open the pattern load, 64 carry its pixels, one is the fill header, and two
    // pieces take two words each: 74 in all. The size is asserted first so that the indexes up to
    // 73 below stay inside the vector.
    ASSERT_EQ(w.size(), 5u + 64 + 1 + 4);
    EXPECT_EQ(w[0], 0x4BCC1440u);
    EXPECT_EQ(w[1], pdev()->ulPatOffset);
    EXPECT_EQ(w[4], 0x00080008u);
    EXPECT_EQ(w[69], 0x4BF00008u);
    EXPECT_EQ(w[70], 30u << 16 | 20);
    EXPECT_EQ(w[71], 10u << 16 | 3);
    EXPECT_EQ(w[72], 30u << 16 | 23);
    EXPECT_EQ(w[73], 10u << 16 | 2);
    EXPECT_EQ(chip_.commands()[1].at, 20u);  // the fill follows the pattern load at offset 20
    ASSERT_TRUE(EngBitBlt(ref->so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0xF0F0));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, PaintMapsMixesToRasterOperations) {
    begin(1024, 768, 32);
    plat::gdi::Clip clip = plat::gdi::Clip::rect({0, 0, 8, 8});
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x123456);
    // The low byte of the mix is the foreground: 0x0D is copy pen and 0x10 white. Clearing the
    // commands between calls makes front() the header of the latest one.
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0x0D0D));
    EXPECT_EQ(headers().front(), 0x4BCC8000u);  // copy pen: 0xF0, sent as the solid colour
    chip_.clear_commands();
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0x1010));
    EXPECT_EQ(headers().front(), 0x4BFF0000u);  // white
    chip_.clear_commands();
    // Mixes run from 1 to 16, so 0xFF in the background byte is outside the range, while 0x0B in
    // the foreground leaves the target alone. Only success and a chip without faults are asked
    // for, not particular words.
    ASSERT_TRUE(DrvPaint(screen(), clip.get(), b.get(), nullptr, 0xFF0B));  // out-of-range background mix
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(Blits, ScreenToDeviceBitmapAndBack) {
    begin(1024, 768, 32);
    DeviceBitmap bitmap(device_->dhpdev());
    ASSERT_NE(bitmap.so(), nullptr);
    SURFOBJ* dev = bitmap.so();
    DEVSURF* d = bitmap.surf();
    POINTL from = {300, 200}, back = {0, 0};
    RECTL whole = {0, 0, 64, 48};
    ASSERT_TRUE(DrvCopyBits(dev, screen(), nullptr, nullptr, &whole, &from));
    std::vector<uint32_t> w = words();
    EXPECT_EQ(w[0], 0x4BCC0C20u);  // new primary target, the screen as source
    // The heap's node says where the bitmap lies in video memory, so the target offset is compared
    // with it and not with a fixed number.
    EXPECT_EQ(w[1], d->pnode->ulOffset);
    // Taken after the first copy, which draws into the bitmap and should leave the screen alone.
    // If it had touched the screen by mistake, this picture would hold the damage too; what is
    // compared is the way back.
    auto ref = snapshot();
    chip_.clear_commands();
    RECTL to = {500, 400, 564, 448};
    ASSERT_TRUE(DrvCopyBits(screen(), dev, nullptr, nullptr, &to, &back));
    EXPECT_EQ(chip_.commands().front().header(), 0x4BCC0140u);  // the bitmap as a new secondary source
    POINTL pt = from;
    // The reference goes from (300, 200) to (500, 400) in one step, with no bitmap in between. It
    // matches only if the pixels survived both halves of the round trip.
    ASSERT_TRUE(EngBitBlt(ref->so(), ref->so(), nullptr, nullptr, nullptr, &to, &pt, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(differs(*ref), "");
}

TEST_F(Blits, EvictedBitmapComesBackWhenUsedAsASource) {
    begin(1024, 768, 32);
    DeviceBitmap bitmap(device_->dhpdev());
    ASSERT_NE(bitmap.so(), nullptr);
    SURFOBJ* dev = bitmap.so();
    DEVSURF* d = bitmap.surf();
    // The call returns TRUE only if each evictable node could be moved. The screen's own node is
    // permanent, so it stays where it is while the bitmap goes.
    ASSERT_TRUE(bEvictAllDeviceBitmaps(pdev()));
    // Eviction changes the DEVSURF in place, so d stays valid and its iKind shows where the pixels
    // are. Without this check the test could pass with a bitmap that had never left video memory.
    ASSERT_EQ(d->iKind, static_cast<ULONG>(DS_SYSTEM));
    POINTL pt = {0, 0};
    ASSERT_TRUE(blt(screen(), dev, nullptr, nullptr, {0, 0, 64, 48}, &pt, nullptr, 0x6666));
    EXPECT_EQ(d->iKind, static_cast<ULONG>(DS_VIDEO));
}

// What the chip cannot draw reaches the engine with the device bitmap's video memory as its target.
TEST_F(Blits, EngineDrawsIntoDeviceBitmapsThroughTheHandOverSurface) {
    begin(1024, 768, 32);
    DeviceBitmap bitmap(device_->dhpdev());
    ASSERT_NE(bitmap.so(), nullptr);
    SURFOBJ* dev = bitmap.so();
    DEVSURF* d = bitmap.surf();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00FF00);
    RECTL r = {0, 0, 64, 48};
    POINTL pt = {0, 0};
    plat::gdi::Bitmap src(64, 48, BMF_32BPP);
    std::memset(src.row(0), 0x0F, 64 * 4);
    ASSERT_TRUE(blt(dev, src.so(), nullptr, nullptr, r, &pt, b.get(), 0x1B1B));
    // No words in the FIFO means the chip took no part, so the pixel read below was put there by
    // the engine.
    EXPECT_TRUE(words().empty());
    // 0x1B over a zero target: S=0x0F0F0F0F and P=0x00FF00 in row 0.
    ULONG expected = 0;
    // Works out the operation bit by bit: P, S and D form an index from 0 to 7, and that bit of
    // 0x1B is the result. With D = 0 only indexes 0, 2, 4 and 6 occur, giving 1, 0, 1 and 0. The
    // pattern drops out, the result is the inverted source, and expected ends as 0xF0F0F0F0.
    for (unsigned i = 0; i < 32; ++i) {
        ULONG P = 0x00FF00 >> i & 1, S = 0x0F0F0F0F >> i & 1, D = 0;
        expected |= (0x1Bu >> (P << 2 | S << 1 | D) & 1) << i;
    }
    EXPECT_EQ(*reinterpret_cast<ULONG*>(d->pnode->pjCpu), expected);
    // A stretch from the device bitmap moves it to system memory first.
    RECTL big = {0, 0, 128, 96}, small = {0, 0, 64, 48};
    ASSERT_TRUE(DrvStretchBlt(screen(), dev, nullptr, nullptr, nullptr, nullptr, nullptr, &big, &small, nullptr,
                              COLORONCOLOR));
    EXPECT_EQ(d->iKind, static_cast<ULONG>(DS_SYSTEM));
    // The stretch doubles both directions, so screen pixel 1 is the second copy of bitmap pixel 0.
    // A plain copy without scaling would have put bitmap pixel 1 here.
    EXPECT_EQ(reinterpret_cast<ULONG*>(screen()->pvScan0)[1], expected);
}

// A stretch out of a device bitmap into an engine bitmap: only the source belongs to the device. The
// engine's renderer stretching the same picture between two engine bitmaps gives every pixel.
TEST_F(Blits, StretchFromDeviceBitmapIntoEngineBitmap) {
    begin(1024, 768, 32);
    DeviceBitmap bitmap(device_->dhpdev());
    ASSERT_NE(bitmap.so(), nullptr);
    SURFOBJ* dev = bitmap.so();
    DEVSURF* d = bitmap.surf();
    // Checked before the stretch, since otherwise finding DS_SYSTEM afterwards would not show that
    // the stretch had moved the bitmap.
    ASSERT_EQ(d->iKind, static_cast<ULONG>(DS_VIDEO));
    plat::gdi::Bitmap picture(64, 48, BMF_32BPP);
    // Each pixel carries its own row in bits 16 and up and its column in bits 2 and up, so a
    // wrongly chosen source pixel can be told from its neighbours.
    for (LONG y = 0; y < 48; ++y)
        for (LONG x = 0; x < 64; ++x) reinterpret_cast<ULONG*>(picture.row(y))[x] = ULONG(y) << 16 | ULONG(x) << 2;
    RECTL whole = {0, 0, 64, 48};
    POINTL origin = {0, 0};
    ASSERT_TRUE(blt(dev, picture.so(), nullptr, nullptr, whole, &origin, nullptr, 0xCCCC));

    plat::gdi::Bitmap got(150, 100, BMF_32BPP), want(150, 100, BMF_32BPP);
    // 64 x 48 grows to 144 x 96, twice the height but 2.25 times the width, so source columns
    // repeat unevenly and the choice of column is tested too. The target leaves a margin inside
    // the 150 x 100 bitmaps; the comparison covers it, so a write outside the target also fails.
    RECTL to = {3, 2, 147, 98}, from = {0, 0, 64, 48};
    ASSERT_TRUE(DrvStretchBlt(got.so(), dev, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr,
                              COLORONCOLOR));
    EXPECT_EQ(d->iKind, static_cast<ULONG>(DS_SYSTEM));  // moved out of video memory first
    ASSERT_TRUE(EngStretchBlt(want.so(), picture.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from,
                              nullptr, COLORONCOLOR));
    for (LONG y = 0; y < 100; ++y)
        ASSERT_EQ(std::memcmp(got.row(y), want.row(y), 150 * 4), 0) << "row " << y;
}

// 800 x 600 x 16 is tiled with a drawing stride (1,664 bytes) other than the engine's view of the
// screen (2,048): what the chip draws and what the engine draws land on the same pixels, and the
// display shows them.
TEST_F(Blits, TiledModeWhoseDrawingStrideDiffersFromTheEnginesView) {
    // The steps of begin() are repeated here because start() takes a fourth argument that begin()
    // does not pass on.
    ASSERT_TRUE(start(800, 600, 16, 75));
    ASSERT_TRUE(pdev()->bTiled);
    // 800 pixels of 2 bytes are 1,600 bytes, and the next multiple of 128, the tiled rounding of
    // pAllocSurfaceNode, is 1,664. If the two strides were equal, a mix-up between them would go
    // unseen, so the test insists that they differ.
    ASSERT_NE(static_cast<ULONG>(pdev()->lDelta), pdev()->ulTiledStride);
    plat::testing::paint_known_picture(screen(), pdev()->cjPel);
    auto ref = snapshot();
    chip_.clear_commands();
    POINTL src = {100, 100};
    // A copy of 400 x 380 pixels that overlaps its source, followed by a fill to the right of it.
    // Both span hundreds of rows, so an error in the stride would grow from row to row and show up
    // plainly.
    RECTL r = {110, 105, 510, 485};
    ASSERT_TRUE(blt(screen(), screen(), nullptr, nullptr, r, &src, nullptr, 0xCCCC));
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x07E0);
    ASSERT_TRUE(blt(screen(), nullptr, nullptr, nullptr, {600, 20, 790, 590}, nullptr, b.get(), 0xF0F0));
    EXPECT_FALSE(words().empty());
    ASSERT_TRUE(EngBitBlt(ref->so(), ref->so(), nullptr, nullptr, nullptr, &r, &src, nullptr, nullptr, nullptr, 0xCCCC));
    RECTL f = {600, 20, 790, 590};
    ASSERT_TRUE(EngBitBlt(ref->so(), nullptr, nullptr, nullptr, nullptr, &f, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    EXPECT_EQ(differs(*ref), "");
    sim::scanout::Frame shown = mp_.frame();
    ASSERT_EQ(shown.width, 800u);
    for (LONG y = 0; y < 600; y += 7)
        for (LONG x = 0; x < 800; x += 3) {
            // The 5-6-5 pixel is widened to 8 bits a channel: 0x07E0 has green 63, and 63 * 255 /
            // 63 = 255 gives 0x00FF00. The mask below keeps the upper 5, 6 and 5 bits, so a
            // different way of filling the low bits does not count as an error.
            USHORT v = reinterpret_cast<USHORT*>(ref->row(y))[x];
            uint32_t rgb = uint32_t((v >> 11) * 255 / 31) << 16 | uint32_t(((v >> 5) & 63) * 255 / 63) << 8 | uint32_t((v & 31) * 255 / 31);
            ASSERT_EQ(shown.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 0xF8FCF8, rgb & 0xF8FCF8) << x << ", " << y;
        }
}

// ---- the pixel table: each call drawn by the chip and by the engine's renderer on the same picture.

struct Source {
    std::unique_ptr<plat::gdi::Bitmap> bitmap;
    std::unique_ptr<plat::gdi::Xlate> xlate;
};

// Host is a bitmap in the screen's own format, which the test picks from the case's depth. Host8,
// Host4 and Host24 have a fixed depth and so bring a conversion.
enum class Src { None, Screen, Mono, Host, Host8, Host4, Host24 };
enum class Br { None, Solid, Mono, MonoTransparent, Color };
enum class Cl { Trivial, Rect, Complex };

struct Case {
    const char* name;
    ULONG bpp;
    ROP4 rop;
    Src src;
    Br brush;
    Cl clip;
    RECTL r;
    POINTL pt;
};

// A new row is a new test. Names have to stay different after the replacement of spaces at the end
// of the suite. The screen copies move up left, down right, down left and straight right, because
// the direction decides which corner an overlapping copy must start from.
const Case kCases[] = {
    {"blackness", 32, 0x0000, Src::None, Br::None, Cl::Trivial, {5, 6, 77, 80}, {}},
    {"dstinvert clipped", 16, 0x5555, Src::None, Br::None, Cl::Complex, {0, 0, 300, 200}, {}},
    {"whiteness 8bpp", 8, 0xFFFF, Src::None, Br::None, Cl::Rect, {10, 10, 200, 100}, {}},
    {"patcopy solid 16bpp", 16, 0xF0F0, Src::None, Br::Solid, Cl::Trivial, {1, 2, 333, 44}, {}},
    {"patinvert solid clipped", 32, 0x5A5A, Src::None, Br::Solid, Cl::Complex, {20, 20, 400, 300}, {}},
    {"mono pattern", 32, 0xF0F0, Src::None, Br::Mono, Cl::Trivial, {3, 7, 90, 61}, {}},
    {"mono pattern xor 8bpp", 8, 0x5A5A, Src::None, Br::Mono, Cl::Rect, {3, 7, 190, 161}, {}},
    {"colour pattern 16bpp", 16, 0xF0F0, Src::None, Br::Color, Cl::Trivial, {9, 9, 73, 31}, {}},
    {"colour pattern clipped", 32, 0xA0A0, Src::None, Br::Color, Cl::Complex, {0, 0, 260, 140}, {}},
    {"colour pattern 8bpp", 8, 0xF0F0, Src::None, Br::Color, Cl::Trivial, {2, 3, 50, 40}, {}},
    {"copy up left", 32, 0xCCCC, Src::Screen, Br::None, Cl::Trivial, {50, 40, 150, 140}, {60, 45}},
    {"copy down right clipped", 32, 0xCCCC, Src::Screen, Br::None, Cl::Complex, {60, 45, 300, 260}, {50, 40}},
    {"copy apart 16bpp", 16, 0x6666, Src::Screen, Br::None, Cl::Trivial, {400, 300, 500, 380}, {10, 10}},
    {"copy down left 8bpp", 8, 0x8888, Src::Screen, Br::None, Cl::Rect, {10, 50, 210, 150}, {20, 40}},
    {"copy right clipped 16bpp", 16, 0xCCCC, Src::Screen, Br::None, Cl::Complex, {30, 30, 330, 230}, {20, 30}},
    {"mono source", 32, 0xCCCC, Src::Mono, Br::None, Cl::Trivial, {13, 17, 113, 77}, {3, 5}},
    {"mono source 8bpp clipped", 8, 0x6666, Src::Mono, Br::None, Cl::Complex, {0, 0, 200, 120}, {0, 0}},
    {"host copy 32bpp", 32, 0xCCCC, Src::Host, Br::None, Cl::Trivial, {100, 100, 170, 150}, {5, 6}},
    {"host copy 16bpp", 16, 0xCCCC, Src::Host, Br::None, Cl::Rect, {100, 100, 170, 150}, {5, 6}},
    {"host xor 16bpp", 16, 0x6666, Src::Host, Br::None, Cl::Trivial, {100, 100, 170, 150}, {5, 6}},
    {"host 8bpp to 32bpp", 32, 0xCCCC, Src::Host8, Br::None, Cl::Trivial, {40, 50, 110, 90}, {3, 1}},
    {"host 4bpp to 32bpp", 32, 0xCCCC, Src::Host4, Br::None, Cl::Trivial, {41, 50, 110, 90}, {3, 1}},
    {"host 24bpp to 32bpp", 32, 0xCCCC, Src::Host24, Br::None, Cl::Complex, {41, 50, 110, 90}, {3, 1}},
    {"rop b8", 32, 0xB8B8, Src::Mono, Br::Solid, Cl::Trivial, {40, 40, 140, 90}, {8, 3}},
    {"rop e2", 32, 0xE2E2, Src::Mono, Br::Solid, Cl::Trivial, {40, 40, 140, 90}, {8, 3}},
    {"engine rop", 32, 0x1B1B, Src::Screen, Br::Solid, Cl::Trivial, {40, 40, 140, 90}, {8, 3}},
};

class PixelTable : public Blits, public ::testing::WithParamInterface<Case> {};

// Doubles as a mask that cuts test colours to the depth of the screen: 0x12345678 becomes 0x5678
// at 16 bpp and 0x78 at 8 bpp.
ULONG ulWhite(ULONG bpp) { return bpp == 8 ? 0xFF : bpp == 16 ? 0xFFFF : 0xFFFFFFFF; }

// The driver draws on the screen and the engine on a copy taken beforehand, with the same
// arguments. The case passes when the pictures agree, the chip reports no fault, and the FIFO was
// used or left alone as expected.
TEST_P(PixelTable, ChipMatchesTheEngine) {
    const Case& c = GetParam();
    ULONG cx = c.bpp == 8 ? 640 : 1024, cy = c.bpp == 8 ? 480 : 768;
    begin(cx, cy, c.bpp);
    auto ref = snapshot();

    Source s;
    // Fills whole rows of lDelta bytes, padding included, so the same code serves each format. The
    // values repeat from run to run and are cut to a byte: x = 8, y = 1 gives 248 + 17 + 5 = 270,
    // stored as 14.
    auto fill = [&](ULONG fmt, LONG w, LONG h) {
        s.bitmap = std::make_unique<plat::gdi::Bitmap>(w, h, fmt);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < s.bitmap->so()->lDelta; ++x) s.bitmap->row(y)[x] = static_cast<BYTE>(x * 31 + y * 17 + 5);
    };
    std::vector<ULONG> table;
    for (ULONG i = 0; i < 256; ++i) table.push_back((i * 0x01030507u) & ulWhite(32));
    switch (c.src) {
    case Src::Mono:
        fill(BMF_1BPP, 200, 200);
        s.xlate = std::make_unique<plat::gdi::Xlate>(plat::gdi::Xlate::table({0, ulWhite(c.bpp)}));
        break;
    case Src::Host: fill(c.bpp == 32 ? BMF_32BPP : c.bpp == 16 ? BMF_16BPP : BMF_8BPP, 200, 200); break;
    case Src::Host8:
        fill(BMF_8BPP, 200, 200);
        s.xlate = std::make_unique<plat::gdi::Xlate>(plat::gdi::Xlate::table(table));
        break;
    case Src::Host4:
        fill(BMF_4BPP, 200, 200);
        // A 4 bpp pixel can name only 16 colours, so the table is cut to that length.
        table.resize(16);
        s.xlate = std::make_unique<plat::gdi::Xlate>(plat::gdi::Xlate::table(table));
        break;
    case Src::Host24: fill(BMF_24BPP, 200, 200); break;
    default: break;
    }
    SURFOBJ* src = c.src == Src::Screen ? screen() : s.bitmap ? s.bitmap->so() : nullptr;
    // When the screen is the source, the reference must read from its own copy: by then the driver
    // has already drawn on the real screen, and the engine would pick up changed pixels.
    SURFOBJ* src_ref = c.src == Src::Screen ? ref->so() : src;

    plat::gdi::Bitmap pat(8, 8, c.brush == Br::Color ? screen()->iBitmapFormat : BMF_1BPP);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < pat.so()->lDelta; ++x) pat.row(y)[x] = static_cast<BYTE>(0x35 * (y + 1) + x * 0x4B);
    // Declared ahead of the brush made from it, so it is destroyed after it.
    plat::gdi::Xlate mono_colors = plat::gdi::Xlate::table({0x12345678 & ulWhite(c.bpp), 0x9ABCDEF0 & ulWhite(c.bpp)});
    std::optional<plat::gdi::Brush> brush;
    if (c.brush == Br::Solid) brush.emplace(plat::gdi::Brush::solid(0x00C0FFEE & ulWhite(c.bpp)));
    if (c.brush == Br::Mono || c.brush == Br::MonoTransparent) brush.emplace(plat::gdi::Brush::pattern(screen(), pat.so(), mono_colors.get()));
    if (c.brush == Br::Color) brush.emplace(plat::gdi::Brush::pattern(screen(), pat.so()));
    BRUSHOBJ* pbo = brush ? brush->get() : nullptr;

    // The three rectangles of the complex clip do not overlap, so an inverting operation touches a
    // pixel at most once. The first two share rows 30 to 59, which gives some rows two separate
    // spans.
    plat::gdi::Clip clip = c.clip == Cl::Trivial ? plat::gdi::Clip::trivial()
                           : c.clip == Cl::Rect  ? plat::gdi::Clip::rect({15, 12, 180, 120})
                                                 : plat::gdi::Clip::complex({{0, 0, 100, 60}, {120, 30, 260, 90}, {40, 100, 400, 230}});
    POINTL org = {3, 5}, pt = c.pt;
    RECTL r = c.r;
    XLATEOBJ* pxlo = s.xlate ? s.xlate->get() : nullptr;
    ASSERT_TRUE(DrvBitBlt(screen(), src, nullptr, clip.get(), pxlo, &r, &pt, nullptr, pbo, &org, c.rop)) << c.name;
    // Both calls receive these by pointer, so they are set again to give the engine the same input
    // whatever the driver did with them.
    pt = c.pt;
    r = c.r;
    ASSERT_TRUE(EngBitBlt(ref->so(), src_ref, nullptr, clip.get(), pxlo, &r, &pt, nullptr, pbo, &org, c.rop)) << c.name;
    EXPECT_EQ(differs(*ref), "") << c.name;
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(chip_.faults().empty()) << c.name << ": " << chip_.faults().front();
    // Only the engine's own operations, and same-format copies below 32 bpp (the processor's), bypass the FIFO.
    bool bypass = c.rop == 0x1B1B || (c.src == Src::Host && c.rop == 0xCCCC && c.bpp != 32);
    // Tested in both directions. A case meant for the chip that quietly went to the engine would
    // have matching pixels, and only the empty FIFO would give it away.
    EXPECT_EQ(words().empty(), bypass) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Calls, PixelTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "rop b8" becomes rop_b8.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Calls the engine never makes come through its contract refused or normalised, each on a fresh
// device, with nothing for the chip to fault on.
using EngineContract = DeviceFixture;
TEST_F(EngineContract, RefusesOrNormalisesTheCallsItNeverMakes) {
    // The two lambdas give the probe sender a way to start the device and to read the chip's
    // faults; the calls themselves are kept outside this test.
    plat::testing::send_every_probe(driver_, kDriver, device_, [this] { return start(); }, [this] { return chip_.faults(); });
}

}  // namespace
}  // namespace fenwyr::testing
