// EDID reading over DDC, overrides, limits and listed timings; add-on probes on bus 1.
#include <cstring>
#include <memory>

#include "fixture.h"
#include "sim/i2c/devices.h"
#include "plat/nt.h"

using namespace hollin_test;
using sim::i2c::RegisterDevice;

class HalMonitor : public HalTest {
protected:
    std::shared_ptr<sim::i2c::EdidEeprom> attach(const std::vector<uint8_t>& edid) {
        auto eeprom = std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid);
        board->i2c(0).add(eeprom);
        return eeprom;
    }
};

TEST_F(HalMonitor, GoodEdidGivesVersionLimitsAndSizes) {
    make_board();
    attach(edid13());
    EXPECT_EQ(HALMonitorTbl.ReadEdid(&hb, 0, 0, 0xA0, 3, 1), 0u);
    const HALMONITORINFO& mon = hb.MonitorInfo[0];
    EXPECT_EQ(mon.ulEdidVersion, 0x13u);
    EXPECT_EQ(mon.flMonitor & 3, 3u);
    HALMonitorTbl.Identity(&hb, 0);
    EXPECT_EQ(mon.ulMonitorID, 0x12345678u);
    EXPECT_EQ(mon.ulPreferredWidth, 1280u);
    EXPECT_EQ(mon.ulPreferredHeight, 1024u);
    HALMonitorTbl.SetSmallestResolution(&hb, 0);
    HALMonitorTbl.SetLargestResolution(&hb, 0);
    EXPECT_EQ(mon.ulMinWidth, 640u);
    EXPECT_EQ(mon.ulMaxWidth, 1280u);
    HALMonitorTbl.Limits(&hb, 0);
    EXPECT_EQ(mon.ulMaxVertRate, 84u);
    EXPECT_EQ(mon.ulMaxHorizRate, 95u);
    EXPECT_EQ(mon.ulMonMaxPixClock, 226550u);
    EXPECT_EQ(mon.ulImageWidth, 400u);
}

TEST_F(HalMonitor, BadChecksumIsRetriedAndLeavesNoValidEdid) {
    make_board();
    auto e = edid13();
    e[127] ^= 1;
    auto eeprom = attach(e);
    EXPECT_EQ(HALMonitorTbl.ReadEdid(&hb, 0, 0, 0xA0, 3, 1), 0u);
    EXPECT_EQ(hb.MonitorInfo[0].ulEdidVersion, 0u);
    EXPECT_EQ(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID, 0u);
    EXPECT_EQ(eeprom->reads(), 3u * 128);
}

TEST_F(HalMonitor, ValidOverrideSkipsTheBus) {
    make_board();
    auto eeprom = attach(edid13());
    plat::nt::registry_set(kDeviceKey, "D00.Monitor.EdidOverride0", 3, edid13());
    HALMonitorTbl.ReadEdid(&hb, 0, 0, 0xA0, 3, 1);
    EXPECT_EQ(hb.MonitorInfo[0].ulEdidVersion, 0x13u);
    EXPECT_EQ(eeprom->reads(), 0u);
}

TEST_F(HalMonitor, ListedTimingsOfASize) {
    make_board();
    attach(edid13());
    HALMonitorTbl.ReadEdid(&hb, 0, 0, 0xA0, 1, 1);
    HALMODEINFO m{};
    m.ulDispWidth = 1024;
    m.ulDispHeight = 768;
    m.ulZoom = 1;
    EXPECT_EQ(HALGetDDCParameters(&hb, &m, 0), 0u);
    EXPECT_EQ(m.ulRefreshRate, 60u);
    EXPECT_EQ(HALGetDDCParameters(&hb, &m, 1), 0u);
    EXPECT_EQ(m.ulRefreshRate, 75u);
    EXPECT_EQ(HALGetDDCParameters(&hb, &m, 2), 0xA0102040u);
    m.ulDispWidth = 1600;
    m.ulDispHeight = 1200;
    EXPECT_EQ(HALGetDDCParameters(&hb, &m, 0), 0xA0102070u);
    m.ulDispWidth = 1280;
    m.ulDispHeight = 1024;
    EXPECT_EQ(HALGetDDCParameters(&hb, &m, 0), 0u);
    EXPECT_EQ(m.ulRefreshRate, 60u);
    EXPECT_EQ(m.ulPixClock, 108000u);
}

TEST_F(HalMonitor, AspectClassesAndEdidContentBlocks) {
    make_board();
    EXPECT_EQ(HALMonitorTbl.AspectClass(1280, 1024), 1u);
    EXPECT_EQ(HALMonitorTbl.AspectClass(1280, 768), 4u);
    EXPECT_EQ(HALMonitorTbl.AspectClass(1920, 1080), 2u);
    EXPECT_EQ(HALMonitorTbl.AspectClass(640, 400), 1u);
    EXPECT_EQ(HALMonitorTbl.AspectClass(0, 400), 0u);
    UCHAR out[128] = {};
    EXPECT_EQ(HALGetEdidContent(&hb, 2, out), 0xA01030A2u);
    attach(edid13());
    EXPECT_EQ(HALGetEdidContent(&hb, 0, out), 0u);
    EXPECT_EQ(out[8], 0x12);
}

TEST_F(HalMonitor, Edid2MapStaysInsideTheBuffer) {
    make_board();
    UCHAR e[256] = {};
    e[0x7E] = 0x3F;  // luminance table, 7 range blocks, 3 blocks of 27
    e[0x80] = 0x9F;  // 31 x 3 + 1 luminance bytes
    e[0x7F] = 0xFF;  // 31 codes, 7 detailed timings
    UCHAR map[8] = {};
    HALMonitorTbl.Edid2Map(&hb, e, map);
    for (int i = 0; i < 8; i += 2) {
        ULONG size = i == 0 ? 8 : i == 2 ? 27 : i == 4 ? 4 : 18;
        EXPECT_LE(map[i + 1] + map[i] * size, 256u) << i;
    }
}

// An EDID 2.0 with timing codes for 1024x768@60 and 800x600@75 and one detailed 1280x1024.
TEST_F(HalMonitor, VersionDispatchersReachTheEdid2Lists) {
    make_board();
    HALMONITORINFO& mon = hb.MonitorInfo[1];
    mon.ulEdidVersion = 0x20;
    UCHAR* e = mon.aucEdid;
    e[0] = 0x20;
    e[0x7F] = 2 << 3 | 1;
    const UCHAR codes[8] = {48, 0, 133, 60, 34, 0, 133, 75};
    memcpy(e + 0x80, codes, sizeof codes);
    const UCHAR d[18] = {0x30, 0x2A, 0x00, 0x98, 0x51, 0x00, 0x2A, 0x40, 0x30, 0x70, 0x13, 0x00};
    memcpy(e + 0x88, d, sizeof d);
    HALMODEINFO m{};
    m.ulDispWidth = 1024;
    m.ulDispHeight = 768;
    m.ulZoom = 1;
    ULONG n = 9;
    EXPECT_EQ(HALMonitorTbl.CountEstablishedV(&hb, &m, 1, &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(HALMonitorTbl.CountStandardV(&hb, &m, 1, &n), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(HALMonitorTbl.GetStandardV(&hb, &m, 1, 0), 0u);
    EXPECT_EQ(m.ulRefreshRate, 60u);
    EXPECT_EQ(m.ulPixClock, 65000u);
    EXPECT_EQ(HALMonitorTbl.GetStandardV(&hb, &m, 1, 1), 0x8040B070u);
    hb.ulStatus = 0;
    EXPECT_EQ(HALMonitorTbl.GetEstablishedV(&hb, &m, 1, 0), 0x80109070u);
    hb.ulStatus = 0;
    m.ulDispWidth = 1280;
    m.ulDispHeight = 1024;
    EXPECT_EQ(HALMonitorTbl.CountDetailedV(&hb, &m, 1, &n), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(HALMonitorTbl.GetDetailedV(&hb, &m, 1, 0), 0u);
    EXPECT_EQ(m.ulPixClock, 108000u);
    EXPECT_EQ(HALMonitorTbl.GetDetailedV(&hb, &m, 1, 1), 0x80408070u);
    hb.ulStatus = 0;

    ULONG w = 0, h = 0;
    HALMonitorTbl.SmallestResolution2(&hb, 1, &w, &h);
    EXPECT_EQ(w * 10000 + h, 800u * 10000 + 600);
    HALMonitorTbl.LargestResolution2(&hb, 1, &w, &h);
    EXPECT_EQ(w * 10000 + h, 1024u * 10000 + 768);

    mon.ulEdidVersion = 0x30;
    EXPECT_EQ(HALMonitorTbl.CountEstablishedV(&hb, &m, 1, &n), 0x801060A1u);
    hb.ulStatus = 0;
    EXPECT_EQ(HALMonitorTbl.GetDetailedV(&hb, &m, 1, 0), 0x8010B0A1u);
}

TEST_F(HalMonitor, AddOnProbesRecordWhatAnswers) {
    make_board();
    hb.ucAddOnHint = 0x40;
    UCHAR found = 9;
    HALAddOnTbl.ProbeTVEncoder(&hb, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hb.ucTVEncoderAddr, 0);
    board->i2c(1).add(std::make_shared<RegisterDevice>(0xC4));
    board->i2c(1).add(std::make_shared<sim::i2c::PortDevice>(0x4C));
    HALAddOnTbl.ProbeTuner(&hb, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hb.ucTunerAddr, 0xC4);
    EXPECT_EQ(hb.flFeatures & (1u << 15), 1u << 15);
    HALAddOnTbl.ProbeFlatPanel(&hb, &found);
    EXPECT_EQ(hb.ucFlatPanelAddr, 0x4C);
    EXPECT_EQ(hb.flFeatures & (1u << 14), 1u << 14);
}
