// Pictures a person looks at (frames, and the comparisons of test helpers): 8-bit RGB rows written as
// a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace plat::testing {

// `rgb` holds width x height pixels of three bytes (red, green, blue), rows from the top.
bool write_png(const std::filesystem::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace plat::testing
