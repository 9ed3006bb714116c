// Speech play and record from caller memory: the coded samples go to the board through FILL and come
// back through DRAIN, while the board's SPEECH_DONE and SILENCE_TIMEOUT events and the caller's stop
// function end the transfer.
#include <cerrno>

#include "kestra/src/speech.h"

using namespace kestra;

namespace {

constexpr int kRates[8] = {6000, 8000, 20000, 24000, 28000, 32000, 16000, 9600};
constexpr int kCodingBits[7] = {41, 42, 43, 45, 40, 46, 44};
constexpr int kUncoded = 255;
constexpr int kPiece = 512;
constexpr int kBitRateClock = 1790000;
constexpr int kPollMs = 200;  // how often a wait looks at the stop function
constexpr int kMaxSilence = 25500;

// Record end reasons kept in Play_rec_state.
enum { REC_RUNNING = 1, REC_TIMEOUT = 2, REC_STOPPED = 3, REC_CALLER = 4, REC_LOOP = 5, REC_ALERT = 6,
       REC_SILENCE = 7, REC_VOXLINK = 8 };

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

bool coding_ok(const VellLine* line, int coding, bool record) {
    if (coding == kUncoded) return true;
    if (coding < 0 || coding >= 7) return false;
    int bit = kCodingBits[coding];
    return (line->Capabilities[bit / 8] & (1 << (bit % 8))) && (line->Capabilities[4] & (record ? 0x80 : 0x40));
}

bool connected(const VellLine* line) {
    return (line->Line_state == LS_CONNECTED || line->Line_state == LS_VOXLINK) && !line_down(line);
}

// An alert the caller asked to let the transfer finish through (Alert_ctl bit 0).
bool finishing_alert(const VellLine* line) { return line->Send_alert && (line->Alert_ctl & 1); }

// Takes every waiting event, also while an alert lets the transfer finish.
void take_events(VellLine* line) {
    if (!finishing_alert(line)) return fetch_pending(line);
    while (VellLineCheckState(line, 0) == 0) {
    }
}

int rate_of(int rate) { return rate >= 1000 ? rate : rate >= 0 && rate < 8 ? kRates[rate] : -1; }

bool stop_asked(VellLine* line, VellSpeechArgs* a) {
    return line->Line_state == LS_VOXLINK || (a->stop_func && a->stop_func(line, a->stop_arg) != 0);
}

// Waits for the next event, coming back now and then while a stop function is to be polled.
void await_event(VellLine* line, const VellSpeechArgs* a) {
    if (a->stop_func)
        VellLineCheckStateTimeout(line, kPollMs);
    else
        VellLineCheckState(line, 1);
}

struct BoardCommand {
    int code = 0, arg = 0;
    uint8_t data[2] = {};
    int16_t length = 0;
    bool sync = false;
};

// The queued samples are discarded and then the command, if any, goes to the board.
int clear_output(VellLine* line, const BoardCommand* cmd) {
    WfaxCommandRequest r{};
    if (cmd) {
        r.code = static_cast<uint8_t>(cmd->code);
        r.arg = static_cast<uint8_t>(cmd->arg);
        r.length = cmd->length;
        r.data = cmd->length ? cmd->data : nullptr;
        r.wait = 1;
        _wh_debug_send_cmd(line, cmd->code, cmd->arg, cmd->length, reinterpret_cast<const char*>(cmd->data), 0);
    }
    if (_wh_ioctl(line, WFAX_CLEAR_OUTPUT_BUFFER, cmd ? &r : nullptr) != 0) {
        _wh_p_e(line, "CLEAR_OUTPUT_BUFFER");
        return -1;
    }
    return 0;
}

int issue(VellLine* line, const BoardCommand& c) {
    char* data = c.length ? reinterpret_cast<char*>(const_cast<uint8_t*>(c.data)) : nullptr;
    return c.sync ? VellLineSendCmdSync(line, c.code, c.arg, c.length, data)
                  : VellLineSendCmd(line, c.code, c.arg, c.length, data);
}

BoardCommand play_end_command(const VellLine* line, bool stopped) {
    BoardCommand c;
    if (line->Play_rec_fmt == kUncoded) {
        c.code = NCMD_DIAGNOS_XMIT;
        c.arg = 128;
        c.sync = line->Play_rec_dfmt > 2;
    } else if (newer_family(line)) {
        c.code = NCMD_SPEECH_ALTER;
        if (!stopped) {
            c.sync = true;
            if (line->Capabilities[8] & 0x01) {
                c.arg = 8;
                c.data[0] = static_cast<uint8_t>(line->last_pg_total >> 8);
                c.data[1] = static_cast<uint8_t>(line->last_pg_total);
                c.length = 2;
            } else {
                c.arg = 1;
            }
        }
    } else {
        c.code = stopped ? OCMD_STOP_PLAYING_IMMEDIATE : OCMD_STOP_PLAYING;
        c.sync = !stopped;
    }
    return c;
}

void start_play(VellLine* line) {
    send_command(line, newer_family(line) ? NCMD_SPEECH_START : OCMD_START_PLAYING, 0);
    line->Play_rec_state = 2;
}

// Steps 6 and 7 of a play: the end command, the wait for the board to stop, and the status.
int finish_play(VellLine* line, VellSpeechArgs* a, bool stopped) {
    if (line_down(line) && !finishing_alert(line)) {
        _wh_set_res_hangup(line, &a->result);
        line->Play_rec_state = 0;
        line->Cur_mode = 255;
        return -1;
    }
    bool failed = false;
    if (stopped) {
        BoardCommand end = play_end_command(line, true);
        failed = clear_output(line, &end) != 0;
    } else {
        issue(line, play_end_command(line, false));
        while (!line_down(line)) {
            WfaxTransferRequest t{};
            t.wait = 1;
            t.self = &t;
            if (_wh_ioctl(line, WFAX_FLUSH, &t) != 0) {
                if (errno == EINTR) {
                    VellLineCheckState(line, 0);
                    continue;
                }
                _wh_p_e(line, "FLUSH");
                failed = true;
                break;
            }
            if (t.event_waiting) take_events(line);
            if (t.count <= 0) break;
            if (stop_asked(line, a)) {
                stopped = true;
                BoardCommand end = play_end_command(line, true);
                failed = clear_output(line, &end) != 0;
                break;
            }
        }
    }
    while (!failed && !line->Play_rec_stopped && (!line_down(line) || finishing_alert(line))) {
        if (!stopped && stop_asked(line, a)) {
            stopped = true;
            BoardCommand end = play_end_command(line, true);
            if (clear_output(line, &end) != 0) {
                failed = true;
                break;
            }
        }
        await_event(line, a);
    }
    if (!line_down(line)) clear_output(line, nullptr);
    line->Play_rec_state = 0;
    line->Cur_mode = 255;
    if (line_down(line)) {
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    if (failed) {
        fail(&a->result, APIERR_UNCLASSIFIED);
        return -1;
    }
    if (stopped) {
        if (line->Line_state == LS_VOXLINK) {
            set_result(&a->result, WH_STATUS_VV, 0);
            line->Line_state = LS_CONNECTED;
        } else {
            set_result(&a->result, WH_STATUS_USER_TERMINATED, 0);
        }
        return -1;
    }
    return 0;
}

// Step 2 of a play: the parameters go to the board. 0, or -1 with the result set.
int setup_play(VellLine* line, VellSpeechArgs* a, int term) {
    line->Play_rec_fmt = static_cast<uint8_t>(a->coding);
    line->Play_rec_rate = a->rate;
    line->Play_rec_bps = static_cast<uint8_t>(a->bps);
    line->Play_rec_afe = static_cast<uint8_t>(a->afe);
    line->Play_rec_dfmt = static_cast<uint8_t>(a->dfmt);
    line->Need_eop = static_cast<uint8_t>(term);
    if (a->coding == kUncoded) {
        line->Play_rec_state = 2;
        line->Play_rec_stopped = 0;
        send_command(line, NCMD_DIAGNOS_XMIT, 0,
                     {static_cast<uint8_t>(a->rate), static_cast<uint8_t>(a->dfmt), static_cast<uint8_t>(a->bps),
                      static_cast<uint8_t>(a->afe)});
        if (a->dfmt < 3) return 1;
    } else if (line->type == 3 && a->rate >= 0 && a->rate < 8) {
        send_command(line, NCMD_SPEECH_PARAMS, 0,
                     {10, 0, static_cast<uint8_t>(a->coding), 4, static_cast<uint8_t>(a->rate),
                      static_cast<uint8_t>(a->bps), static_cast<uint8_t>(a->dfmt), 1, static_cast<uint8_t>(a->afe), 7,
                      static_cast<uint8_t>(term)});
        line->Cur_mode = 3;
        line->Play_rec_state = 1;
    } else {
        int r = rate_of(a->rate);
        if (r <= 0) {
            fail(&a->result, APIERR_BADPARAMETER);
            return -1;
        }
        send_command(line, newer_family(line) ? NCMD_SPEECH_PARAMS : OCMD_BIT_RATE, (kBitRateClock / r) & 0xFF);
        line->Cur_mode = 3;
        line->Play_rec_state = 1;
    }
    _wh_set_direction(line, 1);
    line->Play_rec_stopped = 0;
    line->last_pg_total = 0;
    return 0;
}

bool parameters_changed(const VellLine* line, const VellSpeechArgs* a, int term) {
    return a->coding != line->Play_rec_fmt || a->rate != line->Play_rec_rate || a->bps != line->Play_rec_bps ||
           a->afe != line->Play_rec_afe || a->dfmt != line->Play_rec_dfmt || term != line->Need_eop;
}

// Step 5: the samples go to the driver in pieces; the play starts once the driver is full.
int send_samples(VellLine* line, VellSpeechArgs* a) {
    const char* p = a->data;
    int left = a->data ? a->data_len : 0;
    while (left > 0) {
        if (line_down(line)) return finish_play(line, a, false);
        if (stop_asked(line, a)) return finish_play(line, a, true);
        int piece = left < kPiece ? left : kPiece;
        WfaxTransferRequest t{};
        t.count = piece;
        t.data = p;
        t.self = &t;
        bool nowait = line->Play_rec_state == 1;
        if (_wh_ioctl(line, nowait ? WFAX_FILL_NOWAIT : WFAX_FILL, &t) != 0) {
            if (errno == EINTR) {
                VellLineCheckState(line, 0);
                continue;
            }
            _wh_p_e(line, "FILL");
            return finish_play(line, a, false);
        }
        int taken = t.count < 0 ? 0 : t.count > piece ? piece : t.count;
        if (taken < piece && line->Play_rec_state == 1) start_play(line);
        if (t.event_waiting) fetch_pending(line);
        line->last_pg_total = static_cast<uint16_t>(line->last_pg_total + taken);
        p += taken;
        left -= taken;
    }
    return 0;
}

// Steps 2 to 4 of a recording: the parameters and the start.
void start_record(VellLine* line, VellSpeechArgs* a) {
    _wh_set_direction(line, 0);
    _wh_set_sync_ints(line, 0);
    line->Play_rec_fmt = static_cast<uint8_t>(a->coding);
    if (a->coding == kUncoded) {
        line->Silence_timeout = 0;
        line->Play_rec_stopped = 0;
        send_command(line, NCMD_DIAGNOS_XMIT, 68,
                     {static_cast<uint8_t>(a->rate), static_cast<uint8_t>(a->dfmt), static_cast<uint8_t>(a->bps),
                      static_cast<uint8_t>(a->afe)});
    } else {
        line->Need_eop = 255;
        line->Speech_end_time = a->max_time ? _wh_millitime() + a->max_time : 0;
        int s = a->silence_time < kMaxSilence ? a->silence_time : kMaxSilence;
        int most = line->country.max_sil_timeout * 100;
        if (most && (s <= 0 || s > most)) s = most;
        if (s < 0) s = 0;
        const VellConfig& c = line->config;
        if (newer_family(line)) {
            send_command(line, NCMD_SPEECH_PARAMS, 0,
                         {17, 0, static_cast<uint8_t>(a->coding), 4, static_cast<uint8_t>(a->rate),
                          static_cast<uint8_t>(a->bps), static_cast<uint8_t>(a->dfmt), 1, static_cast<uint8_t>(a->afe),
                          2, c.v_silence_thresh, c.v_silence_thresh, c.v_silence_wait,
                          static_cast<uint8_t>((s + 99) / 100), 3, static_cast<uint8_t>(a->silence_detect), 8,
                          c.v_record_gain});
        } else {
            int r = rate_of(a->rate);
            if (r <= 0) r = kRates[1];
            send_command(line, OCMD_BIT_RATE, (kBitRateClock / r) & 0xFF);
            send_command(line, OCMD_SILENCE_THRESHHOLD, c.v_silence_thresh);
            send_command(line, OCMD_SET_SILENCE_TIMEOUT, (((r / 2048) * s) / 1000) & 0xFF);
            if (a->silence_detect) {
                send_command(line, OCMD_SET_SILENCE_WAIT, c.v_silence_wait);
                send_command(line, OCMD_ENABLE_SILENCE_REMOVAL, 0);
            } else {
                send_command(line, OCMD_DISABLE_SILENCE_REMOVAL, 0);
            }
        }
        line->Silence_timeout = 0;
        line->Play_rec_stopped = 0;
        send_command(line, newer_family(line) ? NCMD_SPEECH_START : OCMD_START_RECORDING, newer_family(line) ? 1 : 0);
        line->Cur_mode = 2;
    }
    line->Play_rec_state = REC_RUNNING;
}

void stop_record(VellLine* line) {
    if (line->Play_rec_fmt == kUncoded)
        send_command(line, NCMD_DIAGNOS_XMIT, 128);
    else
        send_command(line, newer_family(line) ? NCMD_SPEECH_ALTER : OCMD_STOP_RECORDING, 0);
}

// The end reasons of a running recording, in the order they are looked at; 0 while none applies.
int record_end_reason(VellLine* line, VellSpeechArgs* a) {
    if (line_down(line) && finishing_alert(line)) return REC_ALERT | line->Send_alert << 8;
    if (line->Line_state == LS_RECORD_LOOP_LOST) return REC_LOOP;
    if (line->Line_state == LS_VOXLINK) {
        _wh_debug(line, VELL_DBG_INFO, "VoxLink tone detected.");
        line->Line_state = LS_CONNECTED;
        return REC_VOXLINK;
    }
    if (line->Silence_timeout) {
        _wh_debug(line, VELL_DBG_INFO, "record silence timeout");
        return REC_SILENCE;
    }
    if (line->Speech_end_time && static_cast<int32_t>(_wh_millitime() - line->Speech_end_time) >= 0) {
        _wh_debug(line, VELL_DBG_INFO, "record timeout");
        return REC_TIMEOUT;
    }
    if (a->stop_func && a->stop_func(line, a->stop_arg) != 0) {
        _wh_debug(line, VELL_DBG_INFO, "record user termination");
        return REC_STOPPED;
    }
    return 0;
}

// Step 6: the recording has delivered everything.
int end_record(VellLine* line, VellSpeechArgs* a, bool drain_failed) {
    _wh_debug(line, VELL_DBG_INFO, "record done");
    while (!line->Play_rec_stopped && (!line_down(line) || finishing_alert(line)) && !drain_failed)
        VellLineCheckState(line, 1);
    if (line->Line_state == LS_RECORD_LOOP_LOST) line->Line_state = LS_IDLE;
    int reason = line->Play_rec_state & 0xFF;
    if (reason == REC_ALERT)
        _wh_set_res_hangup(line, &a->result);
    else if (drain_failed && !line_down(line))
        fail(&a->result, APIERR_UNCLASSIFIED);
    else if (line_down(line))
        _wh_set_res_hangup(line, &a->result);
    else if (reason == REC_STOPPED)
        set_result(&a->result, WH_STATUS_USER_TERMINATED, 0);
    else if (reason == REC_TIMEOUT)
        set_result(&a->result, WH_STATUS_TIMEOUT, 0);
    else if (reason == REC_SILENCE)
        set_result(&a->result, WH_STATUS_TIMEOUT, 1);
    else if (reason == REC_VOXLINK)
        set_result(&a->result, WH_STATUS_VV, 0);
    a->term_digit = line->Need_eop;
    line->Play_rec_state = 0;
    line->Cur_mode = 255;
    return 0;
}

}  // namespace

VELL_API int VellSpeechPlayData(VellLine* line, VellSpeechArgs* a) {
    if (!coding_ok(line, a->coding, false)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (!connected(line)) {
        fail(&a->result, APIERR_NOTCONNECTED);
        return -1;
    }
    bool end = a->rate == VELL_SPEECH_END;
    int term = a->use_term_digit ? a->term_digit & 0xFF : 255;
    while (true) {
        bool changed = false;
        if (line->Play_rec_state == 0) {
            if (end) {
                fail(&a->result, APIERR_BADPARAMETER);
                return -1;
            }
            int rc = setup_play(line, a, term);
            if (rc != 0) return rc < 0 ? -1 : 0;
        } else {
            changed = !end && parameters_changed(line, a, term);
        }
        if (!end && !changed) return send_samples(line, a);
        if (line->Play_rec_state == 1) start_play(line);
        int rc = finish_play(line, a, false);
        if (rc != 0 || !changed) return rc;
    }
}

VELL_API int VellSpeechRecordData(VellLine* line, VellSpeechArgs* a) {
    if (!coding_ok(line, a->coding, true)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (!connected(line) && line->Play_rec_state == 0) {
        fail(&a->result, APIERR_NOTCONNECTED);
        return -1;
    }
    if (!a->data || a->data_len <= 0) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    if (line->Play_rec_state == 0) {
        if (a->rate == VELL_SPEECH_END) {
            fail(&a->result, APIERR_BADPARAMETER);
            return -1;
        }
        start_record(line, a);
    }
    if (a->rate == VELL_SPEECH_END && line->Play_rec_state == REC_RUNNING) {
        stop_record(line);
        line->Play_rec_state = REC_CALLER;
    }
    bool drain_failed = false;
    while (true) {
        if (line->Play_rec_state == REC_RUNNING) {
            if (int reason = record_end_reason(line, a)) {
                line->Play_rec_state = reason;
                stop_record(line);
                line->Speech_end_time = 0;
            }
        }
        if (line_down(line) && !finishing_alert(line)) {
            _wh_set_res_hangup(line, &a->result);
            line->Play_rec_state = 0;
            line->Cur_mode = 255;
            return -1;
        }
        bool stopped = line->Play_rec_stopped != 0;
        WfaxTransferRequest t{};
        t.count = a->data_len;
        t.data = a->data;
        t.wait = static_cast<int16_t>(stopped ? 0 : -1);
        // A recording that can end by time or by the caller looks again now and then.
        if (!stopped && (a->stop_func || line->Speech_end_time)) t.timeout = kPollMs;
        t.self = &t;
        if (_wh_ioctl(line, WFAX_DRAIN, &t) != 0) {
            if (errno == EINTR) {
                VellLineCheckState(line, 0);
                continue;
            }
            _wh_p_e(line, "DRAIN");
            drain_failed = true;
            break;
        }
        int got = t.count < 0 ? 0 : t.count > a->data_len ? a->data_len : t.count;
        if (stopped) {
            uint16_t pad = line->last_pg_total;
            if (got == 0) {
                if (pad != 0xFFFF && pad != 0)
                    _wh_debug(line, VELL_DBG_INFO, "Warning: Record pad count remaining %u", pad);
                line->last_pg_total = 0;
            } else if (pad != 0xFFFF && t.pending >= 0 && t.pending < pad) {
                int drop = pad - t.pending;
                got = got > drop ? got - drop : 0;
                line->last_pg_total = static_cast<uint16_t>(t.pending);
            }
        }
        if (t.event_waiting) take_events(line);
        if (got > 0) return got;
        if (stopped && !t.event_waiting) break;
    }
    return end_record(line, a, drain_failed);
}

VELL_API int VellSpeechModify(VellLine* line, VellSpeechArgs* a) {
    return send_command(line, NCMD_SPEECH_ALTER, a->modify) < 0 ? -1 : 0;
}
