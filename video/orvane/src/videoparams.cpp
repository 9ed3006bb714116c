// The display stack's TV-output query.
#include "orvane/src/orvane.h"

VP_STATUS VgaHandleVideoParameters(PHW_DEVICE_EXTENSION hwde, PVIDEOPARAMETERS in, ULONG inLength,
                                   PVIDEOPARAMETERS out, ULONG outLength, PSTATUS_BLOCK status) {
    if (hwde->jBridgeKind != 1 && hwde->jBridgeKind != 0x10) return NO_ERROR;
    // dwCommand is read, and the reply is the whole record: both must lie inside the caller's buffers.
    if (inLength < offsetof(VIDEOPARAMETERS, dwFlags)) return ERROR_INSUFFICIENT_BUFFER;
    ULONG command = in->dwCommand;
    if (command != VP_COMMAND_GET && command != VP_COMMAND_SET) return ERROR_INVALID_FUNCTION;
    if (outLength < sizeof(VIDEOPARAMETERS)) return ERROR_INSUFFICIENT_BUFFER;
    status->Information = sizeof(VIDEOPARAMETERS);
    if (command == VP_COMMAND_SET) return NO_ERROR;  // accepted, nothing changes
    out->dwFlags = VP_FLAGS_TV_MODE | VP_FLAGS_TV_STANDARD;
    if (hwde->ulActiveDisplayConfig & DEV_TV) {
        out->dwMode = hwde->ulActiveDisplayConfig == DEV_TV ? VP_MODE_TV_PLAYBACK : VP_MODE_WIN_GRAPHICS | VP_MODE_TV_PLAYBACK;
        out->dwTVStandard = hwde->usTvStandard ? VP_TV_STANDARD_PAL_M : VP_TV_STANDARD_NTSC_M;
    } else {
        out->dwMode = VP_MODE_WIN_GRAPHICS;
        out->dwTVStandard = VP_TV_STANDARD_WIN_VGA;
    }
    return NO_ERROR;
}
