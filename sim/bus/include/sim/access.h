// Little-endian loads and stores of a register's width: fixed-size copies the compiler turns into
// moves, since every driver access to a model goes through here.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim::detail {

inline uint32_t mask_of(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

inline uint32_t load(const uint8_t* p, unsigned width) {
    switch (width) {
    case 1: return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        uint32_t v = 0;
        std::memcpy(&v, p, width < 4 ? width : 4);
        return v;
    }
    }
}

inline void store(uint8_t* p, uint32_t v, unsigned width) {
    switch (width) {
    case 1: *p = static_cast<uint8_t>(v); return;
    case 2: {
        auto h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
        return;
    }
    case 4: std::memcpy(p, &v, 4); return;
    default: std::memcpy(p, &v, width < 4 ? width : 4); return;
    }
}

}  // namespace sim::detail
