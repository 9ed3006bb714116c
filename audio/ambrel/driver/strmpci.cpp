// The wave scatter-gather stream: creation, Init with its descriptor list, service group and release
// timer, format, state, allocator framing, power changes with the descriptor restore, destruction.
#include "ambrel/driver/strmpci.h"

#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "portcls/kswave.h"

// Builds, controls and takes down a stream that feeds its engine from mappings through a
// descriptor list of 32 entries. Init allocates the list, resets the engine and starts the release
// timer last, so destruction has to stop that timer first. SetState fills the list before a run,
// holds the start back while no mapping is in use, and releases used mappings when the run ends.
// m_SpinLock covers the list state shared with Service and the timer. Entering D3 saves two
// indexes, from which RestoreBdl rebuilds the engine's context.
static const char STR_MODULENAME[] = "ZEB strmpci: ";
static const char STR_FILENAME[] = "strmpci";

namespace {
// 32 entries of 8 bytes, 256 in all. Allocation and free have to pass the same size.
constexpr ULONG kBdlSize = BDL_ENTRIES * sizeof(BDL_ENTRY);
constexpr ULONG kMaximumSamples = 0xFFFE;  // the longest buffer one descriptor entry describes
constexpr ULONG kSystemMemory = 2;
constexpr LONGLONG kTimerPeriod = -10000;  // 1 ms, relative
}  // namespace

NTSTATUS CreateMiniportWavePciStream(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CMiniportWavePciStream, IZebWavePciStream*>(ppUnknown);
}

// The three accepted IIDs give the same pointer, with a reference added for the caller; for
// another IID the out pointer is cleared.
NTSTATUS CMiniportWavePciStream::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniportWavePciStream) ||
        IsEqualGUID(riid, IID_IZebWavePciStream)) {
        *ppObject = static_cast<IZebWavePciStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *ppObject = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// Also serves an Init that failed part way, so each resource is tested first. The list is freed
// through the adapter that m_pWave leads to, so the miniport is released after it.
CMiniportWavePciStream::~CMiniportWavePciStream() {
    PAGED_CODE();
    // The timer routine sets the timer again each time it runs: stop both before anything goes.
    if (m_bTimerSet) {
        KeCancelTimer(&m_ReleaseTimer);
        // Cancelling the timer does not take back a DPC it has already queued, so that one is
        // removed separately.
        KeRemoveQueueDpc(&m_ReleaseDpc);
    }
    // Leaves the slot alone if another stream on this pin has stored itself there since.
    if (m_pWave && m_pWave->m_Streams[m_Pin] == this) m_pWave->m_Streams[m_Pin] = nullptr;
    if (m_pServiceGroup) m_pServiceGroup->Release();
    if (m_pBdl) {
        PDMA_ADAPTER pAdapter = m_pWave->m_pAdapterObject;
        pAdapter->DmaOperations->FreeCommonBuffer(pAdapter, kBdlSize, m_BdlPhysical, m_pBdl, FALSE);
    }
    if (m_pPortStream) m_pPortStream->Release();
    if (m_pWave) m_pWave->Release();
    // Diagnostic only: a state other than 0 marks a mapping still held when the stream goes away.
    // Nothing is released here.
    for (ULONG i = 0; i < BDL_ENTRIES; ++i)
        if (m_Mappings[i].ulState != 0) DOUT(DBG_ERR, ("Mapping %d is still valid!", (int)i));
}

// Returns at the first failure and leaves the clean-up to the destructor, which is why members are
// stored as soon as they are obtained. Pin must be a valid index into the miniport's stream array.
NTSTATUS CMiniportWavePciStream::Init(CMiniportWavePci* pMiniport, PPORTWAVEPCISTREAM pPortStream, ULONG Pin,
                                      PKSDATAFORMAT pDataFormat, PSERVICEGROUP* ppServiceGroup) {
    PAGED_CODE();
    m_pWave = pMiniport;
    m_pWave->AddRef();
    m_pPortStream = pPortStream;
    m_pPortStream->AddRef();
    m_Pin = Pin;
    m_pWave->m_Streams[Pin] = this;

    if (!IsUsableWaveFormat(pDataFormat)) return STATUS_INVALID_PARAMETER;
    const auto* pWaveFormat = reinterpret_cast<const WAVEFORMATEX*>(pDataFormat + 1);
    if (pWaveFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        RtlCopyMemory(&m_Format, pWaveFormat, sizeof(WAVEFORMATEXTENSIBLE));
    else
        RtlCopyMemory(&m_Format.Format, pWaveFormat, sizeof(WAVEFORMATEX));
    // Descriptor lengths and the allocator frame size count whole samples, so a format without a
    // full byte per sample cannot be described.
    if (SampleBytes() == 0) return STATUS_INVALID_PARAMETER;

    Ambrel_PciAudioStatistics& stats = m_pWave->m_pIce->PciAudioStatistics;
    if (Pin == WAVEPIN_WAVEOUT) {
        m_ulBusMasterBase = PO_BASE;
        m_pIceStats = &stats.PlaybackStatistics;
    } else if (Pin == WAVEPIN_WAVEIN) {
        m_ulBusMasterBase = PI_BASE;
        m_pIceStats = &stats.CaptureStatistics;
    } else {
        m_ulBusMasterBase = MC_BASE;
        m_pIceStats = &stats.MicCaptureStatistics;
    }
    // Has to be ready before the timer starts and before a run can be asked for, since both sides
    // take this lock.
    KeInitializeSpinLock(&m_SpinLock);

    NTSTATUS ntStatus = PcNewServiceGroup(&m_pServiceGroup, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        // Cleared so that the destructor does not release a group that was not created.
        m_pServiceGroup = nullptr;
        DERR("Failed to create a service group!");
        return ntStatus;
    }
    *ppServiceGroup = m_pServiceGroup;
    m_pServiceGroup->AddRef();

    PDMA_ADAPTER pAdapter = m_pWave->m_pAdapterObject;
    // Without an adapter the list pointer stays null and leads to the same error as a failed
    // allocation. The call also fills m_BdlPhysical, the address the engine needs for the same
    // memory.
    if (pAdapter)
        m_pBdl = static_cast<BDL_ENTRY*>(
            pAdapter->DmaOperations->AllocateCommonBuffer(pAdapter, kBdlSize, &m_BdlPhysical, FALSE));
    if (!m_pBdl) {
        DERR("HalAllocateCommonBuffer failed!");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    m_ucReleaseIndex = m_ucNextIndex = 0;
    m_ulMappingsInUse = 0;
    m_ullBytesReleased = 0;
    m_ucSavedCurrentIndex = m_ucSavedLastValidIndex = 0;
    RtlZeroMemory(m_Mappings, sizeof(m_Mappings));

    ntStatus = ResetDMA();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to reset the DMA!");
        return ntStatus;
    }
    m_PowerState = PowerDeviceD0;

    KeInitializeTimer(&m_ReleaseTimer);
    // The routine gets this object as a bare pointer with no reference, so the destructor must
    // stop the timer before the memory goes.
    KeInitializeDpc(&m_ReleaseDpc, StreamTimerDpc, this);
    LARGE_INTEGER due;
    due.QuadPart = kTimerPeriod;
    // A negative due time is relative, and the timer fires once for each call. It is started only
    // now because its routine may run 1 ms later and needs the state set up above.
    KeSetTimer(&m_ReleaseTimer, due, &m_ReleaseDpc);
    // Tells the destructor that the timer and DPC are initialised. After an earlier failure they
    // must not be passed to the kernel.
    m_bTimerSet = true;

    ++m_pIceStats->StreamCount;
    return STATUS_SUCCESS;
}

// Programs the hardware first and takes over the format only if that worked. The descriptor list
// is left as it is, because this stream has no buffer of its own to resize.
NTSTATUS CMiniportWavePciStream::SetFormat(PKSDATAFORMAT pDataFormat) {
    PAGED_CODE();
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get DMA status!");
        return ntStatus;
    }
    // A run waiting for its first mapping counts as running.
    if ((bControl & CR_RPBM) || m_bRunPending) {
        DOUT(DBG_WARNING, ("Didn't set format while DMA engine is active."));
        return STATUS_UNSUCCESSFUL;
    }
    if (!IsUsableWaveFormat(pDataFormat)) return STATUS_INVALID_PARAMETER;
    ntStatus = m_pWave->m_pWaveHelper->ProgramDataFormat(m_Pin, pDataFormat, nullptr, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_WARNING, ("Failed to program stream format!"));
        return ntStatus;
    }
    const auto* pWaveFormat = reinterpret_cast<const WAVEFORMATEX*>(pDataFormat + 1);
    // The descriptor lengths count samples: a format without whole bytes per sample keeps the old one.
    if (pWaveFormat->wBitsPerSample >= 8) {
        if (pWaveFormat->wFormatTag == WAVE_FORMAT_PCM) {
            // Plain PCM may come in the 16-byte form without cbSize, so the copy stops before that
            // field.
            RtlCopyMemory(&m_Format.Format, pWaveFormat, offsetof(WAVEFORMATEX, cbSize));
            m_Format.Format.cbSize = 0;
        } else if (pWaveFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
            RtlCopyMemory(&m_Format, pWaveFormat, sizeof(WAVEFORMATEXTENSIBLE));
        }
    }
    // Fills in one frame, for example 4 bytes for 16-bit stereo, if the caller left the size open.
    if (pDataFormat->SampleSize == 0) pDataFormat->SampleSize = pWaveFormat->nBlockAlign;
    return STATUS_SUCCESS;
}

// Stop, acquire and pause share one path: the engine pauses and used mappings are released. They
// differ in the byte count, which only stop clears. A state outside the four is accepted without
// effect.
NTSTATUS CMiniportWavePciStream::SetState(KSSTATE State) {
    PAGED_CODE();
    NTSTATUS ntStatus;
    switch (State) {
    case KSSTATE_STOP:
    case KSSTATE_ACQUIRE:
    case KSSTATE_PAUSE:
        // Dropped first, so that a start still waiting for its first mapping is no longer due.
        m_bRunPending = false;
        if (!NT_SUCCESS(ntStatus = PauseDMA())) {
            DERR("Failed to pause the DMA!");
            return ntStatus;
        }
        // Comes after the pause, so the engine no longer moves while its finished entries are
        // worked out.
        if (!NT_SUCCESS(ntStatus = ReleaseUsedMappings())) {
            DERR("Failed to release mappings!");
            return ntStatus;
        }
        if (State == KSSTATE_STOP) m_ullBytesReleased = 0;
        break;
    case KSSTATE_RUN: {
        // Asks for mappings before the test below, so that a run can start at once if some are to
        // be had.
        MappingAvailable();
        // Run with an empty list, the engine would pass over the empty entry at the tail and halt on
        // it, and the first mapping put there would count as done unplayed: it starts with that one.
        KIRQL irql;
        KeAcquireSpinLock(&m_SpinLock, &irql);
        // Count and flag are set against each other under the lock, so that code taking the same
        // lock cannot see a mapping in use with the run still marked as waiting. The result goes
        // into bStart, because the flag may change once the lock is dropped.
        m_bRunPending = m_ulMappingsInUse == 0;
        const bool bStart = !m_bRunPending;
        KeReleaseSpinLock(&m_SpinLock, irql);
        if (bStart && !NT_SUCCESS(ntStatus = ResumeDMA())) return ntStatus;
        break;
    }
    default: break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePciStream::GetAllocatorFraming(PKSALLOCATOR_FRAMING pAllocatorFraming) {
    PAGED_CODE();
    pAllocatorFraming->RequirementsFlags = kSystemMemory;
    pAllocatorFraming->PoolType = NonPagedPool;
    // One frame for each descriptor, so a full set of frames can be queued at once.
    pAllocatorFraming->Frames = BDL_ENTRIES;
    // The largest frame a single descriptor can hold: 16-bit samples give 2 * 65534 = 131068
    // bytes.
    pAllocatorFraming->FrameSize = SampleBytes() * kMaximumSamples;
    pAllocatorFraming->FileAlignment = FILE_LONG_ALIGNMENT;
    return STATUS_SUCCESS;
}

// Rate, bits and channels may each stay or rise, but a fall in one of them is refused: a stereo
// stream turns down a mono format even at a higher rate.
NTSTATUS CMiniportWavePciStream::CheckFormatChange(PWAVEFORMATEX pFormat) {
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

// D3 must be announced while the registers can still be read. The new state is stored only on
// success, so a change that failed can be asked for again.
NTSTATUS CMiniportWavePciStream::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    if (NewState == m_PowerState) {
        DOUT(DBG_POWER, ("New device state equals old state."));
        return STATUS_SUCCESS;
    }
    DOUT(DBG_POWER, ("Changing state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus;
    switch (NewState) {
    case PowerDeviceD3:
        // This index says where to go on and the last valid index how far the list was filled.
        // Both are needed to rebuild the position.
        if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &m_ucSavedCurrentIndex))) {
            DERR("Couldn't get the current index!");
            return ntStatus;
        }
        if (!NT_SUCCESS(ntStatus = ReadReg(X_LVI, &m_ucSavedLastValidIndex))) {
            DERR("Couldn't get the last valid index!");
            return ntStatus;
        }
        break;
    case PowerDeviceD0:
        if (m_PowerState == PowerDeviceD3 && !NT_SUCCESS(ntStatus = RestoreBdl())) return ntStatus;
        break;
    case PowerDeviceD1:
    case PowerDeviceD2: break;
    default: DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)NewState - 1)); return STATUS_UNSUCCESSFUL;
    }
    m_PowerState = NewState;
    DOUT(DBG_POWER, ("Entering D%d", (int)NewState - 1));
    return STATUS_SUCCESS;
}

// Back in D0 after D3: a channel that lost its context gets its list, its position and its
// interrupt enables again. Under the lock, so Service and the timer see the list whole.
NTSTATUS CMiniportWavePciStream::RestoreBdl() {
    ULONG ulBase = 0;
    NTSTATUS ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_BDBAR, &ulBase);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Check for buffer descriptor address failed!");
        return ntStatus;
    }
    // A base other than 0 shows that the channel kept its registers, so its position is left
    // untouched.
    if (ulBase != 0) return STATUS_SUCCESS;
    KIRQL irql;
    KeAcquireSpinLock(&m_SpinLock, &irql);
    // The ways out after the lock is taken go through here, so it is released once on each path
    // and before a message is logged.
    auto done = [&](NTSTATUS s, const char* pMessage) {
        KeReleaseSpinLock(&m_SpinLock, irql);
        if (pMessage) DERR(pMessage);
        return s;
    };
    ntStatus = m_pWave->pController->WriteBMCtrl(m_ulBusMasterBase + X_BDBAR, m_BdlPhysical.LowPart);
    if (!NT_SUCCESS(ntStatus)) return done(ntStatus, "Failed to set the buffer descriptor base address!");
    // The engine is brought to a halt one entry early, so that raising the last valid index below
    // sends it on to the saved one: a saved 5 means a halt at 4. A saved 0 needs no walk, as an
    // engine that lost its context already stands there.
    if (m_ucSavedCurrentIndex != 0 && !NT_SUCCESS(ntStatus = HaltEngineAt((UCHAR)(m_ucSavedCurrentIndex - 1))))
        return done(ntStatus, nullptr);
    if (!NT_SUCCESS(ntStatus = WriteReg(X_LVI, m_ucSavedLastValidIndex)))
        return done(ntStatus, "Failed to set the last valid index!");
    // The run bit is not part of this value, so the engine stays still until ResumeDMA sets it.
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, CR_IOCE | CR_LVBIE)))
        return done(ntStatus, "Couldn't set DMA interrupt bits!");
    return done(STATUS_SUCCESS, nullptr);
}
