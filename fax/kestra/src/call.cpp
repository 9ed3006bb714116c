// Call control: waiting for and answering calls, dialling and originating with call-progress
// supervision, hanging up, loop current, call-progress data and tone generation.
#include <climits>
#include <cstdio>
#include <string>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

namespace {

void clear_isdn_info(VellLine* line) {
    line->Isdn_aoc_kind = line->Isdn_aoc_value_kind = line->Isdn_aoc_value = 0;
}

int call_progress_off(VellLine* line) {
    return newer_family(line) ? send_command(line, NCMD_DIS_CALL_PROG, 0) : send_command(line, OCMD_ENABLE_CALL_PROGRESS, 0);
}

// Copies an ISDN element's text (from `from` to the end of the element) into a 128-byte field.
void element_text(char (&out)[128], const uint8_t* contents, int length, int from) {
    int n = length - from;
    if (n < 0) n = 0;
    if (n > 127) n = 127;
    std::memcpy(out, contents + from, static_cast<size_t>(n));
    out[n] = '\0';
}

void decode_isdn_call(VellLine* line, VellCallArgs* a) {
    const auto* ie = reinterpret_cast<const uint8_t*>(line->DID_digits);
    int i = 0;
    while (i + 1 < 128 && ie[i] != 0) {
        int id = ie[i], len = ie[i + 1];
        const uint8_t* c = ie + i + 2;
        if (i + 2 + len > 128) len = 128 - i - 2;  // an element running past the end is cut
        int start = 1;
        if ((id == 0x6C || id == 0x74) && len > 0 && !(c[0] & 0x80)) {
            start = 2;
            if (id == 0x74 && len > 1 && !(c[1] & 0x80)) {
                if (len > 2) a->redirect_reason = c[2] & 0x0F;
                start = 3;
            }
        }
        switch (id) {
        case 0x70: element_text(a->called_number, c, len, start); break;
        case 0x71: element_text(a->called_subaddress, c, len, start); break;
        case 0x6C: element_text(a->calling_number, c, len, start); break;
        case 0x6D: element_text(a->calling_subaddress, c, len, start); break;
        case 0x74: element_text(a->redirecting_number, c, len, start); break;
        default: break;
        }
        i += 2 + len;
    }
    _wh_debug(line, VELL_DBG_INFO, "ISDN Call: called \"%s\" \"%s\" calling \"%s\" \"%s\" redirecting \"%s\" (%d)",
              a->called_number, a->called_subaddress, a->calling_number, a->calling_subaddress,
              a->redirecting_number, a->redirect_reason);
}

}  // namespace

VELL_API int VellLineWaitForCall(VellLine* line, VellCallArgs* a) {
    int rings = line->config.nrings < 1 ? 1 : line->config.nrings > 9 ? 9 : line->config.nrings;
    line->Disconnect = 0;
    _wh_debug(line, VELL_DBG_INFO, "await ring");
    if (newer_family(line)) {
        send_command(line, NCMD_NUM_RINGS, rings);
        send_command(line, NCMD_ENA_RING_DET, 0);
    } else {
        send_command(line, OCMD_NRINGS_1 - 1 + rings, 0);
        send_command(line, OCMD_ENABLE_RING_DETECT, 0);
    }
    int timeout = a->timeout == INT_MIN ? INT_MAX : a->timeout < 0 ? -a->timeout : a->timeout;
    bool timed_out = false;
    int32_t last = _wh_millitime();
    while (true) {
        if (timeout)
            VellLineCheckStateTimeout(line, timeout);
        else
            VellLineCheckState(line, 1);
        if (line_down(line)) {
            _wh_set_res_hangup(line, &a->result);
            break;
        }
        if (line->Line_state == LS_RINGING) {
            set_result(&a->result, WH_STATUS_OK, WAIT_FOR_CALL_OK);
            a->call_type = line->Call_type;
            if (line->Call_type == 1) std::memcpy(a->called_number, line->DID_digits, sizeof a->called_number);
            if (line->Call_type == 4) decode_isdn_call(line, a);
            break;
        }
        if (timeout) {
            timeout -= millis_since(&last);
            if (timeout < 1) {
                set_result(&a->result, WH_STATUS_OK, WAIT_FOR_CALL_TIMEOUT);
                timed_out = true;
                break;
            }
        }
    }
    // Ring detection stays on after the time-out of a wait with a negative time-out.
    if (timed_out && a->timeout < 0) return 0;
    return newer_family(line) ? send_command(line, NCMD_DIS_RING_DET, 0) : send_command(line, OCMD_DISABLE_RING_DETECT, 0);
}

VELL_API void VellLineAnswer(VellLine* line, VellCallArgs*) {
    _wh_debug(line, VELL_DBG_INFO, "Off hook");
    line->Line_state = LS_CONNECTED;
    line->Disconnect = 0;
    if (newer_family(line)) {
        send_command(line, NCMD_PICK_UP, 0);
    } else {
        send_command(line, OCMD_ANSWER, 0);
        Sleep(2000);
    }
    clear_isdn_info(line);
}

VELL_API int VellLineDialString(VellLine* line, VellCallArgs* a) {
    std::string dial = a->dial_string ? a->dial_string : ",";
    if (a->dial_string && line->country.Blind_dial > 0) {
        std::string pauses;
        for (int count = line->country.Blind_dial; count > 0;) {
            if (count < 5) {
                pauses += ',';
                count -= 1;
            } else {
                pauses += ';';
                count -= 5;
            }
        }
        size_t skip = dial.find_first_not_of("wW");
        dial = pauses + (skip == std::string::npos ? "" : dial.substr(skip));
    }
    if (dial.size() > 127) {  // the board's command data holds 128 bytes with the terminator
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    _wh_debug(line, VELL_DBG_INFO, "dialing %s", dial.c_str());
    line->Line_state = LS_DIALLING;
    line->Disconnect = 0;
    clear_isdn_info(line);
    while (VellLineCheckState(line, 0) == 0) {
        if (line->Line_state == LS_RINGING) {
            set_result(&a->result, WH_STATUS_ERROR, APIERR_RINGING);
            return -1;
        }
        if (line->Line_state == LS_IDLE) {
            _wh_set_res_hangup(line, &a->result);
            return -1;
        }
    }
    line->Last_command = 0;
    int completion, sent;
    if (newer_family(line)) {
        sent = VellLineSendCmd(line, NCMD_DIAL_STRING, 0, static_cast<int>(dial.size() + 1), dial.data());
        completion = NINT_ISTRDNE;
    } else {
        sent = send_command(line, OCMD_WRITE_ANALOG, 6);
        if (sent >= 0)
            sent = VellLineSendCmd(line, OCMD_DIAL_STRING, 0, static_cast<int>(dial.size() + 1), dial.data());
        completion = OINT_STRING_DIAL_COMPLETE;
    }
    // A refused command never reached the board, so nothing will complete it.
    if (sent < 0) {
        set_res_refused(line, &a->result);
        return -1;
    }
    if (!wait_for_interrupt(line, completion)) {
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    int data = line->Last_data;
    if (data == 0) return 0;
    line->Line_state = LS_IDLE;
    if (data == 5 || data == 6 || data == 7) {
        _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Error - Unknown result from dialing = %d", data);
        set_result(&a->result, WH_STATUS_ERROR_DIAL, 0);
        return -1;
    }
    set_result(&a->result, WH_STATUS_ERROR_DIAL, data < 13 ? data + 257 : 500);
    return data;
}

VELL_API int VellLineCallProgressEnable(VellLine* line, VellCallArgs* a) {
    if (!newer_family(line) && a->cp_mode != 2) {
        _wh_debug(line, VELL_DBG_ERROR, "VellLineCallProgressEnable: inconsistent params");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    static const int kModes[] = {0, 15, 3, 2, 13, 1};
    int mode = a->cp_mode >= 1 && a->cp_mode <= 5 ? kModes[a->cp_mode] : 0;
    if (a->cp_param == 90) mode |= 0x10;
    if (line->type == 3) mode |= 0x20;
    int rc = newer_family(line) ? send_command(line, NCMD_ENA_CALL_PROG, mode)
                                : send_command(line, OCMD_ENABLE_CALL_PROGRESS, mode);
    if (rc < 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
        return -1;
    }
    return 0;
}

VELL_API int VellLineCallProgressDisable(VellLine* line, VellCallArgs* a) {
    if (call_progress_off(line) < 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
        return -1;
    }
    return 0;
}

VELL_API void VellLineOriginateCall(VellLine* line, VellCallArgs* a) {
    if (VellLineDialString(line, a) != 0) return;
    if (!a->dial_string) {
        set_result(&a->result, WH_STATUS_OK, DIAL_OK);
        return;
    }
    a->cp_param = 99;
    if (VellLineCallProgressEnable(line, a) != 0) return;
    bool timed = (a->cp_mode == 2 || a->cp_mode == 5) && line->config.v_timeout != 0;
    // Clock arithmetic wraps: the voice time-out is whatever the configuration says.
    uint32_t limit = static_cast<uint32_t>(_wh_millitime()) + static_cast<uint32_t>(line->config.v_timeout) * 1000u;
    line->Final_call_progress = 0;
    int repeats = 0, last_code = 0;
    int outcome = -1;
    while (outcome < 0) {
        if (line_down(line) || line->Line_state == LS_IDLE) {
            call_progress_off(line);
            _wh_set_res_hangup(line, &a->result);
            return;
        }
        if (a->abort_func && a->abort_func(line, a->abort_arg)) {
            line->Line_state = LS_DIALLING;
            call_progress_off(line);
            set_result(&a->result, WH_STATUS_USER_TERMINATED, 0);
            return;
        }
        int fcp = line->Final_call_progress;
        switch (fcp) {
        case 0: case 5: case 8: case 9: case 33: case 34:
            if (timed && static_cast<int32_t>(static_cast<uint32_t>(_wh_millitime()) - limit) >= 0) {
                line->Final_call_progress = 25;
                line->Line_state = LS_DIALLING;
                outcome = FCP_RNGNOANS;
                break;
            }
            VellLineCheckState(line, 1);
            break;
        case 1: case 2: case 3: case 18:
            repeats = fcp == last_code ? repeats + 1 : 1;
            last_code = fcp;
            if (repeats < line->config.busy_dt_ct) {
                line->Final_call_progress = 0;
                VellLineCheckState(line, 1);
            } else {
                outcome = fcp + 300;
            }
            break;
        case 4: case 6: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 49:
            outcome = fcp + 300;
            break;
        case 16: case 17: case 24:
            outcome = fcp + 300;
            if (a->cp_mode == 2 || a->cp_mode == 5)
                line->Line_state = LS_CONNECTED;
            else if (a->cp_mode != 1 && a->cp_mode != 4)
                _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Problem with raw call protocol mode");
            break;
        case FCP_ANSWER_TONE_DETECT:
            outcome = FCP_ANSWER_TONE_DETECT;
            line->Line_state = LS_CONNECTED;
            break;
        default:
            _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Unknown call progress code %X", fcp);
            outcome = FCP_UNKNOWN;
            break;
        }
    }
    set_result(&a->result, WH_STATUS_OK, outcome);
    call_progress_off(line);
    int fcp = line->Final_call_progress;
    if (extended_firmware(line) && (a->cp_mode == 1 || a->cp_mode == 4) && (fcp == 16 || fcp == 25 || fcp == 28))
        while (line->Line_state != LS_IDLE && VellLineCheckState(line, 1) == 0) {
        }
}

VELL_API void VellLineTerminateCall(VellLine* line, VellCallArgs* a) {
    _wh_debug(line, VELL_DBG_INFO, "On hook");
    if (newer_family(line)) {
        if (extended_firmware(line)) send_command(line, NCMD_VOICE_SWITCH, 0);
        send_command(line, NCMD_HANG_UP, 0);
        send_command(line, NCMD_HANG_UP_LOCAL, 0);
        if (extended_firmware(line)) {
            line->Line_state = LS_DIALLING;
            while (line->Line_state != LS_IDLE && VellLineCheckState(line, 1) == 0) {
            }
            if (line->Disconnect) _wh_set_res_hangup(line, &a->result);
        }
    } else {
        send_command(line, OCMD_HANGUP, 0);
    }
    line->Line_state = LS_IDLE;
}

VELL_API int VellDataCP(VellLine* line, VellCallArgs* a) {
    while (VellLineCheckState(line, 0) == 0) {
        int d = line->Disconnect;
        if (d != 0 && d != 11 && d != HNG_ALERTED) {
            _wh_set_res_hangup(line, &a->result);
            return -1;
        }
    }
    if (line->Cp_queue_in == line->Cp_queue_out) return 1;
    int out = line->Cp_queue_out % VELL_CP_QUEUE_BYTES;
    a->cp_class = line->Cp_queue[out];
    a->cp_code = line->Cp_queue[out + 1];
    line->Cp_queue_out = (out + 2) % VELL_CP_QUEUE_BYTES;
    return 0;
}

VELL_API int VellDataFSK(VellLine* line, VellFaxArgs* a) {
    if (line->Fsk_length <= 0) return 1;
    int n = line->Fsk_length > 1024 ? 1024 : line->Fsk_length;
    // A caller that gives its buffer's size gets no more than fits; the data stay for a larger one.
    if (!a->data || (a->data_len > 0 && a->data_len < n + 1)) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    std::memcpy(a->data, line->Fsk_buffer, static_cast<size_t>(n));
    a->data[n] = '\0';
    line->Fsk_length = 0;
    return 0;
}

VELL_API void VellLoopCurrentDetectEnable(VellLine* line, VellCallArgs*) {
    if (newer_family(line))
        send_command(line, NCMD_LOOP_CURRENT_MON, 1);
    else
        send_command(line, OCMD_ENABLE_LOOP_DETECT, line->config.v_loop_break & 0x7F);
}

VELL_API void VellLoopCurrentDetectDisable(VellLine* line, VellCallArgs*) {
    send_command(line, newer_family(line) ? NCMD_LOOP_CURRENT_MON : OCMD_ENABLE_LOOP_DETECT, 0);
}

VELL_API int VellCPGen(VellLine* line, VellToneArgs* a) {
    if (!extended_firmware(line)) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    const VellCountry& k = line->country;
    switch (a->cp_gen) {
    case 0:
    case 1:
    case 128: return send_command(line, NCMD_CP_GENERATION, a->cp_gen);
    case 2:
    case 20: {
        bool busy = a->cp_gen == 2;
        send_command(line, NCMD_PHONE_PARAM, 6,
                     {line->config.switch_hook, k.Pulse_line, k.gen_ring_on, k.gen_ring_off,
                      busy ? k.gen_busy_on : k.gen_reorder_on, busy ? k.gen_busy_off : k.gen_reorder_off});
        return send_command(line, NCMD_CP_GENERATION, 2);
    }
    default: set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER); return -1;
    }
}

VELL_API int VellCPGenAdv(VellLine* line, VellToneArgs* a) {
    if (line->type != 3) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    auto* table = reinterpret_cast<const VellCPGenSegment*>(static_cast<uintptr_t>(static_cast<uint32_t>(a->cp_gen_adv2)));
    if (!table) {
        if (a->cp_gen_adv1) {
            send_command(line, NCMD_CP_GENERATION, 128);
            line->Play_rec_stopped = 1;
            return 0;
        }
        while (line->Play_rec_stopped != 1) {
            if (VellLineCheckState(line, 1) != 0 || line_down(line)) {
                _wh_set_res_hangup(line, &a->result);
                return -1;
            }
        }
        return 0;
    }
    if (a->cp_gen_adv1 == 0) return 0;
    // The count goes to the board less one, in two bytes.
    if (a->cp_gen_adv1 < 1 || a->cp_gen_adv1 > 0x10000) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    fetch_pending(line);
    uint8_t data[128];
    int n = 0, segments = 0;
    auto put16 = [&](int32_t v) {
        if (n + 2 > 128) return false;
        data[n++] = static_cast<uint8_t>(v >> 8);
        data[n++] = static_cast<uint8_t>(v);
        return true;
    };
    bool fits = true;
    for (const VellCPGenSegment* s = table; fits && s->value != 0; ++s, ++segments) {
        fits = put16(s->value);
        for (const int32_t* p = s->pairs; fits && p && p[0] != 0; p += 2) fits = put16(p[0]) && put16(p[1]);
        fits = fits && put16(0);
    }
    fits = fits && put16(a->cp_gen_adv1 - 1) && put16(0);
    if (!fits) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    VellLineSendCmd(line, NCMD_CP_GENERATION, (segments + 1) | 0x40, n, reinterpret_cast<char*>(data));
    line->Play_rec_stopped = line->Play_rec_stopped >= 2 ? line->Play_rec_stopped + 1 : 2;
    return 0;
}
