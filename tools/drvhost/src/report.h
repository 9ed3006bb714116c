// How the scenarios' reports print numbers.
#pragma once

#include <cstdint>
#include <string>

namespace drvhost {

// "0x" and `width` hexadecimal digits, zero-filled (more where the value needs them).
std::string hex(uint32_t v, int width = 8);

}  // namespace drvhost
