// Received pages re-encoded from the board's temporary file into the target file, through the board
// library's TIFF entries, and read back by libtiff.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kestra/src/kestra.h"
#include "kestra/tests/exports_table.h"
#include "kestra/tests/tiffkit.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "tamsel/src/tamsel.h"

namespace {

using kestra_test::kestra_exports;
using kestra_test::Page;

// Writes a temporary TIFF, re-encodes it into a target file with tamsel::receive_reencode, and
// compares the pages read back with those written. Both files are opened through the board
// library's calls, which the fixture registers as KESTRA.DLL before the first use. The input must
// also be known as the file of an open line: line_ is in the provider's table and reencode() puts
// the handle in line_.tiff for the length of the run. Without that handle the read stops with -1.
class ReceiveReencode : public plat::testing::Machine {
protected:
    ReceiveReencode() {
        plat::win32::register_module("KESTRA.DLL", kestra_exports);
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char dir[] = "/tmp/tamsel_rcvXXXXXX";
        dir_ = mkdtemp(dir);
        temp_ = dir_ + "/fax.tif.temp";
        target_ = dir_ + "/fax.tif";
        tamsel::provider() = tamsel::Provider{};
        tamsel::provider().line_table[3] = &line_;
    }
    ~ReceiveReencode() override {
        // The provider is global and must not keep the address of a line that is going away.
        tamsel::provider().line_table[3] = nullptr;
        std::remove(temp_.c_str());
        std::remove(target_.c_str());
        // rmdir removes an empty directory only, hence the two files go first.
        rmdir(dir_.c_str());
    }
    VellTiff* open(const std::string& path, const char* mode) {
        VellTiffArgs a{};
        // The argument structure takes mutable pointers; the strings behind them need to last for
        // the call.
        a.path = const_cast<char*>(path.c_str());
        a.mode = const_cast<char*>(mode);
        return VellTiffOpen(&a);
    }
    void close(VellTiff* t) {
        VellTiffArgs a{};
        a.tiff = t;
        VellTiffClose(&a);
    }
    // Runs the re-encoding from the temporary file into the target file.
    int reencode() {
        const tamsel::Kestra* k = tamsel::kestra();
        // Failures of the setup return -2, which keeps them apart from the -1 that the refusal
        // tests expect of the re-encoder.
        if (!k) return -2;
        VellTiff* in = open(temp_, "r");
        VellTiff* out = open(target_, "w");
        line_.tiff = in;
        int rc = in && out ? tamsel::receive_reencode(*k, in, out, &line_) : -2;
        if (in) close(in);
        // The target is closed before the function returns, so the tests read a finished file.
        if (out) close(out);
        line_.tiff = nullptr;
        return rc;
    }

    std::string dir_, temp_, target_;
    tamsel::TspLine line_{};
};

TEST_F(ReceiveReencode, PagesArriveAsT6PagesOfTheSameBitmaps) {
    struct Case {
        const char* what;
        kestra_test::Coding coding;
    } cases[] = {
        {"one-dimensional", {COMPRESSION_CCITTFAX3, false}},
        {"two-dimensional", {COMPRESSION_CCITTFAX3, true}},
        {"first bit least significant", {COMPRESSION_CCITTFAX3, false, FILLORDER_LSB2MSB}},
        {"strips of 7 rows read one by one", {COMPRESSION_CCITTFAX3, false, FILLORDER_MSB2LSB, false, 7}},
        {"big-endian file", {COMPRESSION_CCITTFAX3, true, FILLORDER_MSB2LSB, true}},
    };
    std::vector<Page> pages = {kestra_test::test_page(300, 1), kestra_test::test_page(500, 2, 1),
                               kestra_test::test_page(120, 3, 0, 2432)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kestra_test::write_tiff(temp_, pages, c.coding));
        // The expected page total of 3 is this count plus one, for the last page, which has no
        // multi-page signal after it.
        line_.call_status.pages = 2;  // pages counted after a multi-page signal: all but the last
        ASSERT_EQ(reencode(), 0);
        std::vector<kestra_test::ReadPage> got = kestra_test::read_tiff(target_);
        ASSERT_EQ(got.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(got[i].page, pages[i]) << "page " << i;
            // The vertical resolution must follow each page, as fine and normal pages are mixed in
            // one file.
            EXPECT_EQ(got[i].yres, pages[i].fine ? 196.0f : 98.0f);
            EXPECT_EQ(got[i].page_number, i + 1);
            EXPECT_EQ(got[i].page_total, 3);
        }
        TIFF* t = TIFFOpen(target_.c_str(), "r");
        uint16_t compression = 0, fill = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        // FILLORDER may be absent from a file; the defaulted call then gives most significant bit
        // first.
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        TIFFClose(t);
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(fill, FILLORDER_MSB2LSB);
        EXPECT_TRUE(kestra_test::tiffinfo_accepts(target_));
    }
}

// Neither uncompressed nor PackBits data is a fax coding, and the result must be the re-encoder's
// -1 rather than the fixture's -2.
TEST_F(ReceiveReencode, APageOfACodingItCannotReadIsRefused) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS}) {
        SCOPED_TRACE(compression);
        ASSERT_TRUE(kestra_test::write_tiff(temp_, {kestra_test::test_page(40, 1)}, {compression}));
        EXPECT_EQ(reencode(), -1);
    }
}

TEST_F(ReceiveReencode, AFileOfNoOpenLineStopsTheRead) {
    ASSERT_TRUE(kestra_test::write_tiff(temp_, {kestra_test::test_page(40, 1)}));
    const tamsel::Kestra* k = tamsel::kestra();
    ASSERT_NE(k, nullptr);
    VellTiff* in = open(temp_, "r");
    VellTiff* out = open(target_, "w");
    // The line is still in the table, but its tiff no longer matches the input handle, and that
    // alone has to stop the read.
    line_.tiff = nullptr;  // the file is no line's
    EXPECT_EQ(tamsel::receive_reencode(*k, in, out, &line_), -1);
    close(in);
    close(out);
}

}  // namespace
