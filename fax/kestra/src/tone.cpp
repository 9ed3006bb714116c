// The tone detection buffer: switching detection on and off and reading the ring of tones.
#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

bool ring_empty(const VellLine* line) { return line->Tone_buffer_in == line->Tone_buffer_out; }
bool cp_queued(const VellLine* line) { return line->Cp_queue_in != line->Cp_queue_out; }

}  // namespace

VELL_API int VellToneDetectEnable(VellLine* line, VellToneArgs* a) {
    line->Tonedetect_state = a->detect_mode;
    if (newer_family(line)) {
        int mode = ((a->detect_mode & 0x1F) == 0x10 ? 3 : 1) | ((a->detect_mode & 0x40) ? 4 : 0);
        return send_command(line, NCMD_ENABLE_TONE_DET, mode);
    }
    send_command(line, OCMD_SET_DTMF_ENCODING, (a->detect_mode & 0x1F) != 0x0C ? 1 : 0);
    return send_command(line, OCMD_ENABLE_TOUCH_TONE_DETECT, 0);
}

VELL_API int VellToneDetectDisable(VellLine* line, VellToneArgs*) {
    line->Tonedetect_state = 0;
    return newer_family(line) ? send_command(line, NCMD_ENABLE_TONE_DET, 0)
                              : send_command(line, OCMD_DISABLE_TOUCH_TONE_DETECT, 0);
}

VELL_API int VellToneGet(VellLine* line, VellToneArgs* a) {
    if (line->Tone_buffer_unget) {
        int c = line->Tone_buffer_unget;
        line->Tone_buffer_unget = 0;
        return c;
    }
    int left = a->timeout < 0 ? 0 : a->timeout;
    int32_t last = _wh_millitime();
    VellLineCheckState(line, 0);
    while (!line_down(line)) {
        if (!ring_empty(line)) {
            int c = static_cast<uint8_t>(line->Tone_buffer[line->Tone_buffer_out]);
            line->Tone_buffer_out = static_cast<uint8_t>((line->Tone_buffer_out + 1) % VELL_TONE_RING);
            return c;
        }
        if (a->stop_on_cp && cp_queued(line)) return 1;
        left -= millis_since(&last);
        if (left <= 0) {
            set_result(&a->result, WH_STATUS_TIMEOUT, 0);
            return -1;
        }
        VellLineCheckStateTimeout(line, left);
    }
    _wh_set_res_hangup(line, &a->result);
    return -1;
}

VELL_API int VellTonePeek(VellLine* line, VellToneArgs* a) {
    VellToneArgs look = *a;
    look.timeout = 0;
    int c = VellToneGet(line, &look);
    if (c < 0) {
        // Finding nothing is no failure, whatever the block held before.
        a->result = look.result.status_class == WH_STATUS_TIMEOUT ? VellResult{WH_STATUS_OK, 0} : look.result;
        return -1;
    }
    a->tone = c;
    VellToneUnget(line, a);
    return c;
}

VELL_API void VellToneUnget(VellLine* line, VellToneArgs* a) {
    if (a->tone == 1) return;
    line->Tone_buffer_unget = static_cast<uint8_t>(a->tone);
}

VELL_API void VellToneFlush(VellLine* line, VellToneArgs*) {
    fetch_pending(line);
    line->Tone_buffer_out = line->Tone_buffer_in;
    line->Tone_buffer_unget = 0;
}
