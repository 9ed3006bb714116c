// Escapes from a user-mode process into a running fenwyr device: codes from the table of known ones
// (or any code), input bytes of any length and content, outputs of any size, at any depth, with
// gamma switched on or not, on any family, TV encoder and active displays; the miniport answers the
// forwarded requests with replies of any length or refuses them, and the board raises hot-key
// events.
#include <cstring>

#include "bench.h"
#include "display/fenwyr/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

const ULONG kEscapes[] = {8,      0xC05,  0x2884, 0x3000, 0x3002, 0x3004, 0x300C, 0x4000, 0x4FF0,
                          0x4FF1, 0x4FF2, 0x6000, 0x6001, 0x9000, 0x9001, 0x9002, 0x9003, 0x9005};
// The private requests the escapes forward.
const uint32_t kForwarded[] = {0x230020, 0x232C08, 0xB00,    0x23260C, 0x232610, 0x23046C, 0x230470,
                               0x2327F8, 0x2327FC, 0x2327EC, 0x2327F0, 0x2327E8, 0x2327F4, 0x232020,
                               0x232404, 0x232C00, 0x232578, 0x2324D8, 0x232530, 0x23261C, 0x23258C,
                               0x232590, 0x232588, 0x23252C};

void run(fuzz::Input& in) {
    static const ULONG kModes[][3] = {{640, 480, 8}, {1024, 768, 16}, {1024, 768, 32}};
    const ULONG* mode = kModes[in.u8() % 3];
    sim::fenwyr::Chip chip{sim::bus()};
    chip.set_retrace_poll(fuzz::kRetracePoll);
    sim::fenwyr::Miniport mp{chip};
    static const uint32_t kFamilies[] = {0x7F03, 0x7F05, 0x7F07, 0x7F05};
    static const uint32_t kEncoders[] = {0, 0xB869, 0x7005, 0xB000};
    uint8_t board = in.u8();
    mp.config().family_id = kFamilies[board & 3];
    mp.config().encoder = kEncoders[board >> 2 & 3];
    mp.config().outputs = board >> 4;
    const HANDLE kDriver = fenwyr::testing::kDriver;
    fuzz::plug_miniport(kDriver, mp);
    {
        plat::gdi::DisplayDriver driver;
        if (driver.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(driver, kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2])) && device.enable_surface()) {
                for (int n = 0; n < 24 && !in.empty(); ++n) {
                    uint8_t op = in.u8();
                    if (op >= 0xE8 && op < 0xF0) {  // the board raises hot-key events and keys
                        chip.set_crtc(op & 1 ? 0xA1 : 0x52, in.u8());
                        continue;
                    }
                    if (op >= 0xF0) {  // the miniport changes its answer to one request
                        uint32_t code = kForwarded[in.u8() % std::size(kForwarded)];
                        if (op & 1) mp.fail(code, sim::fenwyr::kInvalidParameter, 0, 1);
                        else mp.serve(code, in.bytes(in.u16() % 400));
                        continue;
                    }
                    ULONG iEsc = op < std::size(kEscapes) ? kEscapes[op] : in.u32();
                    std::vector<uint8_t> bytes = in.bytes(in.u16() % 1100);
                    device.escape(iEsc, bytes, in.u16() % 1100);
                }
                if (device.assert_mode(false)) device.assert_mode(true);
            }
        }
    }
    plat::gdi::clear_miniport(kDriver);
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
