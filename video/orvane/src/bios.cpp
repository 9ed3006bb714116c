// Video BIOS calls of the device switch.
#include "orvane/src/orvane.h"

namespace {
VP_STATUS BiosCall(PHW_DEVICE_EXTENSION hwde, ULONG ax, ULONG bx) {
    VIDEO_X86_BIOS_ARGUMENTS args;
    VideoPortZeroMemory(&args, sizeof(args));
    args.Eax = ax;
    args.Ebx = bx;
    VP_STATUS status = VideoPortInt10(hwde, &args);
    VgaUnlockExtended(hwde);
    return status == NO_ERROR && (args.Eax & 0xFFFF) == 0x0014 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}
}  // namespace

VP_STATUS BiosSetDisplayDevices(PHW_DEVICE_EXTENSION hwde, ULONG config, USHORT tvStandard, USHORT tvOutput) {
    ULONG bx = 0x200 | ((config & DEV_CRT1) ? 0x01 : 0) | ((config & DEV_LCD) ? 0x02 : 0) |
               ((config & DEV_TV) ? 0x04 : 0) | ((config & DEV_CRT2) ? 0x08 : 0);
    VP_STATUS status = BiosCall(hwde, 0x1402, bx);
    if (status != NO_ERROR || !(config & DEV_TV)) return status;
    ULONG tv = tvStandard == 0 ? 0x200 : tvStandard == 2 ? 0x210 : 0x201;
    if (tvStandard != 2) tv += tvOutput == 1 ? 0x02 : tvOutput == 3 ? 0x08 : 0x04;
    return BiosCall(hwde, 0x1405, tv);
}
