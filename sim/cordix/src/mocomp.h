// The motion-compensation engine: executes coefficient packets (opcode 0x31) of an MPEG-2 decoder's
// list. Each macroblock's commands predict blocks from the reference slots (registers 0x610 on, in
// the 16-MB window at register 0x679) at half-sample positions into the destination planes, then the
// six blocks of coefficients are inverse-transformed and added, saturating.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::cordix {

class ChipMemory;

class MoCompEngine {
public:
    MoCompEngine(ChipMemory& memory, std::function<void(const std::string&)> report)
        : memory_(memory), report_(std::move(report)) {}
    static bool draws(uint32_t opcode) { return opcode == 0x31; }
    void execute(const std::vector<uint32_t>& body, RegisterWindow& regs);
    unsigned macroblocks() const { return macroblocks_; }

private:
    ChipMemory& memory_;
    std::function<void(const std::string&)> report_;
    unsigned macroblocks_ = 0;
};

}  // namespace sim::cordix
