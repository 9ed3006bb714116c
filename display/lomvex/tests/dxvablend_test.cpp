// DirectX VA's alpha blending on the real orvane: the two alpha-blend configurations, the palette
// and graphic loaded and combined into the sub-picture layer, and the frame the adapter shows
// compared with a composition made here of the decoded picture and the graphic.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "dxva_fixture.h"
#include "sim/scanout.h"
#include "subpicture_judge.h"

namespace lomvex::testing {
namespace {

using plat::dx::DxvaWriter;

constexpr BYTE kLoad = DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION, kCombine = DXVA_ALPHA_BLEND_COMBINATION_FUNCTION;
class DxvaBlend : public Dxva {
protected:
    HRESULT render(BYTE function, const DxvaWriter& w) { return video_->render(decoder_, plat::dx::dxva_function(function), w.buffers()); }
    template <typename CONFIG>
    HRESULT configure(DWORD kind, BYTE function, CONFIG c, CONFIG* reply = nullptr) {
        c.dwFunction = plat::dx::dxva_query(kind, function);
        CONFIG out{};
        const HRESULT hr = video_->configure(decoder_, c.dwFunction, &c, sizeof c, &out, sizeof out);
        if (reply) *reply = out;
        return hr;
    }
    static DXVA_ConfigAlphaLoad load_config(BYTE type = 1) {
        DXVA_ConfigAlphaLoad c{};
        c.bConfigDataType = type;
        return c;
    }
    static DXVA_ConfigAlphaCombine combine_config(BYTE type = 1) {
        DXVA_ConfigAlphaCombine c{};
        c.bConfigBlendType = type;
        c.bConfigOnlyUsePicDestRectArea = 1;
        return c;
    }
    sim::scanout::Frame frame() { return sim::scanout::compose(adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768)); }
};

TEST_F(DxvaBlend, AlphaConfigurationsAreAcceptedOrAnsweredWithTheChipsOwn) {
    open();
    DXVA_ConfigAlphaLoad load{};
    EXPECT_EQ(configure(kProbe, kLoad, load_config()), DD_OK);
    EXPECT_EQ(configure(kProbe, kLoad, load_config(0), &load), S_FALSE);
    EXPECT_EQ(load.dwFunction, 0xFFFFFB02u);
    EXPECT_EQ(load.bConfigDataType, 1);

    DXVA_ConfigAlphaCombine combine{};
    const auto refused = [&](std::function<void(DXVA_ConfigAlphaCombine&)> change) {
        DXVA_ConfigAlphaCombine c = combine_config();
        change(c);
        return configure(kLock, kCombine, c, &combine);
    };
    for (auto change : std::vector<std::function<void(DXVA_ConfigAlphaCombine&)>>{
             [](auto& c) { c.bConfigBlendType = 0; },  // front-end blending is a setting of its own
             [](auto& c) { c.bConfigPictureResizing = 1; }, [](auto& c) { c.bConfigOnlyUsePicDestRectArea = 0; },
             [](auto& c) { c.bConfigGraphicResizing = 1; }, [](auto& c) { c.bConfigWholePlaneAlpha = 1; }}) {
        combine = {};
        EXPECT_EQ(refused(change), S_FALSE);
        EXPECT_EQ(combine.dwFunction, 0xFFFFFF03u);
        EXPECT_EQ(combine.bConfigBlendType, 1);
        EXPECT_EQ(combine.bConfigOnlyUsePicDestRectArea, 1);
        EXPECT_EQ(combine.bConfigPictureResizing | combine.bConfigGraphicResizing | combine.bConfigWholePlaneAlpha, 0);
    }
    EXPECT_EQ(gMoComp.pBlendBlits, nullptr);
    EXPECT_EQ(configure(kProbe, kCombine, combine_config()), DD_OK);
    EXPECT_EQ(gMoComp.pBlendBlits, nullptr);  // a probe only asks
    EXPECT_EQ(configure(kLock, kCombine, combine_config()), DD_OK);
    EXPECT_NE(gMoComp.pBlendBlits, nullptr);
    // A new decoder starts without the last one's blits.
    const DXVA_ConnectMode connect{DXVA_ModeMPEG2_C, 0};
    plat::dx::Decoder* second = nullptr;
    ASSERT_EQ(video_->create_decoder(DXVA_ModeMPEG2_C, pictures_, &connect, sizeof connect, second), DD_OK);
    EXPECT_EQ(gMoComp.pBlendBlits, nullptr);
    decoder_ = second;
    // Work of either function before the picture configuration is locked.
    DxvaWriter w;
    w.palette(palette());
    EXPECT_EQ(render(kLoad, w), static_cast<HRESULT>(0x800401F0));
}

class FrontEndBlend : public DxvaBlend {
protected:
    void SetUp() override {
        DxvaBlend::SetUp();
        setting("DVD.FrontEndBlend", 1);
    }
    static void setting(const char* name, ULONG value) {
        plat::nt::registry_set_dword(plat::videoport::device_key("orvane", 0), name, value);
    }
};

TEST_F(FrontEndBlend, TakesBlendTypeZeroAndPicksTheShownPicture) {
    open();
    DXVA_ConfigAlphaCombine reply{};
    EXPECT_EQ(configure(kProbe, kCombine, combine_config(1), &reply), S_FALSE);
    EXPECT_EQ(reply.bConfigBlendType, 0);
    ASSERT_EQ(configure(kLock, kCombine, combine_config(0)), DD_OK);
    lock();
    DXVA_BlendCombination b = plat::dx::blend_over_picture(kWidth, kHeight);
    b.wPictureSourceIndex = 2;
    b.bBlendOn = 0;
    DxvaWriter w;
    w.blend(b);
    ASSERT_EQ(render(kCombine, w), DD_OK);
    EXPECT_EQ(gMoComp.iDisplaySurface, 2u);
}

// An intra picture of samples whose colours all lie inside RGB: the layer blends in YUV, which
// matches a blend in RGB only where neither colour is clipped.
void intra_in_gamut(DxvaWriter& w) {
    std::mt19937 rng(3);
    std::vector<DXVA_MBctrl_I_OffHostIDCT_1> mbs(kCols * kRows);
    std::vector<uint8_t> resid;
    for (int a = 0; a < kCols * kRows; ++a) {
        mbs[a] = {};
        mbs[a].wMBaddress = WORD(a);
        mbs[a].wMBtype = DXVA_MB_INTRA;
        mbs[a].wPatternCode = 0x3F << 6;
        mbs[a].dwMB_SNL = DWORD(resid.size() / 4);
        for (int b = 0; b < 6; ++b)
            for (int i = 0; i < 64; ++i)
                resid.push_back(uint8_t(b < 4 ? std::uniform_int_distribution<int>(60, 200)(rng)
                                              : std::uniform_int_distribution<int>(112, 144)(rng)));
    }
    w.macroblocks(mbs).residual(resid);
}

TEST_F(DxvaBlend, TheGraphicIsBlendedOverTheShownPictureByItsPaletteAndAlpha) {
    open(DXVA_ModeMPEG2_C, true);
    lock();
    ASSERT_EQ(configure(kLock, kLoad, load_config()), DD_OK);
    ASSERT_EQ(configure(kLock, kCombine, combine_config()), DD_OK);
    {
        DxvaWriter w;
        w.picture(picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true));
        intra_in_gamut(w);
        ASSERT_EQ(decode(w), DD_OK);
        ASSERT_EQ(finish(0), DD_OK);
    }
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(rt_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
    // Twice the picture's size: the scaler zooms the graphic with it.
    const RECTL src{0, 0, kWidth, kHeight}, dst{100, 50, 100 + 2 * kWidth, 50 + 2 * kHeight};
    ASSERT_EQ(video_->update_overlay(pictures_[0], made[0], &src, &dst, DDOVER_SHOW), DD_OK);
    // The layer mixes before the overlay's colour controls: neutral ones judge its colours alone.
    adapter().overlay().reg(0, 0x2D) = 0;
    const sim::scanout::Frame alone = frame();

    for (int seed : {0, 7}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> g = graphic(seed);
        DxvaWriter load;
        load.palette(palette()).bitmap(DXVA_IA44_SURFACE_BUFFER, g, 720, 480, 720);
        ASSERT_EQ(render(kLoad, load), DD_OK);
        EXPECT_EQ(gMoComp.bNewGraphic, 1u);
        DxvaWriter combine;
        combine.blend(plat::dx::blend_over_picture(kWidth, kHeight));
        ASSERT_EQ(render(kCombine, combine), DD_OK);
        EXPECT_EQ(gMoComp.bSubPictureShown, 1u);
        // Each graphic goes into the other buffer, which the layer then shows.
        const ULONG shown = ULONG(adapter().overlay().reg(0, 0x33) | adapter().overlay().reg(0, 0x34) << 8 |
                                  (adapter().overlay().reg(0, 0x35) & 0x3F) << 16) << 4;
        EXPECT_EQ(shown, gMoComp.afpSubPicture[seed ? 0 : 1]);
        const sim::scanout::Frame blended = frame();
        EXPECT_EQ(misjudged(blended, alone, g, dst, kWidth, kHeight), 0);
        // The tolerance catches a broken rule of the layer.
        EXPECT_GT(misjudged(blended, alone, g, dst, kWidth, kHeight, {.swap_nibbles = true}), 1000);
        EXPECT_GT(misjudged(blended, alone, g, dst, kWidth, kHeight, {.unscaled = true}), 1000);
        EXPECT_GT(misjudged(blended, alone, g, dst, kWidth, kHeight, {.opaque = true}), 1000);
    }
    // Blending off hides the layer: the picture alone again.
    DXVA_BlendCombination off = plat::dx::blend_over_picture(kWidth, kHeight);
    off.bBlendOn = 0;
    DxvaWriter w;
    w.blend(off);
    ASSERT_EQ(render(kCombine, w), DD_OK);
    EXPECT_EQ(frame().pixels, alone.pixels);
}

// A function word names its functions from the top byte down; the first that fails ends the call.
TEST_F(DxvaBlend, AFunctionWordRunsItsFunctionsFromTheTopByteDown) {
    open();
    lock();
    ASSERT_EQ(configure(kLock, kLoad, load_config()), DD_OK);
    DxvaWriter w;
    w.picture(picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true)).palette(palette());
    // Every slot busy: decoding first finds no slot and the palette is not loaded.
    WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(pdev()->pjMmio + 0x8774), 0xFF);
    EXPECT_EQ(video_->render(decoder_, 0x01020000, w.buffers()), E_OUTOFMEMORY);
    EXPECT_EQ(gMoComp.bSubPictureReady, 0u);
    // Loading first, the palette is in before decoding fails.
    EXPECT_EQ(video_->render(decoder_, 0x02010000, w.buffers()), E_OUTOFMEMORY);
    EXPECT_EQ(gMoComp.bSubPictureReady, 1u);
    // A function in the low byte runs too.
    WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(pdev()->pjMmio + 0x8774), 0);
    EXPECT_EQ(video_->render(decoder_, 0x00000001, w.buffers()), DD_OK);
    EXPECT_EQ(slot()[0], 1);
    EXPECT_EQ(gMoComp.bPictureOpen, 1u);
}

// Buffers the application hands that cannot serve: refused before they are read.
TEST_F(DxvaBlend, ShortPalettesAndGraphicsOutsideVideoMemoryAreRefused) {
    open();
    lock();
    DxvaWriter shortp;
    shortp.add(DXVA_AYUV_BUFFER, palette().data(), 15 * sizeof(DXVA_AYUVsample2));
    EXPECT_EQ(render(kLoad, shortp), E_INVALIDARG);
    EXPECT_EQ(gMoComp.bSubPictureReady, 0u);
    // The runtime's own memory holds this decoder's IA44 buffer: the engine could not show it.
    DxvaWriter outside;
    outside.bitmap(DXVA_IA44_SURFACE_BUFFER, graphic(0), 720, 480, 720);
    EXPECT_EQ(render(kLoad, outside), E_INVALIDARG);
    EXPECT_EQ(gMoComp.bNewGraphic, 0u);
    DxvaWriter shortb;
    shortb.add(DXVA_ALPHA_BLEND_COMBINATION_BUFFER, palette().data(), 40);
    EXPECT_EQ(render(kCombine, shortb), E_INVALIDARG);
}

}  // namespace
}  // namespace lomvex::testing
