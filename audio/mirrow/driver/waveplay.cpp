// The playback engine: one pass copies mapping data into the rings ahead of the hardware's play
// offset (the front pair to ring 0, every further channel of a 4- or 6-channel frame to a mono ring
// of its own), gives back the mappings whose bytes have been played, and keeps the hardware fed
// with silence or stops it when nothing is left.
#include <cstring>

#include "mirrow/driver/wavestrm.h"

namespace {
constexpr ULONG kSilenceGuard = 900;
StreamMapping* Record(PLIST_ENTRY e) { return CONTAINING_RECORD(e, StreamMapping, ListEntry); }
}  // namespace

// `count` client frames from `src` to ring 0 at `w` and to the mono rings at w / 2.
void CUmo740WaveStream::Spread(const UCHAR* src, ULONG count, ULONG w) {
    const ULONG f = FrameBytes, s = DataFormat->wBitsPerSample / 8, pair = 2 * s;
    auto* front = static_cast<PUCHAR>(Buffers[0].VirtualAddress);
    for (ULONG i = 0; i < count; ++i, src += f) {
        std::memcpy(front + w + i * pair, src, pair);
        for (ULONG j = 1; j < BufferCount; ++j)
            std::memcpy(static_cast<PUCHAR>(Buffers[j].VirtualAddress) + w / 2 + i * s, src + pair + (j - 1) * s, s);
    }
}

// One copy step from the current mapping; false when ring 0 has no room for what comes next.
bool CUmo740WaveStream::PlaybackCopy(StreamMapping* m, ULONG* copied) {
    RingBuffer& ring = Buffers[0];
    const ULONG f = FrameBytes;
    const auto* src = static_cast<const UCHAR*>(m->VirtualAddress);
    ULONG w = RingWriteOffset(ring, ring.Queued);
    ULONGLONG r = m->MapTotalBytes - m->BytesDone;
    auto room = [&] {
        ULONG n = ring.Size - ring.Queued;
        return n < ring.Size - w ? n : ring.Size - w;
    };
    if (SpeakerMode == 0) {
        ULONG n = room();
        if (r < n) n = (ULONG)r;
        std::memcpy(static_cast<PUCHAR>(ring.VirtualAddress) + w, src + m->BytesDone, n);
        m->BytesDone += n;
        ring.Queued += n;
        *copied = n;
        return true;
    }
    const ULONG k = ChannelRatio(), pair = f / k;
    if (SpeakerMode == 6 && CarryBytes) {
        // A frame split over two mappings is finished first.
        if (ring.Size - ring.Queued < pair) return false;
        ULONG take = f - CarryBytes;
        if (r < take) take = (ULONG)r;
        std::memcpy(CarryFrame + CarryBytes, src + m->BytesDone, take);
        m->BytesDone += take;
        CarryBytes += take;
        r -= take;
        *copied += take;
        if (CarryBytes < f) return true;
        Spread(CarryFrame, 1, w);
        ring.Queued += pair;
        FreeCarry();
        w = RingWriteOffset(ring, ring.Queued);
        if (ring.Queued >= ring.Size) return false;
    }
    ULONG n = room();
    if (r / k < n) n = (ULONG)(r / k);
    n -= n % pair;
    if (n == 0) {
        if (r >= f) return false;
        if (r && SpeakerMode == 6) {
            // A partial frame ends the mapping: kept until the next mapping completes it.
            CarryFrame = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, f, kMappingTag));
            if (CarryFrame) {
                std::memcpy(CarryFrame, src + m->BytesDone, (ULONG)r);
                CarryBytes = (ULONG)r;
            }
            *copied += (ULONG)r;
        }
        m->BytesDone = (ULONG)m->MapTotalBytes;  // a partial 4-channel frame is dropped
        return true;
    }
    Spread(src + m->BytesDone, n / pair, w);
    m->BytesDone += k * n;
    ring.Queued += n;
    *copied += n;
    return true;
}

void CUmo740WaveStream::WriteSilence(ULONG offset, ULONG bytes) {
    const UCHAR silence = Silence();
    RingBuffer& ring = Buffers[0];
    while (bytes) {
        ULONG n = bytes < ring.Size - offset ? bytes : ring.Size - offset;
        std::memset(static_cast<PUCHAR>(ring.VirtualAddress) + offset, silence, n);
        for (ULONG j = 1; SpeakerMode && j < BufferCount; ++j)
            std::memset(static_cast<PUCHAR>(Buffers[j].VirtualAddress) + offset / 2, silence, n / 2);
        bytes -= n;
        offset = 0;
    }
}

void CUmo740WaveStream::PlaybackEngine(ULONG) {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    RingBuffer& ring = Buffers[0];
    const ULONG k = ChannelRatio();
    const ULONG h = SampleHwPosition() / k;
    ULONG p = ClampToQueued(ring, RingPlayedBytes(ring, h));
    ring.Queued -= p;
    ring.HwOffset = h;
    p *= k;

    while (ring.Queued < ring.Size) {
        if (!CurrentMapping) {
            if (IsListEmpty(&InputQueue)) {
                KeReleaseSpinLock(&Lock, irql);
                ProcessNewMappings();
                KeAcquireSpinLock(&Lock, &irql);
            }
            if (IsListEmpty(&InputQueue)) break;
            CurrentMapping = Record(RemoveHeadList(&InputQueue));
        }
        StreamMapping* m = CurrentMapping;
        ULONG copied = 0;
        const bool more = PlaybackCopy(m, &copied);
        if (copied && !ChannelsStarted) {
            StartChannel();
            ChannelsStarted = 1;
        }
        if (m->BytesDone >= m->MapTotalBytes) {
            ASSERTMSG("TotalMappingBytes >= CurrentMapping->MapTotalBytes", TotalMappingBytes >= m->MapTotalBytes);
            TotalMappingBytes -= m->MapTotalBytes;
            m->BytesDone = 0;
            InsertTailList(&CallBackQueue, &m->ListEntry);
            CurrentMapping = nullptr;
        }
        if (!more) break;
    }

    if (!CurrentCallBack && !IsListEmpty(&CallBackQueue)) CurrentCallBack = Record(RemoveHeadList(&CallBackQueue));
    ULONGLONG q = (ULONGLONG)p + PlayedCarry;
    while (StreamMapping* m = CurrentCallBack) {
        const ULONGLONG rest = m->MapTotalBytes - m->BytesDone;
        if (q < rest) {
            m->BytesDone += (ULONG)q;
            q = 0;
            break;
        }
        CurrentCallBack = nullptr;
        ReleaseToPort(m, &irql);
        q -= rest;
        if (!CurrentCallBack && !IsListEmpty(&CallBackQueue)) CurrentCallBack = Record(RemoveHeadList(&CallBackQueue));
    }
    PlayedCarry = (ULONG)q;

    if (ChannelsStarted && ring.Queued < kSilenceGuard) {
        if (!CurrentCallBack && IsListEmpty(&CallBackQueue) && IsListEmpty(&InputQueue) && !CurrentMapping) {
            StopChannel();
            ChannelsStarted = 0;
        } else {
            WriteSilence(RingWriteOffset(ring, ring.Queued), kSilenceGuard - ring.Queued);
            ring.Queued = kSilenceGuard;
        }
    }
    KeReleaseSpinLock(&Lock, irql);
}
