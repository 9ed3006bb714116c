// Infopacket streams over files and memory: record limits, INDIR nesting, the record given back,
// memory buffers handed out by a callback, bad records, and the document set-up of a send.
#include <cstring>

#include "fax_fixture.h"
#include "kestra/src/fax.h"

using namespace kestra_test;
using kestra::le16;
using kestra::put16;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes record(int type, size_t length, uint8_t fill = 0) {
    Bytes r(length, fill);
    put16(&r[0], static_cast<uint32_t>(type));
    put16(&r[2], static_cast<uint32_t>(length));
    return r;
}
Bytes named(int type, const std::string& name) {
    Bytes r = record(type, 4 + name.size() + 1);
    std::memcpy(&r[4], name.c_str(), name.size() + 1);
    return r;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class InfopktTest : public KestraTest {
protected:
    VellInfopktArgs open(const std::string& path, int mode = 0) {
        VellInfopktArgs a{};
        a.path = const_cast<char*>(path.c_str());
        a.mode = const_cast<char*>("r");
        a.get_mode = mode;
        a.stream = VellInfopktOpen(&a);
        return a;
    }
    static std::vector<int> types(VellInfopktArgs& a) {
        std::vector<int> out;
        while (char* rec = VellInfopktGet(&a)) out.push_back(le16(rec + 2) == 29999 ? 29999 : le16(rec));
        return out;
    }
    static void close(VellInfopktArgs& a) { VellInfopktClose(&a); }
};

TEST_F(InfopktTest, RecordLengthsFromFourTo29999AndBadOnesSkipped) {
    sim::kestra::write_file("s.ipk", join({record(32510, 4), record(32511, 29999, 7), record(32512, 30000),
                                           record(32513, 6)}));
    auto a = open("s.ipk");
    ASSERT_NE(a.stream, nullptr);
    EXPECT_EQ(types(a), (std::vector<int>{32510, 29999}));
    EXPECT_EQ(+a.result.code, APIERR_FILEFORMAT);
    EXPECT_TRUE(traced("Skipping infopkt of bad length 30000"));
    a.result = {};
    EXPECT_EQ(types(a), (std::vector<int>{32513}));  // the record after the bad one
    EXPECT_EQ(+a.result.status_class, 0);
    close(a);
    // A file that ends inside a record.
    Bytes cut = record(32490, 50);
    cut.resize(30);
    sim::kestra::write_file("cut.ipk", cut);
    auto b = open("cut.ipk");
    EXPECT_EQ(VellInfopktGet(&b), nullptr);
    EXPECT_EQ(+b.result.code, APIERR_FILEFORMAT);
    EXPECT_TRUE(traced("EOF reading infopkt data"));
    close(b);
}

TEST_F(InfopktTest, IndirFilesNestThreeDeep) {
    sim::kestra::write_file("c.ipk", record(32492, 5));
    sim::kestra::write_file("b.ipk", join({named(IP_INDIR, "c.ipk"), record(32491, 4)}));
    sim::kestra::write_file("a.ipk", join({record(32490, 4), named(IP_INDIR, "b.ipk"), record(32494, 10)}));
    auto a = open("a.ipk");
    EXPECT_EQ(types(a), (std::vector<int>{32490, 32492, 32491, 32494}));
    EXPECT_TRUE(ok(a.result));
    close(a);
    // Returned unfollowed in get mode 2.
    auto two = open("a.ipk", 2);
    EXPECT_EQ(types(two), (std::vector<int>{32490, IP_INDIR, 32494}));
    close(two);
    // A fourth level is too deep.
    sim::kestra::write_file("d.ipk", named(IP_INDIR, "a.ipk"));
    sim::kestra::write_file("c.ipk", named(IP_INDIR, "d.ipk"));
    auto deep = open("a.ipk");
    EXPECT_EQ(types(deep), (std::vector<int>{32490}));
    EXPECT_EQ(+deep.result.code, APIERR_INFOPKT_NESTING);
    EXPECT_TRUE(traced("Infopkt INDIR files nested more than 3 deep"));
    close(deep);
}

TEST_F(InfopktTest, OneRecordCanBeGivenBack) {
    sim::kestra::write_file("s.ipk", join({record(32490, 4), record(32491, 4)}));
    auto a = open("s.ipk");
    char* first = VellInfopktGet(&a);
    a.packet = first;
    EXPECT_EQ(VellInfopktUnget(&a), 0);
    EXPECT_EQ(VellInfopktUnget(&a), -1);
    EXPECT_EQ(VellInfopktGet(&a), first);
    EXPECT_EQ(le16(VellInfopktGet(&a)), 32491);
    close(a);
}

// Hands out a 100-byte stream 40 bytes at a time.
char g_data[100];
void next_forty(VellInfopkt*, int, int to, VellInfopktMem* d, int* size, int) {
    int left = static_cast<int>(sizeof g_data) - to;
    d->buffer = g_data + to;
    *size = left < 0 ? 0 : left > 40 ? 40 : left;
}

TEST_F(InfopktTest, MemoryStreamReadsARecordThroughThreeBuffers) {
    Bytes r = record(32490, 100);
    for (size_t i = 4; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
    std::memcpy(g_data, r.data(), r.size());
    VellInfopktArgs a{};
    a.mem = g_data;
    a.mem_size = 40;
    a.mem_func = next_forty;
    a.stream = VellInfopktOpenMem(&a);
    ASSERT_NE(a.stream, nullptr);
    char* rec = VellInfopktGet(&a);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Bytes(rec, rec + 100), r);
    EXPECT_EQ(VellInfopktGet(&a), nullptr);
    EXPECT_TRUE(ok(a.result));
    close(a);
    // Without a callback a write beyond the buffer is cut, traced and fails.
    char small[8];
    VellInfopktArgs w{};
    w.mem = small;
    w.mem_size = sizeof small;
    w.mem_len_given = 1;
    w.stream = VellInfopktOpenMem(&w);
    Bytes big = record(32490, 12);
    w.packet = reinterpret_cast<char*>(big.data());
    EXPECT_EQ(VellInfopktPut(&w), -1);
    EXPECT_TRUE(traced("Out of buffer space writing to memory infopkt."));
    close(w);
}

class DocumentSetupTest : public FaxTest {};

TEST_F(DocumentSetupTest, FirstRecordMustSetTheDocument) {
    board({fax_channel(0)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    Bytes page_params = record(IP_PAGE_PARAMETERS, 12);
    Bytes doc = record(IP_DOCUMENT_PARAMETERS, 7);
    doc[4] = 1;
    doc[5] = 2;
    struct Case {
        const char* what;
        Bytes stream;
        int rc, code;
    } cases[] = {
        {"page parameters first", join({page_params, doc}), -1, APIERR_FILEFORMAT},
        {"an unknown record, then the document", join({record(32300, 6), doc, page_params}), 0, 0},
        {"a document record too short", join({record(IP_DOCUMENT_PARAMETERS, 5)}), -1, APIERR_FILEFORMAT},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        l->Line_state = 2;
        VellInfopktArgs m{};
        m.mem = reinterpret_cast<char*>(c.stream.data());
        m.mem_size = static_cast<int32_t>(c.stream.size());
        m.stream = VellInfopktOpenMem(&m);
        VellFaxArgs a{};
        a.send_stream = m.stream;
        EXPECT_EQ(VellFaxBeginSend(l, &a), c.rc);
        EXPECT_EQ(+a.result.code, c.code);
        if (c.rc == 0) {
            EXPECT_EQ(+l->Resolution_file, 1);
            EXPECT_EQ(+l->Width_file, 2);
            EXPECT_TRUE(board().sent(0, 90));  // the page parameters
        }
        VellInfopktClose(&m);
    }
    EXPECT_TRUE(traced("1st infopkt in stream not DOCUMENT_PARAMETERS or BFT"));
    EXPECT_TRUE(traced("Skipping infopkt of type 32300"));
}

}  // namespace
