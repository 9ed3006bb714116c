// TIFF class F files: reading directories, image strips and resolutions page by page, and writing
// pages with sorted, word-aligned directories and the RTC trimmed from T.4 data.
#include <algorithm>
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kMaxPending = 40;
constexpr uint16_t TAG_STRIP_OFFSETS = 273, TAG_STRIP_COUNTS = 279, TAG_COMPRESSION = 259, TAG_FILL_ORDER = 266;
constexpr int TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_RATIONAL = 5;
constexpr uint32_t kXRes[] = {204, 204, 204, 300, 400};
constexpr uint32_t kYRes[] = {98, 196, 400, 300, 400};

int type_size(int type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }

bool seek(FILE* f, long pos) { return pos >= 0 && std::fseek(f, pos, SEEK_SET) == 0; }

bool read_bytes(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

uint16_t order16(const VellTiff* t, const uint8_t* b) {
    return t->big_endian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : le16(b);
}
uint32_t order32(const VellTiff* t, const uint8_t* b) {
    return t->big_endian ? static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3] : le32(b);
}

bool read16(VellTiff* t, uint16_t* v) {
    uint8_t b[2];
    if (!read_bytes(t->file, b, 2)) return false;
    *v = order16(t, b);
    return true;
}
bool read32(VellTiff* t, uint32_t* v) {
    uint8_t b[4];
    if (!read_bytes(t->file, b, 4)) return false;
    *v = order32(t, b);
    return true;
}

// The value field of an entry as the reader hands it on.
uint32_t value_field(const VellTiff* t, const uint8_t* b, int type, uint32_t count) {
    int size = type_size(type);
    if (!t->big_endian || (size != 1 && size != 2) || static_cast<uint64_t>(size) * count > 4) return order32(t, b);
    if (size == 1) return le32(b);
    return static_cast<uint32_t>(order16(t, b)) | static_cast<uint32_t>(order16(t, b + 2)) << 16;
}


// Makes the end of the file even and returns that offset (0 = failure).
long aligned_end(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    long pos = std::ftell(f);
    if (pos < 0) return 0;
    if (pos & 1) {
        if (std::fputc(0, f) == EOF) return 0;
        ++pos;
    }
    return pos;
}

bool write16(FILE* f, uint32_t v) {
    uint8_t b[2];
    put16(b, v);
    return std::fwrite(b, 1, 2, f) == 2;
}
bool write32(FILE* f, uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    return std::fwrite(b, 1, 4, f) == 4;
}

// Drops the RTC (six byte-aligned EOLs) from the end of the page's data.
bool trim_rtc(VellTiff* t) {
    int total = t->offsets_type;
    int n = std::min(total, 1024);
    if (n <= 0) return true;
    uint8_t tail[1024];
    if (!seek(t->file, t->strip_offsets + total - n) || !read_bytes(t->file, tail, static_cast<size_t>(n)))
        return false;
    int state = 0, mark = 0, eols = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = t->counts_type == 2 ? reverse_bits(tail[i]) : tail[i];
        int remaining = n - i - 1;
        switch (state) {
        case 0:
            if ((b & 0x0F) == 0) {
                mark = remaining;
                eols = 0;
                state = 1;
            }
            break;
        case 1:
        case 3:
            if (b == 0x01) {
                state = 2;
                if (++eols == 6) {
                    t->offsets_type -= mark;
                    return true;
                }
            } else if (b != 0x00) {
                state = 0;
            }
            break;
        case 2: state = b == 0x00 ? 3 : 0; break;
        }
    }
    return true;
}

bool close_directory(VellTiff* t) {
    if (t->counts_type > 0 && !trim_rtc(t)) return false;
    VellTiffTag* e = t->pending;
    int n = t->strip_counts;
    for (int i = 0; i < n; ++i)
        if (e[i].tag == TAG_STRIP_COUNTS) e[i].value = static_cast<uint32_t>(t->offsets_type);
    std::stable_sort(e, e + n, [](const VellTiffTag& a, const VellTiffTag& b) { return a.tag < b.tag; });
    for (int i = 0; i < n; ++i)
        if (static_cast<uint64_t>(type_size(e[i].type)) * e[i].count > 4 && (e[i].value & 1))
            _wh_debug(nullptr, VELL_DBG_ERROR, "IFD entry with tag %u has illegal odd offset value %lX; file will be invalid.\n",
                      e[i].tag, static_cast<unsigned long>(e[i].value));
    long dir = aligned_end(t->file);
    if (dir == 0) return false;
    if (!seek(t->file, t->link) || !write32(t->file, static_cast<uint32_t>(dir)) || !seek(t->file, dir) ||
        !write16(t->file, static_cast<uint32_t>(n)))
        return false;
    for (int i = 0; i < n; ++i)
        if (!write16(t->file, e[i].tag) || !write16(t->file, e[i].type) || !write32(t->file, e[i].count) ||
            !write32(t->file, e[i].value))
            return false;
    t->link = static_cast<int32_t>(dir + 2 + 12 * n);
    if (!write32(t->file, 0) || std::fflush(t->file) != 0) return false;
    _wh_free_func(t->pending, -1, TAG_TIFF_IFD);
    t->pending = nullptr;
    t->strip_offsets = t->offsets_type = t->strip_counts = t->counts_type = 0;
    return true;
}

bool remembered(VellTiff* t, uint32_t dir) {
    for (int i = 0; i < t->dirs_seen; ++i)
        if (t->dirs[i] == dir) return true;
    return false;
}

}  // namespace

long kestra::tiff_number(const VellTiffTag* e) {
    switch (e->type) {
    case 1: return e->value & 0xFF;
    case TYPE_SHORT: return e->value & 0xFFFF;
    case TYPE_LONG: return static_cast<long>(e->value);
    default: _wh_debug(nullptr, VELL_DBG_ERROR, "Unexpected field type %d", e->type); return -1;
    }
}

long kestra::tiff_append(VellTiff* t, const void* data, int len) {
    long back = std::ftell(t->file);
    long at = aligned_end(t->file);
    bool ok = at != 0 && std::fwrite(data, 1, static_cast<size_t>(len), t->file) == static_cast<size_t>(len);
    ok = ok && back >= 0 && seek(t->file, back);
    return ok ? at : 0;
}

VELL_API VellTiff* VellTiffOpen(VellTiffArgs* a) {
    if (!a->mode) {
        fail(&a->result, APIERR_BADPARAMETER);
        return nullptr;
    }
    bool reading = a->mode[0] == 'r';
    FILE* f = a->path ? wfax_fopen(a->path, reading ? a->mode : "w+", 1) : nullptr;
    if (!f) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Cannot open TIFF file '%s'", a->path ? a->path : "");
        fail(&a->result, APIERR_FILEIO);
        return nullptr;
    }
    auto* t = static_cast<VellTiff*>(_wh_alloc_func(sizeof(VellTiff), -1, TAG_TIFF));
    if (!t) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Error allocating TIFF structure");
        fail(&a->result, APIERR_MEMORY);
        wfax_fclose(f);
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    t->file = f;
    t->strip_left = -1;
    t->width_code = t->res_code = -1;
    bool ok = true;
    if (a->mode[0] == 'w') {
        t->link = 4;
        const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fflush(f) == 0;
    } else if (reading) {
        uint8_t header[4];
        ok = read_bytes(f, header, sizeof header);
        if (ok && header[0] == 'I' && header[1] == 'I')
            t->big_endian = 0;
        else if (ok && header[0] == 'M' && header[1] == 'M')
            t->big_endian = 1;
        else
            ok = false;
        ok = ok && order16(t, header + 2) == 42;
        t->link = 4;
    }
    if (!ok) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Error during initial reading/seeking of TIFF file, probably invalid file.");
        fail(&a->result, APIERR_FILEFORMAT);
        VellTiffArgs c{};
        c.tiff = t;
        VellTiffClose(&c);
        return nullptr;
    }
    return t;
}

VELL_API int VellTiffClose(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    if (!t) return -1;
    if (t->pending) _wh_free_func(t->pending, -1, TAG_TIFF_IFD);
    int rc = wfax_fclose(t->file);
    _wh_free_func(t, -1, TAG_TIFF);
    return rc;
}

VELL_API int VellTiffReadIFD(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    t->strip_offsets = t->strip_counts = t->strips_left = t->counts_count = 0;
    t->offsets_type = t->counts_type = 0;
    t->strip_left = -1;
    uint32_t dir = 0;
    auto bad = [&] {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    };
    if (!seek(t->file, t->link) || !read32(t, &dir)) return bad();
    if (dir == 0) return 0;
    if (remembered(t, dir) || t->dirs_seen == static_cast<int>(sizeof t->dirs / sizeof t->dirs[0])) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "TIFF directory chain loops or is too long at offset %lu",
                  static_cast<unsigned long>(dir));
        return bad();
    }
    t->dirs[t->dirs_seen++] = dir;
    uint16_t count = 0;
    if (dir > 0x7FFFFFFF || !seek(t->file, static_cast<long>(dir)) || !read16(t, &count)) return bad();
    for (int i = 0; i < count; ++i) {
        uint8_t raw[12];
        if (!read_bytes(t->file, raw, sizeof raw)) return bad();
        VellTiffTag e{order16(t, raw), order16(t, raw + 2), order32(t, raw + 4), 0};
        e.value = value_field(t, raw + 8, e.type, e.count);
        if (e.tag == TAG_STRIP_OFFSETS) {
            t->strip_offsets = static_cast<int32_t>(tiff_number(&e));
            t->strips_left = static_cast<int32_t>(e.count);
            t->offsets_type = e.type;
        } else if (e.tag == TAG_STRIP_COUNTS) {
            t->strip_counts = static_cast<int32_t>(tiff_number(&e));
            t->counts_type = e.type;
            t->counts_count = static_cast<int32_t>(e.count);
        }
        long here = std::ftell(t->file);
        if (a->tag_func && a->tag_func(t, &e, a->tag_arg) != 0) {
            set_result(&a->result, WH_STATUS_USER_TERMINATED, 0);
            return -1;
        }
        if (!seek(t->file, here)) return bad();
    }
    t->link = static_cast<int32_t>(dir + 2 + 12u * count);
    if (a->tag_func && a->tag_func(t, nullptr, a->tag_arg) != 0) {
        set_result(&a->result, WH_STATUS_USER_TERMINATED, 0);
        return -1;
    }
    // The counts must describe the same strips as the offsets, and neither may point nowhere.
    if (t->strips_left <= 0 || t->strip_offsets <= 0 || t->strip_counts <= 0 || t->counts_count != t->strips_left) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Inconsistent or missing strip information");
        return bad();
    }
    t->strip_left = -1;
    return 1;
}

VELL_API int VellTiffReadImage(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    auto bad = [&] {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    };
    if (t->strip_left <= 0) {
        if (t->strips_left == 0) return 0;
        if (t->strips_left == 1) {
            t->strip_pos = t->strip_offsets;
            t->strip_left = t->strip_counts;
            t->strips_left = 0;
        } else {
            auto element = [&](int32_t* array, int type, uint32_t* v) {
                if (type != TYPE_SHORT && type != TYPE_LONG) return false;
                if (!seek(t->file, *array)) return false;
                uint16_t s = 0;
                bool ok = type == TYPE_SHORT ? read16(t, &s) : read32(t, v);
                if (type == TYPE_SHORT) *v = s;
                *array += type == TYPE_SHORT ? 2 : 4;
                return ok;
            };
            uint32_t count = 0, offset = 0;
            if (!element(&t->strip_counts, t->counts_type, &count) ||
                !element(&t->strip_offsets, t->offsets_type, &offset) || count > 0x7FFFFFFF || offset > 0x7FFFFFFF)
                return bad();
            t->strip_pos = static_cast<int32_t>(offset);
            t->strip_left = static_cast<int32_t>(count);
            --t->strips_left;
            if (t->strips_left == 1) t->strips_left = -1;
            else if (t->strips_left < 0) t->strips_left = 0;
        }
    }
    int n = std::min(a->len, t->strip_left);
    if (n <= 0) return n < 0 ? bad() : 0;
    if (!a->buf || !seek(t->file, t->strip_pos) || !read_bytes(t->file, a->buf, static_cast<size_t>(n))) return bad();
    t->strip_pos += n;
    t->strip_left -= n;
    return n;
}

VELL_API int VellTiffReadRes(VellTiffArgs* a) {
    VellTiffTag* x = a->xres_tag;
    VellTiffTag* y = a->yres_tag;
    if ((x && x->tag != 282) || !y || y->tag != 283) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Resolution value not fully specified specified.");
        return 0;
    }
    auto bad = [&] {
        fail(&a->result, APIERR_FILEFORMAT);
        return -1;
    };
    if ((x && (x->value == 0 || x->type != TYPE_RATIONAL)) || y->value == 0 || y->type != TYPE_RATIONAL) return bad();
    VellTiff* t = a->tiff;
    bool cm = a->res_unit == 3;
    auto rational = [&](const VellTiffTag* e, uint32_t* num, uint32_t* den) {
        return e->value <= 0x7FFFFFFF && seek(t->file, static_cast<long>(e->value)) && read32(t, num) && read32(t, den);
    };
    long X = 204;
    uint32_t num = 0, den = 0;
    if (x) {
        if (!rational(x, &num, &den)) return bad();
        if (den == 0) {
            _wh_debug(nullptr, VELL_DBG_ERROR, "0 denominator for X resolution");
            return bad();
        }
        long d = static_cast<long>(num / den);
        if (num % den) _wh_debug(nullptr, VELL_DBG_INFO, "Non-integer X resolution %ld/%ld, truncating to %ld",
                                 static_cast<long>(num), static_cast<long>(den), d);
        if (cm ? d >= 75 && d <= 79 : d >= 194 && d <= 214) X = 204;
        else if (!cm && d >= 290 && d <= 310) X = 300;
        else if (!cm && d >= 390 && d <= 410) X = 400;
        else {
            _wh_debug(nullptr, VELL_DBG_ERROR, cm ? "Invalid cm X resolution %ld/%ld" : "Invalid X resolution %ld/%ld",
                      static_cast<long>(num), static_cast<long>(den));
            return bad();
        }
    }
    if (!rational(y, &num, &den)) return bad();
    if (den == 0) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "0 denominator for Y resolution");
        return bad();
    }
    long d = static_cast<long>(num / den);
    bool half = cm && d == 38 && (2ull * num) % den == 0;
    if (num % den && !half)
        _wh_debug(nullptr, VELL_DBG_INFO, "Non-integer Y resolution %ld/%ld, truncating to %ld", static_cast<long>(num),
                  static_cast<long>(den), d);
    long Y;
    if (cm && d >= 37 && d <= 40) Y = 98;
    else if (cm && d >= 75 && d <= 79) Y = 196;
    else if (!cm && d >= 88 && d <= 108) Y = 98;
    else if (!cm && d >= 186 && d <= 206) Y = 196;
    else if (!cm && d >= 290 && d <= 310) Y = 300;
    else if (!cm && d >= 390 && d <= 410) Y = 400;
    else {
        _wh_debug(nullptr, VELL_DBG_ERROR, cm ? "Invalid cm Y resolution %ld/%ld" : "Invalid Y resolution %ld/%ld",
                  static_cast<long>(num), static_cast<long>(den));
        return bad();
    }
    for (int code = 0; code < 5; ++code)
        if (static_cast<long>(kXRes[code]) == X && static_cast<long>(kYRes[code]) == Y) return code;
    _wh_debug(nullptr, VELL_DBG_ERROR, "Invalid X&Y resolution combination %ld&%ld", X, Y);
    return bad();
}

VELL_API int VellTiffWriteImage(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    if (a->len <= 0 || !a->buf) return 0;
    if (t->strip_offsets == 0) {
        long start = aligned_end(t->file);
        if (start == 0) {
            fail(&a->result, APIERR_FILEIO);
            return 1;
        }
        t->strip_offsets = static_cast<int32_t>(start);
    } else if (std::fseek(t->file, 0, SEEK_END) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return 1;
    }
    if (std::fwrite(a->buf, 1, static_cast<size_t>(a->len), t->file) != static_cast<size_t>(a->len)) {
        fail(&a->result, APIERR_FILEIO);
        return 1;
    }
    t->offsets_type += a->len;
    return 0;
}

VELL_API int VellTiffWriteRes(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    int code = a->vres < 0 || a->vres > 4 ? 0 : a->vres;
    long back = std::ftell(t->file);
    long x = aligned_end(t->file);
    bool ok = x != 0 && write32(t->file, kXRes[code]) && write32(t->file, 1);
    long y = ok ? aligned_end(t->file) : 0;
    ok = ok && y != 0 && write32(t->file, kYRes[code]) && write32(t->file, 1);
    ok = ok && back >= 0 && seek(t->file, back);
    if (!ok) {
        fail(&a->result, APIERR_FILEIO);
        x = y = 0;
    }
    a->xres_offset = static_cast<int32_t>(x);
    a->yres_offset = static_cast<int32_t>(y);
    return 0;
}

VELL_API int VellTiffWriteIFD(VellTiffArgs* a) {
    VellTiff* t = a->tiff;
    if (!t->pending) {
        t->pending = static_cast<VellTiffTag*>(_wh_alloc_func(kMaxPending * sizeof(VellTiffTag), -1, TAG_TIFF_IFD));
        if (!t->pending) {
            fail(&a->result, APIERR_MEMORY);
            return 1;
        }
        t->counts_type = 1;
        t->pending[0] = VellTiffTag{TAG_STRIP_OFFSETS, TYPE_LONG, 1, static_cast<uint32_t>(t->strip_offsets)};
        t->pending[1] = VellTiffTag{TAG_STRIP_COUNTS, TYPE_LONG, 1, static_cast<uint32_t>(t->offsets_type)};
        t->strip_counts = 2;
    }
    VellTiffTag* e = a->ifd_out;
    if (!e) {
        if (close_directory(t)) return 0;
        fail(&a->result, APIERR_FILEIO);
        return 1;
    }
    if (e->tag == TAG_STRIP_OFFSETS || e->tag == TAG_STRIP_COUNTS) return 0;
    if (t->strip_counts >= kMaxPending) {
        fail(&a->result, APIERR_MAX_TAGS);
        return 1;
    }
    for (int i = 0; i < t->strip_counts; ++i)
        if (t->pending[i].tag == e->tag) return 0;
    t->pending[t->strip_counts++] = *e;
    if (e->tag == TAG_COMPRESSION && e->value == 4) t->counts_type = 0;
    if (e->tag == TAG_FILL_ORDER && t->counts_type > 0) t->counts_type = static_cast<int32_t>(e->value);
    return 0;
}
