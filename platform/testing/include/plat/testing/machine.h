// One fixture for every component's tests. Before a test it puts every stand-in and the simulated
// machine back to the start state, always in the same order; at the end it fails the test on any
// misuse a stand-in or the bus reported, on a hung wait, and on handles or threads left open.
// Models and drivers a derived fixture holds as members are made after the reset and gone before
// the check, so their order is fixed too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat::testing {

// Every stand-in, then the bus and the clock, back to the start state.
void reset_machine();
// What went wrong so far, one line each, prefixed by who saw it; empty when all is well.
std::vector<std::string> machine_problems();
// The misuse reports so far, which then no longer fail the test: for a test that provokes one.
// Open handles and threads are state, not reports, and stay.
std::vector<std::string> take_reports();

class Machine : public ::testing::Test {
protected:
    Machine() { reset_machine(); }
    ~Machine() override { restart(); }
    // Fails the test on what went wrong so far, then starts again from a fresh machine: for a
    // table of cases that each want one.
    static void restart();
};

}  // namespace plat::testing
