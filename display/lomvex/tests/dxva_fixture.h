// A DirectX VA decoder on the real orvane through the runtime: three YV12 pictures, the
// configurations, the picture decoding function's buffers, the decoded planes as the engine left
// them, and clips of macroblocks with the motion-compensation reference made of the same work.
#pragma once

#include <cstring>
#include <random>
#include "dx/dxva.h"
#include "fixture.h"
#include "lomvex/video/mocomp.h"
#include "mpeg/motion.h"
#include "plat/dx_video.h"

namespace lomvex::testing {


inline constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');
inline constexpr int kCols = 4, kRows = 3, kWidth = kCols * 16, kHeight = kRows * 16;
inline constexpr DWORD kProbe = DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY, kLock = DXVA_QUERYORREPLYFUNCFLAG_DECODER_LOCK_QUERY;

inline sim::orvane::Config dxva_chip(USHORT device) {
    sim::orvane::Config c;
    c.device_id = device;
    return c;
}

inline DXVA_ConfigPictureDecode macroblock_config() {
    DXVA_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigSpatialHost8or9Clipping = c.bConfigIntraResidUnsigned = 1;
    return c;
}

inline DXVA_ConfigPictureDecode bitstream_config() {
    DXVA_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigBitstreamRaw = 1;
    return c;
}

inline DXVA_PictureParameters picture(WORD decoded, WORD forward, WORD backward, bool intra) {
    return plat::dx::frame_picture(decoded, forward, backward, intra, kCols, kRows);
}

class Dxva : public DdFixture {
protected:
    explicit Dxva(USHORT device = 0x7C05) : DdFixture(dxva_chip(device)) {}
    void TearDown() override {
        video_.reset();
        end();
        DdFixture::TearDown();
    }
    // Three YV12 pictures and a decoder in the given DirectX VA mode on them.
    // `driver_buffers`: the compressed buffers are the driver's surfaces, those in video memory
    // reached through the process's view of it.
    void open(const GUID& mode = DXVA_ModeMPEG2_C, bool driver_buffers = false) {
        ASSERT_TRUE(begin(1024, 768, 16));
        video_ = std::make_unique<plat::dx::Video>(*rt_);
        video_->get_info();
        if (driver_buffers) {
            video_->place_buffers_with_driver(true, true);
            rt_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pjVideoRam));
        }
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

inline int differences(const mpeg::Picture& a, const mpeg::Picture& b) {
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

}  // namespace lomvex::testing
