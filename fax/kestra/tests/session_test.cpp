// Fax session control without a far end: the commands the parameter calls send, the refusals, and
// how the waits read the board's disconnect codes.
#include "fax_fixture.h"
#include "kestra/src/fax.h"

using namespace kestra_test;
using namespace kestra;

namespace {

using Bytes = std::vector<uint8_t>;

class SessionTest : public FaxTest {
protected:
    VellLine* l = nullptr;
    void SetUp() override {
        FaxTest::SetUp();
        board({fax_channel(0)});
        l = ready(0);
        ASSERT_NE(l, nullptr);
        l->Line_state = LS_CONNECTED;
        board().clear_log(0);
    }
    std::vector<sim::kestra::Command> sent(uint8_t code) {
        std::vector<sim::kestra::Command> out;
        for (auto& c : board().commands(0))
            if (c.code == code) out.push_back(c);
        return out;
    }
    static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
};

TEST_F(SessionTest, LocalIdentifierGoesOutReversedInTwentyCharacters) {
    VellFaxArgs a{};
    a.local_id = const_cast<char*>("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(VellFaxSetLocalId(l, &a), 0);
    a.local_id = const_cast<char*>("123");
    EXPECT_EQ(VellFaxSetLocalId(l, &a), 0);
    auto ids = sent(69);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].arg, 20);
    EXPECT_EQ(ids[0].data, text("YXWVUTSRQPONMLKJIHGF"));
    EXPECT_EQ(ids[1].data, text("321" + std::string(17, ' ')));
    l->country.Fixed_id = 1;
    EXPECT_EQ(VellFaxSetLocalId(l, &a), -1);
    EXPECT_EQ(+a.result.code, APIERR_BOARDCAPABILITY);
}

TEST_F(SessionTest, LongPageHeaderGoesOutInPiecesOf127) {
    VellFaxArgs a{};
    std::string format(300, 'h');
    a.hdr_font = 2;
    a.hdr_mode = 2;
    a.hdr_format = const_cast<char*>(format.c_str());
    EXPECT_EQ(VellFaxHeader(l, &a), 0);
    auto pieces = sent(98);
    ASSERT_EQ(pieces.size(), 3u);
    std::vector<int> lengths, firsts;
    for (auto& p : pieces) {
        lengths.push_back(p.arg);
        firsts.push_back(p.data.at(0));
    }
    EXPECT_EQ(lengths, (std::vector<int>{128, 128, 47}));
    EXPECT_EQ(firsts, (std::vector<int>{0x0A, 0x0A | 0x08, 0x0A | 0x08}));
}

TEST_F(SessionTest, T30ParametersFollowTheCountryAndModemTables) {
    struct Case {
        int rate, modem, max_bitrate, sent;  // -1: refused
    } cases[] = {{255, 0, 3, 3}, {1, 0, 0, 0}, {1, 2, 5, 17}, {0, 2, 5, -1}, {6, 0, 5, -1}, {2, 0, 1, 2}};
    for (auto& c : cases) {
        board().clear_log(0);
        l->country.Max_bitrate = static_cast<uint8_t>(c.max_bitrate);
        VellT30Args t{};
        t.rate = c.rate;
        t.modem = c.modem;
        t.scan = 0;
        int rc = VellFaxT30Params(l, &t);
        auto rates = sent(68);
        if (c.sent < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(+t.result.code, APIERR_BADPARAMETER);
            EXPECT_TRUE(rates.empty());
        } else {
            ASSERT_EQ(rates.size(), 1u) << c.rate;
            EXPECT_EQ(rates[0].arg, c.sent) << c.rate << " " << c.modem << " " << c.max_bitrate;
        }
    }
}

TEST_F(SessionTest, BlankLinesAndTheirRefusal) {
    VellFaxArgs a{};
    a.space_lines = -10;
    EXPECT_EQ(VellFaxSpace(l, &a), -1);
    EXPECT_EQ(+a.result.code, APIERR_BADPARAMETER);
    VellFaxArgs b{};
    b.space_mode = 1;
    EXPECT_EQ(VellFaxSpace(l, &b), 0);
    auto f = sent(87);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].data, (Bytes{11, 1 | 1 << 1, 0, 0}));
    EXPECT_EQ(+l->Last_fmt, 255);
}

TEST_F(SessionTest, CallStartSendsDateTimeAndFormatParameters) {
    SYSTEMTIME when{};
    when.wYear = 2003;
    when.wMonth = 3;
    when.wDay = 25;
    when.wHour = 8;
    when.wMinute = 27;
    when.wSecond = 10;
    plat::win32::set_wall_clock_start(when);
    VellFaxArgs a{};
    a.resolution = 1;
    a.width = 0;
    EXPECT_EQ(VellFaxBeginSendRaw(l, &a), 0);
    auto dt = sent(99);
    ASSERT_EQ(dt.size(), 1u);
    EXPECT_EQ(dt[0].data, (Bytes{0, 3, 0, 3, 2, 5, 0, 8, 2, 7, 1, 0, 3, 2, 0}));  // a Tuesday
    auto fmt = sent(65);
    ASSERT_EQ(fmt.size(), 1u);
    EXPECT_EQ(fmt[0].arg, 0x81);
    EXPECT_EQ(fmt[0].data.size(), 11u);
    EXPECT_TRUE(board().sent(0, 80));  // AUTO_XMIT
    // A station that is neither called nor calling is refused after the parameters went out.
    board().clear_log(0);
    VellFaxArgs b{};
    b.station = 42;
    EXPECT_EQ(VellFaxBeginRaw(l, &b), -1);
    EXPECT_EQ(+b.result.code, APIERR_BADPARAMETER);
    EXPECT_EQ(sent(65).size(), 1u);
    EXPECT_FALSE(board().sent(0, 80) || board().sent(0, 84));
}

TEST_F(SessionTest, WaitsReadTheDisconnectCode) {
    VellFaxArgs nowhere{};
    l->Line_state = LS_PAGE;
    EXPECT_EQ(VellFaxReceiveData(l, &nowhere), -1);  // no buffer to drain into
    EXPECT_EQ(+nowhere.result.code, APIERR_BADPARAMETER);
    VellFaxArgs idle{};
    l->Line_state = LS_IDLE;
    EXPECT_EQ(VellFaxGetRemoteInfo(l, &idle), -1);
    EXPECT_EQ(+idle.result.code, APIERR_NOTCONNECTED);
    struct Case {
        bool transmit;
        uint8_t interrupt, data;
        int rc, status_class, code;
    } cases[] = {
        {true, 14, 0, 0, 0, 0},  {true, 14, 27, -1, 4, 27}, {false, 14, 75, 0, 0, 0},
        {false, 48, 0, 0, 0, 0}, {false, 14, 3, -1, 4, 3},
    };
    for (auto& c : cases) {
        l->Line_state = c.transmit ? LS_PAGE : LS_PAGE;
        l->Disconnect = 0;
        board().raise(0, c.interrupt, c.data, {}, 500);  // the board ends the call a moment later
        VellFaxArgs a{};
        int rc = c.transmit ? VellFaxEndOfDocument(l, &a) : VellFaxEndReception(l, &a);
        EXPECT_EQ(rc, c.rc) << int(c.interrupt) << " " << int(c.data);
        EXPECT_EQ(+a.result.status_class, c.status_class);
        EXPECT_EQ(+a.result.code, c.code);
    }
}

TEST_F(SessionTest, ClearingAnOverlayTakesTheBoardsVerdictAndRestoresTheState) {
    for (uint8_t verdict : {0, 5}) {
        l->Line_state = LS_CONNECTED;
        l->Disconnect = 0;
        board().raise(0, 6, 2, {0, verdict}, 200);  // DLOAD_DONE
        VellFaxArgs a{};
        a.overlay = 3;
        a.overlay_mode = 2;
        EXPECT_EQ(VellFaxOverlay(l, &a), verdict ? -1 : 0);
        EXPECT_EQ(+a.result.code, verdict ? HNG_OVERLAY_DLOAD_ERR : 0);
        EXPECT_EQ(+l->Line_state, LS_CONNECTED);
        EXPECT_EQ(+l->overlay_page, 0);
    }
    auto downloads = sent(97);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].data, (Bytes{2, 3, 0}));
}

}  // namespace
