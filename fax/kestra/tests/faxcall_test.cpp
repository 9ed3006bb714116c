// Whole fax calls between the two channels: TIFF pages of every coding sent and received, retrains
// after RTN, refused training, a line that drops in the middle of a page.
#include <cstring>

#include "fax_fixture.h"
#include "kestra/src/fax.h"

using namespace kestra_test;

namespace {

class FaxCallTest : public FaxTest {};

TEST_F(FaxCallTest, TiffPagesArriveAsLibtiffDecodesThem) {
    struct Case {
        const char* what;
        Coding coding;
        std::vector<int> fine;  // per page
        int rx_format;
    } cases[] = {
        {"one normal page, G3 1-D", {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, false, 0}, {0}, 3},
        {"three fine pages, G3 1-D, first pel low, big-endian file", {COMPRESSION_CCITTFAX3, false, FILLORDER_LSB2MSB, true, 0}, {1, 1, 1}, 2},
        {"normal then fine (a new phase B), G3 2-D", {COMPRESSION_CCITTFAX3, true, FILLORDER_MSB2LSB, false, 0}, {0, 1}, 7},
        {"several strips a page", {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, false, 32}, {1, 0}, 3},
        {"G3 pages received as T.6, as the telephony provider asks", {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, false, 0}, {0, 1}, 17},
        {"G4 pages received as G3 1-D", {COMPRESSION_CCITTFAX4, false, FILLORDER_MSB2LSB, false, 0}, {1, 0}, 3},
        {"G4 pages received as they are", {COMPRESSION_CCITTFAX4, false, FILLORDER_LSB2MSB, false, 0}, {0}, 19},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        std::vector<Page> pages;
        for (size_t i = 0; i < c.fine.size(); ++i) pages.push_back(test_page(100 + 40 * static_cast<int>(i), static_cast<int>(i), c.fine[i]));
        ASSERT_TRUE(write_tiff("send.tif", pages, c.coding));
        VellFaxArgs s{}, r{};
        int sent = 0, received = 0;
        both([&] { sent = send_tiff(tx, "send.tif", s); }, [&] { received = receive_tiff(rx, "received.tif", r, c.rx_format); });
        take_report(r.report);
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(ok(s.result)) << s.result.status_class << "," << s.result.code;
        EXPECT_TRUE(ok(r.result)) << r.result.status_class << "," << r.result.code;
        EXPECT_EQ(received, static_cast<int>(pages.size()));
        EXPECT_STREQ(s.remote.remote_id, "+44 20 7946 0000");
        EXPECT_STREQ(r.remote.remote_id, "+1 555 0100");
        tiff_messages().clear();
        auto back = read_tiff("received.tif");
        EXPECT_EQ(tiff_messages(), "");
        ASSERT_EQ(back.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(back[i].page == pages[i]) << "page " << i << ": " << back[i].page.height << " lines";
            EXPECT_FLOAT_EQ(back[i].yres, pages[i].fine ? 196.f : 98.f);
            EXPECT_EQ(back[i].page_number, i);
            EXPECT_EQ(back[i].page_total, pages.size());
        }
        EXPECT_TRUE(tiffinfo_accepts("received.tif"));
        EXPECT_EQ(board().hung_waits(), 0u);
    }
}

TEST_F(FaxCallTest, RtnMakesTheSenderRetrainAndCountsTheBadPage) {
    connect({"max_pagelist 10"});
    board().fax_answer_rtn(1, 2);
    std::vector<Page> pages = {test_page(80, 1), test_page(90, 2), test_page(100, 3)};
    ASSERT_TRUE(write_tiff("send.tif", pages));
    // The whole-call send from a stream that names the TIFF file.
    char mem[256] = {};
    uint8_t* p = reinterpret_cast<uint8_t*>(mem);
    kestra::put16(p, IP_DOCUMENT_PARAMETERS);
    kestra::put16(p + 2, 7);
    kestra::put16(p + 7, IP_TIFF_FILE);
    kestra::put16(p + 9, 4 + 9);
    std::memcpy(p + 11, "send.tif", 9);
    VellInfopktArgs m{};
    m.mem = mem;
    m.mem_size = sizeof mem;
    m.mem_len_given = 1;
    m.mem_len = 20;
    VellInfopkt* stream = VellInfopktOpenMem(&m);
    ASSERT_NE(stream, nullptr);
    VellFaxArgs s{}, r{};
    s.send_stream = stream;
    s.local_id = const_cast<char*>("SENDER");
    int rc = 0, received = 0;
    both([&] { rc = VellFaxSend(tx, &s); }, [&] { received = receive_tiff(rx, "received.tif", r); });
    m.stream = stream;
    VellInfopktClose(&m);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ok(s.result)) << s.result.status_class << "," << s.result.code;
    EXPECT_EQ(received, 3);
    EXPECT_STREQ(s.report.remote_id, "+44 20 7946 0000");
    EXPECT_EQ(+s.report.pages, 3);
    EXPECT_EQ(+s.report.bad_pages, 1);
    std::vector<uint8_t> confirms;
    for (const PAGE_RES& page : take_report(s.report)) {
        confirms.push_back(page.confirm);
        EXPECT_EQ(+page.kind, 42);
        EXPECT_EQ(+page.rate, 3);  // 9,600 bit/s
    }
    take_report(r.report);
    EXPECT_EQ(confirms, (std::vector<uint8_t>{0x8C, 0x4C, 0x8C}));
    EXPECT_EQ(tx->Fax_result, nullptr);
    auto back = read_tiff("received.tif");
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(back[i].page == pages[i]) << i;
    // The retrain: a second DCS after the RTN.
    int dcs = 0;
    for (auto& l : trace_lines())
        if (l.find(" 0 ") != std::string::npos && l.find("DCS Digital command signal") != std::string::npos) ++dcs;
    EXPECT_EQ(dcs, 2);
}

TEST_F(FaxCallTest, LineDropMidPageLeavesOnlyTheCompletePagesInTheFile) {
    connect();
    std::vector<Page> pages = {test_page(120, 1), test_page(300, 2), test_page(100, 3)};
    ASSERT_TRUE(write_tiff("send.tif", pages));
    long first = static_cast<long>(raw_page("send.tif", 0).size());
    board().fax_drop_line(0, first + 200);
    VellFaxArgs s{}, r{};
    int sent = 0, received = 0;
    both([&] { sent = send_tiff(tx, "send.tif", s); }, [&] { received = receive_tiff(rx, "received.tif", r); });
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(+s.result.status_class, WH_STATUS_ERROR_HANGUP);
    EXPECT_EQ(+s.result.code, HNG_NO_LOOP_CURRENT);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(+r.result.status_class, WH_STATUS_ERROR_HANGUP);
    EXPECT_EQ(+r.result.code, HNG_NO_LOOP_CURRENT);
    auto back = read_tiff("received.tif");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].page == pages[0]);
    EXPECT_EQ(back[0].page_total, 1);
    EXPECT_TRUE(tiffinfo_accepts("received.tif"));
}

TEST_F(FaxCallTest, TrainingRefusedThreeTimesEndsTheCallTwiceIsRetried) {
    for (int refusals : {2, 3}) {
        SCOPED_TRACE(refusals);
        connect();
        board().fax_refuse_training(1, refusals);
        ASSERT_TRUE(write_tiff("send.tif", {test_page(60, 1)}));
        VellFaxArgs s{}, r{};
        int sent = 0, received = 0;
        both([&] { sent = send_tiff(tx, "send.tif", s); }, [&] { received = receive_tiff(rx, "received.tif", r); });
        if (refusals == 2) {
            EXPECT_EQ(sent, 0);
            EXPECT_EQ(received, 1);
        } else {
            EXPECT_EQ(sent, -1);
            EXPECT_EQ(+s.result.status_class, WH_STATUS_ERROR_HANGUP);
            EXPECT_EQ(+s.result.code, 27);  // failure to train
            EXPECT_EQ(received, 0);
            EXPECT_EQ(+r.result.status_class, WH_STATUS_ERROR_HANGUP);
            EXPECT_EQ(read_tiff("received.tif").size(), 0u);
        }
    }
}

}  // namespace
