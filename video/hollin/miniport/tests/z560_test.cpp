// The miniport on Z560-class boards: found and started through the KRL layer, its modes listed and
// set on the first CRTC and read back, and DualView's two views each with a mode list of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/hal/krl.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/modestate.h"
#include "plat/nt.h"
#include "port.h"
#include "sim/hollin/chips.h"

using namespace zantest;

namespace {

class ZanZ560 : public PortTest {
protected:
    // The board with both output nibbles set announces the second monitor that DualView needs.
    static sim::hollin::BoardConfig dual_board() {
        auto p = sim::hollin::z560_pins();
        p[0x74] = 0x21;
        return sim::hollin::z560_board(p);
    }
    // The pixel PLL's output as the board holds it.
    ULONG pixel_clock() {
        const auto& b = board();
        ULONG word = b.dac(0x4C) << 16 | b.dac(0x4D) << 8 | b.dac(0x4E), f = 0;
        HSLKRLPllVcoFrequency(ext()->pBoard, word, &f);
        HSLKRLPllOutputFromVco(ext()->pBoard, word, &f);
        return f;
    }
};

}  // namespace

TEST_F(ZanZ560, FoundAndStartedThroughTheKrlLayer) {
    start({sim::hollin::z560_board()});
    const auto& d = plat::videoport::discoveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, NO_ERROR);
    EXPECT_TRUE(d[0].initialized);
    PZAN_DEVICE_EXTENSION x = ext();
    PHALBOARD b = x->pBoard;
    EXPECT_EQ(b->ChipJmpTbl.SetMode, reinterpret_cast<decltype(b->ChipJmpTbl.SetMode)>(HSLKRLSetMode));
    EXPECT_EQ(x->ulVideoMemorySize, 16u << 20);
    EXPECT_TRUE(b->flStraps & 0x2) << "the layer's hardware set-up ran";
    EXPECT_EQ(board().regs().peek(0x1E14) & 0x80000000u, 0x80000000u) << "powered up";
    // The dual-CRTC family's frame buffer window is 32 MB.
    ASSERT_GE(x->ulRangeCount, 2u);
    EXPECT_EQ(x->AccessRanges[1].RangeLength, 0x2000000u);
    EXPECT_EQ(wide_value(get("HardwareInformation.ChipType")), u"Z560");
    EXPECT_EQ(wide_value(get("HardwareInformation.AdapterString")), u"Zan Z560");
    // One output pair only: no DualView.
    EXPECT_EQ(plat::videoport::device_count(), 1u);
    EXPECT_EQ(x->ulDualViewActive, 0u);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanZ560, ModesSetOnTheFirstCrtcAndReadBack) {
    start({sim::hollin::z560_board()});
    auto modes = this->modes();
    ASSERT_GT(modes.size(), 50u);
    for (const auto& m : modes) EXPECT_LE(m.VideoMemoryBitmapHeight * m.ScreenStride, 16u << 20);
    struct Case {
        ULONG w, h, bpp, refresh;
        UCHAR depth;   // DAC register 0x19
        ULONG format;  // drawing engine 0x1C04
    } const cases[] = {
        {640, 480, 8, 60, 0, 0},
        {800, 600, 16, 75, 2, 1},
        {1024, 768, 32, 85, 7, 2},
        {1280, 1024, 24, 60, 3, 3},
        {1600, 1200, 16, 60, 2, 1},
    };
    for (const Case& c : cases) {
        LONG index = find(c.w, c.h, c.bpp, c.refresh);
        ASSERT_GE(index, 0) << c.w;
        ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR) << c.w;
        auto cur = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        ASSERT_EQ(cur.status, NO_ERROR) << c.w;
        EXPECT_EQ(memcmp(cur.output.data(), &modes[index], 80), 0) << c.w;
        const HALMODEINFO& m = ext()->pBoard->ModeInfoCRTC[0];
        EXPECT_EQ(m.ulDispWidth, c.w);
        EXPECT_EQ(m.flModeType & 0x13780000, 0x01200000u) << c.w;  // first CRTC on the Dac
        EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[1].flModeType & 0x100000, 0x100000u) << c.w;
        EXPECT_EQ(board().dac(0x19), c.depth) << c.w;
        EXPECT_EQ(board().regs().peek(0x1C04), c.format) << c.w;
        EXPECT_EQ(board().regs().peek(0x1C8C), m.ulFBPitch) << c.w;
        // The pixel PLL runs within a percent of the mode's clock; the Dac is fed by CRTC 1.
        ULONG clock = pixel_clock();
        EXPECT_NEAR(double(clock), double(m.ulPixClock), m.ulPixClock * 0.01) << c.w;
        EXPECT_EQ(board().dac(0x8A) & 1, 1) << c.w;
        EXPECT_EQ(board().regs().peek(0x3C10) & 0x100000, 0u) << c.w;
        EXPECT_EQ(board().seq(1) & 0x20, 0) << c.w << " screen on";
    }
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanZ560, DualViewGivesEachViewItsOwnModeList) {
    start({dual_board()});
    ASSERT_EQ(plat::videoport::device_count(), 2u);
    ASSERT_TRUE(plat::videoport::is_secondary(1));
    PZAN_DEVICE_EXTENSION primary = ext(0), second = ext(1);
    EXPECT_EQ(second->pBoard, &primary->Board);
    EXPECT_EQ(primary->pPartner, second);
    EXPECT_EQ(second->ulCrtcIndex, 1u);
    PZAN_MODE_STATE p = ZanModeState(primary), s = ZanModeState(second);
    ASSERT_NE(p->pList, nullptr);
    ASSERT_NE(s->pList, nullptr);
    EXPECT_NE(p->pList, s->pList);
    EXPECT_EQ(p->ulListCapacity, 3 * s->ulListCapacity) << "the primary's list holds both CRTCs' layouts";
    EXPECT_EQ(p->Layout.usKind, ZAN_LAYOUT_SINGLE);
    EXPECT_EQ(s->Layout.usKind, ZAN_LAYOUT_SECOND_VIEW);

    // Listing the second view's modes leaves the first view's list as it was.
    auto first = modes(0);
    auto other = modes(1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(other.empty());
    auto again = modes(0);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(memcmp(again.data(), first.data(), first.size() * sizeof first[0]), 0);

    // Each view sets its own CRTC from its own list.
    LONG a = find(1024, 768, 16, 75, 0), c = find(800, 600, 32, 60, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(c, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(a), 0), NO_ERROR);
    ASSERT_EQ(set_mode(static_cast<ULONG>(c), 1), NO_ERROR);
    const HALBOARD& hb = primary->Board;
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 1024u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulBpp, 16u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulDispWidth, 800u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulBpp, 32u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType & 0x180000, 0x80000u) << "second CRTC on";
    EXPECT_EQ(board().regs().peek(0x3C10) & 1, 1u) << "second CRTC enabled";
    auto cur0 = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80, 0);
    auto cur1 = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80, 1);
    ASSERT_EQ(cur0.status, NO_ERROR);
    ASSERT_EQ(cur1.status, NO_ERROR);
    EXPECT_EQ(memcmp(cur0.output.data(), &first[a], 80), 0);
    EXPECT_EQ(memcmp(cur1.output.data(), &other[c], 80), 0);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanZ560, DualViewLeftOffOrRefused) {
    // Switched off by the setting, or refused by the video port: one view, the message only when
    // the port refused it.
    for (bool refused : {false, true}) {
        boards_.clear();
        restart();
        if (refused) {
            plat::videoport::fail_secondary_display();
        } else {
            set("User.EnableDualView", 0);
        }
        start({dual_board()});
        EXPECT_EQ(plat::videoport::device_count(), 1u) << refused;
        EXPECT_EQ(ext()->ulDualViewActive, 0u) << refused;
        EXPECT_EQ(ext()->pPartner, nullptr) << refused;
        bool said = plat::nt::debug_output().find("Z510!ZanFindAdapter DualView setup failed.\n") != std::string::npos;
        EXPECT_EQ(said, refused);
        EXPECT_FALSE(modes().empty()) << refused;
    }
}

TEST_F(ZanZ560, TvCloneOnTheSecondCrtc) {
    // The monitor stays on the first CRTC; the second drives the integrated encoder at the TV
    // standard's own size and timings.
    struct Case {
        ULONG standard, height;
        UCHAR lines;  // encoder register 0x82
    } const cases[] = {{1, 480, 20}, {0, 576, 23}};
    for (const Case& c : cases) {
        boards_.clear();
        restart();
        auto p = sim::hollin::z560_pins();
        p[0x75] = 0x41;  // Dac and TV
        p[0x74] = 0x21;  // both output nibbles: the layouts of two CRTCs
        set("Default.TV.Enable", 1);
        set("Default.TV.Standard", c.standard);
        start({sim::hollin::z560_board(p, 0x7B47, 0x81)});
        ASSERT_EQ(plat::videoport::device_count(), 1u) << "a TV is no second view";
        auto modes = this->modes();
        ASSERT_FALSE(modes.empty()) << c.standard;
        LONG index = find(800, 600, 16, 75);
        ASSERT_GE(index, 0) << c.standard;
        ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR) << c.standard;
        auto cur = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        ASSERT_EQ(cur.status, NO_ERROR);
        EXPECT_EQ(memcmp(cur.output.data(), &modes[index], 80), 0) << c.standard;
        const HALBOARD& hb = *ext()->pBoard;
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 800u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulRefreshRate, 75u);
        EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType & 0x4980000, 0x4880000u) << "TV on the CCIR656 path of CRTC 2";
        EXPECT_EQ(hb.ModeInfoCRTC[1].ulDispWidth, 720u);
        EXPECT_EQ(hb.ModeInfoCRTC[1].ulDispHeight, c.height);
        EXPECT_EQ(hb.aucTVState[0], c.standard);
        EXPECT_EQ(hb.aucTVState[3], 5) << "encoder running";
        EXPECT_EQ(board().tv_regs()[0x82], c.lines);
        EXPECT_EQ(board().regs().peek(0x3C10) & 0x2000001, 0x2000001u);
        EXPECT_TRUE(plat::videoport::reports().empty());
    }
}
