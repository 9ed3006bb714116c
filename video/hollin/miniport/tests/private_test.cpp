// The private requests of the display driver and the tools: every buffer rule one byte short and
// long, the power state on the chip, the board copy without kernel addresses, registry values by
// name and scope, the settings record, the lists and the mode records through the layer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"
#include "private_records.h"
#include "sim/i2c/devices.h"
#include "sim/i2c/edid.h"

using namespace zantest;

namespace {

// Drives the display driver's private requests against a simulated board and checks answers
// against a second source: the board's registers, the live device extension or the stored registry
// values. Most requests pass through call(), which builds the control code; the TV tests send the
// full code, such as 0x232160 for function 0x858. Several requests depend on earlier steps: mode
// records need a mode set, and monitor scopes need ZanAssignMonitorRegistryPrefix. Tests therefore
// often show the refusal, take the step, then repeat the request. Further fixtures add a TV
// encoder, timing names or the set of offered modes.
constexpr ULONG code(ULONG function) { return private_code(function); }

// Spells a ULONG as the four little-endian bytes a registry value holds, so 7 becomes 07 00 00 00
// and can be compared with what get() returns.
std::vector<uint8_t> dword(ULONG v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

template <typename T>
T out_as(const plat::videoport::Reply& r, size_t offset = 0) {
    T v{};
    if (r.output.size() > offset) memcpy(&v, r.output.data() + offset, std::min(sizeof v, r.output.size() - offset));
    return v;
}

// The registry request by name.
struct Named {
    // The fields sit at fixed offsets: 512 bytes of name, 1024 of data, then length at 1536 and
    // kind at 1540, 1544 in all. Length counts the data bytes to write or wanted back, and kind
    // chooses the scope the name is looked up in.
    char16_t name[256] = {};
    uint8_t data[1024] = {};
    ULONG length = 0;
    ULONG kind = 0;
    // Copies up to the terminator and relies on the zeroed array for the closing one, so n must be
    // shorter than 256 characters. Each ASCII character widens to one UTF-16 unit.
    Named(const char* n, ULONG k, ULONG len) : length(len), kind(k) {
        for (size_t i = 0; n[i]; ++i) name[i] = static_cast<char16_t>(n[i]);
    }
};
static_assert(sizeof(Named) == 1544);

class ZanPrivate : public PortTest {
protected:
    void SetUp() override { edid_ = start_with_edid(); }
    plat::videoport::Reply call(ULONG function, const void* in = nullptr, ULONG in_length = 0, ULONG out_length = 0) {
        return request(code(function), in, in_length, out_length);
    }
    std::vector<uint8_t> edid_;
};

}  // namespace

// Runs each row at exact, short and longer sizes, so its arguments have to be acceptable to the
// handler apart from the size. Values that handlers look up are therefore stored first: 0x82D
// needs the five Zan values and 0x861 needs Probe.
TEST_F(ZanPrivate, BufferSizesOneByteShortExactAndLong) {
    const ULONG zero[4] = {0, 0, 0, 0};
    ULONG power[3] = {0, 0, 0};
    ULONG record[ZAN_SETTINGS];
    memcpy(record, ext()->aulSettings, sizeof record);
    ULONG groups = 0x001;
    ULONG desktop[7] = {2};
    for (const char* n : {"Zan.DisplayX", "Zan.DisplayY", "Zan.DesktopX", "Zan.DesktopY", "Zan.Bpp"}) set(n, 8);
    set("Zan.Flags", 0x55);
    ULONG widths = 4 * (ZanResolutionCount + 1);
    Named named("Probe", 0, 4);
    set_bytes("Probe", dword(7));
    ULONG one = 1;
    struct Case {
        ULONG function;
        const void* in;
        ULONG in_length, out_length;
        VP_STATUS short_status;  // with the short side one byte short
        bool short_in;           // which side is short
        ULONG information;
    } const cases[] = {
        {0x803, nullptr, 0, 20, ERROR_INSUFFICIENT_BUFFER, false, 20},
        {0x805, nullptr, 0, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x80B, nullptr, 0, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x80C, nullptr, 0, 12, ERROR_INSUFFICIENT_BUFFER, false, 12},
        {0x80D, nullptr, 0, 12, ERROR_INSUFFICIENT_BUFFER, false, 12},
        {0x80E, power, 12, 0, ERROR_INSUFFICIENT_BUFFER, true, 0},
        {0x80F, nullptr, 0, 464, ERROR_INSUFFICIENT_BUFFER, false, 464},
        {0x810, nullptr, 0, 6, ERROR_INSUFFICIENT_BUFFER, false, 6},
        {0x812, nullptr, 0, 2124, ERROR_INSUFFICIENT_BUFFER, false, 2124},
        {0x813, nullptr, 0, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x814, zero, 4, 0, ERROR_INSUFFICIENT_BUFFER, true, 0},
        {0x815, zero, 4, 4, ERROR_INSUFFICIENT_BUFFER, true, 4},
        {0x815, zero, 4, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x822, nullptr, 0, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x823, zero, 4, 128, ERROR_INSUFFICIENT_BUFFER, false, 128},
        {0x829, &groups, 4, 4, ERROR_INSUFFICIENT_BUFFER, true, 4},
        {0x829, &groups, 4, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x82D, desktop, 28, 28, ERROR_INSUFFICIENT_BUFFER, true, 28},
        {0x82D, desktop, 28, 28, ERROR_INSUFFICIENT_BUFFER, false, 28},
        {0x844, zero, 4, widths, ERROR_INSUFFICIENT_BUFFER, false, widths},
        {0x844, nullptr, 0, 16, ERROR_INSUFFICIENT_BUFFER, false, 16},
        {0x845, nullptr, 0, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x847, &one, 4, 4, ERROR_INVALID_PARAMETER, true, 4},
        {0x847, &one, 4, 4, ERROR_INSUFFICIENT_BUFFER, false, 4},
        {0x849, zero, 16, 0, ERROR_INSUFFICIENT_BUFFER, true, 0},
        {0x84A, zero, 4, 0, ERROR_INSUFFICIENT_BUFFER, true, 0},
        {0x853, nullptr, 128, 0, ERROR_INVALID_PARAMETER, true, 0},
        {0x855, nullptr, 136, 136, ERROR_INVALID_PARAMETER, true, 136},
        {0x855, nullptr, 136, 136, ERROR_INVALID_PARAMETER, false, 136},
        {0x861, &named, 1544, 4, ERROR_INVALID_PARAMETER, true, 4},
        {0x862, record, 464, 0, ERROR_INSUFFICIENT_BUFFER, true, 0},
        {0x863, nullptr, 0, 464, ERROR_INSUFFICIENT_BUFFER, false, 464},
        {0x884, zero, 4, 4, ERROR_INVALID_PARAMETER, true, 4},
        {0x884, zero, 4, 4, ERROR_INVALID_PARAMETER, false, 4},
    };
    // A valid mode record for the layer's requests: the one the first mode set leaves.
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 16))), NO_ERROR);
    // 0x853 takes the first 128 bytes, a mode record; 0x855 takes all 136, the same record
    // followed by two ULONGs. The record is copied after the mode set because before it the board
    // has no current mode.
    UCHAR mode[136] = {};
    memcpy(mode, &ext()->pBoard->ModeInfoCRTC[0], 128);
    const ULONG front_porch_up[2] = {24, 0};
    memcpy(mode + 128, front_porch_up, sizeof front_porch_up);
    for (const Case& c : cases) {
        const void* in = c.in;
        if (c.function == 0x853 || c.function == 0x855) in = mode;
        const void* source = in;
        SCOPED_TRACE(testing::Message() << std::hex << c.function << (c.short_in ? " input" : " output"));
        auto exact = call(c.function, source, c.in_length, c.out_length);
        EXPECT_EQ(exact.status, NO_ERROR);
        EXPECT_EQ(exact.information, c.information);
        // Just one side is shortened, so the status can be pinned on it: 0x829 with 3 bytes in and
        // 4 out fails on input, with 4 and 3 on output.
        ULONG in_short = c.short_in ? c.in_length - 1 : c.in_length;
        ULONG out_short = c.short_in ? c.out_length : c.out_length - 1;
        auto shorter = call(c.function, source, in_short, out_short);
        EXPECT_EQ(shorter.status, c.short_status);
        EXPECT_EQ(shorter.information, 0u);
        // One byte more on both sides answers as the exact sizes.
        std::vector<uint8_t> longer_in(c.in_length + 1, 0);
        // Rows without input send one zero byte here. For 0x844 that still means no selector,
        // since the answer keeps its 16 bytes instead of becoming a list.
        if (source) memcpy(longer_in.data(), source, c.in_length);
        auto longer = call(c.function, longer_in.data(), c.in_length + 1, c.out_length + 1);
        EXPECT_EQ(longer.status, NO_ERROR);
        EXPECT_EQ(longer.information, c.information);
    }
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanPrivate, FunctionsWithoutAHandlerAreInvalid) {
    for (ULONG function : {0x801u, 0x81Au, 0x886u, 0x8FFu}) {
        EXPECT_EQ(call(function, nullptr, 0, 2048).status, ERROR_INVALID_FUNCTION) << std::hex << function;
    }
    // Another device type, or a method other than buffered, is no private request.
    EXPECT_EQ(request(0x24200C, nullptr, 0, 20).status, ERROR_INVALID_FUNCTION);
    // A control code keeps the method in its two low bits, and buffered is 0. 0x803 shifted is
    // 0x200C, so 0x24200C above differs in the device field alone and this one in the method
    // alone.
    EXPECT_EQ(request(code(0x803) | 3, nullptr, 0, 20).status, ERROR_INVALID_FUNCTION);
}

// The state sits in byte 1 of the 12-byte request. Each state is checked in three places: bits
// 0x30 of extension register 1, the screen-off bit 0x20 of sequencer register 1, and the answer of
// 0x80D. State 0 comes last so that it is seen to bring back a screen that was off.
TEST_F(ZanPrivate, PowerStatesOnTheChip) {
    struct Case {
        UCHAR state;
        UCHAR bits;
        bool screen_off;
    } const cases[] = {{1, 0x10, true}, {2, 0x20, true}, {4, 0x30, true}, {0, 0x00, false}};
    for (const Case& c : cases) {
        UCHAR in[12] = {0, c.state};
        ASSERT_EQ(call(0x80E, in, 12).status, NO_ERROR) << int(c.state);
        EXPECT_EQ(board().crtcext(1) & 0x30, c.bits) << int(c.state);
        EXPECT_EQ((board().seq(1) & 0x20) != 0, c.screen_off) << int(c.state);
        auto q = call(0x80D, nullptr, 0, 12);
        EXPECT_EQ(q.output[1], c.state);
    }
    // A refused state must not touch the chip. 3 is in the list because states are separate values
    // and not a mask of 1 and 2.
    UCHAR bits = board().crtcext(1);
    for (UCHAR bad : {3, 5, 0xFF}) {
        UCHAR in[12] = {0, bad};
        EXPECT_EQ(call(0x80E, in, 12).status, ERROR_INVALID_PARAMETER) << int(bad);
    }
    EXPECT_EQ(board().crtcext(1), bits);
}

TEST_F(ZanPrivate, InformationAboutTheBoard) {
    auto dac = call(0x803, nullptr, 0, 20);
    EXPECT_EQ(out_as<ULONG>(dac), 0x7002u) << "the chip's own DAC";
    EXPECT_EQ(out_as<ULONG>(dac, 4), 64u);
    EXPECT_EQ(out_as<ULONG>(call(0x805, nullptr, 0, 4)), ZanBoardWords(ext()->pBoard)->ulFamilyCode);
    auto fixed = call(0x80C, nullptr, 0, 12);
    EXPECT_EQ(out_as<ULONG>(fixed, 4), 16u);
    EXPECT_EQ(out_as<ULONG>(fixed, 8), 7u);
    auto pci = call(0x810, nullptr, 0, 6);
    EXPECT_EQ(out_as<USHORT>(pci, 2), board().config().device_id);
    EXPECT_EQ(pci.output[4], board().config().revision);
    EXPECT_EQ(out_as<ULONG>(call(0x813, nullptr, 0, 4)), 1u);
    EXPECT_EQ(out_as<ULONG>(call(0x845, nullptr, 0, 4)), 1u) << "one CRTC in use";
    // Changing the live record first shows that 0x80B and 0x80F answer from it at once and not
    // from the registry.
    ext()->aulSettings[2] = 0x2A;
    EXPECT_EQ(out_as<ULONG>(call(0x80B, nullptr, 0, 4)), 0x2Au);
    auto copy = call(0x80F, nullptr, 0, 464);
    EXPECT_EQ(memcmp(copy.output.data(), ext()->aulSettings, 464), 0);
}

TEST_F(ZanPrivate, BoardCopyCarriesNoKernelAddress) {
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(1024, 768, 32))), NO_ERROR);
    const HALBOARD& b = *ext()->pBoard;
    // The pointers must be set in the original, otherwise finding null in the copy would prove
    // nothing.
    ASSERT_NE(b.pOSHost, nullptr);
    ASSERT_NE(b.ChipJmpTbl.SetMode, nullptr);
    auto r = call(0x812, nullptr, 0, 2124);
    ASSERT_EQ(r.status, NO_ERROR);
    HALBOARD copy;
    memcpy(&copy, r.output.data(), sizeof copy);
    EXPECT_EQ(memcmp(&copy.ModeInfoCRTC, &b.ModeInfoCRTC, sizeof b.ModeInfoCRTC), 0);
    EXPECT_EQ(copy.ulChipID, b.ulChipID);
    EXPECT_EQ(memcmp(copy.aucOSPart, b.aucOSPart, sizeof b.aucOSPart), 0);
    // Every pointer-sized word of the copy that holds an address of this process was cleared.
    const size_t kTables = offsetof(HALBOARD, ChipJmpTbl), kEnd = offsetof(HALBOARD, aulReserved);
    // Walks the span between the first table and the reserved words in pointer-sized steps. memcpy
    // is used because the reply is a byte buffer with no promise of alignment for a pointer.
    for (size_t o = kTables; o < kEnd; o += sizeof(void*)) {
        void* p;
        memcpy(&p, r.output.data() + o, sizeof p);
        EXPECT_EQ(p, nullptr) << o;
    }
    EXPECT_EQ(copy.pOSHost, nullptr);
    EXPECT_EQ(copy.pHwDeviceExtension, nullptr);
}

TEST_F(ZanPrivate, EdidByAdapterIndex) {
    const ULONG first = 0;
    EXPECT_EQ(out_as<ULONG>(call(0x815, &first, 4, 4)), 1u) << "output 0 has an EDID";
    ULONG index = 0;
    // Four bytes of room ask for the size, 128, and 128 bytes get the block. 127 is neither and is
    // refused, so a caller asks twice.
    auto size = call(0x823, &index, 4, 4);
    ASSERT_EQ(size.status, NO_ERROR);
    EXPECT_EQ(out_as<ULONG>(size), 128u);
    EXPECT_EQ(call(0x823, &index, 4, 127).status, ERROR_INSUFFICIENT_BUFFER);
    auto block = call(0x823, nullptr, 0, 128);
    ASSERT_EQ(block.status, NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(block.output.begin(), block.output.begin() + 128),
              std::vector<uint8_t>(edid_.begin(), edid_.begin() + 128));
    for (ULONG missing : {1u, 16u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call(0x823, &missing, 4, 128).status, ERROR_INVALID_PARAMETER) << missing;
    }
}

TEST_F(ZanPrivate, ResolutionAndPixelWidthLists) {
    auto counts = call(0x844, nullptr, 0, 16);
    // The counts include the closing entry, so a caller can size its buffer as count times entry
    // size: one ULONG for widths and heights, one byte for depths.
    EXPECT_EQ(out_as<ULONG>(counts), ZanResolutionCount + 1);
    EXPECT_EQ(out_as<ULONG>(counts, 8), ZanPixelWidthCount + 1);
    ULONG sel = 0;
    auto widths = call(0x844, &sel, 4, 4 * (ZanResolutionCount + 1));
    EXPECT_EQ(out_as<ULONG>(widths), 640u);
    EXPECT_EQ(out_as<ULONG>(widths, 4 * ZanResolutionCount), 0u);
    sel = 1;
    EXPECT_EQ(out_as<ULONG>(call(0x844, &sel, 4, 4 * (ZanResolutionCount + 1))), 480u);
    sel = 2;
    auto depths = call(0x844, &sel, 4, ZanPixelWidthCount + 1);
    ASSERT_EQ(depths.information, ZanPixelWidthCount + 1);
    EXPECT_EQ(std::vector<uint8_t>(depths.output.begin(), depths.output.begin() + ZanPixelWidthCount),
              std::vector<uint8_t>(ZanPixelWidths, ZanPixelWidths + ZanPixelWidthCount));
    EXPECT_EQ(call(0x844, &sel, 4, ZanPixelWidthCount).status, ERROR_INSUFFICIENT_BUFFER);
    sel = 3;
    // Selector 3 gives width and height pairs of 8 bytes, so entry 1 starts at byte 8. This list
    // fits in 8 times the count, with no room left for a closing pair.
    auto pairs = call(0x844, &sel, 4, 8 * ZanResolutionCount);
    EXPECT_EQ(out_as<ULONG>(pairs, 8), ZanResolutionWidths[1]);
    EXPECT_EQ(out_as<ULONG>(pairs, 12), ZanResolutionHeights[1]);
    sel = 4;
    EXPECT_EQ(call(0x844, &sel, 4, 4096).status, ERROR_INVALID_PARAMETER);
    // Single resolutions by number; past the list 0.
    ULONG n = 0;
    // Width goes in the high half and height in the low one: 640 by 480 is 0x028001E0. Index
    // ZanResolutionCount is one past the last entry and reads as 0.
    EXPECT_EQ(out_as<ULONG>(call(0x884, &n, 4, 4)), 640u << 16 | 480u);
    n = ZanResolutionCount;
    EXPECT_EQ(out_as<ULONG>(call(0x884, &n, 4, 4)), 0u);
}

TEST_F(ZanPrivate, RegistryValuesByNameAndScope) {
    // Until the children are enumerated output 0 has no monitor prefix and its scope is unusable.
    Named early("Probe2", 2, 4);
    EXPECT_EQ(call(0x860, &early, sizeof early).status, ERROR_INVALID_PARAMETER);
    ZanAssignMonitorRegistryPrefix(ext(), 0);
    std::string monitor = "D00.0.";
    for (const WCHAR* c = ext()->pBoard->awszMonitorPrefix[0]; *c; ++c) monitor += static_cast<char>(*c);
    // Kind picks where the short name lands: 0 as given, 1 under the device, 2 under the monitor
    // of output 0, 3 under the device's NTSC set.
    struct Case {
        ULONG kind;
        const char* name;
        std::string stored;  // where the write lands
    } const cases[] = {{0, "Probe0", "Probe0"},
                       {1, "Probe1", "D00.Probe1"},
                       {2, "Probe2", monitor + ".Probe2"},
                       {3, "Probe3", "D00.NTSC.Set0.Probe3"}};
    for (const Case& c : cases) {
        Named w(c.name, c.kind, 6);
        memcpy(w.data, "abcdef", 6);
        ASSERT_EQ(call(0x860, &w, sizeof w).status, NO_ERROR) << c.kind << " " << c.stored;
        ASSERT_TRUE(has(c.stored)) << c.stored;
        EXPECT_EQ(get(c.stored), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
        Named r(c.name, c.kind, 8);
        auto read = call(0x861, &r, sizeof r, 8);
        ASSERT_EQ(read.status, NO_ERROR) << c.kind;
        EXPECT_EQ(read.information, 8u);
        // The value is shorter than asked: the rest is zero, not the caller's bytes.
        EXPECT_EQ(read.output, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));
    }
    // A class-1 read falls back to "Default.".
    set_bytes("Default.Only", dword(9));
    Named fallback("Only", 1, 4);
    EXPECT_EQ(out_as<ULONG>(call(0x861, &fallback, sizeof fallback, 4)), 9u);

    // 1025 is one more than the data field holds. The read is given 2048 bytes of output, so its
    // refusal does not come from a lack of room.
    Named bad("Probe.Value", 0, 1025);
    EXPECT_EQ(call(0x860, &bad, sizeof bad).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x861, &bad, sizeof bad, 2048).status, ERROR_INVALID_PARAMETER);
    Named too_long("Probe.Value", 0, 16);
    EXPECT_EQ(call(0x861, &too_long, sizeof too_long, 8).status, ERROR_INVALID_PARAMETER);
    Named kind("Probe.Value", 4, 4);
    EXPECT_EQ(call(0x860, &kind, sizeof kind).status, ERROR_INVALID_PARAMETER);
    Named missing("Nothing.Here", 0, 4);
    EXPECT_EQ(call(0x861, &missing, sizeof missing, 4).status, ERROR_INVALID_PARAMETER);
    // A name without its terminator, an empty one, or one the registry cannot spell.
    Named open("x", 0, 4);
    // Fills all 256 units, leaving no terminator inside the field; a search for one would run on
    // into the data.
    for (auto& ch : open.name) ch = u'x';
    EXPECT_EQ(call(0x860, &open, sizeof open).status, ERROR_INVALID_PARAMETER);
    Named empty("", 0, 4);
    EXPECT_EQ(call(0x860, &empty, sizeof empty).status, ERROR_INVALID_PARAMETER);
    Named wide("Probe", 0, 4);
    // Puts a character the registry can't spell in the middle of the name. The two checks below
    // show that nothing was stored under the part before it or under the plain name.
    wide.name[2] = 0x263A;
    EXPECT_EQ(call(0x860, &wide, sizeof wide).status, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(has("Pr"));
    EXPECT_FALSE(has("Probe"));
}

TEST_F(ZanPrivate, SettingsRecordWrittenAndReadThroughTheScopes) {
    ULONG record[ZAN_SETTINGS];
    memcpy(record, ext()->aulSettings, sizeof record);
    ULONG before = ext()->aulSettings[3];
    // Flipping the lowest bit makes the stored value differ from the live one whatever that was,
    // so the later checks can tell them apart.
    record[3] = before ^ 1;        // "User.DeviceBitmaps", driver key
    record[46] = 1;                // "TwoHead.Enable", per device
    ASSERT_EQ(call(0x862, record, sizeof record).status, NO_ERROR);
    EXPECT_EQ(get("User.DeviceBitmaps"), dword(before ^ 1));
    EXPECT_EQ(get("D00.TwoHead.Enable"), dword(1));
    EXPECT_EQ(ext()->aulSettings[3], before) << "no row changes live";
    // 0x862 writes to the registry and leaves the running settings alone; 0x863 reads the registry
    // afresh. The new values thus show in its reply while the live record still has the old ones.
    auto fresh = call(0x863, nullptr, 0, 464);
    ASSERT_EQ(fresh.status, NO_ERROR);
    EXPECT_EQ(out_as<ULONG>(fresh, 4 * 3), before ^ 1);
    EXPECT_EQ(out_as<ULONG>(fresh, 4 * 46), 1u);
    EXPECT_EQ(out_as<ULONG>(fresh, 4 * 0), 1u) << "a row never read keeps its default";
}

TEST_F(ZanPrivate, RereadGroupsAndDesktopRecord) {
    ULONG groups = 0x1000;
    // Plants a value in the live record that the default record lacks. 0x1000 is refused and
    // copies nothing; 0x300 is accepted and copies the live value into ZanDefaultSettingsRecord.
    ext()->aulSettings[5] = 0x77;
    EXPECT_EQ(call(0x829, &groups, 4, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_NE(ZanDefaultSettingsRecord[5], 0x77u);
    groups = 0x300;
    EXPECT_EQ(call(0x829, &groups, 4, 4).status, NO_ERROR);
    EXPECT_EQ(ZanDefaultSettingsRecord[5], 0x77u);

    const char* names[] = {"Zan.DisplayX", "Zan.DisplayY", "Zan.DesktopX", "Zan.DesktopY", "Zan.Bpp"};
    const ULONG values[] = {1024, 768, 2048, 768, 32};
    // Stops after four of the five values, so the first request meets a missing one and is refused
    // whole.
    for (int i = 0; i < 4; ++i) set(names[i], values[i]);
    ULONG in[7] = {2};
    EXPECT_EQ(call(0x82D, in, 28, 28).status, ERROR_INVALID_PARAMETER) << "Zan.Bpp missing";
    set(names[4], values[4]);
    auto r = call(0x82D, in, 28, 28);
    ASSERT_EQ(r.status, NO_ERROR);
    // The five values follow the selector word, so value i stands at byte 4 + 4 * i and Zan.Bpp at
    // byte 20; the seventh word is 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out_as<ULONG>(r, 4 + 4 * i), values[i]) << names[i];
    EXPECT_EQ(out_as<ULONG>(r, 24), 0u);
    in[0] = 1;
    EXPECT_EQ(call(0x82D, in, 28, 28).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanPrivate, LayoutDataInWholeRecords) {
    // Query 1 asks for the record size, 104, and 2 for the data. Stored data counts in whole
    // records: 150 bytes hold one, with 46 left over, and 50 bytes hold none.
    ULONG query = 1;
    EXPECT_EQ(out_as<ULONG>(call(0x847, &query, 4, 4)), 104u);
    query = 2;
    EXPECT_EQ(call(0x847, &query, 4, 104).status, ERROR_INVALID_PARAMETER) << "nothing stored";
    set_bytes("Zan.LayoutData", std::vector<uint8_t>(150, 0x5A));
    EXPECT_EQ(call(0x847, &query, 4, 103).status, ERROR_INSUFFICIENT_BUFFER);
    auto r = call(0x847, &query, 4, 104);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 104u);
    EXPECT_EQ(r.output[103], 0x5A);
    set_bytes("Zan.LayoutData", std::vector<uint8_t>(50, 1));
    EXPECT_EQ(call(0x847, &query, 4, 104).status, ERROR_INVALID_PARAMETER) << "no whole record";
    query = 3;
    EXPECT_EQ(call(0x847, &query, 4, 104).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanPrivate, PanAndModeRecordsThroughTheLayer) {
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 8))), NO_ERROR);
    ULONG pan[4] = {0x1000, 0, 0, 0};
    EXPECT_EQ(call(0x849, pan, 16).status, NO_ERROR);
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulDisplayOrg, 0x1000u);
    pan[3] = 2;
    EXPECT_EQ(call(0x849, pan, 16).status, ERROR_INVALID_PARAMETER) << "no third CRTC";

    HALMODEINFO m = ext()->pBoard->ModeInfoCRTC[0];
    EXPECT_EQ(call(0x853, &m, 128).status, NO_ERROR);
    EXPECT_EQ(call(0x854, &m, 128).status, NO_ERROR);
    HALMODEINFO wrong = m;
    wrong.ulBpp = 13;
    EXPECT_EQ(call(0x854, &wrong, 128).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ext()->pBoard->ulStatus, 0u) << "the layer's error is not kept";
}

TEST_F(ZanPrivate, BoardWordsPassedThrough) {
    PZAN_BOARD_WORDS w = ZanBoardWords(ext()->pBoard);
    ULONG pair[2] = {0x11, 0x22};
    EXPECT_EQ(call(0x859, pair, 7).status, NO_ERROR);
    EXPECT_NE(w->ulTypeRequestWord, 0x11u) << "a short pair has no effect";
    EXPECT_EQ(call(0x859, pair, 8).status, NO_ERROR);
    EXPECT_EQ(w->ulTypeRequestWord, 0x11u);
    EXPECT_EQ(w->ulDisplayType, 0x22u);
    ULONG word = 0x33;
    EXPECT_EQ(call(0x82F, &word, 3).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x82F, &word, 4).status, NO_ERROR);
    EXPECT_EQ(w->ulTarget, 0x33u);
    // The mode set clears the word the pair sets first.
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(640, 480, 8))), NO_ERROR);
    EXPECT_EQ(w->ulTypeRequestWord, 0u);
}

// A board with the TV encoder, cloning the desktop onto the TV.
class ZanPrivateTv : public PortTest {
protected:
    // The TV value goes into the registry before the start, so the driver can find it when it
    // comes up.
    void SetUp() override {
        set("Default.TV.Enable", 1);
        start_with_tv();
    }
};

TEST_F(ZanPrivateTv, TvPairTurnedOffAndRestored) {
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(640, 480, 32))), NO_ERROR);
    const HALBOARD& hb = *ext()->pBoard;
    const ULONG shown = hb.ModeInfoCRTC[0].flModeType;
    ASSERT_TRUE(shown & HAL_MODE_TV);
    std::vector<uint8_t> tv = encoder_->regs();
    ULONG restore = 1;
    // Restoring what was never turned off does nothing.
    ASSERT_EQ(request(0x232160, &restore, 4).status, NO_ERROR);
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, shown);

    ULONG off = 0;
    ASSERT_EQ(request(0x232160, &off, 4).status, NO_ERROR);
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType & (HAL_MODE_TV | HAL_MODE_OUTPUT1), 0u) << "the monitor alone";
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 640u);
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ulClonePairOff, 1u);
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ucTvPending, 0);
    // Turning it off twice keeps the first record to come back with.
    ASSERT_EQ(request(0x232160, &off, 4).status, NO_ERROR);
    // One restore undoes two offs. Had the second off saved its own state, the record kept would
    // be the monitor-only mode and the TV bits in shown would not come back.
    ASSERT_EQ(request(0x232160, &restore, 4).status, NO_ERROR);
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, shown);
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ulClonePairOff, 0u);
    EXPECT_EQ(encoder_->regs(), tv) << "the TV shows the image again";
    EXPECT_EQ(request(0x232160, &off, 3).status, NO_ERROR) << "short input: no effect";
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ulClonePairOff, 0u);
}

TEST_F(ZanPrivate, CurrentModeSummaryZoomAndCustomTiming) {
    ULONG two = 2;
    // Holds the pixel clock in bytes 0 to 3, then twelve 16-bit fields up to byte 27; the last
    // four bytes stay 0.
    UCHAR timing[32] = {};
    // Without a current mode all three refuse.
    EXPECT_EQ(call(0x80A, nullptr, 0, 60).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x811, &two, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x81C, timing, 32).status, ERROR_INVALID_PARAMETER);

    ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 16, 60))), NO_ERROR);
    // Taken by value since the custom timing below overwrites the board's record, and both the old
    // and the new refresh are needed.
    const HALMODEINFO shown = ext()->pBoard->ModeInfoCRTC[0];
    EXPECT_EQ(call(0x80A, nullptr, 0, 59).status, ERROR_INSUFFICIENT_BUFFER);
    auto s = call(0x80A, nullptr, 0, 60);
    ASSERT_EQ(s.status, NO_ERROR);
    EXPECT_EQ(s.information, 60u);
    EXPECT_EQ(s.output[0], 1) << "15 and 16 bits per pixel";
    EXPECT_EQ(out_as<USHORT>(s, 2), shown.ulFBPitch);
    EXPECT_EQ(out_as<USHORT>(s, 4), 600u);
    EXPECT_EQ(s.output[28], 1) << "16, not 15";
    EXPECT_EQ(out_as<ULONG>(s, 40), 0u) << "the chip's own DAC is known";
    EXPECT_EQ(out_as<ULONG>(s, 44), shown.ulDisplayOrg);
    EXPECT_EQ(out_as<ULONG>(s, 52), 3u);

    // The custom timing of the shown mode with a pixel clock a tenth higher raises the refresh.
    ULONG clock = shown.ulPixClock * 11 / 10;
    const USHORT fields[12] = {USHORT(shown.ulDispWidth), USHORT(shown.ulHFPorch), USHORT(shown.ulHSync),
                               USHORT(shown.ulHBPorch),   USHORT(shown.ulDispHeight), USHORT(shown.ulVFPorch),
                               USHORT(shown.ulVSync),     USHORT(shown.ulVBPorch),    0, 0, 0, 0};
    memcpy(timing, &clock, 4);
    memcpy(timing + 4, fields, sizeof fields);
    EXPECT_EQ(call(0x81C, timing, 31).status, ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(call(0x81C, timing, 32).status, NO_ERROR);
    const HALMODEINFO& now = ext()->pBoard->ModeInfoCRTC[0];
    ULONG htotal = shown.ulDispWidth + shown.ulHFPorch + shown.ulHSync + shown.ulHBPorch;
    ULONG vtotal = shown.ulDispHeight + shown.ulVFPorch + shown.ulVSync + shown.ulVBPorch;
    // Refresh is the clock in kHz times 1000 over the pixels of a whole frame, rounded down. For
    // instance 40000 kHz over 1056 by 628 gives 60, and a clock a tenth higher gives 66.
    EXPECT_EQ(now.ulRefreshRate, clock * 1000ull / (htotal * vtotal));
    EXPECT_GT(now.ulRefreshRate, shown.ulRefreshRate);
    // A timing without totals is refused before any division.
    UCHAR empty[32] = {};
    memcpy(empty, &clock, 4);
    EXPECT_EQ(call(0x81C, empty, 32).status, ERROR_INVALID_PARAMETER);

    EXPECT_EQ(call(0x811, &two, 3).status, ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulZoom, 1u);
    EXPECT_EQ(call(0x811, &two, 4).status, NO_ERROR);
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulZoom, 2u);
    EXPECT_EQ(ext()->pBoard->ulStatus, 0u);
}

TEST_F(ZanPrivateTv, ZoomIsRefusedOnTheTv) {
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(640, 480, 32))), NO_ERROR);
    ULONG one = 1;
    EXPECT_EQ(request(0x232044, &one, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ext()->pBoard->ulStatus, 0u);
}

TEST_F(ZanPrivate, MonitorLimitsStoredAndTakenByTheLayout) {
    ULONG limits[7] = {0, 1280, 1024, 31, 70, 56, 75};
    EXPECT_EQ(call(0x888, limits, 27).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x888, limits, 28).status, ERROR_INVALID_PARAMETER) << "no monitor prefix yet";
    ZanAssignMonitorRegistryPrefix(ext(), 0);
    ASSERT_EQ(call(0x888, limits, 28).status, NO_ERROR);
    EXPECT_EQ(call(0x887, nullptr, 0, 27).status, ERROR_INVALID_PARAMETER);
    auto r = call(0x887, nullptr, 0, 28);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 28u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out_as<ULONG>(r, 4 * i), limits[i]) << i;
    // Only the low halves are stored; selectors above 1 name output 0.
    ULONG wide[7] = {7, 0x10000 | 1024, 768, 30, 60, 50, 60};
    ASSERT_EQ(call(0x888, wide, 28).status, NO_ERROR);
    EXPECT_EQ(out_as<ULONG>(call(0x887, nullptr, 0, 28), 4), 1024u);
    // The view's layout was rebuilt from the stored limits.
    const ZAN_CRITERIA& c = ZanModeState(ext())->Layout.Criteria[0];
    EXPECT_EQ(c.usMaxWidth, 1024u);
    EXPECT_EQ(c.usMaxHeight, 768u);
    EXPECT_EQ(c.usMaxRefresh, 60u);
}

namespace {

// The per-mode timings live under each output's monitor prefix.
class ZanPrivateTimings : public ZanPrivate {
protected:
    void assign_prefixes() {
        ZanAssignMonitorRegistryPrefix(ext(), 0);
        ZanAssignMonitorRegistryPrefix(ext(), 1);
    }
    // Gives the name up to and including the last dot, to which a test adds the form and the mode,
    // as in "Graphic.800.600.16". Call it after assign_prefixes(), since it reads the prefix from
    // the board.
    std::string prefix(ULONG output) {
        std::string p = "D00." + std::to_string(output) + ".";
        for (const WCHAR* c = ext()->pBoard->awszMonitorPrefix[output]; *c; ++c) p += static_cast<char>(*c);
        return p + ".";
    }
};

// A consistent mode: 1056 pixels by 625 lines at 49500 kHz gives exactly 75 Hz. The horizontal
// frequency is left 0 since the driver works it out on reading, and the four adjustments all
// differ so that a swap would show.
TimingRecord sample_timing(ULONG type) {
    return {1, 800, 600, 16, type, 75, 0, 49500, 16, 80, 160, 0, 1, 3, 21, 0, 0xC, 3, -2, 5, -7};
}

}  // namespace

TEST_F(ZanPrivateTimings, ModeTimingWrittenAndReadBack) {
    // The type selects output and form: 0x200000 stores graphics under output 0, 0x2400000 the TV
    // form under output 1, and 0x1400000 asks for the graphics of output 1.
    TimingRecord t = sample_timing(0x200000);
    EXPECT_EQ(call(0x882, &t, 84).status, ERROR_INVALID_PARAMETER) << "no monitor prefix yet";
    assign_prefixes();
    EXPECT_EQ(call(0x881, &t, 84, 84).status, ERROR_INVALID_PARAMETER) << "none stored";
    EXPECT_EQ(call(0x882, &t, 83).status, ERROR_INVALID_PARAMETER);
    ASSERT_EQ(call(0x882, &t, 84).status, NO_ERROR);
    EXPECT_EQ(get(prefix(0) + "Graphic.800.600.16").size(), 28u) << "graphics keep the short form";
    EXPECT_EQ(call(0x881, &t, 83, 84).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x881, &t, 84, 83).status, ERROR_INVALID_PARAMETER);
    for (ULONG length : {84u, 85u}) {
        TimingRecord ask = sample_timing(0x200000);
        ask.marker = ~0u;
        std::vector<uint8_t> in(length, 0);
        memcpy(in.data(), &ask, sizeof ask);
        auto r = call(0x881, in.data(), length, length);
        ASSERT_EQ(r.status, NO_ERROR) << length;
        EXPECT_EQ(r.information, 84u);
        auto back = out_as<TimingRecord>(r);
        TimingRecord want = t;
        want.horiz = 49500 / (800 + 16 + 80 + 160);
        want.narrow_wide = want.short_tall = -1;  // beyond the short form: unset
        EXPECT_EQ(memcmp(&back, &want, sizeof want), 0);
    }
    // The second output's graphics and the TV form are separate values; TV keeps every adjustment.
    TimingRecord tv = sample_timing(0x2400000);
    tv.marker = 2;
    ASSERT_EQ(call(0x882, &tv, 84).status, NO_ERROR);
    // Setting 62 picks the standard, and with it the name: 1 means NTSC. The TV form takes 44
    // bytes against 28 and so keeps 5 and -7 in the two adjustments the short form drops.
    EXPECT_EQ(get(prefix(1) + (ext()->aulSettings[62] == 1 ? "NTSC" : "PAL") + ".800.600.16").size(), 44u);
    auto r = call(0x881, &tv, 84, 84);
    ASSERT_EQ(r.status, NO_ERROR);
    auto back = out_as<TimingRecord>(r);
    EXPECT_EQ(back.marker, 2u);
    EXPECT_EQ(back.narrow_wide, 5);
    EXPECT_EQ(back.short_tall, -7);
    TimingRecord second = sample_timing(0x1400000);
    EXPECT_EQ(call(0x881, &second, 84, 84).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanPrivateTimings, ModeTimingsThatCannotBeStoredAreRefused) {
    assign_prefixes();
    // Each row spoils one field of a valid timing, so its refusal has one cause. 655360 is ten
    // times 65536; 0x10000 and -0x8001 are one past what an unsigned and a signed 16-bit word
    // hold.
    struct Case {
        const char* what;
        void (*change)(TimingRecord&);
    } const cases[] = {
        {"marker beyond the three known", [](TimingRecord& t) { t.marker = 3; }},
        {"marker for none", [](TimingRecord& t) { t.marker = ~0u; }},
        {"pixel clock beyond its word", [](TimingRecord& t) { t.clock = 655360; }},
        {"porch beyond its word", [](TimingRecord& t) { t.hbp = 0x10000; }},
        {"adjustment beyond its word", [](TimingRecord& t) { t.up_down = -0x8001; }},
    };
    for (const Case& c : cases) {
        TimingRecord t = sample_timing(0x200000);
        c.change(t);
        EXPECT_EQ(call(0x882, &t, 84).status, ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_FALSE(has(prefix(0) + "Graphic.800.600.16")) << c.what;
    }
}

TEST_F(ZanPrivateTimings, StoredModeTimingsRewrittenInTheirForms) {
    EXPECT_EQ(call(0x883).status, NO_ERROR) << "nothing stored, nothing to rewrite";
    assign_prefixes();
    // A value stored long for graphics comes back in the short form, with its fields kept.
    std::vector<uint8_t> value(44, 0);
    // Fourteen words make the 28 bytes of the short form; the other 16 bytes of the 44 stay 0.
    // After the rewrite those 16 are gone and the 28 are the same.
    const USHORT words[] = {2, 60, 4000, 16, 96, 48, 0, 10, 2, 33, 0, 0, 4, 0xFFFF};
    memcpy(value.data(), words, sizeof words);
    set_bytes(prefix(0) + "Graphic.640.480.8", value);
    TimingRecord tv = sample_timing(0x2400000);
    ASSERT_EQ(call(0x882, &tv, 84).status, NO_ERROR);
    auto tv_before = get(prefix(1) + (ext()->aulSettings[62] == 1 ? "NTSC" : "PAL") + ".800.600.16");
    ASSERT_EQ(call(0x883).status, NO_ERROR);
    auto rewritten = get(prefix(0) + "Graphic.640.480.8");
    ASSERT_EQ(rewritten.size(), 28u);
    EXPECT_EQ(memcmp(rewritten.data(), value.data(), 28), 0);
    EXPECT_EQ(get(prefix(1) + (ext()->aulSettings[62] == 1 ? "NTSC" : "PAL") + ".800.600.16"), tv_before);
}

// Each of the three forms alone makes the answer a yes.
class ZanPrivateTiming : public ZanPrivateTimings, public testing::WithParamInterface<int> {};

TEST_P(ZanPrivateTiming, AnyStoredModeTimingInEachForm) {
    assign_prefixes();
    EXPECT_EQ(call(0x880).status, ERROR_INVALID_PARAMETER) << "none stored";
    // A size outside the single resolutions is not asked for.
    set_bytes(prefix(0) + "Graphic.801.600.16", std::vector<uint8_t>(44, 0));
    EXPECT_EQ(call(0x880).status, ERROR_INVALID_PARAMETER);
    const std::string forms[] = {prefix(0) + "Graphic.800.600.16", prefix(1) + "Graphic.1024.768.32",
                                 prefix(1) + "NTSC.640.480.8"};
    // The request is refused before this value is stored and accepted after it, in the same test,
    // so the yes can be pinned on that one name.
    set_bytes(forms[GetParam()], std::vector<uint8_t>(44, 0));
    EXPECT_EQ(call(0x880).status, NO_ERROR) << forms[GetParam()];
}

// The parameter is an index into forms, so the values must cover 0 to 2. Each one runs in its own
// fixture, without the values stored for the others.
INSTANTIATE_TEST_SUITE_P(Forms, ZanPrivateTiming, testing::Values(0, 1, 2));

namespace {

class ZanPrivateLayout : public ZanPrivate {
protected:
    void SetUp() override {
        ZanPrivate::SetUp();
        for (const auto& m : modes()) offered_.insert({m.VisScreenWidth, m.VisScreenHeight, m.BitsPerPlane});
    }
    // Display and desktop sizes start equal and the recipe case is 0. The layout's head is copied
    // from the live one, since a request with no kind bit is refused.
    LayoutRequest ask(ULONG width, ULONG height, ULONG bpp) {
        LayoutRequest r = {width, height, width, height, bpp, 0, {}};
        memcpy(r.layout, &ZanModeState(ext())->Layout, sizeof r.layout);
        return r;
    }
    bool offered(ULONG width, ULONG height, ULONG bpp) const { return offered_.count({width, height, bpp}) != 0; }
    std::set<std::tuple<ULONG, ULONG, ULONG>> offered_;
};

}  // namespace

TEST_F(ZanPrivateLayout, LayoutCheckAgreesWithTheModeList) {
    ULONG accepted = 0, refused = 0;
    // Checking must leave the board as it was; the flags of output 1 are compared with this copy
    // after the plain checks and again after a clone.
    const ULONG flags = ext()->pBoard->Output[1].flOutput;
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
        for (ULONG i = 0; i < ZanResolutionCount; ++i) {
            ULONG w = ZanResolutionWidths[i], h = ZanResolutionHeights[i], bpp = ZanPixelWidths[d];
            LayoutRequest r = ask(w, h, bpp);
            bool ok = call(0x850, &r, sizeof r).status == NO_ERROR;
            // Both directions are tested: a listed mode must pass and an unlisted one must fail.
            // The counts below make sure that each case occurred, or the agreement would be empty.
            EXPECT_EQ(ok, offered(w, h, bpp)) << w << "x" << h << "x" << bpp;
            (ok ? accepted : refused)++;
        }
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u) << "the monitor's limits leave some listed sizes out";
    EXPECT_EQ(ext()->pBoard->Output[1].flOutput, flags);
    // Checking a clone layout sets output 1's flags for its expansion only.
    LayoutRequest clone = ask(640, 480, 8);
    clone.layout[0] = ZAN_LAYOUT_CLONE;
    call(0x850, &clone, sizeof clone);
    EXPECT_EQ(ext()->pBoard->Output[1].flOutput, flags);

    for (const RefusedLayout& c : kRefusedLayouts) {
        // Starts from a mode known to be offered, so the one change is what gets it refused. The
        // row one byte short changes nothing and relies on its length of 55.
        LayoutRequest r = ask(640, 480, 8);
        ASSERT_TRUE(offered(640, 480, 8));
        c.change(r);
        EXPECT_EQ(call(0x850, &r, c.in_length).status, ERROR_INVALID_PARAMETER) << c.what;
    }
    // Any recipe case is taken (those beyond the table share its last recipe), and one byte more too.
    std::vector<uint8_t> longer(57, 0);
    LayoutRequest r = ask(640, 480, 8);
    r.kase = 0xFFFFFFFF;
    memcpy(longer.data(), &r, sizeof r);
    EXPECT_NE(call(0x850, longer.data(), 57).status, ERROR_INVALID_FUNCTION);
}

TEST_F(ZanPrivateLayout, NearestListedResolution) {
    struct Case {
        ULONG width, height, bpp;
    } const cases[] = {{640, 480, 8}, {1000, 700, 16}, {0xFFFFFFFF, 0xFFFFFFFF, 32}, {0, 0, 0}, {1024, 768, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        // The nearest offered mode by the distance rule, the first on ties.
        unsigned long long best = ~0ull;
        ULONG want[3] = {};
        // Subtracts the smaller from the larger, since unsigned values would wrap, and widens to
        // 64 bits so that two distances near 0xFFFFFFFF can be added.
        auto far = [](ULONG a, ULONG b) { return static_cast<unsigned long long>(a > b ? a - b : b - a); };
        for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
            for (ULONG i = 0; i < ZanResolutionCount; ++i) {
                ULONG w = ZanResolutionWidths[i], h = ZanResolutionHeights[i], bpp = ZanPixelWidths[d];
                // Depth weighs 4096 for each bit, so going from 16 to 32 costs 65536 and outweighs
                // an ordinary difference in size. For 1000 by 700 at 16, 1024 by 768 costs 24 + 68
                // = 92 and 800 by 600 costs 300.
                unsigned long long cost = far(w, c.width) + far(h, c.height) + 4096 * far(bpp, c.bpp);
                if (offered(w, h, bpp) && cost < best) {
                    best = cost;
                    want[0] = w;
                    want[1] = h;
                    want[2] = bpp;
                }
            }
        }
        // The desktop is sent as 1 by 1 to show that the search goes by the display size; the
        // reply then sets both to the mode found.
        LayoutRequest r = ask(1, 1, c.bpp);
        r.disp_width = c.width;
        r.disp_height = c.height;
        auto reply = call(0x856, &r, sizeof r, sizeof r);
        ASSERT_EQ(reply.status, NO_ERROR);
        EXPECT_EQ(reply.information, 56u);
        auto back = out_as<LayoutRequest>(reply);
        EXPECT_EQ(back.desk_width, want[0]);
        EXPECT_EQ(back.disp_width, want[0]);
        EXPECT_EQ(back.desk_height, want[1]);
        EXPECT_EQ(back.disp_height, want[1]);
        EXPECT_EQ(back.bpp, want[2]);
        EXPECT_EQ(memcmp(back.layout, r.layout, sizeof r.layout), 0) << "the layout's head comes back as sent";
    }
    LayoutRequest r = ask(640, 480, 8);
    EXPECT_EQ(call(0x856, &r, 55, 56).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x856, &r, 56, 55).status, ERROR_INVALID_PARAMETER);
    r.layout[0] = r.layout[1] = 0;
    EXPECT_EQ(call(0x856, &r, 56, 56).status, ERROR_INVALID_PARAMETER) << "no kind, no mode";
}
