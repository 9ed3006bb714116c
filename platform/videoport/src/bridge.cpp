// Requests that come from the graphics engine rather than from a test: the engine made the system
// buffer, so the port hands it to the miniport as it is.
#include "internal.h"
#include "plat/videoport_bridge.h"

namespace plat::videoport {

VP_STATUS start_io(unsigned device, ULONG code, PVOID in, ULONG in_length, PVOID out, ULONG out_length,
                   ULONG* information) {
    detail::Port& p = detail::port();
    if (information) *information = 0;
    if (device >= p.devices.size() || !p.init.HwStartIO) {
        detail::report("start_io: no started device " + std::to_string(device));
        return ERROR_DEV_NOT_EXIST;
    }
    STATUS_BLOCK status{};
    VIDEO_REQUEST_PACKET packet{code, &status, in, in_length, out, out_length};
    if (!p.init.HwStartIO(p.devices[device]->extension.get(), &packet))
        detail::report("start-I/O returned FALSE for request " + std::to_string(code));
    if (information) *information = static_cast<ULONG>(status.Information);
    return status.Status;
}

}  // namespace plat::videoport
