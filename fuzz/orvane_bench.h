// orvane's test fixture for a fuzz target.
#pragma once

#include "bench.h"
#include "orvane_adapter.h"
#include "video/orvane/tests/fixture.h"

namespace fuzz {

class OrvaneBench : public Bench<orvtest::Orvane> {
public:
    using Orvane::hwde;
    using Orvane::key;
    using Orvane::load;
    using Orvane::request;
    using Orvane::set_dword;
    using Orvane::set_rates;

    sim::orvane::Adapter& adapter(sim::orvane::Config config = {}) { return Orvane::adapter(orvane_config(std::move(config))); }

    // The adapter with its monitors unplugged: the load's DDC reads then end at the first address
    // byte instead of taking most of every input bit by bit (the EDID has its own target).
    sim::orvane::Adapter& adapter_without_monitors(sim::orvane::Config config = {}) {
        sim::orvane::Adapter& a = adapter(std::move(config));
        for (unsigned display : {8u, 4u, 2u}) a.monitor(display).set_present(false);
        return a;
    }
};

}  // namespace fuzz
