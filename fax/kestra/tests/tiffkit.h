// libtiff as the outside judge of the fax files: it makes the pages a test sends (G3 one- and
// two-dimensional, G4, normal and fine, either byte order) and decodes what kestra wrote.
#pragma once

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestra_test {

// A bilevel page: one bit per pel, first pel in the most significant bit, 1 = black.
struct Page {
    int width = 1728;
    int height = 0;
    int fine = 0;  // 0: 98 lines per inch, 1: 196
    std::vector<uint8_t> bits;
    int row_bytes() const { return (width + 7) / 8; }
    bool operator==(const Page& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

// A page with something on it that differs from seed to seed: bars, boxes and a diagonal.
inline Page test_page(int height, int seed, int fine = 0, int width = 1728) {
    Page p;
    p.width = width;
    p.height = height;
    p.fine = fine;
    p.bits.assign(static_cast<size_t>(p.row_bytes()) * height, 0);
    auto set = [&](int x, int y) { p.bits[static_cast<size_t>(y) * p.row_bytes() + x / 8] |= 0x80 >> (x % 8); };
    for (int y = 0; y < height; ++y) {
        if ((y / (8 + seed)) % 5 == 0)
            for (int x = 100 + 30 * seed; x < width - 100; x += 3) set(x, y);
        for (int x = (y * (seed + 1)) % width; x < width && x < (y * (seed + 1)) % width + 4; ++x) set(x, y);
        if (y > 20 && y < 60 + 10 * seed)
            for (int x = 400; x < 700 + 50 * seed; ++x) set(x, y);
    }
    return p;
}

inline std::string& tiff_messages() {
    static std::string text;
    return text;
}

inline void tiff_error(const char* module, const char* fmt, va_list args) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    tiff_messages() += std::string(module ? module : "") + ": " + buf + "\n";
}

// libtiff's errors go into tiff_messages() instead of the terminal.
inline void catch_tiff_errors() {
    tiff_messages().clear();
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(nullptr);
}

struct Coding {
    int compression = COMPRESSION_CCITTFAX3;
    bool two_d = false;
    int fill_order = FILLORDER_MSB2LSB;
    bool big_endian = false;
    int rows_per_strip = 0;  // 0: one strip per page
};

inline bool write_tiff(const std::string& path, const std::vector<Page>& pages, const Coding& c = {}) {
    TIFF* t = TIFFOpen(path.c_str(), c.big_endian ? "wb" : "wl");
    if (!t) return false;
    int n = 0;
    for (const Page& p : pages) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, c.fill_order);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rows_per_strip ? c.rows_per_strip : p.height);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, p.fine ? 196.0 : 98.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, n, static_cast<int>(pages.size()));
        if (c.compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS | (c.two_d ? GROUP3OPT_2DENCODING : 0));
        std::vector<uint8_t> row(static_cast<size_t>(p.row_bytes()));
        for (int y = 0; y < p.height; ++y) {
            std::copy_n(p.bits.begin() + static_cast<long>(y) * p.row_bytes(), p.row_bytes(), row.begin());
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                TIFFClose(t);
                return false;
            }
        }
        if (!TIFFWriteDirectory(t)) {
            TIFFClose(t);
            return false;
        }
        ++n;
    }
    TIFFClose(t);
    return true;
}

// Every page of a TIFF as libtiff decodes it, with its resolution and PageNumber.
struct ReadPage {
    Page page;
    float yres = 0;
    uint16_t page_number = 0, page_total = 0;
};

inline std::vector<ReadPage> read_tiff(const std::string& path) {
    std::vector<ReadPage> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    do {
        ReadPage r;
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &r.yres);
        TIFFGetField(t, TIFFTAG_PAGENUMBER, &r.page_number, &r.page_total);
        r.page.width = static_cast<int>(w);
        r.page.height = static_cast<int>(h);
        r.page.bits.assign(static_cast<size_t>(r.page.row_bytes()) * h, 0);
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(t, r.page.bits.data() + static_cast<size_t>(y) * r.page.row_bytes(), y, 0) < 0) break;
        out.push_back(std::move(r));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

// The coded data of one page as it lies in the file, strip after strip.
inline std::vector<uint8_t> raw_page(const std::string& path, int page) {
    std::vector<uint8_t> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t || !TIFFSetDirectory(t, static_cast<tdir_t>(page))) {
        if (t) TIFFClose(t);
        return out;
    }
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        tmsize_t size = TIFFRawStripSize(t, s);
        std::vector<uint8_t> strip(static_cast<size_t>(size > 0 ? size : 0));
        tmsize_t got = TIFFReadRawStrip(t, s, strip.data(), size);
        out.insert(out.end(), strip.begin(), strip.begin() + (got > 0 ? got : 0));
    }
    TIFFClose(t);
    return out;
}

// tiffinfo, run as its own process, reads every directory and decodes the data without an error.
inline bool tiffinfo_accepts(const std::string& path) {
    std::string cmd = "tiffinfo -D '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int rc = pclose(p);
    return rc == 0 && out.find("rror") == std::string::npos;
}

}  // namespace kestra_test
