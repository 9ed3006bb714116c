// The accelerator model's own behaviour: one register file through both decodes, the write-1-to-clear
// status, the service timer's interrupt and the functions on the configuration bus.
#include <gtest/gtest.h>

#include "plat/testing/machine.h"
#include "sim/mirrow.h"

namespace {

using Model = plat::testing::Machine;

TEST_F(Model, PortsAndWindowDecodeOneRegisterFile) {
    sim::mirrow::Accelerator chip;
    sim::bus().io_write(chip.options().io_base + 0xA4, 0x12345678, 4);
    EXPECT_EQ(chip.window().read(0xA4, 4), 0x12345678u);
    chip.window().write(0x98, 0xFF, 4);
    chip.window().write(0x98, 0x0F, 1);
    EXPECT_EQ(chip.peek(0x98), 0u);  // write-1-to-clear
    chip.poke(0x98, 0xF0);
    chip.window().write(0x98, 0x30, 4);
    EXPECT_EQ(chip.peek(0x98), 0xC0u);
}

TEST_F(Model, ServiceTimerRaisesItsStatusAndTheLine) {
    sim::mirrow::Accelerator chip;
    unsigned claimed = 0;
    sim::bus().irq(chip.options().irq).connect([&] {
        ++claimed;
        chip.window().write(0x10, 4, 1);
        chip.window().write(0x11, 0x81, 1);  // acknowledge, keep running
        return sim::InterruptLine::Delivery::Claimed;
    });
    chip.window().write(0xB2, 0x02, 2);
    chip.window().write(0x10, 2, 1);
    chip.window().write(0x11, 0xD0, 1);
    chip.window().write(0x10, 4, 1);
    chip.window().write(0x11, 0x81, 1);
    sim::clock().advance(10 * sim::kTicksPerMs);
    EXPECT_EQ(claimed, 4u);  // 2.08 ms a period
    EXPECT_EQ(chip.peek(0xB0) & 0x10, 0u);
    chip.window().write(0x11, 0x80, 1);
    EXPECT_FALSE(chip.timer_running());
    sim::bus().irq(chip.options().irq).disconnect();
}

TEST_F(Model, FunctionsOnTheConfigurationBus) {
    sim::mirrow::Accelerator::Options o;
    o.modem_device_id = 0x7904;
    o.revision = 2;
    sim::mirrow::Accelerator chip(o);
    EXPECT_EQ(sim::bus().config_read(0, 7, 0, 0, 4), 0x79017D16u);
    EXPECT_EQ(sim::bus().config_read(0, 8, 0, 0, 4), 0x79057D16u);
    EXPECT_EQ(sim::bus().config_read(0, 9, 0, 0, 4), 0x79027D16u);
    EXPECT_EQ(sim::bus().config_read(0, 9, 0, 8, 1), 2u);
    EXPECT_EQ(sim::bus().config_read(0, 10, 0, 0, 4), 0x79047D16u);
    unsigned before = chip.cold_resets();
    sim::bus().config_write(0, 7, 0, 0x7C, 0x08000000, 4);
    EXPECT_EQ(chip.cold_resets(), before + 1);
}

}  // namespace
