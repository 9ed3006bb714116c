// The interrupt service routine (service timer and volume keys) and the deferred end of a resume.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/modemlink.h"
#include "mirrow/driver/pmtimer.h"

UCHAR gbMuteKeyPressed = 0, gbVolumeDownPressed = 0, gbVolumeUpPressed = 0;

NTSTATUS InterruptServiceRoutine(PINTERRUPTSYNC InterruptSync, PVOID StaticContext) {
    ASSERT(InterruptSync);
    ASSERT(StaticContext);
    auto* adapter = static_cast<CAdapterCommon*>(StaticContext);
    ULONG status = ReadHwReg32(0xB0);
    if (adapter->PowerState != PowerDeviceD0 || status == 0xFFFFFFFF) return STATUS_UNSUCCESSFUL;
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    if (status & 0x10) {
        HwAckTimer();
        for (ULONG index = 0; index < 3; ++index) {
            PSERVICEGROUP* groups = adapter->WaveServiceGroups;
            if (adapter->StreamNotify[index] && groups && groups[index] && adapter->WavePort)
                adapter->WavePort->Notify(groups[index]);
        }
        result = STATUS_SUCCESS;
    }
    if (ReadHwReg32(0xB2) & 0x200) {
        ULONG cause = ReadHwReg32(0x7C);
        if (adapter->KeyServiceGroup) {
            if (cause & 0x1) gbMuteKeyPressed = 1;
            if (cause & 0x2)
                gbVolumeDownPressed = 1;
            else if (cause & 0x4)
                gbVolumeUpPressed = 1;
            if (adapter->WavePort && *adapter->KeyServiceGroup) adapter->WavePort->Notify(*adapter->KeyServiceGroup);
        }
        result = STATUS_SUCCESS;
    }
    return result;
}

VOID NTAPI DeferredResumeDpc(PKDPC, PVOID DeferredContext, PVOID, PVOID) {
    if (!gbResumePending) return;
    auto* adapter = static_cast<CAdapterCommon*>(DeferredContext);
    for (int i = 0; i < 100 && (AudioCodecRead(0x26) & 0x0F) != 0x0F; ++i) KeStallExecutionProcessor(100);
    gbResumePending = 0;
    WritePort32(0xB0, ReadPort32(0xB0) | adapter->SavedInterruptControl);
    if (lCountOfWaveStream == 0)
        ArmIdleTimer();
    else
        adapter->StartServiceTimer();
    // A line channel no running stream holds stays stopped: its stream was taken down since the device
    // went down (its bank still names the freed ring), or set up again or stopped, and a stream that
    // does not know its channel runs never stops it before freeing its ring.
    WritePort32(0x80, adapter->SavedStart & ~(adapter->SavedModemChannels & ~ModemChannelBits(TRUE)));
    adapter->ProgramMixer(false);
    gAcPm.wAcReg26hPowerdownControl = AudioCodecRead(0x26);
    PowerUpCodec();
}
