// Fax call parameters: T.30 rate, scan time and compression, hold-up, identifiers, non-standard
// facilities, page header, overlays, page and strip parameters, blank lines, mode switch, turnaround.
#include <cerrno>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int NCMD_STRIP_SPACE = 11;  // XMIT_FMT data that inserts blank lines

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

}  // namespace

void kestra::reversed_id(uint8_t* out, const char* id, size_t room) {
    std::memset(out, ' ', room);
    size_t n = id ? std::strlen(id) : 0;
    size_t len = n > room ? room : n;
    const char* start = id + (n - len);
    for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(start[len - 1 - i]);
}

int kestra::fax_command(VellLine* line, int cmd, int arg, int len, const uint8_t* data, bool sync) {
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(data));
    return sync ? VellLineSendCmdSync(line, cmd, arg, len, bytes) : VellLineSendCmd(line, cmd, arg, len, bytes);
}

bool kestra::pass_through_refused(int f) {
    switch (f) {
    case 0: case 2: case 4: case 6: case 8: case 9: case 16: case 18: return true;
    default: return false;
    }
}

bool kestra::format_supported(const VellLine* line, int c) {
    const uint8_t* cap = line->Capabilities;
    if ((c & 0xF4) == 0x10) return cap[2] & 0x10;
    if ((c & 0xF4) == 4) return cap[2] & 0x20;
    if (c == 9) return cap[3] & 0x02;
    if (c == 22 || c == 23) return cap[4] & 0x01;
    return true;
}

int kestra::resolution_refusal(const VellLine* line, int resolution, int bft_flags) {
    if (resolution > 1 && !(line->Capabilities[3] & 0x40)) return APIERR_BOARDCAPABILITY;
    if (bft_flags & 1) {
        switch (resolution) {
        case 1: case 3: case 4: case 5: case 6: case 10: break;
        default: return APIERR_BADPARAMETER;
        }
    }
    return 0;
}

void kestra::format_parameters(VellLine* line, uint8_t (&d)[11], int bft_file, int page_flag, int bft_flags) {
    const VellConfig& c = line->config;
    d[0] = 10;
    d[1] = line->Width_file;
    d[2] = c.width_res_behavior;
    d[3] = line->Save_line_compr ? line->Save_line_compr & 0x3F : c.line_compression;
    d[4] = static_cast<uint8_t>(bft_file);
    d[5] = c.subpwdsep;
    d[6] = 0;
    if (line->overlay_page > 0) {
        d[6] = static_cast<uint8_t>((line->overlay_page - 1) | 0x20);
        line->overlay_page = 0;
    }
    d[7] = page_flag ? 1 : 0;
    d[8] = c.restrict_res;
    d[9] = static_cast<uint8_t>(bft_flags);
    d[10] = static_cast<uint8_t>(bft_flags >> 8);
}

int kestra::ascii_flush(VellLine* line) {
    if (line->Last_fmt != 8) return 0;
    uint8_t eof = static_cast<uint8_t>(line->Ascii_eof_char);
    while (line->Line_state == LS_PAGE) {
        WfaxTransferRequest t{};
        t.count = 1;
        t.data = &eof;
        t.self = &t;
        if (_wh_ioctl(line, WFAX_FILL, &t) != 0) {
            if (errno == EINTR) continue;
            _wh_p_e(line, "FILL");
            return -1;
        }
        if (t.event_waiting) VellLineCheckState(line, 0);
        if (t.count > 0) return 0;
    }
    return -1;
}

int kestra::overlay_done(VellLine* line, VellResult* r) {
    wait_until(line, [&] { return line->Line_state == LS_IDLE; });
    int rc = 0;
    if (line->Play_rec_stopped && line->Play_rec_fmt == 0) {
        line->Disconnect = 0;
    } else {
        _wh_set_res_hangup(line, r);
        rc = -1;
    }
    line->Line_state = line->Play_rec_rate;
    line->overlay_page = 0;
    return rc;
}

VELL_API int VellFaxT30Params(VellLine* line, VellT30Args* r) {
    int rate = r->rate == 255 ? 5 : r->rate;
    if (rate < 0 || rate > 5) {
        fail(&r->result, APIERR_BADPARAMETER);
        return -1;
    }
    int m = line->country.Max_bitrate;
    static const int kRate[3][3] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 2}};
    if (rate < 3 && m < 3)
        rate = kRate[rate][m];
    else if (m < rate)
        rate = m;
    if (r->modem) {
        static const int kModem[6][4] = {{16, -1, -1, -1}, {-1, 17, -1, 20}, {18, -1, -1, -1},
                                         {-1, 19, -1, 21}, {-1, -1, 24, 22}, {-1, -1, 25, 23}};
        if (r->modem < 0 || r->modem > 4 || kModem[rate][r->modem - 1] < 0) {
            fail(&r->result, APIERR_BADPARAMETER);
            return -1;
        }
        rate = kModem[rate][r->modem - 1];
    }
    send_command(line, NCMD_BIT_RATE, rate);
    if (line->Capabilities[7] & 0x10) {
        if (r->scan < 0 || r->scan > 7) {
            fail(&r->result, APIERR_BADPARAMETER);
            return -1;
        }
        static const int kOrder[8] = {3, 1, 2, -1, 4, -1, -1, 0};
        static const uint8_t kCode[5] = {7, 1, 2, 0, 4};
        int own = kOrder[r->scan];
        int country = line->country.Scan_time < 8 ? kOrder[line->country.Scan_time] : -1;
        int o = own > country ? own : country;
        uint8_t scan = o < 0 ? kCode[0] : kCode[o];
        send_command(line, NCMD_T30_PARAM, 3, {line->country.Wait_for_CED_high, line->country.Wait_for_CED_low, scan});
    }
    if (line->type == 3 && r->compression >= 1 && r->compression <= 3) {
        static const uint8_t kCompr[] = {0, 1, 5};
        const VellConfig& c = line->config;
        line->Save_line_compr = static_cast<uint8_t>(kCompr[r->compression - 1] | 0x80);
        uint8_t d[9] = {5, c.max_width, c.width_res_behavior, static_cast<uint8_t>(line->Save_line_compr & 0x7F),
                        c.bft_rcv_cap, c.subpwdsep, 0, 0, c.restrict_res};
        int n = 6;
        if (line->Capabilities[3] & 0x40) {
            d[0] = 8;
            n = 9;
        }
        VellLineSendCmd(line, NCMD_FAX_FMT_PARAMS, (c.restrict_res & 1) ? 0xC0 : 0xCF, n, reinterpret_cast<char*>(d));
    }
    return 0;
}

VELL_API int VellFaxT30Holdup(VellLine* line, VellFaxArgs* a) {
    line->Holdup_mode = static_cast<uint8_t>(a->holdup_mode);
    line->Holdup_func = a->holdup_mode ? a->holdup_func : nullptr;
    line->Holdup_arg = a->holdup_arg;
    return 0;
}

VELL_API int VellFaxSetLocalId(VellLine* line, VellFaxArgs* a) {
    if (line->country.Fixed_id) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    send_local_id(line, a->local_id);
    return 0;
}

VELL_API int VellFaxSetNSF(VellLine* line, VellFaxArgs* a) {
    int cmd = a->nsf_kind == 1 ? NCMD_NSF : a->nsf_kind == 2 ? NCMD_NSS : 0;
    if (!cmd) return 0;
    // The board takes at most one command's worth of data.
    if (a->data_len < 0 || a->data_len > 255 || (a->data_len && !a->data)) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    return VellLineSendCmd(line, cmd, a->data_len, a->data_len, a->data);
}

VELL_API int VellFaxSetSubPwdSep(VellLine* line, VellFaxArgs* a) {
    if (!(line->Capabilities[3] & 0x08)) return 0;
    uint8_t d[21];
    d[0] = static_cast<uint8_t>(a->subpwdsep_kind);
    reversed_id(d + 1, a->data, 20);  // a longer string keeps its last 20 characters, as the identifier does
    return VellLineSendCmd(line, NCMD_ID_STRING, 21 | 0x80, 21, reinterpret_cast<char*>(d));
}

VELL_API int VellFaxHeader(VellLine* line, VellFaxArgs* a) {
    bool fax = line->Capabilities[1] & 0x40;
    if (!fax || line->type != 3 || (a->hdr_mode == 1 && !(line->Capabilities[3] & 0x80))) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    uint8_t first = static_cast<uint8_t>(a->hdr_font << 2 | a->hdr_mode);
    bool sync = line->Line_state == LS_PAGE;
    if (a->hdr_mode == 0) return fax_command(line, NCMD_HDR_FMT, 1, 1, &first, sync) < 0 ? -1 : 0;
    const char* text = a->hdr_format ? a->hdr_format : "";
    size_t left = std::strlen(text);
    do {
        size_t n = left > 127 ? 127 : left;
        uint8_t d[128];
        d[0] = first;
        std::memcpy(d + 1, text, n);
        if (fax_command(line, NCMD_HDR_FMT, static_cast<int>(n + 1), static_cast<int>(n + 1), d, sync) < 0) return -1;
        first |= 0x08;
        text += n;
        left -= n;
    } while (left > 0);
    return 0;
}

VELL_API int VellFaxOverlay(VellLine* line, VellFaxArgs* a) {
    if (!(line->Capabilities[3] & 0x10)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    int n = a->overlay;
    switch (a->overlay_mode) {
    case 1:
        line->Play_rec_rate = line->Line_state;
        line->Line_state = LS_CONNECTED;
        line->overlay_page = static_cast<int8_t>(~n);
        line->Play_rec_fmt = 0;
        line->Play_rec_stopped = 0;
        _wh_set_direction(line, 1);
        return 0;
    case 2: {
        line->Play_rec_rate = line->Line_state;
        line->Line_state = LS_CONNECTED;
        line->overlay_page = static_cast<int8_t>(255);
        line->Play_rec_stopped = 0;
        send_command(line, NCMD_DOWNLOAD, 3, {2, static_cast<uint8_t>(n), 0});
        return overlay_done(line, &a->result);
    }
    case 3: line->overlay_page = static_cast<int8_t>(n + 1); return 0;
    default: return 0;
    }
}

VELL_API int VellFaxPageParams(VellLine* line, VellPageArgs* a) {
    if (line->Last_fmt == 8) {
        if (ascii_flush(line) != 0) return -1;
        line->Last_fmt = 0;
    }
    const int32_t* p = a->p;
    uint8_t d[5] = {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2] >> 8),
                    static_cast<uint8_t>(p[2]), static_cast<uint8_t>(p[3] | p[4] << 1 | p[5] << 2 | p[6] << 3)};
    return fax_command(line, NCMD_SET_PAGE_PARAM, 5, 5, d, line->Line_state == LS_PAGE) < 0 ? -1 : 0;
}

VELL_API int VellFaxStripParams(VellLine* line, VellStripArgs* a) {
    if (line->g3_pt_enabled && pass_through_refused(a->format)) {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    if (ascii_flush(line) != 0) return -1;
    if (a->resolution >= 2 && !(line->Capabilities[3] & 0x40)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    uint8_t d[9] = {static_cast<uint8_t>(a->format), static_cast<uint8_t>(a->resolution)};
    int n = 4;
    if (line->type == 3) {
        d[2] = static_cast<uint8_t>(a->width);
        d[3] = 0;
    } else {
        d[2] = static_cast<uint8_t>(a->width >> 8);
        d[3] = static_cast<uint8_t>(a->width);
    }
    if (a->format == 8) {
        for (int32_t v : {a->eof, a->s36, a->s20, a->s24, a->s28}) d[n++] = static_cast<uint8_t>(v);
        line->Ascii_eof_char = static_cast<int8_t>(a->eof);
    }
    if (fax_command(line, NCMD_XMIT_FMT, n, n, d, true) < 0) return -1;
    line->Last_fmt = static_cast<uint8_t>(a->format);
    return 0;
}

VELL_API int VellFaxSpace(VellLine* line, VellFaxArgs* a) {
    int n = a->space_lines;
    if (n < 0 && line->overlay_page >= 0) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    if (ascii_flush(line) != 0) return -1;
    int lines = n < 0 ? -n : n;
    uint8_t d[4] = {NCMD_STRIP_SPACE, static_cast<uint8_t>((n <= 0 ? 1 : 0) | a->space_mode << 1),
                    static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)};
    if (fax_command(line, NCMD_XMIT_FMT, 4, 4, d, true) < 0) return -1;
    line->Last_fmt = 255;
    return 0;
}

VELL_API int VellFaxSetModeSwitch(VellLine* line, VellFaxArgs* a) {
    if (!(line->Capabilities[7] & 0x10)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    auto request = [&](int value, bool sync = false) {
        line->Cur_pri_val = static_cast<uint8_t>(value);
        fax_command(line, NCMD_VOICE_SWITCH, value, 0, nullptr, sync);
    };
    switch (a->mode_switch) {
    case 1: request(0); break;
    case 2: request(2); break;
    case 3:
        request(2);
        send_command(line, NCMD_HANG_UP, 0);
        wait_until(line, [&] { return line->Line_state == LS_IDLE; });
        if (line->Send_alert) _wh_set_res_hangup(line, &a->result);
        break;
    case 4:
        if (line->Cur_mode == 1) {
            request(1, true);
            break;
        }
        request(1);
        break;
    case 5: request(1); break;
    case 6: request(5); break;
    default: break;
    }
    return 0;
}

VELL_API int VellFaxCheckModeSwitch(VellLine* line, VellFaxArgs*) {
    if (line->Line_state == LS_IDLE && line->Mode_switched) {
        line->Line_state = LS_CONNECTED;
        line->Mode_switched = 0;
    }
    return 0;
}

VELL_API int VellFaxTurnaround(VellLine* line, VellFaxArgs* a) {
    if (line->type != 3) return 0;
    uint8_t none = 0;
    return fax_command(line, NCMD_POLL_BUTTON, a->turnaround ? 11 : 1, 0, &none, true) < 0 ? -1 : 0;
}

VELL_API int VellFaxAbort(VellLine* line, VellFaxArgs*) { return send_command(line, NCMD_ABORT, 0); }
