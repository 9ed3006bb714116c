// orvane's test fixture for a fuzz target: the video port's and the bus's complaints (a reply past its
// buffer, an access outside the device) end the run as findings.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "video/orvane/tests/fixture.h"

namespace fuzz {

class OrvaneBench : public Bench<orvtest::Orvane> {
public:
    ~OrvaneBench() override {
        for (auto& r : plat::videoport::reports()) std::fprintf(stderr, "video port: %s\n", r.c_str());
        for (auto& r : sim::bus().reports()) std::fprintf(stderr, "bus: %s\n", r.c_str());
        if (!plat::videoport::reports().empty() || !sim::bus().reports().empty()) std::abort();
    }
    using Orvane::adapter;
    using Orvane::load;
    using Orvane::request;
    using Orvane::set_rates;
};

}  // namespace fuzz
