// Documents sent from infopacket streams: the first-page set-up, the parameters of each following
// page, and the data records (page data, raw, ASCII, TIFF and DCX files) of a page.
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }
bool has_result(const VellResult& r) { return r.status_class != 0 || r.code != 0; }

// Record kinds as the send paths sort them.
enum class Kind { PageParams, Ignored, DocParams, Bft, BftFlags, Header, Overlay, Tiff, Dcx, Data, Other };

Kind kind_of(int type) {
    switch (type) {
    case IP_PAGE_PARAMETERS:
    case IP_PAGE_PARAMETERS_EXT: return Kind::PageParams;
    case IP_T30_PARAMETERS:
    case IP_RESERVED: return Kind::Ignored;
    case IP_DOCUMENT_PARAMETERS: return Kind::DocParams;
    case IP_BFT: return Kind::Bft;
    case IP_BFT_FLAGS: return Kind::BftFlags;
    case IP_HEADER: return Kind::Header;
    case IP_OVERLAY: return Kind::Overlay;
    case IP_TIFF_FILE: return Kind::Tiff;
    case IP_DCX_FILE: return Kind::Dcx;
    case IP_PAGE_DATA: case IP_PAGE_DATA_HDR: case IP_ASCII_DATA: case IP_STRIP_PARAMETERS:
    case IP_ASCII_PARAMETERS: case IP_DATA_FILE: case IP_DATA_FILE_HDR: case IP_ASCII_FILE: case IP_SPACE:
        return Kind::Data;
    default: return Kind::Other;
    }
}

// The shortest record of each type whose fields the send paths read.
int minimum_length(int type) {
    switch (type) {
    case IP_PAGE_PARAMETERS: return 12;
    case IP_PAGE_PARAMETERS_EXT: case IP_ASCII_PARAMETERS: return 18;
    case IP_DOCUMENT_PARAMETERS: case IP_HEADER: case IP_T30_PARAMETERS: return 6;
    case IP_BFT: case IP_OVERLAY: return 5;
    case IP_BFT_FLAGS: return 8;
    case IP_STRIP_PARAMETERS: return 10;
    case IP_SPACE: return 7;
    default: return 4;
    }
}

// The next record of the stream in get mode 3: 1, 0 at the end, -1 on a read error or a record too
// short for its type (the result set in the fax block).
int next_record(VellInfopkt* s, VellFaxArgs* a, uint8_t** rec) {
    VellInfopktArgs g{};
    g.stream = s;
    g.get_mode = 3;
    *rec = reinterpret_cast<uint8_t*>(VellInfopktGet(&g));
    if (!*rec) {
        if (!has_result(g.result)) return 0;
        a->result = g.result;
        return -1;
    }
    if (le16(*rec + 2) < minimum_length(le16(*rec))) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Infopkt of type %u too short (%u bytes)", le16(*rec), le16(*rec + 2));
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    }
    return 1;
}

void give_back(VellInfopkt* s, uint8_t* rec) {
    VellInfopktArgs u{};
    u.stream = s;
    u.packet = reinterpret_cast<char*>(rec);
    VellInfopktUnget(&u);
}

int page_params(VellLine* line, VellFaxArgs* a, const uint8_t* rec) {
    VellPageArgs p{};
    int n = le16(rec) == IP_PAGE_PARAMETERS ? 4 : 7;
    for (int i = 0; i < n; ++i) p.p[i] = le16(rec + 4 + 2 * i);
    if (VellFaxPageParams(line, &p) == 0) return 0;
    a->result = p.result;
    return -1;
}

int header(VellLine* line, VellFaxArgs* a, const uint8_t* rec) {
    a->hdr_font = rec[4];
    a->hdr_mode = rec[5];
    a->hdr_format = const_cast<char*>(reinterpret_cast<const char*>(rec + 6));
    return VellFaxHeader(line, a);
}

int use_overlay(VellLine* line, VellFaxArgs* a, const uint8_t* rec) {
    a->overlay = rec[4];
    a->overlay_mode = 3;
    return VellFaxOverlay(line, a);
}

bool needs_stream(VellFaxArgs* a, VellInfopkt* s) {
    if (s) return true;
    _wh_debug(nullptr, VELL_DBG_ERROR, "Ips NULL");
    fail(&a->result, APIERR_BADPARAMETER);
    return false;
}

// The pages of a TIFF or DCX file named by a record, each announced and then sent.
template <typename Open, typename Next, typename Send, typename Close>
int send_document(VellLine* line, VellFaxArgs* a, Open open, Next next, Send send, Close close) {
    if (!open()) return -1;
    for (int page = 0; !has_result(a->result); ++page) {
        a->first_page = page == 0;
        if (next(line, a) < 1) break;
        send(line, a);
    }
    a->first_page = 0;
    close();
    return has_result(a->result) ? -1 : 1;
}

int fax_send_infopkt(VellLine* line, const uint8_t* rec, int format, VellFaxArgs* a) {
    int type = le16(rec), length = le16(rec + 2);
    const uint8_t* data = rec + 4;
    int len = length - 4;
    char* name = const_cast<char*>(reinterpret_cast<const char*>(rec + 4));
    switch (type) {
    case IP_PAGE_DATA:
    case IP_ASCII_DATA: break;
    case IP_PAGE_DATA_HDR:
        if (raw_header_present(data, len)) {
            if (a->raw_header) {
                VellStripArgs s{};
                s.format = line->Last_fmt;
                raw_header_codes(data, &s.resolution, &s.width);
                if (VellFaxStripParams(line, &s) != 0) {
                    a->result = s.result;
                    return -1;
                }
            }
            data += kRawHeader;
            len -= kRawHeader;
        }
        break;
    case IP_DATA_FILE:
    case IP_ASCII_FILE:
    case IP_DATA_FILE_HDR: {
        int saved = a->raw_header;
        if (type != IP_DATA_FILE_HDR) a->raw_header = 0;
        else if (a->raw_header == 0) a->raw_header = -1;  // the header is removed, nothing announced
        char* saved_file = a->file;
        a->file = name;
        a->data_fmt = format;
        VellFaxSendFile(line, a);
        a->file = saved_file;
        a->raw_header = saved;
        return has_result(a->result) ? -1 : 1;
    }
    case IP_TIFF_FILE: {
        VellTiffArgs t{};
        return send_document(
            line, a,
            [&] {
                t.path = name;
                t.mode = const_cast<char*>("r");
                t.tiff = VellTiffOpen(&t);
                if (!t.tiff) a->result = t.result;
                a->send_tiff = t.tiff;
                return t.tiff != nullptr;
            },
            VellFaxNextPageTiff, VellFaxSendPageTiff,
            [&] {
                VellTiffClose(&t);
                a->send_tiff = nullptr;
            });
    }
    case IP_DCX_FILE:
        return send_document(
            line, a,
            [&] {
                a->dcx_file = wfax_fopen(name, "r", 1);
                if (!a->dcx_file) fail(&a->result, APIERR_FILEIO);
                return a->dcx_file != nullptr;
            },
            VellFaxNextPageDCX, VellFaxSendPageDCX,
            [&] {
                wfax_fclose(a->dcx_file);
                a->dcx_file = nullptr;
            });
    default: _wh_debug(line, VELL_DBG_ERROR, "In fax_send_infopkt, unhandled infopkt type %d", type); return -1;
    }
    char* saved_data = a->data;
    int32_t saved_len = a->data_len;
    a->data = const_cast<char*>(reinterpret_cast<const char*>(data));
    a->data_len = len;
    a->data_fmt = format;
    VellFaxSendData(line, a);
    a->data = saved_data;
    a->data_len = saved_len;
    return has_result(a->result) ? -1 : 1;
}

}  // namespace

int kestra::fax_doc_setup(VellLine* line, VellFaxArgs* a) {
    a->resolution = a->width = a->bft_file = a->bft_flags = 0;
    bool first = true;
    uint8_t* rec = nullptr;
    while (true) {
        int got = next_record(a->send_stream, a, &rec);
        if (got <= 0) return got;
        int type = le16(rec);
        Kind kind = kind_of(type);
        if (kind == Kind::Other) {
            _wh_debug(line, VELL_DBG_INFO, "Skipping infopkt of type %u", static_cast<unsigned>(type));
            continue;
        }
        if (first && kind != Kind::DocParams && kind != Kind::Bft) {
            _wh_debug(line, VELL_DBG_ERROR, "1st infopkt in stream not DOCUMENT_PARAMETERS or BFT");
            fail(&a->result, APIERR_FILEFORMAT);
            return -1;
        }
        first = false;
        switch (kind) {
        case Kind::PageParams:
            if (page_params(line, a, rec) != 0) return -1;
            break;
        case Kind::Ignored:
            if (type == IP_T30_PARAMETERS) {
                VellT30Args t{};
                t.rate = rec[4];
                t.scan = rec[5];
                t.modem = le16(rec + 2) >= 8 ? rec[7] : 0;
                t.compression = le16(rec + 2) >= 9 ? rec[8] : 0;
                if (VellFaxT30Params(line, &t) != 0) {
                    a->result = t.result;
                    return -1;
                }
            }
            break;
        case Kind::DocParams:
            a->resolution = rec[4];
            a->width = rec[5];
            break;
        case Kind::Bft: a->bft_file = rec[4]; break;
        case Kind::BftFlags: a->bft_flags = static_cast<int32_t>(le32(rec + 4)); break;
        case Kind::Header:
            if (header(line, a, rec) != 0) return -1;
            break;
        case Kind::Overlay:
            if (use_overlay(line, a, rec) != 0) return -1;
            break;
        case Kind::Tiff: {
            PageCodes codes = tiff_probe(reinterpret_cast<char*>(rec + 4));
            a->resolution = codes.resolution;
            a->width = codes.width;
            give_back(a->send_stream, rec);
            return 0;
        }
        case Kind::Dcx:
            line->Resolution_file = 1;
            give_back(a->send_stream, rec);
            return 0;
        default: give_back(a->send_stream, rec); return 0;
        }
    }
}

VELL_API int VellFaxNextPage(VellLine* line, VellFaxArgs* a) {
    VellInfopkt* s = a->send_stream;
    if (!needs_stream(a, s)) return -1;
    int res = line->Resolution_file, width = line->Width_file, bft = 0;
    bool seen = false, data = false;
    uint8_t* rec = nullptr;
    int got;
    while ((got = next_record(s, a, &rec)) > 0) {
        int type = le16(rec);
        Kind kind = kind_of(type);
        if (kind == Kind::Other) {
            _wh_debug(line, VELL_DBG_INFO, "Skipping infopkt of type %u", static_cast<unsigned>(type));
            continue;
        }
        if (kind == Kind::Data) {
            give_back(s, rec);
            data = true;
            break;
        }
        seen = true;
        if (kind == Kind::PageParams && page_params(line, a, rec) != 0) return -1;
        if (kind == Kind::DocParams) {
            res = rec[4];
            width = rec[5];
        }
        if (kind == Kind::Bft) bft = rec[4];
        if (kind == Kind::BftFlags) a->bft_flags = static_cast<int32_t>(le32(rec + 4));
        if (kind == Kind::Header && header(line, a, rec) != 0) return -1;
        if (kind == Kind::Overlay && use_overlay(line, a, rec) != 0) return -1;
        if (kind == Kind::Tiff || kind == Kind::Dcx) {
            if (kind == Kind::Tiff) {
                PageCodes codes = tiff_probe(reinterpret_cast<char*>(rec + 4));
                res = codes.resolution;
                width = codes.width;
            } else {
                res = 1;
            }
            give_back(s, rec);
            break;
        }
    }
    if (got < 0) return -1;
    if (seen) {
        a->resolution = res;
        a->width = width;
        a->bft_file = bft;
        return VellFaxNextPageRaw(line, a) == 0 ? 1 : -1;
    }
    bool page_open = line->Need_eop == 1;
    if (page_open && !data) return 0;
    if (!page_open && data) return 1;
    fail(&a->result, APIERR_FILEFORMAT);
    return -1;
}

VELL_API int VellFaxSendPage(VellLine* line, VellFaxArgs* a) {
    VellInfopkt* s = a->send_stream;
    if (!needs_stream(a, s)) return -1;
    bool data = false;
    long total = 0;
    uint8_t* rec = nullptr;
    int got;
    while ((got = next_record(s, a, &rec)) > 0) {
        int type = le16(rec);
        Kind kind = kind_of(type);
        switch (type) {
        case IP_PAGE_DATA:
        case IP_PAGE_DATA_HDR:
        case IP_DATA_FILE:
        case IP_DATA_FILE_HDR:
        case IP_ASCII_DATA:
        case IP_ASCII_FILE:
        case IP_TIFF_FILE:
        case IP_DCX_FILE: {
            bool ascii = type == IP_ASCII_DATA || type == IP_ASCII_FILE;
            int format = ascii ? 8 : line->Last_fmt == 8 ? 0 : line->Last_fmt;
            data = true;
            if (fax_send_infopkt(line, rec, format, a) <= 0) return -1;
            if (type == IP_TIFF_FILE || type == IP_DCX_FILE) line->Last_fmt = 255;
            if (type == IP_PAGE_DATA || type == IP_PAGE_DATA_HDR || type == IP_ASCII_DATA) {
                total += le16(rec + 2) - 4;
                _wh_debug(line, VELL_DBG_INFO, "xmit %ld", total);
            }
            continue;
        }
        case IP_STRIP_PARAMETERS:
        case IP_ASCII_PARAMETERS: {
            VellStripArgs p{};
            p.resolution = le16(rec + 4);
            p.width = le16(rec + 6);
            if (type == IP_STRIP_PARAMETERS) {
                p.format = le16(rec + 8);
            } else {
                p.format = 8;
                p.eof = le16(rec + 8);
                p.s36 = le16(rec + 10);
                p.s20 = le16(rec + 12);
                p.s24 = le16(rec + 14);
                p.s28 = le16(rec + 16);
            }
            if (VellFaxStripParams(line, &p) != 0) {
                a->result = p.result;
                return -1;
            }
            continue;
        }
        case IP_SPACE:
            a->space_lines = static_cast<int16_t>(le16(rec + 4));
            a->space_mode = rec[6];
            if (VellFaxSpace(line, a) != 0) return -1;
            continue;
        default: break;
        }
        if (kind == Kind::Other) {
            _wh_debug(line, VELL_DBG_INFO, "Skipping infopkt of type %u", static_cast<unsigned>(type));
            continue;
        }
        give_back(s, rec);  // a parameter record of the next page
        break;
    }
    if (got < 0) return -1;
    if (data) return 0;
    fail(&a->result, APIERR_FILEFORMAT);
    return -1;
}
