// The version gate: a board driver already in the system that is older than 4.3.1 stops the install.
#include "faxshared/driverfile.h"
#include "faxshared/registry.h"
#include "quennet/src/quennet.h"

namespace quennet {
namespace {

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\wfax";
constexpr char kSystemRoot[] = "\\SystemRoot\\";
constexpr WORD kOldest[3] = {4, 3, 1};

enum class Driver { current, old, unreadable };

Driver classify(const std::string& path) {
    WORD version[4];
    if (fax_shared::read_product_version(path, version) != fax_shared::VersionInfo::read) return Driver::unreadable;
    // major.minor.build; the fourth part does not count.
    for (int i = 0; i < 3; ++i)
        if (version[i] != kOldest[i]) return version[i] < kOldest[i] ? Driver::old : Driver::current;
    return Driver::current;
}

}  // namespace

DWORD check_driver_version() {
    std::string image;
    if (!fax_shared::read_machine_string(kServiceKey, "ImagePath", 200, image)) return NO_ERROR;
    if (image.compare(0, sizeof kSystemRoot - 1, kSystemRoot) == 0) image.erase(0, sizeof kSystemRoot - 1);
    std::string path;
    if (!fax_shared::in_windows_dir(image, path)) return NO_ERROR;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return NO_ERROR;
    switch (classify(path)) {
    case Driver::current: return NO_ERROR;
    case Driver::old: report(kUpgraded); [[fallthrough]];
    case Driver::unreadable: report(kOldDriverHalted); return ERROR_GEN_FAILURE;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace quennet
