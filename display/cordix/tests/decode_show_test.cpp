// A decode-assist frame as the display shows it: the player's list decodes an intra picture into a
// frame, the frame is presented whole or by field, and the overlay's picture is compared pixel for
// pixel with the reference decode shown through the same overlay geometry.
#include <gtest/gtest.h>

#include <vector>

#include "decode_fixture.h"
#include "mpeg/motion.h"
#include "mpeg/scan.h"

namespace cordix::testing {
namespace {

constexpr int kCols = int(kW) / 16, kRows = 96 / 16;

// The coefficients of macroblock (x, y), raster order: a DC and a few low frequencies per block,
// different in every block and plane.
mpeg::Residual coefficients(int x, int y) {
    mpeg::Residual r{};
    for (int b = 0; b < 6; ++b) {
        r[b].fill(0);
        r[b][0] = int16_t(300 + (x * 97 + y * 61 + b * 131) % 1400);
        r[b][1] = int16_t((x * 7 + b * 5) % 9 * 20 - 80);
        r[b][8] = int16_t((y * 11 + b * 3) % 7 * 25 - 75);
        r[b][9] = int16_t((x + y + b) % 5 * 15 - 30);
    }
    return r;
}

// What a player writes for an intra macroblock of a frame picture: the three planes' places (chroma
// lines at the full pitch, as this layout has them) and the six blocks' coefficients in zigzag order.
void intra_packet(std::vector<ULONG>& list, const ULONG* params, ULONG frame, int x, int y) {
    const size_t at = list.size();
    const ULONG X = ULONG(x) * 16, Y = ULONG(y) * 16, luma = params[27 + frame], cb = params[32 + frame], cr = params[37 + frame];
    list.insert(list.end(), {0, 0x20, 7, 1u << 30 | X << 16 | Y, luma | 0xC0000000, 7, 1u << 30 | (X / 2) << 16 | Y / 2,
                             cb | 0x20000000, 3, cr | 0x20000000});
    const mpeg::Residual r = coefficients(x, y);
    for (const mpeg::Block& block : r) {
        std::vector<std::pair<uint8_t, int16_t>> coefs;
        for (uint8_t s = 0; s < 64; ++s)
            if (block[mpeg::kZigzagScan[s]]) coefs.push_back({s, block[mpeg::kZigzagScan[s]]});
        for (size_t k = 0; k < coefs.size(); k += 4) {
            uint8_t idx[4] = {};
            int16_t value[4] = {};
            for (size_t j = 0; j < 4 && k + j < coefs.size(); ++j) idx[j] = coefs[k + j].first, value[j] = coefs[k + j].second;
            ULONG words[3];
            std::memcpy(&words[0], idx, 4);
            std::memcpy(&words[1], value, 8);
            list.insert(list.end(), {1, words[0], words[1], words[2]});
        }
        list.push_back(0);
    }
    list[at] = 0xC0003100 | ULONG(list.size() - at - 2) << 16;
}

mpeg::Picture reference_decode() {
    mpeg::Picture pic = mpeg::Picture::make(int(kW), 96);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x) {
            mpeg::Residual r = coefficients(x, y);
            for (mpeg::Block& b : r) mpeg::idct(b);
            mpeg::Macroblock mb;
            mb.x = x, mb.y = y;
            mpeg::reconstruct(pic, mpeg::Structure::Frame, mb, {}, &r);
        }
    return pic;
}

// The reference picture's lines of one field (or all of them, field -1) as I420 bytes.
std::vector<uint8_t> i420(const mpeg::Picture& pic, int field, uint32_t* lines) {
    std::vector<uint8_t> out;
    const int step = field < 0 ? 1 : 2, first = field < 0 ? 0 : field;
    for (int c = 0; c < 3; ++c) {
        const mpeg::Plane& pl = pic.plane(c);
        for (int y = first; y < pl.height; y += step) out.insert(out.end(), &pl.pixels[size_t(y) * pl.width], &pl.pixels[size_t(y + 1) * pl.width]);
    }
    *lines = uint32_t(pic.y.height / step);
    return out;
}

class DecodeAssistShown : public DecodeAssist {};

TEST_F(DecodeAssistShown, ADecodedFrameShowsAsTheReferenceDecode) {
    struct Case {
        const char* name;
        ULONG field_word;
        int field;  // the lines the overlay shows: -1 all, 0 the top field's, 1 the bottom field's
    } cases[] = {{"progressive frame", FW_PROGRESSIVE, -1}, {"top field", FW_TOP, 0}, {"bottom field", FW_BOTTOM, 1}};
    const mpeg::Picture expected = reference_decode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Surface* s = make();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(show_decoded(s), DD_OK);
        constexpr ULONG kFrame = 2;
        lock(s);
        std::vector<ULONG> words;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) intra_packet(words, params_, kFrame, x, y);
        ASSERT_LE(words.size(), params_[7]);
        std::copy(words.begin(), words.end(), list());
        // The frame the list decodes is presented once the list is submitted.
        command_->flFlags = DCF_SUBMIT | DCF_PRESENT;
        command_->iDecoded = kFrame;
        command_->cdwWritten = ULONG(words.size());
        command_->ulFieldWord = c.field_word | kFrame;
        ASSERT_EQ(unlock(s), DD_OK);
        drain();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();

        sim::scanout::Layers layers = chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight);
        ASSERT_EQ(layers.overlays.size(), 1u);
        const sim::scanout::Frame frame = sim::scanout::compose(layers);
        // The same overlay over the reference decode: only the source memory and its layout differ.
        // A field is either fetched as every second line or, with the scaler's own bob, picked by it
        // from the whole frame.
        sim::scanout::Overlay& o = layers.overlays[0];
        EXPECT_EQ(o.field, o.field < 0 ? -1 : c.field);
        uint32_t lines = 0;
        const std::vector<uint8_t> bytes = i420(expected, o.field < 0 ? c.field : -1, &lines);
        const sim::scanout::Surface chip_source = o.source;
        o.source = sim::scanout::Surface::contiguous(bytes, 0, kW, sim::scanout::Format::I420, kW, lines);
        ASSERT_EQ(o.src.height(), int32_t(c.field < 0 || o.field >= 0 ? kH : kH / 2));
        const sim::scanout::Frame want = sim::scanout::compose(layers);
        int wrong = 0;
        for (size_t i = 0; i < frame.pixels.size(); ++i) wrong += frame.pixels[i] != want.pixels[i];
        EXPECT_EQ(wrong, 0) << "chroma pitch " << chip_source.pitch[1];
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

}  // namespace
}  // namespace cordix::testing
