// Fax reception: the format the board delivers pages in, draining a page's data with the
// post-message exchange that tells whether another page follows, and pages into raw and DCX files.
#include <cerrno>
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kChunk = 1024;
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr long kLastEntry = 4092;  // the directory holds 1,023 pages

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }
bool has_result(const VellResult& r) { return r.status_class != 0 || r.code != 0; }

// The hang-up result of a reception that ended, class 2 when the line stayed up.
void end_result(VellLine* line, VellResult* r) {
    _wh_set_res_hangup(line, r);
    if (r->status_class == 0) r->status_class = WH_STATUS_ERROR;
}

// Blocking fetches while the line stays in page transfer and `waiting` holds; false when it left.
template <typename Waiting>
bool wait_in_page(VellLine* line, Waiting waiting) {
    while (waiting()) {
        if (line->Line_state != LS_PAGE) return false;
        VellLineCheckState(line, 1);
    }
    return line->Line_state == LS_PAGE || !waiting();
}

// The end of a page: the remote's post-message command and this station's answer. 0, or -1 with
// the result set.
int page_end(VellLine* line, VellFaxArgs* a) {
    while (!line->Confirm) {
        if (line->Holdup_mode & 0x80) {
            line->Holdup_mode &= 0x7F;
            int saved = line->Line_state;
            line->Line_state = LS_HOLDUP;
            if (line->Holdup_func && line->Holdup_func(line, line->Holdup_arg, 7) != 0) {
                int rc = VellFaxAbort(line, a);
                if (rc < 0) {
                    line->Line_state = saved;
                    return -1;
                }
            }
            send_command(line, NCMD_T30_CONTINUE, 0);
            line->Line_state = saved;
        }
        if (line->Line_state != LS_PAGE) {
            end_result(line, &a->result);
            return -1;
        }
        VellLineCheckState(line, 1);
    }
    int c = line->Confirm_value & 0xFE;
    bool up = true;
    switch (c) {
    case 46:
    case 62:
        up = wait_in_page(line, [&] { return line->Confirm != 2 && line->Confirm != 4 && line->Confirm != 5; });
        a->more_pages = line->Confirm == 5 ? 1 : 0;
        break;
    case 78:
    case 94: a->more_pages = 1; break;
    case 142:
    case 158:
        while (true) {
            line->Dis_dtc[DIS_TRANSMITTER_T4] = line->Dis_dtc[DIS_RECEIVER_T4] = 0;
            line->Dcs[DCS_RECEIVER_T4] = 0;
            if (line->Line_state != LS_PAGE) {
                up = false;
                break;
            }
            VellLineCheckState(line, 1);
            if (!line->Dcs_sent && line->Dcs[DCS_RECEIVER_T4]) {
                a->more_pages = 1;
                break;
            }
            if (!line->Dis_dtc_sent && (line->Dis_dtc[DIS_TRANSMITTER_T4] || line->Dis_dtc[DIS_RECEIVER_T4])) {
                a->more_pages = 0;
                break;
            }
        }
        break;
    default:
        _wh_debug(line, VELL_DBG_ERROR, "Unexpected post-message command %02X", c);
        set_result(&a->result, WH_STATUS_ERROR, APIERR_UNCLASSIFIED);
        return -1;
    }
    if (!up) {
        end_result(line, &a->result);
        return -1;
    }
    if (!wait_in_page(line, [&] { return line->Confirm == 1; })) return 1;  // the line left: step 3
    line->Page_complete = 0;
    line->Confirm = 0;
    return 0;
}

bool write_at(FILE* f, long pos, const void* data, size_t n) {
    return std::fseek(f, pos, SEEK_SET) == 0 && std::fwrite(data, 1, n, f) == n;
}

}  // namespace

VELL_API int VellFaxSetReceiveFmt(VellLine* line, VellFaxArgs* a) {
    int f = a->data_fmt;
    bool forced = a->force_resolution != 0;
    const uint8_t* cap = line->Capabilities;
    if (!format_supported(line, f) ||
        (forced && (!(cap[3] & 0x20) || !(a->resolution < 2 || (cap[3] & 0x40))))) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (forced && (a->resolution < 0 || a->resolution > 254 || (f == 9 && a->resolution != 1))) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    line->Cur_rcv_fmt = static_cast<uint8_t>(f);
    uint8_t d[2] = {static_cast<uint8_t>(f), static_cast<uint8_t>(a->resolution + 1)};
    int n = forced ? 2 : 1;
    line->Resolution_file_rcv_force = forced ? d[1] : 0;
    return VellLineSendCmd(line, NCMD_RECV_FMT, n, n, reinterpret_cast<char*>(d)) < 0 ? -1 : 0;
}

VELL_API int VellFaxReceiveData(VellLine* line, VellFaxArgs* a) {
    if (!a->data || a->data_len <= 0) {  // nowhere to drain to: the drain would never progress
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    a->resolution = line->Resolution_file_rcv_force ? line->Resolution_file_rcv_force - 1 : line->Dcs[DCS_RESOLUTION];
    a->rcv_dcs_resolution = line->Dcs[DCS_RESOLUTION];
    a->width = line->Dcs[DCS_WIDTH];
    a->bft_file = line->Cur_bft_mode;
    a->bft_flags = line->cur_eff_page_type;
    line->Cur_mode = 0;
    while (line->Line_state == LS_PAGE || line->Page_complete) {
        bool special = special_mode(line);
        if (line->Page_complete && (!special || line->last_pg_total == 0)) {
            int rc = page_end(line, a);
            if (rc <= 0) return rc;
            break;
        }
        WfaxTransferRequest t{};
        t.count = a->data_len;
        t.data = a->data;
        t.wait = static_cast<int16_t>(!special ? 1 : line->Page_complete ? 0 : -1);
        t.self = &t;
        if (_wh_ioctl(line, WFAX_DRAIN, &t) != 0) {
            if (errno == EINTR) {
                VellLineCheckState(line, 0);  // an alert interrupts the drain: take it
                continue;
            }
            _wh_p_e(line, "DRAIN");
            break;
        }
        // The driver cannot deliver more than there was room for.
        int got = t.count < 0 ? 0 : t.count > a->data_len ? a->data_len : t.count;
        if (special && line->Page_complete) {
            uint16_t pad = line->last_pg_total;
            if (got == 0) {
                if (pad != 0xFFFF && pad != 0) _wh_debug(line, VELL_DBG_INFO, "Warning: Pad count remaining %u", pad);
                line->last_pg_total = 0;
            } else if (pad != 0xFFFF && t.pending >= 0 && t.pending < pad) {
                int drop = pad - t.pending;
                got = got > drop ? got - drop : 0;
                line->last_pg_total = static_cast<uint16_t>(t.pending);
            }
        }
        if (t.event_waiting) VellLineCheckState(line, 0);
        if (line->Confirm && !line->Page_complete) line->Confirm = 0;
        if (got > 0) return got;
    }
    end_result(line, &a->result);
    return -1;
}

VELL_API int VellFaxReceiveFile(VellLine* line, VellFaxArgs* a) {
    FILE* f = nullptr;
    if (a->use_open_file) {
        f = a->dcx_file;
        if (!f) {
            fail(&a->result, APIERR_BADPARAMETER);
            return -1;
        }
    } else {
        f = a->file ? wfax_fopen(a->file, "w+", 1) : nullptr;
        if (!f) {
            fail(&a->result, APIERR_FILEIO);
            return -1;
        }
    }
    long start = std::ftell(f);
    char chunk[kChunk];
    char* saved_data = a->data;
    int32_t saved_len = a->data_len;
    a->data = chunk;
    a->data_len = kChunk;
    bool header = false;
    long total = 0;
    int n;
    while ((n = VellFaxReceiveData(line, a)) > 0) {
        if (total == 0 && a->raw_header == 1) {
            uint8_t h[kRawHeader];
            raw_header_build(h, a->resolution, a->width);
            if (std::fwrite(h, 1, sizeof h, f) != sizeof h) {
                if (!has_result(a->result)) fail(&a->result, APIERR_FILEIO);
                break;
            }
            header = true;
        }
        if (std::fwrite(chunk, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
            if (!has_result(a->result)) fail(&a->result, APIERR_FILEIO);
            break;
        }
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "recv'd data %ld", total);
    }
    a->data = saved_data;
    a->data_len = saved_len;
    // A page that failed keeps a line count of 0 in its header, so it never passes for a whole page.
    bool whole = n == 0 && !has_result(a->result);
    uint8_t value[2];
    if (header && whole) {
        put16(value, line->last_pg_total);
        if (!write_at(f, start + 45, value, 2) || std::fseek(f, 0, SEEK_END) != 0) fail(&a->result, APIERR_FILEIO);
    }
    if (line->Cur_rcv_fmt == 9 && total > 0 && whole) {
        put16(value, line->last_pg_total ? line->last_pg_total - 1u : 0u);
        line->last_pg_total = 0;
        if (!write_at(f, start + 10, value, 2) || std::fseek(f, 0, SEEK_END) != 0) fail(&a->result, APIERR_FILEIO);
    }
    if (!a->use_open_file) wfax_fclose(f);
    return has_result(a->result) ? -1 : 0;
}

VELL_API int VellFaxRcvPageDCX(VellLine* line, VellFaxArgs* a) {
    FILE* f = a->dcx_file;
    long pos = f ? std::ftell(f) : -1;
    if (pos < 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    if (pos == 0) {
        a->data_fmt = 9;
        a->force_resolution = 0;
        if (VellFaxSetReceiveFmt(line, a) != 0) return -1;
        uint8_t head[4 + 4096] = {};
        put32(head, kDcxMagic);
        if (std::fwrite(head, 1, sizeof head, f) != sizeof head || std::fseek(f, 0, SEEK_SET) != 0) {
            fail(&a->result, APIERR_FILEIO);
            return -1;
        }
    } else if (pos + 4 > kLastEntry) {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    uint8_t entry[4];
    long page = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (page = std::ftell(f)) < 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    put32(entry, static_cast<uint32_t>(page));
    if (!write_at(f, pos + 4, entry, 4) || std::fseek(f, 0, SEEK_END) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    int saved_open = a->use_open_file, saved_header = a->raw_header;
    a->use_open_file = 1;
    a->raw_header = 0;
    VellFaxReceiveFile(line, a);
    a->use_open_file = saved_open;
    a->raw_header = saved_header;
    // The directory never lists a page that did not arrive whole.
    if (has_result(a->result)) {
        put32(entry, 0);
        write_at(f, pos + 4, entry, 4);
    }
    if (std::fseek(f, pos + 4, SEEK_SET) != 0) {
        if (!has_result(a->result)) fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    return has_result(a->result) ? -1 : a->more_pages;
}
