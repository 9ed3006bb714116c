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
    plat::gdi::set_miniport(kDriver, [&](ULONG code, void* pin, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint8_t c = in.u8();
        bool takes_back_a_window = code == IOCTL_VIDEO_UNMAP_VIDEO_MEMORY || code == IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES;
        if ((c & 0xE0) == 0x20 && !takes_back_a_window)
            mp.fail(code, c & 1 ? sim::jorvak::kInsufficientBuffer : sim::jorvak::kInvalidParameter, 0, 1);
        uint32_t r = 0;
        uint32_t status = mp.request(code, pin, cb_in, out, cb_out, &r);
        // A window the miniport mapped is the driver's to unmap only when it learnt the address, and
        // one it failed to unmap stays mapped: neither is the driver's leak.
        bool hands_out_a_window = code == IOCTL_VIDEO_MAP_VIDEO_MEMORY || code == IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES;
        if ((c & 0x80) && !hands_out_a_window) {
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
        fuzz::list_modes(DrvGetModes, kDriver);
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2])) && device.enable_surface()) {
            fuzz::fill(device, {1, 1, 40, 30});
            if (device.assert_mode(false)) device.assert_mode(true);  // the driver may refuse to switch away
        }
    }
    plat::gdi::clear_miniport(kDriver);
    // Whatever the replies, the chip ran every command and the driver kept nothing.
    for (const std::string& f : chip.faults()) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (plat::nt::pool_live_bytes(ALLOC_TAG)) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    size_t left[] = {plat::gdi::live_surfaces(), plat::gdi::live_palettes(), plat::gdi::live_semaphores(),
                     plat::gdi::live_events(), mp.mappings()};
    const char* what[] = {"surfaces", "palettes", "semaphores", "events", "mappings"};
    bool kept = !chip.faults().empty() || plat::nt::pool_live_bytes(ALLOC_TAG);
    for (size_t i = 0; i < 5; ++i)
        if (left[i]) std::fprintf(stderr, "left: %zu %s\n", left[i], what[i]), kept = true;
    if (kept) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, enable); }
