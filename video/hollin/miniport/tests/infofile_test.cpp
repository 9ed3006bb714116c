// The information file as outside input, and the custom-timing table kept from it.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/settings.h"
#include "port.h"

using namespace zantest;

namespace {

// A file built section by section: a header, fixed sections and a chain.
struct InfoFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(48, 0);

    InfoFile() {
        for (int i = 0; i < 4; ++i) put16(40 + 2 * i, 0xFFFF);
        for (int i = 0; i < 24; ++i) bytes[i] = uint8_t(0xA0 + i);
    }
    void put16(size_t at, uint32_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    // Appends a section; answers its offset.
    uint32_t section(const char* key, unsigned records, bool second_chip = false, uint32_t next = 0xFFFFFFFF) {
        uint32_t at = uint32_t(bytes.size());
        bytes.resize(at + 108 + records * 48, 0);
        put32(at, next);
        memcpy(&bytes[at + 4], key, strlen(key));
        put16(at + 36, second_chip ? 4 : 0);
        put16(at + 104, records);
        for (unsigned r = 0; r < records; ++r) bytes[at + 108 + r * 48] = uint8_t(r + 1);
        return at;
    }
    void fixed(int slot, uint32_t offset) { put16(40 + 2 * slot, offset); }
    void chain(uint32_t first) {
        put16(32, 201);
        put32(34, first);
    }
};

struct Parsed {
    ULONG status;
    ULONG length = 0;
    std::vector<uint8_t> table = std::vector<uint8_t>(ZAN_CUSTOM_TABLE_SIZE, 0xEE);
};

Parsed parse(const std::vector<uint8_t>& f, const char* key1, bool second = false, bool generic = false,
             const char* key2 = "") {
    Parsed p;
    p.status = ZanParseInfoFile(f.data(), ULONG(f.size()), key1, key2, second, generic, p.table.data(), &p.length);
    return p;
}

// The first record byte of the chosen section tells records apart; the key tells sections apart.
std::string chosen_key(const Parsed& p) { return std::string(reinterpret_cast<const char*>(&p.table[32 + 4])); }

class ZanInfoFile : public PortTest {};

}  // namespace

TEST_F(ZanInfoFile, SectionChoiceAndTableLayout) {
    InfoFile f;
    f.fixed(0, f.section("Any serial numbers", 1));
    f.fixed(2, f.section("SN-1", 2, true));
    uint32_t tail = f.section("SN-1", 2);
    f.chain(f.section("SN-9", 1, false, tail));

    Parsed p = parse(f.bytes, "SN-1");
    ASSERT_EQ(p.status, 0u);
    EXPECT_EQ(chosen_key(p), "SN-1");
    EXPECT_EQ(p.table[32 + 36], 0);  // the first-chip section from the chain, not the fixed second-chip one
    EXPECT_EQ(p.length, 32u + 108 + 2 * 48);
    EXPECT_EQ(p.table[0], 0xA0);
    EXPECT_EQ(p.table[23], 0xA0 + 23);
    EXPECT_EQ(p.table[24], 48);
    EXPECT_EQ(p.table[25], 0);
    for (int i = 26; i < 32; ++i) EXPECT_EQ(p.table[i], 0xFF);
    EXPECT_EQ(p.table[32 + 108 + 48], 2);

    EXPECT_EQ(parse(f.bytes, "SN-1", true).table[32 + 36], 4);  // the second chip's
    EXPECT_EQ(chosen_key(parse(f.bytes, "nobody", false, false, "SN-9")), "SN-9");
    EXPECT_EQ(chosen_key(parse(f.bytes, "nobody")), "Any serial numbers");

    InfoFile g;
    g.fixed(1, g.section("SN-5", 1));
    EXPECT_EQ(parse(g.bytes, "nobody").status, 0x90024070u);
    EXPECT_EQ(chosen_key(parse(g.bytes, "nobody", false, true)), "SN-5");
}

// Hostile files fail with the file-read error and a trace, never reading outside the file.
TEST_F(ZanInfoFile, HostileFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than the header", std::vector<uint8_t>(47, 0)});
    {
        InfoFile f;
        f.fixed(0, 0xFF00);
        cases.push_back({"fixed offset past the end", f.bytes});
    }
    {
        InfoFile f;
        f.fixed(0, f.section("X", 0));
        f.bytes.resize(f.bytes.size() - 1);
        cases.push_back({"section cut short", f.bytes});
    }
    {
        InfoFile f;
        uint32_t at = f.section("X", 2);
        f.fixed(0, at);
        f.put16(at + 104, 3);
        cases.push_back({"record count past the end", f.bytes});
    }
    {
        InfoFile f;
        uint32_t a = f.section("A", 0);
        uint32_t b = f.section("B", 0, false, a);
        f.put32(a, b);
        f.chain(a);
        cases.push_back({"chain that loops", f.bytes});
    }
    {
        InfoFile f;
        f.chain(f.section("A", 0, false, 0x7FFFFFF0));
        cases.push_back({"chain link past the end", f.bytes});
    }
    for (const Case& c : cases) {
        plat::nt::clear_debug_output();
        Parsed p = parse(c.bytes, "SN-1");
        EXPECT_EQ(p.status, 0x90023304u) << c.what;
        EXPECT_EQ(p.table[0], 0xEE) << c.what;  // untouched
        EXPECT_NE(plat::nt::debug_output().find("hollin: information file"), std::string::npos) << c.what;
    }
}

TEST_F(ZanInfoFile, TableKeepsAtMostThreeTimings) {
    InfoFile f;
    f.fixed(0, f.section("SN-1", 7));
    Parsed p = parse(f.bytes, "SN-1");
    ASSERT_EQ(p.status, 0u);
    EXPECT_EQ(p.length, ZAN_CUSTOM_TABLE_SIZE);
    EXPECT_EQ(p.table[32 + 104], 3);
    EXPECT_EQ(p.table[32 + 108 + 2 * 48], 3);
}

// The table comes from the stored value unless setting 32 asks for the file; a stored table whose
// count does not fit is read again from the file.
TEST_F(ZanInfoFile, CustomTimingsFromRegistryOrFile) {
    start();
    PZAN_DEVICE_EXTENSION e = ext();
    ZanDefaultSettings(e->aulSettings);
    memcpy(e->Board.szSerialNo, "SN-1", 5);
    ZanBuildSerialKeys(e);

    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0x90023304u);  // no file named
    EXPECT_FALSE(e->aucCustomLoaded[0]);

    InfoFile f;
    f.fixed(0, f.section("SN-1", 1));
    plat::videoport::add_file("timings.inf", f.bytes);
    plat::nt::registry_set_string(key(), "User.ZanInfoFileName", "timings.inf");
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0u);
    EXPECT_TRUE(e->aucCustomLoaded[0]);
    EXPECT_EQ(get("User.ZanInfoRegistry0").size(), 32u + 108 + 48);

    // Setting 32 clear: the stored table serves even when the file is gone.
    e->aulSettings[32] = 0;
    e->aucCustomLoaded[0] = FALSE;
    plat::videoport::remove_file("timings.inf");
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0u);
    EXPECT_TRUE(e->aucCustomLoaded[0]);

    // A stored table claiming more timings than it holds is not used.
    auto stored = get("User.ZanInfoRegistry0");
    stored[32 + 104] = 3;
    set_bytes("User.ZanInfoRegistry0", stored);
    e->aucCustomLoaded[0] = FALSE;
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0x90023304u);
    EXPECT_FALSE(e->aucCustomLoaded[0]);
}

namespace {

class ZanTimingSource : public PortTest {
protected:
    void SetUp() override {
        start();
        ZanDefaultSettings(ext()->aulSettings);
        memcpy(ext()->Board.szSerialNo, "SN-1", 5);
        ZanBuildSerialKeys(ext());
    }
    // A file whose section for this board holds a 640 x 480 timing at 8 bits per pixel.
    void give_file(unsigned refresh) {
        InfoFile f;
        uint32_t at = f.section("SN-1", 1);
        f.fixed(0, at);
        f.put16(at + 108, 640);
        f.put16(at + 110, 480);
        f.bytes[at + 116] = 0x01;
        f.put16(at + 118, refresh);
        plat::videoport::add_file("t.inf", f.bytes);
        plat::nt::registry_set_string(key(), "User.ZanInfoFileName", "t.inf");
    }
    ULONG select(ULONG request, ULONG output = 0) {
        ext()->Board.ulStatus = 0;
        ZanSelectTimingSource(ext(), request, output);
        return ext()->Board.Output[output].ulTimingSource;
    }
};

}  // namespace

TEST_F(ZanTimingSource, RequestsAndFallbacks) {
    PHALBOARD b = ext()->pBoard;
    // No file: the custom table is dropped with a warning, the VESA table remains.
    EXPECT_EQ(select(0), ZAN_TIMING_VESA);
    EXPECT_EQ(b->ulStatus, 0x5001A304u);
    EXPECT_EQ(select(ZAN_TIMING_EDID | ZAN_TIMING_GTF), ZAN_TIMING_GTF);
    EXPECT_EQ(b->ulStatus, 0x5001A0A0u);
    b->MonitorInfo[1].flMonitor = HAL_MON_PRESENT | HAL_MON_EDID_VALID;
    EXPECT_EQ(select(ZAN_TIMING_EDID | ZAN_TIMING_GTF, 1), ZAN_TIMING_EDID);
    EXPECT_EQ(select(ZAN_TIMING_VESA60), ZAN_TIMING_VESA60);
    // Board flags bit 7 asks only for the EDID, then the fixed 60 Hz timings.
    b->flBoard = 0x80;
    EXPECT_EQ(select(0), ZAN_TIMING_VESA60);

    b->flBoard = 0;
    give_file(60);
    EXPECT_EQ(select(0), ZAN_TIMING_CUSTOM);
    EXPECT_EQ(b->ulStatus, 0u);
    EXPECT_TRUE(b->Output[0].flOutput & 4);
    give_file(75);
    EXPECT_EQ(select(0), ZAN_TIMING_CUSTOM);
    EXPECT_FALSE(b->Output[0].flOutput & 4);
}

TEST_F(ZanInfoFile, SerialKeysOfMultiChipBoards) {
    start();
    PHALBOARD b = ext()->pBoard;
    struct Case {
        ULONG flags;
        const char* serial;
        ULONG status;
        const char *key1, *key2;
        char last;  // key 1's 32nd byte
    } const cases[] = {
        {0, "AB12345678", 0, "AB12345678", "", 0},
        {0x2000, "AB12345678", 0, "AB12345678-1", "AB12345678-4", 1},
        {0x4000, "AB123456789012", 0, "AB123456789012-2", "AB123456789012-5", 2},
        {0x400, "AB12345678901", 0, "AB123456789011", "AB123456789012", 1},  // one short of 14
        {0x8000, "AB12345678901233", 0, "AB12345678901333", "AB12345678901236", 3},  // full: last differing one
        {0x8000, "AB1", 0x9005A130, "", "", 0},
        {0x400, "AB1234567890123", 0x9005A130, "", "", 0},
    };
    for (const Case& c : cases) {
        memset(b->szSerialNo, 0, 32);
        memcpy(b->szSerialNo, c.serial, strlen(c.serial));
        b->flBoard = c.flags;
        EXPECT_EQ(ZanBuildSerialKeys(ext()), c.status) << c.serial;
        if (c.status) continue;
        EXPECT_EQ(std::string(ext()->aszSerialKey[0]).substr(0, strlen(c.key1)), c.key1) << c.serial;
        EXPECT_EQ(std::string(ext()->aszSerialKey[1], strnlen(ext()->aszSerialKey[1], 32)), c.key2) << c.serial;
        EXPECT_EQ(ext()->aszSerialKey[0][31], c.last) << c.serial;
    }
    // The raised byte steps from '9' over to 'A'.
    memset(b->szSerialNo, 0, 32);
    memcpy(b->szSerialNo, "0123456789012345678901234567890", 31);
    b->szSerialNo[31] = '8';
    b->flBoard = 0x4000;
    ZanBuildSerialKeys(ext());
    EXPECT_EQ(ext()->aszSerialKey[0][31], '8');  // too long for the field: refused
    memcpy(b->szSerialNo, "ABCD", 5);
    b->szSerialNo[31] = '8';
    EXPECT_EQ(ZanBuildSerialKeys(ext()), 0u);
    EXPECT_EQ(ext()->aszSerialKey[0][31], 'A');
}
