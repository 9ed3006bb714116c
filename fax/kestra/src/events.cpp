// The board event engine: fetching the next event from the driver, folding it into the line, and
// turning alerts into a defined outcome.
#include <cerrno>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

void queue_tone(VellLine* line, char c) {
    uint8_t next = static_cast<uint8_t>((line->Tone_buffer_in + 1) % VELL_TONE_RING);
    if (next == line->Tone_buffer_out) return;
    line->Tone_buffer[line->Tone_buffer_in] = c;
    line->Tone_buffer_in = next;
}

char dtmf_char(int code) {
    static const char kDigits[] = "D1234567890*#ABC";
    return code >= 0 && code < 16 ? kDigits[code] : static_cast<char>(code);
}

// The queue keeps its 64 entries sound when full: a report that finds it full is dropped, so the
// reader never takes an empty queue for a full one.
void queue_cp(VellLine* line, uint8_t cls, uint8_t code) {
    int next = (line->Cp_queue_in + 2) % VELL_CP_QUEUE_BYTES;
    if (next == line->Cp_queue_out) {
        _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Warning: call progress queue full, report %d,%d dropped", cls, code);
        return;
    }
    line->Cp_queue[line->Cp_queue_in] = cls;
    line->Cp_queue[line->Cp_queue_in + 1] = code;
    line->Cp_queue_in = next;
}

void trace_call_progress(VellLine* line, int code) {
    if (const char* name = call_progress_name(code))
        _wh_debug(line, VELL_DBG_INTR, "call progress: %s", name);
    else
        _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "call progress: UNKNOWN (%X)", code);
    line->Final_call_progress = code;
}

void set_disconnect(VellLine* line, int code) {
    if (line->Disconnect == 0) line->Disconnect = code;
}

int translate_disconnect(int board) {
    static const struct {
        uint8_t board, hangup;
    } kTable[] = {
        {1, 1},    {17, 77},  {21, 76},  {23, 75},  {65, 11},  {80, 21},  {81, 11},  {89, 20},  {112, 0},
        {141, 33}, {142, 2},  {143, 3},  {147, 71}, {150, 70}, {177, 103}, {178, 101}, {181, 105}, {183, 106},
        {210, 23}, {211, 24}, {212, 25}, {213, 30}, {214, 27}, {215, 22},  {218, 28},  {220, 26},  {241, 42},
        {242, 53}, {243, 51}, {244, 52}, {245, 60}, {247, 43}, {250, 57},  {252, 56},  {255, 240},
    };
    for (auto& e : kTable)
        if (e.board == board) return e.hangup;
    return 241;
}

// A run of {count, bytes} frames, ended by a count of 0 or by the end of the data.
void fsk_frames(VellLine* line, const uint8_t* data, int size, int sent) {
    int i = 0;
    while (i < size && data[i] != 0) {
        int count = data[i];
        int left = size - i - 1;
        if (count > left) {
            _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Warning: Bad FSK count %d at index %d", count, i);
            count = left;
        }
        t30_monitor(line, sent, data + i + 1, count);
        i += 1 + count;
    }
}

void newer_interrupt(VellLine* line) {
    int data = line->Last_data;
    const uint8_t* fifo = line->Last_fifo;
    switch (line->Last_command) {
    case NINT_IERROR:
        line->Last_error = static_cast<uint8_t>(data);
        if (data == 4 && ++line->Dma_timeout_ct < 5) break;
        if (data == 255) trace_always(line, "KT509 BUG CHECK: %.128s", reinterpret_cast<const char*>(fifo));
        set_disconnect(line, HNG_ERROR_INTERRUPT);
        line->Line_state = LS_IDLE;
        break;
    case NINT_IRSDONE:
        if (line->Line_state != LS_RESETTING) {
            set_disconnect(line, HNG_UNEXPECTED_IRSDONE);
            _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Unexpected IRSDONE (%02X): ", data);
            _wh_debug_fifo(line, VELL_DBG_INTR | VELL_DBG_ERROR, fifo, 128);
        }
        line->Line_state = LS_IDLE;
        break;
    case NINT_CMD_COMPLETE: line->Play_rec_stopped = 1; break;
    case NINT_DLOAD_DONE:
        _wh_debug_fifo(line, VELL_DBG_DATA | VELL_DBG_INTR, fifo, data > 128 ? 128 : data);
        if (line->overlay_page < 0) {
            line->Play_rec_stopped = 1;
            line->Play_rec_fmt = fifo[1];
            line->Line_state = LS_IDLE;
            line->Disconnect = HNG_OVERLAY_DLOAD_ERR;
        }
        break;
    case NINT_LOOPLOST:
        if (line->Line_state != LS_RINGING)
            _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Warning, Loop-Lost interrupt, line state not ringing.");
        line->Line_state = LS_IDLE;
        break;
    case NINT_ITTDONE:
    case NINT_TONE_DONE: line->Sound_done = 1; break;
    case NINT_TONE_DETECT:
        if (data & 0x80) {
            int tone = data & 0x7F;
            line->Last_data = static_cast<uint8_t>(tone);
            if (tone == 124)
                line->Line_state = 11;
            else
                queue_tone(line, dtmf_char(tone));
        } else if (line->Tonedetect_state & 0x80) {
            queue_tone(line, 0);
        }
        break;
    case NINT_IRING:
        line->Line_state = LS_RINGING;
        if (data == 0 || data == 4) {
            std::memcpy(line->DID_digits, fifo, 127);
            line->DID_digits[127] = '\0';
            line->Call_type = data == 0 ? 1 : 4;
        } else if (data == 1 || data == 3) {
            line->Call_type = 2;
        } else if (data == 2) {
            line->Call_type = 3;
        } else {
            _wh_debug(line, VELL_DBG_INFO, "Unknown call type %d", data);
        }
        break;
    case NINT_IDISCN: {
        line->Line_state = LS_IDLE;
        int code = extended_firmware(line) ? data : translate_disconnect(data);
        set_disconnect(line, code);
        if (line->Cur_mode == 2 && code == HNG_NO_LOOP_CURRENT) line->Line_state = 10;
        if (code == 4) {
            _wh_debug(line, VELL_DBG_INFO, "ISDN Disconnect:");
            _wh_debug_fifo(line, VELL_DBG_INFO, fifo, 128);
        }
        break;
    }
    case NINT_DEBUG_DATA:
        if (data == 0)
            _wh_debug(line, VELL_DBG_DATA | VELL_DBG_INTR, "Debug string: %.128s", reinterpret_cast<const char*>(fifo));
        else if (data <= 128) {
            _wh_debug(line, VELL_DBG_DATA | VELL_DBG_INTR, "Debug data (%d bytes):", data);
            _wh_debug_fifo(line, VELL_DBG_DATA | VELL_DBG_INTR, fifo, data);
        }
        break;
    case NINT_ILOW: queue_cp(line, 0, static_cast<uint8_t>(data)); break;
    case NINT_IHI: queue_cp(line, 1, static_cast<uint8_t>(data)); break;
    case NINT_IANSWER:
        queue_cp(line, 3, 0);
        line->Line_state = LS_CONNECTED;
        line->Final_call_progress = FCP_ANSWER_TONE_DETECT;
        break;
    case NINT_CALL_PROG: {
        int code = data;
        if (data == 48) {
            const char* kinds[] = {"CALL_PROCEEDING", "CALL_ALERTING", "CALL_CONNECTED", "CALL_DISCONNECTED"};
            _wh_debug(line, VELL_DBG_INFO, "ISDN Call progress (%s):",
                      fifo[1] >= 4 && fifo[1] <= 7 ? kinds[fifo[1] - 4] : "(unknown)");
            _wh_debug_fifo(line, VELL_DBG_INFO, fifo, 128);
            code = fifo[0];
            if (code == 0) break;
        }
        queue_cp(line, 2, static_cast<uint8_t>(code));
        trace_call_progress(line, code);
        break;
    }
    case NINT_SILENCE_TIMEOUT: line->Silence_timeout = 1; break;
    case NINT_IFXSTAT:
        if (data == 4) line->Line_state = 5;
        if (data == 241 || data == 242) fsk_frames(line, fifo, 128, data == 242);
        break;
    case NINT_ICNFIRM:
        line->Confirm_value = static_cast<uint8_t>(data);
        line->Confirm = 1;
        if (line->Cur_mode == 1) {
            note_confirmation(line, static_cast<uint8_t>(data));
            if (line->Page_complete_func) line->Page_complete_func(line, 2, line->Page_complete_arg);
        }
        break;
    case NINT_LINE_PARAM: {
        int n = data < 10 ? data : 10;
        std::memset(line->Line_param_vals, 0, sizeof line->Line_param_vals);
        std::memcpy(line->Line_param_vals, fifo, n);
        break;
    }
    case NINT_FSK_RECV:
    case NINT_FSK_XMIT:
        t30_monitor(line, line->Last_command == NINT_FSK_XMIT, fifo, data > 128 ? 128 : data);
        break;
    case NINT_TIMING_INFO:
        if (line->Fax_result) static_cast<VellPageReport*>(line->Fax_result)->timing += fifo[1] * 256 + fifo[2];
        break;
    case NINT_PAGE_COMPLETE:
    case NINT_CONT_PAGE_COMPL:
        line->Page_complete = 1;
        fax_page_complete(line);
        if (line->Page_complete_func) line->Page_complete_func(line, 1, line->Page_complete_arg);
        break;
    case NINT_IDIRCHG: line->Line_state = 7; break;
    case NINT_VOICE_ALERT:
        if (data & 6) {
            line->Line_state = LS_IDLE;
            line->Mode_switched = 1;
            if (line->Disconnect == 0) line->Disconnect = (data & 4) ? fifo[0] : line->Cur_mode == 1 ? 0 : 75;
        } else if (data & 1) {
            int answer = line->Pri_req_func ? (line->Pri_req_func(line, line->Pri_req_arg) != 0) : line->Cur_pri_val;
            send_command(line, NCMD_VOICE_SWITCH, answer);
        }
        break;
    case NINT_T30_HOLDUP:
        if (!line->Holdup_func) {
            _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Holdup function NULL!");
        } else if (data == 7) {
            line->Holdup_mode |= 0x80;
        } else {
            int saved = line->Line_state;
            line->Line_state = 9;
            if (line->Holdup_func(line, line->Holdup_arg, data)) send_command(line, 82 /* ABORT */, 0);
            send_command(line, NCMD_T30_CONTINUE, 0);
            line->Line_state = saved;
        }
        break;
    case NINT_SPEECH_DONE:
        line->Play_rec_stopped = 1;
        if (data >= 2) {
            int total = fifo[0] * 256 + fifo[1];
            line->last_pg_total = static_cast<uint16_t>(total ? total : 0xFFFF);
        } else {
            line->last_pg_total = 0xFFFF;
        }
        line->Need_eop = data < 3 ? 255 : fifo[2];
        break;
    case NINT_ISDN_STATUS:
        _wh_debug(line, VELL_DBG_INFO, "ISDN Call Status:");
        _wh_debug_fifo(line, VELL_DBG_INFO, fifo, 128);
        isdn_status(line, fifo, 128);
        break;
    case NINT_IMPOSSIBLE:
        set_disconnect(line, HNG_UNEXPECTED_IRSDONE);
        _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Impossible interrupt 7F generated");
        line->Line_state = LS_IDLE;
        break;
    default: break;
    }
}

void older_interrupt(VellLine* line) {
    int code = line->Last_command, data = line->Last_data;
    if (code <= 15) {
        queue_tone(line, dtmf_char(code));
        return;
    }
    switch (code) {
    case OINT_DMA_TO_PC_STOPPED:
        line->Play_rec_stopped = 1;
        line->last_pg_total = 0xFFFF;
        break;
    case OINT_DMA_TO_BOARD_STOPPED: line->Play_rec_stopped = 1; break;
    case OINT_SOUND_DONE_NO_DIALTONE:
    case OINT_SOUND_DONE_DIALTONE_PRESENT: line->Sound_done = 1; break;
    case OINT_END_OF_TT:
        if (line->Tonedetect_state & 0x80) queue_tone(line, 0);
        break;
    case OINT_SILENCE_TIMEOUT: line->Silence_timeout = 1; break;
    case OINT_RING_DETECT:
        line->Line_state = LS_RINGING;
        line->Call_type = data == 2 ? 3 : 2;
        send_command(line, OCMD_WRITE_ANALOG, data == 2 ? 24 : 6);
        break;
    case OINT_NO_LOOP_CURRENT: {
        VellCallArgs empty{};
        VellLineTerminateCall(line, &empty);
        if (line->Disconnect == 0) {
            line->Disconnect = HNG_NO_LOOP_CURRENT;
            if (line->Cur_mode == 2) line->Line_state = 10;
        }
        break;
    }
    case OINT_CALL_PROGRESS_LOW: queue_cp(line, 0, static_cast<uint8_t>(data)); break;
    case OINT_CALL_PROGRESS_HI: queue_cp(line, 1, static_cast<uint8_t>(data)); break;
    case OINT_ERROR:
        line->Last_error = static_cast<uint8_t>(data);
        if (data == 2 && ++line->Dma_timeout_ct < 5) break;
        if (data != 2 || line->Dma_timeout_ct >= 5) set_disconnect(line, HNG_ERROR_INTERRUPT);
        break;
    case OINT_CALL_PROGRESS_RESULT:
        queue_cp(line, 2, static_cast<uint8_t>(data));
        trace_call_progress(line, data);
        break;
    default: break;
    }
}

// One exchange with the driver; the outcome of step 3 and 4 of a fetch.
enum class Fetch { Handled, Event, None, Retry, Failed };

Fetch handle_alert(VellLine* line, const WfaxEventBlock& ev) {
    _wh_debug(line, VELL_DBG_INFO | VELL_DBG_INTR, "Alert occurred (%d)", ev.request.alert);
    line->Last_command = kAlertCommand;
    if (line->Intr_func) {
        line->Last_data = static_cast<uint8_t>(ev.request.alert);
        line->Last_timestamp = ev.request.timestamp;
        line->Intr_func(line, line->Last_timestamp, line->Last_command, line->Last_data,
                        reinterpret_cast<char*>(line->Last_fifo));
    }
    if (line->Last_command == kAlertCommand) {
        line->Send_alert = static_cast<uint8_t>(ev.request.alert);
        line->Alert_state = line->Line_state;
        line->Line_state = LS_IDLE;
        if (line->Disconnect == 0) line->Disconnect = HNG_ALERTED;
        return Fetch::Handled;
    }
    if (line->Last_command == kAlertCancelled) {
        _wh_debug(line, VELL_DBG_INFO | VELL_DBG_INTR, "Alert cancelled");
        return line->Disconnect ? Fetch::Handled : Fetch::Retry;
    }
    _wh_debug(line, VELL_DBG_INFO | VELL_DBG_INTR, "Alert modified to interrupt");
    return Fetch::Event;
}

void dispatch(VellLine* line) {
    _wh_debug_intr(line, line->Last_command, line->Last_data);
    if (newer_family(line))
        newer_interrupt(line);
    else
        older_interrupt(line);
    if (line->Intr_func)
        line->Intr_func(line, line->Last_timestamp, line->Last_command, line->Last_data,
                        reinterpret_cast<char*>(line->Last_fifo));
}

// ms < 0 waits without limit; 0 looks once; > 0 waits up to ms in all.
int check_state(VellLine* line, int ms) {
    bool blocking = ms < 0;
    int left = blocking ? 0 : ms;
    int32_t last_look = _wh_millitime();
    WfaxEventBlock ev;
    while (true) {
        std::memset(&ev, 0, sizeof ev);
        bool wait = blocking || left > 0;
        int command = blocking || left == 0 ? WFAX_AWAIT_INTERRUPT : WFAX_AWAIT_INTERRUPT_TIMEOUT;
        ev.request.wait = wait ? 1 : 0;
        ev.request.timeout = left;
        ev.request.buffer = ev.data;
        ev.request.self = &ev.request;
        int rc = _wh_ioctl(line, command, &ev.request);
        Fetch outcome = Fetch::Retry;
        int err = errno;
        if (rc == 0) {
            if (ev.request.overrun) {
                line->Interrupt_overrun = ev.request.overrun;
                set_disconnect(line, HNG_INTERRUPT_OVERRUN);
                _wh_debug(line, VELL_DBG_INTR | VELL_DBG_ERROR, "Warning: INTERRUPT OVERRUN (%d) detected",
                          ev.request.overrun);
            }
            if (ev.request.alert) {
                outcome = handle_alert(line, ev);
                if (outcome == Fetch::Retry) err = EINTR;
            } else {
                outcome = ev.request.present ? Fetch::Event : Fetch::None;
                if (outcome == Fetch::Event) {
                    line->Last_command = ev.request.code;
                    line->Last_data = ev.request.data;
                    std::memcpy(line->Last_fifo, ev.data, sizeof ev.data);
                    line->Last_timestamp = ev.request.timestamp;
                }
            }
        }
        if (outcome == Fetch::Handled) return 0;
        if (outcome == Fetch::None) return -1;
        if (outcome == Fetch::Event) {
            dispatch(line);
            return 0;
        }
        // A failure or a cancelled alert.
        if (rc != 0 && err != EINTR) {
            errno = err;
            _wh_p_e(line, "AWAIT_INTERRUPT");
            return -1;
        }
        if (!blocking) {
            left -= millis_since(&last_look);
            if (left <= 0) return -1;
        }
    }
}

}  // namespace

VELL_API int VellLineCheckState(VellLine* line, int block) { return check_state(line, block ? -1 : 0); }
VELL_API int VellLineCheckStateTimeout(VellLine* line, int ms) { return check_state(line, ms); }

void kestra::fetch_pending(VellLine* line) {
    while (!line_down(line) && VellLineCheckState(line, 0) == 0) {
    }
}

bool kestra::wait_for_interrupt(VellLine* line, int code) {
    while (true) {
        if (VellLineCheckState(line, 1) != 0 && !line_down(line)) return false;
        if (line_down(line)) return false;
        if (line->Last_command == code) return true;
    }
}

VELL_API void _wh_set_res_hangup(VellLine* line, VellResult* r) {
    if (line->Send_alert && line->Disconnect == HNG_ALERTED) {
        set_result(r, WH_STATUS_ALERT, line->Send_alert);
        line->Reset_status |= 0x40000;
        line->Send_alert = 0;
        line->Line_state = line->Alert_state;
        line->Disconnect = 0;
    } else {
        set_result(r, WH_STATUS_ERROR_HANGUP, line->Disconnect);
    }
}

void kestra::set_res_refused(VellLine* line, VellResult* r) {
    if (line_down(line))
        _wh_set_res_hangup(line, r);
    else
        set_result(r, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
}

VELL_API void VellLineAlert(VellLineArgs* a) {
    int fd = wfax_open("/dev/faxctl", 0);
    if (fd < 0) {
        trace_always(nullptr, "/dev/faxctl: %s", errno_text(errno));
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_OPEN_ERR);
        return;
    }
    WfaxAlertRequest alert{a->unit, a->alert_value, {}};
    if (wfax_ioctl(fd, WFAX_SEND_ALERT, &alert) != 0) {
        trace_always(nullptr, "ioctl SEND_ALERT: %s", errno_text(errno));
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    }
    wfax_close(fd);
}

VELL_API void VellLineInterruptLimit(VellLine* line, VellLineArgs* a) {
    int16_t limit = static_cast<int16_t>(a->unit);
    if (_wh_ioctl(line, WFAX_MAX_INT, &limit) != 0) _wh_debug(line, VELL_DBG_ERROR, "Error: Interrupt limit not set.");
}
