// Sends the engine's contract probes (plat/gdi_probes.h) to a display driver: each on a device the
// caller makes fresh, each coming through as the contract says — refused with the engine's report, or
// handed on normalised without any fault reported by the engine, the bus or the models.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/gdi_probes.h"
#include "plat/testing/machine.h"

namespace plat::testing {

// Answers the call's result.
inline BOOL send_probe(const plat::gdi::Probe& probe, plat::gdi::DisplayDevice& device) {
    SCOPED_TRACE(probe.name);
    const BOOL result = probe.call(device);
    const std::vector<std::string> reports = take_reports();
    if (probe.refusal) {
        EXPECT_FALSE(result);
        EXPECT_EQ(reports, std::vector<std::string>{std::string("engine: ") + probe.refusal});
    } else {
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    return result;
}

// Every probe, each on a fresh device of `driver` kept in `device` and started by `start` (the device
// before it taken down); the engine calls only the entries a driver has. `faults` lets the chip model
// finish what it was given and answers what it met.
inline void send_every_probe(const plat::gdi::DisplayDriver& driver, HANDLE hDriver,
                             std::unique_ptr<plat::gdi::DisplayDevice>& device, const std::function<bool()>& start,
                             const std::function<std::vector<std::string>()>& faults) {
    for (const plat::gdi::Probe& probe : plat::gdi::contract_probes()) {
        if (!driver.entry(probe.entry)) continue;
        device = std::make_unique<plat::gdi::DisplayDevice>(driver, hDriver);
        ASSERT_TRUE(start()) << probe.name;
        send_probe(probe, *device);
        const std::vector<std::string> met = faults();
        EXPECT_TRUE(met.empty()) << probe.name << ": " << met.front();
    }
}

}  // namespace plat::testing
