// The topology's control layer: bounds and register fields, value conversions, the node value cache
// filled at Init, and the master volume and mute in the three master-volume modes.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr_fields.h"

// Turns codec register bits into node values and back. ReadControl and WriteControl handle one bit
// field at a time, StepsToValue and ValueToSteps convert between field steps and 1/65536 dB, and
// InitValue and InitBit store what they read in the node cache. InitControls runs the whole
// sequence: it clears the enabled flags, sets up the master volume and mutes for the current mode,
// then goes through the remaining nodes and returns at the first failure. The master volume does
// not keep what the codec held; a default from the registry, or -9 dB, replaces it.
static const char STR_MODULENAME[] = "ZEB minmxr: ";
static const char STR_FILENAME[] = "minmxr";

namespace {

// Fixed point with 16 fraction bits: DB(1.5) is 98304. The half-decibel figures used here are
// exact in this format, so repeated steps land precisely on the end of a range.
#define DB(x) ((LONG)((x) * 65536))
// The most negative LONG, used as the level for silence. ValueToSteps takes it as the lowest value
// of the bound.
constexpr LONG kMinusInfinity = (LONG)0x80000000;
constexpr LONG kDefaultMasterVolume = -589824;  // -9 dB
#define DBG_TOPOLOGY 0x800

}  // namespace

// The row number is the channel number, and SpeakerChannels cuts the table after 2, 4 or 6 rows,
// so the order front, surround, center, LFE must stay. Both front rows name the same mute field
// because the master register has one mute bit for the pair.
const SPEAKER Speakers[6] = {
    {NODE_FRONT_LEFT_VOLUME, C_MASTER_LEFT, C_MASTER_MUTE, "Failed to read bits from the master left volume!",
     "Failed to read bits from the master mute!"},
    {NODE_FRONT_RIGHT_VOLUME, C_MASTER_RIGHT, C_MASTER_MUTE, "Failed to read bits from the master right volume!",
     "Failed to read bits from the master mute!"},
    {NODE_SURROUND_LEFT_VOLUME, C_SURR_LEFT, C_SURR_LEFT_MUTE, "Failed to read bits from the surround left volume!",
     "Failed to read bits from the surround left mute!"},
    {NODE_SURROUND_RIGHT_VOLUME, C_SURR_RIGHT, C_SURR_RIGHT_MUTE, "Failed to read bits from the surround right volume!",
     "Failed to read bits from the surround right mute!"},
    {NODE_CENTER_VOLUME, C_CENTER_VOL, C_CENTER_MUTE, "Failed to read bits from the center volume!",
     "Failed to read bits from the center mute!"},
    {NODE_LFE_VOLUME, C_LFE_VOL, C_LFE_MUTE, "Failed to read bits from the lfe volume!",
     "Failed to read bits from the lfe mute!"},
};

// Rows are in LCB_ order, each as maximum, minimum, step. The range must be a whole number of
// steps, since ValueToSteps stops only on step values: 12 dB down to -34.5 dB is 46.5 dB, or 31
// steps of 1.5 dB, which fills a 5-bit field. The two tone rows cover the same range, the second
// in steps twice as large.
const CONTROL_BOUND ControlBounds[LCB_INVALID] = {
    {DB(0), DB(-45), DB(3)},       {DB(12), DB(-34.5), DB(1.5)}, {DB(12), DB(-34.5), DB(1.5)},
    {DB(12), DB(-34.5), DB(1.5)},  {DB(12), DB(-34.5), DB(1.5)}, {DB(12), DB(-34.5), DB(1.5)},
    {DB(12), DB(-34.5), DB(1.5)},  {DB(0), DB(-94.5), DB(1.5)},  {DB(0), DB(-46.5), DB(1.5)},
    {DB(0), DB(-94.5), DB(1.5)},   {DB(0), DB(-46.5), DB(1.5)},  {DB(0), DB(-94.5), DB(1.5)},
    {DB(0), DB(-46.5), DB(1.5)},   {DB(22.5), DB(0), DB(1.5)},   {15, 0, 1},
    {1, 0, 1},                     {1, 0, 1},                    {DB(10.5), DB(-10.5), DB(1.5)},
    {DB(10.5), DB(-10.5), DB(3)},
};

// The C_ constants are row numbers in this table, so a row inserted or moved shifts the meaning of
// those after it. Fields may overlap: register 0x26 has a 4-bit field at bit 0 as well as
// single-bit fields for the same bits.
const CONTROL_FIELD ControlFields[CONTROL_COUNT] = {
    {0x00, 1, 0}, {0x00, 1, 1}, {0x00, 1, 2}, {0x00, 1, 3}, {0x00, 1, 4}, {0x00, 1, 5}, {0x00, 1, 6},
    {0x00, 1, 7}, {0x00, 1, 8}, {0x00, 1, 9}, {0x00, 5, 10},
    {0x02, 6, 0}, {0x02, 6, 8}, {0x02, 1, 15}, {0x04, 6, 0}, {0x04, 6, 8}, {0x04, 1, 15},
    {0x06, 6, 0}, {0x06, 1, 15}, {0x08, 4, 0}, {0x08, 4, 8}, {0x0A, 4, 1}, {0x0A, 1, 15},
    {0x0C, 5, 0}, {0x0C, 1, 15}, {0x0E, 5, 0}, {0x0E, 1, 6}, {0x0E, 1, 15},
    {0x10, 5, 0}, {0x10, 5, 8}, {0x10, 1, 15}, {0x12, 5, 0}, {0x12, 5, 8}, {0x12, 1, 15},
    {0x14, 5, 0}, {0x14, 5, 8}, {0x14, 1, 15}, {0x16, 5, 0}, {0x16, 5, 8}, {0x16, 1, 15},
    {0x18, 5, 0}, {0x18, 5, 8}, {0x18, 1, 15}, {0x1A, 3, 0}, {0x1A, 3, 8},
    {0x1C, 4, 0}, {0x1C, 4, 8}, {0x1C, 1, 15}, {0x1E, 4, 0}, {0x1E, 1, 15},
    {0x20, 1, 7}, {0x20, 1, 8}, {0x20, 1, 9}, {0x20, 1, 12}, {0x20, 1, 13}, {0x20, 1, 14}, {0x20, 1, 15},
    {0x22, 4, 0}, {0x22, 4, 8}, {0x26, 4, 0},
    {0x26, 1, 0}, {0x26, 1, 1}, {0x26, 1, 2}, {0x26, 1, 3}, {0x26, 1, 8}, {0x26, 1, 9}, {0x26, 1, 10},
    {0x26, 1, 11}, {0x26, 1, 12}, {0x26, 1, 13}, {0x26, 1, 14}, {0x26, 1, 15},
    {0x28, 1, 0}, {0x28, 1, 1}, {0x28, 1, 3}, {0x28, 1, 6}, {0x28, 1, 7}, {0x28, 1, 8}, {0x28, 1, 9}, {0x28, 2, 14},
    {0x2A, 1, 0}, {0x2A, 1, 1}, {0x2A, 1, 3}, {0x2A, 1, 6}, {0x2A, 1, 7}, {0x2A, 1, 8}, {0x2A, 1, 9},
    {0x2A, 1, 11}, {0x2A, 1, 12}, {0x2A, 1, 13}, {0x2A, 1, 14}, {0x2A, 1, 2}, {0x2A, 2, 4}, {0x2A, 1, 10},
    {0x36, 6, 0}, {0x36, 1, 7}, {0x36, 6, 8}, {0x36, 1, 15}, {0x38, 6, 0}, {0x38, 1, 7}, {0x38, 6, 8}, {0x38, 1, 15},
    {0x3A, 1, 15}, {0x3A, 1, 14}, {0x3A, 2, 12}, {0x3A, 1, 11}, {0x3A, 7, 4}, {0x3A, 1, 3}, {0x3A, 1, 2},
    {0x3A, 1, 1}, {0x3A, 1, 0},
    {0x7C, 16, 0}, {0x7E, 16, 0},
};

// Most fields count attenuation, so step 0 is the maximum and more steps are quieter; record gain
// counts upward from its minimum. Six steps give -9 dB on the master bound but +9 dB on the record
// gain. The step count is not limited here, so the caller must pass one that fits the bound.
LONG CMiniportTopology::StepsToValue(ULONG ulBound, LONG lSteps) {
    const CONTROL_BOUND& b = ControlBounds[ulBound];
    return ulBound == LCB_RECORDGAIN ? b.Minimum + lSteps * b.Step : b.Maximum - lSteps * b.Step;
}

// Finds the step by walking the scale, and writes the level actually reached back through plValue,
// so the caller's value ends up on the hardware grid. A value outside the bound comes back as the
// nearest end of the range.
ULONG CMiniportTopology::ValueToSteps(ULONG ulBound, PLONG plValue) {
    const CONTROL_BOUND& b = ControlBounds[ulBound];
    LONG want = *plValue == kMinusInfinity ? b.Minimum : *plValue;
    ULONG steps = 0;
    LONG v;
    if (ulBound == LCB_RECORDGAIN) {
        // Rounds up to the next step: a wish for 1 dB gives 1 step and 1.5 dB.
        for (v = b.Minimum; v < want && v < b.Maximum; v += b.Step) ++steps;
    } else {
        // Rounds down to the next quieter step: on the master bound, -10 dB passes -9 dB and stops
        // at -10.5 dB with 7 steps.
        for (v = b.Maximum; v > want && v > b.Minimum; v -= b.Step) ++steps;
    }
    *plValue = v;
    return steps;
}

// The register a field lies in, from the codec's shadow.
NTSTATUS CMiniportTopology::ReadFieldRegister(ULONG ulControl, PUSHORT pwReg) {
    // The table holds byte offsets as AC'97 numbers them, while the codec calls take the index of
    // the 16-bit register: offset 0x1A becomes 13. WriteControl halves the offset in the same way.
    NTSTATUS ntStatus = m_pCodec->ReadCodecShadowed(ControlFields[ulControl].Register / 2u, pwReg);
    if (!NT_SUCCESS(ntStatus)) DERR("Failed to read the codec register!");
    return ntStatus;
}

NTSTATUS CMiniportTopology::ReadControl(ULONG ulControl, PULONG pulValue) {
    const CONTROL_FIELD& f = ControlFields[ulControl];
    USHORT wReg = 0;
    // On failure the caller's value is left untouched. On success the field is moved down to bit
    // 0: for a 6-bit field at bit 8, register 0x8608 gives 6.
    NTSTATUS ntStatus = ReadFieldRegister(ulControl, &wReg);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    *pulValue = ((ULONG)wReg >> f.Shift) & ((1u << f.Width) - 1);
    return STATUS_SUCCESS;
}

// A register often holds several fields, such as two volumes and a mute, so the new bits are
// merged into the shadowed value and the full register is written.
NTSTATUS CMiniportTopology::WriteControl(ULONG ulControl, ULONG ulValue) {
    const CONTROL_FIELD& f = ControlFields[ulControl];
    USHORT wReg = 0;
    NTSTATUS ntStatus = ReadFieldRegister(ulControl, &wReg);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // Writing 6 to a 6-bit field at bit 8 uses mask 0x3F00 and turns 0x8000 into 0x8600, which
    // keeps bit 15. A value too large for the field loses its upper bits instead of spilling into
    // its neighbour: 64 would be stored as 0.
    const ULONG mask = ((1u << f.Width) - 1) << f.Shift;
    wReg = (USHORT)((wReg & ~mask) | ((ulValue << f.Shift) & mask));
    if (!NT_SUCCESS(ntStatus = m_pCodec->WriteCodec(f.Register / 2u, wReg))) {
        DERR("Write to the codec register failed!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportTopology::InitValue(ULONG ulControl, ULONG ulBound, ULONG ulNode, ULONG ulChannel,
                                      const char* pMessage) {
    ULONG ulSteps = 0;
    NTSTATUS ntStatus = ReadControl(ulControl, &ulSteps);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(pMessage);
        return ntStatus;
    }
    // A coarse tone field counts in half steps of its bound.
    if (ulBound == LCB_TONE_NOLSB) ulSteps >>= 1;
    // The halving lets both tone bounds read the same field alike: a field of 6 becomes 3 steps of
    // 3 dB here, or stays 6 steps of 1.5 dB on the fine bound, and both give 10.5 - 9 = 1.5 dB.
    // Cache and flag change only after a good read.
    m_NodeValue[ulNode][ulChannel] = StepsToValue(ulBound, (LONG)ulSteps);
    m_bNodeEnabled[ulNode] = TRUE;
    return STATUS_SUCCESS;
}

// The counterpart of InitValue for switches and mutes: the raw field goes into the cache with no
// bound applied, so a cached mute of 1 means the mute bit is set.
NTSTATUS CMiniportTopology::InitBit(ULONG ulControl, ULONG ulNode, ULONG ulChannel, const char* pMessage) {
    ULONG ulValue = 0;
    NTSTATUS ntStatus = ReadControl(ulControl, &ulValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR(pMessage);
        return ntStatus;
    }
    m_NodeValue[ulNode][ulChannel] = (LONG)ulValue;
    m_bNodeEnabled[ulNode] = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportTopology::InitVolumeControl(ULONG ulControl0, ULONG ulControl1, ULONG ulBound, ULONG ulNode) {
    NTSTATUS ntStatus = InitValue(ulControl0, ulBound, ulNode, 0, "Failed to read bits from the channel one volume!");
    // A mono control passes CONTROL_INVALID for the second channel, and channel 1 of the cache
    // then stays as it was. Without this test the field table would be read past its end.
    if (NT_SUCCESS(ntStatus) && ulControl1 != CONTROL_INVALID)
        ntStatus = InitValue(ulControl1, ulBound, ulNode, 1, "Failed to read bits from the channel two volume!");
    return ntStatus;
}

NTSTATUS CMiniportTopology::InitMuteControl(ULONG ulControl, ULONG ulNode) {
    return InitBit(ulControl, ulNode, 0, "Failed to read bits from the mute control!");
}

// Only a failed query for the controller interface is reported through pStatus. A missing registry
// value is normal and gives the built-in default with a success status. The value is in 1/65536 dB
// and is returned as stored, with no range check.
LONG CMiniportTopology::ReadMasterVolumeDefault(PNTSTATUS pStatus) {
    PCONTROLLER pController = nullptr;
    *pStatus = m_pCodec->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&pController));
    if (!NT_SUCCESS(*pStatus)) {
        DERR("Failed QI for iController !");
        return kDefaultMasterVolume;
    }
    LONG lDefault = 0;
    ULONG ulSize = sizeof(lDefault);
    // A value of another size is refused as well. The default is then assigned afresh, because the
    // read may already have written to lDefault.
    if (!NT_SUCCESS(pController->ReadDriverSubKey(u"Settings", u"MasterVolumeDefault", &ulSize, &lDefault)) ||
        ulSize != sizeof(lDefault)) {
        DOUT(DBG_INIT, ("No master volume default found in registry. Defaulting to -9 db!"));
        lDefault = kDefaultMasterVolume;
    } else {
        DOUT(DBG_PRINT, ("Setting master volume to %x", (unsigned)lDefault));
    }
    // Balances the reference QueryInterface took; the early return above has none to give back.
    pController->Release();
    return lDefault;
}

ULONG CMiniportTopology::SpeakerChannels() const {
    // Center and LFE count only on top of surround: a codec with just FEATURE_CENTER_LFE still
    // gets 2 channels, because the Speakers rows before them would have no hardware.
    if (!Has(FEATURE_SURROUND)) return 2;
    return Has(FEATURE_CENTER_LFE) ? 6 : 4;
}

// Multichannel mode: the master node itself carries one value for each speaker channel, instead of
// spreading them over the separate speaker nodes.
NTSTATUS CMiniportTopology::InitMasterVol6ch() {
    m_bNodeEnabled[NODE_MASTER_VOLUME] = TRUE;
    m_ulMasterChannels = SpeakerChannels();
    NTSTATUS ntStatus;
    // A failed register read ends the initialisation here. The levels read are replaced below once
    // the default is known.
    for (ULONG ch = 0; ch < m_ulMasterChannels; ++ch)
        if (!NT_SUCCESS(ntStatus = InitValue(Speakers[ch].Field, MasterBound(), NODE_MASTER_VOLUME, ch,
                                             Speakers[ch].VolumeMessage)))
            return ntStatus;
    LONG lDefault = ReadMasterVolumeDefault(&ntStatus);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    static const char* const kFailed[6] = {
        "Failed initialize of left front volume!",    "Failed initialize of right front volume!",
        "Failed initialize of surround left volume!", "Failed initialize of surround right volume!",
        "Failed initialize of center volume!",        "Failed initialize of lfe volume!"};
    for (ULONG ch = 0; ch < m_ulMasterChannels; ++ch) {
        m_NodeValue[NODE_MASTER_VOLUME][ch] = lDefault;
        // A failed write is only logged, and the function still reports success. The cache holds
        // the default from the line before, whatever the result of the write.
        if (!NT_SUCCESS(SetMasterVol6ch(NODE_MASTER_VOLUME, (LONG)ch, lDefault))) DOUT(DBG_WARNING, ("%s", kFailed[ch]));
    }
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportTopology::InitMasterMutesSixChannel() {
    m_bNodeEnabled[NODE_MASTER_MUTE] = TRUE;
    NTSTATUS ntStatus;
    // Channels 0 and 1 read the same master mute bit, so they start out equal; the surround,
    // center and LFE channels each have their own bit. Unlike the volumes, the mutes keep the
    // state found in the codec.
    for (ULONG ch = 0; ch < SpeakerChannels(); ++ch)
        if (!NT_SUCCESS(ntStatus = InitBit(Speakers[ch].MuteField, NODE_MASTER_MUTE, ch, Speakers[ch].MuteMessage)))
            return ntStatus;
    return STATUS_SUCCESS;
}

// Used for both modes other than multichannel. With two speakers the master node maps straight
// onto the master register; with surround, the register levels go to the separate speaker nodes
// and the master becomes a value of its own above them.
NTSTATUS CMiniportTopology::InitMasterVolumesSndVol32() {
    m_bNodeEnabled[NODE_MASTER_VOLUME] = m_bNodeEnabled[NODE_MASTER_MUTE] = TRUE;
    m_ulMasterChannels = 2;
    const ULONG bound = MasterBound();
    NTSTATUS ntStatus;
    if (!Has(FEATURE_SURROUND)) {
        if (!NT_SUCCESS(ntStatus = InitValue(C_MASTER_LEFT, bound, NODE_MASTER_VOLUME, 0,
                                             "Failed to read bits from the master left volume!")) ||
            !NT_SUCCESS(ntStatus = InitValue(C_MASTER_RIGHT, bound, NODE_MASTER_VOLUME, 1,
                                             "Failed to read bits from the master right volume!")) ||
            !NT_SUCCESS(ntStatus = InitBit(C_MASTER_MUTE, NODE_MASTER_MUTE, 0, "Failed to read bits from the master mute!")))
            return ntStatus;
    } else {
        m_ulMasterChannels = 4;
        // Each speaker node has a single channel, so both the left and the right level go to
        // channel 0 of their own node. The front pair uses the master register.
        if (!NT_SUCCESS(ntStatus = InitValue(C_MASTER_LEFT, bound, NODE_FRONT_LEFT_VOLUME, 0,
                                             "Failed to read bits from the front left volume!")) ||
            !NT_SUCCESS(ntStatus = InitValue(C_MASTER_RIGHT, bound, NODE_FRONT_RIGHT_VOLUME, 0,
                                             "Failed to read bits from the front right volume!")) ||
            !NT_SUCCESS(ntStatus = InitBit(C_MASTER_MUTE, NODE_FRONT_MUTE, 0, "Failed to read bits from the front mute!")) ||
            !NT_SUCCESS(ntStatus = InitValue(C_SURR_LEFT, bound, NODE_SURROUND_LEFT_VOLUME, 0,
                                             "Failed to read bits from the surround left volume!")) ||
            !NT_SUCCESS(ntStatus = InitValue(C_SURR_RIGHT, bound, NODE_SURROUND_RIGHT_VOLUME, 0,
                                             "Failed to read bits from the surround right volume!")) ||
            !NT_SUCCESS(ntStatus = InitBit(C_SURR_LEFT_MUTE, NODE_SURROUND_MUTE, 0,
                                           "Failed to read bits from the surround mute!")))
            return ntStatus;
        if (Has(FEATURE_CENTER_LFE)) {
            m_ulMasterChannels = 6;
            if (!NT_SUCCESS(ntStatus = InitValue(C_CENTER_VOL, bound, NODE_CENTER_VOLUME, 0,
                                                 "Failed to read bits from the center volume!")) ||
                !NT_SUCCESS(ntStatus = InitValue(C_LFE_VOL, bound, NODE_LFE_VOLUME, 0,
                                                 "Failed to read bits from the lfe volume!")) ||
                !NT_SUCCESS(ntStatus = InitBit(C_LFE_MUTE, NODE_LFE_MUTE, 0, "Failed to read bits from the c & lfe mute!")))
                return ntStatus;
        }
    }
    LONG lDefault = ReadMasterVolumeDefault(&ntStatus);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // Now the default replaces the master level. Two speakers hold it in channels 0 and 1, each
    // with a write of its own.
    if (m_ulMasterChannels == 2) {
        m_NodeValue[NODE_MASTER_VOLUME][0] = m_NodeValue[NODE_MASTER_VOLUME][1] = lDefault;
        if (!NT_SUCCESS(ntStatus = SetMasterVolumesSndVol32(NODE_MASTER_VOLUME, 0, lDefault)))
            DOUT(DBG_WARNING, ("Failed initialize of left master volume!"));
        if (!NT_SUCCESS(ntStatus = SetMasterVolumesSndVol32(NODE_MASTER_VOLUME, 1, lDefault)))
            DOUT(DBG_WARNING, ("Failed initialize of right master volume!"));
    } else {
        // With separate speaker nodes the master has one overall level, kept in channel 0, and a
        // single call applies it.
        m_NodeValue[NODE_MASTER_VOLUME][0] = lDefault;
        if (!NT_SUCCESS(ntStatus = SetMasterVolumesSndVol32(NODE_MASTER_VOLUME, 0, lDefault)))
            DERR("Failed initialize of master volume!");
    }
    // The result of the last write is returned, so unlike in multichannel mode a failure there
    // makes InitControls fail.
    return ntStatus;
}

NTSTATUS CMiniportTopology::InitMasterMutesSndVol32() {
    m_bNodeEnabled[NODE_MASTER_MUTE] = TRUE;
    const char* kMaster = "Failed to read bits from the master mute!";
    NTSTATUS ntStatus;
    if (!Has(FEATURE_SURROUND)) {
        // One hardware bit mutes both sides. It is read twice so that channels 0 and 1 of the
        // cache are both filled.
        if (!NT_SUCCESS(ntStatus = InitBit(C_MASTER_MUTE, NODE_MASTER_MUTE, 0, kMaster)) ||
            !NT_SUCCESS(ntStatus = InitBit(C_MASTER_MUTE, NODE_MASTER_MUTE, 1, kMaster)))
            return ntStatus;
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(ntStatus = InitBit(C_MASTER_MUTE, NODE_FRONT_MUTE, 0, kMaster)) ||
        !NT_SUCCESS(ntStatus = InitBit(C_SURR_LEFT_MUTE, NODE_SURROUND_MUTE, 0, "Failed to read bits from the surround mute!")))
        return ntStatus;
    // With surround, no single register bit stands for the master mute, so it starts as off while
    // the speaker mutes keep what the codec reports.
    m_NodeValue[NODE_MASTER_MUTE][0] = 0;
    if (Has(FEATURE_CENTER_LFE)) {
        m_bNodeEnabled[NODE_LFE_MUTE] = TRUE;
        if (!NT_SUCCESS(ntStatus = InitBit(C_CENTER_MUTE, NODE_CENTER_MUTE, 0,
                                           "Failed to read bits from the center / lfe mute!")))
            return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Fills the node cache from the codec, and must run after the codec, its description and the
// master volume mode are set. A failure leaves the nodes handled so far enabled and the later ones
// disabled.
NTSTATUS CMiniportTopology::InitControls() {
    DOUT(DBG_TOPOLOGY, ("Initializing codec controls."));
    // Ensures that a repeated run leaves no node enabled from an earlier one. The cached values
    // themselves are not cleared.
    for (BOOL& b : m_bNodeEnabled) b = FALSE;
    const bool bMulti = m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL;
    NTSTATUS volume = bMulti ? InitMasterVol6ch() : InitMasterVolumesSndVol32();
    // The mutes are read even if the volumes failed; when both fail, the volume status is the one
    // returned.
    NTSTATUS mute = bMulti ? InitMasterMutesSixChannel() : InitMasterMutesSndVol32();
    if (!NT_SUCCESS(volume)) {
        DERR("Failed to initialize master volume!");
        return volume;
    }
    if (!NT_SUCCESS(mute)) {
        DERR("Failed to initialize master mutes!");
        return mute;
    }
    NTSTATUS ntStatus;
    // Each step: a read into the cache, with the message of its failure.
    auto step = [&](NTSTATUS s, const char* pMessage) {
        // A null message means that InitValue or InitBit has already logged the failure in precise
        // words. The bool result lets calls be chained with ||, so the first failure skips the
        // rest and its status is left in ntStatus for the return.
        if (!NT_SUCCESS(s) && pMessage) DERR(pMessage);
        ntStatus = s;
        return NT_SUCCESS(s);
    };
    if (Has(FEATURE_HEADPHONE)) {
        // The 6-bit bound applies whatever the width of the master volume, so the headphone range
        // reaches down to -94.5 dB.
        if (!step(InitValue(C_HP_LEFT, LCB_HEADPHONE6, NODE_HEADPHONE_VOLUME, 0, "Failed to read bits from the headphone left volume!"), nullptr) ||
            !step(InitValue(C_HP_RIGHT, LCB_HEADPHONE6, NODE_HEADPHONE_VOLUME, 1, "Failed to read bits from the headphone right volume!"), nullptr) ||
            !step(InitBit(C_HP_MUTE, NODE_HEADPHONE_MUTE, 0, "Failed to read bits from the headphone mute!"), nullptr))
            return ntStatus;
    }
    if (Has(FEATURE_MONOOUT)) {
        if (!step(InitValue(C_MONO_VOL, LCB_MONOOUT6, NODE_MONOOUT_MIX_VOLUME, 0, "Failed to read bits from the mono out volume!"), nullptr))
            return ntStatus;
        // The mono output has one volume register behind two nodes, one for each source
        // NODE_MONOOUT_SELECT can choose. Both therefore start from the same level without a
        // second read.
        m_NodeValue[NODE_MONOOUT_MIC_VOLUME][0] = m_NodeValue[NODE_MONOOUT_MIX_VOLUME][0];
        m_bNodeEnabled[NODE_MONOOUT_MIC_VOLUME] = TRUE;
        if (!step(InitBit(C_MONO_SELECT, NODE_MONOOUT_SELECT, 0, "Failed to get value of mono out select!"), nullptr))
            return ntStatus;
    }
    struct Line {
        FEATURE feature;  // FEATURE_INVALID: always
        ULONG left, right, mute, bound, volumeNode, muteNode, recordNode;
        const char *volumeMsg, *muteMsg, *recordMsg;
    };
    static const Line kLines[] = {
        {FEATURE_LINE_IN, C_LINE_LEFT, C_LINE_RIGHT, C_LINE_MUTE, LCB_LINEIN, NODE_LINEIN_VOLUME, NODE_LINEIN_MUTE,
         NODE_LINEIN_RECORD_VOLUME, "Failed to initialize linein volume!", "Failed to initialize linein mute!",
         "Failed to initialize linein record gain!"},
        {FEATURE_CD, C_CD_LEFT, C_CD_RIGHT, C_CD_MUTE, LCB_CD, NODE_CD_VOLUME, NODE_CD_MUTE, NODE_CD_RECORD_VOLUME,
         "Failed to initialize CD volume!", "Failed to initialize CD mute!", "Failed to initialize CD record gain!"},
        {FEATURE_VIDEO, C_VIDEO_LEFT, C_VIDEO_RIGHT, C_VIDEO_MUTE, LCB_VIDEO, NODE_VIDEO_VOLUME, NODE_VIDEO_MUTE,
         NODE_VIDEO_RECORD_VOLUME, "Failed to initialize video volume!", "Failed to initialize video mute!",
         "Failed to initialize video record gain!"},
        {FEATURE_AUX, C_AUX_LEFT, C_AUX_RIGHT, C_AUX_MUTE, LCB_AUX, NODE_AUX_VOLUME, NODE_AUX_MUTE,
         NODE_AUX_RECORD_VOLUME, "Failed to initialize aux volume!", "Failed to initialize aux mute!",
         "Failed to initialize aux record gain!"},
    };
    // The codec has one pair of record gain fields for all these sources, while each source has
    // its own node. Every call reads the same two fields, so the source nodes start with equal
    // gains.
    auto recordGain = [&](ULONG node, const char* pMessage) {
        return step(InitVolumeControl(C_RECGAIN_LEFT, C_RECGAIN_RIGHT, LCB_RECORDGAIN, node), pMessage);
    };
    if (Has(FEATURE_PC_BEEP)) {
        // A single 4-bit volume with no second channel: 15 steps of 3 dB reach from 0 down to -45
        // dB.
        if (!step(InitVolumeControl(C_BEEP_VOL, CONTROL_INVALID, LCB_PCBEEP, NODE_PCBEEP_VOLUME), "Failed to initialize PC BEEP volume!") ||
            !step(InitMuteControl(C_BEEP_MUTE, NODE_PCBEEP_MUTE), "Failed to initialize PC BEEP mute!"))
            return ntStatus;
    }
    if (Has(FEATURE_PHONE)) {
        if (!step(InitVolumeControl(C_PHONE_VOL, CONTROL_INVALID, LCB_PHONE, NODE_PHONE_VOLUME), "Failed to initialize phone volume!") ||
            !step(InitMuteControl(C_PHONE_MUTE, NODE_PHONE_MUTE), "Failed to initialize phone mute!") ||
            !recordGain(NODE_PHONE_RECORD_VOLUME, "Failed to initialize phone record gain!"))
            return ntStatus;
    }
    // The microphone nodes are set up without a feature test; only the choice between two
    // microphones below depends on the codec.
    if (!step(InitVolumeControl(C_MIC_VOL, CONTROL_INVALID, LCB_MIC, NODE_MIC_VOLUME), "Failed to initialize mic volume!") ||
        !step(InitMuteControl(C_MIC_MUTE, NODE_MIC_MUTE), "Failed to initialize mic mute!") ||
        !step(InitBit(C_MIC_BOOST, NODE_MIC_BOOST, 0, "Failed get the value of the mic boost!"), nullptr))
        return ntStatus;
    if (Has(FEATURE_MIC2) &&
        !step(InitBit(C_MIC_SELECT, NODE_MIC_SELECT, 0, "Failed to get value of the mic select!"), nullptr))
        return ntStatus;
    if (!recordGain(NODE_MIC_RECORD_VOLUME, "Failed to initialize mic record gain!")) return ntStatus;
    for (const Line& l : kLines) {
        // Line in and CD are always initialised; video and aux only when present.
        if ((l.feature == FEATURE_VIDEO || l.feature == FEATURE_AUX) && !Has(l.feature)) continue;
        // Volume first, then mute, then record gain; the first failure leaves the function, so
        // later lines stay disabled.
        if (!step(InitVolumeControl(l.left, l.right, l.bound, l.volumeNode), l.volumeMsg) ||
            !step(InitMuteControl(l.mute, l.muteNode), l.muteMsg) || !recordGain(l.recordNode, l.recordMsg))
            return ntStatus;
    }
    ULONG ulLeft = 0, ulRight = 0;
    if (!step(ReadControl(C_RECSEL_LEFT, &ulLeft), "Failed to get value of the left record select!") ||
        !step(ReadControl(C_RECSEL_RIGHT, &ulRight), "Failed to get value of the right record select!"))
        return ntStatus;
    // The driver offers one record source for both sides, but the register has a select field for
    // each. If they differ, say left 4 and right 0, the left code 4 is written to the right field,
    // so that the single cached value holds for both.
    if (ulLeft != ulRight) {
        DERR("Left and right record select do not match!");
        DERR("Defaulting to left value.");
        if (!step(WriteControl(C_RECSEL_RIGHT, ulLeft), "Failed to set value of the right record select!"))
            return ntStatus;
    }
    // The cache keeps the codec's own source code, not a pin number; GetRecSelect and
    // GetRecSelectPin handle the link between the two.
    m_NodeValue[NODE_WAVEIN_SELECT][0] = (LONG)ulLeft;
    m_bNodeEnabled[NODE_WAVEIN_SELECT] = TRUE;
    // The stereo and mono mixes are recording sources inside the codec, so they depend on no input
    // feature.
    if (!recordGain(NODE_STEREOMIX_RECORD_VOLUME, "Failed to initialize stereo mix record gain!") ||
        !recordGain(NODE_MONOMIX_RECORD_VOLUME, "Failed to initialize mono mix record gain!"))
        return ntStatus;
    if (Has(FEATURE_RECORD_GAIN_MIC)) {
        // The microphone input has a separate mono record gain with its own mute, not the pair
        // shared by the sources above.
        if (!step(InitVolumeControl(C_RECGAIN_MIC, CONTROL_INVALID, LCB_RECORDGAIN, NODE_MICIN_VOLUME), "Failed to initialize record gain mic!") ||
            !step(InitMuteControl(C_RECGAIN_MIC_MUTE, NODE_MICIN_MUTE), "Failed to initialize record gain mic mute!"))
            return ntStatus;
    }
    if (Has(FEATURE_STEREO_ENHANCE)) {
        // The 3D nodes are only marked as enabled; no register is read into their cache entries at
        // this point. Depth and bypass count only if the codec has stereo enhancement at all.
        m_bNodeEnabled[NODE_3D_ENABLE] = TRUE;
        if (Has(FEATURE_VARIABLE_DEPTH)) m_bNodeEnabled[NODE_3D_DEPTH] = TRUE;
        if (Has(FEATURE_STEREO_ENHANCE_BYPASS)) m_bNodeEnabled[NODE_3D_BYPASS] = TRUE;
    }
    if (Has(FEATURE_SPDIF)) {
        m_bNodeEnabled[NODE_SPDIF_ENABLE] = TRUE;
        // The codec object is asked for the state of the digital output instead of a register
        // field being read here. The answer is kept twice, in m_bSpdifOn and in the node cache,
        // and both must be kept equal.
        if (!step(m_pCodec->IsSpdifEnabled(&m_bSpdifOn), "Couldn't get digital output status!")) return ntStatus;
        m_NodeValue[NODE_SPDIF_ENABLE][0] = m_bSpdifOn;
    }
    if (Has(FEATURE_TONE)) {
        m_bNodeEnabled[NODE_TREBLE] = m_bNodeEnabled[NODE_BASS] = TRUE;
        // Treble and bass are judged separately, since a codec may have the fine 1.5 dB step for
        // one and only the coarse 3 dB step for the other. The bound chosen here also decides
        // whether InitValue halves the field.
        ULONG treble = Has(FEATURE_TREBLE_LSB) ? LCB_TONE_LSB : LCB_TONE_NOLSB;
        ULONG bass = Has(FEATURE_BASS_LSB) ? LCB_TONE_LSB : LCB_TONE_NOLSB;
        if (!step(InitValue(C_TREBLE, treble, NODE_TREBLE, 0, "Couldn't read treble tone value"), nullptr) ||
            !step(InitValue(C_BASS, bass, NODE_BASS, 0, "Couldn't read bass tone value"), nullptr))
            return ntStatus;
    }
    return STATUS_SUCCESS;
}
