// The T.30 frame monitor on recorded frame sequences as the board reports them, and the page results.
#include "fax_fixture.h"
#include "kestra/src/fax.h"

using namespace kestra_test;
using namespace kestra;

namespace {

using Frame = std::vector<uint8_t>;

class MonitorTest : public FaxTest {
protected:
    VellLine* l = nullptr;
    void SetUp() override {
        FaxTest::SetUp();
        board({fax_channel(0)});
        l = ready(0, {"max_pagelist 2"});
        ASSERT_NE(l, nullptr);
        l->Line_state = LS_CONNECTED;
    }
    // One frame as FSK_RECV (37) or FSK_XMIT (38), folded into the line.
    void frame(bool sent, uint8_t control, uint8_t fcf, const Frame& fif = {}) {
        Frame f = {0xFF, control, fcf};
        f.insert(f.end(), fif.begin(), fif.end());
        f.push_back(0x12);
        f.push_back(0x34);
        event(sent ? 38 : 37, static_cast<uint8_t>(f.size()), f);
    }
    void event(uint8_t code, uint8_t data, const Frame& bytes = {}) {
        board().raise(0, code, data, bytes);
        ASSERT_EQ(VellLineCheckState(l, 1), 0);
    }
    // An identifier as it travels: reading order reversed, filled with spaces to 20.
    static Frame id(const std::string& text) {
        Frame f(20, ' ');
        for (size_t i = 0; i < text.size() && i < 20; ++i) f[i] = static_cast<uint8_t>(text[text.size() - 1 - i]);
        return f;
    }
};

TEST_F(MonitorTest, PhaseBOfACalledStationWithIdentifierAndCapabilities) {
    frame(true, 0x03, 0x40, id("CALLED 1"));
    frame(true, 0x13, 0x80, {0x00, 0x6E, 0x00});  // our DIS: no state change
    EXPECT_EQ(+l->Line_state, LS_CONNECTED);
    EXPECT_EQ(+l->Dis_dtc_sent, 1);
    EXPECT_EQ(+l->Dis_dtc[DIS_RECEIVER_T4], 1);
    Frame tsi = id("   5550100          ");  // three fill spaces in reading order, spaces after the number
    frame(false, 0x03, 0x43, tsi);
    EXPECT_STREQ(l->Info_res_buf.remote_id, "5550100          ");
    // DCS: bits 10, 11, 14 (9,600 bit/s V.17), 15 (fine), 17 (2,048 pels).
    frame(false, 0x03, 0x83, {0x00, 0x66, 0x01});
    EXPECT_EQ(+l->Line_state, LS_PHASE_B);
    EXPECT_EQ(+l->Dcs[DCS_RATE], 5);
    EXPECT_EQ(+l->Dcs[DCS_RESOLUTION], 1);
    EXPECT_EQ(+l->Dcs[DCS_WIDTH], 1);
    EXPECT_EQ(+l->Dcs_sent, 0);
    frame(false, 0x13, 0x42, tsi);  // the final frame of the sequence
    EXPECT_EQ(+l->Line_state, LS_PHASE_B_DONE);
    VellFaxArgs a{};
    ASSERT_EQ(VellFaxGetRemoteInfo(l, &a), 0);
    EXPECT_STREQ(a.remote.remote_id, "5550100          ");
    EXPECT_TRUE(traced("  TSI Transmitting subscriber identification ff 03 34 \"   5550100          \""));
    EXPECT_TRUE(traced("< ff 03 43 ... 12 34"));
    // The ring VellDataFSK hands out: [length][sent][frame] per frame.
    EXPECT_EQ(l->Fsk_buffer[0], 25);
    EXPECT_EQ(l->Fsk_buffer[1], 1);
}

TEST_F(MonitorTest, DisExtensionsDecodeOnlyBehindTheirExtensionBits) {
    // Bits 27 (ECM) and 41, 42 set but bit 24 clear: nothing beyond the third octet counts.
    frame(false, 0x13, 0x80, {0x00, 0x0E, 0x00, 0x04, 0x00, 0x03});
    EXPECT_EQ(+l->Line_state, LS_PHASE_B_DONE);
    EXPECT_EQ(+l->Dis_dtc[DIS_RATE], 3);
    EXPECT_EQ(+l->Dis_dtc[DIS_ECM], 0);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_200_400], 0);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_UNIT], 0);
    // With bits 24 and 32 set they do; bit 44 without 45 is the inch unit code 1.
    frame(false, 0x13, 0x80, {0x00, 0x0E, 0x80, 0x84, 0x80, 0x0B});
    EXPECT_EQ(+l->Dis_dtc[DIS_ECM], 1);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_200_400], 1);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_300_300], 1);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_400_400], 0);
    EXPECT_EQ(+l->Dis_dtc[DIS_RES_UNIT], 1);
}

TEST_F(MonitorTest, SecretsReachTheRecordButNeverTheTrace) {
    frame(false, 0x03, 0xA3, id("hunter2"));  // right-aligned as stations send them: spaces kept
    frame(false, 0x03, 0xC2, id("ext 42"));
    frame(false, 0x03, 0xA1, id("poll-me"));
    EXPECT_EQ(std::string(l->Info_res_buf.password), std::string(13, ' ') + "hunter2");
    EXPECT_EQ(std::string(l->Info_res_buf.subaddress), std::string(14, ' ') + "ext 42");
    EXPECT_EQ(std::string(l->Info_res_buf.selective_polling), std::string(13, ' ') + "poll-me");
    EXPECT_FALSE(traced("hunter2"));
    EXPECT_FALSE(traced("2retnuh"));
    EXPECT_FALSE(traced("poll-me"));
    EXPECT_TRUE(traced("  PWD Password (for transmission) \"********************\""));
    // NSF frames are kept as length and bytes.
    frame(false, 0x03, 0x20, {0xAD, 0x00, 0x44});
    EXPECT_EQ(l->Info_res_buf.nsf_nss_frame[0], 3);
    EXPECT_EQ(l->Info_res_buf.nsf_nss_frame[1], 0xAD);
    EXPECT_EQ(l->Info_res_buf.nsf_nss_frame[4], 0);
}

TEST_F(MonitorTest, ConfirmationAfterAReceivedPageAndPageResults) {
    VellFaxArgs call{};
    l->Fax_result = &call.report;
    l->Cur_mode = 0;
    l->Line_state = LS_PAGE;
    struct Page {
        Frame report;
        uint8_t answer;
    } pages[] = {
        {{0x00, 0x07, 0xD0, 0x00}, 0x8C},                          // 4 bytes: ascii 0, alt 0, total used
        {{0x01, 0x01, 0x00, 0x05, 0x00, 0x10, 0, 0, 0x02, 0x00}, 0x8C},  // 5 bad lines
        {{0x00, 0x00, 0x64, 0x00}, 0x4C},                          // RTN on a page without bad lines
    };
    for (auto& p : pages) {
        event(42, static_cast<uint8_t>(p.report.size()), p.report);
        EXPECT_EQ(+l->Page_complete, 1);
        event(35, 0x4F);  // the remote's MPS
        EXPECT_EQ(+l->Confirm, 1);
        frame(true, 0x13, p.answer);
        EXPECT_EQ(+l->Confirm, p.answer == 0x4C ? 3 : 2);
    }
    EXPECT_EQ(+l->last_pg_total, 100);
    frame(false, 0x13, 0xFB);  // DCN after the negative answer
    EXPECT_EQ(+l->Confirm, 4);
    VellPageReport& r = call.report;
    EXPECT_EQ(+r.pages, 3);
    EXPECT_EQ(+r.bad_pages, 2);  // the page with bad lines, the RTN
    auto kept = take_report(r);  // the list keeps the last two
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(+kept[0].bad_lines, 5);
    EXPECT_EQ(+kept[0].ascii_bytes, 16);
    EXPECT_EQ(+kept[0].alt_total, 0x200);
    EXPECT_EQ(+kept[0].total_lines, 256);
    EXPECT_EQ(kept[0].confirm, 0x8C);
    EXPECT_EQ(+kept[1].total_lines, 100);
    EXPECT_EQ(kept[1].confirm, 0x4C);
    EXPECT_TRUE(traced("page complete ascii bytes 16 bad 5 total 256 status 1"));
    l->Fax_result = nullptr;
}

}  // namespace
