// Converting down with the filter's points laid out by phase: row r holds the points r, r + step,
// r + 2 step, ... of the wing (zero past it), so an output's wing is one row read in order, and the
// taps run eight (mono) or four (stereo) at a time on frames read straight from the input. Each row
// is kept twice, as each wing reads it: in order for the right wing (which stops one point short of
// the wing's end, that point zero), reversed for the left one, whose frames run back.
#include "ambrel/driver/swsrc.h"
#include "ambrel/driver/swsrc_lanes.h"

#include <algorithm>

namespace {

const ULONG kTableTag = MakePoolTag("SrcT");
constexpr ULONG kOneFrame = 32768;  // Q15

}  // namespace

void SrcConverter::FreeDownTable() {
    if (m_pDownTable) ExFreePoolWithTag(m_pDownTable, kTableTag);
    m_pDownTable = nullptr;
    m_pDownLeft = nullptr;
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
    ULONG rowPoints = (points + 3) & ~3u;
    if (rowPoints > kMaxDownRowPoints) return;
    ULONG rows = step + 1;
    SIZE_T bytes = (SIZE_T)rows * rowPoints * 2 * sizeof(SHORT);
    m_pDownTable = static_cast<SHORT*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTableTag));
    if (!m_pDownTable) return;
    m_RowPoints = rowPoints;
    m_pDownLeft = m_pDownTable + (SIZE_T)rows * rowPoints;
    for (ULONG r = 0; r < rows; ++r) {
        SHORT* right = m_pDownTable + (SIZE_T)r * rowPoints;
        SHORT* left = m_pDownTable + (SIZE_T)(rows + r) * rowPoints;
        for (ULONG k = 0; k < rowPoints; ++k) {
            ULONG h = r + k * step;
            ULONG i = h >> 7;
            SHORT point = i < m_WingLength ? (SHORT)(m_pCoefficients[i] + (((LONG)(h & 127) * m_pDeltas[i]) >> 7)) : 0;
            left[rowPoints - 1 - k] = point;
            right[k] = i < m_WingLength - 1 ? point : 0;
        }
    }
}

// The rows of both wings of the output at `time`: the left one reversed.
void SrcConverter::DownRows(ULONG time, const SHORT** pl, const SHORT** pr) const {
    ULONG left = time & 0x7FFF, right = (0u - time) & 0x7FFF, step = m_FilterStep;
    // Both below 2^15: the products fit 32 bits.
    ULONG rowR = ((right * step) >> 15) + (right == 0 ? step : 0);
    *pl = m_pDownLeft + (SIZE_T)((left * step) >> 15) * m_RowPoints;
    *pr = m_pDownTable + (SIZE_T)rowR * m_RowPoints;
}

namespace {

// The lanes' sums of one mono output converting down from its rows (`Points` of them, or `n` when 0),
// the left one reversed: the left wing's taps k run back from the frame, eight of them on frames
// frame - k - 7 .. frame - k, read from the reversed row's end back; the right wing's run on from
// frame + 1.
template <ULONG Points>
inline __m128i DownMonoLanes(const SHORT* pl, const SHORT* pr, const SHORT* frame, ULONG n) {
    const ULONG rowPoints = Points ? Points : n;
    const SHORT* leftEnd = pl + rowPoints;
    MonoTaps taps;
    ULONG k = 0;
    for (; k + 8 <= rowPoints; k += 8) {
        taps.Add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leftEnd - k - 8)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame - k - 7)));
        taps.Add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + k)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + k + 1)));
    }
    if (k < rowPoints) {
        // Four taps a side left: both wings in one vector, the left one's frames in the low half.
        __m128i pointsL = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leftEnd - k - 4));
        __m128i pointsR = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pr + k));
        __m128i frames = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame - k - 3)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + k + 1)));
        taps.Add(_mm_unpacklo_epi64(pointsL, pointsR), frames);
    }
    return taps.Lanes();
}

// Four stereo frames with each channel's samples side by side: left 0, 1, right 0, 1, left 2, 3,
// right 2, 3. Their taps then sum by lane pairs as a mono output's do (MonoTaps), with both points
// of a pair on one channel's samples.
inline __m128i PairedChannels(__m128i frames) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(frames, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
}

// Points 0 .. 3 (the low four lanes) as each channel's pairs want them: 0, 1, 0, 1, 2, 3, 2, 3.
inline __m128i PairedPoints(__m128i points) {
    return _mm_unpacklo_epi32(points, points);
}

// The same for a stereo output, four taps at a time, each point on both samples of its frame: left
// in lane 0 and right in lane 2, as the scaling wants them.
template <ULONG Points>
inline __m128i DownStereoLanes(const SHORT* pl, const SHORT* pr, const SHORT* frame, ULONG n) {
    const ULONG rowPoints = Points ? Points : n;
    const SHORT* leftEnd = pl + rowPoints;
    MonoTaps taps;
    for (ULONG k = 0; k < rowPoints; k += 4) {
        __m128i pointsL = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leftEnd - k - 4));
        __m128i framesL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame - 2 * (k + 3)));
        taps.Add(PairedPoints(pointsL), PairedChannels(framesL));
        __m128i pointsR = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pr + k));
        __m128i framesR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 2 * (k + 1)));
        taps.Add(PairedPoints(pointsR), PairedChannels(framesR));
    }
    // Lanes hold left, right, left, right.
    __m128i sum = taps.Lanes();
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 1, 1, 0));
}

}  // namespace

// One output converting down at `time` (mono or stereo) from `frame`, the frame the output falls
// on, with m_RowPoints frames on either side readable; the sum is scaled as Emit() does.
void SrcConverter::ConvertDown(ULONG time, const SHORT* frame, SHORT* out) const {
    const SHORT *pl, *pr;
    DownRows(time, &pl, &pr);
    if (m_Channels == 1) {
        __m128i lanes = DownMonoLanes<0>(pl, pr, frame, m_RowPoints);
        out[0] = (SHORT)_mm_cvtsi128_si32(ScaledLanes(LaneSum(lanes), m_SumLimit, m_Gain));
        return;
    }
    ULONG pair = (ULONG)_mm_cvtsi128_si32(
        ScaledLanes(DownStereoLanes<0>(pl, pr, frame, m_RowPoints), m_SumLimit, m_Gain));
    out[0] = (SHORT)(pair & 0xFFFF);
    out[1] = (SHORT)(pair >> 16);
}

// `outputs` outputs converting down from `time` on, every one with its frames in `from`; the rows'
// length fixed at compile time for the common ratios.
template <ULONG Points>
void SrcConverter::DownOutputs(ULONG time, ULONG outputs, SHORT* out, const Staged& from) const {
    // Copies of the fields each output reads: a store of an output could alias them otherwise, and
    // they would be read again for every output.
    const ULONG step = m_TimeStep, n = Points ? Points : m_RowPoints, filterStep = m_FilterStep;
    const ULONG hist = (ULONG)from.first;  // output frame a falls on in[a - hist] (wrapping below 0)
    const SHORT* in = from.frames;
    const SHORT* table = m_pDownTable;
    const SHORT* reversed = m_pDownLeft;
    const LONG sumLimit = m_SumLimit;
    const USHORT gain = m_Gain;
    struct Rows {
        const SHORT *left, *right;
    };
    auto rows = [&](ULONG t) __attribute__((always_inline)) {
        ULONG left = t & 0x7FFF, right = (0u - t) & 0x7FFF;
        ULONG rowR = ((right * filterStep) >> 15) + (right == 0 ? filterStep : 0);
        return Rows{reversed + (SIZE_T)((left * filterStep) >> 15) * n, table + (SIZE_T)rowR * n};
    };
    ULONG i = 0;
    // Mono outputs go four, then two at a time, scaled together.
    auto mono = [&](ULONG t) __attribute__((always_inline)) {
        Rows r = rows(t);
        return DownMonoLanes<Points>(r.left, r.right, in + ((t >> 15) - hist), n);
    };
    if (m_Channels == 1) {
        for (; i + 4 <= outputs; i += 4, time += 4 * step) {
            ULONGLONG quad = ScaledQuad(mono(time), mono(time + step), mono(time + 2 * step), mono(time + 3 * step),
                                        sumLimit, gain);
            RtlCopyMemory(out + i, &quad, sizeof quad);
        }
        for (; i + 2 <= outputs; i += 2, time += 2 * step) {
            ULONG pair = ScaledPair(mono(time), mono(time + step), sumLimit, gain);
            RtlCopyMemory(out + i, &pair, sizeof pair);
        }
        if (i < outputs) out[i] = (SHORT)_mm_cvtsi128_si32(ScaledLanes(LaneSum(mono(time)), sumLimit, gain));
        return;
    }
    for (; i < outputs; ++i, time += step) {
        Rows r = rows(time);
        __m128i lanes = DownStereoLanes<Points>(r.left, r.right, in + ((time >> 15) - hist) * 2, n);
        ULONG pair = (ULONG)_mm_cvtsi128_si32(ScaledLanes(lanes, sumLimit, gain));
        RtlCopyMemory(out + 2 * i, &pair, sizeof pair);
    }
}

// Outputs converting down one after another while their frames lie in the call's input, each as the
// step in SrcDown() would make it (counting the input frames it passes in `count`); the step is left
// the output that ends the call's input or its room. Returns the outputs produced so far.
ULONG SrcConverter::DownRun(ULONG produced, ULONG outFrames, ULONG* count, ULONG inFrames, const Staged& from) {
    const ULONG t = m_Time, c = *count, n = m_RowPoints, step = m_TimeStep;
    const ULONG a = t >> 15;
    const LONGLONG top = (LONGLONG)from.first + from.count;
    if ((LONGLONG)a < from.first + n - 1 || produced + 1 >= outFrames || c >= inFrames) return produced;
    // Every bound an output's time must stay below rises with the time, so the run's length is the
    // count of steps below the lowest: the times that do not wrap 32 bits, the frames counted staying
    // short of the input's (each output passes the frames its step crosses), and the right wing's
    // frames inside the input.
    ULONGLONG below = 0x100000000ull - (ULONGLONG)(n + 1) * kOneFrame;
    ULONGLONG counted = ((ULONGLONG)inFrames - c + a) << 15;
    below = std::min(below, counted > step ? counted - step : 0);
    below = std::min(below, top > n ? (ULONGLONG)(top - n) << 15 : 0);
    ULONG outputs = StepsBelow(t, below, step);
    outputs = std::min(outputs, outFrames - 1 - produced);
    if (outputs == 0) return produced;
    SHORT* out = m_pOut + produced * m_Channels;
    switch (n) {
    case 4: DownOutputs<4>(t, outputs, out, from); break;
    case 8: DownOutputs<8>(t, outputs, out, from); break;
    case 12: DownOutputs<12>(t, outputs, out, from); break;
    case 16: DownOutputs<16>(t, outputs, out, from); break;
    case 24: DownOutputs<24>(t, outputs, out, from); break;
    default: DownOutputs<0>(t, outputs, out, from); break;
    }
    m_Time = t + outputs * step;
    *count = c + (m_Time >> 15) - a;
    return produced + outputs;
}

// The output at `time` converting down: its frames straight from the input when all of them lie in
// it, else gathered as the filter reads them (the history, and input frame 0 past either end). The
// last output of a call, whose right wing passes the input's end, finds them staged in `late`.
void SrcConverter::DownOutput(ULONG time, SHORT* out, const Staged& late) {
    ULONG a = time >> 15, n = m_RowPoints;
    if (time <= 0xFFFFFFFFu - (n + 1) * kOneFrame) {
        if (a >= m_HistoryFrames + n - 1 && (ULONGLONG)a + n < (ULONGLONG)m_HistoryFrames + m_InFrames) {
            ConvertDown(time, m_pIn + (a - m_HistoryFrames) * m_Channels, out);
            return;
        }
        if ((LONGLONG)a - (n - 1) >= late.first && (LONGLONG)a + n < (LONGLONG)late.first + late.count) {
            ConvertDown(time, late.frames + ((LONGLONG)a - late.first) * m_Channels, out);
            return;
        }
    }
    alignas(16) SHORT window[2 * kMaxDownRowPoints * 2];
    if (time <= 0xFFFFFFFFu - (n + 1) * kOneFrame) {
        // Early in a call the left wing reaches back past frame time 0: those frame times wrap to the
        // top of the 32-bit range, frames 2^17 - 1 down, which lie past the history and the input
        // unless the call is that long.
        ULONG wrapped = a < n - 1 ? n - 1 - a : 0;
        const ULONG kFrameTimes = 1u << 17;
        if (wrapped == 0 || kFrameTimes - wrapped >= (ULONGLONG)m_HistoryFrames + m_InFrames) {
            const SHORT* past = VirtualFrame(kFrameTimes - 1);
            for (ULONG k = 0; k < wrapped; ++k) RtlCopyMemory(window + k * m_Channels, past, m_Channels * sizeof(SHORT));
            GatherFrames(a + wrapped - (n - 1), 2 * n - wrapped, window + wrapped * m_Channels);
            ConvertDown(time, window + (n - 1) * m_Channels, out);
            return;
        }
    }
    // Indices wrap around as the filter's frame times do.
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
