// Recognition of the benchmark sequence on the real orvane: the flip window that arms it, the four
// indexed triangle lists it compares, the filter code it ends with, and the lock where it is
// reported while the frame stays what was drawn.
#include "d3d_draw_fixture.h"
#include "lomvex/d3d/d3d.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;

sim::orvane::Config device(USHORT id) {
    sim::orvane::Config c;
    c.device_id = id;
    return c;
}

// One of the sequence's commands: its triangle count and the positions it compares.
struct Step {
    WORD n;
    std::vector<TLVertex> vertices;
};

TLVertex at(float x, float y) { return tl(x, y, 0.5f, 0xFFFFFFFF); }

std::vector<Step> sequence() {
    return {{2, {at(316.0f, 456.0f), at(324.0f, 0), at(0, 464.0f)}},
            {10, {at(159.5f, 455.5f), at(223.5f, 0), at(0, 467.5f)}},
            {2, {at(567.5f, 427.5f), at(610.5f, 407.5f), at(0, 0)}},
            {16, {at(165.5f, 5.5f), at(0, 13.5f), at(173.5f, 0)}}};
}

class Scene : public D3dDrawFixture {
protected:
    explicit Scene(USHORT id = 0x7C04) : D3dDrawFixture(false, device(id)) {}
    // The step's command as degenerate triangles: compared, drawing nothing.
    plat::dx::Dp2Result run(const Step& s, DWORD minFilter = D3DTEXF_LINEAR, DWORD mipFilter = D3DTEXF_POINT) {
        Dp2Writer w;
        w.texture_stage_state(0, D3DTSS_MINFILTER, minFilter).texture_stage_state(0, D3DTSS_MIPFILTER, mipFilter);
        w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, std::vector<WORD>(3 * s.n, 0));
        return draw(w, s.vertices);
    }
    static void flips(int n) {
        for (int i = 0; i < n; ++i) vCountSceneFlip();
    }
};

TEST_F(Scene, TheSequenceIsRecognisedAndReportedWhileTheFrameStaysAsDrawn) {
    ASSERT_TRUE(start_d3d());
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(rt_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain), DD_OK);
    for (int i = 0; i < 102; ++i) ASSERT_EQ(rt_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK) << i;
    EXPECT_EQ(gulFlipCount, 102u);
    const std::vector<Step> steps = sequence();
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(run(steps[i], D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC).ddrval, DD_OK);
        EXPECT_EQ(gbSceneCheckArmed, 1u);
        EXPECT_EQ(gul3DActivity, 2u);
        EXPECT_EQ(gulSceneState, i < 3 ? i + 2 : 0x302u);
    }
    gBenchPatterns[0] = gBenchPatterns[3] = 0x1000;
    const std::vector<uint8_t> screen(pdev()->pjVideoRam, pdev()->pjVideoRam + 640 * 457 * 4);
    const std::vector<uint8_t> drawn = rows(target_, 2);
    void* p = nullptr;
    ASSERT_EQ(rt_->lock(target_, nullptr, DDLOCK_WAIT, &p), DD_OK);
    ASSERT_EQ(rt_->unlock(target_), DD_OK);
    EXPECT_EQ(gulSceneState, 0u);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pdev()->pjVideoRam));
    EXPECT_EQ(rows(target_, 2), drawn);
    gBenchPatterns[0] = gBenchPatterns[3] = 0;
}

TEST_F(Scene, TheFlipWindowArmsOnceAndPrimitivesBetweenFlipsResetTheCount) {
    ASSERT_TRUE(start_d3d());
    // 105 flips miss the first window; the count goes on into the second.
    flips(105);
    vCheckSceneFlips(pdev());
    EXPECT_EQ(gbSceneCheckArmed, 0u);
    flips(196);
    EXPECT_EQ(gulFlipCount, 301u);
    vCheckSceneFlips(pdev());
    EXPECT_EQ(gbSceneCheckArmed, 1u);
    EXPECT_EQ(gulSceneState, 1u);
    EXPECT_EQ(gulFlipCount, 0u);
    // Armed, the count no longer moves.
    flips(3);
    EXPECT_EQ(gulFlipCount, 0u);
    vResetSceneDetection();
    // A primitive between flips: every later flip sets the count back to 0.
    flips(50);
    ASSERT_EQ(run(sequence()[0]).ddrval, DD_OK);
    EXPECT_EQ(gul3DActivity, 2u);
    flips(60);
    EXPECT_EQ(gulFlipCount, 0u);
}

TEST_F(Scene, AMismatchOrTooLittleVertexDataEndsTheRecognition) {
    ASSERT_TRUE(start_d3d());
    std::vector<Step> steps = sequence();
    struct Case {
        const char* what;
        Step step;
    } cases[] = {{"another count", {3, steps[0].vertices}},
                 {"another position", {2, {at(316.0f, 456.25f), at(324.0f, 0), at(0, 464.0f)}}},
                 {"vertex data shorter than the positions read", {2, {at(316.0f, 456.0f), at(324.0f, 0)}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gulSceneState = 1;
        run(c.step);
        EXPECT_EQ(gulSceneState, 0u);
    }
    // Outside the steps nothing changes.
    gulSceneState = 0x201;
    run(steps[0]);
    EXPECT_EQ(gulSceneState, 0x201u);
}

TEST_F(Scene, FilterCodesChooseTheReportedImage) {
    ASSERT_TRUE(start_d3d());
    // The first image's address switches the report off when 0; the chosen one's makes it silent.
    struct Case {
        ULONG code, first, chosen, image;
    } cases[] = {{0x201, 1, 1, 0}, {0x202, 1, 1, 1}, {0x301, 1, 1, 2}, {0x302, 1, 1, 3},
                 {0x303, 1, 1, kNoBenchmarkImage}, {0x302, 0, 1, kNoBenchmarkImage}, {0x302, 1, 0, kNoBenchmarkImage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code * 100 + c.first * 10 + c.chosen);
        for (ULONG& p : gBenchPatterns) p = c.chosen;
        gBenchPatterns[0] = c.first;
        gulSceneState = c.code;
        EXPECT_EQ(ulReportBenchmarkFrame(), c.image);
        EXPECT_EQ(gulSceneState, 0u);
    }
    for (ULONG& p : gBenchPatterns) p = 0;
}

// Chip code 16 arms at the window, but its scene is never looked for.
class SceneM57 : public Scene {
protected:
    SceneM57() : Scene(0x7C05) {}
};

TEST_F(SceneM57, OnlyTheIntegratedChipsLookForTheScene) {
    ASSERT_TRUE(start_d3d());
    flips(102);
    ASSERT_EQ(run(sequence()[0]).ddrval, DD_OK);
    EXPECT_EQ(gbSceneCheckArmed, 1u);
    EXPECT_EQ(gulSceneState, 0u);
}

}  // namespace
}  // namespace lomvex::testing
