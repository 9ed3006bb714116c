// A wave stream's set-up and tear-down: its copy of the format, the hardware shape the format asks
// for (speaker mode, rings, channels and their programming), the capture converter, the service
// group, and the open-stream count that runs the service timer.
#include "mirrow/driver/wavestrm.h"

#include <cstring>
#include <initializer_list>

#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/pmtimer.h"
#include "mirrow/driver/ratecvt.h"

// Builds a stream in Init and takes it apart in the destructor. Init copies the format first, as
// the speaker mode, frame size and silence value derive from it, then claims channels, allocates
// rings, opens the converter and programs the channels, each step reading what earlier ones set. A
// failing step just returns, so the destructor must cope with a half-built stream: kNoChannel
// marks a channel not obtained, kRefused one that was denied. The record mask, record source and
// 8-bit detour switch are globals shared between streams.
ULONG gdwRecordChannelMask = 0;
// Nonzero lets 8-bit capture run as 16-bit stereo. Via16 reads it on each call, so clearing it
// also affects streams already open.
UCHAR gbQuarrow = 0;
// The value 8 makes a new capture stream claim two record channels.
USHORT gwRecordSource = 0;

namespace {
// The capture allocation is 8256 bytes, 64 more than the 8192 the ring uses. The convert buffer
// matches the front ring, because an unconverted copy step can move up to a whole ring through it.
constexpr ULONG kFrontRing = 8192, kCaptureAllocation = 0x2040, kMonoRing = 4096, kConvertBytes = 8192;
constexpr ULONG kFormatCopy = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);

void Message(const char* text) {
    DbgPrint("Umo740WaveMini: ");
    DbgPrint("%s", text);
    DbgPrint("\n");
}
}  // namespace

NTSTATUS CUmo740WaveStream::NonDelegatingQueryInterface(REFIID riid, PVOID* Object) {
    PAGED_CODE();
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniportWavePciStream)) {
        *Object = static_cast<IMiniportWavePciStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *Object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// What Init derived from the format stays fixed for the stream's life.
NTSTATUS CUmo740WaveStream::SetFormat(PKSDATAFORMAT) {
    PAGED_CODE();
    return STATUS_NOT_IMPLEMENTED;
}

// The order decides which ring a channel plays from, since ProgramChannels pairs entry i with
// Buffers[i + 1]. In mode 4 surround left gets ring 1; in mode 6 it gets ring 3, behind the mid
// and LFE channels. The caller's array needs room for four entries.
ULONG CUmo740WaveStream::ExtraChannels(ULONG* channels) const {
    ULONG n = 0;
    if (SpeakerMode == 6) {
        channels[n++] = MidChannel;
        channels[n++] = LfeChannel;
    }
    if (SpeakerMode == 4 || SpeakerMode == 6) {
        channels[n++] = SurroundLeftChannel;
        channels[n++] = SurroundRightChannel;
    }
    return n;
}

NTSTATUS CUmo740WaveStream::AllocateRings() {
    for (ULONG i = 0; i < BufferCount; ++i) {
        RingBuffer& ring = Buffers[i];
        PADAPTER_OBJECT adapter = (Capture && i == 0) ? Miniport->CaptureDmaAdapter : Miniport->PlaybackDmaAdapter;
        ULONG bytes = i ? kMonoRing : Capture ? kCaptureAllocation : kFrontRing;
        ring.VirtualAddress =
            adapter ? adapter->DmaOperations->AllocateCommonBuffer(adapter, bytes, &ring.PhysicalAddress, FALSE) : nullptr;
        if (!ring.VirtualAddress) {
            // Rings already obtained go back here; entries still without memory are skipped.
            FreeRings();
            Message("Failed HalAllocateCommonBuffer");
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        ring.Allocated = bytes;
        ring.Adapter = adapter;
        ring.Queued = ring.HwOffset = 0;
        // Offsets wrap at Size, not at Allocated, so the extra capture bytes stay outside the ring
        // arithmetic.
        ring.Size = i ? kMonoRing : kFrontRing;
        std::memset(ring.VirtualAddress, Via16() ? 0x00 : Silence(), ring.Size);
    }
    return STATUS_SUCCESS;
}

// Walks the whole array rather than BufferCount entries and clears each one, so the destructor may
// call it again after AllocateRings has failed.
void CUmo740WaveStream::FreeRings() {
    for (RingBuffer& ring : Buffers) {
        if (ring.VirtualAddress)
            ring.Adapter->DmaOperations->FreeCommonBuffer(ring.Adapter, ring.Allocated, ring.PhysicalAddress,
                                                          ring.VirtualAddress, FALSE);
        ring = {};
    }
}

// Conversion is optional: if memory or the converter is refused, RateConvert stays FALSE and
// ProgramChannels sets the hardware to the client's own rate.
void CUmo740WaveStream::AllocateConverter() {
    if (!Capture) return;
    if (SamplesPerSec != 48000) {
        auto* block = static_cast<RateConverterBlock*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(RateConverterBlock), kMappingTag));
        ConvertBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kConvertBytes, kMappingTag));
        if (!block || !ConvertBuffer) {
            if (block) ExFreePoolWithTag(block, kMappingTag);
            if (ConvertBuffer) ExFreePoolWithTag(ConvertBuffer, kMappingTag);
            // The destructor frees any non-null buffer, so the pointer must not survive the free
            // above.
            ConvertBuffer = nullptr;
        } else {
            std::memset(block, 0, sizeof *block);
            block->BufferSize = kConvertBytes;
            block->InputRate = 48000;
            block->OutputRate = (USHORT)SamplesPerSec;
            const bool via16 = Via16();
            // On the detour the converter sees 16-bit stereo whatever the client asked for;
            // RecordCopy narrows its output afterwards.
            block->Flags = via16 ? (kConverterFlagStereo | kConverterFlag16Bit)
                                 : ((DataFormat->nChannels == 2 ? kConverterFlagStereo : 0) |
                                    (DataFormat->wBitsPerSample == 16 ? kConverterFlag16Bit : 0));
            block->BlockAlign = FrameBytes;
            if (RateConverterOpen(block) == 0) {
                RateConverter = block;
                RateConvert = TRUE;
            } else {
                // ConvertBuffer is kept, because the 16-bit detour needs it without rate
                // conversion too.
                ExFreePoolWithTag(block, kMappingTag);
                RateConvert = FALSE;
            }
        }
    } else if (Via16()) {
        ConvertBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kConvertBytes, kMappingTag));
    }
    // Without its work buffer 8-bit capture cannot take the 16-bit detour.
    if (Via16() && !ConvertBuffer) gbQuarrow = 0;
}

// Must follow AllocateConverter, which settles both RateConvert and whether the 16-bit detour is
// still possible.
void CUmo740WaveStream::ProgramChannels() {
    const USHORT bits = DataFormat->wBitsPerSample, channels = DataFormat->nChannels;
    ChannelParams p = {};
    p.Context = (ULONG)(ULONG_PTR)Buffers[0].VirtualAddress;
    p.BufferAddress = Buffers[0].PhysicalAddress.LowPart;
    p.RouteLevel = 0x1F;
    p.SampleRate = RateConvert ? 48000 : SamplesPerSec;
    if (Via16()) {
        p.Control = 0xF;
        // Detour frames take 4 bytes in the ring. For 8-bit mono 8192 * 8 / 8 / 4 - 1 = 2047, and
        // for 8-bit stereo 8192 * 8 / 16 / 2 - 1 gives the same.
        EndSampleIndex = (USHORT)(Buffers[0].Size * 8 / (bits * channels) / (channels == 1 ? 4 : 2) - 1);
    } else if (SpeakerMode) {
        p.Control = (USHORT)(5 | (bits == 16 ? 0xA : 0));
        // Ring 0 holds just two of the client's channels here, hence the 2 in place of the channel
        // count.
        EndSampleIndex = (USHORT)(Buffers[0].Size * 8 / (bits * 2) - 1);
    } else {
        p.Control = (USHORT)(1 | (channels == 2 ? 4 : 0) | (bits == 16 ? 0xA : 0));
        EndSampleIndex = (USHORT)(Buffers[0].Size * 8 / (bits * channels) - 1);
    }
    p.LastSample = EndSampleIndex;
    p.Channel = Channel;
    HwSetupChannel(&p);
    // Both record channels are set up on the same ring, so ChangeRecordLine only has to start the
    // second one.
    if (DualRecord) {
        p.Channel = SecondRecordChannel;
        HwSetupChannel(&p);
    }
    ULONG extra[4];
    const ULONG count = ExtraChannels(extra);
    for (ULONG i = 0; i < count; ++i) {
        RingBuffer& ring = Buffers[i + 1];
        // Copying p carries the sample rate and route level over; only the per-ring fields change.
        ChannelParams m = p;
        m.Channel = extra[i];
        m.Context = (ULONG)(ULONG_PTR)ring.VirtualAddress;
        m.BufferAddress = ring.PhysicalAddress.LowPart;
        m.Control = (USHORT)(1 | (bits == 16 ? 0xA : 0));
        // At 16 bits 4096 * 8 / 16 - 1 = 2047, the same last sample as ring 0, so all rings wrap
        // after the same number of samples.
        m.LastSample = ring.Size * 8 / bits - 1;
        HwSetupChannel(&m);
    }
}

NTSTATUS CUmo740WaveStream::Init(CUmo740Wave* Miniport_, PPORTWAVEPCISTREAM PortStream_, ULONG Pin_,
                                 BOOLEAN Capture_, ULONG StreamIndex_, PKSDATAFORMAT DataFormat_,
                                 PSERVICEGROUP* ServiceGroup_) {
    PAGED_CODE();
    CarryFrame = nullptr;
    CarryBytes = 0;
    ConvertBuffer = nullptr;
    Capture8Via16 = Capture8Via16Stereo = FALSE;
    Channel = SecondRecordChannel = kNoChannel;
    SurroundLeftChannel = SurroundRightChannel = MidChannel = LfeChannel = kNoChannel;
    Miniport = Miniport_;
    Miniport->AddRef();
    PortStream = PortStream_;
    PortStream->AddRef();
    Pin = Pin_;
    Capture = Capture_;
    // Counted before the first failing return, so the decrement in the destructor matches it even
    // for a stream that was never completed.
    if (InterlockedIncrement(&lCountOfWaveStream) == 1) Miniport->AdapterCommon->StartServiceTimer();
    // The stream keeps the header and the wave format's first 18 bytes, wherever the specifier put them.
    DataFormatCopy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPool, kFormatCopy, kMappingTag));
    if (!DataFormatCopy) return STATUS_UNSUCCESSFUL;
    std::memcpy(DataFormatCopy, DataFormat_, sizeof(KSDATAFORMAT));
    std::memcpy(reinterpret_cast<PUCHAR>(DataFormatCopy) + sizeof(KSDATAFORMAT),
                reinterpret_cast<PUCHAR>(DataFormat_) + WaveFormatOffset(DataFormat_), sizeof(WAVEFORMATEX));
    DataFormat = reinterpret_cast<PWAVEFORMATEX>(reinterpret_cast<PUCHAR>(DataFormatCopy) + sizeof(KSDATAFORMAT));
    const USHORT channels = DataFormat->nChannels, bits = DataFormat->wBitsPerSample;
    Capture8Via16 = Capture && gbQuarrow && bits == 8;
    Capture8Via16Stereo = Capture8Via16 && channels == 2;
    SpeakerMode = 0;
    BufferCount = 1;
    if (!Capture && Pin == 2 && (channels == 4 || channels == 6)) {
        SpeakerMode = channels;
        // The front pair shares one ring and each further channel has its own: 1 + 2 or 1 + 4.
        BufferCount = channels == 4 ? 3 : 5;
    }
    SamplesPerSec = DataFormat->nSamplesPerSec;
    // Bytes per frame as the ring holds it. 8-bit mono on the detour gives 1 * 4 = 4 and 8-bit
    // stereo 2 * 2 = 4, while plain 16-bit stereo is 4 already.
    FrameBytes = (UCHAR)(bits * channels / 8 * (Via16() ? (channels == 1 ? 4 : 2) : 1));
    StreamIndex = StreamIndex_;
    State = KSSTATE_STOP;
    KeInitializeSpinLock(&Lock);

    NTSTATUS status = PcNewServiceGroup(&ServiceGroup, nullptr);
    if (!NT_SUCCESS(status)) {
        ServiceGroup = nullptr;
        return status;
    }
    // One reference goes with the pointer handed to the caller, the other stays with the stream
    // until its destructor.
    ServiceGroup->AddRef();
    *ServiceGroup_ = ServiceGroup;
    // An empty list head points to itself, so a zeroed one would not pass IsListEmpty.
    InitializeListHead(&InputQueue);
    InitializeListHead(&CallBackQueue);

    PADAPTERCOMMON adapter = Miniport->AdapterCommon;
    if (!Capture) {
        Channel = HwAllocateChannel(ChannelTypePlayback, Pin == 4 ? (ULONG)UsageSpdifOut : 0u);
        if (Channel == kRefused) {
            Message("[UMo740WaveStramInit:] ERROR: No channel\n");
            return STATUS_UNSUCCESSFUL;
        }
        if (Pin == 4) gbAC3_Active = 1;
        if (SpeakerMode == 6) {
            MidChannel = HwAllocateChannel(ChannelTypePlayback, UsageFrontMiddle);
            LfeChannel = HwAllocateChannel(ChannelTypePlayback, UsageLowFrequency);
        }
        if (SpeakerMode) {
            SurroundLeftChannel = HwAllocateChannel(ChannelTypePlayback, UsageRearLeft);
            SurroundRightChannel = HwAllocateChannel(ChannelTypePlayback, UsageRearRight);
        }
        // Refusals are checked together after the requests; the destructor frees the channels that
        // were granted and skips the refused ones.
        ULONG extra[4];
        for (ULONG i = 0, n = ExtraChannels(extra); i < n; ++i)
            if (extra[i] == kRefused) return STATUS_UNSUCCESSFUL;
    } else {
        // The channel that held the record line is given up before this stream asks for its own.
        const ULONG line = adapter->GetRecordChannel();
        HwStopChannel(line);
        HwFreeChannel(line);
        DualRecord = gwRecordSource == 8;
        if (DualRecord) {
            // Recording starts on this channel; the other stands by until ChangeRecordLine
            // switches to it.
            Channel = HwAllocateChannel(ChannelTypeRecord, UsageSecondRecord);
            SecondRecordChannel = HwAllocateChannel(ChannelTypeRecord, UsagePcmRecord);
            if (SecondRecordChannel == kRefused) return STATUS_UNSUCCESSFUL;
        } else {
            Channel = HwAllocateChannel(ChannelTypeRecord, UsagePcmRecord);
        }
        if (Channel == kRefused) return STATUS_UNSUCCESSFUL;
        adapter->SetRecordChannel(Channel);
        // One bit per channel number modulo 32: channel 3 sets 0x8.
        gdwRecordChannelMask |= 1u << (Channel & 31);
    }
    status = AllocateRings();
    if (!NT_SUCCESS(status)) return status;
    AllocateConverter();
    ProgramChannels();
    CurrentMapping = CurrentCallBack = nullptr;
    Running = 0;
    if (gAcPm.wAcReg26hPowerdownControl) PowerUpCodec();
    MappedBytes = 0;
    PlayedCarry = 0;
    return STATUS_SUCCESS;
}

CUmo740WaveStream::~CUmo740WaveStream() {
    PAGED_CODE();
    // The slot is cleared only if it still holds this stream.
    if (Miniport && Miniport->Streams[StreamIndex] == this) Miniport->Streams[StreamIndex] = nullptr;
    FreeCarry();
    // RateConvert is set only after a successful open, so the close has a matching open.
    if (RateConvert) {
        RateConverterClose(RateConverter);
        ExFreePoolWithTag(RateConverter, kMappingTag);
        RateConverter = nullptr;
    }
    if (ConvertBuffer) ExFreePoolWithTag(ConvertBuffer, kMappingTag);
    ConvertBuffer = nullptr;
    if (DataFormatCopy) ExFreePoolWithTag(DataFormatCopy, kMappingTag);
    DataFormatCopy = nullptr;
    PADAPTERCOMMON adapter = Miniport ? Miniport->AdapterCommon : nullptr;
    if (Capture && adapter) {
        // After ChangeRecordLine both fields name the same channel, and without the comparison it
        // would be freed twice.
        if (DualRecord && SecondRecordChannel != Channel && SecondRecordChannel != kNoChannel &&
            SecondRecordChannel != kRefused)
            HwFreeChannel(SecondRecordChannel);
        // Init handed the record line to this stream once it had a channel of its own.
        if (Channel != kNoChannel && Channel != kRefused) HwFreeChannel(adapter->GetRecordChannel());
        // Puts a record line back in place of the one Init took over, set to 48000 and running.
        if (!gbZVDisable) {
            ULONG line = HwAllocateChannel(ChannelTypeRecord, UsageRecordLine);
            adapter->SetRecordChannel(line);
            ChannelParams p = {};
            p.Channel = line;
            p.SampleRate = 48000;
            HwSetupChannel(&p);
            HwStartChannel(line);
        }
    } else if (!Capture && Channel != kNoChannel && Channel != kRefused) {
        HwFreeChannel(Channel);
    }
    if (Channel == 15) {
        gbAC3_Active = 0;
        DisableSpdifOut();
    }
    for (ULONG extra : {SurroundLeftChannel, SurroundRightChannel, MidChannel, LfeChannel})
        if (extra != kNoChannel && extra != kRefused) HwFreeChannel(extra);
    if (Capture && Channel != kNoChannel && Channel != kRefused) gdwRecordChannelMask &= ~(1u << (Channel & 31));
    // The rings' DMA adapters come from the miniport, so the memory is returned while the stream
    // still holds its reference.
    FreeRings();
    if (PortStream) PortStream->Release();
    PortStream = nullptr;
    if (ServiceGroup) {
        if (Miniport) Miniport->ServiceGroups[StreamIndex] = nullptr;
        ServiceGroup->Release();
        ServiceGroup = nullptr;
    }
    if (Miniport) {
        if (InterlockedDecrement(&lCountOfWaveStream) == 0) {
            if (adapter) adapter->StopServiceTimer();
            // The power state is read and the idle timer armed under the mutex. The wait has no
            // timeout, so this must run at an IRQL that allows blocking.
            KeWaitForSingleObject(&gPowerMutex, Executive, KernelMode, FALSE, nullptr);
            if (gAcPm.wPmTimer && (!gAcPm.bPmDynamic || !gAcPm.bBusy)) ArmIdleTimer();
            KeReleaseMutex(&gPowerMutex, FALSE);
        }
        // Comes last because the steps above still use the miniport and its adapter.
        Miniport->Release();
        Miniport = nullptr;
    }
}
