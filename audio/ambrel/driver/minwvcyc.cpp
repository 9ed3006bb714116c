// The wave cyclic miniport: creation, Init with its interrupt and DMA channels, the streams it makes,
// the filter description and intersection from the wave helper, and power notifications.
#include "ambrel/driver/minwvcyc.h"

#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/strmcyc.h"

// Builds the wave filter's device side and hands out its streams. Init obtains the controller, the
// ice object and the wave helper, then connects the interrupt and creates the DMA channels; a
// failure at any step returns at once and leaves what was acquired to the destructor. NewStream
// then has the helper program the format before it creates a stream for one of the two pins. The
// stream slots, controller and port are shared with the interrupt routine, which is why connecting
// and disconnecting it is ordered carefully.
static const char STR_MODULENAME[] = "ZEB minwvcyc: ";
static const char STR_FILENAME[] = "minwvcyc";

namespace {
// Size in bytes of one pin's buffer descriptor list, used both as the channel's maximum and as the
// allocation size.
constexpr ULONG kBdlSize = BDL_ENTRIES * sizeof(BDL_ENTRY);
// Upper limits in bytes for the data channels: 46080 for playback and 7680 for recording.
constexpr ULONG kPlaybackBufferMax = 0xB400;
constexpr ULONG kRecordBufferMax = 0x1E00;
}  // namespace

NTSTATUS CreateMiniportWaveCyclic(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CMiniportWaveCyclic, PMINIPORTWAVECYCLIC>(ppUnknown);
}

// The casts matter because the class has several bases: the power interface lives at a different
// address within the object than the miniport interface. IUnknown is answered with the miniport
// pointer, so it gives the same identity each time. Success adds a reference that the caller must
// release.
NTSTATUS CMiniportWaveCyclic::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) ||
        IsEqualGUID(riid, IID_IMiniportWaveCyclic)) {
        *ppObject = static_cast<PMINIPORTWAVECYCLIC>(this);
    } else if (IsEqualGUID(riid, IID_IPowerNotify)) {
        *ppObject = static_cast<PPOWERNOTIFY>(this);
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

// Also cleans up after an Init that stopped halfway, so each pointer is tested before use. The DMA
// channels go first, as they were created with the controller and the port.
CMiniportWaveCyclic::~CMiniportWaveCyclic() {
    PAGED_CODE();
    DOUT(DBG_INIT, ("Cleaning up wave cyclic miniport."));
    for (int pin = 0; pin < 2; ++pin) {
        if (m_BdlDmaChannel[pin]) m_BdlDmaChannel[pin]->Release();
        if (m_DmaChannel[pin]) m_DmaChannel[pin]->Release();
        if (m_SwDmaChannel[pin]) m_SwDmaChannel[pin]->Release();
        m_BdlDmaChannel[pin] = m_DmaChannel[pin] = nullptr;
        m_SwDmaChannel[pin] = nullptr;
    }
    // The interrupt must be disconnected before the controller and port are released, because
    // WaveCyclicIsr uses both.
    if (m_pInterruptSync) {
        m_pInterruptSync->Disconnect();
        m_pInterruptSync->Release();
    }
    if (m_pWaveHelper) m_pWaveHelper->Release();
    if (pController) pController->Release();
    if (m_pPort) m_pPort->Release();
    m_pInterruptSync = nullptr;
    m_pWaveHelper = nullptr;
    pController = nullptr;
    m_pPort = nullptr;
}

NTSTATUS CMiniportWaveCyclic::Init(PUNKNOWN pUnknown, PRESOURCELIST pResourceList, PPORTWAVECYCLIC pPort) {
    PAGED_CODE();
    m_pPort = pPort;
    // The port is kept for the object's lifetime; the destructor gives this reference back.
    m_pPort->AddRef();
    // The device is taken to be in D0 from the start, so a first notification of D0 changes
    // nothing.
    m_PowerState = PowerDeviceD0;
    m_pInterruptSync = nullptr;
    m_pWaveHelper = nullptr;

    NTSTATUS ntStatus = pUnknown->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&pController));
    if (!NT_SUCCESS(ntStatus)) {
        // Cleared so that the destructor does not release an interface that was never obtained.
        pController = nullptr;
        DERR("Couldn't get the controller interface!");
        return ntStatus;
    }
    ntStatus = pController->QueryInterface(IID_IIce, reinterpret_cast<PVOID*>(&m_pIce));
    if (!NT_SUCCESS(ntStatus)) {
        m_pIce = nullptr;
        DERR("Couldn't get the ice object interface!");
        return ntStatus;
    }
    PUNKNOWN pHelperUnknown = nullptr;
    ntStatus = CreateWaveHelper(&pHelperUnknown);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't create wave helper!");
        return ntStatus;
    }
    ntStatus = pHelperUnknown->QueryInterface(IID_IWaveHelper, reinterpret_cast<PVOID*>(&m_pWaveHelper));
    // The creation reference is dropped whether or not the query worked. On success m_pWaveHelper
    // holds its own reference; on failure this release lets the helper go.
    pHelperUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) {
        m_pWaveHelper = nullptr;
        return ntStatus;
    }
    // The helper receives the m_DmaChannel array while its entries are still null;
    // SetupDmaChannels fills them further down.
    ntStatus = m_pWaveHelper->Init(pController, m_DmaChannel);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to initialize the wave helper!");
        return ntStatus;
    }
    // From here on the interrupt can fire, so the controller and m_pIce, which the service routine
    // uses, must already be set. The stream slots are still empty, and the routine tests them.
    ntStatus = ProcessResources(pResourceList);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to process wave miniport resources!");
        return ntStatus;
    }
    ntStatus = SetupDmaChannels();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to setup DMA channels!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Needs at least one interrupt in the resource list and uses the first, index 0. Other resources
// are not examined here.
NTSTATUS CMiniportWaveCyclic::ProcessResources(PRESOURCELIST pResourceList) {
    PAGED_CODE();
    if (pResourceList->NumberOfEntriesOfType(CmResourceTypeInterrupt) < 1) {
        DERR("Unknown configuration for wave miniport!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    NTSTATUS ntStatus = PcNewInterruptSync(&m_pInterruptSync, nullptr, pResourceList, 0, InterruptSyncModeNormal);
    // A null object is treated as a failure even with a success status, and either case is
    // reported as insufficient resources.
    if (!NT_SUCCESS(ntStatus) || !m_pInterruptSync) {
        m_pInterruptSync = nullptr;
        DERR("Failed to create an interrupt sync!");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The routine is registered before Connect so that the first interrupt already finds it. The
    // this pointer comes back as its Context.
    ntStatus = m_pInterruptSync->RegisterServiceRoutine(WaveCyclicIsr, this, FALSE);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to register ISR!");
        return ntStatus;
    }
    ntStatus = m_pInterruptSync->Connect();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to connect the ISR with InterruptSync!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Creates a descriptor list channel and a data channel for each pin. The arrays are nulled first,
// so after an early return the destructor finds only channels that were really made.
NTSTATUS CMiniportWaveCyclic::SetupDmaChannels() {
    PAGED_CODE();
    for (int pin = 0; pin < 2; ++pin) {
        m_BdlDmaChannel[pin] = m_DmaChannel[pin] = nullptr;
        m_SwDmaChannel[pin] = nullptr;
    }
    // The hardware channels share these settings and differ only in their maximum size.
    auto newChannel = [this](PZEBDMACHANNEL* ppChannel, ULONG ulMaximum) {
        return NewZebDmaChannel(ppChannel, nullptr, nullptr, ulMaximum, TRUE, FALSE, Width32Bits, MaximumDmaSpeed,
                                m_pPort, pController);
    };
    NTSTATUS ntStatus;
    for (ULONG pin = 0; pin < 2; ++pin) {
        DOUT(DBG_STREAM, ("Allocating BDL buffer for pin %x.", (unsigned)pin));
        if (!NT_SUCCESS(ntStatus = newChannel(&m_BdlDmaChannel[pin], kBdlSize))) {
            DOUT(DBG_ERR, ("Failed to create BDL for pin #%d!", (int)pin));
            return ntStatus;
        }
        // The descriptor lists get their memory right away, whereas for the data channels below
        // only the channel object is created.
        if (!NT_SUCCESS(ntStatus = m_BdlDmaChannel[pin]->AllocateBuffer(kBdlSize, nullptr))) {
            DOUT(DBG_ERR, ("Failed to allocate the BDL for pin #%d!", (int)pin));
            return ntStatus;
        }
    }
    DOUT(DBG_STREAM, ("Allocating playback buffer for WAVEPIN_WAVEOUT"));
    if (!NT_SUCCESS(ntStatus = newChannel(&m_DmaChannel[WAVEPIN_WAVEOUT], kPlaybackBufferMax))) {
        DERR("Failed to create the playback DMA channel!");
        return ntStatus;
    }
    DOUT(DBG_STREAM, ("Allocating record buffer for WAVEPIN_WAVEIN"));
    if (!NT_SUCCESS(ntStatus = newChannel(&m_DmaChannel[WAVEPIN_WAVEIN], kRecordBufferMax))) {
        DERR("Failed to create the record DMA channel!");
        return ntStatus;
    }
    // On this system recording gets an additional channel made directly by the port. The playback
    // entry of m_SwDmaChannel stays null.
    if (bWin98GDetected) {
        DOUT(DBG_STREAM, ("Setting up record buffers for Win98G."));
        ntStatus = m_pPort->NewMasterDmaChannel(&m_SwDmaChannel[WAVEPIN_WAVEIN], nullptr, nullptr, kRecordBufferMax,
                                                TRUE, FALSE, Width32Bits, MaximumDmaSpeed);
        if (!NT_SUCCESS(ntStatus)) {
            m_SwDmaChannel[WAVEPIN_WAVEIN] = nullptr;
            DERR("Failed to create SW capture DMA channel!");
            return ntStatus;
        }
    }
    return STATUS_SUCCESS;
}

// Refuses a request before any hardware is programmed if the codecs are not ready, the pin is out
// of range or the pin is taken.
NTSTATUS CMiniportWaveCyclic::NewStream(PMINIPORTWAVECYCLICSTREAM* ppStream, PUNKNOWN, POOL_TYPE, ULONG Pin,
                                        BOOLEAN, PKSDATAFORMAT pDataFormat, PDMACHANNEL* ppDmaChannel,
                                        PSERVICEGROUP* ppServiceGroup) {
    PAGED_CODE();
    if (!NT_SUCCESS(pController->CheckCodecReady())) {
        DERR("One or more codecs not ready!");
        return STATUS_UNSUCCESSFUL;
    }
    // This must precede the slot test, since Pin indexes m_Streams.
    if (Pin >= 2) {
        DERR("NewStream was passed an invalid pin!");
        return STATUS_INVALID_PARAMETER;
    }
    if (m_Streams[Pin]) {
        DERR("Pin is already in use!");
        return STATUS_UNSUCCESSFUL;
    }
    BOOL bSoftwareSrc = FALSE;
    ULONG ulSrcRate = 0;
    // The format is programmed before the stream exists, so a format the helper rejects costs no
    // allocation.
    NTSTATUS ntStatus = m_pWaveHelper->ProgramDataFormat(Pin, pDataFormat, &bSoftwareSrc, &ulSrcRate);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_WARNING, ("Failed to program stream format!"));
        return ntStatus;
    }
    PUNKNOWN pUnknown = nullptr;
    ntStatus = CreateMiniportWaveCyclicStream(&pUnknown);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create stream!");
        return ntStatus;
    }
    IZebWaveCyclicStream* pStream = nullptr;
    ntStatus = pUnknown->QueryInterface(IID_IZebWaveCyclicStream, reinterpret_cast<PVOID*>(&pStream));
    // Only the reference from the query remains, held by pStream and later passed to the caller.
    // If the query failed, this release disposes of the new object.
    pUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    ntStatus = pStream->Init(this, Pin, pDataFormat, ppDmaChannel, ppServiceGroup);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to init stream!");
        // Drops the last reference held here, and the caller gets a null stream with the error.
        pStream->Release();
        *ppStream = nullptr;
        return ntStatus;
    }
    *ppStream = pStream;
    // A zero sample size is filled in within the caller's own structure. The wave format follows
    // the data format header directly, hence the + 1; for 16-bit stereo its block alignment is 4
    // bytes.
    if (pDataFormat->SampleSize == 0)
        pDataFormat->SampleSize = reinterpret_cast<PWAVEFORMATEX>(pDataFormat + 1)->nBlockAlign;
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWaveCyclic::GetDescription(PPCFILTER_DESCRIPTOR* ppOutFilterDescriptor) {
    PAGED_CODE();
    NTSTATUS ntStatus = m_pWaveHelper->GetDescription(ppOutFilterDescriptor);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get wave topology from helper!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWaveCyclic::DataRangeIntersection(ULONG PinId, PKSDATARANGE pDataRange, PKSDATARANGE,
                                                    ULONG OutputBufferLength, PVOID ResultantFormat,
                                                    PULONG pResultantFormatLength) {
    PAGED_CODE();
    NTSTATUS ntStatus = m_pWaveHelper->DataRangeIntersection(PinId, pDataRange, OutputBufferLength, ResultantFormat,
                                                             pResultantFormatLength);
    if (NT_SUCCESS(ntStatus)) return ntStatus;
    // The switch only chooses a trace message; the helper's status is returned unchanged. An
    // overflow means the caller can read the needed size from *pResultantFormatLength.
    switch (ntStatus) {
    case STATUS_BUFFER_TOO_SMALL: DOUT(DBG_STREAM, ("Format buffer too small.")); break;
    case STATUS_BUFFER_OVERFLOW:
        DOUT(DBG_STREAM, ("Format buffer overflowed. (Provided %x, need %x)", (unsigned)OutputBufferLength,
                          (unsigned)*pResultantFormatLength));
        break;
    case STATUS_NO_MATCH: DOUT(DBG_STREAM, ("No intersection found.  Returning NO_MATCH.")); break;
    default: DOUT(DBG_STREAM, ("Unexpected error status=%x.", (unsigned)ntStatus)); break;
    }
    return ntStatus;
}

// Moves the interrupt and the open streams to a new device state.
void CMiniportWaveCyclic::PowerChangeNotify(POWER_STATE NewState) {
    PAGED_CODE();
    DEVICE_POWER_STATE state = NewState.DeviceState;
    // A repeated notification is dropped, so the interrupt is not connected a second time.
    if (state == m_PowerState) return;
    // Empty slots are skipped. A stream that fails is logged only, so the other one is still told.
    auto tellStreams = [this](DEVICE_POWER_STATE s) {
        if (m_Streams[WAVEPIN_WAVEIN] && !NT_SUCCESS(m_Streams[WAVEPIN_WAVEIN]->PowerChangeState(s)))
            DERR("PowerChangeNotify for WAVEIN failed");
        if (m_Streams[WAVEPIN_WAVEOUT] && !NT_SUCCESS(m_Streams[WAVEPIN_WAVEOUT]->PowerChangeState(s)))
            DERR("PowerChangeNotify for WAVEOUT failed");
    };
    switch (state) {
    case PowerDeviceD0:
        // The interrupt is connected before the streams wake, so that their first interrupts are
        // serviced.
        if (!NT_SUCCESS(m_pInterruptSync->Connect())) DERR("Failed to connect the ISR with InterruptSync!");
        tellStreams(state);
        break;
    case PowerDeviceD1:
    case PowerDeviceD2:
        // In the two light sleep states only the interrupt is cut; the streams hear nothing until
        // D0 or D3.
        m_pInterruptSync->Disconnect();
        break;
    case PowerDeviceD3:
        // Cutting the interrupt first keeps the service routine from updating a stream that is
        // powering down.
        m_pInterruptSync->Disconnect();
        tellStreams(state);
        break;
    default:
        // PowerDeviceD0 has the value 1, so subtracting 1 gives the usual number: D3 is 4 and
        // prints as 3. An unknown state returns without being recorded.
        DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)state - 1));
        return;
    }
    m_PowerState = state;
    DOUT(DBG_POWER, ("Entering D%d", (int)state - 1));
}
