// The motion-compensation callbacks on the real orvane: the connection modes each chip offers and
// the registry switches that change them, formats and compressed buffers, the decoder's start,
// surfaces and status, and its stop.
#include <cstring>

#include "dx/dxva.h"
#include "fixture.h"
#include "lomvex/ddraw/info.h"
#include "lomvex/video/mocomp.h"
#include "plat/dx_video.h"

#include "mocomp_fixture.h"

namespace lomvex::testing {
namespace {

// ---- connection modes by chip, depth and switches
struct GuidCase {
    USHORT device;
    ULONG bpp;
    // Registry switches, written before the device starts. In the rows below mc_only drops the
    // private bitstream mode and front_end_blend goes with a fifth surface.
    ULONG mc_only, front_end_blend;
    std::vector<GUID> list;
    ULONG kind, surfaces;
    // Bit 0x02 is set in exactly those rows whose list holds kPrivateBitstream.
    FLONG caps;
};

class MoCompGuids : public MoComp, public ::testing::WithParamInterface<GuidCase> {
protected:
    MoCompGuids() : MoComp(GetParam().device) {}
};

TEST_P(MoCompGuids, TheChipsDecoderAndTheDepthDecideTheList) {
    const GuidCase& c = GetParam();
    // Both switches are written for each row, zeros included, so no row depends on a value being
    // absent.
    setting("DVD.MCOnly", c.mc_only);
    setting("DVD.FrontEndBlend", c.front_end_blend);
    begin(c.bpp);
    const std::vector<GUID> got = guids();
    // Must stop the test on a mismatch, because the loop below indexes the expected list by the
    // size of the one received.
    ASSERT_EQ(got.size(), c.list.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &c.list[i], sizeof(GUID)), 0) << i;
    EXPECT_EQ(gMoComp.ulDecoderKind, c.kind);
    EXPECT_EQ(gMoComp.cSurfaces, c.surfaces);
    EXPECT_EQ(gMoComp.flMoCompCaps, c.caps);
    // A list shorter than the offer gets its first entries.
    DD_GETMOCOMPGUIDSDATA d{&local_, 2, nullptr, 0};
    // The third entry is a guard: the call is told of two, so a nonzero Data1 there means it wrote
    // past the caller's list.
    GUID two[3] = {};
    d.lpGuids = two;
    mc_.GetMoCompGuids(&d);
    EXPECT_EQ(d.dwNumGuids, 2u);
    EXPECT_EQ(two[2].Data1, 0u);
}

// The order counts, since the lists are compared entry by entry.
const std::vector<GUID> kDxva = {DXVA_ModeMPEG2_D, DXVA_ModeMPEG2_C, DXVA_ModeMPEG2_A, DXVA_ModeMPEG1_A};
std::vector<GUID> with_dxva(std::vector<GUID> v) {
    v.insert(v.end(), kDxva.begin(), kDxva.end());
    return v;
}

// The first chip has decoder kind 13 and no private bitstream mode even with both switches off;
// the third loses that mode through the switch although its kind is 14. The last row shows that 8
// bits per pixel still gets the DirectX VA modes.
INSTANTIATE_TEST_SUITE_P(
    Chips, MoCompGuids,
    ::testing::Values(GuidCase{0x7C01, 16, 0, 0, with_dxva({kPrivateMoComp}), 13, 4, 0x20},
                      GuidCase{0x7C05, 16, 0, 0, with_dxva({kPrivateMoComp, kPrivateBitstream}), 14, 4, 0x22},
                      GuidCase{0x7C04, 32, 1, 0, with_dxva({kPrivateMoComp}), 14, 4, 0x20},
                      GuidCase{0x7C03, 8, 0, 1, with_dxva({kPrivateMoComp, kPrivateBitstream}), 14, 5, 0x22}));

TEST_F(MoComp, DepthsWithoutADisplayFormatOfferOnlyThePrivateModes) {
    begin(16);
    // The depth is changed behind the driver's back after the start, which works because the list
    // is made from the current value at the time of the call. It is put back before the first
    // assertion can leave the test.
    pdev()->cBitsPerPel = 24;
    const std::vector<GUID> got = guids();
    pdev()->cBitsPerPel = 16;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::memcmp(&got[1], &kPrivateBitstream, sizeof(GUID)), 0);
}

TEST_F(MoComp, TheRuntimeFindsTheTableAndTheModes) {
    // begin is not used here: the runtime object asks for the callback table itself, so this
    // covers the path the other tests shortcut.
    ASSERT_TRUE(start(1024, 768, 16));
    ASSERT_TRUE(start_directdraw());
    plat::dx::Video video(*rt_);
    video.get_info();
    EXPECT_EQ(video.motion_callbacks().dwFlags, 0x3FFu);
    std::vector<GUID> got;
    ASSERT_EQ(video.motion_guids(got), DD_OK);
    EXPECT_EQ(got.size(), 6u);
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(video.motion_formats(DXVA_ModeMPEG2_A, formats), DD_OK);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dwFourCC, DWORD(FOURCC_YV12));
    end();
}

// ---- formats
TEST_F(MoComp, EachModeHasOneUncompressedFormat) {
    begin();
    guids();
    struct Case {
        GUID g;
        HRESULT hr;
        DWORD fourcc, bits;
    } cases[] = {
        {kPrivateMoComp, DD_OK, FOURCC_MPEG, 12}, {kPrivateBitstream, DD_OK, FOURCC_MPEG, 12}, {DXVA_ModeMPEG2_D, DD_OK, FOURCC_YV12, 0x403},
        {DXVA_ModeMPEG2_C, DD_OK, FOURCC_YV12, 0x403}, {DXVA_ModeMPEG2_A, DD_OK, FOURCC_YV12, 0x403}, {DXVA_ModeMPEG1_A, DD_OK, FOURCC_YV12, 0x403},
        {kUnknown, E_INVALIDARG, 0, 0},
    };
    // The order matters for the check after the loop: MPEG-1 is the last known mode, and the
    // unknown GUID behind it must not bring the capabilities back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        DDPIXELFORMAT pf[2] = {};
        GUID g = c.g;
        // The count is input as well as output. It goes in as 5 and has to come back as 1, or as 0
        // for an unknown mode, so a count left untouched is noticed; pf[1] shows that no second
        // format was written.
        DD_GETMOCOMPFORMATSDATA d{&local_, &g, 5, pf, 0};
        mc_.GetMoCompFormats(&d);
        EXPECT_EQ(d.ddRVal, c.hr);
        EXPECT_EQ(d.dwNumFormats, c.hr == DD_OK ? 1u : 0u);
        EXPECT_EQ(pf[0].dwFourCC, c.fourcc);
        EXPECT_EQ(pf[0].dwYUVBitCount, c.bits);
        if (c.hr == DD_OK) {
            EXPECT_EQ(pf[0].dwFlags, DWORD(DDPF_FOURCC | DDPF_YUV));
        }
        EXPECT_EQ(pf[1].dwSize, 0u);
    }
    // MPEG-1 takes bitstream decoding and sub-pictures away.
    EXPECT_EQ(gMoComp.flMoCompCaps, 0u);
}

// ---- creation
TEST_F(MoComp, APrivateDecoderStartsTheEngineOnceAtATime) {
    begin();
    guids();
    ASSERT_EQ(create(kPrivateMoComp, 720, 480), DD_OK);
    EXPECT_EQ(gMoComp.bMoCompActive, 1u);
    EXPECT_EQ(gMoComp.ulMoCompMode, 1u);
    EXPECT_EQ(gMoComp.bVldMode, 0u);
    // C = (360 + 15) rounded down to 16 = 368, the luma pitch twice that.
    EXPECT_EQ(reg(0x8720), 368u << 13 | 736 / 8);
    EXPECT_EQ(gMoComp.cbLuma, 736u * 480);
    EXPECT_EQ(reg(0x8710), 0x12u);
    EXPECT_EQ(jSeqRead(pdev(), 0x1E) & 1, 1);
    EXPECT_EQ(jSeqRead(pdev(), 0x3C) & 8, 0);
    EXPECT_EQ(jSeqRead(pdev(), 0x15) & 0x40, 0x40);
    EXPECT_EQ(gbDecoderPowered, 1u);
    EXPECT_EQ(jVideoRead(pdev(), 0x3F), 0x2D);
    EXPECT_EQ(jVideoRead(pdev(), 0x3D), 0x11);
    // A second decoder is refused while one runs, even in a mode the chip offers. The refused GUID
    // is now in mocomp_, so the destroy below stops the first decoder while passing the other
    // one's GUID.
    EXPECT_EQ(create(kPrivateBitstream), DDERR_NOOVERLAYHW);
    ASSERT_EQ(destroy(), DD_OK);
    EXPECT_EQ(gMoComp.bMoCompActive, 0u);
    EXPECT_EQ(jSeqRead(pdev(), 0x3C) & 8, 8);
    EXPECT_EQ(gbDecoderPowered, 0u);
    // The stop must free the engine completely, so a creation in the other mode succeeds
    // afterwards. This decoder is left running for TearDown to stop.
    ASSERT_EQ(create(kPrivateBitstream), DD_OK);
    EXPECT_EQ(gMoComp.bVldMode, 1u);
    EXPECT_EQ(reg(0x8710), 0x10u);
}

TEST_F(MoComp, TheSoftwareSwitchRefusesEveryDecoder) {
    setting("DVD.PureSW", 1);
    begin();
    guids();
    // The DirectX VA creation passes no connect mode, which would otherwise give E_INVALIDARG; the
    // switch is therefore weighed before the input data.
    for (const GUID& g : {kPrivateMoComp, DXVA_ModeMPEG2_A}) EXPECT_EQ(create(g), DDERR_NOOVERLAYHW);
    EXPECT_EQ(gMoComp.bMoCompActive, 0u);
}

TEST_F(MoComp, ADirectXVaDecoderNeedsItsOwnConnectMode) {
    begin();
    guids();
    // The data the driver reads is 16 bytes of GUID and 2 of restricted mode, 18 in all. The cases
    // give 18 and not sizeof, because the compiler pads this struct to 20.
    struct ConnectMode {
        GUID guidMode;
        USHORT wRestrictedMode;
    };
    ConnectMode same{DXVA_ModeMPEG2_A, 0x0A};
    ConnectMode other{DXVA_ModeMPEG2_D, 0x0D};
    struct Case {
        void* data;
        DWORD size;
        // The incomplete cases start with DD_OK in ddRVal, so a callback that returned without an
        // answer would look like a success and fail the comparison.
        HRESULT left, hr;
    } cases[] = {
        {&same, 18, 0x1234, DD_OK},
        {&other, 18, 0x1234, E_NOTIMPL},
        // No connect mode, or one cut short: an answer of the driver's own, whatever was left in ddRVal.
        {nullptr, 0, DD_OK, E_INVALIDARG},
        {&same, 0, DD_OK, E_INVALIDARG},
        {&same, 17, DD_OK, E_INVALIDARG},
        {nullptr, 18, DD_OK, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(create(DXVA_ModeMPEG2_A, 720, 480, c.data, c.size, c.left), c.hr);
    }
    // Still the value from the first case: the refusals after it, among them one carrying 0x0D,
    // leave the accepted mode alone.
    EXPECT_EQ(gMoComp.wRestrictedMode, 0x0A);
    EXPECT_EQ(gMoComp.bDxvaActive, 0u);
    // The engine waits for a locked configuration.
    EXPECT_EQ(gMoComp.bMoCompActive, 0u);
    EXPECT_EQ(create(kUnknown), E_INVALIDARG);
}

// ---- compressed buffers
TEST_F(MoComp, ThePrivateBuffersAreSizedByThePicture) {
    begin();
    guids();
    struct Case {
        GUID g;
        ULONG cx, cy;
        // A slot is n rounded down to whole 1024-byte lines, and the surface holds four. For 720 x
        // 480, n / 1024 is 1055, which gives a slot of 1055 x 1024 = 1,080,320 bytes and a height
        // of 4 x 1055 = 4220. The bitstream mode has a fixed slot of 0x80000 bytes, 512 lines,
        // hence 2048. A sub-picture surface stacks two planes, so 480 lines become 960; the 352 x
        // 288 picture gets a sub-picture of 720 x 576.
        ULONG slot, surface_height, sub_height, sub_bytes, sub_geometry;
    } cases[] = {
        // n = 720 x 480 / 256 x 800 + 1054 = 1,081,054
        {kPrivateMoComp, 720, 480, 1080320, 4220, 960, 691200, 720 << 16 | 480},
        {kPrivateBitstream, 720, 576, 0x80000, 2048, 1152, 829440, 720 << 16 | 576},
        {kPrivateMoComp, 352, 288, (352 * 288 / 256 * 800 + 1054) / 1024 * 1024, 4 * ((352 * 288 / 256 * 800 + 1054) / 1024), 1152, 829440,
         720 << 16 | 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cy);
        GUID g = c.g;
        DDMCCOMPBUFFERINFO info[3] = {};
        DD_GETMOCOMPCOMPBUFFDATA d{&local_, &g, c.cx, c.cy, {}, 3, info, 0};
        mc_.GetMoCompBuffInfo(&d);
        ASSERT_EQ(d.ddRVal, DD_OK);
        EXPECT_EQ(d.dwNumTypesCompBuffs, 2u);
        EXPECT_EQ(gMoComp.pool.cbSlot, c.slot);
        EXPECT_EQ(info[0].dwWidthToCreate, 1024u);
        EXPECT_EQ(info[0].dwHeightToCreate, c.surface_height);
        EXPECT_EQ(info[0].dwBytesToAllocate, c.surface_height * 1024);
        // DDSCAPS_NONLOCALVIDMEM with DDSCAPS_VIDEOMEMORY: the slots live in AGP memory.
        EXPECT_EQ(info[0].ddCompCaps.dwCaps, 0x20004000u);
        EXPECT_EQ(info[0].ddPixelFormat.dwFourCC, DWORD(FOURCC_AGPM));
        EXPECT_EQ(info[1].dwWidthToCreate, 720u);
        EXPECT_EQ(info[1].dwHeightToCreate, c.sub_height);
        EXPECT_EQ(info[1].dwBytesToAllocate, c.sub_bytes);
        EXPECT_EQ(info[1].ddPixelFormat.dwFourCC, DWORD(FOURCC_SUBF));
        EXPECT_EQ(gMoComp.ulSubPictureGeometry, c.sub_geometry);
        EXPECT_EQ(gMoComp.cbSubPlane, c.sub_bytes / 2);
        // The list has room for three, but only the two types may be filled in.
        EXPECT_EQ(info[2].dwSize, 0u);
    }
}

// The caller's list is as long as it says: never written past, however many types there are.
TEST_F(MoComp, BufferListsAreWrittenOnlyAsFarAsTheyReach) {
    begin();
    guids();
    struct Case {
        GUID g;
        // given is the length the caller states and answered the count that comes back. A length
        // of 0 asks for the full number, 2 or 16; otherwise the answer is the smaller of the two,
        // so 40 gives 16.
        DWORD given, answered;
    } cases[] = {{kPrivateMoComp, 1, 1}, {kPrivateMoComp, 0, 2}, {DXVA_ModeMPEG2_A, 0, 16}, {DXVA_ModeMPEG2_A, 3, 3}, {DXVA_ModeMPEG2_A, 40, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        GUID g = c.g;
        // One entry more than the call is told about serves as a guard. It also keeps the pointer
        // valid when the stated length is 0.
        std::vector<DDMCCOMPBUFFERINFO> info(c.given + 1);
        DD_GETMOCOMPCOMPBUFFDATA d{&local_, &g, 720, 480, {}, c.given, info.data(), 0};
        mc_.GetMoCompBuffInfo(&d);
        EXPECT_EQ(d.ddRVal, DD_OK);
        EXPECT_EQ(d.dwNumTypesCompBuffs, c.answered);
        EXPECT_EQ(info[c.given].dwSize, 0u);
    }
    // Huge pictures still give whole slots, four to the surface.
    GUID g = kPrivateMoComp;
    DDMCCOMPBUFFERINFO info[2] = {};
    // The product of these sizes does not fit in 32 bits, so the driver has to bound it before it
    // derives the slot.
    DD_GETMOCOMPCOMPBUFFDATA d{&local_, &g, 0xFFFFFFFF, 0xFFFFFFFF, {}, 2, info, 0};
    mc_.GetMoCompBuffInfo(&d);
    EXPECT_EQ(gMoComp.pool.cbSlot % 1024, 0u);
    // Multiplied in 64 bits, so that a wrapped size from the driver cannot match a product that
    // wrapped the same way here.
    EXPECT_EQ(ULONGLONG(gMoComp.pool.cbSlot) * 4, info[0].dwBytesToAllocate);
    // d still points at g, so changing it here changes the mode of the next call.
    g = kUnknown;
    mc_.GetMoCompBuffInfo(&d);
    EXPECT_EQ(d.ddRVal, E_INVALIDARG);
}

TEST_F(MoComp, TheDirectXVaTableFollowsWhatTheChipOffers) {
    setting("DVD.MCOnly", 1);
    begin(32);
    guids();
    GUID g = DXVA_ModeMPEG2_A;
    // Indexed by DirectX VA buffer type. Zeroed first, so a dwSize of 0 later means the driver
    // skipped that entry.
    DDMCCOMPBUFFERINFO info[16] = {};
    DD_GETMOCOMPCOMPBUFFDATA d{&local_, &g, 720, 576, {}, 16, info, 0};
    mc_.GetMoCompBuffInfo(&d);
    ASSERT_EQ(d.ddRVal, DD_OK);
    EXPECT_EQ(gMoComp.ulPictureSize, 720u << 16 | 576);
    // The same rule as for the private decoder: (360 + 15) rounded down to 16 is 368, and twice
    // that is 736.
    EXPECT_EQ(gMoComp.ulLumaPitch, 736u);
    EXPECT_EQ(info[1].dwBytesToAllocate, 44u);
    // 720 x 576 / 256 is 1620 macroblocks, at 32 bytes each 51,840. The residual buffer below has
    // one line for each macroblock.
    EXPECT_EQ(info[2].dwBytesToAllocate, 51840u);
    EXPECT_EQ(info[3].dwHeightToCreate, 1620u);
    EXPECT_EQ(info[3].ddPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(info[3].ddPixelFormat.dwRBitMask, 0xFF0000u);
    // No bitstream decoding: no matrices, slices or bitstream buffers.
    for (int t : {5, 6, 7, 0, 4, 10}) EXPECT_EQ(info[t].dwSize, 0u) << t;
    EXPECT_EQ(info[9].ddCompCaps.dwCaps, 0x4000u);
    EXPECT_EQ(info[9].ddPixelFormat.dwFourCC, DWORD(FOURCC_SUBF));
    EXPECT_EQ(info[13].dwBytesToAllocate, 76u);
}

// ---- frames and status
TEST_F(MoComp, ThePrivateDecoderLoadsTheChainOnce) {
    setting("DVD.FrontEndBlend", 1);
    begin();
    guids();
    ASSERT_EQ(gMoComp.cSurfaces, 5u);
    ASSERT_EQ(create(kPrivateMoComp, 720, 480), DD_OK);
    DD_SURFACE_GLOBAL g[4] = {};
    DD_SURFACE_LOCAL s[4] = {};
    DD_ATTACHLIST to[4] = {}, from[4] = {};
    for (int i = 0; i < 4; ++i) {
        g[i].fpVidMem = 0x100000 + i * 0x80000;
        s[i].lpGbl = &g[i];
        // A value no surface index can have, so an entry that was never numbered stands out.
        s[i].dwReserved1 = 99;
        to[i].lpAttached = &s[(i + 1) % 4];
        from[i].lpAttached = &s[(i + 3) % 4];
        s[i].lpAttachList = &to[i];
        // The four surfaces form a ring, each attached to the next. The first gets no back link,
        // and that marks it as the head of the chain.
        if (i) s[i].lpAttachListFrom = &from[i];
    }
    // The frame names the third surface on purpose: the driver must walk back to the head, so that
    // index 0 is s[0] and not the surface it was given.
    DD_BEGINMOCOMPFRAMEDATA b{&mocomp_, &s[2], 0, nullptr, 0, nullptr, 0};
    mc_.BeginMoCompFrame(&b);
    ASSERT_EQ(b.ddRVal, DD_OK);
    EXPECT_EQ(gMoComp.bSurfacesLoaded, 1u);
    const ULONG cbLuma = 736 * 480;
    for (ULONG i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ULONG luma = 0x100000 + i * 0x80000;
        EXPECT_EQ(reg(0x8724 + 12 * i), luma / 16);
        EXPECT_EQ(reg(0x872C + 12 * i), (luma + cbLuma) / 16);
        // Each surface has three registers, 12 bytes apart from the next one's, holding addresses
        // in units of 16 bytes. The plane right behind the luma goes to 0x872C and the one after
        // it to 0x8728. A chroma plane is a quarter of the luma, so the last starts at 5/4:
        // 353,280 x 5 / 4 = 441,600 bytes in.
        EXPECT_EQ(reg(0x8728 + 12 * i), (luma + cbLuma * 5 / 4) / 16);
    }
    // The fourth surface serves the fifth index too and keeps it.
    EXPECT_EQ(s[3].dwReserved1, 4u);
    EXPECT_EQ(gMoComp.aulLuma[4], gMoComp.aulLuma[3]);
    EXPECT_EQ(s[0].dwReserved1, 0u);
    // Later frames keep what was loaded.
    g[0].fpVidMem = 0x700000;
    mc_.BeginMoCompFrame(&b);
    EXPECT_EQ(reg(0x8724), 0x100000u / 16);
    DD_ENDMOCOMPFRAMEDATA e{&mocomp_, nullptr, 0, 0x1234};
    // Planted so that the end of the frame has something to clear.
    gMoComp.cQueuedSlots = 2;
    mc_.EndMoCompFrame(&e);
    EXPECT_EQ(e.ddRVal, DD_OK);
    EXPECT_EQ(gMoComp.cQueuedSlots, 0u);
    DD_RENDERMOCOMPDATA r{&mocomp_, 0, nullptr, 0, nullptr, 0, nullptr, 0, DD_OK};
    mc_.RenderMoComp(&r);
    EXPECT_EQ(r.ddRVal, DD_OK);  // no function bits: nothing to do
}

TEST_F(MoComp, ADirectXVaFrameNeedsALockedConfigurationAndAnIndex) {
    begin();
    guids();
    // No decoder is created here; the GUID and, further down, the locked configuration are set by
    // hand.
    mocomp_.guid = DXVA_ModeMPEG2_A;
    DD_SURFACE_GLOBAL g{};
    g.fpVidMem = 0x200000;
    DD_SURFACE_LOCAL s{};
    s.lpGbl = &g;
    USHORT index = 2;
    DD_BEGINMOCOMPFRAMEDATA b{&mocomp_, &s, 2, &index, 0, nullptr, 0};
    mc_.BeginMoCompFrame(&b);
    EXPECT_EQ(b.ddRVal, DDERR_SURFACELOST);
    gMoComp.bDxvaActive = 1;
    gMoComp.cbLuma = 0x1000;
    struct Case {
        DWORD size;
        void* data;
        USHORT index;
        HRESULT hr;
    } cases[] = {{2, &index, 2, DD_OK}, {4, &index, 2, E_INVALIDARG}, {2, nullptr, 2, E_INVALIDARG}, {2, &index, 4, E_INVALIDARG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        index = c.index;
        b.dwInputDataSize = c.size, b.lpInputData = c.data;
        mc_.BeginMoCompFrame(&b);
        EXPECT_EQ(b.ddRVal, c.hr);
    }
    // The refused calls came after the good one and left its index and registers as they were.
    // Index 2 puts the registers at 2 x 12 = 24 bytes.
    EXPECT_EQ(s.dwReserved1, 2u);
    EXPECT_EQ(reg(0x8724 + 24), 0x200000u / 16);
    EXPECT_EQ(reg(0x872C + 24), 0x201000u / 16);
    gMoComp.bDxvaActive = 0;
}

TEST_F(MoComp, StatusFollowsTheEnginesPictureCounter) {
    begin();
    guids();
    ASSERT_EQ(create(kPrivateMoComp), DD_OK);
    // Idle engine: every surface is free.
    EXPECT_EQ(query(DDMCQUERY_READ, nullptr), E_NOTIMPL);
    DD_SURFACE_LOCAL s{};
    s.dwReserved1 = 1;
    gMoComp.aSurfaceState[1] = {1, 1, 1, 0, 0, 14, {}, 1, 0};
    // The surface is marked busy with picture 14, yet with no slot busy the query does not wait
    // for the counter.
    EXPECT_EQ(query(DDMCQUERY_READ, &s), DD_OK);
    set_reg(kSlotBusy, 0x01);
    struct Case {
        ULONG engine, stored;
        HRESULT hr;
    } cases[] = {{1, 14, DD_OK}, {14, 14, DD_OK}, {3, 14, DD_OK}, {4, 14, DDERR_WASSTILLDRAWING}, {13, 14, DDERR_WASSTILLDRAWING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        // Set again in each pass, because a query clears the busy marks of what it finds finished.
        gMoComp.aSurfaceState[1] = {1, 1, 1, 0, 0, UCHAR(c.stored), {}, 1, 0};
        set_reg(kFinished, c.engine << 12);
        EXPECT_EQ(query(DDMCQUERY_READ, &s), c.hr);
    }
    // A field picture frees each field by its own counter.
    gMoComp.aSurfaceState[1] = {1, 1, 1, 2, 9, 0, {}, 0, 0};
    set_reg(kFinished, 5u << 12);
    EXPECT_EQ(query(DDMCQUERY_READ, &s), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(gMoComp.aSurfaceState[1].jBusyTop, 0);
    EXPECT_EQ(gMoComp.aSurfaceState[1].jBusyBottom, 1);
    // Flags 0 ask about the last DirectX VA picture, whatever surface is passed.
    gMoComp.ulLastPicture = 0;
    EXPECT_EQ(query(0, &s), DD_OK);
    gMoComp.ulLastPicture = 4;
    EXPECT_EQ(query(0, &s), E_INVALIDARG);
    EXPECT_EQ(query(2, &s), E_NOTIMPL);
    // The decoder is still active and TearDown will stop it, so the engine must look idle by then.
    set_reg(kSlotBusy, 0);
}

// The overlay FIFO threshold by mode width, refresh (halved when interlaced), bandwidth and the
// SR14 code; a bandwidth of 103 or more with a low code reads the second table.
TEST_F(MoComp, TheFifoThresholdFollowsTheMode) {
    begin();
    struct Case {
        // Halving shows in the last two rows: 170 Hz interlaced counts as 85 and gives 0xF6, while
        // plain 170 gives 0xF8.
        ULONG cx, hz, interlaced, bandwidth;
        UCHAR sr14, threshold;
    } cases[] = {
        {640, 60, 0, 50, 0x00, 0xF4},   {1280, 75, 0, 50, 0x00, 0xFA},  {1280, 75, 0, 50, 0x80, 0xF8},
        {1280, 75, 0, 200, 0x00, 0xF8}, {1280, 75, 0, 200, 0xC0, 0xF6}, {1024, 200, 0, 50, 0x3F, 0xF6},
        {1024, 170, 1, 50, 0x00, 0xF6}, {1024, 170, 0, 50, 0x00, 0xF8},
    };
    // The cases overwrite several device fields, so the whole structure is saved; SR14 is in the
    // chip and needs its own copy.
    PDEV saved = *pdev();
    const UCHAR sr14 = jSeqRead(pdev(), 0x14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx * 1000 + c.hz);
        pdev()->cxScreen = c.cx, pdev()->ulFrequency = c.hz, pdev()->bInterlaced = c.interlaced, pdev()->ulBandwidth = c.bandwidth;
        vSeqWrite(pdev(), 0x14, c.sr14);
        vSetupDecodeDisplay(pdev());
        EXPECT_EQ(jVideoRead(pdev(), 0x3E), c.threshold);
        EXPECT_EQ(gMoComp.jFifoThreshold, c.threshold);
    }
    vSeqWrite(pdev(), 0x14, sr14);
    *pdev() = saved;
}

// A decoder that never finishes holds the stop only for its bounded wait.
TEST_F(MoComp, TheStopWaitsForABusyEngineOnlySoLong) {
    begin();
    guids();
    ASSERT_EQ(create(kPrivateMoComp), DD_OK);
    set_reg(kStatus, 0);
    // With the status at 0 and two slots busy the engine never reports that it is done, so the
    // stop has to run into its time limit.
    set_reg(kSlotBusy, 0x03);
    const LONGLONG start = llNow();
    ASSERT_EQ(destroy(), DD_OK);
    const LONGLONG ms = (llNow() - start) * 1000 / llFrequency();
    // The lower bound proves that the stop really waited, the upper one that it gave up.
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 200);
    EXPECT_EQ(jVideoRead(pdev(), 0x30) & 0x02, 0);
    EXPECT_EQ(gMoComp.bMoCompActive, 0u);
    set_reg(kStatus, 0x47B);
    set_reg(kSlotBusy, 0);
}

// On the K31 the decoder's power is its sequencer bit, and the overlay window comes back at the stop.
class K31MoComp : public MoComp {
protected:
    K31MoComp() : MoComp(0x7C01) {}
};

TEST_F(K31MoComp, PowerAndWindowFollowTheStartAndStop) {
    begin();
    guids();
    // An overlay has to be in use at the start, or there would be no window to bring back.
    pdev()->pGlobal->flOverlayInUse = 1;
    ASSERT_EQ(create(kPrivateMoComp), DD_OK);
    EXPECT_EQ(gMoComp.bRestoreWindow, 1u);
    EXPECT_EQ(jSeqRead(pdev(), 0x1E) & 1, 1);
    EXPECT_EQ(jVideoRead(pdev(), 0x32) & 1, 1);
    // Clears the bit the start left set, so that finding it set after the stop can only come from
    // the stop.
    vModifyVideoReg(pdev(), 0x32, 0x00, 0x01);
    ASSERT_EQ(destroy(), DD_OK);
    EXPECT_EQ(jSeqRead(pdev(), 0x1E) & 1, 0);
    EXPECT_EQ(jVideoRead(pdev(), 0x32) & 1, 1);
    EXPECT_EQ(jVideoRead(pdev(), 0x31) & 0x1A, 0x02);
    pdev()->pGlobal->flOverlayInUse = 0;
}

TEST_F(MoComp, AChipWithoutADecoderOffersNothing) {
    begin();
    // Changed after the start: the list call looks at the chip code anew and records that there is
    // no decoder.
    pdev()->ulChipCode = 12;
    guids(E_FAIL);
    pdev()->ulChipCode = 16;
    EXPECT_EQ(gMoComp.ulDecoderKind, 0u);
    // The chip code is valid again, but the creation goes by the decoder kind the list call
    // recorded, so guids has to run before create.
    EXPECT_EQ(create(kPrivateMoComp), E_INVALIDARG);
    EXPECT_EQ(gbDecoderPowered, 0u);
}

}  // namespace
}  // namespace lomvex::testing
