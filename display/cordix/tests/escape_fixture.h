// A started device reached through the engine's escape path, with helpers that build the blocks of
// the control-configuration escape and the private control interface.
#pragma once

#include <cstring>
#include <limits>
#include <string>

#include "fixture.h"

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

    struct Answer {
        ULONG result;
        std::vector<ULONG> out;
    };
    // An escape with the words of `in` (its first cbIn bytes; all of them by default) and an output
    // of cbOut bytes, read back as words.
    Answer esc(ULONG iEsc, const std::vector<ULONG>& in, ULONG cbOut,
               size_t cbIn = std::numeric_limits<size_t>::max()) {
        std::vector<uint8_t> bytes(in.size() * 4);
        if (!in.empty()) std::memcpy(bytes.data(), in.data(), bytes.size());
        if (cbIn < bytes.size()) bytes.resize(cbIn);
        auto r = device_->escape(iEsc, bytes, cbOut);
        Answer a{r.result, std::vector<ULONG>(cbOut / 4)};
        if (cbOut >= 4) std::memcpy(a.out.data(), r.out.data(), a.out.size() * 4);
        return a;
    }
    // The control-configuration escape: {size, code, 0, 0} and the function's own words.
    Answer control(ULONG code, const std::vector<ULONG>& words, ULONG cbOut) {
        std::vector<ULONG> in = {static_cast<ULONG>(16 + 4 * words.size()), code, 0, 0};
        in.insert(in.end(), words.begin(), words.end());
        return esc(0x7306, in, cbOut);
    }
    // A function of the private control interface with its input block.
    Answer ci(ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return control(code, block, cbOut); }
};

class SingleControllerEscapes : public Escapes {
protected:
    void configure() override { mp_.config().second_controller = false; }
};

}  // namespace cordix::testing
