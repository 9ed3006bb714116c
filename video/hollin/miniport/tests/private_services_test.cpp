// The private requests that reach the hardware or hand memory out: every buffer rule, the CRTC
// access under the interrupt's lock, the layer's custom call, and the hostile requests that name
// memory this driver never handed out.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "nt/mm.h"
#include "port.h"

using namespace zantest;

namespace {

// Sends private requests to a simulated adapter and checks status, byte count and reply, often
// with the board's registers or the port's counters as a second witness. A control code is
// 0x230000 with the function shifted left two, so 0x842 becomes 0x232108. Memory requests come in
// pairs: 0x893 hands out a port buffer and 0x894 takes it back, 0x88A and 0x88B do so for pool,
// 0x875 and 0x876 for mappings. Order matters within a test, since a successful release makes the
// same address invalid.
constexpr ULONG code(ULONG function) { return 0x230000u | function << 2; }

// Bytes the reply lacks stay 0: a 6-byte reply read at offset 4 as a ULONG gives 2 bytes and two
// zeros, and an empty one reads as 0. The strict size check also keeps the subtraction from
// wrapping.
template <typename T>
T out_as(const plat::videoport::Reply& r, size_t offset = 0) {
    T v{};
    if (r.output.size() > offset) memcpy(&v, r.output.data() + offset, std::min(sizeof v, r.output.size() - offset));
    return v;
}

// Requests carry addresses as 32-bit words. addr() keeps the low half and ptr() zero-extends it,
// so the round trip holds just for memory below 4 GB.
ULONG addr(const void* p) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)); }
template <typename T = UCHAR>
T* ptr(ULONG a) { return reinterpret_cast<T*>(static_cast<ULONG_PTR>(a)); }

class ZanServices : public PortTest {
protected:
    void SetUp() override { start(); }
    plat::videoport::Reply call(ULONG function, const void* in = nullptr, ULONG in_length = 0, ULONG out_length = 0,
                                unsigned device = 0) {
        return request(code(function), in, in_length, out_length, device);
    }
    // A zeroed video-port buffer of `size` bytes handed out by the driver.
    ULONG port_buffer(ULONG size) {
        auto r = call(0x893, &size, 4, 4);
        EXPECT_EQ(r.status, NO_ERROR);
        return out_as<ULONG>(r);
    }
};

// Runs each row at the exact size, one byte short on the side short_in names, and one byte longer
// on the sides in use. Functions that use both buffers and check both have two rows, one per short
// side.
TEST_F(ZanServices, BufferSizesOneByteShortExactAndLong) {
    ULONG in[4] = {};
    struct Case {
        ULONG function;
        ULONG in_length, out_length;
        VP_STATUS short_status;
        bool short_in;
        ULONG information;
        bool exact_only;  // a longer buffer is refused too
    } const cases[] = {
        {0x842, 8, 0, ERROR_INVALID_PARAMETER, true, 0, false},
        {0x843, 4, 4, ERROR_INVALID_FUNCTION, true, 4, false},
        {0x843, 4, 4, ERROR_INVALID_FUNCTION, false, 4, false},
        {0x88F, 8, 1, ERROR_INVALID_PARAMETER, true, 1, true},
        {0x88F, 8, 1, ERROR_INVALID_PARAMETER, false, 1, true},
        {0x871, 12, 12, ERROR_INSUFFICIENT_BUFFER, true, 12, false},
        {0x871, 12, 12, ERROR_INSUFFICIENT_BUFFER, false, 12, false},
        {0x88E, 0, 12, ERROR_INVALID_PARAMETER, false, 12, true},
        {0x890, 4, 0, ERROR_INVALID_PARAMETER, true, 0, true},
        {0x891, 0, 4, ERROR_INVALID_PARAMETER, false, 4, true},
        {0x892, 0, 4, ERROR_INVALID_PARAMETER, false, 4, true},
        {0x894, 4, 0, ERROR_INVALID_PARAMETER, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.function << (c.short_in ? " input" : " output"));
        // A second adapter for the DAC pin, slot 1 of the list.
        in[0] = 1;
        in[1] = 0;
        // 0x894 consumes what it is given. The exact call frees this buffer, so the short call
        // needs another; being refused, it leaves that one in place for the longer call to free.
        if (c.function == 0x894) in[0] = port_buffer(16);
        // This fixture has a single board, so 0x842 finds no second adapter and is refused at all
        // three sizes; its success is tested with two boards below.
        bool needs_adapter = c.function == 0x842;
        auto exact = call(c.function, in, c.in_length, c.out_length);
        EXPECT_EQ(exact.status, needs_adapter ? ERROR_INVALID_PARAMETER : NO_ERROR);
        EXPECT_EQ(exact.information, needs_adapter ? 0u : c.information);
        if (c.function == 0x894) in[0] = port_buffer(16);
        auto shorter = call(c.function, in, c.short_in ? c.in_length - 1 : c.in_length,
                            c.short_in ? c.out_length : c.out_length - 1);
        EXPECT_EQ(shorter.status, c.short_status);
        EXPECT_EQ(shorter.information, 0u);
        auto longer = call(c.function, in, c.in_length + (c.in_length ? 1 : 0), c.out_length + (c.out_length ? 1 : 0));
        EXPECT_EQ(longer.status, c.exact_only ? ERROR_INVALID_PARAMETER : needs_adapter ? ERROR_INVALID_PARAMETER : NO_ERROR);
    }
    // 0x88E takes no input at all.
    EXPECT_EQ(call(0x88E, in, 1, 12).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanServices, CrtcRegistersReadAndWrittenInStepWithTheInterrupt) {
    struct Op {
        ULONG operation;
        UCHAR index, data;
    };
    auto run = [&](Op op) {
        UCHAR in[8] = {};
        memcpy(in, &op.operation, 4);
        in[4] = op.index;
        in[5] = op.data;
        auto r = call(0x88F, in, 8, 1);
        EXPECT_EQ(r.status, NO_ERROR);
        EXPECT_EQ(r.information, 1u);
        return out_as<UCHAR>(r);
    };
    // Operations 2 and 1 write and read a CRTC register, 4 and 3 an extension register. Reads send
    // data 0, so the 0x5A they return comes from the register and not from an echo.
    EXPECT_EQ(run({2, 0x13, 0x5A}), 0x5A);
    EXPECT_EQ(board().crtc(0x13), 0x5A);
    EXPECT_EQ(run({1, 0x13, 0}), 0x5A);
    EXPECT_EQ(run({4, 0x05, 0x21}), 0x21);
    EXPECT_EQ(board().crtcext(5), 0x21);
    EXPECT_EQ(run({3, 0x05, 0}), 0x21);
    EXPECT_EQ(run({9, 0x13, 0x77}), 0x77) << "other operations only echo the data";
    EXPECT_EQ(board().crtc(0x13), 0x5A);
}

TEST_F(ZanServices, CustomCallAnswersItsStatusAndAtMostOneKilobyte) {
    std::vector<uint8_t> in(2000, 0);
    ULONG unknown = 0x80000001;  // refused by the layer
    memcpy(in.data(), &unknown, 4);
    auto r = call(0x843, in.data(), 2000, 2000);
    // The request succeeds though the layer refuses the function: its error travels in the first
    // ULONG of the reply. A 2000-byte output is answered with 1024 bytes, where a 4-byte one in
    // the size table gets 4.
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 1024u);
    EXPECT_TRUE(HALIsErrorHeld(out_as<ULONG>(r)));
    EXPECT_EQ(call(0x843, in.data(), 3, 8).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(call(0x843, in.data(), 8, 3).status, ERROR_INVALID_FUNCTION);
}

TEST_F(ZanServices, HandlesNotKernelAddresses) {
    ULONG in[3] = {3, 0, 0};
    auto r = call(0x871, in, 12, 12);
    ASSERT_EQ(r.status, NO_ERROR);
    for (ULONG w : {out_as<ULONG>(r, 4), out_as<ULONG>(r, 8)}) {
        EXPECT_NE(w, 0u);
        EXPECT_NE(w, addr(ext()->pBoard));
        EXPECT_NE(w, addr(ext()->pCommonBoardData));
    }
    in[0] = 2;
    r = call(0x871, in, 12, 12);
    EXPECT_EQ(out_as<ULONG>(r, 4), 0u) << "bit 0 clear leaves the word as it was";
    r = call(0x88E, nullptr, 0, 12);
    ASSERT_EQ(r.status, NO_ERROR);
    for (ULONG i = 0; i < 3; ++i) {
        ULONG w = out_as<ULONG>(r, 4 * i);
        EXPECT_NE(w, addr(reinterpret_cast<void*>(&VideoPortStallExecution)));
        EXPECT_NE(w, 0u);
    }
}

TEST_F(ZanServices, PortBuffersComeBackOnlyAsHandedOut) {
    size_t before = plat::videoport::port_buffers();
    ULONG a = port_buffer(64);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(plat::videoport::port_buffers(), before + 1);
    EXPECT_EQ(std::count(ptr(a), ptr(a) + 64, 0), 64);
    // Frees are matched against the exact start address: 4 bytes in is refused though it lies
    // within a live buffer, and the refusal leaves the buffer to be freed below.
    ULONG inside = a + 4;
    EXPECT_EQ(call(0x894, &inside, 4).status, ERROR_INVALID_PARAMETER) << "not a buffer's start";
    ULONG board = addr(ext()->pBoard);
    EXPECT_EQ(call(0x894, &board, 4).status, ERROR_INVALID_PARAMETER) << "a kernel record";
    EXPECT_EQ(call(0x894, &a, 4).status, NO_ERROR);
    EXPECT_EQ(call(0x894, &a, 4).status, ERROR_INVALID_PARAMETER) << "freed twice";
    EXPECT_EQ(plat::videoport::port_buffers(), before);
    ULONG huge = 0xFFFFFFFF;
    EXPECT_EQ(call(0x893, &huge, 4, 4).status, ERROR_INVALID_PARAMETER);
    // Makes the next allocation fail. That gives ERROR_NOT_ENOUGH_MEMORY, while an impossible size
    // such as 0xFFFFFFFF is a bad parameter, so a caller can tell the two apart.
    plat::videoport::fail_port_buffer();
    ULONG size = 16;
    EXPECT_EQ(call(0x893, &size, 4, 4).status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanServices, PoolPageListIsWrittenOnlyIntoAHandedOutBuffer) {
    // One ULONG per page: 12 bytes hold the physical addresses of 3 pages. The request names this
    // list, the driver fills it and answers with the pool address, the list and the count.
    ULONG list = port_buffer(3 * 4);
    ULONG in[3] = {0, list, 3};
    auto r = call(0x88A, in, 12, 12);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 12u);
    ULONG pool = out_as<ULONG>(r);
    EXPECT_EQ(out_as<ULONG>(r, 4), list);
    EXPECT_EQ(out_as<ULONG>(r, 8), 3u);
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(ptr<ULONG>(list)[i], MmGetPhysicalAddress(ptr(pool) + i * PAGE_SIZE).LowPart);

    ULONG board = addr(ext()->pBoard);
    // The list has 12 bytes. Four pages need 16, and three starting 4 bytes in also end at 16.
    // 0x40000001 pages times 4 is 0x100000004, which in 32 bits is 4 and would seem to fit.
    struct Hostile {
        ULONG array, pages;
    } const hostile[] = {
        {board, 1},         // a kernel record
        {list, 4},          // one page more than the list holds
        {list + 4, 3},      // runs past the buffer's end
        {list, 0},          // nothing to allocate
        {list, 0x40000001}, // a size that wraps
    };
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(testing::Message() << std::hex << h.array << " " << h.pages);
        ULONG bad[3] = {0, h.array, h.pages};
        EXPECT_EQ(call(0x88A, bad, 12, 12).status, ERROR_INVALID_PARAMETER);
    }
    ULONG longer[4] = {0, list, 3, 0};
    EXPECT_EQ(call(0x88A, longer, 16, 12).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x88A, in, 12, 16).status, ERROR_INVALID_PARAMETER);

    // The refused releases come first because they must leave the pool allocated; the one valid
    // call then frees it, and repeating that call is refused. Pool and port buffers are told
    // apart, so 0x88B refuses the list.
    ULONG pool_inside = pool + 8;
    EXPECT_EQ(call(0x88B, &pool_inside, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x88B, &list, 4).status, ERROR_INVALID_PARAMETER) << "a port buffer is not pool";
    EXPECT_EQ(call(0x88B, &pool, 3).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(0x88B, &pool, 4).status, NO_ERROR);
    EXPECT_EQ(call(0x88B, &pool, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanServices, PhysicalMappingsOnlyOfWhatTheDriverHandedOutWithTheirSizes) {
    ULONG list = port_buffer(4);
    ULONG in[3] = {0, list, 1};
    ULONG pool = out_as<ULONG>(call(0x88A, in, 12, 12));
    ASSERT_NE(pool, 0u);
    ULONG page = ptr<ULONG>(list)[0];
    struct Map {
        ULONGLONG physical;
        ULONG length, cache;
    };
    auto map = [&](ULONGLONG physical, ULONG length) {
        UCHAR m[16];
        Map v{physical, length, 0};
        memcpy(m, &v.physical, 8);
        memcpy(m + 8, &v.length, 4);
        memcpy(m + 12, &v.cache, 4);
        return call(0x875, m, 16, 4);
    };
    // Starts 16 bytes into the page, so byte 0 of the mapping must be byte 16 of the pool; a
    // mapping rounded down to the page would put 0xA7 at the wrong place.
    auto r = map(page + 16, 64);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 4u);
    ULONG mapped = out_as<ULONG>(r);
    ptr(mapped)[0] = 0xA7;
    EXPECT_EQ(ptr(pool)[16], 0xA7) << "the mapping shows the pool page";

    const ULONGLONG frame = static_cast<ULONGLONG>(ext()->AccessRanges[0].RangeStart.QuadPart);
    // An accepted range lies whole within a handed-out page or the adapter's window.
    // 0xFFFFFFFFFFFFF000 plus 0x2000 wraps to 0x1000 in 64 bits, so an end found by plain addition
    // would look small.
    struct Case {
        ULONGLONG physical;
        ULONG length;
        VP_STATUS status;
    } const cases[] = {
        {page, PAGE_SIZE + 1, ERROR_INVALID_PARAMETER},  // past the page
        {0x1000, 16, ERROR_INVALID_PARAMETER},           // memory nobody handed out
        {page, 0, ERROR_INVALID_PARAMETER},
        {0xFFFFFFFFFFFFF000ull, 0x2000, ERROR_INVALID_PARAMETER},
        {frame, 4096, NO_ERROR},                         // the adapter's own window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.physical << " " << c.length);
        auto m = map(c.physical, c.length);
        EXPECT_EQ(m.status, c.status);
        if (m.status == NO_ERROR) {
            ULONG un[2] = {out_as<ULONG>(m), c.length};
            EXPECT_EQ(call(0x876, un, 8).status, NO_ERROR);
        }
    }
    UCHAR short_map[16] = {};
    EXPECT_EQ(call(0x875, short_map, 15, 4).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x875, short_map, 16, 3).status, ERROR_INSUFFICIENT_BUFFER);

    // The length must match as well as the address: 64 bytes were mapped, so 65 is refused and the
    // mapping stays until the correct call.
    ULONG wrong_length[2] = {mapped, 65};
    EXPECT_EQ(call(0x876, wrong_length, 8).status, ERROR_INVALID_PARAMETER);
    ULONG board[2] = {addr(ext()->pBoard), 64};
    EXPECT_EQ(call(0x876, board, 8).status, ERROR_INVALID_PARAMETER);
    ULONG un[2] = {mapped, 64};
    EXPECT_EQ(call(0x876, un, 7).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(call(0x876, un, 8).status, NO_ERROR);
    EXPECT_EQ(call(0x876, un, 8).status, ERROR_INVALID_PARAMETER) << "unmapped twice";
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanServices, ViewWordsAndNotification) {
    EXPECT_EQ(out_as<ULONG>(call(0x891, nullptr, 0, 4)), 1u) << "no DualView";
    ext()->pBoard->flEngineCaps1 |= 1u << 29;
    EXPECT_EQ(out_as<ULONG>(call(0x892, nullptr, 0, 4)), 1u);
    ext()->pBoard->flEngineCaps1 &= ~(1u << 29);
    EXPECT_EQ(out_as<ULONG>(call(0x892, nullptr, 0, 4)), 0u);
    ULONG v = 5;
    EXPECT_EQ(call(0x890, &v, 4).status, NO_ERROR) << "nothing registered: nothing called";
}

class ZanServicesTwoBoards : public PortTest {
protected:
    void SetUp() override {
        sim::hollin::BoardConfig second = sim::hollin::z310_board();
        second.bus = 2;
        second.fb_base = 0x82000000;
        second.reg_base = 0xE0004000;
        second.legacy_rom.clear();  // one BIOS shadowed at 0xC0000
        start({sim::hollin::z310_board(), second});
    }
};

// Requests go to adapter 0, where slot 0 means adapter 1. The rows alternate between setting and
// clearing, so both 0 and 4 are seen to clear a bit 0x20 that was set.
TEST_F(ZanServicesTwoBoards, DacPinOfTheAdapterInTheNextSlot) {
    ASSERT_EQ(plat::videoport::device_count(), 2u);
    struct Case {
        ULONG operation;
        bool set;
    } const cases[] = {{5, true}, {0, false}, {5, true}, {4, false}};
    for (const Case& c : cases) {
        ULONG in[2] = {c.operation, 0};
        ASSERT_EQ(request(code(0x842), in, 8).status, NO_ERROR);
        for (unsigned reg : {0x2Au, 0x2Bu}) EXPECT_EQ((board(1).dac(reg) & 0x20) != 0, c.set) << c.operation;
        EXPECT_EQ(board(0).dac(0x2A) & 0x20, 0);
    }
    ULONG other[2] = {3, 0};
    UCHAR before = board(1).dac(0x2A);
    EXPECT_EQ(request(code(0x842), other, 8).status, NO_ERROR);
    EXPECT_EQ(board(1).dac(0x2A), before);
    // With two boards, slot 1 is already one past the last. 0xFFFFFFFF is the wrapping case:
    // adding 1 in 32 bits gives 0, the calling adapter itself.
    for (ULONG slot : {1u, 14u, 15u, 0xFFFFFFFFu}) {
        ULONG in[2] = {5, slot};
        EXPECT_EQ(request(code(0x842), in, 8).status, ERROR_INVALID_PARAMETER) << slot;
    }
}

}  // namespace
