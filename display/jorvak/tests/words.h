// Escape blocks as dwords: built from a list (zero-padded to `size` bytes), read back one at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace jorvak::testing {

inline std::vector<uint8_t> dwords(std::initializer_list<uint32_t> w, size_t size = 0) {
    std::vector<uint8_t> v(std::max(size, 4 * w.size()));
    size_t i = 0;
    for (uint32_t x : w) std::memcpy(v.data() + 4 * i++, &x, 4);
    return v;
}
inline uint32_t dword(const std::vector<uint8_t>& v, size_t i) {
    uint32_t x;
    std::memcpy(&x, v.data() + 4 * i, 4);
    return x;
}

}  // namespace jorvak::testing
