// orvane's request dispatch: a loaded adapter answers a run of requests whose codes, buffer sizes and
// input bytes come from the input, as a display driver could send them through the video port.
#include <cstdio>
#include <cstdlib>

#include "input.h"
#include "video/orvane/tests/fixture.h"

namespace {

const ULONG kCodes[] = {
    IOCTL_VIDEO_QUERY_AVAIL_MODES, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_CURRENT_MODE,
    IOCTL_VIDEO_SET_CURRENT_MODE, IOCTL_VIDEO_RESET_DEVICE, IOCTL_VIDEO_SET_COLOR_REGISTERS,
    IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, IOCTL_VIDEO_MAP_VIDEO_MEMORY, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY,
    IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY,
    IOCTL_VIDEO_GET_CHILD_STATE, IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, IOCTL_VIDEO_SWITCH_DUALVIEW,
    IOCTL_VIDEO_QUERY_DEVICE_INFO, IOCTL_VIDEO_VB_CONTROL, IOCTL_VIDEO_GET_DISPLAY_STATE,
    IOCTL_VIDEO_GET_GLOBAL_VARIABLE, IOCTL_VIDEO_QUERY_DUALVIEW_INFO, IOCTL_VIDEO_ALLOCATE_AGP_BUFFER,
    IOCTL_VIDEO_DELETE_AGP_BUFFER, IOCTL_VIDEO_3D_BENCH_PAT, IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER,
    IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF,
};

class Harness : public orvtest::Orvane {
public:
    void TestBody() override {}
    void run(fuzz::Input& in) {
        SetUp();
        adapter();
        set_rates("2D_BI01", "60.75");
        set_rates("2D_BI11", "60.75");
        if (load() == STATUS_SUCCESS) {
            for (int n = 0; n < 16 && !in.empty(); ++n) {
                ULONG code = kCodes[in.u8() % std::size(kCodes)];
                ULONG out = in.u16() % 2048;
                std::vector<uint8_t> input = in.bytes(in.u8());
                request(code, input, out);
            }
        }
        // The port's and the bus's complaints are findings: a reply past its buffer, a bad access.
        for (auto& r : plat::videoport::reports()) std::fprintf(stderr, "video port: %s\n", r.c_str());
        for (auto& r : sim::bus().reports()) std::fprintf(stderr, "bus: %s\n", r.c_str());
        if (!plat::videoport::reports().empty() || !sim::bus().reports().empty()) std::abort();
        TearDown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Harness().run(in);
    return 0;
}
