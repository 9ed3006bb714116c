/*
 * Writes a 44-byte header and then the samples straight from memory, which relies on a
 * little-endian host because WAV fields are little-endian.
 */
#include "wav.h"

#include <fstream>

namespace drvhost {

bool write_wav(const std::filesystem::path& file, const std::vector<int16_t>& samples, unsigned rate, unsigned channels) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = (uint32_t)(samples.size() * 2);
    out.write("RIFF", 4);
    // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data chunk's
    // header, then the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16((uint16_t)channels);
    u32(rate);
    u32(rate * channels * 2);
    u16((uint16_t)(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return (bool)out;
}

}  // namespace drvhost
