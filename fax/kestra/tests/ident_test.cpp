// Board identification, capability bits, firmware and font downloads, and the configuration push.
#include <cerrno>
#include <cstring>

#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

// Resets and configures lines on a simulated board, then checks what was identified, which files
// were downloaded and which commands were sent. A test describes a channel, installs it with
// board(), and either lets ready() write firmware, attach, reset and configure, or calls
// VellLineReset itself when the files or a failure matter. Results come from the line's fields,
// the reset status bits, the trace and the simulator's own record of commands, requests and
// downloaded bytes. Tests that loop over boards drop the line before the next board replaces the
// one it is attached to.
class IdentTest : public KestraTest {
protected:
    // Gives the data of the first command with this code. An empty result means either that none
    // was sent or that it carried no data.
    std::vector<uint8_t> data_of(int unit, int code) {
        for (auto& c : board().commands(unit))
            if (c.code == code) return c.data;
        return {};
    }
    int arg_of(int unit, int code) {
        for (auto& c : board().commands(unit))
            if (c.code == code) return c.arg;
        // -1 keeps "never sent" apart from a command sent with argument 0, which the error
        // checking test below expects.
        return -1;
    }
    std::vector<int> codes(int unit) {
        std::vector<int> v;
        for (auto& c : board().commands(unit)) v.push_back(c.code);
        return v;
    }
};

TEST_F(IdentTest, Kt509IsIdentifiedWithItsCapabilities) {
    board({channel(0)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0);
    EXPECT_EQ(l->Firm_major, 4);
    EXPECT_EQ(l->Firm_middle, 2);
    EXPECT_EQ(l->Firm_minor, 7);
    EXPECT_STREQ(l->Firm_date, "6/12/01");
    EXPECT_STREQ(l->Firm_id, "SIM-FW 4.2.7        ");
    EXPECT_EQ(l->Firm_type, 114);
    EXPECT_EQ(+l->Firm_checksum, 0xBEEF);
    // Later tests probe single bits of these bytes. Byte 7, for example, is 0x74 and includes the
    // 0x10 that stands for extended firmware.
    const uint8_t expected[9] = {0x01, 0x40, 0x04, 0x04, 0xC0, 0x00, 0x00, 0x74, 0x00};
    EXPECT_EQ(std::memcmp(l->Capabilities, expected, 9), 0)
        << std::hex << int(l->Capabilities[0]) << " " << int(l->Capabilities[2]) << " " << int(l->Capabilities[7]);
    EXPECT_TRUE(traced("Firmware Info: KT509+ V4.2.7 6/12/01 2c  CHK BEEF  Ok"));
    EXPECT_TRUE(traced("FW ID: \"SIM-FW 4.2.7        \""));
    EXPECT_EQ(+l->Xfer_size, 512);
    EXPECT_EQ(board().fax_config(0), 0x2);  // fast transfers
}

TEST_F(IdentTest, FeatureBytesAreUsedOnlyWhenTheAnswerHoldsThem) {
    // Offsets count from 0: an answer of 34 bytes ends at byte 33 and holds no feature byte, 36
    // bytes add 34 and 35, and 37 bytes add 36. The feature values are the same in each case, so
    // only the length can change the capability bits.
    struct Case {
        int length;
        bool byte34, byte35, byte36;
    } cases[] = {{34, false, false, false}, {36, true, true, false}, {37, true, true, true}};
    for (auto& c : cases) {
        auto desc = channel(0);
        desc.features = {0x01, 0x01, 0x01, 0, 0};
        desc.romid_length = c.length;
        board({desc});
        VellLine* l = ready(0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ((l->Capabilities[2] & 0x02) != 0, c.byte34) << c.length;
        EXPECT_EQ((l->Capabilities[5] & 0x08) != 0, c.byte35) << c.length;
        EXPECT_EQ((l->Capabilities[7] & 0x20) != 0, c.byte36) << c.length;
        drop(l);
    }
}

TEST_F(IdentTest, LineInterfaceTypes) {
    // The type alone does not decide: 0x7C is DID with status 0x01 but a plain interface with
    // 0x84. The unknown type 0x42 has to stay the last row, since the check after the loop reads
    // the trace of the final case.
    struct Case {
        uint8_t daa, status;
        const char* name;
        uint8_t cap0;
        uint32_t warning;
    } cases[] = {
        {7, 0x80, "KT509+MVIP/PEB", 0x38, 0x4000},  // its digital file is missing
        {8, 0x80, "KT509+SCBUS", 0xA0, 0x4000},
        {9, 0x80, "KT509+BRI", 0x40, 0x4000},
        {0x7C, 0x01, "KT509+DID", 0x02, 0x1000},
        {0x7C, 0x84, "KT509+ ", 0x01, 0},
        {0x84, 0x80, "KT509+JP", 0x01, 0},
        {0x42, 0x80, "KT509+ ", 0x01, 0x800},
    };
    for (auto& c : cases) {
        auto desc = channel(0);
        desc.daa_type = c.daa;
        desc.daa_status = c.status;
        desc.reset_board_type = 2;
        board({desc});
        // Two rows expect the same name, so a line left from the earlier one would satisfy the
        // later.
        trace_lines().clear();
        VellLine* l = ready(0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(last_reset_, 0) << c.name;
        EXPECT_EQ(l->Capabilities[0], c.cap0) << c.name;
        // The mask 0x5800 is 0x4000, 0x1000 and 0x800 together, so a row also fails when it raises
        // another row's warning. These are warnings only: the reset result stays 0.
        EXPECT_EQ(last_status_ & 0x5800, c.warning) << c.name;
        EXPECT_TRUE(traced(std::string("Firmware Info: ") + c.name)) << c.name;
        drop(l);
    }
    EXPECT_TRUE(traced("Warning: Unknown KT509+ DAA type 42,80,00"));
}

TEST_F(IdentTest, FirmwareFileFollowsProcessorAndMemory) {
    struct Case {
        uint8_t cpu;
        bool two_mb_file;
        const char* used;
        uint32_t bits;
    } cases[] = {
        {0x08, true, "kt509-16.pex", 0},
        {0x11, true, "kt509.pex", 0},
        {0x12, true, "kt509-2m.pex", 0},
        {0x12, false, "kt509.pex", 0x80},
    };
    for (auto& c : cases) {
        auto desc = channel(0);
        desc.cpu_type = c.cpu;
        board({desc});
        VellLine* l = attach(0);
        uint8_t seed = 1;
        // The seed rises with each file, giving sizes 2001, 2002 and 2003 and different contents,
        // so the downloaded bytes tell which file was used. All three are rewritten for each case,
        // which undoes the removal below.
        for (const char* f : {"kt509-16.pex", "kt509.pex", "kt509-2m.pex"})
            sim::kestra::write_file(f, sim::kestra::image(2000 + seed, seed)), ++seed;
        if (!c.two_mb_file) std::filesystem::remove("kt509-2m.pex");
        VellLineArgs a{};
        ASSERT_EQ(VellLineReset(l, &a), 0) << c.used;
        // 0x80 alone marks the fall back to the 1M file, with the reset still succeeding; 0x100
        // would mean that the download failed.
        EXPECT_EQ(a.reset_status & 0x180, c.bits) << c.used;
        std::ifstream in(c.used, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(board().downloaded(0, 2), file) << c.used;
        EXPECT_EQ(l->Firm_dloaded, 1) << c.used;  // the second reset reports it
        if (!c.two_mb_file) {
            EXPECT_TRUE(traced("Using 1M firmware instead."));
        }
        drop(l);
    }
}

TEST_F(IdentTest, NoFirmwareFileFailsTheReset) {
    board({channel(0)});
    // The working directory is the fixture's empty scratch folder, so no firmware file can be
    // found, not even one to fall back on.
    VellLine* l = attach(0);
    VellLineArgs a{};
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x180, 0x180u);
    EXPECT_TRUE(traced("Reset: KT509 firmware file 'kt509.pex' unreadable."));
}

TEST_F(IdentTest, FirmwareAlreadyPresentIsNotDownloaded) {
    auto desc = channel(0);
    desc.firmware_present = true;
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    // No firmware file was written, so success also shows that none was needed.
    EXPECT_EQ(VellLineReset(l, &a), 0);
    EXPECT_TRUE(traced("KT509 firmware download skipped"));
    EXPECT_FALSE(board().sent(0, NCMD_DOWNLOAD));
}

TEST_F(IdentTest, LargeDownloadGoesByBlocksAndReportsProgress) {
    board({channel(0)});
    auto firmware = sim::kestra::image(120000, 9);
    sim::kestra::write_file("kt509.pex", firmware);
    // The pipe holds far less than the 120000 bytes, so the data has to go in many fills.
    board().set_pipe_capacity(3000);
    VellLine* l = attach(0);
    VellLineArgs a{};
    ASSERT_EQ(VellLineReset(l, &a), 0);
    EXPECT_EQ(board().downloaded(0, 2), firmware);
    // Progress is traced every 51200 bytes: at 51200, at 102400, and then at the end, since the
    // next step, 153600, lies past the file's 120000.
    EXPECT_TRUE(traced(" download 51200"));
    EXPECT_TRUE(traced(" download 102400"));
    EXPECT_TRUE(traced(" download 120000"));
    EXPECT_EQ(+l->Play_rec_state, 0);  // the transfer state is cleared
}

TEST_F(IdentTest, DownloadFailingMidWayFailsTheReset) {
    board({channel(0)});
    sim::kestra::write_file("kt509.pex", sim::kestra::image(20000));
    board().set_pipe_capacity(1000);
    // One failure after five successful fills, so the transfer breaks off with part of the file
    // already on the board.
    board().fail(0, WFAX_FILL, EIO, 1, 5);
    VellLine* l = attach(0);
    VellLineArgs a{};
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x80100, 0x80100u);
    EXPECT_TRUE(traced("ioctl FILL: "));
    EXPECT_TRUE(traced("Firmware file download error. API error 4, 503"));
    EXPECT_LT(board().downloaded(0, 2).size(), 20000u);
}

// A board command the driver refused never reached the board: the reset ends with the failure
// instead of waiting for the board's answer to it.
TEST_F(IdentTest, ARefusedIdentificationOrDownloadCommandFailsTheReset) {
    // Each case runs twice: a clean reset to count requests, then the same reset with one request
    // refused. An EIO takes the line down and adds 0x80000, while an EINTR leaves that bit clear.
    // A download that fails adds 0x100 in either case, so an interrupted identification ends with
    // neither bit although the reset returns -1.
    struct Case {
        const char* name;
        bool firmware_present;
        int pipe;          // bytes; a small pipe sends the download's start command mid-way
        int request;       // the refused driver request
        int code;          // ... when it carries this board command (FLUSH: the first)
        int nth;           // ... for the nth time (from 0)
        int err;
        uint32_t status;   // Reset_status bits expected
        const char* trace;
    } cases[] = {
        {"identification", true, 0, WFAX_SEND_CMD, NCMD_ROMID, 0, EIO, 0x80000, nullptr},
        {"interrupted identification", true, 0, WFAX_SEND_CMD, NCMD_ROMID, 0, EINTR, 0, nullptr},
        {"identification before the download", false, 0, WFAX_SEND_CMD, NCMD_ROMID, 0, EIO, 0x80000, nullptr},
        {"identification after the download", false, 0, WFAX_SEND_CMD, NCMD_ROMID, 1, EIO, 0x80000, nullptr},
        {"download start at the end", false, 0, WFAX_SEND_CMD, NCMD_DOWNLOAD, 0, EINTR, 0x100,
         "Firmware file download error. API error 2, 11"},
        {"download start mid-way", false, 1000, WFAX_SEND_CMD, NCMD_DOWNLOAD, 0, EINTR, 0x100,
         "Firmware file download error. API error 2, 11"},
        {"download start, line down", false, 1000, WFAX_SEND_CMD, NCMD_DOWNLOAD, 0, EIO, 0x80100,
         "Firmware file download error. API error 4, 503"},
        {"download end", false, 0, WFAX_SEND_CMD_SYNC, NCMD_DOWNLOAD, 0, EIO, 0x80100,
         "Firmware file download error. API error 4, 503"},
        {"download flush", false, 0, WFAX_FLUSH, 0, 0, EIO, 0x80100, "Firmware file download error. API error 4, 503"},
    };
    for (auto& c : cases) {
        auto desc = channel(0);
        desc.firmware_present = c.firmware_present;
        // A clean reset first, to count the requests ahead of the one to refuse.
        board({desc});
        write_firmware();
        if (c.pipe) board().set_pipe_capacity(c.pipe);
        VellLine* l = attach(0);
        VellLineArgs a{};
        ASSERT_EQ(VellLineReset(l, &a), 0) << c.name;
        drop(l);
        // The planted failure counts requests of one kind, so commands of the other kind are
        // skipped. For the second ROMID (nth 1) the first one raises seen to 1 and is counted in
        // after, and the loop stops at the next. FLUSH keeps 0 and fails at once.
        unsigned after = 0;  // requests of the refused kind that go through first
        if (c.request != WFAX_FLUSH) {
            int seen = 0;
            for (auto& cmd : board().commands(0)) {
                if (cmd.sync != (c.request == WFAX_SEND_CMD_SYNC)) continue;
                if (cmd.code == c.code && seen++ == c.nth) break;
                ++after;
            }
        }

        // A fresh board with the same description and the same files repeats the sequence just
        // counted, so the count still points at the intended request.
        board({desc});
        if (c.pipe) board().set_pipe_capacity(c.pipe);
        board().fail(0, c.request, c.err, 1, after);
        trace_lines().clear();
        l = attach(0);
        a = {};
        EXPECT_EQ(VellLineReset(l, &a), -1) << c.name;
        EXPECT_EQ(a.reset_status & 0x80100, c.status) << c.name;
        // The simulator counts waits that nothing would end; one here means the library waited for
        // an answer to a command that never arrived.
        EXPECT_EQ(board().hung_waits(), 0u) << c.name;
        if (c.trace) {
            EXPECT_TRUE(traced(c.trace)) << c.name;
        }
        drop(l);
    }
}

TEST_F(IdentTest, BoardRefusingTheFirmwareFailsTheReset) {
    board({channel(0)});
    board().set_download_error(0, 7);
    write_firmware();
    VellLine* l = attach(0);
    VellLineArgs a{};
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x100, 0x100u);
    // All requests succeed here and the board itself reports error 7, so the trace names the
    // linecard and not an API error.
    EXPECT_TRUE(traced("Firmware file download error. Linecard error 7."));
}

TEST_F(IdentTest, DownloadNeedsTheNewerCommandSet) {
    board({channel(0, 2)});
    VellLine* l = attach(0);
    char byte = 1;
    VellDownloadArgs d{};
    d.data = &byte;
    d.length = 1;
    // The buffer and length are valid, so only the board's family can be the reason for the
    // refusal.
    EXPECT_EQ(VellDownloadData(l, &d), -1);
    EXPECT_EQ(d.result.code, APIERR_BOARDCAPABILITY);
    d = {};
    d.file = const_cast<char*>("missing.pex");
    // Same board, yet the answer is a file error: the file is opened before the board's ability is
    // judged.
    EXPECT_EQ(VellDownload(l, &d), -1);
    EXPECT_EQ(d.result.code, APIERR_FILEIO);
}

TEST_F(IdentTest, FontsAreDownloadedIntoTheirSlots) {
    board({channel(0)});
    auto font = sim::kestra::image(700, 3);
    sim::kestra::write_file("big.fnt", font);
    VellLine* l = ready(0, {"font_file big.fnt 2", "font_file gone.fnt 5"});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0);
    EXPECT_EQ(board().downloaded(0, 102), font);
    // One bit for each slot that was loaded: slot 2 gives 4, and slot 5 stays clear because its
    // file is missing. A missing font does not fail the reset.
    EXPECT_EQ(+l->Font_downloaded, 1 << 2);
    EXPECT_EQ(last_status_ & 0x200, 0x200u);  // the default and the missing font
    EXPECT_TRUE(traced("Reset: font file 'gone.fnt' unreadable"));
    for (auto& c : board().commands(0)) {
        if (c.code == NCMD_FONT_DOWNLOAD) {
            // The asynchronous commands name the slot, 2; the synchronous one carries 128 instead.
            EXPECT_EQ(c.arg, c.sync ? 128 : 2);
        }
    }
}

TEST_F(IdentTest, FontSlotsAreChecked) {
    board({channel(0, 1), channel(1, 3), channel(2, 4)});
    VellLine* lines[] = {attach(0), attach(1), attach(2)};
    char byte = 0;
    // The first column indexes lines, not the line type: 0 is type 1, 1 is type 3 and 2 is type 4.
    // On the type 3 board, -1 and 32 are bad parameters, whereas the other two boards refuse for
    // lack of capability.
    struct Case {
        int line;
        int font;
        int code;
    } cases[] = {{0, 3, APIERR_BOARDCAPABILITY}, {2, 0, APIERR_BOARDCAPABILITY}, {1, -1, APIERR_BADPARAMETER},
                 {1, 32, APIERR_BADPARAMETER}};
    for (auto& c : cases) {
        VellLine* l = lines[c.line];
        VellFaxArgs f{};
        f.font = c.font;
        f.data = &byte;
        f.data_len = 1;
        // Cleared so that each case has to raise 0x400 itself.
        l->Reset_status = 0;
        EXPECT_EQ(VellFaxDownloadFontData(l, &f), -1) << c.line << " " << c.font;
        EXPECT_EQ(f.result.code, c.code) << c.line << " " << c.font;
        EXPECT_EQ(+l->Reset_status, 0x400) << c.line << " " << c.font;
    }
}

TEST_F(IdentTest, TransferModeFromTheDmaSetting) {
    // The sign chooses the mode: -256 means PIO with 256 bytes, 0 means PIO with 512, and 2048
    // means DMA of that size. Line type 4 stays with PIO and 512 even when 2048 is asked for.
    struct Case {
        int line_type;
        const char* dma;
        int command;
        int size;
    } cases[] = {
        {3, "dma -256", WFAX_ENABLE_PIO, 256},
        {3, "dma 0", WFAX_ENABLE_PIO, 512},
        {3, "dma 2048", WFAX_ENABLE_DMA, 2048},
        {4, "dma 2048", WFAX_ENABLE_PIO, 512},
    };
    for (auto& c : cases) {
        auto desc = channel(0, c.line_type);
        desc.firmware_present = true;
        board({desc});
        VellLine* l = ready(0, {c.dma});
        ASSERT_NE(l, nullptr) << c.dma;
        EXPECT_EQ(last_reset_, 0) << c.dma;
        EXPECT_EQ(board().requests(0).back() == WFAX_FAX_CONFIG, true);
        // The mode request is not the last one sent, so the whole list is searched for it.
        bool seen = false;
        for (int r : board().requests(0)) seen |= r == c.command;
        EXPECT_TRUE(seen) << c.dma;
        EXPECT_EQ(+l->Xfer_size, c.size) << c.line_type << " " << c.dma;
        drop(l);
    }
}

TEST_F(IdentTest, OlderFirmwareCapturesFewerDidDigits) {
    auto desc = channel(0, 1);
    desc.fw_major = 5;
    board({desc});
    VellLine* l = ready(0, {"did_digits 40", "id_string 12345"});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->config.did_digits, 15);
    EXPECT_TRUE(traced("Warning: Unable to capture more than 15 DID digits"));
    // The low part, 0x0F, is the reduced count of 15 digits, not the 40 asked for.
    EXPECT_EQ(arg_of(0, NCMD_SET_DID), 0x0F | 0x10);
    EXPECT_EQ(l->Capabilities[7] & 0x10, 0);  // no extended firmware
    auto id = data_of(0, NCMD_ID_STRING);
    // The id goes out reversed and padded with blanks to 20 characters, so 12345 arrives as 54321.
    EXPECT_EQ(std::string(id.begin(), id.end()), "54321               ");
    // Without extended firmware the dial parameters carry only their first five bytes.
    EXPECT_EQ(data_of(0, NCMD_DIAL_PARAM).size(), 5u);
    EXPECT_FALSE(board().sent(0, NCMD_T30_PARAM));
}

TEST_F(IdentTest, ConfigurationPushCarriesTheCountryRecord) {
    board({channel(0)});
    VellLine* l = ready(0, {"ecm_enable 2", "error_enable 0"});
    ASSERT_NE(l, nullptr);
    // With extended firmware the record has eleven bytes, against the five that the older firmware
    // gets.
    EXPECT_EQ(data_of(0, NCMD_DIAL_PARAM), (std::vector<uint8_t>{46, 100, 8, 100, 20, 0, 50, 15, 40, 24, 20}));
    EXPECT_EQ(data_of(0, NCMD_RING_PARAM), (std::vector<uint8_t>{70, 5, 140, 20}));
    EXPECT_EQ(arg_of(0, NCMD_ERROR_CHECKING), 0);
    EXPECT_EQ(data_of(0, NCMD_TRANSMIT_LEVELS), (std::vector<uint8_t>{0xEC, 0xF2, 0xF4}));
    auto t30 = data_of(0, NCMD_T30_PARAM);
    ASSERT_EQ(t30.size(), 22u);
    EXPECT_EQ(t30[0], 15);
    EXPECT_EQ(t30[1], 160);
    EXPECT_EQ(t30[7], 1);  // ecm_enable 2
    EXPECT_EQ(data_of(0, NCMD_FILTER_COEF).size(), 40u);
    auto order = codes(0);
    // Gives the position of the first command with this code. A code never sent yields the length
    // of the list, which fails the comparison when it stands on the left.
    auto at = [&](int code) { return std::find(order.begin(), order.end(), code) - order.begin(); };
    EXPECT_LT(at(NCMD_TONE_LEN), at(NCMD_DIAL_PARAM));
    EXPECT_LT(at(NCMD_DIAL_PARAM), at(NCMD_SET_CALL_PARA));
    EXPECT_LT(at(NCMD_BEEP_ENABLE), at(NCMD_BIT_RATE));
    EXPECT_LT(at(NCMD_T30_PARAM), at(NCMD_ENHANCED_MODE));
}

TEST_F(IdentTest, OlderFamilySetUp) {
    board({channel(0, 2)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0);
    EXPECT_EQ(l->Firm_type, 4);
    EXPECT_TRUE(traced("Firmware Info: KT362/362D"));
    EXPECT_EQ(l->Capabilities[4], 0xC0);
    EXPECT_EQ(l->Capabilities[5], 0x06);
    EXPECT_EQ(l->Capabilities[0], 0x01);
    // This is the board's whole command log in order, so one more command, or two swapped, fails
    // the test.
    EXPECT_EQ(codes(0), (std::vector<int>{OCMD_DTMF_IDGT_TIME, OCMD_DTMF_LENGTH, OCMD_PULSE_INTERDIGIT,
                                          OCMD_PULSE_BREAK, OCMD_PULSE_MAKE, OCMD_WRITE_ANALOG,
                                          OCMD_STRING_DIAL_PARAM}));
    EXPECT_EQ(data_of(0, OCMD_STRING_DIAL_PARAM), (std::vector<uint8_t>{46, 100, 0, 0, 0, 100}));
}

TEST_F(IdentTest, AlertDuringIdentificationFailsTheConfiguration) {
    auto desc = channel(0, 1);
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    // This reset has to succeed first, so that the failure below can come only from the alert.
    ASSERT_EQ(VellLineReset(l, &a), 0);
    VellLineArgs alert{};
    alert.unit = 0;
    alert.alert_value = 2;
    VellLineAlert(&alert);  // pending before the identification asks
    a.config_line = nullptr;
    // A null configuration line ends the configuration and starts the identification, which then
    // meets the waiting alert. Its bit, 0x40000, differs from the 0x80000 of a failed driver
    // request.
    EXPECT_EQ(VellLineConfig(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x40000, 0x40000u);
    EXPECT_EQ(a.result.status_class, WH_STATUS_ERROR);
}

}  // namespace
