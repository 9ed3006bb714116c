// Fax jobs as the fax device provider drives them: device-specific requests on two lines joined by
// a call, a document sent from one and received on the other (the TIFF path and, on lines of type
// 4, the raw-mode job and the re-encoding of received pages), every request's outcome and
// completion, and transfers that end early: a dropped line, refused training, an alert.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "kestra/tests/tiffkit.h"
#include "kestra/vell.h"
#include "sim/telephony.h"
#include "tamsel/tests/fixture.h"

namespace tamsel_test {
namespace {

using kestra_test::Page;
using sim::telephony::FaxProvider;
using sim::telephony::Message;
using sim::telephony::Reply;
using sim::telephony::Request;

Request req(uint32_t type, const std::string& path = {}, const std::string& mode = {}) {
    Request r;
    r.type = type;
    r.path = path;
    r.mode = mode;
    return r;
}

class FaxJob : public Tamsel {
protected:
    // Two fax channels of `line_type`, opened; line 0 calls line 1, which answers.
    void connect(int line_type = 3, bool call = true) {
        auto callee = fax_channel(1, line_type);
        callee.answers_with_fax_tone = true;
        make_board({fax_channel(0, line_type), callee});
        records_.reset();
        service_.reset();
        service_ = std::make_unique<sim::telephony::Service>();
        records_ = std::make_unique<FaxProvider>();
        board_->route("5551", 1);
        ASSERT_TRUE(service_->load("tamsel")) << service_->error();
        ASSERT_EQ(service_->start(7, 100), 0);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(service_->open(i), 0);
        ASSERT_TRUE(records_->open());
        if (!call) return;
        ASSERT_GT(service_->make_call(0, "5551"), 0);
        ASSERT_TRUE(service_->wait_for([&] { return has_state(1, LINECALLSTATE_OFFERING); }));
        ASSERT_GT(service_->answer(1), 0);
        ASSERT_TRUE(service_->wait_for([&] { return has_state(0, LINECALLSTATE_CONNECTED); }));
    }
    void hang_up(bool call = true) {
        for (int i = 0; i < 2; ++i) {
            if (call) {
                service_->drop(i);
                EXPECT_EQ(service_->close_call(i), 0);
            }
            EXPECT_EQ(service_->close(i), 0);
        }
        EXPECT_EQ(service_->shutdown(), 0);
        service_->unload();
        records_.reset();
    }
    bool has_state(int line, DWORD state) const {
        auto s = service_->call_states(line);
        return std::find(s.begin(), s.end(), state) != s.end();
    }
    // The mode of the line's disconnected state, 0 when it has none.
    DWORD disconnect_mode(int line) const {
        for (const Message& m : service_->messages())
            if (m.line == line && m.message == LINE_CALLSTATE && m.p1 == LINECALLSTATE_DISCONNECTED) return static_cast<DWORD>(m.p2);
        return 0;
    }
    Reply ask(int line, uint32_t type, const std::string& path = {}, const std::string& mode = {}) {
        Request r = req(type, path, mode);
        r.local_id = line == 0 ? "+1 555 0100" : "+44 20 7946 0000";
        r.sender = "Sender";
        r.header = true;
        r.delete_temp = 4;
        return FaxProvider::request(*service_, line, r);
    }
    // Opens both files, starts the reception and the send, and waits for both ends.
    void fax(const std::string& from, const std::string& to) {
        EXPECT_EQ(ask(0, 1, from, "r").result, 0u);
        EXPECT_EQ(ask(1, 1, to, "w").result, 0u);
        EXPECT_EQ(ask(1, 4).result, 0u);
        EXPECT_EQ(ask(0, 3).result, 0u);
        for (int line : {0, 1})
            ASSERT_TRUE(service_->wait_for([&] { return FaxProvider::transfer_ended(*service_, line); })) << line;
    }
    std::string file(const char* name) const { return (folder_ / name).string(); }

    std::unique_ptr<sim::telephony::Service> service_;
    std::unique_ptr<FaxProvider> records_;
};

TEST_F(FaxJob, RequestsReportTheirOutcomeAndComplete) {
    connect(3, false);
    std::string missing = file("missing.tif");
    std::string unterminated(260, 'a');
    struct Case {
        const char* what;
        Request request;
        uint32_t result;
        LONG completion;
    } cases[] = {
        {"unknown type 7", req(7), 1, static_cast<LONG>(LINEERR_OPERATIONUNAVAIL)},
        {"unknown type 0", req(0), 1, static_cast<LONG>(LINEERR_OPERATIONUNAVAIL)},
        {"close with no file open", req(2), 1, 0},
        {"send with no file open", req(3), 1, 0},
        {"receive with no file open", req(4), 1, 0},
        {"alert while not connected", req(5), 0, 0},
        {"publish", req(6), 0, 0},
        {"open of a file that is not there", req(1, missing, "r"), 1, 0},
        {"open with a path that fills its field", req(1, unterminated, "w"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t logged = event_texts().size();
        Reply r = FaxProvider::request(*service_, 0, c.request);
        EXPECT_GT(r.returned, 0);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.device_id_base, 100u);
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.completion, c.completion);
        auto events = event_texts();
        events.erase(events.begin(), events.begin() + static_cast<long>(logged));
        if (c.completion == static_cast<LONG>(LINEERR_OPERATIONUNAVAIL))
            EXPECT_EQ(events, std::vector<std::string>{"C0000012/5 " + std::to_string(c.request.type)});
        else
            EXPECT_TRUE(events.empty());
    }
    hang_up(false);
}

TEST_F(FaxJob, CompletionThroughTheNamedEventOrSilently) {
    connect(3, false);
    for (bool has_event : {true, false}) {
        SCOPED_TRACE(has_event ? "event there" : "no event");
        Request publish = req(6);
        publish.use_event = true;
        publish.make_event = has_event;
        publish.event_line = 12;
        Reply r = FaxProvider::request(*service_, 1, publish);
        EXPECT_EQ(r.result, 0u);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.signalled, has_event);
    }
    hang_up(false);
}

TEST_F(FaxJob, RequestBlockShorterThanItsLayoutIsRefusedUntouched) {
    connect(3, false);
    uint8_t block[567];
    std::memset(block, 0xA5, sizeof block);
    block[0] = 6;
    block[1] = block[2] = block[3] = 0;
    EXPECT_EQ(service_->dev_specific(0, block, sizeof block), static_cast<LONG>(LINEERR_INVALPOINTER));
    EXPECT_EQ(block[4], 0xA5);
    EXPECT_EQ(block[16], 0xA5);
    EXPECT_EQ(service_->dev_specific(0, nullptr, 568), static_cast<LONG>(LINEERR_INVALPOINTER));
    hang_up(false);
}

TEST_F(FaxJob, ReceptionFileOfATypeFourLineIsTheTemporaryOne) {
    connect(4, false);
    ASSERT_TRUE(kestra_test::write_tiff(file("send.tif"), {kestra_test::test_page(50, 1)}));
    struct Case {
        const char* what;
        const char* name;
        const char* mode;
        bool temp;
    } cases[] = {
        {"\"w\" opens the temporary file", "fax.tif", "w", true},
        {"\"r\" opens the path itself", "send.tif", "r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FaxProvider::request(*service_, 0, req(1, file(c.name), c.mode)).result, 0u);
        EXPECT_EQ(std::filesystem::exists(file(c.name) + ".temp"), c.temp);
        Request close = req(2);
        close.delete_temp = 4;
        EXPECT_EQ(FaxProvider::request(*service_, 0, close).result, 0u);
        EXPECT_FALSE(std::filesystem::exists(file(c.name) + ".temp"));
        EXPECT_TRUE(std::filesystem::exists(file(c.name)) != c.temp);
    }
    hang_up(false);
}

// A second open while a file is open would lose the open handle (and a transfer may be using it):
// it is refused, and the file first opened is the one that closes.
TEST_F(FaxJob, OpenWhileAFileIsOpenIsRefused) {
    connect(3, false);
    ASSERT_TRUE(kestra_test::write_tiff(file("a.tif"), {kestra_test::test_page(50, 1)}));
    ASSERT_TRUE(kestra_test::write_tiff(file("b.tif"), {kestra_test::test_page(50, 1)}));
    EXPECT_EQ(FaxProvider::request(*service_, 0, req(1, file("a.tif"), "r")).result, 0u);
    Reply again = FaxProvider::request(*service_, 0, req(1, file("b.tif"), "r"));
    EXPECT_EQ(again.result, 1u);
    EXPECT_EQ(again.completion, 0);
    EXPECT_EQ(FaxProvider::request(*service_, 0, req(2)).result, 0u);
    EXPECT_EQ(FaxProvider::request(*service_, 0, req(2)).result, 1u);  // nothing left open
    EXPECT_EQ(FaxProvider::request(*service_, 0, req(1, file("b.tif"), "r")).result, 0u);
    EXPECT_EQ(FaxProvider::request(*service_, 0, req(2)).result, 0u);
    hang_up(false);
}

struct Case {
    const char* what;
    int line_type;
    int compression;  // of the file sent
    int fill_order;
    int fine;
} const kCases[] = {
    {"TIFF send and reception", 3, COMPRESSION_CCITTFAX3, FILLORDER_MSB2LSB, 0},
    {"raw-mode send and re-encoded reception", 4, COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, 1},
    {"raw-mode send of a file with the first pel low", 4, COMPRESSION_CCITTFAX4, FILLORDER_LSB2MSB, 0},
};

// Each case on a fresh provider, as the telephony service loads it once a process.
class FaxJobCase : public FaxJob, public ::testing::WithParamInterface<Case> {};

TEST_P(FaxJobCase, DocumentSentOnOneLineArrivesOnTheOther) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    {
        connect(c.line_type);
        // One resolution throughout: every page but the first follows a multi-page signal.
        std::vector<Page> pages = {kestra_test::test_page(200, 1, c.fine), kestra_test::test_page(260, 2, c.fine),
                                   kestra_test::test_page(150, 3, c.fine)};
        kestra_test::Coding coding;
        coding.compression = c.compression;
        coding.fill_order = c.fill_order;
        ASSERT_TRUE(kestra_test::write_tiff(file("send.tif"), pages, coding));
        fax(file("send.tif"), file("received.tif"));
        for (int unit : {0, 1}) {
            auto r = records_->record(unit);
            EXPECT_EQ(r.status_class, 0) << FaxProvider::describe(unit, r);
            EXPECT_EQ(r.status_code, 0);
            // Page completions that follow a multi-page signal.
            EXPECT_EQ(r.pages, 2) << unit;
            EXPECT_EQ(disconnect_mode(unit), static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL)) << unit;
        }
        EXPECT_EQ(records_->record(0).remote_id, "+44 20 7946 0000");
        EXPECT_EQ(records_->record(1).remote_id, "+1 555 0100");
        EXPECT_EQ(records_->record(1).routing_info, u"DID:");
        bool temp = c.line_type == 4;
        EXPECT_EQ(std::filesystem::exists(file("received.tif.temp")), temp);
        EXPECT_EQ(ask(0, 2).result, 0u);
        EXPECT_EQ(ask(1, 2).result, 0u);
        EXPECT_FALSE(std::filesystem::exists(file("received.tif.temp")));
        auto back = kestra_test::read_tiff(file("received.tif"));
        ASSERT_EQ(back.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(back[i].page == pages[i]) << "page " << i;
            EXPECT_FLOAT_EQ(back[i].yres, pages[i].fine ? 196.f : 98.f);
        }
        EXPECT_TRUE(kestra_test::tiffinfo_accepts(file("received.tif")));
        hang_up();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FaxJobCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::to_string(i.index); });

// A transfer that fails ends with the board library's result in the record and in the provider's
// message, and the call disconnects with the unknown mode.
struct Failure {
    const char* what;
    int line_type;
    bool drop;                // the line drops in the second page; else training is refused
    int pages_kept;           // in the target file, -1 none written
    int32_t sender_code;
};
const Failure kFailures[] = {
    {"line dropped mid-page", 3, true, 1, HNG_NO_LOOP_CURRENT},
    {"line dropped mid-page in the raw-mode job", 4, true, -1, HNG_NO_LOOP_CURRENT},
    {"training refused three times", 3, false, 0, 27},
};

class FaxJobFailure : public FaxJob, public ::testing::WithParamInterface<Failure> {};

TEST_P(FaxJobFailure, EndsBothTransfersWithTheBoardsResult) {
    const Failure& c = GetParam();
    SCOPED_TRACE(c.what);
    connect(c.line_type);
    std::vector<Page> pages = {kestra_test::test_page(120, 1), kestra_test::test_page(300, 2)};
    kestra_test::Coding coding;
    coding.compression = c.line_type == 4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
    ASSERT_TRUE(kestra_test::write_tiff(file("send.tif"), pages, coding));
    if (c.drop) {
        // Page data on the line is one-dimensional either way: the first page's and some more.
        auto first = kestra_test::raw_page(file("send.tif"), 0);
        board_->fax_drop_line(0, static_cast<long>(c.line_type == 4 ? 0 : first.size()) + 200);
    } else {
        board_->fax_refuse_training(1, 3);
    }
    fax(file("send.tif"), file("received.tif"));
    for (int unit : {0, 1}) {
        auto r = records_->record(unit);
        EXPECT_EQ(r.status_class, WH_STATUS_ERROR_HANGUP) << FaxProvider::describe(unit, r);
        EXPECT_EQ(disconnect_mode(unit), static_cast<DWORD>(LINEDISCONNECTMODE_UNKNOWN)) << unit;
    }
    EXPECT_EQ(records_->record(0).status_code, c.sender_code);
    // The end of the transfer reached the provider with the same class and code as the record.
    for (const Message& m : service_->messages()) {
        if (m.message != LINE_CALLDEVSPECIFIC || m.p1 != 1) continue;
        EXPECT_EQ(m.p2, static_cast<DWORD_PTR>(WH_STATUS_ERROR_HANGUP));
        EXPECT_EQ(m.p3, static_cast<DWORD_PTR>(records_->record(m.line).status_code));
    }
    EXPECT_EQ(ask(0, 2).result, 0u);
    EXPECT_EQ(ask(1, 2).result, 0u);
    if (c.pages_kept < 0) {
        EXPECT_FALSE(std::filesystem::exists(file("received.tif")));
    } else {
        auto back = kestra_test::read_tiff(file("received.tif"));
        ASSERT_EQ(back.size(), static_cast<size_t>(c.pages_kept));
        for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i].page == pages[i]);
    }
    hang_up();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaxJobFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& i) { return std::to_string(i.index); });

TEST_F(FaxJob, AlertEndsAWaitingReception) {
    connect();
    EXPECT_EQ(ask(1, 1, file("received.tif"), "w").result, 0u);
    EXPECT_EQ(ask(1, 4).result, 0u);
    EXPECT_EQ(ask(1, 5).result, 0u);
    ASSERT_TRUE(service_->wait_for([&] { return FaxProvider::transfer_ended(*service_, 1); }));
    EXPECT_NE(records_->record(1).status_class, 0) << FaxProvider::describe(1, records_->record(1));
    EXPECT_EQ(disconnect_mode(1), static_cast<DWORD>(LINEDISCONNECTMODE_UNKNOWN));
    EXPECT_EQ(ask(1, 2).result, 0u);
    hang_up();
}

}  // namespace
}  // namespace tamsel_test
