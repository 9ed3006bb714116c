// The wave scatter-gather stream's resident half: the engine's pause, resume and reset, the mapping
// ring (intake, release, revocation), the service call, the position and the release timer.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/strmpci.h"

// Keeps one DMA channel supplied with the port's buffers and reports how far it has got. Service()
// releases the entries the engine has passed, then MappingAvailable() fills free slots and moves
// the last valid index on, which lets the engine continue. RevokeMappings() empties entries in
// place without taking them out of the ring, so ReleaseUsedMappings() later steps over them in
// order. The spin lock guards the ring's indices, count and slot states. PauseDMA(), ResumeDMA()
// and ResetDMA() don't take it, so they can be called with it held.
static const char STR_MODULENAME[] = "ZEB strmpci: ";
static const char STR_FILENAME[] = "strmpci";

namespace {
constexpr ULONGLONG kResetTimeout = 10000000;  // one second, in 100 ns
constexpr ULONG kMaximumInUse = 16;
// Counted in samples, not frames, and it must fit the descriptor's 16-bit length. The value is
// even, so a stereo frame is not split at the cut.
constexpr ULONG kMaximumSamples = 0xFFFE;
// kFree has to stay 0: the zero-initialised m_Mappings relies on it to start out empty.
constexpr ULONG kFree = 0, kMapped = 1, kRevoked = 2;
// Negative due times are relative, in 100 ns units: 10000 of them are 1 ms.
constexpr LONGLONG kTimerPeriod = -10000;

LONGLONG Now() {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return t.QuadPart;
}
// The mask wraps the last entry to 0, which needs BDL_ENTRIES to be a power of two.
UCHAR Next(ULONG i) { return (UCHAR)((i + 1) & (BDL_ENTRIES - 1)); }
}  // namespace

// Moves the mark to now after adding, so repeated calls don't count a stretch twice: calls 5 ms
// and 12 ms after the start add 50000 and then 70000 units of 100 ns.
void CMiniportWavePciStream::AddRunTime() {
    const LONGLONG now = Now();
    m_pIceStats->DmaRunTime += now - m_RunStart.QuadPart;
    m_RunStart.QuadPart = now;
}

void CMiniportWavePciStream::NoteInterrupt() { m_LastInterruptTime.QuadPart = Now(); }

// Clears the run bit alone, so the interrupt enables survive the pause. On an engine already
// paused it succeeds without a write and adds no run time.
NTSTATUS CMiniportWavePciStream::PauseDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get DMA status!");
        return ntStatus;
    }
    if (bControl & CR_RPBM) {
        if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl & ~CR_RPBM)))) {
            DERR("Failed to clear run/pause bit!");
            return ntStatus;
        }
        AddRunTime();
    }
    return STATUS_SUCCESS;
}

// Restarts the run clock without adding the time since the old mark, so calling it on a running
// engine would lose that stretch from DmaRunTime.
NTSTATUS CMiniportWavePciStream::ResumeDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get DMA control register value!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl | CR_RPBM)))) {
        DERR("Couldn't get set the run/pause bit!");
        return ntStatus;
    }
    m_RunStart.QuadPart = Now();
    return STATUS_SUCCESS;
}

// Leaves the channel paused, with its list address and interrupt enables set again. The ring's own
// indices and count are not touched, so a caller that keeps the ring must bring the engine back to
// the right entry, as RevokeMappings() does with HaltEngineAt().
NTSTATUS CMiniportWavePciStream::ResetDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get DMA control register value!");
        return ntStatus;
    }
    // The engine is stopped before the reset bit is written, and bControl drops the run bit too,
    // so the reset write doesn't start it again.
    if (bControl & CR_RPBM) {
        bControl &= (UCHAR)~CR_RPBM;
        if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, bControl))) {
            DERR("Couldn't pause the DMA!");
            return ntStatus;
        }
    }
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl | CR_RR)))) {
        DERR("Couldn't reset the DMA!");
        return ntStatus;
    }
    // With 0 PcGetTimeInterval() gives the current time; with an earlier value it gives the time
    // elapsed since, in 100 ns units.
    const ULONGLONG start = PcGetTimeInterval(0);
    for (;;) {
        if (!NT_SUCCESS(ntStatus = ReadReg(X_CR, &bControl))) {
            DERR("Couldn't get DMA control register value!");
            return ntStatus;
        }
        // The hardware clears the reset bit itself once the reset is done.
        if (!(bControl & CR_RR)) break;
        if (PcGetTimeInterval(start) > kResetTimeout) {
            DERR("ResetDMA TIMEOUT!");
            break;
        }
    }
    // The reset clears the list address, so it has to be written before the engine may run again.
    ntStatus = m_pWave->pController->WriteBMCtrl(m_ulBusMasterBase + X_BDBAR, m_BdlPhysical.LowPart);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the buffer descriptor base address!");
        return ntStatus;
    }
    UCHAR bInterrupts = CR_IOCE | CR_LVBIE;
    if (m_pWave->m_pIce->PciAudioStatistics.EnhancedPerformanceMonitoringEnabled) bInterrupts |= CR_FEIE;
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, bInterrupts))) {
        DERR("Couldn't set DMA interrupt bits!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// The engine has no writable current index: from entry 0 it is run through emptied entries until it
// halts at `ucIndex`, paused, with its interrupts masked meanwhile; the list is then put back.
// Called under the lock.
NTSTATUS CMiniportWavePciStream::HaltEngineAt(UCHAR ucIndex) {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't get DMA control register value!");
        return ntStatus;
    }
    // Remembers which enables were on. ResumeDMA() and PauseDMA() read the control register and
    // change the run bit alone, so the mask written below holds through both.
    const UCHAR bInterrupts = (UCHAR)(bControl & (CR_IOCE | CR_LVBIE | CR_FEIE));
    BDL_ENTRY saved[BDL_ENTRIES];
    // Taken after the caller has emptied the revoked entries, so putting the copy back does not
    // bring their old addresses' lengths back to life.
    RtlCopyMemory(saved, m_pBdl, sizeof(saved));
    // Entries 0 to ucIndex get length 0, so the engine runs through them without moving data. For
    // ucIndex 5 that is six entries, and with the last valid index at 5 it halts there.
    for (ULONG i = 0; i <= ucIndex && i < BDL_ENTRIES; ++i) {
        m_pBdl[i].Length = 0;
        m_pBdl[i].Control = BDL_BUP;
    }
    const char* pFailure = nullptr;
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl & ~bInterrupts))))
        pFailure = "Couldn't set DMA interrupt bits!";
    else if (!NT_SUCCESS(ntStatus = WriteReg(X_LVI, ucIndex)))
        pFailure = "Failed to set the last valid index!";
    else if (!NT_SUCCESS(ntStatus = ResumeDMA()))
        pFailure = "Failed to advance the DMA!";
    else {
        // Gives the engine 10 microseconds to walk the empty entries before it is paused.
        KeStallExecutionProcessor(10);
        if (!NT_SUCCESS(ntStatus = PauseDMA())) pFailure = "Failed to pause the DMA!";
        else if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl & ~CR_RPBM))))
            pFailure = "Couldn't set DMA interrupt bits!";
    }
    // Done on failure too, since the emptied entries may belong to mappings still in use.
    RtlCopyMemory(m_pBdl, saved, sizeof(saved));
    if (pFailure) DERR(pFailure);
    return ntStatus;
}

// Fills slots until kMaximumInUse are in use or the port has no more to give. The last valid index
// is written before the engine is started, so it finds the new entries inside its range.
void CMiniportWavePciStream::MappingAvailable() {
    KIRQL irql;
    KeAcquireSpinLock(&m_SpinLock, &irql);
    ULONG ulTaken = 0;
    while (m_ulMappingsInUse < kMaximumInUse) {
        PHYSICAL_ADDRESS physical = {};
        PVOID pVirtual = nullptr;
        ULONG ulBytes = 0, ulFlags = 0;
        // The tag is the slot's index. ReleaseUsedMappings() passes the same value back, and
        // RevokeMappings() turns tags into indices again.
        PVOID tag = reinterpret_cast<PVOID>((ULONG_PTR)m_ucNextIndex);
        if (!NT_SUCCESS(m_pPortStream->GetMapping(tag, &physical, &pVirtual, &ulBytes, &ulFlags))) break;
        // The port's byte count comes from the client: an entry holds at most 0xFFFE samples.
        ULONG ulSamples = ulBytes / SampleBytes();
        if (ulSamples > kMaximumSamples) ulSamples = kMaximumSamples;
        // Recomputed so that the counters match what the descriptor holds. At 16 bits, 200000
        // bytes are 100000 samples, cut to 65534, which makes 131068 bytes.
        ulBytes = ulSamples * SampleBytes();
        m_Mappings[m_ucNextIndex] = {ulBytes, kMapped};
        m_pIceStats->BytesInThePipe += ulBytes;
        // Any flag from the port asks for an interrupt when this entry completes.
        m_pBdl[m_ucNextIndex] = {physical.LowPart, (USHORT)ulSamples,
                                 (USHORT)(ulFlags ? (BDL_IOC | BDL_BUP) : BDL_BUP)};
        m_ucNextIndex = Next(m_ucNextIndex);
        ++m_ulMappingsInUse;
        ++m_pIceStats->BuffersInThePipe;
        ++ulTaken;
    }
    // The slot before the next free one. The mask turns the -1 that a next index of 0 gives into
    // the last entry.
    const UCHAR ucLast = (UCHAR)((m_ucNextIndex - 1) & (BDL_ENTRIES - 1));
    // Read and cleared under the lock, so of two callers just one starts the engine. If nothing
    // was taken, the pending start stays for a later call.
    const bool bStart = ulTaken && m_bRunPending;
    if (bStart) m_bRunPending = false;
    KeReleaseSpinLock(&m_SpinLock, irql);
    if (ulTaken && !NT_SUCCESS(WriteReg(X_LVI, ucLast))) {
        DERR("Failed to set last valid index!");
        return;
    }
    if (bStart && !NT_SUCCESS(ResumeDMA())) return;
    USHORT wStatus = 0;
    if (NT_SUCCESS(m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_SR, &wStatus)) && (wStatus & SR_CELV)) {
        ++m_pIceStats->SoftwareUnderrunCount;
        for (ULONG i = 0; i < BDL_ENTRIES; ++i)
            if (m_Mappings[i].ulState == kMapped) DOUT(DBG_ERR, ("Mapping %d is still valid!", (int)i));
    }
}

// Walks from the oldest entry up to the one the engine stands at. With release index 3, current
// index 5 and four entries in use, it frees 3 and 4 and stops at 5.
NTSTATUS CMiniportWavePciStream::ReleaseUsedMappings() {
    UCHAR bCurrent = 0;
    NTSTATUS ntStatus = ReadReg(X_CIV, &bCurrent);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the current index!");
        return ntStatus;
    }
    KIRQL irql;
    KeAcquireSpinLock(&m_SpinLock, &irql);
    while (m_ulMappingsInUse != 0) {
        // The engine is still working on this entry. With one entry left the index can't settle
        // it, because the engine stays at the last valid entry after finishing it; the status bit
        // below decides then.
        if (bCurrent == m_ucReleaseIndex && m_ulMappingsInUse != 1) break;
        if (m_ulMappingsInUse == 1) {
            USHORT wStatus = 0;
            ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_SR, &wStatus);
            if (!NT_SUCCESS(ntStatus)) {
                KeReleaseSpinLock(&m_SpinLock, irql);
                DERR("Failed to get the status register!");
                return ntStatus;
            }
            if (!(wStatus & SR_CELV)) break;
        }
        MAPPING& m = m_Mappings[m_ucReleaseIndex];
        if (m.ulState == kMapped) {
            // Marked free before the lock is dropped, so a revocation that gets in meanwhile skips
            // this entry and doesn't count it as revoked.
            m.ulState = kFree;
            m_ullBytesReleased += m.ulBytes;
            m_pIceStats->BytesTransferred += m.ulBytes;
            m_pIceStats->BytesInThePipe -= m.ulBytes;
            --m_pIceStats->BuffersInThePipe;
            PVOID tag = reinterpret_cast<PVOID>((ULONG_PTR)m_ucReleaseIndex);
            // The port is called without the lock. The loop then reads the count and release index
            // afresh, but goes on with the engine index read at the start.
            KeReleaseSpinLock(&m_SpinLock, irql);
            m_pPortStream->ReleaseMapping(tag);
            KeAcquireSpinLock(&m_SpinLock, &irql);
        } else if (m.ulState == kRevoked) {
            m.ulState = kFree;  // the port took it back already
            m_ullBytesReleased += m.ulBytes;  // what the engine moved of it before
        } else {
            // Counted but empty: the ring is inconsistent, stop the engine before it plays garbage.
            if (!NT_SUCCESS(PauseDMA())) DERR("Failed to pause the DMA!");
            DOUT(DBG_ERR, ("Break in file %s, line %d.", STR_FILENAME, __LINE__));
            break;
        }
        --m_ulMappingsInUse;
        m_ucReleaseIndex = Next(m_ucReleaseIndex);
    }
    AddRunTime();
    KeReleaseSpinLock(&m_SpinLock, irql);
    return STATUS_SUCCESS;
}

// Tags name an inclusive range that may wrap around the ring. Entries in it that are not mapped
// are skipped and not counted in *pMappingsRevoked. The engine is resumed at the end if it was
// running on entry, so a paused stream stays paused.
NTSTATUS CMiniportWavePciStream::RevokeMappings(PVOID FirstTag, PVOID LastTag, PULONG pMappingsRevoked) {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get DMA status!");
        return ntStatus;
    }
    const bool bRunning = (bControl & CR_RPBM) != 0;
    // Paused before the index and the remaining count are read, so the two belong together and the
    // repeated read that GetPosition() needs is not required here.
    if (bRunning && !NT_SUCCESS(ntStatus = PauseDMA())) {
        DERR("Failed to pause the DMA!");
        return ntStatus;
    }
    UCHAR bCurrent = 0;
    if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &bCurrent))) {
        DERR("Failed to get the current index!");
        return ntStatus;
    }
    USHORT wRemaining = 0;
    if (!NT_SUCCESS(ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_PICB, &wRemaining))) {
        DERR("Failed to get the current position!");
        return ntStatus;
    }
    // Tags come back from the port: only their entry index counts.
    const ULONG ulFirst = (ULONG)(ULONG_PTR)FirstTag & (BDL_ENTRIES - 1);
    const ULONG ulLast = (ULONG)(ULONG_PTR)LastTag & (BDL_ENTRIES - 1);
    KIRQL irql;
    KeAcquireSpinLock(&m_SpinLock, &irql);
    *pMappingsRevoked = 0;
    // The end test comes after the work, so equal tags handle one entry. From BDL_ENTRIES - 1 to 1
    // it visits three: the last, 0 and 1. Both ends are masked, so the last one is always met.
    for (ULONG i = ulFirst;; i = Next(i)) {
        MAPPING& m = m_Mappings[i];
        if (m.ulState == kMapped) {
            // An empty descriptor lets the engine step over the slot without touching the memory
            // the port has taken back.
            m_pBdl[i].Length = 0;
            m_pBdl[i].Control = 0;
            // The slot stays in m_ulMappingsInUse and keeps its place, so the entries behind it
            // need no move and ReleaseUsedMappings() passes it in turn.
            m.ulState = kRevoked;
            // Must come before ulBytes is cut down below, since the whole size was added when the
            // mapping was taken.
            m_pIceStats->BytesInThePipe -= m.ulBytes;
            --m_pIceStats->BuffersInThePipe;
            // From here on the entry counts in the position with what was moved of it only.
            m.ulBytes = BytesMoved(i, bCurrent, wRemaining);
            ++*pMappingsRevoked;
        }
        if (i == ulLast) break;
    }
    // The engine keeps the descriptor it fetched: left alone it would go on moving data through the
    // block just taken back. Reset the channel and bring it back to the revoked entry, halted with
    // that entry empty, so it moves on to the next entry still mapped and the ring stays as it was.
    if (m_ulMappingsInUse != 0 && m_Mappings[bCurrent & (BDL_ENTRIES - 1)].ulState == kRevoked) {
        ntStatus = ResetDMA();
        if (NT_SUCCESS(ntStatus)) ntStatus = HaltEngineAt((UCHAR)(bCurrent & (BDL_ENTRIES - 1)));
        // HaltEngineAt() left the last valid index at the halted entry. It has to go back to the
        // newest one, or the engine would not move past the revoked slot.
        if (NT_SUCCESS(ntStatus)) ntStatus = WriteReg(X_LVI, (UCHAR)((m_ucNextIndex - 1) & (BDL_ENTRIES - 1)));
        if (!NT_SUCCESS(ntStatus)) {
            KeReleaseSpinLock(&m_SpinLock, irql);
            DERR("Failed to restart the DMA past the revoked entry!");
            return ntStatus;
        }
    }
    KeReleaseSpinLock(&m_SpinLock, irql);
    if (bRunning && !NT_SUCCESS(ntStatus = ResumeDMA())) {
        DERR("Failed to resume the DMA!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Releasing comes first, so that the slots it frees can be refilled in the same call even when
// kMaximumInUse had been reached.
void CMiniportWavePciStream::Service() {
    const LONGLONG t0 = Now();
    if (!NT_SUCCESS(ReleaseUsedMappings())) {
        DERR("Failed to release mappings!");
        return;
    }
    MappingAvailable();
    const LONGLONG t1 = Now();
    // Running totals over all deferred calls, as the published schema describes them.
    if (m_LastInterruptTime.QuadPart) m_pIceStats->TotalTimeWaitingForDpcs += t0 - m_LastInterruptTime.QuadPart;
    m_pIceStats->TotalTimeInDpcs += t1 - t0;
    ++m_pIceStats->TotalDpcsServiced;
}

// Holds the lock throughout, so no entry moves from the in-use part into m_ullBytesReleased
// between the two sums. On a failed register read *pPosition is left unwritten.
NTSTATUS CMiniportWavePciStream::GetPosition(PULONGLONG pPosition) {
    KIRQL irql;
    KeAcquireSpinLock(&m_SpinLock, &irql);
    ULONGLONG ullPosition = m_ullBytesReleased;
    if (m_ulMappingsInUse != 0) {
        UCHAR bIndex = 0, bAgain = 0;
        USHORT wRemaining = 0;
        NTSTATUS ntStatus;
        // The engine may change entries between the two reads. If the index was 4 and the
        // remaining count already belongs to 5, the second index read gives 5 and all three are
        // read again; otherwise the count of 5 would be taken off entry 4.
        do {
            if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &bIndex))) {
                KeReleaseSpinLock(&m_SpinLock, irql);
                DERR("Failed to get the current index!");
                return ntStatus;
            }
            ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_PICB, &wRemaining);
            if (!NT_SUCCESS(ntStatus)) {
                KeReleaseSpinLock(&m_SpinLock, irql);
                DERR("Failed to get the current position!");
                return ntStatus;
            }
            if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &bAgain))) {
                KeReleaseSpinLock(&m_SpinLock, irql);
                DERR("Failed to get the current index!");
                return ntStatus;
            }
        } while (bIndex != bAgain);
        for (ULONG n = 0, i = m_ucReleaseIndex; n < m_ulMappingsInUse; ++n, i = Next(i))
            ullPosition += BytesMoved(i, bIndex, wRemaining);
    }
    KeReleaseSpinLock(&m_SpinLock, irql);
    *pPosition = ullPosition;
    return STATUS_SUCCESS;
}

// Of the entry `i` in use, the bytes the engine moved while it stands at `ucCurrent` with
// `wRemaining` samples left there. An engine at an entry outside the ring (halted before its head
// after running dry) has reached none of them.
ULONG CMiniportWavePciStream::BytesMoved(ULONG i, UCHAR ucCurrent, USHORT wRemaining) const {
    // Both distances are measured from the oldest entry, so the comparison holds across the wrap.
    // With release index 3, four in use and the engine at 5, entry 4 counts whole, 5 in part and 6
    // not at all.
    const ULONG ulAt = (i - m_ucReleaseIndex) & (BDL_ENTRIES - 1);
    const ULONG ulCurrent = (ULONG)(ucCurrent - m_ucReleaseIndex) & (BDL_ENTRIES - 1);
    if (ulCurrent >= m_ulMappingsInUse || ulAt > ulCurrent) return 0;
    const ULONG ulBytes = m_Mappings[i].ulBytes;
    if (ulAt < ulCurrent) return ulBytes;
    // For a 4096-byte entry of 16-bit samples with 500 left, 1000 bytes are still to go and 3096
    // have been moved.
    const ULONG ulLeft = (ULONG)wRemaining * SampleBytes();
    // The test keeps the unsigned difference from wrapping when more is left than the slot counts,
    // as can happen once a revocation has cut ulBytes.
    return ulBytes > ulLeft ? ulBytes - ulLeft : 0;
}

// Converts bytes into 100 ns units in place. With 4-byte frames at 48000 Hz, perByte is 2500000,
// and 192000 bytes give 10000000, one second. The block size and the rate are divisors, so neither
// may be zero.
NTSTATUS CMiniportWavePciStream::NormalizePhysicalPosition(PLONGLONG pPhysicalPosition) {
    const LONGLONG perByte = 10000000 / m_Format.Format.nBlockAlign;
    *pPhysicalPosition = *pPhysicalPosition * perByte / m_Format.Format.nSamplesPerSec;
    return STATUS_SUCCESS;
}

void CMiniportWavePciStream::StreamTimerDpc(PKDPC, PVOID Context, PVOID, PVOID) {
    if (!Context) {
        DOUT(DBG_ERR, ("Context is blank!"));
        return;
    }
    // The cast from void* adjusts nothing, so Context has to be set from a CMiniportWavePciStream
    // pointer and not from one of its interface bases.
    auto* that = static_cast<CMiniportWavePciStream*>(Context);
    LARGE_INTEGER due;
    due.QuadPart = kTimerPeriod;
    // The timer fires once per setting, so it is armed again here. It must be cancelled before the
    // stream is freed, because the timer and its DPC live inside the object.
    KeSetTimer(&that->m_ReleaseTimer, due, &that->m_ReleaseDpc);
}
