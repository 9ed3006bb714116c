// The wave helper's format operations: the intersection with a client's data range, validation, and
// the programming of rate, resolution and channel count with the old settings restored on failure.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/wvhlpr.h"

static const char STR_MODULENAME[] = "ZEB wvhlpr: ";
static const char STR_FILENAME[] = "wvhlpr";

namespace {

constexpr ULONG kResultSize = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);  // 104
constexpr ULONG kMinimumFormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82
constexpr ULONG kConvertedRate = 44100;  // the only rate the converter carries
// Codec rate registers (indices).
constexpr ULONG kFrontDacRate = 0x16, kSurroundDacRate = 0x17, kLfeDacRate = 0x18, kAdcRate = 0x19;

bool IsPcmAudio(const KSDATAFORMAT* p) {
    return IsEqualGUID(p->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) && IsEqualGUID(p->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) &&
           IsEqualGUID(p->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
}

// Format checks that programming and validation share.
NTSTATUS CheckFormat(const KSDATAFORMAT* pFormat) {
    if (!IsPcmAudio(pFormat)) {
        DERR("Invalid format type!");
        return STATUS_INVALID_PARAMETER;
    }
    if (pFormat->FormatSize < kMinimumFormatSize) {
        DERR("Invalid FormatSize!");
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// The entry equal to `want` among the supported ones, else the last (highest) supported; -1 for none.
template <class T>
int ScanSupported(const T* table, const BOOL* supported, int count, ULONG want) {
    int last = -1;
    for (int i = 0; i < count; ++i) {
        if (!supported[i]) continue;
        last = i;
        if (table[i] == want) break;
    }
    return last;
}

const WAVEFORMATEX* WaveOf(const KSDATAFORMAT* pFormat) { return reinterpret_cast<const WAVEFORMATEX*>(pFormat + 1); }

ULONG ChannelMask(ULONG ulChannels) {
    switch (ulChannels) {
    case 2: return KSAUDIO_SPEAKER_STEREO;
    case 4: return KSAUDIO_SPEAKER_QUAD;
    case 6: return KSAUDIO_SPEAKER_5POINT1;
    default: return 0;
    }
}

}  // namespace

PZEBDMACHANNEL CWaveHelper::DmaChannel(ULONG PinId) const { return m_ppDmaChannels ? m_ppDmaChannels[PinId] : nullptr; }

BOOL CWaveHelper::IsRateSupported(ULONG PinId, ULONG Rate) {
    return PinId == WAVEPIN_WAVEOUT ? m_pCodec->IsDacRateSupported(Rate) : m_pCodec->IsAdcRateSupported(Rate);
}

NTSTATUS CWaveHelper::MatchSampleRate(ULONG PinId, ULONG MaxRate, ULONG MinRate, PULONG pRate) {
    if (PinId > WAVEPIN_WAVEIN) return STATUS_NO_MATCH;
    if (IsRateSupported(PinId, MaxRate)) {
        *pRate = MaxRate;
        return STATUS_SUCCESS;
    }
    // The converter is offered only for the rate that programming can then give it.
    PZEBDMACHANNEL pChannel = DmaChannel(PinId);
    if (MaxRate == kConvertedRate && pChannel) {
        BOOL bSpdif = FALSE;
        if (PinId == WAVEPIN_WAVEOUT) m_pCodec->IsSpdifEnabled(&bSpdif);
        if (!bSpdif) {
            NTSTATUS ntStatus = PinId == WAVEPIN_WAVEOUT ? pChannel->SetSampleRates(MaxRate, 48000)
                                                         : pChannel->SetSampleRates(48000, MaxRate);
            if (NT_SUCCESS(ntStatus)) {
                *pRate = MaxRate;
                return STATUS_SUCCESS;
            }
        }
    }
    bool bFound = false;
    for (int i = 0; i < WAVE_SAMPLE_RATES && WaveSampleRates[i] <= MaxRate; ++i)
        if (WaveSampleRates[i] >= MinRate && m_bRateSupported[PinId][i]) {
            *pRate = WaveSampleRates[i];
            bFound = true;
        }
    if (!bFound) {
        DOUT(DBG_WARNING, ("No matching sample rate found! (Looking for %d to %dHz", (int)MinRate, (int)MaxRate));
        return STATUS_NO_MATCH;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::MatchBitResolution(ULONG PinId, ULONG MaxBits, ULONG MinBits, PULONG pBits) {
    bool bFound = false;
    for (int i = 0; i < WAVE_BIT_RESOLUTIONS && WaveBitResolutions[i] <= MaxBits; ++i)
        if (WaveBitResolutions[i] >= MinBits && m_bBitsSupported[PinId][i]) {
            *pBits = WaveBitResolutions[i];
            bFound = true;
        }
    if (!bFound) {
        DOUT(DBG_WARNING, ("No matching bit resolution found!"));
        return STATUS_NO_MATCH;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::MatchChannelCount(ULONG PinId, ULONG MaxChannels, PULONG pChannels) {
    for (int i = WAVE_CHANNEL_COUNTS - 1; i >= 0; --i)
        if (WaveChannelCounts[i] <= MaxChannels && m_bChannelsSupported[PinId][i]) {
            *pChannels = WaveChannelCounts[i];
            return STATUS_SUCCESS;
        }
    DOUT(DBG_STREAM, ("No matching number of channels found! (Wanted %d)", (int)MaxChannels));
    return STATUS_NO_MATCH;
}

NTSTATUS CWaveHelper::DataRangeIntersection(ULONG PinId, PKSDATARANGE pClientRange, ULONG OutputBufferLength,
                                            PVOID pResultantFormat, PULONG pResultantFormatLength) {
    PAGED_CODE();
    if (PinId > WAVEPIN_WAVEIN) {
        DERR("Invalid pin for data range intersection!");
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_bPinSupported[PinId]) {
        DOUT(DBG_WARNING, ("Pin not activated in this codec."));
        return STATUS_NO_MATCH;
    }
    if (!IsPcmAudio(pClientRange) || pClientRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) {
        DERR("Invalid format type!");
        return STATUS_NO_MATCH;
    }
    *pResultantFormatLength = kResultSize;
    if (!pResultantFormat) return STATUS_BUFFER_OVERFLOW;
    if (OutputBufferLength < kResultSize) return STATUS_BUFFER_TOO_SMALL;

    const auto* pRange = reinterpret_cast<const KSDATARANGE_AUDIO*>(pClientRange);
    auto* pResult = static_cast<PKSDATAFORMAT_WAVEFORMATEXTENSIBLE>(pResultantFormat);
    pResult->DataFormat.FormatSize = kResultSize;
    pResult->DataFormat.Flags = 0;
    pResult->DataFormat.SampleSize = 0;
    pResult->DataFormat.Reserved = 0;
    pResult->DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    pResult->DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    pResult->DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEXTENSIBLE& w = pResult->WaveFormatExt;

    ULONG ulRate = 0;
    NTSTATUS ntStatus =
        MatchSampleRate(PinId, pRange->MaximumSampleFrequency, pRange->MinimumSampleFrequency, &ulRate);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_STREAM, ("No Sample Rate match found! (Looking for %dHz to %dHz)",
                          (int)pRange->MinimumSampleFrequency, (int)pRange->MaximumSampleFrequency));
        return ntStatus;
    }
    w.Format.nSamplesPerSec = ulRate;

    ULONG ulBits = 0;
    ntStatus = MatchBitResolution(PinId, pRange->MaximumBitsPerSample, pRange->MinimumBitsPerSample, &ulBits);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_STREAM, ("No bit resolution match found! (Looking for %d to %d bits, got %d)",
                          (int)pRange->MinimumBitsPerSample, (int)pRange->MaximumBitsPerSample, (int)ulBits));
        return ntStatus;
    }
    w.Format.wBitsPerSample = (WORD)(ulBits <= 8 ? 8 : 16);
    w.Samples.wValidBitsPerSample = (WORD)ulBits;

    ULONG ulChannels = 0;
    ntStatus = MatchChannelCount(PinId, pRange->MaximumChannels, &ulChannels);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_STREAM, ("No channel match found! (Looking for %d max)", (int)pRange->MaximumChannels));
        return ntStatus;
    }
    ULONG ulLimit = ulChannels;
    switch (m_ChannelConfig.ActiveSpeakerPositions) {
    case KSAUDIO_SPEAKER_STEREO: ulLimit = 2; break;
    case KSAUDIO_SPEAKER_QUAD: ulLimit = 4; break;
    case KSAUDIO_SPEAKER_5POINT1: ulLimit = 6; break;
    default: break;
    }
    if (ulChannels > ulLimit) ulChannels = ulLimit;
    w.Format.nChannels = (WORD)ulChannels;
    w.dwChannelMask = ChannelMask(ulChannels);

    w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.Format.nBlockAlign = (WORD)(w.Format.wBitsPerSample * w.Format.nChannels / 8);
    w.Format.nAvgBytesPerSec = w.Format.nSamplesPerSec * w.Format.nBlockAlign;
    w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::ValidateDataFormat(ULONG PinId, PKSDATAFORMAT pFormat) {
    PAGED_CODE();
    NTSTATUS ntStatus = CheckFormat(pFormat);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    const WAVEFORMATEX* pWave = WaveOf(pFormat);
    ULONG ulValue = 0;
    if (!NT_SUCCESS(ntStatus = MatchSampleRate(PinId, pWave->nSamplesPerSec, pWave->nSamplesPerSec, &ulValue))) {
        DOUT(DBG_WARNING, ("No sample rate match found."));
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = MatchBitResolution(PinId, pWave->wBitsPerSample, pWave->wBitsPerSample, &ulValue))) {
        DOUT(DBG_WARNING, ("No bit resolution match found."));
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = MatchChannelCount(PinId, pWave->nChannels, &ulValue))) {
        DOUT(DBG_WARNING, ("No number of channel match found."));
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::ProgramDataFormat(ULONG PinId, PKSDATAFORMAT pFormat, PBOOL pUseSoftwareSrc,
                                        PULONG pSrcRate) {
    PAGED_CODE();
    NTSTATUS ntStatus = CheckFormat(pFormat);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    const WAVEFORMATEX* pWave = WaveOf(pFormat);

    // Each failed step puts back what the steps before it changed, newest first.
    ULONG oldRate = m_ulSampleRate[PinId & 1];
    auto restoreRate = [&]() -> NTSTATUS {
        ULONG rate = oldRate;
        NTSTATUS s = ProgramSampleRate(PinId, &rate, pUseSoftwareSrc, pSrcRate);
        if (!NT_SUCCESS(s)) {
            DERR("Failed to restore the sample rate!");
            return s;
        }
        return STATUS_NO_MATCH;
    };
    ULONG ulRate = pWave->nSamplesPerSec;
    if (!NT_SUCCESS(ProgramSampleRate(PinId, &ulRate, pUseSoftwareSrc, pSrcRate))) {
        DOUT(DBG_STREAM, ("No sample rate match found for %d.", (int)pWave->nSamplesPerSec));
        return restoreRate();
    }

    ULONG oldBits = m_ulBitResolution[PinId & 1];
    auto restoreBits = [&]() -> NTSTATUS {
        ULONG bits = oldBits;
        NTSTATUS s = ProgramBitResolution(PinId, &bits);
        if (!NT_SUCCESS(s)) {
            DERR("Failed to restore the bit resolution!");
            return s;
        }
        return restoreRate();
    };
    ULONG ulBits = pWave->wBitsPerSample;
    if (ProgramBitResolution(PinId, &ulBits) != STATUS_SUCCESS) {
        DOUT(DBG_WARNING, ("No bit resolution match found for %d.", (int)ulBits));
        return restoreBits();
    }

    ULONG oldChannels = m_ulChannels[PinId & 1];
    ULONG ulChannels = pWave->nChannels;
    if (ProgramChannelCount(PinId, &ulChannels) != STATUS_SUCCESS) {
        DOUT(DBG_WARNING, ("No number of channel match found."));
        ULONG channels = oldChannels;
        NTSTATUS s = ProgramChannelCount(PinId, &channels);
        if (!NT_SUCCESS(s)) {
            DERR("Failed to restore the number of channels!");
            return s;
        }
        return restoreBits();
    }
    DOUT(DBG_STREAM, ("Data format programmed: %dHz, %d bits, %d channels", (int)pWave->nSamplesPerSec,
                      (int)pWave->wBitsPerSample, (int)pWave->nChannels));
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::ProgramSampleRate(ULONG PinId, PULONG pRate, PBOOL pUseSoftwareSrc, PULONG pSrcRate) {
    if (pUseSoftwareSrc) {
        *pUseSoftwareSrc = FALSE;
        *pSrcRate = 48000;
    }
    if (PinId > WAVEPIN_WAVEIN) {
        DERR("Unknown pin!");
        return STATUS_UNSUCCESSFUL;
    }
    if (*pRate > 48000) {
        *pRate = 48000;
        return STATUS_NO_MATCH;
    }
    PZEBDMACHANNEL pChannel = DmaChannel(PinId);
    NTSTATUS ntStatus = pChannel ? pChannel->SetSampleRates(48000, 48000) : STATUS_SUCCESS;
    const ULONG ulRate = *pRate;
    const bool bCodecRate = IsRateSupported(PinId, ulRate) != FALSE;

    if (PinId == WAVEPIN_WAVEOUT && bCodecRate) {
        PCODEC_DESCRIPTION pDesc = m_pCodec->GetCodecDescription();
        if (pDesc->Feature[FEATURE_VARIABLE_SAMPLE_RATE]) {
            if (!NT_SUCCESS(ntStatus = m_pCodec->WriteCodec(kFrontDacRate, (USHORT)ulRate))) {
                DOUT(DBG_ERR, ("Couldn't program %d into front dac", (int)ulRate));
                return ntStatus;
            }
            if (pDesc->Feature[FEATURE_SURROUND]) {
                if (!NT_SUCCESS(ntStatus = m_pCodec->WriteCodec(kSurroundDacRate, (USHORT)ulRate))) {
                    DOUT(DBG_ERR, ("Couldn't program %d into surround dac", (int)ulRate));
                    return ntStatus;
                }
                if (pDesc->Feature[FEATURE_CENTER_LFE] &&
                    !NT_SUCCESS(ntStatus = m_pCodec->WriteCodec(kLfeDacRate, (USHORT)ulRate))) {
                    DOUT(DBG_ERR, ("Couldn't program %d into c_lfe dac", (int)ulRate));
                    return ntStatus;
                }
            }
        }
        *pRate = ulRate;
    } else if (PinId == WAVEPIN_WAVEIN && bCodecRate) {
        if (!NT_SUCCESS(ntStatus = m_pCodec->WriteCodec(kAdcRate, (USHORT)ulRate))) return ntStatus;
        *pRate = ulRate;
        ntStatus = STATUS_SUCCESS;
    } else {
        BOOL bSpdif = FALSE;
        if (PinId == WAVEPIN_WAVEOUT) m_pCodec->IsSpdifEnabled(&bSpdif);
        if (bSpdif) {
            *pRate = 48000;
            ntStatus = STATUS_NO_MATCH;
        } else if (!pChannel || !pUseSoftwareSrc) {
            return STATUS_UNSUCCESSFUL;
        } else if (ulRate == kConvertedRate) {
            ntStatus = PinId == WAVEPIN_WAVEOUT ? pChannel->SetSampleRates(kConvertedRate, 48000)
                                                : pChannel->SetSampleRates(48000, kConvertedRate);
            if (NT_SUCCESS(ntStatus)) {
                *pUseSoftwareSrc = TRUE;
                DOUT(DBG_STREAM, ("Zebsamp using software src %d to %d", PinId == WAVEPIN_WAVEOUT ? 44100 : 48000,
                                  PinId == WAVEPIN_WAVEOUT ? 48000 : 44100));
            } else {
                if (PinId == WAVEPIN_WAVEOUT)
                    DOUT(DBG_STREAM, ("Couldn't program SRC rate!"));
                else
                    DERR("Couldn't program SRC wave in rate!");
                *pRate = 48000;
                *pUseSoftwareSrc = FALSE;
                ntStatus = STATUS_NO_MATCH;
            }
            *pSrcRate = kConvertedRate;
        } else {
            *pRate = 48000;
            ntStatus = STATUS_NO_MATCH;
        }
    }
    m_ulSampleRate[PinId] = *pRate;
    return ntStatus;
}

NTSTATUS CWaveHelper::ProgramBitResolution(ULONG PinId, PULONG pBits) {
    const int last = ScanSupported(WaveBitResolutions, m_bBitsSupported[PinId & 1], WAVE_BIT_RESOLUTIONS, *pBits);
    if (last < 0) {
        DERR("No minimum bit resolution found!");
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS ntStatus = STATUS_SUCCESS;
    if (WaveBitResolutions[last] != *pBits) {
        DOUT(DBG_WARNING, ("Requested bit resolution %d not supported. Using %d", (int)*pBits,
                           (int)WaveBitResolutions[last]));
        ntStatus = STATUS_NO_MATCH;
    }
    *pBits = m_ulBitResolution[PinId & 1] = WaveBitResolutions[last];
    return ntStatus;
}

NTSTATUS CWaveHelper::ProgramChannelCount(ULONG PinId, PULONG pChannels) {
    const int last = ScanSupported(WaveChannelCounts, m_bChannelsSupported[PinId & 1], WAVE_CHANNEL_COUNTS, *pChannels);
    if (last < 0) {
        DERR("No minimum number of channels found!");
        *pChannels = 0;
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (WaveChannelCounts[last] != *pChannels) {
        DOUT(DBG_WARNING, ("Requested number of channels (%d) not supported. Using %d", (int)*pChannels,
                           (int)WaveChannelCounts[last]));
        result = STATUS_NO_MATCH;
    }
    *pChannels = WaveChannelCounts[last];
    if (PinId != WAVEPIN_WAVEOUT) return result;

    ULONG ulControl = 0;
    NTSTATUS ntStatus = m_pController->ReadBMCtrl(GLOB_CNT, &ulControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get number of channels currently programmed!");
        return ntStatus;
    }
    ulControl &= ~(GLOB_CNT_PCM4 | GLOB_CNT_PCM6);
    if (*pChannels == 4) ulControl |= GLOB_CNT_PCM4;
    if (*pChannels == 6) ulControl |= GLOB_CNT_PCM6;
    ntStatus = m_pController->WriteBMCtrl(GLOB_CNT, ulControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set number of channels in controller!");
        return ntStatus;
    }
    m_ulChannels[WAVEPIN_WAVEOUT] = *pChannels;
    return result;
}
