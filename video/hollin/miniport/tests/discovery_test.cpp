// Discovery through the driver entry: the boards found and refused, what a found adapter holds,
// and the second-stage start with the buffers shared with the display driver.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/otherstate.h"
#include "plat/nt.h"
#include "port.h"
#include "sim/hollin/chips.h"

using namespace zantest;

namespace {

class ZanDiscovery : public PortTest {};

ULONG word_at(const void* base, ULONG offset) {
    ULONG v;
    memcpy(&v, static_cast<const UCHAR*>(base) + offset, 4);
    return v;
}

}  // namespace

TEST_F(ZanDiscovery, AZ310IsFoundStartedAndDescribed) {
    start();
    const auto& d = plat::videoport::discoveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, NO_ERROR);
    EXPECT_TRUE(d[0].initialized);
    PZAN_DEVICE_EXTENSION x = ext();
    EXPECT_EQ(x->pBoard, &x->Board);
    EXPECT_EQ(x->Board.pHwDeviceExtension, x);
    EXPECT_EQ(x->ucOk, 1);
    EXPECT_EQ(x->ulPowerState, 1u);
    EXPECT_EQ(x->ulVideoMemorySize, 8u << 20);
    EXPECT_EQ(ZanAdapterList.ulPublishedCount, 1u);
    EXPECT_EQ(ZanAdapterList.Slots[0].pExtension, x);
    EXPECT_EQ(ZanBoardWords(x->pBoard)->ulOSPartSize, 304u);
    EXPECT_EQ(ZanModeState(x)->lCurrentIndex, -1);

    // Register window and frame buffer, shared once the board is known; the board decodes memory
    // only, so it was made a non-VGA device and claims no BIOS or legacy ranges.
    EXPECT_EQ(x->ucVgaDecodeOff, 1);
    ASSERT_EQ(x->ulRangeCount, 2u);
    EXPECT_EQ(x->AccessRanges[0].RangeStart.LowPart, board().config().reg_base);
    EXPECT_EQ(x->AccessRanges[0].RangeLength, 0x4000u);
    EXPECT_EQ(x->AccessRanges[1].RangeStart.LowPart, board().config().fb_base);
    EXPECT_EQ(x->AccessRanges[1].RangeLength, 0x1000000u);
    EXPECT_TRUE(x->AccessRanges[0].RangeShareable && x->AccessRanges[1].RangeShareable);

    // The shared block carries its marker, its own bus address and the second block's address.
    ASSERT_NE(x->pCommonBoardData, nullptr);
    EXPECT_EQ(plat::videoport::common_buffers(), 2u);
    EXPECT_EQ(word_at(x->pCommonBoardData, 40), 0x5A414E31u);
    EXPECT_EQ(word_at(x->pCommonBoardData, 36), ZanOtherState(x)->ulCommonPhysical);
    EXPECT_EQ(word_at(x->pCommonBoardData, 216), reinterpret_cast<ULONG_PTR>(ZanOtherState(x)->pSoftTrapData));

    EXPECT_EQ(wide_value(get("HardwareInformation.ChipType")), u"Z310");
    EXPECT_EQ(wide_value(get("HardwareInformation.AdapterString")), u"Zan Z310 8MB");
    EXPECT_EQ(get("HardwareInformation.MemorySize"), (std::vector<uint8_t>{0, 0, 0x80, 0}));
    std::u16string dac = wide_value(get("HardwareInformation.DacType"));
    EXPECT_EQ(dac.substr(0, 12), u"Integrated, ");
    EXPECT_EQ(dac.substr(dac.size() - 4), u" MHz");
    EXPECT_EQ(dac.find(u"xyz"), std::u16string::npos);
    // "vM.N.BBB" and blanks: version, release and three build digits.
    std::u16string bios = wide_value(get("HardwareInformation.BiosString"));
    ASSERT_EQ(bios.size(), 16u);
    EXPECT_EQ(bios[0], u'v');
    EXPECT_EQ(bios[2], u'.');
    EXPECT_EQ(bios[4], u'.');
    for (int i : {1, 3, 5, 6, 7}) EXPECT_TRUE(bios[i] >= u'0' && bios[i] <= u'9') << i;
    EXPECT_EQ(bios.substr(8), u"        ");
    EXPECT_EQ(get("VgaCompatible"), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanDiscovery, BoardsWithoutABoundLayerAreRefused) {
    // A chip whose layer this build leaves out fails the layer's binding; a device the layer does
    // not know is refused before. Either way nothing stays claimed, mapped or counted.
    sim::hollin::BoardConfig unknown = sim::hollin::z310_board();
    unknown.device_id = 0x1234;
    struct Case {
        const char* what;
        sim::hollin::BoardConfig config;
        HAL_LAYER left_out;
    } const cases[] = {
        {"Z560 without the KRL layer", sim::hollin::z560_board(), HAL_LAYER_KRL},
        {"Z310 without the BDS layer", sim::hollin::z310_board(), HAL_LAYER_BDS},
        {"a device of the vendor the layer does not know", unknown, HAL_LAYER_NONE},
    };
    for (const Case& c : cases) {
        boards_.clear();
        restart();
        HALCHIPLAYER kept = HALChipLayers[c.left_out];
        HALChipLayers[c.left_out] = {};
        boards_.push_back(std::make_unique<sim::hollin::Board>(c.config));
        plat::videoport::load(DriverEntry, kService);
        HALChipLayers[c.left_out] = kept;
        const auto& d = plat::videoport::discoveries();
        ASSERT_EQ(d.size(), 1u) << c.what;
        EXPECT_EQ(d[0].status, ERROR_DEV_NOT_EXIST) << c.what;
        EXPECT_FALSE(d[0].initialized) << c.what;
        EXPECT_EQ(plat::videoport::device_count(), 0u) << c.what;
        EXPECT_EQ(ZanAdapterList.ulCount, 0u) << c.what;
        EXPECT_EQ(ZanAdapterList.ulPublishedCount, 0u) << c.what;
        EXPECT_TRUE(plat::videoport::mappings().empty()) << c.what;
        EXPECT_TRUE(plat::videoport::reports().empty()) << c.what;
    }
}

TEST_F(ZanDiscovery, ShortConfigInfoIsABadParameter) {
    static ZAN_DEVICE_EXTENSION x;
    VIDEO_PORT_CONFIG_INFO config{};
    UCHAR again = 1;
    config.Length = 111;
    EXPECT_EQ(ZanFindAdapter(&x, nullptr, nullptr, &config, &again), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(again, FALSE);
}

TEST_F(ZanDiscovery, SeventeenthAdapterIsRefused) {
    std::vector<sim::hollin::BoardConfig> configs;
    for (uint8_t i = 0; i < 17; ++i) {
        sim::hollin::BoardConfig c = sim::hollin::z310_board();
        c.bus = static_cast<uint8_t>(1 + i);
        c.fb_base = 0x80000000u + i * 0x2000000u;
        c.reg_base = 0xE0000000u + i * 0x4000u;
        if (i) c.legacy_rom.clear();  // one BIOS shadowed at 0xC0000
        configs.push_back(c);
    }
    for (const auto& c : configs) boards_.push_back(std::make_unique<sim::hollin::Board>(c));
    plat::videoport::load(DriverEntry, kService);
    const auto& d = plat::videoport::discoveries();
    ASSERT_EQ(d.size(), 17u);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(d[i].status, NO_ERROR) << i;
    EXPECT_EQ(d[16].status, ERROR_DEV_NOT_EXIST);
    EXPECT_EQ(plat::videoport::device_count(), 16u);
    EXPECT_EQ(ZanAdapterList.ulPublishedCount, 16u);
}

TEST_F(ZanDiscovery, NoCommonBufferNoStart) {
    boards_.push_back(std::make_unique<sim::hollin::Board>(sim::hollin::z310_board()));
    plat::videoport::fail_common_buffer();
    plat::videoport::load(DriverEntry, kService);
    ASSERT_EQ(plat::videoport::discoveries().size(), 1u);
    EXPECT_EQ(plat::videoport::discoveries()[0].status, NO_ERROR);
    EXPECT_FALSE(plat::videoport::discoveries()[0].initialized);
    EXPECT_NE(plat::nt::debug_output().find("VideoPortGetCommonBuffer failed for COMMON_BOARD_DATA\n"), std::string::npos);
}

TEST_F(ZanDiscovery, TvEncoderFoundOnTheAddOnBus) {
    start_with_tv();
    PHALBOARD b = ext()->pBoard;
    EXPECT_TRUE(b->flOutputCaps & HAL_OUTCAP_TV);
    EXPECT_TRUE(b->flBoard & ZAN_BOARD_TV);
    EXPECT_TRUE(ZanIsOutputPresent(ext(), 1));
    EXPECT_FALSE(ZanIsOutputPresent(ext(), 0));
    EXPECT_FALSE(ZanIsOutputPresent(ext(), 2));
    // The encoder got the standard and proc-amp of the settings at discovery.
    EXPECT_EQ(b->aucTVState[0], ext()->aulSettings[62]);
}
