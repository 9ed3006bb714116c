// Calls the real engine never makes, sent through DisplayDevice::call: each shows that the engine's
// contract (CONTRACT.md) refuses it or normalises it before a driver is entered. The engine's tests
// send them to a driver that records what it receives; each display driver's tests send them to the
// driver itself on a fresh device, which must come through without a fault.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "plat/gdi.h"

namespace plat::gdi {

struct Probe {
    const char* name;
    ULONG entry;  // the entry point's index
    // The engine's report when it refuses the call (the call answers FALSE); nullptr when it passes
    // the call on normalised, or answers TRUE without the driver because nothing is left to draw.
    const char* refusal;
    bool reaches_driver;
    std::optional<RECTL> target;   // the target rectangle the driver receives
    std::optional<POINTL> source;  // the source point it receives
    // Sends the call to a device whose surface is enabled; answers the call's result.
    std::function<BOOL(DisplayDevice&)> call;
};

// The probes, for a screen at least 256 x 256 pixels.
const std::vector<Probe>& contract_probes();

}  // namespace plat::gdi
