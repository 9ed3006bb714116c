// The T.434 reader: walks a BER message in a file and hands each attribute to the caller. The
// message is outside input: every length is held to the item that contains it, and an attribute
// whose data runs past the end of the file is refused before anything is copied or handed over, so
// a message cut short delivers the attributes before the cut and ends with the error where it ends.
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "kestra/src/t434.h"

using namespace kestra;

namespace {

constexpr long kOpen = -1;  // an indefinite length
constexpr int kMaxVersionBytes = 20;

struct Header {
    int tag = 0;
    long length = 0;  // kOpen: indefinite
    long start = 0;   // of the content
};

class Reader {
public:
    Reader(VellT434Args* a) : a_(a), f_(a->file) {}

    int run();

private:
    // ---- failures: each sets the result and makes the parse return 1
    int fail(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        char text[160];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        if (quiet_) return 1;
        _wh_debug(nullptr, VELL_DBG_ERROR, "%s", text);
        set_result(&a_->result, WH_STATUS_ERROR, code);
        return 1;
    }
    int format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char text[160];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        return fail(APIERR_FILEFORMAT, "%s", text);
    }
    int abort() {
        _wh_debug(nullptr, VELL_DBG_ERROR, "User abort of Parse.");
        set_result(&a_->result, WH_STATUS_USER_TERMINATED, 0);
        return 1;
    }
    int callback(int tag, int kind, long len, const void* value) {
        return a_->parse_func && a_->parse_func(tag, kind, static_cast<int>(len), value, a_->user_arg) != 0 ? abort()
                                                                                                                : 0;
    }

    // ---- reading
    long tell(int* rc) {
        long p = std::ftell(f_);
        if (p < 0) *rc = fail(APIERR_FILEIO, "Ftell error reading file.");
        return p;
    }
    int seek(long to) { return std::fseek(f_, to, SEEK_SET) == 0 ? 0 : fail(APIERR_FILEIO, "Fseek error reading file."); }
    bool read(void* out, long n) { return n == 0 || std::fread(out, 1, static_cast<size_t>(n), f_) == static_cast<size_t>(n); }

    // A tag and its length, whose content must end by `limit` (kOpen: no enclosing end). The file
    // may end sooner: that is found where the content is read.
    int header(Header* h, long limit) {
        uint8_t b;
        if (!read(&b, 1)) return format("Error reading tag length from file.");
        if ((b & 0x1F) == 0x1F) return format("Illegal tag value %02X read from file.", b);
        h->tag = b;
        if (!read(&b, 1)) return format("Error reading tag length from file.");
        if (b == 0x80) {
            if (!(h->tag & 0x20)) return format("Primitive tag length uses indefinite form.");
            h->length = kOpen;
        } else if (b & 0x80) {
            int n = b & 0x7F;
            if (n > 4) return format("Tag length contains too many bytes %d", n);
            uint8_t bytes[4];
            if (!read(bytes, n)) return format("Error reading tag length from file.");
            unsigned long len = 0;
            for (int i = 0; i < n; ++i) len = len << 8 | bytes[i];
            h->length = static_cast<long>(len & 0x7FFFFFFF);
            if (len > 0x7FFFFFFF) return format("Tag length %lu beyond the data.", len);
        } else {
            h->length = b;
        }
        int rc = 0;
        h->start = tell(&rc);
        if (rc) return rc;
        long end = limit == kOpen ? LONG_MAX : limit;
        if (h->length != kOpen && h->length > end - h->start) return format("Tag length %ld beyond the data.", h->length);
        return 0;
    }
    bool past_file(const Header& h) const { return h.length != kOpen && h.length > size_ - h.start; }

    // An item handed over as the file at its content: the callback reads `length` bytes of it.
    int file_callback(int tag, int kind, const Header& h) {
        if (past_file(h)) return format("Tag length %ld beyond the data.", h.length);
        return callback(tag, kind, h.length, f_);
    }

    // The content of a primitive item as a NUL-terminated copy; null after a failure (rc set).
    char* bytes(const Header& h, const char* read_error, int* rc) {
        if (past_file(h)) {
            *rc = format("%s", read_error);
            return nullptr;
        }
        auto* p = static_cast<char*>(_wh_alloc_func(static_cast<int>(h.length + 1), -1, TAG_T434));
        if (!p) {
            *rc = format("Tag string memory allocation error.");
            return nullptr;
        }
        if (!read(p, h.length)) {
            _wh_free_func(p, -1, TAG_T434);
            *rc = format("%s", read_error);
            return nullptr;
        }
        p[h.length] = '\0';
        return p;
    }

    // In compatibility mode a primitive value sits inside a universal TLV of its own.
    int unwrap(Header* h, long limit) {
        if (!compat_) return 0;
        Header inner;
        if (int rc = header(&inner, h->length == kOpen ? limit : h->start + h->length)) return rc;
        if (inner.length == kOpen) return format("Primitive tag length uses indefinite form.");
        *h = inner;
        return 0;
    }

    int string_attr(int tag, int kind, Header h, long limit) {
        if (int rc = unwrap(&h, limit)) return rc;
        if (compat_ && (h.tag == 3 || h.tag == 4 || h.tag == 6 || h.tag == 25)) kind = h.tag;
        if (h.length == kOpen) return format("Primitive tag length uses indefinite form.");
        int rc = 0;
        char* s = bytes(h, "Error reading tag string from file.", &rc);
        if (!s) return rc;
        if (tag == T434_VERSION && !compat_) version_from(reinterpret_cast<const uint8_t*>(s), h.length);
        rc = callback(tag, kind, h.length, s);
        _wh_free_func(s, -1, TAG_T434);
        return rc;
    }

    void version_from(const uint8_t* v, long len) {
        a_->version = 1;
        if (len > kMaxVersionBytes) {
            _wh_debug(nullptr, VELL_DBG_ERROR, "Protocol-version length %ld too large", len);
            return;
        }
        for (long bit = (len - 1) * 8 - 1; bit >= 0; --bit)
            if (v[1 + bit / 8] & (0x80 >> (bit % 8))) {
                a_->version = static_cast<int32_t>(bit + 1);
                return;
            }
    }

    int integer_attr(int tag, Header h, long limit) {
        if (compat_) {
            if (int rc = unwrap(&h, limit)) return rc;
            if (h.tag != 2) return format("Integer in file of incorrect subtype.");
        }
        if (h.length == kOpen || h.length > 4) return format("Integer in file contains too many bytes.");
        uint8_t b[4];
        if (!read(b, h.length)) return format("Error reading integer from file.");
        uint32_t v = 0;
        for (long i = 0; i < h.length; ++i) v = v << 8 | b[i];
        if (tag == 0x8D) file_size_ = v;
        return callback(tag, T434_KIND_INTEGER, h.length, reinterpret_cast<const void*>(static_cast<uintptr_t>(v)));
    }

    int time_attr(int tag, Header h, long limit);
    int list_attr(int tag, const Header& h);
    int content_attr(const Header& h);
    int attribute(Header h, long limit);

    VellT434Args* a_;
    FILE* f_;
    long size_ = 0;
    bool compat_ = false;
    bool quiet_ = false;  // looking whether the content is one TLV: a failure is no error
    long file_size_ = -1;
};

// "%2d" as sscanf reads it at p, with the characters it took; false when it found no number.
bool two_digits(const char* p, int* v, int* used) { return std::sscanf(p, "%2d%n", v, used) == 1; }

int Reader::time_attr(int tag, Header h, long limit) {
    if (compat_) {
        if (int rc = unwrap(&h, limit)) return rc;
    }
    if (h.length == kOpen) return format("Primitive tag length uses indefinite form.");
    int rc = 0;
    char* s = bytes(h, "Error reading time from file.", &rc);
    if (!s) return rc;
    VellT434Time t{};
    int y = 0, mo = 0, d = 0, hh = 0, mi = 0, used = 0;
    bool four = !compat_ && std::sscanf(s, "%4d%2d%2d%2d%2d%n", &y, &mo, &d, &hh, &mi, &used) == 5 && mo >= 1 &&
                mo <= 12 && d >= 1 && d <= 31 && hh <= 24 && mi < 60;
    bool ok = four;
    if (four) {
        y -= 1900;
    } else {
        used = 0;
        ok = std::sscanf(s, "%2d%2d%2d%2d%2d%n", &y, &mo, &d, &hh, &mi, &used) == 5;
        if (y < 70) y += 100;  // two-digit years pivot at 1970, as the writer's short form
    }
    const char* rest = s + used;
    if (ok) {
        t.zone = 32000;
        const char* sign = nullptr;
        for (const char* p = rest; *p && !sign; ++p)
            if (*p == '+' || *p == '-') sign = p;
        if (std::strchr(rest, 'Z')) {
            t.zone = 0;
        } else if (sign) {
            int hours = 0, minutes = 0, n = 0, m = 0;
            ok = std::strlen(sign + 1) <= 4 && two_digits(sign + 1, &hours, &n);
            if (ok && sign[1 + n]) ok = two_digits(sign + 1 + n, &minutes, &m);
            int zone = 60 * hours + minutes;
            t.zone = *sign == '-' ? -zone : zone;
        } else if (*rest) {
            t.zone = 0;
        }
    }
    if (!ok) {
        rc = format("Illegal time specification '%s'", s);
        _wh_free_func(s, -1, TAG_T434);
        return rc;
    }
    t.minute = mi, t.hour = hh, t.day = d, t.month = mo - 1, t.year = y;
    _wh_free_func(s, -1, TAG_T434);
    return callback(tag, T434_KIND_TIME, h.length, &t);
}

int Reader::list_attr(int tag, const Header& h) {
    long end = h.length == kOpen ? kOpen : h.start + h.length;
    int last = 0;
    int rc = 0;
    while (true) {
        long at = tell(&rc);
        if (rc) return rc;
        if (end != kOpen && at >= end) break;
        Header item;
        if ((rc = header(&item, end))) return rc;
        if (item.tag == 0 && end == kOpen) {
            if (item.length != 0) return format("Illegal EndOfContents tag %02X.", item.tag);
            break;
        }
        last = item.tag;
        if (item.tag == 3 || item.tag == 4 || item.tag == 6 || item.tag == 25) {
            char* s = bytes(item, "Error reading tag string from file.", &rc);
            if (!s) return rc;
            rc = callback(tag, item.tag, item.length, s);
            _wh_free_func(s, -1, TAG_T434);
            if (rc) return rc;
        } else if (item.tag == T434_KIND_BITSTRING_C || item.tag == T434_KIND_OCTETS_C || item.tag == T434_KIND_GRAPHIC_C) {
            if ((rc = file_callback(tag, item.tag, item))) return rc;
            if (item.length != kOpen) {
                if ((rc = seek(item.start + item.length))) return rc;
            } else {
                long now = tell(&rc);
                if (rc) return rc;
                if (now == item.start) return fail(APIERR_UNCLASSIFIED, "Indefinite length object not parsed.");
            }
        } else {
            return format("Tag value %02X unknown.", item.tag);
        }
    }
    return last == T434_KIND_OID ? 0 : callback(tag, T434_KIND_END, 0, nullptr);
}

int Reader::content_attr(const Header& h) {
    auto raw = [&] { return file_callback(T434_CONTENT, T434_KIND_RAW, h); };
    if (compat_ || a_->raw_content || h.length == kOpen || h.length == file_size_) return raw();
    long end = h.start + h.length;
    // One TLV that fills the attribute; an EXTERNAL is walked for its data item.
    auto quiet_header = [&](Header* out, long limit) {
        quiet_ = true;
        bool good = header(out, limit) == 0 && out->length != kOpen;
        quiet_ = false;
        return good;
    };
    Header one;
    if (!quiet_header(&one, end) || one.start + one.length != end) {
        if (int rc = seek(h.start)) return rc;
        return raw();
    }
    int kind = one.tag;
    Header data = one;
    if (one.tag == 0x28) {
        bool found = false;
        long at = one.start;
        while (at < end && !found) {
            Header item;
            if (!quiet_header(&item, end)) break;
            int ctx = item.tag & ~0x20;
            if (ctx == 0x81 || ctx == 0x82) {
                kind = (ctx == 0x81 ? T434_KIND_OCTETS : T434_KIND_BITSTRING) | (item.tag & 0x20);
                data = item;
                found = true;
            } else if (ctx == 0x80) {
                Header inner;
                if (!quiet_header(&inner, item.start + item.length)) break;
                kind = inner.tag;
                data = inner;
                found = true;
            } else {
                at = item.start + item.length;
                if (std::fseek(f_, at, SEEK_SET) != 0) break;
            }
        }
        if (!found) {
            if (int rc = seek(h.start)) return rc;
            return raw();
        }
    }
    if (int rc = seek(data.start)) return rc;
    return file_callback(T434_CONTENT, a_->content_raw_kind ? T434_KIND_RAW : kind, data);
}

int Reader::attribute(Header h, long limit) {
    int tag = h.tag;
    if (!t434_known(tag) && t434_known(tag ^ 0x20)) {
        if (!compat_)
            _wh_debug(nullptr, VELL_DBG_INFO, "Tag %02X has incorrect constructed bit. Treating as tag %02X.", tag,
                      tag ^ 0x20);
        tag ^= 0x20;
    }
    if (!t434_known(tag)) return format("Tag value %02X unknown.", h.tag);
    switch (t434_value(tag)) {
    case T434Value::Graphic: return string_attr(tag, T434_KIND_GRAPHIC, h, limit);
    case T434Value::BitString:
    case T434Value::Version: return string_attr(tag, T434_KIND_BITSTRING, h, limit);
    case T434Value::Oid: return string_attr(tag, T434_KIND_OID, h, limit);
    case T434Value::Time: return time_attr(tag, h, limit);
    case T434Value::Integer: return integer_attr(tag, h, limit);
    case T434Value::List: return list_attr(tag, h);
    case T434Value::Content: return content_attr(h);
    case T434Value::OtherBits: return file_callback(tag, T434_KIND_BITSTRING_C, h);
    case T434Value::OtherGraphic: return file_callback(tag, T434_KIND_GRAPHIC_C, h);
    case T434Value::Callback: return file_callback(tag, T434_KIND_RAW, h);
    }
    return 0;
}

int Reader::run() {
    a_->version = 1;
    if (!f_) return fail(APIERR_BADPARAMETER, "No T434 file.");
    int rc = 0;
    long start = tell(&rc);
    if (rc) return rc;
    if (std::fseek(f_, 0, SEEK_END) != 0) return fail(APIERR_FILEIO, "Fseek error reading file.");
    size_ = tell(&rc);
    if (rc || (rc = seek(start))) return rc;
    Header msg;
    if ((rc = header(&msg, kOpen))) return rc;
    if (msg.tag != T434_MSG) return format("Starting tag in file is %02X, must be %02X", msg.tag, T434_MSG);
    long msg_end = msg.length == kOpen ? kOpen : msg.start + msg.length;
    bool in_seq = false, seq_passed = false;
    long seq_end = kOpen;
    while (true) {
        long at = tell(&rc);
        if (rc) return rc;
        if (in_seq && seq_end != kOpen && at >= seq_end) {
            in_seq = false;
            seq_passed = true;
            if (!compat_ && (rc = callback(T434_MSG, T434_KIND_END, 0, nullptr))) return rc;
        }
        if (msg_end != kOpen && at >= msg_end) return 0;
        Header h;
        long limit = in_seq && seq_end != kOpen ? seq_end : msg_end;
        if ((rc = header(&h, limit))) return rc;
        if (h.tag == 0) {
            if (h.length != 0) return format("Illegal EndOfContents tag %02X.", h.tag);
            if (in_seq && seq_end == kOpen && !compat_) {
                in_seq = false;
                seq_passed = true;
                if ((rc = callback(T434_MSG, T434_KIND_END, 0, nullptr))) return rc;
                continue;
            }
            if (!in_seq && msg_end == kOpen && (seq_passed || compat_)) return 0;
            if (in_seq && compat_ && msg_end == kOpen) return 0;
            return format("Illegal EndOfContents tag %02X.", h.tag);
        }
        if (!in_seq) {
            if (h.tag == T434_SEQUENCE) {
                in_seq = true;
                seq_end = h.length == kOpen ? kOpen : h.start + h.length;
                continue;
            }
            if (!(h.tag & 0x80) || seq_passed) return format("Tag value %02X unknown.", h.tag);
            _wh_debug(nullptr, VELL_DBG_INFO, "T434 compatibility mode in use.");
            compat_ = true;
            in_seq = true;
            seq_end = msg_end;
        }
        if ((rc = attribute(h, limit))) return rc;
        if (h.length != kOpen) {
            if ((rc = seek(h.start + h.length))) return rc;
        } else {
            long now = tell(&rc);
            if (rc) return rc;
            if (now == h.start) return fail(APIERR_UNCLASSIFIED, "Indefinite length object not parsed.");
        }
    }
}

}  // namespace

VELL_API int VellT434ParseFile(VellT434Args* a) { return Reader(a).run(); }
