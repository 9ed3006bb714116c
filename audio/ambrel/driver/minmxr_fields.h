// The topology's control fields by number, and the speakers with the fields that carry them.
#pragma once

#include "ambrel/driver/minmxr.h"

enum : ULONG {
    C_MASTER_RIGHT = 11, C_MASTER_LEFT, C_MASTER_MUTE, C_HP_RIGHT, C_HP_LEFT, C_HP_MUTE, C_MONO_VOL, C_MONO_MUTE,
    C_TREBLE, C_BASS, C_BEEP_VOL, C_BEEP_MUTE, C_PHONE_VOL, C_PHONE_MUTE, C_MIC_VOL, C_MIC_BOOST, C_MIC_MUTE,
    C_LINE_RIGHT, C_LINE_LEFT, C_LINE_MUTE, C_CD_RIGHT, C_CD_LEFT, C_CD_MUTE, C_VIDEO_RIGHT, C_VIDEO_LEFT,
    C_VIDEO_MUTE, C_AUX_RIGHT, C_AUX_LEFT, C_AUX_MUTE,
    C_RECSEL_RIGHT = 43, C_RECSEL_LEFT, C_RECGAIN_RIGHT, C_RECGAIN_LEFT, C_RECGAIN_MUTE, C_RECGAIN_MIC,
    C_RECGAIN_MIC_MUTE,
    C_MIC_SELECT = 51, C_MONO_SELECT = 52, C_3D_ON = 54, C_3D_BYPASS = 56, C_3D_DEPTH = 57,
    C_CENTER_VOL = 94, C_CENTER_MUTE, C_LFE_VOL, C_LFE_MUTE, C_SURR_RIGHT, C_SURR_RIGHT_MUTE, C_SURR_LEFT,
    C_SURR_LEFT_MUTE,
};

// Front left, front right, surround left, surround right, center, LFE: the speaker volume nodes of the
// SndVol32 and chained modes, and the master channels of the multichannel mode in the same order.
struct SPEAKER {
    ULONG Node;
    ULONG Field;
    ULONG MuteField;
    const char* VolumeMessage;  // a failed read at initialisation
    const char* MuteMessage;
};
extern const SPEAKER Speakers[6];
