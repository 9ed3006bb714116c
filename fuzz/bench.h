// The machine around a fuzz input: put back to its start state before, and after, whatever the stand-ins
// and the bus saw go wrong (misuse, a hung wait, handles left open) is a finding that ends the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "input.h"
#include "plat/testing/machine.h"
#include "sim/bus.h"
#include "sim/clock.h"

namespace fuzz {

// No target reads the bus's access log: recording every access would only slow the search.
inline const bool kBusLogOff = [] {
    sim::bus().set_logging_default(false);
    return true;
}();

// The virtual time a chip model's retrace status read takes under the fuzzers: frame-period
// measurements and blank waits see the same bits in the same order in hundreds of reads a frame
// instead of thousands.
inline constexpr sim::Ticks kRetracePoll = 25 * sim::kTicksPerUs;

// The virtual time a command processor's (or a decoder engine's) status read takes under the fuzzers:
// a wait on a processor that never answers gives up after its second in a few thousand reads. Shorter than a vertical
// blank, so a wait that also reads the blank cannot step over it.
inline constexpr sim::Ticks kEnginePoll = 500 * sim::kTicksPerUs;

// The virtual time a read of mirrow's 48 kHz counter takes under the fuzzers: a wait for its next count
// (every codec access makes one) takes two or three reads instead of twenty-one, and no count is skipped.
// A read of the counter standing still (the link down) takes 1 us all the same.
inline constexpr sim::Ticks kCounterPoll = 10 * sim::kTicksPerUs;

inline void abort_on_machine_problems() {
    std::vector<std::string> problems = plat::testing::machine_problems();
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!problems.empty()) std::abort();
}

// What a target does with an input: a fresh machine (and driver, with `fresh`), the target's run on
// the input, then a stop on any problem the machine saw.
inline int machine_input(const uint8_t* data, size_t size, void (*run)(Input&), void (*fresh)() = nullptr) {
    Input in(data, size);
    plat::testing::reset_machine();
    if (fresh) fresh();
    run(in);
    abort_on_machine_problems();
    return 0;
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
