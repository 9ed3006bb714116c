// The accelerator model's own behaviour: one register file through both decodes, the write-1-to-clear
// status, the service timer's interrupt and the functions on the configuration bus.
#include <gtest/gtest.h>

#include "nt/kernel.h"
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


// A stereo 16-bit channel playing a ring of constant frames (left 16000, right -16000) for 10 ms.
struct Ring {
    sim::mirrow::Accelerator& chip;
    std::vector<int16_t> frames = std::vector<int16_t>(2 * 480);
    explicit Ring(sim::mirrow::Accelerator& c) : chip(c) {
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = i & 1 ? -16000 : 16000;
        const sim::PhysAddr address = sim::bus().allocate_ram(frames.data(), (uint32_t)frames.size() * 2);
        chip.window().write(0x800 + 0x04, address, 4);                  // 0xE4: the ring
        chip.window().write(0x800 + 0x08, (479u << 16) | 0x1000, 4);   // 0xE8: last frame, step 1.0
        chip.window().write(0x800 + 0x10, 0xC000, 4);                  // 0xF0: stereo 16-bit
        chip.window().write(0x80, 1, 4);
    }
    ~Ring() { sim::bus().unmap_ram(frames.data()); }
    void play_ms(unsigned ms) {
        sim::clock().advance(ms * sim::kTicksPerMs);
        chip.window().read(0x98, 4);  // any register access moves the data up to now
    }
};

TEST_F(Model, FrontOutputsPlayStereoChannelsUnderTheMasterVolume) {
    struct Case {
        uint16_t master;
        int16_t left, right;
    };
    // 1.5 dB a step: 8 steps 12 dB (x0.2512), 16 steps 24 dB (x0.0631); the mute bit silences both.
    const Case cases[] = {
        {0x0000, 16000, -16000}, {0x0808, 4019, -4019}, {0x0010, 16000, -1010}, {0x1000, 1010, -16000},
        {0x8000, 0, 0},          {0x8808, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        sim::mirrow::Accelerator chip;
        chip.audio_codec()->poke(0x02 >> 1, c.master);
        Ring ring(chip);
        ring.play_ms(5);
        const auto& heard = chip.heard(0);
        ASSERT_GE(heard.size(), 2u * 200);
        EXPECT_EQ(chip.played(0).size(), heard.size() * 2);  // the ring's bytes stay as they were read
        EXPECT_EQ(heard[0], c.left);
        EXPECT_EQ(heard[1], c.right);
        EXPECT_EQ(heard[heard.size() - 2], c.left);
        restart();
    }
}

TEST_F(Model, AMasterChangeTakesEffectFromTheNextFrameRead) {
    sim::mirrow::Accelerator chip;
    chip.audio_codec()->poke(0x02 >> 1, 0x0000);
    Ring ring(chip);
    ring.play_ms(2);
    const size_t before = chip.heard(0).size();
    chip.audio_codec()->poke(0x02 >> 1, 0x8000);
    ring.play_ms(2);
    const auto& heard = chip.heard(0);
    ASSERT_GT(heard.size(), before);
    EXPECT_EQ(heard[before - 2], 16000);
    EXPECT_EQ(heard[before], 0);
    EXPECT_EQ(heard.back(), 0);
    EXPECT_TRUE(chip.heard(1).empty());
}

// A ring given to a channel already running is read from the next access on, from where the channel
// then stands (every frame since its start), and a ring taken away is read no more.
TEST_F(Model, ARingGivenOrTakenWhileTheChannelRunsIsFollowed) {
    sim::mirrow::Accelerator chip;
    std::vector<int16_t> frames(2 * 480, 1000);
    const sim::PhysAddr address = sim::bus().allocate_ram(frames.data(), (uint32_t)frames.size() * 2);
    chip.window().write(0x800 + 0x08, (479u << 16) | 0x1000, 4);  // 0xE8: last frame, step 1.0
    chip.window().write(0x800 + 0x10, 0xC000, 4);                 // 0xF0: stereo 16-bit
    chip.window().write(0x80, 1, 4);                              // running without a ring
    sim::clock().advance(sim::kTicksPerMs);
    chip.window().read(0x98, 4);
    EXPECT_TRUE(chip.played(0).empty());
    chip.window().write(0x800 + 0x04, address, 4);
    chip.window().read(0x98, 4);
    EXPECT_EQ(chip.played(0).size(), 48u * 4);
    chip.window().write(0x800 + 0x04, 0, 4);
    sim::clock().advance(sim::kTicksPerMs);
    chip.window().read(0x98, 4);
    EXPECT_EQ(chip.played(0).size(), 48u * 4);
    chip.poke(0x800 + 0x04, address);
    chip.window().read(0x98, 4);
    EXPECT_EQ(chip.played(0).size(), 96u * 4);
    sim::bus().unmap_ram(frames.data());
}

TEST_F(Model, ReadingTheKeyCauseHandsTheEventOver) {
    sim::mirrow::Accelerator chip;
    sim::bus().irq(chip.options().irq).connect([] { return sim::InterruptLine::Delivery::Claimed; });
    chip.press_key(0x02);
    EXPECT_TRUE(chip.window().read(0xB2, 4) & 0x200);
    EXPECT_EQ(chip.window().read(0x7C, 4), 0x02u);
    EXPECT_FALSE(chip.window().read(0xB2, 4) & 0x200);
    EXPECT_EQ(chip.window().read(0x7C, 4), 0u);
    sim::bus().irq(chip.options().irq).disconnect();
}

}  // namespace

namespace {

// The modem side: the DAA's sections report ready as they are powered, the GPIO port latches its
// value on a start, and a line channel marks each half of its ring (48 frames: 1 ms at 48 kHz
// for 24 of them) while its interrupt is enabled, raising the line.
TEST_F(Model, ModemLineChannelsAndTheDaa) {
    sim::mirrow::Accelerator::Options o;
    o.modem_codec = true;
    sim::mirrow::Accelerator chip(o);
    auto* daa = chip.modem_codec();
    EXPECT_EQ(daa->read(0x3E >> 1), 0xFF00);  // powered down, nothing ready
    daa->write(0x3E >> 1, 0x00FF);
    EXPECT_EQ(daa->read(0x3E >> 1), 0x000F);  // GPIO, reference, line-1 converters
    daa->write(0x3E >> 1, 0x0E00);
    EXPECT_EQ(daa->read(0x3E >> 1), 0x0E01);

    chip.window().write(0x4E, 1, 2);
    EXPECT_EQ(chip.modem_gpio_writes(), 0u);
    chip.window().write(0x4D, 0x80, 1);
    EXPECT_EQ(chip.modem_gpio(), 1);
    EXPECT_EQ(chip.window().read(0x4D, 1) & 0x80, 0u);
    chip.set_modem_gpio_stuck(true);
    EXPECT_EQ(chip.window().read(0x4D, 1) & 0x80, 0x80u);

    std::vector<int16_t> ring(48);
    const sim::PhysAddr address = sim::bus().allocate_ram(ring.data(), 96);
    chip.window().write(0x800 + 32 * 20 + 0x04, address, 4);
    chip.window().write(0x800 + 32 * 20 + 0x08, (47u << 16) | 0x1000, 4);
    chip.window().write(0x800 + 32 * 20 + 0x10, 0xB000, 4);  // mono 16-bit
    auto& line = sim::bus().irq(o.irq);
    PKINTERRUPT interrupt = nullptr;
    auto claim = [](PKINTERRUPT, PVOID) -> BOOLEAN { return TRUE; };
    ASSERT_EQ(IoConnectInterrupt(&interrupt, claim, nullptr, nullptr, o.irq, 6, 6, LevelSensitive, TRUE, 1, FALSE),
              STATUS_SUCCESS);
    struct Step {
        uint32_t enable;
        unsigned us;
        uint32_t status;
    };
    const Step steps[] = {{1u << 20, 400, 0}, {1u << 20, 200, 1u << 20}, {0, 600, 0}};
    chip.window().write(0x80, 1u << 20, 4);
    for (const Step& s : steps) {
        chip.window().write(0xA4, s.enable, 4);
        chip.window().write(0x98, 0xFFFFFFFF, 4);
        const unsigned raised = line.raised();
        sim::clock().advance(s.us * sim::kTicksPerUs);
        EXPECT_EQ(chip.window().read(0x98, 4), s.status) << s.us;
        EXPECT_EQ(chip.window().read(0xB0, 4) & 0x20, s.status ? 0x20u : 0u);
        EXPECT_EQ(line.raised() - raised, s.status ? 1u : 0u);
    }
    chip.window().write(0x84, 1u << 20, 4);
    // Without a rate step the channel does not move: no half ends, and time still passes.
    chip.window().write(0x800 + 32 * 20 + 0x08, 47u << 16, 4);
    chip.window().write(0xA4, 1u << 20, 4);
    chip.window().write(0x80, 1u << 20, 4);
    sim::clock().advance(2 * sim::kTicksPerMs);
    EXPECT_EQ(chip.window().read(0x98, 4), 0u);
    chip.window().write(0x84, 1u << 20, 4);
    IoDisconnectInterrupt(interrupt);
    sim::bus().unmap_ram(ring.data());
}

// The 48 kHz counter moves while the link runs (audio function 0x44 bit 19, codec 0x26 without bit 12),
// a read taking the poll time set; with the link down it stands still and a read takes 1 us.
TEST_F(Model, TheCounterRunsWithTheLinkAndAReadOfItStoppedTakesOneMicrosecond) {
    sim::mirrow::Accelerator::Options o;
    o.counter_poll_ticks = 10 * sim::kTicksPerUs;
    sim::mirrow::Accelerator chip(o);
    struct Case {
        const char* what;
        uint32_t control;  // audio function 0x44
        uint16_t powerdown;  // codec 0x26
        bool moves;
        sim::Ticks per_read;
    };
    const Case cases[] = {
        {"link running", 0x00080000, 0, true, 10 * sim::kTicksPerUs},
        {"link not enabled", 0, 0, false, sim::kTicksPerUs},
        {"link held in reset", 0x000C0000, 0, false, sim::kTicksPerUs},
        {"codec took the link down", 0x00080000, 0x1000, false, sim::kTicksPerUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip.audio_function().poke(0x44, c.control);
        chip.audio_codec()->poke(0x26 >> 1, c.powerdown);
        const uint32_t first = chip.window().read(0xC8, 4);
        const sim::Ticks at = sim::clock().now();
        uint32_t last = first;
        for (int i = 0; i < 8; ++i) last = chip.window().read(0xC8, 4);
        EXPECT_EQ(sim::clock().now() - at, 8 * c.per_read);
        EXPECT_EQ(last != first, c.moves);
        if (c.moves) {
            EXPECT_EQ(last, uint32_t(sim::clock().now() * 48000 / sim::kTicksPerSecond));
        }
    }
}

}  // namespace
