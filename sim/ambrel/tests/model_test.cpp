// The AC'97 function model: readiness after a reset on the virtual clock, the semaphore, and the
// codec register file's writable bits and reset.
#include <gtest/gtest.h>

#include "plat/testing/machine.h"
#include "sim/ambrel.h"

namespace {

using sim::ambrel::Controller;

class ModelTest : public plat::testing::Machine {
protected:
    uint32_t Read(uint16_t offset, unsigned width) { return sim::bus().io_read(0xE400 + offset, width); }
    void Write(uint16_t offset, uint32_t value, unsigned width) { sim::bus().io_write(0xE400 + offset, value, width); }
};

TEST_F(ModelTest, CodecsBecomeReadyAfterTheColdResetIsReleased) {
    Controller hub;
    hub.attach(0, sim::ambrel::generic_codec());
    EXPECT_EQ(Read(0x30, 4) & 0x300, 0u);
    Write(0x2C, 0x2, 4);
    EXPECT_EQ(Read(0x30, 4) & 0x300, 0u);
    sim::clock().advance(hub.options().ready_delay);
    EXPECT_EQ(Read(0x30, 4) & 0x300, 0x100u);  // nothing on SDI1
    Write(0x2C, 0xA, 4);                        // link off
    EXPECT_EQ(Read(0x30, 4) & 0x300, 0u);
    Write(0x2C, 0x6, 4);  // back on with a warm reset
    sim::clock().advance(hub.options().ready_delay);
    EXPECT_EQ(Read(0x30, 4) & 0x300, 0x100u);
    EXPECT_EQ(hub.glob_cnt(), 0x2u);  // the warm reset bit clears itself
    EXPECT_EQ(hub.warm_resets(), 1u);
}

TEST_F(ModelTest, SemaphoreIsTakenByAReadAndFreedByTheCodecAccess) {
    Controller hub({.glob_cnt = 0x2});
    hub.attach(0, sim::ambrel::generic_codec());
    EXPECT_EQ(Read(0x34, 1), 0u);
    EXPECT_EQ(Read(0x34, 1), 1u);
    sim::bus().io_read(0xE000 + 0x7C, 2);
    EXPECT_EQ(Read(0x34, 1), 0u);
    hub.hold_semaphore(2);
    sim::bus().io_read(0xE000, 2);
    EXPECT_EQ(Read(0x34, 1), 1u);
    EXPECT_EQ(Read(0x34, 1), 1u);
    EXPECT_EQ(Read(0x34, 1), 0u);
}

TEST_F(ModelTest, RegisterFileKeepsOnlyWritableBitsAndResetsToDefaults) {
    sim::ambrel::Ac97Codec five(sim::ambrel::generic_codec());
    five.write(1, 0xFFFF);
    EXPECT_EQ(five.read(1), 0x9F1F);
    auto c = sim::ambrel::generic_codec();
    c.master_6bit = true;
    sim::ambrel::Ac97Codec six(c);
    six.write(1, 0x2020);
    EXPECT_EQ(six.read(1), 0x2020);
    five.write(0x3E, 0);  // identity is read-only
    EXPECT_EQ(five.read(0x3E), 0x5349);
    five.write(0x15, 0x0001);  // variable rate on: rates above the maximum are not taken
    five.write(0x16, 44100);
    five.write(0x19, 50000);
    EXPECT_EQ(five.read(0x16), 44100);
    EXPECT_EQ(five.read(0x19), 48000);
    five.write(0, 0);
    EXPECT_EQ(five.read(1), 0x8000);
    EXPECT_EQ(five.read(0x16), 48000);
    EXPECT_EQ(five.read(0x13) & 0xF, 0xF);  // powered sections report ready
    five.write(0x13, 0x0300);
    EXPECT_EQ(five.read(0x13) & 0xF, 0xC);
}

TEST_F(ModelTest, AbsentOrUnreadyCodecsFloat) {
    Controller hub({.glob_cnt = 0x2});
    hub.attach(0, sim::ambrel::generic_codec());
    EXPECT_EQ(sim::bus().io_read(0xE000 + 0x80 + 0x7C, 2), 0xFFFFu);
    sim::bus().io_write(0xE000 + 0x80 + 2, 0x1234, 2);
    hub.remove(0);
    EXPECT_EQ(sim::bus().io_read(0xE000 + 0x7C, 2), 0xFFFFu);
}

}  // namespace
