// SwapBuffers of an OpenGL window: the back buffer in video memory or in the client's process, copied
// by the chip over the window's visible part or a partial rectangle, checked pixel for pixel against
// the engine's own copy of the same bitmap through the same clip (tolerance 0).
#include "jorvak/memory/heap.h"
#include "jorvak/tests/icd_fixture.h"
#include "sim/jorvak/tiles.h"

namespace jorvak::testing {
namespace {

constexpr RECTL kClient = {100, 50, 300, 250};
constexpr LONG kCx = 200, kCy = 200, kOrigin = 8;  // the image starts 8 pixels in and down

class IcdSwap : public IcdFixture {
protected:
    explicit IcdSwap(ULONG bpp = 32) : IcdFixture({}, bpp) {}
    // A window with a back buffer of the image at (kOrigin, kOrigin): in video memory (a buffer of
    // command 116) or a bitmap of the client's.
    void open(bool video, std::vector<RECTL> visible = {kClient}, LONG format = 2) {
        w_ = open_window(0x100, kClient, visible, format);
        ctx_ = create_context();
        sh_ = bind(ctx_, w_);
        image_ = std::make_unique<plat::gdi::Bitmap>(kCx + kOrigin, kCy + kOrigin, pdev()->iBitmapFormat);
        ULONG cj = pdev()->cjPelSize;
        for (LONG y = 0; y < kCy + kOrigin; ++y)
            for (LONG x = 0; x < (kCx + kOrigin) * LONG(cj); ++x) image_->row(y)[x] = static_cast<BYTE>(x * 3 + y * 5 + 1);
        BYTE* dst;
        if (video) {
            auto out = buffers(ctx_, 0x22, kCx + kOrigin, kCy + kOrigin);
            HEAPNODE* poh = pFromAddr<ICDBUFFER>(dword(out, 3))->poh;
            sh_[SH_IN_VIDEO] = 1;
            sh_[SH_BACK] = poh->ulAlignedOffset;
            sh_[SH_STRIDE] = poh->lDelta;
            sh_[SH_ORIGIN_X] = sh_[SH_ORIGIN_Y] = kOrigin;
            dst = chip().video_memory().data() + poh->ulAlignedOffset;
        } else {
            user_ = static_cast<BYTE*>(plat::gdi::user_alloc(plat::gdi::current_process(), kCx * kCy * cj));
            sh_[SH_IN_VIDEO] = 0;
            sh_[SH_BACK] = ulAddr(user_);
            sh_[SH_STRIDE] = kCx * cj;
            dst = user_;
        }
        LONG from = video ? 0 : kOrigin;  // a client bitmap starts at the image
        // The engine reads a back buffer in video memory in the tiled layout, its stride's worth of
        // tiles across.
        const ULONG tw = sim::jorvak::tiles::width(cj), across = (((sh_[SH_STRIDE] + 1) / cj & 0xFFF0) + tw - 1) / tw;
        for (LONG y = from; y < kCy + kOrigin; ++y)
            for (LONG x = from; x < kCx + kOrigin; ++x)
                std::memcpy(dst + (video ? sim::jorvak::tiles::offset(ULONG(x), ULONG(y), across, cj) : (y - from) * sh_[SH_STRIDE] + (x - from) * cj),
                            image_->row(y) + x * cj, cj);
        plat::testing::paint_known_picture(screen(), cj);
        vRestore2DState(pdev());
        words();
        plat::gdi::clear_sprite_controls();
    }
    // What the engine draws for the image over `clip` of the screen.
    std::unique_ptr<plat::gdi::Bitmap> expected(const std::vector<RECTL>& clip) {
        auto want = plat::testing::screen_copy(screen(), pdev()->cjPelSize);
        auto c = plat::gdi::Clip::complex(clip);
        RECTL dst = kClient;
        POINTL src = {kOrigin, kOrigin};
        EXPECT_TRUE(EngCopyBits(want->so(), image_->so(), c.get(), nullptr, &dst, &src));
        return want;
    }
    // A fresh machine in the mode; the engine's bitmaps of the last one go first.
    void again(ULONG bpp = 32) {
        image_.reset();
        fresh();
        ASSERT_TRUE(start(bpp == 16 ? 800 : 1024, bpp == 16 ? 600 : 768, bpp));
    }
    BOOL swap() {
        BOOL b = device_->swap_buffers(w_);
        chip().drain();
        return b;
    }
    HWND w_{};
    uint32_t ctx_ = 0;
    ULONG* sh_ = nullptr;
    BYTE* user_ = nullptr;
    std::unique_ptr<plat::gdi::Bitmap> image_;
};

TEST_F(IcdSwap, TheBackBufferReachesTheVisiblePartOfTheWindow) {
    const std::vector<RECTL> visible = {{100, 50, 300, 120}, {100, 120, 180, 250}};
    for (bool video : {true, false}) {
        again();
        open(video, visible);
        auto want = expected(visible);
        USHORT tag = pdev()->pShared->usEventTag;
        ASSERT_TRUE(swap()) << video;
        EXPECT_EQ(plat::testing::first_difference(screen(), *want, pdev()->cjPelSize), "") << video;
        EXPECT_TRUE(chip().faults().empty()) << video;
        const auto& sprites = plat::gdi::sprite_controls();
        ASSERT_EQ(sprites.size(), 2u);
        EXPECT_EQ(sprites[0].fl, ULONG(ECS_TEARDOWN));
        EXPECT_EQ(sprites[1].fl, ULONG(ECS_REDRAW));
        EXPECT_EQ(sh_[SH_HEAP_TOTAL], pdev()->cjOffscreenTotal);
        if (video) {
            EXPECT_EQ(sh_[SH_SWAP_TAG], tag);  // the swap's tag went before the copy
        }
    }
}

TEST_F(IcdSwap, APartialSwapCopiesItsRectangleOnceInsideTheClip) {
    open(true);
    sh_[SH_PARTIAL] = 1;
    const LONG r[4] = {150, 20, 260, 90};  // right edge beyond the client area
    for (int i = 0; i < 4; ++i) sh_[SH_PARTIAL_RECT + i] = static_cast<ULONG>(r[i]);
    auto want = expected({{250, 70, 300, 140}});
    ASSERT_TRUE(swap());
    EXPECT_EQ(plat::testing::first_difference(screen(), *want, pdev()->cjPelSize), "");
    EXPECT_EQ(sh_[SH_PARTIAL], 0u);
}

TEST_F(IcdSwap, SwapsThatCannotBeDoneDrawNothing) {
    struct Case {
        const char* why;
        std::function<void()> set;
        bool sprites;  // whether the sprites were taken down before it failed
    } cases[] = {
        {"no back buffer", [this] { sh_[SH_BACK] = 0; }, false},
        {"lost buffers", [this] { record(w_)->bLostBuffers = TRUE; }, false},
        {"switched away", [this] { pdev()->flStatus |= STAT_SWITCHED_AWAY; }, false},
        {"a stride of no whole pixels", [this] { sh_[SH_STRIDE] += 2; }, false},
        {"no stride", [this] { sh_[SH_STRIDE] = 0; }, false},
        {"an image past video memory", [this] { sh_[SH_ORIGIN_Y] = 0x100000; }, true},
        {"an image left of the buffer", [this] { sh_[SH_ORIGIN_X] = 0xFFFFFF00; }, true},
        {"a client bitmap it cannot read", [this] {
             sh_[SH_IN_VIDEO] = 0;
             sh_[SH_BACK] = ulAddr(pdev());
         }, true},
    };
    for (const Case& c : cases) {
        again();
        open(true);
        c.set();
        auto before = plat::testing::screen_copy(screen(), pdev()->cjPelSize);
        EXPECT_FALSE(swap()) << c.why;
        EXPECT_EQ(plat::testing::first_difference(screen(), *before, pdev()->cjPelSize), "") << c.why;
        EXPECT_EQ(plat::gdi::sprite_controls().size(), c.sprites ? 2u : 0u) << c.why;
        pdev()->flStatus &= ~STAT_SWITCHED_AWAY;
    }
    // A single-buffered window has nothing to swap.
    again();
    open(true, {kClient}, 1);
    EXPECT_FALSE(swap());
    EXPECT_TRUE(plat::gdi::sprite_controls().empty());
}

class IcdSwap16 : public IcdSwap {
protected:
    IcdSwap16() : IcdSwap(16) {}
};

TEST_F(IcdSwap16, TheBackBufferReachesTheScreenAt16BitsPerPixel) {
    for (bool video : {true, false}) {
        again(16);
        open(video);
        auto want = expected({kClient});
        ASSERT_TRUE(swap()) << video;
        EXPECT_EQ(plat::testing::first_difference(screen(), *want, pdev()->cjPelSize), "") << video;
    }
}

}  // namespace
}  // namespace jorvak::testing
