// The wave filter's node properties, each aimed at one stream (the request's minor target): the
// stream volume with its balance turned into the channels' pan, the stream mute, and the rate of the
// stream's sample-rate converter.
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/wavemini.h"
#include "mirrow/driver/wavestrm.h"
#include "portcls/ksaudio.h"

namespace {

constexpr LONG kFloor = (LONG)0xFFA18000;  // -94.5 dB
constexpr ULONG kRenderVolume = 0, kPanNode = 2, kRenderSrc = 3, kRenderMute = 4, kCaptureSrc = 7,
                kCaptureVolume = 8, kCaptureMute = 9;

CUmo740WaveStream* StreamOf(PPCPROPERTY_REQUEST request) {
    if (request->Node == (ULONG)-1 || !request->MinorTarget) return nullptr;
    return static_cast<CUmo740WaveStream*>(static_cast<IMiniportWavePciStream*>(request->MinorTarget));
}

// The channel number of the request, or -2 when the instance cannot hold one.
LONG ChannelOf(PPCPROPERTY_REQUEST request) {
    if (!request->Instance || request->InstanceSize < sizeof(LONG)) return -2;
    return *static_cast<PLONG>(request->Instance);
}

bool ValueIsLong(PPCPROPERTY_REQUEST request) { return request->Value && request->ValueSize == sizeof(LONG); }
bool RoomForLong(PPCPROPERTY_REQUEST request) { return request->Value && request->ValueSize >= sizeof(LONG); }

// A volume level as a 12-bit attenuation (3/256 dB a step).
USHORT AttenuationOf(LONG v) {
    if (v <= kFloor) return 0xFFF;
    if (v >= 0) return 0;
    LONG a = (v >> 8) / -3;
    return (USHORT)(a > 0xFFF ? 0xFFF : a);
}

// A level of the pan node as a pan step.
USHORT PanStepOf(LONG v) {
    if (v <= kFloor) return 0x3F;
    if (v >= 0) return 0;
    LONG a = (v >> 14) / -3 + 10;
    return (USHORT)(a > 0x3F ? 0x3F : a);
}

// Every hardware step goes to the stream's main channel and then to its surround, middle and LFE
// channels as its speaker mode has them.
template <class Step>
void ForChannelSet(const CUmo740WaveStream& s, Step step) {
    step(s.Channel);
    if (s.SpeakerMode == 4 || s.SpeakerMode == 6) {
        step(s.SurroundLeftChannel);
        step(s.SurroundRightChannel);
    }
    if (s.SpeakerMode == 6) {
        step(s.MidChannel);
        step(s.LfeChannel);
    }
}

void ApplyVolume(CUmo740WaveStream& s) {
    const ULONG a0 = s.Attenuation[0], a1 = s.Attenuation[1];
    ULONG base, p;
    LONG sign;
    if (a1 < a0) {
        base = a1;
        p = a1 == 0xFFF ? 63 : ((a0 - a1) * 63) / (0xFFF - a1);
        sign = 1;
    } else {
        base = a0;
        p = a0 == 0xFFF ? 63 : ((a1 - a0) * 63) / (0xFFF - a0);
        sign = -1;
    }
    const LONG pan = sign * 25 * (LONG)(p & 0x3F);
    ForChannelSet(s, [pan](ULONG ch) { HwSetChannelPan(ch, pan); });
    ULONG att = base;
    if (att != 0xFFF) att = (gwMinChanGain * att) / 0xFFF;
    const ULONG volume = (att * 100) >> 6;
    ForChannelSet(s, [volume](ULONG ch) { HwSetChannelVolume(ch, volume); });
}

}  // namespace

NTSTATUS PropertyHandler_Volume(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    CUmo740WaveStream* s = StreamOf(PropertyRequest);
    const ULONG node = PropertyRequest->Node;
    const bool volume_node = node == kRenderVolume || node == kPanNode || node == kCaptureVolume;
    if (!s) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return volume_node ? BasicSupportHandler(PropertyRequest) : STATUS_NOT_FOUND;
    const LONG channel = ChannelOf(PropertyRequest);
    if (!volume_node || (channel != 0 && channel != 1)) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if (!RoomForLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
        *static_cast<PLONG>(PropertyRequest->Value) = node == kPanNode ? s->PanLevel[channel] : s->VolumeLevel[channel];
        PropertyRequest->ValueSize = sizeof(LONG);
        return STATUS_SUCCESS;
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
    const LONG v = *static_cast<PLONG>(PropertyRequest->Value);
    (node == kPanNode ? s->PanLevel : s->VolumeLevel)[channel] = v;
    s->Attenuation[channel] = AttenuationOf(s->VolumeLevel[channel]);
    s->PanAttenuation[channel] = PanStepOf(s->PanLevel[channel]);
    if (node == kPanNode) {
        const LONG pan = s->PanAttenuation[0] < s->PanAttenuation[1] ? -25 * (LONG)s->PanAttenuation[1]
                                                                      : 25 * (LONG)s->PanAttenuation[0];
        ForChannelSet(*s, [pan](ULONG ch) { HwSetChannelPan(ch, pan); });
    } else {
        ApplyVolume(*s);
    }
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_Mute(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    CUmo740WaveStream* s = StreamOf(PropertyRequest);
    const ULONG node = PropertyRequest->Node;
    if (!s || (node != kRenderMute && node != kCaptureMute)) return STATUS_INVALID_PARAMETER;
    const LONG channel = ChannelOf(PropertyRequest);
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if ((channel != 0 && channel != 1) || !RoomForLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
        *static_cast<PLONG>(PropertyRequest->Value) = s->MuteState[channel];
        PropertyRequest->ValueSize = sizeof(LONG);
        return STATUS_SUCCESS;
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest) ||
        (channel != 0 && channel != 1 && channel != -1))
        return STATUS_INVALID_PARAMETER;
    const LONG muted = *static_cast<PLONG>(PropertyRequest->Value);
    if (channel != 1) s->MuteState[0] = muted;
    if (channel != 0) s->MuteState[1] = muted;
    const ULONG att = (s->MuteState[0] == 0 || s->MuteState[1] == 0)
                          ? ((ULONG)(s->Attenuation[0] + s->Attenuation[1]) / 2) & 0xFFF
                          : 0xFFF;
    const ULONG volume = (att * 100) >> 6;
    ForChannelSet(*s, [volume](ULONG ch) { HwSetChannelVolume(ch, volume); });
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_Mux(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    CUmo740WaveStream* s = StreamOf(PropertyRequest);
    const ULONG node = PropertyRequest->Node;
    if (!s || (node != kRenderSrc && node != kCaptureSrc)) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if (!RoomForLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
        PropertyRequest->ValueSize = 0;
        *static_cast<PULONG>(PropertyRequest->Value) = s->SamplesPerSec;
        PropertyRequest->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
    const ULONG rate = *static_cast<PULONG>(PropertyRequest->Value);
    // The converter's step is a 16-bit ratio to the 48 kHz engine clock: a rate of 0, or one whose
    // step does not fit, cannot be programmed.
    const ULONGLONG step = s->Capture ? (rate ? 0xBB80000ull / rate : 0x10000) : ((ULONGLONG)rate << 12) / 48000;
    if (rate == 0 || step > 0xFFFF) return STATUS_INVALID_PARAMETER;
    s->SamplesPerSec = rate;
    DbgPrint("New Sample Rate: %d\n", (int)rate);
    ForChannelSet(*s, [step](ULONG ch) { HwSetChannelDelta(ch, (USHORT)step); });
    return STATUS_SUCCESS;
}
