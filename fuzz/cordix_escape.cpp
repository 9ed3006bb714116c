// Escapes from a user-mode process into a running cordix device: codes from the table of known ones
// (or any code), input bytes of any length and content, outputs of any size. Words of the input may
// name the last client and list the driver handed out, or a block of the process's own memory, so
// the fuzzer reaches the paths past the handle and pointer checks.
#include <cstring>
#include <string>

#include "bench.h"
#include "display/cordix/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

constexpr uint32_t kClientWord = 0x48484848, kListWord = 0x4C4C4C4C, kUserWord = 0x55555555;

const ULONG kEscapes[] = {8,      0xFA0,  0x1100, 0x1101, 0x1102, 0x3737, 0x7306, 0x40001, 0xF000, 0xF001,
                          0xF002, 0xF003, 0xF004, 0xF005, 0xF006, 0xF007, 0xF008, 0xF009,  0xF00A, 0xF00B};

// What the engine reports when a driver passes on a caller's handle that names nothing; the real
// engine just answers NULL.
bool expected_report(const std::string& r) {
    return r.find("EngLockSurface: unknown surface") != std::string::npos ||
           r.find("EngCreateWnd: unknown surface or window") != std::string::npos;
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    mp.config().registry[u"Setting"] = {'1', 0};
    const HANDLE kDriver = cordix::testing::kDriver;
    fuzz::plug_miniport(kDriver, mp);
    plat::gdi::window_create(reinterpret_cast<HWND>(0x77), {0, 0, 64, 64}, {{0, 0, 32, 64}, {40, 0, 64, 20}});
    auto* user = static_cast<uint8_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 512));
    std::memcpy(user, u"Setting", 16);
    {
        plat::gdi::DisplayDriver driver;
        if (driver.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(driver, kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) && device.enable_surface()) {
                uint32_t client = 0, list = 0;
                for (int n = 0; n < 24 && !in.empty(); ++n) {
                    uint8_t op = in.u8();
                    ULONG iEsc = op < std::size(kEscapes) ? kEscapes[op] : in.u32();
                    std::vector<uint8_t> bytes = in.bytes(in.u16() % 600);
                    ULONG cbOut = in.u16() % 1100;
                    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                        uint32_t w;
                        std::memcpy(&w, &bytes[i], 4);
                        if (w == kClientWord) w = client;
                        else if (w == kListWord) w = list;
                        else if (w == kUserWord) w = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
                        std::memcpy(&bytes[i], &w, 4);
                    }
                    auto r = device.escape(iEsc, bytes, cbOut);
                    if (iEsc == 0xF004 && r.result == 0x7FFFFFFF) std::memcpy(&client, r.out.data(), 4);
                    if (iEsc == 0xF001 && r.result == 0x7FFFFFFF) std::memcpy(&list, r.out.data() + 16, 4);
                }
            }
        }
    }
    plat::gdi::clear_miniport(kDriver);
    for (const std::string& r : plat::testing::take_reports())
        if (!expected_report(r)) {
            std::fprintf(stderr, "%s\n", r.c_str());
            std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    cordix::testing::vFreshDriver();
    run(in);
    fuzz::abort_on_machine_problems();
    return 0;
}
