// Surface handles and their records: the tables by handle and their growth, mip chains and flipping
// chains, the texture-format codes, colour keys, the texture blit and the palettes of the command
// stream, with memory failures injected.
#include <cstring>

#include "d3d_fixture.h"
#include "plat/nt.h"

namespace lomvex::testing {
namespace {

using plat::dx::Surface;

// Tests announce surfaces through surface_ex and then read the driver's own tables to see what was
// kept. A surface's dwReserved1 picks its DirectDraw local's entry, and its handle picks the
// record in that entry's table, so surfaces of one local share a table and a growth caused by one
// shows through another. Chains are built by hand from attachment lists before their first surface
// is announced. The blit and palette tests need a context besides, and work on the records that
// surface_ex made.
class Handles : public D3dFixture {
protected:
    // The result is null when the handle has no record, which some tests expect. The lookup uses
    // the surface's present local index and handle, so call it after surface_ex has announced the
    // surface.
    SURFREC* rec(const Surface* s) const {
        return pSurfRecOfEntry(static_cast<ULONG>(s->local.dwReserved1), s->more.dwSurfaceHandle);
    }
    // Slot 0 of the table holds its capacity in place of a record pointer, hence the cast of a
    // pointer-sized value to a number. It belongs to the local's table, so asking through any
    // surface of that local gives the same answer.
    ULONG capacity(const Surface* s) const {
        return static_cast<ULONG>(gLocalEntries[s->local.dwReserved1].pSurfTable[0]);
    }
    Surface* texture(DWORD w, DWORD h, DWORD bits = 16) {
        DDPIXELFORMAT pf = rgb(bits);
        return make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, w, h, &pf);
    }
    // Links each surface to the next one as the runtime attaches mip levels.
    static void mip_chain(const std::vector<Surface*>& levels, std::vector<DD_ATTACHLIST>& links, DWORD first_handle) {
        // The attach lists will point into this vector, so it gets its full size before the first
        // address is taken. Growing it later could move the links, and it has to outlive each use
        // of the chain.
        links.resize(levels.size());
        for (size_t i = 0; i < levels.size(); ++i) {
            levels[i]->local.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
            levels[i]->more.dwSurfaceHandle = first_handle + static_cast<DWORD>(i);
            // The top level is left without the sublevel mark, which tells the head of a chain
            // from the levels below it.
            if (i) levels[i]->more.ddsCapsEx.dwCaps2 |= DDSCAPS2_MIPMAPSUBLEVEL;
            // The last level gets no link, so its attach list stays as it was and the chain ends
            // there.
            if (i + 1 < levels.size()) {
                links[i] = {nullptr, &levels[i + 1]->local};
                levels[i]->local.lpAttachList = &links[i];
            }
        }
    }
};

TEST_F(Handles, TablesGrowInStepsOf1024AndRefuseHandlesThatCannotFit) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* a = texture(8, 8);
    Surface* b = texture(8, 8);
    Surface* c = texture(8, 8);
    ASSERT_TRUE(a && b && c);
    // Handles index the table directly, so 1023 is the last one that a table of 1024 slots can
    // hold. The next handle, 1024, needs a second step and gives 2048.
    ASSERT_EQ(surface_ex(a, nullptr, 1023), DD_OK);
    EXPECT_EQ(capacity(a), 1024u);
    ASSERT_EQ(surface_ex(b, nullptr, 1024), DD_OK);
    EXPECT_EQ(capacity(a), 2048u);
    EXPECT_NE(rec(a), nullptr);
    EXPECT_EQ(rec(b)->aulLevelAddr[0], static_cast<ULONG>(b->global.fpVidMem));
    Surface* d = texture(8, 8);
    ASSERT_NE(d, nullptr);
    // The first allocation of the call is made to fail. The handle 5000 lies beyond the 2048
    // slots, so the call needs both a record and a larger table, and the second injection below
    // reaches the other of the two.
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(surface_ex(d, nullptr, 5000), E_OUTOFMEMORY);
    plat::nt::pool_fail_nth(2);  // the record is made, the table cannot grow
    EXPECT_EQ(surface_ex(d, nullptr, 5000), E_OUTOFMEMORY);
    // A failed growth has to leave the old table in place, with its capacity unchanged, since the
    // records of a and b are still reached through it.
    EXPECT_EQ(capacity(a), 2048u);
    // Handles no table could hold: near the top of the range the capacity or its byte count would
    // wrap, and no machine has a million surfaces.
    for (DWORD huge : {0xFFFFFFFFu, 0xFFFFFC00u, 0x3FFFFF00u, 0x00100000u})
        EXPECT_EQ(surface_ex(c, nullptr, huge), E_OUTOFMEMORY) << huge;
    // This is the largest handle accepted: 0x000FFFFF needs 0x00100000 slots, while the handle
    // 0x00100000 was refused just above. The table goes from 2048 slots to that size in one call,
    // not step by step.
    ASSERT_EQ(surface_ex(c, nullptr, 0x000FFFFF), DD_OK);
    EXPECT_EQ(capacity(a), 0x00100000u);
    EXPECT_NE(rec(a), nullptr);  // records already made stay
}

TEST_F(Handles, SixteenLocalsHaveEntriesAndTheSeventeenthWaitsForOneToGo) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = texture(8, 8);
    ASSERT_NE(t, nullptr);
    // The runtime's own local comes first and sixteen more are created, which makes seventeen. The
    // one surface t is announced under each of them, because it is the number of locals that is
    // tested and not the number of surfaces.
    std::vector<DD_DIRECTDRAW_LOCAL*> locals = {rt_->directdraw_local()};
    for (int i = 1; i < 17; ++i) locals.push_back(rt_->create_local());
    for (int i = 0; i < 16; ++i) ASSERT_EQ(surface_ex(t, locals[i]), DD_OK) << i;
    EXPECT_EQ(surface_ex(t, locals[16]), E_OUTOFMEMORY);
    // The result starts as an error, so the DD_OK checked below must have been written by the
    // callback. DDHAL_DRIVER_HANDLED alone would not show that.
    DD_DESTROYDDLOCALDATA d{0, locals[3], DDERR_GENERIC};
    ASSERT_EQ(misc2_.DestroyDDLocal(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(d.ddRVal, DD_OK);
    next_handle_.erase(locals[3]);
    // The same local that was refused before now gets an entry, so destroying locals[3] did free
    // one for another local to use.
    EXPECT_EQ(surface_ex(t, locals[16]), DD_OK);
}

TEST_F(Handles, AMipChainRecordsEveryLevelUpToTwelve) {
    ASSERT_TRUE(begin_d3d(16));
    std::vector<Surface*> levels;
    for (DWORD size : {64u, 32u, 16u, 8u}) levels.push_back(texture(size, size));
    for (Surface* s : levels) ASSERT_NE(s, nullptr);
    std::vector<DD_ATTACHLIST> links;
    mip_chain(levels, links, 1);
    ASSERT_EQ(surface_ex(levels[0], nullptr, 1), DD_OK);
    const SURFREC* r = rec(levels[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cLevels, 4u);
    // Bits 8 to 11 hold the number of levels less one, here 4 - 1 = 3, beside the code of the
    // 16-bit 5-6-5 format.
    EXPECT_EQ(r->ulTexFormat, 0x61000000u | 3u << 8);
    // Both sizes are kept as powers of two: 64 is 2 to the 6th, so each of the two fields holds 6.
    EXPECT_EQ(r->ulTexSize, 6u << 28 | 6u << 24);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->aulLevelAddr[i], static_cast<ULONG>(levels[i]->global.fpVidMem)) << i;
        EXPECT_EQ(r->pLcl[i], &levels[i]->local);
    }
    auto pc = [&](int i) { return ulPitchCode(static_cast<ULONG>(levels[i]->global.lPitch)); };
    // Pitch codes are packed two to a word with the even level in the upper half, so levels 0 and
    // 1 share word 0, and levels 2 and 3 share word 1.
    EXPECT_EQ(r->aulLevelPitch[0], pc(0) << 16 | pc(1));
    EXPECT_EQ(r->aulLevelPitch[1], pc(2) << 16 | pc(3));
    // Each sublevel has its own record, of its own rest of the chain.
    for (int i = 1; i < 4; ++i) {
        ASSERT_NE(rec(levels[i]), nullptr);
        // Only the top level was announced, yet each sublevel has a record that counts from itself
        // down: level 1 has 3 levels, level 2 has 2 and level 3 has 1.
        EXPECT_EQ(rec(levels[i])->cLevels, 4u - i);
    }

    // Fourteen linked levels are two more than a record takes. They are all 8 by 8, so it is the
    // links and not the sizes that make the chain long.
    std::vector<Surface*> long_chain;
    for (int i = 0; i < 14; ++i) long_chain.push_back(texture(8, 8));
    std::vector<DD_ATTACHLIST> long_links;
    mip_chain(long_chain, long_links, 10);
    ASSERT_EQ(surface_ex(long_chain[0], nullptr, 10), DD_OK);
    EXPECT_EQ(rec(long_chain[0])->cLevels, 12u);
    // Twelve levels are stored as 11, by the same rule of one less. The last address recorded is
    // at index 11, and levels 12 and 13 are left out of this record.
    EXPECT_EQ(rec(long_chain[0])->ulTexFormat >> 8 & 0xF, 11u);
    EXPECT_EQ(rec(long_chain[0])->aulLevelAddr[11], static_cast<ULONG>(long_chain[11]->global.fpVidMem));
}

TEST_F(Handles, AFlippingChainRecordsEverySurfaceOnce) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* s[3] = {target(), target(), target()};
    for (Surface* x : s) ASSERT_NE(x, nullptr);
    DD_ATTACHLIST links[3];
    for (int i = 0; i < 3; ++i) {
        // The links form a ring, 0 to 1 to 2 and back to 0. A walk that looked just for the end of
        // a list would go round for ever, so it has to stop when it returns to its start.
        links[i] = {nullptr, &s[(i + 1) % 3]->local};
        s[i]->local.lpAttachList = &links[i];
        s[i]->more.dwSurfaceHandle = 1 + i;
    }
    // One call for the first surface must make the records of all three. Each then has a single
    // level, because attached flipping surfaces are not mip levels.
    ASSERT_EQ(surface_ex(s[0], nullptr, 1), DD_OK);
    for (Surface* x : s) {
        ASSERT_NE(rec(x), nullptr);
        EXPECT_EQ(rec(x)->aulLevelAddr[0], static_cast<ULONG>(x->global.fpVidMem));
        EXPECT_EQ(rec(x)->cLevels, 1u);
    }
}

struct FormatCase {
    const char* name;
    // The four masks go into the pixel format in its own order: red, luminance or du first, then
    // green or dv, then blue or the bump luminance, and alpha last. That is why a4l4 has its alpha
    // mask in m3 with m1 and m2 zero.
    DWORD flags, bits, m0, m1, m2, m3;
    ULONG format;  // bits 23-31 of ulTexFormat
    bool bump, alpha;
};

class TextureFormats : public Handles, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TextureFormats, GiveTheEnginesCode) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = texture(16, 16);
    ASSERT_NE(t, nullptr);
    const FormatCase& c = GetParam();
    // The texture is made as a plain 16-bit one and just its description is replaced, so its
    // memory and pitch do not follow the case. The format has to be in place before surface_ex,
    // which builds the record from it.
    t->global.ddpfSurface = {sizeof(DDPIXELFORMAT), c.flags, 0, {c.bits}, {c.m0}, {c.m1}, {c.m2}, {c.m3}};
    // Without this flag a surface has no format of its own and takes that of the screen. The
    // "view" case tests this: its zero description gives the same code as r5g6b5 in the 16-bit
    // mode.
    if (c.flags) t->local.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
    else t->local.dwFlags &= ~DDRAWISURF_HASPIXELFORMAT;
    ASSERT_EQ(surface_ex(t), DD_OK);
    EXPECT_EQ(rec(t)->ulTexFormat & 0xFF800000u, c.format);
    // The code alone does not tell a bump map from other textures: u8v8 and pal4 both give
    // 0x02000000. The record's flag has to separate them.
    EXPECT_EQ(rec(t)->bBumpMap != 0, c.bump);
    EXPECT_EQ(bFormatHasAlpha(rec(t)) != 0, c.alpha);
}

constexpr DWORD kRgb = DDPF_RGB, kRgba = DDPF_RGB | DDPF_ALPHAPIXELS, kLum = DDPF_LUMINANCE;
constexpr DWORD kBump = DDPF_BUMPDUDV, kBumpL = DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE;

// Formats the engine has no code for are still recorded: "bump other" and the 24-bit r8g8b8 expect
// code 0 and a successful call. Code 0 is also that of pal1 and v8u8, so it does not by itself
// mean an unsupported format.
INSTANTIATE_TEST_SUITE_P(
    Table, TextureFormats,
    ::testing::Values(FormatCase{"view", 0, 0, 0, 0, 0, 0, 0x61000000, false, false},
                      FormatCase{"pal1", kRgb | DDPF_PALETTEINDEXED1, 1, 0, 0, 0, 0, 0, false, false},
                      FormatCase{"pal2", kRgb | DDPF_PALETTEINDEXED2, 2, 0, 0, 0, 0, 0x01000000, false, false},
                      FormatCase{"pal4", kRgb | DDPF_PALETTEINDEXED4, 4, 0, 0, 0, 0, 0x02000000, false, false},
                      FormatCase{"pal8", kRgb | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0, 0x03000000, false, false},
                      FormatCase{"v8u8", kBump, 16, 0xFF, 0xFF00, 0, 0, 0x00000000, true, false},
                      FormatCase{"u8v8", kBump, 16, 0xFF00, 0xFF, 0, 0, 0x02000000, true, false},
                      FormatCase{"l6v5u5", kBumpL, 16, 0x1F, 0x3E0, 0xFC00, 0, 0x00800000, true, false},
                      FormatCase{"x8l8v8u8", kBumpL, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0x01000000, true, false},
                      FormatCase{"l6u5v5", kBumpL, 16, 0x3E0, 0x1F, 0xFC00, 0, 0x02800000, true, false},
                      FormatCase{"bump other", kBump, 16, 0xF, 0xF0, 0, 0, 0, false, false},
                      FormatCase{"l8", kLum, 8, 0xFF, 0, 0, 0, 0x33000000, false, false},
                      FormatCase{"a4l4", kLum | DDPF_ALPHAPIXELS, 8, 0x0F, 0, 0, 0xF0, 0x35000000, false, true},
                      FormatCase{"a8l8", kLum | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00, 0x38000000, false, true},
                      FormatCase{"r3g3b2", kRgb, 8, 0xE0, 0x1C, 0x03, 0, 0x50000000, false, false},
                      FormatCase{"a1r2g3b2", kRgba, 8, 0x60, 0x1C, 0x03, 0x80, 0x53000000, false, true},
                      FormatCase{"x1r5g5b5", kRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, 0x60000000, false, false},
                      FormatCase{"a1r5g5b5", kRgba, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0x62000000, false, true},
                      FormatCase{"r5g6b5", kRgb, 16, 0xF800, 0x7E0, 0x1F, 0, 0x61000000, false, false},
                      FormatCase{"a4r4g4b4", kRgba, 16, 0xF00, 0xF0, 0xF, 0xF000, 0x63000000, false, true},
                      FormatCase{"x8r8g8b8", kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x74000000, false, false},
                      FormatCase{"a8r8g8b8", kRgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x73000000, false, true},
                      FormatCase{"a2r8g8b8", kRgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xC0000000, 0x71000000, false, true},
                      FormatCase{"r8g8b8", kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, false, false}),
    [](const ::testing::TestParamInfo<FormatCase>& i) {
        std::string n = i.param.name;
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // cases, so "bump other" becomes "bump_other".
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Handles, RecordsAreRefreshedAndASystemTextureWithoutMemoryLosesIt) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* z = zbuffer();
    Surface* t = texture(8, 8);
    ASSERT_TRUE(z && t);
    ASSERT_EQ(surface_ex(z), DD_OK);
    EXPECT_EQ(rec(z)->flSurf & SURF_CHANGED, static_cast<ULONG>(SURF_CHANGED));  // a new Z buffer is bound afresh
    ASSERT_EQ(surface_ex(t), DD_OK);
    EXPECT_EQ(rec(t)->flSurf & SURF_CHANGED, 0u);
    // Asked again, the record is kept, marked changed, and the texture cache flushed.
    sim::bus().clear_log();
    ASSERT_EQ(surface_ex(t, nullptr, t->more.dwSurfaceHandle), DD_OK);
    EXPECT_EQ(rec(t)->flSurf & SURF_CHANGED, static_cast<ULONG>(SURF_CHANGED));
    // The flush is a pulse: the first write sets bit 0x40 and the second clears it again. Two
    // writes in all also means that re-announcing a texture touches no other 3D register.
    std::vector<std::pair<uint32_t, uint32_t>> w = writes3d();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].first, 0x8A00u + gul3DRegOffset);  // the raw window's engine control
    EXPECT_EQ(w[0].second & 0x40, 0x40u);
    EXPECT_EQ(w[1].second & 0x40, 0u);

    // A texture the runtime keeps in system memory: recorded as such, and gone once announced.
    t->local.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(surface_ex(t, nullptr, t->more.dwSurfaceHandle), DD_OK);
    EXPECT_EQ(rec(t)->flSurf & SURF_SYSTEM, static_cast<ULONG>(SURF_SYSTEM));
    EXPECT_EQ(rec(t)->flTexMem, 0x3FFC0000u);
    const FLATPTR fp = t->global.fpVidMem;
    // A system memory surface with no address is how the runtime says that the texture is gone.
    // The call still succeeds, and the record is removed.
    t->global.fpVidMem = 0;
    ASSERT_EQ(surface_ex(t, nullptr, t->more.dwSurfaceHandle), DD_OK);
    EXPECT_EQ(rec(t), nullptr);
    t->global.fpVidMem = fp;
}

TEST_F(Handles, AnAgpTextureIsReadAtItsDeviceAddress) {
    ASSERT_TRUE(begin_d3d(16));
    DD_UPDATENONLOCALHEAPDATA heap{};
    // The heap has two bases, one as the processor sees it and one as the device does. They differ
    // here so that an address built on the wrong one shows.
    heap.fpGARTLin = 0x40000000;
    heap.fpGARTDev = 0x08000000;
    ASSERT_EQ(rt_->driver_info(GUID_UpdateNonLocalHeap, sizeof heap, &heap, sizeof heap).ddRVal, DD_OK);
    Surface* t = texture(8, 8);
    ASSERT_NE(t, nullptr);
    t->local.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
    VIDEOMEMORY agp{};
    agp.fpStart = 0;
    t->global.lpVidMemHeap = &agp;
    t->global.fpHeapOffset = 0x3000;
    ASSERT_EQ(surface_ex(t), DD_OK);
    // The device base 0x08000000 plus the surface's heap offset 0x3000 gives 0x08003000.
    EXPECT_EQ(rec(t)->aulLevelAddr[0], 0x08003000u);
    EXPECT_EQ(rec(t)->flTexMem, 0x40000u);
    EXPECT_EQ(rec(t)->flSurf & SURF_SYSTEM, 0u);
    // The heap description lives on this function's stack, so the surface must not keep a pointer
    // to it past the end of the test.
    t->global.lpVidMemHeap = nullptr;
}

TEST_F(Handles, ATexturesColourKeyGoesToItsRecord) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = texture(8, 8);
    Surface* other = texture(8, 8);
    ASSERT_TRUE(t && other);
    ASSERT_EQ(surface_ex(t), DD_OK);
    EXPECT_EQ(rt_->set_color_key(t, DDCKEY_SRCBLT, {0x1234, 0x5678}), DD_OK);
    EXPECT_EQ(rec(t)->dwLclFlags & DDRAWISURF_HASCKEYSRCBLT, static_cast<DWORD>(DDRAWISURF_HASCKEYSRCBLT));
    EXPECT_EQ(rec(t)->ulSrcKeyLow, 0x1234u);
    EXPECT_EQ(rec(t)->ulSrcKeyHigh, 0x5678u);
    // A texture without a handle has no record to hold the key.
    EXPECT_EQ(rt_->set_color_key(other, DDCKEY_SRCBLT, {1, 1}), E_INVALIDARG);
}

TEST_F(Handles, ATextureBlitCopiesMatchingLevelsInsideTheDestination) {
    ASSERT_TRUE(begin_d3d(16));
    D3DCONTEXT* c = plain_context();
    ASSERT_NE(c, nullptr);
    std::vector<Surface*> src, dst;
    for (DWORD size : {32u, 16u, 8u, 4u}) src.push_back(texture(size, size));
    for (DWORD size : {8u, 4u}) dst.push_back(texture(size, size));
    for (Surface* s : src) ASSERT_NE(s, nullptr), scribble(s, static_cast<uint32_t>(s->global.fpVidMem));
    for (Surface* s : dst) ASSERT_NE(s, nullptr), scribble(s, 7);
    std::vector<DD_ATTACHLIST> ls, ld;
    mip_chain(src, ls, 10);
    mip_chain(dst, ld, 20);
    ASSERT_EQ(surface_ex(src[0], nullptr, 10), DD_OK);
    ASSERT_EQ(surface_ex(dst[0], nullptr, 20), DD_OK);
    // The palette is put straight into the source's record, to show below that the blit hands it
    // on to the destination.
    rec(src[0])->hPalette = 9;

    D3DHAL_DP2TEXBLT blt{20, 10, {0, 0}, {0, 0, 32, 32}, 0};
    EXPECT_EQ(hrD3dTexBlt(c, &blt), DD_OK);
    // Levels are paired by size. The 32 and 16 pixel levels have no counterpart, so the
    // destination's 8 pixel top pairs with src[2] and its 4 pixel level with src[3].
    EXPECT_EQ(rows(dst[0], 2), rows(src[2], 2));
    EXPECT_EQ(rows(dst[1], 2), rows(src[3], 2));
    EXPECT_EQ(rec(dst[0])->hPalette, 9u);

    // Placed near the destination's edge, the copy stops at it: the memory around the level stays.
    scribble(dst[0], 7);
    const BYTE* d0 = memory(dst[0]);
    const size_t size = static_cast<size_t>(dst[0]->global.lPitch) * 8;
    // The snapshot takes 4096 bytes on either side of the level's eight rows, so that a copy
    // running over either end is seen.
    std::vector<uint8_t> before(d0 - 4096, d0 + size + 4096);
    // The point is given at the scale of the 32 pixel source. At the 8 pixel level it is divided
    // by four, so 6 becomes 1, and an 8 by 8 copy from (1, 1) would pass the edge by one row and
    // one column.
    blt = {20, 10, {6, 6}, {0, 0, 32, 32}, 0};
    EXPECT_EQ(hrD3dTexBlt(c, &blt), DD_OK);
    std::vector<uint8_t> after(d0 - 4096, d0 + size + 4096);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()));
    EXPECT_TRUE(std::equal(before.end() - 4096, before.end(), after.end() - 4096));
    // Destination pixel (1, 1) takes the source level's (0, 0).
    EXPECT_EQ(std::memcmp(d0 + dst[0]->global.lPitch + 2, memory(src[2]), 2), 0);

    blt.dwDDSrcSurface = 0;
    EXPECT_EQ(hrD3dTexBlt(c, &blt), E_INVALIDARG);
    blt.dwDDSrcSurface = 77;  // no record: nothing to copy
    EXPECT_EQ(hrD3dTexBlt(c, &blt), DD_OK);
}

TEST_F(Handles, PalettesAreBoundAndUpdatedWithinTheirEntries) {
    ASSERT_TRUE(begin_d3d(16));
    D3DCONTEXT* c = plain_context();
    ASSERT_NE(c, nullptr);
    Surface* t = texture(8, 8);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(surface_ex(t), DD_OK);
    const ULONG ht = t->more.dwSurfaceHandle;
    EXPECT_EQ(hrD3dSetPalette(c, 99, 5, 0), E_INVALIDARG);
    EXPECT_EQ(hrD3dUpdatePalette(c, 5, 0, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(hrD3dSetPalette(c, ht, 1500, 0x2000), DD_OK);
    EXPECT_EQ(rec(t)->hPalette, 1500u);
    EXPECT_EQ(rec(t)->bPalAlpha, 1u);
    ASSERT_NE(pPalRec(1500, c), nullptr);
    EXPECT_EQ(pPalRec(1500, c)->flPal, 0x2000u);
    // The palette table rounds up in steps of 1024 as the surface table does, so handle 1500 makes
    // it 2048, and it too keeps its capacity in slot 0.
    EXPECT_EQ(c->pLocalEntry->pPalTable[0], 2048u);

    ULONG entries[16];
    for (ULONG i = 0; i < 16; ++i) entries[i] = 0x01020300 + i;
    // Sixteen entries from 250 would run to 265, but a palette ends at 255. The first six are
    // stored, so entry 255 takes the value with i = 5, while usCount keeps the 16 that was asked
    // for.
    EXPECT_EQ(hrD3dUpdatePalette(c, 1500, 250, 16, entries), DD_OK);
    const PALREC* p = pPalRec(1500, c);
    EXPECT_EQ(p->usFirst, 250u);
    EXPECT_EQ(p->usCount, 16u);
    EXPECT_EQ(p->aulEntries[250], 0x01020300u);
    EXPECT_EQ(p->aulEntries[255], 0x01020305u);
    EXPECT_EQ(p->aulEntries[249], 0u);

    plat::nt::pool_fail_tag(ALLOC_TAG);
    // Handle 7 fits the table of 2048, so here it is the palette's record that cannot be made.
    // Handle 3000 would need a larger table as well.
    EXPECT_EQ(hrD3dSetPalette(c, ht, 7, 0), E_OUTOFMEMORY);
    EXPECT_EQ(hrD3dSetPalette(c, ht, 3000, 0), E_OUTOFMEMORY);
    plat::nt::pool_fail_tag(ALLOC_TAG, false);
    EXPECT_EQ(hrD3dSetPalette(c, ht, 0, 0), DD_OK);  // unbinds
    EXPECT_EQ(rec(t)->hPalette, 0u);
}

}  // namespace
}  // namespace lomvex::testing
