// Decoder surfaces: the pool, the picture buffers and state record, the auxiliary set, the decoded-output
// targets, their locks, and that destroying the last one gives every block back.
#include "ddraw_fixture.h"

namespace fenwyr::testing {
namespace {

// MAKEFOURCC puts the first character in the lowest byte, so kYuy2 is 0x32595559.
constexpr DWORD kMcq7 = MAKEFOURCC('M', 'C', 'Q', '7'), kMcsp = MAKEFOURCC('M', 'C', 'S', 'P'),
                kMcbb = MAKEFOURCC('M', 'C', 'B', 'B'), kMcb2 = MAKEFOURCC('M', 'C', 'B', '2'),
                kMcun = MAKEFOURCC('M', 'C', 'U', 'N'), kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

class DDDecoder : public DirectDrawFixture {
protected:
    bool start_family(uint32_t family, ULONG width = 1024, ULONG height = 768, ULONG bpp = 16) {
        // This replaces the whole configuration, so the family has to be set after it, and both
        // before the device starts.
        mp_.config() = overlay_config();
        mp_.config().family_id = family;
        return start_mapped(width, height, bpp);
    }
    plat::dx::Surface* decoder(DWORD code, DWORD width, DWORD height, HRESULT* hr = nullptr) {
        DDPIXELFORMAT pf = fourcc_format(code);
        return make(DDSCAPS_OVERLAY, width, height, &pf, hr);
    }
    const DECODER& dec() const { return pdev()->dec; }
    // What the device holds of memory: local heap, pool memory, non-local pages.
    struct Held {
        ULONG local;
        size_t pool, blocks;
        ULONG pages;
        // Defaulted, so it compares all the members and takes in a field added later.
        bool operator==(const Held&) const = default;
    };
    // A snapshot taken before a step and compared after it shows memory kept or given back once
    // too often in any of the four counts. Pool memory is counted under the driver's own tag.
    Held held() const {
        return {ulFreeLocalBytes(pdev()), plat::nt::pool_live_bytes(ALLOC_TAG), mp_.nonlocal_blocks(),
                pdev()->cNonLocalPagesUsed};
    }
};

struct TargetCase {
    const char* name;
    uint32_t family;
    DWORD width, height;
    ULONG rows;  // height plus the extra rows the family needs
    ULONG fill;  // what the first target's three blocks start with
};

class TargetTable : public DDDecoder, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTable, ATargetTakesItsRowsAndThreeFilledBlocks) {
    const TargetCase& c = GetParam();
    ASSERT_TRUE(start_family(c.family));
    plat::dx::Surface* s = decoder(kMcun, c.width, c.height);
    ASSERT_NE(s, nullptr);
    // Widths round up to whole 64s: 720 gives 768, so the pitch is 1,536, the block size 1,152 and
    // the width 12 units. 320 is already 5 units and stays as it is.
    ULONG w64 = (c.width + 63) & ~63u;
    SURFPRIV* p = priv(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s->global.fpVidMem, p->pnode->ulAlignedOffset);
    EXPECT_EQ(s->global.lPitch, LONG(2 * w64));
    EXPECT_EQ(s->global.dwBlockSizeX, w64 * 3 / 2);
    EXPECT_EQ(p->pnode->cy, c.rows);
    EXPECT_GE(ULONG(p->pnode->cjWidth), w64 * 3 / 2);
    // An MCUN surface is a target by its code and carries no marker; the YUY2 target further down
    // does.
    EXPECT_EQ(p->ulDecoderMarker, 0u);
    ASSERT_EQ(dec().cTargetBlocks, 3u);
    for (const DECODERBLOCK& b : dec().aTarget) {
        ASSERT_NE(b.pnode, nullptr);
        EXPECT_EQ(b.pnode->cy, c.rows);
        const uint8_t* pj = chip_.vram() + b.pnode->ulAlignedOffset;
        ULONG first, last;
        std::memcpy(&first, pj, 4);
        // The last ULONG of the block, taken as 2 * w64 bytes by c.rows: for 720 x 480 on 7F05 it
        // lies at 1,536 * 497 - 4 = 763,388. Checking both ends shows that the fill reaches the
        // extra rows too.
        std::memcpy(&last, pj + 2 * w64 * c.rows - 4, 4);
        EXPECT_EQ(first, c.fill);
        EXPECT_EQ(last, c.fill);
    }
    EXPECT_EQ(dec().cTargets, 1u);
    EXPECT_EQ(dec().ulWidthUnits, w64 / 64);
    EXPECT_EQ(dec().ulWidthWord, w64 / 64 * 256 - 0x87);
    EXPECT_TRUE(pdev()->flStatus & STAT_STREAMS) << "an overlay target switches the streams on";
}

// 720 x 480: 7F05 has 481 + 16 - 480 extra rows, 320 x 200 is set as 256 lines (259 + 16 - 256); 7F03
// rounds the planes to 16 KB ((765,950 / 1,536) - 480).
INSTANTIATE_TEST_SUITE_P(Families, TargetTable,
                         ::testing::Values(TargetCase{"f7F05", 0x7F05, 720, 480, 497, 0},
                                           TargetCase{"f7F05_short_picture_is_256_lines", 0x7F05, 320, 200, 256 + 19, 0},
                                           TargetCase{"f7F03", 0x7F03, 720, 480, 498, 0x7F007F00}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DDDecoder, TheFirstPictureSetUpFillsTheStateRecord) {
    ASSERT_TRUE(start_family(0x7F05));
    plat::dx::Surface* s = decoder(kMcq7, 720, 480);
    ASSERT_NE(s, nullptr);
    // 720 is 0x2D0 and has bit 4 set, so a row holds 736 pixels of 2 bytes, 1,472 in all. 704 is
    // 0x2C0, has the bit clear and keeps 1,408.
    EXPECT_EQ(s->global.lPitch, (720 + 16) * 2) << "bit 4 of the width widens the rows";
    const ULONG* st = dec().pulState;
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(dec().pulStatePointer, st);
    EXPECT_EQ(st[0], 228u);
    EXPECT_EQ(st[1], 0x10000u);
    EXPECT_EQ(st[13], 1152u);
    // Width and height in units of 16, the height in the high half: 768 / 16 = 48 and 480 / 16 =
    // 30 give 0x1E0030. st[13] above is the same 768 times 3 / 2.
    EXPECT_EQ(st[31], 768u / 16 + 30 * 0x10000u);
    EXPECT_EQ(st[32], 5u) << "the width was rounded up";
    EXPECT_EQ(st[36], 96u);
    EXPECT_EQ(st[4] - st[3], 0x80000u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dec().aulPictureCpu[i][0] % 2048, 0u) << i;
        // A picture has two addresses, the second 1,152 * 480 = 552,960 bytes after the first, so
        // both fall within the picture's 1 MB step.
        EXPECT_EQ(dec().aulPictureCpu[i][1] - dec().aulPictureCpu[i][0], 1152u * 480) << i;
        EXPECT_EQ(dec().aulPictureDev[i][0] - dec().aulPictureDev[0][0], i * 0x100000u) << "pictures 1 MB apart";
    }
    EXPECT_EQ(st[18], dec().aulPictureCpu[0][0]);
    // The offset is where the next buffer would start: four pictures of 1 MB are taken.
    EXPECT_EQ(dec().ulPoolOffset, 0x400000u);
    // The buffer itself is the runtime's user memory, which the lock hands back.
    void* a = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
    // For this buffer fpVidMem is an address the application can use directly, unlike a target's,
    // which is an offset into video memory.
    EXPECT_EQ(reinterpret_cast<FLATPTR>(a), s->global.fpVidMem);
    EXPECT_EQ(dd_->unlock(s), DD_OK);
    // A width that needs no rounding leaves the flag clear; later pictures share the first set-up.
    plat::dx::Surface* t = decoder(kMcq7, 704, 480);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->global.lPitch, 1408);
    EXPECT_EQ(dec().cMcq7, 2u);
    EXPECT_EQ(dec().pulState, st);
}

class Lifecycle : public DDDecoder, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Lifecycle, EveryDecoderSurfaceMadeAndDestroyedGivesEverythingBack) {
    const uint32_t family = GetParam();
    ASSERT_TRUE(start_family(family));
    const Held before = held();
    std::vector<plat::dx::Surface*> made;
    // MCQ7 comes first because it creates the state record and the pictures; MCSP and MCB2 are
    // refused without them.
    for (DWORD code : {kMcq7, kMcsp, kMcun, kMcun, kMcbb, kMcb2}) {
        HRESULT hr = DD_OK;
        made.push_back(decoder(code, 352, 288, &hr));
        ASSERT_NE(made.back(), nullptr) << std::hex << code << " " << hr;
    }
    EXPECT_EQ(dec().cSurfaces, 5u) << "the auxiliary set is not counted";
    EXPECT_TRUE(dec().bPoolPresent);
    // One non-local block serves the pool buffers of all six surfaces, and its pages are counted
    // once.
    EXPECT_EQ(mp_.nonlocal_blocks(), before.blocks + 1);
    EXPECT_EQ(pdev()->cNonLocalPagesUsed, before.pages + 0xF00);
    if (family != 0x7F05) {
        EXPECT_NE(dec().pvCopyRecord, nullptr) << "the decoder holds a copy slot";
    }
    // Destroyed in order of creation, so the MCQ7 surface goes first, while surfaces that were
    // built on its state are still alive. What they share has to last until the final one is gone.
    for (auto* s : made) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(held(), before);
    // Besides the memory, the pointers and counts have to be cleared, so that a later decoder
    // surface sets the pool up afresh.
    EXPECT_FALSE(dec().bPoolPresent);
    EXPECT_EQ(dec().pulState, nullptr);
    EXPECT_EQ(dec().cHeapBlocks, 0u);
    EXPECT_EQ(dec().pvCopyRecord, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Families, Lifecycle, ::testing::Values(0x7F05u, 0x7F03u, 0x7F06u, 0x7F07u));

TEST_F(DDDecoder, ASixthTargetIsLeftToTheRuntime) {
    ASSERT_TRUE(start_family(0x7F03));
    for (int i = 0; i < 5; ++i) ASSERT_NE(decoder(kMcun, 64, 64), nullptr) << i;
    const Held before = held();
    // The request is built by hand and given to the driver's entry point directly, so that its raw
    // DDHAL answer can be checked and not just the result the runtime makes of it.
    DDPIXELFORMAT pf = fourcc_format(kMcun);
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = pf;
    plat::dx::Surface s{};
    s.local.lpGbl = &s.global;
    s.global.wWidth = s.global.wHeight = 64;
    s.global.ddpfSurface = pf;
    PDD_SURFACE_LOCAL list[] = {&s.local};
    DD_CREATESURFACEDATA c{};
    c.lpDD = dd_->directdraw();
    c.lpDDSurfaceDesc = &d;
    c.lplpSList = list;
    c.dwSCnt = 1;
    EXPECT_EQ(CreateSurface(&c), DWORD{DDHAL_DRIVER_NOTHANDLED});
    EXPECT_EQ(dec().cTargets, 5u);
    EXPECT_EQ(held(), before);
}

TEST_F(DDDecoder, APoolThatCannotBeHadRefusesEveryBufferAndKeepsNothing) {
    ASSERT_TRUE(start_family(0x7F05));
    // Set after the device has started, so that the failure strikes the pool allocation and not
    // the start.
    mp_.fail(PRIVATE_IOCTL(0x970));
    const Held before = held();
    for (DWORD code : {kMcbb, kMcb2, kMcq7, kMcun}) {
        HRESULT hr = DD_OK;
        EXPECT_EQ(decoder(code, 720, 480, &hr), nullptr) << std::hex << code;
        EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY) << std::hex << code;
    }
    EXPECT_EQ(held(), before);
    EXPECT_FALSE(dec().bPoolPresent);
}

TEST_F(DDDecoder, PictureNamesFollowThePicturesAndStopAfterTheFourth) {
    ASSERT_TRUE(start_family(0x7F05));
    HRESULT hr = DD_OK;
    EXPECT_EQ(decoder(kMcb2, 720, 480, &hr), nullptr) << "no pictures to name yet";
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    ASSERT_NE(decoder(kMcq7, 720, 480), nullptr);
    // An MCB2 surface is given the address of an existing picture, in order of creation: the first
    // gets picture 0, the fourth picture 3. A fifth finds none left and is refused.
    for (int i = 0; i < 4; ++i) {
        plat::dx::Surface* s = decoder(kMcb2, 720, 480);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->global.fpVidMem, dec().aulPictureCpu[i][0]) << i;
        void* a = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
        EXPECT_EQ(reinterpret_cast<FLATPTR>(a), s->global.fpVidMem);
        EXPECT_EQ(dd_->unlock(s), DD_OK);
    }
    EXPECT_EQ(decoder(kMcb2, 720, 480, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    // A buffer left without an address is refused, never handed out as a null lock.
    plat::dx::Surface* s = decoder(kMcsp, 720, 480);
    ASSERT_NE(s, nullptr);
    // Kept and put back below, so that the surface is destroyed with the address it was created
    // with.
    const FLATPTR fpKept = s->global.fpVidMem;
    s->global.fpVidMem = 0;
    void* a = nullptr;
    EXPECT_EQ(dd_->lock(s, nullptr, 0, &a), DDERR_CANTLOCKSURFACE);
    s->global.fpVidMem = fpKept;
}

TEST_F(DDDecoder, TheAuxiliarySetNeedsThePicturesAndACopySlot) {
    ASSERT_TRUE(start_family(0x7F06));
    HRESULT hr = DD_OK;
    EXPECT_EQ(decoder(kMcsp, 352, 288, &hr), nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "no state record to hang the set on";
    ASSERT_NE(decoder(kMcq7, 352, 288), nullptr);
    const Held before = held();
    ULONG flCopyFree = pdev()->pShared->flCopyFree;
    // With no copy slot free the set fails after its blocks were taken, which exercises the
    // release of a half-built set. The old mask is restored below so that the same request can
    // then succeed.
    pdev()->pShared->flCopyFree = 0;
    EXPECT_EQ(decoder(kMcsp, 352, 288, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(held(), before) << "the blocks of the set are given back";
    // The failed set leaves this pointer null; the successful retry points it at the state record.
    EXPECT_EQ(dec().pulStatePointer, nullptr);
    pdev()->pShared->flCopyFree = flCopyFree;
    plat::dx::Surface* s = decoder(kMcsp, 352, 288);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->global.lPitch, 384);
    EXPECT_EQ(dec().pulStatePointer, dec().pulState);
    // The record holds 32-bit words, so addresses are compared by their low 32 bits.
    EXPECT_EQ(dec().pulState[26], ULONG(reinterpret_cast<ULONG_PTR>(dec().pulCompanion)));
    EXPECT_EQ(dec().pulCompanion[1], ULONG(reinterpret_cast<ULONG_PTR>(dec().pvAuxSystem)));
    EXPECT_EQ(dec().ulAuxWord, 0xF72u);
    ASSERT_NE(dec().aAux[5].pnode, nullptr);
    EXPECT_EQ(dec().aulAuxDev[0], dec().aAux[5].pnode->ulAlignedOffset) << "the four addresses start at the small block";
    EXPECT_EQ(dec().aulAuxCpu[3] - dec().aulAuxCpu[0], 3u * 2048);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_NE(dec().aAux[i].pnode, nullptr) << i;
        EXPECT_EQ(dec().aAux[i].pnode->cy, 512u) << "288 lines and their extra rows fit in 512";
        EXPECT_GE(dec().aAux[i].cjRow, 1024u) << "twice the 512 of a 384-wide picture";
    }
    for (int i = 6; i <= 7; ++i) {
        ASSERT_NE(dec().aAux[i].pnode, nullptr) << i;
        EXPECT_EQ(dec().aAux[i].pnode->cy, 577u);
    }
}

TEST_F(DDDecoder, SmallBoardsTakeOnlyTheShortWideBlock) {
    ASSERT_TRUE(start_family(0x7F03));  // 8 MB, 16 bits at 1,024 wide
    ASSERT_NE(decoder(kMcq7, 352, 288), nullptr);
    ASSERT_NE(decoder(kMcsp, 352, 288), nullptr);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(dec().aAux[i].pnode, nullptr) << i;
    EXPECT_EQ(dec().pvAuxSystem, nullptr);
    // The set counts as complete although most of its slots are empty, so completeness has to be
    // read from this flag and not from the block pointers.
    EXPECT_TRUE(dec().bAuxComplete);
    ASSERT_NE(dec().aAux[6].pnode, nullptr);
    EXPECT_EQ(dec().aAux[6].pnode->cy, 250u);
    EXPECT_EQ(dec().aAux[7].pnode, nullptr) << "a second wide block only on 7F06";
}

TEST_F(DDDecoder, AYuy2TargetIsMarkedLocksThroughTheViewAndGoesBackOnDestroy) {
    ASSERT_TRUE(start_family(0x7F03, 640, 480, 8));
    HRESULT hr = DD_OK;
    plat::dx::Surface* un = decoder(kMcun, 64, 32);
    ASSERT_NE(un, nullptr);
    void* a = nullptr;
    // A target can be created without a state record but not locked; the MCQ7 surface created next
    // supplies one.
    EXPECT_EQ(dd_->lock(un, nullptr, 0, &a), E_OUTOFMEMORY) << "no decoder state to lock against";
    ASSERT_NE(decoder(kMcq7, 64, 32), nullptr);
    // Switched on before the YUY2 surface is created, which then comes out as a decoder target:
    // marked, and counted in cTargets.
    pdev()->dec.bTargetSwitch = TRUE;
    plat::dx::Surface* y = decoder(kYuy2, 64, 32, &hr);
    ASSERT_NE(y, nullptr) << hr;
    ASSERT_NE(priv(y), nullptr);
    EXPECT_EQ(priv(y)->ulDecoderMarker, DWORD{SP_DECODER_TARGET});
    EXPECT_EQ(dec().cTargets, 2u);
    ASSERT_EQ(dd_->lock(y, nullptr, 0, &a), DD_OK);
    static_cast<uint8_t*>(a)[5] = 0xA5;
    EXPECT_EQ(chip_.vram()[y->global.fpVidMem + 5], 0xA5) << "the lock reaches the target's memory";
    EXPECT_EQ(dec().pulState[2], 2u);
    EXPECT_EQ(dd_->unlock(y), DD_OK);
    ULONG freeBefore = ulFreeLocalBytes(pdev());
    // Read before the surface is destroyed, since its node goes with it. Exactly this much must
    // come back: the three shared blocks stay while the MCUN target lives.
    ULONG cj = priv(y)->pnode->cjSize;
    EXPECT_EQ(dd_->destroy_surface(y), DD_OK);
    EXPECT_EQ(ulFreeLocalBytes(pdev()), freeBefore + cj);
    EXPECT_EQ(dec().cTargets, 1u);
}

TEST_F(DDDecoder, ADecodedFlipPicksItsFieldAndMovesAShownOverlayOncePerTarget) {
    ASSERT_TRUE(start_family(0x7F03));  // 8 MB at 1,024 x 16 bits: an unfielded flip shows the even field
    // The decoder's outputs as one flip chain, as a player makes them.
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT, d.ddpfPixelFormat = fourcc_format(kMcun);
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(d, 2, chain), DD_OK);
    plat::dx::Surface *a = chain[0], *b = chain[1];
    // Collects the values loaded into register 0xB4, the overlay's start, since the log was last
    // cleared.
    auto starts = [&] {
        std::vector<uint32_t> v;
        for (auto [r, value] : loads())
            if (r == 0xB4) v.push_back(value);
        return v;
    };
    chip_.clear_commands();
    EXPECT_EQ(dd_->flip(a, b, DDFLIP_ODD), DD_OK);
    EXPECT_EQ(pdev()->ulFieldSelect, 0x20u);
    EXPECT_EQ(dec().pvFlipTarget, &b->local);
    EXPECT_EQ(pdev()->psurfMoCompShown, &b->local);
    EXPECT_TRUE(starts().empty()) << "no decoding overlay shown yet";
    EXPECT_EQ(dd_->flip(b, a, DDFLIP_EVEN), DD_OK);
    EXPECT_EQ(pdev()->ulFieldSelect, 0x10u);
    // Shown, as an overlay update of decoded video leaves it: the flip moves the overlay's start.
    pdev()->flStatus |= STAT_OVERLAY_VISIBLE;
    chip_.clear_commands();
    const ULONG ulTarget = ULONG(b->global.fpVidMem);  // the runtime swaps the memory after a flip
    EXPECT_EQ(dd_->flip(a, b, 0), DD_OK);
    EXPECT_EQ(pdev()->ulFieldSelect, 0x10u);
    EXPECT_EQ(starts(), std::vector<uint32_t>{ulTarget + pdev()->ulOverlaySrcOffset});
    chip_.clear_commands();
    EXPECT_EQ(dd_->flip(a, b, 0), DD_OK);
    EXPECT_TRUE(starts().empty()) << "the same target again is not reprogrammed";
}

TEST_F(DDDecoder, AFlipThatMovesAnOutputsRecordToABufferLeavesNothingBehind) {
    ASSERT_TRUE(start_family(0x7F03));
    const Held before = held();
    plat::dx::Surface* un = decoder(kMcun, 64, 64);
    plat::dx::Surface* bb = decoder(kMcbb, 64, 64);
    ASSERT_TRUE(un && bb);
    // No runtime flips two lone surfaces: the pair is planted to check what the driver makes of it.
    ASSERT_EQ(dd_->flip_any_pair(bb, un, 0), DD_OK);
    ASSERT_NE(priv(bb), nullptr) << "the runtime swapped the records";
    void* a = nullptr;
    // The answer follows the record a surface holds, not the code it was created with. An output
    // cannot be locked without a state record, so the former buffer is refused until q is created
    // below.
    EXPECT_EQ(dd_->lock(bb, nullptr, 0, &a), E_OUTOFMEMORY) << "the buffer now locks as the output it holds";
    plat::dx::Surface* q = decoder(kMcq7, 64, 64);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(dd_->lock(bb, nullptr, 0, &a), DD_OK);
    static_cast<uint8_t*>(a)[3] = 0x5A;
    EXPECT_EQ(chip_.vram()[bb->global.fpVidMem + 3], 0x5A) << "the lock reaches the output's memory";
    EXPECT_EQ(dd_->unlock(bb), DD_OK);
    // The records have changed owners, so the release has to follow what a surface holds now.
    // Going by the FourCC could miss the output's block or free it twice.
    EXPECT_EQ(dd_->destroy_surface(q), DD_OK);
    EXPECT_EQ(dd_->destroy_surface(un), DD_OK);
    EXPECT_EQ(dd_->destroy_surface(bb), DD_OK);
    EXPECT_EQ(held(), before);
}

TEST_F(DDDecoder, On7F05TheAuxiliarySetTakesSixStepsOfThePool) {
    ASSERT_TRUE(start_family(0x7F05));
    ASSERT_NE(decoder(kMcq7, 352, 288), nullptr);
    ASSERT_EQ(dec().ulPoolOffset, 0x400000u) << "four pictures";
    ASSERT_NE(decoder(kMcbb, 352, 288), nullptr);
    ASSERT_EQ(dec().ulPoolOffset, 0x500000u);
    const ULONG local = ulFreeLocalBytes(pdev());
    ASSERT_NE(decoder(kMcsp, 352, 288), nullptr);
    EXPECT_EQ(ulFreeLocalBytes(pdev()), local) << "nothing from the heap";
    // The pool is handed out in steps of 0x100000: four for the pictures, one for MCBB, then six
    // for the set, 0x500000 + 6 * 0x100000 = 0xB00000.
    EXPECT_EQ(dec().ulPoolOffset, 0xB00000u);
    EXPECT_EQ(dec().pulCompanion[1], ULONG(reinterpret_cast<ULONG_PTR>(dec().pjPool)) + 0x500000u);
    EXPECT_EQ(dec().pulCompanion[3], 3u);
    // The sixth step begins five steps after 0x500000, at 0xA00000.
    EXPECT_EQ(dec().aulAuxDev[0], dec().ulPoolDevice + 0xA00000u) << "the small block opens the sixth step";
    EXPECT_EQ(dec().aulAuxDev[2] - dec().aulAuxDev[0], 2u * 2048);
    EXPECT_EQ(dec().ulAuxWord, 0xF79u);
    EXPECT_EQ(dec().pvCopyRecord, nullptr) << "no copy slot on 7F05";
}

struct RefusalCase {
    const char* name;
    // A plain function pointer, to which the captureless lambdas below convert; a lambda with
    // captures would not compile.
    void (*arrange)(PDEV*);
    HRESULT result;
};

class RefusalTable : public DDDecoder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTable, NothingIsHeldAfterARefusal) {
    ASSERT_TRUE(start_family(0x7F05));
    // Arranged before the snapshot, because a change such as the lowered heap count could
    // otherwise show up as a difference.
    GetParam().arrange(pdev());
    const Held before = held();
    HRESULT hr = DD_OK;
    EXPECT_EQ(decoder(kMcun, 720, 480, &hr), nullptr);
    EXPECT_EQ(hr, GetParam().result);
    EXPECT_EQ(held(), before);
}

// The four conditions have four different result codes, so a refusal for the wrong reason fails
// the test. The heap case leaves 4,096 bytes, far below the 1,152 * 497 = 572,544 that a 720 x 480
// target needs on 7F05.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTable,
    ::testing::Values(RefusalCase{"decoder_object_open", [](PDEV* p) { p->bDecoderActive = TRUE; }, E_OUTOFMEMORY},
                      RefusalCase{"decoder_switched_off", [](PDEV* p) { p->dec.ulEnable = 0; },
                                  DDERR_UNSUPPORTEDFORMAT},
                      RefusalCase{"no_non_local_memory", [](PDEV* p) { p->flDriver |= DRV_NO_NONLOCAL; }, E_NOTIMPL},
                      RefusalCase{"heap_full", [](PDEV* p) { p->cjHeapPermanentFree = 4096; },
                                  DDERR_OUTOFVIDEOMEMORY}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fenwyr::testing
