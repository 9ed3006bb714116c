// T.434 attributes: tag names, messages written byte for byte, read back, and messages built by
// hand, well formed and not.
#include <cstdio>
#include <string>

#include "fixture.h"

using namespace kestra_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as the long length form wants it: 12 becomes 00 00 00 0C.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// An item as the writer writes it: the tag and the five-byte length form.
Bytes tlv(uint8_t tag, const Bytes& content) {
    // 0x84 announces four length bytes, so tlv(0x19, text("b")) gives 19 84 00 00 00 01 62. The
    // overhead is six bytes whatever the content, and the cuts in the test of shortened messages
    // count on that.
    Bytes out = {tag, 0x84};
    auto l = be32(static_cast<uint32_t>(content.size()));
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// Joins the parts in order and adds no framing, so the result can be the content of a tlv or a
// whole message.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the parse callback was handed, one line per call.
std::vector<std::string> g_seen;
// Below zero the callback lets the parse run to its end. Otherwise it stops the parse on the call
// that brings g_seen above this many lines: 1 stops at the second line.
int g_stop_at = -1;

// The kind decides how value is to be read: a number held in the pointer, a time, a string or an
// open file. Each branch formats one line, so a test can compare the whole run of calls with a
// list of strings.
int seen(int tag, int kind, int len, const void* value, int) {
    char line[160];
    if (kind == 2) {
        // For kind 2 the number is the pointer's own value, not something it points to, so it must
        // not be dereferenced.
        std::snprintf(line, sizeof line, "%02X int %lu", tag, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    } else if (kind == 24) {
        auto* t = static_cast<const VellT434Time*>(value);
        std::snprintf(line, sizeof line, "%02X time %d %d %d %d:%d zone %d", tag, t->year, t->month, t->day, t->hour,
                      t->minute, t->zone);
    } else if (kind == 254) {
        std::snprintf(line, sizeof line, "%02X end", tag);
    } else if (kind == 3 || kind == 4 || kind == 6 || kind == 25) {
        // value is a FILE* here. Reading len bytes checks both the position and the length the
        // parser reports, and the resize keeps only what the file really gave.
        if (tag == 0xBE) {  // the content comes as the file at the data
            std::string data(static_cast<size_t>(len), '\0');
            size_t got = std::fread(data.data(), 1, data.size(), static_cast<FILE*>(const_cast<void*>(value)));
            data.resize(got);
            std::snprintf(line, sizeof line, "BE data %d %s", kind, data.c_str());
        } else {
            // len is printed but does not bound the text, so this relies on the string having a
            // terminating zero.
            std::snprintf(line, sizeof line, "%02X %d %d:%s", tag, kind, len, static_cast<const char*>(value));
        }
    } else {
        // Other kinds, such as 255, show only kind and length. The content stays unread, which the
        // "unread indefinite item" case needs.
        std::snprintf(line, sizeof line, "%02X file %d %d", tag, kind, len);
    }
    g_seen.emplace_back(line);
    // The line is stored before this test, so the call that stops the parse is in g_seen too.
    // Nonzero ends the parse as a user abort.
    return g_stop_at >= 0 && static_cast<int>(g_seen.size()) > g_stop_at;
}

// The values the emit callback hands out.
struct Values {
    // More than one name makes supply announce a continuation; an empty list leaves the 0xA0 item
    // out.
    std::vector<std::string> names = {"a.txt"};
    size_t next_name = 0;
    // 70000 is 0x011170, so the written integer takes three bytes: 01 11 70.
    uint32_t size = 70000;
    // The zone comes first and the year last, with months from 0 and years from 1900: this is 1
    // January 1999, 12:30. A zone of 32000 is written as no zone at all.
    VellT434Time created{32000, 0, 30, 12, 1, 0, 99};
    std::string content = "HELLO";
    std::string account;
    // Tag at which supply aborts; 0 turns the abort off.
    int abort_at = 0;
};
Values g_values;

// Emit callback. It returns pointers into g_values, so those values must stay unchanged while the
// message is being written. A null return leaves the item out, except together with a length of
// -1. It supplies nothing for 0x9C, yet the expected messages carry that item: 07 80 for version 1
// and 06 40 for version 2.
void* supply(int tag, int kind, void* file, int* len, int) {
    Values& v = g_values;
    // Checked before the switch so that any tag can be the one that aborts. The length of -1 is
    // what tells an abort from an item left out, since both return null.
    if (v.abort_at && tag == v.abort_at) {
        *len = -1;
        return nullptr;
    }
    switch (tag) {
    case 0xA0:
        // Covers an empty list as well as a call made after the last name was handed out.
        if (v.next_name >= v.names.size()) return nullptr;
        *len = static_cast<int>(v.names[v.next_name].size());
        // Bit 31 of the length says that another name follows. With {"a.txt", "b"} the lengths are
        // 0x80000005 and then 1.
        if (v.next_name + 1 < v.names.size()) *len |= static_cast<int>(0x80000000u);
        // The index moves on here, so each call for 0xA0 hands out the next name.
        return const_cast<char*>(v.names[v.next_name++].c_str());
    case 0x83:
        if (v.account.empty()) return nullptr;
        *len = static_cast<int>(v.account.size());
        return v.account.data();
    case 0x84: return &v.created;
    case 0x8D: return &v.size;
    case 0xBE:
        // The content is not returned as a buffer: the callback writes it into the file itself,
        // and the non-null return says it did. Empty content has to return null before anything is
        // written.
        if (kind != 255 || v.content.empty()) return nullptr;
        std::fwrite(v.content.data(), 1, v.content.size(), static_cast<FILE*>(file));
        return file;
    default: return nullptr;
    }
}

class T434Test : public KestraTest {
protected:
    // These globals outlive a single test, so what one test changed would otherwise leak into the
    // next.
    void SetUp() override {
        KestraTest::SetUp();
        g_seen.clear();
        g_stop_at = -1;
        g_values = Values{};
    }

    // Writes a message to msg.bin with supply as the callback and returns the bytes that landed in
    // the file. rc and result are optional, for tests that expect a failure.
    static Bytes emit(int version, int* rc = nullptr, VellResult* result = nullptr, int short_year = 0) {
        FILE* f = std::fopen("msg.bin", "w+b");
        VellT434Args a{};
        a.file = f;
        a.emit_func = supply;
        a.version = version;
        a.short_year = short_year;
        int r = VellT434EmitFile(&a);
        if (rc) *rc = r;
        if (result) *result = a.result;
        // Closing flushes the buffered output, so it has to come before read_back opens the same
        // file.
        std::fclose(f);
        return read_back();
    }
    static Bytes read_back() {
        std::ifstream in("msg.bin", std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Parses `bytes`; the result's code, 0 when it passed.
    static int parse(const Bytes& bytes, VellT434Args* out = nullptr) {
        sim::kestra::write_file("in.bin", bytes);
        FILE* f = std::fopen("in.bin", "rb");
        VellT434Args a{};
        a.file = f;
        a.parse_func = seen;
        int rc = VellT434ParseFile(&a);
        std::fclose(f);
        if (out) *out = a;
        // Checked on each parse: a nonzero return comes with a filled result, and a zero return
        // with an empty one.
        EXPECT_EQ(rc != 0, a.result.status_class != 0 || a.result.code != 0);
        // A status class other than error is moved up by 100, so a user abort cannot be mistaken
        // for an error code.
        return rc ? (a.result.status_class == WH_STATUS_ERROR ? a.result.code : 100 + a.result.status_class) : 0;
    }
    // A message around the attributes as the writer frames it.
    static Bytes message(const Bytes& attributes) { return tlv(0x77, tlv(0x30, attributes)); }
};

TEST_F(T434Test, TagNames) {
    // Bit 0x20 drives the suffixes: 0xA1 is 0x81 with the bit set and gains " Constructed", while
    // 0xDE lacks it and gains " Primitive". 0x77 has the bit and keeps its plain name.
    struct Case {
        int tag;
        const char* name;
    } cases[] = {
        {0x81, "T434_permitted_actions"}, {0xA1, "T434_permitted_actions Constructed"},
        {0x30, "ASN1_Sequence Constructed"}, {0x21, "ASN1_Boolean Constructed"}, {0xDE, "ASN1_end_of_seq Primitive"},
        {0xE0, "Unknown(0xe0)"}, {0x77, "T434_binary_msg"}, {0xBE, "T434_data_file_content"},
    };
    char buf[64];
    for (auto& c : cases) {
        VellT434Args a{};
        a.tag = c.tag;
        EXPECT_STREQ(VellT434TagName(&a), c.name) << c.tag;
        // The buffer's address travels in a 32-bit field, so this needs a build whose addresses
        // fit in 32 bits. The name must be the same with a buffer and without one.
        a.user_arg = static_cast<int32_t>(reinterpret_cast<uintptr_t>(buf));
        const char* own = VellT434TagName(&a);
        EXPECT_STREQ(own, c.name);
    }
}

TEST_F(T434Test, VersionOneMessageByteForByte) {
    // Two names exercise the continuation bit; both must end up inside one 0xA0 item.
    g_values.names = {"a.txt", "b"};
    Bytes got = emit(1);
    // In version 1 the file content sits in a 0x28 item, behind a 0x06 item and under tag 0x81.
    // Version 2 uses a plain 0x04 item instead.
    Bytes want = message(cat({
        tlv(0x9C, {0x07, 0x80}),
        tlv(0xA0, cat({tlv(0x19, text("a.txt")), tlv(0x19, text("b"))})),
        tlv(0x84, text("199901011230")),
        tlv(0x8D, {0x01, 0x11, 0x70}),
        tlv(0xBE, tlv(0x28, cat({tlv(0x06, {0x28, 0xC2, 0x7B, 0x05, 0x03}), tlv(0x81, text("HELLO"))}))),
    }));
    EXPECT_EQ(got, want);

    VellT434Args a{};
    EXPECT_EQ(parse(got, &a), 0);
    // The version in the arguments was 0 before the call, so the parse itself set it.
    EXPECT_EQ(a.version, 1);
    // The list gives one line per name and then its own end. The content is reported as kind 4
    // with its wrapping removed, just as in version 2.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"9C 3 2:\a\x80", "A0 25 5:a.txt", "A0 25 1:b", "A0 end",
                                                "84 time 99 0 1 12:30 zone 32000", "8D int 70000", "BE data 4 HELLO",
                                                "77 end"}));
}

TEST_F(T434Test, VersionTwoMessageByteForByte) {
    g_values.created = {90, 0, 5, 23, 31, 11, 103};  // 31 December 2003, 23:05, 1 h 30 east
    g_values.account = "acct";
    // Version 0 is accepted and gives the version 2 form, as the parse confirms below.
    Bytes got = emit(0);
    // The zone of 90 minutes becomes +0130, month 11 becomes 12 and year 103 becomes 2003.
    Bytes want = message(cat({
        tlv(0x9C, {0x06, 0x40}),
        tlv(0xA0, tlv(0x19, text("a.txt"))),
        tlv(0x83, text("acct")),
        tlv(0x84, text("200312312305+0130")),
        tlv(0x8D, {0x01, 0x11, 0x70}),
        tlv(0xBE, tlv(0x04, text("HELLO"))),
    }));
    EXPECT_EQ(got, want);
    VellT434Args a{};
    EXPECT_EQ(parse(got, &a), 0);
    EXPECT_EQ(a.version, 2);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"9C 3 2:\x06@", "A0 25 5:a.txt", "A0 end", "83 25 4:acct",
                                                "84 time 103 11 31 23:5 zone 90", "8D int 70000", "BE data 4 HELLO",
                                                "77 end"}));
}

TEST_F(T434Test, ShortYearsRoundTripThroughTheirPivot) {
    g_values.created = {0, 0, 0, 0, 2, 6, 105};  // 2 July 2005, 00:00 UTC
    // Without content the 0xBE item is missing from the expected bytes.
    g_values.content.clear();
    Bytes got = emit(2, nullptr, nullptr, 1);
    // With short_year set, 105 is written as 05, and a zone of 0 as Z.
    EXPECT_EQ(got, message(cat({tlv(0x9C, {0x06, 0x40}), tlv(0xA0, tlv(0x19, text("a.txt"))),
                                tlv(0x84, text("0507020000Z")), tlv(0x8D, {0x01, 0x11, 0x70})})));
    EXPECT_EQ(parse(got), 0);
    EXPECT_EQ(g_seen[3], "84 time 105 6 2 0:0 zone 0");
}

TEST_F(T434Test, LeftOutItemsLeaveNothingBehindTheMessage) {
    g_values.names.clear();
    g_values.content.clear();
    g_values.size = 7;
    Bytes got = emit(1);
    // The whole file is compared, so a tag or length left over from the omitted name list or
    // content would show. The size 7 needs one byte only.
    EXPECT_EQ(got, message(cat({tlv(0x9C, {0x07, 0x80}), tlv(0x84, text("199901011230")), tlv(0x8D, {0x07})})));
}

TEST_F(T434Test, EmitRefusalsAndAbort) {
    VellT434Args a{};
    a.version = 3;
    FILE* f = std::fopen("msg.bin", "w+b");
    a.file = f;
    EXPECT_EQ(VellT434EmitFile(&a), 1);
    EXPECT_EQ(a.result.code, APIERR_BADPARAMETER);
    std::fclose(f);
    // The names item comes before 0x84, so the abort strikes when part of the message has already
    // been produced.
    g_values.abort_at = 0x84;
    int rc = 0;
    VellResult r{};
    // The returned bytes are ignored because an aborted message has no defined content here; only
    // the return code and the result matter.
    emit(2, &rc, &r);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(r.status_class, WH_STATUS_USER_TERMINATED);
    EXPECT_TRUE(traced("User abort of Emit."));
}

TEST_F(T434Test, HandBuiltMessagesThatParse) {
    // In the first case 81 0F is a length of 15 in one extra byte and 82 00 0B is 11 in two: the
    // string takes 5 bytes and the integer 6, and the sequence's own header adds 4. In the second,
    // 80 leaves the length open, and each 00 00 pair closes one level, the sequence first.
    struct Case {
        const char* name;
        Bytes bytes;
        // The compatibility case has no 0x30 sequence: the attributes stand directly in the
        // message, each around an inner typed item, and no "77 end" is reported for it.
        std::vector<std::string> seen;
        const char* trace;
    } cases[] = {
        {"short and long lengths",
         {0x77, 0x81, 0x0F, 0x30, 0x82, 0x00, 0x0B, 0x83, 0x03, 'a', 'b', 'c', 0x8D, 0x83, 0x00, 0x00, 0x01, 0x2A},
         {"83 25 3:abc", "8D int 42", "77 end"},
         nullptr},
        {"indefinite message and sequence",
         {0x77, 0x80, 0x30, 0x80, 0x8A, 0x01, 'z', 0x00, 0x00, 0x00, 0x00},
         {"8A 25 1:z", "77 end"},
         nullptr},
        {"compatibility mode",
         cat({{0x77, 0x15, 0x83, 0x05, 0x19, 0x03, 'a', 'b', 'c', 0x84, 0x0C, 0x18, 0x0A}, text("9901021230")}),
         {"83 25 3:abc", "84 time 99 0 2 12:30 zone 32000"},
         "T434 compatibility mode in use."},
        {"zone",
         cat({message(tlv(0x85, text("199901011230+0130")))}),
         {"85 time 99 0 1 12:30 zone 90", "77 end"},
         nullptr},
        {"constructed bit",
         {0x77, 0x07, 0x30, 0x05, 0xAD, 0x03, 0x01, 0x00, 0x00},
         {"8D int 65536", "77 end"},
         "Tag AD has incorrect constructed bit. Treating as tag 8D."},
        {"callback attribute and external",
         cat({message(cat({tlv(0xA2, text("xy")), tlv(0xBE, tlv(0x28, cat({tlv(0x06, {1}), tlv(0xA0, tlv(0x04, text("Q")))})))}))}),
         {"A2 file 255 2", "BE data 4 Q", "77 end"},
         nullptr},
    };
    for (auto& c : cases) {
        // SetUp runs once per test, not per case, so lines and traces must be cleared here.
        g_seen.clear();
        trace_lines().clear();
        EXPECT_EQ(parse(c.bytes), 0) << c.name;
        EXPECT_EQ(g_seen, c.seen) << c.name;
        if (c.trace) {
            EXPECT_TRUE(traced(c.trace)) << c.name;
        }
    }
}

TEST_F(T434Test, MalformedMessagesGiveTheirErrorAndReadNothingPast) {
    // In "length past its sequence" the four characters are in the file and in the message, but
    // the sequence's 2 bytes are used up by the item's tag and length. The enclosing length must
    // therefore be checked, not just the file's end. FF FF FF FF would turn into -1 in a signed
    // 32-bit length.
    struct Case {
        const char* name;
        Bytes bytes;
        // One row differs from the rest: an indefinite item passed to the callback as a file and
        // left unread gives APIERR_UNCLASSIFIED.
        int code;
        const char* trace;
    } cases[] = {
        {"not a message", {0x30, 0x00}, APIERR_FILEFORMAT, "Starting tag in file is 30, must be 77"},
        {"empty", {}, APIERR_FILEFORMAT, "Error reading tag length from file."},
        {"high tag form", {0x7F, 0x00}, APIERR_FILEFORMAT, "Illegal tag value 7F read from file."},
        {"five length bytes", {0x77, 0x85, 0, 0, 0, 0, 1}, APIERR_FILEFORMAT, "Tag length contains too many bytes 5"},
        {"cut in its length", {0x77, 0x84, 0, 0}, APIERR_FILEFORMAT, "Error reading tag length from file."},
        {"length past its sequence and the file", {0x77, 0x05, 0x30, 0x03, 0x83, 0x10, 'a', 'b'}, APIERR_FILEFORMAT, "beyond the data"},
        {"length past its sequence", {0x77, 0x08, 0x30, 0x02, 0x83, 0x04, 'a', 'b', 'c', 'd'}, APIERR_FILEFORMAT,
         "beyond the data"},
        {"huge length", {0x77, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, APIERR_FILEFORMAT, "beyond the data"},
        {"primitive indefinite", {0x77, 0x80, 0x30, 0x80, 0x83, 0x80, 0, 0}, APIERR_FILEFORMAT,
         "Primitive tag length uses indefinite form."},
        {"end of contents with a length", {0x77, 0x80, 0x30, 0x80, 0x00, 0x01, 0x00}, APIERR_FILEFORMAT,
         "Illegal EndOfContents tag 00."},
        {"integer too long", cat({message(tlv(0x8D, {1, 2, 3, 4, 5}))}), APIERR_FILEFORMAT,
         "Integer in file contains too many bytes."},
        {"unknown tag", cat({message(tlv(0x87, {1}))}), APIERR_FILEFORMAT, "Tag value 87 unknown."},
        {"bad time", cat({message(tlv(0x84, text("1999")))}), APIERR_FILEFORMAT, "Illegal time specification '1999'"},
        {"bad zone", cat({message(tlv(0x84, text("199901011230+01305")))}), APIERR_FILEFORMAT,
         "Illegal time specification '199901011230+01305'"},
        {"wrong thing in a list", cat({message(tlv(0xA0, tlv(0x02, {1})))}), APIERR_FILEFORMAT, "Tag value 02 unknown."},
        {"unread indefinite item", {0x77, 0x80, 0x30, 0x80, 0xA2, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         APIERR_UNCLASSIFIED, "Indefinite length object not parsed."},
        {"neither sequence nor attribute", {0x77, 0x02, 0x04, 0x00}, APIERR_FILEFORMAT, "Tag value 04 unknown."},
    };
    for (auto& c : cases) {
        trace_lines().clear();
        EXPECT_EQ(parse(c.bytes), c.code) << c.name;
        EXPECT_TRUE(traced(c.trace)) << c.name;
    }
    // A callback that stops the parse.
    g_stop_at = 1;
    // g_seen is not cleared in this test, so lines from earlier cases count towards the limit; the
    // stop comes at the second attribute at the latest. It is no error, hence the 100 plus class.
    EXPECT_EQ(parse(message(cat({tlv(0x83, text("a")), tlv(0x88, text("b"))}))), 100 + WH_STATUS_USER_TERMINATED);
    EXPECT_TRUE(traced("User abort of Parse."));
}

// A message whose lengths promise more than the file holds: every attribute before the cut reaches
// the callback, and the parse fails with the error of the item the data ends in.
TEST_F(T434Test, MessagesCutShortDeliverTheAttributesBeforeTheCut) {
    // With six bytes of overhead each, the items from the end back take 11, 9, 18 and 28 bytes.
    // The cuts below are sums of these.
    const Bytes whole = message(cat({tlv(0x83, text("abc")),
                                     tlv(0xA0, cat({tlv(0x19, text("x.txt")), tlv(0x19, text("y.txt"))})),
                                     tlv(0x84, text("199901011230")), tlv(0xA2, text("xyz")), tlv(0x88, text("defgh"))}));
    // The last item and "77 end" are not listed, because every cut loses them.
    const std::vector<std::string> all = {"83 25 3:abc",  "A0 25 5:x.txt", "A0 25 5:y.txt",
                                          "A0 end",       "84 time 99 0 1 12:30 zone 32000",
                                          "A2 file 255 3"};
    auto first = [&](size_t n) { return std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(n)); };
    struct Case {
        const char* name;
        // For example, 11 + 9 + 2 removes the last two items and two characters of the date,
        // leaving the four lines before it.
        size_t cut;  // bytes taken from the end
        std::vector<std::string> seen;
        const char* trace;
    } cases[] = {
        {"in the last string", 2, first(6), "Error reading tag string from file."},
        {"between attributes", 11, first(6), "Error reading tag length from file."},
        {"in a callback attribute", 13, first(5), "Tag length 3 beyond the data."},
        {"in a date", 11 + 9 + 2, first(4), "Error reading time from file."},
        {"in a list item", 11 + 9 + 18 + 2, first(2), "Error reading tag string from file."},
    };
    for (auto& c : cases) {
        g_seen.clear();
        trace_lines().clear();
        Bytes cut(whole.begin(), whole.end() - static_cast<long>(c.cut));
        EXPECT_EQ(parse(cut), APIERR_FILEFORMAT) << c.name;
        EXPECT_EQ(g_seen, c.seen) << c.name;
        EXPECT_TRUE(traced(c.trace)) << c.name;
    }
    // A string length of nearly 2 GB that its message and sequence allow is refused before it is
    // allocated or copied.
    g_seen.clear();
    trace_lines().clear();
    // The string claims 0x7FFF0000 bytes, which fits the sequence's 0x7FFFFF00 and the message's
    // 0x7FFFFFF0, so only the two bytes really left in the file can refuse it.
    EXPECT_EQ(parse({0x77, 0x84, 0x7F, 0xFF, 0xFF, 0xF0, 0x30, 0x84, 0x7F, 0xFF, 0xFF, 0x00, 0x83, 0x01, 'a', 0x88, 0x84,
                     0x7F, 0xFF, 0x00, 0x00, 'b', 'c'}),
              APIERR_FILEFORMAT);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"83 25 1:a"}));
    EXPECT_TRUE(traced("Error reading tag string from file."));
    // This trace would mean that the allocation had been tried.
    EXPECT_FALSE(traced("Tag string memory allocation error."));
}

}  // namespace
