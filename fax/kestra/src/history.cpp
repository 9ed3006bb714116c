// The driver's history of each channel, decoded into readable lines, and clearing it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

// Settings of the history dump's caller (the older interface reads them).
extern "C" {
VELL_DATA int32_t _p_vell_print_chan = 0;
VELL_DATA int32_t _p_vell_consec_seq = 0;
VELL_DATA int32_t _p_vell_dont_reduce_fifo = 0;
VELL_DATA int32_t _p_vell_continuous_output = 0;
}

namespace {

constexpr int kUnits = 96;
constexpr int kEntrySize = 16;

// Which request of the dump failed: fetching the rings for a dump, or following the ring afterwards.
enum class Fetch { Dump, Follow };

void trace_failure(Fetch fetch) {
    int e = errno;
    if (fetch == Fetch::Follow)
        trace_always(nullptr, "GET_HISTORY: %s", errno_text(e));
    else
        trace_always(nullptr, "ioctl GETHISTORY: %s", errno_text(e));
}

struct Entry {
    uint64_t time;
    uint16_t v, w, code, seq;
    const uint8_t* slice;  // count byte and data; null when there is no data ring
    int slice_size;
    int unit;
};

struct Rings {
    WfaxHistoryRequest h{};
    std::vector<uint8_t> entries, data;
    int count() const { return static_cast<int>(entries.size() / kEntrySize); }
    Entry entry(int i, int unit) const {
        const uint8_t* e = entries.data() + i * kEntrySize;
        Entry x{};
        for (int b = 7; b >= 0; --b) x.time = x.time << 8 | e[b];
        x.v = static_cast<uint16_t>(e[8] | e[9] << 8);
        x.w = static_cast<uint16_t>(e[10] | e[11] << 8);
        x.code = static_cast<uint16_t>(e[12] | e[13] << 8);
        x.seq = static_cast<uint16_t>(e[14] | e[15] << 8);
        int slice = count() ? static_cast<int>(data.size()) / count() : 0;
        x.slice = slice ? data.data() + i * slice : nullptr;
        x.slice_size = slice;
        x.unit = unit;
        return x;
    }
};

void now_text(char (&out)[32]) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    format_to(out, "%s %s %2d %02d:%02d:%02d %d", kDays[t.wDayOfWeek % 7], kMonths[(t.wMonth + 11) % 12], t.wDay,
              t.wHour, t.wMinute, t.wSecond, t.wYear);
}

// Asks for the sizes, then for both rings; false with the failure printed.
bool fetch_rings(int fd, int unit, VellHistoryArgs* h, Rings* r, Fetch fetch) {
    r->h = WfaxHistoryRequest{};
    r->h.unit = static_cast<int16_t>(unit);
    if (wfax_ioctl(fd, WFAX_GETHISTORY, &r->h) != 0) {
        trace_failure(fetch);
        return false;
    }
    if (r->h.entries_size < 0 || r->h.entries_size % kEntrySize || r->h.data_size < 0 || r->h.entries_size > 1 << 20 ||
        r->h.data_size > 1 << 22) {
        std::fprintf(h->file, "inconsistant history structure\n");
        return false;
    }
    try {
        r->entries.assign(static_cast<size_t>(r->h.entries_size), 0);
        r->data.assign(static_cast<size_t>(r->h.data_size), 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(h->file, "out of memory\n");
        return false;
    }
    WfaxHistoryRequest again = r->h;
    again.entries = r->entries.data();
    again.data = r->data.empty() ? nullptr : r->data.data();
    if (wfax_ioctl(fd, WFAX_GETHISTORY, &again) != 0) {
        trace_failure(fetch);
        return false;
    }
    // The driver's answer is trusted no further than the sizes it gave first.
    if (again.entries_size != r->h.entries_size || again.data_size != r->h.data_size) {
        std::fprintf(h->file, "inconsistant history structure\n");
        return false;
    }
    r->h = again;
    if (r->h.next < 0 || r->h.next >= std::max(r->count(), 1)) r->h.next = 0;
    return true;
}

void board_line(FILE* f, int type, const WfaxHistoryRequest& h) {
    int bt = h.board_type;
    switch (type) {
    case 1: {
        const char* n = bt == 1 ? "KT240MC" : bt == 2 ? "KT240WG" : bt == 4 ? "KT242(Loop Start)"
                      : bt == 5 ? "KT242(DID)" : bt == 6 ? "KT242(T1)" : nullptr;
        if (n) std::fputs(n, f); else std::fprintf(f, "KT242(%d)", bt);
        std::fprintf(f, " with Firmware %d.%d %d/%d/9%d\n", h.fw_major, h.fw_minor, h.fw_month, h.fw_day, h.fw_year);
        break;
    }
    case 2: {
        const char* n = bt == 0 ? "(KT220 A1/A2)" : bt == 1 ? "(KT220 A3)" : bt == 2 ? "(KT222)" : bt == 3 ? "(KT220 A3/A2)"
                      : bt == 4 ? "(KT362/362D)" : bt == 6 ? "(KT360)" : bt == 8 ? "(KT364)" : nullptr;
        std::fputs("KT360", f);
        if (n) std::fputs(n, f); else std::fprintf(f, "(%02X)", bt);
        std::fputs("\n", f);
        break;
    }
    case 3: {
        const char* n = bt == 7 ? "(MVIP/PEB)" : bt == 8 ? "(SCBUS)" : bt == 9 ? "(ISDN/BRI)" : bt == 128 ? "(DID)"
                      : bt == 255 ? "(Loop Start)" : nullptr;
        std::fprintf(f, "KT509%s", h.cpu > 15 ? "+" : "");
        if (n) std::fputs(n, f); else std::fprintf(f, "(%02X)", bt);
        std::fprintf(f, " with Firmware %d.%d.%d %d/%d/9%d and Boot ROM %.2s.%.2s %.2s/%.2s/%.2s\n", h.fw_major,
                     h.fw_middle, h.fw_minor, h.fw_month, h.fw_day, h.fw_year, h.boot[0], h.boot[1], h.boot[2],
                     h.boot[3], h.boot[4]);
        break;
    }
    case 4:
        if (bt == 7) std::fputs("Sorfax(Loop Start)", f);
        else if (bt == 8) std::fputs("Sorfax(AEB)", f);
        else std::fprintf(f, "Sorfax(%d)", bt);
        std::fprintf(f, " with Firmware %d.%d.%d %d/%d/9%d\n", h.fw_major, h.fw_middle, h.fw_minor, h.fw_month,
                     h.fw_day, h.fw_year);
        break;
    default: break;
    }
}

// How many data bytes an interrupt entry carries when the data are reduced.
int reduced_count(int type, int code, int w, const uint8_t* data, int count) {
    auto text = [&] { return static_cast<int>(strnlen(reinterpret_cast<const char*>(data), count)); };
    if (type == 2) return count;
    switch (code) {
    case NINT_IERROR: return w == 255 ? text() : 0;
    case NINT_IRSDONE: return type == 1 ? 0 : type == 4 ? 6 : 128;
    case NINT_IDREADY: return type == 1 && w == 0 ? 28 : w;
    case NINT_IRING: return w == 0 ? text() : 0;
    case NINT_IDISCN: return w == 4 ? 128 : 0;
    case NINT_DEBUG_DATA: return w == 0 ? text() : w <= 128 ? w : 0;
    case NINT_CALL_PROG: return w == 48 ? 128 : 0;
    case NINT_TONE_DETECT: return 2;
    case NINT_TIMING_INFO: return 3;
    case NINT_DLOAD_DONE: case NINT_LINE_PARAM: case NINT_FSK_RECV: case NINT_FSK_XMIT: case NINT_PAGE_COMPLETE:
    case NINT_CONT_PAGE_COMPL: case 51 /* FAXPAD_INFO */: case NINT_SPEECH_DONE: return w;
    case 2: case NINT_CMD_COMPLETE: case NINT_LOOPLOST: case NINT_ITTDONE: case 9: case NINT_ISTRDNE: case 13:
    case NINT_TONE_DONE: case 16: case 17: case 18: case 19: case NINT_ILOW: case NINT_IHI: case NINT_IANSWER:
    case NINT_SILENCE_TIMEOUT: case NINT_ICNFIRM: case NINT_IDIRCHG: case NINT_VOICE_ALERT: case NINT_T30_HOLDUP:
        return 0;
    default: return 128;
    }
}

bool secret_frame(const uint8_t* frame, int n) {
    // An HDLC frame: address 0xFF, control, then the facsimile control field.
    if (n < 3) return false;
    uint8_t fcf = frame[2];
    return fcf == 161 || fcf == 162 || fcf == 163 || fcf == 193;
}

// Whether an interrupt entry's data would show a password or a selective-polling identifier.
bool hides_secret(int type, int code, int w, const uint8_t* data, int count) {
    if (type == 2) return false;
    if (code == NINT_FSK_RECV || code == NINT_FSK_XMIT) return secret_frame(data, count);
    if (code == NINT_IFXSTAT && (w == 241 || w == 242)) {
        for (int i = 0; i < count && data[i];) {
            int n = std::min<int>(data[i], count - i - 1);
            if (secret_frame(data + i + 1, n)) return true;
            i += 1 + n;
        }
    }
    return false;
}

// The identification-string command with bit 0x80 in its argument carries a subaddress, password or
// selective-polling identifier instead of the local identifier; none of them is shown.
bool secret_command(int code, int arg) { return code == NCMD_ID_STRING && (arg & 0x80); }

void data_bytes(FILE* f, const uint8_t* data, int count) {
    for (int i = 0; i < count; i += 24) {
        std::fputc('\t', f);
        for (int j = i; j < count && j < i + 24; ++j) std::fprintf(f, j == i ? "%02X" : " %02X", data[j]);
        std::fputc('\n', f);
    }
}

void print_entry(FILE* f, VellHistoryArgs* h, int type, const Entry& e, unsigned* line_no) {
    if (e.code == 0) return;
    if (h->consec_seq) std::fprintf(f, "%05u ", (*line_no)++);
    char hms[16] = "00:00:00";
    unsigned ms = 0;
    if (e.time) {
        FILETIME ft{static_cast<DWORD>(e.time), static_cast<DWORD>(e.time >> 32)};
        SYSTEMTIME st;
        if (FileTimeToSystemTime(&ft, &st)) {
            format_to(hms, "%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
            ms = st.wMilliseconds;
        }
    }
    std::fprintf(f, "%.8s.%03d.%05u (%8lu) ", hms, ms, e.seq, static_cast<unsigned long>(e.time & 0xFFFFFFFFu));
    if (h->print_chan) std::fprintf(f, "%2d  ", e.unit);
    int v = e.v, w = e.w;
    const uint8_t* data = e.slice ? e.slice + 1 : nullptr;
    int count = e.slice && e.slice_size > 1 ? std::min<int>(e.slice[0], e.slice_size - 1) : 0;
    bool older = type == 2;
    const VellLine* as_type = reinterpret_cast<const VellLine*>(static_cast<uintptr_t>(type));
    bool masked = false;
    switch (e.code) {
    case 1: {
        std::fprintf(f, "> %2x (%2x) %2x ", v, v & 0x7F, w);
        const char* name = command_name(as_type, v & 0x7F);
        if (!older && (v & 0x7F) == 92) name = w ? "SPEECH_RECORD" : "SPEECH_PLAY";
        std::fprintf(f, "%s\n", name ? name : "(unknown)");
        masked = !older && secret_command(v & 0x7F, w);
        break;
    }
    case 2: std::fprintf(f, "intr before last = %2x\n", v); break;
    case 3: std::fprintf(f, "= %2x\n", v); break;
    case 4: std::fprintf(f, "ignored\n"); break;
    case 5: std::fprintf(f, "set ignore\n"); break;
    case 6: {
        int shown = older ? (v & 0x3F) : (v & 0x7F);
        std::fprintf(f, "< %2x (%2x) %2x ", v, shown, w);
        const char* name = interrupt_name(as_type, shown);
        if (!older && shown == NINT_IFXSTAT) name = w == 4 ? "training" : "faxstat";
        std::fputs(name ? name : "(unknown)", f);
        if (!older && (shown == NINT_FSK_RECV || shown == NINT_FSK_XMIT) && count >= 3 && data[0] == 0xFF) {
            const char* frame = t30_frame_name(data[2]);
            bool nested = (data[2] & 0xFE) == 190 || (data[2] & 0xFE) == 206;
            if (nested)
                std::fprintf(f, "  %s%-4s ", frame, count >= 4 ? t30_frame_name(data[3]) : "");
            else
                std::fprintf(f, "  %s", frame);
        }
        std::fputc('\n', f);
        masked = hides_secret(type, shown, w, data, count);
        if (!h->dont_reduce_fifo) count = std::min(count, reduced_count(type, shown, w, data, count));
        if (type == 3 && shown == NINT_DEBUG_DATA && w == 0 && count)
            std::fprintf(f, "\t%.*s\n", count, reinterpret_cast<const char*>(data));
        break;
    }
    case 7: std::fprintf(f, "obey %d\n", v); break;
    case 8: std::fprintf(f, "flushing\n"); break;
    case 9: std::fprintf(f, "ring in %d out %d\n", v, w); break;
    case 10: std::fprintf(f, "grow %d\n", v); break;
    case 11: std::fprintf(f, "consume %d\n", v); break;
    case 12: std::fprintf(f, "fill %d\n", v | w << 16); break;
    case 13: std::fprintf(f, "REQUEST BUG %d\n", v); break;
    case 14: std::fprintf(f, "DMA 0x%x %d\n", v, w); break;
    case 15:
    case 16:
    case 17:
        if (e.code == 15)
            std::fprintf(f, "reset board %02X", v);
        else
            std::fputs(e.code == 16 ? "open syscall" : "close syscall", f);
        if (w) std::fprintf(f, " (%d)", w);
        std::fputc('\n', f);
        break;
    case 18: {
        const char* name = driver_command_name(v);
        std::fputs("ioctl ", f);
        if (name) std::fputs(name, f); else std::fprintf(f, "%d", v);
        if (v == WFAX_INB || v == WFAX_OUTB) std::fprintf(f, " (?%x, %02x)", w & 0xFF, w >> 8);
        else if (v == WFAX_SEND_CMD || v == WFAX_SEND_CMD_SYNC) std::fprintf(f, " (%2x)", w);
        else if (v == WFAX_DRAIN || v == WFAX_SET_DIRECTION || v == WFAX_MAX_INT) std::fprintf(f, " (%x)", w);
        else if (v == WFAX_ENABLE_DMA || v == WFAX_ENABLE_PIO) std::fprintf(f, " (%d)", w);
        else if (v == WFAX_GET_VERSION) std::fprintf(f, " app ver %04u", w);
        std::fputc('\n', f);
        break;
    }
    case 19: std::fprintf(f, "DMA err info: adr %x count %x\n", 0, v); break;
    case 20: std::fprintf(f, "DMA err info: status %x request %x command %x mask %x\n", 0, 0, v >> 8, v & 0xFF); break;
    case 21: std::fprintf(f, "shutdown due to runaway interrupts\n"); break;
    case 22: std::fprintf(f, "DMA active %d\n", v); break;
    case 23: std::fprintf(f, "oops %d %d\n", v, w); break;
    case 24: std::fprintf(f, "Await interrupt - none found\n"); break;
    case 25: std::fprintf(f, "Interrupt overrun occurred\n"); break;
    case 26: std::fprintf(f, "Data transfer direction mismatch\n"); break;
    case 27: std::fprintf(f, "Maximum interrupts/sec exceeded\n"); break;
    case 28: std::fprintf(f, "DEBUG %x %x (%u %u)\n", v, w, v, w); break;
    case 29: std::fprintf(f, "CMD OVERFLOW: %2x (%2x) %2x\n", v, v & 0x7F, w); break;
    case 30:
        if (v) std::fprintf(f, "ALERTED %d\n", v); else std::fprintf(f, "ALERT OVERFLOW\n");
        break;
    case 31: std::fprintf(f, "CMD TIMEOUT %02x %02x\n", v, w); break;
    case 32: std::fprintf(f, "DRAIN - timeout\n"); break;
    case 33: {
        static const char* const kReasons[] = {"Port is 0\n", "Timeout before ack\n", "Timeout before NULL\n",
                                               "Timeout before cmd\n", "Timeout after cmd\n"};
        std::fputs("RESET error: ", f);
        if (v >= 1 && v <= 5) std::fputs(kReasons[v - 1], f); else std::fprintf(f, "Unknown %u\n", v);
        break;
    }
    case 34: std::fprintf(f, "Store Sync Intr %2x\n", v); break;
    case 35: std::fprintf(f, "Return Sync Intr %2x\n", v); break;
    case 36: std::fprintf(f, "DMA system error %X, %d\n", v, w); break;
    case 37:
        if (w == 1) std::fprintf(f, "Cmd not queued, queue full.\n");
        else if (w == 2) std::fprintf(f, "Cmd not queued, FIFO in use.\n");
        else if (w == 3) std::fprintf(f, "Cmd not queued, data buffers full.\n");
        else std::fprintf(f, "Cmd not queued, %d %d\n", v, w);
        break;
    case 38: std::fprintf(f, "Non-blocking call failed.\n"); break;
    case 39: {
        const char* no = w == 0 ? "not " : "";
        if (v == WFAX_AWAIT_INTERRUPT || v == WFAX_AWAIT_INTERRUPT_TIMEOUT) {
            if (w == 255) std::fprintf(f, "AWAIT_INTERRUPT done: alert found\n");
            else if (w == 0) std::fprintf(f, "AWAIT_INTERRUPT done: none found\n");
            else std::fprintf(f, "AWAIT_INTERRUPT done: %02X found\n", w);
        } else if (v == WFAX_SEND_CMD) std::fprintf(f, "SEND_CMD done: command %ssent\n", no);
        else if (v == WFAX_DRAIN) std::fprintf(f, "DRAIN done: data %stransferred\n", no);
        else if (v == WFAX_FILL || v == WFAX_FILL_NOWAIT) std::fprintf(f, "FILL done: data %stransferred\n", no);
        else if (v == WFAX_FLUSH) std::fprintf(f, "FLUSH done: transfer %scomplete\n", no);
        else if (v == WFAX_SEND_CMD_SYNC) std::fprintf(f, "SEND_CMD_SYNC done: command %squeued\n", no);
        break;
    }
    case 40: std::fprintf(f, "IOCTL call repetition, count %ld\n", static_cast<long>(v | w << 16)); break;
    case 41: std::fprintf(f, "FILL - timeout\n"); break;
    case 42: std::fprintf(f, "FLUSH - timeout\n"); break;
    case 43: std::fprintf(f, "SEND_CMD_SYNC - timeout\n"); break;
    case 44: std::fprintf(f, "Transfer size set to %d\n", w); break;
    default: std::fprintf(f, "<unknown history code %d: %x,%x>\n", e.code, v, w); count = 0; break;
    }
    if (e.code != 1 && e.code != 6) count = 0;
    if (count <= 0 || !data) return;
    if (masked)
        std::fprintf(f, "\t********\n");
    else
        data_bytes(f, data, count);
}

// Prints the `todo` entries before the next-write index, in ring order.
void print_last(FILE* f, VellHistoryArgs* h, int type, const Rings& rings, int todo, unsigned* line_no) {
    int n = rings.count();
    if (n == 0) return;
    int start = (rings.h.next - todo + n) % n;
    for (int k = 0; k < todo; ++k) print_entry(f, h, type, rings.entry((start + k) % n, h->unit), line_no);
}

// Asks for the sizes every 100 ms until the next-write index leaves `before`; false with the
// failure traced.
bool await_next_write(int fd, int unit, int before) {
    WfaxHistoryRequest sizes{};
    sizes.unit = static_cast<int16_t>(unit);
    do {
        Sleep(100);
        if (wfax_ioctl(fd, WFAX_GETHISTORY, &sizes) != 0) {
            trace_failure(Fetch::Follow);
            return false;
        }
    } while (sizes.next == before);
    return true;
}

int open_control() {
    int fd = wfax_open("/dev/faxctl", 0);
    if (fd < 0) trace_always(nullptr, "/dev/faxctl: %s", errno_text(errno));
    return fd;
}

bool driver_version(int fd, int16_t* version) {
    *version = kDriverVersion;
    if (wfax_ioctl(fd, WFAX_GET_VERSION, version) == 0) return true;
    trace_always(nullptr, "GET_VERSION: %s", errno_text(errno));
    return false;
}

bool port_of(int fd, int unit, WfaxPortInfo* p) {
    *p = WfaxPortInfo{};
    p->unit = static_cast<int16_t>(unit);
    if (wfax_ioctl(fd, WFAX_GET_PORT, p) == 0) return true;
    trace_always(nullptr, "ioctl GET_PORT: %s", errno_text(errno));
    return false;
}

}  // namespace

VELL_API void VellHistoryDumpUnit(VellHistoryArgs* h) {
    FILE* f = h->file;
    if (!f) return;
    int fd = open_control();
    if (fd < 0) return;
    int16_t version;
    WfaxPortInfo port;
    Rings rings;
    if (driver_version(fd, &version) && port_of(fd, h->unit, &port)) {
        int type = port.line_type;
        if (type < 1 || type > 4) {
            std::fprintf(f, "Unknown board type %d\n", type);
        } else {
            char now[32];
            now_text(now);
            std::fprintf(f, "Hist chan %d %s %s V%d A%X I%d D%d\n", h->unit, now, "Windows NT", version, port.port,
                         port.extra & 0xFFFF, port.extra >> 16 & 0xFFFF);
            if (fetch_rings(fd, h->unit, h, &rings, Fetch::Dump)) {
                board_line(f, type, rings.h);
                unsigned line_no = 0;
                int n = rings.count();
                print_last(f, h, type, rings, h->last >= 1 && h->last <= n ? h->last : n, &line_no);
                while (h->continuous) {
                    std::fflush(f);
                    int before = rings.h.next;
                    if (!await_next_write(fd, h->unit, before) || !fetch_rings(fd, h->unit, h, &rings, Fetch::Follow))
                        break;
                    // The rings just fetched may differ in size from the last lap's: an index the
                    // new ring does not hold cannot tell where the lap left off, so all of it is new.
                    n = rings.count();
                    print_last(f, h, type, rings, before < n ? (rings.h.next - before + n) % n : n, &line_no);
                }
            }
        }
    }
    wfax_close(fd);
}

VELL_API void VellHistoryDump(int* unit, VellHistoryArgs* h) {
    h->unit = *unit;
    VellHistoryDumpUnit(h);
}

VELL_API void VellHistoryDumpAll(VellHistoryArgs* h) {
    FILE* f = h->file;
    if (!f) return;
    int fd = open_control();
    if (fd < 0) return;
    int16_t version;
    if (driver_version(fd, &version)) {
        char now[32];
        now_text(now);
        std::fprintf(f, "History for all chans at %s, %s, V%d:\n", now, "Windows NT", version);
        std::vector<Entry> all;
        std::vector<std::pair<int, Rings>> units;
        for (int unit = 0; unit < kUnits; ++unit) {
            WfaxPortInfo port;
            if (!port_of(fd, unit, &port) || port.port == 0) continue;
            if (port.line_type < 1 || port.line_type > 4) {
                std::fprintf(f, "Unknown board type %d\n", port.line_type);
                continue;
            }
            Rings r;
            if (!fetch_rings(fd, unit, h, &r, Fetch::Dump)) continue;
            std::fprintf(f, "%2d: ", unit);
            board_line(f, port.line_type, r.h);
            units.emplace_back(port.line_type, std::move(r));
            auto& kept = units.back();
            for (int i = 0; i < kept.second.count(); ++i) {
                Entry e = kept.second.entry(i, unit);
                if (e.code) all.push_back(e);
            }
        }
        if (units.empty()) std::fprintf(f, "No channels found.\n");
        std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
        size_t from = h->last > 0 && static_cast<size_t>(h->last) < all.size() ? all.size() - h->last : 0;
        VellHistoryArgs with_unit = *h;
        with_unit.print_chan = 1;
        unsigned line_no = 0;
        for (size_t i = from; i < all.size(); ++i) {
            int type = 0;
            for (auto& [t, r] : units)
                if (r.h.unit == all[i].unit) type = t;
            print_entry(f, &with_unit, type, all[i], &line_no);
        }
    }
    wfax_close(fd);
}

VELL_API void VellHistoryClearUnit(VellHistoryArgs* h) {
    int fd = open_control();
    if (fd < 0) return;
    int32_t unit = h->unit;
    if (wfax_ioctl(fd, WFAX_CLEAR_HISTORY, &unit) != 0) set_result(&h->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    wfax_close(fd);
}

VELL_API void VellHistoryClear(int* unit, VellHistoryArgs* h) {
    h->unit = *unit;
    VellHistoryClearUnit(h);
}

VELL_API void VellHistoryClearAll(VellHistoryArgs* h) {
    int fd = open_control();
    if (fd < 0) return;
    bool failed = false;
    for (int32_t unit = 0; unit < kUnits; ++unit) {
        WfaxPortInfo port{};
        port.unit = static_cast<int16_t>(unit);
        if (wfax_ioctl(fd, WFAX_GET_PORT, &port) == 0 && port.port && wfax_ioctl(fd, WFAX_CLEAR_HISTORY, &unit) != 0)
            failed = true;
    }
    if (failed) set_result(&h->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    wfax_close(fd);
}
