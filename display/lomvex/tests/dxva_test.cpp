// DirectX VA decoding on the real orvane: configuration probes and locks, the picture decoding
// function's buffers converted into bitstream slots, and the pictures the model's decoder engine
// makes of them compared with the platform's motion-compensation reference.
#include <cstring>
#include <random>

#include "dx/dxva.h"
#include "fixture.h"
#include "lomvex/video/mocomp.h"
#include "mpeg/motion.h"
#include "plat/dx_video.h"

namespace lomvex::testing {
namespace {

constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr int kCols = 4, kRows = 3, kWidth = kCols * 16, kHeight = kRows * 16;
constexpr DWORD kProbe = DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY, kLock = DXVA_QUERYORREPLYFUNCFLAG_DECODER_LOCK_QUERY;

sim::orvane::Config chip(USHORT device) {
    sim::orvane::Config c;
    c.device_id = device;
    return c;
}

DXVA_ConfigPictureDecode macroblock_config() {
    DXVA_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigSpatialHost8or9Clipping = c.bConfigIntraResidUnsigned = 1;
    return c;
}

DXVA_ConfigPictureDecode bitstream_config() {
    DXVA_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigBitstreamRaw = 1;
    return c;
}

DXVA_PictureParameters picture(WORD decoded, WORD forward, WORD backward, bool intra) {
    return plat::dx::frame_picture(decoded, forward, backward, intra, kCols, kRows);
}

class Dxva : public DdFixture {
protected:
    explicit Dxva(USHORT device = 0x7C05) : DdFixture(chip(device)) {}
    void TearDown() override {
        video_.reset();
        end();
        DdFixture::TearDown();
    }
    // Three YV12 pictures and a decoder in the given DirectX VA mode on them.
    void open(const GUID& mode = DXVA_ModeMPEG2_C) {
        ASSERT_TRUE(begin(1024, 768, 16));
        video_ = std::make_unique<plat::dx::Video>(*rt_);
        video_->get_info();
        std::vector<GUID> offered;
        ASSERT_EQ(video_->motion_guids(offered), DD_OK);
        DDPIXELFORMAT pf = fourcc(kYV12);
        for (int i = 0; i < 3; ++i) {
            plat::dx::Surface* s = make(DDSCAPS_OVERLAY, kWidth, kHeight, &pf);
            ASSERT_TRUE(s);
            pictures_.push_back(s);
        }
        const DXVA_ConnectMode connect{mode, 0};
        ASSERT_EQ(video_->create_decoder(mode, pictures_, &connect, sizeof connect, decoder_), DD_OK);
    }
    HRESULT configure(DWORD kind, DXVA_ConfigPictureDecode c, DXVA_ConfigPictureDecode* reply = nullptr) {
        c.dwFunction = plat::dx::dxva_query(kind, DXVA_PICTURE_DECODING_FUNCTION);
        DXVA_ConfigPictureDecode out{};
        const HRESULT hr = video_->configure(decoder_, c.dwFunction, &c, sizeof c, &out, sizeof out);
        if (reply) *reply = out;
        return hr;
    }
    void lock(const DXVA_ConfigPictureDecode& c = macroblock_config()) {
        ASSERT_EQ(configure(kLock, c), DD_OK);
        ASSERT_EQ(gMoComp.bDxvaActive, 1u);
        for (DWORD i = 0; i < pictures_.size(); ++i) ASSERT_EQ(video_->begin_frame(decoder_, i, nullptr, 0, sizeof(WORD)), DD_OK);
    }
    HRESULT decode(const plat::dx::DxvaWriter& w) {
        return video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers());
    }
    HRESULT finish(WORD index) { return video_->end_frame(decoder_, &index); }
    // The picture the engine left in surface i, planes as the decoder addresses them.
    mpeg::Picture decoded(int i) const {
        mpeg::Picture p = mpeg::Picture::make(kWidth, kHeight);
        const BYTE* vram = pdev()->pjVideoRam;
        const ULONG pitch = 2 * ulDecodeChromaWidth(kWidth);
        for (int y = 0; y < kHeight; ++y) std::memcpy(&p.y.at(0, y), vram + gMoComp.aulLuma[i] + y * pitch, kWidth);
        for (int y = 0; y < kHeight / 2; ++y) {
            std::memcpy(&p.cr.at(0, y), vram + gMoComp.aulChroma1[i] + y * pitch / 2, kWidth / 2);
            std::memcpy(&p.cb.at(0, y), vram + gMoComp.aulChroma2[i] + y * pitch / 2, kWidth / 2);
        }
        return p;
    }
    const BYTE* slot() const {
        return reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(gBitstreamPool.aBitstreamSlot[gBitstreamPool.iCurrentSlot].ulLinearAddress));
    }
    std::unique_ptr<plat::dx::Video> video_;
    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
};

int differences(const mpeg::Picture& a, const mpeg::Picture& b) {
    int n = 0;
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < a.plane(c).pixels.size(); ++i) n += a.plane(c).pixels[i] != b.plane(c).pixels[i];
    return n;
}

// What a decoder hands over for one picture, and the reference made of the same macroblocks.
struct Clip {
    std::mt19937 rng{7};
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // An intra picture of 8-bit samples.
    void intra(plat::dx::DxvaWriter& w, mpeg::Picture& ref) {
        std::vector<DXVA_MBctrl_I_OffHostIDCT_1> mbs(kCols * kRows);
        std::vector<uint8_t> resid;
        for (int a = 0; a < kCols * kRows; ++a) {
            DXVA_MBctrl_I_OffHostIDCT_1& m = mbs[a];
            m.wMBaddress = WORD(a);
            m.wMBtype = DXVA_MB_INTRA;
            m.wPatternCode = 0x3F << 6;
            m.dwMB_SNL = DWORD(resid.size() / 4);
            mpeg::Residual r;
            for (mpeg::Block& b : r)
                for (int16_t& s : b) {
                    s = int16_t(range(0, 255));
                    resid.push_back(uint8_t(s));
                }
            mpeg::Macroblock mb;
            mb.x = a % kCols, mb.y = a / kCols;
            mpeg::reconstruct(ref, mpeg::Structure::Frame, mb, {}, &r);
        }
        w.macroblocks(mbs).residual(resid);
    }

    // A predicted picture: frame vectors at any half-sample position (odd negative ones too), some
    // blocks without residual, a run of skipped macroblocks; `bidirectional` averages the two.
    void predicted(plat::dx::DxvaWriter& w, mpeg::Picture& ref, const mpeg::References& refs, bool bidirectional,
                   int nudge_x = 0) {
        std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs;
        std::vector<int16_t> resid;
        for (int a = 0; a < kCols * kRows; ++a) {
            DXVA_MBctrl_P_OffHostIDCT_1 m{};
            m.wMBaddress = WORD(a);
            const int x = a % kCols, y = a / kCols;
            const unsigned dirs = bidirectional ? (a % 3 == 0 ? mpeg::kForward | mpeg::kBackward : a % 3 == 1 ? mpeg::kBackward : mpeg::kForward)
                                                : mpeg::kForward;
            m.wMBtype = WORD(2 << DXVA_MB_MOTION_TYPE_SHIFT | (dirs & mpeg::kForward ? DXVA_MB_MOTION_FORWARD : 0) |
                             (dirs & mpeg::kBackward ? DXVA_MB_MOTION_BACKWARD : 0));
            mpeg::Macroblock mb;
            mb.x = x, mb.y = y, mb.directions = dirs;
            // Vectors that stay inside the picture.
            for (int d = 0; d < 2; ++d) {
                const int vx = range(-2 * x * 16, 2 * (kWidth - 16 - x * 16) - 1), vy = range(-2 * y * 16, 2 * (kHeight - 16 - y * 16) - 1);
                m.MVector[d] = {SHORT(vx), SHORT(vy)};
                mb.mv[0][d] = {vx + (d == 0 ? nudge_x : 0), vy};
            }
            const int pattern = a == 5 ? 0 : a % 2 ? 0x2A : 0x3F;
            m.wPatternCode = WORD(pattern << 6);
            m.dwMB_SNL = DWORD(resid.size() / 2);
            mpeg::Residual r{};
            for (int b = 0; b < 6; ++b) {
                if (!(pattern >> (5 - b) & 1)) continue;
                for (int16_t& s : r[b]) {
                    s = int16_t(range(-60, 60));
                    resid.push_back(s);
                }
            }
            mpeg::reconstruct(ref, mpeg::Structure::Frame, mb, refs, &r);
            // Macroblocks 9 and 10 are skipped after 8: zero vectors forward in P, 8's vectors in B.
            if (a == 8) {
                m.dwMB_SNL |= 2u << 24;
                mbs.push_back(m);
                for (int k = 1; k <= 2; ++k) {
                    mpeg::Macroblock s = mb;
                    s.x = (a + k) % kCols, s.y = (a + k) / kCols;
                    if (!bidirectional) s.mv[0][0] = {};
                    mpeg::reconstruct(ref, mpeg::Structure::Frame, s, refs, nullptr);
                }
                a += 2;
                continue;
            }
            mbs.push_back(m);
        }
        w.macroblocks(mbs).residual(resid);
    }
};

TEST_F(Dxva, IPBFramesMatchTheMotionCompensationReference) {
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
        clip.predicted(w, ref_p, {&ref_i, nullptr}, false);
        ASSERT_EQ(decode(w), DD_OK);
        ASSERT_EQ(finish(1), DD_OK);
    }
    // The same B picture with its first vectors one half sample off.
    mpeg::Picture ref_nudged = ref_b;
    {
        plat::dx::DxvaWriter w, unused;
        w.picture(picture(2, 0, 1, false));
        Clip b_clip = clip;
        clip.predicted(w, ref_b, {&ref_i, &ref_p}, true);
        b_clip.predicted(unused, ref_nudged, {&ref_i, &ref_p}, true, 1);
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
    // No sub-picture layer: alpha-blend configurations are not offered.
    DXVA_ConfigAlphaLoad alpha{};
    alpha.bConfigDataType = 1;
    EXPECT_EQ(video_->configure(decoder_, 0xFFFFF102, &alpha, sizeof alpha, nullptr, 0), E_NOTIMPL);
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
