// DCX documents sent page by page: the directory of PCX page offsets after the magic number.
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr long kDirectoryEnd = 4096;  // the magic and 1,023 entries

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

bool read_u32(FILE* f, uint32_t* v) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    *v = le32(b);
    return true;
}

}  // namespace

VELL_API int VellFaxNextPageDCX(VellLine* line, VellFaxArgs* a) {
    FILE* f = a->dcx_file;
    long pos = f ? std::ftell(f) : -1;
    if (pos < 0 || pos >= kDirectoryEnd + 1) {
        fail(&a->result, pos < 0 ? APIERR_FILEIO : APIERR_FILEFORMAT);
        return -1;
    }
    uint32_t entry = 0;
    if (!read_u32(f, &entry)) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    if (pos == 0) {
        if (entry != kDcxMagic) {
            _wh_debug(line, VELL_DBG_ERROR, "DCX file without its magic number");
            fail(&a->result, APIERR_FILEFORMAT);
            return -1;
        }
        if (!read_u32(f, &entry)) {
            fail(&a->result, APIERR_FILEIO);
            return -1;
        }
    }
    if (std::fseek(f, -4, SEEK_CUR) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    if (entry == 0) return 0;
    if (a->first_page) {
        VellStripArgs s{};
        s.format = 9;
        s.resolution = 1;
        if (VellFaxStripParams(line, &s) != 0) {
            a->result = s.result;
            return -1;
        }
    } else if (line->Need_eop == 1) {
        a->resolution = 1;
        a->width = 0;
        a->bft_file = 0;
        if (VellFaxNextPageRaw(line, a) != 0) return -1;
    }
    return 1;
}

VELL_API int VellFaxSendPageDCX(VellLine* line, VellFaxArgs* a) {
    FILE* f = a->dcx_file;
    uint32_t offset = 0;
    long kept = -1, end = -1;
    if (!f || !read_u32(f, &offset) || (kept = std::ftell(f)) < 0 || std::fseek(f, 0, SEEK_END) != 0 ||
        (end = std::ftell(f)) < 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    // A page must lie after the directory and inside the file; offsets are unsigned, so one past 2 GB
    // is outside it too.
    if (offset < 8 || offset >= static_cast<unsigned long>(end)) {
        _wh_debug(line, VELL_DBG_ERROR, "DCX page offset %lu outside the file", static_cast<unsigned long>(offset));
        fail(&a->result, APIERR_FILEFORMAT);
        std::fseek(f, kept, SEEK_SET);
        return -1;
    }
    long next = end;
    if (std::fseek(f, 4, SEEK_SET) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    for (long at = 4; at < kDirectoryEnd; at += 4) {
        uint32_t e = 0;
        if (!read_u32(f, &e) || e == 0) break;
        if (e > offset && e < static_cast<unsigned long>(next)) next = static_cast<long>(e);
    }
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    int saved_open = a->use_open_file, saved_header = a->raw_header;
    a->data_fmt = 9;
    a->use_open_file = 1;
    a->file_len = static_cast<int32_t>(next - static_cast<long>(offset));
    a->raw_header = 0;
    VellFaxSendFile(line, a);
    a->use_open_file = saved_open;
    a->raw_header = saved_header;
    if (std::fseek(f, kept, SEEK_SET) != 0 && a->result.status_class == 0) fail(&a->result, APIERR_FILEIO);
    return a->result.status_class || a->result.code ? -1 : 0;
}
