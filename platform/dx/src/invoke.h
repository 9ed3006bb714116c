// How the runtime calls a driver's callback: the data block goes in guarded, and a busy answer is asked
// again while the caller said it waits.
#pragma once

#include <string>

#include "guarded.h"
#include "plat/dx.h"
#include "plat/nt.h"

namespace plat::dx {

template <typename T>
DWORD Runtime::invoke(const char* name, DWORD(APIENTRY* fn)(T*), T& data) {
    Guarded<T> block(data);
    const DWORD result = fn(block.get());
    block.check(name);
    data = *block.get();
    return result;
}

// The result of a callback that may be busy: `unhandled` when the driver does not handle it, its ddRVal
// otherwise. With `wait` the runtime spins on DDERR_WASSTILLDRAWING in steps of kBusyStepUs.
template <typename T>
HRESULT Runtime::invoke_waiting(const char* name, DWORD(APIENTRY* fn)(T*), T& data, bool wait, HRESULT unhandled) {
    constexpr uint64_t kBusyStepUs = 100;
    const T request = data;
    for (uint64_t waited = 0;; waited += kBusyStepUs) {
        data = request;
        if (invoke(name, fn, data) != DDHAL_DRIVER_HANDLED) return unhandled;
        if (data.ddRVal != DDERR_WASSTILLDRAWING || !wait) return data.ddRVal;
        if (waited >= kBusyLimitUs) {
            report(std::string(name) + ": still drawing after " + std::to_string(kBusyLimitUs / 1000) + " ms of waiting");
            return data.ddRVal;
        }
        plat::nt::advance_us(kBusyStepUs);
    }
}

}  // namespace plat::dx
