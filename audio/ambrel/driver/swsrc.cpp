// The software sample-rate converter.
#include "ambrel/driver/swsrc.h"
#include "ambrel/driver/swsrc_lanes.h"

#include <algorithm>

namespace {

const ULONG kWdmTag = MakePoolTag("Wdm ");
const ULONG kNewTag = MakePoolTag("PcNw");
constexpr ULONG kWorkBufferBytes = 8192;
constexpr ULONG kHistoryFrames = 17;
constexpr ULONG kOneFrame = 32768;  // Q15
constexpr ULONG kChunk = 4;         // taps summed together; a wing of the built-in table is at most four
constexpr ULONG kPhaseTableOffset = 144;  // SHORTs: behind the history of eight channels, 16-byte aligned
static_assert(kHistoryFrames * SRC_MAX_CHANNELS <= kPhaseTableOffset);
static_assert((kPhaseTableOffset + 256 * kChunk * 2) * sizeof(SHORT) <= kWorkBufferBytes);
constexpr ULONG kPairTableOffset = kPhaseTableOffset + 256 * kChunk * 2;  // SHORTs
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
    FreeDownTable();
    if (m_pHistory) ExFreePoolWithTag(m_pHistory, kWdmTag);
}

ULONG SrcConverter::SrcInit(ULONG RateIn, ULONG RateOut, ULONG Channels) {
    if (Channels >= 9) return SRC_ERROR_CHANNELS;
    FreeDownTable();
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
    BuildPhaseTable();

    if (RateIn == 48000 && RateOut == 44100)
        m_Gain = 14300;
    else if (RateOut >= RateIn)
        m_Gain = m_FilterGain;
    else
        m_Gain = (USHORT)((15565 * RateOut) / RateIn + 1);
    m_SumLimit = m_Gain ? (LONG)((32768u * 8192u) / m_Gain + 1) : 0;
    BuildDownTable();
    return 0;
}

// The table by phase for converting up, in the work buffer behind the largest history: row r holds
// (point, difference) of table points r, r + 256, r + 512 and r + 768, zero past the wing, so one
// output's wing is one row. Used only when every interpolated point fits 16 bits. Behind it, when
// the wing fits, the same pairs by table index, for the wings of any step.
void SrcConverter::BuildPhaseTable() {
    m_pPhaseTable = nullptr;
    m_pPairTable = nullptr;
    m_pPhasePoints = nullptr;
    if (m_WingLength > kChunk * 256) return;
    for (ULONG i = 0; i < m_WingLength; ++i) {
        LONG far = m_pCoefficients[i] + ((m_pDeltas[i] * 127) >> 7);
        if (far < -32768 || far > 32767) return;
    }
    SHORT* table = m_pHistory + kPhaseTableOffset;
    if (kPairTableOffset + 2 * m_WingLength <= kWorkBufferBytes / sizeof(SHORT)) {
        SHORT* pairs = m_pHistory + kPairTableOffset;
        for (ULONG i = 0; i < m_WingLength; ++i) {
            pairs[2 * i] = m_pCoefficients[i];
            pairs[2 * i + 1] = m_pDeltas[i];
        }
        m_pPairTable = pairs;
    }
    for (ULONG r = 0; r < 256; ++r)
        for (ULONG k = 0; k < kChunk; ++k) {
            ULONG i = r + 256 * k;
            table[(r * kChunk + k) * 2] = i < m_WingLength ? m_pCoefficients[i] : 0;
            table[(r * kChunk + k) * 2 + 1] = i < m_WingLength ? m_pDeltas[i] : 0;
        }
    m_pPhaseTable = table;
    m_pPhasePoints = SrcPhasePoints(m_pFilter);
}

// `count` copies of one frame from `out` on: mono and stereo frames as plain fills of one value.
static void RepeatFrame(SHORT* out, const SHORT* frame, ULONG count, ULONG channels) {
    if (channels == 1) {
        std::fill_n(out, count, frame[0]);
        return;
    }
    if (channels == 2) {
        ULONG pair;
        RtlCopyMemory(&pair, frame, sizeof pair);
        for (ULONG k = 0; k < count; ++k) RtlCopyMemory(out + 2 * k, &pair, sizeof pair);
        return;
    }
    for (ULONG k = 0; k < count; ++k, out += channels)
        for (ULONG c = 0; c < channels; ++c) out[c] = frame[c];
}

// Frames of a call: the history first, then the call's input; an index past both is input frame 0.
const SHORT* SrcConverter::VirtualFrame(ULONG j) const {
    if (j < m_HistoryFrames) return m_pHistory + j * m_Channels;
    ULONG k = j - m_HistoryFrames;
    if (k < m_InFrames) return m_pIn + k * m_Channels;
    return m_InFrames ? m_pIn : kSilentFrame;
}

// Virtual frames first .. first + count - 1 (no index past 2^32) into `out`: the pieces in the history,
// in the input and past both (input frame 0) copied a piece at a time.
void SrcConverter::GatherFrames(ULONG first, ULONG count, SHORT* out) const {
    const ULONG ch = m_Channels;
    ULONG j = first, end = first + count;
    if (j < m_HistoryFrames) {
        ULONG upto = end < m_HistoryFrames ? end : m_HistoryFrames;
        RtlCopyMemory(out, m_pHistory + j * ch, (upto - j) * ch * sizeof(SHORT));
        out += (upto - j) * ch;
        j = upto;
    }
    ULONGLONG inputEnd = (ULONGLONG)m_HistoryFrames + m_InFrames;
    if (j < end && j < inputEnd) {
        ULONG upto = (ULONGLONG)end < inputEnd ? end : (ULONG)inputEnd;
        RtlCopyMemory(out, m_pIn + (j - m_HistoryFrames) * ch, (upto - j) * ch * sizeof(SHORT));
        out += (upto - j) * ch;
        j = upto;
    }
    if (j < end) RepeatFrame(out, m_InFrames ? m_pIn : kSilentFrame, end - j, ch);
}

// The history, `before` frames ahead of it and up to `after` frames of the input. Frames before the
// history are those of frame times wrapped to the top of the 32-bit range, past the history and the
// input for any call shorter than that, and then input frame 0.
SrcConverter::Staged SrcConverter::StageStart(SHORT* frames, ULONG before, ULONG after) const {
    const ULONG kFrameTimes = 1u << 17;
    if (before > 0 && kFrameTimes - before < (ULONGLONG)m_HistoryFrames + m_InFrames) return Staged{frames, 0, 0};
    ULONG input = m_InFrames < after ? m_InFrames : after;
    // Frame by frame: a remainder per sample is a division each, which a 10 ms call feels.
    RepeatFrame(frames, VirtualFrame(kFrameTimes - 1), before, m_Channels);
    GatherFrames(0, m_HistoryFrames + input, frames + before * m_Channels);
    return Staged{frames, -(LONG)before, before + m_HistoryFrames + input};
}

// The last `count` frames of the call and `after` frames past them (input frame 0 again).
SrcConverter::Staged SrcConverter::StageEnd(SHORT* frames, ULONG count, ULONG after) const {
    ULONG top = m_HistoryFrames + m_InFrames;
    if (top < count || (ULONGLONG)top + after > 0xFFFFFFFFull) return Staged{frames, 0, 0};
    GatherFrames(top - count, count + after, frames);
    return Staged{frames, (LONG)(top - count), count + after};
}

// One tap: the product rounded at bit 13, as the filter table's fixed point wants.
static inline LONG Tap(LONG t, LONG sample) {
    LONG product = t * sample;
    return (product + (product & 0x2000)) >> 14;
}

// The low 32 bits of each lane's product, as a 32-bit multiply gives them.
static inline __m128i MulLow32(__m128i a, __m128i b) {
    __m128i even = _mm_mul_epu32(a, b);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

static inline __m128i TapLanes(__m128i t, __m128i samples) {
    __m128i product = MulLow32(t, samples);
    return _mm_srai_epi32(_mm_add_epi32(product, _mm_and_si128(product, _mm_set1_epi32(0x2000))), 14);
}

// Adds table point j (lane j of `t`) times frame j of `frames` (kChunk consecutive frames) to each
// channel's sum.
static inline void Accumulate(__m128i t, const SHORT* frames, ULONG channels, LONG* acc) {
    if (channels == 2) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames));
        __m128i sign = _mm_srai_epi16(s, 15);
        __m128i sum = _mm_add_epi32(TapLanes(_mm_unpacklo_epi32(t, t), _mm_unpacklo_epi16(s, sign)),
                                    TapLanes(_mm_unpackhi_epi32(t, t), _mm_unpackhi_epi16(s, sign)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        acc[0] += _mm_cvtsi128_si32(sum);
        acc[1] += _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 1, 1, 1)));
        return;
    }
    if (channels == 1) {
        __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frames));
        __m128i sum = TapLanes(t, _mm_unpacklo_epi16(s, _mm_srai_epi16(s, 15)));
        acc[0] += _mm_cvtsi128_si32(LaneSum(sum));
        return;
    }
    alignas(16) LONG point[kChunk];
    _mm_store_si128(reinterpret_cast<__m128i*>(point), t);
    for (ULONG j = 0; j < kChunk; ++j)
        for (ULONG ch = 0; ch < channels; ++ch) acc[ch] += Tap(point[j], frames[j * channels + ch]);
}

// Table points h, h + step, ... (kChunk of them) as 32-bit lanes, zero from the wing's end on: each
// point + fraction * difference / 128, one multiply-add on the (point, difference) pairs.
__m128i SrcConverter::WingPoints(ULONG h, ULONG step, ULONG end) const {
    ULONG at[kChunk];
    for (ULONG k = 0; k < kChunk; ++k) at[k] = h + k * step;
    __m128i hv = _mm_setr_epi32((LONG)at[0], (LONG)at[1], (LONG)at[2], (LONG)at[3]);
    __m128i inWing = _mm_cmpgt_epi32(_mm_set1_epi32((LONG)end), _mm_srli_epi32(hv, 7));
    if (!m_pPairTable || end > 0x7FFFFFFF >> 7 || at[kChunk - 1] < h) {
        LONG point[kChunk];
        for (ULONG k = 0; k < kChunk; ++k) {
            bool in = (at[k] >> 7) < end;
            ULONG i = in ? at[k] >> 7 : 0;
            LONG v = m_pCoefficients[i] + (((LONG)(at[k] & 127) * m_pDeltas[i]) >> 7);
            point[k] = in ? v : 0;
        }
        return _mm_setr_epi32(point[0], point[1], point[2], point[3]);
    }
    LONG pair[kChunk];
    for (ULONG k = 0; k < kChunk; ++k) {
        ULONG i = (at[k] >> 7) < end ? at[k] >> 7 : 0;
        RtlCopyMemory(&pair[k], m_pPairTable + 2 * i, sizeof(LONG));
    }
    __m128i pairs = _mm_setr_epi32(pair[0], pair[1], pair[2], pair[3]);
    __m128i weights = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(hv, _mm_set1_epi32(127)), 16), _mm_set1_epi32(128));
    return _mm_and_si128(inWing, _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 7));
}

// One wing of the filter: table points from `h` on, `step` apart, on the frames from `frameTime` on,
// one frame apart in `direction`. Taps go kChunk at a time, past the wing's end with a zero point;
// their frames are read straight from the call's input when all of them lie in it, else gathered.
void SrcConverter::Wing(ULONG frameTime, ULONG h, ULONG step, ULONG end, int direction, LONG* acc) {
    const ULONG frameStep = direction > 0 ? kOneFrame : 0u - kOneFrame;
    while ((h >> 7) < end) {
        __m128i t = WingPoints(h, step, end);
        h += kChunk * step;
        // Lane j goes with the j-th frame from the lowest: the left wing's points run backwards.
        if (direction < 0) t = _mm_shuffle_epi32(t, _MM_SHUFFLE(0, 1, 2, 3));
        LONGLONG first = frameTime >> 15;
        LONGLONG lowest = direction > 0 ? first : first - (LONGLONG)(kChunk - 1);
        bool inInput = lowest >= m_HistoryFrames && lowest + kChunk <= (LONGLONG)m_HistoryFrames + m_InFrames &&
                       (ULONGLONG)frameTime + (kChunk - 1) * kOneFrame < 0x100000000ull;
        if (inInput) {
            Accumulate(t, m_pIn + (ULONG)(lowest - m_HistoryFrames) * m_Channels, m_Channels, acc);
        } else {
            alignas(16) SHORT window[kChunk * SRC_MAX_CHANNELS];
            ULONG at = frameTime;
            for (ULONG k = 0; k < kChunk; ++k, at += frameStep) {
                const SHORT* frame = VirtualFrame(at >> 15);
                ULONG slot = direction > 0 ? k : kChunk - 1 - k;
                for (ULONG ch = 0; ch < m_Channels; ++ch) window[slot * m_Channels + ch] = frame[ch];
            }
            Accumulate(t, window, m_Channels, acc);
        }
        frameTime += kChunk * frameStep;
    }
}

// Points of one row for a phase (fraction of a table step `f`) as 32-bit lanes: point + f * diff / 128.
static inline __m128i RowPoints(const SHORT* row, ULONG f) {
    __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    return _mm_srai_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32((LONG)(128 | (f << 16)))), 7);
}

// Taps of 16-bit points on two stereo frames: lanes left, right of the first, then of the second.
static inline __m128i StereoTaps(__m128i points, __m128i frames) {
    __m128i product = _mm_madd_epi16(points, frames);
    return _mm_srai_epi32(_mm_add_epi32(product, _mm_and_si128(product, _mm_set1_epi32(0x2000))), 14);
}

namespace {

// What converting up reads of the converter for each output, held apart from it: a store of an
// output could otherwise alias its fields, and they would be read again for every output.
struct UpKernel {
    const SHORT* table;
    const SHORT* phasePoints;  // when the filter is the built-in one
    ULONG endRow;  // the row holding the wing's last point, which the right wing leaves out
    const LONG* endMask;  // four 32-bit lanes, all set but the last point's
    LONG sumLimit;
    USHORT gain;

    // The eight points of one output as 32-bit lanes: lane j goes with frame j of the eight around it
    // (the left wing runs back from frame 3, the right one on from frame 4, one point short of the
    // wing's end).
    void Wings(ULONG time, __m128i* tl, __m128i* tr) const {
        ULONG left = time & 0x7FFF, right = (0u - time) & 0x7FFF;
        *tl = _mm_shuffle_epi32(RowPoints(table + (left >> 7) * kChunk * 2, left & 127), _MM_SHUFFLE(0, 1, 2, 3));
        *tr = RowPoints(table + (right >> 7) * kChunk * 2, right & 127);
        if ((right >> 7) == endRow) *tr = _mm_and_si128(*tr, _mm_load_si128(reinterpret_cast<const __m128i*>(endMask)));
    }
    // The same points as eight 16-bit lanes (they fit 16 bits on the phase table).
    __m128i Points(ULONG time) const {
        ULONG left = time & 0x7FFF, right = (0u - time) & 0x7FFF;
        if (!phasePoints) {
            __m128i tl, tr;
            Wings(time, &tl, &tr);
            return _mm_packs_epi32(tl, tr);
        }
        __m128i pl = _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(phasePoints + 4 * left)),
                                         _MM_SHUFFLE(0, 1, 2, 3));
        __m128i pr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(phasePoints + 4 * right));
        if ((right >> 7) == endRow) {
            __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(endMask));
            pr = _mm_and_si128(pr, _mm_packs_epi32(mask, mask));
        }
        return _mm_unpacklo_epi64(pl, pr);
    }
    // The lanes' sums of one mono output with its eight frames at `frames`.
    __m128i MonoLanes(ULONG time, const SHORT* frames) const {
        MonoTaps taps;
        taps.Add(Points(time), _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames)));
        return taps.Lanes();
    }
    SHORT Mono(ULONG time, const SHORT* frames) const {
        return (SHORT)_mm_cvtsi128_si32(ScaledLanes(LaneSum(MonoLanes(time, frames)), sumLimit, gain));
    }
    // One stereo output, left in the low 16 bits, scaled as Emit() does.
    ULONG Stereo(ULONG time, const SHORT* frames) const {
        // Each point in the low half of a 32-bit lane; the high half meets a zero below.
        __m128i points = Points(time);
        __m128i tl = _mm_unpacklo_epi16(points, points), tr = _mm_unpackhi_epi16(points, points);
        __m128i zero = _mm_setzero_si128();
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 8));
        __m128i sum = _mm_add_epi32(StereoTaps(_mm_unpacklo_epi32(tl, tl), _mm_unpacklo_epi16(s0, zero)),
                                    StereoTaps(_mm_unpackhi_epi32(tl, tl), _mm_unpackhi_epi16(s0, zero)));
        sum = _mm_add_epi32(sum, StereoTaps(_mm_unpacklo_epi32(tr, tr), _mm_unpacklo_epi16(s1, zero)));
        sum = _mm_add_epi32(sum, StereoTaps(_mm_unpackhi_epi32(tr, tr), _mm_unpackhi_epi16(s1, zero)));
        // Left in lane 0, right in lane 2, for the scaling's 32 x 32 multiply.
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 1, 1, 0));
        return (ULONG)_mm_cvtsi128_si32(ScaledLanes(sum, sumLimit, gain));
    }
};

}  // namespace

// The kernel of this converter's up-conversion (phase table built).
static UpKernel UpKernelOf(const SHORT* table, const SHORT* phasePoints, ULONG wingLength, LONG sumLimit,
                           USHORT gain) {
    alignas(16) static const LONG kAllBut[kChunk][kChunk] = {
        {0, -1, -1, -1}, {-1, 0, -1, -1}, {-1, -1, 0, -1}, {-1, -1, -1, 0}};
    return UpKernel{table, phasePoints, (wingLength - 1) & 255, kAllBut[((wingLength - 1) >> 8) & 3], sumLimit, gain};
}

// Both wings of one output: the left one back from `time`, the right one on from the next frame.
void SrcConverter::Filter(ULONG time, ULONG step, LONG* acc) {
    for (ULONG ch = 0; ch < m_Channels; ++ch) acc[ch] = 0;
    ULONG left = time & 0x7FFF, right = (0u - time) & 0x7FFF;
    Wing(time, (ULONG)(((ULONGLONG)left * step) >> 15), step, m_WingLength, -1, acc);
    ULONG h = (ULONG)(((ULONGLONG)right * step) >> 15);
    if (right == 0) h += step;
    Wing(time + kOneFrame, h, step, m_WingLength - 1, +1, acc);
}

// The sum scaled by the gain and clamped. A quarter sum past `limit` clamps whatever its exact
// product, so it is cut to the limit first and the product fits 32 bits.
static inline SHORT Scaled(LONG sum, USHORT gain, LONG limit) {
    LONG x = sum >> 2;
    x = x > limit ? limit : x < -limit ? -limit : x;
    LONG v = (x * (LONG)gain) >> 13;
    return (SHORT)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void SrcConverter::Emit(const LONG* acc, ULONG frame) {
    if (m_Channels == 2) {
        m_pOut[frame * 2] = Scaled(acc[0], m_Gain, m_SumLimit);
        m_pOut[frame * 2 + 1] = Scaled(acc[1], m_Gain, m_SumLimit);
        return;
    }
    for (ULONG ch = 0; ch < m_Channels; ++ch) m_pOut[frame * m_Channels + ch] = Scaled(acc[ch], m_Gain, m_SumLimit);
}

// Outputs converting up one after another while their eight frames lie in the call's input, each as
// the step in SrcUp() would make it; the call's last output is left to that step, which settles what
// the call consumed. Returns the outputs produced so far.
ULONG SrcConverter::UpRun(ULONG produced, ULONG outFrames, ULONG end, const Staged& from) {
    ULONG t = m_Time;
    const ULONG step = m_TimeStep;
    const LONGLONG top = (LONGLONG)from.first + from.count;
    if ((LONGLONG)(t >> 15) < from.first + 3 || produced + 1 >= outFrames) return produced;
    // The bounds an output's time must stay below rise with it: the run is the count of steps below
    // the lowest (no wrap of 32 bits, its frame before `end`, its last frame in the input), cut short
    // at an output that falls on a frame, which the step in SrcUp() makes.
    ULONGLONG below = 0x100000000ull - 4 * kOneFrame;
    below = std::min(below, (ULONGLONG)end << 15);
    below = std::min(below, top >= 5 ? (ULONGLONG)(top - 4) << 15 : 0);
    ULONG outputs = StepsBelow(t, below, step);
    outputs = std::min(outputs, outFrames - 1 - produced);
    const UpKernel k = UpKernelOf(m_pPhaseTable, m_pPhasePoints, m_WingLength, m_SumLimit, m_Gain);
    const SHORT* in = from.frames;
    const ULONG first = (ULONG)(from.first + 3);  // output frame a reads frames[a - first .. a - first + 7]
    SHORT* out = m_pOut + produced * m_Channels;
    ULONG i = 0;
    if (m_Channels == 1) {
        // Four, then two at a time, scaled together.
        auto offFrames = [&](ULONG at, ULONG count) {
            for (ULONG j = 0; j < count; ++j, at += step)
                if ((at & 0x7FFF) == 0) return false;
            return true;
        };
        for (; i + 4 <= outputs && offFrames(t, 4); i += 4, t += 4 * step) {
            ULONGLONG quad = ScaledQuad(k.MonoLanes(t, in + ((t >> 15) - first)),
                                        k.MonoLanes(t + step, in + (((t + step) >> 15) - first)),
                                        k.MonoLanes(t + 2 * step, in + (((t + 2 * step) >> 15) - first)),
                                        k.MonoLanes(t + 3 * step, in + (((t + 3 * step) >> 15) - first)), k.sumLimit,
                                        k.gain);
            RtlCopyMemory(out + i, &quad, sizeof quad);
        }
        for (; i + 2 <= outputs && (t & 0x7FFF) != 0 && ((t + step) & 0x7FFF) != 0; i += 2, t += 2 * step) {
            ULONG pair = ScaledPair(k.MonoLanes(t, in + ((t >> 15) - first)),
                                    k.MonoLanes(t + step, in + (((t + step) >> 15) - first)), k.sumLimit, k.gain);
            RtlCopyMemory(out + i, &pair, sizeof pair);
        }
        for (; i < outputs && (t & 0x7FFF) != 0; ++i, t += step) out[i] = k.Mono(t, in + ((t >> 15) - first));
    } else {
        for (; i < outputs && (t & 0x7FFF) != 0; ++i, t += step) {
            ULONG pair = k.Stereo(t, in + ((t >> 15) - first) * 2);
            RtlCopyMemory(out + 2 * i, &pair, sizeof pair);
        }
    }
    m_Time = t;
    return produced + i;
}

void SrcConverter::SrcUp(PULONG pInFrames, PULONG pOutFrames) {
    ULONG start = m_Time >> 15;
    ULONG end = start + *pInFrames;
    ULONG produced = 0;
    ULONG cur = start;
    alignas(16) SHORT staged[(kHistoryFrames + 8) * 2];
    Staged early{staged, 0, 0};
    if (m_pPhaseTable && (m_Channels == 1 || m_Channels == 2)) early = StageStart(staged, 0, 8);
    while (cur < end && produced < *pOutFrames) {
        if (m_pPhaseTable && (m_Channels == 1 || m_Channels == 2)) {
            produced = UpRun(produced, *pOutFrames, end, early);
            produced = UpRun(produced, *pOutFrames, end, Input());
            cur = m_Time >> 15;
            if (cur >= end) break;
        }
        // Frames a - 3 .. a + 4 around output frame a: read from the input when all of them lie in it,
        // else gathered as the filter would read them.
        if (m_pPhaseTable && (m_Channels == 1 || m_Channels == 2) && (m_Time & 0x7FFF) != 0) {
            ULONGLONG lowest = (ULONGLONG)(m_Time >> 15) - 3;
            const SHORT* frames;
            alignas(16) SHORT window[2 * 2 * kChunk];
            if ((m_Time >> 15) >= m_HistoryFrames + 3 && lowest + 8 <= (ULONGLONG)m_HistoryFrames + m_InFrames &&
                m_Time <= 0xFFFFFFFFu - 4 * kOneFrame) {
                frames = m_pIn + (ULONG)(lowest - m_HistoryFrames) * m_Channels;
            } else {
                if (m_Time >= 3 * kOneFrame && m_Time <= 0xFFFFFFFFu - 4 * kOneFrame) {
                    GatherFrames((m_Time >> 15) - 3, 2 * kChunk, window);
                } else {  // indices wrap around as the filter's frame times do
                    for (ULONG k = 0; k < 2 * kChunk; ++k) {
                        const SHORT* frame = VirtualFrame((m_Time + (k - 3) * kOneFrame) >> 15);
                        for (ULONG ch = 0; ch < m_Channels; ++ch) window[k * m_Channels + ch] = frame[ch];
                    }
                }
                frames = window;
            }
            const UpKernel k = UpKernelOf(m_pPhaseTable, m_pPhasePoints, m_WingLength, m_SumLimit, m_Gain);
            if (m_Channels == 2) {
                ULONG pair = k.Stereo(m_Time, frames);
                RtlCopyMemory(m_pOut + produced * 2, &pair, sizeof pair);
            } else {
                m_pOut[produced] = k.Mono(m_Time, frames);
            }
        } else {
            Filter(m_Time, kOneFrame, m_Acc);
            Emit(m_Acc, produced);
        }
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
    alignas(16) SHORT staged[(kHistoryFrames + 3 * kMaxDownRowPoints) * 2], stagedEnd[3 * kMaxDownRowPoints * 2];
    Staged early{staged, 0, 0}, late{stagedEnd, 0, 0};
    if (m_pDownTable && (m_Channels == 1 || m_Channels == 2)) {
        early = StageStart(staged, m_RowPoints - 1, 2 * m_RowPoints);
        late = StageEnd(stagedEnd, 2 * m_RowPoints, m_RowPoints);
    }
    while (count < *pInFrames && produced < *pOutFrames) {
        if (m_pDownTable && (m_Channels == 1 || m_Channels == 2)) {
            produced = DownRun(produced, *pOutFrames, &count, *pInFrames, early);
            produced = DownRun(produced, *pOutFrames, &count, *pInFrames, Input());
            produced = DownRun(produced, *pOutFrames, &count, *pInFrames, late);
            if (count >= *pInFrames) break;
        }
        ULONG a = m_Time >> 15;
        ULONG b = (m_Time + m_TimeStep) >> 15;
        count += 1;
        if (b - a > 1) count += b - a - 1;
        if (m_pDownTable && (m_Channels == 1 || m_Channels == 2)) {
            DownOutput(m_Time, m_pOut + produced * m_Channels, late);
        } else {
            Filter(m_Time, m_FilterStep, m_Acc);
            Emit(m_Acc, produced);
        }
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
    if (consumed >= m_HistoryFrames && (ULONGLONG)consumed + m_HistoryFrames <= (ULONGLONG)m_HistoryFrames + m_InFrames) {
        RtlCopyMemory(m_pHistory, m_pIn + (consumed - m_HistoryFrames) * m_Channels,
                      m_HistoryFrames * m_Channels * sizeof(SHORT));
        return 0;
    }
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
