// The dial database: the redial rules of the country parameters, the emergency numbers, the
// records in the shared file and its lock.
#include <cstdio>

#include "fax_fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

class DialDBTest : public FaxTest {
protected:
    VellLine* line() {
        board({channel(0)});
        VellLine* l = attach(0);
        l->country = VellCountry{};
        return l;
    }

    // The outcome of one call, as its call block tells it.
    int update(VellLine* l, const char* number, int status_class, int code, bool no_result = false) {
        VellCallArgs outcome{};
        outcome.result = {status_class, code};
        VellCallArgs a{};
        a.db_file = const_cast<char*>("dial.db");
        a.number = const_cast<char*>(number);
        a.call_result = no_result ? nullptr : &outcome;
        int rc = VellDialDBUpdate(l, &a);
        last_ = a.result;
        return rc;
    }

    VellCallArgs check(VellLine* l, const char* number) {
        VellCallArgs a{};
        a.db_file = const_cast<char*>("dial.db");
        a.number = const_cast<char*>(number);
        EXPECT_EQ(VellDialDBCheck(l, &a), 0) << a.result.code;
        return a;
    }

    static std::vector<VellDialDBRecord> records() {
        std::vector<VellDialDBRecord> out;
        FILE* f = std::fopen("dial.db", "rb");
        if (!f) return out;
        VellDialDBRecord r;
        while (std::fread(&r, 1, sizeof r, f) == sizeof r) out.push_back(r);
        std::fclose(f);
        return out;
    }

    static int32_t now() {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        return static_cast<int32_t>((t - 116444736000000000ULL) / 10000000ULL);
    }

    VellResult last_{};
};

TEST_F(DialDBTest, EmergencyNumbersAreRefusedWhereTheCountryHasThem) {
    VellLine* l = line();
    struct Case {
        int country;
        const char* number;
        int config;
        int wait, reason;
    } cases[] = {
        {0x810, "1-1-9", 5, -1, 3}, {0x812, "110", 1, -1, 3}, {0x814, "(119)", 2, -1, 3},
        {0x10, "119", 5, 0, 0},     {0x8520, "999", 5, -1, 3}, {0x8520, "999", 0, 0, 0},
        {0x8520, "9990", 5, 0, 0},
    };
    for (auto& c : cases) {
        l->config.country_code = c.country;
        l->country.dl_configuration = static_cast<uint8_t>(c.config);
        VellCallArgs a = check(l, c.number);  // no database file: only the emergency rule applies
        EXPECT_EQ(a.wait, c.wait) << c.number;
        EXPECT_EQ(a.reason, c.reason) << c.number;
    }
}

TEST_F(DialDBTest, BusyOutcomesWaitOutTheUnsuccessfulLimitThenStartAgain) {
    VellLine* l = line();
    l->country.dl_configuration = 1;
    l->country.dl_unsucc_limit = 2;
    l->country.dl_uns_lmt_time = 3600;
    int32_t start = now();
    EXPECT_EQ(update(l, "555-0101", 0, FCP_BUSY1), 0);
    EXPECT_EQ(check(l, "5550101").wait, 0);  // one busy outcome and no spacing: allowed
    Sleep(10000);
    EXPECT_EQ(update(l, "5550101", 0, FCP_BUSY1), 0);
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_STREQ(recs[0].key, "5550101");
    EXPECT_EQ(recs[0].unsuccessful, 2);
    EXPECT_EQ(recs[0].next_allowed, start + 3601);
    EXPECT_EQ(recs[0].flags, 0x02 | 0x40 | 0x100);
    VellCallArgs a = check(l, "5550101");
    EXPECT_EQ(a.reason, 9);
    EXPECT_EQ(a.wait, start + 3601 - now());
    Sleep(3600 * 1000);
    EXPECT_EQ(check(l, "5550101").wait, 0);
    EXPECT_EQ(update(l, "5550101", 0, FCP_BUSY1), 0);
    recs = records();
    EXPECT_EQ(recs[0].unsuccessful, 1);  // a new window
    EXPECT_EQ(recs[0].window_start, now());
}

TEST_F(DialDBTest, TheFifthFailureBarsTheNumberUntilACallSucceeds) {
    VellLine* l = line();
    l->country.dl_configuration = 1;
    l->country.dl_max_limit = 5;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(update(l, "777", 0, i % 2 ? FCP_BUSY1 : 340), 0);
    EXPECT_EQ(check(l, "777").wait, 0);
    EXPECT_EQ(update(l, "777", 0, FCP_RNGNOANS), 0);
    VellCallArgs a = check(l, "777");
    EXPECT_EQ(a.wait, -1);
    EXPECT_EQ(a.reason, 7);
    EXPECT_EQ(update(l, "777", 0, FCP_ANSWER_TONE_DETECT), 0);
    EXPECT_EQ(check(l, "777").wait, 0);
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].key[0], 0);  // cleared, free for the next number
    EXPECT_EQ(update(l, "888", 0, FCP_BUSY1), 0);
    recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_STREQ(recs[0].key, "888");
}

TEST_F(DialDBTest, SpacingAfterFirstAndRepeatedFailures) {
    VellLine* l = line();
    l->country.dl_configuration = 1;
    l->country.dl_min_unsucc_first = 30;
    l->country.dl_min_unsucc = 90;
    l->country.dl_min_wrong_first = 5;
    l->country.dl_min_wrong = 7;
    struct Step {
        int status_class, code;
        int wait, reason;
    } steps[] = {
        {0, FCP_BUSY1, 31, 2},                 // the first busy outcome
        {0, FCP_BUSY1, 91, 2},                 // a repeated one
        {0, 340, 8, 1},                        // a wrong call on a known number
        {WH_STATUS_ERROR_HANGUP, 3, 8, 1},     // no loop current counts as wrong
        {WH_STATUS_ERROR_DIAL, 1, 8, 1},       // not counted: the record stays as it was
    };
    for (auto& s : steps) {
        EXPECT_EQ(update(l, "12345", s.status_class, s.code), 0);
        VellCallArgs a = check(l, "12345");
        EXPECT_EQ(a.wait, s.wait) << s.code;
        EXPECT_EQ(a.reason, s.reason) << s.code;
    }
}

TEST_F(DialDBTest, ChannelRecordAndBarringWithoutAResult) {
    VellLine* l = line();
    l->country.dl_configuration = 2;
    l->country.dl_min_unsucc_first = 20;
    EXPECT_EQ(update(l, "1", 0, FCP_BUSY1), 0);
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_STREQ(recs[0].key, "x0");
    VellCallArgs a = check(l, "2");  // any number: the channel waits
    EXPECT_EQ(a.wait, 21);
    EXPECT_EQ(a.reason, 11);
    EXPECT_EQ(update(l, "1", 0, 340), 0);  // a wrong call is not counted on the channel record
    EXPECT_EQ(records()[0].key[0], 0);
    l->country.dl_configuration = 1;
    EXPECT_EQ(update(l, "42", 0, 0, true), 0);
    a = check(l, "42");
    EXPECT_EQ(a.wait, -1);
    EXPECT_EQ(a.reason, 4);
}

TEST_F(DialDBTest, ListHandsEveryRecordUntilTheCallbackStops) {
    VellLine* l = line();
    l->country.dl_configuration = 1;
    for (const char* n : {"1", "2", "3"}) update(l, n, 0, FCP_BUSY1);
    static std::vector<std::string> seen;
    seen.clear();
    VellCallArgs a{};
    a.db_file = const_cast<char*>("dial.db");
    a.list_func = [](const char* record, int stop_after) {
        seen.emplace_back(record);
        return static_cast<int>(seen.size()) >= stop_after ? 1 : 0;
    };
    a.abort_arg = 10;
    EXPECT_EQ(VellDialDBList(&a), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    seen.clear();
    a.abort_arg = 2;
    EXPECT_EQ(VellDialDBList(&a), 0);
    EXPECT_EQ(seen.size(), 2u);
    // A torn file: the partial record is a read error.
    FILE* f = std::fopen("dial.db", "ab");
    std::fputs("torn", f);
    std::fclose(f);
    a.abort_arg = 10;
    EXPECT_EQ(VellDialDBList(&a), 2);
    EXPECT_EQ(a.result.code, APIERR_FILEIO);
    a.db_file = const_cast<char*>("none.db");
    EXPECT_EQ(VellDialDBList(&a), 1);
}

TEST_F(DialDBTest, LockOfAnEndedProcessIsTakenOverAndALiveOneWaitsItsRetries) {
    VellLine* l = line();
    l->country.dl_configuration = 1;
    struct Case {
        const char* owner;
        bool recovered;
    } cases[] = {{"99999999\n", true}, {nullptr, false}};  // nullptr: this process holds it
    for (auto& c : cases) {
        FILE* f = std::fopen("whdb.lck", "w");
        if (c.owner)
            std::fputs(c.owner, f);
        else
            std::fprintf(f, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
        std::fclose(f);
        DWORD start = GetTickCount();
        int rc = update(l, "555", 0, FCP_BUSY1);
        DWORD took = GetTickCount() - start;
        if (c.recovered) {
            EXPECT_EQ(rc, 0);
            EXPECT_LT(took, 1000u);
            EXPECT_FALSE(std::filesystem::exists("whdb.lck"));  // released after the update
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(last_.status_class, WH_STATUS_ERROR);
            EXPECT_EQ(last_.code, APIERR_LOCK_FAILED);
            EXPECT_EQ(took, 10000u);
            EXPECT_TRUE(std::filesystem::exists("whdb.lck"));  // not ours to remove
        }
    }
    std::filesystem::remove("whdb.lck");
}

TEST_F(DialDBTest, DiallingThroughTheDatabase) {
    connect();
    tx->country.dl_configuration = 1;
    tx->country.dl_min_wrong_first = 60;
    VellCallArgs refused{};
    refused.db_file = const_cast<char*>("dial.db");
    tx->config.country_code = 0x810;
    refused.number = const_cast<char*>("119");
    refused.dial_string = const_cast<char*>("119");
    board().clear_log(0);
    VellLineOrigCallDB(tx, &refused);
    EXPECT_EQ(refused.result.status_class, WH_STATUS_ERROR);
    EXPECT_EQ(refused.result.code, APIERR_TOOSOON);
    EXPECT_EQ(refused.reason, 3);
    EXPECT_FALSE(board().sent(0, NCMD_DIAL_STRING));

    // The call of the fixture answered with a voice answer: recorded as a wrong call.
    tx->config.country_code = 0x10;
    EXPECT_EQ(update(tx, "555", 0, FCP_ANSWER), 0);
    VellCallArgs again{};
    again.db_file = const_cast<char*>("dial.db");
    again.number = const_cast<char*>("555");
    again.dial_string = const_cast<char*>("555");
    VellLineOrigCallDB(tx, &again);
    EXPECT_EQ(again.result.code, APIERR_TOOSOON);
    EXPECT_EQ(again.wait, 61);
    EXPECT_EQ(again.reason, 1);
    EXPECT_FALSE(board().sent(0, NCMD_DIAL_STRING));
}

}  // namespace
