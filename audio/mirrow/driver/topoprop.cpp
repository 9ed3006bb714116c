// The topology's property handlers: KS levels into codec fields, accelerator attenuation bytes and
// record gains; mutes, switches and the record multiplexer; the codec fields kept through shadows.
#include "mirrow/driver/topoprop.h"

#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/wavemini.h"
#include "portcls/ksaudio.h"

namespace {

// Property requests enter through three handlers, which check node, channel and buffer and pass
// sets on to SetLevel, SetOnOff or the multiplexer code. Levels are signed 16.16 decibels that
// small converters turn into attenuation or gain fields. Codec fields are merged into shadow
// words, mostly by WriteCodecBits, and reads are answered from ControlValueCache and the shadows,
// not from the hardware. Record sources share one gain register, so a source's level is cached
// until the multiplexer selects it and is combined with the record master whenever either changes.
constexpr LONG kFloor = (LONG)0xFFA18000;  // -94.5 dB: at or below it a control is off
// Converts decibels to 16.16 fixed point: dB(-9) is -589824.
constexpr LONG dB(double v) { return (LONG)(v * 65536); }
constexpr ULONG kMuted = 0x10000;  // the flag bit of a mute node's channel-0 entry
constexpr ULONG kRecordMaster = 35;

// A level as a codec attenuation field of `bits` bits (1.5 dB a step at 5 bits).
ULONG CodecField(LONG v, ULONG bits) {
    // The floor gives the field's largest value. Between floor and zero the result is not clamped:
    // at 5 bits -9 dB becomes -18 half-decibels and then 6, but -60 dB gives 40, which is why
    // callers limit it to the field.
    if (v <= kFloor) return (1u << bits) - 1;
    if (v >= 0) return 0;
    return (ULONG)((v >> (20 - bits)) / -3);
}
// A level as the attenuation of a 4-bit gain field, 3 dB a step. The field holds 15 levels, so
// levels between -45 dB and the floor are held at its bottom.
ULONG Gain4Attenuation(LONG v) {
    if (v <= kFloor) return 15;
    if (v >= 0) return 0;
    // The shift leaves whole decibels, rounded down, so -9 dB gives 3 and -10.5 dB becomes -11 and
    // also gives 3.
    ULONG a = (ULONG)((v >> 16) / -3);
    return a > 15 ? 15 : a;
}
// A level as an accelerator attenuation byte, 0.1875 dB a step.
ULONG AcceleratorByte(LONG v) {
    if (v <= kFloor) return 0xFF;
    if (v >= 0) return 0;
    // The shift leaves sixteenths of a decibel: -13 dB becomes -208 and then 69, or 0x45.
    ULONG a = (ULONG)((v >> 12) / -3);
    return a > 0xFF ? 0xFF : a;
}
// Squeezes the attenuation range so that full volume stops short of zero. With wMax 31 and wScale
// 20, attenuation 0 becomes 11, 10 becomes 18, and 31 stays 31. The wMax test also guards the
// division.
ULONG Limited(ULONG attn, const ControlLimitEntry& limit) {
    if (!limit.bLimited || !limit.wMax) return attn;
    return limit.wMax - (limit.wScale * (limit.wMax - attn)) / limit.wMax;
}
// The record gain of a source level under the record master level, lowered by the source's limit.
ULONG RecordGain(LONG source, LONG master, const ControlLimitEntry& limit) {
    // Both levels become gains from 0 to 15 and are multiplied, so either one at the floor
    // silences the source. A source at -6 dB (13) under a master at -9 dB (12) gives 156 / 15 =
    // 10.
    ULONG g = ((15 - Gain4Attenuation(source)) * (15 - Gain4Attenuation(master))) / 15;
    if (g > 15) g = 15;
    if (limit.bLimited) {
        // The limit lowers the gain by the distance between wMax and wScale: with 31 and 20 that
        // is 11, so gain 12 becomes 1 and 11 or less becomes 0. A negative distance gives 0 as
        // well.
        const LONG d = (LONG)limit.wMax - (LONG)limit.wScale;
        g = (d < 0 || (LONG)g <= d) ? 0 : g - (ULONG)d;
    }
    return g;
}

// The cast steps through IMiniportTopology, the base whose pointer was handed out at creation; the
// class has a second base, so going straight from the untyped target could miss the address
// adjustment.
CUmo740Topology* TopologyOf(PPCPROPERTY_REQUEST request) {
    return static_cast<CUmo740Topology*>(static_cast<IMiniportTopology*>(request->MajorTarget));
}
// Returns -2 when the request carries no channel; the handlers accept only 0 and 1, so this is
// refused along with the all-channels value -1.
LONG ChannelOf(PPCPROPERTY_REQUEST request) {
    if (!request->Instance || request->InstanceSize < sizeof(LONG)) return -2;
    return *static_cast<PLONG>(request->Instance);
}
// A set must bring exactly one LONG, while a get below accepts a larger buffer.
bool ValueIsLong(PPCPROPERTY_REQUEST request) { return request->Value && request->ValueSize == sizeof(LONG); }
bool RoomForLong(PPCPROPERTY_REQUEST request) { return request->Value && request->ValueSize >= sizeof(LONG); }
// Writes without checking, so callers must have passed RoomForLong first. The size is set to the
// bytes actually returned.
NTSTATUS Answer(PPCPROPERTY_REQUEST request, LONG value) {
    *static_cast<PLONG>(request->Value) = value;
    request->ValueSize = sizeof(LONG);
    return STATUS_SUCCESS;
}

// The record-level node of the source the multiplexer has selected.
ULONG CurrentSourceNode() { return gwRecordSource < 10 ? MuxPinToVolumeNode[gwRecordSource] : 0; }

// Codec registers are even, so 0x1C lands in slot 0x0E and 0x20 in slot 0x10. The remainder keeps
// the index within 20 slots, but a register from 0x28 up would share a slot with a low one; that
// is why 0x38 has its own word.
USHORT& Shadow(UCHAR reg) { return reg == 0x38 ? wSurroundSetting : wMixerSetting[(reg / 2) % 20]; }

// Together with Mono this must list the same nodes as the cases of SetLevel, since
// PropertyHandler_Level uses both to decide what can be read.
bool Stereo(ULONG node) {
    switch (node) {
    case 0: case 2: case 4: case 8: case 12: case 14: case 18: case 20: case 23: case 25: case 26: case 28:
    case 29: case 30: case 32: case 33: case 35:
        return true;
    default:
        return false;
    }
}
// These nodes accept channel 0 only, on reads as well as on sets.
bool Mono(ULONG node) {
    switch (node) {
    case 6: case 10: case 16: case 27: case 31: case 37: case 40: case 41: case 42:
        return true;
    default:
        return false;
    }
}

// Writes a record gain for the selected source, channel 1 at shift 0 and channel 0 at shift 8.
void WriteRecordGain(CUmo740Topology* t, ULONG source, LONG channel, ULONG gain) {
    // An unselected source must not touch the shared gain register; its level stays in the cache
    // until the multiplexer handler applies it. For node 33 the register is 0 and the write is
    // dropped.
    if (source == CurrentSourceNode()) WriteCodecBits(t, NodeRegister[source], 4, channel == 1 ? 0 : 8, gain);
}

// Expects a node below kTopologyNodeCount and a channel of 0 or 1, checked by
// PropertyHandler_Level, because both index arrays unchecked here.
NTSTATUS SetLevel(CUmo740Topology* t, ULONG node, LONG channel, LONG v) {
    const UCHAR reg = NodeRegister[node];
    const ControlLimitEntry& limit = ControlLimit[node];
    switch (node) {
    case 0:
    case 20: {
        // The level reaches the register at the next unmute; the synthesizer's at once when unmuted.
        const ULONG mute = node + 1;
        // The mute node's entry does not hold a level: its channel-0 word keeps the attenuation
        // byte in the low bits and kMuted above it, and its channel-1 word keeps the other byte.
        ULONG byte = AcceleratorByte(v);
        if (!(ControlValueCache[mute][0] & kMuted)) {
            // Unmuted output is held at 0x24 or more, which is 6.75 dB down: a level of -6 dB
            // gives 0x20 and is raised to 0x24.
            if (byte < 0x24) byte = 0x24;
            if (node == 20) WritePort8(0xAA + (ULONG)channel, (UCHAR)byte);
        }
        // Replaces just the low byte, so the mute flag in the same word survives a level change.
        if (channel == 0)
            ControlValueCache[mute][0] = (LONG)(((ULONG)ControlValueCache[mute][0] & ~0xFFu) | byte);
        else
            ControlValueCache[mute][1] = (LONG)byte;
        break;
    }
    case 2: {
        if (!gbSurroundDac) return STATUS_INVALID_PARAMETER;
        // The field is 5 or 6 bits wide depending on the device, and the clamp below follows that
        // width.
        const ULONG bits = gbSurround6Bit ? 6 : 5;
        ULONG attn = CodecField(v, bits);
        if (attn > (1u << bits) - 1) attn = (1u << bits) - 1;
        WriteCodecBits(t, 0x38, bits, channel == 1 ? 0 : 8, attn);
        break;
    }
    case 4: case 8: case 12: case 14: case 18: case 23: {
        if (limit.bDisabled) return STATUS_INVALID_PARAMETER;
        const ULONG left = node == 23 && gbMasterLeft6Bit ? 6 : 5, right = node == 23 && gbMasterRight6Bit ? 6 : 5;
        ULONG attn = CodecField(v, left);
        const ULONG top = left == 5 ? 0x1F : 0x3F;
        if (attn > top) attn = top;
        attn = Limited(attn, limit);
        WriteCodecBits(t, reg, channel == 1 ? right : left, channel == 1 ? 0 : 8, attn);
        // The headphone register gets the unlimited level in a 5-bit field, whatever the width of
        // the master's own fields.
        if (node == 23 && t->HeadphoneFollowsMaster) {
            ULONG headphone = CodecField(v, 5);
            if (headphone > 0x1F) headphone = 0x1F;
            WriteCodecBits(t, 0x04, 5, channel == 1 ? 0 : 8, headphone);
        }
        break;
    }
    case 6: case 10: case 16: {
        if (channel != 0 || limit.bDisabled) return STATUS_INVALID_PARAMETER;
        ULONG attn = CodecField(v, 5);
        if (attn > 0x1F) attn = 0x1F;
        WriteCodecBits(t, reg, 5, 0, Limited(attn, limit));
        break;
    }
    case 25: case 26: case 28: case 29: case 30: case 32: case 33:
        if (limit.bDisabled) return STATUS_INVALID_PARAMETER;
        // Reads the master level of the same channel, so left and right can be balanced
        // separately.
        WriteRecordGain(t, node, channel, RecordGain(v, ControlValueCache[kRecordMaster][channel], limit));
        break;
    case 27: case 31:
        // A mono source feeds both channels of the record gain.
        if (channel != 0 || limit.bDisabled) return STATUS_INVALID_PARAMETER;
        // Channel 1 is written and cached here, while channel 0 is cached at the end of the
        // function. Both entries must agree, because the master and multiplexer paths later read
        // them per channel.
        WriteRecordGain(t, node, 1, RecordGain(v, ControlValueCache[kRecordMaster][1], limit));
        ControlValueCache[node][1] = v;
        WriteRecordGain(t, node, 0, RecordGain(v, ControlValueCache[kRecordMaster][0], limit));
        break;
    case kRecordMaster: {
        // Only the selected source's gain is in the hardware, so only that one is recomputed; the
        // others pick up the new master when they are selected.
        const ULONG source = CurrentSourceNode();
        if (source)
            WriteCodecBits(t, 0x1C, 4, channel == 1 ? 0 : 8,
                           RecordGain(ControlValueCache[source][channel], v, ControlLimit[source]));
        break;
    }
    case 37: case 40: {
        if (channel != 0 || limit.bDisabled) return STATUS_INVALID_PARAMETER;
        // Nodes 37 and 40 share one depth field, so the new level is combined with the other's
        // cached one. With both at -9 dB the gains are 12 and 12, and the field gets 144 / 15 = 9.
        const LONG other = ControlValueCache[node == 37 ? 40 : 37][0];
        const ULONG depth = ((15 - Gain4Attenuation(v)) * (15 - Gain4Attenuation(other))) / 15;
        WriteCodecBits(t, 0x22, 4, 0, depth);
        break;
    }
    case 41: {
        // Not connected and bound to no register: its byte is kept in node 42's entry only.
        if (channel != 0 || limit.bDisabled) return STATUS_INVALID_PARAMETER;
        ULONG byte = AcceleratorByte(v);
        if (!(ControlValueCache[42][0] & kMuted) && byte < 0x24) byte = 0x24;
        ControlValueCache[42][0] = (LONG)(((ULONG)ControlValueCache[42][0] & ~0xFFu) | byte);
        break;
    }
    case 42:
        if (channel != 0 || limit.bDisabled) return STATUS_INVALID_PARAMETER;
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    // Refused requests have returned by now, so the cache keeps accepted levels. The level is
    // stored as asked for, before rounding and limits, and a later get returns exactly that.
    ControlValueCache[node][channel] = v;
    return STATUS_SUCCESS;
}

// The unmute word of an accelerator output pair: channel 0 in the low byte, at the register's own
// offset, as the level path writes it.
USHORT PairWord(ULONG channel0, ULONG channel1) { return (USHORT)((channel0 & 0xFF) | (channel1 & 0xFF) << 8); }

NTSTATUS SetOnOff(CUmo740Topology* t, ULONG node, LONG channel, LONG value) {
    const UCHAR reg = NodeRegister[node];
    const bool on = value != 0;
    // A mute borrows the limit entry of the volume just before it, such as 23 for 24; the node
    // test keeps the index from going below zero.
    const bool disabled = node > 0 && ControlLimit[node - 1].bDisabled;
    switch (node) {
    case 1:
    case 21: {
        // One write covers both channels, so the channel argument plays no part. Muting sends
        // 0xFFFF but leaves the cached bytes alone, and unmuting rebuilds the word from them: 0x24
        // and 0x30 give 0x3024.
        const USHORT word = on ? 0xFFFF : PairWord((ULONG)ControlValueCache[node][0], (ULONG)ControlValueCache[node][1]);
        WriteHwReg16(reg, word);
        ControlValueCache[node][0] = (LONG)(((ULONG)ControlValueCache[node][0] & ~kMuted) | (on ? kMuted : 0));
        wMixerSetting[node == 1 ? 0x12 : 0x13] = word;
        return STATUS_SUCCESS;
    }
    case 3:
        if (!gbSurroundDac) return STATUS_INVALID_PARAMETER;
        // Surround has a mute bit per channel, 15 for channel 0 and 7 for channel 1. Clearing
        // either one also mutes the headphone register through its bit 15.
        WriteCodecBits(t, 0x38, 1, channel == 0 ? 15 : 7, on);
        if (!on) WriteCodecBits(t, 0x04, 1, 15, 1);
        return STATUS_SUCCESS;
    case 5: case 9: case 13: case 15: case 19: case 24: case 36:
        if (disabled) return STATUS_INVALID_PARAMETER;
        // Bit 15 mutes both channels at once, so a request for either channel has the same effect.
        WriteCodecBits(t, reg, 1, 15, on);
        if (node == 24 && t->HeadphoneFollowsMaster) WriteCodecBits(t, 0x04, 1, 15, on);
        return STATUS_SUCCESS;
    case 7: case 11: case 17:
        if (channel != 0 || disabled) return STATUS_INVALID_PARAMETER;
        WriteCodecBits(t, reg, 1, 15, on);
        return STATUS_SUCCESS;
    case 38: {
        // Muted means 3D off.
        if (channel != 0) return STATUS_INVALID_PARAMETER;
        // Starts from the register's current content, so the other switches in it, such as
        // microphone select in bit 8, are preserved. The shadow must be updated too, as GetOnOff
        // reads bit 13 from there.
        USHORT r = AudioCodecRead(0x20);
        r = on ? (USHORT)(r & ~0x2000) : (USHORT)(r | 0x2000);
        AudioCodecWrite(0x20, r);
        wMixerSetting[0x10] = r;
        ControlValueCache[38][0] = (LONG)(((ULONG)ControlValueCache[38][0] & ~kMuted) | (on ? kMuted : 0));
        return STATUS_SUCCESS;
    }
    case 43: {
        if (channel != 0 || disabled) return STATUS_INVALID_PARAMETER;
        const USHORT word = on ? 0xFFFF : (USHORT)(ControlValueCache[43][1] & 0xFF);
        WriteHwReg16(reg, word);
        ControlValueCache[43][0] = (LONG)((on ? kMuted : 0) | word);
        return STATUS_SUCCESS;
    }
    case 44: case 46:
        if (!gbMicSelect || channel != 0) return STATUS_INVALID_PARAMETER;
        // Playback and record nodes drive the same bit, so changing one changes what the other
        // reports; the boost pair below behaves likewise.
        WriteCodecBits(t, 0x20, 1, 8, on);
        return STATUS_SUCCESS;
    case 45: case 47:
        if (channel != 0) return STATUS_INVALID_PARAMETER;
        WriteCodecBits(t, 0x0E, 1, 6, on);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

// Answers from cached flags and shadows without touching the hardware. *value is written on
// success only.
NTSTATUS GetOnOff(ULONG node, LONG channel, LONG* value) {
    const UCHAR reg = NodeRegister[node];
    const bool disabled = node > 0 && ControlLimit[node - 1].bDisabled;
    switch (node) {
    case 1: case 21: case 43:
        if (node == 43 && (channel != 0 || disabled)) return STATUS_INVALID_PARAMETER;
        *value = (ControlValueCache[node][0] & kMuted) != 0;
        return STATUS_SUCCESS;
    case 3:
        if (!gbSurroundDac) return STATUS_INVALID_PARAMETER;
        *value = (wSurroundSetting >> (channel == 0 ? 15 : 7)) & 1;
        return STATUS_SUCCESS;
    case 5: case 9: case 13: case 15: case 19: case 24: case 36:
    case 7: case 11: case 17:
        if (disabled || ((node == 7 || node == 11 || node == 17) && channel != 0)) return STATUS_INVALID_PARAMETER;
        *value = (Shadow(reg) >> 15) & 1;
        return STATUS_SUCCESS;
    case 38:
        // The sense is inverted: bit 13 set means 3D is on, which reads as not muted.
        if (channel != 0 || disabled) return STATUS_INVALID_PARAMETER;
        *value = !(wMixerSetting[0x10] & 0x2000);
        return STATUS_SUCCESS;
    case 44: case 46:
        if (!gbMicSelect || channel != 0) return STATUS_INVALID_PARAMETER;
        *value = (wMixerSetting[0x10] >> 8) & 1;
        return STATUS_SUCCESS;
    case 45: case 47:
        if (channel != 0) return STATUS_INVALID_PARAMETER;
        *value = (wMixerSetting[0x07] >> 6) & 1;
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

// Holds the starting levels by node and channel, in 16.16 decibels; entries of accelerator mute
// nodes hold bytes and the flag instead. Record sources 25 to 32 start at the lowest LONG, below
// kFloor, so their gain is 0 until a level is set.
LONG ControlValueCache[kTopologyNodeCount][2] = {
    {-94208, -94208},   {0, 0}, {dB(-9), dB(-9)},     {0, 0}, {dB(-1.5), dB(-1.5)}, {0, 0},
    {dB(-19.5), dB(-19.5)}, {0, 0}, {dB(-6), dB(-6)}, {0, 0}, {dB(-6), dB(-6)},     {0, 0},
    {dB(-6), dB(-6)},   {0, 0}, {dB(-22.5), dB(-22.5)}, {0, 0}, {dB(-4.5), dB(-4.5)}, {0, 0},
    {dB(-12), dB(-12)}, {0, 0}, {dB(-13), dB(-13)},   {0, 0}, {0, 0},               {dB(-9), dB(-9)},
    {0, 0},
    {LONG(0x80000000), LONG(0x80000000)}, {LONG(0x80000000), LONG(0x80000000)}, {LONG(0x80000000), LONG(0x80000000)},
    {LONG(0x80000000), LONG(0x80000000)}, {LONG(0x80000000), LONG(0x80000000)}, {LONG(0x80000000), LONG(0x80000000)},
    {LONG(0x80000000), LONG(0x80000000)}, {LONG(0x80000000), LONG(0x80000000)},
    {0, 0}, {0, 0}, {-2237, -2237}, {0, 0}, {dB(-9), dB(-9)}, {0, 0}, {0, 0},
    {dB(-9), dB(-9)},   {dB(-9), dB(-9)}, {dB(-9), dB(-9)}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};
ControlLimitEntry ControlLimit[kTopologyNodeCount] = {};
// Indexed by the multiplexer input minus one: input 7, the microphone, gives code 0. Code 8 marks
// the I2S input.
const UCHAR MuxPinToRecordSelect[10] = {6, 5, 7, 2, 3, 1, 0, 4, 8, 0};
// Uses the same index as the table above and must follow the order in which the record volumes are
// connected to the multiplexer.
const UCHAR MuxPinToVolumeNode[10] = {25, 26, 27, 28, 29, 30, 31, 32, 33, 42};
// The reverse of MuxPinToRecordSelect, returning inputs counted from 1: code 6 gives input 1, and
// input 1 gives code 6.
const UCHAR RecordSelectToMuxPin[12] = {7, 6, 4, 5, 8, 2, 1, 3, 9, 10, 0, 0};

void WriteCodecBits(CUmo740Topology* Topology, UCHAR Register, ULONG Width, ULONG Shift, ULONG Value) {
    if (!Register) return;
    PADAPTERCOMMON adapter = Topology ? Topology->AdapterCommon : nullptr;
    // The mutex spans the merge, the write and the shadow update, so that two callers changing
    // different fields of one register do not lose each other's bits. Without a topology or
    // adapter it is skipped.
    if (adapter) adapter->AcquireCodecMutex();
    USHORT& shadow = Shadow(Register);
    // The mask keeps an oversized value out of neighbouring fields. Width 4, shift 8 and value 12
    // replace the bits of 0x0F00 with 0x0C00.
    const ULONG mask = ((1u << Width) - 1) << Shift;
    const USHORT value = (USHORT)((shadow & ~mask) | ((Value << Shift) & mask));
    // The I2S input records nothing through the codec.
    AudioCodecWrite(Register, (USHORT)(value | (Register == 0x1C && gwRecordSource == 8 ? 0x8000 : 0)));
    // The shadow leaves out the bit forced for I2S, so the user's own record mute state is still
    // known when another source is selected.
    shadow = value;
    if (adapter) adapter->ReleaseCodecMutex();
}

NTSTATUS PropertyHandler_Level(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    const ULONG node = PropertyRequest->Node;
    if (node >= kTopologyNodeCount) return STATUS_INVALID_PARAMETER;
    const bool volume = Stereo(node) || Mono(node);
    // Answered before the channel check, since a basic-support request need not name a channel.
    // Controls the device lacks are reported as not found.
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        if (!volume || ControlLimit[node].bDisabled || (node == 2 && !gbSurroundDac) || (node == 37 && !gb3DSupported))
            return STATUS_NOT_FOUND;
        return BasicSupportHandler(PropertyRequest);
    }
    const LONG channel = ChannelOf(PropertyRequest);
    if (channel != 0 && channel != 1) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if (!RoomForLong(PropertyRequest) || !volume || ControlLimit[node].bDisabled) return STATUS_INVALID_PARAMETER;
        if ((node == 2 && !gbSurroundDac) || (Mono(node) && channel != 0)) return STATUS_INVALID_PARAMETER;
        return Answer(PropertyRequest, ControlValueCache[node][channel]);
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
    return SetLevel(TopologyOf(PropertyRequest), node, channel, *static_cast<PLONG>(PropertyRequest->Value));
}

NTSTATUS PropertyHandler_OnOff(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    const ULONG node = PropertyRequest->Node;
    if (node >= kTopologyNodeCount) return STATUS_INVALID_PARAMETER;
    const LONG channel = ChannelOf(PropertyRequest);
    if (channel != 0 && channel != 1) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if (!RoomForLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
        LONG value = 0;
        // GetOnOff may refuse the node or channel, and the buffer is then left untouched.
        NTSTATUS status = GetOnOff(node, channel, &value);
        return NT_SUCCESS(status) ? Answer(PropertyRequest, value) : status;
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
    return SetOnOff(TopologyOf(PropertyRequest), node, channel, *static_cast<PLONG>(PropertyRequest->Value));
}

NTSTATUS PropertyHandler_ULONG(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    if (PropertyRequest->Node != 34) return STATUS_INVALID_PARAMETER;
    if (PropertyRequest->Verb & KSPROPERTY_TYPE_GET) {
        if (!RoomForLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
        // Clients count inputs from 1, the stored source from 0.
        return Answer(PropertyRequest, gwRecordSource + 1);
    }
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !ValueIsLong(PropertyRequest)) return STATUS_INVALID_PARAMETER;
    const ULONG n = *static_cast<PULONG>(PropertyRequest->Value);
    // The multiplexer has inputs 1 to 9; the tables hold nothing for any other.
    if (n < 1 || n > 9) return STATUS_INVALID_PARAMETER;
    CUmo740Topology* t = TopologyOf(PropertyRequest);
    PADAPTERCOMMON adapter = t->AdapterCommon;
    // Must come before the assignment below, while gwRecordSource still names the I2S input; it
    // runs only when the selection moves away from that input.
    if (gwRecordSource == 8 && n - 1 != 8 && adapter)
        FindI2SRecord(static_cast<CUmo740Wave*>(adapter->GetWaveMiniport()));
    // Set before any write to 0x1C, because WriteCodecBits looks at it to decide whether to force
    // bit 15.
    gwRecordSource = (USHORT)(n - 1);
    const ULONG code = MuxPinToRecordSelect[n - 1];
    // The same code goes into both channel fields. Code 8 does not fit in three bits and is masked
    // to 0, while bit 15 of 0x1C silences the codec side.
    WriteCodecBits(t, 0x1A, 3, 8, code);
    WriteCodecBits(t, 0x1A, 3, 0, code);
    if (adapter)
        for (USHORT c = 0; c < 32; ++c) {
            // Only channels in the record mask are changed. Bits 26 to 29 of their register become
            // 4 for I2S and 2 for any codec source, and the rest is kept.
            if (!(gdwRecordChannelMask & (1u << c))) continue;
            const ULONG v = adapter->ReadChannelReg32(c, 0xEC);
            adapter->WriteChannelReg32(c, 0xEC, (v & ~(0xFu << 26)) | ((code == 8 ? 4u : 2u) << 26));
        }
    // The register held the previous source's gain, so the new source's cached levels are applied
    // now. I2S has no codec gain and skips this.
    if (code != 8) {
        const ULONG source = MuxPinToVolumeNode[n - 1];
        for (LONG channel = 1; channel >= 0; --channel)
            WriteCodecBits(t, 0x1C, 4, channel == 1 ? 0 : 8,
                           RecordGain(ControlValueCache[source][channel], ControlValueCache[kRecordMaster][channel],
                                      ControlLimit[source]));
    }
    // For I2S no gain was written above, so this write is what sets bit 15 in the codec; the
    // shadow stays without it. For other sources it sends the shadow as it stands.
    AudioCodecWrite(0x1C, (USHORT)(wMixerSetting[0x0E] | (code == 8 ? 0x8000 : 0)));
    return STATUS_SUCCESS;
}
