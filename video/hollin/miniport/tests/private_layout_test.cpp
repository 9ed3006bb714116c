// Private requests that make a proposed layout current and read modes out of a layout: the layout
// survives the monitor re-read it starts, and what each request answers agrees with the mode list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"
#include "private_records.h"
#include "sim/hollin/chips.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"

using namespace zantest;

namespace {

// Lets the tests name a private request by its function number, such as 0x851, and leaves the
// control code to private_code.
constexpr ULONG code(ULONG function) { return private_code(function); }
// The uid of the same monitor in its two states: the low byte is 0x00 when the enumeration read
// its EDID and 0x80 when it did not. The tests use this to see whether a layout hides the monitor.
constexpr ULONG kMonitorEdid = 0x56524B00, kMonitorNoEdid = 0x56524B80;

// A monitor with an EDID on the first output and a TV on the add-on encoder; the TV standard
// setting 0 hides the monitor while a TV layout is current.
class ZanLayoutRequests : public PortTest {
protected:
    // The registry values and both devices are in place before load, because the layout the tests
    // start from depends on them. The steps are written out instead of using start_with_tv, since
    // this board also needs a monitor EEPROM on bus 0.
    void SetUp() override {
        set("Default.TV.Enable", 1);
        set("Default.TV.Standard", 0);
        boards_.push_back(std::make_unique<sim::hollin::Board>(sim::hollin::z310_board()));
        boards_[0]->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, sim::i2c::edid1(0x0821)));
        encoder_ = std::make_shared<sim::hollin::TvEncoder>(0x36);
        encoder_->set_load(0x0F);
        boards_[0]->i2c(1).add(encoder_);
        route_bios();
        ASSERT_EQ(plat::videoport::load(DriverEntry, kService), 0u);
        ASSERT_EQ(plat::videoport::device_count(), 1u);
        // The first enumeration reads the monitors.
        plat::videoport::enumerate_children(0);
    }
    plat::videoport::Reply call(ULONG function, const void* in = nullptr, ULONG in_length = 0, ULONG out_length = 0) {
        return request(code(function), in, in_length, out_length);
    }
    // Builds a request from the layout that is current, so a test changes only the size, depth and
    // kind, and the rest of the record stays acceptable.
    LayoutRequest ask(ULONG width, ULONG height, ULONG bpp, USHORT kind) {
        LayoutRequest r = {width, height, width, height, bpp, 0, {}};
        memcpy(r.layout, &ZanModeState(ext())->Layout, sizeof r.layout);
        // The kind is the first USHORT of the record; writing two bytes leaves the other fields as
        // copied.
        memcpy(r.layout, &kind, 2);
        return r;
    }
    // Child 0 of the latest enumeration is the monitor. Zero stands for no children and equals
    // neither uid.
    ULONG monitor_uid() {
        const auto& children = plat::videoport::enumerated_children(0);
        return children.empty() ? 0 : children[0].uid;
    }
};

}  // namespace

TEST_F(ZanLayoutRequests, MadeCurrentAndKeptAcrossTheMonitorReread) {
    // Starting point: the monitor's EDID was read, yet the TV layout that is current hides the
    // monitor, which ucMonitorSecondLayout records as 1.
    ASSERT_TRUE(ext()->pBoard->MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID);
    ASSERT_EQ(ext()->aulSettings[62], 0u);
    PZAN_MODE_STATE s = ZanModeState(ext());
    const USHORT registry_kind = s->Layout.usKind;
    ASSERT_EQ(registry_kind, ZAN_LAYOUT_CLONE) << "the TV clones the desktop";
    ASSERT_EQ(ext()->ucMonitorSecondLayout, 1);

    // A single layout shows the monitor again: the port enumerates and finds its EDID.
    LayoutRequest single = ask(800, 600, 16, ZAN_LAYOUT_SINGLE);
    ASSERT_EQ(call(0x851, &single, sizeof single).status, NO_ERROR);
    EXPECT_EQ(ext()->ucMonitorSecondLayout, 0);
    // Counts the enumerations the miniport asks the port for. The one SetUp runs itself is not
    // included, so one request gives 1.
    ASSERT_EQ(plat::videoport::child_enumerations(0), 1u);
    EXPECT_EQ(monitor_uid(), kMonitorEdid);
    EXPECT_EQ(s->Layout.usKind, ZAN_LAYOUT_SINGLE) << "the re-read keeps the layout made current";
    EXPECT_TRUE(s->Layout.ucOptions & 2);
    EXPECT_NE(s->Layout.Criteria[0].usMaxWidth, 0) << "criteria come from the monitors read again";
    for (const auto& m : modes()) EXPECT_EQ(m.DriverSpecificAttributeFlags & 8, 0u) << "no TV timing";

    // The same state again asks for nothing.
    ASSERT_EQ(call(0x851, &single, sizeof single).status, NO_ERROR);
    EXPECT_EQ(plat::videoport::child_enumerations(0), 1u);

    // Back to the TV layout, with the recipe that leaves the monitor's limits to the TV (a PAL
    // field rate is below this monitor's): the monitor is hidden, and a mode set keeps the layout.
    LayoutRequest tv = ask(640, 480, 32, ZAN_LAYOUT_CLONE);
    // Sent in the request as kase and found again in the record as usCase once the layout is
    // current.
    tv.kase = 2;
    ASSERT_EQ(call(0x851, &tv, sizeof tv).status, NO_ERROR);
    ASSERT_EQ(plat::videoport::child_enumerations(0), 2u);
    EXPECT_EQ(monitor_uid(), kMonitorNoEdid);
    LONG index = find(640, 480, 32);
    ASSERT_GE(index, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
    // Enumerates again after the mode set. The monitors are read anew, and neither the kind nor
    // the case may fall back to what the registry says.
    plat::videoport::enumerate_children(0);
    EXPECT_EQ(s->Layout.usKind, ZAN_LAYOUT_CLONE);
    EXPECT_EQ(s->Layout.usCase, 2);
    EXPECT_GE(find(640, 480, 32), 0);
}

// Each row spoils one good request or its length. The state is compared only after all rows, so a
// row that changed anything, even for a moment when asking for an enumeration, shows up at the
// end.
TEST_F(ZanLayoutRequests, RefusedLayoutLeavesTheViewAsItWas) {
    PZAN_MODE_STATE s = ZanModeState(ext());
    const ZAN_LAYOUT_RECORD before = s->Layout;
    for (const RefusedLayout& c : kRefusedLayouts) {
        LayoutRequest r = ask(800, 600, 16, ZAN_LAYOUT_SINGLE);
        c.change(r);
        EXPECT_EQ(call(0x851, &r, c.in_length).status, ERROR_INVALID_PARAMETER) << c.what;
    }
    // Compares the whole record, so a partly written layout is found even when its kind is
    // unchanged.
    EXPECT_EQ(memcmp(&s->Layout, &before, sizeof before), 0);
    EXPECT_FALSE(s->bLayoutChosen);
    EXPECT_EQ(plat::videoport::child_enumerations(0), 0u);
    // One byte more is taken as the exact request.
    std::vector<uint8_t> longer(57, 0);
    LayoutRequest r = ask(800, 600, 16, ZAN_LAYOUT_SINGLE);
    memcpy(longer.data(), &r, sizeof r);
    EXPECT_EQ(call(0x851, longer.data(), 57).status, NO_ERROR);
    EXPECT_EQ(s->Layout.usKind, ZAN_LAYOUT_SINGLE);
}

namespace {

// A monitor with an EDID on the first output.
class ZanLayoutModes : public PortTest {
protected:
    void SetUp() override { start_with_edid(); }
    plat::videoport::Reply call(ULONG function, const void* in = nullptr, ULONG in_length = 0, ULONG out_length = 0) {
        return request(code(function), in, in_length, out_length);
    }
    // The rates the mode list offers for a size and depth, in its order.
    std::vector<ULONG> listed_rates(ULONG width, ULONG height, ULONG bpp) {
        // Kept as a vector, not a set, so that comparisons also catch a different order or a
        // repeated rate.
        std::vector<ULONG> rates;
        for (const auto& m : modes()) {
            if (m.VisScreenWidth == width && m.VisScreenHeight == height && m.BitsPerPlane == bpp) {
                rates.push_back(m.Frequency);
            }
        }
        return rates;
    }
    // Sets a mode through the normal request and returns a copy of the record the miniport built
    // for the first CRTC. Tests thus start from complete timings and then change single fields. It
    // returns a value, so it has to use EXPECT: ASSERT works only in functions returning void.
    HALMODEINFO shown(ULONG width, ULONG height, ULONG bpp, ULONG refresh = 0) {
        LONG index = find(width, height, bpp, refresh);
        EXPECT_GE(index, 0);
        EXPECT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
        return ext()->pBoard->ModeInfoCRTC[0];
    }
};

// The layout takes 56 bytes and the index 4, which makes the 60 bytes that the length checks below
// count from.
struct NthRequest {
    LayoutRequest layout;
    ULONG n;
};

// The mode query block with one record.
struct Query {
    // Three words, 12 bytes, come before the records. With one record of 128 bytes the block is
    // 140 bytes long, the smallest input the requests using it accept.
    ULONG selector = 0, reserved = 0, count = 1;
    HALMODEINFO record{};
};
// The length checks in the tests use 139, 140 and 141 as plain numbers, so a change of the
// record's size has to stop the build.
static_assert(sizeof(Query) == 140);

}  // namespace

TEST_F(ZanLayoutModes, NthModeOfALayoutFollowsTheModeList) {
    struct Size {
        ULONG width, height, bpp;
    } const sizes[] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(testing::Message() << z.width << "x" << z.height << "x" << z.bpp);
        NthRequest r{{z.width, z.height, z.width, z.height, z.bpp, 0, {}}, 0};
        memcpy(r.layout.layout, &ZanModeState(ext())->Layout, sizeof r.layout.layout);
        std::vector<ULONG> rates;
        // Asks for mode 0, 1, 2 and so on until the first refusal, which marks the end of the
        // list. The bound of 32 only keeps a request that never refuses from looping for ever; a
        // longer list would be cut and fail the comparison with the mode list.
        for (r.n = 0; r.n < 32; ++r.n) {
            auto reply = call(0x885, &r, sizeof r, 128);
            if (reply.status != NO_ERROR) {
                EXPECT_EQ(reply.status, ERROR_INVALID_PARAMETER);
                break;
            }
            // The answer is one mode record of 128 bytes.
            ASSERT_EQ(reply.information, 128u);
            HALMODEINFO m;
            memcpy(&m, reply.output.data(), sizeof m);
            EXPECT_EQ(m.ulDispWidth, z.width);
            EXPECT_EQ(m.ulDeskHeight, z.height);
            EXPECT_EQ(m.ulBpp, z.bpp);
            EXPECT_NE(m.ulPixClock, 0u);
            rates.push_back(m.ulRefreshRate);
        }
        EXPECT_EQ(rates, listed_rates(z.width, z.height, z.bpp));
    }
    // Buffers one byte short on each side, and one byte long.
    NthRequest r{{800, 600, 800, 600, 16, 0, {}}, 0};
    memcpy(r.layout.layout, &ZanModeState(ext())->Layout, sizeof r.layout.layout);
    // One byte less on either side is refused, while 61 in and 129 out are accepted and still
    // report 128 bytes written.
    EXPECT_EQ(call(0x885, &r, 59, 128).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x885, &r, 60, 127).status, ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> longer(61, 0);
    memcpy(longer.data(), &r, sizeof r);
    auto reply = call(0x885, longer.data(), 61, 129);
    EXPECT_EQ(reply.status, NO_ERROR);
    EXPECT_EQ(reply.information, 128u);
    // Clears the kind, the first two bytes of the record, and leaves the rest of a good layout.
    r.layout.layout[0] = r.layout.layout[1] = 0;
    EXPECT_EQ(call(0x885, &r, sizeof r, 128).status, ERROR_INVALID_PARAMETER) << "no kind, no mode";
}

TEST_F(ZanLayoutModes, ValidatedModeAndTheRefreshChosenForIt) {
    // A timing that is already on the screen must pass validation and come back with the same
    // refresh and clock.
    const HALMODEINFO set = shown(800, 600, 16);
    auto reply = call(0x852, &set, 128, 128);
    ASSERT_EQ(reply.status, NO_ERROR);
    ASSERT_EQ(reply.information, 128u);
    HALMODEINFO back;
    memcpy(&back, reply.output.data(), sizeof back);
    EXPECT_EQ(back.ulRefreshRate, set.ulRefreshRate);
    EXPECT_EQ(back.ulPixClock, set.ulPixClock);
    std::vector<uint8_t> longer(129, 0);
    memcpy(longer.data(), &set, sizeof set);
    EXPECT_EQ(call(0x852, longer.data(), 129, 129).information, 128u) << "one byte long";

    // A record that leaves its refresh to the miniport takes it from the clone layout, which
    // needs a second output: this board has none.
    HALMODEINFO choose = set;
    // Bit 27 asks the miniport to choose the refresh. The rest of the record was accepted above,
    // so this bit alone causes the refusal.
    choose.flModeType |= 1u << 27;
    EXPECT_EQ(call(0x852, &choose, 128, 128).status, ERROR_INVALID_PARAMETER);

    struct Case {
        const char* what;
        ULONG in_length, out_length;
        void (*change)(HALMODEINFO&);
    } const cases[] = {
        {"input one byte short", 127, 128, [](HALMODEINFO&) {}},
        {"output one byte short", 128, 127, [](HALMODEINFO&) {}},
        {"pixel clock beyond the DAC", 128, 128, [](HALMODEINFO& m) { m.ulPixClock = 2000000; }},
        {"depth the layer lacks", 128, 128, [](HALMODEINFO& m) { m.ulBpp = 13; }},
    };
    // Each row starts again from the accepted record. The first two change only a length; the last
    // two keep both lengths exact, so the changed field must be what is refused. The buffer of 256
    // bytes is larger than any length passed.
    for (const Case& c : cases) {
        HALMODEINFO m = set;
        c.change(m);
        std::vector<uint8_t> in(256, 0);
        memcpy(in.data(), &m, sizeof m);
        EXPECT_EQ(call(0x852, in.data(), c.in_length, c.out_length).status, ERROR_INVALID_PARAMETER) << c.what;
    }
}

namespace {

class ZanLayoutModesTv : public ZanLayoutModes {
protected:
    // The setting goes in before the start, since the clone layout the next test expects is
    // already there after load.
    void SetUp() override {
        set("Default.TV.Enable", 1);
        start_with_tv();
    }
};

}  // namespace

TEST_F(ZanLayoutModesTv, RefreshChosenFromTheCloneLayout) {
    ASSERT_EQ(ZanModeState(ext())->Layout.usKind, ZAN_LAYOUT_CLONE);
    HALMODEINFO choose = shown(640, 480, 32);
    // The shown mode carries the TV flag. It is removed and the refresh is zeroed, so nothing in
    // the record hints at a rate and the answer has to come from the layout.
    choose.flModeType = (choose.flModeType & ~HAL_MODE_TV) | 1u << 27;
    choose.ulRefreshRate = 0;
    auto reply = call(0x852, &choose, 128, 128);
    ASSERT_EQ(reply.status, NO_ERROR);
    HALMODEINFO back;
    memcpy(&back, reply.output.data(), sizeof back);
    ULONG best = 0;
    // The expected choice is the highest listed rate below 86: from 60, 75, 85 and 100 it would be
    // 85.
    for (ULONG rate : listed_rates(640, 480, 32)) {
        if (rate < 86 && rate > best) best = rate;
    }
    ASSERT_NE(best, 0u);
    EXPECT_EQ(back.ulRefreshRate, best);
    EXPECT_NE(back.ulPixClock, 0u);
    HALMODEINFO none = choose;
    // Only the width changes, to one no mode has, so there is no rate to choose from.
    none.ulDispWidth = none.ulDeskWidth = 808;  // no listed size
    EXPECT_EQ(call(0x852, &none, 128, 128).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanLayoutModes, TimingSummaryTakenBackAsACustomTiming) {
    const HALMODEINFO set = shown(1024, 768, 16);
    Query q;
    q.record = set;
    auto reply = call(0x81B, &q, sizeof q, 32);
    ASSERT_EQ(reply.status, NO_ERROR);
    ASSERT_EQ(reply.information, 32u);
    // The summary is the pixel clock in 4 bytes, then 16-bit words starting at offset 4. The first
    // eight are the horizontal and then the vertical size, front porch, sync and back porch.
    ULONG clock;
    USHORT f[12];
    memcpy(&clock, reply.output.data(), 4);
    memcpy(f, reply.output.data() + 4, sizeof f);
    EXPECT_EQ(clock, set.ulPixClock);
    const ULONG want[8] = {set.ulDispWidth, set.ulHFPorch, set.ulHSync, set.ulHBPorch,
                           set.ulDispHeight, set.ulVFPorch, set.ulVSync, set.ulVBPorch};
    for (ULONG i = 0; i < 8; ++i) EXPECT_EQ(f[i], want[i]) << i;
    // Two polarity-like bits get a byte each: bit 0 of the signal mode at offset 29 and bit 2 at
    // offset 30.
    EXPECT_EQ(reply.output[29], set.flSignalMode & 1);
    EXPECT_EQ(reply.output[30], (set.flSignalMode >> 2) & 1);
    // The custom-timing request takes the summary back and shows the same timing.
    ASSERT_EQ(call(0x81C, reply.output.data(), 32).status, NO_ERROR);
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulRefreshRate, set.ulRefreshRate);
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulPixClock, set.ulPixClock);
    // The refresh and clock could agree with a different blanking split, so a porch is compared as
    // well.
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulHBPorch, set.ulHBPorch);

    std::vector<uint8_t> longer(141, 0);
    memcpy(longer.data(), &q, sizeof q);
    EXPECT_EQ(call(0x81B, longer.data(), 141, 33).information, 32u) << "one byte long";
    // Short buffers give ERROR_INSUFFICIENT_BUFFER here, where requests 0x852 and 0x885 answer
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(call(0x81B, &q, 139, 32).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x81B, &q, 140, 31).status, ERROR_INSUFFICIENT_BUFFER);
    q.record.ulDispWidth = q.record.ulDeskWidth = 808;
    EXPECT_EQ(call(0x81B, &q, 140, 32).status, ERROR_INVALID_PARAMETER) << "no timing for it";
}

namespace {

// Reads one 32-bit word of a stored record. Records follow the header without gaps, so record 1,
// word 7 is at the header size plus one record size plus 28. memcpy avoids relying on the table's
// alignment.
ULONG table_word(const UCHAR* table, ULONG record, ULONG word) {
    ULONG v;
    memcpy(&v, table + ZAN_CUSTOM_HEADER_SIZE + record * ZAN_CUSTOM_RECORD_SIZE + 4 * word, 4);
    return v;
}

// The number of records is a 16-bit value, low byte first, inside the table header.
ULONG table_count(const UCHAR* table) { return table[152] | table[153] << 8; }

}  // namespace

TEST_F(ZanLayoutModes, CustomTimingsStoredOnceTheLimitsAre) {
    plat::videoport::enumerate_children(0);  // the monitor prefixes
    const UCHAR* table = ext()->apCustomTable[0];
    ASSERT_NE(table, nullptr);
    // The test stores two records and then fills the rest, so it needs room for at least three.
    ASSERT_GT(ext()->ulCustomRecords, 2u);
    EXPECT_FALSE(ZanCustomTableLoaded(ext(), 0));
    TimingRecord t = {0, 800, 600, 16, 0, 72, 48, 50000, 56, 120, 64, 0, 37, 6, 23, 0, 0xC, -1, -1, -1, -1};
    // The request reports success without storing anything, so the status alone proves nothing;
    // the table has to be checked as well.
    EXPECT_EQ(call(0x889, &t, 84).status, NO_ERROR) << "no limits stored: nothing done";
    EXPECT_FALSE(ZanCustomTableLoaded(ext(), 0));

    // Seven words, 28 bytes. Once they are stored, the same timing request that did nothing before
    // writes a record.
    const ULONG limits[7] = {0, 1600, 1200, 30, 70, 50, 90};
    ASSERT_EQ(call(0x888, limits, sizeof limits).status, NO_ERROR);
    EXPECT_EQ(call(0x889, &t, 83).status, ERROR_INVALID_PARAMETER);
    ASSERT_EQ(call(0x889, &t, 84).status, NO_ERROR);
    ASSERT_TRUE(ZanCustomTableLoaded(ext(), 0));
    ASSERT_EQ(table_count(table), 1u);
    // The size is stored twice, as words 0 and 1 and again as 2 and 3. Word 4 holds the depth as
    // one bit, 0x2 for 16 bits per pixel and 0x8 for 32. Word 7 is the refresh, and the clock and
    // timing fields follow in the order of the request.
    const ULONG want[] = {800, 600, 800, 600, 0x2, 0, 0x1, 72, 48, 50000, 56, 120, 64, 0, 37, 6, 23, 0, 0xC};
    for (ULONG i = 0; i < std::size(want); ++i) EXPECT_EQ(table_word(table, 0, i), want[i]) << "word " << i;
    // The registry value must match the leading bytes of the table in memory, so both copies are
    // written by one request.
    auto stored = get("User.ZanInfoRegistry0");
    ASSERT_EQ(stored.size(), ZAN_CUSTOM_STORED_SIZE);
    EXPECT_EQ(memcmp(stored.data(), table, ZAN_CUSTOM_STORED_SIZE), 0);

    // The same size and depth again replaces it; another depth goes in front.
    t.refresh = 75;
    std::vector<uint8_t> longer(85, 0);
    memcpy(longer.data(), &t, sizeof t);
    ASSERT_EQ(call(0x889, longer.data(), 85).status, NO_ERROR) << "one byte long";
    EXPECT_EQ(table_count(table), 1u);
    EXPECT_EQ(table_word(table, 0, 7), 75u);
    t.bpp = 32;
    t.refresh = 60;
    ASSERT_EQ(call(0x889, &t, 84).status, NO_ERROR);
    // The newer record is now record 0, and the 16-bit one has moved to record 1 with its refresh
    // of 75 intact.
    ASSERT_EQ(table_count(table), 2u);
    EXPECT_EQ(table_word(table, 0, 4), 0x8u);
    EXPECT_EQ(table_word(table, 0, 7), 60u);
    EXPECT_EQ(table_word(table, 1, 4), 0x2u);
    EXPECT_EQ(table_word(table, 1, 7), 75u);

    struct Case {
        const char* what;
        void (*change)(TimingRecord&);
    } const cases[] = {
        {"no depth", [](TimingRecord& r) { r.bpp = 0; }},
        {"depth beyond four bytes", [](TimingRecord& r) { r.bpp = 40; }},
        {"second output without a table", [](TimingRecord& r) { r.type = HAL_MODE_OUTPUT1; }},
    };
    // Every row changes one field of a request that was just accepted. The count afterwards shows
    // that no refused row added a record.
    for (const Case& c : cases) {
        TimingRecord r = t;
        c.change(r);
        EXPECT_EQ(call(0x889, &r, 84).status, ERROR_INVALID_PARAMETER) << c.what;
    }
    EXPECT_EQ(table_count(table), 2u);
    // A table that is full takes nothing more.
    ULONG full = ext()->ulCustomRecords;
    // Each width is new, 320, 328, 336 and so on, so a request adds a record instead of replacing
    // one. The loop watches the count, not i: should a width reach the 800 already stored, that
    // turn replaces a record and the loop simply goes on.
    for (ULONG i = 0; table_count(table) < full; ++i) {
        TimingRecord r = t;
        r.width = 320 + 8 * i;
        ASSERT_EQ(call(0x889, &r, 84).status, NO_ERROR);
    }
    // The fill starts at width 320, so 8 is a size not yet stored and would need a record of its
    // own.
    TimingRecord r = t;
    r.width = 8;
    EXPECT_EQ(call(0x889, &r, 84).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(table_count(table), full);
}

TEST_F(ZanLayoutModes, SecondCrtcModeNeedsASecondCrtc) {
    HALMODEINFO want = shown(800, 600, 16);
    // A complete request gets a status of its own on this board, while short buffers get
    // ERROR_INVALID_PARAMETER. The lengths must therefore be checked before the missing CRTC is
    // noticed.
    EXPECT_EQ(call(0x88C, &want, 128, 128).status, 0x80000305) << "a second view shows nothing here";
    EXPECT_EQ(call(0x88C, &want, 127, 128).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x88C, &want, 128, 127).status, ERROR_INVALID_PARAMETER);
}

namespace {

class ZanLayoutModesZ560 : public ZanLayoutModes {
protected:
    void SetUp() override {
        // The pins are changed in a copy before the board is built from it.
        auto p = sim::hollin::z560_pins();
        p[0x74] = 0x21;  // both output nibbles: a second monitor
        start({sim::hollin::z560_board(p)});
    }
};

}  // namespace

TEST_F(ZanLayoutModesZ560, SecondCrtcModeTakesTheTableTimingOfItsRefresh) {
    // Built from zeros, not from a shown mode: size, depth and refresh are all the request needs,
    // and the timing has to come from the miniport.
    HALMODEINFO want = {};
    want.ulDispWidth = want.ulDeskWidth = 800;
    want.ulDispHeight = want.ulDeskHeight = 600;
    want.ulBpp = 16;
    for (ULONG refresh : {0u, 60u, 75u, 85u}) {
        SCOPED_TRACE(refresh);
        want.ulRefreshRate = refresh;
        std::vector<uint8_t> in(129, 0);
        memcpy(in.data(), &want, sizeof want);
        // The last refresh also carries the test of buffers one byte too long; the answer must
        // still be 128 bytes.
        auto reply = call(0x88C, in.data(), refresh == 85 ? 129 : 128, refresh == 85 ? 129 : 128);
        ASSERT_EQ(reply.status, NO_ERROR);
        ASSERT_EQ(reply.information, 128u);
        HALMODEINFO m;
        memcpy(&m, reply.output.data(), sizeof m);
        EXPECT_TRUE(m.flModeType & HAL_MODE_FLAG19) << "a record of the second CRTC";
        EXPECT_EQ(m.ulDispWidth, 800u);
        EXPECT_EQ(m.ulBpp, 16u);
        // Refresh 0 leaves the rate to the miniport, so there is no particular value to compare.
        if (refresh) {
            EXPECT_EQ(m.ulRefreshRate, refresh) << "the built-in table has it";
        }
    }
}

TEST_F(ZanLayoutModesZ560, DisplayStartRewriteOfASideBySideDesktop) {
    ULONG one = 1, zero = 0, two = 2;
    // The default start gives DualView, where each view has its own desktop and there is no second
    // half to move.
    EXPECT_EQ(call(0x879, &one, 4).status, ERROR_INVALID_PARAMETER) << "DualView: no spanning layout";
    EXPECT_EQ(call(0x879, &one, 3).status, ERROR_INSUFFICIENT_BUFFER);
    // The layout is settled while the driver loads, so the spanning settings need a second start.
    // The old boards are dropped first, because board() and the BIOS handler use the first entry;
    // the new values are written before start.
    boards_.clear();
    restart();
    set("User.EnableDualView", 0);
    set("Default.TwoHead.Enable", 1);
    set("Default.TwoHead.MultiMon.Enable", 1);
    set("Default.TwoHead.MultiMon.Orientation", 1);
    auto p = sim::hollin::z560_pins();
    p[0x74] = 0x21;
    start({sim::hollin::z560_board(p)});
    PZAN_MODE_STATE s = ZanModeState(ext());
    ASSERT_EQ(s->Layout.usKind, ZAN_LAYOUT_SINGLE | ZAN_LAYOUT_SPAN_X);
    LONG index = -1;
    // Two 800 x 600 displays side by side make the 1600 x 600 desktop. The loop keeps the last
    // match, where find() would return the first.
    for (const auto& m : modes()) {
        if (m.VisScreenWidth == 1600 && m.VisScreenHeight == 600 && m.BitsPerPlane == 16) index = LONG(m.ModeIndex);
    }
    ASSERT_GE(index, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
    const HALBOARD& hb = *ext()->pBoard;
    ASSERT_TRUE(hb.ModeInfoCRTC[1].flModeType & HAL_MODE_OUTPUT1);
    // Remembered to show that an undo with nothing to undo leaves the second CRTC's record alone.
    const ULONG second_type = hb.ModeInfoCRTC[1].flModeType;

    EXPECT_EQ(call(0x879, &zero, 4).status, NO_ERROR) << "nothing to undo yet";
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, second_type);
    EXPECT_EQ(call(0x879, &two, 4).status, ERROR_INVALID_PARAMETER);
    // The value 1 as four bytes, low byte first, and one byte more.
    const uint8_t one_long[5] = {1, 0, 0, 0, 0};
    ASSERT_EQ(call(0x879, one_long, 5).status, NO_ERROR) << "one byte long";
    EXPECT_TRUE(s->bStartRewritten);
    // The second display is 800 wide, so the rewrite starts it at 800 / 2 = 400; the vertical
    // start stays 0.
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulDisplayStartX, 400u) << "half the second display across";
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulDisplayStartY, 0u);
    ASSERT_EQ(call(0x879, &zero, 4).status, NO_ERROR);
    EXPECT_FALSE(s->bStartRewritten);
    EXPECT_TRUE(hb.ModeInfoCRTC[1].flModeType & HAL_MODE_FLAG20) << "the second CRTC set with its off type";
}

TEST_F(ZanLayoutModes, DisplayConfigurationsAgreeWithTheModeList) {
    struct Config {
        ULONG disp_width, disp_height, desk_width, desk_height, bpp, refresh;
    };
    // Modes below 8 bits per pixel are left out, since the configurations are compared only from
    // that depth up.
    std::set<std::tuple<ULONG, ULONG, ULONG, ULONG>> offered;
    for (const auto& m : modes()) {
        if (m.BitsPerPlane >= 8) offered.insert({m.VisScreenWidth, m.VisScreenHeight, m.BitsPerPlane, m.Frequency});
    }
    // The input is the number of a CRTC. With room for only 4 bytes, the request answers how many
    // bytes the full list takes.
    ULONG first = 0;
    auto sized = call(0x846, &first, 4, 4);
    ASSERT_EQ(sized.status, NO_ERROR);
    ASSERT_EQ(sized.information, 4u);
    ULONG bytes;
    memcpy(&bytes, sized.output.data(), 4);
    ASSERT_GT(bytes, 0u);
    // A record is six words, 24 bytes, so the size must be a multiple of that.
    ASSERT_EQ(bytes % 24, 0u);
    EXPECT_EQ(call(0x846, &first, 4, 23).information, 4u) << "below one record: the size only";

    auto all = call(0x846, &first, 4, bytes);
    ASSERT_EQ(all.status, NO_ERROR);
    ASSERT_EQ(all.information, bytes);
    std::vector<Config> configs(bytes / 24);
    memcpy(configs.data(), all.output.data(), bytes);
    std::set<std::tuple<ULONG, ULONG, ULONG, ULONG>> same_size;
    ULONG panned = 0;
    for (const Config& c : configs) {
        // A configuration whose display and desktop agree is an ordinary mode and belongs in the
        // comparison. Any other is a larger desktop seen through a smaller display, such as 1600 x
        // 1200 on 1024 x 768.
        if (c.disp_width == c.desk_width && c.disp_height == c.desk_height) {
            same_size.insert({c.desk_width, c.desk_height, c.bpp, c.refresh});
            continue;
        }
        // A desktop the monitor cannot show is shown on a smaller listed display.
        ++panned;
        EXPECT_LT(c.disp_width * c.disp_height, c.desk_width * c.desk_height);
        const std::set<std::pair<ULONG, ULONG>> displays = {{640, 480},   {800, 600},   {1024, 768}, {1152, 864},
                                                            {1280, 1024}, {1600, 1200}, {1600, 1280}};
        EXPECT_TRUE(displays.count({c.disp_width, c.disp_height})) << c.disp_width << "x" << c.disp_height;
    }
    EXPECT_EQ(same_size, offered) << "every listed mode, and only those, at its own size";
    EXPECT_GT(panned, 0u) << "the monitor's limits leave some desktops to a smaller display";

    const uint8_t first_long[5] = {};
    EXPECT_EQ(call(0x846, first_long, 5, bytes + 1).information, bytes) << "one byte long";
    // Room for two records of 24 bytes. They must be the first two of the full list, so a short
    // buffer cuts the list without reordering it.
    auto part = call(0x846, &first, 4, 48);
    ASSERT_EQ(part.information, 48u) << "as many whole records as fit";
    EXPECT_EQ(memcmp(part.output.data(), all.output.data(), 48), 0);
    EXPECT_EQ(call(0x846, &first, 3, bytes).status, ERROR_INSUFFICIENT_BUFFER);
    // Three bytes cannot hold even the size, so this is an error, unlike the 23 bytes above.
    EXPECT_EQ(call(0x846, &first, 4, 3).status, ERROR_INSUFFICIENT_BUFFER);
    ULONG second = 1;
    EXPECT_EQ(call(0x846, &second, 4, bytes).status, ERROR_INVALID_PARAMETER) << "no second CRTC in use";
}

namespace {

// A query block of up to two records.
struct Query2 {
    // The same 12-byte head as Query, with room for 268 bytes in all. count says how many records
    // are meant, whatever the space behind it.
    ULONG selector = 0, reserved = 0, count = 0;
    HALMODEINFO record[2]{};
};

// Fills in the least that describes a mode: desktop equal to display, a depth and a zoom of 1. The
// refresh and all timing fields stay 0.
HALMODEINFO sized(ULONG width, ULONG height, ULONG bpp) {
    HALMODEINFO m = {};
    m.ulDispWidth = m.ulDeskWidth = width;
    m.ulDispHeight = m.ulDeskHeight = height;
    m.ulBpp = bpp;
    m.ulZoom = 1;
    return m;
}

}  // namespace

TEST_F(ZanLayoutModes, RecordExpansionCountedThenListed) {
    const std::set<std::pair<ULONG, ULONG>> spanning = {{640, 480},   {800, 600},   {1024, 768}, {1152, 864},
                                                        {1280, 1024}, {1600, 1200}, {1600, 1280}};
    // Selector 0 returns the records themselves, none for 320 x 240. The bits 1, 2 and 4 ask for a
    // desktop twice as wide, one twice as high, and the listed larger sizes; 7 asks for all three.
    // Where the monitor and memory decide how many fit, the row gives a range.
    struct Case {
        ULONG selector;
        std::vector<HALMODEINFO> records;
        ULONG at_least, at_most;  // expansions
    } const cases[] = {
        {0, {sized(800, 600, 16)}, 1, 1},
        {0, {sized(320, 240, 8)}, 0, 0},
        {0, {sized(800, 600, 16), sized(1024, 768, 8)}, 2, 2},
        {4, {sized(800, 600, 16)}, 2, 6},
        {1, {sized(800, 600, 16)}, 1, 1},
        {2, {sized(800, 600, 16)}, 1, 1},
        {7, {sized(1024, 768, 16)}, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << ", " << c.records.size() << " records");
        Query2 q;
        q.selector = c.selector;
        q.count = ULONG(c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) q.record[i] = c.records[i];
        // One record makes 140 bytes and two make 268.
        ULONG in_length = 12 + 128 * q.count;
        auto counted = call(0x818, &q, in_length < 140 ? 140 : in_length, 8);
        ASSERT_EQ(counted.status, NO_ERROR);
        ASSERT_EQ(counted.information, 8u);
        ULONG n, bytes;
        memcpy(&n, counted.output.data(), 4);
        memcpy(&bytes, counted.output.data() + 4, 4);
        EXPECT_GE(n, c.at_least);
        EXPECT_LE(n, c.at_most);
        // The size announced covers the head as well: two expansions need 128 * 2 + 12 = 268
        // bytes.
        EXPECT_EQ(bytes, 128 * n + 12);
        std::vector<uint8_t> in(bytes > sizeof q ? bytes : sizeof q, 0);
        memcpy(in.data(), &q, sizeof q);
        // The listing refuses an output below 140 bytes even when it has little to write. The 320
        // x 240 row counts 0 and needs only 12, so its buffer is raised to 140; the answer still
        // reports 12.
        auto listed = call(0x819, in.data(), in_length < 140 ? 140 : in_length, bytes < 140 ? 140 : bytes);
        ASSERT_EQ(listed.status, NO_ERROR);
        ASSERT_EQ(listed.information, bytes);
        ULONG head[3];
        memcpy(head, listed.output.data(), sizeof head);
        EXPECT_EQ(head[0], c.selector);
        EXPECT_EQ(head[2], n);
        // No expansion may have a desktop smaller than its display. The exact shape is checked for
        // selectors 1, 2 and 4 alone; selector 7 mixes the kinds, so only the general rule holds
        // for it.
        for (ULONG i = 0; i < n; ++i) {
            HALMODEINFO m;
            memcpy(&m, listed.output.data() + 12 + 128 * i, sizeof m);
            EXPECT_GE(m.ulDeskWidth, m.ulDispWidth);
            EXPECT_GE(m.ulDeskHeight, m.ulDispHeight);
            if (c.selector == 4) {
                EXPECT_TRUE(spanning.count({m.ulDeskWidth, m.ulDeskHeight}));
            } else if (c.selector == 1) {
                EXPECT_EQ(m.ulDeskWidth, 2 * m.ulDispWidth);
            } else if (c.selector == 2) {
                EXPECT_EQ(m.ulDeskHeight, 2 * m.ulDispHeight);
            }
        }
    }
    // A record below 640 x 480 is counted by what it expands to but left out of the list.
    Query2 q;
    q.selector = 4;
    q.count = 1;
    q.record[0] = sized(320, 240, 8);
    auto small = call(0x818, &q, 140, 8);
    ASSERT_EQ(small.status, NO_ERROR);
    // Only the low byte of the count is looked at, which is enough to show that it is not zero.
    EXPECT_GT(small.output[0], 0);
    auto none = call(0x819, &q, 140, 4096);
    ASSERT_EQ(none.status, NO_ERROR);
    // Just the head, with no record behind it.
    EXPECT_EQ(none.information, 12u);

    q.selector = 0;
    q.record[0] = sized(800, 600, 16);
    EXPECT_EQ(call(0x818, &q, 139, 8).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x818, &q, 140, 7).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x819, &q, 139, 140).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x819, &q, 140, 139).status, ERROR_INSUFFICIENT_BUFFER);
    std::vector<uint8_t> longer(sizeof q + 1, 0);
    memcpy(longer.data(), &q, sizeof q);
    EXPECT_EQ(call(0x818, longer.data(), 141, 9).information, 8u) << "one byte long";
    // Here the output has room for two records, but one expansion fills only 12 + 128 = 140 bytes.
    EXPECT_EQ(call(0x819, longer.data(), 141, 269).information, 140u) << "one byte long";
    q.count = 2;
    EXPECT_EQ(call(0x818, &q, 140, 8).status, ERROR_INSUFFICIENT_BUFFER) << "counts more records than it holds";
    // 128 times this count does not fit in 32 bits, and the request must still be refused against
    // the 268 bytes really passed.
    q.count = 0xFFFFFFFF;
    EXPECT_EQ(call(0x819, &q, sizeof q, 4096).status, ERROR_INSUFFICIENT_BUFFER);
    // The record is again 800 x 600, which the table above expects to give at least two
    // expansions. They need 268 bytes or more, and the buffer holds one.
    q.selector = 4;
    q.count = 1;
    EXPECT_EQ(call(0x819, &q, 140, 140).status, ERROR_INSUFFICIENT_BUFFER) << "more expansions than the output holds";
}

TEST_F(ZanLayoutModes, RecordModesCountedAndNumberedAsTheListDoes) {
    // The expected answer comes from the public mode list, so the private requests are checked
    // against what the display driver sees.
    const std::vector<ULONG> rates = listed_rates(800, 600, 16);
    ASSERT_FALSE(rates.empty());
    Query q;
    q.record = sized(800, 600, 16);
    auto counted = call(0x81D, &q, sizeof q, 8);
    ASSERT_EQ(counted.status, NO_ERROR);
    ASSERT_EQ(counted.information, 8u);
    ULONG n, bytes;
    memcpy(&n, counted.output.data(), 4);
    memcpy(&bytes, counted.output.data() + 4, 4);
    EXPECT_EQ(n, rates.size());
    // The list is two words followed by one mode index for each rate: three rates would take 4 * 3
    // + 8 = 20 bytes.
    EXPECT_EQ(bytes, 4 * n + 8);

    // The second word of the query comes back as the first word of the answer. 0xFFFFFFFF is the
    // exception: it is replaced by the timing source of the first output.
    struct Case {
        ULONG word, answered;
    } const cases[] = {{0x1234, 0x1234}, {0xFFFFFFFF, ext()->pBoard->Output[0].ulTimingSource}};
    for (const Case& c : cases) {
        q.reserved = c.word;
        auto listed = call(0x81E, &q, sizeof q, bytes < 12 ? 12 : bytes);
        ASSERT_EQ(listed.status, NO_ERROR);
        ASSERT_EQ(listed.information, bytes);
        std::vector<ULONG> words(bytes / 4);
        memcpy(words.data(), listed.output.data(), bytes);
        EXPECT_EQ(words[0], c.answered);
        ASSERT_EQ(words[1], n);
        for (ULONG i = 0; i < n; ++i) {
            // The numbers are mode indexes that set_mode accepts, not positions within this
            // answer, and they keep the order of the rates.
            EXPECT_EQ(LONG(words[2 + i]), find(800, 600, 16, rates[i])) << rates[i] << " Hz";
        }
    }
    EXPECT_EQ(call(0x81E, &q, sizeof q, bytes - 1).status, ERROR_INSUFFICIENT_BUFFER);
    // At least 12 bytes are wanted, enough for the two leading words and one index.
    EXPECT_EQ(call(0x81E, &q, sizeof q, 11).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x81E, &q, 139, 64).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x81D, &q, 139, 8).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x81D, &q, 140, 7).status, ERROR_INSUFFICIENT_BUFFER);
    std::vector<uint8_t> longer(141, 0);
    memcpy(longer.data(), &q, sizeof q);
    EXPECT_EQ(call(0x81D, longer.data(), 141, 9).information, 8u) << "one byte long";
    // An unlisted size is not an error here, unlike in the validation requests: the count is 0,
    // and the list holds only its two leading words, 8 bytes.
    q.record = sized(808, 600, 16);
    counted = call(0x81D, &q, sizeof q, 8);
    ASSERT_EQ(counted.status, NO_ERROR);
    EXPECT_EQ(counted.output[0], 0) << "a size the layout does not show has no modes";
    EXPECT_EQ(call(0x81E, &q, sizeof q, 12).information, 8u);
}
