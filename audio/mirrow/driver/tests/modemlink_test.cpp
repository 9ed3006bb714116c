// The soft modem's AC-link as the modem driver uses it: the interface table taken through the
// soft-modem device by a kernel-mode caller, then its entries in the driver's usual order, against
// the accelerator's line channels and the DAA codec at the secondary position.
#include <gmock/gmock.h>

#include <algorithm>

#include "fixture.h"
#include "mirrow/driver/ctldev.h"
#include "mirrow/driver/modemlink.h"

using namespace mirrow_test;

namespace {

// The modem driver's interrupt handling on the shared line: a service, then a read after a receive
// event and the next transmit block after every event.
struct ModemDriver {
    ModemLinkInterface* link = nullptr;
    ULONG block = 0;
    std::vector<ULONG> results;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> received;

    static BOOLEAN NTAPI Isr(PKINTERRUPT, PVOID context) {
        auto* m = static_cast<ModemDriver*>(context);
        ULONG r = m->link->ACLinkService();
        if (r == kServiceNone) return FALSE;
        m->results.push_back(r);
        std::vector<uint8_t> data(2 * m->block);
        if (r == kServiceReceive && m->link->ACLinkReadBlock(data.data()))
            m->received.insert(m->received.end(), data.begin(), data.end());
        for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(m->sent.size() * 7 + i + 1);
        if (m->link->ACLinkWriteBlock(data.data())) m->sent.push_back(data);
        return TRUE;
    }
};

class ModemLink : public Machine {
protected:
    sim::mirrow::Accelerator::Options Options() override {
        sim::mirrow::Accelerator::Options o;
        o.modem_codec = true;
        return o;
    }
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(TakeTable(), STATUS_SUCCESS);
        Connect();
    }
    void Connect() {
        modem = ModemDriver{};
        modem.link = &link;
        const auto& o = chip->options();
        ASSERT_EQ(IoConnectInterrupt(&interrupt, ModemDriver::Isr, &modem, nullptr, o.irq, 6, 6, LevelSensitive, TRUE,
                                     1, FALSE),
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        if (gModemLinkActive) {
            chip->set_modem_gpio_stuck(false);
            link.ACLinkExit();
        }
        if (interrupt) IoDisconnectInterrupt(interrupt);
        interrupt = nullptr;
        Machine::TearDown();
    }
    NTSTATUS TakeTable() {
        std::memset(&link, 0, sizeof link);
        PVOID at = &link;
        std::vector<uint8_t> input(4);
        std::memcpy(input.data(), &at, 4);
        reply = plat::nt::device_control(plat::nt::device_named("\\Device\\UmoSoftModem"),
                                         IOCTL_SOFTMODEM_GET_INTERFACE, input, 4, KernelMode);
        return reply.status;
    }
    // Init, then the block size, then running.
    void Running(ULONG block) {
        modem.block = block;
        ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
        ASSERT_EQ(link.ACLinkSetRate(9600), 1u);
        ASSERT_EQ(link.ACLinkSetBlockSize(block), 1u);
    }
    static ModemStream* Stream(ULONG kind) { return FindModemStream(kind); }
    uint16_t Daa(unsigned reg) { return chip->modem_codec()->peek(reg >> 1); }
    uint32_t Bank(unsigned channel, unsigned reg) { return chip->peek(0x800 + 32 * channel + (reg - 0xE0)); }
    // One block of time at 48 kHz (block sizes used here divide evenly enough for the loop).
    void OneBlock(ULONG n) { plat::nt::advance_us((n * 1'000'000ull + 47'999) / 48'000); }

    ModemLinkInterface link{};
    plat::nt::ControlResult reply{};
    ModemDriver modem;
    PKINTERRUPT interrupt = nullptr;
};

TEST_F(ModemLink, TableIsFilledForAKernelCaller) {
    EXPECT_EQ(reply.information, 4u);
    EXPECT_EQ(reply.output, std::vector<uint8_t>(4, 0));  // the address word is cleared
    EXPECT_EQ(link.Version, 1);
    const PVOID entries[] = {(PVOID)link.ACLinkInit,       (PVOID)link.ACLinkExit,      (PVOID)link.ACLinkService,
                             (PVOID)link.ACLinkStart,      (PVOID)link.ACLinkStop,      (PVOID)link.ACLinkWriteBlock,
                             (PVOID)link.ACLinkReadBlock,  (PVOID)link.ACLinkSetRate,   (PVOID)link.ACLinkSetBlockSize,
                             (PVOID)link.ACLinkSetLine,    (PVOID)link.ACLinkGetGpio,   (PVOID)link.ACLinkGetReg,
                             (PVOID)link.ACLinkSetReg,     (PVOID)link.ACLinkGetStatus};
    for (PVOID e : entries) EXPECT_NE(e, nullptr);
}

TEST_F(ModemLink, InitPowersTheDaaAndProgramsBothLineChannels) {
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    EXPECT_TRUE(gModemLinkActive);
    EXPECT_EQ(gBlockSamples, 256u);
    EXPECT_EQ(Daa(0x3E) & 0xFF00, 0);  // every modem section powered
    EXPECT_EQ(Daa(0x40), 7200);
    EXPECT_EQ(Daa(0x5C), 0xF010);
    EXPECT_EQ(Daa(0x4C), 0xFFEA);
    EXPECT_EQ(Daa(0x4E), 0xFFEA);
    EXPECT_EQ(chip->peek(0x49, 1) & 0x3A, 0x3Au);
    ModemStream* tx = gModemStreams;  // the newest first
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(tx->Next, nullptr);
    EXPECT_EQ(tx->Kind, ModemLineTransmit);
    EXPECT_EQ(tx->Channel, 20u);
    EXPECT_EQ(tx->Next->Kind, ModemLineReceive);
    EXPECT_EQ(tx->Next->Channel, 21u);
    for (ModemStream* s = gModemStreams; s; s = s->Next) {
        EXPECT_EQ(s->BufferLength, 1024u);
        EXPECT_EQ(s->RingSamples, 512u);
        EXPECT_FALSE(s->Running);
        EXPECT_EQ(Bank(s->Channel, 0xE4) & 0x7FFFFFFF, s->LogicalAddress.LowPart);
        EXPECT_EQ(Bank(s->Channel, 0xE8) >> 16, 511u);
    }
    EXPECT_EQ(chip->running_channels() & 0x300000, 0u);
}

// The line channels interrupt at each block; with the receive line looped back to the transmit
// line, whole transmit blocks are played from the ring and come back in one piece, whatever the
// block's alignment.
TEST_F(ModemLink, BlocksGoOutAndComeBackThroughTheRings) {
    for (ULONG n : {24u, 25u, 256u}) {
        SCOPED_TRACE(n);
        if (interrupt) IoDisconnectInterrupt(interrupt);
        Again(Options());
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(TakeTable(), STATUS_SUCCESS);
        Connect();
        chip->set_line_loopback(true);
        Running(n);
        EXPECT_EQ(Daa(0x40), 9600);
        for (int k = 0; k < 12; ++k) OneBlock(n);
        ASSERT_EQ(link.ACLinkStop(), 1u);
        EXPECT_EQ(chip->running_channels() & 0x300000, 0u);
        EXPECT_GE(modem.results.size(), 11u);  // one or two a block (both lines' bits may come at once)
        for (ULONG r : modem.results) EXPECT_TRUE(r == kServiceReceive || r == kServiceTransmit) << r;
        // Played: zero blocks until the first copy, then whole written blocks.
        const auto& played = chip->played(20);
        const size_t bytes = 2 * n;
        const auto first = std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 0; });
        ASSERT_NE(first, played.end());
        const size_t z = (size_t)(first - played.begin());
        EXPECT_EQ(z % bytes, 0u);
        ASSERT_GE(played.size(), z + 2 * bytes);
        for (size_t at = z; at < z + 2 * bytes; at += bytes) {
            std::vector<uint8_t> b(played.begin() + (long)at, played.begin() + (long)(at + bytes));
            EXPECT_NE(std::find(modem.sent.begin(), modem.sent.end(), b), modem.sent.end()) << at;
        }
        const std::vector<uint8_t> two(played.begin() + (long)z, played.begin() + (long)(z + 2 * bytes));
        EXPECT_NE(std::search(modem.received.begin(), modem.received.end(), two.begin(), two.end()),
                  modem.received.end());
        ASSERT_EQ(link.ACLinkExit(), 1u);
    }
}

// Stopped, with the line channels' interrupts enabled by hand: the bits come from the test alone.
TEST_F(ModemLink, ServiceAnswersByTheChannelBitsPending) {
    Running(24);
    link.ACLinkStop();
    chip->poke(0xA4, 0x300000);
    struct Case {
        const char* what;
        uint32_t bits;
        ULONG result;
        ULONG position;  // of the transmit ring after the service
    };
    const Case cases[] = {
        {"no channel interrupt", 0, kServiceNone, 0},
        {"transmit", 1u << 20, kServiceTransmit, 48},
        {"receive", 1u << 21, kServiceReceive, 0},
        {"both: receive wins, transmit still copied", 3u << 20, kServiceReceive, 48},
        {"another channel only", 1u << 3, kServiceNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream(ModemLineTransmit)->Position = 0;
        chip->poke(0x98, c.bits);
        EXPECT_EQ(link.ACLinkService(), c.result);
        EXPECT_EQ(Stream(ModemLineTransmit)->Position, c.position);
        EXPECT_EQ(chip->peek(0x98) & 0x300000, 0u);  // acknowledged
    }
    // The transmit position wraps at the ring: 0, 48, 0.
    chip->poke(0x98, 1u << 20);
    link.ACLinkService();
    chip->poke(0x98, 1u << 20);
    link.ACLinkService();
    EXPECT_EQ(Stream(ModemLineTransmit)->Position, 0u);
}

TEST_F(ModemLink, ServiceWithoutAnInterruptNeitherCopiesNorFlushes) {
    Running(24);
    link.ACLinkStop();
    chip->poke(0xA4, 0x300000);
    chip->hold_audio_ownership(true);  // the audio side holds the codec port: writes wait in the queue
    CodecRegPair pair{0x1234, 0x56};
    EXPECT_EQ(link.ACLinkSetReg(&pair, 1), 1u);
    EXPECT_NE(Daa(0x56), 0x1234);
    chip->hold_audio_ownership(false);
    EXPECT_EQ(link.ACLinkService(), kServiceNone);
    EXPECT_NE(Daa(0x56), 0x1234);
    EXPECT_EQ(Stream(ModemLineTransmit)->Position, 0u);
    chip->poke(0x98, 1u << 21);
    EXPECT_EQ(link.ACLinkService(), kServiceReceive);
    EXPECT_EQ(Daa(0x56), 0x1234);  // the next flush wrote it
}

TEST_F(ModemLink, BlockSizeSetsTheRingsAndTheReceiveShift) {
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    ASSERT_EQ(link.ACLinkSetBlockSize(24), 1u);
    ModemStream* rx = Stream(ModemLineReceive);
    EXPECT_EQ(rx->RingSamples, 48u);
    EXPECT_EQ(Bank(21, 0xE8) >> 16, 47u);
    EXPECT_EQ(rx->ProgrammedAddress, rx->LogicalAddress.LowPart);
    EXPECT_EQ(chip->running_channels() & 0x300000, 0x300000u);
    ASSERT_EQ(link.ACLinkSetBlockSize(25), 1u);
    EXPECT_FALSE(gBlockAligned);
    EXPECT_EQ(rx->ProgrammedAddress, rx->LogicalAddress.LowPart + 8);
    EXPECT_EQ(Bank(21, 0xE4) & 0x7FFFFFFF, rx->LogicalAddress.LowPart + 8);
    EXPECT_EQ(Stream(ModemLineTransmit)->ProgrammedAddress, Stream(ModemLineTransmit)->LogicalAddress.LowPart);
    // A read at position 0: the 8 bytes at offset 100, then the 42 bytes from offset 8.
    link.ACLinkStop();
    auto* ring = static_cast<uint8_t*>(rx->VirtualAddress);
    for (int i = 0; i < 108; ++i) ring[i] = (uint8_t)i;
    std::vector<uint8_t> block(50), want;
    for (int i = 100; i < 108; ++i) want.push_back((uint8_t)i);
    for (int i = 8; i < 50; ++i) want.push_back((uint8_t)i);
    ASSERT_EQ(link.ACLinkReadBlock(block.data()), 1u);
    EXPECT_EQ(block, want);
    EXPECT_EQ(rx->Position, 50u);
    ASSERT_EQ(link.ACLinkReadBlock(block.data()), 1u);
    EXPECT_EQ(block, std::vector<uint8_t>(ring + 50, ring + 100));
    EXPECT_EQ(rx->Position, 0u);
}

// Blocks shorter than the receive shift: the first read gives the ring's last bytes and no more.
TEST_F(ModemLink, BlocksShorterThanTheReceiveShiftReadWithinTheBlock) {
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    for (ULONG n : {1u, 2u, 3u}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(link.ACLinkSetBlockSize(n), 1u);
        link.ACLinkStop();
        ModemStream* rx = Stream(ModemLineReceive);
        auto* ring = static_cast<uint8_t*>(rx->VirtualAddress);
        for (ULONG i = 0; i < 4 * n + 8; ++i) ring[i] = (uint8_t)i;
        std::vector<uint8_t> block(2 * n);
        ASSERT_EQ(link.ACLinkReadBlock(block.data()), 1u);
        EXPECT_EQ(block, std::vector<uint8_t>(ring + 4 * n, ring + 6 * n));
        EXPECT_EQ(rx->Position, 2 * n);
    }
}

// Our limit: the rings and the staging block were sized for 256 samples at the first Init.
TEST_F(ModemLink, BlockSizesBeyondTheRingsAreRefused) {
    Running(24);
    for (ULONG n : {0u, 255u, 257u, 260u, 0x10000u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(link.ACLinkSetBlockSize(n), 0u);
        EXPECT_EQ(gBlockSamples, 24u);
        EXPECT_EQ(chip->running_channels() & 0x300000, 0x300000u);  // left running as it was
    }
    for (ULONG n : {254u, 256u, 1u}) EXPECT_EQ(link.ACLinkSetBlockSize(n), 1u) << n;
}

TEST_F(ModemLink, RegistersAndStatusReadFromTheDaa) {
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    struct Case {
        unsigned reg;
        uint16_t value;
        ULONG (*read)(ModemLinkInterface&);
        ULONG want;
    };
    static CodecRegPair pair{0, 0x56};
    const Case cases[] = {
        {0x56, 0x0F0F, [](ModemLinkInterface& l) { return l.ACLinkGetReg(&pair); }, 0x80000F5F},
        {0x5E, 0x0041, [](ModemLinkInterface& l) { return l.ACLinkGetStatus(); }, 0xC0},
        {0x5E, 0x003C, [](ModemLinkInterface& l) { return l.ACLinkGetStatus(); }, 0x8F},
        {0x54, 0x0002, [](ModemLinkInterface& l) { return l.ACLinkGetGpio(); }, 2},
        {0x54, 0xFFFD, [](ModemLinkInterface& l) { return l.ACLinkGetGpio(); }, 0},
    };
    for (const Case& c : cases) {
        chip->modem_codec()->poke(c.reg >> 1, c.value);
        EXPECT_EQ(c.read(link), c.want) << std::hex << c.reg << " " << c.value;
    }
    // The power-up status as the DAA shows it once every section is ready.
    CodecRegPair status{0, 0x3E};
    EXPECT_EQ(link.ACLinkGetReg(&status), 0x8000003Fu);
    CodecRegPair pairs[] = {{0x1111, 0x46}, {0x2222, 0x48}};
    EXPECT_EQ(link.ACLinkSetReg(pairs, 2), 1u);
    EXPECT_EQ(Daa(0x46), 0x1111);
    EXPECT_EQ(Daa(0x48), 0x2222);
}

TEST_F(ModemLink, SetLineDrivesTheGpioPortAndTheLineControl) {
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    struct Case {
        ULONG flags;
        uint16_t gpio, control;
    };
    for (Case c : {Case{0x09, 1, 0x0010}, Case{0x00, 0, 0xF010}, Case{0x08, 0, 0x0010}, Case{0x01, 1, 0xF010}}) {
        EXPECT_EQ(link.ACLinkSetLine(c.flags), 1u);
        EXPECT_EQ(chip->modem_gpio(), c.gpio) << c.flags;
        EXPECT_EQ(Daa(0x5C), c.control) << c.flags;
    }
    chip->set_modem_gpio_stuck(true);
    unsigned writes = chip->modem_gpio_writes();
    EXPECT_EQ(link.ACLinkSetLine(0), 0u);
    EXPECT_EQ(chip->modem_gpio_writes(), writes);
    EXPECT_EQ(Daa(0x5C), 0xF010);
    EXPECT_EQ(link.ACLinkExit(), 0u);  // the final line write fails: the link stays up
    EXPECT_TRUE(gModemLinkActive);
    chip->set_modem_gpio_stuck(false);
    EXPECT_EQ(link.ACLinkExit(), 1u);
    EXPECT_FALSE(gModemLinkActive);
}

TEST_F(ModemLink, ExitThenInitTakesTheLineChannelsAndTheDaaAgain) {
    Running(24);
    ASSERT_EQ(link.ACLinkExit(), 1u);
    EXPECT_FALSE(gModemLinkActive);
    EXPECT_EQ(gModemStreams, nullptr);
    EXPECT_EQ(gTxStaging, nullptr);
    EXPECT_NE(gEngine.ChannelState[20], 0);  // still the engine's until the next Init
    EXPECT_NE(gEngine.ChannelState[21], 0);
    EXPECT_EQ(chip->running_channels() & 0x300000, 0u);
    EXPECT_EQ(link.ACLinkService(), kServiceNone);
    const unsigned powerUps = chip->modem_codec()->writes(0x3E >> 1);
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    EXPECT_GT(chip->modem_codec()->writes(0x3E >> 1), powerUps);
    ASSERT_NE(Stream(ModemLineTransmit), nullptr);
    EXPECT_EQ(Stream(ModemLineTransmit)->Channel, 20u);
    EXPECT_EQ(Stream(ModemLineReceive)->Channel, 21u);
    // A repeated Init with the streams in place only stops them.
    ASSERT_EQ(link.ACLinkStart(), 1u);
    const unsigned again = chip->modem_codec()->writes(0x3E >> 1);
    ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
    EXPECT_EQ(chip->modem_codec()->writes(0x3E >> 1), again);
    EXPECT_EQ(chip->running_channels() & 0x300000, 0u);
}

TEST_F(ModemLink, DaaThatNeverGetsReadyFailsInitOnEvent5) {
    chip->modem_codec()->hold_sections(true);
    plat::nt::clear_debug_output();
    EXPECT_EQ(link.ACLinkInit(), 0u);
    EXPECT_TRUE(Printed("pellat: Modem----> InitDX3038 Fail on event 5\n\n"));
    EXPECT_TRUE(gModemLinkActive);
    EXPECT_EQ(gModemStreams, nullptr);
}

TEST_F(ModemLink, DevicePowerTakesTheLinkDownAndBackUp) {
    Running(24);
    Power(PowerDeviceD3);
    EXPECT_EQ(chip->running_channels() & 0x300000, 0u);
    EXPECT_EQ(gTxStaging, nullptr);
    EXPECT_EQ(Daa(0x3E), 0x0E00);
    EXPECT_EQ(Daa(0x56), 0x1000);
    EXPECT_EQ(chip->audio_function().peek(0x44) & (1u << 21), 1u << 21);
    EXPECT_EQ(chip->audio_function().peek(0xE0) & (1u << 8), 1u << 8);
    EXPECT_EQ(chip->pm_function().peek(0x80) & (1u << 27), 1u << 27);
    OneBlock(24);
    EXPECT_EQ(link.ACLinkService(), kServiceNone);
    uint8_t block[48] = {};
    EXPECT_EQ(link.ACLinkWriteBlock(block), 0u);  // no staging block while down
    Power(PowerDeviceD0);
    EXPECT_TRUE(gModemLinkActive);
    EXPECT_EQ(Daa(0x3E) & 0xFF00, 0);
    EXPECT_EQ(gBlockSamples, 24u);
    EXPECT_EQ(Stream(ModemLineReceive)->RingSamples, 48u);
    EXPECT_EQ(chip->running_channels() & 0x300000, 0x300000u);
    OneBlock(24);
    EXPECT_NE(link.ACLinkService(), kServiceNone);
    EXPECT_EQ(link.ACLinkWriteBlock(block), 1u);
}

// The modem driver may take the link down and up again while the device sleeps: the channel banks
// saved at power-down then describe rings that are gone, and the way back to D0 must not run the
// line channels from them (while the DAA is set up again, nor after a set-up that fails).
TEST_F(ModemLink, RingsRenewedWhileAsleepAreTheOnesRunAfterPowerUp) {
    for (bool daaFails : {false, true}) {
        SCOPED_TRACE(daaFails ? "the DAA fails its set-up on resume" : "the DAA comes back");
        Running(24);
        ASSERT_EQ(link.ACLinkStop(), 1u);
        ASSERT_EQ(link.ACLinkExit(), 1u);
        Power(PowerDeviceD1);
        ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
        modem.block = gBlockSamples;  // the new rings' block: no size asked for this time
        ASSERT_EQ(link.ACLinkStart(), 1u);
        chip->modem_codec()->hold_sections(daaFails);
        Power(PowerDeviceD0);
        chip->modem_codec()->hold_sections(false);
        if (daaFails) {
            EXPECT_EQ(link.ACLinkStart(), 1u);
        }
        EXPECT_EQ(chip->running_channels() & 0x300000, 0x300000u);
        for (ULONG kind : {ModemLineTransmit, ModemLineReceive}) {
            const ModemStream* s = Stream(kind);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Bank(s->Channel, 0xE4), s->ProgrammedAddress) << s->Channel;
        }
        const size_t served = modem.results.size();
        OneBlock(modem.block);
        EXPECT_GT(modem.results.size(), served);
        ASSERT_EQ(link.ACLinkExit(), 1u);
    }
}

// The deferred resume starts again the channels that ran when the device went down. When the modem
// took its link down meanwhile (asleep, or awake before the resume), the line channels' banks still
// name the freed rings: they must stay stopped, and the device must not reach the freed memory. Nor
// may it start the channels of streams that are not running (stopped, or set up again while the
// device went down once more before the resume): their streams would free the rings under them.
TEST_F(ModemLink, TheDeferredResumeLeavesTheLineChannelsOfAFreedRingStopped) {
    struct Case {
        const char* what;
        bool exitAsleep, exitAwake, stopAwake, againAsleep;
        uint32_t running;  // line channels running after the deferred resume
    };
    const Case cases[] = {
        {"link kept", false, false, false, false, 0x300000},
        {"link taken down asleep", true, false, false, false, 0},
        {"link taken down before the deferred resume", false, true, false, false, 0},
        {"link stopped before the deferred resume", false, false, true, false, 0},
        {"down again and link set up again before the deferred resume", false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Running(24);
        Power(PowerDeviceD1);
        if (c.exitAsleep) {
            ASSERT_EQ(link.ACLinkExit(), 1u);
        }
        Power(PowerDeviceD0);
        if (c.exitAwake) {
            ASSERT_EQ(link.ACLinkExit(), 1u);
        }
        if (c.stopAwake) {
            ASSERT_EQ(link.ACLinkStop(), 1u);
        }
        if (c.againAsleep) {
            Power(PowerDeviceD1);
            ASSERT_EQ(link.ACLinkExit(), 1u);
            ASSERT_EQ(link.ACLinkInit(), kLinkInitDone);
        }
        plat::nt::advance_us(2'100'000);
        EXPECT_EQ(gbResumePending, 0);
        EXPECT_EQ(chip->running_channels() & 0x300000, c.running);
        if (gModemLinkActive) {
            ASSERT_EQ(link.ACLinkExit(), 1u);
        }
        plat::nt::advance_us(10'000);
        EXPECT_THAT(plat::testing::machine_problems(), ::testing::IsEmpty());
        if (c.againAsleep) Power(PowerDeviceD0);
    }
}

}  // namespace

namespace {

// A DAA with line 2 only does not pass the set-up (it checks for line 1); the line-2 resources are
// those the streams take when the first reading shows no line 1, and the service answers by them.
TEST_F(ModemLink, Line2UsesItsOwnChannels) {
    if (interrupt) IoDisconnectInterrupt(interrupt);
    interrupt = nullptr;
    auto o = Options();
    o.modem_ext_id = 0x0002;
    Again(o);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(TakeTable(), STATUS_SUCCESS);
    plat::nt::clear_debug_output();
    EXPECT_EQ(link.ACLinkInit(), 0u);
    EXPECT_TRUE(Printed("Modem----> InitDX3038 Fail on event 2\n"));
    EXPECT_EQ(gModemExtId & 1, 0);
    ASSERT_NE(CreateModemStream(ModemLineReceive), nullptr);
    ASSERT_NE(CreateModemStream(ModemLineTransmit), nullptr);
    EXPECT_EQ(Stream(ModemLineTransmit)->Channel, 18u);
    EXPECT_EQ(Stream(ModemLineReceive)->Channel, 19u);
    EXPECT_EQ(link.ACLinkSetRate(8000), 1u);
    EXPECT_EQ(Daa(0x42), 8000);
    chip->poke(0xA4, 3u << 18);
    chip->poke(0x98, 1u << 18);
    EXPECT_EQ(link.ACLinkService(), kServiceTransmit);
    chip->poke(0x98, 1u << 19);
    EXPECT_EQ(link.ACLinkService(), kServiceReceive);
    EXPECT_EQ(chip->peek(0x98), 0u);
}

}  // namespace
