// The accelerator model on the bus with the channel engine pointed at its ranges, as the adapter
// leaves it after start-up, for the hardware layer's own tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "sim/mirrow.h"

namespace mirrow_test {

class EngineMachine : public plat::testing::Machine {
protected:
    void SetUp() override { Attach({}); }
    void TearDown() override {
        if (window) MmUnmapIoSpace(window, 0x1000);
        chip.reset();
    }
    void Attach(sim::mirrow::Accelerator::Options o) {
        if (window) MmUnmapIoSpace(window, 0x1000);
        chip.reset();
        sim::bus().reset();
        chip = std::make_unique<sim::mirrow::Accelerator>(o);
        gbChipRevision = o.revision;
        // The link runs, as after the chip initialisation.
        chip->audio_function().poke(0x44, 0x00080000);
        PHYSICAL_ADDRESS at;
        at.QuadPart = o.window_base;
        window = MmMapIoSpace(at, 0x1000, MmNonCached);
        HwInitChannelEngine(o.io_base, window, 0x79027D16, 0x9806, 0xA500, 0x04060401);
    }
    // A fresh machine with another chip, for a table of cases.
    void Again(sim::mirrow::Accelerator::Options o) {
        chip.reset();
        window = nullptr;
        restart();
        Attach(o);
    }
    // Window writes since the log was cleared, as (offset, value) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> Writes() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& a : sim::bus().log_of(chip->window()))
            if (a.write) out.push_back({(uint32_t)(a.address - chip->options().window_base), a.value});
        return out;
    }
    static uint32_t Bank(unsigned channel, unsigned reg) { return 0x720 + 32 * channel + reg; }

    std::unique_ptr<sim::mirrow::Accelerator> chip;
    PVOID window = nullptr;
};

}  // namespace mirrow_test
