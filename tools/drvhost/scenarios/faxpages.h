// The two-page fax document the fax scenarios send, made with libtiff.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace drvhost {

// A page with a letterhead bar, a box and some lines of "text", 1728 pels wide.
inline std::vector<uint8_t> page_bits(int height, int seed) {
    std::vector<uint8_t> bits(216u * height, 0);
    auto set = [&](int x, int y) { bits[216u * y + x / 8] |= 0x80 >> (x % 8); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 1728; ++x) {
            bool bar = y >= 40 && y < 70 && x >= 100 && x < 1628;
            bool box = (y == 120 || y == 320) && x >= 200 && x < 900 + 200 * seed;
            bool text = y > 400 && (y / 12) % 3 == 0 && (x / (7 + seed)) % 4 != 0 && x > 150 && x < 1500;
            if (bar || box || text) set(x, y);
        }
    return bits;
}

// The document to send, made with libtiff: page 1 at normal resolution, page 2 fine.
inline bool write_pages(const char* path) {
    TIFF* t = TIFFOpen(path, "w");
    if (!t) return false;
    int heights[] = {1100, 2200};
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, heights[page]);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, heights[page]);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, page ? 196.0 : 98.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, page, 2);
        auto bits = page_bits(heights[page], page);
        for (int y = 0; y < heights[page]; ++y) TIFFWriteScanline(t, &bits[216u * y], static_cast<uint32_t>(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

}  // namespace drvhost
