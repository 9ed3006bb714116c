// A started device with a DirectX VA decoder over YV12 pictures in video memory, and the pictures
// as the platform's reference sees them: tests decode through the driver and the chip model and
// compare with mpeg::reconstruct of the same macroblocks.
#pragma once

#include <vector>

#include "cordix/video/mocomp.h"
#include "mpeg/motion.h"
#include "mpeg/scan.h"
#include "overlay_fixture.h"
#include "plat/dx_mocomp.h"

namespace cordix::testing {

using namespace plat::dx::mocomp;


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
        store_planes(pic, [&](int c) { return plane(picture, c); }, [&](int c) { return pitch(c); });
    }
    mpeg::Picture load(unsigned picture) const {
        return load_planes(width_, height_, [&](int c) { return plane(picture, c); }, [&](int c) { return pitch(c); });
    }

    // References at pictures 1 and 2 (bound), the picture to decode at 0.
    void bind_references(const mpeg::Picture& forward, const mpeg::Picture& backward, int seed) {
        store(1, forward);
        store(2, backward);
        store(0, synthetic(seed));
        ASSERT_EQ(video_->begin_frame(decoder_, 1), DD_OK);
        ASSERT_EQ(video_->begin_frame(decoder_, 2), DD_OK);
    }



    // Begin, render the picture's three buffers, end, and wait for the picture.
    HRESULT decode(const DXVA_PictureParameters& p, std::vector<TestMacroblock>& mbs, bool intra_records = false) {
        return plat::dx::mocomp::decode(*video_, decoder_, p, mbs, next_frame, intra_records);
    }


    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
    DWORD width_ = kPictureWidth, height_ = kPictureHeight;
    DWORD format_ = fcc('Y', 'V', '1', '2');
};

}  // namespace cordix::testing
