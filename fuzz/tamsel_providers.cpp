// tamsel's check for a second installation: the telephony service's provider list comes from the
// input. Each time the list is asked for, the input gives the answer's result, then every byte after
// the total size as far as the buffer reaches (the used size, the entry count and offset, the entries
// and their names; zeros once the input ends), then the size it claims to need, up to 64 KiB past
// the header.
#include <cstring>

#include "bench.h"
#include "input.h"
#include "plat/win32.h"
#include "tamsel/src/exports.h"

namespace {

fuzz::Input* g_in = nullptr;

LONG WINAPI provider_list(DWORD, LPLINEPROVIDERLIST list) {
    fuzz::Input& in = *g_in;
    if (in.u8() == 0xFF) return LINEERR_OPERATIONFAILED;
    DWORD total = list->dwTotalSize;
    std::vector<uint8_t> body = in.bytes(total - sizeof(DWORD));
    body.resize(total - sizeof(DWORD));
    std::memcpy(reinterpret_cast<uint8_t*>(list) + sizeof(DWORD), body.data(), body.size());
    list->dwNeededSize = sizeof(LINEPROVIDERLIST) + in.u16();
    return 0;
}

const WIN32_EXPORT kTapi[] = {{1, "lineGetProviderListW", reinterpret_cast<LPVOID>(&provider_list)},
                              {0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI tapi_exports() { return kTapi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    g_in = &in;
    plat::win32::register_module("tapi32.dll", tapi_exports);
    TUISPI_providerInstall(nullptr, nullptr, 0);
    g_in = nullptr;
    fuzz::abort_on_machine_problems();
    return 0;
}
