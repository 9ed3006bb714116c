#include "vga_fixture.h"

#include "sim/hollin/panel.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"

namespace zantest {

void VgaTest::SetUp() {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.legacy_vga = true;
    boards_.push_back(std::make_unique<sim::hollin::Board>(c));
    std::vector<uint8_t> edid = sim::i2c::edid1(0x0821);
    edid[0x14] |= 0x80;  // a digital input
    sim::i2c::fix_checksum(edid);
    auto panel = std::make_shared<sim::hollin::PanelExpander>();
    panel->ddc().add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid));
    boards_[0]->i2c(1).add(panel);
    route_bios();
    ASSERT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
    ASSERT_EQ(plat::videoport::device_count(), 1u);
    ASSERT_TRUE(ext()->ucVgaEmulation);
    ASSERT_FALSE(modes().empty());
}

std::vector<uint8_t> VgaTest::font(USHORT width, USHORT height, ULONG size) {
    std::vector<uint8_t> in(12 + size);
    memcpy(&in[0], &width, 2);
    memcpy(&in[2], &height, 2);
    memcpy(&in[4], &size, 4);
    for (ULONG i = 0; i < size; ++i) in[8 + i] = static_cast<uint8_t>(i * 7 + 1);
    return in;
}

}  // namespace zantest
