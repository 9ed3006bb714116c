// A decode-assist frame as the display shows it: the player's list decodes an intra picture into a
// frame, the frame is presented whole or by field, and the overlay's picture is compared pixel for
// pixel with the reference decode shown through the same overlay geometry.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "decode_fixture.h"
#include "sim/mocomp_packets.h"
#include "subpic_reference.h"

namespace cordix::testing {
namespace {

constexpr int kCols = int(kW) / 16, kRows = 96 / 16;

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

class DecodeAssistShown : public DecodeAssist {
protected:
    static constexpr ULONG kFrame = 2;
    // The player's list decodes the intra picture into kFrame, which is presented with `field_word`
    // once the list is submitted.
    void decode_and_present(plat::dx::Surface* s, ULONG field_word) {
        lock(s);
        std::vector<uint32_t> words;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) sim::model::intra_packet(words, params_[27 + kFrame], params_[32 + kFrame], params_[37 + kFrame], x, y);
        ASSERT_LE(words.size(), params_[7]);
        std::copy(words.begin(), words.end(), list());
        command_->flFlags = DCF_SUBMIT | DCF_PRESENT;
        command_->iDecoded = kFrame;
        command_->cdwWritten = ULONG(words.size());
        command_->ulFieldWord = field_word | kFrame;
        ASSERT_EQ(unlock(s), DD_OK);
    }
    // Pixels of the shown frame that differ from the same overlay over the reference decode's lines
    // of `field` (-1: all of them): only the source memory and its layout differ.
    int differences_from(const mpeg::Picture& expected, int field) {
        sim::scanout::Layers layers = chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight);
        if (layers.overlays.size() != 1) return -1;
        const sim::scanout::Frame frame = sim::scanout::compose(layers);
        // A field is either fetched as every second line or, with the scaler's own bob, picked by it
        // from the whole frame.
        sim::scanout::Overlay& o = layers.overlays[0];
        EXPECT_EQ(o.field, o.field < 0 ? -1 : field);
        EXPECT_EQ(o.src.height(), int32_t(field < 0 || o.field >= 0 ? kH : kH / 2));
        uint32_t lines = 0;
        const std::vector<uint8_t> bytes = i420(expected, o.field < 0 ? field : -1, &lines);
        o.source = sim::scanout::Surface::contiguous(bytes, 0, kW, sim::scanout::Format::I420, kW, lines);
        const sim::scanout::Frame want = sim::scanout::compose(layers);
        int wrong = 0;
        for (size_t i = 0; i < frame.pixels.size(); ++i) wrong += frame.pixels[i] != want.pixels[i];
        return wrong;
    }
    const mpeg::Picture expected_ = sim::model::intra_reference(kCols, kRows);
};

TEST_F(DecodeAssistShown, ADecodedFrameShowsAsTheReferenceDecode) {
    struct Case {
        const char* name;
        ULONG field_word;
        int field;  // the lines the overlay shows: -1 all, 0 the top field's, 1 the bottom field's
    } cases[] = {{"progressive frame", FW_PROGRESSIVE, -1}, {"top field", FW_TOP, 0}, {"bottom field", FW_BOTTOM, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Surface* s = make();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(show_decoded(s), DD_OK);
        decode_and_present(s, c.field_word);
        drain();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        EXPECT_EQ(differences_from(expected_, c.field), 0);
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// An interlaced frame shown field by field. The miniport's flip at the field change shows the second
// field. Without it (its flip refused) a frame presented while time is left in the field shows only
// its first field; with no time left (the display timing unknown) the driver waits for the field
// change and programs the second field itself.
TEST_F(DecodeAssistShown, TheSecondFieldFollowsAtTheFieldChange) {
    struct Case {
        const char* name;
        uint32_t refused;  // a miniport request that fails
        ULONG field_word;
        std::optional<int> first;  // none: shown while the driver waits inside the unlock
        int second;
        unsigned miniport_flips;
    } cases[] = {{"top first", 0, FW_BOTH, 0, 1, 1},
                 {"bottom first", 0, FW_BOTH | FW_BOTTOM_FIRST, 1, 0, 1},
                 {"no flip", 0x232174, FW_BOTH, 0, 0, 0},
                 {"no time left", 0x2320DC, FW_BOTH, std::nullopt, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mp_.clear_failures();
        if (c.refused) mp_.fail(c.refused);
        plat::dx::Surface* s = make();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(context()->pres.bFlipAvailable, c.refused == 0x232174 ? 0u : 1u);
        ASSERT_EQ(show_decoded(s), DD_OK);
        drain();
        const unsigned flips = mp_.flips_carried_out();
        const sim::Ticks field = sim::kTicksPerSecond / 60;
        decode_and_present(s, c.field_word);
        // The first field is taken at the next blank, the second at the one after.
        const sim::Ticks next = (sim::clock().now() / field + 1) * field;
        sim::clock().advance_to(next + 2 * sim::kTicksPerMs);
        if (c.first) {
            EXPECT_EQ(differences_from(expected_, *c.first), 0);
        }
        sim::clock().advance_to(next + field + 2 * sim::kTicksPerMs);
        EXPECT_EQ(differences_from(expected_, c.second), 0);
        EXPECT_EQ(mp_.flips_carried_out(), flips + c.miniport_flips);
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// The player's sub-picture over a decoded frame: its unit's control commands and colour changes, its
// bitmap staged in the chip's pixel order, its big-endian palette and its highlight, mixed in by the
// chip as the reference blends them.
TEST_F(DecodeAssistShown, APlayersSubPictureIsMixedIntoTheShownFrame) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(show_decoded(s), DD_OK);
    decode_and_present(s, FW_PROGRESSIVE);
    drain();
    const SubPicture sp;
    lock(s);
    std::vector<uint8_t> unit = {0, 0, 0, 4};  // one sequence at 4, linking to itself
    std::vector<uint8_t> sequence = sp.commands();
    sequence[3] = 4;
    unit.insert(unit.end(), sequence.begin(), sequence.end());
    std::copy(unit.begin(), unit.end(), reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(params_[17])));
    BYTE* staged = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(params_[18]));
    std::fill(staged, staged + SUBPIC_BITMAP_BYTES, 0);
    for (int y = 0; y < sp.height(); ++y)
        for (int x = 0; x < sp.width(); ++x)
            staged[y * SUBPIC_BITMAP_PITCH + x / 4] |= BYTE(sp.pixels[size_t(y) * size_t(sp.width()) + size_t(x)] << (2 * (x % 4)));
    for (size_t i = 0; i < 16; ++i) {
        const DXVA_AYUVsample2& p = sp.palette[i];
        command_->aulPalette[i] = ULONG(p.bY_Value) << 16 | ULONG(p.bCrValue) << 8 | p.bCbValue;
    }
    const RECTL& h = sp.highlight;
    command_->ulHighlightColor = ULONG(sp.highlight_colors) << 16 | sp.highlight_contrasts;
    command_->ulHighlightStart = ULONG(h.left) << 16 | ULONG(h.top);
    command_->ulHighlightEnd = ULONG(h.right - 1) << 16 | ULONG(h.bottom - 1);
    command_->ulHighlightEnable = 1;
    command_->ulDisplayEnable = 1;
    command_->flFlags = DCF_PALETTE | DCF_HIGHLIGHT | DCF_HIGHLIGHT_ENABLE | DCF_DISPLAY_ENABLE | DCF_PREPARE | DCF_PREPARE_SHOW;
    command_->flSubpic = 7;  // a fresh colour-change table from the unit, and the bitmap
    command_->iFirstSequence = command_->iLastSequence = 0;
    command_->cBitmapLines = ULONG(sp.height());
    ASSERT_EQ(unlock(s), DD_OK);
    next_frame();
    const sim::scanout::Layers layers = chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight);
    ASSERT_EQ(layers.overlays.size(), 1u);
    const sim::scanout::Frame frame = sim::scanout::compose(layers);
    int covered = 0;
    EXPECT_EQ(sub_picture_mismatches(frame, layers.overlays[0], sp, Rules{}, expected_, &covered), 0);
    EXPECT_GT(covered, sp.width() * sp.height());  // the area, enlarged
    EXPECT_GT(sub_picture_mismatches(frame, layers.overlays[0], sp, Rules{.colour_changes = false}, expected_), 100);
}

}  // namespace
}  // namespace cordix::testing
