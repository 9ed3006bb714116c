// Attaching, detaching, resetting and configuring channels.
#include <cerrno>
#include <cstring>

#include "fixture.h"
#include "kestra/src/wfax.h"

using namespace kestra_test;
using namespace kestra;

namespace {

class LineTest : public KestraTest {
protected:
    // Applies configuration lines to a freshly reset line and returns the line.
    VellLine* configured(const std::vector<std::string>& lines, int line_type = 3, int unit = 4) {
        board({channel(unit, line_type)});
        return ready(unit, lines);
    }
};

TEST_F(LineTest, AttachFindsTheFirstFreeChannel) {
    auto spec3 = channel(3);
    board({spec3, channel(5)});
    VellLineArgs a{};
    a.unit = -1;
    VellLine* l = VellLineAttach(&a);
    ASSERT_NE(l, nullptr);
    lines_.push_back(l);
    EXPECT_EQ(+l->unit, 3);
    EXPECT_EQ(a.unit, 3);
    EXPECT_EQ(+l->type, 3);
    EXPECT_EQ(l->Capabilities[7], 0x04);
    // The channel is taken now; the next free one is 5.
    a.unit = -1;
    VellLine* next = VellLineAttach(&a);
    ASSERT_NE(next, nullptr);
    lines_.push_back(next);
    EXPECT_EQ(+next->unit, 5);
}

TEST_F(LineTest, AttachFailuresGiveTheirApiError) {
    board({channel(0), channel(1), channel(2, 7)});
    VellLine* first = attach(0);
    ASSERT_NE(first, nullptr);
    VellLineArgs a{};
    a.unit = 0;
    EXPECT_EQ(VellLineAttach(&a), nullptr);
    EXPECT_EQ(a.result.status_class, WH_STATUS_ERROR);
    EXPECT_EQ(a.result.code, APIERR_BUSY);

    a = {};
    a.unit = 9;
    EXPECT_EQ(VellLineAttach(&a), nullptr);
    EXPECT_EQ(a.result.code, APIERR_DRV_OPEN_ERR);

    board().set_driver_version(4200);
    a = {};
    a.unit = 1;
    EXPECT_EQ(VellLineAttach(&a), nullptr);
    EXPECT_EQ(a.result.code, APIERR_VERSION);
    EXPECT_TRUE(traced("Incompatible driver version 4200, expecting 4300"));
    board().set_driver_version(4300);

    board().fail(1, WFAX_GET_PORT, EIO);
    a = {};
    a.unit = 1;
    EXPECT_EQ(VellLineAttach(&a), nullptr);
    EXPECT_EQ(a.result.code, APIERR_INVALID_PORT);
    // Every failure closed the device again: the channel can still be attached.
    EXPECT_NE(attach(1), nullptr);

    VellLine* odd = attach(2);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Capabilities[7], 0x04);
    EXPECT_TRUE(traced("VellLineAttach: unknown line type 7"));
}

int g_live = 0;
void* counting_alloc(int size, int, int tag) {
    if (tag == 1) ++g_live;
    return std::malloc(size);
}
void counting_free(void* p, int, int tag) {
    if (tag == 1) --g_live;
    std::free(p);
}
void* no_lines(int size, int, int tag) { return tag == 1 ? nullptr : std::malloc(size); }

TEST_F(LineTest, LinesComeAndGoThroughTheHooks) {
    board({channel(0)});
    VellMemAllocFuncsSet(counting_alloc, counting_free);
    VellLine* l = attach(0);
    EXPECT_EQ(g_live, 1);
    forget(l);
    VellLineArgs a{};
    VellLineDetach(l, &a);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(a.result.status_class, 0);

    VellMemAllocFuncsSet(no_lines, nullptr);
    a = {};
    EXPECT_EQ(VellLineAttach(&a), nullptr);
    EXPECT_EQ(a.result.code, APIERR_MEMORY);
    EXPECT_TRUE(traced("VellLineAttach: Out of memory"));
}

TEST_F(LineTest, DetachReportsFailuresAndFreesTheLineAnyway) {
    board({channel(0)});
    VellMemAllocFuncsSet(counting_alloc, counting_free);
    VellLine* l = attach(0);
    forget(l);
    board().fail(0, WFAX_RETAIN_STATE, EIO);
    VellLineArgs a{};
    a.retain = 1;
    VellLineDetach(l, &a);
    EXPECT_EQ(a.result.code, APIERR_DRV_IOCTL_ERR);
    EXPECT_TRUE(traced("ioctl RETAIN_STATE: "));
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(plat::win32::open_handles(), 0u);
}

TEST_F(LineTest, LineInformationAndTheChannelsPresent) {
    auto older = channel(2, 2);
    older.port = 0x2A0;
    older.irq = 10;
    older.dma = 3;
    board({channel(0, 3), older, channel(95, 4)});
    VellLineArgs a{};
    a.unit = 2;
    EXPECT_EQ(VellLineInfo(&a), 0);
    EXPECT_EQ(a.line_type, 2);
    EXPECT_EQ(a.port, 0x2A0);
    EXPECT_EQ(a.port_extra, 10 | 3 << 16);
    a = {};
    a.unit = 1;
    EXPECT_EQ(VellLineInfo(&a), 0);
    EXPECT_EQ(a.port, 0);
    EXPECT_EQ(a.result.code, APIERR_DRV_IOCTL_ERR);

    VellLineArgs all{};
    char* avail = VellLinesAvail(&all);
    ASSERT_NE(avail, nullptr);
    EXPECT_EQ(avail[0], 3);
    EXPECT_EQ(avail[1], 0);
    EXPECT_EQ(avail[2], 2);
    EXPECT_EQ(avail[95], 4);
    _wh_free_func(avail, -1, 2);

    board_.reset();  // no control device at all
    EXPECT_EQ(VellLineInfo(&a), 1);
    EXPECT_EQ(VellLinesAvail(&all), nullptr);
}

TEST_F(LineTest, ResetReadsTheBoardReport) {
    auto desc = channel(0);
    desc.cpu_type = 0x12;
    desc.firmware_present = true;
    desc.reset_board_type = 5;
    desc.country_request = 134;
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(l, &a), 0);
    EXPECT_EQ(l->Cpu_type, 0x12);
    EXPECT_EQ(l->Firm_dloaded, 1);
    EXPECT_EQ(l->Firm_type, 5);
    EXPECT_EQ(+l->Cont_page_cnt, 0x190);
    EXPECT_EQ(+l->Line_state, 0);
    EXPECT_EQ(a.reset_status, 0u);
    EXPECT_TRUE(traced("API version 4.3.0 (build 2)"));
    EXPECT_TRUE(traced("KT509 Boot ROM Info: V01.02 06/15/01"));
    // The country the report asked for is applied with the configuration.
    a.config_line = nullptr;
    VellLineConfig(l, &a);
    EXPECT_EQ(+l->config.country_code, 0x190);
    EXPECT_EQ(+l->Cont_page_cnt, 0);
}

TEST_F(LineTest, FailedDiagnosticsFailTheReset) {
    auto desc = channel(0);
    desc.diagnostics = 0x12;
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x400000, 0x400000u);
    EXPECT_EQ(a.result.status_class, WH_STATUS_ERROR);
    EXPECT_TRUE(traced("DRAM diagnostic failed."));
    EXPECT_TRUE(traced("DAA diagnostic failed."));
    EXPECT_FALSE(traced(" ROM diagnostic failed."));
    EXPECT_FALSE(traced("Unknown diagnostic failed."));
}

TEST_F(LineTest, ResetCompleteWithoutItsOkBitIsOnlyReported) {
    auto desc = channel(0);
    desc.reset_ok = false;
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(l, &a), 0);
    EXPECT_EQ(a.reset_status, 0x4u);
}

TEST_F(LineTest, ResetReportWithoutTheMagicFails) {
    board({channel(0)});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    l->type = 3;
    // A reset report of another board family answers this reset before the board's own.
    std::vector<uint8_t> other(128, 0);
    std::memcpy(other.data(), "KT360", 5);
    board().raise(0, 3, 1, other, 1);
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x2, 0x2u);
    EXPECT_TRUE(traced("Bad magic number."));
}

TEST_F(LineTest, FailedResetRequest) {
    board({channel(0)});
    VellLine* l = attach(0);
    board().fail(0, WFAX_RESET, EIO);
    VellLineArgs a{};
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status & 0x100000, 0x100000u);
    EXPECT_TRUE(traced("ioctl RESET: "));

}

TEST_F(LineTest, ResetCompleteThatNeverComes) {
    auto desc = channel(0);
    desc.answers_reset = false;
    board({desc});
    VellLine* l = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    DWORD before = GetTickCount();
    EXPECT_EQ(VellLineReset(l, &a), -1);
    EXPECT_EQ(a.reset_status, 0x1u);
    EXPECT_EQ(GetTickCount() - before, 10000u);
}

TEST_F(LineTest, StateRetentionRestoresTheSavedLine) {
    board({channel(0)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    l->Line_state = 2;
    l->Disconnect = 0;
    VellLine saved;
    std::memcpy(&saved, l, sizeof saved);
    saved.Intr_func = [](VellLine*, int32_t, uint8_t, uint8_t, char*) {};
    forget(l);
    VellLineArgs d{};
    d.retain = 1;
    VellLineDetach(l, &d);
    EXPECT_EQ(d.result.status_class, 0);

    VellLine* again = attach(0);
    board().clear_log(0);
    VellLineArgs a{};
    a.saved_line = &saved;
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(again, &a), 0);
    EXPECT_EQ(a.retain, 1);
    EXPECT_EQ(+again->Line_state, 12);
    EXPECT_EQ(again->Intr_func, nullptr);
    EXPECT_STREQ(again->Firm_id, saved.Firm_id);
    a.config_line = nullptr;
    EXPECT_EQ(VellLineConfig(again, &a), 0);
    EXPECT_EQ(+again->Line_state, 2);
    EXPECT_TRUE(board().commands(0).empty());  // nothing was sent to the board
}

TEST_F(LineTest, RetentionWithoutSavedLineFails) {
    board({channel(0)});
    VellLine* l = attach(0);
    forget(l);
    VellLineArgs d{};
    d.retain = 1;
    VellLineDetach(l, &d);
    VellLine* again = attach(0);
    VellLineArgs a{};
    a.use_defaults = 1;
    EXPECT_EQ(VellLineReset(again, &a), -1);
    EXPECT_EQ(a.reset_status & 0x2000000, 0x2000000u);
    EXPECT_TRUE(traced("Channel state retention without line structure data."));
}

TEST_F(LineTest, ConfigurationLines) {
    VellLine* l = configured({
        "  COUNTRY_CODE 22",
        "#nrings 5",
        "wink",
        "pulse",
        "max_timeout 40000",
        "eff_pt_caps 1f",
        "dtmf_thresh -7",
        "busy_ct 3",
        "firmware_2m big.pex trailing",
        "id_string   +1 555 0100 fax   ",
        "afe_config 4 1a 2b 3c",
        "afe_config 5 44 55 66",
        "nofast ignored words",
    });
    ASSERT_NE(l, nullptr);
    const VellConfig& c = l->config;
    EXPECT_EQ(+c.country_code, 0x22);
    EXPECT_EQ(c.nrings, 1);
    EXPECT_EQ(c.did_start, 1);
    EXPECT_EQ(c.dial_type, 1);
    EXPECT_EQ(+c.max_timeout, 40000);
    EXPECT_EQ(+c.eff_pt_caps, 0x1F);
    EXPECT_EQ(c.dtmf_thresh, -7);
    EXPECT_EQ(c.busy_dt_ct, 3);
    EXPECT_STREQ(c.firm164_2m, "big.pex");
    EXPECT_STREQ(c.id_string, "+1 555 0100 fax");
    EXPECT_EQ(c.afe_valid, 1);
    EXPECT_EQ(c.afe[0], 0x1A);
    EXPECT_EQ(c.afe[2], 0x3C);
    EXPECT_EQ(c.nofast, 1);
    EXPECT_EQ(last_status_ & 0x10, 0u);
}

TEST_F(LineTest, BadConfigurationLinesWarnAndChangeNothing) {
    const char* bad[] = {"nrings x", " #comment after blanks", "no_such_key 1", "afe_config 4 1a",
                         "wh_cparm", "font_file", "a_key_far_longer_than_any_key_of_the_table_at_all 1"};
    for (const char* text : bad) {
        board({channel(4)});
        trace_lines().clear();
        VellLine* l = ready(4, {text});
        ASSERT_NE(l, nullptr) << text;
        EXPECT_EQ(last_status_ & 0x10, 0x10u) << text;
        EXPECT_EQ(last_reset_, 0) << text;  // a bad line is a warning
        EXPECT_TRUE(traced(std::string("Warning: bad configuration file line: ") + text)) << text;
        EXPECT_EQ(l->config.nrings, 1) << text;
        drop(l);
    }
}

TEST_F(LineTest, OverlongStringValueIsRefusedNotCut) {
    std::string name(80, 'f');
    VellLine* l = configured({"wh_cparm " + name});
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->config.wh_cparm, "WH_CPARM.CFG");
    EXPECT_EQ(last_status_ & 0x10, 0x10u);
}

TEST_F(LineTest, FontFilesByLineType) {
    struct Case {
        int line_type;
        const char* text;
        int index;
        bool stored;
    } cases[] = {
        {3, "font_file big.fnt 3", 3, true},
        {1, "font_file big.fnt 3", 3, false},
        {1, "font_file big.fnt", 0, true},
        {4, "font_file big.fnt", 0, false},
    };
    for (auto& c : cases) {
        board({channel(4, c.line_type)});
        VellLine* l = attach(4);
        VellLineArgs a{};
        a.use_defaults = 1;
        ASSERT_EQ(VellLineReset(l, &a), 0);
        a.config_line = const_cast<char*>(c.text);
        VellLineConfig(l, &a);
        const char* font = l->config.font_file[c.index];
        if (c.stored) {
            EXPECT_STREQ(font, "big.fnt") << c.line_type << " " << c.text;
        } else if (c.index != 0 || c.line_type == 4) {
            EXPECT_EQ(font, nullptr) << c.line_type << " " << c.text;
        }
        drop(l);  // frees the collected names too
    }
}

sim::kestra::CountryRecord record(uint16_t code, uint8_t tone_length) {
    std::vector<uint8_t> bytes(202, 0);
    bytes[1] = tone_length;
    return {code, bytes};
}

TEST_F(LineTest, CountryFileSelectsTheRecordOfTheCountryCode) {
    sim::kestra::write_country_file("WH_CPARM.CFG", 202, {record(0x10, 18), record(0x20, 20), record(0x22, 33)});
    VellLine* l = configured({"country_code 22"});
    EXPECT_EQ(l->country.Tone_length, 33);
    EXPECT_TRUE(traced("Country code 22 selected."));
    EXPECT_EQ(last_status_ & 0x60, 0u);
}

TEST_F(LineTest, CountryFileProblemsKeepTheUsaValues) {
    struct Case {
        const char* what;
        uint16_t length;
        std::vector<sim::kestra::CountryRecord> records;
        bool write;
        uint32_t bit;
        uint8_t tone_length;
    } cases[] = {
        {"missing", 202, {}, false, 0x20, 18},
        {"older format", 200, {record(0x22, 33)}, true, 0x20, 18},
        {"not in the file", 202, {record(0x10, 18), record(0x44, 44)}, true, 0x40, 18},
        {"longer records", 210, {record(0x22, 33)}, true, 0, 33},
    };
    for (auto& c : cases) {
        std::filesystem::remove("WH_CPARM.CFG");
        if (c.write) sim::kestra::write_country_file("WH_CPARM.CFG", c.length, c.records);
        VellLine* l = configured({"country_code 22"});
        ASSERT_NE(l, nullptr) << c.what;
        EXPECT_EQ(last_status_ & 0x60, c.bit) << c.what;
        EXPECT_EQ(l->country.Tone_length, c.tone_length) << c.what;
        EXPECT_EQ(last_reset_, 0) << c.what;
        drop(l);
    }
    // A record count larger than the file holds is a read error.
    std::vector<uint8_t> truncated = {202, 0, 3, 0, 0x22};
    sim::kestra::write_file("WH_CPARM.CFG", truncated);
    VellLine* l = configured({"country_code 22"});
    EXPECT_EQ(last_status_ & 0x20, 0x20u);
    EXPECT_TRUE(traced("Error: Failed to read country parameter file WH_CPARM.CFG, using USA (10)."));
    EXPECT_EQ(l->country.Tone_length, 18);
}

TEST_F(LineTest, CedAndCabsOverrides) {
    VellLine* l = configured({"ced_timeout 4660", "cabs 7"});
    EXPECT_EQ(l->country.Wait_for_CED_low, 0x34);
    EXPECT_EQ(l->country.Wait_for_CED_high, 0x12);
    EXPECT_EQ(l->country.Cabs, 7);
    std::vector<uint8_t> fixed(202, 0);
    fixed[offsetof(VellCountry, fixed_ced)] = 1;
    fixed[offsetof(VellCountry, Wait_for_CED_high)] = 0x0F;
    sim::kestra::write_country_file("WH_CPARM.CFG", 202, {{0x10, fixed}});
    drop(l);
    l = configured({"ced_timeout 4660"});
    EXPECT_EQ(l->country.fixed_ced, 1);
    EXPECT_EQ(l->country.Wait_for_CED_high, 0x0F);
}

TEST_F(LineTest, ConfigurationFileGivenToReset) {
    board({channel(4)});
    write_firmware();
    write_text("line.cfg", "# a board\nnrings 3\ndid_digits 6\nbogus\n");
    VellLine* l = attach(4);
    VellLineArgs a{};
    a.file = const_cast<char*>("line.cfg");
    EXPECT_EQ(VellLineReset(l, &a), 0);
    EXPECT_EQ(l->config.nrings, 3);
    EXPECT_EQ(l->config.did_digits, 6);
    EXPECT_EQ(a.reset_status & 0x10, 0x10u);
    a.file = const_cast<char*>("missing.cfg");
    EXPECT_EQ(VellLineReset(l, &a), 0);
    EXPECT_EQ(a.reset_status & 0x8, 0x8u);
    EXPECT_TRUE(traced("Warning: User configuration file missing.cfg not found"));
}

}  // namespace
