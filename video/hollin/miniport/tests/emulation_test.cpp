// The emulated service calls and the shared-buffer list behind them: PCI and AGP buffers made and
// freed with nothing left behind on a failure, the block checks, and call blocks that point at
// memory the driver never handed out.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/buffers.h"
#include "hollin/miniport/src/otherstate.h"
#include "nt/mm.h"
#include "port.h"

using namespace zantest;

namespace {

constexpr ULONG kEmulated = 0x2321C0;
constexpr ULONG kSig = ZAN_VXD_SIGNATURE;

// The call blocks carry addresses as 32-bit words. addr and ptr are inverses only for addresses
// that fit in 32 bits.
ULONG addr(const void* p) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)); }
template <typename T = UCHAR>
T* ptr(ULONG a) { return reinterpret_cast<T*>(static_cast<ULONG_PTR>(a)); }

// Gets a 256-byte buffer from the driver itself, because call blocks are accepted only in memory
// the driver handed out. The first half holds the input words and the second half the output.
class ZanEmulation : public PortTest {
protected:
    void SetUp() override {
        start();
        ULONG size = 256;
        auto r = request(0x23224C, &size, 4, 4);
        ASSERT_EQ(r.status, NO_ERROR);
        memcpy(&blocks_, r.output.data(), 4);
    }
    // The call with its input words at the start of the caller's block and its output after them.
    VP_STATUS call(ULONG service, std::vector<ULONG> in, ULONG out_length, ULONG in_length = ~0u) {
        // The fill makes untouched output recognisable: a word the service did not write reads
        // 0xEEEEEEEE. It also wipes the previous reply, so results must be saved before the next
        // call.
        memset(ptr(blocks_), 0xEE, 256);
        memcpy(ptr(blocks_), in.data(), in.size() * 4);
        // The block is service, input address, input length, output address, output length.
        // call(3, {kSig, 2, 0}, 12) sends {3, blocks_, 12, blocks_ + 128, 12}. An explicit
        // in_length lets a test claim a size other than the words it supplies.
        ULONG block[5] = {service, blocks_, in_length == ~0u ? ULONG(in.size() * 4) : in_length, blocks_ + 128,
                          out_length};
        return request(kEmulated, block, 20).status;
    }
    ULONG out(ULONG i) { return ptr<ULONG>(blocks_ + 128)[i]; }
    // The head of the shared-buffer list, null when it is empty. The fixture's own buffer is not
    // on this list.
    PZAN_BUFFER listed() { return ZanOtherState(ext())->pBuffers; }
    ULONG blocks_ = 0;
};

// Service 3 makes a buffer of the given number of pages and service 5 frees it by its linear
// address. The count of common buffers has to return to where it began.
TEST_F(ZanEmulation, PciBufferMadeAndFreedThroughTheList) {
    size_t common = plat::videoport::dma_common_buffers();
    ASSERT_EQ(call(3, {kSig, 2, 0}, 12), NO_ERROR);
    EXPECT_EQ(out(0), 0u);
    ULONG linear = out(1), physical = out(2);
    ASSERT_NE(linear, 0u);
    EXPECT_EQ(MmGetPhysicalAddress(ptr(linear)).LowPart, physical);
    EXPECT_EQ(ptr<ULONG>(linear)[0], physical) << "the buffer's first word is its bus address";
    EXPECT_EQ(plat::videoport::dma_common_buffers(), common + 1);
    ASSERT_NE(listed(), nullptr);
    EXPECT_EQ(addr(listed()->pvLin), linear);

    ASSERT_EQ(call(5, {kSig, linear, 0, 0}, 4), NO_ERROR);
    EXPECT_EQ(out(0), 0u);
    EXPECT_EQ(plat::videoport::dma_common_buffers(), common);
    EXPECT_EQ(ZanFindBuffer(ext(), ptr(linear)), nullptr);
    plat::nt::clear_debug_output();
    // The first free removed the list entry, so the second finds no record and is refused before
    // any memory is released again.
    EXPECT_EQ(call(5, {kSig, linear, 0, 0}, 4), ERROR_INVALID_PARAMETER) << "freed twice";
    EXPECT_NE(plat::nt::debug_output().find("VxD_FreeBuffer(): Can't find allocation information for address"),
              std::string::npos);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

// Service 13 makes the buffer in four steps and service 14 undoes them. Whichever step fails, the
// earlier ones must be taken back and the list left empty.
TEST_F(ZanEmulation, AgpBufferFallsBackToUncachedAndUndoesEveryStepOnFailure) {
    ASSERT_EQ(call(13, {kSig, 4, 0}, 12), NO_ERROR);
    EXPECT_EQ(out(0), 0xEEEEEEEEu) << "the result word is left as it was";
    ULONG linear = out(1);
    EXPECT_EQ(plat::videoport::agp_committed_pages(), 4u);
    ASSERT_NE(listed(), nullptr);
    EXPECT_EQ(listed()->ulFlags, ZAN_BUFFER_AGP);
    ASSERT_EQ(call(14, {kSig, linear}, 4), NO_ERROR);
    EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
    EXPECT_EQ(plat::videoport::agp_live_virtual(), 0u);

    for (const char* step : {"ReservePhysical", "CommitPhysical", "ReserveVirtual", "CommitVirtual"}) {
        SCOPED_TRACE(step);
        plat::videoport::agp_fail(step);
        // Counted before the call so that the comparison below covers the list record as well as
        // the AGP ranges.
        size_t buffers = plat::videoport::port_buffers();
        EXPECT_EQ(call(13, {kSig, 4, 0}, 12), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
        EXPECT_EQ(plat::videoport::agp_live_virtual(), 0u);
        EXPECT_EQ(plat::videoport::agp_committed_pages(), 0u);
        EXPECT_EQ(plat::videoport::port_buffers(), buffers) << "the record is released";
        EXPECT_EQ(listed(), nullptr);
        // Switched off again so that the next round gets as far as its own step and doesn't stop
        // at this one.
        plat::videoport::agp_fail(step, false);
    }
}

TEST_F(ZanEmulation, WithoutAgpServicesBothTriesFail) {
    ext()->ucAgpAvailable = 0;
    plat::nt::clear_debug_output();
    EXPECT_EQ(call(13, {kSig, 1, 0}, 12), ERROR_NOT_ENOUGH_MEMORY);
    std::string printed = plat::nt::debug_output();
    size_t first = printed.find("AGP Services are unavailable");
    ASSERT_NE(first, std::string::npos);
    // The search resumes one character after the first message. A second hit proves that the
    // allocation was tried again before giving up.
    EXPECT_NE(printed.find("AGP Services are unavailable", first + 1), std::string::npos) << "tried twice";
}

// The last column shows how far each call got. A wrong input length or signature is refused with
// the first output word already cleared to 0, while a wrong output size leaves it at 0xEEEEEEEE,
// so nothing was written there.
TEST_F(ZanEmulation, BlockChecksAndFixedReplies) {
    struct Case {
        ULONG service;
        std::vector<ULONG> in;
        ULONG in_length, out_length;
        VP_STATUS status;
        ULONG first_out;  // the first output word afterwards
    } const cases[] = {
        {1, {kSig, 0, 0, 0}, 16, 4, NO_ERROR, 0},
        {1, {kSig, 0, 0, 0}, 15, 4, ERROR_INVALID_PARAMETER, 0},            // input one byte short
        {1, {kSig + 1, 0, 0, 0}, 16, 4, ERROR_INVALID_PARAMETER, 0},        // signature
        {1, {kSig, 0, 0, 0}, 16, 5, ERROR_INVALID_PARAMETER, 0xEEEEEEEE},   // output size
        {4, {kSig, 0, 0}, 12, 8, NO_ERROR, 0},
        {3, {kSig, 1, 0}, 13, 12, ERROR_INVALID_PARAMETER, 0},
        {3, {kSig, 0, 0}, 12, 12, ERROR_INVALID_PARAMETER, 0xEEEEEEEE},     // no pages
        {3, {kSig, 0x10000, 0}, 12, 12, ERROR_INVALID_PARAMETER, 0xEEEEEEEE},
        {6, {}, 0, 0, ERROR_INVALID_FUNCTION, 0xEEEEEEEE},
        {10, {}, 0, 0, ERROR_INVALID_FUNCTION, 0xEEEEEEEE},
        {22, {}, 0, 0, ERROR_INVALID_FUNCTION, 0xEEEEEEEE},
        {11, {}, 0, 4, NO_ERROR, 0xEEEEEEEE},
        {12, {}, 0, 4, NO_ERROR, 0xEEEEEEEE},
        {15, {}, 0, 4, NO_ERROR, 0xEEEEEEEE},
        {99, {}, 0, 4, ERROR_INVALID_FUNCTION, 0xEEEEEEEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.service << " in " << c.in_length << " out " << c.out_length);
        std::vector<ULONG> in = c.in;
        // Padded to eight words so that every claimed input length is backed by real zeros. The 32
        // bytes stay well below the output at offset 128.
        in.resize(8, 0);
        EXPECT_EQ(call(c.service, in, c.out_length, c.in_length), c.status);
        EXPECT_EQ(out(0), c.first_out);
    }
    ULONG block[5] = {1, blocks_, 16, blocks_ + 128, 4};
    // One byte less than the five words of the outer block is refused, though the block itself is
    // valid.
    EXPECT_EQ(request(kEmulated, block, 19).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanEmulation, BlocksAndAddressesOutsideWhatWasHandedOutAreRefused) {
    ULONG kernel = addr(ext()->pBoard);
    ULONG board_before = ext()->pBoard->ulStatus;
    // A zero address stands for the fixture's proper one and is filled in below, so each row
    // spoils only what it names. In the wrapping row, 0xFFFFFFF0 + 16 is 0 in 32 bits, so a plain
    // comparison of the end would pass.
    struct Case {
        ULONG in, in_length, out, out_length;
    } const cases[] = {
        {kernel, 16, 0, 4},          // input in a kernel record
        {0, 16, kernel, 4},          // output into a kernel record
        {0, 16, 0, 0x1000},          // output running past the caller's buffer
        {0xFFFFFFF0, 16, 0, 4},      // an address that wraps
        {0, 0x7FFFFFFF, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in << " " << c.out << " " << c.out_length);
        ULONG block[5] = {1, c.in ? c.in : blocks_, c.in_length, c.out ? c.out : blocks_ + 128, c.out_length};
        // A valid signature in the caller's block, so the rows that read it are refused for their
        // ranges and not for the signature.
        ptr<ULONG>(blocks_)[0] = kSig;
        EXPECT_EQ(request(kEmulated, block, 20).status, ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(ext()->pBoard->ulStatus, board_before);
    // Frees of addresses that are no caller's shared buffer leave the list alone.
    ASSERT_EQ(call(3, {kSig, 1, 0}, 12), NO_ERROR);
    ULONG mine = out(1);
    // A port buffer, a kernel record and the inside of a real shared buffer. Only the exact start
    // address identifies a buffer, so mine + 4 is refused by both free services.
    for (ULONG address : {blocks_, kernel, mine + 4}) {
        EXPECT_EQ(call(5, {kSig, address, 0, 0}, 4), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(call(14, {kSig, address}, 4), ERROR_INVALID_PARAMETER);
    }
    EXPECT_NE(ZanFindBuffer(ext(), ptr(mine)), nullptr);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanEmulation, MappingsOfSharedBuffersAreNamedByHandles) {
    ASSERT_EQ(call(3, {kSig, 2, 0}, 12), NO_ERROR);
    ULONG linear = out(1);
    // Service 33 takes an address, a length and a flag and returns a handle plus the mapped
    // address; service 34 needs both to unmap. The range may begin inside the buffer, here 16
    // bytes in.
    ASSERT_EQ(call(33, {kSig, linear + 16, 100, 1}, 12), NO_ERROR);
    EXPECT_EQ(out(0), 1u);
    ULONG handle = out(1), mapped = out(2);
    EXPECT_EQ(mapped, linear + 16);
    // Live pool bytes under this tag show that the mapping holds a memory descriptor, which the
    // unmap must free.
    size_t mdls = plat::nt::pool_live_bytes(MakePoolTag("Mdl "));
    EXPECT_GT(mdls, 0u);
    // Handle and address must both match the same mapping; one right half is not enough, and the
    // refusals leave the mapping usable.
    EXPECT_EQ(call(34, {kSig, handle + 1, mapped}, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(call(34, {kSig, handle, mapped + 4}, 4), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(call(34, {kSig, handle, mapped}, 4), NO_ERROR);
    EXPECT_EQ(out(0), 1u);
    EXPECT_EQ(plat::nt::pool_live_bytes(MakePoolTag("Mdl ")), 0u);
    EXPECT_EQ(call(34, {kSig, handle, mapped}, 4), ERROR_INVALID_PARAMETER) << "unmapped twice";
    // Only ranges wholly inside a shared buffer can be mapped. The last row asks for 8193 bytes of
    // an 8192-byte buffer, one byte too many.
    struct Range {
        ULONG address, length;
    } const refused[] = {
        {blocks_, 16},                // paged: a port buffer
        {addr(ext()->pBoard), 64},    // a kernel record
        {linear, 2 * 4096 + 1},       // past the shared buffer
    };
    for (const Range& r : refused)
        EXPECT_EQ(call(33, {kSig, r.address, r.length, 0}, 12), ERROR_INVALID_PARAMETER) << std::hex << r.address;
}

}  // namespace
