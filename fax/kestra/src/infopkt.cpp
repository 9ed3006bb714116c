// Infopacket streams: typed, length-prefixed records in files (with INDIR records that read another
// file in their place, three deep) or in caller memory, with one record that can be given back.
#include <cstdio>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kMaxDepth = 3;
constexpr int kMinRecord = 4, kMaxRecord = 29999;

bool memory_level(const VellInfopkt* s) { return (s->flags & IPF_MEMORY) && s->depth == 1; }
VellInfopktMem* mem(VellInfopkt* s) { return static_cast<VellInfopktMem*>(s->level[0]); }
FILE* file(VellInfopkt* s) { return static_cast<FILE*>(s->current); }

bool user_record(int type) { return (type >= 32506 && type <= 32515) || type == 32522; }

// Moves a memory stream's window on to the callback's next buffer; false when there is none.
bool next_buffer(VellInfopkt* s, VellInfopktMem* d) {
    if (!d->func) return false;
    int from = d->base, to = d->base + d->size, size = 0;
    d->func(s, from, to, d, &size, d->arg);
    d->base = to;
    d->offset = 0;
    d->size = size < 0 ? 0 : size;
    d->cursor = d->buffer;
    return d->size > 0 && d->buffer;
}

// Reads n bytes: n when all came, fewer at the end of the data, -1 on a read error.
int read_bytes(VellInfopkt* s, void* out, int n) {
    if (!memory_level(s)) {
        size_t got = std::fread(out, 1, static_cast<size_t>(n), file(s));
        if (static_cast<int>(got) < n && (std::ferror(file(s)) || !std::feof(file(s)))) return -1;
        return static_cast<int>(got);
    }
    VellInfopktMem* d = mem(s);
    int pos = d->base + d->offset;
    int want = d->limit - pos < n ? d->limit - pos : n;
    int copied = 0;
    while (copied < want) {
        int avail = d->size - d->offset;
        if (avail <= 0) {
            if (!next_buffer(s, d)) break;
            continue;
        }
        int take = avail < want - copied ? avail : want - copied;
        std::memcpy(static_cast<char*>(out) + copied, d->cursor, static_cast<size_t>(take));
        d->cursor += take;
        d->offset += take;
        copied += take;
    }
    return copied;
}

bool write_bytes(VellInfopkt* s, const void* in, int n) {
    if (!memory_level(s)) return std::fwrite(in, 1, static_cast<size_t>(n), file(s)) == static_cast<size_t>(n);
    VellInfopktMem* d = mem(s);
    int written = 0;
    while (written < n) {
        int room = d->size - d->offset;
        if (room <= 0) {
            if (!next_buffer(s, d)) break;
            continue;
        }
        int take = room < n - written ? room : n - written;
        std::memcpy(d->cursor, static_cast<const char*>(in) + written, static_cast<size_t>(take));
        d->cursor += take;
        d->offset += take;
        written += take;
        if (d->base + d->offset > d->limit) d->limit = d->base + d->offset;
    }
    if (written < n) _wh_debug(nullptr, VELL_DBG_ERROR, "Out of buffer space writing to memory infopkt.");
    return written == n;
}

int open_level(VellInfopkt* s, VellInfopktArgs* a, const char* path, const char* mode, bool caller_file) {
    if (s->depth >= kMaxDepth) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Infopkt INDIR files nested more than %d deep", kMaxDepth);
        set_result(&a->result, WH_STATUS_ERROR, APIERR_INFOPKT_NESTING);
        return -1;
    }
    FILE* f = nullptr;
    if (caller_file) {
        f = a->file_ptr;
        s->flags |= IPF_CALLER_FILE;
    } else {
        char m[8] = {};
        format_to(m, "%.5s", mode);
        size_t len = std::strlen(m);
        if (m[0] == 'w' && len && m[len - 1] != '+') m[len] = '+';
        f = path ? wfax_fopen(path, m, 1) : nullptr;
    }
    if (!f) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Cannot open infopkt file '%s'", path ? path : "");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
        return -1;
    }
    s->level[s->depth++] = f;
    s->current = f;
    return 0;
}

// The end of the current file: back to the including file, or the end of the stream (false).
bool leave_level(VellInfopkt* s) {
    if (s->depth <= 1) return false;
    wfax_fclose(file(s));
    --s->depth;
    s->current = s->level[s->depth - 1];
    return true;
}

bool skip_forward(VellInfopkt* s, int bytes) {
    if (bytes <= 0) return true;
    if (!memory_level(s)) return std::fseek(file(s), bytes, SEEK_CUR) == 0;
    VellInfopktArgs seek{};
    seek.stream = s;
    seek.offset = bytes;
    seek.whence = SEEK_CUR;
    return VellInfopktFseek(&seek) == 0;
}

VellInfopkt* new_stream(VellInfopktArgs* a) {
    auto* s = static_cast<VellInfopkt*>(_wh_alloc_func(sizeof(VellInfopkt), -1, TAG_INFOPKT));
    if (!s) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Cannot allocate infopkt stream");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_MEMORY);
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    return s;
}

}  // namespace

VELL_API VellInfopkt* VellInfopktOpen(VellInfopktArgs* a) {
    if (!a->mode) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return nullptr;
    }
    VellInfopkt* s = new_stream(a);
    if (!s) return nullptr;
    if (open_level(s, a, a->path, a->mode, a->use_file != 0) != 0) {
        _wh_free_func(s, -1, TAG_INFOPKT);
        return nullptr;
    }
    return s;
}

VELL_API VellInfopkt* VellInfopktOpenMem(VellInfopktArgs* a) {
    if (!(a->mem_func || !a->mem_len_given || a->mem_size >= a->mem_len) || a->mem_size < 0 || a->mem_len < 0 ||
        (!a->mem && a->mem_size > 0)) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return nullptr;
    }
    VellInfopkt* s = new_stream(a);
    if (!s) return nullptr;
    auto* d = static_cast<VellInfopktMem*>(_wh_alloc_func(sizeof(VellInfopktMem), -1, TAG_INFOPKT_MEM));
    if (!d) {
        _wh_free_func(s, -1, TAG_INFOPKT);
        _wh_debug(nullptr, VELL_DBG_ERROR, "Cannot allocate infopkt stream");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_MEMORY);
        return nullptr;
    }
    *d = VellInfopktMem{a->mem, a->mem_size, 0, 0, 0, a->mem, a->mem_func, a->user_arg};
    d->limit = a->mem_len_given ? a->mem_len : a->mem_func ? 0x7FFFFFFF : a->mem_size;
    s->flags = IPF_MEMORY;
    s->level[0] = s->current = d;
    s->depth = 1;
    return s;
}

VELL_API int VellInfopktClose(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    if (!s) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    int rc = 0;
    for (int i = 0; i < s->depth; ++i) {
        if (i == 0 && (s->flags & IPF_MEMORY)) {
            _wh_free_func(s->level[0], -1, TAG_INFOPKT_MEM);
        } else if (i == 0 && (s->flags & IPF_CALLER_FILE)) {
            continue;
        } else if (int failed = wfax_fclose(static_cast<FILE*>(s->level[i]))) {
            set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
            rc = failed;
        }
    }
    if (s->buffer) _wh_free_func(s->buffer, -1, TAG_INFOPKT_DATA);
    _wh_free_func(s, -1, TAG_INFOPKT);
    return rc;
}

VELL_API char* VellInfopktGet(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    if (!s) return nullptr;
    if (s->flags & IPF_UNGOT) {
        s->flags &= ~IPF_UNGOT;
        return s->given_back;
    }
    while (s->current) {
        uint8_t header[4];
        int got = read_bytes(s, header, 4);
        if (got == 0) {
            if (!leave_level(s)) return nullptr;
            continue;
        }
        if (got != 4) {
            _wh_debug(nullptr, VELL_DBG_ERROR, "Error reading infopkt header");
            set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEFORMAT);
            return nullptr;
        }
        int type = le16(header), length = le16(header + 2);
        auto skip = [&] {
            if (!skip_forward(s, length - kMinRecord)) leave_level(s);
            return nullptr;
        };
        if (length < kMinRecord || length > kMaxRecord) {
            set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEFORMAT);
            _wh_debug(nullptr, VELL_DBG_INFO | VELL_DBG_ERROR, "Skipping infopkt of bad length %u", static_cast<unsigned>(length));
            return skip();
        }
        if (!s->buffer || s->buffer_size < length + 1) {
            int size = s->buffer ? length + 1 : (length + 1 > 1000 ? length + 1 : 1000);
            if (s->buffer) _wh_free_func(s->buffer, -1, TAG_INFOPKT_DATA);
            s->buffer = static_cast<char*>(_wh_alloc_func(size, -1, TAG_INFOPKT_DATA));
            s->buffer_size = s->buffer ? static_cast<uint16_t>(size) : 0;
            if (!s->buffer) {
                _wh_debug(nullptr, VELL_DBG_ERROR, "Cannot allocate infopkt buffer");
                set_result(&a->result, WH_STATUS_ERROR, APIERR_MEMORY);
                return skip();
            }
        }
        std::memcpy(s->buffer, header, 4);
        int body = read_bytes(s, s->buffer + 4, length - 4);
        if (body != length - 4) {
            _wh_debug(nullptr, VELL_DBG_ERROR, body < 0 ? "Error reading infopkt data" : "EOF reading infopkt data");
            set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEFORMAT);
            return nullptr;
        }
        s->buffer[length] = '\0';
        if (type != IP_INDIR || a->get_mode == 2) {
            if (a->get_mode == 3 && user_record(type)) {
                if (s->user_func) s->user_func(s->buffer, s, s->user_arg);
                continue;
            }
            return s->buffer;
        }
        if (open_level(s, a, s->buffer + 4, "r", false) != 0) return nullptr;
        if (a->get_mode != 0 && a->get_mode != 3) return s->buffer;
    }
    return nullptr;
}

VELL_API int VellInfopktUnget(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    if (!s || (s->flags & IPF_UNGOT)) return -1;
    s->flags |= IPF_UNGOT;
    s->given_back = a->packet;
    return 0;
}

VELL_API int VellInfopktPut(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    int length = a->packet ? le16(a->packet + 2) : 0;
    if (!s || !s->current || length < kMinRecord || !write_bytes(s, a->packet, length)) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
        return -1;
    }
    return 0;
}

VELL_API int VellInfopktFtell(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    if (!s || !s->current) return -1;
    if (memory_level(s)) return mem(s)->base + mem(s)->offset;
    return static_cast<int>(std::ftell(file(s)));
}

VELL_API int VellInfopktFseek(VellInfopktArgs* a) {
    VellInfopkt* s = a->stream;
    if (!s || !s->current) return 1;
    if (!memory_level(s)) return std::fseek(file(s), a->offset, a->whence);
    VellInfopktMem* d = mem(s);
    long target;
    switch (a->whence) {
    case SEEK_SET: target = a->offset; break;
    case SEEK_CUR: target = static_cast<long>(d->base) + d->offset + a->offset; break;
    case SEEK_END: target = static_cast<long>(d->base) + d->size + a->offset; break;
    default: set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER); return 1;
    }
    bool ok = true;
    if (target < 0) {
        target = 0;
        ok = false;
    } else if (target > d->limit) {
        target = d->limit;
        ok = false;
    }
    int t = static_cast<int>(target);
    if (t >= d->base && t <= d->base + d->size) {
        d->offset = t - d->base;
        d->cursor = d->buffer + d->offset;
    } else if (d->func) {
        int size = 0;
        d->func(s, d->base, t, d, &size, d->arg);
        d->base = t;
        d->offset = 0;
        d->size = size < 0 ? 0 : size;
        d->cursor = d->buffer;
        ok = ok && size > 0;
    } else {
        ok = false;
    }
    if (!ok) set_result(&a->result, WH_STATUS_ERROR, a->result.code);
    return ok ? 0 : 1;
}

VELL_API int VellInfopktUser(VellInfopktArgs* a) {
    if (!a->stream) return -1;
    a->stream->user_func = a->user_func;
    a->stream->user_arg = a->user_arg;
    return 0;
}
