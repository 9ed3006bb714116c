#include <gtest/gtest.h>

#include "dd_fixture.h"
#include "plat/nt.h"

namespace {

using plat::dx::describe;
using plat::dx::Runtime;
using plat::dx::Surface;

class SurfaceCallbacks : public DirectDrawRuntime {
protected:
    SurfaceCallbacks() {
        EXPECT_TRUE(dd.get_info() && dd.enable());
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 16), 2, made), DD_OK);
    }
    Runtime dd{device};
    std::vector<Surface*> made;
};

TEST_F(SurfaceCallbacks, LockBltAndFlipSpinOnABusyDriverOnlyWhenAskedToWait) {
    struct Case {
        const char* name;
        DWORD wait_flag;
        HRESULT (*call)(Runtime&, std::vector<Surface*>&, DWORD flags);
        unsigned ddfixture::Counters::*done;
    } cases[] = {
        {"lock", DDLOCK_WAIT,
         [](Runtime& dd, std::vector<Surface*>& s, DWORD f) {
             void* a = nullptr;
             const HRESULT hr = dd.lock(s[0], nullptr, f, &a);
             if (hr == DD_OK) dd.unlock(s[0]);
             return hr;
         },
         &ddfixture::Counters::locks},
        {"blt", DDBLT_WAIT,
         [](Runtime& dd, std::vector<Surface*>& s, DWORD f) { return dd.blt(s[1], nullptr, s[0], nullptr, f); },
         &ddfixture::Counters::blts},
        {"flip", DDFLIP_WAIT, [](Runtime& dd, std::vector<Surface*>& s, DWORD f) { return dd.flip(s[0], s[1], f); },
         &ddfixture::Counters::flips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ddfixture::options().busy = 3;
        EXPECT_EQ(c.call(dd, made, 0), DDERR_WASSTILLDRAWING);  // no wait: the busy answer comes back
        const uint64_t before = plat::nt::now_100ns();
        EXPECT_EQ(c.call(dd, made, c.wait_flag), DD_OK);        // two more busy answers, then done
        EXPECT_EQ(ddfixture::counters().*c.done, 1u);
        EXPECT_EQ(plat::nt::now_100ns() - before, 2 * 100 * 10u);  // the runtime let the clock run
        ddfixture::counters() = {};
    }
    EXPECT_TRUE(plat::testing::take_reports().empty());

    // A driver that never finishes is reported once the runtime has waited long enough.
    ddfixture::options().busy = ~0u;
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_WAIT), DDERR_WASSTILLDRAWING);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Blt: still drawing"), std::string::npos) << reports[0];
    ddfixture::options().busy = 0;
}

TEST_F(SurfaceCallbacks, BlitsCarryTheSurfacesKeysAndTheCallersRasterOperation) {
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_KEYSRC), DDERR_INVALIDPARAMS);  // no key yet
    ASSERT_EQ(dd.set_color_key(made[0], DDCKEY_SRCBLT, DDCOLORKEY{0x00FF00FF, 0x00FF00FF}), DD_OK);
    ASSERT_EQ(dd.set_color_key(made[1], DDCKEY_DESTBLT, DDCOLORKEY{0x10, 0x20}), DD_OK);
    EXPECT_EQ(ddfixture::counters().color_keys, 2u);  // offered to the driver, kept by the runtime

    const RECTL from{0, 0, 16, 8}, to{4, 4, 20, 12};
    ASSERT_EQ(dd.blt(made[1], &to, made[0], &from, DDBLT_KEYSRC | DDBLT_KEYDEST), DD_OK);
    const DD_BLTDATA& b = ddfixture::counters().last_blt;
    EXPECT_EQ(b.dwFlags, DWORD(DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE));
    EXPECT_EQ(b.bltFX.ddckSrcColorkey.dwColorSpaceLowValue, 0x00FF00FFu);
    EXPECT_EQ(b.bltFX.ddckDestColorkey.dwColorSpaceHighValue, 0x20u);
    EXPECT_EQ(b.rDest.left, 4);
    EXPECT_EQ(b.rSrc.right, 16);
    EXPECT_EQ(b.lpDDSrcSurface, &made[0]->local);

    DDBLTFX fx{};
    fx.dwROP = 0x00660046;  // source invert
    ASSERT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_ROP, &fx), DD_OK);
    EXPECT_EQ(ddfixture::counters().last_blt.bltFX.dwROP, 0x00660046u);
    EXPECT_EQ(ddfixture::counters().last_blt.rDest.right, 32);  // null rectangle: the whole surface
    fx.dwFillColor = 0x123456;
    ASSERT_EQ(dd.blt(made[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(ddfixture::counters().last_blt.bltFX.dwFillColor, 0x123456u);
    EXPECT_EQ(ddfixture::counters().last_blt.lpDDSrcSurface, nullptr);

    // Refused before the driver sees them.
    const unsigned blts = ddfixture::counters().blts;
    const RECTL outside{30, 0, 40, 8};
    EXPECT_EQ(dd.blt(made[1], &outside, made[0], nullptr, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], &outside, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(dd.blt(made[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL), DDERR_INVALIDPARAMS);
    EXPECT_EQ(ddfixture::counters().blts, blts);

    // Overlay keys need the hardware: this driver has none, and the surface keeps no such key.
    EXPECT_EQ(dd.set_color_key(made[0], DDCKEY_SRCOVERLAY, DDCOLORKEY{1, 1}), DDERR_NOCOLORKEYHW);
    EXPECT_FALSE(made[0]->local.dwFlags & DDRAWISURF_HASCKEYSRCOVERLAY);
    EXPECT_EQ(made[0]->local.ddckCKSrcBlt.dwColorSpaceLowValue, 0x00FF00FFu);  // shares the overlay key's place
}

// The driver is told of a key on a surface that already carries it, the first key as much as later ones.
TEST_F(SurfaceCallbacks, TheDriverSeesTheKeyItIsGivenOnTheSurface) {
    ASSERT_FALSE(made[1]->local.dwFlags & DDRAWISURF_HASCKEYSRCBLT);
    ASSERT_EQ(dd.set_color_key(made[1], DDCKEY_SRCBLT, DDCOLORKEY{0x1234, 0x1235}), DD_OK);
    const DD_SURFACE_LOCAL& seen = ddfixture::counters().key_seen;
    EXPECT_TRUE(seen.dwFlags & DDRAWISURF_HASCKEYSRCBLT);
    EXPECT_EQ(seen.ddckCKSrcBlt.dwColorSpaceLowValue, 0x1234u);
    EXPECT_EQ(seen.ddckCKSrcBlt.dwColorSpaceHighValue, 0x1235u);
}

// A blit the driver leaves unhandled is done by the runtime, through the surfaces' locks.
TEST_F(SurfaceCallbacks, TheRuntimeEmulatesABlitTheDriverDeclines) {
    ddfixture::options().decline_blt = true;
    DDBLTFX fill{};
    EXPECT_EQ(dd.blt(made[1], nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), DDERR_UNSUPPORTED);  // not asked to
    dd.emulate_declined_blts(true);
    auto pixel = [](Surface* s, LONG x, LONG y) {
        return reinterpret_cast<const uint32_t*>(s->global.fpVidMem + y * s->global.lPitch)[x];
    };
    auto paint = [&](Surface* s) {  // every pixel names its place
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 32; ++x) reinterpret_cast<uint32_t*>(s->global.fpVidMem + y * s->global.lPitch)[x] = DWORD(y << 8 | x);
    };
    paint(made[0]);
    paint(made[1]);
    DDBLTFX fx{};
    fx.dwFillColor = 0xABCDEF;
    const RECTL band{2, 3, 6, 5};
    const unsigned locks = ddfixture::counters().locks;
    ASSERT_EQ(dd.blt(made[1], &band, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(ddfixture::counters().locks, locks + 1);  // the runtime locked the surface to write it
    EXPECT_EQ(pixel(made[1], 2, 3), 0xABCDEFu);
    EXPECT_EQ(pixel(made[1], 5, 4), 0xABCDEFu);
    EXPECT_EQ(pixel(made[1], 6, 4), DWORD(4 << 8 | 6));
    EXPECT_EQ(pixel(made[1], 2, 5), DWORD(5 << 8 | 2));

    // A stretch to twice the size repeats each source pixel.
    const RECTL from{4, 2, 8, 4}, to{10, 6, 18, 10};
    ASSERT_EQ(dd.blt(made[1], &to, made[0], &from, 0), DD_OK);
    EXPECT_EQ(pixel(made[1], 10, 6), DWORD(2 << 8 | 4));
    EXPECT_EQ(pixel(made[1], 11, 7), DWORD(2 << 8 | 4));
    EXPECT_EQ(pixel(made[1], 17, 9), DWORD(3 << 8 | 7));

    // Keys: source pixels of the key are not written; only destination pixels of its key are.
    const RECTL corner{0, 0, 4, 2}, row{0, 0, 8, 1}, shifted{1, 0, 9, 1}, square{0, 0, 8, 8};
    paint(made[1]);
    ASSERT_EQ(dd.set_color_key(made[0], DDCKEY_SRCBLT, DDCOLORKEY{0x0001, 0x0001}), DD_OK);
    ASSERT_EQ(dd.blt(made[1], &from, made[0], &corner, DDBLT_KEYSRC), DD_OK);
    EXPECT_EQ(pixel(made[1], 4, 2), 0x0000u);
    EXPECT_EQ(pixel(made[1], 5, 2), DWORD(2 << 8 | 5));  // the source's 0x0001 is the key
    EXPECT_EQ(pixel(made[1], 7, 3), 0x0103u);
    paint(made[1]);
    ASSERT_EQ(dd.set_color_key(made[1], DDCKEY_DESTBLT, DDCOLORKEY{0x0204, 0x0205}), DD_OK);
    ASSERT_EQ(dd.blt(made[1], &from, made[0], &corner, DDBLT_KEYDEST), DD_OK);
    EXPECT_EQ(pixel(made[1], 4, 2), 0x0000u);
    EXPECT_EQ(pixel(made[1], 5, 2), 0x0001u);
    EXPECT_EQ(pixel(made[1], 6, 2), DWORD(2 << 8 | 6));  // outside the destination key

    // An overlapping copy within one surface reads the source as it was.
    paint(made[0]);
    ASSERT_EQ(dd.blt(made[0], &shifted, made[0], &row, 0), DD_OK);
    for (LONG x = 1; x < 9; ++x) EXPECT_EQ(pixel(made[0], x, 0), DWORD(x - 1));

    fx.dwROP = 0x00000042;  // black
    ASSERT_EQ(dd.blt(made[0], &band, nullptr, nullptr, DDBLT_ROP, &fx), DD_OK);
    EXPECT_EQ(pixel(made[0], 3, 3), 0u);
    fx.dwROP = 0x00660046;  // source invert: not emulated
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_ROP, &fx), DDERR_NORASTEROPHW);
    EXPECT_EQ(dd.blt(made[1], nullptr, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);  // a copy needs a source
    std::vector<Surface*> narrow;
    DDSURFACEDESC desc = describe(DDSCAPS_OFFSCREENPLAIN, 8, 8);
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {16}, {0xF800}, {0x07E0}, {0x001F}, {0}};
    ASSERT_EQ(dd.create_surfaces(desc, 1, narrow), DD_OK);
    EXPECT_EQ(dd.blt(narrow[0], nullptr, made[0], &square, 0), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(ddfixture::counters().locks - locks, 10u);  // every emulated blit locked what it read and wrote
    ddfixture::options().decline_blt = false;
}

TEST_F(SurfaceCallbacks, AMipChainReachesTheDriverLinkedAndCountedLevelByLevel) {
    DDSURFACEDESC d = describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 32, 32);
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = 4;
    std::vector<Surface*> chain;
    ASSERT_EQ(dd.create_surfaces(d, 4, chain), DD_OK);
    EXPECT_EQ(ddfixture::counters().links_seen, 3u);
    EXPECT_EQ(ddfixture::counters().mip_counts_seen, (std::vector<DWORD>{4, 3, 2, 1}));
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        EXPECT_EQ(chain[i]->global.wWidth, 32u >> i);
        ASSERT_NE(chain[i]->local.lpAttachList, nullptr);
        EXPECT_EQ(chain[i]->local.lpAttachList->lpAttached, &chain[i + 1]->local);
    }
    EXPECT_EQ(chain[3]->local.lpAttachList, nullptr);
    EXPECT_EQ(chain[0]->local.lpAttachListFrom, nullptr);
    // A level that goes is no longer reached from the one above it.
    EXPECT_EQ(dd.destroy_surface(chain[3]), DD_OK);
    EXPECT_EQ(chain[2]->local.lpAttachList, nullptr);
    EXPECT_EQ(dd.destroy_surface(chain[0]), DD_OK);
    EXPECT_EQ(chain[1]->local.lpAttachListFrom, nullptr);

    // Surfaces of a request that is no mip chain stay apart.
    std::vector<Surface*> plain;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 2, plain), DD_OK);
    EXPECT_EQ(ddfixture::counters().links_seen, 0u);
    EXPECT_EQ(plain[0]->local.lpAttachList, nullptr);
}

// A width or height of zero is refused before the driver is asked (a driver laid out such a mip
// chain's levels from the empty height); a primary takes the display's size whatever it is given.
TEST_F(SurfaceCallbacks, AnEmptySizeIsRefusedBeforeTheDriverSeesIt) {
    const struct {
        DWORD caps, width, height;
    } cases[] = {
        {DDSCAPS_OFFSCREENPLAIN, 0, 8},
        {DDSCAPS_OFFSCREENPLAIN, 8, 0},
        {DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 1024, 0},
        {DDSCAPS_TEXTURE, 0, 0},
    };
    for (const auto& c : cases) {
        DDSURFACEDESC d = describe(c.caps, 8, 8);
        d.dwWidth = c.width, d.dwHeight = c.height;
        std::vector<Surface*> got;
        ddfixture::counters().mip_counts_seen.clear();
        EXPECT_EQ(dd.create_surfaces(d, 2, got), DDERR_INVALIDPARAMS) << c.width << " x " << c.height;
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(ddfixture::counters().mip_counts_seen.empty()) << "the driver was asked";
    }
    DDSURFACEDESC primary = describe(DDSCAPS_PRIMARYSURFACE, 8, 8);
    primary.dwWidth = primary.dwHeight = 0;
    std::vector<Surface*> shown;
    EXPECT_NE(dd.create_surfaces(primary, 1, shown), DDERR_INVALIDPARAMS);
}

TEST_F(SurfaceCallbacks, LockUnlockPairsAndALockWithoutAnAddressIsReported) {
    EXPECT_EQ(dd.unlock(made[0]), DDERR_NOTLOCKED);
    EXPECT_EQ(ddfixture::counters().unlocks, 0u);
    void* address = nullptr;
    const RECTL outside{0, 0, 33, 1};
    EXPECT_EQ(dd.lock(made[0], &outside, 0, &address), DDERR_INVALIDRECT);
    ASSERT_EQ(dd.lock(made[0], nullptr, 0, &address), DD_OK);
    EXPECT_EQ(dd.unlock(made[0]), DD_OK);
    EXPECT_EQ(ddfixture::counters().unlocks, 1u);

    ddfixture::options().lock_without_address = true;
    dd.lock(made[0], nullptr, 0, &address);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("without an address"), std::string::npos);
}

// A flip trades the two surfaces' memory: only the surfaces of one flip chain, made together and laid
// out alike, trade it. Any other pair (lone surfaces, two chains, chains in different kinds of memory)
// is refused before the driver sees it, and each lock still answers its own memory.
TEST_F(SurfaceCallbacks, OnlySurfacesOfOneFlipChainFlip) {
    std::vector<Surface*> other, nonlocal, system, lone, single;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 16), 2, other), DD_OK);
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 16), 2, nonlocal),
              DD_OK);
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 16), 2, system),
              DD_OK);
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 32, 16), 2, lone), DD_OK);
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP, 32, 16), 1, single), DD_OK);
    struct Case {
        const char* what;
        Surface *current, *target;
        HRESULT result;
    };
    const Case cases[] = {
        {"two chains in local memory", made[0], other[1], DDERR_NOTFLIPPABLE},
        {"back buffers of two chains", other[1], made[1], DDERR_NOTFLIPPABLE},
        {"local with non-local", made[0], nonlocal[0], DDERR_NOTFLIPPABLE},
        {"non-local with local", nonlocal[0], made[0], DDERR_NOTFLIPPABLE},
        {"local with system", made[1], system[0], DDERR_NOTFLIPPABLE},
        {"system with non-local", system[0], nonlocal[1], DDERR_NOTFLIPPABLE},
        {"two lone surfaces made together", lone[0], lone[1], DDERR_NOTFLIPPABLE},
        {"a lone surface with a chain's", lone[0], made[1], DDERR_NOTFLIPPABLE},
        {"a chain's with a lone surface asking to flip", made[0], single[0], DDERR_NOTFLIPPABLE},
        {"lone surfaces made apart", lone[1], single[0], DDERR_NOTFLIPPABLE},
        {"local chain", made[0], made[1], DD_OK},
        {"the other local chain", other[0], other[1], DD_OK},
        {"non-local chain", nonlocal[0], nonlocal[1], DD_OK},
        {"system-memory chain", system[1], system[0], DD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FLATPTR current = dd.address_of(*c.current), target = dd.address_of(*c.target);
        const unsigned flips = ddfixture::counters().flips;
        EXPECT_EQ(dd.flip(c.current, c.target, 0), c.result);
        EXPECT_EQ(ddfixture::counters().flips - flips, c.result == DD_OK ? 1u : 0u);
        EXPECT_EQ(dd.address_of(*c.current), c.result == DD_OK ? target : current);
        EXPECT_EQ(dd.address_of(*c.target), c.result == DD_OK ? current : target);
    }
}

TEST_F(SurfaceCallbacks, FlipStatusScanLineAndVerticalBlankFollowTheClock) {
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DD_OK);
    ASSERT_EQ(dd.flip(made[0], made[1], 0), DD_OK);
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd.get_blt_status(made[0], DDGBS_ISBLTDONE), DD_OK);
    ddfixture::options().busy = 1;
    EXPECT_EQ(dd.get_blt_status(made[0], DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    ddfixture::options().busy = 0;

    bool in_blank = true;
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN, &in_blank), DD_OK);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_TRUE(in_blank);
    DWORD line = 0;
    EXPECT_EQ(dd.get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_BLOCKEND, &in_blank), DD_OK);
    ASSERT_EQ(dd.get_scan_line(&line), DD_OK);
    EXPECT_EQ(line, 0u);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_FALSE(in_blank);
    // A frame after the flip, it is done.
    plat::nt::advance_us(ddfixture::kLines * ddfixture::kLineUs);
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DD_OK);
}

}  // namespace
