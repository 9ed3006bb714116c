// Device bitmaps: the sizes accepted, their blocks, the move to system memory with their pixels when
// video memory runs short, and deletion.
#include "fixture.h"

#include "cordix/draw/draw.h"
#include "cordix/memory/dfb.h"

#include <cstring>

namespace cordix::testing {
namespace {

class DeviceBitmaps : public DeviceFixture {
protected:
    struct Bitmap {
        HBITMAP hbm = nullptr;
        DSURF* pdsurf = nullptr;
    };
    Bitmap create(LONG cx, LONG cy, ULONG iFormat = BMF_32BPP) {
        Bitmap b;
        b.hbm = device_->call<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap, device_->dhpdev(), SIZEL{cx, cy}, iFormat);
        if (b.hbm) {
            SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(b.hbm));
            b.pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
            EngUnlockSurface(pso);
        }
        return b;
    }
    void destroy(Bitmap& b) {
        device_->call<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap, reinterpret_cast<DHSURF>(b.pdsurf));
        EngDeleteSurface(reinterpret_cast<HSURF>(b.hbm));
        b = {};
    }
    static ULONG* row(DSURF* pdsurf, LONG y) {
        if (pdsurf->flags & DS_VIDEO)
            return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pdsurf->pch->pjLinear) + y * pdsurf->pch->lPitch);
        return reinterpret_cast<ULONG*>(static_cast<BYTE*>(pdsurf->pso->pvScan0) + y * pdsurf->pso->lDelta);
    }
    // Fixed AGP blocks of shrinking sizes until the heap has no room left.
    std::vector<CH*> fill(CHHEAP* heap) {
        std::vector<CH*> v;
        for (ULONG cj = 0x100000; cj >= 0x400; cj /= 2)
            // Top-down walks: they meet free space before the bitmaps at the bottom.
            while (CH* pch = AllocCH(heap, CH_FIXED | CH_NONLOCAL, cj, 0, cj, cj)) v.push_back(pch);
        EXPECT_EQ(heap->cjFree, 0u);
        return v;
    }
    size_t dma_copies() {
        size_t n = 0;
        for (const auto& k : chip_.packets(0))
            n += k.type == 3 && k.opcode == 0x9B && k.body.size() >= 3 && (k.body[2] & 0x3FFFFF) == (0x00F00000 >> 10);
        return n;
    }
};

TEST_F(DeviceBitmaps, SizesFormatsAndOwnershipDecideWhatIsCreated) {
    ASSERT_TRUE(start(1024, 768, 32));
    struct Case {
        LONG cx, cy;
        ULONG format;
        bool created;
    } cases[] = {{8, 8, BMF_32BPP, false},   {9, 1, BMF_32BPP, true},     {1, 9, BMF_32BPP, true},
                 {4080, 2, BMF_32BPP, true}, {4081, 2, BMF_32BPP, false}, {16, 16, BMF_16BPP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cx << "x" << c.cy);
        Bitmap b = create(c.cx, c.cy, c.format);
        EXPECT_EQ(b.hbm != nullptr, c.created) << debug();
        if (!b.hbm) continue;
        CH* pch = b.pdsurf->pch;
        EXPECT_EQ(b.pdsurf->flags, DS_VIDEO);
        EXPECT_EQ(pch->pOwner, b.pdsurf);
        EXPECT_TRUE(pch->flags & CH_DEVBITMAP);
        EXPECT_TRUE(pch->flags & CH_NONLOCAL);  // AGP unless the miniport says otherwise
        EXPECT_EQ(pch->cx, static_cast<ULONG>(c.cx));
        EXPECT_EQ(pch->ulPitchOffset, (pch->ulChipAddress >> 10) | ((pch->lPitch & 0x3FC0) << 16));
        EXPECT_EQ(plat::gdi::surface_hooks(reinterpret_cast<HSURF>(b.hbm)),
                  (pdev()->flHooks & ~HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS);
        destroy(b);
    }
    EXPECT_TRUE(printed("DrvCreateDeviceBitmap not created, too wide - EXIT"));
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(create(32, 32).hbm, nullptr);
    EXPECT_TRUE(printed("DrvCreateDeviceBitmap - DFB's are disabled, not created"));
    ASSERT_TRUE(device_->assert_mode(true));
    device_->disable_surface();
    device_->disable_pdev();
    expect_clean();
}

TEST_F(DeviceBitmaps, AFullHeapMovesABitmapToSystemMemoryWithItsPixels) {
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "copied by the processor" : "copied by the chip");
        ASSERT_TRUE(start(1024, 768, 32));
        LONG cx = small ? 9 : 100, cy = small ? 1 : 60;  // 9 pixels: a block of 128 bytes
        Bitmap a = create(cx, cy);
        ASSERT_TRUE(a.hbm);
        CH* pch = a.pdsurf->pch;
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) row(a.pdsurf, y)[x] = 0x01000000u * (x & 0x7F) + 0x100u * y + 7;
        // A small hole right after the bitmap is the only free space of the AGP heap.
        CHHEAP* heap = &pdev()->heapAgp;
        CH* hole = AllocCHWithPitch(heap, 4096, 1, CH_FIXED | CH_EXACTPITCH | CH_BOTTOMUP | CH_NONLOCAL | CH_BESTFIT | CH_NOEVICT);
        ASSERT_EQ(hole->pjLinear, pch->pjLinear + pch->cjSize);
        std::vector<CH*> blocks = fill(heap);
        FreeCH(hole);
        chip_.clear_packets(0);
        CH* pchNew = AllocCHWithPitch(heap, pch->cjSize + 4096 - 1024, 1, CH_BESTFIT | CH_EXACTPITCH | CH_NONLOCAL);
        ASSERT_NE(pchNew, nullptr) << debug();
        EXPECT_EQ(a.pdsurf->flags, DS_SYSMEM | DS_OWN_BITS);
        EXPECT_EQ(dma_copies(), small ? 0u : 1u);
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) ASSERT_EQ(row(a.pdsurf, y)[x], 0x01000000u * (x & 0x7F) + 0x100u * y + 7) << x << "," << y;
        FreeCH(pchNew);
        for (CH* b : blocks) FreeCH(b);
        destroy(a);
        device_->disable_surface();
        device_->disable_pdev();
        expect_clean();
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(DeviceBitmaps, SwitchingAwayEvictsEveryBitmapAndAFailedCopyKeepsItInVideoMemory) {
    ASSERT_TRUE(start(1024, 768, 32));
    Bitmap a = create(64, 64), b = create(20, 30);
    row(a.pdsurf, 63)[63] = 0xABCDEF;
    plat::gdi::fail_call("EngCreateBitmap");
    EXPECT_FALSE(DFB2DIB(pdev(), b.pdsurf));
    EXPECT_EQ(b.pdsurf->flags, DS_VIDEO);
    EXPECT_TRUE(printed("bCreateDIB - creation failed"));
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(a.pdsurf->flags & DS_SYSMEM, DS_SYSMEM);
    EXPECT_EQ(b.pdsurf->flags & DS_SYSMEM, DS_SYSMEM);
    EXPECT_EQ(row(a.pdsurf, 63)[63], 0xABCDEFu);
    ASSERT_TRUE(device_->assert_mode(true));
    destroy(a);
    destroy(b);
    EXPECT_TRUE(printed("DrvDeleteDeviceBitmap - removed DIB"));
    plat::gdi::fail_call("EngCreateDeviceBitmap");
    EXPECT_EQ(create(64, 64).hbm, nullptr);
    device_->disable_surface();
    device_->disable_pdev();
    expect_clean();
}

TEST_F(DeviceBitmaps, AChipThatStopsAnsweringCannotLeaveStaleBitsInTheMovedBitmap) {
    ASSERT_TRUE(start(1024, 768, 32));
    Bitmap a = create(100, 60);
    for (LONG y = 0; y < 60; ++y)
        for (LONG x = 0; x < 100; ++x) row(a.pdsurf, y)[x] = 0x10000u * y + x;
    std::memset(mp_.dma_copy_buffer(), 0x5A, 0x10000);  // what the buffer held before
    chip_.hang(0);
    ASSERT_TRUE(DFB2DIB(pdev(), a.pdsurf));
    chip_.release(0);
    EXPECT_TRUE(printed("DMA copy not done by the chip - copying from video memory"));
    for (LONG y = 0; y < 60; ++y)
        for (LONG x = 0; x < 100; ++x) ASSERT_EQ(row(a.pdsurf, y)[x], 0x10000u * y + x) << x << "," << y;
    destroy(a);
}

TEST_F(DeviceBitmaps, TheCopyWorkersMoveAndWidenPixels) {
    ULONG src[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}}, dst[3][4] = {};
    vCopyRect32(reinterpret_cast<BYTE*>(dst), reinterpret_cast<BYTE*>(src), 16, 16, 1, 0, 2, 1, 4, 3, nullptr);
    EXPECT_EQ(dst[1][2], 2u);
    EXPECT_EQ(dst[2][3], 7u);
    EXPECT_EQ(dst[0][0], 0u);
    USHORT rgb[2] = {0xF800, 0x8410};
    ULONG out[2] = {};
    vExpand565To8888(reinterpret_cast<BYTE*>(out), reinterpret_cast<BYTE*>(rgb), 8, 4, 0, 0, 0, 0, 2, 1, nullptr);
    EXPECT_EQ(out[0], 0xFF0000u);
    EXPECT_EQ(out[1], 0x848284u);
    BYTE idx[3] = {2, 0, 1};
    ULONG table[3] = {0x10, 0x20, 0x30};
    vExpand8To32(reinterpret_cast<BYTE*>(out), idx, 8, 3, 1, 0, 0, 0, 2, 1, table);
    EXPECT_EQ(out[0], 0x10u);
    EXPECT_EQ(out[1], 0x20u);
    // Mono pointer: 4 pixels of AND bits then 4 XOR bits in one row, most significant bit first.
    BYTE planes[1] = {0b0010'0100};
    ULONG argb[4] = {};
    ULONG colours[2] = {0x111111, 0x222222};
    EXPECT_TRUE(bExpandMonoPointer(reinterpret_cast<BYTE*>(argb), planes, 16, 1, 0, 0, 0, 0, 4, 1, colours));
    EXPECT_EQ(argb[0], 0xFF111111u);
    EXPECT_EQ(argb[1], 0xFF222222u);
    EXPECT_EQ(argb[2], 0u);
    EXPECT_EQ(argb[3], 0xFF111111u);
    planes[0] = 0b1000'1000;  // AND and XOR both set: not a colour pixel
    EXPECT_FALSE(bExpandMonoPointer(reinterpret_cast<BYTE*>(argb), planes, 16, 1, 0, 0, 0, 0, 4, 1, colours));
}

}  // namespace
}  // namespace cordix::testing
