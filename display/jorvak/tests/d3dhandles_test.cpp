// Surface handles: the records CreateSurfaceEx makes, their tables and their release, the other
// Miscellaneous2 callbacks, the texture side of SetColorKey, and GetDriverInfo.
#include "d3d_fixture.h"

namespace jorvak::testing {
namespace {

// Video memory textures are the usual subject here; tests add DDSCAPS_MIPMAP for chains or use
// other caps where the placement matters.
constexpr DWORD kTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;

class D3DHandleTest : public D3DFixture {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can rely on a
    // started device.
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
};

TEST_F(D3DHandleTest, GetDriverInfoAnswersTheDirect3DQuestions) {
    EXPECT_TRUE(dd_->halinfo().dwFlags & DDHALINFO_GETDRIVERINFOSET);
    EXPECT_TRUE(dd_->halinfo().dwFlags & DDHALINFO_GETDRIVERINFO2);
    EXPECT_NE(dd_->halinfo().lpD3DGlobalDriverData, nullptr);
    EXPECT_EQ(misc2_.dwSize, sizeof(DD_MISCELLANEOUS2CALLBACKS));
    // Compared for equality, so a further callback flag would fail as surely as a missing one.
    EXPECT_EQ(misc2_.dwFlags, DWORD(DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE |
                                    DDHAL_MISC2CB32_DESTROYDDLOCAL));
    ASSERT_TRUE(dd_->d3d_info());
    const plat::dx::D3DInfo& i = dd_->d3d();
    EXPECT_EQ(i.callbacks3.dwFlags, DWORD(D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2));
    // The flags above do not announce Clear2, and the pointer has to agree with them.
    EXPECT_EQ(i.callbacks3.Clear2, nullptr);
    ASSERT_EQ(i.z_formats.size(), 1u);
    EXPECT_EQ(i.z_formats[0].dwZBitMask, 0xFFFFu);
    EXPECT_EQ(i.extended_caps.dwMaxTextureWidth, 2048u);
    EXPECT_EQ(i.extended_caps.wMaxTextureBlendStages, 1u);
    EXPECT_NE(pdev()->pfnParseUnknownCommand, nullptr);
    // A short block takes what fits; the size reported is the whole table's.
    plat::dx::InfoAnswer a = dd_->driver_info(GUID_D3DCallbacks3, 20);
    // Only 20 bytes were asked for, yet the answer names the 24 of the full structure, which is
    // six 4-byte fields.
    EXPECT_EQ(a.actual, 24u);
    DWORD size = 0;
    std::memcpy(&size, a.data.data(), 4);
    // The first DWORD of the copied block is its own dwSize. It holds the 20 bytes that were
    // delivered, not the 24 reported beside it.
    EXPECT_EQ(size, 20u);
    // The DirectX 8 format list: seven entries, then nothing; a header without the magic is not asked.
    ASSERT_EQ(dd_->format_count(), 7u);
    EXPECT_EQ(dd_->format(0).dwFourCC, 23u);
    EXPECT_EQ(dd_->format(6).dwFourCC, 80u);
    EXPECT_EQ(dd_->format(7).dwSize, 0u);
    // The second header field is where the magic belongs. With another value there, the block must
    // not be taken for a format count query, even though its type and size are right.
    DD_GETFORMATCOUNTDATA q{{0, 0x12345678, D3DGDI2_TYPE_GETFORMATCOUNT, sizeof q}, 0, 0};
    EXPECT_EQ(dd_->driver_info(GUID_GetDriverInfo2, sizeof q, &q, sizeof q).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    EXPECT_EQ(dd_->driver_info(GUID_NTCallbacks, 64).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    // The DirectX 8 capabilities: the HAL's caps, the triangle caps, one stage and stream.
    D3DCAPS8 c = dd_->caps8();
    EXPECT_EQ(c.DeviceType, 1u);
    EXPECT_EQ(c.Caps, dd_->halinfo().ddCaps.dwCaps);
    EXPECT_EQ(c.DevCaps, 0xBE51u);
    EXPECT_EQ(c.TextureCaps, 0x4Fu | 0x4002u);
    EXPECT_EQ(c.RasterCaps, 0x21A1u);
    EXPECT_EQ(c.MaxStreams, 1u);
    EXPECT_EQ(c.MaxPointSize, 64.0f);
    EXPECT_EQ(c.VertexShaderVersion, 0xFFFE0000u);
    EXPECT_EQ(c.MaxTextureAspectRatio, 1u);
    // Two applications may use textures of any aspect ratio.
    std::strcpy(pdev()->pShared->szAppName, "APP070.SCR");
    // The same query gave 1 a moment ago, so the capability has to follow the application name
    // current at the time of the call.
    EXPECT_EQ(dd_->caps8().MaxTextureAspectRatio, 2048u);

    DD_GETDRIVERSTATEDATA s{};
    // Set to success first, so the E_NOTIMPL below can only have been written by the callback.
    s.ddRVal = DD_OK;
    EXPECT_EQ(misc2_.GetDriverState(&s), DWORD(DDHAL_DRIVER_NOTHANDLED));
    EXPECT_EQ(s.ddRVal, E_NOTIMPL);
}

// Gives each source field a value of its own, makes the record, then checks that each value
// arrived in its place and that the derived ones are right.
TEST_F(D3DHandleTest, RecordDescribesTheSurface) {
    HandSurface& t = surface(kTexture, 64, 32, 3);
    t.global.fpHeapOffset = 0x4000;
    VIDEOMEMORY heap{};
    heap.fpStart = 0x200000;
    t.global.lpVidMemHeap = &heap;
    t.local.dwFlags = DDRAWISURF_HASCKEYSRCBLT;
    t.local.ddckCKSrcBlt = {0x1234, 0x1234};
    t.more.dwMipMapCount = 1;
    t.more.ddsCapsEx.dwCaps2 = 0x10;
    ASSERT_EQ(create_ex(t), DD_OK);
    SURFHANDLE* r = record(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ppdev, pdev());
    EXPECT_EQ(r->cx, 64u);
    EXPECT_EQ(r->cy, 32u);
    EXPECT_EQ(r->cBits, 16u);
    // The sizes are stored as powers of two: 64 is 2 to the 6th, 32 is 2 to the 5th, and the
    // maximum is the larger exponent, 6.
    EXPECT_EQ(r->ulLog2Width, 6u);
    EXPECT_EQ(r->ulLog2Height, 5u);
    EXPECT_EQ(r->ulLog2Max, 6u);
    // In bytes: 64 texels of 16 bits each.
    EXPECT_EQ(r->lPitch, 128);
    EXPECT_EQ(r->flCaps, kTexture);
    EXPECT_EQ(r->flCaps2, 0x10u);
    EXPECT_EQ(r->fpVidMem, ULONG(t.global.fpVidMem));
    EXPECT_EQ(r->fpHeapOffset, 0x4000u);
    EXPECT_EQ(r->fpHeapStart, 0x200000u);
    EXPECT_EQ(r->ddpf.dwGBitMask, 0x7E0u);
    EXPECT_EQ(r->ckSrcBlt.dwColorSpaceLowValue, 0x1234u);
    EXPECT_EQ(r->flLocal, DWORD(DDRAWISURF_HASCKEYSRCBLT));
    EXPECT_EQ(r->cMipLevels, 1u);
    EXPECT_EQ(r->pNextLevel, nullptr);
    // Handle 3 alone brings a first table of 1024 entries. Looking up handles 0 and 4 finds empty
    // entries within it.
    EXPECT_EQ(capacity(), 1024u);
    EXPECT_EQ(record(0), nullptr);
    EXPECT_EQ(record(4), nullptr);
    EXPECT_EQ(record(5000), nullptr);  // beyond the table
}

// Surfaces that need no record still succeed, and they do not even bring a handle table into
// being. Each of the four accepted kinds is then tried under the same handle.
TEST_F(D3DHandleTest, OnlyDirect3DSurfacesAndNonZeroHandlesGetRecords) {
    HandSurface& plain = surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, 1);
    EXPECT_EQ(create_ex(plain), DD_OK);
    EXPECT_EQ(pD3DLocalHandleTable(local()), nullptr);
    HandSurface& none = surface(kTexture, 16, 16, 0);
    EXPECT_EQ(create_ex(none), DD_OK);
    EXPECT_EQ(pD3DLocalHandleTable(local()), nullptr);
    for (DWORD caps : {DWORD(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY), DWORD(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY),
                       DWORD(DDSCAPS_EXECUTEBUFFER | DDSCAPS_VIDEOMEMORY), kTexture}) {
        SCOPED_TRACE(caps);
        HandSurface& s = surface(caps, 16, 16, 7);
        ASSERT_EQ(create_ex(s), DD_OK);
        ASSERT_NE(record(7), nullptr);
        EXPECT_EQ(record(7)->flCaps, caps);  // a new record replaces the old one of the handle
    }
    // A buffer has no width or height, so its size comes from dwLinearSize and is recorded in
    // cjBuffer.
    HandSurface& vb = surface(DDSCAPS_EXECUTEBUFFER | DDSCAPS_VIDEOMEMORY, 0, 0, 8);
    vb.global.dwLinearSize = 4096;
    ASSERT_EQ(create_ex(vb), DD_OK);
    EXPECT_EQ(record(8)->cjBuffer, 4096u);
    EXPECT_EQ(record(8)->ulBufferAddress, ULONG(vb.global.fpVidMem));
}

// The rows build on one another: the table keeps the capacity earlier rows gave it, and a refused
// handle must leave it as it was.
TEST_F(D3DHandleTest, TableGrowsInStepsAndRefusesHandlesThatWouldOverflowIt) {
    struct Case {
        DWORD handle;
        HRESULT hr;
        ULONG capacity;
    };
    // The capacity is the next multiple of 1024 above the handle: 1023 still fits in 1024, 1024
    // needs 2048, and 5000 needs 5120. For 0xFFFFFC00 that multiple is 2 to the 32nd, which wraps
    // to zero in 32 bits. For 0x7FFFFFFF the entry count still fits, but multiplied by four bytes
    // an entry it wraps.
    const Case cases[] = {{1, DD_OK, 1024},         {1023, DD_OK, 1024},         {1024, DD_OK, 2048},
                          {5000, DD_OK, 5120},      {0xFFFFFFFF, E_OUTOFMEMORY, 5120},
                          {0xFFFFFC00, E_OUTOFMEMORY, 5120}, {0x7FFFFFFF, E_OUTOFMEMORY, 5120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        HandSurface& s = surface(kTexture, 8, 8, c.handle);
        EXPECT_EQ(create_ex(s), c.hr);
        EXPECT_EQ(capacity(), c.capacity);
        EXPECT_EQ(record(c.handle) != nullptr, c.hr == DD_OK);
    }
    // Growth keeps the records already made.
    for (DWORD h : {1u, 1023u, 1024u, 5000u}) EXPECT_NE(record(h), nullptr) << h;
}

// One call on the top level must record the whole chain, each level reached through pNextLevel.
TEST_F(D3DHandleTest, MipChainIsOneLinkedRecordPerLevelAndEndsTheWalk) {
    HandSurface* levels[5];
    for (DWORD i = 0; i < 5; ++i) {
        // Only the top level has a handle; the lower ones carry 0 and can be found through the
        // chain alone.
        levels[i] = &surface(kTexture | DDSCAPS_MIPMAP, 64 >> i, 64 >> i, i ? 0 : 9);
        // Each level counts itself and those below it, so the top has 5 and the last has 1.
        levels[i]->more.dwMipMapCount = 5 - i;
    }
    for (DWORD i = 0; i + 1 < 5; ++i) levels[i]->attach_to(*levels[i + 1]);
    ASSERT_EQ(create_ex(*levels[0]), DD_OK);
    SURFHANDLE* r = record(9);
    // The walk goes from 64 by 64 down to 4 by 4, where the exponent is 2 and one level remains.
    for (DWORD i = 0; i < 5; ++i, r = r->pNextLevel) {
        SCOPED_TRACE(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->cx, 64u >> i);
        EXPECT_EQ(r->ulLog2Width, 6 - i);
        EXPECT_EQ(r->cMipLevels, 5 - i);
    }
    EXPECT_EQ(r, nullptr);

    // A failed allocation ends the chain where it failed: the top level and one more stay.
    plat::nt::pool_fail_nth(3);
    // The table already exists, so each allocation is one level's record: the first two succeed
    // and the third fails. The call still reports success, with a shorter chain in place of the
    // old one.
    ASSERT_EQ(create_ex(*levels[0]), DD_OK);
    r = record(9);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->pNextLevel, nullptr);
    EXPECT_EQ(r->pNextLevel->pNextLevel, nullptr);
}

// These surfaces are not mip levels, so each attached one gets a table entry under its own handle
// instead of a link from the first.
TEST_F(D3DHandleTest, AttachedSurfacesGetTheirOwnHandlesUntilAHandleIsZero) {
    HandSurface& a = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 1);
    HandSurface& b = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 2);
    HandSurface& c = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 0);
    HandSurface& d = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 4);
    a.attach_to(b);
    b.attach_to(c);
    c.attach_to(d);
    // The walk goes from handle 1 to 2 and stops at the surface with handle 0, so handle 4 behind
    // it is never reached.
    ASSERT_EQ(create_ex(a), DD_OK);
    EXPECT_NE(record(1), nullptr);
    EXPECT_NE(record(2), nullptr);
    EXPECT_EQ(record(4), nullptr);
    // A flip chain's ring ends where it began.
    HandSurface& e = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 5);
    HandSurface& f = surface(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 32, 32, 6);
    e.attach_to(f);
    f.attach_to(e);
    // The two surfaces are attached to each other; a walk that did not notice its starting point
    // would not end.
    ASSERT_EQ(create_ex(e), DD_OK);
    EXPECT_NE(record(6), nullptr);
}

TEST_F(D3DHandleTest, SystemMemorySurfaceWithoutMemoryGivesItsHandleBack) {
    HandSurface& s = surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16, 2);
    ASSERT_EQ(create_ex(s), DD_OK);
    ASSERT_NE(record(2), nullptr);
    s.global.fpVidMem = 0;
    // For a system memory surface, a second call with no memory address means release: it succeeds
    // and clears the entry, while the table itself stays.
    ASSERT_EQ(create_ex(s), DD_OK);
    EXPECT_EQ(record(2), nullptr);
    EXPECT_EQ(capacity(), 1024u);
    HandSurface& other = surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16, 3000);
    other.global.fpVidMem = 0;
    EXPECT_EQ(create_ex(other), DD_OK);  // a handle beyond the table: nothing to free
}

// The bit count is 4 in both placements, but the dimensions differ: video memory keeps 64 by 64,
// while system memory is recorded with half the width and four times the height, 32 by 256.
TEST_F(D3DHandleTest, Dxt1IsRecordedAsFourBitsPerTexel) {
    DDPIXELFORMAT dxt1{};
    dxt1.dwSize = sizeof dxt1;
    dxt1.dwFlags = DDPF_FOURCC;
    dxt1.dwFourCC = MAKEFOURCC('D', 'X', 'T', '1');
    HandSurface& v = surface(kTexture, 64, 64, 1, dxt1);
    HandSurface& m = surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 64, 64, 2, dxt1);
    ASSERT_EQ(create_ex(v), DD_OK);
    ASSERT_EQ(create_ex(m), DD_OK);
    EXPECT_EQ(record(1)->cBits, 4u);
    // The driver writes the bit count back into the video memory surface's own pixel format. The
    // system memory surface keeps its 0, as the last check shows.
    EXPECT_EQ(v.global.ddpfSurface.dwRGBBitCount, 4u);
    EXPECT_EQ(record(1)->cx, 64u);
    EXPECT_EQ(record(2)->cBits, 4u);
    EXPECT_EQ(record(2)->cx, 32u);
    EXPECT_EQ(record(2)->cy, 256u);
    EXPECT_EQ(m.global.ddpfSurface.dwRGBBitCount, 0u);
}

// The fixture's local takes one slot with the first call, and the loop fills the rest from index
// 1. The same surface and handle serve for every local, since records belong to the local and not
// to the surface.
TEST_F(D3DHandleTest, LocalsHaveTablesOfTheirOwnUpToTheTableSize) {
    HandSurface& s = surface(kTexture, 16, 16, 1);
    ASSERT_EQ(create_ex(s), DD_OK);
    std::vector<DD_DIRECTDRAW_LOCAL*> locals;
    for (int i = 1; i < LOCAL_TABLE_ENTRIES; ++i) {
        locals.push_back(new_local());
        ASSERT_EQ(create_ex(s, locals.back()), DD_OK) << i;
    }
    DD_DIRECTDRAW_LOCAL* extra = new_local();
    // With no slot left the call fails, and the extra local must not end up sharing someone else's
    // table.
    EXPECT_EQ(create_ex(s, extra), E_OUTOFMEMORY);
    EXPECT_EQ(pD3DLocalHandleTable(extra), nullptr);
    EXPECT_EQ(s.local.dwReserved1, ULONG(LOCAL_TABLE_ENTRIES - 1));  // the slot of the last local that took it
    // A freed entry is taken again.
    EXPECT_EQ(destroy_local(locals[10]), DD_OK);
    EXPECT_EQ(pD3DLocalHandleTable(locals[10]), nullptr);
    EXPECT_EQ(create_ex(s, extra), DD_OK);
    EXPECT_NE(record(1, extra), nullptr);
    // Handle 1 exists in both locals, yet the records differ: the reused slot did not bring a
    // neighbour's table with it.
    EXPECT_NE(record(1, locals[11]), record(1, extra));
}

TEST_F(D3DHandleTest, FailedAllocationsLeaveTheHandleWithoutRecord) {
    HandSurface& s = surface(kTexture, 16, 16, 1);
    // Fails every allocation with this tag until switched off again, unlike pool_fail_nth(1),
    // which picks out the next one.
    plat::nt::pool_fail_tag(ALLOC_TAG);
    EXPECT_EQ(create_ex(s), E_OUTOFMEMORY);  // the table
    plat::nt::pool_fail_tag(ALLOC_TAG, false);
    EXPECT_EQ(record(1), nullptr);
    ASSERT_EQ(create_ex(s), DD_OK);
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(create_ex(s), E_OUTOFMEMORY);  // the record: the old one is gone too
    EXPECT_EQ(record(1), nullptr);
    // Handle 2048 lies beyond the 1024 entries, so the first allocation is the larger table. When
    // it fails, the old table has to stay in use.
    HandSurface& big = surface(kTexture, 16, 16, 2048);
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(create_ex(big), E_OUTOFMEMORY);  // growing the table
    EXPECT_EQ(capacity(), 1024u);
}

TEST_F(D3DHandleTest, DestroyDDLocalFreesEveryRecord) {
    // Taken before the new local has anything, so the final check also covers the table itself,
    // not just the records.
    const size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    DD_DIRECTDRAW_LOCAL* l = new_local();
    HandSurface* levels[3];
    // Only the top level has a handle, so freeing by table entry alone would leave the two lower
    // records behind; the chain has to be followed.
    for (DWORD i = 0; i < 3; ++i) levels[i] = &surface(kTexture | DDSCAPS_MIPMAP, 16 >> i, 16 >> i, i ? 0 : 1500);
    levels[0]->attach_to(*levels[1]);
    levels[1]->attach_to(*levels[2]);
    ASSERT_EQ(create_ex(*levels[0], l), DD_OK);
    HandSurface& s = surface(kTexture, 16, 16, 3);
    ASSERT_EQ(create_ex(s, l), DD_OK);
    // Shows that something was allocated, without which the equality below would prove nothing.
    EXPECT_GT(plat::nt::pool_live_bytes(ALLOC_TAG), before);
    EXPECT_EQ(destroy_local(l), DD_OK);
    EXPECT_EQ(pD3DLocalHandleTable(l), nullptr);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before);
    EXPECT_EQ(destroy_local(l), DD_OK);  // a local without table
}

TEST_F(D3DHandleTest, SetColorKeyUpdatesAKeyedTextureThenTheOverlayKeys) {
    HandSurface& keyed = surface(kTexture, 16, 16, 1);
    // Has to be set before create_ex, because the record takes over the surface's flags at that
    // point, and they decide whether a later key is stored.
    keyed.local.dwFlags = DDRAWISURF_HASCKEYSRCBLT;
    HandSurface& plain = surface(kTexture, 16, 16, 2);
    ASSERT_EQ(create_ex(keyed), DD_OK);
    ASSERT_EQ(create_ex(plain), DD_OK);
    // Sets a source key from key to key + 1 and returns the driver's result. The result starts as
    // an error, so DD_OK must come from the call.
    auto set = [&](HandSurface& s, DWORD key) {
        DD_SETCOLORKEYDATA d{};
        d.lpDD = dd_->directdraw();
        d.lpDDSurface = &s.local;
        d.dwFlags = DDCKEY_SRCBLT;
        d.ckNew = {key, key + 1};
        d.ddRVal = DDERR_GENERIC;
        EXPECT_EQ(SetColorKey(&d), DWORD(DDHAL_DRIVER_HANDLED));
        return d.ddRVal;
    };
    EXPECT_EQ(set(keyed, 0xF81F), DD_OK);
    // The key is kept twice, as ulKeyLow with ulKeyHigh and in ckSrcBlt, and both copies have to
    // follow the change.
    EXPECT_EQ(record(1)->ulKeyLow, 0xF81Fu);
    EXPECT_EQ(record(1)->ulKeyHigh, 0xF820u);
    EXPECT_EQ(record(1)->ckSrcBlt.dwColorSpaceHighValue, 0xF820u);
    EXPECT_EQ(set(plain, 0x07E0), DD_OK);
    EXPECT_EQ(record(2)->ulKeyLow, 0u);  // no source key on the surface: the record keeps none
}

// The offered list and bIsTextureFormat must agree: each listed format is accepted, and near
// misses are refused.
TEST_F(D3DHandleTest, TextureFormatsAreExactlyTheFiveOffered) {
    D3DHAL_GLOBALDRIVERDATA* g = nullptr;
    D3DHAL_CALLBACKS* cb = nullptr;
    ASSERT_TRUE(bD3DGetHalInfo(&g, &cb, pdev()));
    ASSERT_EQ(g->dwNumTextureFormats, 5u);
    for (DWORD i = 0; i < 5; ++i) {
        EXPECT_EQ(g->lpTextureFormats[i].dwSize, sizeof(DDSURFACEDESC));
        // DDSD_CAPS and DDSD_PIXELFORMAT: these are the parts of the surface description that are
        // filled in.
        EXPECT_EQ(g->lpTextureFormats[i].dwFlags, 0x1001u);
        EXPECT_TRUE(bIsTextureFormat(&g->lpTextureFormats[i].ddpfPixelFormat)) << i;
    }
    struct Case {
        DDPIXELFORMAT pf;
        bool texture;
    };
    DDPIXELFORMAT dxt1{}, dxt3{};
    dxt1.dwFlags = dxt3.dwFlags = DDPF_FOURCC;
    dxt1.dwFourCC = MAKEFOURCC('D', 'X', 'T', '1');
    dxt3.dwFourCC = MAKEFOURCC('D', 'X', 'T', '3');
    // A matching bit count is not enough. The 16-bit 5-6-5 format passes, but 5-5-5 fails both
    // without the alpha flag and with the flag but no alpha mask.
    const Case cases[] = {
        {rgb(16, 0xF800, 0x7E0, 0x1F), true},
        {rgb(16, 0x7C00, 0x3E0, 0x1F), false},  // 5-5-5 without alpha
        {plat::dx::rgb_format(16, 0x7C00, 0x3E0, 0x1F, DDPF_ALPHAPIXELS), false},  // alpha mask missing
        {rgb(32, 0xFF0000, 0xFF00, 0xFF), false},  // 8-8-8 without alpha
        {rgb(24, 0xFF0000, 0xFF00, 0xFF), false},
        {dxt1, true},
        {dxt3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bIsTextureFormat(&c.pf), c.texture) << c.pf.dwRGBBitCount;
    DDPIXELFORMAT a8 = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS);
    a8.dwRGBAlphaBitMask = 0xFF000000;
    EXPECT_TRUE(bIsTextureFormat(&a8));
    // Only the alpha mask changes, moving from the top byte onto blue, so this shows that the
    // mask's value is compared and not merely whether there is one.
    a8.dwRGBAlphaBitMask = 0xFF;
    EXPECT_FALSE(bIsTextureFormat(&a8));
}

TEST_F(D3DHandleTest, DeviceInformationAndFormatList) {
    struct Case {
        ULONG flDevice;
        DWORD devCaps;
    };
    // The device flag takes exactly one capability away: 0xBE51 less 0xAE51 is 0x1000, textures in
    // non-local video memory.
    for (const Case& c : {Case{0, 0xBE51}, Case{0x8000000, 0xAE51}}) {
        // Set before the query, since the description must reflect the flag at the time it is
        // asked for.
        pdev()->flDevice = c.flDevice;
        D3DHAL_GLOBALDRIVERDATA* g = nullptr;
        D3DHAL_CALLBACKS* cb = nullptr;
        ASSERT_TRUE(bD3DGetHalInfo(&g, &cb, pdev()));
        EXPECT_EQ(g->dwSize, 192u);
        const D3DDEVICEDESC_V1& d = g->hwCaps;
        EXPECT_EQ(d.dwSize, 172u);
        EXPECT_EQ(d.dwFlags, 0x1E3u);
        EXPECT_EQ(d.dwDevCaps, c.devCaps);
        EXPECT_EQ(d.dpcLineCaps.dwTextureCaps, 0x47u);
        EXPECT_EQ(d.dpcTriCaps.dwTextureCaps, 0x4Fu);
        EXPECT_EQ(d.dpcTriCaps.dwTextureFilterCaps, 0x303032Fu);
        EXPECT_EQ(d.dpcTriCaps.dwTextureAddressCaps, 7u);
        EXPECT_EQ(d.dpcLineCaps.dwTextureAddressCaps, 0u);
        // The depths are bit flags: 0x400 stands for 16 bits and 0x100 for 32, so rendering offers
        // both and the Z buffer only 16.
        EXPECT_EQ(d.dwDeviceRenderBitDepth, 0x500u);
        EXPECT_EQ(d.dwDeviceZBufferBitDepth, 0x400u);
        EXPECT_EQ(cb->dwSize, 140u);
        EXPECT_NE(cb->ContextCreate, nullptr);
        EXPECT_NE(cb->ContextDestroy, nullptr);
        EXPECT_EQ(cb->SceneCapture, nullptr);
    }
    ASSERT_EQ(pdev()->cD3DFormats, 7u);
    auto* f = static_cast<const DDPIXELFORMAT*>(pdev()->pvD3DFormats);
    // Each pair is a format code and its permitted operations. Bit 0 marks use as a texture and is
    // set in five of the seven rows, as many as the older texture list offers; the 32-bit format
    // without alpha and the Z format lack it.
    const DWORD formats[7][2] = {{23, 0xC09}, {25, 1}, {26, 1}, {21, 1}, {22, 0xC08}, {MAKEFOURCC('D', 'X', 'T', '1'), 1}, {80, 0xC0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f[i].dwFlags, DWORD(DDPF_D3DFORMAT));
        // With DDPF_D3DFORMAT set, this field holds a D3DFORMAT number such as 23 for 5-6-5. DXT1
        // is the exception in looks only, since its format number is its four-character code.
        EXPECT_EQ(f[i].dwFourCC, formats[i][0]);
        EXPECT_EQ(f[i].dwOperations, formats[i][1]);
    }
}

}  // namespace
}  // namespace jorvak::testing
