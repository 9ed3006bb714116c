// Single DTMF digits and beeps played on a channel; the board reports the end with TONE_DONE.
#include "kestra/src/speech.h"

using namespace kestra;

namespace {

constexpr int kDtmf = 90;
constexpr int kMaxUnits = 3825;  // 5-ms units: 15 repeats of 255
constexpr int kMaxBeepMs = 1275;

struct Split {
    int length, count;
};

// u units as length x count (count up to 15) with the least excess; the first such count wins.
Split split_units(int u) {
    Split best{u < 255 ? u : 255, 1};
    int best_excess = -1;
    for (int count = (u + 254) / 255; count <= 15; ++count) {
        int length = (u + count - 1) / count;
        int excess = length * count - u;
        if (best_excess < 0 || excess < best_excess) {
            best = {length, count};
            best_excess = excess;
        }
        if (excess == 0) break;
    }
    return best;
}

int newer_digit(int c) {
    if (c >= '1' && c <= '9') return c - '0';
    switch (c) {
    case '0': return 0xA;
    case '*': return 0xB;
    case '#': return 0xC;
    case 'A': case 'B': case 'C': return 0xD + (c - 'A');
    case 'D': return 0;
    default: return -1;
    }
}

int older_digit(int c) {
    if (c >= '1' && c <= '9') return c + 32;
    switch (c) {
    case '0': return OCMD_DIAL_0;
    case '*': return OCMD_DIAL_STAR;
    case '#': return OCMD_DIAL_HASH;
    case 'A': case 'B': case 'C': return c + 28;
    case 'D': return OCMD_DIAL_D;
    default: return -1;
    }
}

void wait_sound_done(VellLine* line) {
    while (!line->Sound_done && !line_down(line))
        if (VellLineCheckState(line, 1) != 0 && !line_down(line)) break;
}

}  // namespace

VELL_API int VellTonePlay(VellLine* line, VellToneArgs* a) {
    if (a->timeout <= 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    if (a->tone_kind != kDtmf) return 0;
    int units = a->timeout < 19126 ? (a->timeout + 4) / 5 : kMaxUnits;
    Split s = split_units(units);
    bool newer = newer_family(line);
    int code = newer ? newer_digit(a->tone) : older_digit(a->tone);
    if (code < 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    int length_cmd = newer ? NCMD_TONE_LEN : OCMD_DTMF_LENGTH;
    send_command(line, length_cmd, s.length);
    line->Sound_done = 0;
    int detecting = line->Tonedetect_state;
    VellToneArgs off{};
    VellToneDetectDisable(line, &off);
    if (newer) {
        int repeat = s.count << 4;
        send_command(line, NCMD_DIAL_DTMF, (repeat ? repeat & 0xF0 : 0xF0) | code);
    } else {
        send_command(line, code, s.count);
    }
    wait_sound_done(line);
    if (detecting) {
        VellToneArgs on{};
        on.detect_mode = detecting;
        VellToneDetectEnable(line, &on);
    }
    send_command(line, length_cmd, line->country.Tone_length);
    if (line_down(line)) {
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    return 0;
}

VELL_API int VellTonePlayBeep(VellLine* line, VellToneArgs* a) {
    if (a->timeout <= 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    int ms = a->timeout > kMaxBeepMs ? kMaxBeepMs : a->timeout;
    const VellCountry& k = line->country;
    if (newer_family(line)) {
        send_command(line, NCMD_TONE_LEN, (ms + 4) / 5);
        send_command(line, NCMD_TONE_INTERDIGIT, 0);
        int level = a->beep_level < -20 ? -20 : a->beep_level > 3 ? 3 : a->beep_level;
        auto l = static_cast<uint8_t>(level * 2);
        send_command(line, NCMD_TRANSMIT_LEVELS, 0, {l, l, l});
        int tone = a->beep_tone >= 0 && a->beep_tone <= 36 ? a->beep_tone : 0;
        line->Sound_done = 0;
        send_command(line, NCMD_PLAY_TONE, tone);
        wait_sound_done(line);
        send_command(line, NCMD_TONE_LEN, k.Tone_length);
        send_command(line, NCMD_TONE_INTERDIGIT, k.Tone_inter_time);
        send_command(line, NCMD_TRANSMIT_LEVELS, 0,
                     {static_cast<uint8_t>(k.Data_level), static_cast<uint8_t>(k.DTMF_low_level),
                      static_cast<uint8_t>(k.DTMF_high_level)});
    } else {
        if (a->beep_tone == 1) {
            set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
            return -1;
        }
        line->Sound_done = 0;
        send_command(line, OCMD_PLAY_TONE_E, (3 * ms + 255) / 256);
        wait_sound_done(line);
    }
    if (line_down(line)) {
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    return 0;
}
