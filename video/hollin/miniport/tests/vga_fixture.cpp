/*
 * Starts a board with a flat panel and confirms that emulation is on and modes are listed before a
 * test runs; also builds font records for the VGA requests.
 */
#include "vga_fixture.h"

namespace zantest {

void VgaTest::SetUp() {
    start_with_panel();
    ASSERT_EQ(plat::videoport::device_count(), 1u);
    ASSERT_TRUE(ext()->ucVgaEmulation);
    ASSERT_FALSE(modes().empty());
}

std::vector<uint8_t> VgaTest::font(USHORT width, USHORT height, ULONG size) {
    std::vector<uint8_t> in(12 + size);
    memcpy(&in[0], &width, 2);
    memcpy(&in[2], &height, 2);
    memcpy(&in[4], &size, 4);
    // Glyph bytes begin at offset 8, so the last four bytes stay zero.
    for (ULONG i = 0; i < size; ++i) in[8 + i] = static_cast<uint8_t>(i * 7 + 1);
    return in;
}

}  // namespace zantest
