// The entry points of interface version 3.7: each builds the current argument block from its
// positional arguments and the unit's compatibility record, calls the current operation and copies
// the results back into the caller's pointer arguments.
#include "kestra/src/compat.h"

#include "kestra/src/speech.h"

using namespace kestra;

VELL_DATA VellOldCompat _p_vell_old_compat[VELL_COMPAT_UNITS] = {};
VELL_DATA int32_t _p_vell_api_ver_compiled = 0;

CompatOps& kestra::compat_ops() {
    static CompatOps ops = {
#define VELL_COMPAT_OP(name) &::name,
        VELL_COMPAT_OPS(VELL_COMPAT_OP)
#undef VELL_COMPAT_OP
    };
    return ops;
}

namespace {

CompatOps& op() { return compat_ops(); }

// The unit's record; none for a unit outside the table.
VellOldCompat* record(const VellLine* line) {
    if (!line || line->unit < 0 || line->unit >= VELL_COMPAT_UNITS) return nullptr;
    return &_p_vell_old_compat[line->unit];
}

void trace_mask() { VellDebugModeSet(_p_vell_debug_mode); }

void copy_result(VellResult* out, const VellResult& r) {
    if (out) *out = r;
}

template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// The application's page report stands in as the line's page report for the length of one call.
class Bridge {
public:
    explicit Bridge(VellLine* line) : line_(line) {
        VellOldCompat* r = record(line);
        app_ = r ? r->page_report : nullptr;
        if (!app_) return;
        report_ = VellPageReport{};
        report_.pages = app_->pages;
        report_.bad_pages = app_->bad_pages;
        report_.first = app_->first;
        report_.last = app_->last;
        line_->Fax_result = &report_;
    }
    ~Bridge() {
        if (!app_) return;
        app_->pages = report_.pages;
        app_->bad_pages = report_.bad_pages;
        app_->first = report_.first;
        app_->last = report_.last;
        line_->Fax_result = nullptr;
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

private:
    VellLine* line_;
    VellPageReport37* app_ = nullptr;
    VellPageReport report_{};
};

// A fax block with the table's manual flags and confirm wait where the entry takes them.
struct Fax {
    VellFaxArgs a{};
    VellOldCompat* r;
    explicit Fax(VellLine* line) : r(record(line)) { trace_mask(); }
    Fax& manual_transmit() {
        if (r) a.xmit_manual = r->manual_transmit;
        return *this;
    }
    Fax& manual_receive() {
        if (r) a.rcv_manual = r->manual_receive;
        return *this;
    }
    Fax& confirm_wait() {
        if (r) a.confirm_wait = r->confirm_wait;
        return *this;
    }
};

int report_out(const VellFaxArgs& a, VellPageReport37* out) {
    if (out) {
        out->result = a.result;
        out->pages = a.report.pages;
        out->bad_pages = a.report.bad_pages;
        std::memcpy(out->remote_id, a.report.remote_id, sizeof out->remote_id);
        out->first = a.report.first;
        out->last = a.report.last;
    }
    return a.result.code;
}

int call_out(const VellLine* line, const VellCallArgs& a, VellCallInfo37* out) {
    if (out) {
        out->result = a.result;
        out->alert = line->Send_alert;
        out->call_type = a.call_type;
        std::memcpy(out->number, a.called_number, sizeof out->number);
    }
    return a.result.code;
}

VellSpeechArgs speech() {
    trace_mask();
    return VellSpeechArgs{};
}

// Play entries take the table's terminating digit.
void play_digit(VellLine* line, VellSpeechArgs* s) {
    VellOldCompat* r = record(line);
    if (r && r->term_digit != 255) {
        s->use_term_digit = 1;
        s->term_digit = r->term_digit;
    }
}

void record_digit(VellLine* line, const VellSpeechArgs& s) {
    if (VellOldCompat* r = record(line)) r->term_digit = static_cast<uint8_t>(s.term_digit);
}

void speech_params(VellSpeechArgs* s, int coding, int rate, int bps, int afe, int dfmt) {
    s->coding = coding;
    s->rate = rate;
    s->bps = bps;
    s->afe = afe;
    s->dfmt = dfmt;
}

VellInfopktArgs infopkt() {
    trace_mask();
    return VellInfopktArgs{};
}
VellTiffArgs tiff_block(VellTiff* tiff) {
    trace_mask();
    VellTiffArgs t{};
    t.tiff = tiff;
    return t;
}
VellT434Args t434(FILE* file, int user_arg) {
    trace_mask();
    VellT434Args t{};
    t.file = file;
    t.user_arg = user_arg;
    return t;
}
VellHistoryArgs history(FILE* file, int last) {
    trace_mask();
    VellHistoryArgs h{};
    h.file = file;
    h.last = last;
    h.print_chan = _p_vell_print_chan;
    h.consec_seq = _p_vell_consec_seq;
    h.dont_reduce_fifo = _p_vell_dont_reduce_fifo;
    h.continuous = _p_vell_continuous_output;
    return h;
}
VellLineArgs line_block() {
    trace_mask();
    return VellLineArgs{};
}
VellCallArgs call_block() {
    trace_mask();
    return VellCallArgs{};
}
VellToneArgs tone_block() {
    trace_mask();
    return VellToneArgs{};
}

}  // namespace

// ---- fax sessions

VELL_API void _37_VellFaxBeginRaw(VellLine* line, int station, int send, int receive, int resolution, int width,
                                  int bft_file, VellResult* result) {
    Fax f(line);
    f.manual_transmit().manual_receive();
    f.a.station = station, f.a.send = send, f.a.receive = receive, f.a.resolution = resolution, f.a.width = width;
    f.a.bft_file = bft_file;
    op().VellFaxBeginRaw(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API void _37_VellFaxBegin(VellLine* line, int station, VellInfopkt* send_stream, VellInfopkt* rcv_stream,
                               VellResult* result) {
    Fax f(line);
    f.manual_transmit().manual_receive();
    f.a.station = station, f.a.send_stream = send_stream, f.a.rcv_stream = rcv_stream;
    op().VellFaxBegin(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API void _37_VellFaxBeginTiff(VellLine* line, int station, VellTiff* send_tiff, VellTiff* rcv_tiff,
                                   VellResult* result) {
    Fax f(line);
    f.manual_transmit().manual_receive();
    f.a.station = station, f.a.send_tiff = send_tiff, f.a.rcv_tiff = rcv_tiff;
    op().VellFaxBeginTiff(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxPoll(VellLine* line, int station, VellInfopkt* send_stream, VellInfopkt* rcv_stream,
                             char* local_id, VellPageReport37* report) {
    Fax f(line);
    f.manual_transmit().manual_receive();
    f.a.station = station, f.a.send_stream = send_stream, f.a.rcv_stream = rcv_stream, f.a.local_id = local_id;
    op().VellFaxPoll(line, &f.a);
    return report_out(f.a, report);
}

VELL_API void _37_VellFaxBeginSend(VellLine* line, VellResult* result, VellInfopkt* send_stream) {
    Fax f(line);
    f.a.send_stream = send_stream;
    op().VellFaxBeginSend(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxBeginSendRaw(VellLine* line, int resolution, int width, int bft_file) {
    Fax f(line);
    f.manual_transmit();
    f.a.resolution = resolution, f.a.width = width, f.a.bft_file = bft_file;
    return op().VellFaxBeginSendRaw(line, &f.a);
}

VELL_API void _37_VellFaxBeginSendTiff(VellLine* line, VellTiff* send_tiff, VellResult* result) {
    Fax f(line);
    f.manual_transmit();
    f.a.send_tiff = send_tiff;
    op().VellFaxBeginSendTiff(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxBeginReceive(VellLine* line) {
    Fax f(line);
    f.manual_receive();
    return op().VellFaxBeginReceive(line, &f.a);
}

VELL_API int _37_VellFaxSend(VellLine* line, VellInfopkt* send_stream, char* local_id, VellPageReport37* report) {
    Fax f(line);
    f.manual_transmit();
    f.a.send_stream = send_stream, f.a.local_id = local_id;
    op().VellFaxSend(line, &f.a);
    return report_out(f.a, report);
}

VELL_API int _37_VellFaxReceive(VellLine* line, VellInfopkt* rcv_stream, char* local_id, VellPageReport37* report) {
    Fax f(line);
    f.manual_receive();
    f.a.rcv_stream = rcv_stream, f.a.local_id = local_id;
    op().VellFaxReceive(line, &f.a);
    return report_out(f.a, report);
}

VELL_API void _37_VellFaxT30Params(VellLine* line, int rate, int scan) {
    trace_mask();
    VellT30Args t{};
    t.rate = rate, t.scan = scan;
    Bridge b(line);
    op().VellFaxT30Params(line, &t);
}

VELL_API int _37_VellFaxOverlay(VellLine* line, int overlay, int overlay_mode) {
    Fax f(line);
    f.a.overlay = overlay, f.a.overlay_mode = overlay_mode;
    return op().VellFaxOverlay(line, &f.a);
}

VELL_API void _37_VellFaxSpace(VellLine* line, int space_lines, int space_mode, VellResult* result) {
    Fax f(line);
    f.a.space_lines = space_lines, f.a.space_mode = space_mode;
    Bridge b(line);
    op().VellFaxSpace(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxSendPageDCX(VellLine* line, FILE* dcx_file, VellResult* result) {
    Fax f(line);
    f.a.dcx_file = dcx_file;
    Bridge b(line);
    int rc = op().VellFaxSendPageDCX(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxNextPageDCX(VellLine* line, FILE* dcx_file, int first_page, VellResult* result) {
    Fax f(line);
    f.confirm_wait();
    f.a.dcx_file = dcx_file, f.a.first_page = first_page;
    Bridge b(line);
    int rc = op().VellFaxNextPageDCX(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxRcvPageDCX(VellLine* line, FILE* dcx_file, VellResult* result) {
    Fax f(line);
    f.a.dcx_file = dcx_file;
    Bridge b(line);
    int rc = op().VellFaxRcvPageDCX(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellDataFSK(VellLine* line, char* data) {
    Fax f(line);
    f.a.data = data;
    return op().VellDataFSK(line, &f.a);
}

VELL_API int _37_VellFaxAbort(VellLine* line) {
    Fax f(line);
    return op().VellFaxAbort(line, &f.a);
}

VELL_API void _37_VellFaxSetNSF(VellLine* line, int nsf_kind, char* data, int data_len) {
    Fax f(line);
    f.a.nsf_kind = nsf_kind, f.a.data = data, f.a.data_len = data_len;
    Bridge b(line);
    op().VellFaxSetNSF(line, &f.a);
}

VELL_API void _37_VellFaxSetSubPwdSep(VellLine* line, int subpwdsep_kind, char* data) {
    Fax f(line);
    f.a.subpwdsep_kind = subpwdsep_kind, f.a.data = data;
    Bridge b(line);
    op().VellFaxSetSubPwdSep(line, &f.a);
}

VELL_API void _37_VellFaxTurnaround(VellLine* line, int turnaround) {
    Fax f(line);
    f.a.turnaround = turnaround;
    Bridge b(line);
    op().VellFaxTurnaround(line, &f.a);
}

VELL_API int _37_VellFaxT30Holdup(VellLine* line, int holdup_mode, VellHoldupFunc holdup_func, int holdup_arg) {
    Fax f(line);
    f.a.holdup_mode = holdup_mode, f.a.holdup_func = holdup_func, f.a.holdup_arg = holdup_arg;
    return op().VellFaxT30Holdup(line, &f.a);
}

VELL_API void _37_VellFaxSetModeSwitch(VellLine* line, int mode_switch, VellResult* result) {
    Fax f(line);
    f.a.mode_switch = mode_switch;
    op().VellFaxSetModeSwitch(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API void _37_VellFaxCheckModeSwitch(VellLine* line) {
    Fax f(line);
    Bridge b(line);
    op().VellFaxCheckModeSwitch(line, &f.a);
}

VELL_API void _37_VellFaxSendData(VellLine* line, char* data, int data_len, int data_fmt, VellResult* result) {
    Fax f(line);
    f.a.data = data, f.a.data_len = data_len, f.a.data_fmt = data_fmt;
    Bridge b(line);
    op().VellFaxSendData(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxReceiveData(VellLine* line, char* data, int data_len, int* resolution, int* width,
                                    int* more_pages, VellResult* result) {
    Fax f(line);
    f.a.data = data, f.a.data_len = data_len;
    Bridge b(line);
    int rc = op().VellFaxReceiveData(line, &f.a);
    put(resolution, static_cast<int>(f.a.resolution));
    put(width, static_cast<int>(f.a.width));
    put(more_pages, static_cast<int>(f.a.more_pages));
    copy_result(result, f.a.result);
    return rc;
}

VELL_API void _37_VellFaxSendFile(VellLine* line, char* file, int data_fmt, VellResult* result) {
    Fax f(line);
    f.a.file = file, f.a.dcx_file = reinterpret_cast<FILE*>(file), f.a.data_fmt = data_fmt;
    if (f.r && f.r->open_file) {
        f.a.use_open_file = 1;
        f.a.file_len = f.r->open_file;
        f.r->open_file = 0;
    }
    Bridge b(line);
    op().VellFaxSendFile(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API void _37_VellFaxReceiveFile(VellLine* line, char* file, int* resolution, int* width, int* more_pages,
                                     VellResult* result) {
    Fax f(line);
    f.a.file = file, f.a.dcx_file = reinterpret_cast<FILE*>(file);
    if (f.r && f.r->open_file) {
        f.a.use_open_file = 1;
        f.r->open_file = 0;
    }
    Bridge b(line);
    op().VellFaxReceiveFile(line, &f.a);
    put(resolution, static_cast<int>(f.a.resolution));
    put(width, static_cast<int>(f.a.width));
    put(more_pages, static_cast<int>(f.a.more_pages));
    copy_result(result, f.a.result);
}

VELL_API void _37_VellFaxNextPageRaw(VellLine* line, int resolution, int width, int bft_file) {
    Fax f(line);
    f.confirm_wait();
    f.a.resolution = resolution, f.a.width = width, f.a.bft_file = bft_file;
    Bridge b(line);
    op().VellFaxNextPageRaw(line, &f.a);
}

// The first argument of the earlier interface is not read.
VELL_API int _37_VellFaxEndOfDocument(VellLine* line, int, VellResult* result) {
    Fax f(line);
    f.confirm_wait();
    Bridge b(line);
    int rc = op().VellFaxEndOfDocument(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxEndReception(VellLine* line, VellResult* result) {
    Fax f(line);
    Bridge b(line);
    int rc = op().VellFaxEndReception(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API void _37_VellFaxHeader(VellLine* line, int hdr_font, int hdr_mode, char* hdr_format) {
    Fax f(line);
    f.a.hdr_font = hdr_font, f.a.hdr_mode = hdr_mode, f.a.hdr_format = hdr_format;
    Bridge b(line);
    op().VellFaxHeader(line, &f.a);
}

VELL_API void _37_VellFaxPageParams(VellLine* line, int p1, int p2, int p3, int p4, int p5, int p6, int p7) {
    trace_mask();
    VellPageArgs p{};
    int v[7] = {p1, p2, p3, p4, p5, p6, p7};
    for (int i = 0; i < 7; ++i) p.p[i] = v[i];
    Bridge b(line);
    op().VellFaxPageParams(line, &p);
}

VELL_API void _37_VellFaxStripParams(VellLine* line, int format, int resolution, int width, int a1, int a2, int a3,
                                     int a4, int a5) {
    trace_mask();
    VellStripArgs s{};
    s.format = format, s.resolution = resolution, s.width = width;
    s.s20 = a1, s.s24 = a2, s.s28 = a3, s.eof = a4, s.s36 = a5;
    Bridge b(line);
    op().VellFaxStripParams(line, &s);
}

VELL_API void _37_VellFaxGetRemoteInfo(VellLine* line, VellRemoteInfo37* info) {
    Fax f(line);
    Bridge b(line);
    op().VellFaxGetRemoteInfo(line, &f.a);
    if (!info) return;
    info->result = f.a.result;
    std::memcpy(info->remote_id, f.a.remote.remote_id, sizeof info->remote_id);
    std::memcpy(info->nsf_nss_frame, f.a.remote.nsf_nss_frame, sizeof info->nsf_nss_frame);
    std::memcpy(info->subaddress, f.a.remote.subaddress, sizeof info->subaddress);
    std::memcpy(info->password, f.a.remote.password, sizeof info->password);
    std::memcpy(info->selective_polling, f.a.remote.selective_polling, sizeof info->selective_polling);
    info->resolution = line->Dcs[DCS_RESOLUTION];
}

VELL_API void _37_VellFaxWaitForTraining(VellLine* line, VellResult* result) {
    Fax f(line);
    Bridge b(line);
    op().VellFaxWaitForTraining(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxReceivePage(VellLine* line, VellInfopkt* rcv_stream, VellResult* result) {
    Fax f(line);
    f.a.rcv_stream = rcv_stream;
    Bridge b(line);
    int rc = op().VellFaxReceivePage(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API void _37_VellFaxReceivePages(VellLine* line, VellInfopkt* rcv_stream, VellResult* result) {
    Fax f(line);
    f.a.rcv_stream = rcv_stream;
    Bridge b(line);
    op().VellFaxReceivePages(line, &f.a);
    copy_result(result, f.a.result);
}

VELL_API int _37_VellFaxSetReceiveFmt(VellLine* line, int data_fmt) {
    Fax f(line);
    f.a.data_fmt = data_fmt;
    return op().VellFaxSetReceiveFmt(line, &f.a);
}

VELL_API int _37_VellFaxNextPageTiff(VellLine* line, VellTiff* send_tiff, int first_page, VellResult* result) {
    Fax f(line);
    f.confirm_wait();
    f.a.send_tiff = send_tiff, f.a.first_page = first_page;
    Bridge b(line);
    int rc = op().VellFaxNextPageTiff(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxSendPageTiff(VellLine* line, VellTiff* send_tiff, VellResult* result) {
    Fax f(line);
    f.a.send_tiff = send_tiff;
    Bridge b(line);
    int rc = op().VellFaxSendPageTiff(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxRcvPageTiff(VellLine* line, VellTiff* rcv_tiff, VellResult* result, VellTiffTag* rcv_tags,
                                    int rcv_tag_count) {
    Fax f(line);
    f.a.rcv_tiff = rcv_tiff, f.a.rcv_tags = rcv_tags, f.a.rcv_tag_count = rcv_tag_count;
    Bridge b(line);
    int rc = op().VellFaxRcvPageTiff(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxSendPage(VellLine* line, VellInfopkt* send_stream, VellResult* result) {
    Fax f(line);
    f.a.send_stream = send_stream;
    Bridge b(line);
    int rc = op().VellFaxSendPage(line, &f.a);
    copy_result(result, f.a.result);
    return rc;
}

VELL_API int _37_VellFaxNextPage(VellLine* line, VellInfopkt* send_stream) {
    Fax f(line);
    f.a.send_stream = send_stream;
    Bridge b(line);
    return op().VellFaxNextPage(line, &f.a);
}

VELL_API int _37_VellFaxDownloadFont(VellLine* line, char* file, int font) {
    Fax f(line);
    f.a.file = file, f.a.font = font;
    return op().VellFaxDownloadFont(line, &f.a);
}

VELL_API int _37_VellFaxDownloadFontData(VellLine* line, char* data, int data_len, int font) {
    Fax f(line);
    f.a.data = data, f.a.data_len = data_len, f.a.font = font;
    return op().VellFaxDownloadFontData(line, &f.a);
}

VELL_API int _37_VellFaxSetLocalId(VellLine* line, char* local_id) {
    Fax f(line);
    f.a.local_id = local_id;
    return op().VellFaxSetLocalId(line, &f.a);
}

// ---- infopacket streams and prompts

VELL_API VellInfopkt* _37_VellInfopktOpen(char* path, char* mode) {
    VellInfopktArgs a = infopkt();
    a.path = path, a.mode = mode;
    if (mode && mode[0] == 'F' && mode[1] == '\0') {
        a.use_file = 1;
        a.file_ptr = reinterpret_cast<FILE*>(path);
        a.path = nullptr;
    }
    return op().VellInfopktOpen(&a);
}

VELL_API VellInfopkt* _37_VellInfopktOpenMem(char* mem, int mem_size) {
    VellInfopktArgs a = infopkt();
    a.mem = mem, a.mem_size = mem_size;
    return op().VellInfopktOpenMem(&a);
}

VELL_API int _37_VellInfopktFtell(VellInfopkt* stream) {
    VellInfopktArgs a = infopkt();
    a.stream = stream;
    return op().VellInfopktFtell(&a);
}

VELL_API int _37_VellInfopktClose(VellInfopkt* stream) {
    VellInfopktArgs a = infopkt();
    a.stream = stream;
    return op().VellInfopktClose(&a);
}

VELL_API int _37_VellInfopktFseek(VellInfopkt* stream, int offset, int whence) {
    VellInfopktArgs a = infopkt();
    a.stream = stream, a.offset = offset, a.whence = whence;
    return op().VellInfopktFseek(&a);
}

VELL_API char* _37_VellInfopktGet(VellInfopkt* stream, int get_mode) {
    VellInfopktArgs a = infopkt();
    a.stream = stream, a.get_mode = get_mode;
    return op().VellInfopktGet(&a);
}

VELL_API int _37_VellInfopktUnget(VellInfopkt* stream, char* packet) {
    VellInfopktArgs a = infopkt();
    a.stream = stream, a.packet = packet;
    return op().VellInfopktUnget(&a);
}

VELL_API int _37_VellInfopktPut(VellInfopkt* stream, char* packet) {
    VellInfopktArgs a = infopkt();
    a.stream = stream, a.packet = packet;
    return op().VellInfopktPut(&a);
}

VELL_API int _37_VellInfopktUser(VellInfopkt* stream, VellInfopktUserFunc user_func, int user_arg) {
    VellInfopktArgs a = infopkt();
    a.stream = stream, a.user_func = user_func, a.user_arg = user_arg;
    return op().VellInfopktUser(&a);
}

VELL_API void* _37_VellPromptOpen(char* path, char* mode) {
    VellInfopktArgs a = infopkt();
    a.path = path, a.mode = mode;
    if (!mode) {
        a.use_file = 1;
        a.file_ptr = reinterpret_cast<FILE*>(path);
        a.path = nullptr;
    }
    return op().VellPromptOpen(&a);
}

VELL_API int _37_VellPromptClose(void* prompt) {
    VellInfopktArgs a = infopkt();
    a.prompt = prompt;
    return op().VellPromptClose(&a);
}

// ---- speech

VELL_API void _37_VellPromptPlay(VellLine* line, void* prompt, int prompt_index, VellStopFunc stop_func, int stop_arg,
                                 VellResult* result) {
    VellSpeechArgs s = speech();
    s.prompt = prompt, s.prompt_index = prompt_index, s.stop_func = stop_func, s.stop_arg = stop_arg;
    op().VellPromptPlay(line, &s);
    copy_result(result, s.result);
}

VELL_API int _37_VellSpeechModify(VellLine* line, int modify) {
    VellSpeechArgs s = speech();
    s.modify = modify;
    return op().VellSpeechModify(line, &s);
}

VELL_API void _37_VellSpeechPlayData(VellLine* line, char* data, int data_len, int coding, int rate, int bps, int afe,
                                     int dfmt, VellStopFunc stop_func, int stop_arg, VellResult* result) {
    VellSpeechArgs s = speech();
    s.data = data, s.data_len = data_len, s.stop_func = stop_func, s.stop_arg = stop_arg;
    speech_params(&s, coding, rate, bps, afe, dfmt);
    play_digit(line, &s);
    op().VellSpeechPlayData(line, &s);
    copy_result(result, s.result);
}

VELL_API void _37_VellSpeechPlayFile(VellLine* line, char* file, int coding, int rate, int bps, int afe, int dfmt,
                                     VellStopFunc stop_func, int stop_arg, VellResult* result) {
    VellSpeechArgs s = speech();
    s.file = file, s.stop_func = stop_func, s.stop_arg = stop_arg;
    speech_params(&s, coding, rate, bps, afe, dfmt);
    play_digit(line, &s);
    if (VellOldCompat* r = record(line); r && r->open_file) {
        s.chained = 1;
        r->open_file = 0;
    }
    op().VellSpeechPlayFile(line, &s);
    copy_result(result, s.result);
}

VELL_API void _37_VellSpeechPlay(VellLine* line, VellInfopkt* stream, VellStopFunc stop_func, int stop_arg,
                                 VellResult* result) {
    VellSpeechArgs s = speech();
    s.stream = stream, s.stop_func = stop_func, s.stop_arg = stop_arg;
    op().VellSpeechPlay(line, &s);
    copy_result(result, s.result);
}

VELL_API int _37_VellSpeechRecordData(VellLine* line, char* data, int data_len, int coding, int rate, int bps, int afe,
                                      int dfmt, int silence_time, int silence_detect, VellStopFunc stop_func, int stop_arg,
                                      VellResult* result) {
    VellSpeechArgs s = speech();
    s.data = data, s.data_len = data_len, s.silence_time = silence_time, s.silence_detect = silence_detect;
    s.stop_func = stop_func, s.stop_arg = stop_arg;
    speech_params(&s, coding, rate, bps, afe, dfmt);
    if (VellOldCompat* r = record(line)) {
        s.max_time = r->record_time;
        r->record_time = 0;
    }
    int rc = op().VellSpeechRecordData(line, &s);
    record_digit(line, s);
    copy_result(result, s.result);
    return rc;
}

VELL_API void _37_VellSpeechRecordFile(VellLine* line, char* file, int coding, int rate, int bps, int afe, int dfmt,
                                       int max_time, int silence_time, int silence_detect, VellStopFunc stop_func,
                                       int stop_arg, VellResult* result) {
    VellSpeechArgs s = speech();
    s.file = file, s.max_time = max_time, s.silence_time = silence_time, s.silence_detect = silence_detect;
    s.stop_func = stop_func, s.stop_arg = stop_arg;
    speech_params(&s, coding, rate, bps, afe, dfmt);
    op().VellSpeechRecordFile(line, &s);
    record_digit(line, s);
    copy_result(result, s.result);
}

VELL_API void _37_VellSpeechRecord(VellLine* line, VellInfopkt* stream, int coding, int rate, int bps, int afe,
                                   int dfmt, int max_time, int silence_time, int silence_detect, VellStopFunc stop_func,
                                   int stop_arg, VellResult* result) {
    VellSpeechArgs s = speech();
    s.stream = stream, s.max_time = max_time, s.silence_time = silence_time, s.silence_detect = silence_detect;
    s.stop_func = stop_func, s.stop_arg = stop_arg;
    speech_params(&s, coding, rate, bps, afe, dfmt);
    op().VellSpeechRecord(line, &s);
    copy_result(result, s.result);
}

// ---- T.434, TIFF and history

VELL_API const char* _37_VellT434TagName(int tag) {
    VellT434Args a = t434(nullptr, 0);
    a.tag = tag;
    return op().VellT434TagName(&a);
}

VELL_API int _37_VellT434ParseFile(FILE* file, VellT434ParseFunc parse_func, int user_arg) {
    VellT434Args a = t434(file, user_arg);
    a.parse_func = parse_func;
    return op().VellT434ParseFile(&a);
}

VELL_API int _37_VellT434EmitFile(FILE* file, VellT434EmitFunc emit_func, int user_arg) {
    VellT434Args a = t434(file, user_arg);
    a.emit_func = emit_func;
    return op().VellT434EmitFile(&a);
}

VELL_API VellTiff* _37_VellTiffOpen(char* path, char* mode) {
    VellTiffArgs t = tiff_block(nullptr);
    t.path = path, t.mode = mode;
    return op().VellTiffOpen(&t);
}

VELL_API int _37_VellTiffClose(VellTiff* tiff) {
    VellTiffArgs t = tiff_block(tiff);
    return op().VellTiffClose(&t);
}

VELL_API int _37_VellTiffReadIFD(VellTiff* tiff, VellTiffTagFunc tag_func, int tag_arg) {
    VellTiffArgs t = tiff_block(tiff);
    t.tag_func = tag_func, t.tag_arg = tag_arg;
    return op().VellTiffReadIFD(&t);
}

VELL_API int _37_VellTiffReadImage(VellTiff* tiff, char* buf, int len) {
    VellTiffArgs t = tiff_block(tiff);
    t.buf = buf, t.len = len;
    return op().VellTiffReadImage(&t);
}

VELL_API int _37_VellTiffWriteImage(VellTiff* tiff, char* buf, int len) {
    VellTiffArgs t = tiff_block(tiff);
    t.buf = buf, t.len = len;
    return op().VellTiffWriteImage(&t);
}

VELL_API int _37_VellTiffReadVertRes(VellTiff* tiff, VellTiffTag* yres_tag) {
    VellTiffArgs t = tiff_block(tiff);
    t.yres_tag = yres_tag;
    return op().VellTiffReadRes(&t);
}

VELL_API int _37_VellTiffWriteIFD(VellTiff* tiff, VellTiffTag* ifd_out) {
    VellTiffArgs t = tiff_block(tiff);
    t.ifd_out = ifd_out;
    return op().VellTiffWriteIFD(&t);
}

VELL_API int _37_VellTiffWriteVertRes(VellTiff* tiff, int vres) {
    VellTiffArgs t = tiff_block(tiff);
    t.vres = vres;
    op().VellTiffWriteRes(&t);
    return t.yres_offset;
}

VELL_API void _37_vell_dump_history_unit(int unit, FILE* file, int last) {
    VellHistoryArgs h = history(file, last);
    h.unit = unit;
    op().VellHistoryDumpUnit(&h);
}

VELL_API void _37_vell_dump_history(int* unit, FILE* file, int last) {
    VellHistoryArgs h = history(file, last);
    op().VellHistoryDump(unit, &h);
}

VELL_API void _37_vell_dump_history_all(FILE* file, int last) {
    VellHistoryArgs h = history(file, last);
    op().VellHistoryDumpAll(&h);
}

VELL_API void _37_vell_clear_history_unit(int unit) {
    VellHistoryArgs h = history(nullptr, 0);
    h.unit = unit;
    op().VellHistoryClearUnit(&h);
}

VELL_API void _37_vell_clear_history(int* unit) {
    VellHistoryArgs h = history(nullptr, 0);
    op().VellHistoryClear(unit, &h);
}

VELL_API void _37_vell_clear_history_all(void) {
    VellHistoryArgs h = history(nullptr, 0);
    op().VellHistoryClearAll(&h);
}

// ---- lines

VELL_API void _37_VellLineInterruptLimit(VellLine* line, int value) {
    VellLineArgs a = line_block();
    a.unit = value;
    op().VellLineInterruptLimit(line, &a);
}

VELL_API void _37_VellLineAlert(int unit) {
    VellLineArgs a = line_block();
    a.unit = unit;
    op().VellLineAlert(&a);
}

VELL_API VellLine* _37_VellLineAttach(int unit) {
    VellLineArgs a = line_block();
    a.unit = unit;
    return op().VellLineAttach(&a);
}

VELL_API void _37_VellLineDetach(VellLine* line) {
    VellLineArgs a = line_block();
    op().VellLineDetach(line, &a);
}

VELL_API int _37_VellLineReset(VellLine* line, char* file) {
    VellOldCompat* r = record(line);
    if (r) {
        *r = VellOldCompat{};
        r->term_digit = 255;
    }
    VellLineArgs a = line_block();
    if (!file)
        a.use_defaults = 1;
    else if (*file)
        a.file = file;
    int rc = op().VellLineReset(line, &a);
    if (r) r->reset_status = static_cast<int32_t>(line->Reset_status);
    return rc;
}

VELL_API char* _37_VellLinesAvail(void) {
    VellLineArgs a = line_block();
    return op().VellLinesAvail(&a);
}

VELL_API int _37_VellLineInfo(int unit, int* line_type, int* port) {
    VellLineArgs a = line_block();
    a.unit = unit;
    int rc = op().VellLineInfo(&a);
    put(line_type, static_cast<int>(a.line_type));
    put(port, static_cast<int>(a.port));
    return rc;
}

VELL_API int _37_VellLineConfig(VellLine* line, char* config_line) {
    VellLineArgs a = line_block();
    a.config_line = config_line;
    int rc = op().VellLineConfig(line, &a);
    if (VellOldCompat* r = record(line)) r->reset_status = static_cast<int32_t>(a.reset_status);
    return rc;
}

VELL_API int _37_VellLineDigitalInit(VellLine* line, char* file) {
    VellLineArgs a = line_block();
    a.file = file;
    return op().VellLineDigitalInit(line, &a);
}

VELL_API int _37_VellLineDigitalInitData(VellLine* line, int b1, int b2, int b3, int b4, int b5, int b6, int u1, int u2,
                                         int u3, int u4) {
    VellLineArgs a = line_block();
    int v[10] = {b1, b2, b3, b4, b5, b6, u1, u2, u3, u4};
    for (int i = 0; i < 10; ++i) a.digital[i] = v[i];
    return op().VellLineDigitalInitData(line, &a);
}

VELL_API int _37_VellDownload(VellLine* line, char* file, int kind, uint8_t* reply, VellResult* result) {
    trace_mask();
    VellDownloadArgs d{};
    d.file = file, d.kind = kind;
    int rc = op().VellDownload(line, &d);
    if (reply) std::memcpy(reply, d.reply, sizeof d.reply);
    copy_result(result, d.result);
    return rc;
}

VELL_API int _37_VellDownloadData(VellLine* line, char* data, int length, int kind, uint8_t* reply,
                                  VellResult* result) {
    trace_mask();
    VellDownloadArgs d{};
    d.data = data, d.length = length, d.kind = kind;
    int rc = op().VellDownloadData(line, &d);
    if (reply) std::memcpy(reply, d.reply, sizeof d.reply);
    copy_result(result, d.result);
    return rc;
}

// ---- calls

VELL_API int _37_VellLineDialString(VellLine* line, char* dial_string) {
    VellCallArgs a = call_block();
    a.dial_string = dial_string;
    return op().VellLineDialString(line, &a);
}

// Argument 3 of the earlier interface is not read.
VELL_API int _37_VellLineOriginateCall(VellLine* line, char* dial_string, int cp_mode, int, VellCallInfo37* info,
                                       VellAbortFunc abort_func, int abort_arg) {
    VellCallArgs a = call_block();
    a.dial_string = dial_string, a.cp_mode = cp_mode, a.abort_func = abort_func, a.abort_arg = abort_arg;
    op().VellLineOriginateCall(line, &a);
    return call_out(line, a, info);
}

VELL_API int _37_VellLineOrigCallDB(VellLine* line, char* dial_string, int cp_mode, int, VellCallInfo37* info,
                                    VellAbortFunc abort_func, int abort_arg, char* db_file, char* number, int* wait,
                                    int* reason) {
    VellCallArgs a = call_block();
    a.dial_string = dial_string, a.cp_mode = cp_mode, a.abort_func = abort_func, a.abort_arg = abort_arg;
    a.db_file = db_file, a.number = number;
    op().VellLineOrigCallDB(line, &a);
    put(wait, static_cast<int>(a.wait));
    put(reason, static_cast<int>(a.reason));
    return call_out(line, a, info);
}

VELL_API int _37_VellLineCallProgressEnable(VellLine* line, int cp_mode, int cp_param) {
    VellCallArgs a = call_block();
    a.cp_mode = cp_mode, a.cp_param = cp_param;
    return op().VellLineCallProgressEnable(line, &a);
}

VELL_API int _37_VellLineCallProgressDisable(VellLine* line) {
    VellCallArgs a = call_block();
    return op().VellLineCallProgressDisable(line, &a);
}

VELL_API void _37_VellLineAnswer(VellLine* line) {
    VellCallArgs a = call_block();
    op().VellLineAnswer(line, &a);
}

VELL_API void _37_VellLoopCurrentDetectEnable(VellLine* line) {
    VellCallArgs a = call_block();
    op().VellLoopCurrentDetectEnable(line, &a);
}

VELL_API void _37_VellLoopCurrentDetectDsbl(VellLine* line) {
    VellCallArgs a = call_block();
    op().VellLoopCurrentDetectDisable(line, &a);
}

VELL_API int _37_VellLineWaitForCall(VellLine* line, int timeout, VellCallInfo37* info) {
    VellCallArgs a = call_block();
    a.timeout = timeout;
    op().VellLineWaitForCall(line, &a);
    return call_out(line, a, info);
}

VELL_API void _37_VellLineTerminateCall(VellLine* line, VellResult* result) {
    VellCallArgs a = call_block();
    op().VellLineTerminateCall(line, &a);
    copy_result(result, a.result);
}

VELL_API int _37_VellDataCP(VellLine* line, int* cp_class, int* cp_code) {
    VellCallArgs a = call_block();
    int rc = op().VellDataCP(line, &a);
    put(cp_class, static_cast<int>(a.cp_class));
    put(cp_code, static_cast<int>(a.cp_code));
    return rc;
}

VELL_API int _37_VellDialDBUpdate(VellLine* line, char* db_file, char* number, void* call_result) {
    VellCallArgs a = call_block();
    a.db_file = db_file, a.number = number, a.call_result = call_result;
    return op().VellDialDBUpdate(line, &a);
}

VELL_API int _37_VellDialDBCheck(VellLine* line, char* db_file, char* number, int* wait, int* reason) {
    VellCallArgs a = call_block();
    a.db_file = db_file, a.number = number;
    int rc = op().VellDialDBCheck(line, &a);
    put(wait, static_cast<int>(a.wait));
    put(reason, static_cast<int>(a.reason));
    return rc;
}

VELL_API int _37_VellDialDBList(char* db_file, int (*list_func)(const char*, int), int abort_arg) {
    VellCallArgs a = call_block();
    a.db_file = db_file, a.list_func = list_func, a.abort_arg = abort_arg;
    return op().VellDialDBList(&a);
}

// ---- tones

VELL_API int _37_VellTonePlay(VellLine* line, int tone, int timeout, int tone_kind) {
    VellToneArgs t = tone_block();
    t.tone = tone, t.timeout = timeout, t.tone_kind = tone_kind;
    return op().VellTonePlay(line, &t);
}

VELL_API int _37_VellTonePlayBeep(VellLine* line, int beep_tone, int timeout, int beep_level) {
    VellToneArgs t = tone_block();
    t.beep_tone = beep_tone, t.timeout = timeout, t.beep_level = beep_level;
    return op().VellTonePlayBeep(line, &t);
}

VELL_API int _37_VellCPGen(VellLine* line, int cp_gen) {
    VellToneArgs t = tone_block();
    t.cp_gen = cp_gen;
    return op().VellCPGen(line, &t);
}

VELL_API int _37_VellCPGenAdv(VellLine* line, int cp_gen_adv1, int cp_gen_adv2) {
    VellToneArgs t = tone_block();
    t.cp_gen_adv1 = cp_gen_adv1, t.cp_gen_adv2 = cp_gen_adv2;
    return op().VellCPGenAdv(line, &t);
}

VELL_API int _37_VellToneDetectEnable(VellLine* line, int detect_mode) {
    VellToneArgs t = tone_block();
    t.detect_mode = detect_mode;
    return op().VellToneDetectEnable(line, &t);
}

VELL_API int _37_VellToneDetectDisable(VellLine* line) {
    VellToneArgs t = tone_block();
    return op().VellToneDetectDisable(line, &t);
}

VELL_API void _37_VellToneFlush(VellLine* line) {
    VellToneArgs t = tone_block();
    op().VellToneFlush(line, &t);
}

VELL_API int _37_VellToneGet(VellLine* line, int timeout, VellResult* result) {
    VellToneArgs t = tone_block();
    t.timeout = timeout;
    if (VellOldCompat* r = record(line)) t.stop_on_cp = r->stop_on_cp;
    int rc = op().VellToneGet(line, &t);
    copy_result(result, t.result);
    return rc;
}

VELL_API void _37_VellToneUnget(VellLine* line, int tone) {
    VellToneArgs t = tone_block();
    t.tone = tone;
    op().VellToneUnget(line, &t);
}

VELL_API int _37_VellTonePeek(VellLine* line) {
    VellToneArgs t = tone_block();
    if (VellOldCompat* r = record(line)) t.stop_on_cp = r->stop_on_cp;
    return op().VellTonePeek(line, &t);
}

VELL_API int _37_vell_set_debug_mode(int mask) {
    int previous = _p_vell_debug_mode;
    _p_vell_debug_mode = mask;
    VellDebugModeSet(mask);
    return previous;
}
