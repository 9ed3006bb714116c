// Escapes from a user-mode process into a running jorvak device (fuzz::run_escapes): codes, input
// bytes and lengths, output sizes; a miniport that may answer a utility or setting request short. Whatever comes
// in, the chip sees no bad access and the device's teardown leaves nothing behind.
#include "bench.h"
#include "display_bench.h"
#include "input.h"
#include "jorvak/core/entries.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);

void run(fuzz::Input& in) {
    sim::jorvak::Chip chip{sim::bus()};
    sim::jorvak::MiniportConfig mc;
    mc.dual_view = in.u8() & 1;
    mc.gamma = in.u8() & 1;
    // Display-utility and setting answers of any length.
    std::vector<uint8_t> answer = in.bytes(in.u8() % 24);
    mc.answers[0x232594] = answer;
    mc.answers[0x230000 | 0x92A << 2] = answer;
    mc.answers[0x230000 | 0x930 << 2] = answer;
    sim::jorvak::Miniport mp{sim::bus(), chip, mc};
    fuzz::plug_miniport(kDriver, mp);
    auto* user = static_cast<uint8_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 512));
    {
        plat::gdi::DisplayDriver drv;
        if (drv.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(drv, kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) && device.enable_surface())
                fuzz::run_escapes(device, in, user);
        }
    }
    plat::gdi::clear_miniport(kDriver);
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
    fuzz::abort_on_unexpected_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    run(in);
    fuzz::abort_on_machine_problems();
    return 0;
}
