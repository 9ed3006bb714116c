// The AC-link interface table's entries: link set-up and take-down, the per-interrupt service, sample
// blocks to and from the line rings, rates and block size, line control, and the modem codec's
// registers with the queue that keeps interrupt-time writes within their time budget.
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/modemlink.h"

CodecRegPair* gRegQueue = nullptr;
ULONG gRegQueueHead = 0, gRegQueueTail = 0;

namespace {

constexpr ULONG kModemTag = MakePoolTag("Wdm ");
constexpr LONGLONG kFlushBudget = 30000;  // 3 ms in 100-ns units
constexpr ULONG kInitialBlock = 24, kLinkBlock = 256, kMaxStreams = 4;

void FreeRegQueue() {
    if (gRegQueue) ExFreePoolWithTag(gRegQueue, kModemTag);
    gRegQueue = nullptr;
    gRegQueueHead = gRegQueueTail = 0;
}

void FlushCodecQueue() {
    if (!gRegQueue) return;
    LARGE_INTEGER start, now;
    KeQuerySystemTime(&start);
    while (gRegQueueTail != gRegQueueHead) {
        const CodecRegPair& e = gRegQueue[gRegQueueTail];
        if (ModemCodecWrite((UCHAR)(e.Register | 0x80), e.Value) == 0) gRegQueueTail = (gRegQueueTail + 1) % kRegQueueEntries;
        KeQuerySystemTime(&now);
        if (now.QuadPart - start.QuadPart > kFlushBudget) break;
    }
}

void CopyTransmitBlock() {
    ModemStream* s = FindModemStream(ModemLineTransmit);
    if (!s || !s->VirtualAddress || !gTxStaging) return;
    const ULONG bytes = 2 * gBlockSamples;
    RtlCopyMemory(static_cast<PUCHAR>(s->VirtualAddress) + s->Position, gTxStaging, bytes);
    s->Position = (s->Position + bytes) % (2 * s->RingSamples);
}

// The rings (4 bytes a sample pair, and the receive ring's shift) and the staging block hold blocks
// of at most this size.
bool BlockFits(ULONG n) {
    if (n == 0 || 2 * n > kTxStagingBytes) return false;
    const ULONG ring = 4 * n + (n % 4 ? gReceiveShift : 0);
    for (ModemStream* s = gModemStreams; s; s = s->Next)
        if (ring > s->BufferLength) return false;
    return true;
}

ULONG Bit(ULONG channel) { return channel < 32 ? 1u << channel : 0; }

}  // namespace

ULONG NTAPI ACLinkInit() {
    gBlockSamples = kInitialBlock;
    gBlockAligned = FALSE;
    gModemLinkActive = TRUE;
    FreeRegQueue();
    gRegQueue = static_cast<CodecRegPair*>(
        ExAllocatePoolWithTag(NonPagedPool, kRegQueueEntries * sizeof(CodecRegPair), kModemTag));
    if (!gRegQueue) return 0;
    if (!gModemStreams) {
        gModemCodecSelect = 0x80;
        gModemExtId = ModemRegRead(0x3C);
        SetModemLinkControl();
        if (!InitDX3038()) return 0;
        if (!CreateModemStream(ModemLineReceive) || !CreateModemStream(ModemLineTransmit)) {
            DestroyModemStreams();
            return 0;
        }
        for (ModemStream* s = gModemStreams; s; s = s->Next) {
            if (!AllocModemBuffer(s, kLinkBlock)) return 0;
            ResetModemBuffer(s, kLinkBlock);
            ProgramModemChannel(s);
        }
    } else {
        QuiesceModemStreams(FALSE);
    }
    return RenewTxStaging() ? kLinkInitDone : 0;
}

ULONG NTAPI ACLinkExit() {
    QuiesceModemStreams(TRUE);
    FreeTxStaging();
    FreeRegQueue();
    if (ModemGpioWrite(0)) return 0;
    gModemLinkActive = FALSE;
    return 1;
}

ULONG NTAPI ACLinkService() {
    if (!(ReadHwReg32(0xB0) & 0x20)) return kServiceNone;
    const ULONG status = ReadHwReg32(0x98);
    ULONG channels[kMaxStreams], count = 0, result = kServiceNone;
    bool transmit = false;
    for (ModemStream* s = gModemStreams; s && count < kMaxStreams; s = s->Next) {
        if (!(status & Bit(s->Channel))) continue;
        channels[count++] = s->Channel;
        // The line's own channels, so that line 2 (18 and 19) is served as line 1 is.
        if (s->Kind == ModemLineReceive) result = kServiceReceive;
        if (s->Kind == ModemLineTransmit) {
            transmit = true;
            if (result != kServiceReceive) result = kServiceTransmit;
        }
    }
    if (transmit) CopyTransmitBlock();
    FlushCodecQueue();
    HwAckChannelInterrupts(channels, count);
    return result;
}

ULONG NTAPI ACLinkStart() {
    ULONG channels[kMaxStreams];
    ULONG count = CollectModemChannels(channels, TRUE);
    HwEnableModemPath();
    HwEnableChannelInterrupts(channels, count);
    StartModemStreams();
    return 1;
}

ULONG NTAPI ACLinkStop() {
    QuiesceModemStreams(FALSE);
    return 1;
}

ULONG NTAPI ACLinkWriteBlock(PVOID block) {
    if (!block || !gTxStaging) return 0;
    RtlCopyMemory(gTxStaging, block, 2 * gBlockSamples);
    return 1;
}

ULONG NTAPI ACLinkReadBlock(PVOID block) {
    ModemStream* s = FindModemStream(ModemLineReceive);
    if (!s || !s->VirtualAddress || !block) return 0;
    const ULONG n = gBlockSamples, bytes = 2 * n;
    auto* out = static_cast<PUCHAR>(block);
    auto* ring = static_cast<PUCHAR>(s->VirtualAddress);
    if (gBlockAligned) {
        RtlCopyMemory(out, ring + s->Position, bytes);
    } else if (s->Position) {
        RtlCopyMemory(out, ring + bytes, bytes);
    } else {
        // The ring starts 8 bytes in: its last 8 bytes, then the start of the buffer's ring. A block
        // shorter than the shift takes only what it holds.
        const ULONG head = bytes < gReceiveShift ? bytes : gReceiveShift;
        RtlCopyMemory(out, ring + 4 * n, head);
        RtlCopyMemory(out + head, ring + gReceiveShift, bytes - head);
    }
    s->Position = (s->Position + bytes) % (2 * s->RingSamples);
    return 1;
}

ULONG NTAPI ACLinkSetRate(ULONG rate) { return ModemRegWrite(Line1() ? 0x40 : 0x42, (USHORT)rate) ? 0 : 1; }

ULONG NTAPI ACLinkSetBlockSize(ULONG n) {
    if (!BlockFits(n)) return 0;
    ACLinkStop();
    for (ModemStream* s = gModemStreams; s; s = s->Next)
        if (s->Running) return 0;
    for (ModemStream* s = gModemStreams; s; s = s->Next) {
        ResetModemBuffer(s, n);
        ProgramModemChannel(s);
    }
    gBlockSamples = n;
    if (gTxStaging) RtlZeroMemory(gTxStaging, kTxStagingBytes);
    ACLinkStart();
    return 1;
}

ULONG NTAPI ACLinkSetLine(ULONG flags) {
    if (ModemGpioWrite((flags & 1) ? 1 : 0)) return 0;
    Delay(-1 * kMs);
    return ModemRegWrite(0x5C, (flags & 8) ? 0x0010 : 0xF010) ? 0 : 1;
}

ULONG NTAPI ACLinkGetGpio() { return ModemRegRead(0x54) & 2; }

ULONG NTAPI ACLinkGetReg(CodecRegPair* pair) {
    if (!pair) return 0;
    return 0x80000000u | pair->Register | ModemRegRead((UCHAR)pair->Register);
}

ULONG NTAPI ACLinkSetReg(CodecRegPair* pairs, ULONG count) {
    if (!gRegQueue || (!pairs && count)) return 0;
    for (ULONG i = 0; i < count; ++i) {
        gRegQueue[gRegQueueHead] = pairs[i];
        gRegQueueHead = (gRegQueueHead + 1) % kRegQueueEntries;
    }
    FlushCodecQueue();
    return 1;
}

ULONG NTAPI ACLinkGetStatus() {
    USHORT v = ModemRegRead(0x5E);
    return (v & 0x40) | ((v >> 2) & 0x0F) | 0x80;
}

NTSTATUS GetModemLinkInterface(ModemLinkInterface* table) {
    if (!table) return STATUS_INVALID_PARAMETER;
    *table = {ACLinkInit,    ACLinkExit,         ACLinkService, ACLinkStart,   ACLinkStop,
              ACLinkWriteBlock, ACLinkReadBlock, ACLinkSetRate, ACLinkSetBlockSize, ACLinkSetLine,
              ACLinkGetGpio, ACLinkGetReg,       ACLinkSetReg,  ACLinkGetStatus, 1};
    return STATUS_SUCCESS;
}
