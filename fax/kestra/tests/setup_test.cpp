// Digital bus and ISDN interface set-up, and advice-of-charge reports.
#include <cerrno>

#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

class SetupTest : public KestraTest {
protected:
    // A KT509 with the given line interface, reset and configured with its set-up file.
    VellLine* board_with(uint8_t daa, const std::string& key, const std::string& file_text) {
        auto desc = channel(0);
        desc.daa_type = daa;
        desc.firmware_present = true;
        board({desc});
        write_text("setup.cfg", file_text);
        return ready(0, {key + " setup.cfg"});
    }
    std::vector<uint8_t> pcm_setup() {
        for (auto& c : board().commands(0))
            if (c.code == NCMD_PCM_SETUP) return c.data;
        return {};
    }
};

TEST_F(SetupTest, DigitalBusValuesForThisUnit) {
    VellLine* l = board_with(7, "digital", "# bus\n1 0 1 2 9 3\n0 4 5\n1 8 9 10 11\n");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0);
    // Unit values 3 and 4 repeat 1 and 2 when the unit's line has only three values.
    EXPECT_EQ(pcm_setup(), (std::vector<uint8_t>{5, 5, 4, 4, 2 * 8 + 1 * 2 + 0 + 1 * 4, 9, 3}));
    EXPECT_TRUE(traced("\t05 05 04 04 16 09 03 "));
}

TEST_F(SetupTest, DigitalFileWithoutThisUnitOrWithBadLines) {
    VellLineArgs a{};
    VellLine* l = board_with(8, "digital", "0 0 0 0 0 0\n5 1 2\n");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(pcm_setup(), (std::vector<uint8_t>{0xFF, 0xFF, 0, 1, 0, 255, 0}));  // SCbus, no own values
    struct Case {
        const char* text;
        uint32_t bit;
        int code;
    } cases[] = {{"1 2 3\n", 0x8000, APIERR_FILEFORMAT}, {"1 0 0 0 0 0\n0 1 2 3\n", 0x8000, APIERR_FILEFORMAT}};
    for (auto& c : cases) {
        write_text("bad.cfg", c.text);
        a = {};
        a.file = const_cast<char*>("bad.cfg");
        l->Reset_status = 0;
        EXPECT_EQ(VellLineDigitalInit(l, &a), -1) << c.text;
        EXPECT_EQ(+l->Reset_status, c.bit) << c.text;
        EXPECT_EQ(a.result.code, c.code) << c.text;
    }
    EXPECT_TRUE(traced("Digital config file has bad format"));
    a = {};
    a.file = const_cast<char*>("nothing.cfg");
    EXPECT_EQ(VellLineDigitalInit(l, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_FILEIO);
    EXPECT_TRUE(traced("Digital config file 'nothing.cfg' unreadable"));
}

TEST_F(SetupTest, BoardErrorBitsOfTheSetUp) {
    VellLine* l = board_with(7, "digital", "0 0 0 0 0 0\n0 1 2 3 4\n");
    ASSERT_NE(l, nullptr);
    board().raise(0, NINT_CMD_COMPLETE, 3, {}, 5);
    write_text("ok.cfg", "0 0 0 0 0 0\n0 1 2 3 4\n");
    VellLineArgs a{};
    a.file = const_cast<char*>("ok.cfg");
    l->Reset_status = 0;
    EXPECT_EQ(VellLineDigitalInit(l, &a), 3);
    EXPECT_EQ(+l->Reset_status, 0x10000 | 0x200000);
    EXPECT_TRUE(traced("Digital configuration error 3."));

    board({channel(1, 3)});  // a loop-start board has no bus
    VellLine* plain = attach(1);
    a = {};
    EXPECT_EQ(VellLineDigitalInitData(plain, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_BOARDCAPABILITY);
    EXPECT_EQ(+plain->Reset_status, 0x10000);
}

// A set-up command the driver refused never reached the board: its verdict is not waited for.
TEST_F(SetupTest, ARefusedSetUpCommandFailsWithoutWaiting) {
    VellLine* l = board_with(7, "digital", "0 0 0 0 0 0\n0 1 2 3 4\n");
    ASSERT_NE(l, nullptr);
    write_text("ok.cfg", "0 0 0 0 0 0\n0 1 2 3 4\n");
    struct Case {
        int err;
        int cls, code;
    } cases[] = {{EINTR, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR}, {EIO, WH_STATUS_ERROR_HANGUP, HNG_IOCTL_ERROR}};
    for (auto& c : cases) {
        board().fail(0, WFAX_SEND_CMD, c.err);
        VellLineArgs a{};
        a.file = const_cast<char*>("ok.cfg");
        EXPECT_EQ(VellLineDigitalInit(l, &a), -1) << c.err;
        EXPECT_EQ(a.result.status_class, c.cls) << c.err;
        EXPECT_EQ(a.result.code, c.code) << c.err;
        EXPECT_EQ(board().hung_waits(), 0u) << c.err;
    }
}

TEST_F(SetupTest, IsdnElementsFromTheFileLineOfThisUnit) {
    VellLine* l = board_with(9, "isdn", "# isdn\n3 2 1 1 1 1 1 1\n0 2 5550100 x NET5 x 77 1\n");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0);
    std::vector<uint8_t> expected = {1, 1, 181, 7, 1, 1, 9, 1, 2, 13, 1, 1, 5, 4, 'N', 'E', 'T', '5', 6, 0, 2, 2,
                                     '7', '7', 3, 7, '5', '5', '5', '0', '1', '0', '0'};
    EXPECT_EQ(pcm_setup(), expected);
    EXPECT_TRUE(traced("ISDN config: Speech \"5550100\" \"\" \"NET5\" \"\" \"77\" B1 chan pref"));

    write_text("other.cfg", "4 2 a b c d e 1\n");
    VellLineArgs a{};
    a.file = const_cast<char*>("other.cfg");
    EXPECT_EQ(VellLineISDNInit(l, &a), -2);
    write_text("bad.cfg", "0 2 a b\n");
    a.file = const_cast<char*>("bad.cfg");
    EXPECT_EQ(VellLineISDNInit(l, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_FILEFORMAT);
}

TEST_F(SetupTest, AdviceOfCharge) {
    board({channel(0)});
    VellLine* l = attach(0);
    l->Line_state = LS_CONNECTED;
    struct Case {
        std::vector<uint8_t> element;
        int kind, value_kind, value;
        const char* trace;
    } cases[] = {
        {{1, 6, 3, 0x10, 0x27, 0, 0, 5}, 2, 5, 10000, "AOC units 10000 type 5"},
        {{1, 6, 4, 0x64, 0, 0, 0, 9}, 3, 9, 100, "AOC currency 100 mult 9 (illegal multiplier)"},
        {{1, 6, 4, 0x64, 0, 0, 0, 1}, 3, 1, 100, "AOC currency 100 mult 1 (1/100)"},
        {{1, 1, 2}, 1, 1, 100, "AOC free"},
        {{1, 200, 1}, 0, 1, 100, "AOC info not available"},  // runs past the end: cut
    };
    for (auto& c : cases) {
        board().raise(0, NINT_ISDN_STATUS, 0, c.element);
        ASSERT_EQ(VellLineCheckState(l, 0), 0);
        EXPECT_EQ(+l->Isdn_aoc_kind, c.kind) << c.trace;
        EXPECT_EQ(+l->Isdn_aoc_value_kind, c.value_kind) << c.trace;
        EXPECT_EQ(+l->Isdn_aoc_value, c.value) << c.trace;
        EXPECT_TRUE(traced(c.trace)) << c.trace;
    }
}

}  // namespace
