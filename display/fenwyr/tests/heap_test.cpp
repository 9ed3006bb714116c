// The offscreen heap: placement, eviction, merging, and device bitmaps moving between memories.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

// Each test starts with the device enabled at 1024 x 768 x 32, a pitch of 4096 bytes, so the heap
// already holds the screen and the pattern cache. The offsets and sizes the tests expect rest on
// that mode.
class Heap : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start(1024, 768, 32));
        p_ = pdev();
    }
    // Walks from nodeFree, which is only the list head and not a block, so an exhausted heap gives
    // an empty vector.
    std::vector<HEAPNODE*> free_list() const {
        std::vector<HEAPNODE*> v;
        for (HEAPNODE* n = p_->nodeFree.pnodeNext; n; n = n->pnodeNext) v.push_back(n);
        return v;
    }
    // The last argument TRUE makes cx a count of pixels: 10 at 32 bpp take 40 bytes. Tests that
    // need an exact byte count call pOffscreenAlloc themselves with FALSE.
    HEAPNODE* alloc(LONG cx, ULONG cy, ULONG kind, ULONG align = 0) {
        return pOffscreenAlloc(p_, cx, cy, kind, p_->pjFrameBuffer, align, 0, TRUE);
    }
    HBITMAP bitmap(LONG cx, LONG cy) {
        return DrvCreateDeviceBitmap(reinterpret_cast<DHPDEV>(p_), {cx, cy}, BMF_32BPP);
    }
    // hbm must be a live device bitmap. The lock is dropped before returning, so the pointer is
    // good only until DrvDeleteDeviceBitmap.
    static DEVSURF* dsurf(HBITMAP hbm) {
        SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
        auto* d = reinterpret_cast<DEVSURF*>(pso->dhsurf);
        EngUnlockSurface(pso);
        return d;
    }
    PDEV* p_ = nullptr;
};

TEST_F(Heap, ScreenAndPatternCacheComeFirst) {
    EXPECT_EQ(p_->pnodeScreen->ulOffset, 0u);
    EXPECT_EQ(p_->pnodeScreen->cjWidth, 4096);
    EXPECT_EQ(p_->pnodeScreen->iState, NODE_PERMANENT);
    EXPECT_TRUE(p_->flStatus & STAT_PATTERN_CACHE);
    EXPECT_EQ(p_->ulPatOffset, 4096u * 768);
    EXPECT_EQ(p_->ulPatDesc, 0x10000000u | (32u << 16) | (128 >> 2));
    ASSERT_EQ(free_list().size(), 1u);
    EXPECT_EQ(free_list()[0]->ulOffset, 4096u * 768 + 128 * 256);
}

TEST_F(Heap, FirstFitPadsToTheAlignment) {
    HEAPNODE* a = alloc(10, 1, 2);  // 40 bytes
    ASSERT_NE(a, nullptr);
    // If a starts on a 2048 boundary, b begins 40 bytes past it, pads 2008 bytes and has a cjSize
    // of 2008 + 4 = 2012. The padding belongs to the node, and pjCpu points at its unaligned
    // start.
    HEAPNODE* b = alloc(1, 1, 2, 2048);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ulOffset, a->ulOffset + 40);
    EXPECT_EQ(b->ulAlignedOffset % 2048, 0u);
    EXPECT_EQ(b->cjSize, b->ulAlignedOffset - b->ulOffset + 4);
    EXPECT_EQ(b->pjCpu, p_->pjFrameBuffer + b->ulOffset);
    EXPECT_EQ(p_->nodeUsed.pnodeNext, b);  // newest first
}

TEST_F(Heap, SizeLimitsExceptForKindSixteen) {
    // 32 pixels by 4096 rows are only 524288 bytes, less than the 756000 that kind 2 gets below,
    // so it is the row count that is refused here.
    for (ULONG kind : {0u, 1u, 2u}) EXPECT_EQ(alloc(32, 4096, kind), nullptr) << kind;
    EXPECT_NE(alloc(32, 4096, 16), nullptr);
    EXPECT_EQ(pOffscreenAlloc(p_, 756000, 1, 0, p_->pjFrameBuffer, 0, 0, FALSE), nullptr);
    EXPECT_NE(pOffscreenAlloc(p_, 756000, 1, 2, p_->pjFrameBuffer, 0, 0, FALSE), nullptr);
}

TEST_F(Heap, PermanentBytesLimitEveryRequest) {
    ULONG left = p_->cjHeapPermanentFree;
    EXPECT_EQ(pOffscreenAlloc(p_, static_cast<LONG>(left + 4), 1, 2, p_->pjFrameBuffer, 0, 0, FALSE), nullptr);
    // Leaves 4096 of the permanent bytes, so the two rows of 4096 bytes asked for next cannot fit.
    ASSERT_NE(pOffscreenAlloc(p_, static_cast<LONG>(left - 4096), 1, 2, p_->pjFrameBuffer, 0, 0, FALSE), nullptr);
    EXPECT_EQ(alloc(1024, 2, 0), nullptr);  // evictable ones too
}

TEST_F(Heap, FreeingNeighboursInEitherOrderLeavesOneBlock) {
    for (int order = 0; order < 2; ++order) {
        HEAPNODE* a = alloc(256, 4, 2);
        HEAPNODE* b = alloc(256, 4, 2);
        HEAPNODE* c = alloc(256, 4, 2);
        size_t before = free_list().size();
        // With a and c still in use, b has no free neighbour and must add a block of its own. The
        // two frees after it then merge on both sides, in either order.
        pOffscreenFree(p_, b);
        EXPECT_EQ(free_list().size(), before + 1);
        pOffscreenFree(p_, order ? c : a);
        pOffscreenFree(p_, order ? a : c);
        ASSERT_EQ(free_list().size(), before);
        EXPECT_EQ(free_list()[0]->ulOffset, 4096u * 768 + 128 * 256);
    }
    EXPECT_EQ(pOffscreenFree(p_, nullptr), nullptr);
}

TEST_F(Heap, FreeNodeAboveAllOthersGoesLast) {
    ULONG left = free_list()[0]->cjSize;
    HEAPNODE* a = alloc(256, 1, 2);
    // a, rest and top take 1024, left - 2048 and 1024 bytes, which fills the block exactly. Once a
    // is freed, top has no free node above it and must be linked at the tail.
    HEAPNODE* rest = pOffscreenAlloc(p_, static_cast<LONG>(left - 2048), 1, 2, p_->pjFrameBuffer, 0, 0, FALSE);
    ASSERT_NE(rest, nullptr);
    HEAPNODE* top = alloc(256, 1, 2);
    ASSERT_NE(top, nullptr);
    pOffscreenFree(p_, a);
    pOffscreenFree(p_, top);
    std::vector<HEAPNODE*> f = free_list();
    ASSERT_GE(f.size(), 2u);
    for (size_t i = 1; i < f.size(); ++i) EXPECT_LT(f[i - 1]->ulOffset, f[i]->ulOffset);
}

TEST_F(Heap, EvictableRequestDoesNotEvictButPermanentOneEvictsOldestFirst) {
    // Fill the rest of memory with device bitmaps, then ask for more.
    // Device bitmaps evict one another, so stop once memory is full.
    std::vector<HBITMAP> v;
    // One bitmap of 1024 x 64 at 4 bytes a pixel, 262144 bytes. Smaller free remnants do not count
    // as room.
    ULONG per = 4096 * 64;
    auto room = [&] {
        for (HEAPNODE* n : free_list())
            if (n->cjSize >= per) return true;
        return false;
    };
    while (room()) v.push_back(bitmap(1024, 64));
    ASSERT_GE(v.size(), 3u);
    for (HBITMAP h : v) ASSERT_EQ(dsurf(h)->iKind, static_cast<ULONG>(DS_VIDEO));
    EXPECT_EQ(alloc(1024, 64, 1), nullptr);
    for (HBITMAP h : v) EXPECT_EQ(dsurf(h)->iKind, static_cast<ULONG>(DS_VIDEO));  // nothing evicted
    HEAPNODE* n = alloc(1024, 64, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dsurf(v[0])->iKind, static_cast<ULONG>(DS_SYSTEM));  // the oldest went
    EXPECT_EQ(dsurf(v.back())->iKind, static_cast<ULONG>(DS_VIDEO));
    // The DEVSURF is found through the surface, so the driver's half has to be deleted before the
    // surface.
    for (HBITMAP h : v) DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(dsurf(h))), EngDeleteSurface(reinterpret_cast<HSURF>(h));
}

TEST_F(Heap, EvictionKeepsThePixelsAndABlitBringsThemBack) {
    HBITMAP h = bitmap(64, 40);
    ASSERT_NE(h, nullptr);
    DEVSURF* d = dsurf(h);
    // Every pixel holds its own position, so the last one reads 0x0027003F (row 39, column 63). A
    // wrong pitch in either copy would fetch another value.
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 64; ++x)
            std::memcpy(d->pnode->pjCpu + y * d->pnode->cjWidth + 4 * x, &(const ULONG&)(ULONG{0x10000u * y + x}), 4);
    ASSERT_TRUE(bEvictAllDeviceBitmaps(p_));
    ASSERT_EQ(d->iKind, static_cast<ULONG>(DS_SYSTEM));
    ULONG v;
    std::memcpy(&v, static_cast<BYTE*>(d->pso->pvScan0) + 39 * d->pso->lDelta + 4 * 63, 4);
    EXPECT_EQ(v, 0x10000u * 39 + 63);
    // The bitmap may land in a different node, so the pixels are read through the pnode it has
    // now.
    ASSERT_TRUE(bMoveToOffscreen(p_, d));
    EXPECT_EQ(d->iKind, static_cast<ULONG>(DS_VIDEO));
    EXPECT_EQ(d->pnode->pdsurf, d);
    std::memcpy(&v, d->pnode->pjCpu + 39 * d->pnode->cjWidth + 4 * 63, 4);
    EXPECT_EQ(v, 0x10000u * 39 + 63);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(d));
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
}

TEST_F(Heap, FailedEvictionFailsTheFullScreenSwitch) {
    HBITMAP h = bitmap(64, 40);
    // Only the first switch meets this failure. It must leave the bitmap in video memory and the
    // device enabled, so that the same call can succeed when repeated.
    plat::gdi::fail_call("EngCreateBitmap");
    EXPECT_FALSE(device_->assert_mode(false));
    EXPECT_EQ(dsurf(h)->iKind, static_cast<ULONG>(DS_VIDEO));
    EXPECT_EQ(p_->bEnabled, 1u);
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(dsurf(h)->iKind, static_cast<ULONG>(DS_SYSTEM));
    EXPECT_TRUE(bEvictForFullScreen(p_, TRUE));
    EXPECT_FALSE(bMoveToOffscreen(p_, dsurf(h)));  // not while switched away
    ASSERT_TRUE(device_->assert_mode(true));
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(dsurf(h)));
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
}

TEST_F(Heap, NodePoolGrowsByBlocks) {
    std::vector<HEAPNODE*> v;
    // Nodes that are all live at once cannot be recycled, which forces the pool to link another
    // block in front of or behind the first.
    for (int i = 0; i < 300; ++i) v.push_back(alloc(1, 1, 2));
    EXPECT_NE(*static_cast<PVOID*>(p_->pNodeBlocks), nullptr);  // a second block
    for (HEAPNODE* n : v) pOffscreenFree(p_, n);
    // All 300 four-byte blocks must have merged back into the remaining free memory.
    ASSERT_EQ(free_list().size(), 1u);
}

}  // namespace
}  // namespace fenwyr::testing
