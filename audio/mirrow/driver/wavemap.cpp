// A wave stream's mappings and position: taking mappings from the port, revoking them, sampling the
// hardware position at each pass, the reported position, its normalisation and the framing.
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/wavestrm.h"

namespace {
constexpr ULONGLONG kMappingCeiling = 0x6000;
constexpr LONGLONG kUnitsPerSecond = 10000000;

LONGLONG Now() {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return t.QuadPart;
}
}  // namespace

ULONG CUmo740WaveStream::RingWriteOffset(const RingBuffer& ring, ULONG n) {
    ULONG w = ring.HwOffset + n;
    return w >= ring.Size ? w - ring.Size : w;
}

ULONG CUmo740WaveStream::RingPlayedBytes(const RingBuffer& ring, ULONG offset) {
    return offset >= ring.HwOffset ? offset - ring.HwOffset : ring.Size + offset - ring.HwOffset;
}

ULONG CUmo740WaveStream::ClampToQueued(const RingBuffer& ring, ULONG n) { return n > ring.Queued ? ring.Queued : n; }

ULONG CUmo740WaveStream::RingReadableBytes(const RingBuffer& ring, ULONG offset) {
    return offset >= ring.Queued ? offset - ring.Queued : ring.Size + offset - ring.Queued;
}

void CUmo740WaveStream::MappingAvailable() { ProcessNewMappings(); }

NTSTATUS CUmo740WaveStream::ProcessNewMappings() {
    if (State != KSSTATE_RUN) return STATUS_SUCCESS;
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    while (TotalMappingBytes <= kMappingCeiling) {
        auto* mapping = static_cast<StreamMapping*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(StreamMapping), kMappingTag));
        if (!mapping) break;
        mapping->Tag = mapping;
        PHYSICAL_ADDRESS physical = {};
        PVOID virtualAddress = nullptr;
        ULONG bytes = 0, flags = 0;
        KeReleaseSpinLock(&Lock, irql);
        NTSTATUS status = PortStream->GetMapping(mapping->Tag, &physical, &virtualAddress, &bytes, &flags);
        KeAcquireSpinLock(&Lock, &irql);
        if (!NT_SUCCESS(status)) {
            ExFreePoolWithTag(mapping, kMappingTag);
            break;
        }
        if (!physical.QuadPart || !virtualAddress || !bytes) {
            ReleaseToPort(mapping, &irql);
            break;
        }
        mapping->VirtualAddress = virtualAddress;
        mapping->PhysicalAddress = physical;
        mapping->MapTotalBytes = bytes;
        mapping->BytesDone = 0;
        InsertTailList(&InputQueue, &mapping->ListEntry);
        MappedBytes += bytes;
        TotalMappingBytes += bytes;
    }
    KeReleaseSpinLock(&Lock, irql);
    return STATUS_SUCCESS;
}

// Under Lock, at the start of every pass: the hardware's byte offset in ring 0, in client bytes.
ULONG CUmo740WaveStream::SampleHwPosition() {
    ULONG idx = HwGetChannelPosition(Channel);
    if (idx > EndSampleIndex) idx = EndSampleIndex;
    if (idx >= 16)
        idx -= 16;
    else if (WrapBytes == 0)
        idx = 0;
    else
        idx = (USHORT)(idx - 16 + EndSampleIndex);
    if (idx < LastSampleIndex) WrapBytes += Capture ? Buffers[0].Size : Buffers[0].Size * ChannelRatio();
    LastSampleIndex = idx;
    const ULONG h = idx * FrameBytes;
    HwPosition = WrapBytes + h;
    if (gbSWPos) {
        ULONGLONG t = (ULONGLONG)(Now() - RunTime.QuadPart) * SamplesPerSec / kUnitsPerSecond * FrameBytes;
        if (t < HwPosition) HwPosition = t;
    }
    return h;
}

NTSTATUS CUmo740WaveStream::GetPosition(PULONGLONG Position_) {
    ULONGLONG p;
    if (!gbSWPos) {
        ULONG idx = HwGetChannelPosition(Channel);
        if (idx) --idx;
        if (idx > EndSampleIndex) idx = EndSampleIndex;
        ULONGLONG b = (ULONGLONG)idx * DataFormat->wBitsPerSample * DataFormat->nChannels / 8;
        if (Via16()) b *= Capture8Via16Stereo ? 2 : 4;
        p = WrapBytes + b;
        if (p < HwPosition) p += (ULONGLONG)Buffers[0].Size * (Capture ? 1 : ChannelRatio());
        if (RateConvert) p = p * SamplesPerSec / 48000;
    } else if (Running) {
        LONGLONG t = State == KSSTATE_RUN ? Now() : PauseTime.QuadPart;
        p = (ULONGLONG)(t - RunTime.QuadPart) * SamplesPerSec / kUnitsPerSecond * FrameBytes;
    } else {
        p = 0;
    }
    if (Via16()) p /= Capture8Via16Stereo ? 2 : 4;
    if (p > MappedBytes) p = MappedBytes;
    Position = p;
    *Position_ = p;
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740WaveStream::NormalizePhysicalPosition(PLONGLONG PhysicalPosition) {
    const ULONG bytesPerSample = DataFormat->wBitsPerSample == 16 ? 2 : 1;
    const ULONG factor = 10000000u / (DataFormat->nChannels * bytesPerSample);
    *PhysicalPosition = *PhysicalPosition * (LONGLONG)factor / (LONGLONG)SamplesPerSec;
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740WaveStream::GetAllocatorFraming(PKSALLOCATOR_FRAMING AllocatorFraming) {
    ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    const ULONG bytesPerSample = DataFormat->wBitsPerSample == 16 ? 2 : 1;
    AllocatorFraming->RequirementsFlags =
        KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY;
    AllocatorFraming->PoolType = NonPagedPool;
    AllocatorFraming->Frames = 2;
    AllocatorFraming->FrameSize = (DataFormat->nSamplesPerSec / 100) * DataFormat->nChannels * bytesPerSample;
    AllocatorFraming->FileAlignment = FILE_LONG_ALIGNMENT;
    return STATUS_SUCCESS;
}

namespace {
enum Stage { NoStage, CallBackSlot, CallBackList, InputSlot, InputList };
}  // namespace

// Revokes one record: takes it out of its stage, undoes its accounting and frees it.
void CUmo740WaveStream::Revoke(StreamMapping* m, ULONG stage, ULONG k) {
    ULONG& queued = Buffers[0].Queued;
    switch (stage) {
    case InputList:
        RemoveEntryList(&m->ListEntry);
        ASSERTMSG("TotalMappingBytes >= pMapData->MapTotalBytes", TotalMappingBytes >= m->MapTotalBytes);
        TotalMappingBytes -= m->MapTotalBytes;
        break;
    case InputSlot:
        CurrentMapping = nullptr;
        ASSERTMSG("TotalMappingBytes >= CurrentMapping->MapTotalBytes", TotalMappingBytes >= m->MapTotalBytes);
        TotalMappingBytes -= m->MapTotalBytes;
        queued = m->BytesDone > (ULONGLONG)queued * k ? 0 : queued - m->BytesDone / k;
        MappedBytes -= m->BytesDone;
        break;
    default:
        if (stage == CallBackList)
            RemoveEntryList(&m->ListEntry);
        else
            CurrentCallBack = nullptr;
        queued = m->MapTotalBytes <= (ULONGLONG)queued * k ? queued - (ULONG)(m->MapTotalBytes / k) : 0;
        MappedBytes -= m->MapTotalBytes;
        break;
    }
    ExFreePoolWithTag(m, kMappingTag);
}

NTSTATUS CUmo740WaveStream::RevokeMappings(PVOID FirstTag, PVOID LastTag, PULONG MappingsRevoked) {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    ULONG count = 0;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    const ULONG k = ChannelRatio();
    auto record = [](PLIST_ENTRY e) { return CONTAINING_RECORD(e, StreamMapping, ListEntry); };
    auto find = [&](LIST_ENTRY& list) -> StreamMapping* {
        for (PLIST_ENTRY e = list.Flink; e != &list; e = e->Flink)
            if (record(e)->Tag == LastTag) return record(e);
        return nullptr;
    };
    // LastTag is looked for in the input queue, then the callback queue, then as the current mapping.
    ULONG stage = NoStage;
    StreamMapping* m = find(InputQueue);
    if (m) {
        stage = InputList;
    } else if ((m = find(CallBackQueue))) {
        stage = CallBackList;
    } else if (CurrentMapping && CurrentMapping->Tag == LastTag) {
        m = CurrentMapping;
        stage = InputSlot;
    }
    if (m) status = STATUS_SUCCESS;
    // From there back through the older records: input queue, current mapping, callback queue, the
    // mapping being played.
    while (m) {
        StreamMapping* previous = nullptr;
        ULONG previousStage = NoStage;
        if (stage == InputList && m->ListEntry.Blink != &InputQueue) {
            previous = record(m->ListEntry.Blink);
            previousStage = InputList;
        } else if ((stage == InputList) && CurrentMapping) {
            previous = CurrentMapping;
            previousStage = InputSlot;
        } else if (stage == CallBackList && m->ListEntry.Blink != &CallBackQueue) {
            previous = record(m->ListEntry.Blink);
            previousStage = CallBackList;
        } else if ((stage == InputList || stage == InputSlot) && !IsListEmpty(&CallBackQueue)) {
            previous = record(CallBackQueue.Blink);
            previousStage = CallBackList;
        } else if (stage != CallBackSlot && CurrentCallBack) {
            previous = CurrentCallBack;
            previousStage = CallBackSlot;
        }
        const bool first = m->Tag == FirstTag;
        Revoke(m, stage, k);
        ++count;
        if (first) break;
        m = previous;
        stage = previousStage;
    }
    if (CurrentCallBack && (CurrentCallBack->Tag == FirstTag || CurrentCallBack->Tag == LastTag)) {
        Revoke(CurrentCallBack, CallBackSlot, k);
        ++count;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&Lock, irql);
    *MappingsRevoked = count;
    return status;
}
