// The engine's device I/O control reaching a miniport under the port: one system buffer shared by
// input and output, the status and Information of the status block, and what the engine copies back.
#include <cstring>

#include "fixture.h"
#include "gdi/ddi.h"
#include "plat/gdi.h"
#include "plat/gdi_videoport.h"

namespace vptest {
namespace {

// The same value goes to the attach, the control calls and the clean-up, which ties them to one
// attachment.
const HANDLE kDriver = reinterpret_cast<HANDLE>(0xB41D);

class Bridge : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        add_display(3);
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        // Index 0 is the port's first device, so the miniport has to be loaded before the tests
        // send requests through the handle.
        plat::gdi::attach_video_port_device(kDriver, 0);
    }
    void TearDown() override { plat::gdi::clear_miniport(kDriver); }
};

TEST_F(Bridge, BufferedRequestSharesOneSystemBuffer) {
    // What the miniport saw, kept for checks after the call returns. The two pointers are only
    // compared, never followed; the input bytes are copied because the reply overwrites them.
    struct Seen {
        PVOID in = nullptr, out = nullptr;
        ULONG in_length = 0, out_length = 0;
        UCHAR first[4] = {};
    } seen;
    miniport().start_io = [&](Extension*, PVIDEO_REQUEST_PACKET rp) {
        seen = {rp->InputBuffer, rp->OutputBuffer, rp->InputBufferLength, rp->OutputBufferLength, {}};
        // Has to come before the memset: both pointers name the same buffer, so afterwards the
        // input bytes would be gone.
        std::memcpy(seen.first, rp->InputBuffer, 4);
        // The reply overwrites the input in place, as a buffered miniport's does.
        std::memset(rp->OutputBuffer, 0xA5, 6);
        rp->StatusBlock->Information = 6;
        rp->StatusBlock->Status = NO_ERROR;
        return (BOOLEAN)TRUE;
    };
    UCHAR in[4] = {1, 2, 3, 4}, out[8] = {};
    DWORD returned = 0;
    EXPECT_EQ(EngDeviceIoControl(kDriver, 0x23C000, in, 4, out, 8, &returned), (DWORD)NO_ERROR);
    // One buffer serves both directions, and it is not the caller's own. The two lengths still
    // arrive separately, 4 in and 8 out.
    EXPECT_EQ(seen.in, seen.out);
    EXPECT_NE(seen.in, static_cast<PVOID>(in));
    EXPECT_EQ(seen.in_length, 4u);
    EXPECT_EQ(seen.out_length, 8u);
    EXPECT_EQ(std::memcmp(seen.first, in, 4), 0);
    EXPECT_EQ(returned, 6u);
    EXPECT_EQ(out[5], 0xA5);
    EXPECT_EQ(out[6], 0);  // only Information bytes come back
    EXPECT_EQ(in[0], 1);   // the caller's input is not the system buffer
}

TEST_F(Bridge, RefusalReachesTheCallerWithNothingCopied) {
    miniport().start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        // Fills the buffer so that any copy back would show up in out, which must stay 0.
        std::memset(rp->OutputBuffer, 0x77, rp->OutputBufferLength);
        // Larger than the 4-byte output, yet with an error status it is neither copied by nor
        // returned as a count.
        rp->StatusBlock->Information = 24;
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return (BOOLEAN)TRUE;
    };
    UCHAR out[4] = {};
    // Starts at 9 to show that the failing call itself sets it to 0.
    DWORD returned = 9;
    EXPECT_EQ(EngDeviceIoControl(kDriver, 0x23C008, nullptr, 0, out, 4, &returned), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out[0], 0);
    ASSERT_EQ(plat::gdi::ioctl_calls(kDriver).size(), 1u);
    // A request the miniport refuses still counts as having reached it.
    EXPECT_TRUE(plat::gdi::ioctl_calls(kDriver)[0].reached_miniport);
}

TEST_F(Bridge, InformationBeyondTheOutputIsReportedAndCut) {
    miniport().start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        // Claims 64 bytes for a 4-byte output. The call still succeeds, but the count returned is
        // cut to 4 and the engine side records one error.
        rp->StatusBlock->Information = 64;
        rp->StatusBlock->Status = NO_ERROR;
        return (BOOLEAN)TRUE;
    };
    UCHAR out[4] = {};
    DWORD returned = 0;
    EXPECT_EQ(EngDeviceIoControl(kDriver, 0x23C00C, nullptr, 0, out, 4, &returned), (DWORD)NO_ERROR);
    EXPECT_EQ(returned, 4u);
    ASSERT_EQ(plat::gdi::errors().size(), 1u);
    plat::gdi::clear_errors();
}

TEST_F(Bridge, UnknownDeviceIsReported) {
    // Attaches the same handle again, now to an index with no device behind it. The failure shows
    // up in the port's reports, not in the engine's error list as in the test before.
    plat::gdi::attach_video_port_device(kDriver, 5);
    DWORD returned = 0;
    EXPECT_EQ(EngDeviceIoControl(kDriver, 0x23C00C, nullptr, 0, nullptr, 0, &returned), (DWORD)ERROR_DEV_NOT_EXIST);
    ASSERT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

}  // namespace
}  // namespace vptest
