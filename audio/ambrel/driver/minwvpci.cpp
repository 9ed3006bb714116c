// The wave scatter-gather miniport: creation, Init with its interrupt and master DMA channel, the
// streams it makes, the filter description and intersection from the wave helper, and power
// notifications.
#include "ambrel/driver/minwvpci.h"

#include "ambrel/driver/debug.h"
#include "ambrel/driver/strmpci.h"

static const char STR_MODULENAME[] = "ZEB minwvpci: ";
static const char STR_FILENAME[] = "minwvpci";

namespace {
constexpr ULONG kMaximumTransfer = 65536;
}  // namespace

NTSTATUS CreateMiniportWavePci(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CMiniportWavePci, PMINIPORTWAVEPCI>(ppUnknown);
}

NTSTATUS CMiniportWavePci::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) ||
        IsEqualGUID(riid, IID_IMiniportWavePci)) {
        *ppObject = static_cast<PMINIPORTWAVEPCI>(this);
    } else if (IsEqualGUID(riid, IID_IPowerNotify)) {
        *ppObject = static_cast<PPOWERNOTIFY>(this);
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

CMiniportWavePci::~CMiniportWavePci() {
    PAGED_CODE();
    DOUT(DBG_INIT, ("Cleaning up wave pci miniport."));
    if (m_pDmaChannel) m_pDmaChannel->Release();
    if (m_pInterruptSync) {
        m_pInterruptSync->Disconnect();
        m_pInterruptSync->Release();
    }
    if (m_pWaveHelper) m_pWaveHelper->Release();
    if (pController) pController->Release();
    if (m_pPort) m_pPort->Release();
}

NTSTATUS CMiniportWavePci::Init(PUNKNOWN pUnknownAdapter, PRESOURCELIST pResourceList, PPORTWAVEPCI pPort,
                                PSERVICEGROUP* ppServiceGroup) {
    PAGED_CODE();
    m_pPort = pPort;
    m_pPort->AddRef();
    m_PowerState = PowerDeviceD0;
    m_pInterruptSync = nullptr;
    m_pWaveHelper = nullptr;

    NTSTATUS ntStatus = pUnknownAdapter->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&pController));
    if (!NT_SUCCESS(ntStatus)) {
        pController = nullptr;
        DERR("Couldn't get the controller interface!");
        return ntStatus;
    }
    ntStatus = pController->QueryInterface(IID_IIce, reinterpret_cast<PVOID*>(&m_pIce));
    if (!NT_SUCCESS(ntStatus)) {
        m_pIce = nullptr;
        DERR("Couldn't get the performance object interface!");
        return ntStatus;
    }
    PUNKNOWN pHelperUnknown = nullptr;
    ntStatus = CreateWaveHelper(&pHelperUnknown);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't create wave helper!");
        return ntStatus;
    }
    ntStatus = pHelperUnknown->QueryInterface(IID_IWaveHelper, reinterpret_cast<PVOID*>(&m_pWaveHelper));
    pHelperUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) {
        m_pWaveHelper = nullptr;
        return ntStatus;
    }
    // No channels for the helper: this configuration has no software rate conversion.
    ntStatus = m_pWaveHelper->Init(pController, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to initialize the wave helper!");
        return ntStatus;
    }
    ntStatus = ProcessResources(pResourceList);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to process wave miniport resources.");
        return ntStatus;
    }
    *ppServiceGroup = nullptr;  // each stream has its own
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePci::ProcessResources(PRESOURCELIST pResourceList) {
    PAGED_CODE();
    if (pResourceList->NumberOfEntriesOfType(CmResourceTypeInterrupt) < 1) {
        DERR("Unknown configuration for wave miniport!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    NTSTATUS ntStatus = PcNewInterruptSync(&m_pInterruptSync, nullptr, pResourceList, 0, InterruptSyncModeNormal);
    if (!NT_SUCCESS(ntStatus) || !m_pInterruptSync) {
        m_pInterruptSync = nullptr;
        DERR("Failed to create an interrupt sync!");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ntStatus = m_pInterruptSync->RegisterServiceRoutine(WavePciIsr, this, FALSE);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to register ISR!");
        return ntStatus;
    }
    ntStatus = m_pInterruptSync->Connect();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to connect the ISR with InterruptSync!");
        return ntStatus;
    }
    ntStatus = m_pPort->NewMasterDmaChannel(&m_pDmaChannel, nullptr, NonPagedPool, nullptr, TRUE, TRUE, FALSE, FALSE,
                                            Width32Bits, MaximumDmaSpeed, kMaximumTransfer, 0);
    if (!NT_SUCCESS(ntStatus)) {
        m_pDmaChannel = nullptr;
        DERR("Failed on NewMasterDmaChannel!");
        return ntStatus;
    }
    m_pAdapterObject = m_pDmaChannel->GetAdapterObject();
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePci::NewStream(PMINIPORTWAVEPCISTREAM* ppStream, PUNKNOWN, POOL_TYPE,
                                     PPORTWAVEPCISTREAM pPortStream, ULONG Pin, BOOLEAN, PKSDATAFORMAT pDataFormat,
                                     PDMACHANNEL* ppDmaChannel, PSERVICEGROUP* ppServiceGroup) {
    PAGED_CODE();
    if (Pin > WAVEPIN_WAVEIN) {
        DERR("NewStream was passed an invalid pin!");
        return STATUS_INVALID_PARAMETER;
    }
    if (m_Streams[Pin]) {
        DERR("Pin is already in use!");
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS ntStatus = m_pWaveHelper->ProgramDataFormat(Pin, pDataFormat, nullptr, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_WARNING, ("Failed to program stream format!"));
        return ntStatus;
    }
    PUNKNOWN pUnknown = nullptr;
    ntStatus = CreateMiniportWavePciStream(&pUnknown);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create stream!");
        return ntStatus;
    }
    IZebWavePciStream* pStream = nullptr;
    ntStatus = pUnknown->QueryInterface(IID_IZebWavePciStream, reinterpret_cast<PVOID*>(&pStream));
    pUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    ntStatus = pStream->Init(this, pPortStream, Pin, pDataFormat, ppServiceGroup);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to init stream!");
        pStream->Release();
        *ppStream = nullptr;
        return ntStatus;
    }
    *ppStream = pStream;
    // The port releases the channel with the stream; our own reference stays until destruction.
    *ppDmaChannel = m_pDmaChannel;
    m_pDmaChannel->AddRef();
    if (pDataFormat->SampleSize == 0)
        pDataFormat->SampleSize = reinterpret_cast<PWAVEFORMATEX>(pDataFormat + 1)->nBlockAlign;
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePci::GetDescription(PPCFILTER_DESCRIPTOR* ppOutFilterDescriptor) {
    PAGED_CODE();
    m_pWaveHelper->GetDescription(ppOutFilterDescriptor);
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWavePci::DataRangeIntersection(ULONG PinId, PKSDATARANGE pDataRange, PKSDATARANGE,
                                                 ULONG OutputBufferLength, PVOID ResultantFormat,
                                                 PULONG pResultantFormatLength) {
    PAGED_CODE();
    NTSTATUS ntStatus = m_pWaveHelper->DataRangeIntersection(PinId, pDataRange, OutputBufferLength, ResultantFormat,
                                                             pResultantFormatLength);
    if (NT_SUCCESS(ntStatus)) return ntStatus;
    switch (ntStatus) {
    case STATUS_BUFFER_TOO_SMALL: DOUT(DBG_STREAM, ("Format buffer too small.")); break;
    case STATUS_BUFFER_OVERFLOW:
        DOUT(DBG_STREAM, ("Format buffer overflowed. (Provided %x, need %x)", (unsigned)OutputBufferLength,
                          (unsigned)*pResultantFormatLength));
        break;
    default: DOUT(DBG_STREAM, ("Requested format is out of range.")); break;
    }
    return ntStatus;
}

void CMiniportWavePci::PowerChangeNotify(POWER_STATE NewState) {
    PAGED_CODE();
    const DEVICE_POWER_STATE state = NewState.DeviceState;
    if (state == m_PowerState) return;
    switch (state) {
    case PowerDeviceD0:
    case PowerDeviceD3:
        if (m_Streams[WAVEPIN_WAVEIN] && !NT_SUCCESS(m_Streams[WAVEPIN_WAVEIN]->PowerChangeState(state)))
            DERR("PowerChangeNotify for WAVEIN failed");
        if (m_Streams[WAVEPIN_WAVEOUT] && !NT_SUCCESS(m_Streams[WAVEPIN_WAVEOUT]->PowerChangeState(state)))
            DERR("PowerChangeNotify for WAVEOUT failed");
        break;
    case PowerDeviceD1:
    case PowerDeviceD2: break;
    default: DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)state - 1)); return;
    }
    m_PowerState = state;
    DOUT(DBG_POWER, ("Entering D%d", (int)state - 1));
}
