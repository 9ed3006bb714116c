// The frame the board shows after a mode set: the start, pitch, size and depth the miniport programs
// must show video memory as the mode information lays it out for the display driver.
#include <gtest/gtest.h>

#include <cstring>

#include "port.h"
#include "sim/scanout.h"

using namespace zantest;

namespace {

class ZanShownFrame : public PortTest {};

sim::scanout::Format format_of(ULONG bpp) {
    switch (bpp) {
        case 8: return sim::scanout::Format::Palette8;
        case 15: return sim::scanout::Format::RGB555;
        case 16: return sim::scanout::Format::RGB565;
        case 24: return sim::scanout::Format::RGB24;
        default: return sim::scanout::Format::XRGB32;
    }
}

}  // namespace

TEST_F(ZanShownFrame, ModesShowVideoMemoryAsTheirInformationLaysItOut) {
    start();
    auto* fb = static_cast<PUCHAR>(map_video_memory().FrameBufferBase);
    ASSERT_NE(fb, nullptr);

    // Palette entry i: i, 255 - i, 7 i.
    std::vector<uint8_t> clut(4 + 4 * 256);
    clut[1] = 1;  // 256 entries from 0
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t* e = &clut[4 + 4 * i];
        e[0] = uint8_t(i), e[1] = uint8_t(255 - i), e[2] = uint8_t(7 * i);
        palette[i] = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }

    struct Case {
        ULONG w, h, bpp;
    } const cases[] = {{640, 480, 8}, {800, 600, 16}, {640, 480, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        LONG index = find(c.w, c.h, c.bpp);
        ASSERT_GE(index, 0);
        ASSERT_EQ(set_mode(ULONG(index)), NO_ERROR);
        VIDEO_MODE_INFORMATION mode{};
        for (const auto& m : modes())
            if (LONG(m.ModeIndex) == index) mode = m;
        ASSERT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), ULONG(clut.size())).status, NO_ERROR);

        // A picture the display driver draws at the stride it was told, and the same bytes kept aside.
        std::vector<uint8_t> picture(size_t(mode.ScreenStride) * c.h);
        for (size_t i = 0; i < picture.size(); i += 4) {
            uint32_t v = uint32_t(i * 2654435761u) ^ uint32_t(i >> 9);
            memcpy(&picture[i], &v, 4);
            WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(fb + i), v);
        }
        sim::scanout::Layers expected;
        expected.primary = sim::scanout::Surface::contiguous(picture, 0, mode.ScreenStride, format_of(c.bpp), c.w, c.h);
        expected.primary.palette = palette.data();
        sim::scanout::Frame want = sim::scanout::compose(expected), shown = board().shown();
        ASSERT_EQ(shown.width, c.w);
        ASSERT_EQ(shown.height, c.h);
        size_t wrong = 0;
        for (size_t i = 0; i < want.pixels.size(); ++i) wrong += want.pixels[i] != shown.pixels[i];
        EXPECT_EQ(wrong, 0u) << "every pixel as drawn (no tolerance)";
    }
}

