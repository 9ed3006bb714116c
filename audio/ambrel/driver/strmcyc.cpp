// The wave cyclic stream: creation, Init with its buffer and descriptor list, format, notification,
// state and power changes.
#include "ambrel/driver/strmcyc.h"

#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

// Sets up one PCM stream on one bus-master engine and takes it through its format, run and power
// states. Init takes the references, picks the register block by pin and asks whether the codec
// can run the rate itself. SetupStreamBuffer then sizes four blocks and finds memory for them, and
// BuildBdl lays the 32 descriptors over them as a ring. SetFormat goes through the same two steps,
// so sizes, buffer and descriptors change together. PowerChangeState saves the engine's place on
// leaving D0, and RestorePosition puts it back after a reset.
static const char STR_MODULENAME[] = "ZEB strmcyc: ";
static const char STR_FILENAME[] = "strmcyc";

namespace {
// BDL_ENTRIES has to stay a multiple of this, or the wrap from descriptor 31 to 0 would jump
// inside the buffer. GetPosition and UpdateBuffer use the same number as a literal 4, so they
// change with it.
constexpr ULONG kBlocks = 4;
// Highest rate a stream may ask for, and also the codec side rate whenever the DMA channel has to
// convert.
constexpr ULONG kMaximumRate = 48000;
}  // namespace

// Makes the bare object only. Init has to follow before the stream methods are used, since they
// reach the hardware through m_pWave.
NTSTATUS CreateMiniportWaveCyclicStream(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CMiniportWaveCyclicStream, IZebWaveCyclicStream*>(ppUnknown);
}

// Both accepted IIDs give the same interface pointer, with a reference added for the caller. For
// another IID the out pointer is cleared before the error goes back.
NTSTATUS CMiniportWaveCyclicStream::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IZebWaveCyclicStream)) {
        *ppObject = static_cast<IZebWaveCyclicStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *ppObject = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// Also runs after an Init that failed part way, so each pointer is tested before it is used.
CMiniportWaveCyclicStream::~CMiniportWaveCyclicStream() {
    PAGED_CODE();
    DebugLogWrite(0x12, LogPtr(this), 0, 0);
    if (m_pWave) {
        // The slot is cleared only while it still names this stream, because a newer stream on the
        // same pin may have stored itself there. It is reached through m_pWave, so this comes
        // before the release.
        if (m_pWave->m_Streams[m_Pin] == this) m_pWave->m_Streams[m_Pin] = nullptr;
        m_pWave->Release();
        m_pWave = nullptr;
    }
    if (m_pServiceGroup) m_pServiceGroup->Release();
    m_pServiceGroup = nullptr;
}

// True for the capture pin when bWin98GDetected is set. The engine then records 16-bit stereo, and
// UpdateBuffer converts each block into a second buffer in the client's format, so sizes and
// positions need their own path wherever this is tested.
bool CMiniportWaveCyclicStream::IsOlderCapture() const { return bWin98GDetected && m_Pin == WAVEPIN_WAVEIN; }

// Returns at the first failure without undoing earlier steps: what is already stored in members is
// released by the destructor. The caller gets the DMA channel and the service group with one
// reference each, and only when the call succeeds.
NTSTATUS CMiniportWaveCyclicStream::Init(CMiniportWaveCyclic* pWave, ULONG Pin, PKSDATAFORMAT pDataFormat,
                                         PDMACHANNEL* ppDmaChannel, PSERVICEGROUP* ppServiceGroup) {
    PAGED_CODE();
    m_State = KSSTATE_STOP;
    // Nothing has run yet, so GetPosition has to answer 0 instead of reading the engine.
    m_bPositionHeld = TRUE;
    DebugLogWrite(0x11, LogPtr(this), 0, Pin);
    m_pWave = pWave;
    // Held until the destructor, because the controller, the DMA channels and the statistics are
    // all reached through the miniport.
    m_pWave->AddRef();
    m_Pin = Pin;
    m_pWave->m_Streams[Pin] = this;

    // Has to pass before the cast below, which reads the wave format straight from the memory
    // behind the KSDATAFORMAT header.
    if (!IsUsableWaveFormat(pDataFormat)) return STATUS_INVALID_PARAMETER;
    const auto* pWaveFormat = reinterpret_cast<const WAVEFORMATEX*>(pDataFormat + 1);
    // Only the extensible form has the longer tail. Copying that size for a plain WAVEFORMATEX
    // would read past the end of the structure.
    if (pWaveFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        RtlCopyMemory(&m_Format, pWaveFormat, sizeof(WAVEFORMATEXTENSIBLE));
    else
        RtlCopyMemory(&m_Format.Format, pWaveFormat, sizeof(WAVEFORMATEX));

    CIce* pIce = m_pWave->m_pIce;
    // Register access is relative to this base, so it must be chosen before SetupStreamBuffer
    // resets the engine.
    if (Pin == WAVEPIN_WAVEOUT) {
        m_ulBusMasterBase = PO_BASE;
        m_pIceStats = &pIce->CyclicAudioStatistics.PlaybackStatistics;
        DOUT(DBG_STREAM, ("New WAVEOUT Stream..."));
    } else {
        m_ulBusMasterBase = PI_BASE;
        m_pIceStats = &pIce->CyclicAudioStatistics.CaptureStatistics;
        DOUT(DBG_STREAM, ("New WAVEIN Stream..."));
    }
    // The list lives in a buffer that belongs to the miniport, one for each pin. The stream fills
    // it but does not free it.
    m_pBdl = static_cast<BDL_ENTRY*>(m_pWave->m_BdlDmaChannel[Pin]->SystemAddress());
    // Milliseconds per block. At 44100 Hz in 16-bit stereo a block is 441 frames or 1764 bytes,
    // and the four blocks hold 40 ms.
    m_ulNotifyInterval = 10;
    const ULONG ulRate = m_Format.Format.nSamplesPerSec;
    if (ulRate > kMaximumRate) return STATUS_UNSUCCESSFUL;

    PCODEC pCodec = nullptr;
    NTSTATUS ntStatus = m_pWave->pController->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&pCodec));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get Icodec interface");
        return ntStatus;
    }
    // Playback runs through the DAC and capture through the ADC.
    BOOL bCodecRate = Pin == WAVEPIN_WAVEOUT ? pCodec->IsDacRateSupported(ulRate) : pCodec->IsAdcRateSupported(ulRate);
    // The interface is needed for the rate question alone. Releasing it before the answer is acted
    // on keeps the later returns free of clean-up.
    pCodec->Release();
    // A rate the codec lacks is bridged by the DMA channel. Playback at 44100 Hz passes (44100,
    // 48000), and capture at 44100 Hz passes (48000, 44100).
    if (!bCodecRate) {
        ntStatus = Pin == WAVEPIN_WAVEOUT ? DataChannel()->SetSampleRates(ulRate, kMaximumRate)
                                          : DataChannel()->SetSampleRates(kMaximumRate, ulRate);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
    }
    // The inverted codec answer becomes the software conversion flag, which changes the hardware
    // block size and forces a new buffer.
    ntStatus = SetupStreamBuffer(!bCodecRate, ulRate);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;

    m_ulTotalBytes = m_ulTotalHwBytes = 0;
    ntStatus = PcNewServiceGroup(&m_pServiceGroup, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        // Cleared so that the destructor does not release a group that was not created.
        m_pServiceGroup = nullptr;
        DERR("Failed to create the service group!");
        return ntStatus;
    }
    *ppServiceGroup = m_pServiceGroup;
    // The creation reference stays with the stream and is dropped in the destructor; this one is
    // the caller's.
    m_pServiceGroup->AddRef();
    *ppDmaChannel = IsOlderCapture() ? m_pWave->m_SwDmaChannel[WAVEPIN_WAVEIN] : DataChannel();
    (*ppDmaChannel)->AddRef();

    m_PowerState = PowerDeviceD0;
    m_RunStart = m_RunTime = 0;
    // Run time goes on from the total already in the statistics, so the counter grows across
    // streams instead of starting again at 0.
    m_RunTimeBase = m_pIceStats->DmaRunTime;
    m_NextIndex = 0;
    ++m_pIceStats->StreamCount;
    DOUT(DBG_STREAM, ("New stream initialized. %d bits/chan, %d channels, %d samp/sec",
                      (int)m_Format.Format.wBitsPerSample, (int)m_Format.Format.nChannels, (int)ulRate));
    m_ulHwRate = ulRate;
    DebugLogWrite(0x70, 0, 0, ulRate);
    return STATUS_SUCCESS;
}

// Turns m_Format into block sizes, a buffer, a descriptor list and a reset engine, in that order:
// BuildBdl needs the final hardware block size and the buffer's physical address. The engine must
// not be running, because the buffer may be freed here.
NTSTATUS CMiniportWaveCyclicStream::SetupStreamBuffer(BOOL bSoftwareSrc, ULONG) {
    PAGED_CODE();
    const ULONG ulAlign = m_Format.Format.nBlockAlign;
    const ULONG ulRate = m_Format.Format.nSamplesPerSec;
    // Block align is a divisor below, so zero has to be turned away first.
    if (ulAlign == 0) return STATUS_INVALID_PARAMETER;
    // Older capture is sized at 4 bytes per frame whatever the client asked for: 176 bytes per ms
    // at 44100 Hz, 1760 per block. Otherwise dividing and multiplying by the block align drops a
    // partial frame: 11025 Hz in 16-bit stereo gives 441 bytes, cut to 440.
    if (IsOlderCapture())
        m_ulBlockSize = (ulRate * 4 / 1000) * m_ulNotifyInterval & ~3u;
    else
        m_ulBlockSize = ulRate * ulAlign * m_ulNotifyInterval / 1000 / ulAlign * ulAlign;
    m_ulHwBlockSize = m_ulBlockSize;
    m_bSoftwareSrc = bSoftwareSrc;

    PZEBDMACHANNEL pChannel = DataChannel();
    if (bSoftwareSrc) {
        // 147 to 160 is 44100 to 48000 in lowest terms. Rounding down to groups of 147 frames
        // makes the hardware block come out in whole frames too: 1764 bytes of 16-bit stereo are 3
        // groups and become 1920.
        m_ulBlockSize = m_ulBlockSize / (ulAlign * 147) * (ulAlign * 147);
        m_ulHwBlockSize = m_ulBlockSize * 160 / 147;
    }
    // The old buffer is kept only without conversion and when it is large enough. With conversion
    // a new one is allocated at each setup.
    if (!bSoftwareSrc && pChannel->AllocatedBufferSize() >= kBlocks * m_ulHwBlockSize) {
        DOUT(DBG_STREAM, ("DMA Buffer big enough; not allocating a new one."));
    } else {
        DOUT(DBG_STREAM, ("DMA Buffer to small (is %x, need HW:%x OS:%x); allocating a new one.",
                          (unsigned)pChannel->BufferSize(), (unsigned)(kBlocks * m_ulHwBlockSize),
                          (unsigned)(kBlocks * m_ulBlockSize)));
        // The old buffer goes before the new one is asked for, so a failed allocation has no old
        // buffer to fall back on.
        pChannel->FreeBuffer();
        NTSTATUS ntStatus = pChannel->AllocateBuffer(kBlocks * m_ulHwBlockSize, nullptr);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to allocate HW DMA buffer!");
            return ntStatus;
        }
    }
    // The transfer size counts client bytes. With conversion from 44100 Hz in 16-bit stereo that
    // is 4 * 1764 = 7056, while 4 * 1920 = 7680 are allocated.
    pChannel->SetTransferSize(kBlocks * m_ulBlockSize);
    BuildBdl();

    if (IsOlderCapture()) {
        // Starts at a quarter, for 8-bit mono; 16 bits and two channels each take one shift away.
        // A hardware block of 1760 bytes becomes 440 for 8-bit mono, 880 for 16-bit mono and 1760
        // for 16-bit stereo.
        ULONG ulShift = 2;
        if (m_Format.Format.wBitsPerSample == 16) --ulShift;
        if (m_Format.Format.nChannels == 2) --ulShift;
        m_ulSwBlockSize = m_ulHwBlockSize >> ulShift;
        PDMACHANNEL pSw = m_pWave->m_SwDmaChannel[WAVEPIN_WAVEIN];
        if (pSw->SystemAddress()) pSw->FreeBuffer();
        NTSTATUS ntStatus = pSw->AllocateBuffer(kBlocks * m_ulSwBlockSize, nullptr);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to allocate capture DMA buffer!");
            return ntStatus;
        }
    }
    if (m_Pin == WAVEPIN_WAVEOUT) {
        NTSTATUS ntStatus = pChannel->SetChannels(m_Format.Format.nChannels, 16);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set DMA channel count!");
            return ntStatus;
        }
    }
    // Comes last so that the engine is pointed at a list that is already complete.
    NTSTATUS ntStatus = ResetDMA();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to reset the DMA!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Runs the 32 descriptors over the four blocks eight times, so entries 0, 4, 8 and so on share the
// same memory. The hardware block size, the format and the buffer address must be current.
// RestorePosition also calls it, to take back its temporary entries.
void CMiniportWaveCyclicStream::BuildBdl() {
    // Descriptor lengths count samples, not bytes or frames: a 16-bit block of 1920 bytes has 960.
    // Older capture is 16-bit on the hardware side, hence the fixed 2.
    ULONG ulSamples = IsOlderCapture() ? m_ulHwBlockSize / 2 : m_ulHwBlockSize / (m_Format.Format.wBitsPerSample / 8u);
    const ULONG ulChannels = m_Format.Format.nChannels ? m_Format.Format.nChannels : 1;
    // Drops samples that do not fill a frame, so that no block ends between two channels.
    ulSamples -= ulSamples % ulChannels;
    const ULONG ulAddress = DataChannel()->PhysicalAddress().LowPart;
    for (ULONG i = 0; i < BDL_ENTRIES; ++i) {
        m_pBdl[i].Address = ulAddress + (i % kBlocks) * m_ulHwBlockSize;
        m_pBdl[i].Length = (USHORT)ulSamples;
        // Each entry asks for an interrupt when it completes, because UpdateBuffer has to move the
        // last valid index on after each block.
        m_pBdl[i].Control = BDL_IOC | BDL_BUP;
    }
}

// Programs the hardware first and stores the format only if that worked, so a refusal there leaves
// m_Format as it was. On success the engine has been reset and stands at the first descriptor.
NTSTATUS CMiniportWaveCyclicStream::SetFormat(PKSDATAFORMAT pDataFormat) {
    PAGED_CODE();
    // A format this stream cannot describe is refused before anything is programmed.
    if (!IsUsableWaveFormat(pDataFormat)) return STATUS_INVALID_PARAMETER;
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get DMA status!");
        return ntStatus;
    }
    // The setup below may free the buffer and resets the engine, which must not happen under a
    // running transfer.
    if (bControl & CR_RPBM) {
        DOUT(DBG_WARNING, ("Didn't set format while DMA engine is active."));
        return STATUS_UNSUCCESSFUL;
    }
    BOOL bSoftwareSrc = FALSE;
    ULONG ulRate = 0;
    ntStatus = m_pWave->m_pWaveHelper->ProgramDataFormat(m_Pin, pDataFormat, &bSoftwareSrc, &ulRate);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_STREAM, ("Failed to program stream format!"));
        return ntStatus;
    }
    m_ulHwRate = ulRate;
    const auto* pWaveFormat = reinterpret_cast<const WAVEFORMATEX*>(pDataFormat + 1);
    if (pWaveFormat->wFormatTag == WAVE_FORMAT_PCM) {
        // Plain PCM may arrive in the 16-byte form that has no cbSize, so the copy stops before
        // that field and it is set to 0 here.
        RtlCopyMemory(&m_Format.Format, pWaveFormat, offsetof(WAVEFORMATEX, cbSize));
        m_Format.Format.cbSize = 0;
    } else {
        RtlCopyMemory(&m_Format, pWaveFormat, sizeof(WAVEFORMATEXTENSIBLE));
    }
    ntStatus = SetupStreamBuffer(bSoftwareSrc, ulRate);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to setup DMA channels!");
        return ntStatus;
    }
    // A caller that left the sample size open gets the size of one frame, for example 4 bytes for
    // 16-bit stereo.
    if (pDataFormat->SampleSize == 0) pDataFormat->SampleSize = m_Format.Format.nBlockAlign;
    DebugLogWrite(0x71, 0, 0, m_Format.Format.nSamplesPerSec);
    return STATUS_SUCCESS;
}

// The interval asked for is ignored: the answer is the one set in Init. The framing size is one
// block in client bytes, so for older capture the 1760 hardware bytes become 440 in 8-bit mono,
// the same as m_ulSwBlockSize.
ULONG CMiniportWaveCyclicStream::SetNotificationFreq(ULONG, PULONG pFramingSize) {
    PAGED_CODE();
    ULONG ulFrame = m_ulBlockSize;
    if (IsOlderCapture()) {
        if (m_Format.Format.wBitsPerSample == 8) ulFrame /= 2;
        if (m_Format.Format.nChannels == 1) ulFrame /= 2;
    }
    *pFramingSize = ulFrame;
    return m_ulNotifyInterval;
}

// Stop and acquire reset the engine and clear the counters, pause keeps its place, and run goes on
// from there. The codec check comes first, so nothing is touched while a codec is not ready.
NTSTATUS CMiniportWaveCyclicStream::SetState(KSSTATE State) {
    PAGED_CODE();
    if (!NT_SUCCESS(m_pWave->pController->CheckCodecReady())) {
        DERR("One or more codecs not ready");
        return STATUS_UNSUCCESSFUL;
    }
    switch (State) {
    case KSSTATE_STOP:
    case KSSTATE_ACQUIRE:
        // A reset engine reads as if at the end of a block; the position stays held until the run.
        m_bPositionHeld = TRUE;
        if (State == KSSTATE_STOP)
            DOUT(DBG_STREAM, ("Stopping codec."));
        else
            DOUT(DBG_STREAM, ("Acquiring codec."));
        if (!NT_SUCCESS(ResetDMA())) DERR("Failed to reset the DMA!");
        // The counters go back together with the engine, which stands at descriptor 0 after a
        // reset. An old m_NextIndex would make UpdateBuffer count blocks that were not
        // transferred.
        m_ulTotalHwBytes = m_ulTotalBytes = 0;
        m_NextIndex = 0;
        break;
    case KSSTATE_PAUSE:
        DOUT(DBG_STREAM, ("Pausing the codec."));
        if (!NT_SUCCESS(PauseDMA())) DERR("Failed to pause the DMA!");
        break;
    case KSSTATE_RUN:
        // From here GetPosition reads the engine. Pause leaves the flag clear, so the position can
        // still be read while paused.
        m_bPositionHeld = FALSE;
        if (!DataChannel()->SystemAddress()) {
            DOUT(DBG_STREAM, ("Refusing to start the codec; DMA SystemAddress=NULL."));
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        DOUT(DBG_STREAM, ("Starting the codec."));
        if (!NT_SUCCESS(ResumeDMA())) DERR("Failed to Start the DMA!");
        break;
    default:
        DERR("SetState called to unknown state!");
        break;
    }
    m_State = State;
    DebugLogWrite(0x60, 0, 0, State);
    return STATUS_SUCCESS;
}

// Accepts a format only if rate, bits and channels each stay or rise. Against a 44100 Hz stream
// 48000 Hz passes and 22050 Hz does not. Nothing is changed by the call.
NTSTATUS CMiniportWaveCyclicStream::CheckFormatChange(PWAVEFORMATEX pFormat) {
    PAGED_CODE();
    if (pFormat->nSamplesPerSec < m_Format.Format.nSamplesPerSec) {
        DOUT(DBG_WARNING, ("Sample rate is below current rate."));
        return STATUS_UNSUCCESSFUL;
    }
    if (pFormat->wBitsPerSample < m_Format.Format.wBitsPerSample) {
        DOUT(DBG_WARNING, ("Bits resolution is below current resolution."));
        return STATUS_UNSUCCESSFUL;
    }
    if (pFormat->nChannels < m_Format.Format.nChannels) {
        DOUT(DBG_WARNING, ("Number of channels is less than current number."));
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// For D1 to D3 this must be called while the engine's registers can still be read, since its place
// is saved from them. m_PowerState changes only on success, so a failed change can be asked for
// again.
NTSTATUS CMiniportWaveCyclicStream::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    if (NewState == m_PowerState) {
        DOUT(DBG_POWER, ("New device state equals old state."));
        return STATUS_SUCCESS;
    }
    // The enumeration gives D0 the value 1, so one is taken off to log the usual number.
    DebugLogWrite(0x14, 0, 0, (ULONG)NewState - 1);
    DOUT(DBG_POWER, ("Changing state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus;
    switch (NewState) {
    case PowerDeviceD0: {
        ULONG ulBase = 0;
        ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_BDBAR, &ulBase);
        // After D3 the engine is set up again in any case. After a lighter state that is done only
        // if the list base reads 0, which shows that the registers were lost.
        if (m_PowerState == PowerDeviceD3 || (NT_SUCCESS(ntStatus) && ulBase == 0)) {
            if (!NT_SUCCESS(ntStatus = ResetDMA())) {
                DERR("Reset of DMA failed!");
                return ntStatus;
            }
            if (!NT_SUCCESS(ntStatus = RestorePosition())) return ntStatus;
        }
        break;
    }
    case PowerDeviceD1:
    case PowerDeviceD2:
    case PowerDeviceD3: {
        USHORT wRemaining = 0, wStatus = 0;
        // m_NextIndex takes the engine's own index here. RestorePosition walks to it, and
        // UpdateBuffer later counts on from it.
        if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &m_NextIndex)) ||
            !NT_SUCCESS(ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_PICB, &wRemaining)) ||
            !NT_SUCCESS(ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_SR, &wStatus))) {
            DERR("Failed to get the current index!");
            return ntStatus;
        }
        // An engine halted after its last valid descriptor goes on with the next one; 0 left means
        // the whole descriptor.
        if (wStatus & SR_CELV) {
            m_NextIndex = (UCHAR)((m_NextIndex + 1) & (BDL_ENTRIES - 1));
            wRemaining = 0;
        }
        m_SavedRemaining = wRemaining;
        break;
    }
    default:
        DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)NewState - 1));
        return STATUS_UNSUCCESSFUL;
    }
    m_PowerState = NewState;
    DOUT(DBG_POWER, ("Entering D%d", (int)NewState - 1));
    return STATUS_SUCCESS;
}

// After a reset the engine stands at descriptor 0. It is walked on to the saved descriptor through
// empty ones, and that descriptor is cut to the samples that were left, so playback and capture go
// on at the byte where they stopped.
NTSTATUS CMiniportWaveCyclicStream::RestorePosition() {
    const UCHAR k = m_NextIndex & (BDL_ENTRIES - 1);
    const USHORT wFull = m_pBdl[k].Length;
    // A saved 0, or a count above the full length, stands for the whole descriptor. With 882
    // samples in full and 300 left, the address moves on by 582 * 2 = 1164 bytes and the length
    // becomes 300.
    const USHORT wLeft = m_SavedRemaining && m_SavedRemaining <= wFull ? m_SavedRemaining : wFull;
    // ResetDMA has already left the engine at descriptor 0 with a last valid index, so there is
    // nothing to walk over.
    if (k == 0 && wLeft == wFull) return STATUS_SUCCESS;
    DOUT(DBG_POWER, ("Updating the BDL."));
    for (UCHAR i = 0; i < k; ++i) {
        // Without BDL_IOC the empty entries ask for no completion interrupt while the engine
        // passes them.
        m_pBdl[i].Control = BDL_BUP;
        m_pBdl[i].Length = 0;
    }
    m_pBdl[k].Address += (ULONG)(wFull - wLeft) * 2;
    m_pBdl[k].Length = wLeft;
    // Makes k the last valid entry, so the walk cannot run on into the blocks behind it.
    NTSTATUS ntStatus = WriteReg(X_LVI, k);
    if (NT_SUCCESS(ntStatus)) {
        // A brief run takes the engine over the empty entries. It is paused again at once, and
        // data moves on only after a later ResumeDMA.
        if (!NT_SUCCESS(ntStatus = ResumeDMA())) DERR("Failed to advance the DMA!");
        else if (!NT_SUCCESS(ntStatus = PauseDMA())) DERR("Failed to pause the DMA!");
    }
    // Comes before the status check so that the list is whole after a failure too. The emptied and
    // shortened entries serve one pass only and would otherwise come round again on the next lap.
    BuildBdl();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // The same lead of two that UpdateBuffer keeps; k = 31 gives 1.
    m_LastValidIndex = (UCHAR)((k + 2) & (BDL_ENTRIES - 1));
    if (!NT_SUCCESS(ntStatus = WriteReg(X_LVI, m_LastValidIndex))) {
        DERR("Failed to set the LVI!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}
