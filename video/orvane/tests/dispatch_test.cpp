// Request dispatch: sizes, status codes and the short handlers.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

// Starts the driver on a default adapter with a single view and sets no mode, so tests see the
// state right after start-up unless they send a mode request themselves.
class Dispatch : public Orvane {
protected:
    void SetUp() override {
        Orvane::SetUp();
        adapter();
        set_rates("2D_BI01", "60.75");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    }
};

// The information field is listed separately because it cannot be derived from the output length:
// some requests report the size they need, others report 0.
struct ShortCase {
    ULONG code;
    ULONG in, out;      // the minimum lengths
    ULONG information;  // reported with the 122 answer
};

class ShortBuffers : public Dispatch, public ::testing::WithParamInterface<ShortCase> {};

// One byte short on either side answers 122 and writes nothing into the buffer.
TEST_P(ShortBuffers, OneByteShortAnswers122WithoutAReply) {
    const ShortCase& c = GetParam();
    // Side 0 shortens the input and side 1 the output, with the other length kept at its minimum,
    // so the refusal has one possible cause. A side whose minimum is 0 cannot be shortened and is
    // skipped.
    for (int side = 0; side < 2; ++side) {
        ULONG in = c.in, out = c.out;
        if (side == 0 && in) --in;
        else if (side == 1 && out) --out;
        else continue;
        // The filler makes an overwrite visible: input and output share one buffer, so after a
        // refusal the input bytes must still read 0xC5 and the rest 0.
        std::vector<uint8_t> input(in, 0xC5);
        auto r = request(c.code, input, out);
        EXPECT_EQ(r.status, ERROR_INSUFFICIENT_BUFFER) << std::hex << c.code << " side " << side;
        EXPECT_EQ(r.information, c.information) << std::hex << c.code;
        for (ULONG i = 0; i < r.buffer.size(); ++i)
            ASSERT_EQ(r.buffer[i], i < in ? 0xC5 : 0) << std::hex << c.code << " byte " << i;
    }
}

// A request with both lengths is tried twice. IOCTL_VIDEO_MAP_VIDEO_MEMORY runs with 3 bytes in
// and 16 out, then with 4 in and 15 out, and reports 16 both times. IOCTL_VIDEO_SET_CURRENT_MODE
// has no output and runs once, with 3 bytes in.
INSTANTIATE_TEST_SUITE_P(
    Requests, ShortBuffers,
    ::testing::Values(ShortCase{IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, 0, 8, 8},
                      ShortCase{IOCTL_VIDEO_QUERY_CURRENT_MODE, 0, 80, 80},
                      ShortCase{IOCTL_VIDEO_SET_CURRENT_MODE, 4, 0, 0},
                      ShortCase{IOCTL_VIDEO_SET_COLOR_REGISTERS, 8, 0, 0},
                      ShortCase{IOCTL_VIDEO_MAP_VIDEO_MEMORY, 4, 16, 16},
                      ShortCase{IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, 4, 0, 0},
                      ShortCase{IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, 0, 12, 12},
                      ShortCase{IOCTL_VIDEO_SHARE_VIDEO_MEMORY, 16, 12, 0},
                      ShortCase{IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, 16, 0, 0},
                      ShortCase{IOCTL_VIDEO_GET_CHILD_STATE, 4, 4, 0},
                      ShortCase{IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, 12, 4, 0},
                      ShortCase{IOCTL_VIDEO_SWITCH_DUALVIEW, 4, 0, 0},
                      ShortCase{IOCTL_VIDEO_QUERY_DEVICE_INFO, 0, 6, 6},
                      ShortCase{IOCTL_VIDEO_GET_DISPLAY_STATE, 4, 24, 24},
                      ShortCase{IOCTL_VIDEO_GET_GLOBAL_VARIABLE, 0, 4, 4},
                      ShortCase{IOCTL_VIDEO_QUERY_DUALVIEW_INFO, 0, 20, 20},
                      ShortCase{IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, 24, 24, 0},
                      ShortCase{IOCTL_VIDEO_DELETE_AGP_BUFFER, 24, 0, 0},
                      ShortCase{IOCTL_VIDEO_3D_BENCH_PAT, 0, 16, 16},
                      ShortCase{IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER, 0, 4, 4},
                      ShortCase{IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, 4, 0, 0}));

TEST_F(Dispatch, UnknownAndUnservedRequestsAnswerInvalidFunction) {
    for (ULONG code : {ULONG(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES), ULONG(IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES),
                       ULONG(IOCTL_VIDEO_SET_POWER_MANAGEMENT), ULONG(IOCTL_VIDEO_GET_POWER_MANAGEMENT), 0x232004ul,
                       0x23C014ul}) {
        // Sixteen bytes each way, to keep a length check from being the reason for the refusal.
        auto r = request(code, std::vector<uint8_t>(16, 0), 16);
        EXPECT_EQ(r.status, ERROR_INVALID_FUNCTION) << std::hex << code;
    }
    EXPECT_NE(plat::nt::debug_output().find("Fell through vga startIO routine - invalid command\n"), std::string::npos);
}

TEST_F(Dispatch, FixedRepliesCarryTheirExactSizes) {
    // The output buffer is larger than the reply on purpose: the information field must give the 8
    // bytes written, not the 64 offered.
    auto n = request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 64);
    EXPECT_EQ(n.information, 8u);
    auto modes = as<VIDEO_NUM_MODES>(n.output);
    EXPECT_EQ(modes.ModeInformationLength, 80u);
    EXPECT_EQ(modes.NumModes, hwde()->ulNumModes);
    auto g = request(IOCTL_VIDEO_GET_GLOBAL_VARIABLE, {}, 4);
    EXPECT_EQ(as<ULONG>(g.output), reinterpret_cast<ULONG_PTR>(hwde()->pGlobal));
    auto s = request(IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER, {}, 4);
    EXPECT_EQ(as<ULONG>(s.output), 1u);
    auto d = request(IOCTL_VIDEO_QUERY_DUALVIEW_INFO, {}, 20);
    auto dv = as<VIDEO_DUALVIEW_INFO>(d.output);
    // The fixture sets no DualView values and bDualView still reads 1, so this field does not tell
    // whether a second view exists. The view's role shows in the two fields that follow.
    EXPECT_EQ(dv.bDualView, 1u);
    EXPECT_EQ(dv.bSecondaryView, 0u);
    EXPECT_EQ(dv.bEngineOwner, 1u);
    // The reply lies over the start of the input, so the first four bytes must change from
    // 0x01010101 to 0. An untouched buffer would fail the check.
    auto v = request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, std::vector<uint8_t>(12, 1), 4);
    EXPECT_EQ(v.status, NO_ERROR);
    EXPECT_EQ(as<ULONG>(v.buffer), 0u);
}

TEST_F(Dispatch, DisplayStateOfOneViewOnCrt1) {
    auto r = request(IOCTL_VIDEO_GET_DISPLAY_STATE, bytes(ULONG(0)), 24);
    ASSERT_EQ(r.status, NO_ERROR);
    auto s = as<VIDEO_DISPLAY_STATE>(r.output);
    EXPECT_EQ(s.ulBridgeKind, 1u);
    // The BIOS reported no second device: CRT1 alone; no device is active before the first mode set.
    EXPECT_EQ(s.ulDevices, 0x20u);
    EXPECT_EQ(s.ulBandwidth, hwde()->usTotalBandwidth);
    EXPECT_EQ(s.ulMemoryClock, 143u);
}

// The bitmap height is normally worked out from the stride, so two cases need care: no mode at
// all, which is refused, and text mode, where the stride is 0 and the height falls back to 400
// lines.
TEST_F(Dispatch, CurrentModeBeforeAnyModeSetIsRefusedNotDividedByZero) {
    auto r = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 80);
    EXPECT_EQ(r.status, ERROR_INVALID_PARAMETER);
    // In text mode the stride is 0: the reply stays sound.
    ASSERT_EQ(request(IOCTL_VIDEO_RESET_DEVICE, {}, 0).status, NO_ERROR);
    auto t = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 80);
    ASSERT_EQ(t.status, NO_ERROR);
    auto mi = as<VIDEO_MODE_INFORMATION>(t.output);
    EXPECT_EQ(mi.ScreenStride, 0u);
    EXPECT_EQ(mi.VideoMemoryBitmapHeight, 400u);
    // Text mode has no entry in the mode table, so the index is all ones rather than a
    // valid-looking 0.
    EXPECT_EQ(mi.ModeIndex, 0xFFFFFFFFu);
}

// Builds a palette request: a 16-bit count, a 16-bit first index, then four bytes per entry,
// filled with 0x40. Clut(3, 0) is 4 + 4 * 3 = 16 bytes.
std::vector<uint8_t> Clut(USHORT count, USHORT first) {
    std::vector<uint8_t> b(4 + 4 * count, 0x40);
    std::memcpy(b.data(), &count, 2);
    std::memcpy(b.data() + 2, &first, 2);
    return b;
}

TEST_F(Dispatch, ColourRegistersCheckTheirRange) {
    // The palette has 256 entries, so first plus count may reach 256 but not pass it: 255 + 1 is
    // accepted and 255 + 2 refused. A count of 0 is refused as well.
    EXPECT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, Clut(1, 255), 0).status, NO_ERROR);
    EXPECT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, Clut(2, 255), 0).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, Clut(0, 0), 0).status, ERROR_INVALID_PARAMETER);
    // The count asks for 16 bytes and 15 are sent. This passes the fixed 8-byte minimum, so the
    // length has to be checked again against the count.
    auto shortInput = Clut(3, 0);
    shortInput.pop_back();
    EXPECT_EQ(request(IOCTL_VIDEO_SET_COLOR_REGISTERS, shortInput, 0).status, ERROR_INSUFFICIENT_BUFFER);
    // The values still come from the one accepted request, which shows that the three refused ones
    // left the saved palette alone.
    EXPECT_EQ(hwde()->usClutFirst, 255);
    EXPECT_EQ(hwde()->ClutCopy[255].Red, 0x40);
}

TEST_F(Dispatch, InterruptBufferKeepsItsPointerOnAShortInput) {
    UCHAR buf[2] = {0, 0x20};
    ULONG address = reinterpret_cast<ULONG_PTR>(buf);
    ASSERT_EQ(request(IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, bytes(address), 0).status, NO_ERROR);
    // Three bytes cannot hold the address. The refusal must come before the stored pointer is
    // changed, since the interrupt handler uses it.
    EXPECT_EQ(request(IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF, {1, 2, 3}, 0).status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(hwde()->pInterruptCmdBuf, buf);
}

TEST_F(Dispatch, PublicAccessRangesGiveOneEntryForTwelveBytesAndTwoForTwentyFour) {
    // Start-up has made mappings of its own, so the test counts from here.
    size_t before = plat::videoport::mappings().size();
    auto one = request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {}, 12);
    EXPECT_EQ(one.status, NO_ERROR);
    EXPECT_EQ(one.information, 12u);
    auto r = as<VIDEO_PUBLIC_ACCESS_RANGES>(one.output);
    EXPECT_EQ(r.VirtualAddress, sim::bus().window_named("orvane.mmio")->data());
    auto two = request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {}, 24);
    EXPECT_EQ(two.information, 24u);
    plat::videoport::fail_map_memory(1);
    auto failed = request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {}, 24);
    EXPECT_NE(failed.status, NO_ERROR);
    // One mapping from the first request and two from the second.
    EXPECT_EQ(plat::videoport::mappings().size(), before + 3);  // the failed pair's first mapping was undone
}

TEST_F(Dispatch, ShareVideoMemoryRefusesARangeBeyondTheView) {
    // With 32 MB the view ends at 0x2000000, and this range ends one byte past it. Taking one off
    // the size below makes it end exactly at the limit, which is accepted.
    VIDEO_SHARE_MEMORY s{(HANDLE)0x40, 0x1000, hwde()->ulMemorySize - 0x1000 + 1, nullptr};
    EXPECT_EQ(request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, bytes(s), 12).status, ERROR_INVALID_PARAMETER);
    s.ViewSize -= 1;
    auto ok = request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, bytes(s), 12);
    ASSERT_EQ(ok.status, NO_ERROR);
    auto info = as<VIDEO_SHARE_MEMORY_INFORMATION>(ok.output);
    EXPECT_EQ(info.SharedViewOffset, 0x1000u);
    // The address returned is the base of the frame buffer; the caller has to add SharedViewOffset
    // itself.
    EXPECT_EQ(info.VirtualAddress, model->frame_buffer().data());
    s.RequestedVirtualAddress = info.VirtualAddress;
    EXPECT_EQ(request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, bytes(s), 0).status, NO_ERROR);
}

// A delete is honoured only if the record matches a live allocation. The changed context, the
// changed page count and the zeroed record are refused, so the display driver must keep the reply
// and hand it back unaltered.
TEST_F(Dispatch, AgpBuffersAreAllocatedAndDeletedForTheDisplayDriver) {
    VIDEO_AGP_BUFFER b{};
    b.ulPages = 4;
    b.jCacheType = 1;
    auto r = request(IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, bytes(b), 24);
    ASSERT_EQ(r.status, NO_ERROR);
    auto got = as<VIDEO_AGP_BUFFER>(r.output);
    EXPECT_NE(got.ulPhysical, 0u);
    EXPECT_NE(got.ulVirtual, 0u);
    EXPECT_EQ(plat::videoport::agp_committed_pages(), 4u);
    // Contexts the driver never handed out, or a buffer already deleted, release nothing.
    VIDEO_AGP_BUFFER forged = got;
    forged.ulVirtualContext ^= 0x1000;
    EXPECT_EQ(request(IOCTL_VIDEO_DELETE_AGP_BUFFER, bytes(forged), 0).status, ERROR_INVALID_PARAMETER);
    forged = got;
    forged.ulPages = 1;
    EXPECT_EQ(request(IOCTL_VIDEO_DELETE_AGP_BUFFER, bytes(forged), 0).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request(IOCTL_VIDEO_DELETE_AGP_BUFFER, std::vector<uint8_t>(24, 0), 0).status, ERROR_INVALID_PARAMETER);
    ASSERT_EQ(request(IOCTL_VIDEO_DELETE_AGP_BUFFER, bytes(got), 0).status, NO_ERROR);
    EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
    // The same record was valid a moment ago. A successful delete must also forget the allocation,
    // or this would release it twice.
    EXPECT_EQ(request(IOCTL_VIDEO_DELETE_AGP_BUFFER, bytes(got), 0).status, ERROR_INVALID_PARAMETER);
    b.jCacheType = 3;  // no such caching type
    EXPECT_EQ(request(IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, bytes(b), 24).status, ERROR_INVALID_PARAMETER);
    // The refused caching type must not leave physical pages reserved behind it.
    EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
    b.jCacheType = 1;
    plat::videoport::set_agp_available(false);
    // Without AGP the request is answered as unsupported, which sets it apart from the
    // bad-argument answer above.
    EXPECT_EQ(request(IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, bytes(b), 24).status, ERROR_INVALID_FUNCTION);
}

TEST_F(Dispatch, VideoParametersQueryTheTvState) {
    VIDEOPARAMETERS vp{};
    vp.dwCommand = VP_COMMAND_GET;
    auto r = request(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, bytes(vp), sizeof(vp));
    ASSERT_EQ(r.status, NO_ERROR);
    auto got = as<VIDEOPARAMETERS>(r.output);
    // With no TV active, the reply flags both fields as valid (1 | 2 = 3) and describes plain VGA
    // graphics.
    EXPECT_EQ(got.dwFlags, 3u);
    EXPECT_EQ(got.dwMode, 1u);
    EXPECT_EQ(got.dwTVStandard, 0x8000u);
    // Set directly in the extension, to avoid a mode set. TV as the sole active device gives
    // playback mode alone, 2; TV together with another device would give 1 | 2 = 3. A nonzero
    // usTvStandard selects PAL-M.
    hwde()->ulActiveDisplayConfig = DEV_TV;
    hwde()->usTvStandard = 1;
    got = as<VIDEOPARAMETERS>(request(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, bytes(vp), sizeof(vp)).output);
    EXPECT_EQ(got.dwMode, 2u);
    EXPECT_EQ(got.dwTVStandard, 0x40u);
    vp.dwCommand = 7;
    EXPECT_EQ(request(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, bytes(vp), sizeof(vp)).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, {1, 0}, 2).status, ERROR_INSUFFICIENT_BUFFER);
    hwde()->jBridgeKind = 2;  // not served: left as sent
    vp.dwCommand = VP_COMMAND_GET;
    auto untouched = request(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, bytes(vp), sizeof(vp));
    EXPECT_EQ(untouched.status, NO_ERROR);
    // The status is NO_ERROR here too, so a caller can tell an unserved request only by the
    // information field of 0 and its unchanged record.
    EXPECT_EQ(untouched.information, 0u);
    EXPECT_EQ(as<VIDEOPARAMETERS>(untouched.buffer).dwFlags, 0u);
}

}  // namespace
}  // namespace orvtest
