// The machine around a fuzz input: put back to its start state before, and after, whatever the stand-ins
// and the bus saw go wrong (misuse, a hung wait, handles left open) is a finding that ends the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plat/testing/machine.h"
#include "sim/bus.h"

namespace fuzz {

// No target reads the bus's access log: recording every access would only slow the search.
inline const bool kBusLogOff = [] {
    sim::bus().set_logging_default(false);
    return true;
}();

inline void abort_on_machine_problems() {
    std::vector<std::string> problems = plat::testing::machine_problems();
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!problems.empty()) std::abort();
}

// A component's test fixture used outside the test runner: set up before an input, torn down after.
template <typename Fixture>
class Bench : public Fixture {
public:
    template <typename... Args>
    explicit Bench(Args&&... args) : Fixture(std::forward<Args>(args)...) {
        this->SetUp();
    }
    ~Bench() override {
        this->TearDown();
        abort_on_machine_problems();
    }
    void TestBody() override {}
};

}  // namespace fuzz
