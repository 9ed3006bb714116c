// Video BIOS calls: the device switch and the Kelvane encoder's register access.
#include "orvane/src/orvane.h"

VP_STATUS VgaInt10(PHW_DEVICE_EXTENSION hwde, ULONG ax, ULONG bx, PULONG axOut, PULONG bxOut) {
    VIDEO_X86_BIOS_ARGUMENTS args;
    VideoPortZeroMemory(&args, sizeof(args));
    args.Eax = ax;
    args.Ebx = bx;
    VP_STATUS status = VideoPortInt10(hwde, &args);
    if (axOut) *axOut = args.Eax & 0xFFFF;
    if (bxOut) *bxOut = args.Ebx & 0xFFFF;
    return status;
}

// Each call leaves the extended sequencer unlocked again; a call succeeds when AX comes back 0x0014.
VP_STATUS VgaBiosCall(PHW_DEVICE_EXTENSION hwde, ULONG ax, ULONG bx, PULONG bxOut) {
    ULONG axBack = 0;
    VP_STATUS status = VgaInt10(hwde, ax, bx, &axBack, bxOut);
    VgaUnlockExtended(hwde);
    return status == NO_ERROR && axBack == 0x0014 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

VP_STATUS BiosSetDisplayDevices(PHW_DEVICE_EXTENSION hwde, ULONG config, USHORT tvStandard, USHORT tvOutput) {
    ULONG bx = 0x200 | ((config & DEV_CRT1) ? 0x01 : 0) | ((config & DEV_LCD) ? 0x02 : 0) |
               ((config & DEV_TV) ? 0x04 : 0) | ((config & DEV_CRT2) ? 0x08 : 0);
    VP_STATUS status = VgaBiosCall(hwde, 0x1402, bx, nullptr);
    if (status != NO_ERROR || !(config & DEV_TV)) return status;
    ULONG tv = tvStandard == 0 ? 0x200 : tvStandard == 2 ? 0x210 : 0x201;
    if (tvStandard != 2) tv += tvOutput == 1 ? 0x02 : tvOutput == 3 ? 0x08 : 0x04;
    return VgaBiosCall(hwde, 0x1405, tv, nullptr);
}
