// The tests that prove AGP works: memory that answers, the bus-master fetch, and transfers of
// known patterns between AGP memory and video memory on the drawing engine.
#include <cstring>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/agp.h"

namespace {

constexpr ULONG kPage = 4096;
constexpr ULONG kFifoStatus = 0x1E10, kStatus = 0x1E14, kEngineBusy = 0x10000, kFetchPointer = 0x1E58,
                kFetchEnd = 0x1E5C, kEngineGo = 0x1D88, kSourceOrigin = 0x2CB4, kDestOrigin = 0x2CB8;
constexpr ULONG kScratch = 0x200000;  // video-memory offset the transfers go through
// ORed into the low bits of a physical address on its way to an origin register, so the buffer's
// address must have those bits clear.
constexpr ULONG kReadSpace = 3, kWriteBackSpace = 1;
constexpr ULONG kEngineWait = 1000000, kFetchPolls = 10000;
constexpr ULONG kMemoryMark = 0xBADBABE0, kMemoryEvent = 0xC1010001;
constexpr ULONG kDacIndex = 0x3C00, kDacData = 0x3C0A;

PUCHAR regs(PHALBOARD b) { return ZanAgpExtension(b)->pRegisterWindow; }
ULONG rd(PHALBOARD b, ULONG r) { return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(regs(b) + r)); }
void wr(PHALBOARD b, ULONG r, ULONG v) { VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(regs(b) + r), v); }
void wrb(PHALBOARD b, ULONG r, UCHAR v) { VideoPortWriteRegisterUchar(regs(b) + r, v); }
UCHAR rdb(PHALBOARD b, ULONG r) { return VideoPortReadRegisterUchar(regs(b) + r); }
UCHAR dac(PHALBOARD b, UCHAR index) {
    wrb(b, kDacIndex, index);
    return rdb(b, kDacData);
}
void set_dac(PHALBOARD b, UCHAR index, UCHAR v) {
    wrb(b, kDacIndex, index);
    wrb(b, kDacData, v);
}

// Polls at most `reads` times and gives false when the busy bit is still set on the last read,
// which engine_transfer passes on as a hang.
bool engine_idle(PHALBOARD b, ULONG reads) {
    for (ULONG n = 0; n < reads; ++n)
        if (!(rd(b, kStatus) & kEngineBusy)) return true;
    return false;
}
void wait_fifo(PHALBOARD b, ULONG entries) {
    for (ULONG n = 0; n < kEngineWait; ++n)
        if ((rd(b, kFifoStatus) & 0xFF) >= entries) return;
}

// The engine's reset and set-up for transfers; `clip` is the 0x1C20 word.
void engine_reset(PHALBOARD b, ULONG clip) {
    ULONG pattern = (ZanBoardWords(b)->flAgpChipCaps & 0x1010) ? 0xF0F0F0F0 : 0xCCCCCCCC;
    wrb(b, 0x1E54, 0);
    // Room for the six writes before the next wait, as the 8 below covers the eight after it; a
    // write added to either group needs its count raised too.
    wait_fifo(b, 6);
    wr(b, 0x1C8C, 0x8800);
    wr(b, kDestOrigin, 0x200000);
    wr(b, kSourceOrigin, 0x200000);
    wr(b, 0x1C04, 2);
    wr(b, 0x1C1C, 0xFFFFFFFF);
    wr(b, 0x1C94, 0);
    wait_fifo(b, 8);
    wr(b, 0x1C00, 0x800C7004);
    wr(b, 0x1C24, 0);
    wr(b, 0x1C20, clip);
    wr(b, 0x1C10, pattern);
    wr(b, 0x1C14, pattern);
    wr(b, 0x1C84, 0x8000000);
    wr(b, 0x1C90, 0);
    wr(b, 0x1D5C, 0x400);
    engine_idle(b, kEngineWait);
}

// One transfer of `lines` 8 KB lines; FALSE when the engine hangs.
bool engine_transfer(PHALBOARD b, ULONG source, ULONG dest, ULONG lines) {
    wr(b, 0x1C00, 0x840C6008);
    wr(b, 0x1C6C, 0);
    wr(b, 0x1C60, 0x7FF);
    wr(b, 0x1C74, 0x800);
    wr(b, 0x1C84, 0x7FF0000);
    wr(b, kSourceOrigin, source);
    wr(b, kDestOrigin, dest);
    // Goes last because the transfer starts on this write: the registers above must hold their
    // values before it, and the idle poll follows directly.
    wr(b, kEngineGo, lines);
    return engine_idle(b, kEngineWait);
}

// A rotation by 0 or 32 returns `v` itself, since shifting a 32-bit word by 32 is undefined in
// C++. A count of 31 turns right by one: 0x7FFFFFFF becomes 0xBFFFFFFF.
ULONG rotl(ULONG v, ULONG n) { return n % 32 ? v << (n % 32) | v >> (32 - n % 32) : v; }

// Runs `put(index, word)` over the selected fill patterns in order; `words` bounds the index.
template <typename Put>
void patterns(ULONG selected, ULONG words, Put put) {
    ULONG at = 0;
    auto emit = [&](ULONG v) {
        if (at < words) put(at, v);
        ++at;
    };
    if (selected & 0x1) {
        // 32 rounds of 8 blocks of 1024 words make 262144 words, the 256 pages that pattern_pages
        // counts for this bit.
        ULONG v[4] = {1, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE};
        for (int round = 0; round < 32; ++round) {
            for (int block = 0; block < 8; ++block) {
                for (int g = 0; g < 256; ++g)
                    for (ULONG w : v) emit(w);
                // Inverts after each block; eight inversions cancel out, so a round ends with the
                // words it started with.
                for (ULONG& w : v) w = ~w;
            }
            ULONG last = v[3];
            // Moves the words up one place, the last to the front, then turns the bits by one: {1,
            // 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE} becomes {0xFFFFFFFD, 2, 0xFFFFFFFD, 0xFFFFFFFF}.
            v[3] = v[2], v[2] = v[1], v[1] = v[0], v[0] = last;
            for (ULONG& w : v) w = rotl(w, 1);
        }
    }
    if (selected & 0x2) {
        // Two start values, then the step of each. Steps wrap at 32 bits, so 0xFFFFFFFF counts
        // down by one and 0xFFFF0000 by 0x10000.
        static const ULONG kRows[8][4] = {
            {0xFFFFFFFF, 0, 0, 0x10000}, {0xFFFFFFFF, 0, 0, 1}, {0, 0xFFFFFFFF, 0x10000, 0}, {0, 0xFFFFFFFF, 1, 0},
            {0xFFFFFFFF, 0, 0xFFFFFFFF, 0}, {0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, {0xFFFFFFFF, 0, 0xFFFF0000, 0},
            {0, 0xFFFFFFFF, 0, 0xFFFF0000}};
        for (const auto& r : kRows)
            for (ULONG i = 0; i < 2048; ++i) emit(r[0] + i * r[2]), emit(r[1] + i * r[3]);
    }
    if (selected & 0x4) {
        // Two start values, then the left rotation of each per step; 31 amounts to one bit right.
        // Row 0 emits 0xFFFFFFFE, 0, 0xFFFFFFFD, 0 and so on.
        static const ULONG kRows[8][4] = {
            {0xFFFFFFFE, 0, 1, 0}, {0, 0xFFFFFFFE, 0, 1}, {0xFFFFFFFF, 1, 0, 1}, {1, 0xFFFFFFFF, 1, 0},
            {0x7FFFFFFF, 0, 31, 0}, {0, 0x7FFFFFFF, 0, 31}, {0xFFFFFFFF, 0x80000000, 0, 31}, {0x80000000, 0xFFFFFFFF, 31, 0}};
        for (const auto& r : kRows) {
            ULONG a = r[0], c = r[1];
            for (ULONG i = 0; i < 2048; ++i) {
                emit(a), emit(c);
                a = rotl(a, r[2]), c = rotl(c, r[3]);
            }
        }
    }
    if (selected & 0x8) {
        static const ULONG kRows[4][4] = {{0, 1, 0xFFFFFFFE, 1}, {1, 0xFFFFFFFE, 1, 0},
                                          {0xFFFFFFFF, 0xFFFFFFFE, 1, 0xFFFFFFFE}, {0xFFFFFFFE, 1, 0xFFFFFFFE, 0xFFFFFFFF}};
        for (const auto& r : kRows) {
            ULONG v[4] = {r[0], r[1], r[2], r[3]};
            for (ULONG i = 0; i < 2048; ++i)
                for (ULONG& w : v) emit(w), w = rotl(w, 1);
        }
    }
    if (selected & 0x10)
        for (ULONG i = 0; i < 4096; ++i) emit(0xFFFFFFFF), emit(0);
    if (selected & 0x80)
        for (ULONG i = 0; i < 4096; ++i) emit(0);
}

// Must agree with what patterns() emits, at 1024 words to a page: set 0x1F needs 360 pages, 0x0E
// needs 96. Each term is even, so buffers sized here split into whole 8 KB lines.
ULONG pattern_pages(ULONG selected) {
    return (selected & 0x1 ? 256 : 0) + (selected & 0x2 ? 32 : 0) + (selected & 0x4 ? 32 : 0) +
           (selected & 0x8 ? 32 : 0) + (selected & 0x10 ? 8 : 0) + (selected & 0x80 ? 4 : 0);
}

void fill(const ZAN_BUFFER& buf, ULONG selected) {
    auto* p = static_cast<PULONG>(buf.pvLin);
    patterns(selected, buf.size * kPage / 4, [p](ULONG i, ULONG v) { p[i] = v; });
}

bool compare(const ZAN_BUFFER& buf, ULONG selected) {
    const auto* p = static_cast<const ULONG*>(buf.pvLin);
    bool same = true;
    patterns(selected, buf.size * kPage / 4, [p, &same](ULONG i, ULONG v) { same = same && p[i] == v; });
    return same;
}

// One pass: the patterns through video memory and back `count` x 2 times, then compared.
bool test_pass(PHALBOARD b, const ZAN_BUFFER& buf, ULONG selected, ULONG read_space, ULONG write_space, ULONG count) {
    // The buffer is filled once and the same words go round repeatedly, so damage from an early
    // round is carried to the one compare at the end. Count 100 with 360 pages means 200 round
    // trips of 180 lines.
    fill(buf, selected);
    for (ULONG n = 0; n < count * 2; ++n) {
        if (!engine_transfer(b, buf.ulPhys | read_space, kScratch, buf.size / 2) ||
            !engine_transfer(b, kScratch, buf.ulPhys | write_space, buf.size / 2)) {
            ZanPrint(Error, "AGP Test: Hardware hang doing the test, this is BAD!!!\n");
            ZanAgpResetChip(b);
            return false;
        }
    }
    bool same = compare(buf, selected);
    ZanPrint(Error, same ? "AGP Test: Compare successfull\n" : "AGP Test: Compare FAILED!!!!\n");
    return same;
}

}  // namespace

VOID ZanAgpSetTestMode(PHALBOARD b) {
    HALMODEINFO m = HALProbeMode640x480();
    m.flModeType = 0x1200000;
    m.ulFBPitch = 640;
    HALSetMode(b, &m);
}

BOOLEAN ZanAgpMemoryResponds(PHALBOARD b) {
    PZAN_DEVICE_EXTENSION x = ZanAgpExtension(b);
    ZAN_BUFFER buf{};
    buf.size = 1;
    buf.ulFlags = ZAN_BUFFER_AGP;
    if (!ZanAllocBuffer(x, &buf)) return FALSE;
    // Volatile, so the compiler must make the store and then the load instead of assuming the
    // value just written.
    volatile ULONG* p = static_cast<volatile ULONG*>(buf.pvLin);
    *p = kMemoryMark;
    bool answers = *p == kMemoryMark;
    ZanFreeBuffer(x, &buf);
    if (!answers) VideoPortLogError(x, nullptr, static_cast<VP_STATUS>(kMemoryEvent), 0);
    return answers;
}

BOOLEAN ZanAgpBusMasterTest(PHALBOARD b, ULONG flags) {
    PZAN_DEVICE_EXTENSION x = ZanAgpExtension(b);
    ZAN_BUFFER buf{};
    buf.size = 1;
    buf.ulFlags = flags & ZAN_BUFFER_AGP;
    if (!ZanAllocBuffer(x, &buf)) return FALSE;
    static const ULONG kWords[5] = {0x15151515, 0x01010101, 0x02020202, 0x03030303, 0x04040404};
    memcpy(buf.pvLin, kWords, sizeof kWords);
    wr(b, kFetchPointer, buf.ulPhys);
    // The end lies 20 bytes past the start. Bit 1 marks an AGP fetch, which is why the poll below
    // masks the low two bits before it compares the end with the pointer.
    wr(b, kFetchEnd, (buf.ulPhys + sizeof kWords) | (flags & ZAN_BUFFER_AGP ? 2 : 0));
    bool fetched = false;
    for (ULONG n = 0; n < kFetchPolls && !fetched; ++n) fetched = (rd(b, kFetchEnd) & ~3u) == rd(b, kFetchPointer);
    // Pulling the end back to where the pointer stopped leaves nothing to fetch before the memory
    // is freed.
    if (!fetched) wr(b, kFetchEnd, rd(b, kFetchPointer));
    wr(b, kFetchPointer, 0);
    wr(b, kFetchEnd, 0);
    ZanFreeBuffer(x, &buf);
    return fetched;
}

BOOLEAN ZanAgpEngineReadCheck(PHALBOARD b) {
    if ((ZanAgpHost.ulId & 0xFFFF) == 0x1166) return TRUE;
    PZAN_DEVICE_EXTENSION x = ZanAgpExtension(b);
    ZAN_BUFFER buf{};
    buf.size = 4;
    buf.ulFlags = ZAN_BUFFER_AGP;
    if (!ZanAllocBuffer(x, &buf)) return FALSE;
    engine_reset(b, 0xFFFFFFFF);
    fill(buf, 0x80);
    // Proves only that the engine finishes a read of AGP memory; the copy in video memory is not
    // compared.
    bool ok = engine_transfer(b, buf.ulPhys | kReadSpace, kScratch, buf.size / 2);
    if (!ok) ZanAgpResetChip(b);
    ZanFreeBuffer(x, &buf);
    return ok;
}

BOOLEAN ZanAgpRunTest(PHALBOARD b) {
    PZAN_BOARD_WORDS w = ZanBoardWords(b);
    ULONG selected = 0x7F, first = 100, second = 50;
    // Bits 0x20 and 0x40 select the two passes and the others select patterns, hence the 0x9F
    // masks. This set, 0x6E, leaves patterns 0x0E in 96 pages.
    if (w->flAgpChipCaps & 0x2) selected = 0x6E, first = 10, second = 5;
    if ((ZanAgpHost.ulId & 0xFFFF) == 0x1166) selected &= ~0x20u;
    if (w->flAgpState & ZAN_AGP_FIRST_TEST_ONLY) selected &= ~0x40u;
    PZAN_DEVICE_EXTENSION x = ZanAgpExtension(b);
    ZAN_BUFFER buf{};
    buf.size = pattern_pages(selected & 0x9F);
    buf.ulFlags = ZAN_BUFFER_AGP;
    if (!ZanAllocBuffer(x, &buf)) return FALSE;

    HALSetPowerState(b, 0x30000002);
    HALSetPowerState(b, 0x30000001);
    engine_reset(b, 0xFFFFFFFF);
    ULONG fills = selected & 0x9F, result = 0;
    if (selected & 0x20) result = test_pass(b, buf, fills, kReadSpace, kWriteBackSpace, first) ? 1 : 4;
    if ((selected & 0x40) && result != 4) result |= test_pass(b, buf, fills, kReadSpace, kReadSpace, second) ? 2 : 8;
    // Bits 1 and 2 record success of the first and second pass, 4 and 8 their failure. Success
    // then failure gives 9, accepted here though the next line refuses it on an adjusted host; the
    // flag set below drops the second pass from later runs. A failed first pass gives 4 and is
    // refused.
    bool accepted = result == 0 || (!(result & 4) && (result & 3));
    if ((result & 0xC) && (w->flAgpState & ZAN_AGP_HOST_1106_ADJUSTED)) accepted = false;
    if (accepted && result && !(result & 2)) w->flAgpState |= ZAN_AGP_FIRST_TEST_ONLY;

    engine_reset(b, 0);
    HALSetPowerState(b, 0x40000001);
    HALSetPowerState(b, 0x40000002);
    ZanFreeBuffer(x, &buf);
    return accepted;
}

// PCI registers and six DAC registers are read before 0xE0 is toggled, and written back after a 10
// ms stall. Config space goes back first because the DAC writes go through the register window
// that its base addresses map.
VOID ZanAgpResetChip(PHALBOARD b) {
    static const UCHAR kSaved[] = {0x04, 0x10, 0x14, 0x18, 0x2C, 0x30, 0x3C, 0x40, 0x50, 0xF4, 0xF8};
    static const UCHAR kDac[] = {0x44, 0x45, 0x46, 0x48, 0x49, 0x4A};
    ULONG saved[sizeof kSaved] = {};
    UCHAR dacs[sizeof kDac];
    for (size_t i = 0; i < sizeof kSaved; ++i) ZanPciReadConfig(&ZanAgpAdapter, kSaved[i], &saved[i], 4);
    for (size_t i = 0; i < sizeof kDac; ++i) dacs[i] = dac(b, kDac[i]);
    UCHAR v = 3;
    ZanPciWriteConfig(&ZanAgpAdapter, 0xE0, &v, 1);
    v = 0;
    ZanPciWriteConfig(&ZanAgpAdapter, 0xE0, &v, 1);
    VideoPortStallExecution(10000);
    for (size_t i = 0; i < sizeof kSaved; ++i) {
        ULONG offset = kSaved[i], value = saved[i];
        // Saved only for the merge further down, which reads it as saved[9]; a change to kSaved
        // must keep that index right.
        if (offset == 0xF4) continue;
        if (offset == 0x2C) offset = 0x4C;  // the subsystem ids are written through their alias
        if (offset == 0x40) value &= ~3u;
        ZanPciWriteConfig(&ZanAgpAdapter, offset, &value, 4);
    }
    if (ZanBoardWords(b)->ulVgaEnabled & 1) {
        ULONG registers[6] = {3, 0, 0, 0, 0, 0};
        OSCallInt10(b, registers);
    }
    for (size_t i = 0; i < sizeof kDac; ++i) set_dac(b, kDac[i], dacs[i]);
    // The low three bits move to bits 21 to 23, the span of the mask: 5 becomes 0xA00000.
    ZanAgpMergeOverride(b, (saved[9] & 7) << 21, 0xE00000);
    ZanAgpSetTestMode(b);
}
