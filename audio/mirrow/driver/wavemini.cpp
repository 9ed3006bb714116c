// The wave miniport's object: creation, the interfaces it answers, Init with the two master DMA
// channels, stream creation by pin, its service (the volume keys) and its destruction.
#include "mirrow/driver/wavemini.h"

#include <initializer_list>

#include "mirrow/driver/debug.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/wavestrm.h"

UCHAR gbAC3_Active = 0;

namespace {
constexpr ULONG kWaveTag = MakePoolTag("Umo7");
// Where the adapter is pointed once the miniport is gone: no stream's group, no key group.
PSERVICEGROUP NoServiceGroups[kStreamCount] = {};
PSERVICEGROUP NoKeyServiceGroup = nullptr;

template <class T>
void ReleaseField(T*& object) {
    if (object) object->Release();
    object = nullptr;
}
}  // namespace

#define DPF_MINI(text) DbgPrint("Umo740WaveMini: " text "\n")

NTSTATUS CreateUmo740Wave(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN UnknownOuter, POOL_TYPE PoolType) {
    PAGED_CODE();
    ASSERT(Unknown);
    *Unknown = nullptr;
    auto* wave = new (PoolType, kWaveTag) CUmo740Wave(UnknownOuter);
    if (!wave) return STATUS_INSUFFICIENT_RESOURCES;
    *Unknown = static_cast<PUNKNOWN>(static_cast<IMiniportWavePci*>(wave));
    (*Unknown)->AddRef();
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740Wave::NonDelegatingQueryInterface(REFIID riid, PVOID* Object) {
    PAGED_CODE();
    ASSERT(Object);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) || IsEqualGUID(riid, IID_IMiniportWavePci)) {
        *Object = static_cast<IMiniportWavePci*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *Object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

CUmo740Wave::~CUmo740Wave() {
    PAGED_CODE();
    HwStopTimer();
    // The interrupt routine reaches the tables through the adapter, which outlives this object.
    if (AdapterCommon) {
        AdapterCommon->SetWaveServiceGroup(NoServiceGroups);
        if (VolumeKeyServiceGroup) AdapterCommon->SetSecondServiceGroup(&NoKeyServiceGroup);
        if (AdapterCommon->GetWaveMiniport() == this) AdapterCommon->SetWaveMiniport(nullptr);
    }
    Port = nullptr;
    ReleaseField(PlaybackDmaChannel);
    ReleaseField(CaptureDmaChannel);
    ReleaseField(VolumeKeyServiceGroup);
    ReleaseField(AdapterCommon);
}

NTSTATUS CUmo740Wave::GetDescription(PPCFILTER_DESCRIPTOR* Description) {
    PAGED_CODE();
    ASSERT(Description);
    *Description = gbSpdifOut ? &MiniportFilterDescriptorAc3 : &MiniportFilterDescriptor;
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740Wave::Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTWAVEPCI Port_,
                           PSERVICEGROUP* ServiceGroup) {
    PAGED_CODE();
    ASSERT(UnknownAdapter);
    ASSERT(Port_);
    *ServiceGroup = nullptr;
    // Not counted: the port holds the miniport and outlives it, and a counted pointer back would keep
    // a port whose registration failed (and the adapter behind the miniport) alive for ever.
    Port = Port_;
    // Only the accelerator's adapter object can serve the streams.
    NTSTATUS status = UnknownAdapter->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&AdapterCommon));
    if (!NT_SUCCESS(status)) {
        AdapterCommon = nullptr;
        return status;
    }
    LastVolumeUpTime.QuadPart = LastVolumeDownTime.QuadPart = 0;
    VolumeKeyRepeat.QuadPart = 1000000;
    if (gbGPIOVol && NT_SUCCESS(PcNewServiceGroup(&VolumeKeyServiceGroup, nullptr))) {
        VolumeKeyServiceGroup->AddRef();
        AdapterCommon->SetSecondServiceGroup(&VolumeKeyServiceGroup);
        *ServiceGroup = VolumeKeyServiceGroup;
    } else {
        VolumeKeyServiceGroup = nullptr;
    }
    for (PSERVICEGROUP& group : ServiceGroups) group = nullptr;
    AdapterCommon->SetWaveServiceGroup(ServiceGroups);
    AdapterCommon->SetWaveMiniport(this);
    status = ProcessResources(ResourceList);
    for (CUmo740WaveStream*& stream : Streams) stream = nullptr;
    // The playback range offers what the speakers take.
    if (gwFourSPK == 4) {
        PinDataRangesPlayback.MaximumChannels = 4;
        PinDataRangesPlayback.DataRange.SampleSize = 8;
    } else if (gwFourSPK == 2) {
        PinDataRangesPlayback.MaximumChannels = 2;
        PinDataRangesPlayback.DataRange.SampleSize = 0;
    } else {
        PinDataRangesPlayback.MaximumChannels = 6;
        PinDataRangesPlayback.DataRange.SampleSize = 12;
    }
    gbAC3_Active = 0;
    return status;
}

NTSTATUS CUmo740Wave::ProcessResources(PRESOURCELIST) {
    PAGED_CODE();
    for (PDMACHANNEL* channel : {&PlaybackDmaChannel, &CaptureDmaChannel}) {
        NTSTATUS status = Port->NewMasterDmaChannel(channel, nullptr, NonPagedPool, nullptr, TRUE, TRUE, FALSE, FALSE,
                                                    Width32Bits, MaximumDmaSpeed, 0x10000, 0);
        if (!NT_SUCCESS(status)) {
            *channel = nullptr;
            DPF_MINI("failed on NewMasterDmaChannel()");
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    PlaybackDmaAdapter = PlaybackDmaChannel->GetAdapterObject();
    CaptureDmaAdapter = CaptureDmaChannel->GetAdapterObject();
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740Wave::NewStream(PMINIPORTWAVEPCISTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                                PPORTWAVEPCISTREAM PortStream, ULONG Pin, BOOLEAN Capture, PKSDATAFORMAT DataFormat,
                                PDMACHANNEL* DmaChannel, PSERVICEGROUP* ServiceGroup) {
    PAGED_CODE();
    ASSERT(Stream);
    ULONG index;
    if (Pin == 2)
        index = kPlaybackIndex;
    else if (Pin == 0)
        index = kCaptureIndex;
    else if (Pin == 4)
        index = kAc3Index;
    else
        return STATUS_INVALID_PARAMETER;
    if (Streams[index]) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = TestDataFormat(DataFormat, Capture);
    if (!NT_SUCCESS(status)) return status;
    auto* stream = new (PoolType, kMappingTag) CUmo740WaveStream(OuterUnknown);
    if (!stream) return STATUS_INSUFFICIENT_RESOURCES;
    stream->AddRef();
    status = stream->Init(this, PortStream, Pin, Capture, index, DataFormat, &ServiceGroups[index]);
    if (!NT_SUCCESS(status)) {
        // Init may have put the port's reference to the service group in the table; no port takes it.
        if (ServiceGroups[index]) {
            ServiceGroups[index]->Release();
            ServiceGroups[index] = nullptr;
        }
        stream->Release();
        return status;
    }
    Streams[index] = stream;
    *Stream = stream;
    // The port releases the channel object it is handed; the miniport keeps its own reference.
    *DmaChannel = Capture ? CaptureDmaChannel : PlaybackDmaChannel;
    (*DmaChannel)->AddRef();
    *ServiceGroup = ServiceGroups[index];
    return STATUS_SUCCESS;
}

void FindI2SRecord(CUmo740Wave* Miniport) {
    if (Miniport && Miniport->Streams[kCaptureIndex]) Miniport->Streams[kCaptureIndex]->ChangeRecordLine();
}
