// Fixture files for the board's software: country parameter files and download images.
#include <cstdio>

#include "sim/kestra.h"

namespace sim::kestra {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    // An empty vector's data() may be null, which fwrite must not be given even for no bytes.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    return std::fclose(fp) == 0 && ok;
}

bool write_country_file(const std::string& path, uint16_t record_length, const std::vector<CountryRecord>& records) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    u16(record_length);
    u16(static_cast<uint16_t>(records.size()));
    for (auto& r : records) {
        u16(r.code);
        std::vector<uint8_t> body = r.bytes;
        body.resize(record_length, 0);
        out.insert(out.end(), body.begin(), body.end());
    }
    return write_file(path, out);
}

std::vector<uint8_t> image(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

}  // namespace sim::kestra
