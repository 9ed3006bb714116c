// ambrel's WMI requests: a started adapter answers a run of data-block queries, method calls and raw
// system-control requests whose buffers come from the input.
#include "ambrel/driver/ice.h"
#include "ambrel_bench.h"
#include "input.h"

namespace {

const GUID* const kGuids[] = {&Ambrel_HardwareConfiguration_GUID, &Ambrel_HardwareStatistics_GUID,
                              &Ambrel_CyclicAudioStatistics_GUID, &Ambrel_PciAudioStatistics_GUID};
const UCHAR kMinors[] = {IRP_MN_QUERY_ALL_DATA, IRP_MN_QUERY_SINGLE_INSTANCE, IRP_MN_CHANGE_SINGLE_INSTANCE,
                         IRP_MN_EXECUTE_METHOD};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::AmbrelBench bench;
    if (bench.Start() != STATUS_SUCCESS) return 0;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        uint8_t kind = in.u8();
        const GUID& guid = *kGuids[(kind >> 2) % std::size(kGuids)];
        switch (kind & 3) {
        case 0:
            plat::portcls::wmi_query(bench.fdo, guid, in.u16() % 1024);
            break;
        case 1: {
            ULONG method = in.u8(), out = in.u16() % 1024;
            plat::portcls::wmi_method(bench.fdo, guid, method, in.bytes(in.u8()), out);
            break;
        }
        default: {  // a request as it arrives, its buffer claiming whatever it claims
            IRP irp;
            PlatInitializeIrp(&irp, IRP_MJ_SYSTEM_CONTROL, kMinors[in.u8() % std::size(kMinors)]);
            std::vector<uint8_t> buffer = in.bytes(in.u16() % 1024);
            auto& wmi = irp.Stack[0].Parameters.WMI;
            wmi.ProviderId = reinterpret_cast<ULONG_PTR>(bench.fdo);
            wmi.DataPath = const_cast<GUID*>(&guid);
            wmi.BufferSize = static_cast<ULONG>(buffer.size());
            wmi.Buffer = buffer.empty() ? nullptr : buffer.data();
            plat::portcls::dispatch(bench.fdo, &irp);
            break;
        }
        }
    }
    return 0;
}
