// hollin's request dispatch: a started board answers a run of requests whose codes, buffer sizes and
// input bytes come from the input, as a display driver could send them through the video port. The
// first byte's bit 0 enables TV output with the add-on encoder on the board.
#include "bench.h"
#include "hollin_bench.h"
#include "input.h"
#include "nt/registry.h"
#include "plat/nt.h"
#include "video/hollin/miniport/tests/port.h"

namespace {

const ULONG kCodes[] = {
    IOCTL_VIDEO_QUERY_AVAIL_MODES, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_CURRENT_MODE,
    IOCTL_VIDEO_SET_CURRENT_MODE, IOCTL_VIDEO_RESET_DEVICE, IOCTL_VIDEO_SET_COLOR_REGISTERS,
    IOCTL_VIDEO_SET_COLOR_LUT_DATA, IOCTL_VIDEO_MAP_VIDEO_MEMORY, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY,
    IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, IOCTL_VIDEO_SHARE_VIDEO_MEMORY,
    IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, IOCTL_VIDEO_GET_CHILD_STATE, IOCTL_VIDEO_SAVE_HARDWARE_STATE,
    IOCTL_VIDEO_ENABLE_VDM, 0x232004, 0x23200C,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    bool tv = in.u8() & 1;
    fuzz::Bench<zantest::PortTest> bench;
    if (tv) {
        plat::nt::registry_set_dword(bench.key(), "Default.TV.Enable", 1);
        bench.start_with_tv(fuzz::hollin_board());
    } else {
        bench.start({fuzz::hollin_board()});
    }
    if (plat::videoport::device_count() != 1) return 0;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        ULONG code = kCodes[in.u8() % std::size(kCodes)];
        ULONG out = in.u16() % 4096;
        auto input = in.bytes(in.u8());
        plat::videoport::request(0, code, input, out);
    }
    return 0;
}
