// The wave cyclic stream's resident half: the engine's pause, resume and reset, the position, silence,
// and the update at interrupt time that keeps the last valid index two blocks ahead.
#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/strmcyc.h"

// Drives the engine's control register and turns its index and remaining count into positions and
// totals. ResetDMA programs the engine from nothing, while ResumeDMA and PauseDMA switch the run
// bit and keep the run time. UpdateBuffer moves the last valid index ahead of the engine, which is
// what lets a list of 32 entries run without end. These methods carry no PAGED_CODE, and what is
// added to the interrupt path must not touch pageable code or data.
static const char STR_MODULENAME[] = "ZEB strmcyc: ";
static const char STR_FILENAME[] = "strmcyc";

namespace {
constexpr ULONGLONG kResetTimeout = 10000000;  // one second, in 100 ns
constexpr ULONG kDeviceRate = 48000;

LONGLONG Now() {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return t.QuadPart;
}
}  // namespace

// Clears the run bit but keeps the engine's place, so ResumeDMA goes on from there. On an engine
// that is already paused it changes nothing and adds no run time.
NTSTATUS CMiniportWaveCyclicStream::PauseDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the DMA status!");
        return ntStatus;
    }
    if (bControl & CR_RPBM) {
        // Only the run bit is taken out, so the interrupt enables that ResetDMA wrote stay in
        // force.
        if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl & ~CR_RPBM)))) {
            DERR("Failed to clear run/pause bit!");
            return ntStatus;
        }
        m_RunTime += Now() - m_RunStart;
        m_pIceStats->DmaRunTime = m_RunTime + m_RunTimeBase;
        m_RunStart = 0;
    }
    return STATUS_SUCCESS;
}

// Sets the run bit on top of the current control value. The start time is taken only after the
// write has worked, so a failed start leaves it alone.
NTSTATUS CMiniportWaveCyclicStream::ResumeDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the DMA status!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl | CR_RPBM)))) {
        DERR("Write to resume the DMA failed!");
        return ntStatus;
    }
    m_RunStart = Now();
    return STATUS_SUCCESS;
}

// Stops and resets the engine, then writes the list base, the last valid index and the interrupt
// enables. It ends with the run bit clear, so no data moves until ResumeDMA.
NTSTATUS CMiniportWaveCyclicStream::ResetDMA() {
    UCHAR bControl = 0;
    NTSTATUS ntStatus = ReadReg(X_CR, &bControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read control register!");
        return ntStatus;
    }
    // The engine is stopped first, so the reset is not asked for in the middle of a transfer.
    if ((bControl & CR_RPBM) && !NT_SUCCESS(ntStatus = WriteReg(X_CR, (UCHAR)(bControl & ~CR_RPBM)))) {
        DERR("Failed to stop the DMA!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, CR_RR))) {
        DERR("Failed to reset the DMA!");
        return ntStatus;
    }
    const ULONGLONG start = PcGetTimeInterval(0);
    // CR_RR reads 0 once the reset is done. The time check keeps a device that does not answer
    // from holding the thread here for good.
    for (;;) {
        if (!NT_SUCCESS(ntStatus = ReadReg(X_CR, &bControl))) {
            DERR("Read failed while waiting for reset to clear!");
            return ntStatus;
        }
        if (!(bControl & CR_RR)) break;
        if (PcGetTimeInterval(start) > kResetTimeout) {
            DERR("Timeout waiting for reset to clear!");
            break;
        }
    }
    // The engine reads the list from memory itself, so it needs the physical address and not
    // m_pBdl.
    const ULONG ulList = m_pWave->m_BdlDmaChannel[m_Pin]->PhysicalAddress().LowPart;
    if (!NT_SUCCESS(ntStatus = m_pWave->pController->WriteBMCtrl(m_ulBusMasterBase + X_BDBAR, ulList))) {
        DERR("Failed to set DMA address!");
        return ntStatus;
    }
    // Two ahead of descriptor 0, where the engine now stands: entries 0, 1 and 2 can run before
    // UpdateBuffer has to raise it.
    m_LastValidIndex = 2;
    if (!NT_SUCCESS(ntStatus = WriteReg(X_LVI, m_LastValidIndex))) {
        DERR("Failed to set the last valid index!");
        return ntStatus;
    }
    UCHAR bInterrupts = CR_IOCE;
    if (m_pWave->m_pIce->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled) bInterrupts |= CR_FEIE;
    if (!NT_SUCCESS(ntStatus = WriteReg(X_CR, bInterrupts))) {
        DERR("Failed to set the interrupt bits!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Gives a byte offset into the client's four blocks. With conversion, index 5 and 320 16-bit
// samples left of a 1920-byte block, 1280 bytes are done and scale to 1176 at 44100 Hz. Index 5 is
// block 1, which adds 1764, so the answer is 2940.
NTSTATUS CMiniportWaveCyclicStream::GetPosition(PULONG pPosition) {
    if (m_bPositionHeld) {
        *pPosition = 0;
        return STATUS_SUCCESS;
    }
    UCHAR bIndex = 0, bAgain = 0;
    USHORT wRemaining = 0;
    // Index and count are separate registers. If the engine moves to the next descriptor between
    // the reads, the count belongs to another block, so they are read again until the index is the
    // same before and after.
    do {
        ReadReg(X_CIV, &bIndex);
        NTSTATUS ntStatus = m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + X_PICB, &wRemaining);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to get the current position!");
            return ntStatus;
        }
        ReadReg(X_CIV, &bAgain);
    } while (bIndex != bAgain);

    const ULONG ulSegment = bIndex % 4;
    ULONG ulDone;
    ULONG ulClientBlock = m_ulBlockSize;
    if (IsOlderCapture()) {
        // The client's buffer holds the converted blocks.
        ulDone = m_ulHwBlockSize - wRemaining * 2u;
        // Each halving matches one conversion in UpdateBuffer: 880 hardware bytes done are 220
        // bytes for an 8-bit mono client.
        if (m_Format.Format.wBitsPerSample == 8) ulDone /= 2;
        if (m_Format.Format.nChannels == 1) ulDone /= 2;
        ulClientBlock = m_ulSwBlockSize;
    } else {
        ulDone = m_ulHwBlockSize - wRemaining * (m_Format.Format.wBitsPerSample / 8u);
        if (m_bSoftwareSrc) {
            const ULONG ulSample = m_Format.Format.wBitsPerSample / 8u;
            // The product is made in 64 bits, since at 44100 Hz more than 97391 bytes would pass
            // the 32-bit range.
            ulDone = (ULONG)((ULONGLONG)ulDone * m_Format.Format.nSamplesPerSec / kDeviceRate);
            if (ulDone > m_ulBlockSize) ulDone = m_ulBlockSize;
            ulDone -= ulDone % ulSample;
        }
    }
    *pPosition = ulSegment * ulClientBlock + ulDone;
    DebugLogWrite(0x30, 0, 0, *pPosition);
    return STATUS_SUCCESS;
}

// Turns a byte position into time in 100 ns units. Without older capture, 176400 bytes of 16-bit
// stereo at 44100 Hz give 176400 * 2500000 / 44100 = 10000000, one second.
NTSTATUS CMiniportWaveCyclicStream::NormalizePhysicalPosition(PLONGLONG pPhysicalPosition) {
    // The rate is a divisor, as is the block align below, so a zero is replaced by 1.
    const LONGLONG rate = m_Format.Format.nSamplesPerSec ? m_Format.Format.nSamplesPerSec : 1;
    if (IsOlderCapture()) {
        LONGLONG v = *pPhysicalPosition * 2500000 / rate;
        if (m_Format.Format.wBitsPerSample == 8) v >>= 1;
        if (m_Format.Format.nChannels == 1) v >>= 1;
        *pPhysicalPosition = v;
    } else {
        const LONGLONG align = m_Format.Format.nBlockAlign ? m_Format.Format.nBlockAlign : 1;
        *pPhysicalPosition = *pPhysicalPosition * (10000000 / align) / rate;
    }
    return STATUS_SUCCESS;
}

void CMiniportWaveCyclicStream::Silence(PVOID Buffer, ULONG ByteCount) {
    DebugLogWrite(0x13, LogPtr(Buffer), 0, ByteCount);
    if (!Buffer) {
        DOUT(DBG_ERR, ("Silence: Dest buffer is NULL!!"));
        return;
    }
    PZEBDMACHANNEL pChannel = DataChannel();
    if (!pChannel || !pChannel->SystemAddress()) {
        DOUT(DBG_ERR, ("Silence: Current DMA channel not valid!!"));
        return;
    }
    auto* pStart = static_cast<PUCHAR>(pChannel->SystemAddress());
    auto* p = static_cast<PUCHAR>(Buffer);
    // The count is checked against the size before it is subtracted, so the difference cannot
    // wrap. In a buffer of 7056 bytes, 56 bytes at offset 7000 pass and 57 are refused.
    if (p < pStart || ByteCount > pChannel->BufferSize() || (ULONG)(p - pStart) > pChannel->BufferSize() - ByteCount) {
        DOUT(DBG_ERR, ("::Silence called for range outside of the current DMA buffer!"));
        return;
    }
    // Silence is 0 in signed 16-bit samples, but the midpoint 0x80 in unsigned 8-bit ones.
    RtlFillMemory(Buffer, ByteCount, m_Format.Format.wBitsPerSample == 16 ? 0 : 0x80);
}

// Converts the finished block for older capture, then moves the last valid index on and brings the
// counters up to date. Without that move the engine would halt when it came to the old last valid
// entry.
NTSTATUS CMiniportWaveCyclicStream::UpdateBuffer() {
    UCHAR bIndex = 0;
    NTSTATUS ntStatus;
    if (IsOlderCapture()) {
        // The engine is already in the next descriptor, so the finished one is one behind. Index 0
        // leads back to 31, which is block 3.
        if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &bIndex))) {
            DERR("Failed to get the current index!");
            return ntStatus;
        }
        // The block just completed, into the same block of the client's buffer.
        const ULONG ulBlock = ((bIndex + BDL_ENTRIES - 1u) & (BDL_ENTRIES - 1)) % 4;
        // The pointer counts SHORTs, so the byte offset is halved.
        const auto* pSrc = static_cast<const SHORT*>(DataChannel()->SystemAddress()) + ulBlock * m_ulHwBlockSize / 2;
        auto* pDst = static_cast<PUCHAR>(m_pWave->m_SwDmaChannel[WAVEPIN_WAVEIN]->SystemAddress()) +
                     ulBlock * m_ulSwBlockSize;
        const bool b8 = m_Format.Format.wBitsPerSample == 8, bMono = m_Format.Format.nChannels == 1;
        if (!b8 && bMono) {
            auto* pOut = reinterpret_cast<SHORT*>(pDst);
            // Mono is the mean of left and right. The sum is made in int, so two loud samples do
            // not overflow a SHORT.
            for (ULONG i = 0; i < m_ulSwBlockSize / 2; ++i) pOut[i] = (SHORT)((pSrc[2 * i] + pSrc[2 * i + 1]) / 2);
        } else if (b8 && !bMono) {
            // Adding 0x8000 turns signed into unsigned before the low byte is dropped: -32768
            // becomes 0, 0 becomes 128 and 32767 becomes 255.
            for (ULONG i = 0; i < m_ulSwBlockSize; ++i) pDst[i] = (UCHAR)((pSrc[i] + 0x8000) >> 8);
        } else if (b8 && bMono) {
            for (ULONG i = 0; i < m_ulSwBlockSize; ++i) {
                LONG m = (pSrc[2 * i] + pSrc[2 * i + 1]) / 2;
                pDst[i] = (UCHAR)((USHORT)(m + 0x8000) >> 8);
            }
        } else {
            // 16-bit stereo is already the client's format, and the two block sizes are equal in
            // this case.
            RtlCopyMemory(pDst, pSrc, m_ulHwBlockSize);
        }
    }
    // Read afresh after the conversion, as the engine may have moved on meanwhile and the lead
    // must be counted from where it is now.
    if (!NT_SUCCESS(ntStatus = ReadReg(X_CIV, &bIndex))) return ntStatus;
    m_LastValidIndex = (UCHAR)((bIndex + 2) & (BDL_ENTRIES - 1));
    if (!NT_SUCCESS(ntStatus = WriteReg(X_LVI, m_LastValidIndex))) {
        DERR("Failed to set the last valid index!");
        return ntStatus;
    }
    // Counts the descriptors from m_NextIndex to bIndex, both included, so a late call covers
    // several blocks. The added 32 handles the wrap: from 30 to 1 it gives 1 + 1 + 32 - 30 = 4.
    const ULONG n = 1 + bIndex + (m_NextIndex > bIndex ? BDL_ENTRIES : 0) - m_NextIndex;
    if (IsOlderCapture()) {
        m_ulTotalHwBytes += m_ulSwBlockSize * n;
    } else {
        m_ulTotalHwBytes += m_ulHwBlockSize * n;
        m_ulTotalBytes += m_ulBlockSize * n;
    }
    m_NextIndex = (UCHAR)((bIndex + 1) % BDL_ENTRIES);
    // The statistics count hardware bytes, which for converted streams differ from the client's.
    m_pIceStats->BytesTransferred += (ULONGLONG)m_ulHwBlockSize * n;
    m_pIceStats->DmaRunTime = (Now() - m_RunStart) + m_RunTime + m_RunTimeBase;
    DebugLogWrite(0x80, 0, 0, bIndex);
    DebugLogWrite(0x80, 0, 0, n);
    return STATUS_SUCCESS;
}
