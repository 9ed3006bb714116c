/*
 * Writes tightly packed 8-bit RGB rows, first row at the top, to a PNG file through libpng and
 * answers false on a failure.
 */
#include "plat/testing/png.h"

#include <png.h>

#include <cstdio>

namespace plat::testing {

bool write_png(const std::filesystem::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    // A 2 by 2 image needs 12 bytes; a mismatch returns before an existing file is truncated.
    if (rgb.size() != size_t{width} * height * 3) return false;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error jumps back here with a nonzero value, so ok turns false and cleanup still
    // runs.
    bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, &rgb[size_t{y} * width * 3]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first so that it runs even when ok is false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace plat::testing
