// Texture and Z-buffer layouts through the platform's runtime: which textures are micro- and
// macro-tiled, mip chains carved from one block, the processor's linear view of every layout across
// locks (checked against where the chip model lays the pixels), DXT row packing, and Z buffers with
// their compression masks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cordix/ddraw/textile.h"
#include "ddraw_fixture.h"
#include "nt/status.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

class TextureLayouts : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_dd());
    }
    static CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, DWORD caps = 0) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE | caps, cx, cy), pf), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    static DDPIXELFORMAT argb32() { return rgb(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS); }
    static DDPIXELFORMAT rgb565() { return rgb(16, 0xF800, 0x7E0, 0x1F); }
    static DDPIXELFORMAT argb4444() {
        DDPIXELFORMAT pf = rgb(16, 0xF00, 0xF0, 0xF, DDPF_ALPHAPIXELS);
        pf.dwRGBAlphaBitMask = 0xF000;
        return pf;
    }
    static DDPIXELFORMAT dudv(DWORD bits, DWORD du, DWORD dv, DWORD luminance) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_BUMPDUDV | (luminance ? DDPF_BUMPLUMINANCE : 0);
        pf.dwBumpBitCount = bits, pf.dwBumpDuBitMask = du, pf.dwBumpDvBitMask = dv, pf.dwBumpLuminanceBitMask = luminance;
        return pf;
    }
    static uint8_t* bits(const CH* pch) { return reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(pch->pjLinear)); }
    // Random rows of cjRow bytes at the surface's pitch, written while locked.
    std::vector<uint8_t> fill_locked(Surface* s, ULONG cjRow, ULONG cRows, LONG lPitch, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> rows(size_t(cjRow) * cRows);
        for (uint8_t& b : rows) b = uint8_t(rng());
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        for (ULONG y = 0; y < cRows; ++y) std::memcpy(bits(ch(s)) + y * ULONG(lPitch), &rows[size_t(y) * cjRow], cjRow);
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return rows;
    }
    // The rows the processor sees while the surface is locked.
    std::vector<uint8_t> read_locked(Surface* s, ULONG cjRow, ULONG cRows) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        std::vector<uint8_t> rows(size_t(cjRow) * cRows);
        const ULONG lPitch = ULONG(s->global.lPitch);
        for (ULONG y = 0; y < cRows; ++y) std::memcpy(&rows[size_t(y) * cjRow], bits(ch(s)) + y * lPitch, cjRow);
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return rows;
    }
};

TEST_F(TextureLayouts, TheTilingRulesChooseEachTexturesLayout) {
    struct Case {
        const char* name;
        DWORD cx, cy;
        DDPIXELFORMAT pf;
        DWORD caps;
        FLONG flCaps, flCaps2;  // device bits set for the case
        bool micro, macro;
        ULONG pitch, align;
    } cases[] = {
        {"256 x 256, 32 bpp", 256, 256, argb32(), 0, 0, 0, true, true, 1024, 4096},
        {"256 x 256 without macro tiling", 256, 256, argb32(), 0, CAPS_NO_TILING, 0, true, false, 1024, 1024},
        {"small without macro tiling", 64, 64, argb32(), 0, CAPS_NO_TILING, 0, false, false, 256, 1024},
        {"exactly 8 micro tiles wide", 32, 64, argb32(), 0, 0, 0, true, false, 128, 1024},
        {"9 or more micro tiles wide", 64, 16, argb32(), 0, 0, 0, true, true, 256, 4096},
        {"5-6-5, 8 micro tiles wide", 64, 64, rgb565(), 0, 0, 0, true, false, 128, 1024},
        {"5-6-5, wider", 128, 16, rgb565(), 0, 0, 0, true, true, 256, 4096},
        {"not powers of two", 100, 60, argb32(), 0, 0, 0, false, true, 512, 4096},
        {"not powers of two, narrow", 20, 60, argb32(), 0, 0, 0, false, false, 256, 1024},
        {"drawn into by the 3D engine", 128, 64, argb32(), DDSCAPS_3DDEVICE, 0, 0, false, true, 512, 4096},
        {"one row", 64, 1, argb32(), 0, 0, 0, false, false, 256, 1024},
        {"AGP", 64, 64, argb32(), DDSCAPS_NONLOCALVIDMEM, 0, 0, false, false, 256, 1},
        {"no bridge surface", 128, 64, argb32(), 0, 0, CAPS2_NO_BRIDGE, false, true, 512, 4096},
        {"DXT1 four texels high", 16, 4, fourcc(fcc('D', 'X', 'T', '1')), 0, 0, 0, false, false, 32, 1024},
        {"DXT1 taller", 16, 16, fourcc(fcc('D', 'X', 'T', '1')), 0, 0, 0, true, false, 32, 1024},
        // 38 blocks of 8 bytes a row, padded to whole macro tiles.
        {"DXT1 macro-tiled", 150, 40, fourcc(fcc('D', 'X', 'T', '1')), 0, 0, 0, false, true, 512, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FLONG flCaps = pdev()->flCaps, flCaps2 = pdev()->flCaps2;
        pdev()->flCaps |= c.flCaps;
        pdev()->flCaps2 |= c.flCaps2;
        Surface* s = texture(c.cx, c.cy, c.pf, c.caps);
        pdev()->flCaps = flCaps, pdev()->flCaps2 = flCaps2;
        ASSERT_TRUE(s);
        CH* pch = ch(s);
        EXPECT_EQ((pch->flags & CH_MICROTILED) != 0, c.micro);
        EXPECT_EQ((pch->flags & CH_TILED) != 0, c.macro);
        EXPECT_EQ(pch->lPitch, c.pitch);
        EXPECT_EQ((pch->pjLinear - pch->pHeap->pjBase) % c.align, 0u);
        EXPECT_EQ(ulTXOffset(pch), pch->ulChipAddress | (c.macro ? 4 : 0) | (c.micro ? 8 : 0));
        // A macro-tiled block holds whole rows of macro tiles (of block rows for DXT).
        if (c.macro) {
            const ULONG cRows = (c.pf.dwFlags & DDPF_FOURCC) ? (c.cy + 3) / 4 : c.cy;
            EXPECT_GE(pch->cjSize, c.pitch * ((cRows + 15) & ~15u));
        }
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(TextureLayouts, AMipChainIsOneBlockCarvedLevelByLevel) {
    const ULONG cjFree = pdev()->heapLocal.cjFree, cjDdraw = dd()->cjDdrawMemory;
    DDSURFACEDESC d = with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 128, 64), argb32());
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = 8;
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(d, 8, made), DD_OK);
    ASSERT_EQ(made.size(), 8u);
    // The base is 32 x 32 micro tiles of 4 x 2 pixels; level i has max(32 >> i, 1) x max(32 >> i, 1).
    ULONG cjChain = 0;
    for (ULONG i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        CH* pch = ch(made[i]);
        const ULONG tw = std::max(32u >> i, 1u), th = std::max(32u >> i, 1u);
        EXPECT_EQ(made[i]->global.wWidth, std::max(128u >> i, 1u));
        EXPECT_EQ(pch->lPitch, 4 * tw * 4);
        EXPECT_EQ(pch->cjSize, 4 * tw * 4 * th * 2);
        EXPECT_TRUE(pch->flags & CH_MICROTILED);
        EXPECT_EQ((pch->flags & CH_TILED) != 0, tw > 8 && th >= 8);
        if (i > 0) {
            EXPECT_EQ(pch->pjLinear, ch(made[i - 1])->pjLinear + ch(made[i - 1])->cjSize);  // the next piece of the block
        }
        cjChain += pch->cjSize;
    }
    EXPECT_EQ(dd()->cjDdrawMemory, cjDdraw + cjChain);  // counted once, for the whole chain
    for (Surface* s : made) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(pdev()->heapLocal.cjFree, cjFree);
    EXPECT_EQ(dd()->cjDdrawMemory, cjDdraw);

    // A wide base is not macro-tiled at any level; a mip-mapped volume is refused.
    d = with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 256, 32), argb32());
    ASSERT_EQ(dd_->create_surfaces(d, 3, made), DD_OK);
    for (Surface* s : made) EXPECT_FALSE(ch(s)->flags & CH_TILED);
    for (Surface* s : made) dd_->destroy_surface(s);

    // A top that is no power of two is not micro-tiled, its third level (16 x 32) is: that level's rows
    // still fit its pitch.
    d = with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 64, 130), rgb565());
    ASSERT_EQ(dd_->create_surfaces(d, 3, made), DD_OK);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_FALSE(ch(made[0])->flags & CH_MICROTILED);
    EXPECT_TRUE(ch(made[2])->flags & CH_MICROTILED);
    for (Surface* s : made) EXPECT_GE(s->global.lPitch, static_cast<LONG>(s->global.wWidth * 2)) << s->global.wWidth;
    for (Surface* s : made) dd_->destroy_surface(s);
}

// What the processor writes while a texture is locked is what it reads at the next lock, and between
// locks the pixels lie where the chip model's layout puts them: a micro-tiled texture is converted
// by the engines through the bridge surface, a macro-tiled one is seen through an aperture.
TEST_F(TextureLayouts, EveryLayoutKeepsItsPixelsAcrossLocks) {
    struct Case {
        const char* name;
        DWORD cx, cy;
        DDPIXELFORMAT pf;
        uint32_t tiling;  // the chip model's: bit 0 macro, bit 1 micro
    } cases[] = {
        {"micro-tiled, 32 bpp", 32, 64, argb32(), 2},
        {"micro-tiled, 5-6-5", 64, 8, rgb565(), 2},
        {"micro-tiled, 1-5-5-5", 64, 8, rgb(16, 0x7C00, 0x3E0, 0x1F, DDPF_ALPHAPIXELS), 2},
        // Formats the engine does not draw into are copied as pixels of their size.
        {"micro-tiled, 4-4-4-4", 64, 8, argb4444(), 2},
        {"micro-tiled du/dv, 8 bits each", 64, 8, dudv(16, 0xFF, 0xFF00, 0), 2},
        {"micro-tiled du/dv with a 6-bit luminance", 64, 8, dudv(16, 0x1F, 0x3E0, 0xFC00), 2},
        {"micro-tiled du/dv with an 8-bit luminance in 32", 32, 64, dudv(32, 0xFF, 0xFF00, 0xFF0000), 2},
        {"macro- and micro-tiled", 64, 64, argb32(), 3},
        {"macro-tiled", 100, 60, argb32(), 1},
        {"linear", 20, 60, argb32(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* s = texture(c.cx, c.cy, c.pf);
        ASSERT_TRUE(s);
        CH* pch = ch(s);
        ASSERT_EQ(tiling_of(pch), c.tiling);
        const ULONG cj = c.pf.dwRGBBitCount / 8, cjRow = c.cx * cj;
        chip_.clear_packets(0);
        const std::vector<uint8_t> rows = fill_locked(s, cjRow, c.cy, s->global.lPitch, 5);
        EXPECT_EQ(chip_.read_surface(pch->ulChipAddress, pch->lPitch, c.tiling, c.cx, c.cy, cj), rows);
        EXPECT_EQ(read_locked(s, cjRow, c.cy), rows);
        EXPECT_EQ(chip_.read_surface(pch->ulChipAddress, pch->lPitch, c.tiling, c.cx, c.cy, cj), rows);
        EXPECT_EQ(chip_.packets(0).empty(), c.tiling != 2);  // only micro tiling alone takes the engines
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        EXPECT_EQ(pdev()->cTiledCH, 1u);  // the display's aperture only
        dd_->destroy_surface(s);
    }
}

TEST_F(TextureLayouts, DxtRowsArePackedForTheProcessorAndPaddedForTheEngine) {
    struct Case {
        const char* name;
        DWORD cx, cy, code;
        ULONG cjRow, pitch;
    } cases[] = {
        {"DXT1 4 wide: 8-byte rows in 32", 4, 16, fcc('D', 'X', 'T', '1'), 8, 16},
        {"DXT5 4 wide: 16-byte rows, already aligned", 4, 16, fcc('D', 'X', 'T', '5'), 16, 16},
        {"DXT1 16 wide: 32-byte rows, not moved", 16, 4, fcc('D', 'X', 'T', '1'), 32, 32},
        {"DXT3 12 wide, not micro-tiled", 12, 12, fcc('D', 'X', 'T', '3'), 48, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* s = texture(c.cx, c.cy, fourcc(c.code));
        ASSERT_TRUE(s);
        CH* pch = ch(s);
        EXPECT_EQ(pch->lPitch, c.pitch);
        const ULONG cRows = (c.cy + 3) / 4;
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        EXPECT_EQ(s->global.lPitch, LONG(c.cjRow * cRows));  // the linear size the application sees
        std::vector<uint8_t> packed(c.cjRow * cRows);
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 7 + 1);
        std::memcpy(bits(pch), packed.data(), packed.size());
        ASSERT_EQ(dd_->unlock(s), DD_OK);
        EXPECT_EQ(s->global.lPitch, LONG(c.pitch));
        // The engine's rows, read by the chip in the surface's layout as 8-bit blocks.
        auto engine = chip_.read_surface(pch->ulChipAddress, pch->lPitch, tiling_of(pch), c.pitch, cRows, 1);
        for (ULONG y = 0; y < cRows; ++y)
            EXPECT_EQ(std::memcmp(&engine[y * c.pitch], &packed[y * c.cjRow], c.cjRow), 0) << "row " << y;
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        EXPECT_EQ(std::memcmp(bits(pch), packed.data(), packed.size()), 0);
        ASSERT_EQ(dd_->unlock(s), DD_OK);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        dd_->destroy_surface(s);
    }
}

class ZBuffers : public TextureLayouts {
protected:
    Surface* zbuffer16(DWORD cx, DWORD cy) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy), zbuffer(16)), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    USHORT z_at(Surface* s, ULONG x, ULONG y) {
        USHORT v;
        std::memcpy(&v, bits(ch(s)) + y * ch(s)->lPitch + x * 2, 2);
        return v;
    }
};

TEST_F(ZBuffers, AZBufferIsPaddedTiledAndGetsAClearedMask) {
    std::fill(chip_.z_mask().begin(), chip_.z_mask().end(), uint8_t{0xAB});
    Surface* s = zbuffer16(100, 30);
    ASSERT_TRUE(s);
    CH* pch = ch(s);
    EXPECT_EQ(pch->lPitch, 128u * 2);  // 100 pixels padded to 128
    EXPECT_EQ(pch->cy, 30u);
    EXPECT_GE(pch->cjSize, 256u * 32);  // 30 rows padded to 32
    EXPECT_EQ((pch->pjLinear - pch->pHeap->pjBase) % 4096, 0u);
    EXPECT_TRUE(pch->flags & CH_TILED);
    const ULONG h = ulZMaskHandle(pch);
    ASSERT_NE(h, DZMEM_NO_HANDLE);
    const ULONG ulOffset = ulDzmemOffset(&dd()->zmask, h, 0), cBlocks = ulDzmemSize(&dd()->zmask, h, 0);
    const ULONG bw = dd()->zmask.ulDivisorX, bh = dd()->zmask.ulDivisorY;
    EXPECT_EQ(cBlocks, (128 / bw) * (32 / bh));  // one mask byte per block
    for (ULONG i = 0; i < cBlocks; ++i) ASSERT_EQ(chip_.z_mask()[ulOffset + i] & 1, 0) << i;  // none compressed
    EXPECT_EQ(chip_.z_mask()[ulOffset + cBlocks], 0xAB);  // the next mask is not touched
    dd_->destroy_surface(s);

    // With compression kept for the OpenGL client's Z buffers, a plain one gets no mask.
    pdev()->flOptions |= OPT_ZMASK_OGLZ_ONLY;
    s = zbuffer16(64, 16);
    ASSERT_TRUE(s);
    EXPECT_EQ(ulZMaskHandle(ch(s)), DZMEM_NO_HANDLE);
    dd_->destroy_surface(s);
}

// A compressed block holds its first pixel's value for all its pixels; a lock expands it first.
TEST_F(ZBuffers, ALockDecompressesAndAMaskTheHeapNoLongerKnowsFailsIt) {
    Surface* s = zbuffer16(64, 16);
    ASSERT_TRUE(s);
    CH* pch = ch(s);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 64; ++x) {
            const USHORT v = USHORT(y * 64 + x);
            std::memcpy(bits(pch) + y * pch->lPitch + x * 2, &v, 2);
        }
    ASSERT_EQ(dd_->unlock(s), DD_OK);
    const ULONG ulOffset = ulDzmemOffset(&dd()->zmask, ulZMaskHandle(pch), 0);
    const unsigned passes = chip_.z_decompressions();
    // Block (1, 1) compressed: its pixels take the value of its top left one.
    const ULONG bw = dd()->zmask.ulDivisorX, bh = dd()->zmask.ulDivisorY, at = ulOffset + 1 * (64 / bw) + 1;
    chip_.z_mask()[at] = 1;
    ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
    EXPECT_EQ(chip_.z_decompressions(), passes + 1);
    EXPECT_EQ(z_at(s, 2 * bw - 1, 2 * bh - 1), bh * 64 + bw);
    EXPECT_EQ(z_at(s, bw, bh + 1), bh * 64 + bw);
    EXPECT_EQ(z_at(s, 2 * bw, bh + 1), (bh + 1) * 64 + 2 * bw);  // the next block as it was
    EXPECT_EQ(z_at(s, bw - 1, bh), bh * 64 + bw - 1);
    EXPECT_EQ(chip_.z_mask()[at] & 1, 0);
    ASSERT_EQ(dd_->unlock(s), DD_OK);

    DZMEM_Free(&dd()->zmask, ulZMaskHandle(pch));
    ulZMaskHandle(pch) = 300;  // past the heap's 256 slots
    EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DDERR_CANTLOCKSURFACE);
    ulZMaskHandle(pch) = DZMEM_NO_HANDLE;
    ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);  // uncompressed: no pass
    EXPECT_EQ(chip_.z_decompressions(), passes + 1);
    dd_->unlock(s);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    dd_->destroy_surface(s);
}

}  // namespace
}  // namespace cordix::testing
