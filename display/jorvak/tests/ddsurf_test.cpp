// DirectDraw surfaces on jorvak: what may be made, where it goes, the aperture slots of tiled
// surfaces, Lock and Unlock and the lock count, and the process's mappings.
#include "ddraw_fixture.h"
#include "sim/jorvak/tiles.h"

namespace jorvak::testing {
namespace {

// The tests look at a surface from three sides: what the runtime is told, what the driver keeps in
// SURFPRIV and its heap record, and what really lies in the chip's memory. At 8 bpp surfaces are
// linear and have a fixed address; at 16 and 32 bpp they are tiled and borrow an aperture slot for
// as long as a lock lasts. Tests that loop over depths build a new machine for each one.
class DdSurfaceTest : public DirectDrawFixture {};

TEST_F(DdSurfaceTest, CanCreateSurfaceAnswers) {
    ASSERT_TRUE(start_dd(32));
    struct Case {
        const char* what;
        DWORD caps;
        // False leaves the descriptor without a pixel format, which an offscreen surface may do
        // but a texture may not.
        bool format;
        DDPIXELFORMAT pf;
        HRESULT expected;
    };
    DDPIXELFORMAT yuy2{}, other{}, z16{}, z24{};
    yuy2.dwSize = other.dwSize = z16.dwSize = z24.dwSize = sizeof(DDPIXELFORMAT);
    yuy2.dwFlags = other.dwFlags = DDPF_FOURCC;
    yuy2.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    other.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    z16.dwFlags = z24.dwFlags = DDPF_ZBUFFER;
    z16.dwZBufferBitDepth = 16;
    z24.dwZBufferBitDepth = 24;
    const Case cases[] = {
        {"offscreen, display format", DDSCAPS_OFFSCREENPLAIN, false, {}, DD_OK},
        {"offscreen 565", DDSCAPS_OFFSCREENPLAIN, true, rgb(16, 0xF800, 0x7E0, 0x1F), DD_OK},
        {"offscreen 555", DDSCAPS_OFFSCREENPLAIN, true, rgb(16, 0x7C00, 0x3E0, 0x1F), DDERR_INVALIDPIXELFORMAT},
        {"offscreen 24", DDSCAPS_OFFSCREENPLAIN, true, rgb(24, 0xFF0000, 0xFF00, 0xFF), DDERR_INVALIDPIXELFORMAT},
        {"offscreen 8 in a true-colour mode", DDSCAPS_OFFSCREENPLAIN, true, rgb(8, 0, 0, 0, DDPF_PALETTEINDEXED8),
         DDERR_INVALIDPIXELFORMAT},
        {"offscreen YUY2", DDSCAPS_OFFSCREENPLAIN, true, yuy2, DD_OK},
        {"offscreen other FourCC", DDSCAPS_OFFSCREENPLAIN, true, other, DDERR_INVALIDPIXELFORMAT},
        {"alpha 555", DDSCAPS_ALPHA, true, rgb(16, 0x7C00, 0x3E0, 0x1F), DD_OK},
        {"alpha 565", DDSCAPS_ALPHA, true, rgb(16, 0xF800, 0x7E0, 0x1F), DDERR_INVALIDPIXELFORMAT},
        {"z 16", DDSCAPS_ZBUFFER, true, z16, DD_OK},
        {"z 24", DDSCAPS_ZBUFFER, true, z24, DDERR_INVALIDPIXELFORMAT},
        {"texture without a format", DDSCAPS_TEXTURE, false, {}, DDERR_INVALIDPIXELFORMAT},
        {"texture 565", DDSCAPS_TEXTURE, true, rgb(16, 0xF800, 0x7E0, 0x1F), DD_OK},
        {"texture 555 without alpha", DDSCAPS_TEXTURE, true, rgb(16, 0x7C00, 0x3E0, 0x1F), DDERR_INVALIDPIXELFORMAT},
        {"texture in AGP memory", DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, true, rgb(16, 0xF800, 0x7E0, 0x1F), E_NOTIMPL},
        {"overlay, no overlay hardware", DDSCAPS_OVERLAY, true, yuy2, DDERR_NOOVERLAYHW},
        {"non-local without AGP", DDSCAPS_NONLOCALVIDMEM | DDSCAPS_OFFSCREENPLAIN, false, {}, E_NOTIMPL},
    };
    // Set only after the start, because this board comes up with AGP. The two cases that ask for
    // non-local memory rely on it for their E_NOTIMPL.
    pdev()->flModeAttributes |= MODE_NO_AGP;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DDSURFACEDESC d = plat::dx::describe(c.caps, 64, 32);
        if (c.format) d = with_format(d, c.pf);
        std::vector<plat::dx::Surface*> made;
        HRESULT hr = dd_->create_surfaces(d, 1, made);
        EXPECT_EQ(hr, c.expected);
        // Each surface is given back before the next case, so no answer depends on memory an
        // earlier case still holds.
        for (auto* s : made) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(DdSurfaceTest, TiledSurfacesWaitForALockSlotLinearOnesHaveTheirOffset) {
    struct Case {
        ULONG bpp;
        bool tiled;
    };
    // 8 bpp stands for the linear layout, the other two for the tiled one.
    for (Case c : {Case{8, false}, Case{16, true}, Case{32, true}}) {
        SCOPED_TRACE(c.bpp);
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(c.bpp));
        plat::dx::Surface* s = offscreen(100, 50);
        ASSERT_NE(s, nullptr);
        SURFPRIV* p = pPriv(&s->local);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->poh, nullptr);
        EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
        if (c.tiled) {
            // Every tiled surface here reports this same address instead of its own place in
            // memory, since it has no window until it is locked. Its real place is in the heap
            // record and in the aperture descriptor checked below.
            EXPECT_EQ(s->global.fpVidMem, 0x3000000u);
            EXPECT_EQ(s->global.lPitch, 8192);
            // 100 pixels round up to the tile width: 128 at 16 bpp, 128 at 32 bpp.
            ULONG depth = c.bpp == 16 ? 0x80000000 : 0xC0000000;
            // The width is stored in the top byte in units of 128 bytes: 64 pixels at 16 bpp, 32
            // at 32 bpp. Adding one less than a unit and masking rounds up. At 16 bpp, 191 << 18
            // is 0x02FC0000 and leaves 0x02000000, two units; at 32 bpp, 159 << 19 is 0x04F80000
            // and leaves 0x04000000, four units.
            ULONG size = c.bpp == 16 ? ((128u + 63) << 18) & 0xFF000000 : ((128u + 31) << 19) & 0xFF000000;
            EXPECT_EQ(p->ulApertureDesc, p->poh->ulAlignedOffset | depth | size);
        } else {
            EXPECT_EQ(s->global.fpVidMem, p->poh->ulAlignedOffset);
            // A linear surface is reached through its own offset and so never holds a slot here.
            EXPECT_EQ(p->ulLockSlot, ULONG{SLOT_NONE});
        }
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(DdSurfaceTest, AChainThatDoesNotFitIsUndoneWhole) {
    ASSERT_TRUE(start_dd(32));
    // Taken before the attempt, so that equality afterwards shows that the memory of any surface
    // that did fit was returned.
    ULONG before = pdev()->cjHeapFree;
    std::vector<plat::dx::Surface*> made;
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 1024, 768);
    // Each surface takes 1024 * 768 * 4 bytes, 3 MiB, so the four together ask for 12 MiB.
    EXPECT_EQ(dd_->create_surfaces(d, 4, made), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pdev()->cjHeapFree, before);
    EXPECT_EQ(dd_->live_surfaces(), 0u);
}

TEST_F(DdSurfaceTest, ThreeTiledLocksAtOnceTheFourthFindsNoSlot) {
    ASSERT_TRUE(start_dd(32));
    std::vector<plat::dx::Surface*> s;
    // Creating a surface takes no slot, so four can exist side by side; only locking them competes
    // for the three slots.
    for (int i = 0; i < 4; ++i) s.push_back(offscreen(64, 64));
    void* p[4] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dd_->lock(s[size_t(i)], nullptr, 0, &p[i]), DD_OK) << i;
    // With no DDLOCK_WAIT the refusal comes back at once, and the count stays at the three locks
    // that succeeded.
    EXPECT_EQ(dd_->lock(s[3], nullptr, 0, &p[3]), DDERR_OUTOFCAPS);
    EXPECT_EQ(lock_count(), 3u);
    // Three windows, three places in memory.
    EXPECT_NE(p[0], p[1]);
    EXPECT_NE(p[1], p[2]);
    // Releasing the middle lock shows that a slot can be reused while its neighbours are still
    // held.
    ASSERT_EQ(dd_->unlock(s[1]), DD_OK);
    EXPECT_EQ(dd_->lock(s[3], nullptr, 0, &p[3]), DD_OK);
    // Surface 1 is left out because it was already unlocked; surface 3 now has its slot.
    for (int i : {0, 2, 3}) EXPECT_EQ(dd_->unlock(s[size_t(i)]), DD_OK);
    EXPECT_EQ(lock_count(), 0u);
}

TEST_F(DdSurfaceTest, WhatIsWrittenThroughALockIsInVideoMemory) {
    ASSERT_TRUE(start_dd(16));
    plat::dx::Surface* a = offscreen(64, 16);
    plat::dx::Surface* b = offscreen(64, 16);
    paint(a, 1);
    paint(b, 2);  // takes the window a used: a's pixels must have reached memory first
    SURFPRIV* p = pPriv(&a->local);
    // Reads the simulated chip's memory directly, past every aperture, so it shows where the bytes
    // really landed.
    const uint8_t* mem = chip().video_memory().data() + p->poh->ulAlignedOffset;
    // The same pixels through a lock, packed at 64 * 2 = 128 bytes a row, which is where the y *
    // 128 below comes from. Dividing lDelta by 128 turns the pitch into a number of tiles.
    std::vector<uint8_t> seen = pixels(a);
    // In memory the surface lies in the tiled layout, its pitch's worth of tiles across.
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 64; ++x)
            ASSERT_EQ(std::memcmp(mem + sim::jorvak::tiles::offset(x, y, p->poh->lDelta / 128, 2), seen.data() + y * 128 + 2 * x, 2), 0)
                << x << ", " << y;
}

TEST_F(DdSurfaceTest, ALockedRectangleStartsAtItsCorner) {
    ASSERT_TRUE(start_dd(16));
    plat::dx::Surface* s = offscreen(64, 16);
    void *whole = nullptr, *part = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &whole), DD_OK);
    // Only the address is kept from the first lock. The subtraction below makes sense only if the
    // second lock gets the same window, so nothing else may be locked in between.
    ASSERT_EQ(dd_->unlock(s), DD_OK);
    RECTL r = {10, 2, 20, 8};
    ASSERT_EQ(dd_->lock(s, &r, 0, &part), DD_OK);
    // The corner is at x 10, y 2: two whole rows down, then 10 pixels of 2 bytes, which is 20.
    EXPECT_EQ(static_cast<uint8_t*>(part) - static_cast<uint8_t*>(whole), 2 * s->global.lPitch + 20);
    ASSERT_EQ(dd_->unlock(s), DD_OK);
}

// Every lock that succeeds counts once and its unlock takes it back; a refused lock counts nothing.
TEST_F(DdSurfaceTest, TheLockCountRisesAndFallsInPairs) {
    // One linear depth and one tiled depth, since only the tiled one goes through the aperture
    // slots.
    for (ULONG bpp : {8u, 32u}) {
        SCOPED_TRACE(bpp);
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(bpp));
        auto chain = flip_chain(2);
        plat::dx::Surface* off = offscreen(32, 32);
        void* p = nullptr;
        for (plat::dx::Surface* s : {chain[0], chain[1], off}) {
            ASSERT_EQ(dd_->lock(s, nullptr, 0, &p), DD_OK);
            EXPECT_EQ(lock_count(), 1u);
            ASSERT_EQ(dd_->unlock(s), DD_OK);
            EXPECT_EQ(lock_count(), 0u);
        }
        // Refused: the engine is busy; the process mapped nothing.
        chip().stall(true);
        // With the chip stalled the fill is accepted but cannot finish, so the surface is still
        // being drawn to when the lock arrives.
        DDBLTFX fx{};
        fx.dwFillColor = 1;
        ASSERT_EQ(dd_->blt(off, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        // Zero flags make the lock report the pending fill instead of waiting for it.
        EXPECT_EQ(dd_->lock(off, nullptr, 0, &p), DDERR_WASSTILLDRAWING);
        EXPECT_EQ(lock_count(), 0u);
        // The engine runs again, so the next refusal comes from the missing views and not from
        // unfinished drawing.
        chip().stall(false);
        // Unmapping needs the view's address, and start_dd() only checked the one it got, so
        // another mapping is made to obtain one.
        FLATPTR view = dd_->map_memory(true);
        ASSERT_NE(view, 0u);
        ASSERT_EQ(dd_->map_memory(false, view), view);  // the runtime locks for a process without views now
        EXPECT_EQ(dd_->lock(off, nullptr, DDLOCK_WAIT, &p), DDERR_GENERIC);
        EXPECT_EQ(lock_count(), 0u);
    }
}

TEST_F(DdSurfaceTest, MappingsComeBackAndRefusalsLeaveNothing) {
    ASSERT_TRUE(start_dd(32));
    size_t views = mp().shared_views();
    EXPECT_EQ(views, 6u);  // the frame buffer and five windows
    EXPECT_EQ(dd_->map_memory(false, 0x1234000), 0u);  // never mapped: E_FAIL
    // A window that cannot be shared: no record, the views shared before it stay with the process.
    mp().fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, sim::jorvak::kInvalidParameter, 3, 1);
    EXPECT_EQ(dd_->map_memory(true), 0u);
    // The first three shares go through and the fourth fails, leaving 6 + 3 = 9 views. The failure
    // happens only once, so the next mapping succeeds.
    EXPECT_EQ(mp().shared_views(), views + 3);
    FLATPTR view = dd_->map_memory(true);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(dd_->map_memory(false, view), view);
    // Back at 9: unmapping takes away exactly what its own mapping added, neither the first six
    // views nor the three left by the failed attempt.
    EXPECT_EQ(mp().shared_views(), views + 3);
}

}  // namespace
}  // namespace jorvak::testing
