// jorvak enabled against a miniport whose replies the input spoils: a request fails, an answer is
// cut short, or a reply that carries only numbers (the adapter information block, the mode count,
// mode list and current mode, registry values) is rewritten, while the engine lists the modes,
// enables the device and its surface, draws a fill and switches away and back.
#include <cstring>

#include "bench.h"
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
    size_t refused_unmaps = 0;
    plat::gdi::set_miniport(kDriver, [&](ULONG code, void* pin, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint8_t c = in.u8();
        bool refuse = (c & 0xE0) == 0x20;
        if (refuse) mp.fail(code, c & 1 ? sim::jorvak::kInsufficientBuffer : sim::jorvak::kInvalidParameter, 0, 1);
        uint32_t r = 0;
        uint32_t status = mp.request(code, pin, cb_in, out, cb_out, &r);
        if (refuse && code == IOCTL_VIDEO_UNMAP_VIDEO_MEMORY) ++refused_unmaps;  // that mapping stays
        if (c & 0x80) {
            uint32_t whole = r;
            r = r * (c & 0x7F) / 128;
            // A map answered short tells the driver no address, so it cannot unmap: the miniport
            // that answered so mapped nothing.
            if (code == IOCTL_VIDEO_MAP_VIDEO_MEMORY && status == sim::jorvak::kNoError && r < whole && out) {
                uint32_t unmap[4] = {0, 0, 0, 0};
                std::memcpy(&unmap[3], static_cast<uint8_t*>(out) + 8, 4);
                mp.request(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, unmap, sizeof unmap, nullptr, 0, nullptr);
            }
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
    for (const std::string& f : chip.faults()) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (plat::nt::pool_live_bytes(ALLOC_TAG)) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    if (!chip.faults().empty() || plat::nt::pool_live_bytes(ALLOC_TAG) || plat::gdi::live_surfaces() ||
        plat::gdi::live_palettes() || plat::gdi::live_semaphores() || plat::gdi::live_events() ||
        mp.mappings() > refused_unmaps)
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
