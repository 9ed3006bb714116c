// A started device reached through the engine's escape path, with helpers that build the blocks of
// the control-configuration escape and the private control interface.
#pragma once

#include <cstring>
#include <limits>
#include <string>

#include "fixture.h"
#include "../../sharedcore/tests/escape_calls.h"

namespace cordix::testing {

class Escapes : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        configure();
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        for (const char* m : {"PM4 not enabled!", "uMXDCECI - bad rotation angle!", "vDisableQSClient - client still has allocated blocks",
                              "vDisableQS - dTotalDMABlocks != 0, some blocks remaining?"})
            EXPECT_FALSE(printed(m)) << m;
        DeviceFixture::TearDown();
    }
    virtual void configure() {}

    using Answer = sharedcore::testing::Answer;
    Answer esc(ULONG iEsc, const std::vector<ULONG>& in, ULONG cbOut, size_t cbIn = std::numeric_limits<size_t>::max()) {
        return sharedcore::testing::esc(*device_, iEsc, in, cbOut, cbIn);
    }
    Answer control(ULONG code, const std::vector<ULONG>& words, ULONG cbOut) {
        return sharedcore::testing::control(*device_, code, words, cbOut);
    }
    // A function of the private control interface with its input block.
    Answer ci(ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return control(code, block, cbOut); }
};

class SingleControllerEscapes : public Escapes {
protected:
    void configure() override { mp_.config().second_controller = false; }
};

}  // namespace cordix::testing
