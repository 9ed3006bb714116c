// What the escape tests of the family's two drivers share: escapes into a device through the engine's
// path, the control-configuration block around a private-interface function, and the hostile
// registry blocks both drivers must refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "sim/bus.h"

namespace sharedcore::testing {

struct Answer {
    ULONG result;
    std::vector<ULONG> out;
};

// An escape with the words of `in` (its first cbIn bytes; all by default) and cbOut bytes of output.
inline Answer esc(plat::gdi::DisplayDevice& device, ULONG iEsc, const std::vector<ULONG>& in, ULONG cbOut,
                  size_t cbIn = std::numeric_limits<size_t>::max()) {
    std::vector<uint8_t> bytes(in.size() * 4);
    if (!in.empty()) std::memcpy(bytes.data(), in.data(), bytes.size());
    if (cbIn < bytes.size()) bytes.resize(cbIn);
    auto r = device.escape(iEsc, bytes, cbOut);
    Answer a{r.result, std::vector<ULONG>(cbOut / 4)};
    if (cbOut >= 4) std::memcpy(a.out.data(), r.out.data(), a.out.size() * 4);
    return a;
}

// The control-configuration escape: {size, code, 0, 0} and the function's own words.
inline Answer control(plat::gdi::DisplayDevice& device, ULONG code, const std::vector<ULONG>& words, ULONG cbOut) {
    std::vector<ULONG> in = {static_cast<ULONG>(16 + 4 * words.size()), code, 0, 0};
    in.insert(in.end(), words.begin(), words.end());
    return esc(device, 0x7306, in, cbOut);
}

// A registry value through the private interface (`ci` answers a function and its block) between
// the miniport's values `registry` and the caller's memory: read and written through the driver's
// own buffers (`sent` gives the input of the miniport's last request), and every block naming memory
// not the caller's, or no value, refused.
template <typename CI, typename Sent>
void expect_registry_values_guarded(CI ci, std::map<std::u16string, std::vector<uint8_t>>& registry, Sent sent) {
    registry[u"ZoomDepth"] = {'7', 0, 0, 0};
    ULONG pid = plat::gdi::current_process();
    auto* name = static_cast<char16_t*>(plat::gdi::user_alloc(pid, 64));
    std::u16string(u"ZoomDepth").copy(name, 9);
    auto* data = static_cast<uint8_t*>(plat::gdi::user_alloc(pid, 16));
    auto block = [&](const void* n, ULONG length, const void* d) {
        std::vector<ULONG> b(16, 0);
        b[0] = 64;
        b[2] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(n));
        b[3] = length;
        b[4] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(d));
        return b;
    };
    auto got = ci(0x40010D, block(name, 16, data), 64);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(data[0], '7');
    EXPECT_EQ(got.out[3], 16u);  // the output holds the caller's block
    std::vector<uint8_t> request = sent();
    ULONG ulSentName = 0;
    if (request.size() >= 4) std::memcpy(&ulSentName, request.data(), 4);
    EXPECT_NE(ulSentName, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(name)));  // the driver's copy, not the caller's
    data[0] = '9';
    EXPECT_EQ(ci(0x400116, block(name, 4, data), 64).result, 0u);
    EXPECT_EQ(registry[u"ZoomDepth"][0], '9');

    // Hostile blocks: unreadable names, data of another process, missing or huge lengths.
    auto* bad = static_cast<char16_t*>(plat::gdi::user_alloc(pid, 8));
    bad[0] = u'A';
    plat::gdi::user_invalidate(bad + 1, 6);
    ULONG other = plat::gdi::process_create();
    void* theirs = plat::gdi::user_alloc(other, 16);
    auto* unterminated = static_cast<char16_t*>(plat::gdi::user_alloc(pid, 256 * 2));
    for (int i = 0; i < 256; ++i) unterminated[i] = u'x';
    static char16_t kSystemName[] = u"ZoomDepth";
    static uint8_t kSystemData[16];
    struct Case {
        const char* what;
        std::vector<ULONG> in;
        ULONG code, result;
    } cases[] = {
        {"a name running into unreadable memory", block(bad, 4, data), 0x40010D, 6},
        {"a name without its end", block(unterminated, 4, data), 0x40010D, 6},
        {"no name", block(nullptr, 4, data), 0x40010D, 6},
        {"a name in system memory", block(kSystemName, 4, data), 0x40010D, 6},
        {"a buffer in system memory", block(name, 4, kSystemData), 0x40010D, 6},
        {"a buffer of another process", block(name, 4, theirs), 0x40010D, 6},
        {"data of another process", block(name, 4, theirs), 0x400116, 6},
        {"no length", block(name, 0, data), 0x40010D, 6},
        {"a huge length", block(name, 0x7FFFFFFF, data), 0x40010D, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(ci(c.code, c.in, 64).result, c.result) << c.what;
    EXPECT_EQ(static_cast<uint8_t*>(theirs)[0], 0u);
    EXPECT_EQ(kSystemData[0], 0u);
    // A value the miniport does not have, and short blocks.
    std::u16string(u"Missing").copy(name, 8);
    name[7] = 0;
    EXPECT_EQ(ci(0x40010D, block(name, 4, data), 64).result, 7u);
    EXPECT_EQ(ci(0x40010D, std::vector<ULONG>(15, 0), 64).result, 3u);
    EXPECT_EQ(ci(0x40010D, block(name, 4, data), 60).result, 4u);
}

// The register rows of the private interface (`ci` as above) on the two controllers' windows, with
// the scratch register at byte offset `scratch`: reads and writes inside the window, and blocks that
// reach past it or past the caller's block refused with nothing touched.
template <typename CI>
void expect_register_rows_guarded(CI ci, sim::RegisterWindow& first, sim::RegisterWindow& second, ULONG scratch) {
    first.poke(scratch, 0x11);
    first.poke(scratch + 4, 0x22);
    auto r = ci(0x400100, {12, scratch / 4, 0}, 16);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.out, (std::vector<ULONG>{16, scratch / 4, 0x11, 0x22}));
    EXPECT_EQ(ci(0x400101, {16, scratch / 4, 0x33, 0x44}, 0).result, 0u);
    EXPECT_EQ(first.peek(scratch + 4), 0x44u);
    EXPECT_EQ(ci(0x400107, {12, scratch / 4, 0x55}, 0).result, 0u);
    EXPECT_EQ(second.peek(scratch), 0x55u);
    EXPECT_EQ(ci(0x400106, {12, scratch / 4, 0}, 12).out[2], 0x55u);
    struct Case {
        const char* what;
        ULONG code;
        std::vector<ULONG> in;
        ULONG cbOut, result;
    } cases[] = {
        {"read: input short", 0x400100, {8, scratch / 4}, 12, 3},
        {"read: output short", 0x400100, {12, scratch / 4, 0}, 8, 4},
        {"read: past the window's end", 0x400100, {12, 0xFFF, 0}, 16, 6},
        {"read: an index that wraps", 0x400100, {12, 0xFFFFFFFF, 0}, 12, 6},
        {"write: a block size beyond the input", 0x400101, {0x4000, scratch / 4, 1}, 0, 3},
        {"write: a block size under 12", 0x400101, {8, scratch / 4, 1}, 0, 3},
        {"write: with an output", 0x400101, {12, scratch / 4, 1}, 4, 6},
        {"write: past the window", 0x400101, {16, 0xFFF, 1, 2}, 0, 6},
        {"write: far outside", 0x400107, {12, 0x10000000, 1}, 0, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(ci(c.code, c.in, c.cbOut).result, c.result) << c.what;
    EXPECT_EQ(first.peek(scratch), 0x33u);
    EXPECT_EQ(first.peek(0x3FFC), 0u);
}

}  // namespace sharedcore::testing
