// DirectX VA decoding on the real orvane: configuration probes and locks, the picture decoding
// function's buffers converted into bitstream slots, and the pictures the model's decoder engine
// makes of them compared with the platform's motion-compensation reference.
#include "dxva_fixture.h"

namespace lomvex::testing {
namespace {

// Frame pictures whose even macroblocks predict the whole block and odd ones as the case says.
class DxvaPrediction : public Dxva, public ::testing::WithParamInterface<mpeg::Prediction> {};

TEST_P(DxvaPrediction, IPBFramesMatchTheMotionCompensationReference) {
    const mpeg::Prediction odd = GetParam();
    open();
    lock();
    Clip clip;
    mpeg::Picture ref_i = mpeg::Picture::make(kWidth, kHeight), ref_p = ref_i, ref_b = ref_i;
    {
        plat::dx::DxvaWriter w;
        w.picture(picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true));
        clip.intra(w, ref_i);
        ASSERT_EQ(decode(w), DD_OK);
        ASSERT_EQ(finish(0), DD_OK);
    }
    {
        plat::dx::DxvaWriter w;
        w.picture(picture(1, 0, DXVA_NO_PICTURE, false));
        clip.predicted(w, ref_p, {&ref_i, nullptr}, false, 0, odd);
        ASSERT_EQ(decode(w), DD_OK);
        ASSERT_EQ(finish(1), DD_OK);
    }
    // The same B picture with its first vectors one half sample off.
    mpeg::Picture ref_nudged = ref_b;
    {
        plat::dx::DxvaWriter w, unused;
        w.picture(picture(2, 0, 1, false));
        Clip b_clip = clip;
        clip.predicted(w, ref_b, {&ref_i, &ref_p}, true, 0, odd);
        b_clip.predicted(unused, ref_nudged, {&ref_i, &ref_p}, true, 1, odd);
        ASSERT_EQ(decode(w), DD_OK);
        ASSERT_EQ(finish(2), DD_OK);
    }
    EXPECT_EQ(adapter().decoder().faults(), std::vector<std::string>{});
    EXPECT_EQ(adapter().decoder().pictures(), 3u);
    EXPECT_EQ(adapter().decoder().macroblocks(), 3u * kCols * kRows);
    EXPECT_EQ(differences(decoded(0), ref_i), 0);
    EXPECT_EQ(differences(decoded(1), ref_p), 0);
    EXPECT_EQ(differences(decoded(2), ref_b), 0);
    // Exact comparison: a half-sample slip in one vector of each macroblock shows.
    EXPECT_GT(differences(decoded(2), ref_nudged), 0);
    // The engine reported the last picture's counter finished; the surfaces are free again.
    EXPECT_EQ(video_->query_status(decoder_, 2), DD_OK);
}

INSTANTIATE_TEST_SUITE_P(Predictions, DxvaPrediction,
                         ::testing::Values(mpeg::Prediction::Frame, mpeg::Prediction::Field, mpeg::Prediction::DualPrime),
                         [](const auto& info) {
                             return info.param == mpeg::Prediction::Frame ? "Frame" : info.param == mpeg::Prediction::Field ? "FieldInFrame" : "DualPrimeInFrame";
                         });

// A frame of the top field of `top` and the bottom field of `bottom`.
mpeg::Picture interleave(const mpeg::Picture& top, const mpeg::Picture& bottom) {
    mpeg::Picture p = top;
    for (int c = 0; c < 3; ++c)
        for (int y = 1; y < p.plane(c).height; y += 2)
            for (int x = 0; x < p.plane(c).width; ++x) p.plane(c).at(x, y) = bottom.plane(c).at(x, y);
    return p;
}

// Field pictures, top field first, in frames of 4 x 4 macroblocks: an intra pair, a P pair whose
// second field predicts from the first, a B pair. Even macroblocks predict each from a field of
// their choice, odd ones as the case says.
class DxvaFieldPictures : public Dxva, public ::testing::WithParamInterface<mpeg::Prediction> {
protected:
    static constexpr int kFieldCols = 4, kFrameSize = 64;
    // Both fields of one frame into surface `into`; `refs_of` gives each field's references.
    template <typename Refs>
    void frame(Clip& clip, WORD into, WORD forward, WORD backward, mpeg::Picture& ref, Refs refs_of) {
        for (int parity = 0; parity < 2; ++parity) {
            plat::dx::DxvaWriter w;
            w.picture(field_picture(into, forward, backward, forward == DXVA_NO_PICTURE, parity, parity == 1, kFieldCols));
            clip.field(w, ref, parity, refs_of(parity), kFieldCols, GetParam());
            ASSERT_EQ(decode(w), DD_OK);
            ASSERT_EQ(finish(into), DD_OK);
        }
    }
};

TEST_P(DxvaFieldPictures, IPBFieldPairsMatchTheMotionCompensationReference) {
    open(DXVA_ModeMPEG2_C, false, kFrameSize, kFrameSize);
    lock();
    Clip clip;
    mpeg::Picture ref_i = mpeg::Picture::make(kFrameSize, kFrameSize), ref_p = ref_i, ref_b = ref_i;
    frame(clip, 0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, ref_i, [](int) { return mpeg::References{}; });
    // The second P field's opposite parity is the first field of its own frame.
    const mpeg::Picture i_and_first_p = [&] {
        Clip first = clip;
        mpeg::Picture p = ref_p;
        plat::dx::DxvaWriter unused;
        first.field(unused, p, 0, {&ref_i, nullptr}, kFieldCols, GetParam());
        return interleave(p, ref_i);
    }();
    frame(clip, 1, 0, DXVA_NO_PICTURE, ref_p, [&](int parity) {
        return mpeg::References{parity ? &i_and_first_p : &ref_i, nullptr};
    });
    // The same B fields with their first vectors one half sample off.
    mpeg::Picture ref_nudged = ref_b;
    Clip b_clip = clip;
    frame(clip, 2, 0, 1, ref_b, [&](int) { return mpeg::References{&ref_i, &ref_p}; });
    for (int parity = 0; parity < 2; ++parity) {
        plat::dx::DxvaWriter unused;
        b_clip.field(unused, ref_nudged, parity, {&ref_i, &ref_p}, kFieldCols, GetParam(), 1);
    }
    EXPECT_EQ(adapter().decoder().faults(), std::vector<std::string>{});
    EXPECT_EQ(adapter().decoder().pictures(), 6u);
    EXPECT_EQ(differences(decoded(0), ref_i), 0);
    EXPECT_EQ(differences(decoded(1), ref_p), 0);
    EXPECT_EQ(differences(decoded(2), ref_b), 0);
    EXPECT_GT(differences(decoded(2), ref_nudged), 0);
    // Had the second P field predicted its opposite parity from the intra frame, it would differ.
    Clip again;
    mpeg::Picture wrong_i = mpeg::Picture::make(kFrameSize, kFrameSize), wrong_p = wrong_i;
    for (int parity = 0; parity < 2; ++parity) {
        plat::dx::DxvaWriter unused;
        again.field(unused, wrong_i, parity, {}, kFieldCols, GetParam());
    }
    for (int parity = 0; parity < 2; ++parity) {
        plat::dx::DxvaWriter unused;
        again.field(unused, wrong_p, parity, {&wrong_i, nullptr}, kFieldCols, GetParam());
    }
    EXPECT_EQ(differences(wrong_i, ref_i), 0);
    EXPECT_GT(differences(decoded(1), wrong_p), 0);
}

INSTANTIATE_TEST_SUITE_P(Predictions, DxvaFieldPictures,
                         ::testing::Values(mpeg::Prediction::Field, mpeg::Prediction::Field16x8, mpeg::Prediction::DualPrime),
                         [](const auto& info) {
                             return info.param == mpeg::Prediction::Field ? "Field" : info.param == mpeg::Prediction::Field16x8 ? "Sixteen8" : "DualPrime";
                         });

TEST_F(Dxva, ConfigurationProbesLocksAndProposals) {
    open();
    DXVA_ConfigPictureDecode reply{};
    EXPECT_EQ(configure(kProbe, macroblock_config(), &reply), DD_OK);
    EXPECT_EQ(gMoComp.bDxvaActive, 0u);
    // A configuration the chip cannot do: the proposal describes macroblock mode.
    DXVA_ConfigPictureDecode odd = macroblock_config();
    odd.bConfigSpatialResid8 = 1;
    EXPECT_EQ(configure(kProbe, odd, &reply), S_FALSE);
    EXPECT_EQ(reply.dwFunction, 0xFFFFFB01u);
    EXPECT_EQ(reply.bConfigIntraResidUnsigned, 1);
    EXPECT_EQ(reply.bConfigSpatialResid8, 0);
    EXPECT_EQ(std::memcmp(&reply.guidConfigBitstreamEncryption, &DXVA_NoEncrypt, sizeof(GUID)), 0);
    EXPECT_EQ(configure(kLock, odd, &reply), S_FALSE);
    EXPECT_EQ(reply.dwFunction, 0xFFFFFF01u);
    // An encrypted residual is never accepted.
    DXVA_ConfigPictureDecode secret = macroblock_config();
    secret.guidConfigResidDiffEncryption = DXVA_ModeMPEG2_A;
    EXPECT_EQ(configure(kProbe, secret), S_FALSE);
    // The M57 offers bitstream decoding.
    EXPECT_EQ(configure(kProbe, bitstream_config()), DD_OK);
    // Work before a lock, malformed function codes, no input.
    plat::dx::DxvaWriter w;
    w.picture(picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true));
    EXPECT_EQ(decode(w), static_cast<HRESULT>(0x800401F0));
    EXPECT_EQ(video_->configure(decoder_, 0xFFFE0001, nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(video_->configure(decoder_, 0xFFFFF101, nullptr, 0, nullptr, 0), E_INVALIDARG);
    // A refusal without room for the proposal.
    odd.dwFunction = 0xFFFFF101;
    EXPECT_EQ(video_->configure(decoder_, odd.dwFunction, &odd, sizeof odd, nullptr, 0), E_INVALIDARG);
    // A configuration function of no handler.
    EXPECT_EQ(video_->configure(decoder_, 0xFFFFF104, &odd, sizeof odd, nullptr, 0), E_INVALIDARG);
    lock();
    EXPECT_GE(gBitstreamPool.cAgpBuffers, 4u);
    EXPECT_EQ(gMoComp.bMoCompActive, 1u);
}

class DxvaK31 : public Dxva {
protected:
    DxvaK31() : Dxva(0x7C01) {}
};

TEST_F(DxvaK31, ABitstreamProbeIsAnsweredWithMacroblockMode) {
    open();
    DXVA_ConfigPictureDecode reply{};
    EXPECT_EQ(configure(kProbe, bitstream_config(), &reply), S_FALSE);
    EXPECT_EQ(reply.bConfigBitstreamRaw, 0);
    EXPECT_EQ(reply.bConfigMBcontrolRasterOrder, 1);
    EXPECT_EQ(reply.bConfigResidDiffHost, 1);
}

TEST_F(Dxva, PictureHeaderAndItsHeight) {
    open();
    lock();
    // A picture one macroblock row taller than the surface is lowered to what it holds.
    DXVA_PictureParameters p = picture(1, 0, DXVA_NO_PICTURE, false);
    p.wPicHeightInMBminus1 = kRows;
    p.wBitstreamPCEelements = 0x0800;
    plat::dx::DxvaWriter w;
    w.picture(p);
    ASSERT_EQ(decode(w), DD_OK);
    const BYTE* h = slot();
    const BYTE expect[16] = {2, 3, 0, 1, 0, 0, kCols - 1, kRows - 1, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(h, expect, 16), 0);
    DXVA_PictureParameters seen;
    std::memcpy(&seen, reinterpret_cast<const void*>(decoder_->buffers[DXVA_PICTURE_DECODE_BUFFER][0]->global.fpVidMem), sizeof seen);
    EXPECT_EQ(seen.wPicHeightInMBminus1, kRows - 1);
    // The counter moves on with each picture.
    plat::dx::DxvaWriter again;
    again.picture(picture(2, 0, 1, false));
    ASSERT_EQ(decode(again), DD_OK);
    EXPECT_EQ(slot()[0], 3);
    EXPECT_EQ(slot()[5], 1);
    EXPECT_EQ(slot()[13], 1);
}

TEST_F(Dxva, ResidualsOutOfOrderOrPastTheirBufferAreRefused) {
    open();
    lock();
    std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs(2);
    for (auto& m : mbs) m.wMBtype = 2 << DXVA_MB_MOTION_TYPE_SHIFT | DXVA_MB_MOTION_FORWARD, m.wPatternCode = 0x3F << 6;
    mbs[1].dwMB_SNL = 192;  // dwords: one macroblock of six 16-bit blocks
    std::vector<int16_t> resid(2 * 384);
    struct Case {
        const char* what;
        DWORD first_mb;
        size_t residual_samples;
        bool picture;
        HRESULT expect;
    };
    const Case cases[] = {
        {"whole", 0, resid.size(), true, DD_OK},
        {"residual of later macroblocks", 1, resid.size(), true, E_INVALIDARG},
        {"second macroblock's blocks past the buffer", 0, resid.size() - 1, true, E_INVALIDARG},
        {"no picture open", 0, resid.size(), false, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        plat::dx::DxvaWriter w;
        if (c.picture) w.picture(picture(1, 0, DXVA_NO_PICTURE, false));
        w.macroblocks(mbs, c.first_mb);
        w.residual(std::vector<int16_t>(resid.begin(), resid.begin() + c.residual_samples));
        EXPECT_EQ(decode(w), c.expect) << c.what;
        gBitstreamPool.iCurrentSlot = MOCOMP_NO_SLOT;
    }
}

TEST_F(Dxva, BitstreamSlicesAreStoredWordReversed) {
    open();
    lock(bitstream_config());
    EXPECT_EQ(gMoComp.bVldMode, 1u);
    DXVA_PictureParameters p = picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true);
    p.wBitstreamFcodes = 0x1234;
    p.wBitstreamPCEelements = 0xC400;  // bits 15-14 and 10
    DXVA_QmatrixData q{};
    q.bNewQmatrix[1] = 1;
    for (int k = 0; k < 64; ++k) q.Qmatrix[1][k] = WORD(0x100 + k);
    std::vector<uint8_t> bytes(13);
    for (int i = 0; i < 13; ++i) bytes[i] = uint8_t(i + 1);
    DXVA_SliceInfo s{};
    s.dwSliceBitsInBuffer = 13 * 8;
    plat::dx::DxvaWriter w;
    w.picture(p).qmatrix(q).slices({s}).bitstream(bytes);
    ASSERT_EQ(decode(w), DD_OK);
    const BYTE* h = slot();
    const BYTE second[16] = {3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(h + 16, second, 16), 0);
    EXPECT_EQ(h[32 + 5], 5);
    const BYTE slice[16] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 0, 0, 0, 13};
    EXPECT_EQ(std::memcmp(h + 32 + 64, slice, 16), 0);
    EXPECT_EQ(gMoComp.ulWriteOffset, 32u + 64u + 16u);
    // A slice that claims more bytes than its buffer holds.
    s.dwSliceBitsInBuffer = 14 * 8;
    plat::dx::DxvaWriter bad;
    bad.picture(p).slices({s}).bitstream(bytes);
    EXPECT_EQ(decode(bad), E_INVALIDARG);
    // Bitstream data without slice control.
    gMoComp.pjSliceControl = nullptr;
    plat::dx::DxvaWriter none;
    none.picture(p).bitstream(bytes);
    EXPECT_EQ(decode(none), E_INVALIDARG);
}

}  // namespace
}  // namespace lomvex::testing

namespace lomvex::testing {
namespace {

// The slot a picture takes is the first the engine does not hold; its end hands it to the engine
// with its index, and its surface counts as busy until the engine reports the picture's counter.
TEST_F(Dxva, PicturesTakeAFreeSlotAndAreSubmittedWithItsIndex) {
    open();
    lock();
    sim::RegisterWindow& regs = adapter().registers();
    struct Case {
        uint32_t busy;
        HRESULT expect;
        ULONG slot;
    };
    const Case cases[] = {{0x00, DD_OK, 0}, {0x01, DD_OK, 1}, {0x07, DD_OK, 3}, {0xFF, E_OUTOFMEMORY, 0}};
    for (const Case& c : cases) {
        regs.poke(0x8774, c.busy);
        plat::dx::DxvaWriter w;
        w.picture(picture(1, 0, DXVA_NO_PICTURE, false));
        ASSERT_EQ(decode(w), c.expect) << c.busy;
        if (c.expect != DD_OK) continue;
        EXPECT_EQ(gBitstreamPool.iCurrentSlot, c.slot);
        regs.poke(0x8774, 0);
        regs.poke(0x8708, 0);
        ASSERT_EQ(finish(1), DD_OK);
        const BITSTREAMSLOT& s = gBitstreamPool.aBitstreamSlot[c.slot];
        EXPECT_EQ(regs.peek(0x8708), (s.ulEngineAddress & ~0xFu) | c.slot);
        EXPECT_EQ(gBitstreamPool.iCurrentSlot, ULONG(MOCOMP_NO_SLOT));
        EXPECT_EQ(gMoComp.ulLastPicture, 1u);
    }
    // A picture the engine has not finished keeps its surface busy.
    regs.poke(0x8774, 0);
    regs.script_reads(0x8754, std::vector<uint32_t>(64, 0));
    plat::dx::DxvaWriter w;
    w.picture(picture(2, 0, DXVA_NO_PICTURE, false));
    ASSERT_EQ(decode(w), DD_OK);
    regs.poke(0x875C, 0);
    ASSERT_EQ(finish(2), DD_OK);
    regs.poke(0x875C, 0);  // the engine's last finished picture: long before this one
    EXPECT_EQ(gMoComp.aSurfaceState[2].jBusy, 1);
    EXPECT_EQ(video_->query_status(decoder_, 2), DDERR_WASSTILLDRAWING);
}

// A second decoder made while the first one's configuration is locked: the slots go back to the
// miniport (and a later lock fills the pool again), none is left held.
TEST_F(Dxva, ANewDecoderGivesTheLockedOnesSlotsBack) {
    open();
    lock();
    ASSERT_GE(gBitstreamPool.cAgpBuffers, 4u);
    const DXVA_ConnectMode connect{DXVA_ModeMPEG2_C, 0};
    plat::dx::Decoder* second = nullptr;
    ASSERT_EQ(video_->create_decoder(DXVA_ModeMPEG2_C, pictures_, &connect, sizeof connect, second), DD_OK);
    EXPECT_EQ(gBitstreamPool.cAgpBuffers, 0u);
    for (VIDEO_AGP_BUFFER* b : gBitstreamPool.apAgpBuffer) EXPECT_EQ(b, nullptr);
    EXPECT_EQ(gMoComp.bDxvaActive, 0u);
    decoder_ = second;
    lock();
    EXPECT_GE(gBitstreamPool.cAgpBuffers, 4u);
}

}  // namespace
}  // namespace lomvex::testing
