/*
 * Decodes the bytes of each bus write as a message whose first byte is the command, with 16-bit
 * words sent high byte first, and reads registers back from the selected one on.
 */
#include "sim/hollin/audio_processor.h"

namespace sim::hollin {

void AudioProcessor::start() { writing_ = false; }

bool AudioProcessor::write(uint8_t byte) {
    if (!writing_) {
        transfers_.emplace_back();
        writing_ = true;
    }
    std::vector<uint8_t>& t = transfers_.back();
    t.push_back(byte);
    auto word = [&t](size_t at) { return static_cast<uint16_t>(t[at] << 8 | t[at + 1]); };
    if (t[0] == 0x12 && t.size() == 5) {
        reg(word(1)) = word(3);
    } else if (t[0] == 0x13 && t.size() == 3) {
        selected_ = word(1);
        low_next_ = false;
    } else if (t[0] == 0x00 && t.size() == 3) {
        reset_ = word(1) & 0x8000;
    }
    return true;
}

uint8_t AudioProcessor::read() {
    uint16_t v = reg(selected_);
    if (!low_next_) {
        low_next_ = true;
        return static_cast<uint8_t>(v >> 8);
    }
    // The low byte completes the word, so the next read starts on the following register.
    low_next_ = false;
    ++selected_;
    return static_cast<uint8_t>(v);
}

}  // namespace sim::hollin
