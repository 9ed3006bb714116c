/*
 * Checks the code that turns the desktop, on rectangles and small pixel blocks in plain memory,
 * and the set-up of memory pools and timers on hand-made PDEVs. The rotation mode is set in the
 * simulated miniport's configuration; bInitRotationFunctions gets it from there and, with the
 * pixel size, picks the functions it puts into a ROTATION. The mode therefore has to be set before
 * each initialisation. Source blocks hold values that tell row and column, so a wrong result shows
 * where its pixel came from.
 */
#include "fixture.h"

#include <vector>

namespace cordix::testing {
namespace {

using Rotation = CordixFixture;

// Leaves the mode set in the configuration. Tests that expect a failure look at pb alone and
// ignore the returned record.
ROTATION rotation_for(sim::cordix::Miniport& mp, ULONG mode, ULONG cjPixel, BOOL* pb = nullptr) {
    mp.config().rotation = mode;
    ROTATION r;
    BOOL b = bInitRotationFunctions(kDriver, &r, cjPixel);
    if (pb) *pb = b;
    return r;
}

// Mode 1 maps (l, t, r, b) to (768 - b, l, 768 - t, r), so (10, 20, 30, 60) gives (708, 10, 748,
// 30). Mode 3 gives (t, 1024 - r, b, 1024 - l), and mode 2 subtracts on both axes. Subtracting
// swaps the two edges, which keeps left below right.
TEST_F(Rotation, RectanglesMapToTheTurnedDesktop) {
    struct Case {
        ULONG mode;
        RECTL in, out, back;
    } cases[] = {
        {1, {0, 0, 1024, 768}, {0, 0, 768, 1024}, {0, 0, 1024, 768}},
        {1, {10, 20, 30, 60}, {708, 10, 748, 30}, {10, 20, 30, 60}},
        {2, {10, 20, 30, 60}, {994, 708, 1014, 748}, {10, 20, 30, 60}},
        {3, {10, 20, 30, 60}, {20, 994, 60, 1014}, {10, 20, 30, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BOOL ok;
        ROTATION r = rotation_for(mp_, c.mode, 2, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.ulRotation, c.mode);
        RECTL rcl = c.in;
        r.pfRotateRect(1024, 768, &rcl);
        EXPECT_EQ(rcl.left, c.out.left);
        EXPECT_EQ(rcl.top, c.out.top);
        EXPECT_EQ(rcl.right, c.out.right);
        EXPECT_EQ(rcl.bottom, c.out.bottom);
        // The inverse takes the turned rectangle on the turned surface back.
        LONG cx = c.mode == 2 ? 1024 : 768, cy = c.mode == 2 ? 768 : 1024;
        r.pfUnrotateRect(cx, cy, &rcl);
        EXPECT_EQ(rcl.left, c.back.left);
        EXPECT_EQ(rcl.bottom, c.back.bottom);
    }
}

TEST_F(Rotation, ModeAndPixelSizeChooseTheCopies) {
    BOOL ok;
    ROTATION none = rotation_for(mp_, 0, 4, &ok);
    EXPECT_TRUE(ok);
    // Mode 0 succeeds without functions, so a caller has to test the pointer before using it.
    EXPECT_EQ(none.pfRotateRect, nullptr);
    rotation_for(mp_, 1, 3, &ok);
    EXPECT_FALSE(ok);
    rotation_for(mp_, 4, 2, &ok);
    EXPECT_FALSE(ok);
    ROTATION quarter8 = rotation_for(mp_, 1, 1, &ok);
    EXPECT_TRUE(ok);
    // At 8 bpp a quarter turn has copies that do nothing.
    BYTE dst[4] = {9, 9, 9, 9}, src[4] = {1, 2, 3, 4};
    RECTL rcl = {0, 0, 2, 2};
    quarter8.pfnRotate(dst, src, 2, 2, 0, 0, &rcl, 0);
    EXPECT_EQ(dst[0], 9);

    mp_.fail(0x232000, sim::cordix::kInvalidFunction, 0, 1);
    verbose();
    rotation_for(mp_, 1, 2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(printed("bInitRotationFunctions - failed to get Kel version"));
    mp_.config().status = 5;
    rotation_for(mp_, 1, 2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(printed("bInitRotationFunctions - failed version check"));
}

// Source pixel (j, k) of a W x H block holds 100 * k + j.
template <typename T>
std::vector<T> block(LONG w, LONG h) {
    std::vector<T> v(w * h);
    for (LONG k = 0; k < h; ++k)
        for (LONG j = 0; j < w; ++j) v[k * w + j] = static_cast<T>(100 * k + j);
    return v;
}

// The mode argument only sets the destination's shape and the trace; the functions follow the
// configuration, so the caller sets the same mode there first. A 5 x 3 source needs a 3 x 5
// destination for a quarter turn.
template <typename T>
void check_copy(ULONG mode, bool rotate, LONG wSrc, LONG hSrc, T (*expect)(LONG x, LONG y, LONG wDst, LONG hDst)) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode << (rotate ? " rotate " : " unrotate ") << sizeof(T));
    ROTATION r;
    ASSERT_TRUE(bInitRotationFunctions(kDriver, &r, sizeof(T)));
    std::vector<T> src = block<T>(wSrc, hSrc);
    LONG wDst = mode == 2 ? wSrc : hSrc, hDst = mode == 2 ? hSrc : wSrc;
    std::vector<T> dst(wDst * hDst, 0xEE);
    RECTL rcl = {0, 0, wDst, hDst};
    (rotate ? r.pfnRotate : r.pfnUnrotate)(reinterpret_cast<BYTE*>(dst.data()), reinterpret_cast<BYTE*>(src.data()),
                                            wDst * sizeof(T), wSrc * sizeof(T), 0, 0, &rcl, 0);
    for (LONG y = 0; y < hDst; ++y)
        for (LONG x = 0; x < wDst; ++x) ASSERT_EQ(dst[y * wDst + x], expect(x, y, wDst, hDst)) << x << "," << y;
}

// The lambdas work backwards, from a destination pixel to the source value due there. For kind A
// and a 5 x 3 source, (4, 1) with value 104 lands at (1, 0), where 100 * 1 + (5 - 1 - 0) is 104.
TEST_F(Rotation, PixelCopiesMoveEveryPixelWhereItsKindSays) {
    // Kind A: (j, k) -> (k, H - 1 - j); kind B: (j, k) -> (W - 1 - k, j); kind C: (j, k) -> (W-1-j, H-1-k).
    auto a = [](LONG x, LONG y, LONG, LONG h) { return static_cast<USHORT>(100 * x + (h - 1 - y)); };
    auto b = [](LONG x, LONG y, LONG w, LONG) { return static_cast<USHORT>(100 * (w - 1 - x) + y); };
    auto c = [](LONG x, LONG y, LONG w, LONG h) { return static_cast<USHORT>(100 * (h - 1 - y) + (w - 1 - x)); };
    mp_.config().rotation = 1;
    check_copy<USHORT>(1, true, 5, 3, a);   // an odd number of rows at 16 bpp
    // Undoing one quarter turn is the same as making the other, so modes 1 and 3 use the same two
    // kinds with the roles exchanged.
    check_copy<USHORT>(1, false, 5, 3, b);
    mp_.config().rotation = 3;
    check_copy<USHORT>(3, true, 4, 3, b);
    check_copy<USHORT>(3, false, 4, 3, a);
    mp_.config().rotation = 2;
    check_copy<USHORT>(2, true, 4, 3, c);
    check_copy<ULONG>(2, true, 3, 3, [](LONG x, LONG y, LONG w, LONG h) {
        return static_cast<ULONG>(100 * (h - 1 - y) + (w - 1 - x));
    });
    check_copy<BYTE>(2, true, 4, 1, [](LONG x, LONG, LONG w, LONG) { return static_cast<BYTE>(w - 1 - x); });
}

TEST_F(Rotation, AOnePixelRectangleMovesOnePixel) {
    mp_.config().rotation = 1;
    ROTATION r;
    ASSERT_TRUE(bInitRotationFunctions(kDriver, &r, 4));
    std::vector<ULONG> src(16, 7), dst(16, 0);
    src[1 * 4 + 2] = 0xABCD;  // (2, 1)
    // The rectangle is in destination pixels, while the 2, 1 in the call is where reading starts
    // in the source. A pixel copied too many would show as a 7.
    RECTL rcl = {3, 0, 4, 1};
    r.pfnRotate(reinterpret_cast<BYTE*>(dst.data()), reinterpret_cast<BYTE*>(src.data()), 16, 16, 2, 1, &rcl, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], i == 3 ? 0xABCDu : 0u) << i;
}

using Pools = CordixFixture;

TEST_F(Pools, AFreedBlockReturnsToTheFreeListAndMerges) {
    PDEV pdev = {};
    pdev.hDriver = kDriver;
    ASSERT_TRUE(TorkLocalGetAllPools(&pdev));
    ULONG* desc = pdev.ppPools[1];
    ULONG base = desc[3];
    // Mirrors the list entries of the pool descriptor. The heads at words 4 and 8 have the same
    // layout, with cj as the total of their list.
    struct Node {
        ULONG cj, off;
        Node* next;
        Node* prev;
    };
    auto* head = reinterpret_cast<Node*>(desc + 4);
    auto* used = reinterpret_cast<Node*>(desc + 8);
    ASSERT_NE(head->next, nullptr);
    // Take the pool apart by hand as an allocation would: [0, 0x100) and [0x100, 0x200) used.
    Node* whole = head->next;
    // The entries come from the driver's own allocator because the heap code takes them over and
    // releases them; the counter at the end has to be back at zero.
    auto* a = static_cast<Node*>(DbgEngAllocMem(0x20000, FL_ZERO_MEMORY, sizeof(Node), ALLOC_TAG));
    auto* b = static_cast<Node*>(DbgEngAllocMem(0x20000, FL_ZERO_MEMORY, sizeof(Node), ALLOC_TAG));
    *a = {0x100, 0, b, used};
    *b = {0x100, 0x100, nullptr, a};
    used->next = a;
    used->cj = 0x200;
    whole->off = 0x200;
    whole->cj -= 0x200;
    head->cj -= 0x200;

    // b covers 0x100 to 0x200 and meets the free rest at 0x200, so one entry starting at 0x100
    // remains, and only a's 0x100 bytes are missing from the total.
    EXPECT_TRUE(bMemHeapFree(&pdev, base + 0x100));  // b merges with the free rest above it
    EXPECT_EQ(head->cj, desc[1] - 0x100);
    EXPECT_EQ(head->next->off, 0x100u);
    EXPECT_EQ(head->next->next, nullptr);
    EXPECT_TRUE(bMemHeapFree(&pdev, base));
    EXPECT_EQ(head->next->off, 0u);
    EXPECT_EQ(head->next->cj, desc[1]);
    EXPECT_EQ(used->cj, 0u);
    EXPECT_FALSE(bMemHeapFree(&pdev, base));           // no longer used
    EXPECT_FALSE(bMemHeapFree(&pdev, base + desc[1]));  // outside every pool
    vFreeMemHeapPools(&pdev);
    EXPECT_EQ(alAllocCounters[18], 0);
}

TEST_F(Pools, APoolWhoseTotalsDisagreeIsReportedButCounts) {
    // Word 4 is where the free list's head keeps its total. The mismatch is printed, yet the call
    // succeeds and the pool still gets bit 31 in its word 0.
    mp_.pool(3)[4] = 0x40;  // a free-list total left over
    PDEV pdev = {};
    pdev.hDriver = kDriver;
    EXPECT_TRUE(TorkLocalGetAllPools(&pdev));
    EXPECT_TRUE(printed("MEMHEAP - Inconsistent data during pool initialization"));
    EXPECT_TRUE(mp_.pool(3)[0] & 0x80000000);
    vFreeMemHeapPools(&pdev);
}

TEST_F(Pools, TimersTraceAMissingFrequency) {
    verbose();
    PDEV pdev = {};
    plat::gdi::perf_set_frequency(0);
    vInitTimers(&pdev);
    EXPECT_TRUE(printed("Couldn't get valid EngQueryPerformanceFrequency() value"));
    plat::gdi::perf_set_frequency(3579545);
    plat::nt::clear_debug_output();
    vInitTimers(&pdev);
    EXPECT_EQ(pdev.liPerfFrequency, 3579545);
    EXPECT_EQ(debug(), "");
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

TEST_F(Rotation, SurfaceCopiesGoThroughTheRotatedRectangle) {
    // A 4 x 2 logical desktop shown half a turn round on a 16-bpp primary with a 16-byte pitch.
    mp_.config().rotation = 2;
    PDEV pdev = {};
    ASSERT_TRUE(bInitRotationFunctions(kDriver, &pdev.rotation, 2));
    std::vector<USHORT> primary(8 * 2, 0), shadow = block<USHORT>(4, 2);
    CH ch = {};
    ch.pjLinear = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(primary.data()));
    ch.lPitch = 16;
    DSURF dsurf = {0, 4, 2, &pdev, {&ch}};
    POINTL ptl = {1, 0};
    // Half a turn on 4 x 2 takes (x, y) to (3 - x, 1 - y), so the two pixels land in row 1 in
    // reverse order. The primary's 16-byte pitch is 8 pixels a row, the shadow's 8 bytes are 4.
    RECTL rcl = {1, 0, 3, 1};  // two pixels of the top row
    vRotateSurface(&pdev, &ptl, &rcl, &dsurf, reinterpret_cast<BYTE*>(shadow.data()), 8);
    EXPECT_EQ(primary[1 * 8 + 2], 1);  // (1, 0) lands at (2, 1)
    EXPECT_EQ(primary[1 * 8 + 1], 2);  // (2, 0) lands at (1, 1)
    EXPECT_EQ(primary[1 * 8 + 3], 0);

    std::vector<USHORT> back(8, 0);
    // Takes the same logical point and rectangle as the way out and finds the turned pixels
    // itself, so both return to where they started.
    vUnrotateSurface(&pdev, &ptl, &rcl, &dsurf, reinterpret_cast<BYTE*>(back.data()), 8);
    EXPECT_EQ(back[1], 1);
    EXPECT_EQ(back[2], 2);
    EXPECT_EQ(back[0], 0);
}

}  // namespace
}  // namespace cordix::testing
