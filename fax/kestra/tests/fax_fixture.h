// Two fax channels of one board joined by a call: channel 0 calls, channel 1 answers; each side of a
// fax then runs on a thread of its own, as the telephony provider runs them.
#pragma once

#include <functional>

#include "fixture.h"
#include "tiffkit.h"

namespace kestra_test {

// A channel whose firmware does fax with format parameters, T.6, two-dimensional coding, PCX pages,
// overlays, subaddresses, the higher resolutions and page headers.
inline sim::kestra::ChannelDesc fax_channel(int unit) {
    sim::kestra::ChannelDesc s = channel(unit);
    s.firmware_present = true;
    s.features = {0x7C, 0x00, 0x33, 0x81, 0x01};
    return s;
}

inline bool ok(const VellResult& r) { return r.status_class == 0 && r.code == 0; }

// The page results of a whole call, copied out of the list the caller frees.
inline std::vector<PAGE_RES> take_report(VellPageReport& report) {
    std::vector<PAGE_RES> out;
    for (PAGE_RES* page = report.first; page;) {
        out.push_back(*page);
        PAGE_RES* next = page->next;
        _wh_free_func(page, 0, 10);
        page = next;
    }
    report.first = report.last = nullptr;
    return out;
}

class FaxTest : public KestraTest {
protected:
    VellLine* tx = nullptr;
    VellLine* rx = nullptr;

    void SetUp() override {
        KestraTest::SetUp();
        catch_tiff_errors();
    }

    // A fresh board (two fax channels unless told otherwise) and a call from channel 0 to channel 1.
    void connect(std::vector<std::string> config = {}, std::vector<sim::kestra::ChannelDesc> channels = {}) {
        for (VellLine* l : {tx, rx})
            if (l) drop(l);
        tx = rx = nullptr;
        board(channels.empty() ? std::vector<sim::kestra::ChannelDesc>{fax_channel(0), fax_channel(1)} : channels);
        board().route("555", 1);
        config.push_back("v_timeout 0");
        tx = ready(0, config);
        rx = ready(1, config);
        ASSERT_NE(tx, nullptr);
        ASSERT_NE(rx, nullptr);
        VellCallArgs detect{};
        detect.timeout = -1;  // ring detection stays on
        VellLineWaitForCall(rx, &detect);
        plat::win32::Thread answer([&] {
            VellCallArgs wait{}, pick_up{};
            VellLineWaitForCall(rx, &wait);
            if (wait.result.code == WAIT_FOR_CALL_OK) VellLineAnswer(rx, &pick_up);
        });
        VellCallArgs call{};
        call.dial_string = const_cast<char*>("555");
        call.cp_mode = 2;
        VellLineOriginateCall(tx, &call);
        answer.join();
        ASSERT_EQ(+tx->Line_state, 2);
        ASSERT_EQ(+rx->Line_state, 2);
    }

    // The sending side on this thread, the receiving side on another.
    static void both(const std::function<void()>& send, const std::function<void()>& receive) {
        plat::win32::Thread r(receive);
        send();
        EXPECT_TRUE(r.join());
    }

    // The telephony provider's TIFF send: pages while the next-page call finds one, then the end.
    static int send_tiff(VellLine* l, const std::string& path, VellFaxArgs& a, const char* id = "+1 555 0100") {
        VellTiffArgs t{};
        t.path = const_cast<char*>(path.c_str());
        t.mode = const_cast<char*>("r");
        a.send_tiff = t.tiff = VellTiffOpen(&t);
        if (!a.send_tiff) {
            a.result = t.result;
            return -1;
        }
        a.local_id = const_cast<char*>(id);
        VellFaxSetLocalId(l, &a);
        int rc = -1;
        if (VellFaxBeginSendTiff(l, &a) == 0 && VellFaxGetRemoteInfo(l, &a) == 0 && VellFaxWaitForTraining(l, &a) == 0) {
            int next;
            while ((next = VellFaxNextPageTiff(l, &a)) >= 1)
                if (VellFaxSendPageTiff(l, &a) < 0) break;
            if (next == 0) rc = VellFaxEndOfDocument(l, &a);
        }
        VellTiffClose(&t);
        a.send_tiff = nullptr;
        return rc;
    }

    // The telephony provider's TIFF reception in format `format`; the pages it took.
    static int receive_tiff(VellLine* l, const std::string& path, VellFaxArgs& a, int format = 3,
                            const char* id = "+44 20 7946 0000") {
        VellTiffArgs t{};
        t.path = const_cast<char*>(path.c_str());
        t.mode = const_cast<char*>("w");
        a.rcv_tiff = t.tiff = VellTiffOpen(&t);
        if (!a.rcv_tiff) {
            a.result = t.result;
            return -1;
        }
        a.data_fmt = format;
        VellFaxSetReceiveFmt(l, &a);
        a.local_id = const_cast<char*>(id);
        VellFaxSetLocalId(l, &a);
        int pages = 0;
        if (VellFaxBeginReceive(l, &a) == 0 && VellFaxGetRemoteInfo(l, &a) == 0 && VellFaxWaitForTraining(l, &a) == 0) {
            int more;
            do {
                more = VellFaxRcvPageTiff(l, &a);
                if (more >= 0) ++pages;
            } while (more > 0);
        }
        VellFaxArgs end{};
        VellFaxEndReception(l, ok(a.result) ? &a : &end);
        VellTiffClose(&t);
        a.rcv_tiff = nullptr;
        return pages;
    }
};

}  // namespace kestra_test
