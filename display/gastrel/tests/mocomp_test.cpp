// The DirectX VA motion-compensation device: the callbacks handed out with "DXVA" set, creation and
// its refusals, the planes a frame binds, and pictures decoded by the chip model from the device's
// lists compared with the platform's reference. The chip transforms with the reference's inverse
// transform and rounds predictions the MPEG-2 way, so every sample must match exactly, in the frame
// store and on the overlay that shows it.
#include <memory>
#include <vector>

#include "fixture.h"
#include "overlay_calls.h"
#include "sim/scanout.h"
#include "gastrel/video/mc.h"
#include "plat/dx.h"
#include "plat/dx_mocomp.h"
#include "plat/dx_video.h"

namespace gastrel::testing {
namespace {

using namespace plat::dx::mocomp;
using mpeg::Structure;

class MoComp : public DeviceFixture {
protected:
    using DeviceFixture::DeviceFixture;
    void SetUp() override {
        sim::gastrel::MiniportConfig config;
        config.indirect_bytes = 0x200000;  // room for the device's 1-MB lists
        configure(config);
        DeviceFixture::SetUp();
        set_value(u"DXVA", "1");
        ASSERT_TRUE(start(1024, 768, 32));
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable());
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        video_->get_info();
    }
    void TearDown() override {
        video_.reset();
        dd_.reset();
        DeviceFixture::TearDown();
    }
    HRESULT make_decoder(const GUID& guid = DXVA_ModeMPEG2_D, unsigned count = 3, DWORD width = kPictureWidth,
                         DWORD height = kPictureHeight) {
        width_ = width, height_ = height;
        for (unsigned i = 0; i < count; ++i) {
            std::vector<plat::dx::Surface*> made;
            const DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_OVERLAY, width, height),
                                                          plat::dx::fourcc_format(imc4_ ? fcc('I', 'M', 'C', '4') : fcc('Y', 'V', '1', '2')));
            EXPECT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
            if (made.empty()) return E_FAIL;
            pictures_.push_back(made[0]);
        }
        DXVA_ConnectMode connect{guid, 0};
        return video_->create_decoder(guid, pictures_, &connect, sizeof connect, decoder_);
    }
    MCDEVICE* device() const { return pmcOf(&decoder_->local); }
    // The decoder's pictures in IMC4 from here on; a decoder made before is replaced.
    void use_imc4() {
        if (decoder_) video_->destroy_decoder(decoder_);
        for (plat::dx::Surface* s : pictures_) dd_->destroy_surface(s);
        decoder_ = nullptr;
        pictures_.clear();
        set_value(u"DXVA_USE_IMC4", "1");
        video_->get_info();
        imc4_ = true;
    }
    // YV12: luma, then V, then U at half the pitch. IMC4: luma, then lines of U in their first half
    // and V in their second, at the full pitch.
    uint8_t* plane(unsigned picture, int c) const {
        const plat::dx::Surface* s = pictures_[picture];
        uint8_t* y = pdev()->pHw->pjVideoMemory + s->global.fpVidMem;
        const LONG p = s->global.lPitch, h = LONG(height_);
        if (imc4_) return c == 0 ? y : y + p * h + (c == 2 ? p / 2 : 0);
        return c == 0 ? y : c == 2 ? y + p * h : y + p * h + p * h / 4;
    }
    LONG pitch(int c) const { return c == 0 || imc4_ ? pictures_[0]->global.lPitch : pictures_[0]->global.lPitch / 2; }
    void store(unsigned picture, const mpeg::Picture& pic) {
        store_planes(pic, [&](int c) { return plane(picture, c); }, [&](int c) { return pitch(c); });
    }
    mpeg::Picture load(unsigned picture) const {
        return load_planes(width_, height_, [&](int c) { return plane(picture, c); }, [&](int c) { return pitch(c); });
    }
    static void next_frame() { sim::clock().advance(sim::kTicksPerSecond / 30); }
    HRESULT decode(const DXVA_PictureParameters& p, std::vector<TestMacroblock>& mbs, bool intra_records = false) {
        return plat::dx::mocomp::decode(*video_, decoder_, p, mbs, next_frame, intra_records);
    }
    // References at pictures 1 and 2, the picture to decode at 0.
    void bind_references(int seed) {
        store(1, synthetic(seed));
        store(2, synthetic(seed + 1));
        store(0, synthetic(seed + 2));
        ASSERT_EQ(video_->begin_frame(decoder_, 1), DD_OK);
        ASSERT_EQ(video_->begin_frame(decoder_, 2), DD_OK);
    }
    int decode_and_compare(const DXVA_PictureParameters& p, Structure structure, std::vector<TestMacroblock>& mbs,
                           bool intra_records = false) {
        const mpeg::Picture before = load(0);
        const mpeg::Picture forward = load(1), backward = load(2);
        const mpeg::Picture want = reference(before, structure, mbs, {&forward, &backward});
        EXPECT_EQ(decode(p, mbs, intra_records), DD_OK);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
        return differences(load(0), want);
    }

    std::unique_ptr<plat::dx::Runtime> dd_;
    std::unique_ptr<plat::dx::Video> video_;
    std::vector<plat::dx::Surface*> pictures_;
    plat::dx::Decoder* decoder_ = nullptr;
    DWORD width_ = kPictureWidth, height_ = kPictureHeight;
    bool imc4_ = false;
};

TEST_F(MoComp, TheCallbacksAreHandedOutOnlyWithDXVASet) {
    std::vector<GUID> guids;
    ASSERT_EQ(video_->motion_guids(guids), DD_OK);
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_EQ(guids[1], DXVA_ModeMPEG2_D);
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(video_->motion_formats(DXVA_ModeMPEG2_D, formats), DD_OK);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dwFourCC, fcc('Y', 'V', '1', '2'));
    EXPECT_EQ(gMoCompFormat.ulChromaField, 0x40000000u);

    set_value(u"DXVA_USE_IMC4", "1");
    video_->get_info();
    EXPECT_EQ(gMoCompFormat.dwFourCC, fcc('I', 'M', 'C', '4'));
    EXPECT_EQ(gMoCompFormat.ulChromaFrame, 0x40000000u);
    EXPECT_EQ(gMoCompFormat.ulChromaField, 0x80000000u);

    set_value(u"DXVA", "0");
    plat::dx::Video without(*dd_);
    without.get_info();
    EXPECT_NE(without.motion_guids(guids), DD_OK);
}

TEST_F(MoComp, CreationLaysOutTheWorkBlockAndPulsesTheStart) {
    ASSERT_EQ(make_decoder(), DD_OK);
    MCDEVICE* pmc = device();
    ASSERT_NE(pmc, nullptr);
    EXPECT_EQ(pmc->ulState, ULONG(MC_CREATED));
    ASSERT_TRUE(pmc->bVideoMemory);
    const ULONG B = ulAddress(pmc->apWork[0]);
    EXPECT_EQ(B % 64, 0u);
    EXPECT_EQ(ulAddress(pmc->apWork[1]) - B, 110400u);
    EXPECT_EQ(ulAddress(pmc->apWork[3]) - B, 257600u);
    EXPECT_EQ(pmc->apWork[4], pmc->apWork[0]);
    EXPECT_EQ(pmc->aulMask[MC_MASK_DWORDS - 1], 0xFFFFFFFFu);
    EXPECT_EQ(pmc->apWork[3][MC_MASK_DWORDS * 4 - 1], 0xFF);
    EXPECT_TRUE(pmc->bStarted);
    EXPECT_EQ(chip_.registers(0).peek(0x540) & 1, 0u);
    ASSERT_EQ(video_->destroy_decoder(decoder_), DD_OK);
    decoder_ = nullptr;
}

// A connection mode the driver does not know makes nothing; a short mode block is not read past.
TEST_F(MoComp, CreationRefusals) {
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    DD_CREATEMOCOMPDATA d{};
    DD_DIRECTDRAW_GLOBAL gbl{};
    gbl.dhpdev = pdev();
    DD_DIRECTDRAW_LOCAL lcl{};
    lcl.lpGbl = &gbl;
    DD_MOTIONCOMP_LOCAL mc{};
    d.lpDD = &lcl;
    d.lpMoComp = &mc;
    struct Case {
        const char* name;
        GUID guid;
        DWORD size;
    } cases[] = {{"unknown mode", unknown, sizeof(DXVA_ConnectMode)}, {"short block", DXVA_ModeMPEG2_D, sizeof(GUID) - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DXVA_ConnectMode connect{c.guid, 0};
        d.lpData = &connect;
        d.dwDataSize = c.size;
        EXPECT_EQ(CreateMoComp(&d), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(d.ddRVal, E_INVALIDARG);
        EXPECT_EQ(mc.lpDriverReserved1, nullptr);
    }
}

// YV12 planes of a 720 x 480 destination with pitch 768, and picture indexes past the ten records.
TEST_F(MoComp, BeginBindsThePlanesOfTheIndexedPicture) {
    ASSERT_EQ(make_decoder(DXVA_ModeMPEG2_C, 1), DD_OK);
    DD_SURFACE_GLOBAL g{};
    g.fpVidMem = 0x100000;
    g.lPitch = 768;
    g.wWidth = 720;
    g.wHeight = 480;
    DD_SURFACE_LOCAL l{};
    l.lpGbl = &g;
    struct Case {
        WORD index;
        HRESULT want;
    } cases[] = {{9, DD_OK}, {10, E_INVALIDARG}, {0xFFFF, E_INVALIDARG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        DD_BEGINMOCOMPFRAMEDATA b{};
        b.lpMoComp = &decoder_->local;
        b.lpDestSurface = &l;
        WORD i = c.index;
        b.lpInputData = &i;
        b.dwInputDataSize = sizeof i;
        BeginMoCompFrame(&b);
        EXPECT_EQ(b.ddRVal, c.want);
    }
    const MOCOMPPICTURE& p = device()->aPlanes[9];
    EXPECT_EQ(p.ulCr, 0x100000u + 368640);
    EXPECT_EQ(p.ulCb, 0x100000u + 460800);
    EXPECT_EQ(p.ulChromaPitch, 384u);
    EXPECT_EQ(device()->iMaxPicture, 9);
    EXPECT_EQ(device()->ulState, ULONG(MC_FRAME_BEGUN));
    device()->apSurfaces[9] = nullptr;  // the stand-in surface is gone with the test
}

TEST_F(MoComp, IntraPicturesMatchTheReference) {
    ASSERT_EQ(make_decoder(), DD_OK);
    std::vector<TestMacroblock> mbs;
    const int cols = kPictureWidth / 16, rows = kPictureHeight / 16;
    for (int a = 0; a < cols * rows; ++a) {
        TestMacroblock t;
        t.record.wMBaddress = WORD(a);
        t.record.wMBtype = DXVA_MB_INTRA;
        t.mb.x = a % cols, t.mb.y = a / cols;
        fill_coefficients(t, unsigned(a), true);
        mbs.push_back(t);
    }
    store(0, synthetic(3));
    EXPECT_EQ(decode_and_compare(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE), Structure::Frame, mbs, true), 0);
    EXPECT_EQ(chip_.macroblocks_decoded(), unsigned(cols * rows));
}

// Every prediction form of frame and field pictures, one macroblock each, against the reference, in
// both formats.
TEST_F(MoComp, PredictedPicturesMatchTheReference) {
    for (const bool imc4 : {false, true}) {
        SCOPED_TRACE(imc4 ? "IMC4" : "YV12");
        if (imc4) use_imc4();
        ASSERT_EQ(make_decoder(), DD_OK);
        struct Case {
            const char* name;
            BYTE structure;
            unsigned type, dirs, fields;
        } cases[] = {
            {"frame, frame prediction, both", DXVA_PICTURE_STRUCTURE_FRAME, 2, 3, 0},
            {"frame, frame prediction, forward", DXVA_PICTURE_STRUCTURE_FRAME, 2, 1, 0},
            {"frame, frame prediction, backward", DXVA_PICTURE_STRUCTURE_FRAME, 2, 2, 0},
            {"frame, field prediction, both", DXVA_PICTURE_STRUCTURE_FRAME, 1, 3, 0x6},
            {"frame, field prediction, forward", DXVA_PICTURE_STRUCTURE_FRAME, 1, 1, 0x9},
            {"top field, field prediction, both", DXVA_PICTURE_STRUCTURE_TOP_FIELD, 1, 3, 0x2},
            {"bottom field, 16x8, forward", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, 2, 1, 0x4},
            {"top field, 16x8, forward", DXVA_PICTURE_STRUCTURE_TOP_FIELD, 2, 1, 0x4},
            {"bottom field, 16x8, both", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, 2, 3, 0x9},
            {"bottom field, 16x8, forward, no select", DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD, 2, 1, 0},
        };
        const std::array<DXVA_MVvalue, 4> mv = {{{5, 3}, {-7, 2}, {3, -5}, {-2, 6}}};
        int seed = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Structure s = c.structure == DXVA_PICTURE_STRUCTURE_FRAME ? Structure::Frame
                                : c.structure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? Structure::TopField
                                                                                   : Structure::BottomField;
            bind_references(seed += 3);
            std::vector<TestMacroblock> mbs = {inter(7, c.type, c.dirs, mv, c.fields, s), inter(8, c.type, c.dirs, mv, c.fields, s)};
            for (TestMacroblock& t : mbs) fill_coefficients(t, t.record.wMBaddress, false);
            EXPECT_EQ(decode_and_compare(params(0, 1, 2, c.structure, FALSE), s, mbs), 0);
        }
    }
}

// The comparison catches a wrong rule: the reference with the vectors of the two directions swapped
// differs from the chip's picture.
TEST_F(MoComp, AReferenceWithABrokenRuleDisagrees) {
    ASSERT_EQ(make_decoder(), DD_OK);
    bind_references(11);
    const std::array<DXVA_MVvalue, 4> mv = {{{5, 3}, {-7, 2}, {0, 0}, {0, 0}}};
    std::vector<TestMacroblock> mbs = {inter(8, 2, 3, mv, 0, Structure::Frame)};
    fill_coefficients(mbs[0], 8, false);
    const mpeg::Picture before = load(0);
    std::vector<TestMacroblock> broken = mbs;
    std::swap(broken[0].mb.mv[0][0], broken[0].mb.mv[0][1]);
    const mpeg::Picture forward = load(1), backward = load(2);
    const mpeg::Picture wrong = reference(before, Structure::Frame, broken, {&forward, &backward});
    ASSERT_EQ(decode(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
    EXPECT_GT(differences(load(0), wrong), 0);
}

// A record followed by three skipped macroblocks decodes four macroblocks at consecutive addresses
// with the same vectors.
TEST_F(MoComp, SkippedMacroblocksRepeatTheirRecord) {
    ASSERT_EQ(make_decoder(), DD_OK);
    bind_references(5);
    const std::array<DXVA_MVvalue, 4> mv = {{{-4, -2}, {0, 0}, {0, 0}, {0, 0}}};
    std::vector<TestMacroblock> want;
    for (WORD a = 7; a < 11; ++a) want.push_back(inter(a, 2, 1, mv, 0, Structure::Frame));
    const mpeg::Picture forward = load(1), backward = load(2);
    const mpeg::Picture expected = reference(load(0), Structure::Frame, want, {&forward, &backward});
    std::vector<TestMacroblock> mbs = {want[0]};
    mbs[0].record.dwMB_SNL = 3u << 24;
    const unsigned before = chip_.macroblocks_decoded();
    ASSERT_EQ(decode(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
    EXPECT_EQ(chip_.macroblocks_decoded() - before, 4u);
    EXPECT_EQ(differences(load(0), expected), 0);
}

// A picture of full blocks needs more than one list: the renderer closes and submits a full list
// and goes on behind a new header, and no packet runs past its list.
TEST_F(MoComp, APictureLargerThanOneListContinuesInANewList) {
    constexpr DWORD kW = 720, kH = 480;
    ASSERT_EQ(make_decoder(DXVA_ModeMPEG2_D, 1, kW, kH), DD_OK);
    store(0, mpeg::Picture::make(kW, kH, 50));
    std::vector<TestMacroblock> mbs = full_intra_macroblocks(kW, kH);
    const mpeg::Picture expected = reference(load(0), Structure::Frame, mbs, {});
    const size_t from = chip_.packets(0).size();
    ASSERT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE, kW, kH), mbs, true), DD_OK);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    EXPECT_EQ(differences(load(0), expected), 0);
    EXPECT_EQ(chip_.macroblocks_decoded(), mbs.size());
    // Each list begins with the header's first register.
    unsigned headers = 0;
    const auto& p = chip_.packets(0);
    for (size_t i = from; i < p.size(); ++i) headers += p[i].type == 0 && (p[i].header & 0x3FFF) * 4 == 0x1800;
    EXPECT_GE(headers, 2u);
}

// The IMC4 planes, U and V side by side below the luma, take a whole picture of intra macroblocks
// as the YV12 ones do.
TEST_F(MoComp, Imc4IntraPicturesMatchTheReference) {
    use_imc4();
    ASSERT_EQ(make_decoder(), DD_OK);
    store(0, synthetic(5));
    std::vector<TestMacroblock> intra = full_intra_macroblocks(kPictureWidth, kPictureHeight);
    EXPECT_EQ(decode_and_compare(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE), Structure::Frame, intra, true), 0);
    EXPECT_EQ(device()->ulPitchC, ULONG(pictures_[0]->global.lPitch));
}

// The overlay shows the decoded picture: the frame equals the reference's picture scaled onto the
// destination (tolerance 0), laid out independently of the driver's planes; the picture before the
// decode is told apart.
TEST_F(MoComp, TheOverlayShowsTheDecodedPicture) {
    for (const bool imc4 : {false, true}) {
        SCOPED_TRACE(imc4 ? "IMC4" : "YV12");
        if (imc4) use_imc4();
        ASSERT_EQ(make_decoder(), DD_OK);
        bind_references(40);
        const mpeg::Picture before = load(0);
        // Vectors that stay inside the references: the edge macroblocks predict from where they are.
        const std::array<DXVA_MVvalue, 4> mv = {{{3, -1}, {-4, 5}, {0, 0}, {0, 0}}}, still = {};
        const WORD cols = kPictureWidth / 16, rows = kPictureHeight / 16;
        std::vector<TestMacroblock> mbs;
        for (WORD a = 0; a < cols * rows; ++a) {
            const bool edge = a % cols == 0 || a % cols == cols - 1 || a / cols == 0 || a / cols == rows - 1;
            mbs.push_back(inter(a, 2, 1 + a % 3, edge ? still : mv, 0, Structure::Frame));
            fill_coefficients(mbs.back(), a, false);
        }
        const mpeg::Picture forward = load(1), backward = load(2);
        const mpeg::Picture want = reference(before, Structure::Frame, mbs, {&forward, &backward});
        ASSERT_EQ(decode(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE), mbs), DD_OK);
        const RECTL dst{200, 100, 200 + 2 * LONG(kPictureWidth), 100 + 2 * LONG(kPictureHeight)};
        ASSERT_EQ(update_overlay(*dd_, pictures_[0], {0, 0, LONG(kPictureWidth), LONG(kPictureHeight)}, dst, DDOVER_SHOW), DD_OK);
        const sim::scanout::Frame got =
            sim::scanout::compose(chip_.scanout(static_cast<uint32_t>(screen_ch()->lPitch), sim::scanout::Format::XRGB32, 1024, 768));
        // The expected frame: the desktop with the picture as a contiguous YV12 block of its own.
        auto frame_of = [&](const mpeg::Picture& pic) {
            const DWORD w = kPictureWidth, h = kPictureHeight;
            std::vector<uint8_t> yv12(w * h * 3 / 2);
            store_planes(pic, [&](int c) { return yv12.data() + (c == 0 ? 0 : c == 2 ? w * h : w * h + w * h / 4); },
                         [&](int c) { return c == 0 ? w : w / 2; });
            sim::scanout::Layers layers;
            const std::span<const uint8_t> vram(chip_.video_memory().data(), chip_.video_memory().size());
            layers.primary = sim::scanout::Surface::contiguous(vram, screen_ch()->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory),
                                                               static_cast<uint32_t>(screen_ch()->lPitch), sim::scanout::Format::XRGB32, 1024, 768);
            sim::scanout::Overlay o;
            o.source = sim::scanout::Surface::contiguous(yv12, 0, w, sim::scanout::Format::YV12, w, h);
            o.src = {0, 0, int32_t(w), int32_t(h)};
            o.dst = {dst.left, dst.top, dst.right, dst.bottom};
            layers.overlays.push_back(o);
            return sim::scanout::compose(layers).pixels;
        };
        EXPECT_EQ(got.pixels, frame_of(want));
        EXPECT_NE(got.pixels, frame_of(before));
        ASSERT_EQ(update_overlay(*dd_, pictures_[0], {}, {}, DDOVER_HIDE), DD_OK);
    }
}

// Buffers from the decoder: coefficient counts above 64 and data past the residual drop the
// macroblock; a picture naming an index past the bound pictures is refused.
TEST_F(MoComp, HostileBuffersAreRefusedOrDropped) {
    ASSERT_EQ(make_decoder(), DD_OK);
    bind_references(2);
    const std::array<DXVA_MVvalue, 4> mv = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    struct Case {
        const char* name;
        BYTE count;
        DWORD offset;
    } cases[] = {{"65 coefficients", 65, 0}, {"data past the residual", 4, 0xFFFFF0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestMacroblock> mbs = {inter(3, 2, 1, mv, 0, Structure::Frame)};
        plat::dx::DxvaWriter w;
        w.picture(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE));
        std::vector<DXVA_MBctrl_P_OffHostIDCT_1> records = {mbs[0].record};
        records[0].bNumCoef[0] = c.count;
        records[0].dwMB_SNL = c.offset;
        std::vector<DXVA_TCoef4Group> coefs(4);
        w.macroblocks(records).residual(coefs, 0, 1);
        ASSERT_EQ(video_->begin_frame(decoder_, 0), DD_OK);
        const unsigned before = chip_.macroblocks_decoded();
        EXPECT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers()), DD_OK);
        uQSSynchronize(pdev());
        EXPECT_EQ(chip_.macroblocks_decoded(), before);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    device()->apSurfaces[2] = nullptr;  // a surface of the decoder never begun
    plat::dx::DxvaWriter w;
    w.picture(params(0, 1, 2, DXVA_PICTURE_STRUCTURE_FRAME, FALSE));
    EXPECT_EQ(video_->render(decoder_, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers()), E_INVALIDARG);
}

}  // namespace
}  // namespace gastrel::testing
