// Device bitmaps in the heap DirectDraw hands out: the size rules, eviction of the oldest when the heap
// is full, the move to system memory on a full-screen switch, when DirectDraw needs the memory and when
// it goes, and drawing on a moved bitmap.
#include "fixture.h"

namespace lomvex::testing {
namespace {

class Heap : public PixelFixture {
protected:
    // The screen and the engine's DirectDraw start, which gives the driver its heap.
    void open(ULONG cx, ULONG cy, ULONG bpp) {
        begin(cx, cy, bpp);
        ASSERT_TRUE(start_directdraw());
    }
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
    static const OH& record(const Dfb& d) { return *reinterpret_cast<OH*>(d.so->dhsurf); }
    plat::dx::Surface* texture(DWORD w, DWORD h, HRESULT* hr = nullptr) {
        DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE, w, h),
                                                plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF));
        std::vector<plat::dx::Surface*> made;
        HRESULT r = rt_->create_surfaces(d, 1, made);
        if (hr) *hr = r;
        return r == DD_OK ? made[0] : nullptr;
    }
    static bool apart(ULONG a, ULONG a_bytes, ULONG b, ULONG b_bytes) { return a + a_bytes <= b || b + b_bytes <= a; }
};

TEST_F(Heap, SizeRules) {
    open(1024, 768, 32);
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
    open(1024, 768, 32);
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
    // Every other drawing call on it too.
    SURFOBJ* out = made.front().so;
    POINTL at = {0, 0};
    ASSERT_TRUE(DrvCopyBits(out, screen(), nullptr, nullptr, &r, &at));
    ASSERT_TRUE(DrvLineTo(out, nullptr, b.get(), 0, 0, 50, 20, nullptr, 0x0D0D));
    plat::gdi::Path quad;
    quad.move_to(0, 0).line_to(16 * 40, 0).line_to(16 * 30, 16 * 30).line_to(0, 16 * 30).close();
    ASSERT_TRUE(DrvFillPath(out, quad.get(), nullptr, b.get(), nullptr, 0x0D0D, 0));
    plat::gdi::Text t;
    t.glyph('a', {10, 20}, {8, 8}, std::vector<BYTE>(8, 0xFF));
    ASSERT_TRUE(DrvTextOut(out, t.get(), t.font(), nullptr, nullptr, nullptr, b.get(), nullptr, nullptr, 0x0D0D));
    for (const char* routine : {"EngCopyBits", "EngLineTo", "EngFillPath", "EngTextOut"})
        EXPECT_TRUE(engine_called(routine)) << "[" << routine << "]";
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
    open(1024, 768, 32);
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

// Before the engine has the heap list the driver has no heap; once it has, bitmaps and DirectDraw's
// surfaces come from the same heap without overlapping.
TEST_F(Heap, BitmapsTakeTheHeapDirectDrawReportsBesideItsSurfaces) {
    begin(1024, 768, 32);
    EXPECT_EQ(create(64, 64).hbm, nullptr);
    ASSERT_TRUE(start_directdraw());
    const VIDEOMEMORY& heap = rt_->heaps()[0];
    EXPECT_EQ(pdev()->pvmHeap->lpHeap, heap.lpHeap);
    Dfb a = create(100, 100), b = create(33, 20);
    ASSERT_TRUE(a.hbm && b.hbm);
    EXPECT_EQ(record(a).lDelta, 400);
    EXPECT_EQ(record(b).lDelta, 144);  // 132 bytes rounded to 16
    for (const Dfb* d : {&a, &b}) {
        EXPECT_GE(record(*d).offset, heap.fpStart);
        EXPECT_LE(record(*d).offset + record(*d).lDelta * record(*d).cy - 1, heap.fpEnd);
        EXPECT_EQ(record(*d).offset % 16, 0u);
        EXPECT_EQ(static_cast<BYTE*>(d->so->pvScan0), pdev()->pjVideoRam + record(*d).offset);
    }
    const size_t before = rt_->heap_bytes_in_use();
    plat::dx::Surface* t = texture(64, 64);
    ASSERT_NE(t, nullptr);
    const ULONG t_bytes = ULONG(rt_->heap_bytes_in_use() - before);
    EXPECT_GE(t_bytes, 64u * 256);
    for (const Dfb* d : {&a, &b})
        EXPECT_TRUE(apart(ULONG(t->global.fpVidMem), t_bytes, record(*d).offset, record(*d).lDelta * record(*d).cy));
    EXPECT_EQ(rt_->heap_bytes_in_use(), 40000u + 144u * 20 + t_bytes);
    destroy(a);
    EXPECT_EQ(rt_->heap_bytes_in_use(), 144u * 20 + t_bytes);
    EXPECT_EQ(rt_->destroy_surface(t), DD_OK);
    destroy(b);
    EXPECT_EQ(rt_->heap_bytes_in_use(), 0u);
    expect_clean();
}

// A DirectDraw surface that finds the heap full of bitmaps has them moved out (the runtime asks the
// driver to free its memory); bitmaps then find no room beside it, and none is left to move.
TEST_F(Heap, DirectDrawShortOfMemoryTakesTheHeapFromTheBitmaps) {
    open(1024, 768, 32);
    std::vector<Dfb> made;
    for (int i = 0; i < 2; ++i) {
        made.push_back(create(2000, 1000));
        ASSERT_NE(made.back().hbm, nullptr);
        ASSERT_EQ(type(made.back()), (ULONG)OH_VIDEO);
    }
    // A texture larger than what the bitmaps leave, and larger than what it leaves for one more.
    const VIDEOMEMORY& heap = rt_->heaps()[0];
    const size_t free = heap.fpEnd - heap.fpStart + 1 - rt_->heap_bytes_in_use();
    const size_t need = heap.fpEnd - heap.fpStart + 1 - 8000000 + 8192;
    ASSERT_LT(free, need);
    HRESULT hr = E_FAIL;
    plat::dx::Surface* t = texture(2048, DWORD(need / 8192 + 1), &hr);
    ASSERT_EQ(hr, DD_OK);
    for (const Dfb& d : made) EXPECT_EQ(type(d), (ULONG)OH_SYSTEM);
    EXPECT_EQ(create(2000, 1000).hbm, nullptr);
    EXPECT_EQ(rt_->destroy_surface(t), DD_OK);
    for (Dfb& d : made) destroy(d);
    expect_clean();
}

// DirectDraw going takes its heap: bitmaps leave it first, new ones wait for the next heap list.
TEST_F(Heap, DirectDrawGoingMovesTheBitmapsOut) {
    open(800, 600, 16);
    Dfb a = create(64, 48);
    ASSERT_NE(a.hbm, nullptr);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x1234);
    RECTL r = {0, 0, 64, 48};
    ASSERT_TRUE(DrvBitBlt(a.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    end();
    EXPECT_EQ(type(a), (ULONG)OH_SYSTEM);
    EXPECT_EQ(pdev()->pvmHeap, nullptr);
    const auto* row = static_cast<const USHORT*>(a.so->pvScan0);
    EXPECT_EQ(row[0], 0x1234);
    EXPECT_EQ(row[63], 0x1234);
    EXPECT_EQ(create(64, 48).hbm, nullptr);
    ASSERT_TRUE(start_directdraw());
    Dfb n = create(64, 48);
    ASSERT_NE(n.hbm, nullptr);
    EXPECT_EQ(type(n), (ULONG)OH_VIDEO);
    for (Dfb* d : {&a, &n}) destroy(*d);
    expect_clean();
}

}  // namespace
}  // namespace lomvex::testing
