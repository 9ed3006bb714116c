// Formats of the wave filter: the intersection of a client's data range with a pin, and the check
// of every format a client opens a stream with.
#include <cstring>

#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/wavemini.h"

namespace {

constexpr ULONG kFormatExSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82
constexpr ULONG kExtensibleSize = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
constexpr ULONG kDsoundSize = sizeof(KSDATAFORMAT) + 8 + sizeof(WAVEFORMATEX);       // 90

void Message(const char* text) {
    DbgPrint("Umo740WaveMini: ");
    DbgPrint("%s", text);
    DbgPrint("\n");
}

bool IsWildcard(const GUID& g) { return IsEqualGUID(g, GUID_NULL); }

// The channel-mask rule of extensible formats, by the configured speaker count.
bool MaskFits(const WAVEFORMATEXTENSIBLE* w) {
    const USHORT channels = w->Format.nChannels;
    const ULONG mask = w->dwChannelMask;
    if (channels == 1) return mask == KSAUDIO_SPEAKER_MONO;
    if (channels == 2) return mask == KSAUDIO_SPEAKER_STEREO;
    if (channels == 4) return (gwFourSPK == 4 || gwFourSPK == 6) && mask == KSAUDIO_SPEAKER_QUAD;
    if (channels == 6) return gwFourSPK == 6 && mask == KSAUDIO_SPEAKER_5POINT1;
    return true;
}

const char* MaskMessage(bool dsound) {
    if (dsound) return "[TestDataFormat] Channel Mask error!\n";
    if (gwFourSPK == 4) return "[UMo740WaveMini::TestDataFormat] Fail on test Channel Mask!\n";
    if (gwFourSPK == 6) return "[UMo740WaveMini::TestDataFormat] Fail on Channel Mask!\n";
    return "[UMo740WaveMini:: TestDataFormat] Fail on Channel Mask!\n";
}

bool IsAc3(const WAVEFORMATEX* w) {
    return w->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF && w->wBitsPerSample == 16 && w->nChannels == 2 &&
           w->nSamplesPerSec == 48000;
}

// The PCM tests of the WAVEFORMATEX and DirectSound branches on the wave format at `offset`.
NTSTATUS TestPcm(PKSDATAFORMAT Format, ULONG offset, bool dsound) {
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<PUCHAR>(Format) + offset);
    const char* notSupported = dsound ? "UmoADWDM---> Format not support\n" : "UmoADWDM---> WaveOut Format not support\n";
    if (w->wFormatTag == WAVE_FORMAT_PCM && w->nChannels <= 2) {
        if ((w->wBitsPerSample == 8 || w->wBitsPerSample == 16) && (w->nChannels == 1 || w->nChannels == 2) &&
            w->nSamplesPerSec == 48000)
            return STATUS_SUCCESS;
        Message(notSupported);
        return STATUS_INVALID_PARAMETER;
    }
    if (w->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return STATUS_SUCCESS;
    if (Format->FormatSize < offset + sizeof(WAVEFORMATEXTENSIBLE)) {
        Message(dsound ? "[TestDataFormat] Invalid FormatSize!\n"
                       : "[Umo740WaveMini::TestDataFormat] WaveExtensible Invalid FormatSize!\n");
        return STATUS_INVALID_PARAMETER;
    }
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w);
    if (!IsEqualGUID(x->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) || x->Format.cbSize < 22) {
        Message("[TestDataFormat] Unsupported WAVEFORMATEXTENSIBLE!\n");
        return STATUS_INVALID_PARAMETER;
    }
    if (!MaskFits(x)) {
        Message(MaskMessage(dsound));
        return STATUS_INVALID_PARAMETER;
    }
    if ((w->wBitsPerSample == 8 || w->wBitsPerSample == 16) && w->nSamplesPerSec == 48000) return STATUS_SUCCESS;
    Message("UmoADWDM---> Format not support\n");
    return STATUS_INVALID_PARAMETER;
}

// Rates a stream can run at: the channels' own 48 kHz and the capture converter's rates.
bool IsStreamRate(ULONG rate) {
    return rate == 48000 || rate == 44100 || rate == 32000 || rate == 22050 || rate == 11025 || rate == 8000;
}

// Whatever path accepted a format, the stream reads its wave format: it must be there and describe
// frames the stream can carry, so no later division by the frame size or the rate can fail.
bool UsableWaveFormat(PKSDATAFORMAT Format, BOOLEAN Capture) {
    const ULONG offset = WaveFormatOffset(Format);
    if (Format->FormatSize < offset + sizeof(WAVEFORMATEX)) return false;
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<PUCHAR>(Format) + offset);
    if (w->wFormatTag != WAVE_FORMAT_PCM && w->wFormatTag != WAVE_FORMAT_EXTENSIBLE &&
        w->wFormatTag != WAVE_FORMAT_DOLBY_AC3_SPDIF)
        return false;
    const USHORT c = w->nChannels;
    if (Capture ? c != 1 && c != 2 : c != 1 && c != 2 && c != 4 && c != 6) return false;
    if (w->wBitsPerSample != 8 && w->wBitsPerSample != 16) return false;
    if (!IsStreamRate(w->nSamplesPerSec)) return false;
    return w->nBlockAlign == c * w->wBitsPerSample / 8;
}

}  // namespace

ULONG WaveFormatOffset(const KSDATAFORMAT* Format) {
    return IsEqualGUID(Format->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND) ? sizeof(KSDATAFORMAT) + 8
                                                                         : sizeof(KSDATAFORMAT);
}

NTSTATUS CUmo740Wave::TestDataFormat(PKSDATAFORMAT Format, BOOLEAN Capture) {
    PAGED_CODE();
    if (!Format || Format->FormatSize < sizeof(KSDATAFORMAT)) return STATUS_INVALID_PARAMETER;
    if (!IsEqualGUID(Format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) return STATUS_INVALID_PARAMETER;
    const bool ac3 = IsEqualGUID(Format->SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF);
    if (!ac3 && !IsEqualGUID(Format->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return STATUS_INVALID_PARAMETER;
    const bool formatEx = IsEqualGUID(Format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
    const bool dsound = IsEqualGUID(Format->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    const ULONG offset = WaveFormatOffset(Format);
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<PUCHAR>(Format) + offset);
    NTSTATUS status = STATUS_SUCCESS;
    if (ac3 && (formatEx || dsound)) {
        // A DirectSound format holds its buffer description before the wave format.
        if (Format->FormatSize < (dsound ? kDsoundSize : kFormatExSize) || !IsAc3(w)) {
            Message(dsound ? "[UMo740WaveMini:: TestDataFormat] Test Ac3 DSOUD format fail\n"
                           : "[UMo740WaveMini:: TestDataFormat] Test Ac3 Waveout format fail\n");
            return STATUS_INVALID_PARAMETER;
        }
    } else if (!ac3 && formatEx) {
        if (Format->FormatSize < kFormatExSize) {
            Message("[UMo740WaveMini::TestDataFormat] WaveOut Invalid FormatSize!\n");
            return STATUS_INVALID_PARAMETER;
        }
        status = TestPcm(Format, offset, false);
    } else if (!ac3 && dsound) {
        if (Format->FormatSize < kDsoundSize) {
            Message("[TestDataFormat] Invalid FormatSize!\n");
            return STATUS_INVALID_PARAMETER;
        }
        status = TestPcm(Format, offset, true);
    }
    if (NT_SUCCESS(status) && !UsableWaveFormat(Format, Capture)) {
        Message("UmoADWDM---> Format not support\n");
        status = STATUS_INVALID_PARAMETER;
    }
    return status;
}

NTSTATUS CUmo740Wave::DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                            ULONG OutputBufferLength, PVOID ResultantFormat,
                                            PULONG ResultantFormatLength) {
    PAGED_CODE();
    if (PinId == 4) {
        if (!IsEqualGUID(DataRange->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) && !IsWildcard(DataRange->MajorFormat))
            return STATUS_NO_MATCH;
        if (!IsEqualGUID(DataRange->SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) && !IsWildcard(DataRange->SubFormat))
            return STATUS_NO_MATCH;
        ULONG size;
        GUID specifier;
        if (IsEqualGUID(DataRange->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) || IsWildcard(DataRange->Specifier)) {
            size = kFormatExSize;
            specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        } else if (IsEqualGUID(DataRange->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND)) {
            size = kDsoundSize;
            specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
        } else {
            return STATUS_NO_MATCH;
        }
        *ResultantFormatLength = size;
        if (OutputBufferLength == 0) return STATUS_BUFFER_OVERFLOW;
        if (OutputBufferLength < size) return STATUS_BUFFER_TOO_SMALL;
        auto* result = static_cast<PUCHAR>(ResultantFormat);
        KSDATAFORMAT header = {size, 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, specifier};
        std::memcpy(result, &header, sizeof header);
        ULONG at = sizeof header;
        if (size == kDsoundSize) {
            std::memset(result + at, 0, 8);
            at += 8;
        }
        WAVEFORMATEX w = {WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 192000, 4, 16, 0};
        std::memcpy(result + at, &w, sizeof w);
        return STATUS_SUCCESS;
    }
    // The bridge pins carry analog signals only: nothing to intersect.
    if (PinId != 0 && PinId != 2) return STATUS_NO_MATCH;
    *ResultantFormatLength = kExtensibleSize;
    if (OutputBufferLength == 0) return STATUS_BUFFER_OVERFLOW;
    if (OutputBufferLength < kExtensibleSize) return STATUS_BUFFER_TOO_SMALL;
    const auto* own = reinterpret_cast<const KSDATARANGE_AUDIO*>(MatchingDataRange);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f;
    std::memcpy(&f.DataFormat, MatchingDataRange, sizeof(KSDATAFORMAT));
    f.DataFormat.FormatSize = kExtensibleSize;
    WAVEFORMATEX& w = f.WaveFormatExt.Format;
    w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.nChannels = PinId == 2 ? gwFourSPK : 2;
    w.nSamplesPerSec = own->MaximumSampleFrequency;
    w.wBitsPerSample = (WORD)own->MaximumBitsPerSample;
    w.nBlockAlign = (WORD)(w.wBitsPerSample * w.nChannels / 8);
    w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
    w.cbSize = 22;
    f.WaveFormatExt.Samples.wValidBitsPerSample = w.wBitsPerSample;
    f.WaveFormatExt.dwChannelMask = PinId == 2 ? gdwSpeakerMask : KSAUDIO_SPEAKER_STEREO;
    f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.SampleSize = w.nBlockAlign;
    std::memcpy(ResultantFormat, &f, sizeof f);
    return STATUS_SUCCESS;
}
