// The DVD sub-picture as the display shows it over a decoded picture: a DXVA_ModeMPEG2_D decoder is
// given a palette, a bitmap, control commands (colours, contrasts, an area, colour changes) and a
// highlight; the chip's sub-picture engine mixes them into the overlay, and the shown frame is
// compared with the reference blend of those inputs (subpic_reference.h), within its tolerances.
#include <gtest/gtest.h>

#include "mocomp_fixture.h"
#include "subpic_reference.h"

namespace cordix::testing {
namespace {

constexpr DWORD kSize = kPictureWidth;  // a square picture

class SubPictureBlend : public MoCompFixture {
protected:
    void SetUp() override {
        MoCompFixture::SetUp();
        plat::dx::Surface* s = overlay(fourcc(format_), kSize, kSize);
        ASSERT_NE(s, nullptr);
        pictures_ = {s};
        DXVA_ConnectMode connect{DXVA_ModeMPEG2_D, 0};
        ASSERT_EQ(video_->create_decoder(DXVA_ModeMPEG2_D, pictures_, &connect, sizeof connect, decoder_), DD_OK);
        picture_ = synthetic(3);
        store(0, picture_);
    }
    static DXVA_BlendCombination blend_on() { return plat::dx::blend_over_picture(kSize, kSize); }
    // Loads the sub-picture, shows the picture through the overlay and returns the shown frame.
    sim::scanout::Frame show_with(const SubPicture& sp, const RECTL& dst) {
        EXPECT_EQ(show(pictures_[0], {0, 0, LONG(kSize), LONG(kSize)}, dst), DD_OK);
        const DXVA_Highlight h{1, sp.highlight_colors, sp.highlight_contrasts, sp.highlight};
        plat::dx::DxvaWriter w;
        w.palette(sp.palette)
            .bitmap(DXVA_DPXD_SURFACE_BUFFER, sp.dpxd(), DWORD(sp.width()), DWORD(sp.height()), SUBPIC_BITMAP_PITCH)
            .highlight(h)
            .control_commands(sp.commands())
            .blend(blend_on());
        EXPECT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), w.buffers()), DD_OK);
        next_frame();
        layers_ = chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight);
        return sim::scanout::compose(layers_);
    }
    int mismatches(const sim::scanout::Frame& frame, const SubPicture& sp, const Rules& rules, int* covered = nullptr) {
        EXPECT_EQ(layers_.overlays.size(), 1u);
        if (layers_.overlays.size() != 1) return -1;
        return sub_picture_mismatches(frame, layers_.overlays[0], sp, rules, picture_, covered);
    }
    mpeg::Picture picture_;
    sim::scanout::Layers layers_;
};

TEST_F(SubPictureBlend, TheShownFrameMatchesTheReferenceAtEachScale) {
    struct Case {
        const char* name;
        RECTL dst;
    } cases[] = {{"as large as the picture", {100, 80, 100 + LONG(kSize), 80 + LONG(kSize)}},
                 {"twice as large", {40, 40, 40 + 2 * LONG(kSize), 40 + 2 * LONG(kSize)}},
                 {"enlarged unevenly", {10, 20, 10 + 3 * LONG(kSize), 20 + 2 * LONG(kSize) + 17}}};
    const SubPicture sp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::scanout::Frame frame = show_with(sp, c.dst);
        int covered = 0;
        EXPECT_EQ(mismatches(frame, sp, Rules{}, &covered), 0);
        EXPECT_GT(covered, (sp.width() * sp.height()) / 2);  // most of the area shows
    }
}

// Each rule the comparison stands on: a reference that breaks it disagrees with the chip, beyond
// the tolerances.
TEST_F(SubPictureBlend, AReferenceWithABrokenRuleDisagrees) {
    const SubPicture sp;
    const sim::scanout::Frame frame = show_with(sp, {40, 40, 40 + 2 * LONG(kSize), 40 + 2 * LONG(kSize)});
    ASSERT_EQ(mismatches(frame, sp, Rules{}), 0);
    struct Case {
        const char* name;
        Rules rules;
    } cases[] = {{"no colour changes", {.colour_changes = false}},
                 {"no highlight", {.highlight = false}},
                 {"bitmap bytes read in the chip's order", {.dvd_pixel_order = false}},
                 {"palette chroma swapped", {.cb_before_cr = false}},
                 {"contrast as a fifteenth", {.contrast_plus_one = false}}};
    for (const Case& c : cases) EXPECT_GT(mismatches(frame, sp, c.rules), 100) << c.name;
}

TEST_F(SubPictureBlend, NothingIsMixedWhileTheDisplayIsOff) {
    const SubPicture sp;
    show_with(sp, {40, 40, 40 + 2 * LONG(kSize), 40 + 2 * LONG(kSize)});
    plat::dx::DxvaWriter stop;
    stop.control_commands({0, 0, 0, 0, SPU_STP_DSP, SPU_CMD_END}).blend(blend_on());
    ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), stop.buffers()), DD_OK);
    next_frame();
    layers_ = chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight);
    ASSERT_EQ(layers_.overlays.size(), 1u);
    EXPECT_FALSE(layers_.overlays[0].mix);
    SubPicture none = sp;
    none.area = {-10, -10, -10, -10};  // the reference without a sub-picture
    EXPECT_EQ(mismatches(sim::scanout::compose(layers_), none, Rules{}), 0);
}

}  // namespace
}  // namespace cordix::testing
