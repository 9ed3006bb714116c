// A mode's timings by timing source, the custom-timing table above all.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"
#include "sim/hollin/chips.h"

using namespace zantest;

namespace {

constexpr ULONG kRecords = 4;
constexpr size_t kCount = 152;
constexpr ULONG kNoCustom = 0x90026070, kBadIndex = 0x90021040, kBadSource = 0x90021070, kVesaTooLarge = 0x90021112;

class ZanModeTimings : public PortTest {
protected:
    void SetUp() override {
        start();
        ZanDefaultSettings(ext()->aulSettings);
        for (auto& t : tables_) t.assign(ZAN_CUSTOM_HEADER_SIZE + kRecords * ZAN_CUSTOM_RECORD_SIZE, 0);
        ext()->apCustomTable[0] = tables_[0].data();
        ext()->apCustomTable[1] = tables_[1].data();
        ext()->ulCustomRecords = kRecords;
    }
    // Record i of an output's table: display size, depth and zoom masks, and a refresh standing for
    // its timing (the pixel clock follows it, so the copy of the whole timing shows).
    void put(unsigned output, unsigned i, ULONG w, ULONG h, ULONG depths, ULONG zooms, ULONG refresh) {
        ULONG r[ZAN_CUSTOM_RECORD_SIZE / 4] = {w, h, w, h, depths, 0, zooms, refresh, 0, refresh * 1000};
        memcpy(&tables_[output][ZAN_CUSTOM_HEADER_SIZE + i * ZAN_CUSTOM_RECORD_SIZE], r, sizeof r);
        if (i + 1 > count(output)) set_count(output, i + 1);
    }
    unsigned count(unsigned output) const { return tables_[output][kCount] | tables_[output][kCount + 1] << 8; }
    void set_count(unsigned output, unsigned n) {
        tables_[output][kCount] = uint8_t(n);
        tables_[output][kCount + 1] = uint8_t(n >> 8);
    }
    static HALMODEINFO mode(ULONG w, ULONG h, ULONG bpp, ULONG zoom = 1, ULONG type = 0) {
        HALMODEINFO m{};
        m.ulDispWidth = m.ulDeskWidth = w;
        m.ulDispHeight = m.ulDeskHeight = h;
        m.ulBpp = bpp;
        m.ulZoom = zoom;
        m.flModeType = type;
        return m;
    }
    ULONG timings(HALMODEINFO& m, ULONG source, ULONG index = 0) {
        ext()->pBoard->ulStatus = 0;
        return ZanGetModeTimings(ext(), &m, source, index);
    }
    std::vector<uint8_t> tables_[2];
};

}  // namespace

TEST_F(ZanModeTimings, CustomTableRecordChoice) {
    put(0, 0, 800, 600, 0x01, 0x01, 72);  // 8 bits per pixel, no zoom
    put(0, 1, 800, 600, 0x06, 0x03, 75);  // 16 and 24 bits, zoom 1 or 2
    put(0, 2, 800, 600, 0x06, 0x01, 85);  // covered by the record before it
    put(0, 3, 1024, 768, 0x08, 0x01, 70);
    put(1, 0, 800, 600, 0x01, 0x01, 60);  // the second output's table
    struct Case {
        HALMODEINFO m;
        ULONG status, refresh;
    } const cases[] = {
        {mode(800, 600, 8), 0, 72},
        {mode(800, 600, 16), 0, 75},
        {mode(800, 600, 15), 0, 75},          // two bytes a pixel
        {mode(800, 600, 24, 2), 0, 75},
        {mode(800, 600, 8, 2), kNoCustom, 0},  // no record zooms 8 bits by 2
        {mode(800, 600, 32), kNoCustom, 0},
        {mode(1024, 768, 32), 0, 70},
        {mode(1024, 600, 32), kNoCustom, 0},   // the height must match as well
        {mode(640, 480, 8), kNoCustom, 0},
        {mode(800, 600, 8, 1, HAL_MODE_OUTPUT1), 0, 60},
        {mode(800, 600, 16, 1, HAL_MODE_OUTPUT1), kNoCustom, 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        SCOPED_TRACE(testing::Message() << m.ulDispWidth << "x" << m.ulDispHeight << "x" << m.ulBpp << " zoom "
                                        << m.ulZoom << " type " << std::hex << m.flModeType);
        EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), c.status);
        EXPECT_EQ(m.ulRefreshRate, c.refresh);
        EXPECT_EQ(m.ulPixClock, c.refresh * 1000) << "the whole timing comes from the record";
        EXPECT_EQ(m.ulDispWidth, c.m.ulDispWidth) << "the size is the mode's";
    }
}

TEST_F(ZanModeTimings, CustomTableEdges) {
    put(0, 0, 800, 600, 0x01, 0x01, 72);
    HALMODEINFO m = mode(800, 600, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM, 1), kBadIndex) << "the table answers index 0 only";
    EXPECT_EQ(m.ulRefreshRate, 0u);

    // A count past the table's room: only the records it has are read.
    set_count(0, 0xFFFF);
    m = mode(1280, 1024, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), kNoCustom);

    // An error held from an earlier step: nothing is looked up.
    m = mode(800, 600, 8);
    ext()->pBoard->ulStatus = 0x90010001;
    EXPECT_EQ(ZanGetModeTimings(ext(), &m, ZAN_TIMING_CUSTOM, 0), 0x90010001u);
    EXPECT_EQ(m.ulRefreshRate, 0u);

    // No table, or depths and zooms no record can carry.
    ext()->pBoard->ulStatus = 0;
    for (HALMODEINFO bad : {mode(800, 600, 0), mode(800, 600, 40), mode(800, 600, 8, 0), mode(800, 600, 8, 33)}) {
        EXPECT_EQ(timings(bad, ZAN_TIMING_CUSTOM), kNoCustom);
    }
    ext()->apCustomTable[0] = nullptr;
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), kNoCustom);
}

TEST_F(ZanModeTimings, CustomTableLoadedOnFirstUse) {
    // The table is not loaded; its stored copy (the header and one record) is in the registry and
    // setting 32 does not ask for the information file.
    ext()->aulSettings[32] = 0;
    put(0, 0, 1152, 864, 0x01, 0x01, 75);
    std::vector<uint8_t> stored(tables_[0].begin(), tables_[0].begin() + ZAN_CUSTOM_STORED_SIZE);
    set_bytes("User.ZanInfoRegistry0", stored);
    std::fill(tables_[0].begin(), tables_[0].end(), 0);
    memset(&tables_[0][ZAN_CUSTOM_HEADER_SIZE], 0xFF, 4);
    ASSERT_FALSE(ZanCustomTableLoaded(ext(), 0));

    HALMODEINFO m = mode(1152, 864, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), 0u);
    EXPECT_EQ(m.ulRefreshRate, 75u);
    EXPECT_TRUE(ZanCustomTableLoaded(ext(), 0));

    // Neither a stored copy nor a file for output 1.
    memset(&tables_[1][ZAN_CUSTOM_HEADER_SIZE], 0xFF, 4);
    m = mode(1152, 864, 8, 1, HAL_MODE_OUTPUT1);
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), kNoCustom);
    EXPECT_FALSE(ZanCustomTableLoaded(ext(), 1));
}

TEST_F(ZanModeTimings, SourcesAndTheirLimits) {
    PHALBOARD b = ext()->pBoard;
    put(0, 0, 1024, 768, 0x01, 0x01, 72);
    auto vesa = [&](HALMODEINFO m, ULONG index) {
        b->ulStatus = 0;
        HALGetVESAParameters(b, &m, index);
        return m.ulRefreshRate;
    };

    HALMODEINFO m = mode(1024, 768, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_VESA60), 0u);
    EXPECT_EQ(m.ulRefreshRate, 60u);
    m = mode(1024, 768, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_VESA, 1), 0u);
    EXPECT_EQ(m.ulRefreshRate, vesa(mode(1024, 768, 8), 1));
    m = mode(1024, 768, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_GTF), 0u);
    EXPECT_EQ(m.ulRefreshRate, 60u);

    // The board's own word for the output, and the sizes that always take the VESA table.
    b->Output[0].ulTimingSource = ZAN_TIMING_CUSTOM;
    m = mode(1024, 768, 8);
    EXPECT_EQ(timings(m, 0xFFFFFFFF), 0u);
    EXPECT_EQ(m.ulRefreshRate, 72u);
    put(0, 1, 320, 240, 0x01, 0x01, 99);
    m = mode(320, 240, 8);
    EXPECT_EQ(timings(m, ZAN_TIMING_CUSTOM), 0u);
    EXPECT_EQ(m.ulRefreshRate, vesa(mode(320, 240, 8), 0));

    struct Refused {
        HALMODEINFO m;
        ULONG source, index, status;
    } const refused[] = {
        {mode(1920, 1440, 8), ZAN_TIMING_VESA, 0, kVesaTooLarge},
        {mode(1600, 1280, 8), ZAN_TIMING_VESA, 0, kVesaTooLarge},
        {mode(1024, 768, 8), 3, 0, kBadSource},
        {mode(1024, 768, 8), ZAN_TIMING_ALL, 0, kBadSource},
        {mode(1024, 768, 8), ZAN_TIMING_VESA60, 1, kBadIndex},
        {mode(1024, 768, 8), ZAN_TIMING_GTF, 2, kBadIndex},
    };
    for (const Refused& r : refused) {
        HALMODEINFO t = r.m;
        EXPECT_EQ(timings(t, r.source, r.index), r.status) << r.source << "/" << r.index;
        EXPECT_EQ(t.ulRefreshRate, 0u);
    }
    // A monitor without an EDID: the source fails and the mode stays as it was.
    m = mode(1024, 768, 8);
    EXPECT_TRUE(HALIsErrorHeld(timings(m, ZAN_TIMING_EDID)));
    EXPECT_EQ(m.ulRefreshRate, 0u);
}

namespace {

constexpr ULONG kTvSize = 0x90020112, kNoMemory = 0x90032020, kInterlacedSecond = 0x5002230F;

class ZanBestTiming : public ZanModeTimings {
protected:
    // A record the layer can route: a single display on the first CRTC, or on the second.
    static constexpr ULONG kFirst = 0x1200000, kSecond = 0x1280000;
    static HALMODEINFO shown(ULONG w, ULONG h, ULONG bpp, ULONG zoom = 1, ULONG type = kFirst) {
        return mode(w, h, bpp, zoom, type);
    }
    ULONG best(HALMODEINFO& m, ULONG source, ULONG max) {
        ext()->pBoard->ulStatus = 0;
        return ZanFindBestTiming(ext(), &m, source, max);
    }
};

}  // namespace

// The table's 1024x768 timings: 43 Hz interlaced, 60, 70, 75 and 85 Hz.
TEST_F(ZanBestTiming, HighestRefreshOrTheOneNearestTheMaximum) {
    put(0, 0, 1024, 768, 0x01, 0x01, 72);
    const ULONG limit = ext()->pBoard->aulClockLimit[0];
    struct Case {
        HALMODEINFO m;
        ULONG source, max, clock, refresh;  // clock: the 8-bit pixel clock limit in kHz, 0 = the chip's
    } const cases[] = {
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 0, 0, 85},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 100, 0, 85},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 85, 0, 85},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 75, 0, 75},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 72, 0, 70},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 50, 0, 43},   // highest not above it
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 40, 0, 43},   // none below: the closest above
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 0, 80000, 75},  // 85 Hz needs a faster clock
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 90, 80000, 75},
        {shown(1024, 768, 8), ZAN_TIMING_VESA, 72, 70000, 60},
        {shown(1024, 768, 8), ZAN_TIMING_CUSTOM, 60, 0, 72},  // only the VESA table is capped
        {shown(1024, 768, 8), ZAN_TIMING_GTF, 0, 0, 60},
        {shown(1024, 768, 8), ZAN_TIMING_VESA60, 0, 0, 60},
        {shown(320, 240, 8), ZAN_TIMING_CUSTOM, 0, 0, 0},     // small modes take the table: its best
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.ulDispWidth << "x" << c.m.ulDispHeight << " source " << c.source
                                        << " max " << c.max << " clock " << c.clock);
        ext()->pBoard->aulClockLimit[0] = c.clock ? c.clock : limit;
        HALMODEINFO m = c.m;
        EXPECT_EQ(best(m, c.source, c.max), 0u);
        if (c.refresh) {
            EXPECT_EQ(m.ulRefreshRate, c.refresh);
        } else {
            EXPECT_GT(m.ulRefreshRate, 0u);
        }
        EXPECT_NE(m.ulPixClock, 0u) << "the chosen timing is applied";
        EXPECT_EQ(m.ulDispWidth, c.m.ulDispWidth) << "preparation worked on a copy";
    }
    ext()->pBoard->aulClockLimit[0] = limit;
}

TEST_F(ZanBestTiming, NothingPassesOrAnErrorHeld) {
    struct Case {
        HALMODEINFO m;
        ULONG source, status;
    } const cases[] = {
        {shown(720, 480, 8), ZAN_TIMING_GTF, kTvSize},            // a TV size never prepares
        {shown(1024, 768, 8), ZAN_TIMING_CUSTOM, 0x90026070},     // the source has nothing
        {shown(1920, 1440, 8), ZAN_TIMING_VESA, 0x90021112},
        {shown(1024, 768, 8), 3, 0x90021070},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        EXPECT_EQ(best(m, c.source, 0), c.status) << m.ulDispWidth << " source " << c.source;
        EXPECT_EQ(m.ulRefreshRate, 0u);
    }
    HALMODEINFO m = shown(1024, 768, 32);
    m.ulFBPitch = 1024;
    m.ulDeskHeight = ext()->ulVideoMemorySize / 4096;
    EXPECT_EQ(best(m, ZAN_TIMING_VESA, 0), kNoMemory);
    EXPECT_EQ(m.ulRefreshRate, 0u);

    m = shown(1024, 768, 8);
    ext()->pBoard->ulStatus = 0x90010001;
    EXPECT_EQ(ZanFindBestTiming(ext(), &m, ZAN_TIMING_VESA, 0), 0x90010001u);
    EXPECT_EQ(m.ulRefreshRate, 0u);
}

TEST_F(ZanBestTiming, PreparationOfAMode) {
    PHALBOARD b = ext()->pBoard;
    b->Output[1].ulWidth = 1280;
    b->Output[1].ulHeight = 1024;
    struct Case {
        HALMODEINFO m;
        ULONG flags, status, disp_w, disp_h, desk_w, desk_h;
    } const cases[] = {
        {shown(720, 480, 8), 0, kTvSize, 720, 480, 720, 480},
        {shown(720, 576, 16), 0, kTvSize, 720, 576, 720, 576},
        {shown(768, 576, 8), 0, kTvSize, 768, 576, 768, 576},
        {shown(856, 480, 8), 0, kTvSize, 856, 480, 856, 480},
        {shown(720, 400, 8), 0, 0, 720, 400, 720, 400},
        {shown(800, 600, 8), 0, 0, 800, 600, 800, 600},           // not fitted to the panel
        {shown(800, 600, 8), 0x2, 0, 1280, 1024, 800, 600},       // fitted: the panel shows it
        {shown(1280, 600, 8), 0x2, 0, 1280, 600, 1280, 600},      // as wide as the panel
        {shown(800, 1024, 8), 0x2, 0, 800, 1024, 800, 1024},      // as tall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.ulDispWidth << "x" << c.m.ulDispHeight << " flags " << c.flags);
        b->Output[1].flOutput = c.flags;
        b->ulStatus = 0;
        HALMODEINFO m = c.m;
        EXPECT_EQ(ZanPrepareMode(ext(), &m), c.status);
        EXPECT_EQ(m.ulDispWidth, c.disp_w);
        EXPECT_EQ(m.ulDispHeight, c.disp_h);
        EXPECT_EQ(m.ulDeskWidth, c.desk_w);
        EXPECT_EQ(m.ulDeskHeight, c.desk_h);
    }

    // Memory: bytes per pixel x the taller of display and desktop x pitch, plus 22,528 bytes.
    b->Output[1].flOutput = 0;
    const ULONG memory = ext()->ulVideoMemorySize;
    for (ULONG spare : {0u, 1u}) {
        HALMODEINFO m = shown(1024, 768, 32);
        m.ulFBPitch = 1024;
        m.ulDeskHeight = (memory - 22528) / 4 / 1024 + spare;
        b->ulStatus = 0;
        EXPECT_EQ(ZanPrepareMode(ext(), &m), spare ? kNoMemory : 0u) << "desktop height " << m.ulDeskHeight;
    }
}

// A chip whose layer refuses an interlaced signal on the second CRTC.
class ZanTimingValidation : public ZanBestTiming {
protected:
    void SetUp() override {
        start({sim::hollin::z560_board()});
        ZanDefaultSettings(ext()->aulSettings);
    }
};

TEST_F(ZanTimingValidation, ValidationAndTheFullCheck) {
    PHALBOARD b = ext()->pBoard;
    auto vesa = [&](ULONG type, ULONG index) {
        HALMODEINFO m = shown(1024, 768, 16, 1, type);
        b->ulStatus = 0;
        HALGetVESAParameters(b, &m, index);
        b->ulStatus = 0;
        return m;
    };
    // Index 0 of 1024x768 is the interlaced 43 Hz timing.
    ASSERT_EQ(vesa(kFirst, 0).flSignalMode & 1, 1u);
    struct Case {
        HALMODEINFO m;
        ULONG status;
    } const cases[] = {
        {vesa(kFirst, 0), 0},                                  // the first CRTC shows it interlaced
        {vesa(kSecond, 0), kInterlacedSecond},    // the second only with a warning
        {vesa(kSecond, 1), 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        EXPECT_EQ(ZanValidateTiming(ext(), &m), c.status) << std::hex << m.flModeType;
    }
    // Other refusals stay errors: a progressive signal on the second CRTC, anything on the first.
    for (HALMODEINFO m : {vesa(kFirst, 0), vesa(kSecond, 1)}) {
        m.ulPixClock = 1000;
        EXPECT_TRUE(HALIsErrorHeld(ZanValidateTiming(ext(), &m))) << std::hex << m.flModeType;
    }

    // The full check: preparation, the timing of the index, then validation.
    HALMODEINFO m = shown(1024, 768, 16);
    b->ulStatus = 0;
    EXPECT_EQ(ZanCheckRecord(ext(), &m, ZAN_TIMING_VESA, 2), 0u);
    EXPECT_EQ(m.ulRefreshRate, vesa(kFirst, 2).ulRefreshRate);
    m = shown(1024, 768, 16, 1, kSecond);
    b->ulStatus = 0;
    EXPECT_EQ(ZanCheckRecord(ext(), &m, ZAN_TIMING_VESA, 0), kInterlacedSecond);
    EXPECT_EQ(m.ulRefreshRate, 43u);
    m = shown(720, 576, 8);
    b->ulStatus = 0;
    EXPECT_EQ(ZanCheckRecord(ext(), &m, ZAN_TIMING_GTF, 0), kTvSize);
    EXPECT_EQ(m.ulRefreshRate, 0u) << "a refused preparation stops the timings";
}
