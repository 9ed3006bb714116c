// The chip model's FIFO port, engine, status register and shadow, and the miniport's wait routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gdi/services.h"
#include "video/ioctl.h"

#include "plat/testing/machine.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/tiles.h"
#include "sim/jorvak/miniport.h"

namespace sim::jorvak {
namespace {

class ChipTest : public plat::testing::Machine {
protected:
    Chip chip_{bus()};
    Miniport mp_{bus(), chip_};

    volatile void* fifo(uint32_t at = 0) { return chip_.fifo_window().data() + at; }
    uint32_t status() { return bus().mem_read(chip_.registers().data() + reg::kStatus, 4); }
    void store(std::initializer_list<uint32_t> words, bool consecutive = true) {
        uint32_t at = 0;
        for (uint32_t w : words) {
            bus().mem_write(fifo(at), w, 4);
            if (consecutive) at += 4;
        }
    }
    void enable_shadow() {
        bus().mem_write(chip_.registers().data() + reg::kShadowAddress, chip_.shadow_register_value(), 4);
    }
    uint32_t shadow(unsigned i) { return bus().mem_read(chip_.shadow_window().data() + 4 * i, 4); }
};

TEST_F(ChipTest, StoresAtAnyWindowAddressEnterTheFifoInOrderAndDecode) {
    chip_.stall(true);
    store({0x960200E0, 0x1000, 0x00100140 | 9});
    store({0x98000000 + 7, 0xC0F70000, 0xC2000000 + 100}, false);
    EXPECT_EQ(chip_.entries(), 6u);
    EXPECT_EQ(chip_.status() & 0xFFFF, 6u);
    EXPECT_NE(chip_.status() & kIdleBits, kIdleBits);
    chip_.stall(false);
    chip_.drain();
    ASSERT_EQ(chip_.commands().size(), 4u);
    EXPECT_EQ(chip_.commands()[0].kind, Command::RegisterWrite);
    EXPECT_EQ(chip_.commands()[0].values, (std::vector<uint32_t>{0x1000, 0x00100149}));
    EXPECT_EQ(chip_.engine_register(0xE1), 0x00100149u);
    EXPECT_EQ(chip_.commands()[1].kind, Command::EventTag);
    EXPECT_EQ(chip_.commands()[2].kind, Command::WaitUnits);
    EXPECT_EQ(chip_.commands()[3].kind, Command::WaitLine);
    EXPECT_EQ(chip_.last_tag(), 7u);
    EXPECT_EQ(chip_.status(), kIdleBits);
}

TEST_F(ChipTest, VertexPacketsDecodeTheirVerticesAndMalformedOnesAreReported) {
    std::vector<uint32_t> strip = {kTriangleStrip | 4u << 16};
    for (uint32_t i = 0; i < 4 * kVertexDwords; ++i) strip.push_back(0x1000 + i);
    for (uint32_t w : strip) store({w});
    store({0x98000000 + 3});
    chip_.drain();
    ASSERT_EQ(chip_.commands().size(), 2u);
    EXPECT_EQ(chip_.commands()[0].kind, Command::Primitive);
    EXPECT_EQ(chip_.commands()[0].word, kTriangleStrip | 4u << 16);
    EXPECT_EQ(chip_.commands()[0].values, std::vector<uint32_t>(strip.begin() + 1, strip.end()));
    EXPECT_EQ(chip_.commands()[1].kind, Command::EventTag);
    for (uint32_t bad : {kTriangleList | 4u << 16, kTriangleFan | 2u << 16, kTriangleStrip | 3u << 16 | 1}) {
        store({bad});
        chip_.drain();
        std::vector<std::string> r = plat::testing::take_reports();
        ASSERT_EQ(r.size(), 1u) << std::hex << bad;
        EXPECT_NE(r[0].find("malformed vertex packet"), std::string::npos);
    }
}

TEST_F(ChipTest, StatusReadsLetTheEngineConsumeOnTheVirtualClock) {
    for (int i = 0; i < 640; ++i) store({0xC0000000});
    uint32_t first = status() & 0xFFFF;
    EXPECT_EQ(first, 640u - chip_.config().entries_per_us);  // one read is one microsecond
    int reads = 1;
    while ((status() & kIdleBits) != kIdleBits) ++reads;
    EXPECT_EQ(reads, 9);
}

TEST_F(ChipTest, ShadowCopiesStatusAndTagOnceProgrammed) {
    chip_.stall(true);
    store({0x98000000 + 0x1234});
    EXPECT_EQ(chip_.shadow_window().peek(0), 0u);  // not programmed yet
    enable_shadow();
    EXPECT_EQ(chip_.shadow_window().peek(0) & 0xFFFF, 1u);
    chip_.stall(false);
    EXPECT_EQ(shadow(1), 0x1234u);
    EXPECT_EQ(shadow(0), kIdleBits);
}

TEST_F(ChipTest, AFullFifoLosesTheWordAndReportsIt) {
    chip_.stall(true);
    for (uint32_t i = 0; i <= kFifoEntries; ++i) bus().mem_write(fifo(), 0xC0000000, 4);
    EXPECT_EQ(chip_.overflows(), 1u);
    auto reports = plat::testing::take_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("FIFO full"), std::string::npos);
}

TEST_F(ChipTest, WaitRoutineSignalsTheEventOnceTheConditionHoldsOrJustAnswersPoll) {
    PEVENT ev = nullptr;
    ASSERT_TRUE(EngCreateEvent(&ev));
    uint32_t words[2] = {};
    uint32_t ret = 0;
    ASSERT_EQ(mp_.request(0x23207C, nullptr, 0, words, 4, &ret), kNoError);
    auto* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(words[0]));
    // The routine's own type, as the driver calls it (its ULONG is a long).
    using Wait = unsigned char (*)(unsigned long*, unsigned long, unsigned long, unsigned long, PEVENT, void*);
    Wait wait;
    void* context;
    std::memcpy(&wait, block + shared::kWaitRoutine, sizeof wait);
    std::memcpy(&context, block + shared::kWaitContext, sizeof context);
    auto* st = reinterpret_cast<unsigned long*>(chip_.registers().data() + reg::kStatus);

    for (int i = 0; i < 500; ++i) store({0xC0000000});
    EXPECT_EQ(wait(st, kIdleBits, 0xFFFF, 0, ev, context), 1);
    EXPECT_TRUE(mp_.waits().back().held);
    EXPECT_EQ(EngReadStateEvent(ev), 1);
    EXPECT_EQ(chip_.entries(), 0u);

    EngClearEvent(ev);
    mp_.config().wait_answer = 0;
    chip_.stall(true);
    store({0xC0000000});
    EXPECT_EQ(wait(st, 0, 0xFFFF, 3, ev, context), 0);
    EXPECT_EQ(EngReadStateEvent(ev), 0);
    mp_.config().wait_answer = 1;
    EXPECT_EQ(wait(st, 0, 0xFFFF, 3, ev, context), 1);  // a stalled chip: armed, never signalled
    EXPECT_FALSE(mp_.waits().back().held);
    EXPECT_EQ(EngReadStateEvent(ev), 0);
    EngDeleteEvent(ev);
}

TEST_F(ChipTest, RequestsHandOutTheSharedBlocksAndFailOnDemand) {
    uint32_t out[2] = {};
    uint32_t ret = 0;
    EXPECT_EQ(mp_.request(0x232084, nullptr, 0, out, 4, &ret), kNoError);
    EXPECT_EQ(out[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&mp_.lock_word())));
    EXPECT_EQ(mp_.request(0x232000, nullptr, 0, out, 4, &ret), kInsufficientBuffer);
    EXPECT_EQ(mp_.request(0x232000, nullptr, 0, out, 8, &ret), kNoError);
    EXPECT_EQ(out[1], chip_.shadow_register_value());
    mp_.fail(0x23206C, kInvalidParameter, 1, 1);
    EXPECT_EQ(mp_.request(0x23206C, nullptr, 0, out, 8, &ret), kNoError);
    EXPECT_EQ(mp_.request(0x23206C, nullptr, 0, out, 8, &ret), kInvalidParameter);
    EXPECT_EQ(mp_.request(0x23206C, nullptr, 0, out, 8, &ret), kNoError);
    EXPECT_EQ(mp_.request(0x232999, nullptr, 0, out, 8, &ret), kInvalidFunction);
}

TEST_F(ChipTest, SequencerSelectsWhichPipesCrtcBankTheCrtcPortsReach) {
    auto* mmio = chip_.registers().data();
    auto store16 = [&](uint32_t port, uint8_t index, uint8_t value) { bus().mem_write(mmio + port, index | value << 8, 2); };
    auto read = [&](uint32_t port, uint8_t index) {
        bus().mem_write(mmio + port, index, 1);
        return bus().mem_read(mmio + port + 1, 1);
    };
    store16(reg::kCrtcIndex, 0x67, 0x08);
    store16(reg::kSequencerIndex, reg::kPipeSelect, reg::kSelectIga2);
    store16(reg::kCrtcIndex, 0x67, 0x30);
    EXPECT_EQ(read(reg::kCrtcIndex, 0x67), 0x30u);
    store16(reg::kSequencerIndex, reg::kPipeSelect, 0x40);
    EXPECT_EQ(read(reg::kCrtcIndex, 0x67), 0x08u);
    EXPECT_EQ(chip_.crtc(0, 0x67), 0x08);
    EXPECT_EQ(chip_.crtc(1, 0x67), 0x30);
    bus().mem_write(mmio + reg::kSequencerData, 0x21, 1);  // data port: the selected register
    EXPECT_EQ(chip_.sequencer(reg::kPipeSelect), 0x21);
}

TEST_F(ChipTest, VerticalBlankFollowsTheVirtualClock) {
    auto* status = chip_.registers().data() + reg::kInputStatus;
    Ticks frame = kTicksPerSecond / chip_.config().refresh_hz;
    clock().advance_to(frame / 2);
    EXPECT_EQ(bus().mem_read(status, 1) & 8, 0u);
    clock().advance_to(2 * frame - frame / 40);
    EXPECT_EQ(bus().mem_read(status, 1) & 8, 8u);
}

TEST_F(ChipTest, InformationBlockModesAndRegistryAsTheDriverReadsThem) {
    mp_.config().second_view = 1;
    mp_.config().dual_view = 1;
    std::vector<uint8_t> block(info::kSize + 8);
    uint32_t ret = 0;
    EXPECT_EQ(mp_.request(0x232018, nullptr, 0, block.data(), info::kSize - 1, &ret), kInsufficientBuffer);
    ASSERT_EQ(mp_.request(0x232018, nullptr, 0, block.data(), info::kSize, &ret), kNoError);
    EXPECT_EQ(ret, info::kSize);
    uint32_t w[8];
    std::memcpy(w, block.data(), sizeof w);
    EXPECT_EQ(w[0], 0x7F02u);
    EXPECT_EQ(w[2], 8u << 20);
    EXPECT_EQ(block[4256], 1);
    EXPECT_EQ(block[4260], 1);
    EXPECT_EQ(block[32 + 2], 15);                      // the IGA1 record's pattern
    EXPECT_EQ(block[32 + info::kPipeRecord + 2], 24);  // and IGA2's
    EXPECT_EQ(block[32 + 0x28], 0x40);                 // the bytes that select each pipe
    EXPECT_EQ(block[32 + info::kPipeRecord + 0x28], reg::kSelectIga2);

    uint32_t num[2];
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, num, 8, &ret), kNoError);
    std::vector<VIDEO_MODE_INFORMATION> modes(num[0]);
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), num[0] * num[1] - 1, &ret), kInsufficientBuffer);
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), num[0] * num[1], &ret), kNoError);
    EXPECT_EQ(modes[1].ScreenStride, 1600u);
    uint32_t index = 2;
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, nullptr, 0, &ret), kNoError);
    VIDEO_MODE_INFORMATION current{};
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &current, sizeof current, &ret), kNoError);
    EXPECT_EQ(current.BitsPerPlane, 32u);
    index = 99;
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, nullptr, 0, &ret), kInvalidParameter);

    const char16_t name[] = u"SupportIcd";
    uint32_t value = 0;
    ASSERT_EQ(mp_.request(0x23201C, (void*)name, sizeof name, &value, 4, &ret), kNoError);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(mp_.request(0x23201C, (void*)name, sizeof name - 2, &value, 4, &ret), kInvalidParameter);  // no terminator
    EXPECT_EQ(mp_.request(0x23201C, (void*)name, 3, &value, 4, &ret), kInvalidParameter);
}

TEST_F(ChipTest, MappingsStayInsideVideoMemoryAndEveryOneIsUnmapped) {
    uint32_t req[4] = {0, 0x100000, 0x200000, 0}, out[3] = {};
    uint32_t ret = 0;
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, req, 16, out, 12, &ret), kNoError);
    EXPECT_EQ(out[2], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chip_.video_memory().data() + 0x100000)));
    EXPECT_EQ(mp_.mappings(), 1u);
    uint32_t beyond[4] = {0, 0x700000, 0x200000, 0};
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, beyond, 16, out, 12, &ret), kInvalidParameter);
    uint32_t unmap[4] = {0, 0, 0, out[2]};
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, unmap, 16, nullptr, 0, &ret), kNoError);
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, unmap, 16, nullptr, 0, &ret), kInvalidParameter);
    EXPECT_EQ(mp_.mappings(), 0u);

    VIDEO_PUBLIC_ACCESS_RANGES r[2];
    ASSERT_EQ(mp_.request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, r, sizeof r, &ret), kNoError);
    EXPECT_EQ(r[1].VirtualAddress, chip_.fifo_window().data());
    uint32_t regs = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r[0].VirtualAddress));
    EXPECT_EQ(mp_.request(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &regs, 4, nullptr, 0, &ret), kNoError);
    EXPECT_EQ(mp_.ranges_out(), 0u);
}

// The processor's stores through an aperture window and what the engine draws meet in video memory:
// the stores reach memory when the engine starts, memory (however written) shows in every window when
// it goes idle, and stores made while it is busy are shown over then.
TEST_F(ChipTest, ApertureWindowsAndVideoMemoryMeetWhenTheEngineStartsAndGoesIdle) {
    uint8_t* mem = chip_.video_memory().data();
    uint8_t* w0 = chip_.aperture(0, 0);
    mem[0x100000 + 3 * kApertureLine + 5] = 0x11;  // the frame buffer written directly
    chip_.drain();
    EXPECT_EQ(w0[0x100000 + 3 * kApertureLine + 5], 0x11);
    uint8_t* w1 = chip_.aperture(1, 0x100000);  // shows at the next idle
    w0[20] = 0x44;                              // stored while the engine counts as busy
    chip_.drain();
    EXPECT_EQ(w1[3 * kApertureLine + 5], 0x11);
    EXPECT_EQ(w0[20], 0);
    EXPECT_EQ(mem[20], 0);

    w0[10] = 0x33;
    w1[kApertureLine + 1] = 0x55;
    store({0x58CC9400, 0x10000, 64 | 32u << 16, 0xABCDEF, 2u << 16 | 1, 6u << 16 | 0xFFF8, 0xFFFFu << 16 | 0xC000 | 8});
    chip_.drain();
    ASSERT_TRUE(chip_.faults().empty());
    EXPECT_EQ(mem[10], 0x33);
    EXPECT_EQ(mem[0x100000 + kApertureLine + 1], 0x55);
    EXPECT_EQ(w0[0x100000 + kApertureLine + 1], 0x55);  // one window's store shows in the other
    EXPECT_EQ(std::memcmp(w0, mem, 0x20000), 0);      // the line drawn shows
    EXPECT_NE(std::count(w0 + 0x10000, w0 + 0x20000, 0xEF), 0);
}

// Each sync looks only where something was stored, so what the window shows must still follow
// memory where it went back to zeros, where the processor stored past the line its layout showed
// and the layout then grew, and in the window's new layout.
TEST_F(ChipTest, AWindowFollowsMemoryWhereverEitherChangedAndInANewLayout) {
    uint8_t* mem = chip_.video_memory().data();
    auto draw_elsewhere = [&] {  // makes the engine busy and idle again, drawing at 7 MB
        store({0x58CC9400, 0x700000, 64 | 32u << 16, 0xABCDEF, 2u << 16 | 1, 6u << 16 | 0xFFF8, 0xFFFFu << 16 | 0xC000 | 8});
        chip_.drain();
        ASSERT_TRUE(chip_.faults().empty());
    };
    auto tile = [&](unsigned n, uint32_t value) { bus().mem_write(chip_.registers().data() + reg::kTile0 + 4 * n, value, 4); };
    // 16-bit texels, 16 and then 32 tiles across: lines of 2,048 and 4,096 bytes.
    constexpr uint32_t kBase = 0x200000, kAcross16 = 0x90000000 | kBase, kAcross32 = 0xA0000000 | kBase;

    uint8_t* w0 = chip_.aperture(0, 0);
    mem[0x300000 + 7] = 0x77;
    draw_elsewhere();
    EXPECT_EQ(w0[0x300000 + 7], 0x77);
    mem[0x300000 + 7] = 0;  // back to zeros: its block holds nothing now
    draw_elsewhere();
    EXPECT_EQ(w0[0x300000 + 7], 0);

    uint8_t* w2 = chip_.aperture(2, 0);
    tile(2, kAcross16);
    chip_.drain();
    // Texel (5, 20) lies in the second row of tiles: tile 16, or with 32 across tile 16 of the first
    // row, where it is texel (1,029, 4) of the window.
    mem[kBase + 16 * 2048 + (1 << 1 | 4 << 3 | 1 << 6 | 0 << 10)] = 0x21;
    w2[5 * kApertureLine + 3000] = 0x99;  // past the 2,048 bytes of the line shown
    draw_elsewhere();
    EXPECT_EQ(w2[20 * kApertureLine + 10], 0x21);
    EXPECT_EQ(w2[5 * kApertureLine + 3000], 0x99);
    EXPECT_EQ(mem[kBase + tiles::offset(1500, 5, 32, 2)], 0);

    tile(2, kAcross32);  // idle: the window shows memory in the new layout at once
    EXPECT_EQ(w2[5 * kApertureLine + 3000], 0);
    EXPECT_EQ(w2[4 * kApertureLine + 2 * 1029], 0x21);
    EXPECT_EQ(w2[20 * kApertureLine + 10], 0);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 2048; ++x)
            ASSERT_EQ(std::memcmp(w2 + y * kApertureLine + 2 * x, mem + kBase + tiles::offset(x, y, 32, 2), 2), 0) << x << ", " << y;
}

// A window whose tile register names a tiled layout tiles what the processor writes through it and
// shows memory back the same way, for every texel size; a layout of 0 shows memory in rows from
// where the window was opened. Places from the layout's table: texel (70, 17) of a 16-bit surface
// two tiles across is byte 0x4C of tile 3.
TEST_F(ChipTest, ATiledWindowPlacesEveryTexelSizeWhereTheLayoutPutsIt) {
    struct Case {
        uint32_t descriptor, x, y, bytes, at;
    };
    constexpr uint32_t kBase = 0x100000;
    const Case cases[] = {
        {0x42000000 | kBase, 5, 9, 1, 549},                    // 8-bit: a layout of 1 is tiled, not rows
        {0x42000000 | kBase, 67, 33, 1, 3 * 2048 + 7},
        {0x82000000 | kBase, 70, 17, 2, 3 * 2048 + 0x4C},
        {0xC4000000 | kBase, 33, 16, 4, 5 * 2048 + 4},
        {0xC4000000 | kBase, 7, 11, 4, 3 << 2 | 3 << 4 | 1 << 7 | 1 << 10},
        {0x04000000 | kBase, 7, 11, 4, 11 * kApertureLine + 28 - kBase},  // rows of the view's line from 0
    };
    uint8_t* mem = chip_.video_memory().data();
    uint8_t* w = chip_.aperture(3, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        bus().mem_write(chip_.registers().data() + reg::kTile0 + 12, c.descriptor, 4);
        chip_.drain();
        uint8_t* texel = w + c.y * kApertureLine + c.x * c.bytes;
        std::memset(texel, 0xA5, c.bytes);
        chip_.sync_apertures();
        for (uint32_t k = 0; k < c.bytes; ++k) EXPECT_EQ(mem[kBase + c.at + k], 0xA5) << k;
        // Memory changed under the window shows in it once the engine has drawn and gone idle.
        mem[kBase + c.at] = 0x3C;
        store({0x58CC9400, 0x700000, 64 | 32u << 16, 0xABCDEF, 2u << 16 | 1, 6u << 16 | 0xFFF8, 0xFFFFu << 16 | 0xC000 | 8});
        chip_.drain();
        EXPECT_EQ(texel[0], 0x3C);
        std::memset(mem + kBase + c.at, 0, c.bytes);
        std::memset(texel, 0, c.bytes);
        chip_.sync_apertures();
    }
}

// A line command steps along its major axis and, while the error term is not negative, along the
// minor one too; a later command may draw on the destination pair loaded before.
TEST_F(ChipTest, LineCommandsRunTheirErrorTermOnTheLoadedDestination) {
    const uint32_t dst = 0x10000, desc = 64 | 32u << 16;  // 64 pixels a line at 32 bpp
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, chip_.video_memory().data() + dst + y * 256 + x * 4, 4);
        return v;
    };
    // x-major, going right and down, 8 pixels of slope 3/7: axial 6, diagonal 6 - 14, error 6 - 7.
    uint32_t diagonal = static_cast<uint16_t>(int16_t(-8));
    uint32_t error = static_cast<uint16_t>(int16_t(-1));
    store({0x58CC9400, dst, desc, 0xABCDEF, 2u << 16 | 1, 6u << 16 | diagonal, error << 16 | 0xC000 | 8});
    // Then a y-major diagonal going up, with no colour word: it keeps the colour.
    store({0x58CC1000, 20u << 16 | 30, 0, 0 << 16 | 0x6000 | 3});
    chip_.drain();
    EXPECT_TRUE(chip_.faults().empty());
    const int ys[8] = {2, 2, 3, 3, 4, 4, 5, 5};  // error -1, 5, -3, 3, -5, 1, -7, -1
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(at(1 + i, ys[i]), 0xABCDEFu) << i;
        EXPECT_EQ(at(1 + i, ys[i] + 1), 0u) << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(at(30 + i, 20 - i), 0xABCDEFu) << i;
    EXPECT_EQ(at(33, 17), 0u);
}

// A gamma load names its pipe and carries the whole table; anything else is refused and loads nothing.
TEST_F(ChipTest, GammaLoadsNeedTheirWholeBlockAndAPipe) {
    std::vector<uint8_t> block(1044);
    uint32_t head[5] = {4, 0, 0xFFFFFFFF, 0, 2};
    std::memcpy(block.data(), head, sizeof head);
    for (uint32_t i = 0; i < 256; ++i) block[20 + 4 * i] = static_cast<uint8_t>(255 - i);  // blue
    uint32_t ret = 0;
    EXPECT_EQ(mp_.request(0x232060, block.data(), 1043, nullptr, 0, &ret), kInvalidParameter);
    for (uint32_t pipe : {0u, 3u, 0xFFFFFFFFu}) {
        std::memcpy(&block[16], &pipe, 4);
        EXPECT_EQ(mp_.request(0x232060, block.data(), 1044, nullptr, 0, &ret), kInvalidParameter) << pipe;
    }
    EXPECT_EQ(mp_.gamma_loads(), 0u);
    EXPECT_EQ(chip_.gamma(1)[5], 0x050505u);
    uint32_t two = 2;
    std::memcpy(&block[16], &two, 4);
    ASSERT_EQ(mp_.request(0x232060, block.data(), 1044, nullptr, 0, &ret), kNoError);
    EXPECT_EQ(chip_.gamma(1)[5], 250u << 16);
    EXPECT_EQ(chip_.gamma(0)[5], 0x050505u);
    EXPECT_FALSE(chip_.gamma_on());  // until the miniport turns it on
    EXPECT_EQ(chip_.scan_out(1, 2, 5), 5);
    ASSERT_EQ(mp_.request(0x232024, nullptr, 0, nullptr, 0, &ret), kNoError);
    EXPECT_EQ(chip_.scan_out(1, 2, 5), 250);
    EXPECT_EQ(chip_.scan_out(1, 0, 5), 0);
}

}  // namespace
}  // namespace sim::jorvak
