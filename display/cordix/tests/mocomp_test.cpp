// DirectX VA motion compensation: the callbacks' answers, configuration, and pictures decoded by the
// chip model from the driver's command stream, compared with the platform's reference. The chip
// transforms with the reference's fixed-point inverse transform and both round half-sample and
// averaged predictions the MPEG-2 way, so every sample must match exactly.
#include <gtest/gtest.h>

#include "mocomp_fixture.h"

namespace cordix::testing {
namespace {

using mpeg::Prediction;
using mpeg::Structure;

class MoComp : public MoCompFixture {
protected:
    // Every prediction form into picture 0 from pictures 1 and 2, compared with the reference.
    void predict_every_case();
};


TEST_F(MoComp, IntraPicturesMatchTheReference) {
    make_decoder();
    struct Case {
        const char* name;
        BYTE structure;
        bool field_dct, alternate;
    } cases[] = {{"frame, frame transform, zigzag", DXVA_PICTURE_STRUCTURE_FRAME, false, false},
                 {"frame, field transform, alternate scan", DXVA_PICTURE_STRUCTURE_FRAME, true, true},
                 {"top field", DXVA_PICTURE_STRUCTURE_TOP_FIELD, false, false},
                 {"bottom field, alternate scan", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(0, synthetic(1));
        const DXVA_PictureParameters p = params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, c.structure, TRUE);
        const Structure s = c.structure == DXVA_PICTURE_STRUCTURE_FRAME ? Structure::Frame
                            : c.structure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? Structure::TopField : Structure::BottomField;
        std::vector<TestMacroblock> mbs;
        const WORD count = WORD((p.wPicWidthInMBminus1 + 1) * (p.wPicHeightInMBminus1 + 1));
        for (WORD a = 0; a < count; ++a) {
            TestMacroblock t;
            t.record.wMBaddress = a;
            t.record.wMBtype = WORD(DXVA_MB_INTRA | (c.field_dct ? DXVA_MB_FIELD_RESIDUAL : 0) | (c.alternate ? 0x40 : 0));
            t.mb.x = a % 6, t.mb.y = a / 6, t.mb.field_dct = c.field_dct;
            fill_coefficients(t, a, true, a % 3 ? 9 : 0);
            mbs.push_back(t);
        }
        const mpeg::Picture expected = reference(load(0), s, mbs, {});
        ASSERT_EQ(decode(p, mbs, true), DD_OK);
        EXPECT_EQ(differences(load(0), expected), 0);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

void MoComp::predict_every_case() {
    make_decoder();
    const mpeg::Picture forward = synthetic(2), backward = synthetic(3);
    struct Case {
        const char* name;
        BYTE structure;
        unsigned type, dirs, fields;
        std::array<DXVA_MVvalue, 4> mv;
        bool field_dct;
    } cases[] = {
        {"frame MC forward, half samples", DXVA_PICTURE_STRUCTURE_FRAME, 2, 1, 0, {{{3, -5}, {}, {}, {}}}, false},
        {"frame MC backward, field transform", DXVA_PICTURE_STRUCTURE_FRAME, 2, 2, 0, {{{}, {-7, 4}, {}, {}}}, true},
        {"frame MC both", DXVA_PICTURE_STRUCTURE_FRAME, 2, 3, 0, {{{5, 1}, {-2, -3}, {}, {}}}, false},
        {"frame MC, no vector", DXVA_PICTURE_STRUCTURE_FRAME, 2, 0, 0, {{{9, 9}, {}, {}, {}}}, false},
        {"field MC in a frame, forward", DXVA_PICTURE_STRUCTURE_FRAME, 1, 1, 0b0100, {{{3, 6}, {}, {-5, -2}, {}}}, true},
        {"field MC in a frame, backward, frame transform", DXVA_PICTURE_STRUCTURE_FRAME, 1, 2, 0b0010, {{{}, {1, -6}, {}, {7, 2}}}, false},
        {"field MC in a frame, both", DXVA_PICTURE_STRUCTURE_FRAME, 1, 3, 0b1001, {{{2, 4}, {-3, -2}, {5, -6}, {1, 8}}}, true},
        {"top field, forward from the bottom field", DXVA_PICTURE_STRUCTURE_TOP_FIELD, 1, 1, 0b0001, {{{3, -3}, {}, {}, {}}}, false},
        {"bottom field, both", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, 1, 3, 0b0010, {{{-4, 5}, {6, 1}, {}, {}}}, false},
        {"top field, 16x8 forward", DXVA_PICTURE_STRUCTURE_TOP_FIELD, 2, 1, 0b0100, {{{3, 5}, {}, {7, 2}, {}}}, false},
        {"bottom field, 16x8 both", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, 2, 3, 0b1001, {{{1, 3}, {4, 6}, {5, 2}, {2, 7}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_references(forward, backward, 4);
        const BOOL b = c.dirs & 2;
        const DXVA_PictureParameters p = params(0, 1, b ? 2 : DXVA_NO_PICTURE, c.structure, FALSE);
        const Structure s = c.structure == DXVA_PICTURE_STRUCTURE_FRAME ? Structure::Frame
                            : c.structure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? Structure::TopField : Structure::BottomField;
        // Inner macroblocks, so that no prediction reaches past the picture.
        std::vector<TestMacroblock> mbs;
        const bool frame = c.structure == DXVA_PICTURE_STRUCTURE_FRAME;
        for (WORD a : frame ? std::vector<WORD>{7, 8, 14, 27} : std::vector<WORD>{7, 8, 10}) {
            TestMacroblock t = inter(a, c.type, c.dirs, c.mv, c.fields, s, c.field_dct);
            fill_coefficients(t, a, false, a % 2 ? 6 : 0);
            mbs.push_back(t);
        }
        // Without a direction the macroblock copies the forward picture.
        for (TestMacroblock& t : mbs)
            if (!c.dirs) t.mb.directions = mpeg::kForward, t.mb.mv[0][0] = {};
        const mpeg::Picture expected = reference(load(0), s, mbs, {&forward, b ? &backward : &forward});
        ASSERT_EQ(decode(p, mbs), DD_OK);
        EXPECT_EQ(differences(load(0), expected), 0);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

TEST_F(MoComp, PredictedPicturesMatchTheReference) { predict_every_case(); }

// With IMC4 the chroma planes share lines of the full pitch: other plane selectors, other addresses.
TEST_F(MoComp, PredictedIMC4PicturesMatchTheReference) {
    std::vector<uint8_t> one = {'1', 0, 0, 0};
    mp_.config().registry[u"DXVA_USE_IMC4"] = one;
    pdev()->flCaps &= ~CAPS_NO_D3D;  // settings are read only for a device with Direct3D
    video_->get_info();
    pdev()->flCaps |= CAPS_NO_D3D;
    ASSERT_EQ(gMoCompFormat.dwFourCC, fcc('I', 'M', 'C', '4'));
    format_ = fcc('I', 'M', 'C', '4');
    predict_every_case();
}

// Dual prime: each field averages the same-parity field with the opposite one along the derived
// vector. DXVA carries the derived vectors; the reference derives them from the differential.
TEST_F(MoComp, DualPrimeMatchesTheReference) {
    make_decoder();
    const mpeg::Picture forward = synthetic(12);
    const mpeg::Vector v{3, 2}, dmv{1, -1};
    auto derived = [&](int m, int e) {
        return mpeg::Vector{((v.x * m + (v.x > 0)) >> 1) + dmv.x, ((v.y * m + (v.y > 0)) >> 1) + dmv.y + e};
    };
    struct Case {
        const char* name;
        BYTE structure;
    } cases[] = {{"frame", DXVA_PICTURE_STRUCTURE_FRAME}, {"top field", DXVA_PICTURE_STRUCTURE_TOP_FIELD},
                 {"bottom field", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_references(forward, forward, 13);
        const bool frame = c.structure == DXVA_PICTURE_STRUCTURE_FRAME;
        const Structure s = frame ? Structure::Frame : c.structure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? Structure::TopField : Structure::BottomField;
        TestMacroblock t;
        t.record.wMBaddress = 8;
        t.record.wMBtype = WORD(DXVA_MB_MOTION_FORWARD | 3 << DXVA_MB_MOTION_TYPE_SHIFT);
        if (frame) {
            // Top field from the top (vector 0) and the bottom (vector 1), the bottom field from the
            // bottom (vector 2) and the top three half distances away (vector 3); vertical in frame units.
            const mpeg::Vector top = derived(1, -1), bottom = derived(3, 1);
            t.record.MVector[0] = t.record.MVector[2] = {SHORT(v.x), SHORT(2 * v.y)};
            t.record.MVector[1] = {SHORT(top.x), SHORT(2 * top.y)};
            t.record.MVector[3] = {SHORT(bottom.x), SHORT(2 * bottom.y)};
        } else {
            const int field = c.structure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? 0 : 1;
            const mpeg::Vector opposite = derived(1, field == 0 ? -1 : 1);
            t.record.MVector[0] = {SHORT(v.x), SHORT(v.y)};
            t.record.MVector[1] = {SHORT(opposite.x), SHORT(opposite.y)};
            t.record.wMBtype |= WORD((field | (1 - field) << 1) << DXVA_MB_FIELD_SELECT_SHIFT);
        }
        t.mb.x = 2, t.mb.y = 1;
        t.mb.directions = mpeg::kForward;
        t.mb.prediction = Prediction::DualPrime;
        t.mb.mv[0][0] = v;
        t.mb.dmv = dmv;
        fill_coefficients(t, 3, false);
        std::vector<TestMacroblock> mbs = {t};
        const mpeg::Picture expected = reference(load(0), s, mbs, {&forward, &forward});
        ASSERT_EQ(decode(params(0, 1, DXVA_NO_PICTURE, c.structure, FALSE), mbs), DD_OK);
        EXPECT_EQ(differences(load(0), expected), 0);
    }
}

// The comparison catches a broken rule: the reference told to round a half-sample vector the other
// way, or to average without rounding up, disagrees with what the chip decoded.
TEST_F(MoComp, AReferenceWithABrokenRuleDisagrees) {
    make_decoder();
    const mpeg::Picture forward = synthetic(5), backward = synthetic(6);
    bind_references(forward, backward, 7);
    std::vector<TestMacroblock> mbs = {inter(14, 2, 3, {{{3, 1}, {-1, 5}, {}, {}}}, 0, Structure::Frame)};
    const mpeg::Picture before = load(0);
    ASSERT_EQ(decode(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
    const mpeg::Picture decoded = load(0);
    EXPECT_EQ(differences(decoded, reference(before, Structure::Frame, mbs, {&forward, &backward})), 0);
    std::vector<TestMacroblock> broken = mbs;
    broken[0].mb.mv[0][0].x += 1;  // a half sample to the right
    EXPECT_GT(differences(decoded, reference(before, Structure::Frame, broken, {&forward, &backward})), 0);
    broken = mbs;
    broken[0].mb.directions = mpeg::kForward;  // one reference instead of the average
    EXPECT_GT(differences(decoded, reference(before, Structure::Frame, broken, {&forward, &backward})), 0);
}

TEST_F(MoComp, SkippedMacroblocksRepeatTheirRecordAtTheNextAddresses) {
    make_decoder();
    const mpeg::Picture forward = synthetic(8);
    bind_references(forward, forward, 9);
    std::vector<TestMacroblock> mbs = {inter(13, 2, 1, {{{2, 2}, {}, {}, {}}}, 0, Structure::Frame)};
    mbs[0].record.dwMB_SNL = 3u << 24;
    std::vector<TestMacroblock> expected_mbs;
    for (WORD k = 0; k < 4; ++k) {
        TestMacroblock t = mbs[0];
        t.mb.x = (13 + k) % 6, t.mb.y = (13 + k) / 6;
        expected_mbs.push_back(t);
    }
    const mpeg::Picture expected = reference(load(0), Structure::Frame, expected_mbs, {&forward, &forward});
    ASSERT_EQ(decode(params(0, 1, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
    EXPECT_EQ(differences(load(0), expected), 0);
    EXPECT_EQ(chip_.macroblocks_decoded(), 4u);
}

TEST_F(MoComp, AnIntraMacroblockInAPredictedPictureTakesTheIntraForm) {
    make_decoder();
    const mpeg::Picture forward = synthetic(10);
    bind_references(forward, forward, 11);
    std::vector<TestMacroblock> mbs = {inter(8, 2, 1, {{{1, 1}, {}, {}, {}}}, 0, Structure::Frame), TestMacroblock{}};
    mbs[1].record.wMBaddress = 9;
    mbs[1].record.wMBtype = DXVA_MB_INTRA;
    mbs[1].mb.x = 3, mbs[1].mb.y = 1;
    fill_coefficients(mbs[1], 4, true);
    const mpeg::Picture expected = reference(load(0), Structure::Frame, mbs, {&forward, &forward});
    ASSERT_EQ(decode(params(0, 1, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
    EXPECT_EQ(differences(load(0), expected), 0);
}

// A picture of full blocks needs more than one list: each list starts with the preamble and the
// reference setup again, and no packet runs past its list.
TEST_F(MoComp, APictureLargerThanOneListContinuesInANewList) {
    constexpr DWORD kW = 720, kH = 480;
    make_decoder(DXVA_ModeMPEG2_C, 1, kW, kH);
    store(0, mpeg::Picture::make(kW, kH, 50));
    std::vector<TestMacroblock> mbs = full_intra_macroblocks(kW, kH);
    const mpeg::Picture expected = reference(load(0), Structure::Frame, mbs, {});
    chip_.clear_packets(0);
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE, kW, kH), mbs, true), DD_OK);
    EXPECT_EQ(differences(load(0), expected), 0);
    EXPECT_EQ(chip_.macroblocks_decoded(), mbs.size());
    // Preambles (window base writes) and reference setups (the first reference register) per list.
    unsigned preambles = 0, setups = 0;
    for (const sim::cordix::Packet& p : chip_.packets(0)) {
        if (p.type != 0 || !p.indirect) continue;
        preambles += p.first_register == 0x679 * 4;
        setups += p.first_register == 0x616 * 4;
    }
    EXPECT_GE(preambles, 2u);  // about 330 words a macroblock, 1,350 macroblocks, lists of 262,144 words
    EXPECT_EQ(setups, preambles);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace cordix::testing
