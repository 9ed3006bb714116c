// The OpenGL client driver's pixel formats: offered only where its buffers fit and one view drives the
// adapter, and described exactly.
#include "device.h"

namespace jorvak::testing {
namespace {

// Asks the display driver's DrvDescribePixelFormat what it offers in several modes and board
// setups, then checks the descriptors it fills in. The first test looks only at the returned
// count, the second at the descriptor's contents and at calls that must fail. Both start the
// device anew for each case.
class PixelFormatTest : public DeviceFixture {};

TEST_F(PixelFormatTest, FormatsAreOfferedOnlyWhereTheClientDriverCanRun) {
    struct Case {
        const char* what;
        ULONG cx, cy, bpp;
        uint32_t video_memory, support_icd;
        uint8_t dual_view;
        LONG expected;
    };
    // In the last row one 32-bit colour buffer is 1024 * 768 * 4 = 3 MB, so two already need 6 MB
    // of the 4 MB; with 1.5 MB of 16-bit depth they still fit the 8 MB of the second row.
    const Case cases[] = {
        {"16 bpp", 800, 600, 16, 8u << 20, 1, 0, 2},
        {"32 bpp", 1024, 768, 32, 8u << 20, 1, 0, 2},
        {"8 bpp has none", 640, 480, 8, 8u << 20, 1, 0, 0},
        {"the client driver switched off", 800, 600, 16, 8u << 20, 0, 0, 0},
        {"two views", 800, 600, 16, 4u << 20, 1, 1, 0},
        {"two colour and a depth buffer do not fit", 1024, 768, 32, 4u << 20, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row sets all three values before the restart, so a switched-off client driver or a
        // second view does not carry over into the next row.
        mc_.video_memory = c.video_memory;
        mc_.dual_view = c.dual_view;
        mc_.registry[u"SupportIcd"] = c.support_icd;
        fresh();
        ASSERT_TRUE(start(c.cx, c.cy, c.bpp));
        // With no buffer the call is a plain query for the number of formats.
        EXPECT_EQ(DrvDescribePixelFormat(device_->dhpdev(), 1, 0, nullptr), c.expected);
        PIXELFORMATDESCRIPTOR pfd{};
        EXPECT_EQ(DrvDescribePixelFormat(device_->dhpdev(), 2, sizeof pfd, &pfd), c.expected);
    }
}

TEST_F(PixelFormatTest, TheDescriptorsAndTheRefusedQuestions) {
    struct Case {
        ULONG cx, cy, bpp;
        BYTE red, red_shift, green, green_shift, blue;
    };
    for (Case c : {Case{800, 600, 16, 5, 11, 6, 5, 5}, Case{1024, 768, 32, 8, 16, 8, 8, 8}}) {
        SCOPED_TRACE(c.bpp);
        fresh();
        ASSERT_TRUE(start(c.cx, c.cy, c.bpp));
        for (LONG i : {1, 2}) {
            PIXELFORMATDESCRIPTOR pfd;
            // The fill makes a field the driver forgets to write show up as 0xAB instead of
            // passing as zero.
            std::memset(&pfd, 0xAB, sizeof pfd);
            // The result is the count of formats, so it is 2 for index 1 as well.
            ASSERT_EQ(DrvDescribePixelFormat(device_->dhpdev(), i, sizeof pfd, &pfd), 2);
            EXPECT_EQ(pfd.nSize, 40);
            EXPECT_EQ(pfd.nVersion, 1);
            EXPECT_EQ(pfd.dwFlags, i == 1 ? 0x34u : 0x425u);
            EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
            EXPECT_EQ(pfd.cColorBits, c.bpp);
            EXPECT_EQ(pfd.cRedBits, c.red);
            EXPECT_EQ(pfd.cRedShift, c.red_shift);
            EXPECT_EQ(pfd.cGreenBits, c.green);
            EXPECT_EQ(pfd.cGreenShift, c.green_shift);
            EXPECT_EQ(pfd.cBlueBits, c.blue);
            EXPECT_EQ(pfd.cBlueShift, 0);
            EXPECT_EQ(pfd.cDepthBits, 16);
            // The bytes are added as ints and cannot wrap, so a zero sum means each one is zero.
            EXPECT_EQ(pfd.cAlphaBits + pfd.cAccumBits + pfd.cStencilBits + pfd.cAuxBuffers, 0);
            EXPECT_EQ(pfd.dwLayerMask | pfd.dwVisibleMask | pfd.dwDamageMask, 0u);
        }
        // A short buffer or a format past the two is not written.
        PIXELFORMATDESCRIPTOR pfd;
        std::memset(&pfd, 0xAB, sizeof pfd);
        EXPECT_EQ(DrvDescribePixelFormat(device_->dhpdev(), 1, sizeof pfd - 1, &pfd), 0);
        EXPECT_EQ(DrvDescribePixelFormat(device_->dhpdev(), 3, sizeof pfd, &pfd), 0);
        EXPECT_EQ(DrvDescribePixelFormat(device_->dhpdev(), 0, sizeof pfd, &pfd), 0);
        // nSize still holds the fill after all three refused calls.
        EXPECT_EQ(pfd.nSize, 0xABAB);
    }
}

}  // namespace
}  // namespace jorvak::testing
