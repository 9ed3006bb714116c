// orvane's request dispatch: a loaded adapter answers a run of requests whose codes, buffer sizes and
// input bytes come from the input, as a display driver could send them through the video port.
#include "input.h"
#include "orvane_bench.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::OrvaneBench bench;
    bench.adapter_without_monitors();
    bench.set_rates("2D_BI01", "60.75");
    bench.set_rates("2D_BI11", "60.75");
    if (bench.load() != STATUS_SUCCESS) return 0;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        ULONG code = kCodes[in.u8() % std::size(kCodes)];
        ULONG out = in.u16() % 2048;
        bench.request(code, in.bytes(in.u8()), out);
    }
    return 0;
}
