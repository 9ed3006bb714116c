// Pages received into an infopacket stream: the page's parameter records, then its data as
// PAGE_DATA records, with the height of a PCX page put into its header at the end.
#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kChunk = 1024;

bool put_record(VellInfopkt* s, VellFaxArgs* a, uint8_t* rec) {
    VellInfopktArgs p{};
    p.stream = s;
    p.packet = reinterpret_cast<char*>(rec);
    if (VellInfopktPut(&p) == 0) return true;
    _wh_debug(nullptr, VELL_DBG_ERROR, "File write error");
    a->result = p.result;
    return false;
}

bool parameter_records(VellLine* line, VellInfopkt* s, VellFaxArgs* a) {
    uint8_t rec[10] = {};
    if (line->Cur_bft_mode) {
        put16(rec, IP_BFT);
        put16(rec + 2, 5);
        rec[4] = line->Cur_bft_mode;
        return put_record(s, a, rec);
    }
    put16(rec, IP_DOCUMENT_PARAMETERS);
    put16(rec + 2, 7);
    rec[4] = static_cast<uint8_t>(a->resolution);
    rec[5] = static_cast<uint8_t>(a->width);
    if (!put_record(s, a, rec)) return false;
    if (line->cur_eff_page_type) {
        put16(rec, IP_BFT_FLAGS);
        put16(rec + 2, 8);
        put32(rec + 4, static_cast<uint32_t>(line->cur_eff_page_type));
    } else {
        put16(rec, IP_STRIP_PARAMETERS);
        put16(rec + 2, 10);
        put16(rec + 4, static_cast<uint32_t>(a->resolution));
        put16(rec + 6, static_cast<uint32_t>(a->width));
        put16(rec + 8, line->Cur_rcv_fmt);
    }
    return put_record(s, a, rec);
}

// Where one byte of the page lies in the stream: the record's offset and the byte's place in it.
struct PagePlace {
    int record = -1;
    int index = 0;
};

// Puts a PCX page's height (Ymax, bytes 10 and 11) into the records already written.
bool pcx_height(VellInfopkt* s, const PagePlace (&at)[2], uint16_t ymax) {
    VellInfopktArgs io{};
    io.stream = s;
    int end = VellInfopktFtell(&io);
    for (int i = 0; i < 2; ++i) {
        io.offset = at[i].record;
        io.whence = SEEK_SET;
        if (VellInfopktFseek(&io) != 0) return false;
        char* rec = VellInfopktGet(&io);
        if (!rec) return false;
        rec[4 + at[i].index] = static_cast<char>(i == 0 ? ymax : ymax >> 8);
        io.packet = rec;
        if (VellInfopktFseek(&io) != 0 || VellInfopktPut(&io) != 0) return false;
    }
    io.offset = end;
    return VellInfopktFseek(&io) == 0;
}

}  // namespace

VELL_API int VellFaxReceivePage(VellLine* line, VellFaxArgs* a) {
    VellInfopkt* s = a->rcv_stream;
    if (!s) {
        _wh_debug(line, VELL_DBG_ERROR, "Ips NULL");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    uint8_t rec[4 + kChunk];
    char* saved_data = a->data;
    int32_t saved_len = a->data_len;
    a->data = reinterpret_cast<char*>(rec + 4);
    a->data_len = kChunk;
    long total = 0;
    PagePlace pcx[2];
    int n;
    bool ok = true;
    while ((n = VellFaxReceiveData(line, a)) > 0) {
        if (total == 0 && !parameter_records(line, s, a)) {
            ok = false;
            break;
        }
        VellInfopktArgs where{};
        where.stream = s;
        int here = VellInfopktFtell(&where);
        for (int i = 0; i < 2; ++i)
            if (total <= 10 + i && 10 + i < total + n) pcx[i] = PagePlace{here, static_cast<int>(10 + i - total)};
        put16(rec, IP_PAGE_DATA);
        put16(rec + 2, static_cast<uint32_t>(n + 4));
        if (!put_record(s, a, rec)) {
            ok = false;
            break;
        }
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "recv'd data %ld", total);
    }
    a->data = saved_data;
    a->data_len = saved_len;
    if (!ok || n < 0) return -1;
    if (line->Cur_rcv_fmt == 9) {
        if (pcx[1].record < 0) {
            _wh_debug(line, VELL_DBG_INFO, "Warning, PCX header not received, not updated.");
        } else {
            uint16_t ymax = line->last_pg_total ? static_cast<uint16_t>(line->last_pg_total - 1) : 0;
            line->last_pg_total = 0;
            if (!pcx_height(s, pcx, ymax)) {
                set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
                return -1;
            }
        }
    }
    return a->more_pages;
}

VELL_API int VellFaxReceivePages(VellLine* line, VellFaxArgs* a) {
    int more;
    do {
        _wh_debug(line, VELL_DBG_INFO, "rcv page setup");
        more = VellFaxReceivePage(line, a);
        if (more < 0) return -1;
    } while (more != 0);
    if (VellFaxEndReception(line, a) != 0) return -1;
    _wh_debug(line, VELL_DBG_INFO, "rcv done");
    return 0;
}
