// The offscreen heap: device bitmaps with their limits, first fit, eviction of the oldest bitmaps to
// system memory and their way back, merging on free, the 8 MB rule of video surfaces, and the
// engine's stretch from a device bitmap.
#include <cstring>

#include "device.h"
#include "jorvak/memory/heap.h"

namespace jorvak::testing {
namespace {

// Exercises the heap mostly through the driver's own entry points: bitmaps are made, filled,
// evicted, drawn from and freed, and the tests then read the driver's node lists and bitmap
// records. create() notes each bitmap in made_, destroy() takes it out again, and TearDown()
// destroys what is left. Anything allocated without create() must be added to made_ or freed by
// the test itself.
class Heap : public DeviceFixture {
protected:
    explicit Heap(sim::jorvak::MiniportConfig mc = {}, sim::jorvak::ChipConfig cc = {}) : DeviceFixture(mc, cc) {}
    HBITMAP create(LONG cx, LONG cy) {
        HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {cx, cy}, pdev()->iBitmapFormat);
        if (hbm) made_.push_back(hbm);
        return hbm;
    }
    // The surface is locked just long enough to read its dhsurf; the record found there must not
    // be used after destroy().
    DEVBITMAP* dbm(HBITMAP hbm) {
        SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
        auto* p = reinterpret_cast<DEVBITMAP*>(pso->dhsurf);
        EngUnlockSurface(pso);
        return p;
    }
    // The record is reached through the surface, so the driver's half goes first, while the handle
    // still leads to it. The handle comes by value, so erasing it from made_ does not disturb a
    // call with made_.back().
    void destroy(HBITMAP hbm) {
        DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(dbm(hbm)));
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        std::erase(made_, hbm);
    }
    void TearDown() override {
        while (!made_.empty()) destroy(made_.back());
    }
    ULONG free_ranges() {
        ULONG n = 0;
        // The free list is a ring closed by heapFree itself, which marks the end and is not
        // counted.
        for (HEAPNODE* p = pdev()->heapFree.pohNext; p != &pdev()->heapFree; p = p->pohNext) ++n;
        return n;
    }
    std::vector<HBITMAP> made_;
};

TEST_F(Heap, DeviceBitmapLimits) {
    ASSERT_TRUE(start());
    // Size refuses a bitmap when both sides are at most 32, so 33x1 and 1x33 are made, and when
    // the width reaches 4,096. The 64x64 case passes both rules and is refused for its format.
    struct Case {
        LONG cx, cy;
        ULONG format;
        bool made;
    } cases[] = {{32, 32, BMF_32BPP, false}, {33, 1, BMF_32BPP, true},    {1, 33, BMF_32BPP, true},
                 {4096, 8, BMF_32BPP, false}, {4095, 8, BMF_32BPP, true}, {64, 64, BMF_16BPP, false}};
    for (const Case& c : cases) {
        HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {c.cx, c.cy}, c.format);
        EXPECT_EQ(hbm != nullptr, c.made) << c.cx << "x" << c.cy;
        if (hbm) {
            made_.push_back(hbm);
            DEVBITMAP* p = dbm(hbm);
            EXPECT_EQ(p->cx, ULONG(c.cx));
            EXPECT_EQ(pohOf(p)->pdbm, p);
            EXPECT_EQ(plat::gdi::surface_hooks(reinterpret_cast<HSURF>(hbm)), 0x439u | HOOK_SYNCHRONIZEACCESS);
        }
    }
    // A switched-away device keeps none: the engine holds the bitmap.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), {64, 64}, BMF_32BPP), nullptr);
    ASSERT_TRUE(device_->assert_mode(true));
}

TEST_F(Heap, FullHeapEvictsTheOldestBitmapsButNeverPermanentRanges) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    EXPECT_EQ(p->cjHeapFree, 1968u * 4096 - 4096 * 768 - 128 * 256);
    std::vector<HBITMAP> v;
    // The count above is 4,882,432 bytes. Each bitmap takes 4,096 x 200 = 819,200, so five leave
    // 786,432 and a sixth cannot fit without eviction.
    for (int i = 0; i < 5; ++i) {
        v.push_back(create(1000, 200));
        ASSERT_NE(v.back(), nullptr);
        // Each bitmap gets its own byte value, so a later read shows whose pixels arrived.
        std::memset(pohOf(dbm(v.back()))->pvCpu, 0x10 + i, 4096 * 200);
    }
    HBITMAP sixth = create(1000, 200);
    ASSERT_NE(sixth, nullptr);
    // The freed range of the oldest is exactly the size: after an eviction it must be larger.
    EXPECT_TRUE(dbm(v[0])->bInSystemMemory);
    EXPECT_TRUE(dbm(v[1])->bInSystemMemory);
    EXPECT_FALSE(dbm(v[2])->bInSystemMemory);
    SURFOBJ* dib = psoDibOf(dbm(v[1]));
    // This is the last byte of the last row: row 199, byte 1000 x 4 - 1 = 3,999. It shows that the
    // whole bitmap was copied out.
    EXPECT_EQ(static_cast<BYTE*>(dib->pvScan0)[199 * dib->lDelta + 3999], 0x11);
    EXPECT_EQ(p->pnodeScreen->iState, NODE_PERMANENT);
    EXPECT_EQ(p->pnodeScreen->ulOffset, 0u);
    // A temporary allocation never evicts.
    EXPECT_EQ(pAllocOffscreen(p, 1000, 400, HEAP_TEMPORARY, p->pjScreen), nullptr);
    EXPECT_FALSE(dbm(v[2])->bInSystemMemory);
    // Used as a source, an evicted bitmap comes back when it fits without evicting.
    destroy(v[2]);
    destroy(v[3]);
    SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(v[1]));
    POINTL pt = {0, 0};
    RECTL r = {0, 0, 100, 100};
    ASSERT_TRUE(DrvBitBlt(screen(), pso, nullptr, nullptr, nullptr, &r, &pt, nullptr, nullptr, nullptr, 0xCCCC));
    EngUnlockSurface(pso);
    EXPECT_FALSE(dbm(v[1])->bInSystemMemory);
    // The engine may still be copying, so the CPU waits before it reads the screen.
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(static_cast<BYTE*>(screen()->pvScan0)[99 * screen()->lDelta + 399], 0x11);
}

TEST_F(Heap, FreeingBetweenTwoFreeRangesLeavesOne) {
    ASSERT_TRUE(start());
    HBITMAP a = create(100, 100), b = create(100, 100), c = create(100, 100), d = create(100, 100);
    ASSERT_TRUE(a && b && c && d);
    ULONG before = free_ranges();
    destroy(a);
    // b keeps a and c apart, and d keeps c from the free range beyond, so two new ranges appear.
    // Freeing b joins the three into one, and freeing d joins that one to the range beyond.
    destroy(c);
    EXPECT_EQ(free_ranges(), before + 2);
    destroy(b);
    EXPECT_EQ(free_ranges(), before + 1);
    destroy(d);
    EXPECT_EQ(free_ranges(), before);
    EXPECT_EQ(pdev()->cjHeapFree, 1968u * 4096 - 4096 * 768 - 128 * 256);  // bitmaps never counted
}

TEST_F(Heap, NodeRecordsComeFromBlocksOfFiftyEight) {
    ASSERT_TRUE(start());
    PVOID first = pdev()->pNodeBlocks;
    // The screen's node exists before the loop, so 58 more records cannot all fit in one block of
    // 58.
    for (int i = 0; i < 58; ++i) ASSERT_NE(create(40, 40), nullptr);
    EXPECT_NE(pdev()->pNodeBlocks, first);  // a second block was needed
    // The newest block heads the list and its first pointer leads to the one before it, so finding
    // first there shows that exactly one block was added.
    EXPECT_EQ(*static_cast<PVOID*>(pdev()->pNodeBlocks), first);
}

TEST_F(Heap, SwitchAwayMovesEveryBitmapAndAStretchMovesItsSource) {
    ASSERT_TRUE(start());
    HBITMAP a = create(64, 64);
    ASSERT_NE(a, nullptr);
    std::memset(pohOf(dbm(a))->pvCpu, 0x5C, 64 * 256);
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_TRUE(dbm(a)->bInSystemMemory);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(dbm(a)->bInSystemMemory);  // switching back brings none back
    // Made after the switch back, b starts in video memory while a is still in system memory.
    HBITMAP b = create(64, 64);
    ASSERT_NE(b, nullptr);
    SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(b));
    SURFOBJ* dst = EngLockSurface(reinterpret_cast<HSURF>(a));
    RECTL rd = {0, 0, 32, 32}, rs = {0, 0, 64, 64};
    EXPECT_TRUE(DrvStretchBlt(dst, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr, COLORONCOLOR));
    EXPECT_TRUE(dbm(b)->bInSystemMemory);
    EXPECT_EQ(plat::gdi::engine_calls().back().routine, "EngStretchBlt");
    // The engine must draw into a's system-memory copy, not its device surface.
    EXPECT_EQ(plat::gdi::engine_calls().back().target, psoDibOf(dbm(a)));
    EngUnlockSurface(src);
    EngUnlockSurface(dst);
}

class Heap16MB : public Heap {
protected:
    // Static because mc() and cc() run to build the base constructor's arguments, before the Heap
    // part exists. Miniport and chip are given the same 16 MB.
    static sim::jorvak::MiniportConfig mc() {
        sim::jorvak::MiniportConfig c;
        c.video_memory = 16u << 20;
        return c;
    }
    static sim::jorvak::ChipConfig cc() {
        sim::jorvak::ChipConfig c;
        c.video_memory = 16u << 20;
        return c;
    }
    Heap16MB() : Heap(mc(), cc()) {}
};

TEST_F(Heap16MB, VideoSurfaceThatWouldStraddleEightMegabytesGoesToTheTop) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    HEAPNODE* top = p->heapFree.pohPrev;
    // Saved now, because the allocation takes its space from this end of the range.
    ULONG ulEnd = top->ulOffset + top->cjSize;
    // At 4,096 bytes a row the surface takes 6 MB; placed just above the 3 MB screen it would run
    // across the 8 MB line.
    HEAPNODE* poh = pOffscreenAlloc(p, 1024, 1536, HEAP_VIDEO, p->pjScreen, 0, 128, TRUE);
    ASSERT_NE(poh, nullptr);
    EXPECT_EQ(poh->ulOffset + poh->cjSize, ulEnd);
    // Bit 23 must agree in the first and last byte, which puts both on the same side of 8 MB.
    EXPECT_EQ((poh->ulOffset ^ (ulEnd - 1)) & 0x800000, 0u);
    ULONG ulBottom = top->ulOffset;
    HEAPNODE* small = pOffscreenAlloc(p, 1024, 16, HEAP_VIDEO, p->pjScreen, 0, 128, TRUE);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->ulOffset, ulBottom);  // fits below the line: the bottom of the range
    // made_ holds bitmaps alone, so TearDown() would not free these two nodes.
    pOffscreenFree(p, small);
    pOffscreenFree(p, poh);
}

}  // namespace
}  // namespace jorvak::testing
