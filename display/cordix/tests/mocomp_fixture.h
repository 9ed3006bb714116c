// A started device with a DirectX VA decoder over YV12 pictures in video memory, and the pictures
// as the platform's reference sees them: tests decode through the driver and the chip model and
// compare with mpeg::reconstruct of the same macroblocks.
#pragma once

#include <cstring>
#include <vector>

#include "cordix/video/mocomp.h"
#include "mpeg/motion.h"
#include "mpeg/scan.h"
#include "overlay_fixture.h"

namespace cordix::testing {

// One macroblock of a test picture: its DXVA record, the reference's description of it, and its
// coefficients in raster order.
struct TestMacroblock {
    DXVA_MBctrl_P_OffHostIDCT_1 record{};
    mpeg::Macroblock mb;
    std::array<std::array<int16_t, 64>, 6> coefficients{};
};

constexpr DWORD kPictureWidth = 96, kPictureHeight = 96;

class MoCompFixture : public OverlayFixture {
protected:
    // A DMA pool that holds the decoder's 1-MB lists (the board's default holds 512 KB).
    static constexpr uint32_t kPoolBytes = 0x200000;
    void SetUp() override {
        mp_.config().indirect_bytes = pool_bytes_;
        OverlayFixture::SetUp();
    }
    uint32_t pool_bytes_ = kPoolBytes;

    void make_decoder(const GUID& guid = DXVA_ModeMPEG2_C, unsigned count = 3, DWORD width = kPictureWidth,
                      DWORD height = kPictureHeight) {
        width_ = width, height_ = height;
        for (unsigned i = 0; i < count; ++i) {
            std::vector<plat::dx::Surface*> made;
            ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OFFSCREENPLAIN, width, height),
                                                       fourcc(format_)),
                                           1, made),
                      DD_OK);
            pictures_.push_back(made[0]);
        }
        DXVA_ConnectMode connect{guid, 0};
        ASSERT_EQ(video_->create_decoder(guid, pictures_, &connect, sizeof connect, decoder_), DD_OK);
    }
    MOCOMPCONTEXT* context() const { return pmcOf(&decoder_->local); }

    // YV12 planes: luma, then Cr, then Cb at half the pitch; IMC4: luma, then lines of the full pitch
    // with Cb in their left half and Cr in their right.
    bool imc4() const { return format_ == fcc('I', 'M', 'C', '4'); }
    uint8_t* plane(unsigned picture, int c) const {
        const plat::dx::Surface* s = pictures_[picture];
        uint8_t* y = bits(s);
        const LONG p = s->global.lPitch;
        if (imc4()) return c == 0 ? y : y + p * height_ + (c == 2 ? p / 2 : 0);
        return c == 0 ? y : c == 2 ? y + p * height_ : y + p * height_ + p * height_ / 4;
    }
    LONG pitch(int c) const { return c == 0 || imc4() ? pictures_[0]->global.lPitch : pictures_[0]->global.lPitch / 2; }
    void store(unsigned picture, const mpeg::Picture& pic) {
        for (int c = 0; c < 3; ++c) {
            const mpeg::Plane& pl = pic.plane(c);
            for (int y = 0; y < pl.height; ++y) std::memcpy(plane(picture, c) + y * pitch(c), &pl.pixels[size_t(y) * pl.width], pl.width);
        }
    }
    mpeg::Picture load(unsigned picture) const {
        mpeg::Picture pic = mpeg::Picture::make(int(width_), int(height_));
        for (int c = 0; c < 3; ++c) {
            mpeg::Plane& pl = pic.plane(c);
            for (int y = 0; y < pl.height; ++y) std::memcpy(&pl.pixels[size_t(y) * pl.width], plane(picture, c) + y * pitch(c), pl.width);
        }
        return pic;
    }
    // A synthetic picture: gradients and a checker, different per seed, so that every half-sample
    // position and every plane gives distinct values.
    static mpeg::Picture synthetic(int seed) {
        mpeg::Picture pic = mpeg::Picture::make(kPictureWidth, kPictureHeight);
        for (int c = 0; c < 3; ++c) {
            mpeg::Plane& pl = pic.plane(c);
            for (int y = 0; y < pl.height; ++y)
                for (int x = 0; x < pl.width; ++x)
                    pl.at(x, y) = uint8_t((x * (3 + c) + y * (5 + seed) + ((x / 4 + y / 3) & 1) * 37 + seed * 29 + c * 50) & 0xFF);
        }
        return pic;
    }

    // References at pictures 1 and 2 (bound), the picture to decode at 0.
    void bind_references(const mpeg::Picture& forward, const mpeg::Picture& backward, int seed) {
        store(1, forward);
        store(2, backward);
        store(0, synthetic(seed));
        ASSERT_EQ(video_->begin_frame(decoder_, 1), DD_OK);
        ASSERT_EQ(video_->begin_frame(decoder_, 2), DD_OK);
    }

    static DXVA_PictureParameters params(WORD decoded, WORD forward, WORD backward, BYTE structure, BOOL intra,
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
    static void fill_coefficients(TestMacroblock& t, unsigned seed, bool intra, int count = 5) {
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
    static std::vector<DXVA_TCoef4Group> residual(std::vector<TestMacroblock>& mbs) {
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
    static mpeg::Picture reference(mpeg::Picture before, mpeg::Structure structure, const std::vector<TestMacroblock>& mbs,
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

    // Begin, render the picture's three buffers, end, and wait for the picture.
    HRESULT decode(const DXVA_PictureParameters& p, std::vector<TestMacroblock>& mbs, bool intra_records = false) {
        HRESULT hr = video_->begin_frame(decoder_, p.wDecodedPictureIndex);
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
        hr = video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers(), &status, sizeof status);
        video_->end_frame(decoder_);
        if (hr != DD_OK) return hr;
        for (int i = 0; i < 100; ++i) {
            hr = video_->query_status(decoder_, p.wDecodedPictureIndex);
            if (hr != DDERR_WASSTILLDRAWING) break;
            next_frame();
        }
        return hr;
    }

    // Sample positions where two pictures differ.
    static int differences(const mpeg::Picture& a, const mpeg::Picture& b) {
        int n = 0;
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < a.plane(c).pixels.size(); ++i) n += a.plane(c).pixels[i] != b.plane(c).pixels[i];
        return n;
    }

    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
    DWORD width_ = kPictureWidth, height_ = kPictureHeight;
    DWORD format_ = fcc('Y', 'V', '1', '2');
};

}  // namespace cordix::testing
