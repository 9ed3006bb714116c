// A started device reached through the engine's escape path, with helpers that build the blocks of
// the control-configuration escape and the private interface.
#pragma once

#include <cstring>
#include <limits>

#include "fixture.h"
#include "../../sharedcore/tests/escape_calls.h"

namespace gastrel::testing {

class Escapes : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        configure();
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        for (const char* m : {"PM4 not enabled!", "uMXDCECI - bad rotation angle!"}) EXPECT_FALSE(printed(m)) << m;
        DeviceFixture::TearDown();
    }
    virtual void configure() {}

    using Answer = sharedcore::testing::Answer;
    Answer esc(ULONG iEsc, const std::vector<ULONG>& in, ULONG cbOut, size_t cbIn = std::numeric_limits<size_t>::max()) {
        return sharedcore::testing::esc(*device_, iEsc, in, cbOut, cbIn);
    }
    // A function of the private interface with its input block.
    Answer ci(ULONG code, const std::vector<ULONG>& words, ULONG cbOut) {
        return sharedcore::testing::control(*device_, code, words, cbOut);
    }
    static ULONG qs(ULONG status) { return 0x7FFFFFFFu ^ status; }
};

class SingleControllerEscapes : public Escapes {
protected:
    void configure() override {
        sim::gastrel::MiniportConfig c;
        c.second_controller = false;
        fresh(c);
    }
};

}  // namespace gastrel::testing
