/*
 * Formats in a private stream, so hex base and zero fill never reach the caller's.
 */
#include "report.h"

#include <iomanip>
#include <sstream>

namespace drvhost {

std::string hex(uint32_t v, int width) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(width) << std::setfill('0') << v;
    return s.str();
}

}  // namespace drvhost
