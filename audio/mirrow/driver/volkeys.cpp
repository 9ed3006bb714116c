// The hardware volume keys: the wave miniport's own service steps or mutes the codec's master volume
// and raises the topology's control-change event, so that mixer clients read the new values; and the
// topology's handler of those events.
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/topoprop.h"
#include "mirrow/driver/wavemini.h"
#include "portcls/ksaudio.h"

extern UCHAR gbMuteKeyPressed, gbVolumeDownPressed, gbVolumeUpPressed;

namespace {

constexpr LONG kLowest = -3154252, kHighest = -2237, kStep = 105066;
constexpr ULONG kMasterVolume = 23, kMasterMute = 24;
constexpr ULONG kKindUp = 1, kKindDown = 2, kKindMute = 3;

void GenerateNodeEvent(CUmo740Topology* topology, ULONG node) {
    if (topology && topology->PortEvents)
        topology->PortEvents->GenerateEventList(nullptr, KSEVENT_CONTROL_CHANGE, FALSE, 0xFFFFFFFF, TRUE, node);
}

void SignalVolumeChange(PADAPTERCOMMON adapter, ULONG kind) {
    if (!adapter) return;
    GenerateNodeEvent(static_cast<CUmo740Topology*>(adapter->GetTopologyMiniport()),
                      kind == kKindMute ? kMasterMute : kMasterVolume);
}

void WriteMaster() { AudioCodecWrite(0x02, wMixerSetting[1]); }

void StepMasterVolume(BOOLEAN Up) {
    LONG level[2];
    for (int c = 0; c < 2; ++c) {
        level[c] = ControlValueCache[kMasterVolume][c];
        if (level[c] == (LONG)0x80000000) level[c] = kLowest;
        if (level[c] == 0) level[c] = kHighest;
    }
    if (Up && level[0] >= kHighest && level[1] >= kHighest) return;
    if (!Up && level[0] <= kLowest && level[1] <= kLowest) return;
    const ULONG width = gbMasterLeft6Bit ? 6 : 5;
    const ULONG top = width == 6 ? 63 : 31;
    ULONG attenuation[2];
    for (int c = 0; c < 2; ++c) {
        if (Up) {
            level[c] += kStep;
            if (level[c] > 0) level[c] = kHighest;
        } else {
            level[c] -= kStep;
            if (level[c] < kLowest) level[c] = kLowest;
        }
        ControlValueCache[kMasterVolume][c] = level[c];
        const LONG a = (level[c] >> (20 - width)) / -3;
        attenuation[c] = a < 0 ? 0 : (ULONG)a > top ? top : (ULONG)a;
    }
    wMixerSetting[1] = (USHORT)((wMixerSetting[1] & 0x8000) | attenuation[0] << 8 | attenuation[1]);
    WriteMaster();
}

// A volume key: with the mute-toggle setting it unmutes at once; the step waits for the repeat time.
void VolumeKey(CUmo740Wave* wave, UCHAR& pressed, LARGE_INTEGER& last, BOOLEAN up) {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    if (gbNoMuteTog) {
        wMixerSetting[1] &= 0x7FFF;
        WriteMaster();
        SignalVolumeChange(wave->AdapterCommon, kKindMute);
    }
    if (now.QuadPart - last.QuadPart < wave->VolumeKeyRepeat.QuadPart) return;
    StepMasterVolume(up);
    SignalVolumeChange(wave->AdapterCommon, up ? kKindUp : kKindDown);
    last = now;
    pressed = 0;
}

}  // namespace

void CUmo740Wave::Service() {
    if (gbMuteKeyPressed) {
        wMixerSetting[1] = gbNoMuteTog ? (USHORT)(wMixerSetting[1] | 0x8000) : (USHORT)(wMixerSetting[1] ^ 0x8000);
        WriteMaster();
        SignalVolumeChange(AdapterCommon, kKindMute);
        gbMuteKeyPressed = 0;
    }
    if (gbVolumeDownPressed) VolumeKey(this, gbVolumeDownPressed, LastVolumeDownTime, FALSE);
    if (gbVolumeUpPressed) VolumeKey(this, gbVolumeUpPressed, LastVolumeUpTime, TRUE);
}

NTSTATUS TopologyNodeEventHandler(PPCEVENT_REQUEST EventRequest) {
    auto* topology = static_cast<CUmo740Topology*>(static_cast<IMiniportTopology*>(EventRequest->MajorTarget));
    if (!topology || !topology->PortEvents || EventRequest->Node == 0xFFFFFFFF || !EventRequest->EventItem ||
        EventRequest->EventItem->Id != KSEVENT_CONTROL_CHANGE ||
        (EventRequest->Node != kMasterVolume && EventRequest->Node != kMasterMute))
        return STATUS_INVALID_PARAMETER;
    switch (EventRequest->Verb) {
    case PCEVENT_VERB_ADD:
        if (!EventRequest->EventEntry) return STATUS_UNSUCCESSFUL;
        topology->PortEvents->AddEventToEventList(EventRequest->EventEntry);
        return STATUS_SUCCESS;
    case PCEVENT_VERB_NONE:
    case PCEVENT_VERB_REMOVE:
    case PCEVENT_VERB_SUPPORT:
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
