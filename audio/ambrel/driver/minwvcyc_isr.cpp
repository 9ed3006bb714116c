// The wave cyclic miniport's interrupt service: acknowledge each engine that interrupted, count it,
// move its stream on and notify the port.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minwvcyc.h"
#include "ambrel/driver/strmcyc.h"

// Reads the global status to find which DMA engines interrupted, then acknowledges each through
// its own status register. For playback and capture, ServiceEngine also counts the causes,
// advances the open stream and notifies the port. The return value tells the interrupt sync
// whether the interrupt belonged to this device.
static const char STR_MODULENAME[] = "ZEB minwvcyc: ";
static const char STR_FILENAME[] = "minwvcyc";

namespace {
// Bits of the global status register, one for each engine serviced here.
constexpr ULONG kPcmInInterrupt = 0x20, kPcmOutInterrupt = 0x40, kMicInterrupt = 0x80;
}  // namespace

NTSTATUS CMiniportWaveCyclic::ServiceEngine(ULONG ulPin, bool* pbUpdate) {
    const ULONG ulStatusReg = (ulPin == WAVEPIN_WAVEOUT ? PO_BASE : PI_BASE) + X_SR;
    USHORT wStatus = 0;
    NTSTATUS ntStatus = pController->ReadBMCtrl(ulStatusReg, &wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(ulPin == WAVEPIN_WAVEOUT ? "Couldn't get the dma status for WaveOut!"
                                      : "Couldn't get the dma status for WaveIn!");
        return ntStatus;
    }
    // Writing back the bits just read clears exactly those, so a cause that arises in between
    // stays pending. Without this the engine would keep interrupting.
    ntStatus = pController->WriteBMCtrl(ulStatusReg, wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(ulPin == WAVEPIN_WAVEOUT ? "Couldn't set the dma status for WaveOut!"
                                      : "Couldn't set the dma status for WaveIn!");
        return ntStatus;
    }
    Ambrel_HardwareStatistics& hw = m_pIce->HardwareStatistics;
    CyclicStreamStatistics& stream = ulPin == WAVEPIN_WAVEOUT ? m_pIce->CyclicAudioStatistics.PlaybackStatistics
                                                              : m_pIce->CyclicAudioStatistics.CaptureStatistics;
    // Each cause is counted twice, for the hardware as a whole and for this direction.
    if (wStatus & SR_FIFOE) ++hw.FifoErrorInterruptCount, ++stream.FifoErrorInterruptCount;
    if (wStatus & SR_BCIS) ++hw.InterruptOnCompletionCount, ++stream.InterruptOnCompletionCount;
    if (wStatus & SR_LVBCI) ++hw.LastValidBufferCompleteInterruptCount, ++stream.LastValidBufferCompleteInterruptCount;
    *pbUpdate = (wStatus & (SR_BCIS | SR_LVBCI)) != 0;
    // A FIFO error alone is only counted. The buffer is moved on before the port is notified, so
    // the service group finds the new position.
    if (*pbUpdate && m_Streams[ulPin]) {
        m_Streams[ulPin]->UpdateBuffer();
        m_pPort->Notify(m_Streams[ulPin]->ServiceGroup());
        ++stream.TotalDpcsQueued;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWaveCyclic::WaveCyclicIsr(PINTERRUPTSYNC InterruptSync, PVOID Context) {
    ASSERT(InterruptSync);
    ASSERT(Context);
    auto* that = static_cast<CMiniportWaveCyclic*>(Context);
    // An unsuccessful status means the interrupt was not claimed here.
    if (!that->pController) return STATUS_UNSUCCESSFUL;
    ULONG ulGlobalStatus = 0;
    NTSTATUS ntStatus = that->pController->ReadBMCtrl(GLOB_STA, &ulGlobalStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get global status in ISR!");
        return ntStatus;
    }
    // Zero means nothing is pending, and all ones is what a read from a device that does not
    // respond returns.
    if (ulGlobalStatus == 0 || ulGlobalStatus == 0xFFFFFFFF) return STATUS_UNSUCCESSFUL;
    bool bHandled = false, bUpdate = false;
    if (ulGlobalStatus & kPcmOutInterrupt) {
        if (!NT_SUCCESS(ntStatus = that->ServiceEngine(WAVEPIN_WAVEOUT, &bUpdate))) return ntStatus;
        bHandled = true;
    }
    if (ulGlobalStatus & kPcmInInterrupt) {
        if (!NT_SUCCESS(ntStatus = that->ServiceEngine(WAVEPIN_WAVEIN, &bUpdate))) return ntStatus;
        bHandled = true;
    }
    // The microphone engine has no stream in this miniport, so its status is just acknowledged.
    if (ulGlobalStatus & kMicInterrupt) {
        USHORT wStatus = 0;
        if (!NT_SUCCESS(ntStatus = that->pController->ReadBMCtrl(MC_BASE + X_SR, &wStatus))) {
            DERR("Couldn't get the dma status for MicIn!");
            return ntStatus;
        }
        if (!NT_SUCCESS(ntStatus = that->pController->WriteBMCtrl(MC_BASE + X_SR, wStatus))) return ntStatus;
        bHandled = true;
    }
    // Claimed only if at least one of the engines above was serviced.
    return bHandled ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
