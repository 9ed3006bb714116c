// The 116 settings at their four scopes, the device and monitor prefixes and the pruning mode.
#include <gtest/gtest.h>

#include <set>

#include "hollin/miniport/src/settings.h"
#include "port.h"

using namespace zantest;

namespace {

// Spells the value as the registry stores it, lowest byte first: 0x1234 becomes 34 12 00 00.
std::vector<uint8_t> dword(ULONG v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class ZanSettings : public PortTest {
protected:
    // The defaults fill the record first; then the adapter gets its device prefix, which the tests
    // below rely on being D00.
    void SetUp() override {
        start();
        ZanDefaultSettings(ext()->aulSettings);
        ZanAssignDeviceRegistryPrefix(ext());
    }
    // Reads a single row through the real reader, with an order list of one entry and the class
    // taken from the table. The result goes into the live record and stays there, so reading or
    // setting row 62 affects later reads of the TV scope. The row must fit the one-byte order
    // entry.
    ULONG read(ULONG row) {
        const UCHAR order[] = {static_cast<UCHAR>(row)};
        ZanReadSettings(ext(), order, 1, ZanSettingsTable[row].ulClass, ext()->aulSettings);
        return ext()->aulSettings[row];
    }
};

}  // namespace

TEST_F(ZanSettings, TableRowsClassesAndReadOrder) {
    std::set<ULONG> by_class[4];
    for (ULONG i = 0; i < ZAN_SETTINGS; ++i) {
        EXPECT_EQ(ZanSettingsTable[i].ulWriteBack, 0u);
        EXPECT_LE(strlen(ZanSettingsTable[i].pszName), 32u);
        // This stops the test instead of just noting a failure, because the class is used as an
        // index into four sets on the next line.
        ASSERT_LT(ZanSettingsTable[i].ulClass, 4u);
        by_class[ZanSettingsTable[i].ulClass].insert(i);
    }
    // Classes 1, 2 and 3 hold 26, 1 and 7 rows; the other 82 of the 116 must therefore be in class
    // 0.
    EXPECT_EQ(by_class[1], (std::set<ULONG>{46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
                                            101, 103, 104, 105, 107, 108, 113, 114}));
    EXPECT_EQ(by_class[2], (std::set<ULONG>{100}));
    EXPECT_EQ(by_class[3], (std::set<ULONG>{64, 65, 66, 67, 68, 69, 70}));
    EXPECT_STREQ(ZanSettingsTable[57].pszName, "TwoHead.VideoTV.Aspect");
    EXPECT_EQ(ZanSettingsTable[57].ulDefault, 0x15555u);
    EXPECT_EQ(ZanSettingsTable[85].ulDefault, 3u);
    EXPECT_STREQ(ZanSettingsTable[115].pszName, "User.EnableDualView");

    // A set drops repeats, so its size equals the count if no row is listed twice.
    std::set<ULONG> read(ZanSettingsReadOrder, ZanSettingsReadOrder + ZanSettingsReadOrderCount);
    EXPECT_EQ(read.size(), ZanSettingsReadOrderCount);  // each once
    EXPECT_EQ(ZanSettingsReadOrderCount, 110u);
    // These six rows are missing from the order: 116 rows less 6 gives the 110 above.
    for (ULONG never : {0, 1, 2, 20, 21, 22}) EXPECT_FALSE(read.count(never)) << never;
    EXPECT_EQ(ZanSettingsReadOrder[0], 10);
    EXPECT_EQ(ZanSettingsReadOrder[7], 14);
}

// Each scope's value name, and a value of any size but four bytes is no value.
TEST_F(ZanSettings, FourScopesWithExactValueSizes) {
    // Eight bytes are three UTF-16 characters and the terminator.
    memcpy(ext()->Board.awszMonitorPrefix[0], u"Def", 8);
    struct Case {
        // The rows are picked so that classes 0, 1, 2 and 3 each appear once, in that order.
        ULONG row;
        const char* name;
    } const cases[] = {
        {10, "User.EnableUSWC"},
        {53, "D00.TwoHead.MultiMon.Orientation"},
        {100, "D00.0.Def.MonitorProfile.Enable"},
        {64, "D00.NTSC.Set0.Brightness"},
    };
    for (const Case& c : cases) {
        // The TV row is expected to read 0 when it has no value; the table's default does not
        // apply to it here.
        ULONG def = c.row == 64 ? 0 : ZanSettingsTable[c.row].ulDefault;
        EXPECT_EQ(read(c.row), def) << c.name;  // missing
        // The sizes lie on both sides of four, with an empty value included. The 0x77 filler would
        // show up in the result if a wrong size were accepted.
        for (size_t size : {0u, 3u, 5u, 8u}) {
            set_bytes(c.name, std::vector<uint8_t>(size, 0x77));
            EXPECT_EQ(read(c.row), def) << c.name << " " << size;
        }
        set_bytes(c.name, dword(0x1234));
        EXPECT_EQ(read(c.row), 0x1234u) << c.name;
    }
    // The TV scope follows the standard of row 62 and the proc-amp set.
    ext()->aulSettings[62] = 0;
    // Both parts of the name change together: standard 0 selects PAL and set 1 selects Set1, so a
    // value stored under NTSC.Set0 is no longer the one found.
    ext()->Board.ulProcAmpSet = 1;
    set_bytes("D00.PAL.Set1.Brightness", dword(9));
    EXPECT_EQ(read(64), 9u);
}

TEST_F(ZanSettings, DeviceScopeFallsBackToDefaultPrefix) {
    set("Default.TwoHead.Monitor2.MaxWidth", 1024);
    // Nothing is stored under D00 for this row yet, so the Default name supplies the value. Once
    // both exist, the adapter's own name wins.
    EXPECT_EQ(read(54), 1024u);
    set("D00.TwoHead.Monitor2.MaxWidth", 1280);
    EXPECT_EQ(read(54), 1280u);
    // So does the TV scope, before the encoder's value.
    set("Default.NTSC.Set0.Hue", 5);
    EXPECT_EQ(read(67), 5u);
}

TEST_F(ZanSettings, KnownIdentityKeepsItsPrefix) {
    auto identity = get("D00");
    ASSERT_EQ(identity.size(), 12u);
    // Assembled lowest byte first, so the stored bytes begin 3E 7B 14 7D.
    ULONG first = identity[0] | identity[1] << 8 | identity[2] << 16 | identity[3] << 24;
    EXPECT_EQ(first, 0x7D147B3Eu);
    // D00 now belongs to some other adapter and the identity sits at D03. The search has to pass
    // the unused D01 and D02 to find it, instead of stopping at the first free name.
    set_bytes("D00", std::vector<uint8_t>(12, 1));
    set_bytes("D03", identity);
    ZanAssignDeviceRegistryPrefix(ext());
    EXPECT_EQ(std::u16string(ext()->Board.wszDevicePrefix), u"D03");
    // A shorter value with the same first bytes is another identity: the first free name is taken.
    identity.resize(8);
    set_bytes("D03", identity);
    ZanAssignDeviceRegistryPrefix(ext());
    // D00 and D03 are both held by other identities, which leaves D01 as the first free name.
    EXPECT_EQ(std::u16string(ext()->Board.wszDevicePrefix), u"D01");
}

TEST_F(ZanSettings, HundredthIdentityGetsNoPrefix) {
    boards_.clear();
    restart();
    start();
    // Fills D00 to D98. Each identity repeats one byte twelve times, so none equals the adapter's
    // own.
    for (int n = 0; n < 99; ++n) {
        char name[4];
        snprintf(name, sizeof name, "D%02d", n);
        set_bytes(name, std::vector<uint8_t>(12, uint8_t(n + 1)));
    }
    ZanAssignDeviceRegistryPrefix(ext());
    // D99 has not been stored, yet the prefix stays empty: the names end at D98.
    EXPECT_EQ(ext()->Board.wszDevicePrefix[0], 0);
    set("Default.TwoHead.MultiMon.Orientation", 7);
    // Reading still works without a prefix, through the Default name.
    EXPECT_EQ(read(53), 7u);
    ULONG v = 3;
    // Writing is refused, and the check below makes sure that no name beginning with a bare dot
    // was created from the empty prefix.
    EXPECT_FALSE(ZanSetDeviceRegistryValue(ext(), "TwoHead.Enable", &v, 4));
    EXPECT_FALSE(has(".TwoHead.Enable"));
}

TEST_F(ZanSettings, MonitorPrefixes) {
    PHALBOARD b = ext()->pBoard;
    // A valid EDID makes the monitor id count. M00 is then given to a different id, so this
    // monitor must take M01 and store its own id there.
    b->MonitorInfo[0].flMonitor = HAL_MON_PRESENT | HAL_MON_EDID_VALID;
    b->MonitorInfo[0].ulMonitorID = 0xCAFE1234;
    b->MonitorInfo[1].flMonitor = HAL_MON_PRESENT | HAL_MON_TV;
    set_bytes("M00", dword(0x11111111));
    ZanAssignMonitorRegistryPrefix(ext(), 0);
    ZanAssignMonitorRegistryPrefix(ext(), 1);
    EXPECT_EQ(std::u16string(b->awszMonitorPrefix[0]), u"M01");
    EXPECT_EQ(get("M01"), dword(0xCAFE1234));
    EXPECT_EQ(std::u16string(b->awszMonitorPrefix[1]), u"TV");
    // With the TV flag gone and no valid EDID, the monitor falls back to the shared Def prefix.
    b->MonitorInfo[1].flMonitor = HAL_MON_PRESENT;
    ZanAssignMonitorRegistryPrefix(ext(), 1);
    EXPECT_EQ(std::u16string(b->awszMonitorPrefix[1]), u"Def");

    ULONG v = 4;
    // The full name is built from the device prefix, the head number, the monitor prefix and the
    // value's name.
    EXPECT_TRUE(ZanSetMonitorRegistryValue(ext(), 1, "Monitor.Limits", &v, 4));
    EXPECT_TRUE(has("D00.1.Def.Monitor.Limits"));
    // Without a monitor prefix the scope is unusable.
    b->awszMonitorPrefix[1][0] = 0;
    EXPECT_FALSE(ZanGetMonitorRegistryValue(ext(), 1, "Monitor.Limits", &v, 4));
}

TEST_F(ZanSettings, WritesOnlyWhatDiffersFromAMissingDefault) {
    memcpy(ext()->Board.awszMonitorPrefix[0], u"Def", 8);
    ULONG* r = ext()->aulSettings;
    // One call writes the rows of one class, so all four are needed to cover the record. It still
    // holds the defaults, and nothing may be stored for them.
    for (ULONG cls = 0; cls < 4; ++cls) {
        ZanWriteSettings(ext(), ZanSettingsReadOrder, ZanSettingsReadOrderCount, cls, r);
    }
    EXPECT_FALSE(has("User.EnableUSWC"));
    EXPECT_FALSE(has("D00.TV.Standard"));
    // One row of each class is changed. Setting row 62 to 0 also moves the TV scope to PAL, which
    // is why the saturation is later looked up under D00.PAL.
    r[10] = 0;
    r[62] = 0;
    r[100] = 1;
    r[65] = 40;
    for (ULONG cls = 0; cls < 4; ++cls) {
        ZanWriteSettings(ext(), ZanSettingsReadOrder, ZanSettingsReadOrderCount, cls, r);
    }
    EXPECT_EQ(get("User.EnableUSWC"), dword(0));
    EXPECT_EQ(get("D00.TV.Standard"), dword(0));
    EXPECT_EQ(get("D00.0.Def.MonitorProfile.Enable"), dword(1));
    EXPECT_EQ(get("D00.PAL.Set0.Saturation"), dword(40));
    // A stored value is written back even when the record holds the default again.
    r[10] = 1;
    ZanWriteSettings(ext(), ZanSettingsReadOrder, ZanSettingsReadOrderCount, 0, r);
    EXPECT_EQ(get("User.EnableUSWC"), dword(1));
}

TEST_F(ZanSettings, BinaryWindow) {
    set_bytes("Blob", {1, 2, 3, 4, 5, 6});
    UCHAR out[8] = {};
    ULONG copied = 0;
    // The value has six bytes. A buffer of four gets the first four and still succeeds; a buffer
    // of eight gets all six, and the count reports what was copied.
    EXPECT_TRUE(ZanGetRegistryValue(ext(), "Blob", out, 4, &copied));
    EXPECT_EQ(copied, 4u);
    EXPECT_TRUE(ZanGetRegistryValue(ext(), "Blob", out, 8, &copied));
    EXPECT_EQ(copied, 6u);
    EXPECT_EQ(out[5], 6);
    PZAN_DEVICE_EXTENSION e = ext();
    // A start of 7 lies beyond the six bytes and is refused.
    e->ulRegistryWindowStart = 7;
    e->ulRegistryWindowLength = 8;
    UCHAR data[6] = {};
    EXPECT_EQ(ZanRegistryBinaryCallback(e, out, nullptr, data, 6), ERROR_INVALID_PARAMETER);
    // A start of 6 is exactly the end: allowed, with nothing left to copy, so the window length
    // drops from 8 to 0.
    e->ulRegistryWindowStart = 6;
    EXPECT_EQ(ZanRegistryBinaryCallback(e, out, nullptr, data, 6), NO_ERROR);
    EXPECT_EQ(e->ulRegistryWindowLength, 0u);
}

// (P, B) before -> (P, B) after; -1 is a missing value.
TEST_F(ZanSettings, PruningModeTable) {
    // On entering, P ends as 0 and B keeps its value if P existed; a missing B takes P, and a
    // missing P gives 1. On leaving, a stored B goes back into P and is marked used, while a
    // missing B changes nothing.
    struct Case {
        bool entering;
        LONG p, b, p_after, b_after;
    } const cases[] = {
        {true, -1, -1, 0, 1}, {true, -1, 0, 0, 1}, {true, -1, 1, 0, 1}, {true, 0, -1, 0, 0},
        {true, 0, 0, 0, 0},   {true, 0, 1, 0, 1},  {true, 1, -1, 0, 1}, {true, 1, 0, 0, 0},
        {true, 1, 1, 0, 1},   {false, 0, -1, 0, -1}, {false, 0, 0, 0, -2}, {false, 0, 1, 1, -2},
        {false, 1, 1, 1, -2},
    };
    // Each case starts over on a newly started adapter, so the values written by one cannot reach
    // the next.
    for (const Case& c : cases) {
        boards_.clear();
        restart();
        start();
        ZanAssignDeviceRegistryPrefix(ext());
        // A value of -1 is not stored at all, which is how the missing state is made.
        if (c.p >= 0) set("PruningMode", c.p);
        if (c.b >= 0) set("D00.PruningMode.Backup", c.b);
        ZanUpdatePruningMode(ext(), c.entering);
        auto value = [&](const char* n) -> LONG {
            auto v = get(n);
            if (v.empty()) return -1;
            // The top byte is widened before its shift, because 0xFF << 24 does not fit a signed
            // int.
            ULONG x = v[0] | v[1] << 8 | v[2] << 16 | ULONG(v[3]) << 24;
            // Converted directly, 0xFFFFFFFF would become -1 and look like a missing value, so it
            // gets a number of its own.
            return x == 0xFFFFFFFF ? -2 : LONG(x);  // -2: written as 0xFFFFFFFF
        };
        EXPECT_EQ(value("PruningMode"), c.p_after) << c.entering << " " << c.p << " " << c.b;
        EXPECT_EQ(value("D00.PruningMode.Backup"), c.b_after) << c.entering << " " << c.p << " " << c.b;
    }
}
