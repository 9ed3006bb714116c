// The mode manager through the standard requests: the list the display driver sees, its indexes as
// query and set agree on them, and what the registry's lists and the settings take out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"

using namespace zantest;

namespace {

class ZanModes : public PortTest {};

bool listed(const std::vector<VIDEO_MODE_INFORMATION>& modes, ULONG w, ULONG h, ULONG bpp = 0) {
    return std::any_of(modes.begin(), modes.end(), [&](const VIDEO_MODE_INFORMATION& m) {
        return m.VisScreenWidth == w && m.VisScreenHeight == h && (!bpp || m.BitsPerPlane == bpp);
    });
}

std::vector<uint8_t> pairs(std::initializer_list<std::pair<USHORT, USHORT>> sizes) {
    std::vector<uint8_t> v;
    for (auto [w, h] : sizes) {
        v.insert(v.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)});
    }
    return v;
}

}  // namespace

TEST_F(ZanModes, ListAndIndexesAgreeAcrossQueryAndSet) {
    start();
    auto modes = this->modes();
    ASSERT_GT(modes.size(), 50u);
    for (size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i].ModeIndex, i);
        EXPECT_EQ(modes[i].Length, 80u);
        EXPECT_LE(modes[i].VideoMemoryBitmapHeight * modes[i].ScreenStride, 8u << 20);
    }
    // Every fifth mode and the last one set and read back as listed.
    for (size_t i = 0; i < modes.size(); i += (i + 5 < modes.size() ? 5 : modes.size() - 1 - i ? modes.size() - 1 - i : 1)) {
        ASSERT_EQ(set_mode(static_cast<ULONG>(i)), NO_ERROR) << i;
        auto cur = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        ASSERT_EQ(cur.status, NO_ERROR);
        EXPECT_EQ(memcmp(cur.output.data(), &modes[i], 80), 0) << i;
        EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulRefreshRate, modes[i].Frequency) << i;
        EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulDeskWidth, modes[i].VisScreenWidth) << i;
    }
    // The same list again: the set did not change what is offered.
    auto again = this->modes();
    ASSERT_EQ(again.size(), modes.size());
    EXPECT_EQ(memcmp(again.data(), modes.data(), modes.size() * 80), 0);
}

TEST_F(ZanModes, WhatTheMonitorMemoryAndTimingsLeaveOut) {
    start();
    auto modes = this->modes();
    // No EDID: only sizes of the 4:3 and 5:4 class; TV sizes have no monitor timing; 2048 x 1536 does
    // not fit in 8 MB at any depth.
    EXPECT_TRUE(listed(modes, 1280, 1024, 32));
    EXPECT_TRUE(listed(modes, 1600, 1200, 16));
    EXPECT_FALSE(listed(modes, 1280, 720));
    EXPECT_FALSE(listed(modes, 1920, 1080));
    EXPECT_FALSE(listed(modes, 720, 480));
    EXPECT_FALSE(listed(modes, 768, 576));
    EXPECT_FALSE(listed(modes, 2048, 1536));
    // The VESA table's interlaced 1024 x 768 at 43 Hz and 800 x 600 at 56 Hz are never offered.
    for (const auto& m : modes) {
        EXPECT_FALSE(m.VisScreenWidth == 800 && m.Frequency == 56);
        EXPECT_FALSE(m.VisScreenWidth == 1024 && m.Frequency == 43);
    }
    std::set<ULONG> rates;
    for (const auto& m : modes) {
        if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 16) rates.insert(m.Frequency);
    }
    EXPECT_EQ(rates, (std::set<ULONG>{60, 70, 75, 85}));
}

TEST_F(ZanModes, RegistryListsAndDepthSettings) {
    struct Case {
        const char* what;
        std::vector<uint8_t> resolutions, depths;
        const char* disabled;
        std::set<ULONG> widths, bpps;
    } const cases[] = {
        {"only a width that is no multiple of 8: the built-in list", pairs({{1004, 700}}), {}, nullptr,
         {320, 512, 640, 800, 1024, 1152, 1280, 1600, 1792, 1856}, {8, 16, 24, 32}},
        {"one size, one depth", pairs({{800, 600}}), {16}, nullptr, {800}, {16}},
        {"sizes below 320 x 200 dropped", pairs({{312, 200}, {320, 192}, {640, 480}}), {8, 12, 32}, nullptr, {640}, {8, 32}},
        {"8 bits per pixel disabled", pairs({{640, 480}}), {}, "User.Enable8Bpp", {640}, {16, 24, 32}},
    };
    for (const Case& c : cases) {
        boards_.clear();
        restart();
        if (!c.resolutions.empty()) set_bytes("Zan.SingleResolutions", c.resolutions);
        if (!c.depths.empty()) set_bytes("Zan.PixelWidths", c.depths);
        if (c.disabled) set(c.disabled, 0);
        start();
        std::set<ULONG> widths, bpps;
        for (const auto& m : modes()) {
            widths.insert(m.VisScreenWidth);
            bpps.insert(m.BitsPerPlane);
        }
        EXPECT_EQ(widths, c.widths) << c.what;
        EXPECT_EQ(bpps, c.bpps) << c.what;
    }
}

TEST(ZanModeRules, AspectClasses) {
    struct Case {
        ULONG w, h, aspect;
    } const cases[] = {
        {1280, 1024, 1}, {1280, 720, 2}, {1280, 800, 4}, {1024, 768, 1}, {640, 400, 1},
        {512, 384, 1},   {0, 480, 0},    {848, 480, 2},  {1680, 1050, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(ZanAspectClass(c.w, c.h), c.aspect) << c.w << "x" << c.h;
}

TEST_F(ZanModes, MonitorLimitsBoundTheRefresh) {
    start();
    // 64 kHz at 768 lines with the 108 % blanking allowance: 64 x 100,000 / (768 x 108) = 77 Hz;
    // 30 kHz gives at least 36 Hz.
    ZAN_CRITERIA c{};
    c.usMaxHorizKHz = 64;
    c.usMinHorizKHz = 30;
    HALMODEINFO m{};
    m.ulDispWidth = 1024;
    m.ulDispHeight = 768;
    struct Case {
        ULONG refresh;
        bool fits;
    } const cases[] = {{77, true}, {78, false}, {60, true}, {35, false}, {36, true}};
    for (const Case& k : cases) {
        m.ulRefreshRate = k.refresh;
        EXPECT_EQ(ZanModeFitsMonitorLimits(ext(), &c, &m) != 0, k.fits) << k.refresh;
    }
    c.usMaxRefresh = 70;
    m.ulRefreshRate = 75;
    EXPECT_FALSE(ZanModeFitsMonitorLimits(ext(), &c, &m));
    c.usMaxWidth = 800;
    c.usMaxHeight = 600;
    m.ulRefreshRate = 60;
    EXPECT_FALSE(ZanModeFitsMonitorLimits(ext(), &c, &m));
}

// With monitor profiles on, a stored per-mode timing of a size and depth decides its rates: marker 0
// takes the mode away, marker 1 offers the stored timing alone, marker 2 adds it to the others.
TEST_F(ZanModes, StoredModeTimingsOfTheMonitor) {
    struct Case {
        USHORT marker;
        std::set<ULONG> rates;
    } const cases[] = {{0, {}}, {1, {66}}, {2, {60, 66, 72, 75, 85}}};
    start();
    ZanAssignMonitorRegistryPrefix(ext(), 0);
    ext()->aulSettings[100] = 1;
    for (const Case& c : cases) {
        // marker, refresh, pixel clock in 10 kHz, porches, syncs and overscans, signal flags
        const USHORT words[22] = {c.marker, 66, 4400, 40, 128, 88, 0, 1, 4, 23, 0, 0xC};
        std::vector<uint8_t> value(44);
        memcpy(value.data(), words, sizeof words);
        set_bytes("D00.0.Def.Graphic.800.600.16", value);
        std::set<ULONG> rates;
        bool other_depth = false;
        for (const auto& m : modes()) {
            if (m.VisScreenWidth == 800 && m.BitsPerPlane == 16) rates.insert(m.Frequency);
            other_depth = other_depth || (m.VisScreenWidth == 800 && m.BitsPerPlane == 8);
        }
        EXPECT_EQ(rates, c.rates) << c.marker;
        EXPECT_TRUE(other_depth) << c.marker;
    }
}
