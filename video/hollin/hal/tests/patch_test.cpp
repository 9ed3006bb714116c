// The "_HSL" patch block: found, validated, and served from the layer's own routines.
#include <cstring>

#include "fixture.h"

using namespace hollin_test;
using sim::hollin::BiosImage;

namespace {

const std::string kClockRev3 = "HSL:VgaDac:GpioReadClockRev3";
const std::string kDataRev3 = "HSL:VgaDac:GpioReadDataRev3";

}  // namespace

class HalPatch : public HalTest {
protected:
    void load(const BiosImage& image) {
        sim::hollin::BoardConfig c;
        c.rom = image.data();
        make_board(c);
        board->pci().poke(0x40, 0x1234);
        board->pci().poke(0x30, 0xC0000000);
        HALLoadBiosPatches(&hb);
    }
    bool clock_patched() const { return HALVgaDacTbl.GpioReadClock == HALVgaDacTbl.GpioReadClockRev3; }
    bool data_patched() const { return HALVgaDacTbl.GpioReadData == HALVgaDacTbl.GpioReadDataRev3; }
};

TEST_F(HalPatch, KnownEntriesReplaceTheirTableSlotsAndConfigurationIsRestored) {
    load(BiosImage().patch_block(0x9000, {{20, 5}}, {{2, 12, kClockRev3}, {2, 15, kDataRev3}}));
    EXPECT_EQ(hb.ulStatus, 0u);
    EXPECT_TRUE(clock_patched());
    EXPECT_TRUE(data_patched());
    EXPECT_EQ(board->pci().peek(0x40), 0x1234u);
    EXPECT_EQ(board->pci().peek(0x30) & 0xFFFFF801, 0xC0000000u);
}

// The signature is found at any offset past the image, after the start of one that breaks off, and
// in the window's last bytes.
TEST_F(HalPatch, TheBlockIsFoundAtAnyOffsetPastTheImage) {
    const struct {
        uint32_t at;
        std::string before;
    } cases[] = {{0x8000, ""}, {0x9003, "_HS_H"}, {0xA001, "__"}, {0xFFD3, ""}};  // the last ends at the last byte
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        TearDown();  // the tables as they were before the last case patched them
        restart();
        SetUp();
        BiosImage image;
        image.patch_block(c.at, {{20, 5}}, {{2, 12, kClockRev3}});
        image.bytes(c.at - static_cast<uint32_t>(c.before.size()), c.before);
        load(image);
        EXPECT_EQ(hb.ulStatus, 0u);
        EXPECT_TRUE(clock_patched());
    }
}

TEST_F(HalPatch, RevisionRecordsDecideWhetherTheBlockApplies) {
    struct Case {
        std::vector<BiosImage::Record> records;
        bool applies;
    } const cases[] = {
        {{{20, 5}}, true}, {{{26, 5}}, false}, {{{10, 2}, {25, 0}}, true}, {{{10, 2}, {30, 1}}, false},
    };
    for (const Case& c : cases) {
        restart();
        SetUp();
        load(BiosImage().patch_block(0x9000, c.records, {{2, 12, kClockRev3}}));
        EXPECT_EQ(clock_patched(), c.applies) << c.records.size() << " records, first " << c.records[0].first;
        TearDown();
    }
}

TEST_F(HalPatch, UnknownCodeRefusesTheWholeBlockWithAWarning) {
    load(BiosImage().patch_block(0x9000, {{25, 0}}, {{2, 12, kClockRev3}, {3, 1, "\xEB\xFE"}}));
    EXPECT_EQ(hb.ulStatus, 0x60401060u);
    EXPECT_FALSE(clock_patched());
}

TEST_F(HalPatch, EntriesForTablesOutsideOneToElevenAreSkipped) {
    load(BiosImage().patch_block(0x9000, {{25, 0}}, {{12, 0, "abc"}, {0, 1, "de"}, {2, 15, kDataRev3}}));
    EXPECT_EQ(hb.ulStatus, 0u);
    EXPECT_TRUE(data_patched());
}

TEST_F(HalPatch, BlockIsIgnoredWhenTheImageOrTheBlockIsNotThere) {
    BiosImage big(128);  // a 64 KB image leaves no room to scan
    big.patch_block(0x9000, {{25, 0}}, {{2, 12, kClockRev3}});
    load(big);
    EXPECT_FALSE(clock_patched());
    restart();
    SetUp();
    BiosImage small(64);
    small.patch_block(0x7000, {{25, 0}}, {{2, 12, kClockRev3}});  // before the image end: not scanned
    load(small);
    EXPECT_FALSE(clock_patched());
    EXPECT_EQ(hb.ulStatus, 0u);
}

TEST_F(HalPatch, EntryLongerThanTheTotalEndsTheWalk) {
    BiosImage image;
    image.patch_block(0x9000, {{25, 0}}, {{2, 12, kClockRev3}});
    image.dword(0x9000 + 4 + 5, 10);  // total smaller than the entry's code
    load(image);
    EXPECT_FALSE(clock_patched());
    EXPECT_EQ(hb.ulStatus, 0u);
}

TEST_F(HalPatch, PatchJumpTableIgnoresBadTableAndIndex) {
    make_board();
    HALPFN marker = reinterpret_cast<HALPFN>(+[] {});
    HALPatchJumpTable(&hb, 2, 22, marker);
    HALPatchJumpTable(&hb, 12, 0, marker);
    HALPatchJumpTable(&hb, 0, 0, marker);
    EXPECT_EQ(memcmp(&HALVgaDacTbl, &saved_vga, sizeof saved_vga), 0);
    HALPatchJumpTable(&hb, 2, 21, marker);
    EXPECT_EQ(reinterpret_cast<HALPFN>(HALVgaDacTbl.CheckPllBeat), marker);
}
