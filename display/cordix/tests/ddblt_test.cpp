// DirectDraw blits through the platform's runtime, each checked pixel for pixel against the same blit
// done by the engine's renderer on copies of the surfaces' memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/hsl.h"
#include "ddraw_fixture.h"
#include "nt/status.h"
#include "gdi/render.h"
#include "gdi/services.h"
#include "sim/scanout.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

// One surface's pixels as bytes, with its layout.
struct Image {
    std::vector<uint8_t> bytes;
    LONG pitch = 0, cx = 0, cy = 0;
    // Bytes per pixel. It picks the bitmap format and scales x offsets, so 1, 2 and 4 are the
    // values the helpers here handle.
    ULONG cj = 0;
};

// Any size other than 1 or 2 falls through to 32 bpp, so a 3-byte pixel would be taken for a
// 4-byte one.
ULONG iFormatOf(ULONG cj) { return cj == 1 ? BMF_8BPP : cj == 2 ? BMF_16BPP : BMF_32BPP; }

// The engine's renderer over an image: a bitmap on the image's own bytes.
struct EngineView {
    // The bitmap draws straight into `im.bytes`, without a copy of its own. The Image must
    // therefore outlive the view, and its vector must not be resized while the view exists.
    explicit EngineView(Image& im) {
        hbm = EngCreateBitmap(SIZEL{im.cx, im.cy}, im.pitch, iFormatOf(im.cj), BMF_TOPDOWN, im.bytes.data());
        so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    }
    ~EngineView() {
        // The lock is released before the bitmap it belongs to is deleted.
        EngUnlockSurface(so);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    }
    HBITMAP hbm;
    SURFOBJ* so;
};

// Starting `v` at zero extends narrow pixels, so values of any width can be compared with a ULONG
// key. With a pitch of 192 and 2-byte pixels, pixel (3, 2) is read at byte 2 * 192 + 3 * 2 = 390.
ULONG pixel(const Image& im, LONG x, LONG y) {
    ULONG v = 0;
    std::memcpy(&v, &im.bytes[size_t(y) * size_t(im.pitch) + size_t(x) * im.cj], im.cj);
    return v;
}

// Only the low `cj` bytes of `v` are stored; higher bits are dropped without notice.
void put(Image& im, LONG x, LONG y, ULONG v) { std::memcpy(&im.bytes[size_t(y) * size_t(im.pitch) + size_t(x) * im.cj], &v, im.cj); }

// A reduction of more than 2.5 times, which the driver does in two halving steps (of RGB surfaces).
bool two_pass(const RECTL& rd, const RECTL& rs) {
    // The ratio is tested in integers as 2 * source > 5 * destination, and one axis over the limit
    // is enough. Shrinking 95 columns to 29 gives 190 > 145, two steps; 95 to 49 gives 190 > 245,
    // which is false, so one step.
    return (rs.right - rs.left) * 2 > (rd.right - rd.left) * 5 || (rs.bottom - rs.top) * 2 > (rd.bottom - rd.top) * 5;
}

// What the runtime would draw itself: fills and copies by the renderer, the destination key by hand
// (the engine has no destination-keyed copy); a large reduction of RGB pixels (`halve`) as the driver
// does it, stretched to half the source first.
void emulate(Image& dst, Image* src, const RECTL& rd, const RECTL& rs, DWORD flags, const DDBLTFX& fx, bool halve = false) {
    // Each recursive call leaves `halve` at its default of false, so there is exactly one
    // intermediate image. A 95 x 63 source going to 29 x 19 is first drawn to 47 x 31 and then
    // from there to the destination. The floor of 1 keeps the intermediate bitmap from being empty
    // when a source side is one pixel. The caller's flags apply only to the second step.
    if (src && halve) {
        const LONG cx = std::max((rs.right - rs.left) / 2, 1L), cy = std::max((rs.bottom - rs.top) / 2, 1L);
        Image half{std::vector<uint8_t>(size_t(cx) * cy * src->cj), LONG(cx * src->cj), cx, cy, src->cj};
        emulate(half, src, RECTL{0, 0, cx, cy}, rs, DDBLT_ROP, fx);
        emulate(dst, &half, rd, RECTL{0, 0, cx, cy}, flags, fx);
        return;
    }
    EngineView d(dst);
    RECTL r = rd;
    if (!src) {
        // The ternary operation is the third byte of dwROP: 0x00FF0062 gives 0xFF and 0x00000042
        // gives 0x00. Without DDBLT_ROP the fill is a pattern copy, 0xF0, with the fill colour as
        // the solid brush.
        const ULONG rop = (flags & DDBLT_ROP) ? (fx.dwROP >> 16) & 0xFF : 0xF0;
        BRUSHOBJ bo{rop == 0xF0 ? fx.dwFillColor : 0, nullptr, 0};
        // The engine wants a foreground and a background operation, so the same byte is given
        // twice, such as 0xF0F0. A fatal assertion in here ends only this function; the calling
        // test carries on to its pixel comparison.
        ASSERT_TRUE(EngBitBlt(d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, nullptr, rop | rop << 8));
        return;
    }
    // The old destination has to be saved before anything is drawn, because the destination key is
    // tested against the pixels that were there before the blit.
    Image before = dst;
    EngineView s(*src);
    POINTL pt{rs.left, rs.top};
    RECTL rsrc = rs;
    // The two sizes are compared, not the positions, so a copy that only moves pixels goes to
    // EngCopyBits and needs just the source's top left corner.
    const bool stretch = rd.right - rd.left != rs.right - rs.left || rd.bottom - rd.top != rs.bottom - rs.top;
    // This branch comes first because EngTransparentBlt takes both rectangles and so serves keyed
    // copies and keyed stretches alike. Only the low value of the key is used, so a key range is
    // not modelled.
    if (flags & DDBLT_KEYSRCOVERRIDE)
        ASSERT_TRUE(EngTransparentBlt(d.so, s.so, nullptr, nullptr, &r, &rsrc, fx.ddckSrcColorkey.dwColorSpaceLowValue, 0));
    else if (stretch)
        ASSERT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &rsrc, nullptr, COLORONCOLOR));
    else
        ASSERT_TRUE(EngCopyBits(d.so, s.so, nullptr, nullptr, &r, &pt));
    // The whole rectangle has already been drawn, so the key is applied backwards: a pixel whose
    // old value was not the key gets that old value back. What remains changed is exactly the set
    // of pixels that held the key.
    if (flags & DDBLT_KEYDESTOVERRIDE)
        for (LONG y = rd.top; y < rd.bottom; ++y)
            for (LONG x = rd.left; x < rd.right; ++x)
                if (pixel(before, x, y) != fx.ddckDestColorkey.dwColorSpaceLowValue) put(dst, x, y, pixel(before, x, y));
}

class DirectDrawBlits : public DirectDrawFixture {
protected:
    // Returns null after recording a failure when creation gives no surface, so callers assert on
    // the result before using it. Without `pf` the description from `desc` keeps its own pixel
    // format.
    Surface* make(DWORD cx, DWORD cy, const DDPIXELFORMAT* pf = nullptr) {
        DDSURFACEDESC d = desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, cx, cy);
        if (pf) d = with_format(d, *pf);
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    static ULONG cj(const Surface* s) { return s->global.ddpfSurface.dwRGBBitCount / 8; }
    // The driver keeps its CH for a surface in dwReserved1, and pjLinear there is the address the
    // processor uses. This works only for surfaces the driver placed; a SystemSurface has its
    // pixels at fpVidMem instead.
    static uint8_t* bits(const Surface* s) {
        return reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(reinterpret_cast<CH*>(s->global.dwReserved1)->pjLinear));
    }
    Image read(const Surface* s) {
        // Drawing may still be queued when blt returns, so the chip is drained before its memory
        // is copied. Without this the image could show a half-finished blit.
        PM4_IDLE(hw());
        Image im{{}, s->global.lPitch, LONG(s->global.wWidth), LONG(s->global.wHeight), cj(s)};
        const uint8_t* p = bits(s);
        im.bytes.assign(p, p + size_t(im.pitch) * size_t(im.cy));
        return im;
    }
    // Random pixels, with runs of the keys the cases use so that keys have something to hit.
    void scribble(Surface* s, uint32_t seed, ULONG key) {
        std::mt19937 rng(seed);
        uint8_t* p = bits(s);
        // Four-byte pixels get their own mask because shifting a 32-bit value by 32 is undefined.
        // Two-byte pixels give 0xFFFF.
        const ULONG n = cj(s), mask = n == 4 ? 0xFFFFFFFF : (1u << (8 * n)) - 1;
        for (ULONG y = 0; y < s->global.wHeight; ++y)
            for (ULONG x = 0; x < s->global.wWidth; ++x) {
                // About a quarter of the pixels take the key. The key must fit the pixel, since
                // only its low `n` bytes are stored: 0x1234 in an 8 bpp surface would be written
                // as 0x34 and no longer equal the key given to the blit.
                ULONG v = (rng() % 4 == 0) ? key : rng() & mask;
                std::memcpy(p + y * ULONG(s->global.lPitch) + x * n, &v, n);
            }
    }
    // Rows are compared over their visible bytes only, so the pitches may differ and padding is
    // ignored. The size comes from `a`, and `b` must be at least as large. The failure message
    // calls `a` the driver's result and `b` the renderer's, so the argument order matters.
    static bool same(const Image& a, const Image& b) {
        for (LONG y = 0; y < a.cy; ++y)
            if (std::memcmp(&a.bytes[size_t(y) * size_t(a.pitch)], &b.bytes[size_t(y) * size_t(b.pitch)], size_t(a.cx) * a.cj)) {
                // The slower search by pixel runs only for the first row that differs, and reports
                // one pixel of it rather than flooding the log.
                for (LONG x = 0; x < a.cx; ++x)
                    if (pixel(a, x, y) != pixel(b, x, y)) {
                        ADD_FAILURE() << "first difference at (" << x << ", " << y << "): " << std::hex << pixel(a, x, y)
                                      << " driver, " << pixel(b, x, y) << " renderer";
                        break;
                    }
                return false;
            }
        return true;
    }
};

struct Format {
    const char* name;
    ULONG bpp;  // display depth
    bool own;   // the surfaces get an explicit format rather than the display's
    DDPIXELFORMAT pf;
};

TEST_F(DirectDrawBlits, EveryWorkerMatchesTheRenderer) {
    // The display depth and the surface format vary independently: 1-5-5-5 surfaces are tried on a
    // 32 bpp display, so the driver must go by the surface's depth and not the screen's.
    const Format formats[] = {
        {"32 bpp", 32, false, {}},
        {"5-6-5", 16, true, DirectDrawFixture::rgb(16, 0xF800, 0x7E0, 0x1F)},
        {"1-5-5-5", 32, true, DirectDrawFixture::rgb(16, 0x7C00, 0x3E0, 0x1F)},
        {"8 bpp palettized", 8, false, {}},
    };
    // A case with `copy` false passes no source at all, and its `rs` stays empty. `flags` goes
    // both to the driver and to emulate, so the two are always asked for the same operation. Some
    // names are tested further down, to choose the raster operation and the source surface, so
    // renaming a case can change what it does.
    struct Case {
        const char* name;
        bool copy;
        RECTL rd, rs;
        DWORD flags;
    } cases[] = {
        {"colour fill", false, {3, 5, 77, 41}, {}, DDBLT_COLORFILL},
        {"blackness", false, {0, 0, 96, 64}, {}, DDBLT_ROP},
        {"whiteness", false, {10, 10, 11, 11}, {}, DDBLT_ROP},
        {"copy", true, {7, 9, 57, 49}, {1, 2, 51, 42}, DDBLT_ROP},
        {"copy with a source key", true, {0, 0, 64, 40}, {16, 8, 80, 48}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE},
        {"copy with a destination key", true, {20, 4, 84, 60}, {0, 0, 64, 56}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE},
        {"overlapping copy", true, {10, 12, 90, 60}, {4, 6, 84, 54}, DDBLT_ROP},
        // Source sizes are odd, so no pixel centre maps onto a texel boundary, where the 3D engine's
        // float interpolation and the renderer's exact arithmetic may round apart.
        {"stretch", true, {2, 3, 90, 61}, {5, 1, 38, 30}, DDBLT_ROP},
        {"shrink", true, {1, 1, 50, 40}, {0, 0, 95, 63}, DDBLT_ROP},
        {"large shrink", true, {1, 1, 30, 20}, {0, 0, 95, 63}, DDBLT_ROP},
        {"stretch with a source key", true, {3, 2, 91, 60}, {1, 1, 34, 30}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE},
        {"stretch with a destination key", true, {0, 4, 70, 62}, {2, 3, 37, 32}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE},
        {"overlapping stretch", true, {10, 8, 96, 64}, {0, 0, 43, 29}, DDBLT_ROP},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        if (!start_dd(1024, 768, f.bpp)) {
            ADD_FAILURE() << "no start";
            continue;
        }
        Surface* a = make(96, 64, f.own ? &f.pf : nullptr);
        Surface* b = make(96, 64, f.own ? &f.pf : nullptr);
        ASSERT_TRUE(a && b);
        // The key must be representable in one pixel, hence a one-byte value for the palettized
        // surfaces and 0x1234 for the 16 and 32 bpp ones.
        const ULONG key = f.bpp == 8 && !f.own ? 0x5A : 0x1234;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Both surfaces are refilled from the same seeds for each case, so a case starts from
            // the same pixels whatever the one before it drew.
            scribble(a, 1, key);
            scribble(b, 2, key);
            // Both snapshots are taken before the blit, which overwrites `b`. The renderer then
            // works from the same starting pixels as the driver.
            Image want = read(b), from = read(a);
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            // The colour is cut to the pixel's width, so the driver and the renderer get a value
            // that fits: 0xA5E7 for 16 bpp and 0xE7 for 8 bpp.
            fx.dwFillColor = 0x00C3A5E7u & (cj(b) == 4 ? 0xFFFFFFFF : (1u << (8 * cj(b))) - 1);
            // These are the standard codes for BLACKNESS, WHITENESS and SRCCOPY. The colour fill
            // also receives SRCCOPY, but its flags lack DDBLT_ROP, so emulate ignores it.
            fx.dwROP = std::string(c.name) == "blackness" ? 0x00000042 : std::string(c.name) == "whiteness" ? 0x00FF0062 : 0x00CC0020;
            fx.ddckSrcColorkey = {key, key};
            fx.ddckDestColorkey = {key, key};
            chip_.clear_packets(0);
            // The overlapping cases blit `b` onto itself. The renderer reads from `from`, a
            // separate snapshot of the same pixels, so its result is what a copy must give when no
            // source pixel is overwritten before it is read.
            Surface* src = std::string(c.name).starts_with("overlapping") ? b : a;
            if (src == b) from = want;
            const HRESULT hr = dd_->blt(b, &c.rd, c.copy ? src : nullptr, c.copy ? &c.rs : nullptr, c.flags | DDBLT_WAIT, &fx);
            ASSERT_EQ(hr, DD_OK);
            const bool palettized = f.bpp == 8 && !f.own;
            // Only an unkeyed copy of RGB pixels is modelled with the halving step. Of the cases
            // above just the large shrink reaches the limit; its palettized run is expected to be
            // drawn in one step.
            emulate(want, c.copy ? &from : nullptr, c.rd, c.rs, c.flags, fx,
                    c.copy && !palettized && !(c.flags & (DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE)) && two_pass(c.rd, c.rs));
            // read() drains the chip before comparing, so the fault check below looks at a blit
            // that has finished.
            EXPECT_TRUE(same(read(b), want));
            EXPECT_FALSE(chip_.packets(0).empty());  // the chip drew it, not the processor
            // gtest evaluates the streamed message only when the expectation fails, so front() is
            // not called on an empty list.
            EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        }
        // The DirectDraw object is dropped before the device is replaced, and the next format then
        // starts its own display depth on a fresh device.
        dd_.reset();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
}

// A surface in system memory as the runtime describes one: the driver never placed it.
struct SystemSurface {
    // The object must stay where it was built: `s` holds pointers to its own members and to the
    // buffer of `bytes`. A copy would still point into the first object. The 64 bytes past the
    // pixels are filled with random values too, and image() copies them along.
    SystemSurface(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf) : bytes(size_t(cx) * cy * pf.dwRGBBitCount / 8 + 64) {
        s.local.lpGbl = &s.global;
        s.local.lpSurfMore = &s.more;
        s.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        s.global.wWidth = cx;
        s.global.wHeight = cy;
        // Rows are packed with no padding. A width of 61 at 16 bpp gives a pitch of 122 bytes,
        // which is not a multiple of four, so the driver's handling of odd row lengths is put to
        // work.
        s.global.lPitch = LONG(cx * pf.dwRGBBitCount / 8);
        s.global.ddpfSurface = pf;
        s.global.fpVidMem = reinterpret_cast<FLATPTR>(bytes.data());
        std::mt19937 rng(7);
        for (uint8_t& b : bytes) b = uint8_t(rng());
    }
    Image image() const {
        const ULONG cj = s.global.ddpfSurface.dwRGBBitCount / 8;
        return Image{bytes, s.global.lPitch, LONG(s.global.wWidth), LONG(s.global.wHeight), cj};
    }
    std::vector<uint8_t> bytes;
    Surface s;
};

TEST_F(DirectDrawBlits, SystemMemoryIsCopiedByHostDataInChunks) {
    const Format formats[] = {
        {"32 bpp", 32, false, {}},
        {"5-6-5, odd width", 16, true, DirectDrawFixture::rgb(16, 0xF800, 0x7E0, 0x1F)},
        {"8 bpp", 8, false, {}},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(start_dd(1024, 768, f.bpp));
        Surface* b = make(96, 64, f.own ? &f.pf : nullptr);
        ASSERT_TRUE(b);
        // The source takes the destination's format, since this path is tested as a copy without
        // conversion. The rectangles below are both 61 x 50, so there is no stretch either.
        SystemSurface sys(61, 50, b->global.ddpfSurface);
        scribble(b, 3, 0);
        Image want = read(b), from = sys.image();
        const RECTL rd{5, 7, 66, 57}, rs{0, 0, 61, 50};
        chip_.clear_packets(0);
        // The DDBLTFX is static so that the pointer the lambda returns stays valid while blt uses
        // it.
        ASSERT_EQ(dd_->blt(b, &rd, &sys.s, &rs, DDBLT_ROP | DDBLT_WAIT, [] {
            static DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwROP = 0x00CC0020;
            return &fx;
        }()), DD_OK);
        // An empty DDBLTFX is enough here: an unkeyed copy from a source reads none of its fields.
        emulate(want, &from, rd, rs, DDBLT_ROP, DDBLTFX{});
        EXPECT_TRUE(same(read(b), want));
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        dd_.reset();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    // Rows of 4096 bytes go at most 15 to a chunk, and never more than one ring reservation may hold.
    ASSERT_TRUE(start_dd(1024, 768, 32));
    std::vector<Surface*> prim;
    ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_PRIMARYSURFACE), 1, prim), DD_OK);
    SystemSurface sys(1024, 768, prim[0]->global.ddpfSurface);
    chip_.clear_packets(0);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = 0x00CC0020;
    // Null rectangles stand for the whole surfaces, here 1024 x 768 pixels on both sides.
    ASSERT_EQ(dd_->blt(prim[0], nullptr, &sys.s, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    PM4_IDLE(hw());
    // Two limits apply and the smaller wins. 65464 / 4096 gives 15 rows, as a sixteenth would need
    // 65536 bytes. The other divides what one ring allocation leaves by 1024, the number of 32-bit
    // words in a row.
    const ULONG per = std::min<ULONG>(65464 / 4096, (ULONG(hw()->iMaxAlloc) - PM4_MARGIN - 18) / 1024);
    // A zero here would make the division in the chunk count below undefined, so the test stops
    // first.
    ASSERT_GT(per, 0u);
    size_t chunks = 0, rows = 0;
    // The chunks are recognised by their register packets, and the upper half of the first body
    // word is taken as the number of rows in the chunk.
    for (const auto& k : chip_.packets(0))
        if (k.type == 0 && k.first_register == 0x143C) {
            ++chunks, rows += k.body[0] >> 16;
            EXPECT_LE(k.body[0] >> 16, per);
        }
    // This rounds up, so a short last chunk counts. With 15 rows to a chunk, 768 rows take 52
    // chunks: 51 full ones carry 765 rows and the last carries 3.
    EXPECT_EQ(chunks, (768 + per - 1) / per);
    EXPECT_EQ(rows, 768u);
    std::vector<uint8_t> shown = chip_.read_surface(pdev()->pdsurfScreen->pch->ulChipAddress, pdev()->pdsurfScreen->pch->lPitch,
                                                    false, 1024, 768, 4);
    ASSERT_EQ(shown.size(), 1024u * 768 * 4);
    // The source buffer has 64 bytes more than the picture, so the length comes from `shown`.
    // Comparing in one go works because both sides have rows of exactly 4096 bytes.
    EXPECT_EQ(std::memcmp(shown.data(), sys.bytes.data(), shown.size()), 0);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(DirectDrawBlits, TheHslTextureBlitCopiesARectangleToAPoint) {
    ASSERT_TRUE(start_dd());
    Surface* a = make(96, 64);
    Surface* b = make(96, 64);
    ASSERT_TRUE(a && b);
    SystemSurface sys(40, 30, b->global.ddpfSurface);
    struct Case {
        const char* name;
        bool system;
        RECTL rs;
        // Only a point is given for the destination; its size follows from `rs`. A rectangle at
        // {3, 4, 60, 50} copied to (30, 10) covers {30, 10, 87, 56}.
        POINTL at;
    } cases[] = {{"video to video", false, {3, 4, 60, 50}, {30, 10}},
                 {"system to video", true, {0, 0, 40, 30}, {50, 30}},
                 {"a rectangle past the source is not drawn", false, {50, 0, 97, 10}, {0, 0}},
                 {"a point that puts it past the destination is not drawn", false, {0, 0, 20, 20}, {80, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scribble(a, 4, 0);
        scribble(b, 5, 0);
        Image want = read(b), from = c.system ? sys.image() : read(a);
        // The texture blit takes these descriptions rather than the surfaces themselves, so the
        // system and video sources differ only in which local object is described.
        HSLSURFDESC s, d;
        vDdHslDescribeSurface(c.system ? &sys.s.local : &a->local, &s);
        vDdHslDescribeSurface(&b->local, &d);
        chip_.clear_packets(0);
        vDdHslTexBlt(pdev(), &s, &d, &c.rs, &c.at);
        // Only the horizontal bounds are tested, because the cases that leave a surface do so at
        // its right edge: 97 > 96 in the source, and 80 + 20 > 96 in the destination. A case that
        // runs past the bottom would need the heights tested here as well.
        const bool inside = c.rs.right <= LONG(s.cx) && c.at.x + (c.rs.right - c.rs.left) <= LONG(d.cx);
        // Outside the bounds `want` keeps the pixels read before the call, so the comparison then
        // proves that the destination was left untouched.
        if (inside) {
            const RECTL rd{c.at.x, c.at.y, c.at.x + c.rs.right - c.rs.left, c.at.y + c.rs.bottom - c.rs.top};
            emulate(want, &from, rd, c.rs, DDBLT_ROP, DDBLTFX{});
        }
        EXPECT_TRUE(same(read(b), want));
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

// Textures in every layout the tiling rules give, as sources and destinations of copies and
// stretches: the 3D engine reads micro-tiled memory, the 2D engine writes it, narrow textures take the
// register blit (overlapping copies too), and a level of a mip chain is a surface like any other.
// Each result is what the renderer draws on the surfaces' linear contents, read while locked.
TEST_F(DirectDrawBlits, TiledAndNarrowTexturesMatchTheRenderer) {
    ASSERT_TRUE(start_dd());
    const DDPIXELFORMAT pf = DirectDrawFixture::rgb(32, 0xFF0000, 0xFF00, 0xFF);
    auto texture = [&](DWORD cx, DWORD cy, DWORD caps, DWORD levels = 1) {
        std::vector<Surface*> made;
        // A chain of more than one level needs the mipmap and complex capabilities as well. The
        // result holds one surface per level with the largest first, so level 4 of a 64 x 64 chain
        // is 4 x 4.
        DDSURFACEDESC d = with_format(desc(DDSCAPS_TEXTURE | caps | (levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0), cx, cy), pf);
        EXPECT_EQ(dd_->create_surfaces(d, levels, made), DD_OK);
        return made;
    };
    // The linear contents the processor sees, and new ones written through a lock.
    auto locked = [&](Surface* s, uint32_t seed) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        // The pitch and address are taken from the CH while the lock is held, since that is when
        // the linear view is in place.
        CH* pch = reinterpret_cast<CH*>(s->global.dwReserved1);
        Image im{{}, LONG(pch->lPitch), LONG(s->global.wWidth), LONG(s->global.wHeight), 4};
        uint8_t* pj = reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(pch->pjLinear));
        // A seed of 0 means read only; the result of a blit is fetched that way without disturbing
        // it.
        if (seed) {
            std::mt19937 rng(seed);
            for (LONG y = 0; y < im.cy; ++y)
                for (LONG x = 0; x < im.cx; ++x) {
                    const ULONG v = rng() % 4 == 0 ? 0x1234 : rng() & 0xFFFFFF;
                    std::memcpy(pj + y * im.pitch + x * 4, &v, 4);
                }
        }
        // The bytes are copied out before unlocking, as the linear view must not be used
        // afterwards.
        im.bytes.assign(pj, pj + size_t(im.pitch) * size_t(im.cy));
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return im;
    };
    Surface* plain = make(96, 64);
    Surface* micro = texture(32, 64, 0)[0];          // micro tiles only
    Surface* both = texture(64, 64, 0)[0];           // micro tiles in macro tiles
    Surface* macro = texture(100, 60, 0)[0];         // macro tiles of linear units
    Surface* narrow = texture(8, 8, DDSCAPS_3DDEVICE)[0];  // linear, 32-byte rows
    std::vector<Surface*> chain = texture(64, 64, 0, 7);  // level 4 (4 x 4) starts between 1 KB boundaries
    ASSERT_TRUE(plain && micro && both && macro && narrow && chain.size() == 7);
    // The test stops if the level happens to start on a 1 KB boundary, because the cases using it
    // would then no longer exercise an unaligned start.
    ASSERT_NE(reinterpret_cast<CH*>(chain[4]->global.dwReserved1)->ulChipAddress & 0x3FF, 0u);
    // Here the source rectangle comes before the destination rectangle, the reverse of the table
    // in the first test. `flags` holds only what is added to DDBLT_ROP.
    struct Case {
        const char* name;
        Surface *src, *dst;
        RECTL rs, rd;
        DWORD flags;
    } cases[] = {
        {"micro-tiled to plain", micro, plain, {2, 3, 30, 60}, {10, 1, 38, 58}, 0},
        {"micro-tiled stretched", micro, plain, {1, 1, 32, 40}, {0, 2, 91, 63}, 0},
        {"macro- and micro-tiled to plain", both, plain, {0, 0, 64, 64}, {20, 0, 84, 64}, 0},
        {"plain to micro-tiled", plain, micro, {5, 5, 33, 45}, {2, 12, 30, 52}, 0},
        {"plain to macro- and micro-tiled, source key", plain, both, {0, 0, 60, 50}, {3, 7, 63, 57}, DDBLT_KEYSRCOVERRIDE},
        {"micro-tiled to micro-tiled", micro, both, {0, 0, 32, 64}, {16, 0, 48, 64}, 0},
        {"macro-tiled to plain", macro, plain, {7, 3, 97, 59}, {0, 0, 90, 56}, 0},
        {"plain to macro-tiled", plain, macro, {0, 0, 90, 60}, {10, 0, 100, 60}, 0},
        {"narrow, overlapping to the right", narrow, narrow, {0, 1, 6, 7}, {2, 1, 8, 7}, 0},
        {"narrow, overlapping to the left", narrow, narrow, {2, 2, 8, 8}, {0, 2, 6, 8}, 0},
        {"narrow, overlapping downwards", narrow, narrow, {1, 0, 7, 6}, {1, 2, 7, 8}, 0},
        {"narrow, overlapping upwards", narrow, narrow, {1, 2, 7, 8}, {1, 0, 7, 6}, 0},
        {"narrow to plain, source key", narrow, plain, {0, 0, 8, 8}, {40, 40, 48, 48}, DDBLT_KEYSRCOVERRIDE},
        {"mip level 1 to plain", chain[1], plain, {0, 0, 32, 32}, {3, 3, 35, 35}, 0},
        {"plain to mip level 2", plain, chain[2], {1, 1, 17, 17}, {0, 0, 16, 16}, 0},
        {"mip level 4 stretched to plain", chain[4], plain, {0, 0, 4, 4}, {50, 10, 62, 22}, 0},
        {"plain to mip level 4", plain, chain[4], {9, 9, 13, 13}, {0, 0, 4, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comma expression fills the plain surface first and then yields what read() returns.
        // The other surfaces are reached through a lock, because their memory may be tiled.
        auto image = [&](Surface* s, uint32_t seed) { return s == plain ? (scribble(s, seed, 0x1234), read(s)) : locked(s, seed); };
        Image from = image(c.src, 11);
        // When a surface is blitted onto itself, filling it again for the destination would
        // replace the source pixels already recorded in `from`, so the same image serves for both.
        Image want = c.dst == c.src ? from : image(c.dst, 12);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;
        fx.ddckSrcColorkey = {0x1234, 0x1234};
        // Clearing comes after the locks that prepared the surfaces, and the packets are checked
        // before the result is locked. Only what the blit itself sends can satisfy that check.
        chip_.clear_packets(0);
        ASSERT_EQ(dd_->blt(c.dst, &c.rd, c.src, &c.rs, DDBLT_ROP | DDBLT_WAIT | c.flags, &fx), DD_OK);
        EXPECT_FALSE(chip_.packets(0).empty());
        emulate(want, &from, c.rd, c.rs, DDBLT_ROP | c.flags, fx);
        EXPECT_TRUE(same(c.dst == plain ? read(c.dst) : locked(c.dst, 0), want));
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

// DXT surfaces are copied and filled as the bytes of their blocks: the renderer's 8-bit copy of the
// block rows, with the rectangles turned into block bytes, is what the chip must leave; a stretch of
// blocks is refused.
TEST_F(DirectDrawBlits, DxtSurfacesAreCopiedAndFilledAsTheirBlocks) {
    ASSERT_TRUE(start_dd());
    struct Case {
        const char* name;
        DWORD code, cx, cy;
        // Bytes in one 4 x 4 block: 8 for DXT1 and 16 for DXT3 and DXT5.
        ULONG cjBlock;
    } cases[] = {{"DXT1, micro-tiled", fcc('D', 'X', 'T', '1'), 64, 16, 8},
                 {"DXT5, micro-tiled", fcc('D', 'X', 'T', '5'), 32, 32, 16},
                 {"DXT3, linear", fcc('D', 'X', 'T', '3'), 64, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Surface*> a, b;
        ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE, c.cx, c.cy), fourcc(c.code)), 1, a), DD_OK);
        ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE, c.cx, c.cy), fourcc(c.code)), 1, b), DD_OK);
        // Sizes are rounded up to whole blocks. DXT1 at 64 x 16 has 16 blocks of 8 bytes in a row,
        // so 128 bytes, and 4 block rows.
        const LONG cjRow = LONG((c.cx + 3) / 4 * c.cjBlock), cRows = LONG((c.cy + 3) / 4);
        // The packed block rows the processor sees while locked (new ones written when seeded).
        auto blocks = [&](Surface* s, uint32_t seed) {
            void* p = nullptr;
            EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
            uint8_t* pj = reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(reinterpret_cast<CH*>(s->global.dwReserved1)->pjLinear));
            std::mt19937 rng(seed);
            if (seed)
                for (LONG i = 0; i < cjRow * cRows; ++i) pj[i] = uint8_t(rng());
            // One byte counts as one pixel, so the image is as wide as a block row has bytes and
            // as high as there are block rows.
            Image im{std::vector<uint8_t>(pj, pj + cjRow * cRows), cjRow, cjRow, cRows, 1};
            EXPECT_EQ(dd_->unlock(s), DD_OK);
            return im;
        };
        Image from = blocks(a[0], 21), want = blocks(b[0], 22);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;
        // The two rectangles have the same size but are one block apart: in a 64 pixel wide
        // surface, columns 4 to 60 go to 0 to 56.
        const RECTL rs{4, 0, LONG(c.cx) - 4, LONG(c.cy)}, rd{0, 0, LONG(c.cx) - 8, LONG(c.cy)};
        ASSERT_EQ(dd_->blt(b[0], &rd, a[0], &rs, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        auto to_blocks = [&](RECTL r) {
            // Left and top round down and right and bottom round up, so a partly covered block
            // counts in full. For DXT1, columns 5 to 64 become bytes 8 to 128, and rows 0 to 3
            // become the single block row 0.
            r.left = r.left / 4 * LONG(c.cjBlock), r.right = (r.right + 3) / 4 * LONG(c.cjBlock);
            r.top /= 4, r.bottom = (r.bottom + 3) / 4;
            return r;
        };
        emulate(want, &from, to_blocks(rd), to_blocks(rs), DDBLT_ROP, fx);
        EXPECT_TRUE(same(blocks(b[0], 0), want));
        fx.dwFillColor = 0x5A;
        // This rectangle deliberately cuts through blocks, at its left edge and at its bottom. It
        // is drawn over the result of the copy, and `want` carries that result forward too.
        const RECTL rf{5, 0, LONG(c.cx), 3};
        ASSERT_EQ(dd_->blt(b[0], &rf, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        emulate(want, nullptr, to_blocks(rf), {}, DDBLT_COLORFILL, fx);
        EXPECT_TRUE(same(blocks(b[0], 0), want));
        // An 8 x 4 source differs in size from `rd` in each case, which makes this a stretch.
        const RECTL rsmall{0, 0, 8, 4};
        EXPECT_EQ(dd_->blt(b[0], &rd, a[0], &rsmall, DDBLT_ROP | DDBLT_WAIT, &fx), E_NOTIMPL);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        dd_->destroy_surface(a[0]);
        dd_->destroy_surface(b[0]);
    }
}

// Packed and planar YUV converted to RGB by the 3D engine, judged by the scan-out's BT.601 conversion
// of the source (its own floating-point arithmetic) followed by the renderer's copy or stretch. The
// chip converts in 8-bit fixed point, so each channel may differ by one level of the destination's
// width; a judge with U and V exchanged misses by far more, so the tolerance still sees a wrong rule.
// Planar source rectangles start and end on even coordinates, where the chroma sample of the
// chip's halved coordinates is the one the judge takes for each pixel.
TEST_F(DirectDrawBlits, YuvIsConvertedToRgbWithinOneLevel) {
    ASSERT_TRUE(start_dd());
    const DDPIXELFORMAT rgb565 = DirectDrawFixture::rgb(16, 0xF800, 0x7E0, 0x1F);
    Surface* d32 = make(96, 64);
    Surface* d16 = make(96, 64, &rgb565);
    ASSERT_TRUE(d32 && d16);
    struct Case {
        const char* name;
        DWORD code;
        // `format` must describe the same layout as `code`: the driver goes by the one and the
        // judge by the other.
        sim::scanout::Format format;
        Surface* dst;
        RECTL rs, rd;
        DWORD flags;
    } cases[] = {
        {"YUY2 to 32 bpp", fcc('Y', 'U', 'Y', '2'), sim::scanout::Format::YUY2, d32, {0, 0, 64, 32}, {10, 20, 74, 52}, 0},
        {"UYVY to 32 bpp", fcc('U', 'Y', 'V', 'Y'), sim::scanout::Format::UYVY, d32, {2, 1, 62, 31}, {0, 0, 60, 30}, 0},
        {"YUY2 stretched to 5-6-5", fcc('Y', 'U', 'Y', '2'), sim::scanout::Format::YUY2, d16, {1, 1, 34, 30}, {3, 2, 91, 60}, 0},
        {"UYVY to 5-6-5, destination key", fcc('U', 'Y', 'V', 'Y'), sim::scanout::Format::UYVY, d16, {0, 0, 64, 32},
         {5, 5, 69, 37}, DDBLT_KEYDESTOVERRIDE},
        {"YV12 to 32 bpp", fcc('Y', 'V', '1', '2'), sim::scanout::Format::YV12, d32, {0, 0, 64, 32}, {10, 20, 74, 52}, 0},
        {"YV12 stretched to 5-6-5", fcc('Y', 'V', '1', '2'), sim::scanout::Format::YV12, d16, {2, 2, 36, 30}, {3, 2, 91, 58}, 0},
        {"IMC4 to 5-6-5, destination key", fcc('I', 'M', 'C', '4'), sim::scanout::Format::IMC4, d16, {0, 0, 64, 32},
         {5, 5, 69, 37}, DDBLT_KEYDESTOVERRIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DDPIXELFORMAT pf = fourcc(c.code);
        Surface* src = make(64, 32, &pf);
        ASSERT_TRUE(src);
        std::mt19937 rng(31);
        uint8_t* pj = bits(src);
        const bool planar = c.code != fcc('Y', 'U', 'Y', '2') && c.code != fcc('U', 'Y', 'V', 'Y');
        // For 32 luma rows the chroma adds 16 rows' worth of bytes. Two planes of half the pitch
        // and half the rows take as much room as two half-width planes side by side, so 48 holds
        // for YV12 and IMC4 alike.
        const size_t cjSource = size_t(src->global.lPitch) * (planar ? 48 : 32);  // planes of half the rows follow the luma
        for (size_t i = 0; i < cjSource; ++i) pj[i] = uint8_t(rng());
        scribble(c.dst, 32, 0x1234);
        Image want = read(c.dst);
        // The judge's RGB of the source, in the destination's format.
        auto judged = [&](bool swap_uv) {
            sim::scanout::Surface s = sim::scanout::Surface::contiguous(std::span<const uint8_t>(pj, cjSource), 0,
                                                                        ULONG(src->global.lPitch), c.format, 64, 32);
            Image im{std::vector<uint8_t>(size_t(64) * 32 * cj(c.dst)), LONG(64 * cj(c.dst)), 64, 32, cj(c.dst)};
            for (LONG y = 0; y < 32; ++y)
                for (LONG x = 0; x < 64; ++x) {
                    uint32_t v = sim::scanout::fetch(s, x, y);
                    // The low two bytes trade places while the third stays put, so 0x804020
                    // becomes 0x802040.
                    if (swap_uv) v = (v & 0xFF0000) | (v & 0xFF) << 8 | (v >> 8 & 0xFF);
                    const uint32_t rgb = sim::scanout::to_rgb(s, v, {});
                    // For 5-6-5 each 8-bit channel loses its low bits instead of being rounded.
                    // 0xFF8040 becomes red 31, green 32 and blue 8, packed as 0xFC08.
                    put(im, x, y, cj(c.dst) == 4 ? rgb : (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31));
                }
            return im;
        };
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;
        fx.ddckDestColorkey = {0x1234, 0x1234};
        chip_.clear_packets(0);
        ASSERT_EQ(dd_->blt(c.dst, &c.rd, src, &c.rs, DDBLT_ROP | DDBLT_WAIT | c.flags, &fx), DD_OK);
        EXPECT_FALSE(chip_.packets(0).empty());
        const Image got = read(c.dst);
        // Largest difference of one channel, in levels of the destination's channel.
        auto worst = [&](const Image& a, const Image& b) {
            int w = 0;
            // Each pair is the shift and width of one channel. The top byte of a 32 bpp pixel is
            // in none of them, so a difference there is not counted.
            const std::vector<std::pair<int, int>> ch = cj(c.dst) == 4 ? std::vector<std::pair<int, int>>{{0, 8}, {8, 8}, {16, 8}}
                                                                       : std::vector<std::pair<int, int>>{{0, 5}, {5, 6}, {11, 5}};
            for (LONG y = 0; y < a.cy; ++y)
                for (LONG x = 0; x < a.cx; ++x)
                    for (auto [shift, width] : ch) {
                        const int m = (1 << width) - 1;
                        // The channels are made signed before subtracting; as unsigned values a
                        // small negative difference would wrap to a huge one.
                        w = std::max(w, std::abs(int(pixel(a, x, y) >> shift & m) - int(pixel(b, x, y) >> shift & m)));
                    }
            return w;
        };
        // emulate draws in place, so each judge gets its own copy of the destination as it was
        // before the blit.
        Image exact = want, swapped = want, from = judged(false), wrong = judged(true);
        emulate(exact, &from, c.rd, c.rs, DDBLT_ROP | c.flags, fx);
        emulate(swapped, &wrong, c.rd, c.rs, DDBLT_ROP | c.flags, fx);
        EXPECT_LE(worst(got, exact), 1);
        // Since worst() gives the maximum, one channel of one pixel missing by more than 8 levels
        // is enough here, while the limit above binds each channel of each pixel.
        EXPECT_GT(worst(got, swapped), 8);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        dd_->destroy_surface(src);
    }
}

// Planar YUV stretched plane by plane: each of the three 8-bit planes is what the renderer's stretch of
// that plane leaves, the chroma planes' rectangles halved; the planes lie as each FourCC places them.
TEST_F(DirectDrawBlits, PlanarSurfacesAreStretchedPlaneByPlane) {
    ASSERT_TRUE(start_dd());
    struct Case {
        const char* name;
        DWORD src, dst;
    } cases[] = {{"YV12 to YV12", fcc('Y', 'V', '1', '2'), fcc('Y', 'V', '1', '2')},
                 {"IMC4 to YV12", fcc('I', 'M', 'C', '4'), fcc('Y', 'V', '1', '2')},
                 {"YV12 to IMC4, same size", fcc('Y', 'V', '1', '2'), fcc('I', 'M', 'C', '4')}};
    // Plane k of a surface as an 8-bit image: YV12 has its two chroma planes after the luma, each of
    // half the pitch; IMC4 has them side by side in rows of the full pitch.
    auto plane = [&](Surface* s, ULONG k) {
        CH* pch = reinterpret_cast<CH*>(s->global.dwReserved1);
        const LONG P = LONG(pch->lPitch), W = s->global.wWidth, H = s->global.wHeight;
        const bool imc4 = s->global.ddpfSurface.dwFourCC == fcc('I', 'M', 'C', '4');
        // `k` stands for the same chroma in both layouts although its place differs. With a pitch
        // of 64 and 32 rows, plane 1 starts at 2048 in YV12 but at 2048 + 32 = 2080 in IMC4, and
        // plane 2 at 2560 and 2048.
        const LONG at = k == 0 ? 0 : imc4 ? P * H + (k == 1 ? P / 2 : 0) : P * H + (k == 2 ? P * H / 4 : 0);
        const LONG pitch = k == 0 || imc4 ? P : P / 2, cx = k ? W / 2 : W, cy = k ? H / 2 : H;
        const uint8_t* pj = bits(s) + at;
        // The last row ends at its last pixel and not at the full pitch. Plane 1 of IMC4 starts
        // half a pitch into its rows, so a full last row would run past the end of the surface.
        return Image{std::vector<uint8_t>(pj, pj + size_t(pitch) * size_t(cy - 1) + size_t(cx)), pitch, cx, cy, 1};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DDPIXELFORMAT ps = fourcc(c.src), pd = fourcc(c.dst);
        const bool same_size = std::string(c.name).ends_with("same size");
        Surface* a = make(64, 32, &ps);
        Surface* b = make(same_size ? 64 : 96, same_size ? 32 : 64, &pd);
        ASSERT_TRUE(a && b);
        std::mt19937 rng(41);
        for (Surface* s : {a, b})
            for (LONG i = 0; i < s->global.lPitch * LONG(s->global.wHeight) * 3 / 2; ++i) bits(s)[i] = uint8_t(rng());
        // The coordinates are even in all of these rectangles, so halving them for the chroma is
        // exact: {2, 2, 36, 32} becomes {1, 1, 18, 16}, and the same-size case stays a plain copy
        // in the chroma planes.
        const RECTL rs{2, 2, 36, 32};
        const RECTL rd = same_size ? RECTL{10, 0, 44, 30} : RECTL{4, 6, 92, 58};
        Image from[3] = {plane(a, 0), plane(a, 1), plane(a, 2)}, want[3] = {plane(b, 0), plane(b, 1), plane(b, 2)};
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;
        chip_.clear_packets(0);
        ASSERT_EQ(dd_->blt(b, &rd, a, &rs, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        // plane() reads memory directly and does not wait, unlike read(), so the chip has to be
        // drained here before the results are compared.
        PM4_IDLE(hw());
        EXPECT_FALSE(chip_.packets(0).empty());
        for (ULONG k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            auto half = [k](RECTL r) { return k ? RECTL{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2} : r; };
            emulate(want[k], &from[k], half(rd), half(rs), DDBLT_ROP, fx);
            EXPECT_TRUE(same(plane(b, k), want[k]));
        }
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        dd_->destroy_surface(a);
        dd_->destroy_surface(b);
    }
}

TEST_F(DirectDrawBlits, DepthFillsAndZCopiesAreDoneByTheProcessor) {
    ASSERT_TRUE(start_dd());
    std::vector<Surface*> z;
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 64, 32), zbuffer(16)), 1, z), DD_OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0xBEEF;
    const RECTL r{4, 2, 20, 9};
    ASSERT_EQ(dd_->blt(z[0], &r, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    CH* pch = reinterpret_cast<CH*>(z[0]->global.dwReserved1);
    // The Z buffer is tiled: the processor sees it linear while it is locked.
    auto at = [&](ULONG x, ULONG y) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(z[0], nullptr, DDLOCK_WAIT, &p), DD_OK);
        USHORT v;
        std::memcpy(&v, reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(pch->pjLinear)) + y * pch->lPitch + x * 2, 2);
        EXPECT_EQ(dd_->unlock(z[0]), DD_OK);
        return v;
    };
    // The point of reading through a lock below is that the memory is tiled, so the test confirms
    // that it is.
    EXPECT_TRUE(pch->flags & CH_TILED);
    // Right and bottom edges are exclusive: (19, 8) is the last pixel inside {4, 2, 20, 9}, and
    // the two probes after it lie just beyond the right and the bottom edge.
    EXPECT_EQ(at(4, 2), 0xBEEF);
    EXPECT_EQ(at(19, 8), 0xBEEF);
    EXPECT_NE(at(20, 8), 0xBEEF);
    EXPECT_NE(at(4, 9), 0xBEEF);
    SystemSurface sys(16, 8, zbuffer(16));
    sys.s.global.ddpfSurface.dwRGBBitCount = 16;
    // Both rectangles are 16 x 8, so the depth values are copied unscaled and the first value of
    // the source must land at (40, 20).
    const RECTL rd{40, 20, 56, 28}, rs{0, 0, 16, 8};
    fx.dwROP = 0x00CC0020;
    ASSERT_EQ(dd_->blt(z[0], &rd, &sys.s, &rs, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    USHORT first;
    std::memcpy(&first, sys.bytes.data(), 2);
    EXPECT_EQ(at(40, 20), first);
}

}  // namespace
}  // namespace cordix::testing
