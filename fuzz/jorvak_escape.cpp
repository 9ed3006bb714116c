// Escapes from a user-mode process into a running jorvak device (fuzz::run_escapes): codes, input
// bytes and lengths, output sizes; a miniport that may answer a utility or setting request short. Then
// the OpenGL client driver's command blocks: any command, size and field, with the contexts, buffers,
// window, buffer and mapping answers handed out so far (a process keeps the views it was given in its
// own memory, which command 101 may name), from this process or a second one that may end; the
// window taking a pixel format, changing its region, swapping with any words in its shared block, and
// going away.
// Whatever comes in, the chip sees no bad access and the device's teardown leaves nothing behind.
#include <cstring>

#include "bench.h"
#include "display_bench.h"
#include "input.h"
#include "jorvak/core/icd.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);

// Block words equal to these become the last context or command buffer handed out, or `user`.
constexpr uint32_t kContextWord = 0x43434343, kBufferWord = 0x42424242, kWindowWord = 0x57575757,
                   kAnswerWord = 0x41414141, kMappingWord = 0x4D4D4D4D, kMapHandleWord = 0x4A4A4A4A;
constexpr uintptr_t kWindow = 0x57;
// Operations other than a command block.
constexpr uint8_t kOpenWindow = 0xFE, kSwap = 0xFD, kRegion = 0xFC, kCloseWindow = 0xFB, kWriteShared = 0xFA,
                  kWriteClientState = 0xF9;
constexpr uint32_t kIcdCommands[] = {100, 101, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 116, 119, 121, 122};
constexpr uint32_t kIcdSizes[] = {16, 20, 24, 28, 32, 36, 40};

// A window of the current process: opened with a pixel format, given a region, swapped, closed.
// The blocks the client writes: a window's shared block and the client state (from commands 110, 102).
struct Blocks {
    ULONG* shared = nullptr;
    ULONG* state = nullptr;
};

bool window_op(plat::gdi::DisplayDevice& device, fuzz::Input& in, uint8_t op, Blocks& b, uint32_t answer) {
    HWND hwnd = reinterpret_cast<HWND>(kWindow);
    switch (op) {
    case kOpenWindow: {
        LONG x = in.u8(), y = in.u8();
        plat::gdi::window_create(hwnd, {x, y, x + 200, y + 150}, {{x, y, x + 120, y + 150}, {x + 120, y, x + 200, y + 60}});
        device.set_pixel_format(in.u8() % 4, hwnd);
        return true;
    }
    case kSwap: device.swap_buffers(hwnd); return true;
    case kRegion: {
        LONG x = static_cast<int16_t>(in.u16()), y = static_cast<int16_t>(in.u16());
        plat::gdi::window_update(hwnd, {x, y, x + in.u8(), y + in.u8()}, {{x, y, x + 40, y + 30}});
        return true;
    }
    case kCloseWindow:
        plat::gdi::window_destroy(hwnd);
        b.shared = nullptr;
        return true;
    case kWriteShared: {
        uint8_t i = in.u8() % (ICDSHARED_SIZE / 4);
        uint32_t w = in.u32();
        if (b.shared) b.shared[i] = w == kAnswerWord ? answer : w;
        return true;
    }
    case kWriteClientState: {
        uint8_t i = in.u8() % (CLIENTSTATE_SIZE / 4);
        uint32_t w = in.u32();
        if (b.state) b.state[i] = w;
        return true;
    }
    default: return false;
    }
}

void run_opengl(plat::gdi::DisplayDevice& device, fuzz::Input& in, void* const self_user) {
    uint32_t context = 0, buffer = 0, answer = 0, mapping = 0, map_handle = 0;
    uint8_t views[32] = {};  // the last views shared, which a second process may name too
    Blocks blocks;
    ULONG self = plat::gdi::current_process(), other = 0;
    void* user = self_user;
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        uint8_t op = in.u8();
        if (op == 0xFF) {  // the second process starts, or ends with what it holds
            if (other) {
                plat::gdi::process_enter(self);
                plat::gdi::process_destroy(other);
                other = 0;
                user = self_user;
            } else {
                other = plat::gdi::process_create();
                plat::gdi::process_enter(other);
                user = plat::gdi::user_alloc(other, 512);
                std::memcpy(user, views, sizeof views);
            }
            blocks.shared = nullptr;
            continue;
        }
        if (window_op(device, in, op, blocks, answer)) continue;
        uint32_t command = op < 0x80 ? kIcdCommands[op % std::size(kIcdCommands)] : in.u32();
        uint8_t size = in.u8();
        std::vector<uint8_t> block(size < 0xC0 ? kIcdSizes[size % std::size(kIcdSizes)] : size - 0xC0);
        if (block.size() >= 4) std::memcpy(block.data(), &command, 4);
        for (size_t i = 16; i + 4 <= block.size(); i += 4) {
            uint32_t w = in.u32();
            if (w == kContextWord) w = context;
            else if (w == kBufferWord) w = buffer;
            else if (w == kWindowWord) w = static_cast<uint32_t>(kWindow);
            else if (w == kAnswerWord) w = answer;
            else if (w == kMappingWord) w = mapping;
            else if (w == kMapHandleWord) w = map_handle;
            else if (w == fuzz::kUserWord) w = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
            std::memcpy(&block[i], &w, 4);
        }
        ULONG cbOut = in.u8() % 40;
        auto r = device.escape(0x1100, block, cbOut);
        if (command == 111 && r.result == 1 && r.out.size() >= 4) std::memcpy(&context, r.out.data(), 4);
        if (command == 103 && r.result == 1 && r.out.size() >= 24) std::memcpy(&buffer, r.out.data() + 20, 4);
        if (command == 116 && r.result == 1 && r.out.size() >= 16) std::memcpy(&answer, r.out.data() + 12, 4);
        if (command == 100 && r.out.size() >= sizeof views) {
            std::memcpy(views, r.out.data(), sizeof views);
            std::memcpy(user, views, sizeof views);
        }
        if ((command == 109 || command == 102) && r.result == 1 && r.out.size() >= 12) {
            std::memcpy(&mapping, r.out.data(), 4);
            std::memcpy(&map_handle, r.out.data() + (command == 109 ? 4 : 8), 4);
        }
        uint32_t a = 0;
        if (r.result == 1 && r.out.size() >= 4) std::memcpy(&a, r.out.data(), 4);
        if (command == 110 && a) blocks.shared = reinterpret_cast<ULONG*>(static_cast<uintptr_t>(a));
        if (command == 102 && a) blocks.state = reinterpret_cast<ULONG*>(static_cast<uintptr_t>(a));
    }
    if (other) {
        plat::gdi::process_enter(self);
        plat::gdi::process_destroy(other);
    }
}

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
            if (device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) && device.enable_surface()) {
                fuzz::run_escapes(device, in, user);
                run_opengl(device, in, user);
            }
        }
    }
    plat::gdi::clear_miniport(kDriver);
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
    fuzz::abort_on_unexpected_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
