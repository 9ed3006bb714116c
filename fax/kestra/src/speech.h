// Voice: what the play and record paths, the sample files and streams and the prompts share.
#pragma once

#include "kestra/src/kestra.h"

namespace kestra {

// Allocation tags of the prompts.
enum { TAG_PROMPT = 11, TAG_PROMPT_TABLE = 12 };

// Board commands of the voice paths.
constexpr int NCMD_DIAL_DTMF = 52, NCMD_PLAY_TONE = 54, NCMD_DIAGNOS_XMIT = 88, NCMD_SPEECH_START = 92,
              NCMD_SPEECH_PARAMS = 94;
constexpr int OCMD_DISABLE_SILENCE_REMOVAL = 42, OCMD_ENABLE_SILENCE_REMOVAL = 43, OCMD_BIT_RATE = 58,
              OCMD_SILENCE_THRESHHOLD = 61, OCMD_SET_SILENCE_WAIT = 62, OCMD_SET_SILENCE_TIMEOUT = 63,
              OCMD_PLAY_TONE_E = 78, OCMD_DIAL_D = 80, OCMD_DIAL_0 = 90, OCMD_DIAL_STAR = 91, OCMD_DIAL_HASH = 92,
              OCMD_START_PLAYING = 104, OCMD_STOP_PLAYING = 105, OCMD_START_RECORDING = 106,
              OCMD_STOP_RECORDING = 107, OCMD_STOP_PLAYING_IMMEDIATE = 110;

// Line state while the far end sends the VoxLink tone.
constexpr int LS_VOXLINK = 11;
// Line state when the loop current went while recording.
constexpr int LS_RECORD_LOOP_LOST = 10;

// A prompt file: its stream, the head of its table record and the table.
struct VellPrompt {
    VellInfopkt* stream;
    uint8_t head[8];  // type, length, prompt count
    uint32_t count;
    uint32_t* entries;  // count pairs {length, stream offset}
};

}  // namespace kestra
