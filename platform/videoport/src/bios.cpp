// The adapter's video BIOS as the port reaches it: a handler the test or host installs.
#include "internal.h"

using namespace plat::videoport::detail;

namespace {
struct Bios {
    plat::videoport::Int10Handler handler;
    std::vector<VIDEO_X86_BIOS_ARGUMENTS> calls;
};
Bios& bios() {
    static Bios b;
    return b;
}
}  // namespace

namespace plat::videoport::detail {
void reset_bios() { bios() = Bios{}; }
}  // namespace plat::videoport::detail

extern "C" VP_STATUS NTAPI VideoPortInt10(PVOID ext, PVIDEO_X86_BIOS_ARGUMENTS args) {
    if (!record_of(ext, "VideoPortInt10") || !args) return ERROR_INVALID_PARAMETER;
    bios().calls.push_back(*args);
    if (!bios().handler) {
        report("VideoPortInt10: the adapter has no video BIOS");
        return ERROR_INVALID_FUNCTION;
    }
    return bios().handler(*args);
}

namespace plat::videoport {
void set_int10(Int10Handler handler) { bios().handler = std::move(handler); }
const std::vector<VIDEO_X86_BIOS_ARGUMENTS>& int10_calls() { return bios().calls; }
}  // namespace plat::videoport
