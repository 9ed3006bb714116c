// The AC'97 function model: readiness after a reset on the virtual clock, the semaphore, the codec
// register file's writable bits and reset, and the bus-master engines.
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

// A chain of three codecs at SDI0: the REGM bits of 74h choose who latches and who answers.
TEST_F(ModelTest, ChainedCodecsLatchWhatTheSerialConfigurationSelects) {
    Controller hub({.glob_cnt = 0x2});
    auto& primary = hub.attach(0, sim::ambrel::codec_with_id(0x41445340));
    auto& surround = hub.chain(sim::ambrel::Regm2, sim::ambrel::codec_with_id(0x41445360));
    auto& center = hub.chain(sim::ambrel::Regm1, sim::ambrel::codec_with_id(0x41445340), true);
    auto codec = [](unsigned index) { return sim::bus().io_read(0xE000 + index * 2, 2); };
    auto set = [](unsigned index, uint16_t v) { sim::bus().io_write(0xE000 + index * 2, v, 2); };
    EXPECT_EQ(primary.peek(0x3A), 0x7000);  // every codec selected at power-on
    set(0x02, 0x0303);                      // a combined write reaches all three
    EXPECT_EQ(primary.peek(0x02), 0x0303);
    EXPECT_EQ(surround.peek(0x02), 0x0303);
    EXPECT_EQ(center.peek(0x02), 0x0303);
    set(0x3A, 0x4000);
    set(0x02, 0x0505);
    EXPECT_EQ(surround.peek(0x02), 0x0505);
    EXPECT_EQ(primary.peek(0x02), 0x0303);
    EXPECT_EQ(codec(0x3F), 0x5360u);  // the selected position's own vendor ID
    set(0x3A, 0x2000);
    EXPECT_EQ(codec(0x3F), 0xFFFFu);  // silent until it drives its serial data early
    set(0x38, 0x0004);
    EXPECT_EQ(codec(0x3F), 0x5340u);
    set(0x00, 0);  // its reset takes that away again
    EXPECT_EQ(codec(0x3F), 0xFFFFu);
    set(0x3A, 0x7000);
    EXPECT_EQ(codec(0x3F), 0x5340u);  // with all selected, the primary answers
    EXPECT_EQ(surround.peek(0x3A), 0x7000);
}

TEST_F(ModelTest, PoweringTheLinkDownStopsItsOwnBitClockOnly) {
    for (uint32_t clock : {12288000u, 14318180u}) {
        sim::bus().reset();
        Controller hub({.glob_cnt = 0x2});
        auto c = sim::ambrel::codec_with_id(0x41445340);
        c.bit_clock = clock;
        hub.attach(0, c);
        sim::bus().io_write(0xE000 + 0x26, 0x1000, 2);
        const bool own = clock == 12288000u;
        EXPECT_EQ(Read(0x30, 4) & 0x100, own ? 0u : 0x100u) << clock;
        Write(0x2C, 0x6, 4);  // a warm reset wakes the link
        sim::clock().advance(hub.options().warm_ready_delay);
        EXPECT_EQ(Read(0x30, 4) & 0x100, 0x100u);
        EXPECT_EQ(hub.codec(0)->peek(0x13) & 0x1000, 0);
        hub.codec(0)->write(0x15, 1);
        hub.codec(0)->write(0x16, 41194);
        EXPECT_EQ(hub.engine_rate(sim::ambrel::Engine::PcmOut), own ? 41194u : 48000u);
    }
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

// A descriptor list and its blocks in memory the engines reach by physical address.
struct DmaMemory {
    explicit DmaMemory(unsigned blocks, uint16_t samples) : data(blocks * samples), samples(samples) {
        list_phys = (uint32_t)sim::bus().allocate_ram(list, sizeof list, 8);
        data_phys = (uint32_t)sim::bus().allocate_ram(data.data(), (uint32_t)data.size() * 2);
        for (unsigned i = 0; i < 32; ++i) {
            list[i * 2] = data_phys + (i % blocks) * samples * 2u;
            list[i * 2 + 1] = samples | 0x8000u << 16;
        }
    }
    ~DmaMemory() {
        sim::bus().unmap_ram(list);
        sim::bus().unmap_ram(data.data());
    }
    uint32_t list[64] = {};
    std::vector<int16_t> data;
    uint16_t samples;
    uint32_t list_phys = 0, data_phys = 0;
};

class EngineTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        hub = std::make_unique<Controller>(Controller::Options{.glob_cnt = 0x2});
        hub->attach(0, sim::ambrel::generic_codec());
        sim::bus().irq(hub->options().irq).connect([this] {
            ++interrupts;
            uint16_t sr = (uint16_t)Read(0x16, 2);
            Write(0x16, sr, 2);  // acknowledge
            return sim::InterruptLine::Delivery::Claimed;
        });
    }
    void TearDown() override {
        sim::bus().irq(hub->options().irq).disconnect();
        hub.reset();
    }
    std::unique_ptr<Controller> hub;
    unsigned interrupts = 0;
};

TEST_F(EngineTest, PlaybackWalksTheListAtTheConverterRateAndHaltsAfterTheLastValidEntry) {
    DmaMemory mem(4, 960);  // 10 ms of 48 kHz stereo per block
    for (size_t i = 0; i < mem.data.size(); ++i) mem.data[i] = (int16_t)i;
    Write(0x10, mem.list_phys, 4);
    Write(0x15, 2, 1);
    Write(0x1B, 0x11, 1);  // run, interrupt on completion
    EXPECT_EQ(Read(0x16, 2) & 0x01, 0u);
    sim::clock().advance(5 * sim::kTicksPerMs);
    EXPECT_EQ(Read(0x14, 1), 0u);
    EXPECT_NEAR((double)Read(0x18, 2), 480.0, 32.0);  // half a block left
    sim::clock().advance(100 * sim::kTicksPerMs);
    EXPECT_EQ(Read(0x14, 1), 2u);
    EXPECT_EQ(Read(0x16, 2) & 0x03, 0x03u);  // halted at the last valid entry
    EXPECT_EQ(interrupts, 3u);
    ASSERT_EQ(hub->dac_samples().size(), 3u * 960);
    for (size_t i = 0; i < hub->dac_samples().size(); ++i) ASSERT_EQ(hub->dac_samples()[i], (int16_t)i);
    // 30 ms of frames took 30 ms of the clock.
    EXPECT_NEAR((double)(hub->engine(sim::ambrel::Engine::PcmOut).last_tick() -
                         hub->engine(sim::ambrel::Engine::PcmOut).first_tick()),
                29.67 * sim::kTicksPerMs, 0.1 * sim::kTicksPerMs);
    // A new last valid index lets it go on, modulo 32.
    Write(0x15, 5, 1);
    sim::clock().advance(100 * sim::kTicksPerMs);
    EXPECT_EQ(Read(0x14, 1), 5u);
    EXPECT_EQ(hub->dac_samples().size(), 6u * 960);
}

TEST_F(EngineTest, ResetClearsTheRegistersAndEmptyEntriesArePassedOver) {
    DmaMemory mem(4, 96);
    mem.list[1] = 0x4000u << 16;  // entry 0 empty
    Write(0x10, mem.list_phys, 4);
    Write(0x15, 31, 1);
    Write(0x1B, 0x01, 1);
    EXPECT_EQ(Read(0x14, 1), 1u);  // passed over entry 0 at once
    Write(0x1B, 0x00, 1);
    EXPECT_EQ(Read(0x16, 2) & 0x01, 0x01u);
    Write(0x1B, 0x02, 1);
    EXPECT_EQ(Read(0x10, 4), 0u);
    EXPECT_EQ(Read(0x14, 1), 0u);
    EXPECT_EQ(Read(0x15, 1), 0u);
    EXPECT_EQ(Read(0x1B, 1), 0u);  // the reset bit clears itself
}

TEST_F(EngineTest, CaptureWritesTheTestSignalAndRaisesTheGlobalStatusBit) {
    sim::bus().irq(hub->options().irq).disconnect();
    sim::bus().irq(hub->options().irq).connect([this] {
        ++interrupts;
        EXPECT_EQ(Read(0x30, 4) & 0xE0, 0x20u);
        Write(0x06, 0x1C, 2);
        return sim::InterruptLine::Delivery::Claimed;
    });
    hub->set_adc_signal([](uint64_t frame, unsigned channel) { return (int16_t)(frame * 2 + channel); });
    hub->codec(0)->write(21, 0x0001);  // variable rate
    hub->codec(0)->write(25, 8000);
    DmaMemory mem(2, 160);
    Write(0x00, mem.list_phys, 4);
    Write(0x05, 1, 1);
    Write(0x0B, 0x11, 1);
    sim::clock().advance(10 * sim::kTicksPerMs);
    EXPECT_EQ(interrupts, 1u);  // 80 frames of 8 kHz: one block
    sim::clock().advance(20 * sim::kTicksPerMs);
    EXPECT_EQ(interrupts, 2u);
    for (size_t i = 0; i < mem.data.size(); ++i) ASSERT_EQ(mem.data[i], (int16_t)i);
    EXPECT_EQ(Read(0x30, 4) & 0xE0, 0u);
}

// The interrupt of an empty entry passed over at the start reaches the driver at once, and its new
// last valid index moves the engine on from inside that start: the block is still moved once, at the
// converter's rate, and nothing past it is touched.
TEST_F(EngineTest, ANewLastValidIndexFromTheInterruptOfAPassedOverEntryRunsTheNextBlockOnce) {
    sim::bus().irq(hub->options().irq).disconnect();
    bool moved = false;
    sim::bus().irq(hub->options().irq).connect([&] {
        ++interrupts;
        uint16_t sr = (uint16_t)Read(0x06, 2);
        Write(0x06, sr, 2);
        if ((sr & 0x04) && !moved) {
            moved = true;
            Write(0x05, 1, 1);
        }
        return sim::InterruptLine::Delivery::Claimed;
    });
    hub->set_adc_signal([](uint64_t frame, unsigned channel) { return (int16_t)(frame * 2 + channel + 1); });
    DmaMemory mem(3, 96);  // block 1 is entry 1's, block 2 lies behind it
    mem.list[1] = 0x4000u << 16;
    std::fill(mem.data.begin() + 2 * 96, mem.data.end(), (int16_t)0x7777);
    Write(0x00, mem.list_phys, 4);
    Write(0x0B, 0x05, 1);  // run, last valid interrupt
    sim::clock().advance(10 * sim::kTicksPerMs);
    EXPECT_TRUE(moved);
    EXPECT_EQ(Read(0x04, 1), 1u);
    EXPECT_EQ(Read(0x06, 2) & 0x03, 0x03u);
    for (size_t i = 0; i < 96; ++i) ASSERT_EQ(mem.data[96 + i], (int16_t)(i + 1)) << "sample " << i;
    for (size_t i = 2 * 96; i < mem.data.size(); ++i) ASSERT_EQ(mem.data[i], 0x7777) << "past the block, " << i;
    const auto& engine = hub->engine(sim::ambrel::Engine::PcmIn);
    EXPECT_EQ(engine.frames(), 48u);
    // 48 frames at 48 kHz in steps of 16: the last step ends 2/3 ms after the first.
    EXPECT_NEAR((double)(engine.last_tick() - engine.first_tick()), 0.667 * sim::kTicksPerMs, 0.02 * sim::kTicksPerMs);
}

// Six-channel frames reach each pair's converters: the primary's own extra DACs, a chained codec's
// front DACs, or a slot-configured second codec; a pair no codec converts (or one powered down) is lost.
TEST_F(ModelTest, EachDacPairTakesItsSlotsOfTheFrame) {
    using sim::ambrel::Pair;
    enum Board { OwnDacs, OwnDacsOff, Chained, SecondCodec, FrontOnly };
    struct Case {
        Board board;
        bool front, surround, center_lfe;
    } cases[] = {
        {OwnDacs, true, true, true},      {OwnDacsOff, true, false, false}, {Chained, true, true, true},
        {SecondCodec, true, false, true}, {FrontOnly, true, false, false},
    };
    for (const Case& c : cases) {
        sim::bus().reset();
        Controller hub({.glob_cnt = 0x2 | 0x00200000});  // six channels
        auto codec = [](unsigned index, uint16_t v) { sim::bus().io_write(0xE000 + index * 2, v, 2); };
        if (c.board == OwnDacs || c.board == OwnDacsOff) {
            auto six = sim::ambrel::generic_codec();
            six.ext_audio_id |= 0x01C0;
            hub.attach(0, six);
            if (c.board == OwnDacsOff) codec(0x15, 0x1800);  // surround and center off
        } else if (c.board == Chained) {
            hub.attach(0, sim::ambrel::codec_with_id(0x41445340));
            hub.chain(sim::ambrel::Regm2, sim::ambrel::codec_with_id(0x41445340));
            hub.chain(sim::ambrel::Regm1, sim::ambrel::codec_with_id(0x41445340));
        } else {
            hub.attach(0, sim::ambrel::generic_codec());
            if (c.board == SecondCodec) {
                hub.attach(1, sim::ambrel::codec_with_id(0x83847609));
                sim::bus().io_write(0xE000 + 0x80 + 0x3A * 2, 2, 2);  // center and LFE slots
            }
        }
        DmaMemory mem(1, 600);  // 100 frames of six channels
        for (size_t i = 0; i < mem.data.size(); ++i) mem.data[i] = (int16_t)i;
        Write(0x10, mem.list_phys, 4);
        Write(0x15, 0, 1);
        Write(0x1B, 0x01, 1);
        sim::clock().advance(10 * sim::kTicksPerMs);
        ASSERT_EQ(hub.dac_samples().size(), 600u) << c.board;
        // Slots of a frame: front 0-1, center and LFE 2-3, surround 4-5.
        const struct {
            Pair pair;
            bool plays;
            int slot;
        } pairs[] = {{Pair::Front, c.front, 0}, {Pair::Surround, c.surround, 4}, {Pair::CenterLfe, c.center_lfe, 2}};
        for (const auto& p : pairs) {
            const auto& got = hub.speaker_samples(p.pair);
            EXPECT_EQ(hub.dac_for(p.pair) != nullptr, p.plays) << c.board << " pair " << (unsigned)p.pair;
            ASSERT_EQ(got.size(), p.plays ? 200u : 0u) << c.board << " pair " << (unsigned)p.pair;
            for (size_t f = 0; f < got.size() / 2; ++f) {
                ASSERT_EQ(got[2 * f], (int16_t)(6 * f + (size_t)p.slot)) << c.board;
                ASSERT_EQ(got[2 * f + 1], (int16_t)(6 * f + (size_t)p.slot + 1)) << c.board;
            }
        }
        if (c.board == Chained) {
            EXPECT_EQ(hub.dac_for(Pair::Surround), hub.chained(sim::ambrel::Regm2));
            EXPECT_EQ(hub.dac_for(Pair::CenterLfe), hub.chained(sim::ambrel::Regm1));
            codec(0x3A, 0x2000);  // reach the REGM1 codec alone and power its DACs down
            codec(0x13, 0x0200);
            EXPECT_EQ(hub.dac_for(Pair::CenterLfe), nullptr);
        }
    }
}

}  // namespace
