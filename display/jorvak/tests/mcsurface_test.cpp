// The decoder's work surfaces: the non-local buffer's life, the frames, tables and output frames each
// FourCC takes, and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "ddraw_fixture.h"
#include "jorvak/ddraw/mocomp.h"

namespace jorvak::testing {
namespace {

// Creates and destroys decoder surfaces on a simulated board, then compares the driver's
// bookkeeping with worked-out addresses, sizes and counts. A test starts a device, makes surfaces
// by FourCC through DirectDraw, reads the device record and the global gMoComp, and ends in
// finish(), which tears down and checks for leftovers. Because gMoComp outlives a device, a loop
// that starts several devices must finish one before it starts the next. The pool size below is
// 0xF00 pages of 4 KB, or 15 MB.
constexpr uint32_t kPoolPages = 0xF00, kMb = 0x100000;
constexpr HRESULT kUnhandled = HRESULT(0x8876FFFF);

// The tests read two places: the MOCOMPWORDS inside the device record, which goes with the device,
// and gMoComp, which finish() has to zero by hand.
class MoCompSurfaces : public DirectDrawFixture {
protected:
    // A 32-MB board whose miniport keeps the upper 16 MB for page blocks, in an overlay mode.
    bool begin(uint32_t family, ULONG bpp = 16, uint32_t extra_attributes = 0, bool overlay = true) {
        // The configuration is written before fresh() and start_dd(); pdev() is used only once
        // start_dd() has succeeded.
        mc_.family_id = family;
        mc_.video_memory = cc_.video_memory = 32u << 20;
        mc_.reserved_first = 16u << 20;
        mc_.outputs[0].devices = 1;  // the CRT only: no panel to ask about
        mc_.outputs[1].active = 0;   // and no second pipe
        // A plain assignment, not an OR: mc_ is kept between calls, so a flag such as 0x8000000
        // from one case would otherwise carry over into the next.
        for (auto& m : mc_.modes) m.driver_flags = (overlay ? 0x40000 : 0) | extra_attributes;
        fresh();
        if (!start_dd(bpp)) return false;
        // Set by hand since no test asks for the callbacks; while it is FALSE an "MCQ7" request
        // ends in DDERR_UNSUPPORTEDFORMAT, as the refusals test shows.
        pdev()->mc.bOffered = TRUE;  // the decoder's callbacks were handed out
        return true;
    }
    HRESULT make(DWORD fourcc, DWORD cx, DWORD cy, plat::dx::Surface** out = nullptr) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = fourcc;
        std::vector<plat::dx::Surface*> made;
        HRESULT hr = dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, cx, cy), pf), 1, made);
        // `out` is null after a failure, so a caller can test the pointer instead of the result.
        // Without `out` a surface that does get made is not handed back, which suits only requests
        // expected to fail.
        if (out) *out = made.empty() ? nullptr : made[0];
        return hr;
    }
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed creation is
    // recorded and the test runs on with a null pointer. Check the result before reading through
    // it.
    plat::dx::Surface* must(DWORD fourcc, DWORD cx, DWORD cy) {
        plat::dx::Surface* s = nullptr;
        EXPECT_EQ(make(fourcc, cx, cy, &s), DD_OK);
        return s;
    }
    const MOCOMPWORDS& mc() const { return pdev()->mc; }
    void finish() {
        // DirectDraw goes first, so that the node count is read after teardown.
        dd_.reset();
        EXPECT_EQ(gMoComp.cNodes, 0u);
        expect_clean();
        gMoComp = {};
    }
};

TEST_F(MoCompSurfaces, TheNonLocalBufferLivesFromTheFirstSurfaceToTheLast) {
    ASSERT_TRUE(begin(0x7F05));
    // The baseline is read before the first decoder surface; the same figure must come back when
    // the last one goes.
    ULONG pages = pdev()->cAgpPages;
    plat::dx::Surface* q7 = must(DECSURF_MCQ7, 720, 480);
    ASSERT_NE(q7, nullptr);
    EXPECT_TRUE(mc().bAgpPresent && mc().bAgpUsable);
    EXPECT_EQ(pdev()->cAgpPages, pages + kPoolPages);
    EXPECT_EQ(mp().private_blocks(), 1u);
    // Pages the chip reaches at their frame-buffer offset, the processor at its own address.
    uint8_t* vram = mp().chip().video_memory().data();
    EXPECT_EQ(mc().ulAgpLinear, ulAddr(vram + mc().ulAgpDevice));
    // The first and the last byte of the pool are read, the last at 15 MB - 1, so a fill that
    // stops short is noticed.
    EXPECT_EQ(vram[mc().ulAgpDevice], 0x35);
    EXPECT_EQ(vram[mc().ulAgpDevice + kPoolPages * 4096 - 1], 0x35);
    // The four frames at 0 to 3 MB of it; each row of four addresses steps by a plane of row x height.
    ULONG row = 768 * 3 / 2;
    // 720 rounds up to 768, a multiple of 64, so a row is 1152 bytes and the step between
    // addresses is 1152 x 480 = 552960 bytes.
    for (ULONG i = 0; i < 4; ++i)
        for (ULONG p = 0; p < 4; ++p) {
            // Adding 2047 and masking rounds up to 2 KB: an offset of 0x100 becomes 0x800. The
            // device and processor views are rounded separately, so they name the same byte only
            // while both bases have equal low 11 bits.
            EXPECT_EQ(gMoComp.aulFrameDev[i][p], ((mc().ulAgpDevice + i * kMb + 2047) & ~2047u) + p * row * 480) << i << p;
            EXPECT_EQ(gMoComp.aulFrameCpu[i][p], ((mc().ulAgpLinear + i * kMb + 2047) & ~2047u) + p * row * 480) << i << p;
        }
    EXPECT_EQ(mc().cjAgpUsed, 4 * kMb);
    // The pitch rounds less than the frames do: 736 pixels of two bytes are 1472 bytes, against
    // the 768 used for the rows above.
    EXPECT_EQ(q7->global.lPitch, 2 * (720 + 16));  // bit 4 of 720 is set
    EXPECT_EQ(q7->global.ddpfSurface.dwRGBBitCount, 16u);
    ASSERT_NE(mc().pulRecord, nullptr);
    const ULONG* r = mc().pulRecord;
    EXPECT_EQ(r[0], 0xE4u);
    EXPECT_EQ(r[13], row);
    EXPECT_EQ(r[18], gMoComp.aulFrameCpu[0][0]);
    // Lines above bit 12, width in units of 16 below: 480 and 48 give 0x1E0030.
    EXPECT_EQ(r[31], (480u << 12) | (768 >> 4));
    EXPECT_EQ(r[32], 5u);  // width short of its 64 rounding
    EXPECT_EQ(r[36], 2u * 48);
    EXPECT_EQ(r[37], r[3] + 0xA0000);

    plat::dx::Surface* bb = must(DECSURF_MCBB, 720, 480);
    plat::dx::Surface* b2 = must(DECSURF_MCB2, 720, 480);
    // "MCB2" takes no memory of its own but names frame 0, already counted in the first 4 MB. The
    // two surfaces together therefore add just one megabyte.
    EXPECT_EQ(b2->global.fpVidMem, gMoComp.aulFrameCpu[0][0]);
    EXPECT_EQ(mc().cSurfaces, 3u);
    EXPECT_EQ(mc().cjAgpUsed, 5 * kMb);

    // The surface that brought the buffer into being goes first. The buffer must stay while "MCBB"
    // is left, which shows that its life hangs on the count and not on "MCQ7".
    EXPECT_EQ(dd_->destroy_surface(q7), DD_OK);
    EXPECT_EQ(dd_->destroy_surface(b2), DD_OK);
    EXPECT_TRUE(mc().bAgpPresent);
    EXPECT_EQ(dd_->destroy_surface(bb), DD_OK);
    EXPECT_FALSE(mc().bAgpPresent);
    EXPECT_EQ(pdev()->cAgpPages, pages);
    EXPECT_EQ(mp().private_blocks(), 0u);
    finish();
}

TEST_F(MoCompSurfaces, RefusalsLeaveTheCountsAndTheMiniportAsTheyWere) {
    struct Case {
        const char* name;
        // Kept as a function because it changes the running device, the miniport or a global: it
        // has to run after begin(), not while the table is built.
        std::function<void()> arrange;
        HRESULT expected;
    };
    const Case cases[] = {
        {"miniport refuses the pages", [this] { mp().fail(0x2325C0); }, DDERR_OUTOFVIDEOMEMORY},
        {"pages the processor cannot reach", [this] { mp().config().unmapped_pages = true; },
         DDERR_OUTOFVIDEOMEMORY},
        {"a decoder object exists", [] { gMoComp.bObject = TRUE; }, E_OUTOFMEMORY},
        {"the callbacks were never handed out", [this] { pdev()->mc.bOffered = FALSE; },
         DDERR_UNSUPPORTEDFORMAT},
        {"no second system buffer for the first frames", [] { plat::nt::pool_fail_nth(3); }, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin(0x7F05));
        ULONG pages = pdev()->cAgpPages;
        c.arrange();
        EXPECT_EQ(make(DECSURF_MCQ7, 720, 480), c.expected);
        // The flag is global, so it is cleared before teardown and cannot reach the next case.
        gMoComp.bObject = FALSE;
        EXPECT_EQ(pdev()->cAgpPages, pages);
        EXPECT_EQ(mc().cSurfaces, 0u);
        EXPECT_EQ(mc().cMcq7, 0u);
        EXPECT_EQ(mp().private_blocks(), 0u);
        finish();
    }
}

TEST_F(MoCompSurfaces, OutputFramesShareThreeReferenceFramesUntilTheLastGoes) {
    ASSERT_TRUE(begin(0x7F03));
    // Read before any output exists, so the last comparison covers the outputs and the reference
    // frames together.
    ULONG free_before = pdev()->cjHeapFree;
    std::vector<plat::dx::Surface*> outputs;
    for (int i = 0; i < 5; ++i) outputs.push_back(must(DECSURF_MCUN, 720, 480));
    ASSERT_NE(outputs[0], nullptr);
    const DD_SURFACE_GLOBAL& g = outputs[0]->global;
    EXPECT_EQ(g.lPitch, 1536);  // 720 rounds to 768 pixels of two bytes
    // 768 x 3 / 2, which is not the pitch: that counts two bytes a pixel and gives 1536.
    EXPECT_EQ(g.dwBlockSizeX, 1152u);
    EXPECT_EQ(g.dwBlockSizeY, 480u);
    EXPECT_EQ(g.ddpfSurface.dwRGBBitCount, 16u);
    auto* p = reinterpret_cast<SURFPRIV*>(g.dwReserved1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g.fpVidMem, p->poh->ulAlignedOffset);
    // 768 / 64 = 12 units; the word below is 3072 - 135 = 2937.
    EXPECT_EQ(gMoComp.ulWidthUnits, 12u);
    EXPECT_EQ(gMoComp.ulWidthWord, 4u * 768 - 0x87);
    // Reference frames start as mid-grey chroma on this family.
    for (const MCNODE& n : gMoComp.aRef) {
        ASSERT_NE(n.poh, nullptr);
        // The node's width is in desktop pixels, so it is multiplied by the pixel size: 768 x 2 at
        // 16 bpp.
        EXPECT_EQ(n.poh->cx * pdev()->cjPelSize, 1536u);
        const auto* pul = reinterpret_cast<const uint32_t*>(n.poh->pvCpu);
        EXPECT_EQ(pul[0], 0x7F007F00u);
        // The last whole word of the node, so the fill has to cover its full size and not just the
        // visible part.
        EXPECT_EQ(pul[n.poh->cjSize / 4 - 1], 0x7F007F00u);
    }
    EXPECT_EQ(mc().cMcun, 5u);
    EXPECT_TRUE(pdev()->flStatus & STAT_STREAMS_ON);
    // A sixth is left to the runtime, and going again it takes nothing of the decoder's.
    plat::dx::Surface* sixth = nullptr;
    // The result is left unchecked on purpose: whether or not the runtime makes the surface, the
    // decoder's count must stay at five.
    make(DECSURF_MCUN, 720, 480, &sixth);
    EXPECT_EQ(mc().cMcun, 5u);
    if (sixth) {
        EXPECT_EQ(dd_->destroy_surface(sixth), DD_OK);
    }
    EXPECT_EQ(mc().cMcun, 5u);

    // Stops one short, so that four outputs go and the fifth alone must hold the reference frames.
    for (size_t i = 0; i + 1 < outputs.size(); ++i) EXPECT_EQ(dd_->destroy_surface(outputs[i]), DD_OK);
    EXPECT_NE(gMoComp.aRef[0].poh, nullptr);
    EXPECT_EQ(dd_->destroy_surface(outputs.back()), DD_OK);
    EXPECT_EQ(gMoComp.aRef[0].poh, nullptr);
    EXPECT_EQ(pdev()->cjHeapFree, free_before);
    EXPECT_FALSE(mc().bAgpPresent);
    EXPECT_FALSE(pdev()->flStatus & STAT_STREAMS_ON);
    finish();
}

TEST_F(MoCompSurfaces, TheFirstFamilyClearsItsReferenceFramesAndKeepsThemBelowEightMegabytes) {
    ASSERT_TRUE(begin(0x7F05));
    plat::dx::Surface* s = must(DECSURF_MCUN, 720, 200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->global.dwBlockSizeY, 256u);  // at least 256 lines on this family
    for (const MCNODE& n : gMoComp.aRef) {
        ASSERT_NE(n.poh, nullptr);
        // The end of the node is compared, not its start: a frame that begins below 8 MB but runs
        // past it would fail.
        EXPECT_LE(n.poh->ulOffset + n.poh->cjSize, 0x800000u);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(n.poh->pvCpu)[0], 0u);
    }
    EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    // With the heap below 8 MB taken, the frames cannot be placed where the decoder reaches them.
    std::vector<plat::dx::Surface*> fill;
    // At 16 bpp a step takes 1024 x 256 x 2 = 512 KB. Stopping just under 9 MB leaves plenty of
    // memory free, so the refusal that follows comes from where the space lies and not from how
    // much there is. The surface is stored before the break so that it is destroyed below.
    while (plat::dx::Surface* o = offscreen(1024, 256)) {
        fill.push_back(o);
        if (pdev()->cjHeapFree < 0x900000) break;
    }
    EXPECT_EQ(make(DECSURF_MCUN, 720, 480), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mc().cMcun, 0u);
    // Nodes obtained before the refusal must have been given back as well.
    EXPECT_EQ(gMoComp.cNodes, 0u);
    for (auto* o : fill) dd_->destroy_surface(o);
    finish();
}

TEST_F(MoCompSurfaces, SubpictureTablesTakeTheirHeightClass) {
    struct Case {
        DWORD cy;
        ULONG lines;
    };
    // 256 wide: the padded height is 578 for 572 lines and 579 for 573.
    for (const Case& c : {Case{572, 576}, Case{573, 1024}}) {
        SCOPED_TRACE(c.cy);
        ASSERT_TRUE(begin(0x7F06));
        // "MCQ7" has to come first, since "MCSP" is refused until its record exists.
        plat::dx::Surface* q7 = must(DECSURF_MCQ7, 256, c.cy);
        plat::dx::Surface* sp = must(DECSURF_MCSP, 256, c.cy);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->global.lPitch, 256);
        for (const MCNODE& n : gMoComp.aspTable) {
            ASSERT_NE(n.poh, nullptr);
            EXPECT_EQ(n.poh->cy, c.lines);
            EXPECT_EQ(n.poh->cx * pdev()->cjPelSize, 512u);
        }
        // This family has a second wide node; the palettes lie 2 KB apart in the small one.
        EXPECT_NE(gMoComp.aspWide[1].poh, nullptr);
        EXPECT_EQ(gMoComp.aulWideDev[0] % 2048, 0u);
        // Three gaps of 0x800 between the first and the fourth palette, 0x1800 in all.
        EXPECT_EQ(gMoComp.aulPaletteDev[3] - gMoComp.aulPaletteDev[0], 3u * 0x800);
        EXPECT_NE(gMoComp.pvSpWork, nullptr);
        EXPECT_EQ(gMoComp.ulSpWord, 0xF72u);
        EXPECT_EQ(dd_->destroy_surface(sp), DD_OK);
        // The tables go with the subpicture surface, while "MCQ7" still holds the non-local
        // buffer.
        EXPECT_EQ(gMoComp.aspTable[0].poh, nullptr);
        EXPECT_EQ(dd_->destroy_surface(q7), DD_OK);
        finish();
    }
}

TEST_F(MoCompSurfaces, RequestsTheDecoderCannotServe) {
    ASSERT_TRUE(begin(0x7F05));
    // Before the first "MCQ7" there is no record to fill and no frame to name.
    EXPECT_EQ(make(DECSURF_MCSP, 720, 480), E_OUTOFMEMORY);
    EXPECT_EQ(make(DECSURF_MCB2, 720, 480), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(mc().bAgpPresent);
    plat::dx::Surface* q7 = must(DECSURF_MCQ7, 720, 480);
    std::vector<plat::dx::Surface*> frames;
    // There are four frames, so four "MCB2" surfaces use them up in order and the fifth is
    // refused.
    for (int i = 0; i < 4; ++i) frames.push_back(must(DECSURF_MCB2, 720, 480));
    EXPECT_EQ(frames[3]->global.fpVidMem, gMoComp.aulFrameCpu[3][0]);
    EXPECT_EQ(make(DECSURF_MCB2, 720, 480), DDERR_OUTOFVIDEOMEMORY);
    // The subpicture set of this family lies in the non-local buffer behind the frames.
    plat::dx::Surface* sp = must(DECSURF_MCSP, 720, 480);
    // The frames fill 0 to 4 MB; the work area follows at 4 MB, the first subpicture at 5 MB, and
    // palette 1 lies 2 KB past 9 MB, all inside the 15 MB pool.
    EXPECT_EQ(gMoComp.ulWorkDev, mc().ulAgpDevice + 4 * kMb);
    EXPECT_EQ(gMoComp.aulSubpicDev[0], mc().ulAgpDevice + 5 * kMb);
    EXPECT_EQ(gMoComp.aulPaletteDev[1], mc().ulAgpDevice + 9 * kMb + 0x800);
    EXPECT_EQ(gMoComp.ulSpWord, 0xF79u);
    for (auto* f : frames) EXPECT_EQ(dd_->destroy_surface(f), DD_OK);
    EXPECT_EQ(dd_->destroy_surface(sp), DD_OK);
    // This is the last decoder surface, so the buffer goes with it and "MCBB" below has to start a
    // new one.
    EXPECT_EQ(dd_->destroy_surface(q7), DD_OK);
    // A new non-local buffer holds no frames: "MCB2" waits for the next "MCQ7".
    plat::dx::Surface* bb = must(DECSURF_MCBB, 720, 480);
    EXPECT_TRUE(mc().bAgpPresent);
    EXPECT_EQ(make(DECSURF_MCB2, 720, 480), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dd_->destroy_surface(bb), DD_OK);
    finish();
}

TEST_F(MoCompSurfaces, APanelWithAShortAnswerAndASecondPipeLeaveTheSurfaceToTheRuntime) {
    struct Case {
        const char* name;
        uint32_t devices;
        uint8_t iga2;
        uint32_t panel_word;
        bool decoder;
    };
    // 59 and 60 straddle the limit for the panel. The third case keeps the good answer of 60 and
    // drives a CRT, so only the second pipe can turn the decoder away.
    const Case cases[] = {
        {"panel answering 59", 2, 0, 59, false},
        {"panel answering 60", 2, 0, 60, true},
        {"second pipe active", 1, 1, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> answer(12, 0);
        // The panel word sits in bytes 4 to 7 of a 12-byte answer; the rest stays zero.
        std::memcpy(answer.data() + 4, &c.panel_word, 4);
        mc_.answers[0x2325CC] = answer;
        // begin() would set one CRT and no second pipe again, so this test repeats its setup with
        // its own outputs.
        mc_.outputs[0].devices = c.devices;
        mc_.outputs[1].active = c.iga2;
        mc_.family_id = 0x7F05;
        mc_.video_memory = cc_.video_memory = 32u << 20;
        mc_.reserved_first = 16u << 20;
        for (auto& m : mc_.modes) m.driver_flags |= 0x40000;
        fresh();
        ASSERT_TRUE(start_dd(16));
        pdev()->mc.bOffered = TRUE;
        plat::dx::Surface* s = nullptr;
        HRESULT hr = make(DECSURF_MCUN, 720, 480, &s);
        EXPECT_EQ(mc().cMcun, c.decoder ? 1u : 0u);
        // When the decoder steps aside the result belongs to the runtime, so only the count is
        // checked in those cases.
        if (c.decoder) {
            EXPECT_EQ(hr, DD_OK);
        }
        if (s) dd_->destroy_surface(s);
        finish();
    }
}

TEST_F(MoCompSurfaces, WhatTheModeAndADecoderObjectAllow) {
    struct Case {
        const char* name;
        uint32_t attributes;
        bool overlay, object;
        DWORD fourcc;
        HRESULT expected;
    };
    constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
    // The same obstacle gives a different result by FourCC: without overlay hardware "MCQ7" is
    // still made while "MCUN" is refused, and beside a decoder object "MCUN" ends in E_OUTOFMEMORY
    // but YV12 in DDERR_NOOVERLAYHW.
    const Case cases[] = {
        {"work surface without overlay hardware", 0, false, false, DECSURF_MCQ7, DD_OK},
        {"output without overlay hardware", 0, false, false, DECSURF_MCUN, DDERR_NOOVERLAYHW},
        {"output without non-local memory", 0x8000000, true, false, DECSURF_MCUN, E_NOTIMPL},
        {"work surface without non-local memory", 0x8000000, true, false, DECSURF_MCQ7, DDERR_OUTOFVIDEOMEMORY},
        {"another overlay format beside a decoder", 0, true, true, kYv12, DDERR_NOOVERLAYHW},
        {"an output beside a decoder", 0, true, true, DECSURF_MCUN, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin(0x7F05, 16, c.attributes, c.overlay));
        // Set after begin(), once the device is up, and cleared again before the surface is
        // destroyed.
        gMoComp.bObject = c.object;
        plat::dx::Surface* s = nullptr;
        EXPECT_EQ(make(c.fourcc, 720, 480, &s), c.expected);
        gMoComp.bObject = FALSE;
        if (s) {
            EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
        }
        // Holds for both outcomes: a refused request never counted, and a created surface has just
        // been destroyed.
        EXPECT_EQ(mc().cSurfaces, 0u);
        finish();
    }
}

}  // namespace
}  // namespace jorvak::testing
