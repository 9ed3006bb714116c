// The engine's contract with a display driver's drawing entries: every call the real engine never
// makes is refused or normalised before the driver is entered, as a driver that records what it
// receives shows.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_driver.h"
#include "plat/gdi.h"
#include "plat/gdi_probes.h"
#include "plat/testing/machine.h"
#include "plat/testing/probes.h"

namespace {

// An invented handle value. The miniport is registered under it and the device is opened with it,
// so both must use the same constant.
const HANDLE kMiniport = reinterpret_cast<HANDLE>(0x5151);
// Side of the square screen in pixels. The miniport reports it as the mode size, and the expected
// cuts below are worked out from it.
constexpr LONG kScreen = 256;

RECTL extent(const SURFOBJ* pso) { return {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

// What one drawing entry received, as it was during the call (the probes' objects go with them).
struct Received {
    ULONG index;
    RECTL target;                 // the target surface's extent
    std::optional<RECTL> source;  // the source surface's, when there is one
    std::optional<RECTL> rect;    // the target rectangle (a stretch's may be mirrored)
    // Filled for the stretch, alpha and transparent entries, which take a source rectangle; the
    // plain copies give a source point instead.
    std::optional<RECTL> source_rect;
    std::optional<POINTL> source_point;
    CLIPOBJ* clip;  // compared only: it may be gone
    // A copy taken during the call, which can still be read after the clip object itself has gone.
    std::optional<CLIPOBJ> clip_state;
    bool brush;
    // Zero for entries that have no ROP4 of their own.
    ROP4 rop4;

    // Each pointer may be null, which leaves the matching optional empty. The objects are copied
    // rather than kept, as they may not outlive the call.
    Received(ULONG i, SURFOBJ* trg, SURFOBJ* src, const RECTL* r, const RECTL* sr, const POINTL* sp, CLIPOBJ* pco,
             BRUSHOBJ* pbo, ROP4 rop)
        : index(i), target(extent(trg)), clip(pco), brush(pbo != nullptr), rop4(rop) {
        if (src) source = extent(src);
        if (r) rect = *r;
        if (sr) source_rect = *sr;
        if (sp) source_point = *sp;
        if (pco) clip_state = *pco;
    }
};
// In order of arrival. Tests check its size before indexing, because a call that draws nothing
// also returns TRUE and only this list shows whether the driver was entered.
std::vector<Received> g_received;

BOOL APIENTRY BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclTrg,
                     POINTL* pptlSrc, POINTL*, BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
    g_received.emplace_back(INDEX_DrvBitBlt, psoTrg, psoSrc, prclTrg, nullptr, pptlSrc, pco, pbo, rop4);
    return TRUE;
}
BOOL APIENTRY CopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDst, POINTL* pptlSrc) {
    // CopyBits has no raster operation, so it is recorded as a source copy, 0xCCCC, which
    // expect_contract_kept accepts without a brush.
    g_received.emplace_back(INDEX_DrvCopyBits, psoDst, psoSrc, prclDst, nullptr, pptlSrc, pco, nullptr, 0xCCCC);
    return TRUE;
}
BOOL APIENTRY StretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ*, COLORADJUSTMENT*,
                         POINTL*, RECTL* prclDst, RECTL* prclSrc, POINTL*, ULONG) {
    g_received.emplace_back(INDEX_DrvStretchBlt, psoDst, psoSrc, prclDst, prclSrc, nullptr, pco, nullptr, 0);
    return TRUE;
}
BOOL APIENTRY AlphaBlend(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDst, RECTL* prclSrc,
                         BLENDOBJ*) {
    g_received.emplace_back(INDEX_DrvAlphaBlend, psoDst, psoSrc, prclDst, prclSrc, nullptr, pco, nullptr, 0);
    return TRUE;
}
BOOL APIENTRY TransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDst,
                             RECTL* prclSrc, ULONG, ULONG) {
    g_received.emplace_back(INDEX_DrvTransparentBlt, psoDst, psoSrc, prclDst, prclSrc, nullptr, pco, nullptr, 0);
    return TRUE;
}
BOOL APIENTRY TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, RECTL*, BRUSHOBJ* pboFore,
                      BRUSHOBJ*, POINTL*, MIX) {
    // A string has no target rectangle argument; its background box stands in, so the box must lie
    // on the surface or a clip object must be present.
    g_received.emplace_back(INDEX_DrvTextOut, pso, nullptr, &pstro->rclBkGround, nullptr, nullptr, pco, pboFore, 0);
    return TRUE;
}
BOOL APIENTRY GradientFill(SURFOBJ* psoDst, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG,
                           RECTL* prclExtents, POINTL*, ULONG) {
    g_received.emplace_back(INDEX_DrvGradientFill, psoDst, nullptr, prclExtents, nullptr, nullptr, pco, nullptr, 0);
    return TRUE;
}
BOOL APIENTRY Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX) {
    // Paint passes no rectangle at all: the clip object alone says where to draw.
    g_received.emplace_back(INDEX_DrvPaint, pso, nullptr, nullptr, nullptr, nullptr, pco, pbo, 0);
    return TRUE;
}
BOOL APIENTRY LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG, LONG, LONG, LONG, RECTL* prclBounds, MIX) {
    // The bounds are recorded as the driver gets them, which lets a test tell the engine's own
    // values from those the caller passed.
    g_received.emplace_back(INDEX_DrvLineTo, pso, nullptr, prclBounds, nullptr, nullptr, pco, pbo, 0);
    return TRUE;
}
BOOL APIENTRY FillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX, FLONG) {
    // With no rectangle recorded, the common check has to insist on a clip object for a path.
    g_received.emplace_back(INDEX_DrvFillPath, pso, nullptr, nullptr, nullptr, nullptr, pco, pbo, 0);
    return TRUE;
}

// The engine's small test driver with every drawing entry replaced by a recorder.
DRVFN g_table[32];
// Runs the small driver's own enable function first and keeps its entries for device and surface
// handling, so that a real device can be brought up around the recorders.
BOOL APIENTRY EnableRecorder(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    DRVENABLEDATA inner{};
    if (!fixture::EnableDriver(iEngineVersion, sizeof inner, &inner)) return FALSE;
    ULONG c = 0;
    // The inner driver's BitBlt is left out so that its index appears once. With ten recorders
    // added, an inner table of up to 23 entries including BitBlt fits: 22 + 10 = 32.
    for (ULONG i = 0; i < inner.c; ++i)
        if (inner.pdrvfn[i].iFunc != INDEX_DrvBitBlt) g_table[c++] = inner.pdrvfn[i];
    for (DRVFN f : {DRVFN{INDEX_DrvBitBlt, reinterpret_cast<PFN>(BitBlt)},
                    DRVFN{INDEX_DrvCopyBits, reinterpret_cast<PFN>(CopyBits)},
                    DRVFN{INDEX_DrvStretchBlt, reinterpret_cast<PFN>(StretchBlt)},
                    DRVFN{INDEX_DrvGradientFill, reinterpret_cast<PFN>(GradientFill)},
                    DRVFN{INDEX_DrvPaint, reinterpret_cast<PFN>(Paint)},
                    DRVFN{INDEX_DrvLineTo, reinterpret_cast<PFN>(LineTo)},
                    DRVFN{INDEX_DrvFillPath, reinterpret_cast<PFN>(FillPath)},
                    DRVFN{INDEX_DrvAlphaBlend, reinterpret_cast<PFN>(AlphaBlend)},
                    DRVFN{INDEX_DrvTransparentBlt, reinterpret_cast<PFN>(TransparentBlt)},
                    DRVFN{INDEX_DrvTextOut, reinterpret_cast<PFN>(TextOut)}})
        g_table[c++] = f;
    // The caller's structure is written only when it is large enough to hold the whole result.
    if (cj < sizeof *pded) return FALSE;
    *pded = {inner.iDriverVersion, c, g_table};
    return TRUE;
}

// Right and bottom are exclusive, so equal edges count as inside: {0, 0, 256, 256} lies inside
// itself.
bool inside(const RECTL& outer, const RECTL& r) {
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}
// Undoes mirroring so that inside() can be used: {64, 0, 0, 64} becomes {0, 0, 64, 64}.
RECTL ordered(RECTL r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}
// Strict on both axes, so an empty rectangle fails as well as a reversed one.
bool well_ordered(const RECTL& r) { return r.left < r.right && r.top < r.bottom; }
// Comparing bytes is enough because a RECTL is four LONGs with no padding between them.
bool operator==(const RECTL& a, const RECTL& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool operator==(const POINTL& a, const POINTL& b) { return a.x == b.x && a.y == b.y; }

// Brings up a 256 by 256 screen at 32 bits per pixel on the recording driver. The tests then send
// calls through the device and read g_received.
class Contract : public plat::testing::Machine {
protected:
    void SetUp() override {
        // The list is global and would otherwise carry entries over from the previous test.
        g_received.clear();
        plat::gdi::set_miniport(kMiniport, [](ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut,
                                              ULONG* returned) -> DWORD {
            // The answer is two LONGs, width and height. A query with less than 8 bytes of room
            // falls through to ERROR_INVALID_FUNCTION.
            if (code == fixture::kQueryMode && cbOut >= 8) {
                LONG size[2] = {kScreen, kScreen};
                std::memcpy(out, size, 8);
                *returned = 8;
                return NO_ERROR;
            }
            if (code == fixture::kSetMode && cbIn >= 12 && in) return NO_ERROR;
            return code == fixture::kResetDevice ? NO_ERROR : ERROR_INVALID_FUNCTION;
        });
        // The order matters: the driver's table must be loaded before a device can use it, and the
        // device must be enabled before its surface.
        ASSERT_TRUE(driver.enable(EnableRecorder));
        device = std::make_unique<plat::gdi::DisplayDevice>(driver, kMiniport);
        ASSERT_TRUE(device->enable_pdev(plat::gdi::make_mode(kScreen, kScreen, 32)));
        ASSERT_NE(device->enable_surface(), nullptr);
    }
    // Takes the device down while the driver it was built on still exists.
    void TearDown() override { device.reset(); }

    plat::gdi::DisplayDriver driver;
    std::unique_ptr<plat::gdi::DisplayDevice> device;
};

// What every drawing entry may rely on, whatever call it came from.
void expect_contract_kept(const Received& r) {
    // A clip object marked DC_TRIVIAL asks for no clipping, so it counts as none and its bounds
    // are not checked.
    const bool clipped = r.clip_state && r.clip_state->iDComplexity != DC_TRIVIAL;
    if (clipped) {
        EXPECT_TRUE(inside(r.target, r.clip_state->rclBounds));
    }
    // Unscaled copies can be cut exactly, so their rectangle itself must already lie on the
    // surface, with or without a clip object.
    if (r.index == INDEX_DrvBitBlt || r.index == INDEX_DrvCopyBits) {
        ASSERT_TRUE(r.rect);
        EXPECT_TRUE(well_ordered(*r.rect));
        EXPECT_TRUE(inside(r.target, *r.rect));
        if (r.source) {
            ASSERT_TRUE(r.source_point);
            // The source area is the source point extended by the target's size. Point (0, 16)
            // with target {108, 100, 140, 116} reads {0, 16, 32, 32}, which just fits a 32 by 32
            // bitmap.
            const RECTL src{r.source_point->x, r.source_point->y, r.source_point->x + (r.rect->right - r.rect->left),
                            r.source_point->y + (r.rect->bottom - r.rect->top)};
            EXPECT_TRUE(inside(*r.source, src));
        }
        // Each byte of the ROP4 is a ROP3 that ignores the pattern when its two nibbles are equal.
        // For 0xF0F0 the masked result is 0x0F0F, so a brush is needed; for 0xCCCC it is 0.
        if (((r.rop4 >> 4) ^ r.rop4) & 0x0F0F) {
            EXPECT_TRUE(r.brush);
        }
    } else if (r.index == INDEX_DrvPaint) {
        // Any clip object will do here, even a trivial one, but it may not be missing.
        EXPECT_TRUE(r.clip_state);
        EXPECT_TRUE(r.brush);
    } else {
        if (r.source_rect) {
            EXPECT_TRUE(well_ordered(*r.source_rect));
            // StretchBlt is exempt: its source rectangle must be in order but may reach past the
            // source surface, unlike those of the alpha and transparent entries.
            if (r.index != INDEX_DrvStretchBlt) {
                EXPECT_TRUE(inside(*r.source, *r.source_rect));
            }
        }
        // Drawing the engine cannot cut to the surface: a clip object keeps it inside.
        const bool within = r.rect && inside(r.target, ordered(*r.rect));
        // An absent rectangle makes this false as well. A target of {200, 200, 400, 400} on the
        // 256-pixel screen also needs a clip object, while {0, 0, 64, 64} does not.
        if (!within) {
            EXPECT_TRUE(clipped);
        }
    }
}

// Runs the whole probe list against one device. Each probe states whether it is refused, whether
// it reaches the driver and, optionally, the target and source point expected there.
TEST_F(Contract, EveryProbeIsRefusedOrNormalisedBeforeTheDriver) {
    for (const plat::gdi::Probe& probe : plat::gdi::contract_probes()) {
        SCOPED_TRACE(probe.name);
        // Cleared for each probe, so that the count below belongs to this probe alone.
        g_received.clear();
        // Refusal and not reaching the driver are separate: a probe with nothing to draw returns
        // TRUE and still records no call.
        EXPECT_EQ(plat::testing::send_probe(probe, *device), probe.refusal ? FALSE : TRUE);
        // An ASSERT, because reading g_received[0] below needs exactly one entry.
        ASSERT_EQ(g_received.size(), probe.reaches_driver ? 1u : 0u);
        if (!probe.reaches_driver) continue;
        const Received& r = g_received[0];
        expect_contract_kept(r);
        if (probe.target) {
            EXPECT_TRUE(r.rect && *r.rect == *probe.target);
        }
        if (probe.source) {
            EXPECT_TRUE(r.source_point && *r.source_point == *probe.source);
        }
    }
}

TEST_F(Contract, TargetsAreCutToTheSurfaceAndTheirSource) {
    auto brush = plat::gdi::Brush::solid(1);
    auto clip = plat::gdi::Clip::rect({16, 16, 48, 40});
    auto elsewhere = plat::gdi::Clip::rect({200, 200, 210, 210});
    // From -2147483648 to 2147483647 the width is 4294967295, which does not fit a LONG. The cut
    // therefore has to compare edges; subtracting them would overflow.
    RECTL huge{LONG(0x80000000), -5, 0x7FFFFFFF, 0x7FFFFFFF};
    EXPECT_TRUE(device->call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device->screen(), (SURFOBJ*)nullptr, (SURFOBJ*)nullptr,
                                            (CLIPOBJ*)nullptr, (XLATEOBJ*)nullptr, &huge, (POINTL*)nullptr,
                                            (POINTL*)nullptr, brush.get(), (POINTL*)nullptr, ROP4(0xF0F0)));
    EXPECT_TRUE(device->call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device->screen(), (SURFOBJ*)nullptr, (SURFOBJ*)nullptr,
                                            clip.get(), (XLATEOBJ*)nullptr, &huge, (POINTL*)nullptr,
                                            (POINTL*)nullptr, brush.get(), (POINTL*)nullptr, ROP4(0xF0F0)));
    // A target that misses the clip draws nothing and does not reach the driver.
    RECTL corner{0, 0, 64, 64};
    EXPECT_TRUE(device->call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device->screen(), (SURFOBJ*)nullptr, (SURFOBJ*)nullptr,
                                            elsewhere.get(), (XLATEOBJ*)nullptr, &corner, (POINTL*)nullptr,
                                            (POINTL*)nullptr, brush.get(), (POINTL*)nullptr, ROP4(0xF0F0)));
    // A copy that overlaps the source's edge keeps only the part with source pixels, its source
    // point moved with the target's corner.
    plat::gdi::Bitmap bitmap(32, 32, BMF_32BPP);
    // The source would span x from -8 to 56 and y from 16 to 80, but the bitmap covers 0 to 32.
    // That drops 8 columns on the left and 24 on the right, and keeps 16 rows: the target becomes
    // {108, 100, 140, 116} and the source point (0, 16).
    RECTL target{100, 100, 164, 164};
    POINTL at{-8, 16};
    EXPECT_TRUE(device->call<PFN_DrvCopyBits>(INDEX_DrvCopyBits, device->screen(), bitmap.so(), (CLIPOBJ*)nullptr,
                                              (XLATEOBJ*)nullptr, &target, &at));
    // Four calls were made, and the one whose target misses its clip is absent, so index 2 is the
    // CopyBits call.
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_TRUE(*g_received[0].rect == (RECTL{0, 0, kScreen, kScreen}));
    EXPECT_TRUE(*g_received[1].rect == (RECTL{0, 0, kScreen, kScreen}));  // the driver cuts to the clip
    EXPECT_TRUE(*g_received[2].rect == (RECTL{108, 100, 140, 116}));
    EXPECT_TRUE(*g_received[2].source_point == (POINTL{0, 16}));
    // The caller's own rectangle and point are left as they were.
    EXPECT_EQ(target.left, 100);
    EXPECT_EQ(at.x, -8);
    // Cutting is ordinary service and not an error of the caller, so nothing may have been
    // reported.
    EXPECT_TRUE(plat::testing::take_reports().empty());
}

TEST_F(Contract, DrawingTheEngineCannotCutGetsAClipInsideTheSurface) {
    auto brush = plat::gdi::Brush::solid(1);
    // A complex clip reaching past the surface is cut to it; one inside the surface is handed on as is.
    auto wide = plat::gdi::Clip::complex({{-50, -50, 10, 10}, {200, 200, 400, 300}});
    auto within = plat::gdi::Clip::complex({{0, 0, 10, 10}, {20, 20, 30, 30}});
    for (CLIPOBJ* pco : {wide.get(), within.get()})
        EXPECT_TRUE(device->call<PFN_DrvPaint>(INDEX_DrvPaint, device->screen(), pco, brush.get(), (POINTL*)nullptr,
                                               MIX(0x0D0D)));
    // A line leaving the surface without a clip object gets one; the engine's own bounds replace the caller's.
    RECTL bounds{0, 0, 0, 0};
    EXPECT_TRUE(device->call<PFN_DrvLineTo>(INDEX_DrvLineTo, device->screen(), (CLIPOBJ*)nullptr, brush.get(),
                                            LONG{-10}, LONG{5}, LONG{300}, LONG{5}, &bounds, MIX(0x0D0D)));
    // A line wholly outside the surface draws nothing and does not reach the driver.
    EXPECT_TRUE(device->call<PFN_DrvLineTo>(INDEX_DrvLineTo, device->screen(), (CLIPOBJ*)nullptr, brush.get(),
                                            LONG{-10}, LONG{-5}, LONG{-300}, LONG{-5}, &bounds, MIX(0x0D0D)));
    // Two paints and the first line; the line lying wholly outside left no entry.
    ASSERT_EQ(g_received.size(), 3u);
    const CLIPOBJ& cut = *g_received[0].clip_state;
    // The driver gets a different object, as the caller's clip reaches beyond the screen. The
    // pointers are only compared.
    EXPECT_NE(g_received[0].clip, wide.get());
    EXPECT_EQ(cut.iDComplexity, DC_COMPLEX);
    // The two boxes are cut to {0, 0, 10, 10} and {200, 200, 256, 256}, and the rectangle around
    // both is the whole screen.
    EXPECT_TRUE(cut.rclBounds == (RECTL{0, 0, kScreen, kScreen}));
    EXPECT_EQ(g_received[1].clip, within.get());
    EXPECT_EQ(g_received[2].clip_state->iDComplexity, DC_RECT);
    // The line's bounds {-10, 5, 301, 6} cut to the screen give this rectangle.
    EXPECT_TRUE(g_received[2].clip_state->rclBounds == (RECTL{0, 5, kScreen, 6}));
    // Both end points count and the right and bottom edges are exclusive, so x = 300 gives 301 and
    // y = 5 gives 6. The caller had passed an empty rectangle.
    EXPECT_TRUE(*g_received[2].rect == (RECTL{-10, 5, 301, 6}));
    EXPECT_TRUE(plat::testing::take_reports().empty());
}

TEST_F(Contract, AReversedStretchSourceMirrorsTheTargetInstead) {
    plat::gdi::Bitmap bitmap(32, 32, BMF_32BPP);
    // The source runs from right to left: its left edge is 32 and its right edge 0.
    RECTL dst{0, 0, 64, 64}, src{32, 0, 0, 32};
    EXPECT_TRUE(device->call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, device->screen(), bitmap.so(), (SURFOBJ*)nullptr,
                                                (CLIPOBJ*)nullptr, (XLATEOBJ*)nullptr, (COLORADJUSTMENT*)nullptr,
                                                (POINTL*)nullptr, &dst, &src, (POINTL*)nullptr, ULONG{COLORONCOLOR}));
    // A target reaching past the surface keeps its mapping and gets a clip object instead.
    RECTL off{200, 200, 400, 400}, all{0, 0, 32, 32};
    EXPECT_TRUE(device->call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, device->screen(), bitmap.so(), (SURFOBJ*)nullptr,
                                                (CLIPOBJ*)nullptr, (XLATEOBJ*)nullptr, (COLORADJUSTMENT*)nullptr,
                                                (POINTL*)nullptr, &off, &all, (POINTL*)nullptr, ULONG{COLORONCOLOR}));
    ASSERT_EQ(g_received.size(), 2u);
    // Swapping left and right on both rectangles keeps each source pixel on the same target pixel,
    // while the driver sees a source in order.
    EXPECT_TRUE(*g_received[0].rect == (RECTL{64, 0, 0, 64}));
    EXPECT_TRUE(*g_received[0].source_rect == (RECTL{0, 0, 32, 32}));
    // Cutting this target would alter the scale of 32 source pixels to 200 target pixels, so it
    // arrives unchanged and only the clip is limited to the screen.
    EXPECT_TRUE(*g_received[1].rect == off);
    ASSERT_TRUE(g_received[1].clip_state);
    EXPECT_TRUE(g_received[1].clip_state->rclBounds == (RECTL{200, 200, kScreen, kScreen}));
}

}  // namespace
