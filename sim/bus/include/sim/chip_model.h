// What the chip models of the display chips share: the number format of their fault reports and the
// lookup of a controller by its register window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim::model {

inline std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Which controller's register window a host address is the start of (-1: none).
template <class Controllers>
int controller_of(const Controllers& ctl, const void* host) {
    for (unsigned c = 0; c < ctl.size(); ++c)
        if (host == ctl[c].regs->data()) return static_cast<int>(c);
    return -1;
}

}  // namespace sim::model
