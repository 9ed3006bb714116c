// Textures: the tiled layout and its folding, placement, Lock and Unlock through the linear lock
// buffer, TEXBLT from system memory, and the words and keyed texels of a prepared texture.
#include <set>

#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer;

TEST(TiledLayout, TexelsLieWhereTheChipFetchesThem) {
    struct Case {
        ULONG x, y, cx, cy, bits, offset;
    } cases[] = {
        {70, 17, 128, 128, 16, 3 * 2048 + 0x4C},  // tile 3, offset 0x4C
        {0, 0, 128, 128, 16, 0},
        {5, 9, 64, 64, 8, 1 | 1 << 2 | 1 << 5 | 1 << 9},
        {31, 15, 32, 32, 32, 3 << 2 | 7 << 4 | 7 << 7 | 1 << 10},
        {32, 0, 64, 64, 32, 2048},               // the next tile along the row
        {0, 16, 64, 64, 32, 2 * 2048},           // two tiles per row
        {0, 8, 16, 16, 16, ((16 >> 2) & 15) << 6},  // narrow: rows 8 to 15 sit beside rows 0 to 7
        {0, 8, 2, 16, 16, ((8 >> 2) & 15) << 6},    // narrower than 8 counts as 8
        {0, 32, 16, 128, 16, 1 << 10},           // four groups of 8 rows fill the tile row, then 8 rows down
        {0, 64, 16, 128, 16, 2048},
        {64, 0, 256, 8, 16, 1 << 10},            // short: the second segment sits 8 rows down
        {128, 0, 256, 8, 16, 2048},              // and the third in the next tile
    };
    for (const Case& c : cases)
        EXPECT_EQ(ulTiledOffset(c.x, c.y, c.cx, c.cy, c.bits), c.offset)
            << c.cx << "x" << c.cy << "x" << c.bits << " (" << c.x << "," << c.y << ")";
    EXPECT_EQ(cTilesPerRow(80, 16), 2u);
    EXPECT_EQ(ulTilingDescriptor(80, 16, 0x12340), 0x82012340u);
    EXPECT_EQ(ulTilingDescriptor(32, 32, 0), 0xC1000000u);
    EXPECT_EQ(ulTilingDescriptor(8, 24, 0), 0u);
}

TEST(TiledLayout, EveryTexelHasItsOwnPlaceInsideTheTiles) {
    for (ULONG bits : {8u, 16u, 32u})
        for (ULONG cx : {1u, 4u, 8u, 16u, 32u, 64u, 128u, 256u})
            for (ULONG cy : {1u, 2u, 8u, 16u, 64u}) {
                std::set<ULONG> seen;
                ULONG size = cjTiledSize(cx, cy, bits), cj = bits / 8;
                for (ULONG y = 0; y < cy; ++y)
                    for (ULONG x = 0; x < cx; ++x) {
                        ULONG o = ulTiledOffset(x, y, cx, cy, bits);
                        ASSERT_EQ(o % cj, 0u);
                        ASSERT_LE(o + cj, size) << cx << "x" << cy << "x" << bits;
                        ASSERT_TRUE(seen.insert(o).second) << cx << "x" << cy << "x" << bits << " (" << x << "," << y << ")";
                    }
            }
}

TEST(TiledLayout, TileSizeTest) {
    EXPECT_TRUE(bTextureBelowTileSize(63, 64, 16));
    EXPECT_TRUE(bTextureBelowTileSize(64, 15, 16));
    EXPECT_FALSE(bTextureBelowTileSize(64, 16, 16));
    EXPECT_FALSE(bTextureBelowTileSize(32, 16, 32));
    EXPECT_TRUE(bTextureBelowTileSize(64, 31, 8));
    EXPECT_TRUE(bTextureBelowTileSize(64, 64, 24));
}

DDPIXELFORMAT argb(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = plat::dx::rgb_format(bits, r, g, b, DDPF_ALPHAPIXELS);
    f.dwRGBAlphaBitMask = a;
    return f;
}
const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
const DDPIXELFORMAT k1555 = argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
const DDPIXELFORMAT k4444 = argb(16, 0xF000, 0xF00, 0xF0, 0xF);
const DDPIXELFORMAT k8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
constexpr DWORD kTexCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;

class TextureTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    D3DCTX* ctx() const { return reinterpret_cast<D3DCTX*>(context_->handle); }
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, DWORD caps = kTexCaps) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(caps, cx, cy), pf), 1, made), DD_OK);
        if (made.empty()) return nullptr;
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made[0];
    }
    SURFHANDLE* record(plat::dx::Surface* s) {
        return pD3DHandleRecord(pD3DLocalHandleTable(dd_->directdraw_local()), s->more.dwSurfaceHandle);
    }
    static uint32_t pattern(ULONG x, ULONG y) { return (x * 2654435761u) ^ (y * 40503u) ^ 0x5A5A; }
    // Writes the pattern through a lock, as an application fills a texture.
    void fill(plat::dx::Surface* s) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        ULONG cj = s->global.ddpfSurface.dwRGBBitCount / 8;
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; ++x) {
                uint32_t v = pattern(x, y);
                std::memcpy(static_cast<uint8_t*>(p) + y * s->global.lPitch + x * cj, &v, cj);
            }
        ASSERT_EQ(dd_->unlock(s), DD_OK);
    }
    // A texel as memory holds it, once what the processor wrote through the windows reached it.
    uint32_t texel(plat::dx::Surface* s, ULONG x, ULONG y) {
        chip().sync_apertures();
        SURFPRIV* p = pPriv(&s->local);
        ULONG bits = s->global.ddpfSurface.dwRGBBitCount;
        uint32_t v = 0;
        std::memcpy(&v, pdev()->pjScreen + p->poh->ulAlignedOffset +
                            ulTiledOffset(x, y, s->global.wWidth, s->global.wHeight, bits),
                    bits / 8);
        return v;
    }
    static uint32_t masked(uint32_t v, ULONG bits) { return bits == 32 ? v : v & 0xFFFF; }
};

TEST_F(TextureTest, OfferedFormatsAreMadeAndOthersRefused) {
    for (const DDPIXELFORMAT& pf : {k565, k1555, k8888}) {
        plat::dx::Surface* s = texture(64, 32, pf);
        ASSERT_NE(s, nullptr);
        SURFPRIV* p = pPriv(&s->local);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->poh->ulAlignedOffset % TILE_BYTES, 0u);
        EXPECT_EQ(s->global.lPitch, LONG(64 * pf.dwRGBBitCount / 8));
        EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
    }
    std::vector<plat::dx::Surface*> made;
    DDPIXELFORMAT yuy2 = plat::dx::fourcc_format(MAKEFOURCC('Y', 'U', 'Y', '2'));
    EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(kTexCaps, 64, 64), yuy2), 1, made),
              DDERR_INVALIDPIXELFORMAT);
}

// The same rows uploaded by software through the linear view (option bit 0x2) and through a copy
// window the chip tiles land byte for byte in the same places, for every texel size and for full,
// narrow, short, single-texel and odd-sized levels (narrow and short ones below the tile size keep
// a shadow, whose descriptor names one tile a row); the copy slot goes back free. Rows written to
// the window at their own places, unfolded, miss wherever a level is folded.
TEST_F(TextureTest, BothUploadPathsPutEveryTexelInTheSamePlace) {
    struct Case {
        DWORD cx, cy;
        DDPIXELFORMAT pf;
        bool folded;
    };
    const Case cases[] = {
        {128, 64, k565, false}, {64, 32, k8888, false}, {256, 16, k4444, false}, {80, 20, k1555, false},
        {1, 1, k8888, false},   {16, 16, k1555, true},  {8, 64, k8888, true},    {256, 4, k565, true},
        {2, 16, k4444, true},
    };
    SHAREDBLOCK* shared = pdev()->pShared;
    const ULONG free_before = shared->flCopySlotsFree, busy_before = shared->flSlotsBusy;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy) + "x" + std::to_string(c.pf.dwRGBBitCount));
        plat::dx::Surface* s = texture(c.cx, c.cy, c.pf);
        ASSERT_NE(s, nullptr);
        SURFPRIV* p = pPriv(&s->local);
        const ULONG bits = c.pf.dwRGBBitCount, cj = bits / 8, size = cjTiledSize(c.cx, c.cy, bits);
        std::vector<uint8_t> rows(size_t(c.cx) * c.cy * cj);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(pattern(ULONG(i), ULONG(i / 7)));
        uint8_t* memory = pdev()->pjScreen + p->poh->ulAlignedOffset;
        auto upload = [&](ULONG options) {
            chip().sync_apertures();
            std::memset(memory, 0, size);
            pdev()->flOptions = options;
            EXPECT_EQ(hrUploadTiledTexture(rows.data(), LONG(c.cx * cj), p, c.cx, c.cx, c.cy, bits, pdev()), DD_OK);
            pdev()->flOptions = 0;
            chip().sync_apertures();
            return std::vector<uint8_t>(memory, memory + size);
        };
        const std::vector<uint8_t> software = upload(OPT_NO_COPY_APERTURES);
        EXPECT_EQ(upload(0), software);
        EXPECT_EQ(shared->flCopySlotsFree, free_before);
        EXPECT_EQ(shared->flSlotsBusy, busy_before);
        // The fold left out: each row at its own line of the window.
        std::memset(memory, 0, size);
        ASSERT_TRUE(bTakeCopySlot(pdev(), p));
        vWaitForIdle(pdev());
        for (ULONG y = 0; y < c.cy; ++y)
            std::memcpy(pdev()->apjAperture[p->ulCopySlot] + y * APERTURE_LINE, rows.data() + y * c.cx * cj, c.cx * cj);
        vDropCopySlot(pdev(), p);
        chip().sync_apertures();
        EXPECT_EQ(std::vector<uint8_t>(memory, memory + size) != software, c.folded);
    }
}

// A copy slot shares its window and register with the lock slot of its number: while an
// application holds lock slot 2 the upload waits (DDERR_WASSTILLDRAWING) and the locked surface's
// window keeps showing it; with the lock given back the upload takes the slot and gives it back.
TEST_F(TextureTest, AnUploadDoesNotTakeTheWindowALockHolds) {
    std::vector<plat::dx::Surface*> locked;
    for (int i = 0; i < 3; ++i) {
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 64, 16), 1, made), DD_OK);
        void* at = nullptr;
        ASSERT_EQ(dd_->lock(made[0], nullptr, DDLOCK_WAIT, &at), DD_OK);
        locked.push_back(made[0]);
    }
    ASSERT_EQ(pPriv(&locked[2]->local)->ulLockSlot, 2u);
    const uint32_t shows = chip().registers().peek(0x48C48);
    plat::dx::Surface* t = texture(64, 32, k565);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> rows(64 * 32 * 2, 0x5A);
    SURFPRIV* p = pPriv(&t->local);
    EXPECT_EQ(hrUploadTiledTexture(rows.data(), 128, p, 64, 64, 32, 16, pdev()), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(chip().registers().peek(0x48C48), shows);
    ASSERT_EQ(dd_->unlock(locked[2]), DD_OK);
    EXPECT_EQ(hrUploadTiledTexture(rows.data(), 128, p, 64, 64, 32, 16, pdev()), DD_OK);
    EXPECT_EQ(chip().registers().peek(0x48C48), p->ulApertureDesc);
    EXPECT_EQ(pdev()->pShared->flCopySlotsFree, 4u);
    EXPECT_EQ(pdev()->pShared->flSlotsBusy & 4u, 0u);
    EXPECT_EQ(texel(t, 10, 20), 0x5A5Au);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dd_->unlock(locked[size_t(i)]), DD_OK);
}

TEST_F(TextureTest, UnlockTilesTheTexelsAndLockGivesThemBackInOrder) {
    for (auto [cx, cy, pf] : {std::tuple{128u, 64u, k565}, std::tuple{64u, 32u, k8888}, std::tuple{16u, 16u, k1555},
                              std::tuple{256u, 4u, k565}, std::tuple{1u, 1u, k8888}}) {
        plat::dx::Surface* s = texture(cx, cy, pf);
        ASSERT_NE(s, nullptr);
        fill(s);
        ULONG bits = pf.dwRGBBitCount;
        unsigned wrong = 0, back = 0;
        for (ULONG y = 0; y < cy; ++y)
            for (ULONG x = 0; x < cx; ++x) wrong += texel(s, x, y) != masked(pattern(x, y), bits);
        std::vector<uint8_t> px = pixels(s);
        for (ULONG y = 0; y < cy; ++y)
            for (ULONG x = 0; x < cx; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, px.data() + (y * cx + x) * (bits / 8), bits / 8);
                back += v != masked(pattern(x, y), bits);
            }
        EXPECT_EQ(wrong, 0u) << cx << "x" << cy;
        EXPECT_EQ(back, 0u) << cx << "x" << cy;
        EXPECT_EQ(lock_count(), 0u);
    }
}

TEST_F(TextureTest, UnlockUploadsOnlyPowerOfTwoSizes) {
    plat::dx::Surface* s = texture(100, 64, k565);
    ASSERT_NE(s, nullptr);
    fill(s);
    unsigned changed = 0;
    for (ULONG y = 0; y < 64; ++y)
        for (ULONG x = 0; x < 100; ++x) changed += texel(s, x, y) == masked(pattern(x, y), 16);
    EXPECT_LT(changed, 10u);
    EXPECT_TRUE(pPriv(&s->local)->flState & SURF_UPLOADED);
}

TEST_F(TextureTest, TexBltCopiesSystemMemoryLevelsClippedToTheDestination) {
    plat::dx::Surface* dst = texture(64, 32, k565);
    plat::dx::Surface* src = texture(128, 16, k565, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
    ASSERT_TRUE(dst && src);
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 128; ++x) {
            uint16_t v = static_cast<uint16_t>(pattern(x, y));
            std::memcpy(reinterpret_cast<uint8_t*>(src->global.fpVidMem) + y * src->global.lPitch + 2 * x, &v, 2);
        }
    Dp2Writer w(sizeof(TLVertex));
    w.tex_blt({dst->more.dwSurfaceHandle, 0, {}, {}, 0})  // a zero handle ends only its entry
        .tex_blt({dst->more.dwSurfaceHandle, 77, {}, {}, 0})
        .tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {}, {}, 0});
    EXPECT_EQ(draw(w).ddrval, D3D_OK);
    unsigned wrong = 0, touched = 0;
    for (ULONG y = 0; y < 32; ++y)
        for (ULONG x = 0; x < 64; ++x) {
            if (y < 16) wrong += texel(dst, x, y) != masked(pattern(x, y), 16);
            else touched += texel(dst, x, y) != 0;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(touched, 0u);
    D3DHAL_DP2TEXBLT bad{dst->more.dwSurfaceHandle, 0, {}, {}, 0};
    EXPECT_EQ(hrTexBlt(ctx(), &bad), E_INVALIDARG);
    // Texture to texture of another width: each texel from its own tiled place into the other's.
    plat::dx::Surface* wide = texture(128, 16, k565);
    ASSERT_NE(wide, nullptr);
    D3DHAL_DP2TEXBLT copy{wide->more.dwSurfaceHandle, dst->more.dwSurfaceHandle, {}, {}, 0};
    EXPECT_EQ(hrTexBlt(ctx(), &copy), DD_OK);
    wrong = 0;
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 64; ++x) wrong += texel(wide, x, y) != masked(pattern(x, y), 16);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(TextureTest, PreparationComposesTheWordsAndKeysTexels) {
    struct Case {
        DDPIXELFORMAT pf;
        DWORD cx, cy;
        ULONG format, keyFlags;
    } cases[] = {
        {k565, 64, 32, TEXFMT_565, TEXKEY_RECORDED},
        {k1555, 32, 64, TEXFMT_1555, TEXKEY_ALPHA},
        {k8888, 128, 16, TEXFMT_8888, TEXKEY_ALPHA},
        {k4444, 16, 16, TEXFMT_4444, TEXKEY_ALPHA},
    };
    for (const Case& c : cases) {
        DDPIXELFORMAT pf = c.pf;
        plat::dx::Surface* s = texture(c.cx, c.cy, pf);
        ASSERT_NE(s, nullptr);
        fill(s);
        ULONG bits = pf.dwRGBBitCount;
        ULONG key = masked(pattern(1, 0), bits) & (bits == 32 ? 0xFFFFFF : c.format == TEXFMT_1555 ? 0x7FFF : 0xFFFF);
        if (c.format == TEXFMT_4444) key &= 0x0FFF;
        ASSERT_EQ(dd_->set_color_key(s, DDCKEY_SRCBLT, DDCOLORKEY{key, key}), DD_OK);
        ASSERT_EQ(dd_->create_surface_ex(s), DD_OK);  // the record takes the key
        SURFHANDLE* r = record(s);
        ASSERT_NE(r, nullptr);
        ctx()->flState |= CTXF_COLORKEY;
        chip().sync_apertures();  // called outside DrawPrimitives2, whose state writes reach the chip first
        vD3DPrepareTexture(ctx(), r);
        ULONG lw = static_cast<ULONG>(__builtin_ctz(c.cx)), lh = static_cast<ULONG>(__builtin_ctz(c.cy));
        EXPECT_EQ(r->ulTexDesc, c.format << 16 | lh << 8 | lw);
        EXPECT_EQ(r->ulTexAddress, pPriv(&s->local)->poh->ulAlignedOffset);
        EXPECT_EQ(r->flKey & (TEXKEY_ALPHA | TEXKEY_RECORDED), c.keyFlags);
        EXPECT_EQ(ctx()->aulTexRegs[1], 0x12345678u);
        uint32_t alpha = bits == 32 ? 0xFF000000 : c.format == TEXFMT_1555 ? 0x8000 : c.format == TEXFMT_4444 ? 0xF000 : 0;
        if (alpha) {
            EXPECT_EQ(texel(s, 1, 0) & alpha, 0u) << "the key texel keeps its alpha, format " << c.format;
            EXPECT_EQ(texel(s, 1, 0) & ~alpha, key);
        } else {
            EXPECT_EQ(r->ulKeyUsed, key);
            EXPECT_EQ(texel(s, 1, 0), key);  // a 5-6-5 texture keeps its texels
        }
    }
}

}  // namespace
}  // namespace jorvak::testing
