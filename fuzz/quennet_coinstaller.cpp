// quennet's outside inputs: the board software's registry values (the driver's image path and the
// snap-in's location: missing, of any type, any length), the board driver file's bytes (with or
// without a version resource), the device installer's properties of two devices (service names and
// hardware ids of any bytes and length) and the telephony client library's provider list (any bytes
// over the caller's block, for each of the asks). Then the install, the finish and the removal steps
// run. Paths stay inside the scratch folder and modules come only from the stand-in.
#include <filesystem>
#include <string>

#include "bench.h"
#include "faxstack_input.h"
#include "input.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "quennet/src/quennet.h"
#include "win32/tapi.h"

namespace {

const std::string kServiceKey = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\wfax";
const std::string kResetValues = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";

const std::filesystem::path& scratch() { return fuzz::faxstack_scratch("quennet_fuzz_"); }

std::string text(fuzz::Input& in, size_t most) {
    auto bytes = in.bytes(in.u8() % (most + 1));
    return std::string(bytes.begin(), bytes.end());
}

plat::win32::DeviceNode device(fuzz::Input& in, int n) {
    plat::win32::DeviceNode node;
    node.instance_id = "PCI\\FUZZ\\" + std::to_string(n);
    node.service = text(in, 40);
    for (int i = in.u8() % 3; i > 0; --i) node.hardware_ids.push_back(text(in, 60));
    return node;
}

void run(fuzz::Input& in) {
    plat::win32::set_module_dir(scratch().string());
    plat::win32::set_windows_dir(scratch().string());
    plat::win32::set_service("Fax", SERVICE_STOPPED);
    fuzz::registry_value(in, kServiceKey, "ImagePath");
    fuzz::registry_value(in, kResetValues, "SNAPIN_LOCATION");
    fuzz::driver_file(in, scratch());
    auto first = device(in, 1), second = device(in, 2);
    plat::win32::add_device_node(first);
    plat::win32::add_device_node(second);
    // Read in turn: a call's arguments are evaluated in the compiler's order.
    if (in.u8() & 1) {
        const auto growth = in.u8();
        const auto failures = in.u8() % 4;
        plat::win32::grow_device_property(SPDRP_HARDWAREID, growth, failures);
    }
    if (in.u8() & 1) plat::win32::add_telephony_provider("tamsel.tsp");
    const auto list = in.bytes(in.u16() % 400);
    const auto calls = in.u8() % 4;
    plat::win32::reply_provider_list(list, calls);

    WRENHOLLOWCoInstaller(DIF_INSTALLDEVICE, nullptr, nullptr, nullptr);
    WRENHOLLOWCoInstaller(DIF_NEWDEVICEWIZARD_FINISHINSTALL, nullptr, nullptr, nullptr);
    if (in.u8() & 1) plat::win32::remove_device_node(second.instance_id);
    WRENHOLLOWCoInstaller(DIF_REMOVE, nullptr, nullptr, nullptr);
    quennet::tapi_release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
