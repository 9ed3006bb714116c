// The page sources of a transmission (raw data, files with and without the page header, DCX, G4
// TIFF, infopacket streams) and the receive targets (buffer, raw file, DCX file, stream).
#include <algorithm>
#include <cstring>
#include <fstream>

#include "fax_fixture.h"
#include "kestra/src/fax.h"

using namespace kestra_test;
using kestra::le16;
using kestra::put16;
using kestra::put32;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class FaxPathTest : public FaxTest {
protected:
    static bool begin_send(VellLine* l, VellFaxArgs& a, int resolution) {
        a.resolution = resolution;
        return VellFaxBeginSendRaw(l, &a) == 0 && VellFaxGetRemoteInfo(l, &a) == 0 && VellFaxWaitForTraining(l, &a) == 0;
    }
    static bool begin_receive(VellLine* l, VellFaxArgs& a, int format) {
        a.data_fmt = format;
        return VellFaxSetReceiveFmt(l, &a) == 0 && VellFaxBeginReceive(l, &a) == 0 && VellFaxGetRemoteInfo(l, &a) == 0 &&
               VellFaxWaitForTraining(l, &a) == 0;
    }
    // Raw pages one after the other, each in format `format`.
    static void send_raw(VellLine* l, VellFaxArgs& a, const std::vector<Bytes>& pages, int format, int resolution) {
        if (!begin_send(l, a, resolution)) return;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i) {
                a.resolution = resolution;
                if (VellFaxNextPageRaw(l, &a) != 0) return;
            }
            a.data = const_cast<char*>(reinterpret_cast<const char*>(pages[i].data()));
            a.data_len = static_cast<int32_t>(pages[i].size());
            a.data_fmt = format;
            if (VellFaxSendData(l, &a) != 0) return;
        }
        VellFaxEndOfDocument(l, &a);
    }
    // Every page into a buffer of its own through VellFaxReceiveData.
    static std::vector<Bytes> receive_buffers(VellLine* l, VellFaxArgs& a, int format) {
        std::vector<Bytes> pages;
        if (!begin_receive(l, a, format)) return pages;
        do {
            Bytes page;
            char buf[700];
            a.data = buf;
            a.data_len = sizeof buf;
            int n;
            while ((n = VellFaxReceiveData(l, &a)) > 0) page.insert(page.end(), buf, buf + n);
            if (n < 0) break;
            pages.push_back(page);
        } while (a.more_pages);
        VellFaxEndReception(l, &a);
        return pages;
    }
    std::vector<Bytes> g3_pages(int count, int fine = 0) {
        std::vector<Page> pages;
        for (int i = 0; i < count; ++i) pages.push_back(test_page(60 + 20 * i, i, fine));
        EXPECT_TRUE(write_tiff("pages.tif", pages));
        std::vector<Bytes> raw;
        for (int i = 0; i < count; ++i) raw.push_back(raw_page("pages.tif", i));
        return raw;
    }
};

TEST_F(FaxPathTest, RawPagesIntoBuffersRawFilesAndAStream) {
    connect();
    auto pages = g3_pages(2, 1);
    // Into buffers.
    {
        VellFaxArgs s{}, r{};
        std::vector<Bytes> got;
        both([&] { send_raw(tx, s, pages, 2, 1); }, [&] { got = receive_buffers(rx, r, 2); });
        EXPECT_TRUE(ok(s.result) && ok(r.result)) << s.result.code << " " << r.result.code;
        EXPECT_EQ(got, pages);
        EXPECT_EQ(+r.resolution, 1);
        EXPECT_EQ(+r.rcv_dcs_resolution, 1);
    }
    // Into raw files with the page header.
    connect();
    {
        VellFaxArgs s{}, r{};
        std::vector<uint16_t> lines;
        both([&] { send_raw(tx, s, pages, 2, 1); },
             [&] {
                 if (!begin_receive(rx, r, 2)) return;
                 r.raw_header = 1;
                 for (int i = 0; i < 2; ++i) {
                     std::string name = "page" + std::to_string(i) + ".raw";
                     r.file = const_cast<char*>(name.c_str());
                     if (VellFaxReceiveFile(rx, &r) != 0) break;
                     lines.push_back(rx->last_pg_total);
                 }
                 VellFaxEndReception(rx, &r);
             });
        EXPECT_TRUE(ok(s.result) && ok(r.result)) << s.result.code << " " << r.result.code;
        for (int i = 0; i < 2; ++i) {
            Bytes f = read_file("page" + std::to_string(i) + ".raw");
            ASSERT_GT(f.size(), 128u);
            EXPECT_EQ(f[0], 0xBB);
            EXPECT_EQ(le16(&f[4]), 200);
            EXPECT_EQ(le16(&f[6]), 200);
            EXPECT_EQ(le16(&f[9]), 1728);
            EXPECT_EQ(le16(&f[45]), 60 + 20 * i);
            EXPECT_EQ(Bytes(f.begin() + 128, f.end()), pages[i]);
        }
    }
    // Into an infopacket stream, through the whole-call reception.
    connect();
    {
        VellInfopktArgs o{};
        o.path = const_cast<char*>("rcv.ipk");
        o.mode = const_cast<char*>("w");
        VellInfopkt* stream = VellInfopktOpen(&o);
        ASSERT_NE(stream, nullptr);
        VellFaxArgs s{}, r{};
        r.rcv_stream = stream;
        r.data_fmt = 2;
        VellFaxSetReceiveFmt(rx, &r);
        int rc = 0;
        both([&] { send_raw(tx, s, pages, 2, 1); }, [&] { rc = VellFaxReceive(rx, &r); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(take_report(r.report).size(), 2u);
        o.stream = stream;
        VellInfopktClose(&o);
        o = {};
        o.path = const_cast<char*>("rcv.ipk");
        o.mode = const_cast<char*>("r");
        o.stream = VellInfopktOpen(&o);
        std::vector<Bytes> got;
        std::vector<int> types;
        while (char* rec = VellInfopktGet(&o)) {
            int type = le16(rec);
            if (types.empty() || types.back() != type) types.push_back(type);
            if (type == IP_DOCUMENT_PARAMETERS) {
                EXPECT_EQ(rec[4], 1);
                got.emplace_back();
            }
            if (type == IP_STRIP_PARAMETERS) { EXPECT_EQ(le16(rec + 8), 2); }
            if (type == IP_PAGE_DATA) got.back().insert(got.back().end(), rec + 4, rec + le16(rec + 2));
        }
        EXPECT_TRUE(ok(o.result));
        VellInfopktClose(&o);
        EXPECT_EQ(types, (std::vector<int>{IP_DOCUMENT_PARAMETERS, IP_STRIP_PARAMETERS, IP_PAGE_DATA,
                                           IP_DOCUMENT_PARAMETERS, IP_STRIP_PARAMETERS, IP_PAGE_DATA}));
        EXPECT_EQ(got, pages);
    }
}

// A PCX page as far as the board and the DCX paths look into it: Ymax at bytes 10 and 11.
Bytes pcx_page(int lines, uint8_t seed) {
    Bytes p(128 + 300 + seed, seed);
    p[0] = 0x0A;
    put16(&p[10], static_cast<uint32_t>(lines - 1));
    return p;
}

TEST_F(FaxPathTest, DcxDocumentsTravelPageByPage) {
    connect();
    std::vector<Bytes> pages = {pcx_page(500, 1), pcx_page(700, 2)};
    Bytes dcx(4 + 4096, 0);
    put32(&dcx[0], 0x3ADE68B1);
    for (size_t i = 0; i < pages.size(); ++i) {
        put32(&dcx[4 + 4 * i], static_cast<uint32_t>(dcx.size()));
        dcx.insert(dcx.end(), pages[i].begin(), pages[i].end());
    }
    sim::kestra::write_file("send.dcx", dcx);
    VellFaxArgs s{}, r{};
    int received = 0;
    both(
        [&] {
            if (!begin_send(tx, s, 1)) return;
            s.dcx_file = wfax_fopen("send.dcx", "r", 1);
            s.first_page = 1;
            int next;
            while ((next = VellFaxNextPageDCX(tx, &s)) == 1) {
                s.first_page = 0;
                if (VellFaxSendPageDCX(tx, &s) != 0) break;
            }
            if (next == 0) VellFaxEndOfDocument(tx, &s);
            wfax_fclose(s.dcx_file);
        },
        [&] {
            if (VellFaxBeginReceive(rx, &r) != 0 || VellFaxGetRemoteInfo(rx, &r) != 0 || VellFaxWaitForTraining(rx, &r) != 0)
                return;
            r.dcx_file = wfax_fopen("rcv.dcx", "w+", 1);
            int more;
            while ((more = VellFaxRcvPageDCX(rx, &r)) >= 0) {
                ++received;
                if (more == 0) break;
            }
            wfax_fclose(r.dcx_file);
            VellFaxEndReception(rx, &r);
        });
    EXPECT_TRUE(ok(s.result) && ok(r.result)) << s.result.code << " " << r.result.code;
    EXPECT_EQ(received, 2);
    EXPECT_EQ(read_file("rcv.dcx"), dcx);  // the magic, two entries, 1,022 zero entries, the pages
}

// A damaged directory entry past 2 GB neither ends the page before it nor counts as inside the file.
TEST_F(FaxPathTest, DcxEntryPastTwoGigabytesIsOutsideTheFile) {
    connect();
    Bytes page = pcx_page(500, 1);
    Bytes dcx(4 + 4096 + page.size(), 0);
    put32(&dcx[0], 0x3ADE68B1);
    put32(&dcx[4], 4 + 4096);
    put32(&dcx[8], 0x80000000);
    std::copy(page.begin(), page.end(), dcx.begin() + 4 + 4096);
    sim::kestra::write_file("send.dcx", dcx);
    VellFaxArgs s{}, r{};
    int sent = 0;
    Bytes got;
    both(
        [&] {
            if (!begin_send(tx, s, 1)) return;
            s.dcx_file = wfax_fopen("send.dcx", "r", 1);
            s.first_page = 1;
            while (VellFaxNextPageDCX(tx, &s) == 1) {
                s.first_page = 0;
                if (VellFaxSendPageDCX(tx, &s) != 0) break;
                ++sent;
            }
            wfax_fclose(s.dcx_file);
            VellFaxAbort(tx, &s);
        },
        [&] {
            if (VellFaxBeginReceive(rx, &r) != 0 || VellFaxGetRemoteInfo(rx, &r) != 0 || VellFaxWaitForTraining(rx, &r) != 0)
                return;
            r.dcx_file = wfax_fopen("rcv.dcx", "w+", 1);
            while (VellFaxRcvPageDCX(rx, &r) > 0) {
            }
            wfax_fclose(r.dcx_file);
            got = read_file("rcv.dcx");
        });
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(+s.result.code, APIERR_FILEFORMAT);
    ASSERT_GE(got.size(), 4 + 4096 + page.size());
    EXPECT_EQ(Bytes(got.begin() + 4 + 4096, got.begin() + 4 + 4096 + static_cast<long>(page.size())), page);
}

TEST_F(FaxPathTest, G4TiffPagesAndFilesWithThePageHeader) {
    connect();
    Page page = test_page(150, 4, 1);
    ASSERT_TRUE(write_tiff("g4.tif", {page}, {COMPRESSION_CCITTFAX4, false, FILLORDER_MSB2LSB, false, 0}));
    VellFaxArgs s{}, r{};
    std::vector<Bytes> got;
    both([&] { send_tiff(tx, "g4.tif", s); }, [&] { got = receive_buffers(rx, r, 18); });
    EXPECT_TRUE(ok(s.result) && ok(r.result)) << s.result.code << " " << r.result.code;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], raw_page("g4.tif", 0));
    int t6_formats = 0;
    for (auto& c : board().commands(0))
        if (c.code == 87 && !c.data.empty() && c.data[0] == 18) ++t6_formats;
    EXPECT_GE(t6_formats, 1);

    // A raw file whose page header announces the page; a short file that only starts like one.
    connect();
    Bytes data = g3_pages(1)[0];
    uint8_t header[kestra::kRawHeader];
    kestra::raw_header_build(header, 1, 0);
    Bytes with(sizeof header + data.size());
    std::copy(header, header + sizeof header, with.begin());
    std::copy(data.begin(), data.end(), with.begin() + sizeof header);
    sim::kestra::write_file("with.raw", with);
    Bytes lookalike(100, 0x11);
    lookalike[0] = 0xBB;
    sim::kestra::write_file("short.raw", lookalike);
    s = {};
    r = {};
    both(
        [&] {
            if (!begin_send(tx, s, 0)) return;
            s.raw_header = 1;
            s.data_fmt = 2;
            s.file = const_cast<char*>("with.raw");
            if (VellFaxSendFile(tx, &s) != 0) return;
            s.resolution = 0;
            if (VellFaxNextPageRaw(tx, &s) != 0) return;
            s.file = const_cast<char*>("short.raw");
            if (VellFaxSendFile(tx, &s) != 0) return;
            VellFaxEndOfDocument(tx, &s);
        },
        [&] { got = receive_buffers(rx, r, 2); });
    EXPECT_TRUE(ok(s.result) && ok(r.result)) << s.result.code << " " << r.result.code;
    EXPECT_EQ(got, (std::vector<Bytes>{data, lookalike}));
    bool announced = false;
    for (auto& c : board().commands(0))
        announced |= c.code == 87 && c.data == Bytes{2, 1, 0, 0};
    EXPECT_TRUE(announced);
}

TEST_F(FaxPathTest, StreamOfParameterAndDataRecords) {
    connect({"max_pagelist 4"});
    auto pages = g3_pages(2);
    Bytes mem;
    auto record = [&](int type, const Bytes& payload) {
        Bytes rec(4);
        put16(&rec[0], static_cast<uint32_t>(type));
        put16(&rec[2], static_cast<uint32_t>(payload.size() + 4));
        rec.insert(rec.end(), payload.begin(), payload.end());
        mem.insert(mem.end(), rec.begin(), rec.end());
    };
    record(32510, {1, 2, 3});  // a user record before the first: skipped
    record(IP_DOCUMENT_PARAMETERS, {0, 0, 0});
    record(IP_STRIP_PARAMETERS, {0, 0, 0, 0, 2, 0});
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i) record(IP_DOCUMENT_PARAMETERS, {0, 0, 0});
        for (size_t at = 0; at < pages[i].size(); at += 1000)
            record(IP_PAGE_DATA, Bytes(pages[i].begin() + static_cast<long>(at),
                                       pages[i].begin() + static_cast<long>(std::min(at + 1000, pages[i].size()))));
    }
    VellInfopktArgs m{};
    m.mem = reinterpret_cast<char*>(mem.data());
    m.mem_size = static_cast<int32_t>(mem.size());
    VellInfopkt* stream = VellInfopktOpenMem(&m);
    VellFaxArgs s{}, r{};
    s.send_stream = stream;
    int rc = -1;
    std::vector<Bytes> got;
    both([&] { rc = VellFaxSend(tx, &s); }, [&] { got = receive_buffers(rx, r, 2); });
    EXPECT_EQ(rc, 0) << s.result.status_class << "," << s.result.code;
    EXPECT_EQ(got, pages);
    EXPECT_EQ(+s.report.pages, 2);
    take_report(s.report);
    m.stream = stream;
    VellInfopktClose(&m);
}

}  // namespace
