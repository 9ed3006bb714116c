// The engine's device I/O control handed to a miniport module through the video port's request path.
#include "plat/gdi.h"
#include "plat/gdi_videoport.h"
#include "plat/videoport_bridge.h"

namespace plat::gdi {

void attach_video_port_device(HANDLE hDriver, unsigned device) {
    set_miniport(hDriver, [device](ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut, ULONG* cbReturned) {
        ULONG information = 0;
        VP_STATUS status = plat::videoport::start_io(device, code, in, cbIn, out, cbOut, &information);
        // On a refusal Information may tell the size needed; the I/O manager copies nothing then.
        *cbReturned = status == NO_ERROR || status == ERROR_MORE_DATA ? information : 0;
        return static_cast<DWORD>(status);
    });
}

}  // namespace plat::gdi
