// The WavePci wave miniport: the wave filter's description, data-range intersection, the format
// check of every stream a client opens, stream creation, and what the streams share (the two master
// DMA channels, the table of open streams and of their service groups).
#pragma once

#include "mirrow/driver/adptcomm.h"
#include "portcls/kswave.h"

class CUmo740WaveStream;

// Kept by the stream code and the topology's settings code.
extern UCHAR gbAC3_Active;
extern ULONG gdwRecordChannelMask;
extern UCHAR gbQuarrow;
extern USHORT gwRecordSource;

// The wave filter's node properties, each aimed at the stream the request names.
NTSTATUS PropertyHandler_Volume(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS PropertyHandler_Mute(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS PropertyHandler_Mux(PPCPROPERTY_REQUEST PropertyRequest);

inline constexpr ULONG kStreamCount = 3;
// Stream index of a streaming pin: 0 playback (pin 2), 1 capture (pin 0), 2 AC-3 playback (pin 4).
inline constexpr ULONG kPlaybackIndex = 0, kCaptureIndex = 1, kAc3Index = 2;

class CUmo740Wave : public IMiniportWavePci, public CUnknown {
public:
    explicit CUmo740Wave(PUNKNOWN outer) : CUnknown(outer) {}
    ~CUmo740Wave() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* Description) override;
    NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                   ULONG OutputBufferLength, PVOID ResultantFormat,
                                   PULONG ResultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTWAVEPCI Port_,
                  PSERVICEGROUP* ServiceGroup) override;
    NTSTATUS NewStream(PMINIPORTWAVEPCISTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                       PPORTWAVEPCISTREAM PortStream, ULONG Pin, BOOLEAN Capture, PKSDATAFORMAT DataFormat,
                       PDMACHANNEL* DmaChannel, PSERVICEGROUP* ServiceGroup) override;
    void Service() override;

    NTSTATUS TestDataFormat(PKSDATAFORMAT Format, BOOLEAN Capture);

    PPORTWAVEPCI Port = nullptr;
    PADAPTERCOMMON AdapterCommon = nullptr;
    PDMACHANNEL PlaybackDmaChannel = nullptr;
    PADAPTER_OBJECT PlaybackDmaAdapter = nullptr;
    PDMACHANNEL CaptureDmaChannel = nullptr;
    PADAPTER_OBJECT CaptureDmaAdapter = nullptr;
    CUmo740WaveStream* Streams[kStreamCount] = {};
    PSERVICEGROUP ServiceGroups[kStreamCount] = {};
    PSERVICEGROUP VolumeKeyServiceGroup = nullptr;
    LARGE_INTEGER LastVolumeUpTime = {};
    LARGE_INTEGER LastVolumeDownTime = {};
    LARGE_INTEGER VolumeKeyRepeat = {};

private:
    NTSTATUS ProcessResources(PRESOURCELIST ResourceList);
};

NTSTATUS CreateUmo740Wave(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN UnknownOuter, POOL_TYPE PoolType);
NTSTATUS PropertyChannelConig(PPCPROPERTY_REQUEST PropertyRequest);
// The record source left the I2S input: the capture stream moves to its second record channel.
void FindI2SRecord(CUmo740Wave* Miniport);

// The two filter descriptors and the playback range Init shapes (wavefilter.cpp).
extern PCFILTER_DESCRIPTOR MiniportFilterDescriptor;      // four pins
extern PCFILTER_DESCRIPTOR MiniportFilterDescriptorAc3;   // five pins, with the AC-3 S/PDIF pin
extern KSDATARANGE_AUDIO PinDataRangesPlayback;

// Where the wave format of a client's format starts, by its specifier: after the KSDATAFORMAT, and
// after the DirectSound buffer description's flags for that specifier.
ULONG WaveFormatOffset(const KSDATAFORMAT* Format);
