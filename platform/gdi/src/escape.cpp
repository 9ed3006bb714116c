// The engine's escape path: a process's escape reaches the driver with engine copies of its buffers.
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

}  // namespace plat::gdi
