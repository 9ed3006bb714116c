// The vertical-retrace interrupt: flips the display driver's toggle and the sequencer register that
// follows it.
#include "orvane/src/orvane.h"

BOOLEAN NTAPI VgaISR(PVOID HwDeviceExtension) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!(VideoPortReadPortUchar(reinterpret_cast<PUCHAR>(PORT_STATUS0)) & 0x80)) {
        // The second source's port pair is never set up in this driver: nothing else can be pending.
        return FALSE;
    }
    PUCHAR buffer = hwde->pInterruptCmdBuf;
    if (buffer) {
        VideoPortDebugPrint(Warn, (PCHAR) "VgaISR - Index = %u\n", buffer[1]);
        buffer[0] ^= 0x10;
        SeqWrite(hwde, 0x09, static_cast<UCHAR>(buffer[1] + buffer[0]));
    }
    // Acknowledge and re-arm even before the buffer is known, or the line would stay asserted.
    UCHAR v = CrtcRead(hwde, 0x11);
    CrtcWrite(hwde, 0x11, v & ~0x30);
    CrtcWrite(hwde, 0x11, static_cast<UCHAR>((v & ~0x20) | 0x10));
    return TRUE;
}
