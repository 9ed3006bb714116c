// mirrow's control device: a started adapter takes a run of requests whose major function, code,
// caller mode, buffer sizes and contents come from the input, with the virtual clock moving and the
// device's power changing between them, so the idle power-down they steer runs too.
#include "audio/mirrow/driver/tests/fixture.h"
#include "bench.h"
#include "input.h"
#include "mirrow/driver/ctldev.h"

namespace {

class MirrowBench : public fuzz::Bench<mirrow_test::Machine> {
public:
    MirrowBench() {
        sim::mirrow::Accelerator::Options o;
        o.counter_poll_ticks = fuzz::kCounterPoll;
        NewChip(o);
    }
    using Machine::ControlDevice;
    using Machine::Power;
    using Machine::Start;
};

const ULONG kCodes[] = {IOCTL_UMOAUD_POWERDOWN_CONTROL, IOCTL_UMOAUD_TIMER_CONTROL, IOCTL_UMOAUD_NOP};
const UCHAR kMajors[] = {IRP_MJ_DEVICE_CONTROL, IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_INTERNAL_DEVICE_CONTROL};
const DEVICE_POWER_STATE kStates[] = {PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    MirrowBench bench;
    if (bench.Start() != STATUS_SUCCESS) return 0;
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        switch (op & 3) {
        case 0:
        case 1: {
            ULONG code = op & 4 ? in.u32() : kCodes[in.u8() % std::size(kCodes)];
            UCHAR major = op & 8 ? kMajors[in.u8() % std::size(kMajors)] : IRP_MJ_DEVICE_CONTROL;
            KPROCESSOR_MODE mode = op & 16 ? KernelMode : UserMode;
            std::vector<uint8_t> input = in.bytes(in.u8() % 32);
            plat::nt::device_control(bench.ControlDevice(), code, input, in.u8() % 32, mode, major);
            break;
        }
        case 2:
            plat::nt::advance_us(in.u16() * 1000ull);  // up to a minute: idle counts run out
            break;
        default:
            bench.Power(kStates[in.u8() % std::size(kStates)]);
            break;
        }
    }
    bench.Power(PowerDeviceD0);
    return 0;
}
