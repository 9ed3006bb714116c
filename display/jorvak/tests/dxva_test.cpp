// DirectX VA decoding: the configuration the driver takes, and pictures decoded through the callbacks
// whose macroblock commands the chip's decoder executes, compared sample for sample (tolerance 0)
// with the platform's motion-compensation reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ddraw_fixture.h"
#include "dx/dxva.h"
#include "dxva_clip.h"
#include "jorvak/ddraw/mocomp.h"
#include "mpeg/motion.h"
#include "plat/dx_mocomp.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"

namespace jorvak::testing {
namespace {

constexpr int kCols = 8, kRows = 6, kWidth = kCols * 16, kHeight = kRows * 16;
constexpr GUID kPrivate = {0x7CBF9CE0, 0xFAD7, 0x11D1, {0x98, 0xA2, 0x00, 0x60, 0x08, 0xE3, 0xB6, 0x2D}};
constexpr HRESULT kNotReady = HRESULT(0x887601C2);

DXVA_ConfigPictureDecode config(BYTE intra_unsigned) {
    DXVA_ConfigPictureDecode c{};
    c.dwFunction = 0xFFFFF101;
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigSpatialResid8 = 1;
    c.bConfigIntraResidUnsigned = intra_unsigned;
    return c;
}

DXVA_PictureParameters params(WORD decoded, WORD forward, WORD backward, bool intra, int width = kWidth) {
    return plat::dx::mocomp::params(decoded, forward, backward, DXVA_PICTURE_STRUCTURE_FRAME, intra, width, kHeight);
}

// One macroblock of a test picture: its record, the reference's description and its residual.
struct TestMb {
    DXVA_MBctrl_P_HostResidDiff_1 record{};
    mpeg::Macroblock mb;
    mpeg::Residual residual{};
    mpeg::Residual overflow{};  // the second half of the blocks marked in wPC_Overflow
};

// Intra blocks are samples; inter blocks small signed differences; blocks outside `pattern` are 0.
std::vector<TestMb> picture(unsigned seed, unsigned dirs, DXVA_MVvalue fmv, DXVA_MVvalue bmv, unsigned motion = 2, int cols = kCols) {
    std::vector<TestMb> mbs;
    for (WORD a = 0; a < cols * kRows; ++a) {
        TestMb t;
        t.record.wMBaddress = a;
        t.mb.x = a % cols, t.mb.y = a / cols;
        const bool inner = t.mb.x && t.mb.x < cols - 1 && t.mb.y && t.mb.y < kRows - 1;
        if (!dirs) {
            t.record.wMBtype = DXVA_MB_INTRA;
        } else {
            t.record.wMBtype = WORD((dirs & 1 ? DXVA_MB_MOTION_FORWARD : 0) | (dirs & 2 ? DXVA_MB_MOTION_BACKWARD : 0) |
                                    motion << DXVA_MB_MOTION_TYPE_SHIFT);
            t.mb.directions = (dirs & 1 ? unsigned(mpeg::kForward) : 0u) | (dirs & 2 ? unsigned(mpeg::kBackward) : 0u);
            t.record.wPatternCode = WORD(((a * 7 + seed) % 64) << 6);
            if (inner) t.record.MVector[0] = fmv, t.record.MVector[1] = bmv;
            t.mb.mv[0][0] = {t.record.MVector[0].horz, t.record.MVector[0].vert};
            t.mb.mv[0][1] = {t.record.MVector[1].horz, t.record.MVector[1].vert};
        }
        const unsigned pattern = dirs ? t.record.wPatternCode >> 6 : 0x3F;
        for (int b = 0; b < 6; ++b) {
            t.residual[b].fill(0);
            if (!(pattern & (1u << (5 - b)))) continue;
            for (int k = 0; k < 64; ++k)
                t.residual[b][k] = dirs ? int16_t(int((a * 31 + k * 7 + b * 13 + seed) % 41) - 20)
                                        : int16_t((a * 19 + k * 3 + b * 37 + seed) % 200 + 28);
        }
        mbs.push_back(t);
    }
    return mbs;
}

mpeg::Picture reference(mpeg::Picture out, const std::vector<TestMb>& mbs, const mpeg::References& refs) {
    for (const TestMb& t : mbs) {
        mpeg::Residual r = t.residual;
        for (int b = 0; b < 6; ++b)
            for (int k = 0; k < 64; ++k) r[b][k] = int16_t(r[b][k] + t.overflow[b][k]);
        mpeg::reconstruct(out, mpeg::Structure::Frame, t.mb, refs, &r);
    }
    return out;
}

class Dxva : public DirectDrawFixture {
protected:
    void TearDown() override {
        video_.reset();
        dd_.reset();
        EXPECT_EQ(gMoComp.cNodes, 0u);
        expect_clean();
        gMoComp = {};
        gMcState = {};
    }
    // A 32-MB board whose miniport keeps the upper 16 MB for page blocks, three output pictures and a
    // decoder in DXVA mode with its buffers placed by the driver.
    // The board, started at cx x cy x bpp, with the decoder's callbacks asked for.
    void board(uint32_t family, uint32_t mb, ULONG cx = 800, ULONG cy = 600, ULONG bpp = 16, uint32_t attributes = 0x40000) {
        mc_.family_id = family;
        mc_.video_memory = cc_.video_memory = mb << 20;
        mc_.reserved_first = mb > 16 ? 16u << 20 : mc_.reserved_first;
        // A small board's AGP pages lie past its memory in the chip's.
        if (mb <= 8) cc_.video_memory = 32u << 20;
        mc_.outputs[0].devices = 1;
        mc_.outputs[1].active = 0;
        mc_.modes.push_back({5, 1600, 1200, 16, 60});
        mc_.modes.push_back({6, 1400, 1050, 32, 60});
        for (auto& m : mc_.modes) m.driver_flags = attributes;
        fresh();
        dd_.reset();
        ASSERT_TRUE(start(cx, cy, bpp));
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable() && dd_->map_memory(true) != 0);
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        video_->get_info();
        ASSERT_TRUE(pdev()->mc.bOffered);
    }
    void outputs(const DDPIXELFORMAT& format) {
        // One flip chain, as a player makes its outputs: the shown picture is flipped to the others.
        const DWORD caps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        ASSERT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(caps, width_, height_), format), DWORD(outputs_), pictures_), DD_OK);
    }
    void open(uint32_t family, const GUID& mode = DXVA_ModeMPEG2_C, DWORD connect_bytes = 18) {
        ASSERT_NO_FATAL_FAILURE(board(family, board_mb_));
        std::vector<DDPIXELFORMAT> formats;
        ASSERT_EQ(video_->motion_formats(mode, formats), DD_OK);
        ASSERT_EQ(formats.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(outputs(formats[0]));
        video_->place_buffers_with_driver(true);
        const DXVA_ConnectMode connect{mode, 0};
        ASSERT_EQ(video_->create_decoder(mode, pictures_, &connect, connect_bytes, decoder_), DD_OK);
        if (mode == kPrivate) return;
        DXVA_ConfigPictureDecode c = config(1), reply{};
        ASSERT_EQ(video_->configure(decoder_, c.dwFunction, &c, sizeof c, &reply, sizeof reply), DD_OK);
    }
    HRESULT decode(const DXVA_PictureParameters& p, std::vector<TestMb>& mbs, DWORD cut = 0) {
        std::vector<uint8_t> residual;
        std::vector<DXVA_MBctrl_P_HostResidDiff_1> records;
        std::vector<DXVA_MBctrl_I_HostResidDiff_1> intra;
        for (TestMb& t : mbs) {
            t.record.dwMB_SNL = (t.record.dwMB_SNL & 0xFF000000) | DWORD(residual.size() / 4);
            const unsigned pattern = p.bPicIntra ? 0x3F : t.record.wPatternCode >> 6;
            for (int b = 0; b < 6; ++b)
                if (pattern & (1u << (5 - b)))
                    for (int16_t v : t.residual[b]) residual.push_back(uint8_t(v));
            // Overflow blocks follow the coded ones, one place for each.
            if (t.record.wPC_Overflow >> 6)
                for (int b = 0; b < 6; ++b)
                    if (pattern & (1u << (5 - b)))
                        for (int16_t v : t.overflow[b]) residual.push_back(uint8_t(v));
            records.push_back(t.record);
            DXVA_MBctrl_I_HostResidDiff_1 i;
            std::memcpy(&i, &t.record, sizeof i);
            intra.push_back(i);
        }
        if (residual.empty()) residual.resize(64);
        // Records whose residuals lie past the buffer: the buffer is cut short of them.
        if (cut) residual.resize(cut);
        plat::dx::DxvaWriter w;
        w.picture(p);
        if (p.bPicIntra) w.macroblocks(intra);
        else w.macroblocks(records);
        w.add(DXVA_RESIDUAL_DIFFERENCE_BUFFER, residual.data(), residual.size());
        const WORD index = p.wDecodedPictureIndex;
        HRESULT hr = video_->begin_frame(decoder_, index, nullptr, 0, sizeof(WORD));
        if (hr == DD_OK) hr = video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers());
        HRESULT end = video_->end_frame(decoder_, &index);
        chip().drain();
        return hr == DD_OK ? end : hr;
    }
    // The picture in surface i as the chip's planes hold it.
    // The picture in surface i as the chip's planes hold it: the first family keeps pictures of at
    // least 256 lines, the later ones round their planes to 8 KB.
    mpeg::Picture shown(int i) {
        const ULONG copy = ulAddr(pdev()->mc.pjScreenCopy);
        const ULONG f = ((ULONG(pictures_[i]->global.fpVidMem) + copy + 2047) & ~2047u) - copy;
        const ULONG L = kWidth * kHeight;
        const bool first = mc_.family_id == 0x7F05;
        const ULONG M = first ? kWidth * 256 : 0x4000 + 0x2000, e = first ? M / 4 : 0x4000;
        const uint8_t* vram = chip().video_memory().data();
        const ULONG planes[3] = {f, f + M, f + M + e};
        return mpeg::Picture{
            {kWidth, kHeight, std::vector<uint8_t>(vram + planes[0], vram + planes[0] + L)},
            {kWidth / 2, kHeight / 2, std::vector<uint8_t>(vram + planes[1], vram + planes[1] + L / 4)},
            {kWidth / 2, kHeight / 2, std::vector<uint8_t>(vram + planes[2], vram + planes[2] + L / 4)}};
    }
    void close() {
        video_.reset();
        dd_.reset();
        pictures_.clear();
        decoder_ = nullptr;
        mc_ = {};
    }
    sim::jorvak::Chip& chip() { return mp().chip(); }

    std::unique_ptr<plat::dx::Video> video_;
    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
    int width_ = kWidth, height_ = kHeight;  // of the output pictures
    uint32_t board_mb_ = 32;
    int outputs_ = 3;
};

TEST_F(Dxva, PicturesDecodedByTheChipMatchTheReference) {
    for (uint32_t family : {0x7F03u, 0x7F06u, 0x7F05u}) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(open(family));
        std::vector<TestMb> i = picture(1, 0, {}, {});
        ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
        const mpeg::Picture black = mpeg::Picture::make(kWidth, kHeight);
        const mpeg::Picture ref_i = reference(black, i, {});
        EXPECT_EQ(plat::dx::mocomp::differences(shown(0), ref_i), 0);

        // Macroblock 9 skips the two after it: they are predicted alone, with its vector.
        std::vector<TestMb> p = picture(2, 1, {5, -3}, {});
        std::vector<TestMb> sent = p;
        sent[9].record.dwMB_SNL |= 2u << 24;
        sent.erase(sent.begin() + 10, sent.begin() + 12);
        for (int k : {10, 11}) p[k].record = p[9].record, p[k].mb.mv[0][0] = p[9].mb.mv[0][0], p[k].residual = {};
        ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), sent), DD_OK);
        const mpeg::Picture ref_p = reference(black, p, {&ref_i, nullptr});
        EXPECT_EQ(plat::dx::mocomp::differences(shown(1), ref_p), 0);

        std::vector<TestMb> b = picture(3, 3, {-3, 2}, {4, 5});
        ASSERT_EQ(decode(params(2, 0, 1, false), b), DD_OK);
        const mpeg::Picture ref_b = reference(black, b, {&ref_i, &ref_p});
        EXPECT_EQ(plat::dx::mocomp::differences(shown(2), ref_b), 0);

        // The comparison sees a vector taken half a sample off.
        std::vector<TestMb> off = p;
        for (TestMb& t : off) t.mb.mv[0][0].x += 1;
        EXPECT_GT(plat::dx::mocomp::differences(shown(1), reference(black, off, {&ref_i, nullptr})), 100);
        EXPECT_EQ(chip().decoder().macroblocks(), 3u * kCols * kRows);
        EXPECT_TRUE(chip().faults().empty());
        close();
    }
}

// Blocks whose differences need more than a byte come as two halves; the chip takes their mean
// doubled, which is exact for the even sums used here.
TEST_F(Dxva, OverflowBlocksAddToTheirBlocks) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F07));
    std::vector<TestMb> i = picture(7, 0, {}, {});
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
    const mpeg::Picture black = mpeg::Picture::make(kWidth, kHeight);
    const mpeg::Picture ref_i = reference(black, i, {});
    std::vector<TestMb> p = picture(8, 1, {2, 2}, {});
    for (TestMb& t : p) {
        t.record.wPatternCode = 0x3F << 6;
        t.record.wPC_Overflow = WORD(((t.record.wMBaddress * 5) % 63 + 1) << 6);
        for (int b = 0; b < 6; ++b)
            for (int k = 0; k < 64; ++k) {
                t.residual[b][k] = int16_t(2 * ((t.record.wMBaddress + k * 3 + b) % 60) - 60);
                t.overflow[b][k] = t.record.wPC_Overflow >> 6 & (1u << (5 - b)) ? int16_t(2 * ((k * 7 + b) % 55) + 10) : 0;
            }
    }
    ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), p), DD_OK);
    EXPECT_EQ(plat::dx::mocomp::differences(shown(1), reference(black, p, {&ref_i, nullptr})), 0);
    // Without the second halves the picture is another.
    std::vector<TestMb> halves = p;
    for (TestMb& t : halves) t.overflow = {};
    EXPECT_GT(plat::dx::mocomp::differences(shown(1), reference(black, halves, {&ref_i, nullptr})), 1000);
    EXPECT_TRUE(chip().faults().empty());
}

// Field pictures: each field of an intra frame, then a predicted field from the reference's bottom
// field, with field-select bits and field lines in the planes.
TEST_F(Dxva, FieldPicturesMatchTheReference) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    const int rows = kRows / 2;
    auto field = [&](unsigned seed, unsigned dirs, DXVA_MVvalue mv, unsigned select) {
        std::vector<TestMb> mbs = picture(seed, dirs, {}, {});
        mbs.resize(kCols * rows);
        for (TestMb& t : mbs) {
            if (!dirs) continue;
            t.record.wMBtype = WORD(DXVA_MB_MOTION_FORWARD | 1 << DXVA_MB_MOTION_TYPE_SHIFT | select << DXVA_MB_FIELD_SELECT_SHIFT);
            t.record.MVector[0] = mv;
            t.mb.prediction = mpeg::Prediction::Frame;
            t.mb.field_select[0][0] = int(select);
            // What leaves the field's edge is cleared.
            const bool left = mv.horz < 0 && t.mb.x == 0, right = mv.horz > 0 && t.mb.x == kCols - 1;
            const bool top = mv.vert < 0 && t.mb.y == 0, bottom = mv.vert > 0 && t.mb.y == rows - 1;
            t.mb.mv[0][0] = {left || right ? 0 : mv.horz, top || bottom ? 0 : mv.vert};
        }
        return mbs;
    };
    auto fparams = [&](WORD index, WORD forward, BYTE structure, bool intra) {
        return plat::dx::mocomp::params(index, forward, DXVA_NO_PICTURE, structure, intra, kWidth, kHeight);
    };
    mpeg::Picture ref = mpeg::Picture::make(kWidth, kHeight);
    std::vector<TestMb> top = field(11, 0, {}, 0), bottom = field(12, 0, {}, 0);
    ASSERT_EQ(decode(fparams(0, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_TOP_FIELD, true), top), DD_OK);
    ASSERT_EQ(decode(fparams(0, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, true), bottom), DD_OK);
    for (const TestMb& t : top) mpeg::reconstruct(ref, mpeg::Structure::TopField, t.mb, {}, &t.residual);
    for (const TestMb& t : bottom) mpeg::reconstruct(ref, mpeg::Structure::BottomField, t.mb, {}, &t.residual);
    EXPECT_EQ(plat::dx::mocomp::differences(shown(0), ref), 0);

    std::vector<TestMb> p = field(13, 1, {3, -4}, 1);
    ASSERT_EQ(decode(fparams(1, 0, DXVA_PICTURE_STRUCTURE_TOP_FIELD, false), p), DD_OK);
    mpeg::Picture ref_p = mpeg::Picture::make(kWidth, kHeight);
    for (const TestMb& t : p) mpeg::reconstruct(ref_p, mpeg::Structure::TopField, t.mb, {&ref, nullptr}, &t.residual);
    const mpeg::Picture got = shown(1);
    // Only the top field's lines were decoded.
    int wrong = 0;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < got.plane(c).height; y += 2)
            for (int x = 0; x < got.plane(c).width; ++x) wrong += got.plane(c).at(x, y) != ref_p.plane(c).at(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(chip().faults().empty());
}

// Dual prime in field pictures: the same-parity field by the first vector averaged with the
// opposite-parity one by the vector the host derived (MVector[2], its field-select bit 14), for
// each field of a predicted frame; border macroblocks take plain field prediction.
TEST_F(Dxva, DualPrimeFieldPicturesMatchTheReference) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    std::vector<TestMb> i = picture(21, 0, {}, {});
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
    const mpeg::Picture ref_i = reference(mpeg::Picture::make(kWidth, kHeight), i, {});
    const int rows = kRows / 2;
    mpeg::Picture ref = mpeg::Picture::make(kWidth, kHeight);
    for (int parity : {0, 1}) {
        SCOPED_TRACE(parity);
        std::vector<TestMb> mbs = picture(22 + unsigned(parity), 1, {}, {});
        mbs.resize(kCols * rows);
        const mpeg::Vector v{parity ? -5 : 7, parity ? 3 : -2}, dmv{parity ? 1 : -1, parity ? 0 : 1};
        for (TestMb& t : mbs) {
            const bool inner = t.mb.x && t.mb.x < kCols - 1 && t.mb.y && t.mb.y < rows - 1;
            t.mb.prediction = inner ? mpeg::Prediction::DualPrime : mpeg::Prediction::Frame;
            t.mb.field_select[0][0] = parity;
            t.mb.mv[0][0] = inner ? v : mpeg::Vector{};
            t.mb.dmv = inner ? dmv : mpeg::Vector{};
            t.record.MVector[0] = {SHORT(t.mb.mv[0][0].x), SHORT(t.mb.mv[0][0].y)};
            if (!inner) {
                t.record.wMBtype = WORD(DXVA_MB_MOTION_FORWARD | 1 << DXVA_MB_MOTION_TYPE_SHIFT | parity << DXVA_MB_FIELD_SELECT_SHIFT);
                continue;
            }
            // The opposite field's vector as MPEG-2 derives it in a field picture (m 1, e -1 or +1).
            const int e = parity ? 1 : -1;
            t.record.MVector[2] = {SHORT(((v.x + (v.x > 0)) >> 1) + dmv.x), SHORT(((v.y + (v.y > 0)) >> 1) + dmv.y + e)};
            t.record.wMBtype = WORD(DXVA_MB_MOTION_FORWARD | 3 << DXVA_MB_MOTION_TYPE_SHIFT | parity << DXVA_MB_FIELD_SELECT_SHIFT |
                                    (1 - parity) << (DXVA_MB_FIELD_SELECT_SHIFT + 2));
        }
        const BYTE structure = parity ? DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD : DXVA_PICTURE_STRUCTURE_TOP_FIELD;
        ASSERT_EQ(decode(plat::dx::mocomp::params(1, 0, DXVA_NO_PICTURE, structure, false, kWidth, kHeight), mbs), DD_OK);
        for (const TestMb& t : mbs)
            mpeg::reconstruct(ref, parity ? mpeg::Structure::BottomField : mpeg::Structure::TopField, t.mb, {&ref_i, nullptr}, &t.residual);
    }
    EXPECT_EQ(plat::dx::mocomp::differences(shown(1), ref), 0);
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// Dual prime in a frame picture: the decoder hands the same-parity vector and the top field's vector
// to the bottom reference field (vertical in frame lines); each field of the macroblock averages its
// own parity's prediction with the other field's, as MPEG-2 derives them for a top field first.
TEST_F(Dxva, DualPrimeFramePicturesMatchTheReference) {
    for (uint32_t family : {0x7F03u, 0x7F05u}) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(open(family));
        std::vector<TestMb> i = picture(31, 0, {}, {});
        ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
        const mpeg::Picture black = mpeg::Picture::make(kWidth, kHeight);
        const mpeg::Picture ref_i = reference(black, i, {});
        std::vector<TestMb> p = picture(32, 1, {}, {}, 3);
        for (TestMb& t : p) {
            // The edge's macroblocks keep still frame prediction: derived vectors would point outside.
            if (!(t.mb.x && t.mb.x < kCols - 1 && t.mb.y && t.mb.y < kRows - 1)) {
                t.record.wMBtype = WORD(DXVA_MB_MOTION_FORWARD | 2 << DXVA_MB_MOTION_TYPE_SHIFT);
                continue;
            }
            t.mb.prediction = mpeg::Prediction::DualPrime;
            // Odd and even, either sign, so that half samples and the derivation's rounding both count.
            const int k = t.mb.x + 3 * t.mb.y;
            const mpeg::Vector v{k % 7 - 3, k % 5 - 2}, dmv{k % 3 - 1, (k / 3) % 3 - 1};
            t.mb.mv[0][0] = v, t.mb.dmv = dmv;
            const mpeg::Vector top{((v.x + (v.x > 0)) >> 1) + dmv.x, ((v.y + (v.y > 0)) >> 1) + dmv.y - 1};
            t.record.MVector[0] = {SHORT(v.x), SHORT(2 * v.y)};
            t.record.MVector[2] = {SHORT(top.x), SHORT(2 * top.y)};
        }
        ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), p), DD_OK);
        EXPECT_EQ(plat::dx::mocomp::differences(shown(1), reference(black, p, {&ref_i, nullptr})), 0);
        // The comparison sees a half-sample slip, and the bottom field derived as for a bottom field first.
        std::vector<TestMb> slip = p;
        for (TestMb& t : slip) t.mb.mv[0][0].x += 1;
        EXPECT_GT(plat::dx::mocomp::differences(shown(1), reference(black, slip, {&ref_i, nullptr})), 100);
        mpeg::Picture swapped = black;
        for (const TestMb& t : p) {
            mpeg::Residual r = t.residual;
            mpeg::reconstruct(swapped, mpeg::Structure::Frame, t.mb, {&ref_i, nullptr}, &r, false);
        }
        EXPECT_GT(plat::dx::mocomp::differences(shown(1), swapped), 100);
        EXPECT_TRUE(chip().unmodelled().empty());
        EXPECT_TRUE(chip().faults().empty());
        close();
    }
}

TEST_F(Dxva, VectorsLeavingThePictureAreClearedAndResidualsPastTheBufferEndTheList) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F06));
    std::vector<TestMb> i = picture(4, 0, {}, {});
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
    const mpeg::Picture black = mpeg::Picture::make(kWidth, kHeight);
    const mpeg::Picture ref_i = reference(black, i, {});
    ASSERT_EQ(plat::dx::mocomp::differences(shown(0), ref_i), 0);
    // Every vector points past the edge at the picture's border: those parts are cleared.
    std::vector<TestMb> p = picture(5, 1, {}, {});
    for (TestMb& t : p) {
        DXVA_MVvalue& v = t.record.MVector[0];
        v = {SHORT(t.mb.x == 0 ? -7 : 3), SHORT(t.mb.y == 0 ? -5 : 2)};
        t.mb.mv[0][0] = {t.mb.x == 0 || t.mb.x == kCols - 1 ? 0 : 3, t.mb.y == 0 || t.mb.y == kRows - 1 ? 0 : 2};
    }
    ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), p), DD_OK);
    EXPECT_EQ(plat::dx::mocomp::differences(shown(1), reference(black, p, {&ref_i, nullptr})), 0);
    EXPECT_TRUE(chip().faults().empty());
    // Residuals cut after the first macroblock's: the rest of the list is not sent.
    const unsigned before = chip().decoder().macroblocks();
    std::vector<TestMb> again = picture(6, 0, {}, {});
    ASSERT_EQ(decode(params(2, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), again, 6 * 64 + 4), DD_OK);
    EXPECT_EQ(chip().decoder().macroblocks() - before, 1u);
    EXPECT_TRUE(chip().faults().empty());
}

TEST_F(Dxva, ConfigurationsTheChipTakesAndTheOnesItAnswers) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    struct Case {
        const char* what;
        DWORD function;
        DXVA_ConfigPictureDecode proposal;
        HRESULT hr;
        DWORD reply_function;
        BYTE reply_unsigned;
        BOOL signed_flag;
    } cases[] = {
        {"unsigned intra residuals", 0xFFFFF101, config(1), DD_OK, 0xFFFFF901, 1, FALSE},
        {"signed intra residuals", 0xFFFFF101, config(0), DD_OK, 0xFFFFF901, 0, TRUE},
        {"a lock", 0xFFFFF501, config(1), DD_OK, 0xFFFFFD01, 1, FALSE},
        {"another form", 0xFFFFF101, [] { auto c = config(1); c.bConfig4GroupedCoefs = 1; return c; }(), S_FALSE, 0xFFFFFB01, 0, TRUE},
    };
    for (const Case& c : cases) {
        DXVA_ConfigPictureDecode reply{};
        EXPECT_EQ(video_->configure(decoder_, c.function, &c.proposal, sizeof c.proposal, &reply, sizeof reply), c.hr) << c.what;
        EXPECT_EQ(reply.dwFunction, c.reply_function) << c.what;
        EXPECT_EQ(reply.bConfigIntraResidUnsigned, c.reply_unsigned) << c.what;
        EXPECT_EQ(reply.bConfig4GroupedCoefs, 0) << c.what;
        EXPECT_EQ(reply.dwReservedBits[0], c.hr == DD_OK ? DECSURF_MCQ7 : 0u) << c.what;
        EXPECT_EQ(gMcState.bSignedIntra, c.signed_flag) << c.what;
    }
    DWORD crypt[8] = {0xFFFF0001, 1, 2, 3, 4, 5, 6, 7}, echo[8] = {};
    EXPECT_EQ(video_->configure(decoder_, crypt[0], crypt, sizeof crypt, echo, sizeof echo), E_FAIL);
    EXPECT_EQ(echo[7], 7u);
    DXVA_ConfigAlphaLoad load{0xFFFFF102, {}, 1}, load_reply{};
    EXPECT_EQ(video_->configure(decoder_, load.dwFunction, &load, sizeof load, &load_reply, sizeof load_reply), DD_OK);
    EXPECT_EQ(load_reply.dwFunction, 0xFFFFF902u);
    DXVA_ConfigAlphaCombine combine{0xFFFFF103, {}, 1, 0, 0, 0, 0}, combine_reply{};
    EXPECT_EQ(video_->configure(decoder_, combine.dwFunction, &combine, sizeof combine, &combine_reply, sizeof combine_reply), S_FALSE);
    EXPECT_EQ(combine_reply.dwFunction, 0xFFFFFB03u);
    EXPECT_EQ(combine_reply.bConfigBlendType, 0);
    EXPECT_EQ(video_->configure(decoder_, 0xFFFFF109, &load, sizeof load, &load_reply, sizeof load_reply), E_INVALIDARG);
    // Too short a block is no configuration.
    EXPECT_EQ(video_->configure(decoder_, 0xFFFFF101, &load, sizeof load, &load_reply, sizeof load_reply), E_INVALIDARG);
}

TEST_F(Dxva, ModesOfferedByChipModeAndMemory) {
    struct Case {
        uint32_t family, mb;
        ULONG cx, cy, bpp;
        uint32_t attributes;
        size_t guids;
    } cases[] = {
        {0x7F03, 32, 800, 600, 16, 0x40000, 3},  {0x7F03, 8, 800, 600, 16, 0x40000, 2},
        {0x7F07, 8, 800, 600, 16, 0x40000, 2},   {0x7F06, 8, 800, 600, 16, 0x40000, 3},
        {0x7F05, 4, 800, 600, 16, 0x40000, 0},   {0x7F05, 8, 800, 600, 16, 0x40000, 3},
        {0x7F03, 32, 1600, 1200, 16, 0x40000, 0}, {0x7F03, 32, 1400, 1050, 16, 0x40000, 3},
        {0x7F03, 32, 1400, 1050, 32, 0x40000, 0}, {0x7F03, 32, 800, 600, 16, 0x80040000u, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(board(c.family, c.mb, c.cx, c.cy, c.bpp, c.attributes));
        std::vector<GUID> guids;
        EXPECT_EQ(video_->motion_guids(guids), DD_OK) << c.family << " " << c.mb << " " << c.cx;
        EXPECT_EQ(guids.size(), c.guids) << c.family << " " << c.mb << " " << c.cx << "x" << c.bpp;
        if (guids.size() >= 2) {
            EXPECT_TRUE(guids[0] == DXVA_ModeMPEG2_C && guids[1] == DXVA_ModeMPEG2_A);
        }
        video_.reset();
        dd_.reset();
        mc_ = {};
    }
}

TEST_F(Dxva, RefusalsLeaveThePicturesAlone) {
    ASSERT_NO_FATAL_FAILURE(board(0x7F03, 32));
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(video_->motion_formats(DXVA_ModeMPEG2_C, formats), DD_OK);
    std::vector<DDMCCOMPBUFFERINFO> info;
    ASSERT_EQ(video_->compressed_buffer_info(DXVA_ModeMPEG2_C, kWidth, 480, formats[0], info), DD_OK);
    ASSERT_EQ(info.size(), 14u);
    EXPECT_EQ(info[2].dwBytesToAllocate, 1036800u);
    EXPECT_EQ(info[3].ddPixelFormat.dwFourCC, DECSURF_MCB2);
    EXPECT_EQ(info[9].ddPixelFormat.dwFourCC, DECSURF_MCSP);
    EXPECT_EQ(info[0].dwBytesToAllocate, 0u);
    // Asking for a count of types other than the driver's is refused and counted.
    DD_GETMOCOMPCOMPBUFFDATA seven{dd_->directdraw_local(), const_cast<GUID*>(&DXVA_ModeMPEG2_C), kWidth, kHeight, formats[0], 7, nullptr, 0};
    EXPECT_EQ(video_->motion_callbacks().GetMoCompBuffInfo(&seven), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(seven.ddRVal, E_INVALIDARG);
    EXPECT_EQ(gMcState.cRefused, 1u);
    // A connection block of the wrong size makes no decoder; frames without one are not ready.
    ASSERT_NO_FATAL_FAILURE(outputs(formats[0]));
    video_->place_buffers_with_driver(true);
    const DXVA_ConnectMode connect{DXVA_ModeMPEG2_C, 0};
    EXPECT_NE(video_->create_decoder(DXVA_ModeMPEG2_C, pictures_, &connect, 17, decoder_), DD_OK);
    EXPECT_EQ(decoder_, nullptr);
    DD_MOTIONCOMP_LOCAL none{};
    none.lpDD = dd_->directdraw_local();
    WORD index = 0;
    DD_BEGINMOCOMPFRAMEDATA begin{&none, &pictures_[0]->local, 2, &index, 0, nullptr, 0};
    EXPECT_EQ(video_->motion_callbacks().BeginMoCompFrame(&begin), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(begin.ddRVal, kNotReady);
    ASSERT_EQ(video_->create_decoder(DXVA_ModeMPEG2_C, pictures_, &connect, 18, decoder_), DD_OK);
    // Residuals in a buffer the driver did not place are refused, and nothing reaches the chip.
    std::vector<TestMb> i = picture(1, 0, {}, {});
    DXVA_PictureParameters p = params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true);
    ASSERT_EQ(video_->begin_frame(decoder_, 0, nullptr, 0, sizeof(WORD)), DD_OK);
    plat::dx::CompressedBuffer& pp = *decoder_->buffers[1][0];
    plat::dx::CompressedBuffer& mb = *decoder_->buffers[2][0];
    plat::dx::CompressedBuffer& foreign = *decoder_->buffers[8][0];
    std::memcpy(pp.bytes(), &p, sizeof p);
    std::memcpy(mb.bytes(), &i[0].record, 16);
    DDMCBUFFERINFO bufs[3] = {{sizeof(DDMCBUFFERINFO), pp.lcl(), 0, sizeof p, nullptr},
                              {sizeof(DDMCBUFFERINFO), mb.lcl(), 0, 16, nullptr},
                              {sizeof(DDMCBUFFERINFO), foreign.lcl(), 0, 384, nullptr}};
    DXVA_BufferDescription desc[3] = {};
    desc[0].dwTypeIndex = 1, desc[0].dwDataSize = sizeof p;
    desc[1].dwTypeIndex = 2, desc[1].dwDataSize = 16;
    desc[2].dwTypeIndex = 3, desc[2].dwDataSize = 384;
    DD_RENDERMOCOMPDATA r{&decoder_->local, 3, bufs, plat::dx::dxva_function(1), desc, sizeof desc, nullptr, 0, 0};
    EXPECT_EQ(video_->motion_callbacks().RenderMoComp(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, E_INVALIDARG);
    chip().drain();
    EXPECT_EQ(chip().decoder().macroblocks(), 0u);
}


// 5-6-5 RGB of a 4:2:0 picture as the scan-out converts YUV, chroma lines shared by line pairs;
// `swap` exchanges the chroma planes (the broken rule the comparison must see).
std::vector<uint8_t> rgb565(const mpeg::Picture& p, bool swap = false) {
    sim::scanout::Surface yuv;
    yuv.format = sim::scanout::Format::YUY2;
    std::vector<uint8_t> out(size_t(p.y.width) * p.y.height * 2);
    for (int y = 0; y < p.y.height; ++y)
        for (int x = 0; x < p.y.width; ++x) {
            const uint32_t u = p.cb.at(x / 2, y / 2), v = p.cr.at(x / 2, y / 2);
            const uint32_t rgb = sim::scanout::to_rgb(yuv, uint32_t(p.y.at(x, y)) << 16 | (swap ? v << 8 | u : u << 8 | v), {});
            const uint32_t w = (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
            out[2 * (size_t(y) * p.y.width + x)] = uint8_t(w);
            out[2 * (size_t(y) * p.y.width + x) + 1] = uint8_t(w >> 8);
        }
    return out;
}

class DxvaShown : public Dxva {
protected:
    // Surface 0 on the overlay in a cx x cy window at (100, 60), with only the words of that show kept.
    void show_in(int cx, int cy) {
        chip().drain();
        chip().clear_words();
        const RECTL src{0, 0, kWidth, kHeight}, dst{100, 60, 100 + cx, 60 + cy};
        ASSERT_EQ(video_->update_overlay(pictures_[0], primary_, &src, &dst, DDOVER_SHOW), DD_OK);
        chip().drain();
    }
    // Family `family` opened, an intra picture decoded into surface 0 (its reference in `ref`) and a
    // primary made for the overlay.
    void intra_on(uint32_t family, mpeg::Picture& ref) {
        ASSERT_NO_FATAL_FAILURE(open(family));
        std::vector<TestMb> i = picture(1, 0, {}, {});
        ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
        ref = reference(mpeg::Picture::make(kWidth, kHeight), i, {});
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary_ = made[0];
    }
    void show_on_overlay(int i) {
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary_ = made[0];
        const RECTL src{0, 0, width_, height_}, dst = window();
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        ASSERT_EQ(video_->update_overlay(pictures_[i], primary_, &src, &dst, DDOVER_SHOW, &fx), DD_OK);
        chip().drain();
    }
    std::vector<uint8_t> screen_shown() {
        return chip().shown(0, pdev()->cxScreen, pdev()->cyScreen, ULONG(pdev()->lDelta), pdev()->cjPelSize * 8);
    }
    // The desktop with the picture's colours in the window: decoded frames are shown three lines
    // taller than asked, the source lines stretched to them.
    std::vector<uint8_t> expected(const std::vector<uint8_t>& frame) {
        auto& vram = chip().video_memory();
        sim::scanout::Layers layers;
        layers.primary = sim::scanout::Surface::contiguous({vram.data(), vram.size()}, chip().display_start(0), ULONG(pdev()->lDelta),
                                                           sim::scanout::Format::RGB565, pdev()->cxScreen, pdev()->cyScreen);
        sim::scanout::Overlay o;
        o.source = sim::scanout::Surface::contiguous(frame, 0, 2 * width_, sim::scanout::Format::RGB565, width_, height_);
        o.src = {0, 0, width_, height_};
        const RECTL dst = window();
        o.dst = {dst.left, dst.top, dst.right, dst.bottom + 3};
        layers.overlays.push_back(o);
        std::vector<uint8_t> rgb;
        for (uint32_t v : sim::scanout::compose(layers).pixels) rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return rgb;
    }
    static size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = a.size() != b.size() ? std::max(a.size(), b.size()) : 0;
        for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) n += a[k] != b[k];
        return n;
    }
    RECTL window() const { return {100, 60, 100 + width_, 60 + height_}; }
    plat::dx::Surface* primary_ = nullptr;
};

// The overlay shows a decoded picture: the chip converts it into an output frame, and the pipe
// shows exactly the reference picture's colours (tolerance 0).
TEST_F(DxvaShown, DecodedPicturesOnTheOverlayMatchTheReference) {
    for (uint32_t family : {0x7F03u, 0x7F07u, 0x7F05u}) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(open(family));
        std::vector<TestMb> i = picture(1, 0, {}, {});
        ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
        const mpeg::Picture ref_i = reference(mpeg::Picture::make(kWidth, kHeight), i, {});
        ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
        EXPECT_EQ(chip().decoder().conversions(), 1u);
        EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref_i))), 0u);
        EXPECT_GT(differing(screen_shown(), expected(rgb565(ref_i, true))), 1000u);

        // The next picture goes into the next output frame, and the stream follows it.
        std::vector<TestMb> p = picture(2, 1, {5, -3}, {});
        ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), p), DD_OK);
        const ULONG first = pdev()->aStream[0].ulSourceAddress;
        ASSERT_NO_FATAL_FAILURE(show_on_overlay(1));
        EXPECT_NE(pdev()->aStream[0].ulSourceAddress, first);
        const mpeg::Picture ref_p = reference(mpeg::Picture::make(kWidth, kHeight), p, {&ref_i, nullptr});
        EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref_p))), 0u);
        EXPECT_TRUE(chip().faults().empty());
        close();
    }
}

// An overlay flip onto another decoded frame shows it through its conversion, and the record takes
// the field the flip names (frame, odd 16, even 32).
TEST_F(DxvaShown, AnOverlayFlipShowsTheTargetsFrame) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    std::vector<TestMb> i = picture(1, 0, {}, {}), p = picture(2, 1, {5, -3}, {});
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
    ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false), p), DD_OK);
    const mpeg::Picture ref_i = reference(mpeg::Picture::make(kWidth, kHeight), i, {});
    const mpeg::Picture ref_p = reference(mpeg::Picture::make(kWidth, kHeight), p, {&ref_i, nullptr});
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
    struct Step {
        DWORD flags;
        ULONG structure;
        const mpeg::Picture& shown;
    } steps[] = {{DDFLIP_WAIT, 64, ref_p}, {DDFLIP_WAIT | DDFLIP_ODD, 16, ref_i}, {DDFLIP_WAIT | DDFLIP_EVEN, 32, ref_p}};
    unsigned conversions = chip().decoder().conversions();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.structure);
        // The runtime swaps the memory: the front surface always holds what is shown.
        ASSERT_EQ(video_->flip(pictures_[0], pictures_[1], s.flags), DD_OK);
        chip().drain();
        EXPECT_EQ(chip().decoder().conversions(), ++conversions);
        EXPECT_EQ(pMoCompRecord(pdev())->ulPicStructure, s.structure);
        EXPECT_EQ(differing(screen_shown(), expected(rgb565(s.shown))), 0u);
    }
    EXPECT_TRUE(chip().faults().empty());
}

// At a width that is no multiple of 64 the chip lays the planes' rows as the conversion reads them:
// the state record gives it the width rounded up to 64, in macroblocks.
TEST_F(DxvaShown, PicturesNotAMultipleOf64WideMatchTheReference) {
    constexpr int kCols160 = 10;
    width_ = kCols160 * 16;
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    ASSERT_NE(pMoCompRecord(pdev()), nullptr);
    EXPECT_EQ(pMoCompRecord(pdev())->ulSizeMb & 0xFFFF, 12u);
    std::vector<TestMb> i = picture(1, 0, {}, {}, 2, kCols160);
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true, width_), i), DD_OK);
    const mpeg::Picture ref_i = reference(mpeg::Picture::make(width_, kHeight), i, {});
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
    EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref_i))), 0u);

    // Predictions read the reference's rows at the same pitch.
    std::vector<TestMb> p = picture(2, 1, {13, -3}, {}, 2, kCols160);
    ASSERT_EQ(decode(params(1, 0, DXVA_NO_PICTURE, false, width_), p), DD_OK);
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(1));
    const mpeg::Picture ref_p = reference(mpeg::Picture::make(width_, kHeight), p, {&ref_i, nullptr});
    EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref_p))), 0u);
    EXPECT_EQ(chip().decoder().conversions(), 2u);
    EXPECT_TRUE(chip().faults().empty());
}

// The scenario's clip (160 x 128: an intra picture of host samples, two predicted pictures and a
// bidirectional one) decoded and shown on family 0x7F03, each picture against the reference decode of
// the same macroblocks in the chip's planes (rows of the width rounded to 64) and on the screen
// (tolerance 0).
TEST_F(DxvaShown, TheScenariosClipMatchesTheReference) {
    width_ = int(dxva_clip::kWidth), height_ = int(dxva_clip::kHeight), outputs_ = 4;
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    const int cols = int(dxva_clip::kCols), w64 = (width_ + 63) & ~63;
    auto planes = [&](int i) {
        const ULONG copy = ulAddr(pdev()->mc.pjScreenCopy);
        const ULONG a = ((ULONG(pictures_[i]->global.fpVidMem) + copy + 2047) & ~2047u) - copy;
        const ULONG g = (ULONG(w64) * ULONG(height_) + 8190) & ~0x1FFFu, c = ((g >> 2) + 8190) & ~0x1FFFu;
        const ULONG c1 = a + g + (g & 0x2000 ? 0 : 0x2000), c2 = c1 + c + (c & 0x2000 ? 0x2000 : 0);
        const uint8_t* vram = chip().video_memory().data();
        auto plane = [&](ULONG at, int w, int h, int pitch) {
            mpeg::Plane p{w, h, std::vector<uint8_t>(size_t(w) * h)};
            for (int y = 0; y < h; ++y) std::memcpy(&p.pixels[size_t(y) * w], vram + at + size_t(y) * pitch, size_t(w));
            return p;
        };
        return mpeg::Picture{plane(a, width_, height_, w64), plane(c1, width_ / 2, height_ / 2, w64 / 2),
                             plane(c2, width_ / 2, height_ / 2, w64 / 2)};
    };
    struct Step {
        WORD index, forward, backward;
        unsigned dirs;
        DXVA_MVvalue fmv, bmv;
    } clip[] = {{0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, 0, {}, {}},
                {1, 0, DXVA_NO_PICTURE, 1, {6, 3}, {}},
                {2, 1, DXVA_NO_PICTURE, 1, {5, -4}, {}},
                {3, 1, 2, 3, {-3, 2}, {3, -2}}};
    std::vector<mpeg::Picture> refs;
    for (const Step& p : clip) {
        SCOPED_TRACE(p.index);
        plat::dx::DxvaWriter w;
        w.picture(plat::dx::frame_picture(p.index, p.forward, p.backward, p.dirs == 0, dxva_clip::kCols, dxva_clip::kRows));
        mpeg::Picture ref = mpeg::Picture::make(width_, height_);
        const mpeg::References from{p.forward == DXVA_NO_PICTURE ? nullptr : &refs[p.forward],
                                    p.backward == DXVA_NO_PICTURE ? nullptr : &refs[p.backward]};
        if (!p.dirs) {
            std::vector<DXVA_MBctrl_I_OffHostIDCT_1> mbs(dxva_clip::kCols * dxva_clip::kRows);
            std::vector<uint8_t> samples;
            for (WORD a = 0; a < mbs.size(); ++a) {
                mbs[a].wMBaddress = a;
                mbs[a].wMBtype = DXVA_MB_INTRA;
                dxva_clip::intra_samples(a, mbs[a], samples);
                mpeg::Macroblock mb;
                mb.x = a % cols, mb.y = a / cols;
                mpeg::Residual r;
                for (int b = 0; b < 6; ++b)
                    for (int k = 0; k < 64; ++k) r[b][k] = samples[size_t(a) * 384 + size_t(b) * 64 + size_t(k)];
                mpeg::reconstruct(ref, mpeg::Structure::Frame, mb, {}, &r);
            }
            w.macroblocks(mbs).residual(samples);
        } else {
            const std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs = dxva_clip::predicted(p.dirs, p.fmv, p.bmv);
            for (const DXVA_MBctrl_P_OffHostIDCT_1& r : mbs) {
                mpeg::Macroblock mb;
                mb.x = r.wMBaddress % cols, mb.y = r.wMBaddress / cols;
                mb.directions = (p.dirs & 1 ? unsigned(mpeg::kForward) : 0u) | (p.dirs & 2 ? unsigned(mpeg::kBackward) : 0u);
                mb.mv[0][0] = {r.MVector[0].horz, r.MVector[0].vert};
                mb.mv[0][1] = {r.MVector[1].horz, r.MVector[1].vert};
                mpeg::reconstruct(ref, mpeg::Structure::Frame, mb, from, nullptr);
            }
            w.macroblocks(mbs).residual(std::vector<DXVA_TCoef4Group>(1), 0, DWORD(mbs.size()));
        }
        ASSERT_EQ(video_->begin_frame(decoder_, p.index, nullptr, 0, sizeof(WORD)), DD_OK);
        ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers()), DD_OK);
        ASSERT_EQ(video_->end_frame(decoder_, &p.index), DD_OK);
        chip().drain();
        EXPECT_EQ(plat::dx::mocomp::differences(planes(p.index), ref), 0);
        if (primary_) {
            ASSERT_EQ(video_->update_overlay(pictures_[p.index - 1], primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
        }
        ASSERT_NO_FATAL_FAILURE(show_on_overlay(p.index));
        EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref))), 0u);
        refs.push_back(ref);
    }
    // The bidirectional picture is the mean of both references: one of them alone is another picture.
    mpeg::Picture forward_only = mpeg::Picture::make(width_, height_);
    for (const DXVA_MBctrl_P_OffHostIDCT_1& r : dxva_clip::predicted(1, {-3, 2}, {})) {
        mpeg::Macroblock mb;
        mb.x = r.wMBaddress % cols, mb.y = r.wMBaddress / cols;
        mb.directions = mpeg::kForward;
        mb.mv[0][0] = {r.MVector[0].horz, r.MVector[0].vert};
        mpeg::reconstruct(forward_only, mpeg::Structure::Frame, mb, {&refs[1], nullptr}, nullptr);
    }
    EXPECT_GT(plat::dx::mocomp::differences(planes(3), forward_only), 1000);
    EXPECT_EQ(chip().decoder().macroblocks(), 4u * dxva_clip::kCols * dxva_clip::kRows);
    EXPECT_TRUE(chip().faults().empty());
}

// The application's sub-picture for the mixing pass: IA44 texels (a colour index in the high nibble,
// alpha in the low one) of cx x cy, and its palette (colour 0 black, Y 0).
struct Subpic {
    int cx = kWidth, cy = kHeight;
    std::array<DXVA_AYUVsample2, 16> palette{};
    std::vector<uint8_t> texels;
    Subpic() {
        for (int k = 0; k < 16; ++k) palette[size_t(k)] = {BYTE(40 + k * 12), BYTE(200 - k * 10), BYTE(k ? 30 + k * 13 : 0), 0xFF};
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                const int alpha[3] = {0, 8, 15};
                texels.push_back(uint8_t(((x / 8 + y / 8) % 16) << 4 | alpha[(x / 16 + y / 12) % 3]));
            }
    }
};

// The reference composition of the 3D pass, from its definition: the picture's 5-6-5 colours
// sampled bilinearly (texel centres at half texels) at w x / W, h y / H, then the sub-picture's texel
// at s = su x / W + 0.5, t = sv y / H + 0.5 (point) covering alpha / 15 with its palette colour, which
// the chip's palette holds in 4 bits a component. A shrink past 2:1 (`wide`) takes each colour as the
// mean of four such samples a quarter of the pixel's footprint (w / W, h / H) from its centre each way.
// `broken` names a rule the reference breaks.
enum class Broken { None, PointSampled, NibblesSwapped, NarrowKernel };
std::vector<uint8_t> composed(const mpeg::Picture& pic, int W, int H, const Subpic* sp, Broken broken = Broken::None,
                              bool wide = false) {
    const std::vector<uint8_t> src = rgb565(pic);
    const int w = pic.y.width, h = pic.y.height;
    auto texel = [&](int i, int j, int k) {
        i = std::clamp(i, 0, w - 1), j = std::clamp(j, 0, h - 1);
        const uint32_t p = uint32_t(src[2 * (size_t(j) * w + i)]) | uint32_t(src[2 * (size_t(j) * w + i) + 1]) << 8;
        return k == 0 ? double(p >> 11 & 31) / 31 : k == 1 ? double(p >> 5 & 63) / 63 : double(p & 31) / 31;
    };
    sim::scanout::Surface yuv;
    yuv.format = sim::scanout::Format::YUY2;
    std::vector<uint8_t> out(size_t(W) * H * 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double sx = double(w) * x / W, sy = double(h) * y / H;
            auto bilinear = [&](double u, double v, int k) {
                const int i = int(std::floor(u)), j = int(std::floor(v));
                const double fx = u - i, fy = v - j;
                return (texel(i, j, k) * (1 - fx) + texel(i + 1, j, k) * fx) * (1 - fy) +
                       (texel(i, j + 1, k) * (1 - fx) + texel(i + 1, j + 1, k) * fx) * fy;
            };
            double c[3];
            for (int k = 0; k < 3; ++k) {
                if (broken == Broken::PointSampled) {
                    c[k] = texel(int(sx + 0.5), int(sy + 0.5), k);
                } else if (wide && broken != Broken::NarrowKernel) {
                    const double qx = double(w) / W / 4, qy = double(h) / H / 4;
                    c[k] = (bilinear(sx - qx, sy - qy, k) + bilinear(sx + qx, sy - qy, k) + bilinear(sx - qx, sy + qy, k) +
                            bilinear(sx + qx, sy + qy, k)) / 4;
                } else {
                    c[k] = bilinear(sx, sy, k);
                }
            }
            if (sp) {
                const int i = std::min(int(0.5 + double(sp->cx) * x / W), sp->cx - 1);
                const int j = std::min(int(0.5 + double(sp->cy) * y / H), sp->cy - 1);
                uint8_t t = sp->texels[size_t(j) * sp->cx + i];
                if (broken == Broken::NibblesSwapped) t = uint8_t(t << 4 | t >> 4);
                const DXVA_AYUVsample2& e = sp->palette[t >> 4];
                const uint32_t Y = e.bY_Value ? (e.bY_Value >> 4) * 17u : 0, cb = e.bY_Value ? (e.bCbValue >> 4) * 17u : 0,
                               cr = e.bY_Value ? (e.bCrValue >> 4) * 17u : 0;
                const uint32_t rgb = sim::scanout::to_rgb(yuv, Y << 16 | cb << 8 | cr, {});
                const double a = (t & 15) / 15.0, s[3] = {(rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0};
                for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + s[k] * a;
            }
            const uint32_t v = uint32_t(std::lround(c[0] * 31)) << 11 | uint32_t(std::lround(c[1] * 63)) << 5 | uint32_t(std::lround(c[2] * 31));
            out[2 * (size_t(y) * W + x)] = uint8_t(v), out[2 * (size_t(y) * W + x) + 1] = uint8_t(v >> 8);
        }
    return out;
}

// Pixels of two 5-6-5 frames farther apart than one level in some component.
size_t beyond_one_level(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t k = 0; k + 1 < a.size(); k += 2) {
        const int p = a[k] | a[k + 1] << 8, q = b[k] | b[k + 1] << 8;
        n += std::abs((p >> 11) - (q >> 11)) > 1 || std::abs((p >> 5 & 63) - (q >> 5 & 63)) > 1 || std::abs((p & 31) - (q & 31)) > 1;
    }
    return n;
}

// A frame shown smaller than it is, or with the sub-picture, is converted into the work buffer and
// drawn by the 3D engine into the output frame the overlay shows (tolerance: one level of each
// 5-6-5 component; point sampling, the sub-picture's nibbles read the other way round, or past 2:1
// one bilinear sample instead of the wider kernel's four fail it).
TEST_F(DxvaShown, TheThreeDPassScalesTheFrameAndMixesTheSubpicture) {
    mpeg::Picture ref;
    ASSERT_NO_FATAL_FAILURE(intra_on(0x7F03, ref));
    // The frame the overlay shows, as the stream takes it: output frames are rows of the width
    // rounded to 64.
    auto output = [&](int W, int H) {
        const uint8_t* vram = chip().video_memory().data();
        const ULONG at = pdev()->aStream[0].ulSourceAddress, pitch = 2 * ((kWidth + 63) & ~63);
        std::vector<uint8_t> f;
        for (int y = 0; y < H; ++y) f.insert(f.end(), vram + at + size_t(y) * pitch, vram + at + size_t(y) * pitch + 2 * size_t(W));
        return f;
    };
    const Subpic sp;
    struct Case {
        const char* what;
        int cx, cy;  // the window
        bool subpic;
        int W, H;    // the frame the pass draws
    } cases[] = {
        {"shrunk", 100, 72, false, 100, 75},
        {"shrunk past 2:1", 40, 30, false, 40, 33},
        {"own size with the sub-picture", kWidth, kHeight, true, kWidth, kHeight},
        {"shrunk with the sub-picture", 96, 60, true, 96, 63},
        {"shrunk past 2:1 with the sub-picture", 56, 36, true, 56, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip().clear_words();
        if (c.subpic) {
            plat::dx::DxvaWriter load;
            load.palette(sp.palette).bitmap(DXVA_IA44_SURFACE_BUFFER, sp.texels, DWORD(sp.cx), DWORD(sp.cy), DWORD(sp.cx));
            ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), load.buffers()), DD_OK);
        }
        const RECTL src{0, 0, kWidth, kHeight}, dst{100, 60, 100 + c.cx, 60 + c.cy};
        ASSERT_EQ(video_->update_overlay(pictures_[0], primary_, &src, &dst, DDOVER_SHOW), DD_OK);
        if (c.subpic) {
            DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
            b.GraphicSourceRect = {0, 0, sp.cx, sp.cy};
            plat::dx::DxvaWriter mix;
            mix.blend(b);
            ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_COMBINATION_FUNCTION), mix.buffers()), DD_OK);
        }
        chip().drain();
        const std::vector<uint8_t> got = output(c.W, c.H);
        const bool wide = std::max(16 * kWidth / c.W, 16 * kHeight / c.H) > 32;
        EXPECT_EQ(beyond_one_level(got, composed(ref, c.W, c.H, c.subpic ? &sp : nullptr, Broken::None, wide)), 0u);
        if (wide) {
            EXPECT_GT(beyond_one_level(got, composed(ref, c.W, c.H, c.subpic ? &sp : nullptr, Broken::NarrowKernel, wide)), 100u);
        }
        // At its own size every sample falls on a texel centre: the filter shows only when scaled.
        if (c.W != kWidth) {
            EXPECT_GT(beyond_one_level(got, composed(ref, c.W, c.H, c.subpic ? &sp : nullptr, Broken::PointSampled)), 500u);
        }
        if (c.subpic) {
            EXPECT_GT(beyond_one_level(got, composed(ref, c.W, c.H, &sp, Broken::NibblesSwapped)), 1000u);
        }
        ASSERT_EQ(video_->update_overlay(pictures_[0], primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    }
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// Family 7F05's sub-picture quad over the frame its scaler wrote, from its definition: inside the
// destination rectangle (x0, y0, w, h) texel (tw (x - x0) / w + 0.5, th (y - y0) / h + 0.5) of the source
// rectangle, point sampled, its palette colour taken to RGB by studio-range ITU-R 601 in 4 bits a
// component, covering alpha / 15.
std::vector<uint8_t> quad_composed(const mpeg::Picture& pic, const Subpic& sp, const RECT& src, const RECT& dst, Broken broken = Broken::None) {
    std::vector<uint8_t> out = rgb565(pic);
    const int W = pic.y.width, H = pic.y.height;
    const double w = dst.right - dst.left, h = dst.bottom - dst.top, tw = src.right - src.left, th = src.bottom - src.top;
    for (int y = std::max(0, int(dst.top)); y < std::min(H, int(dst.bottom)); ++y)
        for (int x = std::max(0, int(dst.left)); x < std::min(W, int(dst.right)); ++x) {
            const int i = int(src.left) + int(std::floor(tw * (x - dst.left) / w + 0.5)), j = int(src.top) + int(std::floor(th * (y - dst.top) / h + 0.5));
            uint8_t t = sp.texels[size_t(j) * sp.cx + i];
            if (broken == Broken::NibblesSwapped) t = uint8_t(t << 4 | t >> 4);
            const DXVA_AYUVsample2& e = sp.palette[t >> 4];
            const double Y = 1.164 * (e.bY_Value - 16.0), cr = std::clamp<int>(e.bCrValue, 16, 240) - 128.0,
                         cb = std::clamp<int>(e.bCbValue, 16, 240) - 128.0;
            const double rgb[3] = {Y + 1.596 * cr, Y - 0.813 * cr - 0.391 * cb, Y + 2 * cb};
            uint8_t* p = &out[2 * (size_t(y) * W + x)];
            const uint32_t v = uint32_t(p[0] | p[1] << 8);
            double c[3] = {double(v >> 11) / 31, double(v >> 5 & 63) / 63, double(v & 31) / 31};
            const double a = (t & 15) / 15.0;
            for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + double((std::clamp(std::lround(rgb[k]), 0L, 255L) >> 4) * 17) / 255 * a;
            const uint32_t q = uint32_t(std::lround(c[0] * 31)) << 11 | uint32_t(std::lround(c[1] * 63)) << 5 | uint32_t(std::lround(c[2] * 31));
            p[0] = uint8_t(q), p[1] = uint8_t(q >> 8);
        }
    return out;
}

// Family 7F05 mixes the sub-picture in with its quad after the scaler (tolerance: one level of each
// 5-6-5 component; nibbles read the other way round fail it, and so would a texture not tiled as
// the chip reads it). A rectangle leaving the frame is cut with its texels, never drawn past it.
TEST_F(DxvaShown, Family7F05MixesTheSubpictureWithItsQuad) {
    mpeg::Picture ref;
    ASSERT_NO_FATAL_FAILURE(intra_on(0x7F05, ref));
    const Subpic sp;
    const RECTL window{0, 0, kWidth, kHeight}, at{100, 60, 100 + kWidth, 60 + kHeight};
    struct Case {
        const char* what;
        RECT src, dst;
    } cases[] = {
        {"over the whole frame", {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}},
        {"a part at an origin", {8, 16, 72, 48}, {20, 30, 84, 62}},
        {"leaving the frame", {0, 0, 64, 32}, {96, 80, 160, 112}},
    };
    const ULONG pitch = 2 * ((kWidth + 63) & ~63);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The texture is rebuilt from the source rectangle when the sub-picture is loaded.
        plat::dx::DxvaWriter load;
        load.palette(sp.palette).bitmap(DXVA_IA44_SURFACE_BUFFER, sp.texels, DWORD(sp.cx), DWORD(sp.cy), DWORD(sp.cx));
        ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), load.buffers()), DD_OK);
        DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
        b.GraphicSourceRect = c.src;
        b.GraphicDestinationRect = c.dst;
        plat::dx::DxvaWriter mix;
        mix.blend(b);
        ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_COMBINATION_FUNCTION), mix.buffers()), DD_OK);
        ASSERT_EQ(video_->update_overlay(pictures_[0], primary_, &window, &at, DDOVER_SHOW), DD_OK);
        chip().drain();
        const uint8_t* vram = chip().video_memory().data();
        const ULONG shown = pdev()->aStream[0].ulSourceAddress;
        std::vector<uint8_t> got;
        for (int y = 0; y < kHeight; ++y) got.insert(got.end(), vram + shown + size_t(y) * pitch, vram + shown + size_t(y) * pitch + 2 * kWidth);
        EXPECT_EQ(beyond_one_level(got, quad_composed(ref, sp, c.src, c.dst)), 0u);
        EXPECT_GT(beyond_one_level(got, quad_composed(ref, sp, c.src, c.dst, Broken::NibblesSwapped)), 200u);
        EXPECT_GT(beyond_one_level(got, rgb565(ref)), 200u);
        // The overlay's window shows the frame the quad mixed into.
        EXPECT_EQ(shown, ulMoCompShownOffset(pdev()));
    }
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// The pass's filter word follows the larger shrink ratio (16 x source / output); without a blend
// the pass draws no sub-picture, and a frame at its own size takes no pass.
TEST_F(DxvaShown, PassWordsFollowTheRatioAndTheBoard) {
    struct Case {
        const char* what;
        bool blend;
        int cx, cy;
        uint32_t packet, filter;  // the vertex packet and filter word sent, 0: no pass
    } cases[] = {
        {"own size", true, kWidth, kHeight, 0x8203000D, 0x50001},
        {"a ratio below 33", true, 100, 72, 0x8203000D, 0x50001},
        {"a ratio of 51", true, 40, 30, 0x8203000D, ((208u - 8u * 51u) & 0xFF8u) | 0x51007u},
        {"no blend, own size", false, kWidth, kHeight, 0, 0},
        {"no blend, shrunk", false, 100, 72, 0x820300CD, 0x50001},
    };
    const Subpic sp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpeg::Picture ref;
        ASSERT_NO_FATAL_FAILURE(intra_on(0x7F03, ref));
        plat::dx::DxvaWriter load;
        DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
        b.GraphicSourceRect = {0, 0, sp.cx, sp.cy};
        load.palette(sp.palette).bitmap(DXVA_IA44_SURFACE_BUFFER, sp.texels, DWORD(sp.cx), DWORD(sp.cy), DWORD(sp.cx));
        if (c.blend) load.blend(b);
        ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), load.buffers()), DD_OK);
        ASSERT_NO_FATAL_FAILURE(show_in(c.cx, c.cy));
        const std::vector<uint32_t>& w = chip().words();
        uint32_t packet = 0, filter = 0;
        for (size_t k = 0; k + 1 < w.size(); ++k) {
            if ((w[k] & 0xFFFF00FF) == 0x820300CD || (w[k] & 0xFFFF00FF) == 0x8203000D) packet = w[k];
            if (w[k] == 0x96010020u) filter = w[k + 1];
        }
        EXPECT_EQ(packet, c.packet);
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(chip().decoder().conversions(), 1u);
        EXPECT_TRUE(chip().unmodelled().empty());
        EXPECT_TRUE(chip().faults().empty());
        close();
    }
}

// Families 7F03 and 7F07 on a board of 8 MB never draw the sub-picture: a frame shown at its own size
// with a blend takes no 3D pass there (it does on 32 MB), one shown smaller takes the pass that only
// scales; 7F05 draws its quad there all the same.
TEST_F(DxvaShown, SmallBoardsOfTheLaterFamiliesDrawNoSubpicture) {
    struct Case {
        uint32_t family, mb;
        int cx, cy;
        uint32_t packet;  // the vertex packet sent, 0: none
    } cases[] = {
        {0x7F03, 32, kWidth, kHeight, 0x8203000D}, {0x7F03, 8, kWidth, kHeight, 0}, {0x7F07, 8, kWidth, kHeight, 0},
        {0x7F05, 8, kWidth, kHeight, 0x8203000F}, {0x7F03, 8, 100, 72, 0x820300CD},
    };
    const Subpic sp;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.family << " on " << std::dec << c.mb << " MB");
        board_mb_ = c.mb;
        mpeg::Picture ref;
        ASSERT_NO_FATAL_FAILURE(intra_on(c.family, ref));
        EXPECT_EQ(pdev()->cjVideoMemory, c.mb << 20);
        plat::dx::DxvaWriter load;
        DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
        b.GraphicSourceRect = {0, 0, sp.cx, sp.cy};
        load.palette(sp.palette).bitmap(DXVA_IA44_SURFACE_BUFFER, sp.texels, DWORD(sp.cx), DWORD(sp.cy), DWORD(sp.cx)).blend(b);
        ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), load.buffers()), DD_OK);
        ASSERT_NO_FATAL_FAILURE(show_in(c.cx, c.cy));
        uint32_t packet = 0;
        for (uint32_t w : chip().words())
            if (w == 0x820300CD || w == 0x8203000D || w == 0x8203000F) packet = w;
        EXPECT_EQ(packet, c.packet);
        EXPECT_TRUE(chip().faults().empty());
        close();
    }
}

// The sub-picture's rows are read only inside what the application loaded: after a whole one was
// shown, a blend naming rows past a shorter load mixes nothing in (not the rows left behind), and
// the frame is shown alone.
TEST_F(DxvaShown, ASubpictureRectanglePastTheLoadedRowsIsNotMixed) {
    mpeg::Picture ref;
    ASSERT_NO_FATAL_FAILURE(intra_on(0x7F03, ref));
    Subpic sp;
    DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
    b.GraphicSourceRect = {0, 0, sp.cx, sp.cy};
    auto load = [&](DWORD rows) {
        plat::dx::DxvaWriter w;
        const std::vector<uint8_t> texels(sp.texels.begin(), sp.texels.begin() + ptrdiff_t(sp.cx) * rows);
        w.palette(sp.palette).bitmap(DXVA_IA44_SURFACE_BUFFER, texels, DWORD(sp.cx), rows, DWORD(sp.cx)).blend(b);
        return video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), w.buffers());
    };
    ASSERT_EQ(load(DWORD(sp.cy)), DD_OK);
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
    EXPECT_EQ(differing(screen_shown(), expected(composed(ref, kWidth, kHeight, &sp))), 0u);
    ASSERT_EQ(load(10), DD_OK);
    chip().drain();
    EXPECT_EQ(differing(screen_shown(), expected(rgb565(ref))), 0u);
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// A private-mode field picture is shown field by field: two conversions into two output frames, the
// bottom field's source planes 8 bytes past the top field's; a frame takes one.
TEST_F(DxvaShown, PrivateFieldPicturesConvertEachField) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03, kPrivate));
    ASSERT_NE(pMoCompRecord(pdev()), nullptr);
    for (ULONG structure : {64u, 16u}) {
        SCOPED_TRACE(structure);
        pMoCompRecord(pdev())->ulPicStructure = structure;
        const unsigned before = chip().decoder().conversions();
        chip().clear_words();
        ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
        std::vector<uint32_t> luma;
        const std::vector<uint32_t>& w = chip().words();
        for (size_t k = 0; k + 1 < w.size(); ++k)
            if (w[k] == 0x96070051u) luma.push_back(w[k + 1]);
        const size_t passes = structure == 64 ? 1 : 2;
        ASSERT_EQ(luma.size(), passes);
        EXPECT_EQ(chip().decoder().conversions() - before, passes);
        if (passes == 2) {
            EXPECT_EQ(luma[1], luma[0] + 8);
        }
    }
    EXPECT_TRUE(chip().faults().empty());
}

// Family 7F05 shrinks through its own scaler registers (its own size is compared above): each output
// pixel is the source pixel the scale steps reach (tolerance: the one beside it, right or below,
// where the steps' rounding crosses a pixel).
TEST_F(DxvaShown, Family7F05ShrinksThroughItsScaler) {
    mpeg::Picture ref;
    ASSERT_NO_FATAL_FAILURE(intra_on(0x7F05, ref));
    // A 100 x 72 window: 102 x 75 output pixels from 128 x 96.
    const RECTL src{0, 0, kWidth, kHeight}, dst{100, 60, 200, 132};
    ASSERT_EQ(video_->update_overlay(pictures_[0], primary_, &src, &dst, DDOVER_SHOW), DD_OK);
    chip().drain();
    EXPECT_EQ(chip().decoder().conversions(), 1u);
    const std::vector<uint8_t> full = rgb565(ref);
    const uint8_t* vram = chip().video_memory().data();
    const ULONG at = pdev()->aStream[0].ulSourceAddress, pitch = 2 * kWidth;
    auto pel = [&](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
    size_t wrong = 0, wrong_unscaled = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 102; ++x) {
            const uint32_t got = pel(vram + at + size_t(y) * pitch + 2 * size_t(x));
            const int sx = x * kWidth / 102, sy = y * kHeight / 75;
            bool near = false;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    near = near || got == pel(&full[2 * (size_t(std::min(sy + dy, kHeight - 1)) * kWidth + size_t(std::min(sx + dx, kWidth - 1)))]);
            wrong += !near;
            wrong_unscaled += got != pel(&full[2 * (size_t(y) * kWidth + size_t(x))]);
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(wrong_unscaled, 1000u);
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// Family 7F05 shows a private-mode field pair field by field through its scaler: each pass draws one
// field's lines (its chroma from the same field) into an output frame of the window's height, at its
// own height line-doubled. Judged against the reference decode's field (tolerance: the pixel right of,
// above or below the one the steps reach, where their rounding crosses: the field step is truncated,
// the frame's rounded up); the other field, or the frame's lines, fail it.
TEST_F(DxvaShown, Family7F05ShowsEachFieldOfAPairThroughItsScaler) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F05, kPrivate));
    // The decoder's picture, written into surface 0's planes as the first family keeps them.
    const mpeg::Picture ref = reference(mpeg::Picture::make(kWidth, kHeight), picture(5, 0, {}, {}), {});
    const ULONG copy = ulAddr(pdev()->mc.pjScreenCopy);
    const ULONG luma = ((ULONG(pictures_[0]->global.fpVidMem) + copy + 2047) & ~2047u) - copy, F = kWidth * 256;
    uint8_t* vram = chip().video_memory().data();
    std::memcpy(vram + luma, ref.y.pixels.data(), ref.y.pixels.size());
    std::memcpy(vram + luma + F, ref.cb.pixels.data(), ref.cb.pixels.size());
    std::memcpy(vram + luma + F + F / 4, ref.cr.pixels.data(), ref.cr.pixels.size());
    pMoCompRecord(pdev())->ulPicStructure = 16;
    // Field p of the reference: its luma lines and its own chroma lines.
    auto field = [&](const mpeg::Picture& pic, int p) {
        mpeg::Picture f = mpeg::Picture::make(kWidth, kHeight / 2);
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < f.plane(c).height; ++l)
                for (int x = 0; x < f.plane(c).width; ++x) f.plane(c).at(x, l) = pic.plane(c).at(x, 2 * l + p);
        return rgb565(f);
    };
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
    for (int cy : {kHeight, 72}) {
        SCOPED_TRACE(cy);
        chip().clear_words();
        const RECTL src{0, 0, kWidth, kHeight}, dst{100, 60, 100 + kWidth, 60 + cy};
        ASSERT_EQ(video_->update_overlay(pictures_[0], made[0], &src, &dst, DDOVER_SHOW), DD_OK);
        chip().drain();
        uint32_t size = 0;
        const std::vector<uint32_t>& w = chip().words();
        for (size_t k = 0; k + 1 < w.size(); ++k)
            if (w[k] == 0x960100DFu) size = w[k + 1];
        const int outw = int(size >> 16) + 1, outh = int(size & 0xFFFF) + 1;
        ASSERT_EQ(outh == kHeight, cy == kHeight);  // a shorter window, a shorter output
        // The top field's pass wrote the output frame before the one shown, the bottom field's is shown.
        const ULONG frames[2] = {gMcState.aOutput[(gMcState.iOutputShown + 2) % 3].ulCpuAligned - copy,
                                 gMcState.aOutput[gMcState.iOutputShown].ulCpuAligned - copy};
        auto wrong = [&](int pass, const std::vector<uint8_t>& want, int lines) {
            auto pel = [](const uint8_t* q) { return uint32_t(q[0] | q[1] << 8); };
            size_t n = 0;
            for (int y = 0; y < outh; ++y)
                for (int x = 0; x < outw; ++x) {
                    const uint32_t got = pel(vram + frames[pass] + size_t(y) * 2 * kWidth + 2 * size_t(x));
                    const int sx = x * kWidth / outw, sy = y * lines / outh;
                    bool near = false;
                    for (int dy = -1; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            near = near || got == pel(&want[2 * (size_t(std::clamp(sy + dy, 0, lines - 1)) * kWidth +
                                                                 size_t(std::min(sx + dx, kWidth - 1)))]);
                    n += !near;
                }
            return n;
        };
        for (int p : {0, 1}) {
            EXPECT_EQ(wrong(p, field(ref, p), kHeight / 2), 0u) << "field " << p;
            EXPECT_GT(wrong(p, field(ref, 1 - p), kHeight / 2), 500u) << "field " << p << " judged by the other";
            EXPECT_GT(wrong(p, rgb565(ref), kHeight), 500u) << "field " << p << " judged by the frame";
        }
    }
    EXPECT_EQ(chip().decoder().conversions(), 4u);
    EXPECT_TRUE(chip().unmodelled().empty());
    EXPECT_TRUE(chip().faults().empty());
}

// Family 7F05's scale words: identity factors at its own size, the step and inverse ratio shrunk,
// and outputs of 48 pixels or fewer widened to 49 (the height with them).
TEST_F(DxvaShown, Family7F05ScaleWords) {
    struct Case {
        int cx, cy;  // the window
        uint32_t h, v, size;
    } cases[] = {
        {kWidth, kHeight, 0x1001000, 0x1001000, (96u << 16) + 128 - 0x10001},
        {100, 72, 5141 | 204u << 16, 5243 | 200u << 16, (75u << 16) + 102 - 0x10001},
        {40, 30, 10700 | 98u << 16, 8025 | 130u << 16, (49u << 16) + 49 - 0x10001},
    };
    mpeg::Picture ref;
    ASSERT_NO_FATAL_FAILURE(intra_on(0x7F05, ref));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        ASSERT_NO_FATAL_FAILURE(show_in(c.cx, c.cy));
        const std::vector<uint32_t>& w = chip().words();
        const auto at = std::find(w.begin(), w.end(), 0x96060069u);
        ASSERT_TRUE(w.end() - at > 4);
        EXPECT_EQ(at[2], c.h);
        EXPECT_EQ(at[3], c.v);
        EXPECT_EQ(at[4], c.size);
    }
    EXPECT_EQ(chip().decoder().conversions(), 3u);
    EXPECT_TRUE(chip().faults().empty());
}

// Frames not yet decoded, or surfaces that never were a destination, are not shown (the latter is
// counted); a family without a conversion shows nothing.
TEST_F(DxvaShown, FramesNotReadyAreNotConverted) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03));
    ASSERT_EQ(video_->begin_frame(decoder_, 0, nullptr, 0, sizeof(WORD)), DD_OK);
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
    ASSERT_NO_FATAL_FAILURE(show_on_overlay(2));
    EXPECT_EQ(gMcState.cRefused, 1u);
    EXPECT_EQ(chip().decoder().conversions(), 0u);
    for (uint32_t family : {0x7F06u}) {
        close();
        ASSERT_NO_FATAL_FAILURE(open(family));
        std::vector<TestMb> i = picture(1, 0, {}, {});
        ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true), i), DD_OK);
        ASSERT_NO_FATAL_FAILURE(show_on_overlay(0));
        EXPECT_EQ(chip().decoder().conversions(), 0u);
    }
}
}  // namespace
}  // namespace jorvak::testing

namespace jorvak::testing {
namespace {

// A private-mode decoder: macroblock records of its own through RenderMoComp, and at the end of the
// frame its copy of the state record, whose list addresses and counts are not the driver's.
TEST_F(Dxva, PrivateModeSubmitsOnlyTheListsTheDriverBuilt) {
    ASSERT_NO_FATAL_FAILURE(open(0x7F03, kPrivate));
    EXPECT_EQ(pdev()->pShared->ulMoCompMode, ULONG(MC_MODE_PRIVATE));
    const DD_MOTIONCOMPCALLBACKS& cb = video_->motion_callbacks();
    ULONG input[3] = {0, kHeight, kWidth};
    MOCOMPREC image{};
    DD_BEGINMOCOMPFRAMEDATA begin{&decoder_->local, &pictures_[0]->local, sizeof input, input, sizeof image, &image, 0};
    ASSERT_EQ(cb.BeginMoCompFrame(&begin), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(begin.ddRVal, DD_OK);
    EXPECT_EQ(image.cjSize, 0xE4u);
    EXPECT_EQ(image.aulList[0], ulAddr(gMoComp.apvSystem[0]));
    EXPECT_NE(gMcState.aOutput[2].poh, nullptr);

    plat::dx::CompressedBuffer& buf = *decoder_->buffers[0][0];
    auto render = [&](DWORD function, DWORD bytes) {
        DDMCBUFFERINFO info{sizeof(DDMCBUFFERINFO), buf.lcl(), 0, bytes, nullptr};
        DD_RENDERMOCOMPDATA r{&decoder_->local, 1, &info, function, nullptr, 0, nullptr, 0, 0};
        EXPECT_EQ(cb.RenderMoComp(&r), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(r.ddRVal, DD_OK);
    };
    const ULONG picture_word = 0x68000000;  // an intra frame picture
    std::memcpy(buf.bytes(), &picture_word, 4);
    render(1, 4);
    std::vector<TestMb> mbs = picture(9, 0, {}, {});
    for (size_t k = 0; k < mbs.size(); ++k) {
        ULONG record[MC_RECORD_DWORDS] = {0x3F | 1u << 7, ULONG(mbs[k].mb.x * 16), ULONG(mbs[k].mb.y * 16)};
        BYTE* blocks = reinterpret_cast<BYTE*>(record + 8);
        for (int b = 0; b < 6; ++b)
            for (int i = 0; i < 64; ++i) blocks[b * 64 + i] = BYTE(mbs[k].residual[b][i]);
        std::memcpy(buf.bytes() + k * sizeof record, record, sizeof record);
    }
    render(DWORD(mbs.size()) << 16 | 4, DWORD(mbs.size() * MC_RECORD_DWORDS * 4));
    render(3, 4);
    // The decoder's copy points at lists of its own making, with counts far past any list.
    std::vector<ULONG> forged = {40, 0, 0x68000000, 0x3F, 0xFFFFFFFF};
    for (ULONG i = 0; i < MC_LIST_SETS; ++i) image.aulList[i] = ulAddr(forged.data()), image.aulFill[i] = 0x7FFFFFFF;
    image.iSet = 4;
    image.flFlags = MC_PICTURE_DONE;
    image.ulPicType = 1;
    image.ulPicStructure = 64;
    DD_ENDMOCOMPFRAMEDATA end{&decoder_->local, &image, sizeof image, 0};
    ASSERT_EQ(cb.EndMoCompFrame(&end), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(end.ddRVal, DD_OK);
    chip().drain();
    EXPECT_EQ(chip().decoder().macroblocks(), mbs.size());
    EXPECT_EQ(plat::dx::mocomp::differences(shown(0), reference(mpeg::Picture::make(kWidth, kHeight), mbs, {})), 0);
    EXPECT_TRUE(chip().faults().empty());
    // The next picture's residuals are 16-bit values, saturated into bytes on the way (no prediction:
    // bits 7-8 clear).
    begin.lpDestSurface = &pictures_[1]->local;
    ASSERT_EQ(cb.BeginMoCompFrame(&begin), DDHAL_DRIVER_HANDLED);
    std::memcpy(buf.bytes(), &picture_word, 4);
    render(1, 4);
    for (size_t k = 0; k < mbs.size(); ++k) {
        ULONG record[MC_RECORD_DWORDS] = {0x3F | 1u << 30, ULONG(mbs[k].mb.x * 16), ULONG(mbs[k].mb.y * 16)};
        SHORT* values = reinterpret_cast<SHORT*>(record + 8);
        for (int b = 0; b < 6; ++b)
            for (int i = 0; i < 64; ++i) {
                values[b * 64 + i] = SHORT(int((k * 13 + i * 5 + b * 40) % 330) - 40);
                mbs[k].residual[b][i] = int16_t(std::clamp<int>(values[b * 64 + i], 0, 255));
            }
        std::memcpy(buf.bytes() + k * sizeof record, record, sizeof record);
    }
    render(DWORD(mbs.size()) << 16 | 4, DWORD(mbs.size() * MC_RECORD_DWORDS * 4));
    render(3, 4);
    ASSERT_EQ(cb.EndMoCompFrame(&end), DDHAL_DRIVER_HANDLED);
    chip().drain();
    EXPECT_EQ(plat::dx::mocomp::differences(shown(1), reference(mpeg::Picture::make(kWidth, kHeight), mbs, {})), 0);
    // A frame too large for a heap node is refused and keeps nothing.
    ULONG huge[3] = {0, 4096, 4096};
    DD_BEGINMOCOMPFRAMEDATA big{&decoder_->local, &pictures_[0]->local, sizeof huge, huge, 0, nullptr, 0};
    EXPECT_EQ(cb.BeginMoCompFrame(&big), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(big.ddRVal, E_INVALIDARG);
    EXPECT_EQ(gMcState.aOutput[0].poh, nullptr);
}

}  // namespace
}  // namespace jorvak::testing
