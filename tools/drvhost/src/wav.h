// Sound a person listens to: 16-bit PCM frames written as a WAV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace drvhost {

// `samples` holds interleaved 16-bit frames of `channels` samples each.
bool write_wav(const std::filesystem::path& file, const std::vector<int16_t>& samples, unsigned rate, unsigned channels);

}  // namespace drvhost
