// Surface datatype codes from pixel formats, among them the bump formats whose luminance sits above
// the two delta fields.
#include <gtest/gtest.h>

#include "gastrel/ddraw/ddraw.h"

namespace {

// Checks the datatype code that ulDatatypeFromPixelFormat gives each pixel format in a table; Bump
// composes the bump formats from their masks, and a zero luminance mask leaves DDPF_BUMPLUMINANCE
// off.
DDPIXELFORMAT Bump(DWORD u, DWORD v, DWORD l) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_BUMPDUDV | (l ? DDPF_BUMPLUMINANCE : 0);
    pf.dwBumpDuBitMask = u;
    pf.dwBumpDvBitMask = v;
    pf.dwBumpLuminanceBitMask = l;
    return pf;
}

TEST(Datatype, FormatsGetTheirCodes) {
    DDPIXELFORMAT yuy2{}, rgb565{}, z16{};
    yuy2.dwFlags = DDPF_FOURCC;
    yuy2.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    rgb565.dwFlags = DDPF_RGB;
    rgb565.dwRGBBitCount = 16;
    rgb565.dwRBitMask = 0xF800;
    z16.dwFlags = DDPF_ZBUFFER;
    z16.dwZBufferBitDepth = 16;
    // The bump rows turn on where the luminance mask lies: 0xFC00 starts at bit 10, just above the
    // delta fields 0x1F and 0x3E0, while 0xFC shares bits 2 to 4 with the first and 5 to 7 with
    // the second.
    const struct {
        const char* what;
        DDPIXELFORMAT pf;
        ULONG code;
    } cases[] = {
        {"YUY2", yuy2, 11},
        {"RGB 5-6-5", rgb565, 4},
        {"Z 16", z16, 18},
        {"bump 8-8", Bump(0xFF, 0xFF00, 0), 49},
        {"bump 5-5 with 6-bit luminance", Bump(0x1F, 0x3E0, 0xFC00), 50},
        {"bump 8-8 with 8-bit luminance", Bump(0xFF, 0xFF00, 0xFF0000), 51},
        {"a luminance mask over the delta fields", Bump(0x1F, 0x3E0, 0xFC), DT_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(ulDatatypeFromPixelFormat(&c.pf), c.code) << c.what;
}

}  // namespace
