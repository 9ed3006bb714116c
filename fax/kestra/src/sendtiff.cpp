// TIFF documents sent page by page: the check of a page's directory before it is announced, and the
// page's image data, with the strip parameters repeated after each T.6 block.
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

static_assert(sizeof(void*) == sizeof(int32_t), "the tag callback's argument carries a pointer");

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

// What the tag check keeps of a directory.
struct PageCheck {
    VellTiffTag xres{}, yres{};
    int32_t unit = 2;
};

int width_code(long w) {
    switch (w) {
    case 1728: case 2592: case 3456: return 0;
    case 2048: case 3072: case 4096: return 1;
    case 2432: case 3648: case 4864: return 2;
    default: return -1;
    }
}

int tag_check(VellTiff* t, VellTiffTag* e, int arg) {
    if (!e) return 0;
    auto* check = reinterpret_cast<PageCheck*>(static_cast<uintptr_t>(static_cast<uint32_t>(arg)));
    long v = 0;
    auto refuse = [&](const char* fmt, long value) {
        _wh_debug(nullptr, VELL_DBG_ERROR, fmt, value);
        return 1;
    };
    switch (e->tag) {
    case 256:
        v = tiff_number(e);
        if (width_code(v) < 0) return refuse("Invalid image width %ld", v);
        t->width_code = width_code(v);
        return 0;
    case 259:
        v = tiff_number(e);
        if (v == 4) t->format += 16;
        else if (v != 3) return refuse("Invalid compression type %ld", v);
        return 0;
    case 266:
        v = tiff_number(e);
        if (v == 2) ++t->format;
        else if (v != 1) return refuse("Invalid fill order %ld", v);
        return 0;
    case 282:
    case 283:
        if (e->type != 5 || e->count == 0) {
            _wh_debug(nullptr, VELL_DBG_ERROR, e->tag == 282 ? "Invalid x resolution field" : "Invalid y resolution field");
            return 1;
        }
        (e->tag == 282 ? check->xres : check->yres) = *e;
        return 0;
    case 292:
        v = tiff_number(e);
        if (t->format & 16) return 0;
        if (v == 5) t->format += 4;
        else if (v != 0 && v != 4) return refuse("Invalid group 3 options %ld", v);
        return 0;
    case 296:
        v = tiff_number(e);
        if (v != 2 && v != 3) return refuse("Invalid resolution unit %ld", v);
        check->unit = static_cast<int32_t>(v);
        return 0;
    default: return 0;
    }
}

// Reads a page's resolution entries only, for a document's first page.
int probe_tags(VellTiff* t, VellTiffTag* e, int arg) {
    if (!e) return 0;
    auto* check = reinterpret_cast<PageCheck*>(static_cast<uintptr_t>(static_cast<uint32_t>(arg)));
    if (e->tag == 282) check->xres = *e;
    if (e->tag == 283) check->yres = *e;
    if (e->tag == 256) t->width_code = e->value == 2048 ? 1 : e->value == 2432 ? 2 : 0;
    return 0;
}

int32_t arg_of(PageCheck* check) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(check)); }

VellTiffTag* present(VellTiffTag* e) { return e->tag ? e : nullptr; }

}  // namespace

int kestra::tiff_page_check(VellLine* line, VellTiff* tiff, VellResult* r) {
    tiff->format = 2;
    tiff->width_code = 0;
    PageCheck check;
    VellTiffArgs t{};
    t.tiff = tiff;
    t.tag_func = tag_check;
    t.tag_arg = arg_of(&check);
    int read = VellTiffReadIFD(&t);
    if (read == 0) return 0;
    if (read < 0) {
        _wh_debug(line, VELL_DBG_ERROR, "Error reading IFD");
        *r = t.result;
        return -1;
    }
    t.xres_tag = present(&check.xres);
    t.yres_tag = present(&check.yres);
    t.res_unit = check.unit;
    int res = VellTiffReadRes(&t);
    if (res < 0) {
        _wh_debug(line, VELL_DBG_ERROR, "Invalid resolution setting");
        *r = t.result;
        return -1;
    }
    tiff->res_code = res;
    return 1;
}

PageCodes kestra::tiff_probe(const char* path) {
    PageCodes codes;
    VellTiffArgs t{};
    t.path = const_cast<char*>(path);
    t.mode = const_cast<char*>("r");
    t.tiff = VellTiffOpen(&t);
    if (!t.tiff) return codes;
    PageCheck check;
    t.tag_func = probe_tags;
    t.tag_arg = arg_of(&check);
    if (VellTiffReadIFD(&t) == 1) {
        codes.width = t.tiff->width_code < 0 ? 0 : t.tiff->width_code;
        t.xres_tag = present(&check.xres);
        t.yres_tag = present(&check.yres);
        int res = VellTiffReadRes(&t);
        codes.resolution = res < 0 ? 0 : res;
    }
    VellTiffClose(&t);
    return codes;
}

VELL_API int VellFaxBeginSendTiff(VellLine* line, VellFaxArgs* a) {
    if (!a->send_tiff) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    if (!((line->Holdup_mode & 1) && line->Line_state != LS_HOLDUP)) {
        int page = tiff_page_check(line, a->send_tiff, &a->result);
        if (page < 0) return -1;
        if (page == 0) {
            fail(&a->result, APIERR_FILEFORMAT);
            return -1;
        }
    }
    a->resolution = a->send_tiff->res_code < 0 ? 0 : a->send_tiff->res_code;
    a->width = a->send_tiff->width_code < 0 ? 0 : a->send_tiff->width_code;
    a->bft_file = 0;
    return VellFaxBeginSendRaw(line, a);
}

VELL_API int VellFaxNextPageTiff(VellLine* line, VellFaxArgs* a) {
    VellTiff* t = a->send_tiff;
    if (!t) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    if (line->Need_eop != 1 && !a->first_page) return 1;
    if (!a->first_page || t->res_code < 0) {
        int page = tiff_page_check(line, t, &a->result);
        if (page <= 0) return page;
    }
    if (a->first_page) {
        VellStripArgs s{};
        s.format = t->format;
        s.resolution = t->res_code;
        s.width = t->width_code;
        if (VellFaxStripParams(line, &s) == 0) return 1;
        a->result = s.result;
        return -1;
    }
    a->resolution = t->res_code;
    a->width = t->width_code;
    a->bft_file = 0;
    return VellFaxNextPageRaw(line, a) == 0 ? 1 : -1;
}

VELL_API int VellFaxSendPageTiff(VellLine* line, VellFaxArgs* a) {
    VellTiff* t = a->send_tiff;
    if (!t) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    bool t6 = t->format >= 16 && t->format <= 19;
    bool reversed = t->format == 17 || t->format == 19;
    uint8_t chunk[1024];
    uint8_t kept[3];
    int kept_len = 0;
    bool block_ended = false;
    long total = 0;
    VellTiffArgs r{};
    r.tiff = t;
    r.buf = reinterpret_cast<char*>(chunk);
    r.len = sizeof chunk;
    int n;
    while ((n = VellTiffReadImage(&r)) > 0) {
        if (block_ended) {
            VellStripArgs s{};
            s.format = t->format;
            s.resolution = t->res_code;
            s.width = t->width_code;
            if (VellFaxStripParams(line, &s) != 0) {
                a->result = s.result;
                break;
            }
            block_ended = false;
        }
        a->data = reinterpret_cast<char*>(chunk);
        a->data_len = n;
        a->data_fmt = t->format;
        if (VellFaxSendData(line, a) != 0) break;
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "xmit %ld", total);
        if (!t6) continue;
        // The end of a T.6 block (EOFB) in the last bytes seen, across chunk boundaries.
        int len = n;
        while (len > 0 && chunk[len - 1] == 0) --len;
        uint8_t tail[7];
        int tail_len = 0;
        if (len <= 3) {
            std::memcpy(tail, kept, static_cast<size_t>(kept_len));
            std::memcpy(tail + kept_len, chunk, static_cast<size_t>(len));
            tail_len = kept_len + len;
        } else {
            std::memcpy(tail, chunk + len - 4, 4);
            tail_len = 4;
        }
        uint32_t v = 0;
        for (int i = tail_len > 4 ? tail_len - 4 : 0; i < tail_len; ++i)
            v = v << 8 | (reversed ? reverse_bits(tail[i]) : tail[i]);
        for (int k = 0; k < 8 && !block_ended; ++k)
            if (((v >> k) & 0xFFFFFF) == 0x001001) block_ended = true;
        kept_len = 0;
        if (!block_ended) {
            kept_len = tail_len < 3 ? tail_len : 3;
            std::memmove(kept, tail + tail_len - kept_len, static_cast<size_t>(kept_len));
        }
    }
    if (n < 0) {
        if (r.result.status_class || r.result.code) a->result = r.result;
        else fail(&a->result, APIERR_FILEFORMAT);
        _wh_debug(line, VELL_DBG_ERROR, "Error reading image");
    }
    t->res_code = t->width_code = -1;
    return a->result.status_class || a->result.code ? -1 : 0;
}
