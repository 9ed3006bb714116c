/*
 * Each start method follows one order: boards go into boards_, simulated devices go on their I2C
 * buses, route_bios installs the BIOS handler, and only then does load run DriverEntry, so what
 * the miniport probes while loading already answers. The later helpers send requests through
 * request() and copy the reply bytes into typed records once the length has been checked. boards_
 * must be filled first because the BIOS handler and the bus set-up use boards_[0].
 */
#include "port.h"

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"
#include "sim/hollin/panel.h"

namespace zantest {

// Joins byte pairs low byte first: 41 00 42 00 00 00 gives "AB". A trailing odd byte is ignored,
// and testing i + 1 keeps empty input from wrapping below zero.
std::u16string wide_value(const std::vector<uint8_t>& bytes) {
    std::u16string s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (!c) break;
        s += c;
    }
    return s;
}

void PortTest::route_bios() {
    // boards_ is read at each call, not captured, so boards replaced later are still found. Only
    // Eax is copied back from the call.
    plat::videoport::set_int10([this](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::hollin::BiosCall call{a.Eax, a.Ebx, a.Ecx, a.Edx};
        VP_STATUS s = boards_.empty() ? ERROR_INVALID_FUNCTION : static_cast<VP_STATUS>(boards_[0]->int10(call));
        a.Eax = call.eax;
        return s;
    });
}

void PortTest::start(const std::vector<sim::hollin::BoardConfig>& boards) {
    for (const auto& c : boards) boards_.push_back(std::make_unique<sim::hollin::Board>(c));
    route_bios();
    ASSERT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
    ASSERT_GE(plat::videoport::device_count(), boards.size());  // DualView adds a view
}

std::vector<uint8_t> PortTest::start_with_edid() {
    boards_.push_back(std::make_unique<sim::hollin::Board>(sim::hollin::z310_board()));
    std::vector<uint8_t> edid = sim::i2c::edid1(0x0821);
    boards_[0]->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid));
    route_bios();
    EXPECT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
    EXPECT_EQ(plat::videoport::device_count(), 1u);
    return edid;
}

void PortTest::start_with_tv(const sim::hollin::BoardConfig& board) {
    boards_.push_back(std::make_unique<sim::hollin::Board>(board));
    encoder_ = std::make_shared<sim::hollin::TvEncoder>(0x36);
    encoder_->set_load(0x0F);
    boards_[0]->i2c(1).add(encoder_);
    route_bios();
    ASSERT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
    ASSERT_EQ(plat::videoport::device_count(), 1u);
}

void PortTest::start_with_panel() {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.legacy_vga = true;
    boards_.push_back(std::make_unique<sim::hollin::Board>(c));
    std::vector<uint8_t> edid = sim::i2c::edid1(0x0821);
    edid[0x14] |= 0x80;  // a digital input
    // The bytes of an EDID block sum to zero modulo 256, so the changed bit needs a new checksum.
    sim::i2c::fix_checksum(edid);
    auto panel = std::make_shared<sim::hollin::PanelExpander>();
    // The EEPROM sits behind the expander, not directly on a board bus.
    panel->ddc().add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid));
    boards_[0]->i2c(1).add(panel);
    route_bios();
    ASSERT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
    ASSERT_EQ(plat::videoport::device_count(), 1u);
}

std::vector<VIDEO_MODE_INFORMATION> PortTest::modes(unsigned device) {
    auto num = request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, sizeof(VIDEO_NUM_MODES), device);
    VIDEO_NUM_MODES n{};
    // A refused or short count gives an empty list, which find() turns into -1.
    if (num.status != NO_ERROR || num.output.size() < sizeof n) return {};
    memcpy(&n, num.output.data(), sizeof n);
    auto list = request(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, n.NumModes * n.ModeInformationLength, device);
    // The division drops a trailing partial record.
    std::vector<VIDEO_MODE_INFORMATION> out(list.output.size() / sizeof(VIDEO_MODE_INFORMATION));
    if (!out.empty()) memcpy(out.data(), list.output.data(), out.size() * sizeof out[0]);
    return out;
}

LONG PortTest::find(ULONG width, ULONG height, ULONG bpp, ULONG refresh, unsigned device) {
    for (const auto& m : modes(device)) {
        if (m.VisScreenWidth == width && m.VisScreenHeight == height && m.BitsPerPlane == bpp &&
            (!refresh || m.Frequency == refresh)) {
            return static_cast<LONG>(m.ModeIndex);
        }
    }
    return -1;
}

VP_STATUS PortTest::set_mode(ULONG index, unsigned device) {
    return request(IOCTL_VIDEO_SET_CURRENT_MODE, &index, sizeof index, 0, device).status;
}

VIDEO_MEMORY_INFORMATION PortTest::map_video_memory(unsigned device) {
    VIDEO_MEMORY none{nullptr};
    // With 32-bit fields, the input is one pointer and the answer four fields of 4 bytes.
    auto map = request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16, device);
    VIDEO_MEMORY_INFORMATION info{};
    if (map.status == NO_ERROR && map.output.size() >= sizeof info) memcpy(&info, map.output.data(), sizeof info);
    return info;
}

std::vector<uint8_t> PortTest::get(const std::string& name, unsigned n) const {
    // A missing value and an empty one look the same here; has() tells them apart.
    auto v = plat::nt::registry_get(key(n), name);
    return v ? v->data : std::vector<uint8_t>{};
}

bool PortTest::has(const std::string& name, unsigned n) const { return plat::nt::registry_get(key(n), name).has_value(); }

}  // namespace zantest
