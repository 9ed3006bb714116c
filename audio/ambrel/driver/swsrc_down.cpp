// Converting down with the filter's points laid out by phase: row r holds the points r, r + step,
// r + 2 step, ... of the wing (zero past it), so an output's wing is one row read in order, and the
// taps run eight (mono) or four (stereo) at a time on frames read straight from the input.
#include "ambrel/driver/swsrc.h"
#include "ambrel/driver/swsrc_lanes.h"

namespace {

const ULONG kTableTag = MakePoolTag("SrcT");
constexpr ULONG kOneFrame = 32768;  // Q15
constexpr ULONG kMaxRowPoints = 64;

inline __m128i Reversed8(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}

// Lanes whose tap (first + lane) lies before `count`.
inline __m128i Before(ULONG count, ULONG first) {
    __m128i lane = _mm_add_epi16(_mm_set1_epi16((SHORT)first), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm_cmpgt_epi16(_mm_set1_epi16((SHORT)count), lane);
}

}  // namespace

void SrcConverter::FreeDownTable() {
    if (m_pDownTable) ExFreePoolWithTag(m_pDownTable, kTableTag);
    m_pDownTable = nullptr;
    m_pRightTaps = nullptr;
    m_RowPoints = 0;
}

// Rows for every first point of a wing, 0 .. step (the right wing starts a whole step on when the
// output falls on a frame). Only for points of 16 bits (the phase table's condition) and short rows;
// without the memory the converter takes the general path, which gives the same samples.
void SrcConverter::BuildDownTable() {
    FreeDownTable();
    ULONG step = m_FilterStep;
    if (!m_pPhaseTable || m_RateOut >= m_RateIn || step == 0 || step >= kOneFrame) return;
    ULONG span = m_WingLength * 128;
    ULONG points = (span + step - 1) / step;
    ULONG rowPoints = (points + 7) & ~7u;
    if (rowPoints > kMaxRowPoints) return;
    ULONG rows = step + 1;
    SIZE_T bytes = (SIZE_T)rows * rowPoints * sizeof(SHORT) + rows;
    m_pDownTable = static_cast<SHORT*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTableTag));
    if (!m_pDownTable) return;
    m_RowPoints = rowPoints;
    m_pRightTaps = reinterpret_cast<UCHAR*>(m_pDownTable + (SIZE_T)rows * rowPoints);
    for (ULONG r = 0; r < rows; ++r) {
        SHORT* row = m_pDownTable + (SIZE_T)r * rowPoints;
        UCHAR right = 0;
        for (ULONG k = 0; k < rowPoints; ++k) {
            ULONG h = r + k * step;
            ULONG i = h >> 7;
            row[k] = i < m_WingLength ? (SHORT)(m_pCoefficients[i] + (((LONG)(h & 127) * m_pDeltas[i]) >> 7)) : 0;
            if (i < m_WingLength - 1) ++right;  // the right wing stops one point short
        }
        m_pRightTaps[r] = right;
    }
}

// One output converting down at `time` (mono or stereo) from `frame`, the frame the output falls
// on, with m_RowPoints frames on either side readable; the sum is scaled as Emit() does.
void SrcConverter::ConvertDown(ULONG time, const SHORT* frame, SHORT* out) const {
    ULONG left = time & 0x7FFF, right = (0u - time) & 0x7FFF;
    ULONG step = m_FilterStep;
    ULONG rowR = (ULONG)(((ULONGLONG)right * step) >> 15) + (right == 0 ? step : 0);
    const SHORT* pl = m_pDownTable + (SIZE_T)((ULONG)(((ULONGLONG)left * step) >> 15)) * m_RowPoints;
    const SHORT* pr = m_pDownTable + (SIZE_T)rowR * m_RowPoints;
    ULONG rightTaps = m_pRightTaps[rowR];
    __m128i sum = _mm_setzero_si128();
    if (m_Channels == 1) {
        // The left wing's taps k run back from the frame: eight of them are frames frame - k - 7 ..
        // frame - k, their points reversed.
        for (ULONG k = 0; k < m_RowPoints; k += 8) {
            __m128i pointsL = Reversed8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pl + k)));
            sum = _mm_add_epi32(sum, TapsOf16(pointsL, _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame - k - 7))));
            __m128i pointsR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + k));
            if (k + 8 > rightTaps) pointsR = _mm_and_si128(pointsR, Before(rightTaps, k));
            sum = _mm_add_epi32(sum, TapsOf16(pointsR, _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + k + 1))));
        }
        out[0] = (SHORT)_mm_cvtsi128_si32(ScaledLanes(LaneSum(sum), m_SumLimit, m_Gain));
        return;
    }
    // Stereo: four taps at a time, each point on both samples of its frame.
    for (ULONG k = 0; k < m_RowPoints; k += 4) {
        __m128i pointsL = _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pl + k)),
                                              _MM_SHUFFLE(0, 1, 2, 3));
        __m128i framesL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame - 2 * (k + 3)));
        sum = _mm_add_epi32(sum, TapsOf16(_mm_unpacklo_epi16(pointsL, pointsL), framesL));
        __m128i pointsR = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pr + k));
        if (k + 4 > rightTaps) pointsR = _mm_and_si128(pointsR, Before(rightTaps, k));
        __m128i framesR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 2 * (k + 1)));
        sum = _mm_add_epi32(sum, TapsOf16(_mm_unpacklo_epi16(pointsR, pointsR), framesR));
    }
    // Lanes hold left, right, left, right: left to lane 0 and right to lane 2 for the scaling.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 1, 1, 0));
    ULONG pair = (ULONG)_mm_cvtsi128_si32(ScaledLanes(sum, m_SumLimit, m_Gain));
    out[0] = (SHORT)(pair & 0xFFFF);
    out[1] = (SHORT)(pair >> 16);
}

// The output at `time` converting down: its frames straight from the input when all of them lie in
// it, else gathered as the filter reads them (the history, and input frame 0 past either end).
void SrcConverter::DownOutput(ULONG time, SHORT* out) {
    ULONG a = time >> 15, n = m_RowPoints;
    if (a >= m_HistoryFrames + n - 1 && (ULONGLONG)a + n < (ULONGLONG)m_HistoryFrames + m_InFrames &&
        time <= 0xFFFFFFFFu - (n + 1) * kOneFrame) {
        ConvertDown(time, m_pIn + (a - m_HistoryFrames) * m_Channels, out);
        return;
    }
    alignas(16) SHORT window[2 * kMaxRowPoints * 2];
    for (ULONG k = 0; k < n; ++k) {
        const SHORT* back = VirtualFrame((time - k * kOneFrame) >> 15);
        const SHORT* on = VirtualFrame((time + (k + 1) * kOneFrame) >> 15);
        for (ULONG ch = 0; ch < m_Channels; ++ch) {
            window[(n - 1 - k) * m_Channels + ch] = back[ch];
            window[(n + k) * m_Channels + ch] = on[ch];
        }
    }
    ConvertDown(time, window + (n - 1) * m_Channels, out);
}
