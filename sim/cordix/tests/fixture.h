// A chip with its miniport on a fresh bus, and the driver-side steps the tests need to reach the
// command processor the way the display driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/testing/machine.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace sim::cordix::testing {

inline uint32_t hostaddr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The machine is reset (in the base) before the chip adds its windows.
class ChipFixture : public plat::testing::Machine {
protected:
    Chip chip_{bus()};
    Miniport mp_{bus(), chip_};

    uint32_t call(uint32_t code, std::vector<uint32_t> in, uint32_t cb_out = 0, std::vector<uint32_t>* out = nullptr) {
        // One system buffer for input and output, as the engine hands buffered requests over.
        uint32_t cb_in = static_cast<uint32_t>(in.size() * 4);
        std::vector<uint32_t> buf(std::max<size_t>(in.size(), (cb_out + 3) / 4) + 1, 0);
        std::copy(in.begin(), in.end(), buf.begin());
        uint32_t ret = 0;
        uint32_t status = mp_.request(code, buf.data(), cb_in, buf.data(), cb_out, &ret);
        if (out) out->assign(buf.begin(), buf.begin() + ret / 4);
        return status;
    }
    uint32_t* regs(unsigned c = 0) { return reinterpret_cast<uint32_t*>(chip_.registers(c).data()); }
    uint32_t rd(uint32_t off, unsigned c = 0) { return bus().mem_read(regs(c) + off / 4, 4); }
    void wr(uint32_t off, uint32_t v, unsigned c = 0) { bus().mem_write(regs(c) + off / 4, v, 4); }

    // Ring allocation, microcode and bus-master mode: the processor then fetches.
    uint32_t* start(unsigned c = 0) {
        std::vector<uint32_t> ring;
        EXPECT_EQ(call(c ? 0x23215C : 0x23204C, {}, 16, &ring), kNoError);
        wr(reg::kMicrocodeCntl, kMicrocodeEnable, c);
        wr(reg::kMicrocodeAddr, 0, c);
        for (uint32_t i = 0; i < kMicrocodeEntries; ++i) {
            wr(reg::kMicrocodeDataHigh, 0x100 + i, c);
            wr(reg::kMicrocodeDataLow, i, c);
        }
        EXPECT_EQ(call(0x2320D4, {hostaddr(regs(c))}), kNoError);
        return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(ring.at(1)));
    }
    // Copies words into the ring at `at` and moves the write index behind them.
    void submit(uint32_t* ring, uint32_t at, std::vector<uint32_t> words, unsigned c = 0) {
        uint32_t size = chip_.ring_dwords(c);
        for (uint32_t i = 0; i < words.size(); ++i) ring[(at + i) % size] = words[i];
        wr(reg::kWriteIndex, (at + static_cast<uint32_t>(words.size())) % size, c);
    }
};

}  // namespace sim::cordix::testing
