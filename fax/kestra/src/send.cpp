// Fax transmission: page data pushed to the board, the end-of-page exchange, the announcement of a
// following page, files of coded data and the raw page header.
#include <cerrno>
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kChunk = 1024;

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }
bool has_result(const VellResult& r) { return r.status_class != 0 || r.code != 0; }

// Width in pels at 8 pels/mm of a width code.
int width_pels(int code) { return code == 1 ? 2048 : code == 2 ? 2432 : 1728; }

}  // namespace

bool kestra::raw_header_present(const uint8_t* data, int len) { return len >= kRawHeader && data[0] == 0xBB; }

void kestra::raw_header_codes(const uint8_t* h, int* resolution, int* width) {
    int x = le16(h + 4), y = le16(h + 6), w = le16(h + 9);
    static const int kDpi[5][2] = {{200, 100}, {200, 200}, {200, 400}, {300, 300}, {400, 400}};
    *resolution = 0;
    for (int code = 0; code < 5; ++code)
        if (kDpi[code][0] == x && kDpi[code][1] == y) *resolution = code;
    *width = (w == 2048 || w == 3072 || w == 4096) ? 1 : (w == 2432 || w == 3648 || w == 4864) ? 2 : 0;
}

void kestra::raw_header_build(uint8_t (&h)[kRawHeader], int resolution, int width) {
    std::memset(h, 0, sizeof h);
    static const int kDpi[5][2] = {{200, 100}, {200, 200}, {200, 400}, {300, 300}, {400, 400}};
    int code = resolution >= 1 && resolution <= 4 ? resolution : 0;
    int pels = width_pels(width);
    if (resolution == 3) pels = pels * 3 / 2;
    if (resolution == 4) pels *= 2;
    h[0] = 0xBB;
    h[1] = 0x01;
    put16(h + 2, 0x0100);
    put16(h + 4, static_cast<uint32_t>(kDpi[code][0]));
    put16(h + 6, static_cast<uint32_t>(kDpi[code][1]));
    h[8] = 0x01;
    put16(h + 9, static_cast<uint32_t>(pels));
    h[11] = 0x01;
    h[12] = 0x01;
}

void kestra::end_of_page(VellLine* line, int f, int wait) {
    if (line->Cur_bft_file || line->g3_pt_enabled || line->cur_eff_page_type) {
        int x = line->Xfer_size;
        int r = x ? line->last_pg_total % x : 0;
        int pad = r ? x - r : 0;
        line->last_pg_total = 0;
        f |= 8;
        uint8_t d[2] = {static_cast<uint8_t>(pad >> 8), static_cast<uint8_t>(pad)};
        fax_command(line, NCMD_END_OF_PAGE, f, 2, d, true);
    } else if (line->overlay_page < 0) {
        fax_command(line, NCMD_DOWNLOAD, 131, 0, nullptr, true);
    } else {
        fax_command(line, NCMD_END_OF_PAGE, f, 0, nullptr, true);
    }
    if (f && wait) {
        line->Confirm = 0;
        while (!line->Confirm && line->Line_state == LS_PAGE)
            if (VellLineCheckState(line, 1) != 0 && line->Line_state != LS_PAGE) break;
    }
    line->Need_eop = 0;
}

VELL_API int VellFaxNextPageRaw(VellLine* line, VellFaxArgs* a) {
    if (line->Need_eop == 1) {
        if (ascii_flush(line) != 0) {
            fail_from_line(line, &a->result, APIERR_BADSTATE);
            return -1;
        }
        if (int code = resolution_refusal(line, a->resolution, a->bft_flags)) {
            fail(&a->result, code);
            return -1;
        }
        int f = a->resolution != line->Resolution_file ? 3 : 1;
        line->Resolution_file = static_cast<uint8_t>(a->resolution);
        if (line->Capabilities[2] & 0x01) {
            line->Width_file = static_cast<uint8_t>(a->width);
            uint8_t d[11];
            format_parameters(line, d, a->bft_file, a->page_flag, a->bft_flags);
            fax_command(line, NCMD_FAX_FMT_PARAMS, line->Resolution_file | 0x80, 11, d, true);
        }
        end_of_page(line, f, a->confirm_wait);
        line->Cur_bft_file = static_cast<uint8_t>(a->bft_file);
    }
    line->Last_fmt = 0;
    return 0;
}

VELL_API int _wh_fax_send_data(VellLine* line, int len, unsigned char* data) {
    while (len > 0) {
        if (line->Line_state != LS_PAGE) return -1;
        WfaxTransferRequest t{};
        t.count = len;
        t.data = data;
        t.self = &t;
        if (_wh_ioctl(line, WFAX_FILL, &t) != 0) {
            if (errno == EINTR) {
                VellLineCheckState(line, 0);  // an alert interrupts the transfer: take it
                continue;
            }
            _wh_p_e(line, "FILL");
            return -1;
        }
        int taken = t.count < 0 ? 0 : t.count > len ? len : t.count;
        data += taken;
        len -= taken;
        if (t.event_waiting || taken == 0) VellLineCheckState(line, 0);
    }
    return 0;
}

VELL_API int VellFaxSendData(VellLine* line, VellFaxArgs* a) {
    line->Need_eop = 1;
    line->Cur_mode = 1;
    if (!format_supported(line, a->data_fmt)) {
        fail(&a->result, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (a->data_fmt != line->Last_fmt && !special_mode(line)) {
        if (ascii_flush(line) != 0) {
            fail_from_line(line, &a->result, APIERR_BADSTATE);
            return -1;
        }
        line->Last_fmt = static_cast<uint8_t>(a->data_fmt);
        uint8_t f = static_cast<uint8_t>(a->data_fmt);
        fax_command(line, NCMD_XMIT_FMT, 1, 1, &f, true);
    }
    int len = a->data && a->data_len > 0 ? a->data_len : 0;
    if (_wh_fax_send_data(line, len, reinterpret_cast<unsigned char*>(a->data)) != 0) {
        fail_from_line(line, &a->result, line->Line_state != LS_PAGE ? APIERR_BADSTATE : a->result.code);
        return -1;
    }
    if (line->Cur_bft_file) line->last_pg_total = static_cast<uint16_t>(line->last_pg_total + len);
    if (line->g3_pt_enabled || line->cur_eff_page_type) line->last_pg_total = static_cast<uint16_t>(line->last_pg_total + len);
    return 0;
}

VELL_API int VellFaxSendFile(VellLine* line, VellFaxArgs* a) {
    FILE* f = nullptr;
    long limit = -1;
    if (a->use_open_file) {
        if (!a->dcx_file) {
            fail(&a->result, APIERR_BADPARAMETER);
            return -1;
        }
        f = a->dcx_file;
        limit = a->file_len < 0 ? 0 : a->file_len;
    } else {
        f = a->file ? wfax_fopen(a->file, "r", a->data_fmt != 8) : nullptr;
        if (!f) {
            fail(&a->result, APIERR_FILEIO);
            return -1;
        }
    }
    uint8_t chunk[kChunk];
    char* saved_data = a->data;
    int32_t saved_len = a->data_len;
    long sent = 0;
    bool first = true;
    while (limit != 0) {
        size_t want = limit < 0 || limit > kChunk ? kChunk : static_cast<size_t>(limit);
        size_t n = std::fread(chunk, 1, want, f);
        if (n == 0) {
            if (std::ferror(f)) {
                _wh_debug(line, VELL_DBG_ERROR, "SendFile: file read error.");
                fail(&a->result, APIERR_FILEIO);
            }
            break;
        }
        if (limit > 0) limit -= static_cast<long>(n);
        uint8_t* p = chunk;
        int len = static_cast<int>(n);
        if (first && a->raw_header && raw_header_present(chunk, len)) {
            if (a->raw_header > 0) {
                VellStripArgs s{};
                raw_header_codes(chunk, &s.resolution, &s.width);
                s.format = a->data_fmt;
                if (VellFaxStripParams(line, &s) != 0) {
                    a->result = s.result;
                    break;
                }
            }
            p += kRawHeader;
            len -= kRawHeader;
        }
        first = false;
        a->data = reinterpret_cast<char*>(p);
        a->data_len = len;
        if (len > 0 && VellFaxSendData(line, a) != 0) break;
        sent += len;
        _wh_debug(line, VELL_DBG_INFO, "xmit %ld", sent);
    }
    a->data = saved_data;
    a->data_len = saved_len;
    if (!a->use_open_file) wfax_fclose(f);
    return has_result(a->result) ? -1 : 0;
}
