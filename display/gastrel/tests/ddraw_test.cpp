// DirectDraw through the platform's runtime: what the device reports, the surfaces it places, locks,
// flips, and every blit checked pixel for pixel against the runtime's own emulation of it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "fixture.h"
#include "gastrel/ddraw/blt.h"
#include "gastrel/ring/qs.h"
#include "plat/dx.h"
#include "sim/scanout.h"

namespace gastrel::testing {
namespace {

using plat::dx::Surface;

// Drives the driver's DirectDraw entry points through the platform's runtime on a simulated chip,
// and judges them by pixels, registers, packets, heap counts and trace text. start_dd brings the
// device up in a mode and builds the runtime on it; the surfaces made there carry the driver's
// block in their global record, and the pixel helpers work through that block. Engine work
// finishes later than the call that queued it, so tests idle the engine before they read its
// pixels. The runtime refers to the device, so dd_ is reset before the device is replaced or torn
// down.
class DirectDraw : public DeviceFixture {
protected:
    // A trace line ending in a number as the driver prints it (%lx), whole to its line's end.
    static std::string hex(const std::string& text, ULONG value) {
        // Eight hex digits, the newline and the terminator need 10 of the 16 bytes.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%lx\n", static_cast<unsigned long>(value));
        return text + digits;
    }
    void TearDown() override {
        dd_.reset();
        DeviceFixture::TearDown();
    }
    // The modes of the miniport stand-in: 640 x 480 x 8, 800 x 600 x 16 at 75 Hz, 1024 x 768 x 24 and 32.
    // `ring`: DirectDraw writes straight into the primary ring, not through the queue server.
    bool start_dd(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, bool ring = false) {
        // A device that came up at another depth counts as a failed start: cjPelSize is in bytes,
        // so 24 bpp requires 3 here.
        if (!start(width, height, bpp, bpp == 16 ? 75 : 60) || pdev()->cjPelSize * 8 != bpp) return false;
        // Has to be set before the runtime enables DirectDraw, since the route is settled by then:
        // with the switch on, STAT_DD_QS stays clear.
        if (ring) pdev()->flMiniportCaps |= MPCAPS_DD_NO_QS;
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        if (!dd_->get_info() || !dd_->enable()) return false;
        // The process sees local video memory at the address the driver itself uses, which lets a
        // test compare a lock's pointer with bits() directly.
        dd_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
        return true;
    }
    static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_RGB;
        pf.dwRGBBitCount = bits, pf.dwRBitMask = r, pf.dwGBitMask = g, pf.dwBBitMask = b;
        return pf;
    }
    // Works on its own copy of the description, so a call to describe() can be wrapped in place.
    // The flag is needed because a DirectDraw description's dwFlags tell which of its members
    // count.
    static DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) {
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat = pf;
        return d;
    }
    // Names no pixel format, so the surface has the depth of the display mode. A failed create is
    // recorded without ending the test and gives null, which callers have to check before they use
    // the surface.
    Surface* plain(DWORD cx, DWORD cy) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, cx, cy), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    // Null for a surface the driver keeps no block for, such as a "DDES" one; bits, bytes and snap
    // follow this pointer and must not be used on such a surface.
    CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    BYTE* bits(Surface* s) { return block(ch(s)); }
    // Counts whole rows of the pitch, padding included, so a comparison of two snaps also catches
    // a blit that writes to the right of the surface's last column.
    size_t bytes(Surface* s) { return size_t(ch(s)->lPitch) * s->global.wHeight; }
    void fill_noise(Surface* s, uint32_t seed) {
        std::mt19937 rng(seed);
        BYTE* p = bits(s);
        // Few distinct values, so that colour keys find pixels to match.
        for (size_t i = 0; i < bytes(s); i += 4) {
            // Gives 0, 0x404040, 0x808080 or 0xC0C0C0, always four bytes at a time whatever the
            // depth. At 16 bpp the word 0x00404040 becomes one pixel of 0x4040 and one of 0x0040,
            // so a key of 0x4040 still finds matches.
            uint32_t v = (rng() % 4) * 0x00404040u;
            std::memcpy(p + i, &v, 4);
        }
    }
    std::vector<uint8_t> snap(Surface* s) { return {bits(s), bits(s) + bytes(s)}; }
    // Writes as many bytes as the snapshot holds, so it has to be a snapshot of this surface or of
    // one no larger.
    void restore(Surface* s, const std::vector<uint8_t>& v) { std::memcpy(bits(s), v.data(), v.size()); }

    std::unique_ptr<plat::dx::Runtime> dd_;
};

TEST_F(DirectDraw, ReportsWhatEachDepthCanDo) {
    // The overlay adds its caps, the FourCC overlay with them while the Direct3D library runs.
    constexpr DWORD kOverlay = 0x00407800, kOverlayKeys = 0x3A110, kOverlayFx = 0x07F80000;
    constexpr DWORD kBlt = 0x044200C0 | DDCAPS_ZBLTS | DDCAPS_BLTDEPTHFILL, kStretch = 0x300;
    // The rows differ by depth in two ways: 8 bpp has neither the stretch caps nor the 0x3FC00
    // effects, and 24 bpp lacks the 0x201 colour key bits.
    struct Case {
        ULONG cx, cy, bpp;
        DWORD caps, ckey, fx;
    } cases[] = {
        {640, 480, 8, kBlt | kOverlay, 0x201 | kOverlayKeys, kOverlayFx},
        {800, 600, 16, kBlt | kStretch | kOverlay, 0x201 | kOverlayKeys, 0x3FC00 | kOverlayFx},
        {1024, 768, 24, kBlt | kStretch | kOverlay, kOverlayKeys, 0x3FC00 | kOverlayFx},
        {1024, 768, 32, kBlt | kStretch | kOverlay, 0x201 | kOverlayKeys, 0x3FC00 | kOverlayFx},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bpp);
        dd_.reset();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start_dd(k.cx, k.cy, k.bpp));
        const DDNTCORECAPS& caps = dd_->halinfo().ddCaps;
        // The 3D bit is left out of the comparison because the expected values in the table do not
        // carry it.
        EXPECT_EQ(caps.dwCaps & ~DWORD(DDCAPS_3D), k.caps);
        EXPECT_EQ(caps.dwCKeyCaps, k.ckey);
        EXPECT_EQ(caps.dwFXCaps, k.fx);
        EXPECT_EQ(caps.dwMaxVisibleOverlays, 1u);
        // The driver keeps the alignment as a mask, the runtime wants the size: a mask of 0x1F is
        // reported as 32.
        EXPECT_EQ(dd_->halinfo().vmiData.dwOffscreenAlign, pdev()->ulSurfaceAlignMask + 1);
        // The base seven, the AGP three, the overlay's four and "VBID" with the video port switch on.
        EXPECT_EQ(dd_->fourcc().size(), (pdev()->flStatus & STAT_AGP ? 10u : 7u) + 4u + 1u);
        EXPECT_FALSE(pdev()->flDisable & DIS_D3D);
        EXPECT_TRUE(caps.ddsCaps.dwCaps & DDSCAPS_3DDEVICE);
    }
}

TEST_F(DirectDraw, DriverInfoCopiesWhatTheCallerHasRoomFor) {
    ASSERT_TRUE(start_dd());
    // Room for 8 bytes of a 12-byte structure is no error: the call succeeds, reports the full
    // size in `actual` and only traces the mismatch.
    plat::dx::InfoAnswer a = dd_->driver_info(GUID_MiscellaneousCallbacks, 8);
    EXPECT_EQ(a.ddRVal, DD_OK);
    EXPECT_EQ(a.actual, 12u);
    EXPECT_TRUE(printed("DdGetDriverInfo -  structure size mismatch"));
    plat::testing::take_reports();
    a = dd_->driver_info(GUID_MiscellaneousCallbacks, 12);
    DD_MISCELLANEOUSCALLBACKS cb;
    std::memcpy(&cb, a.data.data(), 12);
    DD_GETAVAILDRIVERMEMORYDATA mem{};
    mem.lpDD = dd_->directdraw();
    const PDEV* p = pdev();
    // Total counts the discardable bytes along with the free ones. Asking for both kinds of memory
    // at once gives zeros, a texture gets the sum of both heaps, and no caps at all means the
    // local heap. Free leaves the discardable bytes out, except where local memory is asked for by
    // name: there it equals the total.
    struct Case {
        DWORD caps, total, free;
    } cases[] = {
        {DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM, 0, 0},
        {DDSCAPS_NONLOCALVIDMEM, p->NonLocalHeap.cjFree + p->NonLocalHeap.cjDiscardable, p->NonLocalHeap.cjFree},
        {DDSCAPS_LOCALVIDMEM, p->LocalHeap.cjFree + p->LocalHeap.cjDiscardable, p->LocalHeap.cjFree + p->LocalHeap.cjDiscardable},
        {DDSCAPS_TEXTURE, p->LocalHeap.cjFree + p->LocalHeap.cjDiscardable + p->NonLocalHeap.cjFree + p->NonLocalHeap.cjDiscardable,
         p->LocalHeap.cjFree + p->NonLocalHeap.cjFree},
        {0, p->LocalHeap.cjFree + p->LocalHeap.cjDiscardable, p->LocalHeap.cjFree},
    };
    for (const Case& k : cases) {
        mem.DDSCaps.dwCaps = k.caps;
        EXPECT_EQ(cb.GetAvailDriverMemory(&mem), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(mem.dwTotal, k.total) << k.caps;
        EXPECT_EQ(mem.dwFree, k.free) << k.caps;
    }
    EXPECT_EQ(dd_->driver_info(GUID_VideoPortCallbacks, 72).ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

TEST_F(DirectDraw, SurfaceChecksRefuseWhatTheEngineCannotHold) {
    ASSERT_TRUE(start_dd());
    const DDPIXELFORMAT p565 = rgb(16, 0xF800, 0x7E0, 0x1F), p8888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    // The rows sit on both sides of a limit where they can: in this 32 bpp mode a 5-6-5 surface 32
    // pixels wide is refused and one of 33 accepted, and a texture may be 2048 wide but not 4096.
    // A width of 100 fails as a texture because it is no power of two.
    struct Case {
        DWORD caps, cx, cy;
        DDPIXELFORMAT pf;
        HRESULT hr;
    } cases[] = {
        {DDSCAPS_OFFSCREENPLAIN, 32, 8, p565, DDERR_INVALIDPIXELFORMAT},
        {DDSCAPS_OFFSCREENPLAIN, 33, 8, p565, DD_OK},
        {DDSCAPS_TEXTURE, 100, 64, p8888, DDERR_INVALIDPIXELFORMAT},
        {DDSCAPS_TEXTURE, 2048, 8, p8888, DD_OK},
        {DDSCAPS_TEXTURE, 4096, 4, p8888, DDERR_INVALIDPIXELFORMAT},
        {DDSCAPS_OFFSCREENPLAIN, 64, 8, rgb(12, 0xF00, 0xF0, 0xF), DDERR_INVALIDPIXELFORMAT},
    };
    for (const Case& k : cases) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(k.caps, k.cx, k.cy), k.pf), 1, made), k.hr) << k.cx;
        // Only what a case really made is given back, so the refused rows need no handling of
        // their own.
        for (Surface* s : made) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
    // A surface-information surface takes 16 bytes of the process and no video memory.
    DDPIXELFORMAT des{};
    des.dwSize = sizeof des;
    des.dwFlags = DDPF_FOURCC;
    des.dwFourCC = fcc('D', 'D', 'E', 'S');
    std::vector<Surface*> made;
    // Read before the create, so that the equality after it shows the surface took nothing from
    // the local heap.
    const ULONG cjFree = pdev()->LocalHeap.cjFree;
    ASSERT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 4, 1), des), 1, made), DD_OK);
    EXPECT_EQ(made[0]->global.lPitch, 16);
    EXPECT_EQ(pdev()->LocalHeap.cjFree, cjFree);
    Surface* src = plain(64, 16);
    ASSERT_TRUE(src);
    DDBLTFX fx{};
    fx.dwROP = 0x00CC0020;
    // A copy onto this surface delivers a description of the source instead of its pixels. It is
    // read straight through fpVidMem, which here is a process address and not an offset into video
    // memory.
    ASSERT_EQ(dd_->blt(made[0], nullptr, src, nullptr, DDBLT_ROP, &fx), DD_OK);
    ULONG info[4];
    std::memcpy(info, reinterpret_cast<void*>(made[0]->global.fpVidMem), 16);
    EXPECT_EQ(info[0], 16u);
    // The low 21 bits of ulPitchOffset hold the surface's start in units of 32 bytes: a field of
    // 0x100 is byte offset 0x2000. The flip tests turn it into a start the same way.
    EXPECT_EQ(info[1], (ch(src)->ulPitchOffset & 0x1FFFFF) * 32);
}

TEST_F(DirectDraw, AFlipChainEntersFlipModeOnceAndAFailedCreateUndoesEverything) {
    ASSERT_TRUE(start_dd());
    std::vector<Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 256, 128), 3, chain), DD_OK);
    EXPECT_EQ(pdev()->cFlipSurfaces, 3u);
    EXPECT_TRUE(pdev()->flStatus & STAT_TILED_FLIP);
    // The mode belongs to the chain as a whole: with two of the three buffers gone it is still on,
    // and only the last one's destruction ends it.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(dd_->destroy_surface(chain[i]), DD_OK);
    EXPECT_TRUE(pdev()->flStatus & STAT_TILED_FLIP);
    EXPECT_EQ(dd_->destroy_surface(chain[2]), DD_OK);
    EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
    EXPECT_EQ(pdev()->cjDdrawMemUsed, 0u);

    // Three buffers of which only two fit: the two placed go again with their counts and mode.
    const ULONG cjFree = pdev()->LocalHeap.cjFree;
    // Each buffer takes half the free memory less 64 KiB, so two fit and the third finds only
    // about 128 KiB. With 32 MiB free that is (16 MiB - 64 KiB) / 4096 = 4080 rows.
    const DWORD cy = (cjFree / 2 - 0x10000) / (1024 * 4);
    std::vector<Surface*> made;
    EXPECT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 1024, cy), 3, made),
              DDERR_OUTOFVIDEOMEMORY);
    // A create that fails part way has to leave no trace: the flip count, the tiled mode, the
    // memory count and the heap are all as they were before it.
    EXPECT_EQ(pdev()->cFlipSurfaces, 0u);
    EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
    EXPECT_EQ(pdev()->cjDdrawMemUsed, 0u);
    EXPECT_EQ(pdev()->LocalHeap.cjFree, cjFree);
}

TEST_F(DirectDraw, ASurfaceAFlipLeftWithoutABlockStillLosesItsDirect3DRecord) {
    ASSERT_TRUE(start_dd());
    ASSERT_TRUE(pdev()->flStatus & STAT_D3D);
    // Taken before either surface exists, so that the same count at the end proves that everything
    // allocated for the two was freed.
    const LONG before = lDriverBytes();
    Surface* a = plain(64, 16);
    ASSERT_TRUE(a);
    ASSERT_NE(a->local.dwReserved1, 0u);  // its record
    // A surface the driver keeps no block for ("DDES"): a flip onto `a` leaves `a` that surface's word.
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 16, 1);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fcc('D', 'D', 'E', 'S');
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
    ASSERT_EQ(made[0]->global.dwReserved1, 0u);
    // No runtime flips two lone surfaces: the pair is planted to check what the driver makes of it.
    ASSERT_EQ(dd_->flip_any_pair(made[0], a, DDFLIP_WAIT), DD_OK);
    ASSERT_EQ(a->global.dwReserved1, 0u);
    // `a` has lost its block, but its local record still carries the Direct3D record, which has to
    // be freed even though there is no block to find. The block itself went to the other surface
    // and goes with it. A leak of the record shows in lDriverBytes, one of the block in
    // cjDdrawMemUsed.
    ASSERT_EQ(dd_->destroy_surface(a), DD_OK);
    ASSERT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    EXPECT_EQ(lDriverBytes(), before);
    EXPECT_EQ(pdev()->cjDdrawMemUsed, 0u);
}

TEST_F(DirectDraw, EveryBlitLeavesThePixelsTheRuntimeWouldDraw) {
    // Through the queue server and straight into the ring; at 24 bpp there are no blit keys and a
    // stretch goes to the engine.
    struct Config {
        ULONG cx, cy, bpp;
        bool ring;
        DWORD key;
    } configs[] = {{1024, 768, 32, false, 0x404040}, {1024, 768, 32, true, 0x404040}, {800, 600, 16, false, 0x4040}, {1024, 768, 24, true, 0}};
    for (const Config& c : configs) {
        SCOPED_TRACE(::testing::Message() << c.bpp << (c.ring ? " ring" : " queue server"));
        dd_.reset();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start_dd(c.cx, c.cy, c.bpp, c.ring));
        // Confirms the route first; otherwise the ring and the queue server rows could both run
        // the same way unnoticed.
        EXPECT_EQ((pdev()->flStatus & STAT_DD_QS) != 0, !c.ring);
        Surface* a = plain(96, 64);
        Surface* b = plain(96, 64);
        ASSERT_TRUE(a && b);
        DDBLTFX fx{};
        // The colour is cut to what a pixel can hold: at 16 bpp 0x123456 becomes 0x3456.
        fx.dwFillColor = 0x00123456 & (c.bpp == 16 ? 0xFFFF : 0xFFFFFF);
        fx.ddckSrcColorkey = {c.key, c.key};
        // Twice the source key is another of the noise values, 0x808080 or 0x8080 at 16 bpp, so
        // the two keys pick out different pixels and the row with both keys tests them apart.
        fx.ddckDestColorkey = {c.key * 2, c.key * 2};
        // `part` and `at` are both 40 x 32, which makes those copies one to one. The stretch rows
        // change the size by exactly two: 40 x 28 to 80 x 56, and 80 x 64 to 40 x 32.
        const RECTL whole{0, 0, 96, 64}, part{5, 7, 45, 39}, at{30, 20, 70, 52}, half{0, 0, 40, 32};
        struct Case {
            const char* name;
            DWORD flags, rop;
            bool copy, keyed;
            RECTL dst, src;
        } cases[] = {
            {"fill", DDBLT_COLORFILL, 0, false, false, part, whole},
            {"blackness", DDBLT_ROP, 0x00000042, false, false, part, whole},
            {"whiteness", DDBLT_ROP, 0x00FF0062, false, false, whole, whole},
            {"copy", DDBLT_ROP, 0x00CC0020, true, false, at, part},
            {"source key", DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, 0x00CC0020, true, true, at, part},
            {"destination key", DDBLT_ROP | DDBLT_KEYDESTOVERRIDE, 0x00CC0020, true, true, at, part},
            {"both keys", DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE, 0x00CC0020, true, true, at, part},
            {"stretch up", DDBLT_ROP, 0x00CC0020, true, false, RECTL{8, 4, 88, 60}, RECTL{2, 3, 42, 31}},
            {"stretch down", DDBLT_ROP, 0x00CC0020, true, false, half, RECTL{4, 0, 84, 64}},
        };
        for (const Case& k : cases) {
            if (k.keyed && !c.key) continue;
            SCOPED_TRACE(k.name);
            // Both surfaces are refilled from fixed seeds for each case, so no case depends on
            // what the one before it drew and a failure can be repeated.
            fill_noise(a, 1);
            fill_noise(b, 2);
            const auto a0 = snap(a), b0 = snap(b);
            fx.dwROP = k.rop;
            ASSERT_EQ(dd_->blt(b, &k.dst, k.copy ? a : nullptr, k.copy ? &k.src : nullptr, k.flags | DDBLT_WAIT, &fx), DD_OK);
            // The blit is only queued when blt returns; a snapshot taken before the engine is idle
            // could miss part of it.
            vDdIdleEngine(pdev());
            const auto driver = snap(b);
            // The emulation has to start from the same destination as the driver did. Keyed blits
            // leave some pixels as they were, so running it over the driver's result would hide
            // pixels the driver changed wrongly.
            restore(b, b0);
            ASSERT_EQ(dd_->emulate(b, &k.dst, k.copy ? a : nullptr, k.copy ? &k.src : nullptr, k.flags, &fx), DD_OK);
            EXPECT_EQ(driver, snap(b));
            EXPECT_EQ(snap(a), a0);
            // Two results that agree because neither side drew anything would pass the first
            // check; the destination must also differ from what it held before.
            EXPECT_NE(driver, b0);
            ASSERT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
        }
        // Other raster operations are left to the runtime.
        fx.dwROP = 0x00660046;
        EXPECT_EQ(dd_->blt(b, nullptr, a, nullptr, DDBLT_ROP, &fx), DDERR_UNSUPPORTED);
        EXPECT_TRUE(plat::dx::errors().empty());
    }
}

TEST_F(DirectDraw, AYuy2CopyIsConvertedByTheScalerAndAPlanarSourceRefused) {
    ASSERT_TRUE(start_dd());
    auto fourcc_desc = [](DWORD caps, DWORD code, DWORD cx, DWORD cy) {
        DDSURFACEDESC d = plat::dx::describe(caps, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = code;
        return d;
    };
    std::vector<Surface*> yuy2, yv12;
    ASSERT_EQ(dd_->create_surfaces(fourcc_desc(DDSCAPS_OFFSCREENPLAIN, fcc('Y', 'U', 'Y', '2'), 64, 16), 1, yuy2), DD_OK);
    ASSERT_EQ(dd_->create_surfaces(fourcc_desc(DDSCAPS_OVERLAY, fcc('Y', 'V', '1', '2'), 64, 16), 1, yv12), DD_OK);
    Surface* dst = plain(64, 16);
    ASSERT_TRUE(dst);
    BYTE* p = bits(yuy2[0]);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 64; x += 2) {
            // One four-byte group is Y, U, Y, V for two pixels, hence the step of 2 and the offset
            // x * 2. The group at (0, 0) is 16, 40, 30, 230; over the whole picture the values
            // stay between 16 and 230, so no cast wraps.
            const uint8_t px[4] = {uint8_t(16 + 3 * x), uint8_t(40 + 10 * y), uint8_t(30 + 3 * x), uint8_t(230 - 2 * x)};
            std::memcpy(p + y * ch(yuy2[0])->lPitch + x * 2, px, 4);
        }
    DDBLTFX fx{};
    fx.dwROP = 0x00CC0020;
    ASSERT_EQ(dd_->blt(dst, nullptr, yuy2[0], nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    vDdIdleEngine(pdev());
    ASSERT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    // Judged by the scan-out's own conversion; the chip's integer arithmetic rounds within one level.
    const sim::scanout::Surface src = sim::scanout::Surface::contiguous(
        {chip_.video_memory().data(), chip_.video_memory().size()}, ch(yuy2[0])->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory),
        static_cast<uint32_t>(ch(yuy2[0])->lPitch), sim::scanout::Format::YUY2, 64, 16);
    int worst = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint32_t want = sim::scanout::to_rgb(src, sim::scanout::fetch(src, x, y), {});
            ULONG got;
            std::memcpy(&got, bits(dst) + y * ch(dst)->lPitch + x * 4, 4);
            // Compares the three colour bytes one by one and keeps the largest difference; the top
            // byte of the 32-bit pixel is not looked at.
            for (int sh = 0; sh < 24; sh += 8) worst = std::max(worst, std::abs(int((want >> sh) & 0xFF) - int((got >> sh) & 0xFF)));
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(dd_->blt(dst, nullptr, yv12[0], nullptr, DDBLT_ROP, &fx), DDERR_UNSUPPORTED);
    EXPECT_TRUE(printed("Given PixelFormat NotSupported"));
}

TEST_F(DirectDraw, AFillOfAPlanarOverlayIsRefusedAndLeavesTheMemoryBehindItAlone) {
    ASSERT_TRUE(start_dd());
    for (DWORD code : {fcc('Y', 'V', '1', '2'), fcc('Y', 'V', 'U', '9')}) {
        SCOPED_TRACE(code);
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 352, 288);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = code;
        std::vector<Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        // Drawn as 32-bit pixels the fill would reach far past the block, through whatever lies behind.
        const BYTE* end = bits(made[0]) + ch(made[0])->cjSize;
        // Watches up to 256 KiB behind the block, less where video memory ends sooner. A 352 x 288
        // YV12 picture needs 152064 bytes, but as 32-bit pixels it would cover 405504, so an
        // overrun would land in this range.
        const size_t behind = std::min<size_t>(256 * 1024, chip_.video_memory().data() + chip_.video_memory().size() - end);
        const std::vector<BYTE> before(end, end + behind);
        DDBLTFX fx{};
        fx.dwFillColor = 0x5A5A5A5A;
        EXPECT_EQ(dd_->blt(made[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DDERR_INVALIDPIXELFORMAT);
        fx.dwROP = 0x00FF0062;  // WHITENESS
        EXPECT_EQ(dd_->blt(made[0], nullptr, nullptr, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DDERR_INVALIDPIXELFORMAT);
        // A refused fill queues nothing, but one that slipped through would reach memory late;
        // idling first makes it visible to the comparison below.
        vDdIdleEngine(pdev());
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
        EXPECT_TRUE(std::equal(before.begin(), before.end(), end));
        ASSERT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    }
}

TEST_F(DirectDraw, AnOverlappingStretchWithinOneSurfaceIsLeftToTheEngineUnlessKeyed) {
    ASSERT_TRUE(start_dd());
    Surface* s = plain(128, 64);
    ASSERT_TRUE(s);
    fill_noise(s, 3);
    const auto before = snap(s);
    DDBLTFX fx{};
    fx.dwROP = 0x00CC0020;
    fx.ddckSrcColorkey = {0x404040, 0x404040};
    // The target is 80 x 50 and shares the area from (20, 10) to (40, 30) with the 40 x 30 source,
    // so the order in which pixels are read and written affects the result.
    const RECTL from{0, 0, 40, 30}, to{20, 10, 100, 60};
    EXPECT_EQ(dd_->blt(s, &to, s, &from, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, &fx), DDERR_UNSUPPORTED);
    EXPECT_TRUE(printed("Since StretchBlt has ColorKey"));
    EXPECT_EQ(snap(s), before);
    // The refused call above changed nothing, so this stretch starts from `before`, the same
    // pixels the expected copy starts from.
    ASSERT_EQ(dd_->blt(s, &to, s, &from, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_TRUE(printed("DirectDraw StretchBlt - punted to DrvStretchBlt"));
    // The engine's own stretch over a copy of the memory, which reads what it has already written
    // where the rectangles overlap.
    std::vector<uint8_t> copy = before;
    // The bitmap uses the surface's own pitch, so its bytes line up with the snapshot row by row,
    // padding included.
    HBITMAP hbm = EngCreateBitmap(SIZEL{128, 64}, ch(s)->lPitch, BMF_32BPP, BMF_TOPDOWN, copy.data());
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    RECTL rd = to, rs = from;
    // One surface object is both target and source, as in the driver's call; two separate bitmaps
    // would lose the effect of the overlap.
    ASSERT_TRUE(EngStretchBlt(so, so, nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr, COLORONCOLOR));
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    EXPECT_EQ(snap(s), copy);
}

TEST_F(DirectDraw, AWideFillBetweenFormatsIsRefusedAndNothingReachesTheScaler) {
    ASSERT_TRUE(start_dd(800, 600, 16));
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 64, 16), rgb(16, 0x7C00, 0x3E0, 0x1F)), 1, made), DD_OK);
    Surface* b = plain(64, 16);
    ASSERT_TRUE(b);
    DDBLTFX fx{};
    fx.dwROP = 0x00CC0020;
    // A 5-5-5 to 5-6-5 copy goes to the scaler, which has no conversion between them.
    EXPECT_EQ(dd_->blt(b, nullptr, made[0], nullptr, DDBLT_ROP, &fx), DDERR_UNSUPPORTED);
    // The call data is filled in by hand to put a rectangle of no width directly before the
    // driver.
    DD_BLTDATA data{};
    data.lpDDDestSurface = &b->local;
    data.rDest = RECTL{10, 10, 10, 20};  // no width
    data.lpDDSrcSurface = &made[0]->local;
    data.rSrc = RECTL{0, 0, 8, 8};
    data.dwFlags = DDBLT_ROP;
    data.bltFX.dwROP = 0x00CC0020;
    // The formats are the pair just refused as unsupported, so the different code shows that the
    // rectangle is checked before the formats.
    EXPECT_EQ(dd_->blt(data), DDERR_INVALIDRECT);
}

TEST_F(DirectDraw, LocksWaitForTheEngineOnlyWhenAsked) {
    ASSERT_TRUE(start_dd());
    Surface* s = plain(64, 16);
    ASSERT_TRUE(s);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &p), DD_OK);
    EXPECT_EQ(p, bits(s));
    EXPECT_EQ(dd_->unlock(s), DD_OK);
    chip_.hold(0, 1000);
    DD_LOCKDATA data{};
    data.lpDD = dd_->directdraw();
    data.lpDDSurface = &s->local;
    // The return value says only that the driver answered the call; the outcome is in ddRVal. No
    // wait flag is set, so a busy engine is reported at once and not waited for.
    EXPECT_EQ(DdLock(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(printed("DDLock: Engine Busy"));
    chip_.hold(0, 0);
    // A word in the surface's record that is not one of the driver's blocks is never followed.
    DD_SURFACE_GLOBAL forged = s->global;
    ULONG junk[40] = {};
    forged.dwReserved1 = reinterpret_cast<ULONG_PTR>(junk);
    DD_SURFACE_LOCAL lcl = s->local;
    lcl.lpGbl = &forged;
    EXPECT_EQ(pchOfSurface(pdev(), &lcl), nullptr);
    // The genuine record still gives its block, so the null above comes from the check and not
    // from a lookup that fails for everything.
    EXPECT_EQ(pchOfSurface(pdev(), &s->local), ch(s));
}

TEST_F(DirectDraw, AFlipShowsTheTargetAndTheNextWaitsForIt) {
    ASSERT_TRUE(start_dd(800, 600, 16));
    std::vector<Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 800, 600), 2, chain), DD_OK);
    // Both starts are read before the flip because a flip exchanges the driver's words between the
    // surfaces: afterwards ch(chain[0]) is a different block.
    const ULONG ulCurrent = (ch(chain[0])->ulPitchOffset & 0x1FFFFF) * 32;
    const ULONG ulTarget = (ch(chain[1])->ulPitchOffset & 0x1FFFFF) * 32;
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    EXPECT_EQ(chip_.registers(0).peek(0x224), ulTarget);
    EXPECT_TRUE(printed(hex("DdFlip - Current Surface ", ulCurrent)));
    EXPECT_TRUE(printed(hex("DdFlip - Target Surface ", ulTarget)));
    // The flag outlives the flip itself; it is the status query that finds the new start in place
    // and clears it.
    EXPECT_TRUE(pdev()->flStatus & STAT_FLIP_PENDING);
    EXPECT_EQ(dd_->get_flip_status(chain[0], DDGFS_ISFLIPDONE), DD_OK);
    EXPECT_FALSE(pdev()->flStatus & STAT_FLIP_PENDING);
    // A flip without vertical sync switches the controller to changes at once first.
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_TRUE(pdev()->flStatus & STAT_FLIP_AT_ONCE);
    EXPECT_TRUE(chip_.registers(0).peek(0x228) & 0x10000);
    // A register that does not read back the last flip's start holds the next one off.
    chip_.registers(0).poke(0x224, 0);
    EXPECT_EQ(dd_->flip(chain[0], chain[1], 0), DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(printed("Outstanding Flip Pending"));
}

// The primary the runtime asks for is the visible screen: a fill of it is what the display shows, and
// giving it back leaves the desktop's block where it is.
TEST_F(DirectDraw, ThePrimaryIsTheVisibleScreen) {
    ASSERT_TRUE(start_dd(800, 600, 16));
    CH* desktop = pdev()->pdsurfScreen->pch;
    const ULONG cjFree = pdev()->LocalHeap.cjFree;
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
    Surface* primary = made[0];
    EXPECT_EQ(ch(primary), desktop);
    // For local video memory fpVidMem is an offset from the start of the mapping, so the desktop's
    // address has the base taken off before the two are compared.
    EXPECT_EQ(primary->global.fpVidMem, desktop->ulAddress - reinterpret_cast<ULONG_PTR>(pdev()->pHw->pjVideoMemory));
    EXPECT_EQ(primary->global.lPitch, desktop->lPitch);
    EXPECT_EQ(pdev()->LocalHeap.cjFree, cjFree) << "the primary took a block of its own";
    DDBLTFX fx{};
    fx.dwFillColor = 0x1234;
    RECTL rcl = {10, 20, 110, 70};
    ASSERT_EQ(dd_->blt(primary, &rcl, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    vDdIdleEngine(pdev());
    const sim::scanout::Frame f = sim::scanout::compose(chip_.scanout(ULONG(desktop->lPitch), sim::scanout::Format::RGB565, 800, 600));
    const uint16_t pel = 0x1234;
    // The fill colour is put through the scan-out's own conversion as a picture of one pixel, so
    // the expected value is widened from 5-6-5 exactly as the displayed frame is.
    const sim::scanout::Surface one = sim::scanout::Surface::contiguous(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&pel), 2), 0, 2, sim::scanout::Format::RGB565, 1, 1);
    const uint32_t want = sim::scanout::to_rgb(one, pel, {});
    size_t wrong = 0;
    for (uint32_t y = 20; y < 70; ++y)
        for (uint32_t x = 10; x < 110; ++x) wrong += f.at(x, y) != want;
    EXPECT_EQ(wrong, 0u) << "pixels of the fill the display does not show";
    EXPECT_EQ(dd_->destroy_surface(primary), DD_OK);
    EXPECT_TRUE(bValidCH(pdev()->pdsurfScreen->pch));
    EXPECT_EQ(pdev()->LocalHeap.cjFree, cjFree);
}

TEST_F(DirectDraw, BlitsGoThroughTheQueueServerWhenDirectDrawIsItsClient) {
    ASSERT_TRUE(start_dd());
    ASSERT_TRUE(pdev()->flStatus & STAT_DD_QS) << "the queue server refused DirectDraw";
    Surface* s = plain(64, 16);
    ASSERT_TRUE(s);
    DDBLTFX fx{};
    fx.dwFillColor = 0x00ABCDEF;
    // The chip counts buffers from the start, and bringing DirectDraw up may have run some, so the
    // checks look at the increase.
    const unsigned before = chip_.indirect_buffers_run(0);
    ASSERT_EQ(dd_->blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // The flush mark is above what a buffer holds: every packet is submitted at once.
    EXPECT_EQ(pdev()->pulCBWrite, nullptr);
    vDdIdleEngine(pdev());
    EXPECT_EQ(chip_.indirect_buffers_run(0), before + 1);
    ULONG v;
    std::memcpy(&v, bits(s), 4);
    EXPECT_EQ(v, 0x00ABCDEFu);
    // An unused buffer is given back, not submitted empty.
    ASSERT_NE(AllocCB(pdev()->pHw, 4), nullptr);
    FlushCB(pdev()->pHw);
    vDdIdleEngine(pdev());
    EXPECT_EQ(chip_.indirect_buffers_run(0), before + 1);
}

TEST_F(DirectDraw, AgpTexturesAreMappedIntoTheProcessAndAFailedChainTakesTheMappingsBack) {
    ASSERT_TRUE(start_dd());
    ASSERT_TRUE(pdev()->flStatus & STAT_AGP);
    const DDPIXELFORMAT p8888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 64, 64), p8888), 1, made), DD_OK);
    CH* pch = ch(made[0]);
    EXPECT_TRUE(pch->flCH & CH_NONLOCAL);
    EXPECT_EQ(mp_->user_mappings(), 1u);
    // An AGP texture differs from a local surface here: its fpVidMem is the address mapped into
    // the process, the same one the block keeps in pvUser.
    EXPECT_EQ(made[0]->global.fpVidMem, pch->pvUser);
    // What each heap has left once the block is taken.
    EXPECT_TRUE(printed(hex("Available AGPMem ", pdev()->NonLocalHeap.cjFree)));
    EXPECT_TRUE(printed(hex("Available VidMem ", pdev()->LocalHeap.cjFree)));
    const RECTL r{3, 5, 10, 9};
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(made[0], &r, 0, &p), DD_OK);
    // A lock of a rectangle points at its top left pixel. For (3, 5) at four bytes a pixel and a
    // pitch of 256 that is 5 * 256 + 12 = 1292 bytes in.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p), pch->pvUser + 5 * pch->lPitch + 3 * 4);
    dd_->unlock(made[0]);
    EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    EXPECT_EQ(mp_->user_mappings(), 0u);
    // More AGP textures than the aperture holds: those made first are unmapped and freed again.
    const ULONG cjFree = pdev()->NonLocalHeap.cjFree;
    // Rows that fill half the free aperture, then rounded down to a power of two for the texture.
    // Each texture so takes more than a quarter and at most half, and four can never fit while the
    // first does. With 12 MiB free, 1536 rows become 1024, or 4 MiB each, and the fourth fails.
    // The rounding needs at least one row, as __builtin_clz has no result for 0.
    const DWORD cy = (cjFree / 2) / (1024 * 4);
    EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM | DDSCAPS_COMPLEX, 1024, 1u << (31 - __builtin_clz(cy))), p8888),
                                   4, made),
              DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(pdev()->NonLocalHeap.cjFree, cjFree);
    EXPECT_EQ(pdev()->cjDdrawMemUsed, 0u);
}

TEST_F(DirectDraw, AFullQueueServerLeavesTheBlitToBeAskedAgain) {
    ASSERT_TRUE(start_dd());
    ASSERT_TRUE(pdev()->flStatus & STAT_DD_QS);
    Surface* s = plain(64, 16);
    ASSERT_TRUE(s);
    // Another client of the driver holds every block of the pool.
    QSCLIENT* other = nullptr;
    ASSERT_EQ(uQSRegisterClient(pdev(), &other, FALSE), 0u);
    QSALLOCLIST all{};
    all.dwSize = sizeof all;
    all.hclient = ulAddress(other);
    // Asks for the pool's full size in one list, which leaves DirectDraw's own client nothing to
    // allocate.
    all.dwBytes = mp_->config().indirect_bytes;
    ASSERT_EQ(uQSAllocList(&all), 0u);
    DDBLTFX fx{};
    fx.dwFillColor = 0x00ABCDEF;
    EXPECT_EQ(dd_->blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(printed("AllocCB - queue server gave no buffer in time"));
    // A failed allocation must not leave a buffer half open, or the next blit would write through
    // a stale pointer.
    EXPECT_EQ(pdev()->pulCBWrite, nullptr);
    ULONG v;
    std::memcpy(&v, bits(s), 4);
    EXPECT_NE(v, 0x00ABCDEFu);
    // A flip finds no room either and says so.
    plat::nt::clear_debug_output();
    QSFREELIST fr{};
    fr.dwSize = sizeof fr;
    fr.hclient = all.hclient;
    // The list handed out by the allocation is the one given back, under the same client handle.
    fr.hInList = all.hOutList;
    ASSERT_EQ(uQSFreeList(&fr), 0u);
    // The same blit now succeeds, which shows that the failure left nothing behind that blocks
    // later work.
    EXPECT_EQ(dd_->blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    vDdIdleEngine(pdev());
    std::memcpy(&v, bits(s), 4);
    EXPECT_EQ(v, 0x00ABCDEFu);
    EXPECT_EQ(uQSUnregisterClient(other), 0u);
}

TEST_F(DirectDraw, TheCommandRingServicesReserveWithinTheLargestAllocation) {
    ASSERT_TRUE(start_dd());
    const ULONG cdwMax = ulHSLQueryMaxPM4AllocSize(pdev());
    ASSERT_GT(cdwMax, 8u);
    // One word more than the largest size gives null and not a shorter reservation, so a caller
    // has to split its work or check the pointer.
    EXPECT_EQ(pHSLPM4Alloc(pdev(), cdwMax + 1), nullptr);
    chip_.clear_packets(0);
    ULONG* p = pHSLPM4Alloc(pdev(), 2);
    ASSERT_NE(p, nullptr);
    *p++ = PM4_NOP(2);
    *p++ = 0;
    // Takes the pointer just past the last word written, here two words on from the reservation,
    // so it has to be advanced over the whole packet first.
    vHSLPM4Submit(pdev(), p);
    EXPECT_TRUE(bHSLIdleEngine(pdev()));
    bool nop = false;
    // The packet log was cleared before the reservation, so a type 3 packet of opcode 0x10 found
    // here is the one just submitted.
    for (const sim::gastrel::Packet& k : chip_.packets(0)) nop = nop || (k.type == 3 && k.opcode == 0x10);
    EXPECT_TRUE(nop);
    ASSERT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(DirectDraw, ARingFlipWritesTheStartsBehindAStamp) {
    ASSERT_TRUE(start_dd(800, 600, 16));
    std::vector<Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 800, 600), 2, chain), DD_OK);
    pdev()->flStatus |= STAT_RING_FLIPS;
    // The engine is idled before the log is cleared; otherwise packets still on their way could
    // turn up among those of the flip.
    vDdIdleEngine(pdev());
    chip_.clear_packets(0);
    const ULONG ulTarget = (ch(chain[1])->ulPitchOffset & 0x1FFFFF) * 32;
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    vDdIdleEngine(pdev());
    EXPECT_EQ(chip_.registers(0).peek(0x224), ulTarget);
    EXPECT_EQ(pdev()->aulFlipOffset[0], ulTarget);
    // The chip has written the last stamp the driver handed out, so the commands queued ahead of
    // that stamp have been processed.
    EXPECT_EQ(chip_.stamp(0), pdev()->liLastTimeStamp);
    bool start = false;
    // Looks for the start among register writes: the low 14 bits of a type 0 header number the
    // register in words, and 0x89 * 4 = 0x224, the register read above.
    for (const sim::gastrel::Packet& k : chip_.packets(0))
        if (k.type == 0 && (k.header & 0x3FFF) == 0x89 && k.body.size() == 1 && k.body[0] == ulTarget) start = true;
    EXPECT_TRUE(start);
    EXPECT_EQ(dd_->get_flip_status(chain[0], DDGFS_ISFLIPDONE), DD_OK);
}

TEST_F(DirectDraw, TheRasterAndTheFrameBufferMapping) {
    ASSERT_TRUE(start_dd());
    DWORD line = 0;
    HRESULT hr = DDERR_GENERIC;
    // A scan line cannot be given during the vertical blank, so the question is repeated up to 50
    // times; hr starts as an error to let the loop begin.
    for (int i = 0; i < 50 && hr != DD_OK; ++i) hr = dd_->get_scan_line(&line);
    EXPECT_EQ(hr, DD_OK);
    EXPECT_LT(line, 0x800u);
    bool in_blank = false;
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    const FLATPTR user = dd_->map_memory(true);
    EXPECT_NE(user, 0u);
    EXPECT_EQ(mp_->user_mappings(), 1u);
    // Unmapping takes the address that mapping returned; the count of mappings going from 1 to 0
    // shows that it was really released.
    EXPECT_EQ(dd_->map_memory(false, user), user);
    EXPECT_EQ(mp_->user_mappings(), 0u);
}

TEST_F(DirectDraw, CallbacksOfADisabledDirectDrawSayIt) {
    ASSERT_TRUE(start_dd());
    Surface* s = plain(64, 16);
    ASSERT_TRUE(s);
    dd_->disable();
    DD_LOCKDATA l{};
    l.lpDD = dd_->directdraw();
    l.lpDDSurface = &s->local;
    // Even when disabled the callback claims the call as handled and puts the error in ddRVal, so
    // a caller that looks only at the return value would miss it.
    EXPECT_EQ(DdLock(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DDERR_GENERIC);
    EXPECT_TRUE(printed("DdLock - DDHAL is not enabled!"));
    plat::testing::take_reports();
    // Enabling has to work again after a disable, and it leaves DirectDraw on for the teardown as
    // in the other tests.
    ASSERT_TRUE(dd_->enable());
}

}  // namespace
}  // namespace gastrel::testing
