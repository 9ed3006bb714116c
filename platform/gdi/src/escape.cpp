// A process's calls that reach the driver: escapes with engine copies of their buffers, and the
// pixel-format and swap calls on its windows.
#include <memory>

#include "engine.h"
#include "plat/gdi.h"

namespace plat::gdi {

DisplayDevice::EscapeResult DisplayDevice::escape(ULONG iEsc, const std::vector<uint8_t>& in, ULONG cbOut) {
    // Exact sizes, so a driver that reads or writes past them is caught.
    std::unique_ptr<uint8_t[]> input(in.empty() ? nullptr : new uint8_t[in.size()]);
    if (!in.empty()) std::copy(in.begin(), in.end(), input.get());
    std::unique_ptr<uint8_t[]> output(cbOut ? new uint8_t[cbOut]() : nullptr);
    EscapeResult r;
    SURFOBJ* pso = screen_;
    detail::UserModeCall from_user;
    r.result = call<PFN_DrvEscape>(INDEX_DrvEscape, pso, iEsc, static_cast<ULONG>(in.size()),
                                   static_cast<PVOID>(input.get()), cbOut, static_cast<PVOID>(output.get()));
    if (cbOut) r.out.assign(output.get(), output.get() + cbOut);
    detail::notify_new_windows();
    return r;
}

BOOL DisplayDevice::set_pixel_format(LONG iPixelFormat, HWND hwnd) {
    if (!screen_) return FALSE;  // no surface enabled: the engine makes no such call
    detail::UserModeCall from_user;
    BOOL b = call<PFN_DrvSetPixelFormat>(INDEX_DrvSetPixelFormat, screen_, iPixelFormat, hwnd);
    detail::notify_new_windows();
    return b;
}

BOOL DisplayDevice::swap_buffers(HWND hwnd) {
    WNDOBJ* pwo = screen_ ? detail::wndobj_of(hwnd, hdev()) : nullptr;
    if (!pwo) return FALSE;
    detail::UserModeCall from_user;
    return call<PFN_DrvSwapBuffers>(INDEX_DrvSwapBuffers, screen_, pwo);
}

}  // namespace plat::gdi
