// The software sample-rate converter: interleaved signed 16-bit PCM of 1 to 8 channels, converted by
// a windowed-sinc filter table with linear interpolation, in fixed point, block by block.
#pragma once

#include "portcls/unknown.h"

#include <emmintrin.h>

#define SRC_ERROR_NO_MEMORY 2000
#define SRC_ERROR_NO_FILTER 2001
#define SRC_ERROR_CHANNELS 2002
#define SRC_ERROR_HISTORY 2003
#define SRC_ERROR_NULL_BLOCK 2004
#define SRC_ERROR_NO_CONTEXT 2006

#define SRC_MAX_CHANNELS 8

// The longest row of points a wing has converting down by the phase table.
constexpr ULONG kMaxDownRowPoints = 64;

typedef struct {
    ULONG WingLength;
    USHORT Gain;
    const SHORT* Coefficients;
    const SHORT* Deltas;
} SRC_FILTER;

extern const SRC_FILTER SrcDefaultFilter;
// The points of every output phase converting up (four a phase), for the built-in filter only.
const SHORT* SrcPhasePoints(const SRC_FILTER* pFilter);

class SrcConverter : public CPoolObject {
public:
    ULONG SrcCreate(ULONG Channels, ULONG RateIn, ULONG RateOut, const SRC_FILTER* pFilter, PVOID pContext);
    ULONG SrcInit(ULONG RateIn, ULONG RateOut, ULONG Channels);
    ULONG SrcProcess(const SHORT* pIn, PULONG pInFrames, SHORT* pOut, PULONG pOutFrames);
    ~SrcConverter();

    // Set-up as the converter holds it (read by tests and the owner).
    ULONG TimeStep() const { return m_TimeStep; }
    ULONG FilterStep() const { return m_FilterStep; }
    USHORT GainUsed() const { return m_Gain; }

private:
    const SHORT* VirtualFrame(ULONG j) const;
    void GatherFrames(ULONG first, ULONG count, SHORT* out) const;
    void BuildPhaseTable();
    void FreeDownTable();
    void BuildDownTable();
    void DownRows(ULONG time, const SHORT** pl, const SHORT** pr) const;
    void ConvertDown(ULONG time, const SHORT* frame, SHORT* out) const;
    // Frames `first` .. first + count - 1 of the call (history, then input) side by side in `frames`:
    // the input itself, or the frames the first and last outputs of a call read, staged so that those
    // outputs too run straight through.
    struct Staged {
        const SHORT* frames;
        LONG first;  // the call's frame at frames[0], below 0 for the frames before the history
        ULONG count;
    };
    Staged StageStart(SHORT* frames, ULONG before, ULONG after) const;
    // One output converting down, from `late` (StageEnd's frames) where they hold all it reads.
    void DownOutput(ULONG time, SHORT* out, const Staged& late);
    Staged StageEnd(SHORT* frames, ULONG count, ULONG after) const;
    ULONG DownRun(ULONG produced, ULONG outFrames, ULONG* count, ULONG inFrames, const Staged& from);
    ULONG UpRun(ULONG produced, ULONG outFrames, ULONG end, const Staged& from);
    Staged Input() const { return Staged{m_pIn, (LONG)m_HistoryFrames, m_InFrames}; }
    template <ULONG Points>
    void DownOutputs(ULONG time, ULONG outputs, SHORT* out, const Staged& from) const;
    __m128i WingPoints(ULONG h, ULONG step, ULONG end) const;
    void Wing(ULONG frameTime, ULONG h, ULONG step, ULONG end, int direction, LONG* acc);
    void Filter(ULONG time, ULONG step, LONG* acc);
    void Emit(const LONG* acc, ULONG frame);
    void SrcUp(PULONG pInFrames, PULONG pOutFrames);
    void SrcDown(PULONG pInFrames, PULONG pOutFrames);

    const SRC_FILTER* m_pFilter = nullptr;
    const SHORT* m_pCoefficients = nullptr;
    const SHORT* m_pDeltas = nullptr;
    ULONG m_WingLength = 0;
    PVOID m_pContext = nullptr;
    ULONG m_Channels = 0;
    SHORT* m_pHistory = nullptr;
    const SHORT* m_pPhaseTable = nullptr;
    const SHORT* m_pPairTable = nullptr;
    const SHORT* m_pPhasePoints = nullptr;  // the built-in filter's points by phase, beside the phase table
    SHORT* m_pDownTable = nullptr;  // converting down: rows of points by phase for the right wing,
    const SHORT* m_pDownLeft = nullptr;  // then the same rows reversed for the left one
    ULONG m_RowPoints = 0;
    ULONG m_HistoryFrames = 0;
    UCHAR m_Busy = 0;
    ULONG m_RateIn = 0, m_RateOut = 0;
    ULONG m_TimeStep = 0;
    ULONG m_FilterStep = 0;
    LONG m_Acc[SRC_MAX_CHANNELS] = {};
    USHORT m_Gain = 0;
    USHORT m_FilterGain = 0;
    LONG m_SumLimit = 0;
    ULONG m_Time = 0;
    ULONG m_HistoryMiddle = 0;
    ULONG m_Carry = 0;
    const SHORT* m_pIn = nullptr;
    SHORT* m_pOut = nullptr;
    ULONG m_InFrames = 0, m_OutFrames = 0;
    ULONG m_StartTime = 0;
};

class CSoftwareSrc : public CPoolObject {
public:
    CSoftwareSrc(ULONG RateIn, ULONG RateOut, ULONG Channels, const SRC_FILTER* pFilter, PVOID pContext,
                 PULONG pError);
    ~CSoftwareSrc();
    ULONG SetRates(ULONG RateIn, ULONG RateOut, ULONG Channels);
    ULONG Convert(const BYTE* pIn, PULONG pInFrames, BYTE* pOut, PULONG pOutFrames);
    const SrcConverter* Converter() const { return m_pConverter; }

private:
    SrcConverter* m_pConverter = nullptr;
    ULONG m_Channels = 0, m_RateIn = 0, m_RateOut = 0;
};
