// Device power: the register file and the channel banks saved on the way down and written back on
// the way up, the AC-link brought down and up, and the rest of the resume deferred two seconds.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/modemlink.h"
#include "mirrow/driver/pmtimer.h"

// Takes the chip down and up again without losing its programming. PowerDown notes the started
// channels and the interrupt control, stops the channels, saves the registers and only then brings
// down the codec link. PowerUp goes the other way: link first, then registers, with interrupts
// left off and a timer set for the remaining work. PowerState and the Saved fields carry the state
// from one to the other.
UCHAR gbResumePending = 0;

namespace {
// Saved and restored apart: channel start, channel stop and interrupt control.
bool KeptApart(ULONG offset) { return offset == 0x80 || offset == 0x84 || offset == 0xB0; }
}  // namespace

void CAdapterCommon::SaveRegisters() {
    // Must come before the loop below, which overwrites the channel selector at 0xA0 (entry 40).
    for (ULONG i = 0; i < 56; ++i)
        if (!KeptApart(4 * i)) SavedRegisters[i] = ReadHwReg32(4 * i);
    for (UCHAR ch = 0; ch < 32; ++ch) {
        WriteHwReg8(0xA0, ch);
        for (ULONG r = 0; r < 8; ++r) SavedChannelRegisters[ch][r] = ReadHwReg32(0xE0 + 4 * r);
    }
}

void CAdapterCommon::RestoreRegisters() {
    for (UCHAR ch = 0; ch < 32; ++ch) {
        WriteHwReg8(0xA0, ch);
        for (ULONG r = 0; r < 8; ++r) WriteHwReg32(0xE0 + 4 * r, SavedChannelRegisters[ch][r]);
    }
    // Written after the banks, so the selector at 0xA0 gets its saved value back; the other way
    // round it would stay at 31.
    for (ULONG i = 0; i < 56; ++i)
        if (!KeptApart(4 * i)) WriteHwReg32(4 * i, SavedRegisters[i]);
}

void CAdapterCommon::PowerUp() {
    WritePciConfig(gAudioCfg, 0x44, ReadPciConfig(gAudioCfg, 0x44) | 0x80000);
    Delay(-1 * kMs);
    if (gModemInfo.EnumModem) {
        WritePciConfig(gAudioCfg, 0xE0, ReadPciConfig(gAudioCfg, 0xE0) & ~0x100u);
        Delay(-1 * kMs);
        WritePciConfig(gAudioCfg, 0x44, ReadPciConfig(gAudioCfg, 0x44) & 0xFFCFFFFF);
        Delay(-1 * kMs);
        ULONG e0 = ReadPciConfig(gAudioCfg, 0xE0);
        if (e0 & 0x8000) {
            WritePciConfig(gAudioCfg, 0xE0, e0);
            Delay(-1 * kMs);
        }
        if (!gbPmModemBit) SetPmModemBit(FALSE);
        Delay(-1 * kMs);
    }
    // With a modem function present and EnumModem clear, a link that already runs is left alone.
    if (!gbModemFunction || gModemInfo.EnumModem || !IsAcLinkRunning()) {
        AcColdReset();
        if (!IsAcLinkRunning()) AcColdReset();
    }
    WriteHwReg32(0xB0, 0);
    // In AC'97, registers 0x02 and 0x18 are the master and PCM-out volumes and bit 15 is mute, so
    // the outputs stay silent while the registers are written back.
    AudioCodecWrite(0x02, 0x9F1F);
    AudioCodecWrite(0x18, 0x9F1F);
    RestoreRegisters();
    if (gModemStreams) RestoreModemChannels();
    if (gbMPU401) DrainUart(PortBase);
    PowerState = PowerDeviceD0;
    // Set before the timer is armed, so the DPC cannot run ahead of it.
    gbResumePending = 1;
    LARGE_INTEGER due;
    // A negative due time is relative, in 100-ns units: 20,000,000 of them make 2 seconds.
    due.QuadPart = -20000000LL;
    KeSetTimer(&ResumeTimer, due, &ResumeDpc);
    if (gModemLinkActive) Resume();
}

void CAdapterCommon::PowerDown(DEVICE_POWER_STATE NewState) {
    StopIdleTimer();
    // Read before 0xB0 is cleared and the write to 0x84 stops the channels, or the running state
    // would be lost.
    SavedStart = ReadHwReg32(0x80);
    SavedInterruptControl = ReadHwReg32(0xB0);
    SavedModemChannels = gModemLinkActive ? ModemChannelBits() : 0;
    WriteHwReg32(0xB0, 0);
    if (lCountOfWaveStream) StopServiceTimer();
    PowerState = NewState;
    AudioCodecWrite(0x02, 0x9F1F);
    WriteHwReg32(0x84, 0xFFFFFFFF);
    if (gModemLinkActive) {
        ::PowerDown();
        PowerDownDaa();
    }
    if (gbMPU401) WriteHwReg8(0x22, ReadHwReg8(0x22) | 0x08);
    // With gbMPU401 set, the saved image has bit 0x08 at 0x22 set; DrainUart clears it after the
    // restore.
    SaveRegisters();
    if (!gbModemFunction || gModemInfo.EnumModem) {
        // Bit 12 of AC'97 register 0x26 powers down the link itself, so the codec cannot be
        // reached afterwards; the mute had to come earlier.
        AudioCodecWrite(0x26, AudioCodecRead(0x26) | 0x1000);
        Delay(-10 * kMs);
        if (gModemInfo.EnumModem) {
            SetModemPciBits();
            if (!gbPmModemBit) SetPmModemBit(TRUE);
        }
        Delay(-3 * kMs);
    } else {
        PowerDownCodec();
    }
}

void CAdapterCommon::PowerChangeState(POWER_STATE NewState) {
    // Runs below DISPATCH_LEVEL, so the Delay calls on both paths sleep instead of spinning.
    PAGED_CODE();
    DEVICE_POWER_STATE state = NewState.DeviceState;
    if (state == PowerDeviceD0)
        PowerUp();
    else if (state >= PowerDeviceD1 && state <= PowerDeviceD3 && PowerState == PowerDeviceD0)
        PowerDown(state);
}

NTSTATUS CAdapterCommon::QueryPowerChangeState(POWER_STATE NewStateQuery) {
    PAGED_CODE();
    DEVICE_POWER_STATE state = NewStateQuery.DeviceState;
    return state >= PowerDeviceD0 && state <= PowerDeviceD3 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CAdapterCommon::QueryDeviceCapabilities(PDEVICE_CAPABILITIES) {
    PAGED_CODE();
    return STATUS_SUCCESS;
}
