// fenwyr enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (configuration block, colour defaults, info, mode
// count, mode list and current mode) is rewritten, while the engine lists the modes, enables the
// device and its surface and switches away and back.
#include <cstring>

#include "bench.h"
#include "display/fenwyr/tests/fixture.h"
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
    sim::fenwyr::Miniport mp{chip};
    const HANDLE kDriver = fenwyr::testing::kDriver;
    plat::gdi::set_miniport(kDriver, [&](ULONG code, void* pin, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint8_t c = in.u8();
        if ((c & 0xE0) == 0x20) mp.fail(code, c & 1 ? sim::fenwyr::kInsufficientBuffer : sim::fenwyr::kInvalidParameter, 0, 1);
        uint32_t r = 0;
        uint32_t status = mp.request(code, pin, cb_in, out, cb_out, &r);
        if (c & 0x80) {
            r = r * (c & 0x7F) / 128;
        } else if ((c & 0x40) && carries_only_numbers(code) && out) {
            std::vector<uint8_t> b = in.bytes(std::min<uint32_t>(r, cb_out));
            if (!b.empty()) std::memcpy(out, b.data(), b.size());
        }
        *ret = r;
        return static_cast<DWORD>(status);
    });
    plat::gdi::DisplayDriver driver;
    if (driver.enable(DrvEnableDriver)) {
        ULONG cj = DrvGetModes(kDriver, 0, nullptr);
        std::vector<DEVMODEW> modes(std::min<ULONG>(cj, 64 * sizeof(DEVMODEW)) / sizeof(DEVMODEW));
        if (!modes.empty()) DrvGetModes(kDriver, static_cast<ULONG>(modes.size() * sizeof(DEVMODEW)), modes.data());
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2], mode[3])) && device.enable_surface()) {
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
    // Whatever the replies, the chip saw no bad access and the driver kept nothing.
    for (const std::string& f : chip.faults()) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (plat::nt::pool_live_bytes(ALLOC_TAG)) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    if (!chip.faults().empty() || plat::nt::pool_live_bytes(ALLOC_TAG) || plat::gdi::live_surfaces() ||
        plat::gdi::live_palettes() || plat::gdi::live_semaphores())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    enable(in);
    fuzz::abort_on_machine_problems();
    return 0;
}
