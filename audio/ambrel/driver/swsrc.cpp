// The software sample-rate converter.
#include "ambrel/driver/swsrc.h"

namespace {

const ULONG kWdmTag = MakePoolTag("Wdm ");
const ULONG kNewTag = MakePoolTag("PcNw");
constexpr ULONG kWorkBufferBytes = 8192;
constexpr ULONG kHistoryFrames = 17;
constexpr ULONG kOneFrame = 32768;  // Q15
const SHORT kSilentFrame[SRC_MAX_CHANNELS] = {};

}  // namespace

ULONG SrcConverter::SrcCreate(ULONG Channels, ULONG RateIn, ULONG RateOut, const SRC_FILTER* pFilter,
                              PVOID pContext) {
    if (Channels >= 9) return SRC_ERROR_CHANNELS;
    if (!pFilter) return SRC_ERROR_NO_FILTER;
    if (!pContext) return SRC_ERROR_NO_CONTEXT;
    m_pFilter = pFilter;
    m_pCoefficients = pFilter->Coefficients;
    m_pDeltas = pFilter->Deltas;
    m_WingLength = pFilter->WingLength;
    m_FilterGain = pFilter->Gain;
    m_pContext = pContext;
    m_Busy = 0;
    m_HistoryFrames = 0;
    m_TimeStep = m_FilterStep = 0;
    return SrcInit(RateIn, RateOut, Channels);
}

SrcConverter::~SrcConverter() {
    if (m_pHistory) ExFreePoolWithTag(m_pHistory, kWdmTag);
}

ULONG SrcConverter::SrcInit(ULONG RateIn, ULONG RateOut, ULONG Channels) {
    if (Channels >= 9) return SRC_ERROR_CHANNELS;
    m_Channels = Channels;
    m_Busy = 0;
    m_RateIn = RateIn;
    m_RateOut = RateOut;

    if (RateIn == 48000 && RateOut == 44100) {
        m_TimeStep = 35666;
        m_FilterStep = 30106;
    } else if (RateIn == 44100 && RateOut == 48000) {
        m_TimeStep = 30106;
        m_FilterStep = 32768;
    } else if (RateIn && RateOut) {
        m_TimeStep = (RateIn * 32768) / RateOut + 1;
        ULONG ratio = (RateOut * 256) / RateIn;
        m_FilterStep = ((ratio < 256 ? ratio : 256) * 128) | 1;
    } else {
        // A zero rate has no step; the converter then copies frame for frame.
        m_TimeStep = kOneFrame;
        m_FilterStep = 32768 | 1;
    }

    m_Carry = 0;
    m_pIn = nullptr;
    m_pOut = nullptr;
    m_InFrames = m_OutFrames = 0;
    m_HistoryFrames = 0;

    if (!m_pHistory) {
        m_pHistory = static_cast<SHORT*>(ExAllocatePoolWithTag(NonPagedPool, kWorkBufferBytes, kWdmTag));
        if (!m_pHistory) return SRC_ERROR_NO_MEMORY;
    }
    m_HistoryFrames = kHistoryFrames;
    if (kHistoryFrames * 2 * Channels > kWorkBufferBytes) {
        m_HistoryFrames = 0;
        return SRC_ERROR_HISTORY;
    }
    m_HistoryMiddle = m_HistoryFrames / 2;
    m_Time = m_HistoryMiddle * kOneFrame;
    m_StartTime = m_Time;
    RtlZeroMemory(m_pHistory, kHistoryFrames * Channels * sizeof(SHORT));

    if (RateIn == 48000 && RateOut == 44100)
        m_Gain = 14300;
    else if (RateOut >= RateIn)
        m_Gain = m_FilterGain;
    else
        m_Gain = (USHORT)((15565 * RateOut) / RateIn + 1);
    return 0;
}

// Frames of a call: the history first, then the call's input; an index past both is input frame 0.
const SHORT* SrcConverter::VirtualFrame(ULONG j) const {
    if (j < m_HistoryFrames) return m_pHistory + j * m_Channels;
    ULONG k = j - m_HistoryFrames;
    if (k < m_InFrames) return m_pIn + k * m_Channels;
    return m_InFrames ? m_pIn : kSilentFrame;
}

static inline LONG Tap(LONG t, LONG sample) {
    LONG product = t * sample;
    return (product + ((product & 0x2000) ? 0x2000 : 0)) >> 14;
}

void SrcConverter::FilterUp(ULONG time, int direction, LONG* acc) {
    ULONG p;
    ULONG frameTime = time;
    if (direction < 0) {
        p = time & 0x7FFF;
    } else {
        p = (0u - time) & 0x7FFF;
        frameTime = time + kOneFrame;
    }
    for (ULONG ch = 0; ch < m_Channels; ++ch) acc[ch] = 0;
    ULONG i = p >> 7;
    ULONG end = m_WingLength - (direction > 0 ? 1 : 0);
    if (direction > 0 && p == 0) i += 256;
    for (; i < end; i += 256) {
        LONG t = m_pCoefficients[i] + ((m_pDeltas[i] * (LONG)(p & 127)) >> 7);
        const SHORT* frame = VirtualFrame(frameTime >> 15);
        for (ULONG ch = 0; ch < m_Channels; ++ch) acc[ch] += Tap(t, frame[ch]);
        frameTime += direction > 0 ? kOneFrame : 0u - kOneFrame;
    }
}

void SrcConverter::FilterDown(ULONG time, ULONG phase, int direction, LONG* acc) {
    for (ULONG ch = 0; ch < m_Channels; ++ch) acc[ch] = 0;
    ULONG frameTime = time;
    ULONG h = (phase * m_FilterStep) >> 15;
    ULONG end = m_WingLength - (direction > 0 ? 1 : 0);
    if (direction > 0 && phase == 0) h += m_FilterStep;
    while ((h >> 7) < end) {
        ULONG i = h >> 7;
        LONG t = m_pCoefficients[i] + (((LONG)(h & 127) * m_pDeltas[i]) >> 7);
        const SHORT* frame = VirtualFrame(frameTime >> 15);
        for (ULONG ch = 0; ch < m_Channels; ++ch) acc[ch] += Tap(t, frame[ch]);
        frameTime += direction > 0 ? kOneFrame : 0u - kOneFrame;
        h += m_FilterStep;
    }
}

void SrcConverter::Emit(const LONG* left, const LONG* right, ULONG frame) {
    for (ULONG ch = 0; ch < m_Channels; ++ch) {
        LONGLONG v = (left[ch] + right[ch]) >> 2;
        v = (v * (LONG)m_Gain) >> 13;
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        m_pOut[frame * m_Channels + ch] = (SHORT)v;
    }
}

void SrcConverter::SrcUp(PULONG pInFrames, PULONG pOutFrames) {
    ULONG start = m_Time >> 15;
    ULONG end = start + *pInFrames;
    ULONG produced = 0;
    ULONG cur = start;
    while (cur < end && produced < *pOutFrames) {
        FilterUp(m_Time, -1, m_AccLeft);
        FilterUp(m_Time, +1, m_AccRight);
        Emit(m_AccLeft, m_AccRight, produced);
        ++produced;
        if (produced == *pOutFrames) {
            ULONG consumed = cur + 1 - start;
            if (start - 1 < 8) {
                ULONG reduce = 8 - (start - 1);
                consumed = consumed > reduce ? consumed - reduce : 0;
            }
            m_Time += m_TimeStep;
            *pInFrames = consumed;
            break;
        }
        m_Time += m_TimeStep;
        cur = m_Time >> 15;
    }
    *pOutFrames = produced;
}

void SrcConverter::SrcDown(PULONG pInFrames, PULONG pOutFrames) {
    ULONG count = m_Carry;
    m_Carry = 0;
    ULONG produced = 0;
    while (count < *pInFrames && produced < *pOutFrames) {
        ULONG a = m_Time >> 15;
        ULONG b = (m_Time + m_TimeStep) >> 15;
        count += 1;
        if (b - a > 1) count += b - a - 1;
        FilterDown(m_Time, m_Time & 0x7FFF, -1, m_AccLeft);
        FilterDown(m_Time + kOneFrame, (0u - m_Time) & 0x7FFF, +1, m_AccRight);
        Emit(m_AccLeft, m_AccRight, produced);
        ++produced;
        if (produced == *pOutFrames) {
            m_Time += m_TimeStep;
            if (count > *pInFrames)
                m_Carry = count - *pInFrames;
            else
                *pInFrames = count;
            break;
        }
        if (count > *pInFrames) m_Carry = count - *pInFrames;
        m_Time += m_TimeStep;
    }
    *pOutFrames = produced;
}

ULONG SrcConverter::SrcProcess(const SHORT* pIn, PULONG pInFrames, SHORT* pOut, PULONG pOutFrames) {
    if (!pIn || !pOut) return SRC_ERROR_NULL_BLOCK;
    m_pIn = pIn;
    m_pOut = pOut;
    m_InFrames = *pInFrames;
    m_OutFrames = *pOutFrames;
    m_Busy = 1;

    if (m_RateIn == m_RateOut) {
        ULONG n = *pInFrames < *pOutFrames ? *pInFrames : *pOutFrames;
        RtlMoveMemory(pOut, pIn, n * m_Channels * sizeof(SHORT));
        *pInFrames = *pOutFrames = n;
        return 0;
    }
    if (m_RateOut >= m_RateIn)
        SrcUp(pInFrames, pOutFrames);
    else
        SrcDown(pInFrames, pOutFrames);

    ULONG consumed = *pInFrames;
    if ((ULONGLONG)m_Time >= (ULONGLONG)consumed * kOneFrame) m_Time -= consumed * kOneFrame;

    // The frames from `consumed` on are the history of the next block; copying forward is safe.
    for (ULONG k = 0; k < m_HistoryFrames; ++k) {
        const SHORT* frame = VirtualFrame(consumed + k);
        SHORT* history = m_pHistory + k * m_Channels;
        if (frame != history) RtlMoveMemory(history, frame, m_Channels * sizeof(SHORT));
    }
    return 0;
}

CSoftwareSrc::CSoftwareSrc(ULONG RateIn, ULONG RateOut, ULONG Channels, const SRC_FILTER* pFilter, PVOID pContext,
                           PULONG pError)
    : m_Channels(Channels), m_RateIn(RateIn), m_RateOut(RateOut) {
    if (Channels >= 9) {
        *pError = SRC_ERROR_CHANNELS;
        return;
    }
    if (!pFilter) {
        *pError = SRC_ERROR_NO_FILTER;
        return;
    }
    m_pConverter = new (NonPagedPool, kNewTag) SrcConverter;
    if (!m_pConverter) {
        *pError = SRC_ERROR_NO_MEMORY;
        return;
    }
    ULONG error = m_pConverter->SrcCreate(Channels, RateIn, RateOut, pFilter, pContext);
    if (error == 0) error = SetRates(RateIn, RateOut, Channels) ? SRC_ERROR_CHANNELS : 0;
    *pError = error;
}

CSoftwareSrc::~CSoftwareSrc() { delete m_pConverter; }

ULONG CSoftwareSrc::SetRates(ULONG RateIn, ULONG RateOut, ULONG Channels) {
    if (Channels > SRC_MAX_CHANNELS) return SRC_ERROR_CHANNELS;
    m_RateIn = RateIn;
    m_RateOut = RateOut;
    m_Channels = Channels;
    if (m_pConverter) m_pConverter->SrcInit(RateIn, RateOut, Channels);
    return 0;
}

ULONG CSoftwareSrc::Convert(const BYTE* pIn, PULONG pInFrames, BYTE* pOut, PULONG pOutFrames) {
    if (!m_pConverter) return SRC_ERROR_NO_MEMORY;
    m_pConverter->SrcProcess(reinterpret_cast<const SHORT*>(pIn), pInFrames, reinterpret_cast<SHORT*>(pOut),
                             pOutFrames);
    return 0;
}
