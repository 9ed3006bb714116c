// Decoded pictures on the overlay through the runtime and the real miniport: the planar picture as
// the model's overlay unit fetches it, field and frame flips, the sub-picture kept with the
// rectangles, the exchange of the two overlays and the display interlock.
#include <array>
#include <deque>

#include "fixture.h"
#include "lomvex/ddraw/dd.h"
#include "mocomp_fixture.h"
#include "lomvex/video/mocomp.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"
#include "subpicture_judge.h"

namespace lomvex::testing {
namespace {

using plat::dx::Surface;

class Decoded : public DdFixture {
protected:
    void TearDown() override {
        video_.reset();
        DdFixture::TearDown();
    }
    void open(ULONG flPaths = 0) {
        ASSERT_TRUE(begin());
        video_ = std::make_unique<plat::dx::Video>(*rt_);
        video_->get_info();
        if (flPaths) pdev()->flPaths = flPaths;
        std::vector<Surface*> made;
        ASSERT_EQ(rt_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary_ = made[0];
        gMoComp.jFlipAddrMode = 2;
    }
    // A flip chain of `count` decoded pictures, each surface its decoder index.
    std::vector<Surface*> pictures(DWORD count, DWORD w = 320, DWORD h = 240, DWORD code = FOURCC_MPEG) {
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | (count > 1 ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0), w, h);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat = fourcc(code);
        std::vector<Surface*> made;
        EXPECT_EQ(rt_->create_surfaces(d, count, made), DD_OK);
        // Linked front to last back, as an application's flip chain (the runtime links none).
        for (size_t i = 0; i < made.size(); ++i) {
            made[i]->local.dwReserved1 = i;
            if (i + 1 == made.size()) break;
            links_.push_back({nullptr, &made[i + 1]->local});
            made[i]->local.lpAttachList = &links_.back();
            links_.push_back({nullptr, &made[i]->local});
            made[i + 1]->local.lpAttachListFrom = &links_.back();
        }
        return made;
    }
    HRESULT show(Surface* s, RECTL src, RECTL dst, DWORD flags = DDOVER_SHOW) {
        return video_->update_overlay(s, primary_, &src, &dst, flags);
    }
    OVERLAYREC& ppdev_overlay(int i) { return pdev()->aOverlay[i]; }
    uint8_t bank(unsigned n, uint8_t index) { return adapter().overlay().reg(n, index); }
    std::array<uint8_t, 0x70> banks_of(unsigned n) {
        std::array<uint8_t, 0x70> r{};
        for (unsigned i = 1; i < r.size(); ++i) r[i] = bank(n, uint8_t(i));
        return r;
    }
    sim::scanout::Layers layers() { return adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768); }

    std::unique_ptr<plat::dx::Video> video_;
    Surface* primary_ = nullptr;
    std::deque<DD_ATTACHLIST> links_;
};

// The overlay fetches the 4:2:0 planes where the decoder writes them: chroma at half the pitch
// (a full pitch would show every other chroma row striped across the picture).
TEST_F(Decoded, ThePlanarPictureIsFetchedWithTheDecodersLayout) {
    open();
    Surface* s = pictures(1)[0];
    ASSERT_TRUE(s);
    const ULONG pitch = static_cast<ULONG>(s->global.lPitch), fp = static_cast<ULONG>(s->global.fpVidMem);
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {100, 80, 420, 320}), DD_OK);
    const sim::scanout::Layers l = layers();
    ASSERT_EQ(l.overlays.size(), 1u);
    const sim::scanout::Overlay& o = l.overlays[0];
    EXPECT_EQ(o.source.format, sim::scanout::Format::YV12);
    const ULONG t = ((pitch * 12) >> 3) * 240;
    EXPECT_EQ(o.source.offset[0], fp);
    EXPECT_EQ(o.source.offset[2], fp + t * 4 / 6);  // V: the decoder's first chroma plane
    EXPECT_EQ(o.source.offset[1], fp + t * 5 / 6);
    EXPECT_EQ(o.source.pitch[0], pitch);
    EXPECT_EQ(o.source.pitch[1], pitch / 2);
    EXPECT_EQ(o.source.width, 320u);
    EXPECT_EQ(o.source.height, 240u);
    EXPECT_EQ(ppdev_overlay(0).usFormat, 8u);
    EXPECT_EQ(pdev()->apOverlaySurface[0], &s->local);
    EXPECT_EQ(gMoComp.bShowingPictures, 1u);
    EXPECT_EQ(gMoComp.grcDecodedSrc.right, 320);
    // Hidden, the overlay is off and the pictures are no longer shown.
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {100, 80, 420, 320}, DDOVER_HIDE), DD_OK);
    EXPECT_TRUE(layers().overlays.empty());
    EXPECT_EQ(gMoComp.bShowingPictures, 0u);
}

// A destination from line 1 is one line taller from line 0: the window, the caller's rectangle and
// the rectangle the flips and the sub-picture scale by.
TEST_F(Decoded, ADestinationFromLineOneStartsAtLineZero) {
    open();
    Surface* s = pictures(1)[0];
    ASSERT_TRUE(s);
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {100, 1, 420, 241}), DD_OK);
    EXPECT_EQ(ppdev_overlay(0).rcDst.top, 0);
    EXPECT_EQ(ppdev_overlay(0).ulDstHeight, 241u);
    EXPECT_EQ(gMoComp.grcDecodedDst.top, 0);
    EXPECT_EQ(gMoComp.grcDecodedDst.bottom, 241);
}

TEST_F(Decoded, AnUpdateWithoutShowOfAPictureNoOverlayShowsChangesNothing) {
    open();
    Surface* s = pictures(1)[0];
    const auto before0 = banks_of(0), before1 = banks_of(1);
    EXPECT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 320, 240}, 0), DD_OK);
    EXPECT_EQ(banks_of(0), before0);
    EXPECT_EQ(banks_of(1), before1);
    EXPECT_EQ(pdev()->pGlobal->flOverlayInUse, 0u);
}

// Flips put the target on the overlay; even and odd fields switch the address mode and, after whole
// frames, halve the source height.
TEST_F(Decoded, FlipsShowTheTargetByFrameOrByField) {
    open();
    std::vector<Surface*> chain = pictures(3);
    ASSERT_EQ(chain.size(), 3u);
    ASSERT_EQ(show(chain[0], {0, 0, 320, 240}, {0, 0, 640, 480}), DD_OK);
    const FLATPTR back = chain[1]->global.fpVidMem;
    ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(layers().overlays.at(0).source.offset[0], back);
    EXPECT_EQ(pdev()->bFlipPending, 0u);
    EXPECT_EQ(gMoComp.aSurfaceState[1].bShown, 1u);
    EXPECT_EQ(gMoComp.aSurfaceState[0].bShown, 0u);
    EXPECT_EQ(gMoComp.iFlippedAway, 0u);
    const USHORT whole = USHORT(bank(0, 0x1A) | bank(0, 0x1B) << 8);
    ASSERT_EQ(video_->flip(chain[0], chain[2], DDFLIP_EVEN), DD_OK);
    EXPECT_EQ(gMoComp.jFlipAddrMode, 10u);
    EXPECT_EQ(bank(0, 0x31) & 0x1A, 0x0A);
    EXPECT_EQ(ppdev_overlay(0).bFieldFlip, 1u);
    EXPECT_NE(USHORT(bank(0, 0x1A) | bank(0, 0x1B) << 8), whole);
    EXPECT_EQ(pdev()->bFlipPending, 1u);
    ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_ODD | DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(gMoComp.jFlipAddrMode, 0x1Au);
    EXPECT_EQ(bank(0, 0x31) & 0x1A, 0x1A);
    ASSERT_EQ(video_->flip(chain[0], chain[2], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(gMoComp.jFlipAddrMode, 2u);
    EXPECT_EQ(USHORT(bank(0, 0x1A) | bank(0, 0x1B) << 8), whole);
    EXPECT_EQ(ppdev_overlay(0).bFieldFlip, 0u);
}

// DirectX VA decodes into YV12 pictures: on overlay 1 with a configuration locked, they flip as
// decoded pictures do.
TEST_F(Decoded, YV12PicturesOfALockedDirectXVaDecoderFlipAsDecodedOnes) {
    open();
    std::vector<Surface*> chain = pictures(2, 320, 240, FOURCC_YV12);
    ASSERT_EQ(chain.size(), 2u);
    ASSERT_EQ(show(chain[0], {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    for (ULONG locked : {0u, 1u}) {
        SCOPED_TRACE(locked);
        gMoComp.bDxvaActive = locked;
        gMoComp.iFlippedAway = 7;
        const FLATPTR back = chain[1]->global.fpVidMem;
        ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
        EXPECT_EQ(layers().overlays.at(0).source.offset[0], back);
        EXPECT_EQ(gMoComp.iFlippedAway, locked ? 0u : 7u);
    }
    gMoComp.bDxvaActive = 0;
}

TEST_F(Decoded, BobOfAnInterleavedPictureShowsHalfItsLinesByField) {
    open();
    Surface* s = pictures(1)[0];
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 320, 240}, DDOVER_SHOW | DDOVER_BOB | DDOVER_INTERLEAVED), DD_OK);
    EXPECT_EQ(ppdev_overlay(0).ulSrcHeight, 120u);
    EXPECT_EQ(bank(0, 0x31) & 0x1A, 0x1A);
    EXPECT_EQ(gMoComp.jFlipAddrMode, 10u);
}

// The sub-picture's offsets follow the source origin; back at (0, 0) they are reset once.
TEST_F(Decoded, TheSourceOriginMovesTheSubPictureAndANarrowSourceWidensTheWindow) {
    open();
    Surface* s = pictures(1)[0];
    gMoComp.cxDecode = 320;
    ASSERT_EQ(show(s, {32, 16, 320, 240}, {0, 0, 576, 448}), DD_OK);
    EXPECT_EQ(gMoComp.bSourceOffset, 1u);
    EXPECT_NE(bank(0, 0x36) | bank(0, 0x37), 0);
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 640, 480}), DD_OK);
    EXPECT_EQ(gMoComp.bSourceOffset, 0u);
    EXPECT_EQ(bank(0, 0x36) | bank(0, 0x37), 0);
    // 350 mod 32 is 30: with the sub-picture shown the window's left edge moves out by 4.
    gMoComp.bSubPictureReady = 1;
    vShowSubPicture(pdev(), TRUE);
    Surface* wide = pictures(1, 352, 240)[0];
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 640, 480}, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(rt_->destroy_surface(s), DD_OK);
    ASSERT_EQ(show(wide, {0, 0, 350, 240}, {100, 0, 450, 240}), DD_OK);
    EXPECT_EQ(bank(0, 0x01), 96);
}

// A decoded picture that had to take overlay 2 ends on overlay 1, the other chain on overlay 2;
// until overlay 1 was bound by a decoded picture nothing is exchanged.
TEST_F(Decoded, APictureBoundToOverlayTwoIsExchangedOntoOverlayOne) {
    open(PATH_SINGLE | PATH_CRT1);
    Surface* other = pictures(1)[0];
    ASSERT_EQ(show(other, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    ASSERT_EQ(show(other, {0, 0, 320, 240}, {0, 0, 320, 240}, DDOVER_HIDE), DD_OK);
    std::vector<Surface*> chain = pictures(2);
    ASSERT_EQ(show(chain[0], {0, 0, 320, 240}, {10, 20, 330, 260}), DD_OK);
    EXPECT_EQ(chain[0]->global.dwReserved1, 1u);
    EXPECT_EQ(chain[1]->global.dwReserved1, 1u);
    EXPECT_EQ(other->global.dwReserved1, 2u);
    EXPECT_EQ(ppdev_overlay(0).fpShown, chain[0]->global.fpVidMem);
    EXPECT_EQ(ppdev_overlay(1).fpShown, 0u);
    // Overlay 1's bank now holds the picture's window and address.
    EXPECT_EQ(bank(0, 0x01), 10);
    EXPECT_EQ(bank(0, 0x04), 20);
    EXPECT_EQ((bank(0, 0x07) | bank(0, 0x08) << 8 | bank(0, 0x09) << 16) << 2, chain[0]->global.fpVidMem);
    EXPECT_EQ(gMoComp.bDecodedOnOverlay2, 0u);
    EXPECT_EQ(gMoComp.bRestoreWindow, 0u);
}

TEST_F(Decoded, WithoutADecodedPictureOnOverlayOneNothingIsExchanged) {
    open(PATH_SINGLE | PATH_CRT1);
    DDPIXELFORMAT yuy2 = fourcc(FOURCC_YUY2);
    Surface* plain = make(DDSCAPS_OVERLAY, 320, 240, &yuy2);
    ASSERT_TRUE(plain);
    ASSERT_EQ(show(plain, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    Surface* s = pictures(1)[0];
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    EXPECT_EQ(s->global.dwReserved1, 2u);
    EXPECT_EQ(ppdev_overlay(1).fpShown, s->global.fpVidMem);
    EXPECT_EQ(gMoComp.bDecodedOnOverlay2, 1u);
}

TEST_F(Decoded, BothOverlaysTakenRefuseAThirdPicture) {
    open();
    Surface* a = pictures(1)[0];
    Surface* b = pictures(1)[0];
    Surface* c = pictures(1)[0];
    ASSERT_EQ(show(a, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    ASSERT_EQ(show(b, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    EXPECT_EQ(show(c, {0, 0, 320, 240}, {0, 0, 320, 240}), DDERR_NOOVERLAYHW);
    EXPECT_EQ(c->global.dwReserved1, 0u);
}

// The interlock marks a picture whose destination the overlay shows, or has just flipped away from.
TEST_F(Decoded, TheInterlockMarksAHeaderWritingTheShownPicture) {
    open();
    struct Case {
        ULONG showing, shown, flipped_away;
        UCHAR before, after;
    } cases[] = {{1, 1, 9, 0x00, 0x01}, {1, 0, 2, 0x00, 0x01}, {1, 0, 9, 0x00, 0x00}, {0, 1, 2, 0x01, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showing * 100 + c.shown * 10 + c.flipped_away);
        gMoComp.bShowingPictures = c.showing;
        gMoComp.aSurfaceState[2].bShown = c.shown;
        gMoComp.iFlippedAway = c.flipped_away;
        BYTE h[16] = {};
        h[3] = 2, h[14] = c.before;
        vInterlockDisplay(pdev(), h);
        EXPECT_EQ(h[14], c.after);
        EXPECT_EQ(gMoComp.aSurfaceState[2].bShown, 0u);
    }
    // With the decoder display path and no pictures shown, a repeat takes the last shown index.
    gMoComp.bDecoderDisplay = 1;
    gMoComp.bShowingPictures = 0;
    BYTE h[16] = {};
    h[8] = 3;
    vInterlockDisplay(pdev(), h);
    EXPECT_EQ(gMoComp.iLastDisplayed, 3u);
    h[8] = 1, h[15] = 0x04;
    vInterlockDisplay(pdev(), h);
    EXPECT_EQ(h[8], 3);
    EXPECT_EQ(h[15], 0);
    gMoComp.bDecoderDisplay = 0;
}

// The private protocol's sub-picture over a decoded picture on the overlay: each graphic the
// application drew into the buffer it was handed, shown by the flip that hands it the other one,
// judged against a composition of the picture alone and that graphic (tolerance and skipped cell
// edges as for DirectX VA's blending).
TEST_F(Decoded, ThePrivateProtocolsGraphicIsBlendedOverTheShownPicture) {
    open();
    constexpr ULONG kW = 320, kH = 240;
    Surface* picture = pictures(1, kW, kH)[0];
    ASSERT_TRUE(picture);
    // A picture whose colours lie inside RGB, in the decoder's planar layout.
    BYTE* vram = pdev()->pjVideoRam;
    const ULONG pitch = ULONG(picture->global.lPitch), fp = ULONG(picture->global.fpVidMem), t = ((pitch * 12) >> 3) * kH;
    for (ULONG y = 0; y < kH; ++y)
        for (ULONG x = 0; x < kW; ++x) vram[fp + y * pitch + x] = BYTE(60 + (3 * x + y) % 140);
    for (ULONG plane : {t * 4 / 6, t * 5 / 6})
        for (ULONG y = 0; y < kH / 2; ++y)
            for (ULONG x = 0; x < kW / 2; ++x) vram[fp + plane + y * pitch / 2 + x] = BYTE(112 + (x + 2 * y + plane % 7) % 32);

    // A private decoder of that size; the sub-picture surface it draws into.
    const DD_MOTIONCOMPCALLBACKS& mc = video_->motion_callbacks();
    std::vector<GUID> offered;
    ASSERT_EQ(video_->motion_guids(offered), DD_OK);
    DD_DIRECTDRAW_LOCAL local{rt_->directdraw()};
    DD_MOTIONCOMP_LOCAL decoder{};
    decoder.lpDD = &local;
    decoder.guid = kPrivateMoComp;
    DD_GETMOCOMPCOMPBUFFDATA sizes{};
    sizes.lpDD = &local, sizes.lpGuid = &decoder.guid, sizes.dwWidth = kW, sizes.dwHeight = kH;
    mc.GetMoCompBuffInfo(&sizes);
    ASSERT_EQ(sizes.ddRVal, DD_OK);
    DD_CREATEMOCOMPDATA create{&local, &decoder, &decoder.guid, kW, kH, {}, nullptr, 0, 0};
    mc.CreateMoComp(&create);
    ASSERT_EQ(create.ddRVal, DD_OK);
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_VIDEOMEMORY, 720, 960);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = fourcc(FOURCC_SUBF);
    std::vector<Surface*> made;
    ASSERT_EQ(rt_->create_surfaces(d, 1, made), DD_OK);
    Surface* sub = made[0];
    auto render = [&](DWORD function, const void* input, DWORD size) {
        DDMCBUFFERINFO info{sizeof info, &sub->local, 0, 0, nullptr};
        DD_RENDERMOCOMPDATA r{&decoder, 1, &info, function, const_cast<void*>(input), size, nullptr, 0, 0};
        mc.RenderMoComp(&r);
        return r.ddRVal;
    };
    const std::vector<uint8_t> colours = private_palette();
    ASSERT_EQ(render(1u << 16, colours.data(), DWORD(colours.size())), DD_OK);

    // Twice the picture's size: the scaler zooms the graphic with it.
    const RECTL src{0, 0, LONG(kW), LONG(kH)}, dst{100, 50, 100 + 2 * LONG(kW), 50 + 2 * LONG(kH)};
    ASSERT_EQ(show(picture, src, dst), DD_OK);
    // The layer mixes before the overlay's colour controls: neutral ones judge its colours alone.
    adapter().overlay().reg(0, 0x2D) = 0;
    auto frame = [&] { return sim::scanout::compose(layers()); };
    const sim::scanout::Frame alone = frame();

    const ULONG shown_word = 0x80000000u, hidden_word = 0;
    std::vector<uint8_t> before;
    for (int seed : {0, 7}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> g = graphic(seed);
        std::copy(g.begin(), g.end(), vram + sub->global.fpVidMem);
        const FLATPTR drawn = sub->global.fpVidMem;
        ASSERT_EQ(render(1u << 17 | 1u << 20, &shown_word, sizeof shown_word), DD_OK);
        EXPECT_NE(sub->global.fpVidMem, drawn);  // the next graphic goes into the other buffer
        const sim::scanout::Frame blended = frame();
        EXPECT_EQ(misjudged(blended, alone, g, dst, kW, kH), 0);
        // The tolerance catches a broken rule of the layer, and the graphic shown before.
        EXPECT_GT(misjudged(blended, alone, g, dst, kW, kH, {.swap_nibbles = true}), 1000);
        EXPECT_GT(misjudged(blended, alone, g, dst, kW, kH, {.unscaled = true}), 1000);
        EXPECT_GT(misjudged(blended, alone, g, dst, kW, kH, {.opaque = true}), 1000);
        if (!before.empty()) {
            EXPECT_GT(misjudged(blended, alone, before, dst, kW, kH), 1000);
        }
        before = g;
    }
    // Hidden, the picture alone again.
    ASSERT_EQ(render(1u << 17, &hidden_word, sizeof hidden_word), DD_OK);
    EXPECT_EQ(frame().pixels, alone.pixels);
    DD_DESTROYMOCOMPDATA destroy{&decoder, 0};
    mc.DestroyMoComp(&destroy);
    rt_->destroy_surface(sub);
}

}  // namespace
}  // namespace lomvex::testing
