// The hardware pointer: shapes the cursor takes and declines, where it lands (as the display shows it,
// against the scan-out composing the engine's own masks), the edges of the screen, a panel's
// expansion and a panned viewport, and the hot-key poll that hides it.
#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "plat/testing/screen.h"

namespace fenwyr::testing {
namespace {

// A monochrome pointer mask: AND rows, then XOR rows, with every kind of pixel (transparent,
// black, white, inverting) in a pattern that shows any shift of a row or a column.
struct Shape {
    LONG cx, cy;
    std::unique_ptr<plat::gdi::Bitmap> mask;
    Shape(LONG w, LONG h) : cx(w), cy(h), mask(std::make_unique<plat::gdi::Bitmap>(w, 2 * h, BMF_1BPP)) {
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                bool a = x > y || (x + 2 * y) % 7 == 0, b = (x * 3 + y) % 5 < 2;
                set(x, y, a);
                set(x, y + h, b);
            }
    }
    void set(LONG x, LONG y, bool bit) {
        BYTE& j = mask->row(y)[x / 8];
        j = static_cast<BYTE>(bit ? j | 0x80 >> (x % 8) : j & ~(0x80 >> (x % 8)));
    }
    bool bit(LONG x, LONG y) const { return mask->row(y)[x / 8] >> (7 - x % 8) & 1; }
    // The shape as the scan-out's own pointer layer with its top-left at (x, y).
    sim::scanout::Pointer layer(int32_t x, int32_t y) const {
        sim::scanout::Pointer p;
        p.x = x, p.y = y;
        p.width = static_cast<uint32_t>(cx), p.height = static_cast<uint32_t>(cy);
        size_t row = (p.width + 7) / 8;
        p.and_mask.assign(row * p.height, 0);
        p.xor_mask.assign(row * p.height, 0);
        for (LONG r = 0; r < cy; ++r)
            for (LONG c = 0; c < cx; ++c) {
                if (bit(c, r)) p.and_mask[r * row + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
                if (bit(c, r + cy)) p.xor_mask[r * row + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
            }
        return p;
    }
};

class Pointer : public DeviceFixture {
protected:
    explicit Pointer(sim::fenwyr::MiniportConfig config = {}) : DeviceFixture() { mp_.config() = std::move(config); }
    void begin(ULONG cx = 1024, ULONG cy = 768, ULONG bpp = 32) {
        ASSERT_TRUE(start(cx, cy, bpp));
        plat::testing::paint_known_picture(screen(), pdev()->cjPel);
    }
    ULONG shape(const Shape& s, LONG xHot, LONG yHot, LONG x, LONG y, FLONG fl = SPS_CHANGE, SURFOBJ* color = nullptr) {
        return DrvSetPointerShape(screen(), s.mask->so(), color, nullptr, xHot, yHot, x, y, nullptr, fl);
    }
    void move(LONG x, LONG y) { DrvMovePointer(screen(), x, y, nullptr); }
    bool on() const { return chip_.crtc(0x45) & 1; }
    LONG cursor_x() const { return (chip_.crtc(0x46) & 7) << 8 | chip_.crtc(0x47); }
    LONG cursor_y() const { return (chip_.crtc(0x48) & 7) << 8 | chip_.crtc(0x49); }
    // What the display shows against the scan-out composing the same screen with the shape's
    // top-left at (x, y).
    std::string shown_against(const Shape& s, int32_t x, int32_t y) {
        sim::scanout::Frame got = mp_.frame();
        sim::scanout::Layers want;
        want.primary = chip_.primary(static_cast<uint32_t>(pdev()->cxScreen), static_cast<uint32_t>(pdev()->cyScreen));
        want.pointer = s.layer(x, y);
        sim::scanout::Frame ref = sim::scanout::compose(want);
        if (got.width != ref.width || got.height != ref.height) return "frame size differs";
        for (uint32_t py = 0; py < ref.height; ++py)
            for (uint32_t px = 0; px < ref.width; ++px)
                if (got.at(px, py) != ref.at(px, py))
                    return "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") differs";
        return "";
    }
};

TEST_F(Pointer, SmallShapeSitsWithItsHotSpotInTheMiddleOfTheImage) {
    begin();
    Shape s(32, 32);
    EXPECT_TRUE(on());  // enabled transparent after the surface came up
    ASSERT_EQ(shape(s, 5, 7, 100, 100), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    EXPECT_EQ(cursor_x(), 68);
    EXPECT_EQ(cursor_y(), 68);
    EXPECT_TRUE(on());
    EXPECT_EQ(shown_against(s, 95, 93), "");
    move(300, 200);
    EXPECT_EQ(shown_against(s, 295, 193), "");
    // Image address in 1 KB units: the kilobyte at the end of usable memory.
    EXPECT_EQ((chip_.crtc(0x4C) << 8 | chip_.crtc(0x4D)) * 1024u, pdev()->cjOffscreenLimit);
}

TEST_F(Pointer, WideShapeIsLoadedAtTheImageOrigin) {
    begin(1024, 768, 16);
    Shape s(48, 40);
    ASSERT_EQ(shape(s, 20, 3, 500, 400), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    EXPECT_EQ(cursor_x(), 480);
    EXPECT_EQ(cursor_y(), 397);
    EXPECT_EQ(shown_against(s, 480, 397), "");
}

TEST_F(Pointer, TopAndLeftEdgesShowThePointerFromAnOffsetIntoItsImage) {
    begin();
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 50, 50), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    move(3, 2);  // hot spot (32, 32) of the image
    EXPECT_EQ(cursor_x(), 0);
    EXPECT_EQ(cursor_y(), 0);
    EXPECT_EQ(chip_.crtc(0x4E), 29);
    EXPECT_EQ(chip_.crtc(0x4F), 30);
    EXPECT_EQ(shown_against(s, 3, 2), "");
}

TEST_F(Pointer, HideAndShow) {
    begin();
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 50, 50), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    move(-1, -1);
    EXPECT_FALSE(on());
    EXPECT_FALSE(mp_.frame().pixels.empty());
    EXPECT_EQ(shown_against(Shape(8, 1), -100, -100), "");  // nothing of the pointer on the screen
    // Shown again on the next move, after a vertical retrace.
    chip_.stop_display(true);
    move(60, 70);
    EXPECT_TRUE(on());
    EXPECT_EQ(shown_against(s, 60, 70), "");
    // The CRT index another sequence left selected survives the entry point.
    WRITE_REGISTER_UCHAR(pdev()->pjMmio + VGA_CRTC, 0x31);
    move(61, 70);
    EXPECT_EQ(READ_REGISTER_UCHAR(pdev()->pjMmio + VGA_CRTC), 0x31);
}

TEST_F(Pointer, ShapesTheCursorCannotShowAreDeclinedAndHideIt) {
    begin();
    Shape good(32, 32), wide(72, 16), tall(32, 64), odd(20, 16);
    plat::gdi::Bitmap color(32, 32, BMF_32BPP);
    struct {
        const char* name;
        const Shape& s;
        FLONG fl;
        SURFOBJ* color;
    } cases[] = {{"colour", good, SPS_CHANGE, color.so()},
                 {"wider than 64", wide, SPS_CHANGE, nullptr},
                 {"128 rows", tall, SPS_CHANGE, nullptr},
                 {"not a multiple of 8", odd, SPS_CHANGE, nullptr},
                 {"no change flag", good, 0, nullptr}};
    for (auto& c : cases) {
        ASSERT_EQ(shape(good, 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE)) << c.name;
        EXPECT_EQ(shape(c.s, 0, 0, 10, 10, c.fl, c.color), static_cast<ULONG>(SPS_DECLINE)) << c.name;
        EXPECT_FALSE(on()) << c.name;
    }
    EXPECT_EQ(DrvSetPointerShape(screen(), nullptr, nullptr, nullptr, 0, 0, 10, 10, nullptr, SPS_CHANGE),
              static_cast<ULONG>(SPS_DECLINE));
}

TEST_F(Pointer, ModeSetResetsTheCursorAndTheMiniportsWord) {
    begin();
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(on());
    EXPECT_EQ(mp_.miniport_words()[2], 0u);
    const ULONG* image = reinterpret_cast<const ULONG*>(chip_.vram() + pdev()->cjOffscreenLimit);
    for (ULONG i = 0; i < 256; ++i) ASSERT_EQ(image[i], 0x0000FFFFu) << i;
}

class Device7F09 : public Pointer {
protected:
    Device7F09() : Pointer(config()) {}
    static sim::fenwyr::MiniportConfig config() {
        sim::fenwyr::MiniportConfig k;
        k.device_id = 0x7F09;
        return k;
    }
};

TEST_F(Device7F09, WidthsAreMultiplesOfSixteen) {
    begin();
    EXPECT_EQ(shape(Shape(48, 16), 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    EXPECT_EQ(shape(Shape(40, 16), 0, 0, 10, 10), static_cast<ULONG>(SPS_DECLINE));
}

class LowMemory : public Pointer {
protected:
    LowMemory() : Pointer(config()) {}
    static sim::fenwyr::MiniportConfig config() {
        sim::fenwyr::MiniportConfig k;
        k.modes[3].driver_flags = DRV_LOW_MEMORY;  // 1024 x 768 x 32: no room for a cursor
        return k;
    }
};

TEST_F(LowMemory, EveryShapeIsDeclined) {
    begin();
    EXPECT_EQ(shape(Shape(32, 32), 0, 0, 10, 10), static_cast<ULONG>(SPS_DECLINE));
    move(20, 20);
    EXPECT_FALSE(on());
}

// ---- a flat panel: the mode's expansion, the pointer mapped onto it, and a panned viewport

struct PanelCase {
    const char* name;
    uint32_t width, height, panel_w, panel_h, panel_mode, code_h, code_v;
    ULONG h_ratio, v_ratio;
    LONG h_offset, v_offset;
};
const PanelCase kPanels[] = {
    {"800 on 1024, codes 4 and 6", 800, 600, 1024, 768, 2, 4, 6, 0x50004, 0x50004, 8, 9},
    {"1280 on 1400 stays 1:1", 1280, 1024, 1400, 1050, 2, 4, 6, 0x10001, 0x10001, 56, 13},
    {"640 on 1280, unknown code", 640, 480, 1280, 1024, 2, 1, 8, 0x20001, 0x20001, 0, 32},
    {"expansion not allowed", 800, 600, 1024, 768, 1, 4, 6, 0x10001, 0x10001, 112, 84},
    {"no expansion at all", 800, 600, 1024, 768, 3, 4, 6, 0x10001, 0x10001, 0, 0},
};

class Panel : public Pointer, public ::testing::WithParamInterface<PanelCase> {
protected:
    Panel() : Pointer(config()) {}
    static sim::fenwyr::MiniportConfig config() {
        const PanelCase& c = GetParam();
        sim::fenwyr::MiniportConfig k;
        k.outputs = 0x2;
        k.panel_size[0] = static_cast<uint16_t>(c.panel_w), k.panel_size[1] = static_cast<uint16_t>(c.panel_h);
        k.panel_mode = c.panel_mode, k.expansion_h = c.code_h, k.expansion_v = c.code_v;
        k.modes.insert(k.modes.begin(), {20, c.width, c.height, 32, 60});
        return k;
    }
};

TEST_P(Panel, ModeIsExpandedAndThePointerMappedOntoThePanel) {
    const PanelCase& c = GetParam();
    begin(c.width, c.height, 32);
    EXPECT_EQ(pdev()->ulHRatio, c.h_ratio);
    EXPECT_EQ(pdev()->ulVRatio, c.v_ratio);
    EXPECT_EQ(pdev()->lHOffset, c.h_offset);
    EXPECT_EQ(pdev()->lVOffset, c.v_offset);
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 40, 40), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    move(400, 300);
    LONG x = 400 * static_cast<LONG>(c.h_ratio >> 16) / static_cast<LONG>(c.h_ratio & 0xFFFF) + c.h_offset;
    LONG y = 300 * static_cast<LONG>(c.v_ratio >> 16) / static_cast<LONG>(c.v_ratio & 0xFFFF) + c.v_offset;
    EXPECT_EQ(cursor_x(), x - 32);
    EXPECT_EQ(cursor_y(), y - 32);
    // The panel shows each mode pixel where the ratios and offsets put it.
    move(-1, -1);
    sim::scanout::Frame f = mp_.frame();
    sim::scanout::Layers mode;
    mode.primary = chip_.primary(c.width, c.height);
    sim::scanout::Frame m = sim::scanout::compose(mode);
    ASSERT_GT(std::count_if(m.pixels.begin(), m.pixels.end(), [](uint32_t p) { return p != 0; }), 0);
    if (c.panel_mode == 3) {
        EXPECT_EQ(f.pixels, m.pixels);
        return;
    }
    ASSERT_EQ(f.width, c.panel_w);
    ASSERT_EQ(f.height, c.panel_h);
    ULONG num = c.h_ratio >> 16, den = c.h_ratio & 0xFFFF, vnum = c.v_ratio >> 16, vden = c.v_ratio & 0xFFFF;
    const uint32_t left = static_cast<uint32_t>(c.h_offset), top = static_cast<uint32_t>(c.v_offset);
    const uint32_t right = left + c.width * num / den, bottom = top + c.height * vnum / vden;
    // Every panel pixel: the mode's pixel the ratios map it to, black around the mode.
    size_t wrong = 0, border = 0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            if (x < left || x >= right || y < top || y >= bottom) {
                border += f.at(x, y) != 0;
                continue;
            }
            wrong += f.at(x, y) != m.at((x - left) * den / num, (y - top) * vden / vnum);
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(border, 0u);
}

INSTANTIATE_TEST_SUITE_P(Panels, Panel, ::testing::ValuesIn(kPanels), CaseName());

class Panning : public Pointer {
protected:
    Panning() : Pointer(config()) {}
    static sim::fenwyr::MiniportConfig config() {
        sim::fenwyr::MiniportConfig k;
        k.outputs = 0x2;
        k.panning.enabled = 1;
        k.panning.width = 800, k.panning.height = 600;
        return k;
    }
};

// A linear primary starts at any pixel.
TEST_F(Panning, PointerDragsTheViewportAlong) {
    ASSERT_TRUE(start(1024, 768, 32, 43));
    ASSERT_FALSE(pdev()->bTiled);
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    move(900, 100);  // past the right edge: the viewport follows
    EXPECT_EQ(pdev()->pan.x, 101);
    EXPECT_EQ(pdev()->pan.y, 0);
    EXPECT_TRUE(pdev()->pan.bActive);
    EXPECT_EQ(chip_.registers().peek(0x81C0), 101u * 4);
    EXPECT_EQ(cursor_x(), 799 - 32);  // the pointer at the viewport's right edge
    move(1023, 767);  // the far corner
    EXPECT_EQ(pdev()->pan.x, 224);
    EXPECT_EQ(pdev()->pan.y, 168);
    EXPECT_EQ(chip_.registers().peek(0x81C0), 168u * 4096 + 224u * 4);
    move(0, 0);  // back home
    EXPECT_EQ(pdev()->pan.x, 0);
    EXPECT_FALSE(pdev()->pan.bActive);
    EXPECT_EQ(chip_.registers().peek(0x81C0), 0u);
}

// A viewport whose right or bottom edge leaves a partial column or row of tiles gets the panel's
// timing trimmed while it is there, and the saved values back when it leaves.
class PanningPartialTiles : public Pointer {
protected:
    PanningPartialTiles() : Pointer(config()) {}
    static sim::fenwyr::MiniportConfig config() {
        sim::fenwyr::MiniportConfig k;
        k.outputs = 0x2;
        k.panning.enabled = 1;
        k.panning.width = 790, k.panning.height = 600;
        return k;
    }
};

TEST_F(PanningPartialTiles, PanelTimingFollowsTheViewport) {
    ASSERT_TRUE(start(1024, 768, 32, 43));
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    chip_.set_crtc(0x01, 0x7F), chip_.set_crtc(0x07, 0x1F), chip_.set_crtc(0x12, 0x57), chip_.set_crtc(0x5E, 0x02);
    move(1023, 767);  // the far corner: both edges partial
    // Columns: 790 / 8 - (790 + 256 - 1024) / 8 - 1; rows: 599 - 8 = 0x24F.
    EXPECT_EQ(chip_.crtc(0x01), 95);
    EXPECT_EQ(chip_.seq(0x54) & 0x10, 0);
    EXPECT_EQ(chip_.crtc(0x12), 0x4F);
    EXPECT_EQ(chip_.crtc(0x07), (0x1F & 0xBD) | 0x40);  // bit 9 of the row count; bit 8 is clear
    EXPECT_EQ(chip_.crtc(0x5E), 0x00);
    EXPECT_EQ(chip_.seq(0x56) & 0x10, 0);
    move(0, 0);  // home: the saved timing back
    EXPECT_EQ(chip_.crtc(0x01), 0x7F);
    EXPECT_EQ(chip_.crtc(0x07), 0x1F);
    EXPECT_EQ(chip_.crtc(0x12), 0x57);
    EXPECT_EQ(chip_.crtc(0x5E), 0x02);
    EXPECT_EQ(chip_.crtc(0x11) & 0x80, 0);  // unlocked and locked again as it was
}

// A tiled primary starts on a whole tile (32 pixels by 16 lines at 32 bpp); a viewport whose edge
// falls inside a tile takes the next one.
TEST_F(Panning, TiledPrimaryStartsOnWholeTiles) {
    begin(1024, 768, 32);
    ASSERT_TRUE(pdev()->bTiled);
    Shape s(32, 32);
    ASSERT_EQ(shape(s, 0, 0, 10, 10), static_cast<ULONG>(SPS_ACCEPT_NOEXCLUDE));
    move(900, 100);
    EXPECT_EQ(pdev()->pan.x, 128);
    EXPECT_EQ(chip_.registers().peek(0x81C0), 128u * 64);
    EXPECT_EQ(cursor_x(), 900 - 128 - 32);
    move(1023, 767);
    EXPECT_EQ(pdev()->pan.x, 224);
    EXPECT_EQ(pdev()->pan.y, 160);
    EXPECT_EQ(chip_.registers().peek(0x81C0), 160u * 4096 + 224u * 64);
    move(0, 0);  // home, the driver-wide timing overrides undone for the next device
}

}  // namespace
}  // namespace fenwyr::testing
