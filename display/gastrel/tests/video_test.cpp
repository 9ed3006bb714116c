// The video library through the runtime: the decode surface's creation and refusals, the interface
// blocks a lock fills, the decoder's command list (preamble, submission, a count past its room), the
// presentation of frames and fields on the overlay as the chip shows them, and the field fetch.
#include <cstring>
#include <memory>
#include <vector>

#include "fixture.h"
#include "gastrel/ddraw/overlay.h"
#include "gastrel/video/vl.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "sim/mocomp_packets.h"
#include "sim/scanout.h"

namespace gastrel::testing {
namespace {

using plat::dx::Surface;

class VideoLibrary : public DeviceFixture {
protected:
    using DeviceFixture::DeviceFixture;
    void SetUp() override {
        DeviceFixture::SetUp();
        mp_->config().user_views = true;  // the decoder reaches what it is given
        ASSERT_TRUE(start(1024, 768, 32));
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable());
        dd_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
        video_ = std::make_unique<plat::dx::Video>(*dd_);
    }
    void TearDown() override {
        video_.reset();
        dd_.reset();
        DeviceFixture::TearDown();
    }
    static DDSURFACEDESC desc(DWORD cx, DWORD cy) {
        return plat::dx::with_format(plat::dx::describe(DDSCAPS_OVERLAY, cx, cy), plat::dx::fourcc_format(fcc('M', '2', 'R', '4')));
    }
    Surface* make(DWORD cx, DWORD cy, HRESULT want = DD_OK) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(desc(cx, cy), 1, made), want);
        return made.empty() ? nullptr : made[0];
    }
    VLCONTEXT* vl() const { return static_cast<VLCONTEXT*>(pHILGetVideoContext(pdev())); }
    // Locks the surface as the decoder does and takes the two blocks it points to.
    void lock(Surface* s) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, 0, &p), DD_OK);
        const ULONG* pul = static_cast<const ULONG*>(p);
        info_ = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pul[0]));
        request_ = reinterpret_cast<VLREQUEST*>(static_cast<ULONG_PTR>(pul[1]));
    }
    HRESULT unlock(Surface* s) { return dd_->unlock(s); }
    ULONG* list() const { return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(info_[6])); }
    // The decoder's view of frame store i's luma, and of its chroma lines.
    BYTE* luma(ULONG i) const { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(info_[8] + info_[27 + i])); }
    BYTE* chroma(ULONG i) const { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(info_[8] + info_[32 + i])); }
    HRESULT show(Surface* s, RECTL src, RECTL dst) { return video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW); }
    ULONG reg(ULONG r) { return chip_.registers(0).peek(r); }
    ULONG offset_of(const BYTE* pj) const { return ulAddress(pj) - ulAddress(pdev()->pHw->pjVideoMemory); }

    std::unique_ptr<plat::dx::Runtime> dd_;
    std::unique_ptr<plat::dx::Video> video_;
    Surface* primary_ = nullptr;
    ULONG* info_ = nullptr;
    VLREQUEST* request_ = nullptr;
};

TEST_F(VideoLibrary, TheSurfaceBecomesTheInterfaceWithFiveFrameStores) {
    const LONG before = lDriverBytes();
    // The decoder runs in a process of its own, which keeps the mappings it was given until it ends.
    const ULONG pid = plat::gdi::current_process(), decoder = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(decoder));
    Surface* s = make(720, 480);
    ASSERT_NE(s, nullptr);
    VLCONTEXT* p = vl();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ulPitchY, 736u);
    EXPECT_EQ(p->ulHeight, 480u);
    EXPECT_EQ(p->cFrameStores, 5u);
    EXPECT_GE(p->hFrameStores->cjSize, 368001u + 5 * 1104 * 480);  // 578 / 720 is 0
    EXPECT_EQ(s->global.lPitch, VL_INTERFACE_BYTES);
    EXPECT_TRUE(pdev()->bOvFieldDriven);
    EXPECT_EQ(mp_->field_flips().scheduled()[0], 1u);  // the field timer was probed

    lock(s);
    // The blocks lie in the non-local interface block, at their offsets.
    EXPECT_EQ(ulAddress(info_), p->pvInfoBlockUser + VL_INFO_OFFSET);
    EXPECT_EQ(ulAddress(request_), p->pvInfoBlockUser + VL_REQUEST_OFFSET);
    EXPECT_EQ(info_[0], 296u);
    EXPECT_EQ(info_[2], 0x0146FF01u | 0x100000);
    EXPECT_EQ(info_[3], 9u);
    EXPECT_EQ(info_[4], 736u);
    EXPECT_EQ(info_[5], 736u);
    EXPECT_EQ(info_[17], p->pNonLocalTail);
    EXPECT_EQ(info_[18], p->apNonLocalBlocks[0]);
    EXPECT_EQ(info_[7], p->cjList / 4 - 56 - 334);
    for (ULONG i = 0; i < 5; ++i) {
        // Frames one behind the other: luma, then chroma lines with U before V.
        const ULONG ulY = offset_of(block(p->hFrameStores)) + i * 736 * 480 * 3 / 2;
        EXPECT_EQ(info_[27 + i], ulY & 0x1FFFFFF);
        EXPECT_EQ(info_[32 + i], (ulY + 736 * 480) & 0x1FFFFFF);
        EXPECT_EQ(info_[37 + i], (ulY + 736 * 480 + 368) & 0x1FFFFFF);
        EXPECT_EQ(luma(i)[736 * 480 - 1], 0);
        EXPECT_EQ(chroma(i)[0], 128);
    }
    ASSERT_EQ(unlock(s), DD_OK);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(vl(), nullptr);
    EXPECT_FALSE(pdev()->bOvFieldDriven);
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    ASSERT_TRUE(plat::gdi::process_destroy(decoder));
    EXPECT_EQ(lDriverBytes(), before);
    EXPECT_EQ(pdev()->cQSClients, 1u);  // DirectDraw's own
}

TEST_F(VideoLibrary, DestroyingTheSurfaceTakesTheDecodersViewsBack) {
    // The process that made the surface lives on: its views and their records must not wait for it.
    const LONG before = lDriverBytes();
    const size_t views = mp_->user_mappings();
    size_t objects = 0;
    for (int round = 0; round < 2; ++round) {
        Surface* s = make(720, 480);
        ASSERT_NE(s, nullptr);
        EXPECT_GE(mp_->user_mappings(), views + 3);  // work area, interface block, frame window
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
        EXPECT_EQ(mp_->user_mappings(), views) << round;
        EXPECT_EQ(lDriverBytes(), before) << round;
        if (round) {
            EXPECT_EQ(plat::gdi::live_driver_objects(), objects);  // nothing piles up
        }
        objects = plat::gdi::live_driver_objects();
    }
}

TEST_F(VideoLibrary, TheHeightRoundsToMacroblocksAndFourStoresMayDo) {
    Surface* s = make(720, 481);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vl()->ulHeight, 496u);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    // A picture whose five stores do not fit the free memory but four do.
    const ULONG cjFree = pdev()->LocalHeap.cjFree;
    const ULONG W = 2048, cjFour = 4 * W * 3 / 2;  // per line of height, four stores
    const ULONG H = ((cjFree - 400000) / cjFour - 16) & ~15u;
    ASSERT_GT(H, 0u);
    s = make(W, H);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vl()->cFrameStores, 4u);
    lock(s);
    EXPECT_EQ(info_[2], 0x0143FF01u | 0x100000);
    EXPECT_EQ(info_[31], 0u);  // no fifth store
    EXPECT_EQ(info_[36], 0u);
    EXPECT_EQ(info_[41], 0u);
    unlock(s);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
}

TEST_F(VideoLibrary, RefusalsLeaveNoContextBehind) {
    const LONG before = lDriverBytes();
    struct Case {
        const char* name;
        std::function<void()> inject;
        DWORD cx, cy, back, count;
        HRESULT want;
    } cases[] = {
        {"back buffers", [] {}, 64, 64, 1, 1, E_OUTOFMEMORY},
        {"no memory for the context", [] { plat::nt::pool_fail_nth(1); }, 64, 64, 0, 1, E_OUTOFMEMORY},
        {"no queue-server client", [this] { mp_->fail(0x2320A0, sim::miniport::kInvalidParameter, 0, 1); }, 64, 64, 0, 1, DDERR_OUTOFVIDEOMEMORY},
        {"no frame stores even for four", [] {}, 2048, 2048, 0, 1, DDERR_OUTOFVIDEOMEMORY},
        {"stores larger than a window", [] {}, 65535, 65535, 0, 1, DDERR_OUTOFVIDEOMEMORY},
        // The first of the request makes the context, the second is refused: the first goes with it.
        {"two in one request", [] {}, 64, 64, 0, 2, DDERR_OUTOFVIDEOMEMORY},
    };
    const size_t views = mp_->user_mappings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        DDSURFACEDESC d = desc(c.cx, c.cy);
        if (c.back) d.dwFlags |= DDSD_BACKBUFFERCOUNT, d.dwBackBufferCount = c.back;
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, c.count, made), c.want);
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(vl(), nullptr);
        EXPECT_EQ(pdev()->cQSClients, 1u);  // DirectDraw's own
        EXPECT_EQ(mp_->user_mappings(), views);
        EXPECT_EQ(lDriverBytes(), before);
    }
    // One decode surface per device: a second is refused and the first keeps its context.
    Surface* s = make(64, 64);
    VLCONTEXT* p = vl();
    make(64, 64, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(vl(), p);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    // A chip without the decoder has no such surfaces.
    pdev()->flMiniportCaps |= MPCAPS_NO_DECODER;
    make(64, 64, DDERR_INVALIDPIXELFORMAT);
}

TEST_F(VideoLibrary, WithoutTheNonLocalAreaTheBlocksLiveInTheSurface) {
    // Both non-local blocks cannot be mapped for the decoder.
    mp_->fail(0x2320A0, sim::miniport::kInvalidParameter, 1, 2);
    Surface* s = make(64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vl()->bNonLocal, 0u);
    lock(s);
    EXPECT_EQ(ulAddress(info_), s->global.fpVidMem + VL_INFO_OFFSET);
    EXPECT_EQ(info_[2], 0x0146FF01u);
    EXPECT_EQ(info_[17], 0u);
    unlock(s);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
}

// Video memory beyond one window: frame stores that would cross a window boundary are placed behind
// a pad block reaching up to it, and the pad is given back.
class WideMemory : public VideoLibrary {
protected:
    static sim::gastrel::Chip::Layout layout() {
        sim::gastrel::Chip::Layout l;
        l.video_memory_bytes = 48u << 20;
        return l;
    }
    WideMemory() : VideoLibrary(layout()) {}
};

TEST_F(WideMemory, FrameStoresThatWouldCrossAWindowMoveOffTheBoundary) {
    PDEV* p = pdev();
    const ULONG base = ulAddress(p->pHw->pjVideoMemory);
    // The heap places from the top: a filler down to 1 MB above the boundary leaves the five
    // 720 x 480 stores (3.1 MB) a first place across it.
    CH* probe = nullptr;
    const ULONG top = ulAddress(pHILAllocLocal(p, 4096, &probe, 1, 4096, 1)) - base + 4096;
    ASSERT_NE(probe, nullptr);
    bHILFreeVideoMemory(p, probe);
    CH* filler = nullptr;
    const ULONG cjFiller = top - VL_WINDOW - (1u << 20);
    ASSERT_NE(pHILAllocLocal(p, cjFiller, &filler, 1, cjFiller, 1), nullptr);
    const ULONG below = ulAddress(block(filler)) - base;  // the heap's own rounding moves it a little
    ASSERT_GT(below, VL_WINDOW);
    ASSERT_LT(below - VL_WINDOW, 2u << 20);
    const ULONG cjFree = p->LocalHeap.cjFree;
    Surface* s = make(720, 480);
    ASSERT_NE(s, nullptr);
    VLCONTEXT* v = vl();
    const ULONG off = ulAddress(block(v->hFrameStores)) - base, cj = v->hFrameStores->cjSize;
    EXPECT_LE(off ^ (off + cj - 1), 0x1FFFFFFu);  // inside one window
    EXPECT_EQ(v->ulWindowOffset, off & 0xFE000000);
    EXPECT_EQ(v->pjFrameWindow, base + (off & 0xFE000000));
    // The pad is gone again: only the stores were taken from local memory.
    EXPECT_EQ(p->LocalHeap.cjFree, cjFree - cj);
    lock(s);
    EXPECT_EQ(info_[27], off & 0x1FFFFFF);
    EXPECT_EQ(info_[8], v->pvFrameWindowUser);
    unlock(s);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    bHILFreeVideoMemory(p, filler);
}

TEST_F(VideoLibrary, TheDecodersListRunsBehindThePreamble) {
    Surface* s = make(720, 480);
    ASSERT_NE(s, nullptr);
    lock(s);
    ASSERT_NE(list(), nullptr);
    // The preamble sits in front of what the decoder is given.
    const ULONG* pre = list() - VL_PREAMBLE_DWORDS;
    EXPECT_EQ(pre[0], 0x1808u / 4);
    EXPECT_EQ(pre[18], 0x1644u / 4);
    EXPECT_EQ(pre[19], 1440u);
    EXPECT_EQ(pre[54], 0x1994u / 4);
    EXPECT_EQ(pre[55], 480u << 16 | 720u);
    // Two register writes of the decoder's own, then the submit.
    const ULONG mine[] = {0x15CC / 4, 0x00ABCDEF, 0x1A90 / 4, 0x00770000};
    std::memcpy(list(), mine, sizeof mine);
    request_->flRequest = VLR_SUBMIT;
    request_->cdwWritten = 4;
    request_->iFrameAfterSubmit = 3;
    chip_.clear_packets(0);
    ASSERT_EQ(unlock(s), DD_OK);
    EXPECT_EQ(request_->flRequest, 0u);  // cleared for the next request
    EXPECT_EQ(vl()->iFrameAfterSubmit, 3u);
    uQSSynchronize(pdev());
    EXPECT_EQ(reg(0x1644), 1440u);
    EXPECT_EQ(reg(0x1994), 480u << 16 | 720u);
    EXPECT_EQ(reg(0x15CC), 0x00ABCDEFu);
    EXPECT_EQ(reg(0x1A90), 0x00770000u);
    bool closed = false;
    for (const auto& k : chip_.packets(0)) closed |= k.type == 0 && k.header == 0x502 && k.body == std::vector<uint32_t>{0};
    EXPECT_TRUE(closed);
    EXPECT_TRUE(chip_.list_faults().empty());

    // A count beyond the room is not submitted: the list goes back, the next lock opens another.
    lock(s);
    list()[0] = 0x15CC / 4, list()[1] = 0x11111111;
    request_->flRequest = VLR_SUBMIT;
    request_->cdwWritten = info_[7] + 1;
    ASSERT_EQ(unlock(s), DD_OK);
    uQSSynchronize(pdev());
    EXPECT_EQ(reg(0x15CC), 0x00ABCDEFu);
    EXPECT_EQ(vl()->bListOpen, 0u);
    lock(s);
    EXPECT_NE(info_[6], 0u);
    EXPECT_NE(vl()->hList, 0u);
    unlock(s);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(VideoLibrary, TheDriverKeepsItsOwnPointersToTheBlocks) {
    Surface* s = make(64, 64);
    ASSERT_NE(s, nullptr);
    // Before the first lock the interface holds whatever the memory held: an unlock carries out nothing.
    std::memset(vl()->pjInterface, 0xFF, VL_INTERFACE_BYTES);
    const ULONG control = reg(0x540);
    DD_UNLOCKDATA u{};
    u.lpDD = dd_->directdraw();
    u.lpDDSurface = &s->local;
    EXPECT_EQ(dd_->surface_callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(reg(0x540), control);
    EXPECT_EQ(vl()->ulLastFrameWord, 0u);
    lock(s);
    // The decoder points the surface's words elsewhere: the driver still reads its own block.
    auto* words = reinterpret_cast<ULONG*>(s->global.fpVidMem);
    std::vector<ULONG> decoy(VL_REQUEST_BYTES / 4, 0xFFFFFFFF);
    words[0] = words[1] = ulAddress(decoy.data());
    request_->flRequest = VLR_SUBPIC_DISPLAY;
    request_->ulSubPicEnable = 1;
    ASSERT_EQ(unlock(s), DD_OK);
    EXPECT_NE(reg(0x540) & 2, 0u);
    EXPECT_EQ(request_->flRequest, 0u);
    EXPECT_EQ(decoy[1], 0xFFFFFFFFu);  // nothing written through the decoy
    lock(s);
    EXPECT_EQ(ulAddress(info_), ulAddress(decoy.data()));  // the decoder reads back what it wrote
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
}

TEST_F(VideoLibrary, BlockDataIsTakenIntoTheLocalBuffersAndCut) {
    Surface* s = make(64, 64);
    ASSERT_NE(s, nullptr);
    lock(s);
    VLCONTEXT* p = vl();
    BYTE* from = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(info_[18]));  // the block buffer to fill next
    std::memset(from, 0x5A, VL_NONLOCAL_BLOCK_BYTES);
    // Mask all set and a count of blocks far beyond the buffer: the copy stops at the local buffer.
    request_->flRequest = VLR_BLOCKS_TAKE;
    request_->ajBlockData[0] = 0x1 | 0x2;
    const ULONG count = 0x7FFFFFFF;
    std::memcpy(request_->ajBlockData + 4, &count, 4);
    BYTE* local = p->apLocalBlocks[0];
    std::memset(local, 0, VL_LOCAL_BLOCK_BYTES);
    ASSERT_EQ(unlock(s), DD_OK);
    EXPECT_EQ(local[0], 0xFF);
    EXPECT_EQ(local[VL_MASK_DWORDS * 4 - 1], 0xFF);
    EXPECT_EQ(p->apLocalBlocksHi[0][0], 0x5A);
    EXPECT_EQ(local[VL_LOCAL_BLOCK_BYTES - 1], 0x5A);
    EXPECT_EQ(p->flBlockData, 0x3u);
    // A pass hands the filled buffers to the chip: the decoder fills the other ones next.
    lock(s);
    request_->flRequest = VLR_BLOCKS_PASS;
    ASSERT_EQ(unlock(s), DD_OK);
    lock(s);
    EXPECT_EQ(info_[18], p->apNonLocalBlocks[1]);
    EXPECT_EQ(p->flBlockData, 0u);
    unlock(s);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
}

class Presented : public VideoLibrary {
protected:
    static constexpr ULONG kW = 64, kH = 48;
    void SetUp() override {
        VideoLibrary::SetUp();
        std::vector<Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary_ = made[0];
        s_ = make(kW, kH);
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(show(s_, {0, 0, LONG(kW), LONG(kH)}, {100, 100, 228, 196}), DD_OK);
        lock(s_);
        // A picture in frame store 2: luma ramps, U and V bands.
        const ULONG P = info_[4];
        for (ULONG y = 0; y < kH; ++y)
            for (ULONG x = 0; x < kW; ++x) luma(kFrame)[y * P + x] = BYTE(30 + 3 * x + (y & 1) * 90);
        for (ULONG y = 0; y < kH / 2; ++y)
            for (ULONG x = 0; x < kW / 2; ++x) chroma(kFrame)[y * P + x] = BYTE(60 + 5 * y), chroma(kFrame)[y * P + P / 2 + x] = BYTE(200 - 4 * x);
    }
    void TearDown() override {
        if (s_) dd_->destroy_surface(s_);
        VideoLibrary::TearDown();
    }
    // Pixels of the shown frame that differ from the same overlay over the frame store's lines of
    // `field` (-1 all of them) laid out as the decoder wrote them.
    int differences(int field) {
        sim::scanout::Layers layers = chip_.scanout(static_cast<uint32_t>(screen_ch()->lPitch), sim::scanout::Format::XRGB32, 1024, 768);
        if (layers.overlays.size() != 1) return -1;
        const sim::scanout::Frame frame = sim::scanout::compose(layers);
        sim::scanout::Overlay& o = layers.overlays[0];
        const ULONG P = info_[4];
        std::vector<uint8_t> bytes;
        const ULONG step = field < 0 ? 1 : 2, first = field < 0 ? 0 : ULONG(field);
        for (ULONG y = first; y < kH; y += step) bytes.insert(bytes.end(), luma(kFrame) + y * P, luma(kFrame) + y * P + P);
        for (ULONG y = first; y < kH / 2; y += step) bytes.insert(bytes.end(), chroma(kFrame) + y * P, chroma(kFrame) + y * P + P);
        o.source = sim::scanout::Surface::contiguous(bytes, 0, P, sim::scanout::Format::IMC4, kW, kH / step);
        o.src = {0, 0, int32_t(kW), int32_t(kH / step)};
        o.field = -1;
        const sim::scanout::Frame want = sim::scanout::compose(layers);
        int wrong = 0;
        for (size_t i = 0; i < frame.pixels.size(); ++i) wrong += frame.pixels[i] != want.pixels[i];
        return wrong;
    }
    void present(ULONG frame_word) {
        request_->flRequest = VLR_SHOW;
        request_->ulFrameWord = frame_word | kFrame;
        ASSERT_EQ(unlock(s_), DD_OK);
        lock(s_);
    }
    static constexpr ULONG kFrame = 2;
    Surface* s_ = nullptr;
};

TEST_F(Presented, AProgressiveFrameShowsTheWholeStore) {
    present(VLF_FRAME);
    EXPECT_EQ(vl()->iShowFrame, kFrame);
    EXPECT_EQ(vl()->fieldRec.ulFieldWord, 0x80000040u);
    EXPECT_EQ(pdev()->aulOvPlane[0], vl()->aulLuma[kFrame][0]);
    EXPECT_EQ(differences(-1), 0);
    // The same word again schedules nothing new but still shows the frame.
    present(VLF_FRAME);
    EXPECT_EQ(vl()->rPresent.bShowLater, 0u);
    EXPECT_EQ(differences(-1), 0);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(Presented, FieldsShowOneAfterTheOtherAtTheRefresh) {
    struct Case {
        const char* name;
        ULONG word;
        int first, second;
        ULONG timer;  // the field mode the miniport is asked to show later
        bool refused;  // the miniport refuses the timer: the library waits for the refresh itself
    } cases[] = {{"first field first", VLF_FIELDS, 0, 1, 0x20000000, false},
                 {"second field first", VLF_FIELDS | VLF_FIELD2_FIRST, 1, 0, 0x10000000, false},
                 {"timer refused", VLF_FIELDS, 0, 1, 0x20000000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned flips = mp_->field_flips().carried_out();
        if (c.refused) mp_->fail(0x232174, sim::miniport::kInvalidParameter, 0, 1);
        const ULONG frame = chip_.registers(0).read(sim::gastrel::reg::kFrameCount, 4);
        present(c.word);
        EXPECT_EQ(vl()->fieldRec.bSecondFieldDue, 1u);
        EXPECT_EQ((vl()->fieldRec.ulFetchControl & VL_FETCH_FIELD2) != 0, c.first == 1);
        EXPECT_EQ(vl()->timer.ulMode, c.timer);
        if (!c.refused) {
            // The first field from the next refresh on; the second at the one after it.
            EXPECT_EQ(vl()->fieldRec.ulStartFrameCount, frame + 1);
            EXPECT_EQ(differences(c.first), 0);
            sim::clock().advance(20 * sim::kTicksPerMs);
            EXPECT_EQ(mp_->field_flips().carried_out(), flips + 1);
        }
        EXPECT_EQ(differences(c.second), 0);
    }
    // One field alone: no timer, the fetch control follows it.
    const ULONG flips = mp_->field_flips().carried_out();
    present(VLF_FIELD2);
    EXPECT_NE(vl()->fieldRec.ulFetchControl & VL_FETCH_FIELD2, 0u);
    EXPECT_EQ(differences(1), 0);
    sim::clock().advance(40 * sim::kTicksPerMs);
    EXPECT_EQ(mp_->field_flips().carried_out(), flips);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

// The decoder's list decodes an intra picture into the frame store; shown as a frame, the overlay's
// picture is the reference decode's, pixel for pixel, through the same geometry.
TEST_F(Presented, ADecodedFrameShowsAsTheReferenceDecode) {
    constexpr int kCols = int(kW) / 16, kRows = int(kH) / 16;
    std::vector<uint32_t> words = {0x660, info_[4] / 16};  // the decoder's pitch
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x) sim::model::intra_packet(words, info_[27 + kFrame], info_[32 + kFrame], info_[37 + kFrame], x, y);
    ASSERT_LE(words.size(), info_[7]);
    std::copy(words.begin(), words.end(), list());
    request_->flRequest = VLR_SUBMIT | VLR_SHOW;
    request_->cdwWritten = ULONG(words.size());
    request_->iFrameAfterSubmit = kFrame;
    request_->ulFrameWord = VLF_FRAME | kFrame;
    ASSERT_EQ(unlock(s_), DD_OK);
    uQSSynchronize(pdev());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    EXPECT_EQ(chip_.macroblocks_decoded(), unsigned(kCols * kRows));
    // The store as the decoder wrote it is the reference decode; the shown frame is that store.
    const mpeg::Picture want = sim::model::intra_reference(kCols, kRows);
    const ULONG P = info_[4];
    int wrong = 0;
    for (ULONG y = 0; y < kH; ++y)
        for (ULONG x = 0; x < kW; ++x) wrong += luma(kFrame)[y * P + x] != want.y.pixels[y * kW + x];
    for (ULONG y = 0; y < kH / 2; ++y)
        for (ULONG x = 0; x < kW / 2; ++x)
            wrong += (chroma(kFrame)[y * P + x] != want.cb.pixels[y * kW / 2 + x]) + (chroma(kFrame)[y * P + P / 2 + x] != want.cr.pixels[y * kW / 2 + x]);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(differences(-1), 0);
    lock(s_);
}

TEST_F(Presented, AFrameStoreIndexBeyondTheStoresShowsNothing) {
    present(VLF_FRAME);
    const ULONG shown = pdev()->aulOvPlane[0];
    request_->flRequest = VLR_SHOW;
    request_->ulFrameWord = VLF_FRAME | 7;
    ASSERT_EQ(unlock(s_), DD_OK);
    EXPECT_EQ(pdev()->aulOvPlane[0], shown);
    EXPECT_EQ(vl()->iShowFrame, kFrame);
    lock(s_);
}

TEST_F(Presented, OverlayRectanglesReachTheLibrary) {
    // A decode surface's update marks the rectangles changed and keeps its source inside the picture.
    EXPECT_EQ(vl()->bRectsChanged, 1u);
    EXPECT_EQ(vl()->fieldRec.bFirstPresent, 1u);
    // A first presentation after the change is shown later, once.
    present(VLF_FRAME);
    EXPECT_EQ(vl()->rPresent.bShowLater, 1u);
    EXPECT_EQ(vl()->fieldRec.bFirstPresent, 0u);
    // A planar overlay's rectangles are kept for the motion-compensation device, pending its start.
    gVLOverlayRects = {};
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_OVERLAY, 64, 32), plat::dx::fourcc_format(fcc('Y', 'V', '1', '2'))), 1, made),
              DD_OK);
    const RECTL src{0, 0, 64, 32}, dst{10, 20, 138, 84};
    ASSERT_EQ(video_->update_overlay(s_, primary_, &src, &dst, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(video_->update_overlay(made[0], primary_, &src, &dst, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(gVLOverlayRects.bPending, 1u);
    EXPECT_EQ(gVLOverlayRects.rclDest.left, 10);
    EXPECT_EQ(gVLOverlayRects.rclSrc.right, 64);
    ASSERT_EQ(video_->update_overlay(made[0], primary_, &src, &dst, DDOVER_HIDE), DD_OK);
    dd_->destroy_surface(made[0]);
}

TEST_F(VideoLibrary, TheFieldFetchProgramsTheDecodersReads) {
    Surface* s = make(720, 480);
    ASSERT_NE(s, nullptr);
    struct Case {
        ULONG mode;
        bool interlaced;
        ULONG size, pitch, vinc;
        bool field;
    } cases[] = {{0x8000000, false, 720u << 16 | 480, 736 / 8, 4096, false},
                 {0x4000000, false, 720u << 16 | 240, 1472 / 8, 2048, true},
                 {0x4000000, true, 720u << 16 | 240, 1472 / 8, 4096, true}};
    for (const Case& c : cases) {
        chip_.registers(0).poke(0x50, c.interlaced ? 2 : 0);
        chip_.registers(0).poke(0x958, 0x30000000 | (c.field ? 0x20 : 0x10));
        const ULONG ul = ulVLSetFieldFetch(vl(), c.mode, 736, 4096, 720, 480);
        EXPECT_EQ(reg(0x1994), c.size);
        EXPECT_EQ(reg(0x199C), c.pitch);
        EXPECT_EQ(reg(0x424), c.vinc);
        EXPECT_EQ(ul, ULONG(c.field ? 0x14 : 0x24));
        EXPECT_EQ(reg(0x958), ul);
    }
    chip_.registers(0).poke(0x1994, 0);
    EXPECT_EQ(ulVLSetFieldFetch(vl(), 0x1000000, 736, 4096, 720, 480), 480u);
    EXPECT_EQ(reg(0x1994), 0u);
    // The scanline is the display's, read until two reads agree.
    const ULONG line = ulVLReadScanline(vl(), &vl()->fieldRec);
    EXPECT_LT(line, sim::gastrel::reg::kFrameLines);
    chip_.registers(0).script_reads(0x212, {5, 9, 9});
    EXPECT_EQ(ulVLReadScanline(vl(), &vl()->fieldRec), 9u);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
}

TEST_F(Presented, SubPictureRequestsReachItsRegisters) {
    request_->flRequest = VLR_PALETTE | VLR_SUBPIC_RECT | VLR_SUBPIC_DISPLAY | VLR_SUBPIC_ON;
    for (ULONG i = 0; i < 16; ++i) request_->aulPalette[i] = 0x00102030 + i;
    request_->ulSubPicAddress = 0x123400;
    request_->ulSubPicX = 0x00200010;
    request_->ulSubPicY = 0x00100008;
    request_->ulSubPicEnable = 1;
    request_->ulSubPicOn = 1;
    ASSERT_EQ(unlock(s_), DD_OK);
    EXPECT_EQ(reg(0x57C), 15u);
    EXPECT_EQ(reg(0x580), 0x00103F20u);  // the low bytes swapped
    EXPECT_EQ(reg(0x570), 0x123400u);
    EXPECT_EQ(reg(0x574), 0x10u << 16 | 0x20);
    EXPECT_NE(reg(0x540) & 2, 0u);
    EXPECT_EQ(vl()->bSubPicOnPending, 1u);
    lock(s_);
    // The unit comes on with the next frame shown; off at once.
    present(VLF_FRAME);
    EXPECT_NE(reg(0x540) & 1, 0u);
    request_->flRequest = VLR_SUBPIC_ON;
    request_->ulSubPicOn = 0;
    ASSERT_EQ(unlock(s_), DD_OK);
    EXPECT_EQ(reg(0x540) & 1, 0u);
    lock(s_);
}

}  // namespace
}  // namespace gastrel::testing
