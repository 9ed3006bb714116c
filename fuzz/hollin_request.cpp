// hollin's request dispatch: a started board answers a run of requests whose codes, buffer sizes and
// input bytes come from the input, as a display driver could send them through the video port. The
// first byte's bit 0 enables TV output with the add-on encoder on the board.
// The private requests name registry values, settings records, mode records and query blocks,
// layouts, list selectors, TV controls, registers, and addresses of memory to map, free or write
// into; AGP configuration takes none.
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
    // The private requests from here on take inputs up to 2 KB.
    0x232014, 0x23202C, 0x232030, 0x232034, 0x232038, 0x23203C, 0x232040, 0x232048, 0x23204C, 0x232050,
    0x232054, 0x232088, 0x23208C, 0x2320A4, 0x2320B4, 0x232110, 0x232114, 0x23211C, 0x232124, 0x232128,
    0x23214C, 0x232150, 0x232154, 0x23215C, 0x232180, 0x232184, 0x232188, 0x23218C, 0x232210,
    0x232028, 0x232044, 0x232070, 0x2320BC, 0x232160, 0x232164, 0x23221C, 0x232220, 0x232200,
    // TV output, hardware access and the services that hand memory out.
    0x2320D0, 0x2320D4, 0x2320D8, 0x2320DC, 0x2320E4, 0x2320E8, 0x2320EC, 0x2320F0, 0x2320F4, 0x2320FC,
    0x232100, 0x232104, 0x232168, 0x23216C, 0x232170, 0x232174, 0x232178, 0x23217C, 0x232234, 0x232108,
    0x23210C, 0x23223C, 0x2321D4, 0x2321D8, 0x2321C4, 0x232228, 0x23222C, 0x232238, 0x232240, 0x232244,
    0x232248, 0x23224C, 0x232250,
    // The emulated service calls, the grab interrupt, grab mode and the scaler flip.
    0x2321C0, 0x2321C8, 0x2321CC, 0x2321D0,
    // AGP configuration.
    0x2321DC,
    // Per-mode timings read, written and rewritten; the layout check and the nearest resolution.
    0x232204, 0x232208, 0x23220C, 0x232140, 0x232158,
    // Making a layout current, the modes read out of layouts, the display-start rewrite and the
    // custom-timing table.
    0x232144, 0x232148, 0x23206C, 0x2321E4, 0x232214, 0x232224, 0x232230,
    // Record expansion counted and listed, the display configurations, a record's modes counted
    // and numbered.
    0x232060, 0x232064, 0x232118, 0x232074, 0x232078,
};
constexpr size_t kFirstPrivate = 18;

void start(zantest::PortTest& bench, unsigned tv) {
    if (tv) {
        plat::nt::registry_set_dword(bench.key(), "Default.TV.Enable", 1);
        bench.start_with_tv(fuzz::hollin_board());
    } else {
        bench.start({fuzz::hollin_board()});
    }
}

void run(zantest::PortTest&, fuzz::Input& in) {
    in.u8();  // the machine's choice
    if (plat::videoport::device_count() != 1) return;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        size_t pick = in.u8() % std::size(kCodes);
        ULONG code = kCodes[pick];
        ULONG out = in.u16() % 4096;
        auto input = in.bytes(pick < kFirstPrivate ? in.u8() : in.u16() % 2048);
        plat::videoport::request(0, code, input, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::started_input<zantest::PortTest>(size && (data[0] & 1), start, run, data, size);
}
