// A started device and the OpenGL client driver played through its command escape: blocks built
// word by word, contexts, command buffers and windows of the current process.
#pragma once

#include <cstring>

#include "jorvak/core/icd.h"
#include "jorvak/tests/device.h"
#include "jorvak/tests/words.h"

namespace jorvak::testing {

constexpr ULONG kOpenGlCmd = 0x1100;

inline std::vector<uint8_t> block(uint32_t command, size_t size,
                                  std::initializer_list<std::pair<size_t, uint32_t>> fields = {}) {
    std::vector<uint8_t> v(size);
    std::memcpy(v.data(), &command, 4);
    for (auto [at, value] : fields) std::memcpy(v.data() + at, &value, 4);
    return v;
}

class IcdFixture : public DeviceFixture {
protected:
    explicit IcdFixture(sim::jorvak::MiniportConfig mc = {}, ULONG bpp = 32) : DeviceFixture(mc) {
        EXPECT_TRUE(start(bpp == 16 ? 800 : 1024, bpp == 16 ? 600 : 768, bpp));
    }
    plat::gdi::DisplayDevice::EscapeResult cmd(const std::vector<uint8_t>& in, ULONG cb_out) {
        return device_->escape(kOpenGlCmd, in, cb_out);
    }
    uint32_t create_context() {
        auto r = cmd(block(111, 16), 4);
        EXPECT_EQ(r.result, 1u);
        return dword(r.out, 0);
    }
    ULONG contexts() const {
        ULONG n = 0;
        for (ICDCONTEXT* p = pdev()->pIcdContextList; p; p = p->pNext) ++n;
        return n;
    }
    // Command 103: {aligned, aligned, count, 1, raw} at out[1..5].
    std::vector<uint8_t> alloc_buffer(uint32_t n) {
        auto r = cmd(block(103, 28, {{0x10, n}, {0x14, 1}}), 32);
        EXPECT_EQ(r.result, 1u);
        return r.out;
    }
    ULONG free_buffer(uint32_t raw) { return cmd(block(104, 36, {{0x10, raw}, {0x1C, 1}}), 0).result; }

    // A window of the current process at `client` on the screen, seen through `visible`, that took
    // pixel format `format`.
    HWND open_window(uintptr_t id, RECTL client, std::vector<RECTL> visible = {}, LONG format = 2) {
        HWND hwnd = reinterpret_cast<HWND>(id);
        EXPECT_TRUE(plat::gdi::window_create(hwnd, client, visible.empty() ? std::vector<RECTL>{client} : visible));
        EXPECT_TRUE(device_->set_pixel_format(format, hwnd));
        return hwnd;
    }
    ICDWINDOW* record(HWND hwnd) const { return pIcdFindWindow(pdev(), ulAddr(hwnd)); }
    ULONG* client_state() const { return pdev()->pulHwLock; }
    // Command 110: the context bound to the window; the window's shared block.
    ULONG* bind(uint32_t context, HWND hwnd) {
        auto r = cmd(block(110, 24, {{0x10, ulAddr(hwnd)}, {0x14, context}}), 4);
        EXPECT_EQ(r.result, 1u);
        return pFromAddr<ULONG>(dword(r.out, 0));
    }
    // Command 116 for the context's window: {result, width, height, handle}.
    std::vector<uint8_t> buffers(uint32_t context, uint32_t flags, uint32_t cx, uint32_t cy, uint32_t buffer = 0,
                                 uint32_t no_pad = 0) {
        auto r = cmd(block(116, 40, {{0x10, cx}, {0x14, cy}, {0x18, flags}, {0x1C, buffer}, {0x20, context}, {0x24, no_pad}}),
                     16);
        EXPECT_EQ(r.result, 1u);
        return r.out;
    }
};

}  // namespace jorvak::testing
