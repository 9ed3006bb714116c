// A wave stream of the WavePci miniport: its rings in common-buffer memory, its hardware channels,
// the mappings it holds, the run state and the transfer engines between rings and mappings.
#pragma once

#include "mirrow/driver/wavemini.h"

struct RateConverterBlock;

inline constexpr ULONG kMappingTag = MakePoolTag("Wdm ");
inline constexpr ULONG kRingCount = 5;
inline constexpr ULONG kNoChannel = 0xFFFFFFFF;

struct StreamMapping {
    PVOID Tag;
    PVOID VirtualAddress;
    PHYSICAL_ADDRESS PhysicalAddress;
    ULONGLONG MapTotalBytes;
    ULONG BytesDone;
    LIST_ENTRY ListEntry;
};

struct RingBuffer {
    PVOID VirtualAddress;
    PHYSICAL_ADDRESS PhysicalAddress;
    ULONG Queued;
    ULONG HwOffset;
    ULONG Size;
    ULONG Allocated;          // bytes of the common-buffer allocation (0: none)
    PADAPTER_OBJECT Adapter;  // where it came from
};

class CUmo740WaveStream : public IMiniportWavePciStream, public CUnknown {
public:
    explicit CUmo740WaveStream(PUNKNOWN outer) : CUnknown(outer) {}
    ~CUmo740WaveStream() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS Init(CUmo740Wave* Miniport_, PPORTWAVEPCISTREAM PortStream_, ULONG Pin_, BOOLEAN Capture_,
                  ULONG StreamIndex_, PKSDATAFORMAT DataFormat_, PSERVICEGROUP* ServiceGroup_);

    // IMiniportWavePciStream
    NTSTATUS SetFormat(PKSDATAFORMAT Format) override;
    NTSTATUS SetState(KSSTATE NewState) override;
    NTSTATUS GetPosition(PULONGLONG Position_) override;
    NTSTATUS NormalizePhysicalPosition(PLONGLONG PhysicalPosition) override;
    NTSTATUS GetAllocatorFraming(PKSALLOCATOR_FRAMING AllocatorFraming) override;
    NTSTATUS RevokeMappings(PVOID FirstTag, PVOID LastTag, PULONG MappingsRevoked) override;
    void MappingAvailable() override;
    void Service() override;

    void RunTransfer(ULONG Ring);
    NTSTATUS ProcessNewMappings();
    NTSTATUS StartChannel();
    NTSTATUS StopChannel();
    NTSTATUS ResumeChannel() { return StartChannel(); }
    NTSTATUS PauseChannel() { return StopChannel(); }
    void PlaybackEngine(ULONG Ring);
    void RecordEngine(ULONG Ring);
    void ChangeRecordLine();

    // Ring arithmetic.
    static ULONG RingWriteOffset(const RingBuffer& ring, ULONG n);
    static ULONG RingPlayedBytes(const RingBuffer& ring, ULONG offset);
    static ULONG ClampToQueued(const RingBuffer& ring, ULONG n);
    static ULONG RingReadableBytes(const RingBuffer& ring, ULONG offset);

    CUmo740Wave* Miniport = nullptr;
    PPORTWAVEPCISTREAM PortStream = nullptr;
    ULONG Pin = 0;
    BOOLEAN Capture = FALSE;
    PWAVEFORMATEX DataFormat = nullptr;  // behind the stream's own copy of the KSDATAFORMAT
    PKSDATAFORMAT DataFormatCopy = nullptr;
    ULONG SamplesPerSec = 0;
    USHORT EndSampleIndex = 0;
    ULONGLONG WrapBytes = 0;
    ULONGLONG Position = 0;
    ULONGLONG HwPosition = 0;
    ULONGLONG MappedBytes = 0;
    ULONG PlayedCarry = 0;
    ULONG ChannelsStarted = 0;
    BOOLEAN DualRecord = FALSE;
    ULONG SurroundLeftChannel = kNoChannel, SurroundRightChannel = kNoChannel;
    ULONG MidChannel = kNoChannel, LfeChannel = kNoChannel;
    ULONG SpeakerMode = 0;
    ULONG BufferCount = 0;
    RateConverterBlock* RateConverter = nullptr;
    BOOLEAN RateConvert = FALSE;
    LARGE_INTEGER RunTime = {}, PauseTime = {};
    UCHAR FrameBytes = 0;
    PUCHAR ConvertBuffer = nullptr;
    ULONG StreamIndex = 0;
    KSSTATE State = KSSTATE_STOP;
    ULONG Running = 0;
    PSERVICEGROUP ServiceGroup = nullptr;
    KSPIN_LOCK Lock = 0;
    ULONGLONG TotalMappingBytes = 0;
    StreamMapping* CurrentMapping = nullptr;
    StreamMapping* CurrentCallBack = nullptr;
    LIST_ENTRY InputQueue = {};
    LIST_ENTRY CallBackQueue = {};
    BOOLEAN Capture8Via16 = FALSE, Capture8Via16Stereo = FALSE;
    ULONG LastSampleIndex = 0;
    ULONG Channel = kNoChannel;
    ULONG SecondRecordChannel = kNoChannel;
    RingBuffer Buffers[kRingCount] = {};
    PUCHAR CarryFrame = nullptr;
    ULONG CarryBytes = 0;
    // What the wave filter's nodes last set on this stream: levels in 1/65536 dB by channel, the
    // volume as a 12-bit attenuation, the pan node's level as a pan step, and the mute as sent.
    LONG VolumeLevel[2] = {};
    LONG PanLevel[2] = {};
    USHORT Attenuation[2] = {};
    LONG MuteState[2] = {};
    USHORT PanAttenuation[2] = {};

private:
    // Capture of 8-bit data recorded as 16-bit stereo, while the codec still needs it.
    bool Via16() const { return Capture && Capture8Via16 && gbQuarrow; }
    // Bytes of the client's stream one byte of ring 0 stands for.
    ULONG ChannelRatio() const { return SpeakerMode == 4 ? 2 : SpeakerMode == 6 ? 3 : 1; }
    UCHAR Silence() const { return DataFormat->wBitsPerSample == 8 ? 0x80 : 0x00; }
    ULONG SampleHwPosition();
    void ReleaseToPort(StreamMapping* mapping, KIRQL* irql);
    void FreeCarry();
    void ClearCounters();
    NTSTATUS AllocateRings();
    void FreeRings();
    void ProgramChannels();
    void AllocateConverter();
    // The channels the speaker mode adds to Channel.
    ULONG ExtraChannels(ULONG* channels) const;
    void FirstStart();
    void Stop();
    bool PlaybackCopy(StreamMapping* mapping, ULONG* copied);
    void Spread(const UCHAR* source, ULONG frames, ULONG offset);
    void WriteSilence(ULONG offset, ULONG bytes);
    bool RecordCopy(StreamMapping* mapping, ULONG* available, KIRQL* irql);
    void Revoke(StreamMapping* mapping, ULONG stage, ULONG k);
};

// Converts 16-bit signed samples to 8-bit unsigned in place (stereo to mono unless SameChannels).
void PcmTo8Bit(PUCHAR Buffer, BOOLEAN SameChannels, ULONG Count);
