// Traces, error texts, the driver history dump and the structure dump.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gmock/gmock.h>

#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

class DiagTest : public KestraTest {
protected:
    // Runs `dump` into a file and returns what it wrote.
    template <typename F>
    std::string written(F dump) {
        FILE* f = std::tmpfile();
        dump(f);
        std::fflush(f);
        std::rewind(f);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    // The continuous history dump of a unit, until a request fails.
    std::string follow(int unit) {
        VellHistoryArgs h{};
        h.unit = unit;
        h.continuous = 1;
        return written([&](FILE* f) {
            h.file = f;
            VellHistoryDumpUnit(&h);
        });
    }
    static std::pair<std::string, std::string> message(const VellLine* l, int cls, int code) {
        char buf[VELL_ERROR_BUFFER];
        VellResult r{cls, code};
        VellErrorMessage(const_cast<VellLine*>(l), &r, buf);
        return {buf, buf + VELL_ERROR_TEXT};
    }
};

TEST_F(DiagTest, TraceMaskFiltersByCategory) {
    VellDebugModeSet(4);
    _wh_debug(nullptr, 12, "configuration warning");
    _wh_debug(nullptr, 1, "board command");
    EXPECT_TRUE(traced("configuration warning"));
    EXPECT_FALSE(traced("board command"));
    EXPECT_EQ(VellDebugModeSet(-1), 4);
    // A line argument of 0..4 is no line: the unit is -1.
    _wh_debug(reinterpret_cast<VellLine*>(3), 4, "pseudo line");
    ASSERT_FALSE(trace_lines().empty());
    const std::string& line = trace_lines().back();
    EXPECT_THAT(line, ::testing::MatchesRegex("[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9] -1 pseudo line"));
}

TEST_F(DiagTest, TraceLinesAreCutToTheirBuffer) {
    std::string huge(5000, 'x');
    _wh_debug(nullptr, 4, "%s", huge.c_str());
    ASSERT_FALSE(trace_lines().empty());
    EXPECT_LT(trace_lines().back().size(), 1024u);
}

TEST_F(DiagTest, DataBytesSixteenToALine) {
    std::vector<uint8_t> bytes(20);
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i);
    trace_lines().clear();
    _wh_debug_fifo(nullptr, 4, bytes.data(), 20);
    ASSERT_EQ(trace_lines().size(), 2u);
    EXPECT_NE(trace_lines()[1].find("\t10 11 12 13 "), std::string::npos);
    _wh_debug_fifo(nullptr, 4, bytes.data(), 0);
    EXPECT_EQ(trace_lines().size(), 2u);
}

TEST_F(DiagTest, CommandAndInterruptNamesFollowTheLineType) {
    _wh_debug_send_cmd(reinterpret_cast<VellLine*>(2), 113, 0, 0, nullptr, 1);
    EXPECT_TRUE(traced("cmd-sync: 0x71 HANGUP 0x0"));
    _wh_debug_send_cmd(nullptr, 113, 0, 0, nullptr, 0);
    EXPECT_TRUE(traced("cmd: 0x71 (unknown) 0x0"));
    _wh_debug_intr(reinterpret_cast<VellLine*>(2), 0x40 | 59, 3);
    EXPECT_TRUE(traced("intr: 0x7b CALL_PROGRESS_RESULT 0x3"));
    _wh_debug_intr(reinterpret_cast<VellLine*>(1), 12, 1);
    EXPECT_TRUE(traced("intr: 0xc IRING 0x1"));
    uint8_t fmt[] = {1, 2};
    _wh_debug_send_cmd(nullptr, NCMD_RECV_FMT, 2, 2, reinterpret_cast<char*>(fmt), 0);
    EXPECT_TRUE(traced("\t01 02 "));
}

TEST_F(DiagTest, ErrorTexts) {
    struct Case {
        int cls, code;
        const char* name;
        const char* text;
    } cases[] = {
        {0, 0, "WH_STATUS_OK", "WH_STATUS_OK"},
        {0, 325, "FCP_RNGNOANS", "Final call progress: Ringing, but no answer (T.30 timeout)."},
        {0, 307, "WH_STATUS_OK: 307", "WH_STATUS_OK: 307"},
        {0, 353, "WAIT_FOR_CALL_TIMEOUT", "Wait for call: Timeout, no ring detected."},
        {2, 13, "APIERR_INVALID_PORT", "Misc error: Invalid port; cardwake probably not run correctly."},
        {2, 18, "WH_STATUS_ERROR: 18", "WH_STATUS_ERROR: 18"},
        {3, 260, "DIAL_LOCAL_IN_USE", "Dial: Local line in use."},
        {3, 262, "WH_STATUS_ERROR_DIAL: 262", "WH_STATUS_ERROR_DIAL: 262"},
        {4, 25, "HNG_XMITB_DCS_FTC (25)", "Hangup: DCS sent 3 times without response. (25)"},
        {4, 7, "WH_STATUS_ERROR_HANGUP: 7", "WH_STATUS_ERROR_HANGUP: 7"},
        {4, 503, "HNG_IOCTL_ERROR (503)", "Hangup: Driver ioctl error occurred. (503)"},
        {4, 505, "HNG_MAX_TIMEOUT (505)", "Hangup: Maximum timeout exceeded. (505)"},
        {5, 0, "WH_STATUS_USER_TERMINATED", "WH_STATUS_USER_TERMINATED"},
        {6, 1, "WH_STATUS_TIMEOUT 1", "Timeout from silence timeout"},
        {6, 9, "WH_STATUS_TIMEOUT 9", "Timeout for unknown reason"},
        {7, 3, "WH_STATUS_ALERT 3", "WH_STATUS_ALERT 3"},
        {8, 0, "WH_STATUS_VV", "VoxLink mode switch required."},
        {9, 4, "WH_STATUS_ ? 9,4", "WH_STATUS_ ? 9,4"},
    };
    for (auto& c : cases) {
        auto [name, text] = message(nullptr, c.cls, c.code);
        EXPECT_EQ(name, c.name) << c.cls << "," << c.code;
        EXPECT_EQ(text, c.text) << c.cls << "," << c.code;
    }
    // Names are cut to thirty characters.
    auto [name, text] = message(nullptr, 4, 123456789);
    EXPECT_EQ(name, std::string(text).substr(0, 30));
}

TEST_F(DiagTest, HangupTextsUseWhatTheLineKnows) {
    board({channel(0)});
    VellLine* l = attach(0);
    l->Ioctl_errno = EIO;
    l->Last_error = 0x42;
    l->Interrupt_overrun = 6;
    EXPECT_EQ(message(l, 4, 503).second,
              std::string("Hangup: Driver ioctl error 5 - ") + std::strerror(EIO) + " (503)");
    EXPECT_EQ(message(l, 4, 500).second, "Hangup: Error interrupt 0x42 received. (500)");
    EXPECT_EQ(message(l, 4, 501).second, "Hangup: Interrupt overrun 6 occurred. (501)");
    EXPECT_EQ(message(nullptr, 4, 501).second, "Hangup: Interrupt overrun occurred. (501)");
}

TEST_F(DiagTest, DebugKeyTracesEverythingToAFile) {
    VellDebugModeSet(0);
    VellDebugFuncSet(nullptr);
    board({channel(0)});
    VellLine* l = ready(0, {"debug trace.log"});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VellDebugModeSet(-1), -1);
    _wh_debug(l, 1, "after the key");
    std::ifstream in("trace.log");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find(" 0 after the key\n"), std::string::npos);
    EXPECT_NE(all.find("cmd: 0x1a TONE_LEN 0x12"), std::string::npos);
}

TEST_F(DiagTest, HistoryDumpOfAChannel) {
    board({channel(0)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    VellHistoryArgs h{};
    h.unit = 0;
    h.print_chan = 1;
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_EQ(out.rfind("Hist chan 0 Fri Jun  1 12:00:", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("Windows NT V4300 A300 I5 D1\n"), std::string::npos);
    EXPECT_NE(out.find("KT509+(Loop Start) with Firmware 4.2.7 6/12/91 and Boot ROM 01.02 06/15/01\n"), std::string::npos);
    EXPECT_NE(out.find(" 0  open syscall\n"), std::string::npos);
    EXPECT_NE(out.find("> 16 (16)  0 ROMID\n"), std::string::npos);
    EXPECT_NE(out.find("ioctl SEND_CMD (16)\n"), std::string::npos);
    EXPECT_NE(out.find("<  4 ( 4) 28 IDREADY\n\t"), std::string::npos);
    EXPECT_NE(out.find("ioctl AWAIT_INTERRUPT"), std::string::npos);
    EXPECT_NE(out.find("ioctl GET_VERSION app ver 4300\n"), std::string::npos);
    EXPECT_NE(out.find("reset board 03\n"), std::string::npos);
    EXPECT_EQ(out.find("<unknown history code"), std::string::npos);
}

TEST_F(DiagTest, HistoryEntriesAreStampedWithTheWallClock) {
    plat::win32::set_wall_clock_start({2003, 2, 1, 3, 8, 30, 0, 0});
    board({channel(0)});
    ASSERT_NE(ready(0), nullptr);
    VellHistoryArgs h{};
    h.unit = 0;
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_EQ(out.rfind("Hist chan 0 Mon Feb  3 08:30:", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("\n08:30:00."), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(out.find("\n12:00:"), std::string::npos);
}

TEST_F(DiagTest, HistoryDumpOfTheLastEntries) {
    board({channel(0)});
    VellLine* l = attach(0);
    for (int i = 0; i < 300; ++i) VellLineSendCmd(l, 0, i & 0xFF, 0, nullptr);
    VellHistoryArgs h{};
    h.unit = 0;
    h.last = 10;
    h.consec_seq = 1;
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    int entries = 0;
    for (size_t at = 0; (at = out.find("\n000", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, 10);
    EXPECT_NE(out.find("00009 "), std::string::npos);
    EXPECT_NE(out.find(">  0 ( 0) 2b NULL\n"), std::string::npos);  // the last command, 299 & 0xFF
}

TEST_F(DiagTest, HistoryDumpMasksPasswordsAndPollingIdentifiers) {
    board({channel(0)});
    VellLine* l = attach(0);
    // A password frame seen on the line and a selective-polling identifier sent to the board.
    board().raise(0, NINT_FSK_RECV, 6, {0xFF, 0x13, 0xA3, 's', 'e', 'c'});
    board().raise(0, NINT_FSK_RECV, 4, {0xFF, 0x13, 0x40, 'c'});  // CSI: not secret
    while (VellLineCheckState(l, 0) == 0) {
    }
    uint8_t sep[21] = {3, 't', 'e', 'r', 'c', 'e', 's'};
    VellLineSendCmd(l, NCMD_ID_STRING, 21 | 0x80, 21, reinterpret_cast<char*>(sep));
    VellHistoryArgs h{};
    h.unit = 0;
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_NE(out.find("FSK_RECV  PWD\n\t********\n"), std::string::npos);
    EXPECT_NE(out.find("ID_STRING\n\t********\n"), std::string::npos);
    EXPECT_NE(out.find("FSK_RECV  CSI\n\tFF 13 40 63\n"), std::string::npos);
    EXPECT_EQ(out.find("73 65 63"), std::string::npos);  // "sec"
    EXPECT_EQ(out.find("74 65 72"), std::string::npos);  // "ter"
}

TEST_F(DiagTest, HistoryDumpOfAllChannelsInSequence) {
    board({channel(0), channel(2, 4)});
    VellLine* a = attach(0);
    VellLine* b = attach(2);
    VellLineSendCmd(a, 0, 1, 0, nullptr);
    VellLineSendCmd(b, 0, 2, 0, nullptr);
    VellLineSendCmd(a, 0, 3, 0, nullptr);
    VellHistoryArgs h{};
    h.last = 6;  // each command is a request and a command entry
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpAll(&h);
    });
    EXPECT_NE(out.find("History for all chans at Fri Jun  1 12:00:"), std::string::npos);
    EXPECT_NE(out.find(" 0: KT509+"), std::string::npos);
    EXPECT_NE(out.find(" 2: Sorfax(Loop Start) with Firmware 4.2.7 6/12/91\n"), std::string::npos);
    size_t first = out.find(" 0  >  0 ( 0)  1 NULL");
    size_t second = out.find(" 2  >  0 ( 0)  2 NULL");
    size_t third = out.find(" 0  >  0 ( 0)  3 NULL");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);

    board_.reset();
    for (VellLine* l : {a, b}) {
        drop(l);
    }
    board({});
    out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpAll(&h);
    });
    EXPECT_NE(out.find("No channels found.\n"), std::string::npos);
}

TEST_F(DiagTest, HistoryFailuresGoToTheTrace) {
    board({channel(0)});
    VellHistoryArgs h{};
    h.unit = 0;
    board().fail(-1, WFAX_GET_VERSION, EIO);
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(traced("GET_VERSION: "));
    h.unit = 9;
    out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_EQ(out, "Unknown board type 0\n");
    h.file = nullptr;
    VellHistoryDumpUnit(&h);  // nothing to write to: nothing happens
}

TEST_F(DiagTest, HistoryOfAnInconsistentSizeIsNotRead) {
    board({channel(0)});
    board().set_history_size(0, 4004);  // not a whole number of entries
    VellHistoryArgs h{};
    h.unit = 0;
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_NE(out.find("inconsistant history structure\n"), std::string::npos);
    EXPECT_EQ(out.find("\n12:"), std::string::npos);
}

TEST_F(DiagTest, ContinuousHistoryFollowsUntilARequestFails) {
    board({channel(0)});
    VellLine* l = attach(0);
    VellLineSendCmd(l, 0, 1, 0, nullptr);
    // The next-write index moves once more while the dump follows; then the driver fails.
    board().raise(0, NINT_ILOW, 0x33, {}, 250);
    board().fail(-1, WFAX_GETHISTORY, EIO, 1, 8);
    std::string out = follow(0);
    EXPECT_TRUE(traced("GET_HISTORY: "));
    EXPECT_NE(out.find("< 18 (18) 33 ILOW\n"), std::string::npos);  // printed while following
    EXPECT_NE(out.find(">  0 ( 0)  1 NULL\n"), std::string::npos);
}

// Each lap steps through the rings it fetched, whatever size the driver reports between laps.
TEST_F(DiagTest, ContinuousHistoryFollowsARingThatShrinksOrGrows) {
    const struct {
        int first, later;
    } cases[] = {{256, 8}, {1, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " -> " << c.later << " entries");
        trace_lines().clear();
        board({channel(0)});
        VellLine* l = attach(0);
        // Every entry of the full ring is in use and the next-write index lies past the smaller ring.
        for (int i = 0; i < 150; ++i) VellLineSendCmd(l, 0, 1, 0, nullptr);
        board().set_history_entries(0, c.first);
        board().set_history_entries(0, c.later, 200);
        board().raise(0, NINT_ILOW, 0x33, {}, 250);
        board().fail(-1, WFAX_GETHISTORY, EIO, 1, 12);  // a few polls after the last lap
        std::string out = follow(0);
        EXPECT_TRUE(traced("GET_HISTORY: "));
        size_t at = out.find("< 18 (18) 33 ILOW\n");
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find("< 18 (18) 33 ILOW\n", at + 1), std::string::npos);
        EXPECT_EQ(out.find("<unknown history code"), std::string::npos);
        // The first lap, then no more than one lap of the new ring and the entry that followed.
        int entries = 0;
        for (size_t i = 0; (i = out.find("\n12:", i)) != std::string::npos; ++i) ++entries;
        EXPECT_LE(entries, c.first + c.later + 1);
        drop(l);
        board_.reset();
    }
}

TEST_F(DiagTest, ContinuousHistoryTracesAFailedLapAsTheEndOfFollowing) {
    board({channel(0)});
    VellLine* l = attach(0);
    VellLineSendCmd(l, 0, 1, 0, nullptr);
    board().raise(0, NINT_ILOW, 0x33, {}, 250);
    board().fail(-1, WFAX_GETHISTORY, EIO, 1, 5);  // two for the dump, three polls, then the lap's fetch
    std::string out = follow(0);
    EXPECT_TRUE(traced("GET_HISTORY: "));
    EXPECT_FALSE(traced("ioctl GETHISTORY"));
    EXPECT_NE(out.find(">  0 ( 0)  1 NULL\n"), std::string::npos);
    EXPECT_EQ(out.find("ILOW"), std::string::npos);
}

TEST_F(DiagTest, ClearingTheHistory) {
    board({channel(0)});
    VellLine* l = attach(0);
    VellLineSendCmd(l, 0, 1, 0, nullptr);
    VellHistoryArgs h{};
    int unit = 0;
    VellHistoryClear(&unit, &h);
    EXPECT_EQ(h.result.status_class, 0);
    std::string out = written([&](FILE* f) {
        h.file = f;
        VellHistoryDumpUnit(&h);
    });
    EXPECT_NE(out.find("Hist chan 0 "), std::string::npos);
    EXPECT_EQ(out.find("\n12:"), std::string::npos);  // no entry is left
}

TEST_F(DiagTest, StructureDumpMasksTheRemotePasswordAndPollingIdentifier) {
    board({channel(0)});
    VellLine* l = ready(0);
    std::strcpy(l->Info_res_buf.password, "hunter2");
    std::strcpy(l->Info_res_buf.selective_polling, "poll-me");
    std::strcpy(l->Info_res_buf.remote_id, "+1 555 0100");
    std::string out = written([&](FILE* f) { VellLineDumpStructure(l, f); });
    EXPECT_EQ(out.rfind("\n\n>>***** Line Structure Values *****<<\nUnit number is 0\nFile descriptor is ", 0), 0u);
    EXPECT_NE(out.find("Password is ********\n"), std::string::npos);
    EXPECT_NE(out.find("Selective polling is ********\n"), std::string::npos);
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    EXPECT_EQ(out.find("poll-me"), std::string::npos);
    EXPECT_NE(out.find("Remote id is +1 555 0100\n"), std::string::npos);
    EXPECT_NE(out.find("Intr_func is NULL\n"), std::string::npos);
    EXPECT_NE(out.find("Capabilities: 01 40 04 04 C0 00 00 74 00\n"), std::string::npos);
    EXPECT_NE(out.find("\t>>******* DIS_DTC Info *******<<\n\tTransmitter_t4 is 0\n"), std::string::npos);
    EXPECT_NE(out.find("\tResolution_600H_1200V is 0\n\n\t>>******* DCS Info *******<<\n"), std::string::npos);
    EXPECT_NE(out.find("User values:\n\tMax timeout 0\n"), std::string::npos);
    EXPECT_NE(out.find("For country code = 10\n"), std::string::npos);
    EXPECT_NE(out.find("\tInt_dial_509 0000000000000000\n"), std::string::npos);
    EXPECT_EQ(out.find("Password is \n"), std::string::npos);

    trace_lines().clear();
    VellLineDumpStructure(l, nullptr);
    EXPECT_TRUE(traced("Error: couldn't write to file."));
}

}  // namespace
