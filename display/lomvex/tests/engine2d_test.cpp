// The 2D engine's queue credit, idle wait and CPU-blit ring against the model's status word, and
// every wait ending on the virtual clock when the engine never answers.
#include "fixture.h"

namespace lomvex::testing {
namespace {

constexpr uint32_t kIdle = 0xE0000000;

class Engine : public PixelFixture {
protected:
    void SetUp() override {
        PixelFixture::SetUp();
        begin(1024, 768, 32);
    }
};

TEST_F(Engine, QueueCreditSparesStatusReadsUntilItFallsShort) {
    PDEV* p = pdev();
    p->ulQueueFree = 100;
    uint32_t reads = engine().status_reads();
    vQueueReserve(p, 9);
    EXPECT_EQ(engine().status_reads(), reads);
    EXPECT_EQ(p->ulQueueFree, 91u);
    engine().script_status({50 | kIdle, 100 | kIdle, 112 | kIdle});
    vQueueReserve(p, 80);
    EXPECT_EQ(engine().status_reads(), reads + 3);
    EXPECT_EQ(p->ulQueueFree, 32u);
    EXPECT_TRUE(bQueueHasRoom(p, 0x7FFF));
    engine().set_free_entries(10);
    EXPECT_FALSE(bQueueHasRoom(p, 11));
}

TEST_F(Engine, IdleWaitNeedsTwoIdleReads) {
    engine().script_status({0x100, 0x100 | kIdle, 0x100 | 0xC0000000, kIdle | 5, kIdle});
    uint32_t reads = engine().status_reads();
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(engine().status_reads(), reads + 4);
}

TEST_F(Engine, EveryWaitEndsWhenTheEngineHangs) {
    PDEV* p = pdev();
    engine().set_idle(false);
    engine().set_free_entries(0);
    engine().set_slots_in_use(31);
    plat::nt::clear_debug_output();
    vWaitEngineIdle(p);
    p->ulQueueFree = 0;
    vQueueReserve(p, 8);
    p->pGlobal->ulFreeBltSlots = 0;
    BYTE* slot = pjNextBltSlot(p);
    EXPECT_EQ(slot, p->pjBltBuffer + p->iBltSlot * 0x2000);
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 0u);
    std::string out = printed();
    EXPECT_NE(out.find("2D engine hung: not idle"), std::string::npos);
    EXPECT_NE(out.find("2D engine hung: no command-queue room"), std::string::npos);
    EXPECT_NE(out.find("2D engine hung: no CPU-blit slot"), std::string::npos);
}

TEST_F(Engine, RingSlotsAreCountedThroughTheSharedBlock) {
    PDEV* p = pdev();
    // After a mode set the count is 0: the first upload reads how many slots are in use.
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 0u);
    engine().script_status({kIdle | 31u << 24, kIdle | 31u << 24, kIdle | 5u << 24});
    uint32_t reads = engine().status_reads();
    ULONG before = p->iBltSlot;
    pjNextBltSlot(p);
    EXPECT_EQ(engine().status_reads(), reads + 3);
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 25u);
    EXPECT_EQ(p->iBltSlot, (before + 1) & 31);
}

TEST_F(Engine, SlotPitchAndRowsPerSlot) {
    struct Case {
        LONG cx, cy;
        size_t ops;
        uint32_t pitch;
    } cases[] = {{1, 600, 2, 16}, {2000, 3, 3, 8000}, {100, 20, 1, 400}};
    for (const Case& c : cases) {
        plat::gdi::Bitmap src(c.cx, c.cy, BMF_32BPP);
        engine().clear_ops();
        POINTL pt = {0, 0};
        RECTL r = {0, 0, c.cx, c.cy};
        ASSERT_TRUE(DrvCopyBits(screen(), src.so(), nullptr, nullptr, &r, &pt));
        ASSERT_EQ(engine().ops().size(), c.ops) << c.cx;
        EXPECT_EQ(engine().ops()[0].src_pitch & 0xFFFF, c.pitch);
        EXPECT_EQ(engine().ops()[0].command, 0x3CC10u);
    }
}

// A fill of one value (a solid pattern through a raster operation of the pattern alone) sets, byte for
// byte, what the same fill sets with a monochrome pattern of all ones, which the engine draws pixel by
// pixel: either direction, clipping, the row limit, pixels left of the surface and past the end of
// video memory (one fault for the operation either way).
TEST_F(Engine, AFillOfOneValueSetsWhatAPatternOfThatValueSets) {
    using namespace sim::orvane::reg2d;
    using namespace sim::orvane::cmd2d;
    sim::RegisterWindow& regs = adapter().registers();
    sim::RegisterWindow& vram = adapter().frame_buffer();
    const uint32_t end = vram.size();
    const auto xy = [](int32_t x, int32_t y) { return uint32_t(x & 0xFFFF) << 16 | uint32_t(y & 0xFFFF); };
    struct Case {
        uint32_t depth, command, rop, addr, pitch;
        int32_t x, y, w, h;
        int32_t clip[4];  // left, top, right, bottom
    } cases[] = {
        {0xC0, kXInc | kYInc, 0xF0, 0x10000, 4096, 10, 5, 37, 9, {}},
        {0x80, 0, 0x0F, 0x20000, 2048, 50, 20, 30, 6, {}},
        {0x00, kXInc | kYInc | kClip, 0xF0, 0x30000, 1024, 0, 0, 60, 10, {12, 3, 40, 7}},
        {0x00, kXInc | kClip, 0xFF, 0x30000, 1024, -20, 4, 30, 3, {0, 0, 100, 100}},
        {0xC0, kXInc | kYInc | kClip, 0xF0, 0x40000, 4096, -20, 4, 10, 3, {-15, 0, -12, 100}},
        {0xC0, kXInc | kYInc | kClip, 0x00, 0x40000, 4096, -20, 4, 30, 3, {-30, 0, -25, 100}},
        {0x80, kXInc | kYInc, 0xF0, 0x50000, 2048 | 8u << 16, -5, 5, 10, 6, {}},
        {0xC0, kXInc | kYInc, 0xF0, end - 40, 4096, 5, 0, 10, 2, {}},
        {0x00, kYInc, 0xF0, end - 16, 64, 30, 0, 40, 1, {}},
    };
    int changed = 0;
    size_t faulted = 0;
    for (const Case& c : cases) {
        const uint64_t lo = c.addr >= 0x8000 ? c.addr - 0x8000 : 0;
        const uint64_t hi = std::min<uint64_t>(end, c.addr + uint64_t(c.y + c.h + 1) * (c.pitch & 0xFFFF) + 0x8000);
        const auto fill = [&](uint32_t extra) {
            for (uint64_t i = lo; i < hi; ++i) vram.data()[i] = uint8_t(i * 131 + 7);
            regs.poke(kColorDepth, c.depth, 1);
            regs.poke(kDstAddr, c.addr);
            regs.poke(kDstPitch, c.pitch);
            regs.poke(kDstXY, xy(c.x, c.y));
            regs.poke(kSize, uint32_t(c.h) << 16 | uint32_t(c.w));
            regs.poke(kPatFore, 0x89ABCDEF);
            regs.poke(kPatBack, 0x01234567);
            regs.poke(kMonoPattern, 0xFFFFFFFF);
            regs.poke(kMonoPattern + 4, 0xFFFFFFFF);
            regs.poke(kClipLeftTop, xy(c.clip[1], c.clip[0]));
            regs.poke(kClipRightBottom, xy(c.clip[3], c.clip[2]));
            regs.poke(kCommand, c.command | extra | c.rop << 8);
            const size_t faults = engine().faults().size();
            regs.write(kTrigger, 0, 4);
            return std::make_pair(std::vector<uint8_t>(vram.data() + lo, vram.data() + hi), engine().faults().size() - faults);
        };
        std::vector<uint8_t> before(hi - lo);
        for (uint64_t i = lo; i < hi; ++i) before[i - lo] = uint8_t(i * 131 + 7);
        const auto solid = fill(0), patterned = fill(kMonoPatternBit);
        const size_t at = &c - cases;
        EXPECT_EQ(solid.second, patterned.second) << "case " << at;
        EXPECT_TRUE(solid.first == patterned.first) << "case " << at;
        changed += solid.first != before;
        faulted += solid.second;
    }
    // Two cases draw nothing in memory (every pixel left of the surface, or clipped away); four fault.
    EXPECT_EQ(changed, 7);
    EXPECT_EQ(faulted, 4u);
    engine().clear_faults();
}

}  // namespace
}  // namespace lomvex::testing
