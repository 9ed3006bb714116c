// Engine objects on their own: clip and window enumeration, colour translation, palettes, paths and
// clip lines, strings, surfaces, semaphores and events.
#include <gtest/gtest.h>

#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {

class Objects : public plat::testing::Machine {};

// The layout CLIPOBJ_bEnum fills, 4 + 2 * 16 = 36 bytes. Room for just two rectangles forces
// longer lists into several calls.
struct Batch {
    ULONG c;
    RECTL arcl[2];
};

// Lefts of the rectangles in enumeration order, fetched two at a time.
std::vector<LONG> lefts(CLIPOBJ* pco, ULONG direction, std::vector<ULONG>* batches) {
    std::vector<LONG> out;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, 0);
    Batch b;
    BOOL more;
    // The final batch comes with FALSE, so its rectangles are collected before the loop ends;
    // testing the result first would lose them.
    do {
        more = CLIPOBJ_bEnum(pco, sizeof b, reinterpret_cast<ULONG*>(&b));
        batches->push_back(b.c);
        for (ULONG i = 0; i < b.c; ++i) out.push_back(b.arcl[i].left);
    } while (more);
    return out;
}

TEST_F(Objects, ClipEnumeratesBandsInEachDirectionInBatches) {
    // Two bands: lefts 0, 10, 20 on top (y 0-4), lefts 1, 11 below (y 4-8).
    auto clip = plat::gdi::Clip::complex(
        {{20, 0, 25, 4}, {0, 0, 5, 4}, {10, 0, 15, 4}, {11, 4, 16, 8}, {1, 4, 6, 8}});
    // UP or DOWN picks the order of the bands, LEFT or RIGHT the order within a band. CD_LEFTUP
    // therefore starts with the lower band from its right end: 11, 1, then 20, 10, 0. The input
    // above is shuffled so that its own order matches none of these.
    struct Case {
        ULONG direction;
        std::vector<LONG> order;
    } cases[] = {
        {CD_RIGHTDOWN, {0, 10, 20, 1, 11}}, {CD_LEFTDOWN, {20, 10, 0, 11, 1}}, {CD_RIGHTUP, {1, 11, 0, 10, 20}},
        {CD_LEFTUP, {11, 1, 20, 10, 0}},    {CD_ANY, {0, 10, 20, 1, 11}},
    };
    for (auto& c : cases) {
        std::vector<ULONG> batches;
        EXPECT_EQ(lefts(clip.get(), c.direction, &batches), c.order) << c.direction;
        EXPECT_EQ(batches, (std::vector<ULONG>{2, 2, 1})) << c.direction;
    }
    // The last argument limits the count: five rectangles fit a limit of 5 and are counted, while
    // a limit of 4 gives 0xFFFFFFFF instead of a number.
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), FALSE, CT_RECTANGLES, CD_ANY, 5), 5u);
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), FALSE, CT_RECTANGLES, CD_ANY, 4), 0xFFFFFFFFu);
    // The bounds span all bands: 25 comes from the top one, though the lower ends at 16.
    EXPECT_EQ(clip.get()->rclBounds.right, 25);
    EXPECT_EQ(clip.get()->iDComplexity, DC_COMPLEX);

    // A buffer of (50 x 12 / 12) x 16 bytes holds 49 rectangles, the first dword being the count.
    std::vector<RECTL> many;
    // One-pixel gaps keep the sixty rectangles apart, so none can join its neighbour and change
    // the counts below.
    for (LONG i = 0; i < 60; ++i) many.push_back({i * 2, 0, i * 2 + 1, 1});
    auto wide = plat::gdi::Clip::complex(many);
    std::vector<ULONG> buffer(200);
    CLIPOBJ_cEnumStart(wide.get(), FALSE, CT_RECTANGLES, CD_ANY, 0);
    EXPECT_TRUE(CLIPOBJ_bEnum(wide.get(), 50 * 16, buffer.data()));
    EXPECT_EQ(buffer[0], 49u);
    // The second call returns the remaining 60 - 49 = 11 and FALSE, since nothing follows them.
    EXPECT_FALSE(CLIPOBJ_bEnum(wide.get(), 50 * 16, buffer.data()));
    EXPECT_EQ(buffer[0], 11u);
}

TEST_F(Objects, OverlappingRectanglesBecomeDisjointBands) {
    auto clip = plat::gdi::Clip::complex({{0, 0, 10, 10}, {5, 5, 15, 15}});
    // The edges at y 0, 5, 10 and 15 cut the union into three bands. Between 5 and 10 both inputs
    // are present, and their spans 0-10 and 5-15 join into one piece, 0-15.
    std::vector<RECTL> expect = {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}};
    // Has to be an ASSERT, as the loop indexes bands() by the expected size.
    ASSERT_EQ(clip.bands().size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(clip.bands()[i].left, expect[i].left) << i;
        EXPECT_EQ(clip.bands()[i].top, expect[i].top) << i;
        EXPECT_EQ(clip.bands()[i].right, expect[i].right) << i;
        EXPECT_EQ(clip.bands()[i].bottom, expect[i].bottom) << i;
    }
}

TEST_F(Objects, BadEnumerationsAreReportedNotFollowed) {
    CLIPOBJ foreign{};
    // The 7 is there to be overwritten: reading 0 afterwards proves that a refused call still sets
    // the count, so a caller looping over it does nothing.
    ULONG buffer[5] = {7};
    EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof buffer, buffer));
    EXPECT_EQ(buffer[0], 0u);
    auto clip = plat::gdi::Clip::rect({0, 0, 4, 4});
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.get(), sizeof buffer, buffer));  // not started
    // One error for each of the two refused calls.
    EXPECT_EQ(plat::gdi::errors().size(), 2u);
    plat::gdi::clear_errors();
}

TEST_F(Objects, TranslationBetweenPalettes) {
    ULONG gray[4] = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
    HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 4, gray, 0, 0, 0);
    HPALETTE rgb565 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
    HPALETTE rgb888 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_TRUE(indexed && rgb565 && rgb888);

    auto to565 = plat::gdi::Xlate::between(indexed, rgb565);
    EXPECT_EQ(to565.get()->flXlate, FLONG(XO_TABLE));
    EXPECT_EQ(XLATEOBJ_iXlate(to565.get(), 3), 0xFFFFu);
    // 0x80 keeps its top bits in each channel: 16 of 31 for red and blue, 32 of 63 for green,
    // giving 0x8000 + 0x0400 + 0x0010.
    EXPECT_EQ(XLATEOBJ_iXlate(to565.get(), 2), 0x8410u);
    ASSERT_NE(XLATEOBJ_piVector(to565.get()), nullptr);

    auto back = plat::gdi::Xlate::between(rgb888, indexed);
    // 0x7A is 6 away from 0x80 but 58 from 0x40, so entry 2 wins; 0x0F below is nearer to 0 than
    // to 0x40.
    EXPECT_EQ(XLATEOBJ_iXlate(back.get(), 0x7A7A7A), 2u);  // nearest entry
    EXPECT_EQ(XLATEOBJ_iXlate(back.get(), 0x0F0F0F), 0u);

    // With the same palette on both sides the translation is marked trivial and pixels pass
    // through unchanged.
    auto same = plat::gdi::Xlate::between(rgb888, rgb888);
    EXPECT_EQ(same.get()->flXlate, FLONG(XO_TRIVIAL));
    EXPECT_EQ(XLATEOBJ_iXlate(same.get(), 0x123456), 0x123456u);

    ULONG entries[8] = {};
    // Asking for eight colours yields the four that exist. With a count of zero and no buffer, as
    // below, the call just reports the palette's size.
    EXPECT_EQ(XLATEOBJ_cGetPalette(to565.get(), XO_SRCPALETTE, 8, entries), 4u);
    EXPECT_EQ(entries[1], 0x404040u);
    EXPECT_EQ(XLATEOBJ_cGetPalette(to565.get(), XO_SRCPALETTE, 0, nullptr), 4u);
    // For a bitfields palette the values returned are the three channel masks, red first.
    EXPECT_EQ(XLATEOBJ_cGetPalette(to565.get(), XO_DESTBITFIELDS, 3, entries), 3u);
    EXPECT_EQ(entries[0], 0xF800u);
    EXPECT_EQ(XLATEOBJ_cGetPalette(to565.get(), XO_DESTPALETTE, 8, entries), 0u);  // not indexed

    auto table = plat::gdi::Xlate::table({5, 6});
    EXPECT_EQ(XLATEOBJ_iXlate(table.get(), 1), 6u);
    EXPECT_EQ(XLATEOBJ_iXlate(table.get(), 2), 0u);  // beyond the table: reported
    EXPECT_EQ(plat::gdi::errors().size(), 1u);
    plat::gdi::clear_errors();
    for (HPALETTE h : {indexed, rgb565, rgb888}) EXPECT_TRUE(EngDeletePalette(h));
}

TEST_F(Objects, PaletteColoursAreFetchedWithinTheirRange) {
    std::vector<ULONG> colors(256);
    // A grey ramp, so entry 10 would read 0x0A0A0A if palette_set had no effect.
    for (ULONG i = 0; i < 256; ++i) colors[i] = i * 0x010101;
    HPALETTE pal = EngCreatePalette(PAL_INDEXED, 256, colors.data(), 0, 0, 0);
    ASSERT_TRUE(plat::gdi::palette_set(pal, 10, {0xABCDEF}));
    ULONG out[300] = {};
    // The count is cut at the end of the palette: from 250 only 6 of 10 remain, and a start of 256
    // is already past the last entry.
    struct Case {
        ULONG start, count, expect;
    } cases[] = {{10, 236, 236}, {250, 10, 6}, {256, 1, 0}, {0, 300, 256}};
    for (auto& c : cases)
        EXPECT_EQ(PALOBJ_cGetColors(plat::gdi::palobj(pal), c.start, c.count, out), c.expect) << c.start;
    // Results are stored from out[0] whatever the start, so this holds palette entry 10 only
    // because the last case starts at 0. Keep that case last.
    EXPECT_EQ(out[10], 0xABCDEFu);
    EXPECT_FALSE(plat::gdi::palette_set(pal, 256, {1}));
    HPALETTE bits = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0);
    EXPECT_EQ(bits, nullptr);  // a missing mask
    plat::gdi::clear_errors();
    EXPECT_TRUE(EngDeletePalette(pal));
}

TEST_F(Objects, PathRecordsBoundsAndClipLines) {
    plat::gdi::Path path;
    // Coordinates are in sixteenths of a pixel, so 160 is 10 pixels. The line and the Bezier make
    // the two curves counted below.
    path.move_to(0, 0).line_to(160, 0).bezier_to(200, 0, 200, 40, 160, 48).close();
    PATHOBJ* ppo = path.get();
    EXPECT_EQ(ppo->fl & PO_BEZIERS, FLONG(PO_BEZIERS));
    EXPECT_EQ(ppo->cCurves, 2u);
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    // The first record carries the starting point and the line's end, two points. The Bezier adds
    // its two control points and end point in a second record, which comes with FALSE yet is
    // filled in.
    EXPECT_TRUE(PATHOBJ_bEnum(ppo, &pd));
    EXPECT_EQ(pd.flags, FLONG(PD_BEGINSUBPATH));
    EXPECT_EQ(pd.count, 2u);
    EXPECT_FALSE(PATHOBJ_bEnum(ppo, &pd));
    EXPECT_EQ(pd.flags, FLONG(PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE));
    EXPECT_EQ(pd.count, 3u);
    RECTFX bounds;
    PATHOBJ_vGetBounds(ppo, &bounds);
    // The bounds take in control points: the curve itself gets no further right than 190, but its
    // control points lie at 200.
    EXPECT_EQ(bounds.xRight, 200);
    EXPECT_EQ(bounds.yBottom, 48);

    // A horizontal line of 20 pixels through a clip of two pieces gives two runs; a buffer of one
    // run hands them out one call each, on the same line.
    plat::gdi::Path line;
    // The line runs along pixel row 1, inside the clip's rows 0 to 3, from pixel 0 up to 20.
    line.move_to(0, 16).line_to(20 * 16, 16);
    auto clip = plat::gdi::Clip::complex({{2, 0, 5, 4}, {10, 0, 30, 4}});
    PATHOBJ_vEnumStartClipLines(line.get(), clip.get(), nullptr, nullptr);
    CLIPLINE cl;
    EXPECT_TRUE(PATHOBJ_bEnumClipLines(line.get(), sizeof cl, &cl));
    EXPECT_EQ(cl.c, 1u);
    EXPECT_EQ(cl.arun[0].iStart, 2);
    // Runs include both ends, whereas a rectangle's right edge is excluded: a clip of 2 to 5
    // becomes pixels 2 to 4.
    EXPECT_EQ(cl.arun[0].iStop, 4);
    EXPECT_FALSE(PATHOBJ_bEnumClipLines(line.get(), sizeof cl, &cl));
    EXPECT_EQ(cl.arun[0].iStart, 10);
    // Here the line ends before the clip does; its end point, pixel 20, is not drawn, so the run
    // stops at 19.
    EXPECT_EQ(cl.arun[0].iStop, 19);
    // The end point reported is that of the whole line, 20 * 16, not of the clipped run.
    EXPECT_EQ(cl.ptfxB.x, 320);
}

TEST_F(Objects, StringsComeWholeOrInBatches) {
    plat::gdi::Text text;
    // Glyphs sit 8 pixels apart, each 8 wide and 2 high with its origin 2 rows above the baseline.
    // The background thus starts at 10 - 2 = 8 and ends at 4 * 8 + 8 = 40.
    for (ULONG i = 0; i < 5; ++i) text.glyph(i, {LONG(i) * 8, 10}, {8, 2}, {0xFF, 0x81}, {0, -2});
    text.batch(2);
    STROBJ* pstro = text.get();
    EXPECT_EQ(pstro->cGlyphs, 5u);
    // A null pgp tells the driver that the glyphs must be fetched through STROBJ_bEnum.
    EXPECT_EQ(pstro->pgp, nullptr);
    EXPECT_EQ(pstro->rclBkGround.top, 8);
    EXPECT_EQ(pstro->rclBkGround.right, 40);
    std::vector<ULONG> counts;
    ULONG c;
    PGLYPHPOS pgp;
    STROBJ_vEnumStart(pstro);
    BOOL more;
    do {
        more = STROBJ_bEnum(pstro, &c, &pgp);
        counts.push_back(c);
    } while (more);
    EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1}));
    // After the loop pgp still points at the last batch, whose single glyph is number 4; aj[1] is
    // the second row of its bits.
    EXPECT_EQ(pgp[0].hg, 4u);
    EXPECT_EQ(pgp[0].pgdf->pgb->aj[1], 0x81);

    pstro = text.all_at_once(true).get();
    ASSERT_NE(pstro->pgp, nullptr);
    // With all glyphs present at once, a single call delivers the five and returns FALSE, as there
    // is no further batch.
    EXPECT_FALSE(STROBJ_bEnum(pstro, &c, &pgp));
    EXPECT_EQ(c, 5u);
}

TEST_F(Objects, WindowObjectsHearOfChangesAndDeletion) {
    // The callback converts to a plain function pointer and so cannot capture; it reports through
    // statics, which must be cleared because they outlive a run of the test.
    static std::vector<FLONG> heard;
    static ULONG rects_seen = 0;
    heard.clear();
    auto callback = [](WNDOBJ* pwo, FLONG fl) {
        heard.push_back(fl);
        if (fl == WOC_RGN_CLIENT) rects_seen = WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 100);
    };
    plat::gdi::Bitmap surface(64, 64, BMF_32BPP);
    HWND hwnd = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(plat::gdi::window_create(hwnd, {0, 0, 32, 32}, {{0, 0, 32, 32}}));
    WNDOBJ* pwo = EngCreateWnd(surface.so(), hwnd, callback, WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA, 0);
    ASSERT_NE(pwo, nullptr);
    EXPECT_EQ(pwo->coClient.iDComplexity, DC_RECT);
    // The window already has an object made with 0 as the last argument. Asking again with 3 gives
    // -1 rather than null, so a null check alone would take it for a valid object.
    EXPECT_EQ(EngCreateWnd(surface.so(), hwnd, callback, WO_RGN_CLIENT, 3), reinterpret_cast<WNDOBJ*>(-1));
    int record = 0;
    WNDOBJ_vSetConsumer(pwo, &record);

    ASSERT_TRUE(plat::gdi::window_update(hwnd, {0, 0, 40, 40}, {{0, 0, 20, 40}, {30, 0, 40, 10}}));
    // One call for each kind of region asked for at creation, then WOC_CHANGED to close the
    // series.
    EXPECT_EQ(heard, (std::vector<FLONG>{WOC_RGN_CLIENT, WOC_RGN_SURFACE_DELTA, WOC_CHANGED}));
    EXPECT_EQ(rects_seen, 3u);  // two bands: two pieces on top, one below
    EXPECT_EQ(pwo->rclClient.right, 40);
    // The update changes the existing object in place, so the driver's own pointer stays attached
    // to it.
    EXPECT_EQ(pwo->pvConsumer, &record);

    heard.clear();
    ASSERT_TRUE(plat::gdi::window_destroy(hwnd));
    // Destroying the window sends just the deletion notice, and the object is gone afterwards; pwo
    // must not be used past this point.
    EXPECT_EQ(heard, (std::vector<FLONG>{WOC_DELETE}));
    EXPECT_EQ(plat::gdi::live_wndobjs(), 0u);
}

TEST_F(Objects, AProcessTakesItsWindowsAndItsAttachedMemoryWithIt) {
    static std::vector<FLONG> heard;
    heard.clear();
    auto callback = [](WNDOBJ*, FLONG fl) { heard.push_back(fl); };
    plat::gdi::Bitmap surface(64, 64, BMF_32BPP);
    // The initial process is remembered so that the test can return to it before the new one is
    // destroyed.
    ULONG pid = plat::gdi::process_create(), first = plat::gdi::current_process();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    HWND mine = reinterpret_cast<HWND>(0x10), theirs = reinterpret_cast<HWND>(0x20);
    // Created while pid is the current process, which makes the window belong to it; theirs is
    // created after switching back and so survives.
    ASSERT_TRUE(plat::gdi::window_create(mine, {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    ASSERT_NE(EngCreateWnd(surface.so(), mine, callback, WO_RGN_CLIENT, 0), nullptr);
    // Memory made elsewhere that the process sees: guarded copies reach it until it is detached.
    static uint8_t shared[16] = {7};
    ASSERT_TRUE(plat::gdi::user_attach(pid, shared, sizeof shared));
    EXPECT_FALSE(plat::gdi::user_attach(pid, shared + 4, 4));  // already some process's
    uint8_t b = 0;
    EXPECT_TRUE(PlatCopyFromUser(&b, shared, 1));
    EXPECT_EQ(b, 7);
    ASSERT_TRUE(plat::gdi::process_enter(first));
    // The same address fails now because the attached memory belongs to pid, which is no longer
    // current.
    EXPECT_FALSE(PlatCopyFromUser(&b, shared, 1));
    ASSERT_TRUE(plat::gdi::window_create(theirs, {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(heard, (std::vector<FLONG>{WOC_DELETE}));
    EXPECT_EQ(plat::gdi::live_wndobjs(), 0u);
    // The window went with its process, whereas the one owned by the first process still accepts
    // updates.
    EXPECT_FALSE(plat::gdi::window_update(mine, {0, 0, 8, 8}, {}));
    EXPECT_TRUE(plat::gdi::window_update(theirs, {0, 0, 8, 8}, {}));
    EXPECT_TRUE(PlatCopyFromUser(&b, shared, 1));  // system memory again
    // Ending the process already detached the memory, so there is nothing left to detach.
    EXPECT_FALSE(plat::gdi::user_detach(shared));
}

TEST_F(Objects, BitmapsLayOutTheirRowsAsAsked) {
    plat::gdi::Bitmap bottom_up(10, 4, BMF_24BPP, 0);
    SURFOBJ* so = bottom_up.so();
    EXPECT_EQ(so->lDelta, -32);  // 30 bytes rounded to whole dwords, last row first in memory
    // pvScan0 is the top row even when it lies last in memory. Adding lDelta three times leads
    // from there back to pvBits.
    EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), static_cast<BYTE*>(so->pvBits) + 3 * 32);
    EXPECT_EQ(so->cjBits, 128u);

    // Placeholder pitch and bits as drivers give them before pointing the surface elsewhere.
    SIZEL size{640, 480};
    HBITMAP punt = EngCreateBitmap(size, LONG(0xDEADBEEF), BMF_32BPP, BMF_TOPDOWN | BMF_NOZEROINIT,
                                   reinterpret_cast<PVOID>(0x0BADF00D));
    ASSERT_NE(punt, nullptr);
    SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(punt));
    // The pointer is stored as given and must not be followed: it refers to no real memory, so the
    // test compares it without touching a pixel.
    EXPECT_EQ(pso->pvScan0, reinterpret_cast<PVOID>(0x0BADF00D));
    EngUnlockSurface(pso);
    EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(punt)));

    EXPECT_EQ(EngCreateBitmap({0, 4}, 0, BMF_32BPP, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap({4, 4}, 0, BMF_8RLE, 0, nullptr), nullptr);
    // The zero width and the run-length format are each refused with one recorded error.
    EXPECT_EQ(plat::gdi::errors().size(), 2u);
    plat::gdi::clear_errors();
    // Counting starts here, not at the earlier creations: the next call succeeds and the one after
    // it fails.
    plat::gdi::fail_call("EngCreateBitmap", 2);
    HBITMAP first = EngCreateBitmap({4, 4}, 0, BMF_8BPP, 0, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(EngCreateBitmap({4, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
    EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(first)));
}

// The engine remembers the surfaces it looked up last; deleting one of them must make it unknown at
// once, while the other stays found.
TEST_F(Objects, ADeletedSurfaceIsUnknownEvenRightAfterItsLastUse) {
    HSURF a = reinterpret_cast<HSURF>(EngCreateBitmap({4, 4}, 0, BMF_32BPP, 0, nullptr));
    HSURF b = reinterpret_cast<HSURF>(EngCreateBitmap({4, 4}, 0, BMF_16BPP, 0, nullptr));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both surfaces are looked up before either is deleted, so both have been used recently when a
    // goes away.
    SURFOBJ* pa = EngLockSurface(a);
    SURFOBJ* pb = EngLockSurface(b);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EngUnlockSurface(pa);
    EngUnlockSurface(pb);
    EXPECT_TRUE(EngDeleteSurface(a));
    EXPECT_EQ(EngLockSurface(a), nullptr);
    SURFOBJ* again = EngLockSurface(b);
    // The same SURFOBJ address comes back, showing that deleting a left the record of b intact.
    EXPECT_EQ(again, pb);
    EngUnlockSurface(again);
    EXPECT_TRUE(EngDeleteSurface(b));
    EXPECT_EQ(EngLockSurface(b), nullptr);
    // A second deletion of the same handle is refused.
    EXPECT_FALSE(EngDeleteSurface(b));
    plat::gdi::clear_errors();
}

TEST_F(Objects, SemaphoresNestForTheirOwnerAndEventsTimeOutOnTheClock) {
    HSEMAPHORE sem = EngCreateSemaphore();
    ASSERT_NE(sem, nullptr);
    EngAcquireSemaphore(sem);
    EngAcquireSemaphore(sem);
    EXPECT_TRUE(EngIsSemaphoreOwnedByCurrentThread(sem));
    EngReleaseSemaphore(sem);
    // Two acquires need two releases; after the first the semaphore is still held.
    EXPECT_TRUE(EngIsSemaphoreOwned(sem));
    EngReleaseSemaphore(sem);
    EXPECT_FALSE(EngIsSemaphoreOwned(sem));
    EngReleaseSemaphore(sem);  // one release too many
    EXPECT_EQ(plat::gdi::errors().size(), 1u);
    plat::gdi::clear_errors();
    EngDeleteSemaphore(sem);
    EXPECT_EQ(plat::gdi::live_semaphores(), 0u);

    PEVENT event = nullptr;
    ASSERT_TRUE(EngCreateEvent(&event));
    LARGE_INTEGER timeout;
    // A negative value is relative to now, in units of 100 ns: 20 ms is 200000 units.
    timeout.QuadPart = -20 * 10000;  // 20 ms
    const uint64_t before = plat::nt::now_100ns();
    EXPECT_FALSE(EngWaitForSingleObject(event, &timeout));
    // The comparison is exact, which relies on the wait moving this clock by precisely the
    // timeout; time measured on a running clock would overshoot.
    EXPECT_EQ(plat::nt::now_100ns() - before, 200000u);
    EngSetEvent(event);
    EXPECT_TRUE(EngWaitForSingleObject(event, &timeout));
    EXPECT_EQ(EngReadStateEvent(event), 1);  // a notification event stays set
    EngClearEvent(event);
    EXPECT_EQ(EngReadStateEvent(event), 0);
    EXPECT_TRUE(EngDeleteEvent(event));
    EXPECT_EQ(plat::gdi::live_events(), 0u);
}

}  // namespace
