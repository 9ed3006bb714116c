// The expansion ROM in the frame-buffer window: shown while the option word's bit 30 is set and the ROM
// register holds the window's base with its enable bit, however the configuration is written.
#include <gtest/gtest.h>

#include "sim/hollin/board.h"

namespace {

using sim::hollin::Board;
using sim::hollin::BoardConfig;

// Runs a board with a 0x300-byte ROM image on a freshly reset bus and reaches its frame-buffer
// window through bus accesses, so the mapping under test decides what is read.
class HollinRom : public ::testing::Test {
protected:
    void SetUp() override {
        sim::bus().reset();
        BoardConfig c;
        c.rom = {0x55, 0xAA, 0x20, 0x7E};
        // Offset 0x2FF is the last image byte; the four bytes above read as 0x7E20AA55 in
        // little-endian order.
        c.rom.resize(0x300, 0x3C);
        board_ = std::make_unique<Board>(c);
        fb_ = board_->fb().data();
    }
    void TearDown() override {
        // Destroy the board before checking reports, so that anything its destruction reports also
        // fails the test.
        board_.reset();
        EXPECT_TRUE(sim::bus().reports().empty());
        sim::bus().reset();
    }
    uint32_t read(uint32_t offset, unsigned width = 1) { return sim::bus().mem_read(fb_ + offset, width); }
    void write(uint32_t offset, uint32_t v, unsigned width = 1) { sim::bus().mem_write(fb_ + offset, v, width); }
    sim::PciFunction& pci() { return board_->pci(); }

    std::unique_ptr<Board> board_;
    uint8_t* fb_ = nullptr;
};

TEST_F(HollinRom, TheWindowShowsTheRomOnlyWhileBothRegistersEnableIt) {
    // Both values go in while the ROM is hidden, so later hidden steps can tell whether memory
    // survived.
    write(0x10, 0x12345678, 4);
    write(0x10000, 0xA1, 1);
    const uint32_t base = board_->config().fb_base;
    // Steps build on each other and must keep their order. Byte 0x43 is the top byte of the word
    // at 0x40, so 0x40 there sets bit 30.
    struct Step {
        const char* what;
        void (*change)(sim::PciFunction&, uint32_t base);
        bool shown;
    } steps[] = {
        {"ROM register alone", [](sim::PciFunction& f, uint32_t b) { f.write(0x30, b | 1, 4); }, false},
        {"option bit 30 poked", [](sim::PciFunction& f, uint32_t) { f.poke(0x40, 0x40000000); }, true},
        {"option bit 30 cleared by a byte write", [](sim::PciFunction& f, uint32_t) { f.write(0x43, 0, 1); }, false},
        {"option bit 30 set by a byte write", [](sim::PciFunction& f, uint32_t) { f.write(0x43, 0x40, 1); }, true},
        {"ROM enable bit cleared", [](sim::PciFunction& f, uint32_t b) { f.write(0x30, b, 4); }, false},
        {"ROM register poked back", [](sim::PciFunction& f, uint32_t b) { f.poke(0x30, b | 1); }, true},
        {"option word poked without bit 30", [](sim::PciFunction& f, uint32_t) { f.poke(0x40, 0x1234); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(pci(), base);
        if (s.shown) {
            EXPECT_EQ(read(0, 4), 0x7E20AA55u);
            EXPECT_EQ(read(0x2FF), 0x3Cu);
            EXPECT_EQ(read(0x2FE, 4), 0xFFFF3C3Cu) << "past the image the ROM reads as ones";
            EXPECT_EQ(read(0xFFFE, 4), 0xFFFFFFFFu) << "across the end of the first 64 KB";
            // Memory holds 0xA1 here, so 0xFF shows that the ROM covers the window past 64 KB too.
            EXPECT_EQ(read(0x10000), 0xFFu);
            // The next hidden step reads 0x12345678 back, which fails if this write got through.
            write(0x10, 0, 4);  // dropped while the ROM shows
        } else {
            EXPECT_EQ(read(0x10, 4), 0x12345678u);
            EXPECT_EQ(read(0x10000), 0xA1u);
        }
    }
}

}  // namespace
