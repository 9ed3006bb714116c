// fenwyr enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (configuration block, colour defaults, info, mode
// count, mode list and current mode) is rewritten, while the engine lists the modes, enables the
// device and its surface and switches away and back.
#include "bench.h"
#include "display/fenwyr/tests/fixture.h"
#include "display_bench.h"
#include "input.h"
#include "video/ioctl.h"

namespace {

bool carries_only_numbers(uint32_t code) {
    switch (code) {
    case 0x232018:  // configuration block
    case 0x2327EC:  // colour defaults
    case 0x232000:  // info
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
        return true;
    default:
        return false;
    }
}

void enable(fuzz::Input& in) {
    static const ULONG kModes[][4] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 32, 60}, {1024, 768, 16, 60}};
    const ULONG* mode = kModes[in.u8() % 4];
    sim::fenwyr::Chip chip{sim::bus()};
    chip.set_retrace_poll(fuzz::kRetracePoll);
    sim::fenwyr::Miniport mp{chip};
    const HANDLE kDriver = fenwyr::testing::kDriver;
    fuzz::plug_spoiled_miniport(kDriver, in, mp, carries_only_numbers);
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        fuzz::list_modes(DrvGetModes, kDriver);
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2], mode[3])) && device.enable_surface()) {
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
    // Whatever the replies, the chip saw no bad access and the driver kept nothing.
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, enable); }
