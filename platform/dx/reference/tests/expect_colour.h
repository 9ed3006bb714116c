// Checks a drawn A8R8G8B8 pixel against worked values from 0 to 1, within 1.5 of 255 per channel (the
// 8-bit target and texels).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

inline void expect_colour(uint32_t pixel, const std::array<float, 4>& expected, int channels = 4) {
    const int got[4] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF), int(pixel >> 24)};
    for (int i = 0; i < channels; ++i) EXPECT_NEAR(got[i], expected[size_t(i)] * 255, 1.5) << "channel " << i;
}
