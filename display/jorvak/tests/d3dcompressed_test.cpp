// Compressed textures: made, written through Lock and uploaded by Unlock into rows of blocks, the
// blocks of levels smaller than a block filled by repetition, and drawn by the chip model against the
// reference's block decoder.
#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"
#include "plat/dx_draw_cases.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::textured_quad;
using plat::dx::cases::compressed_blocks;

constexpr DWORD kDxt1 = MAKEFOURCC('D', 'X', 'T', '1');
// Both decode from the stored 5- and 6-bit colours; the model rounds from double precision, the
// reference from single; a bilinear weight may land on a rounding boundary.
constexpr Tolerance kBlocks{2, 0, "decoded colours round apart by a step, filtered ones by two"};
// A texture of 64 texels across is minified at the quad's far edge: there a point sample lies within
// the coordinates' rounding of a texel boundary.
constexpr Tolerance kMinifiedBlocks{2, 12, "point samples on a texel boundary at the most minified column"};

class CompressedTextureTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    // A w x h DXT1 texture whose blocks, row by row, are `blocks`, written through its lock.
    plat::dx::Surface* texture(DWORD w, DWORD h, const std::vector<BYTE>& blocks) {
        std::vector<plat::dx::Surface*> made;
        DDSURFACEDESC d = with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, w, h),
                                      plat::dx::fourcc_format(kDxt1));
        EXPECT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        if (made.empty()) return nullptr;
        plat::dx::Surface* s = made[0];
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        const DWORD row = (w + 3) / 4 * 8;
        for (DWORD r = 0; r < (h + 3) / 4; ++r)
            std::memcpy(static_cast<BYTE*>(p) + r * s->global.lPitch, blocks.data() + r * row, row);
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        EXPECT_EQ(dd_->create_surface_ex(s), DD_OK);
        return s;
    }
    // A w x h DXT1 texture in system memory (a chain of `levels` when above 1), its levels' blocks
    // packed one after another as the runtime lays them, from `blocks` in turn; the top level's linear
    // size `short_by` bytes short of them as the driver hears of it.
    std::vector<plat::dx::Surface*> system_texture(DWORD w, DWORD h, DWORD levels, const std::vector<BYTE>& blocks,
                                                   DWORD short_by = 0) {
        DWORD caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | (levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0);
        DDSURFACEDESC d = with_format(plat::dx::describe(caps, w, h), plat::dx::fourcc_format(kDxt1));
        if (levels > 1) {
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = levels;
        }
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, levels, made), DD_OK);
        size_t at = 0;
        for (plat::dx::Surface* s : made) {
            const DWORD bytes = (s->global.wWidth + 3) / 4 * ((s->global.wHeight + 3) / 4) * 8;
            EXPECT_EQ(s->global.dwLinearSize, bytes);
            std::memcpy(reinterpret_cast<BYTE*>(s->global.fpVidMem), blocks.data() + at, bytes);
            at += bytes;
        }
        if (made.empty()) return made;
        made[0]->global.dwLinearSize -= short_by;
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made;
    }
    const BYTE* video(plat::dx::Surface* s) { return pdev()->pjScreen + pPriv(&s->local)->poh->ulAlignedOffset; }
    plat::dx::Comparison run(plat::dx::Surface* t, DWORD filter, const std::string& name,
                             const plat::dx::reference::Breaks& breaks = {}) {
        const bool minified = t->global.wWidth > 32 && filter == D3DTEXF_POINT;
        Dp2Writer w(sizeof(TLVertex));
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        plat::dx::cases::texture_stage(t->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, filter,
                                                                 D3DTADDRESS_WRAP})(w);
        return compare(w, textured_quad(), minified ? kMinifiedBlocks : kBlocks, name, breaks, D3DFVF_TLVERTEX, nullptr, 0, {}, {t});
    }
};

TEST_F(CompressedTextureTest, MadeAsRowsOfBlocksAndReadBackByLock) {
    const std::vector<BYTE> blocks = compressed_blocks(kDxt1, 16 * 8, 1);
    plat::dx::Surface* s = texture(64, 32, blocks);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->global.lPitch, 16 * 8);  // a row of sixteen 8-byte blocks
    EXPECT_EQ(s->global.ddpfSurface.dwRGBBitCount, 4u);
    EXPECT_EQ(std::memcmp(video(s), blocks.data(), blocks.size()), 0);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
    EXPECT_EQ(std::memcmp(p, blocks.data(), blocks.size()), 0);
    ASSERT_EQ(dd_->unlock(s), DD_OK);
    // A locked rectangle starts at the block holding its corner.
    RECTL r{8, 12, 16, 16};
    ASSERT_EQ(dd_->lock(s, &r, DDLOCK_WAIT, &p), DD_OK);
    EXPECT_EQ(std::memcmp(p, blocks.data() + 3 * 128 + 2 * 8, 8), 0);
    ASSERT_EQ(dd_->unlock(s), DD_OK);
    // The other compressed formats are not offered.
    std::vector<plat::dx::Surface*> made;
    for (DWORD fcc : {MAKEFOURCC('D', 'X', 'T', '3'), MAKEFOURCC('D', 'X', 'T', '5')})
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 64, 64),
                                                   plat::dx::fourcc_format(fcc)),
                                       1, made),
                  DDERR_INVALIDPIXELFORMAT);
}

// Levels below 4 texels a side repeat their codes through the block: columns, then rows.
TEST_F(CompressedTextureTest, SmallLevelsFillTheirBlocks) {
    struct Case {
        DWORD w, h;
        uint32_t codes, filled;
    } cases[] = {
        {1, 1, 0x00000003, 0xFFFFFFFF},  // one index repeated sixteen times
        {2, 2, 0x0000D8E4, 0x88448844},
        {1, 4, 0x03020100, 0xFFAA5500},
        {4, 1, 0x000000E4, 0xE4E4E4E4},
        {2, 4, 0x12345678, 0x22446688},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> blocks = compressed_blocks(kDxt1, 1, 2);
        std::memcpy(&blocks[4], &c.codes, 4);
        plat::dx::Surface* s = texture(c.w, c.h, blocks);
        ASSERT_NE(s, nullptr);
        uint32_t codes = 0;
        std::memcpy(&codes, video(s) + 4, 4);
        EXPECT_EQ(codes, c.filled) << c.w << "x" << c.h;
        EXPECT_EQ(std::memcmp(video(s), blocks.data(), 4), 0) << "the colours stay";
    }
}

TEST_F(CompressedTextureTest, PreparedAsFormatZero) {
    plat::dx::Surface* s = texture(32, 16, compressed_blocks(kDxt1, 8 * 4, 3));
    ASSERT_NE(s, nullptr);
    SURFHANDLE* r = pD3DHandleRecord(pD3DLocalHandleTable(dd_->directdraw_local()), s->more.dwSurfaceHandle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cBits, 4u);
    vD3DPrepareTexture(reinterpret_cast<D3DCTX*>(context_->handle), r);
    EXPECT_EQ(r->ulTexDesc, TEXFMT_DXT1 << 16 | 4u << 8 | 5u);
    EXPECT_EQ(r->ulTexAddress, pPriv(&s->local)->poh->ulAlignedOffset);
}

TEST_F(CompressedTextureTest, DrawnLikeTheReference) {
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{64u, 32u}, std::pair{8u, 64u}}) {
        plat::dx::Surface* t = texture(w, h, compressed_blocks(kDxt1, (w / 4) * (h / 4), w + h));
        ASSERT_NE(t, nullptr);
        for (DWORD filter : {DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}}) {
            const std::string name = "jorvak-dxt1-" + std::to_string(w) + "x" + std::to_string(h) + "-" +
                                     (filter == D3DTEXF_POINT ? "point" : "linear");
            const plat::dx::Comparison c = run(t, filter, name);
            EXPECT_TRUE(c.ok) << name << ": " << c.describe();
            for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << name << ": " << u;
        }
    }
}

// TEXBLT from system memory takes the runtime's packed rows of blocks into the texture's rows, and
// the texture draws as the reference draws the source itself.
TEST_F(CompressedTextureTest, TexBltFromSystemMemoryDrawsLikeTheSource) {
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{64u, 32u}, std::pair{8u, 64u}}) {
        const std::vector<BYTE> blocks = compressed_blocks(kDxt1, (w / 4) * (h / 4), 3 * w + h);
        std::vector<plat::dx::Surface*> src = system_texture(w, h, 1, blocks);
        plat::dx::Surface* t = texture(w, h, std::vector<BYTE>(blocks.size()));
        ASSERT_TRUE(t && src.size() == 1);
        Dp2Writer tb(sizeof(TLVertex));
        tb.tex_blt({t->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0});
        ASSERT_EQ(draw(tb).ddrval, D3D_OK);
        EXPECT_EQ(std::memcmp(video(t), blocks.data(), blocks.size()), 0) << w << "x" << h;
        plat::dx::reference::Texture source;
        source.levels.push_back(plat::dx::reference::image_of(*src[0]));
        for (DWORD filter : {DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}}) {
            const std::string name = "jorvak-dxt1-texblt-" + std::to_string(w) + "x" + std::to_string(h) + "-" +
                                     (filter == D3DTEXF_POINT ? "point" : "linear");
            Dp2Writer dw(sizeof(TLVertex));
            plain(dw).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
            plat::dx::cases::texture_stage(t->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, filter,
                                                                     D3DTADDRESS_WRAP})(dw);
            const bool minified = w > 32 && filter == D3DTEXF_POINT;
            const plat::dx::Comparison c = compare(dw, textured_quad(), minified ? kMinifiedBlocks : kBlocks, name, {},
                                                   D3DFVF_TLVERTEX, nullptr, 0, {}, {}, {{t->more.dwSurfaceHandle, source}});
            EXPECT_TRUE(c.ok) << name << ": " << c.describe();
        }
    }
}

// A chain from system memory lands level by level where Unlock puts the same blocks, the levels
// below a block filling theirs; a source shorter than its rows of blocks is refused untouched.
TEST_F(CompressedTextureTest, TexBltOfAChainMatchesTheUnlockedChainAndRefusesAShortSource) {
    const DWORD sizes[] = {16, 8, 4, 2, 1};
    std::vector<BYTE> all;
    std::vector<std::vector<BYTE>> level_blocks;
    for (DWORD s : sizes) {
        level_blocks.push_back(compressed_blocks(kDxt1, ((s + 3) / 4) * ((s + 3) / 4), s + 40));
        all.insert(all.end(), level_blocks.back().begin(), level_blocks.back().end());
    }
    std::vector<plat::dx::Surface*> src = system_texture(16, 16, 5, all);
    ASSERT_EQ(src.size(), 5u);
    auto video_chain = [&] {
        DDSURFACEDESC d = with_format(
            plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 16, 16),
            plat::dx::fourcc_format(kDxt1));
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = 5;
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, 5, made), DD_OK);
        return made;
    };
    std::vector<plat::dx::Surface*> copied = video_chain(), unlocked = video_chain();
    ASSERT_TRUE(copied.size() == 5 && unlocked.size() == 5);
    ASSERT_EQ(dd_->create_surface_ex(copied[0]), DD_OK);
    for (DWORD l = 0; l < 5; ++l) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(unlocked[l], nullptr, DDLOCK_WAIT, &p), DD_OK);
        std::memcpy(p, level_blocks[l].data(), level_blocks[l].size());
        ASSERT_EQ(dd_->unlock(unlocked[l]), DD_OK);
    }
    auto* ctx = reinterpret_cast<D3DCTX*>(context_->handle);
    D3DHAL_DP2TEXBLT blt{copied[0]->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0};
    ASSERT_EQ(hrTexBlt(ctx, &blt), DD_OK);
    for (DWORD l = 0; l < 5; ++l)
        EXPECT_EQ(std::memcmp(video(copied[l]), video(unlocked[l]), level_blocks[l].size()), 0) << "level " << l;

    std::vector<plat::dx::Surface*> shorter = system_texture(16, 16, 1, level_blocks[0], 8);  // a block short
    ASSERT_EQ(shorter.size(), 1u);
    plat::dx::Surface* t = texture(16, 16, std::vector<BYTE>(128));
    ASSERT_NE(t, nullptr);
    D3DHAL_DP2TEXBLT refused{t->more.dwSurfaceHandle, shorter[0]->more.dwSurfaceHandle, {}, {}, 0};
    EXPECT_EQ(hrTexBlt(ctx, &refused), DDERR_INVALIDPARAMS);
    EXPECT_EQ(std::memcmp(video(t), std::vector<BYTE>(128).data(), 128), 0);
}

// The tolerance sees three-colour blocks read as four-colour ones, and block rows read out of order.
TEST_F(CompressedTextureTest, ComparisonCatchesABrokenRule) {
    plat::dx::Surface* t = texture(16, 16, compressed_blocks(kDxt1, 16, 9));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(run(t, D3DTEXF_POINT, "jorvak-dxt1-broken-colours", {.dxt_colours = true}).ok);
    EXPECT_FALSE(run(t, D3DTEXF_POINT, "jorvak-dxt1-broken-rows", {.block_rows = true}).ok);
}

}  // namespace
}  // namespace jorvak::testing
