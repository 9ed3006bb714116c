// The standard requests through the video port: each buffer rule one byte short on either side, the
// mappings they hand out, the current mode and the reset.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "nt/hal.h"
#include "port.h"

using namespace zantest;

namespace {

class ZanRequests : public PortTest {
protected:
    void SetUp() override { start(); }
};

// The adapter that decodes the VGA ports: the one the reset gives back to VGA.
class ZanRequestsVga : public PortTest {
protected:
    // The configuration has to be changed before the start, because the board is built from it.
    void SetUp() override {
        sim::hollin::BoardConfig c = sim::hollin::z310_board();
        c.legacy_vga = true;
        start({c});
    }
};

// Copies no more than the reply holds, and the value starts zeroed, so a short or empty reply
// reads as zeros instead of running past the buffer. The copy also avoids casting a byte buffer to
// a structure.
template <typename T>
T out_as(const plat::videoport::Reply& r) {
    T v{};
    memcpy(&v, r.output.data(), std::min(sizeof v, r.output.size()));
    return v;
}

}  // namespace

TEST_F(ZanRequests, BufferSizesOneByteShortOnEachSide) {
    ULONG count = 0;
    {
        // Room for 200 entries is offered so that size cannot be the reason for the refusal. This
        // has to come before the count is asked for, since that request is what makes the list
        // available.
        auto r = request(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, 80 * 200);
        EXPECT_EQ(r.status, ERROR_INVALID_PARAMETER) << "no list before the count";
        // The answer is two 4-byte fields, so 7 bytes are refused and 8 are enough.
        ASSERT_EQ(request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, 7).status, ERROR_INSUFFICIENT_BUFFER);
        auto n = request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, 8);
        ASSERT_EQ(n.status, NO_ERROR);
        EXPECT_EQ(n.information, 8u);
        count = out_as<VIDEO_NUM_MODES>(n).NumModes;
        EXPECT_EQ(out_as<VIDEO_NUM_MODES>(n).ModeInformationLength, 80u);
        ASSERT_GT(count, 0u);
    }
    ULONG zero = 0;
    // A null address serves both ways: the map request accepts it as no preference, while unmap
    // and free must refuse it.
    VIDEO_MEMORY none{nullptr};
    // The lengths in the table are those of 4-byte pointers: 4 for the memory record and 16 for
    // this one.
    VIDEO_SHARE_MEMORY share{nullptr, 0, 0, nullptr};
    ULONG child = 0x56524B80;
    // The rows run in order and share the adapter's state. The current mode is refused until the
    // "set" row has set mode 0, and answers after it, so these rows must not be reordered.
    struct Case {
        const char* what;
        ULONG code;
        const void* in;
        ULONG in_length, out_length;
        VP_STATUS status;
        // The number of bytes reported back: zero for each refusal, and the exact size where the
        // row returns data.
        ULONG information;
    } const cases[] = {
        {"modes short", IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, count * 80 - 1, ERROR_INSUFFICIENT_BUFFER, 0},
        {"modes", IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, count * 80, NO_ERROR, count * 80},
        {"no current mode", IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80, ERROR_INVALID_PARAMETER, 0},
        {"set short", IOCTL_VIDEO_SET_CURRENT_MODE, &zero, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {"set", IOCTL_VIDEO_SET_CURRENT_MODE, &zero, 4, 0, NO_ERROR, 0},
        {"current short", IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 79, ERROR_INSUFFICIENT_BUFFER, 0},
        {"current", IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80, NO_ERROR, 80},
        {"map in short", IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 3, 16, ERROR_INSUFFICIENT_BUFFER, 0},
        {"map out short", IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 15, ERROR_INSUFFICIENT_BUFFER, 0},
        {"unmap short", IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &none, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {"unmap null", IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &none, 4, 0, ERROR_INVALID_PARAMETER, 0},
        {"ranges short", IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, 11, ERROR_INSUFFICIENT_BUFFER, 0},
        {"free short", IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &none, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {"free null", IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &none, 4, 0, ERROR_INVALID_PARAMETER, 0},
        {"share in short", IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, 15, 12, ERROR_INSUFFICIENT_BUFFER, 0},
        {"share out short", IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, 16, 11, ERROR_INSUFFICIENT_BUFFER, 0},
        {"unshare short", IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, 15, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {"child in short", IOCTL_VIDEO_GET_CHILD_STATE, &child, 3, 4, ERROR_INVALID_PARAMETER, 0},
        {"child out short", IOCTL_VIDEO_GET_CHILD_STATE, &child, 4, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {"child", IOCTL_VIDEO_GET_CHILD_STATE, &child, 4, 4, NO_ERROR, 4},
        {"colours short", IOCTL_VIDEO_SET_COLOR_REGISTERS, &zero, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {"private without handler", 0x232004, nullptr, 0, 0, ERROR_INVALID_FUNCTION, 0},
        {"hardware state", IOCTL_VIDEO_SAVE_HARDWARE_STATE, nullptr, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {"vdm", IOCTL_VIDEO_ENABLE_VDM, nullptr, 0, 0, ERROR_INVALID_FUNCTION, 0},
    };
    // The row's name goes into both messages because a failure would otherwise show just the two
    // numbers.
    for (const Case& c : cases) {
        auto r = request(c.code, c.in, c.in_length, c.out_length);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.information, c.information) << c.what;
    }
    // Neither the refusals nor the accepted requests may have left a report with the video port.
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanRequests, MappingsOfVideoMemoryAndRegisters) {
    VIDEO_MEMORY none{nullptr};
    // Counted before the first request, so that the balance at the end ignores the mappings the
    // adapter made for itself.
    size_t before = plat::videoport::mappings().size();
    auto map = request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16);
    ASSERT_EQ(map.status, NO_ERROR);
    auto info = out_as<VIDEO_MEMORY_INFORMATION>(map);
    EXPECT_NE(info.VideoRamBase, nullptr);
    EXPECT_EQ(info.FrameBufferBase, info.VideoRamBase);
    // 8 << 20 is 8388608 bytes, the whole of the board's video memory.
    EXPECT_EQ(info.VideoRamLength, 8u << 20);
    EXPECT_EQ(info.FrameBufferLength, 8u << 20);
    // The extension keeps the address, and the unmap request further down has to clear it again.
    EXPECT_EQ(ext()->pVideoMemoryMapping, info.VideoRamBase);
    auto ranges = request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, 12);
    ASSERT_EQ(ranges.status, NO_ERROR);
    auto pub = out_as<VIDEO_PUBLIC_ACCESS_RANGES>(ranges);
    EXPECT_EQ(pub.InIoSpace, 0u);
    // The process handle is an arbitrary marker; the search below uses it to find the mapping made
    // for that process.
    VIDEO_SHARE_MEMORY share{reinterpret_cast<HANDLE>(0x1234), 0, 0, nullptr};
    auto shared = request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, 16, 12);
    ASSERT_EQ(shared.status, NO_ERROR);
    auto sinfo = out_as<VIDEO_SHARE_MEMORY_INFORMATION>(shared);
    EXPECT_EQ(sinfo.SharedViewOffset, 0u);
    EXPECT_EQ(sinfo.SharedViewSize, 8u << 20);

    // Each flag gathers over the whole list, so the order of the mappings and the presence of
    // others do not matter.
    bool frame = false, regs = false, user = false;
    for (const auto& m : plat::videoport::mappings()) {
        // The driver's own view has no process, begins at the board's frame buffer address and
        // carries exactly the dense and P6 cache flags.
        frame = frame || (m.address == info.VideoRamBase && !m.process && m.physical == board().config().fb_base &&
                          m.length == (8u << 20) &&
                          m.in_io_space == (VIDEO_MEMORY_SPACE_DENSE | VIDEO_MEMORY_SPACE_P6CACHE));
        regs = regs || (m.address == pub.VirtualAddress && m.physical == board().config().reg_base && m.length == 0x4000);
        // Here one bit is tested and not the whole value, so other flags may accompany the
        // user-mode one.
        user = user || (m.process == share.ProcessHandle && (m.in_io_space & VIDEO_MEMORY_SPACE_USER_MODE));
    }
    EXPECT_TRUE(frame && regs && user);

    // Registers reached through the public mapping are the board's.
    WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(static_cast<PUCHAR>(pub.VirtualAddress) + 0x1C8C), 0x321);
    // The register is read from the board directly, without the mapping, which proves that the
    // write arrived there.
    EXPECT_EQ(board().regs().peek(0x1C8C), 0x321u);

    // A mapping is given back by the address that was handed out for it.
    VIDEO_MEMORY back{info.VideoRamBase};
    EXPECT_EQ(request(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &back, 4).status, NO_ERROR);
    EXPECT_EQ(ext()->pVideoMemoryMapping, nullptr);
    // The same one-pointer record is reused, now naming the register window.
    back.RequestedVirtualAddress = pub.VirtualAddress;
    EXPECT_EQ(request(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &back, 4).status, NO_ERROR);
    EXPECT_EQ(ext()->pRegisterWindowMapping, nullptr);
    // The share record still holds the process handle from above; with the view's address added it
    // names the mapping to undo.
    share.RequestedVirtualAddress = sinfo.VirtualAddress;
    EXPECT_EQ(request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, 16).status, NO_ERROR);
    // Everything the requests handed out is given back.
    EXPECT_EQ(plat::videoport::mappings().size(), before);
    // Mapping is made to fail from here, so this has to follow the balance check. The request must
    // turn the failure into an error status.
    plat::videoport::fail_map_memory(0);
    EXPECT_EQ(request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanRequests, SetAndQueryCurrentMode) {
    auto listed = modes();
    ASSERT_FALSE(listed.empty());
    LONG index = find(800, 600, 16, 75);
    ASSERT_GE(index, 0);
    // Bits 31 and 30 select the same mode.
    for (ULONG flags : {0u, 0x80000000u, 0x40000000u}) {
        // The flag is joined to the index, so 0x80000000 | index must be accepted and must select
        // the plain index.
        ASSERT_EQ(set_mode(static_cast<ULONG>(index) | flags), NO_ERROR) << std::hex << flags;
        auto cur = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
        ASSERT_EQ(cur.status, NO_ERROR);
        // The list is indexed with the mode number here, so the current mode must equal its own
        // list entry in all 80 bytes.
        EXPECT_EQ(memcmp(cur.output.data(), &listed[index], 80), 0) << std::hex << flags;
    }
    // The size of the list is the first index past its end. The refusal must leave the previous
    // mode as the current one, which the next check confirms.
    EXPECT_EQ(set_mode(static_cast<ULONG>(listed.size())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ZanModeState(ext())->lCurrentIndex, index);
}

TEST_F(ZanRequestsVga, ResetTurnsTheCrtcOffAndReturnsToVga) {
    LONG index = find(1024, 768, 32, 85);
    ASSERT_GE(index, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
    EXPECT_EQ(ext()->ucDisplayDriven, 1);
    // Taken after the mode set, so the one extra fill below belongs to the reset alone.
    unsigned fills = board().fills();
    EXPECT_EQ(request(IOCTL_VIDEO_RESET_DEVICE).status, NO_ERROR);
    EXPECT_EQ(board().fills(), fills + 1);
    EXPECT_EQ(ext()->ucDisplayDriven, 0);
    // VGA text: the extended CRTC's pixel depth is back to the VGA one, and the BIOS set mode 3.
    EXPECT_EQ(board().crtcext(3) & 0x07, 0);
    // Checked first because the last element of an empty list must not be read.
    ASSERT_FALSE(plat::videoport::int10_calls().empty());
    // A BIOS call with 3 in EAX is function 0, set mode, with mode number 3.
    EXPECT_EQ(plat::videoport::int10_calls().back().Eax, 3u);
}

TEST_F(ZanRequests, ResetLeavesAnAdapterWithoutVgaInItsMode) {
    LONG index = find(1024, 768, 32, 85);
    ASSERT_GE(index, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
    EXPECT_EQ(request(IOCTL_VIDEO_RESET_DEVICE).status, NO_ERROR);
    EXPECT_EQ(ext()->ucDisplayDriven, 0);
    // The pixel depth field stays nonzero: the extended mode is still programmed although the
    // display is no longer driven.
    EXPECT_NE(board().crtcext(3) & 0x07, 0);
    // The list covers the start as well as the reset, so neither may have called the BIOS.
    EXPECT_TRUE(plat::videoport::int10_calls().empty());
}

TEST_F(ZanRequests, ChildStateWithoutDualViewIsAlwaysActive) {
    // The last id resembles none of the others, which shows that an unknown child is reported
    // active too.
    for (ULONG id : {0x56524B00u, 0x56524B01u, 0x56524B81u, 0x12345678u}) {
        auto r = request(IOCTL_VIDEO_GET_CHILD_STATE, &id, 4, 4);
        // An empty reply would read as 0 here, so this check also catches a request that returned
        // nothing.
        EXPECT_EQ(out_as<ULONG>(r), 1u) << std::hex << id;
    }
}
