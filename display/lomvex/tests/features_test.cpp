// The hardware pointer and the cursor override, the palette and the gamma ramp, and the escape with
// short and hostile buffers.
#include <cstring>

#include "fixture.h"

namespace lomvex::testing {
namespace {

constexpr ULONG kEscape = 0x6307;

std::vector<BYTE> packet(ULONG sub, ULONG op, size_t size = 8) {
    std::vector<BYTE> p(size < 8 ? 8 : size);
    std::memcpy(p.data(), &sub, 4);
    std::memcpy(p.data() + 4, &op, 4);
    p.resize(size);
    return p;
}

class Features : public DeviceFixture {
protected:
    using DeviceFixture::DeviceFixture;
    ULONG escape(std::vector<BYTE> in, ULONG cjOut, std::vector<BYTE>* out = nullptr) {
        std::vector<BYTE> buffer(cjOut);
        ULONG r = DrvEscape(screen(), kEscape, ULONG(in.size()), in.empty() ? nullptr : in.data(), cjOut,
                            cjOut ? buffer.data() : nullptr);
        if (out) *out = buffer;
        return r;
    }
    size_t requests(ULONG code) const {
        size_t n = 0;
        for (const auto& c : plat::gdi::ioctl_calls(kDriver)) n += c.code == code;
        return n;
    }
    // The last SET_COLOR_REGISTERS block the driver sent.
    std::vector<uint8_t> last_clut() const {
        std::vector<uint8_t> in;
        for (const auto& c : plat::gdi::ioctl_calls(kDriver))
            if (c.code == IOCTL_VIDEO_SET_COLOR_REGISTERS) in = c.input;
        return in;
    }
    ULONG cursor(unsigned path, unsigned entry) { return engine().cursor(path, entry); }
};

// An integrated chip whose video bridge is fitted: the miniport serves the cursor override.
class WithBridge : public Features {
protected:
    WithBridge() : Features(config(), [](sim::orvane::Adapter& a) { a.seq(0x17) = 0x01; }) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = 0x7C04;
        return c;
    }
};

TEST_F(Features, MonochromePointerImageAndPosition) {
    ASSERT_TRUE(start(1024, 768, 32));
    auto owned = std::make_unique<plat::gdi::Bitmap>(32, 64, BMF_1BPP);
    plat::gdi::Bitmap& mask = *owned;  // AND over XOR, 32 x 32
    for (LONG y = 0; y < 32; ++y) {
        std::memset(mask.row(y), 0x0F, 4);
        std::memset(mask.row(32 + y), 0xF0, 4);
    }
    ULONG r = DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 2, 3, 100, 50, nullptr, 0);
    EXPECT_EQ(r, (ULONG)SPS_ACCEPT_NOEXCLUDE);
    const BYTE* img = pdev()->pjCursor;
    EXPECT_EQ(img[0], 0x0F);
    EXPECT_EQ(img[4], 0xFF);  // right half transparent
    EXPECT_EQ(img[8], 0xF0);
    EXPECT_EQ(img[12], 0x00);
    EXPECT_EQ(img[40 * 16], 0xFF);  // rows 32-63 transparent
    EXPECT_EQ(img[40 * 16 + 8], 0x00);
    ULONG control = cursor(1, 0);
    EXPECT_EQ(control & 0xFFFF, ULONG(pdev()->pjCursor - pdev()->pjVideoRam) >> 10);
    EXPECT_EQ(control & 0xC0000000, 0x40000000u);
    EXPECT_EQ(cursor(1, 2), 0xFFFFFFu);
    EXPECT_EQ(cursor(1, 3), 98u);
    EXPECT_EQ(cursor(1, 4), 47u);
    // Cut off at the left: position 0 with the skipped columns.
    DrvMovePointer(screen(), -3, 60, nullptr);
    EXPECT_EQ(cursor(1, 3), 5u << 16);
    DrvMovePointer(screen(), -1, 0, nullptr);
    EXPECT_EQ(cursor(1, 3), 0xFFFu);
    // No mask: hidden and declined.
    EXPECT_EQ(DrvSetPointerShape(screen(), nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0), (ULONG)SPS_DECLINE);
    EXPECT_EQ(cursor(1, 0) & 0x40000000, 0u);
    owned.reset();
    expect_clean();
}

TEST_F(Features, InterlacedModeHasNoHardwarePointer) {
    ASSERT_TRUE(start(1024, 768, 32, 43));
    EXPECT_EQ(pdev()->bInterlaced, 1u);
    plat::gdi::Bitmap mask(32, 64, BMF_1BPP);
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 0, 0, 1, 1, nullptr, 0), (ULONG)SPS_ERROR);
}

TEST_F(Features, ColourPointerLimits) {
    ASSERT_TRUE(start(1024, 768, 32));
    struct Case {
        LONG cx, cy;
        ULONG result;
    } cases[] = {{32, 32, SPS_ACCEPT_NOEXCLUDE}, {16, 8, SPS_ACCEPT_NOEXCLUDE}, {33, 32, SPS_DECLINE}, {32, 33, SPS_DECLINE}};
    for (const Case& c : cases) {
        plat::gdi::Bitmap color(c.cx, c.cy, BMF_32BPP), mask(c.cx, 2 * c.cy, BMF_1BPP);
        for (LONG y = 0; y < c.cy; ++y)
            for (LONG x = 0; x < c.cx; ++x) reinterpret_cast<ULONG*>(color.row(y))[x] = 0x00ABCDEF;
        std::memset(mask.row(0), 0x80, 1);
        EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), color.so(), nullptr, 0, 0, 10, 10, nullptr, 0), c.result);
        if (c.cx == 16) {
            // Placed at the bottom right of the 32 x 32 image; the first pixel carries the mask bit.
            const ULONG* img = reinterpret_cast<const ULONG*>(pdev()->pjCursor);
            EXPECT_EQ(img[(32 - 8) * 32 + 16], 0x01ABCDEFu);
            EXPECT_EQ(img[(32 - 8) * 32 + 17], 0x00ABCDEFu);
            EXPECT_EQ(cursor(1, 0) & 0xF0000000, 0xF0000000u);
        }
    }
}

TEST_F(Features, EightBitsTakeOnlyMonochromeShapesAndLoadThePalette) {
    ASSERT_TRUE(start(640, 480, 8));
    plat::gdi::Bitmap color(8, 8, BMF_8BPP), mask(8, 16, BMF_1BPP);
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), color.so(), nullptr, 0, 0, 1, 1, nullptr, 0), (ULONG)SPS_DECLINE);
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 0, 0, 1, 1, nullptr, 0), (ULONG)SPS_ACCEPT_NOEXCLUDE);
    std::vector<uint8_t> clut = last_clut();
    ASSERT_EQ(clut.size(), 1032u);
    EXPECT_EQ(clut[0] | clut[1] << 8, 256);
    // Entry 100 of the default palette is (128, 128, 64), entry 9 (166, 202, 240).
    EXPECT_EQ(clut[4 + 400], 128);
    EXPECT_EQ(clut[4 + 402], 64);
    EXPECT_EQ(clut[4 + 36], 166);
    EXPECT_EQ(clut[4 + 38], 240);
    EXPECT_GE(adapter().dac_writes().size(), 1u + 3 * 256);
    // A palette change of five entries: the whole block, then device bitmaps leave video memory.
    ASSERT_TRUE(start_directdraw());
    HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {32, 32}, BMF_8BPP);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* dev = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    HPALETTE hpal = device_->devinfo().hpalDefault;
    plat::gdi::palette_set(hpal, 10, {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0x654321});
    ASSERT_TRUE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 10, 5));
    clut = last_clut();
    ASSERT_EQ(clut.size(), 1032u);
    EXPECT_EQ(clut[0], 5);
    EXPECT_EQ(clut[2], 10);
    EXPECT_EQ(clut[4], 0xFF);
    EXPECT_EQ(reinterpret_cast<OH*>(dev->dhsurf)->flType, (ULONG)OH_SYSTEM);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 250, 10));
    DrvDeleteDeviceBitmap(dev->dhsurf);
    EngUnlockSurface(dev);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

TEST_F(Features, PaletteBlocksLeaveNothingBehind) {
    ASSERT_TRUE(start(640, 480, 8));
    HPALETTE hpal = device_->devinfo().hpalDefault;
    ASSERT_TRUE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 0, 256));
    expect_clean();
}

TEST_F(Features, GammaRampTakesTheHighBytes) {
    ASSERT_TRUE(start(1024, 768, 32));
    std::vector<USHORT> ramp(768);
    for (int i = 0; i < 256; ++i) ramp[i] = ramp[256 + i] = ramp[512 + i] = USHORT(i << 8 | 0xFF);
    ramp[0] = 0x12FF;
    ASSERT_TRUE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, ramp.data()));
    std::vector<uint8_t> clut = last_clut();
    ASSERT_EQ(clut.size(), 1032u);
    EXPECT_EQ(clut[4], 0x12);
    EXPECT_EQ(clut[4 + 4 * 200 + 1], 200);
    EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), 2, ramp.data()));
    EXPECT_NE(printed().find("DrvIcmSetDeviceGammaRamp\n"), std::string::npos);
}

TEST_F(Features, EscapeFiltersAndChecksBuffers) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::ioctl_clear_calls(kDriver);
    std::vector<BYTE> out;
    struct Case {
        const char* what;
        ULONG esc;
        std::vector<BYTE> in;
        ULONG cjOut;
        ULONG result;
        bool reaches;
    } cases[] = {
        {"other escape", 0x6306, packet(0, 0), 802, 0, false},
        {"no sub-function", kEscape, {1, 2}, 4, 0, false},
        {"video colour, 21 bytes", kEscape, packet(8, 0, 21), 8, 1, false},
        {"video colour, 20 bytes", kEscape, packet(8, 1, 20), 8, 0, false},
        {"video colour, short reply", kEscape, packet(8, 0, 21), 7, 0, false},
        {"unnamed sub-function 11", kEscape, packet(11, 0), 8, 0, false},
        {"unnamed sub-function 12", kEscape, packet(12, 0), 8, 0, false},
        {"sub-function far out", kEscape, packet(0xFFFFFFFF, 0), 8, 0, false},
        {"information, short reply", kEscape, packet(0, 0), 801, 0, true},
        {"information", kEscape, packet(0, 0), 802, 1, true},
    };
    for (Case& c : cases) {
        plat::gdi::ioctl_clear_calls(kDriver);
        std::vector<BYTE> buffer(c.cjOut);
        ULONG r = DrvEscape(screen(), c.esc, ULONG(c.in.size()), c.in.data(), c.cjOut, buffer.data());
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(!plat::gdi::ioctl_calls(kDriver).empty(), c.reaches) << c.what;
    }
    // No buffers at all.
    EXPECT_EQ(DrvEscape(screen(), kEscape, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(DrvEscape(screen(), kEscape, 64, nullptr, 0, nullptr), 0u);
}

TEST_F(Features, CursorOverrideRefusedWithoutABridge) {
    ASSERT_TRUE(start(1024, 768, 32));
    // The layout asked and orvane refused: no override share.
    EXPECT_EQ(pdev()->bCursorOverride, 0u);
    std::vector<BYTE> out;
    EXPECT_EQ(escape(packet(18, 0), 4, &out), 0u);
    EXPECT_EQ(pdev()->ulCursorOverrideState, 0u);
}

TEST_F(WithBridge, CursorOverrideArmsTakesTheNextShapeAndReleases) {
    ASSERT_TRUE(start(1024, 768, 32));
    EXPECT_EQ(pdev()->bCursorOverride, 1u);
    std::vector<BYTE> out;
    ASSERT_EQ(escape(packet(18, 0), 4, &out), 1u);
    EXPECT_EQ(out[0], 1);  // armed
    ASSERT_EQ(escape(packet(18, 0), 4, &out), 1u);
    EXPECT_EQ(out[0], 0);  // already armed
    auto owned = std::make_unique<plat::gdi::Bitmap>(32, 64, BMF_1BPP);
    plat::gdi::Bitmap& mask = *owned;
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 0, 0, 5, 5, nullptr, 0), (ULONG)SPS_DECLINE);
    EXPECT_EQ(pdev()->ulCursorOverrideState, 2u);
    EXPECT_EQ(cursor(1, 0) & 0xFFFF, (pdev()->cjVideoMemory - 1024) >> 10);
    EXPECT_EQ(cursor(1, 0) & 0x40000000, 0x40000000u);
    EXPECT_EQ(cursor(1, 3), 0u);
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 0, 0, 5, 5, nullptr, 0), (ULONG)SPS_DECLINE);
    ASSERT_EQ(escape(packet(18, 2), 4, &out), 1u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(pdev()->ulCursorOverrideState, 0u);
    EXPECT_EQ(cursor(1, 0) & 0xC0000000, 0u);
    EXPECT_EQ(DrvSetPointerShape(screen(), mask.so(), nullptr, nullptr, 0, 0, 5, 5, nullptr, 0), (ULONG)SPS_ACCEPT_NOEXCLUDE);
    owned.reset();
    expect_clean();
}

}  // namespace
}  // namespace lomvex::testing
