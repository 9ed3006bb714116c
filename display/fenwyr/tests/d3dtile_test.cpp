// The tiled texture upload: where each texel of a level lands, checked against the tile layout
// computed here from texel coordinates, for large, small and compressed levels, through the copy
// window and in software, with the refusals.
#include <algorithm>

#include "ddraw_fixture.h"
#include "fenwyr/d3d/d3d.h"

namespace fenwyr::testing {
namespace {

// Byte (x, y) of a level laid out in 2 KB tiles, tiles row by row.
size_t tiled_offset(ULONG bits, ULONG tiles_across, ULONG x, ULONG y) {
    const ULONG tw = bits == 8 ? 64 : 128, th = bits == 8 ? 32 : 16, sub = bits == 8 ? 4 : bits == 16 ? 16 : 32;
    const ULONG tx = x / tw, ty = y / th, ix = x % tw, iy = y % th;
    return size_t(ty * tiles_across + tx) * 2048 + (iy / 8) * (bits == 8 ? 512 : 1024) + (ix / sub) * (sub * 8) +
           (iy % 8) * sub + ix % sub;
}

std::vector<BYTE> pattern(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 7 + i / 251 + 1);
    return v;
}

TEST(TileWords, IndexReplicationAndReciprocal) {
    struct {
        ULONG word, w, h, want;
    } cases[] = {
        {0xE4E4E4E4, 0, 0, 0xE4E4E4E4},  // a wide level keeps its indices
        {0x00000001, 3, 0, 0x00000055},  // one texel wide: the first index across the row
        {0x0000000E, 1, 0, 0x000000EE},  // two wide: the first two indices twice
        {0x12345678, 0, 3, 0x78787878},  // one high: the first row down
        {0x12345678, 0, 1, 0x56785678},  // two high: the first two rows again
        {0x00000302, 3, 3, 0xAAAAAAAA},
    };
    for (auto& c : cases) EXPECT_EQ(ulReplicateIndices(c.word, c.w, c.h), c.want) << std::hex << c.word;
    EXPECT_EQ(ulTileReciprocal(64), 0u);
    EXPECT_EQ(ulTileReciprocal(96), 0x15500000u);  // 1/96: mantissa 0x2AAAAB, top ten bits 0x155
}

TEST(TileLayout, LargeLevelsLandInTheirTilesAndBothWritersAgree) {
    struct {
        ULONG bits, w, h;
    } cases[] = {{8, 128, 64}, {16, 128, 32}, {32, 64, 32}, {16, 64, 16}};
    for (auto& c : cases) {
        const ULONG rb = c.w * c.bits / 8, tiles_across = rb / (c.bits == 8 ? 64 : 128);
        const ULONG pitch = rb + 16;  // the source's rows lie a pitch apart, not a row
        std::vector<BYTE> src = pattern(size_t(pitch) * c.h);
        std::vector<BYTE> seq(size_t(rb) * c.h), put(seq.size());
        vTileTexels(seq.data(), c.w, c.h, src.data(), pitch, c.bits);
        const ULONG d = (c.bits == 8 ? 1u : c.bits == 16 ? 2u : 3u) << 30 | tiles_across << 20;
        const ULONG stride = c.bits == 16 ? 4096 : 8192;
        for (ULONG y = 0; y < c.h; ++y)
            for (ULONG x = 0; x < rb; x += 4) {
                ULONG v;
                std::memcpy(&v, &src[size_t(y) * pitch + x], 4);
                vTilePutDword(d, reinterpret_cast<FLATPTR>(put.data()), y * stride + x, v, FALSE);
            }
        for (ULONG y = 0; y < c.h; ++y)
            for (ULONG x = 0; x < rb; ++x)
                ASSERT_EQ(seq[tiled_offset(c.bits, tiles_across, x, y)], src[size_t(y) * pitch + x])
                    << c.bits << " bits " << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_EQ(put, seq) << c.bits << " bits";
    }
}

// A level of a local texture in video memory; lock slot 6 and no shadow put it in software layout.
class TileUpload : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_dd(1024, 768, 16));
        pdev()->flAppCompat2 |= AC2_FLIP_NO_WAIT;
        node_.ulOffset = node_.ulAlignedOffset = kOffset;
        priv_.pnode = &node_;
        priv_.ulLockSlot = SLOT_NONE;
        priv_.ulCopySlot = 2;
        priv_.flPriv = SP_LOCAL;
        dst_.lpGbl = &dgbl_;
        dgbl_.dwReserved1 = reinterpret_cast<ULONG_PTR>(&priv_);
        src_.lpGbl = &sgbl_;
    }
    void level(ULONG bits, ULONG w, ULONG h, std::vector<BYTE>& texels, DWORD fourcc = 0) {
        dgbl_.ddpfSurface = fourcc ? fourcc_format(fourcc) : rgb_format(bits, 0, 0, 0);
        if (fourcc) dgbl_.ddpfSurface.dwRGBBitCount = 0;
        dgbl_.wWidth = static_cast<WORD>(w), dgbl_.wHeight = static_cast<WORD>(h);
        sgbl_.fpVidMem = reinterpret_cast<FLATPTR>(texels.data());
        sgbl_.lPitch = static_cast<LONG>(fourcc ? w * 2 : w * bits / 8);
    }
    BYTE* memory() const { return pdev()->pjFrameBuffer + kOffset - pdev()->fpPrimary; }
    // Byte `x` of row `y` of the tile view a small level is placed in.
    BYTE view(ULONG bits, ULONG x, ULONG y) const { return memory()[tiled_offset(bits, 1, x, y)]; }

    static constexpr ULONG kOffset = 0x100000;
    HEAPNODE node_{};
    SURFPRIV priv_{};
    DD_SURFACE_GLOBAL dgbl_{}, sgbl_{};
    DD_SURFACE_LOCAL dst_{}, src_{};
};

TEST_F(TileUpload, SmallLevelsArePlacedInTheTileView) {
    // 16 x 16 at 8 bits: two 8-row strips side by side.
    std::vector<BYTE> t = pattern(16 * 16);
    level(8, 16, 16, t);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 16, 16, pdev(), TRUE), DD_OK);
    for (ULONG y = 0; y < 8; ++y)
        for (ULONG x = 0; x < 32; ++x)
            ASSERT_EQ(view(8, x, y), x < 16 ? t[y * 16 + x] : t[(y + 8) * 16 + x - 16]) << x << "," << y;
    EXPECT_TRUE(priv_.flPriv & SP_HW_CURRENT);

    // 128 x 8 at 8 bits: sixteen 8 x 8 blocks fill a view 64 bytes wide, two block rows down.
    std::vector<BYTE> u = pattern(128 * 8);
    level(8, 128, 8, u);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 128, 8, pdev(), TRUE), DD_OK);
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 64; ++x) ASSERT_EQ(view(8, x, y), u[(y % 8) * 128 + (y / 8) * 64 + x]) << x << "," << y;

    // 2 x 2 at 16 bits: rows doubled into texel columns 4 to 7 of rows 0 to 3, rows 0 and 2 alike.
    std::vector<BYTE> v = pattern(8);
    level(16, 2, 2, v);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 2, 2, pdev(), TRUE), DD_OK);
    for (ULONG y = 0; y < 4; ++y)
        for (ULONG x = 0; x < 8; ++x) ASSERT_EQ(view(16, 8 + x, y), v[(y % 2) * 4 + x % 4]) << x << "," << y;

    // 1 x 1 at 32 bits outside a chain: columns 4 to 7 of rows 4 to 7.
    std::vector<BYTE> w = {0x11, 0x22, 0x33, 0x44};
    level(32, 1, 1, w);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 1, 1, pdev(), TRUE), DD_OK);
    for (ULONG y = 4; y < 8; ++y)
        for (ULONG x = 16; x < 32; ++x) ASSERT_EQ(view(32, x, y), w[x % 4]) << x << "," << y;
}

TEST_F(TileUpload, CompressedLevelsGoInBlockPairs) {
    // 8 x 8 "DXT1": blocks (0,0) (0,1) (1,0) (1,1) in the order of their pairs.
    std::vector<BYTE> b = pattern(4 * 8);
    level(0, 8, 8, b, MAKEFOURCC('D', 'X', 'T', '1'));
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 8, 8, pdev(), TRUE), DD_OK);
    const int order[] = {0, 2, 1, 3};  // source blocks row by row: (0,0) (1,0) (0,1) (1,1)
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, std::memcmp(memory() + 8 * i, &b[8 * order[i]], 8)) << "block " << i;

    // A 2 x 2 "DXT1" level outside a chain sits 16 bytes in, a 1 x 1 one 24 bytes, indices replicated.
    for (ULONG side : {2u, 1u}) {
        std::memset(memory(), 0xCD, 64);
        std::vector<BYTE> k = {1, 2, 3, 4, 0x1B, 0, 0, 0};
        level(0, side, side, k, MAKEFOURCC('D', 'X', 'T', '1'));
        ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, side, side, pdev(), TRUE), DD_OK);
        const ULONG at = side == 1 ? 24 : 16;
        EXPECT_EQ(memory()[at - 1], 0xCD);
        EXPECT_EQ(0, std::memcmp(memory() + at, k.data(), 4));
        ULONG idx;
        std::memcpy(&idx, memory() + at + 4, 4);
        EXPECT_EQ(idx, ulReplicateIndices(0x1B, side == 1 ? 3 : 1, side == 1 ? 3 : 1)) << side;
    }

    // A 4 x 4 "DXT3" level writes its one 16-byte block and nothing past it.
    std::memset(memory(), 0xCD, 64);
    std::vector<BYTE> d = pattern(16);
    level(0, 4, 4, d, MAKEFOURCC('D', 'X', 'T', '3'));
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 4, 4, pdev(), TRUE), DD_OK);
    EXPECT_EQ(0, std::memcmp(memory(), d.data(), 16));
    EXPECT_EQ(memory()[16], 0xCD);
}

// A mipmap level uploaded on its own is judged against the next level; not while a texture load
// runs the upload, not for a record that is never judged, not for a level outside a chain.
TEST_F(TileUpload, AMipLevelIsJudgedAgainstTheNextOne) {
    std::vector<BYTE> grey(8 * 8 * 2), green(4 * 4 * 2);
    for (size_t i = 0; i < grey.size(); i += 2) grey[i] = 0x10, grey[i + 1] = 0x84;
    for (size_t i = 0; i < green.size(); i += 2) green[i] = 0xE0, green[i + 1] = 0x07;
    DD_SURFACE_GLOBAL next_gbl{};
    next_gbl.wWidth = next_gbl.wHeight = 4;
    next_gbl.lPitch = 8;
    next_gbl.fpVidMem = reinterpret_cast<FLATPTR>(green.data());
    next_gbl.ddpfSurface = rgb_format(16, 0xF800, 0x7E0, 0x1F);
    DD_SURFACE_LOCAL next{};
    next.lpGbl = &next_gbl;
    next.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_SYSTEMMEMORY;
    DD_ATTACHLIST list{nullptr, &next};
    const struct {
        const char* name;
        DWORD caps;
        ULONG state, flags, judged;
    } cases[] = {
        {"a chain's level", DDSCAPS_MIPMAP, 0, 0, 0xC0000000},
        {"inside a texture load", DDSCAPS_MIPMAP, 0x10, 0, 0},
        {"never judged", DDSCAPS_MIPMAP, 0, 0x400000, 0},
        {"no chain", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        level(16, 8, 8, grey);
        sgbl_.ddpfSurface = dgbl_.ddpfSurface = rgb_format(16, 0xF800, 0x7E0, 0x1F);
        sgbl_.wWidth = sgbl_.wHeight = 8;
        src_.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | c.caps;
        src_.lpAttachList = &list;
        dst_.ddsCaps.dwCaps = DDSCAPS_TEXTURE | c.caps;
        priv_.flPriv = SP_LOCAL | c.flags;
        pdev()->flTexLoadState = c.state;
        ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 8, 8, pdev(), TRUE), DD_OK) << c.name;
        EXPECT_EQ(priv_.flPriv & 0xC0000000, c.judged) << c.name;
    }
    pdev()->flTexLoadState = 0;
}

TEST_F(TileUpload, ALargeLocalLevelGoesAsRowsThroughTheCopyWindow) {
    priv_.ulLockSlot = 3;
    std::vector<BYTE> t = pattern(64 * 2 * 16);
    level(16, 64, 16, t);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 64, 16, pdev(), TRUE), DD_OK);
    EXPECT_EQ(priv_.ulDescriptor, (2u << 30) | (1u << 20) | kOffset / 32);
    BYTE* window = pjCopyWindow(pdev(), &priv_);
    for (ULONG y = 0; y < 16; ++y) ASSERT_EQ(0, std::memcmp(window + y * 4096, &t[y * 128], 128)) << y;
    // The slot went back: another surface may take it.
    EXPECT_FALSE(pdev()->pShared->flInUse & (1u << priv_.ulCopySlot));
}

TEST_F(TileUpload, ARefreshedShadowKeepsTheDescriptor) {
    std::vector<BYTE> shadow(16 * 2 * 4, 0), t = pattern(16 * 2 * 4);
    priv_.flPriv |= SP_SHADOW;
    priv_.pvShadow = shadow.data();
    priv_.ulDescriptor = 0x1234;
    dgbl_.lPitch = 32;
    level(16, 16, 4, t);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 16, 4, pdev(), TRUE), DD_OK);
    EXPECT_EQ(shadow, t);
    EXPECT_TRUE(priv_.flPriv & SP_SHADOW_VALID);
    EXPECT_EQ(priv_.ulDescriptor, 0x1234u);
}

TEST_F(TileUpload, NonLocalLevelsAreLaidOutAtTheirOwnAddress) {
    std::vector<BYTE> memory(2 * 2048, 0xCD);
    priv_.flPriv = SP_NONLOCAL;
    dgbl_.fpVidMem = reinterpret_cast<FLATPTR>(memory.data());
    // A large level: the tile layout in software.
    std::vector<BYTE> t = pattern(64 * 2 * 16), want(2048);
    level(16, 64, 16, t);
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 64, 16, pdev(), TRUE), DD_OK);
    vTileTexels(want.data(), 64, 16, t.data(), 128, 16);
    EXPECT_EQ(0, std::memcmp(memory.data(), want.data(), 2048));
    // A 2 x 2 level of a chain at 16 bits: texel columns 0 to 3, not 4 to 7.
    std::fill(memory.begin(), memory.end(), 0xCD);
    std::vector<BYTE> v = pattern(8);
    level(16, 2, 2, v);
    dst_.ddsCaps.dwCaps = DDSCAPS_MIPMAP;
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 2, 2, pdev(), TRUE), DD_OK);
    for (ULONG y = 0; y < 4; ++y)
        for (ULONG x = 0; x < 8; ++x)
            ASSERT_EQ(memory[tiled_offset(16, 1, x, y)], v[(y % 2) * 4 + x % 4]) << x << "," << y;
    EXPECT_EQ(memory[tiled_offset(16, 1, 8, 0)], 0xCD);
}

TEST_F(TileUpload, ACompressedShadowIsCopiedByBlocks) {
    std::vector<BYTE> shadow(32, 0), t = pattern(32);
    priv_.flPriv |= SP_SHADOW;
    priv_.pvShadow = shadow.data();
    level(0, 8, 8, t, MAKEFOURCC('D', 'X', 'T', '1'));
    ASSERT_EQ(hrUploadTiledTexture(&src_, &dst_, 8, 8, pdev(), TRUE), DD_OK);
    EXPECT_EQ(shadow, t);
    EXPECT_TRUE(priv_.flPriv & SP_SHADOW_VALID);
}

TEST_F(TileUpload, RefusalsWriteNothing) {
    std::vector<BYTE> t = pattern(64 * 4 * 16);
    std::memset(memory(), 0xCD, 64);
    // Every copy slot held elsewhere: the large local level is not written.
    priv_.ulLockSlot = 3;
    const ULONG free = pdev()->pShared->flCopyFree;
    pdev()->pShared->flCopyFree = 0;
    level(32, 32, 16, t);
    EXPECT_EQ(hrUploadTiledTexture(&src_, &dst_, 32, 16, pdev(), TRUE), DDERR_OUTOFCAPS);
    pdev()->pShared->flCopyFree = free;
    EXPECT_EQ(memory()[0], 0xCD);
    EXPECT_FALSE(priv_.flPriv & SP_HW_CURRENT);
    // Sides that are not powers of two have no layout: a 17 x 17 level would be read past its end.
    priv_.ulLockSlot = SLOT_NONE;
    level(16, 17, 17, t);
    EXPECT_EQ(hrUploadTiledTexture(&src_, &dst_, 17, 17, pdev(), TRUE), E_NOTIMPL);
    EXPECT_FALSE(priv_.flPriv & SP_HW_CURRENT);
    // A depth without a tile layout, and a surface without a record.
    level(24, 16, 16, t);
    EXPECT_EQ(hrUploadTiledTexture(&src_, &dst_, 16, 16, pdev(), TRUE), E_NOTIMPL);
    dgbl_.dwReserved1 = 0;
    level(16, 16, 16, t);
    EXPECT_EQ(hrUploadTiledTexture(&src_, &dst_, 16, 16, pdev(), TRUE), E_NOTIMPL);
    EXPECT_EQ(memory()[0], 0xCD);
    EXPECT_FALSE(bUntileTexture(&src_, &dst_, 16, 16, pdev()));
}

using TextureSurface = DirectDrawFixture;

TEST_F(TextureSurface, SmallLevelsAreLinearWithAShadowAndLargeOnesTiled) {
    ASSERT_TRUE(start_mapped(1024, 768, 16));
    const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
    plat::dx::Surface* tiled = make(DDSCAPS_TEXTURE, 64, 64, &k565);
    ASSERT_NE(tiled, nullptr);
    EXPECT_FALSE(pdev()->pShared->flInUse & 0x40);  // a tiled level leaves the linear slot alone
    plat::dx::Surface* small = make(DDSCAPS_TEXTURE, 16, 16, &k565);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(pdev()->pShared->flInUse & 0x40);
    SURFPRIV* p = priv(small);
    EXPECT_EQ(p->ulLockSlot, ULONG{SLOT_NONE});
    EXPECT_EQ(p->flPriv & (SP_LOCAL | SP_SHADOW | SP_SHADOW_OWNED), ULONG{SP_LOCAL | SP_SHADOW | SP_SHADOW_OWNED});
    EXPECT_EQ(small->global.fpVidMem, p->pnode->ulAlignedOffset);
    EXPECT_EQ(small->global.lPitch, 32);
    plat::dx::Surface* large = make(DDSCAPS_TEXTURE, 64, 64, &k565);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(priv(large)->ulLockSlot, 3u);
    EXPECT_EQ(large->global.fpVidMem, 0x3000000u);
    EXPECT_FALSE(priv(large)->flPriv & SP_SHADOW);
    // DXT1 rows are half a byte a texel.
    const DDPIXELFORMAT dxt1 = fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'));
    plat::dx::Surface* packed = make(DDSCAPS_TEXTURE, 64, 64, &dxt1);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->global.lPitch, 32);
    // The application reads the block rows' pitch back from the description.
    EXPECT_TRUE(dd_->created_description().dwFlags & DDSD_PITCH);
    EXPECT_EQ(dd_->created_description().lPitch, 32);
    const DDPIXELFORMAT dxt3 = fourcc_format(MAKEFOURCC('D', 'X', 'T', '3'));
    ASSERT_NE(make(DDSCAPS_TEXTURE, 64, 64, &dxt3), nullptr);
    EXPECT_EQ(dd_->created_description().lPitch, 64);
    ASSERT_NE(make(DDSCAPS_TEXTURE, 64, 64, &k565), nullptr);
    EXPECT_FALSE(dd_->created_description().dwFlags & DDSD_PITCH);
    EXPECT_EQ(priv(packed)->ulLockSlot, ULONG{SLOT_NONE});
}

TEST_F(TextureSurface, UnlockLaysOutWhatTheProcessorWrote) {
    ASSERT_TRUE(start_mapped(1024, 768, 16));
    const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
    plat::dx::Surface* t = make(DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, 16, 16, &k565);
    ASSERT_NE(t, nullptr);
    void* address = nullptr;
    ASSERT_EQ(dd_->lock(t, nullptr, 0, &address), DD_OK);
    std::vector<BYTE> texels = pattern(16 * 32);
    for (ULONG y = 0; y < 16; ++y) std::memcpy(static_cast<BYTE*>(address) + y * 32, &texels[y * 32], 32);
    ASSERT_EQ(dd_->unlock(t), DD_OK);
    SURFPRIV* p = priv(t);
    EXPECT_TRUE(p->flPriv & SP_HW_CURRENT);
    ASSERT_TRUE(p->flPriv & SP_SHADOW_VALID);
    EXPECT_EQ(0, std::memcmp(p->pvShadow, texels.data(), texels.size()));
    // Two 8-row strips side by side in the copy window, rows one window pitch apart.
    const BYTE* window = pjCopyWindow(pdev(), p);
    for (ULONG y = 0; y < 8; ++y) {
        EXPECT_EQ(0, std::memcmp(window + y * 4096, &texels[y * 32], 32)) << y;
        EXPECT_EQ(0, std::memcmp(window + y * 4096 + 32, &texels[(y + 8) * 32], 32)) << y;
    }
    // Locked again, the application finds its texels where it left them.
    ASSERT_EQ(dd_->lock(t, nullptr, 0, &address), DD_OK);
    EXPECT_EQ(0, std::memcmp(address, texels.data(), texels.size()));
    ASSERT_EQ(dd_->unlock(t), DD_OK);
}

TEST_F(TextureSurface, AnUploadThatFailsIsTheUnlocksAndLeavesTheTextureToBeDoneAgain) {
    ASSERT_TRUE(start_mapped(1024, 768, 16));
    const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
    plat::dx::Surface* t = make(DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, 17, 17, &k565);
    ASSERT_NE(t, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        void* address = nullptr;
        ASSERT_EQ(dd_->lock(t, nullptr, 0, &address), DD_OK);
        EXPECT_EQ(dd_->unlock(t), E_NOTIMPL) << pass;
        EXPECT_FALSE(priv(t)->flPriv & SP_HW_CURRENT) << pass;
    }
}

}  // namespace
}  // namespace fenwyr::testing

namespace fenwyr::testing {
namespace {

// A texture going away first tells the engine to finish with it; other surfaces do not.
TEST_F(TextureSurface, DestroyingATextureSendsTheWaitWord) {
    ASSERT_TRUE(start_mapped(1024, 768, 16));
    const DDPIXELFORMAT k565 = rgb_format(16, 0xF800, 0x7E0, 0x1F);
    for (const DWORD caps : {DWORD(DDSCAPS_TEXTURE), DWORD(DDSCAPS_OFFSCREENPLAIN)}) {
        plat::dx::Surface* s = make(caps, 64, 64, &k565);
        ASSERT_NE(s, nullptr);
        chip_.clear_commands();
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
        const std::vector<uint32_t>& w = chip_.words();
        EXPECT_EQ(std::count(w.begin(), w.end(), 0xC0010000u), caps == DDSCAPS_TEXTURE ? 1 : 0) << caps;
    }
}

}  // namespace
}  // namespace fenwyr::testing
