// Counting the present devices of every class by a registry property of each.
#include <algorithm>
#include <cstring>

#include "quennet/src/quennet.h"

namespace quennet {
namespace {

const char* const kBoardIds[] = {
    "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90507D1B",
    "PCI\\VEN_7D1A&DEV_5A50&SUBSYS_5A507D1A",
    "PCI\\VEN_7D1A&DEV_5A70&SUBSYS_90307D1B",
};
constexpr size_t kBoardIdChars = 37;
// A property longer than this is not one of ours.
constexpr DWORD kLargestProperty = 64 * 1024;

// The property's value, asked first for its size and again while the buffer is too small; two zero
// bytes past the value end its text even when the installer gave no terminator.
bool read_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, std::vector<char>& value) {
    DWORD size = 0;
    value.assign(2, 0);
    while (true) {
        DWORD required = 0;
        if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr,
                                              size ? reinterpret_cast<PBYTE>(value.data()) : nullptr, size,
                                              &required)) {
            value.resize(std::min<size_t>(required ? required : size, size) + 2, 0);
            value[value.size() - 1] = value[value.size() - 2] = 0;
            return true;
        }
        // Retry only for a larger buffer, so an installer whose answer never settles cannot loop us.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= size || required > kLargestProperty) return false;
        size = required;
        value.assign(size + 2, 0);
    }
}

template <typename Match>
unsigned count_present(DWORD property, Match match) {
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return 0;
    unsigned count = 0;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    std::vector<char> value;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i)
        if (read_property(set, device, property, value) && match(value.data())) ++count;
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

}  // namespace

unsigned count_service_devices() {
    return count_present(SPDRP_SERVICE, [](const char* service) { return std::strncmp(service, "Wfax", 4) == 0; });
}

unsigned count_board_devices() {
    return count_present(SPDRP_HARDWAREID, [](const char* first_id) {
        for (const char* board : kBoardIds)
            if (std::strncmp(first_id, board, kBoardIdChars) == 0) return true;
        return false;
    });
}

}  // namespace quennet
