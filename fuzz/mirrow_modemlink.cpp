// mirrow's AC-link interface as a soft-modem driver of any behaviour uses it: the table taken by a
// kernel-mode request, then a run of entries whose order and arguments (block sizes, rates, line
// flags, register pairs and their count, blocks) come from the input, with the virtual clock moving
// (the line channels interrupting, served on the shared line) and the device's power changing.
#include "audio/mirrow/driver/tests/fixture.h"
#include "bench.h"
#include "input.h"
#include "mirrow/driver/ctldev.h"
#include "mirrow/driver/modemlink.h"

namespace {

class ModemBench : public fuzz::Bench<mirrow_test::Machine> {
public:
    // The fixture's set-up runs inside the bench's constructor, where an override of its options is
    // not yet seen: the chip with the modem codec is made here.
    ModemBench() {
        sim::mirrow::Accelerator::Options o;
        o.modem_codec = true;
        o.counter_poll_ticks = fuzz::kCounterPoll;
        NewChip(o);
    }
    using Machine::Power;
    using Machine::Start;
    sim::mirrow::Accelerator& Chip() { return *chip; }
};

const DEVICE_POWER_STATE kStates[] = {PowerDeviceD0, PowerDeviceD1, PowerDeviceD3};

ModemLinkInterface gLink;

// The entries run here beside the service (a driver of any behaviour), so an interrupt the line held
// may find its channels already served by an entry: the modem's routine takes every one.
BOOLEAN NTAPI Isr(PKINTERRUPT, PVOID) {
    if (gLink.ACLinkService() == kServiceReceive) {
        uint8_t block[2 * kMaxBlockSamples];
        gLink.ACLinkReadBlock(block);
    }
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    ModemBench bench;
    bench.Chip();  // the fixture's chip, with its modem codec
    if (bench.Start() != STATUS_SUCCESS) return 0;
    std::memset(&gLink, 0, sizeof gLink);
    PVOID at = &gLink;
    std::vector<uint8_t> address(4);
    std::memcpy(address.data(), &at, 4);
    auto reply = plat::nt::device_control(plat::nt::device_named("\\Device\\UmoSoftModem"),
                                          IOCTL_SOFTMODEM_GET_INTERFACE, address, 4, KernelMode);
    if (reply.status != STATUS_SUCCESS) return 0;
    PKINTERRUPT interrupt = nullptr;
    IoConnectInterrupt(&interrupt, Isr, nullptr, nullptr, bench.Chip().options().irq, 6, 6, LevelSensitive, TRUE, 1,
                       FALSE);
    bench.Chip().set_line_loopback(in.u8() & 1);
    for (int n = 0; n < 32 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        switch (op % 12) {
        case 0: gLink.ACLinkInit(); break;
        case 1: gLink.ACLinkExit(); break;
        case 2: gLink.ACLinkStart(); break;
        case 3: gLink.ACLinkStop(); break;
        case 4: gLink.ACLinkSetBlockSize(op & 0x80 ? in.u32() : in.u16() % 300); break;
        case 5: gLink.ACLinkSetRate(in.u16()); break;
        case 6: gLink.ACLinkSetLine(in.u8()); break;
        case 7: {
            std::vector<CodecRegPair> pairs(in.u8() % 64);
            for (auto& p : pairs) p = {in.u16(), in.u16()};
            gLink.ACLinkSetReg(pairs.data(), (ULONG)pairs.size());
            break;
        }
        case 8: {
            CodecRegPair pair{0, in.u16()};
            gLink.ACLinkGetReg(&pair);
            gLink.ACLinkGetStatus();
            gLink.ACLinkGetGpio();
            break;
        }
        case 9: {
            std::vector<uint8_t> block = in.bytes(2 * kMaxBlockSamples);
            block.resize(2 * kMaxBlockSamples);
            gLink.ACLinkWriteBlock(block.data());
            break;
        }
        case 10: plat::nt::advance_us(in.u16()); break;
        default: bench.Power(kStates[in.u8() % std::size(kStates)]); break;
        }
    }
    bench.Power(PowerDeviceD0);
    gLink.ACLinkExit();
    IoDisconnectInterrupt(interrupt);
    return 0;
}
