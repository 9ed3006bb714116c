// DirectDraw surfaces, apertures and locks: which descriptions the device takes, where surfaces land
// (tiled behind lock slot 3, or linear), slot bookkeeping, the process mappings, the scan line and
// the measured frame period.
#include "ddraw_fixture.h"

#include <set>

namespace fenwyr::testing {
namespace {

using DDSurface = DirectDrawFixture;

// A surface of this kind is tiled or linear depending on the mode: the 32-bit tests below find it
// behind a lock slot, the 8-bit ones at its plain heap offset.
constexpr DWORD kPlain = DDSCAPS_OFFSCREENPLAIN;
const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
// Same bit count as k565, so only the masks tell the two apart. Plain and 3D surfaces take 565 and
// refuse 555, while alpha surfaces do the reverse.
const DDPIXELFORMAT k555 = rgb_format(16, 0x7C00, 0x3E0, 0x1F);
const DDPIXELFORMAT k888 = rgb_format(32, 0xFF0000, 0xFF00, 0xFF);

// One description and the answer expected for it. `bpp` is the depth of the display mode, not of
// the surface, since the same caps can be taken in one mode and refused in another.
struct CanCase {
    const char* name;
    ULONG bpp;
    DWORD caps;
    DDPIXELFORMAT format;
    HRESULT result;
    DWORD bits = 0;  // the bit count the description gets, when nonzero
};

DDPIXELFORMAT fcc(DWORD code) { return fourcc_format(code); }
// `flags` replaces the default rather than adding to it: the stencil row passes DDPF_STENCILBUFFER
// without DDPF_ZBUFFER.
DDPIXELFORMAT zbuffer(DWORD bits, DWORD flags = DDPF_ZBUFFER) { return zbuffer_format(bits, flags); }
// Eight bits with zero masks, like the plain 8-bit format, but with the palette flag added, which
// makes it a separate case for the driver to refuse.
DDPIXELFORMAT palette8() {
    DDPIXELFORMAT pf = rgb_format(8, 0, 0, 0);
    pf.dwFlags |= DDPF_PALETTEINDEXED8;
    return pf;
}

class CanTable : public DirectDrawFixture, public ::testing::WithParamInterface<CanCase> {};

// Calls the driver's entry point directly instead of creating a surface, so the answer comes from
// the check alone and not from the state of the heap.
TEST_P(CanTable, AnswersByCapsAndFormat) {
    const CanCase& c = GetParam();
    // Has to precede start_dd, which brings the device up with these modes; the overlay rows
    // depend on their driver flags.
    mp_.config() = overlay_config();
    ASSERT_TRUE(start_dd(c.bpp == 8 ? 640 : 1024, c.bpp == 8 ? 480 : 768, c.bpp));
    DDSURFACEDESC d = plat::dx::describe(c.caps, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = c.format;
    DD_CANCREATESURFACEDATA can{};
    can.lpDD = dd_->directdraw();
    can.lpDDSurfaceDesc = &d;
    // A refusal is still DDHAL_DRIVER_HANDLED. The return value says that the driver decided, and
    // ddRVal says what it decided.
    ASSERT_EQ(CanCreateSurface(&can), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(can.ddRVal, c.result);
    // The driver writes the bit count back into the caller's description, since a FOURCC carries
    // none of its own: 16 for YUY2, 4 for DXT1, 8 for DXT3. Rows that leave `bits` at zero skip
    // the check.
    if (c.bits) {
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits);
    }
}

// Two kinds of refusal must stay distinct. E_NOTIMPL marks caps that the mode or their combination
// rules out, such as a Z buffer or texture in 8 bits, or an overlay in non-local memory.
// DDERR_INVALIDPIXELFORMAT marks acceptable caps with the wrong format.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, CanTable,
    ::testing::Values(CanCase{"plain_565", 16, kPlain, k565, DD_OK},
                      CanCase{"plain_555_refused", 16, kPlain, k555, DDERR_INVALIDPIXELFORMAT},
                      CanCase{"plain_8_bit_tiled_refused", 32, kPlain, rgb_format(8, 0, 0, 0),
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"plain_24_bit_refused", 32, kPlain, rgb_format(24, 0xFF0000, 0xFF00, 0xFF),
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"plain_palette_refused", 8, kPlain, palette8(), DDERR_INVALIDPIXELFORMAT},
                      CanCase{"plain_yuy2", 32, kPlain, fcc(MAKEFOURCC('Y', 'U', 'Y', '2')), DD_OK, 16},
                      CanCase{"plain_dxt1", 32, kPlain, fcc(MAKEFOURCC('D', 'X', 'T', '1')), DD_OK, 4},
                      CanCase{"plain_unknown_fourcc", 32, kPlain, fcc(MAKEFOURCC('A', 'B', 'C', 'D')),
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"device_565", 16, kPlain | DDSCAPS_3DDEVICE, k565, DD_OK},
                      CanCase{"device_555_refused", 16, kPlain | DDSCAPS_3DDEVICE, k555, DDERR_INVALIDPIXELFORMAT},
                      CanCase{"device_fourcc_refused", 32, kPlain | DDSCAPS_3DDEVICE,
                              fcc(MAKEFOURCC('Y', 'U', 'Y', '2')), DDERR_INVALIDPIXELFORMAT},
                      CanCase{"alpha_555", 16, DDSCAPS_ALPHA, k555, DD_OK},
                      CanCase{"alpha_565_refused", 16, DDSCAPS_ALPHA, k565, DDERR_INVALIDPIXELFORMAT},
                      CanCase{"z16", 32, DDSCAPS_ZBUFFER, zbuffer(16), DD_OK},
                      CanCase{"z24_refused", 32, DDSCAPS_ZBUFFER, zbuffer(24), DDERR_INVALIDPIXELFORMAT},
                      CanCase{"stencil32", 32, DDSCAPS_ZBUFFER, zbuffer(32, DDPF_STENCILBUFFER), DD_OK},
                      CanCase{"z_in_8_bit_refused", 8, DDSCAPS_ZBUFFER, zbuffer(16), E_NOTIMPL},
                      CanCase{"texture_888", 32, DDSCAPS_TEXTURE, k888, DD_OK},
                      CanCase{"texture_dxt1", 16, DDSCAPS_TEXTURE, fcc(MAKEFOURCC('D', 'X', 'T', '1')), DD_OK, 4},
                      CanCase{"texture_dxt3", 32, DDSCAPS_TEXTURE, fcc(MAKEFOURCC('D', 'X', 'T', '3')), DD_OK, 8},
                      CanCase{"texture_555_without_alpha_refused", 16, DDSCAPS_TEXTURE, k555,
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"texture_yuy2_refused", 16, DDSCAPS_TEXTURE, fcc(MAKEFOURCC('Y', 'U', 'Y', '2')),
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"device_texture_fourcc_refused", 16, DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE,
                              fcc(MAKEFOURCC('D', 'X', 'T', '1')), DDERR_INVALIDPIXELFORMAT},
                      CanCase{"texture_in_8_bit_refused", 8, DDSCAPS_TEXTURE, k565, E_NOTIMPL},
                      CanCase{"non_local_texture", 32, DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, k888, DD_OK},
                      CanCase{"non_local_dxt3_texture", 32, DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM,
                              fcc(MAKEFOURCC('D', 'X', 'T', '3')), DD_OK, 8},
                      CanCase{"non_local_overlay", 32, DDSCAPS_OVERLAY | DDSCAPS_NONLOCALVIDMEM,
                              fcc(MAKEFOURCC('Y', 'U', 'Y', '2')), E_NOTIMPL},
                      CanCase{"overlay_yuy2", 32, DDSCAPS_OVERLAY, fcc(MAKEFOURCC('Y', 'U', 'Y', '2')), DD_OK, 16},
                      CanCase{"overlay_rgb_refused", 32, DDSCAPS_OVERLAY, k565, DDERR_INVALIDPIXELFORMAT},
                      CanCase{"overlay_unknown_fourcc", 32, DDSCAPS_OVERLAY, fcc(MAKEFOURCC('A', 'B', 'C', 'D')),
                              DDERR_INVALIDPIXELFORMAT},
                      CanCase{"overlay_3d_rgb_refused", 32, DDSCAPS_OVERLAY | DDSCAPS_3DDEVICE, k565, E_NOTIMPL}),
    CaseName());

// Here the driver declines to decide, so ddRVal is not looked at. Non-local textures differ: the
// table above expects the driver to handle and accept them.
TEST_F(DDSurface, ANonLocalPlainSurfaceIsLeftToTheRuntime) {
    ASSERT_TRUE(start_dd());
    DDSURFACEDESC d = plat::dx::describe(kPlain | DDSCAPS_NONLOCALVIDMEM, 64, 64);
    DD_CANCREATESURFACEDATA can{};
    can.lpDD = dd_->directdraw();
    can.lpDDSurfaceDesc = &d;
    EXPECT_EQ(CanCreateSurface(&can), DWORD{DDHAL_DRIVER_NOTHANDLED});
}

TEST_F(DDSurface, OverlaysOfNarrowModesAreRefusedOn7F03) {
    mp_.config() = overlay_config();
    mp_.config().family_id = 0x7F03;
    ASSERT_TRUE(start_dd(640, 480, 8));
    // Patched after the start, so the device really runs 640x480 and only the recorded width
    // changes. Setting it earlier would be pointless, as the start fills it in from the mode.
    pdev()->cxScreen = 320;  // as a 320-wide mode
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = fcc(MAKEFOURCC('Y', 'U', 'Y', '2'));
    DD_CANCREATESURFACEDATA can{};
    can.lpDD = dd_->directdraw();
    can.lpDDSurfaceDesc = &d;
    EXPECT_EQ(CanCreateSurface(&can), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(can.ddRVal, E_NOTIMPL);
}

// In a tiled mode fpVidMem is an aperture address and not a heap offset: the slot number shifted
// left by 24, so slot 3 gives 0x3000000. The slot's register is 0x48C40 + 4 * 3 = 0x48C4C.
TEST_F(DDSurface, ATiledSurfaceSitsBehindLockSlot3) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    plat::dx::Surface* s = make(kPlain, 100, 50, &k888);
    ASSERT_NE(s, nullptr);
    SURFPRIV* p = priv(s);
    EXPECT_EQ(s->global.fpVidMem, 0x3000000u);
    EXPECT_EQ(p->ulLockSlot, 3u);
    EXPECT_EQ(p->ulLockRegister, 0x48C4Cu);
    EXPECT_EQ(p->ulCopySlot, 2u);
    EXPECT_EQ(p->flPriv, DWORD{SP_LOCAL});
    ULONG bNarrow = 0;
    EXPECT_EQ(static_cast<ULONG>(s->global.lPitch), ulComputeTiledStride(pdev(), 100, 32, &bNarrow));
    // The top two bits are 3 for 32 bpp, and bit 29 marks a narrow stride. The width counts
    // 128-byte tiles, rounded up: 100 pixels * 4 bytes = 400 bytes, or 4 tiles. The low bits hold
    // the offset in 32-byte units, which is why the next check wants it aligned to 32.
    EXPECT_EQ(p->ulDescriptor, (3u << 30) | (bNarrow ? 0x20000000u : 0) | (4u << 20) | (p->pnode->ulAlignedOffset / 32));
    EXPECT_EQ(p->pnode->ulAlignedOffset % 32, 0u);
    // The description asked for no particular memory, so it is the driver that must report where
    // the surface landed.
    EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
}

// In the 8-bit mode no aperture is involved, so the address is the heap offset itself and no lock
// slot is assigned. The 100-byte rows grow to the next multiple of 32, which is 128.
TEST_F(DDSurface, ALinearSurfaceIsItsHeapNode) {
    ASSERT_TRUE(start_dd(640, 480, 8));
    plat::dx::Surface* s = make(kPlain, 100, 50);
    ASSERT_NE(s, nullptr);
    SURFPRIV* p = priv(s);
    EXPECT_EQ(s->global.fpVidMem, p->pnode->ulAlignedOffset);
    EXPECT_EQ(s->global.lPitch, 128);  // rounded to 32 bytes
    EXPECT_EQ(p->ulLockSlot, DWORD{SLOT_NONE});
}

// `width_field` is the expected descriptor without its offset and without its top three bits,
// which the test masks away.
struct DescriptorCase {
    const char* name;
    ULONG cx, cy, bpp, width_field;
};

class DescriptorTable : public DDSurface, public ::testing::WithParamInterface<DescriptorCase> {};

// Only the device is started, because the descriptor is computed from its arguments and the device
// state. The offset adds 0x40000 / 32 = 0x2000 to each expected value.
TEST_P(DescriptorTable, WidthInTilesOrASingleTile) {
    const DescriptorCase& c = GetParam();
    ASSERT_TRUE(start());
    EXPECT_EQ(ulSurfaceDescriptor(pdev(), c.cx, c.cy, c.bpp, 0x40000, FALSE) & 0x1FFFFFFF,
              c.width_field | (0x40000 / 32));
}

// Widths round up to 128-byte tiles: 1300 pixels take 2600 bytes or 21 tiles at 16 bpp, and 5200
// bytes or 41 tiles at 32 bpp. A surface narrower than a tile (63 * 2 = 126 bytes) or too low
// (640x15 at 16 bpp) is described as one tile whatever its width.
INSTANTIATE_TEST_SUITE_P(Widths, DescriptorTable,
                         ::testing::Values(DescriptorCase{"wide_16", 1300, 64, 16, 21u << 20},
                                           DescriptorCase{"narrow_16_is_one_tile", 63, 64, 16, 0x00100000},
                                           DescriptorCase{"low_16_is_one_tile", 640, 15, 16, 0x00100000},
                                           DescriptorCase{"wide_32", 1300, 64, 32, 41u << 20},
                                           DescriptorCase{"narrow_32_is_one_tile", 31, 64, 32, 0x00100000},
                                           DescriptorCase{"low_8_is_one_tile", 640, 31, 8, 0x00100000},
                                           DescriptorCase{"four_bit_512", 512, 64, 4, 0x0C800000}),
                         CaseName());

TEST_F(DDSurface, TheNewLayoutCountsOffsetsIn2KBAndCarriesTheReciprocal) {
    ASSERT_TRUE(start());
    pdev()->flDriver |= DRV_NEW_LAYOUT;
    // Offset 0x8000 is stored as 0x8000 / 2048 = 16, where the older layout would store 0x8000 /
    // 32 = 1024.
    EXPECT_EQ(ulSurfaceDescriptor(pdev(), 20, 20, 32, 0x8000, FALSE), (3u << 30) | (1u << 14) | 0x3FF00000 | 16);
    // 1/64 is 0x3C800000: its top mantissa bits are zero.
    EXPECT_EQ(ulSurfaceDescriptor(pdev(), 64, 64, 16, 0x8000, FALSE), (2u << 30) | (2u << 14) | 16);
}

// The surface needs 1024 * 4000 * 4 bytes, nearly 16 MB. The pool count must return to its earlier
// value, so a record allocated before the heap refuses has to be freed on that path.
TEST_F(DDSurface, AFullHeapRefusesTheSurfaceAndKeepsNoRecord) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    HRESULT hr = DD_OK;
    EXPECT_EQ(make(kPlain, 1024, 4000, &k888, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
}

// These depths must be turned down as a bad format, not as a lack of memory, and must leave no
// pool allocation behind.
TEST_F(DDSurface, ABitCountTheEngineCannotStoreIsRefused) {
    ASSERT_TRUE(start_dd(640, 480, 8));
    size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    for (DWORD bits : {12u, 20u, 64u}) {
        DDPIXELFORMAT pf = rgb_format(bits, 0, 0, 0);
        HRESULT hr = DD_OK;
        EXPECT_EQ(make(DDSCAPS_OFFSCREENPLAIN, 49, 8, &pf, &hr), nullptr) << bits;
        EXPECT_EQ(hr, DDERR_INVALIDPIXELFORMAT) << bits;
    }
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
}

TEST_F(DDSurface, DestroyGivesEverythingBack) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    // Both baselines are taken after the start and before the surface exists, so they cover
    // exactly its video memory and its pool record.
    ULONG free = ulFreeLocalBytes(pdev());
    size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    plat::dx::Surface* s = make(kPlain, 256, 256, &k888);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(ulFreeLocalBytes(pdev()), free);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
}

TEST_F(DDSurface, DecoderSurfacesNeedRoomBesideThePrimary) {
    mp_.config() = overlay_config();
    ASSERT_TRUE(start_dd());  // 8 MB less 3 MB of primary: room for 480 lines, not for 576
    DDPIXELFORMAT pf = fcc(MAKEFOURCC('M', 'C', 'Q', '7'));
    HRESULT hr = DD_OK;
    // The refusal is E_NOTIMPL and not DDERR_OUTOFVIDEOMEMORY, unlike an ordinary surface that
    // doesn't fit.
    EXPECT_EQ(make(DDSCAPS_OVERLAY, 720, 576, &pf, &hr), nullptr);
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_NE(make(DDSCAPS_OVERLAY, 720, 480, &pf, &hr), nullptr) << hr;
}

// ---- apertures and locks

class DDLock : public DirectDrawFixture {
protected:
    // The 32-bit mode makes the surfaces tiled, so each lock needs an aperture slot. start_mapped
    // also records the view, which TearDown unmaps.
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_mapped(1024, 768, 32));
    }
};

TEST_F(DDLock, ThreeTiledSurfacesLockAtOnceAndAFourthWaitsForASlot) {
    plat::dx::Surface* s[4];
    for (auto& p : s) ASSERT_NE(p = make(kPlain, 64, 64, &k888), nullptr);
    void* a[4] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dd_->lock(s[i], nullptr, 0, &a[i]), DD_OK) << i;
    std::set<ULONG> slots{priv(s[0])->ulLockSlot, priv(s[1])->ulLockSlot, priv(s[2])->ulLockSlot};
    EXPECT_EQ(slots, (std::set<ULONG>{1, 2, 3}));
    // Creating a surface reserves no slot, only locking does, so all four exist but the fourth
    // lock fails. The failed attempt must not raise cInUse.
    EXPECT_EQ(dd_->lock(s[3], nullptr, 0, &a[3]), DDERR_OUTOFCAPS);
    EXPECT_EQ(pdev()->pShared->cInUse, 3u);
    // Read while s[1] still holds its slot. The fourth surface must then move to it: its address
    // becomes slot << 24 and the slot's register gets its descriptor, so slot 2 would mean
    // 0x2000000 and register 0x48C48.
    ULONG freed = priv(s[1])->ulLockSlot;
    EXPECT_EQ(dd_->unlock(s[1]), DD_OK);
    ASSERT_EQ(dd_->lock(s[3], nullptr, 0, &a[3]), DD_OK);
    EXPECT_EQ(priv(s[3])->ulLockSlot, freed);
    EXPECT_EQ(s[3]->global.fpVidMem, FLATPTR{freed} << 24);
    EXPECT_EQ(ulReadReg(pdev(), 0x48C40 + 4 * freed), priv(s[3])->ulDescriptor);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(dd_->unlock(s[i]), DD_OK);
    }
    EXPECT_EQ(pdev()->pShared->cInUse, 0u);
    // Ending at zero also shows that the refused lock left no count behind.
    EXPECT_EQ(pdev()->pShared->ulCounter, 0u);
}

TEST_F(DDLock, ASurfaceLockedTwiceKeepsItsSlotAndItsWindow) {
    plat::dx::Surface* s = make(kPlain, 64, 64, &k888);
    ASSERT_NE(s, nullptr);
    void* a = nullptr;
    void* b = nullptr;
    RECTL r{4, 2, 8, 6};
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
    ASSERT_EQ(dd_->lock(s, &r, 0, &b), DD_OK);
    EXPECT_EQ(priv(s)->ulLockSlot, 3u);
    EXPECT_EQ(s->global.fpVidMem, 0x3000000u);
    // The rectangle starts at x 4, y 2, so its pointer lies two rows and 4 pixels * 4 bytes = 16
    // bytes past the surface's start. That holds only if the second lock uses the same window.
    EXPECT_EQ(static_cast<BYTE*>(b) - static_cast<BYTE*>(a), 2 * s->global.lPitch + 4 * 4);
    // cInUse counts slots and not locks, so it stays at 1, but every lock still needs its own
    // unlock.
    EXPECT_EQ(pdev()->pShared->cInUse, 1u);
    EXPECT_TRUE(priv(s)->flPriv & SP_LOCKED_SLOT);
    dd_->unlock(s);
    dd_->unlock(s);
}

// Two mapped windows give two copy slots, 2 and then 1, and a third surface is refused rather than
// made to wait.
TEST_F(DDLock, CopySlotsComeFromTheMappedWindowsOnly) {
    plat::dx::Surface* s[3];
    for (auto& p : s) ASSERT_NE(p = make(kPlain, 64, 64, &k888), nullptr);
    ASSERT_EQ(pdev()->flWindows, ULONG{WIN_3000000 | WIN_4000000});
    EXPECT_TRUE(bAcquireCopyAperture(pdev(), &s[0]->global));
    EXPECT_EQ(priv(s[0])->ulCopySlot, 2u);
    EXPECT_TRUE(bAcquireCopyAperture(pdev(), &s[1]->global));
    EXPECT_EQ(priv(s[1])->ulCopySlot, 1u);
    EXPECT_FALSE(bAcquireCopyAperture(pdev(), &s[2]->global));
    // Acquiring again adds no count: the single release that follows frees slot 2 for s[2].
    EXPECT_TRUE(bAcquireCopyAperture(pdev(), &s[0]->global));  // the owner keeps it
    vReleaseCopyAperture(pdev(), &s[0]->global);
    EXPECT_TRUE(bAcquireCopyAperture(pdev(), &s[2]->global));
    EXPECT_EQ(priv(s[2])->ulCopySlot, 2u);
    vReleaseCopyAperture(pdev(), &s[1]->global);
    vReleaseCopyAperture(pdev(), &s[2]->global);
    // Bits 1 and 2 stand for copy slots 1 and 2, so 0x6 means both are free again.
    EXPECT_EQ(pdev()->pShared->flCopyFree, 0x6u);
}

TEST_F(DDLock, AnotherProcessWithoutAMappingCannotLockTiledMemory) {
    plat::dx::Surface* s = make(kPlain, 64, 64, &k888);
    ASSERT_NE(s, nullptr);
    // No mapping was made at this address, so the driver has no view to build a pointer from. The
    // lock must fail without keeping a slot or a count.
    dd_->set_process_view(0x12340000);
    void* a = nullptr;
    EXPECT_EQ(dd_->lock(s, nullptr, 0, &a), DDERR_CANTLOCKSURFACE);
    EXPECT_EQ(pdev()->pShared->cInUse, 0u);
    EXPECT_EQ(pdev()->pShared->ulCounter, 0u);
}

TEST_F(DDLock, TheTiledMappingMakesSixViewsAndAFailedOneMakesNone) {
    size_t mapped = mp_.views();
    dd_->map_memory(false, view_);
    // Cleared so that TearDown doesn't unmap the same view a second time.
    view_ = 0;
    size_t own = mp_.views();
    EXPECT_EQ(mapped - own, 6u);  // the whole memory and five windows
    // One of the share requests fails partway through. The view count must fall back to `own`, so
    // views made before the failure are unmapped, and no mapping record may stay linked.
    mp_.fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, sim::fenwyr::kInvalidParameter, 3, 1);
    EXPECT_EQ(dd_->map_memory(true), 0u);
    EXPECT_EQ(mp_.views(), own);
    EXPECT_EQ(pdev()->pMapRecs, nullptr);
}

TEST_F(DDSurface, ALinearMappingIsRoundedTo64KBAndLocksReachTheMemory) {
    ASSERT_TRUE(start_dd(640, 480, 8));
    FLATPTR view = dd_->map_memory(true);
    ASSERT_NE(view, 0u);
    const auto& in = mp_.last_input(IOCTL_VIDEO_SHARE_VIDEO_MEMORY);
    uint32_t size = 0;
    // The requested size is the 32-bit value at byte 8 of the request. It must cover every scan
    // line of video memory and end on a 64 KB boundary.
    std::memcpy(&size, in.data() + 8, 4);
    EXPECT_EQ(size % 0x10000, 0u);
    EXPECT_GE(size, static_cast<uint32_t>(pdev()->cyMemory * pdev()->lDelta));
    dd_->set_process_view(view);
    plat::dx::Surface* s = make(kPlain, 16, 16);
    ASSERT_NE(s, nullptr);
    void* a = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
    static_cast<BYTE*>(a)[0] = 0x5A;
    EXPECT_EQ(dd_->unlock(s), DD_OK);
    // The surface is linear, so fpVidMem indexes video memory directly; a tiled surface's aperture
    // address could not be used this way.
    EXPECT_EQ(chip_.vram()[s->global.fpVidMem], 0x5A);
    // The view is held in a local and view_ stays zero, so TearDown won't unmap it and the test
    // has to.
    EXPECT_EQ(dd_->map_memory(false, view), view);
}

// ---- timing services

TEST_F(DDSurface, TheScanLineIsRefusedDuringVerticalBlank) {
    ASSERT_TRUE(start_dd());
    chip_.stop_display(true);
    DWORD line = 0;
    EXPECT_EQ(dd_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    chip_.stop_display(false);
    chip_.registers().poke(0x48C08, 0xF123);
    EXPECT_EQ(dd_->get_scan_line(&line), DD_OK);
    EXPECT_EQ(line, 0x123u);
}

TEST_F(DDSurface, TheRefreshIsMeasuredFromTheBlanksAndHalvedWhenInterlaced) {
    // Set before the start, because the start itself measures the refresh.
    chip_.set_frame(sim::kTicksPerSecond / 75, sim::kTicksPerMs);
    ASSERT_TRUE(start_dd());
    EXPECT_EQ(pdev()->ulMeasuredRefresh, 75u);
    LONGLONG f = 0;
    EngQueryPerformanceFrequency(&f);
    // The period is kept in performance counter ticks, f / 75 for 75 Hz. The tolerance of f / 7500
    // is one percent of that.
    EXPECT_NEAR(static_cast<double>(pdev()->flip.llFramePeriod), static_cast<double>(f) / 75, f / 7500.0);
    // Turns on interlacing. The stored rate changes only when measured again, and 75 / 2 is cut
    // down to 37.
    chip_.set_crtc(0x42, 0x20);
    vMeasureFramePeriod(pdev());
    EXPECT_EQ(pdev()->ulMeasuredRefresh, 37u);
}

}  // namespace
}  // namespace fenwyr::testing
