// A started jorvak device with the platform's DirectDraw runtime attached and the process's views
// mapped, as a DirectDraw application has it.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "device.h"
#include "jorvak/ddraw/ddraw.h"
#include "plat/dx.h"

namespace jorvak::testing {

// Carries a device from mode set to a process with mapped views, and gives the tests surfaces to
// work on. Pixels go in with paint() and come out with pixels(), both through the runtime's Lock
// and Unlock, so these helpers also depend on the aperture slots and the lock count. A test that
// starts a second device calls dd_.reset() and then fresh() before start_dd().
class DirectDrawFixture : public DeviceFixture {
protected:
    ~DirectDrawFixture() override { dd_.reset(); }
    bool start_dd(ULONG bpp = 32) {
        ULONG cx = bpp == 8 ? 640 : bpp == 16 ? 800 : 1024, cy = bpp == 8 ? 480 : bpp == 16 ? 600 : 768;
        dd_.reset();
        if (!start(cx, cy, bpp)) return false;
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        // Each step needs the one before it, and the chain stops at the first failure; a view
        // address of 0 means the mapping failed.
        return dd_->get_info() && dd_->enable() && dd_->map_memory(true) != 0;
    }
    static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD flags = 0) {
        return plat::dx::rgb_format(bits, r, g, b, flags);
    }
    static DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) { return plat::dx::with_format(d, pf); }
    // Names no pixel format, so the surface takes the display's. Returns null after recording a
    // failure, so callers that go on to use it should check.
    plat::dx::Surface* offscreen(DWORD cx, DWORD cy) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, cx, cy), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    std::vector<plat::dx::Surface*> flip_chain(DWORD count) {
        std::vector<plat::dx::Surface*> made;
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        // `count` includes the front buffer: flip_chain(2) asks for one back buffer and expects
        // two surfaces. It must be at least 1, as 0 would wrap around.
        d.dwBackBufferCount = count - 1;
        EXPECT_EQ(dd_->create_surfaces(d, count, made), DD_OK);
        return made;
    }
    // The surface's pixels as the process sees them, row by row.
    std::vector<uint8_t> pixels(plat::dx::Surface* s) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        std::vector<uint8_t> out;
        // Only the visible bytes are kept, not the pitch: a 64-pixel row at 16 bpp gives 128 bytes
        // even where lPitch is 8192. Results from surfaces with different pitches can therefore be
        // compared directly. If the lock fails, the result is empty.
        size_t row = s->global.wWidth * (s->global.ddpfSurface.dwRGBBitCount / 8);
        for (DWORD y = 0; p && y < s->global.wHeight; ++y) {
            const uint8_t* line = static_cast<const uint8_t*>(p) + size_t(y) * s->global.lPitch;
            out.insert(out.end(), line, line + row);
        }
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return out;
    }
    // Fills the surface with a pattern that differs at every pixel and for every `seed`.
    void paint(plat::dx::Surface* s, uint32_t seed) {
        void* p = nullptr;
        // A failed assertion returns from paint() only; the calling test carries on.
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        ULONG bytes = s->global.ddpfSurface.dwRGBBitCount / 8;
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; ++x) {
                uint32_t v = (x * 2654435761u) ^ (y * 40503u) ^ seed;
                // The patches are 8 by 8 blocks. The copy below keeps the low bytes of v, so a 16
                // bpp pixel becomes 0x00FF, the key the keyed-copy test uses.
                if ((x / 8 + y / 8) % 3 == 0) v = 0x00FF00FF;  // patches of the key colour
                std::memcpy(static_cast<uint8_t*>(p) + size_t(y) * s->global.lPitch + x * bytes, &v, bytes);
            }
        ASSERT_EQ(dd_->unlock(s), DD_OK);
    }
    ULONG lock_count() const { return pdev()->pShared->ulLockCount; }

    std::unique_ptr<plat::dx::Runtime> dd_;
};

}  // namespace jorvak::testing
