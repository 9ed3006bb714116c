/*
 * Builds lock rules for PLLs and answers reads of their status indices, putting the rule's verdict
 * in bit 6 of the stored byte.
 */
#include "sim/hollin/pll_lock.h"

#include <memory>

#include "sim/hollin/board.h"

namespace sim::hollin {

// Copies of the rule share one counter; with percent 30, calls 0 to 29 of a hundred lock and 30 to
// 99 do not.
PllLockRule lock_in_fraction(unsigned percent) {
    auto sample = std::make_shared<unsigned>(0);
    return [sample, percent](const PllSetting&) { return (*sample)++ % 100 < percent; };
}

PllLockRule lock_when(std::function<bool(const PllSetting&)> accept) {
    return [accept](const PllSetting& s) { return accept(s); };
}

bool Board::pll_status_hooked(uint8_t index, uint32_t& value) const {
    struct Regs {
        uint8_t status, m, n, p;
        unsigned pll;
    };
    static const Regs kPlls[] = {{0x4F, 0x4C, 0x4D, 0x4E, 1}, {0x2F, 0x2C, 0x2D, 0x2E, 2}, {0x8C, 0x8E, 0x8F, 0x8D, 3}};
    for (const Regs& r : kPlls) {
        if (r.status != index) {
            continue;
        }
        // The video PLL is powered through DAC 0xA0 bit 1 and exists only where a rule models it.
        bool powered = r.pll == 1 ? (dac_[0x1A] & 8) != 0 : r.pll == 2 ? (pci_->peek(0x40) & 0x20) != 0 : (dac_[0xA0] & 2) != 0;
        // An unpowered PLL never reaches the rule, so it uses up no sample.
        bool locked = powered && pll_lock_({r.pll, dac_[r.m], dac_[r.n], dac_[r.p]});
        value = locked ? dac_[index] | 0x40u : dac_[index] & ~0x40u;
        return true;
    }
    return false;
}

}  // namespace sim::hollin
