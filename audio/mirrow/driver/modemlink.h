// The soft modem's AC-link: the interface table the modem driver takes from the soft-modem device,
// the line streams behind it, the DAA codec's set-up and the calls of the adapter's power handler.
#pragma once

#include "nt/kernel.h"

struct CodecRegPair {
    USHORT Value;
    USHORT Register;  // modem codec register 0x00-0x7F; the secondary-codec bit is added here
};

struct ModemLinkInterface {
    ULONG(NTAPI* ACLinkInit)();
    ULONG(NTAPI* ACLinkExit)();
    ULONG(NTAPI* ACLinkService)();
    ULONG(NTAPI* ACLinkStart)();
    ULONG(NTAPI* ACLinkStop)();
    ULONG(NTAPI* ACLinkWriteBlock)(PVOID block);
    ULONG(NTAPI* ACLinkReadBlock)(PVOID block);
    ULONG(NTAPI* ACLinkSetRate)(ULONG rate);
    ULONG(NTAPI* ACLinkSetBlockSize)(ULONG samples);
    ULONG(NTAPI* ACLinkSetLine)(ULONG flags);
    ULONG(NTAPI* ACLinkGetGpio)();
    ULONG(NTAPI* ACLinkGetReg)(CodecRegPair* pair);
    ULONG(NTAPI* ACLinkSetReg)(CodecRegPair* pairs, ULONG count);
    ULONG(NTAPI* ACLinkGetStatus)();
    USHORT Version;
};
static_assert(offsetof(ModemLinkInterface, Version) == 14 * sizeof(PVOID));

// Stream kinds and the service results they stand for.
enum : ULONG { ModemLineTransmit = 1, ModemLineReceive = 2, ModemAudioPlayback = 3, ModemAudioRecord = 4 };
inline constexpr ULONG kServiceNone = 0xFFFFFFFF, kServiceReceive = 1, kServiceTransmit = 100;
inline constexpr ULONG kLinkInitDone = 0x302;
inline constexpr ULONG kMaxBlockSamples = 256, kTxStagingBytes = 512, kRegQueueEntries = 50;

struct ModemStream {
    ULONG Channel;
    ULONG Kind;
    ULONG EventCode;
    UCHAR Running;
    PDMA_ADAPTER DmaAdapter;
    ULONG BufferLength;
    PHYSICAL_ADDRESS LogicalAddress;
    ULONG ProgrammedAddress;
    PVOID VirtualAddress;
    ULONG RingSamples;
    ULONG Position;
    ModemStream* Next;
};

extern ModemStream* gModemStreams;
extern ULONG gBlockSamples;
extern BOOLEAN gBlockAligned;
extern const ULONG gReceiveShift;
extern BOOLEAN gModemLinkActive;
extern USHORT gModemExtId;
extern UCHAR gModemCodecSelect;
extern PUCHAR gTxStaging;
extern CodecRegPair* gRegQueue;
extern ULONG gRegQueueHead, gRegQueueTail;

NTSTATUS GetModemLinkInterface(ModemLinkInterface* table);

// The table's entries (modemlink.cpp).
ULONG NTAPI ACLinkInit();
ULONG NTAPI ACLinkExit();
ULONG NTAPI ACLinkService();
ULONG NTAPI ACLinkStart();
ULONG NTAPI ACLinkStop();
ULONG NTAPI ACLinkWriteBlock(PVOID block);
ULONG NTAPI ACLinkReadBlock(PVOID block);
ULONG NTAPI ACLinkSetRate(ULONG rate);
ULONG NTAPI ACLinkSetBlockSize(ULONG samples);
ULONG NTAPI ACLinkSetLine(ULONG flags);
ULONG NTAPI ACLinkGetGpio();
ULONG NTAPI ACLinkGetReg(CodecRegPair* pair);
ULONG NTAPI ACLinkSetReg(CodecRegPair* pairs, ULONG count);
ULONG NTAPI ACLinkGetStatus();

// Streams (modemstream.cpp).
ModemStream* CreateModemStream(ULONG kind);
BOOLEAN AllocModemBuffer(ModemStream* stream, ULONG samples);
void ResetModemBuffer(ModemStream* stream, ULONG samples);
void ProgramModemChannel(ModemStream* stream);
void StartModemStreams();
void StopModemStreams();
void DestroyModemStreams();
ModemStream* FindModemStream(ULONG kind);
// The channels of the streams (only of those running, with `runningOnly`), a bit each.
ULONG ModemChannelBits(BOOLEAN runningOnly = FALSE);
// Channels of the streams from the head, up to the first running one when `untilRunning`.
ULONG CollectModemChannels(ULONG* channels, BOOLEAN untilRunning);
// Interrupts off and acknowledged, streams stopped (or destroyed).
void QuiesceModemStreams(BOOLEAN destroy);

// The DAA codec and the link's control (modemdaa.cpp).
BOOLEAN Line1();
USHORT ModemRegRead(UCHAR reg);
ULONG ModemRegWrite(UCHAR reg, USHORT value);
BOOLEAN InitDX3038();
void SetModemLinkControl();
LONG ModemGpioWrite(USHORT value);
BOOLEAN RenewTxStaging();
void FreeTxStaging();

// The adapter's power handler.
ULONG PowerDown();
ULONG PowerDownDaa();
void SetModemPciBits();
ULONG Resume();
// After the register file comes back: the line channels stopped and described by the live streams,
// whose rings may have been renewed since the banks were saved.
void RestoreModemChannels();
