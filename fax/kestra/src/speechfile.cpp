// Speech from and to sample files and infopacket streams, and prompt files: streams that begin with
// a table of the prompts they hold.
#include <cstdio>

#include "kestra/src/fax.h"
#include "kestra/src/speech.h"

using namespace kestra;

namespace {

constexpr int kChunk = 1024;
constexpr int kTableHead = 8;
constexpr int kEntrySize = 8;

void fail(VellResult* r, int code) { set_result(r, WH_STATUS_ERROR, code); }
bool has_result(const VellResult& r) { return r.status_class != 0 || r.code != 0; }

// Plays `len` bytes with the block's other fields as they stand.
int play(VellLine* line, VellSpeechArgs* a, char* data, int len) {
    char* saved = a->data;
    int32_t saved_len = a->data_len;
    a->data = data;
    a->data_len = len;
    int rc = VellSpeechPlayData(line, a);
    a->data = saved;
    a->data_len = saved_len;
    return rc;
}

// The end marker of a play in `coding`.
int end_play(VellLine* line, VellSpeechArgs* a, int coding) {
    VellSpeechArgs end = *a;
    end.coding = coding;
    end.rate = VELL_SPEECH_END;
    end.data = nullptr;
    end.data_len = 0;
    int rc = VellSpeechPlayData(line, &end);
    a->result = end.result;
    return rc;
}

struct PlayParams {
    int rate = 2, coding = 0, bps = 0, afe = 0, dfmt = 0, term = 255;
};

void apply(VellSpeechArgs* a, const PlayParams& p, int coding, bool term) {
    a->rate = p.rate;
    a->coding = coding;
    a->bps = p.bps;
    a->afe = p.afe;
    a->dfmt = p.dfmt;
    a->use_term_digit = term ? 1 : 0;
    a->term_digit = term ? p.term : 255;
}

bool put(VellInfopkt* stream, char* record, VellResult* r) {
    VellInfopktArgs p{};
    p.stream = stream;
    p.packet = record;
    if (VellInfopktPut(&p) == 0) return true;
    *r = p.result;
    return false;
}

void speech_parameters(uint8_t* rec, const VellSpeechArgs* a, int term) {
    put16(rec, IP_SPEECH_PARAMETERS);
    put16(rec + 2, 11);
    put16(rec + 4, static_cast<uint16_t>(a->rate));
    rec[6] = static_cast<uint8_t>(a->coding);
    rec[7] = static_cast<uint8_t>(a->bps);
    rec[8] = static_cast<uint8_t>(a->afe);
    rec[9] = static_cast<uint8_t>(a->dfmt);
    rec[10] = static_cast<uint8_t>(term);
}

}  // namespace

VELL_API int VellSpeechPlayFile(VellLine* line, VellSpeechArgs* a) {
    FILE* f = a->file ? wfax_fopen(a->file, "r", 1) : nullptr;
    if (!f) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    char chunk[kChunk];
    long total = 0;
    int rc = 0;
    while (size_t n = std::fread(chunk, 1, sizeof chunk, f)) {
        rc = play(line, a, chunk, static_cast<int>(n));
        if (rc != 0) break;
        total += static_cast<long>(n);
        _wh_debug(line, VELL_DBG_INFO, "play %ld", total);
    }
    if (rc == 0 && std::ferror(f)) {
        _wh_debug(line, VELL_DBG_ERROR, "PlayFile: file read error.");
        fail(&a->result, APIERR_FILEIO);
        rc = -1;
    }
    wfax_fclose(f);
    // The marker keeps the play's own coding: a board without coding 0 must still end the play.
    if (rc == 0 && total > 0 && !a->chained) rc = end_play(line, a, a->coding);
    return rc;
}

VELL_API int VellSpeechPlay(VellLine* line, VellSpeechArgs* a) {
    VellSpeechArgs s = *a;
    PlayParams p;
    p.coding = a->coding;
    p.bps = a->bps;
    p.afe = a->afe;
    long total = 0;
    bool played = false;
    int rc = 0;
    VellInfopktArgs g{};
    g.stream = a->stream;
    g.get_mode = 3;
    while (char* rec = VellInfopktGet(&g)) {
        int type = le16(rec), length = le16(rec + 2);
        char* samples = nullptr;
        int count = 0;
        char* name = nullptr;
        int coding = p.coding;
        bool term = false;
        switch (type) {
        case IP_SPEECH_FORMAT:
            p.rate = length >= 8 ? le16(rec + 6) : p.rate;
            p.bps = p.afe = p.coding = p.dfmt = 0;
            continue;
        case IP_SPEECH_PARAMETERS:
            if (length < 10) continue;
            p.rate = le16(rec + 4);
            p.coding = static_cast<uint8_t>(rec[6]);
            p.bps = static_cast<uint8_t>(rec[7]);
            p.afe = static_cast<uint8_t>(rec[8]);
            p.dfmt = static_cast<uint8_t>(rec[9]);
            p.term = length == 11 ? static_cast<uint8_t>(rec[10]) : 255;
            continue;
        case IP_SPEECH_DATA:
            samples = rec + 8, count = length - 8, coding = 0;
            break;
        case IP_SPEECH_FILE: name = rec + 4, coding = 0; break;
        case IP_SPEECH_SAMPLES:
            samples = rec + 4, count = length - 4, term = true;
            break;
        case IP_SPEECH_SAMPLES_FILE: name = rec + 4, term = true; break;
        case IP_SPEECH_END:
            if (length != 4 && rec[4] != 0) {
                a->result = s.result;
                return 0;  // the play goes on; a later call continues or ends it
            }
            break;
        default:
            _wh_debug(line, VELL_DBG_INFO, "Skipping infopkt of type %u", static_cast<unsigned>(type));
            continue;
        }
        if (type == IP_SPEECH_END) break;
        apply(&s, p, coding, term);
        if (name) {
            s.file = name;
            s.chained = 1;
            rc = VellSpeechPlayFile(line, &s);
        } else if (count > 0) {
            rc = play(line, &s, samples, count);
        } else {
            continue;
        }
        if (rc != 0) break;
        played = true;
        total += count;
        _wh_debug(line, VELL_DBG_INFO, "play %ld", total);
    }
    if (rc == 0 && has_result(g.result)) {
        s.result = g.result;
        rc = -1;
    }
    if (rc == 0 && !played) {
        fail(&s.result, APIERR_FILEFORMAT);
        rc = -1;
    }
    if (rc == 0) rc = end_play(line, &s, p.coding);
    a->result = s.result;
    return rc;
}

VELL_API int VellSpeechRecordFile(VellLine* line, VellSpeechArgs* a) {
    FILE* f = a->file ? wfax_fopen(a->file, "w", 1) : nullptr;
    if (!f) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    char chunk[kChunk];
    char* saved = a->data;
    int32_t saved_len = a->data_len;
    a->data = chunk;
    a->data_len = kChunk;
    long total = 0;
    int n, rc = 0;
    while ((n = VellSpeechRecordData(line, a)) > 0) {
        if (std::fwrite(chunk, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
            _wh_debug(line, VELL_DBG_ERROR, "file write error");
            fail(&a->result, APIERR_FILEIO);
            rc = -1;
            break;
        }
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "record %ld", total);
    }
    if (n < 0) rc = -1;
    if (rc != 0 && line->Play_rec_state != 0) {
        // A write failure leaves the board recording: end it and take what is left.
        a->rate = VELL_SPEECH_END;
        while (VellSpeechRecordData(line, a) > 0) {
        }
    }
    a->data = saved;
    a->data_len = saved_len;
    wfax_fclose(f);
    return rc;
}

VELL_API int VellSpeechRecord(VellLine* line, VellSpeechArgs* a) {
    VellInfopktArgs at{};
    at.stream = a->stream;
    int start = VellInfopktFtell(&at);
    uint8_t params[11];
    speech_parameters(params, a, 255);
    if (!put(a->stream, reinterpret_cast<char*>(params), &a->result)) {
        _wh_debug(line, VELL_DBG_ERROR, "file write error");
        return -1;
    }
    char rec[4 + kChunk];
    char* saved = a->data;
    int32_t saved_len = a->data_len;
    a->data = rec + 4;
    a->data_len = kChunk;
    long total = 0;
    int n, rc = 0;
    while ((n = VellSpeechRecordData(line, a)) > 0) {
        put16(reinterpret_cast<uint8_t*>(rec), IP_SPEECH_SAMPLES);
        put16(reinterpret_cast<uint8_t*>(rec) + 2, static_cast<uint16_t>(n + 4));
        if (!put(a->stream, rec, &a->result)) {
            _wh_debug(line, VELL_DBG_ERROR, "file write error");
            rc = -1;
            break;
        }
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "record %ld ", total);
    }
    if (n < 0) rc = -1;
    a->data = saved;
    a->data_len = saved_len;
    if (rc != 0 || a->term_digit == 255 || start < 0) return rc;
    // The digit that ended the recording goes into its parameters.
    int end = VellInfopktFtell(&at);
    speech_parameters(params, a, a->term_digit);
    at.offset = start;
    at.whence = SEEK_SET;
    bool ok = end >= 0 && VellInfopktFseek(&at) == 0 && put(a->stream, reinterpret_cast<char*>(params), &at.result);
    at.offset = end;
    ok = ok && VellInfopktFseek(&at) == 0;
    if (!ok) {
        _wh_debug(line, VELL_DBG_ERROR, "file write/seek error");
        if (!has_result(a->result)) a->result = has_result(at.result) ? at.result : VellResult{WH_STATUS_ERROR, APIERR_FILEIO};
        return -1;
    }
    return 0;
}

VELL_API void* VellPromptOpen(VellInfopktArgs* a) {
    auto* p = static_cast<VellPrompt*>(_wh_alloc_func(sizeof(VellPrompt), -1, TAG_PROMPT));
    if (!p) {
        fail(&a->result, APIERR_MEMORY);
        return nullptr;
    }
    std::memset(p, 0, sizeof *p);
    bool given = a->use_file && a->stream;
    if (given) {
        VellInfopktArgs seek{};
        seek.stream = a->stream;
        VellInfopktFseek(&seek);
    } else {
        VellInfopktArgs open = *a;
        if (!open.mode) open.mode = const_cast<char*>("r");
        a->stream = VellInfopktOpen(&open);
        a->result = open.result;
        if (!a->stream) {
            _wh_free_func(p, -1, TAG_PROMPT);
            return nullptr;
        }
    }
    p->stream = a->stream;
    if (a->mode && a->mode[0] == 'w') return p;  // a prompt file being built
    VellInfopktArgs g{};
    g.stream = p->stream;
    g.get_mode = 3;
    const char* rec = VellInfopktGet(&g);
    int length = rec ? le16(rec + 2) : 0;
    bool table = rec && le16(rec) == IP_PROMPT_TABLE && length >= kTableHead;
    if (table) {
        std::memcpy(p->head, rec, kTableHead);
        p->count = le32(reinterpret_cast<const uint8_t*>(rec) + 4);
        // The table is outside input: it holds no more entries than its record carries.
        table = p->count <= static_cast<uint32_t>((length - kTableHead) / kEntrySize);
    }
    if (table && p->count) {
        p->entries = static_cast<uint32_t*>(_wh_alloc_func(static_cast<int>(p->count * kEntrySize), -1, TAG_PROMPT_TABLE));
        if (p->entries) {
            for (uint32_t i = 0; i < 2 * p->count; ++i)
                p->entries[i] = le32(reinterpret_cast<const uint8_t*>(rec) + kTableHead + 4 * i);
        } else {
            fail(&a->result, APIERR_MEMORY);
        }
    } else if (!table) {
        fail(&a->result, has_result(g.result) ? g.result.code : APIERR_FILEFORMAT);
    }
    if (table && (p->entries || p->count == 0)) return p;
    VellInfopktArgs c{};
    c.stream = p->stream;
    if (!given) VellInfopktClose(&c);
    a->stream = given ? a->stream : nullptr;
    _wh_free_func(p, -1, TAG_PROMPT);
    return nullptr;
}

VELL_API int VellPromptClose(VellInfopktArgs* a) {
    auto* p = static_cast<VellPrompt*>(a->prompt);
    if (!p) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    VellInfopktArgs c{};
    c.stream = p->stream;
    int rc = VellInfopktClose(&c);
    a->result = c.result;
    if (p->entries) _wh_free_func(p->entries, -1, TAG_PROMPT_TABLE);
    _wh_free_func(p, -1, TAG_PROMPT);
    return rc;
}

VELL_API int VellPromptPlay(VellLine* line, VellSpeechArgs* a) {
    auto* p = static_cast<VellPrompt*>(a->prompt);
    if (!p) return end_play(line, a, a->coding);
    int i = a->prompt_index;
    if (i < 0 || static_cast<uint32_t>(i) >= p->count || p->entries[2 * i] == 0 || p->entries[2 * i + 1] == 0) {
        fail(&a->result, APIERR_BADPARAMETER);
        return -1;
    }
    VellInfopktArgs seek{};
    seek.stream = p->stream;
    seek.offset = static_cast<int32_t>(p->entries[2 * i + 1]);
    seek.whence = SEEK_SET;
    if (seek.offset < 0 || VellInfopktFseek(&seek) != 0) {
        fail(&a->result, APIERR_FILEIO);
        return -1;
    }
    VellInfopkt* saved = a->stream;
    a->stream = p->stream;
    int rc = VellSpeechPlay(line, a);
    a->stream = saved;
    return rc;
}
