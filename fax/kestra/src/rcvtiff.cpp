// Pages received into a TIFF class F file: each page's data, then its directory, and at the end of
// the document the page total in every directory.
#include <cstdio>
#include <iterator>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr uint16_t TAG_PAGE_NUMBER = 297;
constexpr int32_t kWidths[] = {1728, 2048, 2432, 1728, 2048, 2432, 1728, 2048, 2432, 2592, 3072, 3648, 3456, 4096, 4864};

bool has_result(const VellResult& r) { return r.status_class != 0 || r.code != 0; }

int32_t image_width(const VellFaxArgs* a) {
    int width = a->width >= 0 && a->width <= 2 ? a->width : 0;
    int i = 3 * a->resolution + width;
    // Resolutions beyond the table (the DCS may announce them) fall back to the width code alone.
    return a->width_only || a->resolution < 0 || i >= static_cast<int>(std::size(kWidths)) ? kWidths[width] : kWidths[i];
}

bool add(VellTiffArgs* t, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    VellTiffTag e{tag, type, count, value};
    t->ifd_out = &e;
    return VellTiffWriteIFD(t) == 0;
}

bool write_directory(VellLine* line, VellFaxArgs* a, VellTiffArgs* t) {
    int f = line->Cur_rcv_fmt;
    bool t6 = f >= 16 && f <= 19;
    uint32_t lines = line->last_pg_total, bad = line->last_pg_bad;
    t->vres = a->resolution;
    VellTiffWriteRes(t);
    if (has_result(t->result)) return false;
    uint32_t page = static_cast<uint32_t>(a->rcv_tiff->pages_written++);
    bool ok = add(t, 254, 4, 1, 2) && add(t, 256, 4, 1, static_cast<uint32_t>(image_width(a))) &&
              add(t, 257, 4, 1, lines) && add(t, 258, 3, 1, 1) && add(t, 259, 3, 1, t6 ? 4 : 3) &&
              add(t, 262, 3, 1, 0) && add(t, 266, 3, 1, (f & 1) ? 2 : 1) && add(t, 273, 4, 1, 0) &&
              add(t, 277, 3, 1, 1) && add(t, 278, 4, 1, lines) && add(t, 279, 4, 1, 0) &&
              add(t, 282, 5, 1, static_cast<uint32_t>(t->xres_offset)) &&
              add(t, 283, 5, 1, static_cast<uint32_t>(t->yres_offset)) &&
              (t6 ? add(t, 293, 4, 1, 0) : add(t, 292, 4, 1, (f >= 4 && f <= 7) ? 5 : 4)) && add(t, 296, 3, 1, 2) &&
              add(t, TAG_PAGE_NUMBER, 3, 2, page | (page + 1) << 16) && add(t, 326, 3, 1, bad) &&
              add(t, 327, 3, 1, bad ? 2 : 0);
    for (int i = 0; ok && a->rcv_tags && i < a->rcv_tag_count; ++i) {
        VellTiffTag e = a->rcv_tags[i];
        if (e.type == 2) {
            const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(e.value));
            size_t n = text ? std::strlen(text) : 0;
            e.count = static_cast<uint32_t>(n + 1);
            if (n < 4) {
                e.value = 0;
                std::memcpy(&e.value, text ? text : "", n + 1);
            } else {
                long at = tiff_append(a->rcv_tiff, text, static_cast<int>(n + 1));
                if (at <= 0) ok = false;
                e.value = static_cast<uint32_t>(at);
            }
        }
        if (ok) {
            t->ifd_out = &e;
            ok = VellTiffWriteIFD(t) == 0;
        }
    }
    t->ifd_out = nullptr;
    return ok && VellTiffWriteIFD(t) == 0;
}

// Writes the handle's page counter as the total of every directory's PageNumber.
bool rewrite_page_totals(VellTiff* tiff) {
    FILE* f = tiff->file;
    uint8_t b[4];
    long link = 4;
    for (int dirs = 0; dirs <= tiff->pages_written; ++dirs) {
        if (std::fseek(f, link, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) return false;
        long dir = static_cast<long>(le32(b));
        if (dir == 0) return true;
        if (std::fseek(f, dir, SEEK_SET) != 0 || std::fread(b, 1, 2, f) != 2) return false;
        int count = le16(b);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            long entry = dir + 2 + 12L * i;
            if (std::fseek(f, entry, SEEK_SET) != 0 || std::fread(b, 1, 2, f) != 2) return false;
            if (le16(b) != TAG_PAGE_NUMBER) continue;
            put16(b, static_cast<uint32_t>(tiff->pages_written));
            if (std::fseek(f, entry + 10, SEEK_SET) != 0 || std::fwrite(b, 1, 2, f) != 2) return false;
            found = true;
        }
        if (!found) return false;
        link = dir + 2 + 12L * count;
    }
    return std::fflush(f) == 0;
}

}  // namespace

VELL_API int VellFaxRcvPageTiff(VellLine* line, VellFaxArgs* a) {
    if (!a->rcv_tiff) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    int f = line->Cur_rcv_fmt;
    bool coded = (f >= 0 && f <= 8) || (f >= 16 && f <= 19);
    if (!coded || f == 8 || !(f & 2)) {
        a->data_fmt = coded && f != 8 ? f | 2 : 2;
        a->force_resolution = line->Resolution_file_rcv_force != 0;
        a->resolution = line->Resolution_file_rcv_force - 1;
        if (VellFaxSetReceiveFmt(line, a) != 0) return -1;
    }
    line->last_pg_bad = 0;
    line->last_pg_total = 0;
    char chunk[1024];
    char* saved_data = a->data;
    int32_t saved_len = a->data_len;
    a->data = chunk;
    a->data_len = sizeof chunk;
    VellTiffArgs t{};
    t.tiff = a->rcv_tiff;
    long total = 0;
    int n;
    bool failed = false;
    while ((n = VellFaxReceiveData(line, a)) > 0) {
        a->rcv_tiff->res_code = a->resolution;
        a->rcv_tiff->width_code = a->width;
        t.buf = chunk;
        t.len = n;
        if (VellTiffWriteImage(&t) != 0) {
            failed = true;
            break;
        }
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "recv'd data %ld", total);
    }
    a->data = saved_data;
    a->data_len = saved_len;
    // A page that ended in a failure keeps its data without a directory: the document ends before it.
    if (n == 0 && !failed) failed = total == 0 || !write_directory(line, a, &t);
    else failed = true;
    if (failed && !has_result(a->result)) set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
    if (!failed && a->more_pages == 1) return 1;
    if (!rewrite_page_totals(a->rcv_tiff) && !has_result(a->result)) set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
    return has_result(a->result) ? -1 : a->more_pages;
}
