// The chip initialisation run by the adapter's Init: the audio function found on bus 0, the AC-link
// brought up (directly, or left to the modem function when there is one), the game port, a
// level-triggered interrupt line and the channel engine's registers.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"

NTSTATUS InitializeChip(CAdapterCommon* adapter) {
    adapter->HardwareTimeout = 0;
    ULONG audio = kNoPciDevice;
    for (LONG dev = 31; dev >= 0 && audio == kNoPciDevice; --dev)
        if (ReadPciConfig((ULONG)dev << 11, 0) == adapter->PciId) audio = (ULONG)dev << 11;
    if (audio == kNoPciDevice) return STATUS_UNSUCCESSFUL;

    if (gbModemFunction) {
        WritePciConfig(audio, 0x44, (ReadPciConfig(audio, 0x44) & 0xFF00FF00) | 0x00080000);
        Delay(-10 * kMs);
    } else {
        ULONG south = ReadPciConfig(gSouthBridgeCfg, 0x7C);
        WritePciConfig(gSouthBridgeCfg, 0x7C, south | 0x08000000);
        Delay(-1 * kMs);
        WritePciConfig(gSouthBridgeCfg, 0x7C, south & ~0x08000000u);
        Delay(-1 * kMs);
        WritePciConfig(audio, 0x44, (ReadPciConfig(audio, 0x44) & 0xFF00FF00) | 0x000C0000);
        KeStallExecutionProcessor(50);
        WritePciConfig(audio, 0x44, ReadPciConfig(audio, 0x44) & ~0x00040000u);
        Delay(-10 * kMs);
        for (int i = 0; i < 200 && (AudioCodecRead(0x26) & 0x0F) != 0x0F; ++i) Delay(-10 * kMs);
    }
    if (gbGamePort) {
        WritePciConfig(audio, 0x44, ReadPciConfig(audio, 0x44) | 0x20);
        Delay(-10 * kMs);
    }
    UCHAR line = (UCHAR)ReadPciConfig(audio, 0x3C);
    PUCHAR elcr = reinterpret_cast<PUCHAR>((ULONG_PTR)(line >= 8 ? 0x4D1 : 0x4D0));
    WRITE_PORT_UCHAR(elcr, READ_PORT_UCHAR(elcr) | (UCHAR)(1u << (line & 7)));
    WriteHwReg32(0xA8, 0);
    HwInitEngineRegisters();
    return STATUS_SUCCESS;
}
