// Textures in non-local memory: the block each takes from the miniport's heap (a mip chain's top for
// all its levels), the pitches of narrow levels, the move there when local memory is full, the
// per-application switches, and what a failure leaves.
#include "ddraw_fixture.h"

#include "fenwyr/d3d/d3d.h"

namespace fenwyr::testing {
namespace {

using DDNonLocal = DirectDrawFixture;

// Asks for non-local memory outright. Tests of the driver's own choice of memory use plain
// DDSCAPS_TEXTURE in its place.
constexpr DWORD kNonLocalTexture = DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM;
const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
const DDPIXELFORMAT k888 = rgb_format(32, 0xFF0000, 0xFF00, 0xFF);

TEST_F(DDNonLocal, ALevelTakesABlockAndUserMemoryWithItsPitch) {
    // Uncompressed rows are padded to at least 128 bytes: 16 pixels of 32 bits take 64 and still
    // get 128. Compressed levels count per pixel row, so 64 wide in DXT1 is 16 blocks of 8 bytes
    // over 4 rows, or 32, and a single block keeps its full 8 or 16 bytes.
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD w, h;
        LONG pitch;
        bool shadow;  // small: its user memory is its shadow
    } cases[] = {
        {"565 64 x 64", k565, 64, 64, 128, false},
        {"8888 16 x 4", k888, 16, 4, 128, true},
        {"565 2 x 2", k565, 2, 2, 128, true},
        {"565 1 x 8", k565, 1, 8, 128, true},
        {"DXT1 4 x 4", fourcc_format(MAKEFOURCC('D', 'X', 'T', '1')), 4, 4, 8, true},
        {"DXT3 4 x 4", fourcc_format(MAKEFOURCC('D', 'X', 'T', '3')), 4, 4, 16, true},
        {"DXT1 64 x 64", fourcc_format(MAKEFOURCC('D', 'X', 'T', '1')), 64, 64, 32, false},
    };
    ASSERT_TRUE(start_dd(1024, 768, 32));
    // Pages and pool bytes already in use are noted first, so the checks measure what the surfaces
    // add and do not depend on what the enable took.
    const ULONG pages = pdev()->cNonLocalPagesUsed;
    const size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Surface* s = make(kNonLocalTexture, c.w, c.h, &c.pf);
        ASSERT_NE(s, nullptr);
        const SURFPRIV* p = priv(s);
        EXPECT_EQ(s->global.lPitch, c.pitch);
        EXPECT_EQ(dd_->created_description().lPitch, c.pitch);
        EXPECT_TRUE(dd_->created_description().dwFlags & DDSD_PITCH);
        // The application works on user memory and not on the block itself, so the address the
        // runtime sees is that of pvUser.
        EXPECT_EQ(s->global.fpVidMem, reinterpret_cast<FLATPTR>(p->pvUser));
        EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
        // Apart from the shadow bit the flags must match exactly, so a stray state bit on a new
        // surface fails here.
        EXPECT_EQ((p->flPriv & ~SP_SHADOW), ULONG(SP_NONLOCAL_START));
        EXPECT_EQ((p->flPriv & SP_SHADOW) != 0, c.shadow);
        // For a small level one allocation does both jobs. Whoever frees it must take care to free
        // it once, since the two pointers are equal.
        EXPECT_EQ(p->pvShadow, c.shadow ? p->pvUser : nullptr);
        EXPECT_EQ(p->cjLevel, ULONG(c.pitch) * c.h);
        EXPECT_EQ(p->ulNonLocal, p->agp.ulCpuAddress);
        EXPECT_EQ(mp_.nonlocal_blocks(), 1u);
        // The level is rounded up to whole pages and then to a multiple of 16. The 8888 level of
        // 16 x 4 takes 128 x 4 = 512 bytes, so 1 page, and is charged 16.
        EXPECT_EQ(pdev()->cNonLocalPagesUsed - pages, ((p->cjLevel + 4095) / 4096 + 15) & ~15u);
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
        EXPECT_EQ(mp_.nonlocal_blocks(), 0u);
        // The block and the page count must go back together, or the driver would believe the heap
        // fuller than it is.
        EXPECT_EQ(pdev()->cNonLocalPagesUsed, pages);
    }
    // Checked once after all the cases, so a small leak in any of them shows up here.
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
}

// A chain's top holds one and a half times its level, and each level below follows its parent.
TEST_F(DDNonLocal, AMipChainSharesItsTopsBlock) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(kNonLocalTexture | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 64, 64), k565);
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    // Seven levels take 64 x 64 down to 1 x 1, so the chain is complete.
    d.dwMipMapCount = 7;
    std::vector<plat::dx::Surface*> levels;
    ASSERT_EQ(dd_->create_surfaces(d, 7, levels), DD_OK);
    EXPECT_EQ(mp_.nonlocal_blocks(), 1u);
    EXPECT_EQ(priv(levels[0])->agp.cPages, 16u);  // 1.5 x 8 KB in pages, rounded up to 16
    for (size_t l = 1; l < levels.size(); ++l) {
        SCOPED_TRACE(l);
        const SURFPRIV* above = priv(levels[l - 1]);
        const SURFPRIV* p = priv(levels[l]);
        // The levels are packed end to end. The top is 128 x 64 = 8192 bytes, so the 32 x 32 level
        // starts 8192 bytes into the block; the device address moves by the same amount.
        EXPECT_EQ(p->ulNonLocal, above->ulNonLocal + above->cjLevel);
        EXPECT_EQ(p->agp.ulDeviceAddress, above->agp.ulDeviceAddress + above->cjLevel);
        // Lower levels hold nothing of their own and only point into the top's block, so releasing
        // one of them must not free it.
        EXPECT_EQ(p->agp.ulHeld, 0u);
        EXPECT_NE(p->pvUser, nullptr);
    }
    // The 2 x 2 and 1 x 1 levels sit inside the rows above them.
    EXPECT_EQ(priv(levels[5])->ulSmallOffset, 128u * 4 - 8);
    // In rows of 128 bytes, the 2 x 2 level expects 4 rows less 8 bytes, or 504, and the 1 x 1
    // level 2 + 4 rows less 72, or 696.
    EXPECT_EQ(priv(levels[6])->ulSmallOffset, 128u * (2 + 4) - 72);
    // The top goes first here and the levels that point into its block after it, so destroying a
    // chain must work in this order too.
    for (plat::dx::Surface* s : levels) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(mp_.nonlocal_blocks(), 0u);
}

// Out of local memory a plain texture moves to non-local memory; a 3D-device texture, or one that
// asked for local memory, only with the application's switch for it.
TEST_F(DDNonLocal, AFullHeapMovesATextureToNonLocalMemory) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    std::vector<plat::dx::Surface*> filler;
    // Surfaces of 1 MB are made until one fails, then of 64 KB to use up what is left. The texture
    // below needs 256 x 256 x 2 bytes, or 128 KB, and so can't fit.
    for (DWORD rows : {256u, 16u})
        while (plat::dx::Surface* s = make(DDSCAPS_OFFSCREENPLAIN, 1024, rows, &k888)) filler.push_back(s);
    const struct {
        const char* name;
        DWORD caps;
        ULONG compat;
        HRESULT result;
    } cases[] = {
        {"plain texture", DDSCAPS_TEXTURE, 0, DD_OK},
        {"asked for local", DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, 0, DDERR_OUTOFVIDEOMEMORY},
        {"3D device", DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, 0, DDERR_OUTOFVIDEOMEMORY},
        {"asked for local, allowed", DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, 0x10000, DD_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is read when a surface is created, so it can change from case to case on a
        // running device.
        pdev()->flAppCompat2 = c.compat;
        HRESULT hr = DD_OK;
        plat::dx::Surface* s = make(c.caps, 256, 256, &k565, &hr);
        EXPECT_EQ(hr, c.result);
        // Refused cases return no surface; for the others the move must show both in the caps the
        // application sees and in the driver's own flags.
        if (s) {
            EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
            EXPECT_TRUE(priv(s)->flPriv & SP_NONLOCAL);
            EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
        }
    }
    pdev()->flAppCompat2 = 0;
    // The filler stays until the last case is done, as freeing any of it earlier would let a
    // texture fit in local memory.
    for (plat::dx::Surface* s : filler) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
}

TEST_F(DDNonLocal, ApplicationsPutTexturesInNonLocalMemoryOrKeepThemLocal) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    // The switches override the caps in both directions: a plain texture goes out, one that asked
    // for non-local memory stays in, and with both switches set 0x200 decides.
    const struct {
        const char* name;
        ULONG compat;
        DWORD caps;
        bool nonlocal;
    } cases[] = {
        {"to non-local", AC2_NONLOCAL_TEXTURES, DDSCAPS_TEXTURE, true},
        {"kept local", 0x200, kNonLocalTexture, false},
        {"both: local wins", AC2_NONLOCAL_TEXTURES | 0x200, DDSCAPS_TEXTURE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdev()->flAppCompat2 = c.compat;
        plat::dx::Surface* s = make(c.caps, 64, 64, &k565);
        ASSERT_NE(s, nullptr);
        // The driver's flag and the caps reported to the runtime are checked side by side, because
        // later calls rely on the two agreeing.
        EXPECT_EQ((priv(s)->flPriv & SP_NONLOCAL) != 0, c.nonlocal);
        EXPECT_EQ((s->local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0, c.nonlocal);
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
    pdev()->flAppCompat2 = 0;
}

TEST_F(DDNonLocal, AFailedBlockOrRecordLeavesNothing) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    const size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    HRESULT hr = DD_OK;
    // The first failure is the miniport refusing the block, the second the pool refusing memory.
    // Both must reach the application as the same error.
    plat::gdi::ioctl_fail(pdev()->hDriver, IOCTL_NONLOCAL_ALLOC, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(make(kNonLocalTexture, 64, 64, &k565, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(make(kNonLocalTexture, 64, 64, &k565, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mp_.nonlocal_blocks(), 0u);
    // Whatever was taken before the failing step has to be given back, in the miniport's heap as
    // well as in the pool.
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
    // Without non-local memory the device refuses.
    pdev()->flDriver |= DRV_NO_NONLOCAL;
    DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(kNonLocalTexture, 64, 64), k565);
    DD_CANCREATESURFACEDATA can{};
    can.lpDD = dd_->directdraw();
    can.lpDDSurfaceDesc = &d;
    // The refusal is an answer and not a pass: the call is handled and the error stands in ddRVal.
    EXPECT_EQ(CanCreateSurface(&can), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(can.ddRVal, E_NOTIMPL);
}

}  // namespace
}  // namespace fenwyr::testing
