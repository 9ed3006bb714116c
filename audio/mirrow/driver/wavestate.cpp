// A wave stream's run state: the KS state machine, starting and stopping its hardware channels, the
// service call that runs a transfer pass, and the return of every mapping at STOP.
#include <cstring>

#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/wavestrm.h"

namespace {
// Moves a stream between stop, pause and run, and holds helpers the transfer engines share.
// SetState hands a first start to FirstStart and a stop to Stop; Running tells a first start from
// a resume, since only FirstStart sets it and a pause leaves it alone. Transfers go through
// RunTransfer, whose record engine takes Lock itself, so it must be entered with Lock released.
LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return t;
}
}  // namespace

NTSTATUS CUmo740WaveStream::StartChannel() {
    HwStartChannel(Channel);
    // Four is the most ExtraChannels writes, in speaker mode 6.
    ULONG extra[4];
    for (ULONG i = 0, n = ExtraChannels(extra); i < n; ++i) HwStartChannel(extra[i]);
    return STATUS_SUCCESS;
}

NTSTATUS CUmo740WaveStream::StopChannel() {
    HwStopChannel(Channel);
    ULONG extra[4];
    for (ULONG i = 0, n = ExtraChannels(extra); i < n; ++i) HwStopChannel(extra[i]);
    return STATUS_SUCCESS;
}

void CUmo740WaveStream::Service() { RunTransfer(0); }

void CUmo740WaveStream::RunTransfer(ULONG Ring) {
    if (Capture)
        RecordEngine(Ring);
    else
        PlaybackEngine(Ring);
}

// Clearing both fields makes a repeated call harmless, and RecordCopy reads CarryBytes to decide
// whether converted bytes are left over from the last mapping.
void CUmo740WaveStream::FreeCarry() {
    if (CarryFrame) ExFreePoolWithTag(CarryFrame, kMappingTag);
    CarryFrame = nullptr;
    CarryBytes = 0;
}

void CUmo740WaveStream::ClearCounters() {
    ChannelsStarted = 0;
    LastSampleIndex = 0;
    WrapBytes = MappedBytes = Position = HwPosition = 0;
    PlayedCarry = 0;
    FreeCarry();
}

// Gives one record back to the port with the lock dropped around the call, and frees it.
void CUmo740WaveStream::ReleaseToPort(StreamMapping* mapping, KIRQL* irql) {
    // The lists may change while the lock is open, so callers unlink the mapping and clear their
    // pointer to it first. The IRQL goes by pointer because taking the lock again rewrites the
    // caller's saved level.
    KeReleaseSpinLock(&Lock, *irql);
    PortStream->ReleaseMapping(mapping->Tag);
    KeAcquireSpinLock(&Lock, irql);
    ExFreePoolWithTag(mapping, kMappingTag);
}

void CUmo740WaveStream::FirstStart() {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    State = KSSTATE_RUN;
    ClearCounters();
    KeReleaseSpinLock(&Lock, irql);
    // For capture, ChannelsStarted is 0 here, so the pass goes on despite an empty ring and starts
    // the channel once it has a mapping.
    RunTransfer(0);
    if (gbSWPos) RunTime = Now();
    Miniport->AdapterCommon->EnableStreamNotify(StreamIndex);
    Running = TRUE;
    State = KSSTATE_RUN;
}

void CUmo740WaveStream::Stop() {
    State = KSSTATE_STOP;
    Miniport->AdapterCommon->DisableStreamNotify(StreamIndex);
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    StopChannel();
    if (Capture && Running) {
        // What was recorded so far still reaches the mappings.
        KeReleaseSpinLock(&Lock, irql);
        RunTransfer(0);
        KeAcquireSpinLock(&Lock, &irql);
    }
    if (!CurrentCallBack && !IsListEmpty(&CallBackQueue))
        CurrentCallBack = CONTAINING_RECORD(RemoveHeadList(&CallBackQueue), StreamMapping, ListEntry);
    while (StreamMapping* held = CurrentCallBack) {
        CurrentCallBack = nullptr;
        ReleaseToPort(held, &irql);
        if (!IsListEmpty(&CallBackQueue))
            CurrentCallBack = CONTAINING_RECORD(RemoveHeadList(&CallBackQueue), StreamMapping, ListEntry);
    }
    while (CurrentMapping || !IsListEmpty(&InputQueue)) {
        if (StreamMapping* held = CurrentMapping) {
            CurrentMapping = nullptr;
            ASSERTMSG("TotalMappingBytes >= CurrentMapping->MapTotalBytes", TotalMappingBytes >= held->MapTotalBytes);
            // Only waiting and current mappings are counted in the total; the callback loop above
            // subtracts nothing.
            TotalMappingBytes -= held->MapTotalBytes;
            ReleaseToPort(held, &irql);
        }
        if (!IsListEmpty(&InputQueue))
            CurrentMapping = CONTAINING_RECORD(RemoveHeadList(&InputQueue), StreamMapping, ListEntry);
    }
    KeReleaseSpinLock(&Lock, irql);
    std::memset(Buffers[0].VirtualAddress, Via16() ? 0x00 : Silence(), Buffers[0].Size);
    for (ULONG i = 1; SpeakerMode && i < BufferCount; ++i) {
        Buffers[i].Queued = Buffers[i].HwOffset = 0;
        std::memset(Buffers[i].VirtualAddress, Silence(), Buffers[i].Size);
    }
    HwSetChannelPosition(Channel, 0);
    ULONG extra[4];
    for (ULONG i = 0, n = ExtraChannels(extra); i < n; ++i) HwSetChannelPosition(extra[i], 0);
    Buffers[0].Queued = Buffers[0].HwOffset = 0;
    Running = 0;
    ClearCounters();
}

NTSTATUS CUmo740WaveStream::SetState(KSSTATE NewState) {
    // Acquire from pause is therefore a full stop, and from stop it changes nothing.
    if (NewState == KSSTATE_ACQUIRE) NewState = KSSTATE_STOP;
    if (NewState == State) return STATUS_SUCCESS;
    if (NewState == KSSTATE_STOP) {
        Stop();
    } else if (NewState == KSSTATE_RUN) {
        if (!Running) {
            FirstStart();
        } else {
            ResumeChannel();
            // Shifts the start by the length of the pause: started at 100, paused at 150 and
            // resumed at 180 gives 130, so 50 units still count as elapsed.
            if (gbSWPos) RunTime.QuadPart += Now().QuadPart - PauseTime.QuadPart;
            Miniport->AdapterCommon->EnableStreamNotify(StreamIndex);
            State = KSSTATE_RUN;
        }
    } else if (NewState == KSSTATE_PAUSE) {
        // A pause straight from stop only records the state; the next run then finds Running 0 and
        // takes the first-start path.
        if (State == KSSTATE_RUN && Running) {
            PauseChannel();
            Miniport->AdapterCommon->DisableStreamNotify(StreamIndex);
            if (gbSWPos) PauseTime = Now();
        }
        State = KSSTATE_PAUSE;
    }
    return STATUS_SUCCESS;
}
