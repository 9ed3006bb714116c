// The topology's setters: master volume and mute in the three master-volume modes, the headphone and
// mono outputs that follow the master, and the 3D, tone and digital-output controls.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr_fields.h"

// Volume and mute requests for the topology's nodes end here as writes to codec fields. The
// master, headphone and mono volume setters take levels from m_NodeValue, not from their
// arguments, so the caller must store a new value before calling them. Each level becomes a count
// of attenuation steps, where 0 is loudest, and goes out through WriteControl. Headphone and mono
// outputs are derived from the master and recomputed when it moves. Mute setters take the new
// state as an argument but look at stored mutes before they unmute anything.
static const char STR_MODULENAME[] = "ZEB minmxr: ";
static const char STR_FILENAME[] = "minmxr";

namespace {
#define DBG_TOPOLOGY 0x800
// Attenuations multiply: a speaker step count folded under the master's.
LONG Fold(LONG m, LONG s, LONG max) { return m + ((max - m) * s) / max; }
}  // namespace

// Writes one speaker's master channel, then recomputes mono out. lValue is only traced; the level
// written is the stored one. The check admits channels 0 to 5 because lChannel indexes both the
// node values and Speakers, so -1 for all channels is refused here.
NTSTATUS CMiniportTopology::SetMasterVol6ch(ULONG ulNode, LONG lChannel, LONG lValue) {
    DOUT(DBG_PROP_HNDLR, ("SetMasterVol6ch: Setting node %x, channel %x to %x", (unsigned)ulNode, (unsigned)lChannel,
                          (unsigned)lValue));
    if (ulNode != NODE_MASTER_VOLUME || lChannel < 0 || lChannel > 5) return STATUS_INVALID_PARAMETER;
    // ValueToSteps takes a pointer, so it gets a local copy and the stored value stays as it was.
    LONG v = m_NodeValue[NODE_MASTER_VOLUME][lChannel];
    NTSTATUS ntStatus = WriteControl(Speakers[lChannel].Field, ValueToSteps(MasterBound(), &v));
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    return UpdateMonoOutVolume();
}

// Serves a stereo master, a mono master that scales the speakers, a single speaker node, and the
// headphone node. A channel of -1 means both sides where a node is stereo; for a mono master and
// for speaker nodes the channel is not looked at.
NTSTATUS CMiniportTopology::SetMasterVolumesSndVol32(ULONG ulNode, LONG lChannel, LONG) {
    if (m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL)
        DERR("SetMasterVolumesSndVol32 should not be called in 6 channel mode");
    const ULONG bound = MasterBound();
    const LONG M = MasterMax();
    // Speaker nodes are converted with the master's bound, not one of their own, because Fold
    // needs both counts on the same scale from 0 to M.
    auto steps = [&](ULONG node, int ch) {
        LONG v = m_NodeValue[node][ch];
        return (LONG)ValueToSteps(bound, &v);
    };
    NTSTATUS ntStatus = STATUS_SUCCESS;
    if (ulNode == NODE_MASTER_VOLUME && m_ulMasterChannels == 2) {
        for (int ch = 0; ch < 2; ++ch) {
            if (lChannel != -1 && lChannel != ch) continue;
            // Channel 0 is left although the field numbers list right before left, so the field is
            // chosen by name and cannot be computed by adding the channel.
            ntStatus = WriteControl(ch == 0 ? C_MASTER_LEFT : C_MASTER_RIGHT, (ULONG)steps(NODE_MASTER_VOLUME, ch));
            if (NT_SUCCESS(ntStatus)) ntStatus = UpdateHeadphoneVolume(ch);
        }
        if (m_bNodeEnabled[NODE_MONOOUT_MIX_VOLUME]) ntStatus = UpdateMonoOutVolume();
        return ntStatus;
    }
    if (ulNode == NODE_MASTER_VOLUME) {
        // The master node is mono here; it scales every speaker.
        const LONG m = steps(NODE_MASTER_VOLUME, 0);
        // The &= does not short-circuit, so one failed write does not keep the remaining outputs
        // from being set. The price is that the individual status is lost and the caller sees
        // STATUS_UNSUCCESSFUL.
        bool ok = true;
        // Each enabled speaker keeps its own setting relative to the master. With M = 31, master
        // 10 and speaker 16 give 10 + (21 * 16) / 31 = 20 steps. A speaker at 0 lands exactly on
        // the master, and a master at M silences it as far as the field allows.
        for (const SPEAKER& s : Speakers)
            if (m_bNodeEnabled[s.Node]) ok &= NT_SUCCESS(WriteControl(s.Field, (ULONG)Fold(m, steps(s.Node, 0), M)));
        if (m_bNodeEnabled[NODE_HEADPHONE_VOLUME]) {
            ok &= NT_SUCCESS(UpdateHeadphoneVolume(0));
            ok &= NT_SUCCESS(UpdateHeadphoneVolume(1));
        }
        if (m_bNodeEnabled[NODE_MONOOUT_MIX_VOLUME]) ok &= NT_SUCCESS(UpdateMonoOutVolume());
        return ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    // A single speaker moved: only its field is rewritten, folded under the master level already
    // stored.
    for (int i = 0; i < 6; ++i) {
        if (Speakers[i].Node != ulNode) continue;
        ntStatus = WriteControl(Speakers[i].Field, (ULONG)Fold(steps(NODE_MASTER_VOLUME, 0), steps(ulNode, 0), M));
        if (i < 2 && m_bNodeEnabled[NODE_MONOOUT_MIX_VOLUME]) ntStatus = UpdateMonoOutVolume();
        return ntStatus;
    }
    if (ulNode == NODE_HEADPHONE_VOLUME) {
        // A given channel is range-checked by UpdateHeadphoneVolume. For -1 the right side is
        // written only if the left one succeeded.
        if (lChannel != -1) return UpdateHeadphoneVolume(lChannel);
        ntStatus = UpdateHeadphoneVolume(0);
        return NT_SUCCESS(ntStatus) ? UpdateHeadphoneVolume(1) : ntStatus;
    }
    return STATUS_INVALID_PARAMETER;
}

// Derives one headphone side from the master and the headphone node according to m_HeadphoneMode.
// A mono master has its level in channel 0, which then feeds both sides.
NTSTATUS CMiniportTopology::UpdateHeadphoneVolume(LONG lChannel) {
    if (lChannel != 0 && lChannel != 1) return STATUS_INVALID_PARAMETER;
    const LONG Mm = MasterMax();
    const bool bHp6 = Has(FEATURE_HEADPHONE_MSB);
    // The field's largest step count depends on whether the codec has the extra volume bit. The
    // bound used for the headphone value below must be picked by the same flag.
    const LONG Mh = bHp6 ? 63 : 31;
    LONG mv = m_NodeValue[NODE_MASTER_VOLUME][m_ulMasterChannels == 2 ? lChannel : 0];
    LONG hv = m_NodeValue[NODE_HEADPHONE_VOLUME][lChannel];
    const LONG m = (LONG)ValueToSteps(MasterBound(), &mv);
    const LONG h = (LONG)ValueToSteps(bHp6 ? LCB_HEADPHONE6 : LCB_HEADPHONE5, &hv);
    LONG steps;
    switch (m_HeadphoneMode) {
    // The headphone node is ignored and the master count is stretched to the headphone range. With
    // Mm = 31 and Mh = 63, master 20 becomes 1260 / 31 = 40; the division rounds down, towards
    // louder.
    case HEADPHONE_MODE_TIED: steps = (m * Mh) / Mm; break;
    case HEADPHONE_MODE_SCALED: steps = m + ((Mm - m) * h) / Mm; break;
    // In any other mode the headphone level stands alone and the master has no effect on it.
    default: steps = h; break;
    }
    return WriteControl(lChannel == 0 ? C_HP_LEFT : C_HP_RIGHT, (ULONG)steps);
}

// Sets mono out from the louder front master channel combined with the mono mix node.
NTSTATUS CMiniportTopology::UpdateMonoOutVolume() {
    // With a nonzero selection the volume field is left untouched and the call still succeeds, so
    // callers need not test the selection first.
    if (m_NodeValue[NODE_MONOOUT_SELECT][0] != 0) return STATUS_SUCCESS;
    LONG a, b;
    // A mono master has only channel 0 to offer, so both sides are taken from it. Otherwise
    // channels 0 and 1 are the front left and right masters.
    if (m_MasterVolumeMode != MASTER_VOLUME_MODE_MULTICHANNEL && m_ulMasterChannels != 2)
        a = b = m_NodeValue[NODE_MASTER_VOLUME][0];
    else
        a = m_NodeValue[NODE_MASTER_VOLUME][0], b = m_NodeValue[NODE_MASTER_VOLUME][1];
    // Taking the larger value keeps mono audible when just one side is turned down.
    LONG loud = a > b ? a : b;
    const LONG m = (LONG)ValueToSteps(MasterBound(), &loud);
    DOUT(DBG_TOPOLOGY, ("max = %x", (unsigned)m));
    const bool bMono6 = Has(FEATURE_MONOOUT_MSB);
    const LONG Mo = bMono6 ? 63 : 31;
    LONG mono = m_NodeValue[NODE_MONOOUT_MIX_VOLUME][0];
    const LONG s = (LONG)ValueToSteps(bMono6 ? LCB_MONOOUT6 : LCB_MONOOUT5, &mono);
    DOUT(DBG_TOPOLOGY, ("MonoOutVol = %x", (unsigned)s));
    // This is the same folding as for the speakers, on the mono field's range. With Mo = 31, m = 8
    // and s = 10 the result is 8 + (23 * 10) / 31 = 15.
    const LONG steps = m + ((Mo - m) * s) / Mo;
    DOUT(DBG_TOPOLOGY, ("Scaled MonoOutVol = %x", (unsigned)steps));
    return WriteControl(C_MONO_VOL, (ULONG)steps);
}

// Reduces any nonzero bMute to 1 for the field. A failure is logged with the caller's message and
// also returned, so callers can stop on it.
NTSTATUS CMiniportTopology::WriteMute(ULONG ulControl, BOOL bMute, const char* pMessage) {
    NTSTATUS ntStatus = WriteControl(ulControl, bMute ? 1 : 0);
    if (!NT_SUCCESS(ntStatus)) DERR(pMessage);
    return ntStatus;
}

// Channels work in pairs: 0 and 1 are front, 2 and 3 surround, 4 and 5 center and LFE, and either
// member switches the whole pair. A channel of -1 addresses the master as a whole.
NTSTATUS CMiniportTopology::SetMasterMutesSixChannel(LONG lChannel, BOOL bMute) {
    const bool bSurround = Has(FEATURE_SURROUND), bClfe = Has(FEATURE_CENTER_LFE), bMono = Has(FEATURE_MONOOUT);
    NTSTATUS ntStatus = STATUS_SUCCESS;
    const LONG* v = m_NodeValue[NODE_MASTER_MUTE];
// Leaves the function on the first failed write, with earlier writes left in place. It needs a
// local named ntStatus, and the next function uses it too before it is undefined. The do/while
// makes it a single statement, so it can follow an if without braces.
#define TRY(expr)                                 \
    do {                                          \
        if (!NT_SUCCESS(ntStatus = (expr))) return ntStatus; \
    } while (0)
    if (lChannel == -1) {
        if (bMute) {
            TRY(WriteMute(C_MASTER_MUTE, TRUE, "Could not mute front!"));
            if (bSurround) {
                TRY(WriteMute(C_SURR_LEFT_MUTE, TRUE, "Could not mute surround left!"));
                TRY(WriteMute(C_SURR_RIGHT_MUTE, TRUE, "Could not mute surround right!"));
            }
            if (bClfe) {
                TRY(WriteMute(C_LFE_MUTE, TRUE, "Could not mute lfe!"));
                return WriteMute(C_CENTER_MUTE, TRUE, "Could not mute center!");
            }
            if (bMono) TRY(WriteMute(C_MONO_MUTE, TRUE, "Could not mute monoout!"));
            return ntStatus;
        }
        // Lifting the mute for all channels respects what is stored for each pair, read from its
        // first channel. If v[2] is 1, both surround fields stay muted while the front is opened.
        if (v[0] == 0) TRY(WriteMute(C_MASTER_MUTE, FALSE, "Could not mute front!"));
        if (bSurround && v[2] == 0) {
            TRY(WriteMute(C_SURR_LEFT_MUTE, FALSE, "Could not mute surround left!"));
            TRY(WriteMute(C_SURR_RIGHT_MUTE, FALSE, "Could not mute surround right!"));
        }
        if (bClfe && v[4] == 0) {
            TRY(WriteMute(C_LFE_MUTE, FALSE, "Could not mute lfe!"));
            return WriteMute(C_CENTER_MUTE, FALSE, "Could not mute center!");
        }
        if (bMono) TRY(WriteMute(C_MONO_MUTE, FALSE, "Could not unmute mono out!"));
        return ntStatus;
    }
    // The front pair shares one mute field, and mono out follows it.
    if (lChannel == 0 || lChannel == 1) {
        TRY(WriteMute(C_MASTER_MUTE, bMute, "Could not mute front!"));
        if (bMono) TRY(WriteMute(C_MONO_MUTE, bMute, "Could not mute monoout!"));
        return ntStatus;
    }
    if (lChannel == 2 || lChannel == 3) {
        if (!bSurround) return STATUS_INVALID_PARAMETER;
        TRY(WriteMute(C_SURR_LEFT_MUTE, bMute, "Could not mute surround left!"));
        return WriteMute(C_SURR_RIGHT_MUTE, bMute, "Could not mute surround right!");
    }
    if (lChannel == 4 || lChannel == 5) {
        if (!bClfe) return STATUS_INVALID_PARAMETER;
        TRY(WriteMute(C_LFE_MUTE, bMute, "Could not mute lfe!"));
        return WriteMute(C_CENTER_MUTE, bMute, "Could not mute center");
    }
    return STATUS_INVALID_PARAMETER;
}

// The speakers each have a mute node here, and the master mute lies over them. The range test must
// come first because ulNode indexes m_bNodeEnabled.
NTSTATUS CMiniportTopology::SetMasterMutesSndVol32(ULONG ulNode, BOOL bMute) {
    if (ulNode >= NODE_INVALID || !m_bNodeEnabled[ulNode]) return STATUS_INVALID_PARAMETER;
    NTSTATUS ntStatus = STATUS_SUCCESS;
    // True only for a node that exists and is stored as muted, so a disabled node counts as not
    // muted.
    auto set = [this](ULONG node) { return m_bNodeEnabled[node] && m_NodeValue[node][0] != 0; };
    if (ulNode != NODE_MASTER_MUTE) {
        // While the master is muted, a speaker's change is accepted but not written, since
        // unmuting it would make it audible. The unmute branch below reads the stored value and
        // applies it later.
        if (m_NodeValue[NODE_MASTER_MUTE][0]) return STATUS_SUCCESS;
        switch (ulNode) {
        case NODE_FRONT_MUTE: return WriteMute(C_MASTER_MUTE, bMute, "Could not mute front!");
        case NODE_SURROUND_MUTE:
            TRY(WriteMute(C_SURR_LEFT_MUTE, bMute, "Couldn't mute/unmute surround left!\n"));
            return WriteMute(C_SURR_RIGHT_MUTE, bMute, "Couldn't mute/unmute surround right!\n");
        case NODE_CENTER_MUTE: return WriteMute(C_CENTER_MUTE, bMute, "Could not mute center!");
        case NODE_LFE_MUTE: return WriteMute(C_LFE_MUTE, bMute, "Could not mute lfe!");
        default: return STATUS_INVALID_PARAMETER;
        }
    }
    // Mono out is best effort: a failure is logged and the speakers are still processed.
    if (Has(FEATURE_MONOOUT) && !NT_SUCCESS(WriteControl(C_MONO_MUTE, bMute ? 1 : 0)))
        DERR("Could not (un)mute mono out!");
    // Muting ignores the individual settings and silences each speaker that has a node.
    if (bMute) {
        TRY(WriteMute(C_MASTER_MUTE, TRUE, "Could not mute front!"));
        if (m_bNodeEnabled[NODE_SURROUND_MUTE]) {
            TRY(WriteMute(C_SURR_LEFT_MUTE, TRUE, "Could not mute surround left!"));
            TRY(WriteMute(C_SURR_RIGHT_MUTE, TRUE, "Could not mute surround right!"));
        }
        if (m_bNodeEnabled[NODE_LFE_MUTE]) TRY(WriteMute(C_LFE_MUTE, TRUE, "Could not mute lfe!"));
        if (m_bNodeEnabled[NODE_CENTER_MUTE]) TRY(WriteMute(C_CENTER_MUTE, TRUE, "Could not mute center!"));
        return ntStatus;
    }
    // Unmuting opens only speakers not muted themselves: with surround stored as 1, its two fields
    // keep their mute. The front field is opened even when no front node is enabled, because
    // otherwise nothing would undo the master's mute.
    if (!set(NODE_FRONT_MUTE)) TRY(WriteMute(C_MASTER_MUTE, FALSE, "Could not un-mute front!"));
    if (m_bNodeEnabled[NODE_SURROUND_MUTE] && !set(NODE_SURROUND_MUTE)) {
        TRY(WriteMute(C_SURR_LEFT_MUTE, FALSE, "Could not un-mute surround left!"));
        TRY(WriteMute(C_SURR_RIGHT_MUTE, FALSE, "Could not un-mute surround right!"));
    }
    if (m_bNodeEnabled[NODE_CENTER_MUTE] && !set(NODE_CENTER_MUTE))
        TRY(WriteMute(C_CENTER_MUTE, FALSE, "Could not un-mute center!"));
    if (m_bNodeEnabled[NODE_LFE_MUTE] && !set(NODE_LFE_MUTE))
        TRY(WriteMute(C_LFE_MUTE, FALSE, "Could not un-mute lfe!"));
    return ntStatus;
#undef TRY
}

NTSTATUS CMiniportTopology::Set3dEnable(ULONG ulValue) {
    if (!m_bNodeEnabled[NODE_3D_ENABLE]) return STATUS_INVALID_PARAMETER;
    NTSTATUS ntStatus = WriteControl(C_3D_ON, ulValue ? 1 : 0);
    if (!NT_SUCCESS(ntStatus)) DOUT(DBG_TOPOLOGY, ("Failed to set 3d enhancement!"));
    return ntStatus;
}

NTSTATUS CMiniportTopology::Set3dBypass(ULONG ulValue) {
    if (!m_bNodeEnabled[NODE_3D_BYPASS]) return STATUS_INVALID_PARAMETER;
    NTSTATUS ntStatus = WriteControl(C_3D_BYPASS, ulValue ? 1 : 0);
    if (!NT_SUCCESS(ntStatus)) DOUT(DBG_TOPOLOGY, ("Failed to set 3d enhancement!"));
    return ntStatus;
}

NTSTATUS CMiniportTopology::Set3dDepth(ULONG ulValue) {
    if (!m_bNodeEnabled[NODE_3D_DEPTH]) return STATUS_INVALID_PARAMETER;
    // Only the low four bits reach the field, so a larger value wraps instead of being clamped:
    // 0x12 is written as 2.
    NTSTATUS ntStatus = WriteControl(C_3D_DEPTH, ulValue & 0xF);
    if (!NT_SUCCESS(ntStatus)) DOUT(DBG_TOPOLOGY, ("Failed to set 3d wideness %d!", (int)ulValue));
    return ntStatus;
}

// Unlike the volume setters, this one converts the value passed in. The bound follows the codec's
// resolution for the chosen control, as treble and bass are tested separately.
NTSTATUS CMiniportTopology::SetTone(ULONG ulNode, LONG lValue) {
    ULONG field, bound;
    if (ulNode == NODE_TREBLE) {
        field = C_TREBLE;
        bound = Has(FEATURE_TREBLE_LSB) ? LCB_TONE_LSB : LCB_TONE_NOLSB;
    } else if (ulNode == NODE_BASS) {
        field = C_BASS;
        bound = Has(FEATURE_BASS_LSB) ? LCB_TONE_LSB : LCB_TONE_NOLSB;
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    // The coarse bound yields steps twice the field's size, so its count is doubled before the
    // write: 3 becomes 6, and the lowest bit is left 0.
    ULONG steps = ValueToSteps(bound, &lValue);
    // The field counts 1.5 dB whether or not the codec honours its lowest bit.
    if (bound == LCB_TONE_NOLSB) steps <<= 1;
    NTSTATUS ntStatus = WriteControl(field, steps);
    if (!NT_SUCCESS(ntStatus)) DOUT(DBG_TOPOLOGY, ("Failed to set tone value!"));
    return ntStatus;
}

NTSTATUS CMiniportTopology::SetSpdifSwitch(BOOL bOn) {
    // The switch is stored first because UpdateSpdif takes its state from the member. It stays
    // stored even if the codec call fails.
    m_bSpdifOn = bOn;
    return UpdateSpdif();
}

NTSTATUS CMiniportTopology::UpdateSpdif() { return m_pCodec->EnableSpdif(m_bSpdifOn); }

// Selecting a record source unmutes the record gain.
NTSTATUS CMiniportTopology::UpdateRecordMute() {
    NTSTATUS ntStatus = WriteControl(C_RECGAIN_MUTE, 0);
    if (!NT_SUCCESS(ntStatus)) DERR("Mute property handler could not set the value!");
    return ntStatus;
}
