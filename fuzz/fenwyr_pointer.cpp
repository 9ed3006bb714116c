// Pointer shapes the engine hands a running fenwyr device: masks of any size and bits, hot spots and
// positions anywhere, any flags, colour or not, moves and hides, on a panel that expands the mode or
// pans a larger desktop, at any depth; then the display is composed with the cursor the chip shows.
#include <cstring>

#include "bench.h"
#include "display/fenwyr/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

// Sets up a board from the input, enables the device and sends up to 16 pointer requests, then has
// the miniport compose a frame. The inner block matters: device and driver are destroyed at its
// end, before the miniport is unplugged and the leftovers are checked.
void run(fuzz::Input& in) {
    static const ULONG kModes[][4] = {{640, 480, 8, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 60}, {1024, 768, 32, 43}};
    const ULONG* mode = kModes[in.u8() % 4];
    sim::fenwyr::Chip chip{sim::bus()};
    chip.set_retrace_poll(fuzz::kRetracePoll);
    sim::fenwyr::Miniport mp{chip};
    uint8_t board = in.u8();
    sim::fenwyr::MiniportConfig& k = mp.config();
    k.device_id = board & 1 ? 0x7F09 : 0x7F05;
    k.outputs = board & 2 ? 0x2 : 0;
    k.subsystem_vendor = board & 4 ? 0x10CF : 0;
    // Gives 1 to 3; the two-bit value 3 wraps to 0 and so gives 1 again.
    k.panel_mode = 1 + (board >> 3 & 3) % 3;
    k.expansion_h = in.u8() & 0xF, k.expansion_v = in.u8() & 0xF;
    k.panning.enabled = board >> 5 & 1;
    k.panning.width = in.u16() % 1200, k.panning.height = in.u16() % 1000;
    k.panning.x = in.u16() % 1100, k.panning.y = in.u16() % 900;
    const HANDLE kDriver = fenwyr::testing::kDriver;
    fuzz::plug_miniport(kDriver, mp);
    {
        plat::gdi::DisplayDriver driver;
        if (driver.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(driver, kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(mode[0], mode[1], mode[2], mode[3])) && device.enable_surface()) {
                SURFOBJ* screen = device.screen();
                for (int n = 0; n < 16 && !in.empty(); ++n) {
                    uint8_t op = in.u8();
                    // Read for each operation, even a mode switch that has no use for a position.
                    // The casts make 0xFFFF mean -1.
                    LONG x = static_cast<int16_t>(in.u16()), y = static_cast<int16_t>(in.u16());
                    if (op < 0x80) {
                        // A pointer mask stacks its AND and XOR halves, so cy is twice the
                        // pointer's height; odd values, down to 1, are allowed here too.
                        LONG cx = 1 + in.u8() % 80, cy = 1 + in.u8() % 140;
                        plat::gdi::Bitmap mask(cx, cy, BMF_1BPP);
                        for (LONG r = 0; r < cy; ++r) {
                            std::vector<uint8_t> bits = in.bytes(static_cast<size_t>((cx + 7) / 8));
                            // Near the end of the input a row may come back short or empty, so
                            // just the bytes received are copied.
                            if (!bits.empty()) std::memcpy(mask.row(r), bits.data(), bits.size());
                        }
                        // One row more than half the mask, so even cy = 1 gets a bitmap with a
                        // row.
                        plat::gdi::Bitmap color(cx, cy / 2 + 1, BMF_32BPP);
                        LONG xHot = static_cast<int8_t>(in.u8()), yHot = static_cast<int8_t>(in.u8());
                        FLONG fl = in.u8() & 0x1F;
                        DrvSetPointerShape(screen, mask.so(), (op & 1) ? color.so() : nullptr, nullptr, xHot, yHot, x, y,
                                           nullptr, fl);
                    } else if (op < 0xF0) {
                        // An x of -1 is the engine's way of asking to hide the pointer; y then
                        // carries no meaning.
                        DrvMovePointer(screen, op & 1 ? -1 : x, y, nullptr);
                    } else if (device.assert_mode(false)) {
                        device.assert_mode(true);
                    }
                }
                // Done while the device is still enabled, so the cursor is part of the picture.
                mp.frame();
            }
        }
    }
    plat::gdi::clear_miniport(kDriver);
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
