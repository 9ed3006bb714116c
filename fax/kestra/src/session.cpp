// Fax session control: starting the T.30 procedure as calling or called station, waiting for the
// remote identification and the end of training, and ending a transmission or a reception.
#include <cerrno>

#include "kestra/src/fax.h"
#include "win32/windows.h"

using namespace kestra;

namespace {

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

int capability_refusal(const VellLine* line, const VellFaxArgs* a) {
    const uint8_t* cap = line->Capabilities;
    bool ok = (cap[1] & 0x40) && (!a->g3_pass_through || (cap[4] & 0x01)) && (!(a->bft_flags & 0x001) || (cap[4] & 0x02)) &&
              (!(a->bft_flags & 0x100) || (cap[4] & 0x04)) && (!(a->bft_flags & 0x400) || (cap[4] & 0x20));
    return ok ? 0 : APIERR_BOARDCAPABILITY;
}

void zero_counters(VellLine* line) {
    line->Fsk_length = 0;
    line->Cont_page_cnt = 0;
    line->Page_ct = 0;
}

// The begin steps that run only once per call: a hold-up asked before phase C skips them outside it.
bool holdup_skips(const VellLine* line) { return (line->Holdup_mode & 1) && line->Line_state != LS_HOLDUP; }

void send_date_time(VellLine* line) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    int y = t.wYear - 1900;
    auto two = [](int v, uint8_t* out) {
        out[0] = static_cast<uint8_t>(v / 10 % 10);
        out[1] = static_cast<uint8_t>(v % 10);
    };
    uint8_t d[15];
    two(y % 100, d);
    two(t.wMonth, d + 2);
    two(t.wDay, d + 4);
    two(t.wHour, d + 6);
    two(t.wMinute, d + 8);
    two(t.wSecond, d + 10);
    d[12] = static_cast<uint8_t>(t.wDayOfWeek + 1);
    two(y / 100 + 19, d + 13);
    VellLineSendCmd(line, NCMD_DATE_TIME, 15, 15, reinterpret_cast<char*>(d));
}

int session_parameters(VellLine* line, VellFaxArgs* a) {
    if ((line->Holdup_mode & 1) && line->Line_state != LS_HOLDUP) return 0;
    if (int code = resolution_refusal(line, a->resolution, a->bft_flags)) {
        fail(&a->result, code);
        return -1;
    }
    line->Need_eop = 0;
    line->Last_fmt = 0;
    if (line->type == 3 && (line->Capabilities[1] & 0x40)) send_date_time(line);
    line->Resolution_file = static_cast<uint8_t>(a->resolution);
    line->Width_file = static_cast<uint8_t>(a->width);
    line->Cur_bft_file = static_cast<uint8_t>(a->bft_file);
    if (line->Capabilities[2] & 0x01) {
        uint8_t d[11];
        format_parameters(line, d, line->Cur_bft_file, 0, a->bft_flags);
        VellLineSendCmd(line, NCMD_FAX_FMT_PARAMS, line->Resolution_file | 0x80, 11, reinterpret_cast<char*>(d));
    } else {
        send_command(line, NCMD_FAX_FMT_PARAMS, line->Resolution_file);
    }
    return 0;
}

void clear_remote(VellLine* line) {
    line->Info_res_buf.nsf_nss_frame[0] = 0;
    line->Nsf_nss_data_size = 0;
    line->Disconnect = 0;
}

}  // namespace

void kestra::fail_from_line(VellLine* line, VellResult* r, int code_if_up) {
    if (line->Line_state == LS_IDLE || line_down(line))
        _wh_set_res_hangup(line, r);
    else
        set_result(r, WH_STATUS_ERROR, code_if_up);
}

VELL_API int VellFaxBeginRaw(VellLine* line, VellFaxArgs* a) {
    if (int code = capability_refusal(line, a)) {
        fail(&a->result, code);
        return -1;
    }
    bool holdup = line->Line_state == LS_HOLDUP;
    if (!holdup) zero_counters(line);
    if (session_parameters(line, a) != 0) return -1;
    if (holdup) {
        if (!a->send && a->station == 99) send_command(line, NCMD_POLL_BUTTON, a->receive ? 5 : 4);
        return 0;
    }
    line->g3_pt_enabled = static_cast<uint8_t>(a->g3_pass_through != 0);
    if (a->g3_pass_through && ((a->receive && pass_through_refused(line->Cur_rcv_fmt)) ||
                               (a->send && pass_through_refused(line->Last_fmt)))) {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    int h = line->Holdup_mode;
    if (a->station == 90) {
        int flags = a->send ? (line->type == 3 ? 9 : 1) : 0;
        if (a->receive) flags |= 2;
        if (h & 1) flags |= 4;
        if (h & 2) flags |= 0x10;
        if (a->g3_pass_through) flags |= 0x20;
        send_command(line, a->rcv_manual ? NCMD_MAN_RECEIVE : NCMD_AUTO_RECEIVE, flags);
    } else if (a->station == 99) {
        int flags = a->send || (h & 1) ? 1 : 0;
        if (h & 1) flags |= 2;
        if (h & 2) flags |= 4;
        if (a->g3_pass_through) flags |= 8;
        send_command(line, a->xmit_manual ? NCMD_MAN_XMIT : NCMD_AUTO_XMIT, flags);
        send_command(line, NCMD_POLL_BUTTON, a->receive ? 1 : 0);
    } else {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    clear_remote(line);
    return 0;
}

VELL_API int VellFaxBeginSendRaw(VellLine* line, VellFaxArgs* a) {
    if (int code = capability_refusal(line, a)) {
        fail(&a->result, code);
        return -1;
    }
    if (a->g3_pass_through && pass_through_refused(line->Last_fmt)) {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    bool holdup = line->Line_state == LS_HOLDUP;
    if (!holdup) zero_counters(line);
    if (session_parameters(line, a) != 0) return -1;
    if (holdup) return 0;
    send_command(line, NCMD_POLL_BUTTON, 0);
    int flags = 1;
    if (line->Holdup_mode & 1) flags |= 2;
    if (line->Holdup_mode & 2) flags |= 4;
    if (a->g3_pass_through) flags |= 8;
    line->g3_pt_enabled = static_cast<uint8_t>(a->g3_pass_through != 0);
    if (line->overlay_page < 0) {
        line->Line_state = LS_PAGE;
        send_command(line, NCMD_DOWNLOAD, 3, {2, static_cast<uint8_t>(~line->overlay_page), 1});
    } else {
        send_command(line, a->xmit_manual ? NCMD_MAN_XMIT : NCMD_AUTO_XMIT, flags);
    }
    clear_remote(line);
    return 0;
}

VELL_API int VellFaxBeginReceive(VellLine* line, VellFaxArgs* a) {
    if (!(line->Capabilities[1] & 0x40) || (a->g3_pass_through && !(line->Capabilities[4] & 0x01))) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (line->Line_state != LS_CONNECTED) {
        fail(&a->result, APIERR_NOTCONNECTED);
        return -1;
    }
    _wh_debug(line, VELL_DBG_INFO, "rcv startup");
    line->g3_pt_enabled = static_cast<uint8_t>(a->g3_pass_through != 0);
    if (a->g3_pass_through && pass_through_refused(line->Cur_rcv_fmt)) {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    int flags = a->g3_pass_through ? 34 : 2;
    zero_counters(line);
    if (line->Holdup_mode & 1) flags |= 4;
    if (line->Holdup_mode & 2) flags |= 0x10;
    send_command(line, a->rcv_manual ? NCMD_MAN_RECEIVE : NCMD_AUTO_RECEIVE, flags);
    clear_remote(line);
    return 0;
}

VELL_API int VellFaxBeginTiff(VellLine* line, VellFaxArgs* a) {
    int res = 0, width = 0;
    if (a->send_tiff && !holdup_skips(line)) {
        int page = tiff_page_check(line, a->send_tiff, &a->result);
        if (page < 0) return -1;
        if (page == 0) {
            fail(&a->result, APIERR_FILEFORMAT);
            return -1;
        }
    }
    if (a->send_tiff) {
        res = a->send_tiff->res_code < 0 ? 0 : a->send_tiff->res_code;
        width = a->send_tiff->width_code < 0 ? 0 : a->send_tiff->width_code;
    }
    a->send = a->send_tiff != nullptr;
    a->receive = a->rcv_tiff != nullptr;
    a->resolution = res;
    a->width = width;
    a->bft_file = 0;
    return VellFaxBeginRaw(line, a);
}

VELL_API int VellFaxBegin(VellLine* line, VellFaxArgs* a) {
    if (a->send_stream && !holdup_skips(line) && fax_doc_setup(line, a) != 0) return -1;
    a->send = a->send_stream != nullptr;
    a->receive = a->rcv_stream != nullptr;
    return VellFaxBeginRaw(line, a);
}

VELL_API int VellFaxBeginSend(VellLine* line, VellFaxArgs* a) {
    if (!holdup_skips(line)) {
        if (!a->send_stream) {
            fail(&a->result, APIERR_BADPARAMETER);
            return -1;
        }
        if (fax_doc_setup(line, a) != 0) return -1;
    }
    return VellFaxBeginSendRaw(line, a);
}

VELL_API int VellFaxGetRemoteInfo(VellLine* line, VellFaxArgs* a) {
    _wh_debug(line, VELL_DBG_INFO, "await remote info");
    if (line->Line_state == LS_IDLE) {
        fail(&a->result, APIERR_NOTCONNECTED);
        return -1;
    }
    while (true) {
        switch (line->Line_state) {
        case LS_PHASE_B_DONE:
            a->remote = line->Info_res_buf;
            line->Nsf_nss_data_size = 0;
            return 0;
        case LS_CONNECTED:
        case LS_PHASE_B:
        case LS_DIRECTION_CHANGE: VellLineCheckState(line, 1); break;
        case LS_IDLE: _wh_set_res_hangup(line, &a->result); return -1;
        default: fail(&a->result, APIERR_BADSTATE); return -1;
        }
    }
}

VELL_API int VellFaxWaitForTraining(VellLine* line, VellFaxArgs* a) {
    wait_until(line, [&] { return line->Line_state != LS_PHASE_B_DONE; });
    if (line->Line_state != LS_IDLE) {
        line->Page_complete = 0;
        line->Confirm = 0;
        return 0;
    }
    _wh_set_res_hangup(line, &a->result);
    return -1;
}

VELL_API int VellFaxEndOfDocument(VellLine* line, VellFaxArgs* a) {
    if (line->Last_fmt == 8 && ascii_flush(line) != 0) {
        fail_from_line(line, &a->result, APIERR_BADSTATE);
        return -1;
    }
    end_of_page(line, 0, a->confirm_wait);
    _wh_debug(line, VELL_DBG_INFO, "flush");
    while (true) {
        if (line->Line_state != LS_PAGE) {
            fail_from_line(line, &a->result, APIERR_BADSTATE);
            return -1;
        }
        WfaxTransferRequest t{};
        t.wait = 1;
        t.self = &t;
        if (_wh_ioctl(line, WFAX_FLUSH, &t) != 0) {
            if (errno != EINTR) _wh_p_e(line, "FLUSH");
            else VellLineCheckState(line, 0);  // an alert interrupts: take it
            continue;
        }
        if (t.event_waiting) VellLineCheckState(line, 0);
        if (t.count <= 0) break;
    }
    _wh_debug(line, VELL_DBG_INFO, "xmit done");
    if (line->overlay_page >= 0) {
        wait_until(line, [&] { return line->Line_state == LS_IDLE || line->Line_state == LS_DIRECTION_CHANGE; });
        if (line->Line_state == LS_DIRECTION_CHANGE || (line->Line_state == LS_IDLE && line->Disconnect == HNG_NORMAL_XMIT))
            return 0;
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    return overlay_done(line, &a->result);
}

VELL_API int VellFaxEndReception(VellLine* line, VellFaxArgs* a) {
    wait_until(line, [&] { return line->Line_state == LS_IDLE || line->Line_state == LS_DIRECTION_CHANGE; });
    if (line->Line_state == LS_DIRECTION_CHANGE || line->Disconnect == 75 /* HNG_NORMAL_RCV */) {
        _wh_set_sync_ints(line, 0);
        return 0;
    }
    _wh_set_res_hangup(line, &a->result);
    return -1;
}
