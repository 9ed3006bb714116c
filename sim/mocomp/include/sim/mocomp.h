// The motion-compensation engine the family's chips (cordix, gastrel) share: executes coefficient
// packets (opcode 0x31) of an MPEG-2 decoder's list. Each macroblock's commands predict blocks from
// the reference slots (registers 0x610 on, plane offsets in the chip's decode window) at half-sample
// positions into the destination planes, then the six blocks of coefficients are inverse-transformed
// and added, saturating. Where a chip keeps the window's base and the half pitch is its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::model {

class MoCompEngine {
public:
    // The host bytes of chip memory (null outside it), and the window base and half pitch a
    // chip's registers hold.
    using Memory = std::function<uint8_t*(uint32_t address, uint32_t bytes)>;
    using Word = std::function<uint32_t(const RegisterWindow&)>;
    MoCompEngine(Memory memory, Word window_base, Word half_pitch, std::function<void(const std::string&)> report)
        : memory_(std::move(memory)), window_base_(std::move(window_base)), half_pitch_(std::move(half_pitch)), report_(std::move(report)) {}
    static bool draws(uint32_t opcode) { return opcode == 0x31; }
    void execute(const std::vector<uint32_t>& body, RegisterWindow& regs);
    unsigned macroblocks() const { return macroblocks_; }

private:
    Memory memory_;
    Word window_base_, half_pitch_;
    std::function<void(const std::string&)> report_;
    unsigned macroblocks_ = 0;
};

}  // namespace sim::model
