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
    // Three YV12 pictures of width x height and a decoder in the given DirectX VA mode on them.
    // `driver_buffers`: the compressed buffers are the driver's surfaces, those in video memory
    // reached through the process's view of it.
    void open(const GUID& mode = DXVA_ModeMPEG2_C, bool driver_buffers = false, int width = kWidth, int height = kHeight) {
        width_ = width, height_ = height;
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
            plat::dx::Surface* s = make(DDSCAPS_OVERLAY, width, height, &pf);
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
        mpeg::Picture p = mpeg::Picture::make(width_, height_);
        const BYTE* vram = pdev()->pjVideoRam;
        const ULONG pitch = 2 * ulDecodeChromaWidth(ULONG(width_));
        for (int y = 0; y < height_; ++y) std::memcpy(&p.y.at(0, y), vram + gMoComp.aulLuma[i] + y * pitch, size_t(width_));
        for (int y = 0; y < height_ / 2; ++y) {
            std::memcpy(&p.cr.at(0, y), vram + gMoComp.aulChroma1[i] + y * pitch / 2, size_t(width_ / 2));
            std::memcpy(&p.cb.at(0, y), vram + gMoComp.aulChroma2[i] + y * pitch / 2, size_t(width_ / 2));
        }
        return p;
    }
    const BYTE* slot() const {
        return reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(gBitstreamPool.aBitstreamSlot[gBitstreamPool.iCurrentSlot].ulLinearAddress));
    }
    std::unique_ptr<plat::dx::Video> video_;
    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
    int width_ = kWidth, height_ = kHeight;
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
    // blocks without residual, a run of skipped macroblocks; `bidirectional` averages the two. Every
    // odd macroblock predicts as `odd` says: field prediction takes each field parity from a field of
    // its own choice (every other one with field residual blocks); dual prime, P pictures only (field
    // prediction in B), comes with the opposite-parity vectors the host derives.
    void predicted(plat::dx::DxvaWriter& w, mpeg::Picture& ref, const mpeg::References& refs, bool bidirectional,
                   int nudge_x = 0, mpeg::Prediction odd = mpeg::Prediction::Frame) {
        std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs;
        std::vector<int16_t> resid;
        for (int a = 0; a < kCols * kRows; ++a) {
            DXVA_MBctrl_P_OffHostIDCT_1 m{};
            m.wMBaddress = WORD(a);
            const int x = a % kCols, y = a / kCols;
            const unsigned dirs = bidirectional ? (a % 3 == 0 ? mpeg::kForward | mpeg::kBackward : a % 3 == 1 ? mpeg::kBackward : mpeg::kForward)
                                                : mpeg::kForward;
            using mpeg::Prediction;
            const Prediction kind = a % 2 == 0 ? Prediction::Frame : odd == Prediction::DualPrime && bidirectional ? Prediction::Field : odd;
            static constexpr int kMotionType[] = {2, 1, 2, 3};
            m.wMBtype = WORD(kMotionType[int(kind)] << DXVA_MB_MOTION_TYPE_SHIFT | (dirs & mpeg::kForward ? DXVA_MB_MOTION_FORWARD : 0) |
                             (dirs & mpeg::kBackward ? DXVA_MB_MOTION_BACKWARD : 0));
            mpeg::Macroblock mb;
            mb.x = x, mb.y = y, mb.directions = dirs, mb.prediction = kind;
            // Vectors that stay inside the picture (field vectors inside their field).
            auto in_field = [&](mpeg::Vector v) {
                return v.x >= -2 * x * 16 && v.x < 2 * (kWidth - 16 - x * 16) && v.y >= -2 * y * 8 && v.y < 2 * (kHeight / 2 - 8 - y * 8);
            };
            if (kind == Prediction::DualPrime) {
                // Same-parity vector v for both fields, and each field's vector to the other parity:
                // the top field one field distance from the bottom, the bottom three from the top.
                auto derived = [](mpeg::Vector v, mpeg::Vector d, int dist, int e) {
                    return mpeg::Vector{((v.x * dist + (v.x > 0)) >> 1) + d.x, ((v.y * dist + (v.y > 0)) >> 1) + d.y + e};
                };
                mpeg::Vector v, top, bottom;
                do {
                    v = {range(-2 * x * 16, 2 * (kWidth - 16 - x * 16) - 1), range(-2 * y * 8, 2 * (kHeight / 2 - 8 - y * 8) - 1)};
                    mb.dmv = {range(-1, 1), range(-1, 1)};
                    top = derived(v, mb.dmv, 1, -1), bottom = derived(v, mb.dmv, 3, 1);
                } while (!in_field(top) || !in_field(bottom));
                const mpeg::Vector sent[4] = {v, top, v, bottom};
                for (int n = 0; n < 4; ++n) m.MVector[n] = {SHORT(sent[n].x), SHORT(2 * sent[n].y)};
                mb.mv[0][0] = v;
            } else if (kind == Prediction::Field) {
                mb.field_dct = a % 4 == 1;
                if (mb.field_dct) m.wMBtype |= DXVA_MB_FIELD_RESIDUAL;
                // Field vectors count field lines; the record's vertical value is twice that.
                for (int r = 0; r < 2; ++r)
                    for (int d = 0; d < 2; ++d) {
                        const int vx = range(-2 * x * 16, 2 * (kWidth - 16 - x * 16) - 1), vy = range(-2 * y * 8, 2 * (kHeight / 2 - 8 - y * 8) - 1);
                        const int select = range(0, 1), n = 2 * r + d;
                        m.MVector[n] = {SHORT(vx), SHORT(2 * vy)};
                        m.wMBtype |= WORD(select << (DXVA_MB_FIELD_SELECT_SHIFT + n));
                        mb.mv[r][d] = {vx + (n == 0 ? nudge_x : 0), vy};
                        mb.field_select[r][d] = select;
                    }
            } else {
                for (int d = 0; d < 2; ++d) {
                    const int vx = range(-2 * x * 16, 2 * (kWidth - 16 - x * 16) - 1), vy = range(-2 * y * 16, 2 * (kHeight - 16 - y * 16) - 1);
                    m.MVector[d] = {SHORT(vx), SHORT(vy)};
                    mb.mv[0][d] = {vx + (d == 0 ? nudge_x : 0), vy};
                }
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

    // A field picture of `parity` (0 top, 1 bottom) of a cols x 2 rows frame of macroblocks: intra
    // (no references), or predicted from `refs` as a field picture's macroblocks do. Even
    // macroblocks predict the whole block from a field of their choice, odd ones as `odd` says
    // (16x8: each half from its own field and vector; dual prime, P pictures only, with the
    // opposite-parity vector the host derives); 5 has no residual, 6 is followed by a skipped one.
    // `nudge_x` moves the reference's first vector by a half sample.
    void field(plat::dx::DxvaWriter& w, mpeg::Picture& ref, int parity, const mpeg::References& refs, int cols,
               mpeg::Prediction odd = mpeg::Prediction::Field, int nudge_x = 0) {
        constexpr int kFieldRows = 2;
        const int width = cols * 16, field_height = kFieldRows * 16;
        const mpeg::Structure structure = parity ? mpeg::Structure::BottomField : mpeg::Structure::TopField;
        const bool intra = !refs.forward && !refs.backward, bidirectional = refs.backward != nullptr;
        std::vector<DXVA_MBctrl_I_OffHostIDCT_1> intras;
        std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs;
        std::vector<int16_t> resid;
        std::vector<uint8_t> resid8;
        for (int a = 0; a < cols * kFieldRows; ++a) {
            const int x = a % cols, y = a / cols;
            mpeg::Macroblock mb;
            mb.x = x, mb.y = y;
            if (intra) {
                DXVA_MBctrl_I_OffHostIDCT_1 m{};
                m.wMBaddress = WORD(a);
                m.wMBtype = DXVA_MB_INTRA;
                m.wPatternCode = 0x3F << 6;
                m.dwMB_SNL = DWORD(resid8.size() / 4);
                mpeg::Residual r;
                for (mpeg::Block& b : r)
                    for (int16_t& s : b) {
                        s = int16_t(range(0, 255));
                        resid8.push_back(uint8_t(s));
                    }
                mpeg::reconstruct(ref, structure, mb, {}, &r);
                intras.push_back(m);
                continue;
            }
            DXVA_MBctrl_P_OffHostIDCT_1 m{};
            m.wMBaddress = WORD(a);
            using mpeg::Prediction;
            const unsigned dirs = bidirectional ? (a % 3 == 0 ? mpeg::kForward | mpeg::kBackward : a % 3 == 1 ? mpeg::kBackward : mpeg::kForward)
                                                : mpeg::kForward;
            const Prediction kind = a % 2 == 0 ? Prediction::Field : odd == Prediction::DualPrime && bidirectional ? Prediction::Field16x8 : odd;
            const int motion = kind == Prediction::Field16x8 ? 2 : kind == Prediction::DualPrime ? 3 : 1;
            m.wMBtype = WORD(motion << DXVA_MB_MOTION_TYPE_SHIFT | (dirs & mpeg::kForward ? DXVA_MB_MOTION_FORWARD : 0) |
                             (dirs & mpeg::kBackward ? DXVA_MB_MOTION_BACKWARD : 0));
            mb.directions = dirs, mb.prediction = kind;
            // A vector for `lines` rows from field row `top` that stays inside the field.
            auto vector = [&](int top, int lines) {
                return mpeg::Vector{range(-2 * x * 16, 2 * (width - 16 - x * 16) - 1), range(-2 * top, 2 * (field_height - lines - top) - 1)};
            };
            if (kind == Prediction::DualPrime) {
                // The same-parity vector and the one to the other field, one field distance away.
                mpeg::Vector v, opposite;
                do {
                    v = vector(y * 16, 16);
                    mb.dmv = {range(-1, 1), range(-1, 1)};
                    opposite = {((v.x + (v.x > 0)) >> 1) + mb.dmv.x, ((v.y + (v.y > 0)) >> 1) + mb.dmv.y + (parity ? 1 : -1)};
                } while (opposite.x < -2 * x * 16 || opposite.x >= 2 * (width - 16 - x * 16) || opposite.y < -2 * y * 16 ||
                         opposite.y >= 2 * (field_height - 16 - y * 16));
                m.MVector[0] = {SHORT(v.x), SHORT(v.y)};
                m.MVector[1] = {SHORT(opposite.x), SHORT(opposite.y)};
                mb.mv[0][0] = {v.x + nudge_x, v.y};
            } else {
                // Field vectors count half field lines, as the record's do; 16x8 has one per half.
                for (int r = 0; r < (kind == Prediction::Field16x8 ? 2 : 1); ++r)
                    for (int d = 0; d < 2; ++d) {
                        const mpeg::Vector v = kind == Prediction::Field16x8 ? vector(y * 16 + 8 * r, 8) : vector(y * 16, 16);
                        const int select = range(0, 1), n = 2 * r + d;
                        m.MVector[n] = {SHORT(v.x), SHORT(v.y)};
                        m.wMBtype |= WORD(select << (DXVA_MB_FIELD_SELECT_SHIFT + n));
                        mb.mv[r][d] = {v.x + (n == 0 ? nudge_x : 0), v.y};
                        mb.field_select[r][d] = select;
                    }
            }
            const int pattern = a == 5 ? 0 : a % 2 ? 0x15 : 0x3F;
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
            mpeg::reconstruct(ref, structure, mb, refs, &r);
            // The skipped macroblock after 6 predicts from the field of its own parity: with zero
            // vectors forward in P, with 6's first vectors in B.
            if (a == 6) {
                m.dwMB_SNL |= 1u << 24;
                mpeg::Macroblock s = mb;
                s.x = (a + 1) % cols, s.y = (a + 1) / cols;
                s.field_select[0][0] = s.field_select[0][1] = parity;
                if (!bidirectional) s.mv[0][0] = {};
                mpeg::reconstruct(ref, structure, s, refs, nullptr);
                mbs.push_back(m);
                ++a;
                continue;
            }
            mbs.push_back(m);
        }
        if (intra) w.macroblocks(intras).residual(resid8);
        else w.macroblocks(mbs).residual(resid);
    }
};

// The picture parameters of one field of a cols x 2 rows (of field macroblocks) frame.
inline DXVA_PictureParameters field_picture(WORD decoded, WORD forward, WORD backward, bool intra, int parity, bool second, int cols) {
    DXVA_PictureParameters p = plat::dx::frame_picture(decoded, forward, backward, intra, DWORD(cols), 2);
    p.bPicStructure = parity ? DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD : DXVA_PICTURE_STRUCTURE_TOP_FIELD;
    p.bSecondField = BYTE(second);
    return p;
}

}  // namespace lomvex::testing
