// TIFF class F files against libtiff both ways: kestra reads what libtiff wrote, libtiff and tiffinfo
// read what kestra wrote, and broken files end in a result and a trace.
#include <cstdio>
#include <fstream>

#include "fixture.h"
#include "kestra/src/fax.h"
#include "tiffkit.h"

using namespace kestra_test;

namespace {

class TiffTest : public KestraTest {
protected:
    void SetUp() override {
        KestraTest::SetUp();
        catch_tiff_errors();
        // Warnings go to the same handler as errors, so a test that expects no messages also fails
        // on a mere warning.
        TIFFSetWarningHandler(tiff_error);
    }

    // path and mode are borrowed, and path is often a temporary, so t.path must not be used once
    // the caller's statement ends. Null means the open failed, with the reason in t.result.
    static VellTiff* open(VellTiffArgs& t, const std::string& path, const char* mode) {
        t.path = const_cast<char*>(path.c_str());
        t.mode = const_cast<char*>(mode);
        t.tiff = VellTiffOpen(&t);
        return t.tiff;
    }
    // Closes through fresh arguments, so t.result keeps what the test left in it. t.tiff is not
    // cleared and must not be used afterwards.
    static void close(VellTiffArgs& t) {
        VellTiffArgs c{};
        c.tiff = t.tiff;
        VellTiffClose(&c);
    }
    // ifd_out points to a local entry that is gone on return. Callers must set it again, or to
    // null to finish the directory, before the next VellTiffWriteIFD.
    static bool add(VellTiffArgs& t, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        VellTiffTag e{tag, type, count, value};
        t.ifd_out = &e;
        return VellTiffWriteIFD(&t) == 0;
    }
    // One page of coded data as reception writes it: image, resolution, the entries, the close.
    static bool write_page(VellTiffArgs& t, const std::vector<uint8_t>& data, const Page& p, const Coding& c, int index) {
        // Pieces of 700 bytes make longer pages arrive in several calls, which must join into one
        // image.
        for (size_t at = 0; at < data.size(); at += 700) {
            t.buf = const_cast<char*>(reinterpret_cast<const char*>(data.data() + at));
            t.len = static_cast<int32_t>(std::min<size_t>(700, data.size() - at));
            if (VellTiffWriteImage(&t) != 0) return false;
        }
        t.vres = p.fine;
        // Has to run before the entries are added: 282 and 283 take the offsets it leaves in t.
        VellTiffWriteRes(&t);
        bool g4 = c.compression == COMPRESSION_CCITTFAX4;
        // Deliberately out of order: the writer sorts.
        return add(t, 297, 3, 2, static_cast<uint32_t>(index | (index + 1) << 16)) && add(t, 256, 4, 1, p.width) &&
               add(t, 257, 4, 1, p.height) && add(t, 254, 4, 1, 2) && add(t, 258, 3, 1, 1) &&
               add(t, 259, 3, 1, g4 ? 4 : 3) && add(t, 262, 3, 1, 0) && add(t, 266, 3, 1, c.fill_order) &&
               add(t, 277, 3, 1, 1) && add(t, 278, 4, 1, p.height) &&
               add(t, 282, 5, 1, static_cast<uint32_t>(t.xres_offset)) &&
               add(t, 283, 5, 1, static_cast<uint32_t>(t.yres_offset)) &&
               (g4 ? add(t, 293, 4, 1, 0) : add(t, 292, 4, 1, c.two_d ? 5 : 4)) && add(t, 296, 3, 1, 2) &&
               (t.ifd_out = nullptr, VellTiffWriteIFD(&t) == 0);
    }
    // Opening at the end makes the position the size; a file that cannot be opened gives -1.
    static long file_size(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return static_cast<long>(in.tellg());
    }
};

struct Entries {
    std::vector<VellTiffTag> seen;
    bool ended = false;
};
// The Entries address comes in a 32-bit argument, so it must fit in 32 bits; going through
// uint32_t keeps a high address from being sign-extended. A null entry marks the end of the
// directory.
int collect(VellTiff*, VellTiffTag* e, int arg) {
    auto* out = reinterpret_cast<Entries*>(static_cast<uintptr_t>(static_cast<uint32_t>(arg)));
    if (e) out->seen.push_back(*e);
    else out->ended = true;
    return 0;
}
// Returns the first match, or null. The pointer leads into e.seen and is valid only while that
// vector is unchanged.
const VellTiffTag* find(const Entries& e, uint16_t tag) {
    for (auto& t : e.seen)
        if (t.tag == tag) return &t;
    return nullptr;
}

// The fields are compression, two-dimensional coding, fill order, big-endian and rows per strip.
// The rows mix these so that both byte orders and both fill orders occur with Group 3 and with
// Group 4.
const Coding kCodings[] = {
    {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, false, 0},
    {COMPRESSION_CCITTFAX3, true, FILLORDER_LSB2MSB, true, 0},
    {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, true, 40},
    {COMPRESSION_CCITTFAX4, false, FILLORDER_MSB2LSB, false, 64},
    {COMPRESSION_CCITTFAX4, false, FILLORDER_LSB2MSB, true, 0},
};

TEST_F(TiffTest, ReadsLibtiffPagesOfEveryCodingByteOrderAndStripLayout) {
    std::vector<Page> pages = {test_page(150, 1, 0), test_page(230, 2, 1), test_page(90, 3, 1)};
    for (const Coding& c : kCodings) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " 2D " << c.two_d << " fill "
                                        << c.fill_order << " big-endian " << c.big_endian << " rows " << c.rows_per_strip);
        ASSERT_TRUE(write_tiff("in.tif", pages, c)) << tiff_messages();
        VellTiffArgs t{};
        ASSERT_NE(open(t, "in.tif", "r"), nullptr);
        for (size_t i = 0; i < pages.size(); ++i) {
            // A new Entries for each page, so tag_arg has to be set again on every turn.
            Entries e;
            t.tag_func = collect;
            t.tag_arg = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&e));
            ASSERT_EQ(VellTiffReadIFD(&t), 1);
            EXPECT_TRUE(e.ended);
            ASSERT_NE(find(e, 256), nullptr);
            EXPECT_EQ(find(e, 256)->value, 1728u);  // a SHORT or LONG value in either byte order
            // Compression is a 16-bit value, so only the low half is compared.
            EXPECT_EQ(find(e, 259)->value & 0xFFFF, static_cast<uint32_t>(c.compression));
            // Copies, because the arguments take pointers to non-const entries and find returns
            // const ones.
            VellTiffTag x = *find(e, 282), y = *find(e, 283);
            t.xres_tag = &x;
            t.yres_tag = &y;
            t.res_unit = 2;
            // The code returned for the resolution is 1 for a fine page and 0 for a normal one, so
            // it compares directly with the flag.
            EXPECT_EQ(VellTiffReadRes(&t), pages[i].fine);
            std::vector<uint8_t> data;
            // A small buffer of odd size forces many reads, whose ends fall at odd places in the
            // data and its strips. A count of 0 ends the page, and a negative one is an error.
            char buf[333];
            t.buf = buf;
            t.len = sizeof buf;
            int n;
            while ((n = VellTiffReadImage(&t)) > 0) data.insert(data.end(), buf, buf + n);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(data, raw_page("in.tif", static_cast<int>(i)));
        }
        // 0 means that there are no more directories; it must not leave an error in the result.
        EXPECT_EQ(VellTiffReadIFD(&t), 0);
        EXPECT_EQ(t.result.status_class, 0);
        close(t);
    }
}

TEST_F(TiffTest, WrittenPagesDecodeInLibtiffToThePixelsAndPassTiffinfo) {
    std::vector<Page> pages = {test_page(120, 4, 1), test_page(200, 5, 0)};
    for (const Coding& c : kCodings) {
        // T.6 strips are coded each on their own: joined, they are not one page's data.
        if (c.compression == COMPRESSION_CCITTFAX4 && c.rows_per_strip) continue;
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " 2D " << c.two_d << " fill " << c.fill_order);
        // libtiff does the coding: its coded bytes are taken from in.tif and written again by
        // kestra, so a difference in the pixels comes from the container and not from an encoder.
        ASSERT_TRUE(write_tiff("in.tif", pages, c));
        VellTiffArgs t{};
        ASSERT_NE(open(t, "out.tif", "w"), nullptr);
        for (size_t i = 0; i < pages.size(); ++i)
            ASSERT_TRUE(write_page(t, raw_page("in.tif", static_cast<int>(i)), pages[i], c, static_cast<int>(i)));
        close(t);
        // Drops what was reported so far, so the check below sees only what reading out.tif
        // raises.
        tiff_messages().clear();
        auto back = read_tiff("out.tif");
        EXPECT_EQ(tiff_messages(), "");  // sorted, aligned, complete directories
        ASSERT_EQ(back.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(back[i].page == pages[i]) << "page " << i;
            // The resolution was never passed as a number: VellTiffWriteRes derives it from vres,
            // 196 lines per inch for fine and 98 otherwise.
            EXPECT_FLOAT_EQ(back[i].yres, pages[i].fine ? 196.f : 98.f);
            EXPECT_EQ(back[i].page_number, i);
        }
        EXPECT_TRUE(tiffinfo_accepts("out.tif"));
    }
}

TEST_F(TiffTest, RtcIsTrimmedFromT4PagesOnly) {
    // Six byte-aligned EOLs after the byte that holds the start of the first one.
    std::vector<uint8_t> data = {0xAB, 0x50, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
    // The same bytes go in under both compressions. Only for 3 are they an end marker; for 4 they
    // are ordinary data and must stay whole.
    for (int compression : {3, 4}) {
        for (int fill : {1, 2}) {
            VellTiffArgs t{};
            ASSERT_NE(open(t, "rtc.tif", "w"), nullptr);
            std::vector<uint8_t> bytes = data;
            // With fill order 2 the bits of each byte are mirrored, so the trimming must read the
            // bytes in that order to find the same marker.
            if (fill == 2)
                for (auto& b : bytes) b = static_cast<uint8_t>(kestra::reverse_bits(b));
            t.buf = reinterpret_cast<char*>(bytes.data());
            t.len = static_cast<int32_t>(bytes.size());
            ASSERT_EQ(VellTiffWriteImage(&t), 0);
            // Compression and fill order are given only after the image was written, so the
            // trimming cannot be decided while the data comes in.
            ASSERT_TRUE(add(t, 259, 3, 1, static_cast<uint32_t>(compression)) && add(t, 266, 3, 1, fill));
            t.ifd_out = nullptr;
            ASSERT_EQ(VellTiffWriteIFD(&t), 0);
            close(t);
            VellTiffArgs r{};
            ASSERT_NE(open(r, "rtc.tif", "r"), nullptr);
            Entries e;
            r.tag_func = collect;
            r.tag_arg = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&e));
            ASSERT_EQ(VellTiffReadIFD(&r), 1);
            // Entry 279 is the strip's byte count, which the writer adds itself. The first
            // marker's zeros begin in the low half of 0x50, so that byte stays: AB 50 remain of 13
            // bytes.
            EXPECT_EQ(find(e, 279)->value, compression == 3 ? 2u : data.size()) << compression << " " << fill;
            close(r);
        }
    }
}

TEST_F(TiffTest, WriterLinksPagesKeepsFirstOfDuplicatesAndLimitsEntries) {
    VellTiffArgs t{};
    ASSERT_NE(open(t, "two.tif", "w"), nullptr);
    uint8_t data[4] = {1, 2, 3, 4};
    for (int page = 0; page < 2; ++page) {
        t.buf = reinterpret_cast<char*>(data);
        // An odd length, so that what follows would start at an odd offset without padding.
        t.len = 3;
        ASSERT_EQ(VellTiffWriteImage(&t), 0);
        // The second 256 must lose to the first. 77 is a false strip offset and odd on purpose: it
        // would fail the alignment check below if it survived.
        ASSERT_TRUE(add(t, 256, 4, 1, 1728) && add(t, 256, 4, 1, 2048) && add(t, 273, 4, 1, 77));
        t.ifd_out = nullptr;
        ASSERT_EQ(VellTiffWriteIFD(&t), 0);
    }
    // A directory of more than 40 entries cannot be written; an unfinished one is dropped on close.
    for (uint16_t tag = 1000; tag < 1038; ++tag) ASSERT_TRUE(add(t, tag, 3, 1, 0));
    // 38 entries went in above. The writer's own 273 and 279 bring the directory to 40, so the
    // next one is refused.
    EXPECT_FALSE(add(t, 2000, 3, 1, 0));
    EXPECT_EQ(t.result.code, APIERR_MAX_TAGS);
    long before = file_size("two.tif");
    close(t);
    // The pending entries have no null ifd_out call after them, so closing must not write them.
    EXPECT_EQ(file_size("two.tif"), before);
    VellTiffArgs r{};
    ASSERT_NE(open(r, "two.tif", "r"), nullptr);
    for (int page = 0; page < 2; ++page) {
        Entries e;
        r.tag_func = collect;
        r.tag_arg = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&e));
        ASSERT_EQ(VellTiffReadIFD(&r), 1);
        // The three are 256 and the writer's 273 and 279; the duplicate is gone.
        ASSERT_EQ(e.seen.size(), 3u);
        EXPECT_EQ(e.seen[0].tag, 256);
        EXPECT_EQ(e.seen[0].value, 1728u);
        EXPECT_EQ(find(e, 279)->value, 3u);
        EXPECT_EQ(find(e, 273)->value % 2, 0u);  // word-aligned
    }
    // The second directory must end the chain, with no trace of the dropped third one.
    EXPECT_EQ(VellTiffReadIFD(&r), 0);
    close(r);
}

TEST_F(TiffTest, ResolutionRationalsBecomeCodes) {
    // Unit 2 is inches and 3 centimetres. 2040000/10000 reduces to 204, and with 98 gives code 0.
    // 1016/10 is 101.6, which is cut to 101 and then matches nothing, so the code is -1.
    struct Case {
        uint32_t xn, xd, yn, yd;
        int unit, code;
        const char* trace;
    } cases[] = {
        {2040000, 10000, 98, 1, 2, 0, nullptr},       {204, 1, 196, 1, 2, 1, nullptr},
        {300, 1, 300, 1, 2, 3, nullptr},              {400, 1, 400, 1, 2, 4, nullptr},
        {1016, 10, 98, 1, 2, -1, "Non-integer X resolution 1016/10, truncating to 101"},
        {77, 1, 385, 10, 3, 0, nullptr},              {77, 1, 77, 1, 3, 1, nullptr},
        {204, 0, 98, 1, 2, -1, "0 denominator for X resolution"},
        {204, 1, 300, 1, 2, -1, "Invalid X&Y resolution combination 204&300"},
        {204, 1, 150, 1, 2, -1, "Invalid Y resolution 150/1"},
    };
    for (auto& c : cases) {
        trace_lines().clear();
        VellTiffArgs t{};
        ASSERT_NE(open(t, "res.tif", "w"), nullptr);
        uint8_t r[16];
        const uint32_t values[] = {c.xn, c.xd, c.yn, c.yd};
        // Each rational is a numerator and a denominator of four bytes, so X fills the first eight
        // bytes and Y the next eight. With the header's eight bytes before them they lie at
        // offsets 8 and 16.
        for (int i = 0; i < 4; ++i) kestra::put32(r + 4 * i, values[i]);
        t.buf = reinterpret_cast<char*>(r);
        t.len = 16;
        // The rationals are written as image data and read back through the same handle, so no
        // directory is needed.
        ASSERT_EQ(VellTiffWriteImage(&t), 0);
        VellTiffTag x{282, 5, 1, 8}, y{283, 5, 1, 16};  // the image data starts right after the header
        t.xres_tag = &x;
        t.yres_tag = &y;
        t.res_unit = c.unit;
        EXPECT_EQ(VellTiffReadRes(&t), c.code) << c.xn << "/" << c.xd << " " << c.yn << "/" << c.yd;
        if (c.code < 0) { EXPECT_EQ(t.result.code, APIERR_FILEFORMAT); }
        if (c.trace) { EXPECT_TRUE(traced(c.trace)) << c.trace; }
        // Picks the 385/10 row: 38.5 lines per centimetre is a standard value and must pass
        // without the truncation trace that 1016/10 raises.
        if (c.yd == 10 && c.unit == 3) { EXPECT_FALSE(traced("Non-integer")); }
        close(t);
    }
}

// A little-endian file built byte by byte, for the files no writer would make.
struct Bytes {
    std::vector<uint8_t> b;
    // Low byte first. Higher bits are dropped by the casts, which lets u32 pass its whole value
    // for the low half.
    Bytes& u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // 100000 is 0x000186A0 and comes out as A0 86 01 00.
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    // Twelve bytes in the order of a TIFF directory entry. The value is stored as given, so for
    // longer arrays the caller passes an offset.
    Bytes& entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { return u16(tag).u16(type).u32(count).u32(value); }
    void save(const std::string& path) const { sim::kestra::write_file(path, b); }
};

// The header is eight bytes long, so header(8) expects the directory right behind it.
Bytes header(uint32_t first) {
    Bytes f;
    f.b = {'I', 'I', 42, 0};
    return f.u32(first);
}

TEST_F(TiffTest, BrokenFilesEndInTheFileFormatResultAndATrace) {
    struct Case {
        const char* what;
        Bytes file;
        // ifd is the return of the first VellTiffReadIFD and image the last return of
        // VellTiffReadImage. image is not looked at unless ifd is 1.
        int open_fails, ifd, image;  // expected: open fails, ReadIFD, then ReadImage
        const char* trace;
    };
    Bytes strips = header(8);
    // The directory itself is sound, so it reads well; the strip at 100000 fails only when the
    // image is read.
    strips.u16(2).entry(273, 4, 1, 100000).entry(279, 4, 1, 50).u32(0);
    Bytes lying = header(8);
    // Five offsets against one byte count: the two must agree before any strip is used.
    lying.u16(2).entry(273, 4, 5, 40).entry(279, 4, 1, 50).u32(0);
    Bytes arrays = header(8);
    // Three 4-byte values do not fit in an entry, so 9000 and 9100 are offsets of arrays. They lie
    // past the end, which shows only when the image is read.
    arrays.u16(2).entry(273, 4, 3, 9000).entry(279, 4, 3, 9100).u32(0);
    Bytes loop = header(8);
    // The next-directory offset is 8 again, the directory just read. Its strip is four bytes of
    // the directory itself, so the first page still reads normally.
    loop.u16(2).entry(273, 4, 1, 8).entry(279, 4, 1, 4).u32(8);
    Bytes short_ifd = header(8);
    // Promises 100 entries and holds one.
    short_ifd.u16(100).entry(273, 4, 1, 8);
    Bytes missing = header(8);
    missing.u16(1).entry(256, 3, 1, 1728).u32(0);
    Case cases[] = {
        {"not a TIFF", Bytes{{'X', 'X', 42, 0, 8, 0, 0, 0}}, 1, 0, 0, "probably invalid file"},
        {"truncated header", Bytes{{'I', 'I', 42}}, 1, 0, 0, "probably invalid file"},
        {"IFD offset past the end", header(5000), 0, -1, 0, nullptr},
        {"entries cut short", short_ifd, 0, -1, 0, nullptr},
        {"no strips", missing, 0, -1, 0, "Inconsistent or missing strip information"},
        {"strip count that lies", lying, 0, -1, 0, "Inconsistent or missing strip information"},
        {"strip past the end", strips, 0, 1, -1, nullptr},
        {"strip arrays past the end", arrays, 0, 1, -1, nullptr},
        {"directory chain that loops", loop, 0, 1, 0, "loops"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        trace_lines().clear();
        c.file.save("bad.tif");
        VellTiffArgs t{};
        VellTiff* tiff = open(t, "bad.tif", "r");
        if (c.open_fails) {
            EXPECT_EQ(tiff, nullptr);
            EXPECT_EQ(t.result.code, APIERR_FILEFORMAT);
            if (c.trace) { EXPECT_TRUE(traced(c.trace)); }
            // A failed open gives no handle, so there is nothing to read or close.
            continue;
        }
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(VellTiffReadIFD(&t), c.ifd);
        if (c.ifd == 1) {
            char buf[64];
            t.buf = buf;
            t.len = sizeof buf;
            int n;
            // Reads to the end or the error; only the last return value is of interest.
            while ((n = VellTiffReadImage(&t)) > 0) {
            }
            EXPECT_EQ(n, c.image);
            // The loop shows only on the second directory read, which must fail instead of
            // delivering the same page for ever.
            if (std::string(c.what) == "directory chain that loops") { EXPECT_EQ(VellTiffReadIFD(&t), -1); }
        }
        // The looping file reads its first page without error, yet ends in one after the second
        // directory read. The test for a trace keeps that row from expecting 0.
        EXPECT_EQ(t.result.status_class, c.ifd == 1 && c.image == 0 && !c.trace ? 0 : WH_STATUS_ERROR);
        if (t.result.status_class) { EXPECT_EQ(t.result.code, APIERR_FILEFORMAT); }
        if (c.trace) { EXPECT_TRUE(traced(c.trace)); }
        close(t);
    }
}

}  // namespace
