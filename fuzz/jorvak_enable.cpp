// jorvak enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (the adapter information block, the mode count,
// mode list and current mode, registry values) is rewritten, while the engine lists the modes,
// enables the device and its surface, draws a fill and switches away and back.
#include "bench.h"
#include "display_bench.h"
#include "input.h"
#include "jorvak/core/entries.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"
#include "video/ioctl.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);

bool carries_only_numbers(uint32_t code) {
    switch (code) {
    case 0x232018:  // adapter information block
    case 0x23201C:  // registry value
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
        return true;
    default:
        return false;
    }
}

void enable(fuzz::Input& in) {
    static const ULONG kModes[][3] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}, {1400, 1050, 16}};
    const ULONG* mode = kModes[in.u8() % 4];
    sim::jorvak::Chip chip{sim::bus()};
    sim::jorvak::Miniport mp{sim::bus(), chip};
    fuzz::plug_spoiled_miniport(kDriver, in, mp, carries_only_numbers);
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        fuzz::list_modes(DrvGetModes, kDriver);
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2])) && device.enable_surface()) {
            plat::gdi::Brush b = plat::gdi::Brush::solid(0x123456);
            RECTL r = {1, 1, 40, 30};
            device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device.screen(), static_cast<SURFOBJ*>(nullptr),
                                       static_cast<SURFOBJ*>(nullptr), static_cast<CLIPOBJ*>(nullptr),
                                       static_cast<XLATEOBJ*>(nullptr), &r, static_cast<POINTL*>(nullptr),
                                       static_cast<POINTL*>(nullptr), b.get(), static_cast<POINTL*>(nullptr), ROP4{0xF0F0});
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
    // Whatever the replies, the chip ran every command and the driver kept nothing.
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG) || plat::gdi::live_events() || mp.mappings()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    enable(in);
    fuzz::abort_on_machine_problems();
    return 0;
}
