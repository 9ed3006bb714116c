// Device bitmaps in the offscreen heap: the size rules, eviction of the oldest when the heap is full,
// the move to system memory on a full-screen switch, and drawing on a moved bitmap.
#include "fixture.h"

namespace lomvex::testing {
namespace {

class Heap : public PixelFixture {
protected:
    struct Dfb {
        HBITMAP hbm;
        SURFOBJ* so;
    };
    Dfb create(LONG cx, LONG cy) {
        HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {cx, cy}, screen()->iBitmapFormat);
        if (!hbm) return {nullptr, nullptr};
        return {hbm, EngLockSurface(reinterpret_cast<HSURF>(hbm))};
    }
    void destroy(Dfb& d) {
        if (!d.hbm) return;
        DrvDeleteDeviceBitmap(d.so->dhsurf);
        EngUnlockSurface(d.so);
        EngDeleteSurface(reinterpret_cast<HSURF>(d.hbm));
        d = {nullptr, nullptr};
    }
    static ULONG type(const Dfb& d) { return reinterpret_cast<OH*>(d.so->dhsurf)->flType; }
};

TEST_F(Heap, SizeRules) {
    begin(1024, 768, 32);
    struct Case {
        LONG cx, cy;
        bool made;
    } cases[] = {{8, 100, false}, {100, 8, false}, {9, 9, true}, {2048, 10, false}, {2047, 10, true}, {10, 0x2000, false}};
    for (const Case& c : cases) {
        Dfb d = create(c.cx, c.cy);
        EXPECT_EQ(d.hbm != nullptr, c.made) << c.cx << " x " << c.cy;
        destroy(d);
    }
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), {64, 64}, BMF_16BPP), nullptr);
}

TEST_F(Heap, FullHeapMovesTheOldestOut) {
    begin(1024, 768, 32);
    // 8 MB bitmaps: the heap left after the screen, the caches, the turbo queue and the pointer holds two.
    std::vector<Dfb> made;
    for (int i = 0; i < 6; ++i) {
        Dfb d = create(2000, 1000);
        ASSERT_NE(d.hbm, nullptr) << i;
        made.push_back(d);
    }
    size_t moved = 0;
    for (const Dfb& d : made) moved += type(d) == OH_SYSTEM;
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(type(made.front()), (ULONG)OH_SYSTEM);
    EXPECT_EQ(type(made.back()), (ULONG)OH_VIDEO);
    // Drawing on a moved bitmap goes to the engine; on one in video memory to the chip, and copies
    // from either to the screen come out the same as the engine's.
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x336699);
    plat::gdi::clear_engine_calls();
    RECTL r = {0, 0, 100, 100};
    ASSERT_TRUE(DrvBitBlt(made.front().so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    EXPECT_TRUE(engine_called("EngBitBlt"));
    engine().clear_ops();
    ASSERT_TRUE(DrvBitBlt(made.back().so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    EXPECT_EQ(engine().ops().size(), 1u);
    POINTL zero = {0, 0};
    LONG y = 200;
    for (const Dfb* d : {&made.front(), &made.back()}) {
        both([&](SURFOBJ* s, bool drv) { return blt(drv, s, d->so, nullptr, nullptr, {200, y, 300, y + 100}, &zero, nullptr, 0xCCCC); });
        y += 150;
    }
    for (Dfb& d : made) destroy(d);
    expect_clean();
}

TEST_F(Heap, FullScreenMovesEveryBitmapOutAndNewOnesComeBackToVideoMemory) {
    begin(1024, 768, 32);
    Dfb a = create(100, 100), c = create(50, 50);
    ASSERT_TRUE(a.hbm && c.hbm);
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(type(a), (ULONG)OH_SYSTEM);
    EXPECT_EQ(type(c), (ULONG)OH_SYSTEM);
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), {64, 64}, BMF_32BPP), nullptr);  // full screen
    ASSERT_TRUE(device_->assert_mode(true));
    Dfb n = create(64, 64);
    ASSERT_NE(n.hbm, nullptr);
    EXPECT_EQ(type(n), (ULONG)OH_VIDEO);
    EXPECT_EQ(type(a), (ULONG)OH_SYSTEM);
    for (Dfb* d : {&a, &c, &n}) destroy(*d);
    expect_clean();
}

}  // namespace
}  // namespace lomvex::testing
