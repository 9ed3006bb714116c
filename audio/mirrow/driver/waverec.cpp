// The record engine: one pass copies the bytes recorded since the last pass from the ring into the
// mappings, narrowing 16-bit stereo to the client's 8 bits or converting to the client's rate on
// the way, and gives each mapping back once it is full. Also the move of a capture stream to its
// second record channel when the record source leaves the I2S input.
#include <cstring>

#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/ratecvt.h"
#include "mirrow/driver/wavestrm.h"

namespace {
StreamMapping* Record(PLIST_ENTRY e) { return CONTAINING_RECORD(e, StreamMapping, ListEntry); }
}  // namespace

void PcmTo8Bit(PUCHAR Buffer, BOOLEAN SameChannels, ULONG Count) {
    for (ULONG i = 0; i < Count; ++i) {
        SHORT a, b;
        LONG v;
        if (SameChannels) {
            std::memcpy(&a, Buffer + 2 * i, 2);
            v = a + 0x80;
        } else {
            std::memcpy(&a, Buffer + 4 * i, 2);
            std::memcpy(&b, Buffer + 4 * i + 2, 2);
            v = (a + b) / 2 + 0x80;
        }
        if (v > 0x7FFF) v = 0x7FFF;
        Buffer[i] = (UCHAR)((v + 0x8000) >> 8);
    }
}

// One copy step into mapping m from the ring; false ends the pass.
bool CUmo740WaveStream::RecordCopy(StreamMapping* m, ULONG* available, KIRQL* irql) {
    RingBuffer& ring = Buffers[0];
    auto* base = static_cast<PUCHAR>(ring.VirtualAddress);
    auto* dst = static_cast<PUCHAR>(m->VirtualAddress);
    const bool via16 = Via16();
    const ULONG widen = via16 ? (Capture8Via16Stereo ? 2 : 4) : 1;
    ULONGLONG r = m->MapTotalBytes - m->BytesDone;
    if (!RateConvert) {
        ULONGLONG need = r * widen;
        ULONG n = *available;
        if (need < n) n = (ULONG)need;
        if (ring.Queued + n > ring.Size) n = ring.Size - ring.Queued;
        if (via16) {
            std::memcpy(ConvertBuffer, base + ring.Queued, n);
            const ULONG c = n / widen;
            PcmTo8Bit(ConvertBuffer, Capture8Via16Stereo, c);
            std::memcpy(dst + m->BytesDone, ConvertBuffer, c);
            m->BytesDone += c;
        } else {
            std::memcpy(dst + m->BytesDone, base + ring.Queued, n);
            m->BytesDone += n;
        }
        ring.Queued += n;
        if (ring.Queued >= ring.Size) ring.Queued -= ring.Size;
        *available -= n;
        if (m->BytesDone >= m->MapTotalBytes) {
            TotalMappingBytes -= m->MapTotalBytes;
            CurrentMapping = nullptr;
            ReleaseToPort(m, irql);
        }
        return true;
    }
    if (CarryBytes) {
        // Never past the mapping's end: a surplus beyond it is dropped.
        ULONG carried = CarryBytes < r ? CarryBytes : (ULONG)r;
        std::memcpy(dst + m->BytesDone, CarryFrame, carried);
        m->BytesDone += carried;
        r -= carried;
        FreeCarry();
    }
    const ULONG align = RateConverter->BlockAlign;
    ULONGLONG need = r * 48000 / SamplesPerSec * widen;
    ULONG n = *available;
    if (need < n) n = (ULONG)need;
    if (ring.Queued + n > ring.Size) n = ring.Size - ring.Queued;
    // The converter keeps up to Taps - 1 frames of history in its work buffer.
    const ULONG limit = RateConverter->BufferSize - (kConverterTaps - 1) * align;
    if (n > limit) n = limit;
    n -= n % align;
    if (n == 0) {
        if (m->BytesDone >= m->MapTotalBytes) {
            TotalMappingBytes -= m->MapTotalBytes;
            CurrentMapping = nullptr;
            ReleaseToPort(m, irql);
            return true;
        }
        return false;
    }
    RateConverter->Output = ConvertBuffer;
    ULONG o = RateConverterRun(RateConverter, base + ring.Queued, (USHORT)n);
    if (via16) {
        o /= widen;
        PcmTo8Bit(ConvertBuffer, Capture8Via16Stereo, o);
    }
    ring.Queued += n;
    if (ring.Queued >= ring.Size) ring.Queued -= ring.Size;
    *available -= n;
    if (m->BytesDone + (ULONGLONG)o >= m->MapTotalBytes) {
        const ULONG fit = (ULONG)(m->MapTotalBytes - m->BytesDone);
        std::memcpy(dst + m->BytesDone, ConvertBuffer, fit);
        m->BytesDone += fit;
        if (o > fit) {
            CarryFrame = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, o - fit + 4, kMappingTag));
            if (CarryFrame) {
                std::memcpy(CarryFrame, ConvertBuffer + fit, o - fit);
                CarryBytes = o - fit;
            }
        }
        TotalMappingBytes -= m->MapTotalBytes;
        CurrentMapping = nullptr;
        ReleaseToPort(m, irql);
    } else {
        std::memcpy(dst + m->BytesDone, ConvertBuffer, o);
        m->BytesDone += o;
    }
    return true;
}

void CUmo740WaveStream::RecordEngine(ULONG) {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    RingBuffer& ring = Buffers[0];
    const ULONG h = SampleHwPosition();
    ULONG a = RingReadableBytes(ring, h);
    ring.HwOffset = h;
    // The record line may move to the other channel while the lock is dropped for the port: what
    // this pass knew of the ring is then stale, and the next pass starts over at offset 0.
    const ULONG channel = Channel;
    while (Channel == channel) {
        if (a == 0 && ChannelsStarted) break;
        if (!CurrentMapping) {
            if (IsListEmpty(&InputQueue)) {
                KeReleaseSpinLock(&Lock, irql);
                ProcessNewMappings();
                KeAcquireSpinLock(&Lock, &irql);
                if (Channel != channel) break;
            }
            if (IsListEmpty(&InputQueue)) {
                if (ChannelsStarted) {
                    StopChannel();
                    ChannelsStarted = 0;
                }
                break;
            }
            CurrentMapping = Record(RemoveHeadList(&InputQueue));
            if (!ChannelsStarted) {
                StartChannel();
                ChannelsStarted = 1;
            }
        }
        if (!RecordCopy(CurrentMapping, &a, &irql)) break;
    }
    KeReleaseSpinLock(&Lock, irql);
}

void CUmo740WaveStream::ChangeRecordLine() {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    if (DualRecord && ChannelsStarted && SecondRecordChannel != Channel) {
        HwStopChannel(Channel);
        HwFreeChannel(Channel);
        LastSampleIndex = 0;
        FreeCarry();
        gdwRecordChannelMask &= ~(1u << (Channel & 31));
        Channel = SecondRecordChannel;
        gdwRecordChannelMask |= 1u << (Channel & 31);
        Buffers[0].Queued = 0;
        Buffers[0].HwOffset = 0;
        Miniport->AdapterCommon->SetRecordChannel(Channel);
        HwStartChannel(Channel);
    }
    KeReleaseSpinLock(&Lock, irql);
}
