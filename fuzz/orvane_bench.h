// orvane's test fixture for a fuzz target.
#pragma once

#include "bench.h"
#include "video/orvane/tests/fixture.h"

namespace fuzz {

class OrvaneBench : public Bench<orvtest::Orvane> {
public:
    using Orvane::adapter;
    using Orvane::hwde;
    using Orvane::key;
    using Orvane::load;
    using Orvane::request;
    using Orvane::set_dword;
    using Orvane::set_rates;
};

}  // namespace fuzz
