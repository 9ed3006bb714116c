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

constexpr ULONG kCapacity = 4;
constexpr size_t kSection = 48;  // where the chosen section's first bytes go in the table
constexpr size_t kCount = 152;

size_t record(int i) { return ZAN_CUSTOM_HEADER_SIZE + size_t(i) * ZAN_CUSTOM_RECORD_SIZE; }

struct Parsed {
    ULONG status;
    std::vector<uint8_t> table = std::vector<uint8_t>(record(kCapacity) + 16, 0xEE);
    unsigned count() const { return table[kCount] | table[kCount + 1] << 8; }
};

Parsed parse(const std::vector<uint8_t>& f, const char* key1, bool second = false, bool generic = false,
             const char* key2 = "") {
    Parsed p;
    p.status = ZanParseInfoFile(f.data(), ULONG(f.size()), key1, key2, second, generic, p.table.data(), kCapacity);
    return p;
}

// The key tells sections apart; a record's first word (its display width) tells records apart.
std::string chosen_key(const Parsed& p) { return std::string(reinterpret_cast<const char*>(&p.table[kSection + 4])); }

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
    EXPECT_EQ(p.table[kSection + 36], 0);  // the first-chip section from the chain, not the fixed second-chip one
    EXPECT_EQ(p.count(), 2u);
    EXPECT_EQ(p.table[0], 0xA0);
    EXPECT_EQ(p.table[23], 0xA0 + 23);
    EXPECT_EQ(p.table[32], 48);
    EXPECT_EQ(p.table[33], 0);
    for (int i = 34; i < 40; ++i) EXPECT_EQ(p.table[i], 0xFF);
    EXPECT_EQ(p.table[record(0)], 1);
    EXPECT_EQ(p.table[record(1)], 2);
    EXPECT_EQ(p.table[record(2)], 0xEE);  // nothing past the records

    EXPECT_EQ(parse(f.bytes, "SN-1", true).table[kSection + 36], 4);  // the second chip's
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

TEST_F(ZanInfoFile, TableNeverOverflows) {
    InfoFile f;
    f.fixed(0, f.section("SN-1", 7));
    plat::nt::clear_debug_output();
    Parsed p = parse(f.bytes, "SN-1");
    ASSERT_EQ(p.status, 0u);
    EXPECT_EQ(p.count(), kCapacity);
    EXPECT_EQ(p.table[record(kCapacity - 1)], kCapacity);
    EXPECT_EQ(p.table[record(kCapacity)], 0xEE);
    EXPECT_NE(plat::nt::debug_output().find("7 timings, 4 kept"), std::string::npos);
}

// A file record becomes a table record in the mode record's word order.
TEST_F(ZanInfoFile, RecordConversion) {
    InfoFile f;
    uint32_t at = f.section("SN-1", 1);
    f.fixed(0, at);
    uint8_t* r = &f.bytes[at + 108];
    const uint16_t sizes[] = {1024, 768, 1280, 1024};
    for (int i = 0; i < 4; ++i) f.put16(at + 108 + 2 * i, sizes[i]);
    r[8] = 0x0B;  // 1, 2 and 4 bytes per pixel
    r[9] = 0x03;
    f.put16(at + 108 + 10, 75);
    f.put32(at + 108 + 12, 78750);
    for (int i = 0; i < 8; ++i) f.put16(at + 108 + 16 + 2 * i, 10 + i);
    f.put32(at + 108 + 32, 60023);
    r[36] = 0;
    r[37] = 0;
    r[38] = 1;
    r[39] = 7;
    Parsed p = parse(f.bytes, "SN-1");
    ASSERT_EQ(p.status, 0u);
    ULONG w[32];
    memcpy(w, &p.table[record(0)], sizeof w);
    EXPECT_EQ(w[0], 1024u);
    EXPECT_EQ(w[3], 1024u);
    EXPECT_EQ(w[4], 0x0Bu);
    EXPECT_EQ(w[6], 3u);
    EXPECT_EQ(w[7], 75u);
    EXPECT_EQ(w[8], 60023u);
    EXPECT_EQ(w[9], 78750u);
    EXPECT_EQ(w[10], 10u);
    EXPECT_EQ(w[17], 17u);
    EXPECT_EQ(w[18], HAL_SIGNAL_HSYNC_POSITIVE | HAL_SIGNAL_VSYNC_POSITIVE);
    EXPECT_EQ(w[19], 0u);
}

// The table comes from the stored value unless setting 32 asks for the file; a stored table whose
// count does not fit is read again from the file.
TEST_F(ZanInfoFile, CustomTimingsFromRegistryOrFile) {
    start();
    PZAN_DEVICE_EXTENSION e = ext();
    ZanDefaultSettings(e->aulSettings);
    memcpy(e->Board.szSerialNo, "SN-1", 5);
    ZanBuildSerialKeys(e);
    std::vector<uint8_t> table(record(kCapacity), 0);
    e->apCustomTable[0] = table.data();
    e->ulCustomRecords = kCapacity;
    memset(&table[record(0)], 0xFF, 4);

    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0x90023304u);  // no file named
    EXPECT_FALSE(ZanCustomTableLoaded(e, 0));

    InfoFile f;
    f.fixed(0, f.section("SN-1", 3));
    plat::videoport::add_file("timings.inf", f.bytes);
    plat::nt::registry_set_string(key(), "User.ZanInfoFileName", "timings.inf");
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0u);
    EXPECT_TRUE(ZanCustomTableLoaded(e, 0));
    EXPECT_EQ(table[kCount], 3);
    EXPECT_EQ(get("User.ZanInfoRegistry0").size(), size_t(ZAN_CUSTOM_STORED_SIZE));

    // Setting 32 clear: the stored copy serves even when the file is gone; it holds one record, so
    // its count says one.
    e->aulSettings[32] = 0;
    memset(&table[record(0)], 0xFF, 4);
    plat::videoport::remove_file("timings.inf");
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0u);
    EXPECT_TRUE(ZanCustomTableLoaded(e, 0));
    EXPECT_EQ(table[kCount], 1);

    // A stored copy cut inside its record has no timings; one cut inside its header is not used.
    auto stored = get("User.ZanInfoRegistry0");
    stored.resize(200);
    set_bytes("User.ZanInfoRegistry0", stored);
    memset(&table[record(0)], 0xFF, 4);
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0u);
    EXPECT_EQ(table[kCount], 0);
    stored.resize(100);
    set_bytes("User.ZanInfoRegistry0", stored);
    memset(&table[record(0)], 0xFF, 4);
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0x90023304u);
    EXPECT_FALSE(ZanCustomTableLoaded(e, 0));

    // No table to fill.
    e->apCustomTable[0] = nullptr;
    EXPECT_EQ(ZanLoadCustomTimings(e, 0), 0x90023304u);
}

namespace {

class ZanTimingSource : public PortTest {
protected:
    void SetUp() override {
        start();
        ZanDefaultSettings(ext()->aulSettings);
        memcpy(ext()->Board.szSerialNo, "SN-1", 5);
        ZanBuildSerialKeys(ext());
        ext()->apCustomTable[0] = table_.data();
        ext()->ulCustomRecords = kCapacity;
    }
    std::vector<uint8_t> table_ = std::vector<uint8_t>(record(kCapacity), 0xFF);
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
