// Test pictures for DirectX VA decoders, as the family's drivers' tests write them: macroblocks with
// their DXVA records and the platform reference's description, synthetic references, the residual
// buffer of 4-grouped coefficients, and the reference decode of the same macroblocks.
#pragma once

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dx/dxva.h"
#include "mpeg/idct.h"
#include "mpeg/motion.h"
#include "mpeg/scan.h"
#include "plat/dx_video.h"

namespace plat::dx::mocomp {

// One macroblock of a test picture: its DXVA record, the reference's description of it, and its
// coefficients in raster order.
struct TestMacroblock {
    DXVA_MBctrl_P_OffHostIDCT_1 record{};
    mpeg::Macroblock mb;
    std::array<std::array<int16_t, 64>, 6> coefficients{};
};

constexpr DWORD kPictureWidth = 96, kPictureHeight = 96;

// A synthetic picture: gradients and a checker, different per seed, so that every half-sample
// position and every plane gives distinct values.
inline mpeg::Picture synthetic(int seed) {
    mpeg::Picture pic = mpeg::Picture::make(kPictureWidth, kPictureHeight);
    for (int c = 0; c < 3; ++c) {
        mpeg::Plane& pl = pic.plane(c);
        for (int y = 0; y < pl.height; ++y)
            for (int x = 0; x < pl.width; ++x)
                pl.at(x, y) = uint8_t((x * (3 + c) + y * (5 + seed) + ((x / 4 + y / 3) & 1) * 37 + seed * 29 + c * 50) & 0xFF);
    }
    return pic;
}

inline DXVA_PictureParameters params(WORD decoded, WORD forward, WORD backward, BYTE structure, BOOL intra,
                                     DWORD width = kPictureWidth, DWORD height = kPictureHeight) {
    DXVA_PictureParameters p{};
    p.wDecodedPictureIndex = decoded;
    p.wDeblockedPictureIndex = DXVA_NO_PICTURE;
    p.wForwardRefPictureIndex = forward;
    p.wBackwardRefPictureIndex = backward;
    p.wPicWidthInMBminus1 = WORD(width / 16 - 1);
    p.wPicHeightInMBminus1 = WORD((structure == DXVA_PICTURE_STRUCTURE_FRAME ? height : height / 2) / 16 - 1);
    p.bPicStructure = structure;
    p.bPicIntra = BYTE(intra);
    p.bPicBackwardPrediction = BYTE(backward != DXVA_NO_PICTURE);
    p.bChromaFormat = 1;
    return p;
}

// Coefficients of small blocks (a few low frequencies) from a seed; intra blocks carry a DC.
inline void fill_coefficients(TestMacroblock& t, unsigned seed, bool intra, int count = 5) {
    for (int b = 0; b < 6; ++b) {
        auto& c = t.coefficients[b];
        c.fill(0);
        if (intra) c[0] = int16_t(800 + (seed * 37 + b * 11) % 400);
        for (int k = 0; k < count; ++k) {
            const int raster = int((seed * 13 + b * 7 + k * 19) % 63) + 1;
            c[raster] = int16_t(int((seed * 31 + k * 17 + b) % 81) - 40);
        }
    }
}

// The residual buffer of the macroblocks (4-grouped coefficients in scan order) and each record's
// coefficient counts and data location.
inline std::vector<DXVA_TCoef4Group> residual(std::vector<TestMacroblock>& mbs) {
    std::vector<DXVA_TCoef4Group> groups;
    for (TestMacroblock& t : mbs) {
        t.record.dwMB_SNL = (t.record.dwMB_SNL & 0xFF000000) | DWORD(groups.size() * 3);
        const auto& scan = (t.record.wMBtype & 0xFF) >= 64 ? mpeg::kAlternateScan : mpeg::kZigzagScan;
        for (int b = 0; b < 6; ++b) {
            std::vector<std::pair<BYTE, SHORT>> list;
            for (BYTE s = 0; s < 64; ++s)
                if (t.coefficients[b][scan[s]]) list.push_back({s, t.coefficients[b][scan[s]]});
            t.record.bNumCoef[b] = BYTE(list.size());
            for (size_t k = 0; k < list.size(); k += 4) {
                DXVA_TCoef4Group g{};
                for (size_t j = 0; j < 4 && k + j < list.size(); ++j) g.TCoefIDX[j] = list[k + j].first, g.TCoefValue[j] = list[k + j].second;
                groups.push_back(g);
            }
        }
    }
    if (groups.empty()) groups.resize(1);
    return groups;
}

// What the platform's reference makes of the macroblocks over `before`.
inline mpeg::Picture reference(mpeg::Picture before, mpeg::Structure structure, const std::vector<TestMacroblock>& mbs,
                               const mpeg::References& refs) {
    for (const TestMacroblock& t : mbs) {
        mpeg::Residual r;
        for (int b = 0; b < 6; ++b) {
            std::copy(t.coefficients[b].begin(), t.coefficients[b].end(), r[b].begin());
            mpeg::idct(r[b]);
        }
        mpeg::reconstruct(before, structure, t.mb, refs, &r);
    }
    return before;
}

// Sample positions where two pictures differ.
inline int differences(const mpeg::Picture& a, const mpeg::Picture& b) {
    int n = 0;
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < a.plane(c).pixels.size(); ++i) n += a.plane(c).pixels[i] != b.plane(c).pixels[i];
    return n;
}

// One inter macroblock: `type` the DXVA motion type, `dirs` forward/backward, vectors as DXVA
// gives them (frame units) and the reference's (field units for field vectors).
inline TestMacroblock inter(WORD address, unsigned type, unsigned dirs, const std::array<DXVA_MVvalue, 4>& mv, unsigned fields,
                     mpeg::Structure structure, bool field_dct = false) {
    TestMacroblock t;
    t.record.wMBaddress = address;
    t.record.wMBtype = WORD((dirs & 1 ? DXVA_MB_MOTION_FORWARD : 0) | (dirs & 2 ? DXVA_MB_MOTION_BACKWARD : 0) |
                            type << DXVA_MB_MOTION_TYPE_SHIFT | fields << DXVA_MB_FIELD_SELECT_SHIFT |
                            (field_dct ? DXVA_MB_FIELD_RESIDUAL : 0));
    for (int i = 0; i < 4; ++i) t.record.MVector[i] = mv[i];
    const int cols = kPictureWidth / 16;
    mpeg::Macroblock& m = t.mb;
    m.x = address % cols;
    m.y = address / cols;
    m.directions = (dirs & 1 ? unsigned(mpeg::kForward) : 0u) | (dirs & 2 ? unsigned(mpeg::kBackward) : 0u);
    m.field_dct = field_dct;
    const bool frame = structure == mpeg::Structure::Frame;
    m.prediction = frame ? (type == 2 ? mpeg::Prediction::Frame : mpeg::Prediction::Field) : (type == 2 ? mpeg::Prediction::Field16x8 : mpeg::Prediction::Frame);
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s) {
            const DXVA_MVvalue v = mv[2 * r + s];
            const bool field_vector = frame && type == 1;
            m.mv[r][s] = {v.horz, field_vector ? v.vert / 2 : v.vert};
            m.field_select[r][s] = int(fields >> (2 * r + s) & 1);
        }
    return t;
}

// Every macroblock of a picture, intra and with full blocks (a coefficient in every position), so
// that a picture of this size needs more than one of a driver's lists.
inline std::vector<TestMacroblock> full_intra_macroblocks(DWORD width, DWORD height) {
    std::vector<TestMacroblock> mbs;
    for (WORD a = 0; a < (width / 16) * (height / 16); ++a) {
        TestMacroblock t;
        t.record.wMBaddress = a;
        t.record.wMBtype = DXVA_MB_INTRA;
        t.mb.x = a % (width / 16), t.mb.y = a / (width / 16);
        for (auto& block : t.coefficients)
            for (int k = 0; k < 64; ++k) block[k] = int16_t(k == 0 ? 1024 + (a % 7) * 16 : ((a + k) % 5) - 2);
        mbs.push_back(t);
    }
    return mbs;
}

// Copies a picture into, and out of, planes as a driver lays them out: `plane(c)` the first line of
// plane c (0 luma, 1 Cb, 2 Cr), `pitch(c)` its pitch.
template <typename PlaneAt, typename PitchOf>
void store_planes(const mpeg::Picture& pic, PlaneAt plane, PitchOf pitch) {
    for (int c = 0; c < 3; ++c) {
        const mpeg::Plane& pl = pic.plane(c);
        for (int y = 0; y < pl.height; ++y) std::memcpy(plane(c) + y * pitch(c), &pl.pixels[size_t(y) * pl.width], pl.width);
    }
}

template <typename PlaneAt, typename PitchOf>
mpeg::Picture load_planes(DWORD width, DWORD height, PlaneAt plane, PitchOf pitch) {
    mpeg::Picture pic = mpeg::Picture::make(int(width), int(height));
    for (int c = 0; c < 3; ++c) {
        mpeg::Plane& pl = pic.plane(c);
        for (int y = 0; y < pl.height; ++y) std::memcpy(&pl.pixels[size_t(y) * pl.width], plane(c) + y * pitch(c), pl.width);
    }
    return pic;
}

// Begin, render the picture's three buffers, end, and wait for the picture.
template <typename Wait>
HRESULT decode(Video& video, Decoder* decoder, const DXVA_PictureParameters& p, std::vector<TestMacroblock>& mbs,
               Wait next_frame, bool intra_records = false) {
    HRESULT hr = video.begin_frame(decoder, p.wDecodedPictureIndex);
    if (hr != DD_OK) return hr;
    std::vector<DXVA_TCoef4Group> coefs = residual(mbs);
    plat::dx::DxvaWriter w;
    w.picture(p);
    if (intra_records) {
        std::vector<DXVA_MBctrl_I_OffHostIDCT_1> records(mbs.size());
        for (size_t i = 0; i < mbs.size(); ++i) std::memcpy(&records[i], &mbs[i].record, sizeof records[i]);
        w.macroblocks(records);
    } else {
        std::vector<DXVA_MBctrl_P_OffHostIDCT_1> records;
        for (const TestMacroblock& t : mbs) records.push_back(t.record);
        w.macroblocks(records);
    }
    w.residual(coefs, 0, DWORD(mbs.size()));
    DWORD status = 0;
    hr = video.render(decoder, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers(), &status, sizeof status);
    video.end_frame(decoder);
    if (hr != DD_OK) return hr;
    for (int i = 0; i < 100; ++i) {
        hr = video.query_status(decoder, p.wDecodedPictureIndex);
        if (hr != DDERR_WASSTILLDRAWING) break;
        next_frame();
    }
    return hr;
}

}  // namespace plat::dx::mocomp
