// How the newer chips' PLLs answer a lock test: each read of a PLL's status register asks the
// rule whether this sample shows lock, given the PLL (1 pixel, 2 system, 3 video) and the M, N and
// post-divider/loop-filter bytes it was programmed with.
#pragma once

#include <cstdint>
#include <functional>

namespace sim::hollin {

struct PllSetting {
    unsigned pll;
    uint8_t m, n, p;
};
using PllLockRule = std::function<bool(const PllSetting&)>;

// Lock in `percent` of the samples, spread evenly over each run of 100.
PllLockRule lock_in_fraction(unsigned percent);
// Lock only for settings `accept` passes (all samples), none otherwise.
PllLockRule lock_when(std::function<bool(const PllSetting&)> accept);

}  // namespace sim::hollin
