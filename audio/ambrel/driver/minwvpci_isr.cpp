// The wave scatter-gather miniport's interrupt service: count each engine's interrupt, notify the
// stream on it through its service group, then acknowledge the engine.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minwvpci.h"
#include "ambrel/driver/strmpci.h"

static const char STR_MODULENAME[] = "ZEB minwvpci: ";
static const char STR_FILENAME[] = "minwvpci";

namespace {
constexpr ULONG kPcmInInterrupt = 0x20, kPcmOutInterrupt = 0x40, kMicInterrupt = 0x80;
}  // namespace

NTSTATUS CMiniportWavePci::ServiceEngine(ULONG ulPin) {
    const bool bOut = ulPin == WAVEPIN_WAVEOUT;
    const ULONG ulStatusReg = (bOut ? PO_BASE : PI_BASE) + X_SR;
    USHORT wStatus = 0;
    NTSTATUS ntStatus = pController->ReadBMCtrl(ulStatusReg, &wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(bOut ? "Couldn't get the dma status for WaveOut!" : "Couldn't get the dma status for WaveIn!");
        return ntStatus;
    }
    Ambrel_HardwareStatistics& hw = m_pIce->HardwareStatistics;
    PciStreamStatistics& stream =
        bOut ? m_pIce->PciAudioStatistics.PlaybackStatistics : m_pIce->PciAudioStatistics.CaptureStatistics;
    if (wStatus & SR_FIFOE) ++hw.FifoErrorInterruptCount, ++stream.FifoErrorInterruptCount;
    if (wStatus & SR_BCIS) ++hw.InterruptOnCompletionCount, ++stream.InterruptOnCompletionCount;
    if (wStatus & SR_LVBCI) ++hw.LastValidBufferCompleteInterruptCount, ++stream.LastValidBufferCompleteInterruptCount;
    if ((wStatus & (SR_BCIS | SR_LVBCI)) && m_Streams[ulPin]) {
        m_pPort->Notify(m_Streams[ulPin]->ServiceGroup());
        ++stream.TotalDpcsQueued;
        m_Streams[ulPin]->NoteInterrupt();
    }
    ntStatus = pController->WriteBMCtrl(ulStatusReg, wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(bOut ? "Couldn't set the dma status for WaveOut!" : "Couldn't set the dma status for WaveIn!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePci::WavePciIsr(PINTERRUPTSYNC InterruptSync, PVOID Context) {
    ASSERT(InterruptSync);
    ASSERT(Context);
    auto* that = static_cast<CMiniportWavePci*>(Context);
    if (!that->pController) return STATUS_UNSUCCESSFUL;
    ULONG ulGlobalStatus = 0;
    NTSTATUS ntStatus = that->pController->ReadBMCtrl(GLOB_STA, &ulGlobalStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get global status in ISR!");
        return ntStatus;
    }
    // All ones: the device is gone (surprise removal, or powered off), so this is not its interrupt.
    if (ulGlobalStatus == 0xFFFFFFFF) return STATUS_UNSUCCESSFUL;
    bool bHandled = false;
    if (ulGlobalStatus & kPcmOutInterrupt) {
        if (!NT_SUCCESS(ntStatus = that->ServiceEngine(WAVEPIN_WAVEOUT))) return ntStatus;
        bHandled = true;
    }
    if (ulGlobalStatus & kPcmInInterrupt) {
        if (!NT_SUCCESS(ntStatus = that->ServiceEngine(WAVEPIN_WAVEIN))) return ntStatus;
        bHandled = true;
    }
    if (ulGlobalStatus & kMicInterrupt) {
        USHORT wStatus = 0;
        if (!NT_SUCCESS(ntStatus = that->pController->ReadBMCtrl(MC_BASE + X_SR, &wStatus))) {
            DERR("Couldn't get the dma status for MicIn!");
            return ntStatus;
        }
        if (!NT_SUCCESS(ntStatus = that->pController->WriteBMCtrl(MC_BASE + X_SR, wStatus))) return ntStatus;
        bHandled = true;
    }
    return bHandled ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
