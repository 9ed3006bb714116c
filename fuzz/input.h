// Reads a fuzz input front to back; past its end every read gives zeros (or nothing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    uint8_t u8() { return empty() ? 0 : *p_++; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, left());
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        return v;
    }
    std::vector<uint8_t> rest() { return bytes(left()); }
    void skip(size_t n) { p_ += std::min(n, left()); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace fuzz
