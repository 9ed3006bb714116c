#include <gtest/gtest.h>

#include "sim/hollin/board.h"

namespace {

using sim::hollin::Board;
using sim::hollin::BoardConfig;

class LegacyVga : public ::testing::Test {
protected:
    void SetUp() override {
        sim::bus().reset();
        BoardConfig c;
        c.legacy_vga = true;
        board_ = std::make_unique<Board>(c);
        window_ = static_cast<uint8_t*>(sim::bus().host_of(0xA0000, 0x20000));
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        board_.reset();
        EXPECT_TRUE(sim::bus().reports().empty());
        sim::bus().reset();
    }
    void out(uint16_t port, uint8_t v) { sim::bus().io_write(port, v, 1); }
    uint8_t in(uint16_t port) { return static_cast<uint8_t>(sim::bus().io_read(port, 1)); }
    void seq(uint8_t i, uint8_t v) { sim::bus().io_write(0x3C4, i | v << 8, 2); }
    void gfx(uint8_t i, uint8_t v) { sim::bus().io_write(0x3CE, i | v << 8, 2); }
    void poke(uint32_t offset, uint8_t v) { sim::bus().mem_write(window_ + offset, v, 1); }
    uint8_t peek(uint32_t offset) { return static_cast<uint8_t>(sim::bus().mem_read(window_ + offset, 1)); }
    // A 64 KB window at 0xA0000 without odd/even, every plane enabled.
    void planar() {
        seq(2, 0x0F);
        seq(4, 0x06);
        gfx(5, 0x00);
        gfx(6, 0x05);
        gfx(8, 0xFF);
    }

    std::unique_ptr<Board> board_;
    uint8_t* window_ = nullptr;
};

TEST_F(LegacyVga, PortsReachTheRegisterFilesTheApertureShows) {
    seq(2, 0x0A);
    gfx(5, 0x40);
    out(0x3C2, 0x67);
    out(0x3D4, 0x0A);
    out(0x3D5, 0x0D);
    EXPECT_EQ(board_->seq(2), 0x0A);
    EXPECT_EQ(board_->gfx(5), 0x40);
    EXPECT_EQ(in(0x3CC), 0x67);
    EXPECT_EQ(board_->crtc(0x0A), 0x0D);
    // With the mono ports selected the colour CRTC no longer answers.
    out(0x3C2, 0x66);
    EXPECT_EQ(in(0x3D5), 0xFF);
    out(0x3B4, 0x0A);
    EXPECT_EQ(in(0x3B5), 0x0D);
}

TEST_F(LegacyVga, CrtcProtectionAndTheRetraceReadBack) {
    out(0x3C2, 0x67);
    out(0x3D4, 0x11);
    out(0x3D5, 0x8E);
    out(0x3D4, 0x01);
    out(0x3D5, 0x4F);
    EXPECT_EQ(board_->crtc(1), 0x00);  // protected
    out(0x3D4, 0x11);
    EXPECT_EQ(in(0x3D5), 0x00);  // the light pen, not register 0x11
    out(0x3D4, 0x03);
    out(0x3D5, 0x80);  // 3 is protected too: the compatibility bit stays clear
    out(0x3D4, 0x11);
    EXPECT_EQ(in(0x3D5), 0x00);
    out(0x3D5, 0x0E);  // protection off
    out(0x3D4, 0x03);
    out(0x3D5, 0x82);
    out(0x3D4, 0x11);
    EXPECT_EQ(in(0x3D5), 0x0E);
}

TEST_F(LegacyVga, AttributeFlipFlopAndIndex) {
    out(0x3C2, 0x67);
    in(0x3DA);
    out(0x3C0, 0x32);  // index 0x12 with the palette source bit
    EXPECT_TRUE(board_->attr_flip());
    out(0x3C0, 0x0F);
    EXPECT_EQ(board_->attr(0x12), 0x0F);
    EXPECT_EQ(in(0x3C0), 0x32);
    EXPECT_EQ(in(0x3C1), 0x0F);
    out(0x3C0, 0x05);
    EXPECT_TRUE(board_->attr_flip());
    in(0x3DA);
    EXPECT_FALSE(board_->attr_flip());
}

TEST_F(LegacyVga, DacIndicesAndPositionWithinTheTriple) {
    out(0x3C8, 5);
    out(0x3C9, 10);
    out(0x3C9, 20);
    EXPECT_EQ(board_->dac_write_position(), 5u * 3 + 2);
    EXPECT_EQ(in(0x3C8), 5);
    EXPECT_EQ(in(0x3C7), 0);
    out(0x3C9, 30);
    EXPECT_EQ(in(0x3C8), 6);
    out(0x3C7, 5);
    EXPECT_EQ(in(0x3C7), 3);
    EXPECT_EQ(in(0x3C9), 10);
    EXPECT_EQ(in(0x3C9), 20);
    EXPECT_EQ(in(0x3C9), 30);
    out(0x3C6, 0x0F);
    EXPECT_EQ(board_->dac_mask(), 0x0F);
}

// Each write mode against the latches 0x0F in every plane.
TEST_F(LegacyVga, WriteModes) {
    struct Case {
        const char* name;
        uint8_t mode, set_reset, enable_sr, function, bit_mask, cpu;
        uint8_t want[4];
    } cases[] = {
        {"mode 0 plain", 0, 0x0, 0x0, 0x00, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
        {"mode 0 bit mask", 0, 0x0, 0x0, 0x00, 0xF0, 0xA5, {0xAF, 0xAF, 0xAF, 0xAF}},
        {"mode 0 set/reset", 0, 0x5, 0x3, 0x00, 0xFF, 0xA5, {0xFF, 0x00, 0xA5, 0xA5}},
        {"mode 0 xor", 0, 0x0, 0x0, 0x18, 0xFF, 0xFF, {0xF0, 0xF0, 0xF0, 0xF0}},
        {"mode 0 and", 0, 0x0, 0x0, 0x08, 0xFF, 0x3C, {0x0C, 0x0C, 0x0C, 0x0C}},
        {"mode 2", 2, 0x0, 0x0, 0x00, 0xFF, 0x09, {0xFF, 0x00, 0x00, 0xFF}},
        {"mode 3", 3, 0x6, 0x0, 0x00, 0xFF, 0xF0, {0x0F, 0xFF, 0xFF, 0x0F}},
        {"mode 1 latches", 1, 0x0, 0x0, 0x00, 0x00, 0x00, {0x0F, 0x0F, 0x0F, 0x0F}},
    };
    planar();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned p = 0; p < 4; ++p) board_->set_plane(p, 0x100, 0x0F);
        gfx(0, c.set_reset);
        gfx(1, c.enable_sr);
        gfx(3, c.function);
        gfx(8, c.bit_mask);
        gfx(5, c.mode);
        peek(0x100);  // load the latches
        poke(0x100, c.cpu);
        for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(board_->plane(p, 0x100), c.want[p]) << "plane " << p;
    }
}

TEST_F(LegacyVga, ReadMapAndColourCompare) {
    planar();
    const uint8_t planes[4] = {0xF0, 0xCC, 0xAA, 0x0F};
    for (unsigned p = 0; p < 4; ++p) board_->set_plane(p, 0x20, planes[p]);
    for (unsigned p = 0; p < 4; ++p) {
        gfx(4, static_cast<uint8_t>(p));
        EXPECT_EQ(peek(0x20), planes[p]);
        EXPECT_EQ(board_->latch(p), planes[p]);
    }
    gfx(5, 0x08);
    gfx(2, 0x3);  // colour 3 in planes 0 and 1
    gfx(7, 0x3);
    EXPECT_EQ(peek(0x20), 0xC0);
}

// Plain reads of one plane come straight from it; the latches must still hold what the last read saw,
// whatever changes the planes afterwards, and a later read through the other read mode takes over.
TEST_F(LegacyVga, TheLatchesHoldWhatTheLastReadSaw) {
    planar();
    const uint8_t first[4] = {0x11, 0x22, 0x33, 0x44}, second[4] = {0x55, 0x66, 0x77, 0x88};
    for (unsigned p = 0; p < 4; ++p) {
        board_->set_plane(p, 0x20, first[p]);
        board_->set_plane(p, 0x40, second[p]);
    }
    gfx(4, 2);
    EXPECT_EQ(peek(0x20), 0x33);
    for (unsigned p = 0; p < 4; ++p) board_->set_plane(p, 0x20, 0xEE);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(board_->latch(p), first[p]) << "plane " << p;
    gfx(5, 0x01);  // write mode 1: the latches go to memory
    poke(0x60, 0);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(board_->plane(p, 0x60), first[p]) << "plane " << p;

    gfx(5, 0x00);
    EXPECT_EQ(peek(0x20), 0xEE);
    gfx(5, 0x08);  // read mode 1 reads through the model, from another address
    peek(0x40);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(board_->latch(p), second[p]) << "plane " << p;

    // The plane chosen through the aperture's graphics registers is the one read.
    gfx(5, 0x00);
    sim::bus().mem_write(board_->regs().data() + 0x1FCE, 4, 1);
    sim::bus().mem_write(board_->regs().data() + 0x1FCF, 1, 1);
    EXPECT_EQ(peek(0x40), second[1]);
}

TEST_F(LegacyVga, TextModeOddEvenAndTheFontPlane) {
    sim::hollin::BiosCall call{0x0003};
    ASSERT_EQ(board_->int10(call), 0u);
    call = {0x0F00};
    ASSERT_EQ(board_->int10(call), 0u);
    EXPECT_EQ(call.eax & 0xFFFF, 0x5003u);
    // Character and attribute at B8000: planes 0 and 1 at the even address.
    poke(0x18000 + 2 * 81, 'A');
    poke(0x18000 + 2 * 81 + 1, 0x1E);
    EXPECT_EQ(board_->text_char(1, 1), 'A');
    EXPECT_EQ(board_->text_attr(1, 1), 0x1E);
    EXPECT_EQ(peek(0x18000 + 2 * 81), 'A');
    // The 0xA0000 part of the window is not decoded in this map.
    EXPECT_EQ(peek(0x10), 0xFF);
    poke(0x0, 0x55);
    EXPECT_EQ(board_->plane(0, 0), ' ');
}

TEST_F(LegacyVga, BiosRefusesOtherModesAndNoLegacyBoardHasNone) {
    sim::hollin::BiosCall call{0x0013};
    EXPECT_NE(board_->int10(call), 0u);
    call = {0x1200, 0xA2};
    EXPECT_EQ(board_->int10(call), 0u);
    EXPECT_EQ(board_->seq(4), 0x00);  // the board's own calls change nothing
}

}  // namespace
