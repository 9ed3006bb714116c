// The polyphase resampler: history frames kept between calls, 32 taps per output sample and channel,
// the phase stepping through the rows, gain and clamping in integer arithmetic.
#include "mirrow/driver/ratecvt.h"

#include <cstring>

namespace {
constexpr ULONG kConverterTag = MakePoolTag("Wdm ");

bool IsConverterRate(ULONG rate) {
    return rate == 48000 || rate == 44100 || rate == 32000 || rate == 22050 || rate == 11025 || rate == 8000;
}

// One output frame from the Taps frames at `in`.
void FilterFrame(const ResamplerState* r, const UCHAR* in, UCHAR* out, ULONG blockAlign) {
    const bool wide = r->Format >= 2;
    const ULONG channels = (r->Format & 1) ? 2 : 1;
    const SHORT* row = r->Coefficients + r->Phase * kConverterTaps;
    for (ULONG c = 0; c < channels; ++c) {
        LONG acc = 0;
        for (ULONG t = 0; t < r->Taps; ++t) {
            const UCHAR* frame = in + t * blockAlign;
            LONG x;
            if (wide) {
                SHORT s;
                std::memcpy(&s, frame + 2 * c, 2);
                x = s;
            } else {
                x = frame[c];
            }
            acc += (row[t] * x) >> 10;
        }
        LONG y = ((LONG)r->GainNum * acc) / (LONG)r->GainDen;
        y >>= 5;
        if (wide) {
            if (y > 32767) y = 32767;
            if (y < -32768) y = -32768;
            SHORT s = (SHORT)y;
            std::memcpy(out + 2 * c, &s, 2);
        } else {
            out[c] = (UCHAR)(y < 0 ? 0 : y > 255 ? 255 : y);
        }
    }
}

// Returns the output frames; keeps what the next call still needs as history.
ULONG Filter(ResamplerState* r, ULONG blockAlign) {
    ULONG available = r->HistoryFrames + r->NewFrames;
    auto* in = static_cast<PUCHAR>(r->InBuffer);
    auto* out = static_cast<PUCHAR>(r->OutBuffer);
    ULONG produced = 0;
    while (available >= r->Taps) {
        FilterFrame(r, in, out + produced * blockAlign, blockAlign);
        ++produced;
        r->Phase += r->Step;
        while (r->Phase >= r->PhaseCount) {
            r->Phase -= r->PhaseCount;
            in += blockAlign;
            --available;
        }
    }
    r->HistoryFrames = available;
    std::memmove(r->InBuffer, in, available * blockAlign);
    return produced;
}

void FreeState(ResamplerState* r) {
    if (r->OutBuffer) ExFreePoolWithTag(r->OutBuffer, kConverterTag);
    if (r->InBuffer) ExFreePoolWithTag(r->InBuffer, kConverterTag);
    ExFreePoolWithTag(r, kConverterTag);
}

}  // namespace

ULONG RateConverterOpen(RateConverterBlock* Block) {
    const ConverterRatio* ratio = FindConverterRatio(Block->OutputRate);
    if (!IsConverterRate(Block->InputRate) || !IsConverterRate(Block->OutputRate) ||
        Block->InputRate == Block->OutputRate || Block->InputRate != 48000 || !ratio)
        return 1;
    auto* r = static_cast<ResamplerState*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ResamplerState), kConverterTag));
    if (!r) return 1;
    std::memset(r, 0, sizeof *r);
    r->OutBuffer = ExAllocatePoolWithTag(NonPagedPool, Block->BufferSize, kConverterTag);
    if (r->OutBuffer) r->InBuffer = ExAllocatePoolWithTag(NonPagedPool, Block->BufferSize, kConverterTag);
    if (!r->OutBuffer || !r->InBuffer) {
        FreeState(r);
        return 1;
    }
    r->NewFrames = 0;
    r->OutRate = Block->OutputRate;
    r->InRate = Block->InputRate;
    r->Format = (USHORT)(((Block->Flags & kConverterFlag16Bit) ? 2 : 0) + ((Block->Flags & kConverterFlagStereo) ? 1 : 0));
    r->Phase = 0;
    r->Taps = kConverterTaps;
    r->HistoryFrames = 0;
    r->Step = ratio->Step;
    r->PhaseCount = ratio->PhaseCount;
    r->GainNum = ratio->GainNum;
    r->GainDen = ratio->GainDen;
    r->Coefficients = ratio->Coefficients;
    Block->Resampler = r;
    return 0;
}

USHORT RateConverterRun(RateConverterBlock* Block, PUCHAR Input, USHORT Bytes) {
    ResamplerState* r = Block->Resampler;
    const ULONG align = Block->BlockAlign;
    if (!r || !align) return 0;
    // The history and the new frames must fit the work buffer; frames beyond it are not taken.
    ULONG room = Block->BufferSize - r->HistoryFrames * align;
    ULONG bytes = Bytes < room ? Bytes : room;
    r->NewFrames = bytes / align;
    std::memcpy(static_cast<PUCHAR>(r->InBuffer) + r->HistoryFrames * align, Input, r->NewFrames * align);
    ULONG frames = Filter(r, align);
    ULONG out = frames * align;
    std::memcpy(Block->Output, r->OutBuffer, out);
    return (USHORT)out;
}

void RateConverterClose(RateConverterBlock* Block) {
    if (!Block->Resampler) return;
    FreeState(Block->Resampler);
    Block->Resampler = nullptr;
}
