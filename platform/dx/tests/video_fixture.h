// The video tests' machine: the fake video driver enabled at 640 x 480 x 32 with DirectDraw on, its
// video tables asked for, and the primary made.
#pragma once

#include <vector>

#include "plat/dx_video.h"
#include "plat/testing/machine.h"
#include "video_driver.h"

namespace vdfixture {

using plat::dx::describe;
using plat::dx::Runtime;
using plat::dx::Surface;
using plat::dx::Video;

inline constexpr DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');

// The flag is added to those describe() set, because dwFlags tells which fields count. bits is the
// size of a pixel, 16 for YUY2 and 12 for YV12.
inline DDSURFACEDESC video_surface(DWORD caps, DWORD fourcc, DWORD bits, DWORD width, DWORD height) {
    DDSURFACEDESC d = describe(caps, width, height);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, fourcc, {bits}, {0}, {0}, {0}, {0}};
    return d;
}

class VideoRuntime : public plat::testing::Machine {
public:
    VideoRuntime() {
        // The driver is already enabled here, as members are built before this body runs, but its
        // tables have not been read yet. A switch that alters a table must be set later, followed
        // by another get_info().
        options() = {};
        chip() = {};
        decoder() = {};
        EXPECT_TRUE(device.enable_pdev(plat::gdi::make_mode(640, 480, 32)));
        EXPECT_TRUE(dd.get_info());
        EXPECT_TRUE(dd.enable());
        video.get_info();
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary = made.at(0);
    }

    // An overlay flipping chain of two YUY2 surfaces, 320 x 240.
    std::vector<Surface*> overlay_chain() {
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(video_surface(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kYUY2, 16, 320, 240),
                                     2, made),
                  DD_OK);
        return made;
    }

    // Static because it runs while the members are still being built; it must not touch the
    // object.
    static plat::gdi::DisplayDriver enabled_driver() {
        plat::gdi::DisplayDriver d;
        EXPECT_TRUE(d.enable(EnableDriver));
        return d;
    }

    // The order of these members matters: each is built from the one before it and destroyed
    // before it.
    plat::gdi::DisplayDriver driver = enabled_driver();
    plat::gdi::DisplayDevice device{driver, reinterpret_cast<HANDLE>(0x100)};
    Runtime dd{device};
    Video video{dd};
    Surface* primary = nullptr;
};

}  // namespace vdfixture
